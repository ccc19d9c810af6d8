/*
 * Exercises the cubic curve, Hermite key and ellipsoid routines against values worked out by hand
 * or reached by a second route. Points from at() are the yardstick for the velocity and split
 * tests, so a change in mthB3_EvalPoint shows up there too, while the end point test ties it to
 * known coordinates. The ellipsoid tests rely on the surface equation and on crossings that can be
 * read off the x axis.
 */
#include "CORE/BLib/Mth.h"

#include <cmath>

#include "MthTestSupport.h"

namespace {

using MthCurve = MthTest;
using MthEllipsoid = MthTest;

// Evenly spaced control points make the point at t simply (3t, 0, 0), with a derivative of
// constant length 3.
const sMTHBEZIER3 kStraight = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0};
const sMTHBEZIER3 kBent = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 2}, 0};

MTH_VECTOR3 at(const sMTHBEZIER3& c, float t) {
    MTH_VECTOR3 p;
    mthB3_EvalPoint(&c, t, &p);
    return p;
}

TEST_F(MthCurve, EndPointsAndExtrapolation) {
    expectNear3(at(kBent, 0.0f), 0, 0, 0, 0);
    expectNear3(at(kBent, 1.0f), 4, 0, 2, 0);
    expectNear3(at(kStraight, 0.5f), 1.5f, 0, 0);
    // t is not clamped: thrown objects follow the cubic past its end.
    expectNear3(at(kStraight, 1.5f), 4.5f, 0, 0);
}

TEST_F(MthCurve, PolylineLength) {
    const int steps[] = {1, 2, 7, 16};
    for (int n : steps) {
        EXPECT_NEAR(mthB3_CalcLength(&kStraight, n), 3.0f, 1e-5f) << n;
    }
    // Step counts of zero and below describe no polyline and give length 0.
    EXPECT_EQ(mthB3_CalcLength(&kStraight, 0), 0.0f);
    EXPECT_EQ(mthB3_CalcLength(&kStraight, -4), 0.0f);
    // A bent curve's polyline grows toward the arc length as the steps grow.
    float coarse = mthB3_CalcLength(&kBent, 2), fine = mthB3_CalcLength(&kBent, 64);
    EXPECT_LT(coarse, fine);
    // The lower bound is the chord from (0, 0, 0) to (4, 0, 2). The curve's midpoint (2, 1.5,
    // 0.625) lies off that chord, so two steps are already longer.
    EXPECT_GT(coarse, std::sqrt(20.0f));
}

TEST_F(MthCurve, DirectionAndSpeedFromTheSubdivision) {
    MTH_VECTOR3 p, dir;
    float speed = 0;
    const float ts[] = {0.0f, 0.3f, 1.0f};
    for (float t : ts) {
        mthB3_EvalPointDirVelocity(&kStraight, t, &p, &dir, &speed);
        expectNear3(p, 3 * t, 0, 0);
        expectNear3(dir, 1, 0, 0);
        EXPECT_NEAR(speed, 1.0f, 1e-6f); // a third of the derivative's length
    }
    // On a bent curve the speed is a third of the derivative, the point the curve's.
    const float t = 0.4f, h = 1e-3f;
    mthB3_EvalPointDirVelocity(&kBent, t, &p, &dir, &speed);
    MTH_VECTOR3 a = at(kBent, t - h), b = at(kBent, t + h), c = at(kBent, t);
    expectNear3(p, c.x, c.y, c.z);
    // A central difference over 2h = 0.002 stands in for the derivative. It is only approximate in
    // float, hence the looser 2e-3 tolerances below.
    MTH_VECTOR3 d = {(b.x - a.x) / (2 * h), (b.y - a.y) / (2 * h), (b.z - a.z) / (2 * h)};
    float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_NEAR(speed, len / 3, 2e-3f);
    expectNear3(dir, d.x / len, d.y / len, d.z / len, 2e-3f);
}

TEST_F(MthCurve, SplitHalvesFollowTheOriginal) {
    const float t = 0.35f;
    sMTHBEZIER3 left = {}, right = {};
    // Set beforehand to show that the split fills in the points but leaves Extra as the caller had
    // it.
    left.Extra = 5;
    mthB3_SplitCurve(&kBent, t, &left, &right);
    expectNear3(left.P0, 0, 0, 0, 0);
    expectNear3(right.P3, 4, 0, 2, 0);
    expectNear3(left.P3, right.P0.x, right.P0.y, right.P0.z, 0);
    EXPECT_EQ(left.Extra, 5.0f);
    const float ss[] = {0.0f, 0.25f, 0.5f, 1.0f};
    for (float s : ss) {
        // Each half has its own parameter from 0 to 1. With t = 0.35, s = 0.5 on the left is 0.175
        // on the original, and on the right it is 0.35 + 0.5 * 0.65 = 0.675.
        MTH_VECTOR3 l = at(left, s), o = at(kBent, s * t);
        expectNear3(l, o.x, o.y, o.z);
        MTH_VECTOR3 r = at(right, s), q = at(kBent, t + s * (1 - t));
        expectNear3(r, q.x, q.y, q.z);
    }
}

TEST_F(MthCurve, HermiteInterpolation) {
    // Zero tension, continuity and bias: Catmull-Rom tangents (p2 - p0)/2.
    EXPECT_FLOAT_EQ(mthH_SrcDerive(0, 0, 0, 1, 3, 9), 4.0f);
    EXPECT_FLOAT_EQ(mthH_DstDerive(0, 0, 0, 1, 3, 9), 4.0f);
    // Continuity and bias weigh the incoming and outgoing differences (2 and 6).
    EXPECT_FLOAT_EQ(mthH_SrcDerive(0, 0.5f, 0, 1, 3, 9), 0.25f * 2 + 0.75f * 6);
    EXPECT_FLOAT_EQ(mthH_DstDerive(0, 0.5f, 0, 1, 3, 9), 0.75f * 2 + 0.25f * 6);
    // Bias 1 keeps only the incoming difference, 3 - 1 = 2; bias -1 keeps only the outgoing one, 9
    // - 3 = 6.
    EXPECT_FLOAT_EQ(mthH_SrcDerive(0, 0, 1, 1, 3, 9), 2.0f);
    EXPECT_FLOAT_EQ(mthH_DstDerive(0, 0, -1, 1, 3, 9), 6.0f);
    // Full tension scales the tangent to zero whatever the continuity and bias.
    EXPECT_EQ(mthH_SrcDerive(1, 0.3f, 0.2f, 1, 3, 9), 0.0f);

    struct Case {
        float p0, p1, p2, p3, tension, s, expect;
    } cases[] = {
        {0, 1, 2, 3, 0, 0.0f, 1.0f},      // segment start
        {0, 1, 2, 3, 0, 1.0f, 2.0f},      // segment end
        {0, 1, 2, 3, 0, 0.5f, 1.5f},      // evenly spaced keys stay linear
        {0, 0, 4, 4, 0, 0.5f, 2.0f},      // symmetric
        {0, 1, 2, 3, 1, 0.25f, 1.15625f}, // full tension: zero tangents, smoothstep
    };
    for (const Case& c : cases) {
        // The result runs from p1 to p2, with p0 and p3 only shaping the tangents, and both keys
        // get the same tension. In the last case the tangents vanish, leaving 1 + 3 * 0.0625 - 2 *
        // 0.015625 = 1.15625.
        EXPECT_NEAR(mthH_Interpolate(c.p0, c.p1, c.p2, c.p3, c.tension, 0, 0, c.tension, 0, 0, c.s),
                    c.expect, 1e-6f)
            << c.s;
    }
    EXPECT_EQ(mthDT_Triangulate(3, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(MthEllipsoid, SurfacePointHasTheGivenNormal) {
    const MTH_VECTOR3 radii = {2, 1, 3};
    const MTH_VECTOR3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, {1, 1, 1}};
    for (const MTH_VECTOR3& d : dirs) {
        MTH_VECTOR3 p;
        mthEll_GetSurfacePoint(&p, &d, &radii);
        float onSurface = p.x * p.x / 4 + p.y * p.y / 1 + p.z * p.z / 9;
        EXPECT_NEAR(onSurface, 1.0f, 1e-5f);
        // The gradient (x/rx^2, y/ry^2, z/rz^2) is parallel to d.
        MTH_VECTOR3 g = {p.x / 4, p.y / 1, p.z / 9};
        // The cross product of parallel vectors is zero, so d needs no normalising here.
        MTH_VECTOR3 c = {g.y * d.z - g.z * d.y, g.z * d.x - g.x * d.z, g.x * d.y - g.y * d.x};
        expectNear3(c, 0, 0, 0, 1e-6f);
    }
    MTH_VECTOR3 p;
    const MTH_VECTOR3 x = {1, 0, 0};
    // The cross product also vanishes for the point on the opposite side, so this case fixes the
    // sign: +x must give +2.
    mthEll_GetSurfacePoint(&p, &x, &radii);
    expectNear3(p, 2, 0, 0);
}

TEST_F(MthEllipsoid, SegmentIntersections) {
    const MTH_VECTOR3 centre = {10, 0, 0}, radii = {2, 1, 1};
    // Along the x axis the ellipsoid spans 8 to 12. On a hit out1 is the far crossing and out2 the
    // near one, even when the segment ends between them.
    struct Case {
        MTH_VECTOR3 p0, p1;
        int hit;
        MTH_VECTOR3 out1, out2;
    } cases[] = {
        {{5, 0, 0}, {15, 0, 0}, 1, {12, 0, 0}, {8, 0, 0}}, // through
        {{5, 0, 0}, {10, 0, 0}, 1, {12, 0, 0}, {8, 0, 0}}, // ends inside: out1 past the end
        {{5, 0, 0}, {7, 0, 0}, 0, {}, {}},                 // stops short
        {{9.5f, 0, 0}, {10.5f, 0, 0}, 0, {}, {}},          // wholly inside
        {{5, 2, 0}, {15, 2, 0}, 0, {}, {}},                // beside
        {{5, 0, 0}, {5, 0, 0}, 0, {}, {}},                 // no length
    };
    for (const Case& c : cases) {
        MTH_VECTOR3 a = {-1, -1, -1}, b = {-1, -1, -1};
        EXPECT_EQ(mthEll_GetRayIntersection(&a, &b, &c.p0, &c.p1, &centre, &radii), c.hit)
            << c.p0.x << ".." << c.p1.x;
        if (c.hit) {
            expectNear3(a, c.out1.x, c.out1.y, c.out1.z, 1e-5f);
            expectNear3(b, c.out2.x, c.out2.y, c.out2.z, 1e-5f);
            MTH_VECTOR3 mid;
            // The midpoint lies between the line's two crossings, (8 + 12) / 2 = 10, and not
            // between the ends of the segment.
            ASSERT_EQ(mthEll_GetMidRayIntersection(&mid, &c.p0, &c.p1, &centre, &radii), 1);
            expectNear3(mid, 10, 0, 0, 1e-5f);
        } else {
            // The -1 markers show that a miss leaves the caller's output untouched.
            MTH_VECTOR3 mid = {-1, -1, -1};
            EXPECT_EQ(mthEll_GetMidRayIntersection(&mid, &c.p0, &c.p1, &centre, &radii), 0);
            expectNear3(mid, -1, -1, -1, 0);
        }
    }
}

} // namespace
