/*
 * Runs the straight fall on top of the shared fall state, with an entry that depends on the state
 * the player came from. Init records a ladder's velocity or marks a rope exit, and Horizontal
 * reads both on its later calls.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_FallS.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr float kAfterRopeBlendIn = 0.4f;
// The ladder's climb carries on into the fall, its vertical part damped.
constexpr float kLadderVertical = 0.2f;

} // namespace

const sZVBHVPLRFALLKIND ZVBhv_PlayerState_FallS::Kind = {ZVBHV_PLR_SETTING_FALLS,
                                                         ZVBHV_PLR_ANIM_FALLS,
                                                         ZVBHV_PLR_ANIM_FALLS_MEDIUM,
                                                         ZVBHV_PLR_ANIM_FALL_HIGH,
                                                         0.9f,
                                                         PLRSET_FALLS_LIMIT,
                                                         false,
                                                         true,
                                                         "End of Fall Static is corrupted!!"};

int ZVBhv_PlayerState_FallS::Init() {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerState* previous = p->GetPreviousState();
    // Cleared on each entry, as the state object may still hold the last ladder's velocity. The
    // new value is taken before the shared Init and Enter run; a climb of 5 keeps 1.0 of its
    // vertical part.
    Inherited = {};
    if (previous == &p->StateLadder) {
        Inherited = p->Velocity;
        Inherited.z *= kLadderVertical;
    }
    const bool fromRope = previous == &p->StateRopeAlongG;
    ZVBhv_PlayerState_Fall::Init();
    Enter(Kind, fromRope ? kAfterRopeBlendIn : Kind.BlendIn);
    if (fromRope) {
        Flags |= ZVBHV_PLR_FALL_FROMROPE;
    }
    return 0;
}

int ZVBhv_PlayerState_FallS::Shut() {
    Leave(Kind);
    return 0;
}

void ZVBhv_PlayerState_FallS::Horizontal() {
    ZVBhv_Player* p = player;
    // After the rope the horizontal speed fades: a divisor of 2 takes 6 to 3, then 1.5. Otherwise
    // it is zeroed first, so adding Inherited below gives a steady speed and does not pile up.
    if (Flags & ZVBHV_PLR_FALL_FROMROPE) {
        const float divisor = p->SmoothingDivisor(PLRSET_FALLS_BRAKE);
        p->Velocity.x /= divisor;
        p->Velocity.y /= divisor;
    } else {
        p->Velocity.x = 0.0f;
        p->Velocity.y = 0.0f;
    }
    p->Velocity.x += Inherited.x;
    p->Velocity.y += Inherited.y;
    p->Velocity.z += Inherited.z;
}

int ZVBhv_PlayerState_FallS::Update60() {
    return Tick(Kind, {&player->StateReceptionS});
}
