// Beams: flat strips between two world points that keep their face to the camera, queued as
// alpha faces.
#include <cmath>

#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Qen/Qen.h"

namespace {
// DrawBeam's lower limit for the length gfxScreenSide returns. Below it the beam is seen almost
// end on and its sideways direction means little. DrawSimpleBeam accepts a length ten times
// smaller.
constexpr float kBeamMinSide = 0.0001f;
constexpr float kSimpleBeamMinSide = 0.00001f;
constexpr unsigned char kWholeTexture = 255;
constexpr unsigned char kSpareSlot = 255;

// Row vector times matrix, so the translation sits in row 3 and is scaled by p.w: points need w =
// 1 to be moved by it.
sGFXVIEWPOINT mul(const sGFXVIEWPOINT& p, const sMTHMATRIX44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3]};
}

MTH_VECTOR3 add(const MTH_VECTOR3& a, const MTH_VECTOR3& b, float k) {
    return {a.x + b.x * k, a.y + b.y * k, a.z + b.z * k};
}

// A corner: position, texture coordinates, colour 0xRRGGBBAA with its alpha scaled per end.
sGFXVECTORex corner(const MTH_VECTOR3& p, float u, float v, uint32_t colour, uint8_t alphaScale) {
    sGFXVECTORex c = gfxCorner(p, u, v, colour);
    // Replaces the alpha set by gfxCorner. The shift divides by 256, not 255, so full alpha at
    // full scale gives 255 * 255 >> 8 = 254.
    c.A = uint8_t(((colour & 255) * alphaScale) >> 8);
    return c;
}
} // namespace

sGFXVIEWPOINT gfxViewPoint(const MTH_VECTOR3& p) {
    // Without a context the point passes through untransformed, and its world z then serves as the
    // view depth.
    if (!pPS2Context) {
        return {p.x, p.y, p.z, 1.0f};
    }
    return mul({p.x, p.y, p.z, 1.0f}, pPS2Context->View);
}

// False when both ends lie at depth 1 or nearer. Otherwise at most one end is below 1, and that
// end is moved along the line to depth 0. The division in cross cannot hit zero, because the far
// end is then beyond 1 while the near one is below it.
bool gfxClipToCameraPlane(sGFXVIEWPOINT& a, sGFXVIEWPOINT& b) {
    if (a.z <= 1.0f && b.z <= 1.0f) {
        return false;
    }
    // Where the segment crosses view depth 0; w stays.
    auto cross = [](const sGFXVIEWPOINT& n, const sGFXVIEWPOINT& f) {
        // With n.z = -1 and f.z = 3, t = -1 / -4 = 0.25 and the new z is -1 + 4 * 0.25 = 0.
        const float t = n.z / (n.z - f.z);
        return sGFXVIEWPOINT{n.x + (f.x - n.x) * t, n.y + (f.y - n.y) * t, n.z + (f.z - n.z) * t,
                             n.w};
    };
    if (a.z < 1.0f) {
        a = cross(a, b);
    } else if (b.z < 1.0f) {
        b = cross(b, a);
    }
    return true;
}

// Finds the world direction that runs across the segment as seen on screen. Both ends are
// projected, put back at one common view depth and returned to world space; the cross product of
// their difference with the camera direction is the side. The result is its length before
// normalising, and on 0 the side is left unwritten.
float gfxScreenSide(const sGFXVIEWPOINT& a, const sGFXVIEWPOINT& b, bool nudgeZeroW,
                    MTH_VECTOR3* side) {
    if (!pPS2Context || !side) {
        return 0.0f;
    }
    const sPS2CONTEXT& s = *pPS2Context;
    sGFXVIEWPOINT pa = mul(a, s.Proj), pb = mul(b, s.Proj);
    for (sGFXVIEWPOINT* p : {&pa, &pb}) {
        // An end clipped to depth 0 can project to w = 0, which would divide by zero below.
        // DrawBeam clips and so asks for the nudge; DrawSimpleBeam has already refused such ends.
        if (p->w == 0.0f) {
            if (!nudgeZeroW) {
                return 0.0f;
            }
            p->w = 0.01f;
        }
    }
    const float k = s.CamFovCot;
    const sGFXVIEWPOINT qa = mul({pa.x / pa.w, pa.y / pa.w, k, 1.0f}, s.InvView);
    const sGFXVIEWPOINT qb = mul({pb.x / pb.w, pb.y / pb.w, k, 1.0f}, s.InvView);
    const MTH_VECTOR3 d{qb.x - qa.x, qb.y - qa.y, qb.z - qa.z};
    const MTH_VECTOR3& f = s.CamDir;
    const MTH_VECTOR3 c{d.y * f.z - d.z * f.y, d.z * f.x - d.x * f.z, d.x * f.y - d.y * f.x};
    const float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    // NaN from a degenerate projection counts as no length.
    if (!(len > 0.0f) || !std::isfinite(len)) {
        return 0.0f;
    }
    *side = {c.x / len, c.y / len, c.z / len};
    return len;
}

// Returns 1 when faces were queued and 0 when nothing is drawn. The clipped view points serve to
// find the side alone; the corners are built from the unclipped world ends.
int cGFXCONTEXT_PS2::DrawBeam(sGFXBEAMSETUP* beam, int16_t flags) {
    if (!pState || !beam) {
        return 0;
    }
    const sGFXBEAMSETUP& b = *beam;
    sGFXVIEWPOINT va = gfxViewPoint(b.Start), vb = gfxViewPoint(b.End);
    if (!gfxClipToCameraPlane(va, vb)) {
        return 0;
    }
    MTH_VECTOR3 side;
    if (gfxScreenSide(va, vb, true, &side) < kBeamMinSide) {
        return 0;
    }
    const MTH_VECTOR3& A = b.Start;
    const MTH_VECTOR3& B = b.End;
    const float ha = b.StartWidth / 2.0f, hb = b.EndWidth / 2.0f;
    const uint8_t sa = b.StartAlphaScale, sb = b.EndAlphaScale;
    // The two colours run across the strip, not along it: StartColor is the middle and EndColor
    // the outer edges. Mode 0 uses the first for all four corners.
    const uint32_t mid = b.StartColor, edge = b.EndColor;

    static sGFXVECTORex quads[2][4];
    int count = 1;
    if (b.Mode == 0) {
        quads[0][0] = corner(add(A, side, -ha), 0, 0, mid, sa);
        quads[0][1] = corner(add(A, side, ha), 0, 1, mid, sa);
        quads[0][2] = corner(add(B, side, hb), 1, 1, mid, sb);
        quads[0][3] = corner(add(B, side, -hb), 1, 0, mid, sb);
    } else {
        count = 2;
        for (int q = 0; q < 2; ++q) {
            // Two halves share the centre line A to B, the second mirrored to the other side. With
            // a StartWidth of 4 the edges at A lie at +2 and -2 along side.
            const float dir = q == 0 ? 1.0f : -1.0f;
            quads[q][0] = corner(A, 0, 0.96f, mid, sa);
            quads[q][1] = corner(add(A, side, dir * ha), 0, 0.4f, edge, sa);
            quads[q][2] = corner(add(B, side, dir * hb), 1, 0.4f, edge, sb);
            quads[q][3] = corner(B, 1, 0.96f, mid, sb);
        }
    }
    // A zero UScale leaves the coordinates as written above and skips the region mapping and
    // UOffset too. DrawLineEx depends on this.
    if (b.UScale != 0.0f) {
        for (int q = 0; q < count; ++q) {
            for (sGFXVECTORex& c : quads[q]) {
                if (b.Map != kSpareSlot) {
                    sGFXUV uv{c.u, c.v};
                    Region2UV(b.Map, b.Region, &uv, 1);
                    c.u = uv.u;
                    c.v = uv.v;
                }
                // Scaling comes after the region mapping: a mapped u of 1 with UScale 2 and
                // UOffset 0.1 ends as 2.1.
                c.u = c.u * b.UScale + b.UOffset;
            }
        }
    }
    for (int q = 0; q < count; ++q) {
        PushAlphaFace(quads[q], 4, b.Map, kWholeTexture, flags);
    }
    return 1;
}

// Cheaper than DrawBeam: one quad, a visibility test first, and a beam with either end at depth 1
// or nearer is dropped instead of clipped. Mode, Region, EndColor and UOffset are not read.
int cGFXCONTEXT_PS2::DrawSimpleBeam(sGFXBEAMSETUP* beam, int16_t flags) {
    if (!pState || !beam) {
        return 0;
    }
    const sGFXBEAMSETUP& b = *beam;
    const MTH_VECTOR3& A = b.Start;
    const MTH_VECTOR3& B = b.End;
    const MTH_VECTOR3 d{B.x - A.x, B.y - A.y, B.z - A.z};
    const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
    float r = l2 > 40.0f ? std::sqrt(l2) / 2.0f : 1.0f;
    // The larger full width is added to the radius: a beam 10 long and 2 wide gets 5 + 2 = 7.
    r += b.StartWidth > b.EndWidth ? b.StartWidth : b.EndWidth;
    sQENBOUNDVOL bound{};
    bound.WCenter = {(A.x + B.x) / 2.0f, (A.y + B.y) / 2.0f, (A.z + B.z) / 2.0f};
    bound.WRadius = r;
    if (!CheckVisible(&bound)) {
        return 0;
    }
    const sGFXVIEWPOINT va = gfxViewPoint(A), vb = gfxViewPoint(B);
    if (va.z <= 1.0f || vb.z <= 1.0f) {
        return 0;
    }
    MTH_VECTOR3 side;
    if (gfxScreenSide(va, vb, false, &side) < kSimpleBeamMinSide) {
        return 0;
    }
    const float ha = b.StartWidth / 2.0f, hb = b.EndWidth / 2.0f;
    const float u1 = 0.95f * b.UScale;
    static sGFXVECTORex quad[4];
    quad[0] = corner(add(A, side, -ha), 0.05f, 0, b.StartColor, b.StartAlphaScale);
    quad[1] = corner(add(A, side, ha), 0.05f, 1, b.StartColor, b.StartAlphaScale);
    quad[2] = corner(add(B, side, hb), u1, 1, b.StartColor, b.EndAlphaScale);
    quad[3] = corner(add(B, side, -hb), u1, 0, b.StartColor, b.EndAlphaScale);
    PushAlphaFace(quad, 4, b.Map, kWholeTexture, flags);
    return 1;
}

// Draws the line as a two-sided beam 0.5 wide, white in the middle and fading to zero alpha at the
// edges. Of the vertex colours just A counts, as the alpha scale of its end: 128 gives 255 * 128
// >> 8 = 127 on the centre line.
void cGFXCONTEXT_PS2::DrawLineEx(sGFXVECTORex* a, sGFXVECTORex* b) {
    if (!a || !b) {
        return;
    }
    sGFXBEAMSETUP beam{};
    beam.Start = {a->x, a->y, a->z};
    beam.End = {b->x, b->y, b->z};
    beam.StartWidth = beam.EndWidth = 0.5f;
    beam.UScale = 0.0f;
    beam.StartColor = 0xFFFFFFFFu;
    beam.EndColor = 0;
    beam.StartAlphaScale = a->A;
    beam.EndAlphaScale = b->A;
    beam.Map = kSpareSlot;
    beam.Region = 0;
    beam.Mode = 1;
    beam.UOffset = 0.1f;
    DrawBeam(&beam, 0);
}
