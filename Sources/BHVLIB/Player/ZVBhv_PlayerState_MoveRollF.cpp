/*
 * Rolls the player forward, crouched, for as long as the roll's animation lasts. The stick does
 * not set the speed, which comes from the settings through the animation. Being shot or falling
 * can break the roll off; the walks are asked only once the animation has ended.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveRollF.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Roll.h"

namespace {

constexpr float kBlendIn = 0.4f;
// The gear's bit that the roll keeps clear.
constexpr uint32_t kGearRollCleared = 0x40;

} // namespace

int ZVBhv_PlayerState_MoveRoll::CheckConditions() {
    return player->CondMovePressed.IsTrue() && player->CondCrouchPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_MoveRollF::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_MOVEROLLF);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    anim->PushAnimStack(ZVBHV_PLR_ANIM_MOVEROLL, kBlendIn, 0, -1.0f, 1.0f, 1.0f,
                        s.Float(PLRSET_MOVEROLLF_SPEED), s.Float(PLRSET_MOVEROLLF_SPEED + 1), 0.0f,
                        nullptr);
    p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    p->ControlFlags |= PLR_CONTROL_CROUCHED;
    p->InputFlags |= PLR_INPUT_CROUCHED;
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->Gear.Flags &= ~kGearRollCleared;
    return 0;
}

int ZVBhv_PlayerState_MoveRollF::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    plrLeaveRoll(p);
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_RELEASE);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

int ZVBhv_PlayerState_MoveRollF::Update60() {
    ZVBhv_Player* p = player;
    // Cleared again each tick, so that a bit set since entry does not last through the roll.
    p->Gear.Flags &= ~kGearRollCleared;
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    // With no head animation the speed is 0 and the player stays in place.
    UpdatePositionFB(head ? head->SpeedMax : 0.0f, 1.0f,
                     p->GetXYAngle() + TurnOffset(PLRSET_VISUALTURN_RANGE, 0.0f));
    SetCrouchState();
    if (SwitchToFirst({&p->StateDieShotC, &p->StateShotC, &p->StateFallS})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (!HeadAnimEnded()) {
        return 0;
    }
    // Crouch decides between the two: still held with forward it gives the crouched walk, released
    // the standing one. If both refuse, the roll ends crouched.
    if (SwitchToFirst({&p->StateMoveCF, &p->StateMoveF})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    return plrRollToStayC(this);
}
