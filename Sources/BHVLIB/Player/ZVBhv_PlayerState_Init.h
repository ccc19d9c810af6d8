#pragma once
// The first state of every game: asks the level script whether the player starts crouched,
// then hands over to standing or crouching on its first tick.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_Init : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_NO_SETTINGS;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_KEPT;
    int Update60() override;
};
