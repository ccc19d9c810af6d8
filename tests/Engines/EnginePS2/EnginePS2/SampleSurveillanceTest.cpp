// The sample level's security camera and turret played headless. With the alarm zone before the
// doorway switched off, so that the camera alone raises the alarm, a scripted pad walks the
// player into the second room through the camera's view and stands there while the turret spins
// up and fires, walks it back to the middle line out of sight, draws the gun and fires it: the
// level script answers the round with a blast at the camera head, which breaks, droops and dies.
// Two runs draw the same frames.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_CameraDetector.h"
#include "BHVLIB/ZVBhv_DoubleGunTurret.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libpad/Libpad.h"
#include "FrameHashReport.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/SampleSecurity.h"
#include "support/SampleSurveillance.h"

namespace {

// Along the rooms' middle line to the doorway, then slanting across into the second room to the
// place the camera watches; back near the middle line, out of its view.
constexpr float kThroughAt = 360;
constexpr float kOutsideY = 10;
// The way across aims at a line this far beyond the watched place, so the figure reaches it
// still walking along the rooms.
constexpr float kLineBeyond = 40;
// The program's clock moves four fields a blank: each frame is a fifteenth of a second.
constexpr uint32_t kFieldsPerBlank = 4;
constexpr float kFrame = 1.0f / 15.0f;
// How long the player stands in view once the turret fires, and waits out of it before the gun.
constexpr uint32_t kFiringBlanks = 30;
constexpr uint32_t kQuietBlanks = 20;
// The gun is out well within this; the trigger is pulled again until the head breaks.
constexpr uint32_t kDrawBlanks = 40;
constexpr uint32_t kTriggerEvery = 30;
constexpr uint32_t kMostBlanks = 1500;
constexpr long kHashEvery = 30;

HostGs* g_gs = nullptr;
PadScript g_pads;
// For the pictures: the level camera, held still, looks from `from` at `at`; the player's own
// camera is handed back for the walks, which steer by it.
sQENOBJECT* g_playerCamera = nullptr;
void holdView(const MTH_VECTOR3& from, const MTH_VECTOR3& at) {
    sQENOBJECT* camera = qenOB_FindByUID(kSampleCameraUid);
    if (!camera) {
        return;
    }
    if (qenGL_GetCurrentCamera() != camera) {
        g_playerCamera = qenGL_GetCurrentCamera();
    }
    camera->pBehaviour->Flags &= ~1u; // its glide stops
    qenGL_SetCurrentCamera(camera);
    auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData);
    c->From = from;
    c->At = at;
}

void report(const char* what, long value) {
    HostHeapScope heap;
    char line[96];
    std::snprintf(line, sizeof line, "%s %ld at %.4f", what, value,
                  double(ZVBhv_GameManager::TimeElapsed));
    childLine(line);
}

template <class T> T* behaviourOf(uint32_t uid) {
    sQENOBJECT* o = qenOB_FindByUID(uid);
    ZVBehaviour* bhv = o ? bhvInstance(o) : nullptr;
    return bhv && bhv->IsKindOf(T::UCID) ? static_cast<T*>(bhv) : nullptr;
}

// The angle between the turret's aim and its barrels: from the barrels' node to the middle of
// the two muzzles.
double barrelStray(const ZVBhv_DoubleGunTurret& gun) {
    sQENOBJECT* o = gun.GetObject();
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData.get());
    MTH_VECTOR3 a{}, b{}, pivot{};
    if (!mesh->GetNodeWorldPosition(qenOB_DELMORMESH_NameToElementID("Shot1"), &a) ||
        !mesh->GetNodeWorldPosition(qenOB_DELMORMESH_NameToElementID("Shot2"), &b) ||
        !mesh->GetNodeWorldPosition(qenOB_DELMORMESH_NameToElementID("Cylinder01"), &pivot)) {
        return 180;
    }
    const double d[3] = {(a.x + b.x) / 2 - pivot.x, (a.y + b.y) / 2 - pivot.y,
                         (a.z + b.z) / 2 - pivot.z};
    const MTH_VECTOR3& aim = gun.GetAim();
    const double dot = d[0] * aim.x + d[1] * aim.y + d[2] * aim.z;
    const double lengths = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) *
                           std::sqrt(double(aim.x * aim.x + aim.y * aim.y + aim.z * aim.z));
    return std::acos(std::clamp(dot / lengths, -1.0, 1.0)) * 180 / 3.14159265358979;
}

void tap(uint32_t at, uint16_t button) {
    HostHeapScope heap;
    g_pads.at(at).press(0, button).at(at + 3).release(0, button).install();
}

void surveillanceVblank() {
    static int phase = 0;
    static uint32_t from = 0, mark = 0, steered = 0;
    static long level = -9, turret = -9, seen = -9, reported = -9, flags = -1;
    static double strayMost = 0;
    ZVBhv_Player* p = levelPlayer();
    if (!gbGameStarted || !p || phase > 6) {
        return;
    }
    const uint32_t now = hostVblankCount();
    if (from == 0) {
        from = now;
        // The camera alone raises the alarm.
        qenEV_Send(qenOB_FindByUID(kSampleZoneUid), QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
        HostHeapScope heap;
        g_pads = PadScript();
        g_pads.at(0).plug(0);
        g_pads.install();
    }
    // The probes: the global level, the turret's state, the head's detection and its flags.
    if (ZVBhv_SecurityManager::GetGlobalAlertLevel() != level) {
        level = ZVBhv_SecurityManager::GetGlobalAlertLevel();
        report("LEVEL", level);
    }
    const auto* gun = behaviourOf<ZVBhv_DoubleGunTurret>(kSampleTurretUid);
    if (gun && gun->GetState() != turret) {
        turret = gun->GetState();
        report("TURRET", turret);
    }
    const auto* head = behaviourOf<ZVBhv_CameraDetector>(kSampleCamHeadUid);
    if (!head) {
        return;
    }
    const uint32_t f = head->GetCamFlags();
    const long watching = (f & CAMDET_DESTROYED) ? 0 : head->GetDetectionTime() > 0.0f;
    if (watching != seen) {
        seen = watching;
        report("SEEN", seen);
    }
    const long output = (f & CAMDET_OUTPUT) != 0;
    if (output != reported) {
        reported = output;
        report("REPORTED", reported);
    }
    const long broken = long(f & (CAMDET_DESTROYED | CAMDET_DEAD));
    if (broken != flags) {
        flags = broken;
        report("BROKEN", broken >> 28);
        if (f & CAMDET_DEAD) {
            HostHeapScope heap;
            char line[96];
            std::snprintf(line, sizeof line, "TILT %.3f", double(head->GetTilt()));
            childLine(line);
        }
    }
    // For the pictures, once the figure stands in view: the turret close up; once the gun is
    // out, the camera.
    if (std::getenv("DV_SURVEILLANCE_SHOTS")) {
        if (phase == 2) {
            holdView({545, -30, 150}, {600, 50, 188});
        } else if (phase >= 5) {
            holdView({455, 130, 120}, {414, 178, 146});
        } else if (g_playerCamera) {
            qenGL_SetCurrentCamera(g_playerCamera);
        }
    }
    // While it fires: how far its barrels stray from its aim (degrees), the largest so far.
    if (gun && gun->GetState() == ZVBhv_DoubleGunTurret::GUN_FIRING) {
        const double stray = barrelStray(*gun);
        if (stray > strayMost) {
            strayMost = stray;
            HostHeapScope heap;
            char line[64];
            std::snprintf(line, sizeof line, "STRAY %.2f", stray);
            childLine(line);
        }
    }
    const bool steer = now - steered >= 1;
    switch (phase) {
        case 0: // up to the doorway
            if (p->Position.x > kThroughAt) {
                phase = 1;
            } else if (steer) {
                steered = now;
                steerAlongX(g_pads, p, now + 1, 1.0f);
            }
            break;
        case 1: // through it and across into the camera's view
            if (p->Position.x > kSampleCamWatched[0]) {
                HostHeapScope heap;
                g_pads.at(now + 1).leftStick(0, 128, 128).install();
                report("INSIDE", long(p->Position.x));
                phase = 2;
            } else if (steer) {
                steered = now;
                steerAlongX(g_pads, p, now + 1, 1.0f, kSampleCamWatched[1] + kLineBeyond);
            }
            break;
        case 2: // standing there until the turret has fired a while
            if (turret == ZVBhv_DoubleGunTurret::GUN_FIRING && mark == 0) {
                mark = now;
            }
            if (mark && now - mark >= kFiringBlanks) {
                phase = 3;
            }
            break;
        case 3: // back to the middle line, out of sight
            if (p->Position.y < kOutsideY) {
                HostHeapScope heap;
                g_pads.at(now + 1).leftStick(0, 128, 128).install();
                report("OUTSIDE", long(p->Position.x));
                mark = now;
                phase = 4;
            } else if (steer) {
                steered = now;
                steerAlongX(g_pads, p, now + 1, -1.0f, 0.0f);
            }
            break;
        case 4: // the gun drawn
            if (now - mark >= kQuietBlanks) {
                tap(now + 1, PAD_CIRCLE);
                mark = now;
                phase = 5;
            }
            break;
        case 5: // and fired until the camera breaks
            if (f & CAMDET_DESTROYED) {
                phase = 6;
            } else if (now - mark >= kDrawBlanks &&
                       (now - mark - kDrawBlanks) % kTriggerEvery == 0) {
                report("TRIGGER", 0);
                tap(now + 1, PAD_R1);
            }
            break;
        default: // the wreck's smoke dies down
            if (f & CAMDET_DEAD) {
                phase = 7;
            }
            break;
    }
    if (phase == 7 || now - from > kMostBlanks) {
        phase = 7;
        report("END", 0);
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playSurveillance(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock(kFieldsPerBlank * kCyclesPerField);
        static FrameHashReport hasher(g_gs, kHashEvery, "DV_SURVEILLANCE_SHOTS", "watch");
        shellSetServices(&hasher);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = surveillanceVblank;
    });
}

TEST(SampleSurveillance, TheCameraRaisesTheAlarmTheTurretFiresAndAShotBreaksTheCamera) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs =
        finishMains({playSurveillance(disc), playSurveillance(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<RunEvent> events = runEvents(run);
    for (const RunEvent& e : events) {
        std::printf("%s %ld %.4f\n", e.what.c_str(), e.value, double(e.at));
    }
    ASSERT_EQ(eventsNamed(events, "INSIDE").size(), 1u);
    ASSERT_EQ(eventsNamed(events, "OUTSIDE").size(), 1u);
    ASSERT_EQ(eventsNamed(events, "END").size(), 1u);

    // Seen, then reported and the alarm raised once the sight has lasted the detection time.
    const std::vector<RunEvent> seen = eventsNamed(events, "SEEN");
    const std::vector<RunEvent> reported = eventsNamed(events, "REPORTED");
    const std::vector<RunEvent> levels = eventsNamed(events, "LEVEL");
    ASSERT_GE(seen.size(), 2u);
    ASSERT_GE(reported.size(), 2u);
    ASSERT_GE(levels.size(), 2u);
    EXPECT_EQ(seen[0].value, 0);
    EXPECT_EQ(seen[1].value, 1);
    EXPECT_EQ(levels[0].value, 0);
    EXPECT_EQ(levels[1].value, 2);
    EXPECT_EQ(reported[1].value, 1);
    // The sight is counted from the end of its first frame; the manager raises the level at its
    // next update.
    const float firstSight = seen[1].at;
    EXPECT_GE(reported[1].at - firstSight, 0.75f - 0.001f);
    EXPECT_LE(reported[1].at - firstSight, 0.75f + kFrame + 0.001f);
    EXPECT_GE(levels[1].at, reported[1].at);
    EXPECT_LE(levels[1].at - reported[1].at, kFrame + 0.001f);

    // The turret: idle, spinning up at the alarm, firing two seconds later.
    const std::vector<RunEvent> turret = eventsNamed(events, "TURRET");
    ASSERT_GE(turret.size(), 3u);
    EXPECT_EQ(eventValues(turret).front(), ZVBhv_DoubleGunTurret::GUN_IDLE);
    EXPECT_EQ(turret[1].value, ZVBhv_DoubleGunTurret::GUN_SPINUP);
    EXPECT_EQ(turret[2].value, ZVBhv_DoubleGunTurret::GUN_FIRING);
    EXPECT_NEAR(turret[1].at, levels[1].at, kFrame + 0.001f);
    EXPECT_NEAR(turret[2].at - turret[1].at, 2.0f, kFrame + 0.001f);

    // Its barrels point where it aims, give or take the jitter of its firing.
    const std::vector<std::string> strays = linesStarting(run, "STRAY ");
    ASSERT_FALSE(strays.empty());
    EXPECT_LT(std::stod(strays.back().substr(6)), 5.0) << strays.back();

    // Out of sight before the gun: the camera no longer sees the player.
    EXPECT_EQ(seen.back().value, 0);
    EXPECT_LT(seen.back().at, eventsNamed(events, "OUTSIDE")[0].at + 0.001f);

    // The shot: destroyed at once, dead once its smoke has died down, tilted as a wreck.
    const std::vector<RunEvent> broken = eventsNamed(events, "BROKEN");
    ASSERT_EQ(eventValues(broken), (std::vector<long>{0, 4, 6}));
    ASSERT_FALSE(eventsNamed(events, "TRIGGER").empty());
    EXPECT_LT(broken[1].at - eventsNamed(events, "TRIGGER").back().at, 0.5f);
    EXPECT_GT(broken[2].at - broken[1].at, 10.0f);
    EXPECT_EQ(linesStarting(run, "TILT "), (std::vector<std::string>{"TILT 30.000"}));

    EXPECT_GT(linesStarting(run, "HASH ").size(), 10u);
    EXPECT_EQ(linesStarting(runs[1], "HASH "), linesStarting(run, "HASH "));
    EXPECT_EQ(linesStarting(runs[1], "BROKEN "), linesStarting(run, "BROKEN "));
}

} // namespace
