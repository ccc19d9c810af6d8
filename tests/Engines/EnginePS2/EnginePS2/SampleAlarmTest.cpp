// The sample level's alarm played headless: a scripted pad walks the player east into the alarm
// zone before the doorway, keeps it there a moment, walks it back out and waits. The global
// alert level goes to 2 at once, to 1 one alert period after the player left and to 0 one more
// period later; the level script's function is told each level; the music switches to the
// siren and back to the level's track once the siren has faded. Two runs draw the same frames.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/ScriptVM/QenVS.h"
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
#include "support/PadScript.h"
#include "support/LevelImage.h"
#include "support/SampleGameManager.h"
#include "support/SampleSecurity.h"

namespace {

// Inside once the feet pass this, out again once back behind this.
constexpr float kInsideAt = kSampleZoneFrom[0] + 12;
// Close enough behind the zone that a figure walking back reaches it within a second and a half
// of the zone's last report.
constexpr float kOutsideAt = kSampleZoneFrom[0] - 25;
// The program's clock moves four fields a blank: each frame is a fifteenth of a second.
constexpr uint32_t kFieldsPerBlank = 4;
constexpr uint32_t kStayBlanks = 10;
constexpr float kWaitSeconds = 30.0f;
constexpr uint32_t kMostBlanks = 1200;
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

void alarmVblank() {
    static int phase = 0;
    static uint32_t from = 0, mark = 0, steered = 0;
    static float leftAt = 0;
    static int level = -9, track = -9, told = -9;
    ZVBhv_Player* p = levelPlayer();
    if (!gbGameStarted || !p || phase > 3) {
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
    // The probes: the global level, the music's track and what the script was told.
    if (ZVBhv_SecurityManager::GetGlobalAlertLevel() != level) {
        level = ZVBhv_SecurityManager::GetGlobalAlertLevel();
        report("LEVEL", level);
    }
    if (int(ZVBhv_GameManager::Music.CurrentTrack) != track) {
        track = int(ZVBhv_GameManager::Music.CurrentTrack);
        report("TRACK", track);
    }
    if (const auto* export_ =
            static_cast<const int32_t*>(qenVS_GetDataExportPtr(kSampleAlertExport));
        export_ && *export_ != told) {
        told = *export_;
        report("TOLD", told);
    }
    // For the pictures, once the player is out: the level camera, held still, looks down the
    // first room at the doorway, the first light on the wall beside it and the second beyond.
    if (phase == 3 && std::getenv("DV_ALARM_SHOTS")) {
        sQENOBJECT* camera = qenOB_FindByUID(kSampleCameraUid);
        if (camera) {
            camera->pBehaviour->Flags &= ~1u; // its glide stops
            qenGL_SetCurrentCamera(camera);
            auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData);
            c->From = {60, -30, 110};
            c->At = {400, 20, 115};
        }
    }
    const bool steer = now - steered >= 1;
    if (phase == 0) {
        if (p->Position.x > kInsideAt) {
            HostHeapScope heap;
            g_pads.at(now + 1).leftStick(0, 128, 128).install();
            report("INSIDE", long(p->Position.x));
            phase = 1;
            mark = now;
        } else if (steer) {
            steered = now;
            steerAlongX(g_pads, p, now + 1, 1.0f);
        }
    } else if (phase == 1) {
        if (now - mark >= kStayBlanks) {
            phase = 2;
        }
    } else if (phase == 2) {
        if (p->Position.x < kOutsideAt) {
            HostHeapScope heap;
            g_pads.at(now + 1).leftStick(0, 128, 128).install();
            report("OUTSIDE", long(p->Position.x));
            leftAt = ZVBhv_GameManager::TimeElapsed;
            phase = 3;
        } else if (steer) {
            steered = now;
            steerAlongX(g_pads, p, now + 1, -1.0f);
        }
    } else if (ZVBhv_GameManager::TimeElapsed - leftAt > kWaitSeconds) {
        phase = 4;
    }
    if (phase == 4 || now - from > kMostBlanks) {
        phase = 4;
        report("END", 0);
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild playAlarm(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock(kFieldsPerBlank * kCyclesPerField);
        static FrameHashReport hasher(g_gs, kHashEvery, "DV_ALARM_SHOTS", "alarm");
        shellSetServices(&hasher);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = alarmVblank;
    });
}

TEST(SampleAlarm, TheZoneRaisesTheAlarmWhichFallsAPeriodAtATimeAndTheSirenFollows) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playAlarm(disc), playAlarm(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<RunEvent> events = runEvents(run);
    for (const RunEvent& e : events) {
        std::printf("%s %ld %.4f\n", e.what.c_str(), e.value, double(e.at));
    }
    const std::vector<RunEvent> levels = eventsNamed(events, "LEVEL");
    ASSERT_EQ(eventValues(levels), (std::vector<long>{0, 2, 1, 0}));
    EXPECT_EQ(eventValues(eventsNamed(events, "TOLD")), (std::vector<long>{0, 2, 1, 0}));
    ASSERT_EQ(eventsNamed(events, "INSIDE").size(), 1u);
    ASSERT_EQ(eventsNamed(events, "OUTSIDE").size(), 1u);
    ASSERT_EQ(eventsNamed(events, "END").size(), 1u);
    const float inside = eventsNamed(events, "INSIDE")[0].at;
    const float outside = eventsNamed(events, "OUTSIDE")[0].at;
    // Raised within a few frames of the feet passing the zone's edge; the level holds while
    // the player stands in the zone, and falls a period after the last report, which came
    // before the player was out of the way back.
    EXPECT_LT(levels[1].at, inside);
    EXPECT_GT(levels[2].at, outside + 12.0f - 1.5f);
    EXPECT_LT(levels[2].at, outside + 12.0f);
    EXPECT_NEAR(levels[3].at - levels[2].at, 12.0f, 0.1f);
    // The level's track, the siren while alerted, and the level's track again once the siren
    // has faded over 3 s.
    const std::vector<RunEvent> tracks = eventsNamed(events, "TRACK");
    ASSERT_EQ(eventValues(tracks), (std::vector<long>{4, 3, 4}));
    EXPECT_NEAR(tracks[1].at, levels[1].at, 0.1f);
    EXPECT_NEAR(tracks[2].at - levels[3].at, 3.0f, 0.15f);

    EXPECT_GT(linesStarting(run, "HASH ").size(), 10u);
    EXPECT_EQ(linesStarting(runs[1], "HASH "), linesStarting(run, "HASH "));
    EXPECT_EQ(linesStarting(runs[1], "LEVEL "), linesStarting(run, "LEVEL "));
}

} // namespace
