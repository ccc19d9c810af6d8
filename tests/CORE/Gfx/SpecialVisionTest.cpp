/*
 * Draws the special vision overlay and sends packets straight to the GIF channel, then compares
 * the register writes that reach the host's GS with expected lists. The fixture opens a frame,
 * flushes and then empties a shared log, so the log holds what the test itself caused. Register
 * writes are turned into text, so a failed comparison shows registers and values in order. Drawing
 * needs a flush before the log is read, while a direct write shows up at once.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/Gfx_PS2_Fx.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "ContextFixture.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Libgraph/Libgraph.h"

namespace {

class SpecialVision : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        create();
        ctx_.BeginGfxTask();
        CRenderer::FlushAll();
        // Emptied last, because the steps above may write registers too.
        log.clear();
    }
    // The writes of the given registers reaching the GS, as "REG=value" in hex.
    std::vector<std::string> writes(std::initializer_list<int> regs) const {
        std::vector<std::string> out;
        for (const HostGsRecord& r : log.gs) {
            if (r.kind != HostGsKind::Reg) {
                continue;
            }
            for (int reg : regs) {
                if (r.reg == reg) {
                    char text[40];
                    std::snprintf(text, sizeof text, "%02X=%llX", r.reg,
                                  (unsigned long long)r.value);
                    out.emplace_back(text);
                }
            }
        }
        return out;
    }
    static std::string hex(int reg, uint64_t value) {
        char text[40];
        std::snprintf(text, sizeof text, "%02X=%llX", reg, (unsigned long long)value);
        return text;
    }
};

TEST_F(SpecialVision, OverlayRunsWithoutDepthAndLeavesThe3DStateBehind) {
    // Bit 32 of ZBUF is the mask that stops depth writes. Taking the rest from the shadow register
    // keeps the test independent of where the depth buffer lies.
    const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] & ~(1ull << 32);
    const uint64_t masked = zbuf | 1ull << 32;
    gfxDrawSpecialVision();
    CRenderer::FlushAll();
    const auto got = writes({GS_ZBUF_1, GS_TEST_1, GS_PRMODECONT, GS_ALPHA_1});
    // TEST 0x30000 lets every pixel pass the depth test and 0x50000 is greater-or-equal; ALPHA 129
    // blends (Cd - Cs) * As.
    const std::vector<std::string> want = {
        hex(GS_ZBUF_1, masked), hex(GS_TEST_1, 0x30000), hex(GS_ZBUF_1, masked),
        hex(GS_PRMODECONT, 1),  hex(GS_ALPHA_1, 129),    hex(GS_PRMODECONT, 0),
        hex(GS_ZBUF_1, zbuf),   hex(GS_ZBUF_1, zbuf),    hex(GS_TEST_1, 0x50000),
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(log.kicks(), 2) << "one full-screen sprite";
}

TEST_F(SpecialVision, DirectWritesReachTheGsAtOnce) {
    sceDmaChan* gif = sceDmaGetChan(SCE_DMA_GIF);
    SetGSRegister(GS_FOGCOL, 0x123456);
    EXPECT_EQ(writes({GS_FOGCOL}), std::vector<std::string>{hex(GS_FOGCOL, 0x123456)});
    ASSERT_FALSE(log.transfers.empty());
    EXPECT_EQ(log.transfers.back().qwc, 2u);

    // A+D writes from the scratchpad, then a register list of two quadwords.
    auto* p = reinterpret_cast<QWdata*>(hostScratchpad());
    EasyPktResetGIFTag(p);
    // NLOOP sits in the low bits of the tag, so this announces the two A+D entries that follow.
    p[0].lo |= 2;
    p[1] = {0xAB, GS_FOGCOL};
    p[2] = {0x80, GS_TEXA};
    log.clear();
    EasyPktSendToGS(p);
    sceDmaSync(gif, 0, 0);
    EXPECT_EQ(writes({GS_FOGCOL, GS_TEXA}),
              (std::vector<std::string>{hex(GS_FOGCOL, 0xAB), hex(GS_TEXA, 0x80)}));
    ASSERT_FALSE(log.transfers.empty());
    // Bit 31 of a DMA address selects the scratchpad, here at offset 0.
    EXPECT_EQ(log.transfers.back().start, 0x80000000u);
    EXPECT_EQ(log.transfers.back().qwc, 3u);
    sceGifTag list{};
    list.NLOOP = 1;
    list.EOP = 1;
    list.FLG = GIF_FLG_REGLIST;
    list.NREG = 4;
    list.REGS = 0x3131; // RGBAQ, UV, RGBAQ, UV
    QWdata* q = p + 4;
    __builtin_memcpy(q, &list, 16);
    q[1] = {0x11, 0x22};
    q[2] = {0x33, 0x44};
    log.clear();
    EasyPktSendToGS(q);
    sceDmaSync(gif, 0, 0);
    // A register list packs two 64-bit values into a quadword: four values make two, plus the tag.
    EXPECT_EQ(log.transfers.back().qwc, 3u);
    EXPECT_EQ(writes({GS_FOGCOL, GS_TEXA, GS_RGBAQ, GS_UV}),
              (std::vector<std::string>{hex(GS_RGBAQ, 0x11), hex(GS_UV, 0x22), hex(GS_RGBAQ, 0x33),
                                        hex(GS_UV, 0x44)}));
}

} // namespace
