#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_FallS : public ZVBhv_PlayerState {};
