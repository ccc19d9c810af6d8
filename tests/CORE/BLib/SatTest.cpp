/*
 * Lays a fixed-slot pool over a word buffer and checks its layout, its allocation order and its
 * ownership test. A 16-byte header comes first and the slots follow it directly; a free slot holds
 * the link to another slot in its own first four bytes. satINIT must run before the other calls,
 * and running it again drops every allocation. SatBuffer fills its memory with 0xA5 beforehand, so
 * a write beyond the slots shows up.
 */
#include "CORE/BLib/Sat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Caller-provided pool memory, word aligned like the engine's static arrays.
struct SatBuffer {
    // Rounds the pool size up to whole words and adds one more, so at least four bytes of 0xA5
    // always follow the pool.
    SatBuffer(int capacity, int slotSize)
        : words(static_cast<size_t>(satBYTES(capacity, slotSize) + 3) / 4 + 1, 0xA5A5A5A5u) {
        satINIT(pool(), capacity, slotSize);
    }
    sSAT* pool() { return reinterpret_cast<sSAT*>(words.data()); }
    uint8_t* slots() { return reinterpret_cast<uint8_t*>(words.data()) + sizeof(sSAT); }
    std::vector<uint32_t> words;
};

// Copies the bytes because a link need not be word aligned: with 6-byte slots, slot 1 starts at
// offset 6.
uint32_t wordAt(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

TEST(Sat, InitClearsAndChainsSlotsInOrderThroughTheirFirstWord) {
    // Slots as small as a console address: a wider link would run past the last slot.
    const struct {
        int capacity;
        int slotSize;
    } cases[] = {{3, 8}, {2, 4}, {5, 4}, {3, 6}};
    for (const auto& c : cases) {
        SatBuffer buf(c.capacity, c.slotSize);
        sSAT* p = buf.pool();
        EXPECT_EQ(p->used, 0);
        EXPECT_EQ(p->capacity, c.capacity);
        EXPECT_EQ(p->slotSize, c.slotSize);
        EXPECT_EQ(p->freeHead, buf.slots());
        for (int i = 0; i < c.capacity; ++i) {
            const uint8_t* slot = buf.slots() + i * c.slotSize;
            // The last slot links to the address just past the slot area, not to null, so a null
            // link does not mark the end of a fresh pool.
            EXPECT_EQ(wordAt(slot), hostAddr(slot + c.slotSize)) << c.slotSize << " slot " << i;
            for (int b = 4; b < c.slotSize; ++b) {
                EXPECT_EQ(slot[b], 0) << c.slotSize << " slot " << i << " byte " << b;
            }
        }
        // Memory past the pool is left alone.
        const uint8_t* past = buf.slots() + c.capacity * c.slotSize;
        const uint8_t* end = reinterpret_cast<const uint8_t*>(buf.words.data() + buf.words.size());
        for (; past < end; ++past) {
            EXPECT_EQ(*past, 0xA5) << c.capacity << " x " << c.slotSize;
        }
    }
}

TEST(Sat, FreedSlotsOfFourBytesChainBackWithoutTouchingTheirNeighbours) {
    SatBuffer buf(3, 4);
    sSAT* p = buf.pool();
    void* a = satALLOC(p);
    void* b = satALLOC(p);
    void* c = satALLOC(p);
    ASSERT_NE(c, nullptr);
    std::memset(b, 0x3C, 4);
    std::memset(c, 0x5A, 4);
    EXPECT_EQ(satFREE(p, a), 2);
    // Slot a ends where b begins, so a link wider than four bytes would have overwritten b.
    EXPECT_EQ(wordAt(static_cast<uint8_t*>(b)), 0x3C3C3C3Cu);
    EXPECT_EQ(satFREE(p, c), 1);
    EXPECT_EQ(buf.words.back(), 0xA5A5A5A5u);
    // Free slots come back last in, first out: c was freed after a, so c is handed out first.
    EXPECT_EQ(satALLOC(p), c);
    EXPECT_EQ(satALLOC(p), a);
    EXPECT_EQ(satALLOC(p), nullptr);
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
        // A repeated address makes insert report false, which catches a slot handed out twice.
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
