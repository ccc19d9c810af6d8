#pragma once
// The program clock: the processor's cycle counter folded into a 64-bit tick total.

#include <cstdint>

extern uint64_t ps2timer_TimerHi;
extern uint32_t ps2timer_lastTimeHi;

int mscGetHiTicksPerSec();
void mscInitializeModule();
void mscInitTickCount();
void mscResetTickCount();
int mscGetTickCount();
uint64_t mscGetTickMicro();
int mscGetTickCountMicro();
void mscWait(unsigned ms);
void mscWaitTickSec(unsigned long s);
void mscWaitTickMilli(unsigned long ms);
void mscWaitTickMicro(unsigned long us);
