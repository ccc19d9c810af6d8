// Decodes any bytes as a DDS file in memory. The first byte cuts that many bytes off the
// length passed, and the file is copied into a block of exactly that length, so a read past
// the length given is caught.
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/DXTDecompressor.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {} // namespace

namespace {

int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    if (size < 1) {
        return 0;
    }
    size_t cut = data[0];
    data += 1, size -= 1;
    size_t length = cut < size ? size - cut : 0;
    std::vector<uint8_t> file(data, data + length);

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 16 * 1024 * 1024, 16);
    sMEMX* previous = KELT.gfxContext.pools[0];
    KELT.gfxContext.pools[0] = &pool;
    CDXTDecompressor dxt;
    uint8_t count = 0;
    uint8_t* levels[DDS_MAX_LEVELS] = {};
    dxt.Decompress(file.empty() ? nullptr : file.data(), uint32_t(length), &count, levels);
    for (int i = 0; i < count; ++i) {
        gfxContextFree(levels[i]);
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
