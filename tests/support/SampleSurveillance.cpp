#include "support/SampleSurveillance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_CameraDetector.h"
#include "BHVLIB/ZVBhv_CameraType01.h"
#include "BHVLIB/ZVBhv_Script.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "support/AdpcmBuilder.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/FixedNoise.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/SampleLaserWall.h"
#include "support/SampleBlocks.h"
#include "support/SampleModel.h"
#include "support/SampleSound.h"
#include "support/SceneBuilder.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2 * kPi;
constexpr float kDeg = kPi / 180.0f;
constexpr uint32_t kRate = kSampleSurveillanceRate;
constexpr uint32_t kDrawnObject = 0x1;
constexpr unsigned kMapSide = 32;
// The turret's materials: its dark housing, its gunmetal barrels, its pale ceiling plate.
constexpr uint32_t kTurretColours[3] = {0x3A4048, 0x687078, 0x9098A0};

using Block = ModelBlock;
using Node = ModelNode;

// Ids of the scenes' own nodes (the turret's named ones come from their names).
constexpr uint32_t kHeadRootNode = 0x43414D30;
constexpr uint32_t kTurretPivotNode = 0x54555230;
constexpr uint32_t kTurretYokeNode = 0x54555231;

// The head looks along its -y; its origin is the pivot it droops about when broken, on a neck
// under the support's pole.
GdbChunks headScene() {
    const std::vector<Node> nodes = {
        {kHeadRootNode, {0, 0, 0}, {0, 0, 0, 1}, -1},
        {CAMDET_GLOW_NODE, {1.5f, -9.7f, 1.2f}, {0, 0, 0, 1}, 0},
    };
    const std::vector<Block> intact = {
        {0, {-0.8f, -2.0f, -0.8f}, {0.8f, 0.8f, 0.8f}, 1},  // neck
        {0, {-2.2f, -9.0f, -2.0f}, {2.2f, -1.8f, 2.0f}, 0}, // housing
        {0, {-2.6f, -10.0f, 2.0f}, {2.6f, -1.5f, 2.6f}, 1}, // hood
        {0, {-1.2f, -9.6f, -1.2f}, {1.2f, -9.0f, 1.2f}, 2}, // lens
        {0, {-1.6f, -1.8f, -1.6f}, {1.6f, -1.2f, 1.6f}, 1}, // back plate
    };
    const std::vector<Block> broken = {
        {0, {-0.8f, -2.0f, -0.8f}, {0.8f, 0.8f, 0.8f}, 1},   // neck
        {0, {-2.2f, -8.0f, -2.0f}, {2.2f, -1.8f, 1.6f}, 3},  // scorched housing, its front gone
        {0, {-2.6f, -9.0f, 1.6f}, {1.8f, -1.5f, 2.2f}, 1},   // hood, bent down
        {0, {-0.9f, -8.5f, -1.5f}, {0.4f, -8.0f, -0.3f}, 2}, // what is left of the lens
        {0, {0.7f, -8.4f, -4.0f}, {1.0f, -8.1f, -1.0f}, 1},  // a torn cable
    };
    const float box[6] = {-3, -10.5f, -4.5f, 3, 1, 3};
    return blocksScene(
        nodes, {intact, broken}, box,
        {kSampleCamColours[0], kSampleCamColours[1], kSampleCamColours[2], kSampleCamColours[3]});
}

// The pole over the pivot, from its knuckle up to a plate on the ceiling.
GdbChunks poleScene() {
    const std::vector<Node> nodes = {{kHeadRootNode, {0, 0, 0}, {0, 0, 0, 1}, -1}};
    const std::vector<Block> pole = {
        {0, {-1.2f, -1.2f, 0.8f}, {1.2f, 1.2f, 2.6f}, 0},  // knuckle
        {0, {-0.6f, -0.6f, 2.6f}, {0.6f, 0.6f, 48.5f}, 0}, // pole
        {0, {-3, -3, 48.5f}, {3, 3, 50}, 1},               // ceiling plate
    };
    const float box[6] = {-3, -3, 0, 3, 3, 50};
    return blocksScene(nodes, {pole}, box, {kSampleCamColours[1], kSampleCamColours[0]});
}

// The turret turns as a whole about z so that its -y looks along the aim; its barrels pitch
// about the yoke's z, which lies along the turret's x: pointing down at the barrels' rest and
// ahead a quarter turn later.
GdbChunks turretScene() {
    const float h = std::sqrt(0.5f);
    const uint32_t ring = qenOB_DELMORMESH_NameToElementID("Cylinder09");
    const uint32_t barrel = qenOB_DELMORMESH_NameToElementID("Cylinder01");
    const std::vector<Node> nodes = {
        {kTurretPivotNode, {0, 0, 0}, {0, 0, 0, 1}, -1},
        {ring, {0, 0, -1}, {0, 0, 0, 1}, 0},
        {kTurretYokeNode, {0, 0, -3.5f}, {0, -h, 0, h}, 0},
        {barrel, {0, 0, 0}, {0, 0, 0, 1}, 2},
        {qenOB_DELMORMESH_NameToElementID("Shot1"), {0, 10.5f, 1.2f}, {0, 0, 0, 1}, 3},
        {qenOB_DELMORMESH_NameToElementID("Shot2"), {0, 10.5f, -1.2f}, {0, 0, 0, 1}, 3},
        {qenOB_DELMORMESH_NameToElementID("BigEye"), {0, -3.5f, -2.2f}, {0, 0, 0, 1}, 0},
    };
    const std::vector<Block> model = {
        {0, {-5, -5, 2.5f}, {5, 5, 4}, 2},               // ceiling plate
        {0, {-1, -1, -0.5f}, {1, 1, 2.5f}, 0},           // neck
        {1, {-2.2f, -2.2f, -1}, {2.2f, 2.2f, 0.5f}, 1},  // ring
        {0, {-3.2f, -3.2f, -5.8f}, {3.2f, 3.2f, -1}, 0}, // housing
        {3, {-1, 1.5f, -2.4f}, {1, 4, 2.4f}, 0},         // shroud
        {3, {-0.5f, 3, 0.7f}, {0.5f, 10, 1.7f}, 1},      // barrels
        {3, {-0.5f, 3, -1.7f}, {0.5f, 10, -0.7f}, 1},
    };
    const float box[6] = {-10, -10, -10, 10, 10, 4};
    return blocksScene(nodes, {model}, box,
                       {kTurretColours[0], kTurretColours[1], kTurretColours[2]});
}

std::vector<int16_t> render(float seconds, float (*at)(float)) {
    std::vector<int16_t> pcm(size_t(seconds * float(kRate)));
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = int16_t(std::lround(std::clamp(at(float(i) / float(kRate)), -32000.0f, 32000.0f)));
    }
    return pcm;
}

// Noise through a one-pole low pass of that brightness (0 to 1), from a fixed seed.
std::vector<float> noise(size_t n, uint32_t seed, float bright) {
    FixedNoise source(seed);
    std::vector<float> out(n);
    float low = 0.0f;
    for (float& s : out) {
        low += bright * (source.next() - low);
        s = low;
    }
    return out;
}

GdbChunks toneEntry(int which) {
    const std::vector<int16_t> pcm = sampleSurveillanceTone(which);
    // The firing rattle loops while the turret fires.
    return gdbSoundEntry(adpcmBytes(adpcmEncode(pcm, which == 2)), kRate,
                         float(pcm.size()) / float(kRate));
}

// A picture of one level from a function of the texel's place (0 to 1 across and down) giving
// a palette index; the palette a ramp of the colour in its alpha.
std::vector<uint8_t> rampPicture(TextureBankBuilder& bank, uint32_t rgbColour,
                                 float (*at)(float u, float v)) {
    std::vector<uint32_t> palette(256);
    for (unsigned i = 0; i < 256; ++i) {
        palette[i] = (rgbColour << 8) | i;
    }
    std::vector<uint8_t> pixels(kMapSide * kMapSide);
    for (unsigned y = 0; y < kMapSide; ++y) {
        for (unsigned x = 0; x < kMapSide; ++x) {
            const float u = (float(x) + 0.5f) / kMapSide, v = (float(y) + 0.5f) / kMapSide;
            pixels[y * kMapSide + x] = uint8_t(std::lround(255 * std::clamp(at(u, v), 0.0f, 1.0f)));
        }
    }
    return bank.picture(kMapSide, kMapSide, palette, pixels);
}

// Natives by their number among the engine's, then the game library's after the engine's.
enum : uint16_t { kSin = 13, kGetPosition = 100, kSetRotationZ = 104 };
constexpr uint16_t kLibraryNatives = 189;
enum : uint16_t {
    kShootInRange = kLibraryNatives + 21,
    kPowerUpGetCount = kLibraryNatives + 179,
};
// Where the second room begins along the rooms.
constexpr float kSecondRoomFrom = 400;
// The power-up type whose count is the gun's rounds.
constexpr int32_t kGunRounds = 10;
constexpr uint32_t kScriptBlockSize = 0x2001;

} // namespace

std::vector<int16_t> sampleSurveillanceTone(int which) {
    switch (which) {
        case 0: // the camera's beep: short and soft-edged
            return render(0.08f, [](float t) {
                const float edge = std::min({1.0f, t / 0.005f, (0.08f - t) / 0.01f});
                return 9000 * edge * std::sin(kTwoPi * 1480 * t);
            });
        case 1: { // the camera breaking: a crack, then crackling sparks and a falling whine
            const std::vector<float> n = noise(size_t(0.9f * float(kRate)), 7, 0.6f);
            std::vector<int16_t> pcm(n.size());
            FixedNoise spark(11);
            float gate = 0.0f;
            for (size_t i = 0; i < n.size(); ++i) {
                const float t = float(i) / float(kRate);
                if (i % 441 == 0) {
                    gate = spark.next() > 0.2f ? 1.0f : 0.15f;
                }
                const float crack = 26000 * std::exp(-40 * t) * n[i];
                const float crackle = 14000 * gate * std::exp(-3 * t) * n[i];
                const float whine =
                    5000 * std::exp(-4 * t) * std::sin(kTwoPi * (900 - 400 * t) * t);
                pcm[i] =
                    int16_t(std::lround(std::clamp(crack + crackle + whine, -32000.0f, 32000.0f)));
            }
            return pcm;
        }
        case 2: { // the firing loop: two shots, each a sharp crack over a low thump
            constexpr int kShot = 1470; // a fifteenth of a second
            const std::vector<float> n = noise(2 * kShot, 23, 0.7f);
            std::vector<int16_t> pcm(2 * kShot);
            for (int i = 0; i < 2 * kShot; ++i) {
                const float t = float(i % kShot) / float(kRate);
                const float v = 24000 * std::exp(-60 * t) * n[size_t(i)] +
                                9000 * std::exp(-25 * t) * std::sin(kTwoPi * 110 * t);
                pcm[size_t(i)] = int16_t(std::lround(std::clamp(v, -32000.0f, 32000.0f)));
            }
            return pcm;
        }
        case 3: // the turret's beep: a short high blip
            return render(0.06f, [](float t) {
                return 8000 * std::exp(-40 * t) * std::sin(kTwoPi * 2090 * t);
            });
        case 4: // the turret turning: a whirr rising in pitch
            return render(0.35f, [](float t) {
                const float hz = 180 + 400 * t;
                const float phase = std::fmod(hz * t, 1.0f);
                const float edge = std::min({1.0f, t / 0.03f, (0.35f - t) / 0.08f});
                return 7000 * edge * (2 * phase - 1 + 0.5f * std::sin(kTwoPi * 3 * hz * t));
            });
        default: { // the fizz: a hiss falling away
            const std::vector<float> n = noise(size_t(1.2f * float(kRate)), 31, 0.9f);
            std::vector<int16_t> pcm(n.size());
            float previous = 0.0f;
            for (size_t i = 0; i < n.size(); ++i) {
                const float t = float(i) / float(kRate);
                const float high = n[i] - previous; // the hiss without its rumble
                previous = n[i];
                const float edge = std::min(1.0f, t / 0.02f) * std::exp(-2.5f * t);
                pcm[i] = int16_t(std::lround(std::clamp(30000 * edge * high, -32000.0f, 32000.0f)));
            }
            return pcm;
        }
    }
}

std::vector<GdbIndexEntry> sampleSurveillanceIndex() {
    std::vector<GdbIndexEntry> index = {{kSampleCamHeadSceneName, GDB_TYPE_MBR},
                                        {kSampleTurretSceneName, GDB_TYPE_MBR},
                                        {kSampleCamPoleSceneName, GDB_TYPE_MBR},
                                        {CAMBODY_RIPPLE_MAP, GDB_TYPE_MAP},
                                        {CAMBODY_WALL_MAP, GDB_TYPE_MAP}};
    for (const char* name : kSampleSurveillanceSounds) {
        index.push_back({name, GDB_TYPE_SND});
    }
    return index;
}

std::vector<LevelFileLoad> sampleSurveillanceData(LevelFileBuilder& lf) {
    std::vector<LevelFileLoad> loads;
    lf.sharedData(kSampleSurveillanceFirstShared, 8192, kSampleCamHeadSceneName);
    loads.push_back(
        {lf.chunks().size(), GdbBuilder().load(kSampleCamHeadSceneName, headScene()).sequence()});
    lf.sharedData(kSampleSurveillanceFirstShared + 1, 8192, kSampleTurretSceneName);
    loads.push_back(
        {lf.chunks().size(), GdbBuilder().load(kSampleTurretSceneName, turretScene()).sequence()});
    lf.sharedData(kSampleSurveillanceFirstShared + 2, 8192, kSampleCamPoleSceneName);
    loads.push_back(
        {lf.chunks().size(), GdbBuilder().load(kSampleCamPoleSceneName, poleScene()).sequence()});
    return loads;
}

namespace {

void classOf(LevelFileBuilder& lf, eBHVCLASS cls, const std::vector<uint8_t>& linker) {
    uint8_t id[16];
    bhvClassIdBytes(cls, id);
    lf.classId(id).classSetup(bhvRootSetup()).classSetup(bhvBasicSetup(0));
    lf.classSetup(linker);
}

void modelObject(LevelFileBuilder& lf, uint32_t uid, int sceneIndex, const float (&at)[3]) {
    lf.object(QEN_OBJECT_DELMORMESH).flags(kDrawnObject).uid(uid);
    const float placement[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, at[0], at[1], at[2]};
    lf.chunks()
        .master(0x80000009)
        .slaveOf(1, sceneIndex)
        .slave(7, placement, sizeof placement)
        .end();
}

} // namespace

void sampleSurveillanceObjects(LevelFileBuilder& lf, uint32_t manager, uint32_t output) {
    const float(&pivot)[3] = kSampleCamPivot;
    // A tag's objects start from the last one read: the support, the body, the head, the turret.
    // The pole the head hangs under is a model of its own, without behaviour: turning about its
    // length, it would look the same.
    modelObject(lf, kSampleCamPoleUid, kSampleSurveillanceFirstShared + 2, pivot);
    lf.end();
    modelObject(lf, kSampleTurretUid, kSampleSurveillanceFirstShared + 1, kSampleTurretAt);
    classOf(lf, BHVCLASS_DoubleGunTurret, bhvLinkerSetup(0, -1));
    lf.classSetup(scSetup(manager, manager)).classSetup({});
    lf.end();
    modelObject(lf, kSampleCamHeadUid, kSampleSurveillanceFirstShared, pivot);
    classOf(lf, BHVCLASS_CameraDetector, bhvLinkerSetup(kSampleCamSupportUid, -1));
    lf.classSetup(scSetup(manager, manager));
    ChunkBuilder head;
    const char name[] = "NORTH HALL";
    head.slaveOf(1, kSampleCamCone[0])
        .slaveOf(2, kSampleCamCone[1])
        .slaveOf(3, kSampleCamCone[2])
        .slaveOf(4, kSampleCamCone[3])
        .slave(5, name, sizeof name - 1)
        .slaveOf(6, uint32_t(0))
        .slaveOf(7, output);
    lf.classSetup(head.bytes());
    lf.end();

    lf.object(QEN_OBJECT_XNODE).uid(kSampleCamBodyUid).translation({pivot[0], pivot[1], pivot[2]});
    uint8_t body[16];
    bhvClassIdBytes(BHVCLASS_CameraType01, body);
    ChunkBuilder links;
    links.slaveOf(1, kSampleCamSupportUid)
        .slaveOf(2, kSampleCamHeadUid)
        .slaveOf(3, 1.5f)
        .slaveOf(4, 0.5f)
        .slaveOf(12, uint32_t(0));
    lf.classId(body).classSetup(bhvRootSetup()).classSetup(bhvBasicSetup(0));
    lf.classSetup(links.bytes());
    lf.end();

    // The head hangs from the support from the first, so that it moves with it: the support
    // starts before it.
    lf.object(QEN_OBJECT_XNODE)
        .uid(kSampleCamSupportUid)
        .translation({pivot[0], pivot[1], pivot[2]});
    uint8_t script[16];
    bhvClassIdBytes(BHVCLASS_Script, script);
    ChunkBuilder swing;
    swing.slaveOf(1, sampleScriptOffset(kSampleCamSwingLabel))
        .slaveOf(2, uint32_t(ZVBHV_SCRIPT_UPDATE | ZVBHV_SCRIPT_MOVEABLE));
    lf.classId(script).classSetup({}).classSetup({}).classSetup({}).classSetup(swing.bytes());
    lf.end();
}

std::vector<ObjectStartLoad> sampleSurveillanceStartLoads(TextureBankBuilder& bank) {
    // The body's maps: a soft blue ripple, brightest in rings, and the force field's wall.
    GdbBuilder maps;
    maps.load(CAMBODY_RIPPLE_MAP,
              gdbMapEntry({.width = kMapSide,
                           .height = kMapSide,
                           .native = rampPicture(bank, 0x60A0FF, [](float u, float v) {
                               const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
                               return r >= 1 ? 0.0f : (1 - r) * (0.6f + 0.4f * std::cos(18 * r));
                           })}));
    // The force field's map is the laser walls' shimmer: one picture by that name serves both.
    maps.load(CAMBODY_WALL_MAP, sampleLaserWallMapEntry(bank));
    GdbBuilder head, turret;
    for (int i = 0; i < 2; ++i) {
        head.load(kSampleSurveillanceSounds[i], toneEntry(i));
    }
    for (int i = 2; i < 6; ++i) {
        turret.load(kSampleSurveillanceSounds[i], toneEntry(i));
    }
    return {{kSampleCamBodyUid, maps.sequence()},
            {kSampleCamHeadUid, head.sequence()},
            {kSampleTurretUid, turret.sequence()}};
}

void sampleSurveillanceScript(ScriptAssembler& a, int objects, int player) {
    auto native = [objects](uint16_t n) { return uint16_t(objects + n); };
    a.dataAlign(4);
    const uint32_t pivot = a.dataBytes(kSampleCamPivot, sizeof kSampleCamPivot);
    const uint32_t rounds = a.dataWord(0);
    const float origin[3] = {0, 0, 0};
    const uint32_t playerAt = a.dataBytes(origin, sizeof origin);
    // Frame: seconds +8, event +20, block +24, object +32. The block holds the time since the
    // start (+0) and the gun's rounds last seen (+4).
    auto block = [&a](uint16_t offset) {
        a.op16(PUSHFRAME, 24).op(LDP);
        if (offset) {
            a.op16(ADDPN, offset);
        }
    };
    auto is = [&a](uint32_t event, const std::string& label) {
        a.op16(PUSHFRAME, 20).op(LDI).pushi(int32_t(event)).op(EQI).jump(JNZ, label);
    };
    const std::string f = kSampleCamSwingLabel;
    a.label(f).enter();
    a.op16(PUSHFRAME, 20).op(LDI).pushi(int32_t(kScriptBlockSize)).op(EQI);
    a.jump(JZ, f + ".events");
    a.pushi(8).op(SETRET).leave();
    a.label(f + ".events");
    block(0);
    a.jump(JZ, f + ".done");
    is(QEN_EVENT_STARTGAME, f + ".start");
    is(QEN_EVENT_UPDATE, f + ".update");
    a.label(f + ".done").pushi(1).op(SETRET).leave();

    a.label(f + ".start");
    block(0);
    a.pushf(0.0f).op(STFV);
    // A reload keeps the script's data: the count starts again from nothing.
    block(4);
    a.pushi(0).op(STIV);
    a.jump(JMP, f + ".done");

    // The support turns to rest + swing sin(2 pi t / period) about z.
    a.label(f + ".update");
    block(0);
    block(0);
    a.op(LDF).op16(PUSHFRAME, 8).op(LDF).op(ADDF).op(STFV);
    a.sym(native(kSetRotationZ)).op16(PUSHFRAME, 32).op(LDP);
    a.pushf(kSampleCamRestDegrees * kDeg).pushf(kSampleCamSwingDegrees * kDeg);
    a.sym(native(kSin));
    block(0);
    a.op(LDF).pushf(kTwoPi / kSampleCamSwingPeriod).op(MULF);
    a.xcall(1, 2, 0x1).op16(RELEASE, 8);
    a.op(PUSHRET).op(MULF).op(ADDF);
    a.xcall(2, 0, 0x2).op16(RELEASE, 12);
    // A round gone from the gun in the second room is a shot at the camera: the head breaks in
    // the blast.
    a.pushData(rounds);
    a.sym(native(kPowerUpGetCount)).pushi(kGunRounds).xcall(1, 1).op16(RELEASE, 8).op(PUSHRET);
    a.op(STIV);
    a.pushData(rounds).op(LDI);
    block(4);
    a.op(LDI).op(LTI).jump(JZ, f + ".kept");
    a.sym(native(kGetPosition)).sym(uint16_t(player)).op(LDP).pushData(playerAt);
    a.xcall(2, 0).op16(RELEASE, 12);
    a.pushData(playerAt).op(LDF).pushf(kSecondRoomFrom).op(GTF).jump(JZ, f + ".kept");
    a.sym(native(kShootInRange)).pushi(0).pushData(pivot);
    a.pushf(kSampleCamBlast[0]).pushf(kSampleCamBlast[1]).pushf(kSampleCamBlast[2]);
    a.xcall(5, 0, 0x1C).op16(RELEASE, 24);
    a.label(f + ".kept");
    block(4);
    a.pushData(rounds).op(LDI).op(STIV);
    a.jump(JMP, f + ".done");
}
