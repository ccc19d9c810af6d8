// Vector operations: distances to lines, spheres and cylinders, reflection, spherical form.

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

#include <cmath>

using namespace mth;

namespace {
// Answers distance and intersection queries on lines and spheres, and converts vectors to angles
// and back. Lines are given by two points, and a parameter returned for one is 0 at the first
// point and 1 at the second. kFar stands for a distance where no usable nearest point exists,
// while the sphere tests return 0 and leave their outputs alone. mthV3_SolveCylinderDist builds on
// mthV3_SolveLineDist for its final step.
constexpr float kFar = 3.4e37f;
}

float mthV3_SolveLineDist(const MTH_VECTOR3* a, const MTH_VECTOR3* b, const MTH_VECTOR3* p,
                          float* t) {
    MTH_VECTOR3 d = sub(*b, *a);
    // Left unclamped, as the line has no ends here; a and b must differ. a = (0, 0, 0), b = (2, 0,
    // 0) and p = (3, 4, 0) give u = 6 / 4 = 1.5 and a distance of 4.
    float u = dot(sub(*p, *a), d) / dot(d, d);
    if (t) {
        *t = u;
    }
    return length(sub(*p, add(*a, scale(d, u))));
}

float mthV3_SolveLineDistSquare(const MTH_VECTOR3* a, const MTH_VECTOR3* b, const MTH_VECTOR3* p,
                                MTH_VECTOR3* nearest) {
    MTH_VECTOR3 d = sub(*b, *a);
    float u = dot(sub(*p, *a), d) / dot(d, d);
    // Beyond either end the result is kFar, not the distance to that end, and nearest stays
    // unwritten.
    if (u < 0.0f || u > 1.0f) {
        return kFar;
    }
    MTH_VECTOR3 n = add(*a, scale(d, u));
    if (nearest) {
        *nearest = n;
    }
    MTH_VECTOR3 e = sub(*p, n);
    return dot(e, e);
}

float mthV3_SolveLineLineDist(const MTH_VECTOR3& a0, const MTH_VECTOR3& a1, const MTH_VECTOR3& b0,
                              const MTH_VECTOR3& b1, MTH_VECTOR3* pa, MTH_VECTOR3* pb, float* ta,
                              float* tb) {
    constexpr float eps = 1e-5f;
    MTH_VECTOR3 p13 = sub(a0, b0);
    MTH_VECTOR3 p43 = sub(b1, b0);
    if (std::fabs(p43.x) < eps && std::fabs(p43.y) < eps && std::fabs(p43.z) < eps) {
        return 0.0f;
    }
    MTH_VECTOR3 p21 = sub(a1, a0);
    if (std::fabs(p21.x) < eps && std::fabs(p21.y) < eps && std::fabs(p21.z) < eps) {
        return 0.0f;
    }
    float d1343 = dot(p13, p43);
    float d4321 = dot(p43, p21);
    float d1321 = dot(p13, p21);
    float d4343 = dot(p43, p43);
    float d2121 = dot(p21, p21);
    // Equals the squared length of p21 x p43, so it falls below eps for nearly parallel lines and
    // also for very short ones. The return value is a success flag, not the distance.
    float denom = d2121 * d4343 - d4321 * d4321;
    if (std::fabs(denom) < eps) {
        return 0.0f;
    }
    float mua = (d1343 * d4321 - d1321 * d4343) / denom;
    float mub = (d1343 + d4321 * mua) / d4343;
    *ta = mua;
    *tb = mub;
    *pa = add(a0, scale(p21, mua));
    *pb = add(b0, scale(p43, mub));
    return 1.0f;
}

int mthV3_IsSphereIntersect(const MTH_VECTOR3* origin, const MTH_VECTOR3* dir,
                            const MTH_VECTOR3* centre, float radius, float maxT) {
    // Parameter of the point nearest the centre, in units of dir's length. maxT limits this point,
    // not the entry into the sphere.
    float t = dot(sub(*centre, *origin), *dir) / dot(*dir, *dir);
    if (t < 0.0f || t > maxT) {
        return 0;
    }
    MTH_VECTOR3 e = sub(add(*origin, scale(*dir, t)), *centre);
    return dot(e, e) <= radius * radius ? 1 : 0;
}

int mthV3_SolveSphereIntersect(MTH_VECTOR3* point, MTH_VECTOR3* normal, const MTH_VECTOR3* origin,
                               const MTH_VECTOR3* dir, const MTH_VECTOR3* centre, float radius) {
    float t = dot(sub(*centre, *origin), *dir) / dot(*dir, *dir);
    if (t < 0.0f) {
        return 0;
    }
    MTH_VECTOR3 nearest = add(*origin, scale(*dir, t));
    MTH_VECTOR3 e = sub(nearest, *centre);
    float h2 = dot(e, e);
    float r2 = radius * radius;
    if (h2 > r2) {
        return 0;
    }
    // Steps back half a chord from the nearest point: with h2 = 9 and radius 5 that is 4.
    MTH_VECTOR3 entry = sub(nearest, scale(normalise(*dir), std::sqrt(r2 - h2)));
    *point = entry;
    *normal = scale(sub(entry, *centre), 1.0f / radius);
    return 1;
}

float mthV3_SolveCylinderDist(const MTH_VECTOR3* a0, const MTH_VECTOR3* a1, const MTH_VECTOR3* b0,
                              const MTH_VECTOR3* b1, float* ta, float* tb) {
    MTH_VECTOR3 w = sub(*b1, *b0);
    MTH_VECTOR3 n = cross(w, sub(*a0, *b0));
    // Unit direction from the b axis towards a0, which must lie off that axis. Line a is cut with
    // the plane through b0 that has this normal; running parallel to the plane gives kFar.
    MTH_VECTOR3 m = normalise(cross(n, w));
    MTH_VECTOR3 v = sub(*a1, *a0);
    float mv = dot(m, v);
    if (std::fabs(mv) < 0.0001f) {
        *ta = 0.0f;
        *tb = 0.0f;
        return kFar;
    }
    float t = -(dot(m, *a0) - dot(m, *b0)) / mv;
    *ta = t;
    MTH_VECTOR3 p = add(*a0, scale(v, t));
    float u;
    float dist = mthV3_SolveLineDist(b0, b1, &p, &u);
    // tb is held to the ends of b, whereas ta may lie outside 0 to 1.
    if (u < 0.0f) {
        *tb = 0.0f;
        return length(sub(p, *b0));
    }
    if (u > 1.0f) {
        *tb = 1.0f;
        return length(sub(p, *b1));
    }
    *tb = u;
    return dist;
}

void mthV3_Reflect(MTH_VECTOR3* out, const MTH_VECTOR3* dir, const MTH_VECTOR3* normal) {
    MTH_VECTOR3 d = normalise(*dir);
    MTH_VECTOR3 n = normalise(*normal);
    *out = sub(d, scale(n, 2.0f * dot(d, n)));
}

void mthV3_ToSpherical(MTH_VECTOR3* v) {
    float len = length(*v);
    // Stores azimuth, elevation and length. Elevation is negative above the xy plane, which is why
    // mthV3_ToCartesian negates its sine: (0, 0, 2) becomes (0, -1.5707, 2).
    MTH_VECTOR3 s = {std::atan2(v->y, v->x), std::acos(v->z / len) - 1.5707f, len};
    *v = s;
}

void mthV3_ToCartesian(MTH_VECTOR3* v) {
    float a = v->x, e = v->y, r = v->z;
    float ce = std::cos(e);
    *v = {r * ce * std::cos(a), r * ce * std::sin(a), -r * std::sin(e)};
}

int mthV3_GetMajorAxis(const MTH_VECTOR3* v) {
    float x = std::fabs(v->x), y = std::fabs(v->y), z = std::fabs(v->z);
    // Ties go to the lower index: (1, -3, 3) gives 1 and a zero vector gives 0.
    if (x >= y && x >= z) {
        return 0;
    }
    return y >= z ? 1 : 2;
}

int mthV3_GetMinorAxis(const MTH_VECTOR3* v) {
    float x = std::fabs(v->x), y = std::fabs(v->y), z = std::fabs(v->z);
    if (x <= y && x <= z) {
        return 0;
    }
    return y <= z ? 1 : 2;
}

void mthV3_SetLength(MTH_VECTOR3* v, float len) {
    float l = length(*v);
    // Too short to give a direction, so the result is zero whatever len is.
    if (l < 0.0001f) {
        *v = {0.0f, 0.0f, 0.0f};
        return;
    }
    *v = scale(*v, len / l);
}

void mthV3_EvalBezier(MTH_VECTOR3* out, const MTH_VECTOR3 p[3], float t) {
    *out = lerp(lerp(p[0], p[1], t), lerp(p[1], p[2], t), t);
}

float mthV3_CalcXYAngle(const MTH_VECTOR3* a, const MTH_VECTOR3* b) {
    // Angle from +y counter-clockwise to b - a: b one unit towards -x from a gives pi / 2.
    return std::atan2(a->x - b->x, b->y - a->y);
}

float mthV3_CalcXZAngle(const MTH_VECTOR3* a, const MTH_VECTOR3* b) {
    float dx = a->x - b->x, dy = a->y - b->y;
    return std::atan2(a->z - b->z, std::sqrt(dx * dx + dy * dy));
}

int mthAreAnglesWithin(float a, float b, float tolerance) {
    // With an infinite upper bound, the wrap changes negative angles only.
    a = wrapByTurns(a, 0.0f, INFINITY);
    b = wrapByTurns(b, 0.0f, INFINITY);
    if (a >= kPi) {
        a = kTwoPi - a;
    }
    if (b >= kPi) {
        b = kTwoPi - b;
    }
    return std::fabs(a - b) <= tolerance ? 1 : 0;
}
