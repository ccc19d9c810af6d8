// The level engine: its tables and pools, the static block and the size-class allocator.

#include "CORE/Qen/Qen.h"

#include <climits>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "CORE/bbs/bbs.h"

// Builds, installs, resets and frees the level engine, and hands out memory from the current one.
// qenEN_Create makes the record with its pools but does not install it; qenEN_SetCurrent does, and
// the calls that take no engine argument work on that one. qenEN_Initialize then empties the tag
// lists and object pools for a level, and qenEN_Release destroys the level's objects before
// qenEN_Destroy frees the memory. Static memory comes from one block by moving a cursor, dynamic
// memory from six fixed-size pools while the game runs, and both fall back to the engine's memory
// pool.
sQENENGINE* qenEngine = nullptr;
int gSysDataSize = 0;

namespace {

// Objects of the game's classes hold their table pointer first, which the host aligns to its own
// width: static and dynamic blocks are rounded to it (4 bytes on the console).
constexpr int kObjectAlign = alignof(void*) > 4 ? int(alignof(void*)) : 4;
// The mask works because the alignment is a power of two: with 8, a size of 196 becomes 200 and
// 200 stays 200.
constexpr int alignObject(int size) {
    return (size + kObjectAlign - 1) & ~(kObjectAlign - 1);
}
// Slot counts and sizes pair up by index. The sizes must stay in ascending order, because
// qenEN_DynAlloc takes the first class that is large enough.
constexpr int kDynSlots[QEN_NUM_DYNPOOLS] = {1024, 512, 256, 64, 128, 128};
constexpr int kDynSizes[QEN_NUM_DYNPOOLS] = {16, 32, 64, 128, alignObject(196), 320};
// Configuration word that sizes each type pool, in pool order.
constexpr int kTypeCountWord[QEN_NUM_POOLED_TYPES] = {4, 5, 6, 7, 8, 10, 11};

// The order here must match kTypeCountWord, since the same index picks a pool's count and its
// record size. A type without an info row gets 4-byte slots.
int TypeRecordSize(int i) {
    static constexpr uint32_t order[QEN_NUM_POOLED_TYPES] = {
        QEN_OBJECT_XNODE, QEN_OBJECT_CAMERA,     QEN_OBJECT_XGONE, QEN_OBJECT_SPRITE,
        QEN_OBJECT_MESH,  QEN_OBJECT_DELMORMESH, QEN_OBJECT_LIGHT};
    const sQENOBTYPEINFO* row = qenOB_GetTypeInfo(order[i]);
    const int size = row ? row->RecordSize : 0;
    // A free slot links through its first word, and records stay word aligned.
    return size < 4 ? 4 : (size + 3) & ~3;
}

// Reads the configuration as an array of 32-bit words, so moving a field in that struct changes
// which count sizes which pool.
int ConfigWord(const sQENENGINECONFIG& c, int word) {
    return reinterpret_cast<const int32_t*>(&c)[word];
}

// The size is computed in 64 bits so that a large count cannot wrap before the check. 100 slots of
// 64 bytes need 6416 bytes, 16 of them beyond the slots.
sSAT* NewSat(sMEMX* memx, int count, int slotSize, const char* name) {
    const long long bytes = 16LL + (long long)count * slotSize;
    if (bytes > INT_MAX) {
        hlpERROR("\"Pool too large\" %s: %d x %d", name, count, slotSize);
        return nullptr;
    }
    auto* pool = static_cast<sSAT*>(memxAllocate(int(bytes), name, __FILE__, __LINE__, memx));
    if (pool) {
        satINIT(pool, count, slotSize);
    }
    return pool;
}

void FreeBlock(sMEMX* memx, void* block) {
    if (block) {
        memxFree(block, memx);
    }
}

// Serves both a failed creation and a normal destroy, so tables may still be null here. The script
// module and the static locations are freed to the engine's own pool and must have been allocated
// from it. The engine record itself is left to the caller.
void FreeTables(sQENENGINE* e) {
    sMEMX* m = e->pMemx;
    bbsDestroy(e->pBbsBuffer);
    e->pBbsBuffer = nullptr;
    FreeBlock(m, e->pSharedData);
    FreeBlock(m, e->pTags);
    FreeBlock(m, e->pObjectPool);
    FreeBlock(m, e->pOverflowPool);
    FreeBlock(m, e->pBehaviourPool);
    for (sSAT* pool : e->pTypePools) {
        FreeBlock(m, pool);
    }
    FreeBlock(m, e->pStatic);
    FreeBlock(m, e->ScriptThread.module);
    e->ScriptThread.module = nullptr;
    FreeBlock(m, e->pStaticLocations);
    for (sSAT* pool : e->pDynPools) {
        FreeBlock(m, pool);
    }
}

// A value of -1 means no tag, so a broadcast that starts at FirstTag ends at once after this
// reset.
void ResetTags(sQENENGINE* e) {
    for (int t = 0; t < e->Config.TagCount; ++t) {
        e->pTags[t] = sQENTAG{nullptr, -1, -1};
    }
    e->FirstTag = e->LastTag = -1;
}

} // namespace

sQENENGINE* qenEN_Create(sMEMX* memx, const sQENENGINECONFIG* config) {
    if (!memx || !config) {
        return nullptr;
    }
    // Negative counts or sizes are refused before anything is allocated; word 13 alone may be
    // negative.
    for (int w = 0; w < 15; ++w) {
        if (w != 13 && ConfigWord(*config, w) < 0) {
            hlpERROR("\"Bad engine configuration\": word %d is %d", w, ConfigWord(*config, w));
            return nullptr;
        }
    }
    // Tags travel as 16-bit signed numbers in the event calls, so a higher tag could not be
    // addressed. The limit also keeps the tag table's byte count within an int.
    if (config->TagCount > SHRT_MAX) {
        hlpERROR("\"Bad engine configuration\": %d tags", config->TagCount);
        return nullptr;
    }
    auto* e = static_cast<sQENENGINE*>(
        memxAllocate(int(sizeof(sQENENGINE)), "QEN_ENGINE", __FILE__, __LINE__, memx));
    if (!e) {
        return nullptr;
    }
    // Zeroed pointers let FreeTables skip whatever was not yet allocated when a later step fails.
    std::memset(e, 0, sizeof(*e));
    e->Config = *config;
    e->pMemx = memx;
    e->FirstTag = e->LastTag = -1;

    // Overflow records take whatever type record may land there, the largest included.
    int overflowSize = QEN_OVERFLOW_MIN_SIZE;
    for (int i = 0; i < QEN_NUM_POOLED_TYPES; ++i) {
        overflowSize = TypeRecordSize(i) > overflowSize ? TypeRecordSize(i) : overflowSize;
    }
    // Kept because qenEN_Initialize must rebuild the overflow pool with the slot size its block
    // was allocated for.
    e->OverflowRecordSize = overflowSize;

    // Failures are only collected from here on; the single check near the end frees everything in
    // one place.
    bool ok = true;
    const long long tagBytes = (long long)config->TagCount * sizeof(sQENTAG);
    e->pTags =
        static_cast<sQENTAG*>(memxAllocate(int(tagBytes), "QEN_TAGS", __FILE__, __LINE__, memx));
    ok = ok && (e->pTags || config->TagCount == 0);
    e->pObjectPool = NewSat(memx, config->ObjectCount, sizeof(sQENOBJECT), "QEN_OBJECTS");
    e->pOverflowPool = NewSat(memx, QEN_OVERFLOW_COUNT, overflowSize, "QEN_OVERFLOW");
    e->pBehaviourPool = NewSat(memx, config->BehaviourCount, sizeof(sQENBHVSLOT), "QEN_BHV");
    ok = ok && e->pObjectPool && e->pOverflowPool && e->pBehaviourPool;
    const long long sharedBytes = (long long)config->SharedDataCount * sizeof(void*);
    if (sharedBytes > INT_MAX) {
        ok = false;
    } else {
        e->pSharedData = static_cast<void**>(
            memxAllocate(int(sharedBytes), "QEN_SHAREDDATA", __FILE__, __LINE__, memx));
        ok = ok && (e->pSharedData || config->SharedDataCount == 0);
    }
    // One global serves all engines, so it follows the latest creation and not the current engine.
    gSysDataSize = config->SharedDataCount;
    for (int i = 0; i < QEN_NUM_POOLED_TYPES; ++i) {
        e->pTypePools[i] =
            NewSat(memx, ConfigWord(*config, kTypeCountWord[i]), TypeRecordSize(i), "QEN_TYPE");
        ok = ok && e->pTypePools[i];
    }
    e->UIDCounter = QEN_FIRST_UID;

    // With a size of zero there is no static block, and qenEN_AllocateStatic takes every request
    // from the memory pool.
    if (config->StaticDataSize != 0) {
        e->pStatic = static_cast<uint8_t*>(
            memxAllocate(config->StaticDataSize, "QEN_STATIC", __FILE__, __LINE__, memx));
        hlpTRACE2("Static data size: %d Kb", config->StaticDataSize / 1024);
        ok = ok && e->pStatic;
        e->pStaticCursor = e->pStatic;
        e->StaticSize = e->StaticLeft = e->pStatic ? config->StaticDataSize : 0;
    }
    for (int i = 0; i < QEN_NUM_DYNPOOLS; ++i) {
        e->pDynPools[i] = NewSat(memx, kDynSlots[i], kDynSizes[i], "QEN_DYN");
        ok = ok && e->pDynPools[i];
    }
    // No block sizes are configured: the platform keeps no block buffer stream anyway.
    e->pBbsBuffer = bbsCreate(memx, 0, 0, 0);
    for (int i = 0; i < 8; ++i) {
        e->ShadowBaseColors[i] = 255;
        e->ShadowColors[i] = 0xFFFFFFFFu;
    }
    if (!ok) {
        hlpERROR("\"Engine creation failed\"");
        FreeTables(e);
        void* record = e;
        memxFree(record, memx);
        return nullptr;
    }
    if (e->pTags) {
        ResetTags(e);
    }
    return e;
}

// Accepts null to leave no engine installed, and returns the previous engine so that the caller
// can put it back.
sQENENGINE* qenEN_SetCurrent(sQENENGINE* engine) {
    if (pGfxContext) {
        pGfxContext->ISP_DeleteCache();
    }
    sQENENGINE* previous = qenEngine;
    qenEngine = engine;
    // The script machine reaches the level's script state through the current engine.
    if (engine) {
        // These are addresses inside the engine record, which is why qenEN_Destroy installs an
        // empty level when the current engine goes away.
        qenVSSvc_SetLevel(sQENVSLEVEL{&engine->ScriptEngine, &engine->ScriptThread,
                                      engine->DrawHandlers, &engine->DrawHandlerCount,
                                      engine->UpdateHandlers, &engine->UpdateHandlerCount,
                                      engine->pMemx});
    } else {
        qenVSSvc_SetLevel(sQENVSLEVEL{});
    }
    if (engine && engine->pWorld) {
        qenISP_Set(engine->pWorld);
    }
    return previous;
}

sQENENGINE* qenEN_GetCurrent() {
    return qenEngine;
}

// Pools are rebuilt in place and no object is destroyed, so pointers to earlier objects or type
// records become stale. The dynamic pools and the static cursor are not touched. Returns 0 without
// a current engine.
int qenEN_Initialize() {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return 0;
    }
    ResetTags(e);
    qenSD_Initialize();
    qenISP_Reset(1);
    satINIT(e->pObjectPool, e->Config.ObjectCount, sizeof(sQENOBJECT));
    satINIT(e->pOverflowPool, QEN_OVERFLOW_COUNT, e->OverflowRecordSize);
    satINIT(e->pBehaviourPool, e->Config.BehaviourCount, sizeof(sQENBHVSLOT));
    for (int i = 0; i < QEN_NUM_POOLED_TYPES; ++i) {
        satINIT(e->pTypePools[i], ConfigWord(e->Config, kTypeCountWord[i]),
                e->pTypePools[i]->slotSize);
    }
    e->pCurrentCamera = nullptr;
    return 1;
}

int qenEN_Release() {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return 0;
    }
    for (int t = 0; t < e->Config.TagCount; ++t) {
        // The head is read afresh on each turn because a destroyed object leaves the list. If it
        // is still the head afterwards, the loop would never end without the break.
        while (sQENOBJECT* head = e->pTags[t].pFirst) {
            qenOB_Destroy(head);
            if (e->pTags[t].pFirst == head) {
                // Only queued, not destroyed: the game loop has not ended.
                hlpERROR("\"Release while the game runs\" tag %d", t);
                break;
            }
        }
    }
    qenSD_Release();
    qenBL_FreePriorityData(e->pMemx);
    return 1;
}

// Frees memory without destroying objects, so qenEN_Release has to run first, while this engine is
// still current.
void qenEN_Destroy(sQENENGINE* engine) {
    if (!engine) {
        return;
    }
    // Saved because the pool is still needed after the engine record is gone.
    sMEMX* memx = engine->pMemx;
    if (qenEngine == engine) {
        // The world's module state lives in this engine's pool: nothing of it may outlive it.
        qenISP_ForgetLevel();
    }
    FreeTables(engine);
    if (qenEngine == engine) {
        qenEngine = nullptr;
        qenVSSvc_SetLevel(sQENVSLEVEL{});
    }
    void* record = engine;
    memxFree(record, memx);
    memxCheckOverride(memx);
    memxGarbage(memx);
}

// Takes back all dynamic blocks at once; pointers handed out from these pools must not be used
// afterwards.
void qenEN_ResetDynPools() {
    if (!qenEngine) {
        return;
    }
    for (int i = 0; i < QEN_NUM_DYNPOOLS; ++i) {
        satINIT(qenEngine->pDynPools[i], kDynSlots[i], kDynSizes[i]);
    }
}

void* qenEN_AllocateStatic(int size) {
    sQENENGINE* e = qenEngine;
    if (!e || size < 0) {
        return nullptr;
    }
    // With an alignment of 8, a request for 13 bytes moves the cursor by 16. Blocks have no header
    // and cannot be returned one by one.
    const int rounded = alignObject(size);
    if (e->pStatic && rounded <= e->StaticLeft) {
        void* p = e->pStaticCursor;
        e->pStaticCursor += rounded;
        e->StaticLeft -= rounded;
        return p;
    }
    return memxAllocate(size, "QEN_STATIC", __FILE__, __LINE__, e->pMemx);
}

// Decides by address alone, over the whole block and not just the part handed out.
int qenEN_CheckStaticBlock(void* pointer) {
    sQENENGINE* e = qenEngine;
    if (!e || !e->pStatic) {
        return 0;
    }
    auto* p = static_cast<uint8_t*>(pointer);
    return p >= e->pStatic && p < e->pStatic + e->StaticSize ? 1 : 0;
}

// Pointers into the static block are ignored; only those that came from the memory pool are freed.
void qenEN_FreeStatic(void* pointer) {
    if (pointer && qenEngine && !qenEN_CheckStaticBlock(pointer)) {
        memxFree(pointer, qenEngine->pMemx);
    }
}

void* qenEN_DynAlloc(int size) {
    sQENENGINE* e = qenEngine;
    if (!e || size < 0) {
        return nullptr;
    }
    if (e->Flags & QEN_ENFLAG_RUNNING) {
        const int rounded = alignObject(size);
        for (int i = 0; i < QEN_NUM_DYNPOOLS; ++i) {
            // The first fit is the smallest one, and a full class spills into the next larger.
            // With an alignment of 8, 20 bytes round to 24 and try the 32-byte pool, then 64.
            // Requests above 320 bytes, or with all fitting pools full, go to static memory.
            if (kDynSizes[i] >= rounded) {
                if (void* p = satALLOC(e->pDynPools[i])) {
                    return p;
                }
            }
        }
    }
    return qenEN_AllocateStatic(size);
}

void qenEN_DynFree(void* pointer) {
    sQENENGINE* e = qenEngine;
    if (!pointer || !e) {
        return;
    }
    // The owner is found by address, so a block may be freed whether or not the game was running
    // when it was allocated. The engine it came from must be current.
    for (sSAT* pool : e->pDynPools) {
        if (satISSATPTR(pool, pointer)) {
            satFREE(pool, pointer);
            return;
        }
    }
    qenEN_FreeStatic(pointer);
}
