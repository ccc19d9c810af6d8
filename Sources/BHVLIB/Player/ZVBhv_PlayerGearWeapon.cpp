// The weapon machine: drawing the weapon in hand with the arm animations, the aiming pose, the
// rifle's scope, leaning out from a wall's edge to aim, reloading, taking a throwable into the
// hand, firing and throwing, and putting the weapon back.

#include <cmath>
#include <cstring>
#include <utility>

#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "BHVLIB/ZVBhv_Weapon.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"

namespace {

// Length of one weapon step in seconds. Update60WeaponAim takes it off FireDelay once a step.
constexpr float kTick = 1.0f / 60.0f;
constexpr float kBlend = 0.4f;
constexpr float kAlongBlend = 1.2f;
constexpr float kHolsterFade = 0.4f;
constexpr float kAlongEndFade = 0.3f;
// Practically no fade, for WeaponInstantUnequip, where the overlay has to be gone at once.
constexpr float kInstantFade = 0.0001f;
constexpr float kReloadSoundAt = 0.6f;
constexpr float kHolsterAimOffAt = 0.8f;
constexpr uint32_t kHandEvent = 3;
constexpr int kHandNode = 4;
constexpr uint32_t kTakeEvent = 0x10000;

// Push flags.
constexpr uint32_t kOverlay = 0x10000;
// Goes with entries whose Time the code sets itself: the aim pose, the fire and aim restart and
// the posture taken at once along a wall.
constexpr uint32_t kFrozen = 0x2000;
constexpr uint32_t kOnce = 0x4000;

// Weapon camera values: word 1227 out of and along a wall, the distance, word 1215 and the
// second camera value.
constexpr float kCamWord1227 = 15.0f;
constexpr float kCamWord1227Along = 25.0f;
constexpr float kCamDistance = 2.2f;
// Places in SavedCamera, where the player's own values wait while the weapon's values are in
// force.
enum { kSaved1227 = 0, kSaved1215 = 1, kSavedDistance = 2, kSavedSecond = 3 };

// The view-yaw locks along a wall: released, free aiming from the wall, at the edge.
constexpr float kLockReleased = 0.3490658f;
// The locks are in radians: 0.349 is 20 degrees, 1.222 is 70 and 0.262 is 15.
constexpr float kLockFree = 1.2217305f;
constexpr float kLockEdge = 0.2617994f;

constexpr float kScopeRate = 0.2f;
// The open scope's zoom is this plus the range times FPZoom: 0.66 at 0, 0.825 at 0.5 and 0.99 at
// 1.
constexpr float kScopeZoom = 0.66f;
constexpr float kScopeZoomRange = 0.33f;

constexpr int kFireDelayRow = 1;
constexpr int kFireDelayWord = 10;

// Rows: draw, aim, fire or throw, holster, reload; columns the weapon types.
constexpr int16_t kAnimIDs[5][ZVBHV_PLR_GEAR_WEAPON_SLOTS] = {
    {230, 230, 230, 230, 230, 356, 344, 344, 349, 346, 317},
    {231, 231, 231, 231, 231, 353, 315, 315, 350, 348, 315},
    {228, 228, 228, 228, 228, 354, 318, 318, 236, 352, 318},
    {232, 232, 232, 232, 232, 355, 345, 345, 351, 347, 316},
    {230, 230, 230, 230, 230, -1, 425, 357, 349, 358, 357},
};
// Along a wall: draw, step to the edge, lean out standing, lean back standing, holster, lean
// out crouched, lean back crouched; the left side's ids are one more.
constexpr int16_t kAnimAlongIDs[7][ZVBHV_PLR_GEAR_WEAPON_SLOTS] = {
    {400, 400, 400, 400, 400, 413, 374, 374, 376, 388, 360},
    {408, 408, 408, 408, 408, 421, 361, 361, 384, 396, 361},
    {410, 410, 410, 410, 410, 423, 363, 363, 386, 398, 363},
    {401, 401, 401, 401, 401, 414, 367, 367, 377, 389, 367},
    {407, 407, 407, 407, 407, 420, 375, 375, 383, 395, 373},
    {405, 405, 405, 405, 405, 418, 369, 369, 381, 393, 369},
    {403, 403, 403, 403, 403, 416, 371, 371, 379, 391, 371},
};
// Rows of kAnimIDs. Row 2, fire or throw, is named further down beside the firing code.
enum { kRowDraw = 0, kRowAim = 1, kRowHolster = 3, kRowReload = 4 };
enum {
    kAlongDraw = 0,
    kAlongEdge = 1,
    kAlongOut = 2,
    kAlongBack = 3,
    kAlongHolster = 4,
    kAlongOutCrouched = 5,
    kAlongBackCrouched = 6,
};
constexpr int kAlongIdleCrouched = 25;
constexpr int kAlongIdle = 359;

// Guards the table lookups. The steps that call it return without changing state on a bad type, so
// they would trace again on the next step.
bool GoodType(int type) {
    if (type < 0 || type >= ZVBHV_PLR_GEAR_WEAPON_SLOTS) {
        hlpTRACE(2, __FILE__, __LINE__, "Unkown Weapon!!");
        return false;
    }
    return true;
}

bool IsGun(int type) {
    return plrGearIsGun(type) != 0;
}

} // namespace

// --- The animation tests of the steps --------------------------------------------------------

namespace {

ZVBhv_AnimStack& Overlay(ZVBhv_PlayerGear& g) {
    return g.Anim->Stack(ZVBHV_PLR_ANM_STACK_OVERLAY);
}

// The id test matters because the tables hold -1 where a type has no animation, as in the reload
// row. Such an id does not count as playing.
bool Playing(ZVBhv_PlayerGear& g, int id) {
    return id >= 0 && Overlay(g).PlayingId() == id;
}

bool Ended(ZVBhv_PlayerGear& g) {
    return Overlay(g).HasEnded();
}

bool Event(ZVBhv_PlayerGear& g, uint32_t id) {
    return g.Anim->EventChanged(id, nullptr, ZVBHV_PLR_ANM_STACK_OVERLAY) != 0;
}

// Plays at the animation's own length, since the duration argument is left at -1. PushFor is the
// variant that sets one. The result can be null, so callers test it before writing Time.
sZVBHVPLRANMANIM_DATA* Push(ZVBhv_PlayerGear& g, int id, float blend, uint32_t flags,
                            float fade = 0.0f) {
    return g.Anim->PushAnimStack(uint32_t(id), blend, flags, -1.0f, 0.0f, 1.0f, -1.0f, -1.0f, fade,
                                 nullptr);
}

// The newest overlay entry's progress through its animation, 0 when there is none.
float Progress(ZVBhv_PlayerGear& g) {
    const sZVBHVPLRANMANIM_DATA* e = Overlay(g).pNewest;
    return e && e->Duration > 0.0f ? e->Time / e->Duration : 0.0f;
}

// The upper body turns to the view just when AIMTWIST is set and the player is not aiming along a
// wall. Along a wall the target is 0, because the lean places the body there.
void AimTarget(ZVBhv_PlayerGear& g) {
    g.Anim->AimWeightTarget =
        (g.Flags & ZVBHV_PLR_GEAR_AIMTWIST) && !(g.Flags & ZVBHV_PLR_GEAR_AIMALONG) ? 1.0f : 0.0f;
}

ZVBhv_Input& Input() {
    return ZVBhv_GameManager::Input;
}

bool ButtonHeld(ZVBhv_Player* p, ZVBHV_INPUT_BUTTON_TYPE button) {
    return Input().IsButtonPressed(&p->Controller, button) != 0;
}

// Both sides write the sign bit, so a lean to the left is not left with the sign of an earlier
// lean to the right.
void SetLean(ZVBhv_PlayerCamera& cam, bool right, uint32_t set) {
    cam.Flags2 |= set;
    if (right) {
        cam.Flags2 |= ZVBHV_PLR_CAM2_BODYTURNNEG;
    } else {
        cam.Flags2 &= ~uint32_t(ZVBHV_PLR_CAM2_BODYTURNNEG);
    }
}

} // namespace

// --- Camera values ---------------------------------------------------------------------------

void ZVBhv_PlayerGear::InitCameraSettings() {
    // Runs on each step with empty hands, so the values of the last step before a weapon is drawn
    // are the ones given back later. It also records a zero, which SetCameraSettings takes for its
    // own value and skips.
    ZVBhv_Player* p = Owner;
    SavedCamera[kSaved1227] = p->Settings.Float(PLRSET_CAM_WEAPON1);
    SavedCamera[kSaved1215] = p->Settings.Float(PLRSET_CAM_WEAPON0);
    SavedCamera[kSavedSecond] = p->Camera.MoveValue;
    if (!(Flags & ZVBHV_PLR_GEAR_AIMALONG)) {
        SavedCamera[kSavedDistance] = p->Camera.SideOffsetDist;
    }
}

// Called on each step with a weapon out. A value that differs from the weapon's own must come from
// elsewhere, so it is saved before being overwritten. With 10 in the first word, 10 is saved and
// 15 written; the next call finds 15 and saves nothing. At a wall 25 is written and 10 is still
// the value to give back.
void ZVBhv_PlayerGear::SetCameraSettings() {
    ZVBhv_Player* p = Owner;
    ZVBHV_PLR_SETTINGS& s = p->Settings;
    ZVBhv_PlayerCamera& cam = p->Camera;
    const bool along = (Flags & ZVBHV_PLR_GEAR_AIMALONG) != 0;
    // Either weapon value of the word is ours, not the player's: moving to or from a wall must
    // not take one for the value to give back.
    const float word1227 = s.Float(PLRSET_CAM_WEAPON1);
    if (word1227 != kCamWord1227 && word1227 != kCamWord1227Along) {
        SavedCamera[kSaved1227] = word1227;
    }
    if (s.Float(PLRSET_CAM_WEAPON0) != 0.0f) {
        SavedCamera[kSaved1215] = s.Float(PLRSET_CAM_WEAPON0);
    }
    if (cam.SideOffsetDist != kCamDistance) {
        SavedCamera[kSavedDistance] = cam.SideOffsetDist;
    }
    if (cam.MoveValue != 0.0f) {
        SavedCamera[kSavedSecond] = cam.MoveValue;
    }
    s.SetFloat(PLRSET_CAM_WEAPON1, along ? kCamWord1227Along : kCamWord1227);
    if (!along) {
        cam.SideOffsetDist = kCamDistance;
    }
    s.SetFloat(PLRSET_CAM_WEAPON0, 0.0f);
    cam.MoveValue = 0.0f;
}

// SetCameraSettings goes first to pick up a value changed since the last step. If 12 was written
// in the meantime, 12 becomes the saved value and is what comes back, not the older one.
void ZVBhv_PlayerGear::RestoreCameraSettings() {
    SetCameraSettings();
    ZVBhv_Player* p = Owner;
    p->Settings.SetFloat(PLRSET_CAM_WEAPON1, SavedCamera[kSaved1227]);
    p->Settings.SetFloat(PLRSET_CAM_WEAPON0, SavedCamera[kSaved1215]);
    p->Camera.MoveValue = SavedCamera[kSavedSecond];
    if (!(Flags & ZVBHV_PLR_GEAR_AIMALONG)) {
        p->Camera.SideOffsetDist = SavedCamera[kSavedDistance];
    }
}

// --- The held mesh of the weapon in hand ----------------------------------------------------

void ZVBhv_PlayerGear::AlternateWeapon(int type, int inHand) {
    // Throwables have no mesh, so the call does nothing for them. The test on the present place
    // lets a caller ask twice, as Update60WeaponEquip does on the hand event and again at the end,
    // with one sound.
    PlayerDynamicObject_Weapon* mesh = GetDynObjectWeapon(type);
    if (!mesh || mesh->IsAlternate() == (inHand != 0)) {
        return;
    }
    mesh->SetAlternate(inHand);
    if (inHand) {
        Owner->Sound.utlPushUnholster(type);
    } else {
        Owner->Sound.utlPushHolster(type);
    }
}

int ZVBhv_PlayerGear::IsAlternate(int type) {
    PlayerDynamicObject_Weapon* mesh = GetDynObjectWeapon(type);
    return mesh && mesh->IsAlternate() ? 1 : 0;
}

// --- The steps ------------------------------------------------------------------------------

void ZVBhv_PlayerGear::Update60WeaponNone() {
    // An empty slot leaves the state at None and the request standing. A throwable goes straight
    // to Reload, since taking the item into the hand is that step's work. The others have their
    // record loaded and then play the draw.
    if (Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST) {
        ZVBhv_PlayerGear_Weapon* w = WeaponAt(WeaponSlot);
        if (w) {
            LatchedWeaponMode = WeaponMode;
            CurrentWeaponType = w->Type;
            if (plrGearIsThrowable(w->Type)) {
                WeaponState = ZVBHV_PLR_GEAR_WS_RELOAD;
            } else {
                w->Reload();
                WeaponState = ZVBHV_PLR_GEAR_WS_EQUIP;
            }
        }
    }
    // Nothing is aimed with empty hands: the upper body must not turn toward the view.
    Anim->AimWeightTarget = 0.0f;
    // Runs on the step that accepts the request too, so the player's values are recorded before
    // Equip first writes the weapon's.
    InitCameraSettings();
    ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_SNIPER);
    ScopeState = -1;
    RemoteMine = nullptr;
    HeldThrowable = nullptr;
}

void ZVBhv_PlayerGear::Update60WeaponEquip() {
    // The request was withdrawn during the draw, and the mode does not hold the weapon out by
    // itself. The weapon is put back without a holster animation.
    if (!(Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST) && WeaponMode == ZVBHV_PLR_GEAR_MODE_RELEASE) {
        WeaponInstantUnequip();
        return;
    }
    AimTarget(*this);
    SetCameraSettings();
    const int t = CurrentWeaponType;
    if (!GoodType(t)) {
        return;
    }
    const bool along = (Flags & ZVBHV_PLR_GEAR_AIMALONG) != 0;
    const int id = along ? kAnimAlongIDs[kAlongDraw][t] : kAnimIDs[kRowDraw][t];
    // The pattern of these steps: the first pass finds the animation missing, pushes it and
    // returns. Later passes find it playing and look at its events and its end.
    if (!Playing(*this, id)) {
        Push(*this, id, kBlend, along ? kOverlay : kOverlay | kOnce);
        return;
    }
    // The end is looked at before the hand event, so the weapon gets into the hand even if the
    // event never came.
    if (Ended(*this)) {
        AlternateWeapon(t, 1);
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_LEAVEALONG);
        WeaponSubState = -1;
        WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    } else if (Event(*this, kHandEvent)) {
        AlternateWeapon(t, 1);
    }
}

// Holds the aiming pose, keeps its pitch, decides on reloading and starts the shot.
// Update60WeaponAimAlong also calls it while free aiming from a wall or leaned out, so it must
// leave the wall's state alone.
void ZVBhv_PlayerGear::Update60WeaponAim() {
    ZVBhv_Player* p = Owner;
    if (Flags & ZVBHV_PLR_GEAR_AIMALONG) {
        Anim->AimWeightTarget = 0.0f;
    } else {
        AimTarget(*this);
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT);
    }
    SetCameraSettings();
    const int t = CurrentWeaponType;
    // A rifle with its scope open stays here although the request is gone. Update60WeaponAimSniper
    // at the end of the step sees the missing request, closes the scope and sets ScopeState to -1.
    // The next step can then holster.
    if (!(Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST) &&
        !(t == ZVBHV_PLR_GEAR_WEAPON_RIFLE && ScopeState != -1)) {
        WeaponState = ZVBHV_PLR_GEAR_WS_UNEQUIP;
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_HOLSTERING);
        return;
    }
    if (!GoodType(t)) {
        return;
    }
    const int aim = kAnimIDs[kRowAim][t];
    if (!Playing(*this, aim)) {
        if (t == ZVBHV_PLR_GEAR_WEAPON_SHURIKEN) {
            Push(*this, aim, kBlend, kOverlay);
        } else {
            sZVBHVPLRANMANIM_DATA* e = Push(*this, aim, kBlend, kOverlay | kFrozen);
            AimBlend[0] = AimBlend[1] = 0.5f;
            // The aim animation sweeps the pitch: its middle is level.
            if (e) {
                e->Time = e->Duration * 0.5f;
            }
        }
        // In the modes other than RELEASE the weapon stays out by itself, so the request is raised
        // again when the pose is taken.
        if (WeaponMode != ZVBHV_PLR_GEAR_MODE_RELEASE) {
            Flags |= ZVBHV_PLR_GEAR_WEAPONREQUEST;
        }
        FireDelay = 0.0f;
        // A press made before the pose was up must not count as a shot on the next step.
        p->CondShootTouched.Set(ZVBHV_CONDITION_FALSE);
        Update60WeaponAimSniper();
        return;
    }
    ZVBhv_PlayerGear_Weapon* record = HasWeapon(t);
    sZVBHVPLRANMANIM_DATA* entry = Overlay(*this).pNewest;
    if (t == ZVBHV_PLR_GEAR_WEAPON_TASER) {
        // The reload row holds -1 for this type, so it is loaded in place without a change of
        // state. When it is empty and no other weapon is found, dropping the request makes the
        // next step holster it.
        if (record && record->IsReloadNeeded()) {
            if (!record->IsEmpty()) {
                record->Reload();
            } else if (!GetNextBestWeapon(ZVBHV_PLR_GEAR_WEAPON_TASER, 1)) {
                Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
            }
        }
    } else if (t <= ZVBHV_PLR_GEAR_WEAPON_FRAG) {
        SetThrowingCurve(1);
        SetAimAngle();
        // The entry is frozen, so the pitch is shown by choosing its time. With a duration of 2
        // and AimBlend[0] at 0.25 the pose is taken at 0.5.
        entry->Time = entry->Duration * AimBlend[0];
    } else if (t == ZVBHV_PLR_GEAR_WEAPON_SHURIKEN) {
        FillWeaponHitFromAutoAim(nullptr);
    } else {
        SetAimAngle();
        entry->Time = entry->Duration * AimBlend[0];
        FillWeaponHitFromAutoAim(nullptr);
        // Worked out afresh on each step. A gun that needs loading and has rounds left goes to
        // Reload. One without rounds stays here with the flag set, and FireGun then makes a dry
        // shot and looks for another weapon.
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_GUNEMPTY);
        if (record && record->IsReloadNeeded()) {
            if (!record->IsEmpty()) {
                WeaponState = ZVBHV_PLR_GEAR_WS_RELOAD;
                return;
            }
            Flags |= ZVBHV_PLR_GEAR_GUNEMPTY;
        }
    }
    FireDelay -= kTick;
    if (!(FireDelay > 0.0f) && !(Flags & ZVBHV_PLR_GEAR_AUTODRAW)) {
        // This type starts on the button being held, not on a new press, since Fire charges while
        // it is down and strikes on release. It is also the one that ignores LYING.
        if (t == ZVBHV_PLR_GEAR_WEAPON_TASER) {
            if (p->CondShootPressed.IsTrue() && record && !record->IsEmpty()) {
                WeaponSubState = 0;
                Flags &= ~uint32_t(ZVBHV_PLR_GEAR_TASERSTRUCK);
                WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
            }
        } else if (!(Flags & ZVBHV_PLR_GEAR_LYING)) {
            // A new press fires. A button that is merely still held counts only with ALONGSHOOT or
            // FIREATONCE, so the press that made the player lean out from a wall also gives the
            // shot once he is out.
            if (p->CondShootTouched.IsTrue() ||
                ((Flags & (ZVBHV_PLR_GEAR_ALONGSHOOT | ZVBHV_PLR_GEAR_FIREATONCE)) &&
                 p->CondShootPressed.IsTrue())) {
                WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
                const uint32_t word =
                    ZVBhv_GameManager::GearSettings[kFireDelayRow].Words[kFireDelayWord];
                // The setting is stored as a 32-bit word holding the bits of a float, so it is
                // copied bit for bit; a cast would convert the number instead.
                float delay;
                std::memcpy(&delay, &word, sizeof delay);
                // The delay is the level script's: one that is not a number would stop the
                // firing for the rest of the level.
                FireDelay = std::isfinite(delay) ? delay : 0.0f;
            }
        }
    }
    // The press is spent whether or not it fired. One made during the delay is not kept for later.
    p->CondShootTouched.Set(ZVBHV_CONDITION_FALSE);
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT);
    Update60WeaponAimSniper();
}

// ScopeState is -1 when closed, 1 for the one step that opens it and 2 while open. The opening is
// spread over two steps: the first starts the camera change, the second switches to the scope
// camera and raises the HUD and condition flags.
void ZVBhv_PlayerGear::Update60WeaponAimSniper() {
    if (CurrentWeaponType != ZVBHV_PLR_GEAR_WEAPON_RIFLE) {
        return;
    }
    ZVBhv_Player* p = Owner;
    ZVBhv_PlayerCamera& cam = p->Camera;
    switch (ScopeState) {
        case -1: {
            ViewLatch = 1;
            const bool view = p->CondViewPressed.IsTrue() != 0;
            // VIEWHELD marks a view press that must not open the scope. While it is set the latch
            // stays 0. Letting go of the button clears the flag, and the next press after that
            // opens the scope.
            if (Flags & ZVBHV_PLR_GEAR_VIEWHELD) {
                ViewLatch = 0;
                if (!view) {
                    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_VIEWHELD);
                }
            }
            const bool visionWanted = (Flags & ZVBHV_PLR_GEAR_DEVICEREQUEST) &&
                                      CurrentDeviceType == ZVBHV_PLR_GEAR_DEVICE_VISION;
            if (ViewLatch && view && !visionWanted) {
                Flags &= ~uint32_t(ZVBHV_PLR_GEAR_VIEWHELD);
                ScopeState = 1;
                float rate = kScopeRate;
                cam.SetState(ZVBHV_PLR_CAM_ROPE, &rate);
            }
            break;
        }
        case 1:
            cam.SetState(ZVBHV_PLR_CAM_SNIPE, nullptr);
            cam.ScopeZoom = kScopeZoom;
            FPSStuff(1);
            p->Target.Flags |= 0x1;
            p->Target.FrameFlags &= ~uint32_t(0x1);
            ZVBhv_GameManager::HUD.Target.Flags |= HUDTARGET_SNIPER;
            ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_SNIPER;
            ScopeState = 2;
            break;
        case 2:
            // Loss of the request closes the scope as well as release of the button.
            // Update60WeaponAim relies on this, as it does not holster the rifle until ScopeState
            // is -1.
            if (ButtonHeld(p, ZVBHV_INPUT_BUTTON_VIEW) && (Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST)) {
                UpdateFPS(1);
                cam.ScopeZoom = kScopeZoom + kScopeZoomRange * FPZoom;
            } else {
                // Takes back what case 1 switched on: the camera state, the condition flag, the
                // first-person mode and the marks on Target and the HUD. Something added there
                // needs its counterpart here.
                cam.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
                ScopeState = -1;
                ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_SNIPER);
                FPSStuff(0);
                p->Target.Flags &= ~uint32_t(0x1);
                ZVBhv_GameManager::HUD.Target.Flags &= ~uint32_t(HUDTARGET_SNIPER);
            }
            break;
        default:
            break;
    }
}

namespace {

// Leaving the wall's aiming: the overlay fades and the weapon is simply gone from the hand.
void AimAlongEnd(ZVBhv_PlayerGear& g) {
    Overlay(g).SetBlendDestroyDuration(kAlongEndFade);
    g.WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
    g.CurrentWeaponType = -1;
    g.AimAlongState = 0;
    g.Flags |= ZVBHV_PLR_GEAR_AIMTWIST;
    g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
}

// The wall was left or the weapon is to be put away: holster now, or end the wall's aiming.
void LeaveAlong(ZVBhv_PlayerGear& g) {
    g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_LEAVEALONG | ZVBHV_PLR_GEAR_ALONGSHOOT);
    if (g.Flags & ZVBHV_PLR_GEAR_HOLSTERAFTERALONG) {
        // HOLSTERING has to be down when Unequip begins. Left set, it would keep that step from
        // pushing its animation and from giving back the camera values.
        g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_HOLSTERAFTERALONG | ZVBHV_PLR_GEAR_HOLSTERING);
        g.WeaponState = ZVBHV_PLR_GEAR_WS_UNEQUIP;
    } else {
        AimAlongEnd(g);
    }
}

} // namespace

// AimAlongState is 0 at the wall, 2 and 3 at the edge, 4 and 5 leaning out, 6 and 7 out and
// aiming, 8 and 9 leaning back. Even is the right side and odd the left. Each stage adds 2 and the
// end of the lean back takes 6 off, so the right side runs 2, 4, 6, 8 and back to 2.
void ZVBhv_PlayerGear::Update60WeaponAimAlong() {
    ZVBhv_Player* p = Owner;
    ZVBhv_PlayerCamera& cam = p->Camera;
    Anim->AimWeightTarget = 0.0f;
    SetCameraSettings();
    const int t = CurrentWeaponType;
    if (!GoodType(t)) {
        return;
    }
    const int s = AimAlongState;
    const bool scopeOn = t == ZVBHV_PLR_GEAR_WEAPON_RIFLE && ScopeState != -1;
    // States 4, 5, 8 and 9 are left out, because a lean that has begun is played to its end before
    // the weapon can go away. An open scope holds the holster back too.
    if (!(Flags & (ZVBHV_PLR_GEAR_WEAPONREQUEST | ZVBHV_PLR_GEAR_LEAVEALONG)) &&
        (s == 0 || s == 2 || s == 3 || s == 6 || s == 7) && !scopeOn) {
        // With the same slot still wanted and the player leaned out, the flags let this step go on
        // into case 6 or 7, which leans back. From the wall, from the edge or on a change of
        // weapon the holster starts at once.
        if (WeaponSlot == PendingWeaponSlot && (s == 6 || s == 7)) {
            // Lean back first, then holster.
            Flags |= ZVBHV_PLR_GEAR_LEAVEALONG | ZVBHV_PLR_GEAR_HOLSTERAFTERALONG;
        } else {
            WeaponState = ZVBHV_PLR_GEAR_WS_UNEQUIP;
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_HOLSTERING);
            return;
        }
    }
    // States 6 and 7 get their aim from Update60WeaponAim, so this covers just the edge and the
    // lean out.
    if (t >= ZVBHV_PLR_GEAR_WEAPON_GUN2 && s >= 2 && s <= 5) {
        FillWeaponHitFromAutoAim(nullptr);
    }
    // The low bit of the state is the side, and it doubles as the offset into the paired
    // animations. State 5 with type 0 leans out with 410 + 1 = 411.
    const int left = s & 1;
    const bool right = !left;
    const float side = right ? 1.0f : -1.0f;
    const bool crouched = (p->StateAlongS.PostureFlags & ZVBHV_PLR_ALONG_CROUCHED) != 0;
    switch (s) {
        case 0:
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT);
            if (Flags & ZVBHV_PLR_GEAR_LEAVEALONG) {
                LeaveAlong(*this);
            } else if (!p->CondViewPressed.IsTrue() && !(cam.Flags & ZVBHV_PLR_CAM_GEARMANUAL)) {
                cam.SetViewXYAngleLock(0, kLockReleased, kLockReleased, nullptr);
                const int draw = kAnimAlongIDs[kAlongDraw][t];
                if (!Playing(*this, draw)) {
                    SetThrowingCurve(0);
                    const int edge = kAnimAlongIDs[kAlongEdge][t];
                    // Coming back from the aim or from an edge, the weapon is already in the hand.
                    // The draw is then set to its last frame instead of being played again.
                    const bool back = Playing(*this, kAnimIDs[kRowAim][t]) ||
                                      Playing(*this, edge) || Playing(*this, edge + 1);
                    if (sZVBHVPLRANMANIM_DATA* e = Push(*this, draw, kAlongBlend, kOverlay)) {
                        e->Time = back ? e->Duration : 0.0f;
                    }
                }
                Update60WeaponAimSniper();
            } else {
                cam.Flags2 |= ZVBHV_PLR_CAM2_LOOKBACK | ZVBHV_PLR_CAM2_NARROWPITCH;
                const float facing = p->XYAngle;
                // The yaw is locked to 70 degrees around the way the player faces. Inside that
                // range the ordinary aim step runs, firing included.
                cam.SetViewXYAngleLock(1, kLockFree, kLockFree, &facing);
                Update60WeaponAim();
            }
            break;
        case 1:
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT);
            hlpTRACE(2, __FILE__, __LINE__, "Not Used!!");
            break;
        case 2:
        case 3: {
            cam.Flags2 |= ZVBHV_PLR_CAM2_SCOPESHIFT;
            cam.ScopeSide = side;
            if (Flags & ZVBHV_PLR_GEAR_LEAVEALONG) {
                LeaveAlong(*this);
                break;
            }
            const int edge = kAnimAlongIDs[kAlongEdge][t] + left;
            if (!Playing(*this, edge)) {
                Push(*this, edge, kBlend, kOverlay);
                break;
            }
            // Remembers that the lean was started by the shoot button. The flag lasts through
            // states 4 and 5 and lets Update60WeaponAim fire while the button is still held.
            if (p->CondShootTouched.IsTrue()) {
                Flags |= ZVBHV_PLR_GEAR_ALONGSHOOT;
            } else {
                Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT);
            }
            if (p->CondViewPressed.IsTrue() || (Flags & ZVBHV_PLR_GEAR_ALONGSHOOT)) {
                cam.SetViewXYAngleLock(1, kLockEdge, kLockEdge, nullptr);
                AimAlongState = s + 2;
            } else {
                Update60WeaponAimSniper();
            }
            break;
        }
        case 4:
        case 5: {
            cam.ScopeSide = side;
            SetLean(cam, right, ZVBHV_PLR_CAM2_SCOPESHIFT | ZVBHV_PLR_CAM2_BODYTURN);
            // The overlay plays the standing lean in either posture; the body takes the crouched
            // one, so the overlay's is the one to follow.
            const int out = kAnimAlongIDs[kAlongOut][t] + left;
            // Two entries go in: one for the body that depends on the posture and one for the
            // overlay that does not. Crouched on the right with type 10, the body plays 369 and
            // the overlay 363. The end is read from the overlay.
            if (!Playing(*this, out)) {
                Push(*this, kAnimAlongIDs[crouched ? kAlongOutCrouched : kAlongOut][t] + left,
                     kBlend, 0);
                Push(*this, out, kBlend, kOverlay);
            } else if (Ended(*this)) {
                AimAlongState = s + 2;
            }
            break;
        }
        case 6:
        case 7: {
            SetLean(cam, right, ZVBHV_PLR_CAM2_BODYTURN);
            cam.ScopeSide = side;
            cam.Flags2 |= ZVBHV_PLR_CAM2_SCOPESHIFT;
            const bool view = ButtonHeld(p, ZVBHV_INPUT_BUTTON_VIEW);
            const bool shoot = ButtonHeld(p, ZVBHV_INPUT_BUTTON_SHOOT);
            const bool leaving = (Flags & ZVBHV_PLR_GEAR_LEAVEALONG) != 0;
            // A lean made with the shoot button lasts while ALONGSHOOT does. The first aim step
            // pushes the pose and returns with the flag intact, the second fires and clears it.
            // Without the view button the next pass here therefore leans back.
            const bool keep = (view && !leaving) ||
                              (!view && shoot && (Flags & ZVBHV_PLR_GEAR_ALONGSHOOT) && !leaving) ||
                              scopeOn;
            if (!keep) {
                AimAlongState = s + 2;
                break;
            }
            // The posture changes only once the body's entry has ended, so crouching cannot cut
            // into a lean still being played.
            if (Anim->Stack(ZVBHV_PLR_ANM_STACK_BODY).HasEnded()) {
                const bool crouch = p->CondCrouchPressed.IsTrue() != 0;
                if (crouched != crouch) {
                    const int row = crouch ? kAlongOutCrouched : kAlongOut;
                    // The posture is taken at once.
                    if (sZVBHVPLRANMANIM_DATA* e =
                            Push(*this, kAnimAlongIDs[row][t] + left, kBlend, kFrozen)) {
                        e->Time = e->Duration;
                    }
                    if (crouch) {
                        p->StateAlongS.PostureFlags |= ZVBHV_PLR_ALONG_CROUCHED;
                    } else {
                        p->StateAlongS.PostureFlags &= ~ZVBHV_PLR_ALONG_CROUCHED;
                    }
                    // The volume has to follow the posture flag; otherwise the player would be
                    // drawn crouched with a standing volume, or the reverse.
                    p->Volume.Set(crouch ? ZVBHV_PLR_VOLUME_CROUCH : ZVBHV_PLR_VOLUME_STAND);
                }
            }
            Update60WeaponAim();
            break;
        }
        case 8:
        case 9: {
            cam.ScopeSide = side;
            cam.Flags2 |= ZVBHV_PLR_CAM2_SCOPESHIFT;
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT);
            const int back = kAnimAlongIDs[kAlongBack][t] + left;
            if (!Playing(*this, back)) {
                SetThrowingCurve(0);
                // The same pair as for leaning out: the body by posture, the overlay with the
                // standing id.
                Push(*this, kAnimAlongIDs[crouched ? kAlongBackCrouched : kAlongBack][t] + left,
                     kBlend, 0);
                Push(*this, back, kBlend, kOverlay);
            } else if (Ended(*this)) {
                Push(*this, crouched ? kAlongIdleCrouched : kAlongIdle, kBlend, 0);
                // 8 becomes 2 and 9 becomes 3, the edge on the same side, from which the player
                // can lean out again or leave.
                AimAlongState = s - 6;
            }
            break;
        }
        default:
            hlpTRACE(2, __FILE__, __LINE__, "Unkown Aim Along State!!");
            break;
    }
}

namespace {

// The item is spawned into the hand and told to follow it; without an object nothing is held.
void TakeIntoHand(ZVBhv_PlayerGear& g, int type) {
    ZVBhv_Player* p = g.Owner;
    g.AlternateWeapon(type, 1);
    sMTHMATRIX43 hand;
    p->GetNodeMatrix(kHandNode, &hand);
    // The fourth row of the node matrix is its translation, so this is the hand's position in the
    // world.
    MTH_VECTOR3 at{hand.m[3][0], hand.m[3][1], hand.m[3][2]};
    sQENOBJECT* self = p->GetObject();
    sQENOBJECT* item = nullptr;
    switch (type) {
        case ZVBHV_PLR_GEAR_WEAPON_JAMMER:
            item = zvbuSpawnGrenadeJamm(self, at, &at, 1);
            break;
        case ZVBHV_PLR_GEAR_WEAPON_SMOKE:
            item = zvbuSpawnGrenadeSmoke(self, at, &at, 1);
            break;
        case ZVBHV_PLR_GEAR_WEAPON_REMOTEMINE:
            item = zvbuSpawnRemoteMine(self, &at, &at, 1);
            break;
        case ZVBHV_PLR_GEAR_WEAPON_PROXMINE:
            item = zvbuSpawnProxMine(self, &at, &at, 1, 1, ZVBHV_PROXMINE_TYPE(1));
            break;
        case ZVBHV_PLR_GEAR_WEAPON_FRAG:
            item = zvbuSpawnGrenadeFrag(self, at, &at, 1);
            break;
        case ZVBHV_PLR_GEAR_WEAPON_SHURIKEN:
            item = zvbuSpawnShuriken(ZVBHV_SHURIKEN_TYPE(0), &at, nullptr, -1);
            break;
        default:
            break;
    }
    if (!item) {
        return;
    }
    g.HeldThrowable = item;
    qenEV_Send(item, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), self, kTakeEvent, hostAddr(&hand));
    // Field 0 says that something is held and field 1 gives its address. WeaponDrop and
    // FireThrowObject must zero both together with HeldThrowable, or the address outlives the
    // item.
    p->ThrowFields[0] = 1;
    p->ThrowFields[1] = hostAddr(item);
}

} // namespace

// Serves two purposes by type: a gun is loaded, and a throwable is brought into the hand. Both end
// in Aim, with the record reloaded.
void ZVBhv_PlayerGear::Update60WeaponReload() {
    ZVBhv_Player* p = Owner;
    SetCameraSettings();
    const int t = CurrentWeaponType;
    if (!GoodType(t)) {
        return;
    }
    const bool along = (Flags & ZVBHV_PLR_GEAR_AIMALONG) != 0;
    if (along) {
        Anim->AimWeightTarget = 0.0f;
    } else {
        AimTarget(*this);
    }
    const int id = kAnimIDs[kRowReload][t];
    // The latches are cleared with the push, so each new reload gets one sound and one item.
    if (!Playing(*this, id)) {
        Push(*this, id, kBlend, kOverlay);
        ReloadSoundLatch = 0;
        GrabLatch = 0;
        return;
    }
    if (along && (AimAlongState == 6 || AimAlongState == 7)) {
        const bool right = AimAlongState == 6;
        SetLean(p->Camera, right, ZVBHV_PLR_CAM2_BODYTURN | ZVBHV_PLR_CAM2_SCOPESHIFT);
        p->Camera.ScopeSide = right ? 1.0f : -1.0f;
    }
    if (plrGearIsThrowable(t)) {
        if (t == ZVBHV_PLR_GEAR_WEAPON_SHURIKEN) {
            FillWeaponHitFromAutoAim(nullptr);
        }
        const bool event = Event(*this, kHandEvent);
        // The event may be missed and the end may follow the event, so either one takes the item
        // and GrabLatch stops a second one from being spawned.
        if ((event || Ended(*this)) && !GrabLatch) {
            GrabLatch = 1;
            TakeIntoHand(*this, t);
        }
    } else if (IsGun(t)) {
        FillWeaponHitFromAutoAim(nullptr);
        // The entry is past 60 percent on many steps in a row, and the latch lets the first of
        // them through. FakeReload acts on the gun object; the rounds themselves are loaded on the
        // record at the end.
        if (!ReloadSoundLatch && Progress(*this) > kReloadSoundAt) {
            ReloadSoundLatch = 1;
            PlayerDynamicObject_Weapon* mesh = GetDynObjectWeapon(t);
            if (ZVBhv_Weapon* gun = mesh ? mesh->GetWeapon() : nullptr) {
                gun->FakeReload();
            }
        }
    }
    if (Ended(*this)) {
        if (ZVBhv_PlayerGear_Weapon* record = HasWeapon(t)) {
            record->Reload();
        }
        WeaponSubState = -1;
        WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    }
}

void ZVBhv_PlayerGear::Update60WeaponUnequip() {
    AimTarget(*this);
    const int t = CurrentWeaponType;
    if (!GoodType(t)) {
        return;
    }
    const int id = (Flags & ZVBHV_PLR_GEAR_AIMALONG) ? kAnimAlongIDs[kAlongHolster][t]
                                                     : kAnimIDs[kRowHolster][t];
    // HOLSTERING keeps the animation from being pushed again when the overlay no longer shows it.
    // The same branch runs once per holster, which makes it the place to give back the camera
    // values.
    if (!Playing(*this, id) && !(Flags & ZVBHV_PLR_GEAR_HOLSTERING)) {
        Push(*this, id, kBlend, kOverlay, kHolsterFade);
        Flags |= ZVBHV_PLR_GEAR_HOLSTERING;
        RestoreCameraSettings();
        DropLatch = 0;
        return;
    }
    if (Event(*this, kHandEvent)) {
        DropLatch = 1;
        WeaponDrop();
    }
    if (Ended(*this)) {
        // Without the hand event the weapon is put back at the end instead. DropLatch keeps it
        // from being done twice.
        if (!DropLatch) {
            WeaponDrop();
        }
        WeaponUnequip();
    } else if (Progress(*this) > kHolsterAimOffAt) {
        Anim->AimWeightTarget = 0.0f;
    }
}

// For a gun this is just the move back to the body. For a throwable the unused item is destroyed,
// its fields are cleared and a mine still kept in RemoteMine is sent its action event.
void ZVBhv_PlayerGear::WeaponDrop() {
    const int t = CurrentWeaponType;
    AlternateWeapon(t, 0);
    if (!plrGearIsThrowable(t)) {
        return;
    }
    ZVBhv_Player* p = Owner;
    if (sQENOBJECT* held = HeldThrowable) {
        zvbuDestroyObject(held);
        HeldThrowable = nullptr;
    }
    p->ThrowFields[0] = p->ThrowFields[1] = 0;
    ManageRemote();
    SetThrowingCurve(0);
    Overlay(*this).SetBlendDestroyDuration(kAlongEndFade);
}

void ZVBhv_PlayerGear::WeaponUnequip() {
    WeaponSubState = -1;
    LatchedWeaponMode = -1;
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_HOLSTERING);
    Flags |= ZVBHV_PLR_GEAR_AIMTWIST;
    CurrentWeaponType = -1;
    WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
    Anim->AimWeightTarget = 0.0f;
}

// The way out that waits for no animation. WeaponDrop reads CurrentWeaponType and WeaponUnequip
// sets it to -1, so their order matters. The scope marks at the end are cleared even when no
// weapon is out.
void ZVBhv_PlayerGear::WeaponInstantUnequip() {
    if (WeaponState != ZVBHV_PLR_GEAR_WS_NONE) {
        // A sub-state other than -1 means that a charge or strike is under way, whose effect and
        // sound would otherwise go on after the weapon is gone.
        if (CurrentWeaponType == ZVBHV_PLR_GEAR_WEAPON_TASER && WeaponSubState != -1) {
            PlayerDynamicObject_Weapon* mesh = GetDynObjectWeapon(ZVBHV_PLR_GEAR_WEAPON_TASER);
            if (ZVBhv_Weapon* taser = mesh ? mesh->GetWeapon() : nullptr) {
                taser->StopFire();
            }
            Owner->Sound.utlStopTaser();
        }
        RestoreCameraSettings();
        WeaponDrop();
        WeaponUnequip();
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
        Overlay(*this).SetBlendDestroyDuration(kInstantFade);
    }
    ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_SNIPER);
    ZVBhv_GameManager::HUD.Target.Flags &= ~uint32_t(HUDTARGET_SNIPER);
}

void plrGearWeaponInstantUnequip(ZVBhv_Player* player) {
    player->Gear.WeaponInstantUnequip();
}

// --- Firing ----------------------------------------------------------------------------------

namespace {

constexpr int kRowFire = 2;
constexpr uint32_t kReleaseEvent = 200;
constexpr uint32_t kLetGo = 0x10002;
constexpr uint32_t kShown = 0x1;
constexpr uint32_t kShadowed = 0x200000;
constexpr uint32_t kNoCollide = 0x2;
constexpr int kMuzzleNode = int(0xae413125);
constexpr float kThrowFade = 0.3f;
constexpr float kFireOverlayBlend = 0.2f;

constexpr int kTaserCharge = 353;
constexpr int kTaserStrike = 354;
constexpr float kTaserStrikeBlend = 0.03f;
constexpr float kTaserStrikeDuration = 0.4f;
// A fraction of the strike entry: 0.08 of 0.4 seconds is 0.032, so the strike is over about two
// steps after it starts.
constexpr float kTaserStrikeEnds = 0.08f;
constexpr float kTaserReach = 0.5f;
constexpr float kTaserReachPerCharge = 6.0f;
constexpr int kTaserVictims = 12;
constexpr uint32_t kTaserShot = 15;

constexpr float kPullBackType6 = 1.0f;
constexpr float kPullBack = 0.1f;
constexpr float kShotDelayPerUnit = 0.004f;
constexpr uint32_t kCheatBlastRifle = 0x100;
constexpr uint32_t kCheatBlastGun2 = 0x200;
constexpr uint32_t kCheatMissileRifle = 0x400;
constexpr uint32_t kCheatMissileGun2 = 0x800;
constexpr float kBlastDamage = 1.0f;
constexpr float kBlastRange = 70.0f;
constexpr float kBlastKillRange = 40.0f;
constexpr float kBlastSize = 50.0f;
constexpr int kBlastColumns = 16;
constexpr int kBlastGlows = 1;
constexpr float kMissileSpeed = 4.0f;

enum : uint32_t { kFireDry = 5, kFireShot = 1, kFireStrike = 0 };

// What the item leaving the hand is told: where it leaves, and where it goes.
struct sPLRTHROWRELEASE {
    sMTHMATRIX43 Hand;
    // For the shuriken this holds a unit direction from the hand to the hit point. For the other
    // throwables it holds the hit point itself.
    MTH_VECTOR3 Target;
};

// A vector of length 0.0001 or less gives zero instead of a division by nearly nothing, so callers
// can get a direction without length.
MTH_VECTOR3 Unit(const MTH_VECTOR3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return l > 0.0001f ? MTH_VECTOR3{v.x / l, v.y / l, v.z / l} : MTH_VECTOR3{};
}

sZVBHVPLRANMANIM_DATA* PushFor(ZVBhv_PlayerGear& g, int id, float blend, uint32_t flags,
                               float duration) {
    return g.Anim->PushAnimStack(uint32_t(id), blend, flags, duration, 0.0f, 1.0f, -1.0f, -1.0f,
                                 0.0f, nullptr);
}

// The gun or taser object behind the held mesh of the type; null when none was made.
ZVBhv_Weapon* WeaponObject(ZVBhv_PlayerGear& g, int type) {
    PlayerDynamicObject_Weapon* mesh = g.GetDynObjectWeapon(type);
    return mesh ? mesh->GetWeapon() : nullptr;
}

// A whole shot inside one call: the update with no elapsed time stands between Fire and StopFire,
// so the weapon gets one update while firing.
void Discharge(ZVBhv_Weapon* w, uint32_t mode, float delay) {
    if (w) {
        w->Fire(mode, delay);
        w->OnUpdate(0.0f);
        w->StopFire();
    }
}

void UseOne(ZVBhv_PlayerGear& g, int type) {
    if (ZVBhv_PlayerGear_Weapon* record = g.HasWeapon(type)) {
        record->Fire(1);
    }
}

// The gun's step leaves the pose where it was: fire and aim restart at the same fraction.
void RestartOverlay(ZVBhv_PlayerGear& g, int type) {
    // Read before the pushes, because each of them puts in a newer entry and Progress looks at the
    // newest. At 0.3 of the way, an entry of length 2 starts at 0.6. The aim is pushed last, so
    // Update60WeaponAim finds its pose there and does not reset it to the middle.
    const float f = Progress(g);
    const std::pair<int, float> steps[] = {{kRowFire, 0.0f}, {kRowAim, kFireOverlayBlend}};
    for (const auto& [row, blend] : steps) {
        if (sZVBHVPLRANMANIM_DATA* e = Push(g, kAnimIDs[row][type], blend, kOverlay | kFrozen)) {
            e->Time = f * e->Duration;
        }
    }
}

void EndFire(ZVBhv_PlayerGear& g) {
    g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT | ZVBHV_PLR_GEAR_FIREATONCE);
    g.WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    g.WeaponSubState = -1;
}

// The item leaves on the release event or, if that did not come, at the end of the animation. The
// fired latch makes sure it leaves once, and the next state is chosen only after the animation has
// ended.
void FireThrowable(ZVBhv_PlayerGear& g, int type) {
    if (type == ZVBHV_PLR_GEAR_WEAPON_SHURIKEN) {
        g.FillWeaponHitFromAutoAim(nullptr);
    }
    g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT);
    // A reference, so that the code below sets the right one of the two latches.
    int32_t& fired = type == ZVBHV_PLR_GEAR_WEAPON_SHURIKEN ? g.ShurikenFired : g.ThrowFired;
    const int id = kAnimIDs[kRowFire][type];
    if (!Playing(g, id) && !Playing(g, id + 1)) {
        Push(g, id + 1, 0.0f, kOverlay);
        fired = 0;
        g.Owner->Sound.utlPushThrow();
        g.WeaponSubState = -1;
        g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_FIREATONCE);
        return;
    }
    if (!Ended(g)) {
        if (fired) {
            g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_FIREATONCE);
            g.WeaponSubState = -1;
            return;
        }
        if (type != ZVBHV_PLR_GEAR_WEAPON_SHURIKEN) {
            g.SetThrowingCurve(1);
        }
        if (Event(g, kReleaseEvent)) {
            g.FireThrowObject();
            fired = 1;
        }
        return;
    }
    if (!fired) {
        g.FireThrowObject();
        fired = 1;
    }
    g.SetStateAfterFireThrowObject();
}

// Sub-state 0 starts the charge, 1 waits for the button to be let go, 2 starts the strike
// animation and 3 looks for something to strike. Each takes at least one step.
void FireTaser(ZVBhv_PlayerGear& g) {
    ZVBhv_Player* p = g.Owner;
    ZVBhv_Weapon* taser = WeaponObject(g, ZVBHV_PLR_GEAR_WEAPON_TASER);
    const float charge = taser ? taser->ChargeLevel : 0.0f;
    g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_ALONGSHOOT);
    switch (g.WeaponSubState) {
        case 0:
            if (taser) {
                taser->Charge(0);
            }
            p->Sound.utlPushTaserCharge();
            g.WeaponSubState = 1;
            Push(g, kTaserCharge, kBlend, kOverlay);
            break;
        case 1:
            // Death ends the charge like a release, so a player who dies with the button down does
            // not stay in this state.
            if (!p->CondShootPressed.IsTrue() || p->IsDead()) {
                g.WeaponSubState = 2;
                p->Sound.utlPushTaserFire(charge);
            }
            break;
        case 2:
            PushFor(g, kTaserStrike, kTaserStrikeBlend, kOverlay, kTaserStrikeDuration);
            g.WeaponSubState = 3;
            break;
        case 3: {
            const bool ending = Ended(g) || Progress(g) > kTaserStrikeEnds;
            // The weapon state already returns to Aim here, but the rest of the case still runs.
            // As strike starts out true on this step, a charge that met nothing is spent as well.
            if (ending) {
                g.WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
                g.WeaponSubState = -1;
            }
            if (g.Flags & ZVBHV_PLR_GEAR_TASERSTRUCK) {
                break;
            }
            // Kept by id: a shot may destroy another of them before its turn.
            sQENKEPTOBJECT victims[kTaserVictims];
            int count = 0;
            bool strike = ending;
            MTH_VECTOR3 m{};
            if (taser) {
                taser->GetNodePosition(kMuzzleNode, &m);
                // The reach grows with the charge: 0.5 at none, 3.5 at 0.5 and 6.5 at 1. It is
                // half the side of the box searched around the muzzle.
                const float r = kTaserReach + kTaserReachPerCharge * charge;
                sQENBOUNDVOL box{};
                box.WMin = box.OMin = {m.x - r, m.y - r, m.z - r};
                box.WMax = box.OMax = {m.x + r, m.y + r, m.z + r};
                box.WCenter = m;
                // Half the diagonal of the box, so the sphere encloses its corners: r = 3.5 gives
                // about 6.06.
                box.WRadius = r * std::sqrt(3.0f);
                sQENOBJECT* found[kTaserVictims] = {};
                count = qenISP_QueryDynamic(&box, 0, found, kTaserVictims, -1, p->GetObject());
                for (int i = 0; i < count; ++i) {
                    victims[i] = found[i];
                    // Something merely lying near does not set off the strike early: it must
                    // collide and have a behaviour. Once a strike is made, though, each colliding
                    // object found is sent the shot.
                    if (!(found[i]->Flags & kNoCollide) && zvbuBehaviourOf(found[i])) {
                        strike = true;
                    }
                }
                sQENHITVOL vol{};
                // Walls count at half the reach used for objects.
                MTH_VECTOR3 half{r * 0.5f, r * 0.5f, r * 0.5f};
                // No object type: the static world only.
                qenGC_InitHitVol(&vol, 0, &m, &half, 0, nullptr);
                qenGC_FindHitVol(&vol);
                strike = strike || vol.ImpactCount > 0;
            }
            if (!strike) {
                break;
            }
            Discharge(taser, kFireStrike, 0.0f);
            g.Flags |= ZVBHV_PLR_GEAR_TASERSTRUCK;
            UseOne(g, ZVBHV_PLR_GEAR_WEAPON_TASER);
            sQENOBJECT* self = p->GetObject();
            for (int i = 0; i < count; ++i) {
                // An object destroyed by an earlier shot in this loop comes back as null and is
                // passed over.
                sQENOBJECT* victim = victims[i].get();
                if (!victim || (victim->Flags & kNoCollide)) {
                    continue;
                }
                ZVBHV_SHOOT shoot{};
                shoot.ShootType = kTaserShot;
                shoot.Damage = charge;
                shoot.Impact = m;
                shoot.Direction = {1.0f, 0.0f, 0.0f};
                shoot.Normal = {1.0f, 0.0f, 0.0f};
                shoot.pShooter = self;
                shoot.Cell = -1;
                shoot.pTarget = victim;
                qenEV_Send(victim, QEN_EVENT_SHOOT, self, hostAddr(&shoot), 0);
            }
            break;
        }
        default:
            break;
    }
}

// An empty gun makes a dry shot and looks for another weapon. Otherwise the shot goes to the auto
// aim's hit point. Both ways end by restarting the pose and returning to Aim in the same step.
void FireGun(ZVBhv_PlayerGear& g, int type) {
    ZVBhv_Player* p = g.Owner;
    ZVBhv_Weapon* gun = WeaponObject(g, type);
    if (g.Flags & ZVBHV_PLR_GEAR_GUNEMPTY) {
        Discharge(gun, kFireDry, 0.0f);
        if (!g.GetNextBestWeapon(type, 1)) {
            g.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
        }
    } else {
        sQENHITRAY ray{};
        g.FillWeaponHitFromAutoAim(&ray);
        MTH_VECTOR3 hit = ray.HitPoint;
        const MTH_VECTOR3 d = Unit(ray.Direction);
        const float back = type == ZVBHV_PLR_GEAR_WEAPON_GUN2 ? kPullBackType6 : kPullBack;
        // A point on the ray just short of the hit, from which the shot is traced to its target.
        // With the hit at x = 10 and a ray along x it is 9.9, or 9 for GUN2.
        MTH_VECTOR3 a{hit.x - d.x * back, hit.y - d.y * back, hit.z - d.z * back};
        MTH_VECTOR3 m{};
        float dist = 0.0f;
        if (gun) {
            gun->GetNodePosition(kMuzzleNode, &m);
            const MTH_VECTOR3 md{m.x - hit.x, m.y - hit.y, m.z - hit.z};
            dist = std::sqrt(md.x * md.x + md.y * md.y + md.z * md.z);
        }
        sQENOBJECT* self = p->GetObject();
        const uint32_t cheats = ZVBhv_GameManager::Cheats;
        const bool rifle = type == ZVBHV_PLR_GEAR_WEAPON_RIFLE;
        const bool gun2 = type == ZVBHV_PLR_GEAR_WEAPON_GUN2;
        // The blast comes on top of the shot, while the missile below takes the shot's place.
        // Either way one round is used.
        if ((rifle && (cheats & kCheatBlastRifle)) || (gun2 && (cheats & kCheatBlastGun2))) {
            zvbuShootInRange(self, a, kBlastDamage, kBlastRange, kBlastKillRange, nullptr);
            Hps::SpawnExplode0(a, kBlastSize, kBlastColumns, kBlastGlows);
        }
        const bool missile =
            (rifle && (cheats & kCheatMissileRifle)) || (gun2 && (cheats & kCheatMissileGun2));
        if (missile) {
            if (gun) {
                MTH_VECTOR3 dir = Unit({hit.x - m.x, hit.y - m.y, hit.z - m.z});
                zvbuSpawnProjectileMissile(gun->GetObject(), ZVBHV_PROJECTILEMISSILE_TYPE(0), &m,
                                           &dir, kMissileSpeed, self);
            }
        } else if (gun) {
            // The delay grows with the distance from muzzle to hit: 50 units give 0.2. The target
            // is set between Fire and the zero-length update, so that update already sees it.
            gun->Fire(kFireShot, dist * kShotDelayPerUnit);
            gun->UpdateFromTargetPos(a, hit);
            gun->UpdateTargetPos(hit);
            gun->OnUpdate(0.0f);
            gun->StopFire();
        }
        UseOne(g, type);
    }
    RestartOverlay(g, type);
    EndFire(g);
}

} // namespace

void ZVBhv_PlayerGear::Update60WeaponFire() {
    ZVBhv_Player* p = Owner;
    if (Flags & ZVBHV_PLR_GEAR_AIMALONG) {
        Anim->AimWeightTarget = 0.0f;
        ZVBhv_PlayerCamera& cam = p->Camera;
        if (AimAlongState == 6) {
            cam.Flags2 |= ZVBHV_PLR_CAM2_BODYTURN | ZVBHV_PLR_CAM2_BODYTURNNEG;
        } else if (AimAlongState == 7) {
            cam.Flags2 =
                (cam.Flags2 | ZVBHV_PLR_CAM2_BODYTURN) & ~uint32_t(ZVBHV_PLR_CAM2_BODYTURNNEG);
        }
    } else {
        AimTarget(*this);
    }
    SetCameraSettings();
    const int t = CurrentWeaponType;
    if (t < 0 || t >= ZVBHV_PLR_GEAR_WEAPON_SLOTS) {
        hlpTRACE(2, __FILE__, __LINE__, "TODO");
        // Goes back to Aim, as a type that no branch handles would otherwise keep the gear in
        // Fire.
        EndFire(*this);
        return;
    }
    if (plrGearIsThrowable(t)) {
        FireThrowable(*this, t);
    } else if (t == ZVBHV_PLR_GEAR_WEAPON_TASER) {
        FireTaser(*this);
    } else {
        FireGun(*this, t);
    }
}

void ZVBhv_PlayerGear::FireThrowObject() {
    ZVBhv_Player* p = Owner;
    const int t = CurrentWeaponType;
    // Fills WeaponHit, from which the release target is read. For the shuriken the auto aim then
    // overwrites it.
    FillWeaponHit();
    sPLRTHROWRELEASE release{};
    p->GetNodeMatrix(kHandNode, &release.Hand);
    if (t == ZVBHV_PLR_GEAR_WEAPON_SHURIKEN) {
        FillWeaponHitFromAutoAim(nullptr);
        const MTH_VECTOR3& hit = WeaponHit.HitPoint;
        const float* at = release.Hand.m[3];
        release.Target = Unit({hit.x - at[0], hit.y - at[1], hit.z - at[2]});
    } else {
        release.Target = WeaponHit.HitPoint;
    }
    // The spawner may have made nothing: then nothing leaves the hand and nothing is used.
    if (sQENOBJECT* item = HeldThrowable) {
        const sZVBHVHUDTHROWCURVE& arc = ZVBhv_GameManager::HUD.ThrowingCurve;
        switch (t) {
            case ZVBHV_PLR_GEAR_WEAPON_JAMMER:
            case ZVBHV_PLR_GEAR_WEAPON_SMOKE:
            case ZVBHV_PLR_GEAR_WEAPON_FRAG:
                zvbuGrenadeTakeCurve(item, arc.Curve, arc.Hit);
                break;
            case ZVBHV_PLR_GEAR_WEAPON_REMOTEMINE:
            case ZVBHV_PLR_GEAR_WEAPON_PROXMINE:
                zvbuMineTakeCurve(item, arc.Curve, arc.Hit.BestParam);
                break;
            default:
                break;
        }
        // Taken before the event, because the item may be destroyed while handling it. From then
        // on the object is reached only through this.
        const sQENKEPTOBJECT kept(item);
        if (t == ZVBHV_PLR_GEAR_WEAPON_REMOTEMINE) {
            RemoteMine = kept;
        }
        qenEV_Send(item, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), p->GetObject(), kLetGo,
                   hostAddr(&release));
        if (sQENOBJECT* still = kept.get()) {
            // DynObjDraw may have cleared the drawn and shadow bits while the item was in the
            // hand. It stops handling the item once HeldThrowable is cleared, so the bits are set
            // here.
            still->Flags |= kShown | kShadowed;
        }
        UseOne(*this, t);
    }
    HeldThrowable = nullptr;
    p->ThrowFields[0] = p->ThrowFields[1] = 0;
    SetThrowingCurve(0);
}

// With two of three grenades left the next one is taken at once through Reload. With none left
// another weapon is tried. With a remote mine out, or nothing to change to, the hand is emptied.
void ZVBhv_PlayerGear::SetStateAfterFireThrowObject() {
    const int t = CurrentWeaponType;
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_GUNEMPTY);
    ZVBhv_PlayerGear_Weapon* record = HasWeapon(t);
    const bool left = record && !record->IsEmpty();
    const bool armed = RemoteMine.get() != nullptr;
    if (left && !armed) {
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_FIREATONCE);
        WeaponSubState = -1;
        WeaponState = ZVBHV_PLR_GEAR_WS_RELOAD;
        return;
    }
    if (!left && !armed && GetNextBestWeapon(t, 1)) {
        WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
        return;
    }
    AlternateWeapon(t, 0);
    LatchedWeaponMode = -1;
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_HOLSTERING | ZVBHV_PLR_GEAR_WEAPONREQUEST);
    if (Flags & ZVBHV_PLR_GEAR_AIMALONG) {
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_FIREATONCE | ZVBHV_PLR_GEAR_HOLSTERAFTERALONG);
        // Along a wall the player may be leaned out, so the state goes to Aim with LEAVEALONG set
        // and the wall's own steps end it. Away from a wall the weapon is dropped to None right
        // here.
        Flags |= ZVBHV_PLR_GEAR_LEAVEALONG;
        WeaponSubState = -1;
        WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    } else {
        Overlay(*this).SetBlendDestroyDuration(kThrowFade);
        Anim->AimWeightTarget = 0.0f;
        CurrentWeaponType = -1;
        WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
        Flags |= ZVBHV_PLR_GEAR_AIMTWIST;
    }
}

void ZVBhv_PlayerGear::SetThrowingCurve(int on) {
    // 1 shows the curve and -1 hides it. Asking for it without an item in the hand hides it as
    // well.
    ZVBhv_GameManager::HUD.ThrowingCurve.Curve.Extra = on && HeldThrowable ? 1.0f : -1.0f;
}

int ZVBhv_PlayerGear::ManageRemote() {
    sQENOBJECT* mine = RemoteMine.get();
    // Forgotten before the event is sent, so a call made while the event is handled finds no mine
    // and cannot trigger it twice. The result tells the caller whether there was one.
    RemoteMine = nullptr;
    if (!mine) {
        return 0;
    }
    qenEV_Send(mine, QEN_EVENT_ACTION, Owner->GetObject(), 0, 0);
    if (WeaponState == ZVBHV_PLR_GEAR_WS_NONE) {
        ZVBhv_PlayerGear_Weapon* record = HasWeapon(ZVBHV_PLR_GEAR_WEAPON_REMOTEMINE);
        if (record && record->IsEmpty()) {
            GetNextBestWeapon(ZVBHV_PLR_GEAR_WEAPON_REMOTEMINE, 0);
        }
    }
    return 1;
}

void ZVBhv_PlayerGear::Deactivate() {
    Flags |= ZVBHV_PLR_GEAR_DEACTIVATED;
    // A strike already made in this Fire state has spent its use.
    const bool struck = WeaponSubState == 3 && (Flags & ZVBHV_PLR_GEAR_TASERSTRUCK);
    // Sub-state 0 has not begun to charge and a struck 3 has already used its round. What is left,
    // a charge being held or a strike not yet made, is discharged below and costs one use.
    const bool charged = WeaponSubState >= 1 && WeaponSubState <= 3 && !struck;
    if (WeaponState != ZVBHV_PLR_GEAR_WS_FIRE || CurrentWeaponType != ZVBHV_PLR_GEAR_WEAPON_TASER ||
        !charged) {
        return;
    }
    ZVBhv_Weapon* taser = WeaponObject(*this, ZVBHV_PLR_GEAR_WEAPON_TASER);
    Owner->Sound.utlPushTaserFire(taser ? taser->ChargeLevel : 0.0f);
    Discharge(taser, kFireStrike, 0.0f);
    UseOne(*this, ZVBHV_PLR_GEAR_WEAPON_TASER);
    // Discharged once: a later put-away has nothing left to stop.
    WeaponSubState = -1;
}
