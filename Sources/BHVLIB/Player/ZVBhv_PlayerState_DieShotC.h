/*
 * Sets the shared death state up with the crouched volume; an animation of length 2 holds the
 * failed screen until 3 has passed.
 */
#pragma once
// Dying from a shot while crouched.

#include "BHVLIB/Player/ZVBhv_PlayerState_Die.h"

class ZVBhv_PlayerState_DieShotC : public ZVBhv_PlayerState_Die {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_DIESHOTC;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CROUCH;

    ZVBhv_PlayerState_DieShotC()
        : ZVBhv_PlayerState_Die(SettingsEvent, VolumeKind, ZVBHV_PLR_ANIM_DIESHOTC, 1.5f) {}
};
