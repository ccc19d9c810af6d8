#pragma once
// Builds a font map as the native font loader leaves it: a font map whose pixels are the font
// record (page width, height, 256 entries for codes 32 to 287, page slots, page count), its
// page slots and their map headers taken from the graphics context's pool, so that a font
// slot can own and free them.
//
//   FontBuilder font;                 // every code its own glyph: 8 wide, u = 8 x (code - 32)
//   font.height(16).pages(2).glyph('A', 40, 12, 1);
//   ctx.SetFontSlot(&font.map(), 0);
//
// Faults: glyph() may name any page byte, pageCount() stores any page count.

#include <cstdint>
#include <vector>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/NativeMaps.h"

class FontBuilder {
public:
    FontBuilder();

    FontBuilder& height(uint16_t h);
    FontBuilder& pageWidth(uint16_t w);
    // Pages and the size their map headers give.
    FontBuilder& pages(int count, int16_t width = 256, int16_t height = 16);
    // Every code's width (its glyph's too).
    FontBuilder& widths(uint8_t w);
    // The code's entry draws itself: column u, width, page.
    FontBuilder& glyph(unsigned code, uint16_t u, uint8_t width, uint8_t page = 0);
    // The code's entry draws another code's glyph, keeping its own advance width.
    FontBuilder& alias(unsigned code, unsigned drawnAs);
    FontBuilder& pageCount(uint16_t stored);

    // The record (built on the first call; the pages come from the context's pool, as the
    // loader's do, for the slot that installs it to free).
    sGDBMAP& map();
    sGFXNATIVEFONT& record() { return record_; }
    // Page slot of the built font.
    PS2_MAPSLOT* page(int p) const { return record_.pages + p; }

private:
    sGFXNATIVEFONT record_{};
    sGDBMAP map_{};
    int pages_ = 1;
    int16_t pageW_ = 256, pageH_ = 16;
    int storedCount_ = -1;
    bool built_ = false;
};

// A glyph string (count word, then the codes) as the Japanese text support holds them.
std::vector<uint16_t> glyphString(const std::vector<uint16_t>& codes);
