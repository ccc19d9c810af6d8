/*
 * Passes GS traffic to the current sink and, when a log is installed, records it in the order of
 * the calls. Log and sink are independent, and either may be absent. Without a sink, reads yield
 * 0, while the log still fills.
 */
#include "Host/Gif/GfxLog.h"

#include "Host/Gs/GsSink.h"
#include "Host/Kernel/HostHeap.h"

namespace {
HostGfxLog* g_log = nullptr;
}

// Records live as long as the log, not as long as a level: never in the game's pools.

void HostGfxLog::clear() {
    transfers.clear();
    tags.clear();
    mpgs.clear();
    vuStarts.clear();
    gs.clear();
    images.clear();
    events.clear();
}

std::vector<HostGsRecord> HostGfxLog::regWrites(int path) const {
    std::vector<HostGsRecord> out;
    for (const HostGsRecord& r : gs) {
        // Path 0 selects the register writes of all paths.
        if (r.kind == HostGsKind::Reg && (path == 0 || r.path == path)) {
            out.push_back(r);
        }
    }
    return out;
}

int HostGfxLog::kicks() const {
    int n = 0;
    for (const HostGsRecord& r : gs) {
        if (r.kind == HostGsKind::Reg && (r.reg == 0x04 || r.reg == 0x05)) {
            ++n;
        }
    }
    return n;
}

HostGfxLog* hostGfxSetLog(HostGfxLog* log) {
    HostGfxLog* old = g_log;
    // Only the pointer is kept, so the log must stay alive until another one, or null, is
    // installed.
    g_log = log;
    return old;
}

HostGfxLog* hostGfxLog() {
    return g_log;
}

void hostGsOutReg(int path, uint8_t reg, uint64_t value) {
    if (g_log) {
        HostHeapScope heap;
        g_log->gs.push_back({HostGsKind::Reg, static_cast<uint8_t>(path), reg, 0, value, 0});
    }
    if (GsSink* s = hostGsSink()) {
        s->writeReg(path, reg, value);
    }
}

void hostGsOutImage(int path, const uint64_t* data, uint32_t qwc) {
    // An empty image leaves no record and does not reach the sink.
    if (qwc == 0) {
        return;
    }
    if (g_log) {
        HostHeapScope heap;
        // Taken before the append, so it is the position the new image will have; the GS record
        // refers to it by this number.
        uint32_t index = static_cast<uint32_t>(g_log->images.size());
        // Two 64-bit words make a quadword, so 3 quadwords copy 6 words. The log owns this copy,
        // and the caller may reuse its buffer.
        g_log->images.emplace_back(data, data + 2 * qwc);
        g_log->gs.push_back({HostGsKind::Image, static_cast<uint8_t>(path), 0, 0, qwc, index});
    }
    if (GsSink* s = hostGsSink()) {
        s->writeImage(path, data, qwc);
    }
}

uint32_t hostGsInImage(uint64_t* data, uint32_t qwc) {
    uint32_t n = 0;
    if (GsSink* s = hostGsSink()) {
        n = s->readImage(data, qwc);
    }
    if (g_log) {
        HostHeapScope heap;
        // Recorded after the read, because the value is the count the sink delivered, not the
        // count asked for.
        g_log->gs.push_back({HostGsKind::ImageRead, 0, 0, 0, n, 0});
    }
    return n;
}

void hostGsOutPriv(uint32_t offset, uint64_t value) {
    if (g_log) {
        HostHeapScope heap;
        g_log->gs.push_back({HostGsKind::Priv, 0, 0, offset, value, 0});
    }
    if (GsSink* s = hostGsSink()) {
        s->writePriv(offset, value);
    }
}

uint64_t hostGsInPriv(uint32_t offset) {
    GsSink* s = hostGsSink();
    // Unlike image reads, these leave no trace in the log.
    return s ? s->readPriv(offset) : 0;
}

void hostGsOutVsync() {
    if (g_log) {
        HostHeapScope heap;
        g_log->gs.push_back({HostGsKind::Vsync, 0, 0, 0, 0, 0});
    }
    if (GsSink* s = hostGsSink()) {
        s->vsync();
    }
}

void hostGfxEvent(HostGfxEvent kind, int value) {
    // Events exist only for the log; the sink is not told of them.
    if (g_log) {
        HostHeapScope heap;
        g_log->events.push_back({kind, value});
    }
}
