#pragma once
// A node of a waypoint graph as the level script's data holds it. The characters' own reading
// of the reserved words lands with them; drones read the fields named here.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

enum : uint32_t {
    GRAPHNODE_ALERT_ONLY = 0x2,
    GRAPHNODE_REENTRY = 0x8,
    GRAPHNODE_HOME = 0x10,
    GRAPHNODE_SYNC_STOP = 0x80,
};

struct RC_GRAPH_NODE {
    uint32_t VisitCount;
    int32_t HashCode;
    uint32_t Flags;
    int32_t SyncGroup;
    int32_t SyncCount;
    float SyncWait;
    MTH_VECTOR3 Position;
    uint8_t Reserved[16];
};
static_assert(sizeof(RC_GRAPH_NODE) == 52);

// Bytes before the first-hop table of a graph's routing matrix.
constexpr uint32_t GRAPHMATRIX_HEADER = 16;
constexpr uint8_t GRAPHMATRIX_NO_ROUTE = 255;
