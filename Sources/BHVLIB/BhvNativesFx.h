#pragma once
// The level script's spark and smoke natives: each reads a record the script laid out in its
// memory, one 32-bit word a field (vectors as addresses), and spawns one particle from it. A
// record, or a vector it names, that the script's memory does not hold, or a number in them
// that is not finite, is refused with the native's trace, once a level.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;
struct sZVBHVPARTSYSPARTICLE;

enum : int {
    BHV_N_SPAWNSPARKEX = 6,
    BHV_N_SPAWNSPARKPALEX = 7,
    BHV_N_SPAWNSMOKEEX = 8,
    BHV_N_SPAWNDYNAMICSMOKEEX = 9,
    BHV_N_SPAWNSMOKEFLAGSEX = 10,
    BHV_N_SPAWNSMOKEFLAGSMAPEX = 11,
    BHV_N_SPAWNSMOKEMAPEX = 12,
    BHV_N_SPAWNSMOKEPALEX = 13,
    BHV_N_SPAWNDYNAMICSMOKEPALEX = 14,
    BHV_N_SPAWNSMOKEPALFLAGSEX = 15,
    BHV_N_SPAWNSMOKEPALFLAGSMAPEX = 16,
    BHV_N_SPAWNSMOKEPALMAPEX = 17,
    BHV_N_SPAWNLEAF = 19,
    BHV_N_SPAWNEXPLOSION = 20,
};

// Natives 6 to 17 by number, each taking its record's script address.
using BHV_FXNATIVE = void (*)(uint32_t record);
template <int N> void bhvnSpawnFx(uint32_t record);

sZVBHVPARTSYSPARTICLE* bhvnSpawnLeaf(sQENOBJECT* parent, MTH_VECTOR3* position, MTH_VECTOR3* normal,
                                     float, float, float, float, float, float, float, int colour,
                                     int map, uint32_t flags);

// An explosion of a type (0 to 2) at a position the script's memory holds.
void bhvnSpawnExplosion(uint32_t position, int type);
