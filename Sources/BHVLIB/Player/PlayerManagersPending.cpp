/*
 * Answers the mounted-gun and objective calls of the player's managers from file-level state. A
 * gun call goes to the installed table when there is one; otherwise the setters become recorder
 * calls, the matrix and mesh come from two stored pointers, and the angle limit is a constant. The
 * objective calls go to the recorder whether or not a table is installed.
 */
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
cPLRPENDINGGUN* gGunTable = nullptr;
constexpr float kDefaultAngleLimit = 0.785398f;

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

DV_PENDING void plrM60SetGunDirection(ZVBhv_M60* gun, const MTH_VECTOR3& d) {
    if (gGunTable) {
        gGunTable->SetGunDirection(gun, d);
        return;
    }
    // The recorder takes a single int, so the three components are folded into the call's name: a
    // direction of (0, 0, 1) is reported as "M60.SetGunDirection(0.000,0.000,1.000)".
    char name[96];
    std::snprintf(name, sizeof name, "M60.SetGunDirection(%.3f,%.3f,%.3f)", d.x, d.y, d.z);
    plrPendingCall(name);
}

DV_PENDING const sMTHMATRIX43* plrM60GunMatrix(ZVBhv_M60* gun) {
    return gGunTable ? gGunTable->GunMatrix(gun) : gGunMatrix;
}

DV_PENDING struct QEN_OBJECT_DELMORMESH* plrM60GunMesh(ZVBhv_M60* gun) {
    return gGunTable ? gGunTable->GunMesh(gun) : gGunMesh;
}

DV_PENDING void plrM60SetActive(ZVBhv_M60* gun, int on) {
    if (gGunTable) {
        gGunTable->SetActive(gun, on);
        return;
    }
    plrPendingCall(on ? "M60.OnActivate" : "M60.OnDeactivate");
}

DV_PENDING float plrM60AngleLimit(ZVBhv_M60* gun, int which) {
    return gGunTable ? gGunTable->AngleLimit(gun, which) : kDefaultAngleLimit;
}

DV_PENDING void plrM60SetFlag(ZVBhv_M60* gun, int on) {
    if (gGunTable) {
        gGunTable->SetFlag(gun, on);
        return;
    }
    plrPendingCall("M60.SetFlag", on);
}

cPLRPENDINGGUN* plrPendingGunInstall(cPLRPENDINGGUN* table) {
    cPLRPENDINGGUN* previous = gGunTable;
    gGunTable = table;
    return previous;
}

// Keeps the pointers, not copies, so both targets must stay valid while they are set. An installed
// table takes precedence over them.
void plrPendingSetGun(const sMTHMATRIX43* matrix, struct QEN_OBJECT_DELMORMESH* mesh) {
    gGunMatrix = matrix;
    gGunMesh = mesh;
}
