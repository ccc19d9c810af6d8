#pragma once
// The game's operator new draws from the game's pools, which are emptied wholesale between
// levels. Host-layer code that keeps allocations across levels opens a scope of this kind:
// inside it operator new uses the host's own allocator.

extern thread_local int hostHeapDepth;

struct HostHeapScope {
    HostHeapScope() { ++hostHeapDepth; }
    ~HostHeapScope() { --hostHeapDepth; }
    HostHeapScope(const HostHeapScope&) = delete;
    HostHeapScope& operator=(const HostHeapScope&) = delete;
};
