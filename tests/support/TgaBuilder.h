#pragma once
// Builds uncompressed TGA files for tests, byte by byte from their fields, independently of
// the game's loader:
//
//   std::vector<uint8_t> file = TgaBuilder(4, 3, 24).rows(topRowFirst).build();
//
// Rows are given top row first and stored bottom row first, as the format keeps them unless
// its descriptor says the top row comes first (topOrigin). The header fields can be set to
// anything, lying ones included.

#include <cstdint>
#include <vector>

class TgaBuilder {
public:
    TgaBuilder(int width, int height, int bpp);

    TgaBuilder& imageType(int type);
    // An ID field of n bytes.
    TgaBuilder& id(int n);
    // A colour map (type 1) of the given entries and entry size in bits.
    TgaBuilder& colourMap(int entries, int entryBits, const std::vector<uint8_t>& bytes);
    // Header fields as stored, whatever the data.
    TgaBuilder& headerSize(int width, int height);
    TgaBuilder& colourMapLength(int entries);
    // The pixels, top row first (width x bpp / 8 bytes per row).
    TgaBuilder& rows(const std::vector<std::vector<uint8_t>>& topFirst);
    // Descriptor bit 5: the rows are stored top row first.
    TgaBuilder& topOrigin();
    // Raw bytes after the pixels.
    TgaBuilder& trailer(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> build() const;

private:
    int width_, height_, bpp_;
    int type_ = 2;
    int id_ = 0;
    int mapType_ = 0, mapLength_ = 0, mapBits_ = 0;
    bool topOrigin_ = false;
    std::vector<uint8_t> map_;
    std::vector<std::vector<uint8_t>> rows_;
    std::vector<uint8_t> trailer_;
};
