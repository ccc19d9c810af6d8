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

constexpr int16_t kHalfHeight = int16_t(kPlayerHeight / 2);
// The roll out of a run keeps the run's top speed range.
constexpr int32_t kRollOutOfRunEvent = 30;
constexpr std::pair<int32_t, float> kRollOutOfRunSpeeds[] = {{1138, 0.531f}, {1139, 0.649f}};
// Lowering over an edge, hanging and clambering swing the camera round behind the figure: the
// align lock's speed falling by a step a tick (words 1471 and 1473; 1470, its range, is 0).
constexpr int32_t kLedgeEvents[] = {27, 50, 56};
constexpr std::pair<int32_t, float> kLedgeCamera[] = {{1470, 0.0f}, {1471, 12.0f}, {1473, 0.2f}};

} // namespace

GdbChunks playerFigureScene() {
    // Two crossed panels on the pelvis, as tall as the player and as wide as its box.
    const SceneMesh mesh =
        sampleCrossedPanels(int16_t(kPlayerHalfWidth), -kHalfHeight, kHalfHeight);
    GdbChunks c;
    c.master(0x80020000).master(0x80020003);
    // The animation tests' figure, node for node: the player's animations fit both.
    const std::vector<FigureNode>& nodes = playerFigureNodes();
    const uint32_t pelvisId = kRigFigureNodeIds[2]; // skeleton node 2, the pelvis
    c.value(0x2001F, uint32_t(1)).value(0x20004, uint32_t(nodes.size()));
    const float w = kPlayerHalfWidth, h = kHalfHeight;
    const float bodyBox[6] = {-w, -w, -h, w, w, h};
    const float jointBox[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    for (const FigureNode& n : nodes) {
        struct {
            uint32_t unused, id;
            float t[3], q[4];
            int32_t parent;
        } node{0, n.id, {n.at.x, n.at.y, n.at.z}, {0, 0, 0, 1}, n.parent};
        c.value(0x20020, node);
        const bool pelvis = n.id == pelvisId;
        c.slave(0x20021, pelvis ? bodyBox : jointBox, sizeof bodyBox);
        if (!pelvis) {
            continue;
        }
        // The body's model, skinned to the pelvis.
        c.slave(0x20008, bodyBox, sizeof bodyBox);
        sampleMeshChunks(c, mesh, pelvisId);
    }
    c.end();
    // Dark blue cloth and a lighter blue, a little self-lit.
    const float colours[2][3] = {{0.15f, 0.2f, 0.45f}, {0.3f, 0.4f, 0.7f}}; // two blues
    sampleMaterials(c, colours);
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
    lf.object(QEN_OBJECT_DELMORMESH).uid(uid);
    lf.chunks()
        .master(0x80000009)
        .slaveOf(1, sceneIndex)
        .slave(7, placement, sizeof placement)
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
