#include "Host/Kernel/Vblank.h"

#include "Host/Gif/GfxLog.h"
#include "Host/Spu/AudioOut.h"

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

void hostVblankReset() {
    for (Handler& h : g_handlers) {
        h = {};
    }
    g_count = 0;
    g_wait = nullptr;
}
