#pragma once
// Host memory that game code may hold in a 32-bit word: a heap and thread stacks in a fixed
// region below 4 GB. The C library's large blocks, thread arenas and the sanitizers' heaps lie
// above that, so anything handed to game code that it may keep as a console address (buffers
// of host files, test fixtures, the stacks of the game's threads) comes from here.

#include <cstddef>
#include <cstdint>

constexpr uint32_t HOST_LOW_HEAP_BASE = 0x40000000u;
constexpr uint32_t HOST_LOW_HEAP_SIZE = 0x18000000u; // 384 MB
constexpr uint32_t HOST_LOW_STACK_BASE = HOST_LOW_HEAP_BASE + HOST_LOW_HEAP_SIZE;
constexpr uint32_t HOST_LOW_STACK_SIZE = 0x08000000u; // 128 MB

// 16-byte aligned; null when the region is exhausted (with a trace) or for a size of 0.
// Thread-safe.
void* hostLowAlloc(size_t size);
void* hostLowCalloc(size_t count, size_t size);
// Null is ignored; a pointer that is not a live block of the low heap ends the program.
void hostLowFree(void* p);
// Usable bytes of a live block.
size_t hostLowSize(const void* p);
bool hostIsLowHeap(const void* p);
// Bytes handed out and not yet freed (for leak checks in tests).
size_t hostLowHeapUsed();

// A stack for a thread of the game: `size` bytes (rounded up to pages) below a guard page.
// Stacks are never given back; a thread that ends leaves its stack for the next one that asks
// for the same size. Returns the lowest address of the usable stack.
void* hostLowStackAcquire(size_t size);
void hostLowStackRelease(void* stack, size_t size);

// A standard allocator over the low heap, for containers whose storage game code may see.
template <typename T> struct HostLowAllocator {
    using value_type = T;
    HostLowAllocator() = default;
    template <typename U> HostLowAllocator(const HostLowAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = hostLowAlloc(n * sizeof(T));
        if (!p) {
            hostLowExhausted(n * sizeof(T));
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { hostLowFree(p); }
    template <typename U> bool operator==(const HostLowAllocator<U>&) const { return true; }
    [[noreturn]] static void hostLowExhausted(size_t bytes);
};

[[noreturn]] void hostLowHeapExhausted(size_t bytes);
template <typename T> void HostLowAllocator<T>::hostLowExhausted(size_t bytes) {
    hostLowHeapExhausted(bytes);
}

// Runs fn(arg) on a new thread whose stack lies in the low region, waits for it and returns its
// result: the game's main thread and the test programs run their work this way, so that the
// addresses of their locals fit a console word.
int hostRunOnLowStack(int (*fn)(void*), void* arg, size_t stackSize);
