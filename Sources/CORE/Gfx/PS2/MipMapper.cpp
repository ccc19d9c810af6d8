/*
 * Shrinks a picture step by step, each new level averaging 2 x 2 blocks of the level above.
 * GenerateMipChain picks a reader and a writer for the depth and puts the palette and both picture
 * sizes in globals. For each new texel it then calls the reader four times, leaves the average in
 * g_Texel and calls the writer. Palette pictures are averaged as colours, and the writer searches
 * the palette for the closest entry. The globals must be set before a reader or writer is called,
 * and they keep their last values afterwards.
 */
#include "CORE/Gfx/PS2/MipMapper.h"

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"

uint8_t g_Texel[4] = {0, 0, 0, 0};
uint32_t g_uiWidthX2 = 0;
uint32_t g_uiHeightX2 = 0;
uint32_t g_uiWidth = 0;
uint32_t g_uiHeight = 0;
uint8_t* g_pPalette = nullptr;
uint16_t g_usNumPaletteEntries = 0;

namespace {

// The remainder of a negative number is negative in C++, so the size is added back: -1 in a width
// of 8 gives 7. The 64-bit arithmetic keeps a size above the int range from turning negative.
int wrap(int v, uint32_t size) {
    int64_t r = int64_t(v) % int64_t(size);
    return int(r < 0 ? r + size : r);
}

// Index of texel (x, y) in a picture of the given size; false when the size is 0.
bool texelIndex(int x, int y, uint32_t width, uint32_t height, uint32_t& index) {
    if (width == 0 || height == 0) {
        return false;
    }
    index = uint32_t(wrap(y, height)) * width + uint32_t(wrap(x, width));
    return true;
}

// An index past the palette, or no palette, leaves g_Texel holding the previous texel.
void readPaletteEntry(uint32_t entry) {
    if (g_pPalette && entry < g_usNumPaletteEntries) {
        for (int c = 0; c < 4; ++c) {
            g_Texel[c] = g_pPalette[4 * entry + c];
        }
    }
}

} // namespace

void GetTexel32(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidthX2, g_uiHeightX2, i)) {
        for (int c = 0; c < 4; ++c) {
            g_Texel[c] = picture[4 * i + c];
        }
    }
}

void GetTexel24(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidthX2, g_uiHeightX2, i)) {
        for (int c = 0; c < 3; ++c) {
            g_Texel[c] = picture[3 * i + c];
        }
        // The picture stores no alpha, so the texel gets 128, the GS value for opaque.
        g_Texel[3] = 128;
    }
}

void GetTexel16(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidthX2, g_uiHeightX2, i)) {
        const uint32_t word = picture[2 * i] | picture[2 * i + 1] << 8;
        // Five bits become eight by multiplying by 8, so 31 reads as 248 and not 255. PutTexel16
        // divides by 8, which returns an unaveraged channel exactly.
        g_Texel[0] = uint8_t((word & 31) * 8);
        g_Texel[1] = uint8_t(((word >> 5) & 31) * 8);
        g_Texel[2] = uint8_t(((word >> 10) & 31) * 8);
        g_Texel[3] = (word & 0x8000) ? 128 : 0;
    }
}

void GetTexel8(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidthX2, g_uiHeightX2, i)) {
        readPaletteEntry(picture[i]);
    }
}

void GetTexel4(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidthX2, g_uiHeightX2, i)) {
        readPaletteEntry((picture[i / 2] >> (4 * (i & 1))) & 15);
    }
}

void PutTexel32(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidth, g_uiHeight, i)) {
        for (int c = 0; c < 4; ++c) {
            picture[4 * i + c] = g_Texel[c];
        }
    }
}

void PutTexel24(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidth, g_uiHeight, i)) {
        for (int c = 0; c < 3; ++c) {
            picture[3 * i + c] = g_Texel[c];
        }
    }
}

void PutTexel16(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidth, g_uiHeight, i)) {
        // The alpha bit is set only from 128 up. Three opaque texels and one clear one average 3 *
        // 128 / 4 = 96, which is stored as 0, so a block stays opaque only when all four texels
        // were.
        const uint32_t word = uint32_t(g_Texel[0] / 8) | uint32_t(g_Texel[1] / 8) << 5 |
                              uint32_t(g_Texel[2] / 8) << 10 | uint32_t(g_Texel[3] / 128) << 15;
        picture[2 * i] = uint8_t(word);
        picture[2 * i + 1] = uint8_t(word >> 8);
    }
}

void PutTexel8(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidth, g_uiHeight, i)) {
        picture[i] = uint8_t(FindIndexOfNearestColour());
    }
}

void PutTexel4(uint8_t* picture, int x, int y) {
    uint32_t i;
    if (texelIndex(x, y, g_uiWidth, g_uiHeight, i)) {
        const int shift = 4 * (i & 1);
        uint8_t& byte = picture[i / 2];
        // Two texels share the byte, so the other one's four bits are kept.
        byte = uint8_t((byte & ~(15 << shift)) | (FindIndexOfNearestColour() & 15) << shift);
    }
}

// Alpha weighs as much as each colour channel. The largest possible distance is 4 * 255 * 255 =
// 260100, well within an int. The strict comparison keeps the first of equal entries.
int FindIndexOfNearestColour() {
    int best = 0;
    int bestDistance = -1;
    for (int e = 0; g_pPalette && e < g_usNumPaletteEntries; ++e) {
        int distance = 0;
        for (int c = 0; c < 4; ++c) {
            const int d = int(g_pPalette[4 * e + c]) - int(g_Texel[c]);
            distance += d * d;
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = e;
            bestDistance = distance;
        }
    }
    return best;
}

// The caller fills levels[0], and the array must have room for every level the sizes and the limit
// allow. A 64 x 32 picture with limit -1 gains 32 x 16 and 16 x 8, then stops because 8 x 4 is too
// low, and the result is 3.
int CPS2_MipMapper::GenerateMipChain(int width, int height, int bpp, uint8_t** levels,
                                     uint8_t* palette, int limit) {
    if (!levels) {
        return 0;
    }
    TexelFn get = nullptr, put = nullptr;
    switch (bpp) {
        case 4:
        case 8:
            if (!palette) {
                return 0;
            }
            get = bpp == 4 ? GetTexel4 : GetTexel8;
            put = bpp == 4 ? PutTexel4 : PutTexel8;
            g_pPalette = palette;
            g_usNumPaletteEntries = bpp == 4 ? 16 : 256;
            break;
        case 16:
            get = GetTexel16;
            put = PutTexel16;
            break;
        case 24:
            get = GetTexel24;
            put = PutTexel24;
            break;
        case 32:
            get = GetTexel32;
            put = PutTexel32;
            break;
        default:
            return 0;
    }
    int w = width / 2, h = height / 2;
    if (w < 8 || h < 8 || limit == 1) {
        return 1;
    }
    int count = 1;
    do {
        // The size is in bits, rounded up to whole bytes.
        uint8_t* level = static_cast<uint8_t*>(gfxContextAlloc((w * h * bpp + 7) / 8));
        if (!level) {
            hlpERROR("Mip level %d of %d x %d could not be allocated", count, w, h);
            // The levels already made remain valid and are counted in the result.
            break;
        }
        levels[count] = level;
        uint8_t* above = levels[count - 1];
        // The readers take 2 * w as the row length of the level above, which matches it when that
        // level's width is even.
        g_uiWidthX2 = uint32_t(2 * w);
        g_uiHeightX2 = uint32_t(2 * h);
        g_uiWidth = uint32_t(w);
        g_uiHeight = uint32_t(h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 4; ++k) {
                    get(above, 2 * x + (k & 1), 2 * y + (k >> 1));
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += float(g_Texel[c]);
                    }
                }
                for (int c = 0; c < 4; ++c) {
                    // The fraction is dropped: 255, 255, 255 and 254 average 254.75 and give 254.
                    g_Texel[c] = uint8_t(sum[c] * 0.25f);
                }
                put(level, x, y);
            }
        }
        ++count;
        w /= 2;
        h /= 2;
    } while (w >= 8 && h >= 8 && (limit == -1 || count < limit));
    return count;
}
