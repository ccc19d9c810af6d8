#pragma once
// An object's own animation played by the player: the action record of an object that offers a
// custom animation names it, the player is put and turned where the record asks, waits for its
// hands and plays it once, then stands.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

// Bit of the custom animation state's flag word.
constexpr uint32_t ZVBHV_PLR_CUSTOMANIM_STARTED = 0x1;

class ZVBhv_PlayerState_CustomAnim : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_CUSTOMANIM;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    uint32_t Flags = 0;
    int32_t AnimId = -1;
    int32_t PackageId = -1;
};
