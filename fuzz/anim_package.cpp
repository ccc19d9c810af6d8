// Loads any bytes as an animation package over a memory stream, reads every track of every
// frame and every event, then frees the package.
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
void quiet(const char*, void*) {}
std::vector<uint8_t> gScratch;
volatile uint32_t gSink;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        hostMemoryInit();
        hostConsoleSetSink(&quiet, nullptr);
        gScratch.resize(ps2_sys_GetGlobalMemoryPoolSize());
        gPS2MemoryPool = gScratch.data();
        ready = true;
    }
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    std::vector<uint8_t> file(data, data + size);
    sUFO ufo;
    if (ufoMemoryOpen(file.data(), int(file.size()), &ufo)) {
        sGDBMBA* package = delmorAnimation_Load(&ufo, &pool);
        ufoClose(&ufo);
        if (package) {
            const CMbr_DelMorAnimSet& set = package->AnimSet;
            for (uint32_t a = 0; a < set.AnimCount; ++a) {
                const CMbr_DelMorAnim& anim = set.pAnims[a];
                gSink = set.GetAnimIndex(anim.Id);
                for (uint32_t t = 0; t < anim.TrackCount; ++t) {
                    gSink = anim.NodeIndexFromNodeHash(anim.pTracks[t].NodeHash);
                    for (uint32_t f = 1; f < anim.FrameCount && f < 64; ++f) {
                        if (const uint8_t* p = anim.GetFrame(&anim.pTracks[t], int(f))) {
                            gSink = p[0];
                        }
                    }
                }
                for (uint32_t e = 0; e < anim.EventCount; ++e) {
                    gSink = anim.pEvents[e].Id;
                }
            }
            Gdb_FreeDelMorAnimPackage(package, &pool);
        }
    }
    memxRelease(&pool);
    return 0;
}
