#pragma once
// Host memory that game code may hold in a 32-bit word. The C library's heap is kept on the
// program break, which lies just above the program, below 4 GB: one arena for every thread
// and no separately mapped large blocks (those, and other threads' arenas, would lie above
// 4 GB). hostLowAlloc takes from that heap even under the address sanitizer, whose own heap
// lies far above, with red zones poisoned around each block: the program's operator new takes
// the host's blocks from it. The stacks of the game's threads come from it too.

#include <cstddef>
#include <cstdint>

// Sets the C library's heap up as above. Runs before any other initialiser of the program;
// calling it again does nothing.
void hostLowHeapInit();

// Low-heap blocks: 16-byte aligned, null for a size of 0 or when the heap is exhausted.
void* hostLowAlloc(size_t size);
void hostLowFree(void* p);

// A stack of at least `size` bytes for a thread of the game, below a guard page that faults on
// overflow. Returns the lowest usable address; `size` is updated to the usable size.
void* hostLowStackAcquire(size_t& size);
void hostLowStackRelease(void* stack, size_t size);

// Runs fn(arg) on a new thread whose stack lies in the low heap, waits for it and returns its
// result: the game's main thread and the test programs run their work this way, so that the
// addresses of their locals fit a console word.
int hostRunOnLowStack(int (*fn)(void*), void* arg, size_t stackSize);
