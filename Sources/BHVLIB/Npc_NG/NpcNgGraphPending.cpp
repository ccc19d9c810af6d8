// The characters' graph operations that drones share, with minimal bodies until the characters
// are built: their module replaces this file.

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/Npc_NG/RC_GraphNode.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING void ZVBhv_NpcNg::NodeAddSyncCount(RC_GRAPH_NODE* node, int number) {
    if (node) {
        node->SyncCount += number;
    }
}
