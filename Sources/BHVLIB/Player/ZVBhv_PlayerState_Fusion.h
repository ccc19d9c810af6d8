#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"

class ZVBhv_PlayerState_Fusion
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_NO_SETTINGS,
                                       ZVBHV_PLR_VOLUME_STAND> {
public:
    // Re-places the two held plasma projectiles at the hands; run every frame while current.
    void PlasmaUpdate();
};
