#pragma once
// Fixed-slot pools: slots of one size from a caller-provided array, in constant time.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

struct sSAT {
    int used;
    int capacity;
    int slotSize;
    ConsolePtr<void> freeHead;
    // slots follow
};
static_assert(sizeof(sSAT) == 16);

// Bytes a pool of capacity slots of slotSize bytes occupies.
constexpr int satBYTES(int capacity, int slotSize) { return 16 + capacity * slotSize; }

void satINIT(sSAT* pool, int capacity, int slotSize);
void* satALLOC(sSAT* pool);
int satFREE(sSAT* pool, void* slot);
int satISSATPTR(sSAT* pool, void* pointer);
