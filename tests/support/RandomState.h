#pragma once
// The shared random table's position, kept to draw the same values again or to put the table
// back as a test found it.

#include <cstring>

#include "CORE/BLib/Mth.h"

struct RandomState {
    unsigned seed[4];
    unsigned index;
    static RandomState Now() {
        RandomState s;
        std::memcpy(s.seed, __mthrndseed, sizeof s.seed);
        s.index = __mthrndseedidx;
        return s;
    }
    void Restore() const {
        std::memcpy(__mthrndseed, seed, sizeof seed);
        __mthrndseedidx = index;
    }
};
