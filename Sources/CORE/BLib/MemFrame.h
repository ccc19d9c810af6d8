#pragma once
// Per-frame bump allocator: every frame switch gives the space back, except what lies below
// the lock mark.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

struct sMEMX;

struct CMemFrameImpl {
    ConsolePtr<sMEMX> ownerPool;
    ConsolePtr<uint8_t> buffer;
    unsigned capacity;
    unsigned used;
    unsigned lockMark;
    unsigned frameId;
    unsigned maxUsed;
};
static_assert(sizeof(CMemFrameImpl) == 28);

extern CMemFrameImpl gMemFrame;

void memFrame_Initialize(sMEMX* pool, unsigned size);
void memFrame_Initialize(unsigned char* buffer, unsigned size);
void memFrame_Close();
void* memFrame_Alloc(unsigned size);
void memFrame_SwitchFrame();
unsigned memFrame_GetFrameID();
int memFrame_Lock();
void memFrame_Unlock();
void memFrame_ReInitialize();
void memFrame_ResetStats();
