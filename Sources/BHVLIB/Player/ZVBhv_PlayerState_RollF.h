#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Roll.h"

class ZVBhv_PlayerState_RollF
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState_Roll, ZVBHV_PLR_SETTING_ROLLF,
                                       ZVBHV_PLR_VOLUME_CROUCH> {};
