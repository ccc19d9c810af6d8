// The frame loop of a loaded level: input, time step, game update, flip, draw, then the
// quit buttons, the demo time-outs, the host's screen dump and the level-of-detail timer.

#include <cstdio>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Msc.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Display.h"
#include "CORE/Gfx/PS2/Interrupts.h"
#include "CORE/Input/Inp.h"
#include "CORE/Movie/Movie.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Libgraph/Libgraph.h"

uint32_t sncglobalframecount = 0;
uint32_t gScreenDumpNumber = 0;

namespace {

constexpr uint64_t kMicrosPerSecond = 1000000;
// With Testing_LoadAllLevels set, passes 1 to 4 of LevelLoop only count this down to 0, and pass 5
// asks for the level switch.
constexpr int kTestRunFrames = 4;
bool g_dumpHeld = false;

// Gives null when no camera is current. Draw then leaves the context's camera as it was, and
// Update hands the null on to PS2_Debug_FlyCamera.
sQENOBJ_CAMERA* currentCamera() {
    sQENOBJECT* camera = qenGL_GetCurrentCamera();
    return camera ? static_cast<sQENOBJ_CAMERA*>(camera->pTypeData) : nullptr;
}

// Nothing in this loop clears bVBlankFlipPending, so the flag has to drop from outside while
// sceGsSyncV blocks.
void waitForPendingFlip() {
    while (bVBlankFlipPending) {
        sceGsSyncV(0);
    }
}

// Only marks the engine: the frame in progress still runs to its end, and the loop condition then
// sees the flag. A null name keeps whatever NextLevel already holds, and of two calls in one frame
// the later name wins.
void switchLevel(const char* next) {
    sQENENGINE* engine = KELT.levelEngine;
    if (!engine) {
        return;
    }
    engine->Flags |= QEN_ENFLAG_LEVELSWITCH;
    if (next) {
        std::snprintf(engine->NextLevel, sizeof engine->NextLevel, "%s", next);
    }
}

// Host runs: one dump per L3 press, whatever the number of samples it is held in.
void screenDump() {
    // g_dumpHeld outlives the call, so a button held over several frames gives one dump. A sample
    // with the button up arms it again, and the first sample with the button down ends the scan.
    const int samples = Inp2_GetSampleCount();
    for (int i = 0; i < samples; ++i) {
        CInp2ControllerState* state = Inp2_GetControllerState(0, i);
        if (!state) {
            continue;
        }
        if (!(state->buttons[INP2S_L3] & 1)) {
            g_dumpHeld = false;
            continue;
        }
        if (!g_dumpHeld) {
            char path[64];
            // The number is not reset between levels, so names run on: ScreenDump000.tga,
            // ScreenDump001.tga and so forth.
            std::snprintf(path, sizeof path, "host0:ScreenDump%03u.tga", gScreenDumpNumber++);
            shellServices()->ScreenDump(path);
            sceGsSyncPath(0, 0);
            g_dumpHeld = true;
        }
        return;
    }
}

// Both buttons must be down in the same sample; START in one sample and SELECT in another do not
// count.
bool quitButtonsHeld() {
    const int samples = Inp2_GetSampleCount();
    for (int i = 0; i < samples; ++i) {
        CInp2ControllerState* state = Inp2_GetControllerState(0, i);
        if (state && (state->buttons[INP2S_START] & 1) && (state->buttons[INP2S_SELECT] & 1)) {
            return true;
        }
    }
    return false;
}

// The clock is in microseconds and both limits are in seconds. Play time is cut to whole seconds
// and must exceed its limit: with a limit of 60, 60.9 s gives 60 and plays on, while 61 s ends it.
// Inactivity ends it as soon as the limit is reached.
bool demoTimedOut(uint64_t now, uint64_t loopStart) {
    const uint64_t played = now > loopStart ? (now - loopStart) / kMicrosPerSecond : 0;
    if (played > DEMODISC_to_gameplay) {
        return true;
    }
    const uint64_t lastActivity = KELT.inputContext.GetLastActivity(0);
    return now >= lastActivity + uint64_t(DEMODISC_to_inactive) * kMicrosPerSecond;
}

} // namespace

// Keeps the step between kFrameMinMicros and kFrameMaxMicros. A short frame is waited out here, so
// the call can block. The now < last test comes first because the unsigned difference would wrap
// to a huge value.
uint32_t shellFrameMicros(uint64_t now, uint64_t last) {
    if (now < last || now - last > kFrameMaxMicros) {
        return kFrameMaxMicros;
    }
    const uint32_t elapsed = static_cast<uint32_t>(now - last);
    if (elapsed < kFrameMinMicros) {
        mscWaitTickMicro(kFrameMinMicros - elapsed);
        return kFrameMinMicros;
    }
    return elapsed;
}

bool CKELT_PS2::Start() {
    mthInitializeModule();
    mscInitializeModule();
    qenGE_Start();
    qenGL_Start();
    // The world loader keeps no shadow maps, so there are none to install here.
    for (int button = INP2_START; button <= INP2_TRIANGLE; ++button) {
        INP_BTN_TOUCHED(0, button);
    }
    return true;
}

// LevelLoop does not call this, so its caller should do so just before. Otherwise the first step
// is measured from an older stamp and is cut to kFrameMaxMicros.
void CKELT_PS2::StartTimer() {
    lastFrameTime = mscGetTickMicro();
}

bool CKELT_PS2::Update() {
    inputContext.UpdateControllers(INP_UPDATE_DEFAULT, &inputContext);
    const uint64_t now = mscGetTickMicro();
    const uint32_t elapsed = shellFrameMicros(now, lastFrameTime);
    lastFrameTime = now;
    // Microseconds to seconds: 20000 becomes 0.02. The debug camera and the game get the same
    // step.
    const float dt = static_cast<float>(elapsed) * 0.000001f;
    PS2_Debug_FlyCamera(&gfxContext, currentCamera(), dt);
    iNumFrames = iNumFrames + 1;
    qenGL_Update(dt);
    return true;
}

// The camera is set before the task opens, so that qenGL_Draw draws with the view Update has just
// moved.
bool CKELT_PS2::Draw() {
    cSHELLSERVICES* gfx = shellServices();
    gfx->DelMorOnBeginScene();
    sQENOBJ_CAMERA* camera = currentCamera();
    if (camera && pGfxContext) {
        pGfxContext->SetCamera(&camera->From, &camera->At, camera->Roll, camera->Fov, 0);
    }
    gfx->BeginGfxTask();
    qenGL_Draw();
    gfx->EndGfxTask();
    gfx->BlitAndFlip();
    return true;
}

// Returns false only without a level engine. The body runs at least once, and the switch flag is
// not cleared here: if it is still set on entry, the loop ends after one frame.
bool CKELT_PS2::LevelLoop() {
    if (!levelEngine) {
        hlpERROR("No level engine to run");
        return false;
    }
    gbFirstFrame = 1;
    bVBlankFlipActive = 1;
    gSkinnedMeshBufferLODForce = 0;
    gSkinnedMeshBufferLODForceTimer = 0;
    sncglobalframecount = 0;
    const uint64_t loopStart = mscGetTickMicro();
    int testCountdown = kTestRunFrames;
    do {
        ++sncglobalframecount;
        gSkinnedMeshBufferLODForceVertCounter = 0;
        inputContext.BeginFrameUpdate();
        Update();
        // The last frame's flip must be over before the display moves on and the frame memory
        // changes sides, and both must happen before Draw fills the new frame.
        if (bVBlankFlipActive) {
            waitForPendingFlip();
            if (CIDisplay* display = shellServices()->Display()) {
                display->BlitAndFlip();
            }
            g2dZVal = 1.01f;
            memFrame_SwitchFrame();
        }
        Draw();
        // Zero selects the host paths, and the dump is written to host0.
        if (g_CurrentPath == 0) {
            screenDump();
        }
        if (quitButtonsHeld()) {
            switchLevel("FRONTEND");
        }
        inputContext.EndFrameUpdate();
        gfxSkinnedLODEndFrame();
        if (testCountdown > 0) {
            --testCountdown;
        } else if (Testing_LoadAllLevels) {
            switchLevel(nullptr);
        }
        const uint64_t now = mscGetTickMicro();
        if (demoTimedOut(now, loopStart)) {
            gfxPlayMovie("KORVEL\\soon", nullptr, nullptr, 0);
            switchLevel("FRONTEND");
        }
    } while (!(levelEngine->Flags & QEN_ENFLAG_LEVELSWITCH));
    // The last flip is waited for before the two flags are cleared; clearing them first would make
    // this wait end at once.
    if (bVBlankFlipActive) {
        waitForPendingFlip();
    }
    bVBlankFlipActive = 0;
    bVBlankFlipPending = 0;
    if (DV_Version_Type == 2) {
        japanesehandler.Reset();
    }
    return true;
}
