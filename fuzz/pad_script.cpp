// The scripted-pad text: any bytes, up to more than the bytes a script may hold.

#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Host/Libpad/Libpad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietConsole();
    if (size > kHostPadScriptMaxBytes + 16) {
        size = kHostPadScriptMaxBytes + 16;
    }
    std::vector<HostPadStep> steps;
    if (hostPadParseScript(reinterpret_cast<const char*>(data), size, &steps)) {
        if (steps.size() > kHostPadScriptMaxSteps) {
            __builtin_trap();
        }
        for (size_t i = 1; i < steps.size(); ++i) {
            if (steps[i].vblank < steps[i - 1].vblank || steps[i].port < 0 || steps[i].port > 1) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
