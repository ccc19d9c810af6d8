/*
 * Turns the launcher's command-line arguments into five 16-bit settings, all or none, and counts
 * the requests to return to the launcher.
 */
#include "Host/DemoLauncher/DemoLauncher.h"

#include <cstdlib>

#include "Host/Console/HostTrace.h"

namespace {
int g_endCount = 0;

bool parseValue(const char* text, uint16_t* out) {
    // strtoul alone would accept leading spaces and a sign, so the first character must be a
    // digit.
    if (!text || *text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // A number too long for strtoul comes back as ULONG_MAX, which the range check rejects too.
    if (*end != '\0' || v > 0xFFFFu) {
        return false;
    }
    *out = static_cast<uint16_t>(v);
    return true;
}
} // namespace

int sceeDemoStart(int argc, char** argv, uint16_t* language, uint16_t* aspect, uint16_t* playmode,
                  uint16_t* toInactive, uint16_t* toGameplay) {
    if (argc < 6 || !argv) {
        return 0;
    }
    // Parsed into a local array first, so a bad fifth argument cannot leave the first four outputs
    // changed.
    uint16_t v[5];
    for (int i = 0; i < 5; ++i) {
        if (!parseValue(argv[i + 1], &v[i])) {
            hostTrace(0, __FILE__, __LINE__, "Demo launcher argument %d is not a value: %s", i + 1,
                      argv[i + 1] ? argv[i + 1] : "(null)");
            return 0;
        }
    }
    uint16_t* outs[5] = {language, aspect, playmode, toInactive, toGameplay};
    for (int i = 0; i < 5; ++i) {
        if (outs[i]) {
            *outs[i] = v[i];
        }
    }
    return 1;
}

void sceeDemoEnd() {
    ++g_endCount;
    hostTrace2("Returning to the demo-disc launcher");
}

int hostDemoEndCount() {
    return g_endCount;
}
