#include "BHVLIB/Player/ZVBhv_PlayerState_Pipe.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

int32_t ZVBhv_PlayerState_Pipe::LoopCount = 0;

namespace {

constexpr float kBlendIn = 0.4f;
// Getting on at the bottom of a pipe, or at its top (straight up: the top marker stands where
// the hands hold).
constexpr float kBottomBack = 6.0f;
constexpr float kTopRise = 20.0f;
// The top: the pipe's wall ends this far over the feet and this far along the axis.
constexpr float kTopTestRise = 17.5f;
constexpr float kTopTestReach = 6.5f;
// Hand over hand rises this much a tick.
constexpr float kClimbRise = 0.11f;
// Stepping on from the top: the camera looks from this much lower, and the hands take the pipe
// this much higher than the feet stood.
constexpr float kStepOnExtraHeight = -20.0f;
constexpr float kStepOnRise = 2.7f;
// Getting off at the top lands crouched this far along the axis and this far up.
constexpr float kGetOffAhead = 6.0f;
constexpr float kGetOffRise = 17.8f;

} // namespace

int ZVBhv_PlayerState_Pipe::CheckConditions() {
    return player->CondGotoPipeUp.IsTrue() || player->CondGotoPipeDown.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_Pipe::MustGetOff() {
    return NothingAhead(kTopTestRise, kTopTestReach);
}

int ZVBhv_PlayerState_Pipe::Init() {
    LoopCount = 0;
    DescentFactor = SlideBoost = 0.0f;
    if (Attach(ZVBHV_PLR_SETTING_PIPE, kBottomBack, 0.0f, kTopRise)) {
        PushAnim(ZVBHV_PLR_ANIM_PIPE_HOLD, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
    }
    if (Owner) {
        player->ControlFlags |= PLR_CONTROL_NOSHADOW;
    }
    return 0;
}

int ZVBhv_PlayerState_Pipe::Shut() {
    Detach();
    return 0;
}

int ZVBhv_PlayerState_Pipe::Update60() {
    const int start = TickStart(false);
    if (start >= 0) {
        return start;
    }
    ZVBhv_Player* p = player;
    switch (SubState) {
        case ZVBHV_PLR_LADDER_HOLD:
            LoopCount = 0;
            p->VelUnit = 0.0f;
            if (p->CondMoveForwardPressed.IsTrue()) {
                PushAnim(ZVBHV_PLR_ANIM_PIPE_UP, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
                DescentFactor = 1.0f;
                SlideBoost = 0.0f;
                SubState = ZVBHV_PLR_LADDER_UP;
            } else if (p->CondMoveBackwardPressed.IsTrue()) {
                StartDescent(ZVBHV_PLR_ANIM_PIPE_DOWN, ZVBHV_PLR_LADDER_DOWN, 1.0f);
            }
            return 0;
        case ZVBHV_PLR_LADDER_UP:
            return ClimbingUp();
        case ZVBHV_PLR_LADDER_DOWN:
        case ZVBHV_PLR_LADDER_SLIDESTOP:
        case ZVBHV_PLR_LADDER_SLIDESTART:
        case ZVBHV_PLR_LADDER_SLIDE:
            return ClimbingDown();
        case ZVBHV_PLR_LADDER_GETON_WAIT:
            return WaitForWeapon(ZVBHV_PLR_ANIM_PIPE_GETON);
        case ZVBHV_PLR_LADDER_GETON:
            return SteppingOn(kStepOnExtraHeight, kBottomBack, kStepOnRise,
                              ZVBHV_PLR_ANIM_PIPE_HOLD, false);
        case ZVBHV_PLR_LADDER_GETOFF:
            return GettingOff();
        default:
            return 0;
    }
}

int ZVBhv_PlayerState_Pipe::ClimbingUp() {
    ZVBhv_Player* p = player;
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
    if (MustGetOff()) {
        PushAnim(ZVBHV_PLR_ANIM_PIPE_GETOFF, kBlendIn, 0);
        SubState = ZVBHV_PLR_LADDER_GETOFF;
        return 0;
    }
    const uint32_t loops = HeadLoops();
    if (loops > uint32_t(LoopCount)) {
        if (p->CondMoveBackwardPressed.IsTrue()) {
            StartDescent(ZVBHV_PLR_ANIM_PIPE_DOWN, ZVBHV_PLR_LADDER_DOWN, 1.0f);
            return 0;
        }
        if (!p->CondMoveForwardPressed.IsTrue()) {
            SubState = ZVBHV_PLR_LADDER_HOLD;
            PushAnim(ZVBHV_PLR_ANIM_PIPE_HOLD, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
            return 0;
        }
        LoopCount = int32_t(loops);
    }
    Move(kClimbRise);
    return 0;
}

int ZVBhv_PlayerState_Pipe::ClimbingDown() {
    ZVBhv_Player* p = player;
    if (DescentLanded()) {
        return 0;
    }
    const bool back = p->CondMoveBackwardPressed.IsTrue();
    if (back) {
        SlideWhileBack(ZVBHV_PLR_ANIM_PIPE_HOLD, ZVBHV_PLR_ANIM_PIPE_SLIDE,
                       ZVBHV_PLR_ANIM_PIPE_SLIDESTOP, true, false);
    }
    const bool cycleEnded = HeadLoops() > uint32_t(LoopCount);
    if (back && p->CondMoveForwardPressed.IsTrue()) {
        // Reversing waits for the hand over hand under way to finish.
        if (HeadAnimId() == int(ZVBHV_PLR_ANIM_PIPE_DOWN) && !cycleEnded) {
            return 0;
        }
        PushAnim(ZVBHV_PLR_ANIM_PIPE_UP, 0.0f, ZVBHV_ANM_PUSH_LOOP);
        LoopCount = 0;
        SubState = ZVBHV_PLR_LADDER_UP;
        return 0;
    }
    if (!back && (SubState != ZVBHV_PLR_LADDER_DOWN || cycleEnded)) {
        StopWithoutBack(ZVBHV_PLR_ANIM_PIPE_HOLD, ZVBHV_PLR_ANIM_PIPE_SLIDESTOP);
    }
    LoopCount = int32_t(HeadLoops());
    const float descent = p->GetSettings().Float(PLRSET_PIPE_DESCENT);
    Move(-descent * (DescentFactor + SlideBoost));
    return 0;
}

int ZVBhv_PlayerState_Pipe::GettingOff() {
    ZVBhv_Player* p = player;
    if (!HeadAnimEnded()) {
        return 0;
    }
    NoGlide();
    const MTH_VECTOR3 a = Axis();
    p->Position.x += a.x * kGetOffAhead;
    p->Position.y += a.y * kGetOffAhead;
    p->Position.z += kGetOffRise;
    ClearMovesForStayC();
    p->SetState(&p->StateStayC, 0);
    return 0;
}
