// The fast rasteriser against the reference: random primitives in random states, with random
// transfers between them, must leave the local memory identical, on one thread and on many,
// with the span routines stepping four pixels at a time and one.
// DV_GS_DIFF_PRIMS sets how many primitives are drawn (the test run draws a few thousand).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Host/Gs/GsFeed.h"
#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"

using namespace gsfx;

namespace {

// Seeded random numbers become register writes and transfers for several GSs. No choice depends on
// what a GS answers, so equal seeds give equal streams. Fuzzer makes the stream and writes it to a
// GsSink: Tee hands it to all GSs at once and compares their image reads on the way, while ReadLog
// keeps the answers so that two separately driven GSs can be compared later. Registers and memory
// carry over between rounds, so a failing round needs the rounds before it to be repeated. Both
// tests compare the whole local memory, the first after each round.
constexpr int O = 2048 * 16;

// xorshift: the same sequence everywhere
struct Rng {
    // Must not start at zero: shifts and xors of zero stay zero, and so would every number drawn.
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 16);
    }
    // Gives 0 to n - 1. For n = 0 it avoids the division and leaves the sequence where it was.
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
    // chance(30) is true when 0 to 29 comes out of 0 to 99. It takes one number whatever the
    // percentage.
    bool chance(int percent) { return below(100) < uint32_t(percent); }
    template <class T, size_t N> T pick(const T (&v)[N]) { return v[below(N)]; }
    // The 24 bits kept fit a float exactly, so the fraction runs from 0 to just below 1.
    float real(float lo, float hi) {
        return lo + (hi - lo) * float(next() & 0xFFFFFF) / 16777216.0f;
    }
};

// Everything goes to every GS.
class Tee : public GsSink {
public:
    // Needs at least one entry: the first answers the reads, and the test puts the reference
    // there.
    std::vector<HostGs*> gs;
    void writeReg(int path, uint8_t reg, uint64_t value) override {
        for (HostGs* g : gs)
            g->writeReg(path, reg, value);
    }
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override {
        for (HostGs* g : gs)
            g->writeImage(path, data, qwc);
    }
    // Every GS performs the read, so that all of them stay at the same point of the stream. A
    // quadword is two 64-bit words, hence the doubled sizes.
    uint32_t readImage(uint64_t* data, uint32_t qwc) override {
        std::vector<uint64_t> first(size_t(qwc) * 2), other(size_t(qwc) * 2);
        uint32_t n = gs[0]->readImage(first.data(), qwc);
        for (size_t i = 1; i < gs.size(); ++i) {
            EXPECT_EQ(gs[i]->readImage(other.data(), qwc), n);
            EXPECT_EQ(other, first);
        }
        std::memcpy(data, first.data(), size_t(qwc) * 16);
        return n;
    }
    void writePriv(uint32_t offset, uint64_t value) override {
        for (HostGs* g : gs)
            g->writePriv(offset, value);
    }
    // Asks the first GS alone, so privileged registers are not compared through this class.
    uint64_t readPriv(uint32_t offset) override { return gs[0]->readPriv(offset); }
};

// Repeats are weights: GS_PSMCT32 fills 4 of the 15 places and is picked that much more often.
const uint32_t kFramePsm[] = {GS_PSMCT32, GS_PSMCT32,  GS_PSMCT32, GS_PSMCT24, GS_PSMCT24,
                              GS_PSMCT16, GS_PSMCT16S, GS_PSMZ32,  GS_PSMZ24,  GS_PSMZ16,
                              GS_PSMZ16S, GS_PSMCT16,  GS_PSMCT32, GS_PSMT8,   7};
// Used for textures, for TEX2 and for both ends of a transfer, so a format added here reaches all
// three.
const uint32_t kTexPsm[] = {GS_PSMCT32, GS_PSMCT24, GS_PSMCT16, GS_PSMCT16S, GS_PSMT8,
                            GS_PSMT8,   GS_PSMT4,   GS_PSMT8H,  GS_PSMT4HL,  GS_PSMT4HH,
                            GS_PSMZ32,  GS_PSMZ24,  GS_PSMZ16,  GS_PSMZ16S,  5};
const uint32_t kClutPsm[] = {GS_PSMCT32, GS_PSMCT16, GS_PSMCT16S, 1};

class Fuzzer {
public:
    // Adding 1 keeps seed 0 from giving the generator a zero state: it starts at 1.
    Fuzzer(GsSink& gs, uint64_t seed) : gs_(gs), r_{seed * 0x9E3779B97F4A7C15ull + 1} {}

    // Sets both contexts, then the registers they share. Adding c relies on the second context's
    // register number following the first's.
    void state() {
        for (int c = 0; c < 2; ++c) {
            reg(GS_FRAME_1 + c, frame(page(0), r_.chance(80) ? 4 : r_.below(5), r_.pick(kFramePsm),
                                      r_.chance(15) ? r_.next() : 0));
            // Mostly 0 to 2, with 8 added in a fifth of those cases, giving 0, 1, 2, 8, 9 or 10;
            // one time in twenty, any value of four bits.
            reg(GS_ZBUF_1 + c,
                zbuf(page(40), r_.chance(95) ? r_.below(3) | (r_.chance(20) ? 8 : 0) : r_.below(16),
                     r_.chance(30)));
            // Moves the origin by 0, 8 or 16 sixteenths, so primitives shift by nothing, half a
            // pixel or a whole one.
            reg(GS_XYOFFSET_1 + c, xyoffset(O - int(r_.below(3)) * 8, O - int(r_.below(3)) * 8));
            int sx = int(r_.below(64)), sy = int(r_.below(64));
            // Both edges are inclusive: the small rectangle is 1 to 96 pixels a side and ends at
            // 158 at the furthest.
            reg(GS_SCISSOR_1 + c,
                r_.chance(10) ? scissor(0, 2047, 0, 2047)
                              : scissor(sx, sx + int(r_.below(96)), sy, sy + int(r_.below(96))));
            // In both branches the last argument, the depth method, is 0 only one time in ten,
            // because method 0 rejects every pixel.
            if (r_.chance(10)) // depth alone: no pixel passes, failing ones keep their depth
                reg(GS_TEST_1 + c, test(true, 0, int(r_.below(256)), 2, false, false, r_.chance(80),
                                        r_.chance(90) ? 1 + int(r_.below(3)) : 0));
            else
                reg(GS_TEST_1 + c, test(r_.chance(30), int(r_.below(8)), int(r_.below(256)),
                                        int(r_.below(4)), r_.chance(15), r_.chance(50),
                                        r_.chance(80), r_.chance(90) ? 1 + int(r_.below(3)) : 0));
            if (r_.chance(40)) { // the equations the game uses, with their own stages
                const int* m = kBlends[r_.below(3)];
                reg(GS_ALPHA_1 + c, alpha(m[0], m[1], m[2], m[3], int(r_.below(256))));
            } else {
                reg(GS_ALPHA_1 + c, alpha(int(r_.below(4)), int(r_.below(4)), int(r_.below(4)),
                                          int(r_.below(4)), int(r_.below(256))));
            }
            reg(GS_FBA_1 + c, r_.chance(20));
            texture(c);
        }
        // When this is 0 the attributes come from PRMODE instead of PRIM. The mask below keeps
        // bits 3 to 10, leaving out the type bits, which PRIM still supplies.
        reg(GS_PRMODECONT, r_.chance(85));
        reg(GS_PRMODE, r_.next() & 0x7F8);
        reg(GS_PABE, r_.chance(20));
        reg(GS_COLCLAMP, r_.chance(70));
        reg(GS_DTHE, r_.chance(30));
        reg(GS_DIMX, uint64_t(r_.next()) | uint64_t(r_.next()) << 32);
        reg(GS_FOGCOL, r_.next() & 0xFFFFFF);
        reg(GS_TEXA, uint64_t(r_.below(256)) | uint64_t(r_.chance(50)) << 15 |
                         uint64_t(r_.below(256)) << 32);
    }

    void texture(int c) {
        // Sizes are powers of two: 0 to 6 means 1 to 64 texels, and now and then the whole
        // four-bit field is used.
        const int tw = r_.chance(95) ? int(r_.below(7)) : int(r_.below(16));
        const int th = r_.chance(95) ? int(r_.below(7)) : int(r_.below(16));
        // Written before TEX0, whose write may load the palette using these values.
        reg(GS_TEXCLUT, r_.below(4) | r_.below(4) << 6 | r_.below(8) << 12);
        // A page is 32 blocks, so page * 32 is a block address. The added 0 to 31 lets a texture
        // start inside a page.
        reg(GS_TEX0_1 + c,
            tex0(page(80 + r_.below(40)) * 32 + (r_.chance(20) ? r_.below(32) : 0),
                 r_.chance(5) ? 0 : 1 + r_.below(4), r_.pick(kTexPsm), tw, th, r_.chance(50),
                 int(r_.below(4)), page(200) * 32 + r_.below(32), r_.pick(kClutPsm), r_.chance(20),
                 int(r_.below(32)), int(r_.below(8))));
        // Replaces the format and palette fields just set. Its upper half is fully random, so the
        // palette may lie far from its usual page.
        if (r_.chance(10))
            reg(GS_TEX2_1 + c, uint64_t(r_.next()) << 32 | uint64_t(r_.pick(kTexPsm)) << 20);
        reg(GS_TEX1_1 + c, tex1(r_.chance(30), int(r_.below(8)), int(r_.below(2)), int(r_.below(8)),
                                r_.chance(50), int(r_.below(4)), int(r_.below(4096))));
        // The bounds are drawn independently, so a lower one can exceed its upper one.
        const int lim = r_.chance(80) ? 64 : 1024;
        reg(GS_CLAMP_1 + c, clampReg(int(r_.below(4)), int(r_.below(4)), int(r_.below(lim)),
                                     int(r_.below(lim)), int(r_.below(lim)), int(r_.below(lim))));
        // Packs three levels of 20 bits each: a 14-bit block address, then the width from bit 14.
        // Level i starts at bit 20 * i.
        auto mip = [&] {
            uint64_t v = 0;
            for (int i = 0; i < 3; ++i)
                v |= uint64_t((page(120 + r_.below(40)) * 32 + r_.below(32)) | (1 + r_.below(3))
                                                                                   << 14)
                     << (20 * i);
            return v;
        };
        reg(GS_MIPTBP1_1 + c, mip());
        reg(GS_MIPTBP2_1 + c, mip());
    }

    // When RGBAQ is not written, the vertex keeps the colour and Q of the one before.
    void vertex(bool last) {
        if (r_.chance(90)) {
            float q = r_.chance(90) ? r_.real(0.1f, 2.0f) : r_.pick(kOddQ);
            reg(GS_RGBAQ, rgbaq(int(r_.below(256)), int(r_.below(256)), int(r_.below(256)),
                                int(r_.below(256)), q));
        }
        // Drawn apart from the Q in RGBAQ, so S / Q can leave the range -0.5 to 1.5: S = 3 over Q
        // = 0.1 gives 30.
        float q = r_.real(0.1f, 2.0f);
        reg(GS_ST, st(r_.real(-0.5f, 1.5f) * q, r_.real(-0.5f, 1.5f) * q));
        reg(GS_UV, uv(int(r_.below(r_.chance(80) ? 1024 : 16384)),
                      int(r_.below(r_.chance(80) ? 1024 : 16384))));
        if (r_.chance(10))
            reg(GS_FOG, uint64_t(r_.below(256)) << 56);
        // In pixels, positions run from -16 to just under 32, or to just under 144 with the wide
        // span, so some primitives cross the left and top edges.
        const int span = r_.chance(70) ? 48 : 160;
        int x = O + int(r_.below(uint32_t(span * 16))) - 256,
            y = O + int(r_.below(uint32_t(span * 16))) - 256;
        if (r_.chance(2))
            x = int(r_.below(65536));
        // Half the depths stay within 16 bits; the others use all 32 and go beyond what the
        // smaller depth formats hold.
        uint32_t z = r_.chance(50) ? r_.next() : r_.below(1 << 16);
        const uint8_t regs[4] = {GS_XYZ2, GS_XYZF2, GS_XYZ3, GS_XYZF3};
        // The first two registers draw, the last two only queue the vertex. The last vertex always
        // uses a drawing one.
        uint8_t kick = last || r_.chance(90) ? regs[r_.below(2)] : regs[2 + r_.below(2)];
        reg(kick, kick == GS_XYZF2 || kick == GS_XYZF3 ? xyzf(x, y, z, int(r_.below(256)))
                                                       : xyz(x, y, z));
    }

    void prims(int n) {
        const int type = r_.chance(3) ? 7 : r_.pick(kPrimTypes);
        reg(GS_PRIM, prim(type, r_.chance(50), r_.chance(60), r_.chance(25), r_.chance(35),
                          r_.chance(50), int(r_.below(2))));
        // Vertices per separate primitive. Strips and fans get more out of them: n = 2 with type 4
        // sends 6 vertices, enough for 4 triangles.
        const int per = type == 0 ? 1 : (type == 6 || type <= 2 ? 2 : 3);
        for (int i = 0; i < n * per; ++i)
            vertex(i + 1 == n * per);
    }

    void transfer() {
        const uint32_t psm = r_.pick(kTexPsm);
        const int w = 1 + int(r_.below(40)), h = 1 + int(r_.below(40));
        // Pages 80 to 159 cover those of the textures and of their smaller levels, so transfers
        // change what later primitives sample.
        const uint32_t bp = page(80 + r_.below(80)) * 32 + (r_.chance(30) ? r_.below(32) : 0);
        const uint32_t bw = 1 + r_.below(4);
        // A format without a transfer size counts as 32 bits, which keeps the buffer from being
        // empty.
        const int bits = gsPsmTransferBits(psm) ? gsPsmTransferBits(psm) : 32;
        // Rounds up to whole bytes: 5 x 1 texels of 4 bits are 20 bits, so 3 bytes.
        std::vector<uint8_t> bytes((size_t(w) * h * bits + 7) / 8);
        for (uint8_t& b : bytes)
            b = uint8_t(r_.next());
        const int x = int(r_.below(80)), y = int(r_.below(80));
        if (r_.chance(70)) {
            upload(gs_, bp, bw, psm, x, y, w, h, bytes);
        } else if (r_.chance(60)) {
            reg(GS_BITBLTBUF,
                bitbltbuf(page(80) * 32, 1 + r_.below(4), r_.pick(kTexPsm), bp, bw, psm));
            reg(GS_TRXPOS, trxpos(int(r_.below(80)), int(r_.below(80)), x, y, int(r_.below(4))));
            reg(GS_TRXREG, trxreg(w, h));
            // Starts the copy within local memory, so it has to follow the three registers that
            // describe it.
            reg(GS_TRXDIR, 2);
        } else {
            download(gs_, bp, bw, psm, x, y, w, h, uint32_t(bytes.size()));
        }
    }

    // Counts what was asked of prims(), not what was drawn, and may overshoot: 199 done plus 6
    // more ends at 205.
    void round(int primitives) {
        state();
        for (int done = 0; done < primitives;) {
            if (r_.chance(8))
                transfer();
            if (r_.chance(25))
                texture(int(r_.below(2)));
            if (r_.chance(10))
                state();
            int n = 1 + int(r_.below(6));
            prims(n);
            done += n;
        }
    }

private:
    void reg(int r, uint64_t v) { gs_.writeReg(1, uint8_t(r), v); }
    // Mostly its own area of memory, sometimes one that frame, depth, textures and
    // palettes share.
    uint32_t page(uint32_t own) { return r_.chance(95) ? own : r_.pick(kPages); }
    static constexpr int kPrimTypes[] = {0, 1, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 6};
    // Rows are A, B, C, D of (A - B) * C + D: the first is (Cs - Cd) * As + Cd, the second Cs * As
    // + Cd, the third (Cd - Cs) * As.
    static constexpr int kBlends[3][4] = {{0, 1, 0, 1}, {0, 2, 0, 1}, {1, 0, 0, 2}};
    // Low pages at or near the frame's usual page 0, which is how a texture comes to overlap the
    // picture being drawn.
    static constexpr uint32_t kPages[] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24};
    static constexpr float kOddQ[] = {0.0f, -0.5f, 1e-30f, 1e30f, -0.0f, 1e-6f, 1e6f};
    GsSink& gs_;
    Rng r_;
};

// Text that is not a number reads as 0 and is raised to 1, which still draws one full round.
int primitivesToDraw() {
    const char* n = std::getenv("DV_GS_DIFF_PRIMS");
    return n ? std::max(1, std::atoi(n)) : 3000;
}

TEST(GsDiff, FastDrawsWhatTheReferenceDraws) {
    HostGs ref, one, many, plain;
    ref.setReferenceRasteriser(true);
    one.setThreads(1);
    many.setThreads(4);
    plain.setThreads(1);
    plain.setVectorSpans(false);
    std::vector<uint32_t> init(kGsMemWords);
    Rng r{12345};
    for (uint32_t& w : init)
        w = r.next() ^ r.next() << 16;
    // All start from the same noise, so a read of memory that nothing has drawn yet still gives
    // equal results.
    for (HostGs* g : {&ref, &one, &many, &plain})
        std::memcpy(g->memory().words(), init.data(), kGsMemBytes);
    Tee tee;
    tee.gs = {&ref, &one, &many, &plain};
    const int total = primitivesToDraw(), perRound = 200;
    for (int round = 0, drawn = 0; drawn < total; ++round, drawn += perRound) {
        Fuzzer(tee, uint64_t(round)).round(perRound);
        const uint32_t* a = ref.memory().words();
        for (HostGs* g : {&one, &many, &plain}) {
            const uint32_t* b = g->memory().words();
            if (std::memcmp(a, b, kGsMemBytes) != 0) {
                uint32_t i = 0;
                // Needs no bound: memcmp has just found a difference, so the loop stops at the
                // first differing word.
                while (a[i] == b[i])
                    ++i;
                FAIL() << "round " << round << ", " << g->threads() << " thread(s)"
                       << (g->vectorSpans() ? "" : ", plain spans") << ": word 0x" << std::hex << i
                       << " is " << b[i] << ", the reference drew " << a[i];
            }
        }
    }
}

// Passes everything on and keeps what each read answered.
class ReadLog : public GsSink {
public:
    explicit ReadLog(GsSink& to) : to_(to) {}
    void writeReg(int path, uint8_t reg, uint64_t value) override {
        to_.writeReg(path, reg, value);
    }
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override {
        to_.writeImage(path, data, qwc);
    }
    uint32_t readImage(uint64_t* data, uint32_t qwc) override {
        const uint32_t n = to_.readImage(data, qwc);
        // The count goes in ahead of the data, so a read that returns fewer quadwords shows up
        // too.
        reads.push_back(n);
        reads.insert(reads.end(), data, data + size_t(qwc) * 2);
        return n;
    }
    void writePriv(uint32_t offset, uint64_t value) override { to_.writePriv(offset, value); }
    uint64_t readPriv(uint32_t offset) override {
        reads.push_back(to_.readPriv(offset));
        return reads.back();
    }
    void vsync() override { to_.vsync(); }
    std::vector<uint64_t> reads;

private:
    GsSink& to_;
};

// At each blank, a hash of the whole memory as the blank's hook finds it.
void hashAtBlank(HostGs& gs, void* user) {
    const uint32_t* w = gs.memory().words();
    uint64_t h = 1469598103934665603ull;
    // The multiplier is odd, so no step loses information: two memories that differ in a single
    // word never hash alike.
    for (uint32_t i = 0; i < kGsMemWords; ++i)
        h = (h ^ w[i]) * 1099511628211ull;
    static_cast<std::vector<uint64_t>*>(user)->push_back(h);
}

// The same random stream, once straight into a GS and once through a feed beside the sender:
// every read-back, every register read, the memory at every blank and at the end agree.
TEST(GsDiff, AGsFedBesideTheSenderDrawsWhatOneDrivenDirectlyDraws) {
    HostGs direct, fed;
    std::vector<uint64_t> directHashes, fedHashes;
    direct.setVsyncHook(hashAtBlank, &directHashes);
    fed.setVsyncHook(hashAtBlank, &fedHashes);
    // Declared after the GS and the hash lists it works with, so it is destroyed before them.
    GsFeed feed(fed, true);
    ReadLog directLog(direct), fedLog(feed);
    for (int round = 0; round < 6; ++round) {
        for (ReadLog* log : {&directLog, &fedLog}) {
            // A new Fuzzer with the same seed for each log repeats the same stream.
            Fuzzer(*log, uint64_t(round) + 100).round(200);
            log->readPriv(GS_CSR);
            log->vsync();
        }
    }
    // The hashes, the reads and the fed memory may be compared only once the feed has caught up.
    feed.sync();
    EXPECT_EQ(fedLog.reads, directLog.reads);
    // Without this count, two empty lists would pass as equal if the hooks had never run.
    ASSERT_EQ(directHashes.size(), 6u);
    EXPECT_EQ(fedHashes, directHashes);
    EXPECT_EQ(std::memcmp(fed.memory().words(), direct.memory().words(), kGsMemBytes), 0);
}

} // namespace
