/*
 * Checks the tick clock by driving a FakeClock by hand. Tests that read time prepare the fake
 * before mscResetTickCount, because counts run from that reset; the module test records trace
 * output instead.
 */
#include "CORE/BLib/Msc.h"

#include <gtest/gtest.h>

#include "support/FakeClock.h"
#include "support/TraceRecorder.h"

namespace {

TEST(Clock, CountsFromResetInMillisecondsAndMicroseconds) {
    FakeClock clock;
    clock.set(123456);
    mscResetTickCount();
    EXPECT_EQ(mscGetTickCount(), 0);
    // One millisecond is 294912 ticks, so this advance is exactly 250 ms.
    clock.advance(294912u * 250u);
    EXPECT_EQ(mscGetTickCount(), 250);
    // The microsecond divisor is 295, so this clock runs slightly slow.
    EXPECT_EQ(mscGetTickMicro(), 294912ull * 250ull / 295ull);
    EXPECT_EQ(mscGetHiTicksPerSec(), 294912000);
}

TEST(Clock, CounterWrapAddsTheDistanceAcrossIt) {
    FakeClock clock;
    clock.set(0xFFFFFFF0u);
    mscResetTickCount();
    clock.set(16);
    // The read is what adds the elapsed ticks to ps2timer_TimerHi: 16 up to the wrap plus 16 after
    // it make 32.
    mscGetTickCount();
    EXPECT_EQ(ps2timer_TimerHi, 32u);
}

TEST(Clock, WaitsReturnAsSpecified) {
    FakeClock clock;
    clock.setStepPerRead(294912u); // one millisecond per read
    mscResetTickCount();
    int before = mscGetTickCount();
    mscWait(10);
    EXPECT_GE(mscGetTickCount() - before, 10);
    uint32_t now = clock.now();
    mscWaitTickMilli(1000);
    mscWaitTickSec(5);
    EXPECT_EQ(clock.now(), now); // no reads: they return at once
}

TEST(Clock, InitializeModuleTraces) {
    TraceRecorder rec;
    mscInitializeModule();
    ASSERT_EQ(rec.lines().size(), 1u);
    EXPECT_EQ(rec.lines()[0], "mscInitializeModule()");
}

} // namespace
