#pragma once
// Falling forward off an edge while walking on: the stick keeps pushing, a wall in front stops the
// push for good, a ledge may be caught.

#include "BHVLIB/Player/ZVBhv_PlayerState_Fall.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_FallF : public ZVBhv_PlayerState_Fall {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_FALLF;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;
    static const sZVBHVPLRFALLKIND Kind;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

protected:
    void Horizontal() override;
};
