#pragma once
// Global operator new and delete draw from the current pool; a block goes back to the pool
// whose memory holds it, and a block from no pool to the C library.

#include <cstdint>

struct sMEMX;

// Makes a pool known to operator delete, by the memory it spans (up to two pools).
void ps2_sys_RegisterNewPool(sMEMX* pool, const void* memory, uint32_t size);
void ps2_sys_ForgetNewPools();
