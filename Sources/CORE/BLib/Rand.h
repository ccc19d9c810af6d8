#pragma once
// The program's one standard-library style generator: the same sequence on every platform, so
// effects that draw from it give the same frames everywhere. It starts as a C library's does,
// as if seeded with 1, and is not reseeded.

#include <cstdint>

constexpr int BLIB_RAND_MAX = 0x7FFF;

// Next value, 0 to BLIB_RAND_MAX.
int blibRand();
void blibSrand(uint32_t seed);

// The generator's whole state, for tests that replay or put back a sequence.
uint32_t blibRandState();
void blibSetRandState(uint32_t state);
