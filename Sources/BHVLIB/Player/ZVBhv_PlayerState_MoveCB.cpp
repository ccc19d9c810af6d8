/*
 * Walks the player backward while crouched, with the shared crouched helpers doing entry, movement
 * and exit. The tick moves first, then asks the other states, and applies the stick rules only
 * when they have all refused. StateMoveB is among those asked: it accepts once crouch is released
 * with backward still pressed.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveCB.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr int kRateWord = 270;
constexpr int kSpeedWord = 1174;
// Play rate 0.9 to 1.1, then speed 0.08 to 0.16.
constexpr float kBounds[4] = {0.9f, 1.1f, 0.08f, 0.16f};

} // namespace

int ZVBhv_PlayerState_MoveCB::Init() {
    EnterCrouched(ZVBHV_PLR_SETTING_MOVECB, ZVBHV_PLR_ANIM_CROUCHBACK, kRateWord, kSpeedWord,
                  kBounds);
    return 0;
}

int ZVBhv_PlayerState_MoveCB::Shut() {
    LeaveCrouched();
    return 0;
}

int ZVBhv_PlayerState_MoveCB::CheckConditions() {
    return player->CondMoveBackwardPressed.IsTrue() && player->CondCrouchPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_MoveCB::Update60() {
    ZVBhv_Player* p = player;
    p->Gear.CheckEquipUnequipWeapon(1);
    p->Gear.CheckEquipUnequipDevice(1);
    CrouchedMove(p->GetXYAngle() + PLR_PI + TurnOffset(PLRSET_VISUALTURN_RANGE_BACK, 0.0f));
    if (ZVBhv_Condition::IsBlockingDevice()) {
        return StopCrouchedForDevice();
    }
    if (SwitchToFirst({&p->StateReset, &p->StateDieShotC, &p->StateHide, &p->StateShotC,
                       &p->StateFatalityCombos, &p->StatePlayMessage, &p->StateCustomAnim,
                       &p->StateFallS, &p->StateMoveB})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    return CrouchedDirection(-1.0f);
}
