/*
 * Plays one animation, named by the target's action record, on the player. Init copies the ids out
 * of the record, withdraws the request, then places and turns the player and switches the motion
 * solver off. Update60 holds until the gear has no device in hand, pushes the animation once, and
 * on later ticks leaves for the reset state or for standing. Shut puts back the camera lock,
 * smoothing, targeting and solver flags that Init changed.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_CustomAnim.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_SD.h"

namespace {

constexpr float kBlendIn = 0.4f;
// A full turn to the record's direction takes this long.
constexpr float kTurnTime = 1.2f;
constexpr float kSmoothingAnim = 10.0f;
constexpr float kSmoothingPlay = 1.0f;
// A horizontal length at or below this counts as no direction, which keeps the division in Init
// away from zero.
constexpr float kNoLength = 0.0001f;

bool Finite(const MTH_VECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

int ZVBhv_PlayerState_CustomAnim::CheckConditions() {
    // 0 means the state may be entered. Init clears the bit, so one request gives one entry.
    return (player->ControlFlags & PLR_CONTROL_REQ_CUSTOMANIM) ? 0 : 1;
}

int ZVBhv_PlayerState_CustomAnim::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_CUSTOMANIM);
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    sBHLACTIONINFO& record = *ZVBhv_GameManager::HUD.GetTargetInfoPtr();
    AnimId = record.CustomAnimId;
    PackageId = record.CustomAnimPackage;
    // Cleared only after the copy above; until a new id is written, another entry would read -1
    // and play nothing.
    record.CustomAnimId = -1;
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_REQ_CUSTOMANIM);
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    Flags &= ~ZVBHV_PLR_CUSTOMANIM_STARTED;
    if (record.ObjectFlags & BHL_ACTION_PLACE) {
        const MTH_VECTOR3 at = record.ActionRay.HitPoint;
        if (Finite(at)) {
            // Both positions move together, so the jump leaves no difference between them.
            p->Position = p->PrevPosition = at;
        } else {
            hlpERROR("custom animation place refused, the player stays");
        }
    }
    if (record.ObjectFlags & BHL_ACTION_TURN) {
        const MTH_VECTOR3 d = record.ActionRay.HitNormal;
        const float h = std::sqrt(d.x * d.x + d.y * d.y);
        // Only the horizontal part counts: a normal of (3, 4, 9) gives h = 5 and the direction
        // (0.6, 0.8, 0). A vertical or non-finite normal leaves the facing as it was.
        if (h > kNoLength && std::isfinite(h)) {
            p->LerpXYAngle(GetAngleInPlayerCoord({d.x / h, d.y / h, 0.0f}), kTurnTime, 1);
        }
    }
    s.SetFloat(PLRSET_SMOOTHING, kSmoothingAnim);
    s.SetFloat(PLRSET_SMOOTHING + 1, kSmoothingAnim);
    p->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_LINKED | ZVBHV_PLR_GROUND_TRACKING);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->VelUnit = 0.0f;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->VisualAngle = p->VisualAngleTarget = p->YawOffset = 0.0f;
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
    return 0;
}

int ZVBhv_PlayerState_CustomAnim::Update60() {
    ZVBhv_Player* p = player;
    ManageGetShot();
    p->Update60XYAngle(1.0f);
    if (!(Flags & ZVBHV_PLR_CUSTOMANIM_STARTED)) {
        if (p->Gear.DeviceState != ZVBHV_PLR_GEAR_DS_NONE) {
            return 0;
        }
        // Set even when the id is negative, so that the next tick gets past this block and can end
        // the state.
        Flags |= ZVBHV_PLR_CUSTOMANIM_STARTED;
        if (AnimId < 0) {
            hlpERROR("custom animation without an animation id, nothing played");
        } else {
            // The shared-data index comes from the object: its entry is an animation package
            // or the player plays the animation from its own.
            sGDBMBA* package = nullptr;
            if (PackageId != -1) {
                const sGDBENTRIE* entry = qenSD_GetEntrieAt(PackageId);
                if (entry && entry->type == GDB_TYPE_MBA) {
                    package = static_cast<sGDBMBA*>(qenSD_GetMBAAt(PackageId));
                } else {
                    hlpERROR("custom animation package %d is no animation package, the player's "
                             "own plays",
                             PackageId);
                }
            }
            anim->PushAnimStack(uint32_t(AnimId), kBlendIn, 0, -1.0f, 0.0f, 1.0f,
                                package ? 1.0f : -1.0f, -1.0f, 0.0f, package);
        }
        // The end of the animation is first tested on the next tick, when the one pushed here can
        // be the head.
        return 0;
    }
    if (p->StateReset.CheckConditions() == 0) {
        p->SetState(&p->StateReset, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    // With a negative id nothing was pushed, so the head animation would not tell when to stop.
    if (HeadAnimEnded() || AnimId < 0) {
        // Movement held during the animation must not carry over into the standing state.
        p->CondMovePressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondMoveForwardPressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondMoveBackwardPressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondStrafeLeftPressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondStrafeRightPressed.Set(ZVBHV_CONDITION_FALSE);
        p->SetState(&p->StateStay, 0);
    }
    return 0;
}

int ZVBhv_PlayerState_CustomAnim::Shut() {
    ZVBhv_Player* p = player;
    // Comes before the align words are read below, so that the lock is set from the restored
    // settings.
    RestoreSettings();
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->SetFreeMode(0);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_TRACKING;
    s.SetFloat(PLRSET_SMOOTHING, kSmoothingPlay);
    s.SetFloat(PLRSET_SMOOTHING + 1, kSmoothingPlay);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED);
    return 0;
}
