/*
 * Tests a box for overlap with another box or a rectangle by separating axes, and finds where a
 * line meets a box, sphere or cylinder. The two line functions for each shape share one internal
 * routine: the distance form passes a null output, the fill form its own, so both return the same
 * t. The box routines describe the box as three slabs through setSlab and leave the choice of
 * entry, exit or miss to resolveSlabs. The overlap tests overwrite a file-level table on each
 * call, so the same test must not run on two threads at once.
 */
#include "CORE/Gdb/DelMorPrimitives.h"

#include <cmath>
#include <limits>

#include "CORE/BLib/MthOps.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// rayAABox compares this with a half size, but rayBox compares it with a squared one, so there a
// half size of about 0.001 already counts as flat.
constexpr float kFlat = 1e-6f;

// The separating-axis tests keep their absolute values here, one table each.
float gObbScratch[12];
float gRectScratch[12];

// Box b's rows r, centre c and half sizes bh against a's half sizes ah, in a's frame.
bool separatingAxisOverlap(const float ah[3], const float r[3][3], const float c[3],
                           const float bh[3], float* abs) {
    auto A = [abs](int j, int k) { return abs[j * 3 + k]; };
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            abs[j * 3 + k] = std::fabs(r[j][k]);
        }
    }
    for (int k = 0; k < 3; ++k) {
        abs[9 + k] = std::fabs(c[k]);
    }
    for (int k = 0; k < 3; ++k) {
        // Along a's axis k, b reaches as far as its half sizes weighted by |r[j][k]|. The strict
        // comparison lets touching boxes overlap: half sizes 1 and 1 with centres 2 apart give 2 <
        // 2, which does not separate them.
        if (ah[k] + bh[0] * A(0, k) + bh[1] * A(1, k) + bh[2] * A(2, k) < abs[9 + k]) {
            return false;
        }
    }
    for (int j = 0; j < 3; ++j) {
        float d = c[0] * r[j][0] + c[1] * r[j][1] + c[2] * r[j][2];
        if (bh[j] + ah[0] * A(j, 0) + ah[1] * A(j, 1) + ah[2] * A(j, 2) < std::fabs(d)) {
            return false;
        }
    }
    // Axis k of a crossed with row j of b; the other two axes of each, in cyclic order.
    for (int k = 0; k < 3; ++k) {
        int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // Lower index first, as the rows' terms are written.
            int jl = j1 < j2 ? j1 : j2, jh = j1 < j2 ? j2 : j1;
            int kl = k1 < k2 ? k1 : k2, kh = k1 < k2 ? k2 : k1;
            float radii =
                ah[kl] * A(j, kh) + ah[kh] * A(j, kl) + bh[jl] * A(jh, k) + bh[jh] * A(jl, k);
            // This is c dotted with the cross product of a's axis k and row j. If the two are
            // exactly parallel, d and radii are both 0, and 0 < 0 leaves the decision to the other
            // axes.
            float d = c[k2] * r[j][k1] - c[k1] * r[j][k2];
            if (radii < std::fabs(d)) {
                return false;
            }
        }
    }
    return true;
}

// For each pair of parallel faces, the parameters at which the line enters (low) and leaves
// (high). A slab that sets parallelMiss leaves its bounds unset, so the flag must be tested before
// they are read; rayAABox leaves axis unset as well.
struct Slabs {
    float low[3];
    float high[3];
    MTH_VECTOR3 axis[3]; // the normal each slab reports
    bool parallelMiss = false;
};

// A slab whose bounds are num1 / den and num2 / den; parallel to it (den 0), the line either
// stays inside (no limit) or never enters.
void setSlab(Slabs& s, int i, float num1, float num2, float den, bool inside) {
    if (den == 0.0f) {
        if (inside) {
            s.low[i] = -kInf;
            s.high[i] = kInf;
        } else {
            s.parallelMiss = true;
        }
        return;
    }
    // A negative den swaps the two crossings, hence the sort. Half size 1 with start -3 and
    // direction 1 gives num1 4 and num2 2, so low is 2 and high is 4.
    float t1 = num1 / den, t2 = num2 / den;
    s.low[i] = t1 < t2 ? t1 : t2;
    s.high[i] = t1 < t2 ? t2 : t1;
}

// Step shared by the box tests: entry parameter, or exit parameter for a point inside.
float resolveSlabs(const Slabs& s, const DelLine& line, const float dirDot[3], bool aligned,
                   DelLine* out) {
    if (s.parallelMiss) {
        return -1.0f;
    }
    float tmin = s.low[0], tmax = s.high[0];
    for (int i = 1; i < 3; ++i) {
        if (s.low[i] > tmin) {
            tmin = s.low[i];
        }
        if (s.high[i] < tmax) {
            tmax = s.high[i];
        }
    }
    // Written so that NaNs and an unlimited line (no slab cut it) miss.
    if (!(tmax >= tmin) || !(tmax > 0.0f) || tmax == kInf) {
        return -1.0f;
    }
    // A start exactly on the entry face has tmin 0 and counts as inside, so the far face is
    // reported: half size 1, start -1 and direction 1 give t = 2.
    bool outside = tmin > 0.0f;
    float t = outside ? tmin : tmax;
    if (out) {
        int hit = 0;
        for (int i = 0; i < 3; ++i) {
            // t is a copy of one of these bounds, so exact equality finds it; where bounds tie, at
            // an edge or corner, the lowest axis wins.
            if ((outside ? s.low[i] : s.high[i]) == t) {
                hit = i;
                break;
            }
        }
        // Outside, the normal faces the line; inside, it points along it.
        float sign = (dirDot[hit] > 0.0f) == outside ? -1.0f : 1.0f;
        if (aligned) {
            out->Direction = {0.0f, 0.0f, 0.0f};
            (&out->Direction.x)[hit] = sign;
        } else {
            // The axis keeps its length, which in rayBox is the half size unless the box is flat
            // there, so this normal need not be of unit length.
            out->Direction = mth::scale(s.axis[hit], sign);
        }
        // Direction has been overwritten by now, so out must not be the same object as line.
        out->Point = mth::add(line.Point, mth::scale(line.Direction, t));
    }
    return t;
}

float rayAABox(const MTH_VECTOR3& halfSize, const DelLine& line, DelLine* out) {
    const float* h = &halfSize.x;
    const float* p = &line.Point.x;
    const float* d = &line.Direction.x;
    Slabs s;
    for (int i = 0; i < 3; ++i) {
        if (h[i] > kFlat) {
            setSlab(s, i, h[i] - p[i], -(h[i] + p[i]), d[i], std::fabs(p[i]) <= h[i]);
        } else {
            setSlab(s, i, -p[i], -p[i], d[i], std::fabs(p[i]) <= h[i]);
        }
    }
    return resolveSlabs(s, line, d, true, out);
}

float rayBox(const CDelMorObb& box, const DelLine& line, DelLine* out) {
    MTH_VECTOR3 q = mth::sub(line.Point, box.Centre);
    const float* hs = &box.HalfSize.x;
    Slabs s;
    for (int i = 0; i < 3; ++i) {
        s.axis[i] = mth::scale({box.Rotation[i][0], box.Rotation[i][1], box.Rotation[i][2]}, hs[i]);
    }
    float dirDot[3];
    for (int i = 0; i < 3; ++i) {
        MTH_VECTOR3& v = s.axis[i];
        float len = mth::dot(v, v);
        if (len > kFlat) {
            float sq = mth::dot(q, v);
            dirDot[i] = mth::dot(line.Direction, v);
            // The axis is scaled by the half size, so len is the half size squared and the scale
            // cancels in the division. Half size 2, start -6 and direction 1 give len 4, sq -12
            // and dirDot 2, hence crossings at 4 and 8.
            setSlab(s, i, len - sq, -(len + sq), dirDot[i], std::fabs(sq) <= len);
        } else {
            // Flat along this axis: the plane of the other two, as they stand by now.
            if (i == 0) {
                v = mth::cross(s.axis[1], s.axis[2]);
            } else if (i == 1) {
                // The cross product may point either way along the flat axis. dirDot is measured
                // against the same v, so resolveSlabs still turns the normal to the correct side.
                v = mth::cross(s.axis[0], s.axis[2]);
            } else {
                v = mth::cross(s.axis[0], s.axis[1]);
            }
            float qv = mth::dot(q, v);
            dirDot[i] = mth::dot(line.Direction, v);
            setSlab(s, i, -qv, -qv, dirDot[i], qv == 0.0f);
        }
    }
    return resolveSlabs(s, line, dirDot, false, out);
}

float raySphere(const MTH_VECTOR3& centre, float radius, const DelLine& line, DelLine* out) {
    MTH_VECTOR3 l = mth::sub(centre, line.Point);
    float tca = mth::dot(l, line.Direction);
    // d is the squared radius less the squared distance between centre and line, which holds only
    // for a unit direction. With the centre 5 straight ahead and radius 2, d is 4 - 25 + 25 = 4
    // and t is 5 - 2 = 3.
    float d = radius * radius - mth::dot(l, l) + tca * tca;
    if (!(d >= 0.0f)) {
        return -1.0f;
    }
    float t = tca - std::sqrt(d);
    if (out) {
        out->Point = mth::add(line.Point, mth::scale(line.Direction, t));
        MTH_VECTOR3 n = mth::sub(out->Point, centre);
        float len = mth::length(n);
        out->Direction = len > 0.0f ? mth::scale(n, 1.0f / len) : MTH_VECTOR3{0.0f, 0.0f, 1.0f};
    }
    return t;
}

// A cap at height z, entered at parameter t; its disc must hold the crossing point.
float cylinderCap(float radius, float z, float t, const DelLine& line, float normalZ,
                  DelLine* out) {
    float qx = line.Point.x + line.Direction.x * t;
    float qy = line.Point.y + line.Direction.y * t;
    if (radius * radius < qx * qx + qy * qy) {
        return -1.0f;
    }
    if (out) {
        out->Point = {qx, qy, z};
        out->Direction = {0.0f, 0.0f, normalZ};
    }
    return t;
}

float rayCylinder(float radius, float height, const DelLine& line, DelLine* out) {
    const MTH_VECTOR3& p = line.Point;
    const MTH_VECTOR3& d = line.Direction;
    float dLen = std::sqrt(d.x * d.x + d.y * d.y);
    if (dLen == 0.0f) {
        // Along the axis the wall is never entered: only the cap the line comes to counts.
        if (d.z > 0.0f) {
            return cylinderCap(radius, 0.0f, -p.z / d.z, line, -1.0f, out);
        }
        if (d.z < 0.0f) {
            return cylinderCap(radius, height, (height - p.z) / d.z, line, 1.0f, out);
        }
        return -1.0f;
    }
    float d2x = d.x / dLen, d2y = d.y / dLen;
    float b = -(d2x * p.x + d2y * p.y);
    float k = radius * radius - (p.x * p.x + p.y * p.y) + b * b;
    if (!(k >= 0.0f)) {
        return -1.0f;
    }
    float s = b - std::sqrt(k);
    float ex = p.x + d2x * s, ey = p.y + d2y * s;
    float den = d.x * (ex - p.x) + d.y * (ey - p.y);
    // den equals s times dLen, so this turns the distance s in the xy plane into t along the full
    // direction. Radius 1, start x -5 and direction x 2 give s = 4, den = 8 and t = 2. A start on
    // the wall has s = 0 and takes t = 0.
    float t = den != 0.0f ? (s * s) / den : 0.0f;
    float ze = p.z + d.z * t;
    if (ze < 0.0f) {
        if (d.z <= 0.0f) {
            return -1.0f;
        }
        // The wall is crossed below the base, so a rising line can still come in through the base
        // disc. Radius 1, start (-2, 0, -1.5) and direction (1, 0, 1) reach it at t = 1.5 with x =
        // -0.5, a hit.
        float tc = -p.z / d.z;
        return cylinderCap(radius, p.z + d.z * tc, tc, line, -1.0f, out);
    }
    if (ze > height) {
        if (d.z >= 0.0f) {
            return -1.0f;
        }
        float tc = (height - p.z) / d.z;
        return cylinderCap(radius, p.z + d.z * tc, tc, line, 1.0f, out);
    }
    if (out) {
        out->Point = {ex, ey, ze};
        float len = std::sqrt(ex * ex + ey * ey);
        out->Direction =
            len > 0.0f ? MTH_VECTOR3{ex / len, ey / len, 0.0f} : MTH_VECTOR3{-d2x, -d2y, 0.0f};
    }
    return t;
}

} // namespace

CDelMorObb::CDelMorObb()
    : Rotation{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, FirstChild(-1),
      SecondChild(-1) {}

bool TestObbVsRelObb(const CDelMorObb& a, const CDelMorObb& b) {
    return separatingAxisOverlap(&a.HalfSize.x, b.Rotation, &b.Centre.x, &b.HalfSize.x,
                                 gObbScratch);
}

bool TestObbVsRect(const CDelMorObb& a, const DelRect& b) {
    // A third half size of 0 lets the rectangle go through the box test unchanged.
    const float bh[3] = {b.HalfSize[0], b.HalfSize[1], 0.0f};
    return separatingAxisOverlap(&a.HalfSize.x, b.Rotation, &b.Centre.x, bh, gRectScratch);
}

void COMOBoxRadiiAlongAxes(const MTH_VECTOR3& h, const float m[3][3], MTH_VECTOR3* out) {
    float* o = &out->x;
    for (int j = 0; j < 3; ++j) {
        // Row i of m adds its own reach along world axis j. out must not be h itself, because o[0]
        // is written before h.x is read again.
        o[j] = std::fabs(h.x * m[0][j]) + std::fabs(h.y * m[1][j]) + std::fabs(h.z * m[2][j]);
    }
}

float COMOBoxRadiusAlongX(const MTH_VECTOR3& h, const float m[3][3]) {
    MTH_VECTOR3 r;
    COMOBoxRadiiAlongAxes(h, m, &r);
    return r.x;
}

float COMOBoxRadiusAlongY(const MTH_VECTOR3& h, const float m[3][3]) {
    MTH_VECTOR3 r;
    COMOBoxRadiiAlongAxes(h, m, &r);
    return r.y;
}

float COMOBoxRadiusAlongZ(const MTH_VECTOR3& h, const float m[3][3]) {
    MTH_VECTOR3 r;
    COMOBoxRadiiAlongAxes(h, m, &r);
    return r.z;
}

float COMOBoxRadiusAlongV(const MTH_VECTOR3& h, const float m[3][3], const MTH_VECTOR3& v) {
    auto row = [m](int i) { return MTH_VECTOR3{m[i][0], m[i][1], m[i][2]}; };
    // v is not normalised, so the result grows with its length: (2, 0, 0) gives twice the radius
    // along x.
    return std::fabs(h.x * mth::dot(v, row(0))) + std::fabs(h.y * mth::dot(v, row(1))) +
           std::fabs(h.z * mth::dot(v, row(2)));
}

float RayAABoxDistTest(const MTH_VECTOR3& halfSize, const DelLine& line) {
    return rayAABox(halfSize, line, nullptr);
}

// A miss returns before anything is written, so out then keeps its old contents.
float RayAABoxTestFillLine(const MTH_VECTOR3& halfSize, const DelLine& line, DelLine* out) {
    return rayAABox(halfSize, line, out);
}

float RayBoxDistTest(const CDelMorObb& box, const DelLine& line) {
    return rayBox(box, line, nullptr);
}

float RayBoxTestFillLine(const CDelMorObb& box, const DelLine& line, DelLine* out) {
    return rayBox(box, line, out);
}

float RaySphereDistTest(const MTH_VECTOR3& centre, float radius, const DelLine& line) {
    return raySphere(centre, radius, line, nullptr);
}

float RaySphereTestFillLine(const MTH_VECTOR3& centre, float radius, const DelLine& line,
                            DelLine* out) {
    return raySphere(centre, radius, line, out);
}

float RayCylinderDistTest(float radius, float height, const DelLine& line) {
    return rayCylinder(radius, height, line, nullptr);
}

float RayCylinderTestFillLine(float radius, float height, const DelLine& line, DelLine* out) {
    return rayCylinder(radius, height, line, out);
}
