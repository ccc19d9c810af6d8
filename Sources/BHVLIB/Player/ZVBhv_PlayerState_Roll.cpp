/*
 * Runs a crouched roll from entry to exit, with all that depends on direction read from a kind
 * record. Enter loads the settings and starts the animation, Tick moves the player and picks the
 * next state, and Leave takes back settings, crouch and entity velocity. Ticks share the blocked
 * bit, which holds from the first wall contact until the next Init.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Roll.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr uint8_t kRollingVelocity = 255;
constexpr float kRollRate = 1.0f;

} // namespace

void plrLeaveRoll(ZVBhv_Player* player) {
    player->TiltTarget = 0.0f;
    player->StatusFlags &= ~uint32_t(PLR_STATUS_ROLL);
    player->ControlFlags &= ~uint32_t(PLR_CONTROL_CROUCHED);
    player->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHED);
}

int plrRollToStayC(ZVBhv_PlayerState* state) {
    ZVBhv_Player* p = state->GetPlayer();
    state->ClearMovesForStayC();
    p->SetState(&p->StateStayC, 0);
    return 0;
}

int ZVBhv_PlayerState_Roll::Init() {
    ZVBhv_Player* p = player;
    Flags = 0;
    p->VelUnit = 1.0f;
    p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    p->Camera.SetXYAngleAlignLock(p->GetSettings().Float(PLRSET_ALIGN_SPEED), 0.0f, 0.0f);
    return 0;
}

void ZVBhv_PlayerState_Roll::Enter(const sZVBHVPLRROLLKIND& kind, float blendIn) {
    ZVBhv_Player* p = player;
    // The qualified name matters: derived classes call Enter from their own Init, so a virtual
    // call here would recurse without end.
    ZVBhv_PlayerState_Roll::Init();
    LoadSettings(kind.Event);
    // Read only after LoadSettings, so the speeds come from the settings of this roll.
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    // Played at its own rate, like the roll out of a run: a rate range from 0 would freeze the
    // roll at its rate minimum while it moves, and it would never end.
    anim->PushAnimStack(ZVBHV_PLR_ANIM_ROLL, blendIn, 0, -1.0f, kRollRate, kRollRate,
                        s.Float(kind.SpeedWord), s.Float(kind.SpeedWord + 1), 0.0f, nullptr);
    p->ControlFlags |= PLR_CONTROL_CROUCHED;
    p->InputFlags |= PLR_INPUT_CROUCHED;
    p->EntitySetVelocity(kRollingVelocity);
}

void ZVBhv_PlayerState_Roll::Leave() {
    RestoreSettings();
    plrLeaveRoll(player);
    player->EntitySetVelocity(0);
}

int ZVBhv_PlayerState_Roll::Tick(const sZVBHVPLRROLLKIND& kind) {
    ZVBhv_Player* p = player;
    // Rolling never counts as hiding in the shadows.
    p->HideCountdown = p->GetSettings().Float(PLRSET_HIDE_DELAY);
    sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    if (p->MotionSolver.flags & ZVBHV_PLR_SOLVER_WALL) {
        if (head) {
            head->Speed = head->RateMax;
        }
        // Once set, the bit skips the movement branch even when the wall is gone, so a blocked
        // roll plays out on the spot.
        Flags |= ZVBHV_PLR_ROLL_BLOCKED;
    } else if (!(Flags & ZVBHV_PLR_ROLL_BLOCKED)) {
        SetVelUnit(p->SmoothingDivisor(kind.SmoothingWord));
        if (p->VelUnit > 0.0f && head) {
            head->Speed = head->RateMin;
            const int active = (kind.Forward ? p->CondMoveForwardPressed.IsTrue()
                                             : p->CondMoveBackwardPressed.IsTrue())
                                   ? 1
                                   : 0;
            // The heading is the facing plus the kind's direction: 0 rolls ahead, PLR_PI rolls the
            // opposite way without turning the player.
            UpdatePositionFB(head->SpeedMax, 1.0f,
                             p->GetXYAngle() + kind.Direction +
                                 TurnOffset(kind.TurnRangeWord, 0.0f, active));
        }
    }
    SetCrouchState();
    // These states can cut the roll short on any tick; the ones further down wait for the
    // animation to end.
    if (SwitchToFirst({&p->StateDieShotC, &p->StateHide, &p->StateShotC, &p->StateFallS})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (!HeadAnimEnded()) {
        return 0;
    }
    ZVBhv_PlayerState* crouched =
        kind.Forward ? static_cast<ZVBhv_PlayerState*>(&p->StateMoveCF) : &p->StateMoveCB;
    ZVBhv_PlayerState* walk =
        kind.Forward ? static_cast<ZVBhv_PlayerState*>(&p->StateMoveF) : &p->StateMoveB;
    if (SwitchToFirst({&p->StateReset, crouched, walk})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (p->CondCrouchPressed.IsTrue()) {
        return plrRollToStayC(this);
    }
    // Set before the switch, so the bit is already in place when the standing state takes over.
    p->StateStay.Flags |= ZVBHV_PLR_STAY_FROMCROUCH;
    ClearMovesForStay();
    p->SetState(&p->StateStay, 0);
    return 0;
}
