// Snakes: ribbons laid along a polyline, drawn at once or queued as alpha faces.
#include <cmath>

#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Qen/Qen.h"

namespace {
// Turns a polyline into a textured strip of quads, two vertices per point, by one of two routes.
// One turns the strip towards the camera and draws its triangles straight away; the other stands
// it upright along z, gives it a colour and hands over each quad as an alpha face. Both run u from
// 0 to 1 along the line and v across it, and use at most kSnakePoints points.
constexpr int kSnakePoints = 64;

bool snakesHidden() {
    return qenEngine && (qenEngine->DrawMask & 8);
}

// A zero vector stays zero: a point on the camera or two equal points give no direction.
MTH_VECTOR3 unit(const MTH_VECTOR3& from, const MTH_VECTOR3& to) {
    MTH_VECTOR3 d{to.x - from.x, to.y - from.y, to.z - from.z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0f) {
        d = {d.x / len, d.y / len, d.z / len};
    }
    return d;
}

} // namespace

int cGFXCONTEXT_PS2::PushSnake(unsigned short count, MTH_VECTOR3* points, float width,
                               unsigned char slot) {
    if (!pState || !points || snakesHidden() || count < 2) {
        return 0;
    }
    SetWorldTransform(nullptr);
    const int n = count > kSnakePoints ? kSnakePoints : count;
    MTH_VECTOR3 eye;
    GetCameraFrom(&eye);
    sGFXVECTORex r[2 * kSnakePoints];
    for (int i = 0; i < n; ++i) {
        const MTH_VECTOR3& p = points[i];
        const MTH_VECTOR3 e = unit(p, eye);
        MTH_VECTOR3 t;
        if (i == 0) {
            t = unit(points[0], points[1]);
        } else if (i == n - 1) {
            t = unit(points[n - 2], points[n - 1]);
        } else {
            const MTH_VECTOR3 next = unit(p, points[i + 1]), prev = unit(points[i - 1], p);
            // The average is not brought back to unit length, so the ribbon narrows at bends: a
            // right-angle turn leaves a length of about 0.71, and a full reversal leaves no width.
            t = {(next.x + prev.x) / 2.0f, (next.y + prev.y) / 2.0f, (next.z + prev.z) / 2.0f};
        }
        // Perpendicular to both the line and the view, so the flat side turns to the camera. width
        // is the offset to each side, which makes the full span up to twice as wide.
        const MTH_VECTOR3 s{width * (t.y * e.z - t.z * e.y), width * (t.z * e.x - t.x * e.z),
                            width * (t.x * e.y - t.y * e.x)};
        const float u = float(i) / float(n - 1);
        r[2 * i] = gfxCorner({p.x + s.x, p.y + s.y, p.z + s.z}, u, 0, 0xFFFFFFFFu);
        r[2 * i + 1] = gfxCorner({p.x - s.x, p.y - s.y, p.z - s.z}, u, 1, 0xFFFFFFFFu);
    }
    SetMap(slot);
    for (int k = 0; k + 1 < n; ++k) {
        const int a = 2 * k, b = 2 * k + 1, c = 2 * k + 3, d = 2 * k + 2;
        DrawTriangleEx(r, a, c, b, 0);
        DrawTriangleEx(r, a, d, c, 0);
    }
    return 1;
}

int cGFXCONTEXT_PS2::PushAlphaSnake(unsigned short count, MTH_VECTOR3* points, float thickness,
                                    unsigned int colour, unsigned char slot, unsigned char region,
                                    int16_t flags) {
    if (!pState || !points || snakesHidden()) {
        return 0;
    }
    // An odd last point is dropped: 5 points are drawn as 4, and 3 draw nothing.
    int n = count & ~1;
    if (n < 4) {
        return 0;
    }
    n = n > kSnakePoints ? kSnakePoints : n;
    sGFXVECTORex r[2 * kSnakePoints];
    for (int i = 0; i < n; ++i) {
        const MTH_VECTOR3& p = points[i];
        const float u = float(i) / float(n - 1);
        r[2 * i] = gfxCorner({p.x, p.y, p.z + thickness}, u, 0, colour);
        r[2 * i + 1] = gfxCorner({p.x, p.y, p.z - thickness}, u, 1, colour);
    }
    SetMap(slot);
    for (int k = 0; k + 1 < n; ++k) {
        // The corners go round the quad's edge, hence 2k + 3 before 2k + 2.
        sGFXVECTORex quad[4] = {r[2 * k], r[2 * k + 1], r[2 * k + 3], r[2 * k + 2]};
        PushAlphaFace(quad, 4, slot, region, flags);
    }
    return 1;
}
