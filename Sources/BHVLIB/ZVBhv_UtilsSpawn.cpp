/*
 * Carries out the steps the spawners share: an object is created, placed by its spawner, given its
 * behaviour class and finally started, and it is destroyed again when creation or attachment fails
 * halfway. A spawner fills in the behaviour's fields between attachment and zvbuSpawnFinish,
 * because the start may already use them. Beside that sequence stand the matrix, colour and model
 * computations, which work only on what they are handed. The list of traced names and the
 * installed table of pending spawners are shared by all callers and stay until reset or replaced.
 */
#include "BHVLIB/ZVBhv_UtilsSpawn.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"

using mth::normalise;
using mth::setRow;

sQENOBJECT* zvbuSpawnCreate(const sZVBUSPAWNKIND& kind, _GDB_DELMOR_SCENE* scene) {
    sQENOBJECT* object = qenOB_Create(kind.Type, kind.Tag, kind.Priority);
    if (!object) {
        return nullptr;
    }
    // The caller only gets null and could not free the half-made object, so it is destroyed here.
    if (!object->pTypeData) {
        qenOB_Destroy(object);
        return nullptr;
    }
    if (kind.Type == QEN_OBJECT_DELMORMESH) {
        qenOB_DELMORMESH_SetData(object, scene);
    }
    return object;
}

ZVBhv_Basic* zvbuSpawnAttach(sQENOBJECT* object, const sQENZVCLASS& zvClass) {
    // A failed attach leaves a slot without an instance, or no slot: nothing would ever fill
    // or start the object, so it goes with the queue like any destroyed object.
    if (!qenBH_Attach(object, &zvClass) || !bhvInstance(object)) {
        // Logged before the destruction because the message reads the object's UID.
        hlpERROR("\"%s\": no behaviour, object %u not spawned", zvClass.pName.get(), object->UID);
        qenOB_Destroy(object);
        return nullptr;
    }
    // The cast is unchecked: zvClass must describe a class derived from ZVBhv_Basic.
    return static_cast<ZVBhv_Basic*>(bhvInstance(object));
}

void zvbuSpawnFinish(ZVBhv_Basic* bhv, eZVBUSPAWNSTATE state, bool boundAndCell) {
    if (state != ZVBU_SPAWNSTATE_NONE) {
        bhv->SetSpawned(unsigned(state));
    }
    if (boundAndCell) {
        bhv->VtUpdateWBound();
        bhv->VtUpdateCellID();
    }
    // Comes last because the start events can run inside this call and must find the spawned
    // state, bound and cell already set.
    qenBH_Spawn(bhv->GetObject(), nullptr);
}

ZVBhv_Basic* zvbuBehaviourOf(sQENOBJECT* object) {
    // The event function serves as the type test that makes the cast below valid. The answer can
    // still be null for a slot that has no instance.
    if (!object || !object->pBehaviour || object->pBehaviour->pEventFnc != BhvZV_bhvfnc) {
        return nullptr;
    }
    return static_cast<ZVBhv_Basic*>(bhvInstance(object));
}

void zvbuKeepRunning(const eBHVCLASS* classes, int count) {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    const auto kept = [classes, count](const ZVBhv_Basic* bhv) {
        const sQENZVCLASS& ucid = bhv->GetUCID();
        for (int c = 0; c < count; ++c) {
            uint8_t id[16];
            bhvClassIdBytes(classes[c], id);
            // All 16 bytes must match. The first match ends the search, so a class listed twice
            // still takes back only one count per call.
            if (std::equal(std::begin(id), std::end(id), ucid.ClassId)) {
                return true;
            }
        }
        return false;
    };
    for (int16_t tag = e->FirstTag; tag != -1; tag = e->pTags[tag].NextUsed) {
        if (tag == 0) {
            continue;
        }
        for (sQENOBJECT* o = e->pTags[tag].pFirst; o; o = o->pNext) {
            ZVBhv_Basic* bhv = zvbuBehaviourOf(o);
            // The test above zero keeps the count from going negative: 2 becomes 1, 1 becomes 0,
            // and 0 stays.
            if (bhv && bhv->GetFreezeCount() > 0 && kept(bhv)) {
                bhv->SetFreezeCount(bhv->GetFreezeCount() - 1);
            }
        }
    }
}

void zvbuBloodStainBasis(const MTH_VECTOR3& normal, sMTHMATRIX43* out) {
    MTH_VECTOR3 n = normal;
    // A vertical normal would make rows 0 and 1 zero vectors with no direction to normalise. Only
    // this branch normalises n, so other normals must arrive with unit length. A zero normal ends
    // up as (1, 0, 0).
    if (n.x == 0.0f && n.y == 0.0f) {
        n.x = 0.001f;
        n = normalise(n);
    }
    setRow(out->m[0], normalise({-n.y, n.x, 0.0f}));
    // This is the cross product of n and row 0, so the three rows stand at right angles. A normal
    // of (0, 0, 1) gives about (0, 1, 0), (-1, 0, 0.001) and (0.001, 0, 1).
    setRow(out->m[1], normalise({-n.z * n.x, -n.z * n.y, n.x * n.x + n.y * n.y}));
    setRow(out->m[2], n);
}

void zvbuBloodStainPlace(sMTHMATRIX43* matrix, const MTH_VECTOR3* normal,
                         const MTH_VECTOR3& position) {
    if (normal) {
        zvbuBloodStainBasis(*normal, matrix);
    }
    sMTHMATRIX43 turn;
    mthMat43_ComputeRotateZ(&turn, 6.2831855f * mthRand());
    // The product is written into matrix, so its old value is copied first. The turn is the left
    // factor and therefore acts about the stain's own normal; swapped, it would turn about the
    // world's z axis.
    const sMTHMATRIX43 laid = *matrix;
    mthMat43_MulMatF(matrix, &turn, &laid);
    // Set after the product, which writes the translation row as well.
    setRow(matrix->m[3], position);
}

uint32_t zvbuBloodStainColour(uint32_t colour) {
    const uint32_t red = colour & 0xff;
    const uint32_t green = (colour >> 8) & 0xff;
    const uint32_t blue = (colour >> 16) & 0xff;
    const uint32_t alpha = colour >> 24;
    // The low byte stays and the upper three are halved separately, rounding down, so no bit slips
    // into a neighbour: 0x80604020 becomes 0x40302020.
    return red | (green / 2) << 8 | (blue / 2) << 16 | (alpha / 2) << 24;
}

void zvbuDetectorBasis(const MTH_VECTOR3& direction, const MTH_VECTOR3& position,
                       sMTHMATRIX43* out) {
    MTH_VECTOR3 d = direction;
    if (d.x == 0.0f && d.y == 0.0f) {
        // Nudged before normalising, so (0, 0, 1) becomes about (0.0995, 0, 0.995). Rows 0 and 1
        // then have the length of d's horizontal part, here about 0.1, and 1 for a level
        // direction.
        d.x = 0.1f;
    }
    d = normalise(d);
    setRow(out->m[0], {-d.y, d.x, 0.0f});
    setRow(out->m[1], {-d.z * d.x, -d.z * d.y, d.x * d.x + d.y * d.y});
    setRow(out->m[2], d);
    setRow(out->m[3], position);
}

uint32_t zvbuSelectModel(struct QEN_OBJECT_DELMORMESH* mesh, int index) {
    if (index >= 0) {
        mesh->ActiveModel = index;
        // Models from 32 on have no bit of their own and show with every bit, as at binding.
        mesh->ModelMask = index < 32 ? 1u << index : 0xffffffffu;
    } else if (mesh->pScene && mesh->pScene->ModelCount == 1) {
        mesh->ActiveModel = 0;
        mesh->ModelMask = 1;
    } else {
        mesh->ActiveModel = -1;
        mesh->ModelMask = 0xffffffffu;
    }
    return mesh->ModelMask;
}

uint32_t zvbuSelectModelByName(struct QEN_OBJECT_DELMORMESH* mesh, const char* name) {
    const uint32_t id = qenOB_DELMORMESH_NameToElementID(name);
    return zvbuSelectModel(mesh, delmorScene_GetModelFromId(mesh->pScene, id));
}

namespace {

// Spawners that traced this level. Fewer than this many are waiting for their classes.
constexpr int kMaxPending = 40;
// Holds the callers' pointers, not copies, so the names must stay valid until the next reset. Only
// the first gTracedCount entries are read.
const char* gTraced[kMaxPending];
int gTracedCount;

cZVBUPENDINGSPAWNS gSilent;
// Never null, as zvbuPendingSpawnsInstall puts gSilent in place of a null table; zvbuPendingSpawns
// relies on that.
cZVBUPENDINGSPAWNS* gPending = &gSilent;

} // namespace

void zvbuPendingSpawn(const char* spawner) {
    for (int i = 0; i < gTracedCount; ++i) {
        if (std::strcmp(gTraced[i], spawner) == 0) {
            return;
        }
    }
    // With the list full the name is not stored, but the warning below still goes out.
    if (gTracedCount < kMaxPending) {
        gTraced[gTracedCount++] = spawner;
    }
    hlpWARNING("\"%s\": class not built yet, nothing spawned", spawner);
}

void zvbuPendingSpawnReset() {
    gTracedCount = 0;
}

cZVBUPENDINGSPAWNS* zvbuPendingSpawnsInstall(cZVBUPENDINGSPAWNS* table) {
    cZVBUPENDINGSPAWNS* previous = gPending;
    // The table is not owned: it must outlive its installation, and the caller can put the
    // returned one back.
    gPending = table ? table : &gSilent;
    return previous;
}

cZVBUPENDINGSPAWNS& zvbuPendingSpawns() {
    return *gPending;
}
