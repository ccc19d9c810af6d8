// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

// The demo-disc flow after start-up, the level cycle, and the load and release of a level.

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "BHVLIB/GameManagerPending.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Msc.h"
#include "CORE/BLib/Stream.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/GfxSceneServices.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "CORE/Input/Inp.h"
#include "CORE/Movie/Movie.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/Qen/Qen_ISP.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/DemoLauncher/DemoLauncher.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libgraph/Libgraph.h"

uint32_t UseFrontEnd = 1;
uint32_t Testing_LoadAllLevels = 0;
uint32_t iLoadedLevel = 0;
uint32_t bCancelledMovie = 0;
uint32_t gbGameStarted = 0;
const char* KELT_GDB_NAME = "host0:LAU.GDB";

namespace {

constexpr uint32_t kLoadingScreenBufferSize = 4194304;
// The program's status when the demo ends on a level it cannot load: a person running it must
// notice, where the launcher's own ends are not failures.
constexpr int kLevelLoadFailed = 1;
constexpr int kStartupInputFrames = 120;
constexpr int kFontSlots = 8;
// Byte of a map description that holds its flags, and the flag of a precalculated level of
// detail.
constexpr int kMapInfoFlagsOffset = 6;
constexpr uint8_t kMapInfoLodFlag = 32;
// Starts outside the range 0 to 100, so the first percentage differs and the bar is drawn.
int32_t oldPercentRead = 101;

// The bytes one level's name may take in the engine.
constexpr size_t kNextLevelSize = sizeof(sQENENGINE::NextLevel);

// The buffer belongs to the level pool. Clearing the pool takes it away without notice, so the
// callers set the registered pointer to null first. A failed allocation is reported and the load
// goes on.
void installCompoundFromLevelPool() {
    void* compound =
        memxAllocate(static_cast<int>(KELT.compoundSize), nullptr, "", 0, &KELT.levelPool);
    if (compound) {
        ps2_sys_SetCompoundScratchBufferMemory(compound);
    } else {
        hlpERROR("No room for the compound scratch buffer in the level pool");
    }
}

// Host runs: CROSS chooses the launcher, CIRCLE a test run; the last of 120 frames counts.
void readStartupButtons() {
    for (int frame = 0; frame < kStartupInputFrames; ++frame) {
        KELT.inputContext.BeginFrameUpdate();
        KELT.inputContext.Update();
        CInp2ControllerState* state =
            KELT.inputContext.GetSampleCount() ? Inp2_GetControllerState(0, 0) : nullptr;
        // Without a pad sample the state is null and both switches fall back to the normal demo.
        // Each frame overwrites the last, so a button must still be held at the end of the loop.
        UseFrontEnd = state && (state->buttons[INP2S_CROSS] & 1) ? 0 : 1;
        Testing_LoadAllLevels = state && (state->buttons[INP2S_CIRCLE] & 1) ? 1 : 0;
        KELT.inputContext.EndFrameUpdate();
        sceGsSyncV(0);
    }
    if (Testing_LoadAllLevels) {
        UseFrontEnd = 0;
    }
}

// When the launcher image cannot be opened, sLevelToLoad keeps the name the caller put there.
// Otherwise the choice survives the clearing below, because it is stored outside the level pool.
void runLauncher() {
    if (!strmOpenImage(GetCurrentPath("launcher.bin"), 0)) {
        return;
    }
    installCompoundFromLevelPool();
    KELT.GdbCreate(KELT_GDB_NAME);
    KELT.MenuStart();
    strmCloseImage();
    KELT.LevelReleaseLauncher();
    ps2_sys_SetCompoundScratchBufferMemory(nullptr);
    KELT.LevelMemoryForceClear();
    memFrame_ReInitialize();
}

void writeMemoryReport(const char* level) {
    char path[kCurrentPathSize];
    const int len = std::snprintf(path, sizeof path, "host0:mem_%s.txt", level);
    // snprintf returns the length it wanted, so a result that reaches the buffer size means the
    // path was cut.
    if (len < 0 || len >= int(sizeof path)) {
        hlpERROR("Level name too long for its memory report");
        return;
    }
    int fd = sceOpen(path, SCE_WRONLY | SCE_CREAT | SCE_TRUNC);
    if (fd < 0) {
        return;
    }
    char line[64];
    int n = std::snprintf(line, sizeof line, "Available memory = %d\r\n", memxGetFreeMem(pPS2Memx));
    sceWrite(fd, line, n);
    sceClose(fd);
}

// The test run's next level from the table; false once the table is done (the test run
// then ends).
bool nextTestLevel() {
    // With a table of three rows, three calls deliver rows 0, 1 and 2 and the fourth returns
    // false. That last call also resets the index and ends test mode, so callers see
    // Testing_LoadAllLevels change.
    if (iLoadedLevel >= static_cast<uint32_t>(LevelCount)) {
        iLoadedLevel = 0;
        Testing_LoadAllLevels = 0;
        return false;
    }
    std::snprintf(sLevelToLoad, kLevelToLoadSize, "%s", LvlToDirMap[iLoadedLevel].level);
    ++iLoadedLevel;
    return true;
}

// Loads sLevelToLoad; a test run steps through the table past levels that do not load. A
// level that cannot be loaded otherwise ends the demo rather than trying for ever, naming the
// file it was loaded from.
bool loadLevelOrEnd() {
    for (;;) {
        // The path lives in the shared path buffer, which loading overwrites.
        char path[kCurrentPathSize];
        std::snprintf(path, sizeof path, "%s", GetLevelFilePath(sLevelToLoad, "image.bin"));
        // On failure LevelLoad has already undone its own work, so the next level can be tried
        // directly.
        if (KELT.LevelLoad(path)) {
            return true;
        }
        if (!Testing_LoadAllLevels || !nextTestLevel()) {
            hlpERROR("Level \"%s\" cannot be loaded from \"%s\"", sLevelToLoad, path);
            sceeDemoEnd();
            return false;
        }
    }
}

} // namespace

// Returning 0 ends the movie and 1 lets it go on. The loop depends on the order of the button
// constants from INP2_START to INP2_R2.
int MovieCB() {
    for (int button = INP2_START; button <= INP2_R2; ++button) {
        if (INP_BTN_TOUCHED(0, button)) {
            return 0;
        }
    }
    return 1;
}

// Only START ends this movie, and the flag lets EnginePS2_DemoFlow tell a cancelled movie from one
// that ran out.
int MovieCB2() {
    if (INP_BTN_TOUCHED(0, INP2_START)) {
        bCancelledMovie = 1;
        return 0;
    }
    return 1;
}

uint32_t shellLoadPercent(uint32_t bankLoaded, uint32_t imageRead, uint32_t imageSize,
                          uint32_t bankSize) {
    // Summed in 64 bits, since two 32-bit sizes or the product with 100 could overflow. With 300
    // of 400 bank bytes and 100 of 600 image bytes, 400 * 100 / 1000 gives 40. Division rounds
    // down, so 100 appears only when everything is loaded.
    const uint64_t total = uint64_t(imageSize) + bankSize;
    if (total == 0) {
        return 0;
    }
    const uint64_t done = uint64_t(bankLoaded) + imageRead;
    return done >= total ? 100 : static_cast<uint32_t>(done * 100 / total);
}

// Registered by LevelLoad to run while the image is read. It derives progress from the stream and
// texture bank globals and redraws the bar only when the whole percentage changes.
void TeaserProc() {
    const uint8_t* bank = static_cast<const uint8_t*>(pTextureBank);
    // TextureBankSize counts only while a bank is set, so a size left from an earlier level cannot
    // distort the total.
    const uint32_t bankSize = bank ? TextureBankSize : 0;
    if (uint64_t(gImageFileSize) + bankSize == 0) {
        return;
    }
    const uint32_t bankLoaded =
        bank && pLoadTextureData > bank ? static_cast<uint32_t>(pLoadTextureData - bank) : 0;
    const int32_t percent =
        static_cast<int32_t>(shellLoadPercent(bankLoaded, gImageOffset, gImageFileSize, bankSize));
    if (percent != oldPercentRead) {
        shellServices()->UpdateLoadingBar(percent);
        oldPercentRead = percent;
    }
}

void OutputMapSlotKandL() {
    sQENENGINE* engine = KELT.levelEngine;
    if (!engine) {
        return;
    }
    for (int i = 0; i < QEN_NUM_MAPSLOTS; ++i) {
        PS2_MAPSLOT* slot = gfxGetMapSlot(i);
        if (!slot) {
            continue;
        }
        // A Mip of 30 gives -3.0. Zero stands for no setting and is replaced by -5.0, which is
        // printed as 50.
        float k = engine->MapSlotCfg[i].Mip * -0.1f;
        if (k == 0.0f) {
            k = -5.0f;
        }
        slot->K = k;
        slot->L = 0;
        if (!slot->info) {
            continue;
        }
        uint8_t& flags = reinterpret_cast<uint8_t*>(slot->info.get())[kMapInfoFlagsOffset];
        const int shown = static_cast<int>(k * -10.0f);
        // The flag is set on the first pass over a map, so the second message appears once for a
        // description that stays in memory.
        if (flags & kMapInfoLodFlag) {
            scePrintf("MapSlot[%d] K=%d\n", i, shown);
        } else {
            scePrintf("MapSlot[%d] K=%d (can't precalculate)\n", i, shown);
            flags |= kMapInfoLodFlag;
        }
    }
}

// The database lives in the level pool, so GdbDestroy has to run before that pool is cleared.
bool CKELT_PS2::GdbCreate(const char* name) {
    return gdbInitialize(name, &levelPool);
}

bool CKELT_PS2::GdbDestroy() {
    gdbRelease();
    return true;
}

bool CKELT_PS2::End() {
    qenGL_End();
    qenGE_End();
    return true;
}

bool CKELT_PS2::LevelLoad2() {
    sStream stream{};
    if (!strmOpenFileStream(&stream, KELT_GDB_NAME, "rb")) {
        // Cleared so that no pointer to an earlier engine remains after a failed open.
        levelEngine = nullptr;
        return false;
    }
    sUFO ufo{};
    ufoStreamOpen(&stream, &ufo);
    levelEngine = qenIO_Load(&levelPool, &ufo, 1);
    ufoClose(&ufo);
    return levelEngine != nullptr;
}

namespace {

// A level from an image that ended early is let go again, started or not.
void refuseBrokenImage(CKELT_PS2& kelt, const char* path, bool started) {
    hlpERROR("Level image \"%s\" is cut short: the level is not played", path);
    strmCloseImage();
    // A started level needs End before LevelRelease, which destroys the engine. The pool is
    // cleared last, once nothing registered points into it.
    if (started) {
        kelt.End();
    }
    kelt.LevelRelease();
    kelt.LevelMemoryForceClear();
    memFrame_ReInitialize();
}

} // namespace

// Builds a level in a fixed order: loading screen, texture bank, image, database, engine, then
// start. On failure it releases what it had set up and returns false; on success the caller must
// later run End, LevelRelease and LevelMemoryForceClear.
bool CKELT_PS2::LevelLoad(const char* imagePath) {
    if (!UseFrontEnd || Testing_LoadAllLevels) {
        // Launcher and test runs set the testing flag for each level except MOD_2, which clears
        // it. The normal demo leaves the flag as it was.
        if (strcasecmp(sLevelToLoad, "MOD_2") == 0) {
            bhvGlobalFlags &= ~BHV_GFLAG_TESTINGMODE;
        } else {
            bhvGlobalFlags |= BHV_GFLAG_TESTINGMODE;
        }
    }
    // TeaserProc reads this pointer, so the previous level's bank must not be visible during the
    // new load.
    pTextureBank = nullptr;
    sce_stat st{};
    // A missing image is detected here, before any memory is taken or the pool is reset.
    if (sceGetstat(imagePath, &st) < 0) {
        return false;
    }
    gImageFileSize = st.st_size;
    gImageOffset = 0;
    // The image path lives in the shared path buffer, which the loaders below overwrite.
    char path[kCurrentPathSize];
    std::snprintf(path, sizeof path, "%s", imagePath);

    // The loading screen borrows 4 MB from the still unused level pool. If that fails, the load
    // continues without the picture.
    if (void* buffer = memxAllocate(kLoadingScreenBufferSize, nullptr, "", 0, &levelPool)) {
        shellServices()->LoadLoadingScreen(shellServices()->Display(), path, buffer);
    }
    // Takes the borrowed buffer back by resetting the pool, so the level can use all of it; the
    // buffer must not be used after this.
    memxReinitialize(&levelPool);
    // Without a bank the level still needs a compound scratch buffer of its own.
    if (!shellServices()->LoadTextureBank(path, compoundSize, &levelPool) || !compoundBuffer) {
        installCompoundFromLevelPool();
    }
    if (!strmOpenImage(path, 0)) {
        // The pointer is dropped before the pool that may hold its memory is cleared.
        ps2_sys_SetCompoundScratchBufferMemory(nullptr);
        LevelMemoryForceClear();
        return false;
    }
    strmRegisterTeaserProc(TeaserProc);
    GdbCreate(KELT_GDB_NAME);
    if (!LevelLoad2()) {
        hlpERROR("No level engine could be built from \"%s\"", path);
        strmCloseImage();
        // No engine exists yet, so the database, scratch buffer and pool are undone one by one
        // instead of through LevelRelease.
        GdbDestroy();
        ps2_sys_SetCompoundScratchBufferMemory(nullptr);
        LevelMemoryForceClear();
        memFrame_ReInitialize();
        return false;
    }
    // Type 2 is what InitVideoRegion sets for an SLPS name.
    if (DV_Version_Type == 2) {
        japanesehandler.Load(path, &levelPool);
    }
    // A level from an image that ended early is not whole: it is not played.
    if (strmImageBroken()) {
        refuseBrokenImage(*this, path, false);
        return false;
    }
    hlpTRACE2("Re enable audio hack");
    audioContext.SetGlobalVolume(1.0f);
    Start();
    memFrame_Unlock();
    // Checked again because Start may read more of the image, and taken before access to the image
    // is forbidden.
    const bool broken = strmImageBroken();
    strmImageForbidAccess();
    if (broken) {
        refuseBrokenImage(*this, path, true);
        return false;
    }
    memFrame_ResetStats();
    // The counters and the frame timer restart at the very end, so loading time is not charged to
    // the first frame.
    mscResetTickCount();
    StartTimer();
    gbGameStarted = 1;
    return true;
}

// Lets go of the level's objects but leaves the pool itself to the caller, which clears it
// afterwards. The context's font slots are emptied before the engine is destroyed.
bool CKELT_PS2::LevelRelease() {
    qenISP_Reset(1);
    qenEN_Release();
    if (pGfxContext) {
        for (int slot = 0; slot < kFontSlots; ++slot) {
            pGfxContext->SetFontSlot(nullptr, slot);
        }
    }
    qenEN_Destroy(levelEngine);
    levelEngine = nullptr;
    audioContext.Release(1);
    GdbDestroy();
    ps2_sys_SetCompoundScratchBufferMemory(nullptr);
    return true;
}

// The launcher builds no level engine, so only the fonts and the database are released;
// runLauncher handles the scratch buffer and the pool.
bool CKELT_PS2::LevelReleaseLauncher() {
    if (pGfxContext) {
        for (int slot = 0; slot < kFontSlots; ++slot) {
            pGfxContext->SetFontSlot(nullptr, slot);
        }
    }
    GdbDestroy();
    return true;
}

// Plays the opening movies, picks a first level, then repeats load, play and release until a level
// names a successor the demo does not continue with. Returns 0 for a normal end and
// kLevelLoadFailed when a level cannot be loaded.
int EnginePS2_DemoFlow() {
    UseFrontEnd = 1;
    Testing_LoadAllLevels = 0;
    std::snprintf(sLevelToLoad, kLevelToLoadSize, "%s", "frontend");
    if (g_CurrentPath == 0) {
        readStartupButtons();
    }

    // A nonzero play mode shows only the attract movie and ends without loading a level.
    if (DEMODISC_playmode != 0) {
        gfxPlayMovie("FRONTEND\\Attract", MovieCB, nullptr, 0);
        sceeDemoEnd();
        return 0;
    }
    if (KELT.behaviourLib.SetDemoDisc) {
        KELT.behaviourLib.SetDemoDisc(1);
    }
    gfxPlayMovie("FRONTEND\\Legal", nullptr, nullptr, 0);
    // The level music waits for the start-up legal movie.
    ZVBhv_FrontEndManager::bPlayedLegalMovie = 1;
    gfxPlayMovie("FRONTEND\\Logos", MovieCB, nullptr, 0);
    bCancelledMovie = 0;
    gfxPlayMovie("FRONTEND\\control", MovieCB2, nullptr, 0);
    // If the controls movie runs out without START, nobody is playing and the demo ends. A test
    // run goes on regardless.
    if (!bCancelledMovie && !Testing_LoadAllLevels) {
        sceeDemoEnd();
        return 0;
    }

    if (Testing_LoadAllLevels) {
        // The test run plays FRONTEND first; the table rows follow from nextTestLevel after each
        // level.
        std::snprintf(sLevelToLoad, kLevelToLoadSize, "%s", "FRONTEND");
    } else if (UseFrontEnd) {
        std::snprintf(sLevelToLoad, kLevelToLoadSize, "%s", "KORVEL");
    } else {
        runLauncher();
    }

    if (!loadLevelOrEnd()) {
        return kLevelLoadFailed;
    }
    for (;;) {
        char played[kLevelToLoadSize];
        // Copied before the level runs, so the report carries the name of the level that was
        // played.
        std::snprintf(played, sizeof played, "%s", sLevelToLoad);
        OutputMapSlotKandL();
        KELT.LevelLoop();
        if (Testing_LoadAllLevels) {
            // Written before the release below, so the figure shows the free memory with the level
            // still loaded.
            writeMemoryReport(played);
        }
        // Must come before LevelRelease destroys the engine that holds the name. The precision
        // limits the read to the array, even if it has no terminator.
        std::snprintf(sLevelToLoad, kLevelToLoadSize, "%.*s", static_cast<int>(kNextLevelSize),
                      KELT.levelEngine->NextLevel);
        if (PromoVersion) {
            VerifyPressLevelExists(sLevelToLoad);
        }
        gbGameStarted = 0;
        // Waits for drawing in progress to finish before the memory it may still use is released.
        sceGsSyncPath(0, 0);
        KELT.End();
        KELT.LevelRelease();
        shellServices()->LevelReleased(&KELT.levelPool);
        KELT.LevelMemoryForceClear();
        memFrame_ReInitialize();
        pTextureBank = nullptr;

        // The normal demo continues only when the level asks for KORVEL again, in upper or lower
        // case; another name ends it with status 0.
        if (!Testing_LoadAllLevels && strcasecmp(sLevelToLoad, "KORVEL") != 0) {
            sceeDemoEnd();
            return 0;
        }
        // nextTestLevel replaces sLevelToLoad while rows remain. Once the table is done, the name
        // from NextLevel is still there, and only KORVEL keeps the program running, now as a
        // normal demo.
        if (Testing_LoadAllLevels && !nextTestLevel() && strcasecmp(sLevelToLoad, "KORVEL") != 0) {
            sceeDemoEnd();
            return 0;
        }
        if (!loadLevelOrEnd()) {
            return kLevelLoadFailed;
        }
    }
}
