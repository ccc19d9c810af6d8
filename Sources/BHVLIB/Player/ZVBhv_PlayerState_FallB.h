#pragma once
// Falling backward, off the edge a crate was pulled from.

#include "BHVLIB/Player/ZVBhv_PlayerState_Fall.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_FallB : public ZVBhv_PlayerState_Fall {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_FALLB;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;
    static const sZVBHVPLRFALLKIND Kind;

    int Init() override;
    int Shut() override;
    int Update60() override;

protected:
    void Horizontal() override;
};
