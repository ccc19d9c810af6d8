// The target overlay's full-screen views (the sniper scope, the infrared vision, the retinal
// scanner) and its world markers (the throw preview, the body-drop and hiding-place marks,
// the auto-aim mark).
#include <cmath>
#include <cstdio>

#include "BHVLIB/HudDraw.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUD.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "BHVLIB/ZVBhv_HUDTarget.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_Fx.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr int kFxGlow = 0;
constexpr int kFxBars = 1;
constexpr int kFxPlain = 3;
constexpr int kFxIcons = 10;
constexpr int kFxVignette = 11;
constexpr int kFxScope = 15;

// Colours are packed as 0xRRGGBBAA. This one leaves the alpha byte at zero so that each use adds
// its own opacity with an OR.
constexpr uint32_t kWhite = 0xFFFFFF00u;
constexpr int kAimingAid = 9;
constexpr float kPi = 3.14159265f;

using huddraw::colour;
using huddraw::fxSlot;
using huddraw::player;
using huddraw::rect;
using huddraw::trunc;

MTH_VECTOR3 add(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

MTH_VECTOR3 sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

MTH_VECTOR3 scale(const MTH_VECTOR3& v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}

MTH_VECTOR3 cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float length(const MTH_VECTOR3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A length of zero, or one that is not a number, gives the zero vector instead of a division, so
// callers can pass degenerate vectors and get a direction of no length.
MTH_VECTOR3 unit(const MTH_VECTOR3& v) {
    const float l = length(v);
    return l > 0.0f ? scale(v, 1.0f / l) : MTH_VECTOR3{0.0f, 0.0f, 0.0f};
}

sGFXVECTORex vertex(const MTH_VECTOR3& p, float u, float v, uint32_t rgba) {
    return {
        p.x,          p.y, p.z, u, v, uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8),
        uint8_t(rgba)};
}

// A normal within eps of the z axis is tipped a little so that a square lying on its surface
// has axes.
MTH_VECTOR3 tipped(MTH_VECTOR3 n, float eps) {
    // Without the tip, surfaceAxes would get no x or y to work with and both axes would be zero,
    // shrinking the square to a point. The normal (0, 0, 1) becomes about (0.001, 0, 1), which
    // gives the axes (0, 1, 0) and roughly (-1, 0, 0). A zero normal comes out as (1, 0, 0).
    if (std::fabs(n.x) <= eps && std::fabs(n.y) <= eps) {
        const float l = std::sqrt(n.y * n.y + 0.000001f + n.z * n.z);
        n = {0.001f / l, n.y / l, n.z / l};
    }
    return n;
}

// The two axes of a square lying on a surface of normal n.
void surfaceAxes(const MTH_VECTOR3& n, MTH_VECTOR3* u, MTH_VECTOR3* w) {
    *u = unit({-n.y, n.x, 0.0f});
    *w = unit({-n.z * n.x, -n.z * n.y, n.x * n.x + n.y * n.y});
}

// Null when there is no player, so each caller has to test the result before using it.
ZVBhv_PlayerGear* gear() {
    ZVBhv_Player* p = player();
    return p ? &p->Gear : nullptr;
}

bool infrared() {
    ZVBhv_PlayerGear* g = gear();
    return g && g->GetActiveDevice() == ZVBHV_PLR_GEAR_DEVICE_VISION;
}

// The scope frame's pieces: region, place, size and mirror.
struct sScopePiece {
    int region, x, y, w, h;
    // Mirror bits: 1 flips left to right, 2 flips top to bottom, 3 does both.
    signed char flags;
};
// The last eight entries repeat the regions, x places and sizes of the first eight with mirror bit
// 2 added, folding the frame at y 222. A change to an upper piece needs the same change in its
// lower twin.
constexpr sScopePiece kScopeFrame[16] = {
    {1, 207, 43, 113, 30, 0},  {1, 319, 43, 112, 30, 1},  {6, 162, 73, 157, 90, 0},
    {6, 319, 73, 158, 90, 1},  {0, 130, 116, 32, 106, 0}, {0, 477, 116, 32, 106, 1},
    {5, 162, 162, 158, 60, 0}, {8, 320, 162, 157, 60, 1}, {1, 207, 371, 113, 30, 2},
    {1, 319, 371, 112, 30, 3}, {6, 162, 282, 157, 90, 2}, {6, 319, 282, 158, 90, 3},
    {0, 130, 222, 32, 106, 2}, {0, 477, 222, 32, 106, 3}, {5, 162, 222, 158, 60, 2},
    {8, 320, 222, 157, 60, 3},
};

// Four mirrored quarters of a full-screen picture.
void quarters(int word, int region, int y, int w, int h) {
    // The picture holds one quarter of w by h, and the four copies meet at x = w and y + h. With
    // 320 by 224 from y 0 they cover 640 by 448.
    rect(word, region, 0, y, w, h, 0);
    rect(word, region, w, y, w, h, 1);
    rect(word, region, 0, y + h, w, h, 2);
    rect(word, region, w, y + h, w, h, 3);
}

} // namespace

// --- Full-screen views -----------------------------------------------------------------------

void ZVBhv_HUDTarget::DrawSnipe() {
    ZVBhv_PlayerGear* g = gear();
    // The map panel keeps to its small place beside the scope.
    GM::HUDEx.Map.MapFlags |= HUDEX_MAP_SMALLFORCED;
    float z = g ? g->FPZoom : 0.0f;
    // Out of the scope the gear keeps -1; a value that is no number is treated the same.
    if (!(std::isfinite(z) && z >= 0.0f)) {
        z = 0.0f;
        if (g) {
            g->FPZoom = 0.0f;
        }
    }
    // The colour stays set for the rects that follow, so the upper pair is drawn at opacity 240
    // and the lower pair at 144.
    colour(kWhite | 240);
    rect(kFxBars, 2, 210, 164, 110, 60, 0);
    rect(kFxBars, 2, 320, 164, 110, 60, 1);
    colour(kWhite | 144);
    rect(kFxBars, 2, 210, 224, 110, 60, 2);
    rect(kFxBars, 2, 320, 224, 110, 60, 3);
    // Green at opacity 240 while the on-target flag is set, otherwise white at about half opacity.
    colour((Current.DisplayFlags & BHL_DISPLAY_ONTARGET) ? 0x00FF00F0u : 0xFFFFFF80u);
    rect(kFxBars, 29, 304, 208, 32, 32);

    pGfxContext->SetMap(255);
    const float y = 0.61f * z;
    // Brackets spread outward as s falls from the centre value 1 towards 0.57, fading on the way.
    // At zoom 0 they start at 1 and step by 0.086. At zoom 1, y is 0.61, s starts at 0.738 with
    // opacity 62, and the next step of 0.191 passes 0.57, so a single pair remains. The step is
    // positive for each zoom let through above, which is what ends the loop.
    for (float s = 1.0f - 0.43f * y; s >= 0.57f; s -= (2.0f * y + 1.0f) * 0.086f) {
        const int alpha = trunc(160.0f * (s - 0.57f) / 0.43f);
        DrawZoom(s, 255, 255, 255, uint8_t(alpha), 350.0f, 180.0f, 0.0f);
    }
    zvbuFlush2dAALine();

    MTH_VECTOR3 from{}, at{};
    pGfxContext->GetCameraFrom(&from);
    pGfxContext->GetCameraAt(&at);
    const MTH_VECTOR3 d = unit(sub(at, from));
    const MTH_VECTOR3 hitNormal = ZVBhv_PlayerGear::WeaponHit.HitNormal;
    // Each call moves the kept normal a fifth of the way to the hit normal, so the spot swings
    // round instead of jumping at an edge. From (0, 0, 1) towards (1, 0, 0), the first call gives
    // (0.2, 0, 0.8) before it is made unit length.
    SpotNormal = add(SpotNormal, scale(sub(hitNormal, SpotNormal), 0.2f));
    if (!std::isfinite(length(SpotNormal))) {
        // One bad normal must not stay in the smoothing for the rest of the run.
        SpotNormal = {0.0f, 0.0f, 0.0f};
    }
    if (length(SpotNormal) > 0.0f) {
        SpotNormal = unit(SpotNormal);
    }
    // p lies level in the surface and q runs up it, shortened to 0.57. A wall of normal (1, 0, 0)
    // gives p = (0, -1, 0) and q = (0, 0, 0.57). p is not made unit length, so the spot gets
    // smaller as the surface turns level.
    const MTH_VECTOR3 p = cross(SpotNormal, {0.0f, 0.0f, 1.0f});
    const MTH_VECTOR3 q = scale(cross(SpotNormal, p), -0.57f);
    // The spot sits beyond the camera's look-at point: 30 units at zoom 0, 110 at zoom 1.
    const MTH_VECTOR3 c = add(at, scale(d, 30.0f + 80.0f * z * z));
    const uint32_t spot = 0xFF401340u;
    sGFXVECTORex v[4] = {
        vertex(sub(add(c, q), p), 0.0f, 0.0f, spot), vertex(add(add(c, p), q), 1.0f, 0.0f, spot),
        vertex(sub(add(c, p), q), 1.0f, 1.0f, spot), vertex(sub(sub(c, p), q), 0.0f, 1.0f, spot)};
    pGfxContext->PushAlphaFace(v, 4, uint8_t(fxSlot(kFxBars)), 8, 72);

    colour(0x000000FFu);
    quarters(kFxBars, 26, 0, 320, 224);
    colour(kWhite | 0xFF);
    for (const sScopePiece& piece : kScopeFrame) {
        rect(kFxScope, piece.region, piece.x, piece.y, piece.w, piece.h, piece.flags);
    }
    DrawDistanceMeter(271, 308, 96, 16, 500.0f, kWhite | 0xFF, 0);

    pGfxContext->SetFont(0);
    colour(kWhite | 208);
    // Zoom 0 to 1 reads as 1x to 10x. The digits are cut off, not rounded: zoom 0.5 gives 5.5 and
    // prints 5.50x. From 9.99 up the preset text stands, so a larger zoom still shows 10.00x.
    const float m = 9.0f * z + 1.0f;
    char text[16] = "10.00x";
    if (m < 9.99f) {
        std::snprintf(text, sizeof text, "%d.%d%dx", trunc(m), trunc(10.0f * m) % 10,
                      trunc(100.0f * m) % 10);
    }
    pGfxContext->TextOutG(text, 448, 224, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE);
    pGfxContext->SetMode2D(0);
}

// Queues one pair of facing brackets round the screen centre (320, 224), which zvbuFlush2dAALine
// ends after the caller's loop. They open as s drops below 1: with s 0.8, width 350, height 180
// and no offset, the uprights stand at x 250 and 390 and run from y 199.08 to 248.92. The offset
// shifts both sides the same way.
void ZVBhv_HUDTarget::DrawZoom(float s, uint8_t r, uint8_t g, uint8_t b, uint8_t a, float width,
                               float height, float offset) {
    const uint32_t c = uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a;
    const float left = 320.0f - width + s * width + offset;
    const float right = 640.0f - left + 2.0f * offset;
    const float k = (1.0f - s) * height * 0.72f;
    const float top = 224.0f - k + 1.0f, bottom = 224.0f + k - 1.0f;
    const float corner = (1.0f - s) * 25.0f;
    auto line = [c](float x0, float y0, float x1, float y1) {
        MTH_VECTOR3 a0{x0, y0, 0.0f}, a1{x1, y1, 0.0f};
        zvbuCache2dAALine(&a0, c, &a1, c, 1.5f);
    };
    line(left, top, left, bottom);
    // The end strokes lean inward and start one unit clear of the upright.
    line(left, top - 1.0f, left + corner, top - corner);
    line(left, bottom + 1.0f, left + corner, bottom + corner);
    line(right, top, right, bottom);
    line(right, top - 1.0f, right - corner, top - corner);
    line(right, bottom + 1.0f, right - corner, bottom + corner);
}

void ZVBhv_HUDTarget::DrawDistanceMeter(int x, int y, int w, int h, float range, uint32_t c,
                                        int flip) {
    // Reads the shared hit record as it stands. Nothing here refreshes it, so the reading is as
    // old as the last fill.
    float f = ZVBhv_PlayerGear::WeaponHit.BestParam / range;
    // Past the range, or no distance at all, the slider stands at the end.
    if (!(f < 1.0f)) {
        f = 1.0f;
    }
    const signed char mirror = flip ? 2 : 0;
    colour(c);
    rect(kFxBars, 1, x, y, w, h, mirror);
    const int half = h / 2;
    // The slider is a sixteenth of the meter's width and sits half its height above the bar, or
    // below it when flipped. A hit at 250 with range 500, x 271 and width 96 puts it at x 319.
    rect(kFxBars, 3, x + trunc(f * float(w)), flip ? y + half : y - half, w / 16, h, mirror);
}

void ZVBhv_HUDTarget::DrawVision() {
    gfxDrawSpecialVision();
    pGfxContext->SetMode2D(1);
    colour(0x000000FFu);
    rect(kFxPlain, 0, 0, 0, 640, 40);
    rect(kFxPlain, 0, 0, 440, 640, 40);
    colour(0x000000FFu);
    quarters(kFxVignette, 0, 40, 320, 200);
    DrawDistanceMeter(272, 319, 96, 16, 500.0f, kWhite | 0xFF, 1);
    pGfxContext->SetMode2D(0);
}

void ZVBhv_HUDTarget::DrawRetinalScanner() {
    Device_RetinalScanner.Draw();
}

// --- World markers ---------------------------------------------------------------------------

void ZVBhv_HUDTarget::OnDraw() {
    if (!pGfxContext) {
        return;
    }
    // The preview needs both the difficulty's aiming aid and a curve whose Extra is positive. The
    // other two markers test their own flags.
    if (GM::DifficultySetting[kAimingAid] != 0.0f && GM::HUD.ThrowingCurve.Curve.Extra > 0.0f) {
        DrawThrowPreview();
    }
    DrawGrabMarker();
    DrawAutoAimTarget();
}

// Draws dots along the throw curve with one bright dot running down them, then a square on the
// surface that flashes each time the run ends. DotPhase counts a run from 0 to 100 and carries
// over between calls.
void ZVBhv_HUDTarget::DrawThrowPreview() {
    const sZVBHVHUDTHROWCURVE& arc = GM::HUD.ThrowingCurve;
    const float distance = arc.Hit.BestParam;
    // Grows with distance up to 0.7: a landing point 150 away gives 0.5. It makes the dots larger
    // and the run slower, from 160 phase units per unit of time at no distance down to 48 at the
    // cap.
    const float k = std::fmin(0.7f, distance > 300.0f ? 1.0f : distance / 300.0f);
    DotPhase += GM::TimeElapse * (1.0f - k) * 160.0f;
    bool landed = false;
    if (DotPhase > 100.0f) {
        // The overshoot is kept for the next run. The last dot is lit for this one call, and the
        // same call starts the landing pulse.
        DotPhase -= 100.0f;
        HighlightedDot = HUDTARGET_THROWDOTS - 1;
        landed = true;
    } else {
        HighlightedDot = trunc(DotPhase * 0.63f);
    }
    const bool dark = infrared();
    for (int i = 0; i < HUDTARGET_THROWDOTS; ++i) {
        MTH_VECTOR3 point{};
        mthB3_EvalPoint(&arc.Curve, float(i) / 64.0f, &point);
        const float f = float(i) * (1.0f / 63.0f);
        const bool bright = i == HighlightedDot;
        const float alphaFactor = bright ? 1.0f : 0.1f;
        float sizeFactor = bright ? 1.5f : 1.0f;
        uint32_t c = 0x000000FFu;
        // Under the infrared view the dots are opaque black, so the running dot can differ only by
        // size.
        if (dark) {
            if (bright) {
                sizeFactor = 3.0f;
            }
        } else {
            const uint32_t v = uint32_t(trunc(255.0f * f));
            // Runs from yellow at the thrower's end of the curve to green at the other as red
            // falls from 255 to 0. Dots that are not lit get opacity 25.
            c = (255u - v) << 24 | 0x00FF0000u | uint32_t(trunc(255.0f * alphaFactor));
        }
        // The sine makes dots swell midway and shrink to 0.2 at the ends. With k at 0.7, an unlit
        // dot halfway is 1.6.
        const float size = 0.2f + 2.0f * sizeFactor * std::sin(kPi * f) * k;
        pGfxContext->PushAlphaFace2D(&point, size, c, nullptr, uint8_t(fxSlot(kFxGlow)), 4, 8);
    }

    // Only a normal exactly along z is tipped here.
    const MTH_VECTOR3 n = tipped(arc.Hit.HitNormal, 0.0f);
    MTH_VECTOR3 u{}, w{};
    surfaceAxes(n, &u, &w);
    const MTH_VECTOR3 c = sub(arc.Hit.HitPoint, scale(n, 0.1f));
    LandingPulse -= GM::TimeElapse;
    if (landed) {
        LandingPulse = 1.0f;
    }
    if (!(LandingPulse > 0.0f)) {
        LandingPulse = 0.0f;
    }
    const float s = LandingPulse;
    // The half side starts at 3 and drops quickly, then slowly: a pulse of 0.5 already gives about
    // 0.43, and 0 closes the square.
    const float h = 3.0f * s / (6.0f - 5.0f * s);
    const uint32_t mark = dark ? 0x000000FFu : 0x00FF00FFu;
    const MTH_VECTOR3 hu = scale(u, h), hw = scale(w, h);
    sGFXVECTORex v[4] = {vertex(add(sub(c, hu), hw), 0.0f, 0.0f, mark),
                         vertex(add(add(c, hu), hw), 1.0f, 0.0f, mark),
                         vertex(sub(add(c, hu), hw), 1.0f, 1.0f, mark),
                         vertex(sub(sub(c, hu), hw), 0.0f, 1.0f, mark)};
    pGfxContext->PushAlphaFace(v, 4, uint8_t(fxSlot(kFxGlow)), 3, 8);
}

// Draws either the two flat squares at the drop point or the swelling box round the hiding place,
// by GrabMarker. Both restart with the fraction of a running clock, so no animation state is kept.
void ZVBhv_HUDTarget::DrawGrabMarker() {
    if (GrabMarker == HUDTARGET_GRAB_DROP) {
        const bool free = (Flags & HUDTARGET_DROPFREE) != 0;
        float whole = 0.0f;
        const float t = std::modf(GM::TimeElapsed * (free ? 1.5f : 0.8f), &whole);
        // Eases the fraction so that it starts slowly and ends fast: 0.5 gives 0.25, while 0 and 1
        // stay put. Opacity falls as it rises.
        const float e = t / (3.0f - 2.0f * t);
        const uint32_t c =
            (free ? 0x00FF0000u : 0xFF000000u) | uint32_t(trunc((1.0f - e) * 255.0f));
        const MTH_VECTOR3 p = DropPoint;
        const float z = p.z + 0.1f;
        // The first square keeps its size while the second spreads from nothing to a half side of
        // 7. Both share the fading colour.
        const float halves[2] = {3.0f, 7.0f * e};
        const int regions[2] = {11, 18};
        for (int i = 0; i < 2; ++i) {
            const float hs = halves[i];
            sGFXVECTORex v[4] = {vertex({p.x - hs, p.y - hs, z}, 0.0f, 0.0f, c),
                                 vertex({p.x + hs, p.y - hs, z}, 1.0f, 0.0f, c),
                                 vertex({p.x + hs, p.y + hs, z}, 1.0f, 1.0f, c),
                                 vertex({p.x - hs, p.y + hs, z}, 0.0f, 1.0f, c)};
            pGfxContext->PushAlphaFace(v, 4, uint8_t(fxSlot(kFxGlow)), uint8_t(regions[i]), 0);
        }
        return;
    }
    if (GrabMarker != HUDTARGET_GRAB_HIDE || !pHidingPlace) {
        return;
    }
    sQENOBJECT* o = pHidingPlace;
    float whole = 0.0f;
    const float t = std::modf(GM::TimeElapsed * 1.5f, &whole);
    const float e = t / (3.0f - 2.0f * t);
    const sMTHXFORM* xform = o->pVTable->GetXFormPtr(o);
    const sQENBOUNDVOL* bound = o->pVTable->GetBoundPtr(o);
    if (!xform || !bound) {
        return;
    }
    // The bounds are scaled about the object's own origin, before the transform, so the box keeps
    // the object's turn. An OMax of 10 halfway through the cycle becomes 10.75, and 13 at its end.
    const float grow = 1.0f + 0.3f * e;
    const MTH_VECTOR3 lo = scale(bound->OMin, grow), hi = scale(bound->OMax, grow);
    // Corners by bits: 1 takes x from the maximum, 2 y, 4 z.
    MTH_VECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) {
        corners[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    }
    mthMat43_ApplyV3Array(&xform->Ref, corners, 8, int(sizeof(MTH_VECTOR3)));
    // Each row walks round one side of the box, neighbours differing in one bit, and all six wind
    // the same way seen from outside. Swapping two entries would twist the face.
    static constexpr int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const uint32_t c = 0x00FF0000u | uint32_t(trunc((1.0f - e) * 150.0f));
    for (const auto& face : kFaces) {
        sGFXVECTORex v[4] = {
            vertex(corners[face[0]], 0.0f, 0.0f, c), vertex(corners[face[1]], 0.0f, 1.0f, c),
            vertex(corners[face[2]], 1.0f, 1.0f, c), vertex(corners[face[3]], 1.0f, 0.0f, c)};
        pGfxContext->PushAlphaFace(v, 4, uint8_t(fxSlot(kFxPlain)), 0, 0);
    }
}

void ZVBhv_HUDTarget::DrawAutoAimTarget() {
    ZVBhv_PlayerGear* g = gear();
    if ((Flags & HUDTARGET_AUTOAIM) && !(Flags & HUDTARGET_HITPOINT) && g) {
        // Has to come before the read of WeaponHit below, which is shared and may hold an older
        // ray.
        g->FillWeaponHit();
        const float d = ZVBhv_PlayerGear::WeaponHit.BestParam;
        float half = 0.01f;
        // Beyond 80 the mark grows in step with distance and so keeps its size on screen. Nearer,
        // the curve shrinks it more gently: 20 gives 0.32 instead of 0.2. Both formulas give 0.8
        // at 80, so there is no jump. No distance leaves 0.01.
        if (d > 80.0f) {
            half = 0.01f * d;
        } else if (d > 0.0f) {
            half = 1.6f * d / (80.0f + d);
        }
        DrawAutoAimTarget3D(&ZVBhv_PlayerGear::WeaponHit, half, 255, 0, 0, 128, kFxIcons, 54);
    }
    // Cleared even when nothing was drawn, so the request lasts for one draw and has to be set
    // again for the next.
    Flags &= ~HUDTARGET_AUTOAIM;
}

// Lays a square of half side half on the surface the ray hit, using axes derived from the hit
// normal, with its centre moved 0.2 against that normal.
void ZVBhv_HUDTarget::DrawAutoAimTarget3D(const sQENHITRAY* ray, float half, uint8_t r, uint8_t g,
                                          uint8_t b, uint8_t a, int word, int region) {
    const MTH_VECTOR3 n = tipped(ray->HitNormal, 0.0001f);
    MTH_VECTOR3 u{}, w{};
    surfaceAxes(n, &u, &w);
    const MTH_VECTOR3 c = sub(ray->HitPoint, scale(n, 0.2f));
    const uint32_t rgba = uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | a;
    auto at = [&](float x, float y) { return add(c, add(scale(u, x), scale(w, y))); };
    sGFXVECTORex v[4] = {
        vertex(at(-half, half), 0.0f, 1.0f, rgba), vertex(at(half, half), 1.0f, 1.0f, rgba),
        vertex(at(half, -half), 1.0f, 0.0f, rgba), vertex(at(-half, -half), 0.0f, 0.0f, rgba)};
    pGfxContext->PushAlphaFace(v, 4, uint8_t(fxSlot(word)), uint8_t(region), 8);
}
