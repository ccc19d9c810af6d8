// The debris meshes of the particle pool are not built yet: their spawner makes nothing and
// their update does nothing. Weak, so that their own definitions take their place.

#include "BHVLIB/ZVBhv_ParticleSystem.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING void ZVBhv_ParticleSystem::AddObject(_GDB_DELMOR_SCENE*, sQENOBJECT*, MTH_VECTOR3*,
                                                MTH_VECTOR3*, float, float, sGDBSND*) {}

DV_PENDING sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateObject(sZVBHVPARTSYSPARTICLE* p,
                                                                     float) {
    return p;
}
