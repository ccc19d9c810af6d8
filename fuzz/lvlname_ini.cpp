// The launcher's level-name file: any bytes, up to more than the 1,024 that are read.

#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzQuietConsole();
    static CLevelName::Entry storage[64];
    CLevelName names;
    names.entries = storage;
    names.capacity = 64;
    names.Parse(reinterpret_cast<const char*>(data), static_cast<int>(size > 4096 ? 4096 : size));
    sLEVELDATA line{};
    std::strcpy(line.levelName, "SILO2");
    names.AssignName(&line);
    names.entries = nullptr;
    return 0;
}
