/*
 * Resets the emulated DMA, VIF, GIF and VU hardware before each test and records into the
 * fixture's log until TearDown puts the earlier log back. Transfers are started by writing channel
 * registers.
 */
#include "support/GfxPipeline.h"

#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gif/Gif.h"
#include "Host/Vif/Vif.h"
#include "Host/Vu/Vu.h"

void GfxPipelineTest::SetUp() {
    hostDmacReset();
    hostVifReset(0);
    hostVifReset(1);
    hostVifSetIrqHandler(nullptr, nullptr);
    hostDmacSetIrqHandler(nullptr, nullptr);
    hostGifReset();
    for (int u = 0; u < 2; ++u) {
        hostVuReset(u);
        hostVuClearPrograms(u);
    }
    previous_ = hostGfxSetLog(&log);
    // Clears 1 MiB, so packets written beyond that may meet old bytes.
    std::memset(hostPtr(GFX_TEST_MEM), 0, 0x100000);
}

void GfxPipelineTest::TearDown() {
    hostGfxSetLog(previous_);
}

void GfxPipelineTest::sendChain(int channel, uint32_t tadr, bool tte) {
    uint32_t base = hostDmacChannelBase(channel);
    // A zero count makes the chain begin at the tag. The control register is written last because
    // its start bit sets the transfer going.
    hostRegWrite32(base + DMA_QWC, 0);
    hostRegWrite32(base + DMA_TADR, tadr);
    hostRegWrite32(base + DMA_CHCR, CHCR_DIR | CHCR_MOD_CHAIN | (tte ? CHCR_TTE : 0) | CHCR_STR);
}

void GfxPipelineTest::sendNormal(int channel, uint32_t madr, uint32_t qwc) {
    uint32_t base = hostDmacChannelBase(channel);
    hostRegWrite32(base + DMA_MADR, madr);
    hostRegWrite32(base + DMA_QWC, qwc);
    hostRegWrite32(base + DMA_CHCR, CHCR_DIR | CHCR_STR);
}
