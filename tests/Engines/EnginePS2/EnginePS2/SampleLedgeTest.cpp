// The sample level's ledge and crate played headless: the figure walks from its start into the
// crate and climbs on top; it is then put on the balcony a little back from the lip, crouches
// and walks to the lip, lowers itself over it and hangs; it shuffles to the left, pulls itself
// up, is turned round, walks slowly to the lip again, lowers itself and lets go, dropping to the
// floor. The player's state and hanging step are reported every frame and every tenth frame is
// hashed; two runs see the same.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "DrawnFramesSink.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/PlayerCourse.h"
#include "support/PlayerFigure.h"

namespace {

constexpr long kMostFrames = 1200;
constexpr long kHashEvery = 10;
constexpr long kDrawnBeforeHash = 3;
// Where the figure is put on the balcony: back from the lip's middle, facing it.
constexpr float kOnBalcony[3] = {180, kBalconyMax[1] - 12, kBalconyMax[2]};
// Stick bytes: centre, full and a slow walk forward, full back and left.
constexpr uint8_t kCentre = 128, kFull = 0, kSlow = 51, kBack = 255, kLeft = 0;
// Frames held in each step of the hang.
constexpr long kHangStill = 30, kShuffle = 40;

HostGs* g_gs = nullptr;
DrawnFramesSink* g_sink = nullptr;
PadScript g_pads;

// Each level frame: the next step is taken from the state the figure is in, then the state,
// the hanging step, the place and (every tenth frame) the hash are reported.
class LedgeProbe : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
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
        step(p, state);
        HostHeapScope heap;
        char hash[24] = "-";
        if (played_ % kHashEvery == 0) {
            std::snprintf(hash, sizeof hash, "%016llx",
                          static_cast<unsigned long long>(gsFrameHash(g_gs->readOut())));
        }
        char line[160];
        std::snprintf(line, sizeof line, "LEDGE %s %d anim %d %.3f %.3f %.3f %s", state.c_str(),
                      int(p->StateClimb.SubState),
                      p->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).PlayingId(), double(p->Position.x),
                      double(p->Position.y), double(p->Position.z), hash);

        childLine(line);
        if (ended_) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    // Moves to the next phase with the frame it starts at.
    void to(int phase) {
        phase_ = phase;
        since_ = played_;
    }
    long held() const { return played_ - since_; }

    void step(ZVBhv_Player* p, const std::string& state) {
        const MTH_VECTOR3 north{0, 1, 0};
        switch (phase_) {
            case 0: { // towards the crate
                const MTH_VECTOR3 at{kSamplePlayerAt[0], kSamplePlayerAt[1], 0};
                const MTH_VECTOR3 heading{(kCourseCrateMin[0] + kCourseCrateMax[0]) / 2 - at.x,
                                          (kCourseCrateMin[1] + kCourseCrateMax[1]) / 2 - at.y, 0};
                p->Teleport(&at, &heading);
                HostHeapScope heap;
                g_pads = PadScript();
                g_pads.at(0).plug(0);
                g_pads.install();
                stick(g_pads, kCentre, kFull);
                to(1);
                break;
            }
            case 1: // up onto the crate
                if (state == "StayC") {
                    stick(g_pads, kCentre, kCentre);
                    to(2);
                }
                break;
            case 2: // put on the balcony, crouched, towards the lip
                if (held() == 10) {
                    const MTH_VECTOR3 at{kOnBalcony[0], kOnBalcony[1], kOnBalcony[2]};
                    p->Teleport(&at, &north);
                    tapCrouch(g_pads);
                } else if (held() == 20) {
                    stick(g_pads, kCentre, kFull);
                    to(3);
                }
                break;
            case 3: // lowering over the lip
                if (state == "MoveClimbF") {
                    stick(g_pads, kCentre, kCentre);
                    tapCrouch(g_pads);
                    to(4);
                }
                break;
            case 4:
                if (state == "Climb") {
                    to(5);
                }
                break;
            case 5: // hanging: still, to the left, still, then up
                if (held() == kHangStill) {
                    stick(g_pads, kLeft, kCentre);
                } else if (held() == kHangStill + kShuffle) {
                    stick(g_pads, kCentre, kCentre);
                } else if (held() == 2 * kHangStill + kShuffle) {
                    stick(g_pads, kCentre, kFull);
                    to(6);
                }
                break;
            case 6:
                if (state == "StayC") {
                    stick(g_pads, kCentre, kCentre);
                    to(7);
                }
                break;
            case 7: // turned round, slowly to the lip again
                if (held() == 10) {
                    p->Teleport(nullptr, &north);
                } else if (held() == 15) {
                    stick(g_pads, kCentre, kSlow);
                } else if (state == "MoveClimbF") {
                    stick(g_pads, kCentre, kCentre);
                    to(8);
                }
                break;
            case 8:
                if (state == "Climb") {
                    to(9);
                }
                break;
            case 9: // hanging again, then letting go
                if (held() == kHangStill) {
                    stick(g_pads, kCentre, kBack);
                } else if (state == "ReceptionS") {
                    stick(g_pads, kCentre, kCentre);
                    to(10);
                }
                break;
            default: // standing again
                ended_ = state == "Stay" || held() > 120;
                break;
        }
        ended_ = ended_ || played_ >= kMostFrames;
    }

    long played_ = 0, since_ = 0;
    int phase_ = 0;
    bool ended_ = false;
};

MainChild playLedge(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
            g_sink = new DrawnFramesSink(*g_gs);
        }
        hostGsSetSink(g_sink);
        drivenClock();
        static LedgeProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
    });
}

struct Frame {
    std::string state, hash;
    int step = -1, anim = -1;
    float x = 0, y = 0, z = 0;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : linesStarting(run, "LEDGE ")) {
        Frame f;
        char state[32] = {}, hash[32] = {};
        if (std::sscanf(l.c_str(), "LEDGE %31s %d anim %d %f %f %f %31s", state, &f.step, &f.anim,
                        &f.x, &f.y, &f.z, hash) == 7) {
            f.state = state;
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

// Index of the first frame in that state at or after `from`, or the frame count.
size_t firstIn(const std::vector<Frame>& frames, const std::string& state, size_t from = 0) {
    while (from < frames.size() && frames[from].state != state) {
        ++from;
    }
    return from;
}

TEST(SampleLedge, FigureClimbsTheCrateHangsFromTheLipShufflesPullsUpAndDrops) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playLedge(disc), playLedge(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    EXPECT_FALSE(run.mentions("End of Move Climb"));
    const std::vector<Frame> frames = framesOf(run);
    // The crate climbed, the first hang with its steps, the second hang let go.
    const size_t clamber = firstIn(frames, "Clamber");
    ASSERT_LT(clamber, frames.size());
    const size_t onCrate = firstIn(frames, "StayC", clamber);
    ASSERT_LT(onCrate, frames.size());
    EXPECT_EQ(frames[onCrate - 1].state, "Clamber");
    EXPECT_NEAR(frames[onCrate].z, kCourseCrateMax[2], 0.01f);
    const size_t lowering = firstIn(frames, "MoveClimbF", onCrate);
    const size_t hang = firstIn(frames, "Climb", lowering);
    ASSERT_LT(hang, frames.size());
    EXPECT_EQ(frames[hang - 1].state, "MoveClimbF");
    const size_t pulledUp = firstIn(frames, "StayC", hang);
    ASSERT_LT(pulledUp, frames.size());
    std::vector<int> steps;
    for (size_t i = hang; i < pulledUp; ++i) {
        ASSERT_EQ(frames[i].state, "Climb") << "frame " << i;
        if (steps.empty() || steps.back() != frames[i].step) {
            steps.push_back(frames[i].step);
        }
    }
    // The pull-up's start (3) runs again in the tick it is chosen, so the frames see the pull-up
    // (4) with the animation that only that start plays.
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 0, 4}));
    for (size_t i = hang; i < pulledUp; ++i) {
        if (frames[i].step == 4) {
            EXPECT_EQ(frames[i].anim, 13);
            break;
        }
    }
    // Hanging 3.1 out from the balcony's face, the feet 17.5 under its top; shuffled to the
    // left (-x, facing the face); pulled up onto the top.
    EXPECT_NEAR(frames[hang].y, kBalconyMax[1] + 3.1f, 0.01f);
    EXPECT_NEAR(frames[hang].z, kBalconyMax[2] - 17.5f, 0.01f);
    EXPECT_LT(frames[pulledUp - 1].x, frames[hang].x - 5);
    EXPECT_NEAR(frames[pulledUp + 1].z, kBalconyMax[2], 0.01f);

    const size_t again = firstIn(frames, "MoveClimbF", pulledUp);
    const size_t hangAgain = firstIn(frames, "Climb", again);
    ASSERT_LT(hangAgain, frames.size());
    EXPECT_EQ(frames[hangAgain - 1].state, "MoveClimbF");
    const size_t drop = firstIn(frames, "FallS", hangAgain);
    ASSERT_LT(drop, frames.size());
    EXPECT_EQ(frames[drop - 1].state, "Climb");
    const size_t landed = firstIn(frames, "ReceptionS", drop);
    ASSERT_LT(landed, frames.size());
    EXPECT_EQ(frames[landed - 1].state, "FallS");
    EXPECT_NEAR(frames[landed].z, 0, 0.01f);

    // The same, frame for frame.
    const std::vector<Frame> second = framesOf(runs[1]);
    ASSERT_EQ(second.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(second[i].state, frames[i].state) << "frame " << i;
        EXPECT_EQ(second[i].hash, frames[i].hash) << "frame " << i;
    }
}

} // namespace
