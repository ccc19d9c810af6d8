#pragma once
// The shared base of the falling states; no state of its own is registered.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_Fall : public ZVBhv_PlayerState {};
