/*
 * Runs the player's forward fall on top of the shared fall state, with Kind passed to Enter, Tick
 * and Leave. It adds a condition of its own for entering and offers two landing states. Horizontal
 * keeps a smoothed factor in the player's VelUnit, which scales the speed from call to call.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_FallF.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

const sZVBHVPLRFALLKIND ZVBhv_PlayerState_FallF::Kind = {ZVBHV_PLR_SETTING_FALLF,
                                                         ZVBHV_PLR_ANIM_FALLF,
                                                         ZVBHV_PLR_ANIM_FALLF_MEDIUM,
                                                         ZVBHV_PLR_ANIM_FALLF_HIGH,
                                                         0.4f,
                                                         PLRSET_FALLF_LIMIT,
                                                         true,
                                                         true,
                                                         "End of Fall Forward is corrupted!!"};

int ZVBhv_PlayerState_FallF::CheckConditions() {
    // Zero means the state may be entered: the shared fall conditions must hold and forward must
    // be pressed as well.
    return ZVBhv_PlayerState_Fall::CheckConditions() == 0 && player->CondMoveForwardPressed.IsTrue()
               ? 0
               : 1;
}

int ZVBhv_PlayerState_FallF::Init() {
    ZVBhv_PlayerState_Fall::Init();
    Enter(Kind, Kind.BlendIn);
    return 0;
}

int ZVBhv_PlayerState_FallF::Shut() {
    Leave(Kind);
    return 0;
}

void ZVBhv_PlayerState_FallF::Horizontal() {
    ZVBhv_Player* p = player;
    // A blocked fall leaves before VelUnit and the horizontal velocity are worked out again.
    if (StopIfBlocked()) {
        return;
    }
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    const float divisor = p->SmoothingDivisor(PLRSET_FALLF_SMOOTHING);
    float speed = s.Float(PLRSET_FALLF_SPEED);
    if (p->CondMoveForwardPressed.IsTrue()) {
        SetVelUnit(divisor);
        speed += s.Float(PLRSET_FALLF_SPEED_PUSHED);
    } else {
        // Without the stick the factor decays by a fixed share: with a divisor of 4, 1.0 becomes
        // 0.75, then 0.5625. The pushed speed above drops out at once.
        p->VelUnit -= p->VelUnit / divisor;
    }
    SetHorizontal(p->GetXYAngle() + TurnOffset(PLRSET_VISUALTURN_RANGE, 0.0f), p->VelUnit * speed);
}

int ZVBhv_PlayerState_FallF::Update60() {
    ZVBhv_Player* p = player;
    return Tick(Kind, {&p->StateReceptionF, &p->StateReceptionS});
}
