#include "Host/Memory/HostLowHeap.h"
#include "Host/Memory/HostMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
struct Args {
    int argc;
    char** argv;
};

int runTests(void* p) {
    auto* a = static_cast<Args*>(p);
    ::testing::InitGoogleTest(&a->argc, a->argv);
    // Death tests fork the calling thread only, which is the one on the low stack.
    GTEST_FLAG_SET(death_test_style, "fast");
    return RUN_ALL_TESTS();
}
} // namespace

int main(int argc, char** argv) {
    // The GS draws on the calling thread unless a test asks for workers: death tests fork, and
    // a child forked beside worker threads can wait for them for ever.
    setenv("DV_GS_THREADS", "1", 0);
    hostMemoryInit();
    // Tests hand the addresses of their locals to game code, which may keep them in 32-bit
    // words: they run on a stack below 4 GB.
    Args args{argc, argv};
    return hostRunOnLowStack(runTests, &args, 64u << 20);
}
