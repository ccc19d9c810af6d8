/*
 * Gives hand-built VIF codes to both units and checks what reaches VU memory, the GS paths and the
 * interrupt handler. Codes go in as plain words through feed, with no DMA, or as a chain sent with
 * sendChain, where the channel's busy state counts too. Results are read from VU memory, the VIF
 * registers or the fixture's log. Settings such as the write cycle and TOPS last from one feed to
 * the next, so the order of the codes matters, and some tests first fill memory with a marker
 * value to show which words were left alone.
 */
#include "Host/Vif/Vif.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gif/Gif.h"
#include "Host/Vu/Vu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "support/GfxPipeline.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t ONE = 0x3F800000u; // 1.0f

using Qw = std::array<uint32_t, 4>;

// Copies out one quadword of VU1 data memory, addressed in quadwords, so that a single comparison
// covers all four components.
Qw vu1(uint32_t addr) {
    Qw q;
    std::memcpy(q.data(), hostVu(1).qw(addr), 16);
    return q;
}

void feed(int unit, std::initializer_list<uint32_t> ws) {
    std::vector<uint32_t> v(ws);
    hostVifFeed(unit, v.data(), static_cast<uint32_t>(v.size()));
}

// Fills `count` quadwords from `from` with a marker value, so that a skipped or masked component
// can be told from a written one.
void fillVu1(uint32_t from, uint32_t count, uint32_t value) {
    for (uint32_t a = from; a < from + count; ++a) {
        for (int f = 0; f < 4; ++f) {
            hostVu(1).qw(a)[f] = value;
        }
    }
}

class Vif : public GfxPipelineTest {};

TEST_F(Vif, UnpackEveryFormat) {
    struct Case {
        const char* name;
        // The low four bits give the format: components less one, then the element size (0 for 32
        // bits, 1 for 16, 2 for 8, 3 for 5). 0x69 is thus V3-16.
        uint32_t cmd;
        // Sets bit 14 of the immediate (0x4000): narrow elements are zero-extended, not
        // sign-extended.
        bool usn;
        std::vector<uint32_t> data;
        Qw expect; // first vector; 0xEEEEEEEE marks a component left as it was
    };
    constexpr uint32_t K = 0xEEEEEEEEu;
    // Elements are taken from the low end of the word: V2-16 from 0xFFFE0003 gives 3, then 0xFFFE
    // sign-extended to 0xFFFFFFFE. V4-5 shifts its three 5-bit fields up by 3 (31 becomes 0xF8)
    // and its top bit to 0x80.
    const Case cases[] = {
        {"S-32", 0x60, false, {0x12345678}, {0x12345678, 0x12345678, 0x12345678, 0x12345678}},
        {"S-16 signed", 0x61, false, {0x8001}, {0xFFFF8001, 0xFFFF8001, 0xFFFF8001, 0xFFFF8001}},
        {"S-16 unsigned", 0x61, true, {0x8001}, {0x8001, 0x8001, 0x8001, 0x8001}},
        {"S-8", 0x62, false, {0x7F}, {0x7F, 0x7F, 0x7F, 0x7F}},
        {"V2-32", 0x64, false, {1, 2}, {1, 2, K, K}},
        {"V2-16", 0x65, false, {0xFFFE0003}, {3, 0xFFFFFFFE, K, K}},
        {"V2-8", 0x66, true, {0x0000FF01}, {1, 0xFF, K, K}},
        {"V3-32", 0x68, false, {1, 2, 3}, {1, 2, 3, K}},
        {"V3-16", 0x69, false, {0x00020001, 0x0003}, {1, 2, 3, K}},
        {"V3-8", 0x6A, false, {0x00FF0201}, {1, 2, 0xFFFFFFFF, K}},
        {"V4-32", 0x6C, false, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"V4-16", 0x6D, false, {0x00020001, 0x80000003}, {1, 2, 3, 0xFFFF8000}},
        {"V4-8 signed", 0x6E, false, {0x80FF0201}, {1, 2, 0xFFFFFFFF, 0xFFFFFF80}},
        {"V4-8 unsigned", 0x6E, true, {0x80FF0201}, {1, 2, 0xFF, 0x80}},
        {"V4-5", 0x6F, false, {0x0000FFFF}, {0xF8, 0xF8, 0xF8, 0x80}},
    };
    for (const Case& c : cases) {
        hostVifReset(1);
        // Two quadwords are filled though one is unpacked: the second shows that nothing is
        // written past the vector.
        fillVu1(10, 2, K);
        std::vector<uint32_t> ws = {vifCode(0x01, 0, 0x0404),
                                    vifCode(c.cmd, 1, 10 | (c.usn ? 0x4000 : 0))};
        ws.insert(ws.end(), c.data.begin(), c.data.end());
        hostVifFeed(1, ws.data(), static_cast<uint32_t>(ws.size()));
        EXPECT_EQ(vu1(10), c.expect) << c.name;
        EXPECT_EQ(vu1(11), (Qw{K, K, K, K})) << c.name;
        EXPECT_FALSE(hostVifStalled(1)) << c.name;
    }
}

TEST_F(Vif, MaskedSkippingUnpackTakesRowForZW) {
    // The display lists' set-up: row 1.0, mask 0xFFFFFF50, texture coordinates V2-16 every
    // third quadword.
    fillVu1(0, 12, 0xAAAAAAAAu);
    // The mask has two bits per component, X lowest: 0x50 takes X and Y from the data (0) and Z
    // and W from the row (1). With CL 3 and WL 1 each vector is the first of its cycle, so that
    // low byte serves for all three, and they land at 2, 5 and 8.
    feed(1, {vifCode(0x20, 0, 0), 0xFFFFFF50u, vifCode(0x30, 0, 0), ONE, ONE, ONE, ONE,
             vifCode(0x01, 0, 0x0103), vifCode(0x75, 3, 2), 0x00020001, 0x00040003, 0xFFFF0005});
    EXPECT_EQ(vu1(2), (Qw{1, 2, ONE, ONE}));
    EXPECT_EQ(vu1(5), (Qw{3, 4, ONE, ONE}));
    EXPECT_EQ(vu1(8), (Qw{5, 0xFFFFFFFF, ONE, ONE}));
    EXPECT_EQ(vu1(3), (Qw{0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA}));
    EXPECT_EQ(vu1(4), (Qw{0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA}));
}

TEST_F(Vif, FillingWriteAndModes) {
    fillVu1(0, 8, 0xAAAAAAAAu);
    // CL 1, WL 2: every second quadword comes from the column register (mask row 1 = col);
    // 2 vectors of data fill 4 quadwords.
    feed(1, {vifCode(0x31, 0, 0), 10, 11, 12, 13, vifCode(0x20, 0, 0), 0x0000AA00u,
             vifCode(0x01, 0, 0x0201), vifCode(0x7C, 4, 0), 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(vu1(0), (Qw{1, 2, 3, 4}));
    // The second write of a cycle uses the second column register, 11, for all its components. NUM
    // counts the quadwords written, here 4, so just 2 vectors are read from the stream.
    EXPECT_EQ(vu1(1), (Qw{11, 11, 11, 11}));
    EXPECT_EQ(vu1(2), (Qw{5, 6, 7, 8}));
    EXPECT_EQ(vu1(3), (Qw{11, 11, 11, 11}));

    // Offset mode adds the row; difference mode accumulates into it.
    feed(1, {vifCode(0x30, 0, 0),
             100,
             200,
             300,
             400,
             vifCode(0x01, 0, 0x0101),
             vifCode(0x05, 0, 1),
             vifCode(0x6C, 1, 4),
             1,
             2,
             3,
             4,
             vifCode(0x05, 0, 2),
             vifCode(0x6C, 2, 5),
             1,
             1,
             1,
             1,
             2,
             2,
             2,
             2});
    EXPECT_EQ(vu1(4), (Qw{101, 202, 303, 404}));
    // 101 is the row's 100 plus 1; 102 here would mean that offset mode had changed the row.
    // Difference mode then keeps each sum in the row, so the next vector gives 101 + 2 = 103.
    EXPECT_EQ(vu1(5), (Qw{101, 201, 301, 401}));
    EXPECT_EQ(vu1(6), (Qw{103, 203, 303, 403}));
    EXPECT_EQ(hostRegRead32(VIF1_BASE + VIF_R0), 103u);
}

struct StartLog {
    std::vector<uint32_t> tops;
};

// Stands in for a microprogram: notes the TOP its start was given in the StartLog passed at
// registration.
void recordTop(HostVu& vu, void* user) {
    static_cast<StartLog*>(user)->tops.push_back(vu.top);
}

TEST_F(Vif, DoubleBufferingSwitchesTopsAtEachProgramStart) {
    StartLog starts;
    hostVuRegisterProgram(1, 0, recordTop, &starts);
    // The snapshots of VU memory at each start are read below.
    log.setSnapshots(true);
    // BASE 0, OFFSET 492; each batch unpacks one vector at TOPS + 12, then MSCAL 0.
    feed(1, {vifCode(0x03, 0, 0), vifCode(0x02, 0, 492), vifCode(0x01, 0, 0x0404)});
    for (uint32_t i = 0; i < 3; ++i) {
        // 0x8000 makes the address relative to TOPS. MSCAL hands TOPS to the program as TOP and
        // then switches TOPS to the other buffer, so the vectors go to 12, 504 and 12 again, where
        // 102 replaces 100.
        feed(1, {vifCode(0x6C, 1, 0x8000 | 12), 100 + i, 0, 0, 0, vifCode(0x14, 0, 0)});
    }
    EXPECT_EQ(starts.tops, (std::vector<uint32_t>{0, 492, 0}));
    EXPECT_EQ(vu1(12)[0], 102u);
    EXPECT_EQ(vu1(492 + 12)[0], 101u);
    ASSERT_EQ(log.vuStarts.size(), 3u);
    uint32_t w;
    std::memcpy(&w, log.vuStarts[1].mem.data() + 16 * (492 + 12), 4);
    EXPECT_EQ(w, 101u);
    std::memcpy(&w, log.vuStarts[1].mem.data() + 16 * 12, 4);
    EXPECT_EQ(w, 100u); // the snapshot is of that start, not of the end
    // Three starts from 0 leave TOPS at the second buffer.
    EXPECT_EQ(hostRegRead32(VIF1_BASE + VIF_TOPS), 492u);
}

// A VU1 program that builds a one-sprite GIF packet at TOP + 230 and kicks it.
void kickSprite(HostVu& vu, void*) {
    // The packet takes four quadwords: the tag, then a colour and two corners. The tag's PRE bit
    // makes it write PRIM (6, a sprite) itself, before the three registers it lists.
    uint32_t out = vu.top + 230;
    uint64_t tag = gifTagLo(1, true, 0, 3, true, 6);
    uint32_t* q = vu.qw(out);
    q[0] = static_cast<uint32_t>(tag);
    q[1] = static_cast<uint32_t>(tag >> 32);
    q[2] = 0x551; // RGBAQ, XYZ2, XYZ2
    q[3] = 0;
    const uint32_t* in = vu.qw(vu.top + 12);
    uint32_t rgba[4] = {in[0], 0, 0, 0x80};
    std::memcpy(vu.qw(out + 1), rgba, 16);
    uint32_t a[4] = {0x100, 0x200, 5, 0}, b[4] = {0x300, 0x400, 5, 0};
    std::memcpy(vu.qw(out + 2), a, 16);
    std::memcpy(vu.qw(out + 3), b, 16);
    hostVuXgkick(out);
}

TEST_F(Vif, ChainUnpacksThenStartsAProgramThatKicksPath1) {
    hostVuRegisterProgram(1, 0x3F5, kickSprite);
    PacketWriter m(GFX_TEST_MEM);
    // The unpack goes to the fixed address 12, while the program reads TOP + 12; they meet because
    // TOP is 0 here.
    m.tag(1, 1, 0, vifCode(0x01, 0, 0x0404), vifCode(0x6C, 1, 12));
    m.words({77, 0, 0, 0});
    // The end tag has no data of its own: MSCAL rides in the tag's upper half.
    m.tag(7, 0, 0, vifCode(0x14, 0, 0x3F5), 0);
    sendChain(1, m.start());
    auto w = log.regWrites(1);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].reg, GS_PRIM);
    EXPECT_EQ(w[0].value, 6u);
    EXPECT_EQ(w[1].reg, GS_RGBAQ);
    // 77 is 0x4D in the red byte, and 0x80 is the alpha in the top byte.
    EXPECT_EQ(w[1].value & 0xFFFFFFFFu, 0x8000004Du);
    // The second corner packed: X 0x300 in the low 16 bits, Y 0x400 above it, Z 5 in the upper
    // word.
    EXPECT_EQ(w[3].value, 0x0000000504000300ull);
    EXPECT_EQ(log.kicks(), 2);
    ASSERT_EQ(log.vuStarts.size(), 1u);
    EXPECT_EQ(log.vuStarts[0].entry, 0x3F5u);
}

TEST_F(Vif, StartWithoutAProgramIsTraced) {
    TraceRecorder trace;
    feed(1, {vifCode(0x14, 0, 465)});
    EXPECT_TRUE(trace.contains("no program at entry 465"));
    EXPECT_FALSE(hostVifStalled(1));
}

TEST_F(Vif, MpgUploadsAreKeptAndRecorded) {
    feed(0, {vifCode(0x4A, 2, 4), 0x11111111, 0x22222222, 0x33333333, 0x44444444});
    ASSERT_EQ(log.mpgs.size(), 1u);
    EXPECT_EQ(log.mpgs[0].unit, 0);
    // MPG addresses and counts are in 8-byte instructions: address 4 is byte 32, and 2
    // instructions are 16 bytes.
    EXPECT_EQ(log.mpgs[0].addr, 32u);
    EXPECT_EQ(log.mpgs[0].bytes, 16u);
    uint32_t w;
    std::memcpy(&w, hostVu(0).micro + 32 + 12, 4);
    EXPECT_EQ(w, 0x44444444u);
}

TEST_F(Vif, MicrocodePacketWithAFullMpgAndAContinuation) {
    // An end tag carrying NOP, MPG of 256 instructions (NUM 0) at 0; then, mid-quadword, a
    // further NOP and MPG of one instruction at the 2 KB boundary.
    PacketWriter m(GFX_TEST_MEM);
    m.tag(7, 130, 0, 0, vifCode(0x4A, 0, 0));
    // 256 instructions are 512 words; each holds its own index, so word 511 belongs at byte 2044.
    for (uint32_t i = 0; i < 512; ++i) {
        m.word(i);
    }
    m.words({0, vifCode(0x4A, 1, 256), 0xAAAA, 0xBBBB});
    m.align();
    sendChain(0, m.start());
    ASSERT_EQ(log.mpgs.size(), 2u);
    EXPECT_EQ(log.mpgs[0].bytes, 2048u);
    EXPECT_EQ(log.mpgs[1].addr, 2048u);
    uint32_t w[2];
    // Reads across the 2 KB boundary: the last word of the first upload and the first of the
    // second must be neighbours.
    std::memcpy(w, hostVu(0).micro + 2044, 8);
    EXPECT_EQ(w[0], 511u);
    EXPECT_EQ(w[1], 0xAAAAu);
    EXPECT_FALSE(log.transfers[0].failed);
}

TEST_F(Vif, UnpackWrapsInsideVuMemory) {
    feed(0, {vifCode(0x01, 0, 0x0404), vifCode(0x6C, 2, 255), 1, 1, 1, 1, 2, 2, 2, 2});
    // VU0 has 256 quadwords of data memory, so the vector after 255 goes to 0.
    EXPECT_EQ(hostVu(0).qw(255)[0], 1u);
    EXPECT_EQ(hostVu(0).qw(0)[0], 2u);
    // TOPS-relative past the end of VU1 memory wraps too.
    feed(1,
         {vifCode(0x03, 0, 1000), vifCode(0x02, 0, 0), vifCode(0x6C, 1, 0x8000 | 30), 3, 3, 3, 3});
    // VU1 has 1024 quadwords: TOPS 1000 + 30 is 1030, which wraps to 6.
    EXPECT_EQ(vu1(6)[0], 3u);
}

TEST_F(Vif, DirectAndDirectHlPassPacketsToPath2) {
    PacketWriter m(GFX_TEST_MEM);
    m.tag(1, 2, 0, vifCode(0x10, 0, 0), vifCode(0x50, 0, 2));
    m.qw(gifTagLo(1, true, 0, 1), GIF_REG_AD);
    m.qw(0x1234, 0x4C); // FRAME_1
    m.tag(1, 3, 0, 0, vifCode(0x51, 0, 3));
    m.qw(gifTagLo(2, true, 1, 1), 0x0); // REGLIST of two PRIM writes
    // REGLIST data is 64 bits a register, so this one quadword serves both loops.
    m.qw(3, 4);
    // A tag with no loops writes nothing; it fills the third quadword that DIRECTHL was promised.
    m.qw(gifTagLo(0, true, 0, 1), 0);
    m.tag(7, 0);
    sendChain(1, m.start());
    auto w = log.regWrites(2);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].reg, 0x4C);
    EXPECT_EQ(w[0].value, 0x1234u);
    EXPECT_EQ(w[1].value, 3u);
    EXPECT_EQ(w[2].value, 4u);
    EXPECT_TRUE(log.regWrites(1).empty());
}

struct IrqProbe {
    int calls = 0;
    uint32_t seenAt12 = 0, seenAt13 = 0;
    bool resume = true;
};

// Samples both targets during the stall, before any resume, so the probe shows how far the
// unpacking had got when the interrupt came.
void onVifIrq(int unit, void* user) {
    auto* p = static_cast<IrqProbe*>(user);
    ++p->calls;
    p->seenAt12 = hostVu(1).qw(12)[0];
    p->seenAt13 = hostVu(1).qw(13)[0];
    if (p->resume && unit == 1) {
        hostRegWrite32(VIF1_FBRST, 8);
    }
}

// The interrupt bit is on the first UNPACK, to 12; the second, to 13, lies beyond the stall.
void buildInterruptChain(PacketWriter& m) {
    m.tag(1, 1, 0, vifCode(0x01, 0, 0x0404), vifCode(0x6C, 1, 12, true));
    m.words({1, 0, 0, 0});
    m.tag(1, 1, 0, vifCode(0x00, 0, 0), vifCode(0x6C, 1, 13));
    m.words({2, 0, 0, 0});
    m.tag(7, 0);
}

TEST_F(Vif, InterruptBitStallsAfterItsCodeAndTheHandlerResumes) {
    IrqProbe probe;
    hostVifSetIrqHandler(onVifIrq, &probe);
    PacketWriter m(GFX_TEST_MEM);
    buildInterruptChain(m);
    sendChain(1, m.start());
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.seenAt12, 1u); // the code's own data is in
    EXPECT_EQ(probe.seenAt13, 0u); // nothing after it yet
    EXPECT_EQ(vu1(13)[0], 2u);
    EXPECT_FALSE(hostDmacBusy(1));
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].kind, HostGfxEvent::VifInterrupt);
}

TEST_F(Vif, StalledTransferWaitsForFbrstOrIsMaskedByErr) {
    IrqProbe probe;
    probe.resume = false;
    hostVifSetIrqHandler(onVifIrq, &probe);
    PacketWriter m(GFX_TEST_MEM);
    buildInterruptChain(m);
    sendChain(1, m.start());
    EXPECT_TRUE(hostDmacBusy(1));
    EXPECT_NE(hostRegRead32(VIF1_STAT) & VIF_STAT_VIS, 0u);
    EXPECT_EQ(vu1(13)[0], 0u);
    // The write itself carries the held transfer on to its end, so the results can be checked
    // right after it.
    hostRegWrite32(VIF1_FBRST, 8);
    EXPECT_FALSE(hostDmacBusy(1));
    EXPECT_EQ(vu1(13)[0], 2u);

    // ERR.MII masks the interrupt bit.
    probe.calls = 0;
    hostRegWrite32(VIF1_ERR, VIF_ERR_MII);
    sendChain(1, m.start());
    EXPECT_EQ(probe.calls, 0);
    EXPECT_FALSE(hostDmacBusy(1));
}

TEST_F(Vif, InvalidCodesEndTheTransferUnlessMasked) {
    PacketWriter m(GFX_TEST_MEM);
    // With NUM 1 and immediate 0 the code word is 6b010000, as the trace prints it.
    m.tag(1, 0, 0, vifCode(0x6B, 1, 0), 0); // V3-5 does not exist
    m.tag(1, 1, 0, 0, vifCode(0x6C, 1, 20));
    m.words({5, 0, 0, 0});
    m.tag(7, 0);
    {
        TraceRecorder trace;
        sendChain(1, m.start());
        EXPECT_TRUE(trace.contains("VIF1: invalid code 6b010000"));
        EXPECT_FALSE(hostDmacBusy(1));
        // The valid UNPACK behind the bad code is not reached, since the error ended the whole
        // transfer.
        EXPECT_EQ(vu1(20)[0], 0u);
        EXPECT_TRUE(log.transfers.back().failed);
    }
    hostRegWrite32(VIF1_ERR, 6); // what the display lists write
    sendChain(1, m.start());
    EXPECT_FALSE(log.transfers.back().failed);
    EXPECT_EQ(vu1(20)[0], 5u);

    TraceRecorder trace;
    // The mask above was written to VIF1's ERR, so VIF0 still reports its errors.
    feed(0, {vifCode(0x50, 0, 1)}); // DIRECT is VIF1's only
    EXPECT_TRUE(trace.contains("VIF0: invalid code"));
}

TEST_F(Vif, MskPath3HoldsGifChannelUntilCleared) {
    PacketWriter p(GFX_TEST_MEM + 0x1000);
    p.qw(gifTagLo(1, true, 0, 1), GIF_REG_AD);
    p.qw(1, 0x62);
    // Bit 15 of MSKPATH3's immediate masks path 3.
    feed(1, {vifCode(0x06, 0, 0x8000)});
    sendNormal(2, p.start(), 2);
    EXPECT_TRUE(hostDmacBusy(2));
    // Lifting the mask lets the waiting transfer run within this call, with no new start of
    // channel 2.
    feed(1, {vifCode(0x06, 0, 0)});
    EXPECT_FALSE(hostDmacBusy(2));
    EXPECT_EQ(log.regWrites(3).size(), 1u);
}

} // namespace
