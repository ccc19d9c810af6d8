#pragma once
// The shared base of the roll out of a run; no state of its own is registered.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_MoveRoll : public ZVBhv_PlayerState {
public:
    // 0 while the stick moves and crouch is pressed.
    int CheckConditions() override;
};
