#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveRoll.h"

class ZVBhv_PlayerState_MoveRollF
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState_MoveRoll, ZVBHV_PLR_SETTING_MOVEROLLF,
                                       ZVBHV_PLR_VOLUME_CROUCH> {};
