#pragma once
// The level script's drone orders. An object that carries no drone, or a node outside the
// drone's graph, is refused with a trace.

#include <cstdint>

struct sQENOBJECT;

enum : int {
    BHV_N_DRONEGOTOHOME = 211,
    BHV_N_DRONEGOTONODE = 212,
    BHV_N_DRONETELEPORT = 213,
    BHV_N_DRONENODEADDSYNCCOUNT = 214,
};

void bhvnDroneGotoHome(sQENOBJECT* drone);
void bhvnDroneGotoNode(sQENOBJECT* drone, int node);
void bhvnDroneTeleport(sQENOBJECT* drone, int node, int event);
void bhvnDroneNodeAddSyncCount(sQENOBJECT* drone, int32_t node, int number);
