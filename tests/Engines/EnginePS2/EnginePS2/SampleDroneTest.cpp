// The sample level's drone played headless. With the alarm's other reporters switched off, so
// that the drone alone raises the alarm, a scripted pad walks the player into the second room
// and stands it on the line the drone flies north along; the drone comes round its loop, sees
// the player ahead, deploys its guns and fires. The player then walks back west out of its
// reach and waits: the drone searches, the alert level falls a period at a time, the drone
// retracts its guns, flies to its re-entry node and patrols again. The drone's state and step,
// the global level and the shots are reported; two runs draw the same frames.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_Drone.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "FrameHashReport.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/SampleDrone.h"
#include "support/SampleSecurity.h"
#include "support/SampleSensor.h"
#include "support/SampleSurveillance.h"

namespace {

using Drone = ZVBhv_Drone;

// On the line the drone flies north along (its loop's west side), north of the pool.
constexpr float kStandAt[2] = {kSampleDroneNodeAt[3][0] - 10, 20};
// Out of its reach: far back in the first room.
constexpr float kHiddenAt = 100;
// The program's clock moves four fields a blank: each frame is a fifteenth of a second.
constexpr uint32_t kFieldsPerBlank = 4;
// How long the player stays after the first shot, and how long the run goes on once the drone
// patrols again.
constexpr uint32_t kUnderFireBlanks = 8;
constexpr uint32_t kAfterBlanks = 30;
constexpr uint32_t kMostBlanks = 2400;
constexpr long kHashEvery = 30;

HostGs* g_gs = nullptr;
PadScript g_pads;

void report(const char* what, long value) {
    HostHeapScope heap;
    char line[96];
    std::snprintf(line, sizeof line, "%s %ld at %.4f", what, value,
                  double(ZVBhv_GameManager::TimeElapsed));
    childLine(line);
}

Drone* levelDrone() {
    sQENOBJECT* o = qenOB_FindByUID(kSampleDroneUid);
    ZVBehaviour* bhv = o ? bhvInstance(o) : nullptr;
    return bhv && bhv->IsKindOf(Drone::UCID) ? static_cast<Drone*>(bhv) : nullptr;
}

void off(uint32_t uid) {
    if (sQENOBJECT* o = qenOB_FindByUID(uid)) {
        qenEV_Send(o, QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
    }
}

void droneVblank() {
    static int phase = 0;
    static uint32_t from = 0, mark = 0, steered = 0;
    static long level = -9, state = -9, side = -9;
    static bool rejoined = false;
    ZVBhv_Player* p = levelPlayer();
    Drone* d = levelDrone();
    if (!gbGameStarted || !p || !d || phase > 4) {
        return;
    }
    const uint32_t now = hostVblankCount();
    if (from == 0) {
        from = now;
        // The drone alone raises the alarm.
        for (uint32_t uid :
             {kSampleZoneUid, kSampleCamHeadUid, kSampleTurretUid, kSampleSensorUid}) {
            off(uid);
        }
        HostHeapScope heap;
        g_pads = PadScript();
        g_pads.at(0).plug(0);
        g_pads.install();
    }
    // The probes: the global level, the drone's state and step, which gun fired last.
    if (ZVBhv_SecurityManager::GetGlobalAlertLevel() != level) {
        level = ZVBhv_SecurityManager::GetGlobalAlertLevel();
        report("LEVEL", level);
    }
    if (long(d->GetState()) * 10 + d->GetStep() != state) {
        state = long(d->GetState()) * 10 + d->GetStep();
        report("STATE", state);
    }
    // Back on its round: the node it rejoined it at.
    if (!rejoined && d->GetState() == Drone::STATE_PATROL &&
        d->GetPreviousState() == Drone::STATE_RETURN) {
        rejoined = true;
        report("REJOINED", d->GetPreviousNode());
    }
    if (d->GetGunSide() != side) {
        side = d->GetGunSide();
        report("GUN", side);
    }
    // For the pictures, while the player stands or waits (the walks steer by the player's own
    // camera): the level camera follows the drone from close behind and beside it.
    if (std::getenv("DV_DRONE_SHOTS")) {
        static sQENOBJECT* own = nullptr;
        sQENOBJECT* camera = qenOB_FindByUID(kSampleCameraUid);
        if (camera && (phase == 1 || phase == 3)) {
            if (qenGL_GetCurrentCamera() != camera) {
                own = qenGL_GetCurrentCamera();
            }
            camera->pBehaviour->Flags &= ~1u; // its glide stops
            qenGL_SetCurrentCamera(camera);
            auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData);
            const OrbitRef& o = d->Orbit();
            const MTH_VECTOR3 f = o.Forward(), l = o.Left();
            c->From = {o.Position.x - 22 * f.x + 10 * l.x, o.Position.y - 22 * f.y + 10 * l.y,
                       o.Position.z + 9};
            c->At = o.Position;
        } else if (own) {
            qenGL_SetCurrentCamera(own);
        }
    }
    const bool steer = now - steered >= 1;
    switch (phase) {
        case 0: // into the second room, onto the drone's line
            if (p->Position.x > kStandAt[0]) {
                HostHeapScope heap;
                g_pads.at(now + 1).leftStick(0, 128, 128).install();
                report("STANDING", long(p->Position.x));
                phase = 1;
            } else if (steer) {
                steered = now;
                steerAlongX(g_pads, p, now + 1, 1.0f, kStandAt[1]);
            }
            break;
        case 1: // standing there until it has fired a moment
            if (side != 0 && mark == 0) {
                mark = now;
            }
            if (mark && now - mark >= kUnderFireBlanks) {
                phase = 2;
            }
            break;
        case 2: // back west out of its reach
            if (p->Position.x < kHiddenAt) {
                HostHeapScope heap;
                g_pads.at(now + 1).leftStick(0, 128, 128).install();
                report("HIDDEN", long(p->Position.x));
                phase = 3;
            } else if (steer) {
                steered = now;
                steerAlongX(g_pads, p, now + 1, -1.0f, kStandAt[1]);
            }
            break;
        case 3: // until it patrols again
            if (level == 0 && d->GetState() == Drone::STATE_PATROL) {
                mark = now;
                phase = 4;
            }
            break;
        default:
            break;
    }
    if ((phase == 4 && now - mark >= kAfterBlanks) || now - from > kMostBlanks) {
        phase = 5;
        report("END", 0);
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playDrone(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock(kFieldsPerBlank * kCyclesPerField);
        static FrameHashReport hasher(g_gs, kHashEvery, "DV_DRONE_SHOTS", "drone");
        shellSetServices(&hasher);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = droneVblank;
    });
}

TEST(SampleDrone, ItSeesThePlayerFiresSearchesAndReturnsToItsRoundAsTheAlarmFalls) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playDrone(disc), playDrone(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<RunEvent> events = runEvents(run);
    for (const RunEvent& e : events) {
        std::printf("%s %ld %.4f\n", e.what.c_str(), e.value, double(e.at));
    }
    ASSERT_EQ(eventsNamed(events, "STANDING").size(), 1u);
    ASSERT_EQ(eventsNamed(events, "HIDDEN").size(), 1u);
    ASSERT_EQ(eventsNamed(events, "END").size(), 1u);
    const std::vector<RunEvent> levels = eventsNamed(events, "LEVEL");
    ASSERT_EQ(eventValues(levels), (std::vector<long>{0, 2, 1, 0}));
    const float hidden = eventsNamed(events, "HIDDEN")[0].at;

    // Patrolling until it sees the player; alerted in the same frame as the alarm rises. The
    // guns deploy with the animation (a second) before it engages; while it keeps seeing it
    // fires in the first half of every two seconds and looks on in the other (steps 2 and 3).
    const std::vector<RunEvent> states = eventsNamed(events, "STATE");
    ASSERT_GE(states.size(), 5u);
    EXPECT_EQ(states[0].value, 0);
    EXPECT_EQ(states[1].value / 10, Drone::STATE_ALERT);
    EXPECT_LE(states[1].value % 10, 1);
    EXPECT_NEAR(states[1].at, levels[1].at, 0.001f);
    EXPECT_EQ(states[2].value, 12);
    EXPECT_GE(states[2].at - states[1].at, 1.0f);
    EXPECT_EQ(states[3].value, 13);
    // Out of its sight for good: searching (step 3) until the level is 0, then the guns go in,
    // it returns to its round and patrols.
    std::vector<long> after;
    long atHiding = -1;
    for (const RunEvent& e : states) {
        if (e.at > hidden) {
            after.push_back(e.value);
        } else {
            atHiding = e.value;
        }
    }
    EXPECT_EQ(atHiding, 13);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), 0);
    std::vector<long> shape;
    for (long v : after) {
        const long kind = v / 10 == Drone::STATE_ALERT ? (v % 10 <= 3 ? 13 : 14) : v / 10 * 10;
        if (shape.empty() || shape.back() != kind) {
            shape.push_back(kind);
        }
    }
    EXPECT_EQ(shape, (std::vector<long>{14, 30, 0}));
    const RunEvent* lastEngaged = nullptr;
    for (const RunEvent& e : states) {
        if (e.value == 12) {
            lastEngaged = &e;
        }
    }
    ASSERT_NE(lastEngaged, nullptr);
    EXPECT_LT(lastEngaged->at, hidden);
    const RunEvent* retract = nullptr;
    for (const RunEvent& e : states) {
        if (e.value / 10 == Drone::STATE_ALERT && e.value % 10 >= 4 && !retract) {
            retract = &e;
        }
    }
    ASSERT_NE(retract, nullptr);
    EXPECT_NEAR(retract->at, levels[3].at, 0.001f);
    EXPECT_EQ(eventValues(eventsNamed(events, "REJOINED")),
              (std::vector<long>{kSampleDroneReentry}));

    // Bursts: the guns take turns, and no shot before the guns are out.
    const std::vector<RunEvent> guns = eventsNamed(events, "GUN");
    ASSERT_GE(guns.size(), 4u);
    EXPECT_EQ(guns[0].value, 0);
    EXPECT_GE(guns[1].at, states[2].at);
    for (size_t i = 1; i < guns.size(); ++i) {
        if (guns[i - 1].value != 0 && guns[i].value != 0) {
            EXPECT_EQ(guns[i].value, -guns[i - 1].value) << i;
        }
    }

    EXPECT_GT(linesStarting(run, "HASH ").size(), 10u);
    EXPECT_EQ(linesStarting(runs[1], "HASH "), linesStarting(run, "HASH "));
    EXPECT_EQ(linesStarting(runs[1], "STATE "), linesStarting(run, "STATE "));
}

} // namespace
