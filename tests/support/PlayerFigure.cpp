#include "support/PlayerFigure.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "CORE/Qen/Qen.h"
#include "support/ChunkBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelImage.h"
#include "support/PlayerSettingsTable.h"
#include "support/SampleModel.h"
#include "support/SceneBuilder.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr int kPelvis = 2;
constexpr int16_t kHalfHeight = int16_t(kPlayerHeight / 2);

// Each node's place: the feet and the pelvis in the model's space, the others on the pelvis.
struct Node {
    float t[3];
    int32_t parent;
};
const Node kNodes[PLRSET_NODE_COUNT] = {
    {{-1.5f, 0, 0.5f}, -1},    // left foot
    {{1.5f, 0, 0.5f}, -1},     // right foot
    {{0, 0, 9}, -1},           // pelvis
    {{-4.5f, 0, -1}, kPelvis}, // hands
    {{4.5f, 0, -1}, kPelvis},  //
    {{0, 0, 8}, kPelvis},      // head
    {{0, 0, 4}, kPelvis},      // chest
    {{-3, 0, 3.5f}, kPelvis},  // upper arms
    {{3, 0, 3.5f}, kPelvis},   //
    {{0, 0, 0}, kPelvis},      //
    {{0, 0, 0}, kPelvis},      //
    {{-1.5f, 0, -2}, kPelvis}, // thighs
    {{1.5f, 0, -2}, kPelvis},  //
    {{-4, 0, 1}, kPelvis},     // forearms
    {{4, 0, 1}, kPelvis},      //
    {{0, 0, 0}, kPelvis},      // the rest on the pelvis
    {{0, 0, 0}, kPelvis},      //
    {{0, 0, 0}, kPelvis},      //
    {{0, 0, 0}, kPelvis},      //
    {{0, 0, 0}, kPelvis},      //
    {{0, 0, 0}, kPelvis},      //
};

} // namespace

GdbChunks playerFigureScene() {
    // Two crossed panels on the pelvis, as tall as the player and as wide as its box.
    const SceneMesh mesh =
        sampleCrossedPanels(int16_t(kPlayerHalfWidth), -kHalfHeight, kHalfHeight);
    GdbChunks c;
    c.master(0x80020000).master(0x80020003);
    c.value(0x2001F, uint32_t(1)).value(0x20004, uint32_t(PLRSET_NODE_COUNT));
    const float w = kPlayerHalfWidth, h = kHalfHeight;
    const float bodyBox[6] = {-w, -w, -h, w, w, h};
    const float jointBox[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    for (int i = 0; i < PLRSET_NODE_COUNT; ++i) {
        const Node& n = kNodes[i];
        struct {
            uint32_t unused, id;
            float t[3], q[4];
            int32_t parent;
        } node{0, kPlayerNodeIds[i], {n.t[0], n.t[1], n.t[2]}, {0, 0, 0, 1}, n.parent};
        c.value(0x20020, node);
        c.slave(0x20021, i == kPelvis ? bodyBox : jointBox, sizeof bodyBox);
        if (i != kPelvis) {
            continue;
        }
        // The body's model, skinned to the pelvis.
        c.slave(0x20008, bodyBox, sizeof bodyBox);
        sampleMeshChunks(c, mesh, kPlayerNodeIds[kPelvis]);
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

void playerScriptExports(ScriptAssembler& a, int objects, int camera) {
    constexpr uint16_t kMemcpy = 185; // among the engine's natives
    const std::vector<uint32_t> words = playerSettingsTable();
    const uint32_t table = a.dataBytes(words.data(), words.size() * 4);
    // Frame: block +8, event +12, object +16.
    a.label("PlayerSetSetting").enter();
    a.op16(PUSHFRAME, 12).op(LDI).jump(JNZ, "PlayerSetSetting.done");
    a.sym(uint16_t(objects + kMemcpy)).op16(PUSHFRAME, 8).op(LDP).pushData(table);
    a.pushi(int32_t(words.size() * 4)).xcall(3, 1).op16(RELEASE, 16);
    a.op16(PUSHFRAME, 8).op(LDP).pushi(kPlayerCameraWord * 4).op(ADDPI);
    // The camera object itself, read from its symbol slot.
    a.sym(uint16_t(camera)).op(LDI).op(STIV);
    a.label("PlayerSetSetting.done").pushi(0).op(SETRET).leave();
    a.label("PlayerSetInitState").enter().pushi(0).op(SETRET).leave();
    a.exportCode("PlayerSetSetting", "PlayerSetSetting");
    a.exportCode("PlayerSetInitState", "PlayerSetInitState");
}
