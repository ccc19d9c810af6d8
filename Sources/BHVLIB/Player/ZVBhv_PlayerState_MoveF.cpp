/*
 * Walks and runs the player forward, the speed following the smoothed stick through ranges that
 * depend on the weapon in hand and the floor. Each tick moves first, then asks the other states in
 * a fixed order, and reads the stick and crouch last. The range reached also steers the
 * hand-overs: at a run, lowering over an edge is left out and crouch leads to a roll instead of a
 * crouched walk.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveF.h"

#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Gfx/GfxContext.h"

namespace {

// The bounds are quarters: a magnitude of 0.6 picks the third range, at 0.2412 to 0.37185. Only
// the run, from 0.75 up, gives the perception velocity 255.
constexpr sZVBHVPLRMOVERANGE kRanges[] = {
    {ZVBHV_PLR_ANIM_WALKSLOW, 250, 0.8f, 1.2f, 1132, 0.033f, 0.053f, 0},
    {ZVBHV_PLR_ANIM_WALK, 268, 0.8f, 1.2f, 1134, 0.112f, 0.132f, 0},
    {ZVBHV_PLR_ANIM_WALKFAST, 258, 0.8f, 1.2f, 1136, 0.2412f, 0.37185f, 0},
    {ZVBHV_PLR_ANIM_RUN, 300, 0.8f, 1.1f, 1138, 0.531f, 0.649f, 255},
};
// What the player can run with in hand: nothing (the gear's "none") and the two grenades.
constexpr int kRunEmptyHanded = -1;
constexpr int kRunWeaponA = 0;
constexpr int kRunWeaponB = 4;
// A floor of this surface type keeps the walk in thirds.
constexpr int kSlowSurface = 39;
constexpr float kThird = 0.33f;
constexpr float kTwoThirds = 0.66f;
constexpr float kLeanScale = 0.6f;
constexpr float kMoveValueScale = 2.5f;
constexpr float kFootprintDelay = 0.1f;
constexpr float kFallSlow = 0.5f;
constexpr int kRunRange = 3;
constexpr float kTurnStickMin = 0.2f;

} // namespace

const sZVBHVPLRMOVETABLE ZVBhv_PlayerState_MoveF::Table = {
    PLRSET_RANGE_FORWARD, 5, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, kRanges, true};

int ZVBhv_PlayerState_MoveF::Init() {
    EnterStanding(ZVBHV_PLR_SETTING_MOVEF);
    player->Camera.Flags |= ZVBHV_PLR_CAM_PADCORRECT;
    player->Sound.SetFootprintDelay(kFootprintDelay);
    return 0;
}

int ZVBhv_PlayerState_MoveF::Shut() {
    ZVBhv_Player* p = player;
    LeaveStanding();
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_PADCORRECT);
    // The tick writes this only while the magnitude is above zero, so the walk's last value has to
    // be taken back here.
    p->Camera.MoveValue = 0.0f;
    p->Sound.SetFootprintDelay(0.0f);
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_NOHIDE);
    return 0;
}

int ZVBhv_PlayerState_MoveF::CheckConditions() {
    return player->CondMoveForwardPressed.IsTrue() && !player->CondCrouchPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_MoveF::GetRange(float magnitude, float* t) {
    ZVBhv_Player* p = player;
    const int weapon = p->Gear.GetCurrentWeapon();
    // Without a graphics context the surface counts as 0, which does not slow the walk.
    const int surface =
        pGfxContext ? pGfxContext->GetMapSlotSurfaceType(int(p->MotionSolver.floorMapSlot)) : 0;
    // Taken literally, "0 or 4" would keep an empty-handed player from ever running, the way
    // the player moves most of the time; an empty hand runs as the grenades do.
    const bool canRun = weapon == kRunEmptyHanded || weapon == kRunWeaponA || weapon == kRunWeaponB;
    if (canRun && surface != kSlowSurface) {
        // The class name is needed: the two-argument GetRange here hides the base's.
        return ZVBhv_PlayerState_Move::GetRange(Table.Words, magnitude, t);
    }
    // The thirds stop at range 2, so the run is never picked. A magnitude of 0.5 gives range 1 and
    // t = 3 * 0.17 = 0.51; at 1.0 the product is 1.02, which the cap brings back to 1.
    int r = 0;
    float u = magnitude;
    if (magnitude >= kTwoThirds) {
        r = 2;
        u = magnitude - kTwoThirds;
    } else if (magnitude >= kThird) {
        r = 1;
        u = magnitude - kThird;
    }
    *t = std::fmin(1.0f, 3.0f * u);
    return r;
}

int ZVBhv_PlayerState_MoveF::Update60() {
    ZVBhv_Player* p = player;
    BeginTick(Table);
    p->Update60XYAngle(1.0f);
    SmoothStick();
    const float s = p->VelUnit;
    if (s > 0.0f) {
        float t = 0.0f;
        const int r = GetRange(s, &t);
        const float v = FollowRange(Table, r, t);
        const float x = p->InputDirGetX();
        const float angle = p->GetXYAngle() + TurnOffset(PLRSET_VISUALTURN_RANGE, x);
        UpdatePositionFB(v, 1.0f, angle);
        // The lean grows with both speed and sideways stick: magnitude 1 and x 0.5 give 0.3 of the
        // setting.
        p->TiltTarget = s * x * p->GetSettings().Float(PLRSET_LEAN) * kLeanScale;
        // Called for the camera's turn along the wall; its answer is not used here.
        CheckStopWall();
        p->Camera.MoveValue = s * kMoveValueScale;
    }

    if (ZVBhv_Condition::IsBlockingDevice()) {
        return StopForDevice();
    }

    if (SwitchToFirst({&p->StateReset, &p->StatePlayMessage, &p->StateFusion, &p->StateDieShot,
                       &p->StateShot, &p->StateHide})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // No lowering over a ledge at a run.
    if (p->SpeedBand < kRunRange && SwitchToFirst({&p->StateMoveClimbF})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (SwitchToFirst({&p->StatePlayHint, &p->StateFirstPersonGun, &p->StateCustomAnim,
                       &p->StatePunchKick, &p->StateRepulse, &p->StateFatalityCombos,
                       &p->StatePushPull, &p->StateClamber})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // The forward fall is tried only from half magnitude up, and before the plain one.
    if (s < kFallSlow ? SwitchToFirst({&p->StateFallS})
                      : SwitchToFirst({&p->StateFallF, &p->StateFallS})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }

    if (Layout0()) {
        if (!p->CondMoveForwardPressed.IsTrue() &&
            SwitchToFirst({&p->StateMoveL, &p->StateMoveR, &p->StateMoveB, &p->StateMoveCB})) {
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        if (p->StateStay.CheckConditions() == 0) {
            return Stop();
        }
    } else {
        const float y = p->InputDirGetY();
        const float m = p->InputDirGetMagnitude();
        // Past the 0.2 threshold a stick pulled back turns the walk round, and within it a stick
        // not pushed forward stops. A purely sideways stick, y 0 with magnitude 0.5, meets neither
        // test and the walk goes on.
        if (m > kTurnStickMin && y < 0.0f) {
            p->CondMoveBackwardPressed.Set(ZVBHV_CONDITION_TRUE);
            if (SwitchToFirst({&p->StateMoveB, &p->StateMoveCB})) {
                return ZVBHV_PLR_STATE_SWITCHED;
            }
            return Stop();
        }
        if (m <= kTurnStickMin && y <= 0.0f) {
            return Stop();
        }
    }

    if (!p->CondCrouchPressed.IsTrue()) {
        return 0;
    }
    // The roll asks for CondMovePressed and crouch, the crouched walk for CondMoveForwardPressed
    // and crouch, so each branch sets the one its target needs.
    if (p->SpeedBand == kRunRange) {
        p->CondMovePressed.Set(ZVBHV_CONDITION_TRUE);
        return SwitchToFirst({&p->StateMoveRollF});
    }
    p->CondMoveForwardPressed.Set(ZVBHV_CONDITION_TRUE);
    return SwitchToFirst({&p->StateMoveCF});
}
