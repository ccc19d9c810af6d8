/*
 * Collects the fields and data of a TGA file through chained setters, then writes them out front
 * to back in build(). The setters just store values and compare nothing, so a header size set
 * later leaves the rows as they were. build() changes no state and can be called again after
 * further setters.
 */
#include "support/TgaBuilder.h"

namespace {
// Low byte first, cut to 16 bits: 300 is stored as 2C 01.
void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
} // namespace

TgaBuilder::TgaBuilder(int width, int height, int bpp)
    : width_(width), height_(height), bpp_(bpp) {}

TgaBuilder& TgaBuilder::imageType(int type) {
    type_ = type;
    return *this;
}

TgaBuilder& TgaBuilder::id(int n) {
    id_ = n;
    return *this;
}

TgaBuilder& TgaBuilder::colourMap(int entries, int entryBits, const std::vector<uint8_t>& bytes) {
    mapType_ = 1;
    mapLength_ = entries;
    mapBits_ = entryBits;
    map_ = bytes;
    return *this;
}

TgaBuilder& TgaBuilder::headerSize(int width, int height) {
    width_ = width;
    height_ = height;
    return *this;
}

// Leaves the map bytes and entry size alone; colourMap() overwrites this length, so call it first
// when both are used.
TgaBuilder& TgaBuilder::colourMapLength(int entries) {
    mapType_ = 1;
    mapLength_ = entries;
    return *this;
}

TgaBuilder& TgaBuilder::rows(const std::vector<std::vector<uint8_t>>& topFirst) {
    rows_ = topFirst;
    return *this;
}

TgaBuilder& TgaBuilder::topOrigin() {
    topOrigin_ = true;
    return *this;
}

TgaBuilder& TgaBuilder::trailer(const std::vector<uint8_t>& bytes) {
    trailer_ = bytes;
    return *this;
}

std::vector<uint8_t> TgaBuilder::build() const {
    std::vector<uint8_t> out;
    out.push_back(uint8_t(id_));
    out.push_back(uint8_t(mapType_));
    out.push_back(uint8_t(type_));
    put16(out, 0); // first colour map entry
    put16(out, mapLength_);
    out.push_back(uint8_t(mapBits_));
    put16(out, 0); // x origin
    put16(out, 0); // y origin
    put16(out, width_);
    put16(out, height_);
    out.push_back(uint8_t(bpp_));
    out.push_back(topOrigin_ ? 0x20 : 0); // descriptor: bit 5 for rows stored top first
    for (int i = 0; i < id_; ++i) {
        out.push_back(uint8_t('I'));
    }
    out.insert(out.end(), map_.begin(), map_.end());
    if (topOrigin_) {
        for (const std::vector<uint8_t>& row : rows_) {
            out.insert(out.end(), row.begin(), row.end());
        }
    } else {
        // Walking the rows backwards puts the bottom row first, to match a descriptor with bit 5
        // clear.
        for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
            out.insert(out.end(), row->begin(), row->end());
        }
    }
    out.insert(out.end(), trailer_.begin(), trailer_.end());
    return out;
}
