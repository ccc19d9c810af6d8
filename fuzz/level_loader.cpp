// Loads any bytes as a level file over a memory stream, then releases the engine it built.
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"
#include "FuzzHost.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
alignas(16) uint8_t gScratch[64 * 1024];
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 24 * 1024 * 1024, 16);
    memxScratchCreate(gScratch, sizeof(gScratch));
    sGLOBAL_ENGINE* global = qenGE_Create(&pool);
    qenGE_SetCurrent(global);
    std::vector<uint8_t> file(data, data + size);
    sUFO ufo;
    if (ufoMemoryOpen(file.data(), int(file.size()), &ufo)) {
        sQENENGINE* engine = qenIO_Load(&pool, &ufo, 1);
        ufoClose(&ufo);
        if (engine) {
            qenEN_Release();
            qenEN_Destroy(engine);
        }
    }
    qenGE_Destroy(global);
    memxScratchDestroy();
    memxRelease(&pool);
    return 0;
}
