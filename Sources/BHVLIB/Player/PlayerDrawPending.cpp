// Minimal bodies of what the player's draw entry calls before its owners are built: the held
// meshes have none to draw. Each reports its call (with its arguments folded into the name)
// through the player's pending recorder; weak, so that the owners' definitions take their place.

#include <cstdio>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerGear.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING void ZVBhv_PlayerGear::DynObjDraw(int pass, int screenCopy, int noShadow) {
    char name[48];
    std::snprintf(name, sizeof name, "Gear.DynObjDraw(%d,%d,%d)", pass, screenCopy, noShadow);
    plrPendingCall(name);
}
