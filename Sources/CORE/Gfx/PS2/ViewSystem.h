#pragma once
// One camera's matrices and their products, kept up to date by the setters: world x camera
// is world-to-view, camera x projection is camera-to-screen, and world x camera x
// projection is world-to-screen.
#include <cstdint>

#include "CORE/Gfx/PS2/Vertex3D.h"

class CView {
public:
    CView() = default;
    virtual ~CView() = default;

    // Width, height, half-width angle in degrees, near, far, x and y factors. z / w runs
    // from -1 at the near plane to 1 at the far plane.
    void SetProjectionMatrix(float width, float height, float angle, float nearZ, float farZ,
                             float kx, float ky);
    // Angle only: depth 0 at the near plane, 1 at the far plane, then to pixels.
    void SetProjectionMatrix(float angle);
    // Position, forward, right and up, used as given.
    void SetCameraMatrixPos2LookAt(Vertex3D& pos, Vertex3D& forward, Vertex3D& right, Vertex3D& up);
    void SetCameraMatrixPos2LookAt(Vertex3D& pos, Vertex3D& dir);
    void SetCameraMatrixPos2Target(Vertex3D& pos, Vertex3D& target);
    void SetCameraMatrix(Matrix4D& m);
    // World-to-view keeps its value until the camera or the projection changes.
    void SetWorldMatrix(Matrix4D& m);
    void SetWorldMatrixFrom43(float* m);
    // A screen point with a view depth in z, back to world space.
    void ScreenToWorld(Vertex3D* screen, Vertex3D* world);

    Matrix4D* GetWorldMatrix() { return &mWorld; }
    Matrix4D* GetCameraMatrix() { return &mCamera; }
    Matrix4D* GetProjectionMatrix() { return &mProjection; }
    Matrix4D* GetToViewMatrix() { return &mWorldToView; }
    Matrix4D* GetToScreenMatrix() { return &mWorldToScreen; }
    Matrix4D* GetCameraToScreenMatrix() { return &mCameraToScreen; }
    Vertex3D* GetCameraPos() { return &mCameraPos; }

    Matrix4D mWorld;
    Matrix4D mCamera;
    Matrix4D mProjection;
    Matrix4D mWorldToView;
    Matrix4D mWorldToScreen;
    Matrix4D mCameraToScreen;
    Vertex3D mCameraPos;
    Vertex3D mCameraTarget;
    Vertex3D mCameraDir;
    float mfWidth = 0.0f;
    float mfHeight = 0.0f;
    float mfHalfWidth = 0.0f;
    float mfHalfHeight = 0.0f;
    float mfNear = 0.0f;
    float mfFar = 0.0f;
    float mfAngle = 0.0f;
    float mfXScale = 0.0f;
    float mfYScale = 0.0f;
    int32_t mbCameraChanged = 0;
    int32_t mbProjectionChanged = 0;

private:
    void SetCameraFrame(const Vertex3D& pos, const Vertex3D& right, const Vertex3D& up,
                        const Vertex3D& dir);
    void UpdateCameraProducts();
};

class CViewSystem {
public:
    static CView maView[4];
    static int32_t iCurrentView;
    static CView& Current() { return maView[iCurrentView]; }
};
