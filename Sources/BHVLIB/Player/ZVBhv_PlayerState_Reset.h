#pragma once
// Back to play at the continue point: the first entry of a level restores what the continue
// record holds (life, battery, place, objectives, gear, scanned retinas); then the player stands.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

// Bit of the reset state's flags: the continue record has been restored this level.
constexpr int32_t ZVBHV_PLR_RESET_DONE = 0x1;
// Bit of the reset state's flags: its entry loaded the settings its exit gives back.
constexpr int32_t ZVBHV_PLR_RESET_SETTINGS = 0x2;

class ZVBhv_PlayerState_Reset : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_RESET;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    void Respawn();

    int32_t Flags = 0;
};
