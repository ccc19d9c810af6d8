// Loads any bytes as a TGA file from the development host, with the convert and halve-alpha
// flags from the first byte, and saves what loaded.
#include "Host/Kernel/FileIo.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/TGALoader.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Console/HostConsole.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
void quiet(const char*, void*) {}

std::string g_in, g_out, g_inPath;

void setUp() {
    hostMemoryInit();
    hostConsoleSetSink(&quiet, nullptr);
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    hostSetHostRoot(folder.c_str());
    std::string stem = "dvfuzz_tga_" + std::to_string(getpid());
    g_in = "host0:" + stem + ".tga";
    g_out = "host0:" + stem + "_out.tga";
    g_inPath = folder + "/" + stem + ".tga";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (setUp(), true);
    (void)once;
    if (size < 1) {
        return 0;
    }
    FILE* f = std::fopen(g_inPath.c_str(), "wb");
    if (!f) {
        return 0;
    }
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 16 * 1024 * 1024, 16);
    sMEMX* previous = KELT.gfxContext.pools[0];
    KELT.gfxContext.pools[0] = &pool;
    CPS2_TGALoader tga;
    if (tga.Load(g_in.c_str(), data[0] & 1, data[0] & 2)) {
        tga.Save(g_out.c_str());
    }
    tga.Release();
    KELT.gfxContext.pools[0] = previous;
    memxRelease(&pool);
    return 0;
}
