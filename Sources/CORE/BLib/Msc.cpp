/*
 * Turns a 32-bit cycle counter into elapsed milliseconds and microseconds. Each reading first
 * folds the ticks since the previous one into a shared 64-bit total, then divides it. Resetting
 * zeroes that total.
 */
#include "CORE/BLib/Msc.h"

#include "CORE/BLib/Hlp.h"
#include "Host/Clock/HostClock.h"

uint64_t ps2timer_TimerHi = 0;
uint32_t ps2timer_lastTimeHi = 0;

namespace {
constexpr int kTicksPerSec = 294912000;

// Must run at least once per counter wrap, about 14.5 seconds at kTicksPerSec, or a whole 2^32
// ticks go missing.
void updateTicks() {
    uint32_t now = hostReadCycleCounter();
    // Unsigned subtraction covers the wrap: now + 2^32 - last.
    ps2timer_TimerHi += static_cast<uint32_t>(now - ps2timer_lastTimeHi);
    ps2timer_lastTimeHi = now;
}
} // namespace

int mscGetHiTicksPerSec() { return kTicksPerSec; }

void mscInitializeModule() { hlpTRACE2("mscInitializeModule()"); }

void mscInitTickCount() {
    // Moves the last reading up to now, so earlier time is not added back after the zeroing.
    updateTicks();
    ps2timer_TimerHi = 0;
}

void mscResetTickCount() { mscInitTickCount(); }

int mscGetTickCount() {
    updateTicks();
    return static_cast<int>(ps2timer_TimerHi / 294912ull);
}

uint64_t mscGetTickMicro() {
    updateTicks();
    return ps2timer_TimerHi / 295ull;
}

int mscGetTickCountMicro() { return static_cast<int>(static_cast<uint32_t>(mscGetTickMicro())); }

void mscWait(unsigned ms) {
    unsigned start = static_cast<unsigned>(mscGetTickCount());
    while (static_cast<unsigned>(mscGetTickCount()) - start < ms) {
    }
}

void mscWaitTickSec(unsigned long s) { mscWaitTickMicro(s * 1000000ul); }
void mscWaitTickMilli(unsigned long ms) { mscWaitTickMicro(ms * 1000ul); }
void mscWaitTickMicro(unsigned long /*us*/) {}
