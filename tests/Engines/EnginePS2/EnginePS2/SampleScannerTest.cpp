// The sample level's retinal scanner, played headless: the level script gives it, and scripted
// pads press the device button (SQUARE) to put it on and again to put it away. While it is on,
// the view is the scanner's, its overlay drawn over the level the same on every run, and its hum
// plays from the first press to the second.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libpad/Libpad.h"
#include "Host/SoundKit/SoundKit.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"

namespace {

// Level frames: the scanner goes on, is watched twice, and goes off again.
constexpr long kOnAt = 200, kOffAt = 500, kFrames = 560;
constexpr long kBefore = 190, kWatched[] = {260, 400};

HostGs* g_gs = nullptr;
long g_played = 0;

bool dark(uint32_t rgb) {
    return (rgb >> 16 & 0xFF) < 0x10 && (rgb >> 8 & 0xFF) < 0x10 && (rgb & 0xFF) < 0x10;
}

// The frame's cyan rim, on the screen's four sides where the frame's pieces put it: how many of
// them show it within a few pixels.
int rimsShown(const GsFrame& f) {
    const int at[4][2] = {{140, 200}, {499, 200}, {240, 56}, {240, 420}};
    int shown = 0;
    for (const auto& [x, y] : at) {
        bool cyan = false;
        for (int dy = -4; dy <= 4 && !cyan; ++dy) {
            for (int dx = -4; dx <= 4 && !cyan; ++dx) {
                const uint32_t c = f.at(x + dx, y + dy);
                cyan = (c >> 16 & 0xFF) < 0x90 && (c >> 8 & 0xFF) > 0xB0 && (c & 0xFF) > 0xC0;
            }
        }
        shown += cyan;
    }
    return shown;
}

// Each frame: the device machine's state, the device, the camera's state, the scanner's state
// and the battery; the watched frames and the one before the scanner also with their hashes and
// what the overlay shows.
class ScannerWatcher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (gbGameStarted && ++g_played <= kFrames) {
            HostHeapScope heap;
            const ZVBhv_Player* p = levelPlayer();
            char report[200];
            std::snprintf(report, sizeof report,
                          "FRAME %ld device %d type %d camera %d scanner %d battery %.4f", g_played,
                          p ? int(p->Gear.DeviceState) : -9,
                          p ? int(p->Gear.CurrentDeviceType) : -9,
                          p ? int(p->Camera.GetState()) : -9, int(Device_RetinalScanner.State),
                          p ? double(p->BatteryGetPower()) : -1.0);
            childLine(report);
            if (g_played == kBefore || g_played == kWatched[0] || g_played == kWatched[1]) {
                const GsFrame f = g_gs->readOut();
                std::snprintf(report, sizeof report, "SHOT %ld %016llx corner %d rims %d", g_played,
                              static_cast<unsigned long long>(gsFrameHash(f)), dark(f.at(4, 4)),
                              rimsShown(f));
                childLine(report);
            }
        }
        return shown;
    }
};

void scannerFrame() {
    hostSoundKitRecord(true);
    reportPlayerSoundKeys(gbGameStarted ? levelPlayer() : nullptr);
    static bool started = false;
    if (gbGameStarted && !started) {
        started = true;
        // The level frame counted by the watcher is one behind the blank that shows it.
        const uint32_t now = hostVblankCount();
        HostHeapScope heap;
        PadScript pads;
        pads.at(0).plug(0);
        for (long at : {kOnAt, kOffAt}) {
            pads.at(now + uint32_t(at)).press(0, PAD_SQUARE);
            pads.at(now + uint32_t(at) + 3).release(0, PAD_SQUARE);
        }
        pads.install();
    }
    if (g_played >= kFrames) {
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playScanner(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static ScannerWatcher watcher;
        shellSetServices(&watcher);
        PadScript pads;
        pads.at(0).plug(0);
        tapEvery(pads, 1, 150, PAD_START);
        pads.install();
        g_onVblank = scannerFrame;
    });
}

// The field after `name` in a line of words.
std::string field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + " ") + name.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

TEST(SampleScanner, TheDeviceButtonPutsTheScannerOnAndAway) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playScanner(disc), playScanner(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<std::string> frames = linesStarting(run, "FRAME ");
    ASSERT_EQ(long(frames.size()), kFrames);
    const auto at = [&](long frame) { return frames[size_t(frame - 1)]; };
    // Off before the press; the scanner (device 1) in use, searching, in the device's view from
    // a few frames after it until the second press; then put away and the view behind again.
    EXPECT_EQ(field(at(kOnAt - 2), "device"), "0");
    for (long frame = kOnAt + 10; frame < kOffAt; ++frame) {
        ASSERT_EQ(field(at(frame), "device"), "2") << at(frame);
        ASSERT_EQ(field(at(frame), "type"), "1") << at(frame);
        ASSERT_EQ(field(at(frame), "scanner"), "0") << at(frame);
        ASSERT_NE(field(at(frame), "camera"), "1") << at(frame);
    }
    EXPECT_EQ(field(at(kOffAt + 10), "device"), "0");
    EXPECT_EQ(field(at(kFrames), "camera"), "1");
    // A full battery lasts the level's 30 seconds of scanning, and stays as it was left.
    const auto battery = [&](long frame) { return std::stod(field(at(frame), "battery")); };
    EXPECT_EQ(battery(kOnAt - 2), 1.0);
    EXPECT_NEAR(battery(kWatched[0]) - battery(kWatched[1]),
                double(kWatched[1] - kWatched[0]) / (30.0 * 60.0), 1e-3);
    EXPECT_EQ(battery(kOffAt + 10), battery(kFrames));
    EXPECT_LT(battery(kFrames), 1.0 - 0.9 * double(kOffAt - kOnAt) / (30.0 * 60.0));

    // The overlay: the vignette darkens the screen's corner, the frame's rim shows on all four
    // sides, and the focus wanders, so the two watched frames differ; two runs draw the same.
    const std::vector<std::string> shots = linesStarting(run, "SHOT ");
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_EQ(field(shots[0], "corner"), "0");
    EXPECT_EQ(field(shots[0], "rims"), "0");
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(field(shots[i], "corner"), "1") << shots[i];
        EXPECT_EQ(field(shots[i], "rims"), "4") << shots[i];
    }
    const auto hash = [&](size_t i) { return shots[i].substr(0, shots[i].find(" corner")); };
    EXPECT_NE(hash(1).substr(9), hash(2).substr(9));
    EXPECT_EQ(linesStarting(runs[1], "SHOT "), shots);
    EXPECT_EQ(linesStarting(runs[1], "FRAME "), frames);

    // The scanner's hum (sound word 54) starts with the first press and stops with the second.
    const int keyed = run.indexOf("KEYED 54 ");
    const int stopped = run.indexOf("STOPPED 54");
    ASSERT_GE(keyed, 0);
    ASSERT_GE(stopped, 0);
    EXPECT_EQ(run.count("KEYED 54 "), 1);
    EXPECT_GT(keyed, run.indexOf("FRAME " + std::to_string(kOnAt - 1) + " "));
    EXPECT_LT(keyed, run.indexOf("FRAME " + std::to_string(kOnAt + 10) + " "));
    EXPECT_GT(stopped, run.indexOf("FRAME " + std::to_string(kOffAt - 1) + " "));
    EXPECT_LT(stopped, run.indexOf("FRAME " + std::to_string(kOffAt + 30) + " "));
}

} // namespace
