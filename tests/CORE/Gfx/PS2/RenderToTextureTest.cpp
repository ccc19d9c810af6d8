/*
 * Checks that the screen can be copied into a small texture area in GS memory, and that this area
 * or the back buffer can be bound as a texture. The grabs and binds queue register writes,
 * CRenderer::FlushAll sends them, and the log records what reaches the GS. The tests either clear
 * the log, flush and compare the writes from a known one onwards, or read the pixels back from GS
 * memory.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "GfxPoolFixture.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "support/GfxDevice.h"

namespace {

struct Write {
    int reg;
    uint64_t value;
    bool operator==(const Write&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Write& w) {
    return os << std::hex << "reg 0x" << w.reg << " = 0x" << w.value;
}

class RenderToTexture : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        setNtsc();
        // The grabs ask the context for its display.
        static sPS2CONTEXT state;
        state.pDisplay = &display();
        saved_ = pPS2Context;
        // state is static because the global pointer to it is still in use after SetUp returns;
        // TearDown puts the saved pointer back.
        pPS2Context = &state;
        CRenderer::BeginScene();
        gbDoVSync = 0;
    }
    // Register writes reaching the GS from a write of reg with value on (the first such
    // write, or a later one).
    std::vector<Write> WritesFrom(int reg, uint64_t value, size_t count, int skip = 0) const {
        std::vector<Write> out;
        for (const HostGsRecord& r : log.gs) {
            if (r.kind != HostGsKind::Reg) {
                continue;
            }
            // skip counts down only on a match, since && stops early: with skip 1 the first match
            // is passed over and the second starts the run. Once out has an entry, register writes
            // are taken without a test until count is reached; a log that ends sooner gives a
            // shorter result.
            if (out.empty() && !(r.reg == reg && r.value == value && skip-- == 0)) {
                continue;
            }
            out.push_back({r.reg, r.value});
            if (out.size() == count) {
                break;
            }
        }
        return out;
    }
    void TearDown() override {
        pPS2Context = saved_;
        GfxDeviceTest::TearDown();
    }
    // Frame pointers count 2048-word pages and texture pointers 64-word blocks, 32 to a page.
    uint32_t BackBlock() { return uint32_t(display().GetBackBufferPtr() * 32); }
    CPS2_Texture texture_;
    sPS2CONTEXT* saved_ = nullptr;
};

// A grab is one block of 21 registers: the buffer drawn into the area, then drawing back to
// the frame with the area bound. The back buffer of the NTSC display, the front buffer (512
// by 512, at block 0) of the PAL one.
TEST_F(RenderToTexture, AGrabIsOneBlockOf21Registers) {
    for (const bool front : {false, true}) {
        SCOPED_TRACE(front ? "front" : "back");
        if (front) {
            setPal();
            CRenderer::BeginScene();
        }
        // Read before the grab, whose block must end by putting this frame register back.
        const uint64_t frame = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_FRAME_1];
        const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1];
        const int32_t prmode = iG_GSPrimReg | 0x50;
        const uint64_t rtt = uint64_t(iGRTTVRamAddr);
        uGCurrentAlpha1 = 0x44;
        ASSERT_EQ(front ? texture_.GrabFrontToTexture() : texture_.GrabBackToTexture(), 1);
        EXPECT_EQ(uGCurrentAlpha1, front ? 0x44u : 0x88u) << "only the back grab blends Cs x As";
        EXPECT_EQ(pGMapPrevSlot, &gNoMapSlot);
        log.clear();
        CRenderer::FlushAll();
        const uint64_t block = front ? 0 : BackBlock();
        const int w = front ? 512 : 640, h = front ? 512 : 448;
        // Drawing coordinates are centred on 2048: the 640 by 448 buffer starts at (1728, 1824),
        // the 512 by 512 one at (1792, 1792).
        const uint64_t x0 = uint64_t(2048 - w / 2), y0 = uint64_t(2048 - h / 2);
        const uint64_t areaFrame = rtt / 32 | 4ull << 16 | 1ull << 24;
        // The first part points drawing at the area, 256 wide in 24-bit colour, and draws the
        // buffer as one sprite. UV and XYZ2 carry four fraction bits, so 8 is half a texel and a
        // width of 640 ends at 10248, while the sprite spans 256 pixels. PRMODECONT 1 takes the
        // attributes from PRIM; 0 hands them back to PRMODE before the frame is restored.
        const std::vector<Write> expected = {
            {GS_FRAME_1, areaFrame},
            {GS_TEX0_1, block | uint64_t(w / 64) << 14 | 1ull << 20 | 10ull << 26 | 10ull << 30 |
                            1ull << 34 | 1ull << 35},
            {GS_TEX1_1, 0x61},
            {GS_TEST_1, 0x30000},
            {GS_ZBUF_1, zbuf | 1ull << 32},
            {GS_TEXFLUSH, 1},
            {GS_PRMODECONT, 1},
            {GS_PRIM, 0x156},
            {GS_RGBAQ, 0x00FF00FF},
            {GS_UV, 8 | 8 << 16},
            {GS_XYZ2, x0 * 16 | (y0 * 16) << 16},
            {GS_UV, uint64_t(w * 16 + 8) | uint64_t(h * 16 + 8) << 16},
            {GS_XYZ2, (x0 + 256) * 16 | ((y0 + 256) * 16) << 16},
            {GS_PRMODECONT, 0},
            {GS_PRMODE, uint64_t(uint32_t(prmode))},
            {GS_FRAME_1, frame},
            {GS_TEX0_1, rtt | 0x620110000ull},
            {GS_TEX1_1, 0x61},
            {GS_TEST_1, 0x50000},
            {GS_ZBUF_1, zbuf | 1ull << 32},
            {GS_TEXFLUSH, 1},
        };
        EXPECT_EQ(WritesFrom(GS_FRAME_1, areaFrame, 21), expected);
    }
}

TEST_F(RenderToTexture, TheAreaHoldsTheScaledBackBuffer) {
    // Left half red, right half blue; the area is a quarter of the buffer's width.
    for (uint32_t y = 0; y < 448; ++y) {
        for (uint32_t x = 0; x < 640; ++x) {
            gs().memory().write(GS_PSMCT32, BackBlock(), 10, x, y, x < 320 ? 0xFFu : 0xFF0000u);
        }
    }
    // Queued ahead of the grabs because the back grab multiplies colour by source alpha: 128
    // counts as 1.0, so 0xFF stays 0xFF.
    CDMA::EnsureRoom(6);
    CDMA::AddRegBlock(1);
    CDMA::AddReg(GS_TEXA, 0x80); // 24-bit texels read with alpha 128
    texture_.GrabBackToTexture();
    texture_.GrabBackToTexture(); // a second grab overwrites the first
    CRenderer::FlushAll();
    const uint32_t area = uint32_t(iGRTTVRamAddr);
    // The 640 pixels shrink to 256, so the colours meet at x 128: 40 comes from about 100 in the
    // red half, 220 from about 550 in the blue.
    EXPECT_EQ(gs().memory().read(GS_PSMCT24, area, 4, 40, 100) & 0xFFFFFF, 0xFFu);
    EXPECT_EQ(gs().memory().read(GS_PSMCT24, area, 4, 220, 200) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(RenderToTexture, BindingTheAreaOrTheBackBuffer) {
    GfxPoolScope pool;
    ASSERT_EQ(texture_.CreateEmpty(64, 64, 32, false, 1), 1);
    texture_.MakeRenderToTextureSlot();
    // The texture was made 64 by 64, so a width of 256 shows that its header now describes the
    // area.
    EXPECT_EQ(texture_.mpHeader->width, 256);
    EXPECT_EQ(texture_.mpHeader->psm, GS_PSMCT24);
    const int32_t queued = qGTexQue.miWrite;
    ASSERT_EQ(texture_.SetTexture(-5.0f, 0), 2);
    EXPECT_EQ(qGTexQue.miWrite, queued) << "nothing is uploaded into the area";
    texture_.SetBackAsTexture();
    texture_.SetRTT();
    log.clear();
    CRenderer::FlushAll();
    const uint64_t rtt = uint64_t(iGRTTVRamAddr);
    const uint64_t rttTex0 = rtt | 4ull << 14 | 1ull << 20 | 8ull << 26 | 8ull << 30 | 1ull << 34;
    EXPECT_EQ(WritesFrom(GS_TEX0_1, rttTex0, 1).size(), 1u) << "SetTexture on the area";
    EXPECT_EQ(rttTex0, rtt | 0x620110000ull);
    const uint64_t backTex0 = BackBlock() | 10ull << 14 | 1ull << 20 | 0xEA8000000ull;
    const std::vector<Write> back = {{GS_TEX0_1, backTex0}, {GS_TEX1_1, 0x61}, {GS_TEXFLUSH, 1}};
    EXPECT_EQ(WritesFrom(GS_TEX0_1, backTex0, 3), back);
    const std::vector<Write> area = {{GS_TEX0_1, rtt | 0x620110000ull}, {GS_TEX1_1, 0x61}};
    // SetTexture on the area queued this same TEX0 value earlier, so skip 1 moves on to the write
    // from SetRTT.
    EXPECT_EQ(WritesFrom(GS_TEX0_1, rtt | 0x620110000ull, 2, 1), area) << "SetRTT";
    EXPECT_EQ(uGCurrentAlpha1, 0x44u);
    EXPECT_TRUE(iG_GSPrimReg & 0x10);
}

} // namespace
