/*
 * Answers the controller calls from a small state per port and from the input its source holds
 * now, either the script or the live input. scePadGetState drives it: a poll notices a pad that
 * came, went or changed, and finishes the command under way. Other calls compare the pad met at
 * the last poll with the source or rely on it, so a port must be opened and polled before it
 * accepts commands or gives readings. Live input and motor values are shared with the event pump
 * under liveLock.
 */
#include "Host/Libpad/Libpad.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"

namespace {

constexpr int kPorts = 2;
constexpr int kActuators = 2;
constexpr int kModeAnalog = 1;

enum class Command { None, MainMode, ActAlign, PressMode };

// One port and the pad in it, as the library sees them.
struct Port {
    bool open = false;
    void* buffer = nullptr;
    HostPadKind present = HostPadKind::None; // the pad met at the last poll
    bool analog = false;
    bool aligned = false;
    bool pressMode = false;
    // For each of the six bytes of a direct command, the actuator it drives; values from
    // kActuators up drive none.
    uint8_t align[6] = {};
    Command command = Command::None;
    int commandArg = 0;
    // State polls left until the command completes. While above 0, new commands are refused.
    int busyPolls = 0;
    int reqState = PAD_REQ_COMPLETE;
    int failRequests = 0;
};

struct Pads {
    Port ports[kPorts];
    // Must be in vertical-blank order, because sourceInput searches it by halves.
    std::vector<HostPadStep> script;
    std::vector<HostPadActuatorCommand> log;
    // Written by the event pump, which may run on another host thread than the pad thread.
    std::mutex liveLock;
    HostPadInput live[kPorts];
    // Guarded by liveLock as well: scePadSetActDirect writes here and hostPadTakeMotors reads.
    // Index 0 is the small motor, 1 the large one.
    uint8_t motors[kPorts][kActuators] = {};
    bool motorsChanged[kPorts] = {};
};

// Created at the first use and never deleted, so references into it stay good until the program
// ends.
Pads& P() {
    static Pads* pads = [] {
        HostHeapScope hostHeap;
        return new Pads;
    }();
    return *pads;
}

Port* portOf(int port, int slot) {
    if (port < 0 || port >= kPorts || slot != 0) {
        return nullptr;
    }
    return &P().ports[port];
}

Port* openPort(int port, int slot) {
    Port* p = portOf(port, slot);
    return p && p->open ? p : nullptr;
}

// A script that is not empty decides for both ports, and live input is then ignored. The port must
// be valid, which the callers check first.
HostPadInput sourceInput(int port) {
    Pads& pads = P();
    if (!pads.script.empty()) {
        uint32_t now = hostVblankCount();
        // Finds the first step later than now, then walks back to the port's latest one. With
        // steps at 10 (port 0), 20 (port 1) and 30 (port 0), port 0 at blank 25 gets the step of
        // 10. A port with no step yet is empty.
        auto end = std::upper_bound(
            pads.script.begin(), pads.script.end(), now,
            [](uint32_t vblank, const HostPadStep& step) { return vblank < step.vblank; });
        while (end != pads.script.begin()) {
            --end;
            if (end->port == port) {
                return end->input;
            }
        }
        return HostPadInput{};
    }
    std::lock_guard<std::mutex> lock(pads.liveLock);
    return pads.live[port];
}

// Closing or opening a port keeps the failures a test asked for.
void clearPort(Port& p) {
    int fail = p.failRequests;
    p = Port{};
    p.failRequests = fail;
}

// A pad that leaves the port forgets its modes and any command under way.
void forgetPad(Port& p) {
    p.present = HostPadKind::None;
    // The bytes in align stay, but they are not read while aligned is false.
    p.analog = p.aligned = p.pressMode = false;
    p.command = Command::None;
    p.busyPolls = 0;
    p.reqState = PAD_REQ_COMPLETE;
}

// Modes change here and not when the command is accepted. A forced failure uses up one count and
// leaves the modes as they were; reqState then keeps the result until the next command or until
// the pad or port changes.
void completeCommand(Port& p) {
    if (p.failRequests > 0) {
        --p.failRequests;
        p.reqState = PAD_REQ_FAILED;
    } else {
        p.reqState = PAD_REQ_COMPLETE;
        switch (p.command) {
            case Command::MainMode:
                p.analog = p.commandArg == kModeAnalog;
                break;
            case Command::ActAlign:
                p.aligned = true;
                break;
            case Command::PressMode:
                p.pressMode = true;
                break;
            case Command::None:
                break;
        }
    }
    p.command = Command::None;
}

// A command of a DualShock that is in the port and idle: 1 when accepted.
int startCommand(int port, int slot, Command command, int arg) {
    Port* p = openPort(port, slot);
    // Goes by the pad met at the last poll, so a pad just plugged in takes no command until
    // scePadGetState has reported it found.
    if (!p || p->present != HostPadKind::DualShock || p->busyPolls > 0) {
        return 0;
    }
    p->command = command;
    p->commandArg = arg;
    // One poll: the next scePadGetState completes the command and still returns PAD_STATE_EXECCMD,
    // and the one after it can return PAD_STATE_STABLE.
    p->busyPolls = 1;
    p->reqState = PAD_REQ_BUSY;
    return 1;
}

// The pad in an open port, when the source still holds it.
Port* readyPad(int port, int slot, HostPadKind* kind = nullptr) {
    Port* p = openPort(port, slot);
    // A pad pulled out or swapped since the last poll counts as absent until scePadGetState has
    // noticed, so the old pad's modes are not applied to the new one.
    if (!p || p->present == HostPadKind::None || sourceInput(port).kind != p->present) {
        return nullptr;
    }
    if (kind) {
        *kind = p->present;
    }
    return p;
}

} // namespace

bool operator==(const HostPadInput& a, const HostPadInput& b) {
    return a.kind == b.kind && a.error == b.error && a.buttons == b.buttons &&
           std::memcmp(a.sticks, b.sticks, sizeof a.sticks) == 0;
}

int scePadInit(int /*mode*/) {
    // Without the variable, or with an empty one, the source stays as it was. The result is 1
    // either way.
    const char* path = std::getenv("DV_PAD_SCRIPT");
    if (path && *path) {
        hostPadLoadScript(path);
    }
    return 1;
}

int scePadPortOpen(int port, int slot, void* buffer) {
    Port* p = portOf(port, slot);
    // A port already open is refused and keeps its state. An address such as 0x1040 passes the
    // alignment test; 0x1050 leaves 16 and fails.
    if (!p || p->open || !buffer ||
        reinterpret_cast<uintptr_t>(buffer) % PAD_PORT_BUFFER_ALIGN != 0) {
        return 0;
    }
    clearPort(*p);
    p->open = true;
    p->buffer = buffer;
    return 1;
}

int scePadPortClose(int port, int slot) {
    Port* p = openPort(port, slot);
    if (!p) {
        return 0;
    }
    clearPort(*p);
    return 1;
}

// Calling this has effects, as each poll may take a pad in or move a command on. The order
// matters: a changed pad comes first, then an error, then the command, so a command never
// completes on a pad that did not receive it.
int scePadGetState(int port, int slot) {
    Port* p = openPort(port, slot);
    if (!p) {
        return PAD_STATE_DISCONNECTED;
    }
    HostPadInput in = sourceInput(port);
    if (in.kind != p->present) {
        // Pulled out, or another pad put in: either way the old one's modes are gone.
        forgetPad(*p);
        if (in.kind == HostPadKind::None) {
            return PAD_STATE_DISCONNECTED;
        }
        // A swap is reported as found at once, with no disconnected state in between.
        p->present = in.kind;
        return PAD_STATE_FOUND;
    }
    if (in.kind == HostPadKind::None) {
        return PAD_STATE_DISCONNECTED;
    }
    // Returning before the countdown keeps a command pending for as long as the error lasts.
    if (in.error) {
        return PAD_STATE_ERROR;
    }
    if (p->busyPolls > 0) {
        if (--p->busyPolls == 0) {
            completeCommand(*p);
        }
        return PAD_STATE_EXECCMD;
    }
    return PAD_STATE_STABLE;
}

// A closed or nonexistent port reads as failed.
int scePadGetReqState(int port, int slot) {
    Port* p = openPort(port, slot);
    return p ? p->reqState : PAD_REQ_FAILED;
}

int scePadInfoMode(int port, int slot, int term, int offs) {
    HostPadKind kind;
    Port* p = readyPad(port, slot, &kind);
    if (!p) {
        return 0;
    }
    bool dualShock = kind == HostPadKind::DualShock;
    switch (term) {
        case PAD_INFO_CURRENT_ID:
            return p->analog ? PAD_ID_ANALOG : PAD_ID_DIGITAL;
        case PAD_INFO_CURRENT_EXID:
            return p->analog ? PAD_ID_ANALOG : 0;
        case PAD_INFO_CURRENT_EXOFFS:
            // The current mode's index in the table below, where 1 is analog.
            return p->analog ? 1 : 0;
        case PAD_INFO_ID_TABLE:
            if (!dualShock) {
                return 0;
            }
            // An offset of -1 asks for the number of entries. Entries 0 and 1 are then the digital
            // and analog ids; other offsets give 0.
            if (offs == -1) {
                return 2;
            }
            return offs == 0 ? PAD_ID_DIGITAL : offs == 1 ? PAD_ID_ANALOG : 0;
        default:
            return 0;
    }
}

int scePadSetMainMode(int port, int slot, int offs, int lock) {
    // offs is an index into the mode table that scePadInfoMode lists, not a pad id: 0 asks for
    // digital, 1 for analog.
    if (offs != 0 && offs != kModeAnalog) {
        return 0;
    }
    // Without an analog button to press, a lock changes nothing here.
    (void)lock;
    return startCommand(port, slot, Command::MainMode, offs);
}

int scePadInfoAct(int port, int slot, int actno, int /*term*/) {
    HostPadKind kind;
    if (!readyPad(port, slot, &kind) || kind != HostPadKind::DualShock) {
        return 0;
    }
    // Only the count is answered; a question about a single actuator gives 0.
    return actno == -1 ? kActuators : 0;
}

int scePadSetActAlign(int port, int slot, const unsigned char* data) {
    if (!data) {
        return 0;
    }
    int accepted = startCommand(port, slot, Command::ActAlign, 0);
    // Copied only on acceptance, so a refused call leaves the earlier alignment in place.
    // Acceptance also proves that port is a valid index.
    if (accepted) {
        std::memcpy(P().ports[port].align, data, sizeof P().ports[port].align);
    }
    return accepted;
}

// Reads six bytes from data. The command is logged even when the pad is not aligned, but reaches
// the motors only when it is.
int scePadSetActDirect(int port, int slot, const unsigned char* data) {
    HostPadKind kind;
    Port* p = readyPad(port, slot, &kind);
    if (!p || !data || kind != HostPadKind::DualShock) {
        return 0;
    }
    Pads& pads = P();
    HostPadActuatorCommand command{hostVblankCount(), port, slot, {}};
    std::memcpy(command.data, data, sizeof command.data);
    {
        HostHeapScope hostHeap;
        pads.log.push_back(command);
    }
    if (p->aligned) {
        std::lock_guard<std::mutex> lock(pads.liveLock);
        for (int i = 0; i < 6; ++i) {
            // With align {0, 1, 255, 255, 255, 255} and data starting 1, 200, the small motor gets
            // 1 and the large one 200, and the other bytes are ignored. Repeating the same values
            // does not mark a change.
            if (p->align[i] < kActuators && pads.motors[port][p->align[i]] != data[i]) {
                pads.motors[port][p->align[i]] = data[i];
                pads.motorsChanged[port] = true;
            }
        }
    }
    return 1;
}

int scePadInfoPressMode(int port, int slot) {
    HostPadKind kind;
    return readyPad(port, slot, &kind) && kind == HostPadKind::DualShock ? 1 : 0;
}

int scePadEnterPressMode(int port, int slot) {
    Port* p = openPort(port, slot);
    // Press mode needs analog mode first, so the main mode command must have completed before this
    // is accepted.
    if (!p || !p->analog) {
        return 0;
    }
    return startCommand(port, slot, Command::PressMode, 0);
}

int scePadRead(int port, int slot, unsigned char* data) {
    HostPadKind kind;
    Port* p = readyPad(port, slot, &kind);
    if (!p || !data) {
        return 0;
    }
    HostPadInput in = sourceInput(port);
    if (in.error) {
        return 0;
    }
    // Clears all 32 bytes, which leaves the status byte and everything after the sticks at 0.
    std::memset(data, 0, PAD_READ_SIZE);
    data[1] = p->pressMode ? 0x79 : p->analog ? 0x73 : 0x41;
    // The reading has 0 for a held button. PAD_CROSS with PAD_START is 0x0840, inverted 0xF7BF, so
    // data[2] is 0xF7 and data[3] is 0xBF.
    uint16_t inverted = static_cast<uint16_t>(~in.buttons);
    data[2] = static_cast<uint8_t>(inverted >> 8);
    data[3] = static_cast<uint8_t>(inverted & 0xFF);
    for (int i = 0; i < 4; ++i) {
        // In digital mode the sticks read as centred, whatever the source holds.
        data[4 + i] = p->analog ? in.sticks[i] : 128;
    }
    return PAD_READ_SIZE;
}

void hostPadSetScript(const std::vector<HostPadStep>& steps) {
    HostHeapScope hostHeap;
    P().script = steps;
}

bool hostPadScripted() {
    return !P().script.empty();
}

// Stored even while a script is installed; it shows once the script is emptied.
void hostPadSetLive(int port, const HostPadInput& input) {
    if (port < 0 || port >= kPorts) {
        return;
    }
    Pads& pads = P();
    std::lock_guard<std::mutex> lock(pads.liveLock);
    pads.live[port] = input;
}

// The values are written for a valid port even when the result is false; an invalid port leaves
// them untouched. Reading and clearing the flag under one lock keeps a change made in between from
// being lost.
bool hostPadTakeMotors(int port, uint8_t* small, uint8_t* large) {
    if (port < 0 || port >= kPorts) {
        return false;
    }
    Pads& pads = P();
    std::lock_guard<std::mutex> lock(pads.liveLock);
    *small = pads.motors[port][0];
    *large = pads.motors[port][1];
    bool changed = pads.motorsChanged[port];
    pads.motorsChanged[port] = false;
    return changed;
}

// The log itself stays in place, but its entries may move when the next command is added, so
// pointers to them should not be held.
const std::vector<HostPadActuatorCommand>& hostPadActuatorLog() {
    return P().log;
}

// Sets the count and does not add to it, so 0 cancels failures still to come.
void hostPadFailRequests(int port, int count) {
    if (port >= 0 && port < kPorts) {
        P().ports[port].failRequests = count;
    }
}

void hostPadReset() {
    HostHeapScope hostHeap;
    Pads& pads = P();
    for (Port& p : pads.ports) {
        // Unlike clearPort, this drops the forced failures too.
        p = Port{};
    }
    pads.script.clear();
    pads.log.clear();
    // From here on the state shared with the event pump is cleared, so the lock is taken.
    std::lock_guard<std::mutex> lock(pads.liveLock);
    for (HostPadInput& in : pads.live) {
        in = HostPadInput{};
    }
    std::memset(pads.motors, 0, sizeof pads.motors);
    std::memset(pads.motorsChanged, 0, sizeof pads.motorsChanged);
}
