/*
 * Turns source maps into textures held by map slots. ps2_sys_BuildMapSlot either takes prepared
 * blocks from an active packer or converts the pixels itself: a convert function fills a Converted
 * with pool blocks, mip levels are made, shifted or dropped, and a new texture copies the result.
 * MAPINFO_SHARED in the slot's flags and TEXOWN_OBJECT in the texture tell ps2_sys_FreeMapSlot
 * what it may release. The texel conversions pass size and current texel through globals, so two
 * of them must not overlap.
 */
#include "CORE/Gfx/PS2/MapSlot.h"

#include <cstring>
#include <new>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/PS2/DXTDecompressor.h"
#include "CORE/Gfx/PS2/FilePacker.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "CORE/Gfx/PS2/MipMapper.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "Host/Kernel/Printf.h"

// Zero makes ps2_sys_BuildMapSlot treat each map it converts as one that asked for no mip levels.
int32_t gbCreateMipMaps = 1;

namespace {

int32_t gbResidentTexture = 0;

constexpr int kMaxUnmipped = 256;
constexpr int kNoSlotIndex = 255;

bool packerHolds(CFilePacker& packer) {
    // A request for zero bytes takes nothing from the image, so this can be asked repeatedly
    // without disturbing the order of the blocks.
    return packer.GetMem(0) != nullptr;
}

void clearIndices(PS2_MAPSLOT* slot) {
    slot->index[0] = slot->index[1] = kNoSlotIndex;
}

void* allocBytes(uint64_t bytes) {
    // Callers compute sizes in 64 bits; one that does not fit an int is refused here instead of
    // being cut by the cast. A size of 0 gives null as well.
    return bytes > 0x7FFFFFFF ? nullptr : gfxContextAlloc(int(bytes));
}

CPS2_Texture* newTexture() {
    void* block = gfxContextAlloc(sizeof(CPS2_Texture));
    CPS2_Texture* texture = block ? new (block) CPS2_Texture() : nullptr;
    if (texture) {
        // Marks the object as the slot's own, which lets ps2_sys_FreeMapSlot destroy it; a texture
        // without the mark is only forgotten there.
        texture->muOwned = TEXOWN_OBJECT;
    }
    return texture;
}

template <class P> void freeTexture(P& texture) {
    if (texture) {
        // The object was built by placement new in a pool block, so its destructor has to be
        // called by hand before the block goes back. The pointer is null afterwards.
        texture->~CPS2_Texture();
        gfxContextFree(texture);
    }
}

// One converted picture: its levels and palette belong to the builder until the texture
// has copied them.
struct Converted {
    int bpp = 0;
    int count = 0;
    uint8_t* levels[TEX_MAX_LEVELS] = {};
    uint8_t* palette = nullptr;

    void freeLevelsFrom(int first) {
        // Null levels are harmless and freed ones are cleared, so this can run before the
        // destructor without a level being freed twice.
        for (int i = first; i < TEX_MAX_LEVELS; ++i) {
            gfxContextFree(levels[i]);
        }
    }
    ~Converted() {
        freeLevelsFrom(0);
        gfxContextFree(palette);
    }
};

void setEntry(uint8_t* palette, int i, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* e = palette + 4 * i;
    e[0] = r;
    e[1] = g;
    e[2] = b;
    e[3] = a;
}

// Source palette entries into R, G, B, A; entries of 3 bytes above the highest used index
// become red (8-bit maps only: limit 255 for the 4-bit form).
void readPalette(const sGDBMAP& map, PS2_MAPINFO& info, uint8_t* palette, int entries,
                 int highestUsed) {
    const auto* src = static_cast<const uint8_t*>(map.palette);
    for (int i = 0; i < entries; ++i) {
        if (!src) {
            // Without a source palette every entry is opaque black, since 128 is full opacity on
            // this hardware.
            setEntry(palette, i, 0, 0, 0, 128);
        } else if (map.paletteEntrySize == 4) {
            const uint8_t* s = src + 4 * i;
            // Shadow maps swap the first and third colour bytes and keep alpha as stored. Other
            // kinds keep the byte order and halve alpha to fit the hardware's range, so 255
            // becomes 127.
            if (info.Kind == MAPKIND_SHADOW) {
                setEntry(palette, i, s[2], s[1], s[0], s[3]);
            } else {
                setEntry(palette, i, s[0], s[1], s[2], uint8_t(s[3] >> 1));
            }
        } else if (i <= highestUsed) {
            const uint8_t* s = src + 3 * i;
            setEntry(palette, i, s[0], s[1], s[2], 128);
        } else {
            setEntry(palette, i, 255, 0, 0, 128);
        }
    }
    if (src && map.paletteEntrySize == 4) {
        info.Flags |= MAPINFO_ALPHA;
    }
}

// Font and flag rules of the palette. Returns the transparent index of a font without a
// white ramp, -1 otherwise.
int paletteRules(const sGDBMAP& map, PS2_MAPINFO& info, uint8_t* palette, int entries) {
    // Spreads the alpha over the whole palette: with 16 entries index 5 gives 85 and index 15
    // gives 255, while with 256 entries the index is the alpha.
    auto ramp = [&](int i) { return uint8_t(entries == 16 ? 255 * i / 15 : i); };
    if (map.flags & GDB_MAP_FONT) {
        info.Flags |= MAPINFO_ALPHA;
        if (map.flags & GDB_MAP_WHITE_ALPHA) {
            for (int i = 0; i < entries; ++i) {
                setEntry(palette, i, 255, 255, 255, ramp(i));
            }
            setEntry(palette, 0, 0, 0, 0, 0);
            return -1;
        }
        // Entries with no red and no green count as background, whatever their blue. All of them
        // lose their alpha and the last one found is returned: if 0 and 7 match, the answer is 7.
        // With no match, entry 0 is made transparent and returned.
        int transparent = 0;
        for (int i = 0; i < entries; ++i) {
            if (palette[4 * i] == 0 && palette[4 * i + 1] == 0) {
                palette[4 * i + 3] = 0;
                transparent = i;
            }
        }
        setEntry(palette, transparent, 0, 0, 0, 0);
        return transparent;
    }
    if (map.flags & GDB_MAP_WHITE_PALETTE) {
        info.Flags |= MAPINFO_ALPHA;
        for (int i = 0; i < entries; ++i) {
            setEntry(palette, i, 255, 255, 255, 128);
        }
    }
    // These tests are not exclusive and their order counts: the ramp overwrites the plain white
    // palette, and the colour key comes last so that entry 0 stays transparent after either.
    if (map.flags & GDB_MAP_WHITE_ALPHA) {
        info.Flags |= MAPINFO_ALPHA;
        for (int i = 0; i < entries; ++i) {
            setEntry(palette, i, 255, 255, 255, ramp(i));
        }
    }
    if (map.flags & GDB_MAP_COLOUR_KEY) {
        info.Flags |= MAPINFO_ALPHA;
        setEntry(palette, 0, 0, 0, 0, 0);
    }
    return -1;
}

bool convert8(const sGDBMAP& map, PS2_MAPINFO& info, Converted& c) {
    const uint64_t texels = uint64_t(info.Width) * uint64_t(info.Height);
    c.levels[0] = static_cast<uint8_t*>(allocBytes(texels));
    c.palette = static_cast<uint8_t*>(gfxContextAlloc(1024));
    if (!c.levels[0] || !c.palette) {
        return false;
    }
    // Reads one byte per texel, so the map's pixels must hold width times height bytes.
    std::memcpy(c.levels[0], map.pixels, size_t(texels));
    int highest = 0;
    for (uint64_t i = 0; i < texels; ++i) {
        highest = c.levels[0][i] > highest ? c.levels[0][i] : highest;
    }
    readPalette(map, info, c.palette, 256, highest);
    const int transparent = paletteRules(map, info, c.palette, 256);
    // Moves texels of index 0 to the transparent entry, so that both draw as background: with a
    // result of 7 each 0 becomes 7. The result -1 leaves the picture as it is.
    if (transparent >= 0) {
        for (uint64_t i = 0; i < texels; ++i) {
            c.levels[0][i] = c.levels[0][i] ? c.levels[0][i] : uint8_t(transparent);
        }
    }
    c.bpp = 8;
    return true;
}

bool convert4(const sGDBMAP& map, PS2_MAPINFO& info, Converted& c) {
    // Two texels share a byte, so a 64x32 map takes 1024 bytes. The palette block of 64 bytes is
    // 16 entries of four.
    const uint64_t bytes = uint64_t(info.Width) * uint64_t(info.Height) / 2;
    c.levels[0] = static_cast<uint8_t*>(allocBytes(bytes));
    c.palette = static_cast<uint8_t*>(gfxContextAlloc(64));
    if (!c.levels[0] || !c.palette) {
        return false;
    }
    std::memcpy(c.levels[0], map.pixels, size_t(bytes));
    readPalette(map, info, c.palette, 16, 15);
    paletteRules(map, info, c.palette, 16);
    c.bpp = 4;
    return true;
}

// Texel by texel through the texel functions of the depth.
bool convertTexels(const sGDBMAP& map, PS2_MAPINFO& info, Converted& c, int bpp) {
    const uint64_t bytes = uint64_t(info.Width) * uint64_t(info.Height) * uint64_t(bpp) / 8;
    c.levels[0] = static_cast<uint8_t*>(allocBytes(bytes));
    if (!c.levels[0]) {
        return false;
    }
    TexelFn get = bpp == 16 ? GetTexel16 : bpp == 24 ? GetTexel24 : GetTexel32;
    TexelFn put = bpp == 16 ? PutTexel16 : bpp == 24 ? PutTexel24 : PutTexel32;
    // The texel functions are given only a pointer and a position, so the picture's size has to be
    // in these globals before the first call.
    g_uiWidthX2 = g_uiWidth = uint32_t(info.Width);
    g_uiHeightX2 = g_uiHeight = uint32_t(info.Height);
    auto* src = static_cast<uint8_t*>(map.pixels);
    const bool white = map.flags & GDB_MAP_WHITE_ALPHA;
    bool anyAlpha = false;
    for (int y = 0; y < info.Height; ++y) {
        for (int x = 0; x < info.Width; ++x) {
            get(src, x, y);
            if (white) {
                g_Texel[0] = g_Texel[1] = g_Texel[2] = 255;
            } else if (bpp != 16) {
                // Swaps the first and third colour bytes of 24-bit and 32-bit texels; 16-bit
                // texels keep their order. The alpha of 32-bit texels is halved except for shadow
                // maps, as in readPalette.
                const uint8_t first = g_Texel[0];
                g_Texel[0] = g_Texel[2];
                g_Texel[2] = first;
                if (bpp == 32 && info.Kind != MAPKIND_SHADOW) {
                    g_Texel[3] = uint8_t(g_Texel[3] >> 1);
                }
            }
            anyAlpha = anyAlpha || g_Texel[3] != 0;
            put(c.levels[0], x, y);
        }
    }
    // A 16-bit map counts as having alpha only if some texel has a nonzero one, a 32-bit map in
    // any case. A 24-bit map gets no alpha flag here.
    if ((bpp == 16 && anyAlpha) || bpp == 32) {
        info.Flags |= MAPINFO_ALPHA;
    }
    c.bpp = bpp;
    return true;
}

// Bytes of the DDS file a map of this size holds: the header and up to seven levels of
// blocks. The map's loader has checked that the data hold them.
uint32_t ddsBytes(const sGDBMAP& map) {
    uint32_t fourCC = 0;
    // Byte 84 of a DDS file, counted from its magic number, is the four-character code of the
    // pixel format. Codes other than DXT1 are counted at 16 bytes per block.
    std::memcpy(&fourCC, static_cast<const uint8_t*>(map.pixels) + 84, 4);
    const uint32_t blockBytes = fourCC == 0x31545844u ? 8 : 16; // "DXT1"
    uint64_t total = DDS_DATA_OFFSET;
    for (int n = 0; n < DDS_MAX_LEVELS; ++n) {
        const uint64_t w = uint64_t(map.width >> n), h = uint64_t(map.height >> n);
        if (!w && !h) {
            break;
        }
        // Sides round up to whole blocks of four texels, with at least one block each way. A 64x64
        // DXT1 map has 256, 64, 16, 4, 1, 1 and 1 blocks, which is 2744 bytes after the header.
        total += ((w + 3) / 4 ? (w + 3) / 4 : 1) * ((h + 3) / 4 ? (h + 3) / 4 : 1) * blockBytes;
    }
    return total > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(total);
}

bool convertDds(const sGDBMAP& map, PS2_MAPINFO& info, Converted& c) {
    CDXTDecompressor dxt;
    uint8_t count = 0;
    // The decoded levels go straight into the Converted, so its destructor releases them if the
    // size check below fails.
    const int type = dxt.Decompress(map.pixels, ddsBytes(map), &count, c.levels);
    // The levels are read with the map's row length: the decoded picture must be the map's size.
    if (count == 0 || dxt.mHeader.width != uint32_t(info.Width) ||
        dxt.mHeader.height != uint32_t(info.Height)) {
        hlpTRACE(
            2, __FILE__, __LINE__, "\"ps2_sys_BuildMapSlot(): DDS data of %ux%u for a %dx%d map\"",
            unsigned(dxt.mHeader.width), unsigned(dxt.mHeader.height), info.Width, info.Height);
        return false;
    }
    const bool dxt1 = type == DXT_TYPE_DXT1 || type == DXT_TYPE_DXT1_ALPHA;
    c.bpp = dxt1 ? 16 : 32;
    c.count = count;
    if (count >= 2) {
        info.Flags |= MAPINFO_MIPMAPPED;
    }
    if (type != DXT_TYPE_DXT1) {
        info.Flags |= MAPINFO_ALPHA;
    }
    g_uiWidthX2 = g_uiWidth = dxt.mHeader.width;
    g_uiHeightX2 = g_uiHeight = dxt.mHeader.height;
    // A shadow map ends up with 32-bit texels, so a 16-bit DXT1 picture is widened, with alpha 128
    // in every texel.
    if (info.Kind == MAPKIND_SHADOW && dxt1) {
        uint8_t* wide =
            static_cast<uint8_t*>(allocBytes(uint64_t(dxt.mHeader.width) * dxt.mHeader.height * 4));
        if (!wide) {
            return false;
        }
        for (uint32_t y = 0; y < dxt.mHeader.height; ++y) {
            for (uint32_t x = 0; x < dxt.mHeader.width; ++x) {
                GetTexel16(c.levels[0], int(x), int(y));
                g_Texel[3] = 128;
                PutTexel32(wide, int(x), int(y));
            }
        }
        // The 16-bit levels have to go before the wide picture is stored, or it would be freed
        // along with them.
        c.freeLevelsFrom(0);
        c.levels[0] = wide;
        info.Flags = uint8_t((info.Flags & ~MAPINFO_MIPMAPPED) | MAPINFO_ALPHA);
        c.bpp = 32;
    } else if (map.flags & GDB_MAP_WHITE_ALPHA) {
        // The picture is whitened in place: each texel is read and written back at the same
        // position with its alpha kept.
        TexelFn get = dxt1 ? GetTexel16 : GetTexel32;
        TexelFn put = dxt1 ? PutTexel16 : PutTexel32;
        for (uint32_t y = 0; y < dxt.mHeader.height; ++y) {
            for (uint32_t x = 0; x < dxt.mHeader.width; ++x) {
                get(c.levels[0], int(x), int(y));
                g_Texel[0] = g_Texel[1] = g_Texel[2] = 255;
                put(c.levels[0], int(x), int(y));
            }
        }
    }
    // Only the top level is kept. If mip levels are needed, ps2_sys_BuildMapSlot makes them again
    // from it.
    c.freeLevelsFrom(1);
    c.count = 1;
    return true;
}

// Converts the map's pixels by format; false (bits per pixel 0) when nothing can be built.
bool convertPixels(const sGDBMAP& map, PS2_MAPINFO& info, Converted& c) {
    // Except for DDS, the format and its matching flag must both be present; a format without its
    // flag ends in the last branch and builds nothing.
    auto has = [&](uint16_t flag) { return (map.flags & flag) != 0; };
    bool ok = false;
    c.count = 1;
    if (map.format == GDB_MAP_FMT_8_PAL && has(GDB_MAP_HAS_8_PAL)) {
        ok = convert8(map, info, c);
    } else if (map.format == GDB_MAP_FMT_4_PAL && has(GDB_MAP_HAS_4_PAL)) {
        ok = convert4(map, info, c);
    } else if (map.format == GDB_MAP_FMT_4_4_PAL && has(GDB_MAP_HAS_4_PAL)) {
        hlpTRACE(2, __FILE__, __LINE__,
                 "\"ps2_sys_BuildMapSlot(): Request to build an un-supported "
                 "GDB_MAP_FMT_4_4_PAL format image\"");
    } else if (map.format == GDB_MAP_FMT_16 && has(GDB_MAP_HAS_16)) {
        ok = convertTexels(map, info, c, 16);
    } else if (map.format == GDB_MAP_FMT_24 && has(GDB_MAP_HAS_24)) {
        ok = convertTexels(map, info, c, 24);
    } else if (map.format == GDB_MAP_FMT_32 && has(GDB_MAP_HAS_32)) {
        ok = convertTexels(map, info, c, 32);
    } else if (map.format == GDB_MAP_FMT_DDS) {
        ok = convertDds(map, info, c);
    } else {
        hlpTRACE(2, __FILE__, __LINE__,
                 "\"ps2_sys_BuildMapSlot(): Request to build an un-supported UNKNOWN format "
                 "image\"");
    }
    info.Bpp = int16_t(ok ? c.bpp : 0);
    return ok;
}

void tooLargeForNoMip() {
    scePrintf("Non mipped map >256 in size - having to mip it\n");
    scePrintf("TODO - Sort it so we can just half it and do no mip levels!!\n");
}

} // namespace

void ps2_sys_SetCreateMipMaps(int on) {
    gbCreateMipMaps = on;
}

void ps2_sys_SetResidentTexture(int on) {
    gbResidentTexture = on;
}

// The slot's info must be set before this call, since the region count is kept there. The count
// stays 0 unless the copy was made, so loops over the regions do not run on a null array.
void SetRegions(sGDBMAP* map, PS2_MAPSLOT* slot) {
    auto* info = slot->info.get();
    slot->regions = nullptr;
    if (info) {
        info->RegionCount = 0;
    }
    if (!info || !map->regionCount || !map->regions) {
        return;
    }
    const int bytes = int(map->regionCount) * int(sizeof(sGDBMAP_REGION));
    slot->regions = static_cast<sGDBMAP_REGION*>(gfxContextAlloc(bytes));
    if (slot->regions) {
        std::memcpy(slot->regions, map->regions, size_t(bytes));
        info->RegionCount = map->regionCount;
    }
}

void ps2_sys_FreeMapSlot(PS2_MAPSLOT* slot) {
    if (!slot) {
        return;
    }
    // The info and regions of a shared slot lie inside a packer's image, so only the pointers to
    // them are dropped. Its texture object still came from the pool and is freed, but without
    // Destroy.
    const bool shared = slot->flags & MAPINFO_SHARED;
    // A texture lent by its map (database, model or font map) stays with the map.
    if (slot->texture && (slot->texture->muOwned & TEXOWN_OBJECT)) {
        if (!shared) {
            slot->texture->Destroy();
        }
        freeTexture(slot->texture);
    }
    if (!shared) {
        gfxContextFree(slot->regions);
        gfxContextFree(slot->info);
    }
    slot->info = nullptr;
    slot->texture = nullptr;
    slot->regions = nullptr;
    // With the pointers and flags cleared, a second call on the same slot finds nothing to
    // release.
    slot->flags = 0;
    clearIndices(slot);
}

// Takes the info, then the regions, then the texture's data, in the order they were packed. Blocks
// taken before a failure are not given back, so the packer's position has moved even when 0 is
// returned.
int ps2_sys_BuildMapSlotFromPacker(PS2_MAPSLOT* slot, sGDBMAP* map, bool shadow) {
    CFilePacker* header = &TexHeaderPacker;
    CFilePacker* data = &TexPacker;
    if (shadow) {
        header = data = &ShMapPacker;
    } else if (packerHolds(FEPlayerMapsTexPacker)) {
        header = data = &FEPlayerMapsTexPacker;
    } else if (packerHolds(FETexPacker)) {
        header = &FETexHPacker;
        data = &FETexPacker;
    } else if (packerHolds(SYSTexPacker)) {
        header = &SYSTexHPacker;
        data = &SYSTexPacker;
    }
    auto* info = static_cast<PS2_MAPINFO*>(header->GetMem(sizeof(PS2_MAPINFO)));
    if (!info) {
        hlpTRACE(2, __FILE__, __LINE__, "\"ps2_sys_BuildMapSlotFromPacker(): no map header\"");
        return 0;
    }
    sGDBMAP_REGION* regions = nullptr;
    if (info->RegionCount) {
        // Regions are packed in pairs: a count of 3 takes the room of 4, which keeps the blocks
        // after them in step.
        const int even = (info->RegionCount + 1) & ~1;
        regions = static_cast<sGDBMAP_REGION*>(header->GetMem(even * int(sizeof(sGDBMAP_REGION))));
    }
    CPS2_Texture* texture = newTexture();
    if (!texture || (info->RegionCount && !regions) || !texture->SetDataDirect(data, header)) {
        hlpTRACE(2, __FILE__, __LINE__, "\"ps2_sys_BuildMapSlotFromPacker(): packed map refused\"");
        freeTexture(texture);
        return 0;
    }
    // The slot is filled only once everything has been accepted, so a refused map leaves no
    // pointers into the packer behind.
    slot->info = info;
    slot->regions = regions;
    slot->texture = texture;
    // Must be set before the flags are copied to the slot, because ps2_sys_FreeMapSlot looks at
    // the slot's copy to know that the info is not its own to free.
    info->Flags |= MAPINFO_SHARED;
    slot->K = -5.0f;
    slot->L = 0;
    slot->flags = info->Flags;
    // Cleared after the copy, so the slot keeps the bit if the packed header had it, while the
    // info loses it.
    info->Flags &= uint8_t(~MAPINFO_LOD_SET);
    slot->surfaceType = uint8_t(map ? map->surfaceType : 0);
    return 1;
}

// Converts no pixels: it completes the description in an info the slot must already have, and adds
// an empty texture object if there is none.
void ps2_sys_BuildMapSlotDirect(PS2_MAPSLOT* slot, sGDBMAP* map) {
    PS2_MAPINFO* info = slot->info;
    if (!info || !map) {
        return;
    }
    if (map->flags &
        (GDB_MAP_FONT | GDB_MAP_WHITE_PALETTE | GDB_MAP_WHITE_ALPHA | GDB_MAP_COLOUR_KEY)) {
        info->Flags |= MAPINFO_ALPHA;
    }
    switch (map->format) {
        case GDB_MAP_FMT_8_PAL:
            info->Bpp = 8;
            break;
        case GDB_MAP_FMT_16:
            info->Bpp = 16;
            break;
        case GDB_MAP_FMT_24:
            info->Bpp = 24;
            break;
        case GDB_MAP_FMT_32:
            info->Bpp = 32;
            break;
        // Other formats keep the bit depth the info already holds.
        default:
            break;
    }
    info->Flags |= MAPINFO_MIPMAPPED;
    if (info->Kind == MAPKIND_SHADOW) {
        info->Flags = uint8_t((info->Flags & ~MAPINFO_MIPMAPPED) | MAPINFO_ALPHA);
    }
    slot->surfaceType = uint8_t(map->surfaceType);
    if (!slot->texture) {
        slot->texture = newTexture();
    }
}

// Returns 1 when the slot has a texture, 0 otherwise. An index of -2 marks a shadow map. When
// conversion fails the slot can still hold its info and regions, so it has to be released with
// ps2_sys_FreeMapSlot.
int ps2_sys_BuildMapSlot(PS2_MAPSLOT* slot, sGDBMAP* map, int noMip, short index) {
    if (!slot || !map) {
        return 0;
    }
    clearIndices(slot);
    slot->surfaceType = uint8_t(map->surfaceType);
    // Returns before anything is released, so a map without pixels leaves the slot's present
    // texture and info in place.
    if (!map->pixels) {
        return 0;
    }
    const bool shadowIndex = index == -2;
    // The level's texture packer serves only indices below 96; the front-end, player-map and
    // system packers are used whatever the index.
    if ((shadowIndex && packerHolds(ShMapPacker)) ||
        (!shadowIndex && index < 96 && packerHolds(TexPacker)) || packerHolds(FETexPacker) ||
        packerHolds(FEPlayerMapsTexPacker) || packerHolds(SYSTexPacker)) {
        if (slot->texture || slot->info) {
            ps2_sys_FreeMapSlot(slot);
        }
        return ps2_sys_BuildMapSlotFromPacker(slot, map, shadowIndex);
    }

    noMip = gbCreateMipMaps ? noMip : 1;
    // Read after the global switch is applied and before the size rules change noMip, so it keeps
    // what was really asked for; the end of the build uses it to drop levels made only for
    // shrinking.
    const bool mipsWanted = noMip == 0;
    if (slot->texture) {
        scePrintf("ERROR - TEXTURE ALREADY BEING USED\n");
    }
    // A rebuild must not leak the texture it replaces.
    if (slot->texture || slot->info) {
        ps2_sys_FreeMapSlot(slot);
        slot->surfaceType = uint8_t(map->surfaceType);
    }
    const bool large = map->width > kMaxUnmipped || map->height > kMaxUnmipped;
    // A side over 256 is brought down by discarding top mip levels, so a chain is needed even when
    // none was asked for.
    if (noMip && large) {
        noMip = 0;
        tooLargeForNoMip();
    }
    // A map not marked as mipmapped gets a single level unless it is too large, in which case the
    // chain is still made.
    if (mipsWanted && !(map->flags & GDB_MAP_MIPMAPPED)) {
        noMip = large ? 0 : 1;
        if (large) {
            tooLargeForNoMip();
        }
    }

    auto* info = static_cast<PS2_MAPINFO*>(gfxContextAlloc(sizeof(PS2_MAPINFO)));
    if (!info) {
        return 0;
    }
    // The flags are only ever added to below, so they must start at zero.
    std::memset(info, 0, sizeof(*info));
    slot->info = info;
    SetRegions(map, slot);
    info->AverageColor = map->averageColor;
    info->Width = map->width;
    info->Height = map->height;
    if (info->Width < 8 || info->Height < 8) {
        hlpTRACE(2, __FILE__, __LINE__, "\"ps2_sys_BuildMapSlot(): Width or Height < 8!!!\"");
    }
    if (map->flags & (GDB_MAP_COLOUR_KEY | GDB_MAP_WHITE_ALPHA)) {
        info->Flags |= MAPINFO_ALPHA;
    }
    if (map->flags & GDB_MAP_FLAG_800) {
        info->Flags |= MAPINFO_MAPFLAG_800;
    }
    // The font flag wins over the index. Index 96 is still a normal map; the high kind starts at
    // 97.
    info->Kind = map->flags & GDB_MAP_FONT ? MAPKIND_FONT
                 : shadowIndex             ? MAPKIND_SHADOW
                 : index >= 97             ? MAPKIND_HIGH
                                           : MAPKIND_NORMAL;
    // Sides come from data: without a picture the slot keeps its description only.
    if (info->Width <= 0 || info->Height <= 0) {
        hlpTRACE(2, __FILE__, __LINE__, "\"ps2_sys_BuildMapSlot(): no picture of %dx%d\"",
                 info->Width, info->Height);
        slot->flags = info->Flags;
        return 0;
    }

    // Owns the converted blocks to the end of the function, so each return below releases them.
    Converted c;
    if (!convertPixels(*map, *info, c)) {
        slot->flags = info->Flags;
        return 0;
    }
    if (info->Kind == MAPKIND_SHADOW) {
        c.freeLevelsFrom(1);
        c.count = 1;
        info->Flags = uint8_t((info->Flags & ~MAPINFO_MIPMAPPED) | MAPINFO_ALPHA);
    }
    if (noMip == 0 && !(map->flags & (GDB_MAP_FONT | GDB_MAP_NO_MIPS))) {
        // The level array holds seven: a chain from a side over 512 would run past it.
        const int count = CPS2_MipMapper::GenerateMipChain(info->Width, info->Height, c.bpp,
                                                           c.levels, c.palette, TEX_MAX_LEVELS);
        c.count = count > 0 ? count : 1;
        info->Flags |= MAPINFO_MIPMAPPED;
    }
    // Halves the picture by dropping its top level until both sides fit or one level is left. A
    // 1024x512 map with seven levels loses two and becomes 256x128 with five.
    while ((info->Width > kMaxUnmipped || info->Height > kMaxUnmipped) && c.count >= 2) {
        info->Width = int16_t(info->Width / 2);
        info->Height = int16_t(info->Height / 2);
        gfxContextFree(c.levels[0]);
        for (int i = 1; i < TEX_MAX_LEVELS; ++i) {
            c.levels[i - 1] = c.levels[i];
        }
        // After the shift the last two places hold the same pointer; clearing the last keeps the
        // block from being freed twice.
        c.levels[TEX_MAX_LEVELS - 1] = nullptr;
        --c.count;
        // Region corners are in texels, so they are halved with the picture; an odd value such as
        // 131 becomes 65.
        for (int r = 0; slot->regions && r < info->RegionCount; ++r) {
            sGDBMAP_REGION& region = slot->regions[r];
            region.x0 = int16_t(region.x0 / 2);
            region.y0 = int16_t(region.y0 / 2);
            region.x1 = int16_t(region.x1 / 2);
            region.y1 = int16_t(region.y1 / 2);
        }
    }
    if ((info->Width > kMaxUnmipped || info->Height > kMaxUnmipped) && info->Kind != MAPKIND_FONT) {
        hlpTRACE(2, __FILE__, __LINE__,
                 "\"ps2_sys_BuildMapSlot(): Non-MipMapped image bigger than 256x256!!!\"");
    }
    // The chain was made only to shrink the picture, so the levels below the one now on top are
    // dropped.
    if (!mipsWanted && c.count > 1) {
        c.freeLevelsFrom(1);
        c.count = 1;
        info->Flags &= uint8_t(~MAPINFO_MIPMAPPED);
    }

    CPS2_Texture* texture = newTexture();
    if (!texture || !texture->Create(info->Width, info->Height, c.bpp, info->Flags & MAPINFO_ALPHA,
                                     c.count, c.levels, c.palette, nullptr, nullptr)) {
        // The slot keeps its info and regions but gets no texture.
        freeTexture(texture);
        slot->flags = info->Flags;
        return 0;
    }
    slot->texture = texture;
    slot->K = -5.0f;
    slot->L = 0;
    // Cleared before the copy, unlike in the packer build, so neither the info nor the slot has
    // the bit.
    info->Flags &= uint8_t(~MAPINFO_LOD_SET);
    slot->flags = info->Flags;
    return 1;
}

// Describes the model's map as a temporary sGDBMAP and hands it to the other overload. The fields
// not set here stay zero, so it has no regions and surface type 0.
int ps2_sys_BuildMapSlot(PS2_MAPSLOT* slot, _GDB_DELMOR_MAP* model, int noMip, short index) {
    if (!slot || !model) {
        return 0;
    }
    // The sides are narrowed to signed 16 bits below, so anything above 32767 would turn negative.
    if (model->Width > 0x7FFF || model->Height > 0x7FFF) {
        hlpTRACE(2, __FILE__, __LINE__, "\"ps2_sys_BuildMapSlot(): model map of %ux%u refused\"",
                 model->Width, model->Height);
        return 0;
    }
    sGDBMAP map{};
    map.width = int16_t(model->Width);
    map.height = int16_t(model->Height);
    map.pixels = model->pPixels;
    map.palette = model->Flags & 4 ? model->pPalette : nullptr;
    map.paletteEntrySize = 3;
    // Packs the colour with its first byte lowest under a fixed top byte: 16, 32, 48 gives
    // 0x80302010.
    map.averageColor = 0x80000000u | uint32_t(model->AverageColour[0]) |
                       uint32_t(model->AverageColour[1]) << 8 |
                       uint32_t(model->AverageColour[2]) << 16;
    // The first matching bit decides, so a map with both 4 and 8 set is taken as 8-bit with a
    // palette; with none of the three it is taken as DDS. Format and flags are set together
    // because convertPixels checks both.
    if (model->Flags & 4) {
        map.format = GDB_MAP_FMT_8_PAL;
        map.flags = 0x30;
    } else if (model->Flags & 8) {
        map.format = GDB_MAP_FMT_24;
        map.flags = 0x90;
    } else if (model->Flags & 1) {
        map.format = GDB_MAP_FMT_32;
        map.flags = 0x110;
    } else {
        map.format = GDB_MAP_FMT_DDS;
        map.flags = 0x10;
    }
    map.flags |= GDB_MAP_DIRECT;
    return ps2_sys_BuildMapSlot(slot, &map, noMip, index);
}
