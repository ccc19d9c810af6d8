// The sample level's explosions seen headless through the level camera, held still and aimed at
// each blast in turn, so the blast's point is the middle of the picture: nothing fiery there
// before the small blast in the third room, its fireball in the middle of the picture once it
// goes off; the same for the large blast in the second room, whose columns are then seen flying
// above its fireball. The game manager holds the three bangs, and the small blast's is heard.
// DV_EXPLOSION_SHOTS names a folder to keep the pictures in.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Spu/AudioOut.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/SampleExplosions.h"

namespace {

// Four fields a blank: each frame is a fifteenth of a second, and the large blast comes within
// 300 frames.
constexpr uint32_t kFieldsPerBlank = 4;
constexpr long kMostFrames = 600;

// The moments kept, by the level's time, and the blast each looks at (0 small, 1 large). The
// first of each blast's moments is the picture the others are compared with.
struct Shot {
    const char* name;
    float at;
    int blast;
};
// The second small blast: the first comes while the script's opening screen effects still play.
constexpr float kSmallAt = kSampleBlastFirst + kSampleBlastEvery;
constexpr Shot kShots[] = {{"still", kSmallAt - 0.6f, 0},
                           {"before", kSmallAt - 0.3f, 0},
                           {"fireball", kSmallAt + 0.3f, 0},
                           {"bigStill", kSampleBigBlastTime - 0.6f, 1},
                           {"bigBefore", kSampleBigBlastTime - 0.3f, 1},
                           {"big", kSampleBigBlastTime + 0.3f, 1},
                           {"columns", kSampleBigBlastTime + 1.0f, 1}};
constexpr int kShotCount = int(std::size(kShots));
// The camera's eye for each blast: far enough that the blast does not shake the screen, placed
// so that neither the sparks and the fire-coloured plume of the third room nor anything of the
// second that moves is in view.
constexpr float kEyes[2][3] = {{960, 0, 36}, {540, 120, 90}};
// The camera turns to the large blast once the small one is over.
constexpr float kTurnAt = kSmallAt + 4.0f;
// The blasts' sizes: their fireballs are as wide.
constexpr float kSizes[2] = {10, 50};
// Only the middle of the picture is compared: below the HUD's top row (the countdown's digits
// change every frame) and between its panels at either side (the map's markers flash).
constexpr int kHudRows = 72;
constexpr int kHalfWidth = 120;

HostGs* g_gs = nullptr;
PadScript g_pads;

const float* blastAt(int blast) {
    return blast ? kSampleBigBlastAt : kSampleBlastAt;
}

// Orange to pale yellow, as the fireball's sheet is: red strong, green well below it, blue
// below green.
bool fiery(uint32_t p) {
    const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
    return r >= 150 && g >= r * 2 / 5 && g <= r * 9 / 10 && b * 5 <= g * 4;
}

int brightness(uint32_t p) {
    return int(p >> 16 & 255) + int(p >> 8 & 255) + int(p & 255);
}

// What a blast adds to the picture it is compared with: pixels turned fiery, or much
// brighter (the glows and the smoke).
bool added(uint32_t now, uint32_t before) {
    return (fiery(now) && !fiery(before)) || brightness(now) - brightness(before) >= 90;
}

// How loud the output is in the half second before the small blast and in the half second after
// it, by the level's time as the output is made.
class Loudness : public HostAudioSink {
public:
    void write(const int16_t* stereo, uint32_t frames) override {
        const float t = ZVBhv_GameManager::TimeElapsed;
        const int window = t >= kSmallAt - 0.5f && t < kSmallAt   ? 0
                           : t >= kSmallAt && t < kSmallAt + 0.5f ? 1
                                                                  : -1;
        if (!gbGameStarted || window < 0) {
            return;
        }
        for (uint32_t i = 0; i < 2 * frames; ++i) {
            sum[window] += uint64_t(std::abs(int(stereo[i])));
        }
        count[window] += 2 * frames;
    }
    long mean(int window) const { return count[window] ? long(sum[window] / count[window]) : -1; }
    uint64_t sum[2] = {}, count[2] = {};
};
Loudness g_loudness;

// Keeps the picture at each moment, and reports what the blast added to it: how many pixels,
// their middle, and how many lie higher above the blast's point than its fireball reaches.
class Keeper : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (!gbGameStarted || next_ >= kShotCount) {
            return shown;
        }
        ++played_;
        if (played_ > kMostFrames) {
            next_ = kShotCount;
            qenGL_LevelSwitch("FRONTEND");
            return shown;
        }
        if (ZVBhv_GameManager::TimeElapsed < kShots[next_].at) {
            return shown;
        }
        HostHeapScope heap;
        const GsFrame frame = g_gs->readOut();
        const Shot& shot = kShots[next_];
        if (next_ == 0 || kShots[next_ - 1].blast != shot.blast) {
            still_ = frame;
        }
        report(shot, frame);
        if (++next_ == kShotCount) {
            char line[64];
            std::snprintf(line, sizeof line, "SOUNDS %d %d %d",
                          ZVBhv_GameManager::SOUND[kSampleBlastSoundWords[0]] != nullptr,
                          ZVBhv_GameManager::SOUND[kSampleBlastSoundWords[1]] != nullptr,
                          ZVBhv_GameManager::SOUND[kSampleBlastSoundWords[2]] != nullptr);
            childLine(line);
            std::snprintf(line, sizeof line, "LOUDNESS %ld %ld", g_loudness.mean(0),
                          g_loudness.mean(1));
            childLine(line);
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }

private:
    void report(const Shot& shot, const GsFrame& frame) const {
        if (const char* dir = std::getenv("DV_EXPLOSION_SHOTS")) {
            gsWritePng((std::string(dir) + "/" + shot.name + ".png").c_str(), frame);
        }
        // Pixels a world unit at the blast's distance spans, as the camera projects.
        const sPS2CONTEXT& s = *pPS2Context;
        const float* at = blastAt(shot.blast);
        const float distance =
            std::hypot(s.CamFrom.x - at[0], s.CamFrom.y - at[1], s.CamFrom.z - at[2]);
        const float perUnit =
            float(frame.width) / 2 / std::tan(s.CamFov / 2) * s.ScreenScaleY / distance;
        const float top = float(frame.height) / 2 - perUnit * kSizes[shot.blast];
        long n = 0, sx = 0, sy = 0, above = 0;
        for (int y = kHudRows; y < frame.height; ++y) {
            for (int x = frame.width / 2 - kHalfWidth; x < frame.width / 2 + kHalfWidth; ++x) {
                if (added(frame.at(x, y), still_.at(x, y))) {
                    ++n, sx += x, sy += y;
                    above += float(y) < top;
                }
            }
        }
        char line[160];
        std::snprintf(line, sizeof line,
                      "SHOT %s at %.2f added %ld middle %.1f %.1f above %ld size %d %d unit %.3f",
                      shot.name, double(ZVBhv_GameManager::TimeElapsed), n,
                      n ? double(sx) / double(n) : -1.0, n ? double(sy) / double(n) : -1.0, above,
                      frame.width, frame.height, double(perUnit));
        childLine(line);
    }

    long played_ = 0;
    int next_ = 0;
    GsFrame still_;
};

// The level camera, its glide stopped, aimed at the blast of the time.
void levelFrame() {
    static bool started = false;
    if (!gbGameStarted) {
        return;
    }
    if (!started) {
        started = true;
        plugQuietPad(g_pads);
    }
    sQENOBJECT* camera = qenOB_FindByUID(kSampleCameraUid);
    if (!camera) {
        return;
    }
    camera->pBehaviour->Flags &= ~1u;
    qenGL_SetCurrentCamera(camera);
    const int blast = ZVBhv_GameManager::TimeElapsed >= kTurnAt ? 1 : 0;
    auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData);
    c->From = {kEyes[blast][0], kEyes[blast][1], kEyes[blast][2]};
    c->At = {blastAt(blast)[0], blastAt(blast)[1], blastAt(blast)[2]};
}

StartupRun playAndKeep(const DiscBuilder& disc) {
    return runMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        hostAudioSetSink(&g_loudness);
        drivenClock(kFieldsPerBlank * kCyclesPerField);
        static Keeper keeper;
        shellSetServices(&keeper);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = levelFrame;
    });
}

struct Seen {
    float at = 0;
    long added = 0, above = 0;
    float x = 0, y = 0, unit = 0;
    int width = 0, height = 0;
};

std::map<std::string, Seen> shotsOf(const StartupRun& run) {
    std::map<std::string, Seen> out;
    for (const std::string& l : linesStarting(run, "SHOT ")) {
        char name[16] = {};
        Seen s;
        const int n = std::sscanf(
            l.c_str(), "SHOT %15s at %f added %ld middle %f %f above %ld size %d %d unit %f", name,
            &s.at, &s.added, &s.x, &s.y, &s.above, &s.width, &s.height, &s.unit);
        EXPECT_EQ(n, 9) << l;
        out[name] = s;
    }
    return out;
}

TEST(SampleExplosion, FireballsAndColumnsAreSeenWhereTheBlastsGoOff) {
    DiscBuilder disc;
    demoDisc(disc);
    const StartupRun run = playAndKeep(disc);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    EXPECT_EQ(linesStarting(run, "SOUNDS "), std::vector<std::string>{"SOUNDS 1 1 1"});
    // The bang is heard: the output is several times as loud after the blast as before it.
    long before = -1, after = -1;
    ASSERT_EQ(linesStarting(run, "LOUDNESS ").size(), 1u);
    std::sscanf(linesStarting(run, "LOUDNESS ")[0].c_str(), "LOUDNESS %ld %ld", &before, &after);
    std::printf("loudness %ld %ld\n", before, after);
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 3 * before);
    const std::map<std::string, Seen> shots = shotsOf(run);
    ASSERT_EQ(int(shots.size()), kShotCount);
    for (const auto& [name, s] : shots) {
        std::printf("%s at %.2f added %ld middle %.1f %.1f above %ld unit %.3f\n", name.c_str(),
                    double(s.at), s.added, double(s.x), double(s.y), s.above, double(s.unit));
    }
    // Nothing is added in either view before its blast.
    EXPECT_LT(shots.at("before").added, 20);
    EXPECT_LT(shots.at("bigBefore").added, 20);
    // The small blast's fireball, as wide as the blast is big, in the middle of the picture and
    // nothing higher; the large one's flash, its glows twice as wide, round the middle too. The
    // bounds are on the area it covers, in squares as wide as the blast.
    struct Blast {
        const char* shot;
        int blast;
        float least, most;
    };
    for (const auto& [name, blast, least, most] :
         {Blast{"fireball", 0, 0.1f, 1.5f}, Blast{"big", 1, 0.5f, 4.0f}}) {
        SCOPED_TRACE(name);
        const Seen& s = shots.at(name);
        const float across = kSizes[blast] * s.unit;
        EXPECT_GT(float(s.added), least * across * across);
        EXPECT_LT(float(s.added), most * across * across);
        EXPECT_NEAR(s.x, float(s.width) / 2, across / 3);
        EXPECT_NEAR(s.y, float(s.height) / 2, across / 3);
    }
    EXPECT_EQ(shots.at("fireball").above, 0);
    // A second on, its columns and their smoke fly higher than its fireball reaches.
    EXPECT_GT(shots.at("columns").above, 300);
}

} // namespace
