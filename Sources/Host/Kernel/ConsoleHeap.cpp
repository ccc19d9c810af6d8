/*
 * Allocates blocks of the console's main memory at any power-of-two alignment, by first fit. The
 * map of blocks lives apart from that memory, so no headers are stored between them. The mutex
 * guards the map, the limit and the byte count together.
 */
#include "Host/Kernel/ConsoleHeap.h"

#include "Host/Kernel/HostHeap.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "Host/Memory/HostMemory.h"

namespace {

struct Heap {
    std::mutex lock;
    std::map<uint32_t, uint32_t> blocks; // start -> size, address order
    size_t limit = 0;
    size_t used = 0;
};

Heap& H() {
    static Heap* h = new Heap;
    return *h;
}

} // namespace

void* hostConsoleMemalign(size_t alignment, size_t size) {
    HostHeapScope hostHeap;
    Heap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    // A limit of 0 means the whole of main memory.
    size_t cap = h.limit ? h.limit : HOST_MAINMEM_SIZE;
    if (size > cap - h.used) {
        return nullptr;
    }
    hostMemoryInit();
    const uint64_t base = HOST_MAINMEM_BASE;
    const uint64_t end = base + HOST_MAINMEM_SIZE;
    uint64_t cursor = base;
    auto place = [&](uint64_t gapEnd) -> void* {
        // Aligning to 64 moves a cursor of 0x1010 to 0x1040; the skipped bytes are not counted in
        // used.
        uint64_t start = (cursor + alignment - 1) & ~static_cast<uint64_t>(alignment - 1);
        if (start + size <= gapEnd) {
            h.blocks[static_cast<uint32_t>(start)] = static_cast<uint32_t>(size);
            h.used += size;
            return hostPtr(static_cast<uint32_t>(start));
        }
        return nullptr;
    };
    // Each block's start closes the gap that began at the cursor; the space after the last block
    // is tried at the end.
    for (const auto& [start, len] : h.blocks) {
        if (void* p = place(start)) {
            return p;
        }
        cursor = static_cast<uint64_t>(start) + len;
    }
    return place(end);
}

void hostConsoleFree(void* block) {
    Heap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    // Only a block's exact start matches; other addresses are ignored.
    auto it = h.blocks.find(hostAddr(block));
    if (it != h.blocks.end()) {
        h.used -= it->second;
        h.blocks.erase(it);
    }
}

void hostConsoleHeapSetLimit(size_t bytes) {
    Heap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    h.limit = bytes;
}

void hostConsoleHeapReset() {
    Heap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    h.blocks.clear();
    h.used = 0;
    h.limit = 0;
}
