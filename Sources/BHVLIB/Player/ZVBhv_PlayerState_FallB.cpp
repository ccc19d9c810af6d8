/*
 * Runs the player's backward fall on top of the shared fall state. Init and Shut hand the constant
 * Kind record to Enter and Leave, Update60 hands it to Tick with the single landing state this
 * fall offers, and Horizontal supplies the horizontal motion.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_FallB.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

const sZVBHVPLRFALLKIND ZVBhv_PlayerState_FallB::Kind = {ZVBHV_PLR_SETTING_FALLB,
                                                         ZVBHV_PLR_ANIM_FALLB,
                                                         ZVBHV_PLR_ANIM_FALLB_MEDIUM,
                                                         ZVBHV_PLR_ANIM_FALL_HIGH,
                                                         0.0f,
                                                         PLRSET_FALLB_LIMIT,
                                                         true,
                                                         false,
                                                         "End of fall Backward is corrupted!!"};

int ZVBhv_PlayerState_FallB::Init() {
    ZVBhv_PlayerState_Fall::Init();
    Enter(Kind, Kind.BlendIn);
    return 0;
}

int ZVBhv_PlayerState_FallB::Shut() {
    Leave(Kind);
    return 0;
}

void ZVBhv_PlayerState_FallB::Horizontal() {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    // The half turn sends the motion out behind the player's XY angle. The stick only bends that
    // direction while backward is held; the speed, a sum of two neighbouring settings, applies
    // with or without it.
    float angle = p->GetXYAngle() + PLR_PI;
    if (p->CondMoveBackwardPressed.IsTrue()) {
        angle += TurnOffset(PLRSET_VISUALTURN_RANGE_BACK, 0.0f);
    }
    SetHorizontal(angle, s.Float(PLRSET_FALLB_SPEED) + s.Float(PLRSET_FALLB_SPEED + 1));
}

int ZVBhv_PlayerState_FallB::Update60() {
    return Tick(Kind, {&player->StateReceptionB});
}
