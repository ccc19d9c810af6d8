#include "Host/Gs/GsMemory.h"

#include <cstring>

#include "Host/Kernel/HostHeap.h"

namespace {

// Block order inside a page, by block row and column.
constexpr uint8_t kBlock32[4][8] = {{0, 1, 4, 5, 16, 17, 20, 21},
                                    {2, 3, 6, 7, 18, 19, 22, 23},
                                    {8, 9, 12, 13, 24, 25, 28, 29},
                                    {10, 11, 14, 15, 26, 27, 30, 31}};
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
    return ((yy >> 1) ^ (yy >> 2)) & 1;
}

inline uint32_t addr32(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t zswap) {
    x &= 2047;
    y &= 2047;
    uint32_t page = (x >> 6) + (y >> 5) * bw;
    uint32_t block = bp + page * 32 + (kBlock32[(y >> 3) & 3][(x >> 3) & 7] ^ zswap);
    return (block * 64 + ((y >> 1) & 3) * 16 + kColumn32[y & 1][x & 7]) & (kGsMemWords - 1);
}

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

uint32_t gsAddr8(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    x &= 2047;
    y &= 2047;
    uint32_t page = (x >> 7) + (y >> 6) * (bw >> 1);
    uint32_t block = bp + page * 32 + kBlock32[(y >> 4) & 3][(x >> 4) & 7];
    uint32_t yy = y & 15, xx = x & 15;
    uint32_t word = kColumn32[yy & 1][(xx + columnShift(yy) * 4) & 7];
    uint32_t byte = block * 256 + (yy >> 2) * 64 + word * 4 + ((yy >> 1) & 1) + ((xx >> 3) & 1) * 2;
    return byte & (kGsMemBytes - 1);
}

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
    uint32_t c32[2048], c32z[2048], c16[2048], c16s[2048], c16z[2048], c16sz[2048];
    uint32_t c8[2][2048], c4[2][2048];
    ColumnTables() {
        for (uint32_t x = 0; x < 2048; ++x) {
            c32[x] = gsAddr32(0, 1, x, 0);
            c32z[x] = gsAddr32Z(0, 1, x, 0) - gsAddr32Z(0, 1, 0, 0);
            c16[x] = gsAddr16(0, 1, x, 0);
            c16s[x] = gsAddr16S(0, 1, x, 0);
            c16z[x] = gsAddr16Z(0, 1, x, 0) - gsAddr16Z(0, 1, 0, 0);
            c16sz[x] = gsAddr16SZ(0, 1, x, 0) - gsAddr16SZ(0, 1, 0, 0);
            for (uint32_t s = 0; s < 2; ++s) {
                c8[s][x] = gsAddr8(0, 2, x, 2 * s) - gsAddr8(0, 2, 0, 2 * s);
                c4[s][x] = gsAddr4(0, 2, x, 2 * s) - gsAddr4(0, 2, 0, 2 * s);
            }
        }
    }
};

const ColumnTables& columnTables() {
    static const ColumnTables t; // static storage: never from a game pool
    return t;
}

} // namespace

bool gsRowAddr(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t y, GsRowAddr& out) {
    const ColumnTables& t = columnTables();
    const uint32_t shifted = columnShift(y & 15);
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMCT24:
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

void gsClutPosition(uint32_t entry, bool eightBit, uint32_t& x, uint32_t& y) {
    if (eightBit) {
        // the stored palette swaps bits 3 and 4 of the index
        uint32_t j = (entry & 0xE7) | ((entry & 0x08) << 1) | ((entry & 0x10) >> 1);
        x = j & 15;
        y = (j >> 4) & 15;
    } else {
        x = entry & 7;
        y = (entry >> 3) & 1;
    }
}

bool gsPsmValid(uint32_t psm) {
    return gsPsmTransferBits(psm) != 0;
}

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
    clear();
}

void GsMemory::clear() {
    std::memset(words_.get(), 0, kGsMemBytes);
}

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

bool GsMemory::writeRun(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                        const uint8_t* src, uint32_t n, bool* changed) {
    GsRowAddr r;
    if (gsPsmTransferBits(psm) == 4 || !gsRowAddr(psm, bp, bw, y, r))
        return false;
    uint32_t* w = words_.get();
    uint16_t* h = reinterpret_cast<uint16_t*>(w);
    uint8_t* b = reinterpret_cast<uint8_t*>(w);
    // Most runs a game sends again hold what the memory holds: they are compared first, up to
    // the first pixel other, and only written from there (what comes before is the same).
    // Stores cost more than loads, so a run the same throughout is never written.
    uint32_t i = 0;
    // the row's address is found once; the memory is little-endian like the packed pixels
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMZ32:
            for (uint32_t v; i < n && (std::memcpy(&v, src + 4 * i, 4), w[r.at(x + i)] == v);)
                ++i;
            for (uint32_t k = i; k < n; ++k)
                std::memcpy(&w[r.at(x + k)], src + 4 * k, 4);
            break;
        case GS_PSMCT24:
        case GS_PSMZ24: {
            auto rgb = [src](uint32_t k) {
                const uint8_t* p = src + 3 * k;
                return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            };
            while (i < n && (w[r.at(x + i)] & 0xFFFFFF) == rgb(i))
                ++i;
            for (uint32_t k = i; k < n; ++k) {
                uint32_t& d = w[r.at(x + k)];
                d = (d & 0xFF000000) | rgb(k);
            }
            break;
        }
        case GS_PSMT8:
            while (i < n && b[r.at(x + i)] == src[i])
                ++i;
            for (uint32_t k = i; k < n; ++k)
                b[r.at(x + k)] = src[k];
            break;
        case GS_PSMT8H:
            while (i < n && w[r.at(x + i)] >> 24 == src[i])
                ++i;
            for (uint32_t k = i; k < n; ++k) {
                uint32_t& d = w[r.at(x + k)];
                d = (d & 0x00FFFFFF) | uint32_t(src[k]) << 24;
            }
            break;
        default: // the 16-bit formats
            for (uint16_t v; i < n && (std::memcpy(&v, src + 2 * i, 2), h[r.at(x + i)] == v);)
                ++i;
            for (uint32_t k = i; k < n; ++k)
                std::memcpy(&h[r.at(x + k)], src + 2 * k, 2);
            break;
    }
    if (changed && i < n)
        *changed = true;
    return true;
}
