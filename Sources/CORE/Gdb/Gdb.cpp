// The graphics database index: the entry table read once per level, lookups by name hash,
// reference counts, and the release of loaded records by type.
//
// The index comes from a file: entry containers before the count or beyond it are passed
// over, names longer than the buffer are cut, and a record handed back must be the loaded
// record of an entry of the open table before anything is released.

#include "CORE/Gdb/Gdb.h"

#include <cstdint>
#include <cstring>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Stream.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorRead.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/GdbModule.h"

namespace {

constexpr uint32_t kContainer = 0x80000001;
// Count and name chunks can share id 1 because they are read at different levels: the count
// directly inside an index container, the name inside an entry container.
constexpr uint32_t kCountChunk = 1;
constexpr uint32_t kNameChunk = 1;
constexpr uint32_t kTypeChunk = 4;
constexpr unsigned kNameCapacity = 31;
constexpr uint32_t kEntryBytes = 8; // an entry container's header

// A non-null table is what marks the database as open, even with no entries; NumEntries bounds
// every walk over it. Entry pointers handed out point into this block, so they die when it is
// replaced or released.
sGDBENTRIE* pEntries = nullptr;
int32_t NumEntries = 0;
sMEMX* pMemx = nullptr;
sStream GdbStream;
sGDBENTRIE* pSavedEntries = nullptr;
sMEMX* pSavedMemx = nullptr;

// Blocks go back to whatever pool pMemx names at the time of the call, so pMemx may change only
// after the blocks taken from the old pool are released. Null is accepted, which lets callers pass
// optional members unchecked.
void Release(void* block) {
    if (block) {
        memxFree(block, pMemx);
    }
}

// Records of the kinds that have no loader, as their release walks them.
struct sSoundSet {
    ConsolePtr<sGDBENTRIE> entry;
    uint16_t count;
    ConsolePtr<void> block;
    ConsolePtr<sGDBSND> sounds;
};
static_assert(sizeof(sSoundSet) == 16);
struct sOneBlock {
    ConsolePtr<sGDBENTRIE> entry;
    ConsolePtr<void> block;
};
static_assert(sizeof(sOneBlock) == 8);
struct sTwoBlocks {
    ConsolePtr<sGDBENTRIE> entry;
    ConsolePtr<void> first;
    ConsolePtr<void> second;
};
static_assert(sizeof(sTwoBlocks) == 12);

// Tells whether a pointer is exactly the start of a slot in the open table. With 3 entries of 16
// bytes, offset 32 is slot 2 and passes, 40 fails the remainder test and 48 gives index 3, which
// is refused. An address below the table wraps to a huge unsigned offset and fails too.
bool Owned(const sGDBENTRIE* entry) {
    if (!pEntries || !entry) {
        return false;
    }
    uintptr_t at = reinterpret_cast<uintptr_t>(entry) - reinterpret_cast<uintptr_t>(pEntries);
    return at % sizeof(sGDBENTRIE) == 0 && at / sizeof(sGDBENTRIE) < uint32_t(NumEntries);
}

// A table of count entries (room for one at least, so an empty database is still open).
bool AllocateTable(uint32_t count) {
    // Keeps the byte size within the int that memxAllocate is given: at most 134217727 entries, or
    // 2147483632 bytes.
    if (count > uint32_t(INT32_MAX) / sizeof(sGDBENTRIE)) {
        hlpERROR("\"Gdb\": index of %u entries refused", count);
        return false;
    }
    unsigned bytes = unsigned(sizeof(sGDBENTRIE)) * (count ? count : 1);
    auto* table =
        static_cast<sGDBENTRIE*>(memxAllocate(int(bytes), "GdbEntries", __FILE__, __LINE__, pMemx));
    if (!table) {
        return false;
    }
    // Slots that no entry container fills stay at zero: type 0, no references, no data.
    std::memset(table, 0, bytes);
    // The old table goes only once the new one exists, so a failed allocation leaves the previous
    // table and its count as they were.
    Release(pEntries);
    pEntries = table;
    NumEntries = int32_t(count);
    return true;
}

void ReadEntry(sUFO* ufo, sGDBENTRIE* entry) {
    *entry = sGDBENTRIE{};
    sUFO_ChunkHeader h;
    while (ufoGetChunkHeader(ufo, &h)) {
        if (h.id == kNameChunk) {
            char name[kNameCapacity + 1];
            unsigned length = gdbReadBounded(ufo, name, kNameCapacity);
            // gdbReadBounded stores at most 31 bytes, so the terminator always fits; the hash of a
            // longer name covers only its first 31.
            name[length] = 0;
            entry->nameHash = uint32_t(hashDWordEncodeUppercase(name));
        } else if (h.id == kTypeChunk) {
            ufoGetChunkData<uint32_t>(ufo, &entry->type);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

// Fills the table in file order. The count chunk must precede the entries, and a further count
// chunk starts again with a fresh table at slot 0.
void ReadIndex(sUFO* ufo) {
    int32_t next = 0;
    bool counted = false;
    sUFO_ChunkHeader h;
    while (ufoGetChunkHeader(ufo, &h)) {
        if (h.id == kCountChunk) {
            uint32_t count = 0;
            // Each entry is a container of its own in the rest of the index: lookups walk
            // the table, so it holds no more entries than the index has room for.
            const uint32_t room = delmor::bytesAfter(ufo) / kEntryBytes;
            ufoGetChunkData<uint32_t>(ufo, &count);
            if (count > room) {
                hlpERROR("\"Gdb\": index of %u entries holds %u at most", count, room);
                count = room;
            }
            // When the allocation fails, counted turns false and the entries that follow are
            // skipped instead of being written to an older table.
            counted = AllocateTable(count);
            next = 0;
        } else if (h.id == kContainer) {
            if (!counted || next >= NumEntries) {
                hlpERROR("\"Gdb\": entry %d %s the index count passed over", next,
                         counted ? "beyond" : "before");
                ufoSkipChunk(ufo);
                continue;
            }
            ReadEntry(ufo, &pEntries[next++]);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

} // namespace

sMEMX* gdbPool() {
    return pMemx;
}

// Reads the current chunk into a buffer of limited size and returns the bytes obtained, without
// adding a terminator. A chunk of 40 bytes with capacity 31 stores 31 and reads the other 9 away.
unsigned gdbReadBounded(sUFO* ufo, void* destination, unsigned capacity) {
    if (!ufo->top) {
        return 0;
    }
    const unsigned size = ufo->top->size;
    const unsigned kept = size < capacity ? size : capacity;
    unsigned got = kept ? ufoReadPieces(ufo, destination, kept, kept, kept) : 0;
    if (size > kept) {
        hlpERROR("\"Gdb\": chunk %08X of %u bytes cut to %u", ufo->top->id, size, kept);
        uint8_t piece[UFO_SKIP_PIECE];
        for (unsigned left = size - kept; left;) {
            unsigned n = left < UFO_SKIP_PIECE ? left : UFO_SKIP_PIECE;
            // A short read ends the draining, since left would otherwise never be sure to reach
            // zero.
            if (ufoReadPieces(ufo, piece, n, n, n) != n) {
                break;
            }
            left -= n;
        }
    }
    ufoSkipChunk(ufo);
    return got;
}

// Refuses to run while a table is open. On success GdbStream stays open, because the entry loaders
// go on reading from it.
bool gdbInitialize(const char* name, sMEMX* pool) {
    if (pEntries) {
        return false;
    }
    pMemx = pool;
    NumEntries = 0;
    gdbForgetFallbackMap();
    if (!strmOpenFileStream(&GdbStream, name, "rb")) {
        hlpERROR("\"Gdb\": cannot open %s", name ? name : "(null)");
        return false;
    }
    sUFO ufo;
    ufoStreamOpen(&GdbStream, &ufo);
    ufoSetCloseStreamFlag(&ufo, 0);
    sUFO_ChunkHeader h;
    if (ufoGetChunkHeader(&ufo, &h)) {
        if (h.id == kContainer) {
            while (ufoGetChunkHeader(&ufo, &h)) {
                if (h.id == kContainer) {
                    ReadIndex(&ufo);
                } else {
                    ufoSkipChunk(&ufo);
                }
            }
        }
        ufoEndMaster(&ufo);
    }
    // A file that gave no table still opens as an empty database: one zeroed slot with NumEntries
    // 0, so lookups find nothing.
    if (!pEntries && !AllocateTable(0)) {
        GdbStream.Close(&GdbStream);
        return false;
    }
    return true;
}

// Frees the table but not the records its entries point to; those must go through gdbFree first,
// which refuses them once the table is gone.
bool gdbRelease() {
    if (!pEntries) {
        return false;
    }
    Release(pEntries);
    pEntries = nullptr;
    NumEntries = 0;
    gdbForgetFallbackMap();
    memxCheckOverride(pMemx);
    // The leak check comes after the table is freed, so the table itself is not among the blocks
    // still held.
    memxCheckLeaks(pMemx);
    GdbStream.Close(&GdbStream);
    return true;
}

sGDBENTRIE* gdbReleaseAndPop() {
    // Must come before pMemx is switched, as the current table belongs to the current pool.
    Release(pEntries);
    pEntries = pSavedEntries;
    pMemx = pSavedMemx;
    pSavedEntries = nullptr;
    pSavedMemx = nullptr;
    if (!pEntries) {
        NumEntries = 0;
    }
    gdbForgetFallbackMap();
    return pEntries;
}

// A linear search in which the first match wins, so a later entry with the same hash is not
// reached.
sGDBENTRIE* _findentrie(uint32_t hash) {
    for (int32_t i = 0; pEntries && i < NumEntries; ++i) {
        if (pEntries[i].nameHash == hash) {
            return &pEntries[i];
        }
    }
    return nullptr;
}

// Uses the same hash function as ReadEntry; the two must stay in step or names stop matching.
sGDBENTRIE* _findentrie(const char* name) {
    return name ? _findentrie(uint32_t(hashDWordEncodeUppercase(name))) : nullptr;
}

sGDBENTRIE* gdbGetEntrie(const char* name) {
    return _findentrie(name);
}

sGDBENTRIE* gdbGetEntrie(uint32_t hash) {
    return _findentrie(hash);
}

sGDBENTRIE* gdbGetFirstEntrie(int type) {
    for (int32_t i = 0; pEntries && i < NumEntries; ++i) {
        if (pEntries[i].type == uint32_t(type)) {
            return &pEntries[i];
        }
    }
    return nullptr;
}

// Continues after the given entry in table order and keeps to its type. Starting from
// gdbGetFirstEntrie and repeating until null visits each entry of one type once.
sGDBENTRIE* gdbGetNextEntrie(sGDBENTRIE* entry) {
    if (!Owned(entry)) {
        return nullptr;
    }
    for (int32_t i = int32_t(entry - pEntries) + 1; i < NumEntries; ++i) {
        if (pEntries[i].type == entry->type) {
            return &pEntries[i];
        }
    }
    return nullptr;
}

sGDBENTRIE* gdbGetEntrieFromIndex(uint32_t index) {
    return pEntries && index < uint32_t(NumEntries) ? &pEntries[index] : nullptr;
}

sGDBENTRIE* gdbGetEntrieFromData(void* data) {
    if (!data) {
        return nullptr;
    }
    // The first word of the record is read before anything is checked, so data must point to
    // readable memory. The link must then hold both ways: the record names a slot of the table,
    // and that slot names the record.
    sGDBENTRIE* entry = *static_cast<ConsolePtr<sGDBENTRIE>*>(data);
    return Owned(entry) && entry->data == data ? entry : nullptr;
}

void _openentrie(sGDBENTRIE*, sUFO* ufo) {
    ufoStreamOpen(&GdbStream, ufo);
    // With the flag at 0, the ufoClose in _closeentrie leaves the shared stream open for the next
    // load.
    ufoSetCloseStreamFlag(ufo, 0);
}

bool _closeentrie(sGDBENTRIE*, sUFO* ufo) {
    ufoClose(ufo);
    return true;
}

bool gdbFree(void* data) {
    if (!data) {
        return false;
    }
    sGDBENTRIE* entry = gdbGetEntrieFromData(data);
    if (!entry || entry->refCount == 0) {
        hlpERROR("\"Gdb\": %p is not a loaded record", data);
        return false;
    }
    // With two references the first call only lowers the count to 1 and returns true; the second
    // reaches 0 and goes on to release the record.
    if (--entry->refCount) {
        return true;
    }
    switch (entry->type) {
        case GDB_TYPE_MAP: {
            auto* map = static_cast<sGDBMAP*>(data);
            Release(map->palette);
            Release(map->regions);
            Release(map->rawBlock);
            break;
        }
        case GDB_TYPE_SND: {
            auto* sound = static_cast<sGDBSND*>(data);
            Release(sound->timeCodes);
            Release(sound->lipSyncBytes);
            sound->timeCodes = nullptr;
            sound->lipSyncBytes = nullptr;
            break;
        }
        case GDB_TYPE_LTD:
            for (char* text : static_cast<sGDBLTD*>(data)->texts) {
                Release(text);
            }
            break;
        case GDB_TYPE_MLT:
            Release(static_cast<sGDBMLT*>(data)->offsets);
            Release(static_cast<sGDBMLT*>(data)->text);
            break;
        case GDB_TYPE_MBR:
            // The scene is handed over whole, so this case clears the entry and returns without
            // reaching the shared Release(data) below.
            delmorScene_Free(pMemx, static_cast<_GDB_DELMOR_SCENE*>(data));
            entry->data = nullptr;
            return true;
        case GDB_TYPE_MBA:
            Gdb_FreeDelMorAnimPackage(static_cast<sGDBMBA*>(data), pMemx);
            break;
        case 1: {
            auto* set = static_cast<sSoundSet*>(data);
            // Each sound's time codes are freed before the array, which holds the pointers to
            // them.
            for (uint16_t i = 0; set->sounds && i < set->count; ++i) {
                Release(set->sounds[i].timeCodes);
            }
            Release(set->sounds);
            Release(set->block);
            break;
        }
        case 2:
        case 4096:
        case 8:
            Release(static_cast<sOneBlock*>(data)->block);
            break;
        case 32768:
            Release(static_cast<sTwoBlocks*>(data)->second);
            Release(static_cast<sTwoBlocks*>(data)->first);
            break;
        default:
            hlpERROR("\"Unknow type\"");
            return false;
    }
    Release(data);
    // Clearing the link makes gdbGetEntrieFromData reject the old address from here on and marks
    // the entry as not loaded.
    entry->data = nullptr;
    return true;
}

void* gdbLoadWGF(const char*, int) {
    hlpERROR("\"We don't load levels for console platforms!!\"");
    return nullptr;
}
