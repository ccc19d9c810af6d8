/*
 * Keeps the world, camera and projection matrices of up to four views together with their
 * products, so that drawing can take a point to the screen with one matrix. Points are row
 * vectors, so products read left to right: world, camera, projection. Camera and projection
 * setters end in UpdateCameraProducts, and the world setters rely on the camera-to-screen product
 * it leaves behind.
 */
#include "CORE/Gfx/PS2/ViewSystem.h"

#include "CORE/Gfx/PS2/Renderer.h"

CView CViewSystem::maView[4];
int32_t CViewSystem::iCurrentView = 0;

namespace {
constexpr float kDegToRad = 0.017453294f;
} // namespace

void CView::UpdateCameraProducts() {
    mCameraToScreen = Matrix4DMultiply(mCamera, mProjection);
    mWorldToView = Matrix4DMultiply(mWorld, mCamera);
    mWorldToScreen = Matrix4DMultiply(mWorldToView, mProjection);
}

void CView::SetProjectionMatrix(float width, float height, float angle, float nearZ, float farZ,
                                float kx, float ky) {
    mfWidth = width;
    mfHeight = height;
    mfHalfWidth = width * 0.5f;
    mfHalfHeight = height * 0.5f;
    mfNear = nearZ;
    mfFar = farZ;
    mfAngle = angle;
    // The angle runs from the view axis to the edge, half the full field: 45 degrees gives a scale
    // of kx.
    mfXScale = kx / Tan(angle * kDegToRad);
    mfYScale = mfXScale * (width / height) * ky;
    Matrix4D a, b;
    a.m[0][0] = mfXScale;
    a.m[1][1] = mfYScale;
    // Depth maps to -1 at near and 1 at far after the divide by w, which is the view z. With near
    // 1 and far 3 the entries are 2 and -3, so z = 3 gives 3 / 3 = 1.
    b.m[2][2] = (nearZ + farZ) / (farZ - nearZ);
    b.m[2][3] = 1.0f;
    b.m[3][2] = -2.0f * nearZ * farZ / (farZ - nearZ);
    b.m[3][3] = 0.0f;
    mProjection = Matrix4DMultiply(a, b);
    UpdateCameraProducts();
    mbProjectionChanged = 1;
}

// Projects straight to pixels, with depth 0 at near and 1 at far. Size and depth range must
// already be set by the longer overload.
void CView::SetProjectionMatrix(float angle) {
    mfAngle = angle;
    mfXScale = 1.0f / Tan(angle * kDegToRad);
    mfYScale = mfXScale * mfWidth / mfHeight;
    Matrix4D a, b, c;
    a.m[0][0] = mfXScale;
    a.m[1][1] = mfYScale;
    b.m[2][2] = mfFar / (mfFar - mfNear);
    b.m[2][3] = 1.0f;
    b.m[3][2] = -mfNear * mfFar / (mfFar - mfNear);
    b.m[3][3] = 0.0f;
    // The offsets sit in row 3 and are multiplied by w, so they survive the divide. The negative y
    // scale puts the top of the picture at 0.
    c.m[0][0] = mfHalfWidth;
    c.m[1][1] = -mfHalfHeight;
    c.m[3][0] = mfHalfWidth;
    c.m[3][1] = mfHalfHeight;
    mProjection = Matrix4DMultiply(Matrix4DMultiply(a, b), c);
    UpdateCameraProducts();
    mbProjectionChanged = 1;
}

void CView::SetCameraFrame(const Vertex3D& pos, const Vertex3D& right, const Vertex3D& up,
                           const Vertex3D& dir) {
    const Vertex3D axes[3] = {right, up, dir};
    // With the axes in columns, the product is the point's distance along right, up and dir.
    for (int col = 0; col < 3; ++col) {
        mCamera.m[0][col] = axes[col].x;
        mCamera.m[1][col] = axes[col].y;
        mCamera.m[2][col] = axes[col].z;
    }
    // Needs the rotation filled in above. A camera at (0, 0, -10) with unit axes gets the
    // translation (0, 0, 10), putting the origin at depth 10.
    const Vertex3D t = (-pos).Rotate(mCamera);
    mCamera.m[3][0] = t.x;
    mCamera.m[3][1] = t.y;
    mCamera.m[3][2] = t.z;
    mbCameraChanged = 1;
    UpdateCameraProducts();
}

void CView::SetCameraMatrixPos2LookAt(Vertex3D& pos, Vertex3D& forward, Vertex3D& right,
                                      Vertex3D& up) {
    mCameraPos = pos;
    mCameraDir = forward;
    SetCameraFrame(pos, right, up, forward);
}

void CView::SetCameraMatrixPos2LookAt(Vertex3D& pos, Vertex3D& dir) {
    mCameraPos = pos;
    mCameraDir = dir;
    mCameraDir.Normalize();
    Vertex3D right = Vertex3D::msGUnitY.CrossProduct(mCameraDir);
    // Looking straight up or down makes the cross product zero, which cannot be normalised.
    if (right.x == 0.0f && right.y == 0.0f && right.z == 0.0f) {
        right = Vertex3D::msGUnitX;
    }
    right.Normalize();
    Vertex3D up = mCameraDir.CrossProduct(right);
    up.Normalize();
    SetCameraFrame(pos, right, up, mCameraDir);
}

void CView::SetCameraMatrixPos2Target(Vertex3D& pos, Vertex3D& target) {
    mCameraTarget = target;
    mCameraDir = target - pos;
    Vertex3D dir = mCameraDir;
    SetCameraMatrixPos2LookAt(pos, dir);
}

void CView::SetCameraMatrix(Matrix4D& m) {
    mCamera = m;
    mbCameraChanged = 1;
    UpdateCameraProducts();
}

void CView::SetWorldMatrix(Matrix4D& m) {
    mWorld = m;
    // Reuses the stored camera product, saving one multiplication per object.
    mWorldToScreen = Matrix4DMultiply(mWorld, mCameraToScreen);
    CRenderer::mbLightChange = 1;
}

void CView::SetWorldMatrixFrom43(float* m) {
    for (int r = 0; r < 4; ++r) {
        mWorld.m[r][0] = m[3 * r];
        mWorld.m[r][1] = m[3 * r + 1];
        mWorld.m[r][2] = m[3 * r + 2];
        mWorld.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    mWorldToScreen = Matrix4DMultiply(mWorld, mCameraToScreen);
    CRenderer::mbLightChange = 1;
}

// Takes pixels and the view-space depth in screen->z. The camera must be rigid for the fast
// inverse. On a view 640 wide with x scale 1, x = 480 at depth 10 gives 0.5 * 10 = 5.
void CView::ScreenToWorld(Vertex3D* screen, Vertex3D* world) {
    Matrix4D inverse;
    Matrix4DFastInverse(&inverse, &mCamera);
    const Vertex3D v((screen->x - mfHalfWidth) / mfHalfWidth / mfXScale * screen->z,
                     (screen->y - mfHalfHeight) / -mfHalfHeight / mfYScale * screen->z, screen->z);
    *world = v.RotateTranslate(inverse);
}
