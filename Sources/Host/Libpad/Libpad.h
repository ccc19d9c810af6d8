#pragma once
// The controller library: one pad per port (ports 0 and 1, slot 0; there is no multitap).
//
// On the host a port holds what a source puts there: scripted pads (a timeline per port and
// vertical blank, given by a test or by the text file named by DV_PAD_SCRIPT) or, without a
// script, the live input that the window's event pump leaves (game controllers and the
// keyboard). A pad behaves as the console's do: it powers on in digital mode, a command keeps
// it busy for one state poll and then completes, and a pad pulled out forgets its modes.

#include <cstddef>
#include <cstdint>
#include <vector>

// scePadGetState
constexpr int PAD_STATE_DISCONNECTED = 0;
constexpr int PAD_STATE_FOUND = 2;
constexpr int PAD_STATE_EXECCMD = 5;
constexpr int PAD_STATE_STABLE = 6;
constexpr int PAD_STATE_ERROR = 7;
// scePadGetReqState
constexpr int PAD_REQ_COMPLETE = 0;
constexpr int PAD_REQ_FAILED = 1;
constexpr int PAD_REQ_BUSY = 2;
// scePadInfoMode terms
constexpr int PAD_INFO_CURRENT_ID = 1;
constexpr int PAD_INFO_CURRENT_EXID = 2;
constexpr int PAD_INFO_CURRENT_EXOFFS = 3;
constexpr int PAD_INFO_ID_TABLE = 4;
// Pad ids
constexpr int PAD_ID_DIGITAL = 4;
constexpr int PAD_ID_ANALOG = 7;
// Size and alignment of a port's buffer, and size of a reading.
constexpr int PAD_PORT_BUFFER_SIZE = 256;
constexpr int PAD_PORT_BUFFER_ALIGN = 64;
constexpr int PAD_READ_SIZE = 32;

// Bits of a reading's digital buttons (bytes 2 and 3 as one big-endian word), once inverted
// so that 1 means held.
constexpr uint16_t PAD_L2 = 0x0001;
constexpr uint16_t PAD_R2 = 0x0002;
constexpr uint16_t PAD_L1 = 0x0004;
constexpr uint16_t PAD_R1 = 0x0008;
constexpr uint16_t PAD_TRIANGLE = 0x0010;
constexpr uint16_t PAD_CIRCLE = 0x0020;
constexpr uint16_t PAD_CROSS = 0x0040;
constexpr uint16_t PAD_SQUARE = 0x0080;
constexpr uint16_t PAD_SELECT = 0x0100;
constexpr uint16_t PAD_L3 = 0x0200;
constexpr uint16_t PAD_R3 = 0x0400;
constexpr uint16_t PAD_START = 0x0800;
constexpr uint16_t PAD_UP = 0x1000;
constexpr uint16_t PAD_RIGHT = 0x2000;
constexpr uint16_t PAD_DOWN = 0x4000;
constexpr uint16_t PAD_LEFT = 0x8000;

int scePadInit(int mode);
// 1 when opened; 0 for a port or slot that does not exist or a buffer that is not 64-aligned.
int scePadPortOpen(int port, int slot, void* buffer);
int scePadPortClose(int port, int slot);
int scePadGetState(int port, int slot);
int scePadGetReqState(int port, int slot);
int scePadInfoMode(int port, int slot, int term, int offs);
// Requests a main mode (1 analog) and its lock (3 locks); 1 when accepted.
int scePadSetMainMode(int port, int slot, int offs, int lock);
// actno -1: the number of actuators.
int scePadInfoAct(int port, int slot, int actno, int term);
int scePadSetActAlign(int port, int slot, const unsigned char* data);
int scePadSetActDirect(int port, int slot, const unsigned char* data);
int scePadInfoPressMode(int port, int slot);
int scePadEnterPressMode(int port, int slot);
// Fills the 32-byte reading: status, terminal mode, the inverted digital buttons and the
// four stick bytes (right x, right y, left x, left y; 128 centre, up and left 0). Returns its
// size, or 0 unless the pad is stable.
int scePadRead(int port, int slot, unsigned char* data);

// Host side.

enum class HostPadKind : uint8_t { None, Digital, DualShock };

// What a port holds at one moment.
struct HostPadInput {
    HostPadKind kind = HostPadKind::None;
    bool error = false;                       // the port reports an error
    uint16_t buttons = 0;                     // held, PAD_ bits
    uint8_t sticks[4] = {128, 128, 128, 128}; // right x, right y, left x, left y
};
bool operator==(const HostPadInput& a, const HostPadInput& b);

// From the step's vertical blank on, its port holds its input, until the port's next step.
struct HostPadStep {
    uint32_t vblank;
    int port;
    HostPadInput input;
};

// Installs scripted pads (steps in vertical-blank order); an empty list returns the ports
// to live input.
void hostPadSetScript(const std::vector<HostPadStep>& steps);
bool hostPadScripted();
// The text form: one command per line, "<vblank> <port> <command> [arguments]", vertical
// blanks never decreasing, '#' starting a comment:
//   plug digital|dualshock   pull   error
//   press BUTTON...   release BUTTON...   stick left|right X Y   (0 to 255, 128 centre)
// False, with a trace naming the line, for anything else; the text is bounded.
constexpr size_t kHostPadScriptMaxBytes = 65536;
constexpr size_t kHostPadScriptMaxLine = 256;
constexpr size_t kHostPadScriptMaxSteps = 4096;
bool hostPadParseScript(const char* text, size_t size, std::vector<HostPadStep>* out);
// Reads and installs a script file; false (traced) when it cannot be read or is refused.
bool hostPadLoadScript(const char* path);

// Live input, left by the window's event pump.
void hostPadSetLive(int port, const HostPadInput& input);
// The motors last commanded to a port (small on or off, large 0 to 255); true when they
// changed since last taken.
bool hostPadTakeMotors(int port, uint8_t* small, uint8_t* large);

// Every accepted actuator command.
struct HostPadActuatorCommand {
    uint32_t vblank;
    int port;
    int slot;
    uint8_t data[6];
};
const std::vector<HostPadActuatorCommand>& hostPadActuatorLog();
// The port's next `count` commands complete as failed.
void hostPadFailRequests(int port, int count);
// Closes the ports and forgets the script, the live input, the log and the forced failures.
void hostPadReset();
