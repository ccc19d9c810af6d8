#pragma once
// The standing hit reaction: the damage is taken at once, a reaction animation plays (a kick
// knocks the player along the blow and onto the floor), then the player stands again.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "BHVLIB/ZVBehaviour.h"

// Reaction animations of the player's package.
enum : uint32_t {
    ZVBHV_PLR_ANIM_SHOT = 151,
    ZVBHV_PLR_ANIM_SHOTC = 149,
    ZVBHV_PLR_ANIM_BLOW_LIGHT = 168, // a blow graded by the life left
    ZVBHV_PLR_ANIM_BLOW_BAD = 169,
    ZVBHV_PLR_ANIM_BLOW_VERYBAD = 170,
    ZVBHV_PLR_ANIM_KICKED = 303,
};

// Shoot types the hit and death reactions tell apart.
enum : uint32_t {
    ZVBHV_SHOOT_DEADLY = 5,
    ZVBHV_SHOOT_KICK = 9,
    ZVBHV_SHOOT_BLOW = 10,
    ZVBHV_SHOOT_REPULSE = 11,
    ZVBHV_SHOOT_DEADLY2 = 17,
};

class ZVBhv_PlayerState_Shot : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_SHOT;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int CheckConditions() override { return HasBeenShot() ? 0 : 1; }
    int Update60() override;

    // The hit being reacted to, as it was when the reaction began.
    ZVBHV_SHOOT Shot{};

    // Three blood jets thrown from the drawn camera's eye along its view, as a hit splashes a
    // view through a lens.
    static void SplashView();

private:
    void JoltScope();
};
