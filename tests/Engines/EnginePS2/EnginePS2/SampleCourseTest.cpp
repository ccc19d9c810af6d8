// The sample level's course walked headless: a scripted pad takes the player round to the foot
// of the stairs and up them onto the balcony. The player's state and place are reported each
// frame; two runs see the same states and frames.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/PlayerCourse.h"

namespace {

constexpr uint32_t kMostBlanks = 1600;
// Where the stick takes the player, in turn: clear of the stairs' front, the foot of the stairs,
// up them and along the balcony at a run (a walk would lower itself over the edge), off its
// west end and on into the room.
constexpr float kLaneY = (kBalconyMin[1] + kBalconyMax[1]) / 2;
const std::pair<float, float> kWaypoints[] = {{388, -100}, {388, kLaneY}, {40, kLaneY}, {40, 100}};

ZVBhv_Player* levelPlayer() {
    return ZVBhv_Player::nPlayers ? static_cast<ZVBhv_Player*>(ZVBhv_Player::pZVPlayers[0])
                                  : nullptr;
}

const char* stateName(ZVBhv_Player* p) {
    const ZVBhv_PlayerState* s = p->GetCurrentState();
    const std::pair<const ZVBhv_PlayerState*, const char*> named[] = {
        {&p->StateStay, "Stay"},
        {&p->StateMoveF, "MoveF"},
        {&p->StateFallF, "FallF"},
        {&p->StateFallS, "FallS"},
        {&p->StateReceptionF, "ReceptionF"},
        {&p->StateReceptionS, "ReceptionS"},
        {&p->StateMoveRollF, "MoveRollF"},
        {&p->StateStayC, "StayC"}};
    for (const auto& [state, name] : named) {
        if (state == s) {
            return name;
        }
    }
    static char other[16];
    for (int i = 0; i < p->GetStateCount(); ++i) {
        if (p->GetState(i) == s) {
            std::snprintf(other, sizeof other, "state%d", i);
        }
    }
    return other;
}

HostGs* g_gs = nullptr;
PadScript g_pads;

// The movement stick pushed towards the point, as seen from the current camera (the stick's y
// runs from forward at 0, its x from left at 0).
void steer(ZVBhv_Player* p, float tx, float ty, uint32_t at) {
    sQENOBJECT* o = qenGL_GetCurrentCamera();
    if (!o) {
        return;
    }
    const auto* c = static_cast<const sQENOBJ_CAMERA*>(o->pTypeData);
    float fx = c->At.x - c->From.x, fy = c->At.y - c->From.y;
    const float fl = std::hypot(fx, fy);
    float dx = tx - p->Position.x, dy = ty - p->Position.y;
    const float dl = std::hypot(dx, dy);
    if (fl < 1e-3f || dl < 1e-3f) {
        return;
    }
    fx /= fl, fy /= fl, dx /= dl, dy /= dl;
    const float forward = dx * fx + dy * fy, right = dy * fx - dx * fy;
    HostHeapScope heap;
    g_pads.at(at)
        .leftStick(0, uint8_t(std::lround(127.5f + 127 * right)),
                   uint8_t(std::lround(127.5f - 127 * forward)))
        .install();
}

// Each frame the player's state, where it stands and the frame's hash.
class CourseHasher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        ZVBhv_Player* p = levelPlayer();
        if (gbGameStarted && p) {
            HostHeapScope heap;
            char line[160];
            std::snprintf(line, sizeof line, "FRAME %s %.1f %.1f %.1f fall %.1f %016llx",
                          stateName(p), double(p->Position.x), double(p->Position.y),
                          double(p->Position.z), double(p->FallHeight),
                          static_cast<unsigned long long>(gsFrameHash(g_gs->readOut())));
            childLine(line);
        }
        return shown;
    }
};

void courseVblank() {
    static uint32_t from = 0, steered = 0;
    static size_t next = 0;
    static bool ended = false;
    ZVBhv_Player* p = levelPlayer();
    if (!gbGameStarted || !p || ended) {
        return;
    }
    const uint32_t now = hostVblankCount();
    if (from == 0) {
        from = now;
        HostHeapScope heap;
        g_pads = PadScript();
        g_pads.at(0).plug(0);
        g_pads.install();
    }
    const auto& [tx, ty] = kWaypoints[next];
    if (std::hypot(tx - p->Position.x, ty - p->Position.y) < 6 &&
        next + 1 < std::size(kWaypoints)) {
        ++next;
    }
    const bool arrived =
        p->Position.z > kBalconyMax[2] - 0.5f && p->Position.x < kBalconyMax[0] - 10;
    if (arrived || now - from > kMostBlanks) {
        ended = true;
        qenGL_LevelSwitch("FRONTEND");
        return;
    }
    if (now - steered >= 2) {
        steered = now;
        steer(p, kWaypoints[next].first, kWaypoints[next].second, now + 1);
    }
}

MainChild walkCourse(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static CourseHasher hasher;
        shellSetServices(&hasher);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = courseVblank;
    });
}

struct Frame {
    std::string state, hash;
    float x = 0, y = 0, z = 0, fall = 0;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : linesStarting(run, "FRAME ")) {
        Frame f;
        char state[32] = {}, hash[32] = {};
        if (std::sscanf(l.c_str(), "FRAME %31s %f %f %f fall %f %31s", state, &f.x, &f.y, &f.z,
                        &f.fall, hash) == 6) {
            f.state = state;
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

TEST(SampleCourse, FigureWalksUpTheStairsOntoTheBalcony) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({walkCourse(disc), walkCourse(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(run);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().state, "Stay");
    // Step by step up the stairs, walking all the way: the rise is below the figure's step.
    bool climbed = false;
    float previous = 0;
    for (const Frame& f : frames) {
        if (f.z > 1) {
            EXPECT_EQ(f.state, "MoveF") << f.x << " " << f.z;
            EXPECT_GE(f.z, previous - 0.01f) << f.x;
        }
        previous = f.z;
        climbed = climbed || f.z > 1;
    }
    EXPECT_TRUE(climbed);
    // On the balcony's top, past the stairs.
    EXPECT_NEAR(frames.back().z, kBalconyMax[2], 0.5f);
    EXPECT_LT(frames.back().x, kBalconyMax[0]);

    // The same walk, frame for frame.
    const std::vector<Frame> again = framesOf(runs[1]);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(again[i].hash, frames[i].hash) << "frame " << i;
        EXPECT_EQ(again[i].state, frames[i].state) << "frame " << i;
    }
}

} // namespace
