#pragma once
// The I/O processor's 2 MB of memory, as bytes the host keeps. Addresses are the I/O
// processor's own (IopHeap.h hands them out).

#include <cstdint>

// A pointer to [address, address + size), or null when the range leaves the memory.
uint8_t* hostIopMemory(uint32_t address, uint32_t size);
