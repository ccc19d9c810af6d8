#pragma once
// Crouched idle: stays down while crouch is held or there is no room to stand.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_StayC : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_STAYC;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CROUCH;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;
};
