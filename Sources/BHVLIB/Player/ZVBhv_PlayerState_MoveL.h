#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Move.h"

class ZVBhv_PlayerState_MoveL
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState_Move, ZVBHV_PLR_SETTING_MOVELR,
                                       ZVBHV_PLR_VOLUME_STAND> {};
