// memx against glibc malloc on the same operation sequences, alternating the two in every
// iteration: a level load (many small blocks, some large ones, releases interleaved, then
// everything released) and in-play churn on a pool that a level has already filled. Prints
// each speed ratio (malloc time / memx time; above 1 means memx is faster), also when only
// aggregates are reported.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "Host/Memory/HostMemory.h"

namespace {

constexpr int kSlots = 4096;
constexpr int kPoolSize = 24 * 1024 * 1024;

struct Op {
    int slot;
    int size; // 0 releases the slot
};

struct Lcg {
    uint32_t seed;
    uint32_t operator()() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
};

// 85% small (8..256 bytes), 12% medium (1..4 KB), 3% large (32..256 KB).
int levelSize(Lcg& next) {
    const uint32_t kind = next() % 100;
    if (kind < 85) {
        return 8 + static_cast<int>(next() % 249);
    }
    if (kind < 97) {
        return 1024 + static_cast<int>(next() % 3073);
    }
    return 32 * 1024 + static_cast<int>(next() % (224 * 1024 + 1));
}

// In play: small short-lived objects (events, particles, strings) come and go around a
// steady live set.
int churnSize(Lcg& next) {
    const uint32_t kind = next() % 100;
    if (kind < 90) {
        return 4 + static_cast<int>(next() % 125);
    }
    return 128 + static_cast<int>(next() % 897);
}

// Appends count operations on the slots [first, first + slotCount): a release with odds
// releaseIn9 / 9 (always when every slot is live), else an allocation.
void mix(std::vector<Op>& ops, std::vector<int>& liveSlots, std::vector<bool>& live, Lcg& next,
         int count, int first, int slotCount, int (*sizeOf)(Lcg&), uint32_t releaseIn9) {
    for (int i = 0; i < count; ++i) {
        const bool release =
            !liveSlots.empty() &&
            (next() % 9 < releaseIn9 || static_cast<int>(liveSlots.size()) == slotCount);
        if (release) {
            const size_t k = next() % liveSlots.size();
            ops.push_back({liveSlots[k], 0});
            live[liveSlots[k]] = false;
            liveSlots[k] = liveSlots.back();
            liveSlots.pop_back();
            continue;
        }
        int slot = first + static_cast<int>(next() % slotCount);
        while (live[slot]) {
            slot = first + (slot - first + 1) % slotCount;
        }
        ops.push_back({slot, sizeOf(next)});
        live[slot] = true;
        liveSlots.push_back(slot);
    }
}

std::vector<Op> levelLoad() {
    Lcg next{0x1234567u};
    std::vector<Op> ops;
    std::vector<bool> live(kSlots, false);
    std::vector<int> liveSlots;
    mix(ops, liveSlots, live, next, 30000, 0, 2048, &levelSize, 4);
    for (int slot : liveSlots) {
        ops.push_back({slot, 0});
    }
    return ops;
}

// The level that stays loaded (not timed), then the churn (timed), which ends with every
// churn block released, so each iteration meets the same pool.
void inPlay(std::vector<Op>& setup, std::vector<Op>& churn) {
    Lcg next{0xBADC0DEu};
    std::vector<bool> live(kSlots, false);
    std::vector<int> levelSlots;
    mix(setup, levelSlots, live, next, 20000, 0, 2048, &levelSize, 3);
    std::vector<int> playSlots;
    mix(churn, playSlots, live, next, 40000, 2048, 512, &churnSize, 4);
    for (int slot : playSlots) {
        churn.push_back({slot, 0});
    }
}

sMEMX gPool;
void* gSlots[kSlots];
int gFailures = 0;

void* memxAlloc(int size) {
    return memxAllocate(size, "bench", __FILE__, __LINE__, &gPool);
}
void memxReleaseOne(void* p) {
    memxFree(p, &gPool);
}
void* mallocAlloc(int size) {
    return std::malloc(static_cast<size_t>(size));
}
void mallocReleaseOne(void* p) {
    std::free(p);
}

template <void* (*Alloc)(int), void (*Release)(void*)> double run(const std::vector<Op>& ops) {
    const auto start = std::chrono::steady_clock::now();
    for (const Op& op : ops) {
        if (op.size == 0) {
            Release(gSlots[op.slot]);
            gSlots[op.slot] = nullptr;
        } else {
            void* p = Alloc(op.size);
            if (p) {
                *static_cast<volatile uint8_t*>(p) = 1;
            } else {
                ++gFailures;
            }
            gSlots[op.slot] = p;
        }
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

struct Totals {
    double memxNs = 0;
    double mallocNs = 0;
    double ops = 0;
};
Totals gLevel, gChurn;

void report(benchmark::State& state, const Totals& t) {
    state.counters["memx_ns_per_op"] = t.memxNs / t.ops;
    state.counters["malloc_ns_per_op"] = t.mallocNs / t.ops;
    state.counters["memx_speed_vs_malloc"] = t.mallocNs / t.memxNs;
    state.counters["failed_allocs"] = gFailures;
}

void BM_LevelLoad_MemxVsMalloc(benchmark::State& state) {
    static const std::vector<Op> ops = levelLoad();
    memxInitialize(&gPool, hostMainMemory(), kPoolSize, 16);
    for (auto _ : state) {
        // Emptying the pool is the level switch, outside the timed sequence.
        memxReinitialize(&gPool);
        gLevel.memxNs += run<&memxAlloc, &memxReleaseOne>(ops);
        gLevel.mallocNs += run<&mallocAlloc, &mallocReleaseOne>(ops);
        gLevel.ops += static_cast<double>(ops.size());
    }
    memxRelease(&gPool);
    report(state, gLevel);
}
BENCHMARK(BM_LevelLoad_MemxVsMalloc)->Unit(benchmark::kMillisecond);

void BM_InPlayChurn_MemxVsMalloc(benchmark::State& state) {
    static std::vector<Op> setup, churn;
    if (setup.empty()) {
        inPlay(setup, churn);
    }
    memxInitialize(&gPool, hostMainMemory(), kPoolSize, 16);
    std::fill(gSlots, gSlots + kSlots, nullptr);
    run<&memxAlloc, &memxReleaseOne>(setup);
    std::fill(gSlots, gSlots + kSlots, nullptr);
    run<&mallocAlloc, &mallocReleaseOne>(setup);
    const std::vector<void*> mallocLevel(gSlots, gSlots + kSlots);
    for (auto _ : state) {
        // The same pool and heap serve every iteration.
        gChurn.memxNs += run<&memxAlloc, &memxReleaseOne>(churn);
        gChurn.mallocNs += run<&mallocAlloc, &mallocReleaseOne>(churn);
        gChurn.ops += static_cast<double>(churn.size());
    }
    for (void* p : mallocLevel) {
        std::free(p);
    }
    std::fill(gSlots, gSlots + kSlots, nullptr);
    memxRelease(&gPool);
    report(state, gChurn);
}
BENCHMARK(BM_InPlayChurn_MemxVsMalloc)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    hostMemoryInit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    if (gLevel.memxNs > 0) {
        std::printf("memx speed / malloc speed, level load: %.3f\n",
                    gLevel.mallocNs / gLevel.memxNs);
    }
    if (gChurn.memxNs > 0) {
        std::printf("memx speed / malloc speed, in-play churn on a reused pool: %.3f\n",
                    gChurn.mallocNs / gChurn.memxNs);
    }
    std::printf("failed allocations: %d\n", gFailures);
    benchmark::Shutdown();
    return gFailures == 0 ? 0 : 1;
}
