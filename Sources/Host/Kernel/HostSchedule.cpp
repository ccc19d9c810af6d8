#include "Host/Kernel/HostSchedule.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#if defined(__linux__) && defined(SYS_sched_setattr) && defined(SYS_sched_getattr)

namespace {

// The kernel's own layout (the C library of the oldest supported systems does not declare it).
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;
    uint64_t deadline;
    uint64_t period;
};

} // namespace

bool hostPreferShortTurns() {
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) {
        return false;
    }
    // Real-time and idle policies are someone's deliberate choice: left as they are.
    if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH) {
        return false;
    }
    attr.size = sizeof attr;
    attr.flags = 0;
    attr.runtime = kHostShortTurnNs;
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

#else

bool hostPreferShortTurns() {
    return false;
}

#endif
