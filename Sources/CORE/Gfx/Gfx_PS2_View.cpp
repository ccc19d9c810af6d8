// The platform context's camera, projection, viewport, clip rectangle, world transform and
// visibility tests.
#include <cmath>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/ViewSystem.h"
#include "CORE/Qen/Qen.h"

namespace {
constexpr float kPi = 3.14159265358979f;
// The far limit of points on screen: sprites stop being drawn there.
constexpr float kPointOnScreenFar = 100001.0f;

struct Vec4 {
    float x, y, z, w;
};

// Points are row vectors multiplied from the left, so a matrix keeps its axes in rows 0 to 2 and
// its translation in row 3. Chained transforms therefore run in reading order: world, view,
// projection.
Vec4 mul(const Vec4& p, const sMTHMATRIX44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2],
            p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3]};
}

// The 4x3 form takes w as 1, so the translation row is added in full. It suits points, not
// directions.
MTH_VECTOR3 mul(const MTH_VECTOR3& p, const sMTHMATRIX43& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Vec4 point(const MTH_VECTOR3& p) {
    return {p.x, p.y, p.z, 1.0f};
}

void identity(sMTHMATRIX43& m) {
    std::memset(&m, 0, sizeof m);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
}

// Screen position of a clip-space point (not yet divided by w).
void toScreen(const sPS2CONTEXT& s, const Vec4& c, float& x, float& y) {
    const float W = s.Viewport[2];
    const float H = s.Viewport[3];
    x = (c.x / c.w) * (W / s.ViewportRec.ClipW) + W / 2.0f;
    y = (c.y / c.w) * (-H / s.ViewportRec.ClipH) / (W / H) + H / 2.0f;
}

// A sphere touching the camera plane projects to infinity: such values must not reach an
// int conversion.
int truncated(float v) {
    // The negated test also catches NaN, which fails every ordered comparison. NaN becomes 0,
    // while very low values become -1000000000.
    if (!(v > -1.0e9f)) {
        return v != v ? 0 : -1000000000;
    }
    if (v > 1.0e9f) {
        return 1000000000;
    }
    return int(v);
}

// Clip space runs from -1 to 1 across and from H / W down to -H / W. In a 640x448 viewport, a
// 320x224 rectangle at (160, 112) gives ClipX -0.5, ClipY 0.35, ClipW 1 and ClipH 0.7. The edges
// must fit 16 bits without sign, because converting a float outside that range is undefined;
// SetClipRect clamps them to the screen first.
void setRecord(sPS2VIEWPORTREC& r, float left, float top, float w, float h, float W, float H) {
    const float a = H / W;
    r.Size = sizeof(sPS2VIEWPORTREC);
    r.X = uint16_t(left);
    r.Y = uint16_t(top);
    r.W = uint16_t(w);
    r.H = uint16_t(h);
    r.ClipX = 2.0f * left / W - 1.0f;
    r.ClipY = a - 2.0f * a * top / H;
    r.ClipW = 2.0f * w / W;
    r.ClipH = 2.0f * a * h / H;
    r.MinZ = 0.0f;
    r.MaxZ = 1.0f;
}

// The record of the whole viewport.
void setViewportRecord(sPS2CONTEXT& s) {
    const float x = s.Viewport[0], y = s.Viewport[1], w = s.Viewport[2], h = s.Viewport[3];
    sPS2VIEWPORTREC& r = s.ViewportRec;
    r.Size = sizeof(sPS2VIEWPORTREC);
    r.X = uint16_t(x);
    r.Y = uint16_t(y);
    r.W = uint16_t(w);
    r.H = uint16_t(h);
    r.ClipX = -1.0f;
    r.ClipY = h / w;
    r.ClipW = 2.0f;
    r.ClipH = 2.0f * h / w;
    r.MinZ = 0.0f;
    r.MaxZ = 1.0f;
}

// The renderer works from its own matrix, so a change of camera or world transform has no effect
// on it until this has run.
void updateRendererMatrix() {
    CRenderer::SetLocalToScreenMatrix(&CViewSystem::Current().GetToScreenMatrix()->m[0][0]);
}
} // namespace

// fov is the full angle in radians. The x and y scales are cot(fov / 2) times the screen scale,
// and w receives the view depth. The depth row works out as zFar / (zFar - zNear), so z / w is 0
// at zNear and 1 at zFar; the two planes must differ.
void ps2_ComputePerspective(sMTHMATRIX44* m, float zNear, float zFar, float fov) {
    const float sx = pPS2Context ? pPS2Context->ScreenScaleX : 1.0f;
    const float sy = pPS2Context ? pPS2Context->ScreenScaleY : 1.0f;
    const float c = std::cos(fov / 2.0f);
    const float s = std::sin(fov / 2.0f);
    const float q = s / (1.0f - zNear / zFar);
    // A zero angle would divide by zero here, so the factor falls back to 1.
    const float k = s == 0.0f ? 1.0f : 1.0f / s;
    std::memset(m, 0, sizeof *m);
    m->m[0][0] = sx * k * c;
    m->m[1][1] = sy * k * c;
    m->m[2][2] = k * q;
    m->m[2][3] = 1.0f;
    m->m[3][2] = -k * q * zNear;
}

// The record is rebuilt last because it reads the new Viewport, and this replaces a record left by
// SetClipRect. The projection is not touched: the new aspect ratio enters it at the next SetCamera
// or SetNearFarClipping.
void cGFXCONTEXT_PS2::SetViewport(int x, int y, int w, int h, int) {
    sPS2CONTEXT& s = *pState;
    s.Viewport[0] = float(x);
    s.Viewport[1] = float(y);
    s.Viewport[2] = float(w);
    s.Viewport[3] = float(h);
    CRenderer::SetScaleTranslate(x, y, w, h, 0.0f);
    setViewportRecord(s);
}

// width and height come from the record and so shrink with the clip rectangle, while viewWidth and
// viewHeight keep the size of the whole viewport.
void cGFXCONTEXT_PS2::GetViewport(sGFXVIEWPORT* out) {
    const sPS2CONTEXT& s = *pState;
    out->x = 0;
    out->y = 0;
    out->width = s.ViewportRec.W;
    out->height = s.ViewportRec.H;
    out->screenWidth = int32_t(s.ScreenWidth);
    out->screenHeight = int32_t(s.ScreenHeight);
    out->viewWidth = int32_t(s.Viewport[2]);
    out->viewHeight = int32_t(s.Viewport[3]);
}

void cGFXCONTEXT_PS2::SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov) {
    SetCamera(from, at, roll, fov, 0);
}

// Viewport, Near and Far must be set before this call, since both projections are built from them.
// The context keeps its own matrices for the point and visibility tests here; the view system's
// copy feeds the renderer.
void cGFXCONTEXT_PS2::SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov,
                                int isPlayer) {
    sPS2CONTEXT& s = *pState;
    s.PlayerCamera = isPlayer;
    s.ViewScaleX = s.ViewScaleY = 1.0f;
    s.CamFrom = *from;
    s.CamAt = *at;
    MTH_VECTOR3 d{at->x - from->x, at->y - from->y, at->z - from->z};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // When both points coincide the direction stays a zero vector instead of becoming NaN.
    if (len > 0.0f) {
        d = {d.x / len, d.y / len, d.z / len};
    }
    s.CamDir = d;

    ps2_ComputePerspective(&s.Proj, s.Near, s.Far, fov);
    // The vertical scale is widened by the aspect ratio, 640 / 448 = 1.43 for example, so that the
    // visible range is -w to w on both axes.
    s.Proj.m[1][1] *= s.Viewport[2] / s.Viewport[3];

    CView& view = CViewSystem::Current();
    // fov * 90 / pi is half the angle in degrees: a full angle of pi / 2 is passed as 45.
    view.SetProjectionMatrix(float(s.ViewportRec.W), float(s.ViewportRec.H), fov * 90.0f / kPi,
                             s.Near, s.Far, 1.0f, 1.0f);

    const MTH_VECTOR3 up{0.0f, 0.0f, 1.0f};
    mthMat44_ComputeView(&s.View, from, at, &up, roll, s.ViewScaleX * s.ScreenScaleX,
                         s.ViewScaleY * s.ScreenScaleY);
    mthMat44_ComputeInverse(&s.View, &s.InvView);

    s.CamRoll = roll;
    s.CamFov = fov;
    // At this view depth half the width of the view is exactly 1, which is what ITrsVector relies
    // on.
    s.CamFovCot = std::cos(fov / 2.0f) / std::sin(fov / 2.0f);

    // While the development camera is on, the state above still follows the game's camera, but the
    // renderer keeps the camera matrix it had.
    if (!s.DevCamera) {
        Vertex3D pos(from->x, from->y, from->z);
        // With row vectors the camera axes stand in the columns of the view matrix: right in 0, up
        // in 1 and forward in 2.
        Vertex3D forward(s.View.m[0][2], s.View.m[1][2], s.View.m[2][2]);
        Vertex3D right(s.View.m[0][0], s.View.m[1][0], s.View.m[2][0]);
        Vertex3D upward(s.View.m[0][1], s.View.m[1][1], s.View.m[2][1]);
        view.SetCameraMatrixPos2LookAt(pos, forward, right, upward);
        updateRendererMatrix();
    }
}

int cGFXCONTEXT_PS2::IsPlayerCamera() {
    return pState->PlayerCamera;
}
void cGFXCONTEXT_PS2::SetCameraShake(float shake) {
    pState->CameraShake = shake;
}
float cGFXCONTEXT_PS2::GetCameraShake() {
    return pState->CameraShake;
}
void cGFXCONTEXT_PS2::GetCameraFrom(MTH_VECTOR3* out) {
    *out = pState->CamFrom;
}
void cGFXCONTEXT_PS2::GetCameraAt(MTH_VECTOR3* out) {
    *out = pState->CamAt;
}
float cGFXCONTEXT_PS2::GetCameraFov() {
    return pState->CamFov;
}
// Only stores the values and raises the flag; from then on SetCamera no longer passes its camera
// matrix to the renderer.
void cGFXCONTEXT_PS2::SetDevCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float, float) {
    pState->DevCamera = 1;
    pState->DevFrom = *from;
    pState->DevAt = *at;
}
// Nothing is restored here; the renderer follows the game's camera again from the next SetCamera.
void cGFXCONTEXT_PS2::ClearDevCamera() {
    pState->DevCamera = 0;
}
void cGFXCONTEXT_PS2::SetAspectMode(unsigned int mode) {
    hlpTRACE2("PS2 Stub: SetAspectMode");
    pState->AspectMode = int32_t(mode);
}

// A value of -1 selects the default plane, 1 for near and 8192 for far. The context's projection
// is rebuilt with the last camera angle, while the view system receives the new planes through
// SetCamera.
void cGFXCONTEXT_PS2::SetNearFarClipping(float zNear, float zFar) {
    sPS2CONTEXT& s = *pState;
    s.Near = zNear == -1.0f ? 1.0f : zNear;
    s.Far = zFar == -1.0f ? 8192.0f : zFar;
    ps2_ComputePerspective(&s.Proj, s.Near, s.Far, s.CamFov);
    // The same aspect correction as in SetCamera, needed again because the matrix was rebuilt from
    // nothing.
    s.Proj.m[1][1] /= s.Viewport[3] / s.Viewport[2];
}

void cGFXCONTEXT_PS2::GetViewMatrix(sMTHMATRIX43* out) {
    mthMat44_To43(&pState->View, out);
}
void cGFXCONTEXT_PS2::GetProjMatrix(sMTHMATRIX44* out) {
    *out = pState->Proj;
}

// The corners may come in either order and lie off the screen. ClipRect keeps them as given; the
// scissor and the viewport record use the sorted, clamped values.
void cGFXCONTEXT_PS2::SetClipRect(int x0, int y0, int x1, int y1) {
    sPS2CONTEXT& s = *pState;
    s.ClipRect[0] = x0;
    s.ClipRect[1] = y0;
    s.ClipRect[2] = x1;
    s.ClipRect[3] = y1;

    int left = x0, right = x1, top = y0, bottom = y1;
    if (right < left) {
        std::swap(left, right);
    }
    if (bottom < top) {
        std::swap(top, bottom);
    }
    auto clamp = [](int v, int64_t limit) { return v < 0 ? 0 : (v > limit ? int(limit) : v); };
    // The GS takes its scissor sorted and on the screen, whatever the caller gave.
    s.List2D.AddClip(clamp(left, s.ScreenWidth), clamp(top, s.ScreenHeight),
                     clamp(right, s.ScreenWidth), clamp(bottom, s.ScreenHeight));
    left = clamp(left, s.ScreenWidth);
    // The right and bottom edges are inclusive, hence the added 1: 0 to 639 makes a width of 640.
    right = clamp(right + 1, s.ScreenWidth);
    top = clamp(top, s.ScreenHeight);
    bottom = clamp(bottom + 1, s.ScreenHeight);
    // A rectangle wholly off the screen clamps to no width or height. The earlier record stays,
    // because a zero ClipW or ClipH would be a divisor in toScreen.
    if (right == left || bottom == top) {
        return;
    }
    setRecord(s.ViewportRec, float(left), float(top), float(right - left), float(bottom - top),
              s.Viewport[2], s.Viewport[3]);
}

// The scissor returns to a fixed 640x448, while the record is taken from the current Viewport.
void cGFXCONTEXT_PS2::ResetClipRect() {
    sPS2CONTEXT& s = *pState;
    MapCacheFlush();
    s.List2D.AddClip(0, 0, 640, 448);
    s.ClipRect[0] = 0;
    s.ClipRect[1] = 0;
    s.ClipRect[2] = 640;
    s.ClipRect[3] = 448;
    setViewportRecord(s);
}

void cGFXCONTEXT_PS2::SetWorldTransform(sMTHMATRIX43* m) {
    sPS2CONTEXT& s = *pState;
    if (m) {
        s.World = *m;
        s.bMatrixIsIdentity = 0;
    } else {
        // Repeated null calls cost nothing. A matrix given by pointer clears the flag even if it
        // happens to be the identity, so the next null call still resets it.
        if (s.bMatrixIsIdentity) {
            return;
        }
        identity(s.World);
        s.bMatrixIsIdentity = 1;
    }
    s.EffectiveWorld = s.World;
    // The address of the context's own copy is passed on, because it is remembered beyond this
    // call and the caller's matrix may be short-lived.
    ps2_sys_SetWorldTransform(&s.EffectiveWorld);
}

void cGFXCONTEXT_PS2::SetWT_Override(sMTHMATRIX43* m) {
    sPS2CONTEXT& s = *pState;
    if (m) {
        s.Override = *m;
        s.OverrideIsIdentity = 0;
    } else {
        identity(s.Override);
        s.OverrideIsIdentity = 1;
    }
    SetWorldTransform(&s.World);
}

void ps2_sys_SetWorldTransform(sMTHMATRIX43* m) {
    static sMTHMATRIX43* sLastWithoutContext = nullptr;
    sMTHMATRIX43*& last = pPS2Context ? pPS2Context->pLastWorldTransform : sLastWithoutContext;
    // Only null after null is skipped. An unchanged pointer is sent again, since the matrix behind
    // it may have changed.
    if (!m && !last) {
        return;
    }
    last = m;
    sMTHMATRIX43 id;
    identity(id);
    CViewSystem::Current().SetWorldMatrixFrom43(m ? &m->m[0][0] : &id.m[0][0]);
    updateRendererMatrix();
}

void ps2_sys_NullWorldTransform() {
    if (pGfxContext) {
        pGfxContext->SetWorldTransform(nullptr);
    }
}

void ps2_sys_GetWorldTransform(sMTHMATRIX43* out) {
    if (!out) {
        return;
    }
    if (pPS2Context) {
        *out = pPS2Context->EffectiveWorld;
    } else {
        identity(*out);
    }
}

// Works in place: x and y become screen coordinates, but z becomes the view depth, not the
// projected one. A point on the camera plane has w 0 and gives no usable position.
void cGFXCONTEXT_PS2::TrsVector(MTH_VECTOR3* p) {
    const sPS2CONTEXT& s = *pState;
    const MTH_VECTOR3 world = mul(*p, s.EffectiveWorld);
    const Vec4 v = mul(point(world), s.View);
    const Vec4 c = mul(v, s.Proj);
    float x, y;
    toScreen(s, c, x, y);
    *p = {x, y, v.z};
}

// The z passed in is ignored. The result is the world-space point under the pixel at view depth
// CamFovCot; for a whole 640x448 viewport, pixel (640, 0) becomes (1, 0.7) before the inverse
// view. The world transform is not undone.
void cGFXCONTEXT_PS2::ITrsVector(MTH_VECTOR3* p) {
    const sPS2CONTEXT& s = *pState;
    const float W = s.Viewport[2];
    const float H = s.Viewport[3];
    const float x = (p->x - W / 2.0f) / (W / s.ViewportRec.ClipW);
    const float y = (p->y - H / 2.0f) / (-H / s.ViewportRec.ClipH);
    const Vec4 w = mul(Vec4{x, y, s.CamFovCot, 1.0f}, s.InvView);
    *p = {w.x, w.y, w.z};
}

int ps2_sys_PointOnScreen(MTH_VECTOR3* p) {
    if (!pPS2Context) {
        return 0;
    }
    const sPS2CONTEXT& s = *pPS2Context;
    const Vec4 v = mul(point(*p), s.View);
    // Points behind the camera must go before the division, which would mirror them onto the
    // screen. At depth 0 it yields infinity or NaN, and both fail the range tests below.
    if (v.z < 0.0f || v.z > kPointOnScreenFar) {
        return 0;
    }
    float x, y;
    toScreen(s, mul(v, s.Proj), x, y);
    const bool inX = x >= s.Viewport[0] && x <= s.Viewport[0] + s.Viewport[2];
    const bool inY = y >= s.Viewport[1] && y <= s.Viewport[1] + s.Viewport[3];
    return inX && inY ? 2 : 0;
}

int cGFXCONTEXT_PS2::BuildBoundRect(sQENBOUNDVOL* bound, int& x0, int& x1, int& y0, int& y1) {
    const sPS2CONTEXT& s = *pState;
    const float W = s.Viewport[2];
    const float H = s.Viewport[3];
    // Starts as an inverted, empty rectangle, so a sphere behind the camera leaves nothing to draw
    // even if the caller ignores the result.
    x0 = int(W);
    x1 = 0;
    y0 = int(H);
    y1 = 0;
    const Vec4 c = mul(point(bound->WCenter), s.View);
    const float r = bound->WRadius;
    if (c.z < -r) {
        return 0;
    }
    float ax, ay, bx, by;
    // Both corners are taken at the depth of the sphere's far side, where w is c.z + r and cannot
    // be negative after the test above. The first uses +r for y because screen rows grow
    // downwards.
    toScreen(s, mul(Vec4{c.x - r, c.y + r, c.z + r, 1.0f}, s.Proj), ax, ay);
    toScreen(s, mul(Vec4{c.x + r, c.y - r, c.z + r, 1.0f}, s.Proj), bx, by);
    x0 = truncated(ax);
    x1 = truncated(bx);
    y0 = truncated(ay);
    y1 = truncated(by);
    if (x0 > W || x1 < 0 || y0 > H || y1 < 0) {
        return 0;
    }
    return 1;
}

int cGFXCONTEXT_PS2::CheckVisible(sQENBOUNDVOL* bound) {
    const sPS2CONTEXT& s = *pState;
    sMTHMATRIX44 p = s.Proj;
    // The screen scale is taken out again so that the edges of the view lie exactly at -w and w.
    p.m[0][0] /= s.ScreenScaleX;
    p.m[1][1] /= s.ScreenScaleY;
    const Vec4 c = mul(point(bound->WCenter), s.View);
    const float r = bound->WRadius;
    if (c.z < -std::fabs(r)) {
        return 0;
    }
    // a is the high corner and b the low one, both at depth c.z + r. With an x scale of 1 and r =
    // 1, a centre at x 12, depth 10 gives b.x = 11 against w = 11 and is kept; at x 13 it is 12
    // against 11 and is dropped. There is no far-plane test.
    const Vec4 a = mul(Vec4{c.x + r, c.y + r, c.z + r, 1.0f}, p);
    const Vec4 b = mul(Vec4{c.x - r, c.y - r, c.z + r, 1.0f}, p);
    if (b.x > std::fabs(b.w) || b.y > std::fabs(b.w) || a.x < -std::fabs(a.w) ||
        a.y < -std::fabs(a.w)) {
        return 0;
    }
    return 2;
}
