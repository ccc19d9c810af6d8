#pragma once
// Our own pixel font for the sample disc: the printable ASCII codes as 5 by 8 pixel glyphs
// (row 7 for descenders), each pixel 2 by 2 texels, in the native font form the database's map
// loader reads from a disc image. Other codes draw nothing but advance like a space.
//
//   db.index({{"FONTMENU_M", GDB_TYPE_MAP}}).load("FONTMENU_M", pixelFontEntry());

#include <cstdint>
#include <vector>

#include "support/GdbBuilder.h"

// Glyph and line height in texels, the drawn width of every glyph (its last texel column
// blank) and the texels between glyph cells on a page.
constexpr int kPixelFontHeight = 16;
constexpr int kPixelFontWidth = 11;
constexpr int kPixelFontCell = 12;

// Whether the glyph of a printable code has ink at (x, y) of its 5 by 8 cell (row 0 at the
// top); other codes and places have none.
bool pixelFontInk(int code, int x, int y);

// A tight font sets its glyphs this far apart, and its colon this narrow (the HUD's countdown
// lays out two-digit fields and colons of these widths).
constexpr int kPixelFontTightWidth = 10;
constexpr int kPixelFontTightColon = 5;

// The native font: 256 entries, page count, page width, height, then the pages as native
// maps (palette index 0 clear, 1 white). A taller font stretches the glyphs' rows: the game's
// level fonts are drawn 24 texels high, and a shorter page would repeat under each line.
std::vector<uint8_t> pixelFontNative(int height = kPixelFontHeight, bool tight = false);
// A font map entry holding it.
GdbChunks pixelFontEntry(int height = kPixelFontHeight, bool tight = false);
