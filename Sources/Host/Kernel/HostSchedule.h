#pragma once
// How the host's scheduler treats the program's threads.

#include <cstdint>

// Asks for short turns on the processor for the calling thread and every thread it starts
// afterwards (Linux 6.12 and later honour it; elsewhere it changes nothing). A frame passes
// between threads many times (the game's, the GS's feed and workers, the presenter), and on a
// core shared with another busy program each hand-over waited for that program's turn to run
// out, a few milliseconds, before the woken thread ran. With a turn shorter than the other
// program's, a thread that wakes runs at once; its share of the processor is what it was, and
// its priority and nice value are kept. False when the host refused or has no such setting.
bool hostPreferShortTurns();

// The turn asked for, in nanoseconds.
constexpr uint64_t kHostShortTurnNs = 500000;
