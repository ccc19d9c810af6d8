/*
 * Answers the console's clock read from a fixed time or the system's, as UTC fields in BCD, with
 * faults that can be switched on.
 */
#include "Host/Cdvd/CdClock.h"

#include <ctime>

namespace {
int64_t g_fixed = -1;
int g_fault = 0;

// One decimal digit per nibble: 59 becomes 0x59.
uint8_t bcd(int v) {
    return uint8_t(((v / 10) % 10) << 4 | (v % 10));
}
} // namespace

int64_t hostCdClockSeconds() {
    return g_fixed >= 0 ? g_fixed : int64_t(std::time(nullptr));
}

void hostCdSetClock(int64_t seconds) {
    g_fixed = seconds;
}

void hostCdSetClockFault(int fault) {
    g_fault = fault;
}

int sceCdReadClock(sceCdCLOCK* clock) {
    if (!clock || g_fault == 1) {
        return 0;
    }
    const std::time_t t = std::time_t(hostCdClockSeconds());
    std::tm tm{};
    gmtime_r(&t, &tm);
    clock->stat = g_fault == 2 ? 0x80 : 0;
    clock->second = bcd(tm.tm_sec);
    clock->minute = bcd(tm.tm_min);
    clock->hour = bcd(tm.tm_hour);
    clock->pad = 0;
    clock->day = bcd(tm.tm_mday);
    clock->month = bcd(tm.tm_mon + 1);
    // tm_year counts from 1900: 2024 is 124, giving 0x24.
    clock->year = bcd(tm.tm_year % 100);
    return 1;
}
