/*
 * Keeps a record per pad of held, touched and released bits for buttons and stick axes, along with
 * the stick values. SetControlerState turns raw readings into these bits, and an edge stays
 * latched until a query consumes it, so a short press survives until it is asked for. The INP_
 * queries work on the global record, the PINP_ ones on a caller's copy taken with PINP_COPY.
 */
#include "CORE/Input/Inp.h"

#include <cmath>
#include <cstring>

sINPCONTROLER inpControlers[2];
cINPCONTEXT* cINPCONTEXT::pCurrent = nullptr;

namespace {

int bit(uint8_t value, uint8_t mask) {
    return (value & mask) ? 1 : 0;
}

// Reports an edge bit and clears it.
int consume(uint8_t& value, uint8_t mask) {
    int was = bit(value, mask);
    value = static_cast<uint8_t>(value & ~mask);
    return was;
}

// Reports an edge bit of a copy and clears it there and in the copy's global record.
int consumeBoth(uint8_t& copyValue, uint8_t& globalValue, uint8_t mask) {
    // The answer comes from the copy; the global bit goes too, so a later copy does not report the
    // same edge again.
    globalValue = static_cast<uint8_t>(globalValue & ~mask);
    return consume(copyValue, mask);
}

// Sets an edge bit only when the held state changes, so three updates with a button down give one
// touch. Edges are not cleared here: a press and release between two queries leaves both bits set.
void applyEdge(uint8_t& value, bool down) {
    if (down) {
        if (!(value & INP_BIT_HELD)) {
            value |= INP_BIT_TOUCHED;
        }
        value |= INP_BIT_HELD;
    } else {
        if (value & INP_BIT_HELD) {
            value |= INP_BIT_RELEASED;
        }
        value = static_cast<uint8_t>(value & ~INP_BIT_HELD);
    }
}

} // namespace

void PINP_RESET(sINPCONTROLER* copy, int pad) {
    // The consuming queries use this index to find the global record, so it must be 0 or 1.
    copy->pad = pad;
    std::memset(copy->buttons, 0, sizeof copy->buttons);
    std::memset(copy->sticks, 0, sizeof copy->sticks);
    std::memset(copy->axes, 0, sizeof copy->axes);
}

void PINP_COPY(sINPCONTROLER* copy, int pad) {
    *copy = inpControlers[pad];
    // Set from the argument so that consuming queries on the copy reach the right global record,
    // whatever its own pad field holds.
    copy->pad = pad;
}

void INP_RESET(int pad) {
    PINP_RESET(&inpControlers[pad], pad);
}

// Held is a level, not an edge: asking does not clear it.
int PINP_BTN_PRESSED(const sINPCONTROLER* copy, int button) {
    return bit(copy->buttons[button], INP_BIT_HELD);
}
int PINP_BTN_TOUCHED(sINPCONTROLER* copy, int button) {
    return consumeBoth(copy->buttons[button], inpControlers[copy->pad].buttons[button],
                       INP_BIT_TOUCHED);
}
int PINP_BTN_RELEASED(sINPCONTROLER* copy, int button) {
    return consumeBoth(copy->buttons[button], inpControlers[copy->pad].buttons[button],
                       INP_BIT_RELEASED);
}
int PINP_AXE_PRESSED(const sINPCONTROLER* copy, int stick, int component) {
    return bit(copy->axes[stick][component], INP_BIT_HELD);
}
int PINP_AXE_TOUCHED(sINPCONTROLER* copy, int stick, int component) {
    return consumeBoth(copy->axes[stick][component],
                       inpControlers[copy->pad].axes[stick][component], INP_BIT_TOUCHED);
}
int PINP_AXE_RELEASED(sINPCONTROLER* copy, int stick, int component) {
    return consumeBoth(copy->axes[stick][component],
                       inpControlers[copy->pad].axes[stick][component], INP_BIT_RELEASED);
}
float PINP_GET_AXE(const sINPCONTROLER* copy, int stick, int component) {
    return copy->sticks[stick][component];
}
float PINP_GET_AXE_MAGNITUDE(const sINPCONTROLER* copy, int stick) {
    // Slot 2 holds the length that SetControlerState computes from slots 0 and 1.
    return copy->sticks[stick][2];
}

int INP_BTN_PRESSED(int pad, int button) {
    return PINP_BTN_PRESSED(&inpControlers[pad], button);
}
int INP_BTN_TOUCHED(int pad, int button) {
    return consume(inpControlers[pad].buttons[button], INP_BIT_TOUCHED);
}
int INP_BTN_RELEASED(int pad, int button) {
    return consume(inpControlers[pad].buttons[button], INP_BIT_RELEASED);
}
int INP_AXE_PRESSED(int pad, int stick, int component) {
    return PINP_AXE_PRESSED(&inpControlers[pad], stick, component);
}
int INP_AXE_TOUCHED(int pad, int stick, int component) {
    return consume(inpControlers[pad].axes[stick][component], INP_BIT_TOUCHED);
}
int INP_AXE_RELEASED(int pad, int stick, int component) {
    return consume(inpControlers[pad].axes[stick][component], INP_BIT_RELEASED);
}
float INP_GET_AXE(int pad, int stick, int component) {
    return PINP_GET_AXE(&inpControlers[pad], stick, component);
}
float INP_GET_AXE_MAGNITUDE(int pad, int stick) {
    return PINP_GET_AXE_MAGNITUDE(&inpControlers[pad], stick);
}

// Merges a reading into the pad's record. The update type is ignored and the result is 1 in every
// case; pad must be 0 or 1.
int cINPCONTEXT::SetControlerState(INP_UPDATE_TYPE, sINPCONTROLER* source, unsigned int pad) {
    sINPCONTROLER& record = inpControlers[pad];
    // Without a source only the magnitudes are refreshed: reading the record's own latched
    // bits as "down" would invent presses.
    if (source) {
        for (int b = 0; b < INP2_BUTTON_COUNT; ++b) {
            applyEdge(record.buttons[b], source->buttons[b] != 0);
        }
        for (int s = 0; s < 2; ++s) {
            for (int c = 0; c < 2; ++c) {
                float v = source->sticks[s][c];
                // Any nonzero value counts as down, so no dead zone is applied here and a resting
                // axis must read exactly 0.
                applyEdge(record.axes[s][c], v != 0.0f);
                record.sticks[s][c] = v;
            }
        }
    }
    for (auto& stick : record.sticks) {
        float squared = stick[0] * stick[0] + stick[1] * stick[1];
        // Capped at 1 because a diagonal can exceed it: (1, 1) would give about 1.41, while (0.3,
        // 0.4) gives 0.5.
        stick[2] = std::sqrt(squared < 1.0f ? squared : 1.0f);
    }
    return 1;
}

// Returns 0 without a current context or for a negative strength; strengths above 1 are lowered to
// 1, and otherwise the context's own result is passed on.
int inpRumbleSet(int pad, INP_RUMBLE_MOTOR motor, float strength) {
    cINPCONTEXT* context = cINPCONTEXT::pCurrent;
    if (!context || strength < 0.0f) {
        return 0;
    }
    if (strength > 1.0f) {
        strength = 1.0f;
    }
    return context->SetRumble(pad, motor, strength);
}
