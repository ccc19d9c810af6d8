#include "BHVLIB/Player/PlayerManagersPending.h"

#include <cstdio>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/MthTypes.h"

// Minimal bodies, weak so that the parts' own definitions take their place.
#define DV_PENDING __attribute__((weak))

namespace {

const sMTHMATRIX43* gGunMatrix = nullptr;
struct QEN_OBJECT_DELMORMESH* gGunMesh = nullptr;

} // namespace

DV_PENDING int plrObjectiveCount() {
    return int(plrPendingCall("Objectives.Count"));
}

DV_PENDING uint32_t plrObjectiveTextId(int index) {
    return uint32_t(plrPendingCall("Objectives.TextId", index));
}

DV_PENDING uint32_t plrObjectiveLineFlags(int index) {
    return uint32_t(plrPendingCall("Objectives.Flags", index));
}

DV_PENDING void plrM60SetGunDirection(ZVBhv_M60*, const MTH_VECTOR3& d) {
    char name[96];
    std::snprintf(name, sizeof name, "M60.SetGunDirection(%.3f,%.3f,%.3f)", d.x, d.y, d.z);
    plrPendingCall(name);
}

DV_PENDING const sMTHMATRIX43* plrM60GunMatrix(ZVBhv_M60*) {
    return gGunMatrix;
}

DV_PENDING struct QEN_OBJECT_DELMORMESH* plrM60GunMesh(ZVBhv_M60*) {
    return gGunMesh;
}

DV_PENDING void plrM60SetActive(ZVBhv_M60*, int on) {
    plrPendingCall(on ? "M60.OnActivate" : "M60.OnDeactivate");
}

void plrPendingSetGun(const sMTHMATRIX43* matrix, struct QEN_OBJECT_DELMORMESH* mesh) {
    gGunMatrix = matrix;
    gGunMesh = mesh;
}
