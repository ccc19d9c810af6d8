/*
 * Checks rigid transforms, which pair a matrix Ref with its inverse IRef, and the quaternions that
 * build and are built from such matrices. A transform's inverse may be left stale after a change,
 * so the tests either ask for it at once or call the check before reading it. Quaternion results
 * are mostly compared as matrices or angles, because q and -q stand for the same rotation. Angles
 * here are in radians and positive turns are counterclockwise, so about x, +y goes to +z.
 */
#include "CORE/BLib/Mth.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "MthTestSupport.h"

namespace {

using MthTransform = MthTest;
using MthQuat = MthTest;

uint32_t bitsOf(float f) {
    uint32_t b;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules that a pointer
    // cast would.
    std::memcpy(&b, &f, sizeof b);
    return b;
}

sMTHMATRIX43 someMatrix() {
    sMTHMATRIX43 m;
    MTH_VECTOR3 axis = {1, -2, 0.5f};
    mthMat43_ComputeRotateAxisFpu(&m, &axis, 0.9f);
    mthMat43_Scale(&m, 1.5f);
    // The translation is written last, so the scale of 1.5 cannot affect it.
    m.m[3][0] = 3;
    m.m[3][1] = -4;
    m.m[3][2] = 5;
    return m;
}

TEST_F(MthTransform, StaleInverseIsRecomputedOnlyOnce) {
    sMTHXFORM x;
    mthX_BuildUnit(&x);
    expectMat43Near(x.Ref, kIdentity43, 0.0f);
    expectMat43Near(x.IRef, kIdentity43, 0.0f);

    const sMTHMATRIX43 m = someMatrix();
    // With a last argument of 0 the inverse is not computed. Its first element is set to
    // 0x7F800000, positive infinity, as the stale mark that mthX_CheckAndUpdateIRef looks for.
    mthX_SetRef(&x, &m, 0);
    EXPECT_EQ(bitsOf(x.IRef.m[0][0]), 0x7F800000u);
    mthX_CheckAndUpdateIRef(&x);
    sMTHMATRIX43 inv;
    mthMat43_ComputeInverse(const_cast<sMTHMATRIX43*>(&m), &inv);
    expectMat43Near(x.IRef, inv, 0.0f);
    // A fresh inverse is not recomputed: a planted value survives the second check.
    x.IRef.m[3][0] = 1234.0f;
    mthX_CheckAndUpdateIRef(&x);
    EXPECT_EQ(x.IRef.m[3][0], 1234.0f);
    // Unlike the check, this recomputes whether or not the mark is present, so the planted 1234 is
    // replaced.
    mthX_UpdateIRef(&x);
    EXPECT_EQ(x.IRef.m[3][0], inv.m[3][0]);

    mthX_SetRef(&x, &m, 1);
    expectMat43Near(x.IRef, inv, 0.0f);
    mthX_SetIRef(&x, &kIdentity43);
    expectMat43Near(x.IRef, kIdentity43, 0.0f);
}

TEST_F(MthTransform, TranslationAndApplication) {
    sMTHXFORM x;
    mthX_BuildUnit(&x);
    const MTH_VECTOR3 t = {1, 2, 3};
    mthX_SetTranslation(&x, &t, 0);
    EXPECT_EQ(bitsOf(x.IRef.m[0][0]), 0x7F800000u);
    // Passing 1 refreshes the inverse at once, which mthX_IApplyV3 below depends on.
    mthX_SetTranslation(&x, &t, 1);
    MTH_VECTOR3 got;
    mthX_GetTranslation(&x, &got);
    expectNear3(got, 1, 2, 3, 0);
    MTH_VECTOR3 p = {1, 1, 1};
    mthX_ApplyV3(&x, &p);
    expectNear3(p, 2, 3, 4, 0);
    mthX_IApplyV3(&x, &p);
    expectNear3(p, 1, 1, 1, 0);
    MTH_VECTOR3 n = {1, 1, 1};
    mthX_ApplyN3(&x, &n);
    mthX_IApplyN3(&x, &n);
    expectNear3(n, 1, 1, 1, 0);
}

TEST_F(MthTransform, ChainingAndRelativeTransforms) {
    sMTHXFORM a, b, ab, rel;
    const sMTHMATRIX43 ma = someMatrix();
    sMTHMATRIX43 mb;
    mthCpuMat43_ComputeRotateZ(&mb, 0.3f);
    mb.m[3][1] = 7;
    mthX_SetRef(&a, &ma, 1);
    mthX_SetRef(&b, &mb, 1);
    // The sum applies a first and then b, so one pass through ab must match a pass through a
    // followed by one through b.
    mthX_AddX(&ab, &a, &b);
    MTH_VECTOR3 p = {1, 2, 3}, q = p;
    mthX_ApplyV3(&ab, &p);
    mthX_ApplyV3(&a, &q);
    mthX_ApplyV3(&b, &q);
    expectNear3(p, q.x, q.y, q.z, 1e-4f);
    mthX_IApplyV3(&ab, &p);
    expectNear3(p, 1, 2, 3, 1e-4f);

    // Relative: ab relative to b is a again.
    mthX_SubX(&rel, &ab, &b);
    expectMat43Near(rel.Ref, a.Ref, 1e-4f);
    expectMat43Near(rel.IRef, a.IRef, 1e-4f);

    // Chaining into one of its own inputs gives the same result.
    sMTHXFORM self = a;
    // The output overlaps an input, so its elements must not be overwritten while the product
    // still needs them. Zero tolerance requires the very result of the separate call.
    mthX_AddX(&self, &self, &b);
    expectMat43Near(self.Ref, ab.Ref, 0.0f);
    expectMat43Near(self.IRef, ab.IRef, 0.0f);
}

TEST_F(MthTransform, RotationAndTranslationFromAQuaternion) {
    sMTHQUAT q;
    const MTH_VECTOR3 axis = {0, 0.6f, 0.8f}, t = {4, 5, 6};
    mthQ_ComputeRotateAxis(&q, &axis, 1.1f);
    sMTHXFORM x;
    mthX_BuildRotTrans(&x, &q, &t);
    sMTHMATRIX43 expect;
    MTH_VECTOR3 a = axis;
    mthMat43_ComputeRotateAxisFpu(&expect, &a, 1.1f);
    expect.m[3][0] = 4;
    expect.m[3][1] = 5;
    expect.m[3][2] = 6;
    expectMat43Near(x.Ref, expect, 1e-6f);
    sMTHMATRIX43 prod;
    // Ref times IRef must be the identity, which shows that the inverse is filled in along with
    // the matrix.
    mthMat43_MulMatF(&prod, &x.Ref, &x.IRef);
    expectMat43Near(prod, kIdentity43, 1e-5f);
}

TEST_F(MthQuat, MatrixAgreesWithTheRotationBuilders) {
    struct Case {
        // Each unit axis is paired with the builder that turns about it, so the quaternion route
        // and the direct route can be compared for the same angle.
        MTH_VECTOR3 axis;
        void (*build)(sMTHMATRIX43*, float);
    } cases[] = {{{1, 0, 0}, mthCpuMat43_ComputeRotateX},
                 {{0, 1, 0}, mthCpuMat43_ComputeRotateY},
                 {{0, 0, 1}, mthCpuMat43_ComputeRotateZ}};
    const float angles[] = {0.4f, -2.0f, 3.0f};
    for (const Case& c : cases) {
        for (float a : angles) {
            sMTHQUAT q;
            sMTHMATRIX43 fromQ, expect;
            mthQ_ComputeRotateAxis(&q, &c.axis, a);
            mthQ_BuildMatrix43(&q, &fromQ);
            c.build(&expect, a);
            expectMat43Near(fromQ, expect, 1e-6f);
        }
    }
    sMTHQUAT up, left, byAxis;
    const MTH_VECTOR3 z = {0, 0, 1}, x = {1, 0, 0};
    mthQ_ComputeRotateUp(&up, 0.7f);
    mthQ_ComputeRotateAxis(&byAxis, &z, 0.7f);
    // Up turns about z and left about x. Exact equality shows that the short forms give the same
    // components as the general axis form.
    EXPECT_EQ(up.z, byAxis.z);
    EXPECT_EQ(up.w, byAxis.w);
    mthQ_ComputeRotateLeft(&left, 0.7f);
    mthQ_ComputeRotateAxis(&byAxis, &x, 0.7f);
    EXPECT_EQ(left.x, byAxis.x);
    EXPECT_EQ(left.y, 0.0f);
}

TEST_F(MthQuat, ProductAppliesTheRightOperandFirst) {
    sMTHQUAT a, b;
    mthQ_ComputeRotateUp(&a, 1.5707964f);   // about z
    mthQ_ComputeRotateLeft(&b, 1.5707964f); // about x
    sMTHQUAT ab = a;
    // The product replaces the first operand, so a copy of a is passed in.
    mthQ_Mul(&ab, &b);
    sMTHMATRIX43 m;
    mthQ_BuildMatrix43(&ab, &m);
    // b first: +y goes to +z, which the z rotation leaves alone.
    MTH_VECTOR3 p = {0, 1, 0};
    mthMat43_ApplyN3(&m, &p);
    expectNear3(p, 0, 0, 1, 1e-6f);
}

TEST_F(MthQuat, MatrixRoundTripsThroughEveryBranch) {
    // Angles near pi make the trace negative, one case per major diagonal element.
    struct Case {
        MTH_VECTOR3 axis;
        float angle;
    } cases[] = {{{1, 2, 3}, 0.5f},
                 {{1, 0.1f, 0.1f}, 3.0f},
                 {{0.1f, 1, 0.2f}, 3.0f},
                 {{0.2f, 0.1f, 1}, 3.0f},
                 {{0, 0, 1}, 3.1415927f}};
    for (const Case& c : cases) {
        MTH_VECTOR3 axis = c.axis;
        sMTHMATRIX43 m, back;
        mthMat43_ComputeRotateAxisFpu(&m, &axis, c.angle);
        sMTHQUAT q;
        mthQ_ComputeFromMatrix43(&q, &m);
        // The axes in the table are not of unit length, yet the quaternion must be.
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        mthQ_BuildMatrix43(&q, &back);
        expectMat43Near(back, m, 1e-5f);
    }
}

TEST_F(MthQuat, AxisAngleAndNormalize) {
    sMTHQUAT q;
    const MTH_VECTOR3 axis = {0, 0.6f, 0.8f};
    mthQ_ComputeRotateAxis(&q, &axis, 1.2f);
    MTH_VECTOR3 got;
    float angle;
    mthQ_ExtractAxisAngle(&q, &got, &angle);
    EXPECT_NEAR(angle, 1.2f, 1e-5f);
    expectNear3(got, 0, 0.6f, 0.8f);
    const sMTHQUAT unit = {0, 0, 0, 1};
    // Without any turn the axis is undetermined, and +z is returned in its place.
    mthQ_ExtractAxisAngle(&unit, &got, &angle);
    EXPECT_EQ(angle, 0.0f);
    expectNear3(got, 0, 0, 1, 0);

    struct Case {
        sMTHQUAT in, out;
    } cases[] = {
        {{0, 0, 0, 0.005f}, {0, 0, 0, 1}}, // squared length below 0.0001
        {{0, 0, 0, 0}, {0, 0, 0, 1}},
        {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}},
    };
    // The loop takes copies because the quaternion is normalised in place.
    for (Case c : cases) {
        mthQ_Normalize(&c.in);
        EXPECT_FLOAT_EQ(c.in.x, c.out.x);
        EXPECT_FLOAT_EQ(c.in.y, c.out.y);
        EXPECT_FLOAT_EQ(c.in.z, c.out.z);
        EXPECT_FLOAT_EQ(c.in.w, c.out.w);
    }
}

TEST_F(MthQuat, SlerpNearFarAndAcrossTheHemisphere) {
    sMTHQUAT a, b, out;
    mthQ_ComputeRotateUp(&a, 0.2f);
    // Equal inputs take the linear weights and give a back exactly.
    mthQ_Slerp(&out, 0.5f, 0, &a, &a);
    EXPECT_FLOAT_EQ(out.z, a.z);
    EXPECT_FLOAT_EQ(out.w, a.w);

    mthQ_ComputeRotateUp(&b, 1.2f);
    struct Case {
        float t, angle;
    } cases[] = {{0.0f, 0.2f}, {0.5f, 0.7f}, {1.0f, 1.2f}, {0.25f, 0.45f}};
    for (const Case& c : cases) {
        mthQ_Slerp(&out, c.t, 0, &a, &b);
        // For a turn about z, z and w are the sine and cosine of half the angle. The expected
        // angle is 0.2 + t * (1.2 - 0.2), so t = 0.25 gives 0.45.
        EXPECT_NEAR(out.z, std::sin(c.angle / 2), 1e-5f) << c.t;
        EXPECT_NEAR(out.w, std::cos(c.angle / 2), 1e-5f) << c.t;
    }
    // d < 0: the path goes toward -b, the same rotation by the shorter arc.
    sMTHQUAT negB = {-b.x, -b.y, -b.z, -b.w};
    mthQ_Slerp(&out, 0.5f, 0, &a, &negB);
    EXPECT_NEAR(out.z, std::sin(0.35f), 1e-5f);
    EXPECT_NEAR(out.w, std::cos(0.35f), 1e-5f);
    // One extra half turn: at t = 1 the path ends at -b.
    mthQ_Slerp(&out, 1.0f, 1, &a, &b);
    EXPECT_NEAR(out.z, -b.z, 1e-5f);
    EXPECT_NEAR(out.w, -b.w, 1e-5f);
}

TEST_F(MthQuat, EulerAnglesRoundTrip) {
    struct Case {
        // Pitch stays within a quarter turn, and yaw and roll within a half turn. Beyond that, a
        // different triple can describe the same rotation and the angles need not come back as
        // given.
        float yaw, pitch, roll;
    } cases[] = {{0.3f, 0.2f, 0.1f}, {-2.0f, 1.0f, 2.5f}, {1.0f, -0.5f, -3.0f}};
    for (const Case& c : cases) {
        sMTHQUAT q;
        mthQ_ComputeFromEuler(&q, c.yaw, c.pitch, c.roll);
        // Roll about x first, then pitch about y, then yaw about z.
        sMTHMATRIX43 m, rx, ry, rz, t, expect;
        mthQ_BuildMatrix43(&q, &m);
        mthCpuMat43_ComputeRotateX(&rx, c.roll);
        mthCpuMat43_ComputeRotateY(&ry, c.pitch);
        mthCpuMat43_ComputeRotateZ(&rz, c.yaw);
        // Points are row vectors, so the leftmost factor acts first: rx, then ry, then rz.
        mthMat43_MulMatF(&t, &rx, &ry);
        mthMat43_MulMatF(&expect, &t, &rz);
        expectMat43Near(m, expect, 1e-5f);
        float yaw, pitch, roll;
        mthQ_ExtractEuler(&q, &yaw, &pitch, &roll);
        EXPECT_NEAR(yaw, c.yaw, 1e-4f);
        EXPECT_NEAR(pitch, c.pitch, 1e-4f);
        EXPECT_NEAR(roll, c.roll, 1e-4f);
    }
}

TEST_F(MthQuat, EulerAtAQuarterTurnOfPitchStaysFinite) {
    // A quarter turn about y, a hair off unit length as slerped or unpacked ones are: the
    // matrix element reaches 1.0000001 and must still count as cos(pitch) = 0.
    struct Case {
        sMTHQUAT q;
        float pitch;
    } cases[] = {{{0, -0.707107306f, 0, 0.707095027f}, -1.5707964f},
                 {{0, 0.707107306f, 0, 0.707095027f}, 1.5707964f}};
    for (const Case& c : cases) {
        float yaw = 9, pitch = 9, roll = 9;
        mthQ_ExtractEuler(&c.q, &yaw, &pitch, &roll);
        EXPECT_NEAR(pitch, c.pitch, 1e-6f);
        // At this pitch, yaw and roll turn about the same line, so just their combination is
        // fixed. Yaw is set to 0 and roll takes up the rest, here nothing.
        EXPECT_EQ(yaw, 0.0f);
        EXPECT_NEAR(roll, 0.0f, 1e-6f);
    }
}

TEST_F(MthQuat, SphericalForm) {
    MTH_VECTOR3 out;
    const sMTHQUAT unit = {0, 0, 0, 1};
    mthQ_ToSpherical(&unit, &out); // s is 0: divided by 1 instead
    expectNear3(out, 0, 0, 1, 0);
    sMTHQUAT q;
    const MTH_VECTOR3 x = {1, 0, 0};
    mthQ_ComputeRotateAxis(&q, &x, 1.0f);
    mthQ_ToSpherical(&q, &out);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.5707964f, 1e-5f);
    EXPECT_EQ(out.z, 1.0f);
    const MTH_VECTOR3 y = {0, 1, 0};
    mthQ_ComputeRotateAxis(&q, &y, 1.0f);
    mthQ_ToSpherical(&q, &out);
    EXPECT_NEAR(out.x, -1.5707964f, 1e-3f);
    EXPECT_EQ(out.y, 0.0f);
    // Small turns about y: rounding puts the axis component just past 1.
    for (float angle : {0.005f, 0.008f}) {
        const sMTHQUAT small = {0, std::sin(angle * 0.5f), 0, std::cos(angle * 0.5f)};
        mthQ_ToSpherical(&small, &out);
        // An arc sine or cosine of a value past 1 is NaN, and EXPECT_NEAR fails on NaN.
        EXPECT_NEAR(out.x, -1.5707964f, 1e-3f) << angle;
    }
}

TEST_F(MthQuat, PackedWordLayoutAndRoundTrip) {
    struct Case {
        sMTHQUAT q;
        unsigned word;
    } cases[] = {
        {{0, 0, 0.7071f, 0.7071f}, 0x00005959u}, // bytes z = w = 89
        {{-1, 0, 0, 0}, 0xFF000000u},
        {{0, 0, 0, 1}, 0x0000007Fu},
        {{0.5f, -0.5f, 0.5f, -0.5f}, 0x3FBF3FBFu},
        {{-0.0f, 0, 0, 0}, 0x00000000u},
        // Beyond unit length saturates at 127 rather than carrying into the sign bit.
        {{1.02f, -1.5f, 0, 0}, 0x7FFF0000u},
    };
    for (const Case& c : cases) {
        unsigned word = 0;
        mthQ_Pack(&c.q, &word);
        EXPECT_EQ(word, c.word) << std::hex << word;
    }
    const sMTHQUAT qs[] = {{0.1f, -0.2f, 0.3f, 0.927f}, {-0.7f, 0.1f, -0.1f, 0.7f}};
    for (const sMTHQUAT& q : qs) {
        unsigned word;
        sMTHQUAT back;
        mthQ_Pack(&q, &word);
        mthQ_Unpack(&back, &word);
        // Truncation loses less than one step of 1/127, which sets the tolerance.
        EXPECT_NEAR(back.x, q.x, 1.0f / 127);
        EXPECT_NEAR(back.y, q.y, 1.0f / 127);
        EXPECT_NEAR(back.z, q.z, 1.0f / 127);
        EXPECT_NEAR(back.w, q.w, 1.0f / 127);
    }
    // The bytes are 0xFF for -1, 0x7F for 1, 0x80 for a negative zero and 0x01 for 1/127. Since -0
    // equals 0, the z check accepts either zero.
    const unsigned word = 0xFF7F8001u;
    sMTHQUAT q;
    mthQ_Unpack(&q, &word);
    EXPECT_FLOAT_EQ(q.x, -1.0f);
    EXPECT_FLOAT_EQ(q.y, 1.0f);
    EXPECT_EQ(q.z, -0.0f);
    EXPECT_FLOAT_EQ(q.w, 0.007874016f);
}

} // namespace
