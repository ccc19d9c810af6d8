/*
 * Gathers formatted text in one string shared by all calls, passing it on at each line feed or
 * flush.
 */
#include "Host/Kernel/Printf.h"

#include "Host/Kernel/HostHeap.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Host/Console/HostConsole.h"

namespace {
std::string& pending() {
    static std::string* s = new std::string; // used from static destructors' traces too
    return *s;
}
} // namespace

void scePrintf(const char* format, ...) {
    HostHeapScope hostHeap;
    char text[1024];
    va_list args;
    va_start(args, format);
    // One call yields at most 1023 characters; longer output is cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string& line = pending();
    for (const char* p = text; *p; ++p) {
        // "a\nb" writes "a" and leaves "b" pending.
        if (*p == '\n') {
            hostConsoleWriteLine(line.c_str());
            line.clear();
        } else {
            line += *p;
        }
    }
}

void hostPrintfFlush() {
    std::string& line = pending();
    // Without this check, a flush with nothing pending would write a blank line.
    if (!line.empty()) {
        hostConsoleWriteLine(line.c_str());
        line.clear();
    }
}
