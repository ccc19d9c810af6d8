/*
 * Sends VIF1 a display list with an interrupt marker and checks that the texture upload started
 * there reaches the GS before the drawing after it. The chain on channel 1 stalls at the marker,
 * the handler starts a GIF list on channel 2 and resumes VIF1, and the log's records give the
 * order of both paths.
 */
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gif/Gif.h"
#include "Host/Vif/Vif.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/GfxPipeline.h"

namespace {

constexpr uint32_t GIF_LIST = GFX_TEST_MEM + 0x8000;
constexpr uint32_t PIXELS = GFX_TEST_MEM + 0x9000;

// What the texture-upload handler does: start the GIF list on channel 2, resume VIF1.
void uploadOnMarker(int unit, void*) {
    ASSERT_EQ(unit, 1);
    // Bit 2 is channel 2's interrupt status, which a write of 1 clears.
    hostRegWrite32(D_STAT, 4);
    hostRegWrite32(D2_QWC, 0);
    hostRegWrite32(D2_TADR, GIF_LIST);
    // 0x105 is start (0x100), chain mode (4) and from memory (1); QWC is 0, so the first tag comes
    // from TADR.
    hostRegWrite32(D2_CHCR, 0x105);
    // STC ends the stall. It comes last, so the upload is started before VIF1 reads on.
    hostRegWrite32(VIF1_FBRST, 8);
}

class Pipeline : public GfxPipelineTest {};

TEST_F(Pipeline, TextureUploadAtAMarkerLandsBeforeTheDrawingThatWaitsForIt) {
    PacketWriter g(GIF_LIST);
    g.tag(1, 5);
    g.qw(gifTagLo(4, false, 0, 1), GIF_REG_AD);
    g.qw(0x1111, 0x50);
    g.qw(0, 0x51);
    g.qw(4 | 4ull << 32, 0x52);
    g.qw(0, 0x53);
    g.tag(1, 1);
    g.qw(gifTagLo(1, true, 2, 0), 0);
    g.tag(3, 1, PIXELS);
    g.tag(7, 0);
    PacketWriter px(PIXELS);
    px.qw(0xAAAA, 0xBBBB);

    PacketWriter m(GFX_TEST_MEM);
    // List opening: the GIF tag template, which is also the first texture marker (armed).
    m.tag(1, 1, 0, vifCode(0x01, 0, 0x0404, true), vifCode(0x6C, 1, 0x1C0));
    m.qw(0x3002C00000008000ull, 0);
    m.tag(1, 2, 0, vifCode(0x00, 0, 0), vifCode(0x50, 0, 2));
    m.qw(gifTagLo(1, true, 0, 1), GIF_REG_AD);
    m.qw(1, 0x62);
    m.tag(1, 0, 0, vifCode(0x13, 0, 0), 0); // FLUSHA
    m.tag(1, 0, 0, 0, 0);                   // the next marker, not armed
    m.tag(1, 2, 0, vifCode(0x11, 0, 0), vifCode(0x50, 0, 2));
    m.qw(gifTagLo(1, true, 0, 1), GIF_REG_AD);
    m.qw(2, 0x62);
    m.tag(7, 0);

    hostVifSetIrqHandler(uploadOnMarker, nullptr);
    // 6 masks the two error bits and leaves bit 0, the interrupt mask, clear, so the marker still
    // stalls.
    hostRegWrite32(VIF1_ERR, 6);
    sendChain(1, m.start());

    EXPECT_FALSE(hostDmacBusy(1));
    EXPECT_FALSE(hostDmacBusy(2));
    std::vector<std::pair<int, uint8_t>> order;
    for (const HostGsRecord& r : log.gs) {
        order.emplace_back(r.path, r.kind == HostGsKind::Image ? 0xFF : r.reg);
    }
    EXPECT_EQ(order,
              (std::vector<std::pair<int, uint8_t>>{
                  {3, 0x50}, {3, 0x51}, {3, 0x52}, {3, 0x53}, {3, 0xFF}, {2, 0x62}, {2, 0x62}}));
    ASSERT_EQ(log.images.size(), 1u);
    EXPECT_EQ(log.images[0], (std::vector<uint64_t>{0xAAAA, 0xBBBB}));
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].kind, HostGfxEvent::VifInterrupt);
    // Channel 2 is started from inside channel 1's transfer, so it is logged second.
    ASSERT_EQ(log.transfers.size(), 2u);
    EXPECT_EQ(log.transfers[0].channel, 1);
    EXPECT_EQ(log.transfers[1].channel, 2);
}

} // namespace
