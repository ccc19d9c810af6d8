/*
 * Keeps a 32-bit cycle count and a matching sleep, each behind a replaceable function pointer that
 * falls back to CLOCK_MONOTONIC when null. A source and a sleep that belong together have to be
 * installed together, or a sleep will not move the count that is read. hostClockFollowVblanks does
 * this with one atomic count that both blanks and sleeps advance.
 */
#include "Host/Clock/HostClock.h"

#include <atomic>
#include <time.h>

#include "Host/Kernel/Vblank.h"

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
    // Only the low 32 bits are kept, so the count wraps about every 14.6 seconds; take differences
    // in unsigned 32-bit arithmetic.
    return static_cast<uint32_t>(cycles);
}

void monotonicSleep(uint32_t cycles) {
    // The product fits: the largest 32-bit count times 1e9 is about 4.3e18.
    const uint64_t ns = static_cast<uint64_t>(cycles) * 1000000000ull / kHostCyclesPerSecond;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000ull);
    ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}
// The counter a run on the vertical blanks reads: the game's threads and the host's read it.
std::atomic<uint32_t> g_blankCycles{0};

uint32_t blankCycles() {
    return g_blankCycles.load(std::memory_order_relaxed);
}

void blankSleep(uint32_t cycles) {
    g_blankCycles.fetch_add(cycles, std::memory_order_relaxed);
}

int advanceByAField(int, void*) {
    const int rate = hostVblankRate();
    // A rate of 60 adds 4,915,200 cycles and 50 adds 5,898,240. Zero or less counts as 60, which
    // also avoids a division by zero.
    g_blankCycles.fetch_add(uint32_t(kHostCyclesPerSecond / uint64_t(rate > 0 ? rate : 60)),
                            std::memory_order_relaxed);
    return 0;
}
} // namespace

void hostClockFollowVblanks() {
    g_blankCycles.store(0, std::memory_order_relaxed);
    hostVblankAddHandler(HOST_INTC_VBLANK_START, advanceByAField, nullptr);
    hostSetCycleSource(blankCycles);
    hostSetCycleSleep(blankSleep);
}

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
