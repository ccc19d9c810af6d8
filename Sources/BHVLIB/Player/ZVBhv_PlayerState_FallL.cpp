/*
 * Runs the player's fall to the left on top of the shared fall state, with Kind passed to Enter,
 * Tick and Leave, and one landing state offered. The sideways motion is the shared FallSideways,
 * where -1 picks this side.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_FallL.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

// The settings event, blend time and limit are the same as in the right fall's record, so a change
// to one side should be matched on the other.
const sZVBHVPLRFALLKIND ZVBhv_PlayerState_FallL::Kind = {ZVBHV_PLR_SETTING_FALLLR,
                                                         ZVBHV_PLR_ANIM_FALLL,
                                                         ZVBHV_PLR_ANIM_FALLL_MEDIUM,
                                                         ZVBHV_PLR_ANIM_FALL_HIGH,
                                                         0.05f,
                                                         PLRSET_FALLLR_LIMIT,
                                                         true,
                                                         false,
                                                         "End of Fall Left is corrupted!!"};

int ZVBhv_PlayerState_FallL::Init() {
    ZVBhv_PlayerState_Fall::Init();
    Enter(Kind, Kind.BlendIn);
    return 0;
}

int ZVBhv_PlayerState_FallL::Shut() {
    Leave(Kind);
    return 0;
}

void ZVBhv_PlayerState_FallL::Horizontal() {
    FallSideways(-1.0f);
}

int ZVBhv_PlayerState_FallL::Update60() {
    return Tick(Kind, {&player->StateReceptionL});
}
