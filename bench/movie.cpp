// The sample disc's controls movie played through the program's own path, headless, on the
// host's real clock: the opening movies (the first two a picture long) run in the game as a
// person starts it, the GS fed from its own thread and read out at every blank as the window
// does, the sound made at every blank (the two short movies add a picture each to the counts). One
// fresh child process a run, on two cores and on all (of those it may run on: `taskset -c 5,6`
// holds both runs to cores 5 and 6). Each run prints the pictures' figures: fields per picture
// (p50, p99, max), pictures dropped and held, sound underruns and the largest picture-to-sound
// offset.
//
// The movie is 10 seconds long, or a tenth of that when --benchmark_min_time is below a
// second (the smoke run).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Gs/GsFeed.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libmpeg/Libmpeg.h"
#include "Host/Memory/HostLowHeap.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Spu/Spu.h"
#include "support/DiscBuilder.h"
#include "support/LevelImage.h"
#include "support/MovieBuilder.h"
#include "support/PadScript.h"
#include "support/SampleMovies.h"
#include "support/SampleSound.h"

namespace {

struct RunResult {
    bool played = false;
    HostMpegStats stats{};
    uint32_t underruns = 0;
    int cores = 0;
};

struct Child {
    int pipe = -1;
    GsFeed* feed = nullptr;
    GsFrame frame;
};
Child* g_child = nullptr;

// As the window: what the display shows is read out at every blank, on the feed's thread.
void readOut(HostGs& gs, void*) {
    HostHeapScope heap;
    gs.readOut(g_child->frame);
}

int playMovies(int cores) {
    Child& c = *g_child;
    HostGs* gs = nullptr;
    {
        HostHeapScope heap;
        gs = new HostGs;
        c.feed = new GsFeed(*gs, true);
    }
    hostGsSetSink(c.feed);
    gs->setVsyncHook(readOut, nullptr);
    hostVblankReset();
    hostVblankSetRealTime(true);
    PadScript pads;
    pads.at(0).plug(0);
    pads.install();
    char arg0[] = "duskvane";
    char* argv[] = {arg0, nullptr};
    hostMpegResetStats();
    const int status = EnginePS2_Main(1, argv);
    c.feed->stop();
    RunResult r;
    r.played = status == 0;
    r.stats = hostMpegStats();
    r.underruns = hostSpuInputUnderruns(0) + hostSpuInputUnderruns(1);
    r.cores = cores;
    (void)!::write(c.pipe, &r, sizeof r);
    return 0;
}

// The cores the benchmark may run on (all, or those `taskset` gave it), so that a run can be
// held to the machine's least busy ones.
cpu_set_t allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            CPU_SET(i, &set);
        }
    }
    return set;
}

RunResult run(const std::string& disc, int cores) {
    int fds[2];
    RunResult r;
    if (::pipe(fds) != 0) {
        return r;
    }
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const cpu_set_t allowed = allowedCores();
        if (cores > 0) {
            // The first `cores` of those allowed.
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int i = 0, taken = 0; i < CPU_SETSIZE && taken < cores; ++i) {
                if (CPU_ISSET(i, &allowed)) {
                    CPU_SET(i, &set);
                    ++taken;
                }
            }
            sched_setaffinity(0, sizeof set, &set);
        }
        static Child child;
        g_child = &child;
        child.pipe = fds[1];
        hostSetDiscRoot(disc.c_str());
        hostSetHostRoot(disc.c_str());
        ::_exit(playMovies(cores > 0 ? cores : CPU_COUNT(&allowed)));
    }
    ::close(fds[1]);
    if (::read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) {
        r = RunResult{};
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return r;
}

std::string g_disc;
std::vector<std::pair<std::string, RunResult>> g_results;

void movieBench(benchmark::State& state, const char* name, int cores) {
    RunResult r;
    for (auto _ : state) {
        r = run(g_disc, cores);
    }
    if (!r.played || r.stats.pictures == 0) {
        state.SkipWithError("the movie did not play");
        return;
    }
    state.counters["fields_p50"] = hostMpegFieldsPercentile(r.stats, 0.5);
    state.counters["fields_p99"] = hostMpegFieldsPercentile(r.stats, 0.99);
    state.counters["fields_max"] = hostMpegFieldsMax(r.stats);
    state.counters["dropped"] = r.stats.dropped;
    state.counters["held"] = r.stats.held;
    state.counters["underruns"] = r.underruns;
    state.counters["offset_ms"] = double(r.stats.maxOffsetFrames) * 1000.0 / kMpegSoundRate;
    g_results.emplace_back(name, r);
}

bool smoke(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) {
            return std::atof(argv[i] + 21) < 1.0;
        }
    }
    return false;
}

struct Args {
    int argc;
    char** argv;
};

// On a stack below 4 GB, as the program's main thread: each run's child is forked from here.
int benchMain(void* p) {
    auto* a = static_cast<Args*>(p);
    int& argc = a->argc;
    char** argv = a->argv;
    DiscBuilder disc;
    disc.edition("SLUS_999.03").standardModules();
    const auto tiny = [] {
        const std::vector<uint8_t> bytes = MovieBuilder(32, 32, 1).build();
        return std::string(bytes.begin(), bytes.end());
    };
    disc.file("MOVIES/FRONTEND/Legal.PSS", tiny()).file("MOVIES/FRONTEND/Logos.PSS", tiny());
    writeSampleMovie(disc, "MOVIES/FRONTEND/control.PSS", smoke(argc, argv) ? 10 : 1);
    writeLevelFolder(disc, "KORVEL", sampleLevel());
    writeSampleStreamBank(disc);
    g_disc = disc.root();

    benchmark::Initialize(&argc, argv);
    const cpu_set_t allowed = allowedCores();
    const int cores = std::max(1, CPU_COUNT(&allowed));
    benchmark::RegisterBenchmark("movie/cores:2", movieBench, "2 cores", std::min(2, cores))
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    if (cores > 2) {
        benchmark::RegisterBenchmark("movie/cores:all", movieBench, "all cores", 0)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    char line[256];
    for (const auto& [name, r] : g_results) {
        hostMpegFormatStats(r.stats, r.underruns, line, sizeof line);
        std::printf("%-9s (%d cores) %s\n", name.c_str(), r.cores, line);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    hostMemoryInit();
    Args args{argc, argv};
    return hostRunOnLowStack(benchMain, &args, 64u << 20);
}
