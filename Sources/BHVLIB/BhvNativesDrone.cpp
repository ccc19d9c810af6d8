/*
 * Forwards script orders to the drone behaviour an object carries. Each native resolves its object
 * through DroneOf, passing its own number for the trace, and calls the matching drone method only
 * when that succeeds. Node and event arguments go on unchanged.
 */
#include "BHVLIB/BhvNativesDrone.h"

#include <algorithm>
#include <iterator>

#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/ZVBhv_Drone.h"

namespace {

// Looks for the drone's class id along the pParent chain, so classes derived from ZVBhv_Drone pass
// as well. Without a behaviour the loop does not run and the second trace text is used.
ZVBhv_Drone* DroneOf(sQENOBJECT* object, int native) {
    ZVBehaviour* bhv = bhvInstance(object);
    for (const sQENZVCLASS* c = bhv ? &bhv->GetUCID() : nullptr; c; c = c->pParent) {
        if (std::equal(std::begin(c->ClassId), std::end(c->ClassId), ZVBhv_Drone::UCID.ClassId)) {
            return static_cast<ZVBhv_Drone*>(bhv);
        }
    }
    bhvNativeTraceOnce(native, bhv ? "object's behaviour is not a drone, ignored"
                                   : "object without behaviour, ignored");
    return nullptr;
}

} // namespace

void bhvnDroneGotoHome(sQENOBJECT* drone) {
    if (ZVBhv_Drone* d = DroneOf(drone, BHV_N_DRONEGOTOHOME)) {
        d->GotoHome();
    }
}

void bhvnDroneGotoNode(sQENOBJECT* drone, int node) {
    if (ZVBhv_Drone* d = DroneOf(drone, BHV_N_DRONEGOTONODE)) {
        d->GotoNode(node);
    }
}

void bhvnDroneTeleport(sQENOBJECT* drone, int node, int event) {
    if (ZVBhv_Drone* d = DroneOf(drone, BHV_N_DRONETELEPORT)) {
        d->Teleport(node, event);
    }
}

void bhvnDroneNodeAddSyncCount(sQENOBJECT* drone, int32_t node, int number) {
    if (ZVBhv_Drone* d = DroneOf(drone, BHV_N_DRONENODEADDSYNCCOUNT)) {
        d->NodeAddSyncCount(node, number);
    }
}
