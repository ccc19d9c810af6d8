#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_HiddingPlace;

// Sub-state 2: inside the hiding place.
constexpr int32_t ZVBHV_PLR_HIDE_HIDDEN = 2;

class ZVBhv_PlayerState_Hide
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_SETTING_HIDE,
                                       ZVBHV_PLR_VOLUME_KEPT> {
public:
    int32_t SubState = 0; // 0 entering requested, 1 entering, 2 hidden, 3 leaving
    ConsolePtr<ZVBhv_HiddingPlace> pHiddingPlace; // given by the player's hide request
};
