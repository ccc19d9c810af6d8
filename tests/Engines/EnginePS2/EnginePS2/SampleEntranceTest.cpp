// The sample level's entrance played headless: with the intro, the level script opens a scripted
// sequence that hides the figure and keeps the level camera's shot, puts the player at a mark by
// the first room's west wall facing the doorway, and hands it back a second later, the camera
// behind it. The player's state, whether it is hidden and the camera its own, its place and
// facing are reported every frame and every tenth frame is hashed; two runs see the same.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "DrawnFramesSink.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/SampleGameManager.h"

namespace {

// Upper bound on the run, so a level whose player never reaches the Stay state still ends and the
// test fails on its assertions instead of running on.
constexpr long kMostFrames = 400;
constexpr long kAfterStay = 20;
constexpr long kHashEvery = 10;
// Counts the hashed frame itself: with a hash every 10 frames, the remainders 8, 9 and 0 are
// drawn, so frames 18, 19 and 20 lead up to the hash of frame 20.
constexpr long kDrawnBeforeHash = 3;

HostGs* g_gs = nullptr;
DrawnFramesSink* g_sink = nullptr;
PadScript g_pads;

// Reports one line for each frame played, from inside the frame flip, and ends the run itself by
// switching level.
class EntranceProbe : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        // The number this frame will get if it counts. It is worked out ahead because the sink's
        // flag has to be set before the base class flips, while played_ only moves on once the
        // game has started and a player exists.
        const long next = played_ + 1;
        g_sink->drawing = !gbGameStarted || next % kHashEvery == 0 ||
                          next % kHashEvery > kHashEvery - kDrawnBeforeHash;
        const int shown = cSHELLSERVICES::BlitAndFlip();
        ZVBhv_Player* p = levelPlayer();
        if (!gbGameStarted || !p || ended_) {
            return shown;
        }
        played_ = next;
        const std::string state = stateName(p);
        // Only the first Stay frame is latched. If that is frame 75, the run ends at frame 95.
        if (state == "Stay" && stood_ < 0) {
            stood_ = played_;
        }
        // Decided before the line is written, so the closing frame is still reported. Later flips
        // return early, which keeps the level switch below to a single call.
        ended_ = played_ >= kMostFrames || (stood_ >= 0 && played_ - stood_ >= kAfterStay);
        HostHeapScope heap;
        // The dash stands in on frames without a hash, because the reader needs a word in that
        // place to count all nine fields.
        char hash[24] = "-";
        if (played_ % kHashEvery == 0) {
            std::snprintf(hash, sizeof hash, "%016llx",
                          static_cast<unsigned long long>(gsFrameHash(g_gs->readOut())));
        }
        const MTH_VECTOR3 ahead = plrForwardAxis(p);
        char line[192];
        std::snprintf(
            line, sizeof line, "ENTRANCE %s hidden %d camera %d %.3f %.3f %.3f %.3f %.3f %s",
            state.c_str(), (p->StatusFlags & PLR_STATUS_SEETHROUGH) ? 1 : 0,
            (p->Camera.Flags & ZVBHV_PLR_CAM_ACTIVE) ? 1 : 0, double(p->Position.x),
            double(p->Position.y), double(p->Position.z), double(ahead.x), double(ahead.y), hash);
        childLine(line);
        if (ended_) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    long played_ = 0, stood_ = -1;
    bool ended_ = false;
};

MainChild playEntrance(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
            g_sink = new DrawnFramesSink(*g_gs);
        }
        hostGsSetSink(g_sink);
        drivenClock();
        // Static, since the shell goes on using the probe by address after this setup function has
        // returned.
        static EntranceProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
    });
}

struct Frame {
    std::string state, hash;
    int hidden = 0, camera = 0;
    float x = 0, y = 0, z = 0, ax = 0, ay = 0;
};

// Reads back what the probe printed, so the format here and the probe's must change together. A
// line counts only if all nine fields convert: the state, two flags, five numbers and the hash.
// The widths of 31 leave room for the terminator in the 32-byte buffers.
std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : linesStarting(run, "ENTRANCE ")) {
        Frame f;
        char state[32] = {}, hash[32] = {};
        if (std::sscanf(l.c_str(), "ENTRANCE %31s hidden %d camera %d %f %f %f %f %f %31s", state,
                        &f.hidden, &f.camera, &f.x, &f.y, &f.z, &f.ax, &f.ay, hash) == 9) {
            f.state = state;
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

TEST(SampleEntrance, TheFigureIsPutAtTheMarkHiddenAndHandedBackASecondLater) {
    DiscBuilder disc;
    demoDisc(disc, true);
    const std::vector<StartupRun> runs = finishMains({playEntrance(disc), playEntrance(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(run);
    size_t first = 0;
    // Frames before the scripted sequence are skipped. The Custom state marks its extent, from
    // first up to but not including last.
    while (first < frames.size() && frames[first].state != "Custom") {
        ++first;
    }
    ASSERT_LT(first, frames.size());
    size_t last = first;
    while (last < frames.size() && frames[last].state == "Custom") {
        EXPECT_EQ(frames[last].hidden, 1) << "frame " << last;
        EXPECT_EQ(frames[last].camera, 0) << "frame " << last;
        ++last;
    }
    // Fails if the sequence was still running when the reports stopped, and makes the read of
    // frames[last] valid.
    ASSERT_LT(last, frames.size());
    // A second at 60 frames, give or take five: a sequence of 55 to 65 frames passes.
    EXPECT_NEAR(double(last - first), 60.0, 5.0);
    // The very first frame after the sequence: state, visibility, camera and place must all be
    // restored together, with no frame in between.
    const Frame& back = frames[last];
    EXPECT_EQ(back.state, "Stay");
    EXPECT_EQ(back.hidden, 0);
    EXPECT_EQ(back.camera, 1);
    EXPECT_NEAR(back.x, kSampleEntranceMark[0], 0.5f);
    EXPECT_NEAR(back.y, kSampleEntranceMark[1], 0.5f);
    EXPECT_NEAR(back.ax, kSampleEntranceFacing[0], 1e-3f);
    EXPECT_NEAR(back.ay, kSampleEntranceFacing[1], 1e-3f);

    const std::vector<Frame> again = framesOf(runs[1]);
    // Equal lengths are required first, as the loop indexes both runs by the same frame number.
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        // Index i is played frame i + 1, so picture hashes meet at indices 9, 19, 29 and so on;
        // elsewhere both sides hold the dash.
        EXPECT_EQ(again[i].hash, frames[i].hash) << "frame " << i;
    }
}

} // namespace
