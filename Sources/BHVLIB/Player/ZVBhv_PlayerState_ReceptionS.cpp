/*
 * Feeds one constant record to the shared landing logic on entry, on exit and on each tick; all
 * three must pass the same record to stay matched.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_ReceptionS.h"

const sZVBHVPLRRECEPTIONKIND ZVBhv_PlayerState_ReceptionS::Kind = {
    ZVBHV_PLR_SETTING_RECEPTIONS,
    ZVBHV_PLR_ANIM_RECEPTIONS_LOW,
    ZVBHV_PLR_ANIM_RECEPTION_MEDIUM,
    ZVBHV_PLR_ANIM_RECEPTION_WEAK,
    false,
    "End of Reception Static is corrupted!!"};

int ZVBhv_PlayerState_ReceptionS::Init() {
    Enter(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionS::Shut() {
    Leave(Kind);
    return 0;
}

int ZVBhv_PlayerState_ReceptionS::Update60() {
    return Tick(Kind);
}
