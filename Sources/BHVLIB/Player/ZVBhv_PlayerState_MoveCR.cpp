/*
 * Walks sideways to the right while crouched, through a tick that takes the side, the standing
 * walk and the opposite walk as arguments.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveCR.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

// Play rate, then speed.
constexpr float kBounds[4] = {0.8f, 1.2f, 0.05f, 0.1f};

} // namespace

int ZVBhv_PlayerState_MoveCR::Init() {
    // No settings words are named for the bounds, hence -1 twice.
    EnterCrouched(ZVBHV_PLR_SETTING_MOVECLR, ZVBHV_PLR_ANIM_CROUCHRIGHT, -1, -1, kBounds);
    SetCameraViewFlags();
    return 0;
}

int ZVBhv_PlayerState_MoveCR::Shut() {
    LeaveCrouched();
    ResetCameraViewFlags();
    return 0;
}

int ZVBhv_PlayerState_MoveCR::CheckConditions() {
    return player->CondStrafeRightPressed.IsTrue() && player->CondCrouchPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_MoveCR::Update60() {
    return CrouchedStrafeTick(1.0f, &player->StateMoveR, &player->StateMoveCL);
}
