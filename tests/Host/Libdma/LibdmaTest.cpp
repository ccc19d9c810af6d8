/*
 * Builds DMA tag chains in test memory, sends them on the VIF1 channel and reads the hardware
 * registers back to see what arrived.
 */
#include "Host/Libdma/Libdma.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Vif/Vif.h"

#include <gtest/gtest.h>

#include "support/GfxPipeline.h"

namespace {

class Libdma : public GfxPipelineTest {};

TEST_F(Libdma, SendTakesTheRecordsTagTransferBit) {
    // The tag's VIF codes unpack one vector only when TTE passes them to the VIF.
    PacketWriter m(GFX_TEST_MEM);
    m.tag(7, 0, 0, vifCode(0x01, 0, 0x0404), vifCode(0x07, 0, 0x55)); // MARK 0x55
    sceDmaChan* ch = sceDmaGetChan(SCE_DMA_VIF1);
    ASSERT_NE(ch, nullptr);
    ch->chcr.TTE = 0;
    sceDmaSend(ch, hostPtr(m.start()));
    EXPECT_EQ(hostRegRead32(VIF1_BASE + VIF_MARK), 0u);
    ch->chcr.TTE = 1;
    sceDmaSend(ch, hostPtr(m.start()));
    EXPECT_EQ(hostRegRead32(VIF1_BASE + VIF_MARK), 0x55u);
    // The start bit is already clear, so the transfer has ended by the time the send returns.
    EXPECT_EQ(ch->chcr.STR, 0u);
    EXPECT_EQ(sceDmaGetChan(10), nullptr);
}

TEST_F(Libdma, SyncReportsAStalledChannelAndSendRefusesIt) {
    PacketWriter m(GFX_TEST_MEM);
    // The flag on this code stalls the VIF, so the channel stays busy and the chain's end tag is
    // not reached.
    m.tag(1, 0, 0, vifCode(0x00, 0, 0, true), 0);
    m.tag(7, 0);
    sceDmaChan* ch = sceDmaGetChan(SCE_DMA_VIF1);
    ch->chcr.TTE = 1;
    sceDmaSend(ch, hostPtr(m.start()));
    EXPECT_EQ(sceDmaSync(ch, 1, 0), -1);
    EXPECT_EQ(sceDmaSend(ch, hostPtr(m.start())), -1);
    // Bit 3 cancels the stall; the rest of the chain then drains and the sync succeeds.
    hostRegWrite32(VIF1_FBRST, 8);
    EXPECT_EQ(sceDmaSync(ch, 0, 0), 0);
}

TEST_F(Libdma, AddressesOfScratchpadAndUncachedPointers) {
    // Bit 31 marks a scratchpad address, with the offset below it; the uncached mirror's bit is
    // dropped.
    EXPECT_EQ(hostDmaAddrOf(hostScratchpad() + 0x40), 0x80000040u);
    EXPECT_EQ(hostDmaAddrOf(hostPtr(GFX_TEST_MEM | 0x20000000u)), GFX_TEST_MEM);
    EXPECT_EQ(sceDmaReset(1), 0);
    EXPECT_EQ(hostRegRead32(D_CTRL), 1u);
}

} // namespace
