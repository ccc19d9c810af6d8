#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Along.h"

class ZVBhv_PlayerState_AlongS
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState_Along, ZVBHV_PLR_SETTING_ALONGS,
                                       ZVBHV_PLR_VOLUME_CHOSEN> {};
