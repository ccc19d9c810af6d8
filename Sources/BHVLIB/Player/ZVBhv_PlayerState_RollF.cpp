/*
 * Supplies the forward values to the shared roll: no angle is added to the facing, and the roll
 * can run on into the forward walks. Only the blend on entry depends on the state before.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_RollF.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

namespace {

constexpr float kBlendIn = 0.4f;

} // namespace

const sZVBHVPLRROLLKIND ZVBhv_PlayerState_RollF::Kind = {ZVBHV_PLR_SETTING_ROLLF,
                                                         PLRSET_ROLLF_SPEED,
                                                         PLRSET_ROLLF_SMOOTHING,
                                                         PLRSET_VISUALTURN_RANGE,
                                                         0.0f,
                                                         true};

int ZVBhv_PlayerState_RollF::Init() {
    ZVBhv_Player* p = player;
    // Out of the roll from a run the animation goes straight on.
    Enter(Kind, p->GetPreviousState() == &p->StateMoveRollF ? 0.0f : kBlendIn);
    return 0;
}

int ZVBhv_PlayerState_RollF::Shut() {
    // Leave restores the settings that Enter loaded, so each entry needs exactly one exit.
    Leave();
    return 0;
}

int ZVBhv_PlayerState_RollF::Update60() {
    return Tick(Kind);
}
