/*
 * Reads a scene's model maps from its chunks and ties each to a model map id and the slot of that
 * id. Native maps go to the graphics loader as they are and are registered with the resulting
 * texture. Development maps are read as palette and indices, merged with an alpha channel if one
 * is waiting, and passed to the slot builder. That channel is shared static state, so its chunk
 * has to be read before the map it belongs to. Environment maps of the development loader share a
 * single id, claimed by the first one.
 */
#include "CORE/Gdb/DelMorMaps.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorRead.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/PS2/FilePacker.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "Host/Kernel/Printf.h"

_GDB_DELMOR_MAP* g_DelMorMapId[DELMOR_MAP_IDS];
int gEnvMapslot = -1;

namespace {

constexpr uint32_t kMaxSide = 256;
constexpr uint32_t kPaletteEntries = 256;
// Slot builders may read a palette as 256 four-byte entries.
constexpr uint32_t kPaletteBytes = 1024;

// Pixel layouts as DML_LoadMap records them: one index byte with a palette, three colour bytes, or
// four bytes with alpha.
enum : uint32_t { kIndexed = 4, kTrueColour = 8, kRgba = 1 };

// The 16-byte description a model map slot carries.
struct MapInfo {
    int16_t Width;
    int16_t Height;
    int16_t BitsPerPixel;
    uint8_t Flags;
    uint8_t Kind;
    uint32_t AverageColour;
    uint8_t RegionCount;
    uint8_t Pad[3];
};
// gfxDelMorSetMap hands this struct out cast to PS2_MAPINFO, so its size and field order are a
// contract with whoever reads it through that type.
static_assert(sizeof(MapInfo) == 16);

// Separate alpha channel waiting for the next development map.
struct {
    uint32_t Width, Height;
    // Non-null means a channel is waiting; the two sizes count only then.
    uint8_t* Values;
} gAlpha;

bool packerHoldsData(const CFilePacker& packer) {
    return packer.miActive > 0;
}

_GDB_DELMOR_MAP* mapOf(_GDB_DELMOR_SCENE* scene, int map) {
    return scene && scene->pMaps && map >= 0 && map < scene->MapCount ? &scene->pMaps[map]
                                                                      : nullptr;
}

int firstFreeId() {
    for (int id = 0; id < DELMOR_MAP_IDS; ++id) {
        if (!g_DelMorMapId[id]) {
            return id;
        }
    }
    return -1;
}

// Rebuilds the header of the innermost open chunk from the reader's stack, as readHead wants one;
// with no chunk open both fields are 0.
bool readWords(sUFO* ufo, uint32_t* out, unsigned count) {
    const sUFO_ChunkHeader h{ufo->top ? ufo->top->id : 0, ufo->top ? ufo->top->size : 0};
    return delmor::readHead(ufo, h, out, 4 * count, "Model map");
}

// Takes the pointer by reference because callers count on it being null afterwards: DML_LoadMap
// stores indices and palette in the record even after freeing them.
template <class P> void freeGfx(P& p) {
    gfxContextFree(p);
}

// Sizes are 64-bit so that a product from file values is refused rather than wrapped: 65536 x
// 65536 would be 0 in 32 bits. Zero, or more than the allocator's int can hold, gives null.
uint8_t* gfxBytes(uint64_t bytes) {
    return bytes && bytes <= 0x7FFFFFFF ? static_cast<uint8_t*>(gfxContextAlloc(int(bytes)))
                                        : nullptr;
}

} // namespace

// Weak, so a definition elsewhere in the program takes its place at link time.
__attribute__((weak)) void ps2_sys_LoadDMMTexture(_GDB_DELMOR_MAP* map, int id) {
    if (PS2_MAPSLOT* slot = ps2_sysGetDelMorSlotPtr(id)) {
        ps2_sys_BuildMapSlot(slot, map, 0, -1);
    }
}

// Null has several causes. A bad map index changes nothing, and a full id table leaves Id at -1.
// If only the description cannot be allocated, the map stays registered with a valid Id and its
// slot still gets the texture.
PS2_MAPINFO* gfxDelMorSetMap(_GDB_DELMOR_SCENE* scene, int map, CPS2_Texture* texture,
                             uint32_t width, uint32_t height) {
    _GDB_DELMOR_MAP* m = mapOf(scene, map);
    if (!m) {
        return nullptr;
    }
    const int id = firstFreeId();
    m->Id = id;
    if (id < 0) {
        hlpERROR("\"Model map\": all %d ids taken", DELMOR_MAP_IDS);
        return nullptr;
    }
    g_DelMorMapId[id] = m;
    m->Width = width;
    m->Height = height;
    m->Flags = 0;
    auto* info = static_cast<MapInfo*>(gfxContextAlloc(sizeof(MapInfo)));
    if (info) {
        info->Width = int16_t(width);
        info->Height = int16_t(height);
        info->BitsPerPixel = 8;
        info->Flags = 0;
        info->Kind = 3;
    }
    PS2_MAPSLOT* slot = ps2_sysGetDelMorSlotPtr(id);
    if (slot) {
        slot->info = reinterpret_cast<PS2_MAPINFO*>(info);
        slot->texture = texture;
    }
    return reinterpret_cast<PS2_MAPINFO*>(info);
}

void LoadMap(sUFO* ufo, sMEMX*, _GDB_DELMOR_SCENE* scene, int map, bool extra) {
    _GDB_DELMOR_MAP* m = mapOf(scene, map);
    uint32_t w[4] = {0, 0, 0, 0};
    if (m && readWords(ufo, w, extra ? 4 : 3)) {
        m->Width = w[1];
        m->Height = w[2];
        m->Flags = 0;
        // Marks the map as unregistered, so that DML_FreeBitmap leaves the slots alone if no
        // texture follows.
        m->Id = -1;
        m->Extra = extra ? w[3] : 0;
        m->pPixels = nullptr;
        // The first word picks the bytes per pixel: 1 gives 3, 2 gives 4, and any other value
        // gives size 0 and no texture. A 128 x 64 map of kind 2 takes 32768 bytes.
        const uint64_t bytes = w[0] == 1 ? 3 : w[0] == 2 ? 4 : 0;
        const uint64_t size = uint64_t(w[1]) * w[2] * bytes;
        if (size) {
            CPS2_Texture* texture =
                gfxLoadNativeMap(unsigned(std::min<uint64_t>(size, 0xFFFFFFFFu)), w[1], w[2]);
            // The record and description get sides capped at 256, while the native loader above
            // receives the sizes from the file.
            gfxDelMorSetMap(scene, map, texture, std::min(w[1], kMaxSide),
                            std::min(w[2], kMaxSide));
        }
    }
    // Reached on success and failure alike, so the chunk is closed and the stream stands at the
    // next one.
    ufoSkipChunk(ufo);
}

void LoadMapDDS(sUFO* ufo, sMEMX*, _GDB_DELMOR_SCENE* scene, int map) {
    const uint32_t payload = ufo->top ? ufo->top->size : 0;
    uint32_t size[2] = {0, 0};
    if (strmImageRead(size, sizeof(size)) == sizeof(size) && mapOf(scene, map)) {
        // Here the loader gets the capped sides too: 1024 x 512 becomes 256 x 256. The byte count
        // stays that of the whole chunk.
        const uint32_t w = std::min(size[0], kMaxSide), h = std::min(size[1], kMaxSide);
        gfxDelMorSetMap(scene, map, gfxLoadNativeMap(payload, w, h), w, h);
    }
    ufoSkipChunk(ufo);
}

void DML_FreeBitmap(sMEMX*, _GDB_DELMOR_MAP* map) {
    if (!map) {
        return;
    }
    // Id goes back to -1 once the slot is released, so a second call cannot free a slot that has
    // since passed to another map.
    if (map->Id >= 0 && map->Id < DELMOR_MAP_IDS) {
        if (PS2_MAPSLOT* slot = ps2_sysGetDelMorSlotPtr(map->Id)) {
            ps2_sys_FreeMapSlot(slot);
        }
        g_DelMorMapId[map->Id] = nullptr;
        map->Id = -1;
    }
    freeGfx(map->pPixels);
    freeGfx(map->pPalette);
}

// Only forgets the registrations; slots, pixels and palettes are not freed here.
void ps2_sys_DML_Reset() {
    std::fill(std::begin(g_DelMorMapId), std::end(g_DelMorMapId), nullptr);
    gEnvMapslot = -1;
}

void ps2_sys_DML_ReadAlphaChannel(sUFO* ufo, _GDB_DELMOR_SCENE*, int, sMEMX*) {
    if (!packerHoldsData(TexPacker)) {
        uint32_t size[2] = {0, 0};
        if (readWords(ufo, size, 2)) {
            // A channel that no map has claimed is replaced by the new one.
            freeGfx(gAlpha.Values);
            const uint64_t bytes = uint64_t(size[0]) * size[1];
            gAlpha.Values = gfxBytes(bytes);
            if (gAlpha.Values &&
                ufoReadPieces(ufo, gAlpha.Values, unsigned(bytes), 1, unsigned(bytes)) == bytes) {
                // The sizes are set only once every byte has arrived; a short read drops the
                // channel.
                gAlpha.Width = size[0];
                gAlpha.Height = size[1];
            } else {
                hlpERROR("\"Model map\": alpha channel of %u x %u refused", size[0], size[1]);
                freeGfx(gAlpha.Values);
            }
        }
    }
    ufoSkipChunk(ufo);
}

// The four head words are width, height, the value kept in Extra, and the number of palette
// entries in the file. When the packer holds data or the shared environment map exists, pixels are
// not read, but the map is still recorded.
void DML_LoadMap(sUFO* ufo, sMEMX*, _GDB_DELMOR_SCENE* scene, int map, int) {
    _GDB_DELMOR_MAP* m = mapOf(scene, map);
    uint32_t head[4] = {0, 0, 0, 0};
    if (!m || !readWords(ufo, head, 4)) {
        ufoSkipChunk(ufo);
        // The waiting alpha belonged to this map and must not attach itself to the next one.
        freeGfx(gAlpha.Values);
        return;
    }
    const uint32_t width = head[0], height = head[1];
    bool env = false;
    // A map counts as an environment map when a material refers to it in one of these fields, so
    // the scene's materials must be loaded before its maps.
    for (uint32_t i = 0; i < scene->MaterialCount; ++i) {
        const _GDB_DELMOR_MATERIAL& mt = scene->pMaterials[i];
        env = env || mt.MapIndex2 == map || mt.EnvironmentMap == map || mt.MapIndex3 == map;
    }
    const bool packed = packerHoldsData(TexPacker);
    const bool sharedEnv = env && gEnvMapslot >= 0;
    uint8_t* palette = nullptr;
    uint8_t* indices = nullptr;
    if (!packed && !sharedEnv) {
        // Indices are bytes: a full palette of 256 entries keeps every one inside it.
        palette = gfxBytes(kPaletteBytes);
        indices = gfxBytes(uint64_t(width) * height);
        const uint32_t entries = std::min(head[3], kPaletteEntries);
        const uint64_t pixels = uint64_t(width) * height;
        if (!palette || !indices ||
            ufoReadPieces(ufo, palette, entries * 3, 1, entries * 3) != entries * 3) {
            freeGfx(palette);
            freeGfx(indices);
        } else {
            std::memset(palette + entries * 3, 0, kPaletteBytes - entries * 3);
            if (head[3] > entries) {
                uint8_t sink[3];
                // Entries past 256 are read and dropped because the indices follow the palette
                // directly. With 300 entries, 768 bytes are kept and 44 * 3 = 132 discarded.
                for (uint32_t e = entries; e < head[3]; ++e) {
                    if (ufoReadPieces(ufo, sink, 3, 1, 3) != 3) {
                        break;
                    }
                }
            }
            if (ufoReadPieces(ufo, indices, unsigned(pixels), 1, unsigned(pixels)) != pixels) {
                hlpERROR("\"Model map\": %u x %u indices refused", width, height);
                freeGfx(palette);
                freeGfx(indices);
            }
        }
    }
    // The chunk is finished with here; everything below works on memory alone.
    ufoSkipChunk(ufo);
    int id = sharedEnv ? gEnvMapslot : firstFreeId();
    const bool firstEnv = env && !sharedEnv && id >= 0;
    if (firstEnv) {
        gEnvMapslot = id;
    }
    if (id >= 0) {
        g_DelMorMapId[id] = m;
    }
    m->Width = width;
    m->Height = height;
    m->Id = id;
    m->Flags = kIndexed;
    m->Extra = head[2];
    m->pPixels = indices;
    m->pPalette = palette;
    if (gAlpha.Values) {
        if (gAlpha.Width != width || gAlpha.Height != height) {
            scePrintf("WARNING - DMM Alpha channel size mismatch\n");
            uint8_t* resampled = gfxBytes(uint64_t(width) * height);
            for (uint32_t y = 0; resampled && y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    // Nearest-sample scaling: for a map 128 wide and alpha 64 wide, x = 5 reads
                    // column 5 * 64 / 128 = 2.
                    const uint64_t sx = uint64_t(x) * gAlpha.Width / width;
                    const uint64_t sy = uint64_t(y) * gAlpha.Height / height;
                    resampled[uint64_t(y) * width + x] = gAlpha.Values[sy * gAlpha.Width + sx];
                }
            }
            freeGfx(gAlpha.Values);
            gAlpha.Values = resampled;
        }
        if (!packed && gAlpha.Values && indices) {
            // Alpha turns the map into four-byte pixels at half size, each the mean of a 2 x 2
            // block. Reds 10, 20, 30 and 41 sum to 101 and give 25. An odd last row or column is
            // dropped, and a side of 1 yields no image, so the map stays indexed.
            const uint32_t w2 = width / 2, h2 = height / 2;
            uint8_t* image = gfxBytes(uint64_t(w2) * h2 * 4);
            for (uint32_t y = 0; image && y < h2; ++y) {
                for (uint32_t x = 0; x < w2; ++x) {
                    float sum[4] = {0, 0, 0, 0};
                    for (uint32_t k = 0; k < 4; ++k) {
                        // k walks the block row by row: with width 8, x = 1, y = 1 and k = 3 the
                        // index is 3 * 8 + 2 + 1 = 27.
                        const uint64_t at = uint64_t(2 * y + k / 2) * width + 2 * x + k % 2;
                        const uint8_t* c = palette + 3 * indices[at];
                        sum[0] += c[0];
                        sum[1] += c[1];
                        sum[2] += c[2];
                        sum[3] += gAlpha.Values[at];
                    }
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        image[(uint64_t(y) * w2 + x) * 4 + ch] = uint8_t(sum[ch] * 0.25f);
                    }
                }
            }
            if (image) {
                m->Width = w2;
                m->Height = h2;
                m->Flags = kRgba;
                // The record is pointed at the new image before the indices it held are freed.
                m->pPixels = image;
                m->pPalette = nullptr;
                freeGfx(indices);
                freeGfx(palette);
            }
        }
    } else if (firstEnv && indices) {
        // The first environment map without alpha is expanded to three bytes per pixel, so it no
        // longer needs its palette. If the allocation fails it stays indexed.
        const uint64_t pixels = uint64_t(width) * height;
        uint8_t* rgb = gfxBytes(pixels * 3);
        for (uint64_t i = 0; rgb && i < pixels; ++i) {
            std::memcpy(rgb + 3 * i, palette + 3 * indices[i], 3);
        }
        if (rgb) {
            m->pPixels = rgb;
            m->pPalette = nullptr;
            m->Flags = (m->Flags & ~kIndexed) | kTrueColour;
            freeGfx(indices);
            freeGfx(palette);
        }
    }
    if (id >= 0 && id == gEnvMapslot) {
        scePrintf("env map\n");
    }
    if (id >= 0) {
        ps2_sys_LoadDMMTexture(m, id);
    }
    // This has to follow the slot builder, which is given the record. An environment map with
    // pixels keeps them until DML_FreeBitmap.
    if (!packed && !(env && m->pPixels)) {
        freeGfx(m->pPixels);
        freeGfx(m->pPalette);
    }
    // An alpha channel serves one map only, used or not.
    freeGfx(gAlpha.Values);
}

// Only prints a message; it takes no reader, so no chunk is consumed.
void DML_LoadMapDDS() {
    scePrintf("PS2 Stub: DML_LoadMapDDS\n");
}

void DML_LoadMap32() {
    scePrintf("PS2TODO : DML_LoadMap32\n");
}
