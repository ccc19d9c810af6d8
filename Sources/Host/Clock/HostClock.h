#pragma once
// The main processor's 32-bit cycle counter. On the host it follows the monotonic clock,
// unless a test installs a source of its own.

#include <cstdint>

constexpr uint64_t kHostCyclesPerSecond = 294912000;
uint32_t hostReadCycleCounter();

// Installs a counter source (null restores the monotonic clock); returns the previous one.
using HostCycleSource = uint32_t (*)();
HostCycleSource hostSetCycleSource(HostCycleSource source);

// Gives the core away for about this many cycles, where the console would have spun on a
// counter. A test whose source stands still installs a sleep that moves it on (null restores
// the host's sleep); returns the previous one.
void hostSleepCycles(uint32_t cycles);
using HostCycleSleep = void (*)(uint32_t cycles);
HostCycleSleep hostSetCycleSleep(HostCycleSleep sleep);

// From now on the counter follows the vertical blanks instead of the host's clock, from 0: each
// blank moves it on by a field (at the blank rate of the moment), and a sleep on it by the
// cycles asked. A run on it plays the same on every run and every machine, however fast the
// host. Made before anything reads the counter, so that it never goes back.
void hostClockFollowVblanks();
