// Installs any bytes as a world header and zone block the way the loader does, then runs the
// point queries, the close state and a draw pass from inside each of the first cells.
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_Draw.h"
#include "Host/Console/HostConsole.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
void quiet(const char*, void*) {}

// Sees every zone; portals and mirrors are clipped to strips of the screen. The platform
// context is not created: what would use its state does nothing.
class SeeAll : public cGFXCONTEXT_PS2 {
public:
    MTH_VECTOR3 eye{};
    void GetCameraFrom(MTH_VECTOR3* out) override { *out = eye; }
    int CheckVisible(sQENBOUNDVOL*) override { return 1; }
    void SetWorldTransform(sMTHMATRIX43*) override {}
    void SetWT_Override(sMTHMATRIX43*) override {}
    void ResetClipRect() override {}
    int ISP_GetMainPortal(int* a, int* b, int* c, int* d) override {
        *a = 0, *b = 640, *c = 0, *d = 448;
        return 1;
    }
    // A one-pixel strip per polygon: paths through different portals end quickly, as
    // clipped rectangles do in a level, instead of every path of 16 zones being walked.
    int ISP_ClipPortal(MTH_VECTOR3* points, int, int* a, int* b, int* c, int* d) override {
        ISP_GetMainPortal(a, b, c, d);
        *a = int((uintptr_t(points) >> 2) % 640);
        *b = *a + 1;
        return 1;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        hostMemoryInit();
        hostConsoleSetSink(&quiet, nullptr);
        ready = true;
    }
    if (size < 4)
        return 0;
    uint32_t headerBytes;
    std::memcpy(&headerBytes, data, 4);
    data += 4, size -= 4;
    if (headerBytes > size || headerBytes > (1u << 20))
        return 0;
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    SeeAll gfx;
    cGFXCONTEXT* previous = pGfxContext;
    pGfxContext = &gfx;
    // The loader's steps: header block 16 bytes longer, zone block into zone table slot 0.
    auto* h = static_cast<uint8_t*>(
        memxAllocate(int(headerBytes + 16), "WORLD", __FILE__, __LINE__, &pool));
    size_t zoneBytes = size - headerBytes;
    if (h && headerBytes >= sizeof(sISPHEADER)) {
        std::memset(h, 0, headerBytes + 16);
        std::memcpy(h, data, headerBytes);
        auto* header = reinterpret_cast<sISPHEADER*>(h);
        header->SizeB = header->SizeZones = header->PtrA = 0;
        uint64_t slotsEnd = uint64_t(header->ZoneTableOffset) + 4;
        if (zoneBytes && slotsEnd <= headerBytes && header->ZoneTableOffset >= sizeof(*header)) {
            void* block = memxAllocate(int(zoneBytes), "ZONES", __FILE__, __LINE__, &pool);
            if (block) {
                std::memcpy(block, data + headerBytes, zoneBytes);
                uint32_t slot = uint32_t(uintptr_t(block));
                std::memcpy(h + header->ZoneTableOffset, &slot, 4);
                header->SizeZones = uint32_t(zoneBytes);
            }
        }
        qenISP_Set(header);
        qenISP_InitializeDynamicPart();
        for (uint32_t c = 0; c < 8; ++c) {
            const sISPBVTCELL* cell = qenISP_GetCell(c);
            if (!cell)
                break;
            MTH_VECTOR3 eye{cell->Center[0], cell->Center[1], cell->Center[2]};
            qenISP_ZoneIDFromVector(&eye);
            int32_t id = qenISP_CellIDFromVectorEx(&eye);
            qenISP_SetZoneCloseState(int16_t(id), int(c & 1));
            qenISP_GetZoneCloseState(int16_t(id));
            gfx.eye = eye;
            qenISP_Draw(eye);
        }
        qenISP_Set(nullptr);
    }
    pGfxContext = previous;
    memxRelease(&pool);
    return 0;
}
