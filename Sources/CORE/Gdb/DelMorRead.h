#pragma once
// Pool and chunk helpers shared by the graphics database's loaders.

#include <cstdint>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"

namespace delmor {

// Sizes come from files: nothing of 0 bytes or past what an int holds is asked of the pool.
inline void* allocate(sMEMX* pool, uint64_t bytes, const char* what) {
    if (bytes == 0 || bytes > 0x7FFFFFFF) {
        return nullptr;
    }
    return memxAllocate(static_cast<int>(bytes), what, __FILE__, __LINE__, pool);
}

inline void* allocateCleared(sMEMX* pool, uint64_t bytes, const char* what) {
    void* p = allocate(pool, bytes, what);
    if (p) {
        std::memset(p, 0, static_cast<size_t>(bytes));
    }
    return p;
}

// P: a raw pointer or a ConsolePtr.
template <class P> void release(P& pointer, sMEMX* pool) {
    if (pointer) {
        void* p = pointer;
        memxFree(p, pool);
        pointer = nullptr;
    }
}

// Reads the first bytes of the open chunk; a payload shorter than that is refused.
inline bool readHead(sUFO* ufo, const sUFO_ChunkHeader& h, void* out, unsigned bytes,
                     const char* reader) {
    if (h.size < bytes) {
        hlpERROR("\"%s\": chunk %08X holds %u bytes, %u needed", reader, h.id, h.size, bytes);
        return false;
    }
    return ufoReadPieces(ufo, out, bytes, 4, bytes) == bytes;
}

// Bytes of the master around the open chunk that follow that chunk: what later chunks of the
// master can hold, so that a count read from a chunk can be bounded by the records the file
// still has room for.
inline uint32_t bytesAfter(const sUFO* ufo) {
    const sUFO_StackEntry* chunk = ufo->top;
    const sUFO_StackEntry* master = chunk ? chunk->previous.get() : nullptr;
    if (!master) {
        return 0;
    }
    const uint64_t end = uint64_t(master->start) + 8 + master->size;
    const uint64_t after = uint64_t(chunk->start) + 8 + chunk->size;
    return end > after ? uint32_t(end - after) : 0;
}

} // namespace delmor
