// Minimal bodies of what the player's draw entry calls before its owners are built: the foot
// shadows draw nothing and the held meshes have none to draw. Each reports its call (with its
// arguments folded into the name) through the player's pending recorder; weak, so that the
// owners' definitions take their place.

#include <cstdio>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerGear.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING void zvbuFxDrawFootShadows(sQENOBJECT*, int count, int* nodeIds, int, float size,
                                      float alpha) {
    char name[80];
    std::snprintf(name, sizeof name, "Fx.DrawFootShadows(%d,%08x,%08x,%g,%g)", count,
                  count > 0 ? unsigned(nodeIds[0]) : 0u, count > 1 ? unsigned(nodeIds[1]) : 0u,
                  double(size), double(alpha));
    plrPendingCall(name);
}

DV_PENDING void ZVBhv_PlayerGear::DynObjDraw(int pass, int screenCopy, int noShadow) {
    char name[48];
    std::snprintf(name, sizeof name, "Gear.DynObjDraw(%d,%d,%d)", pass, screenCopy, noShadow);
    plrPendingCall(name);
}
