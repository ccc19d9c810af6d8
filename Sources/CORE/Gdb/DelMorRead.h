#pragma once
// Pool and chunk helpers shared by the model scene and animation package loaders.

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

} // namespace delmor
