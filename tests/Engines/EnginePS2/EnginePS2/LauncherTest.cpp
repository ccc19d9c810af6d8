// The development level launcher, run from the host with CROSS held at start-up, in a child
// process with a recording graphics context and scripted pads.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"

#include "support/DiscBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/LauncherImage.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"

namespace {

// The demo's movies come first: after start-up, the legal movie, the logo movie (cut short by
// the CROSS pressed at start-up) and the controls movie, each after the audio's 25-field hand-over
// and at two fields a frame. START pressed while the controls movie plays brings the launcher's
// title.
constexpr uint32_t kControlsStart = 230;
constexpr uint32_t kTitle = 260;

// Each shown frame comes back as one line: its field, the 2D text calls and the textured
// rectangles drawn for it. The level image the chosen level loads comes back as a line too.
FakeGfxContext* g_gfx = nullptr;
class FrameRecorder : public cSHELLSERVICES {
public:
    // Start-up made the real context current; from the first frame on the fake records.
    void BeginGfxTask() override { pGfxContext = g_gfx; }
    int Draw2DTextRect(int slot, int x, int y, int w, int h, signed char flags, float u,
                       float v) override {
        char rect[64];
        std::snprintf(rect, sizeof rect, "Rect(%d, %d, %d, %d, %d)", slot, x, y, w, h);
        rects_ += std::string(";") + rect;
        return cSHELLSERVICES::Draw2DTextRect(slot, x, y, w, h, flags, u, v);
    }
    int BlitAndFlip() override {
        std::string frame = "FRAME " + std::to_string(hostVblankCount());
        for (const std::string& call : g_gfx->calls()) {
            if (call.rfind("TextOutG", 0) == 0 || call.rfind("Set2DColor", 0) == 0) {
                frame += ";" + call;
            }
        }
        g_gfx->clear();
        childLine(frame + rects_);
        rects_.clear();
        return cSHELLSERVICES::BlitAndFlip();
    }
    void ResetGameSettings() override {
        childLine("SETTINGS RESET");
        cSHELLSERVICES::ResetGameSettings();
    }
    bool LoadTextureBank(const char* imagePath, uint32_t frontSize, sMEMX* pool) override {
        childLine(std::string("BANK ") + imagePath);
        return cSHELLSERVICES::LoadTextureBank(imagePath, frontSize, pool);
    }

private:
    std::string rects_;
};

struct Frame {
    int field = 0;
    std::vector<std::string> calls;
    bool has(const std::string& call) const {
        for (const auto& c : calls) {
            if (c == call) {
                return true;
            }
        }
        return false;
    }
};

std::vector<Frame> frames(const StartupRun& run) {
    std::vector<Frame> out;
    for (const auto& l : run.lines) {
        if (l.rfind("FRAME ", 0) != 0) {
            continue;
        }
        Frame f;
        size_t pos = l.find(';');
        f.field = std::stoi(l.substr(6, pos - 6));
        while (pos != std::string::npos) {
            size_t next = l.find(';', pos + 1);
            f.calls.push_back(l.substr(pos + 1, next == std::string::npos ? next : next - pos - 1));
            pos = next;
        }
        out.push_back(f);
    }
    return out;
}

TEST(Launcher, TitleThenListWithWrappingSelectionOnTheSixthRow) {
    DiscBuilder disc;
    disc.edition("SLUS_999.03").standardModules();
    demoMovies(disc);
    const LevelFolder level = sampleLevel(false);
    for (const char* folder : {"KORVEL", "TRAIN1", "SILO2"}) {
        writeLevelFolder(disc, folder, level);
    }
    disc.file("lvlName.ini", "KORVEL=Korvel (demo)\nMISSILESILO2=Missile silo 2\n");
    GdbBuilder launcher;
    launcher.index(std::vector<GdbIndexEntry>{});
    const std::vector<uint8_t> image = launcher.image().build();
    disc.file("launcher.bin", std::string(image.begin(), image.end()));

    StartupRun run = runMain({"HOST"}, disc, [] {
        static FakeGfxContext gfx;
        static FrameRecorder recorder;
        // The sample level's script loads its effect maps into free map slots: without one they
        // would not be read, and the level's image would go out of step; its objects find the
        // maps they share by name where they were loaded.
        gfx.freeMapSlot = QEN_NUM_MAPSLOTS - 1;
        gfx.freeMapSlotsCountDown = true;
        g_gfx = &gfx;
        shellSetServices(&recorder);
        PadScript pads;
        pads.at(0).plug(0).at(2).press(0, PAD_CROSS).at(130).release(0, PAD_CROSS);
        pads.at(kControlsStart).press(0, PAD_START).at(kControlsStart + 2).release(0, PAD_START);
        pads.at(kTitle).press(0, PAD_START).at(kTitle + 2).release(0, PAD_START);
        pads.at(kTitle + 10).press(0, PAD_UP).at(kTitle + 12).release(0, PAD_UP);
        pads.at(kTitle + 16).press(0, PAD_CROSS).at(kTitle + 18).release(0, PAD_CROSS);
        pads.at(kTitle + 20).press(0, PAD_DOWN).at(kTitle + 22).release(0, PAD_DOWN);
        // L2 and R2, the first buttons past the choice buttons, choose nothing.
        pads.at(kTitle + 24).press(0, PAD_L2 | PAD_R2).at(kTitle + 26).release(0, PAD_L2 | PAD_R2);
        pads.at(kTitle + 30).press(0, PAD_DOWN).at(kTitle + 32).release(0, PAD_DOWN);
        pads.at(kTitle + 40).press(0, PAD_TRIANGLE).at(kTitle + 42).release(0, PAD_TRIANGLE);
        pads.at(kTitle + 240).press(0, PAD_START | PAD_SELECT);
        pads.install();
    });
    std::vector<Frame> shown = frames(run);
    auto at = [&](int field) -> const Frame* {
        for (const Frame& f : shown) {
            if (f.field == field) {
                return &f;
            }
        }
        return nullptr;
    };
    auto row = [](const char* text, int k) {
        return "TextOutG(\"" + std::string(text) + "\", 80, " + std::to_string(121 + 15 * k) +
               ", 0, 0)";
    };
    // Title until START (field kTitle); the press that ends it chooses nothing on the list.
    ASSERT_NE(at(kTitle - 1), nullptr);
    EXPECT_TRUE(at(kTitle - 1)->has("TextOutG(\"press start\", 320, 390, 1, 1)"));
    // Its top line pulses: (cos t + 1) x 80 - 256 with t 0.05 further each frame, 160 - 256 on
    // the first frame and 150 - 256 on the eleventh (cos 0.5 = 0.8776).
    std::vector<const Frame*> title;
    for (const Frame& f : shown) {
        if (f.has("TextOutG(\"press start\", 320, 390, 1, 1)")) {
            title.push_back(&f);
        }
    }
    ASSERT_GT(title.size(), 10u);
    EXPECT_TRUE(title[0]->has("Set2DColor(" + std::to_string(160u - 256u) + ")"));
    EXPECT_TRUE(title[10]->has("Set2DColor(" + std::to_string(150u - 256u) + ")"));
    ASSERT_NE(at(kTitle + 5), nullptr);
    EXPECT_TRUE(at(kTitle + 5)->has(row("Korvel (demo)", 5))) << "the first line, highlighted";
    EXPECT_TRUE(at(kTitle + 5)->has("TextOutG(\"Korvel (demo)\", 82, 198, 0, 0)")) << "its shadow";
    EXPECT_TRUE(at(kTitle + 5)->has(row("Missile silo 2", 6)));
    EXPECT_TRUE(at(kTitle + 5)->has(row("Empty", 4))) << "line 63 above line 0";
    // UP from the first line wraps to line 63; the highlight stays on the sixth row.
    ASSERT_NE(at(kTitle + 15), nullptr);
    EXPECT_TRUE(at(kTitle + 15)->has(row("Empty", 5)));
    EXPECT_TRUE(at(kTitle + 15)->has(row("Korvel (demo)", 6)));
    // CROSS on that "Empty" line chooses nothing: the list stays.
    ASSERT_NE(at(kTitle + 19), nullptr);
    EXPECT_TRUE(at(kTitle + 19)->has(row("Empty", 5)));
    // DOWN twice, with L2 and R2 pressed on line 0 between: line 1; then TRIANGLE, the last
    // choice button, chooses it and "MISSILESILO2" loads from SILO2.
    ASSERT_NE(at(kTitle + 39), nullptr);
    EXPECT_TRUE(at(kTitle + 39)->has(row("Missile silo 2", 5)));
    EXPECT_TRUE(at(kTitle + 39)->has(row("TRAIN1", 6)));
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "Re enable audio hack"), 1);
    for (const Frame& f : shown) {
        EXPECT_FALSE(f.field > int(kTitle) + 42 && f.has(row("Missile silo 2", 5)))
            << "the list ends at TRIANGLE's press, not at a later START; field " << f.field;
    }
    EXPECT_EQ(run.count("SETTINGS RESET"), 1);
    EXPECT_EQ(linesStarting(run, "BANK "),
              std::vector<std::string>{"BANK host0:DUSKVANE\\Levels\\SILO2\\image.bin"});
    // The background: six rectangles from the last map slot of the screen's set down, 12 to 7
    // on the title and 6 to 1 on the list.
    const int pieces[6][4] = {{512, 257, 129, 256}, {256, 257, 258, 256}, {0, 257, 258, 256},
                              {512, 0, 129, 258},   {256, 0, 258, 258},   {0, 0, 258, 258}};
    for (int i = 0; i < 6; ++i) {
        char title[64], list[64];
        const int* p = pieces[i];
        std::snprintf(title, sizeof title, "Rect(%d, %d, %d, %d, %d)", 12 - i, p[0], p[1], p[2],
                      p[3]);
        std::snprintf(list, sizeof list, "Rect(%d, %d, %d, %d, %d)", 6 - i, p[0], p[1], p[2], p[3]);
        EXPECT_TRUE(at(kTitle - 1)->has(title)) << title;
        EXPECT_TRUE(at(kTitle + 39)->has(list)) << list;
    }
    EXPECT_EQ(run.fact("demoEnd"), 1);
}

// The sample disc's launcher drawn by the software synthesizer, on a list frame before and
// one after DOWN: per row, where its text ink lies (red well above the backgrounds', which
// keep red low), how many pixel columns hold ink and how white its brightest pixel is. The
// run stops once both frames are seen.
HostGs* g_gs = nullptr;
constexpr uint32_t kBefore = kTitle + 5, kAfter = kTitle + 16;

class InkRecorder : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        const uint32_t field = hostVblankCount();
        if (field < kBefore || (seen_ == 1 && field < kAfter)) {
            return shown;
        }
        HostHeapScope heap;
        const GsFrame frame = g_gs->readOut();
        for (int k = 0; k < 10; ++k) {
            int first = -1, last = -1, columns = 0, white = 0;
            // Over the background's dark panel behind the rows.
            for (int x = 70; x < 420; ++x) {
                bool ink = false;
                // The glyphs' bodies, clear of descenders.
                for (int y = 123 + 15 * k; y < 134 + 15 * k; ++y) {
                    const uint32_t p = frame.at(x, y);
                    ink |= (p >> 16 & 0xFF) > 64;
                    white =
                        std::max(white, int(std::min({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF})));
                }
                if (ink) {
                    first = first < 0 ? x : first;
                    last = x;
                    ++columns;
                }
            }
            char line[96];
            std::snprintf(line, sizeof line, "ROW %d %d %d %d %d %d", seen_, k, first, last,
                          columns, white);
            childLine(line);
        }
        if (++seen_ == 2) {
            childLine("SEEN");
            ::_exit(0);
        }
        return shown;
    }

private:
    int seen_ = 0;
};

TEST(Launcher, SampleDiscListShowsItsLinesAsTextAndTheHighlightFollows) {
    DiscBuilder disc;
    demoDisc(disc);
    disc.file("launcher.bin", sampleLauncherImage());
    disc.file("lvlName.ini", "KORVEL=Korvel (demo)\n");

    StartupRun run = runMain({"HOST"}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        static InkRecorder recorder;
        shellSetServices(&recorder);
        PadScript pads;
        pads.at(0).plug(0).at(2).press(0, PAD_CROSS).at(130).release(0, PAD_CROSS);
        pads.at(kControlsStart).press(0, PAD_START).at(kControlsStart + 2).release(0, PAD_START);
        pads.at(kTitle).press(0, PAD_START).at(kTitle + 2).release(0, PAD_START);
        pads.at(kTitle + 10).press(0, PAD_DOWN).at(kTitle + 12).release(0, PAD_DOWN);
        pads.install();
    });
    ASSERT_TRUE(run.has("SEEN"));
    EXPECT_FALSE(run.mentions("ERROR"));
    struct Row {
        int first = -1, last = -1, columns = 0, white = 0;
    };
    Row rows[2][10];
    for (const std::string& l : run.lines) {
        int frame, k;
        Row r;
        if (std::sscanf(l.c_str(), "ROW %d %d %d %d %d %d", &frame, &k, &r.first, &r.last,
                        &r.columns, &r.white) == 6) {
            rows[frame][k] = r;
        }
    }
    // Glyphs advance 12 pixels from x = 80; the last one's ink ends within its cell.
    auto shows = [](const Row& r, const char* text) {
        const int end = 80 + 12 * int(std::strlen(text));
        return r.first >= 80 && r.first < 84 && r.last >= end - 6 && r.last < end &&
               r.columns < (r.last - r.first) * 9 / 10;
    };
    // Selection on line 0: "Korvel (demo)" highlighted on the sixth row between "Empty" lines
    // (line 63 above it); DOWN moves the highlight to line 1 and the name up a row.
    EXPECT_TRUE(shows(rows[0][5], "Korvel (demo)"));
    EXPECT_TRUE(shows(rows[0][4], "Empty"));
    EXPECT_TRUE(shows(rows[0][6], "Empty"));
    EXPECT_TRUE(shows(rows[1][4], "Korvel (demo)"));
    EXPECT_TRUE(shows(rows[1][5], "Empty"));
    for (const auto& frame : rows) {
        EXPECT_GT(frame[5].white, 128) << "the highlight is white";
        EXPECT_LT(frame[4].white, 64);
        EXPECT_LT(frame[6].white, 64);
    }
}

} // namespace

// Before the title, the launcher puts the settings back to their launcher values, subtitles
// off whatever the language, and copies them where the level start loads them from.
TEST(Launcher, TheSettingsAreResetAndCopiedIntoTheSettingsBuffer) {
    ZVBHV_GM_GAMEDATA& d = ZVBhv_GameManager::GameData;
    std::memset(&d, 0x33, sizeof d);
    d.Version = 1;
    std::memset(ZVBhv_IO::GetGameStateBuffer(), 0, IO_GAMESTATE_SIZE);
    cSHELLSERVICES shell;
    shell.ResetGameSettings();
    EXPECT_EQ(d.Language, 0);
    for (float v : {d.MusicVolume, d.VoiceVolume, d.Unused344, d.FXVolume}) {
        EXPECT_EQ(v, 1.0f);
    }
    EXPECT_EQ(d.Brightness, 0.5f);
    EXPECT_EQ(d.Unused356, 0.5f);
    EXPECT_EQ(d.Unused360, 0u);
    EXPECT_EQ(d.Unused364, 0u);
    EXPECT_EQ(d.Subtitles, 0u);
    EXPECT_EQ(d.Reserved[0], 0x33);
    EXPECT_EQ(std::memcmp(ZVBhv_IO::GetGameStateBuffer(), &d, IO_GAMESTATE_SIZE), 0);
}
