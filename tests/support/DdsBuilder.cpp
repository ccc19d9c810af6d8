/*
 * Builds small DDS textures in memory from hand-chosen blocks. The block functions pack 16 texel
 * indices, row by row from the top left, into the DXT layouts, and ddsFile puts the header before
 * the finished blocks. Nothing checks that the blocks match the given size, mip count or format,
 * so the caller must supply as many as the header promises.
 */
#include "support/DdsBuilder.h"

#include <cstddef>

namespace {
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}
} // namespace

Indices16 allIndices(int index) {
    Indices16 r;
    r.fill(index);
    return r;
}

// Repeats the pattern over the 16 texels: {0, 1, 2} gives 0, 1, 2, 0 and so on. It must not be
// empty, as its size is the divisor.
Indices16 indexPattern(const std::vector<int>& pattern) {
    Indices16 r;
    for (int i = 0; i < 16; ++i) {
        r[size_t(i)] = pattern[size_t(i) % pattern.size()];
    }
    return r;
}

std::vector<uint8_t> ddsFile(const char* fourCC, uint32_t width, uint32_t height, uint32_t mipCount,
                             const std::vector<uint8_t>& blocks) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'D', 'D', 'S', ' '});
    // The header's size counts this word but not the four magic bytes, so the blocks start at byte
    // 128.
    put32(out, 124);
    put32(out, 0x000A1007u); // caps, height, width, pixel format, mip-map count, linear size
    // Height comes before width in the header.
    put32(out, height);
    put32(out, width);
    put32(out, 0);
    put32(out, 0);
    put32(out, mipCount);
    for (int i = 0; i < 11; ++i) {
        put32(out, 0);
    }
    // The pixel format is a 32-byte structure of its own. Flag 4 marks the four-character code as
    // valid; a null fourCC leaves both flag and code zero.
    put32(out, 32);
    put32(out, fourCC ? 4u : 0u);
    if (fourCC) {
        out.insert(out.end(), fourCC, fourCC + 4);
    } else {
        put32(out, 0);
    }
    for (int i = 0; i < 5; ++i) {
        put32(out, 0);
    }
    for (int i = 0; i < 5; ++i) {
        put32(out, 0);
    }
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

std::vector<uint8_t> dxt1Block(uint16_t c0, uint16_t c1, const Indices16& indices) {
    std::vector<uint8_t> out = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8)};
    for (int row = 0; row < 4; ++row) {
        uint8_t b = 0;
        for (int x = 0; x < 4; ++x) {
            // The leftmost texel takes the lowest two bits: a row of 0, 1, 2, 3 packs to 0xE4.
            b = uint8_t(b | (indices[size_t(4 * row + x)] & 3) << (2 * x));
        }
        out.push_back(b);
    }
    return out;
}

std::vector<uint8_t> dxt3Block(const Indices16& alpha4, uint16_t c0, uint16_t c1,
                               const Indices16& indices) {
    std::vector<uint8_t> out;
    for (int row = 0; row < 4; ++row) {
        uint16_t w = 0;
        for (int x = 0; x < 4; ++x) {
            // Four bits a texel, leftmost lowest: 1, 2, 3, 4 make 0x4321, stored as 21 43.
            w = uint16_t(w | (alpha4[size_t(4 * row + x)] & 15) << (4 * x));
        }
        out.push_back(uint8_t(w));
        out.push_back(uint8_t(w >> 8));
    }
    auto colour = dxt1Block(c0, c1, indices);
    out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

std::vector<uint8_t> dxt5Block(uint8_t a0, uint8_t a1, const Indices16& alphaIndices, uint16_t c0,
                               uint16_t c1, const Indices16& indices) {
    std::vector<uint8_t> out = {a0, a1};
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        // Three-bit indices cross byte borders, so all 48 bits are gathered first. They are
        // widened before the shift because it reaches 45. Sixteen ones come out as 49 92 24 49 92
        // 24.
        bits |= uint64_t(alphaIndices[size_t(i)] & 7) << (3 * i);
    }
    for (int i = 0; i < 6; ++i) {
        out.push_back(uint8_t(bits >> (8 * i)));
    }
    auto colour = dxt1Block(c0, c1, indices);
    out.insert(out.end(), colour.begin(), colour.end());
    return out;
}

// Fills a level with one block: a 16x16 level takes n = 16. Zero or less gives no bytes.
std::vector<uint8_t> repeatBlock(const std::vector<uint8_t>& block, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) {
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}
