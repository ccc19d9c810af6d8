/*
 * Fills a font record through chained setters, then lays out its page slots and headers once, on
 * the first map() call. After that call the page settings and stored count are fixed, but changes
 * to the record still show, because the map points at the record inside the builder. The builder
 * must therefore outlive every use of the map.
 */
#include "support/FontBuilder.h"

#include <cstring>

#include "CORE/Gfx/PS2/GfxContextPool.h"

FontBuilder::FontBuilder() {
    record_.pageWidth = 256;
    record_.height = 16;
    widths(8);
}

FontBuilder& FontBuilder::height(uint16_t h) {
    record_.height = h;
    return *this;
}

FontBuilder& FontBuilder::pageWidth(uint16_t w) {
    record_.pageWidth = w;
    return *this;
}

FontBuilder& FontBuilder::pages(int count, int16_t width, int16_t height) {
    pages_ = count;
    pageW_ = width;
    pageH_ = height;
    return *this;
}

FontBuilder& FontBuilder::widths(uint8_t w) {
    // Rewrites each entry whole, so glyph() and alias() must come after it. Columns step by 8
    // whatever the width: code 65 is entry 33, at u = 264.
    for (unsigned i = 0; i < 256; ++i) {
        record_.chars[i] = {uint16_t(8 * i), w, uint8_t(i), 0, 0};
    }
    return *this;
}

FontBuilder& FontBuilder::glyph(unsigned code, uint16_t u, uint8_t width, uint8_t page) {
    record_.chars[code - 32] = {u, width, uint8_t(code - 32), page, 0};
    return *this;
}

FontBuilder& FontBuilder::alias(unsigned code, unsigned drawnAs) {
    record_.chars[code - 32].glyph = uint8_t(drawnAs - 32);
    return *this;
}

FontBuilder& FontBuilder::pageCount(uint16_t stored) {
    storedCount_ = stored;
    return *this;
}

sGDBMAP& FontBuilder::map() {
    if (!built_) {
        built_ = true;
        auto* slots = static_cast<PS2_MAPSLOT*>(gfxContextAlloc(int(pages_ * sizeof(PS2_MAPSLOT))));
        for (int p = 0; slots && p < pages_; ++p) {
            std::memset(&slots[p], 0, sizeof(slots[p]));
            auto* info = static_cast<PS2_MAPINFO*>(gfxContextAlloc(sizeof(PS2_MAPINFO)));
            if (info) {
                std::memset(info, 0, sizeof(*info));
                info->Width = pageW_;
                info->Height = pageH_;
                info->Bpp = 8;
            }
            slots[p].info = info;
            slots[p].index[0] = slots[p].index[1] = 255;
        }
        record_.pages = slots;
        // The count starts at -1, meaning not set, so that a stored count of 0 still counts as
        // given.
        record_.pageCount = uint16_t(storedCount_ >= 0 ? storedCount_ : pages_);
        map_.flags = GDB_MAP_FLAG_FONT;
        map_.pixels = &record_;
    }
    return map_;
}

std::vector<uint16_t> glyphString(const std::vector<uint16_t>& codes) {
    // Codes 65 and 66 give 2, 65, 66.
    std::vector<uint16_t> s{uint16_t(codes.size())};
    s.insert(s.end(), codes.begin(), codes.end());
    return s;
}
