// Loads any bytes as a level file over a memory stream, then releases the engine it built.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
int runInput(const uint8_t* data, size_t size) {
    fuzzHostReady();
    std::vector<uint8_t> file(data, data + size);
    FuzzEngine(24 * 1024 * 1024).Load(file);
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
