#pragma once
// Recognises one expected gesture of the first controller's movement stick at a time: a single
// push in one of eight directions, a half circle or a full circle, either way round. The holder
// resets it to the gesture it expects and polls it once a frame.

#include <cstdint>

// Index of a gesture in the table: 0..7 full circles, 8..15 half circles, 16..23 single pushes.
using ZVBHV_COMBOSNG_ATOMIC = int32_t;

// The stick's direction as the recogniser classifies it.
enum ZVBHV_COMBOSNG_DIR : int32_t {
    ZVBHV_COMBOSNG_RIGHT = 0, // +x
    ZVBHV_COMBOSNG_LEFT = 1,  // -x
    ZVBHV_COMBOSNG_NEG_Y = 2, // -y
    ZVBHV_COMBOSNG_POS_Y = 3, // +y
    ZVBHV_COMBOSNG_RIGHT_POS_Y = 4,
    ZVBHV_COMBOSNG_LEFT_NEG_Y = 5,
    ZVBHV_COMBOSNG_RIGHT_NEG_Y = 6,
    ZVBHV_COMBOSNG_LEFT_POS_Y = 7,
    ZVBHV_COMBOSNG_CENTRED = 8,
    ZVBHV_COMBOSNG_UNCHANGED = 9,
    ZVBHV_COMBOSNG_WAITING = 10, // after a reset, until the stick is centred
};

constexpr int ZVBHV_COMBOSNG_GESTURES = 24;
// The first single push; gesture ZVBHV_COMBOSNG_PUSH + d is a push in direction d.
constexpr ZVBHV_COMBOSNG_ATOMIC ZVBHV_COMBOSNG_PUSH = 16;

// The holder resets it to the gesture it expects before the first poll.
class ZVBhv_CombosNG {
public:
    // Step count, then up to nine direction codes (unused cells 0).
    static const int32_t StickAtomic[ZVBHV_COMBOSNG_GESTURES][10];

    // A gesture out of the table is refused with a trace and leaves the recogniser as it was.
    void Reset(ZVBHV_COMBOSNG_ATOMIC gesture) { StickResetData(gesture); }
    // -1 while the gesture is incomplete (and in a frame without a controller sample), 0 for a
    // wrong direction, 1 once the gesture is complete.
    int GetState();

    void StickResetData(ZVBHV_COMBOSNG_ATOMIC gesture);
    void StickFillInput();
    int StickFillState();
    int StickGetState();

    float StickX = 0.0f;
    float StickY = 0.0f;
    float LastStepX = 0.0f;
    float LastStepY = 0.0f;
    int32_t State = ZVBHV_COMBOSNG_WAITING;
    ZVBHV_COMBOSNG_ATOMIC Gesture = 0;
    int32_t Step = 0;
};
static_assert(sizeof(ZVBhv_CombosNG) == 28);
