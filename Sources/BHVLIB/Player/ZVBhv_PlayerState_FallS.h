#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Fall.h"

class ZVBhv_PlayerState_FallS
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState_Fall, ZVBHV_PLR_SETTING_FALLS,
                                       ZVBHV_PLR_VOLUME_KEPT> {};
