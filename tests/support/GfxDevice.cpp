/*
 * Puts the software GS behind the pipeline fixture and sets the renderer's globals to fixed
 * values, so that no test inherits display or DMA state from the one before. A test picks a screen
 * mode, draws, then calls present() to get the finished frame.
 */
#include "support/GfxDevice.h"

#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Vif/Vif.h"

namespace {
alignas(64) CPS2_FSAADisplay g_display;
GsSink* g_previousSink = nullptr;
} // namespace

HostGs& GfxDeviceTest::gs() {
    static HostGs* g = [] {
        HostHeapScope heap;
        return new HostGs;
    }();
    return *g;
}

CPS2_FSAADisplay& GfxDeviceTest::display() {
    return g_display;
}

void GfxDeviceTest::SetUp() {
    // The base goes first here and last in TearDown, so the device state is set up and taken down
    // while the base's log is installed.
    GfxPipelineTest::SetUp();
    hostKernelReset();
    gs().reset();
    g_previousSink = hostGsSetSink(&gs());
    gPS2DMAMemory = hostPtr(GFX_DEVICE_DMA_AREA);
    CDMA::mpPrevVifList = nullptr;
    CDMA::meMode = eRM_TexClip;
    bGDMAInited = 0;
    bGDMAMaskSent = 0;
    bVBlankFlipActive = 0;
    gbStartWillFlip = 0;
    bVBlankFlipPending = 0;
    gbDoVSync = 1;
    bUploadFlags = 0;
    iG_GSPrimReg = 0x58;
    uGCurrentAlpha1 = 0;
    pGMapPrevSlot = &gNoMapSlot;
}

void GfxDeviceTest::TearDown() {
    sceGsSyncVCallback(nullptr);
    hostKernelReset();
    hostVifSetIrqHandler(nullptr, nullptr);
    hostGsSetSink(g_previousSink);
    gPS2DMAMemory = nullptr;
    GfxPipelineTest::TearDown();
}

void GfxDeviceTest::setNtsc() {
    display().SetScreenMode(640, 448, 2, 640, 448, 0, 49, 1, 2, 0);
}

void GfxDeviceTest::setPal() {
    display().SetScreenMode(512, 512, 2, 640, 448, 0, 49, 1, 3, 0);
}

GsFrame GfxDeviceTest::present() {
    // Stays off until the next SetUp. The first flush hands over the test's drawing and the second
    // whatever the blit queued, before the blank passes and the picture is read.
    gbDoVSync = 0;
    CRenderer::FlushAll();
    display().BlitAndFlip();
    CRenderer::FlushAll();
    hostVblankTick();
    return gs().readOut();
}
