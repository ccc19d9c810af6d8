#pragma once
// Walking and running forward: four speed ranges up to a run, the camera turned along walls
// the walk brushes, a roll on crouch at a run and a crouched walk below it.

#include "BHVLIB/Player/ZVBhv_PlayerState_Move.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_PlayerState_MoveF : public ZVBhv_PlayerState_Move {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_MOVEF;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;
    static const sZVBHVPLRMOVETABLE Table;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    // The table's ranges while the weapon in hand and the floor allow a run; three equal ranges
    // otherwise.
    int GetRange(float magnitude, float* t);
};
