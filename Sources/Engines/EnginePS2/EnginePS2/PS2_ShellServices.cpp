/*
 * Forwards the shell's drawing, loading and settings calls to the graphics context, the texture
 * code and the game manager, through a table that callers fetch with shellServices(). Methods that
 * go to a context test its pointer first, so without one they do nothing or return 0 or null.
 * shellSetServices swaps the table, and later calls through shellServices() reach the new one.
 */
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/PS2/FSAA_Display.h"
#include "CORE/Gfx/PS2/LoadingScreen.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "CORE/Gfx/PS2/TGALoader.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Libgraph/Libgraph.h"

namespace {
cSHELLSERVICES g_own;
// Never null: shellSetServices turns a null argument into &g_own, so callers can use the table
// unchecked.
cSHELLSERVICES* g_current = &g_own;
} // namespace

void cSHELLSERVICES::DelMorOnBeginScene() {
    ps2_sys_DelMorOnBeginScene();
}

void cSHELLSERVICES::BeginGfxTask() {
    if (pGfxContext) {
        pGfxContext->BeginGfxTask();
    }
}

void cSHELLSERVICES::EndGfxTask() {
    if (pGfxContext) {
        pGfxContext->EndGfxTask();
    }
}

// A flip that showed nothing still ends the frame at a vertical blank, so pads are sampled
// and the pace is the display's.
int cSHELLSERVICES::BlitAndFlip() {
    const int shown = pGfxContext ? pGfxContext->BlitAndFlip() : 0;
    if (!shown) {
        sceGsSyncV(0);
    }
    return shown;
}

void cSHELLSERVICES::SetDevCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov) {
    if (pPS2Context) {
        KELT.gfxContext.SetDevCamera(from, at, roll, fov);
    }
}

void cSHELLSERVICES::ClearDevCamera() {
    if (pPS2Context) {
        KELT.gfxContext.ClearDevCamera();
    }
}

int cSHELLSERVICES::Draw2DTextRect(int slot, int x, int y, int w, int h, signed char flags, float u,
                                   float v) {
    return pGfxContext ? pGfxContext->Draw2DTextRect(slot, x, y, w, h, flags, u, v) : 0;
}

CIDisplay* cSHELLSERVICES::Display() {
    return pPS2Context ? pPS2Context->pDisplay : nullptr;
}

void cSHELLSERVICES::UpdateLoadingBar(int percent) {
    if (pPS2Context) {
        ps2_sys_UpdateLoadingBar(percent);
    }
}

// The leading :: picks the global function. Without it the name would find this method again and,
// as uint8_t* converts to void*, call itself without end.
void cSHELLSERVICES::LoadLoadingScreen(CIDisplay* display, const char* imagePath, void* buffer) {
    ::LoadLoadingScreen(display, imagePath, static_cast<uint8_t*>(buffer));
}

// The bank's front part is the compound scratch buffer, installed with it; a bank that could
// not be read whole still leaves that buffer in place.
bool cSHELLSERVICES::LoadTextureBank(const char* imagePath, uint32_t frontSize, sMEMX* pool) {
    gfxLoadTextureBank(imagePath, frontSize, pool);
    return pTrashable != nullptr;
}

void cSHELLSERVICES::SetNativeShadowMap(sISPHEADER* world, int index, CPS2_Texture* map) {
    gfxSetNativeShadowMap(world, index, map);
}

// Display() is virtual, so a table that overrides it also decides which display is dumped. With no
// display the result is 0.
int cSHELLSERVICES::ScreenDump(const char* path) {
    CIDisplay* display = Display();
    return display ? ::ScreenDump(display, path, 0) : 0;
}

cSHELLSERVICES* shellServices() {
    return g_current;
}

// The shell's own table is reported as null, so passing the result back restores what was there
// before. The table is not owned: it must outlive its installation.
cSHELLSERVICES* shellSetServices(cSHELLSERVICES* services) {
    cSHELLSERVICES* previous = g_current;
    g_current = services ? services : &g_own;
    return previous == &g_own ? nullptr : previous;
}

// The reset comes before the copy, so the save buffer receives the fresh settings.
void cSHELLSERVICES::ResetGameSettings() {
    ZVBhv_GameManager::ResetGameData();
    IOExSaveGameState_FromOldFrontEnd();
}
