#pragma once
// The arena and a silent console, set up once per fuzzing process.
#include "Host/Console/HostConsole.h"
#include "Host/Memory/HostMemory.h"

inline void fuzzHostReady() {
    static const bool ready = [] {
        hostMemoryInit();
        hostConsoleSetSink([](const char*, void*) {}, nullptr);
        return true;
    }();
    (void)ready;
}
