/*
 * Runs the player's fall to the right on top of the shared fall state, with Kind passed to Enter,
 * Tick and Leave, and one landing state offered. It mirrors the left fall by giving FallSideways
 * +1.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_FallR.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

// Only the first two animations and the error text differ from the left fall's record; the tuning
// values have to stay equal for both sides to fall alike.
const sZVBHVPLRFALLKIND ZVBhv_PlayerState_FallR::Kind = {ZVBHV_PLR_SETTING_FALLLR,
                                                         ZVBHV_PLR_ANIM_FALLR,
                                                         ZVBHV_PLR_ANIM_FALLR_MEDIUM,
                                                         ZVBHV_PLR_ANIM_FALL_HIGH,
                                                         0.05f,
                                                         PLRSET_FALLLR_LIMIT,
                                                         true,
                                                         false,
                                                         "End of Fall Right is corrupted!!"};

int ZVBhv_PlayerState_FallR::Init() {
    ZVBhv_PlayerState_Fall::Init();
    Enter(Kind, Kind.BlendIn);
    return 0;
}

int ZVBhv_PlayerState_FallR::Shut() {
    Leave(Kind);
    return 0;
}

void ZVBhv_PlayerState_FallR::Horizontal() {
    FallSideways(+1.0f);
}

int ZVBhv_PlayerState_FallR::Update60() {
    return Tick(Kind, {&player->StateReceptionR});
}
