// Minimal bodies of the gear's halves that are not built yet: the device machine's steps and
// put-away and the first-person view.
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

DV_PENDING void ZVBhv_PlayerGear::FPSStuff(int on) {
    plrPendingCall("Gear.FPSStuff", on);
}

DV_PENDING void ZVBhv_PlayerGear::UpdateFPS(int on) {
    plrPendingCall("Gear.UpdateFPS", on);
}
