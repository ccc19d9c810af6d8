/*
 * Runs DMA channels over packets built in console memory and checks what arrives. Each marker
 * writes a number to LABEL, and the order of those numbers in the log shows which tags were
 * followed and which payloads were sent. Channel registers, D_STAT flags and transfer records are
 * read back too. A transfer runs inside the register write that starts or unblocks it, so results
 * are checked straight after.
 */
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gif/Gif.h"
#include "Host/Vif/Vif.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/GfxPipeline.h"
#include "support/TraceRecorder.h"

namespace {

// A GIF packet of one A+D write of LABEL (0x62) carrying a marker value: 2 quadwords.
void marker(PacketWriter& w, uint64_t value) {
    w.qw(gifTagLo(1, true, 0, 1), GIF_REG_AD);
    w.qw(value, 0x62);
}

std::vector<uint64_t> markers(const HostGfxLog& log) {
    std::vector<uint64_t> out;
    for (const HostGsRecord& r : log.regWrites()) {
        if (r.reg == 0x62) {
            out.push_back(r.value);
        }
    }
    return out;
}

class Dmac : public GfxPipelineTest {};

TEST_F(Dmac, ChainRunsEveryTagKindWithTwoLevelCalls) {
    PacketWriter m(GFX_TEST_MEM);
    PacketWriter ref(GFX_TEST_MEM + 0x1000), s1(GFX_TEST_MEM + 0x2000), s2(GFX_TEST_MEM + 0x3000),
        nx(GFX_TEST_MEM + 0x4000), refe(GFX_TEST_MEM + 0x5000);
    marker(ref, 2);
    marker(refe, 8);
    m.tag(1, 2); // cnt
    marker(m, 1);
    m.tag(3, 2, ref.start()); // ref
    // A call sends its own payload, then jumps, to return behind that payload. So 3 comes before
    // the 4 of s2 and the 5 of s1, and the ret of s1 leads back to the tag that sends 6.
    m.tag(5, 2, s1.start());  // call
    marker(m, 3);
    s1.tag(5, 0, s2.start()); // nested call
    s1.tag(6, 2);             // ret
    marker(s1, 5);
    s2.tag(6, 2);
    marker(s2, 4);
    m.tag(2, 2, nx.start()); // next
    marker(m, 6);
    nx.tag(4, 0, 0);            // refs of nothing
    nx.tag(0, 2, refe.start()); // refe ends the chain
    sendChain(2, m.start(), false);

    EXPECT_EQ(markers(log), (std::vector<uint64_t>{1, 2, 3, 4, 5, 6, 8}));
    EXPECT_FALSE(hostDmacBusy(2));
    EXPECT_EQ(hostRegRead32(D2_CHCR) & CHCR_STR, 0u);
    EXPECT_NE(hostRegRead32(D_STAT) & (1u << 2), 0u);
    ASSERT_EQ(log.transfers.size(), 1u);
    // cnt, ref, call and next in m, call and ret in s1, ret in s2, refs and refe in nx: 4 + 2 + 1
    // + 2 = 9.
    EXPECT_EQ(log.transfers[0].tags, 9u);
    EXPECT_FALSE(log.transfers[0].failed);
}

TEST_F(Dmac, EndAndRetWithEmptyStackStopAfterTheirPayload) {
    for (uint32_t id : {6u, 7u}) {
        log.clear();
        PacketWriter m(GFX_TEST_MEM);
        m.tag(id, 2);
        marker(m, 1);
        m.tag(1, 2);
        marker(m, 2);
        sendChain(2, m.start(), false);
        EXPECT_EQ(markers(log), std::vector<uint64_t>{1}) << id;
        // TADR rests behind the tag and its two quadwords, 16 + 32 = 0x30 bytes on, at the cnt
        // whose marker 2 must not be sent.
        EXPECT_EQ(hostRegRead32(D2_TADR), m.start() + 0x30) << id;
    }
}

int g_busErrors = 0;
void countIrq(int cause, void*) {
    g_busErrors += cause == 15;
}

TEST_F(Dmac, MalformedChainsEndWithATraceAndABusError) {
    struct Case {
        const char* name;
        void (*build)(PacketWriter&);
        const char* trace;
    };
    static const Case cases[] = {
        {"tag outside memory", [](PacketWriter& m) { m.tag(2, 0, 0x00001000u); },
         "bad tag address"},
        {"ref outside memory", [](PacketWriter& m) { m.tag(3, 4, 0x7FFF0000u); }, "bad address"},
        {"payload past the arena",
         [](PacketWriter& m) { m.tag(3, 2, HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE - 16); },
         "bad address"},
        {"third call level",
         [](PacketWriter& m) {
             // Each call aims at the tag right behind it. Two fill the call stack, and the third
             // overflows it.
             uint32_t a = m.here();
             m.tag(5, 0, a + 16);
             m.tag(5, 0, a + 32);
             m.tag(5, 0, a + 48);
         },
         "call stack overflow"},
        {"loop", [](PacketWriter& m) { m.tag(2, 0, m.here()); }, "too many tags"},
    };
    // The loop is a next tag that points at itself, so only the tag limit ends it; 1000 lets that
    // happen quickly.
    hostDmacSetLimits(1000, 1u << 20);
    hostDmacSetIrqHandler(countIrq, nullptr);
    for (const Case& c : cases) {
        TraceRecorder trace;
        g_busErrors = 0;
        log.clear();
        // Writing the flag clears it, so the check below sees this case's error and not the one
        // before.
        hostRegWrite32(D_STAT, D_STAT_BEIS);
        PacketWriter m(GFX_TEST_MEM);
        c.build(m);
        sendChain(1, m.start());
        EXPECT_TRUE(trace.contains(c.trace)) << c.name;
        EXPECT_FALSE(hostDmacBusy(1)) << c.name;
        EXPECT_NE(hostRegRead32(D_STAT) & D_STAT_BEIS, 0u) << c.name;
        EXPECT_EQ(g_busErrors, 1) << c.name;
        ASSERT_EQ(log.transfers.size(), 1u);
        EXPECT_TRUE(log.transfers[0].failed) << c.name;
    }
    hostDmacSetLimits(1u << 20, 1u << 24);
}

TEST_F(Dmac, ScratchpadAndUncachedAddresses) {
    PacketWriter spr(HOST_SPR_BASE + 0x100);
    marker(spr, 7);
    PacketWriter m(GFX_TEST_MEM);
    PacketWriter ref(GFX_TEST_MEM + 0x1000);
    marker(ref, 8);
    m.tag(3, 2, 0x80000100u);     // scratchpad by bit 31
    m.tag(3, 2, ref.start() + 7); // low address bits are dropped
    m.tag(7, 0);
    sendChain(2, (m.start() + 9) | 0x20000000u, false);
    EXPECT_EQ(markers(log), (std::vector<uint64_t>{7, 8}));
    EXPECT_FALSE(log.transfers[0].failed);
}

TEST_F(Dmac, NormalModeAndTagInterruptEnable) {
    PacketWriter p(GFX_TEST_MEM);
    marker(p, 1);
    marker(p, 2);
    sendNormal(2, p.start(), 4);
    EXPECT_EQ(markers(log), (std::vector<uint64_t>{1, 2}));

    log.clear();
    PacketWriter m(GFX_TEST_MEM + 0x1000);
    m.tag(1, 2, 0, 0, 0, true); // IRQ bit: with TIE the chain stops here
    marker(m, 3);
    m.tag(7, 2);
    marker(m, 4);
    // With QWC at 0 the transfer begins at the tag in TADR. CHCR comes last because STR starts the
    // channel.
    hostRegWrite32(D2_QWC, 0);
    hostRegWrite32(D2_TADR, m.start());
    hostRegWrite32(D2_CHCR, CHCR_DIR | CHCR_MOD_CHAIN | CHCR_TIE | CHCR_STR);
    EXPECT_EQ(markers(log), std::vector<uint64_t>{3});
    EXPECT_FALSE(hostDmacBusy(2));
}

TEST_F(Dmac, MaskedPath3HoldsChannel2UntilUnmasked) {
    PacketWriter p(GFX_TEST_MEM);
    marker(p, 9);
    hostRegWrite32(GIF_MODE, 1);
    sendNormal(2, p.start(), 2);
    EXPECT_TRUE(hostDmacBusy(2));
    EXPECT_TRUE(markers(log).empty());
    // Bit 0 masks the path. A 4 has it clear, and the held transfer finishes within this write.
    hostRegWrite32(GIF_MODE, 4);
    EXPECT_FALSE(hostDmacBusy(2));
    EXPECT_EQ(markers(log), std::vector<uint64_t>{9});
}

TEST_F(Dmac, DStatClearsStatusAndTogglesMasks) {
    PacketWriter p(GFX_TEST_MEM);
    marker(p, 1);
    sendNormal(2, p.start(), 2);
    EXPECT_EQ(hostRegRead32(D_STAT) & 0x4u, 0x4u);
    // Low bits clear the status they name, and high bits flip a mask: this clears bit 2 and turns
    // bit 18 on, and the same high bit written again turns it off.
    hostRegWrite32(D_STAT, 0x4u | (0x4u << 16));
    EXPECT_EQ(hostRegRead32(D_STAT), 0x4u << 16);
    hostRegWrite32(D_STAT, 0x4u << 16);
    EXPECT_EQ(hostRegRead32(D_STAT), 0u);
}

} // namespace
