/*
 * Moves the player during the landing instead of using the shared Tick. Enter sets Class, and
 * Update60 reads it on each tick: the high class stops the player until StandWhenEnded, while a
 * lighter one keeps its speed and may roll or walk on.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionF.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

// The end message is null because only Tick prints it, and this landing does not call Tick.
const sZVBHVPLRRECEPTIONKIND ZVBhv_PlayerState_ReceptionF::Kind = {ZVBHV_PLR_SETTING_RECEPTIONF,
                                                                   ZVBHV_PLR_ANIM_RECEPTIONF_LOW,
                                                                   ZVBHV_PLR_ANIM_RECEPTIONF_MEDIUM,
                                                                   ZVBHV_PLR_ANIM_RECEPTIONF_WEAK,
                                                                   true,
                                                                   nullptr};

int ZVBhv_PlayerState_ReceptionF::Init() {
    Enter(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionF::Shut() {
    Leave(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionF::CheckConditions() {
    return player->CondMoveForwardPressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_ReceptionF::Update60() {
    ZVBhv_Player* p = player;
    const bool heavy = Class == ZVBHV_PLR_HEIGHT_HIGH;
    if (heavy) {
        p->VelUnit = 0.0f;
    } else {
        SetVelUnit(p->SmoothingDivisor(PLRSET_RECEPTIONF_SMOOTHING));
    }
    UpdatePositionFB(p->VelUnit, 1.0f, p->GetXYAngle() + TurnOffset(PLRSET_VISUALTURN_RANGE, 0.0f));

    if (heavy) {
        StandWhenEnded();
    } else {
        if (SwitchToFirst({&p->StateMoveRollF})) {
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        // While the animation runs and forward is held, the walking states are not offered, so the
        // landing is not cut short by them.
        const bool walkingOn = !HeadAnimEnded() && p->CondMoveForwardPressed.IsTrue();
        if (!walkingOn &&
            SwitchToFirst({&p->StateMoveF, &p->StateMoveB, &p->StateMoveR, &p->StateMoveL,
                           &p->StateMoveCF, &p->StateMoveCB, &p->StateMoveCR, &p->StateMoveCL})) {
            return ZVBHV_PLR_STATE_SWITCHED;
        }
    }
    // A heavy landing has VelUnit 0, so its lean target is 0 too.
    p->TiltTarget = p->VelUnit * p->InputDirGetX() * p->GetSettings().Float(PLRSET_LEAN);
    return SwitchToFirst({&p->StateFallF, &p->StateFallS, &p->StateStay});
}
