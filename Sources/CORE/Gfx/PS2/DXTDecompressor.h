#pragma once
// Expands a DDS file held in memory (DXT1, DXT3 or DXT5 blocks) into plain texel levels,
// because the GS cannot sample compressed data: DXT1 into 16-bit texels (A1 B5 G5 R5, red in
// the low bits), DXT3 and DXT5 into R, G, B, A bytes with alpha in the GS range 0..128.

#include <cstdint>

struct DDS_DXTPIXELFORMAT {
    uint32_t size;
    uint32_t flags;
    uint32_t fourCC;
    uint32_t bitCount;
    uint32_t masks[4]; // R, G, B, A
};
static_assert(sizeof(DDS_DXTPIXELFORMAT) == 32);

struct DDS_DXTHEADER {
    uint32_t size;
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    uint32_t pitch;
    uint32_t depth;
    uint32_t mipMapCount;
    uint32_t reserved[11];
    DDS_DXTPIXELFORMAT pixelFormat;
    uint32_t caps[4];
    uint32_t reserved2;
};
static_assert(sizeof(DDS_DXTHEADER) == 124);

constexpr uint32_t DDS_MAGIC = 0x20534444u; // "DDS "
constexpr uint32_t DDS_DATA_OFFSET = 128;
constexpr int DDS_MAX_LEVELS = 7;

// Types from the FourCC. DXT_TYPE_DXT1_ALPHA is only ever returned: DXT1 data in which some
// block uses the transparent colour.
enum : int32_t {
    DXT_TYPE_NONE = 0,
    DXT_TYPE_DXT1 = 1,
    DXT_TYPE_DXT1_ALPHA = 2,
    DXT_TYPE_DXT2 = 3,
    DXT_TYPE_DXT3 = 4,
    DXT_TYPE_DXT4 = 5,
    DXT_TYPE_DXT5 = 6,
    DXT_TYPE_UNKNOWN = 7,
};

class CDXTDecompressor {
public:
    CDXTDecompressor();
    // The source is the caller's file and the levels belong to the caller: nothing is freed.
    ~CDXTDecompressor();

    // Decodes up to seven levels of the size-byte file into blocks of the graphics context's
    // pool (the caller frees them) and returns the type. A wrong magic returns
    // DXT_TYPE_UNKNOWN with the count untouched; otherwise the count receives the levels
    // decoded: 0 for an empty picture, a type without decoder or a failed allocation. A level
    // whose blocks pass the end of the file is not decoded, nor are those after it.
    int Decompress(const void* file, uint32_t size, uint8_t* levelCount, uint8_t** levels);
    int DecodePixelFormat(const DDS_DXTPIXELFORMAT* format);
    // Copies the surface description out of the file; returns the first compressed level.
    const uint8_t* CopyDDSD(DDS_DXTHEADER* header, const unsigned int* file);

    // Decode one level (miWidth x miHeight) from mpSource into mpLevel.
    void DecompressDXT1();
    void DecompressDXT2() {}
    void DecompressDXT3();
    void DecompressDXT4() {}
    void DecompressDXT5();

    const uint8_t* mpSource;
    int32_t miType;
    uint8_t* mpLevel;
    DDS_DXTHEADER mHeader;
    int32_t miWidth;
    int32_t miHeight;
    int32_t miBytesPerTexel;
    bool mbTransparent; // a DXT1 block of the current file used the transparent colour
};
