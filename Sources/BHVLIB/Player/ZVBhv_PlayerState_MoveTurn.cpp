/*
 * Turns the player half round on the spot, left or right at random, with an animation to match.
 * Entry starts the turn and changes the focus, free mode and camera lock; the tick carries the
 * turn on; exit puts those three back. Only a few states may interrupt before the animation ends.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveTurn.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Mth.h"

namespace {

constexpr float kBlendIn = 0.4f;
// The camera follows the turn at once.
constexpr float kLockSpeed = 1.0f;
constexpr float kLockStep = 1.0f;
constexpr float kLockRange = 0.001f;

} // namespace

int ZVBhv_PlayerState_MoveTurn::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_MOVETURN);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    SetFocus(0);
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(kLockSpeed, kLockStep, kLockRange);
    const bool right = mthRand() > 0.5f;
    // Both signs end at the same facing; only the way round differs.
    const float turn = right ? PLR_PI : -PLR_PI;
    // The time answered for the turn is passed on to the animation, whose end closes the state.
    const float time =
        p->LerpXYAngle(p->XYAngle + turn, p->GetSettings().Float(PLRSET_MOVETURN_TIME), 1);
    PushAnim(right ? ZVBHV_PLR_ANIM_TURNROUND_RIGHT : ZVBHV_PLR_ANIM_TURNROUND_LEFT, kBlendIn, 0,
             time);
    return 0;
}

int ZVBhv_PlayerState_MoveTurn::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    SetFocus(1);
    p->SetFreeMode(0);
    // Read after RestoreSettings, so that the camera does not get its align values from the turn's
    // own settings.
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    return 0;
}

int ZVBhv_PlayerState_MoveTurn::Update60() {
    ZVBhv_Player* p = player;
    // The turn runs while its animation plays; without this the facing would stay put and
    // only the next state would carry the turn out.
    p->Update60XYAngle(1.0f);
    if (SwitchToFirst({&p->StateReset, &p->StateDieShot, &p->StateShot, &p->StatePunchKick})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (!HeadAnimEnded()) {
        return 0;
    }
    // The walks come before the idle states, so a stick already held moves the player off at once.
    return SwitchToFirst({&p->StateSearch, &p->StateMoveB, &p->StateMoveF, &p->StateFallF,
                          &p->StateFallS, &p->StateStayC, &p->StateStay});
}
