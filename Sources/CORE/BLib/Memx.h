#pragma once
// Memory pools: best fit over an address-ordered tiling of blocks, and the scratch stack.
// Under the sanitizer build, block headers and free space are poisoned: read block data
// through memxSize/memxRealSize, never through the header memxGetBlock returns.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

struct sMEMXBLOCK {
    uint32_t size;        // whole block: header, pad and usable bytes
    ConsolePtr<sMEMXBLOCK> nextFree; // meaningful while free
    uint8_t spare[2];
    uint8_t used; // 1 while allocated
    uint8_t pad;  // bytes between header and user pointer
};
static_assert(sizeof(sMEMXBLOCK) == 12);

struct sMEMX {
    ConsolePtr<sMEMXBLOCK> firstBlock;
    ConsolePtr<sMEMXBLOCK> freeList;
    int blockCount;
    unsigned alignment;
    unsigned alignmentMask;
    int poolId;
    int poolSize;
    int usedBytes;
};
static_assert(sizeof(sMEMX) == 32);

constexpr int MEMX_MAX_POOLS = 1024;
extern sMEMX* pMemxModule[MEMX_MAX_POOLS];
extern int nMemxModule;
extern int UIDGEN;

// Refuses (with a trace) alignments other than powers of two up to 128 and regions too
// small for one header; the pool is then empty and every allocation fails.
void memxInitialize(sMEMX* pool, void* memory, int size, unsigned alignment);
void memxReinitialize(sMEMX* pool);
// Takes the pool out of the registry; the region becomes plain memory again.
void memxRelease(sMEMX* pool);
void* memxAllocate(int size, const char* name, const char* file, int line, sMEMX* pool);
void memxFree(void*& pointer, sMEMX* pool);
void memxGarbage(sMEMX* pool);
int memxGetFreeMem(sMEMX* pool);
int memxGetLargestFreeBlock(sMEMX* pool);
int memxGetUsedMem(sMEMX* pool);
int memxGetTotalMem(sMEMX* pool);
int memxSize(void* pointer);
int memxRealSize(void* pointer);
sMEMXBLOCK* memxGetBlock(void* pointer);
void memxZeroMemory(void* pointer);
void memxGetInfos(void* pointer, char* out);
int memxCheckOverride(sMEMX* pool);
int memxCheckLeaks(sMEMX* pool);
void memxDebugCheck();
void memxStatGetResults2(const char* name, sMEMX* pool);
int* memxSetMemxSurveyAccumulator(int* counter);
void memxAddToFreeList(sMEMX* pool, sMEMXBLOCK* block);
void memxRemoveFromFreeList(sMEMX* pool, sMEMXBLOCK* block);

extern void* gpScratchRootBlock;
extern void* gpScratchBlock;
extern unsigned gScratchMemAvailable;
extern unsigned gScratchLastBlockSize;

void memxScratchCreate(void* memory, unsigned size);
void memxScratchDestroy();
void* memxScratchLock(unsigned size);
void memxScratchUnlock(void* block);
unsigned memxScratchAvailable();
int memxScratchCheckNoLock();
