/*
 * Lets the player use the object behind the offered helper. Init does nearly all the work: it
 * freezes the solver, turns the player, places it relative to the object, sends the action event
 * and starts the use animation. Update60 then carries the turn on and waits for that animation
 * before going to standing. Shut reverses the settings, camera lock and flags, also when Init
 * found nothing to use.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Interact.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerActionLinks.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"

namespace {

constexpr float kBlendIn = 0.4f;
constexpr float kTurnTime = 1.2f;
constexpr float kGlide = 10.0f;
constexpr float kNoGlide = 1.0f;
// Where each use animation puts the player, along the object's first and second rows.
constexpr float kUseSide = 2.5f, kUseAhead = 12.0f;
constexpr float kUse2Ahead = 13.0f;

// Writes the same divisor to two neighbouring smoothing settings. A divisor of 1 means no
// smoothing; the larger one lets the player glide into the place Init sets at once.
void Glide(ZVBhv_Player* p, float divisor) {
    p->Settings.SetFloat(PLRSET_SMOOTHING, divisor);
    p->Settings.SetFloat(PLRSET_SMOOTHING + 1, divisor);
}

void MoveBy(ZVBhv_Player* p, const MTH_VECTOR3& v, float k) {
    p->Position.x += v.x * k;
    p->Position.y += v.y * k;
    p->Position.z += v.z * k;
}

} // namespace

int ZVBhv_PlayerState_Interact::CheckConditions() {
    return (player->ControlFlags & (PLR_CONTROL_REQ_INTERACT | PLR_CONTROL_REQ_INTERACT2)) ? 0 : 1;
}

int ZVBhv_PlayerState_Interact::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_EVENT(SettingsEvent));
    // Comes after LoadSettings so that this divisor replaces whatever was loaded.
    Glide(p, kGlide);
    p->SetFreeMode(1);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->VelUnit = 0.0f;
    p->VisualAngle = p->VisualAngleTarget = p->YawOffset = 0.0f;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    Object = plrOfferedParent();
    p->ControlFlags |= PLR_CONTROL_SOLVERFROZEN;
    sQENOBJECT* o = Object;
    if (!o) {
        hlpERROR("\"ZVBhv_PlayerState_Interact\": no object behind the helper offered");
        p->ControlFlags &= ~uint32_t(PLR_CONTROL_REQ_INTERACT | PLR_CONTROL_REQ_INTERACT2);
        // Init cannot refuse entry, so this makes the first Update60 leave. The request bits are
        // dropped above, or CheckConditions would accept the state again.
        Refused = true;
        return 0;
    }
    // The rows are copied now because the action event may destroy the object, and the steps into
    // place still need them afterwards.
    const MTH_VECTOR3 r0 = plrObjectRow(o, 0);
    const MTH_VECTOR3 r1 = plrObjectRow(o, 1);
    // The turn is relative: the horizontal angle from the current forward axis to the object's
    // negated second row is added to the present angle.
    p->LerpXYAngle(p->XYAngle + plrHorizontalTurn(plrForwardAxis(p), {-r1.x, -r1.y, -r1.z}),
                   kTurnTime, 1);
    // The player starts from the object's own position and MoveBy shifts it from there. With unit
    // rows (1, 0, 0) and (0, 1, 0), the first use ends 2.5 to the side and 12 ahead.
    p->Position = plrObjectPosition(o);
    const sZVBHVPLRANMANIM_DATA* use = nullptr;
    if (p->ControlFlags & PLR_CONTROL_REQ_INTERACT) {
        qenEV_Send(o, QEN_EVENT_ACTION, GetObject(), 0, 0);
        p->ControlFlags &= ~uint32_t(PLR_CONTROL_REQ_INTERACT);
        use = PushAnim(ZVBHV_PLR_ANIM_INTERACT, kBlendIn, 0);
        MoveBy(p, r0, kUseSide);
        MoveBy(p, r1, kUseAhead);
    }
    // The object's answer to the first action may have destroyed it.
    if ((p->ControlFlags & PLR_CONTROL_REQ_INTERACT2) && (o = Object) != nullptr) {
        qenEV_Send(o, QEN_EVENT_ACTION, GetObject(), 0, 0);
        p->ControlFlags &= ~uint32_t(PLR_CONTROL_REQ_INTERACT2);
        use = PushAnim(ZVBHV_PLR_ANIM_INTERACT2, kBlendIn, 0);
        MoveBy(p, r1, kUse2Ahead);
    }
    // Entered by a script with no request there is nothing to play out.
    Refused = use == nullptr;
    return 0;
}

int ZVBhv_PlayerState_Interact::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->SetFreeMode(0);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_TRACKING;
    // Follows RestoreSettings, so the player leaves without smoothing whatever was restored.
    Glide(p, kNoGlide);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_SOLVERFROZEN);
    Object = nullptr;
    return 0;
}

int ZVBhv_PlayerState_Interact::Update60() {
    ZVBhv_Player* p = player;
    // Runs even when nothing was used, before the handover to standing.
    p->Update60XYAngle(1.0f);
    if (!Refused) {
        p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
        if (!HeadAnimEnded()) {
            return 0;
        }
    }
    ClearMovesForStay();
    p->SetState(&p->StateStay, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}
