#pragma once
// The shared base of the eight walking states; no state of its own is registered.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_Move : public ZVBhv_PlayerState {};
