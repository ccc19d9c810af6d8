/*
 * Keeps the GS local memory as one array of words and finds where a pixel of each format lies in
 * it. The address functions go from page to block to column to word, and single reads and writes
 * call them for each pixel. For whole rows, gsRowAddr pairs the address of the row's first pixel
 * with a table of column offsets, built once from those same functions. writeRun uses that to
 * store a run of pixels, comparing before it writes, so that unchanged data leaves the memory
 * untouched and the caller can learn whether anything changed.
 */
#include "Host/Gs/GsMemory.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Host/Kernel/HostHeap.h"

namespace {

// Block order inside a page, by block row and column.
constexpr uint8_t kBlock32[4][8] = {{0, 1, 4, 5, 16, 17, 20, 21},
                                    {2, 3, 6, 7, 18, 19, 22, 23},
                                    {8, 9, 12, 13, 24, 25, 28, 29},
                                    {10, 11, 14, 15, 26, 27, 30, 31}};
// Eight block rows by four columns, because a 16-bit page is 64x64 pixels in blocks of 16x8. The
// 4-bit format uses this table too, with blocks of 32x16.
constexpr uint8_t kBlock16[8][4] = {{0, 2, 8, 10},    {1, 3, 9, 11},    {4, 6, 12, 14},
                                    {5, 7, 13, 15},   {16, 18, 24, 26}, {17, 19, 25, 27},
                                    {20, 22, 28, 30}, {21, 23, 29, 31}};
constexpr uint8_t kBlock16S[8][4] = {{0, 2, 16, 18},   {1, 3, 17, 19},  {8, 10, 24, 26},
                                     {9, 11, 25, 27},  {4, 6, 20, 22},  {5, 7, 21, 23},
                                     {12, 14, 28, 30}, {13, 15, 29, 31}};
// Word order inside one two-row strip of a 32-bit column.
constexpr uint8_t kColumn32[2][8] = {{0, 1, 4, 5, 8, 9, 12, 13}, {2, 3, 6, 7, 10, 11, 14, 15}};
// Z buffers use the colour block orders with the page halves exchanged.
constexpr uint32_t kZSwap = 24;

// Columns of the 8- and 4-bit formats shift their word pattern by half on alternate row pairs.
inline uint32_t columnShift(uint32_t yy) {
    // Gives 1 for rows 2 to 5 and 10 to 13 of a 16-row block, 0 for the others.
    return ((yy >> 1) ^ (yy >> 2)) & 1;
}

// Returns a word index. bp counts blocks of 64 words, bw counts pages of 64 pixels, and a page is
// 64x32 pixels in 32 blocks of 8x8. With bp 0 and bw 1, pixel (9, 3) lies in block 1, second
// column, word 3 of the column: 64 + 16 + 3 = 83.
inline uint32_t addr32(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t zswap) {
    x &= 2047;
    y &= 2047;
    uint32_t page = (x >> 6) + (y >> 5) * bw;
    // The swap acts on the block number inside the page, before bp is added: XOR with 24 exchanges
    // blocks 0-7 with 24-31 and 8-15 with 16-23.
    uint32_t block = bp + page * 32 + (kBlock32[(y >> 3) & 3][(x >> 3) & 7] ^ zswap);
    // The mask makes an address past the end of memory wrap to its start.
    return (block * 64 + ((y >> 1) & 3) * 16 + kColumn32[y & 1][x & 7]) & (kGsMemWords - 1);
}

// Returns an index of 16-bit halves. Pixels 8 apart share a word, the left one in its low half:
// with bp 0 and y 0, x = 1 gives 2 and x = 9 gives 3, both in word 1.
inline uint32_t addr16(const uint8_t (*table)[4], uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                       uint32_t zswap) {
    x &= 2047;
    y &= 2047;
    uint32_t page = (x >> 6) + (y >> 6) * bw;
    uint32_t block = bp + page * 32 + (table[(y >> 3) & 7][(x >> 4) & 3] ^ zswap);
    uint32_t half =
        block * 128 + ((y >> 1) & 3) * 32 + kColumn32[y & 1][x & 7] * 2 + ((x >> 3) & 1);
    return half & (kGsMemWords * 2 - 1);
}

} // namespace

uint32_t gsAddr32(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return addr32(bp, bw, x, y, 0);
}
uint32_t gsAddr32Z(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return addr32(bp, bw, x, y, kZSwap);
}
uint32_t gsAddr16(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return addr16(kBlock16, bp, bw, x, y, 0);
}
uint32_t gsAddr16S(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return addr16(kBlock16S, bp, bw, x, y, 0);
}
uint32_t gsAddr16Z(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return addr16(kBlock16, bp, bw, x, y, kZSwap);
}
uint32_t gsAddr16SZ(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    return addr16(kBlock16S, bp, bw, x, y, kZSwap);
}

// Returns a byte index; blocks are 16x16 pixels. With bp 0, pixel (0, 2) is on a shifted row, so
// it takes word 8 instead of word 0, and the second row pair takes the odd bytes: 8 * 4 + 1 = 33.
uint32_t gsAddr8(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    x &= 2047;
    y &= 2047;
    // bw still counts 64 pixels while these pages are 128 wide, hence the halving; an odd bw loses
    // its last half page.
    uint32_t page = (x >> 7) + (y >> 6) * (bw >> 1);
    uint32_t block = bp + page * 32 + kBlock32[(y >> 4) & 3][(x >> 4) & 7];
    uint32_t yy = y & 15, xx = x & 15;
    uint32_t word = kColumn32[yy & 1][(xx + columnShift(yy) * 4) & 7];
    uint32_t byte = block * 256 + (yy >> 2) * 64 + word * 4 + ((yy >> 1) & 1) + ((xx >> 3) & 1) * 2;
    return byte & (kGsMemBytes - 1);
}

// Returns an index of 4-bit halves of bytes, so the byte is the result divided by 2. With bp 0,
// pixel (9, 0) is in word 1 at 8 + 2 = 10, the low half of byte 5.
uint32_t gsAddr4(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    x &= 2047;
    y &= 2047;
    uint32_t page = (x >> 7) + (y >> 7) * (bw >> 1);
    uint32_t block = bp + page * 32 + kBlock16[(y >> 4) & 7][(x >> 5) & 3];
    uint32_t yy = y & 15, xx = x & 31;
    uint32_t word = kColumn32[yy & 1][(xx + columnShift(yy) * 4) & 7];
    uint32_t nib = block * 512 + (yy >> 2) * 128 + word * 8 + ((yy >> 1) & 1) + ((xx >> 3) & 3) * 2;
    return nib & (kGsMemBytes * 2 - 1);
}

namespace {

// Column offsets by x, taken from the address functions so that the tables live in one place.
// Formats whose columns shift on alternate row pairs have a second table for shifted rows.
struct ColumnTables {
    // One entry for each x, since the address functions wrap x at 2048. A single table serves all
    // rows of a format because every row of the block and word orders has the same steps from its
    // first entry; only the half shift of the 8- and 4-bit columns breaks that.
    uint32_t c32[2048], c32z[2048], c16[2048], c16s[2048], c16z[2048], c16sz[2048];
    uint32_t c8[2][2048], c4[2][2048];
    ColumnTables() {
        for (uint32_t x = 0; x < 2048; ++x) {
            // Pixel (0, 0) at bp 0 has address 0 here, so nothing is subtracted. The width passed
            // plays no part, as these rows lie in the first row of pages.
            c32[x] = gsAddr32(0, 1, x, 0);
            // The page swap moves pixel 0 away from address 0, so it is taken off. Some
            // differences are negative and wrap as unsigned; adding the row's base and masking the
            // sum undoes that.
            c32z[x] = gsAddr32Z(0, 1, x, 0) - gsAddr32Z(0, 1, 0, 0);
            c16[x] = gsAddr16(0, 1, x, 0);
            c16s[x] = gsAddr16S(0, 1, x, 0);
            c16z[x] = gsAddr16Z(0, 1, x, 0) - gsAddr16Z(0, 1, 0, 0);
            c16sz[x] = gsAddr16SZ(0, 1, x, 0) - gsAddr16SZ(0, 1, 0, 0);
            for (uint32_t s = 0; s < 2; ++s) {
                // Rows 0 and 2 stand for the unshifted and the shifted pattern.
                c8[s][x] = gsAddr8(0, 2, x, 2 * s) - gsAddr8(0, 2, 0, 2 * s);
                c4[s][x] = gsAddr4(0, 2, x, 2 * s) - gsAddr4(0, 2, 0, 2 * s);
            }
        }
    }
};

// Built on the first call; the language makes other threads arriving meanwhile wait until it is
// complete.
const ColumnTables& columnTables() {
    static const ColumnTables t; // static storage: never from a game pool
    return t;
}

} // namespace

// The base, the table and the mask are all in the format's own unit: words, 16-bit halves, bytes
// or 4-bit halves of bytes. Callers must index memory in that unit. For an unknown format out is
// left as it was.
bool gsRowAddr(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t y, GsRowAddr& out) {
    const ColumnTables& t = columnTables();
    const uint32_t shifted = columnShift(y & 15);
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMCT24:
        // These formats live in the top byte of a 32-bit pixel's word, so they are addressed as
        // words.
        case GS_PSMT8H:
        case GS_PSMT4HL:
        case GS_PSMT4HH:
            out = {gsAddr32(bp, bw, 0, y), t.c32, kGsMemWords - 1};
            return true;
        case GS_PSMZ32:
        case GS_PSMZ24:
            out = {gsAddr32Z(bp, bw, 0, y), t.c32z, kGsMemWords - 1};
            return true;
        case GS_PSMCT16:
            out = {gsAddr16(bp, bw, 0, y), t.c16, kGsMemWords * 2 - 1};
            return true;
        case GS_PSMCT16S:
            out = {gsAddr16S(bp, bw, 0, y), t.c16s, kGsMemWords * 2 - 1};
            return true;
        case GS_PSMZ16:
            out = {gsAddr16Z(bp, bw, 0, y), t.c16z, kGsMemWords * 2 - 1};
            return true;
        case GS_PSMZ16S:
            out = {gsAddr16SZ(bp, bw, 0, y), t.c16sz, kGsMemWords * 2 - 1};
            return true;
        case GS_PSMT8:
            out = {gsAddr8(bp, bw, 0, y), t.c8[shifted], kGsMemBytes - 1};
            return true;
        case GS_PSMT4:
            out = {gsAddr4(bp, bw, 0, y), t.c4[shifted], kGsMemBytes * 2 - 1};
            return true;
        default:
            return false;
    }
}

// Rests on 0 being kept for unknown formats in gsPsmTransferBits.
bool gsPsmValid(uint32_t psm) {
    return gsPsmTransferBits(psm) != 0;
}

// Counts the bits a pixel takes in transferred data, not in memory: a 24-bit pixel arrives as 3
// bytes but sits in a 4-byte word, and the 8- and 4-bit formats held in a word's top byte also
// occupy a word each.
int gsPsmTransferBits(uint32_t psm) {
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMZ32:
            return 32;
        case GS_PSMCT24:
        case GS_PSMZ24:
            return 24;
        case GS_PSMCT16:
        case GS_PSMCT16S:
        case GS_PSMZ16:
        case GS_PSMZ16S:
            return 16;
        case GS_PSMT8:
        case GS_PSMT8H:
            return 8;
        case GS_PSMT4:
        case GS_PSMT4HL:
        case GS_PSMT4HH:
            return 4;
        default:
            return 0;
    }
}

GsMemory::GsMemory() {
    HostHeapScope host; // the local memory outlives every game pool
    words_.reset(new uint32_t[kGsMemWords]);
    // new[] leaves the words uninitialised, so they are zeroed before anything reads them.
    clear();
}

void GsMemory::clear() {
    std::memset(words_.get(), 0, kGsMemBytes);
}

// Returns the pixel's raw bits at the bottom of the result, with no conversion to a common colour
// format; an unknown format reads as 0.
uint32_t GsMemory::read(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const {
    const uint32_t* w = words_.get();
    const uint16_t* h = reinterpret_cast<const uint16_t*>(w);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(w);
    switch (psm) {
        case GS_PSMCT32:
            return w[gsAddr32(bp, bw, x, y)];
        case GS_PSMCT24:
            return w[gsAddr32(bp, bw, x, y)] & 0xFFFFFF;
        case GS_PSMZ32:
            return w[gsAddr32Z(bp, bw, x, y)];
        case GS_PSMZ24:
            return w[gsAddr32Z(bp, bw, x, y)] & 0xFFFFFF;
        case GS_PSMCT16:
            return h[gsAddr16(bp, bw, x, y)];
        case GS_PSMCT16S:
            return h[gsAddr16S(bp, bw, x, y)];
        case GS_PSMZ16:
            return h[gsAddr16Z(bp, bw, x, y)];
        case GS_PSMZ16S:
            return h[gsAddr16SZ(bp, bw, x, y)];
        case GS_PSMT8:
            return b[gsAddr8(bp, bw, x, y)];
        case GS_PSMT4: {
            // An even index is the low half of its byte and an odd one the high half.
            uint32_t n = gsAddr4(bp, bw, x, y);
            return (b[n >> 1] >> ((n & 1) * 4)) & 15;
        }
        case GS_PSMT8H:
            return w[gsAddr32(bp, bw, x, y)] >> 24;
        case GS_PSMT4HL:
            return (w[gsAddr32(bp, bw, x, y)] >> 24) & 15;
        case GS_PSMT4HH:
            return w[gsAddr32(bp, bw, x, y)] >> 28;
        default:
            return 0;
    }
}

// Bits of v beyond the format's size are dropped. Formats that use part of a word keep the rest,
// because another format may hold its own pixels there: writing 5 as GS_PSMT4HL to 0xAB123456
// gives 0xA5123456. An unknown format writes nothing.
void GsMemory::write(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t v) {
    uint32_t* w = words_.get();
    uint16_t* h = reinterpret_cast<uint16_t*>(w);
    uint8_t* b = reinterpret_cast<uint8_t*>(w);
    switch (psm) {
        case GS_PSMCT32:
            w[gsAddr32(bp, bw, x, y)] = v;
            break;
        case GS_PSMCT24: {
            uint32_t& d = w[gsAddr32(bp, bw, x, y)];
            d = (d & 0xFF000000) | (v & 0xFFFFFF);
            break;
        }
        case GS_PSMZ32:
            w[gsAddr32Z(bp, bw, x, y)] = v;
            break;
        case GS_PSMZ24: {
            uint32_t& d = w[gsAddr32Z(bp, bw, x, y)];
            d = (d & 0xFF000000) | (v & 0xFFFFFF);
            break;
        }
        case GS_PSMCT16:
            h[gsAddr16(bp, bw, x, y)] = uint16_t(v);
            break;
        case GS_PSMCT16S:
            h[gsAddr16S(bp, bw, x, y)] = uint16_t(v);
            break;
        case GS_PSMZ16:
            h[gsAddr16Z(bp, bw, x, y)] = uint16_t(v);
            break;
        case GS_PSMZ16S:
            h[gsAddr16SZ(bp, bw, x, y)] = uint16_t(v);
            break;
        case GS_PSMT8:
            b[gsAddr8(bp, bw, x, y)] = uint8_t(v);
            break;
        case GS_PSMT4: {
            uint32_t n = gsAddr4(bp, bw, x, y);
            uint32_t s = (n & 1) * 4;
            b[n >> 1] = uint8_t((b[n >> 1] & ~(15u << s)) | ((v & 15) << s));
            break;
        }
        case GS_PSMT8H: {
            uint32_t& d = w[gsAddr32(bp, bw, x, y)];
            d = (d & 0x00FFFFFF) | (v << 24);
            break;
        }
        case GS_PSMT4HL: {
            uint32_t& d = w[gsAddr32(bp, bw, x, y)];
            d = (d & 0xF0FFFFFF) | ((v & 15) << 24);
            break;
        }
        case GS_PSMT4HH: {
            uint32_t& d = w[gsAddr32(bp, bw, x, y)];
            d = (d & 0x0FFFFFFF) | ((v & 15) << 28);
            break;
        }
        default:
            break;
    }
}

namespace {

// A row of every format crosses a block in one aligned group of pixels (8 for 32-bit, 16 for
// 16- and 8-bit), and the group lies in one 64-byte strip of the block: eight of its sixteen
// words, two by two, at the same places in every group of the row. Texture uploads are such
// rows, most of them sent again unchanged every frame, so a group is compared, and rewritten,
// as four 8-byte pairs of words instead of pixel by pixel through the column table.
struct RowStrips {
    uint32_t half;   // words of this row: 2 * half and 2 * half + 1 of each quarter of the strip
    uint32_t rotate; // 8-bit: quarters taken from the third on (alternate row pairs)
    uint32_t lane;   // 8-bit: bit of each word where the row's left pixels lie (the right: + 16)
};

// For 8-bit row 2 this gives half 0, rotate 1 and lane 8: the row starts in word 8 of the strip,
// at that word's second byte, which is the byte 33 gsAddr8 finds.
inline RowStrips rowStrips(uint32_t psm, uint32_t y) {
    if (psm != GS_PSMT8)
        return {y & 1, 0, 0};
    const uint32_t yy = y & 15;
    return {yy & 1, columnShift(yy), ((yy >> 1) & 1) * 8};
}

// Pixels k and k + 8 of a 16-pixel group share word k of the row's eight (16-bit: low and high
// half; 8-bit: bytes lane / 8 and lane / 8 + 2), so the group's pixels are interleaved that way
// to be compared whole.
#if !defined(__SSE2__)
inline uint64_t loadPair(const uint32_t* p) {
    // memcpy allows the 8-byte access although p is only known to be aligned for 4.
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void storePair(uint32_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// two words a pair
inline uint64_t interleave16(const uint8_t* src, uint32_t k) {
    // For k = 1 this yields pixels 2, 10, 3 and 11 from the lowest bits up, which are words 2 and
    // 3 of the row.
    uint16_t a[2], b[2];
    std::memcpy(a, src + 4 * k, 4);
    std::memcpy(b, src + 16 + 4 * k, 4);
    return uint64_t(a[0]) | uint64_t(b[0]) << 16 | uint64_t(a[1]) << 32 | uint64_t(b[1]) << 48;
}

inline uint64_t interleave8(const uint8_t* src, uint32_t k) {
    // Each pixel gets 16 bits with the upper 8 left zero, the gap where the other row pair's bytes
    // lie.
    return uint64_t(src[2 * k]) | uint64_t(src[2 * k + 8]) << 16 | uint64_t(src[2 * k + 1]) << 32 |
           uint64_t(src[2 * k + 9]) << 48;
}
#endif

// Compares a group with its pixels, rewrites it when one differs; true then.
template <int kBits> bool groupRun(uint32_t* strip, RowStrips rs, const uint8_t* src) {
    // pair[k] is where the group's words 2k and 2k + 1 lie. An odd row without rotation starts its
    // pairs at words 2, 6, 10 and 14 of the strip; an even rotated one at 8, 12, 0 and 4.
    uint32_t* pair[4];
    for (uint32_t k = 0; k < 4; ++k)
        pair[k] = strip + ((k + 2 * rs.rotate) & 3) * 4 + 2 * rs.half;
#if defined(__SSE2__)
    // pairs 0 and 1, then 2 and 3
    __m128i want[2];
    if constexpr (kBits == 32) {
        want[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        want[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    } else if constexpr (kBits == 16) {
        // left holds pixels 0 to 7 and right 8 to 15; unpacking them puts pixel k in the low half
        // of word k and pixel k + 8 in the high half.
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        want[0] = _mm_unpacklo_epi16(left, right);
        want[1] = _mm_unpackhi_epi16(left, right);
    } else {
        const __m128i all = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        // Widening the bytes with zeros first leaves each word with its left pixel in bits 0-7 and
        // its right one in bits 16-23, as if lane were 0.
        const __m128i left = _mm_unpacklo_epi8(all, _mm_setzero_si128());
        const __m128i right = _mm_unpackhi_epi8(all, _mm_setzero_si128());
        want[0] = _mm_unpacklo_epi16(left, right);
        want[1] = _mm_unpackhi_epi16(left, right);
    }
    __m128i held[2], same = _mm_set1_epi32(-1);
    const __m128i lane = _mm_cvtsi32_si128(int(rs.lane));
    const __m128i bytes = _mm_set1_epi32(0x00FF00FF);
    for (int k = 0; k < 2; ++k) {
        // The two pairs are not adjacent in memory, the other row's words lying between them, so
        // they are loaded separately and joined.
        held[k] =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair[2 * k])),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair[2 * k + 1])));
        // Only this row's bytes are compared; the others in the same words belong to the row pair
        // that shares them.
        const __m128i mine =
            kBits == 8 ? _mm_and_si128(_mm_srl_epi32(held[k], lane), bytes) : held[k];
        same = _mm_and_si128(same, _mm_cmpeq_epi32(mine, want[k]));
    }
    // All 16 mask bits set means that every word matched, and nothing is stored.
    if (_mm_movemask_epi8(same) == 0xFFFF)
        return false;
    for (int k = 0; k < 2; ++k) {
        __m128i v = want[k];
        // The other row pair's bytes are put back from held; storing want alone would zero them.
        if constexpr (kBits == 8)
            v = _mm_or_si128(_mm_andnot_si128(_mm_sll_epi32(bytes, lane), held[k]),
                             _mm_sll_epi32(v, lane));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pair[2 * k]), v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pair[2 * k + 1]), _mm_unpackhi_epi64(v, v));
    }
#else
    uint64_t want[4];
    for (uint32_t k = 0; k < 4; ++k) {
        if constexpr (kBits == 32)
            std::memcpy(&want[k], src + 8 * k, 8);
        else if constexpr (kBits == 16)
            want[k] = interleave16(src, k);
        else
            want[k] = interleave8(src, k);
    }
    if constexpr (kBits == 8) {
        // The shift runs over two words at once, so bits of the upper word slide into the lower
        // one; they land in the gaps that the 0x00FF mask clears.
        const uint64_t mask = 0x00FF00FF00FF00FFull << rs.lane;
        uint64_t diff = 0;
        for (uint32_t k = 0; k < 4; ++k)
            diff |= ((loadPair(pair[k]) >> rs.lane) & 0x00FF00FF00FF00FFull) ^ want[k];
        if (diff == 0)
            return false;
        for (uint32_t k = 0; k < 4; ++k)
            storePair(pair[k], (loadPair(pair[k]) & ~mask) | want[k] << rs.lane);
    } else {
        uint64_t diff = 0;
        for (uint32_t k = 0; k < 4; ++k)
            diff |= loadPair(pair[k]) ^ want[k];
        if (diff == 0)
            return false;
        for (uint32_t k = 0; k < 4; ++k)
            storePair(pair[k], want[k]);
    }
#endif
    return true;
}

} // namespace

// src holds the pixels packed, 4, 3, 2 or 1 bytes each by format. Returns false, with nothing
// written, for 4-bit and unknown formats; true means the run was handled, not that memory changed.
bool GsMemory::writeRun(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                        const uint8_t* src, uint32_t n, bool* changed) {
    GsRowAddr r;
    if (gsPsmTransferBits(psm) == 4 || !gsRowAddr(psm, bp, bw, y, r))
        return false;
    uint32_t* w = words_.get();
    uint16_t* h = reinterpret_cast<uint16_t*>(w);
    uint8_t* b = reinterpret_cast<uint8_t*>(w);
    // Most runs a game sends again hold what the memory holds: each pixel is compared first and
    // written only when it differs (stores cost more than loads, and a run the same throughout
    // must leave the memory untouched). Pixels are taken in order, so a run longer than the row
    // writes its wrapped pixels last, as single writes would.
    bool diff = false;
    // size is the bytes of a pixel, group the pixels of a group (a power of two) and stripUnits
    // the pixel-sized units in a 64-byte strip. An 8-bit run of 40 pixels from x = 5 takes 11
    // single pixels up to x = 16, one group of 16, then 13 single pixels.
    auto inGroups = [&](uint32_t size, uint32_t group, uint32_t stripUnits, auto pixel,
                        auto whole) {
        const RowStrips rs = rowStrips(psm, y);
        uint32_t i = 0;
        for (; i < n && ((x + i) & (group - 1)) != 0; ++i)
            diff |= pixel(i);
        // The address is rounded down to its strip and turned into words: 16-bit index 35 becomes
        // 32, then 32 * 2 / 4 = word 16. The |= must stay: with a short-circuiting || the groups
        // after the first difference would never be written.
        for (; n - i >= group; i += group)
            diff |= whole(w + (r.at(x + i) & ~(stripUnits - 1)) * size / 4, rs, src + i * size);
        for (; i < n; ++i)
            diff |= pixel(i);
    };
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMZ32:
            inGroups(
                4, 8, 16,
                [&](uint32_t k) {
                    uint32_t v;
                    std::memcpy(&v, src + 4 * k, 4);
                    uint32_t& d = w[r.at(x + k)];
                    // The comma expression stores v and yields true only when the pixel differs.
                    return d != v && (d = v, true);
                },
                [](uint32_t* strip, RowStrips rs, const uint8_t* p) {
                    return groupRun<32>(strip, rs, p);
                });
            break;
        case GS_PSMCT24:
        case GS_PSMZ24:
            for (uint32_t k = 0; k < n; ++k) {
                // A 3-byte source pixel does not match the 4-byte words, so this goes pixel by
                // pixel; the word's top byte is neither compared nor changed.
                const uint8_t* p = src + 3 * k;
                const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
                uint32_t& d = w[r.at(x + k)];
                if ((d & 0xFFFFFF) != v) {
                    d = (d & 0xFF000000) | v;
                    diff = true;
                }
            }
            break;
        case GS_PSMT8:
            inGroups(
                1, 16, 64,
                [&](uint32_t k) {
                    uint8_t& d = b[r.at(x + k)];
                    return d != src[k] && (d = src[k], true);
                },
                [](uint32_t* strip, RowStrips rs, const uint8_t* p) {
                    return groupRun<8>(strip, rs, p);
                });
            break;
        case GS_PSMT8H:
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t& d = w[r.at(x + k)];
                if (d >> 24 != src[k]) {
                    d = (d & 0x00FFFFFF) | uint32_t(src[k]) << 24;
                    diff = true;
                }
            }
            break;
        // 4-bit and unknown formats have already returned, which is what leaves only the 16-bit
        // ones here. A format newly accepted by gsRowAddr needs its own case, or it would be
        // stored as 16-bit.
        default: // the 16-bit formats
            inGroups(
                2, 16, 32,
                [&](uint32_t k) {
                    uint16_t v;
                    std::memcpy(&v, src + 2 * k, 2);
                    uint16_t& d = h[r.at(x + k)];
                    return d != v && (d = v, true);
                },
                [](uint32_t* strip, RowStrips rs, const uint8_t* p) {
                    return groupRun<16>(strip, rs, p);
                });
            break;
    }
    // The flag is only ever raised, so a caller can gather several runs in one flag but must clear
    // it beforehand; null means the caller does not ask.
    if (changed && diff)
        *changed = true;
    return true;
}
