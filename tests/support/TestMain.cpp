#include "Host/Memory/HostMemory.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    hostMemoryInit();
    ::testing::InitGoogleTest(&argc, argv);
    // "fast": re-executing the test program would fail under a user-mode emulator.
    GTEST_FLAG_SET(death_test_style, "fast");
    return RUN_ALL_TESTS();
}
