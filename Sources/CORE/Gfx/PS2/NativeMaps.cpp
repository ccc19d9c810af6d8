/*
 * Loads textures, fonts and shadow maps in the console's own format, from the level image and from
 * a texture bank file beside it. gfxLoadTextureBank reads the bank into one block behind a front
 * area, and must run before the maps that draw on it. gfxLoadNativeMap then takes a map's pixels
 * from the bank, or from the image for fonts and when no bank is loaded. The image is a plain
 * sequential stream, so a map that cannot be kept must still have its bytes read. The block can
 * also be lent out as a memory pool, after which TextureBankReload restores the part of the bank
 * that was lent.
 */
#include "CORE/Gfx/PS2/NativeMaps.h"

#include <cstdio>
#include <cstring>
#include <new>

// The file layer's record names clash with <sys/stat.h>: its header comes early.
#include "Host/Kernel/FileIo.h"

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Stream.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"

// Start of the single block: TextureBankTrashableSize bytes of front area, then the bank itself at
// pTextureBank.
uint8_t* pTrashable = nullptr;
uint32_t TextureBankTrashableSize = 0;
void* pTextureBank = nullptr;
uint32_t TextureBankSize = 0;
// Where the next bank map's palette and levels begin; maps are taken in the order they are loaded.
uint8_t* pNextTextureData = nullptr;
uint8_t* pLoadTextureData = nullptr;
char sBankPath[256] = {};
// Bytes lent out, counted from pTrashable and so including the front area; 0 when nothing is lent.
uint32_t SizeConverted = 0;

// The shell's loading bar takes its place.
__attribute__((weak)) void TeaserProc() {}

namespace {

constexpr unsigned kMaxSide = 256;
constexpr unsigned kPaletteBytes = 1024;
constexpr unsigned kFontCharacters = 256;
constexpr unsigned kFontEntryBytes = 6;
// The page count is kept in 16 bits, so a larger one could not be recorded.
constexpr uint32_t kMaxFontPages = 65535;
constexpr uint32_t kSector = 2048;
constexpr uint32_t kPiece = 131072;
// A disc that keeps failing is given up rather than waited on for ever.
constexpr int kDiscTries = 100;

// Rounds up to a multiple of unit: 2049 with a unit of 2048 gives 4096. The sum is made in 64 bits
// so that it cannot wrap, and a result too large for 32 bits becomes the largest value.
uint32_t roundUp(uint64_t size, uint32_t unit) {
    const uint64_t r = (size + unit - 1) / unit * unit;
    return r > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(r);
}

// Reads and drops count bytes; false when the image ends first.
bool drop(uint64_t count) {
    uint8_t piece[4096];
    while (count) {
        const unsigned n = count < sizeof(piece) ? unsigned(count) : unsigned(sizeof(piece));
        if (strmImageRead(piece, n) != n) {
            return false;
        }
        count -= n;
    }
    return true;
}

// A null destination still uses up the bytes, which keeps the image in step when there is nowhere
// to store them.
bool readOrDrop(uint8_t* into, uint32_t count) {
    return into ? strmImageRead(into, count) == count : drop(count);
}

int openBank() {
    for (int i = 0; i < kDiscTries; ++i) {
        const int fd = sceOpen(sBankPath, SCE_RDONLY);
        if (fd >= 0) {
            return fd;
        }
    }
    hlpERROR("Fatal Error: opening %s failed after %d tries", sBankPath, kDiscTries);
    return -1;
}

// One piece of the bank, retried while the read fails.
bool readPiece(int fd, uint8_t* into, uint32_t count) {
    for (int i = 0; i < kDiscTries; ++i) {
        // The bank size is rounded up to whole sectors, so the last piece may reach past the
        // file's end and come back short. Any result that is not negative therefore ends the
        // retries.
        if (sceRead(fd, into, int(count)) >= 0) {
            return true;
        }
    }
    hlpERROR("Fatal Error: reading %s failed after %d tries", sBankPath, kDiscTries);
    return false;
}

// Reads the bank from the file's start until at least count bytes are in; false when the
// disc gave up.
bool readBank(uint32_t count, bool teaser) {
    if (g_CurrentPath) {
        CheckDVDReady(0);
    }
    const int fd = openBank();
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    pLoadTextureData = static_cast<uint8_t*>(pTextureBank);
    // Reading goes by whole pieces, so more than count may be read, but never past the bank: a
    // count of 2048 in a bank of 300000 bytes reads 131072. The count must not exceed
    // TextureBankSize, or piece would drop to 0 and the loop would not end.
    for (uint32_t done = 0; done < count && ok;) {
        const uint32_t left = TextureBankSize - done;
        const uint32_t piece = left < kPiece ? left : kPiece;
        ok = readPiece(fd, pLoadTextureData, piece);
        pLoadTextureData += piece;
        done += piece;
        if (teaser) {
            TeaserProc();
        }
    }
    sceClose(fd);
    return ok;
}

// The level's maps are recorded as taken from the bank: without it every later read of the
// image would go out of step, so the load stops as an image out of step does.
[[noreturn]] void bankLost() {
    hlpTRACE2("%s", "");
    hlpTRACE2("!!!   IMAGE IN UNEXPECTED STATE   !!!");
    hlpTRACE2("%s", "");
    hostHalt(kImageOutOfStepStatus, "texture bank could not be read");
}

// Takes memory from the pool that pPS2Memx points to at the moment; without a pool, or for a size
// of 0 or less, the answer is null.
void* currentPoolAlloc(int size) {
    return pPS2Memx && size > 0 ? memxAllocate(size, nullptr, "", 0, pPS2Memx) : nullptr;
}

// The palette from the image (B, G, R, A with alpha 0 to 255) into GS form in CSM1 order.
void convertPalette(uint8_t* palette) {
    // Entries move to new places within the same array, so they are read from a copy; otherwise
    // some would be overwritten before their turn.
    uint8_t copy[kPaletteBytes];
    std::memcpy(copy, palette, sizeof(copy));
    for (int i = 0; i < 256; ++i) {
        const uint8_t* s = copy + 4 * i;
        uint8_t* d = palette + 4 * gc_us8BitPaletteRemap[i];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        // The GS treats 128 as opaque, so the range is halved: 255 becomes 127.
        d[3] = uint8_t(s[3] / 2);
    }
}

// The index is not checked here; the caller has to keep it within the shadow slots.
PS2_MAPSLOT* shadowSlot(int index) {
    return pPS2Context ? &pPS2Context->MapSlots[kGfxShadowMapSlotBase + index] : nullptr;
}

} // namespace

void gfxLoadTextureBank(const char* imagePath, unsigned frontSize, sMEMX* pool) {
    // Nothing of an earlier level's bank may be lent or read into again.
    TextureBankTrashableSize = 0;
    pTextureBank = nullptr;
    pTrashable = nullptr;
    pNextTextureData = nullptr;
    TextureBankSize = 0;
    SizeConverted = 0;
    // The bank is looked for in the image's own directory: LEVELS\\ONE.IMG leads to
    // LEVELS\\TEXTURES.BIN. A path without a backslash leaves the level with no bank, and its maps
    // are then read from the image.
    const char* slash = imagePath ? std::strrchr(imagePath, '\\') : nullptr;
    if (!slash) {
        return;
    }
    const int kept = int(slash - imagePath);
    const int written = std::snprintf(sBankPath, sizeof(sBankPath), "%.*s\\TEXTURES.BIN%s", kept,
                                      imagePath, g_CurrentPath ? ";1" : "");
    if (written < 0 || size_t(written) >= sizeof(sBankPath)) {
        hlpERROR("gfxLoadTextureBank: path too long");
        sBankPath[0] = 0;
        return;
    }
    sce_stat st{};
    if (sceGetstat(sBankPath, &st) < 0) {
        hlpERROR("gfxLoadTextureBank failed not finding %s", sBankPath);
        return;
    }
    // A file of 4 GB or more gets the largest size, which fails the limit on the total below, so
    // no block is taken for it.
    const uint32_t bankSize = st.st_hisize ? 0xFFFFFFFFu : roundUp(st.st_size, kSector);
    const uint64_t total = uint64_t(frontSize) + bankSize;
    auto* block =
        static_cast<uint8_t*>(pool && total <= 0x7FFFFFFF ? memxAllocate(int(total), "TextureBank",
                                                                         __FILE__, __LINE__, pool)
                                                          : nullptr);
    if (!block) {
        return;
    }
    pTrashable = block;
    TextureBankSize = bankSize;
    ps2_sys_SetCompoundScratchBufferMemory(pTrashable);
    TextureBankTrashableSize = frontSize;
    // readBank works from pTextureBank and TextureBankSize, so both have to be set before it is
    // called.
    pTextureBank = pNextTextureData = pTrashable + frontSize;
    if (!readBank(TextureBankSize, true)) {
        bankLost();
    }
}

// Turns the start of the block into a memory pool. The front area is used first; a size beyond it
// overwrites the bank from its beginning, and textures lying there are unusable until
// TextureBankReload has run. A refused request leaves SizeConverted at 0, so a later reload does
// nothing.
void TextureBankConvertToMemx(sMEMX* memx, unsigned size) {
    SizeConverted = 0;
    const uint64_t available = uint64_t(TextureBankSize) + TextureBankTrashableSize;
    if (!pTrashable || size > available || size > 0x7FFFFFFF) {
        hlpERROR("TextureBankConvertToMemx(): Couldn't find enough memory for memx");
        hlpERROR("Got %d, want %d", int(available), int(size));
        return;
    }
    memxInitialize(memx, pTrashable, int(size), 64);
    SizeConverted = size;
}

// Only the part of the bank that was lent needs reading again. With a front area of 4096 and 10000
// bytes lent, 5904 bytes of the bank were covered, which rounds up to 6144. A loan that stayed
// inside the front area needs no reading.
void TextureBankReload() {
    if (!SizeConverted || SizeConverted < TextureBankTrashableSize || !pTextureBank) {
        return;
    }
    readBank(roundUp(SizeConverted - TextureBankTrashableSize, kSector), false);
}

// The level count is always read from the image, even when the pixels come from the bank. Kind 1,
// used for font pages, never touches the bank. A null result can mean a failed allocation with the
// image still in step, or an image that ended early.
CPS2_Texture* gfxLoadNativeMap(unsigned kind, unsigned width, unsigned height) {
    width = width < kMaxSide ? width : kMaxSide;
    height = height < kMaxSide ? height : kMaxSide;
    uint32_t levels = 0;
    if (strmImageRead(&levels, 4) != 4) {
        return nullptr;
    }
    void* block = currentPoolAlloc(sizeof(CPS2_Texture));
    CPS2_Texture* texture = block ? new (block) CPS2_Texture() : nullptr;
    const int mips = int(levels & 0xFF);

    if (pTextureBank && pNextTextureData && kind != 1) {
        const uint8_t* end = static_cast<uint8_t*>(pTextureBank) + TextureBankSize;
        // The bytes this map takes up in the bank: its palette and the levels that are kept, at 8
        // bits a texel.
        const uint64_t need =
            kPaletteBytes + texKeptBytes(int(width), int(height), 8, mips, nullptr);
        if (need > uint64_t(end - pNextTextureData)) {
            hlpERROR("Native map %ux%u of %d levels runs past the texture bank", width, height,
                     mips);
            return nullptr;
        }
        if (!texture || !texture->CreateFromTextureBank(int(width), int(height), 8, false, mips,
                                                        pNextTextureData)) {
            // The map could not be made, but its data is still in the bank, so the position moves
            // past it for the next map to find its own.
            pNextTextureData += need;
            return nullptr;
        }
        return texture;
    }

    // A failed creation does not return at once: the palette and levels below must still be read
    // from the image, now into nothing.
    if (texture && !texture->CreateEmpty(int(width), int(height), 8, false, mips)) {
        texture = nullptr;
    }
    uint8_t* palette = texture ? texture->mpPalette : nullptr;
    if (!readOrDrop(palette, kPaletteBytes)) {
        return nullptr;
    }
    const int kept = texture ? texture->mpHeader->mipCount : 0;
    // Levels past the kept ones are read and dropped, so the image stays in step.
    for (uint32_t i = 0; i < levels; ++i) {
        // A texel is one byte. The run ends when either side reaches 0: a 256 x 64 map has bytes
        // for levels 0 to 6 and none for level 7. The test against 32 is needed because shifting a
        // 32-bit value that far is undefined.
        const uint32_t bytes = i < 32 ? (width >> i) * (height >> i) : 0;
        if (!bytes) {
            break;
        }
        if (!readOrDrop(int(i) < kept ? texture->mapLevels[i] : nullptr, bytes)) {
            return nullptr;
        }
    }
    if (palette) {
        convertPalette(palette);
    }
    return texture;
}

// The image holds 256 character entries, then three header words, then the pages. A failed font
// allocation is therefore not acted on until the header is in, since the page count is needed to
// read past the pages.
void* gfxLoadNativeFont(unsigned, unsigned, unsigned) {
    auto* font = static_cast<sGFXNATIVEFONT*>(currentPoolAlloc(sizeof(sGFXNATIVEFONT)));
    if (font) {
        std::memset(font, 0, sizeof(*font));
    }
    for (unsigned c = 0; c < kFontCharacters; ++c) {
        uint8_t entry[kFontEntryBytes];
        if (strmImageRead(entry, kFontEntryBytes) != kFontEntryBytes) {
            return nullptr;
        }
        if (font) {
            // Five of the six bytes are kept; the last is read only to reach the next entry.
            std::memcpy(&font->chars[c], entry, 5);
        }
    }
    uint32_t header[3] = {0, 0, 0}; // page count, page width, font height
    if (strmImageRead(header, sizeof(header)) != sizeof(header)) {
        return nullptr;
    }
    if (header[0] > kMaxFontPages) {
        hlpERROR("\"gfxLoadNativeFont\": %u pages refused", header[0]);
        return nullptr;
    }
    auto* pages = static_cast<PS2_MAPSLOT*>(currentPoolAlloc(int(header[0] * sizeof(PS2_MAPSLOT))));
    // A font of no pages asks for 0 bytes and gets null, which is not a failure, hence the test of
    // the count.
    if (!font || (header[0] && !pages)) {
        hlpERROR("\"gfxLoadNativeFont\": no memory for %u pages", header[0]);
        for (uint32_t page = 0; page < header[0]; ++page) {
            // The result is dropped; the call is made for the bytes it reads, so that whatever
            // follows the font is found in its place.
            gfxLoadNativeMap(1, header[1], header[2]);
        }
        return nullptr;
    }
    if (pages) {
        std::memset(pages, 0, header[0] * sizeof(PS2_MAPSLOT));
    }
    font->pageWidth = uint16_t(header[1]);
    font->height = uint16_t(header[2]);
    font->pageCount = uint16_t(header[0]);
    font->pages = pages;
    for (uint32_t page = 0; page < header[0]; ++page) {
        auto* info = static_cast<PS2_MAPINFO*>(gfxContextAlloc(sizeof(PS2_MAPINFO)));
        if (info) {
            std::memset(info, 0, sizeof(*info));
            info->Width = int16_t(header[1]);
            info->Height = int16_t(header[2]);
            info->Bpp = 8;
            info->Flags = MAPINFO_ALPHA;
            info->Kind = MAPKIND_FONT;
        }
        pages[page].info = info;
        // The page is loaded even when its description could not be allocated, because its bytes
        // are in the image either way.
        pages[page].texture = gfxLoadNativeMap(1, header[1], header[2]);
    }
    return font;
}

// Fills one shadow slot from a texture already loaded. The description always says 256 x 256 at 8
// bits, whatever the texture holds. When the description cannot be allocated the texture is still
// placed in the slot, and the result is null.
PS2_MAPINFO* gfxSetNativeShadowMap(sISPHEADER*, int index, CPS2_Texture* texture) {
    if (index < 0 || index >= kGfxShadowMapSlots) {
        return nullptr;
    }
    PS2_MAPSLOT* slot = shadowSlot(index);
    if (!slot) {
        return nullptr;
    }
    std::memset(slot, 0, sizeof(*slot));
    auto* info = static_cast<PS2_MAPINFO*>(gfxContextAlloc(sizeof(PS2_MAPINFO)));
    if (info) {
        std::memset(info, 0, sizeof(*info));
        info->Width = 256;
        info->Height = 256;
        info->Bpp = 8;
        info->Kind = MAPKIND_SHADOW;
    }
    slot->info = info;
    slot->texture = texture;
    slot->index[0] = slot->index[1] = 255;
    return info;
}

void strmSkip(unsigned count) {
    // Skipping is done by reading: 10000 bytes take reads of 4096, 4096 and 1808.
    drop(count);
}
