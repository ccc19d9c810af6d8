/*
 * Checks the matrix builders, products, inverses and point transforms, largely by applying results
 * to known points or multiplying back to the identity. Points are row vectors: the first three
 * rows act on x, y and z, the last row of a 4x3 matrix is the translation, and the left factor of
 * a product acts first. The expected literals rest on that layout, so transposing one or swapping
 * factors changes what is asserted. Table rotations snap the angle to 1024 steps a turn, and a
 * tolerance of 0 is used where both sides should hold identical values.
 */
#include "CORE/BLib/Mth.h"

#include <cmath>

#include "MthTestSupport.h"

namespace {

using MthMatrix = MthTest;

MTH_VECTOR3 apply(const sMTHMATRIX43& m, MTH_VECTOR3 p) {
    mthMat43_ApplyV3(&m, &p);
    return p;
}

TEST_F(MthMatrix, TrigTablesAtTheirEnds) {
    // Angle zero sits in the middle of the sine table, at 512, and must be exactly 0 so that a
    // zero rotation is an exact identity. A quarter turn is 256 entries, which puts 1 at 768 and
    // -1 at 256.
    EXPECT_EQ(__sintable[512], 0.0f);
    EXPECT_NEAR(__sintable[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(__sintable[768], 1.0f);
    EXPECT_FLOAT_EQ(__sintable[256], -1.0f);
    // The arcsine table runs from minus to plus a quarter turn over indices 0 to 1023.
    EXPECT_FLOAT_EQ(__asintable[0], -1.5707964f);
    EXPECT_FLOAT_EQ(__asintable[1023], 1.5707964f);
}

TEST_F(MthMatrix, TableRotationSnapsAnglesTowardZero) {
    // A step is 2 pi / 1024, about 0.006136. The sine index is 512 plus the truncated step count,
    // wrapped with & 1023, and the cosine index is 256 further on. For -7.0 the count is -1140, so
    // the sine index is -628 & 1023 = 396 and the cosine index is 652.
    struct Case {
        float angle;
        int sinIndex, cosIndex;
    } cases[] = {
        {0.0f, 512, 768},
        {0.0061f, 512, 768},  // just below one step: identity
        {0.00614f, 513, 769}, // the first step
        {-0.0061f, 512, 768}, // truncation toward zero
        {-0.01f, 511, 767},   // index -1
        {6.2832f, 512, 768},  // a whole turn wraps to the start
        {-7.0f, (512 - 1140) & 1023, (768 - 1140) & 1023},
    };
    for (const Case& c : cases) {
        float s = __sintable[c.sinIndex], co = __sintable[c.cosIndex];
        sMTHMATRIX43 m;
        mthMat43_ComputeRotateX(&m, c.angle);
        // The expected matrices use the very table entries the builder should pick, so they must
        // match exactly; a neighbouring index would fail.
        const sMTHMATRIX43 x = {{{1, 0, 0}, {0, co, s}, {0, -s, co}, {0, 0, 0}}};
        expectMat43Near(m, x, 0.0f);
        mthMat43_ComputeRotateY(&m, c.angle);
        const sMTHMATRIX43 y = {{{co, 0, -s}, {0, 1, 0}, {s, 0, co}, {0, 0, 0}}};
        expectMat43Near(m, y, 0.0f);
        mthMat43_ComputeRotateZ(&m, c.angle);
        const sMTHMATRIX43 z = {{{co, s, 0}, {-s, co, 0}, {0, 0, 1}, {0, 0, 0}}};
        expectMat43Near(m, z, 0.0f);
        sMTHMATRIX32 m32;
        mthMat32_ComputeRotate(&m32, c.angle);
        EXPECT_EQ(m32.m[0], co);
        EXPECT_EQ(m32.m[1], s);
        EXPECT_EQ(m32.m[2], -s);
        EXPECT_EQ(m32.m[4], 0.0f);
    }
}

TEST_F(MthMatrix, TableLookupToleratesAnglesOutOfIntegerRange) {
    const float angles[] = {1e12f, -1e12f, INFINITY, NAN};
    for (float a : angles) {
        // Both start at 2, outside the sine range, so an output left unwritten fails. A NaN result
        // fails too, since NaN compares false with 1.
        float s = 2, c = 2;
        mthTableSinCos(a, &s, &c);
        EXPECT_LE(std::fabs(s), 1.0f) << a;
        EXPECT_LE(std::fabs(c), 1.0f) << a;
    }
}

TEST_F(MthMatrix, RotationsTurnCounterClockwise) {
    // The float nearest a quarter turn may truncate to 255 steps rather than 256. That is an error
    // of about 0.0061, which the 0.01 tolerance below admits.
    const float q = 1.5707964f;
    struct Case {
        void (*build)(sMTHMATRIX43*, float);
        MTH_VECTOR3 from, to;
    } cases[] = {
        {mthCpuMat43_ComputeRotateX, {0, 1, 0}, {0, 0, 1}},
        {mthCpuMat43_ComputeRotateY, {0, 0, 1}, {1, 0, 0}},
        {mthCpuMat43_ComputeRotateZ, {1, 0, 0}, {0, 1, 0}},
        {mthMat43_ComputeRotateX, {0, 1, 0}, {0, 0, 1}},
        {mthMat43_ComputeRotateY, {0, 0, 1}, {1, 0, 0}},
        {mthMat43_ComputeRotateZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        sMTHMATRIX43 m;
        c.build(&m, q);
        MTH_VECTOR3 p = apply(m, c.from);
        expectNear3(p, c.to.x, c.to.y, c.to.z, 0.01f);
    }
}

TEST_F(MthMatrix, ProductAppliesTheLeftMatrixFirst) {
    sMTHMATRIX43 t, r, tr, rt;
    const MTH_VECTOR3 one = {1, 0, 0};
    mthMat43_ComputeTranslate(&t, &one);
    mthMat43_ComputeRotateZ(&r, 1.5707964f);
    // With t first, (1, 0, 0) moves to (2, 0, 0) and then turns to (0, 2, 0). With r first, it
    // turns to (0, 1, 0) and then moves to (1, 1, 0).
    mthMat43_MulMatF(&tr, &t, &r);
    mthMat43_MulMatF(&rt, &r, &t);
    MTH_VECTOR3 a = apply(tr, {1, 0, 0});
    MTH_VECTOR3 b = apply(rt, {1, 0, 0});
    expectNear3(a, 0, 2, 0, 0.02f);
    expectNear3(b, 1, 1, 0, 0.02f);
    // Same result as applying the two in turn.
    MTH_VECTOR3 c = apply(r, apply(t, {1, 0, 0}));
    expectNear3(a, c.x, c.y, c.z);
}

TEST_F(MthMatrix, PointDirectionAndHomogeneousForms) {
    sMTHMATRIX43 m;
    mthCpuMat43_ComputeRotateZ(&m, 1.5707964f);
    m.m[3][0] = 10;
    m.m[3][1] = 20;
    m.m[3][2] = 30;
    MTH_VECTOR3 n = {1, 0, 0};
    // A direction takes only the rotation, so the translation of 10, 20, 30 must not appear in the
    // result.
    mthMat43_ApplyN3(&m, &n);
    expectNear3(n, 0, 1, 0);
    sMTHVECTOR4 v = {1, 0, 0, 0.5f};
    // The translation is weighted by the incoming w: x = 0.5 * 10 = 5, y = 1 + 0.5 * 20 = 11, z =
    // 0.5 * 30 = 15. Afterwards w is set to 1.
    mthMat43_ApplyV4(&m, &v);
    EXPECT_NEAR(v.x, 5, 1e-5f);
    EXPECT_NEAR(v.y, 11, 1e-5f);
    EXPECT_NEAR(v.z, 15, 1e-5f);
    EXPECT_EQ(v.w, 1.0f);
    const MTH_VECTOR3 p = {0, 1, 0};
    // A three-component source counts as a point with w = 1: (0, 1, 0) turns to (-1, 0, 0), and
    // adding 10 gives x = 9.
    mthMat43_ApplyV3_V4(&m, &v, &p);
    EXPECT_NEAR(v.x, 9, 1e-5f);
    EXPECT_EQ(v.w, 1.0f);
    float ox, oy, oz;
    mthMat43_ApplyOut3(&m, 0, 0, 1, &ox, &oy, &oz);
    EXPECT_NEAR(ox, 10, 1e-5f);
    EXPECT_NEAR(oz, 31, 1e-5f);
    // Scaling touches the three axis rows only; the translation row keeps its 10.
    mthMat43_Scale(&m, 2);
    EXPECT_NEAR(m.m[0][1], 2, 1e-5f);
    EXPECT_EQ(m.m[3][0], 10);
}

TEST_F(MthMatrix, ArraysStepByTheStrideAndLeaveTheGapsAlone) {
    // The tag lies between consecutive points, so a transform that ignored the stride would
    // overwrite it or read it as a coordinate.
    struct Record {
        MTH_VECTOR3 p;
        float tag;
    } records[3] = {{{1, 0, 0}, 7}, {{0, 1, 0}, 8}, {{0, 0, 1}, 9}};
    sMTHMATRIX43 m;
    const MTH_VECTOR3 t = {1, 2, 3};
    mthMat43_ComputeTranslate(&m, &t);
    // The stride is in bytes, from the start of one point to the start of the next. With a count
    // of 2 the third record must stay as it was.
    mthMat43_ApplyV3Array(&m, &records[0].p, 2, sizeof(Record));
    expectNear3(records[0].p, 2, 2, 3, 0);
    expectNear3(records[1].p, 1, 3, 3, 0);
    expectNear3(records[2].p, 0, 0, 1, 0); // beyond count
    EXPECT_EQ(records[0].tag, 7);
    EXPECT_EQ(records[1].tag, 8);
    mthMat43_ApplyN3Array(&m, &records[0].p, 3, sizeof(Record));
    expectNear3(records[2].p, 0, 0, 1, 0); // directions ignore the translation
    mthMat43_ApplyV3Array(&m, &records[0].p, 0, sizeof(Record));
    expectNear3(records[0].p, 2, 2, 3, 0);
}

TEST_F(MthMatrix, RotationAboutAnAxis) {
    // About the x axis it equals the x rotation; the caller's axis is normalised in place.
    const float angles[] = {0.3f, -1.2f, 2.9f};
    for (float a : angles) {
        sMTHMATRIX43 m, x;
        // The axis has length 3 on purpose, and it is set afresh for each call because the call
        // overwrites it with the unit axis.
        MTH_VECTOR3 axis = {3, 0, 0};
        mthMat43_ComputeRotateAxis(&m, &axis, a);
        mthMat43_ComputeRotateX(&x, a);
        expectMat43Near(m, x, 1e-6f);
        expectNear3(axis, 1, 0, 0, 0);
        axis = {0, 0, 2};
        mthMat43_ComputeRotateAxisFpu(&m, &axis, a);
        mthCpuMat43_ComputeRotateZ(&x, a);
        expectMat43Near(m, x, 1e-6f);
    }
    // A zero axis stays zero and yields the diagonal (c, c, c).
    sMTHMATRIX43 m;
    MTH_VECTOR3 zero = {0, 0, 0};
    mthMat43_ComputeRotateAxis(&m, &zero, 1.0f);
    float s, c;
    mthTableSinCos(1.0f, &s, &c);
    // With no axis only the cosine part is left on the diagonal, so the result is a uniform shrink
    // and not a rotation. The cosine comes from the table, which is why the comparison can be
    // exact.
    const sMTHMATRIX43 diag = {{{c, 0, 0}, {0, c, 0}, {0, 0, c}, {0, 0, 0}}};
    expectMat43Near(m, diag, 0.0f);
    expectNear3(zero, 0, 0, 0, 0);
}

TEST_F(MthMatrix, InversesUndoTheirMatrix) {
    sMTHMATRIX43 r, s, m, inv, prod;
    MTH_VECTOR3 axis = {1, 2, 3};
    mthMat43_ComputeRotateAxisFpu(&r, &axis, 0.7f);
    const MTH_VECTOR3 k = {2, 3, 0.5f};
    mthMat43_ComputeScale(&s, &k);
    // Scaling before rotating gives rows of unequal length, so a plain transpose would not invert
    // m and the general inverse is needed.
    mthMat43_MulMatF(&m, &s, &r);
    m.m[3][0] = 4;
    m.m[3][1] = -5;
    m.m[3][2] = 6;
    mthMat43_ComputeInverse(&m, &inv);
    mthMat43_MulMatF(&prod, &m, &inv);
    expectMat43Near(prod, kIdentity43, 1e-5f);
    sMTHMATRIX43 inPlace = m;
    // A null output means the source is overwritten with its inverse, with the same values as the
    // two-matrix form.
    mthMat43_ComputeInverse(&inPlace, nullptr);
    expectMat43Near(inPlace, inv, 0.0f);

    // Rotation plus translation: transpose and rotated negative translation.
    r.m[3][0] = 1;
    r.m[3][1] = 2;
    r.m[3][2] = 3;
    // This form needs a pure rotation plus translation. That holds for r, but would not for m,
    // which carries a scale.
    mthMat43_ComputeInversePOSROT(&r, &inv);
    mthMat43_MulMatF(&prod, &r, &inv);
    expectMat43Near(prod, kIdentity43, 1e-5f);
    sMTHMATRIX43 tr;
    mthMat43_ComputeTranspose(&r, &tr);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(tr.m[i][j], r.m[j][i]);
        }
        // The transpose covers only the 3x3 part; the translation row comes out as zero.
        EXPECT_EQ(tr.m[3][i], 0.0f);
    }
}

TEST_F(MthMatrix, AlignPutsTheDirectionInTheThirdColumn) {
    const MTH_VECTOR3 dirs[] = {{1, 2, 3}, {0, -1, 0}, {-3, 0, 4}, {0.5f, 0.5f, -2}};
    for (const MTH_VECTOR3& d : dirs) {
        sMTHMATRIX43 m;
        mthMat43_ComputeAlign(&m, &d);
        float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        EXPECT_NEAR(m.m[0][2], d.x / l, 1e-6f);
        EXPECT_NEAR(m.m[1][2], d.y / l, 1e-6f);
        EXPECT_NEAR(m.m[2][2], d.z / l, 1e-6f);
        // A point's third coordinate is its component along d.
        MTH_VECTOR3 p = apply(m, d);
        EXPECT_NEAR(p.z, l, 1e-5f);
        // The unalignment carries the local z axis onto d.
        mthMat43_ComputeUnalign(&m, &d);
        // The local z axis picks out the third row of the unalignment, which therefore holds the
        // unit direction.
        p = apply(m, {0, 0, 1});
        expectNear3(p, d.x / l, d.y / l, d.z / l);
    }
    sMTHMATRIX43 m;
    // A direction along negative x is compared with an exact matrix. It sends (-2, 0, 0) to (0, 0,
    // 2), so the length still ends up on z.
    const MTH_VECTOR3 negX = {-2, 0, 0};
    mthMat43_ComputeAlign(&m, &negX);
    const sMTHMATRIX43 x = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}}};
    expectMat43Near(m, x, 0.0f);
}

TEST_F(MthMatrix, AlignAxisTurnsOneDirectionOntoAnother) {
    struct Case {
        MTH_VECTOR3 from, to;
    } cases[] = {{{1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {-2, 0, 1}}, {{0, 0, 5}, {1, 1, 0}}};
    for (const Case& c : cases) {
        sMTHMATRIX43 m;
        mthMat43_ComputeAlignAxis(&m, &c.from, &c.to);
        MTH_VECTOR3 p = c.from;
        mthMat43_ApplyN3(&m, &p);
        float lf = std::sqrt(c.from.x * c.from.x + c.from.y * c.from.y + c.from.z * c.from.z);
        float lt = std::sqrt(c.to.x * c.to.x + c.to.y * c.to.y + c.to.z * c.to.z);
        // The turn keeps the length of the source vector, so the target is rescaled by lf / lt.
        // For (0, 0, 5) onto (1, 1, 0) the result is about (3.54, 3.54, 0).
        expectNear3(p, c.to.x * lf / lt, c.to.y * lf / lt, c.to.z * lf / lt, 1e-5f);
    }
    sMTHMATRIX43 m;
    const MTH_VECTOR3 v = {1, 2, 3}, w = {-1, -2, -3};
    // Equal directions have no unique turning axis, and the result is exactly the identity.
    mthMat43_ComputeAlignAxis(&m, &v, &v);
    expectMat43Near(m, kIdentity43, 0.0f);
    // Opposite directions give the negated identity. That maps v onto w, but it is a point
    // reflection with determinant -1, so callers get a mirrored frame here and not a half turn.
    mthMat43_ComputeAlignAxis(&m, &v, &w);
    const sMTHMATRIX43 neg = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 0}}};
    expectMat43Near(m, neg, 0.0f);
}

TEST_F(MthMatrix, SmallBuilders) {
    sMTHMATRIX43 m;
    const MTH_VECTOR3 dir = {0, 2, 0}, up = {0, 0, 3};
    // Inputs of length 2 and 3 still give unit rows: the second row is dir, the third is up, and
    // the first is dir x up, here (1, 0, 0).
    mthMat43_ComputeDirFrom2V3(&m, &dir, &up);
    const sMTHMATRIX43 frame = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    expectMat43Near(m, frame, 0.0f);
    // The translation is -2 times the last argument times each of the first three: -2 * 4 * 3 =
    // -24 for z.
    mthMat43_ComputeMirror(&m, 1, 2, 3, 4);
    const sMTHMATRIX43 mirror = {{{-1, 0, 0}, {0, -2, 0}, {0, 0, -3}, {-8, -16, -24}}};
    expectMat43Near(m, mirror, 0.0f);
    // Here each axis has its own offset, so z becomes -2 * 3 * 6 = -36.
    mthMat43_ComputeMirrorNew(&m, 1, 2, 3, 4, 5, 6);
    const sMTHMATRIX43 mirrorNew = {{{-1, 0, 0}, {0, -2, 0}, {0, 0, -3}, {-8, -20, -36}}};
    expectMat43Near(m, mirrorNew, 0.0f);

    sMTHMATRIX44 m44;
    // Widening adds a last column of 0, 0, 0, 1, and narrowing drops it again, so an affine matrix
    // survives the round trip unchanged.
    mthMat43_To44(&mirror, &m44);
    EXPECT_EQ(m44.m[3][0], -8);
    EXPECT_EQ(m44.m[2][3], 0);
    EXPECT_EQ(m44.m[3][3], 1);
    sMTHMATRIX43 back;
    mthMat44_To43(&m44, &back);
    expectMat43Near(back, mirror, 0.0f);
}

TEST_F(MthMatrix, LinearTransformCarriesOneTriangleOntoAnother) {
    // The first three points are the source triangle and the last three their targets in the same
    // order. The edges (1, 0, 0) and (0, 1, 0) become (0, 2, 0) and (-2, 0, 0).
    const MTH_VECTOR3 v[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                              {5, 5, 5}, {5, 7, 5}, {3, 5, 5}}; // turned by 90 degrees, scaled 2
    sMTHMATRIX43 m;
    mthMat43_ComputeLinearTransform(v, m);
    for (int i = 0; i < 3; i++) {
        MTH_VECTOR3 p = apply(m, v[i]);
        expectNear3(p, v[i + 3].x, v[i + 3].y, v[i + 3].z);
    }
}

TEST_F(MthMatrix, LookAtMatricesGiveViewCoordinates) {
    const MTH_VECTOR3 eye = {1, 2, 3}, target = {1, 12, 3}, up = {0, 0, 1};
    sMTHMATRIX43 m;
    mthMat43_ComputeView(&m, &eye, &target, &up, 0.0f);
    // The target lies straight ahead at distance 10; up stays up.
    expectNear3(apply(m, target), 0, 0, 10);
    expectNear3(apply(m, {1, 2, 4}), 0, 1, 0);
    expectNear3(apply(m, {0, 2, 3}), 1, 0, 0); // s = up x f points to -x in the world

    sMTHMATRIX44 v44, roll44, rolled;
    mthMat44_ComputeView(&v44, &eye, &target, &up, 0.0f);
    sMTHMATRIX44 expect;
    mthMat43_To44(&m, &expect);
    expectMat44Near(v44, expect, 1e-6f);
    mthMat44_ComputeView(&rolled, &eye, &target, &up, 0.5f);
    mthMat44_ComputeRoll(&roll44, 0.5f);
    // A roll is a turn about the view z axis applied after the unrolled view, so it goes on the
    // right of the product.
    mthMat44_MulMatF(&expect, &v44, &roll44);
    expectMat44Near(rolled, expect, 1e-6f);
    sMTHMATRIX43 rolled43, rz, e43;
    mthMat43_ComputeView(&rolled43, &eye, &target, &up, 0.5f);
    // A roll of 0.5 snaps to 81 table steps, about 0.497 radians. The 1e-6 tolerance therefore
    // holds only while the view takes its roll from the same table.
    mthMat43_ComputeRotateZ(&rz, 0.5f);
    mthMat43_MulMatF(&e43, &m, &rz);
    expectMat43Near(rolled43, e43, 1e-6f);

    sMTHMATRIX44 scaled;
    // The two extra arguments scale the view x and y columns, translation included, and leave
    // depth alone.
    mthMat44_ComputeView(&scaled, &eye, &target, &up, 0.0f, 2.0f, 3.0f);
    for (int r = 0; r < 4; r++) {
        EXPECT_FLOAT_EQ(scaled.m[r][0], v44.m[r][0] * 2.0f);
        EXPECT_FLOAT_EQ(scaled.m[r][1], v44.m[r][1] * 3.0f);
        EXPECT_FLOAT_EQ(scaled.m[r][2], v44.m[r][2]);
    }

    // Looking straight down: f is nudged off the vertical and the result stays finite.
    const MTH_VECTOR3 below = {1, 2, -7};
    // Here f is parallel to up, so up x f would be zero and could not be normalised without the
    // nudge.
    mthMat43_ComputeView(&m, &eye, &below, &up, 0.0f);
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_TRUE(std::isfinite(m.m[r][c]));
        }
    }
    // The third column holds f, so its x component shows the nudge itself, 1e-5.
    EXPECT_EQ(m.m[0][2], 1e-5f);
}

TEST_F(MthMatrix, Inverse44UsesTheAdjugateWhenTheDeterminantIsOne) {
    sMTHMATRIX43 r43;
    MTH_VECTOR3 axis = {1, 1, 0};
    mthMat43_ComputeRotateAxisFpu(&r43, &axis, 0.4f);
    r43.m[3][0] = 3;
    sMTHMATRIX44 r, inv, prod;
    mthMat43_To44(&r43, &r);
    // The returned pointer is the matrix that was written: the output if one is given, otherwise
    // the source. A rotation with translation has determinant 1, so its adjugate is already the
    // inverse.
    EXPECT_EQ(mthMat44_ComputeInverse(&r, &inv), &inv);
    mthMat44_MulMatF(&prod, &r, &inv);
    expectMat44Near(prod, kIdentity44, 1e-5f);

    sMTHMATRIX44 s = kIdentity44;
    // The determinant is 2 * 4 = 8, so here the adjugate must be divided by it: element [1][1] is
    // 2 / 8 = 0.25.
    s.m[0][0] = 2;
    s.m[1][1] = 4;
    s.m[3][2] = 1;
    sMTHMATRIX44 inPlace = s;
    EXPECT_EQ(mthMat44_ComputeInverse(&inPlace, nullptr), &inPlace);
    mthMat44_MulMatF(&prod, &s, &inPlace);
    expectMat44Near(prod, kIdentity44, 1e-6f);
    EXPECT_FLOAT_EQ(inPlace.m[1][1], 0.25f);

    // Within 0.0001 of 1 the adjugate is taken as it stands.
    sMTHMATRIX44 near1 = kIdentity44;
    near1.m[0][0] = 1.00005f;
    mthMat44_ComputeInverse(&near1, &inv);
    // The exact inverse would have 1 here. The undivided cofactor 1.00005 shows that the division
    // was skipped, so matrices this close to 1 get a slightly inexact inverse.
    EXPECT_EQ(inv.m[1][1], 1.00005f);
}

// Matrices with no zero element and, for the 4x4 form, a projective last column: every
// cofactor takes part, both ways round.
TEST_F(MthMatrix, InversesOfGeneralMatrices) {
    sMTHMATRIX43 m = {{{2, 0.5f, -1}, {0.3f, 1.5f, 0.7f}, {-0.4f, 0.9f, 3}, {4, -5, 6}}};
    sMTHMATRIX43 inv, prod;
    mthMat43_ComputeInverse(&m, &inv);
    mthMat43_MulMatF(&prod, &m, &inv);
    expectMat43Near(prod, kIdentity43, 1e-5f);
    mthMat43_MulMatF(&prod, &inv, &m);
    expectMat43Near(prod, kIdentity43, 1e-5f);

    sMTHMATRIX44 p = {
        {{2, 0.5f, -1, 0.2f}, {0.3f, 1.5f, 0.7f, -0.1f}, {-0.4f, 0.9f, 3, 0.3f}, {4, -5, 6, 1.5f}}};
    sMTHMATRIX44 inv44, prod44;
    mthMat44_ComputeInverse(&p, &inv44);
    mthMat44_MulMatF(&prod44, &p, &inv44);
    expectMat44Near(prod44, kIdentity44, 1e-4f);
    mthMat44_MulMatF(&prod44, &inv44, &p);
    expectMat44Near(prod44, kIdentity44, 1e-4f);
}

TEST_F(MthMatrix, PerspectiveMapsNearToZeroAndFarToOne) {
    sMTHMATRIX44 m;
    const float zNear = 2.0f, zFar = 100.0f, fov = 1.2f;
    mthMat44_ComputePerspective(&m, zNear, zFar, fov);
    // The cosine and sine of half the angle are stored separately, and their quotient, the
    // cotangent scale, appears only after dividing by w = z * sin(0.6).
    EXPECT_FLOAT_EQ(m.m[0][0], std::cos(0.6f));
    EXPECT_FLOAT_EQ(m.m[1][1], std::cos(0.6f));
    EXPECT_FLOAT_EQ(m.m[2][3], std::sin(0.6f));
    EXPECT_EQ(m.m[3][3], 0.0f);
    EXPECT_EQ(m.m[0][1], 0.0f);
    const float depths[][2] = {{zNear, 0.0f}, {zFar, 1.0f}};
    for (const auto& d : depths) {
        // Depth before the division is linear in z. The two ends fix it: m[2][2] is sin(0.6) * 100
        // / 98 and m[3][2] is -2 times that, giving 0 at z = 2 and 1 at z = 100.
        float z = d[0] * m.m[2][2] + m.m[3][2];
        float w = d[0] * m.m[2][3];
        EXPECT_NEAR(z / w, d[1], 1e-6f);
    }
}

TEST_F(MthMatrix, TwoDimensionalMatrices) {
    sMTHMATRIX32 s, t, st, ts;
    // The third component of 99 has no place in a 2D matrix and must not affect any result.
    const MTH_VECTOR3 k = {2, 3, 99}, move = {10, 20, 99};
    mthMat32_ComputeScale(&s, &k);
    mthMat32_ComputeTranslate(&t, &move);
    EXPECT_EQ(t.m[4], 10);
    EXPECT_EQ(t.m[5], 20);
    // Scaling first takes (1, 1) to (2, 3) and then to (12, 23). Moving first gives (11, 21) and
    // then (22, 63), so the left factor acts first here as well.
    mthMat32_MulMatF(&st, &s, &t);
    mthMat32_MulMatF(&ts, &t, &s);
    MTH_VECTOR2 p = {1, 1};
    mthMat32_ApplyV2(&st, &p);
    EXPECT_EQ(p.x, 12);
    EXPECT_EQ(p.y, 23);
    p = {1, 1};
    mthMat32_ApplyV2(&ts, &p);
    EXPECT_EQ(p.x, 22);
    EXPECT_EQ(p.y, 63);
    sMTHMATRIX32 before = ts;
    mthMat32_ComputeInverse(&ts); // does nothing
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(ts.m[i], before.m[i]);
    }
}

} // namespace
