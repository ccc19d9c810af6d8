#include "BHVLIB/Player/PlayerStatePending.h"

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"

int plrStatePendingAccepts(const ZVBhv_PlayerState* state) {
    const ZVBhv_Player* player = state->GetPlayer();
    for (int id = 0; player && id < player->GetStateCount(); ++id) {
        if (player->GetState(id) == state) {
            return plrPendingCall("State.Accept", id) != 0.0f ? 1 : 0;
        }
    }
    return 0;
}

// The custom state's stack until the scripted states land: it holds what is pushed and runs
// nothing.
__attribute__((weak)) int ZVBhv_PlayerState_Custom::PushStack(uint32_t type, uint32_t a0,
                                                              uint32_t a1, uint32_t a2,
                                                              uint32_t a3) {
    if (Count < 0 || Count >= ZVBHV_PLR_ST_CUSTOM_STACK) {
        hlpERROR("custom instruction %u refused: the stack holds %d", type,
                 ZVBHV_PLR_ST_CUSTOM_STACK);
        return 0;
    }
    Stack[Count++] = {type, {a0, a1, a2, a3}};
    return 1;
}

__attribute__((weak)) void ZVBhv_PlayerState_Custom::InitStack() {
    plrPendingCall("Custom.InitStack", Count);
    Count = 0;
}

int plrStatePendingHandOver(ZVBhv_PlayerState* state) {
    ZVBhv_Player* player = state->GetPlayer();
    state->ClearMovesForStay();
    player->SetState(&player->StateStay, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}
