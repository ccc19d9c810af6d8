#pragma once
// Lying on the floor after a knock-down, until the time runs out or the player swings the stick
// enough to get up.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

enum : int32_t {
    ZVBHV_PLR_FLOOR_LYING = 0,
    ZVBHV_PLR_FLOOR_GETTINGUP = 2,
};

class ZVBhv_PlayerState_StayFloor : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_STAYFLOOR;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CROUCH;

    int Init() override;
    int Shut() override;
    int CheckConditions() override { return 0; }
    int Update60() override;

    float GetUpTimer = 0.0f;
    int32_t SubState = ZVBHV_PLR_FLOOR_LYING;
    // Per stick axis (horizontal, vertical): the swings counted and the last swing's side.
    int16_t Swings[2] = {};
    int16_t LastSide[2] = {};

private:
    void CountSwing(int axis, float value);
};
