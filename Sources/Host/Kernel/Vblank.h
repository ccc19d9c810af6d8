#pragma once
// The virtual vertical-blank clock. Nothing advances it but hostVblankTick(): tests step it,
// and the program's pacing (or a wait for the next vertical blank) calls it. Each tick puts
// the video beam at line 0 (Host/Timer), runs the vertical-blank start handlers (cause 2),
// tells the GS, renders the field's sound, then runs the end handlers (cause 3).

#include <cstdint>

constexpr int HOST_INTC_VBLANK_START = 2;
constexpr int HOST_INTC_VBLANK_END = 3;

// A handler gets the cause; its return value is ignored here (the kernel's dispatcher may
// use it to stop the chain).
using HostVblankHandler = int (*)(int cause, void* user);

// Adds a handler for HOST_INTC_VBLANK_START or HOST_INTC_VBLANK_END; returns an id > 0, or
// -1 when the cause is wrong or the table is full.
int hostVblankAddHandler(int cause, HostVblankHandler fn, void* user);
bool hostVblankRemoveHandler(int id);

// One vertical blank.
void hostVblankTick();
// Vertical blanks so far, and the field shown now (0 even, 1 odd).
uint32_t hostVblankCount();
int hostVblankField();

// How a wait for the next vertical blank is served: by default it ticks at once; the
// program's pacing may install a wait of its own that returns after a tick.
using HostVblankWait = void (*)();
HostVblankWait hostVblankSetWait(HostVblankWait wait);
// Waits for the next vertical blank; returns the field it started.
int hostVblankWaitNext();
// The same, for a caller that was idle in a host sleep meant to end before the blank was due
// and woke after it (a busy wait on the beam): in real time the blank passes as the pacing's
// own sleep woken late would let it pass, when it was due and not counted missed.
int hostVblankWaitNextAfterOversleep();
// The same, for a caller that finds the field ended while it was busy (a read of the beam): in
// real time the blanks already due pass, counted missed, and the wait ends with them; the
// next blank is waited for only when none was due yet.
int hostVblankCatchUp();
// Vertical blanks per second of the video mode (60 NTSC, 50 PAL).
void hostVblankSetRate(int perSecond);
int hostVblankRate();
// When a person watches: each wait for a vertical blank sleeps until the next one is due
// on the host's clock. Off by default, so tests keep the virtual clock.
void hostVblankSetRealTime(bool on);
bool hostVblankIsRealTime();
// Inside a blank the pacing lets pass, how long ago it was due (the sleep woke late, or the
// game was busy); 0 elsewhere. The beam starts the field when it was due, not when it ran.
int64_t hostVblankLateNs();
// True inside a blank the pacing lets pass: its due time is the pacing's, not a guess.
bool hostVblankPaced();
// Count 0, no handlers, the virtual clock, and timer 0 reset with the beam.
void hostVblankReset();

// How the real-time wait tells time and sleeps, in nanoseconds of a steady clock. Tests
// install their own so frames of any length cost nothing; null restores the host's clock.
struct HostPaceClock {
    int64_t (*now)();
    void (*sleepUntil)(int64_t ns);
};
void hostVblankSetPaceClock(const HostPaceClock* clock);

// What the real-time waits saw since the pacing was switched on. A frame's time runs from
// one vertical blank to the game's next wait for one. A vertical blank that came and went
// while the game was still busy is missed; a wait more than four blanks late (a load) is a
// stall, and its blanks are not counted as missed.
struct HostFrameStats {
    uint32_t frames;
    uint32_t missed;
    uint32_t stalls;
    double p50Ms, p99Ms, maxMs;
};
HostFrameStats hostVblankFrameStats();
// One line of them, for a person judging a run.
void hostVblankFormatFrameStats(const HostFrameStats& stats, uint32_t framesShown, char* out,
                                int size);
