// One level-like sequence of allocations and releases (many small blocks, some large ones,
// releases interleaved) run through a memx pool and through glibc malloc in the same run;
// reports the time ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "Host/Memory/HostMemory.h"

namespace {

constexpr int kSlots = 2048;
constexpr int kOps = 30000;
constexpr int kPoolSize = 24 * 1024 * 1024;

struct Op {
    int slot;
    int size; // 0 releases the slot
};

// Fixed sequence: 85% small (8..256 bytes), 12% medium (1..4 KB), 3% large (32..256 KB);
// about four releases for every five allocations, then everything is released.
std::vector<Op> levelMix() {
    uint32_t seed = 0x1234567u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<Op> ops;
    std::vector<bool> live(kSlots, false);
    std::vector<int> liveSlots;
    for (int i = 0; i < kOps; ++i) {
        const bool release = !liveSlots.empty() && (next() % 9 < 4 || liveSlots.size() == kSlots);
        if (release) {
            const size_t k = next() % liveSlots.size();
            ops.push_back({liveSlots[k], 0});
            live[liveSlots[k]] = false;
            liveSlots[k] = liveSlots.back();
            liveSlots.pop_back();
            continue;
        }
        int slot = static_cast<int>(next() % kSlots);
        while (live[slot]) {
            slot = (slot + 1) % kSlots;
        }
        const uint32_t kind = next() % 100;
        int size;
        if (kind < 85) {
            size = 8 + static_cast<int>(next() % 249);
        } else if (kind < 97) {
            size = 1024 + static_cast<int>(next() % 3073);
        } else {
            size = 32 * 1024 + static_cast<int>(next() % (224 * 1024 + 1));
        }
        ops.push_back({slot, size});
        live[slot] = true;
        liveSlots.push_back(slot);
    }
    for (int slot : liveSlots) {
        ops.push_back({slot, 0});
    }
    return ops;
}

sMEMX gPool;
double gRatio = 0;
int gFailures = 0;

template <typename Alloc, typename Free>
double runMix(const std::vector<Op>& ops, Alloc alloc, Free release) {
    void* slots[kSlots] = {};
    const auto start = std::chrono::steady_clock::now();
    for (const Op& op : ops) {
        if (op.size == 0) {
            release(slots[op.slot]);
            slots[op.slot] = nullptr;
        } else {
            void* p = alloc(op.size);
            if (p) {
                *static_cast<volatile uint8_t*>(p) = 1;
            } else {
                ++gFailures;
            }
            slots[op.slot] = p;
        }
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count();
}

void BM_LevelMix_MemxVsMalloc(benchmark::State& state) {
    const std::vector<Op> ops = levelMix();
    memxInitialize(&gPool, hostMainMemory(), kPoolSize, 16);
    double memxNs = 0;
    double mallocNs = 0;
    for (auto _ : state) {
        memxReinitialize(&gPool);
        memxNs += runMix(
            ops, [](int size) { return memxAllocate(size, "bench", __FILE__, __LINE__, &gPool); },
            [](void* p) { memxFree(p, &gPool); });
        mallocNs += runMix(
            ops, [](int size) { return std::malloc(static_cast<size_t>(size)); },
            [](void* p) { std::free(p); });
    }
    memxRelease(&gPool);
    const double perRun = static_cast<double>(ops.size()) * static_cast<double>(state.iterations());
    gRatio = memxNs / mallocNs;
    state.counters["memx_ns_per_op"] = memxNs / perRun;
    state.counters["malloc_ns_per_op"] = mallocNs / perRun;
    state.counters["memx_over_malloc"] = gRatio;
    state.counters["failed_allocs"] = gFailures;
}
BENCHMARK(BM_LevelMix_MemxVsMalloc)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    hostMemoryInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("memx / malloc time on the level mix: %.3f (failed allocations: %d)\n", gRatio,
                gFailures);
    benchmark::Shutdown();
    return gFailures == 0 ? 0 : 1;
}
