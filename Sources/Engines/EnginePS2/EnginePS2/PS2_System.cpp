/*
 * Holds the engine's shared run settings and memory block pointers, and moves the compound scratch
 * buffer from one block to another. ps2_sys_SetCompoundScratchBufferMemory places the scratch
 * stack, the frame allocator and two caches at fixed offsets in the buffer, and the pool getters
 * answer from the pointers it leaves. A start-up block is freed on replacement only if
 * ps2_sys_SetStartupCompound has named it.
 */
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Mesh.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"

uint8_t g_CurrentPath = 1;
uint32_t DV_Version_Type = 0;
uint32_t PromoVersion = 0;

uint16_t DEMODISC_language = 0;
uint16_t DEMODISC_aspect = 0;
uint16_t DEMODISC_playmode = 0;
uint16_t DEMODISC_to_inactive = 60;
uint16_t DEMODISC_to_gameplay = 900;

// 27 MiB: 27 * 1048576 bytes.
uint32_t PS2MemxSize = 28311552;
void* gPS2DMAMemory = nullptr;
void* gPS2MemoryPool = nullptr;
uint32_t bPS2SystemInitialized = 0;

namespace {
int g_levelDirHash = 0;
// The start-up compound buffer, a block of the global pool, given back when replaced.
void* g_startupCompound = nullptr;
} // namespace

void ps2_sys_ReInitDisplayList() {
    CDMA::ReInit();
    CDMA::InitDisplayList();
}

void ps2_sys_SetStartupCompound(void* block) {
    g_startupCompound = block;
}

void* ps2_sys_GetGlobalMemoryPool(int kind) {
    switch (kind) {
        case 0:
            return gPS2DMAMemory;
        case 2:
        case 3:
        case 4:
            // The null test comes before the offset is added; otherwise a missing buffer would
            // give address 1488000 and not null.
            return gPS2MemoryPool ? static_cast<uint8_t*>(gPS2MemoryPool) + kScratchStackOffset
                                  : nullptr;
        default:
            return gPS2MemoryPool;
    }
}

uint32_t ps2_sys_GetGlobalMemoryPoolSize() {
    // Covers only the part below the scratch stack, and is the same whether or not a buffer is
    // installed.
    return kScratchGeneralSize;
}

void ps2_sys_SetCompoundScratchBufferMemory(void* buffer) {
    if (buffer) {
        uint8_t* base = static_cast<uint8_t*>(buffer);
        // The scratch stack and the per-frame allocator live in the buffer: a new buffer
        // takes them along, as the old one (the start-up block) may be freed below.
        memxScratchDestroy();
        memFrame_Close();
        KELT.compoundBuffer = buffer;
        gPS2MemoryPool = buffer;
        memxScratchCreate(base + kScratchStackOffset, kScratchStackSize);
        memFrame_Initialize(base + kScratchFrameOffset, kScratchFrameSize);
        qenISPBVTFillHitRay_Cache_setDataPointer(base + kScratchCachesOffset);
        // The second cache starts where the first ends, hitRayCacheSize bytes further on.
        qen_OB_DELMORMESH_BVT_Cache_setDataPointer(base + kScratchCachesOffset +
                                                   KELT.hitRayCacheSize);
        if (pGfxContext) {
            ps2_sys_ReInitDisplayList();
        }
    } else {
        gPS2MemoryPool = nullptr;
        KELT.compoundBuffer = nullptr;
        memxScratchDestroy();
        memFrame_Close();
        qenISPBVTFillHitRay_Cache_setDataPointer(nullptr);
        qen_OB_DELMORMESH_BVT_Cache_setDataPointer(nullptr);
    }
    // Installing the start-up block itself must not free it. The free waits until the stack, frame
    // allocator and caches have left the block, and clearing the pointer prevents a second free.
    if (g_startupCompound && buffer != g_startupCompound) {
        memxFree(g_startupCompound, &KELT.globalPool);
        g_startupCompound = nullptr;
    }
    // Runs after installing and after removal alike, once gPS2MemoryPool has its new value.
    if (pGfxContext) {
        ps2_sys_SetVertexPoolMem();
    }
}

uint32_t ps2_sys_GetCompoundScratchBufferSize() {
    return KELT.compoundBuffer ? KELT.compoundSize : 0;
}

void ps2_sys_LockSharedVideoPlayMemory(bool lock) {
    if (lock) {
        qenISPBVTFillHitRay_Cache_LockMemory(true);
        qen_OB_DELMORMESH_BVT_Cache_LockMemory(true);
        return;
    }
    // Locking takes both caches, but unlocking skips a cache of size 0, which stays locked.
    if (KELT.hitRayCacheSize) {
        qenISPBVTFillHitRay_Cache_LockMemory(false);
    }
    if (KELT.meshCacheSize) {
        qen_OB_DELMORMESH_BVT_Cache_LockMemory(false);
    }
}

int mscGetLanguage() {
    return 0;
}

void ps2_sys_SetLevelDirHash(int hash) {
    g_levelDirHash = hash;
}
int ps2_sys_GetLevelDirHash() {
    return g_levelDirHash;
}
