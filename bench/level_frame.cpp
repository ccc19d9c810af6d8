// The whole frame on the sample level: the program played headless through its own path
// (game update, draw pass, display lists, DMA, VIF and VU, the GS, the read-out into the
// window's frame), one fresh child process per run, the vertical blank ticking as soon as it
// is waited for and the game clock moving one field per blank, so every run plays the same
// frames. Each run reports the frame-time percentiles (p50, p99, max) over the level's frames
// and each stage's share of the time; the GS draws on one thread, two and every core, and once
// with the reference rasteriser, the reference the ratios printed at the end compare against.
// Every run must show the same frames: their hashes are compared, and a difference fails.
//
// Feed runs: the same with the GS behind a feed, as the program runs it (the GS plays the
// game's lists on a thread of its own while the game makes the next frame).
//
// Contended runs: the GS on as many threads as the program takes, on every core the process
// may use, with one busy competing thread per such core (plain spinning at normal priority, in
// this program) for the whole run, as a player's other programs compete for the machine. Pin
// the program (taskset) to measure on fewer cores.
//
// Frames timed per run: 600, or 60 when --benchmark_min_time is below a second (the smoke run).
// The reference rasteriser, ten times slower than the others, times only the first 150, and
// every run's frames are compared over the first 120 it shows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_ShellServices.h"
#include "Host/Gs/GsFeed.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/HostSchedule.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Memory/HostLowHeap.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Window/HostWindow.h"
#include "support/DiscBuilder.h"
#include "support/FakeClock.h"
#include "support/LevelImage.h"
#include "support/MovieBuilder.h"
#include "support/PadScript.h"
#include "support/SampleSound.h"

namespace {

// ---- What a run measures -----------------------------------------------------------------

enum Stage { kUpdate, kDraw, kLists, kDma, kGs, kReadOut, kOther, kStages };
const char* const kStageNames[kStages] = {"update", "draw",    "lists", "dma_vif_vu",
                                          "gs",     "readout", "other"};

// A run's result, as the child sends it back.
struct RunResult {
    int frames = 0;
    double p50 = 0, p99 = 0, max = 0, mean = 0; // milliseconds
    double share[kStages] = {};                 // fractions of the frames' total time
    uint64_t hash = 0;                          // of the hashes of the frames shown
    uint64_t headHash = 0;                      // of the first g_compared of them
    int threads = 0;
};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The GS's calls are timed one by one, thousands of them a frame. The steady clock's read
// costs enough that, read twice a call, it made a few percent of the frame it was measuring;
// the processor's time-stamp counter, scaled once against that clock, costs a fraction of it.
#if defined(__x86_64__) || defined(__i386__)
uint64_t ticks() {
    return __rdtsc();
}
#else
uint64_t ticks() {
    return uint64_t(nowNs());
}
#endif
double g_nsPerTick = 1.0;

void calibrateTicks() {
    const int64_t t0 = nowNs();
    const uint64_t c0 = ticks();
    int64_t t1 = t0;
    while (t1 - t0 < 20000000)
        t1 = nowNs();
    const uint64_t c1 = ticks();
    if (c1 > c0)
        g_nsPerTick = double(t1 - t0) / double(c1 - c0);
}

// ---- The child ---------------------------------------------------------------------------

constexpr int kWarmUp = 30; // level frames played before the timing starts
int g_frames = 600;
int g_referenceFrames = 150;
int g_compared = 120;

struct Child {
    HostGs* gs = nullptr;
    int pipe = -1;
    int threads = 1;
    bool reference = false;
    // Behind a feed, as the program runs it: the GS plays the game's lists on a thread of its
    // own while the game makes the next frame. The frame is then the time between the game's
    // blanks, which the feed holds back when it falls behind; the GS's calls are not timed
    // one by one, so its share counts under the lists'.
    bool feedMode = false;
    GsFeed* feed = nullptr;
    int sent = 0;                    // blanks sent to the feed (the game's thread)
    std::atomic<int> firstHashed{0}; // the first of them whose frame is hashed (0: none yet)
    int played = 0;                  // blanks the feed played (its thread)
    int frames = 0;                  // to time
    int hashed = 0;

    // The frame being timed: each stage ends where the next starts; time spent inside the
    // GS's calls is taken out of the stage it fell in and counted as the GS's.
    int64_t tickStart = 0, stageStart = 0;
    uint64_t gsTicks = 0;
    uint64_t vsyncTicks = 0; // when the GS's blank began
    int64_t stage[kStages] = {};
    int level = 0; // level frames seen
    std::vector<int64_t> totals;
    std::vector<std::array<int64_t, kStages>> stages;
    uint64_t hash = 0xcbf29ce484222325ull;
    uint64_t headHash = 0;
    GsFrame frame;

    void endStage(Stage s, int64_t now) {
        // two clocks: the GS's part may not exceed the stage it was taken from
        const int64_t spent = now - stageStart;
        const int64_t gsNs = std::min(spent, int64_t(double(gsTicks) * g_nsPerTick));
        stage[s] += spent - gsNs;
        stage[kGs] += gsNs;
        gsTicks = 0;
        stageStart = now;
    }
};
Child* g_child = nullptr;

// Times every call into the GS.
class TimedSink : public GsSink {
public:
    explicit TimedSink(HostGs& gs) : gs_(gs) {}
    void writeReg(int path, uint8_t reg, uint64_t value) override {
        const uint64_t t = ticks();
        gs_.writeReg(path, reg, value);
        g_child->gsTicks += ticks() - t;
    }
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override {
        const uint64_t t = ticks();
        gs_.writeImage(path, data, qwc);
        g_child->gsTicks += ticks() - t;
    }
    uint32_t readImage(uint64_t* data, uint32_t qwc) override {
        const uint64_t t = ticks();
        const uint32_t n = gs_.readImage(data, qwc);
        g_child->gsTicks += ticks() - t;
        return n;
    }
    void writePriv(uint32_t offset, uint64_t value) override { gs_.writePriv(offset, value); }
    uint64_t readPriv(uint32_t offset) override { return gs_.readPriv(offset); }
    // The blank first draws what the frame left queued, then calls the vertical blank hook
    // (onVsync), where the frame's stages end: the drawing up to the hook is the GS's.
    void vsync() override {
        g_child->vsyncTicks = ticks();
        gs_.vsync();
    }

private:
    HostGs& gs_;
};

// The game's frame: update, then the draw pass, then its display lists, whose flip waits for
// the vertical blank.
class TimedServices : public cSHELLSERVICES {
public:
    void DelMorOnBeginScene() override {
        g_child->endStage(kUpdate, nowNs());
        cSHELLSERVICES::DelMorOnBeginScene();
    }
    void EndGfxTask() override {
        cSHELLSERVICES::EndGfxTask();
        g_child->endStage(kDraw, nowNs());
    }
};

void sendResult(Child& c) {
    if (c.feed)
        c.feed->sync(); // the frames sent so far are read out and hashed
    RunResult r;
    r.frames = int(c.totals.size());
    r.threads = c.gs->threads();
    r.hash = c.hash;
    r.headHash = c.hashed >= g_compared ? c.headHash : 0;
    std::vector<int64_t> sorted = c.totals;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) {
        const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
        return double(sorted[i]) / 1e6;
    };
    r.p50 = pct(0.5);
    r.p99 = pct(0.99);
    r.max = double(sorted.back()) / 1e6;
    int64_t sum = 0, parts[kStages] = {};
    for (size_t i = 0; i < c.totals.size(); ++i) {
        sum += c.totals[i];
        for (int s = 0; s < kStages; ++s)
            parts[s] += c.stages[i][size_t(s)];
    }
    r.mean = double(sum) / double(c.totals.size()) / 1e6;
    for (int s = 0; s < kStages; ++s)
        r.share[s] = double(parts[s]) / double(sum);
    (void)!::write(c.pipe, &r, sizeof r);
    ::_exit(0);
}

// The first handler of a vertical blank: the frame before it ends here.
int onTickStart(int, void*) {
    Child& c = *g_child;
    const int64_t now = nowNs();
    c.endStage(kLists, now);
    if (c.tickStart && gbGameStarted && ++c.level > kWarmUp) {
        const int64_t total = now - c.tickStart;
        int64_t known = 0;
        for (int s = 0; s < kStages; ++s)
            known += c.stage[s];
        // before the level's first draw pass the stages do not add up
        if (known == total) {
            c.totals.push_back(total);
            std::array<int64_t, kStages> st;
            std::copy(std::begin(c.stage), std::end(c.stage), st.begin());
            c.stages.push_back(st);
            if (int(c.totals.size()) == c.frames)
                sendResult(c);
        }
    }
    std::fill(std::begin(c.stage), std::end(c.stage), 0);
    c.tickStart = c.stageStart = now;
    return 0;
}

// The last: the vertical blank's sound and handlers are done.
int onTickEnd(int, void*) {
    g_child->endStage(kOther, nowNs());
    return 0;
}

FakeClock* g_clock = nullptr;
int advanceClock(int, void*) {
    g_clock->advance(294912000 / 60);
    return 0;
}

// A frame's pixels hashed eight bytes a step in four independent chains. The shared frame
// hash takes a byte a step, about 1.5 ms a frame: kept out of the frame's time, it still spent
// the game thread's turns on the processor, which under contention the thread then lacked for
// the frames measured.
uint64_t quickHash(const GsFrame& f) {
    uint64_t h[4] = {0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                     0x27d4eb2f165667c5ull};
    const size_t n = f.pixels.size(), pairs = n / 2;
    size_t i = 0;
    // a bijection of x for each v and of v for each x: one pixel changed changes the hash
    auto step = [](uint64_t x, uint64_t v) {
        const uint64_t y = (x ^ v) * 0x100000001b3ull;
        return y ^ (y >> 29);
    };
    for (; i + 4 <= pairs; i += 4)
        for (size_t k = 0; k < 4; ++k) {
            uint64_t v;
            std::memcpy(&v, &f.pixels[2 * (i + k)], 8);
            h[k] = step(h[k], v);
        }
    for (size_t j = 2 * i; j < n; ++j)
        h[0] = step(h[0], f.pixels[j]);
    uint64_t r = step(uint64_t(f.width) << 32 | uint32_t(f.height), h[0]);
    for (size_t k = 1; k < 4; ++k)
        r = step(r, h[k]);
    return r;
}

// Adds the frame read out to the run's hash, and to the compared head's while it lasts.
void hashShown(Child& c) {
    c.hash = (c.hash ^ quickHash(c.frame)) * 0x100000001b3ull;
    if (++c.hashed == g_compared)
        c.headHash = c.hash;
}

// After the vertical blank's DMA: what the display shows is drawn, then read out into the
// window's frame as the window does.
void onVsync(HostGs& gs, void*) {
    Child& c = *g_child;
    c.gsTicks += ticks() - c.vsyncTicks;
    c.endStage(kDma, nowNs());
    // drawn as the window finds it: the const form draws what is queued and, unlike the
    // writable one, keeps the decoded textures for the next frame
    static_cast<const HostGs&>(gs).memory();
    c.endStage(kGs, nowNs());
    gs.readOut(c.frame);
    const int64_t t = nowNs();
    c.endStage(kReadOut, t);
    // the hash is kept out of the frame's time
    if (gbGameStarted && c.level >= kWarmUp) {
        hashShown(c);
        const int64_t spent = nowNs() - t;
        c.tickStart += spent;
        c.stageStart += spent;
    }
}

// Behind a feed: which frames are hashed is decided on the game's thread, as it sends each
// blank, by the same test as above; the feed's thread reads each frame out and hashes it.
void onVsyncSent(void*) {
    Child& c = *g_child;
    ++c.sent;
    if (c.firstHashed.load(std::memory_order_relaxed) == 0 && gbGameStarted && c.level >= kWarmUp)
        c.firstHashed.store(c.sent, std::memory_order_relaxed); // published by the feed's lock
}

void onVsyncFed(HostGs& gs, void*) {
    Child& c = *g_child;
    ++c.played;
    static_cast<const HostGs&>(gs).memory();
    gs.readOut(c.frame);
    const int first = c.firstHashed.load(std::memory_order_relaxed);
    if (first != 0 && c.played >= first)
        hashShown(c);
}

int playLevel() {
    Child& c = *g_child;
    // as the program asks for its threads, before the GS starts its own
    hostPreferShortTurns();
    {
        HostHeapScope heap;
        c.gs = new HostGs;
    }
    c.gs->setReferenceRasteriser(c.reference);
    c.gs->setThreads(c.threads);
    static TimedSink sink(*c.gs);
    if (c.feedMode) {
        HostHeapScope heap;
        c.feed = new GsFeed(*c.gs, true);
        c.feed->setSenderVsyncHook(onVsyncSent, nullptr);
        hostGsSetSink(c.feed);
        c.gs->setVsyncHook(onVsyncFed, nullptr);
    } else {
        hostGsSetSink(&sink);
        c.gs->setVsyncHook(onVsync, nullptr);
    }
    hostVblankReset();
    static FakeClock clock;
    g_clock = &clock;
    hostVblankAddHandler(HOST_INTC_VBLANK_START, onTickStart, nullptr);
    hostVblankAddHandler(HOST_INTC_VBLANK_START, advanceClock, nullptr);
    hostVblankAddHandler(HOST_INTC_VBLANK_END, onTickEnd, nullptr);
    static TimedServices services;
    shellSetServices(&services);
    PadScript pads;
    pads.at(0).plug(0);
    for (uint32_t v = 1; v < 150; v += 4)
        pads.at(v).press(0, PAD_START).at(v + 2).release(0, PAD_START);
    pads.at(120).leftStick(0, 128, 0).rightStick(0, 200, 128);
    pads.install();
    char arg0[] = "duskvane";
    char* argv[] = {arg0, nullptr};
    EnginePS2_Main(1, argv);
    return 1; // the level ended before the frames were timed
}

RunResult run(const std::string& disc, int threads, bool reference, bool feed) {
    int fds[2];
    RunResult r;
    if (::pipe(fds) != 0)
        return r;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        static Child child;
        g_child = &child;
        child.pipe = fds[1];
        child.threads = threads;
        child.reference = reference;
        child.feedMode = feed;
        child.frames = reference ? g_referenceFrames : g_frames;
        hostSetDiscRoot(disc.c_str());
        hostSetHostRoot(disc.c_str());
        ::_exit(playLevel());
    }
    ::close(fds[1]);
    if (::read(fds[0], &r, sizeof r) != ssize_t(sizeof r))
        r = RunResult{};
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return r;
}

// ---- The benchmarks ----------------------------------------------------------------------

std::string g_disc;
struct Named {
    std::string name;
    RunResult r;
};
std::vector<Named> g_results;

// The cores the process may run on.
int allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

// Busy threads competing for the cores while they live.
class Competition {
public:
    explicit Competition(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 4096; ++k)
                        x = x * 6364136223846793005u + 1442695040888963407u;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~Competition() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    Competition(const Competition&) = delete;
    Competition& operator=(const Competition&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

void levelBench(benchmark::State& state, const char* name, int threads, bool reference,
                int competitors, bool feed) {
    RunResult r;
    for (auto _ : state) {
        Competition competition(competitors);
        r = run(g_disc, threads, reference, feed);
    }
    if (r.frames == 0) {
        state.SkipWithError("the level did not play its frames");
        return;
    }
    state.counters["p50_ms"] = r.p50;
    state.counters["p99_ms"] = r.p99;
    state.counters["max_ms"] = r.max;
    state.counters["mean_ms"] = r.mean;
    state.counters["threads"] = r.threads;
    for (int s = 0; s < kStages; ++s)
        state.counters[std::string(kStageNames[s]) + "_%"] = r.share[s] * 100;
    g_results.push_back({name, r});
}

int framesWanted(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0)
            return std::atof(argv[i] + 21) < 1.0 ? 60 : 600;
    return 600;
}

struct Args {
    int argc;
    char** argv;
};

// On a stack below 4 GB, as the program's main thread: the level's builders run game code, and
// each run's child is forked from here.
int benchMain(void* p) {
    auto* a = static_cast<Args*>(p);
    int& argc = a->argc;
    char** argv = a->argv;
    g_frames = framesWanted(argc, argv);
    g_referenceFrames = std::min(g_referenceFrames, g_frames);
    g_compared = std::min(g_compared, g_referenceFrames - 10);
    DiscBuilder disc;
    disc.edition("SLUS_999.03").standardModules();
    const auto movie = [](int frames) {
        const std::vector<uint8_t> bytes = MovieBuilder(32, 32, frames).build();
        return std::string(bytes.begin(), bytes.end());
    };
    disc.file("MOVIES/FRONTEND/Attract.PSS", movie(20))
        .file("MOVIES/FRONTEND/Legal.PSS", movie(5))
        .file("MOVIES/FRONTEND/Logos.PSS", movie(5))
        .file("MOVIES/FRONTEND/control.PSS", movie(30));
    writeLevelFolder(disc, "KORVEL", sampleLevel());
    writeSampleStreamBank(disc);
    g_disc = disc.root();
    calibrateTicks();

    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("level/reference", levelBench, "reference", 1, true, 0, false)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> counts = {1, 2};
    if (cores > 2)
        counts.push_back(cores);
    const int allowed = allowedCores();
    // contended runs draw on as many threads as the program takes on these cores
    const int programThreads = HostGs::defaultThreads();
    // Each run once straight (the GS on the game's thread) and once behind a feed.
    struct Run {
        std::string name;
        int threads, competitors;
        bool feed;
    };
    static std::vector<Run> runs;
    for (bool feed : {false, true}) {
        const std::string kind = feed ? "feed:" : "";
        for (int n : counts)
            runs.push_back({kind + "threads:" + std::to_string(n), n, 0, feed});
        runs.push_back({"contended:" + kind + "threads:" + std::to_string(programThreads),
                        programThreads, allowed, feed});
    }
    for (const Run& r : runs)
        benchmark::RegisterBenchmark(("level/" + r.name).c_str(), levelBench, r.name.c_str(),
                                     r.threads, false, r.competitors, r.feed)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    int status = 0;
    const RunResult* ref = nullptr;
    for (const Named& n : g_results)
        if (n.name.find("reference") != std::string::npos)
            ref = &n.r;
    std::printf("\nwhole frame, %d frames a run, %d for the reference (ms: p50 / p99 / max):\n",
                g_frames, g_referenceFrames);
    for (const Named& n : g_results) {
        std::printf("  %-22s %6.2f / %6.2f / %6.2f", n.name.c_str(), n.r.p50, n.r.p99, n.r.max);
        if (ref && &n.r != ref)
            std::printf("   %.1fx the reference's p50, %.1fx its p99", ref->p50 / n.r.p50,
                        ref->p99 / n.r.p99);
        std::printf("\n");
        if (ref && (n.r.headHash == 0 || n.r.headHash != ref->headHash)) {
            std::printf("  FAILED: %s showed other frames than the reference\n", n.name.c_str());
            status = 1;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    hostMemoryInit();
    Args args{argc, argv};
    return hostRunOnLowStack(benchMain, &args, 64u << 20);
}
