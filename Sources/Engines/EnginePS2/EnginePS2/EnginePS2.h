#pragma once
// The engine shell object and the console start-up.

#include <cstdint>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Input/InpPS2.h"
#include "CORE/Qen/Qen.h"
#include "Engines/EnginePS2/EnginePS2/PendingServices.h"

struct sQENENGINE;

class CKELT_PS2 {
public:
    CKELT_PS2();

    bool MemCardInit();
    void LevelMemoryCreate();
    void LevelMemoryForceClear();

    sMEMX globalPool;
    sMEMX levelPool;
    cINPCONTEXT_PS2 inputContext;
    cAUDCONTEXT_HW audioContext;
    cGFXCONTEXT_PS2 gfxContext;
    sGLOBAL_ENGINE* globalEngine;
    sQENENGINE* levelEngine;
    sQENBEHAVIOURLIB behaviourLib;
    void* globalBlock;
    void* levelBlock;
    void* newGameBlock;
    uint32_t hitRayCacheSize;
    uint32_t meshCacheSize;
    uint32_t compoundSize;
    void* compoundBuffer;
    uint64_t lastFrameTime;
    int32_t screenWidth;
    int32_t screenHeight;
};

extern CKELT_PS2 KELT;

constexpr uint32_t kDisplayListBlockSize = 1310720;
constexpr uint32_t kNewGameBlockSize = 4096;
constexpr uint32_t kGlobalBlockStep = 51200;
constexpr uint32_t kLevelPoolReserve = 65536;
constexpr uint32_t kCompoundFixedSize = 1707136;

// Tries of the I/O processor reboot, its synchronisation, its heap and the opening of the
// product folder before start-up gives up.
constexpr int kStartupRetries = 100;

// The program: start-up, then (for now) back to the launcher. Returns the exit status.
int EnginePS2_Main(int argc, char** argv);

// Console start-up; false when the program cannot go on (the reason is traced).
bool PS2_InitSystem();
bool InitVideoRegion();
