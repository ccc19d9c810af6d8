#pragma once
// Stopping against a wall, entered by scripts: the player turns its back to a wall ahead and
// may go on to hug it.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

constexpr uint32_t ZVBHV_PLR_ANIM_STOPWALL = 238;

class ZVBhv_PlayerState_StopWallF : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_STOPWALLF;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int Update60() override;

    float Timer = 0.0f;

private:
    // Starts the turn that puts the player's back to a wall ahead.
    void TurnFromWall();
};
