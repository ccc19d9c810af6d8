#pragma once
// Map slots: a texture with the description of the map it came from, built from database
// maps, model maps and the file packers, and freed.

#include <cstdint>

#include "CORE/Gfx/GfxContext.h"

struct sGDBMAP;
struct _GDB_DELMOR_MAP;

// Info flags.
enum : uint8_t {
    MAPINFO_MIPMAPPED = 2,
    MAPINFO_ALPHA = 4,
    MAPINFO_MAPFLAG_800 = 16,
    MAPINFO_LOD_SET = 32, // the drawing code set the level of detail
    MAPINFO_SHARED = 64,  // the texture and description belong to a file packer
};

// Kinds: they select the alpha blend of a bind and how alpha is converted.
enum : uint8_t {
    MAPKIND_FONT = 0,
    MAPKIND_SHADOW = 1,
    MAPKIND_HIGH = 2, // slot index 97 or more
    MAPKIND_NORMAL = 3,
    MAPKIND_ADDITIVE = 4,
};

// Map formats and the map flag each needs.
enum : int16_t {
    GDB_MAP_FMT_8_PAL = 1,
    GDB_MAP_FMT_4_PAL = 2,
    GDB_MAP_FMT_4_4_PAL = 4,
    GDB_MAP_FMT_16 = 8,
    GDB_MAP_FMT_24 = 16,
    GDB_MAP_FMT_32 = 32,
    GDB_MAP_FMT_DDS = 64,
};

// Map flags read by the builders.
enum : uint16_t {
    GDB_MAP_COLOUR_KEY = 1,
    GDB_MAP_WHITE_ALPHA = 2,
    GDB_MAP_HAS_4_PAL = 4,
    GDB_MAP_FONT = 8,
    GDB_MAP_MIPMAPPED = 0x10,
    GDB_MAP_HAS_8_PAL = 0x20,
    GDB_MAP_HAS_16 = 0x40,
    GDB_MAP_HAS_24 = 0x80,
    GDB_MAP_HAS_32 = 0x100,
    GDB_MAP_WHITE_PALETTE = 0x200,
    GDB_MAP_NO_MIPS = 0x400,
    GDB_MAP_FLAG_800 = 0x800,
    GDB_MAP_DIRECT = 0x2000,
};

// Builds from a model map (3-byte palette entries) through a database map record.
int ps2_sys_BuildMapSlot(PS2_MAPSLOT* slot, _GDB_DELMOR_MAP* map, int noMip, short index);
int ps2_sys_BuildMapSlotFromPacker(PS2_MAPSLOT* slot, sGDBMAP* map, bool shadow);
// A slot whose description exists, for pixels written later.
void ps2_sys_BuildMapSlotDirect(PS2_MAPSLOT* slot, sGDBMAP* map);
void SetRegions(sGDBMAP* map, PS2_MAPSLOT* slot);
void ps2_sys_SetCreateMipMaps(int on);
void ps2_sys_SetResidentTexture(int on);

extern int32_t gbCreateMipMaps;
