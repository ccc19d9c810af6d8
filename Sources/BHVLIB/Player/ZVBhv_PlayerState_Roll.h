#pragma once
// The shared base of the rolls; no state of its own is registered.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_Roll : public ZVBhv_PlayerState {};
