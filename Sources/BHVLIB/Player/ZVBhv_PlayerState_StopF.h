#pragma once
// Braking after a run, entered by scripts: the brake plays out, or the player hugs a wall met
// after a moment.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_StopF : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_STOPF;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int Update60() override;

    float Timer = 0.0f;
};
