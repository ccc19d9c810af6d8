// Reads any bytes as native maps and fonts from the disc image, with or without a texture
// bank to take the maps from.
// Input: flags (bit 0 font, bit 1 a bank, bit 2 kind 1), width and height bytes (times 3, so
// past the 256 clamp), the bank's size in 64-byte units, the bank, then the image's bytes.
#include "Host/Kernel/FileIo.h"

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/PS2/NativeMaps.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "FuzzImage.h"
#include "Host/Console/HostConsole.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void quiet(const char*, void*) {}

std::string g_name, g_path;

void setUp() {
    hostMemoryInit();
    hostConsoleSetSink(quiet, nullptr);
    lzo_init();
    g_CurrentPath = 0;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    hostSetHostRoot(folder.c_str());
    g_name = "dvfuzz_native_" + std::to_string(getpid()) + ".bin";
    g_path = folder + "/" + g_name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (setUp(), true);
    (void)once;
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
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (strmOpenImage(("host0:" + g_name).c_str(), 0) != 1) {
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
    std::remove(g_path.c_str());
    return 0;
}
