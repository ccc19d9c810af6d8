// Ropes: five camera-facing quads through six points, the side taken once from the first
// segment so that the rope keeps one width along its length.
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_FacingSide.h"

int cGFXCONTEXT_PS2::DrawRope(sROPESETUP* rope) {
    // Queued or not, callers get no result.
    if (!rope || !pState) {
        return 0;
    }
    const MTH_VECTOR3* p = rope->Points;
    MTH_VECTOR3 side;
    if (!gfxFacingSide(p[0], p[1], side)) {
        return 0;
    }
    const float h = rope->Width * 0.5f;
    const MTH_VECTOR3 s{side.x * h, side.y * h, side.z * h};
    const float u0 = rope->TextureOffset;
    // v follows the height below the first point, so a swinging rope does not stretch it.
    auto corner = [&](const MTH_VECTOR3& q, float k, float u) {
        return sGFXVECTORex{
            q.x + s.x * k, q.y + s.y * k, q.z + s.z * k, u,  (p[0].z - q.z) / rope->TextureLength,
            255,           255,           255,           255};
    };
    for (int k = 0; k < 5; ++k) {
        sGFXVECTORex v[4] = {corner(p[k], -1.0f, u0 + 1.0f), corner(p[k], 1.0f, u0),
                             corner(p[k + 1], 1.0f, u0), corner(p[k + 1], -1.0f, u0 + 1.0f)};
        PushAlphaFace(v, 4, rope->MapSlot, 255, 0);
    }
    return 0;
}
