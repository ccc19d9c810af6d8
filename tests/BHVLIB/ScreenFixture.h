#pragma once
// The platform graphics context on the software GS, opened inside a behaviour test (which owns
// the world and the objects), for frames drawn by behaviours and read back from the GS.

#include <gtest/gtest.h>

#include "CORE/Gfx/ContextFixture.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/ConsoleHeap.h"

// The platform context on the software GS, opened inside a behaviour test (which owns the world
// and the objects). The console heap, which starts at the bottom of the arena, is kept off the
// behaviour pool and the context's pool, and the display lists go above both.
class Screen : public ContextTest {
public:
    static constexpr size_t kReserved = 14u * 1024 * 1024;
    static constexpr uint32_t kLists = 12u * 1024 * 1024;

    void TestBody() override {}
    void Open() {
        reserved_ = hostConsoleMemalign(16, kReserved);
        if (reserved_ != hostMainMemory()) {
            hostConsoleFree(reserved_);
            reserved_ = nullptr;
            FAIL() << "the bottom of the console heap is already in use";
        }
        SetUp();
        gPS2DMAMemory = hostMainMemory() + kLists;
        savedPool_ = KELT.gfxContext.pools[0];
        KELT.gfxContext.pools[0] = &pool_;
        open_ = true;
        create();
    }
    void Close() {
        if (!open_) {
            return;
        }
        TearDown();
        KELT.gfxContext.pools[0] = savedPool_;
        hostConsoleFree(reserved_);
        open_ = false;
    }
    cGFXCONTEXT_PS2& context() { return ctx_; }
    static GsFrame ReadOut() { return gs().readOut(); }

private:
    void* reserved_ = nullptr;
    sMEMX* savedPool_ = nullptr;
    bool open_ = false;
};
