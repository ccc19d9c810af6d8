#pragma once
// A level engine for one input, in a pool at the arena's start that also holds the global engine
// (unless told not to): made from a configuration, current and initialised, or built by loading
// a level file. All is given back when it goes.
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/Qen/Qen_ISP.h"
#include "Host/Memory/HostMemory.h"

#include <cstdint>
#include <vector>

class FuzzEngine {
public:
    FuzzEngine(int poolBytes, const sQENENGINECONFIG& config, bool globalEngine = true) {
        Open(poolBytes, globalEngine, false);
        engine = qenEN_Create(&pool, &config);
        if (engine) {
            qenEN_SetCurrent(engine);
            qenEN_Initialize();
        }
    }
    // For Load: the level load also takes the scratch stack.
    explicit FuzzEngine(int poolBytes) { Open(poolBytes, true, true); }
    ~FuzzEngine() {
        if (engine) {
            if (resetWorld_) {
                qenISP_Reset(1);
            }
            qenEN_Release();
            qenEN_Destroy(engine);
        }
        if (global_) {
            qenGE_Destroy(global_);
        }
        if (scratch_) {
            memxScratchDestroy();
        }
        memxRelease(&pool);
    }
    FuzzEngine(const FuzzEngine&) = delete;
    FuzzEngine& operator=(const FuzzEngine&) = delete;

    // Builds the engine from the level file; resetWorld: the world's run-time part goes first
    // at the end.
    sQENENGINE* Load(std::vector<uint8_t>& file, bool resetWorld = false) {
        sUFO ufo;
        if (ufoMemoryOpen(file.data(), int(file.size()), &ufo)) {
            engine = qenIO_Load(&pool, &ufo, 1);
            ufoClose(&ufo);
        }
        resetWorld_ = resetWorld;
        return engine;
    }

    sMEMX pool{};
    sQENENGINE* engine = nullptr;

private:
    void Open(int poolBytes, bool globalEngine, bool scratch) {
        memxInitialize(&pool, hostMainMemory(), poolBytes, 16);
        if (scratch) {
            alignas(16) static uint8_t stack[64 * 1024];
            memxScratchCreate(stack, sizeof(stack));
            scratch_ = true;
        }
        if (globalEngine) {
            global_ = qenGE_Create(&pool);
            qenGE_SetCurrent(global_);
        }
    }

    sGLOBAL_ENGINE* global_ = nullptr;
    bool scratch_ = false, resetWorld_ = false;
};
