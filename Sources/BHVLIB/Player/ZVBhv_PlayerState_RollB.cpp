/*
 * Supplies the backward values to the shared roll and switches the gear's device mode around it.
 * Entry and exit form a pair, so a change to one mode call needs its counterpart checked.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_RollB.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr float kBlendIn = 0.4f;

} // namespace

// PLR_PI turns the movement against the facing; false makes Tick read the backward button and end
// in the backward walks.
const sZVBHVPLRROLLKIND ZVBhv_PlayerState_RollB::Kind = {ZVBHV_PLR_SETTING_ROLLB,
                                                         PLRSET_ROLLB_SPEED,
                                                         PLRSET_ROLLB_SMOOTHING,
                                                         PLRSET_VISUALTURN_RANGE_BACK,
                                                         PLR_PI,
                                                         false};

int ZVBhv_PlayerState_RollB::Init() {
    Enter(Kind, kBlendIn);
    player->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

int ZVBhv_PlayerState_RollB::Shut() {
    Leave();
    player->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

int ZVBhv_PlayerState_RollB::Update60() {
    return Tick(Kind);
}
