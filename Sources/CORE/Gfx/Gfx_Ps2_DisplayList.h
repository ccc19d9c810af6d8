#pragma once
// The frame's list of 2D work (text, rectangles, clip changes), drawn after the 3D.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/PS2/DMA.h"

// A scissor change, inclusive bounds as the GS takes them.
struct s_ps22dlist_clip {
    uint16_t x0, y0, x1, y1;
};
static_assert(sizeof(s_ps22dlist_clip) == 8);

// Runs of items of one type: a 32-bit header (type in bits 0-7, count - 1 above), then the
// items (0 line, 1 triangle, 2 sprite, 3 tri-sprite, 4 clip); 255 ends the stream.
class PS22DLISTHANDLER {
public:
    void Clear();
    // Room for one item of the type; null when the buffer is full.
    void* StartNextItem(int type);
    // A clip right after a clip replaces it.
    void* AddClip(int x0, int y0, int x1, int y1);
    void AddLine(const MTH_VECTOR3& a, unsigned int ca, const MTH_VECTOR3& b, unsigned int cb);
    void Render();
    // Only the sprites and clips, sprites grouped by map slot.
    void SubtitleRender();

    uint8_t Buffer[65536];
    uint8_t* pWrite;
    uint32_t* pRun;

private:
    void Emit(bool subtitles);
};

// The frame's 2D sprites, drawn in runs of consecutive sprites that share a map slot.
class CSpriteList {
public:
    static constexpr int kMaxSprites = 512;

    // A full list is drawn first; the sprite is copied. Returns the new count.
    int AddSpriteToList(const SSprite* sprite);
    // Draws the list and empties it; nothing at all while the engine hides the 2D.
    void Render();
    void ClearList();
    void ClearZVal();
    // Groups the sprites by map slot into Sorted, marking the copied ones in the list.
    void Sort();

    int32_t Count = 0;
    int32_t ZVal = 0;
    SSprite Sprites[kMaxSprites];
    SSprite Sorted[kMaxSprites];
    // While set, a render writes the sprites' depths.
    int32_t WriteDepth = 0;
};
extern CSpriteList g_SpriteList;

// Orders two sprites by their map-slot word, signed: -1, 0 or 1.
int SpriteCompare(const void* a, const void* b);
