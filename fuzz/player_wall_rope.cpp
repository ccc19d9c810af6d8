// The wall rope: the player stands 30 before a wall of the static world and the targeting offers
// the rope to an anchor on its top edge on every frame. The input's first byte chooses the set-up:
// its low five bits (modulo 17) give the segment count of the rope body the player holds, bit 5
// offers the corner's request instead of the wall's, bit 6 puts the player before a wall 200
// high instead of 120, bit 7 puts it (and the anchor) past the floor's end, over nothing. The
// next 132 bytes are the words 1110 to 1115, 1285 to 1290 and 1485 to 1505, written over sane
// ones at the start (a shorter input writes the leading words only). Up to 600 frames follow,
// two bytes each: the move stick's x and y folded into one byte (high and low nibble), then a
// byte whose bit 0 kills the player, bit 1 takes the rope body away from it for good and bit 2
// ends the arrival at the wall (the level has no animations, whose end would).
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/RopeBodyFake.h"
#include "support/ScriptAssembler.h"
#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

using namespace vsm;

constexpr int kFrames = 600;
constexpr size_t kFrameBytes = 2;
constexpr std::pair<int, int> kWordRuns[] = {{1110, 1115}, {1285, 1290}, {1485, 1505}};
constexpr size_t kWordBytes = 4 * (6 + 6 + 21);
constexpr float kFaceY = 30.0f, kLowTop = 120.0f, kHighTop = 200.0f;
// The floor ends at x = 150; the far start stands past it.
constexpr float kLowX = 0.0f, kHighX = 100.0f, kFarX = 300.0f;

// The level script sets nothing of its own: the start and the fuzzed words stand.
std::vector<uint8_t> scriptModule() {
    ScriptAssembler a;
    a.dataWord(0);
    a.label("zero").enter().pushi(0).op(SETRET).leave();
    a.exportCode("PlayerSetSetting", "zero");
    a.exportCode("PlayerSetInitState", "zero");
    return a.build();
}

// A block on the floor: its top and the face towards -y with its ends.
void block(WorldBuilder& w, float x0, float x1, float top) {
    const float y0 = kFaceY, y1 = kFaceY + 40.0f;
    const float topMin[3] = {x0, y0, top}, topMax[3] = {x1, y1, top};
    w.AxisFace(2, top, -1, topMin, topMax);
    const float fMin[3] = {x0, y0, 0}, fMax[3] = {x1, y0, top};
    w.AxisFace(1, y0, +1, fMin, fMax);
    const float eMin[3] = {0, y0, 0}, eMax[3] = {0, y1, top};
    w.AxisFace(0, x0, +1, eMin, eMax);
    w.AxisFace(0, x1, -1, eMin, eMax);
}

void buildRoom(sMEMX* pool) {
    WorldBuilder w;
    const float mn[3] = {-200, -200, -10}, mx[3] = {400, 200, 260};
    w.Zone(mn, mx, ISP_ZONE_PORTAL, 0);
    w.CellPerZone();
    const float floorMin[3] = {-150, -150, 0}, floorMax[3] = {150, 150, 0};
    w.AxisFace(2, 0, -1, floorMin, floorMax);
    block(w, kLowX - 40, kLowX + 40, kLowTop);
    block(w, kHighX - 40, kHighX + 40, kHighTop);
    w.Install(pool);
}

// The boxes, gravity, the ledge's words and the rope's, as a level script would give them.
void saneWords(ZVBHV_PLR_SETTINGS& s) {
    const float stand[7] = {0, 18, 3, 2, 16, 16, 16}, crouch[7] = {0, 11, 3, 2, 9, 9, 9};
    for (int i = 0; i < 7; ++i) {
        s.SetFloat(PLRSET_VOLUME_STAND + i, stand[i]);
        s.SetFloat(PLRSET_VOLUME_CROUCH + i, crouch[i]);
        s.SetFloat(PLRSET_VOLUME_ROPE + i, stand[i]);
    }
    const std::pair<int, float> words[] = {
        {1357, 0.08f}, {1358, 1.0f},  {1359, 0.5f},   {1168, 0.2f},  {1170, 0.2f},  {1462, 17.5f},
        {1463, 6.0f},  {1464, 5.0f},  {1465, 0.2f},   {1466, 1.0f},  {1467, 2.0f},  {1468, 0.5f},
        {1469, 1.0f},  {1474, 4.0f},  {1475, 2.0f},   {1479, 7.0f},  {1481, 0.3f},  {1482, 0.3f},
        {1489, 0.4f},  {1490, 0.25f}, {1497, 1.0f},   {1499, 1.0f},  {1110, 0.5f},  {1111, 0.5f},
        {1112, 0.5f},  {1113, 0.4f},  {1114, 1.0f},   {1115, 1.2f},  {1285, 0.0f},  {1286, 0.5f},
        {1287, 1.0f},  {1485, 2.0f},  {1487, 150.0f}, {1500, 0.25f}, {1501, 0.25f}, {1502, 0.25f},
        {1503, 0.25f}, {1504, 20.0f}, {1505, 4.0f}};
    for (const auto& [word, value] : words) {
        s.SetFloat(word, value);
    }
    s.SetWord(PLRSET_RANGE_WALLROPE + PLRSET_RANGE_BOUNDS, 3);
    s.SetWord(PLRSET_ROPE_SEGMENTS, 12);
}

void fuzzedWords(ZVBHV_PLR_SETTINGS& s, const uint8_t* bytes, size_t size) {
    size_t at = 0;
    for (const auto& [first, last] : kWordRuns) {
        for (int word = first; word <= last && at + 4 <= size; ++word, at += 4) {
            uint32_t v;
            std::memcpy(&v, bytes + at, 4);
            s.SetWord(word, v);
        }
    }
}

float axis(unsigned nibble) {
    return (float(nibble) - 8.0f) / 8.0f;
}

int runInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> module = scriptModule();
    FuzzPlayerLevel level(FuzzPlayerLevel::Config(), buildRoom);
    if (!level.Ready()) {
        return 0;
    }
    const uint8_t setup = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data, --size;
    }
    const uint8_t* words = data;
    const size_t wordBytes = std::min(size, kWordBytes);
    data += wordBytes, size -= wordBytes;

    ScriptRig rig(module);
    qenVSSvc_SetLevel({rig.engine, rig.thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
    ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
    bhvGlobalFlags = 0;

    const bool high = setup & 0x40, far = setup & 0x80;
    const float x = far ? kFarX : high ? kHighX : kLowX;
    const MTH_VECTOR3 anchor{x, kFaceY, high ? kHighTop : kLowTop};
    const uint32_t request = (setup & 0x20) ? PLR_STATUS_CAN_ROPEALONG2 : PLR_STATUS_CAN_ROPEALONG;
    FakeRopeBody::Owned rope;
    if (sQENOBJECT* ro = qenOB_Create(QEN_OBJECT_XNODE, 4, 0)) {
        rope = FakeRopeBody::Make(ro, (setup & 0x1F) % 17);
    }

    if (sQENOBJECT* o = FuzzPlayerLevel::StartPlayer(1)) {
        const float dt = 1.0f / 60;
        uint32_t dtBits;
        std::memcpy(&dtBits, &dt, 4);
        for (int f = 0; f < kFrames; ++f) {
            uint8_t frame[kFrameBytes] = {0x88, 0};
            if (size >= kFrameBytes) {
                std::memcpy(frame, data, kFrameBytes);
                data += kFrameBytes, size -= kFrameBytes;
            }
            sINPCONTROLER& pad = inpControlers[0];
            pad.sticks[0][INP_STICK_X] = axis(frame[0] >> 4);
            pad.sticks[0][INP_STICK_Y] = axis(frame[0] & 15);
            pad.sticks[0][2] =
                std::min(1.0f, std::hypot(pad.sticks[0][INP_STICK_X], pad.sticks[0][INP_STICK_Y]));
            ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0];
            if (p && f == 0) {
                for (ZVBHV_PLR_SETTINGS* s : {&p->GetSettings(), &p->GetSettingsBackup()}) {
                    saneWords(*s);
                    fuzzedWords(*s, words, wordBytes);
                }
                const MTH_VECTOR3 start{x, 0.0f, 0.0f}, heading{0, 1, 0};
                p->Teleport(&start, &heading);
                p->pRope = rope.get();
            }
            if (p && (frame[1] & 2)) {
                // The player forgets a body before it goes, as at the end of the game.
                p->pRope = nullptr;
                rope.reset();
            }
            if (p && (frame[1] & 1)) {
                p->Life.life = 0.0f;
            }
            if (p && (frame[1] & 4) && p->GetCurrentState() == &p->StateRopeAlongG &&
                p->StateRopeAlongG.SubState == ZVBHV_PLR_ROPEALONG_ARRIVE) {
                p->StateRopeAlongG.SubState = ZVBHV_PLR_ROPEALONG_HANG;
                p->CustomSetFocus(1);
            }
            if (p) {
                // As the targeting hands it over each frame that it offers the rope.
                sBHLACTIONINFO* record = ZVBhv_GameManager::HUD.GetTargetInfoPtr();
                record->ActionRay.HitPoint = anchor;
                record->ActionRay.HitNormal = {0, 1, 0};
                p->StatusFlags |= request;
            }
            qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dtBits, 0);
        }
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->ActionRay.HitPoint = {0, 0, 0};
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->ActionRay.HitNormal = {0, 0, 0};
    qenVSSvc_SetLevel({});
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
