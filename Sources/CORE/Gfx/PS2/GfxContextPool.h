#pragma once
// The pool the graphics context takes its blocks from (its first pool); null before start-up
// has created the context, and then nothing can be allocated.

#include "CORE/BLib/Memx.h"
#include "Host/Memory/ConsolePtr.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"

inline sMEMX* gfxContextPool() {
    return KELT.gfxContext.pools[0];
}

// Null for a size of 0 or less, or when there is no pool.
inline void* gfxContextAlloc(int size) {
    sMEMX* pool = gfxContextPool();
    return pool && size > 0 ? memxAllocate(size, nullptr, "", 0, pool) : nullptr;
}

// Frees a block of the pool and clears the caller's pointer.
template <typename T> void gfxContextFree(T*& block) {
    void* raw = const_cast<void*>(static_cast<const void*>(block));
    if (raw && gfxContextPool()) {
        memxFree(raw, gfxContextPool());
    }
    block = nullptr;
}
template <typename T> void gfxContextFree(ConsolePtr<T>& block) {
    T* raw = block;
    gfxContextFree(raw);
    block = nullptr;
}
