#pragma once
// Bit depths, pixel storage formats and the 8 KB page arithmetic of video memory.
#include <cstdint>

// Depth to pixel format; 5, 7 and 9 stand for the high-bit formats (4HL, 4HH, 8H).
int BPP2PSM(int bpp);
// Frame depth and Z depth to the Z-buffer format.
int BPP2zPSM(int frameBpp, int zBpp);
// Palette entry depth (17: PSMCT16S) to the palette format.
int BPP2CPSM(int bpp);
int PSM2BPP(int psm);
// Bits one pixel of the format takes in video memory.
int GetDestinationBPP(int psm);
int GetPalettePresent(int psm);
// The Z-buffer register's format field for a Z format.
int ZPSMConvert(int zpsm);
int GetSourcePSMSize(int psm);
// 8 KB pages a w x h picture of the format covers.
int DRAMPagesUsed(int psm, int w, int h);
// Buffer width in 64-pixel units for a texture of the format.
int TexDBW(int psm, int w, int h);
int GetPageWidthFromBPP(int bpp);
int GetPageHeightFromBPP(int bpp);
uint32_t GetAlphaMask(int bpp);
bool ValidateScreenWidthAndHeights(int w, int h);
bool ValidateScreenPixelFormats(int framePsm, int zPsm);
bool ValidatePSM(int psm);
void DebugPrintf(int level, int flags, const char* format, ...);
