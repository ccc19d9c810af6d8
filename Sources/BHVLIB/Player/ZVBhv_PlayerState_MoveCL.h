#pragma once
// Walking sideways to the left crouched, at a speed of the stick's smoothed magnitude.

#include "BHVLIB/Player/ZVBhv_PlayerState_Move.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_MoveCL : public ZVBhv_PlayerState_Move {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_MOVECLR;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CROUCH;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;
};
