#pragma once
// Drives the processor's cycle counter, and the host's sleeps on it, from a test while alive.

#include <cstdint>

#include "Host/Clock/HostClock.h"

class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(uint32_t cycles) { now_ = cycles; }
    void advance(uint32_t cycles) { now_ += cycles; }
    void advanceMs(uint32_t ms) { now_ += ms * 294912u; }
    // Cycles added to the counter on each read (lets busy-waits finish).
    void setStepPerRead(uint32_t cycles) { step_ = cycles; }
    uint32_t now() const { return now_; }
    // The host's sleeps on the counter move it on by what they ask, and by this much more (a
    // sleep woken late); how many came.
    void setOversleep(uint32_t cycles) { oversleep_ = cycles; }
    int sleeps() const { return sleeps_; }

private:
    static uint32_t read();
    static void sleep(uint32_t cycles);
    static FakeClock* current_;
    uint32_t now_ = 0;
    uint32_t step_ = 0;
    uint32_t oversleep_ = 0;
    int sleeps_ = 0;
    HostCycleSource previous_;
    HostCycleSleep previousSleep_;
};
