// The sample level's sound, played headless and rendered by the host sound processor into a
// recording: the chime from the streamed-sound bank plays as the level starts, and the hum
// placed in the middle room swells as the scripted camera glides towards it and fades as the
// camera goes on, silent while the camera is out of its range.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Spu/Spu.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"
#include "support/SampleSound.h"

namespace {

// Vertical blanks per reported window, and at most this many windows of play.
constexpr int kWindow = 15;
constexpr int kMostWindows = 60;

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

// The glide is the level camera's: the player's own camera, current once the player is in
// the level, is put aside for it.
bool camera(MTH_VECTOR3* from) {
    if (!gbGameStarted) {
        return false;
    }
    sQENOBJECT* glide = qenOB_FindByUID(kSampleCameraUid);
    if (glide && qenGL_GetCurrentCamera() != glide) {
        qenGL_SetCurrentCamera(glide);
    }
    sQENOBJECT* o = qenGL_GetCurrentCamera();
    if (!o) {
        return false;
    }
    *from = static_cast<const sQENOBJ_CAMERA*>(o->pTypeData)->From;
    return true;
}

// Each window: where the camera stood (half-way through), the mean magnitude per side, and
// whether the hum's voices (0 to 39) and the stream's (40 to 47) sounded in it.
void levelVblank() {
    quietPadsOnceStarted();
    static int vblanks = 0, windows = 0;
    static bool hum = false, stream = false;
    static float startX = 0, furthest = 0;
    MTH_VECTOR3 from{};
    if (windows >= kMostWindows || !camera(&from)) {
        return;
    }
    // The player's camera, current for the level's first frame, stands behind the figure within
    // the hum's range: the windows start once the glide has been current for a window.
    static int settling = kWindow;
    if (settling > 0) {
        --settling;
        return;
    }
    for (int v = 0; v < SPU_VOICES; ++v) {
        (v < 40 ? hum : stream) |= hostSpuSounding(v);
    }
    if (vblanks++ == 0) {
        startX = from.x;
        g_sink.magnitude = g_sink.frames = 0;
    }
    if (vblanks < kWindow) {
        return;
    }
    HostHeapScope heap;
    char line[128];
    std::snprintf(line, sizeof line, "WINDOW %d x %.1f level %.1f hum %d stream %d", windows++,
                  double(startX + from.x) / 2,
                  g_sink.frames ? double(g_sink.magnitude) / double(2 * g_sink.frames) : 0.0,
                  int(hum), int(stream));
    childLine(line);
    vblanks = 0;
    hum = stream = false;
    // Once the camera turns back, the glide has passed the hum: the demo ends.
    furthest = std::fmax(furthest, from.x);
    if (furthest > 1000 && from.x < furthest) {
        windows = kMostWindows;
        qenGL_LevelSwitch("FRONTEND");
    }
}

struct Window {
    float x = 0, level = 0;
    int hum = 0, stream = 0;
};

std::vector<Window> windowsOf(const StartupRun& run) {
    std::vector<Window> out;
    for (const std::string& l : run.lines) {
        Window w;
        int n = 0;
        if (std::sscanf(l.c_str(), "WINDOW %d x %f level %f hum %d stream %d", &n, &w.x, &w.level,
                        &w.hum, &w.stream) == 5) {
            out.push_back(w);
        }
    }
    return out;
}

// The camera's distance from the hum: it glides along x at the height and side it starts at.
float distance(float x) {
    const float dx = x - kSampleHumAt[0], dy = kSampleCameraFrom[1] - kSampleHumAt[1],
                dz = kSampleCameraFrom[2] - kSampleHumAt[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

TEST(SampleSound, HumFollowsTheCameraAndTheChimePlays) {
    DiscBuilder disc;
    demoDisc(disc);
    const StartupRun run = runMain({}, disc, [] {
        drivenClock();
        hostAudioSetSink(&g_sink);
        PadScript pads;
        pads.at(0).plug(0);
        tapEvery(pads, 1, 150, PAD_START);
        pads.install();
        g_onVblank = levelVblank;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    const std::vector<Window> windows = windowsOf(run);
    for (const Window& w : windows) {
        std::printf("camera x %7.1f  distance %6.1f  level %8.1f  hum %d stream %d\n", w.x,
                    distance(w.x), w.level, w.hum, w.stream);
    }
    ASSERT_GE(windows.size(), 20u);

    // The chime plays first. The hum may start with it: until the glide is made current the
    // player's camera is, and the player then puts the listener on its head, just inside the
    // hum's range.
    ASSERT_EQ(windows[0].stream, 1);
    EXPECT_GT(windows[0].level, 200);

    // Then only the hum: silent out of its range, loudest where the camera passes nearest.
    Window loudest;
    int heard = 0;
    for (size_t i = 1; i < windows.size(); ++i) {
        const Window& w = windows[i];
        if (w.stream) {
            EXPECT_LT(w.x, 200) << "the chime plays once, while the camera starts";
            continue;
        }
        const float d = distance(w.x);
        if (d > kSampleHumRange + 60) {
            EXPECT_EQ(w.hum, 0) << w.x;
            EXPECT_LT(w.level, 2) << w.x;
        }
        if (d < kSampleHumRange - 60) {
            EXPECT_EQ(w.hum, 1) << w.x;
            EXPECT_GT(w.level, 20) << w.x;
            ++heard;
        }
        loudest = w.level > loudest.level ? w : loudest;
    }
    EXPECT_GE(heard, 8);
    EXPECT_NEAR(loudest.x, kSampleHumAt[0], 120);
    EXPECT_GT(loudest.level, 500);

    // Louder with every window as the camera comes nearer, quieter as it goes. Close by, the hum
    // is to the side, where the louder side's gain saturates: those windows are left out.
    for (size_t i = 2; i < windows.size(); ++i) {
        const Window& a = windows[i - 1];
        const Window& b = windows[i];
        if (a.stream || b.stream || !a.hum || !b.hum || std::fabs(a.x - b.x) < 20) {
            continue;
        }
        const bool nearer = distance(b.x) < distance(a.x);
        if (std::fabs(a.x - kSampleHumAt[0]) > 80 && std::fabs(b.x - kSampleHumAt[0]) > 80) {
            if (nearer) {
                EXPECT_GT(b.level, a.level) << a.x << " to " << b.x;
            } else {
                EXPECT_LT(b.level, a.level) << a.x << " to " << b.x;
            }
        }
    }
}

} // namespace
