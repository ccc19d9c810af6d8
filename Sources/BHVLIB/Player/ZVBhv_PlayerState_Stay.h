#pragma once
// Standing idle: the hub from which the ground actions, moves and falls start. Plays fidgets
// while nothing happens and the level is calm, and turns on the spot with the camera.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

// Bits of Stay's flag word.
enum : uint32_t {
    ZVBHV_PLR_STAY_FROMCROUCH = 0x4, // play the stand-up animation on entry
    ZVBHV_PLR_STAY_FROMLADDER = 0x8, // left a ladder at its top: idle at once, no blend
    ZVBHV_PLR_STAY_TIRED = 0x10,
};

class ZVBhv_PlayerState_Stay : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_STAY;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    ZVBhv_PlayerState_Stay() {
        Flags &= ~uint32_t(ZVBHV_PLR_STAY_FROMCROUCH | ZVBHV_PLR_STAY_FROMLADDER);
    }
    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    float FidgetTimer = 0.0f;
    uint32_t Flags = 0;
    int32_t IdleAnim = 0;

private:
    void TiredTest();
    void DrawFidgetTime();
    // The fidget of a draw n (0 to 1022); -1 when none fits.
    int FidgetAnim(int n) const;
};
