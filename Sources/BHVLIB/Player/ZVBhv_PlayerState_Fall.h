#pragma once
// The shared base of the five falling states; no state of its own is registered. A fall moves
// the player under gravity, plays the fall animation of the height fallen so far and ends in
// the landing of its direction.

#include <cstdint>
#include <initializer_list>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

// Settings words of the falls.
enum : int {
    PLRSET_FALL_GRAVITY = 1357,
    PLRSET_FALL_GRAVITY_FACTOR = 1358, // and 1359 in dodge mode
    PLRSET_FALL_ALIGN_SPEED = 1364,
    PLRSET_FALLF_LIMIT = 1417,
    PLRSET_FALLF_SMOOTHING = 1418,
    PLRSET_FALLF_SPEED = 1419,
    PLRSET_FALLF_SPEED_PUSHED = 1420,
    PLRSET_FALLLR_LIMIT = 1421,
    PLRSET_FALLLR_SPEED = 1423, // and 1424, summed
    PLRSET_FALLB_LIMIT = 1425,
    PLRSET_FALLB_SPEED = 1427, // and 1428, summed
    PLRSET_FALLS_LIMIT = 1429,
    PLRSET_FALLS_BRAKE = 1434,
};

// Whole-body animations of the falls: on entry, then for the medium and the high fall.
enum : uint32_t {
    ZVBHV_PLR_ANIM_FALLF = 50,
    ZVBHV_PLR_ANIM_FALLF_MEDIUM = 51,
    ZVBHV_PLR_ANIM_FALLF_HIGH = 52,
    ZVBHV_PLR_ANIM_FALLS = 58,
    ZVBHV_PLR_ANIM_FALLS_MEDIUM = 59,
    ZVBHV_PLR_ANIM_FALL_HIGH = 60, // every fall but the forward one
    ZVBHV_PLR_ANIM_FALLR = 68,
    ZVBHV_PLR_ANIM_FALLR_MEDIUM = 69,
    ZVBHV_PLR_ANIM_FALLL = 74,
    ZVBHV_PLR_ANIM_FALLL_MEDIUM = 75,
    ZVBHV_PLR_ANIM_FALLB = 78,
    ZVBHV_PLR_ANIM_FALLB_MEDIUM = 79,
    // A fall straight down leaves this one playing to its end.
    ZVBHV_PLR_ANIM_FALLS_KEPT = 107,
};

// Bits of a fall's flag word.
enum : uint32_t {
    ZVBHV_PLR_FALL_BLOCKED = 0x1,  // met something in front: no horizontal motion any more
    ZVBHV_PLR_FALL_FROMROPE = 0x4, // left the wall rope: the horizontal velocity brakes
};

// What tells one fall from another.
struct sZVBHVPLRFALLKIND {
    ZVBHV_PLR_SETTING_EVENT Event;
    uint32_t Entry, Medium, High;
    float BlendIn;
    int LimitWord;
    bool Standing;  // takes the standing volume on entry
    bool AlignLock; // holds the camera's alignment in the air, and may catch a ledge
    const char* EndMessage;
};

class ZVBhv_PlayerState_Fall : public ZVBhv_PlayerState {
public:
    // 0 while the player is off the ground.
    int CheckConditions() override;
    // Records where the fall starts: the height of skeleton node 1.
    int Init() override;
    // The camera's vertical smoothing tightens in the air, down to 1.
    void RescaleCameraZSmooth();

    uint32_t Flags = 0;

protected:
    // The members' entry after the base's, and their exit.
    void Enter(const sZVBHVPLRFALLKIND& kind, float blendIn);
    void Leave(const sZVBHVPLRFALLKIND& kind);
    // One tick: the hit, gravity, the member's horizontal velocity, the move, the fall
    // animation, the ledge catch and the landing.
    int Tick(const sZVBHVPLRFALLKIND& kind, std::initializer_list<ZVBhv_PlayerState*> landings);
    virtual void Horizontal() = 0;
    // A fall straight down keeps one animation playing.
    virtual bool KeepsAnimation() { return false; }
    // The velocity's horizontal part along a facing, of a length.
    void SetHorizontal(float angle, float length);
    // Something met in front stops the horizontal motion for the rest of the fall.
    bool StopIfBlocked();
    // The sideways falls' motion: side -1 left, +1 right.
    void FallSideways(float side);
};
