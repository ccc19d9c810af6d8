#pragma once
// A picture kept in main memory and sent into one of the two streaming texture sets each
// time it is bound: its levels, its palette, its GS register values without addresses and
// one upload descriptor per level. And the render-to-texture area as a texture.

#include <cstdint>

#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/MipMapper.h"
#include "CORE/Gfx/PS2/TextureManager.h"

class CFilePacker;

// The 16-byte texture header; a header packer hands it out as it stands.
struct STexHeader {
    uint16_t width;  // at most 256
    uint16_t height; // at most 256
    uint16_t tw;     // log2 of the width, rounded up
    uint16_t th;
    uint32_t totalBytes; // pixel bytes of all kept levels
    uint8_t psm;
    uint8_t cpsm;
    uint8_t mipCount; // kept levels, 0 to 7
    uint8_t flags;    // TEXHDR_*
};
static_assert(sizeof(STexHeader) == 16);

enum : uint8_t {
    TEXHDR_ALPHA = 1,
    TEXHDR_ALPHA_AVERAGED = 2,
    TEXHDR_SEND_AS_32 = 4,     // 4-, 8- and 16-bit levels go up as PSMCT32 rectangles
    TEXHDR_NEAREST_MIPMAP = 8, // minify LINEAR_MIPMAP_NEAREST
};

constexpr int TEX_MAX_LEVELS = 7;
constexpr int TEX_MAX_SIDE = 256;
constexpr int TEX_MIN_SIDE = 8;

// TEX1's 12-bit K (4 fraction bits, two's complement) from and to a float.
int floatToK(float k);
float kToFloat(int k);

// Palette index to its place in the GS CSM1 arrangement (bits 3 and 4 exchanged).
extern const uint16_t gc_us8BitPaletteRemap[256];
extern STexUploadData s8BitPalUpl;
extern STexUploadData s4BitPalUpl;
// The render-to-texture area as a managed slot: a texture bound to it is never uploaded.
extern CPS2_ManagedSlot sRTTSlot;

class CPS2_Texture {
public:
    CPS2_Texture();

    // Copies the levels (and the palette, CSM1 order for 8 bits) into blocks of the graphics
    // context's pool. The packers are not used. 0 when no header can be had.
    int Create(int width, int height, int bpp, bool alpha, int mipCount, uint8_t** levels,
               uint8_t* palette, CFilePacker*, CFilePacker*);
    // The palette and levels stay at the cursor, which advances past each.
    int CreateFromTextureBank(int width, int height, int bpp, bool alpha, int mipCount,
                              uint8_t*& cursor);
    // Allocated levels and palette, left for a loader to fill.
    int CreateEmpty(int width, int height, int bpp, bool alpha, int mipCount);
    // Header, palette and levels as blocks of the packers (the header from the data packer
    // when header is null). 0 when a block is missing or the header does not describe a
    // texture this class can hold.
    int SetDataDirect(CFilePacker* data, CFilePacker* header);
    // A one-level texture from a 16-, 24- or 32-bit TGA picture; 0 when the picture cannot
    // be read or has another depth.
    int LoadTexture(const char* path);

    void SetGSRegisters(float, int);
    // Queues the upload into the other streaming set and writes the register set-up; 2, or 0
    // without level-0 pixels.
    int SetTexture(float k, int);
    // Appends the palette and level transfers into the set (VIF1 interrupt only).
    void UploadToSlot(CPS2_ManagedSlot* slot);
    // Releases the header and whatever this texture allocated itself.
    void Destroy();

    // Texel of a level, coordinates wrapped; R, G, B, A in shared storage, null for a level
    // not kept.
    uint8_t* GetTexel(int level, int x, int y);
    // Average and per-channel maximum over an inclusive rectangle, R | G << 8 | B << 16 |
    // A << 24; 0 for an empty rectangle.
    uint32_t GetAverageTexelColour(int level, int x0, int y0, int x1, int y1);
    uint32_t GetMaxRGBRange(int level, int x0, int y0, int x1, int y1);
    // Once per texture: alpha from brightness (32-bit texels, or 8-bit palette entries).
    void AverageAlpha();
    // 256 R, G, B, A entries into the palette in CSM1 order.
    void SetPalette(const uint8_t* source);
    int TransferSrcImage(void*);
    int TransferSrcPalette(void*);

    // Render-to-texture area and buffer grabs.
    void MakeRenderToTextureSlot();
    int GrabBackToTexture();
    int GrabFrontToTexture();
    void SetRTT();
    int SetBackAsTexture();

    int Bpp() const;

    CPS2_ManagedSlot* mpManagedSlot;
    STexHeader* mpHeader;
    int32_t miK;
    uint8_t* mapLevels[TEX_MAX_LEVELS];
    uint8_t* mpPalette;
    TexelFn mpGetTexel;
    TexelFn mpPutTexel;
    uint64_t mulTex0;
    uint64_t mulTex1;
    uint64_t mulMipTbp1;
    uint64_t mulMipTbp2;
    STexUploadData maUploads[TEX_MAX_LEVELS];
    // TEXOWN_*: which of the blocks above this texture allocated.
    uint32_t muOwned;

private:
    bool Begin(int width, int height, int bpp, bool alpha, int mipCount);
    void Finish();
    // Points the texel readers at a level (palette in index order); false when not kept.
    bool ReadLevel(int level);
    // Every texel of an inclusive rectangle; false (nothing read) when it is empty.
    template <class F> bool EachTexel(int level, int x0, int y0, int x1, int y1, F&& f);
};

// TEXOWN_OBJECT: the texture object itself is a block the map-slot builder allocated, so the
// slot that holds it frees it; a texture lent by its map stays with the map.
enum : uint32_t { TEXOWN_HEADER = 1, TEXOWN_PIXELS = 2, TEXOWN_OBJECT = 4 };

// Bytes of one level and of all levels a texture of this size keeps (levels under 8 pixels
// on a side are dropped); the count of kept levels through keptLevels.
uint32_t texLevelBytes(int width, int height, int bpp, int level);
uint32_t texKeptBytes(int width, int height, int bpp, int mipCount, int* keptLevels);
