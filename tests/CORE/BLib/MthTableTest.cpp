/*
 * Checks the maths module against standard library results, hand-worked values and fixed
 * sequences: table-driven random numbers, a unit-vector table, the sine, a seeded generator, arc
 * functions and 4x4 matrices. The random state is global, so each test relies on its fixture to
 * rebuild it before the body runs, and the draws must then happen in the listed order. The sine
 * tests also need the VU0 programs registered before they call vusetupsinmultipliers and then
 * vusinf. The matrix tests push points through apply44 and compare coordinates, which shows the
 * order in which the factors act.
 */
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/VuSin.h"
#include "CORE/Gfx/PS2/VuPrograms.h"

#include <cmath>
#include <cstring>
#include <set>

#include "MthTestSupport.h"

namespace {

using MthRandom = MthTest;
// The sine runs on VU0: its routines come with the unit's microcode.
class MthVuSin : public MthTest {
protected:
    void SetUp() override {
        MthTest::SetUp();
        vuRegisterVu0Programs();
    }
};
using MthBH = MthTest;

TEST_F(MthRandom, TableHoldsEachRoundedValueOnceInItsFixedOrder) {
    std::set<int> seen;
    for (float v : __mthrndlut) {
        // Values are compared as whole ten-thousandths, so float rounding cannot upset the match.
        // Neighbouring k / 1023 steps lie about 9.78 apart on that scale, so the 1024 expected
        // roundings are all distinct.
        seen.insert((int)std::lround(v * 10000.0f));
    }
    std::set<int> expected;
    for (int k = 0; k < 1024; k++) {
        expected.insert((int)std::lround(k * 10000.0 / 1023.0));
    }
    EXPECT_EQ(seen, expected);
    const float head[12] = {0.8583f, 0.1994f, 0.7146f, 0.0205f, 0.2014f, 0.48f,
                            0.7654f, 0.0538f, 0.5464f, 0.8006f, 0.3451f, 0.8035f};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(__mthrndlut[i], head[i]) << i;
    }
    // Recorded sequences depend on the rest of the order too.
    EXPECT_EQ(__mthrndlut[89], 0.1026f);
    EXPECT_EQ(__mthrndlut[180], 0.5406f);
    EXPECT_EQ(__mthrndlut[1023], 0.4516f);
}

TEST_F(MthRandom, FirstDrawsReadTheFourCountersInTurn) {
    // The counters start at 0, 180, 8 and 89, and a draw reads its counter's entry and then
    // advances that counter by one. The fifth draw is back at the first counter, now 1, and the
    // ninth finds it at 2.
    const int entries[] = {0, 180, 8, 89, 1, 181, 9, 90, 2};
    for (int e : entries) {
        EXPECT_EQ(mthRand(), __mthrndlut[e]) << e;
    }
    EXPECT_EQ(__mthrndseedidx, 9u);
    // Nine draws leave the index at 9, not reduced to 1, yet the tenth uses the second counter,
    // which has gone through 180 and 181 and now stands at 182.
    EXPECT_EQ(mthIRand(), (int)(__mthrndlut[182] * 1023.0f));
}

TEST_F(MthRandom, IRandReaches1023OnlyForOne) {
    for (float v : __mthrndlut) {
        // The cast truncates: the step below one, 1022/1023, is about 0.9990 in the table and
        // gives 1021.98, so 1021.
        int i = (int)(v * 1023.0f);
        EXPECT_EQ(i == 1023, v == 1.0f) << v;
        EXPECT_GE(i, 0);
    }
    // Counters past the table's end wrap onto it.
    __mthrndseedidx = 0;
    // The low ten bits of 0xFFFFFFFF select entry 1023, and the advance after the read overflows
    // the unsigned counter to 0. Index 0 makes this the counter the draw uses.
    __mthrndseed[0] = 0xFFFFFFFFu;
    EXPECT_EQ(mthRand(), __mthrndlut[1023]);
    EXPECT_EQ(__mthrndseed[0], 0u);
}

TEST_F(MthRandom, SavedStateReplaysTheSequence) {
    mthRand();
    // Counters and index belong together, since the index picks the counter that the next draw
    // reads. After five draws, restoring the counters alone would resume one counter too far on.
    std::memcpy(__mthrndseedsav, __mthrndseed, sizeof __mthrndseed);
    __mthrndseedidxsav = __mthrndseedidx;
    float first[5];
    for (float& f : first) {
        f = mthRand();
    }
    std::memcpy(__mthrndseed, __mthrndseedsav, sizeof __mthrndseed);
    __mthrndseedidx = __mthrndseedidxsav;
    for (float f : first) {
        EXPECT_EQ(mthRand(), f);
    }
}

TEST_F(MthRandom, NormalTableHoldsUnitVectorsAndTwoZeros) {
    MTH_VECTOR3* lut = mthGetNormalLUTPtr();
    ASSERT_EQ(lut, __mthnormlut);
    int zeros = 0;
    for (int i = 0; i < 256; i++) {
        // An entry can be a zero vector, so code that divides by its length has to allow for that.
        float l = std::sqrt(lut[i].x * lut[i].x + lut[i].y * lut[i].y + lut[i].z * lut[i].z);
        if (l == 0.0f) {
            zeros++;
        } else {
            EXPECT_NEAR(l, 1.0f, 1e-5f) << i;
        }
    }
    EXPECT_EQ(zeros, 2);
}

TEST_F(MthVuSin, PolynomialFollowsSineAfterWrapping) {
    vusetupsinmultipliers();
    // The ninth-order polynomial is close near 0 and drifts to about 0.0033 at +-pi.
    struct Case {
        float x, tol;
    } cases[] = {{0.0f, 0.0f},  {0.5f, 2e-6f},  {-1.0f, 2e-6f},       {1.5707964f, 1e-5f},
                 {3.0f, 2e-3f}, {-3.1f, 3e-3f}, {3.1415927f, 3.3e-3f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(vusinf(c.x), std::sin(c.x), c.tol) << c.x;
        // cos(x - pi/2) equals sin(x), so the cosine is held to the same expected value. The added
        // 1e-6 covers rounding in the subtraction.
        EXPECT_NEAR(vucosf(c.x - 1.5707964f), std::sin(c.x), c.tol + 1e-6f) << c.x;
        // Whole turns are taken off first.
        EXPECT_NEAR(vusinf(c.x + 6.2831853f), std::sin(c.x), c.tol + 1e-5f) << c.x;
        // Shifting by whole turns rounds the argument itself, hence the extra 1e-5.
        EXPECT_NEAR(vusinf(c.x - 3 * 6.2831853f), std::sin(c.x), c.tol + 1e-5f) << c.x;
    }
    EXPECT_EQ(vusinf(0.5f), vu0RunSin(0.5f));
}

TEST_F(MthVuSin, HugeAndInfiniteArgumentsReturn) {
    vusetupsinmultipliers();
    // Floats near 1e10 are 1024 apart, which is many whole turns, so no particular sine can be
    // expected and just the bound is tested.
    EXPECT_LE(std::fabs(vusinf(1e10f)), 1.0001f);
    EXPECT_LE(std::fabs(vusinf(-3e9f)), 1.0001f);
    EXPECT_TRUE(std::isnan(vusinf(INFINITY)));
    EXPECT_TRUE(std::isnan(vusinf(NAN)));
}

TEST_F(MthBH, LinearCongruentialGenerator) {
    mthBH_SetSeed(1);
    // One step from seed 1 gives 1 * 1103515245 + 12345 = 1103527590. Both results fit one
    // fraction of about 0.51387: 1 plus the whole part of 0.51387 * 6 = 3.08 is 4, and 10 +
    // 0.51387 * 10 is 15.1387.
    EXPECT_EQ(mthBH_Random(1, 6), 4);
    EXPECT_EQ(mthBH_GetSeed(), 1103527590u);
    mthBH_SetSeed(1);
    EXPECT_NEAR(mthBH_FloatRandom(10.0f, 20.0f), 15.1387f, 1e-3f);
    // The seed wraps in 32 bits.
    mthBH_SetSeed(0xFFFFFFFFu);
    mthBH_Random(0, 9);
    EXPECT_EQ(mthBH_GetSeed(), 0xFFFFFFFFu * 1103515245u + 12345u);
    for (int i = 0; i < 200; i++) {
        // Both bounds are inclusive, and the range runs through zero to cover a negative minimum.
        int r = mthBH_Random(-3, 3);
        EXPECT_GE(r, -3);
        EXPECT_LE(r, 3);
    }
}

TEST_F(MthBH, PolynomialArcFunctionsAndInverseRoot) {
    const float xs[] = {-100.0f, -2.0f, -1.0f, -0.3f, 0.0f, 0.5f, 1.0f, 1.5f, 40.0f};
    for (float x : xs) {
        EXPECT_NEAR(mthBH_ATan(x), std::atan(x), 2e-4f) << x;
    }
    const float ys[] = {-1.0f, -0.7f, 0.0f, 0.2f, 0.99f, 1.0f};
    for (float y : ys) {
        EXPECT_NEAR(mthBH_ASin(y), std::asin(y), 4e-4f) << y;
        EXPECT_NEAR(mthBH_ACos(y), std::acos(y), 4e-4f) << y;
    }
    const float zs[] = {0.01f, 1.0f, 2.0f, 12345.0f};
    for (float z : zs) {
        // Multiplying by the true root turns the error into a relative one, so a single tolerance
        // suits both 0.01 and 12345.
        EXPECT_NEAR(mthBH_InvSqrt(z) * std::sqrt(z), 1.0f, 1e-5f) << z;
    }
}

TEST_F(MthBH, TwoDimensionalAngleCosine) {
    struct Case {
        // The second point is the corner, and the result is the cosine between the arms to the
        // first and third. Seen from (1,1), the points (2,2) and (3,3) lie the same way, giving 1.
        // In the last two cases one arm has no length and the result is 0.
        float x1, y1, x2, y2, x3, y3, expect;
    } cases[] = {
        {1, 0, 0, 0, 0, 1, 0.0f}, {2, 2, 1, 1, 3, 3, 1.0f}, {0, 5, 0, 0, 0, -1, -1.0f},
        {1, 1, 1, 1, 4, 4, 0.0f}, {5, 5, 5, 6, 5, 6, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(mthBH_2DAngle(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.expect, 1e-6f);
    }
}

TEST_F(MthBH, LockObjectAnglesInDegrees) {
    sMTHXFORM x;
    mthX_BuildUnit(&x);
    struct Case {
        MTH_VECTOR3 p;
        float pitch, yaw;
    } cases[] = {
        {{0, -1, 0}, 0, 0},   {{-1, -1, 0}, 0, -45}, {{1, -1, 0}, 0, 45},
        {{0, -1, -1}, 45, 0}, {{0, 0, 1}, -90, 0},   {{0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from 99 shows that both outputs are written, even for the zero vector. With a
        // unit transform, zero angles mean straight along -y, +x makes yaw positive and -z makes
        // pitch positive.
        float pitch = 99, yaw = 99;
        mthBH_LockObject(&x, c.p, &pitch, &yaw);
        EXPECT_NEAR(pitch, c.pitch, 1e-4f) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_NEAR(yaw, c.yaw, 1e-4f) << c.p.x << "," << c.p.y << "," << c.p.z;
    }
}

MTH_VECTOR3 apply44(const sMTHMATRIX44& m, MTH_VECTOR3 p) {
    MTH_VECTOR3 out;
    mthBH_MatrixApply(&out, &p, &m);
    return out;
}

sMTHMATRIX44 translated(float x, float y, float z) {
    sMTHMATRIX44 m;
    mthBH_MatrixIdentity(&m);
    // Points are row vectors here, so the translation sits in the fourth row.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

TEST_F(MthBH, PreAndPostOperationsOrderTheirFactors) {
    // Rotations here turn clockwise: +x goes to -y about z.
    sMTHMATRIX44 pre = translated(1, 0, 0), post = pre;
    mthBH_MatrixPreRotateZ(&pre, 90);
    mthBH_MatrixPostRotateZ(&post, 90);
    // Pre makes the new factor act first: (1,0,0) turns to (0,-1,0), then moves to (1,-1,0). Post
    // makes it act last: the point moves to (2,0,0), then turns to (0,-2,0).
    expectNear3(apply44(pre, {1, 0, 0}), 1, -1, 0);
    expectNear3(apply44(post, {1, 0, 0}), 0, -2, 0);

    sMTHMATRIX44 m;
    mthBH_MatrixIdentity(&m);
    mthBH_MatrixPreRotateX(&m, 90);
    expectNear3(apply44(m, {0, 1, 0}), 0, 0, -1);
    mthBH_MatrixIdentity(&m);
    mthBH_MatrixPostRotateY(&m, 90);
    expectNear3(apply44(m, {0, 0, 1}), -1, 0, 0);

    m = translated(1, 2, 3);
    mthBH_MatrixPreTranslate(&m, 10, 0, 0);
    expectNear3(apply44(m, {0, 0, 0}), 11, 2, 3, 0);
    mthBH_MatrixIdentity(&m);
    mthBH_MatrixPreRotateZ(&m, 90);
    mthBH_MatrixPreTranslate(&m, 1, 0, 0); // translate first, then turn
    expectNear3(apply44(m, {0, 0, 0}), 0, -1, 0);
    mthBH_MatrixIdentity(&m);
    mthBH_MatrixPreRotateZ(&m, 90);
    mthBH_MatrixPostTranslate(&m, 1, 0, 0); // turn first, then translate
    expectNear3(apply44(m, {0, 0, 0}), 1, 0, 0);

    m = translated(1, 2, 3);
    // Pre scales the point alone, (2,3,4) + (1,2,3) = (3,5,7), while post scales the translation
    // too, (2,3,4) * (2,3,4) = (4,9,16).
    mthBH_MatrixPreScale(&m, 2, 3, 4);
    expectNear3(apply44(m, {1, 1, 1}), 3, 5, 7, 0);
    m = translated(1, 2, 3);
    mthBH_MatrixPostScale(&m, 2, 3, 4);
    expectNear3(apply44(m, {1, 1, 1}), 4, 9, 16, 0);

    mthBH_MatrixIdentity(&m);
    mthBH_MatrixPreShearZ(&m, 0.5f, 2);
    expectNear3(apply44(m, {0, 0, 1}), 0.5f, 2, 1, 0);
    m = translated(0, 0, 1);
    // The shear adds 0.5 z to x and 2 z to y. The origin has z = 0 until the translation lifts it
    // to 1, so the result shows that the shear acts last.
    mthBH_MatrixPostShearZ(&m, 0.5f, 2);
    expectNear3(apply44(m, {0, 0, 0}), 0.5f, 2, 1, 0);
}

TEST_F(MthBH, ApplyInvertAndTranspose) {
    sMTHMATRIX44 p;
    mthMat44_ComputePerspective(&p, 1.0f, 10.0f, 1.0f);
    MTH_VECTOR3 near = apply44(p, {0, 0, 1});
    EXPECT_NEAR(near.z, 0.0f, 1e-6f);
    sMTHMATRIX44 flat = {}; // w of 0 divides by 1
    flat.m[0][0] = 2;
    expectNear3(apply44(flat, {3, 0, 0}), 6, 0, 0, 0);

    sMTHMATRIX44 m = translated(1, 2, 3);
    mthBH_MatrixPreRotateZ(&m, 30);
    mthBH_MatrixPreRotateX(&m, 70);
    sMTHMATRIX44 inv, prod;
    mthBH_MatrixInvert(&inv, &m);
    mthBH_MatrixMul(&prod, &m, &inv);
    expectMat44Near(prod, kIdentity44, 1e-5f);

    sMTHMATRIX44 b = translated(-4, 0, 2), rel, back;
    mthBH_MatrixPostRotateY(&b, 40);
    // The relative matrix is the one that, followed by b, gives m again.
    mthBH_MatrixRelative(&rel, &m, &b);
    mthBH_MatrixMul(&back, &rel, &b);
    expectMat44Near(back, m, 1e-5f);

    // These planted values and the (1,2,3) translation show that just the upper 3x3 part is
    // swapped: the rest of the fourth row and column becomes 0, and the corner is carried over.
    m.m[3][3] = 7;
    m.m[0][3] = 5;
    sMTHMATRIX44 t;
    mthBH_MatrixTranspose(&t, &m);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(t.m[i][j], m.m[j][i]);
        }
        EXPECT_EQ(t.m[3][i], 0.0f);
        EXPECT_EQ(t.m[i][3], 0.0f);
    }
    EXPECT_EQ(t.m[3][3], 7.0f);

    // Row-wise product over the first three elements of each row.
    MTH_VECTOR3 out;
    const sMTHMATRIX44 rows = {{{1, 2, 3, 9}, {0, 1, 0, 9}, {1, 0, 1, 9}, {5, 5, 5, 5}}};
    const MTH_VECTOR3 v = {1, 1, 2};
    // The first row gives 1*1 + 2*1 + 3*2 = 9. The 9s in the fourth column and the whole fourth
    // row take no part.
    mthBH_MatrixApply332(&out, &rows, &v);
    expectNear3(out, 9, 1, 3, 0);
}

TEST_F(MthBH, CopiesAndTextureSpace) {
    const sMTHMATRIX44 m = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}};
    sMTHMATRIX44 c;
    mthBH_MatrixCopy(&c, &m);
    expectMat44Near(c, m, 0.0f);
    sMTHMATRIX43 m43;
    mthBH_MatrixCopy44to43(&m43, &m);
    EXPECT_EQ(m43.m[3][2], 15);
    // The target still holds 4 and 16 in its last column from the full copy, so the checks prove
    // that this column is rewritten as 0, 0, 0, 1.
    mthBH_MatrixCopy43to44(&c, &m43);
    EXPECT_EQ(c.m[3][3], 1);
    EXPECT_EQ(c.m[0][3], 0);
    EXPECT_EQ(c.m[2][2], 11);

    const MTH_VECTOR3 n = {0, 0, 1}, t = {1, 0, 0};
    sMTHMATRIX44 ts;
    mthBH_MatrixWorldToTextureSpace(&ts, &n, &t);
    const sMTHMATRIX44 expect = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    expectMat44Near(ts, expect, 0.0f);
}

} // namespace
