// Builds map slots from any map description and pixel bytes, twice into the same slot, then
// frees it; the pool must be as it was.
// Input: width and height (s16 each, at most 300 either way), format (s16), flags (u16),
// palette entry size, slot index (s16), no-mip byte, mip creation byte, then the bytes that
// fill the map's pixels and palette. The buffers are as large as the description needs, as
// the map loaders guarantee; the input fills them and the rest stays zero.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Memory/HostMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
int16_t s16(const uint8_t* p) {
    return int16_t(p[0] | p[1] << 8);
}

int16_t side(const uint8_t* p) {
    return int16_t(std::clamp<int>(s16(p), -300, 300));
}

} // namespace

namespace {

int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    constexpr size_t kHead = 14;
    if (size < kHead) {
        return 0;
    }
    sGDBMAP map{};
    map.width = side(data);
    map.height = side(data + 2);
    map.format = s16(data + 4);
    map.flags = uint16_t(s16(data + 6));
    map.paletteEntrySize = int8_t(data[8]);
    const short index = s16(data + 9);
    const int noMip = data[11] & 1;
    const int createMips = data[12] & 1;
    map.surfaceType = data[13];

    // Room for the largest reading any format makes of a map of this size: 32-bit texels, or
    // a DDS header with blocks of 16 bytes for every 4 x 4 texels of seven levels.
    const size_t texels =
        size_t(std::max<int>(map.width, 1)) * size_t(std::max<int>(map.height, 1));
    std::vector<uint8_t> pixels(128 + 4 * texels + 64, 0);
    std::vector<uint8_t> palette(1024, 0);
    const size_t rest = size - kHead;
    const size_t toPalette = std::min<size_t>(rest, palette.size());
    std::memcpy(palette.data(), data + kHead, toPalette);
    std::memcpy(pixels.data(), data + kHead + toPalette,
                std::min<size_t>(rest - toPalette, pixels.size()));
    map.pixels = pixels.data();
    map.palette = palette.data();
    sGDBMAP_REGION regions[3] = {{0, 0, 15, 15}, {-4, 8, 300, 2}, {1, 1, 1, 1}};
    map.regionCount = uint8_t(data[13] % 4);
    map.regions = regions;

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 24 * 1024 * 1024, 16);
    sMEMX* previous = KELT.gfxContext.pools[0];
    KELT.gfxContext.pools[0] = &pool;
    const int used = memxGetUsedMem(&pool);
    ps2_sys_SetCreateMipMaps(createMips);
    PS2_MAPSLOT slot{};
    for (int round = 0; round < 2; ++round) {
        if (ps2_sys_BuildMapSlot(&slot, &map, noMip, index) && slot.texture) {
            slot.texture->GetAverageTexelColour(0, 0, 0, 7, 7);
        }
    }
    ps2_sys_FreeMapSlot(&slot);
    ps2_sys_SetCreateMipMaps(1);
    if (memxGetUsedMem(&pool) != used) {
        std::abort(); // a build or a free lost memory
    }
    KELT.gfxContext.pools[0] = previous;
    memxRelease(&pool);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
