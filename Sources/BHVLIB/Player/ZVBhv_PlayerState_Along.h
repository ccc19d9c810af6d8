#pragma once
// The shared base of hugging a wall; no state of its own is registered.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class ZVBhv_PlayerState_Along : public ZVBhv_PlayerState {};
