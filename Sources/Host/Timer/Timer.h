#pragma once
// Timer 0 of the main processor, and the video beam it can count.
//
// The beam follows the vertical blanks: a field has 262 and 263 lines in turn at 60 fields a
// second (312 and 313 at 50), and every vertical blank, however it comes, puts the beam at
// line 0. With the virtual vertical-blank clock each read of a count of horizontal blanks
// moves the beam 8 lines on; in real-time mode the beam is the time since the last vertical
// blank (on the processor's cycle counter) over the line period, less the host's own work on
// the program's thread. A read that finds the beam on the field's last line waits for the
// vertical blank as a synchronisation would, so a program that busy-waits on the timer lets
// the vertical blanks (and what they drive) pass; one that finds it past the field's end (the
// program was busy over the blank) lets the blank it missed pass and reads on in the next
// field, as the console's count would.
//
// Other clock sources count bus cycles (half the cycle counter) divided by 1, 16 or 256.
// The registers are reached through the hardware-register access (Host/Dmac/HwRegs.h).

#include <cstdint>

constexpr uint32_t T0_COUNT = 0x10000000u;
constexpr uint32_t T0_MODE = 0x10000010u;
constexpr uint32_t T0_COMP = 0x10000020u;
constexpr uint32_t T0_HOLD = 0x10000030u;

// Mode bits: the clock source, and counting on.
constexpr uint32_t T_MODE_CLKS_MASK = 3u;
constexpr uint32_t T_MODE_CLKS_HBLANK = 3u;
constexpr uint32_t T_MODE_CUE = 1u << 7;

// Lines the virtual beam moves per read of the count.
constexpr int HOST_BEAM_LINES_PER_READ = 8;

// True for an address of timer 0's registers.
bool hostIsTimerReg(uint32_t addr);
void hostTimerWriteReg(uint32_t addr, uint32_t value);
uint32_t hostTimerReadReg(uint32_t addr);

// The line the beam is on in the field being shown, and the lines of a field (0 even, 1 odd)
// in the current video mode.
int hostBeamLine();
int hostFieldLines(int field);

// Called by every vertical blank, and when the blank's work is done and the program goes on
// (real-time mode: the field's lines run from then to the field's end).
void hostTimerVblank();
void hostTimerResume();
// Timer 0 stopped and cleared, the beam at line 0 of the field being shown.
void hostTimerReset();

// Around work the host does on the program's thread that the console's hardware does beside
// the program (a DMA transfer played through its device): in real-time mode it costs the
// program no lines. Calls may nest; the outermost pair counts.
void hostTimerBeginHostWork();
void hostTimerEndHostWork();
