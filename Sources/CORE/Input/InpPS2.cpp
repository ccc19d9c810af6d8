/*
 * Opens the two pads, samples them on a thread of their own and stores the readings in the sample
 * ring. Initialize prepares the ring, then starts the thread and the vertical blank handler; the
 * handler wakes the thread, and each wakeup runs one PADSampling pass. A pass moves each pad's
 * mode sequence on by a step, reads the pad and converts the reading into a sample. The
 * logical-to-physical map and its inverse decide which pad feeds which record, so they have to
 * change together. Release stops the handler, then the thread, then closes the ports.
 */
#include "CORE/Input/InpPS2.h"

#include <cstring>

#include "CORE/BLib/Msc.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libpad/Libpad.h"
#include "Host/Sif/Sif.h"

CPS2Controller gPhysicalPads[2];
// Only the first two rows are opened here: port 0 slot 0 and port 1 slot 0.
int gControllerMappings[8][2] = {{0, 0}, {1, 0}, {0, 2}, {0, 3}, {0, 1}, {1, 1}, {1, 2}, {1, 3}};
// In this map and the next, -1 means that no pad is assigned.
int gLogicalPadToPhysicalPadMap[2] = {-1, -1};
int gPhysicalPadToLogicalPadMap[2] = {-1, -1};
int iConnectedControllerCount = 0;
int bAssignPrimaryControllerOnXPress = 0;
cINPCONTEXT_PS2* gpContext = nullptr;
int InpPS2_ThreadID = -1;
int InpPS2_IntHandlerID = -1;
alignas(16) uint8_t InpPS2_ThreadStack[4096];
int bDemoVersion = 1;

namespace {

// A lower number is a higher priority in this kernel, so the woken pad thread runs ahead of the
// main thread at 2.
constexpr int kThreadPriority = 1;
constexpr int kMainThreadPriority = 2;
constexpr int kModeAnalog = 1;
constexpr int kModeLock = 3;
constexpr uint8_t kActAlign[6] = {0, 1, 255, 255, 255, 255};
constexpr float kDeadZone = 0.3f;

// Set once the modules are loaded and the pad library is started, so that the second pad skips
// both.
bool firstPadStarted = false;
bool g_moduleMissing = false;
// One reading buffer serves both pads: only the pad thread reads them.
alignas(64) unsigned char g_ReadBuffer[PAD_READ_SIZE];
// Indexed by physical pad, unlike the samples, and rebuilt on each pass.
bool g_CrossHeld[2];

struct MaskButton {
    uint16_t bit;
    int sampleButton;
};
constexpr MaskButton kMaskButtons[16] = {
    {0x0001, INP2S_L2},       {0x0002, INP2S_R2},     {0x0004, INP2S_L1},    {0x0008, INP2S_R1},
    {0x0010, INP2S_TRIANGLE}, {0x0020, INP2S_CIRCLE}, {0x0040, INP2S_CROSS}, {0x0080, INP2S_SQUARE},
    {0x0100, INP2S_SELECT},   {0x0200, INP2S_L3},     {0x0400, INP2S_R3},    {0x0800, INP2S_START},
    {0x1000, INP2S_UP},       {0x2000, INP2S_RIGHT},  {0x4000, INP2S_DOWN},  {0x8000, INP2S_LEFT},
};

bool loadPadModule(const char* name) {
    return sceSifLoadModule(GetCurrentPath(name), 0, "") >= 0;
}

// A stick byte (128 centre) as -1 to 1 beyond the dead zone.
float stickValue(uint8_t byte, bool flip) {
    // Byte 0 gives -1, 128 gives 0 and 255 gives about 0.992.
    float v = (static_cast<float>(byte) - 128.0f) / 128.0f;
    if (flip) {
        v = -v;
    }
    if (v < kDeadZone && v > -kDeadZone) {
        return 0.0f;
    }
    // Taking the dead zone off lets the value grow from 0 at its edge instead of jumping to 0.3.
    // The divisor is 1 - kDeadZone and has to follow it. Byte 192 is 0.5, so it comes out as 0.2 /
    // 0.7, about 0.29.
    return v > 0.0f ? (v - kDeadZone) / 0.7f : (v + kDeadZone) / 0.7f;
}

// Numbers go out in the order pads are found, so a lone pad in the second port becomes logical pad
// 0. The count is the next free index: callers must check that it is below 2.
void assignNextLogicalPad(int physical) {
    gLogicalPadToPhysicalPadMap[iConnectedControllerCount] = physical;
    gPhysicalPadToLogicalPadMap[physical] = iConnectedControllerCount;
    ++iConnectedControllerCount;
}

} // namespace

// A false return for an absent pad is not final. Its port stays open, and PADSampling keeps trying
// pads that have no logical number.
bool CPS2Controller::InitialiseController(int* port, int* slot) {
    std::memset(m_ActData, 0, sizeof m_ActData);
    std::memcpy(m_ActAlign, kActAlign, sizeof m_ActAlign);
    m_DigitalMask = 0;
    m_Phase = kPhaseIdentify;
    m_TerminalMode = 0;
    if (!firstPadStarted) {
        if (!loadPadModule("MODULES\\SIO2MAN.IRX")) {
            scePrintf("Can't load module sio2man\n");
            g_moduleMissing = true;
            return false;
        }
        if (!loadPadModule("MODULES\\PADMAN.IRX")) {
            scePrintf("Can't load module padman\n");
            g_moduleMissing = true;
            return false;
        }
        scePadInit(0);
        scePrintf("Initialised Pad Module\n");
        firstPadStarted = true;
    }
    m_Port = *port;
    m_Slot = *slot;
    scePadPortOpen(m_Port, m_Slot, m_PortBuffer);
    m_Closed = 0;
    scePrintf("Pad Initialised port=%d slot=%d opened\n", m_Port, m_Slot);
    int state;
    // The state says nothing about the pad while the library is still executing a command, so this
    // spins until it is done.
    do {
        state = scePadGetState(m_Port, m_Slot);
    } while (state == PAD_STATE_EXECCMD);
    return state != PAD_STATE_DISCONNECTED && state != PAD_STATE_ERROR;
}

// A state machine that takes at most a step per call, because the library's requests finish over
// later vertical blanks and the thread must not wait for them. A pad found in digital mode goes
// through 40 to 42 and is then identified again. An analog one goes from 70 towards 99, by way of
// motors and pressure where it has them.
bool CPS2Controller::GetControllerStates(unsigned char* buffer) {
    int state = scePadGetState(m_Port, m_Slot);
    // A pad plugged in again may be of another type, so losing it restarts the sequence. With no
    // kind set, UpdateController leaves the sample idle.
    if (state == PAD_STATE_DISCONNECTED || state == PAD_STATE_ERROR) {
        m_Phase = kPhaseIdentify;
        m_ModeKind = kKindNone;
    }
    switch (m_Phase) {
        case kPhaseIdentify: {
            if (state != PAD_STATE_STABLE && state != PAD_STATE_FOUND) {
                return false;
            }
            int id = scePadInfoMode(m_Port, m_Slot, PAD_INFO_CURRENT_ID, 0);
            if (id == 0) {
                return false;
            }
            int extended = scePadInfoMode(m_Port, m_Slot, PAD_INFO_CURRENT_EXID, 0);
            // An extended id, where the pad has one, takes the place of the basic id.
            if (extended >= 1) {
                id = extended;
            }
            if (id == PAD_ID_DIGITAL) {
                m_Phase = 40;
                // Set before the switch to analog is tried, so the buttons already work if the pad
                // has no other mode.
                m_ModeKind = kKindDigital;
            } else if (id == PAD_ID_ANALOG) {
                m_Phase = 70;
            } else {
                m_Phase = kPhaseDone;
            }
            return false;
        }
        case 40:
            // Index -1 asks for the number of modes the pad offers. With none there is nothing to
            // switch to, and the pad stays digital.
            if (scePadInfoMode(m_Port, m_Slot, PAD_INFO_ID_TABLE, -1) != 0) {
                m_Phase = 41;
                // A result of 1 means that the request was accepted, not that it is finished;
                // phase 42 waits for the outcome. A refused request is made again from phase 41.
                if (scePadSetMainMode(m_Port, m_Slot, kModeAnalog, kModeLock) == 1) {
                    m_Phase = 42;
                }
            } else {
                m_Phase = kPhaseDone;
            }
            break;
        case 41:
            if (scePadSetMainMode(m_Port, m_Slot, kModeAnalog, kModeLock) == 1) {
                m_Phase = 42;
            }
            break;
        case 42: {
            int request = scePadGetReqState(m_Port, m_Slot);
            if (request == PAD_REQ_FAILED) {
                m_Phase = 41;
            } else if (request == PAD_REQ_COMPLETE) {
                scePrintf("DualShock Pad: port=%d slot=%d [ analog locked  ]\n", m_Port, m_Slot);
                // The pad is identified afresh in its new mode, and if it now reports as analog it
                // goes on through phase 70.
                m_Phase = kPhaseIdentify;
                m_ModeKind = kKindAnalog;
                return false;
            }
            break;
        }
        case 70:
            if (scePadSetMainMode(m_Port, m_Slot, kModeAnalog, kModeLock) == 1) {
                m_Phase = 71;
            }
            if (scePadGetReqState(m_Port, m_Slot) == PAD_REQ_FAILED) {
                m_Phase = 70;
            }
            break;
        case 71:
            if (scePadGetReqState(m_Port, m_Slot) == PAD_REQ_COMPLETE) {
                m_ModeKind = kKindAnalog;
                // Index -1 asks for the number of motors; a pad without any is finished here. If
                // the alignment call is refused, the phase stays 71 and the next call repeats it.
                if (scePadInfoAct(m_Port, m_Slot, -1, 0) == 0) {
                    m_Phase = kPhaseDone;
                } else if (scePadSetActAlign(m_Port, m_Slot, m_ActAlign) == 0) {
                    scePrintf("DualShock2 Pad: Set actAlign failed!!!!!!!!!!!!\n");
                } else {
                    m_Phase = 72;
                    if (scePadGetReqState(m_Port, m_Slot) != PAD_REQ_BUSY) {
                        scePrintf("DualShock2 Pad: Set actAlign warning!!!!!!!!!!!!\n");
                    }
                }
            }
            break;
        case 72: {
            int request = scePadGetReqState(m_Port, m_Slot);
            if (request == PAD_REQ_FAILED) {
                m_Phase = 71;
            } else if (request == PAD_REQ_COMPLETE) {
                scePrintf("DualShock2 Pad: port=%d slot=%d [ motors enabled ]\n", m_Port, m_Slot);
                m_Phase = 73;
            }
            break;
        }
        case 73:
            // Pressure mode is requested just from pads that report support for it.
            m_Phase = scePadInfoPressMode(m_Port, m_Slot) == 1 ? 76 : kPhaseDone;
            break;
        case 76:
            if (scePadEnterPressMode(m_Port, m_Slot) == 1) {
                m_Phase = 77;
            }
            break;
        case 77: {
            int request = scePadGetReqState(m_Port, m_Slot);
            if (request == PAD_REQ_FAILED) {
                m_Phase = 76;
            } else if (request == PAD_REQ_COMPLETE) {
                m_Phase = kPhaseDone;
                scePrintf("DualShock2 Pad: port=%d slot=%d [pressure enabled]\n", m_Port, m_Slot);
                m_ModeKind = kKindPressure;
            }
            break;
        }
        default:
            break;
    }
    // Phases that leave the switch by break still allow a reading, so a stable pad can be used
    // before its sequence is done.
    if (state != PAD_STATE_STABLE) {
        return false;
    }
    return scePadRead(m_Port, m_Slot, buffer) > 0;
}

void CPS2Controller::UpdateController(CInp2ControllerState* state, unsigned char* buffer) {
    if (m_ModeKind == kKindNone) {
        return;
    }
    // The pad sends 0 for a pressed button, hence the inversion. Bytes 0xFF and 0xBF give 0xFFBF,
    // which inverts to 0x0040, CROSS. Only pressed buttons are written, so the sample must come in
    // zeroed.
    m_DigitalMask = static_cast<uint16_t>(~((buffer[2] << 8) | buffer[3]));
    for (const MaskButton& b : kMaskButtons) {
        if (m_DigitalMask & b.bit) {
            state->buttons[b.sampleButton] = 1;
        }
    }
    // The kinds are ordered, so this takes in pressure pads too; a digital pad's axes stay 0.
    // Stick bytes grow downwards, so the Y values are flipped to make up positive.
    if (m_ModeKind >= kKindAnalog) {
        state->axes[INP2S_RX] = stickValue(buffer[4], false);
        state->axes[INP2S_RY] = stickValue(buffer[5], true);
        state->axes[INP2S_LX] = stickValue(buffer[6], false);
        state->axes[INP2S_LY] = stickValue(buffer[7], true);
    }
    m_TerminalMode = buffer[1];
}

void CPS2Controller::ReleaseControllers() {
    // The flag starts at 1, so a port that was not opened is not closed, and a second call does
    // nothing.
    if (!m_Closed) {
        scePadPortClose(m_Port, m_Slot);
        m_Closed = 1;
    }
}

int CPS2Controller::SetRumble(INP_RUMBLE_MOTOR motor, float strength) {
    if (bDemoVersion) {
        return 1;
    }
    bool changed = false;
    if (motor == INP_RUMBLE_LARGE) {
        // Strength must lie between 0 and 1 to fit the byte; 0.5 gives 127. The small motor below
        // is on or off, and exactly 0.5 leaves it off.
        auto level = static_cast<uint8_t>(strength * 255.0f);
        if (level != m_ActData[1]) {
            m_ActData[1] = level;
            changed = true;
        }
    } else if (motor == INP_RUMBLE_SMALL) {
        uint8_t on = strength > 0.5f ? 1 : 0;
        if (on != m_ActData[0]) {
            m_ActData[0] = on;
            changed = true;
        }
    } else {
        return 1;
    }
    // Until its mode sequence is done a pad keeps the request and gets it with the next one.
    if (m_Phase != kPhaseDone || !changed) {
        return 1;
    }
    return scePadSetActDirect(m_Port, m_Slot, m_ActData) == 1 ? 1 : 0;
}

int cINPCONTEXT_PS2::Initialize(int, int) {
    if (gpContext) {
        return 1;
    }
    gpContext = this;
    cINPCONTEXT::pCurrent = this;
    for (int i = 0; i < 2; ++i) {
        gLogicalPadToPhysicalPadMap[i] = -1;
        gPhysicalPadToLogicalPadMap[i] = -1;
    }
    for (int p = 0; p < 2; ++p) {
        if (gPhysicalPads[p].InitialiseController(&gControllerMappings[p][0],
                                                  &gControllerMappings[p][1]) &&
            iConnectedControllerCount < 2) {
            assignNextLogicalPad(p);
        }
    }
    m_LastSamplingTime = mscGetTickMicro();
    // The ring is emptied and made current before the thread exists, because the thread's first
    // pass writes to it without waiting for a vertical blank.
    Reset();
    CInp2ControllerStateStack::m_gpCurrent = this;

    ThreadParam param{};
    param.entry = InpPS2ThreadEntry;
    param.stack = InpPS2_ThreadStack;
    param.stackSize = sizeof InpPS2_ThreadStack;
    param.initPriority = kThreadPriority;
    int thread = CreateThread(&param);
    if (thread >= 0) {
        InpPS2_ThreadID = thread;
        StartThread(thread, nullptr);
    }
    ChangeThreadPriority(GetThreadId(), kMainThreadPriority);
    // The handler comes after the thread, since it needs a thread id to wake.
    InpPS2_IntHandlerID = AddIntcHandler(INTC_VBLANK_E, InpPS2_EndVsynch, 0);
    EnableIntc(INTC_VBLANK_E);
    return 1;
}

int cINPCONTEXT_PS2::Release() {
    // Interrupts are off so that the handler cannot run while it is being removed. After that
    // nothing here wakes the thread, which must be gone before the ports it reads are closed.
    DIntr();
    if (InpPS2_IntHandlerID != -1) {
        RemoveIntcHandler(INTC_VBLANK_E, InpPS2_IntHandlerID);
        InpPS2_IntHandlerID = -1;
    }
    EIntr();
    if (InpPS2_ThreadID != -1) {
        // A sleeping thread cannot be deleted: it is stopped first.
        TerminateThread(InpPS2_ThreadID);
        DeleteThread(InpPS2_ThreadID);
        InpPS2_ThreadID = -1;
    }
    for (CPS2Controller& pad : gPhysicalPads) {
        pad.ReleaseControllers();
    }
    return 1;
}

int cINPCONTEXT_PS2::CountControlers() {
    return 1;
}

int cINPCONTEXT_PS2::SetRumble(int pad, INP_RUMBLE_MOTOR motor, float strength) {
    if (pad < 0 || pad > 1 || gLogicalPadToPhysicalPadMap[pad] < 0) {
        return 0;
    }
    return gPhysicalPads[gLogicalPadToPhysicalPadMap[pad]].SetRumble(motor, strength);
}

void cINPCONTEXT_PS2::PADSampling() {
    // One time stamp serves both pads, so the samples of a slot belong together.
    uint64_t now = mscGetTickMicro();
    bool room = HasRoom();
    if (iConnectedControllerCount < 2) {
        for (int p = 0; p < 2 && iConnectedControllerCount < 2; ++p) {
            // The call also moves the mode sequence on, so a pad plugged in later is brought up
            // here and gets its logical number with its first successful reading.
            if (gPhysicalPadToLogicalPadMap[p] == -1 &&
                gPhysicalPads[p].GetControllerStates(g_ReadBuffer)) {
                assignNextLogicalPad(p);
            }
        }
    }
    g_CrossHeld[0] = g_CrossHeld[1] = false;
    if (room) {
        // A logical pad without a physical one reads as idle, not as the sample a lap ago.
        std::memset(GetWriteSlot(), 0, sizeof(CInp2ControllerState) * kStatesPerSlot);
    }
    for (int p = 0; p < 2; ++p) {
        CInp2ControllerState state{};
        state.time = now;
        int logical = gPhysicalPadToLogicalPadMap[p];
        if (logical < 0) {
            continue;
        }
        CPS2Controller& pad = gPhysicalPads[p];
        if (pad.GetControllerStates(g_ReadBuffer)) {
            pad.UpdateController(&state, g_ReadBuffer);
            if (bAssignPrimaryControllerOnXPress && (state.buttons[INP2S_CROSS] & INP_BIT_HELD)) {
                g_CrossHeld[p] = true;
            }
        } else {
            // An unreadable pad still gives a stamped sample, idle apart from this byte.
            state.buttons[INP2S_NOTREADABLE] = 1;
        }
        if (room) {
            GetWriteSlot()[logical] = state;
        }
    }
    EndWrite();
    // Runs after the slot is finished, so a swap takes effect from the next sample. If physical
    // pad 1 is logical pad 1 and presses CROSS, both maps go from {0, 1} to {1, 0}. The first
    // press by either pad ends the choice; if both press in the same pass, logical pad 1 wins.
    if (bAssignPrimaryControllerOnXPress) {
        int second = gLogicalPadToPhysicalPadMap[1];
        int first = gLogicalPadToPhysicalPadMap[0];
        if (second >= 0 && g_CrossHeld[second]) {
            gLogicalPadToPhysicalPadMap[0] = second;
            gLogicalPadToPhysicalPadMap[1] = first;
            int p0 = gPhysicalPadToLogicalPadMap[0];
            gPhysicalPadToLogicalPadMap[0] = gPhysicalPadToLogicalPadMap[1];
            gPhysicalPadToLogicalPadMap[1] = p0;
            bAssignPrimaryControllerOnXPress = 0;
        } else if (first >= 0 && g_CrossHeld[first]) {
            bAssignPrimaryControllerOnXPress = 0;
        }
    }
    m_LastSamplingTime = now;
}

int InpPS2_EndVsynch(int) {
    if (InpPS2_ThreadID == -1) {
        return -1;
    }
    // This runs inside an interrupt, where the kernel requires the i form of the call.
    iWakeupThread(InpPS2_ThreadID);
    return 0;
}

void InpPS2ThreadEntry(void*) {
    for (;;) {
        if (gpContext) {
            gpContext->PADSampling();
        }
        // The kernel counts wakeups, so one that arrives during a pass makes this return at once.
        SleepThread();
    }
}

// The maps and the count are reset together, because the count is the index of the next map entry
// to fill.
void InpPS2_ResetGlobals() {
    for (CPS2Controller& pad : gPhysicalPads) {
        pad = CPS2Controller{};
    }
    for (int i = 0; i < 2; ++i) {
        gLogicalPadToPhysicalPadMap[i] = -1;
        gPhysicalPadToLogicalPadMap[i] = -1;
    }
    iConnectedControllerCount = 0;
    bAssignPrimaryControllerOnXPress = 0;
    gpContext = nullptr;
    cINPCONTEXT::pCurrent = nullptr;
    CInp2ControllerStateStack::m_gpCurrent = nullptr;
    InpPS2_ThreadID = -1;
    InpPS2_IntHandlerID = -1;
    bDemoVersion = 1;
    firstPadStarted = false;
    g_moduleMissing = false;
}

bool InpPS2_ModuleMissing() {
    return g_moduleMissing;
}
