/*
 * Tests the pool allocator, its registry and the separate scratch stack. A pool is one region cut
 * into blocks, each with a 12-byte header and padding for alignment; free blocks sit on a list
 * with the most recently freed first, and requests take the smallest that fits. The tests check
 * exact sizes, addresses and traces, and then compare long random runs with a simple model of the
 * list. Most pools share one static region at offsets that must not overlap. The registry, the id
 * counter, the survey counter and the scratch stack are global, so tests restore or release what
 * they change.
 */
#include "CORE/BLib/Memx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/TraceRecorder.h"

#ifdef DV_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Distance from a block's start to the user pointer when no padding is needed. The byte totals
// expected below are derived from it, so a changed header layout changes them too.
constexpr int kHeader = 12;
// Aligned to 128, the largest alignment tested, so that an offset into the region alone decides
// how much padding a pool needs.
alignas(128) uint8_t g_region[96 * 1024];

// A pool over a static region (console memory), released on scope exit.
class TestPool {
public:
    // Pools that live at the same time need offsets whose ranges do not overlap, since they all
    // lie in g_region.
    TestPool(int size, unsigned alignment, int offset = 0) : base_(g_region + offset) {
        memxInitialize(&pool, base_, size, alignment);
    }
    ~TestPool() { memxRelease(&pool); }
    // The registry knows a pool by its address, and the destructor releases it; a copy would be
    // unregistered and would release a second time.
    TestPool(const TestPool&) = delete;
    TestPool& operator=(const TestPool&) = delete;

    void* alloc(int size) { return memxAllocate(size, "test", __FILE__, __LINE__, &pool); }
    void release(void* p) { memxFree(p, &pool); }
    uint8_t* base() const { return base_; }

    // Open to the tests, which read its fields directly and compare whole snapshots of it.
    sMEMX pool{};

private:
    uint8_t* base_;
};

uintptr_t addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

TEST(MemxPool, InitialiseMakesOneFreeBlockAndTakesNextId) {
    const int before = UIDGEN;
    TestPool a(1000, 16, 4);
    TestPool b(1000, 16, 2000);
    // UIDGEN holds the id the next pool will get, so two pools set up in a row take consecutive
    // numbers.
    EXPECT_EQ(a.pool.poolId, before);
    EXPECT_EQ(b.pool.poolId, before + 1);
    EXPECT_EQ(a.pool.blockCount, 1);
    EXPECT_EQ(a.pool.alignmentMask, 15u);
    EXPECT_EQ(a.pool.usedBytes, 0);
    EXPECT_EQ(a.pool.firstBlock, reinterpret_cast<sMEMXBLOCK*>(a.base()));
    EXPECT_EQ(a.pool.freeList, a.pool.firstBlock);
    // Region at 4 mod 16: the header ends at 16 mod 16, so no pad.
    EXPECT_EQ(memxGetTotalMem(&a.pool), 1000 - kHeader);
    EXPECT_EQ(memxGetFreeMem(&a.pool), 1000 - kHeader);
    EXPECT_EQ(memxGetLargestFreeBlock(&a.pool), 1000 - kHeader);
    EXPECT_EQ(memxGetUsedMem(&a.pool), 0);
}

TEST(MemxPool, BadGeometryIsRefusedAndThePoolStaysEmpty) {
    const struct {
        int size;
        unsigned alignment;
    } cases[] = {{-65536, 16}, {11, 4}, {1000, 0}, {1000, 24}, {1000, 256}};
    // The cases are a negative size, a region one byte too small for a header, and alignments that
    // are zero, not a power of two, or above 128. The refused pool is still released by the
    // destructor and still answers queries.
    for (const auto& c : cases) {
        TraceRecorder rec;
        TestPool p(c.size, c.alignment);
        EXPECT_EQ(rec.count("memxInitialize: refused pool"), 1) << c.size << " " << c.alignment;
        EXPECT_EQ(p.pool.blockCount, 0);
        EXPECT_EQ(p.alloc(4), nullptr);
        EXPECT_EQ(memxGetTotalMem(&p.pool), 0);
    }
}

TEST(MemxAllocate, SizesRoundUpToFourAndZeroIsSilentlyNull) {
    TestPool p(4096, 4);
    TraceRecorder rec;
    EXPECT_EQ(p.alloc(0), nullptr);
    EXPECT_TRUE(rec.lines().empty());
    const struct {
        int size;
        int usable;
    } cases[] = {{1, 4}, {3, 4}, {4, 4}, {5, 8}, {99, 100}};
    for (const auto& c : cases) {
        void* q = p.alloc(c.size);
        ASSERT_NE(q, nullptr);
        // The usable size is the request rounded up to four, so 5 becomes 8; memxSize adds the 12
        // header bytes, making 20. Alignment 4 needs no padding here.
        EXPECT_EQ(memxRealSize(q), c.usable) << c.size;
        EXPECT_EQ(memxSize(q), kHeader + c.usable);
        EXPECT_EQ(addr(memxGetBlock(q)), addr(q) - kHeader);
    }
    // On allocation this counter adds usable bytes without headers: 120 in all.
    EXPECT_EQ(p.pool.usedBytes, 4 + 4 + 4 + 8 + 100);
}

TEST(MemxAllocate, NegativeSizeIsRefusedWithATrace) {
    TestPool p(4096, 4);
    TraceRecorder rec;
    EXPECT_EQ(p.alloc(-1), nullptr);
    EXPECT_EQ(p.alloc(-4096), nullptr);
    EXPECT_EQ(rec.count("memxAllocate: refused negative size"), 2);
    // The refusal comes before any splitting, so the pool is still one single free block.
    EXPECT_EQ(p.pool.blockCount, 1);
}

TEST(MemxAllocate, PointersHonourEveryAlignmentAcrossSplits) {
    for (unsigned alignment : {1u, 2u, 4u, 16u, 64u, 128u}) {
        // At offset 4 the first header ends at 16. That suits alignments up to 16, but 64 needs 48
        // bytes of padding and 128 needs 112.
        TestPool p(32 * 1024, alignment, 4);
        std::vector<void*> live;
        for (int size = 1; size < 90; size += 7) {
            void* q = p.alloc(size);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(addr(q) % alignment, 0u) << alignment << " " << size;
            // A block's size runs from its header to the end of the user bytes, so it includes the
            // padding between them.
            EXPECT_EQ(memxSize(q),
                      static_cast<int>(addr(q) + memxRealSize(q) - addr(memxGetBlock(q))));
            live.push_back(q);
        }
        // Freeing every other block makes the second round of requests reuse and split blocks that
        // already have padding.
        for (size_t i = 0; i < live.size(); i += 2) {
            p.release(live[i]);
        }
        for (int size = 3; size < 60; size += 11) {
            void* q = p.alloc(size);
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(addr(q) % alignment, 0u) << alignment << " " << size;
        }
    }
}

// Allocates a block of exactly the given usable size and keeps a used block after it, so
// that freeing it leaves an isolated free block of that size.
void* isolatedBlock(TestPool& p, int usable) {
    void* q = p.alloc(usable);
    p.alloc(4);
    return q;
}

TEST(MemxAllocate, BestFitPrefersSmallestThenMostRecentlyFreed) {
    TestPool p(8192, 4);
    void* a100 = isolatedBlock(p, 100);
    void* b64 = isolatedBlock(p, 64);
    void* c64 = isolatedBlock(p, 64);
    p.release(a100);
    p.release(b64);
    // The 64-byte block wins over the 100-byte one although it was freed later or earlier; size
    // decides first. The 4 spare bytes are too few to split off, so it is handed out whole.
    EXPECT_EQ(p.alloc(60), b64);
    p.release(b64);
    p.release(c64);
    // Both 64: the one nearer the list head, freed last.
    EXPECT_EQ(p.alloc(60), c64);
    EXPECT_EQ(p.alloc(60), b64);
    // Both 64-byte blocks are taken now. The 100-byte block leaves 40 spare bytes, below the 48
    // needed to split at alignment 4.
    EXPECT_EQ(p.alloc(60), a100);
}

TEST(MemxAllocate, SplitNeedsAlignmentPlus44SpareBytes) {
    const struct {
        unsigned alignment;
        int spare;
        bool split;
    } cases[] = {{16, 60, true}, {16, 56, false}, {4, 48, true}, {4, 44, false}};
    // The limit is alignment + 44: 60 spare bytes split at alignment 16 and 56 do not; at
    // alignment 4 the limit is 48.
    for (const auto& c : cases) {
        TestPool p(8192, c.alignment);
        void* q = isolatedBlock(p, 160);
        p.release(q);
        const int count = p.pool.blockCount;
        void* r = p.alloc(160 - c.spare);
        ASSERT_EQ(r, q);
        // Without a split the caller gets all 160 bytes, so the real size can exceed the request
        // by more than the rounding.
        EXPECT_EQ(memxRealSize(r), c.split ? 160 - c.spare : 160) << c.alignment << " " << c.spare;
        EXPECT_EQ(p.pool.blockCount, count + (c.split ? 1 : 0));
    }
}

TEST(MemxFree, SecondReleaseAndMisalignedPointersChangeNothing) {
    TestPool p(4096, 16);
    void* a = isolatedBlock(p, 64);
    void* inner = isolatedBlock(p, 64);
    void* keep = a;
    memxFree(a, &p.pool);
    EXPECT_EQ(a, keep); // the caller's variable is left alone
    // The record holds the list head and the counters, so comparing its bytes shows whether a
    // refused release touched them. The free and used totals walk the blocks as well.
    const sMEMX snapshot = p.pool;
    const int freeMem = memxGetFreeMem(&p.pool);
    TraceRecorder rec;
    p.release(a);
    // Four bytes into a block cannot be a user pointer in a pool aligned to 16, so it is ignored
    // silently, like the second release of `a`.
    p.release(static_cast<uint8_t*>(inner) + 4);
    EXPECT_EQ(std::memcmp(&snapshot, &p.pool, sizeof snapshot), 0);
    EXPECT_EQ(memxGetFreeMem(&p.pool), freeMem);
    // Still in use are `inner` with 64 bytes and the two 4-byte blocks that isolatedBlock places
    // after each allocation.
    EXPECT_EQ(memxGetUsedMem(&p.pool), 64 + 4 + 4);
    EXPECT_TRUE(rec.lines().empty());
}

TEST(MemxFree, ForeignPointerIsRefusedWithATrace) {
    TestPool p(4096, 16);
    TestPool other(4096, 16, 8192);
    void* mine = isolatedBlock(p, 64);
    void* theirs = isolatedBlock(other, 64);
    const sMEMX snapshot = p.pool;
    TraceRecorder rec;
    p.release(theirs);
    EXPECT_EQ(rec.count("is not in pool"), 1);
    EXPECT_EQ(std::memcmp(&snapshot, &p.pool, sizeof snapshot), 0);
    // The refused release must not have marked the block free, so its own pool can still release
    // it and hand it out again.
    other.release(theirs);
    EXPECT_EQ(other.alloc(64), theirs);
    p.release(mine);
    EXPECT_EQ(p.alloc(64), mine);
    // Inside the region, but the header it names would lie before it.
    TestPool q(256, 4, 16384);
    ASSERT_EQ(q.alloc(8), q.base() + kHeader);
    const sMEMX before = q.pool;
    // The header would start 12 bytes earlier, at base - 8, so a check of the pointer alone
    // against the region is not enough.
    q.release(q.base() + 4);
    EXPECT_EQ(rec.count("is not in pool"), 2);
    EXPECT_EQ(std::memcmp(&before, &q.pool, sizeof before), 0);
}

TEST(MemxFree, MergesForwardOnlyAndNeverBeyondTheRegion) {
    TestPool p(2048, 4);
    void* a = p.alloc(100);
    void* b = p.alloc(100);
    void* c = p.alloc(100);
    p.alloc(4);
    const int count = p.pool.blockCount;
    p.release(b);
    // The order matters: `b` is already free when `a` is released, so they become one block of 100
    // + 12 + 100 = 212 usable bytes, the header of `b` included.
    p.release(a); // absorbs b, which follows it
    EXPECT_EQ(p.pool.blockCount, count - 1);
    EXPECT_EQ(memxRealSize(a), 100 + kHeader + 100);
    p.release(c); // c's predecessor is free, but nothing merges backwards
    EXPECT_EQ(p.pool.blockCount, count - 1);

    // Fill a pool to its end and plant what looks like a free header right after it.
    TestPool q(512, 4, 16 * 1024);
    uint8_t* end = q.base() + 512;
    const sMEMXBLOCK lure{4096, nullptr, {0, 0}, 0, 0};
    std::memcpy(end, &lure, sizeof lure);
    void* first = q.alloc(100);
    // Asks for exactly what is left, so that the last block ends at the end of the region and its
    // successor would be the planted header.
    void* last = q.alloc(memxGetLargestFreeBlock(&q.pool));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(last) + memxRealSize(last), end);
    q.release(last);
    EXPECT_EQ(static_cast<uint8_t*>(last) + memxRealSize(last), end);
    // Two blocks means two headers. Had the release absorbed the planted block, the total would
    // have grown by its size.
    EXPECT_EQ(memxGetTotalMem(&q.pool), 512 - 2 * kHeader);
    q.release(first);
}

TEST(MemxGarbage, JoinsRunsOfFreeBlocksTheReleasesLeft) {
    TestPool p(4096, 4);
    void* a = p.alloc(40);
    void* b = p.alloc(40);
    void* c = p.alloc(40);
    p.alloc(4);
    // Released in address order, each block still has a used one behind it at that moment, so
    // nothing merges and three free neighbours remain.
    p.release(a);
    p.release(b);
    p.release(c);
    const int count = p.pool.blockCount;
    // Five blocks cost 60 header bytes, and 3 * 40 + 4 = 124 bytes belong to the small blocks,
    // which leaves 3912 in the rest of the pool.
    EXPECT_EQ(memxGetLargestFreeBlock(&p.pool), 4096 - 5 * kHeader - 124);
    memxGarbage(&p.pool);
    EXPECT_EQ(p.pool.blockCount, count - 2);
    // Joining three blocks frees two headers, so 120 + 24 = 144 usable bytes are now in one piece.
    EXPECT_EQ(memxRealSize(a), 3 * 40 + 2 * kHeader);
    EXPECT_EQ(memxGetFreeMem(&p.pool), 4096 - 2 * kHeader - 4 - kHeader);
    EXPECT_EQ(p.alloc(3 * 40 + 2 * kHeader), a);
}

TEST(MemxAllocate, ExhaustedPoolTracesNeedAndFreeAfterMerging) {
    TestPool p(256, 4);
    void* a = p.alloc(8);
    void* b = p.alloc(8);
    void* c = p.alloc(memxGetLargestFreeBlock(&p.pool));
    ASSERT_NE(c, nullptr);
    p.release(a);
    p.release(b);
    // Two free blocks of 8 bytes side by side, not merged, because `b` was still in use when `a`
    // was released.
    EXPECT_EQ(memxGetFreeMem(&p.pool), 16);
    TraceRecorder rec;
    EXPECT_EQ(p.alloc(32), nullptr);
    ASSERT_EQ(rec.lines().size(), 1u);
    const std::string& line = rec.lines()[0];
    EXPECT_EQ(line.rfind("ERROR from ", 0), 0u) << line;
    // The failed request merges before it gives up: 8 + 12 + 8 = 28 bytes, where 16 were free
    // before. The trace reports the figure after merging, still short of 32.
    EXPECT_NE(line.find("==> Not Enough Memory: Needed:32 bytes    Free:28 bytes"),
              std::string::npos)
        << line;
    EXPECT_EQ(p.pool.blockCount, 2);
    // The merged block now serves a request that fits it.
    EXPECT_EQ(p.alloc(28), a);
}

TEST(MemxPool, QueriesFollowAllocationAndReinitialiseEmpties) {
    TestPool p(4096, 16);
    int survey = 0;
    // Installs a counter outside the pool that follows allocations and releases. The previous
    // pointer is kept, because this setting is global.
    int* previous = memxSetMemxSurveyAccumulator(&survey);
    void* a = p.alloc(100);
    void* b = p.alloc(30);
    std::memset(a, 0xAB, 100);
    EXPECT_EQ(memxGetUsedMem(&p.pool), 100 + 32);
    EXPECT_EQ(memxGetTotalMem(&p.pool), memxGetUsedMem(&p.pool) + memxGetFreeMem(&p.pool));
    EXPECT_EQ(p.pool.usedBytes, 132);
    EXPECT_EQ(survey, 132);
    // Takes no size: it clears the block by the size in its header, here the 100 bytes just filled
    // with 0xAB.
    memxZeroMemory(a);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(a), static_cast<uint8_t*>(a) + 100),
              std::vector<uint8_t>(100, 0));
    char info[4] = "xyz";
    memxGetInfos(a, info);
    EXPECT_STREQ(info, "");
    EXPECT_EQ(memxCheckOverride(&p.pool), 0);
    EXPECT_EQ(memxCheckLeaks(&p.pool), 0);
    memxDebugCheck();
    memxStatGetResults2("x", &p.pool);
    // The block size includes the header: 12 + 32 = 44, with no padding here because this header
    // happens to end at offset 128.
    const int bSize = memxSize(b);
    p.release(b);
    // A release subtracts the whole block, 44 bytes, though the allocation added just 32, so both
    // counters end at 88 while 100 bytes are really in use.
    EXPECT_EQ(survey, 132 - bSize);
    EXPECT_EQ(p.pool.usedBytes, 132 - bSize);
    EXPECT_EQ(memxSetMemxSurveyAccumulator(previous), &survey);
    p.release(p.alloc(8)); // a removed counter hears nothing more
    EXPECT_EQ(survey, 132 - bSize);
    std::memset(a, 0xAB, 100);

    const int id = p.pool.poolId;
    const int used = p.pool.usedBytes;
    const int registered = nMemxModule;
    memxReinitialize(&p.pool);
    EXPECT_EQ(p.pool.blockCount, 1);
    EXPECT_EQ(p.pool.poolId, id);
    // Reinitialising empties the blocks but leaves this counter alone, so it cannot be used to
    // tell whether a pool is empty.
    EXPECT_EQ(p.pool.usedBytes, used);
    EXPECT_EQ(nMemxModule, registered);
    // One header and four bytes of padding: the region starts at a multiple of 16, the header ends
    // at 12, and user memory starts at 16.
    EXPECT_EQ(memxGetFreeMem(&p.pool), 4096 - kHeader - 4);
    auto* whole = static_cast<uint8_t*>(p.alloc(4000));
    ASSERT_EQ(whole, a);
    // The start of this block held 0xAB a moment ago, so the zeros show that the old contents do
    // not survive.
    EXPECT_EQ(std::vector<uint8_t>(whole, whole + 4000), std::vector<uint8_t>(4000, 0));
}

TEST(MemxPool, UsedByteCountersWrapInALongSession) {
    // Each release takes back more than its allocation added, so the counters drift down.
    TestPool p(4096, 4);
    int survey = 0;
    int* previous = memxSetMemxSurveyAccumulator(&survey);
    void* a = p.alloc(100);
    const int size = memxSize(a);
    // Starts four above the lowest int, so that the next release has to carry both counters past
    // it.
    p.pool.usedBytes = survey = std::numeric_limits<int>::min() + 4;
    p.release(a);
    // With a block size of 112, subtracting from minimum + 4 wraps to maximum - 107, which is
    // maximum - (112 - 5).
    EXPECT_EQ(p.pool.usedBytes, std::numeric_limits<int>::max() - (size - 5));
    EXPECT_EQ(survey, p.pool.usedBytes);
    // `survey` is a local variable, so the global pointer to it must be replaced before the test
    // returns.
    memxSetMemxSurveyAccumulator(previous);
}

TEST(MemxFreeList, UnlinkingAMissingBlockTracesAndChangesNothing) {
    TestPool p(4096, 4);
    void* a = isolatedBlock(p, 64);
    const sMEMX snapshot = p.pool;
    TraceRecorder rec;
    // The block is in use and so is not on the list; the search runs to the end and reports it
    // without touching the links.
    memxRemoveFromFreeList(&p.pool, memxGetBlock(a));
    EXPECT_EQ(rec.lines(), std::vector<std::string>{"Error - block not in free list"});
    EXPECT_EQ(std::memcmp(&snapshot, &p.pool, sizeof snapshot), 0);
}

// A header's next field; the sanitizer build keeps headers poisoned.
sMEMXBLOCK* nextFieldOf(sMEMXBLOCK* b) {
#ifdef DV_SANITIZE
    // Opened just for this read and poisoned again below, so that later stray accesses to the
    // header are still caught.
    ASAN_UNPOISON_MEMORY_REGION(b, sizeof *b);
#endif
    ConsolePtr<sMEMXBLOCK> next;
    std::memcpy(&next, &b->nextFree, sizeof next);
#ifdef DV_SANITIZE
    ASAN_POISON_MEMORY_REGION(b, sizeof *b);
#endif
    return next;
}

TEST(MemxFreeList, UnlinkedBlockKeepsItsNextOnlyWhenItWasTheHead) {
    TestPool p(4096, 4);
    void* a = isolatedBlock(p, 64);
    void* b = isolatedBlock(p, 64);
    void* c = isolatedBlock(p, 64);
    for (void* q : {a, b, c}) {
        p.release(q); // the list: c, b, a, then the rest of the pool
    }
    memxRemoveFromFreeList(&p.pool, memxGetBlock(b));
    // Taken from the middle, `b` loses its link, and the block before it, `c`, now leads on to
    // `a`.
    EXPECT_EQ(nextFieldOf(memxGetBlock(b)), nullptr);
    EXPECT_EQ(nextFieldOf(memxGetBlock(c)), memxGetBlock(a));
    memxRemoveFromFreeList(&p.pool, memxGetBlock(c));
    EXPECT_EQ(p.pool.freeList, memxGetBlock(a));
    // Taken from the head, `c` keeps its old link to `a`, so a link that is not null does not mean
    // that a block is on the list.
    EXPECT_EQ(nextFieldOf(memxGetBlock(c)), memxGetBlock(a));
}

class MemxRegistry : public ::testing::Test {
protected:
    static int slotOf(const sMEMX* pool) {
        for (int i = 0; i < MEMX_MAX_POOLS; ++i) {
            // Searching for nullptr finds the first empty entry, which is how firstEmpty works; -1
            // means that no entry matches.
            if (pMemxModule[i] == pool) {
                return i;
            }
        }
        return -1;
    }
    static int firstEmpty() { return slotOf(nullptr); }
};

TEST_F(MemxRegistry, TakesFirstEmptyEntryAndReleaseClearsIt) {
    const int count = nMemxModule;
    const int hole = firstEmpty();
    TestPool a(1024, 4);
    // Other pools may already be registered, so the test works with the hole it finds and with
    // differences in the count, not with fixed numbers.
    EXPECT_EQ(slotOf(&a.pool), hole);
    TestPool b(1024, 4, 2048);
    EXPECT_EQ(nMemxModule, count + 2);
    memxRelease(&a.pool);
    EXPECT_EQ(slotOf(&a.pool), -1);
    EXPECT_EQ(nMemxModule, count + 1);
    TestPool c(1024, 4, 4096);
    // The entry freed in the middle is taken again before any later one, so the registry fills its
    // holes first.
    EXPECT_EQ(slotOf(&c.pool), hole);
    // Initialising a registered pool again does not take a second entry.
    memxInitialize(&c.pool, c.base(), 1024, 4);
    EXPECT_EQ(nMemxModule, count + 2);
}

TEST_F(MemxRegistry, FullRegistryTracesAndLeavesThePoolUnregistered) {
    // These records stay registered until the loop at the end, and static storage also keeps them
    // valid should the test stop early.
    static sMEMX fillers[MEMX_MAX_POOLS];
    // All fillers share this small region. That works because nothing is allocated from them; they
    // are there just to occupy registry entries.
    static uint8_t memory[64];
    const int count = nMemxModule;
    int filled = 0;
    while (nMemxModule < MEMX_MAX_POOLS) {
        memxInitialize(&fillers[filled++], memory, sizeof memory, 4);
    }
    TraceRecorder rec;
    TestPool extra(1024, 4);
    EXPECT_EQ(rec.count("pool registry full"), 1);
    EXPECT_EQ(slotOf(&extra.pool), -1);
    EXPECT_EQ(nMemxModule, MEMX_MAX_POOLS);
    // The pool works anyway.
    void* q = extra.alloc(16);
    // The registry is only a list of known pools; allocation uses the pool's own record and needs
    // no entry.
    EXPECT_NE(q, nullptr);
    for (int i = 0; i < filled; ++i) {
        memxRelease(&fillers[i]);
    }
    EXPECT_EQ(nMemxModule, count);
}

TEST(MemxPool, RandomMixKeepsBlocksDisjointAndReturnsToOneBlock) {
    TestPool p(64 * 1024, 16);
    TraceRecorder quiet; // exhaustion traces are expected
    const int initialFree = memxGetLargestFreeBlock(&p.pool);
    // A fixed seed repeats the same sequence, so a failing step number can be run again.
    std::mt19937 rng(1234);
    struct Live {
        uint8_t* p;
        int size;
        uint8_t tag;
    };
    std::vector<Live> live;
    for (int step = 0; step < 4000; ++step) {
        if (live.empty() || rng() % 100 < 55) {
            // About one request in ten may reach 4000 bytes and the others stay within 64, which
            // breaks up the pool and sometimes exhausts it.
            const int size = rng() % 10 == 0 ? 1 + static_cast<int>(rng() % 4000)
                                             : 1 + static_cast<int>(rng() % 64);
            auto* q = static_cast<uint8_t*>(p.alloc(size));
            if (!q) {
                continue;
            }
            ASSERT_EQ(addr(q) % 16, 0u);
            ASSERT_GE(memxRealSize(q), size);
            // The low byte of the step number marks the contents, so a block that overlaps another
            // shows up as a wrong tag when it is released.
            const uint8_t tag = static_cast<uint8_t>(step);
            std::memset(q, tag, static_cast<size_t>(size));
            live.push_back({q, size, tag});
        } else {
            const size_t i = rng() % live.size();
            for (int k = 0; k < live[i].size; ++k) {
                ASSERT_EQ(live[i].p[k], live[i].tag) << "block overwritten at step " << step;
            }
            p.release(live[i].p);
            // The last entry fills the gap; the order of the live blocks does not matter, as the
            // next one is picked at random.
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 500 == 0) {
            int used = 0;
            for (const Live& l : live) {
                // Uses the real sizes, since rounding and unsplit spare bytes make them larger
                // than the requests.
                used += memxRealSize(l.p);
            }
            ASSERT_EQ(memxGetUsedMem(&p.pool), used);
            ASSERT_EQ(memxGetTotalMem(&p.pool), memxGetUsedMem(&p.pool) + memxGetFreeMem(&p.pool));
        }
    }
    for (const Live& l : live) {
        p.release(l.p);
    }
    // Releases merge forward only, so their random order leaves free neighbours; after this pass
    // one block with the original capacity has to remain.
    memxGarbage(&p.pool);
    EXPECT_EQ(p.pool.blockCount, 1);
    EXPECT_EQ(memxGetLargestFreeBlock(&p.pool), initialFree);
}

// The plain algorithm: one list, most recently freed first, searched whole on every
// request. The pool must hand out exactly the blocks this model hands out.
class ListModel {
public:
    // Works on address numbers and never reads the pool's memory, so its results are independent
    // of the headers under test.
    ListModel(uintptr_t base, uint32_t size, unsigned alignment)
        : base_(base), end_(base + size), mask_(alignment - 1) {
        blocks_[base] = {size, false, padAt(base)};
        list_.push_front(base);
    }

    uintptr_t alloc(int size) {
        const uint32_t request = (static_cast<uint32_t>(size) + 3u) & ~3u;
        uintptr_t b = bestFit(request);
        // As in the pool, merging happens only when the first search finds nothing. Merging
        // earlier would change which blocks later requests get.
        if (!b) {
            garbage();
            b = bestFit(request);
        }
        if (!b) {
            return 0;
        }
        Block& blk = blocks_[b];
        // bestFit returned a block with at least `request` usable bytes, so the unsigned
        // subtraction cannot wrap. The limit also leaves room for the new block's header and at
        // most alignment - 1 bytes of padding, with 33 bytes or more to spare.
        if (usable(blk) - request >= mask_ + 1 + 44) {
            const uint32_t kept = kHeader + blk.pad + request;
            const uintptr_t rest = b + kept;
            // Inserting into a std::map leaves references valid, so `blk` can still be used below.
            // The padding is worked out anew, since the remainder starts at another address.
            blocks_[rest] = {blk.size - kept, false, padAt(rest)};
            list_.push_front(rest);
            blk.size = kept;
        }
        blk.used = true;
        list_.remove(b);
        return b + kHeader + blk.pad;
    }

    void release(uintptr_t user) {
        auto it = blocks_.begin();
        // Looks for the block whose user address matches, padding included. An unknown address or
        // a block already free is ignored below.
        while (it != blocks_.end() && it->first + kHeader + it->second.pad != user) {
            ++it;
        }
        if (it == blocks_.end() || !it->second.used) {
            return;
        }
        it->second.used = false;
        // Put at the front before merging, so the merged block keeps the place of the one just
        // freed while its successor leaves the list.
        list_.push_front(it->first);
        const uintptr_t next = it->first + it->second.size;
        auto n = blocks_.find(next);
        if (next < end_ && n != blocks_.end() && !n->second.used) {
            it->second.size += n->second.size;
            list_.remove(next);
            blocks_.erase(n);
        }
    }

    void garbage() {
        for (auto it = blocks_.begin(); it != blocks_.end();) {
            auto n = std::next(it);
            if (n != blocks_.end() && !it->second.used && !n->second.used) {
                // The iterator stays where it is after a join, so a run of several free blocks
                // collapses into the first, which keeps its place in the list.
                it->second.size += n->second.size;
                list_.remove(n->first);
                blocks_.erase(n);
            } else {
                it = n;
            }
        }
    }

    int blockCount() const { return static_cast<int>(blocks_.size()); }
    int freeBytes() const {
        int total = 0;
        for (uintptr_t b : list_) {
            total += static_cast<int>(usable(blocks_.at(b)));
        }
        return total;
    }

private:
    // `size` covers header, padding and user bytes, so adding it to a block's address gives the
    // next block.
    struct Block {
        uint32_t size;
        bool used;
        uint8_t pad;
    };
    uint8_t padAt(uintptr_t b) const {
        // With alignment 16 and a block at a multiple of 16, the header ends at 12 and the padding
        // is 4. The last mask turns a result of 16 into 0 when the header already ends on a
        // boundary.
        return static_cast<uint8_t>((mask_ + 1 - ((b + kHeader) & mask_)) & mask_);
    }
    static uint32_t usable(const Block& b) { return b.size - kHeader - b.pad; }
    uintptr_t bestFit(uint32_t request) const {
        uintptr_t best = 0;
        uint32_t bestUsable = 0;
        for (uintptr_t b : list_) {
            const uint32_t u = usable(blocks_.at(b));
            // The strict comparison keeps the first of several equal blocks, which is the one
            // freed last, as the list runs from newest to oldest.
            if (u >= request && (!best || u < bestUsable)) {
                best = b;
                bestUsable = u;
            }
        }
        return best;
    }

    uintptr_t base_, end_;
    uint32_t mask_;
    std::map<uintptr_t, Block> blocks_;
    std::list<uintptr_t> list_;
};

void expectSameChoicesAsTheListModel(unsigned alignment, int offset, uint32_t seed) {
    TraceRecorder quiet; // exhaustion traces are expected
    // The odd size checks that a region that is no multiple of four is handled alike on both
    // sides.
    TestPool p(24 * 1024 + 3, alignment, offset);
    ListModel model(addr(p.base()), 24 * 1024 + 3, alignment);
    std::mt19937 rng(seed);
    std::vector<void*> live;
    for (int step = 0; step < 6000; ++step) {
        const uint32_t roll = rng() % 100;
        if (roll < 52 || live.empty()) {
            // Sizes repeat, so that equal free blocks meet requests smaller than they are.
            const uint32_t kind = rng() % 10;
            // Less 0, 20 or 40 bytes, these sizes stay close together: a freed 1700-byte block
            // serves 1660 without a split, since 40 is below the smallest limit of 45.
            const int large[] = {1100, 1700, 2600};
            const int size = kind < 4   ? 1 + static_cast<int>(rng() % 12)
                             : kind < 8 ? 1 + static_cast<int>(rng() % 160)
                                        : large[rng() % 3] - 20 * static_cast<int>(rng() % 3);
            void* q = p.alloc(size);
            // A refused request is 0 on both sides, so pool and model must also agree on when
            // memory runs out.
            ASSERT_EQ(addr(q), model.alloc(size)) << "step " << step << " size " << size;
            if (q) {
                live.push_back(q);
            }
        } else if (roll < 99) {
            const size_t i = rng() % live.size();
            p.release(live[i]);
            model.release(addr(live[i]));
            live[i] = live.back();
            live.pop_back();
        } else {
            // About one step in a hundred merges explicitly on both sides, besides the merging
            // that a failed search brings.
            memxGarbage(&p.pool);
            model.garbage();
        }
        ASSERT_EQ(p.pool.blockCount, model.blockCount()) << "step " << step;
    }
    EXPECT_EQ(memxGetFreeMem(&p.pool), model.freeBytes());
}

TEST(MemxAllocate, ChoosesTheBlocksOfTheWholeListSearch) {
    for (unsigned alignment : {1u, 4u, 16u}) {
        // Offset 1 puts the region on an odd address, so alignments 4 and 16 need padding from the
        // first block on.
        expectSameChoicesAsTheListModel(alignment, 1, 7 + alignment);
    }
}

TEST(MemxAllocate, PoolsBeyondTheSizeIndexChooseTheSameBlocks) {
    // Enough pools to take every size index first.
    std::vector<std::unique_ptr<TestPool>> others;
    for (int i = 0; i < 24; ++i) {
        // Placed from 40 KB up, clear of the first 24 KB that the compared pool uses, and kept
        // alive until the test ends.
        others.push_back(std::make_unique<TestPool>(64, 4, 40 * 1024 + 64 * i));
    }
    expectSameChoicesAsTheListModel(16, 0, 99);
}

TEST(MemxAllocate, ManyPoolsComingAndGoingKeepTheirOwnChoices) {
    // More pools than size indexes, records side by side so that several share where their
    // index is looked for first; pools are released and set up again between requests.
    TraceRecorder quiet;
    constexpr int kPools = 20;
    constexpr int kSize = 4 * 1024;
    // One pool with its model and live blocks; `up` tells whether the pool is currently set up.
    struct Slot {
        sMEMX pool{};
        std::unique_ptr<ListModel> model;
        std::vector<void*> live;
        bool up = false;
    };
    // Sized once and not grown afterwards, because the registry holds the addresses of the pools
    // inside.
    std::vector<Slot> slots(kPools);
    auto setUp = [&](int i) {
        // Twenty regions of 4 KB take 80 KB of the 96 KB, and each pool keeps the same one every
        // time it is set up.
        uint8_t* base = g_region + i * kSize;
        memxInitialize(&slots[i].pool, base, kSize, i % 2 ? 16 : 4);
        slots[i].model = std::make_unique<ListModel>(addr(base), kSize, i % 2 ? 16 : 4);
        // Pointers from before the release belong to blocks that no longer exist once the region
        // is set up anew, so they must not be released later.
        slots[i].live.clear();
        slots[i].up = true;
    };
    for (int i = 0; i < kPools; ++i) {
        setUp(i);
    }
    std::mt19937 rng(2024);
    for (int step = 0; step < 5000; ++step) {
        const int i = static_cast<int>(rng() % kPools);
        Slot& s = slots[i];
        // Of 200 values, 3 release the pool, the next 107 allocate and the rest free a block; a
        // pool that is down is set up whatever the roll.
        const uint32_t roll = rng() % 200;
        if (!s.up) {
            setUp(i);
        } else if (roll < 3) {
            memxRelease(&s.pool);
            s.up = false;
        } else if (roll < 110 || s.live.empty()) {
            const int size = 1 + static_cast<int>(rng() % (rng() % 4 == 0 ? 600 : 90));
            void* q = memxAllocate(size, "test", __FILE__, __LINE__, &s.pool);
            // If one pool used the index of another, its choice would soon differ from that of its
            // own model.
            ASSERT_EQ(addr(q), s.model->alloc(size)) << "pool " << i << " step " << step;
            if (q) {
                s.live.push_back(q);
            }
        } else {
            const size_t k = rng() % s.live.size();
            memxFree(s.live[k], &s.pool);
            s.model->release(addr(s.live[k]));
            s.live[k] = s.live.back();
            s.live.pop_back();
        }
    }
    for (Slot& s : slots) {
        if (s.up) {
            EXPECT_EQ(s.pool.blockCount, s.model->blockCount());
            // Pools still up must leave the registry before the vector that holds them is
            // destroyed.
            memxRelease(&s.pool);
        }
    }
}

TEST(MemxAllocate, ReleasedPoolKeepsItsBlocksWhenAnotherTakesItsIndex) {
    // A released pool is still a pool; the pool set up after it may take its size index.
    TestPool a(4096, 4);
    std::vector<std::unique_ptr<TestPool>> others;
    for (int i = 0; i < 20; ++i) {
        others.push_back(std::make_unique<TestPool>(64, 4, 40 * 1024 + 64 * i));
    }
    auto* first = static_cast<uint8_t*>(a.alloc(100));
    memxRelease(&a.pool);
    TestPool b(4096, 4, 8 * 1024);
    void* fromA = a.alloc(40);
    // The block right behind the first one, which shows that the released pool still knows what it
    // has handed out.
    EXPECT_EQ(fromA, first + 100 + kHeader);
    a.release(fromA);
    // The new pool must serve its first request from its own start and not from the free blocks of
    // `a`.
    EXPECT_EQ(b.alloc(40), b.base() + kHeader);
}

class MemxScratch : public ::testing::Test {
protected:
    // The scratch stack is global and ignores a second create, so a stack left installed would
    // carry over into the next test.
    void TearDown() override { memxScratchDestroy(); }
    alignas(4) static inline uint8_t region_[64];
};

TEST_F(MemxScratch, MissingStackGrantsNothing) {
    EXPECT_EQ(memxScratchLock(4), nullptr);
    // 1 means that nothing is locked, which also holds when no stack exists.
    EXPECT_EQ(memxScratchCheckNoLock(), 1);
    EXPECT_EQ(memxScratchAvailable(), 0u);
    memxScratchUnlock(nullptr);
    EXPECT_EQ(gpScratchBlock, nullptr);
}

TEST_F(MemxScratch, SixteenBytesLockEightThenTheRest) {
    memxScratchCreate(region_, 16);
    EXPECT_EQ(memxScratchCheckNoLock(), 1);
    uint8_t* a = static_cast<uint8_t*>(memxScratchLock(8));
    EXPECT_EQ(a, region_);
    // Of the 16 bytes, 8 are granted and 4 hold the size word written right after them, which
    // leaves 4.
    EXPECT_EQ(memxScratchAvailable(), 4u);
    uint32_t word;
    std::memcpy(&word, region_ + 8, 4);
    EXPECT_EQ(word, 8u);
    // A lock of 0 asks for all that is left, here the 4 bytes behind the size word.
    uint8_t* b = static_cast<uint8_t*>(memxScratchLock(0));
    EXPECT_EQ(b, region_ + 12);
    EXPECT_EQ(gScratchLastBlockSize, 4u);
    EXPECT_EQ(memxScratchAvailable(), 0u);
    EXPECT_EQ(memxScratchCheckNoLock(), 0);
    memxScratchUnlock(b);
    EXPECT_EQ(memxScratchAvailable(), 4u);
    memxScratchUnlock(a);
    // Unlocking gives back the size word along with the block, 4 + 4 + 8. The word tells the
    // unlock how large the earlier block was.
    EXPECT_EQ(memxScratchAvailable(), 16u);
    EXPECT_EQ(gpScratchBlock, region_);
    EXPECT_EQ(memxScratchCheckNoLock(), 1);
}

TEST_F(MemxScratch, BlocksWithoutSizeWordsUnwindInOrder) {
    // 13 bytes: lock(8) leaves 5 (no word), lock(0) takes those 5, then only empty grants.
    memxScratchCreate(region_, 13);
    void* a = memxScratchLock(8);
    void* b = memxScratchLock(0);
    void* c = memxScratchLock(0);
    EXPECT_EQ(b, region_ + 8);
    EXPECT_EQ(c, region_ + 13);
    EXPECT_EQ(memxScratchAvailable(), 0u);
    // Available after each unlock, last grant first: the empty one gives back nothing, then 5,
    // then the 8 bytes of the first.
    const unsigned expected[] = {0, 5, 13};
    void* blocks[] = {c, b, a};
    for (int i = 0; i < 3; ++i) {
        memxScratchUnlock(blocks[i]);
        EXPECT_EQ(memxScratchAvailable(), expected[i]) << i;
    }
    EXPECT_EQ(gpScratchBlock, region_);

    // 17 bytes: 4 with a word (9 left), then 4, 4 and 1 without words.
    memxScratchDestroy();
    memxScratchCreate(region_, 17);
    // The request for 1 byte is rounded up to 4, so 5 bytes left become 1; the final 0 then takes
    // that last byte.
    const unsigned lockSizes[] = {4, 4, 1, 0};
    const unsigned left[] = {9, 5, 1, 0};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(memxScratchLock(lockSizes[i]), nullptr) << i;
        EXPECT_EQ(memxScratchAvailable(), left[i]) << i;
    }
    const unsigned back[] = {1, 5, 9, 17};
    for (unsigned expectedLeft : back) {
        // The unlock undoes the most recent grant and does not need its address. The last step
        // goes from 9 to 17 because the size word comes back too.
        memxScratchUnlock(nullptr);
        EXPECT_EQ(memxScratchAvailable(), expectedLeft);
    }
    EXPECT_EQ(memxScratchCheckNoLock(), 1);
}

TEST_F(MemxScratch, OversizedRequestsAndSecondCreateAreRefused) {
    memxScratchCreate(region_, 32);
    memxScratchCreate(region_ + 16, 8); // ignored while installed
    EXPECT_EQ(gpScratchRootBlock, region_);
    EXPECT_EQ(memxScratchLock(33), nullptr);
    // Rounding up to four would wrap both this and the next size to 0, which means all that is
    // left, so they have to be refused before the rounding counts.
    EXPECT_EQ(memxScratchLock(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(memxScratchLock(0xFFFFFFFDu), nullptr);
    EXPECT_EQ(memxScratchAvailable(), 32u);
    memxScratchUnlock(nullptr); // nothing granted: no change
    EXPECT_EQ(memxScratchAvailable(), 32u);
    memxScratchDestroy();
    EXPECT_EQ(gpScratchRootBlock, nullptr);
    EXPECT_EQ(gpScratchBlock, nullptr);
    EXPECT_EQ(gScratchMemAvailable, 0u);
    EXPECT_EQ(gScratchLastBlockSize, 0u);
}

#ifdef DV_SANITIZE
TEST(MemxSanitizerDeathTest, WritePastABlockIsCaught) {
    TestPool p(4096, 16);
    auto* q = static_cast<volatile uint8_t*>(p.alloc(32));
    p.alloc(32);
    // The last byte of the block is still writable, so the failure below comes from the very first
    // byte past it.
    q[31] = 1;
    // EXPECT_DEATH runs the write in a child process, so the test itself goes on. The volatile
    // pointer keeps the compiler from dropping the write.
    EXPECT_DEATH(q[32] = 1, "use-after-poison");
}

TEST(MemxSanitizerDeathTest, UseOfAFreedBlockIsCaught) {
    TestPool p(4096, 16);
    void* q = p.alloc(64);
    // A used block behind `q` keeps the release from merging it with the rest of the pool.
    p.alloc(32);
    p.release(q);
    EXPECT_DEATH(static_cast<volatile uint8_t*>(q)[8] = 1, "use-after-poison");
}
#endif

} // namespace
