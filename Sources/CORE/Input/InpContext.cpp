/*
 * Turns the pad thread's raw samples into the controller records a frame works with. The writer
 * fills a slot and calls EndWrite, which adds the edges and publishes it. BeginFrameUpdate fixes
 * where the frame's samples end, a merge folds those from the read index to that point into one
 * record, and EndFrameUpdate gives the slots back. The Inp2_ functions reach the same ring through
 * m_gpCurrent and yield 0 or null while it is unset.
 */
#include <cmath>
#include <cstring>

#include "CORE/BLib/Msc.h"
#include "CORE/Input/Inp.h"

CInp2ControllerStateStack* CInp2ControllerStateStack::m_gpCurrent = nullptr;

namespace {

// With a power-of-two slot count, masking wraps an index in both directions: 63 + 1 gives 0, and 0
// - 1 gives 63.
constexpr uint32_t kMask = CInp2ControllerStateStack::kSlotCount - 1;
static_assert((CInp2ControllerStateStack::kSlotCount & kMask) == 0);

// Record button index of each raw sample button byte.
constexpr int kRecordButtonOfSample[INP2S_NOTREADABLE + 1] = {
    INP2_START, INP2_SELECT, INP2_L1,   INP2_R1,     INP2_L3,       INP2_R3,
    INP2_CROSS, INP2_CIRCLE, INP2_L2,   INP2_SQUARE, INP2_TRIANGLE, INP2_R2,
    INP2_UP,    INP2_DOWN,   INP2_LEFT, INP2_RIGHT,  INP2_STATUS,   INP2_NOTREADABLE,
};

constexpr float kActivityThreshold = 0.1f;

} // namespace

CInp2ControllerStateStack::CInp2ControllerStateStack() : m_pContext(nullptr) {
    mscInitializeModule();
    Reset();
}

// Equal indices mean an empty ring. Zeroing the slots makes the one before slot 0 read as
// released, so a button held in the first sample counts as touched.
void CInp2ControllerStateStack::Reset() {
    m_WriteIndex = 0;
    m_ReadIndex = 0;
    m_EndOfFrameIndex = 0;
    std::memset(m_Ring, 0, sizeof m_Ring);
    uint64_t now = mscGetTickMicro();
    for (uint64_t& t : m_LastActivity) {
        t = now;
    }
}

void CInp2ControllerStateStack::EndWrite() {
    uint32_t write = m_WriteIndex;
    uint32_t previous = (write - 1) & kMask;
    for (int s = 0; s < kStatesPerSlot; ++s) {
        CInp2ControllerState& now = m_Ring[write][s];
        const CInp2ControllerState& before = m_Ring[previous][s];
        bool active = false;
        for (int b = 0; b < INP2S_BUTTON_COUNT; ++b) {
            bool held = now.buttons[b] & INP_BIT_HELD;
            bool wasHeld = before.buttons[b] & INP_BIT_HELD;
            if (held != wasHeld) {
                // A press turns 1 into 3 and a release turns 0 into 4; a byte held in both samples
                // stays 1.
                now.buttons[b] |= held ? INP_BIT_TOUCHED : INP_BIT_RELEASED;
                active = true;
            }
        }
        for (float v : now.axes) {
            if (std::fabs(v) > kActivityThreshold) {
                active = true;
            }
        }
        if (active) {
            m_LastActivity[s] = now.time;
        }
    }
    // The index advances last, so that a frame does not take in a slot whose edges are still being
    // set.
    m_WriteIndex = (write + 1) & kMask;
}

// Takes over the held bit alone: a sample byte of 3 becomes 1 and a 4 becomes 0. Magnitudes, axis
// bytes and the pad number are left at 0.
int CInp2ControllerStateStack::Convert(sINPCONTROLER* record, const CInp2ControllerState* state) {
    std::memset(record, 0, sizeof *record);
    for (int b = 0; b <= INP2S_NOTREADABLE; ++b) {
        if (state->buttons[b] & INP_BIT_HELD) {
            record->buttons[kRecordButtonOfSample[b]] = 1;
        }
    }
    record->sticks[INP_AXE_LEFT][INP_STICK_X] = state->axes[INP2S_LX];
    record->sticks[INP_AXE_LEFT][INP_STICK_Y] = state->axes[INP2S_LY];
    record->sticks[INP_AXE_RIGHT][INP_STICK_X] = state->axes[INP2S_RX];
    record->sticks[INP_AXE_RIGHT][INP_STICK_Y] = state->axes[INP2S_RY];
    return 1;
}

// Starts from the records saved by BeginFrameUpdate and leaves the read index alone, so a partial
// update can be followed by a full one in the same frame from the same starting state.
int CInp2ControllerStateStack::merge(cINPCONTEXT* context, bool limited, uint64_t timeLimit) {
    if (context) {
        m_pContext = context;
    }
    if (!m_pContext) {
        return 0;
    }
    m_pContext->ResetControllerStates();
    uint32_t count = GetSampleCount();
    sINPCONTROLER sum{};
    uint32_t merged = 0;
    for (; merged < count; ++merged) {
        const CInp2ControllerState& state = m_Ring[(m_ReadIndex + merged) & kMask][0];
        // Samples lie in time order, so the first late one ends the merge: with stamps 1000, 4000
        // and 7000 and a limit of 5000, two are used.
        if (limited && state.time > timeLimit) {
            break;
        }
        sINPCONTROLER one;
        Convert(&one, &state);
        for (int b = 0; b < INP2_BUTTON_COUNT; ++b) {
            // The status byte is not carried into the frame.
            if (b != INP2_STATUS) {
                // The OR keeps a tap shorter than a frame: held bytes 0, 1, 0 give 1. The sticks
                // below take the newest sample instead.
                sum.buttons[b] |= one.buttons[b];
            }
        }
        for (int s = 0; s < 2; ++s) {
            sum.sticks[s][INP_STICK_X] = one.sticks[s][INP_STICK_X];
            sum.sticks[s][INP_STICK_Y] = one.sticks[s][INP_STICK_Y];
        }
    }
    if (merged == 0) {
        // No new sample: the frame keeps the last one consumed.
        Convert(&sum, &m_Ring[(m_ReadIndex - 1) & kMask][0]);
    }
    cINPCONTEXT::SetControlerState(INP_UPDATE_DEFAULT, &sum, 0);
    return 1;
}

int CInp2ControllerStateStack::UpdateControllers(INP_UPDATE_TYPE, cINPCONTEXT* context) {
    return merge(context, false, 0);
}

int CInp2ControllerStateStack::PartialUpdateControllers(unsigned long timeLimit,
                                                        cINPCONTEXT* context) {
    return merge(context, true, timeLimit);
}

CInp2ControllerState* CInp2ControllerStateStack::GetControllerState(unsigned pad, int sample) {
    return &m_Ring[(m_ReadIndex + static_cast<uint32_t>(sample)) & kMask][pad];
}

cINPCONTEXT::cINPCONTEXT() {
    pCurrent = nullptr;
    ResetControllers();
}

int cINPCONTEXT::ResetControllers() {
    std::memset(inpControlers, 0, sizeof inpControlers);
    std::memset(m_PreviousFrame, 0, sizeof m_PreviousFrame);
    return 1;
}

int cINPCONTEXT::BeginFrameUpdate() {
    std::memcpy(m_PreviousFrame, inpControlers, sizeof m_PreviousFrame);
    // The pad thread goes on writing, so samples that arrive later wait for the next frame. With
    // read index 62 and end 1 the count wraps to 3.
    m_EndOfFrameIndex = m_WriteIndex;
    return 1;
}

int cINPCONTEXT::EndFrameUpdate() {
    // Moves to the frame's end and not to the write index, which may already be further on.
    m_ReadIndex = m_EndOfFrameIndex;
    return 1;
}

int cINPCONTEXT::ResetControllerStates() {
    std::memcpy(inpControlers, m_PreviousFrame, sizeof m_PreviousFrame);
    return 1;
}

int Inp2_GetSampleCount() {
    CInp2ControllerStateStack* ring = CInp2ControllerStateStack::m_gpCurrent;
    return ring ? static_cast<int>(ring->GetSampleCount()) : 0;
}

CInp2ControllerState* Inp2_GetControllerState(unsigned int pad, int sample) {
    CInp2ControllerStateStack* ring = CInp2ControllerStateStack::m_gpCurrent;
    return ring ? ring->GetControllerState(pad, sample) : nullptr;
}

int Inp2_Convert(sINPCONTROLER* record, const CInp2ControllerState* state) {
    return CInp2ControllerStateStack::m_gpCurrent
               ? CInp2ControllerStateStack::Convert(record, state)
               : 0;
}

int Inp2_UpdateControllersFull() {
    CInp2ControllerStateStack* ring = CInp2ControllerStateStack::m_gpCurrent;
    // A null context makes merge use the one it was last given, so this returns 0 until an update
    // has supplied one.
    return ring ? ring->UpdateControllers(INP_UPDATE_DEFAULT, nullptr) : 0;
}

int Inp2_UpdateControllersPartial(unsigned long timeLimit) {
    CInp2ControllerStateStack* ring = CInp2ControllerStateStack::m_gpCurrent;
    return ring ? ring->PartialUpdateControllers(timeLimit, nullptr) : 0;
}
