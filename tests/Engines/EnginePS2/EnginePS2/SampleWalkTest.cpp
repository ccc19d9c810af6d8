// The sample level walked headless: a scripted pad runs the player from the first room through
// the second to the far end of the third, steering it down the middle of the rooms, where the
// level script sends it back to the first room (the laser wall before the far end, up since the
// alarm the first doorway raised, holds the figure until the alarm has died down; the drone is
// off). Each
// footstep the audio kit keys is told by the sample it plays: the stone pair on the first room's
// floor, the metal pair on the second's and the snow pair on the third's. The sound the program
// writes is recorded, and two runs hear the same. The script has also kept the player from
// colliding with the sample's model. Walked into a pillar, the figure stops at it.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/SoundKit/SoundKit.h"
#include "Host/Spu/AudioOut.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/LevelImage.h"
#include "support/PlayerSettingsTable.h"
#include "support/SampleGameManager.h"

namespace {

constexpr float kRoom = 400;
// The script sends the player back from here, and the run ends then, or after this many blanks
// of the level.
constexpr float kFarEnd = kRoom * 3 - 60;
constexpr uint32_t kMostBlanks = 4000;

PadScript g_pads;
MemoryAudioSink g_sound;

void walkVblank() {
    static uint32_t from = 0, steered = 0;
    static bool ended = false;
    static float furthest = 0;
    ZVBhv_Player* p = levelPlayer();
    // Samples are copied to sound memory when first played, before the walk as well.
    hostSoundKitRecord(!ended);
    reportPlayerSoundKeys(gbGameStarted ? p : nullptr);
    if (!gbGameStarted || !p || ended) {
        return;
    }
    const uint32_t now = hostVblankCount();
    if (from == 0) {
        from = now;
        plugQuietPad(g_pads);
        // Over the third room it would keep the alarm up, and the laser wall with it.
        switchOffSampleDrone();
        HostHeapScope heap;
        const sQENKEPTOBJECT* excluded = p->MotionSolver.excludeList;
        for (int i = 0; i < ZVBHV_PLR_EXCLUDES; ++i) {
            if (excluded[i]) {
                childLine("EXCLUDED " + std::to_string(excluded[i]->UID));
            }
        }
    }
    furthest = std::max(furthest, p->Position.x);
    if (now - steered >= 4) {
        steered = now;
        steerAlongX(g_pads, p, now + 1, 1.0f);
    }
    const bool sentBack = furthest > 2 * kRoom && p->Position.x < kRoom;
    if (sentBack || now - from > kMostBlanks) {
        ended = true;
        HostHeapScope heap;
        char line[128];
        std::snprintf(line, sizeof line, "WALKED to %.1f then %.1f %.1f %.1f in %u",
                      double(furthest), double(p->Position.x), double(p->Position.y),
                      double(p->Position.z), now - from);
        childLine(line);
        qenGL_LevelSwitch("FRONTEND");
    }
}

MainChild walkSampleLevel(const DiscBuilder& disc) {
    return startMain(
        {}, disc,
        [] {
            drivenClock();
            hostAudioSetSink(&g_sound);
            g_pads.at(0).plug(0);
            tapEvery(g_pads, 1, 150, PAD_START);
            g_pads.install();
            g_onVblank = walkVblank;
        },
        [] {
            uint64_t hash = 0xCBF29CE484222325ull;
            for (int16_t s : g_sound.samples) {
                hash = (hash ^ uint16_t(s)) * 0x100000001B3ull;
            }
            char line[64];
            std::snprintf(line, sizeof line, "AUDIO %016llx", (unsigned long long)hash);
            childLine(line);
        });
}

struct Key {
    int word = -1, volume = 0;
    float x = 0;
};

std::vector<Key> keysOf(const StartupRun& run) {
    std::vector<Key> keys;
    for (const std::string& l : linesStarting(run, "KEYED ")) {
        Key k;
        EXPECT_EQ(std::sscanf(l.c_str(), "KEYED %d volume %d at %f", &k.word, &k.volume, &k.x), 3)
            << l;
        keys.push_back(k);
    }
    return keys;
}

TEST(SampleWalk, FootstepsChangeWithTheFloorFromRoomToRoom) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs =
        finishMains({walkSampleLevel(disc), walkSampleLevel(disc)});
    const StartupRun& run = runs[0];
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    EXPECT_EQ(linesStarting(run, "EXCLUDED "), std::vector<std::string>{"EXCLUDED 50"});
    // Sent back from the far end to where the script puts it.
    float furthest = 0, x = 0, y = 0, z = 0;
    ASSERT_EQ(linesStarting(run, "WALKED ").size(), 1u);
    ASSERT_EQ(std::sscanf(linesStarting(run, "WALKED ")[0].c_str(), "WALKED to %f then %f %f %f",
                          &furthest, &x, &y, &z),
              4);
    EXPECT_GT(furthest, kFarEnd);
    EXPECT_LT(furthest, kFarEnd + 10);
    EXPECT_NEAR(x, kSampleSentBackTo[0], 2);
    EXPECT_NEAR(y, kSampleSentBackTo[1], 2);
    EXPECT_NEAR(z, 0, 1);

    // The first word of each room's pair: stone, metal, snow. Near a doorway a foot can be on the
    // floor on the other side of it: a running figure's foot lands up to a leg (9 units) behind
    // it, and it has run on a little when the step is keyed.
    const int pairs[3] = {12, 2, 36};
    constexpr float kReach = 12;
    const std::vector<Key> keys = keysOf(run);
    std::vector<int> heard;
    int walking = 0, running = 0;
    for (const Key& k : keys) {
        const int pair = k.word & ~1;
        if (heard.empty() || heard.back() != pair) {
            heard.push_back(pair);
        }
        const int room = int(k.x / kRoom);
        if (room >= 0 && room < 3 &&
            std::fabs(std::fmod(k.x, kRoom) - kRoom / 2) < kRoom / 2 - kReach) {
            EXPECT_EQ(pair, pairs[room]) << "word " << k.word << " at " << k.x;
        }
        walking += k.volume < 16383;
        running += k.volume == 16383;
    }
    EXPECT_EQ(heard, (std::vector<int>{12, 2, 36}));
    // Both of each pair are heard, on each floor.
    for (int word : {12, 13, 2, 3, 36, 37}) {
        EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [&](const Key& k) {
            return k.word == word;
        })) << word;
    }
    // The walk's first steps are quieter than the run's.
    EXPECT_GT(walking, 0);
    EXPECT_GT(running, 20);
    ASSERT_FALSE(keys.empty());
    EXPECT_LT(keys.front().volume, 16383);

    EXPECT_EQ(linesStarting(runs[1], "KEYED "), linesStarting(run, "KEYED "));
    ASSERT_EQ(linesStarting(run, "AUDIO ").size(), 1u);
    EXPECT_EQ(linesStarting(runs[1], "AUDIO "), linesStarting(run, "AUDIO "));
}

// The figure put in front of each pillar in turn, facing it, with the stick held forward: it
// walks up to the pillar and stops there, its side against the pillar's face.
void pillarVblank() {
    static uint32_t from = 0;
    ZVBhv_Player* p = gbGameStarted ? samplePlayer() : nullptr;
    if (!p) {
        return;
    }
    const uint32_t now = hostVblankCount();
    if (from == 0) {
        from = now;
        plugQuietPad(g_pads);
    }
    HostHeapScope heap;
    const uint32_t t = now - from;
    const int pillar = int(t / 200);
    if (pillar >= 2) {
        if (t == 400) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return;
    }
    const float* at = kSamplePillarsAt[pillar];
    if (t % 200 == 5) {
        const MTH_VECTOR3 start{at[0] - 60, at[1], 0}, facing{1, 0, 0};
        p->Teleport(&start, &facing);
        g_pads.at(now + 1).leftStick(0, 128, 0).install();
    }
    if (t % 200 == 199) {
        g_pads.at(now + 1).leftStick(0, 128, 128).install();
        char line[64];
        std::snprintf(line, sizeof line, "STOPPED %d at %.2f %.2f", pillar, double(p->Position.x),
                      double(p->Position.y));
        childLine(line);
    }
}

TEST(SampleWalk, APillarStopsTheFigure) {
    DiscBuilder disc;
    demoDisc(disc);
    const StartupRun run = runMain({}, disc, [] {
        drivenClock();
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = pillarVblank;
    });
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> lines = linesStarting(run, "STOPPED ");
    ASSERT_EQ(lines.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        float x = 0, y = 0;
        ASSERT_EQ(std::sscanf(lines[size_t(i)].c_str(), "STOPPED %*d at %f %f", &x, &y), 2);
        // Three seconds of walking would take it well past: it stands against the face.
        EXPECT_NEAR(x, kSamplePillarsAt[i][0] - kSamplePillarHalf - kPlayerHalfWidth, 1.0f)
            << lines[size_t(i)];
        EXPECT_NEAR(y, kSamplePillarsAt[i][1], 1.0f) << lines[size_t(i)];
    }
}

} // namespace
