#include "Host/Memory/HostMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // The GS draws on the calling thread unless a test asks for workers: death tests fork, and
    // a child forked beside worker threads can wait for them for ever.
    setenv("DV_GS_THREADS", "1", 0);
    hostMemoryInit();
    ::testing::InitGoogleTest(&argc, argv);
    // "fast": re-executing the test program would fail under a user-mode emulator.
    GTEST_FLAG_SET(death_test_style, "fast");
    return RUN_ALL_TESTS();
}
