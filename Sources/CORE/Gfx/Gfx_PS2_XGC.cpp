#include "CORE/Gfx/Gfx_PS2_XGC.h"

#include <initializer_list>
#include <new>

#include "CORE/BLib/Memx.h"

namespace {
// The context's pools may be pointed elsewhere after creation: the block goes back to the
// pool it came from.
sMEMX* gInstancePool = nullptr;
} // namespace

cXGC::cXGC(sMEMX*)
    : pPool(nullptr), pEntries(nullptr), NextEntry(0), pData(nullptr), Capacity(0), WriteOffset(0),
      Frame(0) {}

cXGC::~cXGC() {
    if (!pPool) {
        return;
    }
    for (void* block : {static_cast<void*>(pData), static_cast<void*>(pEntries)}) {
        if (block) {
            memxFree(block, pPool);
        }
    }
    pData = nullptr;
    pEntries = nullptr;
}

cXGC* cXGC::Create(sMEMX* pool) {
    void* block =
        pool ? memxAllocate(int(sizeof(cXGC)), "cXGC", __FILE__, __LINE__, pool) : nullptr;
    if (!block) {
        return nullptr;
    }
    gInstancePool = pool;
    return new (block) cXGC(pool);
}

void cXGC::Destroy(cXGC* cache) {
    if (!cache) {
        return;
    }
    cache->~cXGC();
    void* block = cache;
    if (gInstancePool) {
        memxFree(block, gInstancePool);
    }
}
