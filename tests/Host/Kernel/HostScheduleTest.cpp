#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "Host/Kernel/HostSchedule.h"

namespace {

// The scheduler's own report of a thread's turn, in nanoseconds (0 where it gives none).
long long turnOf(long tid) {
    FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/sched").c_str(), "r");
    if (!f)
        return 0;
    char line[256];
    long long turn = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "se.slice", 8) == 0)
            if (const char* colon = std::strchr(line, ':'))
                turn = std::atoll(colon + 1);
    std::fclose(f);
    return turn;
}

// On a thread of its own: a nice value raised cannot be lowered again without privilege.
TEST(HostSchedule, ShortTurnsKeepTheNiceValueAndPassToNewThreads) {
    std::thread([] {
        const long self = syscall(SYS_gettid);
        errno = 0;
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(self), 7), 0) << std::strerror(errno);
        const bool asked = hostPreferShortTurns();
        errno = 0;
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(self)), 7);
        EXPECT_EQ(errno, 0);
        if (!asked || turnOf(self) != static_cast<long long>(kHostShortTurnNs))
            GTEST_SKIP() << "this system's scheduler has no per-thread turn";
        long long inherited = 0;
        std::thread([&inherited] { inherited = turnOf(syscall(SYS_gettid)); }).join();
        EXPECT_EQ(inherited, static_cast<long long>(kHostShortTurnNs));
    }).join();
}

} // namespace
