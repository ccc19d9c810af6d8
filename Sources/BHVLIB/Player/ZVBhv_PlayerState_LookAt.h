#pragma once
// One tick of looking at a marked point: the point is used, or, when it is a hint zone, the
// hint passage plays.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_LookAt : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_LOOKAT;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_KEPT;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;
};
