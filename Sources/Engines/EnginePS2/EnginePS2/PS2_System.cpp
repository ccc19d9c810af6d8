#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

uint8_t g_CurrentPath = 1;
uint32_t DV_Version_Type = 0;

// Start-up fills these in; until then there is no platform block.
void* ps2_sys_GetGlobalMemoryPool(int /*kind*/) { return nullptr; }
void ps2_sys_SetCompoundScratchBufferMemory(void* /*buffer*/) {}
void GetCurrentLevelPs2Name(char* buffer) {
    if (buffer) {
        buffer[0] = '\0';
    }
}
