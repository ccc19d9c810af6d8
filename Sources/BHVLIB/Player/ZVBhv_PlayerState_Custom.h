#pragma once
// One of the player's states; its behaviour comes with the player states. Level scripts and
// cut-scenes drive it through a short stack of instructions the player pushes.

#include <cstdint>

#include "BHVLIB/Player/PlayerStatePending.h"

enum ZVBHV_PLR_ST_CUSTOM_INST_TYPE : uint32_t {
    ZVBHV_PLR_ST_CUSTOM_PLAYANIM = 0,
    ZVBHV_PLR_ST_CUSTOM_SETPOSITION = 1,
    ZVBHV_PLR_ST_CUSTOM_SETDIRECTION = 2,
    ZVBHV_PLR_ST_CUSTOM_SETVOLUME = 3,
    ZVBHV_PLR_ST_CUSTOM_SETVISIBILITY = 4,
    ZVBHV_PLR_ST_CUSTOM_SETSTATE = 5,
    ZVBHV_PLR_ST_CUSTOM_SETCAMERA = 6,
    ZVBHV_PLR_ST_CUSTOM_SETCLOSEUP = 7,
    ZVBHV_PLR_ST_CUSTOM_SETENTITY = 8,
    ZVBHV_PLR_ST_CUSTOM_PLAYCUTSCENE = 9,
    ZVBHV_PLR_ST_CUSTOM_END = 10,
};

constexpr int ZVBHV_PLR_ST_CUSTOM_STACK = 10;

struct sZVBHVPLRCUSTOMINST {
    uint32_t Type;
    uint32_t Args[4];
};
static_assert(sizeof(sZVBHVPLRCUSTOMINST) == 20);

class ZVBhv_PlayerState_Custom
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_NO_SETTINGS,
                                       ZVBHV_PLR_VOLUME_KEPT> {
public:
    // Scripts decide how many instructions a sequence pushes: one past the stack is refused
    // with a trace (answers 0) rather than written past it.
    int PushStack(uint32_t type, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
    // Empties the stack at the start of a sequence.
    void InitStack();

    int32_t Count = 0;
    sZVBHVPLRCUSTOMINST Stack[ZVBHV_PLR_ST_CUSTOM_STACK] = {};
};
