#include "BHVLIB/Player/ZVBhv_PlayerState_MoveClimbF.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

// The wall is tested from this far out over the drop; the player stands this far from the edge
// while turning, and hangs this far out and this far under it once lowered.
constexpr float kOverDrop = 3.2f;
constexpr float kFromEdge = 3.0f;
constexpr float kLowered = 17.0f;
constexpr float kBlendIn = 0.4f;
constexpr float kTurnTime = 1.2f;

} // namespace

int ZVBhv_PlayerState_MoveClimbF::CheckConditions() {
    ZVBhv_Player* p = player;
    sQENHITRAY edge;
    if (!CheckFall(p->Position, plrForwardAxis(p), &edge)) {
        return 1;
    }
    const float length = std::hypot(edge.HitNormal.x, edge.HitNormal.y);
    if (!(length > 0.0f)) {
        return 1;
    }
    const MTH_VECTOR3 n{edge.HitNormal.x / length, edge.HitNormal.y / length, 0.0f};
    const MTH_VECTOR3 q{edge.HitPoint.x - n.x * kOverDrop, edge.HitPoint.y - n.y * kOverDrop,
                        edge.HitPoint.z};
    HookPoint.z = edge.HitPoint.z - p->Volume.height;
    if (!CheckAlignment(q, n, &WallAngle) || !CheckVolume(q, n)) {
        return 1;
    }
    LedgeVector = n;
    HookPoint = edge.HitPoint;
    return 0;
}

int ZVBhv_PlayerState_MoveClimbF::Init() {
    ZVBhv_Player* p = player;
    // The hold is taken from where the walk stopped.
    CheckConditions();
    LoadSettings(ZVBHV_PLR_SETTING_MOVECLIMBF);
    PushAnim(p->GetPreviousState() == &p->StateMoveCF ? ZVBHV_PLR_ANIM_CLIMB_LOWER_CROUCHED
                                                      : ZVBHV_PLR_ANIM_CLIMB_LOWER,
             kBlendIn, 0);
    const MTH_VECTOR3 away{-LedgeVector.x, -LedgeVector.y, -LedgeVector.z};
    p->LerpXYAngle(p->XYAngle + plrTurnAngle(plrForwardAxis(p), away), kTurnTime, 1);
    p->Position = {HookPoint.x + LedgeVector.x * kFromEdge, HookPoint.y + LedgeVector.y * kFromEdge,
                   HookPoint.z + LedgeVector.z * kFromEdge};
    // The drawn character glides over several ticks to the places the lowering sets at once.
    plrPlacedByState(p, 1);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->VelUnit = 0.0f;
    p->VisualAngle = p->VisualAngleTarget = 0.0f;
    return 0;
}

int ZVBhv_PlayerState_MoveClimbF::Shut() {
    RestoreSettings();
    plrPlacedByState(player, 0);
    return 0;
}

int ZVBhv_PlayerState_MoveClimbF::Update60() {
    ZVBhv_Player* p = player;
    p->Update60XYAngle(1.0f);
    if (!HeadAnimEnded()) {
        return 0;
    }
    p->Position = {HookPoint.x - LedgeVector.x * kFromEdge, HookPoint.y - LedgeVector.y * kFromEdge,
                   HookPoint.z - LedgeVector.z * kFromEdge - kLowered};
    p->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON);
    p->SetXYAngle(p->XYAngle + PLR_PI);
    if (p->StateClimb.CheckConditions() == 0) {
        p->SetState(&p->StateClimb, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // A level whose marked edge has nothing to hang from: the warning shows it every tick.
    hlpWARNING("\"End of Move Climb is corrupted!! Can't go to Climb!!\"");
    return 0;
}
