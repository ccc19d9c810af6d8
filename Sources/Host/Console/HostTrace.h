#pragma once
// The host layer's trace lines. A failure is reported with its source position and level
// (0 error, 1 warning, any other a numbered message), progress as a plain line. Each call hands
// one formatted line to the installed sink; without one the line goes to the console in the
// game's own trace format, so a program of host code alone still shows it.

struct HostTraceSink {
    // A positioned line; the message is already formatted.
    void (*trace)(int level, const char* file, int line, const char* message);
    // A plain line, already formatted.
    void (*trace2)(const char* message);
};

void hostTrace(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void hostTrace2(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs a sink (null restores the console; a null function in it leaves those lines to the
// console); returns the previous one. Only the address is kept: the sink must outlive its
// installation. Installing is safe from any thread.
const HostTraceSink* hostTraceSetSink(const HostTraceSink* sink);

// Longest line handed on, terminator included; longer messages and lines are cut.
constexpr int kHostTraceLineSize = 512;

// Shorthand for the common traces with this source position.
#define hostERROR(...) hostTrace(0, __FILE__, __LINE__, __VA_ARGS__)
#define hostWARNING(...) hostTrace(1, __FILE__, __LINE__, __VA_ARGS__)
