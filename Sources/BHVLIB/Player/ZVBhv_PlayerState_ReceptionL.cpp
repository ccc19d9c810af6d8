/*
 * Feeds the shared landing code with the left fall's table; its settings event is the one the
 * right landing uses too, so only animation and message differ.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionL.h"

const sZVBHVPLRRECEPTIONKIND ZVBhv_PlayerState_ReceptionL::Kind = {
    ZVBHV_PLR_SETTING_RECEPTIONLR,
    ZVBHV_PLR_ANIM_RECEPTIONL_LOW,
    ZVBHV_PLR_ANIM_RECEPTION_MEDIUM,
    ZVBHV_PLR_ANIM_RECEPTION_WEAK,
    false,
    "End of Reception Left is corrupted!!"};

int ZVBhv_PlayerState_ReceptionL::Init() {
    Enter(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionL::Shut() {
    Leave(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionL::Update60() {
    return Tick(Kind);
}
