/*
 * Checks the frame allocator, which hands out memory by advancing an offset in one buffer and
 * takes it all back when the frame switches. Its state is the global `gMemFrame`, so the fixture
 * clears it around each test. The buffer is either given directly or allocated from a memx pool,
 * which then gets it back on close. A lock moves the point to which a frame switch rewinds.
 */
#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Memx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/TraceRecorder.h"

namespace {

alignas(16) uint8_t g_buffer[32 * 1024];

class MemFrame : public ::testing::Test {
protected:
    // Counters such as the frame number and the high-water mark are global, and an initialisation
    // is ignored while a buffer is installed, so each test must start from zero.
    void SetUp() override { gMemFrame = {}; }
    void TearDown() override {
        // Closing comes before the clearing, since the record holds the owner pool that a buffer
        // must return to.
        memFrame_Close();
        gMemFrame = {};
    }
    uint8_t* at(unsigned offset) { return g_buffer + offset; }
};

TEST_F(MemFrame, AllocationStopsExactlyAtCapacity) {
    memFrame_Initialize(g_buffer, 100);
    EXPECT_EQ(memFrame_GetFrameID(), 1u);
    EXPECT_EQ(memFrame_Alloc(60), at(0));
    EXPECT_EQ(memFrame_Alloc(60), nullptr);
    EXPECT_EQ(gMemFrame.used, 60u);
    EXPECT_EQ(memFrame_Alloc(40), at(60));
    EXPECT_EQ(gMemFrame.used, 100u);
    EXPECT_EQ(memFrame_Alloc(1), nullptr);
    // A zero-byte request succeeds even in a full buffer and returns the address just past the
    // last byte.
    EXPECT_EQ(memFrame_Alloc(0), at(100));
}

TEST_F(MemFrame, HugeSizeCannotWrapPastTheCheck) {
    memFrame_Initialize(g_buffer, 100);
    memFrame_Alloc(10);
    // With 10 bytes used, adding 0xFFFFFFF6 in 32 bits gives 0, and 0xFFFFFFFF gives 9; both would
    // pass a plain sum check. 91 is one more than the 90 bytes left.
    for (unsigned size : {0xFFFFFFFFu, 0xFFFFFFF6u, 0x80000000u, 91u}) {
        EXPECT_EQ(memFrame_Alloc(size), nullptr) << size;
        EXPECT_EQ(gMemFrame.used, 10u);
    }
}

TEST_F(MemFrame, HighWaterLineOncePerTenKilobyteStep) {
    memFrame_Initialize(g_buffer, sizeof g_buffer);
    TraceRecorder rec;
    memFrame_Alloc(5000);
    memFrame_Alloc(5000);
    memFrame_Alloc(1000);
    // The mark is the use rounded up to 10240: 5000 raises it at once, 10000 stays below it, and
    // 11000 moves it to 20480.
    EXPECT_EQ(rec.lines(), (std::vector<std::string>{"memFrame_Alloc MaxUsed = 10240 (10 KB)",
                                                     "memFrame_Alloc MaxUsed = 20480 (20 KB)"}));
    EXPECT_EQ(gMemFrame.maxUsed, 20480u);
    // After the reset the mark restarts from the current use.
    memFrame_SwitchFrame();
    memFrame_Alloc(100);
    memFrame_ResetStats();
    EXPECT_EQ(gMemFrame.maxUsed, 100u);
    rec.clear();
    memFrame_Alloc(1);
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"memFrame_Alloc MaxUsed = 10240 (10 KB)"});
}

TEST_F(MemFrame, LockKeepsEarlierDataAcrossFrameSwitches) {
    memFrame_Initialize(g_buffer, 1000);
    memFrame_Alloc(300);
    EXPECT_EQ(memFrame_Lock(), 1);
    memFrame_Alloc(200);
    // The second lock is refused and the mark stays at 300, so the 200 bytes allocated after the
    // first lock are lost at the next switch.
    EXPECT_EQ(memFrame_Lock(), 0);
    EXPECT_EQ(gMemFrame.lockMark, 300u);
    memFrame_SwitchFrame();
    EXPECT_EQ(memFrame_GetFrameID(), 2u);
    EXPECT_EQ(memFrame_Alloc(8), at(300));
    memFrame_SwitchFrame();
    EXPECT_EQ(memFrame_Alloc(8), at(300));
    memFrame_Unlock();
    memFrame_SwitchFrame();
    EXPECT_EQ(gMemFrame.used, 0u);
    EXPECT_EQ(memFrame_GetFrameID(), 4u);
    memFrame_Alloc(50);
    memFrame_Lock();
    memFrame_ReInitialize();
    EXPECT_EQ(memFrame_GetFrameID(), 1u);
    EXPECT_EQ(gMemFrame.used, 0u);
    EXPECT_EQ(gMemFrame.lockMark, 0u);
    EXPECT_EQ(memFrame_Alloc(4), at(0));
}

TEST_F(MemFrame, PoolBufferIsOwnedAndReturnedOnClose) {
    alignas(16) static uint8_t region[8192];
    sMEMX pool{};
    memxInitialize(&pool, region, sizeof region, 16);
    const int freeBefore = memxGetFreeMem(&pool);
    memFrame_Initialize(&pool, 4096);
    EXPECT_EQ(gMemFrame.ownerPool, &pool);
    ASSERT_NE(gMemFrame.buffer, nullptr);
    EXPECT_EQ(gMemFrame.capacity, 4096u);
    // The pool also spends header and perhaps padding bytes, so free memory drops by at least
    // 4096.
    EXPECT_LE(memxGetFreeMem(&pool), freeBefore - 4096);
    // A second initialisation is ignored while a buffer is installed.
    uint8_t* installed = gMemFrame.buffer;
    memFrame_Initialize(&pool, 64);
    memFrame_Initialize(g_buffer, 64);
    EXPECT_EQ(gMemFrame.buffer, installed);
    EXPECT_EQ(gMemFrame.capacity, 4096u);
    memFrame_Close();
    EXPECT_EQ(gMemFrame.buffer, nullptr);
    EXPECT_EQ(gMemFrame.ownerPool, nullptr);
    EXPECT_EQ(memFrame_Alloc(4), nullptr);
    // A release joins a block just with the one after it, so merge the rest before comparing free
    // memory.
    memxGarbage(&pool);
    EXPECT_EQ(memxGetFreeMem(&pool), freeBefore);
    memxRelease(&pool);
}

TEST_F(MemFrame, FailedOrMissingBufferLeavesNothingInstalled) {
    alignas(16) static uint8_t region[512];
    sMEMX pool{};
    memxInitialize(&pool, region, sizeof region, 16);
    TraceRecorder rec;
    memFrame_Initialize(&pool, 4096);
    EXPECT_TRUE(rec.contains("Not Enough Memory"));
    // A bare nullptr would fit both overloads, pool and bytes; the cast picks the one for bytes.
    memFrame_Initialize(static_cast<unsigned char*>(nullptr), 4096);
    EXPECT_EQ(gMemFrame.buffer, nullptr);
    EXPECT_EQ(gMemFrame.frameId, 0u);
    EXPECT_EQ(memFrame_Alloc(4), nullptr);
    memFrame_Close(); // nothing to close
    memxRelease(&pool);
}

} // namespace
