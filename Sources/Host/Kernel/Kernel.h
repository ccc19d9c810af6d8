#pragma once
// The console kernel's threads, semaphores, interrupt handlers and cache calls, on the host.
//
// Scheduling: every kernel thread is a host thread, but only one of them runs at a time: the
// one holding the kernel's baton. As on the console, the highest-priority ready thread runs
// (lower number first, first come first served within a priority) and keeps running until
// it sleeps, waits, exits, or readies a thread of higher priority. Switches happen only at
// kernel calls and on return from interrupt handlers, so a run is the same every time for
// the same sequence of calls and interrupts; the vertical-blank source decides when
// interrupts come (a virtual clock in tests, a real one when the program plays).
//
// Interrupt handlers run on the host thread that raises the interrupt, with the kernel
// locked, so they never overlap each other or a kernel call. The vertical-blank causes are
// raised by the vertical-blank source (Vblank.h) on each of its ticks; once a handler is
// added for them, the VIF causes and the DMA controller's causes are raised by those
// models.
//
// Each thread's host thread starts when the thread first runs, on a stack of the low heap
// (game code may keep the address of a local in a 32-bit word). A host thread whose kernel
// thread is gone (exited, terminated, restarted or forgotten) ends without unwinding, and its
// stack is given back when the next host thread starts or at hostKernelReset.

#include <cstdint>

struct ThreadParam {
    int status;
    void (*entry)(void*);
    void* stack;
    int stackSize;
    void* gpReg;
    int initPriority;
    int currentPriority;
    uint32_t attr;
    uint32_t option;
    int waitType;
    int waitId;
    int wakeupCount;
};

struct SemaParam {
    int currentCount;
    int maxCount;
    int initCount;
    int numWaitThreads;
    uint32_t attr;
    uint32_t option;
};

// Thread states reported by ReferThreadStatus.
constexpr int THS_RUN = 0x01;
constexpr int THS_READY = 0x02;
constexpr int THS_WAIT = 0x04;
constexpr int THS_DORMANT = 0x10;

// Interrupt causes of the interrupt controller that the program uses.
constexpr int INTC_GS = 0;
constexpr int INTC_VBLANK_S = 2;
constexpr int INTC_VBLANK_E = 3;
constexpr int INTC_VIF0 = 4;
constexpr int INTC_VIF1 = 5;
constexpr int INTC_NUM = 16;
// DMA channels with completion interrupts.
constexpr int DMAC_NUM = 16;
// Cause 15 of the DMA controller reports a bus error.
constexpr int DMAC_BUS_ERROR = 15;

using IntcHandler = int (*)(int cause);

int CreateThread(ThreadParam* param);
int DeleteThread(int thread);
int StartThread(int thread, void* arg);
// Ends the calling thread. On the host its stack is not unwound: the host thread ends there
// (a host thread the kernel did not start, such as the program's main thread, parks).
void ExitThread();
int TerminateThread(int thread);
int GetThreadId();
int ChangeThreadPriority(int thread, int priority);
int iChangeThreadPriority(int thread, int priority);
int RotateThreadReadyQueue(int priority);
int ReferThreadStatus(int thread, ThreadParam* out);
int SleepThread();
int WakeupThread(int thread);
int iWakeupThread(int thread);
int CancelWakeupThread(int thread);

int CreateSema(SemaParam* param);
int DeleteSema(int sema);
int SignalSema(int sema);
int iSignalSema(int sema);
int WaitSema(int sema);
int PollSema(int sema);
int iPollSema(int sema);
int ReferSemaStatus(int sema, SemaParam* out);

// One chain of handlers per cause: next = 0 adds at the head, -1 at the tail. A raised
// cause calls the chain in order; a handler that returns 0 ends it. Returns the handler id.
int AddIntcHandler(int cause, IntcHandler handler, int next);
int RemoveIntcHandler(int cause, int handlerId);
int AddDmacHandler(int channel, IntcHandler handler, int next);
int RemoveDmacHandler(int channel, int handlerId);
int EnableIntc(int cause);
int DisableIntc(int cause);
int EnableDmac(int channel);
int DisableDmac(int channel);
// Masks interrupts; returns 1 when they were enabled. Raised causes wait for EIntr.
int DIntr();
int EIntr();

// Cache modes: 0 writes back the data cache, 2 invalidates the instruction cache.
void FlushCache(int mode);
void iFlushCache(int mode);

// Host side.
// Raises an interrupt cause (or a DMA channel's completion): runs the cause's enabled
// handlers now, when interrupts are enabled again, or, when raised from a handler, after
// that handler returns (handlers never nest). Returns the number of handlers run now.
int hostRaiseIntc(int cause);
int hostRaiseDmac(int channel);
// Number of FlushCache calls so far (the host's caches are always coherent).
int hostFlushCacheCount();
// Called when every kernel thread waits; returns true when it raised an interrupt that may
// have readied one. Without it (or when it returns false, or after 600 rounds) the blocking
// call fails with -1. The default waits for the next vertical blank (hostVblankWaitNext).
using HostKernelIdle = bool (*)();
HostKernelIdle hostKernelSetIdle(HostKernelIdle idle);
// For tests: forgets every thread but the caller's, every semaphore and every handler.
// Host threads of forgotten kernel threads end.
void hostKernelReset();
