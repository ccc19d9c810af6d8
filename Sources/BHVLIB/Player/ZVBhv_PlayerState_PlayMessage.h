#pragma once
// One of the player's states; its behaviour comes with the player states.

#include "BHVLIB/Player/PlayerStatePending.h"
#include "CORE/Aud/AudContext.h"

class ZVBhv_PlayerState_PlayMessage
    : public ZVBhv_PlayerState_Pending<ZVBhv_PlayerState, ZVBHV_PLR_SETTING_PLAYMESSAGE,
                                       ZVBHV_PLR_VOLUME_KEPT> {
public:
    // The voices' subtitle callbacks: speaker A, speaker B and the player.
    static unsigned OrroCB(AUD_CALLBACK_REASON reason, unsigned value, void* user);
    static unsigned TavrienCB(AUD_CALLBACK_REASON reason, unsigned value, void* user);
    static unsigned PlayerCB(AUD_CALLBACK_REASON reason, unsigned value, void* user);
};
