// Special vision, hooks of effects this platform does not draw, and GS register writes sent
// on the GIF channel outside the frame's display list.
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Fx.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Libgraph/Libgraph.h"

namespace {
constexpr uint64_t kGifRegAD = 0xE;
} // namespace

void gfxDrawSpecialVision() {
    gfxWriteDepthState(false, false);
    gfxWriteDepthMask(true);
    gfxWriteGsReg(GS_PRMODECONT, 1);
    CDMA::DrawSpecialVision(640, 448);
    gfxWriteGsReg(GS_PRMODECONT, 0);
    gfxWriteDepthMask(false);
    // Back to what the 3D of the frame expects.
    gfxWriteDepthState(true, true);
}

void gfxStencilTestValue(unsigned char, unsigned char) {}
void gfxStencilNoop() {}
void gfxDrawDelMorMeshStealEffect(sQENOBJECT*, float) {}

void EasyPktResetGIFTag(QWdata* p) {
    sceGifTag tag{};
    tag.EOP = 1;
    tag.FLG = GIF_FLG_PACKED;
    tag.NREG = 1;
    tag.REGS = kGifRegAD;
    __builtin_memcpy(p, &tag, sizeof tag);
}

void EasyPktSendToGS(QWdata* p) {
    sceGifTag tag;
    __builtin_memcpy(&tag, p, sizeof tag);
    const uint32_t data = uint32_t(tag.NLOOP) * uint32_t(tag.NREG);
    // A register list packs two registers into a quadword.
    const uint32_t qwc = 1 + data - (tag.FLG == GIF_FLG_REGLIST ? data / 2 : 0);
    sceDmaSendN(sceDmaGetChan(SCE_DMA_GIF), p, int(qwc));
}

void SetGSRegister(uint32_t reg, uint64_t value) {
    alignas(16) static QWdata packet[2];
    EasyPktResetGIFTag(packet);
    packet[0].lo |= 1; // NLOOP
    packet[1] = {value, reg};
    sceDmaChan* gif = sceDmaGetChan(SCE_DMA_GIF);
    gif->chcr.TTE = 0;
    sceDmaSendN(gif, packet, 2);
    sceDmaSync(gif, 0, 0);
}
