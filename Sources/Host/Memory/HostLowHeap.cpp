#include "Host/Memory/HostLowHeap.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define DV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DV_ASAN 1
#endif
#endif

#if defined(DV_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

// The C library's own entry points: the sanitizer replaces malloc and mallopt, not these
// (it does replace __libc_memalign). The C library's blocks are 16-byte aligned.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
int __libc_mallopt(int param, int value);
}

namespace {
bool g_ready = false;

// Once the program break can grow no further the C library maps blocks wherever it can, above
// 4 GB: a block there is of no use to the game, and handing it out would only move the stop.
void* checkedLow(void* p, size_t size) {
    if (p && reinterpret_cast<uintptr_t>(p) + size > uintptr_t(0xFFFFFFFFu)) {
        std::fprintf(stderr,
                     "FATAL: low heap exhausted: the program break cannot grow and a block of %zu "
                     "bytes lies above 4 GB (%p)\n",
                     size, p);
        std::fflush(stderr);
        std::abort();
    }
    return p;
}

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "FATAL: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

#if defined(DV_ASAN)
// Each block: a 16-byte header holding the size, the bytes asked for, and a red zone of at
// least 16 bytes after them; header and red zone stay poisoned while the block lives, and the
// whole block while it is free.
constexpr size_t kRedZone = 16;
struct Header {
    uint64_t size;
    uint64_t magic;
};
constexpr uint64_t kLive = 0x4C4F574845415021ull;
constexpr uint64_t kDead = 0x4445414448454150ull;
#endif
} // namespace

void hostLowHeapInit() {
    if (g_ready) {
        return;
    }
    g_ready = true;
    __libc_mallopt(M_ARENA_MAX, 1);
    __libc_mallopt(M_MMAP_MAX, 0);
#if defined(DV_ASAN)
    // Blocks of the low heap and the console's memory are not the sanitizer's own: what they
    // point at is reachable.
    void* brk = sbrk(0);
    const uintptr_t from = reinterpret_cast<uintptr_t>(brk);
    if (from < 0x7FFF0000u) {
        __lsan_register_root_region(brk, 0x7FFF0000u - from);
    }
#endif
}

// Before every other initialiser, so that nothing is allocated from another arena first.
__attribute__((constructor(101))) static void hostLowHeapStart() {
    hostLowHeapInit();
}

void* hostLowAlloc(size_t size) {
    if (size == 0) {
        return nullptr;
    }
#if defined(DV_ASAN)
    if (size > SIZE_MAX / 2) {
        return nullptr;
    }
    const size_t body = (size + 15) & ~size_t(15);
    auto* h = static_cast<Header*>(checkedLow(__libc_malloc(sizeof(Header) + body + kRedZone),
                                              sizeof(Header) + body + kRedZone));
    if (!h) {
        return nullptr;
    }
    // The memory may still be poisoned from an earlier block of a different shape.
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof(Header) + body + kRedZone);
    h->size = size;
    h->magic = kLive;
    ASAN_POISON_MEMORY_REGION(h, sizeof(Header));
    ASAN_UNPOISON_MEMORY_REGION(h + 1, size);
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<uint8_t*>(h + 1) + size, body - size + kRedZone);
    return h + 1;
#else
    return checkedLow(__libc_malloc(size), size);
#endif
}

void hostLowFree(void* p) {
    if (!p) {
        return;
    }
#if defined(DV_ASAN)
    auto* h = static_cast<Header*>(p) - 1;
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof(Header));
    if (h->magic != kLive) {
        fatal("low heap: freeing a block that is not live");
    }
    h->magic = kDead;
    const size_t body = (h->size + 15) & ~size_t(15);
    // Poisoned until the C library hands the memory out again: before it is freed, since once
    // freed another thread may be given it and unpoison it first.
    ASAN_POISON_MEMORY_REGION(h + 1, body);
    __libc_free(h);
#else
    __libc_free(p);
#endif
}

void* hostLowStackAcquire(size_t& size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    auto* raw = static_cast<uint8_t*>(checkedLow(__libc_malloc(size + 3 * page), size + 3 * page));
    if (!raw) {
        fatal("no memory for a thread stack");
    }
#if defined(DV_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(raw, size + 3 * page);
#endif
    auto* guard = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 2 * page - 1) &
                                             ~uintptr_t(page - 1));
    std::memcpy(guard - sizeof raw, &raw, sizeof raw);
    // The page below the stack faults instead of letting an overflow write into the heap.
    mprotect(guard, page, PROT_NONE);
    return guard + page;
}

void hostLowStackRelease(void* stack, size_t) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto* guard = static_cast<uint8_t*>(stack) - page;
    mprotect(guard, page, PROT_READ | PROT_WRITE);
    uint8_t* raw;
    std::memcpy(&raw, guard - sizeof raw, sizeof raw);
    __libc_free(raw);
}

namespace {
struct LowStackCall {
    int (*fn)(void*);
    void* arg;
    int result;
};
void* lowStackEntry(void* p) {
    auto* call = static_cast<LowStackCall*>(p);
    call->result = call->fn(call->arg);
    return nullptr;
}
} // namespace

int hostRunOnLowStack(int (*fn)(void*), void* arg, size_t stackSize) {
    void* stack = hostLowStackAcquire(stackSize);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, stackSize);
    LowStackCall call{fn, arg, 0};
    pthread_t thread;
    const int err = pthread_create(&thread, &attr, lowStackEntry, &call);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        fatal("cannot start a thread on a low stack");
    }
    pthread_join(thread, nullptr);
    hostLowStackRelease(stack, stackSize);
    return call.result;
}
