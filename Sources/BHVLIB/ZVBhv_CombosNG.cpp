/*
 * Compares the movement stick with one row of a direction table, one change of direction at a
 * time. For each sample GetState reads the axes, reduces them to a direction code in State and
 * matches that code against the row's cell at Step, so the three helpers must run in this order.
 * Step and the last quantised position survive between calls, which lets a gesture span many
 * frames. After a reset nothing is matched until the stick has been seen centred, so a push held
 * from earlier does not count.
 */
#include "BHVLIB/ZVBhv_CombosNG.h"

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Input/Inp.h"

// Going 0, 4, 3, 7, 1, 5, 2, 6 and back to 0 turns the stick the way of increasing angle.
const int32_t ZVBhv_CombosNG::StickAtomic[ZVBHV_COMBOSNG_GESTURES][10] = {
    {9, 0, 4, 3, 7, 1, 5, 2, 6, 0}, {9, 1, 5, 2, 6, 0, 4, 3, 7, 1}, {9, 2, 6, 0, 4, 3, 7, 1, 5, 2},
    {9, 3, 7, 1, 5, 2, 6, 0, 4, 3}, {9, 0, 6, 2, 5, 1, 7, 3, 4, 0}, {9, 1, 7, 3, 4, 0, 6, 2, 5, 1},
    {9, 3, 4, 0, 6, 2, 5, 1, 7, 3}, {9, 2, 5, 1, 7, 3, 4, 0, 6, 2}, {5, 1, 5, 2, 6, 0, 0, 0, 0, 0},
    {5, 0, 4, 3, 7, 1, 0, 0, 0, 0}, {5, 3, 7, 1, 5, 2, 0, 0, 0, 0}, {5, 2, 6, 0, 4, 3, 0, 0, 0, 0},
    {5, 1, 7, 3, 4, 0, 0, 0, 0, 0}, {5, 0, 6, 2, 5, 1, 0, 0, 0, 0}, {5, 2, 5, 1, 7, 3, 0, 0, 0, 0},
    {5, 3, 4, 0, 6, 2, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 3, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 4, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, 5, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 6, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 7, 0, 0, 0, 0, 0, 0, 0, 0},
};

namespace {

// Values short of 0.8 either way become 0. A diagonal therefore needs both axes at 0.8 or beyond:
// (0.9, 0.85) is one, while (0.7, 0.7) reads as centred.
float quantise(float v) {
    if (v >= 0.8f) {
        return 1.0f;
    }
    return v <= -0.8f ? -1.0f : 0.0f;
}

// Expects quantised axes; on raw values the exact comparisons with 0 would turn the slightest
// drift into a diagonal.
int directionOf(float x, float y) {
    if (x > 0.0f) {
        return y > 0.0f ? ZVBHV_COMBOSNG_RIGHT_POS_Y
                        : (y < 0.0f ? ZVBHV_COMBOSNG_RIGHT_NEG_Y : ZVBHV_COMBOSNG_RIGHT);
    }
    if (x < 0.0f) {
        return y > 0.0f ? ZVBHV_COMBOSNG_LEFT_POS_Y
                        : (y < 0.0f ? ZVBHV_COMBOSNG_LEFT_NEG_Y : ZVBHV_COMBOSNG_LEFT);
    }
    return y > 0.0f ? ZVBHV_COMBOSNG_POS_Y
                    : (y < 0.0f ? ZVBHV_COMBOSNG_NEG_Y : ZVBHV_COMBOSNG_CENTRED);
}

// A diagonal tolerates its two orthogonal neighbours, so a sweep that cuts a corner still
// counts; two diagonals never stand in for each other.
bool isNeighbour(int diagonal, int other) {
    switch (diagonal) {
        case ZVBHV_COMBOSNG_RIGHT_POS_Y:
            return other == ZVBHV_COMBOSNG_RIGHT || other == ZVBHV_COMBOSNG_POS_Y;
        case ZVBHV_COMBOSNG_LEFT_NEG_Y:
            return other == ZVBHV_COMBOSNG_LEFT || other == ZVBHV_COMBOSNG_NEG_Y;
        case ZVBHV_COMBOSNG_RIGHT_NEG_Y:
            return other == ZVBHV_COMBOSNG_RIGHT || other == ZVBHV_COMBOSNG_NEG_Y;
        case ZVBHV_COMBOSNG_LEFT_POS_Y:
            return other == ZVBHV_COMBOSNG_LEFT || other == ZVBHV_COMBOSNG_POS_Y;
        default:
            return false;
    }
}

// Tried both ways round because isNeighbour wants the diagonal first. Expecting right, a
// right-and-up push passes; expecting up, a plain right push does not.
bool matches(int state, int expected) {
    return state == expected || isNeighbour(state, expected) || isNeighbour(expected, state);
}

} // namespace

void ZVBhv_CombosNG::StickResetData(ZVBHV_COMBOSNG_ATOMIC gesture) {
    if (gesture < 0 || gesture >= ZVBHV_COMBOSNG_GESTURES) {
        hlpERROR("no stick gesture %d", int(gesture));
        return;
    }
    Gesture = gesture;
    State = ZVBHV_COMBOSNG_WAITING;
    Step = 0;
    // With the last position at zero, the first centred sample reads as unchanged. Read as
    // centred, it would be compared with the row and fail the gesture.
    LastStepX = 0.0f;
    LastStepY = 0.0f;
}

int ZVBhv_CombosNG::GetState() {
    const int samples = Inp2_GetSampleCount();
    for (int i = 0; i < samples; ++i) {
        StickFillInput();
        StickFillState();
        const int result = StickGetState();
        if (result != -1) {
            return result;
        }
    }
    return -1;
}

void ZVBhv_CombosNG::StickFillInput() {
    const ZVBhv_Input& input = ZVBhv_GameManager::Input;
    StickX = input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X);
    StickY = input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y);
}

int ZVBhv_CombosNG::StickFillState() {
    const float x = quantise(StickX);
    const float y = quantise(StickY);
    const bool centred = x == 0.0f && y == 0.0f;
    if (State == ZVBHV_COMBOSNG_WAITING && !centred) {
        return State;
    }
    // A direction that is held counts once; only a change reaches the table.
    if (x == LastStepX && y == LastStepY) {
        State = ZVBHV_COMBOSNG_UNCHANGED;
    } else {
        LastStepX = x;
        LastStepY = y;
        State = directionOf(x, y);
    }
    return State;
}

int ZVBhv_CombosNG::StickGetState() {
    if (State == ZVBHV_COMBOSNG_UNCHANGED || State == ZVBHV_COMBOSNG_WAITING) {
        return -1;
    }
    // A gesture written past the table, or complete and polled again without a reset, has
    // nothing left to match.
    if (Gesture < 0 || Gesture >= ZVBHV_COMBOSNG_GESTURES) {
        return -1;
    }
    const int32_t* row = StickAtomic[Gesture];
    if (Step < 0 || Step >= row[0]) {
        return -1;
    }
    // Letting the stick return to the centre halfway fails here too, since no row holds the
    // centred code. Step stays as it was, so starting over takes a reset.
    if (!matches(State, row[1 + Step])) {
        return 0;
    }
    ++Step;
    // Row 8 is {5, 1, 5, 2, 6, 0}: it expects left first, and the fifth match brings Step to 5,
    // equal to row[0], which completes it.
    return Step == row[0] ? 1 : -1;
}
