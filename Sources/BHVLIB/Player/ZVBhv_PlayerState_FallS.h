#pragma once
// Falling straight down, the state most others switch to when the ground goes: it keeps the
// ladder's velocity and brakes the wall rope's, and may catch a ledge.

#include "BHVLIB/Player/ZVBhv_PlayerState_Fall.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_FallS : public ZVBhv_PlayerState_Fall {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_FALLS;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_KEPT;
    static const sZVBHVPLRFALLKIND Kind;

    int Init() override;
    int Shut() override;
    int Update60() override;

protected:
    void Horizontal() override;
    bool KeepsAnimation() override { return true; }

public:
    MTH_VECTOR3 Inherited{};
};
