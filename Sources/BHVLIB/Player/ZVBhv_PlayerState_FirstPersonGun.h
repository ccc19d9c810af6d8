#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"

class ZVBhv_PlayerState_FirstPersonGun
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_SETTING_FIRSTPERSONGUN,
                                       ZVBHV_PLR_VOLUME_STAND> {};
