#pragma once
// The console's address space on the host: main memory is one arena at a fixed low
// address, the scratchpad sits where the console has it, and 32-bit words that hold
// addresses (DMA tags, records) hold real pointers. Only the host layer knows this.

#include <cstddef>
#include <cstdint>

#include "Host/Memory/ConsolePtr.h"

// Main memory: 32 MB, below the executable (non-PIE, loaded at 0x08048000).
constexpr uint32_t HOST_MAINMEM_BASE = 0x01000000u;
constexpr uint32_t HOST_MAINMEM_SIZE = 32u * 1024u * 1024u;
// Scratchpad: 16 KB.
constexpr uint32_t HOST_SPR_BASE = 0x70000000u;
constexpr uint32_t HOST_SPR_SIZE = 16u * 1024u;
// Address-space segments of the console (uncached, uncached-accelerated).
constexpr uint32_t HOST_UNCACHED_BIT = 0x20000000u;
constexpr uint32_t HOST_UNCACHED_ACCEL_BITS = 0x30000000u;
constexpr uint32_t HOST_PHYS_MASK = 0x0FFFFFFFu;
// DMA addresses with this bit set designate the scratchpad.
constexpr uint32_t HOST_DMA_SPR_BIT = 0x80000000u;

// Maps main memory and the scratchpad. Idempotent. On failure prints a fatal message and
// ends the program: nothing can run without the console's memory.
void hostMemoryInit();
bool hostMemoryReady();
// Backs every page of main memory and the scratchpad now, by clearing them, and keeps them
// out of any child process a library starts: the console's memory is all there from
// power-on, where a page the host hands out on first touch costs a fault, and so does every
// page's first write after a fork (which makes them all copy-on-write), paid page by page by
// whatever frame clears a pool next. For the program, before anything is stored there.
void hostMemoryPrefault();

// Main memory arena: [base, base + size).
inline uint8_t* hostMainMemory() {
    return reinterpret_cast<uint8_t*>(HOST_MAINMEM_BASE);
}
inline uint8_t* hostScratchpad() {
    return reinterpret_cast<uint8_t*>(HOST_SPR_BASE);
}

// Uncached aliases are the same memory on the host: the segment bits are dropped.
uint32_t hostResolveAddr(uint32_t addr);
inline void* hostResolve(const void* p) {
    return hostPtr(hostResolveAddr(hostAddr(p)));
}

// Console helpers: the uncached alias and the physical address of a main-memory pointer.
inline uint32_t hostUncachedAddr(const void* p) {
    return hostAddr(p) | HOST_UNCACHED_BIT;
}
inline uint32_t hostPhysAddr(const void* p) {
    return hostAddr(p) & HOST_PHYS_MASK;
}

// True when [addr, addr + size) lies wholly inside memory a transfer may touch: the main
// memory arena, the program's static data, or the scratchpad (after alias resolution).
bool hostIsMainMemory(uint32_t addr, uint32_t size);
bool hostIsScratchpad(uint32_t addr, uint32_t size);
bool hostIsStaticData(uint32_t addr, uint32_t size);
bool hostIsConsoleMemory(uint32_t addr, uint32_t size);

// Resolves a DMA address (bit 31: scratchpad offset; else a main-memory address, its
// segment bits dropped) to a host pointer; null when [addr, addr + size) is not console
// memory.
void* hostDmaPtr(uint32_t addr, uint32_t size);
