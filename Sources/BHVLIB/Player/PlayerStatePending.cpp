/*
 * Decides whether a state without its own behaviour may be entered, and passes the player on to
 * standing when one was.
 */
#include "BHVLIB/Player/PlayerStatePending.h"

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"

int plrStatePendingAccepts(const ZVBhv_PlayerState* state) {
    const ZVBhv_Player* player = state->GetPlayer();
    // The recorder is told an id, so the state's pointer is looked up in the player's table; no
    // player or no match refuses entry.
    for (int id = 0; player && id < player->GetStateCount(); ++id) {
        if (player->GetState(id) == state) {
            return plrPendingCall("State.Accept", id) != 0.0f ? 1 : 0;
        }
    }
    return 0;
}

int plrStatePendingHandOver(ZVBhv_PlayerState* state) {
    ZVBhv_Player* player = state->GetPlayer();
    state->ClearMovesForStay();
    player->SetState(&player->StateStay, 0);
    return ZVBHV_PLR_STATE_SWITCHED;
}
