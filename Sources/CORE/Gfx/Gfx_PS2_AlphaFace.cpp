// Single transparent faces and billboards queued into the alpha sorter, faded with distance.
#include <cmath>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Qen/Qen.h"

// Two limit sets of four: the first is used by PushAlphaFace2D, the second by PushAlphaFace. The
// band should equal cut minus start, here 1, so that the fade runs evenly from 1 to 0.
float SpriteRenderLimitsOFF[8] = {100000.0f, 100001.0f, 1.0f, 1.0f,
                                  100000.0f, 100001.0f, 1.0f, 1.0f};

namespace {
// Both values are 255 but mean different things: a slot of 255 picks the spare slot, a region of
// 255 keeps the coordinates as given.
constexpr unsigned int kSpareSlot = 255;
constexpr unsigned int kWholeTexture = 255;
// Bits of the stored record, separate from the GFX_AF flags that callers pass.
constexpr uint16_t kFaceNoDepthTest = 1;
constexpr uint16_t kFaceAdditive = 0x10;

// The display-option bit that keeps alpha faces and snakes out of the frame.
bool facesHidden() {
    return qenEngine && (qenEngine->DrawMask & 8);
}

// Fade factor of a depth against one limit set {start, cut, -, band}; false when beyond cut.
bool fadeFor(const float* limits, float depth, float& fade) {
    // All three limits grow by the same factor, which keeps the shape of the fade. At factor 2 the
    // cut is 200002 and the band 2, so a depth of 200001 gives 0.5.
    const float s = gfxDistanceScale();
    const float start = limits[0] * s, cut = limits[1] * s, band = limits[3] * s;
    if (cut < depth) {
        return false;
    }
    fade = 1.0f;
    if (start <= depth && depth <= cut) {
        fade = (cut - depth) / band;
    }
    return true;
}

// Cuts off the fraction, so 127 at 0.5 gives 63. Negative products and NaN give 0; the product
// must stay below 256, which a fade of 0..1 ensures for byte values.
uint8_t scaled(unsigned int value, float fade) {
    const float v = float(value) * fade;
    return v > 0.0f ? uint8_t(v) : 0;
}
} // namespace

// Pushes the fade limits outwards as the view narrows: a CamFov of 0.6 gives 2, and 1.2 or more
// gives 1, so the limits never shrink.
float gfxDistanceScale() {
    const float fov = pPS2Context ? pPS2Context->CamFov : 0.0f;
    const float s = 1.2f / fov;
    return s > 1.0f ? s : 1.0f;
}

PS2_MAPSLOT* gfxFaceSlot(unsigned int slot) {
    if (!pPS2Context || slot > kSpareSlot) {
        return nullptr;
    }
    return slot == kSpareSlot ? &pPS2Context->SpareMapSlot : &pPS2Context->MapSlots[slot];
}

// Turns u and v in place from fractions of a region into fractions of the whole map. Without a
// usable map or region they stay as they were.
void gfxRegionUV(const PS2_MAPSLOT* slot, unsigned int region, float& u, float& v) {
    if (region == kWholeTexture || !slot || !slot->info || !slot->regions ||
        region >= slot->info->RegionCount || slot->info->Width <= 0 || slot->info->Height <= 0) {
        return;
    }
    const sGDBMAP_REGION& r = slot->regions[region];
    // The half texel and the -1 aim at texel centres, which keeps filtering from reaching into
    // neighbouring regions. For a region 16 to 48 on a map 64 wide, u 0 gives 16.5/64 and u 1
    // gives 47.5/64.
    u = (float(r.x0) + 0.5f + u * float(r.x1 - r.x0 - 1)) / float(slot->info->Width);
    v = (float(r.y0) + 0.5f + v * float(r.y1 - r.y0 - 1)) / float(slot->info->Height);
}

// Unpacks the colour with red in the top byte and keeps the channels at full range; PushAlphaFace
// does the halving.
sGFXVECTORex gfxCorner(const MTH_VECTOR3& p, float u, float v, uint32_t colour) {
    sGFXVECTORex c;
    c.x = p.x;
    c.y = p.y;
    c.z = p.z;
    c.u = u;
    c.v = v;
    c.R = uint8_t(colour >> 24);
    c.G = uint8_t(colour >> 16);
    c.B = uint8_t(colour >> 8);
    c.A = uint8_t(colour);
    return c;
}

// Fixed point with 8 fraction bits: 0.5 gives 128 and 1.0 gives 256.
int16_t gfxFixedUV(float t) {
    const float f = t * 256.0f;
    // Out of range only for nonsense coordinates; they must not reach the conversion.
    if (!(f > -2147483520.0f && f < 2147483520.0f)) {
        return 0;
    }
    return int16_t(int32_t(f));
}

// Fills the next free record and counts it only at the end, so a face rejected halfway leaves a
// slot that the next call overwrites.
int cGFXCONTEXT_PS2::PushAlphaFace(sGFXVECTORex* v, int count, unsigned char slot,
                                   unsigned char region, int16_t flags) {
    if (!pState || !v || facesHidden()) {
        return 0;
    }
    // The record holds four corners.
    if (count != 3 && count != 4) {
        hlpWARNING("Wrong number of vertices (%d)", count);
        return 0;
    }
    sPS2CONTEXT& s = *pState;
    if (s.AlphaFaceCount >= kGfxAlphaFaces) {
        hlpWARNING("\"Not Enough Alpha Face!!\"");
        return 0;
    }
    Def_PS2_ALPHAFACE& f = s.AlphaFaces[s.AlphaFaceCount];
    f.Flags = 0;
    const sMTHMATRIX44& m = s.View;
    float dmax = 0.0f, dmin = 1000000.0f;
    for (int i = 0; i < count; ++i) {
        f.Vertices[i].Position = {v[i].x, v[i].y, v[i].z};
        // Only the view-space z is needed, hence the third column of the view matrix.
        const float d = v[i].x * m.m[0][2] + v[i].y * m.m[1][2] + v[i].z * m.m[2][2] + m.m[3][2];
        dmax = d > dmax ? d : dmax;
        dmin = d < dmin ? d : dmin;
    }
    float fade;
    // The nearest corner decides, so a large face is dropped only once all of it lies beyond the
    // cut.
    if (!fadeFor(SpriteRenderLimitsOFF + 4, dmin, fade)) {
        return 0;
    }
    const PS2_MAPSLOT* map = gfxFaceSlot(slot);
    for (int i = 0; i < count; ++i) {
        Def_PS2_ALPHAFACE::Vertex& c = f.Vertices[i];
        // Copies, because gfxRegionUV changes its arguments and the caller's vertices must stay as
        // they are.
        float u = v[i].u, t = v[i].v;
        gfxRegionUV(map, region, u, t);
        c.U = gfxFixedUV(u);
        c.V = gfxFixedUV(t);
        c.R = v[i].R >> 1;
        c.G = v[i].G >> 1;
        c.B = v[i].B >> 1;
        c.A = scaled(v[i].A >> 1, fade);
    }
    f.MapSlot = slot;
    f.Count = uint8_t(count);
    if (flags & GFX_AF_NOZTEST) {
        f.Flags |= kFaceNoDepthTest;
    }
    if (flags & GFX_AF_ADDITIVE_MASK) {
        f.Flags |= kFaceAdditive;
    }
    // Sorts by the farthest corner. The sorter gets the record's address, so the record must stay
    // in place until the sorted list has been used.
    s.AlphaSorter.AddItem(dmax, nullptr, hostAddr(&f), 0);
    ++s.AlphaFaceCount;
    return 1;
}

// Builds a square that faces the camera: the centre goes to view space, the corners are offset
// there in x and y only, and the inverse view matrix takes them back to world space.
int cGFXCONTEXT_PS2::PushAlphaFace2D(MTH_VECTOR3* centre, float size, unsigned int colour,
                                     sMTHMATRIX32* mat, unsigned char slot, unsigned char region,
                                     int16_t flags) {
    if (!pState || !centre || facesHidden()) {
        return 0;
    }
    sPS2CONTEXT& s = *pState;
    const sGFXVIEWPOINT c = gfxViewPoint(*centre);
    const float h = size * 0.5f;
    float fade = 1.0f;
    // The no-fade flag skips the test for a centre behind the camera as well as the distance cut.
    if (!(flags & GFX_AF_NOFADE)) {
        if (c.z < 0.0f || !fadeFor(SpriteRenderLimitsOFF, c.z, fade)) {
            return 0;
        }
    }
    // Faces without a depth test go to the flare array while it has room, then fall back to the
    // ordinary alpha faces. A flare therefore does not need a free alpha face.
    const bool flare = (flags & GFX_AF_NOZTEST) && iNumFlares < kGfxFlares;
    if (!flare && s.AlphaFaceCount >= kGfxAlphaFaces) {
        hlpWARNING("\"Not Enough Alpha Face!!\"");
        return 0;
    }
    Def_PS2_ALPHAFACE& f = flare ? Flares[iNumFlares] : s.AlphaFaces[s.AlphaFaceCount];
    f.Flags = 0;

    // Half-length right and up axes. Size 10 without a matrix puts the corners 5 units either side
    // of the centre; a matrix turns or skews both axes.
    float rx = h, ry = 0.0f, ux = 0.0f, uy = h;
    if (mat) {
        rx = h * mat->m[0];
        ry = h * mat->m[1];
        ux = h * mat->m[2];
        uy = h * mat->m[3];
    }
    static const float kSign[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}; // of R and U
    static const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const PS2_MAPSLOT* map = gfxFaceSlot(slot);
    const sMTHMATRIX44& iv = s.InvView;
    // Fades first, then halves: 255 at 0.5 gives 127, then 63.
    const uint8_t alpha = uint8_t(scaled(colour & 255, fade) / 2);
    for (int i = 0; i < 4; ++i) {
        const float x = c.x + kSign[i][0] * rx + kSign[i][1] * ux;
        const float y = c.y + kSign[i][0] * ry + kSign[i][1] * uy;
        Def_PS2_ALPHAFACE::Vertex& out = f.Vertices[i];
        out.Position = {x * iv.m[0][0] + y * iv.m[1][0] + c.z * iv.m[2][0] + iv.m[3][0],
                        x * iv.m[0][1] + y * iv.m[1][1] + c.z * iv.m[2][1] + iv.m[3][1],
                        x * iv.m[0][2] + y * iv.m[1][2] + c.z * iv.m[2][2] + iv.m[3][2]};
        float u = kUV[i][0], t = kUV[i][1];
        gfxRegionUV(map, region, u, t);
        out.U = gfxFixedUV(u);
        out.V = gfxFixedUV(t);
        out.R = uint8_t((colour >> 24) / 2);
        out.G = uint8_t(((colour >> 16) & 255) / 2);
        out.B = uint8_t(((colour >> 8) & 255) / 2);
        out.A = alpha;
    }
    f.MapSlot = slot;
    f.Count = 4;
    if (flags & GFX_AF_NOZTEST) {
        f.Flags |= kFaceNoDepthTest;
    }
    if (flags & GFX_AF_ADDITIVE) {
        f.Flags |= kFaceAdditive;
    }
    // Flares are only counted and not given to the sorter, whereas an alpha face is sorted by the
    // depth of its centre.
    if (flare) {
        ++iNumFlares;
    } else {
        s.AlphaSorter.AddItem(c.z, nullptr, hostAddr(&f), 0);
        ++s.AlphaFaceCount;
    }
    return 1;
}
