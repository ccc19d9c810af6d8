/*
 * Gives the maths tests tolerance-based comparisons for vectors and matrices, identity constants
 * to compare with, and a fixture that runs mthInitializeModule before each test body.
 */
#pragma once
// Comparisons shared by the maths tests.

#include "CORE/BLib/Mth.h"

#include <gtest/gtest.h>

// A tolerance of 0 asks for equal values, though 0 and -0 still match.
inline void expectNear3(const MTH_VECTOR3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

inline void expectMat43Near(const sMTHMATRIX43& a, const sMTHMATRIX43& b, float tol = 1e-5f) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "row " << r << " col " << c;
        }
    }
}

inline void expectMat44Near(const sMTHMATRIX44& a, const sMTHMATRIX44& b, float tol = 1e-5f) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "row " << r << " col " << c;
        }
    }
}

// The fourth row is the translation, so it is all zeros in this layout.
inline const sMTHMATRIX43 kIdentity43 = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
inline const sMTHMATRIX44 kIdentity44 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Every maths test starts from freshly built tables and the start-up random state.
class MthTest : public ::testing::Test {
protected:
    void SetUp() override { mthInitializeModule(); }
};
