// The sample level's intro: the run's first load opens with the level's movie in its second
// frame, with the music stopped for it and started again after it; CROSS pressed during the
// movie skips it without reloading the level, and a reload (which carries the reload count over)
// opens without it. Each load reports how many blanks its first frames took, in how many of them
// the music was off, and whether it is on after them.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/ScriptVM/QenVS.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/SampleGameManager.h"

namespace {

// Level frames shown in the current load.
int g_shown = 0;
class FrameCounter : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        g_shown += gbGameStarted ? 1 : 0;
        return cSHELLSERVICES::BlitAndFlip();
    }
};

PadScript g_pads;
bool g_skip = false;
// Blanks into the load at which CROSS is tapped when skipping: the movie plays.
constexpr uint32_t kSkipAt = 160;
// Frames each load plays before the next step (a reload, then the end), and the frames whose
// blanks are counted (the movie plays in the second).
constexpr int kFramesPerLoad = 30;
constexpr int kFirstFrames = 3;

void tapCross(uint32_t at) {
    HostHeapScope heap;
    g_pads.at(at).press(0, PAD_CROSS).at(at + 2).release(0, PAD_CROSS).install();
}

void introVblank() {
    static bool started = false;
    static int loads = 0;
    static uint32_t from = 0, musicOff = 0;
    static bool reported = false, reloading = false;
    const uint32_t now = hostVblankCount();
    if (gbGameStarted && !started) {
        started = true;
        reported = reloading = false;
        ++loads;
        from = now;
        musicOff = 0;
        g_shown = 0;
        HostHeapScope heap;
        g_pads = PadScript();
        g_pads.at(0).plug(0);
        g_pads.install();
        if (g_skip && loads == 1) {
            tapCross(now + kSkipAt);
        }
    }
    if (!gbGameStarted) {
        started = false;
        return;
    }
    if (!reported) {
        musicOff += (ZVBhv_GameManager::Music.Flags & ZVBHV_MUSIC_FLAG_ON) == 0;
        if (g_shown >= kFirstFrames) {
            reported = true;
            const auto* count =
                static_cast<const int32_t*>(qenVS_GetDataExportPtr(kReloadCountExport));
            HostHeapScope heap;
            char line[128];
            std::snprintf(line, sizeof line,
                          "INTRO load %d reloads %d blanks %u music-off %u music %d", loads,
                          count ? *count : -1, now - from, musicOff,
                          (ZVBhv_GameManager::Music.Flags & ZVBHV_MUSIC_FLAG_ON) != 0);
            childLine(line);
        }
    }
    if (g_shown >= kFramesPerLoad && !reloading) {
        reloading = true;
        if (loads == 1) {
            tapCross(now + 1); // the script reloads the level
        } else {
            qenGL_LevelSwitch("FRONTEND");
        }
    }
}

MainChild playIntro(const DiscBuilder& disc, bool skip) {
    g_skip = skip;
    return startMain({}, disc, [] {
        drivenClock();
        static FrameCounter counter;
        shellSetServices(&counter);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = introVblank;
    });
}

struct Intro {
    int load = 0, reloads = -1;
    unsigned blanks = 0, musicOff = 0;
    int music = 0;
};

std::vector<Intro> introsOf(const StartupRun& run) {
    std::vector<Intro> out;
    for (const std::string& l : run.lines) {
        Intro i;
        if (std::sscanf(l.c_str(), "INTRO load %d reloads %d blanks %u music-off %u music %d",
                        &i.load, &i.reloads, &i.blanks, &i.musicOff, &i.music) == 5) {
            out.push_back(i);
        }
    }
    return out;
}

TEST(SampleIntro, OpensTheRunsFirstLoadAndCrossSkipsIt) {
    DiscBuilder disc;
    demoDisc(disc, true);
    const std::vector<StartupRun> runs =
        finishMains({playIntro(disc, false), playIntro(disc, true)});
    for (const StartupRun& run : runs) {
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(run.mentions("ERROR"));
        EXPECT_FALSE(run.mentions("movie player skipped"));
        EXPECT_EQ(run.count("MOVIES\\KORVEL\\INTRO.PSS"), 1);
        const std::vector<Intro> intros = introsOf(run);
        ASSERT_EQ(intros.size(), 2u);
        // The skip's CROSS reloads nothing: the reload is the test's own, and it carries the
        // count over and opens at once, the music playing.
        EXPECT_EQ(intros[0].reloads, 0);
        EXPECT_EQ(intros[1].reloads, 1);
        EXPECT_LT(intros[1].blanks, 20u);
        EXPECT_EQ(intros[1].music, 1);
        // The movie's pictures take at least a blank each, the music off meanwhile; it is on
        // again after them.
        EXPECT_GT(intros[0].blanks, unsigned(kIntroFrames));
        EXPECT_GT(intros[0].musicOff + 20, intros[0].blanks);
        EXPECT_EQ(intros[0].music, 1);
    }
    const Intro whole = introsOf(runs[0])[0], skipped = introsOf(runs[1])[0];
    EXPECT_GT(whole.blanks, kSkipAt + 30);
    EXPECT_LT(skipped.blanks, kSkipAt + 15);
}

} // namespace
