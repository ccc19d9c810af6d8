#pragma once
// Services the engine shell offers the base library, the object engine and the behaviours:
// the run mode, the edition, the current pool and the platform memory blocks.

#include <cstdint>

struct sMEMX;

// 1: the program runs from the disc (file names end in ";1"); 0: from the development host.
extern uint8_t g_CurrentPath;
// Edition: 0 NTSC, 1 PAL, 2 Japanese.
extern uint32_t DV_Version_Type;
// 1 when the product folder marks a promotional edition.
extern uint32_t PromoVersion;

// The demo-disc launcher's parameters (time-outs in seconds).
extern uint16_t DEMODISC_language;
extern uint16_t DEMODISC_aspect;
extern uint16_t DEMODISC_playmode;
extern uint16_t DEMODISC_to_inactive;
extern uint16_t DEMODISC_to_gameplay;

// The pool of operator new and of the graphics loaders (null until start-up makes one).
extern sMEMX* pPS2Memx;
// Size asked for the global block.
extern uint32_t PS2MemxSize;
// The display-list block.
extern void* gPS2DMAMemory;
// Start of the installed compound scratch buffer, null when none.
extern void* gPS2MemoryPool;
extern uint32_t bPS2SystemInitialized;

// Layout of the compound scratch buffer.
constexpr uint32_t kScratchGeneralSize = 1488000;
constexpr uint32_t kScratchStackOffset = 1488000;
constexpr uint32_t kScratchStackSize = 65536;
constexpr uint32_t kScratchFrameOffset = 1553536;
constexpr uint32_t kScratchFrameSize = 153600;
constexpr uint32_t kScratchCachesOffset = 1707136;

// A platform memory block by kind: 0 the display-list block; 2, 3, 4 the scratch-stack
// area; any other kind the start of the compound scratch buffer (null when none).
void* ps2_sys_GetGlobalMemoryPool(int kind);
uint32_t ps2_sys_GetGlobalMemoryPoolSize();
// Installs (non-null) or removes (null) the compound scratch buffer.
void ps2_sys_SetCompoundScratchBufferMemory(void* buffer);
// Re-creates the DMA display lists in the current global area.
void ps2_sys_ReInitDisplayList();
uint32_t ps2_sys_GetCompoundScratchBufferSize();
// Marks the installed buffer as start-up's own block of the global pool, freed when another
// buffer replaces it or it is removed.
void ps2_sys_SetStartupCompound(void* block);
void ps2_sys_LockSharedVideoPlayMemory(bool lock);
int mscGetLanguage();

// Name hash of the current level's folder, for the world drawer's per-level overrides.
void ps2_sys_SetLevelDirHash(int hash);
int ps2_sys_GetLevelDirHash();

void GetCurrentLevelPs2Name(char* buffer);
