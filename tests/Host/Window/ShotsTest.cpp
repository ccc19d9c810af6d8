#include "Host/Window/Shots.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Host/Gs/GsFeed.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/Vblank.h"
#include "support/GsFixture.h"
#include "support/PngReader.h"

namespace {

namespace fs = std::filesystem;

// A frame whose rows differ, with runs and steps, so that every filter is worth trying.
GsFrame sampleFrame(int width, int height) {
    GsFrame f;
    f.width = width;
    f.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            f.pixels.push_back(uint32_t((x * 7 + y) & 255) << 16 | uint32_t((y * 13) & 255) << 8 |
                               uint32_t(x / 4 % 2 ? 0xF0 : 0x08));
        }
    }
    return f;
}

// Four by two pixels of distinct colours on the display.
void showPixels(GsSink& gs) {
    std::vector<uint8_t> pixels(4 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8_t(i * 9 + 1);
    }
    gsfx::upload(gs, 0, 1, GS_PSMCT32, 0, 0, 4, 2, pixels);
    gs.writePriv(GS_DISPLAY1,
                 636 | 25ull << 12 | 3ull << 23 | uint64_t(4 * 4 - 1) << 32 | 1ull << 44);
    gs.writePriv(GS_DISPFB1, 0 | 1 << 9);
    gs.writePriv(GS_PMODE, 0x1 | 0x1 << 5 | 0xFF << 8);
}

fs::path scratchFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / (std::string("dv_shots_") + name);
    fs::remove_all(folder);
    return folder;
}

TEST(GsFramePng, AViewerReadsBackEveryPixel) {
    const fs::path folder = scratchFolder("png");
    fs::create_directories(folder);
    for (const GsFrame& frame : {sampleFrame(37, 11), sampleFrame(1, 1), sampleFrame(640, 448)}) {
        const std::string path = (folder / "frame.png").string();
        ASSERT_TRUE(gsWritePng(path.c_str(), frame)) << frame.width;
        const GsFrame back = readPng(path);
        EXPECT_EQ(back.width, frame.width);
        EXPECT_EQ(back.height, frame.height);
        EXPECT_EQ(back.pixels, frame.pixels) << frame.width;
    }
    GsFrame empty;
    EXPECT_FALSE(gsWritePng((folder / "empty.png").c_str(), empty));
    GsFrame short_ = sampleFrame(4, 4);
    short_.pixels.pop_back();
    EXPECT_FALSE(gsWritePng((folder / "short.png").c_str(), short_));
    EXPECT_FALSE(gsWritePng((folder / "no" / "such.png").c_str(), sampleFrame(2, 2)));
    fs::remove_all(folder);
}

TEST(Shots, TheListIsBlankNumbersAndTheFolderIsMade) {
    const fs::path folder = scratchFolder("list");
    HostShots shots;
    for (const char* bad : {"", " , ", "0", "12a", "-3", "5,x", "99999999999"}) {
        EXPECT_FALSE(shots.configure(folder.c_str(), bad)) << bad;
        EXPECT_FALSE(shots.active()) << bad;
    }
    EXPECT_FALSE(shots.configure(folder.c_str(), nullptr));
    EXPECT_FALSE(shots.configure("", "10"));
    ASSERT_TRUE(shots.configure(folder.c_str(), "30 10,20  10"));
    EXPECT_TRUE(shots.active());
    EXPECT_EQ(shots.left(), 3u);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(shots.path(600), (folder / "shot-000600.png").string());
    // A folder inside a file cannot be made.
    const fs::path file = folder / "file";
    std::ofstream(file) << "x";
    EXPECT_FALSE(shots.configure((file / "inside").c_str(), "10"));
    EXPECT_FALSE(shots.active());
    fs::remove_all(folder);
}

// Each chosen blank's shot is what the GS shows then; a blank passed over is taken at the next
// one, named after it; the run's status comes once the last is written, or once one fails.
TEST(Shots, EachChosenBlankWritesWhatTheDisplayShows) {
    const fs::path folder = scratchFolder("take");
    HostGs gs;
    GsFeed feed(gs, false);
    HostShots shots;
    ASSERT_TRUE(shots.configure(folder.c_str(), "10 20 23 30"));
    shots.attach(gs, feed);
    showPixels(feed);
    EXPECT_EQ(shots.take(9), -1);
    EXPECT_FALSE(fs::exists(shots.path(9)));
    EXPECT_EQ(shots.take(10), -1);
    EXPECT_EQ(shots.take(22), -1); // for 20, late
    EXPECT_EQ(shots.left(), 2u);
    EXPECT_FALSE(fs::exists(shots.path(20)));
    feed.sync();
    const GsFrame shown = gs.readOut();
    ASSERT_EQ(shown.width, 4);
    for (uint32_t blank : {10u, 22u}) {
        const GsFrame shot = readPng(shots.path(blank));
        EXPECT_EQ(shot.width, shown.width) << blank;
        EXPECT_EQ(shot.pixels, shown.pixels) << blank;
    }
    // The folder gone: the next shot cannot be written, and the run fails.
    fs::remove_all(folder);
    EXPECT_EQ(shots.take(23), 1);
    ASSERT_TRUE(fs::create_directories(folder));
    EXPECT_EQ(shots.take(30), 0);
    EXPECT_EQ(shots.left(), 0u);
    EXPECT_EQ(shots.take(31), 0);
    EXPECT_FALSE(fs::exists(shots.path(31)));
    feed.setSenderVsyncHook(nullptr, nullptr);
    fs::remove_all(folder);
}

int g_doneStatus = -2, g_doneCalls = 0;
void onDone(int status, void*) {
    g_doneStatus = status;
    ++g_doneCalls;
}

// Attached, the shots follow the vertical blanks the game sends, and the done handler is told
// once, at the last.
TEST(Shots, TheGamesBlanksTakeThemAndTheLastEndsTheRun) {
    const fs::path folder = scratchFolder("blanks");
    HostGs gs;
    GsFeed feed(gs, false);
    HostShots shots;
    ASSERT_TRUE(shots.configure(folder.c_str(), "2,4"));
    shots.attach(gs, feed);
    shots.setDoneHandler(onDone, nullptr);
    showPixels(feed);
    hostVblankReset();
    for (int i = 0; i < 3; ++i) {
        hostVblankTick();
        feed.vsync();
    }
    EXPECT_EQ(g_doneCalls, 0);
    hostVblankTick();
    feed.vsync();
    EXPECT_EQ(g_doneCalls, 1);
    EXPECT_EQ(g_doneStatus, 0);
    hostVblankTick();
    feed.vsync();
    EXPECT_EQ(g_doneCalls, 1);
    EXPECT_TRUE(fs::exists(shots.path(2)));
    EXPECT_TRUE(fs::exists(shots.path(4)));
    EXPECT_FALSE(fs::exists(shots.path(3)));
    feed.setSenderVsyncHook(nullptr, nullptr);
    hostVblankReset();
    fs::remove_all(folder);
}

} // namespace
