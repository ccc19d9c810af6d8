// Minimal native map and font loaders: the image's native data is read and dropped.

#include "CORE/Gfx/PS2/NativeMaps.h"

#include <cstdint>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/StreamImagePS2.h"

namespace {

constexpr unsigned kMaxSide = 256;
constexpr unsigned kMaxLevels = 7;
constexpr unsigned kPaletteBytes = 1024;
constexpr unsigned kFontCharacters = 256;
constexpr unsigned kFontEntryBytes = 6;
constexpr unsigned kMaxFontPages = 65535;

bool Drop(unsigned count) {
    uint8_t piece[4096];
    while (count) {
        unsigned n = count < sizeof(piece) ? count : unsigned(sizeof(piece));
        if (strmImageRead(piece, n) != n) {
            return false;
        }
        count -= n;
    }
    return true;
}

} // namespace

CPS2_Texture* gfxLoadNativeMap(unsigned, unsigned width, unsigned height) {
    width = width < kMaxSide ? width : kMaxSide;
    height = height < kMaxSide ? height : kMaxSide;
    uint32_t levels = 0;
    if (strmImageRead(&levels, 4) != 4 || !Drop(kPaletteBytes)) {
        return nullptr;
    }
    for (unsigned i = 0; i < levels && i < kMaxLevels; ++i) {
        if (!Drop((width >> i) * (height >> i))) {
            break;
        }
    }
    return nullptr;
}

void* gfxLoadNativeFont(unsigned, unsigned, unsigned) {
    uint32_t header[3] = {0, 0, 0}; // page count, page width, font height
    if (!Drop(kFontCharacters * kFontEntryBytes) || strmImageRead(header, 12) != 12) {
        return nullptr;
    }
    if (header[0] > kMaxFontPages) {
        hlpERROR("\"gfxLoadNativeFont\": %u pages refused", header[0]);
        return nullptr;
    }
    for (uint32_t page = 0; page < header[0]; ++page) {
        gfxLoadNativeMap(1, header[1], header[2]);
    }
    return nullptr;
}
