// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "MainRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Cdvd/CdDisk.h"
#include "Host/Console/HostConsole.h"
#include "Host/DemoLauncher/DemoLauncher.h"
#include "Host/Libmc/Libmc.h"
#include "Host/Libsd/Libsd.h"
#include "Host/Sif/Sif.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "support/DiscBuilder.h"
#include "support/FakeClock.h"
#include "support/LevelImage.h"
#include "support/MovieBuilder.h"
#include "support/PadScript.h"
#include "support/SampleSound.h"

namespace {

// The write end of the child's pipe. startMain sets it after the fork, so in the test's own
// process it stays -1 and records written there go nowhere.
int g_pipe = -1;

void sinkToPipe(const char* line, void*) {
    // A record is one tagged line: "ready" travels as "Lready", and parseRun takes the tag off
    // again. A newline inside the text would split the record, and the second piece would no
    // longer carry its tag.
    std::string s = std::string("L") + line + "\n";
    (void)!::write(g_pipe, s.data(), s.size());
}

} // namespace

// Sends "Fkey=value" to parseRun, which cuts at the first equals sign, so a key must not contain
// one. The tag, equals sign, newline, terminator and longest number take 24 bytes, which leaves
// 104 for the key.
void fact(const char* key, long long value) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, "F%s=%lld\n", key, value);
    (void)!::write(g_pipe, buf, static_cast<size_t>(n));
}

// Takes the same path as console output, so the text lands in StartupRun::lines in order among the
// program's own lines.
void childLine(const std::string& text) {
    sinkToPipe(text.c_str(), nullptr);
}

namespace {
// An address from the child means nothing to the test, so the distance from the global block is
// reported instead. Null gives -1, which keeps it apart from offset 0, the start of the block.
long long offset(const void* p) {
    return p ? static_cast<long long>(static_cast<const char*>(p) -
                                      static_cast<const char*>(KELT.globalBlock))
             : -1;
}

} // namespace

// Returns in the parent as soon as the child is forked; finishMains must be given the result to
// drain the pipe and reap the process. The hooks run in the child, so variables they change are
// unchanged in the test: results come back through fact and childLine.
MainChild startMain(const std::vector<std::string>& args, const DiscBuilder& disc,
                    const std::function<void()>& setup, const std::function<void()>& after) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        g_pipe = fds[1];
        // Installed ahead of setup, so console lines the hook causes are collected too.
        hostConsoleSetSink(sinkToPipe, nullptr);
        hostSetDiscRoot(disc.root().c_str());
        hostSetHostRoot(disc.root().c_str());
        if (setup) {
            setup();
        }
        // main takes writable strings, so the arguments are copied. The program name goes in
        // before any pointer is taken, because an insertion moves the strings.
        std::vector<std::string> copy = args;
        copy.insert(copy.begin(), "duskvane");
        std::vector<char*> argv;
        for (auto& a : copy) {
            argv.push_back(a.data());
        }
        // The closing null is not counted in argc, which comes from copy.
        argv.push_back(nullptr);
        int status = EnginePS2_Main(static_cast<int>(copy.size()), argv.data());
        // Runs ahead of the standard facts: if the hook reports one of the keys below, the later
        // value replaces it in parseRun.
        if (after) {
            after();
        }
        fact("region", DV_Version_Type);
        fact("promo", PromoVersion);
        fact("path", g_CurrentPath);
        fact("godmode", (bhvGlobalFlags & BHV_GFLAG_GODMODE) ? 1 : 0);
        fact("playmode", DEMODISC_playmode);
        fact("inactive", DEMODISC_to_inactive);
        fact("gameplay", DEMODISC_to_gameplay);
        fact("language", DEMODISC_language);
        fact("memxSize", PS2MemxSize);
        fact("media", hostCdMediaMode());
        fact("mcInit", hostMcInitialised());
        fact("demoEnd", hostDemoEndCount());
        fact("sdCalls", static_cast<long long>(hostSdRemoteLog().size()));
        fact("modules", static_cast<long long>(hostSifLoadedModules().size()));
        fact("reboots", hostSifRebootCount());
        // After a failed start these keys are absent, and StartupRun::fact answers -999999 for
        // them.
        if (status == 0) {
            fact("dma", offset(gPS2DMAMemory));
            fact("compound", offset(KELT.compoundBuffer));
            fact("compoundSize", KELT.compoundSize);
            fact("newGame", offset(KELT.newGameBlock));
            fact("level", offset(KELT.levelBlock));
            fact("levelSize", KELT.levelPool.poolSize);
            fact("globalLargestLeft", memxGetLargestFreeBlock(&KELT.globalPool));
            fact("currentIsLevel", pPS2Memx == &KELT.levelPool);
            fact("globalEngine", KELT.globalEngine != nullptr);
            fact("scratch", offset(ps2_sys_GetGlobalMemoryPool(3)));
            fact("debugTrace", gbOutputDbgTRACE);
            fact("gfxCurrent", pGfxContext == &KELT.gfxContext);
            if (pPS2Context) {
                sGFXVIEWPORT vp{};
                KELT.gfxContext.GetViewport(&vp);
                // Two numbers in one fact: a view of 640 by 448 is reported as 640448.
                fact("gfxViewport", vp.viewWidth * 1000 + vp.viewHeight);
                // Both distances lose their fractions before being packed: near 1 and far 5000
                // give 105000.
                fact("gfxNearFar",
                     (long long)pPS2Context->Near * 100000 + (long long)pPS2Context->Far);
                fact("gfxVideoMode", KELT.gfxContext.GetVideoMode());
            }
        }
        ::close(g_pipe);
        ::_exit(status);
    }
    ::close(fds[1]);
    // The parent's copy of the write end is closed by now. If it stayed open, the read end would
    // not reach its end when the child exits, and finishMains would wait for good.
    return {pid, fds[0]};
}

namespace {

StartupRun parseRun(const std::string& data, int wstatus) {
    StartupRun run;
    // A child killed by a signal gets 128 plus the signal number, as in a shell: signal 11 gives
    // 139.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        std::string rec = data.substr(pos, end - pos);
        pos = end + 1;
        if (rec.empty()) {
            continue;
        }
        if (rec[0] == 'L') {
            run.lines.push_back(rec.substr(1));
        } else if (rec[0] == 'F') {
            // For "Fregion=2" the equals sign is at 7, so the six characters after the tag are the
            // key. A key reported twice keeps its last value.
            size_t eq = rec.find('=');
            run.facts[rec.substr(1, eq - 1)] = std::stoll(rec.substr(eq + 1));
        }
    }
    return run;
}

} // namespace

// The children's pipes are read together: a child blocked on a full pipe would never end.
std::vector<StartupRun> finishMains(const std::vector<MainChild>& children) {
    // data, open and children share one index, so the results come back in the order of the
    // children, whichever ends first.
    std::vector<std::string> data(children.size());
    std::vector<pollfd> open;
    for (const MainChild& c : children) {
        open.push_back({c.fd, POLLIN, 0});
    }
    size_t left = children.size();
    char buf[4096];
    while (left > 0) {
        // A poll cut short by a signal is simply tried again.
        if (::poll(open.data(), open.size(), -1) < 0) {
            continue;
        }
        for (size_t i = 0; i < open.size(); ++i) {
            // A hang-up with no data left must count as well: the read then returns 0, and that is
            // what ends this child's turn.
            if (open[i].fd < 0 || !(open[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t n = ::read(open[i].fd, buf, sizeof buf);
            if (n > 0) {
                data[i].append(buf, static_cast<size_t>(n));
            } else {
                ::close(open[i].fd);
                // poll passes over negative descriptors, so the entry can stay in place and the
                // shared index holds.
                open[i].fd = -1;
                --left;
            }
        }
    }
    std::vector<StartupRun> runs;
    // Waiting starts only once the pipes are drained, so no child is still held up by a full one.
    for (size_t i = 0; i < children.size(); ++i) {
        int wstatus = 0;
        ::waitpid(children[i].pid, &wstatus, 0);
        runs.push_back(parseRun(data[i], wstatus));
    }
    return runs;
}

StartupRun runMain(const std::vector<std::string>& args, const DiscBuilder& disc,
                   const std::function<void()>& setup, const std::function<void()>& after) {
    return finishMains({startMain(args, disc, setup, after)}).front();
}

std::string demoMovie(int frames) {
    // Movies are kept by frame count, so each length is built once per process. An empty string
    // marks a length not yet built.
    static std::map<int, std::string> made;
    std::string& movie = made[frames];
    if (movie.empty()) {
        const std::vector<uint8_t> bytes = MovieBuilder(32, 32, frames).build();
        movie.assign(bytes.begin(), bytes.end());
    }
    return movie;
}

std::vector<std::string> linesStarting(const StartupRun& run, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : run.lines) {
        if (l.rfind(prefix, 0) == 0) {
            out.push_back(l);
        }
    }
    return out;
}

void demoMovies(DiscBuilder& disc) {
    disc.file("MOVIES/FRONTEND/Attract.PSS", demoMovie(20))
        .file("MOVIES/FRONTEND/Legal.PSS", demoMovie(5))
        .file("MOVIES/FRONTEND/Logos.PSS", demoMovie(5))
        .file("MOVIES/FRONTEND/control.PSS", demoMovie(30));
}

void demoDisc(DiscBuilder& disc, bool intro, bool message) {
    disc.edition("SLUS_999.03").standardModules();
    demoMovies(disc);
    disc.file("MOVIES/GENERIC/E_OVER.PSS", demoMovie(10));
    // The same flag puts the movie on the disc and goes to sampleLevel, so the two agree.
    if (intro) {
        disc.file("MOVIES/KORVEL/intro.PSS", demoMovie(kIntroFrames));
    }
    writeLevelFolder(disc, "KORVEL", sampleLevel(intro, message));
    writeSampleStreamBank(disc);
}

// A plain function pointer: a lambda with captures does not fit, so hooks keep their state in
// globals or statics.
void (*g_onVblank)() = nullptr;

namespace {
FakeClock* g_clock = nullptr;
uint32_t g_step = kCyclesPerField;
int advanceClock(int, void*) {
    g_clock->advance(g_step);
    return 0;
}
int runHook(int, void*) {
    if (g_onVblank) {
        g_onVblank();
    }
    return 0;
}
} // namespace

void drivenClock(uint32_t step) {
    hostVblankReset();
    // Static because advanceClock goes on using it through g_clock after this function has
    // returned.
    static FakeClock clock;
    g_clock = &clock;
    g_step = step;
    hostVblankAddHandler(HOST_INTC_VBLANK_START, advanceClock, nullptr);
    hostVblankAddHandler(HOST_INTC_VBLANK_START, runHook, nullptr);
}

// With from 10 and to 18 the presses fall at 10 and 14, the releases at 12 and 16. Only presses
// are bounded by to; the last release may come after it.
void tapEvery(PadScript& pads, uint32_t from, uint32_t to, uint16_t buttons) {
    for (uint32_t v = from; v < to; v += 4) {
        pads.at(v).press(0, buttons).at(v + 2).release(0, buttons);
    }
}

void plugQuietPad(PadScript& pads) {
    HostHeapScope heap;
    pads = PadScript();
    pads.at(0).plug(0);
    pads.install();
}

void steerAlongX(PadScript& pads, const ZVBhv_Player* p, uint32_t at, float dir, float lineY,
                 float push) {
    sQENOBJECT* o = qenGL_GetCurrentCamera();
    if (!o) {
        return;
    }
    const auto* c = static_cast<const sQENOBJ_CAMERA*>(o->pTypeData);
    float fx = c->At.x - c->From.x, fy = c->At.y - c->From.y;
    const float fl = std::hypot(fx, fy);
    // A camera looking straight down has no heading on the ground to steer by, and dividing by its
    // length would blow up. The script is left as it was.
    if (fl < 1e-3f) {
        return;
    }
    fx /= fl, fy /= fl;
    // The pull towards the line grows with the distance: 10 units off gives 0.5, and from 20 units
    // on it stays at 1, a 45 degree course when dir is 1.
    float dx = dir, dy = std::clamp(0.05f * (lineY - p->Position.y), -1.0f, 1.0f);
    const float dl = std::hypot(dx, dy);
    dx /= dl, dy /= dl;
    // The wanted course is split into parts along and across the camera's heading. Looking along
    // +x with dir 1 on the line, forward is 1 and right 0, so the stick is set to x 128, y 1. Push
    // must not exceed 1, or the values could leave the byte's range.
    const float forward = dx * fx + dy * fy, right = dy * fx - dx * fy;
    HostHeapScope heap;
    pads.at(at)
        .leftStick(0, uint8_t(std::lround(127.5f + 127 * push * right)),
                   uint8_t(std::lround(127.5f - 127 * push * forward)))
        .install();
}

void quietPadsOnceStarted() {
    // Acts once per process; later blanks return at once and leave alone whatever script is
    // installed by then.
    static bool quiet = false;
    if (quiet || !gbGameStarted) {
        return;
    }
    quiet = true;
    HostHeapScope heap;
    PadScript pads;
    pads.at(0).plug(0);
    pads.install();
}

ZVBhv_Player* samplePlayer() {
    return ZVBhv_Player::nPlayers ? static_cast<ZVBhv_Player*>(ZVBhv_Player::pZVPlayers[0])
                                  : nullptr;
}

std::vector<RunEvent> runEvents(const StartupRun& run) {
    std::vector<RunEvent> out;
    for (const std::string& l : run.lines) {
        char what[16] = {};
        RunEvent e;
        // "DOOR 3 at 12.5" becomes an event; lines that do not yield all three parts, such as
        // ordinary console output, are passed over. A name may have 15 characters, which fills the
        // buffer with its terminator.
        if (std::sscanf(l.c_str(), "%15s %ld at %f", what, &e.value, &e.at) == 3) {
            e.what = what;
            out.push_back(e);
        }
    }
    return out;
}

std::vector<RunEvent> eventsNamed(const std::vector<RunEvent>& events, const std::string& what) {
    std::vector<RunEvent> out;
    for (const RunEvent& e : events) {
        if (e.what == what) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<long> eventValues(const std::vector<RunEvent>& events) {
    std::vector<long> out;
    for (const RunEvent& e : events) {
        out.push_back(e.value);
    }
    return out;
}
