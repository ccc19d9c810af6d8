#pragma once
// Lowering over a marked edge: walking forward to an edge marked for it, the player turns to
// square up to the drop, lowers itself over and ends hanging from the edge it stood on.

#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"

class ZVBhv_PlayerState_MoveClimbF : public ZVBhv_PlayerState_Climb {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_MOVECLIMBF;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    // A marked edge ahead, a wall under it to hang from and room there: sets the hook point on
    // the edge and the ledge vector (the edge's normal, pointing back from the drop).
    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;
};
