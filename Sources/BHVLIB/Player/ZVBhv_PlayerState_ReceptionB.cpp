/*
 * Feeds the shared landing code with the backward fall's table: Init, Shut and Update60 pass Kind
 * to Enter, Leave and Tick, with no logic of their own.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionB.h"

const sZVBHVPLRRECEPTIONKIND ZVBhv_PlayerState_ReceptionB::Kind = {
    ZVBHV_PLR_SETTING_RECEPTIONB,
    ZVBHV_PLR_ANIM_RECEPTIONB_LOW,
    ZVBHV_PLR_ANIM_RECEPTION_MEDIUM,
    ZVBHV_PLR_ANIM_RECEPTION_WEAK,
    false,
    "End of Reception Backward is corrupted!!"};

int ZVBhv_PlayerState_ReceptionB::Init() {
    Enter(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionB::Shut() {
    Leave(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionB::Update60() {
    return Tick(Kind);
}
