// Loads any bytes as a TGA file from the development host, with the convert and halve-alpha
// flags from the first byte, and saves what loaded.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/TGALoader.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

int runInput(const uint8_t* data, size_t size) {
    static const FuzzHostFile host = fuzzHostFile("tga");
    static const std::string in = "host0:" + host.name, out = in + ".out";
    fuzzRemoveAtExit(host.path + ".out");
    if (size < 1) {
        return 0;
    }
    if (!fuzzWriteFile(host.path, data + 1, size - 1)) {
        return 0;
    }

    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 16 * 1024 * 1024, 16);
    sMEMX* previous = KELT.gfxContext.pools[0];
    KELT.gfxContext.pools[0] = &pool;
    CPS2_TGALoader tga;
    if (tga.Load(in.c_str(), data[0] & 1, data[0] & 2)) {
        tga.Save(out.c_str());
    }
    tga.Release();
    KELT.gfxContext.pools[0] = previous;
    memxRelease(&pool);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
