/*
 * Runs the player's time on a mounted gun in two phases. Init takes the gun the HUD offers, puts
 * the player behind it, starts the turn and the get-in animation and builds a sight camera.
 * Update60 counts that animation down, then gives the view to the sight and enters the manning
 * phase, which a lethal shot or the action button ends. The gun and the camera are each held
 * twice, as a typed pointer and as a kept object; ForgetVanished has to run before the typed ones
 * are used, because it clears them once the kept object is gone.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_FirstPersonGun.h"

#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Shot.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"

namespace {

constexpr uint32_t kAnimGetIn = 317;
constexpr float kBlendIn = 0.4f;
// A full turn to the gun takes this long.
constexpr float kTurnTime = 1.2f;
// Update60 takes this off Timer on each call, so the wait has the animation's length only at 60
// calls a second.
constexpr float kTickTime = 1.0f / 60.0f;
// Stepping in, the body follows the animation closely; manning, the settings' pace again.
constexpr float kSmoothingGetIn = 10.0f;
constexpr float kSmoothingManning = 1.0f;
constexpr float kStandBehind = 9.0f;
constexpr uint32_t kSightNode = 0x0629A79B;
constexpr float kSightRaise = 1.63f;
constexpr int16_t kSightTag = 1012;
constexpr uint32_t kSightPriority = 2;
constexpr float kSightFov = 1.5f;
// In radians, pi/12 and pi/4: the sight may rise 15 degrees and sink 45.
constexpr float kPitchUpLimit = 0.2617994f;
constexpr float kPitchDownLimit = 0.7853982f;
constexpr float kLookSpeed = 2.0f;
constexpr float kLookRate = 8.0f;
// What the gun's limits are when it sets none.
constexpr float kDefaultYawLimit = 0.785398f;

// A null behaviour or a class without a record gives false, so callers can pass in a lookup's
// result untested.
bool IsKind(ZVBehaviour* bhv, eBHVCLASS index) {
    const sQENZVCLASS* cls = bhvClassRecord(index);
    return bhv && cls && bhv->IsKindOf(*cls);
}

bool Finite(const MTH_VECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Null stands for no known place: no object, no function table, or a table without a transform
// getter.
const sMTHXFORM* XFormOf(sQENOBJECT* o) {
    if (!o || !o->pVTable || !o->pVTable->GetXFormPtr) {
        return nullptr;
    }
    return o->pVTable->GetXFormPtr(o);
}

// The gun's limits come from its setup data: one that is no number is its default.
float YawLimit(ZVBhv_M60* gun, int which) {
    const float limit = plrM60AngleLimit(gun, which);
    if (std::isfinite(limit)) {
        return limit;
    }
    hlpWARNING("\"ZVBhv_PlayerState_FirstPersonGun\": gun view limit %d is no number, %g used",
               which, double(kDefaultYawLimit));
    return kDefaultYawLimit;
}

} // namespace

// Goes from the HUD target's helper to the object it is linked to, and from there to that object's
// behaviour. Each cast comes after a class test, because reinterpret_cast checks nothing by
// itself.
ZVBhv_M60* ZVBhv_PlayerState_FirstPersonGun::OfferedGun() {
    ZVBehaviour* offered = ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper;
    if (!IsKind(offered, BHVCLASS_Helper)) {
        return nullptr;
    }
    sQENOBJECT* owner = plrHelperLinkedObject(reinterpret_cast<ZVBhv_Helper*>(offered));
    ZVBehaviour* gun = owner ? bhvInstance(owner) : nullptr;
    // Only a mounted gun is driven as one: any other object offered would be written through
    // the gun's fields.
    return IsKind(gun, BHVCLASS_M60) ? reinterpret_cast<ZVBhv_M60*>(gun) : nullptr;
}

int ZVBhv_PlayerState_FirstPersonGun::CheckConditions() {
    // The result is 0 when the state may be entered. && binds tighter than ?:, so both the request
    // bit and an offered gun are needed for it.
    return (player->ControlFlags & PLR_CONTROL_REQ_FIRSTPERSONGUN) && OfferedGun() ? 0 : 1;
}

sQENOBJECT* ZVBhv_PlayerState_FirstPersonGun::GunObject() const {
    // Needs both halves: null when no gun was taken, and null again once the kept object is gone
    // even if pGun has not been cleared yet.
    return pGun ? GunKept.get() : nullptr;
}

// Reads row 1 of the gun's transform. A row that is not finite has already been written to out
// when false comes back, so use out only after true.
bool ZVBhv_PlayerState_FirstPersonGun::GunAxis(MTH_VECTOR3* out) const {
    const sMTHXFORM* x = XFormOf(GunObject());
    if (!x) {
        return false;
    }
    *out = {x->Ref.m[1][0], x->Ref.m[1][1], x->Ref.m[1][2]};
    return Finite(*out);
}

void ZVBhv_PlayerState_FirstPersonGun::ForgetVanished() {
    if (pGun && !GunKept.get()) {
        pGun = nullptr;
    }
    if (pCamera && !CameraKept.get()) {
        // The player's camera may hold the same view record. The comparison needs pCameraData, so
        // it comes before the fields are cleared, and a hidden view that belongs to something else
        // is left alone.
        sZVBHVPLRCAMHIDDEN& shown = player->Camera.HiddenData;
        if (shown.View && shown.View == pCameraData) {
            shown.View = nullptr;
        }
        pCamera = nullptr;
        pCameraData = nullptr;
        CameraRecord.View = nullptr;
    }
}

// Also runs through without a gun: the steps that need one are skipped, and the first Update60
// then sends the player back to standing.
int ZVBhv_PlayerState_FirstPersonGun::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_FIRSTPERSONGUN);
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    // Written after LoadSettings, so that these two values stand over the loaded ones.
    s.SetFloat(PLRSET_SMOOTHING, kSmoothingGetIn);
    s.SetFloat(PLRSET_SMOOTHING + 1, kSmoothingGetIn);
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->VelUnit = 0.0f;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->VisualAngle = p->VisualAngleTarget = 0.0f;

    ZVBhv_M60* gun = OfferedGun();
    pGun = gun;
    // GunObject and GunAxis answer from this reference, so it must be set before the axis is asked
    // for below.
    GunKept = gun ? reinterpret_cast<ZVBehaviour*>(gun)->GetObject() : nullptr;
    if (!gun) {
        hlpERROR("\"ZVBhv_PlayerState_FirstPersonGun\": no mounted gun offered, the player "
                 "stands");
    }
    p->ControlFlags |= PLR_CONTROL_SOLVERFROZEN;

    MTH_VECTOR3 g{};
    const bool placed = GunAxis(&g);
    if (gun && !placed) {
        hlpERROR("\"ZVBhv_PlayerState_FirstPersonGun\": the gun's axis is no number, the player "
                 "is not moved");
    }
    if (placed) {
        // The turn is the signed angle from the player's y row to the gun's: acos gives its size,
        // the cross product's z its side. From (0, 1) to (1, 0) the dot is 0 and the cross is -1,
        // so the angle falls by a quarter turn. If the player has no transform, g stands in for
        // both rows and the turn comes out as nothing.
        const sMTHXFORM* own = XFormOf(GetObject());
        const MTH_VECTOR3 y =
            own ? MTH_VECTOR3{own->Ref.m[1][0], own->Ref.m[1][1], own->Ref.m[1][2]} : g;
        // Rounding puts the product of two unit rows just past 1.
        const float dot = std::fmin(1.0f, std::fmax(-1.0f, y.x * g.x + y.y * g.y + y.z * g.z));
        const float cross = y.x * g.y - y.y * g.x;
        float sign = cross > 0.0f ? 1.0f : cross < 0.0f ? -1.0f : 0.0f;
        // Facing straight away, no side is nearer: the turn is half a turn all the same.
        if (sign == 0.0f && dot < 0.0f) {
            sign = 1.0f;
        }
        p->LerpXYAngle(p->GetXYAngle() + sign * std::acos(dot), kTurnTime, 1);
    }

    const sZVBHVPLRANMANIM_DATA* entry = PushAnim(kAnimGetIn, kBlendIn, 0);
    // Without an animation entry the timer starts at 0, and the first Update60 goes straight on to
    // manning.
    Timer = entry ? entry->Duration : 0.0f;
    if (gun) {
        plrM60SetFlag(gun, 0);
    }
    if (placed) {
        // GunAxis succeeded, so the transform exists and is read untested. The player goes 9 back
        // along the axis at the gun's own height: a gun at (100, 50) with axis (0, 1) puts him at
        // (100, 41). Both positions are written, so the jump does not count as movement.
        const sMTHXFORM* x = XFormOf(GunObject());
        const MTH_VECTOR3 at{x->Ref.m[3][0] - kStandBehind * g.x,
                             x->Ref.m[3][1] - kStandBehind * g.y, x->Ref.m[3][2]};
        if (Finite(at)) {
            p->Position = p->PrevPosition = at;
        }
    }
    // The request is used up here; left set, it would let CheckConditions pass again while a gun
    // is on offer.
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_REQ_FIRSTPERSONGUN);
    Phase = ZVBHV_PLR_GUN_GETTINGIN;
    // Emptied before MakeSightCamera, which can return early. Update60 reads a null pCameraData as
    // having no sight.
    CameraRecord = {};
    pCamera = nullptr;
    pCameraData = nullptr;
    CameraKept = nullptr;
    if (placed) {
        MakeSightCamera(g);
    }
    // Shut skips GiveBack when the given-back bit is set, so one left over from the last gun would
    // leave this gun switched on.
    Flags &= ~uint32_t(ZVBHV_PLR_GUN_HIT | ZVBHV_PLR_GUN_GIVENBACK);
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    return 0;
}

// To be called only after GunAxis has succeeded: the gun object and its transform are read here
// without a test. Each failure returns with the camera fields still null, and the gun can then be
// manned without a sight.
void ZVBhv_PlayerState_FirstPersonGun::MakeSightCamera(const MTH_VECTOR3& g) {
    sQENOBJECT* gunObject = GunObject();
    const sMTHXFORM* x = XFormOf(gunObject);
    MTH_VECTOR3 eye{x->Ref.m[3][0], x->Ref.m[3][1], x->Ref.m[3][2]};
    // Only a model has nodes; any other object's own place stands in for its sight.
    if (gunObject->Type == QEN_OBJECT_DELMORMESH && gunObject->pTypeData) {
        auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(gunObject->pTypeData.get());
        MTH_VECTOR3 node{};
        // If the node is missing or its place is not finite, the eye stays at the gun's origin.
        if (mesh->GetNodeWorldPosition(kSightNode, &node) && Finite(node)) {
            eye = node;
        }
    }
    eye.z += kSightRaise;
    if (!Finite(eye)) {
        hlpERROR("\"ZVBhv_PlayerState_FirstPersonGun\": the gun's place is no number, no sight "
                 "camera");
        return;
    }
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_CAMERA, kSightTag, kSightPriority);
    if (!o || !o->pTypeData) {
        // The level's pools are full: the gun is manned from the player's own view.
        hlpWARNING("\"ZVBhv_PlayerState_FirstPersonGun\": no sight camera could be made");
        return;
    }
    auto* view = static_cast<sQENOBJ_CAMERA*>(o->pTypeData.get());
    view->From = eye;
    // The target lies one axis vector in front of the eye, so the sight starts out looking along
    // the gun's rest direction.
    view->At = {eye.x + g.x, eye.y + g.y, eye.z + g.z};
    view->Roll = 0.0f;
    view->Fov = kSightFov;
    // Reached after the last check, so these three are set together or not at all.
    pCamera = o;
    pCameraData = view;
    CameraKept = o;
}

void ZVBhv_PlayerState_FirstPersonGun::DestroySightCamera() {
    ZVBhv_PlayerCamera& c = player->Camera;
    sQENOBJ_CAMERA* view = pCameraData;
    // If the object has vanished already there is nothing to destroy, and just the fields are
    // cleared.
    if (sQENOBJECT* o = CameraKept.get()) {
        // The camera must not go on reading the sight's record once it is gone.
        if (view && c.GetState() == ZVBHV_PLR_CAM_HIDDEN && c.HiddenData.View == view) {
            c.HiddenData.View = nullptr;
            c.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
        }
        qenOB_Destroy(o);
    }
    pCamera = nullptr;
    pCameraData = nullptr;
    CameraKept = nullptr;
    CameraRecord.View = nullptr;
}

// Aims the gun along its own y axis, then switches it off. The flag is raised even if the gun is
// gone, which tells Shut that this step is done.
void ZVBhv_PlayerState_FirstPersonGun::GiveBack() {
    if (ZVBhv_M60* gun = GunObject() ? pGun.get() : nullptr) {
        MTH_VECTOR3 axis;
        if (GunAxis(&axis)) {
            plrM60SetGunDirection(gun, axis);
        }
        plrM60SetActive(gun, 0);
    }
    Flags |= ZVBHV_PLR_GUN_GIVENBACK;
}

// Works in either phase. ForgetVanished comes first so that no dead pointer is used, and the gun
// is let go last because GiveBack and the teleport's direction both still read its transform.
int ZVBhv_PlayerState_FirstPersonGun::Shut() {
    ZVBhv_Player* p = player;
    ForgetVanished();
    RestoreSettings();
    sQENOBJECT* gunObject = GunObject();
    if (gunObject) {
        // Update60 cleared this bit when manning began, so the gun is made visible again here.
        gunObject->Flags |= BHV_OBFLAG_DRAWN;
        plrM60SetFlag(pGun, 1);
    }
    ZVBhv_GameManager::ScreenShaker.Set(0.0f, 0.0f);
    if (!(Flags & ZVBHV_PLR_GUN_GIVENBACK)) {
        GiveBack();
    }
    MTH_VECTOR3 axis;
    // A copy, so that Teleport is not handed a pointer to the player's own position. Without a
    // usable axis it gets null for the direction.
    const MTH_VECTOR3 at = p->Position;
    p->Teleport(&at, GunAxis(&axis) ? &axis : nullptr);
    p->Camera.Flags |= ZVBHV_PLR_CAM_ANGLEUPDATE;
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_SOLVERFROZEN);
    DestroySightCamera();
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    pGun = nullptr;
    GunKept = nullptr;
    return 0;
}

int ZVBhv_PlayerState_FirstPersonGun::Update60() {
    ZVBhv_Player* p = player;
    ForgetVanished();
    if (!pGun) {
        // Entered without a gun (a script, a load), or the gun is gone: nothing to man.
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (Phase == ZVBHV_PLR_GUN_MANNING) {
        return Manning();
    }
    p->Update60XYAngle(1.0f);
    // A Duration of 0.5 takes about 30 calls to run out. Until then just the turn advances.
    Timer -= kTickTime;
    if (Timer > 0.0f) {
        return 0;
    }
    // From here on the code runs once per gun: Phase changes below, and later calls go to Manning
    // instead.
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_FIRSTPERSON), 0.0f);
    p->SetFreeMode(0);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_TRACKING;
    s.SetFloat(PLRSET_SMOOTHING, kSmoothingManning);
    s.SetFloat(PLRSET_SMOOTHING + 1, kSmoothingManning);
    // Without a sight camera this block is skipped and the camera keeps its state; the rest of the
    // hand-over still takes place.
    if (pCameraData) {
        CameraRecord = {};
        CameraRecord.View = pCameraData;
        // Index 0 asks the gun for the upper yaw limit and index 1 for the lower one. YawLimit
        // replaces a value that is not finite by the default.
        CameraRecord.YawUp = YawLimit(pGun, 0);
        CameraRecord.PitchUp = kPitchUpLimit;
        CameraRecord.YawDown = YawLimit(pGun, 1);
        CameraRecord.PitchDown = kPitchDownLimit;
        CameraRecord.BlendTime = 0.0f;
        CameraRecord.YawSpeed = CameraRecord.PitchSpeed = kLookSpeed;
        CameraRecord.YawRate = CameraRecord.PitchRate = kLookRate;
        p->Camera.SetState(ZVBHV_PLR_CAM_HIDDEN, &CameraRecord);
    }
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ANGLEUPDATE);
    p->StatusFlags |= PLR_STATUS_SEETHROUGH;
    Phase = ZVBHV_PLR_GUN_MANNING;
    p->Sound.utlPushM60Activate();
    // The view now sits at the gun, so its model is hidden until Shut shows it again.
    if (sQENOBJECT* o = GunObject()) {
        o->Flags &= ~uint32_t(BHV_OBFLAG_DRAWN);
    }
    p->Gear.WeaponInstantUnequip();
    return 0;
}

int ZVBhv_PlayerState_FirstPersonGun::Manning() {
    ZVBhv_Player* p = player;
    // Tested before the action button, so a lethal shot wins when both come in the same tick.
    if (p->StateDieShot.CheckConditions() == 0) {
        p->SetState(&p->StateDieShot, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (p->CondActionItemTouched.IsTrue()) {
        // The touch is used up so that the same press is not read again after the switch.
        p->CondActionItemTouched.Set(ZVBHV_CONDITION_FALSE);
        GiveBack();
        // Movement keys still held from manning are forgotten, so that they do not carry over into
        // standing.
        p->CondMovePressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondMoveForwardPressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondMoveBackwardPressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondStrafeLeftPressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondStrafeRightPressed.Set(ZVBHV_CONDITION_FALSE);
        p->SetState(&p->StateStay, 0);
    }
    return 0;
}

void ZVBhv_PlayerState_FirstPersonGun::Update(float) {
    ForgetVanished();
    if (Phase != ZVBHV_PLR_GUN_MANNING) {
        return;
    }
    const bool hit = ManageGetShot() != 0;
    // The bit is rewritten on each manning call, so it speaks for the latest one alone. While the
    // player is getting in, the early return above leaves shots unhandled here.
    Flags = hit ? (Flags | ZVBHV_PLR_GUN_HIT) : (Flags & ~uint32_t(ZVBHV_PLR_GUN_HIT));
    if (hit) {
        ZVBhv_PlayerState_Shot::SplashView();
    }
}
