#pragma once
// Using an interactive object: the player turns to it, steps into place, triggers its action
// and plays the use animation, then stands.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/Qen/Qen.h"

// The use animations of the two interact requests.
enum : uint32_t {
    ZVBHV_PLR_ANIM_INTERACT = 305,
    ZVBHV_PLR_ANIM_INTERACT2 = 306,
};

class ZVBhv_PlayerState_Interact : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_INTERACT;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;

    // The object used, forgotten when it goes.
    sQENKEPTOBJECT Object;

private:
    // Nothing was used (no object, or no request): the first tick stands.
    bool Refused = false;
};
