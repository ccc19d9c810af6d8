/*
 * Exercises the engine's memory, its creation and destruction, and the switch of the current
 * engine. Small blocks come from size classes, a static block or the general pool, depending on
 * size and on whether the game runs, and the tests tell the source from the address. Lifetime
 * tests compare the pool's free memory before and after. The tests work on the shared qenEngine
 * and global engine pointers, so one that replaces a current engine puts the fixture's back.
 */
#include <gtest/gtest.h>

#include "CORE/BLib/Sat.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "QenFixture.h"
#include "support/FakeGfxContext.h"
#include "support/TraceRecorder.h"

namespace {

using EngineTest = QenTest;

// Blocks for objects of the game's classes are rounded to the host's pointer alignment: 4 bytes
// on the console, 8 natively, so the fifth size class is 196 or 200 bytes.
constexpr int kAlign = alignof(void*) > 4 ? int(alignof(void*)) : 4;
// Rounds up to a multiple of kAlign, which must be a power of two for the mask to work. 17 becomes
// 20 with an alignment of 4 and 24 with 8.
constexpr int aligned(int size) {
    return (size + kAlign - 1) & ~(kAlign - 1);
}
constexpr int kClass5 = aligned(196);

// Finds a block's source from its address. Slot sizes are positive, so they cannot be confused
// with the two other answers.
int PoolOf(void* p) {
    for (int i = 0; i < QEN_NUM_DYNPOOLS; ++i) {
        if (satISSATPTR(qenEngine->pDynPools[i], p)) {
            return qenEngine->pDynPools[i]->slotSize;
        }
    }
    return qenEN_CheckStaticBlock(p) ? -1 : 0; // -1 static block, 0 memx pool
}

// Takes slots until the pool returns null and drops the pointers, so the class stays full for the
// rest of the test.
void Fill(int slotSize) {
    for (sSAT* pool : qenEngine->pDynPools) {
        if (pool->slotSize == slotSize) {
            while (satALLOC(pool)) {
            }
        }
    }
}

TEST_F(EngineTest, DynAllocPicksTheSizeClassWhileRunning) {
    SetRunning(true);
    struct Case {
        int size;
        int expected;
    };
    // The sizes sit on both sides of the class limits: 16 still fits the first class, 17 needs the
    // next. 321 is beyond the largest class and comes from the static block.
    const Case cases[] = {{1, 16},        {16, 16},           {17, 32},   {33, 64}, {100, 128},
                          {129, kClass5}, {kClass5 + 1, 320}, {320, 320}, {321, -1}};
    for (const Case& c : cases) {
        void* p = qenEN_DynAlloc(c.size);
        EXPECT_EQ(PoolOf(p), c.expected) << c.size;
        qenEN_DynFree(p);
    }
    for (int i = 0; i < QEN_NUM_DYNPOOLS; ++i) {
        EXPECT_EQ(qenEngine->pDynPools[i]->used, 0);
    }
    Fill(32);
    EXPECT_EQ(PoolOf(qenEN_DynAlloc(17)), 64); // a full class passes the request up
    // The class of 32 is full already, and filling it again ends at the first attempt.
    for (int size : {16, 32, 64, 128, kClass5, 320}) {
        Fill(size);
    }
    EXPECT_EQ(PoolOf(qenEN_DynAlloc(17)), -1);
}

TEST_F(EngineTest, DynAllocBeforeTheGameUsesTheStaticBlockThenThePool) {
    void* a = qenEN_DynAlloc(17);
    EXPECT_EQ(PoolOf(a), -1);
    EXPECT_EQ(qenEngine->StaticLeft, 1024 - aligned(17));
    // 2000 bytes exceed the 1024 of the static block, so the request goes on to the memory pool.
    void* big = qenEN_DynAlloc(2000);
    EXPECT_EQ(PoolOf(big), 0);
    const int freeBefore = memxGetFreeMem(&pool_);
    qenEN_DynFree(a); // static blocks are never given back
    EXPECT_EQ(memxGetFreeMem(&pool_), freeBefore);
    EXPECT_EQ(qenEngine->StaticLeft, 1024 - aligned(17));
    qenEN_DynFree(big);
    EXPECT_GT(memxGetFreeMem(&pool_), freeBefore);
}

// A count out of range, negative or too large, makes creation return null; for the negative one
// the trace names the word and its value.
TEST_F(EngineTest, ConfigurationFromTheLevelIsChecked) {
    sQENENGINECONFIG bad = SmallConfig();
    bad.ObjectCount = -5;
    TraceRecorder rec;
    EXPECT_EQ(qenEN_Create(&pool_, &bad), nullptr);
    EXPECT_TRUE(rec.contains("\"Bad engine configuration\": word 1 is -5"));
    bad = SmallConfig();
    bad.TagCount = 40000;
    EXPECT_EQ(qenEN_Create(&pool_, &bad), nullptr);
}

TEST_F(EngineTest, CreateSetsUpTablesAndTraces) {
    sQENENGINECONFIG config = SmallConfig();
    config.StaticDataSize = 4096;
    TraceRecorder rec;
    // The recorder is set up before this call because the size is traced during creation. 4096
    // bytes are reported, and kept in gSysDataSize, as 4.
    Rebuild(config);
    EXPECT_TRUE(rec.contains("Static data size: 4 Kb"));
    EXPECT_EQ(gSysDataSize, 4);
    EXPECT_EQ(qenEngine->UIDCounter, QEN_FIRST_UID);
    EXPECT_EQ(qenEngine->ShadowBaseColors[7], 255u);
    EXPECT_EQ(qenEngine->ShadowColors[0], 0xFFFFFFFFu);
    EXPECT_EQ(qenEngine->pOverflowPool->capacity, QEN_OVERFLOW_COUNT);
    EXPECT_EQ(qenEngine->pBehaviourPool->capacity, 8);
    EXPECT_EQ(qenEngine->pTypePools[1]->capacity, 2);
}

TEST_F(EngineTest, DestroyGivesBackEverythingTheEngineHeld) {
    // Measured with the fixture's engine already in place, so the difference belongs to the second
    // engine alone.
    const int freeBefore = memxGetFreeMem(&pool_);
    sQENENGINE* other = qenEN_Create(&pool_, &engine_->Config);
    ASSERT_NE(other, nullptr);
    // The engine takes ownership of the script module: destroying it must free these 100 bytes
    // too, or the final comparison fails.
    other->ScriptThread.module =
        static_cast<uint8_t*>(memxAllocate(100, "module", __FILE__, __LINE__, &pool_));
    EXPECT_LT(memxGetFreeMem(&pool_), freeBefore);
    qenEN_Destroy(other);
    EXPECT_EQ(memxGetFreeMem(&pool_), freeBefore);
    EXPECT_EQ(qenEN_GetCurrent(), engine_);
}

TEST_F(EngineTest, SetCurrentDropsTheWorldCacheAndPublishesTheScriptState) {
    FakeGfxContext gfx;
    // Switching returns the engine that was current. Both switches, to none and back, drop the
    // cached world, hence two recorded calls.
    EXPECT_EQ(qenEN_SetCurrent(nullptr), engine_);
    EXPECT_EQ(qenEN_GetCurrent(), nullptr);
    EXPECT_EQ(qenVSSvc_Level().thread, nullptr);
    EXPECT_EQ(qenEN_SetCurrent(engine_), nullptr);
    EXPECT_EQ(gfx.calls(), (std::vector<std::string>{"ISP_DeleteCache()", "ISP_DeleteCache()"}));
    // The script machine sees the current engine's script state.
    const sQENVSLEVEL level = qenVSSvc_Level();
    EXPECT_EQ(level.engine, &engine_->ScriptEngine);
    EXPECT_EQ(level.thread, &engine_->ScriptThread);
    EXPECT_EQ(level.updateCount, &engine_->UpdateHandlerCount);
    EXPECT_EQ(level.pool, &pool_);
}

TEST_F(EngineTest, ReleaseDestroysEveryObjectAndFreesPriorityData) {
    // Static because the lambda becomes a plain function pointer and cannot capture. It is reset
    // by hand since it keeps its value between runs.
    static sMEMX* freedPool;
    freedPool = nullptr;
    sQENBEHAVIOURLIB lib{};
    lib.FreePriorityData = [](sMEMX* m) { freedPool = m; };
    qenBL_SetBehaviourLibrary(&lib);
    WithBehaviour(Node(3));
    Node(9);
    EXPECT_EQ(qenEN_Release(), 1);
    // The two objects had tags 3 and 9; -1 means that no tag is in use any more.
    EXPECT_EQ(qenEngine->FirstTag, -1);
    EXPECT_EQ(qenEngine->pObjectPool->used, 0);
    EXPECT_EQ(freedPool, &pool_);
}

TEST_F(EngineTest, GlobalEngineSpeedChangeWaitsForTheUpdate) {
    EXPECT_EQ(qenGE_GetGameSpeed(), 1.0f);
    EXPECT_EQ(qenGE_GetGameClock(), 1);
    // The new speed is only noted here. Reads give the old value until the pending change is
    // applied, which also clears the flag.
    EXPECT_EQ(qenGE_SetGameSpeed(0.5f), 1);
    EXPECT_EQ(qenGE_GetGameSpeed(), 1.0f);
    qenGE_ApplyPendingSpeed();
    EXPECT_EQ(qenGE_GetGameSpeed(), 0.5f);
    EXPECT_EQ(global_->SpeedChangePending, 0);

    TraceRecorder rec;
    sGLOBAL_ENGINE* g = qenGE_Create(&pool_);
    EXPECT_TRUE(rec.contains("Mem: QEN_GLOBAL_ENGINE is 28"));
    EXPECT_EQ(qenGE_SetCurrent(g), global_);
    EXPECT_EQ(qenGE_Initialize(), 1);
    qenGE_Destroy(g);
    // Destroying the current global engine leaves none current, so the fixture's own is set again
    // afterwards.
    EXPECT_EQ(qenGE_GetCurrent(), nullptr);
    qenGE_SetCurrent(global_);
}

} // namespace
