#pragma once
// The shared random table's position and the standard generator's state, kept to draw the same
// values again or to put both back as a test found them.

#include <cstring>

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Rand.h"

struct RandomState {
    unsigned seed[4];
    unsigned index;
    uint32_t rand = 1;
    static RandomState Now() {
        RandomState s;
        std::memcpy(s.seed, __mthrndseed, sizeof s.seed);
        s.index = __mthrndseedidx;
        s.rand = blibRandState();
        return s;
    }
    void Restore() const {
        std::memcpy(__mthrndseed, seed, sizeof seed);
        __mthrndseedidx = index;
        blibSetRandState(rand);
    }
};
