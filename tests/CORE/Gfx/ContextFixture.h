#pragma once
// A platform graphics context created on the software GS, its pool in the arena.

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"
#include "support/GfxDevice.h"
#include "support/GfxPoolScope.h"

// A platform context created on the software GS, its pool in the arena.
template <typename Context = cGFXCONTEXT_PS2> class ContextTestOf : public GfxDeviceTest {
protected:
    static constexpr int kPoolSize = 4 * 1024 * 1024;

    void SetUp() override {
        GfxDeviceTest::SetUp();
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, kPoolSize, 16);
        DV_Version_Type = 0;
    }
    void TearDown() override {
        if (pGfxContext == &ctx_) {
            ctx_.DestroyGfxContext();
        }
        memxRelease(&pool_);
        GfxDeviceTest::TearDown();
    }
    void create() { ASSERT_EQ(ctx_.Create(&pool_, 0, 640, 448, 0, 0, nullptr, 0, 0), 1); }
    // Camera at the origin looking along +y, field of view 1 radian.
    void lookAlongY() {
        MTH_VECTOR3 from{0, 0, 0}, at{0, 100, 0};
        ctx_.SetCamera(&from, &at, 0.0f, 1.0f, 0);
    }
    sPS2VIEWPORTREC record() const { return pPS2Context->ViewportRec; }

    sMEMX pool_{};
    Context ctx_;
};

using ContextTest = ContextTestOf<>;

// A platform context on the software GS, NTSC, whose pool is also the graphics pool that
// textures and map slots take their blocks from.
template <typename Context = cGFXCONTEXT_PS2> class PooledContextTestOf : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        DV_Version_Type = 0;
        ASSERT_EQ(ctx_.Create(&pool_.pool_, 0, 640, 448, 0, 0, nullptr, 0, 0), 1);
        setNtsc();
        gbDoVSync = 0;
    }
    void TearDown() override {
        if (pGfxContext == &ctx_) {
            ctx_.DestroyGfxContext();
        }
        GfxDeviceTest::TearDown();
    }

    GfxPoolScope pool_;
    Context ctx_;
};

// An 8-bit 16 x 16 database map with a 32-bit palette over the caller's bytes (256 and 1,024).
inline sGDBMAP palettedMap16(uint8_t* pixels, uint8_t* palette) {
    sGDBMAP map{};
    map.width = map.height = 16;
    map.format = 1;
    map.flags = 0x20;
    map.paletteEntrySize = 4;
    map.pixels = pixels;
    map.palette = palette;
    return map;
}
