/*
 * Checks the camera mathematics by sending points through the matrices and comparing where they
 * land, mostly with a tolerance. A view combines projection, camera and world matrices: its
 * setters refresh the combined matrices and raise change flags, and the getters hand out the
 * results. Points are row vectors, so translations sit in row 3 and a product applies its left
 * matrix first. The remaining tests cover the matrix and vector operations underneath.
 */
#include "CORE/Gfx/PS2/ViewSystem.h"

#include <gtest/gtest.h>

#include "CORE/Gfx/PS2/Renderer.h"

namespace {

// The tolerance is absolute, so callers with large coordinates scale it by the length of the
// vector.
void expectNear(const Vertex3D& a, const Vertex3D& b, float eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(View, NearAndFarPlanesMapToMinusOneAndOne) {
    CView v;
    v.SetProjectionMatrix(640, 448, 30.0f, 100.0f, 5000.0f, 1.0f, 1.0f);
    // The result is already divided by w, so it can be compared with the -1 to 1 range directly.
    const Vertex4D n = Vertex3D(0, 0, 100).RotateTranslateProject(*v.GetProjectionMatrix());
    const Vertex4D f = Vertex3D(0, 0, 5000).RotateTranslateProject(*v.GetProjectionMatrix());
    EXPECT_NEAR(n.z, -1.0f, 1e-5f);
    EXPECT_NEAR(f.z, 1.0f, 1e-5f);
    // The angle is the half-width angle: x / z = tan(angle) lands on the screen edge.
    const float t = Tan(30.0f * 0.017453294f);
    const Vertex4D edge =
        Vertex3D(1000 * t, 0, 1000).RotateTranslateProject(*v.GetProjectionMatrix());
    EXPECT_NEAR(edge.x, 1.0f, 1e-5f);
    // The factor 640 / 448 makes up for the screen's shape, so that a unit covers as many pixels
    // down as across.
    EXPECT_NEAR(v.mfYScale, v.mfXScale * 640.0f / 448.0f, 1e-5f);
    EXPECT_EQ(v.mbProjectionChanged, 1);
}

TEST(View, ScreenToWorldInvertsAProjectedPoint) {
    CView v;
    v.SetProjectionMatrix(640, 448, 30.0f, 100.0f, 5000.0f, 1.0f, 1.0f);
    Vertex3D eye(100, -300, 50), target(400, 200, -20);
    v.SetCameraMatrixPos2Target(eye, target);
    const Vertex3D world(250, 120, 10);
    const Vertex4D clip = world.RotateTranslateProject(*v.GetToScreenMatrix());
    const Vertex3D view = world.RotateTranslate(*v.GetToViewMatrix());
    // Turns -1 to 1 into pixels around the centre (320, 224). Y is subtracted because screen rows
    // count downwards, and z is the distance in view space, not the projected depth.
    Vertex3D screen(320 + 320 * clip.x, 224 - 224 * clip.y, view.z), back;
    v.ScreenToWorld(&screen, &back);
    expectNear(back, world, 1e-3f * world.Length());
}

TEST(View, LookAtAlongYUsesTheXAxisAsRight) {
    CView v;
    // The direction has length 5, yet its column holds 1 below, so it is normalised on the way in.
    Vertex3D p(1, 2, 3), d(0, 5, 0);
    v.SetCameraMatrixPos2LookAt(p, d);
    const Matrix4D& m = *v.GetCameraMatrix();
    // Columns: right, up, direction.
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[1][0], 0.0f);
    EXPECT_EQ(m.m[1][2], 1.0f);
    // The eye maps to the origin.
    expectNear(p.RotateTranslate(m), Vertex3D::msGZero, 1e-5f);
    EXPECT_EQ(v.mbCameraChanged, 1);
}

TEST(View, WorldChangesLeaveWorldToViewAlone) {
    CView v;
    v.SetProjectionMatrix(640, 448, 30.0f, 100.0f, 5000.0f, 1.0f, 1.0f);
    // A new matrix is the identity; setting one entry makes it a pure translation.
    Matrix4D cam;
    cam.m[3][2] = 50.0f;
    v.SetCameraMatrix(cam);
    // The flag is static and may still be set from earlier, so it is cleared to show that the
    // world change raises it.
    CRenderer::mbLightChange = 0;
    Matrix4D world;
    world.m[3][0] = 7.0f;
    v.SetWorldMatrix(world);
    EXPECT_EQ(v.GetToViewMatrix()->m[3][0], 0.0f); // as of the camera change
    EXPECT_EQ(v.GetToViewMatrix()->m[3][2], 50.0f);
    EXPECT_EQ(CRenderer::mbLightChange, 1);
    const Vertex4D s = Vertex3D(0, 0, 0).RotateTranslateProject(*v.GetToScreenMatrix());
    // The world moves the origin to x = 7 and the camera adds 50 to z, so projecting (7, 0, 50)
    // alone must give the same x.
    const Vertex4D e = Vertex3D(7, 0, 50).RotateTranslateProject(*v.GetProjectionMatrix());
    EXPECT_FLOAT_EQ(s.x, e.x);
    // Four rows of three, with the translation (0, 0, 9) last. The conversion has to supply the
    // fourth column, 0 0 0 1.
    float m43[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 9};
    v.SetWorldMatrixFrom43(m43);
    EXPECT_EQ(v.GetWorldMatrix()->m[3][3], 1.0f);
    EXPECT_EQ(v.GetWorldMatrix()->m[0][3], 0.0f);
    EXPECT_EQ(v.GetToScreenMatrix()->m[3][3],
              Matrix4DMultiply(*v.GetWorldMatrix(), v.mCameraToScreen).m[3][3]);
}

TEST(Matrix4D, RotationsQuaternionsAndRigidInverse) {
    Matrix4D r;
    r.RotateZ(90.0f);
    expectNear(Vertex3D(1, 0, 0).Rotate(r), Vertex3D(0, 1, 0), 1e-6f);
    // Each rotation call replaces the matrix. If the turns added up, the vectors below would not
    // land on these axes.
    r.RotateX(90.0f);
    expectNear(Vertex3D(0, 1, 0).Rotate(r), Vertex3D(0, 0, 1), 1e-6f);
    r.RotateY(90.0f);
    expectNear(Vertex3D(0, 0, 1).Rotate(r), Vertex3D(1, 0, 0), 1e-6f);

    // A quarter turn about z: (0, 0, s, c) with s = c = sqrt(1/2).
    Matrix4D q;
    q.m[0][3] = 5.0f;
    const float h = SquareRoot(0.5f);
    q.MakeFromQuaternion(Vertex4D(0, 0, h, h), Vertex3D(1, 2, 3));
    // The sign is opposite to RotateZ(90), which sends x to y and so has +1 here: the same angle
    // as a quaternion turns the other way under row vectors.
    EXPECT_NEAR(q.m[0][1], -1.0f, 1e-6f);
    EXPECT_NEAR(q.m[1][0], 1.0f, 1e-6f);
    EXPECT_EQ(q.m[0][3], 5.0f); // the fourth column is kept
    EXPECT_EQ(q.m[3][2], 3.0f);

    Matrix4D inv;
    inv.m[0][3] = 9.0f;
    // The 5 was only a marker; the column is cleared before q is inverted as a rotation plus
    // translation.
    q.m[0][3] = 0.0f;
    Matrix4DFastInverse(&inv, &q);
    expectNear(Vertex3D(4, -2, 7).RotateTranslate(q).RotateTranslate(inv), Vertex3D(4, -2, 7),
               1e-5f);
    // The inverse leaves this entry of the destination's fourth column as it was, so a caller must
    // have set it beforehand.
    EXPECT_EQ(inv.m[0][3], 9.0f);
}

TEST(Vertex3D, Operators) {
    Vertex3D a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a.CrossProduct(b).x, -3.0f);
    EXPECT_EQ(a.DotProduct(b), 32.0f);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a != Vertex3D(1, 2, 3));
    Vertex3D c = a / 2.0f;
    EXPECT_EQ(c.z, 1.5f);
    c = 2.0f * a - b;
    EXPECT_EQ(c.y, -1.0f);
    Vertex3D n(3, 0, 4);
    n.Normalize();
    EXPECT_FLOAT_EQ(n.z, 0.8f);
    Vertex4D v(1, 2, 3, 4);
    // The product is taken component by component, w included.
    v *= Vertex4D(2, 2, 2, 0.5f);
    EXPECT_EQ(v, Vertex4D(2, 4, 6, 2));
    EXPECT_EQ(Vertex4D(a).w, 1.0f);
    // The squared length counts w as well: 4 + 16 + 36 + 4 = 60.
    EXPECT_EQ(v.SquaredLength(), 4 + 16 + 36 + 4.0f);
}

} // namespace
