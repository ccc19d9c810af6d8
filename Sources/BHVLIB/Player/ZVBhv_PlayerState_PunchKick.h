#pragma once
// The three-blow melee chain a level script can start: two punches and a kick, each chained by
// a fresh press of the action button during the blow before, turning towards the nearest guard
// in front between blows.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

enum ZVBHV_PLR_STATE_PUNCHKICK_STATE : int {
    ZVBHV_PLR_PUNCHKICK_START1 = 0,
    ZVBHV_PLR_PUNCHKICK_PUNCH1 = 1,
    ZVBHV_PLR_PUNCHKICK_START2 = 2,
    ZVBHV_PLR_PUNCHKICK_PUNCH2 = 3,
    ZVBHV_PLR_PUNCHKICK_STARTKICK = 4,
    ZVBHV_PLR_PUNCHKICK_KICK = 5,
    ZVBHV_PLR_PUNCHKICK_STARTRECOVER = 6,
    ZVBHV_PLR_PUNCHKICK_RECOVER = 7,
};

enum : uint32_t {
    ZVBHV_PLR_ANIM_KICK = 294,
    ZVBHV_PLR_ANIM_PUNCH1 = 295,
    ZVBHV_PLR_ANIM_PUNCH2 = 296,
};

class ZVBhv_PlayerState_PunchKick : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_PUNCHKICK;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int CheckConditions() override { return 1; }
    int Update60() override;

    void CheckNextState(ZVBHV_PLR_STATE_PUNCHKICK_STATE next);
    void AimNearestNPC();
    // Blows from this state deal no damage.
    void ManageHit() {}

    ZVBHV_PLR_STATE_PUNCHKICK_STATE Step = ZVBHV_PLR_PUNCHKICK_START1;
    int Presses = 0;
    int Released = 0;
    float RecoveryTimer = 0.0f;
};
