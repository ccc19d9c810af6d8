// The player's states in a room with a low corner, a platform 40 high, the sample's course (a
// balcony with stairs, and a lip along the balcony's front edge marked for lowering over) and a
// crate marked for clambering: the input's first byte chooses the start (bit 0: the level
// script's start answer is 1, crouched; bit 1: the player is put on the floor, as a script
// selecting that state would, after its first frame; bit 2: it starts under the low ceiling;
// bits 3 to 5: after its first frame a script selects the dodge roll forward or backward, the
// brake, the stop at a wall, the turn round, or the fall to the left or right (1 to 7); bit 6: it
// starts on the platform; bit 7 instead puts it by the course, facing the way it can go: with bit
// 6 in the air before the balcony's face, with bit 2 before the crate, else at the lip on the
// balcony; with bits 6 and 2 both, by the ladder on the balcony's west face, which the HUD
// offers: bit 1 asks for the pipe instead of the ladder, bit 0 at the top instead of the foot,
// raised on the second frame). The boxes, the falls' gravity, the rolls' speeds, the ledge's
// words and the wall hug's first three are fixed at the start; the next 412 bytes are the words
// 1371 to 1473 that the level script writes into the settings block at every state's settings
// event (a shorter input writes the leading words only). Up to 240 frames follow, each from
// three bytes: eight buttons held, the move stick's x and y folded into one byte (high and low
// nibble), and the camera stick's x. A frame with all eight buttons held also hits the player:
// a move byte of 0xE0 and up asks for the continue, any other is a shot of the type in its low
// five bits, along the move stick, of the camera byte's damage (0 to 1). A frame with all but the
// eighth button held offers a guard's body lying by the player and asks to pick it up: its
// posture is the move byte's low nibble, the pick-up place and facing come from the camera byte.
// Past the 240 frames, in this order, each optional: "TKDN" and six bytes start a close-combat
// state at a frame (the first byte) by the second byte mod 3: the takedown combo on a guard 5
// ahead, whose counter answers after the fourth byte's low six bits in frames, won when its bit 6
// is set (won: the third byte mod 15 is the kind; lost: 12 to 14 by the fifth byte mod 3), the
// takedown itself with the third byte as its kind (any, as a script may leave it), or the
// scripted melee chain; the fifth byte's bit 2 arms the guard, bit 3 leaves the takedown without
// one; the sixth seeds the random draws. Then bytes that announce a radio message and a hint
// passage on the second frame (see `Tail`). After the tail's bytes a rope block: a byte whose low
// five bits (taken modulo 17) give the segment count of the rope body the player holds and whose
// bit 7 raises the rope request on every frame, the anchor hanging 90 over the start; then up to
// 27 words 1488 to 1514 written at the start.
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_XGone.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/PlayerCourse.h"
#include "support/RopeBodyFake.h"
#include "support/ScriptAssembler.h"
#include "support/TargetFakes.h"
#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using namespace vsm;

constexpr int kFirstWord = 1371;
constexpr int kLastWord = 1473;
constexpr size_t kWordBytes = 4 * size_t(kLastWord - kFirstWord + 1);
constexpr int kFrames = 240;
constexpr size_t kFrameBytes = 3;
constexpr float kPlatformTop = 40.0f;
constexpr int kFirstRopeWord = 1488;
constexpr int kLastRopeWord = 1514;
constexpr size_t kRopeWordBytes = 4 * size_t(kLastRopeWord - kFirstRopeWord + 1);
constexpr float kAnchorHeight = 90.0f;

// The standing and crouched boxes (18 and 11 high, 3 wide each way, stepping 2), gravity and its
// factors, the rolls' speed ranges and the ledge's words, which the script does not write before
// the states' events (those rewrite the ledge's words up to 1473).
void fixedWords(ZVBHV_PLR_SETTINGS& s) {
    const float stand[7] = {0, 18, 3, 2, 16, 16, 16}, crouch[7] = {0, 11, 3, 2, 9, 9, 9};
    for (int i = 0; i < 7; ++i) {
        s.SetFloat(PLRSET_VOLUME_STAND + i, stand[i]);
        s.SetFloat(PLRSET_VOLUME_CROUCH + i, crouch[i]);
    }
    s.SetFloat(1357, 0.08f);
    s.SetFloat(1358, 1.0f);
    s.SetFloat(1359, 0.5f);
    for (int w : {1124, 1126, 1138}) {
        s.SetFloat(w, 0.4f);
        s.SetFloat(w + 1, 0.8f);
    }
    const std::pair<int, float> ledge[] = {{1168, 0.2f}, {1170, 0.2f}, {1462, 17.5f}, {1463, 6.0f},
                                           {1464, 5.0f}, {1465, 0.2f}, {1466, 1.0f},  {1467, 2.0f},
                                           {1468, 0.5f}, {1469, 1.0f}, {1474, 4.0f},  {1475, 2.0f},
                                           {1479, 7.0f}, {1481, 0.3f}, {1482, 0.3f}};
    for (const auto& [word, value] : ledge) {
        s.SetFloat(word, value);
    }
    // The wall hug's stick smoothing, feet probe and entry time (its other words come with the
    // events); from before the balcony's face it is entered by walking into the face.
    const std::pair<int, float> wall[] = {{1366, 4.0f}, {1368, 5.0f}, {1370, 0.5f}};
    for (const auto& [word, value] : wall) {
        s.SetFloat(word, value);
    }
}

// "PlayerSetSetting": for every state's event (3 and up) copies `count` words of the table into
// the block from word 1371; "PlayerSetInitState" answers `start`.
struct Script {
    uint32_t count = 0, index = 0, start = 0, table = 0;
    std::vector<uint8_t> module;

    Script() {
        ScriptAssembler a;
        count = a.dataWord(0);
        index = a.dataWord(0);
        start = a.dataWord(0);
        table = a.dataWord(0);
        for (size_t i = 1; i < kWordBytes / 4; ++i) {
            a.dataWord(0);
        }
        // Frame: block +8, event +12, object +16.
        a.label("set").enter();
        a.op16(PUSHFRAME, 12).op(LDI).pushi(3).op(LTI).jump(JNZ, "done");
        a.pushData(index).pushi(0).op(STIV);
        a.label("loop");
        a.pushData(index).op(LDI).pushData(count).op(LDI).op(LTI).jump(JZ, "done");
        a.op16(PUSHFRAME, 8).op(LDP).pushData(index).op(LDI).pushi(kFirstWord).op(ADDI);
        a.pushi(4).op(MULI).op(ADDPI);
        a.pushData(table).pushData(index).op(LDI).pushi(4).op(MULI).op(ADDPI).op(LDI);
        a.op(STIV);
        a.pushData(index).pushData(index).op(LDI).op(INCI).op(STIV);
        a.jump(JMP, "loop");
        a.label("done").pushi(0).op(SETRET).leave();
        a.label("start").enter().pushData(start).op(LDI).op(SETRET).leave();
        a.exportCode("PlayerSetSetting", "set");
        a.exportCode("PlayerSetInitState", "start");
        module = a.build();
    }
};

// The crate marked for clambering. The starts by the course: at the lip on the balcony, in the
// air before the balcony's face, and before the crate.
constexpr float kCrateMin[3] = {-15, 100, 0}, kCrateMax[3] = {15, 130, 10};
constexpr float kAtLip[3] = {180, -142, 60}, kBeforeFace[3] = {180, -136.9f, 45},
                kBeforeCrate[3] = {0, 96, 0};

// A floor 600 by 400 and a ceiling 14 high over x from 50 to 100: room to crouch, not to stand;
// the course stands on the floor.
void buildRoom(sMEMX* pool) {
    WorldBuilder w;
    const float mn[3] = {-200, -200, -10}, mx[3] = {400, 200, 100};
    w.Zone(mn, mx, ISP_ZONE_PORTAL, 0);
    w.CellPerZone();
    const float floorMin[3] = {-200, -200, 0}, floorMax[3] = {400, 200, 0};
    w.AxisFace(2, 0, -1, floorMin, floorMax);
    addPlayerCourseFaces(w, 0);
    const float lowMin[3] = {50, -200, 14}, lowMax[3] = {100, 200, 14};
    w.AxisFace(2, 14, +1, lowMin, lowMax);
    const float topMin[3] = {-150, -50, kPlatformTop}, topMax[3] = {-100, 50, kPlatformTop};
    w.AxisFace(2, kPlatformTop, -1, topMin, topMax);
    w.Install(pool);
}

// An extruded box of a surface kind that the player's rays and volumes meet.
void markedBox(int16_t tag, const float (&mn)[3], const float (&mx)[3], uint8_t surface) {
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, tag, 0);
    if (!o) {
        return;
    }
    const MTH_VECTOR3 outline[4] = {
        {mn[0], mn[1], 0}, {mx[0], mn[1], 0}, {mx[0], mx[1], 0}, {mn[0], mx[1], 0}};
    qenOB_XGONE_SetVectors(o, outline, 4);
    sQENOBJ_XGONE* r = qenOB_XGONE_Record(o);
    r->Height = mx[2] - mn[2];
    const MTH_VECTOR3 base{0, 0, mn[2]};
    mthX_SetTranslation(&r->XForm, &base, 1);
    o->pVTable->UpdateXForm(o);
    o->pVTable->UpdateOWBound(o);
    o->LevelFileWord = surface;
    qenISP_ObjectSetCollide(o, true);
    qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
}

// The helper a ladder's marker spawns: a plain behaviour of the helper's class.
class LadderHelper : public ZVBhv_Basic {
public:
    explicit LadderHelper(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS& Class() {
        static sQENZVCLASS cls = bhvMakeClass(
            BHVCLASS_Helper, &ZVBhv_Basic::UCID,
            [](sQENOBJECT* object) { return bhvCreate<LadderHelper>(object); }, nullptr, nullptr,
            0xffffffff);
        return cls;
    }
    static sQENZVCLASS& UCID;
    const sQENZVCLASS& GetUCID() const override { return Class(); }
    sQENZVCLASS& GetUCID() override { return Class(); }
    int ClassSize() override { return int(sizeof(LadderHelper)); }
};
sQENZVCLASS& LadderHelper::UCID = LadderHelper::Class();

// The course's ladder marker at its foot or top, its second axis at the face, offered by the
// HUD through a helper.
void offerLadder(bool top) {
    sQENOBJECT* owner = qenOB_Create(QEN_OBJECT_XGONE, 3, 0);
    sQENOBJECT* helper = qenOB_Create(QEN_OBJECT_XNODE, 3, 0);
    if (!owner || !helper || qenBH_Attach(helper, &LadderHelper::Class()) != 1) {
        return;
    }
    const float* at = top ? kCourseLadderTop : kCourseLadderBottom;
    const float* a = kCourseLadderAxis;
    sMTHMATRIX43 m{{{a[1], -a[0], 0}, {a[0], a[1], a[2]}, {0, 0, 1}, {at[0], at[1], at[2]}}};
    mthX_SetRef(&qenOB_XGONE_Record(owner)->XForm, &m, 1);
    owner->pVTable->UpdateXForm(owner);
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper =
        static_cast<ZVBehaviour*>(helper->pBehaviour->pInstance);
    plrPendingSetLinks(owner, nullptr, nullptr);
}

// The input's tail: byte 0 bits 0-1 the message's availability, bit 2 its first head, bit 3 a
// hint passage asked every frame, bit 4 a look-at asked, bit 5 a delay still to run; bytes 1
// to 3 the voices (signed), 4 the message id (signed); 5 the passage's step count (as the zone
// would hand it, unchecked) and 6 its animation (signed); then three steps of a kind byte (0
// none, 1 a camera, 2 a sprite) and three floats (travel, voice start, hold).
struct Tail {
    static constexpr size_t kStepBytes = 13;
    static constexpr size_t kBytes = 7 + 3 * kStepBytes;
    uint8_t bytes[kBytes] = {};
    bool present = false;
    sPLRHINTPASSAGE passage{};

    void Announce(ZVBhv_Player* p) {
        p->MsgAvailable = bytes[0] & 3;
        p->MsgFlags = (bytes[0] >> 2) & 1;
        p->MsgTimer = (bytes[0] & 0x20) ? 0.1f : 0.0f;
        p->MsgVoiceA = int8_t(bytes[1]);
        p->MsgVoiceB = int8_t(bytes[2]);
        p->MsgVoicePlayer = int8_t(bytes[3]);
        p->MsgCallback = int8_t(bytes[4]);
        passage = {};
        passage.Count = bytes[5];
        passage.Anim = int8_t(bytes[6]);
        for (int i = 0; i < PLR_HINT_STEPS; ++i) {
            const uint8_t* b = bytes + 7 + size_t(i) * kStepBytes;
            sPLRHINTSTEP& step = passage.Steps[i];
            std::memcpy(&step.Travel, b + 1, 4);
            std::memcpy(&step.VoiceAt, b + 5, 4);
            std::memcpy(&step.Hold, b + 9, 4);
            if (b[0] == 1) {
                step.LookAt = qenOB_Create(QEN_OBJECT_CAMERA, 3, 0);
                if (step.LookAt) {
                    auto* view = static_cast<sQENOBJ_CAMERA*>(step.LookAt->pTypeData.get());
                    *view = {};
                    view->From = {float(i) * 10.0f, 20.0f, 30.0f};
                    view->Fov = 1.0f;
                }
            } else if (b[0] == 2) {
                step.LookAt = qenOB_Create(QEN_OBJECT_SPRITE, 3, 0);
            }
        }
        plrPendingSetHintPassage(&passage);
        if (bytes[0] & 0x10) {
            p->StatusFlags |= PLR_STATUS_LOOKAT;
        }
    }
};

// The close-combat state an input's tail asks for.
struct CloseCombat {
    bool on = false;
    uint8_t frame = 0, which = 0, kind = 0, counter = 0, guard = 0, seed = 0;
};
constexpr uint8_t kCloseCombatTag[4] = {'T', 'K', 'D', 'N'};

// The combo's counter: running until its frame, then the verdict.
struct ComboCounter {
    int answerAt = 0, frame = 0, verdict = 1;
};
ComboCounter gCounter;

int answerCounter(void*, const char* call, int, const char*) {
    if (std::strcmp(call, "HUDCombos.Update") != 0) {
        return 0;
    }
    return gCounter.frame >= gCounter.answerAt ? gCounter.verdict : 0;
}

void startCloseCombat(ZVBhv_Player* p, const CloseCombat& c) {
    for (unsigned& s : __mthrndseed) {
        s = c.seed;
    }
    const float a = p->GetXYAngle();
    const MTH_VECTOR3 at{p->Position.x + 5.0f * std::sin(a), p->Position.y - 5.0f * std::cos(a),
                         p->Position.z};
    FakeGuard* guard = nullptr;
    if (sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, 3, 0)) {
        MTH_VECTOR3 place = at;
        o->pVTable->SetPosition(o, &place);
        if (qenBH_Attach(o, &FakeGuard::UCID) == 1) {
            guard = static_cast<FakeGuard*>(o->pBehaviour->pInstance.get());
            guard->hasGun = (c.guard >> 2) & 1;
        }
    }
    switch (c.which % 3) {
        case 0: {
            sBHLACTIONINFO& r = *ZVBhv_GameManager::HUD.GetTargetInfoPtr();
            r.ActionType = BHL_ACTION_TYPE_TAKEDOWN;
            r.ObjectFlags = 0;
            r.pHelper = guard;
            p->StatusFlags |= PLR_STATUS_CAN_FATALITY;
            p->CondFatalityPossible.Reset();
            p->Target.FatalityA = c.kind % 15;
            p->Target.FatalityB = 12 + c.guard % 3;
            p->Target.FatalityPosA = p->Target.FatalityPosB = at;
            p->Target.FatalityAxis = {0, 1, 0};
            gCounter = {c.frame + (c.counter & 0x3F), c.frame, (c.counter & 0x40) ? 3 : 1};
            if (p->StateFatalityCombos.CheckConditions() == 0) {
                p->SetState(&p->StateFatalityCombos, 0);
            }
            break;
        }
        case 1:
            p->StateFatality.Kind = int8_t(c.kind);
            p->StateFatality.Direction = {0, 1, 0};
            p->StateFatality.HoldGuard((c.guard & 8) ? nullptr : guard);
            p->SetState(&p->StateFatality, 0);
            break;
        default:
            p->SetState(&p->StatePunchKick, 0);
            break;
    }
}

// A guard's body: the dead body's class, answering nothing.
class FuzzBody : public ZVBhv_Basic {
public:
    explicit FuzzBody(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS& Class() {
        static sQENZVCLASS cls = bhvMakeClass(
            BHVCLASS_DeadNpcNg, &ZVBhv_Basic::UCID,
            [](sQENOBJECT* object) { return bhvCreate<FuzzBody>(object); }, nullptr, nullptr,
            0xffffffff);
        return cls;
    }
    const sQENZVCLASS& GetUCID() const override { return Class(); }
    sQENZVCLASS& GetUCID() override { return Class(); }
    int ClassSize() override { return int(sizeof(FuzzBody)); }
};

void offerBody(ZVBhv_Player* p, uint8_t posture, uint8_t place) {
    sQENOBJECT* body = qenOB_Create(QEN_OBJECT_XNODE, 3, 0);
    sQENOBJECT* helper = qenOB_Create(QEN_OBJECT_XNODE, 3, 0);
    if (!body || !helper || qenBH_Attach(body, &FuzzBody::Class()) != 1 ||
        qenBH_Attach(helper, &LadderHelper::Class()) != 1) {
        return;
    }
    const float dx = float(place & 15) - 8.0f, dy = float(place >> 4) - 8.0f;
    const MTH_VECTOR3 at{p->Position.x + dx, p->Position.y + dy, p->Position.z};
    plrPendingSetBody({{}, {}, int(posture & 15), at});
    plrPendingSetCarry({float(place) / 40.0f, at, {at.x, at.y, at.z + 2.0f}});
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper =
        static_cast<ZVBehaviour*>(helper->pBehaviour->pInstance);
    plrPendingSetLinks(body, nullptr, nullptr);
    p->ControlFlags |= PLR_CONTROL_REQ_GRABBODY;
}

float axis(unsigned nibble) {
    return (float(nibble) - 8.0f) / 8.0f;
}

void padFrame(const uint8_t* bytes, sINPCONTROLER& pad) {
    for (int b = 0; b < 8 && b < INP2_BUTTON_COUNT; ++b) {
        const bool on = bytes[0] & (1u << b);
        const bool was = pad.buttons[b] & INP_BIT_HELD;
        pad.buttons[b] = uint8_t((on ? INP_BIT_HELD : 0) | (on && !was ? INP_BIT_TOUCHED : 0));
    }
    const float stick[2][2] = {{axis(bytes[1] >> 4), axis(bytes[1] & 15)},
                               {(float(bytes[2]) - 128.0f) / 128.0f, 0.0f}};
    for (int s = 0; s < 2; ++s) {
        pad.sticks[s][INP_STICK_X] = stick[s][0];
        pad.sticks[s][INP_STICK_Y] = stick[s][1];
        pad.sticks[s][2] = std::min(1.0f, std::hypot(stick[s][0], stick[s][1]));
    }
}

int runInput(const uint8_t* data, size_t size) {
    static const Script script;
    sQENENGINECONFIG config = FuzzPlayerLevel::Config();
    config.XGoneCount = 3;
    FuzzPlayerLevel level(config, buildRoom);
    if (!level.Ready()) {
        return 0;
    }
    markedBox(2, kCourseLipMin, kCourseLipMax, kCourseLipSurface);
    markedBox(2, kCrateMin, kCrateMax, kCourseCrateSurface);

    const uint8_t start = size > 0 ? data[0] : 0;
    if (size > 0) {
        ++data, --size;
    }
    ScriptRig rig(script.module);
    const size_t settings = std::min(size, kWordBytes);
    const uint32_t words = uint32_t(settings / 4), answer = start & 1;
    std::memcpy(rig.thread->dataBase + script.count, &words, 4);
    std::memcpy(rig.thread->dataBase + script.start, &answer, 4);
    std::memcpy(rig.thread->dataBase + script.table, data, settings);
    data += settings, size -= settings;
    qenVSSvc_SetLevel({rig.engine, rig.thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    // Past the frames: the close-combat block, the message tail, then the rope block.
    const size_t frameBytes = size_t(kFrames) * kFrameBytes;
    CloseCombat combat;
    Tail tail;
    const uint8_t* ropeBlock = nullptr;
    size_t ropeSize = 0;
    if (size > frameBytes) {
        const uint8_t* past = data + frameBytes;
        size_t pastSize = size - frameBytes;
        constexpr size_t kCombatBytes = sizeof kCloseCombatTag + 6;
        if (pastSize >= kCombatBytes &&
            std::memcmp(past, kCloseCombatTag, sizeof kCloseCombatTag) == 0) {
            const uint8_t* t = past + sizeof kCloseCombatTag;
            combat = {true, t[0], t[1], t[2], t[3], t[4], t[5]};
            past += kCombatBytes;
            pastSize -= kCombatBytes;
        }
        if (pastSize > 0) {
            tail.present = true;
            std::memcpy(tail.bytes, past, std::min(pastSize, Tail::kBytes));
        }
        if (pastSize > Tail::kBytes) {
            ropeBlock = past + Tail::kBytes;
            ropeSize = pastSize - Tail::kBytes;
        }
        size = frameBytes;
    }
    const int ropeSegments = ropeBlock ? (ropeBlock[0] & 0x1F) % 17 : -1;
    const bool ropeRequest = ropeBlock && (ropeBlock[0] & 0x80);
    FakeRopeBody::Owned rope;
    MTH_VECTOR3 anchor{0, 0, kAnchorHeight};
    if (ropeBlock) {
        if (sQENOBJECT* ro = qenOB_Create(QEN_OBJECT_XNODE, 4, 0)) {
            rope = FakeRopeBody::Make(ro, ropeSegments);
        }
    }

    gCounter = {};
    const GM_PENDING_RECORDER previousRecorder = gmPendingInstall(&answerCounter, nullptr);
    const HUDCOMBOS_STANDIN previousCombos =
        hudCombosStandIn([](const char* call) { return gmPendingCall(call); });

    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
    ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
    ZVBhv_Player::FCD = {};
    bhvGlobalFlags = 0;

    if (sQENOBJECT* o = FuzzPlayerLevel::StartPlayer(1)) {
        const float dt = 1.0f / 60;
        uint32_t dtBits;
        std::memcpy(&dtBits, &dt, 4);
        for (int f = 0; f < kFrames; ++f) {
            uint8_t pad[kFrameBytes] = {0, 0x88, 128};
            if (size >= kFrameBytes) {
                std::memcpy(pad, data, kFrameBytes);
                data += kFrameBytes, size -= kFrameBytes;
            }
            padFrame(pad, inpControlers[0]);
            ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0];
            if (p && f == 0) {
                // The plasma attack takes the action button wherever nothing else does, so
                // hits and touches reach it under every ceiling of the room.
                ZVBhv_Player::bFusion = 1;
                ZVBhv_GameManager::Cheats |= 0x8000;
                fixedWords(p->GetSettings());
                fixedWords(p->GetSettingsBackup());
                if ((start & 0x84) == 4) {
                    p->Position.x = 75.0f;
                }
                if ((start & 0xC0) == 0x40) {
                    p->Position = {-125.0f, 0.0f, kPlatformTop};
                }
                if (start & 0x80) {
                    const bool face = start & 0x40;
                    const float* at = face ? kBeforeFace : (start & 4) ? kBeforeCrate : kAtLip;
                    const MTH_VECTOR3 position{at[0], at[1], at[2]};
                    const MTH_VECTOR3 heading{0, face ? -1.0f : 1.0f, 0};
                    p->Teleport(&position, &heading);
                }
                if (rope) {
                    p->pRope = rope.get();
                    const size_t n = std::min(ropeSize - 1, kRopeWordBytes) / 4;
                    for (size_t i = 0; i < n; ++i) {
                        uint32_t w;
                        std::memcpy(&w, ropeBlock + 1 + 4 * i, 4);
                        p->GetSettings().SetWord(kFirstRopeWord + int(i), w);
                        p->GetSettingsBackup().SetWord(kFirstRopeWord + int(i), w);
                    }
                    anchor = {p->Position.x, p->Position.y, kAnchorHeight};
                }
            }
            if (p && ropeRequest) {
                // As the targeting hands it over each frame that it offers the rope.
                sBHLACTIONINFO* record = ZVBhv_GameManager::HUD.GetTargetInfoPtr();
                record->ActionRay.HitPoint = anchor;
                record->ActionRay.HitNormal = {0, 1, 0};
                p->StatusFlags |= PLR_STATUS_CAN_ROPE;
            }
            const bool ladder = (start & 0xC4) == 0xC4;
            if (p && f == 0 && ladder) {
                const MTH_VECTOR3 position{kCourseLadderBottom[0] - 10, kCourseLadderBottom[1], 0};
                const MTH_VECTOR3 heading{1, 0, 0};
                p->Teleport(&position, &heading);
                if (start & 1) {
                    const MTH_VECTOR3 onTop{kCourseLadderTop[0] + 10, kCourseLadderTop[1],
                                            kBalconyMax[2]};
                    p->Teleport(&onTop, &heading);
                }
                offerLadder(start & 1);
            }
            if (p && f == 1 && ladder) {
                const uint32_t up = (start & 2) ? PLR_STATUS_CAN_PIPEUP : PLR_STATUS_CAN_LADDERUP;
                const uint32_t down =
                    (start & 2) ? PLR_STATUS_CAN_PIPEDOWN : PLR_STATUS_CAN_LADDERDOWN;
                p->StatusFlags |= (start & 1) ? down : up;
            } else if (p && f == 1 && (start & 2)) {
                p->SetState(&p->StateStayFloor, 0);
            }
            if (p && f == 1 && (start & 0x38)) {
                ZVBhv_PlayerState* scripted[] = {
                    &p->StateRollF,    &p->StateRollB, &p->StateStopF, &p->StateStopWallF,
                    &p->StateMoveTurn, &p->StateFallL, &p->StateFallR};
                p->SetState(scripted[((start >> 3) & 7) - 1], 0);
            }
            if (p && f == 1 && tail.present) {
                tail.Announce(p);
            }
            if (p && f >= 1 && tail.present && (tail.bytes[0] & 8)) {
                p->pHint = static_cast<void*>(p);
            }
            gCounter.frame = f;
            if (p && combat.on && f == combat.frame) {
                startCloseCombat(p, combat);
            }
            if (p && pad[0] == 0x7F) {
                offerBody(p, pad[1], pad[2]);
            }
            if (p && pad[0] == 0xFF) {
                if (pad[1] >= 0xE0) {
                    p->SetContinue();
                } else {
                    ZVBHV_SHOOT shot{};
                    shot.ShootType = pad[1] & 0x1F;
                    shot.Damage = float(pad[2]) / 255.0f;
                    shot.Direction = {axis(pad[1] >> 4), axis(pad[1] & 15), 0.0f};
                    shot.Impact = p->Position;
                    p->OnShoot(&shot);
                }
            }
            qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dtBits, 0);
        }
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    ZVBhv_Player::bFusion = 0;
    ZVBhv_GameManager::Cheats &= ~uint32_t(0x8000);
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr;
    ZVBhv_GameManager::HUD.GetTargetInfoPtr()->ActionRay.HitPoint = {0, 0, 0};
    plrPendingSetLinks(nullptr, nullptr, nullptr);
    plrPendingSetHintPassage(nullptr);
    hudCombosStandIn(previousCombos);
    gmPendingInstall(previousRecorder, nullptr);
    ZVBehaviour::SetTElapseCoef(1.0f);

    qenVSSvc_SetLevel({});
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
