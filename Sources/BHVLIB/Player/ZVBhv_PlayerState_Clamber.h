#pragma once
// Clambering onto a low obstacle marked for it: walking forward into one, the player faces it,
// climbs on top and crouches there.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_Clamber : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_CLAMBER;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    // A marked obstacle ahead whose top lies above the lowest height and under a clear line:
    // sets the top point.
    int CheckClamber();
    int CheckConditions() override { return CheckClamber() ? 0 : 1; }
    int Init() override;
    int Shut() override;
    int Update60() override;

    MTH_VECTOR3 TopPoint{};
};
