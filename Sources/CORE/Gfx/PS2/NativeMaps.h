#pragma once
// A level's maps in native form: the texture bank (read whole at the start of a load, its
// front part the compound scratch buffer, lent to the movie player and read back), the
// native map and font loaders that read where a database map's pixel chunk stands, and the
// world's shadow-map slots.

#include <cstdint>

#include "CORE/Gfx/GfxContext.h"
#include "Host/Memory/ConsolePtr.h"

class CPS2_Texture;
struct PS2_MAPINFO;
struct sISPHEADER;
struct sMEMX;

// One character of a native font: its column in its page, width, glyph index and page.
struct sGFXFONTCHAR {
    uint16_t u;
    uint8_t width;
    uint8_t glyph;
    uint8_t page;
    uint8_t spare;
};
static_assert(sizeof(sGFXFONTCHAR) == 6);

// A native font as the map's pixels: codes 32 to 287, one map slot per glyph page.
// The font slots copy it whole, as the console lays it out.
struct sGFXNATIVEFONT {
    uint16_t pageWidth;
    uint16_t height; // also the pages' height
    sGFXFONTCHAR chars[256];
    ConsolePtr<PS2_MAPSLOT> pages;
    uint16_t pageCount;
};
static_assert(sizeof(sGFXNATIVEFONT) == 1548);

extern uint8_t* pTrashable;
extern uint32_t TextureBankTrashableSize;
extern void* pTextureBank; // null while no bank is loaded
extern uint32_t TextureBankSize;
extern uint8_t* pNextTextureData;
extern uint8_t* pLoadTextureData;
extern char sBankPath[256];
extern uint32_t SizeConverted;

// Reads "TEXTURES.BIN" beside the image whole into the pool after a front part of the given
// size, which becomes the compound scratch buffer.
void gfxLoadTextureBank(const char* imagePath, unsigned frontSize, sMEMX* pool);
// Lends size bytes from the front of the allocation as a pool (alignment 64).
void TextureBankConvertToMemx(sMEMX* memx, unsigned size);
// Reads back the part of the bank the last loan overwrote.
void TextureBankReload();

// kind 1 always reads from the stream; the database passes the pixel chunk's payload size,
// the shadow maps 0xCAFE. Null when the map cannot be made (its data are still consumed).
CPS2_Texture* gfxLoadNativeMap(unsigned kind, unsigned width, unsigned height);
// The font record; the arguments are not used.
void* gfxLoadNativeFont(unsigned, unsigned, unsigned);
// Installs shadow-map slot index (0 to 47) over the texture; null for another index.
PS2_MAPINFO* gfxSetNativeShadowMap(sISPHEADER*, int index, CPS2_Texture* texture);
// Reads and drops count bytes of the image stream.
void strmSkip(unsigned count);

// The loading bar's procedure, called after every piece of the bank.
void TeaserProc();
