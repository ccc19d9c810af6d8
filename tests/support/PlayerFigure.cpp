#include "support/PlayerFigure.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "BHVLIB/BhvClassIds.h"
#include "CORE/Qen/Qen.h"
#include "support/AnimPackageBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/PlayerRigFigure.h"
#include "support/PlayerSettingsTable.h"
#include "support/SampleModel.h"
#include "support/SamplePlayerSounds.h"
#include "support/SceneBuilder.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

// The roll out of a run keeps the run's top speed range.
constexpr int32_t kRollOutOfRunEvent = 30;
constexpr std::pair<int32_t, float> kRollOutOfRunSpeeds[] = {{1138, 0.531f}, {1139, 0.649f}};
// Pushing and pulling a crate moves it and the figure by the upper speed of each range: heavy
// push and pull, light push and pull, slower than a walk.
constexpr int32_t kPushPullEvent = 3;
constexpr std::pair<int32_t, float> kPushPullSpeeds[] = {
    {1116, 0.15f}, {1117, 0.2f}, {1118, 0.15f}, {1119, 0.2f},
    {1120, 0.25f}, {1121, 0.3f}, {1122, 0.25f}, {1123, 0.3f}};
// Lowering over an edge, hanging, clambering and the ladder and the pipe swing the camera round
// behind the figure: the align lock's speed falling by a step a tick (words 1471 and 1473; 1470,
// its range, is 0).
constexpr int32_t kLedgeEvents[] = {27, 50, 56, 55, 65};
constexpr std::pair<int32_t, float> kLedgeCamera[] = {{1470, 0.0f}, {1471, 12.0f}, {1473, 0.2f}};

} // namespace

namespace {

// The scene file keeps lengths in tenths of world units: the loader scales node places, boxes
// and vertices up by ten.
constexpr float kFileUnit = 10.0f;
// Vertex positions are kept to a tenth of a world unit: a file unit is a hundred of them.
constexpr float kVertexScale = 0.01f;

// A block of the figure on one node, in that node's frame (world units): the node moves it.
struct Limb {
    int node; // scene index
    float mn[3], mx[3];
    uint8_t material; // 0 the cloth, 1 the lighter skin, 2 the goggles
};

// The figure's blocks: legs, hips and torso, neck and head, arms and hands, and goggles. Each
// hangs from its node down to the next (the nodes' offsets are in support/PlayerRigFigure.cpp),
// so the legs swing and the arms follow as the animations turn the nodes. The model looks along
// its +y axis, the way the player's model matrix turns to the facing.
const Limb kLimbs[] = {
    {1, {-2.2f, -1.2f, -1.4f}, {2.2f, 1.2f, 1.0f}, 0},   // hips
    {2, {-0.9f, -0.9f, -4.5f}, {0.9f, 0.9f, 0.4f}, 0},   // thighs
    {3, {-0.9f, -0.9f, -4.5f}, {0.9f, 0.9f, 0.4f}, 0},   //
    {4, {-0.75f, -0.75f, -4.5f}, {0.75f, 0.75f, 0}, 0},  // shins
    {5, {-0.75f, -0.75f, -4.5f}, {0.75f, 0.75f, 0}, 0},  //
    {6, {-0.8f, -0.8f, 0}, {0.8f, 2.4f, 1.0f}, 1},       // feet, the toes ahead (+y)
    {7, {-0.8f, -0.8f, 0}, {0.8f, 2.4f, 1.0f}, 1},       //
    {8, {-1.9f, -1.1f, -1.0f}, {1.9f, 1.1f, 3.0f}, 0},   // waist
    {9, {-2.4f, -1.3f, 0}, {2.4f, 1.3f, 2.2f}, 0},       // chest
    {10, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1.5f}, 1},      // neck
    {11, {-1.2f, -1.3f, -0.2f}, {1.2f, 1.2f, 2.2f}, 1},  // head
    {12, {-0.7f, -0.7f, -3.0f}, {0.7f, 0.7f, 0.6f}, 0},  // upper arms
    {13, {-0.7f, -0.7f, -3.0f}, {0.7f, 0.7f, 0.6f}, 0},  //
    {14, {-0.6f, -0.6f, -3.0f}, {0.6f, 0.6f, 0}, 0},     // forearms
    {15, {-0.6f, -0.6f, -3.0f}, {0.6f, 0.6f, 0}, 0},     //
    {16, {-0.55f, -0.55f, -1.3f}, {0.55f, 0.55f, 0}, 1}, // hands
    {17, {-0.55f, -0.55f, -1.3f}, {0.55f, 0.55f, 0}, 1}, //
    {11, {-0.9f, 1.2f, 0.8f}, {0.9f, 1.6f, 1.4f}, 2},    // goggles on the face (+y, ahead)
};

// The vertex normal's two packed angles (the loader's codec): n = -(cos a cos b, sin a cos b,
// sin b).
uint16_t packedNormal(float x, float y, float z) {
    const float b = std::asin(std::fmax(-1.0f, std::fmin(1.0f, -z)));
    const float a = std::atan2(-y, -x);
    const auto low = uint8_t(int8_t(std::lround(a / 0.024736950f)));
    const auto high = uint8_t(int8_t(std::lround(b / 0.012368475f)));
    return uint16_t(high << 8 | low);
}

// Each block as six faces of their own, so each face is lit flat along its normal.
SceneMesh figureMesh() {
    SceneMesh m;
    m.scale = kVertexScale;
    m.bones = uint32_t(playerFigureNodes().size());
    SceneMesh::Part parts[3] = {{0, {}}, {1, {}}, {2, {}}};
    for (const Limb& l : kLimbs) {
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                // The face's corners in turn around it, seen from outside.
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                const uint16_t first = uint16_t(m.vertices.size());
                float normal[3] = {0, 0, 0};
                normal[axis] = side ? 1.0f : -1.0f;
                for (int k = 0; k < 4; ++k) {
                    const int ku = side ? k : 3 - k; // wound the other way on the low side
                    float p[3];
                    p[axis] = side ? l.mx[axis] : l.mn[axis];
                    p[u] = uv[ku][0] ? l.mx[u] : l.mn[u];
                    p[v] = uv[ku][1] ? l.mx[v] : l.mn[v];
                    SceneVertex vertex;
                    vertex.x = int16_t(std::lround(p[0] * 10.0f));
                    vertex.y = int16_t(std::lround(p[1] * 10.0f));
                    vertex.z = int16_t(std::lround(p[2] * 10.0f));
                    vertex.normal = packedNormal(normal[0], normal[1], normal[2]);
                    vertex.influence = uint16_t(l.node << 8);
                    m.vertices.push_back(vertex);
                }
                for (uint16_t k : {0, 1, 2, 0, 2, 3}) {
                    parts[l.material].corners.push_back(uint16_t(first + k));
                }
            }
        }
    }
    // New vertices must come in order within the parts as written: the cloth's first.
    SceneMesh ordered = m;
    ordered.vertices.clear();
    ordered.parts.clear();
    for (SceneMesh::Part& part : parts) {
        SceneMesh::Part renumbered{part.material, {}};
        std::vector<int> seen(m.vertices.size(), -1);
        for (uint16_t c : part.corners) {
            if (seen[c] < 0) {
                seen[c] = int(ordered.vertices.size());
                ordered.vertices.push_back(m.vertices[c]);
            }
            renumbered.corners.push_back(uint16_t(seen[c]));
        }
        ordered.parts.push_back(renumbered);
    }
    return ordered;
}

// One skin bone a node, parented as the nodes are, each with no rest offset of its own: a
// vertex lies in its node's frame.
std::vector<uint8_t> figureBones() {
    const std::vector<FigureNode>& nodes = playerFigureNodes();
    std::vector<uint8_t> out{uint8_t(nodes.size())};
    for (const FigureNode& n : nodes) {
        const uint8_t* id = reinterpret_cast<const uint8_t*>(&n.id);
        out.insert(out.end(), id, id + 4);
        out.push_back(n.parent < 0 ? uint8_t(255) : uint8_t(n.parent));
        const float f[18] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        const uint8_t* b = reinterpret_cast<const uint8_t*>(f);
        out.insert(out.end(), b, b + sizeof f);
    }
    return out;
}

} // namespace

GdbChunks playerFigureScene() {
    GdbChunks c;
    c.master(0x80020000).master(0x80020003);
    // The animation tests' figure, node for node: the player's animations fit both.
    const std::vector<FigureNode>& nodes = playerFigureNodes();
    c.value(0x2001F, uint32_t(1)).value(0x20004, uint32_t(nodes.size()));
    const uint32_t pelvisId = kRigFigureNodeIds[2]; // skeleton node 2, the pelvis
    // The body's box on the pelvis, as tall as the player and as wide as its collision box.
    const float w = kPlayerHalfWidth / kFileUnit, h = kPlayerHeight / 2 / kFileUnit;
    const float bodyBox[6] = {-w, -w, -h, w, w, h};
    const float jointBox[6] = {-0.05f, -0.05f, -0.05f, 0.05f, 0.05f, 0.05f};
    for (const FigureNode& n : nodes) {
        struct {
            uint32_t unused, id;
            float t[3], q[4];
            int32_t parent;
        } node{0,
               n.id,
               {n.at.x / kFileUnit, n.at.y / kFileUnit, n.at.z / kFileUnit},
               {0, 0, 0, 1},
               n.parent};
        c.value(0x20020, node);
        const bool pelvis = n.id == pelvisId;
        c.slave(0x20021, pelvis ? bodyBox : jointBox, sizeof bodyBox);
        if (!pelvis) {
            continue;
        }
        // The body's model, skinned to every node.
        c.slave(0x20008, bodyBox, sizeof bodyBox);
        sampleMeshChunks(c, figureMesh(), figureBones());
    }
    c.end();
    // Dark blue cloth, lighter hands, neck and head, green goggles; a little self-lit.
    sampleMaterials(c, {{0.15f, 0.2f, 0.45f}, {0.75f, 0.6f, 0.5f}, kSampleGogglesColour});
    c.end().end();
    return c;
}

LevelFileLoad playerFigureData(LevelFileBuilder& lf, int sceneIndex) {
    lf.sharedData(sceneIndex, 8192, kPlayerSceneName);
    return {lf.chunks().size(),
            GdbBuilder().load(kPlayerSceneName, playerFigureScene()).sequence()};
}

void playerObject(LevelFileBuilder& lf, uint32_t uid, int sceneIndex, const MTH_VECTOR3& at,
                  const MTH_VECTOR3& toward) {
    // The player faces a = turn + pi and looks along (sin a, -cos a).
    const float a = std::atan2(toward.x - at.x, at.y - toward.y);
    const float turn = a - 3.14159265f;
    const float c = std::cos(turn), s = std::sin(turn);
    const float placement[12] = {c, s, 0, -s, c, 0, 0, 0, 1, at.x, at.y, at.z};
    uint8_t player[16];
    bhvClassIdBytes(BHVCLASS_Player, player);
    // The figure's scene has no collision nodes: rays (a laser's, a shot's) meet it as its box.
    constexpr uint8_t kHitRayByBox = 0;
    lf.object(QEN_OBJECT_DELMORMESH).uid(uid);
    lf.chunks()
        .master(0x80000009)
        .slaveOf(1, sceneIndex)
        .slave(7, placement, sizeof placement)
        .slaveOf(6, kHitRayByBox)
        .end();
    lf.classId(player).classSetup({}).classSetup({}).classSetup({});
    lf.end();
}

ObjectStartLoad playerAnimsLoad(uint32_t uid) {
    std::vector<uint8_t> loads =
        GdbBuilder()
            .load(kPlayerAnimsName, gdbChunksRead(anmbuild::playerAnimPackage()))
            .sequence();
    const std::vector<uint8_t> sounds = samplePlayerSoundLoads();
    loads.insert(loads.end(), sounds.begin(), sounds.end());
    return {uid, loads};
}

void playerScriptExports(ScriptAssembler& a, int objects, int camera, int excluded) {
    // Among the engine's natives.
    constexpr uint16_t kJitLoadMBA = 155;
    constexpr uint16_t kJitLoadSND = 156;
    constexpr uint16_t kMemcpy = 185;
    // Among the game library's, after the engine's.
    constexpr uint16_t kExcludeCollide = 189 + 191;
    std::vector<uint32_t> words = playerSettingsTable();
    // The course's stairs rise a little more than the rig's step: the sample's figure steps up
    // them standing or crouched.
    for (int volume : {PLRSET_VOLUME_STAND, PLRSET_VOLUME_CROUCH}) {
        const float step = kSampleStepHeight;
        std::memcpy(&words[size_t(volume + 3)], &step, sizeof step);
    }
    // The camera looks down on the figure a little more than the rig's does, with a wider field
    // of view, so that from the orbit distance the whole figure is in view, its feet too.
    std::memcpy(&words[size_t(kSampleDefaultPitchWord)], &kSampleDefaultPitch,
                sizeof kSampleDefaultPitch);
    std::memcpy(&words[size_t(kSampleFieldOfViewWord)], &kSampleFieldOfView,
                sizeof kSampleFieldOfView);
    // The battery does not fill again by itself: the scanner runs it down in the seconds the
    // level's difficulty gives it.
    constexpr float kNoRecharge = 0.0f;
    std::memcpy(&words[size_t(PLRSET_BATTERY_RECHARGE)], &kNoRecharge, sizeof kNoRecharge);
    const uint32_t table = a.dataBytes(words.data(), words.size() * 4);
    const std::string anims = kPlayerAnimsName;
    const uint32_t animsName = a.dataBytes(anims.c_str(), anims.size() + 1);
    std::vector<uint32_t> soundNames;
    for (const SamplePlayerSound& sound : samplePlayerSounds()) {
        soundNames.push_back(a.dataBytes(sound.name, std::strlen(sound.name) + 1));
    }
    // Frame: block +8, event +12, object +16.
    a.label("PlayerSetSetting").enter();
    // The roll out of a run reads its speeds from words its event writes: without them it would
    // roll on the spot.
    a.op16(PUSHFRAME, 12).op(LDI).pushi(kRollOutOfRunEvent).op(EQI);
    a.jump(JZ, "PlayerSetSetting.notRoll");
    for (const auto& [word, speed] : kRollOutOfRunSpeeds) {
        a.op16(PUSHFRAME, 8).op(LDP).pushi(word * 4).op(ADDPI).pushf(speed).op(STFV);
    }
    a.label("PlayerSetSetting.notRoll");
    a.op16(PUSHFRAME, 12).op(LDI).pushi(kPushPullEvent).op(EQI);
    a.jump(JZ, "PlayerSetSetting.notPushPull");
    for (const auto& [word, speed] : kPushPullSpeeds) {
        a.op16(PUSHFRAME, 8).op(LDP).pushi(word * 4).op(ADDPI).pushf(speed).op(STFV);
    }
    a.label("PlayerSetSetting.notPushPull");
    for (int32_t event : kLedgeEvents) {
        const std::string skip = "PlayerSetSetting.notLedge" + std::to_string(event);
        a.op16(PUSHFRAME, 12).op(LDI).pushi(event).op(EQI).jump(JZ, skip);
        for (const auto& [word, value] : kLedgeCamera) {
            a.op16(PUSHFRAME, 8).op(LDP).pushi(word * 4).op(ADDPI).pushf(value).op(STFV);
        }
        a.label(skip);
    }
    a.op16(PUSHFRAME, 12).op(LDI).jump(JNZ, "PlayerSetSetting.done");
    a.sym(uint16_t(objects + kMemcpy)).op16(PUSHFRAME, 8).op(LDP).pushData(table);
    a.pushi(int32_t(words.size() * 4)).xcall(3, 1).op16(RELEASE, 16);
    a.op16(PUSHFRAME, 8).op(LDP).pushi(kPlayerCameraWord * 4).op(ADDPI);
    // The camera object itself, read from its symbol slot.
    a.sym(uint16_t(camera)).op(LDI).op(STIV);
    // The one package serves as both: the body's animations and the takedowns'.
    a.sym(uint16_t(objects + kJitLoadMBA)).pushData(animsName).xcall(1, 1).op16(RELEASE, 8);
    for (int word : {PLRSET_ANIMPACKAGE0, PLRSET_ANIMPACKAGE1}) {
        a.op16(PUSHFRAME, 8).op(LDP).pushi(word * 4).op(ADDPI);
        a.op(PUSHRET).op(STPV);
    }
    // Each sound loads once and serves every word that names it.
    for (size_t i = 0; i < soundNames.size(); ++i) {
        a.sym(uint16_t(objects + kJitLoadSND)).pushData(soundNames[i]).xcall(1, 1);
        a.op16(RELEASE, 8);
        for (int word : samplePlayerSounds()[i].words) {
            a.op16(PUSHFRAME, 8).op(LDP).pushi(word * 4).op(ADDPI);
            a.op(PUSHRET).op(STPV);
        }
    }
    // A walk is heard at half the volume of a run.
    const std::pair<int, float> volumes[] = {{PLRSET_FOOTSTEP_WALK, 0.5f},
                                             {PLRSET_FOOTSTEP_RUN, 1.0f}};
    for (const auto& [word, volume] : volumes) {
        a.op16(PUSHFRAME, 8).op(LDP).pushi(word * 4).op(ADDPI).pushf(volume).op(STFV);
    }
    a.label("PlayerSetSetting.done").pushi(0).op(SETRET).leave();
    a.label("PlayerSetInitState").enter().pushi(0).op(SETRET).leave();
    a.label("PlayerCollisionExclude").enter();
    a.sym(uint16_t(objects + kExcludeCollide)).sym(uint16_t(excluded)).op(LDP).xcall(1, 1);
    a.op16(RELEASE, 8).pushi(0).op(SETRET).leave();
    a.exportCode("PlayerSetSetting", "PlayerSetSetting");
    a.exportCode("PlayerCollisionExclude", "PlayerCollisionExclude");
    a.exportCode("PlayerSetInitState", "PlayerSetInitState");
}
