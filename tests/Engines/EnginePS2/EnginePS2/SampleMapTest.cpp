// The sample level's map played headless: a scripted pad walks the player from the first room
// through the doorway into the second and stops there. The small map top right shows the first
// room's plan from the start, the second room's once the player has crossed into it; reaching
// the second room's check point flashes the check-point sign once and lets it fade. Two runs
// draw the same frames.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CheckPoint.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/SampleLevelMap.h"

namespace {

// The small map's rectangle, and the check-point sign's.
constexpr int kMapLeft = 456, kMapTop = 48, kMapRight = 576, kMapBottom = 140;
constexpr int kSignLeft = 530, kSignTop = 215, kSignSide = 50;
// Walk until the feet are this far into the second room, then stand.
constexpr float kStopAt = 520;
constexpr uint32_t kFieldsPerBlank = 4;
constexpr long kFrames = 420;

HostGs* g_gs = nullptr;
PadScript g_pads;
long g_played = 0;

int channel(uint32_t rgb, int shift) {
    return int(rgb >> shift & 0xFF);
}
// The revealed walls on the player's floor are drawn white over the panel's dark fill, which
// leaves the level behind it no brighter than mid grey.
bool wall(uint32_t c) {
    const int r = channel(c, 16), g = channel(c, 8), b = channel(c, 0);
    return std::min({r, g, b}) > 130 && std::max({r, g, b}) - std::min({r, g, b}) < 40;
}
// The check-point sign's green.
bool signGreen(uint32_t c) {
    return channel(c, 8) > 80 && channel(c, 8) > channel(c, 16) + 60 &&
           channel(c, 8) > channel(c, 0) + 60;
}
// The player's marker: the map's row 12 colour.
bool marker(uint32_t c) {
    return channel(c, 8) > 150 && channel(c, 16) < 120 && channel(c, 0) < 150;
}

int brightest(const GsFrame& f, int x0, int y0, int x1, int y1) {
    int most = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = f.at(x, y);
            most = signGreen(c) ? std::max(most, channel(c, 8)) : most;
        }
    }
    return most;
}

int count(const GsFrame& f, int x0, int y0, int x1, int y1, bool (*is)(uint32_t)) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            n += is(f.at(x, y)) ? 1 : 0;
        }
    }
    return n;
}

int reached() {
    int n = 0;
    for (ZVBhv_CheckPoint* cp = ZVBhv_CheckPoint::pFirstCheckPoint; cp; cp = cp->pNext) {
        n += (cp->CPFlags & CHECKPOINT_REACHED) ? 1 : 0;
    }
    return n;
}

// Each frame: its hash, the player's x, the check points reached, the zone zoom, and the
// pixels of the walls and the marker in the map's inside (its frame left out) and of the sign.
class MapWatcher : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        ZVBhv_Player* p = levelPlayer();
        if (!gbGameStarted || !p || ++g_played > kFrames) {
            return shown;
        }
        HostHeapScope heap;
        const GsFrame f = g_gs->readOut();
        char line[200];
        std::snprintf(
            line, sizeof line,
            "FRAME %ld %016llx x %.1f reached %d zoom %.3f walls %d marker %d sign %d", g_played,
            static_cast<unsigned long long>(gsFrameHash(f)), double(p->Position.x), reached(),
            double(ZVBhv_GameManager::LevelMap.ZoneZoom),
            count(f, kMapLeft + 4, kMapTop + 4, kMapRight - 4, kMapBottom - 4, wall),
            count(f, kMapLeft + 4, kMapTop + 4, kMapRight - 4, kMapBottom - 4, marker),
            brightest(f, kSignLeft, kSignTop, kSignLeft + kSignSide, kSignTop + kSignSide));
        childLine(line);
        if (const char* dir = std::getenv("DV_SAMPLE_MAP_SHOTS")) {
            if (g_played % 30 == 0) {
                gsWritePng((std::string(dir) + "/map" + std::to_string(g_played) + ".png").c_str(),
                           f);
            }
        }
        return shown;
    }
};

void mapVblank() {
    static uint32_t steered = 0;
    static bool quiet = false, stopped = false;
    ZVBhv_Player* p = levelPlayer();
    if (!gbGameStarted || !p) {
        return;
    }
    // The START taps that brought the demo past its movies must not go on to pause the level.
    if (!quiet) {
        plugQuietPad(g_pads);
        quiet = true;
    }
    const uint32_t now = hostVblankCount();
    if (g_played >= kFrames) {
        qenGL_LevelSwitch("FRONTEND");
        return;
    }
    if (stopped) {
        return;
    }
    if (p->Position.x > kStopAt) {
        HostHeapScope heap;
        plugQuietPad(g_pads);
        stopped = true;
    } else if (now != steered && g_played > 5) {
        steered = now;
        steerAlongX(g_pads, p, now + 1, 1.0f);
    }
}

MainChild playMap(const DiscBuilder& disc) {
    return startMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock(kFieldsPerBlank * kCyclesPerField);
        static MapWatcher watcher;
        shellSetServices(&watcher);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = mapVblank;
    });
}

struct Frame {
    long number = 0;
    std::string hash;
    float x = 0, zoom = 0;
    int reached = 0, walls = 0, marker = 0, sign = 0;
};

std::vector<Frame> framesOf(const StartupRun& run) {
    std::vector<Frame> out;
    for (const std::string& l : run.lines) {
        Frame f;
        char hash[32] = {};
        if (std::sscanf(
                l.c_str(), "FRAME %ld %31s x %f reached %d zoom %f walls %d marker %d sign %d",
                &f.number, hash, &f.x, &f.reached, &f.zoom, &f.walls, &f.marker, &f.sign) == 8) {
            f.hash = hash;
            out.push_back(f);
        }
    }
    return out;
}

TEST(SampleMap, TheSmallMapShowsEachRoomOnceReachedAndTheSignFlashes) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::vector<StartupRun> runs = finishMains({playMap(disc), playMap(disc)});
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_FALSE(runs[0].mentions("ERROR"));
    const std::vector<Frame> frames = framesOf(runs[0]);
    ASSERT_EQ(long(frames.size()), kFrames);

    // The first room is reached at once: its plan and the marker show as the HUD fades in,
    // before the letter box hides it.
    const auto shown = std::find_if(frames.begin(), frames.end(),
                                    [](const Frame& f) { return f.walls > 50 && f.marker > 10; });
    ASSERT_NE(shown, frames.end());
    EXPECT_EQ(shown->reached, 1);
    EXPECT_LT(shown->number, 20);

    // The second room's check point is reached in the doorway: from the next picture on its
    // plan adds to the first's, far more than walking on shows of the first.
    const auto crossed =
        std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.reached == 2; });
    ASSERT_NE(crossed, frames.end());
    const long r = long(crossed - frames.begin());
    ASSERT_GT(r, 20);
    ASSERT_LT(r + 60, kFrames);
    EXPECT_GT(crossed->x, 400.0f);
    int before = 0, after = 1 << 30;
    for (long i = r - 10; i < r; ++i) {
        before = std::max(before, frames[size_t(i)].walls);
    }
    for (long i = r + 1; i <= r + 10; ++i) {
        after = std::min(after, frames[size_t(i)].walls);
    }
    EXPECT_GT(after, before + 50);
    EXPECT_EQ(frames.back().reached, 2);

    // The sign shows in full in one picture, then only fades, gone within 3.3 s (50 frames).
    const auto full =
        std::max_element(frames.begin() + r, frames.end(),
                         [](const Frame& a, const Frame& b) { return a.sign < b.sign; });
    EXPECT_EQ(full->sign, 208); // the check-point green
    EXPECT_LE(full - crossed, 3);
    for (auto f = full + 1; f != frames.end(); ++f) {
        EXPECT_LT(f->sign, full->sign) << f->number;
        EXPECT_LE(f->sign, (f - 1)->sign) << f->number;
    }
    EXPECT_EQ((full + 50)->sign, 0);
    // The second room's map zoom, closer than the first's, is being eased to.
    EXPECT_GT(frames.back().zoom, crossed->zoom);
    EXPECT_LT(frames.back().zoom, kSampleCheckPointZoom[1]);

    const std::vector<Frame> again = framesOf(runs[1]);
    ASSERT_EQ(again.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(again[i].hash, frames[i].hash) << i;
    }
}

} // namespace
