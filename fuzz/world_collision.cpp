// Installs any bytes as a world header and runs the collision searches over it: rays of the
// three kinds, a volume, the point-in-solid test and the triangle clipper.
#include "CORE/BLib/Memx.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
void piece(MTH_VECTOR3&, MTH_VECTOR3&, MTH_VECTOR3&, uint32_t) {}
int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    if (size < sizeof(sISPHEADER) || size > (1u << 20))
        return 0;
    sQENENGINECONFIG config{};
    config.TagCount = 4;
    config.ObjectCount = 4;
    config.StaticDataSize = 256;
    FuzzEngine level(8 * 1024 * 1024, config);
    if (level.engine) {
        // The cell tree is not under test here: one leaf cell after the input stands in for it.
        uint32_t cellAt = uint32_t(size + 3) & ~3u;
        auto* header = static_cast<sISPHEADER*>(memxAllocate(
            int(cellAt + sizeof(sISPBVTCELL)), "WORLD", __FILE__, __LINE__, &level.pool));
        if (header) {
            std::memset(static_cast<void*>(header), 0, cellAt + sizeof(sISPBVTCELL));
            std::memcpy(header, data, size);
            header->CellOffset = cellAt;
            qenISP_Set(header);
            MTH_VECTOR3 from{1, 2, 3}, down{1, 2, -50}, near{4, -3, 2}, far{-500, 300, 80};
            for (const MTH_VECTOR3* to : {&down, &near, &far}) {
                for (uint16_t flags : {uint16_t(0), uint16_t(QEN_HITRAY_BACKFACES)}) {
                    sQENHITRAY ray;
                    qenGC_InitHitRay(&ray, 0, &from, to, 0xFFFFFFFF, nullptr);
                    ray.BestParam = to == &far ? QEN_HITRAY_UNBOUNDED : 1.0f;
                    ray.HitFlags = flags | QEN_HITRAY_NOCACHE;
                    qenGC_FindHitRay(&ray);
                }
            }
            MTH_VECTOR3 half{2, 3, 4};
            sQENHITVOL vol;
            qenGC_InitHitVol(&vol, 0, &from, &half, 0xFFFFFFFF, nullptr);
            qenGC_FindHitVol(&vol);
            qenISP_CheckInterior(&from);
            MTH_VECTOR3 a = from, v1 = near, v2 = down;
            qenISP_ClipTriangle(a, v1, v2, piece, 0);
            qenISP_Set(nullptr);
            void* block = header;
            memxFree(block, &level.pool);
        }
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
