#pragma once
// A small DXT encoder for tests: DDS files in memory and the blocks that go in them, each
// field placed by hand as the format lays it out.
//
//   auto file = ddsFile("DXT1", 4, 4, 1, dxt1Block(0xF800, 0x001F, allIndices(0)));

#include <array>
#include <cstdint>
#include <vector>

using Indices16 = std::array<int, 16>; // texel i = row i / 4, column i % 4

Indices16 allIndices(int index);
// Texel i takes pattern[i % pattern size].
Indices16 indexPattern(const std::vector<int>& pattern);

// Magic "DDS ", the 124-byte description (width, height, mip-map count, the FourCC of the
// pixel format; null for none), then the blocks.
std::vector<uint8_t> ddsFile(const char* fourCC, uint32_t width, uint32_t height, uint32_t mipCount,
                             const std::vector<uint8_t>& blocks);

// Colour block: c0, c1 (R5 G6 B5) and 2-bit indices.
std::vector<uint8_t> dxt1Block(uint16_t c0, uint16_t c1, const Indices16& indices);
// 4-bit explicit alphas, then a colour block.
std::vector<uint8_t> dxt3Block(const Indices16& alpha4, uint16_t c0, uint16_t c1,
                               const Indices16& indices);
// Two alphas and 3-bit alpha indices, then a colour block.
std::vector<uint8_t> dxt5Block(uint8_t a0, uint8_t a1, const Indices16& alphaIndices, uint16_t c0,
                               uint16_t c1, const Indices16& indices);

// n copies of a block, one after another.
std::vector<uint8_t> repeatBlock(const std::vector<uint8_t>& block, int n);
