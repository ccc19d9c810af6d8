#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Host/Gs/GsMemory.h"
#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"

namespace {

struct AddrCase {
    const char* what;
    uint32_t (*fn)(uint32_t, uint32_t, uint32_t, uint32_t);
    uint32_t bp, bw, x, y, expected;
};

TEST(GsMemory, SwizzledAddressesMatchHandComputedOnes) {
    const AddrCase cases[] = {
        {"32 origin", gsAddr32, 0, 1, 0, 0, 0},
        {"32 next column word", gsAddr32, 0, 1, 1, 0, 1},
        {"32 second row", gsAddr32, 0, 1, 0, 1, 2},
        {"32 third pair of columns", gsAddr32, 0, 1, 2, 0, 4},
        {"32 second column", gsAddr32, 0, 1, 0, 2, 16},
        {"32 block to the right", gsAddr32, 0, 1, 8, 0, 64},
        {"32 block below", gsAddr32, 0, 1, 0, 8, 128},
        {"32 next page across", gsAddr32, 0, 1, 64, 0, 2048},
        {"32 page below, width 2", gsAddr32, 0, 2, 0, 32, 4096},
        {"32 base pointer", gsAddr32, 32, 1, 0, 0, 2048},
        {"32 last pixel of a page", gsAddr32, 0, 1, 63, 31, 2047},
        {"Z32 page halves swapped", gsAddr32Z, 0, 1, 0, 0, 24 * 64},
        {"16 pairs share a word", gsAddr16, 0, 1, 8, 0, 1},
        {"16 second pixel", gsAddr16, 0, 1, 1, 0, 2},
        {"16 block below", gsAddr16, 0, 1, 0, 8, 128},
        {"16 block to the right", gsAddr16, 0, 1, 16, 0, 256},
        {"16S block in the second half", gsAddr16S, 0, 1, 32, 0, 16 * 128},
        {"16S fifth block row", gsAddr16S, 0, 1, 0, 32, 4 * 128},
        {"Z16 swapped", gsAddr16Z, 0, 1, 0, 0, 24 * 128},
        {"Z16S swapped", gsAddr16SZ, 0, 1, 32, 0, 8 * 128},
        {"8 origin", gsAddr8, 0, 2, 0, 0, 0},
        {"8 second pixel", gsAddr8, 0, 2, 1, 0, 4},
        {"8 right half", gsAddr8, 0, 2, 8, 0, 2},
        {"8 shifted row", gsAddr8, 0, 2, 0, 2, 33},
        {"8 shifted row middle", gsAddr8, 0, 2, 4, 2, 1},
        {"8 second column", gsAddr8, 0, 2, 0, 4, 96},
        {"8 second column unshifted", gsAddr8, 0, 2, 0, 6, 65},
        {"8 block to the right", gsAddr8, 0, 2, 16, 0, 256},
        {"4 origin", gsAddr4, 0, 2, 0, 0, 0},
        {"4 second pixel", gsAddr4, 0, 2, 1, 0, 8},
        {"4 second quarter", gsAddr4, 0, 2, 8, 0, 2},
        {"4 shifted row", gsAddr4, 0, 2, 0, 2, 65},
        {"4 block to the right", gsAddr4, 0, 2, 32, 0, 1024},
    };
    for (const AddrCase& c : cases)
        EXPECT_EQ(c.fn(c.bp, c.bw, c.x, c.y), c.expected) << c.what;
}

// Each format's page must use every byte of its 8 KB exactly once.
TEST(GsMemory, EveryFormatFillsAPageExactlyOnce) {
    struct Fmt {
        uint32_t psm;
        int pw, ph, bits;
    };
    const Fmt fmts[] = {{GS_PSMCT32, 64, 32, 32}, {GS_PSMZ32, 64, 32, 32},
                        {GS_PSMCT16, 64, 64, 16}, {GS_PSMCT16S, 64, 64, 16},
                        {GS_PSMZ16, 64, 64, 16},  {GS_PSMZ16S, 64, 64, 16},
                        {GS_PSMT8, 128, 64, 8},   {GS_PSMT4, 128, 128, 4}};
    for (const Fmt& f : fmts) {
        std::set<uint32_t> seen;
        uint32_t bw = uint32_t(f.pw / 64);
        for (int y = 0; y < f.ph; ++y)
            for (int x = 0; x < f.pw; ++x) {
                uint32_t a;
                switch (f.psm) {
                    case GS_PSMCT32:
                        a = gsAddr32(0, bw, x, y);
                        break;
                    case GS_PSMZ32:
                        a = gsAddr32Z(0, bw, x, y);
                        break;
                    case GS_PSMCT16:
                        a = gsAddr16(0, bw, x, y);
                        break;
                    case GS_PSMCT16S:
                        a = gsAddr16S(0, bw, x, y);
                        break;
                    case GS_PSMZ16:
                        a = gsAddr16Z(0, bw, x, y);
                        break;
                    case GS_PSMZ16S:
                        a = gsAddr16SZ(0, bw, x, y);
                        break;
                    case GS_PSMT8:
                        a = gsAddr8(0, bw, x, y);
                        break;
                    default:
                        a = gsAddr4(0, bw, x, y);
                        break;
                }
                seen.insert(a);
            }
        uint32_t units = 8192 * 8 / uint32_t(f.bits);
        EXPECT_EQ(seen.size(), units) << f.psm;
        EXPECT_EQ(*seen.rbegin(), units - 1) << f.psm;
    }
}

TEST(GsMemory, OneWordSeenThroughEveryFormat) {
    GsMemory m;
    m.write(GS_PSMCT32, 0, 1, 0, 0, 0x87654321);
    EXPECT_EQ(m.read(GS_PSMCT24, 0, 1, 0, 0), 0x654321u);
    EXPECT_EQ(m.read(GS_PSMCT16, 0, 1, 0, 0), 0x4321u);
    EXPECT_EQ(m.read(GS_PSMCT16, 0, 1, 8, 0), 0x8765u);
    EXPECT_EQ(m.read(GS_PSMCT16S, 0, 1, 8, 0), 0x8765u);
    EXPECT_EQ(m.read(GS_PSMT8, 0, 2, 0, 0), 0x21u);
    EXPECT_EQ(m.read(GS_PSMT8, 0, 2, 4, 2), 0x43u);
    EXPECT_EQ(m.read(GS_PSMT8, 0, 2, 8, 0), 0x65u);
    EXPECT_EQ(m.read(GS_PSMT8, 0, 2, 12, 2), 0x87u);
    EXPECT_EQ(m.read(GS_PSMT4, 0, 2, 0, 0), 0x1u);
    EXPECT_EQ(m.read(GS_PSMT4, 0, 2, 8, 0), 0x3u);
    EXPECT_EQ(m.read(GS_PSMT4, 0, 2, 28, 2), 0x8u);
    EXPECT_EQ(m.read(GS_PSMT8H, 0, 1, 0, 0), 0x87u);
    EXPECT_EQ(m.read(GS_PSMT4HL, 0, 1, 0, 0), 0x7u);
    EXPECT_EQ(m.read(GS_PSMT4HH, 0, 1, 0, 0), 0x8u);

    // The partial formats keep the rest of their word.
    m.write(GS_PSMCT24, 0, 1, 0, 0, 0xAABBCCDD);
    EXPECT_EQ(m.read(GS_PSMCT32, 0, 1, 0, 0), 0x87BBCCDDu);
    m.write(GS_PSMT8H, 0, 1, 0, 0, 0x12);
    m.write(GS_PSMT4HL, 0, 1, 0, 0, 0x5);
    EXPECT_EQ(m.read(GS_PSMCT32, 0, 1, 0, 0), 0x15BBCCDDu);
    m.write(GS_PSMT4HH, 0, 1, 0, 0, 0xF);
    EXPECT_EQ(m.read(GS_PSMCT32, 0, 1, 0, 0), 0xF5BBCCDDu);
}

TEST(GsMemory, AddressesWrapAtFourMegabytes) {
    EXPECT_LT(gsAddr32(0x3FFF, 63, 2047, 2047), kGsMemWords);
    EXPECT_LT(gsAddr8(0x3FFF, 63, 2047, 2047), kGsMemBytes);
    EXPECT_LT(gsAddr4(0x3FFF, 63, 2047, 2047), kGsMemBytes * 2);
    GsMemory m;
    m.write(GS_PSMCT32, 0x3FFF, 63, 2047, 2047, 1); // must stay inside
}

std::vector<uint8_t> pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

TEST(GsTransfer, RoundTripsInEveryFormat) {
    struct Fmt {
        uint32_t psm, bw;
        int bits;
    };
    const Fmt fmts[] = {{GS_PSMCT32, 2, 32},  {GS_PSMCT24, 2, 24}, {GS_PSMCT16, 2, 16},
                        {GS_PSMCT16S, 2, 16}, {GS_PSMT8, 2, 8},    {GS_PSMT4, 2, 4},
                        {GS_PSMT8H, 2, 8},    {GS_PSMT4HL, 2, 4},  {GS_PSMT4HH, 2, 4},
                        {GS_PSMZ32, 2, 32},   {GS_PSMZ24, 2, 24},  {GS_PSMZ16, 2, 16},
                        {GS_PSMZ16S, 2, 16}};
    for (const Fmt& f : fmts) {
        HostGs gs;
        // an odd origin and size crosses block and page edges
        const int x = 5, y = 3, w = 70, h = 37;
        uint32_t bytes = uint32_t(w * h * f.bits / 8);
        std::vector<uint8_t> data = pattern(bytes, f.psm);
        gsfx::upload(gs, 64, f.bw, f.psm, x, y, w, h, data);
        EXPECT_EQ(gsfx::download(gs, 64, f.bw, f.psm, x, y, w, h, bytes), data) << f.psm;
    }
}

TEST(GsTransfer, WrittenAsOneFormatReadAsAnother) {
    HostGs gs;
    // 16x16 bytes of PSMT8 fill one block: the same 256 bytes as 8x8 PSMCT32 words
    std::vector<uint8_t> idx(256);
    for (int i = 0; i < 256; ++i)
        idx[i] = uint8_t(i);
    gsfx::upload(gs, 0, 2, GS_PSMT8, 0, 0, 16, 16, idx);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t byte = gsAddr8(0, 2, x, y);
            uint32_t word = gs.memory().words()[byte / 4];
            EXPECT_EQ((word >> (8 * (byte & 3))) & 255, uint32_t(y * 16 + x));
        }
    // read back as 32-bit words: the block's 64 words in column order
    std::vector<uint8_t> as32 = gsfx::download(gs, 0, 1, GS_PSMCT32, 0, 0, 8, 8, 256);
    EXPECT_EQ(as32[0], 0);          // (0,0)
    EXPECT_EQ(as32[1], 2 * 16 + 4); // word 0 byte 1 is pixel (4,2)
    EXPECT_EQ(as32[2], 8);          // byte 2 is pixel (8,0)
    EXPECT_EQ(as32[4], 1);          // word 1 is (1,0)
}

TEST(GsTransfer, PixelsSplitAcrossWritesAndSurplusDropped) {
    HostGs gs;
    gs.writeReg(2, GS_BITBLTBUF, gsfx::bitbltbuf(0, 0, 0, 0, 1, GS_PSMCT24));
    gs.writeReg(2, GS_TRXPOS, gsfx::trxpos(0, 0, 0, 0));
    gs.writeReg(2, GS_TRXREG, gsfx::trxreg(8, 1));
    gs.writeReg(2, GS_TRXDIR, 0);
    // 8 pixels of 3 bytes = 24 bytes, sent as HWREG words, then a whole spare quadword
    uint8_t bytes[24];
    for (int i = 0; i < 24; ++i)
        bytes[i] = uint8_t(i + 1);
    for (int i = 0; i < 3; ++i) {
        uint64_t w;
        memcpy(&w, bytes + 8 * i, 8);
        gs.writeReg(2, GS_HWREG, w);
    }
    uint64_t spare[2] = {~0ull, ~0ull};
    gs.writeImage(2, spare, 1);
    EXPECT_EQ(gs.memory().read(GS_PSMCT32, 0, 1, 0, 0), 0x030201u);
    EXPECT_EQ(gs.memory().read(GS_PSMCT32, 0, 1, 7, 0), 0x181716u);
    EXPECT_EQ(gs.memory().read(GS_PSMCT32, 0, 1, 0, 1), 0u);
}

// Transfers in every format of 8 bits and more, over memory already holding a pattern, against
// the same pixels written one at a time: narrow and wide rows, rows past column 2047 and past
// row 2047 (both wrap), sent as quadwords, as HWREG words and as a mix, so that pixels split
// across writes (24-bit ones, 16-bit ones after an odd number of HWREG halves) meet whole ones.
TEST(GsTransfer, PixelRunsWriteWhatSinglePixelsWrite) {
    const uint32_t formats[] = {GS_PSMCT32,  GS_PSMZ32, GS_PSMCT24, GS_PSMZ24, GS_PSMCT16,
                                GS_PSMCT16S, GS_PSMZ16, GS_PSMZ16S, GS_PSMT8,  GS_PSMT8H};
    const struct {
        uint32_t x, y, w, h;
    } rects[] = {{0, 0, 1, 5}, {3, 2, 7, 3}, {60, 1, 100, 2}, {2040, 5, 16, 2}, {8, 2046, 9, 4}};
    HostGs gs;
    GsMemory want;
    std::vector<uint32_t> pattern(kGsMemWords);
    for (uint32_t i = 0; i < kGsMemWords; ++i)
        pattern[i] = i * 0x9E3779B9u;
    // how the bytes are sent: 0 quadwords of 3, 1 HWREG words, 2 one of each in turn
    for (const uint32_t psm : formats)
        for (const auto& r : rects)
            for (int split = 0; split < 3; ++split) {
                const uint32_t size = uint32_t(gsPsmTransferBits(psm)) / 8;
                std::memcpy(gs.memory().words(), pattern.data(), kGsMemBytes);
                std::memcpy(want.words(), pattern.data(), kGsMemBytes);
                std::vector<uint8_t> bytes((size_t(r.w) * r.h * size + 47) / 48 * 48 + 16);
                for (size_t i = 0; i < bytes.size(); ++i)
                    bytes[i] = uint8_t(i * 131 + psm + 1);
                for (uint32_t p = 0; p < r.w * r.h; ++p) {
                    uint32_t v = 0;
                    for (uint32_t k = size; k-- > 0;)
                        v = v << 8 | bytes[p * size + k];
                    want.write(psm, 320, 33, r.x + p % r.w, r.y + p / r.w, v);
                }
                gs.writeReg(2, GS_BITBLTBUF, gsfx::bitbltbuf(0, 0, 0, 320, 33, psm));
                gs.writeReg(2, GS_TRXPOS, gsfx::trxpos(0, 0, int(r.x), int(r.y)));
                gs.writeReg(2, GS_TRXREG, gsfx::trxreg(int(r.w), int(r.h)));
                gs.writeReg(2, GS_TRXDIR, 0);
                for (size_t at = 0, piece = 0; at < bytes.size(); ++piece) {
                    if (split == 0 || (split == 2 && piece % 2)) {
                        uint64_t q[6];
                        std::memcpy(q, &bytes[at], std::min<size_t>(48, bytes.size() - at));
                        const uint32_t qwc = uint32_t(std::min<size_t>(48, bytes.size() - at) / 16);
                        gs.writeImage(2, q, qwc);
                        at += qwc * 16;
                    } else {
                        uint64_t word;
                        std::memcpy(&word, &bytes[at], 8);
                        gs.writeReg(2, GS_HWREG, word);
                        at += 8;
                    }
                }
                const uint32_t* got = gs.memory().words();
                if (std::memcmp(got, want.words(), kGsMemBytes) == 0)
                    continue;
                for (uint32_t i = 0; i < kGsMemWords; ++i)
                    ASSERT_EQ(got[i], want.words()[i])
                        << "psm " << psm << ", " << r.w << "x" << r.h << " at " << r.x << "," << r.y
                        << ", split " << split << ", word " << i;
            }
}

// A run reports a change only when a pixel it writes differs from what its format holds:
// the bits a 24-bit or 8H pixel keeps are not its own. Sending the memory's own pixels back
// changes nothing; one pixel other does, wherever it lies in the run.
TEST(GsMemory, PixelRunsTellWhetherTheyChangedTheMemory) {
    const uint32_t formats[] = {GS_PSMCT32, GS_PSMZ32,   GS_PSMCT24, GS_PSMZ24,
                                GS_PSMCT16, GS_PSMCT16S, GS_PSMT8,   GS_PSMT8H};
    GsMemory mem;
    for (uint32_t i = 0; i < kGsMemWords; ++i)
        mem.words()[i] = i * 0x9E3779B9u;
    for (const uint32_t psm : formats) {
        const uint32_t size = uint32_t(gsPsmTransferBits(psm)) / 8, n = 37;
        std::vector<uint8_t> same(n * size);
        for (uint32_t p = 0; p < n; ++p) {
            const uint32_t v = mem.read(psm, 64, 2, 5 + p, 9);
            for (uint32_t k = 0; k < size; ++k)
                same[p * size + k] = uint8_t(v >> (8 * k));
        }
        bool changed = false;
        ASSERT_TRUE(mem.writeRun(psm, 64, 2, 5, 9, same.data(), n, &changed));
        EXPECT_FALSE(changed) << "psm " << psm;
        for (const uint32_t at : {0u, 20u, n - 1}) {
            std::vector<uint8_t> other = same;
            other[at * size + size - 1] ^= 0x10;
            changed = false;
            ASSERT_TRUE(mem.writeRun(psm, 64, 2, 5, 9, other.data(), n, &changed));
            EXPECT_TRUE(changed) << "psm " << psm << ", pixel " << at;
            changed = false;
            mem.writeRun(psm, 64, 2, 5, 9, same.data(), n, &changed); // back as it was
            EXPECT_TRUE(changed) << "psm " << psm << ", pixel " << at;
        }
    }
}

TEST(GsTransfer, LocalToLocalCopiesAndHonoursDirection) {
    HostGs gs;
    std::vector<uint8_t> row(8 * 4);
    for (int i = 0; i < 8; ++i)
        row[i * 4] = uint8_t(i + 1);
    gsfx::upload(gs, 0, 1, GS_PSMCT32, 0, 0, 8, 1, row);
    // overlapping copy one pixel to the right: right-to-left order keeps the source intact
    gs.writeReg(2, GS_BITBLTBUF, gsfx::bitbltbuf(0, 1, GS_PSMCT32, 0, 1, GS_PSMCT32));
    gs.writeReg(2, GS_TRXPOS, gsfx::trxpos(0, 0, 1, 0, 1));
    gs.writeReg(2, GS_TRXREG, gsfx::trxreg(7, 1));
    gs.writeReg(2, GS_TRXDIR, 2);
    for (int x = 1; x < 8; ++x)
        EXPECT_EQ(gs.memory().read(GS_PSMCT32, 0, 1, x, 0), uint32_t(x)) << x;
}

TEST(GsTransfer, ReadWithoutTransferGivesNothing) {
    HostGs gs;
    uint64_t buf[2];
    EXPECT_EQ(gs.readImage(buf, 1), 0u);
    // a transfer of an unknown format is not started
    gs.writeReg(2, GS_BITBLTBUF, gsfx::bitbltbuf(0, 1, 7, 0, 1, 7));
    gs.writeReg(2, GS_TRXREG, gsfx::trxreg(4, 4));
    gs.writeReg(2, GS_TRXDIR, 1);
    EXPECT_EQ(gs.readImage(buf, 1), 0u);
}

} // namespace

namespace {

// The per-row split of every format's addresses gives the addresses themselves.
TEST(GsMemory, RowSplitAddressesMatch) {
    struct Fmt {
        uint32_t psm;
        uint32_t (*fn)(uint32_t, uint32_t, uint32_t, uint32_t);
    };
    const Fmt fmts[] = {{GS_PSMCT32, gsAddr32},   {GS_PSMZ32, gsAddr32Z}, {GS_PSMCT16, gsAddr16},
                        {GS_PSMCT16S, gsAddr16S}, {GS_PSMZ16, gsAddr16Z}, {GS_PSMZ16S, gsAddr16SZ},
                        {GS_PSMT8, gsAddr8},      {GS_PSMT4, gsAddr4}};
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const Fmt& f : fmts)
        for (int i = 0; i < 4000; ++i) {
            uint32_t bp = next() & 0x3FFF, bw = next() & 63, x = next() & 2047, y = next() & 2047;
            GsRowAddr r;
            ASSERT_TRUE(gsRowAddr(f.psm, bp, bw, y, r));
            ASSERT_EQ(r.at(x), f.fn(bp, bw, x, y))
                << f.psm << " " << bp << " " << bw << " " << x << " " << y;
        }
}

} // namespace

namespace {

// Each format's address written out as its bit layout: block numbers interleave the block's
// x and y bits, word numbers inside a column the pixel's. Independent of the lookup tables,
// so that a slipped table entry shows.
uint32_t interleave(uint32_t v, const int* bitsOut, int n) {
    uint32_t out = 0;
    for (int i = 0; i < n; ++i)
        out |= ((v >> i) & 1) << bitsOut[i];
    return out;
}
// x bits 0,1,2 of a pixel in its column pair go to word bits 0,2,3; the row's bit to 1
uint32_t columnWord(uint32_t x, uint32_t y) {
    const int xb[3] = {0, 2, 3};
    return interleave(x & 7, xb, 3) | (y & 1) << 1;
}
uint32_t block32(uint32_t bx, uint32_t by) { // 8 x 4 blocks
    const int xb[3] = {0, 2, 4}, yb[2] = {1, 3};
    return interleave(bx, xb, 3) | interleave(by, yb, 2);
}
uint32_t block16(uint32_t bx, uint32_t by) { // 4 x 8 blocks
    const int xb[2] = {1, 3}, yb[3] = {0, 2, 4};
    return interleave(bx, xb, 2) | interleave(by, yb, 3);
}
uint32_t block16S(uint32_t bx, uint32_t by) {
    const int xb[2] = {1, 4}, yb[3] = {0, 3, 2};
    return interleave(bx, xb, 2) | interleave(by, yb, 3);
}
uint32_t shift8(uint32_t y) { // columns of 8- and 4-bit formats turn by half on row pairs 1, 2
    return ((y >> 1) ^ (y >> 2)) & 1;
}

uint32_t expected(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    const uint32_t z = (psm & 0x30) == 0x30 ? 24 : 0;
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMZ32: {
            uint32_t page = x / 64 + y / 32 * bw;
            uint32_t block = bp + page * 32 + (block32(x / 8 % 8, y / 8 % 4) ^ z);
            return (block * 64 + (y / 2 % 4) * 16 + columnWord(x, y)) % (1u << 20);
        }
        case GS_PSMCT16:
        case GS_PSMZ16:
        case GS_PSMCT16S:
        case GS_PSMZ16S: {
            const bool s = psm == GS_PSMCT16S || psm == GS_PSMZ16S;
            uint32_t page = x / 64 + y / 64 * bw;
            uint32_t b = s ? block16S(x / 16 % 4, y / 8 % 8) : block16(x / 16 % 4, y / 8 % 8);
            uint32_t block = bp + page * 32 + (b ^ z);
            return (block * 128 + (y / 2 % 4) * 32 + columnWord(x, y) * 2 + (x / 8 % 2)) %
                   (1u << 21);
        }
        case GS_PSMT8: {
            uint32_t page = x / 128 + y / 64 * (bw / 2);
            uint32_t block = bp + page * 32 + block32(x / 16 % 8, y / 16 % 4);
            uint32_t yy = y % 16, xx = x % 16;
            uint32_t word = columnWord(xx ^ (shift8(yy) << 2), yy);
            return (block * 256 + yy / 4 * 64 + word * 4 + (yy / 2 % 2) + (xx / 8) * 2) %
                   (1u << 22);
        }
        default: { // PSMT4
            uint32_t page = x / 128 + y / 128 * (bw / 2);
            uint32_t block = bp + page * 32 + block16(x / 32 % 4, y / 16 % 8);
            uint32_t yy = y % 16, xx = x % 32;
            uint32_t word = columnWord(xx ^ (shift8(yy) << 2), yy);
            return (block * 512 + yy / 4 * 128 + word * 8 + (yy / 2 % 2) + (xx / 8) * 2) %
                   (1u << 23);
        }
    }
}

TEST(GsMemory, EveryPixelOfTwoByTwoPagesAtItsLaidOutAddress) {
    struct Fmt {
        uint32_t psm;
        uint32_t (*fn)(uint32_t, uint32_t, uint32_t, uint32_t);
        uint32_t pw, ph;
    };
    const Fmt fmts[] = {{GS_PSMCT32, gsAddr32, 64, 32}, {GS_PSMZ32, gsAddr32Z, 64, 32},
                        {GS_PSMCT16, gsAddr16, 64, 64}, {GS_PSMCT16S, gsAddr16S, 64, 64},
                        {GS_PSMZ16, gsAddr16Z, 64, 64}, {GS_PSMZ16S, gsAddr16SZ, 64, 64},
                        {GS_PSMT8, gsAddr8, 128, 64},   {GS_PSMT4, gsAddr4, 128, 128}};
    for (const Fmt& f : fmts) {
        const uint32_t bw = f.pw / 64 * 2; // two pages across
        int wrong = 0;
        for (uint32_t y = 0; y < f.ph * 2; ++y)
            for (uint32_t x = 0; x < f.pw * 2; ++x)
                if (f.fn(37, bw, x, y) != expected(f.psm, 37, bw, x, y) && ++wrong <= 3)
                    ADD_FAILURE() << "format " << f.psm << " pixel " << x << "," << y << ": "
                                  << f.fn(37, bw, x, y) << " not " << expected(f.psm, 37, bw, x, y);
        EXPECT_EQ(wrong, 0) << f.psm;
    }
}

} // namespace

namespace {

// Runs compared and rewritten a group of pixels at a time against the same pixels read and
// written one by one, the way runs were first handled: compared up to the first pixel that
// differs, then written from there. Every format of 8 bits and more; runs that start and end
// inside a group, cross block and page edges, wrap at column 2047 (and onto their own start),
// odd and narrow buffer widths, the base near the end of memory; each of the sixteen rows of
// a block (8-bit rows differ by half, byte and turn); the memory's own pixels, one pixel other
// (first, last, inside a group) and all of them new.
TEST(GsMemory, RunsWrittenByGroupsMatchSinglePixels) {
    const uint32_t formats[] = {GS_PSMCT32,  GS_PSMZ32, GS_PSMCT24, GS_PSMZ24, GS_PSMCT16,
                                GS_PSMCT16S, GS_PSMZ16, GS_PSMZ16S, GS_PSMT8,  GS_PSMT8H};
    const struct {
        uint32_t bp, bw, x, n;
    } runs[] = {{64, 4, 0, 256},      {64, 4, 5, 40}, {320, 1, 0, 16},      {320, 33, 3, 1},
                {0, 10, 120, 20},     {0, 2, 59, 75}, {16352, 4, 2040, 24}, {96, 3, 100, 2100},
                {16383, 63, 2047, 2}, {0, 4, 16, 7}};
    const uint32_t ys[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 31, 2047};
    GsMemory got, want;
    for (uint32_t i = 0; i < kGsMemWords; ++i)
        got.words()[i] = want.words()[i] = i * 0x9E3779B9u;
    uint32_t seed = 11;
    for (const uint32_t psm : formats) {
        const uint32_t size = uint32_t(gsPsmTransferBits(psm)) / 8;
        const uint32_t mask = size == 4 ? ~0u : (1u << (8 * size)) - 1;
        for (const auto& r : runs)
            for (const uint32_t y : ys)
                for (int kind = 0; kind < 5; ++kind) {
                    // 0 the memory's own, 1 first other, 2 last other, 3 one inside, 4 all new
                    std::vector<uint32_t> v(r.n);
                    for (uint32_t k = 0; k < r.n; ++k) {
                        seed = seed * 1103515245u + 12345u;
                        v[k] = kind == 4 ? seed : want.read(psm, r.bp, r.bw, r.x + k, y);
                    }
                    const uint32_t other = kind == 1 ? 0 : kind == 2 ? r.n - 1 : r.n / 2 + 1;
                    if (kind >= 1 && kind <= 3 && other < r.n)
                        v[other] ^= 1u << (8 * size - 1);
                    std::vector<uint8_t> bytes(size_t(r.n) * size);
                    for (uint32_t k = 0; k < r.n; ++k)
                        for (uint32_t b = 0; b < size; ++b)
                            bytes[k * size + b] = uint8_t(v[k] >> (8 * b));
                    uint32_t first = 0;
                    while (first < r.n &&
                           want.read(psm, r.bp, r.bw, r.x + first, y) == (v[first] & mask))
                        ++first;
                    for (uint32_t k = first; k < r.n; ++k)
                        want.write(psm, r.bp, r.bw, r.x + k, y, v[k]);
                    bool changed = false;
                    ASSERT_TRUE(got.writeRun(psm, r.bp, r.bw, r.x, y, bytes.data(), r.n, &changed));
                    const std::string what =
                        "psm " + std::to_string(psm) + ", " + std::to_string(r.n) + " at " +
                        std::to_string(r.x) + "," + std::to_string(y) + " bw " +
                        std::to_string(r.bw) + ", kind " + std::to_string(kind);
                    ASSERT_EQ(changed, first < r.n) << what;
                    if (std::memcmp(got.words(), want.words(), kGsMemBytes) == 0)
                        continue;
                    for (uint32_t i = 0; i < kGsMemWords; ++i)
                        ASSERT_EQ(got.words()[i], want.words()[i]) << what << ", word " << i;
                }
    }
}

} // namespace
