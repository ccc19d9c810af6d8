// Reads any bytes as native maps and fonts from the disc image, with or without a texture
// bank to take the maps from.
// Input: flags (bit 0 font, bit 1 a bank, bit 2 kind 1), width and height bytes (times 3, so
// past the 256 clamp), the bank's size in 64-byte units, the bank, then the image's bytes.

#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "FuzzImage.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
int runInput(const uint8_t* data, size_t size) {
    static const FuzzHostFile host = fuzzHostFile("native");
    if (size < 4) {
        return 0;
    }
    const uint8_t flags = data[0];
    const unsigned width = data[1] * 3u, height = data[2] * 3u;
    size_t at = 4;
    const size_t bankBytes = flags & 2 ? std::min<size_t>(data[3] * 64u, size - at) : 0;
    const uint8_t* bank = data + at;
    at += bankBytes;
    const std::vector<uint8_t> image = fuzzPackImage(data + at, size - at);
    if (!fuzzWriteFile(host.path, image.data(), image.size())) {
        return 0;
    }
    if (strmOpenImage(("host0:" + host.name).c_str(), 0) != 1) {
        return 0;
    }

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 16 * 1024 * 1024, 16);
    sMEMX* previousGfx = KELT.gfxContext.pools[0];
    KELT.gfxContext.pools[0] = &pool;
    {
        // The loaders take their records from the current pool; operator new stays with the
        // host's heap meanwhile.
        HostHeapScope heap;
        sMEMX* previous = pPS2Memx;
        pPS2Memx = &pool;
        uint8_t* bankCopy = nullptr;
        if (bankBytes) {
            bankCopy = static_cast<uint8_t*>(memxAllocate(int(bankBytes), nullptr, "", 0, &pool));
            if (bankCopy) {
                std::memcpy(bankCopy, bank, bankBytes);
                pTextureBank = pNextTextureData = bankCopy;
                TextureBankSize = uint32_t(bankBytes);
            }
        }
        for (int round = 0; round < 4; ++round) {
            if (flags & 1) {
                gfxLoadNativeFont(0, 0, 0);
            } else {
                gfxLoadNativeMap(flags & 4 ? 1 : 0xCAFE, width, height);
            }
        }
        pTextureBank = nullptr;
        pNextTextureData = nullptr;
        TextureBankSize = 0;
        pPS2Memx = previous;
    }
    KELT.gfxContext.pools[0] = previousGfx;
    memxRelease(&pool);
    strmCloseImage();
    std::remove(host.path.c_str());
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
