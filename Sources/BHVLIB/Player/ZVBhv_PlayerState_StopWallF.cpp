#include "BHVLIB/Player/ZVBhv_PlayerState_StopWallF.h"

#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

constexpr float kBlendIn = 0.4f;
// The wall ray: from this high above the feet, this far ahead.
constexpr float kRayHeight = 10.0f;
constexpr float kRayLength = 8.0f;
// Seconds the turn would take for a whole circle.
constexpr float kTurnTime = 1.2f;
// Surface kind of walls the player puts its back to.
constexpr uint32_t kBackWall = 0x100;

} // namespace

void ZVBhv_PlayerState_StopWallF::TurnFromWall() {
    ZVBhv_Player* p = player;
    MTH_VECTOR3 d{};
    GetXYNormalVelocity(&d, p->GetXYAngle());
    d.z = 0.0f;
    MTH_VECTOR3 from{p->Position.x, p->Position.y, p->Position.z + kRayHeight};
    MTH_VECTOR3 to{from.x + d.x * kRayLength, from.y + d.y * kRayLength, from.z};
    sQENHITRAY ray;
    p->MotionSolver.InitHitRay(&ray, &from, &to, 0xFFFFFFFF, 0);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    if (!(ray.HitFlags & QEN_HITRAY_HIT)) {
        return;
    }
    // The static world has no surface kind, and neither has an object whose index lies past
    // the table.
    const uint32_t* kind = ray.pHitObject ? bhvSurfaceKind(ray.SurfaceByte) : nullptr;
    if (kind && !(*kind & kBackWall)) {
        return;
    }
    // A ray's hit normal points into what it hit; the turn is measured from the wall's open
    // side, so that the player ends with its back to it.
    const MTH_VECTOR3 n{-ray.HitNormal.x, -ray.HitNormal.y, -ray.HitNormal.z};
    const float c = n.x * d.x + n.y * d.y + n.z * d.z;
    const float cross = d.x * n.y - d.y * n.x;
    const float sign = cross > 0.0f ? 1.0f : (cross < 0.0f ? -1.0f : 0.0f);
    const float angle = std::acos(std::fmin(1.0f, std::fmax(-1.0f, c))) * sign;
    p->LerpXYAngle(p->XYAngle + angle, kTurnTime, 1);
}

int ZVBhv_PlayerState_StopWallF::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_STOPWALLF);
    PushAnim(ZVBHV_PLR_ANIM_STOPWALL, kBlendIn, 0);
    p->TiltTarget = 0.0f;
    p->Camera.AlignOffset = 0.0f;
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    Timer = head ? head->Duration : 0.0f;
    SetCameraViewFlags();
    TurnFromWall();
    p->SetFreeMode(1);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    return 0;
}

int ZVBhv_PlayerState_StopWallF::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->SetFreeMode(0);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    ResetCameraViewFlags();
    return 0;
}

int ZVBhv_PlayerState_StopWallF::Update60() {
    ZVBhv_Player* p = player;
    p->Update60XYAngle(1.0f);
    SetCameraViewFlags();
    Timer -= PLR_TICK;
    if (Timer < 0.0f && SwitchToFirst({&p->StateAlongS})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (SwitchToFirst({&p->StateFatalityCombos, &p->StatePushPull, &p->StatePlayMessage,
                       &p->StateFusion, &p->StateCustomAnim, &p->StatePunchKick})) {
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (!HeadAnimEnded()) {
        return 0;
    }
    return SwitchToFirst({&p->StateRopeAlongG, &p->StateRopeCeiling, &p->StateStay, &p->StateStayC,
                          &p->StateAlongS, &p->StateMoveF, &p->StateMoveB, &p->StateMoveR,
                          &p->StateMoveL, &p->StateFallS});
}
