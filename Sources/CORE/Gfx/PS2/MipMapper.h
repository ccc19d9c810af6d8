#pragma once
// Texel readers and writers for 4-, 8-, 16-, 24- and 32-bit pictures, and the box-filtered
// mip chain built with them. One texel travels through g_Texel (R, G, B, A) rather than
// through arguments, so all of this is for the main thread only.
//
// Layouts: 32-bit R, G, B, A bytes; 24-bit R, G, B; 16-bit little-endian words with R in bits
// 0-4, G in 5-9, B in 10-14 and A in bit 15; 8-bit palette indices; 4-bit indices two to a
// byte, the even texel in the low nibble. Rows are not padded.

#include <cstdint>

extern uint8_t g_Texel[4];
// Size of the picture the readers address.
extern uint32_t g_uiWidthX2;
extern uint32_t g_uiHeightX2;
// Size of the picture the writers address.
extern uint32_t g_uiWidth;
extern uint32_t g_uiHeight;
// Palette of 4- and 8-bit pictures (R, G, B, A entries) and its entry count.
extern uint8_t* g_pPalette;
extern uint16_t g_usNumPaletteEntries;

// Coordinates wrap into the picture (readers by the reader size, writers by the writer
// size). With a size of 0 nothing is read or written.
using TexelFn = void (*)(uint8_t* picture, int x, int y);
void GetTexel32(uint8_t* picture, int x, int y);
void GetTexel24(uint8_t* picture, int x, int y);
void GetTexel16(uint8_t* picture, int x, int y);
void GetTexel8(uint8_t* picture, int x, int y);
void GetTexel4(uint8_t* picture, int x, int y);
void PutTexel32(uint8_t* picture, int x, int y);
void PutTexel24(uint8_t* picture, int x, int y);
void PutTexel16(uint8_t* picture, int x, int y);
void PutTexel8(uint8_t* picture, int x, int y);
void PutTexel4(uint8_t* picture, int x, int y);

// Index of the palette entry nearest to g_Texel (sum of squared channel differences); the
// first of equally near entries wins; 0 without entries.
int FindIndexOfNearestColour();

class CPS2_MipMapper {
public:
    // Fills levels[1] onward from levels[0] (blocks of the graphics context's pool) while
    // both sides stay 8 or more and the count is below the limit (-1: none); returns the
    // number of levels present, level 0 included. 0 for a null array, a 4- or 8-bit
    // picture without palette or another depth. A failed allocation ends the chain there.
    static int GenerateMipChain(int width, int height, int bpp, uint8_t** levels, uint8_t* palette,
                                int limit);
};
