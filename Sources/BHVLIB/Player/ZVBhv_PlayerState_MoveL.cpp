/*
 * Strafes left while standing, in two speed ranges, through a tick that is given the table, the
 * side -1 and the right strafe as the opposite walk.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_MoveL.h"

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

// Neither range touches the perception velocity, so strafing keeps the one it started with. The
// speed jumps from at most 0.08 to at least 0.15 at the 0.8 bound.
constexpr sZVBHVPLRMOVERANGE kRanges[] = {
    {ZVBHV_PLR_ANIM_STRAFELEFT, 388, 0.9f, 1.1f, 1148, 0.02f, 0.08f, ZVBHV_PLR_VELOCITY_KEPT},
    {ZVBHV_PLR_ANIM_STRAFELEFTFAST, 390, 0.9f, 1.1f, 1150, 0.15f, 0.266f, ZVBHV_PLR_VELOCITY_KEPT},
};
constexpr float kFootprintDelay = 0.2f;

} // namespace

const sZVBHVPLRMOVETABLE ZVBhv_PlayerState_MoveL::Table = {
    PLRSET_RANGE_LATERAL, 3, {0.0f, 0.8f, 1.0f}, kRanges, false};

int ZVBhv_PlayerState_MoveL::Init() {
    EnterStanding(ZVBHV_PLR_SETTING_MOVELR);
    SetCameraViewFlags();
    player->Sound.SetFootprintDelay(kFootprintDelay);
    return 0;
}

int ZVBhv_PlayerState_MoveL::Shut() {
    LeaveStanding();
    ResetCameraViewFlags();
    return 0;
}

int ZVBhv_PlayerState_MoveL::CheckConditions() {
    return player->CondStrafeLeftPressed.IsTrue() && !player->CondCrouchPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_MoveL::Update60() {
    return StrafeTick(Table, -1.0f, &player->StateMoveR);
}
