// Scene objects: creation, deferred destruction, look-ups and the default operation table.

#include "CORE/Qen/Qen.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_STS.h"

namespace {

// Shared answers of the default table.
sMTHXFORM gSharedXForm;
// qenOB_AddForgetHook fills the slots from the front and nothing here empties one, so the first
// null slot marks the end of the list.
QEN_FORGETHOOK gForgetHooks[16];
sQENBOUNDVOL gSharedBound;

// Reached by qenOB_Destroy for a type that put no Release of its own in its table. It frees
// nothing, but the object and type records still go back to their pools afterwards in OB_Release.
void DefRelease(sQENOBJECT*) {
    hlpERROR("\"Release not handled\"");
}
sQENVTABLE* DefGetVTablePtr(sQENOBJECT*) {
    return qenOB_GetDefaultVTable();
}

// Answers with one shared identity transform, built on the first call: a zero in the first
// diagonal element means it has not been filled yet. Writing through the returned pointer changes
// the answer for other objects that use this default.
sMTHXFORM* DefGetXFormPtr(sQENOBJECT*) {
    if (gSharedXForm.Ref.m[0][0] != 1.0f) {
        gSharedXForm = sMTHXFORM{};
        for (int i = 0; i < 3; ++i) {
            gSharedXForm.Ref.m[i][i] = 1.0f;
            gSharedXForm.IRef.m[i][i] = 1.0f;
        }
    }
    return &gSharedXForm;
}

void DefGetPosition(sQENOBJECT*, MTH_VECTOR3* out) {
    *out = MTH_VECTOR3{0.0f, 0.0f, 0.0f};
}
void DefNothing(sQENOBJECT*) {}
void DefSetPosition(sQENOBJECT*, MTH_VECTOR3*) {}

// The answer is one static volume, cleared again by the next call, so a caller that needs two
// bounds at once must copy the first. An XNODE's type record is a bare sMTHXFORM, which gives a
// bound of zero size and zero radius at the node's position. Other types get an all-zero volume.
sQENBOUNDVOL* DefGetBoundPtr(sQENOBJECT* object) {
    std::memset(&gSharedBound, 0, sizeof(gSharedBound));
    if (object->Type == QEN_OBJECT_XNODE && object->pTypeData) {
        // The node's translation: row 3 of its direct matrix.
        const float* row = static_cast<const sMTHXFORM*>(object->pTypeData)->Ref.m[3];
        const MTH_VECTOR3 at{row[0], row[1], row[2]};
        gSharedBound.WMin = at;
        gSharedBound.WMax = at;
        gSharedBound.WCenter = at;
    }
    return &gSharedBound;
}

int DefGetLocationCellID(sQENOBJECT*) {
    return 0;
}

// ORs the bits into the display-cache word inside the type record. The type's row gives the byte
// offset of that word, and -1 means the type has none. Bits accumulate, so a second call does not
// undo the request of the first.
void DefInvalidateDC(sQENOBJECT* object, uint32_t bits) {
    if (object->Type != QEN_OBJECT_XGONE && object->Type != QEN_OBJECT_MESH) {
        return;
    }
    const sQENOBTYPEINFO* info = qenOB_GetTypeInfo(object->Type);
    if (!info || info->DCWordOffset < 0 || !object->pTypeData) {
        return;
    }
    uint32_t word;
    uint8_t* at = static_cast<uint8_t*>(object->pTypeData) + info->DCWordOffset;
    std::memcpy(&word, at, 4);
    word |= bits;
    std::memcpy(at, &word, 4);
}

// Types other than XGONE and MESH are ignored even if they own a display cache; such a type must
// free it in its own Release, as the surface volumes do. Without a graphics context the call does
// nothing.
void DefFreeDC(sQENOBJECT* object) {
    if ((object->Type == QEN_OBJECT_XGONE || object->Type == QEN_OBJECT_MESH) && pGfxContext) {
        pGfxContext->FreeDisplayCache(object);
    }
}

void DefMakeDC(sQENOBJECT* object) {
    if ((object->Type == QEN_OBJECT_XGONE || object->Type == QEN_OBJECT_MESH) && pGfxContext) {
        pGfxContext->MakeDisplayCache(object);
    }
}

// Returns the flag bit itself, so compare the result with zero and not with 1.
int DefIsDrawn(sQENOBJECT* object) {
    return int(object->Flags & QEN_OBFLAG_DRAWN);
}
void DefFillHitRay(sQENOBJECT*, sQENHITRAY*) {}
void DefFillHitVol(sQENOBJECT*, sQENHITVOL*) {}

// Filled by position: the order must follow the members of sQENVTABLE exactly, since several
// entries share a signature and a swap would still compile. Types with their own behaviour copy
// this table and replace entries in the copy.
sQENVTABLE DefaultVTable = {
    DefRelease, DefGetVTablePtr,      DefGetXFormPtr, DefGetPosition,  DefSetPosition,
    DefNothing, DefGetBoundPtr,       DefNothing,     DefNothing,      DefNothing,
    DefNothing, DefGetLocationCellID, DefNothing,     DefInvalidateDC, DefFreeDC,
    DefMakeDC,  DefIsDrawn,           DefFillHitRay,  DefFillHitVol,
};

// Gives each record back to the pool that holds it: an object may mix an object-pool record
// with an overflow type record, so the overflow flag alone cannot tell.
void GiveBack(sSAT* typePool, void* record) {
    // A null record is accepted because qenOB_Create releases an object whose type record could
    // not be allocated.
    if (!record) {
        return;
    }
    sSAT* overflow = qenEngine->pOverflowPool;
    if (typePool && satISSATPTR(typePool, record)) {
        satFREE(typePool, record);
    } else if (overflow && satISSATPTR(overflow, record)) {
        satFREE(overflow, record);
    } else {
        hlpERROR("\"Record of no pool\" %p", record);
    }
}

void OB_Release(sQENOBJECT* object) {
    // The type selects the pool, so it is read and the type record returned while the object
    // record is still held. The object record goes last, as its fields are used up to that point.
    const int i = qenOB_TypePoolIndex(object->Type);
    GiveBack(i < 0 ? nullptr : qenEngine->pTypePools[i], object->pTypeData);
    object->pTypeData = nullptr;
    // Code that kept the object checks its UID on use (sQENKEPTOBJECT).
    object->UID = 0;
    GiveBack(qenEngine->pObjectPool, object);
}

// Also false when there is no engine, which lets callers such as qenOB_GetFirstByTag index pTags
// without a separate engine check.
bool TagInRange(int16_t tag) {
    return qenEngine && tag >= 0 && tag < qenEngine->Config.TagCount;
}

} // namespace

sQENVTABLE* qenOB_GetDefaultVTable() {
    return &DefaultVTable;
}

// QEN_OBJECT_UNUSED4096 has a pool of its own outside pTypePools, so it is tested before the row
// look-up. Null means the type has no row.
sSAT* SatFromType(uint32_t type) {
    if (type == QEN_OBJECT_UNUSED4096) {
        return qenEngine->pPool4096;
    }
    const int i = qenOB_TypePoolIndex(type);
    if (i < 0) {
        hlpERROR("\"Bad type\"");
        return nullptr;
    }
    return qenEngine->pTypePools[i];
}

// Takes two records, one for the object and one for its type data, and returns null with both
// given back if either cannot be had. A nonzero priority lets each of the two fall back to the
// overflow pool on its own; priority 0 fails as soon as the regular pool is full.
sQENOBJECT* qenOB_Create(uint32_t type, int16_t tag, uint32_t priority) {
    sQENENGINE* e = qenEngine;
    if (!e) {
        hlpERROR("\"No engine\"");
        return nullptr;
    }
    if (!TagInRange(tag)) {
        hlpERROR("\"Bad tag\" %d (tag count %d)", tag, e->Config.TagCount);
        return nullptr;
    }
    bool overflow = false;
    auto* object = static_cast<sQENOBJECT*>(satALLOC(e->pObjectPool));
    if (!object) {
        if (priority != 0) {
            object = static_cast<sQENOBJECT*>(satALLOC(e->pOverflowPool));
            overflow = true;
        }
        if (!object) {
            hlpERROR("Too many objects /Priority(0x%08x), mate!!!!", priority);
            return nullptr;
        }
    }
    // Cleared before the type record is sought: the failure paths below then find pTypeData null
    // and do not return a stale pointer to a pool.
    std::memset(object, 0, sizeof(*object));
    if (overflow) {
        object->Flags |= QEN_OBFLAG_OVERFLOW;
    }
    object->Type = type;

    sSAT* pool = SatFromType(type);
    if (!pool) {
        GiveBack(e->pObjectPool, object);
        return nullptr;
    }
    // Remembers how many bytes the record really has. An overflow slot has its own size, and
    // clearing it by the regular pool's slot size could run past its end or leave old data behind.
    int recordSize = pool->slotSize;
    void* record = satALLOC(pool);
    if (!record) {
        if (priority != 0) {
            record = satALLOC(e->pOverflowPool);
            recordSize = e->OverflowRecordSize;
        }
        if (!record) {
            OB_Release(object);
            hlpERROR("Too many objects of this kind(%d)/Priority(0x%08x), mate!!!!", int(type),
                     priority);
            return nullptr;
        }
        // Set when either record came from overflow, so the flag does not tell which one; GiveBack
        // asks the pools instead.
        object->Flags |= QEN_OBFLAG_OVERFLOW;
    }
    object->pTypeData = record;
    object->UID = e->UIDCounter++;
    qenTM_AddToTagLinks(object, tag);
    if (e->Flags & QEN_ENFLAG_RUNNING) {
        object->Flags |= QEN_OBFLAG_CREATEDINGAME;
    }
    object->Flags |= QEN_OBFLAG_NEW;
    // The default table must be in place before the type's Initialize runs, since an initialiser
    // may call through it, copy it or replace it.
    object->pVTable = &DefaultVTable;
    object->ZoneId = -1;
    object->pBehaviour = nullptr;
    object->DrawStamp = 1;
    object->DynHandle = 0;
    std::memset(record, 0, recordSize);

    // Runs last, on a cleared record and an object already linked under its tag, so an initialiser
    // may use the object's other fields. A type without a row or without an initialiser keeps the
    // zeroed record.
    const sQENOBTYPEINFO* info = qenOB_GetTypeInfo(type);
    if (info && info->Initialize) {
        info->Initialize(object);
    }
    return object;
}

// While the engine runs, destruction is put off: the object is queued and stays linked and
// findable until qenOB_FlushDestroyQueue. When the engine is not running, or during the flush, it
// is torn down at once. Returns 1 when the object is destroyed or queued, including when it was
// queued before, and 0 when nothing was done.
int qenOB_Destroy(sQENOBJECT* object) {
    sQENENGINE* e = qenEngine;
    if (!object || !e) {
        return 0;
    }
    if ((e->Flags & QEN_ENFLAG_RUNNING) && !(e->Flags & QEN_ENFLAG_DESTROYFLUSH)) {
        if (object->Flags & QEN_OBFLAG_DESTROYQUEUED) {
            return 1;
        }
        if (e->DestroyCount >= QEN_MAX_DESTROY) {
            // The object stays alive and updated; the caller may destroy it next frame.
            hlpERROR("\"Destroy queue full\": object %u not destroyed", object->UID);
            return 0;
        }
        // The object lives on until the flush, but its behaviour gets no more updates in the
        // meantime.
        if (object->pBehaviour) {
            object->pBehaviour->Flags &= ~QEN_BHV_UPDATE;
        }
        e->DestroyQueue[e->DestroyCount++] = object;
        object->Flags |= QEN_OBFLAG_DESTROYQUEUED;
        return 1;
    }
    // A queued object destroyed at once must leave the queue, or the flush would reach a
    // freed record.
    if (object->Flags & QEN_OBFLAG_DESTROYQUEUED) {
        qenOB_RemoveFromDestroy(object);
    }
    object->Flags &= ~QEN_OBFLAG_DESTROYQUEUED;
    qenBH_Detach(object);
    // Hooks run before Release, while the type record and what it owns are still intact, so a hook
    // may read the object.
    for (QEN_FORGETHOOK hook : gForgetHooks) {
        if (hook) {
            hook(object);
        }
    }
    // Frees what the type record owns. It has to come before OB_Release, which gives back the
    // record holding those pointers.
    object->pVTable->Release(object);
    qenTM_RemoveFromTagLinks(object);
    // Nothing may keep pointing at the record once it goes back to its pool.
    qenEV_ForgetObject(object);
    qenGL_ForgetObject(object);
    gfxForgetTOCObject(object);
    qenSTS_ForgetObject(object);
    qenISP_BVT_ForgetObject(object);
    if (object->Flags & QEN_OBFLAG_DYNAMIC) {
        qenISP_ReleaseDynamic(object);
    }
    OB_Release(object);
    return 1;
}

// Adding the same hook twice keeps one entry and still reports success. False means the 16 slots
// are taken and the hook will not be called.
bool qenOB_AddForgetHook(QEN_FORGETHOOK hook) {
    for (QEN_FORGETHOOK& slot : gForgetHooks) {
        if (slot == hook) {
            return true;
        }
        if (!slot) {
            slot = hook;
            return true;
        }
    }
    return false;
}

// Empties the object's slot without closing the gap, so the entries keep their places and a flush
// in progress can go on counting. DestroyCount does not drop, so the slot stays used up until the
// flush ends.
int qenOB_RemoveFromDestroy(sQENOBJECT* object) {
    sQENENGINE* e = qenEngine;
    if (!object || !e || !(object->Flags & QEN_OBFLAG_DESTROYQUEUED)) {
        return 0;
    }
    object->Flags &= ~QEN_OBFLAG_DESTROYQUEUED;
    for (int i = e->DestroyCount - 1; i >= 0; --i) {
        if (e->DestroyQueue[i] == object) {
            e->DestroyQueue[i] = nullptr;
            return 1;
        }
    }
    return 0;
}

void qenOB_FlushDestroyQueue() {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    // With this flag set qenOB_Destroy acts at once instead of queueing again. If destroying one
    // object also destroys another that is still queued, that one's slot is nulled and the loop
    // passes over it.
    e->Flags |= QEN_ENFLAG_DESTROYFLUSH;
    for (int i = 0; i < e->DestroyCount; ++i) {
        sQENOBJECT* object = e->DestroyQueue[i];
        if (object) {
            e->DestroyQueue[i] = nullptr;
            object->Flags &= ~QEN_OBFLAG_DESTROYQUEUED;
            qenOB_Destroy(object);
        }
    }
    e->DestroyCount = 0;
    e->Flags &= ~QEN_ENFLAG_DESTROYFLUSH;
}

// ---------------------------------------------------------------------------------------------
// Look-ups over the used-tag chain.

namespace {

// Searches from start to the end of its tag's list, then the lists of the used tags that follow.
// With used tags 2 and 5 and a start in tag 2, the rest of tag 2 is searched first and then tag 5.
// Tag -1 ends the chain.
template <typename Match> sQENOBJECT* FindFrom(sQENOBJECT* start, int16_t tag, Match match) {
    sQENENGINE* e = qenEngine;
    for (sQENOBJECT* o = start; o; o = o->pNext) {
        if (match(o)) {
            return o;
        }
    }
    for (int16_t t = tag < 0 ? -1 : e->pTags[tag].NextUsed; t != -1; t = e->pTags[t].NextUsed) {
        for (sQENOBJECT* o = e->pTags[t].pFirst; o; o = o->pNext) {
            if (match(o)) {
                return o;
            }
        }
    }
    return nullptr;
}

template <typename Match> sQENOBJECT* FindFirst(Match match) {
    sQENENGINE* e = qenEngine;
    if (!e || e->FirstTag < 0) {
        return nullptr;
    }
    return FindFrom(e->pTags[e->FirstTag].pFirst, e->FirstTag, match);
}

} // namespace

// A linear walk over the linked objects, so its cost grows with the scene. An object waiting in
// the destroy queue is still linked and can be returned.
sQENOBJECT* qenOB_FindByUID(uint32_t uid) {
    return FindFirst([uid](sQENOBJECT* o) { return o->UID == uid; });
}

sQENOBJECT* qenOB_FindFirstByType(uint32_t type) {
    return FindFirst([type](sQENOBJECT* o) { return o->Type == type; });
}

// Continues after the given object, reading its type, tag and link. Fetch the next object before
// destroying this one, since an immediate destroy unlinks it and frees its record.
sQENOBJECT* qenOB_FindNextByType(sQENOBJECT* object) {
    if (!object || !qenEngine) {
        return nullptr;
    }
    const uint32_t type = object->Type;
    return FindFrom(object->pNext, object->Tag, [type](sQENOBJECT* o) { return o->Type == type; });
}

namespace {
bool HasFnc(sQENOBJECT* o, QEN_EVENTFNC f) {
    return o->pBehaviour && o->pBehaviour->pEventFnc == f;
}
} // namespace

sQENOBJECT* qenOB_FindFirstByBehaviour(QEN_EVENTFNC function) {
    return FindFirst([function](sQENOBJECT* o) { return HasFnc(o, function); });
}

// The function to match is read from the object's present behaviour, so the search ends with null
// once that behaviour has been detached.
sQENOBJECT* qenOB_FindNextByBehaviour(sQENOBJECT* object) {
    if (!object || !object->pBehaviour || !qenEngine) {
        return nullptr;
    }
    const QEN_EVENTFNC function = object->pBehaviour->pEventFnc;
    return FindFrom(object->pNext, object->Tag,
                    [function](sQENOBJECT* o) { return HasFnc(o, function); });
}

sQENOBJECT* qenOB_GetFirstByTag(int16_t tag) {
    if (!TagInRange(tag)) {
        hlpERROR("\"Bad tag\" %d", tag);
        return nullptr;
    }
    return qenEngine->pTags[tag].pFirst;
}

sQENOBJECT* qenOB_GetNextByTag(sQENOBJECT* object) {
    return object ? object->pNext : nullptr;
}
sQENOBJECT* qenOB_GetPrevByTag(sQENOBJECT* object) {
    return object ? object->pPrev : nullptr;
}

// Walks the whole list of the tag. A bad tag is reported by qenOB_GetFirstByTag and gives null, as
// an empty tag does.
sQENOBJECT* qenOB_GetLastByTag(int16_t tag) {
    sQENOBJECT* o = qenOB_GetFirstByTag(tag);
    while (o && o->pNext) {
        o = o->pNext;
    }
    return o;
}

// Transforms the eight corners of the object-space box and wraps them in a world-aligned box, so a
// rotated object gets a looser fit. OMin and OMax must be set beforehand.
void qenOB_WorldBoundFromBox(const sMTHXFORM* xform, sQENBOUNDVOL* bound) {
    sQENBOUNDVOL& b = *bound;
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i choose max or min per axis: i = 5 takes x max, y min and z max.
        MTH_VECTOR3 c{(i & 1) ? b.OMax.x : b.OMin.x, (i & 2) ? b.OMax.y : b.OMin.y,
                      (i & 4) ? b.OMax.z : b.OMin.z};
        mthX_ApplyV3(xform, &c);
        if (i == 0) {
            b.WMin = b.WMax = c;
            continue;
        }
        b.WMin = {c.x < b.WMin.x ? c.x : b.WMin.x, c.y < b.WMin.y ? c.y : b.WMin.y,
                  c.z < b.WMin.z ? c.z : b.WMin.z};
        b.WMax = {c.x > b.WMax.x ? c.x : b.WMax.x, c.y > b.WMax.y ? c.y : b.WMax.y,
                  c.z > b.WMax.z ? c.z : b.WMax.z};
    }
    // The radius is half the diagonal of the world box. From (0,0,0) to (2,4,4) the centre is
    // (1,2,2) and the radius 3.
    b.WCenter = mth::scale(mth::add(b.WMin, b.WMax), 0.5f);
    b.WRadius = mth::length(mth::sub(b.WCenter, b.WMin));
}
