/*
 * Checks that the graphics library's helpers fill their packets and register images correctly and
 * that sending them reaches the GS. Packets are built in test memory, because DMA needs console
 * addresses, and the fixture's log then shows register writes by path, image data and privileged
 * writes in order. Expected values come from the packing helpers or are spelled out as bit fields.
 * Reading an image back needs a sink that answers, so that test swaps in its own and restores the
 * old one.
 */
#include "Host/Libgraph/Libgraph.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gs/GsSink.h"
#include "Host/Kernel/Vblank.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/GfxPipeline.h"

namespace {

class Libgraph : public GfxPipelineTest {};

// The tag and its register pairs lie back to back, so the whole struct goes out as one GIF packet.
struct EnvPacket {
    sceGifTag tag;
    sceGsDrawEnv1 env;
    sceGsClear clear;
};

TEST_F(Libgraph, DrawEnvironmentWithClearGoesOutOnPath3) {
    auto* p = static_cast<EnvPacket*>(hostPtr(GFX_TEST_MEM));
    p->tag = sceGifTag{};
    p->tag.EOP = 1;
    p->tag.NREG = 1;
    p->tag.REGS = GIF_REG_AD;
    // Each setup call returns the number of registers it filled: 8 for the environment and 6 for
    // the clear, which makes 14 loops.
    p->tag.NLOOP = sceGsSetDefDrawEnv(&p->env, GS_PSMCT32, 640, 448, 2, GS_PSMZ24) +
                   sceGsSetDefClear(&p->clear, 2, 1728, 1824, 640, 448, 1, 2, 3, 4, 0);
    EXPECT_EQ(p->tag.NLOOP, 14u);
    ASSERT_EQ(sceGsPutDrawEnv(&p->tag), 0);
    auto w = log.regWrites(3);
    ASSERT_EQ(w.size(), 14u);
    std::vector<uint8_t> regs;
    for (const auto& r : w) {
        regs.push_back(r.reg);
    }
    EXPECT_EQ(regs, (std::vector<uint8_t>{GS_FRAME_1, GS_ZBUF_1, GS_XYOFFSET_1, GS_SCISSOR_1,
                                          GS_PRMODECONT, GS_COLCLAMP, GS_DTHE, GS_TEST_1, GS_TEST_1,
                                          GS_PRIM, GS_RGBAQ, GS_XYZ2, GS_XYZ2, GS_TEST_1}));
    // The frame width is in units of 64 pixels: 640 / 64 = 10.
    EXPECT_EQ(w[0].value, gsFrame(0, 10, GS_PSMCT32, 0));
    EXPECT_EQ(w[2].value, gsXyoffset(1728 << 4, 1824 << 4));
    EXPECT_EQ(w[3].value, gsScissor(0, 639, 0, 447));
    EXPECT_EQ(w[7].value, 0x50000u); // depth test on, greater or equal
    EXPECT_EQ(w[10].value, gsRgbaq(1, 2, 3, 4, GS_ONE_F));
    // The clear's far corner is the drawing offset plus the size, in sixteenths of a pixel: 2368
    // and 2272 before the shift.
    EXPECT_EQ(w[12].value, gsXyz((1728 + 640) << 4, (1824 + 448) << 4, 0));
}

TEST_F(Libgraph, DisplayEnvironmentFollowsTheVideoMode) {
    sceGsResetGraph(0, 1, 2, 0); // interlaced NTSC, field mode
    sceGsDispEnv d;
    sceGsSetDefDispEnv(&d, GS_PSMCT16S, 640, 448, 0, 0);
    EXPECT_EQ((d.display >> 23) & 0xF, 3u); // four clocks per pixel
    // The width is in clocks, less one: 640 * 4 - 1 = 2559.
    EXPECT_EQ((d.display >> 32) & 0xFFF, 2559u);
    EXPECT_EQ((d.display >> 44) & 0x7FF, 447u);
    EXPECT_EQ(d.display & 0xFFF, 636u);
    EXPECT_EQ((d.display >> 12) & 0x7FF, 50u);
    EXPECT_EQ(d.smode2, 1u);
    sceGsSetDefDispEnv(&d, GS_PSMCT16S, 512, 512, 0, 0);
    // 2560 clocks over 512 pixels are 5 per pixel, stored less one.
    EXPECT_EQ((d.display >> 23) & 0xF, 4u);

    log.clear();
    sceGsPutDispEnv(&d);
    ASSERT_EQ(log.gs.size(), 5u);
    EXPECT_EQ(log.gs[0].kind, HostGsKind::Priv);
    EXPECT_EQ(log.gs[0].priv, 0x0000u);
    EXPECT_EQ(log.gs[3].priv, 0x00A0u);
    EXPECT_EQ(log.gs[3].value, d.display);
}

TEST_F(Libgraph, LoadImageSendsSetupThenPixels) {
    // Six quadwords: a tag, four register pairs and the tag of the image data.
    static_assert(sizeof(sceGsLoadImage) == 96);
    auto* lp = static_cast<sceGsLoadImage*>(hostPtr(GFX_TEST_MEM));
    auto* pixels = static_cast<uint64_t*>(hostPtr(GFX_TEST_MEM + 0x1000));
    // A 4 by 4 image of 32-bit pixels is 64 bytes, or 8 doublewords.
    for (int i = 0; i < 8; ++i) {
        pixels[i] = 0x100 + i;
    }
    ASSERT_EQ(sceGsSetDefLoadImage(lp, 0x2BC0 / 4, 1, GS_PSMCT32, 0, 16, 4, 4), 0);
    ASSERT_EQ(sceGsExecLoadImage(lp, pixels), 0);
    auto w = log.regWrites(3);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].reg, GS_BITBLTBUF);
    EXPECT_EQ(w[1].value, gsTrxpos(0, 0, 0, 16));
    EXPECT_EQ(w[3].reg, GS_TRXDIR);
    ASSERT_EQ(log.images.size(), 1u);
    EXPECT_EQ(log.images[0].size(), 8u);
    EXPECT_EQ(log.images[0][7], 0x107u);

    // 1024 by 1024 pixels of 32 bits are 262144 quadwords, beyond the 32767 a GIF tag can count.
    // Executing the refused packet fails as well.
    EXPECT_EQ(sceGsSetDefLoadImage(lp, 0, 16, GS_PSMCT32, 0, 0, 1024, 1024), -1);
    EXPECT_EQ(sceGsExecLoadImage(lp, pixels), -1);
}

struct PatternSink : GsSink {
    void writeReg(int, uint8_t, uint64_t) override {}
    void writeImage(int, const uint64_t*, uint32_t) override {}
    uint32_t readImage(uint64_t* data, uint32_t qwc) override {
        // A quadword is two doublewords; numbering them shows whether the data arrives complete
        // and in order.
        for (uint32_t i = 0; i < 2 * qwc; ++i) {
            data[i] = 0xAB00 + i;
        }
        return qwc;
    }
    void writePriv(uint32_t o, uint64_t v) override { privs.emplace_back(o, v); }
    uint64_t readPriv(uint32_t) override { return 0; }
    std::vector<std::pair<uint32_t, uint64_t>> privs;
};

TEST_F(Libgraph, StoreImageReadsThroughTheSink) {
    PatternSink sink;
    GsSink* old = hostGsSetSink(&sink);
    auto* sp = static_cast<sceGsStoreImage*>(hostPtr(GFX_TEST_MEM));
    auto* dst = static_cast<uint64_t*>(hostPtr(GFX_TEST_MEM + 0x1000));
    sceGsSetDefStoreImage(sp, 0, 10, GS_PSMCT32, 0, 0, 4, 2);
    EXPECT_EQ(sceGsExecStoreImage(sp, dst), 0);
    // Restored before the checks, since a failing ASSERT leaves the test early and the sink is a
    // local.
    hostGsSetSink(old);
    EXPECT_EQ(dst[0], 0xAB00u);
    EXPECT_EQ(dst[3], 0xAB03u);
    EXPECT_EQ(log.regWrites(3).back().reg, GS_TRXDIR);
    // Direction 1 is from GS memory to the host; the first privileged write below turns the bus
    // the same way.
    EXPECT_EQ(log.regWrites(3).back().value, 1u);
    ASSERT_EQ(sink.privs.size(), 2u);
    EXPECT_EQ(sink.privs[0], (std::pair<uint32_t, uint64_t>{0x1040, 1}));
}

int g_cause = 0, g_calls = 0;
int vcb(int cause) {
    g_cause = cause;
    ++g_calls;
    return 0;
}

TEST_F(Libgraph, VerticalSyncCallbackAndWaits) {
    hostVblankReset();
    EXPECT_EQ(sceGsSyncVCallback(vcb), nullptr);
    int field = sceGsSyncV(0);
    EXPECT_EQ(field, 1);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_cause, 2);
    EXPECT_EQ(sceGsSyncVCallback(nullptr), vcb);
    // The callback was removed just above, so this tick must leave the call count at 1.
    hostVblankTick();
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(sceGsSyncPath(0, 0), 0);
    hostVblankReset();
}

TEST_F(Libgraph, DoubleBufferSwapShowsOneAndDrawsTheOther) {
    sceGsResetGraph(0, 1, 2, 1);
    auto* db = static_cast<sceGsDBuff*>(hostPtr(GFX_TEST_MEM));
    sceGsSetDefDBuff(db, GS_PSMCT16, 640, 448, 2, GS_PSMZ24, 1);
    log.clear();
    sceGsSwapDBuff(db, 1);
    auto w = log.regWrites(3);
    ASSERT_EQ(w.size(), 14u);
    // A 16-bit page is 64 by 64 pixels, so 640 by 448 takes 10 * 7 = 70. Buffer 1 is drawn while
    // the display reads from page 0.
    EXPECT_EQ(w[0].value & 0x1FF, 70u); // buffer 1 starts after buffer 0's 70 pages
    EXPECT_EQ(log.gs[2].priv, 0x0090u);
    EXPECT_EQ(log.gs[2].value & 0x1FF, 0u);

    sceGsSetHalfOffset(&db->draw1, 2048, 2048, 1);
    // The half offset moves y alone, by 8 sixteenths, which is half a line.
    EXPECT_EQ(db->draw1.xyoffset1, gsXyoffset(2048 << 4, (2048 << 4) + 8));
}

} // namespace
