#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"

class ZVBhv_PlayerState_RopeAlongG
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_SETTING_ROPEALONGG,
                                       ZVBHV_PLR_VOLUME_STAND> {
public:
    uint32_t Flags = 0; // 0x2: a static camera may take the view
};
