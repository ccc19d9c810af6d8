/*
 * Decompress copies the DDS header, picks a type from the FourCC and walks the mip levels, giving
 * each a pool block and a decoder. The decoders take no arguments: they work on mpSource, mpLevel,
 * miWidth and miHeight, which must be set before each call, and mpSource then moves on by the
 * level's compressed size. Each decoder supplies a function for one 4 x 4 block, while decodeLevel
 * places and clips the texels. mbTransparent collects over all levels of a file and decides the
 * returned DXT1 type at the end.
 */
#include "CORE/Gfx/PS2/DXTDecompressor.h"

#include <climits>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "Host/Kernel/Printf.h"

namespace {

// Packs the characters as a little-endian file stores them: DXT1 is 0x31545844.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

struct Rgba {
    int r, g, b, a;
};

// Widens by multiplying, with the low bits left zero, so full white becomes 248, 252, 248. Alpha
// 128 is opaque on the GS.
Rgba expand565(uint16_t c) {
    return {((c >> 11) & 31) * 8, ((c >> 5) & 63) * 4, (c & 31) * 8, 128};
}

// The four colours of an 8-byte colour block. The three-colour mode with its transparent
// entry exists for DXT1 files only; it returns true when the block uses it.
bool blockColours(const uint8_t* block, bool dxt1, Rgba out[4]) {
    uint16_t c0 = le16(block), c1 = le16(block + 2);
    out[0] = expand565(c0);
    out[1] = expand565(c1);
    // In DXT1 the order of the two 16-bit endpoints selects the mode. DXT3 and DXT5 colour blocks
    // use four colours whatever the order.
    if (dxt1 && c0 <= c1) {
        out[2] = {(out[0].r + out[1].r) / 2, (out[0].g + out[1].g) / 2, (out[0].b + out[1].b) / 2,
                  128};
        out[3] = {255, 255, 255, 0};
        return true;
    }
    // Integer thirds, rounded down: reds of 248 and 0 give 165 and 82.
    out[2] = {(2 * out[0].r + out[1].r) / 3, (2 * out[0].g + out[1].g) / 3,
              (2 * out[0].b + out[1].b) / 3, 128};
    out[3] = {(out[0].r + 2 * out[1].r) / 3, (out[0].g + 2 * out[1].g) / 3,
              (out[0].b + 2 * out[1].b) / 3, 128};
    return false;
}

int colourIndex(const uint8_t* block, int texel) {
    // One byte per row from byte 4, two bits per texel with the leftmost lowest: texel 6 is byte 5
    // shifted right by 4.
    return (block[4 + texel / 4] >> (2 * (texel % 4))) & 3;
}

uint32_t rgbaWord(const Rgba& c, int alpha) {
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(alpha) << 24;
}

// Decodes every block of a level (rows of ceil(width / 4) blocks) into 16 texels and keeps
// those inside the level, so 2 x 2 and 1 x 1 levels get only their own texels.
template <typename T, typename Decode>
void decodeLevel(const uint8_t* src, T* out, int width, int height, int blockBytes, Decode decode) {
    // A 5 x 3 level takes 2 x 1 blocks. The first keeps 4 x 3 texels and the second one column of
    // 3; the rest of each is decoded but dropped, so out needs only width * height texels.
    const int across = (width + 3) / 4, down = (height + 3) / 4;
    T texels[16];
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            decode(src + (by * across + bx) * blockBytes, texels);
            for (int y = 0; y < 4 && by * 4 + y < height; ++y) {
                for (int x = 0; x < 4 && bx * 4 + x < width; ++x) {
                    out[(by * 4 + y) * width + bx * 4 + x] = texels[4 * y + x];
                }
            }
        }
    }
}

} // namespace

CDXTDecompressor::CDXTDecompressor()
    : mpSource(nullptr), miType(DXT_TYPE_NONE), mpLevel(nullptr), mHeader{}, miWidth(0),
      miHeight(0), miBytesPerTexel(0), mbTransparent(false) {}

CDXTDecompressor::~CDXTDecompressor() {
    mpSource = nullptr;
    mpLevel = nullptr;
}

// Sets miType as well as returning it; the decoder choice in Decompress depends on the value
// stored here.
int CDXTDecompressor::DecodePixelFormat(const DDS_DXTPIXELFORMAT* format) {
    switch (format->fourCC) {
        case 0:
            miType = DXT_TYPE_NONE;
            break;
        case fourCC('D', 'X', 'T', '1'):
            miType = DXT_TYPE_DXT1;
            break;
        case fourCC('D', 'X', 'T', '2'):
            miType = DXT_TYPE_DXT2;
            break;
        case fourCC('D', 'X', 'T', '3'):
            miType = DXT_TYPE_DXT3;
            break;
        case fourCC('D', 'X', 'T', '4'):
            miType = DXT_TYPE_DXT4;
            break;
        case fourCC('D', 'X', 'T', '5'):
            miType = DXT_TYPE_DXT5;
            break;
        default:
            miType = DXT_TYPE_UNKNOWN;
            break;
    }
    return miType;
}

// Skips the 4-byte magic: 4 + 124 header bytes end at DDS_DATA_OFFSET. The caller must already
// know the file is that long.
const uint8_t* CDXTDecompressor::CopyDDSD(DDS_DXTHEADER* header, const unsigned int* file) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file);
    std::memcpy(header, bytes + 4, sizeof(DDS_DXTHEADER));
    return bytes + DDS_DATA_OFFSET;
}

void CDXTDecompressor::DecompressDXT1() {
    auto decode = [this](const uint8_t* block, uint16_t texels[16]) {
        Rgba colours[4];
        // miType stays DXT_TYPE_DXT1 until all levels are done, so each of them can use the
        // three-colour mode. The flag follows the block's mode, even if no texel picks the
        // transparent entry.
        if (blockColours(block, miType == DXT_TYPE_DXT1, colours)) {
            mbTransparent = true;
        }
        for (int i = 0; i < 16; ++i) {
            const Rgba& c = colours[colourIndex(block, i)];
            // Eight-bit channels drop to five bits, green losing one it had in the file. The
            // transparent entry, white with alpha 0, becomes 0x7FFF.
            texels[i] = uint16_t(c.r / 8 | (c.g / 8) << 5 | (c.b / 8) << 10 | (c.a == 128) << 15);
        }
    };
    decodeLevel(mpSource, reinterpret_cast<uint16_t*>(mpLevel), miWidth, miHeight, 8, decode);
}

void CDXTDecompressor::DecompressDXT3() {
    auto decode = [](const uint8_t* block, uint32_t texels[16]) {
        Rgba colours[4];
        blockColours(block + 8, false, colours);
        for (int i = 0; i < 16; ++i) {
            // The first 8 bytes hold a 16-bit row of four 4-bit alphas each. Times 17 spreads
            // 0..15 over 0..255, and halving fits the GS scale: 8 gives 68, 15 gives 127.
            const int a4 = (le16(block + 2 * (i / 4)) >> (4 * (i % 4))) & 15;
            texels[i] = rgbaWord(colours[colourIndex(block + 8, i)], a4 * 17 / 2);
        }
    };
    decodeLevel(mpSource, reinterpret_cast<uint32_t*>(mpLevel), miWidth, miHeight, 16, decode);
}

void CDXTDecompressor::DecompressDXT5() {
    auto decode = [](const uint8_t* block, uint32_t texels[16]) {
        const int a0 = block[0], a1 = block[1];
        int table[8] = {a0, a1};
        // The order of the alpha endpoints picks the table. 255 and 0 give six steps from 218 down
        // to 36; 0 and 255 give four, 51 to 204, plus fixed 0 and 255.
        if (a0 > a1) {
            for (int k = 1; k <= 6; ++k) {
                table[k + 1] = ((7 - k) * a0 + k * a1) / 7;
            }
        } else {
            for (int k = 1; k <= 4; ++k) {
                table[k + 1] = ((5 - k) * a0 + k * a1) / 5;
            }
            table[6] = 0;
            table[7] = 255;
        }
        // The 3-bit indices cross byte borders (texel 5 uses bits 15 to 17), so the six bytes are
        // joined into one number first.
        uint64_t indices = 0;
        for (int k = 0; k < 6; ++k) {
            indices |= uint64_t(block[2 + k]) << (8 * k);
        }
        Rgba colours[4];
        blockColours(block + 8, false, colours);
        for (int i = 0; i < 16; ++i) {
            const int alpha = table[(indices >> (3 * i)) & 7] / 2;
            texels[i] = rgbaWord(colours[colourIndex(block + 8, i)], alpha);
        }
    };
    decodeLevel(mpSource, reinterpret_cast<uint32_t*>(mpLevel), miWidth, miHeight, 16, decode);
}

int CDXTDecompressor::Decompress(const void* file, uint32_t size, uint8_t* levelCount,
                                 uint8_t** levels) {
    const auto* bytes = static_cast<const uint8_t*>(file);
    // A null or very short file leaves the magic at 0 and is refused by the same test as a wrong
    // one.
    uint32_t magic = 0;
    if (bytes && size >= 4) {
        std::memcpy(&magic, bytes, 4);
    }
    if (magic != DDS_MAGIC) {
        return DXT_TYPE_UNKNOWN;
    }
    if (size < DDS_DATA_OFFSET) {
        hlpERROR("DDS file of %u bytes has no room for its header", size);
        return DXT_TYPE_UNKNOWN;
    }
    mpSource = CopyDDSD(&mHeader, static_cast<const unsigned int*>(file));
    const uint8_t* end = bytes + size;
    DecodePixelFormat(&mHeader.pixelFormat);
    mbTransparent = false;
    int blockBytes = 16;
    switch (miType) {
        case DXT_TYPE_DXT1:
            miBytesPerTexel = 2;
            blockBytes = 8;
            break;
        case DXT_TYPE_DXT2:
        case DXT_TYPE_DXT3:
        case DXT_TYPE_DXT4:
        case DXT_TYPE_DXT5:
            miBytesPerTexel = 4;
            break;
        // Zero bytes per texel marks a type without decoder and steers the code below past the
        // decoding loop.
        default:
            miBytesPerTexel = 0;
            break;
    }

    // Kept apart from miWidth and miHeight, which hold the current level's size during the loop.
    const uint32_t fileWidth = mHeader.width, fileHeight = mHeader.height;
    // A header count of 0 still means one level.
    const uint32_t mips = mHeader.mipMapCount ? mHeader.mipMapCount : 1;
    uint8_t count = 0;
    if (fileWidth == 0 || fileHeight == 0) {
        hlpERROR("DDS picture of %u x %u refused", fileWidth, fileHeight);
    } else if (miBytesPerTexel == 0) {
        uint32_t w = fileWidth, h = fileHeight;
        for (uint32_t n = 0; n < DDS_MAX_LEVELS && n < mips; ++n) {
            scePrintf("Unknown DDS format!!!\n");
            if (w < 2 || h < 2) {
                break;
            }
            w /= 2;
            h /= 2;
        }
    } else {
        uint32_t w = fileWidth, h = fileHeight;
        // levels must have room for DDS_MAX_LEVELS pointers.
        while (count < DDS_MAX_LEVELS && count < mips) {
            // Partial blocks count as whole ones: a 10 x 6 DXT5 level is 3 * 2 blocks of 16 bytes,
            // 96 in all.
            const uint64_t blocks = ((uint64_t(w) + 3) / 4) * ((uint64_t(h) + 3) / 4);
            const uint64_t need = blocks * uint64_t(blockBytes);
            if (need > uint64_t(end - mpSource)) {
                hlpERROR("DDS level %d (%u x %u) needs %llu bytes, %d left", count, w, h,
                         static_cast<unsigned long long>(need), int(end - mpSource));
                break;
            }
            const uint64_t outBytes = uint64_t(w) * h * uint64_t(miBytesPerTexel);
            // The pool takes an int size, so a larger level is handled like a failed allocation.
            void* out = outBytes <= INT_MAX ? gfxContextAlloc(int(outBytes)) : nullptr;
            if (!out) {
                scePrintf("Error allocating DDS decompressed byte storage\n");
                // A failed allocation gives up the whole file: earlier levels are freed and count
                // ends at 0. Their pointers remain in levels, so the caller must go by the count.
                while (count > 0) {
                    gfxContextFree(levels[--count]);
                }
                break;
            }
            levels[count] = static_cast<uint8_t*>(out);
            mpLevel = levels[count];
            miWidth = int32_t(w);
            miHeight = int32_t(h);
            if (blockBytes == 8) {
                // DXT2 shares the block layout of DXT3, and DXT4 that of DXT5. The comparison
                // relies on the numeric order of the type constants.
                DecompressDXT1();
            } else if (miType <= DXT_TYPE_DXT3) {
                DecompressDXT3();
            } else {
                DecompressDXT5();
            }
            mpSource += need;
            ++count;
            // Stops once either side is 1, so an 8 x 2 picture yields 8 x 2 and 4 x 1 but no 2 x 1
            // level.
            if (w < 2 || h < 2) {
                break;
            }
            w /= 2;
            h /= 2;
        }
    }
    *levelCount = count;
    // The loop left the last level's size here; callers reading the members get the whole
    // picture's size.
    miWidth = int32_t(fileWidth);
    miHeight = int32_t(fileHeight);
    if (miType == DXT_TYPE_DXT1 && mbTransparent) {
        miType = DXT_TYPE_DXT1_ALPHA;
    }
    return miType;
}
