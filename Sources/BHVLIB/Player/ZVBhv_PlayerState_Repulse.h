#pragma once
// Thrown back by a dangerous surface: a point of life lost and a short stagger away from it.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

// The stagger of each walk the player was thrown out of.
enum : uint32_t {
    ZVBHV_PLR_ANIM_REPULSE_F = 158,
    ZVBHV_PLR_ANIM_REPULSE_B = 201,
    ZVBHV_PLR_ANIM_REPULSE_R = 202,
    ZVBHV_PLR_ANIM_REPULSE_L = 203,
};

class ZVBhv_PlayerState_Repulse : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_REPULSE;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;
};
