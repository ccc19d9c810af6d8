#include "Engines/EnginePS2/EnginePS2/PS2_New.h"

#include <cstdlib>
#include <new>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostLowHeap.h"

// This file depends on nothing but the pools, so every program that links the game gets
// these operators without the rest of the shell.

namespace {
struct PoolSpan {
    sMEMX* pool;
    uintptr_t start;
    uintptr_t end;
};
PoolSpan g_spans[2];

void* allocate(size_t size) {
    sMEMX* pool = pPS2Memx;
    if (!pool || hostHeapDepth > 0) {
        // Before start-up makes its pools, and for the host layer: the host's allocator, whose
        // blocks game code may keep in 32-bit words.
        return hostLowAlloc(size ? size : 1);
    }
    void* block = memxAllocate(static_cast<int>(size ? size : 1), nullptr, "", 0, pool);
    if (!block) {
        hlpTRACE2("BAD ALLOCATION\t%p\t%d", block, static_cast<int>(size));
    }
    return block;
}

void release(void* block) {
    if (!block) {
        return;
    }
    uintptr_t a = reinterpret_cast<uintptr_t>(block);
    // The level block lies inside the global block: the first span that holds it wins.
    for (const PoolSpan& s : g_spans) {
        if (s.pool && a >= s.start && a < s.end) {
            memxFree(block, s.pool);
            return;
        }
    }
    hostLowFree(block);
}
} // namespace

sMEMX* pPS2Memx = nullptr;

void ps2_sys_RegisterNewPool(sMEMX* pool, const void* memory, uint32_t size) {
    PoolSpan span{pool, reinterpret_cast<uintptr_t>(memory),
                  reinterpret_cast<uintptr_t>(memory) + size};
    // The inner (level) span is looked up first.
    if (g_spans[0].pool && span.start >= g_spans[0].start && span.end <= g_spans[0].end) {
        g_spans[1] = g_spans[0];
        g_spans[0] = span;
    } else if (!g_spans[0].pool) {
        g_spans[0] = span;
    } else {
        g_spans[1] = span;
    }
}

void ps2_sys_ForgetNewPools() {
    g_spans[0] = PoolSpan{};
    g_spans[1] = PoolSpan{};
}

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    release(block);
}
void operator delete[](void* block) noexcept {
    release(block);
}
void operator delete(void* block, size_t) noexcept {
    release(block);
}
void operator delete[](void* block, size_t) noexcept {
    release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    release(block);
}
