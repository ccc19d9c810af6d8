#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "CORE/Movie/PssPlayer.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Mesh.h"
#include "CORE/ScriptVM/QenVS.h"
#include "Engines/EnginePS2/EnginePS2/PS2_BinFile.h"
#include "Engines/EnginePS2/EnginePS2/PS2_New.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/DemoLauncher/DemoLauncher.h"
#include "Host/Kernel/ConsoleHeap.h"
#include "Host/Kernel/Printf.h"

namespace {
constexpr const char* kTraceFile = "Sources/Engines/EnginePS2/EnginePS2/EnginePS2";
uint32_t g_levelBlockSize = 0;

void banner() {
    for (int i = 0; i < 10; ++i) {
        scePrintf("\n");
    }
    for (int i = 0; i < 26; ++i) {
        scePrintf("-=");
    }
    scePrintf("\n");
}

// Reserves the global block, shrinking the request until it fits.
bool reserveGlobalBlock() {
    void* block = hostConsoleMemalign(16, PS2MemxSize);
    while (!block) {
        if (PS2MemxSize <= kGlobalBlockStep) {
            hlpTRACE(0, kTraceFile, __LINE__, "No memory for the global pool");
            return false;
        }
        PS2MemxSize -= kGlobalBlockStep;
        scePrintf("MEMORY SIZE FOR MEMX REDUCED TO %dKB\n", static_cast<int>(PS2MemxSize / 1024));
        block = hostConsoleMemalign(16, PS2MemxSize);
    }
    KELT.globalBlock = block;
    memxInitialize(&KELT.globalPool, block, static_cast<int>(PS2MemxSize), 16);
    ps2_sys_RegisterNewPool(&KELT.globalPool, block, PS2MemxSize);
    return true;
}
} // namespace

CKELT_PS2 KELT;

CKELT_PS2::CKELT_PS2()
    : globalPool{}, levelPool{}, inputContext{}, audioContext{}, gfxContext{},
      globalEngine(nullptr), levelEngine(nullptr), behaviourLib{}, globalBlock(nullptr),
      levelBlock(nullptr), newGameBlock(nullptr), hitRayCacheSize(0), meshCacheSize(0),
      compoundSize(0), compoundBuffer(nullptr), lastFrameTime(0), screenWidth(640),
      screenHeight(448) {}

void CKELT_PS2::LevelMemoryCreate() {
    hlpTRACE2("Leaving 100K free in Global Memx");
    int largest = memxGetLargestFreeBlock(&globalPool);
    int size = largest - static_cast<int>(kLevelPoolReserve);
    levelBlock = size > 0 ? memxAllocate(size, nullptr, "", 0, &globalPool) : nullptr;
    if (!levelBlock) {
        hlpTRACE(0, kTraceFile, __LINE__, "No memory for the level pool");
        return;
    }
    g_levelBlockSize = static_cast<uint32_t>(size);
    memxInitialize(&levelPool, levelBlock, size, 16);
    ps2_sys_RegisterNewPool(&levelPool, levelBlock, g_levelBlockSize);
    pPS2Memx = &levelPool;
    gfxContext.pools[0] = &levelPool;
    gfxContext.pools[1] = &levelPool;
}

void CKELT_PS2::LevelMemoryForceClear() {
    if (levelBlock) {
        memxReinitialize(&levelPool);
    }
}

int EnginePS2_Main(int argc, char** argv) {
    // 1. Banner and run mode.
    banner();
    g_CurrentPath = 1;
    if (argc == 2 && argv[1] && std::strcmp(argv[1], "HOST") == 0) {
        scePrintf("Command line change to run from HOST\n");
        g_CurrentPath = 0;
    }
    scePrintf("             D E M O   D I S C   ! ! !   \n");

    // 2. The launcher's parameters.
    sceeDemoStart(argc, argv, &DEMODISC_language, &DEMODISC_aspect, &DEMODISC_playmode,
                  &DEMODISC_to_inactive, &DEMODISC_to_gameplay);
    if (DEMODISC_to_gameplay < 540) {
        DEMODISC_to_gameplay = 900;
    }

    // 3. Console, video region, traces.
    if (!PS2_InitSystem() || !InitVideoRegion()) {
        hostPrintfFlush();
        return 1;
    }
    hlpRESET();

    // 4. The global pool.
    if (!reserveGlobalBlock()) {
        return 1;
    }

    // 5. Sizes of the caches in the compound scratch buffer.
    KELT.hitRayCacheSize = qenISPBVTFillHitRay_Cache_getDataSize();
    KELT.meshCacheSize = qen_OB_DELMORMESH_BVT_Cache_getDataSize();
    KELT.compoundSize = kCompoundFixedSize + KELT.hitRayCacheSize + KELT.meshCacheSize;

    // 6. Display-list block, start-up compound buffer, new-game block.
    gPS2DMAMemory = memxAllocate(kDisplayListBlockSize, nullptr, "", 0, &KELT.globalPool);
    // The start-up compound buffer is allocated, not just placed in the block, so that the
    // level block cannot be carved over it while it is installed.
    void* startupCompound =
        memxAllocate(static_cast<int>(KELT.compoundSize), nullptr, "", 0, &KELT.globalPool);
    KELT.newGameBlock = memxAllocate(kNewGameBlockSize, nullptr, "", 0, &KELT.globalPool);
    if (!gPS2DMAMemory || !startupCompound || !KELT.newGameBlock) {
        hlpTRACE(0, kTraceFile, __LINE__, "Global pool too small for the platform blocks");
        return 1;
    }
    ps2_sys_SetCompoundScratchBufferMemory(startupCompound);
    ps2_sys_SetStartupCompound(startupCompound);
    pPS2Memx = &KELT.globalPool;
    hlpTRACE2("-------------------------");
    hlpTRACE2("Global Memx Size: %9d bytes", static_cast<int>(PS2MemxSize));
    hlpTRACE2("-------------------------");

    // 7. Movie memory, maths, input, memory card.
    InitPSSIOPMemory();
    mthInitializeModule();
    KELT.inputContext.Initialize(0, 0);
    KELT.MemCardInit();

    // 8. Graphics context.
    if (KELT.gfxContext.Create(&KELT.globalPool, 0, 640, 448, 0, 0, nullptr, 0, 0)) {
        KELT.gfxContext.SetViewport(0, 0, 640, 448, 0);
    } else {
        hlpTRACE(0, kTraceFile, 1083, "\"Can't Initialize Graphic Driver!!\"");
    }

    // 9. Audio context.
    if (KELT.audioContext.Create(&KELT.globalPool, 0, 0)) {
        KELT.audioContext.SetLanguage(static_cast<GDB_MLT_LANGUAGE>(mscGetLanguage()));
    } else {
        hlpTRACE(0, kTraceFile, 1095, "\"Can't Initialize Audio Driver!!\"");
    }

    // 10. No debug strings from the script machine.
    gbOutputDbgTRACE = 0;

    // 11. The global engine.
    KELT.levelEngine = nullptr;
    KELT.globalEngine = qenGE_Create(&KELT.globalPool);
    qenGE_SetCurrent(KELT.globalEngine);
    qenGE_Initialize();

    // 12. The behaviour library.
    std::memset(&KELT.behaviourLib, 0, sizeof KELT.behaviourLib);
    bhvLib_Initialize(0x300, &KELT.behaviourLib);
    qenBL_SetBehaviourLibrary(&KELT.behaviourLib);
    qenBL_RegisterBehaviours();
    qenBL_NewGame(KELT.newGameBlock, kNewGameBlockSize);

    // 13. No god mode on the disc.
    if (g_CurrentPath && KELT.behaviourLib.SetGodMode) {
        KELT.behaviourLib.SetGodMode(0);
    }

    // 14. The level pool.
    KELT.LevelMemoryCreate();
    IoStartGame(1);

    // 15. No texture bank yet; the demo flow and the level cycle follow.
    pTextureBank = nullptr;
    int status = EnginePS2_DemoFlow();
    // Without its controller modules the run went on with no pad: a person must notice that.
    if (status == 0 && InpPS2_ModuleMissing()) {
        hlpTRACE(0, kTraceFile, __LINE__,
                 "A controller module could not be loaded: no pad "
                 "was read");
        status = 1;
    }
    hostPrintfFlush();
    return status;
}
