#include "CORE/BLib/Sat.h"

#include <cstring>

namespace {

uint8_t* slotArea(sSAT* pool) {
    return reinterpret_cast<uint8_t*>(pool) + sizeof(sSAT);
}

// A free slot's first word links to the next free slot. The slots are the game's memory and
// sized for its 4-byte addresses (a slot may hold no more than that), so the link is a
// console word.
void* linkOf(const void* slot) {
    uint32_t word;
    std::memcpy(&word, slot, sizeof word);
    return hostPtr(word);
}

void setLink(void* slot, const void* next) {
    const uint32_t word = hostAddr(next);
    std::memcpy(slot, &word, sizeof word);
}

} // namespace

void satINIT(sSAT* pool, int capacity, int slotSize) {
    std::memset(pool, 0, static_cast<size_t>(satBYTES(capacity, slotSize)));
    pool->used = 0;
    pool->capacity = capacity;
    pool->slotSize = slotSize;
    uint8_t* slot = slotArea(pool);
    pool->freeHead = slot;
    for (int i = 0; i < capacity; ++i, slot += slotSize) {
        // The last link points just past the slots; the used count keeps it from being followed.
        setLink(slot, slot + slotSize);
    }
}

void* satALLOC(sSAT* pool) {
    if (pool->used >= pool->capacity) {
        return nullptr;
    }
    void* slot = pool->freeHead;
    pool->freeHead = linkOf(slot);
    ++pool->used;
    return slot;
}

int satFREE(sSAT* pool, void* slot) {
    setLink(slot, pool->freeHead);
    pool->freeHead = slot;
    return --pool->used;
}

int satISSATPTR(sSAT* pool, void* pointer) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(slotArea(pool));
    const uintptr_t end =
        begin + static_cast<uintptr_t>(pool->capacity) * static_cast<uintptr_t>(pool->slotSize);
    const uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
    return (p >= begin && p < end) ? 1 : 0;
}
