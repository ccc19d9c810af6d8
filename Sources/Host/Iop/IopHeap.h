#pragma once
// The I/O processor's memory heap. Its blocks are I/O-processor addresses (32-bit numbers
// in the 2 MB of that processor's memory), never host pointers: the main program only
// hands them back to the I/O processor.

#include <cstdint>

constexpr uint32_t IOP_MEM_SIZE = 2u * 1024u * 1024u;
// Below this lie the I/O processor's kernel and its resident modules.
constexpr uint32_t IOP_HEAP_BASE = 0x00100000u;

// Allocates 256-byte aligned blocks; 0 when the heap has no room.
uint32_t hostIopAlloc(uint32_t size);
// Returns 0, or -1 for an address that is no block.
int hostIopFree(uint32_t address);
uint32_t hostIopFreeBytes();
// True when [address, address + size) lies inside one allocated block.
bool hostIopBlockContains(uint32_t address, uint32_t size);
// Forgets every block (an I/O processor reboot).
void hostIopHeapReset();
