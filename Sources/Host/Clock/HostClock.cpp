#include "Host/Clock/HostClock.h"

#include <time.h>

namespace {
HostCycleSource g_source = nullptr;
HostCycleSleep g_sleep = nullptr;

uint32_t monotonicCycles() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ns =
        static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    // 294,912,000 / 1e9 = 36,864 / 125,000, split to stay inside 64 bits.
    uint64_t cycles = (ns / 125000ull) * 36864ull + (ns % 125000ull) * 36864ull / 125000ull;
    return static_cast<uint32_t>(cycles);
}

void monotonicSleep(uint32_t cycles) {
    const uint64_t ns = static_cast<uint64_t>(cycles) * 1000000000ull / kHostCyclesPerSecond;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000ull);
    ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}
} // namespace

uint32_t hostReadCycleCounter() {
    return g_source ? g_source() : monotonicCycles();
}

HostCycleSource hostSetCycleSource(HostCycleSource source) {
    HostCycleSource old = g_source;
    g_source = source;
    return old;
}

void hostSleepCycles(uint32_t cycles) {
    if (g_sleep) {
        g_sleep(cycles);
    } else {
        monotonicSleep(cycles);
    }
}

HostCycleSleep hostSetCycleSleep(HostCycleSleep sleep) {
    HostCycleSleep old = g_sleep;
    g_sleep = sleep;
    return old;
}
