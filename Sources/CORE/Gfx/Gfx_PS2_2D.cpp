// 2D drawing of the platform context: map rectangles, quads, triangles and lines in screen
// pixels, through the frame's 2D list or, in immediate-sprite mode, the sprite list.
#include <algorithm>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Display.h"
#include "CORE/Gfx/PS2/Renderer.h"

namespace {

// Bits that combine freely. The flips act on the 0..1 texture coordinates. The two turn bits swap
// the sides and move the texture round the corners, except in Draw2DTextRectEx, where they shift
// the quad by half its size instead.
enum : int { kFlipU = 1, kFlipV = 2, kTurnBack = 4, kTurnForward = 8 };
constexpr int kNoRegion = -1;

// A screen quad: corners 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
struct Quad {
    float x[4], y[4];
    sGFXUV uv[4];
};

// A vertex colour with each channel halved, red in the top byte.
uint32_t halved(const sGFXVECTORex& v) {
    // The shift drops the low bit, so 255 becomes 127. For example R 255, G 128, B 0, A 255 packs
    // to 0x7F40007F.
    return uint32_t(v.R >> 1) << 24 | uint32_t(v.G >> 1) << 16 | uint32_t(v.B >> 1) << 8 |
           uint32_t(v.A >> 1);
}

bool turned(int flags) {
    return (flags & (kTurnBack | kTurnForward)) != 0;
}

// Slot numbers: -1 is the spare slot; where a default is taken, 255 and -2 are slot 0.
// Others outside 0..255 come from level data unchecked and select nothing.
bool rectSlot(int slot, int* index, bool withDefault) {
    // Without the default, 255 goes on to the range test as an ordinary slot number and -2 fails
    // it.
    if (withDefault && (slot == 255 || slot == -2)) {
        slot = 0;
    }
    // On failure the index stays unwritten, so a caller must test the result before using it.
    if (slot < -1 || slot >= kGfxMapSlots) {
        return false;
    }
    *index = slot;
    return true;
}

// Does no range check of its own: the index must have come out of rectSlot.
PS2_MAPSLOT* slotAt(int index) {
    return index == -1 ? &pPS2Context->SpareMapSlot : &pPS2Context->MapSlots[index];
}

// Size of a region, or of the whole map for region -1; false when the slot has no map or the
// region is not one of the map's.
bool regionSize(const PS2_MAPSLOT* s, int region, int* w, int* h) {
    if (!s->info) {
        return false;
    }
    // The whole map needs only its info; the region table is consulted for numbered regions alone.
    if (region == kNoRegion) {
        *w = s->info->Width;
        *h = s->info->Height;
        return true;
    }
    if (region < 0 || region >= s->info->RegionCount || !s->regions) {
        return false;
    }
    // x1 and y1 lie one past the region's last texel, so a region from 16 to 48 is 32 wide.
    const sGDBMAP_REGION& r = s->regions[region];
    *w = r.x1 - r.x0;
    *h = r.y1 - r.y0;
    return true;
}

// The slot of a region operation, null when the 2D is hidden or the number selects none; the
// spare slot always shows its whole map.
PS2_MAPSLOT* regionTarget(int slot, int* region, int* index, bool withDefault) {
    // The order matters: rectSlot fills the index that the test for the spare slot reads next, and
    // a hidden 2D leaves it unset.
    if (gfx2DHidden() || !rectSlot(slot, index, withDefault)) {
        return nullptr;
    }
    if (*index == -1) {
        *region = kNoRegion;
    }
    return slotAt(*index);
}

// Takes two opposite corners, not a corner and a size. Corner i here pairs with uv[i] in setUV,
// and the list writers rely on that shared order.
void setCorners(Quad& q, float x0, float y0, float x1, float y1) {
    q.x[0] = q.x[3] = x0;
    q.x[1] = q.x[2] = x1;
    q.y[0] = q.y[1] = y0;
    q.y[2] = q.y[3] = y1;
}

void setUV(Quad& q, float u0, float v0, float u1, float v1) {
    q.uv[0] = {u0, v0};
    q.uv[1] = {u1, v0};
    q.uv[2] = {u1, v1};
    q.uv[3] = {u0, v1};
}

// Mirrors about 0.5, so it is meant for coordinates still running 0..1 over the region. It has to
// come before Region2UV, after which the middle of the region is no longer 0.5.
void mirror(Quad& q, int flags) {
    for (sGFXUV& c : q.uv) {
        if (flags & kFlipU) {
            c.u = 1.0f - c.u;
        }
        if (flags & kFlipV) {
            c.v = 1.0f - c.v;
        }
    }
}

// Mirrors, then turns the texture a quarter: one corner forward for flag 8, back for 4.
void applyFlags(Quad& q, int flags) {
    mirror(q, flags);
    // The turn reads from a copy because each corner is overwritten while its old value is still
    // needed by another. Turning forward gives the top-left corner the coordinates that were at
    // the bottom-left.
    const sGFXUV c[4] = {q.uv[0], q.uv[1], q.uv[2], q.uv[3]};
    if (flags & kTurnForward) {
        for (int i = 0; i < 4; ++i) {
            q.uv[i] = c[(i + 3) % 4];
        }
    }
    // Copies again after the forward turn, so with both turn bits set the second undoes the first.
    if (flags & kTurnBack) {
        const sGFXUV d[4] = {q.uv[0], q.uv[1], q.uv[2], q.uv[3]};
        for (int i = 0; i < 4; ++i) {
            q.uv[i] = d[(i + 1) % 4];
        }
    }
}

// The sprite-list form of a quad, scissored by the clip rectangle sorted onto the screen.
void addToSpriteList(const Quad& q, PS2_MAPSLOT* slot, uint32_t colour, int flags) {
    SSprite sp{};
    for (int i = 0; i < 4; ++i) {
        // The conversion cuts towards zero, so 10.9 becomes 10 and -0.5 becomes 0.
        sp.x[i] = int32_t(q.x[i]);
        sp.y[i] = int32_t(q.y[i]);
        sp.s[i] = q.uv[i].u;
        sp.t[i] = q.uv[i].v;
    }
    // Fills only the depths and the scissor; the remaining fields are set here.
    gfx2DSpriteDepthAndScissor(&sp);
    sp.colour = colour;
    sp.mapSlot = hostAddr(slot);
    sp.last = uint32_t(flags);
    g_SpriteList.AddSpriteToList(&sp);
}

// Keeps all four corners with their own coordinates, so it can hold turned or tilted quads that
// addSprite cannot. When the list gives no item the quad is dropped, though the calling draw
// method still returns 1.
void addTriSprite(const Quad& q, PS2_MAPSLOT* slot, uint32_t colour) {
    auto* t = static_cast<s_ps22dlist_trisprite*>(pPS2Context->List2D.StartNextItem(3));
    if (!t) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // Goes through int because converting a float straight to int16_t is undefined once the
        // value leaves the 16-bit range.
        t->x[i] = int16_t(int(q.x[i]));
        t->y[i] = int16_t(int(q.y[i]));
        t->uv[i][0] = q.uv[i].u;
        t->uv[i][1] = q.uv[i].v;
    }
    t->colour = colour;
    t->mapSlot = hostAddr(slot);
}

// Corner 0 to corner 2 as one sprite item.
void addSprite(const Quad& q, PS2_MAPSLOT* slot, uint32_t colour) {
    // The item number has to match the struct the result is cast to: 1 for a triangle, 2 for a
    // sprite, 3 for a trisprite.
    auto* s = static_cast<s_ps22dlist_sprite*>(pPS2Context->List2D.StartNextItem(2));
    if (!s) {
        return;
    }
    *s = {};
    s->x0 = int16_t(int(q.x[0]));
    s->y0 = int16_t(int(q.y[0]));
    s->x1 = int16_t(int(q.x[2]));
    s->y1 = int16_t(int(q.y[2]));
    s->u0 = q.uv[0].u;
    s->v0 = q.uv[0].v;
    s->u1 = q.uv[2].u;
    s->v1 = q.uv[2].v;
    s->colour = colour;
    s->mapSlot = hostAddr(slot);
}

// A rectangle to the sprite list in immediate-sprite mode, else to the 2D list.
void emitRect(const Quad& q, PS2_MAPSLOT* slot, int flags) {
    // The colour is read at the time of the call, so Set2DColor has to come before the draw it is
    // meant for.
    const uint32_t colour = pPS2Context->Color2D;
    if (pPS2Context->ImmediateSprite) {
        addToSpriteList(q, slot, colour, flags);
    } else if (turned(flags)) {
        // A two-corner sprite ties u to x and v to y. After a quarter turn u runs along y, so all
        // four corners are needed.
        addTriSprite(q, slot, colour);
    } else {
        addSprite(q, slot, colour);
    }
}

// One edge pair of a region rectangle placed from x: a size of -1 centres the natural size
// on x, -2 ends it at x, -3 starts it there; other sizes are taken as they are.
void place(int x, int size, int natural, float* a, float* b) {
    // With x 100 and a natural size of 33, -1 gives 84 to 117, -2 gives 67 to 100 and -3 gives 100
    // to 133. A plain size of 50 gives 100 to 150.
    int from = x, to = x + size;
    switch (size) {
        case -1:
            // The halving drops the odd pixel, and the far edge is taken from the near one so that
            // the full size is kept.
            from = x - natural / 2;
            to = from + natural;
            break;
        case -2:
            from = x - natural;
            to = x;
            break;
        case -3:
            to = x + natural;
            break;
        default:
            break;
    }
    *a = float(from);
    *b = float(to);
}

} // namespace

// Writes the four depths and the scissor of a sprite and leaves its other fields alone. It depends
// on the context's clip rectangle and screen size and on the global 2D depth.
void gfx2DSpriteDepthAndScissor(SSprite* sprite) {
    const sPS2CONTEXT& s = *pPS2Context;
    // A depth at or beyond either limit becomes 0, and so does NaN, which fails both comparisons.
    // The cast to unsigned therefore never sees a value it cannot hold.
    const uint32_t depth = g2dZVal > 0.0f && g2dZVal < 16777215.0f ? uint32_t(g2dZVal) : 0;
    for (uint32_t& z : sprite->z) {
        z = depth;
    }
    const int32_t* c = s.ClipRect;
    auto clamp = [](int32_t v, int64_t limit) {
        return v < 0 ? 0 : (v > limit ? int32_t(limit) : v);
    };
    // Taking the smaller and larger edge lets the clip rectangle be given in either direction.
    // Edges 500 and -20 on a screen 640 wide give a scissor from 0 to 500.
    sprite->scissor[0] = clamp(std::min(c[0], c[2]), s.ScreenWidth);
    sprite->scissor[1] = clamp(std::min(c[1], c[3]), s.ScreenHeight);
    sprite->scissor[2] = clamp(std::max(c[0], c[2]), s.ScreenWidth);
    sprite->scissor[3] = clamp(std::max(c[1], c[3]), s.ScreenHeight);
}

// Tests the bounding box of the corners, so a tilted sprite may count as on screen when only its
// box overlaps. A box starting exactly at the buffer width is off; one ending at 0 is still on. A
// missing sprite or display gives 0.
int SpriteOnScreen(SSprite* sprite) {
    CIDisplay* display = ps2_sys_GetDisplay();
    if (!sprite || !display) {
        return 0;
    }
    // The braced-list form of std::minmax returns values rather than references, so the results
    // outlive the temporary list.
    const auto [x0, x1] = std::minmax({sprite->x[0], sprite->x[1], sprite->x[2], sprite->x[3]});
    const auto [y0, y1] = std::minmax({sprite->y[0], sprite->y[1], sprite->y[2], sprite->y[3]});
    return x0 < display->GetBackBufferWidth() && x1 >= 0 && y0 < display->GetBackBufferHeight() &&
                   y1 >= 0
               ? 1
               : 0;
}

void cGFXCONTEXT_PS2::SetMode2D(int16_t on) {
    if (on) {
        // Must be saved before SetRenderModel changes the model. There is one saved value, so on
        // and off calls have to come in pairs.
        pState->SavedRenderModel = pState->RenderModel;
        SetRenderModel(GFX_RENDERMODEL(1));
        const sPS2VIEWPORTREC& v = pState->ViewportRec;
        SetTextWindow(v.X, v.Y, v.W, v.H);
        Set2DColor(0xFFFFFFFFu);
    } else {
        // Puts back only the render model; the text window and the colour set on entry are not
        // restored here.
        SetRenderModel(GFX_RENDERMODEL(pState->SavedRenderModel));
    }
}

void cGFXCONTEXT_PS2::Set2DColor(unsigned int colour) {
    pState->Color2D = colour;
}

// Draws from the slot's texture without regard to regions: u and v are the coordinates at the far
// corner and are not passed through Region2UV. The slot's map is not looked at, unlike in the
// region forms.
int cGFXCONTEXT_PS2::Draw2DTextRect(int slot, int x, int y, int w, int h, signed char flags,
                                    float u, float v) {
    int index;
    if (gfx2DHidden() || !rectSlot(slot, &index, true)) {
        return 0;
    }
    // A quarter turn exchanges the sides, so 64 by 32 covers 32 by 64 pixels from the same
    // top-left point.
    if (turned(flags)) {
        std::swap(w, h);
    }
    Quad q;
    setCorners(q, float(x), float(y), float(x + w), float(y + h));
    setUV(q, 0.0f, 0.0f, u, v);
    applyFlags(q, flags);
    emitRect(q, slotAt(index), flags);
    return 1;
}

int cGFXCONTEXT_PS2::Draw2DTextRectClip(int slot, int x, int y, int w, int h) {
    return Draw2DTextRect(slot, x, y, w, h, 0, 1.0f, 1.0f);
}

// Places a region by the size codes of place, separately for each axis, so a width can be centred
// while the height is explicit. Returns 0 when nothing can be drawn.
int cGFXCONTEXT_PS2::Draw2DTextRectReg(int slot, int region, int x, int y, int w, int h,
                                       signed char flags, float inset) {
    int index, naturalW, naturalH;
    PS2_MAPSLOT* s = regionTarget(slot, &region, &index, true);
    if (!s) {
        return 0;
    }
    // regionSize runs first because it also establishes that the info read after it is not null.
    if (!regionSize(s, region, &naturalW, &naturalH) || s->info->Width == 0) {
        return 0;
    }
    // Only the natural sizes are exchanged; an explicit w or h is already a size on screen.
    if (turned(flags)) {
        std::swap(naturalW, naturalH);
    }
    Quad q;
    float x0, x1, y0, y1;
    place(x, w, naturalW, &x0, &x1);
    place(y, h, naturalH, &y0, &y1);
    setCorners(q, x0, y0, x1, y1);
    // The inset is a fraction of the region, not texels: 0.01 leaves 0.01 to 0.99 on both axes.
    setUV(q, inset, inset, 1.0f - inset, 1.0f - inset);
    applyFlags(q, flags);
    Region2UV(index, unsigned(region), q.uv, 4);
    emitRect(q, s, flags);
    return 1;
}

int cGFXCONTEXT_PS2::Draw2DTextRectRegClip(int slot, int region, int x, int y, int w, int h) {
    return Draw2DTextRectReg(slot, region, x, y, w, h, 0, 0.0f);
}

// Builds the rectangle centred on the origin, scales and trims it, applies the matrix and only
// then moves it to x, y, so the matrix turns it about its own anchor. Returns 0 when hidden or the
// slot selects nothing, -1 when the region's size is unknown, else 1.
int cGFXCONTEXT_PS2::Draw2DTextRectReg(int slot, int region, int x, int y, sMTHMATRIX32* m,
                                       MTH_VECTOR2* uRange, MTH_VECTOR2* vRange, float scale,
                                       signed char flags) {
    int index, w, h;
    PS2_MAPSLOT* s = regionTarget(slot, &region, &index, false);
    if (!s) {
        return 0;
    }
    if (!regionSize(s, region, &w, &h)) {
        return -1;
    }
    if (turned(flags)) {
        std::swap(w, h);
    }
    // A scale of 0 means the natural size, not an empty rectangle.
    if (scale != 0.0f) {
        w = int(float(w) * scale);
        h = int(float(h) * scale);
    }
    // An odd size puts its extra pixel on the far side: 33 runs from -16 to 17.
    float left = float(-(w >> 1)), top = float(-(h >> 1));
    float right = left + float(w), bottom = top + float(h);
    float u0 = 0.0f, u1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    // A range trims the rectangle along the texture's direction, which a quarter turn swaps.
    float* uEdges[2] = {&left, &right};
    float* vEdges[2] = {&top, &bottom};
    float uSize = float(w), vSize = float(h);
    // A 64 by 32 region has become 32 by 64 by now, so u runs down the height and its length is 64
    // again.
    if (turned(flags)) {
        std::swap(uEdges[0], vEdges[0]);
        std::swap(uEdges[1], vEdges[1]);
        std::swap(uSize, vSize);
    }
    // A width of 100 with the range 0.25 to 0.75 shrinks from -50..50 to -25..25, so the texels
    // keep their size instead of being stretched.
    if (uRange) {
        u0 = uRange->x;
        u1 = uRange->y;
        *uEdges[0] += uSize * u0;
        *uEdges[1] -= uSize * (1.0f - u1);
    }
    if (vRange) {
        v0 = vRange->x;
        v1 = vRange->y;
        *vEdges[0] += vSize * v0;
        *vEdges[1] -= vSize * (1.0f - v1);
    }
    Quad q;
    setCorners(q, left, top, right, bottom);
    setUV(q, u0, v0, u1, v1);
    applyFlags(q, flags);
    for (int i = 0; i < 4; ++i) {
        MTH_VECTOR2 p{q.x[i], q.y[i]};
        if (m) {
            mthMat32_ApplyV2(m, &p);
        }
        q.x[i] = p.x + float(x);
        q.y[i] = p.y + float(y);
    }
    Region2UV(index, unsigned(region), q.uv, 4);
    if (pState->ImmediateSprite) {
        addToSpriteList(q, s, pState->Color2D, flags);
    } else {
        // A matrix can tilt the corners, so the two-corner sprite is not used even without a turn.
        addTriSprite(q, s, pState->Color2D);
    }
    return 1;
}

// Here x and y are part of the corners before the position matrix is applied, so the matrix moves
// them too. With explicit sizes the whole-map form draws even if the slot has no map information.
int cGFXCONTEXT_PS2::Draw2DTextRectEx(int slot, int region, int x, int y, int w, int h,
                                      sMTHMATRIX32* pos, sMTHMATRIX32* uv, signed char flags,
                                      unsigned int* colour) {
    int index;
    PS2_MAPSLOT* s = regionTarget(slot, &region, &index, false);
    if (!s) {
        return 0;
    }
    int naturalW = 0, naturalH = 0;
    const bool known = regionSize(s, region, &naturalW, &naturalH);
    // A region the map does not have draws nothing, as in the other region forms.
    if (region != kNoRegion && !known) {
        return 0;
    }
    // Each negative side is replaced on its own: w -1 and h 20 on a 64 by 32 region give 64 by 20.
    if (w < 0 || h < 0) {
        if (!known) {
            return 0;
        }
        w = w < 0 ? naturalW : w;
        h = h < 0 ? naturalH : h;
    }
    Quad q;
    setCorners(q, float(x), float(y), float(x + w), float(y + h));
    setUV(q, 0.0f, 0.0f, 1.0f, 1.0f);
    mirror(q, flags);
    for (int i = 0; i < 4; ++i) {
        MTH_VECTOR2 p{q.x[i], q.y[i]};
        // The half-size shifts come before the matrix, so they change the point that the matrix
        // turns the quad about.
        if (flags & kTurnBack) {
            p.x -= float(w) * 0.5f;
        }
        if (flags & kTurnForward) {
            p.y -= float(h) * 0.5f;
        }
        if (pos) {
            mthMat32_ApplyV2(pos, &p);
        }
        q.x[i] = p.x;
        q.y[i] = p.y;
        // The texture matrix works on 0..1 coordinates, after mirroring and before Region2UV, so
        // its effect is relative to the region.
        if (uv) {
            MTH_VECTOR2 t{q.uv[i].u, q.uv[i].v};
            mthMat32_ApplyV2(uv, &t);
            q.uv[i] = {t.x, t.y};
        }
        Region2UV(index, unsigned(region), &q.uv[i], 1);
    }
    // A given colour replaces the current 2D colour for this quad alone. The quad goes to the 2D
    // list even in immediate-sprite mode.
    addTriSprite(q, s, colour ? *colour : pState->Color2D);
    return 1;
}

// Reads three vertices, using only x, y and colour. The vertex colours are halved, whereas the
// rectangle forms pass Color2D on unchanged.
int cGFXCONTEXT_PS2::Draw2DTriangle(int, sGFXVECTORex* v) {
    if (gfx2DHidden() || !v) {
        return 0;
    }
    auto* t = static_cast<s_ps22dlist_triangle*>(pState->List2D.StartNextItem(1));
    if (!t) {
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        t->x[i] = int16_t(int(v[i].x));
        t->y[i] = int16_t(int(v[i].y));
        t->colour[i] = halved(v[i]);
    }
    return 1;
}

// Adds a textured triangle through CDMA instead of the 2D list, after setting the render mode and
// the map. The second argument is ignored.
int cGFXCONTEXT_PS2::Draw2DTriangle(int slot, int, sGFXVECTORex* v) {
    if (gfx2DHidden()) {
        return 0;
    }
    hlpTRACE2("PS2 Stub: Font.cpp::Draw2DTriangle");
    if (!v) {
        return 0;
    }
    CRenderer::SetRenderMode(ERenderMode(0));
    SetMap(slot);
    int x[3], y[3], z[3];
    SFloatUV uv[3];
    uint32_t colours[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = int(v[i].x);
        y[i] = int(v[i].y);
        // All corners share one fixed depth; the z of the vertices is not used.
        z[i] = 0xFFFFF;
        uv[i] = {v[i].u, v[i].v};
        colours[i] = halved(v[i]);
    }
    CDMA::AddTriDrawTest(x, y, z, uv, colours, 0, 0);
    return 1;
}

// Hands the line straight to the 2D list with a colour for each end; the last two arguments are
// ignored.
int cGFXCONTEXT_PS2::MapCacheAdd(const MTH_VECTOR3& a, unsigned int colourA, const MTH_VECTOR3& b,
                                 unsigned int colourB, float, unsigned char) {
    if (gfx2DHidden()) {
        return 0;
    }
    pState->List2D.AddLine(a, colourA, b, colourB);
    return 1;
}
