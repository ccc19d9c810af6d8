#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Rope.h"

class ZVBhv_PlayerState_RopeCeiling
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState_Rope, ZVBHV_PLR_SETTING_ROPECEILING,
                                       ZVBHV_PLR_VOLUME_STAND> {
public:
    uint32_t Flags = 0; // 0x1: a static camera may take the view
};
