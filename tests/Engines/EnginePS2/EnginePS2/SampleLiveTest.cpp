// The sample level's pause box and radio conversation, played headless: START pressed at two
// frames pauses the level and resumes it, the framed box with its prompt shown in between and
// only then; later the script's call lights the incoming-call icon and opens the monitor top
// left, the heads talking in turn with their voices, and closes it when both are done, the
// script told of the start and of the end. Two runs draw the same frames.
// DV_SAMPLE_LIVE_DUMP names a file prefix for a few of the pictures.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/SubtitleBar.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/ScriptVM/QenVS.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/SampleLive.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr long kPauseAt = 60, kResumeAt = 120;
constexpr long kFrames = 1000;

HostGs* g_gs = nullptr;
PadScript g_pads;
long g_played = 0;

void tap(uint16_t button) {
    HostHeapScope heap;
    const uint32_t now = hostVblankCount();
    g_pads.at(now + 1).press(0, button).at(now + 3).release(0, button).install();
}

int channel(uint32_t rgb, int shift) {
    return int(rgb >> shift & 0xFF);
}

// Pixels of a kind in a rectangle of the picture.
template <class Kind> int count(const GsFrame& f, int x0, int y0, int x1, int y1, Kind kind) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += kind(f.at(x, y)) ? 1 : 0;
        }
    }
    return n;
}
// The box's prompt, in the pulsing yellow; its frame, a light grey; the level's red wall behind
// the monitor, and what is not dark.
bool yellow(uint32_t c) {
    return channel(c, 16) > 120 && channel(c, 8) > 120 && channel(c, 0) + 60 < channel(c, 8);
}
bool grey(uint32_t c) {
    const int r = channel(c, 16), g = channel(c, 8), b = channel(c, 0);
    return r > 120 && std::abs(r - g) < 16 && std::abs(g - b) < 16;
}
bool wall(uint32_t c) {
    return channel(c, 16) > 2 * channel(c, 8) + 20;
}
bool lit(uint32_t c) {
    return channel(c, 16) + channel(c, 8) + channel(c, 0) > 100;
}
// The monitor's inside.
constexpr int kMonitor[4] = {66, 51, 146, 133};
constexpr int kMonitorPixels = (kMonitor[2] - kMonitor[0]) * (kMonitor[3] - kMonitor[1]);

class Watcher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (!gbGameStarted || ++g_played > kFrames) {
            return shown;
        }
        if (g_played == kPauseAt || g_played == kResumeAt) {
            tap(PAD_START);
        }
        HostHeapScope heap;
        const GsFrame f = g_gs->readOut();
        const auto* reports =
            static_cast<const int32_t*>(qenVS_GetDataExportPtr(kSampleCallReportsExport));
        const ZVBhv_HUDEx& hud = GM::HUDEx;
        char line[300];
        std::snprintf(line, sizeof line,
                      "FRAME %ld %016llx paused %d phase %d speaker %d comm %d live %d reports %d "
                      "id %d ended %d prompt %d frame %d wall %d lit %d",
                      g_played, static_cast<unsigned long long>(gsFrameHash(f)),
                      GM::IsInPauseGame() ? 1 : 0, hud.OrroLive.Phase, hud.OrroLive.Speaker,
                      hud.Comm.IsOpen() ? 1 : 0, hud.OrroLive.IsOpen() ? 1 : 0,
                      reports ? reports[0] : -1, reports ? reports[1] : -1,
                      reports ? reports[2] : -1, count(f, 250, 225, 370, 260, yellow),
                      count(f, 225, 170, 415, 280, grey),
                      count(f, kMonitor[0], kMonitor[1], kMonitor[2], kMonitor[3], wall),
                      count(f, kMonitor[0], kMonitor[1], kMonitor[2], kMonitor[3], lit));
        childLine(line);
        if (const char* dump = std::getenv("DV_SAMPLE_LIVE_DUMP")) {
            if (g_played % 20 == 0) {
                gsWritePng((std::string(dump) + std::to_string(g_played) + ".png").c_str(), f);
            }
        }
        return shown;
    }
};

void levelFrame() {
    static bool quiet = false;
    if (!quiet && gbGameStarted) {
        quiet = true;
        plugQuietPad(g_pads);
    }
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
        static Watcher watcher;
        shellSetServices(&watcher);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = levelFrame;
    });
}

struct Frame {
    long number = 0;
    std::string hash;
    int paused = 0, phase = 0, speaker = 0, comm = 0, live = 0, reports = 0, id = 0, ended = 0;
    int prompt = 0, frame = 0, wall = 0, lit = 0;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : run.lines) {
        Frame f;
        char hash[32] = {};
        if (std::sscanf(l.c_str(),
                        "FRAME %ld %31s paused %d phase %d speaker %d comm %d live %d reports %d "
                        "id %d ended %d prompt %d frame %d wall %d lit %d",
                        &f.number, hash, &f.paused, &f.phase, &f.speaker, &f.comm, &f.live,
                        &f.reports, &f.id, &f.ended, &f.prompt, &f.frame, &f.wall, &f.lit) == 14) {
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

TEST(SampleLive, ThePauseBoxAndTheRadioConversation) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playWatched(disc), playWatched(disc)});
    EXPECT_EQ(runs[0].status, 0);
    for (const std::string& l : runs[0].lines) {
        if (l.find("ERROR") != std::string::npos) {
            ADD_FAILURE() << l;
        }
    }
    const std::vector<Frame> frames = framesOf(runs[0]);
    ASSERT_EQ(long(frames.size()), kFrames);

    // START pauses the level and START resumes it: the box, its frame and its pulsing prompt,
    // show over the paused frames (a frame late: the picture shown is the one drawn before) and
    // in no other.
    auto range = [&](auto in) {
        std::vector<long> at;
        for (const Frame& f : frames) {
            if (in(f)) {
                at.push_back(f.number);
            }
        }
        const bool joined = !at.empty() && at.back() - at.front() + 1 == long(at.size());
        return joined ? std::pair{at.front(), at.back()} : std::pair{-1L, -1L};
    };
    const auto paused = range([](const Frame& f) { return f.paused == 1; });
    const auto boxed = range([](const Frame& f) { return f.prompt > 100 && f.frame > 3000; });
    EXPECT_GT(paused.first, kPauseAt);
    EXPECT_LE(paused.first, kPauseAt + 3);
    EXPECT_GT(paused.second, kResumeAt);
    EXPECT_LE(paused.second, kResumeAt + 3);
    EXPECT_EQ(boxed.first, paused.first + 1);
    EXPECT_EQ(boxed.second, paused.second + 1);
    // The script's smoke drifts over the middle in light grey too: where the random draws (which
    // every drone's flight shares) put its puffs, a few hundred of its pixels pass for the frame's
    // (up to about 670 seen), never the thousands of the box's.
    for (const Frame& f : frames) {
        if (f.number < boxed.first || f.number > boxed.second) {
            EXPECT_EQ(f.prompt, 0) << f.number;
            EXPECT_LT(f.frame, 1000) << f.number;
        }
    }

    // The call, at its level frame (counted while not paused): the script hears of its start,
    // the icon lights and the monitor opens; the first head talks, then the second; both done,
    // the monitor closes and the script hears of the end, once.
    const auto call = range([](const Frame& f) { return f.phase != 0; });
    ASSERT_GT(call.first, 0);
    const long pausedFrames = paused.second - paused.first + 1;
    EXPECT_NEAR(call.first, kSampleCallFrame + pausedFrames, 3);
    const Frame& opened = frames[size_t(call.first - 1)];
    EXPECT_EQ(opened.reports, 1);
    EXPECT_EQ(opened.id, kSampleCallId);
    EXPECT_EQ(opened.ended, 0);
    const auto talking = range([](const Frame& f) { return f.phase == 3; });
    ASSERT_GT(talking.first, 0);
    std::vector<int> speakers;
    for (long n = talking.first; n <= talking.second; ++n) {
        const Frame& f = frames[size_t(n - 1)];
        EXPECT_EQ(f.comm, 1) << n;
        EXPECT_EQ(f.live, 1) << n;
        // The monitor hides the wall behind it and shows a lit face on its dark backing.
        // (the mouth is red too)
        EXPECT_LT(f.wall, kMonitorPixels / 8) << n;
        EXPECT_GT(f.lit, kMonitorPixels / 20) << n;
        if (speakers.empty() || speakers.back() != f.speaker) {
            speakers.push_back(f.speaker);
        }
    }
    // The speaker left from before may show until the first head talks.
    ASSERT_GE(speakers.size(), 2u);
    EXPECT_EQ(std::vector<int>(speakers.end() - 2, speakers.end()), (std::vector<int>{0, 1}));
    // The voices last kSampleVoiceSeconds, at about 60 frames a second.
    EXPECT_NEAR(double(talking.second - talking.first), 60.0 * kSampleVoiceSeconds, 20.0);
    const Frame& last = frames.back();
    EXPECT_LT(call.second, last.number);
    EXPECT_EQ(last.reports, 2);
    EXPECT_EQ(last.id, kSampleCallId);
    EXPECT_EQ(last.ended, 1);
    EXPECT_EQ(last.comm + last.live, 0);
    EXPECT_GT(frames[size_t(call.first - 2)].wall, kMonitorPixels / 2);
    EXPECT_GT(last.wall, kMonitorPixels / 2);

    // The second run draws the same frames.
    const std::vector<Frame> again = framesOf(runs[1]);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(again[i].hash, frames[i].hash) << i;
    }
}

// Each change of what the subtitle bar shows, looked at every vertical blank (movies present
// their frames themselves): its page's text, or nothing.
class FrameCounter : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        g_played += gbGameStarted ? 1 : 0;
        return cSHELLSERVICES::BlitAndFlip();
    }
};

void watchBar() {
    static std::string last;
    const SubtitleBar& bar = GM::m_SubtitleBar;
    HostHeapScope heap;
    const std::string now = bar.IsShowing() ? bar.Page(bar.CurrentPage) : "";
    if (now != last) {
        last = now;
        childLine("BAR " + now);
    }
}

TEST(SampleLive, WithSubtitlesOnTheCallShowsItsLinesInTurn) {
    DiscBuilder disc;
    demoDisc(disc, true);
    const StartupRun run = runMain({}, disc, [] {
        drivenClock();
        static FrameCounter watcher;
        shellSetServices(&watcher);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        // The subtitle switch on, as the settings card or the launcher's language 1 leaves it.
        g_onVblank = [] {
            if (gbGameStarted) {
                ZVBhv_GameManager::GameData.Subtitles = 1;
                watchBar();
            }
            levelFrame();
        };
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    std::vector<std::string> shown;
    for (const std::string& l : linesStarting(run, "BAR ")) {
        if (l.size() > 4) {
            shown.push_back(l.substr(4));
        }
    }
    const std::vector<std::string> expected = {kSampleCommLines[0], kSampleCommLines[1]};
    // Each line's first page, in order (the bar breaks the longer lines).
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_FALSE(shown[i].empty());
        EXPECT_EQ(expected[i].rfind(shown[i], 0), 0u) << shown[i];
    }
}

} // namespace
