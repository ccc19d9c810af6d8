#include "Host/Kernel/Kernel.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Host/Console/HostTrace.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Memory/ConsolePtr.h"
#include "Host/Memory/HostLowHeap.h"
#include "Host/Vif/Vif.h"

namespace {

constexpr int kMaxThreads = 256;
constexpr int kMaxSemas = 256;
constexpr int kLowestPriority = 127;
// Vertical blanks an all-waiting kernel lets pass before the wait fails (ten seconds).
constexpr int kMaxIdleRounds = 600;
// Each kernel thread's host thread runs on a stack of the low heap: game code keeps the
// addresses of its locals in 32-bit words. The room below 4 GB is shared with the rest of the
// low heap, so the stacks are deep enough for the game's threads (pad sampling) and no more.
constexpr size_t kThreadStackSize = size_t(2) << 20;

enum class TState { Free, Dormant, Ready, Running, Sleeping, WaitingSema };

struct KThread {
    TState state = TState::Free;
    void (*entry)(void*) = nullptr;
    void* arg = nullptr;
    int initPriority = 0;
    int priority = 0;
    int wakeupCount = 0;
    int waitSema = 0;
    unsigned generation = 0;     // a restart gives the thread a new host thread
    unsigned hostGeneration = 0; // the generation whose host thread was started
    std::condition_variable_any cv;
};

struct KSema {
    bool used = false;
    int count = 0;
    int maxCount = 0;
    int initCount = 0;
    uint32_t attr = 0;
    uint32_t option = 0;
    std::deque<int> waiters;
};

struct Handler {
    int id;
    IntcHandler fn;
};

// A host thread the kernel started that has ended or is ending: its stack is given back once
// it is joined.
struct EndedThread {
    pthread_t thread;
    void* stack;
    size_t stackSize;
};

struct Kernel {
    std::recursive_mutex lock;
    KThread threads[kMaxThreads];
    KSema semas[kMaxSemas];
    std::deque<int> ready; // in arrival order; picked by priority
    int running = 0;       // 0: the kernel has not met its first thread yet
    std::thread::id runningHost;
    std::vector<Handler> intc[INTC_NUM];
    std::vector<Handler> dmac[DMAC_NUM];
    bool intcEnabled[INTC_NUM] = {};
    bool dmacEnabled[DMAC_NUM] = {};
    bool interruptsMasked = false;
    unsigned pendingIntc = 0;
    unsigned pendingDmac = 0;
    int inHandler = 0;
    bool preemptPending = false;
    int nextHandlerId = 1;
    int flushCount = 0;
    HostKernelIdle idle = nullptr;
    bool idleSet = false;
    int vblankBridge[2] = {0, 0};
    std::vector<EndedThread> ended;
    std::condition_variable_any parked; // never notified
};

Kernel& K() {
    // Lives as long as parked host threads may touch it, so not in the game's pools.
    static Kernel* k = [] {
        HostHeapScope heap;
        return new Kernel;
    }();
    return *k;
}

using Lock = std::unique_lock<std::recursive_mutex>;

// The stack of the calling host thread, when the kernel started it (null for a thread the
// kernel adopted, such as the program's main thread).
thread_local void* t_stack = nullptr;
thread_local size_t t_stackSize = 0;

// Ends the calling host thread, whose kernel thread is gone (exited, terminated, restarted or
// forgotten); the kernel lock is held once. Its frames are not unwound: none of them is
// returned to. A thread the kernel did not start parks for good instead.
[[noreturn]] void endHostThread(Lock& l) {
    Kernel& k = K();
    if (!t_stack) {
        k.parked.wait(l, [] { return false; });
        std::abort(); // not reached
    }
    {
        HostHeapScope heap;
        k.ended.push_back(EndedThread{pthread_self(), t_stack, t_stackSize});
    }
    l.unlock();
    pthread_exit(nullptr);
}

// Joins the host threads that ended and gives their stacks back. Each was listed with the
// kernel lock held and needs it no more, so joining under the lock waits for no one.
void reapEndedThreads() {
    Kernel& k = K();
    for (const EndedThread& e : k.ended) {
        pthread_join(e.thread, nullptr);
        hostLowStackRelease(e.stack, e.stackSize);
    }
    k.ended.clear();
}

// One kernel call: holds the kernel lock throughout. Kernel bookkeeping outlives levels, so
// it never comes from the game's pools.
struct KernelCall {
    HostHeapScope heap;
    Kernel& k = K();
    Lock l{k.lock};
};

// Thread 0 names the calling thread.
int orSelf(int thread) {
    return thread == 0 ? K().running : thread;
}

bool validThread(int id) {
    return id > 0 && id < kMaxThreads && K().threads[id].state != TState::Free;
}
bool validSema(int id) {
    return id > 0 && id < kMaxSemas && K().semas[id].used;
}

bool tickVblank();

// The first kernel call makes its host thread the main kernel thread.
void ensureMain() {
    Kernel& k = K();
    if (!k.idleSet) {
        k.idleSet = true;
        k.idle = tickVblank;
    }
    if (k.running == 0) {
        KThread& t = k.threads[1];
        t.state = TState::Running;
        t.initPriority = t.priority = 1;
        t.hostGeneration = t.generation; // runs on the calling host thread
        k.running = 1;
        k.runningHost = std::this_thread::get_id();
    }
}

void reschedule(std::unique_lock<std::recursive_mutex>& l);

// Start of a thread-level kernel call.
void enter(std::unique_lock<std::recursive_mutex>& l) {
    ensureMain();
    if (K().preemptPending) {
        reschedule(l);
    }
}

// A thread-level kernel call: a preemption left pending happens first.
struct ThreadCall : KernelCall {
    ThreadCall() { enter(l); }
};

void removeReady(int id) {
    auto& r = K().ready;
    for (auto it = r.begin(); it != r.end(); ++it) {
        if (*it == id) {
            r.erase(it);
            return;
        }
    }
}

int bestReady() {
    Kernel& k = K();
    int best = 0;
    for (int id : k.ready) {
        if (best == 0 || k.threads[id].priority < k.threads[best].priority) {
            best = id;
        }
    }
    return best;
}

void makeReady(int id) {
    K().threads[id].state = TState::Ready;
    K().ready.push_back(id);
}

void startHostThread(int id, unsigned gen);

// Hands the baton to `id` and, unless the caller is to park for good, waits for it back. A
// thread's host thread starts when it first gets the baton: one that never runs (terminated
// or forgotten first) needs none.
void switchTo(Lock& l, int id, bool park) {
    Kernel& k = K();
    int self = k.running;
    unsigned gen = k.threads[self].generation;
    removeReady(id);
    KThread& next = k.threads[id];
    next.state = TState::Running;
    k.running = id;
    if (next.hostGeneration != next.generation) {
        next.hostGeneration = next.generation;
        startHostThread(id, next.generation);
    }
    next.cv.notify_all();
    if (park) {
        return;
    }
    KThread& t = k.threads[self];
    t.cv.wait(l, [&] { return t.generation != gen || k.running == self; });
    if (t.generation != gen) {
        endHostThread(l); // terminated, restarted or forgotten while it waited
    }
    k.runningHost = std::this_thread::get_id();
}

// Called by the running thread at a kernel call after it changed the ready set: lets a
// better thread run. Returns when the caller runs again.
void reschedule(Lock& l) {
    Kernel& k = K();
    if (k.inHandler || std::this_thread::get_id() != k.runningHost) {
        k.preemptPending = true; // switched when the running thread next enters the kernel
        return;
    }
    int self = k.running;
    if (k.threads[self].state != TState::Running) {
        return; // blocking: block() picks the next thread
    }
    k.preemptPending = false;
    int best = bestReady();
    if (best == 0 || k.threads[best].priority >= k.threads[self].priority) {
        return;
    }
    makeReady(self);
    // A preempted thread goes back to the head of its priority.
    removeReady(self);
    k.ready.push_front(self);
    switchTo(l, best, false);
}

// The thread-level form of an interrupt-level call: a call that succeeded may have readied
// a better thread.
int rescheduleIfDone(Lock& l, int result) {
    if (result >= 0) {
        reschedule(l);
    }
    return result;
}

int runChain(std::vector<Handler>& chain, int cause) {
    int n = 0;
    std::vector<Handler> copy = chain; // a handler may remove itself
    for (const Handler& h : copy) {
        ++n;
        if (h.fn(cause) == 0) {
            break;
        }
    }
    return n;
}

int deliverPending(Lock& l);

// Blocks the running thread (its state already set); returns false when nothing can run.
bool block(Lock& l) {
    Kernel& k = K();
    int self = k.running;
    TState waitState = k.threads[self].state;
    int idleRounds = 0;
    for (;;) {
        int best = bestReady();
        if (best != 0) {
            switchTo(l, best, false);
            return true;
        }
        // Nothing else can run: the idle hook may deliver an interrupt that wakes us.
        if (++idleRounds > kMaxIdleRounds || !k.idle || !k.idle()) {
            return false;
        }
        deliverPending(l);
        if (k.threads[self].state != waitState) {
            // Readied by the interrupt: run on unless something better is ready.
            if (k.threads[self].state == TState::Ready) {
                removeReady(self);
                k.threads[self].state = TState::Running;
            }
            reschedule(l);
            return true;
        }
    }
}

// Handlers never nest: what a handler raises (or leaves pending when it enables
// interrupts) runs after it returns, from this loop.
int deliverPending(Lock& l) {
    Kernel& k = K();
    int n = 0;
    if (k.interruptsMasked || k.inHandler) {
        return 0;
    }
    ++k.inHandler;
    while (!k.interruptsMasked && (k.pendingIntc || k.pendingDmac)) {
        for (int c = 0; c < INTC_NUM && !k.interruptsMasked; ++c) {
            if (k.pendingIntc & (1u << c)) {
                k.pendingIntc &= ~(1u << c);
                n += runChain(k.intc[c], c);
            }
        }
        for (int c = 0; c < DMAC_NUM && !k.interruptsMasked; ++c) {
            if (k.pendingDmac & (1u << c)) {
                k.pendingDmac &= ~(1u << c);
                n += runChain(k.dmac[c], c);
            }
        }
    }
    --k.inHandler;
    (void)l;
    return n;
}

// Runs the pending handlers, then lets a thread they readied run unless inside a handler.
int deliverAndReschedule(Lock& l) {
    Kernel& k = K();
    int n = deliverPending(l);
    if (k.running != 0 && !k.inHandler) {
        reschedule(l);
    }
    return n;
}

struct HostThreadStart {
    int id;
    unsigned gen;
    void* stack;
    size_t stackSize;
};

void* hostThreadMain(void* p) {
    const HostThreadStart start = *static_cast<HostThreadStart*>(p);
    {
        HostHeapScope heap;
        delete static_cast<HostThreadStart*>(p);
    }
    t_stack = start.stack;
    t_stackSize = start.stackSize;
    const int id = start.id;
    const unsigned gen = start.gen;
    Kernel& k = K();
    Lock l(k.lock); // no host-heap scope: the thread's own code uses the game's pools
    KThread& t = k.threads[id];
    t.cv.wait(l, [&] { return t.generation != gen || k.running == id; });
    if (t.generation != gen) {
        endHostThread(l); // gone before it first ran
    }
    k.runningHost = std::this_thread::get_id();
    void (*entry)(void*) = t.entry;
    void* arg = t.arg;
    l.unlock();
    entry(arg);
    l.lock();
    bool stillMine = k.running == id && t.generation == gen;
    l.unlock();
    if (stillMine) {
        ExitThread();
    }
    l.lock();
    endHostThread(l);
}

// Starts the host thread of kernel thread `id`, on a stack of the low heap.
void startHostThread(int id, unsigned gen) {
    reapEndedThreads();
    size_t size = kThreadStackSize;
    void* stack = hostLowStackAcquire(size);
    // Stops the program when the low heap has grown past what a word can hold.
    (void)hostAddr(static_cast<uint8_t*>(stack) + size - 1);
    HostThreadStart* start;
    {
        HostHeapScope heap;
        start = new HostThreadStart{id, gen, stack, size};
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, size);
    pthread_t thread;
    const int err = pthread_create(&thread, &attr, hostThreadMain, start);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        std::fprintf(stderr, "FATAL: cannot start the host thread of kernel thread %d (%d)\n", id,
                     err);
        std::fflush(stderr);
        std::abort();
    }
    // Joined once it has ended, when its stack is given back.
}

int forwardVblank(int cause, void*) {
    hostRaiseIntc(cause);
    return 0;
}

// The vertical-blank source raises the two vertical-blank causes through the kernel.
void bridgeVblank(int cause) {
    Kernel& k = K();
    int slot = cause == INTC_VBLANK_S ? 0 : 1;
    if (k.vblankBridge[slot]) {
        hostVblankRemoveHandler(k.vblankBridge[slot]);
    }
    k.vblankBridge[slot] = hostVblankAddHandler(cause, forwardVblank, nullptr);
}

// The VIF and DMA controller models raise their causes through the kernel.
void forwardVif(int unit, void*) {
    hostRaiseIntc(unit ? INTC_VIF1 : INTC_VIF0);
}
void forwardDmac(int cause, void*) {
    hostRaiseDmac(cause);
}

// By default an all-waiting kernel waits for the next vertical blank.
bool tickVblank() {
    hostVblankWaitNext();
    return true;
}

int addHandler(std::vector<Handler>& chain, IntcHandler fn, int next) {
    int id = K().nextHandlerId++;
    if (next == 0) {
        chain.insert(chain.begin(), Handler{id, fn});
    } else {
        chain.push_back(Handler{id, fn});
    }
    return id;
}

int removeHandler(std::vector<Handler>& chain, int id) {
    for (auto it = chain.begin(); it != chain.end(); ++it) {
        if (it->id == id) {
            chain.erase(it);
            return 0;
        }
    }
    return -1;
}

int raise(bool dmac, int cause) {
    KernelCall call;
    Kernel& k = call.k;
    if (dmac) {
        if (cause < 0 || cause >= DMAC_NUM || !k.dmacEnabled[cause]) {
            return 0;
        }
        k.pendingDmac |= 1u << cause;
    } else {
        if (cause < 0 || cause >= INTC_NUM || !k.intcEnabled[cause]) {
            return 0;
        }
        k.pendingIntc |= 1u << cause;
    }
    return deliverAndReschedule(call.l);
}

} // namespace

int CreateThread(ThreadParam* param) {
    ThreadCall call;
    Kernel& k = call.k;
    if (!param || !param->entry || param->initPriority < 0 ||
        param->initPriority > kLowestPriority) {
        return -1;
    }
    for (int id = 2; id < kMaxThreads; ++id) {
        KThread& t = k.threads[id];
        if (t.state == TState::Free) {
            t.state = TState::Dormant;
            t.entry = param->entry;
            t.initPriority = t.priority = param->initPriority;
            t.wakeupCount = 0;
            return id;
        }
    }
    return -1;
}

int DeleteThread(int thread) {
    KernelCall call;
    Kernel& k = call.k;
    if (!validThread(thread) || k.threads[thread].state != TState::Dormant) {
        return -1;
    }
    k.threads[thread].state = TState::Free;
    return thread;
}

int StartThread(int thread, void* arg) {
    ThreadCall call;
    Kernel& k = call.k;
    if (!validThread(thread) || k.threads[thread].state != TState::Dormant) {
        return -1;
    }
    KThread& t = k.threads[thread];
    t.arg = arg;
    t.priority = t.initPriority;
    t.wakeupCount = 0;
    ++t.generation;
    makeReady(thread);
    reschedule(call.l);
    return thread;
}

void ExitThread() {
    KernelCall call;
    Kernel& k = call.k;
    int self = k.running;
    KThread& t = k.threads[self];
    t.state = TState::Dormant;
    int best = bestReady();
    if (best != 0) {
        switchTo(call.l, best, true);
    } else {
        k.running = 0; // nothing left to run: the next kernel call adopts its thread
    }
    // This host thread never runs kernel code again.
    endHostThread(call.l);
}

int TerminateThread(int thread) {
    ThreadCall call;
    Kernel& k = call.k;
    if (!validThread(thread) || thread == k.running) {
        return -1;
    }
    KThread& t = k.threads[thread];
    if (t.state == TState::WaitingSema) {
        auto& w = k.semas[t.waitSema].waiters;
        for (auto it = w.begin(); it != w.end(); ++it) {
            if (*it == thread) {
                w.erase(it);
                break;
            }
        }
    }
    removeReady(thread);
    t.state = TState::Dormant;
    ++t.generation;
    t.cv.notify_all(); // its host thread wakes only to end
    return thread;
}

int GetThreadId() {
    ThreadCall call;
    Kernel& k = call.k;
    return k.running;
}

int iChangeThreadPriority(int thread, int priority) {
    ThreadCall call;
    Kernel& k = call.k;
    thread = orSelf(thread);
    if (!validThread(thread) || priority < 0 || priority > kLowestPriority) {
        return -1;
    }
    int old = k.threads[thread].priority;
    k.threads[thread].priority = priority;
    return old;
}

int ChangeThreadPriority(int thread, int priority) {
    KernelCall call;
    return rescheduleIfDone(call.l, iChangeThreadPriority(thread, priority));
}

int RotateThreadReadyQueue(int priority) {
    ThreadCall call;
    Kernel& k = call.k;
    int self = k.running;
    if (k.threads[self].priority == priority) {
        for (int id : k.ready) {
            if (k.threads[id].priority == priority) {
                makeReady(self);
                switchTo(call.l, id, false);
                return 0;
            }
        }
        return 0;
    }
    for (auto it = k.ready.begin(); it != k.ready.end(); ++it) {
        if (k.threads[*it].priority == priority) {
            int id = *it;
            k.ready.erase(it);
            k.ready.push_back(id);
            break;
        }
    }
    return 0;
}

int ReferThreadStatus(int thread, ThreadParam* out) {
    ThreadCall call;
    Kernel& k = call.k;
    thread = orSelf(thread);
    if (!validThread(thread) || !out) {
        return -1;
    }
    const KThread& t = k.threads[thread];
    *out = ThreadParam{};
    switch (t.state) {
        case TState::Running:
            out->status = THS_RUN;
            break;
        case TState::Ready:
            out->status = THS_READY;
            break;
        case TState::Sleeping:
        case TState::WaitingSema:
            out->status = THS_WAIT;
            break;
        default:
            out->status = THS_DORMANT;
            break;
    }
    out->entry = t.entry;
    out->initPriority = t.initPriority;
    out->currentPriority = t.priority;
    out->waitType = t.state == TState::Sleeping ? 1 : t.state == TState::WaitingSema ? 2 : 0;
    out->waitId = t.state == TState::WaitingSema ? t.waitSema : 0;
    out->wakeupCount = t.wakeupCount;
    return t.state == TState::Running ? THS_RUN : out->status;
}

int SleepThread() {
    ThreadCall call;
    Kernel& k = call.k;
    int self = k.running;
    KThread& t = k.threads[self];
    if (t.wakeupCount > 0) {
        --t.wakeupCount;
        return self;
    }
    t.state = TState::Sleeping;
    if (!block(call.l)) {
        t.state = TState::Running;
        hostTrace(0, __FILE__, __LINE__, "SleepThread: no thread or interrupt can wake thread %d",
                  self);
        return -1;
    }
    return self;
}

int iWakeupThread(int thread) {
    KernelCall call;
    Kernel& k = call.k;
    if (!validThread(thread)) {
        return -1;
    }
    KThread& t = k.threads[thread];
    if (t.state == TState::Sleeping) {
        makeReady(thread);
    } else if (t.state != TState::Dormant) {
        ++t.wakeupCount;
    } else {
        return -1;
    }
    return thread;
}

int WakeupThread(int thread) {
    ThreadCall call;
    Kernel& k = call.k;
    if (thread == k.running) {
        return -1;
    }
    return rescheduleIfDone(call.l, iWakeupThread(thread));
}

int CancelWakeupThread(int thread) {
    ThreadCall call;
    Kernel& k = call.k;
    thread = orSelf(thread);
    if (!validThread(thread)) {
        return -1;
    }
    int n = k.threads[thread].wakeupCount;
    k.threads[thread].wakeupCount = 0;
    return n;
}

int CreateSema(SemaParam* param) {
    KernelCall call;
    Kernel& k = call.k;
    if (!param || param->initCount < 0 ||
        (param->maxCount > 0 && param->initCount > param->maxCount)) {
        return -1;
    }
    for (int id = 1; id < kMaxSemas; ++id) {
        KSema& s = k.semas[id];
        if (!s.used) {
            s.used = true;
            s.count = param->initCount;
            s.initCount = param->initCount;
            s.maxCount = param->maxCount;
            s.attr = param->attr;
            s.option = param->option;
            s.waiters.clear();
            return id;
        }
    }
    return -1;
}

int DeleteSema(int sema) {
    KernelCall call;
    Kernel& k = call.k;
    if (!validSema(sema)) {
        return -1;
    }
    KSema& s = k.semas[sema];
    // Waiters are released with a failed wait.
    for (int id : s.waiters) {
        k.threads[id].waitSema = -1;
        makeReady(id);
    }
    s.waiters.clear();
    s.used = false;
    if (k.running != 0) {
        reschedule(call.l);
    }
    return sema;
}

int iSignalSema(int sema) {
    KernelCall call;
    Kernel& k = call.k;
    if (!validSema(sema)) {
        return -1;
    }
    KSema& s = k.semas[sema];
    if (!s.waiters.empty()) {
        int id = s.waiters.front();
        s.waiters.pop_front();
        makeReady(id);
    } else if (s.maxCount <= 0 || s.count < s.maxCount) {
        ++s.count;
    } else {
        return -1; // already at its maximum
    }
    return sema;
}

int SignalSema(int sema) {
    ThreadCall call;
    return rescheduleIfDone(call.l, iSignalSema(sema));
}

int WaitSema(int sema) {
    ThreadCall call;
    Kernel& k = call.k;
    if (!validSema(sema)) {
        return -1;
    }
    KSema& s = k.semas[sema];
    if (s.count > 0) {
        --s.count;
        return sema;
    }
    int self = k.running;
    KThread& t = k.threads[self];
    t.state = TState::WaitingSema;
    t.waitSema = sema;
    s.waiters.push_back(self);
    if (!block(call.l)) {
        s.waiters.pop_back();
        t.state = TState::Running;
        hostTrace(0, __FILE__, __LINE__, "WaitSema: no thread or interrupt can signal semaphore %d",
                  sema);
        return -1;
    }
    return t.waitSema == -1 ? -1 : sema;
}

int iPollSema(int sema) {
    KernelCall call;
    Kernel& k = call.k;
    if (!validSema(sema) || k.semas[sema].count <= 0) {
        return -1;
    }
    --k.semas[sema].count;
    return sema;
}

int PollSema(int sema) {
    return iPollSema(sema);
}

int ReferSemaStatus(int sema, SemaParam* out) {
    KernelCall call;
    Kernel& k = call.k;
    if (!validSema(sema) || !out) {
        return -1;
    }
    const KSema& s = k.semas[sema];
    out->currentCount = s.count;
    out->maxCount = s.maxCount;
    out->initCount = s.initCount;
    out->numWaitThreads = static_cast<int>(s.waiters.size());
    out->attr = s.attr;
    out->option = s.option;
    return sema;
}

int AddIntcHandler(int cause, IntcHandler handler, int next) {
    KernelCall call;
    Kernel& k = call.k;
    if (cause < 0 || cause >= INTC_NUM || !handler) {
        return -1;
    }
    if (cause == INTC_VBLANK_S || cause == INTC_VBLANK_E) {
        bridgeVblank(cause);
    } else if (cause == INTC_VIF0 || cause == INTC_VIF1) {
        hostVifSetIrqHandler(forwardVif, nullptr);
    }
    return addHandler(k.intc[cause], handler, next);
}

int RemoveIntcHandler(int cause, int handlerId) {
    KernelCall call;
    Kernel& k = call.k;
    if (cause < 0 || cause >= INTC_NUM) {
        return -1;
    }
    return removeHandler(k.intc[cause], handlerId);
}

int AddDmacHandler(int channel, IntcHandler handler, int next) {
    KernelCall call;
    Kernel& k = call.k;
    if (channel < 0 || channel >= DMAC_NUM || !handler) {
        return -1;
    }
    hostDmacSetIrqHandler(forwardDmac, nullptr);
    return addHandler(k.dmac[channel], handler, next);
}

int RemoveDmacHandler(int channel, int handlerId) {
    KernelCall call;
    Kernel& k = call.k;
    if (channel < 0 || channel >= DMAC_NUM) {
        return -1;
    }
    return removeHandler(k.dmac[channel], handlerId);
}

namespace {
int setEnabled(bool* table, int count, int index, bool on) {
    KernelCall call;
    if (index < 0 || index >= count) {
        return -1;
    }
    int was = table[index] ? 1 : 0;
    table[index] = on;
    return was;
}
} // namespace

int EnableIntc(int cause) {
    return setEnabled(K().intcEnabled, INTC_NUM, cause, true);
}
int DisableIntc(int cause) {
    return setEnabled(K().intcEnabled, INTC_NUM, cause, false);
}
int EnableDmac(int channel) {
    return setEnabled(K().dmacEnabled, DMAC_NUM, channel, true);
}
int DisableDmac(int channel) {
    return setEnabled(K().dmacEnabled, DMAC_NUM, channel, false);
}

int DIntr() {
    KernelCall call;
    Kernel& k = call.k;
    int was = k.interruptsMasked ? 0 : 1;
    k.interruptsMasked = true;
    return was;
}

int EIntr() {
    KernelCall call;
    Kernel& k = call.k;
    int was = k.interruptsMasked ? 0 : 1;
    k.interruptsMasked = false;
    if (k.pendingIntc || k.pendingDmac) {
        deliverAndReschedule(call.l);
    }
    return was;
}

void FlushCache(int /*mode*/) {
    KernelCall call;
    Kernel& k = call.k;
    ++k.flushCount;
}

void iFlushCache(int mode) {
    FlushCache(mode);
}

int hostRaiseIntc(int cause) {
    return raise(false, cause);
}
int hostRaiseDmac(int channel) {
    return raise(true, channel);
}

int hostFlushCacheCount() {
    KernelCall call;
    Kernel& k = call.k;
    return k.flushCount;
}

HostKernelIdle hostKernelSetIdle(HostKernelIdle idle) {
    KernelCall call;
    Kernel& k = call.k;
    HostKernelIdle old = k.idle;
    k.idle = idle;
    return old;
}

void hostKernelReset() {
    KernelCall call;
    Kernel& k = call.k;
    for (int id = 1; id < kMaxThreads; ++id) {
        KThread& t = k.threads[id];
        ++t.generation;
        t.state = TState::Free;
        t.wakeupCount = 0;
        t.cv.notify_all(); // a host thread waiting for it ends
    }
    reapEndedThreads();
    for (KSema& s : k.semas) {
        s.used = false;
        s.waiters.clear();
    }
    k.ready.clear();
    for (auto& c : k.intc) {
        c.clear();
    }
    for (auto& c : k.dmac) {
        c.clear();
    }
    for (bool& e : k.intcEnabled) {
        e = false;
    }
    for (bool& e : k.dmacEnabled) {
        e = false;
    }
    k.interruptsMasked = false;
    k.pendingIntc = k.pendingDmac = 0;
    k.preemptPending = false;
    k.running = 0;
    k.flushCount = 0;
    enter(call.l);
}
