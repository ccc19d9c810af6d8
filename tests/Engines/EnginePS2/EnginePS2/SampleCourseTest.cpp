// The sample level's course played headless: the figure is put at the foot of the balcony's
// stairs, facing up them and a little towards the room, and the stick is held forward, so it
// runs up the stairs, across the balcony and off its front edge; it lands, runs on, rolls forward
// out of the run when crouch is pressed and, the stick let go during the roll, ends crouched.
// The player's state is reported every frame and every tenth frame is hashed; two runs see the
// same.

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

namespace {

// The run gives up after this many level frames.
constexpr long kMostFrames = 700;
constexpr long kHashEvery = 10;
// A hashed frame shows pixels of the two flips before it: drawing those three gives the hashes
// of a run that draws every frame.
constexpr long kDrawnBeforeHash = 3;
// The stick is pushed after a few frames of standing.
constexpr long kRunAt = 5;
// A little short of the lowest riser, near the wall behind the balcony, and turned so that the
// figure reaches the balcony's top before its front edge.
constexpr float kFootOfStairs[3] = {kBalconyMax[0] + kCourseTread * (kCourseSteps - 1) + 4,
                                    kBalconyMin[1] + 8, 0};
constexpr float kHeading[3] = {-1, 0.38f, 0};
constexpr int kRunBand = 3; // the forward move's fastest speed range
constexpr float kRunTopSpeed = 0.649f;
// The low forward landing's animation, and the class of a fall below 70.
constexpr int kLowLandingAnim = 53;
constexpr int kLowLanding = 0;

HostGs* g_gs = nullptr;
DrawnFramesSink* g_sink = nullptr;
PadScript g_pads;

// Each level frame: the course's next step is taken from the state the figure is in, then the
// state, the place, node 1's height, the fall's start height, the landing's class, the body's
// animation, the speed range and (every tenth frame) the hash are reported.
class CourseProbe : public cSHELLSERVICES {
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
        MTH_VECTOR3 node{};
        p->GetNodePosition(1, &node, 0, 0);
        char line[224];
        std::snprintf(line, sizeof line,
                      "FRAME %s %.3f %.3f %.3f node %.3f fall %.3f class %d anim %d band %d %s",
                      state.c_str(), double(p->Position.x), double(p->Position.y),
                      double(p->Position.z), double(node.z), double(p->FallHeight),
                      int(p->StateReceptionF.Class),
                      p->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).PlayingId(), int(p->SpeedBand), hash);
        childLine(line);
        if (ended_) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    void step(ZVBhv_Player* p, const std::string& state) {
        if (played_ == 1) {
            const MTH_VECTOR3 at{kFootOfStairs[0], kFootOfStairs[1], kFootOfStairs[2]};
            const MTH_VECTOR3 heading{kHeading[0], kHeading[1], kHeading[2]};
            p->Teleport(&at, &heading);
            // The START taps that brought the demo past its movies end here.
            HostHeapScope heap;
            g_pads = PadScript();
            g_pads.at(0).plug(0);
            g_pads.install();
        } else if (played_ == kRunAt) {
            padsNext(g_pads, [](PadScript& s) { s.leftStick(0, 128, 0); });
        }
        landed_ = landed_ || state == "ReceptionF";
        // Crouch (a toggle: tapped once) when the landing has given way to the run again; the
        // stick is let go as the roll starts.
        if (landed_ && !crouched_ && state == "MoveF" && p->SpeedBand == kRunBand) {
            crouched_ = true;
            padsNext(g_pads, [](PadScript& s) { s.press(0, PAD_L2); });
        } else if (crouched_ && !rolling_ && state == "MoveRollF") {
            rolling_ = true;
            padsNext(g_pads, [](PadScript& s) { s.release(0, PAD_L2).leftStick(0, 128, 128); });
        }
        ended_ = (rolling_ && state == "StayC") || played_ >= kMostFrames;
    }

    long played_ = 0;
    bool landed_ = false, crouched_ = false, rolling_ = false, ended_ = false;
};

MainChild playCourse(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
            g_sink = new DrawnFramesSink(*g_gs);
        }
        hostGsSetSink(g_sink);
        drivenClock();
        static CourseProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
    });
}

struct Frame {
    std::string state, hash;
    float x = 0, y = 0, z = 0, node = 0, fall = 0;
    int landing = -1, anim = -1, band = -1;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : linesStarting(run, "FRAME ")) {
        Frame f;
        char state[32] = {}, hash[32] = {};
        if (std::sscanf(l.c_str(),
                        "FRAME %31s %f %f %f node %f fall %f class %d anim %d band %d %31s", state,
                        &f.x, &f.y, &f.z, &f.node, &f.fall, &f.landing, &f.anim, &f.band,
                        hash) == 10) {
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

TEST(SampleCourse, FigureRunsUpTheStairsFallsOffTheBalconyLandsAndRolls) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playCourse(disc), playCourse(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(run);
    std::vector<std::string> states;
    for (const Frame& f : frames) {
        if (states.empty() || states.back() != f.state) {
            states.push_back(f.state);
        }
    }
    ASSERT_EQ(states, (std::vector<std::string>{"Stay", "MoveF", "FallF", "ReceptionF", "MoveF",
                                                "MoveRollF", "StayC"}));

    // Up the stairs tread by tread at a run, and off the balcony's front edge from its top.
    const size_t fall = firstIn(frames, "FallF");
    float height = 0;
    for (size_t i = 0; i < fall; ++i) {
        EXPECT_GE(frames[i].z, height - 0.01f) << "frame " << i;
        height = frames[i].z;
    }
    const Frame& top = frames[fall - 1];
    EXPECT_FLOAT_EQ(top.z, kBalconyMax[2]);
    EXPECT_EQ(top.band, kRunBand);
    EXPECT_LT(frames[fall].x, kBalconyMax[0]);
    EXPECT_GT(frames[fall].y, kBalconyMax[1]);
    // The fall starts from node 1's height as it left the top, and drops some 60 to the floor:
    // the low landing, walked out of as the stick is held.
    EXPECT_NEAR(frames[fall].fall, top.node, 0.01f);
    EXPECT_GT(top.node, kBalconyMax[2]);
    const size_t landing = firstIn(frames, "ReceptionF", fall);
    EXPECT_FLOAT_EQ(frames[landing].z, 0);
    EXPECT_EQ(frames[landing].landing, kLowLanding);
    EXPECT_EQ(frames[landing].anim, kLowLandingAnim);
    EXPECT_NEAR(frames[landing].fall - frames[landing].node, kBalconyMax[2], 5);

    // Rolled out of the run, the figure keeps the run's top pace to the end of the roll; the
    // course ends on its first crouched frame.
    const size_t roll = firstIn(frames, "MoveRollF", landing);
    const size_t crouched = firstIn(frames, "StayC", roll);
    EXPECT_EQ(frames[roll - 1].band, kRunBand);
    const float rolled = std::hypot(frames[crouched - 1].x - frames[roll - 1].x,
                                    frames[crouched - 1].y - frames[roll - 1].y);
    EXPECT_NEAR(rolled / float(crouched - roll + 1), kRunTopSpeed, 0.005f);
    EXPECT_EQ(crouched + 1, frames.size());

    // The same course, frame for frame.
    const std::vector<Frame> again = framesOf(runs[1]);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(again[i].state, frames[i].state) << "frame " << i;
        EXPECT_EQ(again[i].hash, frames[i].hash) << "frame " << i;
    }
}

} // namespace
