#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"

class ZVBhv_PlayerState_MoveClimbF
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState_Climb, ZVBHV_PLR_SETTING_MOVECLIMBF,
                                       ZVBHV_PLR_VOLUME_STAND> {};
