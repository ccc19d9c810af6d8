#pragma once
// The engine shell object and the console start-up.

#include <cstdint>

#include "BHVLIB/BhvLib.h"
#include "CORE/Aud/Aud_Common/AudContextHW.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Input/InpPS2.h"
#include "CORE/Qen/Qen.h"
#include "BHVLIB/ZVBhv_IO.h"

struct sQENENGINE;

class CKELT_PS2 {
public:
    CKELT_PS2();

    bool MemCardInit();
    void LevelMemoryCreate();
    void LevelMemoryForceClear();

    // Level cycle.
    bool LevelLoad(const char* imagePath);
    bool LevelLoad2();
    bool GdbCreate(const char* name);
    bool GdbDestroy();
    bool End();
    bool LevelRelease();
    bool LevelReleaseLauncher();
    // Frame loop of a loaded level.
    bool Start();
    void StartTimer();
    bool Update();
    bool Draw();
    bool LevelLoop();
    // Development level launcher: leaves the chosen level in sLevelToLoad.
    void MenuStart();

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

// The program: start-up, the demo flow and the level cycle, then back to the launcher.
// Returns the exit status.
int EnginePS2_Main(int argc, char** argv);
// The demo flow after start-up; returns main's status.
int EnginePS2_DemoFlow();

// Demo flow and level cycle.
extern uint32_t UseFrontEnd;           // 1: straight to the demo level; 0: the launcher chooses
extern uint32_t Testing_LoadAllLevels; // 1: test run over every level of the table
extern uint32_t iLoadedLevel;          // next table row of the test run
extern uint32_t bCancelledMovie;       // START ended the controls movie
extern uint32_t gbGameStarted;         // a level is loaded and started
extern const char* KELT_GDB_NAME;
int MovieCB();
int MovieCB2();
void TeaserProc();
void OutputMapSlotKandL();
// Loading-bar percentage of the load so far (0 when there is nothing to load).
uint32_t shellLoadPercent(uint32_t bankLoaded, uint32_t imageRead, uint32_t imageSize,
                          uint32_t bankSize);

// Frame loop.
extern uint32_t sncglobalframecount;
extern uint32_t gSkinnedMeshBufferLODForce;
extern uint32_t gSkinnedMeshBufferLODForceTimer;
extern uint32_t gSkinnedMeshBufferLODForceVertCounter;
constexpr uint32_t kFrameMinMicros = 16666;
constexpr uint32_t kFrameMaxMicros = 166660;
// Microseconds a frame advances the game: the clock difference, clamped; a clock that went
// back counts as the longest frame.
uint32_t shellFrameMicros(uint64_t now, uint64_t last);
// Next screen dump number (host runs).
extern uint32_t gScreenDumpNumber;

// Debug fly camera (second pad, host runs).
struct sQENOBJ_CAMERA;
class cGFXCONTEXT_PS2;
void PS2_Debug_FlyCamera(cGFXCONTEXT_PS2* gfx, sQENOBJ_CAMERA* camera, float dt);
extern uint32_t bPS2FlyMode;
extern uint32_t bDisableSkinned;
extern uint32_t bDisableStatic;

// Console start-up; false when the program cannot go on (the reason is traced).
bool PS2_InitSystem();
bool InitVideoRegion();
