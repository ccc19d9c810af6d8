#pragma once
// A hint passage: the camera travels to each shot of a hint zone in turn, with its voice, and
// holds it, the HUD hidden and the letterbox on; then the player stands again.

#include <cstdint>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

enum : int32_t {
    ZVBHV_PLR_HINT_START = 1,
    ZVBHV_PLR_HINT_TRAVEL = 2,
    ZVBHV_PLR_HINT_HOLD = 3,
    ZVBHV_PLR_HINT_LEAVE = 4,
};

class ZVBhv_PlayerState_PlayHint : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_PLAYHINT;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_KEPT;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    // The signed angle from the player's facing to the current shot's target; side 1 when the
    // target lies on the side the angle's minus sign stands for. 0 without a shot to look at.
    float GetTurnAngle(int* side);

    // The zone's passage, copied when the hint starts: the zone may go before the passage ends.
    sPLRHINTPASSAGE Passage{};
    float Counter = 0.0f;
    int32_t Phase = 0;
    uint8_t Step = 0;
    uint8_t VoicePlayed = 0;
};
