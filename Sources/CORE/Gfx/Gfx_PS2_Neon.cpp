// Neon tubes: a camera-facing body with a rounded cap beyond each end, drawn over the scene.
#include <cmath>

#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_FacingSide.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"

namespace {
// Builds a neon segment from three textured quads and queues them with PushAlphaFace. One side
// vector from gfxFacingSide and the segment's own direction are both scaled to half the width, and
// each corner is an end point plus multiples of these two. The same side serves all three quads,
// so body and caps meet without a gap.
constexpr unsigned char kWholeTexture = 255;

MTH_VECTOR3 sum(const MTH_VECTOR3& p, const MTH_VECTOR3& a, float ka, const MTH_VECTOR3& b,
                float kb) {
    return {p.x + a.x * ka + b.x * kb, p.y + a.y * ka + b.y * kb, p.z + a.z * ka + b.z * kb};
}
} // namespace

int cGFXCONTEXT_PS2::DrawNeon(sGFXNEONSETUP* neon) {
    // The tube is queued or not; callers get no result either way.
    if (!neon || !pState) {
        return 0;
    }
    const MTH_VECTOR3& a = neon->From;
    const MTH_VECTOR3& b = neon->To;
    MTH_VECTOR3 side;
    if (!gfxFacingSide(a, b, side)) {
        return 0;
    }
    const float h = neon->Width * 0.5f;
    MTH_VECTOR3 along{b.x - a.x, b.y - a.y, b.z - a.z};
    const float length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
    // Scaled to half the width, which makes each cap half as long as the tube is wide: from z 0 to
    // z 10 with width 2, the caps reach z -1 and z 11.
    along = {along.x / length * h, along.y / length * h, along.z / length * h};
    const MTH_VECTOR3 s{side.x * h, side.y * h, side.z * h};

    const uint32_t c = neon->Color;
    struct Corner {
        const MTH_VECTOR3* end;
        float cap;  // times the half-length step beyond the end
        float side; // times the half-width
        float u, v;
    };
    constexpr float kFrom = -1.0f, kTo = 1.0f;
    // Corners run round the perimeter. The body stays at u 0.5, so its look is constant along the
    // tube, while the caps run from 0.5 to 0 at their tips.
    const Corner quads[3][4] = {
        {{&a, 0, -1, 0.5f, 0}, {&a, 0, 1, 0.5f, 1}, {&b, 0, 1, 0.5f, 1}, {&b, 0, -1, 0.5f, 0}},
        {{&a, kFrom, -1, 0, 0}, {&a, kFrom, 1, 0, 1}, {&a, 0, 1, 0.5f, 1}, {&a, 0, -1, 0.5f, 0}},
        {{&b, 0, -1, 0.5f, 0}, {&b, 0, 1, 0.5f, 1}, {&b, kTo, 1, 0, 1}, {&b, kTo, -1, 0, 0}},
    };
    for (const auto& quad : quads) {
        sGFXVECTORex v[4];
        for (int i = 0; i < 4; ++i) {
            const Corner& k = quad[i];
            const MTH_VECTOR3 p = sum(*k.end, along, k.cap, s, k.side);
            v[i] = {
                p.x,       p.y, p.z, k.u, k.v, uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8),
                uint8_t(c)};
        }
        PushAlphaFace(v, 4, neon->MapSlot, kWholeTexture, GFX_AF_NOZTEST);
    }
    return 0;
}
