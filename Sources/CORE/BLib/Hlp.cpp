#include "CORE/BLib/Hlp.h"

#include "Host/Console/HostConsole.h"
#include "Host/Console/HostTrace.h"
#include "Host/Kernel/FileIo.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

int bDisableAssert = 0;

// Lines longer than the buffer are cut on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

namespace {
constexpr int kBufferSize = 512;
char g_message[kBufferSize];
char g_line[kBufferSize];

int asShort(int v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

// The host layer's lines take the game's formats and routing. The sink goes in from this
// file's initialiser: every program with game code in it links this file (all game code
// traces), and the host's variable is constant-initialised, so the order of initialisers does
// not matter. A host line traced before it runs, or in a program of host code alone, comes out
// the same from the host's console default.
void forwardHostTrace(int level, const char* file, int line, const char* message) {
    hlpTRACE(level, file, line, "%s", message);
}
void forwardHostTrace2(const char* message) {
    hlpTRACE2("%s", message);
}
constexpr HostTraceSink kHostSink{&forwardHostTrace, &forwardHostTrace2};
[[maybe_unused]] const bool g_hostSinkInstalled = (hostTraceSetSink(&kHostSink), true);
} // namespace

void hlpTRACE(int level, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_message, kBufferSize, format, args);
    va_end(args);
    const char* sink;
    if (level == 0) {
        std::snprintf(g_line, kBufferSize, "ERROR from %s Line %d ==> %s", file, asShort(line),
                      g_message);
        sink = "Error.log";
    } else if (level == 1) {
        std::snprintf(g_line, kBufferSize, "WARNING from %s Line %d ==> %s", file, asShort(line),
                      g_message);
        sink = "Warning.log";
    } else {
        std::snprintf(g_line, kBufferSize, "MSG[%d] from %s Line %d ==> %s", asShort(level), file,
                      asShort(line), g_message);
        sink = file;
    }
    _hlp_output(sink, g_line);
}

void hlpTRACE2(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_message, kBufferSize, format, args);
    va_end(args);
    std::snprintf(g_line, kBufferSize, "%s", g_message);
    _hlp_output("", g_line);
}

void _hlp_output(const char* /*sink*/, const char* text) {
    hostConsoleWriteLine(text);
}

void hlpRESET() {
    bDisableAssert = 0;
    sceFsReset();
}

void hlpBREAK() {
    hostHalt(3, "hlpBREAK");
}

int _snprintf(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size > 0 ? static_cast<size_t>(size) : 0, format, args);
    va_end(args);
    return n;
}
