// Cubic Bezier curves, Hermite interpolation and axis-aligned ellipsoids.

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

#include <cmath>

using namespace mth;

// Evaluates, splits and measures cubic curves, blends four keys with Hermite weights, and cuts a
// line with an ellipsoid. CalcCastPoint leaves its five intermediate points in bzCastPoint, from
// which mthB3_EvalPointDirVelocity and mthB3_SplitCurve read them back through castPoint. The
// array is shared global state, so those reads must come before another subdivision overwrites it,
// and two threads must not run these functions at once. mthB3_CalcLength samples through
// mthB3_EvalPoint, which leaves the array alone.
float bzCastPoint[15];

namespace {

MTH_VECTOR3 castPoint(int i) {
    return {bzCastPoint[i * 3], bzCastPoint[i * 3 + 1], bzCastPoint[i * 3 + 2]};
}

// De Casteljau subdivision at t; Q0, Q1, Q2, R0 and R1 stay in the scratch in that order.
MTH_VECTOR3 CalcCastPoint(const sMTHBEZIER3* c, float t) {
    MTH_VECTOR3 q0 = lerp(c->P0, c->P1, t);
    MTH_VECTOR3 q1 = lerp(c->P1, c->P2, t);
    MTH_VECTOR3 q2 = lerp(c->P2, c->P3, t);
    MTH_VECTOR3 r0 = lerp(q0, q1, t);
    MTH_VECTOR3 r1 = lerp(q1, q2, t);
    const MTH_VECTOR3 all[5] = {q0, q1, q2, r0, r1};
    for (int i = 0; i < 5; i++) {
        setRow(&bzCastPoint[i * 3], all[i]);
    }
    return lerp(r0, r1, t);
}

} // namespace

void mthB3_EvalPoint(const sMTHBEZIER3* c, float t, MTH_VECTOR3* out) {
    float u = 1.0f - t;
    float b0 = u * u * u, b1 = 3.0f * t * u * u, b2 = 3.0f * t * t * u, b3 = t * t * t;
    *out = {b0 * c->P0.x + b1 * c->P1.x + b2 * c->P2.x + b3 * c->P3.x,
            b0 * c->P0.y + b1 * c->P1.y + b2 * c->P2.y + b3 * c->P3.y,
            b0 * c->P0.z + b1 * c->P1.z + b2 * c->P2.z + b3 * c->P3.z};
}

void mthB3_EvalPointDirVelocity(const sMTHBEZIER3* c, float t, MTH_VECTOR3* point, MTH_VECTOR3* dir,
                                float* speed) {
    *point = CalcCastPoint(c, t);
    // R1 - R0 lies along the tangent and is a third of the derivative by t: control points at x =
    // 0, 1, 2, 3 give a speed of 1 where the derivative is 3. The two points must differ, as the
    // direction is divided by this length.
    MTH_VECTOR3 d = sub(castPoint(4), castPoint(3));
    float len = length(d);
    *speed = len;
    *dir = scale(d, 1.0f / len);
}

void mthB3_SplitCurve(const sMTHBEZIER3* c, float t, sMTHBEZIER3* left, sMTHBEZIER3* right) {
    // The end points are copied before any write, so left or right may be the curve being split.
    const MTH_VECTOR3 p0 = c->P0, p3 = c->P3;
    MTH_VECTOR3 point = CalcCastPoint(c, t);
    left->P0 = p0;
    left->P1 = castPoint(0);
    left->P2 = castPoint(3);
    left->P3 = point;
    right->P0 = point;
    right->P1 = castPoint(4);
    right->P2 = castPoint(2);
    right->P3 = p3;
}

float mthB3_CalcLength(const sMTHBEZIER3* c, int steps) {
    if (steps < 1) {
        return 0.0f;
    }
    float total = 0.0f;
    MTH_VECTOR3 prev = c->P0;
    // Sums chords, so the result approaches the arc length from below; steps = 1 gives the
    // straight distance from P0 to P3.
    for (int i = 1; i <= steps; i++) {
        MTH_VECTOR3 p;
        mthB3_EvalPoint(c, (float)i / (float)steps, &p);
        total += length(sub(p, prev));
        prev = p;
    }
    return total;
}

void mthB3_CalcLinearCoeffs(sMTHBEZIER3*) {}

// Differs from mthH_DstDerive in the sign of c alone. With t, c and b all zero both give (p2 - p0)
// / 2, and t = 1 gives a zero tangent.
float mthH_SrcDerive(float t, float c, float b, float p0, float p1, float p2) {
    return (1.0f - t) * (1.0f - c) * (1.0f + b) * 0.5f * (p1 - p0) +
           (1.0f - t) * (1.0f + c) * (1.0f - b) * 0.5f * (p2 - p1);
}

float mthH_DstDerive(float t, float c, float b, float p0, float p1, float p2) {
    return (1.0f - t) * (1.0f + c) * (1.0f + b) * 0.5f * (p1 - p0) +
           (1.0f - t) * (1.0f - c) * (1.0f - b) * 0.5f * (p2 - p1);
}

float mthH_Interpolate(float p0, float p1, float p2, float p3, float t1, float c1, float b1,
                       float t2, float c2, float b2, float s) {
    float s2 = s * s, s3 = s2 * s;
    float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    float h01 = -2.0f * s3 + 3.0f * s2;
    float h10 = s3 - 2.0f * s2 + s;
    float h11 = s3 - s2;
    // p0 and p3 shape the tangents only; the curve starts at p1 and ends at p2. Keys 0, 1, 2, 3
    // with zero parameters at s = 0.5 give 0.5 + 1 + 0.125 - 0.125 = 1.5.
    return h00 * p1 + h01 * p2 + h10 * mthH_SrcDerive(t1, c1, b1, p0, p1, p2) +
           h11 * mthH_DstDerive(t2, c2, b2, p1, p2, p3);
}

int mthDT_Triangulate(int, int, const float*, const float*, int (*)(int, int, int, int), void*) {
    return 0;
}

// ---------------------------------------------------------------------------------------------

void mthEll_GetSurfacePoint(MTH_VECTOR3* out, const MTH_VECTOR3* dir, const MTH_VECTOR3* radii) {
    // Finds the point, relative to the centre, whose outward normal runs along dir: radii (2, 1,
    // 1) and dir (1, 1, 0) give about (1.79, 0.45, 0). The length of dir cancels out, but it must
    // not be zero.
    float rx = radii->x * radii->x, ry = radii->y * radii->y, rz = radii->z * radii->z;
    float k = 1.0f / std::sqrt(rx * dir->x * dir->x + ry * dir->y * dir->y + rz * dir->z * dir->z);
    *out = {rx * dir->x * k, ry * dir->y * k, rz * dir->z * k};
}

int mthEll_GetRayIntersection(MTH_VECTOR3* out1, MTH_VECTOR3* out2, const MTH_VECTOR3* p0,
                              const MTH_VECTOR3* p1, const MTH_VECTOR3* centre,
                              const MTH_VECTOR3* radii) {
    MTH_VECTOR3 d = sub(*p1, *p0);
    MTH_VECTOR3 o = sub(*p0, *centre);
    // Scale space so that the ellipsoid becomes the unit sphere.
    MTH_VECTOR3 ds = {d.x / radii->x, d.y / radii->y, d.z / radii->z};
    MTH_VECTOR3 os = {o.x / radii->x, o.y / radii->y, o.z / radii->z};
    float a = dot(ds, ds);
    float b = 2.0f * dot(os, ds);
    float c = dot(os, os) - 1.0f;
    if (a == 0.0f) {
        return 0;
    }
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) {
        return 0;
    }
    float root = std::sqrt(disc);
    float t1 = (-b + root) / (2.0f * a);
    float t2 = (-b - root) / (2.0f * a);
    // One root within the segment is enough, yet both points are written, the exit first. From
    // (-2, 0, 0) to the centre of a unit sphere at the origin, t1 = 1.5 and t2 = 0.5 give x = 1
    // and x = -1. A segment wholly inside counts as a miss.
    bool in1 = t1 >= 0.0f && t1 <= 1.0f;
    bool in2 = t2 >= 0.0f && t2 <= 1.0f;
    if (!in1 && !in2) {
        return 0;
    }
    *out1 = add(*p0, scale(d, t1));
    *out2 = add(*p0, scale(d, t2));
    return 1;
}

int mthEll_GetMidRayIntersection(MTH_VECTOR3* out, const MTH_VECTOR3* p0, const MTH_VECTOR3* p1,
                                 const MTH_VECTOR3* centre, const MTH_VECTOR3* radii) {
    MTH_VECTOR3 a, b;
    if (!mthEll_GetRayIntersection(&a, &b, p0, p1, centre, radii)) {
        return 0;
    }
    *out = scale(add(a, b), 0.5f);
    return 1;
}
