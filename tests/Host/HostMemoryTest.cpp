#include "Host/Memory/HostMemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef DV_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int g_static_word = 5;

TEST(HostMemory, ArenaAndScratchpadAreWhereTheConsoleExpects) {
    ASSERT_TRUE(hostMemoryReady());
    hostMainMemory()[0] = 1;
    hostMainMemory()[HOST_MAINMEM_SIZE - 1] = 2;
    hostScratchpad()[HOST_SPR_SIZE - 1] = 3;
    EXPECT_EQ(hostAddr(hostMainMemory()), HOST_MAINMEM_BASE);
    EXPECT_LT(hostAddr(&g_static_word), 0x10000000u);
}

TEST(HostMemory, UncachedAliasIsTheSameMemory) {
    uint8_t* p = hostMainMemory() + 0x100;
    *p = 0x5A;
    uint32_t alias = hostUncachedAddr(p);
    EXPECT_EQ(alias & 0xF0000000u, 0x20000000u);
    EXPECT_EQ(*static_cast<uint8_t*>(hostPtr(hostResolveAddr(alias))), 0x5A);
    EXPECT_EQ(hostResolveAddr(hostAddr(p) | 0x30000000u), hostAddr(p));
    EXPECT_EQ(hostPhysAddr(p), hostAddr(p));
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The program's memory, once prefaulted, takes no page fault on a write, not even after a
// library has started a child process (a fork would otherwise make every page copy-on-write).
TEST(HostMemory, PrefaultedMemoryTakesNoFaultOnAWriteAfterAFork) {
    hostMainMemory()[HOST_MAINMEM_SIZE / 2] = 7;
    hostMemoryPrefault();
    // As the console's memory at power-on: all zero.
    EXPECT_TRUE(std::all_of(hostMainMemory(), hostMainMemory() + HOST_MAINMEM_SIZE,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(hostScratchpad(), hostScratchpad() + HOST_SPR_SIZE,
                            [](uint8_t b) { return b == 0; }));
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const long page = sysconf(_SC_PAGESIZE);
    long before = minorFaults();
    for (long at = 0; at < HOST_MAINMEM_SIZE; at += page) {
        hostMainMemory()[at] = 1;
    }
    const long mainFaults = minorFaults() - before;
    before = minorFaults();
    for (long at = 0; at < HOST_SPR_SIZE; at += page) {
        hostScratchpad()[at] = 1;
    }
    const long scratchpadFaults = minorFaults() - before;
    // Later tests in this process may fork a child that uses the memory.
    madvise(hostMainMemory(), HOST_MAINMEM_SIZE, MADV_DOFORK);
    madvise(hostScratchpad(), HOST_SPR_SIZE, MADV_DOFORK);
    EXPECT_LT(mainFaults, 64) << "of " << HOST_MAINMEM_SIZE / page << " pages";
    EXPECT_LT(scratchpadFaults, HOST_SPR_SIZE / page) << "on every page";
}

TEST(HostMemory, DmaAddressesAreChecked) {
    EXPECT_EQ(hostDmaPtr(HOST_MAINMEM_BASE, 16), hostMainMemory());
    EXPECT_EQ(hostDmaPtr(0x80000010u, 16), hostScratchpad() + 0x10);
    EXPECT_EQ(hostDmaPtr(0x80000000u | (HOST_SPR_SIZE - 8), 16), nullptr);
    EXPECT_EQ(hostDmaPtr(HOST_MAINMEM_BASE + HOST_MAINMEM_SIZE - 8, 16), nullptr);
    EXPECT_NE(hostDmaPtr(hostAddr(&g_static_word), 4), nullptr);
    EXPECT_EQ(hostDmaPtr(0x50000000u, 4), nullptr);
    EXPECT_FALSE(hostIsConsoleMemory(0xFFFFFFF0u, 0x20));
}

#ifdef DV_SANITIZE
// Puts a block of the sanitizer's heap whose only reference is written to `at`, on a thread of
// its own: no register or stale stack slot of the test's thread keeps the address.
void keepOnlyAt(uint8_t* at) {
    std::thread([at] {
        void* block = std::malloc(48);
        std::memcpy(at, &block, sizeof block);
    }).join();
}

TEST(HostMemory, BlocksReferencedOnlyFromConsoleMemoryAreNoLeaks) {
    // The check itself: a block whose reference is hidden is a leak.
    alignas(8) static uint8_t hidden[8];
    keepOnlyAt(hidden);
    for (uint8_t& b : hidden) {
        b ^= 0xFF;
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 1);
    for (uint8_t& b : hidden) {
        b ^= 0xFF;
    }
    void* block;
    std::memcpy(&block, hidden, sizeof block);
    std::free(block);

    const struct {
        const char* what;
        uint8_t* at;
    } cases[] = {
        {"main memory", hostMainMemory() + HOST_MAINMEM_SIZE - 64},
        {"scratchpad", hostScratchpad() + 64},
    };
    for (const auto& c : cases) {
        keepOnlyAt(c.at);
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << c.what;
        std::memcpy(&block, c.at, sizeof block);
        std::free(block);
        std::memset(c.at, 0, sizeof block);
    }
}
#endif

} // namespace
