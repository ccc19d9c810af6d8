/*
 * Plays one arm animation in front of a used object while the game is frozen, then triggers that
 * object. Init takes the helper from the HUD's target info and the arm id from CloseUpRequest,
 * keeps the helper's own object in Target and places the player before the object linked to it.
 * Update60 waits for the animation to end, moves the player to StandPoint and sends Target its
 * action, once per entry as Phase records. Shut lifts the freeze and brings back the HUD unless
 * StateCustom comes next.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_CloseUp.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerCutscenePending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

// The placement before the object: the floor is sought this far out along its axis, the player
// stands a little further and steps back further still once the arm animation is over.
constexpr float kFloorAt = 3.0f;
constexpr float kPlaceAt = 4.0f;
constexpr float kStandAt = 5.0f;
constexpr float kNoLength = 0.0001f;
constexpr float kThreeQuarterTurn = 3.0f * PLR_PI / 2.0f;
constexpr float kCardOffset = 0.07f;
constexpr uint32_t kAllObjects = 0xFFFFFFFFu;
constexpr uint32_t kObjectDrawn = 0x1;

bool IsHelper(ZVBehaviour* bhv) {
    const sQENZVCLASS* cls = bhvClassRecord(BHVCLASS_Helper);
    return bhv && cls && bhv->IsKindOf(*cls);
}

// Event parameters are 32-bit words, so the float travels as its raw bits: -1.0f goes out as
// 0xBF800000, where a plain conversion would lose fractions.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

} // namespace

uint32_t ZVBhv_PlayerState_CloseUp::ArmAnimation(uint32_t arm) {
    switch (arm) {
        case ZVBHV_PLR_ARM_KEYPAD:
            return 134;
        case ZVBHV_PLR_ARM_13:
            return 138;
        case ZVBHV_PLR_ARM_14:
            return 137;
        case ZVBHV_PLR_ARM_SWIPECARD:
            return 139;
        case ZVBHV_PLR_ARM_17:
            return 136;
        default:
            return 0;
    }
}

int ZVBhv_PlayerState_CloseUp::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_CLOSEUP);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    SetFocus(0);
    p->SetFreeMode(1);
    ZVBhv_GameManager::SetFreeze(1);
    ZVBhv_GameManager::HUDEx.Hide();
    ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_LETTERBOX), 0.0f);
    p->Camera.SetState(ZVBHV_PLR_CAM_CLOSEUP, nullptr);

    ZVBehaviour* offered = ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper;
    // Without a valid helper both Target and the linked object stay null: the animation still
    // plays, but the player is not moved and neither event is sent.
    ZVBhv_Helper* helper = IsHelper(offered) ? reinterpret_cast<ZVBhv_Helper*>(offered) : nullptr;
    Target = helper ? offered->GetObject() : nullptr;
    const uint32_t arm = p->CloseUpRequest;
    if (arm == 0) {
        hlpERROR("\"No Custom anim set!!\"");
    }
    PushAnim(ArmAnimation(arm), 0.0f, 0);
    if (arm == ZVBHV_PLR_ARM_SWIPECARD) {
        ShowSwipeCard();
    }

    Phase = 0;
    Placed = 0;
    sQENOBJECT* parent = helper ? plrHelperLinkedObject(helper) : nullptr;
    if (parent) {
        Place(parent);
        // The settings hold a value for each arm id and no more: another id sends the words'
        // preset.
        const float value =
            arm < ZVBHV_PLR_ARM_VALUES ? p->Settings.Float(PLRSET_UNSETFLOATS + int(arm)) : -1.0f;
        qenEV_Send(parent, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), p->GetObject(), 0, Bits(value));
    }
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->Gear.Flags |= ZVBHV_PLR_GEAR_CLOSEUP;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
    return 0;
}

// Flattens the object's second matrix row onto the ground and takes it as the way out from the
// object. With the object at (10, 0) and the axis (0, 2), d is (0, 1): the floor is probed at (10,
// 3), the player is put at (10, 4) and later moved to (10, 5).
void ZVBhv_PlayerState_CloseUp::Place(sQENOBJECT* parent) {
    ZVBhv_Player* p = player;
    const sMTHMATRIX43& m = parent->pVTable->GetXFormPtr(parent)->Ref;
    const float h = std::sqrt(m.m[1][0] * m.m[1][0] + m.m[1][1] * m.m[1][1]);
    const MTH_VECTOR3 at{m.m[3][0], m.m[3][1], m.m[3][2]};
    // The negated comparison refuses a NaN length along with one too short to divide by.
    if (!(h > kNoLength) || !std::isfinite(h) || !std::isfinite(at.x) || !std::isfinite(at.y) ||
        !std::isfinite(at.z)) {
        hlpERROR("close-up object without a horizontal axis, the player stays in place");
        return;
    }
    const MTH_VECTOR3 d{m.m[1][0] / h, m.m[1][1] / h, 0.0f};
    MTH_VECTOR3 from{at.x + kFloorAt * d.x, at.y + kFloorAt * d.y, at.z};
    MTH_VECTOR3 to{from.x, from.y, from.z - 1.0f};
    sQENHITRAY ray;
    p->MotionSolver.InitHitRay(&ray, &from, &to, kAllObjects, 0);
    qenGC_FindHitRay(&ray);
    const float floor = ray.HitPoint.z;
    p->Position = p->PrevPosition = {at.x + kPlaceAt * d.x, at.y + kPlaceAt * d.y, floor};
    p->SetXYAngle(GetAngleInPlayerCoord({-d.x, -d.y, 0.0f}));
    StandPoint = {at.x + kStandAt * d.x, at.y + kStandAt * d.y, floor};
    // Stays 0 when the axis was refused, which keeps Update60 from moving the player to a
    // StandPoint left from an earlier close-up.
    Placed = 1;
}

void ZVBhv_PlayerState_CloseUp::ShowSwipeCard() {
    ZVBhv_Player* p = player;
    ZVBhv_Linker* card = plrSwitchSwipeCard();
    sQENOBJECT* o = card ? card->GetObject() : nullptr;
    sQENOBJECT* self = p->GetObject();
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(self->pTypeData.get());
    if (!o) {
        return;
    }
    o->Flags |= kObjectDrawn;
    sMTHMATRIX43 hand;
    if (self->Type != QEN_OBJECT_DELMORMESH || !mesh ||
        !mesh->GetNodeWorldMatrix(ZVBHV_PLR_NODE_CARDHAND, &hand)) {
        hlpERROR("the player's model has no node for the swipe card");
        return;
    }
    sMTHMATRIX43 turnX, turnZ, m;
    mthCpuMat43_ComputeRotateX(&turnX, kThreeQuarterTurn);
    turnX.m[3][0] = 0.0f;
    turnX.m[3][1] = 0.0f;
    // The X turn carries the card's offset in its translation row; a turn about Z leaves an offset
    // along z unchanged.
    turnX.m[3][2] = kCardOffset;
    mthCpuMat43_ComputeRotateZ(&turnZ, kThreeQuarterTurn);
    sMTHMATRIX43 turned;
    mthMat43_MulMatF(&turned, &turnX, &turnZ);
    mthMat43_MulMatF(&m, &turned, &hand);
    mthX_SetRef(card->VtGetXFormPtr(), &m, 1);
    card->LinkObject(self, int(ZVBHV_PLR_NODE_CARDHAND));
}

int ZVBhv_PlayerState_CloseUp::Update60() {
    ZVBhv_Player* p = player;
    // Phase lets the step back and the action happen a single time. The state is not left here, so
    // later ticks drop out at this test.
    if (Phase != 0 || !HeadAnimEnded()) {
        return 0;
    }
    if (Placed) {
        p->Position = p->PrevPosition = StandPoint;
    }
    if (sQENOBJECT* target = Target) {
        qenEV_Send(target, QEN_EVENT_ACTION, target, 0, 0);
    }
    plrCutsceneCamSetAlreadyIn(1);
    Phase = 1;
    return 0;
}

int ZVBhv_PlayerState_CloseUp::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->Camera.XYAngleView = 0.0f;
    p->SetFreeMode(0);
    SetFocus(1);
    p->Camera.SetBehind();
    // When StateCustom comes next, the freeze, the hidden HUD and the letterbox are handed over as
    // they stand, so normal play does not show for a moment in between.
    if (p->GetNextState() != &p->StateCustom) {
        ZVBhv_GameManager::HUDEx.Show();
        ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
        ZVBhv_GameManager::SetFreeze(0);
    }
    plrCutsceneCamSetAlreadyIn(0);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    if (ZVBhv_Linker* card = plrSwitchSwipeCard()) {
        if (sQENOBJECT* o = card->GetObject()) {
            o->Flags &= ~kObjectDrawn;
        }
    }
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
    Target = nullptr;
    return 0;
}
