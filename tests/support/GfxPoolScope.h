#pragma once
// A pool of the console arena as the graphics context's pool.

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Memory/HostMemory.h"

// The pool while alive; the previous one comes back after.
class GfxPoolScope {
public:
    // Bytes 8 MB to 16 MB of the arena, clear of the pipeline tests' areas.
    static constexpr int kPoolSize = 8 * 1024 * 1024;

    explicit GfxPoolScope(int size = kPoolSize) : saved_(KELT.gfxContext.pools[0]) { Use(size); }
    ~GfxPoolScope() {
        KELT.gfxContext.pools[0] = saved_;
        memxRelease(&pool_);
    }
    GfxPoolScope(const GfxPoolScope&) = delete;
    GfxPoolScope& operator=(const GfxPoolScope&) = delete;

    // Replaces the pool by a fresh one of the given size.
    void Use(int size) {
        if (installed_) {
            memxRelease(&pool_);
        }
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, size, 16);
        KELT.gfxContext.pools[0] = &pool_;
        installed_ = true;
    }
    int FreeBytes() { return memxGetFreeMem(&pool_); }
    // Bytes held by blocks in use (free bytes also depend on how freed blocks merged).
    int UsedBytes() { return memxGetUsedMem(&pool_); }

    sMEMX pool_{};

private:
    sMEMX* saved_;
    bool installed_ = false;
};
