#include "BHVLIB/Player/ZVBhv_PlayerState_Along.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBehaviour.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

constexpr uint32_t kAllObjects = 0xFFFFFFFF;
// The side rays: this far to each side of the probe point, so the two wall rays run twice
// that apart.
constexpr float kSideReach = 2.8f;
constexpr float kSideApart = 2.0f * kSideReach;
// Bit of the wall rays' flag word that asks the engine for the hit's surface.
constexpr uint16_t kRayOption = 0x1;
// Surface kind of walls the player puts its back to.
constexpr uint32_t kBackWall = 0x100;
// The two wall rays' normals must agree within 20 degrees.
constexpr float kSidesAgree = 0.9396926f;
// A wall this little askew is taken as square.
constexpr float kSquare = 0.005f;
// The body keeps this much more than the standing half width from the wall.
constexpr float kWallClearance = 0.3f;
// Room to shuffle: eight rays from this high, this long, the second set this far back.
constexpr int kHandRays = 8;
constexpr float kHandBase = 0.5f;
constexpr float kHandReach = 3.5f;
constexpr float kHandBack = 1.5f;
// Floor for the feet: the probe this far towards the wall, the feet factor scaled, ending this
// far under the feet.
constexpr float kFeetAhead = 2.2f;
constexpr float kFeetScale = 0.6f;
constexpr float kFeetUnder = 0.5f;
// Room to step off: three rays this long behind, at the side reach apart.
constexpr float kLeaveReach = 3.5f;
// The entry test's body.
constexpr float kEntryHalfWidth = 1.5f;

MTH_VECTOR3 Forward(float a) {
    return {std::sin(a), -std::cos(a), 0.0f};
}

MTH_VECTOR3 Right(float a) {
    return {std::cos(a), std::sin(a), 0.0f};
}

MTH_VECTOR3 AddScaled(const MTH_VECTOR3& p, const MTH_VECTOR3& d, float s) {
    return {p.x + d.x * s, p.y + d.y * s, p.z + d.z * s};
}

bool IsAirVentEntrance(sQENOBJECT* o) {
    const ZVBehaviour* bhv = bhvInstance(o);
    if (!bhv) {
        return false;
    }
    uint8_t id[16];
    bhvClassIdBytes(BHVCLASS_EnterAirVent, id);
    return std::memcmp(bhv->GetUCID().ClassId, id, sizeof id) == 0;
}

// A wall of the static world always counts; an object only when its surface kind marks a wall
// to hug and it is no air-vent entrance. The surface byte is the level file's: one past the
// table names no kind.
bool HuggableHit(const sQENHITRAY& ray) {
    sQENOBJECT* o = ray.pHitObject;
    if (!o) {
        return true;
    }
    const uint32_t* kind = bhvSurfaceKind(ray.SurfaceByte);
    return kind && (*kind & kBackWall) && !IsAirVentEntrance(o);
}

} // namespace

bool ZVBhv_PlayerState_Along::Ray(sQENHITRAY* ray, const MTH_VECTOR3& from, const MTH_VECTOR3& to,
                                  uint16_t flags) {
    MTH_VECTOR3 a = from, b = to;
    player->MotionSolver.InitHitRay(ray, &a, &b, kAllObjects, 0);
    ray->HitFlags |= flags;
    ray->BestParam = 1.0f;
    qenGC_FindHitRay(ray);
    return (ray->HitFlags & QEN_HITRAY_HIT) != 0;
}

bool ZVBhv_PlayerState_Along::BoxFits(const MTH_VECTOR3& at, int type, float halfSize) {
    ZVBhv_PlayerVolume& v = player->Volume;
    v.Build(at, at, nullptr, nullptr, type, 1);
    v.halfExtents.x = v.halfExtents.y = halfSize;
    sQENHITVOL box;
    player->MotionSolver.InitHitVol(&box, &v.centre, &v.halfExtents, kAllObjects, 0);
    qenGC_FindHitVol(&box);
    return box.ImpactCount == 0;
}

int ZVBhv_PlayerState_Along::CheckAlignment(const MTH_VECTOR3& probe, float* angle) {
    ZVBhv_Player* p = player;
    const float a = p->GetXYAngle();
    const float reach = 2.0f * p->GetSettings().Float(PLRSET_ALONG_REACH);
    if (angle) {
        *angle = 0.0f;
    }
    SideFlags = ZVBHV_PLR_ALONG_ALL;
    WallPoint = p->Position;
    // The length is the script's: rays of no length or of none at all find nothing to hug.
    if (!(reach > 0.0f) || !std::isfinite(reach)) {
        hlpERROR("\"ZVBhv_PlayerState_Along\": wall ray length %g refused", double(reach));
        return 0;
    }
    const MTH_VECTOR3 f = Forward(a);
    sQENHITRAY ray;

    // Each side: open beside the probe (no inside corner), then a wall ahead of the side.
    auto side = [&](const MTH_VECTOR3& dir, int32_t bit, float* t, MTH_VECTOR3* n) {
        const MTH_VECTOR3 at = AddScaled(probe, dir, kSideReach);
        if (Ray(&ray, probe, at) || !Ray(&ray, at, AddScaled(at, f, reach), kRayOption)) {
            SideFlags &= ~bit;
            return false;
        }
        if (!HuggableHit(ray)) {
            SideFlags &= ~(bit | ZVBHV_PLR_ALONG_PLAIN);
            return false;
        }
        *t = ray.BestParam;
        *n = ray.HitNormal;
        return true;
    };
    float tR = 0.0f, tL = 0.0f;
    MTH_VECTOR3 nR{}, nL{};
    const MTH_VECTOR3 r = Right(a);
    if (!side(r, ZVBHV_PLR_ALONG_RIGHT, &tR, &nR) ||
        !side({-r.x, -r.y, 0.0f}, ZVBHV_PLR_ALONG_LEFT, &tL, &nL)) {
        return 0;
    }
    if (!(nR.x * nL.x + nR.y * nL.y + nR.z * nL.z > kSidesAgree)) {
        SideFlags &= ~ZVBHV_PLR_ALONG_STRAIGHT;
        return 0;
    }
    const float delta = (tL - tR) * reach;
    const float sign = delta > 0.0f ? 1.0f : (delta < 0.0f ? -1.0f : 0.0f);
    float wall = std::acos(kSideApart / std::sqrt(delta * delta + kSideApart * kSideApart)) * sign;
    if (std::fabs(wall) < kSquare) {
        wall = 0.0f;
    }
    if (angle) {
        *angle = wall;
    }
    if (!(std::fabs(wall) < p->GetSettings().Float(PLRSET_ALONG_MAX_ANGLE))) {
        SideFlags &= ~ZVBHV_PLR_ALONG_STRAIGHT;
        return 0;
    }
    if (!Ray(&ray, probe, AddScaled(probe, f, reach))) {
        return 0;
    }
    WallPoint.x = ray.HitPoint.x;
    WallPoint.y = ray.HitPoint.y;
    return 1;
}

int ZVBhv_PlayerState_Along::CheckVolume(const MTH_VECTOR3&, float b, float w) {
    const float back = player->GetSettings().Float(PLRSET_ALONG_HALF_WIDTH) + kWallClearance;
    WallPoint = AddScaled(WallPoint, Forward(b), -back);
    return BoxFits(WallPoint, ZVBHV_PLR_VOLUME_CURRENT, w) ? 1 : 0;
}

int ZVBhv_PlayerState_Along::CheckConditions() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3 probe{p->Position.x, p->Position.y,
                            p->Position.z + p->GetSettings().Float(PLRSET_ALONG_RAY_HEIGHT)};
    if (!CheckAlignment(probe, &WallAngle)) {
        return 1;
    }
    return CheckVolume(WallPoint, p->GetXYAngle() + WallAngle, kEntryHalfWidth) ? 0 : 1;
}

int ZVBhv_PlayerState_Along::CheckMoveHand(int side) {
    ZVBhv_Player* p = player;
    const float a = p->GetXYAngle();
    const MTH_VECTOR3 r = Right(a);
    const MTH_VECTOR3 back = AddScaled({0.0f, 0.0f, 0.0f}, Forward(a), -kHandBack);
    const float step = p->Volume.height / float(kHandRays);
    sQENHITRAY ray;
    for (int i = 0; i < kHandRays; ++i) {
        const MTH_VECTOR3 at{p->Position.x, p->Position.y,
                             p->Position.z + kHandBase + float(i) * step};
        const MTH_VECTOR3 behind{at.x + back.x, at.y + back.y, at.z};
        if (Ray(&ray, at, AddScaled(at, r, float(side) * kHandReach)) ||
            Ray(&ray, behind, AddScaled(behind, r, float(side) * kHandReach))) {
            return 0;
        }
    }
    return 1;
}

int ZVBhv_PlayerState_Along::CheckMoveFeet(int side) {
    ZVBhv_Player* p = player;
    const ZVBhv_PlayerVolume& v = p->Volume;
    const float a = p->GetXYAngle();
    const float aside = p->GetSettings().Float(PLRSET_ALONG_FEET) * float(side) * kFeetScale;
    const MTH_VECTOR3 from =
        AddScaled(AddScaled(v.centre, Right(a), aside), Forward(a), kFeetAhead);
    const float down = (v.height - v.stepHeight) * 0.5f + v.stepHeight + kFeetUnder;
    sQENHITRAY ray;
    return Ray(&ray, from, {from.x, from.y, from.z - down}) ? 1 : 0;
}

int ZVBhv_PlayerState_Along::GetRange(float speed) {
    return GetRangeLR(speed);
}

int ZVBhv_PlayerState_Along::GetRange(float speed, float* t) {
    return GetRangeLR(speed, t);
}

int ZVBhv_PlayerState_Along::EnoughSpaceeOff() {
    ZVBhv_Player* p = player;
    const float a = p->GetXYAngle();
    const MTH_VECTOR3 r = Right(a), f = Forward(a);
    const float height = p->GetSettings().Float(PLRSET_ALONG_RAY_HEIGHT);
    sQENHITRAY ray;
    for (const float s : {-1.0f, 0.0f, 1.0f}) {
        MTH_VECTOR3 from = AddScaled(p->Position, r, s * kSideReach);
        from.z += height;
        if (Ray(&ray, from, AddScaled(from, f, -kLeaveReach))) {
            return 0;
        }
    }
    return 1;
}
