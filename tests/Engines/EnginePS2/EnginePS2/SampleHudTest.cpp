// The sample level's HUD, played headless: the life gauge top left, the battery at the left, the
// alert frame top right and, once the script starts it, the countdown top centre, all in the
// HUD art's colours, gone while the letter box hides the HUD; each frame the same on two runs.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/ScriptVM/QenVS.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/HudArt.h"
#include "support/PadScript.h"
#include "support/SampleGameManager.h"

namespace {

constexpr long kFrames = 300;
constexpr long kLooked = 100;

HostGs* g_gs = nullptr;
long g_played = 0;

int channel(uint32_t rgb, int shift) {
    return int(rgb >> shift & 0xFF);
}
// The HUD art's colours, faded over the level: which channels lead.
bool teal(uint32_t c) {
    return channel(c, 8) > channel(c, 16) + 60 && channel(c, 0) > channel(c, 16) + 60;
}
bool blue(uint32_t c) {
    return channel(c, 0) > channel(c, 16) + 80 && channel(c, 0) > channel(c, 8) + 40;
}
bool purple(uint32_t c) {
    return channel(c, 16) > channel(c, 8) + 60 && channel(c, 0) > channel(c, 8) + 80;
}
bool amber(uint32_t c) {
    return channel(c, 16) > channel(c, 0) + 100 && channel(c, 8) > channel(c, 0) + 60;
}

// Each frame: its hash, whether the HUD is shown, whether each of the four pieces is there, and
// the seconds the countdown's last report gave the script.
class HudWatcher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (gbGameStarted && ++g_played <= kFrames) {
            HostHeapScope heap;
            const GsFrame f = g_gs->readOut();
            const auto* left =
                static_cast<const float*>(qenVS_GetDataExportPtr(kSampleCountDownExport));
            char line[200];
            std::snprintf(line, sizeof line,
                          "FRAME %ld %016llx shown %d life %d battery %d alert %d timer %d "
                          "left %.2f",
                          g_played, static_cast<unsigned long long>(gsFrameHash(f)),
                          ZVBhv_GameManager::HUDEx.GetShow(), teal(f.at(55, 44)),
                          blue(f.at(43, 100)), purple(f.at(446, 45)), amber(f.at(257, 50)),
                          left ? double(*left) : -1.0);
            childLine(line);
            if (const char* dump = std::getenv("DV_SAMPLE_HUD_DUMP")) {
                if (g_played % 50 == 0 || g_played == 30) {
                    gsWriteTga((std::string(dump) + std::to_string(g_played) + ".tga").c_str(), f);
                }
            }
        }
        return shown;
    }
};

void levelFrame() {
    quietPadsOnceStarted();
    if (g_played >= kFrames) {
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playWatched(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static HudWatcher watcher;
        shellSetServices(&watcher);
        PadScript pads;
        pads.at(0).plug(0);
        tapEvery(pads, 1, 150, PAD_START);
        pads.install();
        g_onVblank = levelFrame;
    });
}

struct Frame {
    long number = 0;
    std::string hash;
    int shown = 0, life = 0, battery = 0, alert = 0, timer = 0;
    float left = 0.0f;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : run.lines) {
        Frame f;
        char hash[32] = {};
        if (std::sscanf(
                l.c_str(), "FRAME %ld %31s shown %d life %d battery %d alert %d timer %d left %f",
                &f.number, hash, &f.shown, &f.life, &f.battery, &f.alert, &f.timer, &f.left) == 8) {
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

TEST(SampleHud, TheHudShowsOverTheLevelAndHidesBehindTheLetterBox) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playWatched(disc), playWatched(disc)});
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_FALSE(runs[0].mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(runs[0]);
    ASSERT_EQ(long(frames.size()), kFrames);

    // While the letter box is on, the HUD is hidden and none of it shows; before and after, it
    // is shown.
    int in = 0, out = 0;
    for (const SampleEffectStep& e : kSampleEffectSteps) {
        in = e.what == SampleEffect::LetterboxIn ? e.frame : in;
        out = e.what == SampleEffect::LetterboxOut ? e.frame : out;
    }
    ASSERT_LT(in, out);
    for (const Frame& f : frames) {
        const bool boxed = f.number >= in && f.number < out;
        EXPECT_EQ(f.shown, boxed ? 0 : 1) << f.number;
        if (boxed) {
            EXPECT_EQ(f.life + f.battery + f.alert + f.timer, 0) << f.number;
        }
    }
    // Back, it has faded in again; the countdown runs and reports to the script.
    const Frame& looked = frames[kLooked - 1];
    EXPECT_EQ(looked.shown, 1);
    EXPECT_EQ(looked.life, 1);
    EXPECT_EQ(looked.battery, 1);
    EXPECT_EQ(looked.alert, 1);
    EXPECT_EQ(looked.timer, 1);
    EXPECT_GT(looked.left, 88.0f);
    EXPECT_LT(looked.left, kSampleCountDownSeconds);
    EXPECT_LT(frames.back().left, looked.left);

    // The second run draws the same frames.
    const std::vector<Frame> again = framesOf(runs[1]);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(again[i].hash, frames[i].hash) << i;
    }
}

} // namespace
