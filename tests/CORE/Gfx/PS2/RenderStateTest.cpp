/*
 * Checks how render states become GS register values and how changed registers reach the VIF list.
 * Setting a state updates its own entry in g_ulaRenderStateBuffer and the 64-bit shadow of its
 * register, and a real change marks that register; FlushChanges then writes the marked registers
 * as one block and resets the count. The tests read these static tables directly, so the fixture
 * brings them to a flushed state first.
 */
#include "CORE/Gfx/PS2/RenderState.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Memory/HostMemory.h"
#include "support/GfxPipeline.h"
#include "support/TraceRecorder.h"

namespace {

using RS = CPS2_RenderState;
constexpr uint32_t AREA = HOST_MAINMEM_BASE + 0x00400000u;

class RenderState : public GfxPipelineTest {
protected:
    // Initialize marks all the registers, so the closing FlushChanges is what lets the tests count
    // changes from zero. It needs a list to write to, which is why the lists are set up first.
    void SetUp() override {
        GfxPipelineTest::SetUp();
        CDMA::CreateLists(hostPtr(AREA));
        CDMA::mpPrevVifList = nullptr;
        bGDMAInited = 0;
        bGDMAMaskSent = 1;
        gbDoVSync = 0;
        CDMA::InitDisplayList();
        RS::Initialize();
        RS::FlushChanges();
    }
    uint64_t shadow(EGsRegisters r) const { return RS::g_ulaGsShadowRegisters[r]; }
    bool marked(EGsRegisters r) const { return RS::g_ucaStateChanged[r] != 0; }
};

TEST_F(RenderState, FlushAfterInitializeWritesAllRegistersInOneBlockTexflushFirst) {
    RS::Initialize();
    EXPECT_EQ(RS::g_iNumChanged, 43);
    EXPECT_EQ(shadow(GSR_PRMODE), 0x10u); // texture mapping on
    const uint32_t at = CDMA::mpCurrVifList->mWrite;
    RS::FlushChanges();
    const uint32_t* w = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(at)));
    // The block takes 47 quadwords: this tag, one that ends in the DIRECT code, the GIF tag, 43
    // registers and the closing FLUSH. The tag counts the 46 after itself; DIRECT counts the GIF
    // tag plus the registers, 44.
    EXPECT_EQ(w[0], 0x10000000u | 46u); // cnt, n + 3
    EXPECT_EQ(w[7], 0x50000000u | 44u); // DIRECT n + 1
    EXPECT_EQ(w[8], 0x8000u | 43u);     // NLOOP 43 with EOP
    std::vector<uint32_t> order;
    for (int i = 0; i < 43; ++i) {
        // A register quadword holds the value in words 0 and 1 and the register address in word 2.
        order.push_back(w[12 + 4 * i + 2]);
    }
    std::vector<uint32_t> expected = {GS_TEXFLUSH};
    for (int r = 0; r < GSR_COUNT; ++r) {
        if (r != GSR_TEXFLUSH) {
            expected.push_back(RS::g_ucaAddressMapping[r]);
        }
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(w[12 + 4 * 20], 0x10u);           // PRMODE (index 19) after TEXFLUSH
    EXPECT_EQ(w[12 + 4 * 43 + 1], 0x11000000u); // closing FLUSH
    EXPECT_EQ(CDMA::mpCurrVifList->mWrite, at + 16 * (4 + 43));
    EXPECT_EQ(RS::g_iNumChanged, 0);
    // Nothing marked: nothing written.
    RS::FlushChanges();
    EXPECT_EQ(CDMA::mpCurrVifList->mWrite, at + 16 * (4 + 43));
}

TEST_F(RenderState, AlphaPresetsComposeAndRepeatQuietly) {
    RS::SetRenderState(RS_ALPHA1_PRESET, 2);
    EXPECT_EQ(shadow(GSR_ALPHA_1), 0x44u);
    EXPECT_EQ(RS::g_ulaRenderStateBuffer[RS_ALPHA1_PRESET], 0x44u);
    EXPECT_EQ(RS::g_iNumChanged, 1);
    RS::FlushChanges();
    RS::SetRenderState(RS_ALPHA1_PRESET, 2);
    // Preset 2 composed to 0x44, two bits per field: A 0, B 1, C 0, D 1. D is 1 already, so
    // nothing is marked.
    RS::SetRenderState(RS_ALPHA1_D, 1);
    EXPECT_EQ(RS::g_iNumChanged, 0);
    struct Row {
        uint64_t preset, value;
    };
    for (Row r : {Row{3, 0x48}, Row{4, 0x48}, Row{5, 0x81}, Row{7, 0}}) {
        RS::SetRenderState(RS_ALPHA2_PRESET, r.preset);
        EXPECT_EQ(shadow(GSR_ALPHA_2), r.value) << r.preset;
    }
    RS::SetRenderState(RS_ALPHA2_FIX, 0x80);
    EXPECT_EQ(shadow(GSR_ALPHA_2), 0x80ull << 32);
    // The preset entry holds the whole composed register, not a preset number, so a change of one
    // field shows up there too.
    EXPECT_EQ(RS::g_ulaRenderStateBuffer[RS_ALPHA2_PRESET], 0x80ull << 32);
}

TEST_F(RenderState, MaskingZAlsoPassesEveryPixel) {
    RS::SetRenderState(RS_ZBUF1_ZMSK, 1);
    EXPECT_TRUE(marked(GSR_ZBUF_1));
    EXPECT_TRUE(marked(GSR_TEST_1));
    EXPECT_FALSE(marked(GSR_TEST_2));
    EXPECT_EQ(shadow(GSR_ZBUF_1), 1ull << 32);
    // Bit 16 turns the depth test on and the value 1 at bit 17 makes it always pass. The test
    // register of the other context stays as it was.
    EXPECT_EQ(shadow(GSR_TEST_1), 1u << 16 | 1u << 17);
    RS::SetRenderState(RS_ZBUF2_ZMSK, 1);
    EXPECT_EQ(shadow(GSR_TEST_2), 1u << 16 | 1u << 17);
}

TEST_F(RenderState, FieldsComposeAndWholeRegistersSplitBack) {
    RS::SetRenderState(RS_XYOFFSET1_OFX, 1728);
    RS::SetRenderState(RS_XYOFFSET1_OFY, 1824);
    // Offsets have four fraction bits, so 1728 is stored as 27648; the Y half starts at bit 32,
    // hence the shift of 36.
    EXPECT_EQ(shadow(GSR_XYOFFSET_1), 1728ull << 4 | 1824ull << 36);
    RS::SetRenderState(RS_FOGCOL, 0x112233);
    EXPECT_EQ(shadow(GSR_FOGCOL), 0x332211u);
    RS::SetRenderState(RS_DTHE, 3);
    EXPECT_EQ(shadow(GSR_DTHE), 1u); // single bit
    RS::SetRenderState(RS_FRAME1_FBMSK, 0x1FFFFFFFFull);
    EXPECT_EQ(shadow(GSR_FRAME_1), 0xFFFFFFFFull << 32);

    const uint64_t tex0 = 0x1234ull | 5ull << 14 | 19ull << 20 | 8ull << 26 | 7ull << 30 |
                          1ull << 34 | 2ull << 35 | 0x2FA0ull << 37 | 1ull << 61;
    RS::SetGSRegister(GSR_TEX0_1, tex0);
    EXPECT_EQ(shadow(GSR_TEX0_1), tex0);
    EXPECT_EQ(RS::g_ulaRenderStateBuffer[RS_TEX0_1_TBP0], 0x1234u);
    EXPECT_EQ(RS::g_ulaRenderStateBuffer[RS_TEX0_1_PSM], 19u);
    EXPECT_EQ(RS::g_ulaRenderStateBuffer[RS_TEX0_1_CBP], 0x2FA0u);
    EXPECT_EQ(RS::g_ulaRenderStateBuffer[RS_TEX0_1_CLD], 1u);
    // One field changed: the register is recomposed from the split fields.
    RS::SetRenderState(RS_TEX0_1_TFX, 0);
    EXPECT_EQ(shadow(GSR_TEX0_1), tex0 & ~(3ull << 35));
    RS::SetGSRegister(GSR_FOGCOL, 0x332211);
    EXPECT_EQ(RS::g_ulaRenderStateBuffer[RS_FOGCOL], 0x112233u);

    // TEXFLUSH keeps its shadow: every write is sent.
    RS::FlushChanges();
    RS::SetGSRegister(GSR_TEXFLUSH, 1);
    EXPECT_TRUE(marked(GSR_TEXFLUSH));
    EXPECT_EQ(shadow(GSR_TEXFLUSH), 0u);
}

TEST_F(RenderState, BadIndicesAreRefused) {
    TraceRecorder trace;
    RS::SetRenderState(static_cast<ERenderState>(151), 1);
    EXPECT_TRUE(trace.contains("Illegal render state"));
    // Valid registers run from 0 to 42, so 43 and -1 probe both ends. Each call has to report once
    // and leave the change count alone.
    RS::SetGSRegister(static_cast<EGsRegisters>(43), 5);
    RS::SetGSRegisterDirect(static_cast<EGsRegisters>(-1), 5);
    EXPECT_EQ(trace.count("no GS register"), 2);
    EXPECT_EQ(RS::g_iNumChanged, 0);
}

TEST_F(RenderState, DumpNamesTheFields) {
    RS::SetRenderState(RS_ALPHA1_PRESET, 5);
    RS::SetGSRegister(GSR_DIMX, 0x6071243571603524ull);
    TraceRecorder trace;
    RS::DumpGSRegister(GSR_ALPHA_1);
    RS::DumpGSRegister(GSR_DIMX);
    ASSERT_EQ(trace.lines().size(), 2u);
    EXPECT_EQ(trace.lines()[0],
              "GSR_ALPHA_1<0000>: 00000000000000000000000000000081 (A:1, B:0, C:0, D:2, Fix:0)");
    // DIMX entries are listed from the lowest nibble up: the low half-word 0x3524 prints as
    // {4,2,5,3}.
    EXPECT_EQ(trace.lines()[1], "GSR_DIMX<0005>: 00000000000000006071243571603524 (DM: "
                                "{4,2,5,3}, {0,6,1,7}, {5,3,4,2}, {1,7,0,6})");
}

} // namespace
