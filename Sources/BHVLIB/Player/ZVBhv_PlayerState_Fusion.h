#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_Fusion : public ZVBhv_PlayerState {
public:
    // Re-places the two held plasma projectiles at the hands; run every frame while current.
    void PlasmaUpdate();
};
