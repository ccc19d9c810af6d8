// The sample level's proximity sensor played headless. The level camera first looks at the
// post in the third room with the vision device on, then off: the post, its green pulse
// spreading over the floor and, with the device, its see-through column are in the pictures.
// Then a scripted pad walks the figure past the post within its reach, and the global alert
// level stays 0; it turns and runs back past it, and the sensor perceives the first running
// noise within reach in the next frame: its manager's level is 2, its status alarm, its pulses
// come faster, and the camera, looking again, sees them red. The hum sounds by the post; the
// sample's kind of sensor (bouncing rings) never blips. The drone over the room is switched off,
// so that the sensor alone perceives the figure.

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ProximitySensor.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_SD.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/SoundKit/SoundKit.h"
#include "MainRun.h"
#include "SamplePlayer.h"
#include "support/DiscBuilder.h"
#include "support/PadScript.h"
#include "support/LevelImage.h"
#include "support/PngReader.h"
#include "support/SampleSensor.h"

namespace {

constexpr uint32_t kFieldsPerBlank = 4;
constexpr uint32_t kMostBlanks = 4000;
// The figure passes the post within its reach on these lines, walking one way and running back;
// it leaves the middle of the rooms for them once in the third room's doorway.
constexpr float kWalkY = kSampleProbeAt[1] + 8;
constexpr float kRunY = kSampleProbeAt[1] + 12;
constexpr float kWaitAt = 790;
constexpr float kTurnAt = kSampleProbeAt[0] + 90;
constexpr float kStopAt = kSampleProbeAt[0] - 110;
// Stick push of a walk (the figure does not reach its running band) and of a run.
constexpr float kWalkPush = 0.6f;
constexpr float kRunPush = 1.0f;
// The camera that looks at the post, from the north-west above the floor.
constexpr MTH_VECTOR3 kLookFrom{kSampleProbeAt[0] - 45, kSampleProbeAt[1] + 40, 32};
constexpr MTH_VECTOR3 kLookAt{kSampleProbeAt[0], kSampleProbeAt[1], 6};
constexpr uint32_t kLookBlanks = 150;

HostGs* g_gs = nullptr;
PadScript g_pads;
// The picture to write at the next flip ("" for none), into this folder.
std::string g_shoot;
std::string g_shotDir;

class SensorShots : public cSHELLSERVICES {
public:
    int BlitAndFlip() override {
        const int shown = cSHELLSERVICES::BlitAndFlip();
        if (g_shoot.empty()) {
            return shown;
        }
        HostHeapScope heap;
        gsWritePng((g_shotDir + "/" + g_shoot + ".png").c_str(), g_gs->readOut());
        g_shoot.clear();
        return shown;
    }
};

ZVBhv_ProximitySensor* levelSensor() {
    sQENOBJECT* o = qenOB_FindByUID(kSampleSensorUid);
    return o ? dynamic_cast<ZVBhv_ProximitySensor*>(bhvInstance(o)) : nullptr;
}

void line(const char* text) {
    HostHeapScope heap;
    childLine(text);
}

long long argument(const std::string& call, int index) {
    size_t at = call.find('(') + 1;
    for (int i = 0; i < index; ++i) {
        at = call.find(',', at) + 1;
    }
    return std::atoll(call.c_str() + at);
}

// The tone (0 hum, 1 blip, 2 alarm blip) whose sample the kit copied from that address, or -1.
int toneOfSource(long long source) {
    for (int i = 0; i < 3; ++i) {
        const auto* s =
            static_cast<const sGDBSND*>(qenSD_GetSndAt(kSampleSensorFirstShared + 1 + i));
        if (s && s->rawData && ((hostAddr(s->rawData) + 63) & ~63u) == source) {
            return i;
        }
    }
    return -1;
}

// Each key of one of the sensor's tones becomes a line "TONE i at frame".
void reportTones() {
    static std::map<long long, long long> sourceOfId;
    static long long lastSource = -1;
    HostHeapScope heap;
    for (const std::string& call : hostSoundKitLog()) {
        if (call.rfind("SOUND_TransferDataToIOP(", 0) == 0) {
            lastSource = argument(call, 0);
        } else if (call.rfind("SOUND_PatchSFX(", 0) == 0) {
            sourceOfId[argument(call, 0)] = lastSource;
        } else if (call.rfind("SOUND_PlaySFXLoop(", 0) == 0 && gbGameStarted) {
            const auto it = sourceOfId.find(argument(call, 0));
            const int tone = it == sourceOfId.end() ? -1 : toneOfSource(it->second);
            if (tone >= 0) {
                char text[64];
                std::snprintf(text, sizeof text, "TONE %d at %u", tone,
                              ZVBhv_GameManager::dwFrameCount);
                childLine(text);
            }
        }
    }
    hostSoundKitClearLog();
}

float fromGround(const MTH_VECTOR3& at, const ZVBhv_ProximitySensor* s) {
    const MTH_VECTOR3& g = s->GetGround();
    return std::sqrt((at.x - g.x) * (at.x - g.x) + (at.y - g.y) * (at.y - g.y) +
                     (at.z - g.z) * (at.z - g.z));
}

// The nearest running noise (a stimulus with a sound level) to the sensor's ground point, or a
// huge distance.
float nearestNoise(const ZVBhv_ProximitySensor* s) {
    float nearest = 1e9f;
    for (sQENOBJECT* o = qenOB_GetFirstByTag(ZVBU_TAG_ENTITY); o; o = qenOB_GetNextByTag(o)) {
        auto* e = dynamic_cast<ZVBhv_Entity*>(bhvInstance(o));
        if (e && e->IsActive() && e->Levels[ZVBHV_ENTITY_SOUND] > 0) {
            MTH_VECTOR3 at;
            e->GetPosition(&at);
            nearest = std::min(nearest, fromGround(at, s));
        }
    }
    return nearest;
}

// A pulse a fifth through its life: grown to over half its size, still bright.
bool pulseGrown(const ZVBhv_ProximitySensor* s) {
    return s->GetTimer() >= 0.2f * s->GetPeriod() && s->GetTimer() < 0.3f * s->GetPeriod();
}

// The level camera, held still, looks at the post; the player's camera comes back after.
void look(bool on, sQENOBJECT*& playerCamera) {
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

void sensorVblank() {
    static int phase = 0;
    static uint32_t from = 0, mark = 0, steered = 0;
    static int level = -9, status = -9;
    static float nearestWalk = 1e9f, nearestRun = 1e9f;
    static bool noiseSeen = false, shot = false;
    static sQENOBJECT* playerCamera = nullptr;
    // Every phase but the end is recorded: a tone pushed out of sound memory by the level's
    // other small sounds is uploaded again when first heard, and a missed upload would leave
    // its id mapped to the sample it replaced.
    hostSoundKitRecord(phase != 9);
    reportTones();
    ZVBhv_Player* p = levelPlayer();
    ZVBhv_ProximitySensor* s = levelSensor();
    if (!gbGameStarted || !p || !s || phase == 9) {
        return;
    }
    const uint32_t now = hostVblankCount();
    char text[160];
    if (from == 0) {
        from = now;
        plugQuietPad(g_pads);
        // The sensor alone perceives the figure: the drone over the room is switched off.
        switchOffSampleDrone();
        // The figure's body: stimuli that anything looking may see, moved by the figure.
        int bodies = 0;
        for (sQENOBJECT* o = qenOB_GetFirstByTag(ZVBU_TAG_ENTITY); o; o = qenOB_GetNextByTag(o)) {
            auto* e = dynamic_cast<ZVBhv_Entity*>(bhvInstance(o));
            bodies +=
                e && e->pOwner.get() == p->GetObject() && e->Levels[ZVBHV_ENTITY_VISIBILITY] == 255;
        }
        std::snprintf(text, sizeof text, "BODIES %d", bodies);
        line(text);
        std::snprintf(text, sizeof text,
                      "SENSOR kind %d active %u range %.2f ground %.2f %.2f %.2f", s->GetKind(),
                      s->IsActive(), double(s->GetRange()), double(s->GetGround().x),
                      double(s->GetGround().y), double(s->GetGround().z));
        line(text);
    }
    const uint32_t frame = ZVBhv_GameManager::dwFrameCount;
    if (ZVBhv_SecurityManager::GetGlobalAlertLevel() != level) {
        level = ZVBhv_SecurityManager::GetGlobalAlertLevel();
        std::snprintf(text, sizeof text, "LEVEL %d at %u phase %d", level, frame, phase);
        line(text);
    }
    if (s->GetSensorStatus() != status) {
        status = s->GetSensorStatus();
        std::snprintf(text, sizeof text, "STATUS %d at %u period %.2f", status, frame,
                      double(s->GetPeriod()));
        line(text);
    }
    const float noise = nearestNoise(s);
    if (phase == 11 && noise < 1e9f) {
        noiseSeen = true;
    }
    if (phase == 3 && noise <= kSampleSensorReach) {
        std::snprintf(text, sizeof text, "INREACH at %u distance %.2f", frame, double(noise));
        line(text);
        phase = 4;
    }
    const float d = fromGround(p->Position, s);
    const bool steer = now - steered >= 2;
    if (phase == 0) {
        // The first look: the sensor in its normal status, with the vision device on and then
        // off.
        look(true, playerCamera);
        if (!shot) {
            ZVBhv_GameManager::Flags |= ZVBHV_GM_FLAG_VISION;
            if (now - from >= kLookBlanks && pulseGrown(s)) {
                g_shoot = "normal";
                shot = true;
                mark = now;
            }
        } else if (now - mark == 2) {
            ZVBhv_GameManager::Flags &= ~ZVBHV_GM_FLAG_VISION;
        } else if (now - mark == 6) {
            g_shoot = "plain";
        } else if (now - mark > 6 && g_shoot.empty()) {
            look(false, playerCamera);
            phase = 1;
        }
    } else if (phase == 1) {
        // Through the first doorway, where the alarm zone raises the alarm: the figure waits in
        // the third room's doorway until it has fallen back to 0.
        if (p->Position.x > kWaitAt) {
            HostHeapScope heap;
            g_pads.at(now + 1).leftStick(0, 128, 128).install();
            phase = level == 0 ? 11 : 10;
        } else if (steer) {
            steered = now;
            steerAlongX(g_pads, p, now + 1, 1.0f);
        }
    } else if (phase == 10) {
        if (level == 0) {
            phase = 11;
        }
    } else if (phase == 11) {
        nearestWalk = std::min(nearestWalk, d);
        if (p->Position.x > kTurnAt) {
            HostHeapScope heap;
            g_pads.at(now + 1).leftStick(0, 128, 128).install();
            std::snprintf(text, sizeof text, "WALKED nearest %.2f noise %d", double(nearestWalk),
                          int(noiseSeen));
            line(text);
            phase = 2;
            mark = now;
        } else if (steer) {
            steered = now;
            // Across the room to its line first, then along it: a walking figure turns slowly.
            const float dir = p->Position.y > kWalkY + 4 ? 0.0f : 1.0f;
            steerAlongX(g_pads, p, now + 1, dir, kWalkY, kWalkPush);
        }
    } else if (phase == 2) {
        if (now - mark > 20) {
            phase = 3;
        }
    } else if (phase == 3 || phase == 4) {
        nearestRun = std::min(nearestRun, d);
        if (p->Position.x < kStopAt) {
            HostHeapScope heap;
            g_pads.at(now + 1).leftStick(0, 128, 128).install();
            std::snprintf(text, sizeof text, "RAN nearest %.2f", double(nearestRun));
            line(text);
            phase = 5;
            mark = now;
        } else if (steer) {
            steered = now;
            steerAlongX(g_pads, p, now + 1, -1.0f, kRunY, kRunPush);
        }
    } else if (phase == 5) {
        // The second look, once the figure has stopped out of the way.
        if (now - mark > 20) {
            ZVBhv_GameManager::Flags |= ZVBHV_GM_FLAG_VISION;
            look(true, playerCamera);
        }
        if (now - mark > 40 && pulseGrown(s)) {
            g_shoot = "alarm";
            phase = 6;
        }
    } else if (phase == 6 && g_shoot.empty()) {
        phase = 7;
    }
    if (phase == 7 || now - from > kMostBlanks) {
        phase = 9;
        line("END");
        qenGL_LevelSwitch("FRONTEND");
    }
}

struct SensorRun {
    StartupRun run;
    GsFrame normal, plain, alarm;
};

SensorRun playSensor() {
    DiscBuilder disc;
    demoDisc(disc);
    char dir[] = "/tmp/dv_sensor_XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    g_shotDir = dir;
    SensorRun out;
    out.run = runMain({}, disc, [] {
        {
            HostHeapScope heap;
            g_gs = new HostGs;
        }
        hostGsSetSink(g_gs);
        drivenClock(kFieldsPerBlank * kCyclesPerField);
        static SensorShots shots;
        shellSetServices(&shots);
        g_pads.at(0).plug(0);
        tapEvery(g_pads, 1, 150, PAD_START);
        g_pads.install();
        g_onVblank = sensorVblank;
    });
    out.normal = readPng(g_shotDir + "/normal.png");
    out.plain = readPng(g_shotDir + "/plain.png");
    out.alarm = readPng(g_shotDir + "/alarm.png");
    // With DV_SENSOR_SHOTS set, the pictures stay for a person to look at.
    if (!std::getenv("DV_SENSOR_SHOTS")) {
        for (const char* name : {"/normal.png", "/plain.png", "/alarm.png"}) {
            std::remove((g_shotDir + name).c_str());
        }
        rmdir(dir);
    } else {
        std::printf("pictures in %s\n", dir);
    }
    return out;
}

// Pixels about the post (the middle of the picture, clear of the HUD's panels) by what they
// show, against the third room's grey and white floor.
struct Census {
    int post = 0;  // its dark body and teal bands
    int green = 0; // a pulse of the normal status
    int red = 0;   // a pulse of the alarm
    int cyan = 0;  // the rings and the vision column
};

Census census(const GsFrame& f) {
    Census c;
    for (int y = f.height / 3; y < f.height * 3 / 4; ++y) {
        for (int x = f.width / 4; x < f.width * 3 / 4; ++x) {
            const uint32_t px = f.at(x, y);
            const int r = int(px >> 16) & 0xFF, g = int(px >> 8) & 0xFF, b = int(px) & 0xFF;
            c.post += std::max({r, g, b}) < 20 || (g >= r + 30 && b >= r + 30 && b < 100);
            c.green += g > r + 20 && g > b + 12;
            c.red += r > g + 20 && r > b + 20;
            c.cyan += b >= 100 && g >= r + 12 && b >= r + 12 && std::abs(g - b) <= 16;
        }
    }
    return c;
}

// The first line of the run starting with the prefix, read with the format (its values after
// the prefix), or false.
template <typename... T>
bool first(const StartupRun& run, const char* prefix, const char* format, T*... values) {
    for (const std::string& l : linesStarting(run, prefix)) {
        if (std::sscanf(l.c_str() + std::strlen(prefix), format, values...) == int(sizeof...(T))) {
            return true;
        }
    }
    return false;
}

TEST(SampleSensor, WalkingPastIsUnheardRunningPastRaisesTheAlarmAndTheRingsTurnRed) {
    const SensorRun r = playSensor();
    const StartupRun& run = r.run;
    for (const std::string& l : run.lines) {
        std::printf("%s\n", l.c_str());
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.mentions("ERROR"));
    ASSERT_EQ(linesStarting(run, "END").size(), 1u);

    // Its default range: 40 units, the detector's reach half of it; the ground point found by
    // the ray below the post, raised by 0.3.
    int kind = -1;
    unsigned active = 0;
    float range = 0, gx = 0, gy = 0, gz = 0;
    ASSERT_TRUE(first(run, "SENSOR ", "kind %d active %u range %f ground %f %f %f", &kind, &active,
                      &range, &gx, &gy, &gz));
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(active, 1u);
    EXPECT_FLOAT_EQ(range, 40.0f);
    EXPECT_NEAR(gx, kSampleProbeAt[0], 0.01f);
    EXPECT_NEAR(gy, kSampleProbeAt[1], 0.01f);
    EXPECT_NEAR(gz, 0.3f, 0.01f);
    EXPECT_EQ(linesStarting(run, "BODIES "), std::vector<std::string>{"BODIES 3"});

    // Walking past within reach makes no noise, and nothing is perceived: the level (back to 0
    // after the first doorway's zone) does not change on the walk.
    float walked = 0;
    int noise = -1;
    ASSERT_TRUE(first(run, "WALKED ", "nearest %f noise %d", &walked, &noise));
    EXPECT_LT(walked, kSampleSensorReach);
    EXPECT_EQ(noise, 0);
    for (const std::string& l : linesStarting(run, "LEVEL ")) {
        EXPECT_EQ(l.find("phase 11"), std::string::npos) << l;
    }

    // Running back, the first noise within reach is perceived in the next frame: the local
    // manager's level is 2 at once (the sensor's status follows it in its update), the global
    // level at the manager's next update. The alarm's pulses come every second.
    unsigned reached = 0;
    float at = 0;
    ASSERT_TRUE(first(run, "INREACH ", "at %u distance %f", &reached, &at));
    EXPECT_LE(at, kSampleSensorReach);
    unsigned alarmed = 0, raised = 0;
    float period = 0;
    ASSERT_TRUE(first(run, "STATUS 2 ", "at %u period %f", &alarmed, &period));
    const std::vector<std::string> statuses = linesStarting(run, "STATUS ");
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.back().rfind("STATUS 2 at " + std::to_string(reached + 1), 0), 0u)
        << statuses.back();
    EXPECT_FLOAT_EQ(period, 1.0f);
    const std::vector<std::string> levels = linesStarting(run, "LEVEL ");
    ASSERT_FALSE(levels.empty());
    ASSERT_EQ(std::sscanf(levels.back().c_str(), "LEVEL 2 at %u phase 4", &raised), 1)
        << levels.back();
    EXPECT_EQ(raised, reached + 2);

    // The hum sounds by the post; a sensor of bouncing rings never blips.
    EXPECT_FALSE(linesStarting(run, "TONE 0 ").empty());
    EXPECT_TRUE(linesStarting(run, "TONE 1 ").empty());
    EXPECT_TRUE(linesStarting(run, "TONE 2 ").empty());

    // The pictures: the post with its light bands in the middle of both; its pulse green in the
    // normal status and red in the alarm.
    ASSERT_GT(r.normal.width, 0);
    ASSERT_GT(r.plain.width, 0);
    ASSERT_GT(r.alarm.width, 0);
    const Census normal = census(r.normal), plain = census(r.plain), alarm = census(r.alarm);
    for (const Census* c : {&normal, &plain, &alarm}) {
        std::printf("post %d green %d red %d cyan %d\n", c->post, c->green, c->red, c->cyan);
        EXPECT_GT(c->post, 2000);
    }
    EXPECT_GT(normal.green, 2000);
    EXPECT_LT(normal.red, 20);
    EXPECT_GT(alarm.red, 150);
    EXPECT_LT(alarm.green, 50);
    // The vision device's column: a cyan veil about the post, gone with the device.
    EXPECT_GT(normal.cyan, plain.cyan + 3000);
    EXPECT_GT(alarm.cyan, plain.cyan + 3000);
}

} // namespace
