#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"

#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP_BVT.h"

namespace {

constexpr uint32_t kAllObjects = 0xFFFFFFFF;
// Bit of a ray's flag word that the ledge's downward rays carry; the engine does not read it.
constexpr uint16_t kRayOption = 0x1;
// The grab ray stops this short of a wall it meets, so the top ray runs down in front of it.
constexpr float kWallGap = 0.05f;
// A top flatter than this can be held.
constexpr float kFlatTop = -0.96f;
// The room test keeps this much more than the body's half width from the wall.
constexpr float kWallClearance = 0.1f;
// The marked edge: tested from this high over the feet, this far ahead, with no floor this far
// under the point ahead, on a face this close to vertical.
constexpr float kEdgeRise = 0.3f;
constexpr float kEdgeAhead = 3.1f;
constexpr float kEdgeFloorGap = 0.4f;
constexpr float kEdgeBackUnder = 0.1f;
constexpr float kVerticalFace = 0.01f;
constexpr uint32_t kSurfAutoClimb = 0x200;
// A hand's move: the body's side ray runs this far back and down from the hand, and this much
// further than the hand.
constexpr float kBodyBack = 3.0f;
constexpr float kBodyDown = 0.5f;
constexpr float kBodyFurther = 0.5f;
// The surface ahead of the pull-up: the ray's height, length and collision mask, and the map
// surface type that hurts.
constexpr float kDangerHeight = 17.8f;
constexpr float kDangerReach = 6.0f;
constexpr uint32_t kDangerMask = 12;
constexpr int kDangerousSurface = 38;
constexpr float kBlendIn = 0.4f;
// A failed pull-up onto a surface that hurts costs this much life and is recorded as this shot.
constexpr float kDangerLife = 1.0f;
constexpr uint32_t kDangerShot = 11;
// Landing damage above this plays the hit's feedback.
constexpr float kHitFeedbackDamage = 0.1f;
// The drawn position's divisors while a state places the player by leaps, and after.
constexpr float kGlide = 10.0f;
constexpr float kNoGlide = 1.0f;

MTH_VECTOR3 Forward(float a) {
    return {std::sin(a), -std::cos(a), 0.0f};
}

MTH_VECTOR3 AddScaled(const MTH_VECTOR3& p, const MTH_VECTOR3& d, float s) {
    return {p.x + d.x * s, p.y + d.y * s, p.z + d.z * s};
}

// A ray of the player's collision filters between two points; true when it hits.
bool Ray(ZVBhv_Player* p, sQENHITRAY* ray, MTH_VECTOR3 from, MTH_VECTOR3 to,
         uint32_t mask = kAllObjects) {
    p->MotionSolver.InitHitRay(ray, &from, &to, mask, 0);
    ray->BestParam = 1.0f;
    qenGC_FindHitRay(ray);
    return (ray->HitFlags & QEN_HITRAY_HIT) != 0;
}

// The same straight on the world's collision tree.
bool TreeRay(ZVBhv_Player* p, sQENHITRAY* ray, MTH_VECTOR3 from, MTH_VECTOR3 to) {
    p->MotionSolver.InitHitRay(ray, &from, &to, kAllObjects, 0);
    ray->BestParam = 1.0f;
    qenISP_FillHitRay(ray);
    return (ray->HitFlags & QEN_HITRAY_HIT) != 0;
}

bool IsFall(ZVBhv_Player* p, ZVBhv_PlayerState* s) {
    return s == &p->StateFallF || s == &p->StateFallB || s == &p->StateFallL ||
           s == &p->StateFallR || s == &p->StateFallS;
}

} // namespace

MTH_VECTOR3 plrForwardAxis(const ZVBhv_Player* player) {
    sQENOBJECT* o = player->GetObject();
    const float* row = o->pVTable->GetXFormPtr(o)->Ref.m[1];
    return {row[0], row[1], row[2]};
}

float plrTurnAngle(const MTH_VECTOR3& from, const MTH_VECTOR3& to) {
    const float c = from.x * to.x + from.y * to.y + from.z * to.z;
    const float cross = from.x * to.y - from.y * to.x;
    const float sign = cross > 0.0f ? 1.0f : (cross < 0.0f ? -1.0f : 0.0f);
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, c))) * sign;
}

void plrPlacedByState(ZVBhv_Player* player, int on) {
    ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    s.SetFloat(PLRSET_SMOOTHING, on ? kGlide : kNoGlide);
    s.SetFloat(PLRSET_SMOOTHING + 1, on ? kGlide : kNoGlide);
    player->SetFreeMode(on);
    player->Camera.SetXYAngleAlignLock(s.Float(on ? PLRSET_ALIGN_SPEED_ACTION : PLRSET_ALIGN_SPEED),
                                       s.Float(PLRSET_ALIGN_STEP), s.Float(PLRSET_ALIGN_RANGE));
}

// --- The tests ----------------------------------------------------------------------------------

int ZVBhv_PlayerState_Climb::CheckHook(const MTH_VECTOR3& position, float angle) {
    ZVBhv_Player* p = player;
    if (p->Gear.WeaponState != 0) {
        return 0;
    }
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    HookPoint = position;
    const float depth = s.Float(PLRSET_CLIMB_DEPTH);
    const MTH_VECTOR3 f = Forward(angle);
    const MTH_VECTOR3 start{position.x, position.y, position.z + depth};
    sQENHITRAY ray;
    const MTH_VECTOR3 end = AddScaled(start, f, s.Float(PLRSET_CLIMB_REACH));
    const MTH_VECTOR3 above =
        Ray(p, &ray, start, end) ? AddScaled(ray.HitPoint, f, -kWallGap) : end;

    // Left unbounded, the top ray reports a top past its length too; only one within it holds.
    MTH_VECTOR3 from = above;
    MTH_VECTOR3 to{above.x, above.y, above.z - s.Float(PLRSET_CLIMB_TOP_RAY)};
    sQENHITRAY top;
    p->MotionSolver.InitHitRay(&top, &from, &to, kAllObjects, 0);
    top.HitFlags |= kRayOption;
    qenGC_FindHitRay(&top);
    if (!(top.HitFlags & QEN_HITRAY_HIT) || !(top.BestParam <= 1.0f) ||
        !(top.HitNormal.z < kFlatTop)) {
        return 0;
    }
    HookObject = top.pHitObject;
    HookPoint.z = top.HitPoint.z - depth;
    LedgeVector.z = top.HitPoint.z - s.Float(PLRSET_CLIMB_DROP) - HookPoint.z;
    return 1;
}

int ZVBhv_PlayerState_Climb::CheckAlignment(const MTH_VECTOR3& point, const MTH_VECTOR3& direction,
                                            float* angle) {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    const float length = std::hypot(direction.x, direction.y);
    if (!(length > 0.0f)) {
        return 0;
    }
    const MTH_VECTOR3 d{direction.x / length, direction.y / length, 0.0f};
    const MTH_VECTOR3 right{-d.y, d.x, 0.0f};
    const float spacing = s.Float(PLRSET_CLIMB_SPACING);
    const float reach = s.Float(PLRSET_CLIMB_REACH);
    const float ahead = s.Float(PLRSET_CLIMB_HAND_AHEAD);
    const float rise = 2.0f * s.Float(PLRSET_CLIMB_DROP);
    sQENHITRAY ray;

    // Each side: nothing between the point and the side (an inside corner), and the wall ahead of
    // the side (not past the edge's end); its hand ahead of it, raised.
    auto wallAhead = [&](float sign, MTH_VECTOR3* hand, float* t) {
        const MTH_VECTOR3 at = AddScaled(point, right, sign * spacing);
        if (Ray(p, &ray, point, at)) {
            return false;
        }
        *hand = AddScaled(at, d, ahead);
        hand->z += rise;
        if (!Ray(p, &ray, at, AddScaled(at, d, reach))) {
            return false;
        }
        *t = ray.BestParam;
        return true;
    };
    float tA = 0.0f, tB = 0.0f;
    if (!wallAhead(1.0f, &RightHand, &tA) || !wallAhead(-1.0f, &LeftHand, &tB)) {
        return 0;
    }

    const float apart = 2.0f * spacing;
    const float delta = (tB - tA) * reach;
    const float sign = delta > 0.0f ? 1.0f : (delta < 0.0f ? -1.0f : 0.0f);
    const float wall = std::acos(apart / std::sqrt(apart * apart + delta * delta)) * sign;
    // Side rays no distance apart at one distance give no angle: no hold, and nothing that would
    // turn the player by it.
    if (!std::isfinite(wall)) {
        return 0;
    }
    if (angle) {
        *angle = wall;
    }
    if (!(std::fabs(wall) < s.Float(PLRSET_CLIMB_MAX_ANGLE))) {
        return 0;
    }
    if (!Ray(p, &ray, point, AddScaled(point, d, reach))) {
        return 0;
    }
    HookPoint.x = ray.HitPoint.x;
    HookPoint.y = ray.HitPoint.y;
    return 1;
}

int ZVBhv_PlayerState_Climb::CheckVolume(const MTH_VECTOR3&, const MTH_VECTOR3& direction) {
    ZVBhv_Player* p = player;
    const float back =
        p->GetSettings().Float(PLRSET_VOLUME_STAND + 2) + kWallClearance; // the half width
    HookPoint.x -= direction.x * back;
    HookPoint.y -= direction.y * back;
    p->Volume.Build(HookPoint, HookPoint, nullptr, nullptr, ZVBHV_PLR_VOLUME_STAND, 1);
    sQENHITVOL box;
    p->MotionSolver.InitHitVol(&box, &p->Volume.centre, &p->Volume.halfExtents, kAllObjects, 0);
    qenGC_FindHitVol(&box);
    return box.ImpactCount == 0 ? 1 : 0;
}

int ZVBhv_PlayerState_Climb::CheckFall(const MTH_VECTOR3& position, const MTH_VECTOR3& forward,
                                       sQENHITRAY* edge) {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 raised{position.x, position.y, position.z + kEdgeRise};
    const MTH_VECTOR3 ahead = AddScaled(raised, forward, kEdgeAhead);
    sQENHITRAY ray;
    if (TreeRay(p, &ray, raised, ahead)) {
        return 0;
    }
    const MTH_VECTOR3 under{ahead.x, ahead.y, ahead.z - kEdgeFloorGap};
    if (TreeRay(p, &ray, ahead, under)) {
        return 0;
    }
    // Back towards the feet just under the edge, through the marked surfaces that the player's
    // rays otherwise pass.
    MTH_VECTOR3 from = under;
    MTH_VECTOR3 to{position.x, position.y, position.z - kEdgeBackUnder};
    p->MotionSolver.InitHitRay(edge, &from, &to, kAllObjects, ZVBHV_PLR_FILTER_AUTOCLIMB);
    edge->HitFlags |= kRayOption;
    edge->BestParam = 1.0f;
    qenISP_FillHitRay(edge);
    if (!(edge->HitFlags & QEN_HITRAY_HIT) || !edge->pHitObject) {
        return 0;
    }
    // The surface byte is the level file's: one past the table marks nothing.
    const uint32_t* kind = bhvSurfaceKind(edge->SurfaceByte);
    return kind && (*kind & kSurfAutoClimb) && std::fabs(edge->HitNormal.z) < kVerticalFace ? 1 : 0;
}

int ZVBhv_PlayerState_Climb::CheckMoveHand(unsigned side) {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    const float a = p->GetXYAngle();
    const MTH_VECTOR3 hand = side == 0 ? LeftHand : RightHand;
    const float sign = side == 0 ? -1.0f : 1.0f;
    const MTH_VECTOR3 right{std::cos(a), std::sin(a), 0.0f};
    const float reach = s.Float(PLRSET_CLIMB_HAND_REACH);
    sQENHITRAY ray;
    const MTH_VECTOR3 moved = AddScaled(hand, right, sign * reach);
    if (Ray(p, &ray, hand, moved)) {
        return 0;
    }
    const MTH_VECTOR3 below{moved.x, moved.y, moved.z - 2.0f * s.Float(PLRSET_CLIMB_DROP)};
    if (!Ray(p, &ray, moved, below)) {
        return 0;
    }
    MTH_VECTOR3 body = AddScaled(hand, Forward(a), -kBodyBack);
    body.z -= kBodyDown;
    return Ray(p, &ray, body, AddScaled(body, right, sign * (reach + kBodyFurther))) ? 0 : 1;
}

int ZVBhv_PlayerState_Climb::CheckJump() {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    PullUpPoint = AddScaled(p->Position, Forward(p->GetXYAngle()), s.Float(PLRSET_CLIMB_PULLUP));
    PullUpPoint.z = HookPoint.z + LedgeVector.z + 2.0f * s.Float(PLRSET_CLIMB_DROP);
    p->Volume.Build(PullUpPoint, PullUpPoint, nullptr, nullptr, ZVBHV_PLR_VOLUME_CROUCH, 0);
    sQENHITVOL box;
    p->MotionSolver.InitHitVol(&box, &p->Volume.centre, &p->Volume.halfExtents, kAllObjects, 0);
    qenGC_FindHitVol(&box);
    return box.ImpactCount == 0 ? 1 : 0;
}

int ZVBhv_PlayerState_Climb::CheckDangerousSurface() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 from{p->Position.x, p->Position.y, p->Position.z + kDangerHeight};
    sQENHITRAY ray;
    if (!Ray(p, &ray, from, AddScaled(from, plrForwardAxis(p), kDangerReach), kDangerMask) ||
        !pGfxContext) {
        return 0;
    }
    return pGfxContext->GetMapSlotSurfaceType(ray.MapSlot) == kDangerousSurface ? 1 : 0;
}

int ZVBhv_PlayerState_Climb::CheckConditions() {
    ZVBhv_Player* p = player;
    if (!p->CondCurrentState.IsTrue(this)) {
        if (p->IsOnGround() || !CheckHook(p->Position, p->GetXYAngle())) {
            return 1;
        }
    }
    const MTH_VECTOR3 q{p->Position.x, p->Position.y, HookPoint.z + LedgeVector.z};
    if (!CheckAlignment(q, Forward(p->GetXYAngle()), &WallAngle)) {
        return 1;
    }
    return CheckVolume(q, Forward(p->GetXYAngle() + WallAngle)) ? 0 : 1;
}

// --- Entry and exit -----------------------------------------------------------------------------

void ZVBhv_PlayerState_Climb::TurnToWall() {
    ZVBhv_Player* p = player;
    p->LerpXYAngle(p->XYAngle + WallAngle, p->GetSettings().Float(PLRSET_CLIMB_TURN), 1);
}

int ZVBhv_PlayerState_Climb::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_CLIMB);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    ZVBhv_PlayerMotionSolver& solver = p->MotionSolver;
    solver.groundFlags |= ZVBHV_PLR_GROUND_ON;
    solver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_TRACKING);
    // A hold on something that carries riders moves with it.
    sQENOBJECT* hook = HookObject;
    if (hook && hook->pBehaviour && (hook->pBehaviour->Flags & BHV_SLOT_MOVEABLE)) {
        solver.groundFlags |= ZVBHV_PLR_GROUND_LINKED;
        solver.linkedObject = hook;
    }
    p->Position = HookPoint;
    p->Velocity = {0.0f, 0.0f, 0.0f};
    InitTurnTime = p->LerpXYAngle(p->XYAngle + WallAngle, s.Float(PLRSET_CLIMB_TURN), 1);
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->Camera.Flags |= ZVBHV_PLR_CAM_NODECAL;
    SubState = ZVBHV_PLR_CLIMB_HANGING;
    DropTimer = PullUpTimer = 0.0f;
    // Out of the wall rope, a scripted sequence or the lowering the body already hangs.
    ZVBhv_PlayerState* previous = p->GetPreviousState();
    const bool hanging = previous == &p->StateRopeAlongG || previous == &p->StateCustom ||
                         previous == &p->StateMoveClimbF;
    PushAnim(ZVBHV_PLR_ANIM_CLIMB_HANG, hanging ? 0.0f : s.Float(PLRSET_CLIMB_BLENDIN), 0);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    Flags = ZVBHV_PLR_CLIMB_RELEASED;
    p->VisualAngle = p->VisualAngleTarget = p->YawOffset = 0.0f;
    SetCameraViewFlags();
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    // A ledge caught in a fall hurts like a landing from that height.
    if (IsFall(p, previous)) {
        const float damage = GetHeightDamage();
        if (damage > kHitFeedbackDamage) {
            p->Sound.utlPushHit();
        }
        if (damage > 0.0f) {
            p->Life.Add(-100.0f * damage);
        }
    }
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

int ZVBhv_PlayerState_Climb::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    ZVBhv_PlayerMotionSolver& solver = p->MotionSolver;
    solver.groundFlags |= ZVBHV_PLR_GROUND_TRACKING;
    solver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_LINKED);
    solver.linkedObject = nullptr;
    // The hold is not kept past the hang.
    HookObject = nullptr;
    WallAngle = -1.0f;
    p->SetFreeMode(0);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_NODECAL);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    ResetCameraViewFlags();
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

// --- The tick -----------------------------------------------------------------------------------

int ZVBhv_PlayerState_Climb::Update60() {
    ZVBhv_Player* p = player;
    p->Update60XYAngle(1.0f);
    p->Gear.CheckEquipUnequipDevice(1);
    SetCameraViewFlags();
    if (p->StateReset.CheckConditions() == 0) {
        p->SetState(&p->StateReset, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    p->ControlFlags |= PLR_CONTROL_NOSHADOW;
    InitTurnTime -= PLR_TICK;
    if (InitTurnTime > 0.0f) {
        return 0;
    }
    HookPoint.z = p->Position.z;
    if (CheckConditions() != 0 || (p->StatusFlags & PLR_STATUS_SHOTPENDING) ||
        p->Life.Get() <= 0.0f) {
        p->SetState(&p->StateFallS, 0);
        return 0;
    }
    if (p->InputDirGetY() == 0.0f) {
        Flags |= ZVBHV_PLR_CLIMB_RELEASED;
    }
    if (p->CondViewPressed.IsTrue()) {
        Flags &= ~ZVBHV_PLR_CLIMB_RELEASED;
    }
    switch (SubState) {
        case ZVBHV_PLR_CLIMB_HANGING:
            return Hanging();
        case ZVBHV_PLR_CLIMB_LEFT:
            return Shuffle(0);
        case ZVBHV_PLR_CLIMB_RIGHT:
            return Shuffle(1);
        case ZVBHV_PLR_CLIMB_PULLUP_START:
            return StartPullUp();
        case ZVBHV_PLR_CLIMB_PULLUP:
            return PullUp();
        case ZVBHV_PLR_CLIMB_PULLUP_FAILED:
            return PullUpFailed();
        default:
            hlpERROR("\"Unknown Climb State!!\"");
            return 0;
    }
}

void ZVBhv_PlayerState_Climb::HangIdle() {
    if (HeadAnimId() != int(ZVBHV_PLR_ANIM_CLIMB_HANG)) {
        PushAnim(ZVBHV_PLR_ANIM_CLIMB_HANG, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
    }
}

int ZVBhv_PlayerState_Climb::Hanging() {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    TurnToWall();
    // Back or forward held since the grab acts only once held long enough; a fresh press at
    // once.
    const bool released = (Flags & ZVBHV_PLR_CLIMB_RELEASED) != 0;
    if (released && p->CondClimbMoveBackwardPressed.IsTrue()) {
        if (DropTimer < 0.0f || DropTimer >= s.Float(PLRSET_CLIMB_DROP_HOLD)) {
            p->SetState(&p->StateFallS, 0);
            return 0;
        }
        DropTimer += PLR_TICK;
        HangIdle();
        return 0;
    }
    DropTimer = -1.0f;
    const float hold = s.Float(PLRSET_CLIMB_PULLUP_HOLD);
    if (released && p->CondClimbMoveForwardPressed.IsTrue()) {
        if (PullUpTimer < 0.0f || PullUpTimer >= hold) {
            PullUpTimer = hold;
        } else {
            PullUpTimer += PLR_TICK;
            HangIdle();
            return 0;
        }
    }
    if (PullUpTimer >= hold) {
        SubState = ZVBHV_PLR_CLIMB_PULLUP_START;
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    PullUpTimer = -1.0f;
    if (p->CondClimbMoveLeftPressed.IsTrue()) {
        if (CheckMoveHand(0)) {
            PushAnim(ZVBHV_PLR_ANIM_CLIMB_LEFT, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
            SubState = ZVBHV_PLR_CLIMB_LEFT;
            return 0;
        }
    } else if (p->CondClimbMoveRightPressed.IsTrue() && CheckMoveHand(1)) {
        PushAnim(ZVBHV_PLR_ANIM_CLIMB_RIGHT, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
        SubState = ZVBHV_PLR_CLIMB_RIGHT;
        return 0;
    }
    HangIdle();
    return 0;
}

int ZVBhv_PlayerState_Climb::Shuffle(unsigned side) {
    ZVBhv_Player* p = player;
    p->Position = HookPoint;
    TurnToWall();
    ZVBhv_PlayerCondition& held =
        side == 0 ? static_cast<ZVBhv_PlayerCondition&>(p->CondClimbMoveLeftPressed)
                  : p->CondClimbMoveRightPressed;
    if (!held.IsTrue() || !CheckMoveHand(side)) {
        SubState = ZVBHV_PLR_CLIMB_HANGING;
        return 0;
    }
    const float a = p->GetXYAngle();
    const float sign = side == 0 ? -1.0f : 1.0f;
    const float speed =
        p->GetSettings().Float(side == 0 ? PLRSET_CLIMB_SHUFFLE_LEFT : PLRSET_CLIMB_SHUFFLE_RIGHT);
    p->Velocity = {sign * std::cos(a) * speed, sign * std::sin(a) * speed, 0.0f};
    p->UpdatePosition();
    return 0;
}

int ZVBhv_PlayerState_Climb::StartPullUp() {
    ZVBhv_Player* p = player;
    p->Position = HookPoint;
    TurnToWall();
    const int dangerous = CheckDangerousSurface();
    if (CheckJump() && !dangerous) {
        PushAnim(ZVBHV_PLR_ANIM_CLIMB_PULLUP, kBlendIn, 0);
        SubState = ZVBHV_PLR_CLIMB_PULLUP;
        return 0;
    }
    PushAnim(ZVBHV_PLR_ANIM_CLIMB_FAILED, kBlendIn, 0);
    SubState = ZVBHV_PLR_CLIMB_PULLUP_FAILED;
    if (dangerous) {
        Flags |= ZVBHV_PLR_CLIMB_DANGEROUS;
    } else {
        Flags &= ZVBHV_PLR_CLIMB_DANGEROUS;
    }
    return 0;
}

int ZVBhv_PlayerState_Climb::PullUp() {
    ZVBhv_Player* p = player;
    TurnToWall();
    if (!HeadAnimEnded()) {
        return 0;
    }
    CheckJump();
    ClearMovesForStayC();
    p->Position = p->VisualPosition = PullUpPoint;
    p->SetState(&p->StateStayC, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}

int ZVBhv_PlayerState_Climb::PullUpFailed() {
    ZVBhv_Player* p = player;
    if (!HeadAnimEnded()) {
        return 0;
    }
    SubState = ZVBHV_PLR_CLIMB_HANGING;
    DropTimer = PullUpTimer = 0.0f;
    if (Flags & ZVBHV_PLR_CLIMB_DANGEROUS) {
        p->Life.Add(-kDangerLife);
        p->LastShot.ShootType = kDangerShot;
    }
    return 0;
}
