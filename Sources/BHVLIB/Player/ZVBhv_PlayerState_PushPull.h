#pragma once
// Pushing and pulling a crate: the player takes hold of it, pushes it forward or pulls it back
// while the stick is held, and lets go on the action. The crate decides whether each step is
// possible and moves itself; the player follows by the same amount.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/Qen/Qen.h"

// Whole-body animations: taking hold, holding, and the heavy and light pushes and pulls.
enum : uint32_t {
    ZVBHV_PLR_ANIM_PUSHPULL_TAKE = 43,
    ZVBHV_PLR_ANIM_PUSH_HEAVY = 44,
    ZVBHV_PLR_ANIM_PULL_HEAVY = 45,
    ZVBHV_PLR_ANIM_PUSHPULL_HOLD = 172,
    ZVBHV_PLR_ANIM_PUSH_LIGHT = 186,
    ZVBHV_PLR_ANIM_PULL_LIGHT = 187,
};

// Sub-states.
enum : int32_t {
    ZVBHV_PLR_PUSHPULL_HOLDING = 0,
    ZVBHV_PLR_PUSHPULL_PUSH_HEAVY = 1,
    ZVBHV_PLR_PUSHPULL_PULL_HEAVY = 2,
    ZVBHV_PLR_PUSHPULL_PUSH_LIGHT = 3,
    ZVBHV_PLR_PUSHPULL_PULL_LIGHT = 4,
};

// Bits of the flag word.
enum : uint32_t {
    ZVBHV_PLR_PUSHPULL_HEAVY = 0x1,
    ZVBHV_PLR_PUSHPULL_FWDBLOCKED = 0x2,
    ZVBHV_PLR_PUSHPULL_BACKBLOCKED = 0x4,
};
// End the push or pull (set by the crate's stop answer and by the player's stop request).
constexpr uint32_t ZVBHV_PLR_PUSHPULL_STOP = 0x8;

// Settings words: the movement-speed ranges of the heavy push and pull, then the light ones.
enum : int { PLRSET_PUSHPULL_SPEEDS = 1116 };

class ZVBhv_PlayerState_PushPull : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_PUSHPULL;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;

    // Asks the crate for one step along the facing (direction 1 forward, -1 back): without
    // motion only its answer; with motion the player follows a step it makes.
    int Move(int withMotion, float direction);
    int CanGoForward();
    // The player's box one unit back along its axis meets nothing.
    int CanGoBackward();

    sQENKEPTOBJECT Crate;
    int32_t SubState = ZVBHV_PLR_PUSHPULL_HOLDING;
    float TurnTime = 0.0f;
    uint32_t Flags = 0;

private:
    int Send(int event, uint32_t record = 0);
    int Holding();
    int Moving();
    // Where the drawn player stood last tick, for the slide to the crate.
    MTH_VECTOR3 LastSeen{};
    // No crate behind the helper offered: the first tick stands.
    bool Refused = false;
};
