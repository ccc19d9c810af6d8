#include "BHVLIB/Player/ZVBhv_PlayerState_Clamber.h"

#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

constexpr uint32_t kAllObjects = 0xFFFFFFFF;
// Bit of a ray's flag word that the downward ray carries; the engine does not read it.
constexpr uint16_t kRayOption = 0x1;
// The obstacle: under a clear line this high over the feet, within this reach, its top more than
// this above the feet.
constexpr float kProbeHeight = 18.0f;
constexpr float kReach = 4.5f;
constexpr float kLowest = 4.5f;
constexpr uint32_t kSurfAutoClamber = 0x400;
// The climb starts this far from the face and ends this far on and this far up.
constexpr float kFromFace = 3.1f;
constexpr float kFaceRayRise = 0.5f;
constexpr float kFaceRayUnder = 1.0f;
constexpr float kOnward = 5.2f;
constexpr float kUp = 10.0f;
constexpr float kBlendIn = 0.4f;
constexpr float kTurnTime = 1.2f;

} // namespace

int ZVBhv_PlayerState_Clamber::CheckClamber() {
    ZVBhv_Player* p = player;
    const MTH_VECTOR3& at = p->Position;
    const float a = p->GetXYAngle();
    const float fx = std::sin(a), fy = -std::cos(a);
    MTH_VECTOR3 from{at.x, at.y, at.z + kProbeHeight};
    MTH_VECTOR3 to{from.x + fx * kReach, from.y + fy * kReach, from.z};
    sQENHITRAY ray;
    p->MotionSolver.InitHitRay(&ray, &from, &to, kAllObjects, 0);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    if (ray.HitFlags & QEN_HITRAY_HIT) {
        return 0;
    }
    from = to;
    to.z -= kProbeHeight;
    p->MotionSolver.InitHitRay(&ray, &from, &to, kAllObjects, 0);
    ray.HitFlags |= kRayOption;
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    if (!(ray.HitFlags & QEN_HITRAY_HIT) || !ray.pHitObject) {
        return 0;
    }
    // The surface byte is the level file's: one past the table marks nothing.
    const uint32_t* kind = bhvSurfaceKind(ray.SurfaceByte);
    if (!kind || !(*kind & kSurfAutoClamber) || !(ray.HitPoint.z - at.z > kLowest)) {
        return 0;
    }
    TopPoint = ray.HitPoint;
    return 1;
}

int ZVBhv_PlayerState_Clamber::Init() {
    ZVBhv_Player* p = player;
    CheckClamber();
    LoadSettings(ZVBHV_PLR_SETTING_CLAMBER);
    // The face under the top: the player stands off it, square to it. Should the ray find no
    // face, the player stays on its line.
    const MTH_VECTOR3 forward = plrForwardAxis(p);
    MTH_VECTOR3 from{p->Position.x, p->Position.y, p->Position.z + kFaceRayRise};
    MTH_VECTOR3 to{TopPoint.x, TopPoint.y, TopPoint.z - kFaceRayUnder};
    sQENHITRAY ray;
    p->MotionSolver.InitHitRay(&ray, &from, &to, kAllObjects, 0);
    qenGC_FindHitRay(&ray);
    const MTH_VECTOR3 n = (ray.HitFlags & QEN_HITRAY_HIT) ? ray.HitNormal : forward;
    p->Position.x = TopPoint.x - n.x * kFromFace;
    p->Position.y = TopPoint.y - n.y * kFromFace;
    p->LerpXYAngle(p->XYAngle + plrTurnAngle(forward, n), kTurnTime, 1);
    PushAnim(ZVBHV_PLR_ANIM_CLAMBER, kBlendIn, 0);
    plrPlacedByState(p, 1);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->VelUnit = 0.0f;
    p->VisualAngle = p->VisualAngleTarget = 0.0f;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

int ZVBhv_PlayerState_Clamber::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    plrPlacedByState(p, 0);
    p->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_TRACKING;
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

int ZVBhv_PlayerState_Clamber::Update60() {
    ZVBhv_Player* p = player;
    p->Update60XYAngle(1.0f);
    if (!HeadAnimEnded()) {
        return 0;
    }
    const MTH_VECTOR3 forward = plrForwardAxis(p);
    p->Position.x += forward.x * kOnward;
    p->Position.y += forward.y * kOnward;
    p->Position.z += kUp;
    p->VisualPosition = p->Position;
    ClearMovesForStayC();
    p->SetState(&p->StateStayC, 0);
    return 0;
}
