#include "CORE/BLib/Sat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// Caller-provided pool memory, word aligned like the engine's static arrays.
struct SatBuffer {
    SatBuffer(int capacity, int slotSize)
        : words(static_cast<size_t>(satBYTES(capacity, slotSize) + 3) / 4 + 1, 0xA5A5A5A5u) {
        satINIT(pool(), capacity, slotSize);
    }
    sSAT* pool() { return reinterpret_cast<sSAT*>(words.data()); }
    uint8_t* slots() { return reinterpret_cast<uint8_t*>(words.data()) + sizeof(sSAT); }
    std::vector<uint32_t> words;
};

TEST(Sat, InitClearsAndChainsSlotsInOrder) {
    SatBuffer buf(3, 8);
    sSAT* p = buf.pool();
    EXPECT_EQ(p->used, 0);
    EXPECT_EQ(p->capacity, 3);
    EXPECT_EQ(p->slotSize, 8);
    EXPECT_EQ(p->freeHead, buf.slots());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*reinterpret_cast<void**>(buf.slots() + i * 8), buf.slots() + (i + 1) * 8);
        EXPECT_EQ(*reinterpret_cast<uint32_t*>(buf.slots() + i * 8 + 4), 0u);
    }
    // Memory past the pool is left alone.
    EXPECT_EQ(buf.words.back(), 0xA5A5A5A5u);
}

TEST(Sat, FullPoolRefusesAndFreedSlotComesBackFirst) {
    SatBuffer buf(2, 4);
    sSAT* p = buf.pool();
    void* a = satALLOC(p);
    void* b = satALLOC(p);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(p->used, 2);
    EXPECT_EQ(satALLOC(p), nullptr);
    EXPECT_EQ(p->used, 2);
    EXPECT_EQ(satFREE(p, a), 1);
    EXPECT_EQ(satALLOC(p), a);
    EXPECT_EQ(p->used, 2);
}

TEST(Sat, ReinitEmptiesAndEverySlotIsHandedOutOnce) {
    SatBuffer buf(16, 12);
    sSAT* p = buf.pool();
    for (int i = 0; i < 5; ++i) {
        satALLOC(p);
    }
    satINIT(p, 16, 12);
    std::set<void*> seen;
    while (void* s = satALLOC(p)) {
        EXPECT_TRUE(satISSATPTR(p, s));
        EXPECT_EQ((static_cast<uint8_t*>(s) - buf.slots()) % 12, 0);
        EXPECT_TRUE(seen.insert(s).second);
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(Sat, OwnershipCoversExactlyTheSlotArea) {
    SatBuffer buf(4, 8);
    sSAT* p = buf.pool();
    uint8_t* base = reinterpret_cast<uint8_t*>(p);
    const struct {
        int offset;
        int expected;
    } cases[] = {{0, 0}, {15, 0}, {16, 1}, {16 + 17, 1}, {16 + 31, 1}, {16 + 32, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(satISSATPTR(p, base + c.offset), c.expected) << "offset " << c.offset;
    }
    EXPECT_EQ(satISSATPTR(p, nullptr), 0);
}

} // namespace
