/*
 * Sets the shared death state up with the standing volume and the wait for the failed screen at
 * five animation lengths.
 */
#pragma once
// Dying from a landing.

#include "BHVLIB/Player/ZVBhv_PlayerState_Die.h"

class ZVBhv_PlayerState_DieFall : public ZVBhv_PlayerState_Die {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_DIEFALL;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    ZVBhv_PlayerState_DieFall()
        : ZVBhv_PlayerState_Die(SettingsEvent, VolumeKind, ZVBHV_PLR_ANIM_DIEFALL, 5.0f) {}
};
