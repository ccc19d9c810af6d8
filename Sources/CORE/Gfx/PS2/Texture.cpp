/*
 * Builds PS2 textures and binds them to the GS. Pixels come from copied levels, a texture bank, a
 * packed file or a TGA picture; each successful path ends in Finish, which picks the texel
 * routines and derives register values and upload sizes from the header. SetTexture then takes one
 * of two streaming sets, queues the texture and adds the registers, combined with those of the
 * set, while UploadToSlot adds the palette and levels to the list. Ownership bits record which
 * blocks Destroy has to free, since bank and packed data are only borrowed.
 */
#include "CORE/Gfx/PS2/Texture.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/FilePacker.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "CORE/Gfx/PS2/TGALoader.h"
#include "CORE/Gfx/PS2/UtilityFunctions.h"
#include "Host/Gs/GsRegs.h"

namespace {

constexpr uint32_t kPalette4Bytes = 64;
constexpr uint32_t kPalette8Bytes = 1024;

// Exchanges bits 3 and 4: 8 becomes 16 and 16 becomes 8, while 0 to 7 and 24 to 31 stay. Doing it
// twice restores the index, so one table serves both to store a palette and to read it back.
constexpr uint16_t remap(int i) {
    return uint16_t((i & ~0x18) | (i & 0x08) << 1 | (i & 0x10) >> 1);
}
// The smallest power that covers the size: 64 gives 6 and 100 gives 7. Sizes of 0 and 1 give 0.
int ceilLog2(int size) {
    int n = 0;
    while ((1 << n) < size) {
        ++n;
    }
    return n;
}

// Any depth but 4 gets the 256-entry size, so callers ask only for depths up to 8.
uint32_t paletteBytes(int bpp) {
    return bpp == 4 ? kPalette4Bytes : kPalette8Bytes;
}

// The streaming set the last bind used: binds alternate between the two.
int gCurrentSet = 0;

// Palette in index order for texel reads (textures keep 8-bit palettes in CSM1 order).
uint8_t gReadPalette[kPalette8Bytes];

} // namespace

const uint16_t gc_us8BitPaletteRemap[256] = {
#define R8(b)                                                                                      \
    remap(b), remap(b + 1), remap(b + 2), remap(b + 3), remap(b + 4), remap(b + 5), remap(b + 6),  \
        remap(b + 7)
    R8(0),   R8(8),   R8(16),  R8(24),  R8(32),  R8(40),  R8(48),  R8(56),
    R8(64),  R8(72),  R8(80),  R8(88),  R8(96),  R8(104), R8(112), R8(120),
    R8(128), R8(136), R8(144), R8(152), R8(160), R8(168), R8(176), R8(184),
    R8(192), R8(200), R8(208), R8(216), R8(224), R8(232), R8(240), R8(248),
#undef R8
};
static_assert(remap(8) == 16 && remap(23) == 15);

// The last number is the size in quadwords: 16 x 16 entries of 4 bytes are 1024 bytes, or 64
// quadwords; 8 x 2 entries are 64 bytes, or 4.
STexUploadData s8BitPalUpl = {16, 16, 1, GS_PSMCT32, 64};
STexUploadData s4BitPalUpl = {8, 2, 1, GS_PSMCT32, 4};

// Twelve-bit two's complement with four fraction bits: -5 becomes 251 * 16 = 0xFB0, and kToFloat
// turns that back into -5.
int floatToK(float k) {
    return int((k < 0.0f ? k + 256.0f : k) * 16.0f);
}

float kToFloat(int k) {
    return float(k) * 0.0625f - ((k & 0x800) ? 256.0f : 0.0f);
}

uint32_t texLevelBytes(int width, int height, int bpp, int level) {
    const int w = width >> level, h = height >> level;
    // Zero marks a level with a side below TEX_MIN_SIDE, which texKeptBytes takes as the end of
    // the chain.
    return w >= TEX_MIN_SIDE && h >= TEX_MIN_SIDE ? uint32_t(w) * uint32_t(h) * uint32_t(bpp) / 8
                                                  : 0;
}

// Counts levels up to the first one that is too small, or up to TEX_MAX_LEVELS. The total covers
// pixels only, not the palette.
uint32_t texKeptBytes(int width, int height, int bpp, int mipCount, int* keptLevels) {
    uint32_t total = 0;
    int kept = 0;
    for (; kept < mipCount && kept < TEX_MAX_LEVELS; ++kept) {
        const uint32_t bytes = texLevelBytes(width, height, bpp, kept);
        if (!bytes) {
            break;
        }
        total += bytes;
    }
    if (keptLevels) {
        *keptLevels = kept;
    }
    return total;
}

CPS2_Texture::CPS2_Texture()
    : mpManagedSlot(nullptr), mpHeader(nullptr), miK(0), mapLevels{}, mpPalette(nullptr),
      mpGetTexel(nullptr), mpPutTexel(nullptr), mulTex0(0), mulTex1(0), mulMipTbp1(0),
      mulMipTbp2(0), maUploads{}, muOwned(0) {}

int CPS2_Texture::Bpp() const {
    return mpHeader ? PSM2BPP(mpHeader->psm) : 0;
}

// Sets up an empty header for the three create calls. It drops the old pointers without freeing
// them, so a texture in use needs Destroy first.
bool CPS2_Texture::Begin(int width, int height, int bpp, bool alpha, int mipCount) {
    mpHeader = static_cast<STexHeader*>(gfxContextAlloc(sizeof(STexHeader)));
    std::memset(mapLevels, 0, sizeof(mapLevels));
    mpPalette = nullptr;
    mpManagedSlot = nullptr;
    // Everything but the object's own bit is cleared, so that Destroy cannot free blocks of an
    // earlier texture.
    muOwned &= TEXOWN_OBJECT;
    if (!mpHeader) {
        return false;
    }
    muOwned |= TEXOWN_HEADER;
    STexHeader& h = *mpHeader;
    std::memset(&h, 0, sizeof(h));
    // Sides are held to 0..TEX_MAX_SIDE. The create calls therefore take their sizes from the
    // header and not from their arguments.
    width = width < TEX_MAX_SIDE ? width : TEX_MAX_SIDE;
    height = height < TEX_MAX_SIDE ? height : TEX_MAX_SIDE;
    width = width > 0 ? width : 0;
    height = height > 0 ? height : 0;
    h.width = uint16_t(width);
    h.height = uint16_t(height);
    h.psm = uint8_t(BPP2PSM(bpp));
    h.flags = bpp == 32 || alpha ? TEXHDR_ALPHA : 0;
    h.tw = uint16_t(ceilLog2(width));
    h.th = uint16_t(ceilLog2(height));
    miK = floatToK(-5.0f);
    int kept = 0;
    // The header records the levels kept, which can be fewer than asked for; later loops run to
    // that count.
    h.totalBytes = texKeptBytes(width, height, bpp, mipCount, &kept);
    h.mipCount = uint8_t(kept);
    if (bpp <= 8) {
        h.cpsm = GS_PSMCT32;
    }
    return true;
}

void CPS2_Texture::Finish() {
    switch (Bpp()) {
        case 4:
            mpGetTexel = GetTexel4;
            mpPutTexel = PutTexel4;
            break;
        case 8:
            mpGetTexel = GetTexel8;
            mpPutTexel = PutTexel8;
            break;
        case 16:
            mpGetTexel = GetTexel16;
            mpPutTexel = PutTexel16;
            break;
        case 24:
            mpGetTexel = GetTexel24;
            mpPutTexel = PutTexel24;
            break;
        case 32:
            mpGetTexel = GetTexel32;
            mpPutTexel = PutTexel32;
            break;
        default:
            // With no routine for the depth, ReadLevel refuses every texel read.
            mpGetTexel = mpPutTexel = nullptr;
            break;
    }
    SetGSRegisters(0.0f, 0);
}

int CPS2_Texture::Create(int width, int height, int bpp, bool alpha, int mipCount, uint8_t** levels,
                         uint8_t* palette, CFilePacker*, CFilePacker*) {
    if (!Begin(width, height, bpp, alpha, mipCount)) {
        return 0;
    }
    muOwned |= TEXOWN_PIXELS;
    const STexHeader& h = *mpHeader;
    // A level with no source is allocated but not filled. A failed allocation leaves its pointer
    // null without failing the call; SetTexture refuses to bind when level 0 is missing.
    for (int i = 0; i < h.mipCount; ++i) {
        const uint32_t bytes = texLevelBytes(h.width, h.height, bpp, i);
        mapLevels[i] = static_cast<uint8_t*>(gfxContextAlloc(int(bytes)));
        if (mapLevels[i] && levels && levels[i]) {
            std::memcpy(mapLevels[i], levels[i], bytes);
        }
    }
    if (bpp <= 8) {
        mpPalette = static_cast<uint8_t*>(gfxContextAlloc(int(paletteBytes(bpp))));
        if (mpPalette) {
            std::memset(mpPalette, 0, paletteBytes(bpp));
            // A 4-bit palette is copied in index order, while an 8-bit one goes through SetPalette
            // to be put in CSM1 order.
            if (palette && bpp == 4) {
                std::memcpy(mpPalette, palette, kPalette4Bytes);
            } else if (palette) {
                SetPalette(palette);
            }
        }
    }
    Finish();
    return 1;
}

int CPS2_Texture::CreateFromTextureBank(int width, int height, int bpp, bool alpha, int mipCount,
                                        uint8_t*& cursor) {
    if (!Begin(width, height, bpp, alpha, mipCount)) {
        return 0;
    }
    const STexHeader& h = *mpHeader;
    // The bank holds the palette first and then the levels, largest first. The cursor ends behind
    // them for the next texture: an 8-bit texture with one 64 x 64 level moves it by 1024 + 4096
    // bytes. TEXOWN_PIXELS is not set, so Destroy leaves the bank alone.
    if (bpp <= 8) {
        mpPalette = cursor;
        cursor += paletteBytes(bpp);
    }
    for (int i = 0; i < h.mipCount; ++i) {
        mapLevels[i] = cursor;
        cursor += texLevelBytes(h.width, h.height, bpp, i);
    }
    Finish();
    return 1;
}

int CPS2_Texture::CreateEmpty(int width, int height, int bpp, bool alpha, int mipCount) {
    if (!Begin(width, height, bpp, alpha, mipCount)) {
        return 0;
    }
    // Allocates like Create but writes nothing into the levels or the palette; the caller has to
    // fill them.
    muOwned |= TEXOWN_PIXELS;
    const STexHeader& h = *mpHeader;
    for (int i = 0; i < h.mipCount; ++i) {
        mapLevels[i] =
            static_cast<uint8_t*>(gfxContextAlloc(int(texLevelBytes(h.width, h.height, bpp, i))));
    }
    if (bpp <= 8) {
        mpPalette = static_cast<uint8_t*>(gfxContextAlloc(int(paletteBytes(bpp))));
    }
    Finish();
    return 1;
}

// Uses the packed data where it lies, with no ownership bits for header or pixels. The header may
// come from a packer of its own; otherwise it is the first thing in the data.
int CPS2_Texture::SetDataDirect(CFilePacker* data, CFilePacker* header) {
    std::memset(mapLevels, 0, sizeof(mapLevels));
    mpPalette = nullptr;
    mpManagedSlot = nullptr;
    muOwned &= TEXOWN_OBJECT;
    mpHeader = nullptr;
    if (!data) {
        return 0;
    }
    auto* h = static_cast<STexHeader*>((header ? header : data)->GetMem(sizeof(STexHeader)));
    if (!h) {
        return 0;
    }
    // The header comes from a prepared file: it must describe what the uploads can hold.
    const int bpp = PSM2BPP(h->psm);
    int kept = 0;
    // Level count and total are worked out again from the sides and the format. Both must equal
    // the stored ones, since the sizes taken from the packer below depend on them.
    const uint32_t total = texKeptBytes(h->width, h->height, bpp, h->mipCount, &kept);
    if (bpp == 0 || h->width > TEX_MAX_SIDE || h->height > TEX_MAX_SIDE || h->mipCount != kept ||
        h->totalBytes != total) {
        hlpERROR("Packed texture header refused: %ux%u, format %u, %u levels", h->width, h->height,
                 h->psm, h->mipCount);
        return 0;
    }
    mpHeader = h;
    miK = floatToK(-5.0f);
    // The order of these requests is the layout of the packed data: palette, then levels from the
    // largest down.
    if (bpp <= 8) {
        mpPalette = static_cast<uint8_t*>(data->GetMem(int(paletteBytes(bpp))));
    }
    for (int i = 0; i < kept; ++i) {
        mapLevels[i] =
            static_cast<uint8_t*>(data->GetMem(int(texLevelBytes(h->width, h->height, bpp, i))));
    }
    if ((bpp <= 8 && !mpPalette) || (kept && !mapLevels[kept - 1])) {
        hlpERROR("Packed texture data ends early");
        // Back to the empty state, so that later calls see no header and do nothing.
        std::memset(mapLevels, 0, sizeof(mapLevels));
        mpPalette = nullptr;
        mpHeader = nullptr;
        return 0;
    }
    Finish();
    return 1;
}

int CPS2_Texture::LoadTexture(const char* path) {
    CPS2_TGALoader tga;
    // Asks for red and blue exchanged and alpha halved, which is how the GS wants its pixels.
    if (!tga.Load(path, 1, 1)) {
        return 0;
    }
    const int bpp = tga.mHeader.bpp;
    int result = 0;
    if (bpp == 16 || bpp == 24 || bpp == 32) {
        uint8_t* levels[1] = {tga.mpPixels};
        // Create copies the pixels, so the loader's blocks can be released whatever the outcome.
        result = Create(tga.mHeader.width, tga.mHeader.height, bpp, false, 1, levels, nullptr,
                        nullptr, nullptr);
    }
    tga.Release();
    return result;
}

void CPS2_Texture::SetGSRegisters(float, int) {
    if (!mpHeader) {
        return;
    }
    const STexHeader& h = *mpHeader;
    const uint64_t psm = h.psm;
    // The address fields stay zero here, because the memory is known only once a set is chosen;
    // SetTexture ORs the set's values in.
    mulTex0 = uint64_t(TexDBW(h.psm, h.width, h.height)) << 14 | psm << 20 | uint64_t(h.tw) << 26 |
              uint64_t(h.th) << 30 | 1ull << 34;
    if (mpPalette) {
        mulTex0 |= uint64_t(h.cpsm) << 51 | 1ull << 61;
    }
    if (h.mipCount <= 1) {
        mulTex1 = 0x61 | 1ull << 32;
        mulMipTbp1 = mulMipTbp2 = 0;
    } else {
        // The field at bit 2 holds the highest level number, so four levels store 3.
        mulTex1 = uint64_t(h.mipCount - 1) << 2 | (h.flags & TEXHDR_NEAREST_MIPMAP ? 0x120 : 0x160);
        auto tbw = [&](int n) { return uint64_t(TexDBW(h.psm, h.width >> n, h.height >> n)); };
        // Widths for levels 1 to 3 go here and those for 4 and 5 in the next register. With level
        // 0 these are the six levels a set has room for.
        mulMipTbp1 = tbw(1) << 14 | tbw(2) << 34 | tbw(3) << 54;
        mulMipTbp2 = tbw(4) << 14 | tbw(5) << 34;
    }
    const int bpp = PSM2BPP(h.psm);
    for (int n = 0; n < TEX_MAX_LEVELS; ++n) {
        STexUploadData& u = maUploads[n];
        if (n >= h.mipCount) {
            // Clears the entries past the last level, so nothing remains from an earlier header.
            u = {};
            continue;
        }
        int w = h.width >> n, ht = h.height >> n, psmUp = h.psm, depth = bpp;
        // Sends the same bytes as 32-bit pixels of a smaller rectangle. For 64 x 64, 8 bits become
        // 32 x 32 (4096 bytes), 4 bits become 32 x 16 (2048) and 16 bits become 32 x 64 (8192).
        // Levels with a side below 16 keep their own format.
        if ((h.flags & TEXHDR_SEND_AS_32) && w >= 16 && ht >= 16 && bpp <= 16) {
            depth = 32;
            w /= 2;
            ht = bpp == 8 ? ht / 2 : bpp == 4 ? ht / 4 : ht;
            psmUp = GS_PSMCT32;
        }
        u.miWidth = uint16_t(w);
        u.miHeight = uint16_t(ht);
        u.miDBW = uint8_t(TexDBW(psmUp, w, ht));
        u.miPSM = uint8_t(psmUp);
        // Bytes rounded up to whole quadwords.
        u.miQWC = uint16_t((uint32_t(w) * uint32_t(ht) * uint32_t(depth) / 8 + 15) / 16);
    }
    // These two are shared by all textures and show the last one set up, which is why UploadToSlot
    // puts in its own palette format again.
    s8BitPalUpl = {16, 16, 1, h.cpsm, 64};
    s4BitPalUpl = {8, 2, 1, GS_PSMCT32, 4};
}

int CPS2_Texture::SetTexture(float k, int) {
    if (!mapLevels[0] || !mpHeader) {
        return 0;
    }
    // A texture bound to the render-target slot keeps it: no set is taken and no upload is queued.
    if (mpManagedSlot != &sRTTSlot) {
        gCurrentSet ^= 1;
        mpManagedSlot = &CPS2_TextureManager::m_aSlots[gCurrentSet];
        // The queue is a ring whose index wraps by masking, so TEX_QUEUE_SIZE must be a power of
        // two. The entry is written before the index moves on and before CDMA is told of it.
        qGTexQue.maEntries[qGTexQue.miWrite & (TEX_QUEUE_SIZE - 1)] = {mpManagedSlot, this};
        qGTexQue.miWrite = (qGTexQue.miWrite + 1) & (TEX_QUEUE_SIZE - 1);
        CDMA::TextureAddedToList();
    }
    const CPS2_ManagedSlot& set = *mpManagedSlot;
    CDMA::EnsureRoom(10);
    // The number must match the AddReg calls that follow.
    CDMA::AddRegBlock(5);
    // The flush goes first: the sets are reused, so the GS texture cache may still hold texels of
    // an earlier texture at the same addresses.
    CDMA::AddReg(GS_TEXFLUSH, 1);
    CDMA::AddReg(GS_TEX0_1, mulTex0 | set.mulTex0);
    // The mask keeps a negative k within its twelve-bit field: -5 gives -80, stored as 0xFB0, and
    // would otherwise spill into the bits above.
    CDMA::AddReg(GS_TEX1_1, mulTex1 | uint64_t(uint32_t(int(k * 16.0f)) & 0xFFF) << 32);
    CDMA::AddReg(GS_MIPTBP1_1, mulMipTbp1 | set.mulMipTbp1);
    CDMA::AddReg(GS_MIPTBP2_1, mulMipTbp2 | set.mulMipTbp2);
    return 2;
}

void CPS2_Texture::UploadToSlot(CPS2_ManagedSlot* slot) {
    if (!slot || !mpHeader) {
        return;
    }
    if (mpPalette) {
        s8BitPalUpl.miPSM = mpHeader->cpsm;
        CDMA::AddTextureMipToList(mpPalette, slot->muPaletteBase,
                                  Bpp() == 4 ? s4BitPalUpl : s8BitPalUpl, 0);
    }
    // A set has six level areas; the 256 clamp keeps every texture within them.
    int count = mpHeader->mipCount < 6 ? mpHeader->mipCount : 6;
    for (int n = 0; n < count; ++n) {
        if (mapLevels[n]) {
            // The flag is true for the final level alone and marks the end of this texture's
            // uploads.
            CDMA::AddTextureMipToList(mapLevels[n], slot->mauLevelBase[n], maUploads[n],
                                      n == count - 1);
        }
    }
}

// Frees only what the ownership bits name and simply forgets borrowed memory. The bits are cleared
// with the pointers, so a second call frees nothing.
void CPS2_Texture::Destroy() {
    if (muOwned & TEXOWN_PIXELS) {
        for (uint8_t*& level : mapLevels) {
            gfxContextFree(level);
        }
        gfxContextFree(mpPalette);
    }
    std::memset(mapLevels, 0, sizeof(mapLevels));
    mpPalette = nullptr;
    if (muOwned & TEXOWN_HEADER) {
        gfxContextFree(mpHeader);
    }
    mpHeader = nullptr;
    muOwned &= TEXOWN_OBJECT;
}

// Sets the shared size and palette variables for the texel routines, so it must succeed before
// mpGetTexel is called. They describe one level at a time and are replaced by the next call.
bool CPS2_Texture::ReadLevel(int level) {
    if (!mpHeader || level < 0 || level >= mpHeader->mipCount || !mapLevels[level] || !mpGetTexel) {
        return false;
    }
    g_uiWidthX2 = uint32_t(mpHeader->width >> level);
    g_uiHeightX2 = uint32_t(mpHeader->height >> level);
    const int bpp = Bpp();
    if (bpp <= 8) {
        if (!mpPalette) {
            return false;
        }
        if (bpp == 8) {
            for (int i = 0; i < 256; ++i) {
                // Undoes the CSM1 order: index 8 is fetched from place 16.
                std::memcpy(gReadPalette + 4 * i, mpPalette + 4 * gc_us8BitPaletteRemap[i], 4);
            }
            g_pPalette = gReadPalette;
        } else {
            g_pPalette = mpPalette;
        }
        g_usNumPaletteEntries = bpp == 4 ? 16 : 256;
    }
    return true;
}

// x and y are not checked here and must lie inside the level. The result points to the shared
// g_Texel, which the next read overwrites. For 8-bit textures each call reorders the whole
// palette; EachTexel does that once per rectangle.
uint8_t* CPS2_Texture::GetTexel(int level, int x, int y) {
    if (!ReadLevel(level)) {
        return nullptr;
    }
    mpGetTexel(mapLevels[level], x, y);
    return g_Texel;
}

// Both corners are included, so equal corners visit one texel. A reversed rectangle or an
// unreadable level returns false without calling f.
template <class F> bool CPS2_Texture::EachTexel(int level, int x0, int y0, int x1, int y1, F&& f) {
    if (x1 < x0 || y1 < y0 || !ReadLevel(level)) {
        return false;
    }
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            mpGetTexel(mapLevels[level], x, y);
            f(g_Texel);
        }
    }
    return true;
}

uint32_t CPS2_Texture::GetAverageTexelColour(int level, int x0, int y0, int x1, int y1) {
    uint64_t sum[4] = {0, 0, 0, 0};
    if (!EachTexel(level, x0, y0, x1, y1, [&](const uint8_t* t) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += t[c];
            }
        })) {
        return 0;
    }
    // The added ones follow from the inclusive corners: 0 to 3 both ways is 16 texels. It cannot
    // be zero, since EachTexel has refused reversed rectangles. The division drops the fraction.
    const uint64_t count = uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1);
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        out |= uint32_t(sum[c] / count) << (8 * c);
    }
    return out;
}

// Takes the maximum of each channel by itself, so the result need not be a colour in the texture:
// 200, 10, 0 and 5, 90, 0 give 200, 90, 0. It is 0 when nothing could be read.
uint32_t CPS2_Texture::GetMaxRGBRange(int level, int x0, int y0, int x1, int y1) {
    uint32_t most[4] = {0, 0, 0, 0};
    EachTexel(level, x0, y0, x1, y1, [&](const uint8_t* t) {
        for (int c = 0; c < 4; ++c) {
            most[c] = t[c] > most[c] ? t[c] : most[c];
        }
    });
    return most[0] | most[1] << 8 | most[2] << 16 | most[3] << 24;
}

void CPS2_Texture::AverageAlpha() {
    if (!mpHeader || (mpHeader->flags & TEXHDR_ALPHA_AVERAGED)) {
        return;
    }
    // Set before the format is looked at, so textures of other formats are marked too, though
    // their data stays as it was.
    mpHeader->flags |= TEXHDR_ALPHA_AVERAGED;
    // Half the mean of the three colours: white gives 765 / 6 = 127, and 60, 90, 30 gives 30.
    auto brighten = [](uint8_t* p) { p[3] = uint8_t((p[0] + p[1] + p[2]) / 6); };
    if (mpHeader->psm == GS_PSMCT32) {
        for (int n = 0; n < mpHeader->mipCount; ++n) {
            uint8_t* level = mapLevels[n];
            const uint32_t texels = texLevelBytes(mpHeader->width, mpHeader->height, 32, n) / 4;
            for (uint32_t i = 0; level && i < texels; ++i) {
                brighten(level + 4 * i);
            }
        }
    } else if (mpHeader->psm == GS_PSMT8 && mpPalette) {
        // An indexed texture needs only its palette changed. The CSM1 order does not matter, as
        // each entry is worked out from its own colours.
        for (int i = 0; i < 256; ++i) {
            brighten(mpPalette + 4 * i);
        }
    }
}

// Takes 256 entries in index order and stores them in CSM1 order. Source and palette must both
// hold 1024 bytes, so this is for 8-bit textures only.
void CPS2_Texture::SetPalette(const uint8_t* source) {
    if (!mpPalette || !source) {
        return;
    }
    // The source may be this palette itself.
    uint8_t copy[kPalette8Bytes];
    std::memcpy(copy, source, sizeof(copy));
    for (int i = 0; i < 256; ++i) {
        std::memcpy(mpPalette + 4 * gc_us8BitPaletteRemap[i], copy + 4 * i, 4);
    }
}

// Only tells whether the texture has one of the listed formats; the argument is ignored and
// nothing is moved. Without a header the answer is 0.
int CPS2_Texture::TransferSrcImage(void*) {
    switch (mpHeader ? mpHeader->psm : -1) {
        case GS_PSMCT32:
        case GS_PSMCT24:
        case GS_PSMCT16:
        case GS_PSMCT16S:
        case GS_PSMT8:
        case GS_PSMT4:
        case GS_PSMT8H:
        case GS_PSMT4HL:
        case GS_PSMT4HH:
            return 1;
        default:
            return 0;
    }
}

int CPS2_Texture::TransferSrcPalette(void*) {
    return mpHeader && GetPalettePresent(mpHeader->cpsm) ? 1 : 0;
}
