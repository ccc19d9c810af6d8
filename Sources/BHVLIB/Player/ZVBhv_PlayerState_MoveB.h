#pragma once
// Walking backward, in two speed ranges, the body turning with the camera stick.

#include "BHVLIB/Player/ZVBhv_PlayerState_Move.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_MoveB : public ZVBhv_PlayerState_Move {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_MOVEB;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;
    static const sZVBHVPLRMOVETABLE Table;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;
};
