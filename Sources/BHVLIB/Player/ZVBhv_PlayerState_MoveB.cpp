/*
 * Walks the player backward without turning them round: each tick writes the speed table, turns
 * the body, smooths the stick and moves, and only then looks for a state to hand over to. Blocking
 * devices and interrupting states come before the stick's own rules, which depend on the control
 * layout. A condition set by hand before a hand-over makes the next state's CheckConditions accept
 * in the same tick.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveB.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

// With the bounds 0, 0.8 and 1, a magnitude of 0.5 falls in the first range, at 0.066 to 0.135;
// past 0.8 the speed jumps to at least 0.38.
constexpr sZVBHVPLRMOVERANGE kRanges[] = {
    {ZVBHV_PLR_ANIM_WALKBACK, 260, 0.8f, 1.2f, 1140, 0.066f, 0.135f, 0},
    {ZVBHV_PLR_ANIM_RUNBACK, 310, 0.8f, 1.2f, 1142, 0.38f, 0.4f, 255},
};
constexpr float kStickDead = 0.2f;

} // namespace

const sZVBHVPLRMOVETABLE ZVBhv_PlayerState_MoveB::Table = {
    PLRSET_RANGE_BACKWARD, 3, {0.0f, 0.8f, 1.0f}, kRanges, true};

int ZVBhv_PlayerState_MoveB::Init() {
    EnterStanding(ZVBHV_PLR_SETTING_MOVEB);
    return 0;
}

int ZVBhv_PlayerState_MoveB::Shut() {
    LeaveStanding();
    return 0;
}

int ZVBhv_PlayerState_MoveB::CheckConditions() {
    return player->CondMoveBackwardPressed.IsTrue() && !player->CondCrouchPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_MoveB::Update60() {
    ZVBhv_Player* p = player;
    BeginTick(Table);
    p->Update60XYAngle(1.0f);
    SmoothStick();
    const float s = p->VelUnit;
    if (s > 0.0f) {
        float t = 0.0f;
        const int r = GetRange(Table.Words, s, &t);
        const float v = FollowRange(Table, r, t);
        // The half turn sends the movement behind the player while the facing stays as it is.
        const float angle =
            p->GetXYAngle() + PLR_PI + TurnOffset(PLRSET_VISUALTURN_RANGE_BACK, p->InputDirGetX());
        UpdatePositionFB(v, 1.0f, angle);
    }

    if (ZVBhv_Condition::IsBlockingDevice()) {
        return StopForDevice();
    }
    if (SwitchToFirst({&p->StateReset, &p->StatePlayMessage, &p->StateFusion, &p->StateCustomAnim,
                       &p->StateRepulse, &p->StateFatalityCombos, &p->StateDieShot, &p->StateHide,
                       &p->StateShot, &p->StatePunchKick, &p->StateFallS})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }

    if (Layout0()) {
        if (!p->CondMoveBackwardPressed.IsTrue() &&
            SwitchToFirst({&p->StateMoveL, &p->StateMoveR, &p->StateMoveF, &p->StateMoveCF})) {
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        if (p->StateStay.CheckConditions() == 0) {
            return Stop();
        }
    } else {
        // Here the stick decides, not the buttons: y at 0 or above ends the backward walk. With x
        // 0.5 and y 0 the magnitude 0.5 is over the dead zone, so a forward walk is tried,
        // standing or crouched by the crouch condition.
        const float y = p->InputDirGetY();
        if (y >= 0.0f) {
            if (p->InputDirGetMagnitude() <= kStickDead) {
                return Stop();
            }
            p->CondMoveForwardPressed.Set(ZVBHV_CONDITION_TRUE);
            if (SwitchToFirst({&p->StateMoveF, &p->StateMoveCF})) {
                return ZVBHV_PLR_STATE_SWITCHED;
            }
            return Stop();
        }
    }

    // Asked afresh: the crouch may have been forced for this frame.
    p->CondCrouchPressed.Reset();
    if (p->CondCrouchPressed.IsTrue()) {
        // StateMoveCB needs backward and crouch together; crouch was just found true.
        p->CondMoveBackwardPressed.Set(ZVBHV_CONDITION_TRUE);
        return SwitchToFirst({&p->StateMoveCB});
    }
    return SwitchToFirst({&p->StateStayC});
}
