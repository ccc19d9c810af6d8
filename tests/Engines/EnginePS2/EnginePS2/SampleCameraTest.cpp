// The sample level drawn from the player's camera, played headless: the camera stick orbits the
// eye around the standing figure; backed against a room wall, the eye stays in front of the
// wall, closer than the orbit distance, and once the stick turns it away from the wall it eases
// back out. Both runs draw the same frames.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Qen/Qen_BasicTypes.h"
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

namespace {

constexpr long kFrames = 150;
constexpr uint32_t kOrbitBlanks = 60; // the camera stick held right
constexpr long kBackedAt = 70;        // the figure is put with its back to a room wall
constexpr long kFreedAt = 110;        // the camera stick turns the eye away from it
// The first room spans x 0..400 and opens into the next at x 400; facing +x at x 15, its end
// wall is 15 behind the figure.
constexpr float kWallX = 15.0f;

HostGs* g_gs = nullptr;
long g_played = 0;

// Each frame: the eye's distance from the figure's head, the orbit distance it eases towards
// and the frame's hash; the figure is moved after the frames that call for it.
class CameraProbe : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        ZVBhv_Player* p = levelPlayer();
        if (!gbGameStarted || !p || ++g_played > kFrames) {
            return shown;
        }
        HostHeapScope heap;
        const sQENOBJ_CAMERA* view = p->Camera.CameraData;
        MTH_VECTOR3 head;
        p->GetHeadPos(&head);
        const float dx = view->From.x - head.x, dy = view->From.y - head.y,
                    dz = view->From.z - head.z;
        char line[128];
        std::snprintf(line, sizeof line, "EYE %ld %.3f %.3f %016llx", g_played,
                      double(std::sqrt(dx * dx + dy * dy + dz * dz)),
                      double(p->Settings.Float(1227)),
                      static_cast<unsigned long long>(gsFrameHash(g_gs->readOut())));
        childLine(line);
        const MTH_VECTOR3 facing{1, 0, 0};
        if (g_played == kBackedAt) {
            const MTH_VECTOR3 at{kWallX, 0, p->Position.z};
            p->Teleport(&at, &facing);
        }
        if (g_played == kFrames) {
            qenGL_LevelSwitch("FRONTEND");
        }
        return shown;
    }
};

PadScript g_pads;

void levelFrame() {
    static bool started = false, turned = false;
    if (!gbGameStarted || turned) {
        return;
    }
    HostHeapScope heap;
    const uint32_t now = hostVblankCount();
    if (!started) {
        started = true;
        g_pads = PadScript();
        g_pads.at(0).plug(0);
        g_pads.at(now).rightStick(0, 255, 128).at(now + kOrbitBlanks).rightStick(0, 128, 128);
        g_pads.install();
    } else if (g_played >= kFreedAt) {
        turned = true;
        g_pads.at(now + 1).rightStick(0, 255, 128).install();
    }
}

StartupRun playOrbit(const DiscBuilder& disc) {
    return runMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock();
        static CameraProbe probe;
        shellSetServices(&probe);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = levelFrame;
    });
}

struct Eye {
    long frame = 0;
    float distance = 0, orbit = 0;
    std::string hash;
};

std::vector<Eye> eyesOf(const StartupRun& run) {
    std::vector<Eye> out;
    for (const std::string& l : run.lines) {
        Eye e;
        char hash[32] = {};
        if (std::sscanf(l.c_str(), "EYE %ld %f %f %31s", &e.frame, &e.distance, &e.orbit, hash) ==
            4) {
            e.hash = hash;
            out.push_back(e);
        }
    }
    return out;
}

TEST(SampleCamera, TheEyeStaysBeforeAWallBehindTheFigureAndEasesBackOut) {
    DiscBuilder disc;
    demoDisc(disc);
    const StartupRun first = playOrbit(disc);
    const StartupRun second = playOrbit(disc);
    EXPECT_EQ(first.status, 0);
    EXPECT_FALSE(first.mentions("ERROR"));
    const std::vector<Eye> eyes = eyesOf(first);
    ASSERT_EQ(long(eyes.size()), kFrames);
    const float orbit = eyes.front().orbit;
    ASSERT_GT(orbit, 20.0f);
    // Against the wall (from a couple of frames after the move): the eye is held in front of
    // it, well inside the orbit distance.
    float atWall = 0;
    for (long f = kBackedAt + 3; f <= kFreedAt; ++f) {
        const Eye& e = eyes[size_t(f - 1)];
        EXPECT_LT(e.distance, orbit - 10.0f) << f;
        atWall = e.distance;
    }
    // Turned away, the wall falls back along the eye's line and the eye eases out, a little
    // every frame.
    for (long f = kFrames - 10; f < kFrames; ++f) {
        EXPECT_GT(eyes[size_t(f)].distance, eyes[size_t(f - 1)].distance) << f + 1;
    }
    EXPECT_GT(eyes.back().distance, atWall + 2.0f);
    EXPECT_LT(eyes.back().distance, orbit + 10.0f);

    const std::vector<Eye> again = eyesOf(second);
    ASSERT_EQ(again.size(), eyes.size());
    for (size_t i = 0; i < eyes.size(); ++i) {
        EXPECT_EQ(again[i].hash, eyes[i].hash) << i + 1;
        EXPECT_EQ(again[i].distance, eyes[i].distance) << i + 1;
    }
}

} // namespace
