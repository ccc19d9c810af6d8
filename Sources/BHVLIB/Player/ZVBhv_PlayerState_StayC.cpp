#include "BHVLIB/Player/ZVBhv_PlayerState_StayC.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr float kIdleBlend = 0.4f;
constexpr float kAfterRollBlend = 0.15f;
constexpr float kTurnRateMin = 0.4f;
constexpr uint32_t kOnceLoop = ZVBHV_ANM_PUSH_LOOP | ZVBHV_ANM_PUSH_ONCE;

} // namespace

int ZVBhv_PlayerState_StayC::Init() {
    LoadSettings(ZVBHV_PLR_SETTING_STAYC);
    ZVBhv_Player* p = player;
    ZVBhv_PlayerState* previous = p->GetPreviousState();
    if (previous == &p->StateStay) {
        PushAnim(ZVBHV_PLR_ANIM_CROUCHDOWN, 0.0f, 0);
    } else if (previous == &p->StateClimb || previous == &p->StateClamber ||
               previous == &p->StateCustom || previous == &p->StatePipe) {
        PushAnim(ZVBHV_PLR_ANIM_CROUCHIDLE, 0.0f, ZVBHV_ANM_PUSH_LOOP);
    } else if (previous == &p->StateRollF || previous == &p->StateRollB) {
        PushAnim(ZVBHV_PLR_ANIM_CROUCHIDLE, kAfterRollBlend, ZVBHV_ANM_PUSH_LOOP);
    }
    p->TiltTarget = 0.0f;
    p->Camera.AlignOffset = 0.0f;
    p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    p->Camera.SetXYAngleAlignLock(p->GetSettings().Float(PLRSET_ALIGN_SPEED), 0.0f, 0.0f);
    SetCameraViewFlags();
    p->ControlFlags |= PLR_CONTROL_CROUCHED;
    p->InputFlags |= PLR_INPUT_CROUCHED;
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

int ZVBhv_PlayerState_StayC::Shut() {
    RestoreSettings();
    ResetCameraViewFlags();
    player->ControlFlags &= ~uint32_t(PLR_CONTROL_CROUCHED);
    player->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHED);
    player->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_RELEASE);
    player->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

int ZVBhv_PlayerState_StayC::CheckConditions() {
    SetCrouchState();
    if (player->CondMoveForwardPressed.IsTrue() || player->CondMoveBackwardPressed.IsTrue() ||
        player->CondStrafeLeftPressed.IsTrue() || player->CondStrafeRightPressed.IsTrue()) {
        return 1;
    }
    return player->CondCrouchPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_StayC::Update60() {
    ZVBhv_Player* p = player;
    p->Gear.CheckEquipUnequipWeapon(1);
    p->Gear.CheckEquipUnequipDevice(1);
    SetCameraViewFlags();

    if (HeadAnimId() == int(ZVBHV_PLR_ANIM_CROUCHDOWN)) {
        ManageGetShot();
        if (HeadAnimEnded()) {
            PushAnim(ZVBHV_PLR_ANIM_CROUCHIDLE, 0.0f, ZVBHV_ANM_PUSH_LOOP);
        }
        return 0;
    }

    const int direction = p->Camera.GetRotationDirection();
    if (direction != 0) {
        const float x = std::fabs(p->Camera.InputGetX());
        PushAnim(direction == 1 ? ZVBHV_PLR_ANIM_CROUCHTURN1 : ZVBHV_PLR_ANIM_CROUCHTURN2,
                 kIdleBlend, kOnceLoop, -1.0f, kTurnRateMin, 1.0f);
        if (sZVBHVPLRANMANIM_DATA* a = HeadAnim()) {
            a->Speed = kTurnRateMin + (1.0f - kTurnRateMin) * x;
        }
    } else {
        PushAnim(ZVBHV_PLR_ANIM_CROUCHIDLE, kIdleBlend, kOnceLoop);
    }

    p->CondMovePressed.Reset();
    SetCrouchState();

    if (SwitchToFirst({&p->StateReset, &p->StateDieShotC, &p->StateShotC, &p->StateFatalityCombos,
                       &p->StateHide, &p->StatePlayMessage, &p->StateCustomAnim, &p->StateGrabBody,
                       &p->StateSearch})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (!p->CondCrouchPressed.IsTrue() && p->CondCheckVolume.IsTrue()) {
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
        return 0;
    }
    return SwitchToFirst({&p->StateAlongS, &p->StateRopeAlongG, &p->StateRopeCeiling, &p->StatePipe,
                          &p->StateLadder, &p->StateFirstPersonGun, &p->StateMoveCF,
                          &p->StateMoveCB, &p->StateMoveCL, &p->StateMoveCR, &p->StateFallS});
}
