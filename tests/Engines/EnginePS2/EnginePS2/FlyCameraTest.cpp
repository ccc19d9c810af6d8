// The debug fly camera on the second pad, in child runs of the sample level.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/ViewSystem.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Kernel/Vblank.h"
#include "MainRun.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/PadScript.h"

namespace {

// The debug camera the shell hands the graphics side, one line per frame.
class CameraRecorder : public cSHELLSERVICES {
public:
    // With the view's right and up axes as the frame found them, and where the level camera
    // stands (its script moves it).
    void SetDevCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov) override {
        const Matrix4D& m = *CViewSystem::Current().GetCameraMatrix();
        sQENOBJECT* camera = qenGL_GetCurrentCamera();
        const MTH_VECTOR3 game =
            camera ? static_cast<const sQENOBJ_CAMERA*>(camera->pTypeData)->From : MTH_VECTOR3{};
        char line[320];
        std::snprintf(line, sizeof line,
                      "DEV %u %.4f %.4f %.4f %.4f %.4f %.4f %.5f %.5f %.5f %.5f %.5f %.5f %.4f "
                      "%.4f %.4f",
                      hostVblankCount(), from->x, from->y, from->z, at->x, at->y, at->z, m.m[0][0],
                      m.m[1][0], m.m[2][0], m.m[0][1], m.m[1][1], m.m[2][1], game.x, game.y,
                      game.z);
        childLine(line);
        cSHELLSERVICES::SetDevCamera(from, at, roll, fov);
    }
    void ClearDevCamera() override {
        childLine("CLEAR");
        cSHELLSERVICES::ClearDevCamera();
    }
};

// One line whenever a switch changes.
void reportSwitches() {
    static uint32_t last[3] = {};
    const uint32_t now[3] = {uint32_t(gbDisplayFPS), bDisableSkinned, bDisableStatic};
    const char* names[3] = {"FPS", "SKINNED", "STATIC"};
    for (int i = 0; i < 3; ++i) {
        if (now[i] != last[i]) {
            childLine(std::string(names[i]) + " " + std::to_string(now[i]));
            last[i] = now[i];
        }
    }
}

struct DevCamera {
    unsigned field;
    MTH_VECTOR3 from, at, right, up, game;
};

std::vector<DevCamera> devCameras(const StartupRun& run) {
    std::vector<DevCamera> out;
    for (const std::string& l : run.lines) {
        DevCamera d{};
        if (std::sscanf(l.c_str(), "DEV %u %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &d.field,
                        &d.from.x, &d.from.y, &d.from.z, &d.at.x, &d.at.y, &d.at.z, &d.right.x,
                        &d.right.y, &d.right.z, &d.up.x, &d.up.y, &d.up.z, &d.game.x, &d.game.y,
                        &d.game.z) == 16) {
            out.push_back(d);
        }
    }
    return out;
}

float dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

MTH_VECTOR3 minus(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float distance(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

// The level runs from field 300 (HOST: 120 start-up fields, then the movies, START in the
// controls movie) until START and SELECT at 700. The second pad: switches held for many
// frames, fly mode on at 420, the left stick inside its dead zone 440-470, pushed forward
// 480-500, then in turn the right stick right (turn) and up (pitch), RIGHT and LEFT (roll),
// UP and DOWN (rise and sink), fly mode off at 560.
StartupRun flyRun(const std::vector<std::string>& args) {
    DiscBuilder disc;
    demoDisc(disc);
    return runMain(args, disc, [] {
        drivenClock();
        static CameraRecorder recorder;
        shellSetServices(&recorder);
        PadScript pads;
        pads.at(0).plug(0).plug(1);
        tapEvery(pads, 1, 300, PAD_START);
        pads.at(320).press(1, PAD_CROSS).at(340).release(1, PAD_CROSS);
        pads.at(350).press(1, PAD_SQUARE).at(361).release(1, PAD_SQUARE);
        pads.at(370).press(1, PAD_SQUARE).at(373).release(1, PAD_SQUARE);
        pads.at(380).press(1, PAD_TRIANGLE).at(400).release(1, PAD_TRIANGLE);
        pads.at(420).press(1, PAD_R2).at(430).release(1, PAD_R2);
        pads.at(440).leftStick(1, 128, 70).at(470).leftStick(1, 128, 128);
        pads.at(480).leftStick(1, 128, 0).at(500).leftStick(1, 128, 128);
        pads.at(504).rightStick(1, 255, 128).at(508).rightStick(1, 128, 128);
        pads.at(512).rightStick(1, 128, 0).at(516).rightStick(1, 128, 128);
        pads.at(520).press(1, PAD_RIGHT).at(524).release(1, PAD_RIGHT);
        pads.at(528).press(1, PAD_LEFT).at(532).release(1, PAD_LEFT);
        pads.at(536).press(1, PAD_UP).at(540).release(1, PAD_UP);
        pads.at(544).press(1, PAD_DOWN).at(548).release(1, PAD_DOWN);
        pads.at(560).press(1, PAD_CIRCLE).at(580).release(1, PAD_CIRCLE);
        pads.at(700).press(0, PAD_START | PAD_SELECT);
        pads.install();
        g_onVblank = reportSwitches;
    });
}

TEST(FlyCamera, SecondPadSwitchesAndFliesFromTheHostOnly) {
    const StartupRun host = flyRun({"HOST"});
    ASSERT_EQ(host.count("Re enable audio hack"), 1);
    // Each switch flips once per press, however long it is held.
    EXPECT_EQ(host.count("FPS "), 1);
    EXPECT_EQ(host.count("SKINNED "), 2);
    EXPECT_EQ(host.count("STATIC "), 1);
    EXPECT_EQ(host.count("Fly mode on"), 1);
    EXPECT_EQ(host.count("Fly mode off"), 1);
    EXPECT_EQ(host.count("CLEAR"), 1);

    const std::vector<DevCamera> dev = devCameras(host);
    ASSERT_FALSE(dev.empty());
    // Fly mode starts at the level camera's position and ends with CIRCLE.
    const MTH_VECTOR3 start = dev.front().game;
    EXPECT_LT(distance(dev.front().from, start), 0.01f);
    EXPECT_GE(dev.front().field, 420u);
    EXPECT_LE(dev.back().field, 565u);
    // A stick inside the dead zone leaves the camera where it is.
    float drift = 0;
    for (const DevCamera& d : dev) {
        if (d.field < 478) {
            drift = std::fmax(drift, distance(d.from, start));
        }
    }
    EXPECT_LT(drift, 0.01f);
    // Twenty fields of full forward stick move it about 100 units a second, along the view.
    auto near = [&](unsigned field) {
        const DevCamera* best = &dev.front();
        for (const DevCamera& d : dev) {
            if (d.field <= field) {
                best = &d;
            }
        }
        return *best;
    };
    const DevCamera before = near(479), after = near(503);
    const float moved = distance(after.from, before.from);
    EXPECT_GT(moved, 25.0f);
    EXPECT_LT(moved, 40.0f);
    EXPECT_GT(dot(minus(after.from, before.from), minus(before.at, before.from)), 0.0f);
    // Each control moves the camera its own way, measured against the axes of the frame it
    // acts in: a turn to the right and a pitch up lean the look-at that way, a roll to the
    // right brings the right axis up and one to the left down, UP and DOWN move along the up
    // axis.
    int turns = 0, pitches = 0, rollsRight = 0, rollsLeft = 0, rises = 0, sinks = 0;
    for (size_t i = 1; i + 1 < dev.size(); ++i) {
        const DevCamera& d = dev[i];
        const MTH_VECTOR3 look = minus(d.at, d.from);
        const MTH_VECTOR3 step = minus(d.from, dev[i - 1].from);
        const float rolled = dot(dev[i + 1].right, d.up);
        // Each control is held for four fields; the frames of the middle three are checked.
        auto during = [&](unsigned from) { return d.field > from && d.field < from + 4; };
        if (during(504)) {
            turns += dot(look, d.right) > 0.5f ? 1 : -100;
        } else if (during(512)) {
            pitches += dot(look, d.up) > 0.5f ? 1 : -100;
        } else if (during(520)) {
            rollsRight += rolled > 0.001f ? 1 : -100;
        } else if (during(528)) {
            rollsLeft += rolled < -0.001f ? 1 : -100;
        } else if (during(536)) {
            rises += dot(step, d.up) > 1.0f ? 1 : -100;
        } else if (during(544)) {
            sinks += dot(step, d.up) < -1.0f ? 1 : -100;
        }
    }
    for (int n : {turns, pitches, rollsRight, rollsLeft, rises, sinks}) {
        EXPECT_GE(n, 2);
    }

    // From the disc the second pad does nothing.
    const StartupRun disc = flyRun({});
    ASSERT_EQ(disc.count("Re enable audio hack"), 1);
    EXPECT_EQ(disc.count("FPS "), 0);
    EXPECT_EQ(disc.count("SKINNED "), 0);
    EXPECT_EQ(disc.count("Fly mode on"), 0);
    EXPECT_EQ(disc.count("DEV "), 0);
}

} // namespace
