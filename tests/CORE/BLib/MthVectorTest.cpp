#include "CORE/BLib/Mth.h"

#include <cmath>

#include "MthTestSupport.h"

namespace {

using MthVector = MthTest;

TEST_F(MthVector, MajorAndMinorAxisBreakTiesTowardTheLowerIndex) {
    struct Case {
        MTH_VECTOR3 v;
        int major, minor;
    } cases[] = {
        {{2, -2, 1}, 0, 2}, {{1, 2, 2}, 1, 0}, {{1, 1, 3}, 2, 0},  {{-1, -1, -1}, 0, 0},
        {{0, 5, 5}, 1, 0},  {{3, 1, 1}, 0, 1}, {{3, 2, -1}, 0, 2}, {{0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mthV3_GetMajorAxis(&c.v), c.major) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_EQ(mthV3_GetMinorAxis(&c.v), c.minor) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
}

TEST_F(MthVector, SetLengthScalesAndZeroesTinyVectors) {
    MTH_VECTOR3 tiny = {0, 0, 0.00005f};
    mthV3_SetLength(&tiny, 10.0f);
    EXPECT_EQ(tiny.x, 0.0f);
    EXPECT_EQ(tiny.y, 0.0f);
    EXPECT_EQ(tiny.z, 0.0f);
    MTH_VECTOR3 zero = {0, 0, 0};
    mthV3_SetLength(&zero, 3.0f);
    EXPECT_FALSE(std::isnan(zero.x));
    MTH_VECTOR3 v = {3, 4, 0};
    mthV3_SetLength(&v, 10.0f);
    expectNear3(v, 6, 8, 0);
}

TEST_F(MthVector, LineDistancesAndParameters) {
    const MTH_VECTOR3 a = {0, 0, 0}, b = {2, 0, 0};
    MTH_VECTOR3 p = {3, 4, 0};
    float t = -1;
    EXPECT_FLOAT_EQ(mthV3_SolveLineDist(&a, &b, &p, &t), 4.0f);
    EXPECT_FLOAT_EQ(t, 1.5f); // the infinite line: no clamping
    EXPECT_FLOAT_EQ(mthV3_SolveLineDist(&a, &b, &p, nullptr), 4.0f);

    // The segment form refuses parameters outside 0..1 and leaves the nearest point alone.
    MTH_VECTOR3 nearest = {9, 9, 9};
    EXPECT_EQ(mthV3_SolveLineDistSquare(&a, &b, &p, &nearest), 3.4e37f);
    expectNear3(nearest, 9, 9, 9, 0);
    MTH_VECTOR3 q = {1, 3, 0};
    EXPECT_FLOAT_EQ(mthV3_SolveLineDistSquare(&a, &b, &q, &nearest), 9.0f);
    expectNear3(nearest, 1, 0, 0);
    MTH_VECTOR3 end = {2, 1, 0};
    EXPECT_FLOAT_EQ(mthV3_SolveLineDistSquare(&a, &b, &end, &nearest), 1.0f);
}

TEST_F(MthVector, LineLineNearestPoints) {
    MTH_VECTOR3 pa = {}, pb = {};
    float ta = 0, tb = 0;
    // Skew lines: x axis at z = 0 and a line along y at x = 1, z = 2.
    EXPECT_EQ(
        mthV3_SolveLineLineDist({0, 0, 0}, {2, 0, 0}, {1, -1, 2}, {1, 1, 2}, &pa, &pb, &ta, &tb),
        1.0f);
    expectNear3(pa, 1, 0, 0);
    expectNear3(pb, 1, 0, 2);
    EXPECT_NEAR(ta, 0.5f, 1e-6f);
    EXPECT_NEAR(tb, 0.5f, 1e-6f);

    struct Refused {
        MTH_VECTOR3 a0, a1, b0, b1;
    } refused[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},         // parallel
        {{0, 0, 0}, {0.000001f, 0, 0}, {0, 1, 0}, {0, 1, 1}}, // a too short
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0.000009f}}, // b too short
    };
    for (const Refused& r : refused) {
        pa = {7, 7, 7};
        EXPECT_EQ(mthV3_SolveLineLineDist(r.a0, r.a1, r.b0, r.b1, &pa, &pb, &ta, &tb), 0.0f);
        EXPECT_EQ(pa.x, 7.0f);
    }
}

TEST_F(MthVector, SphereTests) {
    const MTH_VECTOR3 origin = {0, 0, 0}, dir = {1, 0, 0};
    struct Case {
        MTH_VECTOR3 centre;
        float radius, maxT;
        int hit;
    } cases[] = {
        {{5, 1, 0}, 1.0f, 10.0f, 1},    // touching counts (distance^2 <= radius^2)
        {{5, 1.5f, 0}, 1.0f, 10.0f, 0}, // passes beside
        {{-5, 0, 0}, 1.0f, 10.0f, 0},   // behind the origin
        {{5, 0, 0}, 1.0f, 4.0f, 0},     // nearest approach beyond maxT
        {{5, 0, 0}, 1.0f, 5.0f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mthV3_IsSphereIntersect(&origin, &dir, &c.centre, c.radius, c.maxT), c.hit)
            << c.centre.x << "," << c.centre.y;
    }

    MTH_VECTOR3 point, normal;
    const MTH_VECTOR3 centre = {5, 0, 0};
    const MTH_VECTOR3 longDir = {4, 0, 0}; // entry is moved back by a distance, not a parameter
    ASSERT_EQ(mthV3_SolveSphereIntersect(&point, &normal, &origin, &longDir, &centre, 2.0f), 1);
    expectNear3(point, 3, 0, 0);
    expectNear3(normal, -1, 0, 0);
    const MTH_VECTOR3 behind = {-5, 0, 0}, beside = {5, 3, 0};
    EXPECT_EQ(mthV3_SolveSphereIntersect(&point, &normal, &origin, &dir, &behind, 2.0f), 0);
    EXPECT_EQ(mthV3_SolveSphereIntersect(&point, &normal, &origin, &dir, &beside, 2.0f), 0);
}

TEST_F(MthVector, CylinderDistanceClampsToTheAxisSegment) {
    const MTH_VECTOR3 b0 = {0, 0, 0}, b1 = {0, 0, 10}; // axis along z
    struct Case {
        MTH_VECTOR3 a0, a1;
        float dist, ta, tb;
    } cases[] = {
        // The line meets the plane x = 0 (through the axis, across a0's side) at (0, 1, z).
        {{3, 0, 4}, {-3, 2, 4}, 1.0f, 0.5f, 0.4f},
        {{3, 0, -4}, {-3, 2, -4}, std::sqrt(17.0f), 0.5f, 0.0f}, // below: distance to b0
        {{3, 0, 14}, {-3, 2, 14}, std::sqrt(17.0f), 0.5f, 1.0f}, // above: distance to b1
    };
    for (const Case& c : cases) {
        float ta = -1, tb = -1;
        EXPECT_NEAR(mthV3_SolveCylinderDist(&c.a0, &c.a1, &b0, &b1, &ta, &tb), c.dist, 1e-5f);
        EXPECT_NEAR(ta, c.ta, 1e-6f);
        EXPECT_NEAR(tb, c.tb, 1e-6f);
    }
    // A line parallel to that plane never meets it: far value and zero parameters.
    const MTH_VECTOR3 a0 = {3, 0, 4}, a1 = {3, 5, 4};
    float ta = -1, tb = -1;
    EXPECT_EQ(mthV3_SolveCylinderDist(&a0, &a1, &b0, &b1, &ta, &tb), 3.4e37f);
    EXPECT_EQ(ta, 0.0f);
    EXPECT_EQ(tb, 0.0f);
}

TEST_F(MthVector, ReflectNormalisesItsInputsButLeavesThemAlone) {
    MTH_VECTOR3 out;
    const MTH_VECTOR3 dir = {3, 0, -3}, normal = {0, 0, 5};
    mthV3_Reflect(&out, &dir, &normal);
    const float h = std::sqrt(0.5f);
    expectNear3(out, h, 0, h);
    expectNear3(dir, 3, 0, -3, 0);
}

TEST_F(MthVector, SphericalAndCartesianForms) {
    // The elevation offset is 1.5707, not pi/2: a horizontal vector keeps a small residue.
    MTH_VECTOR3 v = {0, 2, 0};
    mthV3_ToSpherical(&v);
    EXPECT_NEAR(v.x, 1.5707964f, 1e-6f);
    EXPECT_FLOAT_EQ(v.y, std::acos(0.0f) - 1.5707f);
    EXPECT_FLOAT_EQ(v.z, 2.0f);
    MTH_VECTOR3 down = {0, 0, -1};
    mthV3_ToSpherical(&down);
    EXPECT_NEAR(down.y, 3.1415927f - 1.5707f, 1e-6f);

    MTH_VECTOR3 c = {0.0f, 0.0f, 2.0f}; // azimuth 0, elevation 0
    mthV3_ToCartesian(&c);
    expectNear3(c, 2, 0, 0);
    MTH_VECTOR3 e = {1.5707964f, 0.5235988f, 2.0f}; // positive elevation points down
    mthV3_ToCartesian(&e);
    expectNear3(e, 0, 2 * 0.8660254f, -1.0f);
}

TEST_F(MthVector, AnglesAndQuadraticBezier) {
    const MTH_VECTOR3 a = {1, 1, 1}, b = {0, 0, 0};
    EXPECT_FLOAT_EQ(mthV3_CalcXYAngle(&a, &b), std::atan2(1.0f, -1.0f));
    EXPECT_FLOAT_EQ(mthV3_CalcXZAngle(&a, &b), std::atan2(1.0f, std::sqrt(2.0f)));

    const MTH_VECTOR3 p[3] = {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}};
    MTH_VECTOR3 out;
    mthV3_EvalBezier(&out, p, 0.5f);
    expectNear3(out, 1, 1, 0);
    mthV3_EvalBezier(&out, p, 1.0f);
    expectNear3(out, 2, 0, 0, 0);
}

TEST_F(MthVector, AnglesWithinFoldAcrossTheHalfTurn) {
    const float twoPi = 6.2831853f;
    struct Case {
        float a, b, tol;
        int within;
    } cases[] = {
        {0.1f, twoPi - 0.1f, 0.01f, 1}, // both fold to 0.1
        {-0.1f, 0.1f, 0.001f, 1},       // negative angles wrap first
        {0.1f, 0.3f, 0.1f, 0},
        {0.1f, 0.3f, 0.2001f, 1},
        {3.0f, -2.0f, 0.01f, 0},            // -2 wraps to 2pi - 2, folds to 2
        {1.0f, 1.0f + 2 * twoPi, 0.01f, 0}, // angles beyond a turn are left as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mthAreAnglesWithin(c.a, c.b, c.tol), c.within) << c.a << " vs " << c.b;
    }
}

TEST_F(MthVector, HugeOrInfiniteAnglesStillReturn) {
    // Adding a turn no longer changes these values; the wrap must still end.
    EXPECT_EQ(mthAreAnglesWithin(-1e10f, 0.0f, 10.0f), 1);
    EXPECT_EQ(mthAreAnglesWithin(-INFINITY, 0.0f, 10.0f), 0);
    EXPECT_EQ(mthAreAnglesWithin(NAN, 0.0f, 10.0f), 0);
}

} // namespace
