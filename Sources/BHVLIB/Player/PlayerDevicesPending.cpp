/*
 * Answers what the player's devices ask about guards and bodies. The guard and body calls go to
 * the installed targets object if there is one; otherwise they read the object itself, report the
 * call or give a neutral answer. The infra-red switch and the battery level go straight to the
 * pending recorder.
 */
#include "BHVLIB/Player/PlayerDevicesPending.h"

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"

// Minimal bodies, weak so that the parts' own definitions take their place.
#define DV_PENDING __attribute__((weak))

namespace {

// Not owned: whoever installs it keeps it alive until it is replaced.
cPLRPENDINGSCANTARGETS* gTargets = nullptr;

} // namespace

// The previous pointer is returned so that a caller can put it back when it is done.
cPLRPENDINGSCANTARGETS* plrPendingScanTargetsInstall(cPLRPENDINGSCANTARGETS* targets) {
    cPLRPENDINGSCANTARGETS* previous = gTargets;
    gTargets = targets;
    return previous;
}

DV_PENDING void plrNpcIrSet(int on) {
    plrPendingCall("NPC_IR.SetNPC_IR", on);
}

DV_PENDING float plrSpyCamLife() {
    return plrPendingCall("SpyCam.GetLife");
}

// Without the guards, the head is taken at the guard's own frame.
DV_PENDING int plrGuardMemberMatrix(ZVBhv_Basic* guard, int member, sMTHMATRIX43* out) {
    if (gTargets) {
        return gTargets->GuardMemberMatrix(guard, member, out);
    }
    sQENOBJECT* o = guard->GetObject();
    // An object without a function table or a transform ends in the 0 return, with out left
    // unwritten.
    const sMTHXFORM* x = o && o->pVTable ? o->pVTable->GetXFormPtr(o) : nullptr;
    if (!x) {
        return 0;
    }
    *out = x->Ref;
    return 1;
}

DV_PENDING void plrGuardRetinaScanned(ZVBhv_Basic* guard) {
    if (gTargets) {
        gTargets->GuardRetinaScanned(guard);
        return;
    }
    plrPendingCall("NpcNg.RetinaScanned");
}

// Without targets the request is dropped and is not recorded either.
DV_PENDING void plrBodyClearFlags(ZVBhv_Basic* body, uint32_t bits) {
    if (gTargets) {
        gTargets->BodyClearFlags(body, bits);
    }
}

DV_PENDING sQENOBJECT* plrBodySpawnedFor(ZVBhv_Basic* body) {
    return gTargets ? gTargets->BodySpawnedFor(body) : nullptr;
}

DV_PENDING int plrBodyAnimId(ZVBhv_Basic* body) {
    return gTargets ? gTargets->BodyAnimId(body) : 0;
}

DV_PENDING int plrBodyNodeMatrix(ZVBhv_Basic* body, uint32_t node, sMTHMATRIX43* out) {
    if (gTargets) {
        return gTargets->BodyNodeMatrix(body, node, out);
    }
    sQENOBJECT* o = body->GetObject();
    // The type is checked before the cast below, since pTypeData is read as mesh data only for
    // this object type.
    if (!o || o->Type != QEN_OBJECT_DELMORMESH || !o->pTypeData) {
        return 0;
    }
    return static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData.get())
        ->GetNodeWorldMatrix(node, out);
}
