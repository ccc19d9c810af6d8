/*
 * Builds VIF1 packets with the library's calls, sends them over DMA channel 1 and checks what
 * arrives at the GS through the fixture's log. An opened code or GIF tag gets its count when it is
 * closed, so the inner tag is closed before the code around it, and both before the packet is
 * ended and sent.
 */
#include "Host/Libpkt/Libpkt.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Memory/HostMemory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/GfxPipeline.h"

namespace {

class Libpkt : public GfxPipelineTest {};

// NLOOP stays 0 here; closing the tag writes the real count, 3 in the test below.
sceGifTag adTemplate() {
    sceGifTag t{};
    t.EOP = 1;
    t.FLG = GIF_FLG_PACKED;
    t.NREG = 1;
    t.REGS = GIF_REG_AD;
    return t;
}

TEST_F(Libpkt, DirectHlPacketInScratchpadReachesTheGsInOrder) {
    sceVif1Packet pk;
    sceVif1PkInit(&pk, hostScratchpad());
    sceVif1PkReset(&pk);
    sceVif1PkCnt(&pk, 0);
    sceVif1PkOpenDirectHLCode(&pk, 0);
    sceVif1PkOpenGifTag(&pk, adTemplate());
    for (uint32_t i = 0; i < 3; ++i) {
        sceVif1PkAddGsAD(&pk, GS_FRAME_1 + i, 100 + i);
    }
    sceVif1PkCloseGifTag(&pk);
    sceVif1PkCloseDirectHLCode(&pk);
    sceVif1PkEnd(&pk, 0);
    uint32_t qwc = sceVif1PkTerminate(&pk);

    // cnt tag (NOP, DIRECTHL 4), GIF tag, 3 A+D, end tag.
    EXPECT_EQ(qwc, 6u);
    const uint32_t* w = reinterpret_cast<const uint32_t*>(hostScratchpad());
    // The DMA tag counts the four quadwords after it, the GIF tag and three A+D pairs, and
    // DIRECTHL carries the same 4.
    EXPECT_EQ(w[0], 0x10000004u);
    EXPECT_EQ(w[2], 0u);
    EXPECT_EQ(w[3], 0x51000004u);
    EXPECT_EQ(w[4] & 0x7FFF, 3u);
    EXPECT_EQ(w[20], 0x70000000u);

    sceDmaChan* ch = sceDmaGetChan(1);
    // TTE also sends the upper half of each DMA tag, where the VIF codes sit; without it DIRECTHL
    // would not arrive.
    ch->chcr.TTE = 1;
    ASSERT_EQ(sceDmaSend(ch, hostScratchpad()), 0);
    EXPECT_EQ(sceDmaSync(ch, 0, 0), 0);
    auto regs = log.regWrites(2);
    ASSERT_EQ(regs.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(regs[i].reg, GS_FRAME_1 + i);
        EXPECT_EQ(regs[i].value, 100 + i);
    }
    ASSERT_EQ(log.transfers.size(), 1u);
    EXPECT_EQ(log.transfers[0].start, 0x80000000u);
}

TEST_F(Libpkt, RefElementsAndAlignment) {
    alignas(16) static uint64_t image[4] = {1, 2, 3, 4};
    sceVif1Packet pk;
    sceVif1PkInit(&pk, hostPtr(GFX_TEST_MEM));
    sceVif1PkCnt(&pk, 0);
    sceVif1PkAddCode(&pk, 0);
    sceVif1PkAddCode(&pk, vifCode(0x51, 0, 1));
    sceGifTag img{};
    img.EOP = 1;
    img.FLG = GIF_FLG_IMAGE;
    img.NLOOP = 2;
    sceVif1PkAddGsData(&pk, reinterpret_cast<uint64_t*>(&img)[0]);
    sceVif1PkAddGsData(&pk, reinterpret_cast<uint64_t*>(&img)[1]);
    // The tag stores an address and no pixels, so image must stay alive until the transfer is
    // done. Its four 64-bit words make the 2 quadwords.
    sceVif1PkRef(&pk, image, 2, 0);
    sceVif1PkAddCode(&pk, 0);
    sceVif1PkAddCode(&pk, vifCode(0x51, 0, 2));
    sceVif1PkEnd(&pk, 0);
    sceVif1PkAddCode(&pk, vifCode(0x11, 0, 0));
    // The image is not counted: cnt tag, GIF tag, ref tag, end tag.
    EXPECT_EQ(sceVif1PkTerminate(&pk), 4u);

    sceDmaChan* ch = sceDmaGetChan(1);
    ch->chcr.TTE = 1;
    sceDmaSend(ch, hostPtr(GFX_TEST_MEM));
    ASSERT_EQ(log.images.size(), 1u);
    EXPECT_EQ(log.images[0], (std::vector<uint64_t>{1, 2, 3, 4}));
    EXPECT_FALSE(log.transfers[0].failed);
}

} // namespace
