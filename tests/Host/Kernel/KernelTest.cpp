/*
 * Exercises the kernel's threads, semaphores, interrupt handler chains and idle hook, with the
 * test body itself running as thread 1. Threads and handlers are plain functions that report
 * through file-level globals; g_log gathers a letter per step, so the finished string shows the
 * order in which control moved. The fixture resets the kernel around a test and takes the idle
 * hook out, so blocking with nothing runnable fails instead of waiting for a tick. Tests that need
 * an interrupt to end a wait install a hook or put the default one back.
 */
#include "Host/Kernel/Kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Host/Kernel/Vblank.h"
#include "support/TraceRecorder.h"

namespace {

std::string g_log;
int g_sema = 0;
// Must hold the sleeping thread's id before the first interrupt is raised, since vblankHandler
// reads it.
int g_padThread = 0;
int g_ticks = 0;

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        hostKernelReset();
        // Setting a hook returns the one it replaces; it is kept so that TearDown can restore it
        // and a test can use it.
        defaultIdle_ = hostKernelSetIdle(nullptr);
        g_log.clear();
        g_ticks = 0;
    }
    void TearDown() override {
        hostKernelReset();
        hostKernelSetIdle(defaultIdle_);
    }
    HostKernelIdle defaultIdle_ = nullptr;

    // A lower number is a higher priority. With a number below the caller's, the new thread runs
    // inside StartThread until it blocks or ends, so its effects are visible on return. Id 1
    // belongs to the main thread, hence the check for more than 1.
    static int startThread(void (*entry)(void*), int priority, void* arg = nullptr) {
        ThreadParam p{};
        p.entry = entry;
        p.initPriority = priority;
        p.stackSize = 4096;
        int id = CreateThread(&p);
        EXPECT_GT(id, 1);
        EXPECT_EQ(StartThread(id, arg), id);
        return id;
    }
};

void logOnce(void* arg) {
    g_log += static_cast<const char*>(arg);
}

TEST_F(KernelTest, HigherPriorityRunsFirstAndEqualPriorityWaitsItsTurn) {
    EXPECT_EQ(GetThreadId(), 1);
    startThread(logOnce, 2, const_cast<char*>("a"));
    startThread(logOnce, 1, const_cast<char*>("b")); // same as main: no preemption
    g_log += "m";
    // Lowering main below both lets b (priority 1) and then a (priority 2) run.
    ChangeThreadPriority(0, 3);
    g_log += "M";
    // a was started first, yet b is logged first: priority outranks the order of starting.
    EXPECT_EQ(g_log, "mbaM");
}

void semaWorker(void*) {
    for (int i = 0; i < 3; ++i) {
        WaitSema(g_sema);
        g_log += "w";
    }
}

TEST_F(KernelTest, SignalReadiesWaiterWhichPreemptsALowerPriorityCaller) {
    // Puts main below the worker's priority 1, so that the start and each signal switch to the
    // worker at once.
    ChangeThreadPriority(0, 5);
    SemaParam sp{};
    sp.initCount = 0;
    sp.maxCount = 8;
    g_sema = CreateSema(&sp);
    ASSERT_GT(g_sema, 0);
    startThread(semaWorker, 1);
    g_log += "s";
    // Each signal runs the worker, which logs w and then waits again or ends, before main logs m.
    // Three signals meet three waits, which leaves the count at 0 and nobody waiting.
    for (int i = 0; i < 3; ++i) {
        SignalSema(g_sema);
        g_log += "m";
    }
    EXPECT_EQ(g_log, "swmwmwm");
    SemaParam st{};
    ReferSemaStatus(g_sema, &st);
    EXPECT_EQ(st.currentCount, 0);
    EXPECT_EQ(st.numWaitThreads, 0);
}

void padLoop(void*) {
    for (;;) {
        // Sleeping comes before counting, so g_ticks counts wake-ups and not the thread's start.
        SleepThread();
        ++g_ticks;
    }
}

int vblankHandler(int) {
    iWakeupThread(g_padThread);
    return -1;
}

TEST_F(KernelTest, InterruptWakesSleeperAndMaskedCausesWaitForEIntr) {
    g_padThread = startThread(padLoop, 1);
    // The pad thread was started at main's own priority and has not run yet. Lowering main lets it
    // reach its first sleep, where the interrupts must find it.
    ChangeThreadPriority(0, 2); // as the input layer does after starting its thread
    AddIntcHandler(INTC_VBLANK_E, vblankHandler, 0);
    EXPECT_EQ(hostRaiseIntc(INTC_VBLANK_E), 0) << "a disabled cause calls nothing";
    EnableIntc(INTC_VBLANK_E);
    hostRaiseIntc(INTC_VBLANK_E);
    hostRaiseIntc(INTC_VBLANK_E);
    EXPECT_EQ(g_ticks, 2);

    EXPECT_EQ(DIntr(), 1);
    // Raised while interrupts are off, the cause is kept rather than lost: the handler runs within
    // EIntr, and the count goes from 2 to 3 there.
    hostRaiseIntc(INTC_VBLANK_E);
    EXPECT_EQ(g_ticks, 2);
    EIntr();
    EXPECT_EQ(g_ticks, 3);
}

int chainA(int) {
    g_log += "A";
    return -1;
}
int chainB(int) {
    g_log += "B";
    return 0; // ends the chain
}
int chainC(int) {
    g_log += "C";
    return -1;
}

// The last argument places a handler: 0 at the head, -1 at the tail. The chain becomes B, A, C,
// and B's return of 0 stops it after one letter. With B removed, A returns -1 and C runs too,
// which adds "AC".
TEST_F(KernelTest, HandlerChainOrderAndEnd) {
    AddDmacHandler(DMAC_BUS_ERROR, chainA, 0);
    int b = AddDmacHandler(DMAC_BUS_ERROR, chainB, 0); // head
    AddDmacHandler(DMAC_BUS_ERROR, chainC, -1);        // tail
    EnableDmac(DMAC_BUS_ERROR);
    hostRaiseDmac(DMAC_BUS_ERROR);
    EXPECT_EQ(g_log, "B");
    RemoveDmacHandler(DMAC_BUS_ERROR, b);
    hostRaiseDmac(DMAC_BUS_ERROR);
    EXPECT_EQ(g_log, "BAC");
}

TEST_F(KernelTest, WakeupsAreCountedAndBlockingWithNothingToRunFails) {
    int self = GetThreadId();
    // A wake-up sent before the sleep is kept; no other thread: iWakeupThread on self.
    EXPECT_EQ(iWakeupThread(self), self);
    EXPECT_EQ(SleepThread(), self);

    TraceRecorder rec;
    // The kept wake-up is used up and no idle hook is set, so nothing could end this sleep; it
    // returns -1 instead of hanging.
    EXPECT_EQ(SleepThread(), -1);
    SemaParam sp{};
    sp.maxCount = 1;
    int s = CreateSema(&sp);
    EXPECT_EQ(PollSema(s), -1);
    EXPECT_EQ(WaitSema(s), -1);
    // Three calls returned -1 but two errors are logged: a poll that finds the count at 0 is an
    // ordinary answer, a wait that can never end is not.
    EXPECT_EQ(rec.count("ERROR from"), 2);
    EXPECT_EQ(SignalSema(s), s);
    EXPECT_EQ(SignalSema(s), -1) << "above its maximum";
    EXPECT_EQ(WaitSema(s), s);
}

int g_idleCalls = 0;
bool idleTick() {
    ++g_idleCalls;
    hostRaiseIntc(INTC_VBLANK_S);
    return true;
}
int wakeMain(int) {
    iWakeupThread(1);
    return -1;
}

TEST_F(KernelTest, IdleHookDeliversTheInterruptThatWakesTheOnlyThread) {
    g_idleCalls = 0;
    AddIntcHandler(INTC_VBLANK_S, wakeMain, 0);
    EnableIntc(INTC_VBLANK_S);
    HostKernelIdle old = hostKernelSetIdle(idleTick);
    // With no thread ready the kernel calls idleTick, which raises the interrupt; wakeMain then
    // wakes thread 1 and the sleep returns its id. One call of the hook is enough.
    EXPECT_EQ(SleepThread(), 1);
    EXPECT_EQ(g_idleCalls, 1);
    hostKernelSetIdle(old);
}

TEST_F(KernelTest, WithEveryThreadWaitingTheVerticalBlankSourceTicks) {
    // SetUp took this hook out; here the default one has to supply the tick that ends the sleep.
    hostKernelSetIdle(defaultIdle_);
    AddIntcHandler(INTC_VBLANK_S, wakeMain, 0);
    EnableIntc(INTC_VBLANK_S);
    uint32_t before = hostVblankCount();
    EXPECT_EQ(SleepThread(), 1);
    EXPECT_EQ(hostVblankCount(), before + 1);
    // Ticks from the source reach the kernel's chain whoever drives them.
    iWakeupThread(1); // pending wake-up consumed below without waiting
    // The tick runs wakeMain, which leaves a second wake-up pending, so the two sleeps below have
    // one each.
    hostVblankTick();
    EXPECT_EQ(SleepThread(), 1);
    EXPECT_EQ(SleepThread(), 1);
}

TEST_F(KernelTest, BadIdsAndParametersAreRefused) {
    ThreadParam p{};
    EXPECT_EQ(CreateThread(&p), -1) << "no entry";
    p.entry = logOnce;
    p.initPriority = 200;
    EXPECT_EQ(CreateThread(&p), -1);
    EXPECT_EQ(StartThread(99, nullptr), -1);
    // A thread may not wake itself with this call, unlike iWakeupThread, which accepts the
    // caller's own id.
    EXPECT_EQ(WakeupThread(GetThreadId()), -1);
    EXPECT_EQ(SignalSema(0), -1);
    EXPECT_EQ(AddIntcHandler(INTC_NUM, chainA, 0), -1);
    EXPECT_EQ(EnableDmac(-1), -1);
    FlushCache(0);
    EXPECT_EQ(hostFlushCacheCount(), 1);
}

uintptr_t g_localAt = 0;
int g_runs = 0;

// Records where a local lies, and with it where the running thread's stack is.
void noteLocal(void*) {
    int local = 0;
    g_localAt = reinterpret_cast<uintptr_t>(&local);
    ++g_runs;
}

TEST_F(KernelTest, ThreadLocalsHaveAddressesThatFitAConsoleWord) {
    startThread(noteLocal, 0); // above main: runs at once
    EXPECT_EQ(g_runs, 1);
    EXPECT_NE(g_localAt, 0u);
    EXPECT_LT(g_localAt, uintptr_t(1) << 32);
}

void returnAtOnce(void* p) {
    noteLocal(p);
}
void exitFromInside(void* p) {
    noteLocal(p);
    ExitThread();
}
void sleepForEver(void* p) {
    noteLocal(p);
    for (;;) {
        SleepThread();
    }
}

// More threads are run than there is room for stacks below 4 GB: every way a thread ends must
// give its stack back, or the stacks of later threads would lie above.
TEST_F(KernelTest, EveryWayAThreadEndsGivesItsStackBack) {
    enum End { Returns, Exits, TerminatedAsleep, TerminatedBeforeRunning, Forgotten };
    const struct {
        End end;
        void (*entry)(void*);
        int priority;
        int runs;
    } cases[] = {
        {Returns, returnAtOnce, 0, 1},
        {Exits, exitFromInside, 0, 1},
        {TerminatedAsleep, sleepForEver, 0, 1},
        {TerminatedBeforeRunning, sleepForEver, 2, 0}, // below main: never gets to run
        {Forgotten, sleepForEver, 0, 1},
    };
    // More stacks than the room between the program break and the scratchpad holds.
    constexpr int kRuns = 1000;
    for (const auto& c : cases) {
        for (int i = 0; i < kRuns; ++i) {
            g_runs = 0;
            // A thread that never runs leaves this at 0, so the address check below holds for that
            // case too.
            g_localAt = 0;
            const int id = startThread(c.entry, c.priority);
            ASSERT_EQ(g_runs, c.runs) << "kind " << c.end << " run " << i;
            ASSERT_LT(g_localAt, uintptr_t(1) << 32) << "kind " << c.end << " run " << i;
            // The reset has to reclaim the sleeping thread's stack by itself; the id is not used
            // after it.
            if (c.end == Forgotten) {
                hostKernelReset();
                continue;
            }
            // A thread that returned or called ExitThread can be deleted directly; one asleep or
            // still ready is terminated first.
            if (c.end == TerminatedAsleep || c.end == TerminatedBeforeRunning) {
                ASSERT_EQ(TerminateThread(id), id);
            }
            ASSERT_EQ(DeleteThread(id), id) << "kind " << c.end << " run " << i;
        }
    }
}

} // namespace
