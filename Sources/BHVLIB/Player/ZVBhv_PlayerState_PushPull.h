#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"

class ZVBhv_PlayerState_PushPull
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_SETTING_PUSHPULL,
                                       ZVBHV_PLR_VOLUME_STAND> {
public:
    uint32_t Flags = 0;
};

// Bit of the push-pull state's flags: end the push or pull.
constexpr uint32_t ZVBHV_PLR_PUSHPULL_STOP = 0x8;
