// The sample level's laser wall and fan played headless. A scripted pad walks the player to the
// third room's doorway, where it waits until the alarm the first doorway's zone raised has
// fallen back to 0 and the wall has faded out again. Then it walks down the middle of the room
// into the fan: the fan's hum rises, the global alert level goes to 2, and the wall at the end
// of the room powers up (3, then 0, then 1 two seconds later) and stops the player short of it,
// splashing light where it is touched. The player backs off and waits: the level falls to 1,
// then 0, and the wall fades out (2, then 3 two seconds later). Walking along the room's north
// side, clear of the fan, the player then passes where the wall stood and the far end sends it
// back to the first room. Two runs draw the same frames. The security camera, the drone and the
// doorway's two lasers are off, so that they raise no alarm of their own. DV_LASERWALL_SHOTS
// names a folder for two pictures of the fan and the wall (calm, alarm), DV_LASERWALL_FRAMES one
// for the hashed frames.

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
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVBhv_SensorLaserShapes.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "FrameHashReport.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/SampleLaserWall.h"
#include "support/SampleLasers.h"
#include "support/SampleSurveillance.h"

namespace {

// The program's clock moves four fields a blank: each frame is a fifteenth of a second.
constexpr uint32_t kFieldsPerBlank = 4;
constexpr uint32_t kMostBlanks = 2400;
constexpr long kHashEvery = 30;
// Where the player waits for the calm: in the doorway to the third room.
constexpr float kWaitAt = 780;
// Within this of the fan the figure walks slowly, the stick pushed this far.
constexpr float kSlowReach = 30;
constexpr float kSlowPush = 0.4f;
// How long it pushes against the wall once the fan has seen it.
constexpr uint32_t kPushBlanks = 60;
// Where it backs off to: out of the fan, clear of the pillar's west face.
constexpr float kBackAt = 950;
// The line along the north side, clear of the fan's rays and of the pillar.
constexpr float kNorthY = 150;
// The level camera's look at the fan and the wall, from above the third room's doorway.
constexpr MTH_VECTOR3 kLookFrom{830, -60, 150};
constexpr MTH_VECTOR3 kLookAt{1120, 10, 60};

HostGs* g_gs = nullptr;
PadScript g_pads;
// The picture to write at the next flip ("" for none).
std::string g_shoot;

class LaserWallShots : public FrameHashReport {
public:
    using FrameHashReport::FrameHashReport;
    int BlitAndFlip() override {
        const int shown = FrameHashReport::BlitAndFlip();
        if (g_shoot.empty()) {
            return shown;
        }
        HostHeapScope heap;
        if (const char* dir = std::getenv("DV_LASERWALL_SHOTS")) {
            gsWritePng((std::string(dir) + "/" + g_shoot + ".png").c_str(), g_gs->readOut());
        }
        g_shoot.clear();
        return shown;
    }
};

template <class T> T* levelBehaviour(uint32_t uid) {
    sQENOBJECT* o = qenOB_FindByUID(uid);
    return o ? dynamic_cast<T*>(bhvInstance(o)) : nullptr;
}

void report(const char* what, long value) {
    HostHeapScope heap;
    char line[96];
    std::snprintf(line, sizeof line, "%s %ld at %.4f", what, value,
                  double(ZVBhv_GameManager::TimeElapsed));
    childLine(line);
}

// The level camera held still on the fan and the wall, or the player's camera back.
void look(bool on) {
    static sQENOBJECT* playerCamera = nullptr;
    sQENOBJECT* camera = qenOB_FindByUID(kSampleCameraUid);
    if (!camera) {
        return;
    }
    if (!on) {
        if (playerCamera) {
            qenGL_SetCurrentCamera(playerCamera);
        }
        return;
    }
    if (qenGL_GetCurrentCamera() != camera) {
        playerCamera = qenGL_GetCurrentCamera();
    }
    camera->pBehaviour->Flags &= ~1u; // its glide stops
    qenGL_SetCurrentCamera(camera);
    auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData);
    c->From = kLookFrom;
    c->At = kLookAt;
}

void stop(uint32_t now) {
    HostHeapScope heap;
    g_pads.at(now + 1).leftStick(0, 128, 128).install();
}

void laserWallVblank() {
    static int phase = 0;
    static uint32_t from = 0, mark = 0, steered = 0;
    static int level = -9, state = -9;
    static bool splashing = false;
    static float furthest = 0, highestPitch = 0;
    ZVBhv_Player* p = levelPlayer();
    auto* wall = levelBehaviour<ZVBhv_LaserWall>(kSampleLaserWallUid);
    auto* fan = levelBehaviour<ZVBhv_FanSensorLaser>(kSampleFanUid);
    if (!gbGameStarted || !p || !wall || !fan || phase == 9) {
        return;
    }
    const uint32_t now = hostVblankCount();
    if (from == 0) {
        from = now;
        plugQuietPad(g_pads);
        // The security camera in the second room sees into the third through the doorway, the
        // drone flies over both, and two lasers cross the doorway between them: off, so that
        // only the first doorway's zone and the fan raise the alarm in this run.
        for (uint32_t uid : {kSampleCamHeadUid, kSampleSensorLaserUid, kSampleInvisibleLaserUid}) {
            if (sQENOBJECT* o = qenOB_FindByUID(uid)) {
                qenEV_Send(o, QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
            }
        }
        switchOffSampleDrone();
    }
    // The probes: the global level, the wall's state, a touch's splash.
    if (ZVBhv_SecurityManager::GetGlobalAlertLevel() != level) {
        level = ZVBhv_SecurityManager::GetGlobalAlertLevel();
        report("LEVEL", level);
    }
    if (wall->GetState() != state) {
        state = wall->GetState();
        report("WALL", state);
    }
    if (wall->IsHitReacting() != splashing) {
        splashing = wall->IsHitReacting();
        if (splashing) {
            report("SPLASH", long(p->Position.x));
        }
    }
    auto next = [&](int to) {
        phase = to;
        mark = now;
        report("PHASE", to);
    };
    const bool steer = now - steered >= 2;
    auto steerTo = [&](float dir, float lineY, float push = 1.0f) {
        if (steer) {
            steered = now;
            steerAlongX(g_pads, p, now + 1, dir, lineY, push);
        }
    };
    switch (phase) {
        case 0:
            // To the third room's doorway, through the first doorway's zone.
            if (p->Position.x > kWaitAt) {
                stop(now);
                next(1);
            } else {
                steerTo(1.0f, 0.0f);
            }
            break;
        case 1:
            // The calm, the wall faded out: a look at the fan alone.
            if (level == 0 && state == LASERWALL_OFF) {
                look(true);
                next(2);
            }
            break;
        case 2:
            if (now - mark == 10) {
                g_shoot = "calm";
            } else if (now - mark > 12 && g_shoot.empty()) {
                look(false);
                next(3);
            }
            break;
        case 3:
            // Into the fan and on against the wall.
            if (fan->GetHumPitch() > 1.0f && highestPitch <= 1.0f) {
                report("SEEN", long(std::lround(p->Position.x)));
            }
            highestPitch = std::max(highestPitch, fan->GetHumPitch());
            furthest = std::max(furthest, p->Position.x);
            if (level == 2 && mark + kPushBlanks < now) {
                stop(now);
                report("FURTHEST", long(std::lround(furthest)));
                report("PITCH", long(std::lround(highestPitch * 1e6f)));
                next(4);
            } else {
                if (level != 2) {
                    mark = now;
                }
                // Slowly through the fan, so that its rays meet the figure whatever its stride.
                const bool inFan = std::fabs(p->Position.x - kSampleFanAt[0]) < kSlowReach;
                steerTo(1.0f, 0.0f, inFan && level != 2 ? kSlowPush : 1.0f);
            }
            break;
        case 4:
            if (p->Position.x < kBackAt) {
                stop(now);
                next(5);
            } else {
                steerTo(-1.0f, 0.0f);
            }
            break;
        case 5:
            // The wall fully on, seen from the doorway, once the figure has stopped.
            if (now - mark == 20) {
                look(true);
            } else if (now - mark == 30) {
                g_shoot = "alarm";
            } else if (now - mark > 32 && g_shoot.empty()) {
                look(false);
                next(6);
            }
            break;
        case 6:
            // The calm again, the wall faded out.
            if (level == 0 && state == LASERWALL_OFF) {
                next(7);
            }
            break;
        case 7:
            // Across to the north side, then along it to the far end, which sends the player back.
            if (p->Position.y < kNorthY - 10) {
                steerTo(0.0f, kNorthY);
            } else {
                next(8);
                furthest = 0;
            }
            break;
        case 8:
            furthest = std::max(furthest, p->Position.x);
            if (furthest > kSampleWallX && p->Position.x < 400) {
                report("SENTBACK", long(std::lround(furthest)));
                phase = 10;
            } else {
                steerTo(1.0f, kNorthY);
            }
            break;
        default:
            break;
    }
    if (phase == 10 || now - from > kMostBlanks) {
        phase = 9;
        report("END", 0);
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playLaserWall(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock(kFieldsPerBlank * kCyclesPerField);
        static LaserWallShots shots(g_gs, kHashEvery, "DV_LASERWALL_FRAMES", "laserwall");
        shellSetServices(&shots);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = laserWallVblank;
    });
}

// The events of one kind from the first of another (a phase's start) on.
std::vector<RunEvent> after(const std::vector<RunEvent>& events, const std::string& what,
                            const std::string& start, long value) {
    std::vector<RunEvent> out;
    bool on = false;
    for (const RunEvent& e : events) {
        on = on || (e.what == start && e.value == value);
        if (on && e.what == what) {
            out.push_back(e);
        }
    }
    return out;
}

TEST(SampleLaserWall, TheFanRaisesTheAlarmTheWallFadesInAndBlocksThenFadesOutOnceCalm) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playLaserWall(disc), playLaserWall(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<RunEvent> events = runEvents(run);
    for (const RunEvent& e : events) {
        std::printf("%s %ld %.4f\n", e.what.c_str(), e.value, double(e.at));
    }
    ASSERT_EQ(eventsNamed(events, "END").size(), 1u);
    // The wall starts off; the first doorway's zone already brings it up and down once.
    const std::vector<RunEvent> walls = eventsNamed(events, "WALL");
    ASSERT_FALSE(walls.empty());
    EXPECT_EQ(walls[0].value, LASERWALL_OFF);

    // Into the fan: the level rises, and the wall powers up at once and is on two seconds later.
    const std::vector<RunEvent> levels = after(events, "LEVEL", "PHASE", 3);
    const std::vector<RunEvent> states = after(events, "WALL", "PHASE", 3);
    ASSERT_EQ(eventValues(levels), (std::vector<long>{2, 1, 0}));
    ASSERT_EQ(eventValues(states), (std::vector<long>{0, 1, 2, 3}));
    constexpr float kFrame = 1.0f / 15.0f;
    const std::vector<RunEvent> seen = eventsNamed(events, "SEEN");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].value, kSampleFanAt[0], 15);
    EXPECT_NEAR(levels[0].at, seen[0].at, 1.5f * kFrame);
    EXPECT_NEAR(states[0].at, levels[0].at, 1.5f * kFrame);
    EXPECT_NEAR(states[1].at - states[0].at, 2.0f, 1.5f * kFrame);
    // Its hum at its highest pitch while the player is in it.
    const std::vector<RunEvent> pitch = eventsNamed(events, "PITCH");
    ASSERT_EQ(pitch.size(), 1u);
    EXPECT_NEAR(float(pitch[0].value) * 1e-6f, 1.2471656f, 1e-4f);
    // Stopped short of the panels, past the fan, and the touch splashes on them.
    const std::vector<RunEvent> furthest = eventsNamed(events, "FURTHEST");
    ASSERT_EQ(furthest.size(), 1u);
    EXPECT_GT(furthest[0].value, long(kSampleFanAt[0]));
    EXPECT_LT(furthest[0].value, long(kSampleWallX));
    const std::vector<RunEvent> splashes = after(events, "SPLASH", "PHASE", 3);
    ASSERT_FALSE(splashes.empty());
    EXPECT_GT(splashes[0].at, states[0].at);

    // Waiting: the level falls a period at a time; at 0 the wall fades out over two seconds.
    EXPECT_NEAR(states[2].at, levels[2].at, 1.5f * kFrame);
    EXPECT_NEAR(states[3].at - states[2].at, 2.0f, 1.5f * kFrame);
    // Then the way is open: the player passes where the wall stood and is sent back.
    EXPECT_EQ(eventsNamed(events, "SENTBACK").size(), 1u);

    EXPECT_GT(linesStarting(run, "HASH ").size(), 10u);
    EXPECT_EQ(linesStarting(runs[1], "HASH "), linesStarting(run, "HASH "));
    EXPECT_EQ(linesStarting(runs[1], "WALL "), linesStarting(run, "WALL "));
}

} // namespace
