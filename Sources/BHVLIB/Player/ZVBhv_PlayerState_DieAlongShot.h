/*
 * Sets the shared death state up with the standing volume and holds the failed screen until twice
 * the animation's length has passed.
 */
#pragma once
// Dying with the back to a wall.

#include "BHVLIB/Player/ZVBhv_PlayerState_Die.h"

class ZVBhv_PlayerState_DieAlongShot : public ZVBhv_PlayerState_Die {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_DIEALONGSHOT;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    ZVBhv_PlayerState_DieAlongShot()
        : ZVBhv_PlayerState_Die(SettingsEvent, VolumeKind, ZVBHV_PLR_ANIM_DIEALONG, 2.0f) {}
};
