// Installs any bytes as a world header and zone block the way the loader does, then runs the
// point queries, the close state and a draw pass from inside each of the first cells through
// the platform context, with zone 0 given a draw cache whose part words come from the last
// bytes of the input; every input is one frame of a small screen, begun and flipped.
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Isp.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_Draw.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kParts = 4;
constexpr size_t kPartWords = 3;
constexpr uint32_t kContextPoolAt = 12u << 20;
constexpr uint32_t kDisplayListsAt = 20u << 20;
constexpr int kContextPoolSize = 6 << 20;
constexpr int kDisplayListsSize = 1310720;
constexpr int kScreenWidth = 128;
constexpr int kScreenHeight = 96;

sMEMX gContextPool;
cGFXCONTEXT_PS2 gContext;

bool setUp() {
    fuzzHostReady();
    // The GS draws on the calling thread: a fuzzing process keeps to one core, and a run does
    // not depend on its workers' timing.
    setenv("DV_GS_THREADS", "1", 0);
    HostGs* gs = [] {
        HostHeapScope heap;
        return new HostGs;
    }();
    hostGsSetSink(gs);
    gPS2DMAMemory = hostMainMemory() + kDisplayListsAt;
    gbDoVSync = 0;
    std::memset(gPS2DMAMemory, 0, kDisplayListsSize);
    memxInitialize(&gContextPool, hostMainMemory() + kContextPoolAt, kContextPoolSize, 16);
    if (gContext.Create(&gContextPool, 0, 640, 448, 0, 0, nullptr, 0, 0) != 1)
        return false;
    // Every input flips a frame, and the synthesizer fills each clear and the flip's blit pixel
    // by pixel: a small screen keeps an input to milliseconds while the walk and the draw pass
    // still clip, cull and send their lists as they do on a full one.
    gContext.ChangeScreenMode(kScreenWidth, kScreenHeight, 2, kScreenWidth, kScreenHeight, 0, 49);
    return true;
}

// Zone 0's draw cache: parts with a small buffer each, their map slot, shadow map and light
// group words taken from `words`.
void hangCache(sISPZONEPORTALS* zone, const uint32_t* words, sMEMX* pool) {
    auto* cache = static_cast<ZoneCache*>(
        memxAllocate(int(sizeof(ZoneCache)), "ZC", __FILE__, __LINE__, pool));
    auto* parts = static_cast<ZonePart*>(
        memxAllocate(int(kParts * sizeof(ZonePart)), "ZP", __FILE__, __LINE__, pool));
    if (!cache || !parts)
        return;
    std::memset(cache, 0, sizeof(*cache));
    std::memset(parts, 0, kParts * sizeof(ZonePart));
    for (int i = 0; i < kParts; ++i) {
        ZonePart& p = parts[i];
        p.MapSlot = words[kPartWords * i];
        p.ShadowMap = words[kPartWords * i + 1];
        p.LightGroup = words[kPartWords * i + 2];
        p.Bound.WRadius = 1.0e6f;
        p.VB.Create(3, VB_POSITIONS | VB_UVS, 0, pool, "ZV", 0, nullptr);
        for (float x : {0.0f, 1.0f, 0.0f})
            p.VB.AddVertex({x, 5.0f, x}, 0.0f, 0.0f, 0, 0.0f, 0.0f, nullptr);
        p.VB.Optimise(8.0f, 8.0f, "ZV");
    }
    cache->PartCount = kParts;
    cache->pParts = parts;
    zone->DrawCache = hostAddr(cache);
}
int runInput(const uint8_t* data, size_t size) {
    // Without a context there would be nothing under test.
    static bool ready = setUp() || (std::abort(), false);
    if (!ready || size < 4)
        return 0;
    uint32_t headerBytes;
    std::memcpy(&headerBytes, data, 4);
    data += 4, size -= 4;
    if (headerBytes > size || headerBytes > (1u << 20))
        return 0;
    uint32_t words[kParts * kPartWords] = {};
    if (size >= sizeof(words))
        std::memcpy(words, data + size - sizeof(words), sizeof(words));
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 8 * 1024 * 1024, 16);
    pGfxContext = &gContext;
    gContext.BeginGfxTask();
    // Groups lit and dark by the input.
    for (int group = 1; group <= 32; ++group)
        gContext.SetDLightColor(group, (words[0] >> (group - 1)) & 1 ? 0xFFFFFFFFu : 0);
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
                uint32_t slot = hostAddr(block);
                std::memcpy(h + header->ZoneTableOffset, &slot, 4);
                header->SizeZones = uint32_t(zoneBytes);
            }
        }
        qenISP_Set(header);
        qenISP_InitializeDynamicPart();
        if (sISPZONEPORTALS* zone = qenISP_GetZone(0))
            hangCache(zone, words, &pool);
        for (uint32_t c = 0; c < 8; ++c) {
            const sISPBVTCELL* cell = qenISP_GetCell(c);
            if (!cell)
                break;
            MTH_VECTOR3 eye{cell->Center[0], cell->Center[1], cell->Center[2]};
            qenISP_ZoneIDFromVector(&eye);
            int32_t id = qenISP_CellIDFromVectorEx(&eye);
            qenISP_SetZoneCloseState(int16_t(id), int(c & 1));
            qenISP_GetZoneCloseState(int16_t(id));
            MTH_VECTOR3 at{eye.x + 1.0f, eye.y + float(c & 3), eye.z};
            gContext.SetCamera(&eye, &at, 0.0f, 1.0f);
            qenISP_Draw(eye);
        }
        qenISP_Set(nullptr);
    }
    // Each input is a whole frame: its list goes out and is presented, so the synthesizer
    // draws it before the next input's frame (the next list's blit reads the back buffer).
    gContext.EndGfxTask();
    gContext.BlitAndFlip();
    memxRelease(&pool);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
