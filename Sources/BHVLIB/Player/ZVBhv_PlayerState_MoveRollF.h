#pragma once
// Rolling forward out of a run when crouch is pressed; ends crouched, or walking on.

#include "BHVLIB/Player/ZVBhv_PlayerState_MoveRoll.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_MoveRollF : public ZVBhv_PlayerState_MoveRoll {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_MOVEROLLF;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CROUCH;

    int Init() override;
    int Shut() override;
    int Update60() override;
};
