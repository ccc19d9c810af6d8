/*
 * Counts frames per second and starts deferred display lists from the vertical-blank callback,
 * which SetUpInterrupts installs. The counter runs down once per blank from the display's rate; at
 * zero the frames counted so far become the published rate and the count restarts.
 */
#include "CORE/Gfx/PS2/Interrupts.h"

#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Display.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libgraph/Libgraph.h"

volatile int32_t iFPSCounter = 60;
volatile int32_t iNumFrames = 0;
volatile int32_t iCurrentFPS = 0;

namespace {
int32_t gVBlanksPerSecond = 60;
int gBusErrorFirst = 1;
} // namespace

// A weak default: another definition of the function replaces it at link time, and with this one
// SetUpInterrupts falls back to 60.
__attribute__((weak)) CIDisplay* ps2_sys_GetDisplay() {
    return nullptr;
}

int SetUpInterrupts() {
    const CIDisplay* display = ps2_sys_GetDisplay();
    gVBlanksPerSecond = display ? display->VBlanksPerSecond() : 60;
    sceGsSyncVCallback(ISR_VBlank);
    return 1;
}

int ISR_VBlank(int cause) {
    DIntr();
    if (cause & 2) {
        iFPSCounter = iFPSCounter - 1;
        if (iFPSCounter <= 0) {
            iCurrentFPS = iNumFrames;
            iNumFrames = 0;
            iFPSCounter = gVBlanksPerSecond;
        }
        if (bVBlankFlipPending) {
            CDMA::StartDisplayListPart2();
            // Cleared after the start, so one request hands over one list.
            bVBlankFlipPending = 0;
        }
    }
    EIntr();
    return 0;
}

int DMAC_BEISHandler(int cause) {
    if (gBusErrorFirst) {
        // The dispatcher passes no return address here.
        scePrintf("DMAC_BEISHandler(%d): ra=%08x\n", cause, 0u);
        gBusErrorFirst = 0;
    }
    EIntr();
    return 0;
}
