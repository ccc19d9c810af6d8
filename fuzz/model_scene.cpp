// Loads any bytes as a model scene over a memory stream, runs its lookups, then frees it.
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorScene.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
// Stores to a volatile must be kept, so the compiler cannot drop the lookup results as unused.
volatile int gSink;
} // namespace

namespace {

int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    std::vector<uint8_t> file(data, data + size);
    sUFO ufo;
    if (ufoMemoryOpen(file.data(), int(file.size()), &ufo)) {
        _GDB_DELMOR_SCENE* scene = delmorScene_Load(&ufo, &pool);
        ufoClose(&ufo);
        if (scene) {
            // At most 64 models with 64 bones each, so no more than 4096 bone lookups however
            // large the counts in the file are.
            for (int i = 0; i < scene->ModelCount && i < 64; ++i) {
                const _GDB_DELMOR_MODEL& m = scene->pModels[i];
                gSink = delmorScene_GetModelFromIdAndLOD(scene, m.LodGroup, 100.0f);
                gSink = delmorScene_GetNodeFromId(scene, m.Id);
                for (uint32_t b = 0; b < m.BoneCount && b < 64; ++b) {
                    // The id comes from the model's own bone list, so the lookup searches for an
                    // id that is present, possibly more than once.
                    gSink = delmorModel_GetNodeFromId(&m, m.pBones[b].Id);
                }
            }
            delmorScene_Free(&pool, scene);
        }
    }
    // Reached on every path, also when the stream or the scene fails. The scene goes back to the
    // pool before the pool itself is released.
    memxRelease(&pool);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzOnLowStack([&] { runInput(data, size); });
    return 0;
}
