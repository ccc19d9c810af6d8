/*
 * Steps one shared 32-bit linear congruential state and returns its bits 16 to 30.
 */
#include "CORE/BLib/Rand.h"

namespace {
uint32_t gNext = 1;
}

int blibRand() {
    gNext = gNext * 1103515245u + 12345u;
    return int((gNext >> 16) & BLIB_RAND_MAX);
}

void blibSrand(uint32_t seed) {
    gNext = seed;
}

uint32_t blibRandState() {
    return gNext;
}

void blibSetRandState(uint32_t state) {
    gNext = state;
}
