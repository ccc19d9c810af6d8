#pragma once
// Installs a pool of the console arena as the graphics context's pool for one test.

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Memory/HostMemory.h"

class GfxPoolTest : public ::testing::Test {
protected:
    // Bytes 8 MB to 16 MB of the arena, clear of the pipeline tests' areas.
    static constexpr int kPoolSize = 8 * 1024 * 1024;

    void SetUp() override { UsePool(kPoolSize); }
    void TearDown() override {
        KELT.gfxContext.pools[0] = saved_;
        memxRelease(&pool_);
    }
    // Replaces the pool by a fresh one of the given size.
    void UsePool(int size) {
        if (installed_) {
            memxRelease(&pool_);
        } else {
            saved_ = KELT.gfxContext.pools[0];
        }
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, size, 16);
        KELT.gfxContext.pools[0] = &pool_;
        installed_ = true;
    }
    int FreeBytes() { return memxGetFreeMem(&pool_); }

    sMEMX pool_{};

private:
    sMEMX* saved_ = nullptr;
    bool installed_ = false;
};
