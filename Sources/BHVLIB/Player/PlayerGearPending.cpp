// Minimal bodies of the gear's halves that are not built yet: the device and weapon machines'
// steps, the instant put-aways, the remote mine, the held meshes. Each reports its call through
// the player's pending recorder; weak, so that the owners' definitions take their place.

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

DV_PENDING void ZVBhv_PlayerGear::Update60WeaponNone() {
    plrPendingCall("Gear.Update60WeaponNone");
}

DV_PENDING void ZVBhv_PlayerGear::Update60WeaponEquip() {
    plrPendingCall("Gear.Update60WeaponEquip");
}

DV_PENDING void ZVBhv_PlayerGear::Update60WeaponAim() {
    plrPendingCall("Gear.Update60WeaponAim");
}

DV_PENDING void ZVBhv_PlayerGear::Update60WeaponAimAlong() {
    plrPendingCall("Gear.Update60WeaponAimAlong");
}

DV_PENDING void ZVBhv_PlayerGear::Update60WeaponFire() {
    plrPendingCall("Gear.Update60WeaponFire");
}

DV_PENDING void ZVBhv_PlayerGear::Update60WeaponUnequip() {
    plrPendingCall("Gear.Update60WeaponUnequip");
}

DV_PENDING void ZVBhv_PlayerGear::Update60WeaponReload() {
    plrPendingCall("Gear.Update60WeaponReload");
}

DV_PENDING void ZVBhv_PlayerGear::WeaponInstantUnequip() {
    plrPendingCall("Gear.WeaponInstantUnequip");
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

DV_PENDING void ZVBhv_PlayerGear::ShowWeapon(int type, int show) {
    plrPendingCall(show ? "Gear.ShowWeapon:1" : "Gear.ShowWeapon:0", type);
}

DV_PENDING void ZVBhv_PlayerGear::DynObjInit() {
    plrPendingCall("Gear.DynObjInit");
}

DV_PENDING void ZVBhv_PlayerGear::DynObjDestroy() {
    plrPendingCall("Gear.DynObjDestroy");
}
