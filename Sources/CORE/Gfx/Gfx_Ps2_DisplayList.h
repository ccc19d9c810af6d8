#pragma once
// The frame's list of 2D work (text, rectangles, clip changes), drawn after the 3D.

#include <cstdint>

class PS22DLISTHANDLER {
public:
    void Clear();
    // A change of the 2D clip rectangle at this point of the list.
    void AddClip(int x0, int y0, int x1, int y1);
    void Render();

    int32_t LastClip[4];
};

// The frame's 2D sprites, drawn in runs by map slot.
class CSpriteList {
public:
    void Render();
    void ClearList();
    void ClearZVal();
};
extern CSpriteList g_SpriteList;
