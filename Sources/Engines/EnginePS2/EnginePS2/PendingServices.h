#pragma once
// Interfaces the shell calls in subsystems that are not built yet, as their Parts declare
// them. The bodies (PendingServices.cpp) are minimal and weak: the real ones replace them
// as those subsystems land.

#include <cstdint>

#include "BHVLIB/BhvLib.h" // the behaviour framework
#include "CORE/Aud/Aud_Common/AudContextHW.h"

struct sMEMX;
struct sQENBEHAVIOURLIB;

// Movie player.
void InitPSSIOPMemory();

// Game flow.
void IoStartGame(int);

// Graphics device.
extern void* pTextureBank;
void ps2_sys_SetVertexPoolMem();

// World caches of the object engine.
uint32_t qenISPBVTFillHitRay_Cache_getDataSize();
void qenISPBVTFillHitRay_Cache_setDataPointer(void* memory);
void qenISPBVTFillHitRay_Cache_LockMemory(bool lock);
