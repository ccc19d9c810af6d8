// World hit-ray cache (reuse count, bypass flag, shared slots, resets) and the object
// collision cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "CORE/BLib/Mth.h"
#include "WorldCollisionFixture.h"

// The cache's usage table: the slot a stored ray took is the one whose count is set.
extern int32_t CacheUsage[ISP_RAYCACHE_SLOTS];

namespace {

class CollisionCacheTest : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        storage_.assign(qenISPBVTFillHitRay_Cache_getDataSize(), 0xEE);
        qenISPBVTFillHitRay_Cache_setDataPointer(storage_.data());
        WorldBuilder w = Room(WorldBuilder::kMaxX);
        Install(w);
        SetRunning(true);
        box_ = Dynamic({6, 4, 4}, {7, 6, 6});
    }
    void TearDown() override {
        qenISPBVTFillHitRay_Cache_setDataPointer(nullptr);
        WorldCollisionTest::TearDown();
    }
    // A ray toward the box, as its callers prepare it: bounded, no bypass.
    static sQENHITRAY Prepared(uint32_t mask = 0xFFFFFFFF, uint16_t flags = 0) {
        MTH_VECTOR3 from{5, 5, 5}, to{15, 5, 5};
        sQENHITRAY ray;
        std::memset(&ray, 0, sizeof ray);
        qenGC_InitHitRay(&ray, 0, &from, &to, mask, nullptr);
        ray.BestParam = 1.0f;
        ray.HitFlags = flags;
        return ray;
    }
    int Searches() const { return gShapes[box_].rays; }
    // The reuse count the next store will draw, without disturbing the random table.
    static int NextReuses() {
        unsigned seeds[4];
        std::memcpy(seeds, __mthrndseed, sizeof seeds);
        unsigned index = __mthrndseedidx;
        int reuses = 8 + mthIRand() % 8;
        std::memcpy(__mthrndseed, seeds, sizeof seeds);
        __mthrndseedidx = index;
        return reuses;
    }
    std::vector<uint8_t> storage_;
    sQENOBJECT* box_ = nullptr;
};

TEST_F(CollisionCacheTest, RepeatedRayIsAnsweredAFewTimesThenSearchedAgain) {
    int reuses = NextReuses();
    ASSERT_GE(reuses, 8);
    ASSERT_LE(reuses, 15);
    __isp_cache_call__ = __isp_cache_hits__ = 0;
    for (int i = 0; i < 20; ++i) {
        sQENHITRAY ray = Prepared();
        qenGC_FindHitRay(&ray);
        EXPECT_EQ(ray.pHitObject, box_) << i;
        EXPECT_NEAR(ray.BestParam, 0.1f, 1e-6f) << i;
    }
    // Searched once and stored, answered `reuses` times, then searched on every call: a spent
    // slot whose record still matches is not refreshed.
    EXPECT_EQ(Searches(), 20 - reuses);
    EXPECT_EQ(__isp_cache_hits__, reuses);
    EXPECT_EQ(__isp_cache_call__, 20);
}

TEST_F(CollisionCacheTest, BypassFlagSearchesAndLeavesTheRecordAlone) {
    // Unstored ray carrying the bypass bit: searched and stored.
    sQENHITRAY ray = Prepared(0xFFFFFFFF, QEN_HITRAY_NOCACHE);
    qenGC_FindHitRay(&ray);
    EXPECT_EQ(Searches(), 1);
    // Matching it again with the bit: searched, the record not refreshed.
    ray = Prepared(0xFFFFFFFF, QEN_HITRAY_NOCACHE);
    qenGC_FindHitRay(&ray);
    EXPECT_EQ(Searches(), 2);
    // The bit lies above the slot bits: without it the same ray finds the record.
    ray = Prepared();
    qenGC_FindHitRay(&ray);
    EXPECT_EQ(Searches(), 2);
    EXPECT_EQ(ray.pHitObject, box_);
    EXPECT_EQ(ray.HitFlags & QEN_HITRAY_NOCACHE, QEN_HITRAY_NOCACHE); // the stored inputs
}

TEST_F(CollisionCacheTest, RaysSharingASlotGetEachOthersResult) {
    // Mask bit 0 and flag bit 0 flipped together leave the slot unchanged.
    sQENHITRAY objects = Prepared(QEN_OBJECT_XNODE, 0);
    qenGC_FindHitRay(&objects);
    ASSERT_EQ(objects.pHitObject, box_);
    sQENHITRAY facesOnly = Prepared(0, 0x0001);
    qenGC_FindHitRay(&facesOnly);
    EXPECT_EQ(facesOnly.pHitObject, box_);
    EXPECT_EQ(facesOnly.CollMask, uint32_t(QEN_OBJECT_XNODE));
}

TEST_F(CollisionCacheTest, InstallUnlockAndResetEmptyTheUsage) {
    auto castTwice = [&] {
        int before = Searches();
        for (int i = 0; i < 2; ++i) {
            sQENHITRAY ray = Prepared();
            qenGC_FindHitRay(&ray);
        }
        return Searches() - before;
    };
    EXPECT_EQ(castTwice(), 1);
    qenISPBVTFillHitRay_Cache_LockMemory(true); // locking keeps the usage
    EXPECT_EQ(castTwice(), 0);
    qenISPBVTFillHitRay_Cache_LockMemory(false);
    // The record still matches but is spent: searched every time until another ray takes it.
    EXPECT_EQ(castTwice(), 2);

    qenISP_ResetHitRayCache(); // clears the records: the next ray is stored again
    EXPECT_EQ(castTwice(), 1);
    qenISPBVTFillHitRay_Cache_setDataPointer(storage_.data());
    EXPECT_EQ(castTwice(), 2);
    qenISPBVTFillHitRay_Cache_setDataPointer(nullptr);
    EXPECT_EQ(castTwice(), 2);
}

// Which slot a ray with a filter callback takes must not depend on where the build put the
// callback: the same play has to share slots, and so draw the random table, the same way in
// every build. Callbacks count by the order they were first seen since the cache was reset
// (1, 2, ...), no callback counts 0, and past 64 callbacks a callback's address is used.
template <int N> int keepEveryCandidate(sQENOBJECT*, sQENHITRAY*) {
    return 1;
}
template <int... N>
constexpr std::array<QEN_HITRAYFILTER, sizeof...(N)> callbacks(std::integer_sequence<int, N...>) {
    return {&keepEveryCandidate<N>...};
}

TEST_F(CollisionCacheTest, AFiltersSlotFollowsTheOrderItWasFirstSeenNotItsAddress) {
    constexpr auto kCallbacks = callbacks(std::make_integer_sequence<int, 66>{});
    // The slot the ray takes with this word for its callback: the hash of its inputs.
    auto slotFor = [](uint32_t filterWord) {
        const sQENHITRAY r = Prepared();
        auto bits = [](float f) {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            return u;
        };
        const uint32_t words[] = {bits(r.Start.x),     bits(r.Start.y),     bits(r.Start.z),
                                  bits(r.Direction.x), bits(r.Direction.y), bits(r.Direction.z),
                                  bits(r.MinParam),    bits(r.BestParam),   r.pIgnore.word(),
                                  filterWord,          r.CollMask,          r.HitFlags};
        uint32_t h = 0;
        for (uint32_t w : words)
            h = ~(h ^ w);
        return int(h % ISP_RAYCACHE_SLOTS);
    };
    auto slotTaken = [&](QEN_HITRAYFILTER filter) {
        // no record left to match: the ray is stored wherever it goes
        std::memset(CacheUsage, 0, sizeof CacheUsage);
        std::fill(storage_.begin(), storage_.end(), 0xEE);
        sQENHITRAY ray = Prepared();
        ray.pFilter = filter;
        qenGC_FindHitRay(&ray);
        int slot = -1;
        for (int i = 0; i < ISP_RAYCACHE_SLOTS; ++i)
            if (CacheUsage[i] > 0) {
                EXPECT_EQ(slot, -1) << "two slots stored";
                slot = i;
            }
        return slot;
    };
    const QEN_HITRAYFILTER a = kCallbacks[0], b = kCallbacks[1];
    const struct {
        std::vector<QEN_HITRAYFILTER> seen; // after a reset, in this order
        std::vector<uint32_t> words;        // the word each enters the slot by
    } rounds[] = {
        {{a, b, a}, {1, 2, 1}},
        {{b, a}, {1, 2}},
        {{b, a, b}, {1, 2, 1}}, // what the round before left behind counts for nothing
        {{nullptr, a, nullptr}, {0, 1, 0}},
    };
    for (const auto& round : rounds) {
        qenISP_ResetHitRayCache();
        for (size_t i = 0; i < round.seen.size(); ++i)
            EXPECT_EQ(slotTaken(round.seen[i]), slotFor(round.words[i])) << i;
    }
    // The 64 first callbacks by their order, the ones after by their address.
    qenISP_ResetHitRayCache();
    for (size_t i = 0; i < kCallbacks.size(); ++i) {
        sQENHITRAY byAddress;
        byAddress.pFilter = kCallbacks[i];
        EXPECT_EQ(slotTaken(kCallbacks[i]),
                  slotFor(i < 64 ? uint32_t(i + 1) : byAddress.pFilter.word()))
            << i;
    }
    EXPECT_NE(slotFor(1), slotFor(2)); // the rounds tell the ranks apart
}

TEST_F(CollisionCacheTest, ObjectCacheHoldsSeventeenLeaves) {
    std::vector<sQENOBJECT*> row;
    for (int i = 0; i < 18; ++i)
        row.push_back(
            Dynamic({20.0f + float(i), -0.25f, -0.25f}, {20.5f + float(i), 0.25f, 0.25f}));
    MTH_VECTOR3 from{19, 0, 0}, to{40, 0, 0};
    sQENHITRAY ray;
    qenGC_InitHitRay(&ray, 0, &from, &to, 0xFFFFFFFF, nullptr);
    ray.BestParam = 1.0f;
    MTH_VECTOR3 mn{19, -1, -1}, mx{40, 1, 1};

    qenGC_CColCache cache;
    EXPECT_EQ(cache.Count, 0u);
    EXPECT_EQ(cache.BuildCache(&ray, &mn, &mx), 0);
    EXPECT_EQ(cache.Count, 17u);
    EXPECT_EQ(cache.FillHitRay(&ray), 1);
    int asked = 0, never = 0;
    for (sQENOBJECT* o : row) {
        asked += gShapes[o].rays;
        never += gShapes[o].rays == 0;
    }
    EXPECT_EQ(asked, 17);
    EXPECT_EQ(never, 1);
    EXPECT_EQ(gShapes[box_].rays, 0); // outside the cache's box

    // Fewer candidates fit; mask 0 or a stopped game gather nothing.
    MTH_VECTOR3 nearMax{22, 1, 1};
    EXPECT_EQ(cache.BuildCache(&ray, &mn, &nearMax), 1);
    EXPECT_EQ(cache.Count, 3u);
    EXPECT_EQ(cache.FillHitRay(&ray), 1);
    EXPECT_EQ(ray.pHitObject, row[0]);
    ray.CollMask = 0;
    EXPECT_EQ(cache.BuildCache(&ray, &mn, &mx), 1);
    EXPECT_EQ(cache.Count, 0u);
    ray.CollMask = 0xFFFFFFFF;
    SetRunning(false);
    EXPECT_EQ(cache.BuildCache(&ray, &mn, &mx), 1);
    EXPECT_EQ(cache.Count, 0u);
}

} // namespace
