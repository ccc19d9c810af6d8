#pragma once
// One of the player's states; its behaviour comes with the player states.

#include <cstdint>

#include "BHVLIB/Player/PlayerStatePending.h"

class ZVBhv_PlayerState_CloseUp
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_SETTING_CLOSEUP,
                                       ZVBHV_PLR_VOLUME_STAND> {
public:
    int32_t Phase = 0; // 1: the arm animation is done
};
