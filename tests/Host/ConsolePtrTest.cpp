#include "Host/Memory/ConsolePtr.h"
#include "Host/Memory/HostLowHeap.h"
#include "Host/Memory/HostMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct sLINKREC {
    ConsolePtr<sLINKREC> next;
    ConsolePtr<float> values;
    ConsolePtr<const char> name;
    ConsolePtr<int(int)> fn;
};
static_assert(sizeof(sLINKREC) == 16);

struct Base {
    int b = 1;
};
struct Other {
    int o = 2;
};
struct Derived : Other, Base {
    int d = 3;
};

int twice(int v) {
    return 2 * v;
}

// An address no console word can hold.
template <typename T> T* aboveFourGigabytes() {
    return reinterpret_cast<T*>(uintptr_t(0x12345678000ull));
}

TEST(ConsolePtr, HoldsTheAddressInOneWord) {
    static sLINKREC record;
    static float floats[8];
    sLINKREC* rec = &record;
    rec->next = rec;
    rec->values = floats;
    rec->name = "name";
    rec->fn = twice;

    uint32_t words[4];
    std::memcpy(words, rec, sizeof words);
    EXPECT_EQ(words[0], hostAddr(rec));
    EXPECT_EQ(words[1], hostAddr(floats));
    EXPECT_EQ(rec->next->next.get(), rec);
    EXPECT_STREQ(rec->name.get(), "name");
    EXPECT_EQ(rec->fn(21), 42);
    EXPECT_EQ(ConsolePtr<float>::fromWord(words[1]).get(), floats);

    rec->values[2] = 1.5f;
    EXPECT_EQ(floats[2], 1.5f);
    rec->values += 2;
    EXPECT_EQ(*rec->values, 1.5f);
    ++rec->values;
    EXPECT_EQ(rec->values - floats, 3);
    rec->values--;
    EXPECT_EQ(rec->values.get(), floats + 2);

    rec->next = nullptr;
    EXPECT_FALSE(rec->next);
    EXPECT_EQ(rec->next, nullptr);
    EXPECT_EQ(hostAddr(rec->next), 0u);
}

TEST(ConsolePtr, ConvertsBetweenClassesAsPointersDo) {
    static Derived derived;
    ConsolePtr<Derived> d = &derived;
    ConsolePtr<Base> b = d; // the base lies after Other: the address moves
    EXPECT_EQ(b.get(), static_cast<Base*>(&derived));
    EXPECT_NE(b.word(), d.word());
    EXPECT_EQ(static_cast<Derived*>(b), &derived);
    ConsolePtr<void> v = &derived;
    EXPECT_EQ(static_cast<Derived*>(v), &derived);
    EXPECT_TRUE(d == &derived);
    EXPECT_TRUE(&derived == d);
}

TEST(ConsolePtr, WordsAndAddressesRoundTrip) {
    int local = 0;
    EXPECT_EQ(hostPtr<int>(hostAddr(&local)), &local);
    EXPECT_EQ(hostPtr(hostAddr(hostScratchpad())), hostScratchpad());
    EXPECT_EQ(hostAddr(static_cast<void*>(nullptr)), 0u);
    EXPECT_EQ(hostPtr<int>(0), nullptr);
}

TEST(ConsolePtrDeathTest, AnAddressAboveFourGigabytesStopsNamingTheRecord) {
    static sLINKREC rec;
    EXPECT_DEATH(rec.next = aboveFourGigabytes<sLINKREC>(),
                 "does not fit the console's 32-bit word of .*sLINKREC\\*");
    EXPECT_DEATH(rec.values = aboveFourGigabytes<float>(), "32-bit word of float\\*");
    EXPECT_DEATH((void)hostAddr(aboveFourGigabytes<const char>()), "32-bit word of char const\\*");
    EXPECT_DEATH(rec.next = ConsolePtr<sLINKREC>(aboveFourGigabytes<sLINKREC>()),
                 "stored at [^ ]*ConsolePtrTest\\.cpp:[0-9]+");
}

// A word stepped past the 32-bit range names the place that stepped it (+= and -=) or, as ++
// and -- carry none, where the word itself lies, so that its record can be found.
TEST(ConsolePtrDeathTest, AWordSteppedPastFourGigabytesNamesItsCallerOrItsPlace) {
    static sLINKREC rec;
    rec.values = nullptr;
    EXPECT_DEATH(rec.values += std::ptrdiff_t(1) << 40,
                 "of float\\* stepped by \\+= or -= in the program's static data at "
                 "0x[0-9a-f]+ \\(stored at [^ ]*ConsolePtrTest\\.cpp:[0-9]+\\)");
    auto* inArena = reinterpret_cast<sLINKREC*>(hostMainMemory() + 0x1230);
    const ConsolePtr<float> saved = inArena->values;
    EXPECT_DEATH(rec.values -= 1, "stored at [^ ]*ConsolePtrTest\\.cpp:[0-9]+");
    EXPECT_DEATH(--rec.values, "float\\* stepped by \\+\\+ or -- in the program's static data");
    EXPECT_DEATH(rec.values--, "stepped by \\+\\+ or --");
    inArena->values = nullptr;
    EXPECT_DEATH(--inArena->values,
                 "stepped by \\+\\+ or -- in console memory at offset 0x1234[[:space:]]");
    rec.values = reinterpret_cast<float*>(uintptr_t(0xFFFFFFFC));
    EXPECT_DEATH(rec.values++, "float\\* stepped by \\+\\+ or -- in the program's static data");
    inArena->values = reinterpret_cast<float*>(uintptr_t(0xFFFFFFFC));
    EXPECT_DEATH(++inArena->values, "in console memory at offset 0x1234[[:space:]]");
    inArena->values = saved;
}

TEST(LowHeap, BlocksAndStacksLieBelowFourGigabytes) {
    std::vector<void*> blocks;
    for (size_t size : {size_t(1), size_t(24), size_t(4096), size_t(3) << 20}) {
        void* p = hostLowAlloc(size);
        ASSERT_NE(p, nullptr);
        EXPECT_LT(reinterpret_cast<uintptr_t>(p) + size, uintptr_t(1) << 32) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        std::memset(p, 0xA5, size);
        blocks.push_back(p);
    }
    for (void* p : blocks) {
        hostLowFree(p);
    }
    EXPECT_EQ(hostLowAlloc(0), nullptr);
    hostLowFree(nullptr);

    uintptr_t seen = 0;
    EXPECT_EQ(hostRunOnLowStack(
                  [](void* out) {
                      int local = 7;
                      *static_cast<uintptr_t*>(out) = reinterpret_cast<uintptr_t>(&local);
                      return local;
                  },
                  &seen, 256 * 1024),
              7);
    EXPECT_NE(seen, 0u);
    EXPECT_LT(seen, uintptr_t(1) << 32);
}

// Threads allocating and freeing at once (the GS's feed beside the game, the presenter, the
// GS's workers): a block one thread is given is never left poisoned by another's free of the
// same memory (only the sanitizer build's red zones can show it).
TEST(LowHeap, ThreadsAllocatingAndFreeingAtOnceGetWholeBlocks) {
    const auto churn = [] {
        // batches larger than the C library's per-thread cache, so freed blocks pass to the
        // other threads at once
        constexpr int kBatch = 64;
        uint8_t* blocks[kBatch];
        for (int round = 0; round < 2000; ++round) {
            for (uint8_t*& p : blocks) {
                p = static_cast<uint8_t*>(hostLowAlloc(48));
                ASSERT_NE(p, nullptr);
            }
            // written only once all are had: a free elsewhere has had time to poison one
            for (uint8_t* p : blocks) {
                std::memset(p, round & 0xFF, 48);
            }
            for (uint8_t* p : blocks) {
                hostLowFree(p);
            }
        }
    };
    std::thread a(churn), b(churn), c(churn);
    a.join();
    b.join();
    c.join();
}

} // namespace
