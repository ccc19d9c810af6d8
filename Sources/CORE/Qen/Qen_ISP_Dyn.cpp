// Dynamic part of the world: object trees, zone dynamic lists, always-drawn list, box queries.

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"

// Registers moving objects and keeps them findable for box queries and for drawing. An object of
// the tree group has a leaf in one of two trees and an entry in the list of each zone its box
// overlaps; one of the always group has a handle in a linked list instead. DynGroup tells which,
// and DynHandle holds the address of the leaf or handle, 0 when there is none. Registering comes
// first, updates then refresh the leaf box, zone lists and tree, and release undoes it all. Both
// trees draw on one node pool, and all zone lists on one free list.
Dbvt::StaticSat<DBVTNODE, 16384> DBVTSAT;
Dbvt::StaticSat<sDANC_HANDLE, 1024> DANCSAT;
Dbvt::Tree<ConsolePtr<sQENOBJECT>> DBVTTREE_DYNA = {nullptr, 0, &DBVTSAT};
// Holds objects registered with FLAG_NOCOLLIDE. The box queries walk only DBVTTREE_DYNA, so they
// do not find these.
Dbvt::Tree<ConsolePtr<sQENOBJECT>> DBVTTREE_DYNA_NOCOLLONLY = {nullptr, 0, &DBVTSAT};
sDANC_HANDLE* pFirstDANC = nullptr;
sDYNAOBJECT* DynaObjects = nullptr;
sDYNAOBJECT** pFirstDynamicObject = nullptr;
sDYNAOBJECT* pFirstDynaFree = nullptr;

namespace {

constexpr uint32_t FLAG_DRAW = 1;
constexpr uint32_t FLAG_NOCOLLIDE = 2;
constexpr uint32_t FLAG_DYNAMIC = 0x40;
constexpr uint32_t FLAG_SPECIALVISION = 0x80000;
// Records which tree the leaf is in, whereas FLAG_NOCOLLIDE is only the wish. treeOf relies on it,
// so it must change together with the tree.
constexpr uint32_t FLAG_INNOCOLLTREE = 0x04000000;
// Lets qenISP_UpdateDynamic take the leaf out and insert it again; without it only the leaf's box
// is refreshed.
constexpr uint32_t FLAG_COLLIDECHANGE = 0x10000000;

Dbvt::AABB worldBox(sQENOBJECT* object) {
    // An object without a bound gets a zero box at the origin.
    Dbvt::AABB box{};
    sQENBOUNDVOL* bound = object->pVTable && object->pVTable->GetBoundPtr
                              ? object->pVTable->GetBoundPtr(object)
                              : nullptr;
    if (bound)
        box.SetFromMinMax(&bound->WMin.x, &bound->WMax.x);
    return box;
}

Dbvt::AABB boundBox(sQENBOUNDVOL* bound) {
    Dbvt::AABB box{};
    if (bound)
        box.SetFromMinMax(&bound->WMin.x, &bound->WMax.x);
    return box;
}

// Valid only for the tree group; for the always group the same field holds an sDANC_HANDLE, so
// callers check DynGroup first.
DBVTNODE* leafOf(sQENOBJECT* object) {
    return hostPtr<DBVTNODE>(object->DynHandle);
}

// The limit is on squared distance, so centre or half size must change by more than 0.1. A shift
// of 0.08 on x gives 0.0064 and is ignored; 0.08 on both x and y gives 0.0128 and counts.
bool moved(const Dbvt::AABB& b, const Dbvt::AABB& a) {
    float dx = b.cx - a.cx, dy = b.cy - a.cy, dz = b.cz - a.cz;
    if (dx * dx + dy * dy + dz * dz > 0.01f)
        return true;
    dx = b.hx - a.hx, dy = b.hy - a.hy, dz = b.hz - a.hz;
    return dx * dx + dy * dy + dz * dz > 0.01f;
}

// Zero until the world, its zone bounds and the zone lists all exist, which turns every zone loop
// here into a no-op.
uint32_t zoneCount() {
    return pISP && pZoneBound && pFirstDynamicObject ? pISP->ZoneCount : 0;
}

sDYNAOBJECT* takeEntry() {
    sDYNAOBJECT* entry = pFirstDynaFree;
    if (!entry)
        return nullptr;
    pFirstDynaFree = entry->pNext;
    if (pFirstDynaFree)
        pFirstDynaFree->pPrev = nullptr;
    return entry;
}

// The entry must be unlinked from its zone first, because its links are overwritten here.
void returnEntry(sDYNAOBJECT* entry) {
    entry->pObject = nullptr;
    entry->pPrev = nullptr;
    entry->pNext = pFirstDynaFree;
    if (pFirstDynaFree)
        pFirstDynaFree->pPrev = entry;
    pFirstDynaFree = entry;
}

// Does not look for duplicates; callers make sure the object is not in the zone's list yet. When
// entries run out the object is missing from this zone only.
void addEntry(uint32_t zone, sQENOBJECT* object) {
    sDYNAOBJECT* entry = takeEntry();
    if (!entry) {
        hlpERROR(
            "\"WARNING!! Out of dynamic Object slots. Increase MAX_DYNA_OBJECTS in qen_ISP!!\"");
        return;
    }
    entry->pObject = object;
    entry->pPrev = nullptr;
    entry->pNext = pFirstDynamicObject[zone];
    if (entry->pNext)
        entry->pNext->pPrev = entry;
    pFirstDynamicObject[zone] = entry;
}

void unlink(uint32_t zone, sDYNAOBJECT* entry) {
    // No predecessor means the entry is the head, so the list start has to move on.
    if (entry->pPrev)
        entry->pPrev->pNext = entry->pNext;
    else if (pFirstDynamicObject[zone] == entry)
        pFirstDynamicObject[zone] = entry->pNext;
    if (entry->pNext)
        entry->pNext->pPrev = entry->pPrev;
}

sDYNAOBJECT* findEntry(uint32_t zone, sQENOBJECT* object) {
    for (sDYNAOBJECT* e = pFirstDynamicObject[zone]; e; e = e->pNext)
        if (e->pObject == object)
            return e;
    return nullptr;
}

Dbvt::Tree<ConsolePtr<sQENOBJECT>>& treeOf(sQENOBJECT* object) {
    return object->Flags & FLAG_INNOCOLLTREE ? DBVTTREE_DYNA_NOCOLLONLY : DBVTTREE_DYNA;
}

template <typename Hit> void walk(sQENBOUNDVOL* bound, Hit hit) {
    Dbvt::AABB query = boundBox(bound);
    Dbvt::Walk(
        DBVTTREE_DYNA.pRoot, [&](const Dbvt::AABB& box) { return Dbvt::Overlap(box, query); },
        [&](DBVTNODE* leaf) { return hit(leaf->Data); });
}

// Only drops the roots and the list start. Nodes are not returned to the pool and objects keep
// their handles.
void emptyTrees() {
    DBVTTREE_DYNA = {nullptr, 0, &DBVTSAT};
    DBVTTREE_DYNA_NOCOLLONLY = {nullptr, 0, &DBVTSAT};
    pFirstDANC = nullptr;
}

} // namespace

void qenISP_DynamicEndLevel() {
    // Objects still registered lose their handles: the pools' arrays go back to the pool.
    auto all = [](const Dbvt::AABB&) { return true; };
    for (Dbvt::Tree<ConsolePtr<sQENOBJECT>>* tree : {&DBVTTREE_DYNA, &DBVTTREE_DYNA_NOCOLLONLY})
        Dbvt::Walk(tree->pRoot, all, [](DBVTNODE* leaf) {
            // Handles must be cleared while the leaves can still be read, before the pools go at
            // the end.
            if (sQENOBJECT* object = leaf->Data) {
                object->DynHandle = 0;
                object->Flags &= ~(FLAG_DYNAMIC | FLAG_INNOCOLLTREE);
            }
            return true;
        });
    for (sDANC_HANDLE* h = pFirstDANC; h; h = h->pNext)
        if (h->pObject) {
            h->pObject->DynHandle = 0;
            h->pObject->Flags &= ~FLAG_DYNAMIC;
        }
    qenISP_DynamicForget();
}

void qenISP_DynamicForget() {
    emptyTrees();
    DBVTSAT.Exit(nullptr);
    DANCSAT.Exit(nullptr);
}

// Installing a world empties the trees and the always-drawn list; the pools are kept.
void qenISP_WorldResetDynamic() {
    emptyTrees();
}

void qenISP_SetDynamicBVTSize(uint32_t capacity) {
    // Keeps the pool's size in bytes within a signed 32-bit range.
    if (uint64_t(capacity) * sizeof(DBVTNODE) > INT32_MAX) {
        hlpERROR("\"Dbvt\": node pool of %u nodes refused", capacity);
        return;
    }
    DBVTSAT.SetSize(int(capacity));
}

// Returns the object itself as the handle, even when a pool is exhausted. DynHandle is then 0, and
// update and release find nothing to work on.
void* qenISP_RegisterDynamic(sQENOBJECT* object, eISPDLOC_GROUP group) {
    if (!object)
        return nullptr;
    object->DynGroup = uint32_t(group);
    object->Flags |= FLAG_DYNAMIC;
    if (group == ISP_DLOC_GROUP_TREE) {
        Dbvt::AABB box = worldBox(object);
        object->Flags |= FLAG_COLLIDECHANGE;
        bool noCollide = object->Flags & FLAG_NOCOLLIDE;
        Dbvt::Tree<ConsolePtr<sQENOBJECT>>& tree =
            noCollide ? DBVTTREE_DYNA_NOCOLLONLY : DBVTTREE_DYNA;
        DBVTNODE* leaf = DBVTSAT.Alloc();
        if (!leaf) {
            hlpERROR("\"Dbvt\": node pool exhausted, object %u not registered", object->UID);
            object->DynHandle = 0;
            return object;
        }
        // Counted before the insert and taken back if it fails, the same order as in
        // qenISP_UpdateDynamic.
        ++tree.NodeCount;
        *leaf = DBVTNODE{box, {nullptr, nullptr}, nullptr, object};
        if (!tree.Insert(leaf)) {
            --tree.NodeCount;
            DBVTSAT.Free(leaf);
            object->DynHandle = 0;
            return object;
        }
        if (noCollide) {
            object->Flags |= FLAG_INNOCOLLTREE;
            // A non-colliding object stays put in its tree until qenISP_ObjectSetCollide sets the
            // flag again; a colliding one keeps the flag and is reinserted on each real move.
            object->Flags &= ~FLAG_COLLIDECHANGE;
        }
        object->DynHandle = hostAddr(leaf);
        // Negative means no fixed zone, which the draw pass accepts in any zone.
        object->ZoneId = -1;
        DynaObjectAddToList(object, box);
    } else if (group == ISP_DLOC_GROUP_ALWAYS) {
        sDANC_HANDLE* handle = DANCSAT.Alloc();
        if (!handle) {
            hlpERROR("\"Always-drawn list full\": object %u not registered", object->UID);
            object->DynHandle = 0;
            return object;
        }
        *handle = {object, nullptr, pFirstDANC};
        if (pFirstDANC)
            pFirstDANC->pPrev = handle;
        pFirstDANC = handle;
        object->DynHandle = hostAddr(handle);
    }
    return object;
}

// Answers 1 whenever there is no leaf box to compare with. Otherwise it compares with the box of
// the last accepted update, so slow drift adds up until it counts.
int qenISP_HasObjectMoved(void* handle) {
    auto* object = static_cast<sQENOBJECT*>(handle);
    if (!object || object->DynGroup != ISP_DLOC_GROUP_TREE || !leafOf(object))
        return 1;
    return moved(worldBox(object), leafOf(object)->Box) ? 1 : 0;
}

void qenISP_UpdateDynamic(void* handle, sQENBOUNDVOL*, int force) {
    auto* object = static_cast<sQENOBJECT*>(handle);
    if (!object || object->DynGroup != ISP_DLOC_GROUP_TREE)
        return;
    DBVTNODE* leaf = leafOf(object);
    if (!leaf)
        return;
    Dbvt::AABB b = worldBox(object);
    // A copy, since leaf->Box is overwritten below and DynaObjectUpdate still needs the old box.
    Dbvt::AABB a = leaf->Box;
    if (!force && !moved(b, a)) {
        // The first update without a move turns -1 into -2; any other ZoneId is left alone.
        if (object->ZoneId == -1)
            object->ZoneId = -2;
        return;
    }
    leaf->Box = b;
    object->ZoneId = -1;
    if (object->Flags & (FLAG_DRAW | FLAG_SPECIALVISION))
        DynaObjectUpdate(object, b, a);
    if (!(object->Flags & FLAG_COLLIDECHANGE))
        return;
    // Must be looked up before FLAG_INNOCOLLTREE is cleared, or the leaf would be removed from the
    // wrong tree. The reinsert goes to DBVTTREE_DYNA whichever tree it came from.
    Dbvt::Tree<ConsolePtr<sQENOBJECT>>& from = treeOf(object);
    from.Remove(leaf);
    --from.NodeCount;
    object->Flags &= ~FLAG_INNOCOLLTREE;
    ++DBVTTREE_DYNA.NodeCount;
    if (!DBVTTREE_DYNA.Insert(leaf)) {
        // No inner node left: the object leaves the trees rather than dangle.
        --DBVTTREE_DYNA.NodeCount;
        DBVTSAT.Free(leaf);
        object->DynHandle = 0;
    }
}

void qenISP_ReleaseDynamic(void* handle) {
    auto* object = static_cast<sQENOBJECT*>(handle);
    if (!object)
        return;
    object->Flags &= ~FLAG_DYNAMIC;
    if (object->DynGroup == ISP_DLOC_GROUP_TREE) {
        DBVTNODE* leaf = leafOf(object);
        if (leaf) {
            Dbvt::Tree<ConsolePtr<sQENOBJECT>>& tree = treeOf(object);
            tree.Remove(leaf);
            --tree.NodeCount;
            // Copied before the leaf goes back to the pool.
            Dbvt::AABB box = leaf->Box;
            DBVTSAT.Free(leaf);
            DynaObjectRemoveFromList(object, box);
        }
        object->Flags &= ~FLAG_INNOCOLLTREE;
        // With the handle at 0 a second release finds no leaf and changes nothing more.
        object->DynHandle = 0;
    } else if (object->DynGroup == ISP_DLOC_GROUP_ALWAYS) {
        auto* h = hostPtr<sDANC_HANDLE>(object->DynHandle);
        if (h) {
            if (h->pPrev)
                h->pPrev->pNext = h->pNext;
            else if (pFirstDANC == h)
                pFirstDANC = h->pNext;
            if (h->pNext)
                h->pNext->pPrev = h->pPrev;
            h->pObject = nullptr;
            DANCSAT.Free(h);
        }
        object->DynHandle = 0;
    }
}

// Changes flags only. The tree is touched by a later qenISP_UpdateDynamic, and then only if the
// object has moved or the update is forced.
void qenISP_ObjectSetCollide(sQENOBJECT* object, bool collide) {
    if (!object)
        return;
    if (collide) {
        object->Flags &= ~FLAG_NOCOLLIDE;
        object->Flags |= FLAG_COLLIDECHANGE;
    } else {
        if (!(object->Flags & FLAG_NOCOLLIDE))
            object->Flags |= FLAG_COLLIDECHANGE;
        object->Flags |= FLAG_NOCOLLIDE;
    }
}

int qenISP_QueryDynamic(sQENBOUNDVOL* bound, int16_t, sQENOBJECT** out, int max, int typeMask,
                        sQENOBJECT* exclude) {
    int found = 0;
    if (max <= 0 || !out)
        return 0;
    walk(bound, [&](sQENOBJECT* object) {
        if (object != exclude && (object->Type & uint32_t(typeMask))) {
            out[found++] = object;
            // Tested after storing, which fits because max is at least 1 here.
            if (found >= max)
                return false;
        }
        return true;
    });
    return found;
}

void qenISP_QueryDynamicCB(sQENBOUNDVOL* bound, int16_t,
                           void (*callback)(sQENBOUNDVOL*, sQENOBJECT*, uint32_t), uint32_t user) {
    if (!callback)
        return;
    walk(bound, [&](sQENOBJECT* object) {
        // Runs in the middle of the tree walk, so the callback must not register, update or
        // release tree objects.
        callback(bound, object, user);
        return true;
    });
}

void DynaObjectAddToList(sQENOBJECT* object, const Dbvt::AABB& box) {
    for (uint32_t z = 0; z < zoneCount(); ++z)
        if (Dbvt::Overlap(box, pZoneBound[z]))
            addEntry(z, object);
}

// For each zone the object stays, leaves, enters or is untouched. An object that overlaps the zone
// but has no entry, for instance because entries had run out, is added again here.
void DynaObjectUpdate(sQENOBJECT* object, const Dbvt::AABB& newBox, const Dbvt::AABB& oldBox) {
    for (uint32_t z = 0; z < zoneCount(); ++z) {
        bool wasIn = Dbvt::Overlap(oldBox, pZoneBound[z]);
        bool isIn = Dbvt::Overlap(newBox, pZoneBound[z]);
        bool kept = false;
        if (wasIn) {
            if (sDYNAOBJECT* entry = findEntry(z, object)) {
                if (isIn) {
                    kept = true;
                } else {
                    unlink(z, entry);
                    returnEntry(entry);
                }
            }
        }
        if (isIn && !kept)
            addEntry(z, object);
    }
}

// Ignores the box and searches every zone, so an entry is found even where the last box no longer
// overlaps.
void DynaObjectRemoveFromList(sQENOBJECT* object, const Dbvt::AABB&) {
    for (uint32_t z = 0; z < zoneCount(); ++z)
        if (sDYNAOBJECT* entry = findEntry(z, object)) {
            unlink(z, entry);
            returnEntry(entry);
        }
}
