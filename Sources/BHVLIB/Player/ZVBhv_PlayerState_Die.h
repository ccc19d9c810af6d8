#pragma once
// The shared base of the death states (no state of its own is registered): the controls are
// taken away, a death animation plays under the death camera, the mission-failed screen is asked
// for once it has ended, and the state waits for the respawn.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

// Bit of the death states' flags: the mission-failed screen has been asked for.
constexpr int32_t ZVBHV_PLR_DIE_SCREEN = 0x1;

// Death animations of the player's package.
enum : uint32_t {
    ZVBHV_PLR_ANIM_DIEALONG = 8,
    ZVBHV_PLR_ANIM_DIE_BACK = 33, // also a repulse's end
    ZVBHV_PLR_ANIM_DIE_FORWARD = 46,
    ZVBHV_PLR_ANIM_DIE_STAIRS1 = 47,
    ZVBHV_PLR_ANIM_DIE_STAIRS2 = 49,
    ZVBHV_PLR_ANIM_DIE_SIDE = 125,
    ZVBHV_PLR_ANIM_DIEFALL = 127,
    ZVBHV_PLR_ANIM_DIESHOTC = 141,
    ZVBHV_PLR_ANIM_DIE_BLOW = 171,
};

class ZVBhv_PlayerState_Die : public ZVBhv_PlayerState {
public:
    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;

    // Asks for the mission-failed screen once the death animation has ended.
    void ManageDieScreen();
    // The freest way to fall: a unit horizontal direction; 1 when the search stopped on a ray
    // behind the player (the direction is then turned to face away from it).
    int GetDirection(MTH_VECTOR3* dir);
    // Whether the player stands on stairs: the way up them and a random choice of animation.
    bool IsOnStairs(MTH_VECTOR3* dir, unsigned* flag);

    float Elapsed = 0.0f;
    int32_t Flags = 0;

protected:
    ZVBhv_PlayerState_Die(int event, int volume, uint32_t anim, float endFactor)
        : Event(event), Volume(volume), Anim(anim), EndFactor(endFactor) {}
    // The death animation; a state may choose it by the surroundings.
    virtual uint32_t ChooseAnimation() { return Anim; }

    const int Event;
    const int Volume;
    const uint32_t Anim;
    // The death animation's duration times this passes before the screen is asked for.
    const float EndFactor;
};
