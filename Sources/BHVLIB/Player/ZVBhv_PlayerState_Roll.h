#pragma once
// The shared base of the dodge rolls; no state of its own is registered. A roll is driven by
// its animation: it moves at the animation's top speed until something in front stops it for
// good, and ends crouched or standing by the crouch button.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

// Settings words of the rolls.
enum : int {
    PLRSET_ROLLF_SPEED = 1124,     // and 1125
    PLRSET_ROLLB_SPEED = 1126,     // and 1127
    PLRSET_MOVEROLLF_SPEED = 1138, // and 1139
    PLRSET_ROLLF_SMOOTHING = 1374,
    PLRSET_ROLLB_SMOOTHING = 1376,
};

enum : uint32_t {
    ZVBHV_PLR_ANIM_MOVEROLL = 1,
    ZVBHV_PLR_ANIM_ROLL = 41,
};

// Bit of a roll's flag word: stopped by an obstacle.
constexpr uint32_t ZVBHV_PLR_ROLL_BLOCKED = 0x1;

// What tells one roll from the other.
struct sZVBHVPLRROLLKIND {
    ZVBHV_PLR_SETTING_EVENT Event;
    int SpeedWord;
    int SmoothingWord;
    int TurnRangeWord;
    float Direction; // added to the facing
    bool Forward;
};

class ZVBhv_PlayerState_Roll : public ZVBhv_PlayerState {
public:
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CROUCH;

    // Only a script enters a roll.
    int CheckConditions() override { return 1; }
    int Init() override;

    uint32_t Flags = 0;

protected:
    void Enter(const sZVBHVPLRROLLKIND& kind, float blendIn);
    void Leave();
    int Tick(const sZVBHVPLRROLLKIND& kind);
};

// Clears what a roll on the ground set: the lean, the roll status and the crouch.
void plrLeaveRoll(ZVBhv_Player* player);
// Stops a roll into the crouched idle with the stick forced still; answers 0.
int plrRollToStayC(ZVBhv_PlayerState* state);
