#pragma once
// The shared base of the ceiling rope; no state of its own is registered.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_Rope : public ZVBhv_PlayerState {};
