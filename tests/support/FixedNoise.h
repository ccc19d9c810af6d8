#pragma once
// A fixed sequence of noise, so every build of the disc makes the same sounds.

#include <cstdint>

class FixedNoise {
public:
    explicit FixedNoise(uint32_t seed) : state_(seed) {}
    float next() { // -1 to 1
        state_ = state_ * 1664525u + 1013904223u;
        return float(int32_t(state_ >> 8) - (1 << 23)) / float(1 << 23);
    }

private:
    uint32_t state_;
};
