// The sprite list: screen quads of text and 2D rectangles, drawn in runs by map slot.
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Qen/Qen.h"

// Buffers screen sprites in a fixed array and draws them in the order they were added, one call
// for each run of neighbours with the same map slot. Adding to a full list draws it first, and
// switching immediate mode off draws whatever is left.
CSpriteList g_SpriteList;

namespace {
constexpr uint32_t kTaken = 0xFFFFFFFFu;

PS2_MAPSLOT* slotOf(uint32_t word) {
    return hostPtr<PS2_MAPSLOT>(word);
}
} // namespace

bool gfx2DHidden() {
    return qenEngine && (qenEngine->DisplayState & 1u);
}

// Render keeps Count when 2D drawing is hidden, so ClearList is still needed to make room. A null
// sprite adds nothing and returns the current count.
int CSpriteList::AddSpriteToList(const SSprite* sprite) {
    if (Count >= kMaxSprites || Count < 0) {
        Render();
        ClearList();
    }
    if (sprite) {
        Sprites[Count++] = *sprite;
    }
    return Count;
}

void CSpriteList::Render() {
    if (gfx2DHidden()) {
        return;
    }
    gfxWriteDepthState(false, false);
    if (WriteDepth) {
        gfxWriteDepthMask(false);
    }
    pGMapPrevSlot = nullptr;
    const int n = Count < 0 ? 0 : (Count > kMaxSprites ? kMaxSprites : Count);
    for (int i = 0; i < n;) {
        int j = i + 1;
        // Only neighbours are joined: slots A A B A give three runs, which preserves the drawing
        // order.
        while (j < n && Sprites[j].mapSlot == Sprites[i].mapSlot) {
            ++j;
        }
        PS2_MAPSLOT* slot = slotOf(Sprites[i].mapSlot);
        ps2_sys_SetCurrentMapSlot(0, slot, slot ? slot->K : 0.0f, 0);
        CRenderer::DrawSpriteList(&Sprites[i], j - i);
        i = j;
    }
    gfxWriteDepthState(true, true);
    Count = 0;
}

void CSpriteList::ClearList() {
    Count = 0;
}

void CSpriteList::ClearZVal() {
    ZVal = 0;
}

// Groups by map slot into Sorted, with groups in order of first appearance: A B A C becomes A A B
// C. Entries already copied are marked kTaken so that the outer loop skips them.
void CSpriteList::Sort() {
    const int n = Count < 0 ? 0 : (Count > kMaxSprites ? kMaxSprites : Count);
    int out = 0;
    for (int i = 0; i < n; ++i) {
        if (Sprites[i].mapSlot == kTaken) {
            continue;
        }
        Sorted[out++] = Sprites[i];
        for (int j = i + 1; j < n; ++j) {
            if (Sprites[j].mapSlot == Sprites[i].mapSlot) {
                Sorted[out++] = Sprites[j];
                Sprites[j].mapSlot = kTaken;
            }
        }
    }
}

// Compares the words as signed, so 0x80000000 sorts before 0.
int SpriteCompare(const void* a, const void* b) {
    const int32_t x = int32_t(static_cast<const SSprite*>(a)->mapSlot);
    const int32_t y = int32_t(static_cast<const SSprite*>(b)->mapSlot);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int cGFXCONTEXT_PS2::SetImmediateSprite(int on) {
    if (!pState) {
        return 0;
    }
    pState->ImmediateSprite = on;
    if (!on) {
        g_SpriteList.WriteDepth = 1;
        g_SpriteList.Render();
        g_SpriteList.WriteDepth = 0;
        g_SpriteList.ClearList();
    }
    return 1;
}
