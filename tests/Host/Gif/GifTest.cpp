/*
 * Feeds hand-built GIF packets to the paths and checks the register writes and image data that
 * come out. feed() hands over quadwords, a tag followed by its data, and the fixture's log keeps
 * what results, by path. Each path holds its own place in a packet, so a packet may arrive in
 * pieces with another path's data between. The last test takes its packets from VU1 memory through
 * XGKICK instead of feed().
 */
#include "Host/Gif/Gif.h"
#include "Host/Gs/GsSink.h"
#include "Host/Vu/Vu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/GfxPipeline.h"
#include "support/TraceRecorder.h"

namespace {

struct Q {
    uint64_t lo, hi;
};

void feed(int path, std::initializer_list<Q> qs) {
    std::vector<uint64_t> v;
    for (const Q& q : qs) {
        v.push_back(q.lo);
        v.push_back(q.hi);
    }
    hostGifFeed(path, v.data(), static_cast<uint32_t>(qs.size()));
}

uint64_t words(uint32_t a, uint32_t b) {
    return a | static_cast<uint64_t>(b) << 32;
}

class Gif : public GfxPipelineTest {};

TEST_F(Gif, PackedDataBecomesRegisterWrites) {
    // Descriptors in order: ST, RGBAQ, UV, XYZF2, XYZ2, FOG, TEX0_1, CLAMP_2, XYZF3, XYZ3,
    // A+D, NOP, PRIM, XYZ2 (with the no-kick bit).
    uint64_t desc = 0x2ull | 0x1ull << 4 | 0x3ull << 8 | 0x4ull << 12 | 0x5ull << 16 |
                    0xAull << 20 | 0x6ull << 24 | 0x9ull << 28 | 0xCull << 32 | 0xDull << 36 |
                    0xEull << 40 | 0xFull << 44 | 0x0ull << 48 | 0x5ull << 52;
    // The tag's own PRIM 0x1B is written before the data, and NOP writes nothing: 1 + 14 - 1 = 14
    // writes.
    feed(3, {{gifTagLo(1, true, 0, 14, true, 0x1B), desc},
             {words(0x3F000000, 0x3E800000), words(0x40000000, 0)}, // ST, Q = 2.0
             {words(0x1FF, 0x22), words(0x33, 0x44)},               // RGBAQ
             {words(0x7FFF, 0x4001), 0},                            // UV
             {words(0x18000, 0x8010), words(0x12345670, 0xAB0)},    // XYZF2
             {words(0x1000, 0x2000), words(0xDEADBEEF, 0)},         // XYZ2
             {0, words(0, 0xC50)},                                  // FOG
             {0x1122334455667788ull, 0},                            // TEX0_1
             {0x99ull, 0},                                          // CLAMP_2
             {words(1, 2), words(0x30, 0x40)},                      // XYZF3
             {words(3, 4), words(5, 0)},                            // XYZ3
             {0x55ull, 0x4Cull},                                    // A+D FRAME_1
             {0xFFFFull, 0xFFFFull},                                // NOP
             {0x7FFFFull, 0},                                       // PRIM (11 bits)
             {words(7, 8), words(9, 0x8000)}});                     // XYZ2 with ADC
    auto w = log.regWrites(3);
    std::vector<std::pair<uint8_t, uint64_t>> got;
    for (const HostGsRecord& r : w) {
        got.emplace_back(r.reg, r.value);
    }
    // Packed fields are cut and shifted to the register's layout. UV keeps 14 bits, so 0x7FFF
    // becomes 0x3FFF and 0x4001 becomes 1. XYZF2 keeps 16 bits of x, so 0x18000 becomes 0x8000,
    // and drops four low bits of z and fog, so 0x12345670 becomes 0x1234567 and 0xAB0 becomes
    // 0xAB. The no-kick bit 0x8000 turns the last XYZ2 into a write of XYZ3.
    std::vector<std::pair<uint8_t, uint64_t>> want = {
        {GS_PRIM, 0x1B},
        {GS_ST, words(0x3F000000, 0x3E800000)},
        // R 0xFF G 0x22 B 0x33 A 0x44, Q = 2.0f from the ST before it.
        {GS_RGBAQ, 0xFFull | 0x22ull << 8 | 0x33ull << 16 | 0x44ull << 24 | 0x40000000ull << 32},
        {GS_UV, 0x3FFFull | 0x0001ull << 16},
        {GS_XYZF2, 0x8010'8000ull | 0x0123'4567ull << 32 | 0xABull << 56},
        {GS_XYZ2, 0x2000'1000ull | 0xDEADBEEFull << 32},
        {GS_FOG, 0xC5ull << 56},
        {GS_TEX0_1, 0x1122334455667788ull},
        {GS_CLAMP_2, 0x99},
        {GS_XYZF3, words(1 | 2 << 16, 3) | 4ull << 56},
        {GS_XYZ3, words(3 | 4 << 16, 5)},
        {0x4C, 0x55},
        {GS_PRIM, 0x7FF},
        {GS_XYZ3, words(7 | 8 << 16, 9)},
    };
    EXPECT_EQ(got, want);
    // Only XYZF2 and the first XYZ2 kick; the three writes to XYZF3 and XYZ3 do not.
    EXPECT_EQ(log.kicks(), 2);
    EXPECT_TRUE(hostGifPathIdle(3));
}

TEST_F(Gif, RegListOddCountAndLoops) {
    // NREG 3 (PRIM, RGBAQ, TEX0_1), NLOOP 1: three values in two quadwords, the last half
    // unused; then a second packet follows at once.
    feed(2, {{gifTagLo(1, false, 1, 3), 0x610},
             {5, 0xAABBCCDDull},
             {0x77, 0xFFFFFFFFull},
             {gifTagLo(1, true, 1, 1), 0x0},
             {9, 0}});
    auto w = log.regWrites(2);
    // Both packets end in an unused half quadword. If one were taken as data there would be more
    // than four writes.
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].reg, GS_PRIM);
    EXPECT_EQ(w[1].reg, GS_RGBAQ);
    EXPECT_EQ(w[1].value, 0xAABBCCDDull);
    EXPECT_EQ(w[2].reg, GS_TEX0_1);
    EXPECT_EQ(w[2].value, 0x77u);
    EXPECT_EQ(w[3].value, 9u);
}

TEST_F(Gif, ImageAndPackedPacketsMayArriveInPieces) {
    // For image data the tag counts quadwords: 3 are due and 1 comes with the tag, so the path is
    // not idle.
    feed(3, {{gifTagLo(3, true, 2, 0), 0}, {1, 2}});
    EXPECT_FALSE(hostGifPathIdle(3));
    feed(2, {{gifTagLo(1, true, 0, 1), GIF_REG_AD}}); // another path meanwhile
    feed(3, {{3, 4}, {5, 6}});
    feed(2, {{0x10, 0x4C}});
    EXPECT_TRUE(hostGifPathIdle(3));
    EXPECT_TRUE(hostGifPathIdle(2));
    std::vector<uint64_t> image;
    for (const HostGsRecord& r : log.gs) {
        if (r.kind == HostGsKind::Image) {
            image.insert(image.end(), log.images[r.image].begin(), log.images[r.image].end());
        }
    }
    EXPECT_EQ(image, (std::vector<uint64_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(log.regWrites(2).size(), 1u);
    EXPECT_EQ(log.regWrites(2)[0].value, 0x10u);
}

struct CountingSink : GsSink {
    int regs = 0, images = 0, privs = 0, vsyncs = 0;
    void writeReg(int, uint8_t, uint64_t) override { ++regs; }
    void writeImage(int, const uint64_t*, uint32_t) override { ++images; }
    uint32_t readImage(uint64_t*, uint32_t) override { return 0; }
    void writePriv(uint32_t, uint64_t) override { ++privs; }
    uint64_t readPriv(uint32_t) override { return 0; }
    void vsync() override { ++vsyncs; }
};

TEST_F(Gif, InstalledSinkSeesWhatTheLogRecords) {
    CountingSink sink;
    GsSink* old = hostGsSetSink(&sink);
    feed(1, {{gifTagLo(1, true, 0, 2, true, 6), 0x55}, {1, 0}, {2, 0}});
    feed(3, {{gifTagLo(1, true, 2, 0), 0}, {1, 2}});
    hostGsSetSink(old);
    // PRIM from the tag and two XYZ2 make 3; with the image the log has 4, so it records while
    // another sink is installed.
    EXPECT_EQ(sink.regs, 3);
    EXPECT_EQ(sink.images, 1);
    EXPECT_EQ(log.gs.size(), 4u);
}

TEST_F(Gif, XgkickStopsAtTheEndOfPacketOrAfterOneFullPass) {
    HostVu& vu = hostVu(1);
    // A packet that wraps round the end of VU1 memory.
    uint64_t tag[2] = {gifTagLo(1, true, 0, 1), GIF_REG_AD};
    // VU1 memory has 1024 quadwords: the tag lies in the last and its data in quadword 0.
    std::memcpy(vu.qw(1023), tag, 16);
    uint64_t ad[2] = {0x42, 0x4C};
    std::memcpy(vu.qw(0), ad, 16);
    hostVuXgkick(1023);
    ASSERT_EQ(log.regWrites(1).size(), 1u);
    EXPECT_EQ(log.regWrites(1)[0].value, 0x42u);

    TraceRecorder trace;
    std::memset(vu.data, 0, HOST_VU1_MEM_SIZE); // only empty tags without EOP
    // Zero tags ask for no data and lead on one to the next for ever, so the pass limit is what
    // ends this and leaves path 1 idle.
    hostVuXgkick(0);
    EXPECT_TRUE(trace.contains("XGKICK: no end of packet"));
    EXPECT_TRUE(hostGifPathIdle(1));
}

} // namespace
