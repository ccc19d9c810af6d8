#include "Host/Kernel/Vblank.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Host/Gif/GfxLog.h"
#include "Host/Spu/AudioOut.h"
#include "Host/Timer/Timer.h"

namespace {

constexpr int kMaxHandlers = 16;

struct Handler {
    int id;
    int cause;
    HostVblankHandler fn;
    void* user;
};

Handler g_handlers[kMaxHandlers];
int g_nextId = 1;
uint32_t g_count = 0;
HostVblankWait g_wait = nullptr;
int g_rate = 60;

int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void steadySleepUntil(int64_t ns) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

constexpr HostPaceClock kSteadyClock{steadyNow, steadySleepUntil};
const HostPaceClock* g_clock = &kSteadyClock;
int64_t g_due = 0;        // when the next vertical blank is due; 0 before the first wait
int64_t g_lastBlank = 0;  // when the last one was let pass
int64_t g_tickDue = -1;   // while the pacing lets a blank pass, when that blank was due
bool g_overslept = false; // the waiting caller was asleep on the host's clock, not busy
bool g_catchUp = false;   // the waiting caller wants only the blanks already due

// Frame times in 50-microsecond steps up to 200 ms; longer ones land in the last step, and
// the longest is kept apart. A fixed table: the waits run inside the game's frames, where
// allocations would come from its pools.
constexpr int64_t kStepNs = 50000;
constexpr int kSteps = 4000;
struct Stats {
    uint32_t histogram[kSteps];
    uint32_t frames, missed, stalls;
    int64_t maxNs;
} g_stats;

void recordFrame(int64_t ns) {
    // A clock that steps back (one a test drives) counts as a frame of no time.
    const int64_t step = std::clamp<int64_t>(ns / kStepNs, 0, kSteps - 1);
    ++g_stats.histogram[step];
    ++g_stats.frames;
    if (ns > g_stats.maxNs) {
        g_stats.maxNs = ns;
    }
}

void pacedTick(int64_t due) {
    g_tickDue = due;
    hostVblankTick();
    g_tickDue = -1;
}

// Sleeps until the next vertical blank is due, then lets it pass. Blanks that came while the
// game was busy still happen (their handlers run and their sound is rendered) before the wait
// goes on to the next one, so the game stays on the video's beat. A program that fell far
// behind (a long load) starts counting again from now rather than catching up.
void realTimeWait() {
    const int64_t period = 1000000000LL / g_rate;
    const int64_t now = g_clock->now();
    if (g_lastBlank != 0) {
        recordFrame(now - g_lastBlank);
    }
    const bool overslept = g_overslept && g_due != 0 && now > g_due && now - g_due < period;
    if (g_due == 0) {
        g_due = now;
    } else if (overslept) {
        // A caller idle in a sleep that woke late within the period is no later than the
        // pacing's own sleep woken late: its blank passes below, at its due time.
    } else if (now - g_due > 4 * period) {
        ++g_stats.stalls;
        g_due = now;
    } else if (now > g_due) {
        const int64_t passed = (now - g_due) / period + 1;
        g_stats.missed += static_cast<uint32_t>(passed);
        for (int64_t i = 0; i < passed; ++i) {
            pacedTick(g_due + i * period);
        }
        g_due += passed * period;
        if (g_catchUp) {
            g_lastBlank = g_due - period;
            return;
        }
    }
    if (g_due > now) {
        g_clock->sleepUntil(g_due);
    }
    g_lastBlank = g_due > now || overslept ? g_due : now;
    g_due += period;
    pacedTick(g_lastBlank);
}

double percentileMs(uint32_t frames, double fraction) {
    if (frames == 0) {
        return 0.0;
    }
    const uint64_t rank = static_cast<uint64_t>(fraction * frames + 0.999999);
    uint64_t seen = 0;
    for (int i = 0; i < kSteps; ++i) {
        seen += g_stats.histogram[i];
        if (seen >= rank) {
            return (i + 1) * kStepNs / 1e6;
        }
    }
    return kSteps * kStepNs / 1e6;
}

void runHandlers(int cause) {
    for (const Handler& h : g_handlers) {
        if (h.fn && h.cause == cause) {
            h.fn(cause, h.user);
        }
    }
}

} // namespace

int hostVblankAddHandler(int cause, HostVblankHandler fn, void* user) {
    if (!fn || (cause != HOST_INTC_VBLANK_START && cause != HOST_INTC_VBLANK_END)) {
        return -1;
    }
    for (Handler& h : g_handlers) {
        if (!h.fn) {
            h = {g_nextId++, cause, fn, user};
            return h.id;
        }
    }
    return -1;
}

bool hostVblankRemoveHandler(int id) {
    for (Handler& h : g_handlers) {
        if (h.fn && h.id == id) {
            h = {};
            return true;
        }
    }
    return false;
}

void hostVblankTick() {
    ++g_count;
    hostTimerVblank();
    hostGfxEvent(HostGfxEvent::VblankStart, static_cast<int>(g_count));
    runHandlers(HOST_INTC_VBLANK_START);
    hostGsOutVsync();
    hostAudioVblank();
    hostGfxEvent(HostGfxEvent::VblankEnd, static_cast<int>(g_count));
    runHandlers(HOST_INTC_VBLANK_END);
    hostTimerResume();
}

uint32_t hostVblankCount() {
    return g_count;
}

int hostVblankField() {
    return static_cast<int>(g_count & 1);
}

HostVblankWait hostVblankSetWait(HostVblankWait wait) {
    HostVblankWait old = g_wait;
    g_wait = wait;
    return old;
}

int hostVblankWaitNext() {
    uint32_t before = g_count;
    if (g_wait) {
        g_wait();
    }
    if (g_count == before) {
        hostVblankTick();
    }
    return hostVblankField();
}

int hostVblankCatchUp() {
    g_catchUp = true;
    const int field = hostVblankWaitNext();
    g_catchUp = false;
    return field;
}

int hostVblankWaitNextAfterOversleep() {
    g_overslept = true;
    const int field = hostVblankWaitNext();
    g_overslept = false;
    return field;
}

void hostVblankSetRate(int perSecond) {
    g_rate = perSecond > 0 ? perSecond : 60;
    // Each field renders its share of the sound.
    hostAudioSetFieldRate(static_cast<uint32_t>(g_rate));
}

int hostVblankRate() {
    return g_rate;
}

void hostVblankSetRealTime(bool on) {
    g_due = 0;
    g_lastBlank = 0;
    g_stats = {};
    g_wait = on ? realTimeWait : nullptr;
}

void hostVblankSetPaceClock(const HostPaceClock* clock) {
    g_clock = clock ? clock : &kSteadyClock;
}

HostFrameStats hostVblankFrameStats() {
    return {g_stats.frames,
            g_stats.missed,
            g_stats.stalls,
            percentileMs(g_stats.frames, 0.5),
            percentileMs(g_stats.frames, 0.99),
            g_stats.maxNs / 1e6};
}

void hostVblankFormatFrameStats(const HostFrameStats& stats, uint32_t framesShown, char* out,
                                int size) {
    std::snprintf(out, static_cast<size_t>(size),
                  "Frames shown: %u; vertical blanks missed: %u (and %u stalls of more than 4); "
                  "frame time over %u frames: p50 %.2f ms, p99 %.2f ms, max %.2f ms",
                  framesShown, stats.missed, stats.stalls, stats.frames, stats.p50Ms, stats.p99Ms,
                  stats.maxMs);
}

int64_t hostVblankLateNs() {
    return g_tickDue < 0 ? 0 : std::max<int64_t>(0, g_clock->now() - g_tickDue);
}

bool hostVblankPaced() {
    return g_tickDue >= 0;
}

bool hostVblankIsRealTime() {
    return g_wait == realTimeWait;
}

void hostVblankReset() {
    for (Handler& h : g_handlers) {
        h = {};
    }
    g_count = 0;
    g_wait = nullptr;
    hostTimerReset();
}
