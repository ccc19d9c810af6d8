/*
 * Gives the player's walking states their shared steps: entering and leaving, choosing an
 * animation and a speed from the stick, moving, and handing over to other states. A standing walk
 * writes its table of stick bounds into the settings block each tick, finds the range the smoothed
 * stick falls in, and takes playback rate and speed from the animation at the head of the stack. A
 * crouched walk has one animation and blends across it by the smoothed stick directly. VelUnit and
 * SpeedBand carry the smoothed stick and the current range between ticks. Entering changes
 * settings, flags and gear mode that leaving puts back, so the two must be paired.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Move.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"

namespace {

constexpr float kCrouchedBlendIn = 0.4f;
constexpr float kStickDead = 0.2f;
constexpr float kSmoothUp = 0.1f;
constexpr float kSmoothDown = 0.2f;
constexpr float kRangeBlendIn = 0.2f;
constexpr uint32_t kRangeFlags = ZVBHV_ANM_PUSH_LOOP | ZVBHV_ANM_PUSH_ONCE;
// Head-on beyond this the wall stops the walk; below the other the camera turns with the stick.
constexpr float kWallHeadOn = 0.95f;
constexpr float kWallShallow = 0.7f;
// 1 / (1 - 0.7), which scales the camera correction to a full 1 at kWallShallow; it shrinks to
// about 0.17 at kWallHeadOn.
constexpr float kWallTurn = 3.3333333f;
constexpr float kSmallestCameraWord = 1.0f;

} // namespace

// 0 means the state may be entered, 1 that it may not; the switches below test for 0 in the same
// way.
int ZVBhv_PlayerState_Move::CheckConditions() {
    return player->CondMovePressed.IsTrue() ? 0 : 1;
}

// Blends between two neighbouring settings words. t is not clamped here, so the caller's range
// decides whether the result stays between them: words of 2 and 4 with t at 0.25 give 2.5.
float ZVBhv_PlayerState_Move::GetFirstCurrentMotionSpeed(float t) {
    const ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    const float lo = s.Float(PLRSET_FIRSTPERSON_SPEED), hi = s.Float(PLRSET_FIRSTPERSON_SPEED + 1);
    return lo + (hi - lo) * t;
}

// Answers 1 when the walk has to stop at a wall. Otherwise it answers 0 and sets the camera's pad
// correction, which is cleared once nothing is touched so that an old turn does not linger. A stop
// leaves the correction as it was.
int ZVBhv_PlayerState_Move::CheckStopWall() {
    ZVBhv_Player* p = player;
    const ZVBhv_PlayerMotionSolver& solver = p->MotionSolver;
    if (!(solver.flags & ZVBHV_PLR_SOLVER_SLID)) {
        if (solver.flags & ZVBHV_PLR_SOLVER_WALL) {
            return 1;
        }
        p->Camera.SetPadCorrect(0.0f);
        return 0;
    }
    MTH_VECTOR3 facing{};
    p->Get2DDir(&facing);
    const MTH_VECTOR3& n = solver.slideNormal;
    // The dot product tells how squarely the player faces the wall, and the sign of the cross
    // product tells which side the wall's normal lies on. 0.95 is about 18 degrees off head-on,
    // 0.7 about 46.
    const float d = n.x * facing.x + n.y * facing.y;
    const float c = n.x * facing.y - n.y * facing.x;
    if (d > kWallHeadOn) {
        return 1;
    }
    // The two cases have opposite signs, so the turn changes direction at kWallShallow. With d at
    // 0.85, k is -(0.15 * 3.33) = -0.5, and a positive c makes the correction +0.5; with d at 0.5
    // and a full stick, k is +0.5 and the same side gives -0.5.
    const float k = d < kWallShallow ? p->VelUnit * 0.5f : -(1.0f - d) * kWallTurn;
    p->Camera.SetPadCorrect(c > 0.0f ? -k : k);
    return 0;
}

// Finds the first range whose upper bound is not below magnitude and puts the position inside it
// in t. Bounds 0, 0.5, 1 and a magnitude of 0.75 give range 1 and t 0.5. A magnitude on a shared
// bound belongs to the lower range. Below the first bound the answer is range 0 with a negative t;
// above the last it is -1 with t 0.
int ZVBhv_PlayerState_Move::GetRange(int words, float magnitude, float* t) {
    const ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    // The count sits after the largest table the block has room for.
    const int32_t count = int32_t(s.Word(words + PLRSET_RANGE_BOUNDS));
    // Limits the count to the table's room, so that the count word itself is not read as a bound.
    const int n = count < PLRSET_RANGE_BOUNDS ? count : PLRSET_RANGE_BOUNDS;
    *t = 0.0f;
    for (int i = 0; i + 1 < n; ++i) {
        const float lo = s.Float(words + i), hi = s.Float(words + i + 1);
        if (magnitude <= hi) {
            *t = hi != lo ? (magnitude - lo) / (hi - lo) : 0.0f;
            return i;
        }
    }
    return -1;
}

void ZVBhv_PlayerState_Move::EnterCommon() {
    ZVBhv_Player* p = player;
    p->Camera.SetXYAngleAlignLock(p->GetSettings().Float(PLRSET_ALIGN_SPEED), 0.0f, 0.0f);
    p->StatusFlags |= PLR_STATUS_MOVING;
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
}

void ZVBhv_PlayerState_Move::LeaveCommon() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->TiltTarget = 0.0f;
    p->StatusFlags &= ~uint32_t(PLR_STATUS_MOVING);
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_RELEASE);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
}

void ZVBhv_PlayerState_Move::EnterStanding(ZVBHV_PLR_SETTING_EVENT event) {
    LoadSettings(event);
    // No range is current yet, so the first tick that finds one differs from SpeedBand and pushes
    // its animation.
    player->SpeedBand = -1;
    player->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    EnterCommon();
}

void ZVBhv_PlayerState_Move::LeaveStanding() {
    LeaveCommon();
    player->EntitySetVelocity(0);
}

// NOHIDE is dropped every tick and set again by RunAtTop, so it lasts only while the walk stays in
// its top range.
void ZVBhv_PlayerState_Move::BeginTick(const sZVBHVPLRMOVETABLE& table) {
    ZVBhv_Player* p = player;
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_NOHIDE);
    p->Gear.CheckEquipUnequipWeapon(1);
    p->Gear.CheckEquipUnequipDevice(1);
    WriteTable(table);
}

// The order matters: SelectRange puts the camera words back before RunAtTop lowers them, and
// RateAndSpeed reads the head animation that SelectRange may just have pushed.
float ZVBhv_PlayerState_Move::FollowRange(const sZVBHVPLRMOVETABLE& table, int r, float t) {
    if (r != player->SpeedBand) {
        SelectRange(table, r);
    }
    RunAtTop(table, r);
    return RateAndSpeed(t);
}

int ZVBhv_PlayerState_Move::StopForDevice() {
    ClearMovesForStay();
    player->SetState(&player->StateStay, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}

int ZVBhv_PlayerState_Move::StopCrouchedForDevice() {
    ClearMovesForStayC();
    player->SetState(&player->StateStayC, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}

// Both flag words carry the crouch and are changed together so that they agree.
void ZVBhv_PlayerState_Move::SetCrouched(bool on) {
    if (on) {
        player->ControlFlags |= PLR_CONTROL_CROUCHED;
        player->InputFlags |= PLR_INPUT_CROUCHED;
    } else {
        player->ControlFlags &= ~uint32_t(PLR_CONTROL_CROUCHED);
        player->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHED);
    }
}

// Count bounds make Count - 1 ranges, so three bounds fill two ranges. Count must not exceed
// PLRSET_RANGE_BOUNDS, or the count written afterwards would land on one of the bounds.
void ZVBhv_PlayerState_Move::WriteTable(const sZVBHVPLRMOVETABLE& table) {
    ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    for (int i = 0; i < table.Count; ++i) {
        s.SetFloat(table.Words + i, table.Bounds[i]);
    }
    s.SetWord(table.Words + PLRSET_RANGE_BOUNDS, uint32_t(table.Count));
    for (int i = 0; i + 1 < table.Count; ++i) {
        const sZVBHVPLRMOVERANGE& r = table.Ranges[i];
        s.SetFloat(r.RateWord, r.RateMin);
        s.SetFloat(r.RateWord + 1, r.RateMax);
        s.SetFloat(r.SpeedWord, r.SpeedMin);
        s.SetFloat(r.SpeedWord + 1, r.SpeedMax);
    }
}

// Moves VelUnit a tenth of the way up to the stick each tick, or a fifth of the way down, so
// slowing is quicker than speeding up. From 0 with a full stick it runs 0.1, 0.19, 0.271; from 1
// with the stick released, 0.8, 0.64.
void ZVBhv_PlayerState_Move::SmoothStick() {
    const float m = std::fmax(0.0f, player->InputDirGetMagnitude());
    const float s = player->VelUnit;
    player->VelUnit = s + (m - s) * (m > s ? kSmoothUp : kSmoothDown);
}

void ZVBhv_PlayerState_Move::SelectRange(const sZVBHVPLRMOVETABLE& table, int r) {
    ZVBhv_Player* p = player;
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    const ZVBHV_PLR_SETTINGS& saved = p->GetSettingsBackup();
    // Undoes the countdown RunAtTop made on these two words. It comes before the range test, so
    // even a move to no range gives the camera its saved values.
    s.SetWord(PLRSET_CAM_LOOKAT_RISE, saved.Word(PLRSET_CAM_LOOKAT_RISE));
    s.SetWord(PLRSET_CAM_LOOKAT_FALL, saved.Word(PLRSET_CAM_LOOKAT_FALL));
    p->SpeedBand = r;
    if (r < 0 || r + 1 >= table.Count) {
        return;
    }
    const sZVBHVPLRMOVERANGE& range = table.Ranges[r];
    // An animation already at the head is not pushed again, which would restart its blend; it then
    // keeps the rates and speeds it was pushed with.
    if (HeadAnimId() != int(range.Anim)) {
        anim->PushAnimStack(range.Anim, kRangeBlendIn, kRangeFlags, -1.0f, s.Float(range.RateWord),
                            s.Float(range.RateWord + 1), s.Float(range.SpeedWord),
                            s.Float(range.SpeedWord + 1), 0.0f, nullptr);
    }
    if (range.Velocity != ZVBHV_PLR_VELOCITY_KEPT) {
        p->EntitySetVelocity(uint8_t(range.Velocity));
    }
}

void ZVBhv_PlayerState_Move::RunAtTop(const sZVBHVPLRMOVETABLE& table, int r) {
    ZVBhv_Player* p = player;
    // The top range has index count - 2: with three bounds the ranges are 0 and 1, and 1 is the
    // top.
    if (r != int32_t(p->GetSettings().Word(table.Words + PLRSET_RANGE_BOUNDS)) - 2) {
        return;
    }
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOHIDE;
    if (!table.CountDownCamera) {
        return;
    }
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    // Called every tick in the top range, this lowers both words by 1 a tick and holds them at 1:
    // 30 becomes 29, then 28.
    for (int w : {int(PLRSET_CAM_LOOKAT_RISE), int(PLRSET_CAM_LOOKAT_FALL)}) {
        s.SetFloat(w, std::fmax(kSmallestCameraWord, s.Float(w) - 1.0f));
    }
}

// One t drives both the playback rate, stored in the head animation, and the speed returned, which
// keeps the steps in time with the movement. Without a head animation the speed is 0.
float ZVBhv_PlayerState_Move::RateAndSpeed(float t) {
    sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    if (!head) {
        return 0.0f;
    }
    head->Speed = head->RateMin + (head->RateMax - head->RateMin) * t;
    return head->SpeedMin + (head->SpeedMax - head->SpeedMin) * t;
}

float ZVBhv_PlayerState_Move::CrouchedSpeed() {
    const float s = player->VelUnit;
    // Called in first person too, because it also sets the animation's playback rate; only the
    // returned speed is replaced there.
    const float v = RateAndSpeed(s);
    return player->Camera.GetState() == ZVBHV_PLR_CAM_FIRST ? GetFirstCurrentMotionSpeed(s) : v;
}

float ZVBhv_PlayerState_Move::SmoothingDivisor() {
    return player->SmoothingDivisor(PLRSET_MOVE_SMOOTHING);
}

// Makes the same change as StopForDevice but answers 0, so the result does not tell a caller that
// the state was switched.
int ZVBhv_PlayerState_Move::Stop() {
    ClearMovesForStay();
    player->SetState(&player->StateStay, 0);
    return 0;
}

int ZVBhv_PlayerState_Move::StopCrouched() {
    ClearMovesForStayC();
    player->SetState(&player->StateStayC, 0);
    return 0;
}

int ZVBhv_PlayerState_Move::StopStandingUp() {
    // Set before Stop makes the switch, so the flag is already there when standing takes over.
    player->StateStay.Flags |= ZVBHV_PLR_STAY_FROMCROUCH;
    return Stop();
}

float ZVBhv_PlayerState_Move::StrafeAxis() {
    const auto axe = Layout0() ? ZVBHV_INPUT_AXE_MOVE : ZVBHV_INPUT_AXE_CAMERA;
    return ZVBhv_GameManager::Input.GetAxe(&player->Controller, axe, INP_STICK_X);
}

bool ZVBhv_PlayerState_Move::Layout0() const {
    return (player->ControlFlags & PLR_CONTROL_CONFIG0) != 0;
}

int ZVBhv_PlayerState_Move::StrafeTick(const sZVBHVPLRMOVETABLE& table, float side,
                                       ZVBhv_PlayerState* other) {
    ZVBhv_Player* p = player;
    if (p->StateStay.CheckConditions() == 0) {
        p->SetState(&p->StateStay, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    BeginTick(table);
    const float x = StrafeAxis();
    // side is the sign of this strafe's direction, so the product is positive only when the stick
    // points its way. Otherwise the player is not moved this tick, but the switches below are
    // still tried.
    if (x * side > 0.0f) {
        const float m = std::fabs(x);
        p->VelUnit += (m - p->VelUnit) / SmoothingDivisor();
        float t = 0.0f;
        const int r = GetRangeLR(p->VelUnit, &t);
        // Only ranges 0 and 1 are expected. Storing the odd range as current reports it once
        // instead of every tick, and makes FollowRange skip SelectRange for it.
        if (r != p->SpeedBand && r != 0 && r != 1) {
            hlpERROR("\"Wrong number of ranges!!\"");
            p->SpeedBand = r;
        }
        const float v = FollowRange(table, r, t);
        // The heading is a quarter turn from the facing, to the side given by the sign of side.
        UpdatePositionFB(v, 1.0f, p->GetXYAngle() + side * PLR_PI / 2.0f);
    }
    // Candidates are tried in the order listed, so their places are their priority; moving an
    // entry changes which state wins when several are ready.
    return SwitchToFirst({&p->StateReset, &p->StatePlayMessage, &p->StateFusion,
                          &p->StateCustomAnim, &p->StateDieShot, &p->StateHide, &p->StateShot,
                          &p->StatePunchKick, &p->StatePlayHint, &p->StateFatalityCombos,
                          &p->StateLookAt, &p->StateMoveB, &p->StateMoveCL, &p->StateMoveCR,
                          &p->StateMoveF, other, &p->StateFallS});
}

void ZVBhv_PlayerState_Move::CrouchedMove(float angle) {
    // Comes before CrouchedSpeed, which reads VelUnit for its blend.
    SetVelUnit(SmoothingDivisor());
    SetCrouchState();
    UpdatePositionFB(CrouchedSpeed(), 1.0f, angle);
}

int ZVBhv_PlayerState_Move::CrouchedStrafeTick(float side, ZVBhv_PlayerState* walk,
                                               ZVBhv_PlayerState* other) {
    ZVBhv_Player* p = player;
    if (p->StateStayC.CheckConditions() == 0) {
        p->SetState(&p->StateStayC, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    p->Gear.CheckEquipUnequipWeapon(1);
    p->Gear.CheckEquipUnequipDevice(1);
    SetVelUnit(SmoothingDivisor());
    UpdatePositionFB(CrouchedSpeed(), 1.0f, p->GetXYAngle() + side * PLR_PI / 2.0f);
    return SwitchToFirst({&p->StateReset, &p->StateDieShotC, &p->StateHide, &p->StateShotC,
                          &p->StateFatalityCombos, &p->StatePlayMessage, &p->StateCustomAnim,
                          &p->StateFallS, walk, &p->StateMoveCF, &p->StateMoveCB, other,
                          &p->StateStay});
}

void ZVBhv_PlayerState_Move::EnterCrouched(ZVBHV_PLR_SETTING_EVENT event, uint32_t animId,
                                           int rateWord, int speedWord, const float bounds[4]) {
    ZVBhv_Player* p = player;
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    // Written after the backup, so that leaving gives back the block as it was found.
    p->SaveSettings();
    // bounds holds the lowest and highest rate, then the lowest and highest speed. With a rateWord
    // they go through the settings block and are read back after ThreadCall, so a change the event
    // makes to them reaches the animation. A negative rateWord passes them to the animation
    // directly.
    if (rateWord >= 0) {
        s.SetFloat(rateWord, bounds[0]);
        s.SetFloat(rateWord + 1, bounds[1]);
        s.SetFloat(speedWord, bounds[2]);
        s.SetFloat(speedWord + 1, bounds[3]);
        p->ThreadCall(event);
        anim->PushAnimStack(animId, kCrouchedBlendIn, ZVBHV_ANM_PUSH_LOOP, -1.0f, s.Float(rateWord),
                            s.Float(rateWord + 1), s.Float(speedWord), s.Float(speedWord + 1), 0.0f,
                            nullptr);
    } else {
        p->ThreadCall(event);
        anim->PushAnimStack(animId, kCrouchedBlendIn, ZVBHV_ANM_PUSH_LOOP, -1.0f, bounds[0],
                            bounds[1], bounds[2], bounds[3], 0.0f, nullptr);
    }
    p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    SetCrouched(true);
    EnterCommon();
    p->VelUnit = 0.0f;
}

void ZVBhv_PlayerState_Move::LeaveCrouched() {
    LeaveCommon();
    SetCrouched(false);
}

// Shared by the crouched forward and backward walks; dir is positive for forward, and the pairs
// below are swapped to match. Decides whether to keep going, reverse, stand up or stop.
int ZVBhv_PlayerState_Move::CrouchedDirection(float dir) {
    ZVBhv_Player* p = player;
    const bool forward = dir > 0.0f;
    ZVBhv_PlayerState* walk =
        forward ? static_cast<ZVBhv_PlayerState*>(&p->StateMoveF) : &p->StateMoveB;
    ZVBhv_PlayerState* reverse =
        forward ? static_cast<ZVBhv_PlayerState*>(&p->StateMoveB) : &p->StateMoveF;
    ZVBhv_PlayerState* reverseCrouched =
        forward ? static_cast<ZVBhv_PlayerState*>(&p->StateMoveCB) : &p->StateMoveCF;
    ZVBhv_PlayerCondition& ahead =
        forward ? static_cast<ZVBhv_PlayerCondition&>(p->CondMoveForwardPressed)
                : p->CondMoveBackwardPressed;
    ZVBhv_PlayerCondition& behind =
        forward ? static_cast<ZVBhv_PlayerCondition&>(p->CondMoveBackwardPressed)
                : p->CondMoveForwardPressed;
    if (Layout0()) {
        // In this layout the other directions are tried only once the walk's own one is no longer
        // pressed; standing up is tested either way.
        if (!ahead.IsTrue() && SwitchToFirst({reverseCrouched, &p->StateMoveCL, &p->StateMoveCR,
                                              &p->StateMoveF, &p->StateMoveB, &p->StateStayC})) {
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        return p->StateStay.CheckConditions() == 0 ? StopStandingUp() : 0;
    }
    // The stick along the walk: positive pushes on, negative pushes back.
    const float y = p->InputDirGetY() * dir;
    // Past the dead zone a stick exactly sideways, with y at 0, counts as pushing on. dir turns
    // the axis round: walking backward, a stick at -0.6 gives y 0.6.
    if (p->InputDirGetMagnitude() > kStickDead) {
        if (y < 0.0f) {
            behind.Set(ZVBHV_CONDITION_TRUE);
            // Pulled back, the crouched forward walk stays down first; pushed forward, the
            // crouched backward walk stands first.
            if (forward ? SwitchToFirst({reverseCrouched, reverse})
                        : SwitchToFirst({reverse, reverseCrouched})) {
                return ZVBHV_PLR_STATE_SWITCHED;
            }
            return StopCrouched();
        }
        if (p->CondCrouchPressed.IsTrue()) {
            return 0;
        }
        // The crouch is no longer pressed while the stick still pushes on, so the player goes
        // straight into the standing walk without stopping first.
        ahead.Set(ZVBHV_CONDITION_TRUE);
        p->SetState(walk, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // Inside the dead zone a centred or reversed stick stops in the crouch, whether or not crouch
    // is pressed. A slight push on keeps the walk going while it is pressed and stands up
    // otherwise.
    if (y <= 0.0f) {
        return StopCrouched();
    }
    return p->CondCrouchPressed.IsTrue() ? 0 : StopStandingUp();
}
