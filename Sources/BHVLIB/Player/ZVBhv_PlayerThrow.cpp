// A throwable in the hand: its aim, sent to it every frame, and the arc the HUD draws and the
// throw follows.

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"

using mth::add;
using mth::scale;
using mth::sub;

namespace {

constexpr uint32_t kAllObjects = 0xFFFFFFFF;
constexpr float kTiny = 0.0001f;

// The hand and where the item leaves it, by the kind of item.
constexpr int kHandNode = 4;
constexpr float kReleaseAlong = 0.6f;
constexpr float kReleaseAcrossGrenade = -0.3f;
constexpr float kReleaseAcrossMine = -0.5f;
constexpr uint32_t kFollowHand = 0x10001;

// Where the arc starts in the player's model space: crouched or standing, then against a wall on
// side 5, side 6, another side, or not against a wall.
constexpr MTH_VECTOR3 kRelease[2][4] = {
    {{3.51906f, 3.96255f, 6.48644f},
     {-4.20251f, 2.9046f, 5.44744f},
     {1.10608f, -3.36596f, 6.10338f},
     {-1.59944f, 3.15887f, 6.09038f}},
    {{4.19962f, 4.2569f, 12.7796f},
     {-5.04742f, 4.24788f, 12.7885f},
     {1.25284f, -3.66729f, 12.242f},
     {-1.40709f, 4.19385f, 12.6591f}},
};
constexpr int kWallSideA = 5;
constexpr int kWallSideB = 6;

// The arc: how far it reaches, how much it rises with its length and the slope of its end.
constexpr float kReach = 300.0f;
constexpr float kFloorNormal = 0.5f;
constexpr float kFloorRise = 0.2f;
constexpr float kMinSlope = 0.3f;
constexpr float kRise = 0.15f;
constexpr float kInner0 = 0.2f;
constexpr float kInner1 = 0.8f;
constexpr float kSegmentLength = 0.1f; // segments per unit of chord
constexpr unsigned kMaxSegments = 10;
constexpr uint16_t kArcFilter = 0x205;

// What the item in the hand is told: the hand matrix at the release point, and its aim.
struct sPLRTHROWAIM {
    sMTHMATRIX43 Hand;
    MTH_VECTOR3 Dir;
};
static_assert(sizeof(sPLRTHROWAIM) == 60);

// The arc from s to e, rising with its length (less when it ends on a floor); answers the
// chord's length. Without a chord every control point is s.
float BuildArc(sMTHBEZIER3* curve, const MTH_VECTOR3& s, const MTH_VECTOR3& e, float endNormalZ) {
    const MTH_VECTOR3 d = sub(e, s);
    const float l = mth::length(d);
    if (!(l > kTiny)) {
        curve->P0 = curve->P1 = curve->P2 = curve->P3 = s;
        return 0.0f;
    }
    const float floor = endNormalZ > kFloorNormal
                            ? (endNormalZ - kFloorNormal) / (1.0f - kFloorNormal) * kFloorRise
                            : 1.0f;
    const float slope = std::max(d.z / l, kMinSlope);
    const float rise = slope * kRise * floor * l;
    curve->P0 = s;
    curve->P1 = add(s, scale(d, kInner0));
    curve->P1.z += rise;
    curve->P2 = add(s, scale(d, kInner1));
    curve->P2.z += rise;
    curve->P3 = e;
    return l;
}

} // namespace

void ZVBhv_Player::GetTarget(MTH_VECTOR3* out) {
    const sQENOBJ_CAMERA* view = Camera.CameraData;
    if (!view) {
        return;
    }
    MTH_VECTOR3 from = view->From, at = view->At;
    sQENHITRAY ray{};
    MotionSolver.InitHitRay(&ray, &from, &at, kAllObjects, 0);
    qenGC_FindHitRay(&ray);
    *out = ray.HitPoint;
}

void ZVBhv_Player::ThrowUpdate(float) {
    if (ThrowFields[0] != 1) {
        return;
    }
    sPLRTHROWAIM aim;
    GetNodeMatrix(kHandNode, &aim.Hand);
    float across = 0.0f;
    switch (Gear.GetCurrentWeapon()) {
        case 0:
        case 3:
        case 4:
            across = kReleaseAcrossGrenade;
            break;
        case 1:
        case 2:
            across = kReleaseAcrossMine;
            break;
        default:
            break;
    }
    const float(&m)[4][3] = aim.Hand.m;
    const MTH_VECTOR3 release{m[3][0] + kReleaseAlong * m[0][0] + across * m[1][0],
                              m[3][1] + kReleaseAlong * m[0][1] + across * m[1][1],
                              m[3][2] + kReleaseAlong * m[0][2] + across * m[1][2]};
    MTH_VECTOR3 target = release; // without a camera there is nothing to aim at
    GetTarget(&target);
    const MTH_VECTOR3 d = sub(target, release);
    const float l = mth::length(d);
    if (!(l > kTiny)) {
        return;
    }
    mth::setRow(aim.Hand.m[3], release);
    aim.Dir = scale(d, 1.0f / l);
    qenEV_Send(hostPtr<sQENOBJECT>(ThrowFields[1]), QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), pObject,
               kFollowHand, hostAddr(&aim));
}

void ZVBhv_Player::ManageThrowingCurve() {
    sZVBHVHUDTHROWCURVE& arc = ZVBhv_GameManager::HUD.ThrowingCurve;
    if (arc.Curve.Extra != 1.0f || !Gear.HeldThrowable) {
        return;
    }
    int column = 3;
    if (pCurrentState == &StateAlongS) {
        const int side = plrAlongSSide(this);
        column = side == kWallSideA ? 0 : side == kWallSideB ? 1 : 2;
    }
    MTH_VECTOR3 s = kRelease[CondCrouchPressed.IsTrue() ? 0 : 1][column];
    mthMat43_ApplyV3(&VtGetXFormPtr()->Ref, &s);

    Gear.FillWeaponHit();
    sQENHITRAY aim = ZVBhv_PlayerGear::WeaponHit;
    MTH_VECTOR3 e = aim.HitPoint;
    // The ray's parameter counts lengths of its direction, which runs to the camera's target,
    // not one unit: the reach and the record the HUD reads are in world units.
    const float unit = mth::length(aim.Direction);
    if (unit > kTiny) {
        const float distance = aim.BestParam * unit;
        if (!(distance <= kReach)) {
            e = add(aim.Start, scale(aim.Direction, kReach / unit));
            aim.BestParam = kReach;
        } else {
            aim.BestParam = distance;
        }
    }
    // Hit normals point into what was hit: a floor's is down, and the arc wants the surface's.
    const float chord = BuildArc(&arc.Curve, s, e, -aim.HitNormal.z);
    arc.Hit = aim;
    const float wanted = chord * kSegmentLength;
    const unsigned segments = wanted >= float(kMaxSegments) ? kMaxSegments : unsigned(wanted);
    MTH_VECTOR3 previous = s;
    for (unsigned i = 1; i <= segments; ++i) {
        MTH_VECTOR3 q;
        mthB3_EvalPoint(&arc.Curve, float(i) / float(segments), &q);
        sQENHITRAY ray{};
        MotionSolver.InitHitRay(&ray, &previous, &q, kAllObjects, kArcFilter);
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        if (ray.HitFlags & QEN_HITRAY_HIT) {
            // Cut short where it meets the world.
            BuildArc(&arc.Curve, s, ray.HitPoint, -ray.HitNormal.z);
            arc.Hit = ray;
            return;
        }
        previous = q;
    }
}
