// The sample level's sound as a person hears it, played headless through the program's own
// path: the chime from the streamed-sound bank plays as the level starts (the level's music),
// and again only when the music changes (the alarm zone before the first doorway switches it
// to the siren and back), and the hum placed in
// the middle room, heard at the player's head (where the player's sound puts the listener every
// frame), swells as a scripted pad walks the figure down the rooms past it and fades as it walks
// on, silent while the figure is out of its range. The drone over the second and third rooms is
// switched off: its motor would be heard too; and so are the third room's lasers and electric
// beam, which hum, crackle and raise the alarm.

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
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/SampleLasers.h"
#include "support/SampleSound.h"

namespace {

// Vertical blanks per reported window, and at most this many windows of play.
constexpr int kWindow = 15;
constexpr int kMostWindows = 100;

// Sums the magnitudes of both sides, so a sound's level does not change with its pan (the two
// sides' gains keep a constant sum).
class LevelSink : public HostAudioSink {
public:
    void write(const int16_t* stereo, uint32_t frames) override {
        for (uint32_t i = 0; i < 2 * frames; ++i) {
            magnitude += std::abs(int(stereo[i]));
        }
        this->frames += frames;
    }
    uint64_t magnitude = 0;
    uint64_t frames = 0;
};

LevelSink g_sink;

PadScript g_pads;

// The figure walks down the rooms in stretches, standing still between them until its last
// footstep has died away; each standing window reports where the listener stood, the mean
// magnitude per side, and whether the hum's voices (0 to 39) and the stream's (40 to 47)
// sounded in it. The first window is the level's first: the chime plays in it. The walk ends
// when the script sends the figure back from the far end.
constexpr uint32_t kWalk = 60, kSettle = 20, kCycle = kWalk + kSettle + kWindow;
// Inside the third room past the doorway's laser posts, and the line along its south side:
// clear of the proximity sensor's hum and reach, and of the fan's rays.
constexpr float kThirdRoomAt = 830, kSouthSideY = -170;

void levelVblank() {
    static uint32_t from = 0;
    static int windows = 0;
    static bool hum = false, stream = false, music = false, radio = false;
    static int track = -1;
    static float furthest = 0;
    ZVBhv_Player* p = gbGameStarted ? samplePlayer() : nullptr;
    if (windows >= kMostWindows || !p) {
        return;
    }
    const uint32_t now = hostVblankCount();
    // The level's music is the streamed chime: it is heard again when the track changes.
    const int playing = int(ZVBhv_GameManager::Music.CurrentTrack);
    music |= from != 0 && playing != track;
    track = playing;
    if (from == 0) {
        from = now;
        plugQuietPad(g_pads);
        // The drone's motor would be heard along the rooms too.
        switchOffSampleDrone();
        g_sink.magnitude = g_sink.frames = 0;
        // The third room's lasers and beam are switched off: their hums, and the alarm the
        // doorway's laser raises as the figure crosses it, would sound over the hum measured.
        for (uint32_t uid : {kSampleSensorLaserUid, kSampleInvisibleLaserUid,
                             kSampleDangerousLaserUid, kSampleBeamUid}) {
            qenEV_Send(qenOB_FindByUID(uid), QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
        }
    }
    // The first cycle listens at once, then walks.
    const uint32_t t = (now - from + kWalk + kSettle) % kCycle;
    if (t < kWalk && windows > 0) {
        if (t % 4 == 0) {
            // Through the third room along its south side, across to it first: the fan over the
            // middle would raise the alarm, and the laser wall would stand across the way.
            const bool third = p->Position.x > kThirdRoomAt;
            const float line = third ? kSouthSideY : 0.0f;
            const float dir = third && p->Position.y > kSouthSideY + 4 ? 0.0f : 1.0f;
            steerAlongX(g_pads, p, now + 1, dir, line);
        }
        return;
    }
    if (t == kWalk) {
        HostHeapScope heap;
        g_pads.at(now + 1).leftStick(0, 128, 128).install();
    }
    if (t < kWalk + kSettle) {
        return;
    }
    if (t == kWalk + kSettle) {
        g_sink.magnitude = g_sink.frames = 0;
        hum = stream = radio = false;
    }
    // The level's radio call talks over the hum for a few seconds.
    radio |= ZVBhv_GameManager::HUDEx.OrroLive.Phase != 0;
    for (int v = 0; v < SPU_VOICES; ++v) {
        (v < 40 ? hum : stream) |= hostSpuSounding(v);
    }
    if (t + 1 < kCycle) {
        return;
    }
    MTH_VECTOR3 head;
    p->GetHeadPos(&head);
    HostHeapScope heap;
    char line[160];
    std::snprintf(line, sizeof line,
                  "WINDOW %d at %.1f %.1f %.1f level %.1f hum %d stream %d music %d radio %d",
                  windows++, double(head.x), double(head.y), double(head.z),
                  g_sink.frames ? double(g_sink.magnitude) / double(2 * g_sink.frames) : 0.0,
                  int(hum), int(stream), int(music), int(radio));
    childLine(line);
    music = false;
    furthest = std::fmax(furthest, p->Position.x);
    if (furthest > 1000 && p->Position.x < 400) {
        windows = kMostWindows;
        qenGL_LevelSwitch("FRONTEND");
    }
}

struct Window {
    MTH_VECTOR3 at{};
    float level = 0;
    int hum = 0, stream = 0, music = 0, radio = 0;
};

std::vector<Window> windowsOf(const StartupRun& run) {
    std::vector<Window> out;
    for (const std::string& l : run.lines) {
        Window w;
        int n = 0;
        if (std::sscanf(
                l.c_str(), "WINDOW %d at %f %f %f level %f hum %d stream %d music %d radio %d", &n,
                &w.at.x, &w.at.y, &w.at.z, &w.level, &w.hum, &w.stream, &w.music, &w.radio) == 9) {
            out.push_back(w);
        }
    }
    return out;
}

// The listener's distance from the hum.
float distance(const MTH_VECTOR3& at) {
    const float dx = at.x - kSampleHumAt[0], dy = at.y - kSampleHumAt[1],
                dz = at.z - kSampleHumAt[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(SampleSound, TheHumSwellsAsTheFigureWalksPastItAndTheChimePlays) {
    DiscBuilder disc;
    demoDisc(disc);
    const StartupRun run = runMain({}, disc, [] {
        drivenClock();
        hostAudioSetSink(&g_sink);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = levelVblank;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<Window> windows = windowsOf(run);
    for (const Window& w : windows) {
        std::printf("listener %7.1f %6.1f  distance %6.1f  level %8.1f  hum %d stream %d "
                    "music %d\n",
                    double(w.at.x), double(w.at.y), double(distance(w.at)), double(w.level), w.hum,
                    w.stream, w.music);
    }
    ASSERT_GE(windows.size(), 20u);

    // The chime plays first, over the hum: the figure starts just inside the hum's range.
    ASSERT_EQ(windows[0].stream, 1);
    EXPECT_GT(windows[0].level, 200);

    // Then the hum: silent out of its range, loudest where the figure passes nearest. A streamed
    // sound is heard again only as the music changes: to the siren as the figure crosses the
    // alarm zone, and back to the chime once the alarm is over.
    Window loudest;
    int heard = 0, silent = 0, changes = 0;
    for (size_t i = 1; i < windows.size(); ++i) {
        const Window& w = windows[i];
        changes += w.music;
        if (w.radio) {
            continue;
        }
        if (w.stream) {
            EXPECT_EQ(w.music, 1) << "a streamed sound without a change of music at " << w.at.x;
            continue;
        }
        const float d = distance(w.at);
        if (d > kSampleHumRange + 30) {
            EXPECT_EQ(w.hum, 0) << w.at.x;
            EXPECT_LT(w.level, 2) << w.at.x;
            ++silent;
        }
        if (d < kSampleHumRange - 60) {
            EXPECT_EQ(w.hum, 1) << w.at.x;
            EXPECT_GT(w.level, 20) << w.at.x;
            ++heard;
        }
        loudest = w.level > loudest.level ? w : loudest;
    }
    EXPECT_GE(changes, 2);
    EXPECT_GE(heard, 8);
    EXPECT_GE(silent, 1);
    EXPECT_NEAR(loudest.at.x, kSampleHumAt[0], 120);
    EXPECT_GT(loudest.level, 500);

    // Louder with every window as the figure comes nearer, quieter as it goes. Close by, the hum
    // is to the side, where the louder side's gain saturates: those windows are left out.
    int compared = 0;
    for (size_t i = 2; i < windows.size(); ++i) {
        const Window& a = windows[i - 1];
        const Window& b = windows[i];
        if (a.stream || b.stream || a.radio || b.radio || !a.hum || !b.hum ||
            std::fabs(distance(a.at) - distance(b.at)) < 20) {
            continue;
        }
        if (std::fabs(a.at.x - kSampleHumAt[0]) > 80 && std::fabs(b.at.x - kSampleHumAt[0]) > 80) {
            ++compared;
            if (distance(b.at) < distance(a.at)) {
                EXPECT_GT(b.level, a.level) << a.at.x << " to " << b.at.x;
            } else {
                EXPECT_LT(b.level, a.level) << a.at.x << " to " << b.at.x;
            }
        }
    }
    EXPECT_GE(compared, 6);
}

} // namespace
