#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Die.h"

class ZVBhv_PlayerState_DieAlongShot
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState_Die, ZVBHV_PLR_SETTING_DIEALONGSHOT,
                                       ZVBHV_PLR_VOLUME_STAND> {};
