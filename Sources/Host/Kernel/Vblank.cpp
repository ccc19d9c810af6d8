#include "Host/Kernel/Vblank.h"

#include <chrono>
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

using Clock = std::chrono::steady_clock;
Clock::time_point g_due{};

// Sleeps until the next vertical blank is due, then lets it pass. A program that fell far
// behind (a long load) starts counting again from now rather than catching up.
void realTimeWait() {
    const auto period = std::chrono::nanoseconds(1000000000LL / g_rate);
    const auto now = Clock::now();
    if (g_due == Clock::time_point{} || now - g_due > 4 * period) {
        g_due = now;
    } else if (g_due > now) {
        std::this_thread::sleep_until(g_due);
    }
    g_due += period;
    hostVblankTick();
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

void hostVblankSetRate(int perSecond) {
    g_rate = perSecond > 0 ? perSecond : 60;
    // Each field renders its share of the sound.
    hostAudioSetFieldRate(static_cast<uint32_t>(g_rate));
}

int hostVblankRate() {
    return g_rate;
}

void hostVblankSetRealTime(bool on) {
    g_due = Clock::time_point{};
    g_wait = on ? realTimeWait : nullptr;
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
