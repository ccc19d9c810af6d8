// The level-loading bar. While a level loads no frame is drawn or flipped, so the bar goes
// straight into the displayed buffer with a packet of its own.
#include <cstdint>

#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Display.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Libpkt/Libpkt.h"
#include "Host/Memory/HostMemory.h"

namespace {
// Draws a horizontal gradient bar, clipped to the fill fraction, into the displayed buffer. The
// helpers pack values for GS registers; ps2_sys_DrawLoadingBar works out position and colours,
// builds one packet in the scratchpad and sends it over VIF1. The packet points the GS at the
// front buffer, draws a four-vertex strip and points it back at the back buffer. The call waits
// for the transfer, so it blocks its caller.
constexpr uint64_t kGifRegAD = 0xE;
constexpr uint64_t kTestAlways = 0x30000;
constexpr uint64_t kPrimGouraudStrip = 0x0C;
constexpr int kStartAlpha = 48;

// Both ends are inclusive, so callers pass width - 1 and height - 1.
uint64_t scissor(uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) {
    return x0 | x1 << 16 | y0 << 32 | y1 << 48;
}

int channel(unsigned int colour, int shift) {
    return int((colour >> shift) & 0xFF);
}

// Q takes the upper 32 bits as a raw float, so the bits of 1.0 are copied rather than converted.
uint64_t rgbaq(int r, int g, int b, int a) {
    const float q = 1.0f;
    uint32_t qBits;
    __builtin_memcpy(&qBits, &q, 4);
    return uint64_t(r & 0xFF) | uint64_t(g & 0xFF) << 8 | uint64_t(b & 0xFF) << 16 |
           uint64_t(a & 0xFF) << 24 | uint64_t(qBits) << 32;
}

// Coordinates are fixed point with four fraction bits: 2048 becomes 32768. Z stays 0.
uint64_t xyz(int x, int y) {
    return uint64_t(uint32_t(x * 16) & 0xFFFF) | uint64_t(uint32_t(y * 16) & 0xFFFF) << 16;
}
} // namespace

void ps2_sys_DrawLoadingBar(int x0, int y0, int x1, int y1, unsigned int startColour,
                            unsigned int endColour, float fill) {
    CIDisplay* display = ps2_sys_GetDisplay();
    if (!display) {
        return;
    }
    const int frontW = display->GetFrontBufferWidth();
    const int frontH = display->GetFrontBufferHeight();
    const int frontPsm = display->GetFrontBufferPSM();
    const int backW = display->GetBackBufferWidth();
    const int backPtr = display->GetBackBufferPtr();
    const int backPsm = display->GetBackBufferPSM();

    // Written as a negated test so that a NaN also ends up as 0.
    if (!(fill >= 0.0f)) {
        fill = 0.0f;
    }
    if (fill > 1.0f) {
        fill = 1.0f;
    }
    CDMA::EndDisplayList2();

    // Moves screen coordinates into the GS space centred on 2048: a width of 640 gives X = 1728.
    // The packet does not set the drawing offset, so these values must agree with the one in
    // force.
    const int X = 2048 - backW / 2;
    const int Y = 2048 - frontH / 2;
    // Right edge of the filled part: from 100 to 500 at 0.25 it is 200.
    const int F = x0 + int(float(x1 - x0) * fill);
    int end[4];
    for (int i = 0; i < 3; ++i) {
        const int shift = 24 - 8 * i;
        const int s = channel(startColour, shift);
        // The right edge gets the colour the full bar would have there, so the gradient is
        // uncovered rather than squeezed. From 0 to 200 at a fill of 0.5 it is 100.
        end[i] = s + int(float(channel(endColour, shift) - s) * fill);
    }
    // Alpha at the right edge grows from 48 when empty to 255 when full.
    end[3] = kStartAlpha + int(207.0f * fill);
    const uint64_t startRgba = rgbaq(channel(startColour, 24), channel(startColour, 16),
                                     channel(startColour, 8), kStartAlpha);
    const uint64_t endRgba = rgbaq(end[0], end[1], end[2], end[3]);

    sceVif1Packet pk;
    sceVif1PkInit(&pk, hostScratchpad());
    sceVif1PkReset(&pk);
    sceVif1PkCnt(&pk, 0);
    sceVif1PkOpenDirectHLCode(&pk, 0);
    sceGifTag tag{};
    tag.EOP = 1;
    tag.FLG = GIF_FLG_PACKED;
    tag.NREG = 1;
    tag.REGS = kGifRegAD;
    sceVif1PkOpenGifTag(&pk, tag);
    sceVif1PkAddGsAD(&pk, GS_FRAME_1, gsFrame(0, uint64_t(frontW / 64), uint64_t(frontPsm), 0));
    // Depth writes are masked and the test passes everything, so the bar neither needs nor
    // disturbs a depth buffer.
    sceVif1PkAddGsAD(&pk, GS_ZBUF_1, gsZbuf(0, 0, 1));
    sceVif1PkAddGsAD(&pk, GS_TEST_1, kTestAlways);
    sceVif1PkAddGsAD(&pk, GS_SCISSOR_1, scissor(0, uint64_t(backW - 1), 0, uint64_t(frontH - 1)));
    sceVif1PkAddGsAD(&pk, GS_PRMODECONT, 1);
    sceVif1PkAddGsAD(&pk, GS_PRIM, kPrimGouraudStrip);
    // A strip: top left, top right, bottom left, bottom right.
    sceVif1PkAddGsAD(&pk, GS_RGBAQ, startRgba);
    sceVif1PkAddGsAD(&pk, GS_XYZ2, xyz(x0 + X, y0 + Y));
    sceVif1PkAddGsAD(&pk, GS_RGBAQ, endRgba);
    sceVif1PkAddGsAD(&pk, GS_XYZ2, xyz(F + X, y0 + Y));
    sceVif1PkAddGsAD(&pk, GS_RGBAQ, startRgba);
    sceVif1PkAddGsAD(&pk, GS_XYZ2, xyz(x0 + X, y1 + Y));
    sceVif1PkAddGsAD(&pk, GS_RGBAQ, endRgba);
    sceVif1PkAddGsAD(&pk, GS_XYZ2, xyz(F + X, y1 + Y));
    // Drawing goes back to the back buffer with a wide scissor; otherwise later drawing would land
    // in the visible picture.
    sceVif1PkAddGsAD(&pk, GS_FRAME_1,
                     gsFrame(uint64_t(backPtr), uint64_t(backW / 64), uint64_t(backPsm), 0));
    sceVif1PkAddGsAD(&pk, GS_SCISSOR_1, scissor(0, 1023, 0, 1023));
    sceVif1PkAddGsAD(&pk, GS_PRMODECONT, 0);
    sceVif1PkCloseGifTag(&pk);
    sceVif1PkCloseDirectHLCode(&pk);
    sceVif1PkEnd(&pk, 0);
    sceVif1PkTerminate(&pk);

    // Waits for the vertical blank, writes the data cache back and lets running transfers finish
    // before the new packet starts.
    sceGsSyncV(0);
    FlushCache(0);
    sceGsSyncPath(0, 0);
    sceDmaChan* dma = sceDmaGetChan(SCE_DMA_VIF1);
    // Lets the DMA tags themselves reach the VIF, since the packet can carry VIF codes in them.
    dma->chcr.TTE = 1;
    sceDmaSend(dma, hostScratchpad());
    // The scratchpad must not be reused while the DMA still reads it, hence this second wait.
    sceGsSyncPath(0, 0);
}
