#pragma once
// The console's real-time clock, read through the disc library. On the host it shows the
// system's time in UTC unless a test fixes it.

#include <cstdint>

struct sceCdCLOCK {
    uint8_t stat;   // 0 when the clock is good
    uint8_t second; // BCD fields from here on
    uint8_t minute;
    uint8_t hour;
    uint8_t pad;
    uint8_t day;
    uint8_t month;
    uint8_t year; // years since 2000
};
static_assert(sizeof(sceCdCLOCK) == 8);

// 1 when the clock was read, 0 when not.
int sceCdReadClock(sceCdCLOCK* clock);

// Host side: fixes the clock at a time in seconds since 1970 (negative: the system's clock).
void hostCdSetClock(int64_t seconds);
// The time the clock shows, in seconds since 1970.
int64_t hostCdClockSeconds();
// Clock faults for tests: 0 none, 1 the read fails, 2 the clock reports a bad status.
void hostCdSetClockFault(int fault);
