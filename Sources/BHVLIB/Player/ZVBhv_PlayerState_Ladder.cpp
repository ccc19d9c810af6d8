/*
 * Moves the player on ladders, with the shared part in ZVBhv_PlayerState_Attached. Attach finds
 * the offered helper's object and places the player at its foot or top; Detach gives back
 * everything it took. Each tick goes through TickStart, which handles a lost object, a reset, hits
 * and death, and then to the handler of the current SubState. The solver is off while climbing up,
 * so Move raises the player by the animation's speed and the snapping keeps the feet on the rungs.
 * The handlers compare the animation's loop count with LoopCount to act at the end of a cycle.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Ladder.h"

#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Move.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

constexpr uint32_t kAllObjects = 0xFFFFFFFF;
constexpr float kBlendIn = 0.4f;
// A whole turn onto the axis takes this long.
constexpr float kTurnTime = 1.2f;
// Getting on at the bottom of a ladder, or at its top.
constexpr float kBottomBack = 4.5f;
constexpr float kTopAhead = 4.0f;
constexpr float kTopRise = 10.0f;
// The rungs: a step of 6.6666 (its scale 1 / 6.6666), rounded to by adding half of it; the
// climbing animation's cycle rises 6.6; the feet count as on a rung in its lower 30 %.
constexpr float kRungStep = 6.6666f;
constexpr float kHalfRung = 3.3333f;
constexpr float kRungScale = 0.1500015f;
constexpr float kOnRung = 0.3f;
constexpr float kCycleRise = 6.6f;
// The top: the wall ends this far over the feet and this far along the axis.
constexpr float kTopTestRise = 13.0f;
constexpr float kTopTestReach = 6.0f;
// A ceiling this far over the feet forbids climbing.
constexpr float kCeilingLow = 8.0f;
constexpr float kCeilingHigh = 26.0f;
// The floor that ends a descent: a ray from this far over the feet to this far under them.
constexpr float kFloorRayRise = 10.0f;
constexpr float kFloorRayDrop = 2.0f;
// The slide: starts past this stick magnitude, at this descent factor, its boost growing a tick
// up to its most.
constexpr float kSlideStick = 0.5f;
constexpr float kSlideFactor = 4.0f;
constexpr float kBoostStep = 0.1f;
constexpr float kBoostMax = 3.0f;
// The top met within this part of a climbing cycle gets off half a rung lower.
constexpr float kLowGetOffFrom = 0.5f;
constexpr float kLowGetOffTo = 0.75f;
// The camera look-at's smoothing divisors: sliding, otherwise, and stepping on.
constexpr float kLookAtSlide = 2.0f;
constexpr float kLookAtClimb = 45.0f;
constexpr float kLookAtStepOn = 20.0f;
// Stepping on from the top: the camera lowers past this part of the animation.
constexpr float kStepOnLowerAt = 0.3f;
constexpr float kStepOnExtraHeight = -30.0f;
constexpr float kStepOnDrop = 6.6f;
// Getting off at the top lands this far along the axis and this far up.
constexpr float kGetOffAhead = 8.0f;
constexpr float kGetOffRise = 13.5f;
constexpr float kNoGlide = 1.0f;

// Attach relies on this check before casting the offered behaviour to a helper. A null behaviour
// or a missing class record counts as no helper.
bool IsHelper(ZVBehaviour* bhv) {
    const sQENZVCLASS* cls = bhvClassRecord(BHVCLASS_Helper);
    return bhv && cls && bhv->IsKindOf(*cls);
}

// The attached states, forgetting their objects when the engine destroys them.
ZVBhv_PlayerState_Attached* gAttached[4];

// Called by the engine with an object that is going away. Losing either the object or its helper
// clears all three links, so the next TickStart finds no Owner and lets go.
void ForgetAttached(sQENOBJECT* object) {
    for (ZVBhv_PlayerState_Attached* s : gAttached) {
        if (s && (s->Owner.get() == object || s->HelperObject.get() == object)) {
            s->Owner = nullptr;
            s->HelperObject = nullptr;
            s->Helper = nullptr;
        }
    }
}

// Follows the state's objects (on) or stops (off); false when no more can be followed.
bool Enlist(ZVBhv_PlayerState_Attached* state, bool on) {
    // A state already listed keeps its slot, so enlisting twice does not use up a second one.
    for (ZVBhv_PlayerState_Attached*& slot : gAttached) {
        if (slot == state) {
            slot = on ? state : nullptr;
            return true;
        }
    }
    // Removing a state that was never listed succeeds, which the destructor and a Detach after a
    // refused Attach need.
    if (!on) {
        return true;
    }
    qenOB_AddForgetHook(&ForgetAttached);
    for (ZVBhv_PlayerState_Attached*& slot : gAttached) {
        if (!slot) {
            slot = state;
            return true;
        }
    }
    return false;
}

// The downward ray with no end from a point: the floor at any depth; false when there is none.
bool FloorUnder(ZVBhv_Player* p, MTH_VECTOR3 from, float* height, MTH_VECTOR3* floor) {
    // The ray is one unit long, so the hit parameter is the height itself: a floor 20 units below
    // gives 20.
    MTH_VECTOR3 to{from.x, from.y, from.z - 1.0f};
    sQENHITRAY ray;
    p->MotionSolver.InitHitRay(&ray, &from, &to, kAllObjects, 0);
    qenGC_FindHitRay(&ray);
    // An endless ray can also report a parameter that is not finite; that counts as no floor, or
    // the rung arithmetic would spread it into the position.
    if (!(ray.HitFlags & QEN_HITRAY_HIT) || !std::isfinite(ray.BestParam)) {
        return false;
    }
    *height = ray.BestParam;
    *floor = ray.HitPoint;
    return true;
}

// Tests just the stretch between the two points, unlike FloorUnder.
bool Ray(ZVBhv_Player* p, MTH_VECTOR3 from, MTH_VECTOR3 to) {
    sQENHITRAY ray;
    p->MotionSolver.InitHitRay(&ray, &from, &to, kAllObjects, 0);
    // A parameter of 1 is the end point, so hits beyond it do not count.
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    return (ray.HitFlags & QEN_HITRAY_HIT) != 0;
}

void LookAtSmoothing(ZVBhv_Player* p, float divisor) {
    p->Settings.SetFloat(PLRSET_CAM_LOOKAT_RISE, divisor);
    p->Settings.SetFloat(PLRSET_CAM_LOOKAT_FALL, divisor);
}

} // namespace

// --- The attachment -----------------------------------------------------------------------------

ZVBhv_PlayerState_Attached::~ZVBhv_PlayerState_Attached() {
    // A player destroyed on a ladder leaves nothing for the engine's destructions to reach.
    Enlist(this, false);
}

// Gives the zero point without an owner. Attach calls it before it has checked Owner, so that case
// must not fail.
MTH_VECTOR3 ZVBhv_PlayerState_Attached::Origin() const {
    MTH_VECTOR3 at{};
    if (sQENOBJECT* o = Owner) {
        o->pVTable->GetPosition(o, &at);
    }
    return at;
}

// The object's second row is the climbing axis: it points from the player to the wall at the
// bottom. Without an owner it is the zero vector.
MTH_VECTOR3 ZVBhv_PlayerState_Attached::Axis() const {
    sQENOBJECT* o = Owner;
    if (!o) {
        return {0.0f, 0.0f, 0.0f};
    }
    const float* row = o->pVTable->GetXFormPtr(o)->Ref.m[1];
    return {row[0], row[1], row[2]};
}

// Returns 1 when the way along the axis is clear at the given height over the feet, and 0 when
// something blocks it.
int ZVBhv_PlayerState_Attached::NothingAhead(float rise, float reach) {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 a = Axis();
    const MTH_VECTOR3 from{p->Position.x, p->Position.y, p->Position.z + rise};
    const MTH_VECTOR3 to{from.x + a.x * reach, from.y + a.y * reach, from.z + a.z * reach};
    return Ray(p, from, to) ? 0 : 1;
}

// The ray starts above the feet, so a floor the last step has sunk them into is still found.
int ZVBhv_PlayerState_Attached::FloorReached() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3& f = p->Position;
    return Ray(p, {f.x, f.y, f.z + kFloorRayRise}, {f.x, f.y, f.z - kFloorRayDrop}) ? 1 : 0;
}

// True means the state has already been switched to standing, so the caller must end its tick
// without moving the player.
bool ZVBhv_PlayerState_Attached::DescentLanded() {
    // Going down, the solver runs so that the floor stops the feet.
    player->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
    if (!FloorReached()) {
        return false;
    }
    ClearMovesForStay();
    player->SetState(&player->StateStay, 0);
    return true;
}

// Returns true only for a start at the bottom, where the caller plays the hold animation at once.
// False covers both a start at the top, which waits for the weapon first, and a refusal, after
// which the missing Owner makes the first tick leave.
bool ZVBhv_PlayerState_Attached::Attach(int event, float bottomBack, float topAhead,
                                        float topRise) {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_EVENT(event));
    // A script may enter the state with no ladder offered: nothing to attach to.
    ZVBehaviour* offered = ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper;
    Helper = IsHelper(offered) ? reinterpret_cast<ZVBhv_Helper*>(offered) : nullptr;
    HelperObject = Helper ? offered->GetObject() : nullptr;
    Owner = Helper ? plrHelperLinkedObject(Helper) : nullptr;
    const char* refused = nullptr;
    float h = 0.0f;
    MTH_VECTOR3 floor{};
    MTH_VECTOR3 from = Origin();
    // Markers stand on the floor: the test for one starts as high as the descent's floor ray.
    from.z += kFloorRayRise;
    // The order matters: without an owner the floor test would measure from the zero point, and
    // enlisting comes last so that a refused attach takes no slot.
    if (!Owner) {
        refused = "no helper object to climb";
    } else if (!FloorUnder(p, from, &h, &floor)) {
        // Over a void the rungs have no height to count from.
        refused = "no floor under the object climbed";
    } else if (!Enlist(this, true)) {
        refused = "too many climbers";
    }
    if (refused) {
        hlpERROR("\"ZVBhv_PlayerState_Attached\": %s, nothing attached", refused);
        Owner = HelperObject = nullptr;
        Helper = nullptr;
        return false;
    }
    p->Position = Origin();
    const MTH_VECTOR3 a = Axis();
    // Both climb-up conditions, ladder and pipe, mean the bottom; anything else is treated as a
    // start from the top.
    const bool bottom = p->CondGotoLadderUp.IsTrue() || p->CondGotoPipeUp.IsTrue();
    if (bottom) {
        // With the ladder's values, an axis of (0, 1, 0) and an origin of (0, 0, 0), the bottom
        // start is (0, -4.5, 0) and the top start (0, 4, 10).
        p->Position.x -= a.x * bottomBack;
        p->Position.y -= a.y * bottomBack;
    } else {
        p->Position.x += a.x * topAhead;
        p->Position.y += a.y * topAhead;
        p->Position.z += topRise;
    }
    // At the top the player faces against the axis; SteppingOn later adds the half turn that
    // brings it to the wall.
    const MTH_VECTOR3 to = bottom ? a : MTH_VECTOR3{-a.x, -a.y, -a.z};
    p->LerpXYAngle(p->XYAngle + plrTurnAngle(plrForwardAxis(p), to), kTurnTime, 1);
    SubState = bottom ? ZVBHV_PLR_LADDER_HOLD : ZVBHV_PLR_LADDER_GETON_WAIT;
    plrPlacedByState(p, 1);
    ZVBhv_PlayerMotionSolver& solver = p->MotionSolver;
    solver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_LINKED | ZVBHV_PLR_GROUND_TRACKING);
    // With the solver off, the position set here and by Move is not corrected against the wall.
    // DescentLanded turns it on again for going down.
    solver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->VelUnit = 0.0f;
    p->VisualAngle = p->VisualAngleTarget = p->YawOffset = 0.0f;
    SetCameraViewFlags();
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    return bottom;
}

// Also runs after a refused Attach or a lost object, so it uses nothing of the ladder itself.
void ZVBhv_PlayerState_Attached::Detach() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    plrPlacedByState(p, 0);
    p->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_TRACKING;
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    ResetCameraViewFlags();
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    // The object is not kept past the climb.
    Enlist(this, false);
    Owner = HelperObject = nullptr;
    Helper = nullptr;
}

void ZVBhv_PlayerState_Attached::NoGlide() {
    player->Settings.SetFloat(PLRSET_SMOOTHING, kNoGlide);
    player->Settings.SetFloat(PLRSET_SMOOTHING + 1, kNoGlide);
}

int ZVBhv_PlayerState_Attached::LostObject() {
    ClearMovesForStay();
    player->SetState(&player->StateStay, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}

// Does the checks shared by the climbing states. A result of -1 lets the caller go on; 0 or more
// is the tick's final result and must be returned at once. With shadowFirst the NOSHADOW bit is
// raised even on a tick that ends in a fall; without it, just when the player stays attached.
int ZVBhv_PlayerState_Attached::TickStart(bool shadowFirst) {
    ZVBhv_Player* p = player;
    if (!Owner) {
        return LostObject();
    }
    p->Gear.CheckEquipUnequipDevice(1);
    p->Update60XYAngle(1.0f);
    SetCameraViewFlags();
    if (p->StateReset.CheckConditions() == 0) {
        p->SetState(&p->StateReset, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (shadowFirst) {
        p->ControlFlags |= PLR_CONTROL_NOSHADOW;
    }
    // A hit taken or no life left drops the player off the ladder through the falling state.
    if (ManageGetShot() || p->Life.Get() <= 0.0f) {
        p->SetState(&p->StateFallS, 0);
        return 0;
    }
    if (!shadowFirst) {
        p->ControlFlags |= PLR_CONTROL_NOSHADOW;
    }
    const bool sliding =
        SubState == ZVBHV_PLR_LADDER_SLIDESTART || SubState == ZVBHV_PLR_LADDER_SLIDE;
    LookAtSmoothing(p, sliding ? kLookAtSlide : kLookAtClimb);
    return -1;
}

// Without a head animation the count is 0, so no cycle seems to have ended.
uint32_t ZVBhv_PlayerState_Attached::HeadLoops() const {
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    return head ? head->LoopCount : 0;
}

// The played part of the head animation, from 0 at its start. A missing animation or a zero
// duration gives 0 instead of a division by zero.
float ZVBhv_PlayerState_Attached::HeadProgress() const {
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    return head && head->Duration > 0.0f ? head->Time / head->Duration : 0.0f;
}

float ZVBhv_PlayerState_Attached::PerTick(float perCycle) const {
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    return head && head->Duration > 0.0f ? perCycle / head->Duration / 60.0f : 0.0f;
}

// Replaces the whole velocity, so no sideways motion from before the climb is left.
void ZVBhv_PlayerState_Attached::Move(float vz) {
    player->Velocity = {0.0f, 0.0f, vz};
    player->UpdatePosition();
}

// Begins a descent or a slide from a known point: no boost and no loops counted, so the new
// animation's first finished cycle is noticed. The plain descent loops; the slide animations play
// once.
void ZVBhv_PlayerState_Attached::StartDescent(uint32_t anim, int32_t sub, float factor) {
    PushAnim(anim, kBlendIn, sub == ZVBHV_PLR_LADDER_DOWN ? uint32_t(ZVBHV_ANM_PUSH_LOOP) : 0u);
    DescentFactor = factor;
    SlideBoost = 0.0f;
    StoreLoops(0);
    SubState = sub;
}

// Advances the descent while back is held. Pushing the stick past 0.5 turns a plain descent into a
// slide, and easing it to 0.5 or less brakes the slide; the braking animation must end before the
// player holds again. straightToSlide skips the starting phase, and snap puts the feet on a rung
// before braking.
void ZVBhv_PlayerState_Attached::SlideWhileBack(uint32_t hold, uint32_t slide, uint32_t stop,
                                                bool straightToSlide, bool snap) {
    ZVBhv_Player* p = player;
    // Comes before the switch because two of its cases compare VelUnit with kSlideStick.
    SetVelUnit(2.0f);
    switch (SubState) {
        case ZVBHV_PLR_LADDER_SLIDESTOP:
            if (HeadAnimEnded()) {
                SubState = ZVBHV_PLR_LADDER_HOLD;
                PushAnim(hold, 0.0f, ZVBHV_ANM_PUSH_LOOP);
                ZeroFactors();
            }
            break;
        case ZVBHV_PLR_LADDER_DOWN:
            if (p->VelUnit > kSlideStick) {
                StartDescent(slide,
                             straightToSlide ? ZVBHV_PLR_LADDER_SLIDE : ZVBHV_PLR_LADDER_SLIDESTART,
                             kSlideFactor);
            }
            break;
        case ZVBHV_PLR_LADDER_SLIDESTART:
            if (HeadAnimEnded()) {
                SubState = ZVBHV_PLR_LADDER_SLIDE;
            }
            break;
        case ZVBHV_PLR_LADDER_SLIDE:
            // From 0 the boost takes 30 ticks, half a second, to reach its most. Added to the
            // slide factor of 4, it brings the descent to 7 times the plain speed.
            SlideBoost = std::fmin(SlideBoost + kBoostStep, kBoostMax);
            if (p->VelUnit <= kSlideStick) {
                if (snap) {
                    Snap();
                }
                SubState = ZVBHV_PLR_LADDER_SLIDESTOP;
                PushAnim(stop, kBlendIn, 0);
                StoreLoops(0);
                ZeroFactors();
            }
            break;
        default:
            break;
    }
}

// The same phases with back released. A plain descent holds at once, but a slide must go through
// its braking animation, and one just starting first plays its start to the end.
void ZVBhv_PlayerState_Attached::StopWithoutBack(uint32_t hold, uint32_t stop) {
    switch (SubState) {
        case ZVBHV_PLR_LADDER_SLIDESTOP:
            if (HeadAnimEnded()) {
                SubState = ZVBHV_PLR_LADDER_HOLD;
                PushAnim(hold, 0.0f, ZVBHV_ANM_PUSH_LOOP);
                ZeroFactors();
            }
            break;
        case ZVBHV_PLR_LADDER_DOWN:
            SubState = ZVBHV_PLR_LADDER_HOLD;
            PushAnim(hold, 0.0f, ZVBHV_ANM_PUSH_LOOP);
            break;
        case ZVBHV_PLR_LADDER_SLIDESTART:
            if (HeadAnimEnded()) {
                SubState = ZVBHV_PLR_LADDER_SLIDE;
            }
            break;
        case ZVBHV_PLR_LADDER_SLIDE:
            SubState = ZVBHV_PLR_LADDER_SLIDESTOP;
            PushAnim(stop, kBlendIn, 0);
            ZeroFactors();
            break;
        default:
            break;
    }
}

// The getting-on animation starts only once the weapon state is 0; until then the player waits at
// the top where Attach put it.
int ZVBhv_PlayerState_Attached::WaitForWeapon(uint32_t getOn) {
    if (player->Gear.WeaponState != 0) {
        return 0;
    }
    PushAnim(getOn, kBlendIn, 0);
    SubState = ZVBHV_PLR_LADDER_GETON;
    return 0;
}

// While the getting-on animation plays, only the camera is changed. At its end the player is moved
// from the top edge to the climbing side, turned to the wall and left holding.
int ZVBhv_PlayerState_Attached::SteppingOn(float extraHeight, float back, float rise, uint32_t hold,
                                           bool snap) {
    ZVBhv_Player* p = player;
    LookAtSmoothing(p, kLookAtStepOn);
    if (!HeadAnimEnded()) {
        if (HeadProgress() > kStepOnLowerAt) {
            p->Camera.ExtraHeight = extraHeight;
        }
        p->Camera.Flags2 |= ZVBHV_PLR_CAM2_TURNBACK;
        return 0;
    }
    // Must come before the jump in position below, which would otherwise be smoothed into a
    // visible glide.
    NoGlide();
    const MTH_VECTOR3 o = Origin(), a = Axis();
    // The horizontal place is counted from the object, but the height from where the player
    // stands. With the ladder's values, an origin of (0, 0, 100) and an axis of (0, 1, 0), the
    // player goes from (0, 4, 110) to (0, -4.5, 103.4) before snapping.
    p->Position.x = o.x - a.x * back;
    p->Position.y = o.y - a.y * back;
    p->Position.z += rise;
    p->SetXYAngle(p->XYAngle + PLR_PI);
    if (snap) {
        Snap();
    }
    PushAnim(hold, 0.0f, ZVBHV_ANM_PUSH_LOOP);
    SubState = ZVBHV_PLR_LADDER_HOLD;
    return 0;
}

// --- The ladder ---------------------------------------------------------------------------------

int ZVBhv_PlayerState_Ladder::CheckConditions() {
    return player->CondGotoLadderUp.IsTrue() || player->CondGotoLadderDown.IsTrue() ? 0 : 1;
}

// The top is reached when the wall is no longer in front of the player at the test height.
int ZVBhv_PlayerState_Ladder::MustGetOff() {
    return NothingAhead(kTopTestRise, kTopTestReach);
}

// Returns 1 when something is overhead. Holding and ClimbingUp use it to stop the way up; going
// down is still allowed.
int ZVBhv_PlayerState_Ladder::CheckCeiling() {
    const MTH_VECTOR3& f = player->Position;
    return Ray(player, {f.x, f.y, f.z + kCeilingLow}, {f.x, f.y, f.z + kCeilingHigh}) ? 1 : 0;
}

// Moves the feet to the nearest rung, counted from the floor below. Without a floor the height is
// left alone.
void ZVBhv_PlayerState_Ladder::SnapPosToLadder() {
    float h = 0.0f;
    MTH_VECTOR3 floor{};
    if (!FloorUnder(player, player->Position, &h, &floor)) {
        return;
    }
    // Adding half a rung makes the truncation round to the nearest: a height of 15 gives 2.75, so
    // 2 rungs or 13.3332, while 17 gives 3.05, so 3 rungs or 19.9998.
    player->Position.z = floor.z + kRungStep * std::trunc((h + kHalfRung) * kRungScale);
}

int ZVBhv_PlayerState_Ladder::IsOnLadderStep() {
    float h = 0.0f;
    MTH_VECTOR3 floor{};
    if (!FloorUnder(player, player->Position, &h, &floor)) {
        return 0;
    }
    const float f = h * kRungScale;
    // The fraction is how far the feet are above the rung below: a height of 21 gives 3.15 and
    // counts as on a rung, while 24 gives 3.6 and does not.
    return f - std::trunc(f) < kOnRung ? 1 : 0;
}

int ZVBhv_PlayerState_Ladder::Init() {
    LoopCount = 0;
    DescentFactor = SlideBoost = 0.0f;
    // From the top nothing is played yet; WaitForWeapon starts that animation later.
    if (Attach(ZVBHV_PLR_SETTING_LADDER, kBottomBack, kTopAhead, kTopRise)) {
        PushAnim(ZVBHV_PLR_ANIM_LADDER_HOLD, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
    }
    return 0;
}

int ZVBhv_PlayerState_Ladder::Shut() {
    Detach();
    return 0;
}

int ZVBhv_PlayerState_Ladder::Update60() {
    const int start = TickStart(true);
    // TickStart has already switched the state or ended the tick, so no handler may run after it.
    if (start >= 0) {
        return start;
    }
    switch (SubState) {
        case ZVBHV_PLR_LADDER_HOLD:
            return Holding();
        case ZVBHV_PLR_LADDER_UP:
            return ClimbingUp();
        case ZVBHV_PLR_LADDER_DOWN:
        case ZVBHV_PLR_LADDER_SLIDESTOP:
        case ZVBHV_PLR_LADDER_SLIDESTART:
        case ZVBHV_PLR_LADDER_SLIDE:
            // The plain descent and the three slide phases share one handler, since all of them
            // must watch for the floor.
            return ClimbingDown();
        case ZVBHV_PLR_LADDER_GETON_WAIT:
            return WaitForWeapon(ZVBHV_PLR_ANIM_LADDER_GETON);
        case ZVBHV_PLR_LADDER_GETON:
            return SteppingOn(kStepOnExtraHeight, kBottomBack, -kStepOnDrop,
                              ZVBHV_PLR_ANIM_LADDER_HOLD, true);
        case ZVBHV_PLR_LADDER_GETOFF:
            return GettingOff();
        default:
            return 0;
    }
}

int ZVBhv_PlayerState_Ladder::Holding() {
    ZVBhv_Player* p = player;
    // Cleared while holding, so the next climb counts its cycles from zero.
    LoopCount = 0;
    p->VelUnit = 0.0f;
    // Forward is tried first. With a ceiling overhead it has no effect, and back can still start
    // the descent.
    if (p->CondMoveForwardPressed.IsTrue() && !CheckCeiling()) {
        PushAnim(ZVBHV_PLR_ANIM_LADDER_UP, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
        DescentFactor = 1.0f;
        SlideBoost = 0.0f;
        SubState = ZVBHV_PLR_LADDER_UP;
    } else if (p->CondMoveBackwardPressed.IsTrue()) {
        StartDescent(ZVBHV_PLR_ANIM_LADDER_DOWN, ZVBHV_PLR_LADDER_DOWN, 1.0f);
    }
    return 0;
}

int ZVBhv_PlayerState_Ladder::ClimbingUp() {
    ZVBhv_Player* p = player;
    // A descent may have turned the solver on, so going up turns it off again.
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
    // Tested on each tick rather than at the end of a cycle, since the wall can end in the middle
    // of one.
    if (MustGetOff()) {
        // Read before the getting-off animation is pushed, because that one becomes the head and
        // would hide the climbing cycle's progress.
        const float t = HeadProgress();
        SnapPosToLadder();
        // Both ends are excluded: a progress of 0.6 takes the low animation from 3.3333 further
        // down, while 0.5 or 0.8 takes the normal one.
        if (t > kLowGetOffFrom && t < kLowGetOffTo) {
            p->Position.z -= kHalfRung;
            PushAnim(ZVBHV_PLR_ANIM_LADDER_GETOFF_LOW, kBlendIn, 0);
        } else {
            PushAnim(ZVBHV_PLR_ANIM_LADDER_GETOFF, kBlendIn, 0);
        }
        SubState = ZVBHV_PLR_LADDER_GETOFF;
        return 0;
    }
    const uint32_t loops = HeadLoops();
    // LoopCount holds the cycles already dealt with, so this runs once for each finished cycle.
    // Changes of direction wait for it, which keeps them on a rung.
    if (loops > uint32_t(LoopCount)) {
        // A cycle ended on a rung.
        SnapPosToLadder();
        if (p->CondMoveBackwardPressed.IsTrue()) {
            StartDescent(ZVBHV_PLR_ANIM_LADDER_DOWN, ZVBHV_PLR_LADDER_DOWN, 1.0f);
            return 0;
        }
        if (CheckCeiling() || !p->CondMoveForwardPressed.IsTrue()) {
            SubState = ZVBHV_PLR_LADDER_HOLD;
            PushAnim(ZVBHV_PLR_ANIM_LADDER_HOLD, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
            return 0;
        }
        LoopCount = int32_t(loops);
    }
    // A cycle rises 6.6 while the rungs are 6.6666 apart; the snap at the end of the cycle makes
    // up the difference before it can build up.
    Move(PerTick(kCycleRise));
    return 0;
}

int ZVBhv_PlayerState_Ladder::ClimbingDown() {
    ZVBhv_Player* p = player;
    // The floor comes first: once landed, the state has changed and neither the slide logic nor
    // Move may run.
    if (DescentLanded()) {
        return 0;
    }
    const bool back = p->CondMoveBackwardPressed.IsTrue();
    if (back) {
        SlideWhileBack(ZVBHV_PLR_ANIM_LADDER_HOLD, ZVBHV_PLR_ANIM_LADDER_SLIDE,
                       ZVBHV_PLR_ANIM_LADDER_SLIDESTOP, false, true);
    }
    // Read after SlideWhileBack, which may have put another animation at the head.
    const uint32_t loops = HeadLoops();
    // The player may stop or turn round at the end of a cycle, while braking, or in a slide
    // passing a rung. The slide tests the rung itself because its animation's cycles do not match
    // the rungs.
    if (loops > uint32_t(LoopCount) || SubState == ZVBHV_PLR_LADDER_SLIDESTOP ||
        (SubState == ZVBHV_PLR_LADDER_SLIDE && IsOnLadderStep())) {
        // With back and forward both pressed, forward wins and the player climbs up again from the
        // nearest rung.
        if (back && p->CondMoveForwardPressed.IsTrue()) {
            SnapPosToLadder();
            PushAnim(ZVBHV_PLR_ANIM_LADDER_UP, 0.0f, ZVBHV_ANM_PUSH_LOOP);
            LoopCount = 0;
            SubState = ZVBHV_PLR_LADDER_UP;
            return 0;
        }
        if (!back) {
            SnapPosToLadder();
            StopWithoutBack(ZVBHV_PLR_ANIM_LADDER_HOLD, ZVBHV_PLR_ANIM_LADDER_SLIDESTOP);
        }
        // Read anew, since StopWithoutBack may have changed the head animation and with it the
        // count.
        LoopCount = int32_t(HeadLoops());
    }
    // With 0.1 per tick at the plain factor of 1, a slide starts at 0.4 and reaches 0.7 at full
    // boost.
    Move(-PerTick(kCycleRise) * (DescentFactor + SlideBoost));
    return 0;
}

// Waits for the getting-off animation, then puts the player where it ended, on the floor above the
// ladder.
int ZVBhv_PlayerState_Ladder::GettingOff() {
    ZVBhv_Player* p = player;
    if (!HeadAnimEnded()) {
        return 0;
    }
    NoGlide();
    const MTH_VECTOR3 a = Axis();
    p->Position.x += a.x * kGetOffAhead;
    p->Position.y += a.y * kGetOffAhead;
    p->Position.z += kGetOffRise;
    // The drawn position is set along with the real one, so the body does not trail behind after
    // the jump.
    p->VisualPosition = p->Position;
    // Set before the switch, so that the standing state already has the flag when it starts.
    p->StateStay.Flags |= ZVBHV_PLR_STAY_FROMLADDER;
    ClearMovesForStay();
    p->SetState(&p->StateStay, 0);
    return 0;
}
