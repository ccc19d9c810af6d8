// GS stream dumps are read from files: replay arbitrary ones into the software GS.

#include <cstddef>
#include <cstdint>

#include "Host/Gs/GsDump.h"
#include "Host/Console/HostConsole.h"
#include "Host/Gs/HostGs.h"

namespace {
void quiet(const char*, void*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (hostConsoleSetSink(quiet, nullptr), true);
    (void)once;
    static HostGs* gs = new HostGs;
    gs->reset();
    gs->memory().clear();
    GsDumpReader reader;
    if (!reader.openBuffer(data, size))
        return 0;
    // bounded, so that one input cannot draw for long
    for (int steps = 0; steps < 4096 && reader.step(*gs) > 0; ++steps) {
    }
    gs->readOut();
    return 0;
}
