#include "Host/Timer/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Memory/HostMemory.h"
#include "support/FakeClock.h"

namespace {

constexpr uint32_t kCountHblanks = T_MODE_CUE | T_MODE_CLKS_HBLANK; // 0x83

// A pace clock that stands still but for its sleeps: every wait lets exactly one blank pass,
// each the moment it is due, so the beam's fields start where the cycle clock says.
int64_t g_paceNs = 0;
const HostPaceClock kStillPace{[] { return g_paceNs; }, [](int64_t ns) { g_paceNs = ns; }};

class Timer : public ::testing::Test {
protected:
    void SetUp() override {
        hostVblankReset();
        hostVblankSetRate(60);
        hostVblankSetPaceClock(&kStillPace);
    }
    void TearDown() override {
        hostVblankSetPaceClock(nullptr);
        hostVblankSetRealTime(false);
        hostVblankSetRate(60);
        hostVblankReset();
    }
    static uint32_t count() { return hostRegRead32(T0_COUNT); }
    // Busy-waits as a program would until the count reaches `lines`; returns the count read
    // last, and the reads it took.
    static uint32_t waitFor(uint32_t lines, int* reads) {
        *reads = 0;
        uint32_t now = 0;
        while ((now = count()) < lines) {
            if (++*reads > 100000) {
                ADD_FAILURE() << "the count never reached " << lines;
                break;
            }
        }
        return now;
    }
};

TEST_F(Timer, BusyWaitingOnHorizontalBlanksLetsTheFieldsPass) {
    // Lines crossed: the fields a wait passes the end of, as the video modes have them.
    const struct {
        int rate;
        int field;
        int startLine;
        uint32_t vblanks;
        uint32_t linesCrossed;
    } cases[] = {
        {60, 0, 0, 1, 262},   {60, 1, 0, 1, 263},   {50, 0, 0, 1, 312},   {50, 1, 0, 1, 313},
        {60, 0, 200, 2, 525}, {60, 1, 200, 2, 525}, {50, 0, 200, 2, 625}, {60, 0, 8, 1, 262},
    };
    for (const auto& c : cases) {
        hostVblankReset();
        hostVblankSetRate(c.rate);
        if (c.field == 1) {
            sceGsSyncV(0);
        }
        ASSERT_EQ(hostVblankField(), c.field);
        hostRegWrite32(T0_MODE, kCountHblanks);
        while (hostBeamLine() < c.startLine) {
            count();
        }
        ASSERT_EQ(hostBeamLine(), c.startLine);
        hostRegWrite32(T0_COUNT, 0);
        const uint32_t before = hostVblankCount();
        int reads = 0;
        const uint32_t counted = waitFor(500, &reads);
        EXPECT_EQ(hostVblankCount() - before, c.vblanks) << c.rate << " from " << c.startLine;
        EXPECT_LE(reads, 70);
        // The count is the lines the beam has passed since it was written.
        EXPECT_EQ(counted, c.linesCrossed - c.startLine + hostBeamLine())
            << c.rate << " from " << c.startLine;
        // Decoding took one field and a part; the frame's flush waits out the second.
        EXPECT_GT(hostBeamLine(), 0);
        sceGsSyncV(0);
        EXPECT_EQ(hostVblankCount() - before, c.vblanks + 1);
        EXPECT_EQ(hostBeamLine(), 0);
    }
}

// Read by read the beam moves eight lines on and never past its field's last line: a field
// counts its own lines (312 or 313 in PAL, 262 or 263 in NTSC), not a read's worth more.
TEST_F(Timer, TheBeamStaysWithinItsFieldsLines) {
    const struct {
        int rate, field, lastLine;
    } cases[] = {{50, 0, 304}, {50, 1, 312}, {60, 0, 256}, {60, 1, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate * 10 + c.field);
        hostVblankReset();
        hostVblankSetRate(c.rate);
        if (c.field == 1) {
            sceGsSyncV(0);
        }
        hostRegWrite32(T0_MODE, kCountHblanks);
        hostRegWrite32(T0_COUNT, 0);
        const uint32_t blanks = hostVblankCount();
        int highest = 0;
        uint32_t last = 0;
        while (hostVblankCount() == blanks) {
            last = count();
            if (hostVblankCount() == blanks) {
                highest = std::max(highest, hostBeamLine());
            }
        }
        EXPECT_EQ(highest, c.lastLine);
        EXPECT_EQ(last, uint32_t(hostFieldLines(c.field)));
    }
}

TEST_F(Timer, EveryVerticalBlankPutsTheBeamAtLineZero) {
    hostRegWrite32(T0_MODE, kCountHblanks);
    for (int i = 0; i < 10; ++i) {
        count();
    }
    EXPECT_EQ(hostBeamLine(), 80);
    hostVblankTick();
    EXPECT_EQ(hostBeamLine(), 0);
    count();
    hostVblankWaitNext();
    EXPECT_EQ(hostBeamLine(), 0);
    // Lines go on counting across the blank: what was left of the field, then the new one.
    hostRegWrite32(T0_COUNT, 0);
    count();
    hostVblankTick();
    EXPECT_EQ(count(), uint32_t(hostFieldLines(hostVblankField() ^ 1) + 8));
}

TEST_F(Timer, TheCountWrapsAndStopsWithoutItsEnableBit) {
    hostRegWrite32(T0_MODE, kCountHblanks);
    hostRegWrite32(T0_COUNT, 65530);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(count(), 10u);
    // Counting off: the count holds, and the beam does not move for it.
    hostRegWrite32(T0_MODE, T_MODE_CLKS_HBLANK);
    const int line = hostBeamLine();
    EXPECT_EQ(count(), 10u);
    EXPECT_EQ(count(), 10u);
    EXPECT_EQ(hostBeamLine(), line);
    EXPECT_EQ(hostRegRead32(T0_MODE), T_MODE_CLKS_HBLANK);
    hostRegWrite32(T0_COMP, 0x1234);
    hostRegWrite32(T0_HOLD, 0x5678);
    EXPECT_EQ(hostRegRead32(T0_COMP), 0x1234u);
    EXPECT_EQ(hostRegRead32(T0_HOLD), 0x5678u);
    // Counting on again from where it held.
    hostRegWrite32(T0_MODE, kCountHblanks);
    EXPECT_EQ(count(), 18u);
}

TEST_F(Timer, OtherClocksCountBusCyclesDivided) {
    FakeClock clock;
    clock.set(1000);
    const struct {
        uint32_t mode;
        uint32_t expected; // after 2 x 256 x 10 processor cycles
    } cases[] = {
        {T_MODE_CUE | 0, 2560},
        {T_MODE_CUE | 1, 160},
        {T_MODE_CUE | 2, 10},
    };
    for (const auto& c : cases) {
        hostRegWrite32(T0_MODE, c.mode);
        hostRegWrite32(T0_COUNT, 0);
        clock.advance(2 * 256 * 10);
        const int line = hostBeamLine();
        EXPECT_EQ(count(), c.expected) << c.mode;
        EXPECT_EQ(hostBeamLine(), line);
    }
}

TEST_F(Timer, InRealTimeTheBeamFollowsTheClock) {
    FakeClock clock;
    hostVblankSetRealTime(true);
    hostVblankWaitNext();
    // About four lines of the processor's cycles pass with every read of the clock.
    clock.setStepPerRead(74898);
    hostRegWrite32(T0_MODE, kCountHblanks);
    hostRegWrite32(T0_COUNT, 0);
    const uint32_t before = hostVblankCount();
    int reads = 0;
    waitFor(500, &reads);
    EXPECT_EQ(hostVblankCount() - before, 1u);
    EXPECT_GE(reads, 120);
    EXPECT_LE(reads, 130);
    EXPECT_EQ(clock.sleeps(), 0); // every read found the beam moved on

    // Long past the field's end, the beam waits on its last line until a read lets the blank
    // come.
    clock.setStepPerRead(0);
    clock.advance(294912000 / 60 * 2);
    EXPECT_EQ(hostBeamLine(), hostFieldLines(hostVblankField()) - 1);
    const uint32_t late = hostVblankCount();
    count();
    EXPECT_EQ(hostVblankCount() - late, 1u);
    EXPECT_EQ(hostBeamLine(), 0);
}

TEST_F(Timer, InRealTimeABusyWaitSleepsToTheNextLine) {
    // A clock that only the sleeps move: a wait on the count ends only if a read that finds
    // the beam where the last one did gives the core away until exactly the next line.
    FakeClock clock;
    hostVblankSetRealTime(true);
    hostVblankWaitNext();
    hostRegWrite32(T0_MODE, kCountHblanks);
    hostRegWrite32(T0_COUNT, 0);
    const uint32_t before = hostVblankCount();
    uint32_t last = count();
    int reads = 1;
    while (last < 500 && reads < 100000) {
        const uint32_t now = count();
        ++reads;
        ASSERT_TRUE(now == last || now == last + 1) << last << " then " << now;
        last = now;
    }
    EXPECT_EQ(last, 500u);
    EXPECT_EQ(hostVblankCount() - before, 1u);
    // Two reads a line: one finds it, the next sleeps; the blank's line costs one more.
    EXPECT_GE(reads, 1000);
    EXPECT_LE(reads, 1002);
    EXPECT_GE(clock.sleeps(), 498);
    EXPECT_LE(clock.sleeps(), 500);
}

// In real time the beam's fields keep step with the pacing's blanks, one period of whole
// nanoseconds apart: however late a blank is let pass, and after however many, its field's
// last line ends just before the next blank is due, not after.
TEST_F(Timer, InRealTimeEachFieldEndsJustBeforeTheNextBlankIsDue) {
    constexpr uint64_t kPeriodNs = 1000000000 / 60;
    constexpr uint32_t kStart = 1000;
    // The cycle counter when blank k is due: 294,912 cycles a millisecond, 36,864 every
    // 125 microseconds.
    const auto due = [](uint64_t k) {
        const uint64_t ns = k * kPeriodNs;
        return kStart + static_cast<uint32_t>(ns / 125000 * 36864 + ns % 125000 * 36864 / 125000);
    };
    for (const uint32_t late : {0u, 56000u, 2400000u}) {
        SCOPED_TRACE(late);
        hostVblankReset();
        FakeClock clock;
        hostVblankSetRealTime(true);
        hostRegWrite32(T0_MODE, kCountHblanks);
        clock.set(kStart);
        hostVblankTick();
        for (uint64_t k = 1; k <= 20000; ++k) {
            clock.set(due(k) + late);
            hostVblankTick();
            if (k % 2500 != 0 && k != 1) {
                continue;
            }
            SCOPED_TRACE(k);
            const uint32_t blanks = hostVblankCount();
            if (k % 5000 == 0) {
                clock.set(due(k + 1) - 1000); // 3.4 microseconds before the next blank is due
                count();
                EXPECT_EQ(hostVblankCount(), blanks);
            }
            // Read first when it is due (a second read on the last line would wait for it).
            clock.set(due(k + 1));
            count();
            EXPECT_EQ(hostVblankCount(), blanks + 1);
            ++k; // that blank came on time
        }
        hostVblankSetRealTime(false);
    }
}

// A busy wait on the field's last line ends with the blank itself, let pass by the pacing on
// time, not with a sleep to a line after the last that may wake after the blank was due.
TEST_F(Timer, InRealTimeABusyWaitOnTheLastLineWaitsForTheBlank) {
    FakeClock clock;
    hostVblankSetRealTime(true);
    hostRegWrite32(T0_MODE, kCountHblanks);
    clock.set(5000);
    hostVblankTick();
    const uint32_t blanks = hostVblankCount();
    clock.advance(294912000 / 60 - 2000); // on the last line, the blank not due yet
    count();
    EXPECT_EQ(hostBeamLine(), hostFieldLines(hostVblankField()) - 1);
    EXPECT_EQ(hostVblankCount(), blanks);
    count();
    EXPECT_EQ(hostVblankCount(), blanks + 1);
    EXPECT_EQ(hostBeamLine(), 0);
    EXPECT_EQ(clock.sleeps(), 0);
    hostVblankSetRealTime(false);
    hostVblankSetPaceClock(nullptr);
}

// A pace clock on the cycle counter of the test's FakeClock, so the pacing and the beam share
// one time, as the program's do.
FakeClock* g_cycles = nullptr;
constexpr uint64_t kCyclesPerSecond = 294912000;
const HostPaceClock kCyclePace{
    [] { return static_cast<int64_t>(g_cycles->now() * uint64_t{1000000000} / kCyclesPerSecond); },
    [](int64_t ns) {
        const uint64_t at = (static_cast<uint64_t>(ns) * kCyclesPerSecond + 999999999) / 1000000000;
        if (at > g_cycles->now()) {
            g_cycles->set(static_cast<uint32_t>(at));
        }
    }};

// A busy wait's sleep to the next line that wakes past the field's end lets the blank pass as
// the pacing's late sleep would, not missed, unless it woke a whole period late; a program busy
// past the field's end has missed the blank, which passes at its read without a wait for the
// next one (the console's count ran on into the next field).
TEST_F(Timer, InRealTimeASleepWokenPastTheFieldsEndIsNoMissedBlank) {
    constexpr uint32_t kPeriod = 294912000 / 60;
    constexpr uint32_t kLine = kPeriod / 262;
    const struct {
        bool asleep;     // the lines go by in the sleep, else in the program's work
        uint32_t late;   // lines
        uint32_t passed; // blanks until the read returns
        uint32_t missed;
    } cases[] = {{true, 5, 1, 0}, {false, 5, 1, 1}, {true, 300, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asleep << " " << c.late);
        hostVblankReset();
        FakeClock clock;
        g_cycles = &clock;
        hostVblankSetPaceClock(&kCyclePace);
        hostVblankSetRealTime(true);
        hostRegWrite32(T0_MODE, kCountHblanks);
        clock.set(5000);
        hostVblankWaitNext();
        const uint32_t blanks = hostVblankCount();
        const uint32_t lines = static_cast<uint32_t>(hostFieldLines(hostVblankField()));
        hostRegWrite32(T0_COUNT, 0);
        // Half-way through the third line before the field's end.
        clock.advance(static_cast<uint32_t>((2 * (lines - 3) + 1) * uint64_t{kPeriod - 64} /
                                            (2 * uint64_t{lines})));
        ASSERT_EQ(count(), lines - 3);
        if (c.asleep) {
            clock.setOversleep(c.late * kLine);
        } else {
            clock.advance(c.late * kLine);
        }
        const uint32_t after = count();
        EXPECT_EQ(hostVblankCount(), blanks + c.passed);
        EXPECT_EQ(hostVblankFrameStats().missed, c.missed);
        if (c.passed == 1) {
            // The blank passed when it was due; the lines the host overslept (or was late
            // letting the blank pass) into the next field are the host's: the program finds the
            // beam at that field's first line.
            EXPECT_EQ(after, lines);
            EXPECT_EQ(hostBeamLine(), 0);
        }
        hostVblankSetRealTime(false);
        hostVblankSetPaceClock(&kStillPace);
        g_cycles = nullptr;
    }
}

// The pacing lets a blank pass a little after it was due (the time between reading its clock
// and the tick, a sleep woken late): the beam's field still starts when the blank was due, so
// its end comes with the next blank's due time, not that much after it, first blank or not.
int64_t g_lateNs = 0;
const HostPaceClock kLatePace{[] { return g_lateNs += 9000; }, [](int64_t ns) { g_lateNs = ns; }};

TEST_F(Timer, InRealTimeAFieldStartsWhenItsBlankWasDueNotWhenItRan) {
    constexpr uint32_t kPeriod = 294912000 / 60;
    constexpr uint32_t kLate = 9 * 294912 / 1000; // 9 microseconds of cycles
    hostVblankSetPaceClock(&kLatePace);
    FakeClock clock;
    hostVblankSetRealTime(true);
    hostRegWrite32(T0_MODE, kCountHblanks);
    clock.set(70000);
    hostVblankWaitNext(); // the first: due when the pacing read its clock
    const uint32_t blanks = hostVblankCount();
    clock.set(70000 - kLate + kPeriod); // the next blank is due
    count();
    EXPECT_EQ(hostVblankCount(), blanks + 1);
    hostVblankSetRealTime(false);
    hostVblankSetPaceClock(nullptr);
}

// The host's own work on the program's thread takes no lines from the program: at the blank
// (waking, the GS's read-out handed over, the sound) and in the DMA transfers it plays, which the
// console's DMA controller runs beside the processor (the display list sent right after the
// blank, or a transfer in the middle of a field). A movie that reads ahead 500 lines from the
// start of its frame, right after the blank, still makes the blank after next (two fields a
// picture), however long the host took; the blanks come when due and none is missed.
uint32_t g_workAtBlankMs = 0;
uint32_t g_transferMs = 0;

int hostWorkAtBlank(int, void*) {
    g_cycles->advance(294912 * g_workAtBlankMs);
    return 0;
}

void slowDevice(int, const uint64_t*, uint32_t, void*) {
    g_cycles->advance(294912 * g_transferMs);
}

// One quadword to a device that takes `ms` of the host's time to play it.
void transferTaking(uint32_t ms) {
    g_transferMs = ms;
    hostRegWrite32(D4_QWC, 1);
    hostRegWrite32(D4_MADR, HOST_MAINMEM_BASE + 0x01000000u);
    hostRegWrite32(D4_CHCR, CHCR_STR | CHCR_DIR);
    ASSERT_FALSE(hostDmacBusy(4));
}

TEST_F(Timer, InRealTimeTheHostsWorkCostsTheProgramNoLines) {
    const struct {
        uint32_t atBlankMs, afterBlankMs, midFieldMs;
    } cases[] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {3, 3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.atBlankMs << " " << c.afterBlankMs << " " << c.midFieldMs);
        hostVblankReset();
        FakeClock clock;
        g_cycles = &clock;
        g_workAtBlankMs = c.atBlankMs;
        hostDmacReset();
        hostDmacSetDevice(4, slowDevice, nullptr);
        hostVblankSetPaceClock(&kCyclePace);
        hostVblankSetRealTime(true);
        const int handler = hostVblankAddHandler(HOST_INTC_VBLANK_END, hostWorkAtBlank, nullptr);
        clock.set(5000);
        hostVblankWaitNext();
        // As the console spun, a read moves the clock on a little.
        clock.setStepPerRead(2000);
        for (int picture = 0; picture < 6; ++picture) {
            const uint32_t before = hostVblankCount();
            if (c.afterBlankMs) {
                transferTaking(c.afterBlankMs);
            }
            EXPECT_EQ(hostBeamLine(), 0) << picture;
            hostRegWrite32(T0_MODE, kCountHblanks);
            hostRegWrite32(T0_COUNT, 0);
            int reads = 0;
            if (c.midFieldMs) {
                waitFor(100, &reads);
                transferTaking(c.midFieldMs);
            }
            waitFor(500, &reads);
            hostVblankWaitNext();
            EXPECT_EQ(hostVblankCount() - before, 2u) << picture;
        }
        EXPECT_EQ(hostVblankFrameStats().missed, 0u);
        hostVblankRemoveHandler(handler);
        hostDmacSetDevice(4, nullptr, nullptr);
        hostVblankSetRealTime(false);
        hostVblankSetPaceClock(&kStillPace);
        g_cycles = nullptr;
    }
}

// The beam's fields keep to the pacing's step when it moves: after the video mode's rate
// changed, a field's lines still take its whole period and end just before its blank is due,
// not a fifth of a period early (the old step kept) with every field short of lines.
TEST_F(Timer, InRealTimeTheFieldsFollowThePacingWhenTheRateChanges) {
    constexpr uint32_t kPeriod = 294912000 / 60;
    FakeClock clock;
    g_cycles = &clock;
    hostVblankSetPaceClock(&kCyclePace);
    hostVblankSetRate(50);
    hostVblankSetRealTime(true);
    hostRegWrite32(T0_MODE, kCountHblanks);
    clock.set(5000);
    hostVblankWaitNext();
    hostVblankWaitNext();
    hostVblankSetRate(60);
    for (int field = 0; field < 4; ++field) {
        SCOPED_TRACE(field);
        hostVblankWaitNext();
        const uint32_t blanks = hostVblankCount();
        const uint32_t blank = clock.now();
        const int lines = hostFieldLines(hostVblankField());
        clock.set(blank + kPeriod / 2);
        EXPECT_NEAR(hostBeamLine(), lines / 2, 1);
        clock.set(blank + kPeriod - 1000); // 3.4 microseconds before the next blank is due
        count();
        EXPECT_EQ(hostBeamLine(), lines - 1);
        EXPECT_EQ(hostVblankCount(), blanks);
    }
    EXPECT_EQ(hostVblankFrameStats().missed, 0u);
    hostVblankSetRealTime(false);
    hostVblankSetPaceClock(&kStillPace);
    g_cycles = nullptr;
}

// The program's own handler at the blank reads the beam of the field the blank started: the
// host's work on the program's thread in the field before (a transfer played) is not this one's.
int g_lineAtBlank = -1;
int readBeamAtBlank(int, void*) {
    g_cycles->advance(294912 * 4);
    g_lineAtBlank = hostBeamLine();
    return 0;
}

TEST_F(Timer, InRealTimeABlanksHandlerFindsTheBeamOfTheNewField) {
    constexpr uint32_t kPeriod = 294912000 / 60;
    FakeClock clock;
    g_cycles = &clock;
    hostDmacReset();
    hostDmacSetDevice(4, slowDevice, nullptr);
    hostVblankSetPaceClock(&kCyclePace);
    hostVblankSetRealTime(true);
    clock.set(5000);
    hostVblankWaitNext();
    clock.advance(kPeriod / 4);
    transferTaking(3);
    const int handler = hostVblankAddHandler(HOST_INTC_VBLANK_START, readBeamAtBlank, nullptr);
    g_lineAtBlank = -1;
    hostVblankWaitNext();
    const uint64_t lines = static_cast<uint64_t>(hostFieldLines(hostVblankField()));
    EXPECT_NEAR(g_lineAtBlank, double(294912 * 4 * lines / (kPeriod - 64)), 1.0);
    EXPECT_EQ(hostVblankFrameStats().missed, 0u);
    hostVblankRemoveHandler(handler);
    hostDmacSetDevice(4, nullptr, nullptr);
    hostVblankSetRealTime(false);
    hostVblankSetPaceClock(&kStillPace);
    g_cycles = nullptr;
}

// A pace clock that moves on `g_stepPaceNs` with every read: the blank it lets pass is that
// late when the beam asks.
int64_t g_stepPaceAt = 0;
int64_t g_stepPaceNs = 0;
const HostPaceClock kSteppingPace{[] { return g_stepPaceAt += g_stepPaceNs; },
                                  [](int64_t ns) { g_stepPaceAt = ns; }};

// A blank the pacing lets pass after it started over is the beam's next step only while it is
// due within a quarter of a line of that step, and the step has come by the cycle counter;
// otherwise the field starts when the pacing's blank was due. The field ends just before the
// blank after it, whichever it is.
TEST_F(Timer, InRealTimeTheBeamKeepsItsStepOnlyWhereThePacingsBlankAgrees) {
    constexpr uint32_t kPeriod = 294912000 / 50; // a whole number of cycles at 50 fields
    constexpr uint32_t kSlack = 4096;
    constexpr uint32_t kStart = 5000;
    const struct {
        int32_t offset;   // cycles from the beam's step to when the blank is let pass
        int64_t lateNs;   // how late the pacing lets it pass
        int64_t paceAtNs; // the pacing's clock when it started over
        bool keeps;
    } cases[] = {
        {0, 0, 1000000000, true},
        {1000, 0, 1000000000, true},
        {int32_t(kSlack), 0, 1000000000, true},
        {int32_t(kSlack * 3 / 2), 0, 1000000000, false},
        {int32_t(kPeriod / 2), 0, 1000000000, false},
        {-1000, 0, 1000000000, false},
        // Let pass on the step's cycle, its due time before it: the step has come.
        {0, 9000, 1000000000, true},
        // The pacing's clock at its zero is paced all the same.
        {int32_t(kSlack * 3 / 2), 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.lateNs << " " << c.paceAtNs);
        hostVblankReset();
        hostVblankSetRate(50);
        FakeClock clock;
        g_stepPaceAt = 5000000;
        g_stepPaceNs = 0;
        hostVblankSetPaceClock(&kSteppingPace);
        hostVblankSetRealTime(true);
        hostRegWrite32(T0_MODE, kCountHblanks);
        clock.set(kStart);
        hostVblankWaitNext();
        // The pacing starts over (as after a load), and lets its first blank pass now.
        hostVblankSetRealTime(false);
        hostVblankSetRealTime(true);
        g_stepPaceAt = c.paceAtNs - c.lateNs;
        g_stepPaceNs = c.lateNs;
        const uint32_t step = kStart + kPeriod;
        clock.set(step + static_cast<uint32_t>(c.offset));
        hostVblankWaitNext();
        g_stepPaceNs = 0;
        const uint32_t blanks = hostVblankCount();
        const auto lateCycles = static_cast<uint32_t>(c.lateNs * 294912000 / 1000000000);
        const uint32_t start = c.keeps ? step : clock.now() - lateCycles;
        clock.set(start + kPeriod - 1000); // 3.4 microseconds before the next blank is due
        count();
        EXPECT_EQ(hostBeamLine(), hostFieldLines(hostVblankField()) - 1);
        EXPECT_EQ(hostVblankCount(), blanks);
        EXPECT_EQ(hostVblankFrameStats().missed, 0u);
        hostVblankSetRealTime(false);
    }
    hostVblankSetPaceClock(&kStillPace);
}

} // namespace
