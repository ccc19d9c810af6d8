#include "Host/Console/HostTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "Host/Console/HostConsole.h"

// Lines longer than the buffer are cut on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

namespace {
// Constant-initialised, so a sink installed from another file's static initialiser is never
// overwritten by this file's own initialisation, whichever runs first.
constinit std::atomic<const HostTraceSink*> g_sink{nullptr};

// The game's trace keeps level and line as 16-bit values; so does the console's line here, so a
// line reads the same whichever way it went.
int asShort(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

void consoleTrace(int level, const char* file, int line, const char* message) {
    char text[kHostTraceLineSize];
    if (level == 0) {
        std::snprintf(text, sizeof text, "ERROR from %s Line %d ==> %s", file, asShort(line),
                      message);
    } else if (level == 1) {
        std::snprintf(text, sizeof text, "WARNING from %s Line %d ==> %s", file, asShort(line),
                      message);
    } else {
        std::snprintf(text, sizeof text, "MSG[%d] from %s Line %d ==> %s", asShort(level), file,
                      asShort(line), message);
    }
    hostConsoleWriteLine(text);
}
} // namespace

void hostTrace(int level, const char* file, int line, const char* format, ...) {
    char message[kHostTraceLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const HostTraceSink* sink = g_sink.load(std::memory_order_acquire);
    if (sink && sink->trace) {
        sink->trace(level, file, line, message);
    } else {
        consoleTrace(level, file, line, message);
    }
}

void hostTrace2(const char* format, ...) {
    char message[kHostTraceLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const HostTraceSink* sink = g_sink.load(std::memory_order_acquire);
    if (sink && sink->trace2) {
        sink->trace2(message);
    } else {
        hostConsoleWriteLine(message);
    }
}

const HostTraceSink* hostTraceSetSink(const HostTraceSink* sink) {
    return g_sink.exchange(sink, std::memory_order_acq_rel);
}
