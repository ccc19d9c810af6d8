/*
 * Hands console lines to the installed sink, or to standard output without one, and ends the
 * program with a reason on standard error.
 */
#include "Host/Console/HostConsole.h"

#include <cstdio>
#include <cstdlib>

namespace {
HostConsoleSink g_sink = nullptr;
void* g_user = nullptr;
} // namespace

void hostConsoleWriteLine(const char* line) {
    if (g_sink) {
        g_sink(line, g_user);
        return;
    }
    std::printf("%s\n", line);
    // Flushed line by line, so the text is out even if the program dies right after.
    std::fflush(stdout);
}

HostConsoleSink hostConsoleSetSink(HostConsoleSink sink, void* user, void** previousUser) {
    HostConsoleSink old = g_sink;
    if (previousUser) {
        *previousUser = g_user;
    }
    g_sink = sink;
    g_user = user;
    return old;
}

void hostHalt(int status, const char* why) {
    std::fflush(stdout);
    std::fprintf(stderr, "Program halted: %s\n", why ? why : "");
    std::fflush(stderr);
    std::exit(status);
}
