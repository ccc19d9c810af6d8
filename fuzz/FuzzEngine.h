#pragma once
// A level engine for one input: a pool at the arena's start holding the global engine (unless
// told not to) and an engine of the configuration, current and initialised; all given back
// when it goes.
#include "CORE/BLib/Memx.h"
#include "CORE/Qen/Qen.h"
#include "Host/Memory/HostMemory.h"

class FuzzEngine {
public:
    FuzzEngine(int poolBytes, const sQENENGINECONFIG& config, bool globalEngine = true) {
        memxInitialize(&pool, hostMainMemory(), poolBytes, 16);
        if (globalEngine) {
            global_ = qenGE_Create(&pool);
            qenGE_SetCurrent(global_);
        }
        engine = qenEN_Create(&pool, &config);
        if (engine) {
            qenEN_SetCurrent(engine);
            qenEN_Initialize();
        }
    }
    ~FuzzEngine() {
        if (engine) {
            qenEN_Release();
            qenEN_Destroy(engine);
        }
        if (global_) {
            qenGE_Destroy(global_);
        }
        memxRelease(&pool);
    }
    FuzzEngine(const FuzzEngine&) = delete;
    FuzzEngine& operator=(const FuzzEngine&) = delete;

    sMEMX pool{};
    sQENENGINE* engine = nullptr;

private:
    sGLOBAL_ENGINE* global_ = nullptr;
};
