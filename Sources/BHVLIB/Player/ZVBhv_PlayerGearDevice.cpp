// The device machine: putting a device to use (infra-red vision, the retinal scanner, the spy
// camera, camouflage, dodge mode), running it on its reserve and undoing it all when it is put
// away; and the first-person view the vision and the scanner look through, zoomed with the stick.

#include <cmath>

#include "BHVLIB/Player/PlayerDevicesPending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr float kTick = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

// The seconds a full battery lasts, by device, in the game manager's difficulty table.
constexpr int kVisionSeconds = 0;
constexpr int kScannerSeconds = 1;
constexpr int kCamouflageSeconds = 2;
// Used on DodgeTime rather than on the battery: dodge mode runs on a reserve of its own, refilled
// to 1 each time it is put to use.
constexpr int kDodgeSeconds = 4;
constexpr uint32_t kCheatEndlessCamouflage = 0x80;

constexpr float kFlashTime = 0.4f;
constexpr uint32_t kFlashFade = 3;
constexpr float kDodgePitch = 0.5f;

// The spy camera's spot: a circle around the head node, tried in steps.
constexpr int kSpyCamNode = 5;
constexpr int kSpyCamTries = 16;
constexpr float kSpyCamRadius = 7.0f;
// Sixteen tries of 22.5 degrees make one full turn, so no spot is tried twice.
constexpr float kSpyCamStep = kPi / 8.0f;
constexpr float kSpyCamHalf = 0.5f;

// The target's bit that suspends its update and disables targeting.
constexpr uint32_t kTargetSuspended = 0x1;
// Set and cleared as one group: FPSStuff(1) and each UpdateFPS set the bits, FPSStuff(0) takes all
// three out.
constexpr uint32_t kFirstPersonCam =
    ZVBHV_PLR_CAM_NODECAL | ZVBHV_PLR_CAM_FORCEAUTOPITCH | ZVBHV_PLR_CAM_GEARMANUAL;

constexpr float kZoomDeadZone = 0.8f;
constexpr float kZoomRate = 5.0000005f; // 1 / (1 - dead zone): the stick's travel past it
constexpr float kZoomFollow = 6.0f;
constexpr float kZoomStopFade = 0.2f;
constexpr float kFPSStopFade = 0.1f;

// The spy camera's exit button must be let go once before a press ends the camera: the press
// that sent it out is still held when it comes out.
int gSpyCamExitLatch = 1;

ZVBhv_Input& Input() {
    return GM::Input;
}

// One tick of a reserve that lasts the entry's seconds. The entry is the level script's: one
// that is not a positive number would drain backwards or, as NaN, leave the reserve NaN for
// the rest of the level; it drains nothing instead.
float Drain(int entry) {
    const float seconds = GM::DifficultySetting[entry];
    if (!(seconds > 0.0f)) {
        hlpTRACE(2, __FILE__, __LINE__, "bad device time %f (entry %d)", double(seconds), entry);
        return 0.0f;
    }
    // The reserve is a fraction of 1. An entry of 30 seconds gives 1/1800 a tick, so a full
    // reserve is gone after about 1800 ticks.
    return kTick / seconds;
}

// Passes on the result of BatterySet; the callers take a nonzero one as the battery having run out
// and put the device away.
int BatteryDrain(ZVBhv_Player* p, int entry) {
    return p->Life.BatterySet(p->Life.battery - Drain(entry));
}

void GlobalPitch(float pitch) {
    if (pAudContext) {
        pAudContext->SetGlobalPitch(pitch);
    }
}

} // namespace

void plrGearDeviceInstantUnequip(ZVBhv_Player* player) {
    player->Gear.DeviceInstantUnequip();
}

void ZVBhv_PlayerGear::SetFlash(int sound, int arg) {
    GM::ScreenFilter.SetFadeIO(0, kFlashTime, kFlashFade);
    if (sound) {
        Owner->Sound.utlPushFlash(arg);
    }
}

// The idle step. It only latches the requested device; its effects start with the next step,
// Update60DeviceEquip. With no device in the slot the state stays as it is and the request is
// looked at again on the next call.
void ZVBhv_PlayerGear::Update60DeviceNone() {
    if (!(Flags & ZVBHV_PLR_GEAR_DEVICEREQUEST)) {
        return;
    }
    ZVBhv_PlayerGear_Device* d = DeviceAt(DeviceSlot);
    if (!d) {
        return;
    }
    DeviceState = ZVBHV_PLR_GEAR_DS_EQUIP;
    LatchedDeviceMode = DeviceMode;
    // The later steps switch on this type and not on the slot, so what is undone is what was
    // started even if DeviceSlot has moved on in between.
    CurrentDeviceType = d->Type;
}

namespace {

// The first free spot of the circle around the head, 0 when every one is blocked.
bool SpyCamSpot(ZVBhv_PlayerGear& g, MTH_VECTOR3* from, MTH_VECTOR3* spot) {
    ZVBhv_Player* p = g.Owner;
    sQENOBJECT* self = g.Object;
    p->GetNodePosition(kSpyCamNode, from, 0, 0);
    // The search starts a quarter turn from the player's heading, or at the opposite side when the
    // player aims along something, and goes round from there by growing angles. The first free
    // spot wins, so the start angle decides which side is preferred.
    float a = p->GetXYAngle() - kPi / 2.0f;
    if (g.Flags & ZVBHV_PLR_GEAR_AIMALONG) {
        a += kPi;
    }
    for (int i = 0; i < kSpyCamTries; ++i, a += kSpyCamStep) {
        const MTH_VECTOR3 c{from->x + kSpyCamRadius * std::cos(a),
                            from->y + kSpyCamRadius * std::sin(a), from->z};
        sQENHITRAY ray;
        qenGC_InitHitRay(&ray, 0, from, &c, 0xFFFFFFFFu, self);
        // Limits the search to the stretch between the head and the candidate: a wall beyond the
        // spot must not rule it out.
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        if (ray.HitFlags & QEN_HITRAY_HIT) {
            continue;
        }
        sQENHITVOL vol;
        // A clear line to the spot is not enough, since the camera has a size: a box one unit wide
        // around the spot must touch nothing either. The player's own object is left out of both
        // tests.
        const MTH_VECTOR3 half{kSpyCamHalf, kSpyCamHalf, kSpyCamHalf};
        qenGC_InitHitVol(&vol, 0, &c, &half, 0xFFFFFFFFu, self);
        qenGC_FindHitVol(&vol);
        if (vol.ImpactCount == 0) {
            *spot = c;
            return true;
        }
    }
    return false;
}

} // namespace

// Runs once per use: it starts the effects of the latched type, spends one refill and hands over
// to Update60DeviceUse. What a case switches on here has to be undone in the same case of
// Update60DeviceUnequip.
void ZVBhv_PlayerGear::Update60DeviceEquip() {
    ZVBhv_Player* p = Owner;
    ZVBhv_PlayerCamera& cam = p->Camera;
    switch (CurrentDeviceType) {
        case ZVBHV_PLR_GEAR_DEVICE_VISION:
            GM::Flags |= ZVBHV_GM_FLAG_VISION;
            qenISP_SetParseMode(ISP_PARSEMODE_SPECIALVISION);
            GM::HUD.Target.Flags |= HUDTARGET_VISION;
            SetFlash(1, 0);
            plrNpcIrSet(1);
            cam.SetState(ZVBHV_PLR_CAM_GOTOSNIPE, nullptr);
            FPSStuff(1);
            // Has to come after FPSStuff(1), which sets this bit in both Flags and FrameFlags.
            // Only the one in FrameFlags is taken back; the one in Flags stays until FPSStuff(0).
            p->Target.FrameFlags &= ~kTargetSuspended;
            ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_VISION;
            p->Sound.utlPushSVHum();
            break;
        case ZVBHV_PLR_GEAR_DEVICE_SCANNER:
            GM::HUD.Target.Flags |= HUDTARGET_SCANNER;
            SetFlash(1, 0);
            cam.SetState(ZVBHV_PLR_CAM_GOTOSNIPE, nullptr);
            FPSStuff(1);
            Scanner->Start();
            ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_VISION;
            break;
        case ZVBHV_PLR_GEAR_DEVICE_SPYCAM: {
            MTH_VECTOR3 from{}, spot{};
            sQENOBJECT* camera = nullptr;
            if (SpyCamSpot(*this, &from, &spot)) {
                // The candidates lie on a horizontal circle: the flattened ray has length 7.
                MTH_VECTOR3 dir{spot.x - from.x, spot.y - from.y, 0.0f};
                const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y);
                dir = {dir.x / l, dir.y / l, 0.0f};
                camera = zvbuSpawnSpyCam(&spot, dir);
            }
            // A camera that could not be made is no more out than one without room.
            if (!camera) {
                hlpTRACE(2, __FILE__, __LINE__, "No Room to Spawn SpyCam!!");
                DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
                // With the request left standing, Update60DeviceNone would start the same search
                // again on its next call. The early return also skips Use below, so a failed
                // attempt costs no refill.
                Flags &=
                    ~uint32_t(ZVBHV_PLR_GEAR_DEVICEREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED);
                return;
            }
            SetFlash(1, 0);
            // Put away by other means, the last camera may have left the latch open: the
            // press that sends this one out would end it at once.
            gSpyCamExitLatch = 1;
            SpyCamera = camera;
            qenEV_Send(camera, QEN_EVENT_ACTIVATE, Object, 0, 0);
            ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_VISION | ZVBHV_COND_DEVICE_SPYCAM;
            break;
        }
        case ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE:
            SetFlash(0, 0);
            p->ControlFlags |= PLR_CONTROL_CAMOUFLAGE | PLR_CONTROL_NOSHADOW;
            p->Sound.utlPushTOC(1);
            break;
        case ZVBHV_PLR_GEAR_DEVICE_DODGE:
            DodgeTime = 1.0f;
            p->SetDodgeMode(1);
            p->Sound.utlPushDodgeMode(1);
            GlobalPitch(kDodgePitch);
            break;
        case ZVBHV_PLR_GEAR_DEVICE_HEALTH:
        case ZVBHV_PLR_GEAR_DEVICE_BATTERY:
            hlpTRACE(2, __FILE__, __LINE__, "not anymore!!");
            break;
        default:
            hlpTRACE(2, __FILE__, __LINE__, "TODO!!");
            break;
    }
    // The result is not needed: a device that has just spent its last refill still runs, since the
    // use step looks at the battery, DodgeTime or the camera's life and not at the refills.
    if (ZVBhv_PlayerGear_Device* d = DeviceAt(DeviceSlot)) {
        d->Use(1);
    }
    DeviceState = ZVBHV_PLR_GEAR_DS_USE;
}

// One tick of the running device. It never undoes anything itself: a reason to stop only sets the
// state to unequip, and Update60DeviceUnequip does the rest when the machine next steps.
void ZVBhv_PlayerGear::Update60DeviceUse() {
    ZVBhv_Player* p = Owner;
    ZVBhv_PlayerCamera& cam = p->Camera;
    switch (CurrentDeviceType) {
        case ZVBHV_PLR_GEAR_DEVICE_VISION:
            if (BatteryDrain(p, kVisionSeconds)) {
                DeviceState = ZVBHV_PLR_GEAR_DS_UNEQUIP;
            } else {
                UpdateFPS(1);
                cam.ScopeZoom = FPZoom;
                p->ControlFlags |= PLR_CONTROL_NOSHADOW;
            }
            break;
        case ZVBHV_PLR_GEAR_DEVICE_SCANNER:
            // Without zoom the target stays at the 0 that FPSStuff(1) gave it, so the scanner's
            // view keeps its widest setting.
            UpdateFPS(0);
            cam.ScopeZoom = FPZoom;
            p->ControlFlags |= PLR_CONTROL_NOSHADOW;
            // An empty battery ends the scan before the scanner is updated, so the scanner gets no
            // step on that tick.
            if (BatteryDrain(p, kScannerSeconds) || !Scanner->Update(kTick)) {
                DeviceState = ZVBHV_PLR_GEAR_DS_UNEQUIP;
            }
            break;
        case ZVBHV_PLR_GEAR_DEVICE_SPYCAM: {
            const bool down = Input().IsButtonPressed(0, ZVBHV_INPUT_BUTTON_DEVICE) != 0;
            if (!down) {
                gSpyCamExitLatch = 0;
            }
            // With the button still held from sending the camera out, the latch is 1 and nothing
            // happens; letting go sets it to 0, and the next press ends the camera. A spent life
            // or a hit on the player ends it whatever the latch says.
            if (!(plrSpyCamLife() > 0.0f) || (down && !gSpyCamExitLatch) ||
                (p->ControlFlags & PLR_CONTROL_HIT)) {
                DeviceState = ZVBHV_PLR_GEAR_DS_UNEQUIP;
                gSpyCamExitLatch = 1;
            }
            break;
        }
        case ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE:
            // The cheat is tested first, so with it on the battery is not drained at all.
            if (!(GM::Cheats & kCheatEndlessCamouflage) && BatteryDrain(p, kCamouflageSeconds)) {
                DeviceState = ZVBHV_PLR_GEAR_DS_UNEQUIP;
            } else {
                p->ControlFlags |= PLR_CONTROL_CAMOUFLAGE | PLR_CONTROL_NOSHADOW;
            }
            break;
        case ZVBHV_PLR_GEAR_DEVICE_DODGE:
            // With an entry of 10 seconds this takes 1/600 a tick. An entry that Drain rejects
            // takes nothing, and dodge mode then lasts until the request is withdrawn.
            DodgeTime -= Drain(kDodgeSeconds);
            if (DodgeTime <= 0.0f) {
                DeviceState = ZVBHV_PLR_GEAR_DS_UNEQUIP;
            }
            break;
        case ZVBHV_PLR_GEAR_DEVICE_HEALTH:
        case ZVBHV_PLR_GEAR_DEVICE_BATTERY:
            hlpTRACE(2, __FILE__, __LINE__, "Not Anymore!!");
            break;
        default:
            hlpTRACE(2, __FILE__, __LINE__, "TODO!!");
            break;
    }
    // Checked after the switch so that a withdrawn request ends any device, whatever its own case
    // decided.
    if (!(Flags & ZVBHV_PLR_GEAR_DEVICEREQUEST)) {
        DeviceState = ZVBHV_PLR_GEAR_DS_UNEQUIP;
    }
}

// Undoes what the equip step of the same type switched on, then drops the request and returns to
// idle. It relies on CurrentDeviceType still naming the running device.
void ZVBhv_PlayerGear::Update60DeviceUnequip() {
    ZVBhv_Player* p = Owner;
    ZVBhv_PlayerCamera& cam = p->Camera;
    switch (CurrentDeviceType) {
        case ZVBHV_PLR_GEAR_DEVICE_VISION:
            p->Sound.utlStopSV();
            SetFlash(1, 1);
            GM::Flags &= ~uint32_t(ZVBHV_GM_FLAG_VISION);
            qenISP_SetParseMode(ISP_PARSEMODE_NORMAL);
            GM::HUD.Target.Flags &= ~uint32_t(HUDTARGET_VISION);
            plrNpcIrSet(0);
            if ((Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST) &&
                CurrentWeaponType == ZVBHV_PLR_GEAR_WEAPON_RIFLE &&
                Input().IsButtonPressed(&p->Controller, ZVBHV_INPUT_BUTTON_VIEW)) {
                // Straight back into the scope, without passing through third person.
                cam.SetState(ZVBHV_PLR_CAM_SNIPE, nullptr);
                // On, not off: the view stays in first person and only the zoom starts again from
                // 0. As in the vision's equip step, the bit in FrameFlags is cleared after this
                // call, not before.
                FPSStuff(1);
                p->Target.Flags |= kTargetSuspended;
                p->Target.FrameFlags &= ~kTargetSuspended;
                GM::HUD.Target.Flags |= HUDTARGET_SNIPER;
                ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_VISION);
                ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_SNIPER;
                ScopeState = 2;
            } else {
                FPSStuff(0);
                ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_VISION);
                cam.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
            }
            break;
        case ZVBHV_PLR_GEAR_DEVICE_SCANNER:
            cam.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
            SetFlash(1, 1);
            FPSStuff(0);
            ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_VISION);
            GM::HUD.Target.Flags &= ~uint32_t(HUDTARGET_SCANNER);
            Scanner->End();
            break;
        case ZVBHV_PLR_GEAR_DEVICE_SPYCAM:
            // held tells that a camera was sent out, get whether it still exists. The condition
            // bits are cleared in both cases, but the flash, the event and the destruction need a
            // live object.
            if (SpyCamera.held()) {
                if (sQENOBJECT* camera = SpyCamera.get()) {
                    SetFlash(1, 1);
                    // Let go before the event and the destruction, so that whatever runs during
                    // them no longer finds a camera here.
                    SpyCamera = nullptr;
                    qenEV_Send(camera, QEN_EVENT_DEACTIVATE, Object, 0, 0);
                    zvbuDestroyObject(camera);
                }
                // Gone by other means, it must not leave the player blocked.
                SpyCamera = nullptr;
                ZVBhv_Condition::sFlags &=
                    ~uint32_t(ZVBHV_COND_DEVICE_VISION | ZVBHV_COND_DEVICE_SPYCAM);
            }
            break;
        case ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE:
            SetFlash(0, 0);
            p->ControlFlags &= ~uint32_t(PLR_CONTROL_CAMOUFLAGE);
            p->Sound.utlPushTOC(0);
            break;
        case ZVBHV_PLR_GEAR_DEVICE_DODGE:
            p->SetDodgeMode(0);
            p->Sound.utlPushDodgeMode(0);
            GlobalPitch(1.0f);
            break;
        case ZVBHV_PLR_GEAR_DEVICE_HEALTH:
        case ZVBHV_PLR_GEAR_DEVICE_BATTERY:
            hlpTRACE(2, __FILE__, __LINE__, "Not Anymore");
            break;
        default:
            hlpTRACE(2, __FILE__, __LINE__, "TODO!!");
            break;
    }
    DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
    // Both bits must go, or the idle step would put the same device straight back to use.
    // CurrentDeviceType keeps the last type, so ask DeviceState whether a device is running.
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEVICEREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED);
}

// Puts the device away within the call instead of waiting for the machine's steps. A device that
// is latched but not yet started goes through the same undoing.
void ZVBhv_PlayerGear::DeviceInstantUnequip() {
    if (DeviceState != ZVBHV_PLR_GEAR_DS_NONE) {
        Update60DeviceUnequip();
    }
    // Done even when no device was out, so that these bits cannot outlast the call.
    ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_VISION | ZVBHV_COND_DEVICE_SPYCAM);
}

// --- First-person view -----------------------------------------------------------------------

void ZVBhv_PlayerGear::FPSStuff(int on) {
    ZVBhv_Player* p = Owner;
    ZVBhv_PlayerCamera& cam = p->Camera;
    // 0 stands for no zoom sound playing; the handle is reset with the stop so that UpdateFPS
    // starts a new one.
    if (FPZoomSound) {
        p->Sound.StopISFX(FPZoomSound, kFPSStopFade);
    }
    FPZoomSound = 0;
    if (on) {
        p->ControlFlags |= PLR_CONTROL_NOSHADOW;
        cam.InputX = cam.InputY = 0.0f;
        p->Target.FrameFlags |= kTargetSuspended;
        p->Target.Flags |= kTargetSuspended;
        cam.Flags |= kFirstPersonCam;
        FPZoomTarget = FPZoom = 0.0f;
    } else {
        p->Target.FrameFlags &= ~kTargetSuspended;
        p->Target.Flags &= ~kTargetSuspended;
        cam.Flags &= ~kFirstPersonCam;
        // -1 lies outside the 0 to 1 of a real zoom and marks the view as off. FPSStuff(1) has to
        // run before UpdateFPS, or the zoom would ease in from -1.
        FPZoom = FPZoomTarget = -1.0f;
    }
}

void ZVBhv_PlayerGear::UpdateFPS(int zoom) {
    ZVBhv_Player* p = Owner;
    ZVBhv_PlayerCamera& cam = p->Camera;
    cam.InputX = cam.InputY = 0.0f;
    // The plain ray along the line of sight, without auto-aim, keeps WeaponHit up to date while
    // the player looks through the device.
    FillWeaponHit();
    float move = 0.0f;
    if (zoom) {
        const float y = p->InputGetZoom();
        if (std::fabs(y) >= kZoomDeadZone) {
            // Taking off the dead zone lets the zoom start slowly instead of with a jump. A stick
            // at -0.9 gives -0.5 / 60, about -0.008 a tick; at full travel the whole range takes
            // about 60 ticks, one second.
            move = std::copysign((std::fabs(y) - kZoomDeadZone) * kZoomRate, y) / 60.0f;
        }
    }
    FPZoomTarget += move;
    bool clamped = false;
    if (FPZoomTarget < 0.0f) {
        FPZoomTarget = 0.0f;
        clamped = true;
    } else if (FPZoomTarget > 1.0f) {
        FPZoomTarget = 1.0f;
        clamped = true;
    }
    // Pushing on against either end counts as standing still, so the sound stops there although
    // the stick is still held.
    if (move == 0.0f || clamped) {
        if (FPZoomSound) {
            p->Sound.StopISFX(FPZoomSound, kZoomStopFade);
            FPZoomSound = 0;
        }
    } else {
        if (!FPZoomSound) {
            FPZoomSound = p->Sound.PushISFX(PLR_SND_FIRST_PERSON, 1.0f, 1.0f, -1, 0, nullptr);
        }
        // The pitch follows the eased zoom, not the target: 1 when wide, 2.5 halfway, 4 at full
        // zoom.
        p->Sound.SetPitchISFX(FPZoomSound, 1.0f + 3.0f * FPZoom);
    }
    // Closes a sixth of the gap each tick and so never overshoots. From 0 towards 0.6 it goes to
    // 0.1, then to about 0.183.
    FPZoom += (FPZoomTarget - FPZoom) / kZoomFollow;
    cam.Flags |= kFirstPersonCam;
}
