// The sample level's lasers played headless. The level camera first looks at the red beam's
// bounce off the mirror panel and at the electric beam by the pillar; then the figure is put in
// the second room before the doorway to the third and a scripted pad walks it through the
// doorway, across the cyan alarm laser at its knees and the invisible one behind it, and steers
// it south into the red beam's stretch back off the mirror, where it stays. The cyan laser's
// first touch raises the global alert level to 2 in the frame it is seen or the next; the
// invisible laser shows itself for a second as it is crossed. In the red beam the figure takes
// one shot record a frame (type 5, damage 1.0), the beam ending on it; the first takes a hundred
// of its life, all of it, and it dies shot. The electric beam gains its sparks and draws them.
// Two runs draw the same frames. DV_LASER_SHOTS names a folder for the pictures of every tenth
// frame.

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
#include "BHVLIB/ZVBhv_Beam.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Laser.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/ScriptVM/QenVS.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "FrameHashReport.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/SampleGameManager.h"
#include "support/SampleLasers.h"

namespace {

// The program's clock moves two fields a blank: each frame is a thirtieth of a second.
constexpr uint32_t kFieldsPerBlank = 2;
constexpr long kHashEvery = 10;
constexpr long kMostFrames = 1500;
// The figure starts here, facing down the rooms, and walks the middle line until past both
// alarm lasers; then it is steered south to a place under the red beam's second stretch, the
// one back off the mirror.
constexpr float kStartAt[2] = {740, 0};
constexpr float kTurnAt = 835;
constexpr float kBeamSpot[2] = {kSampleBurnFloor[0], kSampleBurnFloor[1] - 14};
constexpr float kWalkPush = 1.0f;
// First, once the level's opening fade is over, the level camera, held still, looks at the red
// beam's bounce and at the electric beam for this many frames each. The run ends this many frames
// after the first shot, before the mission-failed screen comes.
constexpr long kLookFrom = 45;
constexpr long kLookFrames = 30;
constexpr long kWatchAfterShot = 60;
struct Look {
    MTH_VECTOR3 from, at;
};
constexpr Look kLooks[2] = {{{910, -60, 70}, {840, -180, 25}}, {{960, 170, 55}, {1000, 110, 30}}};

HostGs* g_gs = nullptr;
PadScript g_pads;

template <class T> T* behaviourOf(uint32_t uid) {
    sQENOBJECT* o = qenOB_FindByUID(uid);
    return o ? dynamic_cast<T*>(bhvInstance(o)) : nullptr;
}

// A probe line "WHAT value at frame": the runs' frames are the level's own count.
void report(const char* what, long value) {
    HostHeapScope heap;
    char line[96];
    std::snprintf(line, sizeof line, "%s %ld at %u", what, value, ZVBhv_GameManager::dwFrameCount);
    childLine(line);
}

// The player's own event entry, and the shots the red laser sends through it.
QEN_EVENTFNC g_playerEvents = nullptr;
int spyEvents(QEN_EVENT event, sQENOBJECT* object, sQENOBJECT* sender, uint32_t hi, uint32_t lo) {
    sQENOBJECT* burning = qenOB_FindByUID(kSampleDangerousLaserUid);
    if (event == QEN_EVENT_SHOOT && sender && sender == burning) {
        // 1 for the laser's record: shoot type 5, damage 1.0, shot by the laser.
        const auto* shot = hostPtr<const ZVBHV_SHOOT>(hi);
        report("SHOT",
               shot->ShootType == 5 && shot->Damage == 1.0f && shot->pShooter.get() == burning ? 1
                                                                                               : 0);
    }
    return g_playerEvents(event, object, sender, hi, lo);
}

// The stick pushed towards a place on the floor, as seen from the current camera.
void steerTo(ZVBhv_Player* p, const float (&to)[2], float push) {
    sQENOBJECT* o = qenGL_GetCurrentCamera();
    if (!o) {
        return;
    }
    const auto* c = static_cast<const sQENOBJ_CAMERA*>(o->pTypeData);
    float fx = c->At.x - c->From.x, fy = c->At.y - c->From.y;
    const float fl = std::hypot(fx, fy);
    float dx = to[0] - p->Position.x, dy = to[1] - p->Position.y;
    const float dl = std::hypot(dx, dy);
    if (fl < 1e-3f || dl < 1e-3f) {
        return;
    }
    fx /= fl, fy /= fl, dx /= dl, dy /= dl;
    const float forward = dx * fx + dy * fy, right = dy * fx - dx * fy;
    HostHeapScope heap;
    g_pads.at(hostVblankCount() + 1)
        .leftStick(0, uint8_t(std::lround(127.5f + 127 * push * right)),
                   uint8_t(std::lround(127.5f - 127 * push * forward)))
        .install();
}

class LaserProbe : public FrameHashReport {
public:
    LaserProbe() : FrameHashReport(g_gs, kHashEvery, "DV_LASER_SHOTS", "laser") {}

    int BlitAndFlip() override {
        const int shown = FrameHashReport::BlitAndFlip();
        ZVBhv_Player* p = gbGameStarted ? levelPlayer() : nullptr;
        if (!p || phase_ == Phase::Done) {
            return shown;
        }
        ++played_;
        if (played_ == 1) {
            spy(p);
        }
        watch(p);
        step(p);
        if (played_ >= kMostFrames || (shotAt_ && played_ >= shotAt_ + kWatchAfterShot)) {
            phase_ = Phase::Done;
            report("END", 0);
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    enum class Phase { Wait, Look, Walk, ToBeam, Stand, Done };

    static void spy(ZVBhv_Player* p) {
        HostHeapScope heap;
        g_pads = PadScript();
        g_pads.at(0).plug(0);
        g_pads.install();
        g_playerEvents = p->GetObject()->pBehaviour->pEventFnc;
        p->GetObject()->pBehaviour->pEventFnc = &spyEvents;
    }

    // The player's camera again, and the figure put before the doorway.
    void start(ZVBhv_Player* p) {
        if (playerCamera_) {
            qenGL_SetCurrentCamera(playerCamera_);
        }
        const MTH_VECTOR3 at{kStartAt[0], kStartAt[1], p->Position.z};
        const MTH_VECTOR3 down{1, 0, 0};
        p->Teleport(&at, &down);
    }

    // The level camera, its glide stopped, shows one of the looks.
    void look(int which) {
        sQENOBJECT* camera = qenOB_FindByUID(kSampleCameraUid);
        if (!camera) {
            return;
        }
        if (qenGL_GetCurrentCamera() != camera) {
            playerCamera_ = qenGL_GetCurrentCamera();
        }
        camera->pBehaviour->Flags &= ~1u;
        qenGL_SetCurrentCamera(camera);
        auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData);
        c->From = kLooks[which].from;
        c->At = kLooks[which].at;
    }

    // What the lasers, the alarm and the figure do, as it changes.
    void watch(ZVBhv_Player* p) {
        const auto* cyan = behaviourOf<ZVBhv_SensorLaser>(kSampleSensorLaserUid);
        const auto* green = behaviourOf<ZVBhv_InvisibleLaser>(kSampleInvisibleLaserUid);
        const auto* red = behaviourOf<ZVBhv_DangerousLaser>(kSampleDangerousLaserUid);
        const auto* beam = behaviourOf<ZVBhv_BeamElectric>(kSampleBeamUid);
        sQENOBJECT* figure = p->GetObject();
        if (played_ == 2 && cyan && green && red && beam) {
            // Every sound is playing once the level has started: the alarm lasers' hums, the
            // red beam's hums along its two stretches and its sizzle, the electric crackle.
            const long playing = (cyan->GetHumHandle() != 0) + (green->GetHumHandle() != 0) +
                                 (red->GetSoundHandle(0) != 0) + (red->GetSoundHandle(1) != 0) +
                                 (red->GetSoundHandle(2) != 0) + (beam->GetHumHandle() != 0);
            report("SOUNDS", playing);
        }
        if (!touched_ && cyan && cyan->GetHitObject() == figure) {
            touched_ = true;
            report("TOUCH", 0);
        }
        if (!revealed_ && green && green->GetRevealTimer() > 0.0f) {
            revealed_ = true;
            report("REVEAL", long(green->GetRevealTimer() * 1000));
        }
        const int level = ZVBhv_SecurityManager::GetGlobalAlertLevel();
        if (level != level_) {
            level_ = level;
            report("LEVEL", level);
        }
        if (const auto* told =
                static_cast<const int32_t*>(qenVS_GetDataExportPtr(kSampleAlertExport));
            told && *told != told_) {
            told_ = *told;
            report("TOLD", told_);
        }
        const long life = std::lround(p->Life.Get());
        if (life != life_) {
            life_ = life;
            report("LIFE", life);
        }
        const std::string state = stateName(p);
        if (state != state_) {
            state_ = state;
            HostHeapScope heap;
            childLine("STATE " + state + " at " + std::to_string(ZVBhv_GameManager::dwFrameCount));
        }
        if (red) {
            const bool onFigure = red->GetHitObject() == figure;
            if (onFigure != redOnFigure_) {
                redOnFigure_ = onFigure;
                report("ONFIGURE", onFigure ? 1 : 0);
            }
            const int segments = int(red->GetSegmentCount());
            if (segments != segments_) {
                segments_ = segments;
                report("SEGMENTS", segments);
            }
        }
        if (beam && beam->GetSparkCounter() > sparks_) {
            report("SPARKS", beam->GetSparkCounter());
        }
        sparks_ = beam ? beam->GetSparkCounter() : 0;
    }

    void step(ZVBhv_Player* p) {
        const uint32_t now = hostVblankCount();
        switch (phase_) {
            case Phase::Wait:
            case Phase::Look:
                if (played_ >= kLookFrom + 2 * kLookFrames) {
                    start(p);
                    phase_ = Phase::Walk;
                } else if (played_ >= kLookFrom) {
                    look(int((played_ - kLookFrom) / kLookFrames));
                    phase_ = Phase::Look;
                }
                break;
            case Phase::Walk:
                if (p->Position.x > kTurnAt) {
                    phase_ = Phase::ToBeam;
                } else {
                    steerAlongX(g_pads, p, now + 1, 1.0f);
                }
                break;
            case Phase::ToBeam:
                if (redOnFigure_) {
                    HostHeapScope heap;
                    g_pads.at(now + 1).leftStick(0, 128, 128).install();
                    shotAt_ = played_;
                    phase_ = Phase::Stand;
                    report("STOOD", long(p->Position.y));
                } else {
                    steerTo(p, kBeamSpot, kWalkPush);
                }
                break;
            default:
                break;
        }
    }

    Phase phase_ = Phase::Wait;
    sQENOBJECT* playerCamera_ = nullptr;
    long played_ = 0;
    long shotAt_ = 0;
    bool touched_ = false, revealed_ = false, redOnFigure_ = false;
    int level_ = -9, segments_ = -1;
    int32_t sparks_ = 0;
    long life_ = -1;
    int32_t told_ = -9;
    std::string state_;
};

MainChild playLasers(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock(kFieldsPerBlank * kCyclesPerField);
        static LaserProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
    });
}

TEST(SampleLaser, CrossingTheCyanLaserRaisesTheAlarmAndTheRedBeamShootsTheFigure) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playLasers(disc), playLasers(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<RunEvent> events = runEvents(run);
    for (const RunEvent& e : events) {
        if (e.what != "SHOT" && e.what != "SPARKS") {
            std::printf("%s %ld at %.0f\n", e.what.c_str(), e.value, double(e.at));
        }
    }
    ASSERT_EQ(eventsNamed(events, "END").size(), 1u);
    EXPECT_EQ(eventValues(eventsNamed(events, "SOUNDS")), std::vector<long>{6});

    // The cyan laser's first touch raises the alarm in that frame or the next; crossing the
    // invisible one shows it for a second.
    const std::vector<RunEvent> touch = eventsNamed(events, "TOUCH");
    const std::vector<RunEvent> levels = eventsNamed(events, "LEVEL");
    ASSERT_EQ(touch.size(), 1u);
    ASSERT_EQ(eventValues(levels), (std::vector<long>{0, 2}));
    EXPECT_GE(levels[1].at, touch[0].at);
    EXPECT_LE(levels[1].at, touch[0].at + 1);
    ASSERT_EQ(eventsNamed(events, "REVEAL").size(), 1u);
    EXPECT_GT(eventsNamed(events, "REVEAL")[0].value, 900);
    EXPECT_GT(eventsNamed(events, "REVEAL")[0].at, touch[0].at);

    // In the red beam: one shot record a frame, each the laser's (type 5, damage 1.0), the beam
    // ending on the figure from the first on. The first record takes a hundred of its life, the
    // whole of it, and the figure dies shot; later ones find it dead and take nothing.
    const std::vector<RunEvent> shots = eventsNamed(events, "SHOT");
    ASSERT_GE(shots.size(), 30u);
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(shots[i].value, 1);
        EXPECT_EQ(shots[i].at, shots[0].at + float(i));
    }
    const std::vector<RunEvent> life = eventsNamed(events, "LIFE");
    ASSERT_EQ(eventValues(life), (std::vector<long>{100, 0}));
    EXPECT_EQ(life[1].at, shots[0].at);
    EXPECT_EQ(linesStarting(run, "STATE DieShot at "),
              std::vector<std::string>{"STATE DieShot at " + std::to_string(long(shots[0].at))});
    const std::vector<RunEvent> onFigure = eventsNamed(events, "ONFIGURE");
    ASSERT_EQ(eventValues(onFigure), std::vector<long>{1});
    EXPECT_EQ(onFigure[0].at, shots[0].at);

    // The electric beam gains ten sparks every 0.8 s (24 or 25 frames of a thirtieth) and draws
    // one of them a frame.
    const std::vector<RunEvent> sparks = eventsNamed(events, "SPARKS");
    ASSERT_GE(sparks.size(), 10u);
    for (size_t i = 1; i < sparks.size(); ++i) {
        EXPECT_EQ(sparks[i].value, 9);
        EXPECT_GE(sparks[i].at - sparks[i - 1].at, 24.0f);
        EXPECT_LE(sparks[i].at - sparks[i - 1].at, 25.0f);
    }

    EXPECT_GT(linesStarting(run, "HASH ").size(), 40u);
    EXPECT_EQ(linesStarting(runs[1], "HASH "), linesStarting(run, "HASH "));
    EXPECT_EQ(linesStarting(runs[1], "SHOT "), linesStarting(run, "SHOT "));
}

} // namespace
