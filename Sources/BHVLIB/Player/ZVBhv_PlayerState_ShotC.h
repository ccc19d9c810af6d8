#pragma once
// The crouched hit reaction: the damage, a shake and one reaction animation, during which the
// player does not collide; it ends crouched.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_ShotC : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_SHOTC;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CROUCH;

    int Init() override;
    int Shut() override;
    int CheckConditions() override { return HasBeenShot() ? 0 : 1; }
    int Update60() override;
};
