#pragma once
// Turning round on the spot, entered by scripts: half a circle to a side drawn at random.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

constexpr int PLRSET_MOVETURN_TIME = 1365; // seconds for a whole circle

enum : uint32_t {
    ZVBHV_PLR_ANIM_TURNROUND_LEFT = 210,
    ZVBHV_PLR_ANIM_TURNROUND_RIGHT = 211,
};

class ZVBhv_PlayerState_MoveTurn : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_MOVETURN;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    // Only a script enters the turn.
    int CheckConditions() override { return 1; }
    int Init() override;
    int Shut() override;
    int Update60() override;
};
