#pragma once
// Services the engine shell offers the base library, the object engine and the behaviours.

#include <cstdint>

// 1: the program runs from the disc (file names end in ";1"); 0: from the development host.
extern uint8_t g_CurrentPath;
// Edition: 0 NTSC, 1 PAL, 2 Japanese.
extern uint32_t DV_Version_Type;

// A platform memory block by kind (0: the DMA block; 2-4: the scratch-stack region; other:
// the start of the compound scratch buffer).
void* ps2_sys_GetGlobalMemoryPool(int kind);
void ps2_sys_SetCompoundScratchBufferMemory(void* buffer);
void GetCurrentLevelPs2Name(char* buffer);
