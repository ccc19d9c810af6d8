/*
 * Feeds the shared landing code with the right fall's table; medium and weak animations are shared
 * with the left landing, and only the low one is its own.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionR.h"

const sZVBHVPLRRECEPTIONKIND ZVBhv_PlayerState_ReceptionR::Kind = {
    ZVBHV_PLR_SETTING_RECEPTIONLR,
    ZVBHV_PLR_ANIM_RECEPTIONR_LOW,
    ZVBHV_PLR_ANIM_RECEPTION_MEDIUM,
    ZVBHV_PLR_ANIM_RECEPTION_WEAK,
    false,
    "End of Reception Right is corrupted!!"};

int ZVBhv_PlayerState_ReceptionR::Init() {
    Enter(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionR::Shut() {
    Leave(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionR::Update60() {
    return Tick(Kind);
}
