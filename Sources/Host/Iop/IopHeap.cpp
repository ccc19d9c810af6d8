/*
 * Hands out address ranges of the I/O processor's memory by first fit, without touching the bytes
 * themselves. One address-ordered map under a mutex is the whole state, so gaps are found by
 * walking neighbours and freed space merges by itself. The heap spans IOP_HEAP_BASE up to
 * IOP_MEM_SIZE.
 */
#include "Host/Iop/IopHeap.h"

#include "Host/Kernel/HostHeap.h"

#include <map>
#include <mutex>

namespace {
struct IopHeap {
    std::mutex lock;
    std::map<uint32_t, uint32_t> blocks; // address -> size
};
IopHeap& H() {
    static IopHeap* h = new IopHeap;
    return *h;
}
constexpr uint32_t kAlign = 256;
} // namespace

uint32_t hostIopAlloc(uint32_t size) {
    HostHeapScope hostHeap;
    IopHeap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    if (size == 0 || size > IOP_MEM_SIZE) {
        return 0;
    }
    // Sizes round up to 256, so 300 takes 512; with blocks at 0x100000 (0x100 long) and 0x100300,
    // the 0x200 gap between them fits exactly.
    uint32_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
    uint32_t cursor = IOP_HEAP_BASE;
    for (const auto& [addr, len] : h.blocks) {
        if (addr - cursor >= rounded) {
            break;
        }
        cursor = addr + len;
    }
    if (cursor + rounded > IOP_MEM_SIZE || cursor + rounded < cursor) {
        return 0;
    }
    h.blocks[cursor] = rounded;
    return cursor;
}

int hostIopFree(uint32_t address) {
    IopHeap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    return h.blocks.erase(address) ? 0 : -1;
}

uint32_t hostIopFreeBytes() {
    IopHeap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    uint32_t used = 0;
    for (const auto& [addr, len] : h.blocks) {
        used += len;
    }
    return IOP_MEM_SIZE - IOP_HEAP_BASE - used;
}

bool hostIopBlockContains(uint32_t address, uint32_t size) {
    IopHeap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    auto it = h.blocks.upper_bound(address);
    if (it == h.blocks.begin()) {
        return false;
    }
    --it;
    const uint32_t offset = address - it->first;
    // The rounded length counts, and an empty range at the block's very end passes.
    return offset <= it->second && size <= it->second - offset;
}

void hostIopHeapReset() {
    IopHeap& h = H();
    std::lock_guard<std::mutex> g(h.lock);
    h.blocks.clear();
}
