// Minimal bodies of the gear's halves that are not built yet: the device machine's steps and
// put-away, the shot, the remote mine, the throwing curve, the aim and the first-person view.
// Each reports its call through the player's pending recorder; weak, so that the owners'
// definitions take their place.

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerGear.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING void ZVBhv_PlayerGear::Update60DeviceNone() {
    plrPendingCall("Gear.Update60DeviceNone");
}

DV_PENDING void ZVBhv_PlayerGear::Update60DeviceEquip() {
    plrPendingCall("Gear.Update60DeviceEquip");
}

DV_PENDING void ZVBhv_PlayerGear::Update60DeviceUse() {
    plrPendingCall("Gear.Update60DeviceUse");
}

DV_PENDING void ZVBhv_PlayerGear::Update60DeviceUnequip() {
    plrPendingCall("Gear.Update60DeviceUnequip");
}

DV_PENDING void ZVBhv_PlayerGear::DeviceInstantUnequip() {
    plrPendingCall("Gear.DeviceInstantUnequip");
}

// The shot is not built yet: the weapon goes straight back to its aiming pose.
DV_PENDING void ZVBhv_PlayerGear::Update60WeaponFire() {
    plrPendingCall("Gear.Update60WeaponFire");
    WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
}

DV_PENDING int ZVBhv_PlayerGear::ManageRemote() {
    plrPendingCall("Gear.ManageRemote");
    return 0;
}

// Nothing of the gear runs once the player has died.
DV_PENDING void ZVBhv_PlayerGear::Deactivate() {
    plrPendingCall("Gear.Deactivate");
    Flags |= ZVBHV_PLR_GEAR_DEACTIVATED;
}

DV_PENDING void ZVBhv_PlayerGear::SetThrowingCurve(int on) {
    plrPendingCall("Gear.SetThrowingCurve", on);
}

// The aim blend stays where the machine put it.
DV_PENDING void ZVBhv_PlayerGear::SetAimAngle() {
    plrPendingCall("Gear.SetAimAngle");
}

DV_PENDING void ZVBhv_PlayerGear::FillWeaponHitFromAutoAim(sQENOBJECT*) {
    plrPendingCall("Gear.FillWeaponHitFromAutoAim");
}

DV_PENDING void ZVBhv_PlayerGear::FPSStuff(int on) {
    plrPendingCall("Gear.FPSStuff", on);
}

DV_PENDING void ZVBhv_PlayerGear::UpdateFPS(int on) {
    plrPendingCall("Gear.UpdateFPS", on);
}
