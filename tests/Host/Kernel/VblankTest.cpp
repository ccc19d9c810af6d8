#include "Host/Kernel/Vblank.h"

#include <gtest/gtest.h>

#include <string>

#include "Host/Clock/HostClock.h"
#include "Host/Gif/GfxLog.h"

namespace {

std::string g_order;

int onStart(int cause, void*) {
    g_order += cause == HOST_INTC_VBLANK_START ? "S" : "?";
    return 0;
}
int onEnd(int cause, void*) {
    g_order += cause == HOST_INTC_VBLANK_END ? "E" : "?";
    return 0;
}

TEST(Vblank, TickRunsStartThenGsThenEndHandlers) {
    hostVblankReset();
    HostGfxLog log;
    HostGfxLog* old = hostGfxSetLog(&log);
    g_order.clear();
    int a = hostVblankAddHandler(HOST_INTC_VBLANK_END, onEnd, nullptr);
    int b = hostVblankAddHandler(HOST_INTC_VBLANK_START, onStart, nullptr);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_EQ(hostVblankAddHandler(5, onStart, nullptr), -1);
    hostVblankTick();
    hostVblankTick();
    EXPECT_EQ(g_order, "SESE");
    EXPECT_EQ(hostVblankCount(), 2u);
    ASSERT_EQ(log.gs.size(), 2u);
    EXPECT_EQ(log.gs[0].kind, HostGsKind::Vsync);
    ASSERT_EQ(log.events.size(), 4u);
    EXPECT_EQ(log.events[0].kind, HostGfxEvent::VblankStart);
    EXPECT_EQ(log.events[1].kind, HostGfxEvent::VblankEnd);

    EXPECT_TRUE(hostVblankRemoveHandler(b));
    EXPECT_FALSE(hostVblankRemoveHandler(b));
    hostVblankTick();
    EXPECT_EQ(g_order, "SESEE");
    hostGfxSetLog(old);
    hostVblankReset();
}

int g_waits = 0;
void pacedWait() {
    ++g_waits;
    hostVblankTick();
    hostVblankTick();
}

TEST(Vblank, WaitTicksOnceUnlessAPacedWaitIsInstalled) {
    hostVblankReset();
    EXPECT_EQ(hostVblankWaitNext(), 1);
    EXPECT_EQ(hostVblankWaitNext(), 0);
    EXPECT_EQ(hostVblankCount(), 2u);
    hostVblankSetWait(pacedWait);
    hostVblankWaitNext();
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(hostVblankCount(), 4u);
    hostVblankReset();
}

int64_t g_fakeNow = 0;
int64_t fakeNow() {
    return g_fakeNow;
}
void fakeSleepUntil(int64_t ns) {
    if (ns > g_fakeNow) {
        g_fakeNow = ns;
    }
}

// A frame that overruns its blank waits for the next one; the blanks it missed still tick;
// a load-long frame is a stall, not a run of missed blanks.
TEST(Vblank, RealTimeWaitsKeepTheBeatAndCountMissedBlanks) {
    constexpr int64_t ms = 1000000;
    const HostPaceClock clock{fakeNow, fakeSleepUntil};
    hostVblankReset();
    hostVblankSetPaceClock(&clock);
    hostVblankSetRealTime(true);
    g_fakeNow = 5 * ms;
    const struct {
        int64_t work;      // the game's frame before it waits
        uint32_t ticks;    // blanks the wait lets pass
        uint32_t missed;   // missed so far
        uint32_t stalls;   // stalls so far
        int64_t returnsAt; // when the wait returns
    } table[] = {
        {0, 1, 0, 0, 5 * ms},                                  // the first wait starts the beat
        {10 * ms, 1, 0, 0, 5 * ms + 16666666},                 // early: sleeps to its blank
        {20 * ms, 2, 1, 0, 5 * ms + 3 * 16666666},             // one blank late
        {40 * ms, 3, 3, 0, 5 * ms + 6 * 16666666},             // two blanks late
        {100 * ms, 1, 3, 1, 5 * ms + 6 * 16666666 + 100 * ms}, // a load
    };
    for (const auto& row : table) {
        g_fakeNow += row.work;
        const uint32_t before = hostVblankCount();
        hostVblankWaitNext();
        EXPECT_EQ(hostVblankCount() - before, row.ticks) << row.work;
        EXPECT_EQ(hostVblankFrameStats().missed, row.missed) << row.work;
        EXPECT_EQ(hostVblankFrameStats().stalls, row.stalls) << row.work;
        EXPECT_EQ(g_fakeNow, row.returnsAt) << row.work;
    }
    const HostFrameStats stats = hostVblankFrameStats();
    EXPECT_EQ(stats.frames, 4u);
    EXPECT_DOUBLE_EQ(stats.p50Ms, 20.05);
    EXPECT_DOUBLE_EQ(stats.p99Ms, 100.05);
    EXPECT_DOUBLE_EQ(stats.maxMs, 100.0);
    char line[256];
    hostVblankFormatFrameStats(stats, 7, line, sizeof line);
    EXPECT_STREQ(line, "Frames shown: 7; vertical blanks missed: 3 (and 1 stalls of more than 4); "
                       "frame time over 4 frames: p50 20.05 ms, p99 100.05 ms, max 100.00 ms");
    hostVblankSetRealTime(false);
    hostVblankSetPaceClock(nullptr);
    hostVblankReset();
}

// A run on the blanks' clock: the counter starts at 0 and moves a field a blank, at the rate of
// the moment, and a sleep on it moves it by what it asks, whatever the host's clock does.
TEST(Vblank, TheCounterCanFollowTheBlanks) {
    hostVblankReset();
    const HostCycleSource source = hostSetCycleSource(nullptr);
    const HostCycleSleep sleep = hostSetCycleSleep(nullptr);
    hostVblankSetRate(60);
    hostClockFollowVblanks();
    EXPECT_EQ(hostReadCycleCounter(), 0u);
    EXPECT_EQ(hostReadCycleCounter(), 0u);
    hostVblankTick();
    hostVblankTick();
    EXPECT_EQ(hostReadCycleCounter(), 2u * 4915200u);
    hostSleepCycles(1000);
    EXPECT_EQ(hostReadCycleCounter(), 2u * 4915200u + 1000u);
    hostVblankSetRate(50);
    hostVblankTick();
    EXPECT_EQ(hostReadCycleCounter(), 2u * 4915200u + 1000u + 5898240u);
    hostVblankSetRate(60);
    hostSetCycleSource(source);
    hostSetCycleSleep(sleep);
    hostVblankReset();
}

} // namespace
