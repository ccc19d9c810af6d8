#pragma once
// Dying from a shot standing: the fall is chosen by the shot, the stairs and the room around.

#include "BHVLIB/Player/ZVBhv_PlayerState_Die.h"

class ZVBhv_PlayerState_DieShot : public ZVBhv_PlayerState_Die {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_DIESHOT;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    ZVBhv_PlayerState_DieShot()
        : ZVBhv_PlayerState_Die(SettingsEvent, VolumeKind, ZVBHV_PLR_ANIM_DIE_BACK, 2.0f) {}
    int Update60() override;

protected:
    uint32_t ChooseAnimation() override;
};
