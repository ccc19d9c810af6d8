// Shared level data. Indices and slots come from level files and scripts: the table and the
// map slots are bounds-checked, and an index outside them reads as empty and stores nothing.

#include "CORE/Qen/Qen_SD.h"

#include <cstring>
#include <strings.h>

#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

namespace {

// Keeps a level's loaded data in two stores: the engine's table, where callers address it by
// index, and a linked list of three-pointer blocks that holds on-demand loads until they are freed
// together. Table lookups share one bounds check, so a missing engine or table behaves like an
// empty one. Maps go to the graphics context by slot instead, and the engine keeps their names so
// that qenSD_InitGfx can load them again. qenSD_JitInitialize starts the list; qenSD_JitRelease
// empties it.
struct JitBlock {
    void* data[3];
    JitBlock* next;
};

JitBlock* gJit = nullptr;

int Count() {
    return qenEngine ? qenEngine->Config.SharedDataCount : 0;
}

// Also ends the scans below: with no engine or no table it fails at index 0, so their loop bodies
// do not run.
bool InTable(int index) {
    return qenEngine && qenEngine->pSharedData && index >= 0 && index < Count();
}

void* At(int index) {
    return InTable(index) ? qenEngine->pSharedData[index] : nullptr;
}

// Gives 0 for null and for data without an entry, so searches test the pointer first; otherwise
// kind 0 would match empty slots.
uint32_t KindOf(void* data) {
    sGDBENTRIE* e = data ? gdbGetEntrieFromData(data) : nullptr;
    return e ? e->type : 0;
}

JitBlock* NewBlock() {
    if (!qenEngine) {
        return nullptr;
    }
    auto* block = static_cast<JitBlock*>(
        memxAllocate(sizeof(JitBlock), "jit list", __FILE__, __LINE__, qenEngine->pMemx));
    if (block) {
        *block = JitBlock{{nullptr, nullptr, nullptr}, gJit};
    }
    return block;
}

void Record(void* data) {
    if (!data) {
        return;
    }
    // Slots fill from 0 to 2, so a filled last slot means a full block. Seven loads leave blocks
    // of 1, 3 and 3 pointers, newest first.
    if (!gJit || gJit->data[2]) {
        auto* block = NewBlock();
        if (!block) {
            hlpERROR("\"Jit list\": no room, %p not recorded", data);
            return;
        }
        gJit = block;
    }
    for (void*& slot : gJit->data) {
        if (!slot) {
            slot = data;
            return;
        }
    }
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < QEN_NUM_MAPSLOTS;
}

} // namespace

void qenSD_Initialize() {
    if (!qenEngine) {
        return;
    }
    if (qenEngine->pSharedData) {
        // The pointers are cleared, not freed, so a table that still holds data must go through
        // qenSD_Release first.
        std::memset(qenEngine->pSharedData, 0, sizeof(void*) * unsigned(Count()));
    }
    uint32_t state = 1806;
    auto draw = [&state] {
        state = state * 1103515245u + 12345u;
        return state & 0x7FFFFFFFu;
    };
    for (uint32_t& colour : qenEngine->Palette) {
        uint32_t r = draw(), g = draw(), b = draw();
        // Red lands in the top byte and opaque alpha in the lowest: draws ending in 0x12, 0x34 and
        // 0x56 give 0x123456FF.
        colour = (r & 255) << 24 | (g & 255) << 16 | (b & 255) << 8 | 255;
    }
    const uint32_t first[6] = {0xFFFFFFFF, 0xFF0000FF, 0x00FF00FF,
                               0x0000FFFF, 0x000000FF, 0xFFFF00FF};
    std::memcpy(qenEngine->Palette, first, sizeof(first));
    for (auto& name : qenEngine->MapSlotNames) {
        name[0] = 0;
    }
}

void qenSD_Release() {
    for (int i = 0; InTable(i); ++i) {
        if (qenEngine->pSharedData[i]) {
            gdbFree(qenEngine->pSharedData[i]);
            qenEngine->pSharedData[i] = nullptr;
        }
    }
}

void qenSD_InitGfx() {
    if (!pGfxContext || !qenEngine) {
        return;
    }
    pGfxContext->ResetMapSlots();
    for (int slot = 0; slot < QEN_NUM_MAPSLOTS; ++slot) {
        if (!qenEngine->MapSlotNames[slot][0]) {
            continue;
        }
        sGDBMAP* map = gdbLoadMAP(qenEngine->MapSlotNames[slot]);
        // A failed load passes null on to the slot.
        pGfxContext->SetMapSlot(map, slot);
        if (map) {
            gdbFree(map);
        }
    }
    pGfxContext->SetColorTable(qenEngine->Palette);
}

void qenSD_InitAud() {}

sGDBENTRIE* qenSD_GetEntrieAt(int index) {
    void* data = At(index);
    return data ? gdbGetEntrieFromData(data) : nullptr;
}

// The table takes over data and frees what the slot held. On a bad index nothing is taken, so data
// stays the caller's to free.
void qenSD_SetEntrieAt(int index, void* data) {
    if (!InTable(index)) {
        hlpERROR("\"Shared data\": index %d outside the table", index);
        return;
    }
    void*& slot = qenEngine->pSharedData[index];
    if (slot && slot != data) {
        gdbFree(slot);
    }
    slot = data;
}

void qenSD_SetEntrie(void* data, int index) {
    qenSD_SetEntrieAt(index, data);
}

int qenSD_GetFreeEntrie() {
    for (int i = 0; InTable(i); ++i) {
        if (!qenEngine->pSharedData[i]) {
            return i;
        }
    }
    return -1;
}

// On -1 data was not stored and still belongs to the caller. Null data yields a free index but
// leaves that slot free.
int qenSD_SetNewEntrie(void* data) {
    int i = qenSD_GetFreeEntrie();
    if (i >= 0) {
        qenEngine->pSharedData[i] = data;
    }
    return i;
}

int qenSD_GetFirstEntrie(uint32_t kind) {
    for (int i = 0; InTable(i); ++i) {
        if (qenEngine->pSharedData[i] && KindOf(qenEngine->pSharedData[i]) == kind) {
            return i;
        }
    }
    return -1;
}

// Continues a walk begun by qenSD_GetFirstEntrie, taking the kind from the entry at index, so that
// slot must still be filled. With kinds A, B, A in slots 0 to 2, the walk for A gives 0, 2, then
// -1.
int qenSD_GetNextEntrie(int index) {
    void* data = At(index);
    if (!data) {
        return -1;
    }
    uint32_t kind = KindOf(data);
    for (int i = index + 1; InTable(i); ++i) {
        if (qenEngine->pSharedData[i] && KindOf(qenEngine->pSharedData[i]) == kind) {
            return i;
        }
    }
    return -1;
}

int qenSD_FindDataIdxByPtr(void* data) {
    for (int i = 0; data && InTable(i); ++i) {
        if (qenEngine->pSharedData[i] == data) {
            return i;
        }
    }
    return -1;
}

int qenSD_HoldsData(uint32_t word, uint32_t kind) {
    if (!word) {
        return 0;
    }
    for (int i = 0; InTable(i); ++i) {
        void* data = qenEngine->pSharedData[i];
        if (data && hostAddr(data) == word && KindOf(data) == kind) {
            return 1;
        }
    }
    for (const JitBlock* block = gJit; block; block = block->next) {
        for (void* data : block->data) {
            if (data && hostAddr(data) == word && KindOf(data) == kind) {
                return 1;
            }
        }
    }
    return 0;
}

// Compares hashes of the uppercased name, so case does not matter and two names with an equal hash
// count as the same.
int qenSD_FindDataIdxByName(const char* name) {
    uint32_t hash = uint32_t(hashDWordEncodeUppercase(name));
    for (int i = 0; InTable(i); ++i) {
        sGDBENTRIE* e = qenSD_GetEntrieAt(i);
        if (e && e->nameHash == hash) {
            return i;
        }
    }
    return -1;
}

void* qenSD_LoadKind(const char* name, uint32_t kind) {
    switch (kind) {
        case GDB_TYPE_SND:
            return gdbLoadSND(name);
        case GDB_TYPE_MBR:
            return gdbLoadMBR(name);
        case GDB_TYPE_MBA:
            return gdbLoadMBA(name);
        default:
            hlpERROR("\"Unkown Data Type!!\"");
            return nullptr;
    }
}

// Tries the hinted index, then the whole table, and loads only when both miss. A match by name is
// returned whatever its kind, and an empty name returns hint without checking it.
int qenSD_LoadData(const char* name, uint32_t kind, int hint) {
    if (!name || !name[0]) {
        return hint;
    }
    uint32_t hash = uint32_t(hashDWordEncodeUppercase(name));
    sGDBENTRIE* e = qenSD_GetEntrieAt(hint);
    if (e && e->nameHash == hash) {
        return hint;
    }
    int found = qenSD_FindDataIdxByName(name);
    if (found >= 0) {
        return found;
    }
    void* data = qenSD_LoadKind(name, kind);
    if (!data) {
        return -1;
    }
    int index = qenSD_SetNewEntrie(data);
    if (index < 0) {
        hlpERROR("\"Shared data\": table full, %s not kept", name);
        // Without a slot nothing would own the data, so it is freed here and index stays -1.
        gdbFree(data);
    }
    return index;
}

// The getters from here to qenSD_GetAniAt differ in name alone: none checks the kind, so the
// caller must know what the index holds.
void* qenSD_GetSndAt(int index) {
    return At(index);
}
void* qenSD_GetMeshAt(int index) {
    return At(index);
}
void* qenSD_GetDelMorMeshAt(int index) {
    return At(index);
}
void* qenSD_GetKeyAt(int index) {
    return At(index);
}
void* qenSD_GetRawAt(int index) {
    return At(index);
}
void* qenSD_GetMBAAt(int index) {
    return At(index);
}
void* qenSD_GetLTDAt(int index) {
    return At(index);
}
void* qenSD_GetAniAt(int index) {
    return At(index);
}

int qenSD_CheckMapValide(int slot) {
    return qenEngine && ValidSlot(slot) && qenEngine->MapSlotNames[slot][0] ? 1 : 0;
}

void qenSD_JitInitialize() {
    // Cleared first so that the new block ends the list. Earlier blocks are dropped without being
    // freed, so qenSD_JitRelease has to come before a second call.
    gJit = nullptr;
    gJit = NewBlock();
}

void qenSD_JitRelease() {
    while (gJit) {
        // Read before memxFree, since next lies inside the block being freed.
        JitBlock* next = gJit->next;
        for (void* data : gJit->data) {
            if (data) {
                gdbFree(data);
            }
        }
        void* block = gJit;
        if (qenEngine) {
            memxFree(block, qenEngine->pMemx);
        }
        gJit = next;
    }
}

// Reuses a slot whose name matches without regard to case, otherwise takes a free one. If the map
// fails to load, the free slot's number is still returned but its name is not set.
int qenSD_JitLoadMAP(const char* name) {
    if (!qenEngine || !pGfxContext) {
        return -1;
    }
    for (int slot = 0; slot < QEN_NUM_MAPSLOTS; ++slot) {
        if (qenEngine->MapSlotNames[slot][0] &&
            strcasecmp(qenEngine->MapSlotNames[slot], name) == 0) {
            return slot;
        }
    }
    int slot = pGfxContext->GetFreeMapSlot();
    if (!ValidSlot(slot)) {
        hlpERROR("\"Jit\": no free map slot for %s", name);
        return -1;
    }
    sGDBMAP* map = gdbLoadMAP(name);
    if (!map) {
        return slot;
    }
    std::strncpy(qenEngine->MapSlotNames[slot], name, 31);
    qenEngine->MapSlotNames[slot][31] = 0;
    pGfxContext->SetMapSlot(map, slot);
    gdbFree(map);
    return slot;
}

// Records no name, so a repeated call loads both maps again and qenSD_InitGfx does not restore
// them.
int qenSD_JitLoadALPHAMAP(const char* name, const char* alphaName) {
    if (!pGfxContext) {
        return -1;
    }
    int slot = pGfxContext->GetFreeMapSlot();
    if (!ValidSlot(slot)) {
        hlpERROR("\"Jit\": no free map slot for %s", name);
        return -1;
    }
    sGDBMAP* map = gdbLoadMAP(name);
    sGDBMAP* alpha = gdbLoadMAP(alphaName);
    pGfxContext->SetAlphaMapSlot(map, alpha, slot);
    if (map) {
        gdbFree(map);
    }
    if (alpha) {
        gdbFree(alpha);
    }
    return slot;
}

sGDBSND* qenSD_JitLoadSND(const char* name) {
    sGDBSND* data = gdbLoadSND(name);
    // From here the list owns the data and qenSD_JitRelease frees it, so callers must not.
    // Recording ignores null, which lets a failed load pass straight through.
    Record(data);
    if (data && pAudContext) {
        pAudContext->RemapWaveTable(data);
    }
    return data;
}

sGDBMLT* qenSD_JitLoadMLT(const char* name) {
    sGDBMLT* data = gdbLoadMLT(name);
    Record(data);
    return data;
}

_GDB_DELMOR_SCENE* qenSD_JitLoadMBR(const char* name) {
    _GDB_DELMOR_SCENE* data = gdbLoadMBR(name);
    Record(data);
    return data;
}

sGDBMBA* qenSD_JitLoadMBA(const char* name) {
    sGDBMBA* data = gdbLoadMBA(name);
    Record(data);
    return data;
}
