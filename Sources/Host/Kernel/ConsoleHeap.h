#pragma once
// The C library heap of the console program (memalign and free), carved from the console
// memory arena so that everything the game allocates lies in console memory.

#include <cstddef>

void* hostConsoleMemalign(size_t alignment, size_t size);
void hostConsoleFree(void* block);
// For tests: caps the bytes the heap may hand out (0: the whole arena) and forgets every
// block.
void hostConsoleHeapSetLimit(size_t bytes);
void hostConsoleHeapReset();
