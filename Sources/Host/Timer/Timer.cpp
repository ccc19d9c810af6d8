#include "Host/Timer/Timer.h"

#include "Host/Clock/HostClock.h"
#include "Host/Kernel/Vblank.h"

namespace {

struct Beam {
    // Horizontal blanks of the fields before this one, the line within it, and its parity.
    uint64_t linesBefore = 0;
    int line = 0;
    int field = 0;
    // Real-time mode: the cycle counter at the last vertical blank, and the fraction of a
    // cycle the blanks' period carries.
    bool haveVblankTime = false;
    uint32_t vblankCycles = 0;
    // Real-time mode: when the program got the processor back after the blank (the host's own
    // work at the blank done); the field's lines run from there to the field's end.
    bool haveResume = false;
    uint32_t resumeCycles = 0;
    // Real-time mode: the host's own work on the program's thread since then (DMA transfers
    // played), and the one under way: when it started, and how deep its calls go.
    uint32_t hostWorkCycles = 0;
    uint32_t hostWorkStart = 0;
    bool hostWorkTimed = false;
    uint64_t periodCarry = 0;
    // Real-time mode: the horizontal blanks the last read of the count found.
    uint64_t lastRead = UINT64_MAX;
};

struct Timer0 {
    uint32_t mode = 0;
    uint32_t comp = 0;
    uint32_t hold = 0;
    // The count was `base` when the clock stood at `baseTicks`.
    uint32_t base = 0;
    uint64_t baseTicks = 0;
    // The cycle counter widened to 64 bits for the bus clocks.
    bool haveCycles = false;
    uint32_t lastCycles = 0;
    uint64_t cycles = 0;
};

Beam g_beam;
Timer0 g_timer;
// Kept apart from the beam, which a reset clears while a transfer may still be under way.
int g_hostWorkDepth = 0;

bool pal() {
    return hostVblankRate() == 50;
}

// The pacing lets a vertical blank pass every whole number of nanoseconds of its period. The
// beam's blanks keep that step exactly, the fraction of a cycle carried from one to the next,
// so they never drift from the pacing's however long the program runs.
constexpr uint64_t kNsPerSecond = 1000000000;
uint64_t periodNs() {
    return kNsPerSecond / static_cast<uint64_t>(hostVblankRate());
}
uint32_t nextPeriodCycles(Beam& b) {
    const uint64_t scaled = periodNs() * kHostCyclesPerSecond + b.periodCarry;
    b.periodCarry = scaled % kNsPerSecond;
    return static_cast<uint32_t>(scaled / kNsPerSecond);
}
// A field's lines take the period but for a few cycles, so the beam leaves its last line just
// before the next blank is due rather than after it, whatever the rounding.
constexpr uint64_t kBeamLeadCycles = 64;
// How far a paced blank's due time may stand from the beam's own step and still be taken as
// the same blank: a quarter of a line, far more than the rounding between the two clocks.
constexpr uint32_t kStepSlackCycles = 4096;
uint64_t fieldSpanCycles() {
    return periodNs() * kHostCyclesPerSecond / kNsPerSecond - kBeamLeadCycles;
}

// Moves the beam to where it is now and returns the horizontal blanks so far. A read of the
// count (`reading`) moves the virtual beam on and lets a field that has ended end.
uint64_t beamLines(bool reading) {
    Beam& b = g_beam;
    const int fieldLines = hostFieldLines(b.field);
    if (hostVblankIsRealTime()) {
        const uint32_t now = hostReadCycleCounter();
        if (!b.haveVblankTime) {
            b.haveVblankTime = true;
            b.vblankCycles = now;
        }
        // The field's lines share its span evenly, an odd field's one more line too. The span
        // starts when the program got the processor back, and leaves out the host's work on the
        // program's thread since: what the host did at the blank (waking, the blank's handlers,
        // the GS's read-out handed over, the sound) and the DMA transfers it played (the display
        // list sent right after the blank) the console's hardware does beside the program, so
        // they cost the program no lines.
        const uint64_t fieldSpan = fieldSpanCycles();
        const uint64_t hostWork =
            uint64_t{b.haveResume ? static_cast<uint32_t>(b.resumeCycles - b.vblankCycles) : 0u} +
            b.hostWorkCycles;
        uint32_t origin = b.vblankCycles;
        if (hostWork < fieldSpan && static_cast<uint32_t>(now - b.vblankCycles) >= hostWork) {
            origin = b.vblankCycles + static_cast<uint32_t>(hostWork);
        }
        const uint64_t elapsed = static_cast<uint32_t>(now - origin);
        const uint64_t span = fieldSpan - static_cast<uint32_t>(origin - b.vblankCycles);
        const uint64_t line = elapsed * static_cast<uint64_t>(fieldLines) / span;
        if (line < static_cast<uint64_t>(fieldLines)) {
            if (static_cast<int>(line) > b.line) {
                b.line = static_cast<int>(line);
            }
            const uint64_t lines = b.linesBefore + static_cast<uint64_t>(b.line);
            if (reading && lines == b.lastRead) {
                // A read that finds the beam where the last one left it is a busy wait: the
                // console spun on the counter, the host gives the core away until the next line.
                // Past the last line comes the blank: that wait is the pacing's, which wakes on
                // time, where a sleep woken late would let the blank go by.
                if (b.line + 1 >= fieldLines) {
                    hostVblankWaitNext();
                    return b.linesBefore + static_cast<uint64_t>(b.line);
                }
                const uint64_t next = (static_cast<uint64_t>(b.line + 1) * span +
                                       static_cast<uint64_t>(fieldLines) - 1) /
                                      static_cast<uint64_t>(fieldLines);
                hostSleepCycles(static_cast<uint32_t>(next - elapsed));
                // A sleep can wake a line or more late. One that wakes past the field's end
                // finds the blank due while the program sat idle: not a blank it missed.
                if (static_cast<uint32_t>(hostReadCycleCounter() - b.vblankCycles) >= fieldSpan) {
                    hostVblankWaitNextAfterOversleep();
                    return b.linesBefore + static_cast<uint64_t>(b.line);
                }
            }
            if (reading) {
                b.lastRead = lines;
            }
        } else if (reading) {
            // The program was busy past the field's end: the console's count ran on into the
            // next field, so the blank it missed passes now, without a wait for the one after.
            hostVblankCatchUp();
        } else {
            b.line = fieldLines - 1;
        }
    } else if (reading) {
        if (b.line + HOST_BEAM_LINES_PER_READ < fieldLines) {
            b.line += HOST_BEAM_LINES_PER_READ;
        } else {
            hostVblankWaitNext();
        }
    }
    return b.linesBefore + static_cast<uint64_t>(b.line);
}

uint64_t processorCycles() {
    Timer0& t = g_timer;
    const uint32_t now = hostReadCycleCounter();
    if (!t.haveCycles) {
        t.haveCycles = true;
        t.lastCycles = now;
    }
    t.cycles += static_cast<uint32_t>(now - t.lastCycles);
    t.lastCycles = now;
    return t.cycles;
}

bool countsHblanks() {
    return (g_timer.mode & T_MODE_CLKS_MASK) == T_MODE_CLKS_HBLANK;
}

uint64_t clockTicks(bool reading) {
    return countsHblanks() ? beamLines(reading) : processorCycles();
}

// Processor cycles per count of the bus clocks (the bus runs at half the processor's rate).
uint64_t ticksPerCount() {
    static constexpr uint64_t kBusDivider[3] = {1, 16, 256};
    return countsHblanks() ? 1 : 2 * kBusDivider[g_timer.mode & T_MODE_CLKS_MASK];
}

uint32_t count(bool reading) {
    Timer0& t = g_timer;
    if (!(t.mode & T_MODE_CUE)) {
        return t.base;
    }
    const uint64_t counted = (clockTicks(reading) - t.baseTicks) / ticksPerCount();
    return static_cast<uint32_t>((t.base + counted) & 0xFFFFu);
}

} // namespace

bool hostIsTimerReg(uint32_t addr) {
    return addr == T0_COUNT || addr == T0_MODE || addr == T0_COMP || addr == T0_HOLD;
}

void hostTimerWriteReg(uint32_t addr, uint32_t value) {
    Timer0& t = g_timer;
    switch (addr) {
        case T0_COUNT:
            t.base = value & 0xFFFFu;
            t.baseTicks = clockTicks(false);
            break;
        case T0_MODE:
            // The count so far stays; from here it follows the new clock.
            t.base = count(false);
            t.mode = value;
            t.baseTicks = clockTicks(false);
            break;
        case T0_COMP:
            t.comp = value;
            break;
        case T0_HOLD:
            t.hold = value;
            break;
        default:
            break;
    }
}

uint32_t hostTimerReadReg(uint32_t addr) {
    switch (addr) {
        case T0_COUNT:
            return count(true);
        case T0_MODE:
            return g_timer.mode;
        case T0_COMP:
            return g_timer.comp;
        case T0_HOLD:
            return g_timer.hold;
        default:
            return 0;
    }
}

int hostBeamLine() {
    beamLines(false);
    return g_beam.line;
}

int hostFieldLines(int field) {
    return (pal() ? 312 : 262) + (field & 1);
}

void hostTimerVblank() {
    Beam& b = g_beam;
    b.linesBefore += static_cast<uint64_t>(hostFieldLines(b.field));
    b.field = hostVblankField();
    b.line = 0;
    if (hostVblankIsRealTime()) {
        // A blank let pass a little after it was due still starts its field when it was due,
        // so the beam does not carry the lateness on into the next blank's wait. One a whole
        // period late (after a load) or early (the pacing started again) starts it from now.
        // The counter read before the pacing's clock: any time between the two reads makes the
        // field start early, never after its blank was due.
        const uint32_t cycles = hostReadCycleCounter();
        const uint64_t lateNs = static_cast<uint64_t>(hostVblankLateNs());
        const uint32_t now =
            cycles - static_cast<uint32_t>(lateNs * kHostCyclesPerSecond / kNsPerSecond);
        const uint32_t period = nextPeriodCycles(b);
        const uint32_t due = b.vblankCycles + period;
        // A blank the pacing lets pass was due at `now`: the beam's own step is kept only while
        // it agrees, as it does but for rounding, and has come. Where the pacing's step moved
        // (the video mode's rate changed, the pacing started over) a step kept from before
        // would end every field that much before its blank, taking lines from every frame.
        const bool keepStep =
            hostVblankPaced()
                ? static_cast<uint32_t>(now - due + kStepSlackCycles) <= 2 * kStepSlackCycles &&
                      static_cast<int32_t>(cycles - due) >= 0
                : static_cast<uint32_t>(now - due) < period;
        b.vblankCycles = b.haveVblankTime && keepStep ? due : now;
        b.haveVblankTime = true;
        b.haveResume = false;
        b.hostWorkCycles = 0;
        b.hostWorkStart = cycles;
    }
}

void hostTimerResume() {
    if (hostVblankIsRealTime()) {
        Beam& b = g_beam;
        b.haveResume = true;
        b.resumeCycles = hostReadCycleCounter();
        // Work under way across the blank counts from here: before, it was the blank's.
        b.hostWorkCycles = 0;
        b.hostWorkStart = b.resumeCycles;
    }
}

void hostTimerBeginHostWork() {
    if (g_hostWorkDepth++ == 0 && hostVblankIsRealTime()) {
        g_beam.hostWorkTimed = true;
        g_beam.hostWorkStart = hostReadCycleCounter();
    }
}

void hostTimerEndHostWork() {
    if (g_hostWorkDepth == 0 || --g_hostWorkDepth > 0) {
        return;
    }
    Beam& b = g_beam;
    if (b.hostWorkTimed) {
        b.hostWorkTimed = false;
        b.hostWorkCycles += hostReadCycleCounter() - b.hostWorkStart;
    }
}

void hostTimerReset() {
    g_timer = Timer0{};
    g_beam = Beam{};
    g_beam.field = hostVblankField();
}
