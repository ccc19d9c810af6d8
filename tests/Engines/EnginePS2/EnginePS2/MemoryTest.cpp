/*
 * Checks where the engine's memory comes from: the accessors of the compound buffer, and the
 * global operator new and delete. The first two tests install a buffer, look at which addresses
 * the accessors, scratch stack and frame allocator hand out, and take it away again before freeing
 * it. The other two use Pools, a level pool nested in a global one, and switch pPS2Memx to choose
 * where new allocates. KELT, pPS2Memx and the registered pools are global state, so each test
 * detaches what it installed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_New.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/ConsoleHeap.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kCompound = 1813632;

TEST(CompoundBuffer, AccessorsFollowTheInstalledBuffer) {
    KELT.compoundSize = kCompound;
    KELT.hitRayCacheSize = 106496;
    EXPECT_EQ(ps2_sys_GetGlobalMemoryPool(1), nullptr) << "nothing installed";
    EXPECT_EQ(ps2_sys_GetGlobalMemoryPool(3), nullptr);
    EXPECT_EQ(ps2_sys_GetCompoundScratchBufferSize(), 0u);
    // The pool size is already known with no buffer installed, unlike the scratch size, which is 0
    // until then.
    EXPECT_EQ(ps2_sys_GetGlobalMemoryPoolSize(), 1488000u);

    uint8_t* block = static_cast<uint8_t*>(hostConsoleMemalign(64, kCompound));
    ASSERT_NE(block, nullptr);
    ps2_sys_SetCompoundScratchBufferMemory(block);
    EXPECT_EQ(ps2_sys_GetCompoundScratchBufferSize(), kCompound);
    EXPECT_EQ(ps2_sys_GetGlobalMemoryPool(0), gPS2DMAMemory);
    // Kinds 5 and -1 give the start of the buffer just as kind 1 does.
    for (int kind : {1, 5, -1}) {
        EXPECT_EQ(ps2_sys_GetGlobalMemoryPool(kind), block) << kind;
    }
    for (int kind : {2, 3, 4}) {
        EXPECT_EQ(ps2_sys_GetGlobalMemoryPool(kind), block + 1488000) << kind;
    }
    // The scratch stack now lives in the buffer.
    void* scratch = memxScratchLock(128);
    EXPECT_GE(static_cast<uint8_t*>(scratch), block + 1488000);
    // The scratch stack's part is 65536 bytes long, from 1488000 up to 1553536.
    EXPECT_LT(static_cast<uint8_t*>(scratch), block + 1553536);
    memxScratchUnlock(scratch);

    // Detached before the block is freed, or the accessors would go on handing out freed memory.
    ps2_sys_SetCompoundScratchBufferMemory(nullptr);
    EXPECT_EQ(ps2_sys_GetGlobalMemoryPool(1), nullptr);
    EXPECT_EQ(ps2_sys_GetCompoundScratchBufferSize(), 0u);
    EXPECT_EQ(memxScratchAvailable(), 0u) << "no buffer, no scratch stack";
    hostConsoleFree(block);
    EXPECT_EQ(mscGetLanguage(), 0);
}

TEST(CompoundBuffer, ASecondBufferTakesTheScratchStackAndFrameAllocatorAlong) {
    KELT.compoundSize = kCompound;
    KELT.hitRayCacheSize = 106496;
    auto* first = static_cast<uint8_t*>(hostConsoleMemalign(64, kCompound));
    auto* second = static_cast<uint8_t*>(hostConsoleMemalign(64, kCompound));
    ASSERT_TRUE(first && second);
    ps2_sys_SetCompoundScratchBufferMemory(first);
    // The first buffer is still allocated here, so the two ranges cannot overlap and an address
    // inside the second proves the move.
    ps2_sys_SetCompoundScratchBufferMemory(second);
    auto inSecond = [&](void* p) {
        return static_cast<uint8_t*>(p) >= second && static_cast<uint8_t*>(p) < second + kCompound;
    };
    void* scratch = memxScratchLock(128);
    EXPECT_TRUE(inSecond(scratch));
    memxScratchUnlock(scratch);
    EXPECT_TRUE(inSecond(memFrame_Alloc(16)));
    ps2_sys_SetCompoundScratchBufferMemory(nullptr);
    hostConsoleFree(first);
    hostConsoleFree(second);
}

// The level pool's half megabyte is itself a block of the one-megabyte global pool, so a level
// address lies in both registered ranges. Freeing has to find the inner pool as its owner.
struct Pools {
    sMEMX global{};
    sMEMX level{};
    void* globalBlock = nullptr;
    void* levelBlock = nullptr;
    Pools() {
        globalBlock = hostConsoleMemalign(16, 1 << 20);
        memxInitialize(&global, globalBlock, 1 << 20, 16);
        levelBlock = memxAllocate(1 << 19, nullptr, "", 0, &global);
        memxInitialize(&level, levelBlock, 1 << 19, 16);
        ps2_sys_RegisterNewPool(&global, globalBlock, 1 << 20);
        ps2_sys_RegisterNewPool(&level, levelBlock, 1 << 19);
    }
    // Undone from the inside out: no pool is current, none is registered, then the level goes
    // before the global pool that holds its memory. levelBlock needs no free of its own, since it
    // is part of globalBlock.
    ~Pools() {
        pPS2Memx = nullptr;
        ps2_sys_ForgetNewPools();
        memxRelease(&level);
        memxRelease(&global);
        hostConsoleFree(globalBlock);
    }
};

TEST(GlobalNew, AllocatesFromTheCurrentPoolAndFreesToTheOwner) {
    Pools p;
    // Taken before the allocations; equal figures at the end show that each block returned to the
    // pool it came from.
    int globalFree = memxGetFreeMem(&p.global);
    int levelFree = memxGetFreeMem(&p.level);
    void* host = operator new(8); // no pool is current: the C library's block

    pPS2Memx = &p.global;
    int* inGlobal = new int(1);
    pPS2Memx = &p.level;
    int* inLevel = new int[10];
    // Freed while the other pool is current: each goes back to its owner.
    delete inGlobal;
    pPS2Memx = &p.global;
    delete[] inLevel;
    operator delete(host); // goes back to the C library, whatever pool is current
    // Cleared before the checks, so that what the test framework allocates does not come out of a
    // pool.
    pPS2Memx = nullptr;

    EXPECT_EQ(memxGetFreeMem(&p.global), globalFree);
    EXPECT_EQ(memxGetFreeMem(&p.level), levelFree);
}

TEST(GlobalNew, OnlyFailuresAreTracedAndGiveNull) {
    Pools p;
    TraceRecorder rec;
    pPS2Memx = &p.level;
    void* ok = operator new(100);
    // 4194304 bytes is eight times the level pool and four times the global one, so the request
    // cannot be met.
    void* big = operator new(1 << 22, std::nothrow);
    operator delete(ok);
    pPS2Memx = nullptr;
    EXPECT_NE(ok, nullptr);
    EXPECT_EQ(big, nullptr);
    // Exactly one trace: the 100 bytes that were granted left none.
    EXPECT_EQ(rec.count("BAD ALLOCATION"), 1);
    EXPECT_TRUE(rec.contains("Not Enough Memory"));
    // The trace shows the null result as the C library prints it, then the size asked for.
    EXPECT_TRUE(rec.contains("BAD ALLOCATION\t(nil)\t4194304"));
}

} // namespace
