/*
 * Keeps the installed sink in one global pointer, without owning it.
 */
#include "Host/Gs/GsSink.h"

namespace {
GsSink* g_sink = nullptr;
}

GsSink* hostGsSetSink(GsSink* sink) {
    GsSink* old = g_sink;
    g_sink = sink;
    return old;
}

GsSink* hostGsSink() {
    return g_sink;
}
