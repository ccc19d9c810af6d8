#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "BHVLIB/OrbitRef.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

namespace {

// A reference at the origin looking along x, with unit gains and no requests.
OrbitRef Reference() {
    OrbitRef o;
    OrbitRef::BuildMatrix(&o.Matrix, 0.0f, 0.0f, 0.0f, {0, 0, 0});
    for (int k = ORBIT_PITCH_GAIN; k <= ORBIT_VERTICAL_GAIN; ++k) {
        o.Settings.v[k] = 1.0f;
    }
    return o;
}

void ExpectRow(const OrbitRef& o, int row, const MTH_VECTOR3& v) {
    EXPECT_NEAR(o.Matrix.m[row][0], v.x, 1e-6f) << row;
    EXPECT_NEAR(o.Matrix.m[row][1], v.y, 1e-6f) << row;
    EXPECT_NEAR(o.Matrix.m[row][2], v.z, 1e-6f) << row;
}

} // namespace

TEST(OrbitRefTest, LookAndGoRequestsFollowWhereThePointLies) {
    struct Case {
        const char* what;
        MTH_VECTOR3 point;
        bool go;
        float yaw, pitch, forward, lateral, vertical;
    } cases[] = {
        // Exactly behind: no side to turn to, and behind points pitch only by a tenth.
        {"behind", {-10, 0, 0}, false, 0.0f, 0.0f, 0, 0, 0},
        {"behind left above", {-10, 10, 10}, false, 1.0f, -0.1f, 0, 0, 0},
        {"behind right below", {-10, -10, -10}, false, -1.0f, 0.1f, 0, 0, 0},
        // Ahead: turned by the sideways part, pitched by the vertical part (up lowers it).
        {"ahead left above", {3, 4, 0}, false, 0.8f, 0.0f, 0, 0, 0},
        {"ahead right up", {0.6f * 10, 0, 0.8f * 10}, false, 0.0f, -0.8f, 0, 0, 0},
        {"ahead right", {3, -4, 0}, false, -0.8f, 0.0f, 0, 0, 0},
        // Closer than 1 unit: turned, not pitched.
        {"near", {0.3f, 0.4f, 0.5f}, false, 0.4f / std::sqrt(0.5f), 0.0f, 0, 0, 0},
        {"on the spot", {0, 0, 0}, false, 0.0f, 0.0f, 0, 0, 0},
        // Going: linear within 5 units on each axis, the full gain beyond.
        {"2.5 ahead", {2.5f, 0, 0}, true, 0, 0, 0.5f, 0, 0},
        {"10 ahead", {10, 0, 0}, true, 0, 0, 1.0f, 0, 0},
        {"behind right below", {-1, -7, -2}, true, 0, 0, -0.2f, -1.0f, -0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OrbitRef o = Reference();
        if (c.go) {
            o.ThinkAboutGoAt(c.point, 1.0f, 1.0f, 1.0f);
        } else {
            o.ThinkAboutLookAt(c.point, 1.0f, 1.0f);
        }
        EXPECT_NEAR(o.YawRateRequest, c.yaw, 1e-6f);
        EXPECT_NEAR(o.PitchRateRequest, c.pitch, 1e-6f);
        EXPECT_NEAR(o.ForwardRequest, c.forward, 1e-6f);
        EXPECT_NEAR(o.LateralRequest, c.lateral, 1e-6f);
        EXPECT_NEAR(o.VerticalRequest, c.vertical, 1e-6f);
    }
    // The factors and gains scale the requests, and calls add up.
    OrbitRef o = Reference();
    o.Settings.v[ORBIT_YAW_GAIN] = 0.5f;
    o.Settings.v[ORBIT_FORWARD_GAIN] = 4.0f;
    o.ThinkAboutLookAt({3, 4, 0}, 2.0f, 1.0f);
    o.ThinkAboutLookAt({3, 4, 0}, 2.0f, 1.0f);
    o.ThinkAboutGoAt({10, 0, 0}, 0.25f, 1.0f, 1.0f);
    EXPECT_NEAR(o.YawRateRequest, 2 * 0.8f * 2.0f * 0.5f, 1e-6f);
    EXPECT_NEAR(o.ForwardRequest, 1.0f, 1e-6f);
}

TEST(OrbitRefTest, TheMatrixFollowsYawPitchAndBank) {
    const float pi = 3.14159265f;
    OrbitRef o;
    OrbitRef::BuildMatrix(&o.Matrix, pi / 2, 0.0f, 0.0f, {1, 2, 3});
    ExpectRow(o, 0, {0, 1, 0}); // a positive yaw turns left
    ExpectRow(o, 1, {-1, 0, 0});
    ExpectRow(o, 2, {0, 0, 1});
    ExpectRow(o, 3, {1, 2, 3});
    OrbitRef::BuildMatrix(&o.Matrix, 0.0f, -pi / 6, 0.0f, {0, 0, 0});
    ExpectRow(o, 0, {std::cos(pi / 6), 0, 0.5f}); // a negative pitch raises the nose
    ExpectRow(o, 2, {-0.5f, 0, std::cos(pi / 6)});

    // A turn to the left at 0.1 per tick banks by -(0.1 x 2) and integrates the yaw.
    o = OrbitRef{};
    o.Settings.v[ORBIT_BANK] = 2.0f;
    o.Settings.v[ORBIT_YAW_SMOOTH] = 1.0f;
    o.YawRateRequest = 0.1f;
    o.Update();
    EXPECT_FLOAT_EQ(o.YawRate, 0.1f);
    EXPECT_FLOAT_EQ(o.Yaw, 0.1f);
    const float cy = std::cos(0.1f), sy = std::sin(0.1f), cr = std::cos(-0.2f),
                sr = std::sin(-0.2f);
    ExpectRow(o, 0, {cy, sy, 0});
    ExpectRow(o, 1, {-cr * sy, cr * cy, sr});
    ExpectRow(o, 2, {sr * sy, -cy * sr, cr});
    // The requests were cleared and jittered by tiny amounts only.
    EXPECT_LT(std::fabs(o.YawRateRequest), 0.0005f + 1e-7f);
    EXPECT_LT(std::fabs(o.ForwardRequest), 0.00005f + 1e-8f);
}

TEST(OrbitRefTest, StepsMoveAlongTheAxesAndAContactUndoesTheStep) {
    OrbitRef o;
    OrbitRef::BuildMatrix(&o.Matrix, 0.0f, 0.0f, 0.0f, {0, 0, 0});
    o.Settings.v[ORBIT_FORWARD_SMOOTH] = 0.5f;
    o.Settings.v[ORBIT_VERTICAL_SMOOTH] = 1.0f;
    o.ForwardRequest = 2.0f;
    o.VerticalRequest = -1.0f;
    o.Velocity = {2, 0, 0}; // 1.98 after damping, cut to 0.9
    o.Update();
    EXPECT_NEAR(mth::length(o.Velocity), 0.9f, 1e-6f);
    EXPECT_NEAR(o.Velocity.x, 0.9f, 1e-6f);
    EXPECT_FLOAT_EQ(o.Forward_, 1.0f);
    EXPECT_NEAR(o.Position.x, 1.0f + 0.9f, 1e-6f);
    EXPECT_NEAR(o.Position.z, -1.0f, 1e-6f);
    // A velocity under 1 after damping is only damped.
    OrbitRef slow;
    slow.Velocity = {0, 1.0f, 0};
    slow.Update();
    EXPECT_FLOAT_EQ(slow.Velocity.y, 0.99f);

    const MTH_VECTOR3 before = o.PreviousPosition;
    o.BeginCollide();
    o.AddCollide({1, 0, 0}, {-1, 0, 0});
    o.EndCollide();
    EXPECT_EQ(o.Position.x, before.x);
    EXPECT_EQ(o.Matrix.m[3][0], before.x);
    EXPECT_EQ(o.Matrix.m[3][2], before.z);
    EXPECT_FLOAT_EQ(o.Forward_, -0.1f);
    EXPECT_FLOAT_EQ(o.Vertical, 0.1f);
    // The kicks land on the requests, within their spans.
    EXPECT_LE(std::fabs(o.ForwardRequest), 3.0f + 0.001f);
    EXPECT_LE(std::fabs(o.YawRateRequest), 0.25f + 0.001f);

    // Resetting keeps the matrix and clears the rest.
    const sMTHMATRIX43 m = o.Matrix;
    o.ResetState() = {7, 8, 9};
    EXPECT_EQ(o.Position.x, 7.0f);
    EXPECT_EQ(o.Forward_, 0.0f);
    EXPECT_EQ(o.Velocity.x, 0.0f);
    EXPECT_EQ(o.Yaw, 0.0f);
    EXPECT_EQ(o.ForwardRequest, 0.0f);
    EXPECT_EQ(std::memcmp(&m, &o.Matrix, sizeof m), 0);
}
