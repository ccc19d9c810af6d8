// Binding map slots for drawing, and the platform context's map-slot operations.

#include <cmath>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Printf.h"

namespace {

constexpr uint64_t kAlphaBlend = 0x44;    // (Cs - Cd) x As + Cd
constexpr uint64_t kAlphaAdditive = 0x48; // Cs x As + Cd
constexpr uint64_t kAlphaShadow = 0x81;   // (Cd - Cs) x As
constexpr int32_t kPrimTme = 0x10;
// SetMap unbinds on this index, GetFreeMapSlot answers with it when nothing is free, and
// CheckTexelVisible takes it for no texture at all.
constexpr int kNoSlot = 255;
constexpr uint32_t kSlotPtrSize = 32;

// The mode the bound slot was bound with.
uint8_t gLastMode = 0xFF;

// The slot's kind goes before the mode: an additive or shadow slot keeps its own blend whatever
// mode is asked for. Mode 1 makes the other kinds additive, and so too a slot without a
// description, which counts as kind -1.
uint64_t alphaFor(const PS2_MAPSLOT* slot, unsigned char mode) {
    const int kind = slot && slot->info ? slot->info->Kind : -1;
    if (kind == MAPKIND_ADDITIVE) {
        return kAlphaAdditive;
    }
    if (kind == MAPKIND_SHADOW) {
        return kAlphaShadow;
    }
    return mode == 1 ? kAlphaAdditive : kAlphaBlend;
}

// Sends the whole of iG_GSPrimReg, so a caller changes its bits there first and then calls this.
// Room is reserved before the block is opened, as with the other register writes here.
void writePrmode() {
    CDMA::EnsureRoom(6);
    CDMA::AddRegBlock(1);
    CDMA::AddReg(GS_PRMODE, static_cast<uint32_t>(iG_GSPrimReg));
}

float cameraFov() {
    return pPS2Context ? pPS2Context->CamFov : 0.0f;
}

} // namespace

// uGCurrentAlpha1 mirrors the last blend sent, and an equal value is not sent again. Code that
// writes GS_ALPHA_1 on its own must update the mirror too, or a needed write would be skipped
// here.
void ps2_sys_WriteAlpha1(uint64_t value) {
    if (uGCurrentAlpha1 != value) {
        CDMA::EnsureRoom(6);
        CDMA::AddRegBlock(1);
        CDMA::AddReg(GS_ALPHA_1, value);
        uGCurrentAlpha1 = value;
    }
}

// Changes the blend alone. The texture and the texture bit of iG_GSPrimReg stay as the last bind
// left them, which is why it serves for a mode change on a slot already bound.
void ps2_sys_SetCurrentMapSlot2(unsigned char mode, PS2_MAPSLOT* slot, float, int) {
    ps2_sys_WriteAlpha1(alphaFor(slot, mode));
}

// A full bind happens when the slot pointer differs from pGMapPrevSlot. With the same pointer, a
// new mode resends only the blend, and the same mode sends nothing. The comparison is by address,
// so new contents in the same slot do not cause a bind by themselves.
void ps2_sys_SetCurrentMapSlot(unsigned char mode, PS2_MAPSLOT* slot, float k, int) {
    if (slot != pGMapPrevSlot) {
        pGMapPrevSlot = slot;
        gLastMode = mode;
        if (slot && slot->info && slot->texture) {
            ps2_sys_WriteAlpha1(alphaFor(slot, mode));
            iG_GSPrimReg |= kPrimTme;
            writePrmode();
            // The level-of-detail value shifts with the camera's field of view and is unchanged at
            // 1.2. With k at -5 and CamFov at 0.8 it becomes -5 - 0.4 * 3 = -6.2. Without a
            // context the field of view counts as 0, which takes 3.6 off k.
            slot->texture->SetTexture(k - (1.2f - cameraFov()) * 3.0f, 0);
        } else {
            // A null slot, or one lacking its description or texture, draws untextured. The
            // texture bit has to be cleared, or the previous slot's texture would still be
            // applied.
            ps2_sys_WriteAlpha1(kAlphaBlend);
            iG_GSPrimReg &= ~kPrimTme;
            writePrmode();
        }
    } else if (mode != gLastMode) {
        ps2_sys_SetCurrentMapSlot2(mode, slot, k, 0);
        gLastMode = mode;
    }
}

// Slot indices come from level data: anything outside -1..255 answers as an empty slot.
static PS2_MAPSLOT* contextSlot(sPS2CONTEXT* state, int slot) {
    if (!state || slot < -1 || slot >= kGfxMapSlots) {
        return nullptr;
    }
    // Index -1 names the spare slot, which lies outside the MapSlots array.
    return slot == -1 ? &state->SpareMapSlot : &state->MapSlots[slot];
}

static const sGDBMAP_REGION* regionOf(const PS2_MAPSLOT* s, unsigned int region) {
    return s && s->info && s->regions && region < s->info->RegionCount ? &s->regions[region]
                                                                       : nullptr;
}

void cGFXCONTEXT_PS2::SetMap(int slot) {
    // Every negative index and 255 unbind here, so the spare slot that contextSlot gives for -1
    // cannot be bound through this call.
    PS2_MAPSLOT* s = slot < 0 || slot == kNoSlot ? nullptr : contextSlot(pState, slot);
    ps2_sys_SetCurrentMapSlot(0, s, -5.0f, 0);
}

void cGFXCONTEXT_PS2::SetMapSlot(sGDBMAP* map, int slot) {
    PS2_MAPSLOT* s = contextSlot(pState, slot);
    if (!s) {
        return;
    }
    // The slot's earlier contents go first; the texture is the map's and stays with it.
    ps2_sys_FreeMapSlot(s);
    if (!map) {
        return;
    }
    // A font map's pixels are its font record, not a texture: the slot stays empty. Level data
    // reach this with whatever map a missing name fell back to.
    if (map->flags & GDB_MAP_FONT) {
        hlpERROR("SetMapSlot: font map refused for slot %d", slot);
        return;
    }
    auto* info = static_cast<PS2_MAPINFO*>(gfxContextAlloc(sizeof(PS2_MAPINFO)));
    if (!info) {
        return;
    }
    // Flags is only or-ed into below and RegionCount is not set in this method, so both rely on
    // starting from zero.
    std::memset(info, 0, sizeof(*info));
    info->Width = map->width;
    info->Height = map->height;
    info->Bpp = 8;
    info->AverageColor = map->averageColor;
    if (map->flags & (GDB_MAP_COLOUR_KEY | GDB_MAP_WHITE_ALPHA)) {
        info->Flags |= MAPINFO_ALPHA;
    }
    if (map->flags & GDB_MAP_FLAG_800) {
        info->Flags |= MAPINFO_MAPFLAG_800;
    }
    // The limit is inclusive: slot 96 is MAPKIND_NORMAL and slot 97 is MAPKIND_HIGH. The spare
    // slot, -1, comes out as normal.
    info->Kind = slot == -2 ? MAPKIND_SHADOW : slot >= 97 ? MAPKIND_HIGH : MAPKIND_NORMAL;
    s->info = info;
    SetRegions(map, s);
    // For a map that is not a font, pixels points to a CPS2_Texture object and not to raw texels.
    s->texture = static_cast<CPS2_Texture*>(map->pixels);
    s->flags = info->Flags;
    s->surfaceType = uint8_t(map->surfaceType);
    s->index[0] = s->index[1] = kNoSlot;
}

int cGFXCONTEXT_PS2::SetAlphaMapSlot(sGDBMAP*, sGDBMAP*, int) {
    hlpTRACE(2, __FILE__, __LINE__, "\"cGFXCONTEXT_PS2::SetAlphaMapSlot\"");
    return 0;
}

// Frees the database range only; the spare slot and the slots from kGfxDatabaseMapSlots up keep
// their contents.
int cGFXCONTEXT_PS2::ResetMapSlots() {
    if (pState) {
        for (int i = 0; i < kGfxDatabaseMapSlots; ++i) {
            ps2_sys_FreeMapSlot(&pState->MapSlots[i]);
        }
    }
    return 1;
}

int cGFXCONTEXT_PS2::GetNumRegion(int slot) {
    const PS2_MAPSLOT* s = contextSlot(pState, slot);
    return s && s->info ? s->info->RegionCount : 0;
}

// Both sizes are written even on failure, as 0, so a caller that ignores the result still reads
// defined values. Either pointer may be null.
int cGFXCONTEXT_PS2::GetRegionSize(int slot, unsigned int region, int* w, int* h) {
    const sGDBMAP_REGION* r = regionOf(contextSlot(pState, slot), region);
    // A region past the count has no size.
    if (w) {
        *w = r ? r->x1 - r->x0 : 0;
    }
    if (h) {
        *h = r ? r->y1 - r->y0 : 0;
    }
    return r ? 1 : 0;
}

// Rewrites the coordinates in place, from fractions of the region to fractions of the whole map. A
// region from x 16 to 48 on a map 64 wide gives u0 = 16.5 / 64 and du = 0.5, so u 0.5 becomes
// about 0.508. Calling it twice on the same array would apply the region twice.
int cGFXCONTEXT_PS2::Region2UV(int slot, unsigned int region, sGFXUV* uv, unsigned int count) {
    const PS2_MAPSLOT* s = contextSlot(pState, slot);
    const sGDBMAP_REGION* r = regionOf(s, region);
    // A region is found only in a slot that has a description, so s->info can be read once r is
    // known not to be null.
    if (!r || !uv || s->info->Width <= 0 || s->info->Height <= 0) {
        return 0;
    }
    const float w = float(s->info->Width), h = float(s->info->Height);
    const float u0 = (float(r->x0) + 0.5f) / w, v0 = (float(r->y0) + 0.5f) / h;
    const float du = float(r->x1 - r->x0) / w, dv = float(r->y1 - r->y0) / h;
    // A count of 0 still converts one pair, so uv must have room for at least one.
    for (unsigned int i = 0; i < (count ? count : 1); ++i) {
        uv[i].u = u0 + uv[i].u * du;
        uv[i].v = v0 + uv[i].v * dv;
    }
    return 1;
}

// A slot is free when it has no texture, even if it still holds a description. The answer is 255
// when all are taken or there is no context.
int cGFXCONTEXT_PS2::GetFreeMapSlot() {
    for (int i = 0; pState && i < kGfxDatabaseMapSlots; ++i) {
        if (!pState->MapSlots[i].texture) {
            return i;
        }
    }
    return kNoSlot;
}

int cGFXCONTEXT_PS2::SetFxMaps(sGFXFXMAPID* ids) {
    if (pState && ids) {
        pState->FxMaps = *ids;
    }
    return 1;
}

void cGFXCONTEXT_PS2::RebuildDynMap(int slot, sGFXDYNMAP* map) {
    PS2_MAPSLOT* s = contextSlot(pState, slot);
    if (!s || !s->info || !s->texture || !map || !map->pIndices || !map->pAlpha || !map->pPalette) {
        return;
    }
    CPS2_Texture& t = *s->texture;
    const STexHeader* h = t.mpHeader;
    // The map's pixels go into the texture as they stand: only a map of the slot's own size.
    if (!h || !t.mapLevels[0] || map->Width != h->width || map->Height != h->height ||
        map->Width != uint16_t(s->info->Width) || map->Height != uint16_t(s->info->Height)) {
        hlpERROR("RebuildDynMap: map of %ux%u refused for slot %d", map->Width, map->Height, slot);
        return;
    }
    // Only level 0 is rewritten below. The smaller levels still hold the old picture, so the
    // texture is cut to one level before its registers are set.
    s->info->Flags &= uint8_t(~MAPINFO_MIPMAPPED);
    t.mpHeader->mipCount = 1;
    t.SetGSRegisters(0.0f, 0);
    if (map->Mode == 1) {
        const size_t texels = size_t(map->Width) * map->Height;
        const uint8_t* pal = map->pPalette;
        uint8_t* out = t.mapLevels[0];
        switch (s->info->Bpp) {
            case 8:
                if (t.mpPalette) {
                    // The map's palette has three bytes an entry and the texture's has four. Entry
                    // 2 is read from pal[6] to pal[8] and lands in entries[8] to entries[10], with
                    // alpha 128, which the GS takes as fully opaque. pAlpha has no part in this
                    // depth.
                    uint8_t entries[1024];
                    for (int i = 0; i < 256; ++i) {
                        entries[4 * i] = pal[3 * i];
                        entries[4 * i + 1] = pal[3 * i + 1];
                        entries[4 * i + 2] = pal[3 * i + 2];
                        entries[4 * i + 3] = 128;
                    }
                    t.SetPalette(entries);
                }
                std::memcpy(out, map->pIndices, texels);
                break;
            case 24:
                for (size_t i = 0; i < texels; ++i) {
                    std::memcpy(out + 3 * i, pal + 3 * map->pIndices[i], 3);
                }
                break;
            case 32:
                // Here each texel brings its own alpha, copied from pAlpha unscaled, so the caller
                // supplies it in the range the texture uses.
                for (size_t i = 0; i < texels; ++i) {
                    std::memcpy(out + 4 * i, pal + 3 * map->pIndices[i], 3);
                    out[4 * i + 3] = map->pAlpha[i];
                }
                break;
            default:
                scePrintf("Error - unsupported Dynamic map bitdepth\n");
                break;
        }
    }
    s->info->Flags &= uint8_t(~MAPINFO_MIPMAPPED);
}

int cGFXCONTEXT_PS2::GetMapSlotSize(int slot, int* w, int* h) {
    const PS2_MAPSLOT* s = contextSlot(pState, slot);
    if (w) {
        *w = s && s->info ? s->info->Width : 0;
    }
    if (h) {
        *h = s && s->info ? s->info->Height : 0;
    }
    return 1;
}

int cGFXCONTEXT_PS2::GetMapSlotFlags(int slot) {
    const PS2_MAPSLOT* s = contextSlot(pState, slot);
    return s && s->info ? s->info->Flags : 0;
}

int cGFXCONTEXT_PS2::GetMapSlotSurfaceType(int slot) {
    const PS2_MAPSLOT* s = contextSlot(pState, slot);
    return s ? s->surfaceType : 0;
}

GFX_COLOR cGFXCONTEXT_PS2::GetMapSlotAverageColor(int slot) {
    const PS2_MAPSLOT* s = contextSlot(pState, slot);
    return s && s->info ? s->info->AverageColor : 0;
}

// Answers nonzero for a visible texel: the result is the mask bit itself, not 1. The mask holds
// one bit a texel, highest bit first, with rows following each other unpadded. On a map 64 wide, u
// 0.5 and v 0 give x = 31, which is byte 3, bit 0x01. Without a mask or a usable size everything
// counts as visible.
int cGFXCONTEXT_PS2::CheckTexelVisible(int slot, float u, float v) {
    const PS2_MAPSLOT* s = slot == kNoSlot ? nullptr : contextSlot(pState, slot);
    if (!s || !s->texelMask || !s->info || s->info->Width <= 0 || s->info->Height <= 0) {
        return 1;
    }
    const int w = s->info->Width, h = s->info->Height;
    // Coordinates are wrapped before they become integers, so any float is safe.
    auto wrapped = [](float t, int size) {
        const double c = std::trunc(double(t) * double(size - 1));
        return std::isfinite(c) ? int(std::fmod(c, double(size))) : 0;
    };
    int x = wrapped(u, w);
    int y = wrapped(v, h);
    // fmod keeps the sign of its input, so a negative coordinate is brought back into the map: u
    // -0.5 on a width of 64 gives -31 and then 33.
    x += x < 0 ? w : 0;
    y += y < 0 ? h : 0;
    const int i = y * w + x;
    return s->texelMask[i / 8] & (0x80 >> (i % 8));
}

void cGFXCONTEXT_PS2::LoadShadowMap(int, unsigned short, const unsigned char*) {}

// The kind picks the table, and slot counts from the start of that table: shadow slot 0 is
// MapSlots[kGfxShadowMapSlotBase]. An index out of range stores a null pointer, while the size
// reported is 32 in every case, so callers must test the pointer.
int cGFXCONTEXT_PS2::GetMapSlotPtr(int slot, unsigned int kind, void** data, unsigned int* size) {
    void* p = nullptr;
    switch (kind) {
        case 1:
            p = slot >= 0 && slot < kGfxShadowMapSlots
                    ? contextSlot(pState, kGfxShadowMapSlotBase + slot)
                    : nullptr;
            break;
        case 2:
            p = pState && slot >= 0 && slot < kGfxFontSlots ? &pState->Fonts[slot] : nullptr;
            break;
        case 3:
            p = ps2_sysGetDelMorSlotPtr(slot);
            break;
        default:
            p = contextSlot(pState, slot);
            break;
    }
    if (data) {
        *data = p;
    }
    if (size) {
        *size = kSlotPtrSize;
    }
    return int(kSlotPtrSize);
}
