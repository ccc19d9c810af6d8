/*
 * Walks the player forward while crouched, the counterpart of the crouched backward walk without
 * its half turn. The gear's buttons and the movement come before any change of state, and the
 * stick rules come last.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveCF.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr int kRateWord = 266;
constexpr int kSpeedWord = 1172;
constexpr float kBounds[4] = {0.9f, 1.1f, 0.08f, 0.16f};

} // namespace

int ZVBhv_PlayerState_MoveCF::Init() {
    EnterCrouched(ZVBHV_PLR_SETTING_MOVECF, ZVBHV_PLR_ANIM_CROUCHWALK, kRateWord, kSpeedWord,
                  kBounds);
    return 0;
}

int ZVBhv_PlayerState_MoveCF::Shut() {
    LeaveCrouched();
    return 0;
}

int ZVBhv_PlayerState_MoveCF::CheckConditions() {
    return player->CondMoveForwardPressed.IsTrue() && player->CondCrouchPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_MoveCF::Update60() {
    ZVBhv_Player* p = player;
    p->Gear.CheckEquipUnequipWeapon(1);
    p->Gear.CheckEquipUnequipDevice(1);
    CrouchedMove(p->GetXYAngle() + TurnOffset(PLRSET_VISUALTURN_RANGE, 0.0f));
    if (ZVBhv_Condition::IsBlockingDevice()) {
        return StopCrouchedForDevice();
    }
    // StateMoveClimbF stands before StateFallS, so lowering over a marked edge is tried before
    // falling from it. StateMoveF takes over when crouch is released with forward still pressed.
    if (SwitchToFirst({&p->StateReset, &p->StateDieShotC, &p->StateShotC, &p->StateHide,
                       &p->StateFatalityCombos, &p->StatePlayMessage, &p->StateCustomAnim,
                       &p->StateMoveClimbF, &p->StateFallS, &p->StateMoveF})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    return CrouchedDirection(1.0f);
}
