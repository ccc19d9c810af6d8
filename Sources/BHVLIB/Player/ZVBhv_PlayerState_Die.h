#pragma once
// The shared base of the death states; no state of its own is registered.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_Die : public ZVBhv_PlayerState {};
