#pragma once
// The small drawing steps the HUD's overlay, elements and panels share: the effect maps by their
// word in the game manager's table and the 2D context's colour and region rectangles.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"

namespace huddraw {

inline ZVBhv_Player* player() {
    return ZVBhv_Player::pZVPlayers[0].get();
}

inline int trunc(float f) {
    return mthTruncSaturate(f);
}

inline int fxSlot(int word) {
    return int(ZVBhv_GameManager::GetFXWord(word) & 0xFF);
}

inline void colour(uint32_t c) {
    pGfxContext->Set2DColor(c);
}

inline void rect(int word, int region, int x, int y, int w, int h, signed char flags = 0) {
    pGfxContext->Draw2DTextRectReg(fxSlot(word), region, x, y, w, h, flags, 0.0f);
}

} // namespace huddraw
