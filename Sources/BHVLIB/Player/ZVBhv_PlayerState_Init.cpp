/*
 * Chooses the player's starting stance: the level script's PlayerSetInitState export is called if
 * it exists, and a result of 1 starts crouched while any other outcome starts standing.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Init.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/Vse.h"

int ZVBhv_PlayerState_Init::Update60() {
    int start = 0;
    if (void* code = qenVS_GetCodeExportPtr("PlayerSetInitState")) {
        const uint32_t* r = vseThreadCall(qenVS_CodePtr2Offset(code), "p", 1, 0u);
        // A call without a result counts as 0, which stands.
        start = r ? int(*r) : 0;
    }
    player->Gear.GetNextBestWeapon(-1, 1);
    if (start == 1) {
        player->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
        PushAnim(ZVBHV_PLR_ANIM_CROUCHIDLE, 0.0f, ZVBHV_ANM_PUSH_LOOP);
        ClearMovesForStayC();
        player->SetState(&player->StateStayC, 0);
    } else {
        PushAnim(ZVBHV_PLR_ANIM_IDLE, 0.0f, ZVBHV_ANM_PUSH_LOOP);
        ClearMovesForStay();
        player->SetState(&player->StateStay, 0);
    }
    return 0;
}
