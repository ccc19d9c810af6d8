// The drone's waypoint graph: reading the level script's exports, choosing the next node and
// flying toward it, and the line-of-sight test.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Npc_NG/RC_GraphNode.h"
#include "BHVLIB/ZVBhv_Drone.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/Vse.h"

namespace {

// Beyond this a matrix no longer fits the script's memory.
constexpr uint32_t kMaxNodes = 4096;

// The whole 16-byte identifier must match, so a class derived from the one asked for, with an
// identifier of its own, does not count.
bool SameClass(const ZVBehaviour* bhv, eBHVCLASS index) {
    uint8_t id[16];
    bhvClassIdBytes(index, id);
    return std::memcmp(bhv->GetUCID().ClassId, id, sizeof id) == 0;
}

// Filter for sight rays: 0 lets the ray pass the object, 1 lets the object block it. Windows and
// characters do not hide a point, nor do sprites with one of three surface types; a hit without an
// object blocks.
int ExludeHitRayCB(sQENOBJECT* object, sQENHITRAY*) {
    if (!object) {
        return 1;
    }
    if (ZVBhv_Basic* bhv = zvbuBehaviourOf(object)) {
        if (SameClass(bhv, BHVCLASS_Window) || SameClass(bhv, BHVCLASS_Player) ||
            SameClass(bhv, BHVCLASS_NpcNg) || SameClass(bhv, BHVCLASS_SecurityGuardNg)) {
            return 0;
        }
    }
    if (object->Type == QEN_OBJECT_SPRITE && object->pTypeData && pGfxContext) {
        const int surface =
            pGfxContext->GetMapSlotSurfaceType(qenOB_SPRITE_Record(object)->MapSlot);
        if (surface == 7 || surface == 8 || surface == 19) {
            return 0;
        }
    }
    return 1;
}

} // namespace

bool IsPointVisible(sQENOBJECT* object, uint32_t mask, const MTH_VECTOR3& from,
                    const MTH_VECTOR3& to) {
    sQENHITRAY ray{};
    qenGC_InitHitRay(&ray, int16_t(mask), &from, &to, 0xFFFFFFFFu, object);
    ray.pFilter = &ExludeHitRayCB;
    qenGC_FindHitRay(&ray);
    // The parameter runs from 0 at the start to 1 at the end point. A wall halfway gives 0.5 and
    // hides the point, while a hit at the end point or beyond leaves it visible.
    return ray.BestParam >= 1.0f;
}

// The members are cleared first and Nodes is set last, after the checks. A refused graph therefore
// leaves Nodes at 0, which makes Node return null, GQ return -1 and Move do nothing.
void ZVBhv_Drone::FindGraph() {
    pMatrix = nullptr;
    pNodes = nullptr;
    pLinks = nullptr;
    Nodes = 0;
    char name[2 * DRONE_NAME_SIZE + 16];
    std::snprintf(name, sizeof name, "%s%s", GraphPrefix, "_GRAPHMATRIX");
    auto* matrix = static_cast<uint8_t*>(qenVS_GetDataExportPtr(name));
    std::snprintf(name, sizeof name, "%s%s", GraphPrefix, "_GRAPHNODE");
    auto* nodes = static_cast<RC_GRAPH_NODE*>(qenVS_GetDataExportPtr(name));
    std::snprintf(name, sizeof name, "%s%s", GraphPrefix, "_GRAPHLINK");
    pLinks = static_cast<uint8_t*>(qenVS_GetDataExportPtr(name));

    // The graph is the level script's data: its count must fit what the exports hold, or the
    // drone stays where it starts.
    const char* why = nullptr;
    int32_t count = 0;
    if (!matrix || !nodes) {
        // The first four bytes must be readable before the count is copied out of them; the full
        // size can be checked only once the count is known.
        why = "export missing";
    } else if (!vseScriptMemoryOk(hostAddr(matrix), 4)) {
        why = "matrix outside the script's memory";
    } else {
        std::memcpy(&count, matrix, sizeof count);
        // The limit comes before the multiplication below. 4096 * 4096 is 16777216 and fits in 32
        // bits, but a huge count could wrap to a small product and pass the size check.
        if (count <= 0 || uint32_t(count) > kMaxNodes) {
            why = "node count outside 1..4096";
        } else if (!vseScriptMemoryOk(hostAddr(matrix),
                                      uint32_t(count) * uint32_t(count) + GRAPHMATRIX_HEADER) ||
                   !vseScriptMemoryOk(hostAddr(nodes), uint32_t(count) * sizeof(RC_GRAPH_NODE))) {
            why = "exports too short for the node count";
        } else {
            for (int32_t i = 0; i < count && !why; ++i) {
                const MTH_VECTOR3& at = nodes[i].Position;
                // A NaN would upset the searches: a first node with a NaN distance would stay the
                // nearest, since no later distance compares less than NaN.
                if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) {
                    why = "node position not a finite number";
                }
            }
        }
    }
    if (why) {
        hlpERROR("\"ZVBhv_Drone\": graph \"%s\" of object %u refused (%s, count %d): it hovers",
                 GraphPrefix, pObject->UID, why, count);
        return;
    }
    pMatrix = matrix;
    pNodes = nodes;
    Nodes = count;
}

RC_GRAPH_NODE* ZVBhv_Drone::Node(int i) const {
    return i >= 0 && i < Nodes ? pNodes.get() + i : nullptr;
}

// An invalid index gives the drone's own position, so steering to it means holding still.
MTH_VECTOR3 ZVBhv_Drone::NodePosition(int i) const {
    const RC_GRAPH_NODE* n = Node(i);
    return n ? n->Position : Orb.Position;
}

// Looks up the next node to fly to on the way between two nodes, or -1 when there is none. Rows go
// by destination and columns by start: with 5 nodes, from 1 to 3 reads byte 3 * 5 + 1 = 16 after
// the header. Bytes of 128 and above turn negative as int8_t and so mean no route.
int ZVBhv_Drone::GQ(int from, int to) const {
    if (from < 0 || from >= Nodes || to < 0 || to >= Nodes) {
        return -1;
    }
    const int entry =
        int8_t(pMatrix.get()[GRAPHMATRIX_HEADER + uint32_t(to) * uint32_t(Nodes) + uint32_t(from)]);
    // 255 and entries naming no node both mean no route.
    return entry >= 0 && entry < Nodes ? entry : -1;
}

// Needs the graph from FindGraph and a placed drone, because the starting node is the one nearest
// to Orb.Position.
void ZVBhv_Drone::GrphInitialize() {
    CurrentNode = 0;
    PreviousNode = 0;
    if (Nodes < 1) {
        return;
    }
    for (int i = 0; i < Nodes; ++i) {
        Node(i)->VisitCount = 1;
    }
    CurrentNode = GrphFindNearestNode(Orb.Position, 0, 0);
    if (CurrentNode < 0) {
        CurrentNode = 0;
    }
}

// Any one of the required bits is enough, any one of the excluded bits rules a node out, and 0
// switches either test off. Equal distances keep the lower index; -1 means no node qualified.
int ZVBhv_Drone::GrphFindNearestNode(const MTH_VECTOR3& position, uint32_t required,
                                     uint32_t excluded) const {
    int best = -1;
    float bestDistance = 0.0f;
    for (int i = 0; i < Nodes; ++i) {
        const RC_GRAPH_NODE* n = Node(i);
        if ((n->Flags & excluded) || (required && !(n->Flags & required))) {
            continue;
        }
        const float d = mth::length(mth::sub(n->Position, position));
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Both branches weigh every destination d but commit only to the first hop h towards it, so the
// choice is made afresh at each node. Calm flight prefers the hop lying most nearly ahead; an
// alert prefers the way to the node closest to the target. If nothing qualifies, CurrentNode stays
// as it is and PreviousNode becomes equal to it.
void ZVBhv_Drone::GrphSelectNextRoundNode(int alert) {
    RC_GRAPH_NODE* current = Node(CurrentNode);
    if (!current) {
        return;
    }
    ++current->VisitCount;
    int choice = CurrentNode;
    if (alert == 0) {
        const MTH_VECTOR3 forward = Orb.Forward();
        // This lies below any cosine, so the first usable hop is accepted even when it lies behind
        // the drone. That lets it turn round at a dead end.
        float best = -1000.0f;
        for (int d = 0; d < Nodes; ++d) {
            if (d == CurrentNode) {
                continue;
            }
            const int h = GQ(CurrentNode, d);
            if (h < 0 || (Node(h)->Flags & (GRAPHNODE_HOME | GRAPHNODE_ALERT_ONLY))) {
                continue;
            }
            const MTH_VECTOR3 to = mth::sub(Node(h)->Position, Orb.Position);
            const float len = mth::length(to);
            const float score = len > 0.0f ? mth::dot(mth::scale(to, 1.0f / len), forward) : 0.0f;
            if (score > best) {
                best = score;
                choice = h;
            }
        }
    } else {
        // Staying put sets the cost to beat, without the doubling for a blocked view. With the
        // current node 10 units from the target, a hidden node at 6 costs 12 and loses, while a
        // visible one at 8 wins. Each reachable destination costs one sight ray.
        float best = mth::length(mth::sub(current->Position, TargetPosition));
        for (int d = 0; d < Nodes; ++d) {
            if (d == CurrentNode || (Node(d)->Flags & GRAPHNODE_HOME)) {
                continue;
            }
            const int h = GQ(CurrentNode, d);
            if (h < 0) {
                continue;
            }
            float cost = mth::length(mth::sub(Node(d)->Position, TargetPosition));
            if (!IsPointVisible(pObject, 0, Node(d)->Position, TargetPosition)) {
                cost *= 2.0f;
            }
            if (cost < best) {
                best = cost;
                // The destination won, but the drone flies to the hop: if node 7 is best and the
                // route there starts with node 3, the choice is 3.
                choice = h;
            }
        }
    }
    PreviousNode = CurrentNode;
    CurrentNode = choice;
}

// Meant to be called each time a node is reached. Going from 2 to 5 by way of 4, PreviousNode and
// CurrentNode become 2 and 4, then 4 and 5, then 5 and 5. That last call makes them equal, which
// is what Arrived waits for.
void ZVBhv_Drone::GrphSelectNextGotoNode(int target) {
    if (CurrentNode == target) {
        PreviousNode = CurrentNode;
        return;
    }
    const int h = GQ(CurrentNode, target);
    if (h < 0) {
        // No way there: the drone counts as arrived where it is.
        PreviousNode = CurrentNode;
        TargetNode = CurrentNode;
        return;
    }
    if (RC_GRAPH_NODE* current = Node(CurrentNode)) {
        ++current->VisitCount;
    }
    PreviousNode = CurrentNode;
    CurrentNode = h;
}

// Casts eight level rays around the drone and returns the point one unit away in the direction
// whose hit is farthest. The result is a position to look at, not a direction. Equal readings keep
// the earlier ray, starting with the (-1, -1) diagonal.
MTH_VECTOR3 ZVBhv_Drone::OpenDirection() {
    MTH_VECTOR3 best{1.0f, 0.0f, 0.0f};
    float bestParam = 0.0f;
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0) {
                continue;
            }
            // Unit steps make the ray parameters comparable as distances. A raw diagonal step is
            // about 1.414 long and would report a smaller parameter for the same clearance.
            const MTH_VECTOR3 step = mth::normalise({float(dx), float(dy), 0.0f});
            MTH_VECTOR3 through = mth::add(Orb.Position, step);
            sQENHITRAY ray{};
            qenGC_InitHitRay(&ray, 0, &Orb.Position, &through, 0xFFFFFFFFu, pObject);
            qenGC_FindHitRay(&ray);
            if (ray.BestParam > bestParam) {
                bestParam = ray.BestParam;
                best = through;
            }
        }
    }
    return best;
}

// Issues this tick's look and go requests for CurrentNode and, once within reach, selects the node
// after it. Without a valid node it requests nothing.
void ZVBhv_Drone::Move(eMoveKind kind) {
    const RC_GRAPH_NODE* node = Node(CurrentNode);
    if (!node) {
        return;
    }
    const MTH_VECTOR3 at = node->Position;
    const MTH_VECTOR3 to = mth::sub(at, Orb.Position);
    const float distance = mth::length(to);
    const bool reached = distance <= Orb.Settings.v[ORBIT_REACH];
    // A reached node, or a distance of zero, counts as straight ahead, which also avoids dividing
    // by zero.
    const float dot =
        reached
            ? 1.0f
            : (distance > 0.0f ? mth::dot(mth::scale(to, 1.0f / distance), Orb.Forward()) : 1.0f);
    const bool facing = dot >= Orb.Settings.v[ORBIT_FACING];
    const bool syncStop = reached && (node->Flags & GRAPHNODE_SYNC_STOP);

    // Until the nose points closely enough at the node, the drone steers to the previous node
    // while it turns, so it does not set off sideways along the leg.
    auto round = [&] {
        Orb.ThinkAboutLookAt(at, 1.0f, 1.0f);
        if (facing) {
            Orb.ThinkAboutGoAt(at, 1.0f, 0.1f, 0.1f);
        } else {
            Orb.ThinkAboutGoAt(NodePosition(PreviousNode), 1.0f, 1.0f, 1.0f);
        }
    };
    switch (kind) {
        case MOVE_ROUND:
            // At a sync stop the drone reports the node in ReachedSync and holds there until
            // Synchronised is set. Only the plain round honours these stops; the other kinds fly
            // through.
            if (syncStop && !Synchronised) {
                ReachedSync = CurrentNode;
                Orb.ThinkAboutGoAt(at, 1.0f, 1.0f, 1.0f);
            } else if (syncStop) {
                GrphSelectNextRoundNode(0);
            } else {
                round();
                if (reached) {
                    GrphSelectNextRoundNode(0);
                }
            }
            break;
        case MOVE_ROUND_VERTICAL:
        case MOVE_GOTO_VERTICAL:
            // The node lies almost straight above or below on such a leg, so aiming at it would
            // tip the nose over. The drone looks towards open space instead and climbs or sinks
            // with a smaller go request.
            Orb.ThinkAboutLookAt(OpenDirection(), 1.0f, 1.0f);
            Orb.ThinkAboutGoAt(at, 0.5f, 1.0f, 1.0f);
            if (reached) {
                if (kind == MOVE_ROUND_VERTICAL) {
                    GrphSelectNextRoundNode(0);
                } else {
                    GrphSelectNextGotoNode(TargetNode);
                }
            }
            break;
        case MOVE_CHASE:
        case MOVE_SEARCH: {
            // Searching looks at the target position regardless. Chasing does so only within range
            // and in sight, and the distance test comes first to spare the ray.
            const bool look =
                kind == MOVE_SEARCH ||
                (mth::length(mth::sub(TargetPosition, Orb.Position)) <= Config()[DRONE_CFG_CHASE] &&
                 IsPointVisible(pObject, 0, Orb.Position, TargetPosition));
            if (look) {
                Orb.ThinkAboutLookAt(TargetPosition, 1.0f, 0.5f);
            } else {
                Orb.ThinkAboutLookAt(at, 1.0f, 1.0f);
            }
            Orb.ThinkAboutGoAt(at, 1.0f, 1.0f, 1.0f);
            if (reached) {
                GrphSelectNextRoundNode(1);
            }
            break;
        }
        case MOVE_GOTO:
            round();
            if (reached) {
                GrphSelectNextGotoNode(TargetNode);
            }
            break;
    }
}
