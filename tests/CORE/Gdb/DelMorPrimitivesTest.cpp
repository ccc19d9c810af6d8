/*
 * Checks box overlap, box radii and line hits against hand-worked numbers or a second, independent
 * calculation. In the overlap tests the first box sits at the origin along the axes and the second
 * is given in its frame, with rotation rows as box axes. The line tests return the parameter t of
 * the hit, where the point is Point + t * Direction, and -1 for a miss. Their FillLine forms also
 * write the hit point and the surface normal to the output line, as its Point and Direction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "CORE/Gdb/DelMorPrimitives.h"

namespace {

CDelMorObb box(MTH_VECTOR3 centre, MTH_VECTOR3 half) {
    CDelMorObb b;
    b.Centre = centre;
    b.HalfSize = half;
    return b;
}

// DelLine stores the direction first; this helper takes the point first, so the calls read as
// start, then heading.
DelLine line(MTH_VECTOR3 point, MTH_VECTOR3 dir) {
    return {dir, point};
}

void expectVec(const MTH_VECTOR3& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Rotation rows from Euler angles, orthonormal and right-handed.
void rotation(float rx, float ry, float rz, float m[3][3]) {
    float cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry);
    float cz = std::cos(rz), sz = std::sin(rz);
    // Row i is the box's axis i: with only rz set, row 0 is (cos rz, sin rz, 0) and row 1 is (-sin
    // rz, cos rz, 0).
    float a[3][3] = {{cy * cz, cy * sz, -sy},
                     {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
                     {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = a[i][j];
}

struct Lcg {
    uint32_t s;
    float next(float lo, float hi) {
        // The state wraps at 32 bits. Its upper 24 bits fit a float exactly, and dividing by 2^24
        // gives a fraction below 1 to scale into the range. Fixed seeds make each run draw the
        // same numbers.
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(s >> 8) / float(1u << 24);
    }
};

// Separation along any axis L, computed directly from projections.
double margin(const CDelMorObb& a, const CDelMorObb& b, const double l[3]) {
    double len = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    // The cross product of two nearly parallel axes is almost zero and has no usable direction;
    // the huge negative value keeps it from winning a maximum.
    if (len < 1e-3)
        return -1e9; // too short to be an axis
    const float* ah = &a.HalfSize.x;
    const float* bh = &b.HalfSize.x;
    const float* c = &b.Centre.x;
    double ra = 0, rb = 0, d = 0;
    for (int k = 0; k < 3; ++k) {
        ra += ah[k] * std::fabs(l[k]);
        double proj = 0;
        for (int m = 0; m < 3; ++m)
            proj += l[m] * b.Rotation[k][m];
        rb += bh[k] * std::fabs(proj);
        d += l[k] * c[k];
    }
    // Positive is a gap, negative an overlap, in units of length whatever the length of l. Unit
    // boxes 3 apart along x give 3 - 1 - 1 = 1.
    return (std::fabs(d) - ra - rb) / len;
}

} // namespace

TEST(DelMorObb, ConstructorGivesIdentityAndNoChildren) {
    CDelMorObb b;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(b.Rotation[i][j], i == j ? 1.0f : 0.0f);
    EXPECT_EQ(b.FirstChild, -1);
    EXPECT_EQ(b.SecondChild, -1);
}

TEST(DelMorObb, TouchingBoxesOverlapAndSlightlyApartDoNot) {
    CDelMorObb a = box({0, 0, 0}, {1, 1, 1});
    // Half sizes 1 + 1 equal the distance of 2, and touching counts as overlap.
    EXPECT_TRUE(TestObbVsRelObb(a, box({2, 0, 0}, {1, 1, 1})));
    EXPECT_FALSE(TestObbVsRelObb(a, box({2.0001f, 0, 0}, {1, 1, 1})));
    EXPECT_FALSE(TestObbVsRelObb(a, box({0, 0, -2.0001f}, {1, 1, 1})));
}

// Every one of the fifteen axes must separate where the projections say so; random boxes
// reach the edge-by-edge axes often enough to catch a wrong term in any of them.
TEST(DelMorObb, SeparatingAxesAgreeWithDirectProjections) {
    Lcg rng{12345};
    int separatedOnlyByCrossAxes = 0, checked = 0;
    for (int n = 0; n < 20000; ++n) {
        float v[12];
        for (float& x : v)
            x = rng.next(0, 1);
        // Half sizes run from 0.2 to 2.2 and centres from -4 to 4, so both overlapping and
        // separate pairs turn up.
        CDelMorObb a = box({0, 0, 0}, {0.2f + 2 * v[0], 0.2f + 2 * v[1], 0.2f + 2 * v[2]});
        CDelMorObb b = box({8 * v[3] - 4, 8 * v[4] - 4, 8 * v[5] - 4},
                           {0.2f + 2 * v[6], 0.2f + 2 * v[7], 0.2f + 2 * v[8]});
        rotation(6 * v[9] - 3, 6 * v[10] - 3, 6 * v[11] - 3, b.Rotation);
        double best = -1e9, bestFace = -1e9;
        // Three axes of a, three of b and nine cross products of the two make the fifteen. The
        // face axes are kept apart from the cross products so that cases only the latter separate
        // can be counted.
        for (int k = 0; k < 3; ++k) {
            double e[3] = {0, 0, 0};
            e[k] = 1;
            bestFace = std::max(bestFace, margin(a, b, e));
            double r[3] = {b.Rotation[k][0], b.Rotation[k][1], b.Rotation[k][2]};
            bestFace = std::max(bestFace, margin(a, b, r));
            for (int j = 0; j < 3; ++j) {
                const float* row = b.Rotation[j];
                double x[3] = {e[1] * row[2] - e[2] * row[1], e[2] * row[0] - e[0] * row[2],
                               e[0] * row[1] - e[1] * row[0]};
                best = std::max(best, margin(a, b, x));
            }
        }
        double overall = std::max(best, bestFace);
        // So close to touching, float rounding could decide either way, so the case says nothing
        // about the test's terms.
        if (std::fabs(overall) < 1e-3)
            continue;
        ++checked;
        if (best > 1e-3 && bestFace < -1e-3)
            ++separatedOnlyByCrossAxes;
        // One axis with a gap is enough to separate the boxes, so they overlap only if the largest
        // margin is negative.
        ASSERT_EQ(TestObbVsRelObb(a, b), overall < 0)
            << "case " << n << " face " << bestFace << " cross " << best << " b " << b.Centre.x
            << "," << b.Centre.y << "," << b.Centre.z << " h " << b.HalfSize.x << ","
            << b.HalfSize.y << "," << b.HalfSize.z << " a " << a.HalfSize.x << "," << a.HalfSize.y
            << "," << a.HalfSize.z << " r " << b.Rotation[0][0] << "," << b.Rotation[0][1] << ","
            << b.Rotation[0][2] << "/" << b.Rotation[1][0] << "," << b.Rotation[1][1] << ","
            << b.Rotation[1][2] << "/" << b.Rotation[2][0] << "," << b.Rotation[2][1] << ","
            << b.Rotation[2][2];
    }
    // These counts guard the loop itself: too many skipped cases, or too few that depend on the
    // cross products, would make the agreement above mean little.
    EXPECT_GT(checked, 19000);
    EXPECT_GT(separatedOnlyByCrossAxes, 50);
}

TEST(DelMorObb, RectangleIsABoxWithNoThickness) {
    CDelMorObb a = box({0, 0, 0}, {1, 1, 1});
    DelRect r{};
    rotation(0.3f, 0.2f, 0.1f, r.Rotation);
    r.HalfSize[0] = 1;
    r.HalfSize[1] = 0.5f;
    Lcg rng{99};
    for (int n = 0; n < 2000; ++n) {
        r.Centre = {rng.next(-3, 3), rng.next(-3, 3), rng.next(-3, 3)};
        // The third half size is 0; centre, rotation and the other two sizes match the rectangle,
        // so both functions must give the same answer.
        CDelMorObb asBox = box(r.Centre, {1, 0.5f, 0});
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                asBox.Rotation[i][j] = r.Rotation[i][j];
        ASSERT_EQ(TestObbVsRect(a, r), TestObbVsRelObb(a, asBox)) << n;
    }
}

TEST(DelMorObb, BoxRadii) {
    float m[3][3];
    rotation(0, 0, 0.7853982f, m); // 45 degrees about z
    MTH_VECTOR3 h{1, 2, 3}, out;
    COMOBoxRadiiAlongAxes(h, m, &out);
    float s = std::sqrt(0.5f);
    // At 45 degrees, x and y each receive (1 + 2) * 0.7071, about 2.12; z is the turning axis and
    // keeps its half size of 3.
    expectVec(out, 3 * s, 3 * s, 3);
    EXPECT_FLOAT_EQ(COMOBoxRadiusAlongX(h, m), out.x);
    EXPECT_FLOAT_EQ(COMOBoxRadiusAlongY(h, m), out.y);
    EXPECT_FLOAT_EQ(COMOBoxRadiusAlongZ(h, m), out.z);
    EXPECT_NEAR(COMOBoxRadiusAlongV(h, m, {1, 0, 0}), out.x, 1e-6f);
    // Along a box axis the extent is that half size.
    EXPECT_NEAR(COMOBoxRadiusAlongV(h, m, {m[1][0], m[1][1], m[1][2]}), 2, 1e-5f);
}

TEST(DelMorRay, AxisAlignedBoxEntryAndExit) {
    MTH_VECTOR3 h{1, 1, 1};
    DelLine out;
    // From x = -5 to the face at x = -1 is 4, and the normal points back at the line.
    EXPECT_FLOAT_EQ(RayAABoxTestFillLine(h, line({-5, 0, 0}, {1, 0, 0}), &out), 4);
    expectVec(out.Direction, -1, 0, 0);
    expectVec(out.Point, -1, 0, 0);
    // A line starting inside reports where it leaves, and the normal is that of the exit face, so
    // it points along the line.
    EXPECT_FLOAT_EQ(RayAABoxTestFillLine(h, line({0, 0, 0}, {1, 0, 0}), &out), 1);
    expectVec(out.Direction, 1, 0, 0);
    expectVec(out.Point, 1, 0, 0);
    // Coming down onto the top face; from inside going -y.
    EXPECT_FLOAT_EQ(RayAABoxTestFillLine(h, line({0.5f, 0.2f, 4}, {0, 0, -1}), &out), 3);
    expectVec(out.Direction, 0, 0, 1);
    EXPECT_FLOAT_EQ(RayAABoxTestFillLine(h, line({0, 0.5f, 0}, {0, -1, 0}), &out), 1.5f);
    expectVec(out.Direction, 0, -1, 0);
    EXPECT_FLOAT_EQ(RayAABoxDistTest(h, line({-5, 0, 0}, {1, 0, 0})), 4);
}

TEST(DelMorRay, AxisAlignedBoxMisses) {
    MTH_VECTOR3 h{1, 1, 1};
    const DelLine misses[] = {
        line({-5, 3, 0}, {1, 0, 0}),    // passes beside
        line({5, 0, 0}, {1, 0, 0}),     // box behind
        line({-5, 0.5f, 2}, {1, 0, 0}), // parallel to the z slab, outside it
        line({-5, 0, 0}, {0, 0, 0}),    // no direction
    };
    // The miss value is exactly -1, so it is compared without a tolerance.
    for (const DelLine& l : misses)
        EXPECT_EQ(RayAABoxDistTest(h, l), -1.0f);
    // Parallel to two slabs and inside both: only the third limits the line.
    EXPECT_FLOAT_EQ(RayAABoxDistTest(h, line({-5, 1, -1}, {1, 0, 0})), 4);
}

TEST(DelMorRay, OrientedBoxMatchesAlignedBoxInItsFrame) {
    CDelMorObb b = box({10, -2, 3}, {1, 2, 0.5f});
    rotation(0.4f, -0.3f, 1.1f, b.Rotation);
    // A line given in the box's frame, then carried into the world.
    MTH_VECTOR3 lp{-6, 0.3f, -0.2f}, ld{1.0f, 0.0f, 0.05f};
    // Sums the box's axes weighted by the components of v; the centre is added for points only,
    // since a direction has no position.
    auto toWorld = [&](MTH_VECTOR3 v, bool point) {
        MTH_VECTOR3 w{0, 0, 0};
        const float* c = &v.x;
        for (int i = 0; i < 3; ++i) {
            w.x += c[i] * b.Rotation[i][0];
            w.y += c[i] * b.Rotation[i][1];
            w.z += c[i] * b.Rotation[i][2];
        }
        if (point) {
            w.x += b.Centre.x;
            w.y += b.Centre.y;
            w.z += b.Centre.z;
        }
        return w;
    };
    // The line reaches the face x = -1 at t = 5, where y is 0.3 and z is -0.2 + 5 * 0.05 = 0.05,
    // inside the box. The direction is not of unit length, but rotation keeps its length, so t is
    // the same in both frames.
    DelLine local{ld, lp}, out, outLocal;
    float tl = RayAABoxTestFillLine(b.HalfSize, local, &outLocal);
    ASSERT_GT(tl, 0);
    float tw = RayBoxTestFillLine(b, line(toWorld(lp, true), toWorld(ld, false)), &out);
    EXPECT_NEAR(tw, tl, 1e-4f);
    MTH_VECTOR3 p = toWorld(outLocal.Point, true);
    expectVec(out.Point, p.x, p.y, p.z, 1e-4f);
    // The normal is the face's scaled axis: x face, half size 1, facing the line.
    MTH_VECTOR3 n = toWorld({-1, 0, 0}, false);
    expectVec(out.Direction, n.x, n.y, n.z, 1e-5f);
    EXPECT_NEAR(RayBoxDistTest(b, line(toWorld(lp, true), toWorld(ld, false))), tl, 1e-4f);
}

TEST(DelMorRay, FlatPlateIsHitWhereTheLineCrossesItsPlane) {
    CDelMorObb plate = box({0, 0, 0}, {2, 0, 1});
    DelLine out;
    // Half size 0 along y leaves a plate in the plane y = 0, which the line from y = -3 meets at t
    // = 3, within 2 along x and 1 along z.
    float t = RayBoxTestFillLine(plate, line({1, -3, 0.5f}, {0, 1, 0}), &out);
    EXPECT_FLOAT_EQ(t, 3);
    expectVec(out.Point, 1, 0, 0.5f);
    // The plane's normal is x-axis times z-axis scaled: (0, -2, 0), facing the line.
    expectVec(out.Direction, 0, -2, 0);
    EXPECT_EQ(RayBoxDistTest(plate, line({3, -3, 0.5f}, {0, 1, 0})), -1.0f); // beyond x
    EXPECT_EQ(RayBoxDistTest(plate, line({1, -3, 0.5f}, {1, 0, 0})), -1.0f); // parallel
}

TEST(DelMorRay, Sphere) {
    DelLine out;
    EXPECT_FLOAT_EQ(RaySphereTestFillLine({0, 0, 5}, 1, line({0, 0, 0}, {0, 0, 1}), &out), 4);
    expectVec(out.Direction, 0, 0, -1);
    expectVec(out.Point, 0, 0, 4);
    // The line passes 3 from the centre, beyond the radius of 1.
    EXPECT_EQ(RaySphereDistTest({0, 3, 5}, 1, line({0, 0, 0}, {0, 0, 1})), -1.0f);
    // Around the point and behind it the parameter is negative, not a miss.
    EXPECT_FLOAT_EQ(RaySphereDistTest({0, 0, 0}, 2, line({0, 0, 0}, {0, 0, 1})), -2.0f);
    // The line cuts this sphere at -6 and -4, and the smaller parameter is the one returned.
    EXPECT_FLOAT_EQ(RaySphereDistTest({0, 0, -5}, 1, line({0, 0, 0}, {0, 0, 1})), -6.0f);
}

TEST(DelMorRay, Cylinder) {
    DelLine out;
    // The cylinder has radius 1 and stands on z from 0 to 2. The line comes down to z = 2 at t =
    // 3, where x is 0.5 + 0.3 = 0.8, still on the cap.
    EXPECT_FLOAT_EQ(RayCylinderTestFillLine(1, 2, line({0.5f, 0, 5}, {0.1f, 0, -1}), &out), 3);
    expectVec(out.Point, 0.8f, 0, 2);
    expectVec(out.Direction, 0, 0, 1);
    EXPECT_FLOAT_EQ(RayCylinderTestFillLine(1, 2, line({-5, 0, 1}, {1, 0, 0}), &out), 4);
    expectVec(out.Point, -1, 0, 1);
    expectVec(out.Direction, -1, 0, 0);
    // Bottom cap from below, a slanted line.
    EXPECT_FLOAT_EQ(RayCylinderTestFillLine(1, 2, line({0, 0, -3}, {0.1f, 0, 1}), &out), 3);
    expectVec(out.Point, 0.3f, 0, 0);
    expectVec(out.Direction, 0, 0, -1);
    EXPECT_EQ(RayCylinderDistTest(1, 2, line({-5, 3, 1}, {1, 0, 0})), -1.0f);    // beside
    EXPECT_EQ(RayCylinderDistTest(1, 2, line({-5, 0, 3}, {1, 0, 0})), -1.0f);    // above
    // At z = 0 the line is already at x = 2.7, outside the radius and moving further out.
    EXPECT_EQ(RayCylinderDistTest(1, 2, line({0, 0, -3}, {0.9f, 0, 1})), -1.0f); // misses cap
}

TEST(DelMorRay, LinesAlongTheCylinderAxisMeetOnlyTheCaps) {
    DelLine out;
    // With no x or y part the line cannot cross the side, so only the caps count: from z = 6 down
    // to 2 is 4.
    EXPECT_FLOAT_EQ(RayCylinderTestFillLine(1, 2, line({0.5f, 0, 6}, {0, 0, -1}), &out), 4);
    expectVec(out.Point, 0.5f, 0, 2);
    expectVec(out.Direction, 0, 0, 1);
    EXPECT_FLOAT_EQ(RayCylinderTestFillLine(1, 2, line({0, 0.5f, -1}, {0, 0, 1}), &out), 1);
    expectVec(out.Direction, 0, 0, -1);
    // At x = 2 the line runs outside the radius of 1 and misses both caps; the next line has no
    // direction at all and is a miss as well.
    EXPECT_EQ(RayCylinderDistTest(1, 2, line({2, 0, 6}, {0, 0, -1})), -1.0f);
    EXPECT_EQ(RayCylinderDistTest(1, 2, line({0, 0, 6}, {0, 0, 0})), -1.0f);
}
