#pragma once
// The console's pads: the input context that opens them and runs the pad thread, woken at
// the end of every vertical blank to write one slot of the sample ring, and one physical pad
// driven through the pad library.

#include <cstdint>

#include "CORE/Input/Inp.h"

// One physical pad.
class CPS2Controller {
public:
    // Phases of bringing a pad into its best mode.
    static constexpr int kPhaseIdentify = 0;
    static constexpr int kPhaseDone = 99;
    // Mode kinds.
    static constexpr int kKindNone = 0;
    static constexpr int kKindDigital = 1;
    static constexpr int kKindAnalog = 2;
    static constexpr int kKindPressure = 3;

    // Loads the pad modules once, then opens the port; false when the pad cannot be used.
    bool InitialiseController(int* port, int* slot);
    // One step of the mode sequence, then the reading; true when a reading was made.
    bool GetControllerStates(unsigned char* buffer);
    // A reading into a zeroed, stamped sample.
    void UpdateController(CInp2ControllerState* state, unsigned char* buffer);
    void ReleaseControllers();
    int SetRumble(INP_RUMBLE_MOTOR motor, float strength);

    int32_t m_Port = 0;
    int32_t m_Slot = 0;
    uint16_t m_DigitalMask = 0;
    int32_t m_Phase = kPhaseIdentify;
    int32_t m_TerminalMode = 0;
    int32_t m_ModeKind = kKindNone;
    int32_t m_Closed = 1;
    alignas(64) uint8_t m_PortBuffer[256] = {};
    uint8_t m_ActData[6] = {};
    uint8_t m_ActAlign[6] = {};
};

class cINPCONTEXT_PS2 : public cINPCONTEXT {
public:
    int Initialize(int, int) override;
    int Release() override;
    int CountControlers() override;
    int SetRumble(int pad, INP_RUMBLE_MOTOR motor, float strength) override;
    // Per-frame update of the start-up loop and the movie player: nothing to do.
    void Update() {}
    // One sampling pass (the pad thread's body).
    void PADSampling();

    uint64_t m_LastSamplingTime = 0;
};

extern CPS2Controller gPhysicalPads[2];
// Port and slot of each physical pad.
extern int gControllerMappings[8][2];
extern int gLogicalPadToPhysicalPadMap[2];
extern int gPhysicalPadToLogicalPadMap[2];
extern int iConnectedControllerCount;
// Set by the boot screen (interrupts disabled around the write): the pad that presses CROSS
// first becomes logical pad 0.
extern int bAssignPrimaryControllerOnXPress;
extern cINPCONTEXT_PS2* gpContext;
extern int InpPS2_ThreadID;
extern int InpPS2_IntHandlerID;
extern uint8_t InpPS2_ThreadStack[4096];
// No rumble reaches the pads while it is set: 1 in this edition.
extern int bDemoVersion;

// Whether a controller module could not be loaded during the run: the run goes on without
// pads, and its end reports the failure.
bool InpPS2_ModuleMissing();

int InpPS2_EndVsynch(int cause);
void InpPS2ThreadEntry(void*);

// For tests: the module's globals as at program start (a thread or handler already made is
// left to the kernel's own reset).
void InpPS2_ResetGlobals();
