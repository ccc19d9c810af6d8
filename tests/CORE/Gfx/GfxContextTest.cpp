/*
 * Exercises the PS2 graphics context from creation to destruction: video modes, brightness, camera
 * and projection, clip rectangles, visibility tests, world transforms, the sky, cache cleaning and
 * the loading bar. The tests call create() on a fixture-owned context and then look at the result
 * in three places: fields of the global pPS2Context, Graphics Synthesizer registers or pixels of
 * the host emulation, and the DMA list or scratchpad packet that was built. State lives in
 * globals, so tests which check teardown destroy the context themselves and then read those
 * globals again. Expected numbers are mostly derived from a 640 by 448 screen and a field of view
 * of 1 radian.
 */
#include "CORE/Gfx/Gfx_PS2.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/FSAA_Display.h"
#include "CORE/Gfx/PS2/Interrupts.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/ViewSystem.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Memory/HostMemory.h"
#include "ContextFixture.h"
#include "ListEvents.h"
#include "support/TraceRecorder.h"

namespace {

// The clip fields are compared with a tolerance of a few float steps because they come from
// divisions by the screen size; the depth range is stored as plain constants and must match
// exactly.
void expectRecord(const sPS2VIEWPORTREC& r, int x, int y, int w, int h, float cx, float cy,
                  float cw, float ch) {
    EXPECT_EQ(r.Size, 36);
    EXPECT_EQ(r.X, x);
    EXPECT_EQ(r.Y, y);
    EXPECT_EQ(r.W, w);
    EXPECT_EQ(r.H, h);
    EXPECT_FLOAT_EQ(r.ClipX, cx);
    EXPECT_FLOAT_EQ(r.ClipY, cy);
    EXPECT_FLOAT_EQ(r.ClipW, cw);
    EXPECT_FLOAT_EQ(r.ClipH, ch);
    EXPECT_EQ(r.MinZ, 0.0f);
    EXPECT_EQ(r.MaxZ, 1.0f);
}

// The clip item at the end of the 2D list.
std::vector<int> lastClip() {
    // pRun points at the header of the run being filled, whose low byte is the item type, 4 for a
    // clip. A clip item takes 8 bytes, so the newest one starts at pWrite - 8. When the newest run
    // holds another type the result is empty, which makes the comparison in the caller fail
    // instead of reading a wrong item as a clip.
    const PS22DLISTHANDLER& l = pPS2Context->List2D;
    if (!l.pRun || (*l.pRun & 0xFF) != 4) {
        return {};
    }
    const auto* c = reinterpret_cast<const s_ps22dlist_clip*>(l.pWrite - 8);
    return {c->x0, c->y0, c->x1, c->y1};
}

sQENBOUNDVOL sphere(float x, float y, float z, float r) {
    sQENBOUNDVOL b{};
    b.WCenter = {x, y, z};
    b.WRadius = r;
    return b;
}

TEST_F(ContextTest, CreateSetsTheNtscDefaultsAndDestroyGivesThePoolBack) {
    TraceRecorder trace;
    // The pool already holds whatever the fixture took from it, so the checks compare against this
    // figure and not against zero.
    const int usedBefore = memxGetUsedMem(&pool_);
    create();
    EXPECT_TRUE(trace.contains("Screen ratio set to 1000:933"));
    EXPECT_EQ(pGfxContext, &ctx_);
    ASSERT_NE(pPS2Context, nullptr);
    EXPECT_EQ(ctx_.pools[0], &pool_);
    EXPECT_EQ(ctx_.pools[1], &pool_);
    const sPS2CONTEXT& s = *pPS2Context;
    EXPECT_EQ(s.ScreenWidth, 640);
    EXPECT_EQ(s.ScreenHeight, 448);
    // 448 / 640 is 0.7, and 0.7 x 4 / 3 gives 0.93333, the same ratio that the trace prints as
    // 1000:933.
    EXPECT_NEAR(s.ScreenScaleY, 0.93333f, 1e-5f);
    EXPECT_EQ(s.Near, 1.0f);
    EXPECT_EQ(s.Far, 8192.0f);
    EXPECT_EQ(s.CharSpacing, 1);
    EXPECT_EQ(s.TextScale, 1.0f);
    EXPECT_EQ(s.ModelColor, 0x80808080u);
    EXPECT_EQ(ctx_.GetVideoMode(), 0);
    EXPECT_EQ(ps2_sys_GetDisplay(), s.pDisplay);
    sGFXVIEWPORT vp{};
    ctx_.GetViewport(&vp);
    EXPECT_EQ((std::vector<int>{vp.x, vp.y, vp.width, vp.height, vp.screenWidth, vp.screenHeight,
                                vp.viewWidth, vp.viewHeight}),
              (std::vector<int>{0, 0, 640, 448, 640, 448, 640, 448}));
    // The clip volume is 2 wide and starts at -1; its height follows the screen's shape. With 448
    // / 640 = 0.7 it starts at 0.7 and spans 1.4.
    expectRecord(record(), 0, 0, 640, 448, -1.0f, 0.7f, 2.0f, 1.4f);

    EXPECT_GE(memxGetUsedMem(&pool_), usedBefore + int(sizeof(sPS2CONTEXT)));
    // As the shell does once the level pool exists: the context's later blocks come from
    // there, and what Create took still goes back to the pool it came from.
    sMEMX level{};
    memxInitialize(&level, hostMainMemory() + 12 * 1024 * 1024, 1024 * 1024, 16);
    const int levelUsed = memxGetUsedMem(&level);
    // Replacing both pool pointers before the teardown tells the two behaviours apart: freeing
    // through pools[] would leave pool_ above usedBefore and disturb the count of level.
    ctx_.pools[0] = ctx_.pools[1] = &level;
    EXPECT_EQ(ctx_.DestroyGfxContext(), 1);
    EXPECT_EQ(pGfxContext, nullptr);
    EXPECT_EQ(pPS2Context, nullptr);
    EXPECT_EQ(memxGetUsedMem(&pool_), usedBefore);
    EXPECT_EQ(memxGetUsedMem(&level), levelUsed);
    memxRelease(&level);
}

TEST_F(ContextTest, CreateOnAnExhaustedPoolFailsAndTouchesNothing) {
    sMEMX small{};
    // 64 KB is too little for the context, so Create has to fail at allocation. The checks after
    // it require that neither global pointer nor the context's own pool pointer was set on the
    // way.
    memxInitialize(&small, hostMainMemory() + 12 * 1024 * 1024, 64 * 1024, 16);
    cGFXCONTEXT* before = pGfxContext;
    EXPECT_EQ(ctx_.Create(&small, 0, 640, 448, 0, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(pGfxContext, before);
    EXPECT_EQ(pPS2Context, nullptr);
    EXPECT_EQ(ctx_.pools[0], nullptr);
    EXPECT_EQ(ctx_.Create(nullptr, 0, 640, 448, 0, 0, 0u), 0);
    memxRelease(&small);
}

// The input is clamped to 0..1 and mapped to 128 + 127 x brightness, with the fraction cut off:
// 0.5 gives 191.5 and so 191. The value sits in bits 8 to 15 of PMODE. Reading back divides that
// byte by 255, so a brightness of 0 returns about 0.502 and not 0: setter and getter do not
// round-trip.
TEST_F(ContextTest, BrightnessSetsTheDisplayMergeValue) {
    create();
    const struct {
        float given;
        unsigned alp;
    } cases[] = {{2.0f, 255}, {-1.0f, 128}, {0.5f, 191}, {0.0f, 128}, {1.0f, 255}};
    for (const auto& c : cases) {
        ctx_.SetBrightness(c.given);
        EXPECT_EQ((gs().readPriv(GS_PMODE) >> 8) & 0xFF, c.alp) << c.given;
        EXPECT_FLOAT_EQ(ctx_.GetBrightness(), float(c.alp) * 0.003921569f) << c.given;
    }
    ctx_.DestroyGfxContext();
    // With no context left the getter answers 1.0 instead of reading the display.
    EXPECT_EQ(ctx_.GetBrightness(), 1.0f);
}

TEST_F(ContextTest, ChangeScreenModeSetsTheScreenAndViewportAndKeepsTheBrightness) {
    create();
    ctx_.SetBrightness(0.5f);
    EXPECT_EQ(ctx_.ChangeScreenMode(640, 448, 2, 512, 224, 0, 49), 1);
    EXPECT_EQ(pPS2Context->ScreenWidth, 512);
    EXPECT_EQ(pPS2Context->ScreenHeight, 224);
    int w = 0, h = 0;
    ctx_.GetDisplaySize(&w, &h);
    // Both sizes are folded into one number, 512 x 1000 + 224, so that a single check covers the
    // pair.
    EXPECT_EQ(w * 1000 + h, 512224);
    // The clip height follows the new mode: 224 / 512 = 0.4375, against 0.7 for the default
    // screen.
    const float a = 224.0f / 512.0f;
    expectRecord(record(), 0, 0, 512, 224, -1.0f, a, 2.0f, 2 * a);
    EXPECT_EQ(ps2_sys_GetDisplay()->GetBackBufferWidth(), 512);
    // A mode change sets up the display anew, so the merge value 191 must be carried over, both in
    // what the getter reports and in the environment stored for the flip.
    EXPECT_FLOAT_EQ(ctx_.GetBrightness(), 191 * 0.003921569f);
    EXPECT_EQ((denvG2Circuit[0] >> 8) & 0xFF, 191u) << "what the next flip writes";
    ctx_.DestroyGfxContext();
    // Without a context the mode change is refused with 0.
    EXPECT_EQ(ctx_.ChangeScreenMode(640, 448, 2, 640, 448, 0, 49), 0);
}

TEST_F(ContextTest, InThePalEditionTheRateIsCountedOverFiftyBlanks) {
    // The edition must be chosen before create(), which picks the video mode from it.
    DV_Version_Type = 1;
    create();
    EXPECT_EQ(ctx_.GetVideoMode(), 0x21);
    EXPECT_EQ(ps2_sys_GetDisplay()->GetFrontBufferHeight(), 512);
    // One blank left in the running period makes the next tick close it. The frame count is
    // cleared after that tick, so the measured period starts from zero.
    iFPSCounter = 1;
    hostVblankTick(); // a period ends: the next one is PAL's
    iNumFrames = 0;
    for (int blank = 0; blank < 50; ++blank) {
        // A frame is counted on even blanks: 0, 2, up to 48, which is 25 frames in 50 blanks. A
        // period of sixty blanks would still be open here, and the rate would not have been
        // updated.
        iNumFrames = iNumFrames + (blank % 2 == 0 ? 1 : 0);
        hostVblankTick();
    }
    EXPECT_EQ(iCurrentFPS, 25);
}

TEST_F(ContextTest, SettingsStoreAndNightVisionTakesOnlyOne) {
    create();
    ctx_.SetNightVision(1);
    EXPECT_EQ(ctx_.GetNightVision(), 1);
    EXPECT_EQ(pPS2Context->ModelColor, 0x8060D060u);
    // Values other than 1 are not stored as they are: 2 switches the mode off and brings the
    // neutral model colour back.
    ctx_.SetNightVision(2);
    EXPECT_EQ(ctx_.GetNightVision(), 0);
    EXPECT_EQ(pPS2Context->ModelColor, 0x80808080u);
    // The setter returns the value it replaces: first the initial 0, then the 3 stored by the call
    // before.
    EXPECT_EQ(ctx_.SetRenderEnviro(GFX_RENDER_ENVIRO(3)), 0);
    EXPECT_EQ(ctx_.SetRenderEnviro(GFX_RENDER_ENVIRO(5)), 3);
    // A mode of 2 is not taken over; the getter still reports 0.
    ctx_.SetAspectMode(2);
    EXPECT_EQ(ctx_.GetAspectMode(), 0);
}

TEST_F(ContextTest, LightCacheReferencePositionOnlyOnModels) {
    create();
    TraceRecorder trace;
    // The struct keyword is needed: an enumerator has the same name, as its use for object.Type
    // below shows, and it hides the type in plain lookup.
    struct QEN_OBJECT_DELMORMESH model {};
    model.LightCache.Position = {1, 2, 3};
    sQENOBJECT object{};
    object.Type = QEN_OBJECT_DELMORMESH;
    object.pTypeData = &model;
    MTH_VECTOR3 out{};
    EXPECT_EQ(ctx_.DelMorLightCache_GetObjRefPos(&object, out), 1);
    EXPECT_EQ(out.z, 3.0f);

    const MTH_VECTOR3 p{7, 8, 9};
    EXPECT_EQ(ctx_.DelMorLightCache_SetObjRefPos(&object, p), 0); // not locked
    EXPECT_EQ(model.LightCache.Position.x, 1.0f);
    // Bit 0 of Flags is what lets the setter through. The same call failed just before without
    // changing the position, and now it succeeds.
    model.LightCache.Flags = 1;
    EXPECT_EQ(ctx_.DelMorLightCache_SetObjRefPos(&object, p), 1);
    EXPECT_EQ(model.LightCache.Position.x, 7.0f);

    // Anything but a model is refused, whatever its type data holds.
    object.Type = QEN_OBJECT_CAMERA;
    EXPECT_EQ(ctx_.DelMorLightCache_SetObjRefPos(&object, {0, 0, 0}), 0);
    EXPECT_EQ(ctx_.DelMorLightCache_GetObjRefPos(&object, out), 0);
    EXPECT_EQ(model.LightCache.Position.x, 7.0f);
    EXPECT_TRUE(trace.contains("is not a model"));
    // A null object is answered with 0 as well, before its type can be looked at.
    EXPECT_EQ(ctx_.DelMorLightCache_GetObjRefPos(nullptr, out), 0);
}

// Points are row vectors here, so depth after the divide is (z x m[2][2] + m[3][2]) / (z x
// m[2][3]). The x scale is cot(fov / 2), with fov = 1 giving cot(0.5), about 1.83; the y scale is
// the same number times the screen ratio 0.93333.
TEST_F(ContextTest, PerspectiveRunsDepthFromZeroAtNearToOneAtFar) {
    create();
    sMTHMATRIX44 m;
    ps2_ComputePerspective(&m, 2.0f, 1000.0f, 1.0f);
    auto depth = [&](float z) { return (z * m.m[2][2] + m.m[3][2]) / (z * m.m[2][3]); };
    EXPECT_NEAR(depth(2.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(depth(1000.0f), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f / std::tan(0.5f));
    EXPECT_FLOAT_EQ(m.m[1][1], 0.93333334f / std::tan(0.5f));

    lookAlongY();
    sMTHMATRIX44 camera;
    ctx_.GetProjMatrix(&camera);
    EXPECT_FLOAT_EQ(camera.m[0][0], 1.0f / std::tan(0.5f));
    // The camera's matrix has a further factor of 640 / 448 on y. Together with 0.93333 that comes
    // to 4 / 3, so the y scale is about 2.44.
    EXPECT_FLOAT_EQ(camera.m[1][1], 0.93333334f / std::tan(0.5f) * 640.0f / 448.0f);
    ctx_.SetNearFarClipping(2.0f, 100.0f);
    // Negative distances stand for the defaults: the 2 and 100 set just before go back to 1 and
    // 8192.
    ctx_.SetNearFarClipping(-1.0f, -1.0f);
    EXPECT_EQ(pPS2Context->Near, 1.0f);
    EXPECT_EQ(pPS2Context->Far, 8192.0f);
    sMTHMATRIX44 proj;
    ctx_.GetProjMatrix(&proj);
    // This entry is far / (far - near), so 8192 / 8191 proves that the projection was rebuilt when
    // the clipping distances changed, not just the two stored fields.
    EXPECT_FLOAT_EQ(proj.m[2][2], 8192.0f / 8191.0f);
    EXPECT_FLOAT_EQ(proj.m[1][1], 0.93333334f / std::tan(0.5f) * 640.0f / 448.0f);
}

TEST_F(ContextTest, ClipRectanglesSortClampAndKeepTheRecordWhenEmpty) {
    create();
    const float a = 448.0f / 640.0f;
    // The corners are given in the wrong order on purpose. ClipRect keeps them as passed, while
    // the viewport record and the item in the 2D list are built from the sorted corners.
    ctx_.SetClipRect(100, 50, 10, 20);
    const sPS2VIEWPORTREC swapped = record();
    EXPECT_EQ(pPS2Context->ClipRect[0], 100);
    EXPECT_EQ(pPS2Context->ClipRect[3], 20);
    ctx_.SetClipRect(10, 20, 100, 50);
    EXPECT_EQ(lastClip(), (std::vector<int>{10, 20, 100, 50}));
    // Both corners belong to the rectangle, hence 100 - 10 + 1 = 91 wide and 50 - 20 + 1 = 31
    // high. In clip units x starts at 2 x 10 / 640 - 1, and y counts down from the top edge: 0.7 -
    // 1.4 x 20 / 448 = 0.6375.
    expectRecord(record(), 10, 20, 91, 31, 20.0f / 640 - 1, a - 2 * a * 20 / 448, 182.0f / 640,
                 2 * a * 31 / 448);
    EXPECT_EQ(std::memcmp(&swapped, &pPS2Context->ViewportRec, sizeof swapped), 0);

    // Both sides clamp to the screen's edge: nothing left, the record stays.
    ctx_.SetClipRect(640, 0, 700, 100);
    EXPECT_EQ(record().X, 10);
    EXPECT_EQ(pPS2Context->ClipRect[0], 640);
    EXPECT_EQ(lastClip(), (std::vector<int>{640, 0, 640, 100})); // sorted and on the screen
    // Clamping has to hold for the size too. Counting both edges from 0 to 640 would give 641, yet
    // the record must say 640.
    ctx_.SetClipRect(-5, -5, 2000, 2000);
    expectRecord(record(), 0, 0, 640, 448, -1.0f, a, 2.0f, 2 * a);

    ctx_.SetClipRect(10, 20, 100, 50);
    // The reset must restore the record, the stored rectangle and the list together, since each is
    // read by different code.
    ctx_.ResetClipRect();
    expectRecord(record(), 0, 0, 640, 448, -1.0f, a, 2.0f, 2 * a);
    EXPECT_EQ(std::vector<int>(pPS2Context->ClipRect, pPS2Context->ClipRect + 4),
              (std::vector<int>{0, 0, 640, 448}));
    EXPECT_EQ(lastClip(), (std::vector<int>{0, 0, 640, 448}));
}

TEST_F(ContextTest, ProjectionAndVisibilityEdgeCases) {
    create();
    lookAlongY();
    // The target lands in the centre at its view depth.
    MTH_VECTOR3 p{0, 100, 0};
    // TrsVector works in place: x and y become pixels, and z becomes the distance along the view
    // direction, not a value between 0 and 1.
    ctx_.TrsVector(&p);
    EXPECT_NEAR(p.x, 320.0f, 1e-3f);
    EXPECT_NEAR(p.y, 224.0f, 1e-3f);
    EXPECT_NEAR(p.z, 100.0f, 1e-3f);
    // Up (z) is up on the screen; up x forward (-x seen along +y) is right.
    MTH_VECTOR3 up{0, 100, 10}, right{-10, 100, 0};
    ctx_.TrsVector(&up);
    ctx_.TrsVector(&right);
    // Pixel rows count downwards, so a point higher in the world has to get a y below 224.
    EXPECT_LT(up.y, 224.0f);
    EXPECT_GT(right.x, 320.0f);
    // The screen centre goes back to the plane at depth cot(fov / 2).
    MTH_VECTOR3 back{320, 224, 0};
    ctx_.ITrsVector(&back);
    EXPECT_NEAR(back.x, 0.0f, 1e-4f);
    // The input depth of 0 plays no part in the distance: the point comes back on the plane at
    // cot(0.5), about 1.83 units in front of the camera.
    EXPECT_NEAR(back.y, 1.0f / std::tan(0.5f), 1e-4f);
    EXPECT_NEAR(back.z, 0.0f, 1e-4f);

    // The results seen here are 0 for outside and 2 for visible. At depth 50 the view reaches 50 x
    // tan(0.5) = 27.3 units to each side and about 20.5 up and down. A centre at 35 is therefore
    // outside, but with radius 10 the sphere reaches in to 25; the vertical cases do the same with
    // 28 and 18. The far plane does not reject a sphere: 20000 lies well beyond 8192 and still
    // counts as visible.
    const struct {
        const char* name;
        sQENBOUNDVOL bound;
        int visible;
    } bounds[] = {
        {"in front", sphere(0, 50, 0, 1), 2},
        {"wholly behind", sphere(0, -50, 0, 10), 0},
        {"straddling the camera", sphere(0, -5, 0, 10), 2},
        {"beyond the far plane", sphere(0, 20000, 0, 10), 2},
        {"far to the right", sphere(500, 50, 0, 10), 0},
        {"far to the left", sphere(-500, 50, 0, 10), 0},
        {"far above", sphere(0, 50, 500, 10), 0},
        {"far below", sphere(0, 50, -500, 10), 0},
        // Centres beyond an edge, sides reaching into the view.
        {"reaching in from the left", sphere(35, 50, 0, 10), 2},
        {"reaching in from the right", sphere(-35, 50, 0, 10), 2},
        {"reaching in from above", sphere(0, 50, 28, 10), 2},
        {"reaching in from below", sphere(0, 50, -28, 10), 2},
    };
    for (auto c : bounds) {
        EXPECT_EQ(ctx_.CheckVisible(&c.bound), c.visible) << c.name;
    }

    // The outputs start at -1 to show that they are written even when the call returns 0. What
    // comes back is an inverted, empty rectangle, each minimum at the far screen edge and each
    // maximum at 0. The order is x0, x1, y0, y1, not corner by corner.
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    sQENBOUNDVOL behind = sphere(0, -50, 0, 10);
    EXPECT_EQ(ctx_.BuildBoundRect(&behind, x0, x1, y0, y1), 0);
    EXPECT_EQ((std::vector<int>{x0, x1, y0, y1}), (std::vector<int>{640, 0, 448, 0}));
    sQENBOUNDVOL front = sphere(0, 100, 0, 10);
    EXPECT_EQ(ctx_.BuildBoundRect(&front, x0, x1, y0, y1), 1);
    EXPECT_LT(x0, 320);
    EXPECT_GT(x1, 320);
    EXPECT_LT(y0, 224);
    EXPECT_GT(y1, 224);
    // A sphere whose near side touches the camera projects without overflowing.
    sQENBOUNDVOL touching = sphere(0, -10, 0, 10);
    EXPECT_EQ(ctx_.BuildBoundRect(&touching, x0, x1, y0, y1), 1);

    // Single points are stricter than spheres: one at depth 100002 is rejected for its distance,
    // although the sphere past the far plane was accepted. At depth 100 the half width is about
    // 54.6, so an x of 1000 is far off the side.
    const struct {
        MTH_VECTOR3 point;
        int onScreen;
    } points[] = {{{0, 100, 0}, 2},
                  {{0, -1, 0}, 0},
                  {{0, 100002, 0}, 0},
                  {{1000, 100, 0}, 0},
                  {{0, 100, -1000}, 0}};
    for (auto c : points) {
        EXPECT_EQ(ps2_sys_PointOnScreen(&c.point), c.onScreen) << c.point.x << " " << c.point.y;
    }
}

TEST_F(ContextTest, WorldTransformAndTheDebugCamera) {
    create();
    lookAlongY();
    ctx_.SetWorldTransform(nullptr);
    // The flag is cleared after the first call, which may set it. A second identity must then
    // leave it at 0, which shows that the redundant update is skipped.
    CRenderer::mbLightChange = 0;
    ctx_.SetWorldTransform(nullptr); // already the identity: the renderer is not touched
    EXPECT_EQ(CRenderer::mbLightChange, 0);
    sMTHMATRIX43 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[3][1] = 50.0f;
    ctx_.SetWorldTransform(&m);
    EXPECT_EQ(CRenderer::mbLightChange, 1);
    sMTHMATRIX43 got;
    ps2_sys_GetWorldTransform(&got);
    EXPECT_EQ(got.m[3][1], 50.0f);
    MTH_VECTOR3 p{0, 50, 0}; // through the world matrix: the target
    ctx_.TrsVector(&p);
    // The world matrix adds 50 to y, so the point at 50 ends up at depth 100.
    EXPECT_NEAR(p.z, 100.0f, 1e-3f);
    // A mirror view's override re-sends the world without changing where things are drawn.
    CRenderer::mbLightChange = 0;
    sMTHMATRIX43 mirror{};
    mirror.m[0][0] = -1.0f;
    mirror.m[1][1] = mirror.m[2][2] = 1.0f;
    // The mirror matrix has no translation. If TrsVector used it, the point at y = 50 would come
    // out at depth 50; the 100 checked below shows that the earlier world matrix still applies.
    ctx_.SetWT_Override(&mirror);
    EXPECT_EQ(CRenderer::mbLightChange, 1);
    p = {0, 50, 0};
    ctx_.TrsVector(&p);
    EXPECT_NEAR(p.z, 100.0f, 1e-3f);

    // With the debug camera on, the renderer keeps its camera; the context follows the game.
    const Vertex3D rendererCamera = *CViewSystem::Current().GetCameraPos();
    MTH_VECTOR3 devFrom{5, 5, 5}, devAt{0, 0, 0};
    ctx_.SetDevCamera(&devFrom, &devAt, 0.0f, 0.0f);
    MTH_VECTOR3 from{0, -30, 0}, at{0, 0, 0};
    ctx_.SetCamera(&from, &at, 0.0f, 1.0f);
    MTH_VECTOR3 got3{};
    ctx_.GetCameraFrom(&got3);
    EXPECT_EQ(got3.y, -30.0f);
    EXPECT_EQ(ctx_.IsPlayerCamera(), 0);
    EXPECT_EQ(CViewSystem::Current().GetCameraPos()->y, rendererCamera.y);
    ctx_.ClearDevCamera();
    // The extra argument of 1 marks the camera as the player's. The call without it left
    // IsPlayerCamera at 0.
    ctx_.SetCamera(&from, &at, 0.0f, 1.0f, 1);
    EXPECT_EQ(CViewSystem::Current().GetCameraPos()->y, -30.0f);
    EXPECT_EQ(ctx_.IsPlayerCamera(), 1);

    // A shearing world matrix: every row of it moves the point.
    sMTHMATRIX43 shear{};
    shear.m[0][0] = shear.m[1][1] = shear.m[2][2] = 1.0f;
    shear.m[0][2] = 0.5f;
    shear.m[2][0] = 0.25f;
    shear.m[3][1] = 50.0f;
    ctx_.SetWorldTransform(&shear);
    // The two off-diagonal terms differ, so a transposed multiply shows up: it would give x = 4 +
    // 0.5 x 8 = 8, where the right result is 4 + 0.25 x 8 = 6.
    MTH_VECTOR3 sheared{4, 10, 8};
    ctx_.TrsVector(&sheared);
    // The world must be the identity again before the second point is projected, because that
    // point is already in world space.
    ctx_.SetWorldTransform(nullptr);
    MTH_VECTOR3 inWorld{6, 60, 10}; // 4 x (1, 0, 0.5) + 10 x (0, 1, 0) + 8 x (0.25, 0, 1) + 50 y
    ctx_.TrsVector(&inWorld);
    EXPECT_NEAR(sheared.x, inWorld.x, 1e-3f);
    EXPECT_NEAR(sheared.y, inWorld.y, 1e-3f);
    EXPECT_NEAR(sheared.z, inWorld.z, 1e-3f);

    // The renderer's camera is the context's view whatever the direction and the roll.
    MTH_VECTOR3 eye{3, -4, 5}, target{-20, 30, 40};
    ctx_.SetCamera(&eye, &target, 0.3f, 1.0f, 1);
    const Matrix4D& camera = *CViewSystem::Current().GetCameraMatrix();
    // Rows 0 to 2 hold the rotation and row 3 the translation. The fourth column is left out of
    // the comparison.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(camera.m[r][c], pPS2Context->View.m[r][c], 1e-4f) << r << "," << c;
        }
    }

    // The world transform outlives the context, so its teardown has to put the identity back;
    // otherwise the translation of an earlier level would be left for the next context.
    ctx_.DestroyGfxContext();
    ps2_sys_GetWorldTransform(&got);
    EXPECT_EQ(got.m[3][1], 0.0f);
    EXPECT_EQ(got.m[1][1], 1.0f);
}

// A context that draws its sky as a register write of its own, so that the list shows where.
class SkyContext : public cGFXCONTEXT_PS2 {
public:
    std::vector<std::string> drawn;
    // Notes the object and the matrix it was given, with the translation cut to whole numbers. The
    // suffix appears if the world transform in force has the same y translation and an unscaled x
    // axis, so a sky drawn before its world matrix was set gives a different string. The UID
    // written to FOGCOL marks the position of the draw in the list.
    int DrawDelMorSky(sQENOBJECT* object, sMTHMATRIX43* m) override {
        sMTHMATRIX43 world{};
        ps2_sys_GetWorldTransform(&world);
        drawn.push_back(
            "sky " + std::to_string(object->UID) + " at " + std::to_string(int(m->m[3][0])) + "," +
            std::to_string(int(m->m[3][1])) + "," + std::to_string(int(m->m[3][2])) +
            (world.m[3][1] == m->m[3][1] && world.m[0][0] == 1.0f ? " as the world" : ""));
        gfxWriteGsReg(GS_FOGCOL, object->UID);
        return 1;
    }
};

using SkyTest = ContextTestOf<SkyContext>;

TEST_F(SkyTest, TheSkyIsDrawnAroundTheCameraBetweenDepthMaskAndUnmask) {
    create();
    MTH_VECTOR3 from{5, -7, 9}, at{5, 10, 9};
    ctx_.SetCamera(&from, &at, 0.0f, 1.0f);
    ctx_.BeginGfxTask();
    // Bit 32 of ZBUF is the depth write mask. The expected strings are built from the shadow
    // register, as the buffer address and format in the lower bits depend on the display; 4E is
    // the register's number and 3D is FOGCOL.
    const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] & ~(1ull << 32);
    char on[32], off[32];
    std::snprintf(on, sizeof on, "4E=%llX", (unsigned long long)zbuf);
    std::snprintf(off, sizeof off, "4E=%llX", (unsigned long long)(zbuf | 1ull << 32));
    uint32_t mark = CDMA::mpCurrVifList->mWrite;
    ps2_sys_DrawSky(); // none set: only the mask and back
    EXPECT_EQ(listEventsOf(mark, {"4E=", "3D="}), (std::vector<std::string>{off, on}));
    EXPECT_TRUE(ctx_.drawn.empty());

    sQENOBJECT sky{};
    sky.UID = 3;
    EXPECT_EQ(ctx_.SetSkyAsDEL(&sky), 1);
    // Taking a new mark leaves the two writes of the sky-less call out of the second comparison.
    mark = CDMA::mpCurrVifList->mWrite;
    ps2_sys_DrawSky();
    EXPECT_EQ(ctx_.drawn, std::vector<std::string>{"sky 3 at 5,-7,9 as the world"});
    EXPECT_EQ(listEventsOf(mark, {"4E=", "3D="}), (std::vector<std::string>{off, "3D=3", on}));
}

using CleanCacheTest = PooledContextTestOf<>;

TEST_F(CleanCacheTest, CleanCacheEmptiesTheDatabaseSlotsAndResetsTheLevelState) {
    std::vector<uint8_t> pixels(16 * 16, 1), palette(1024, 0x40);
    sGDBMAP map = palettedMap16(pixels.data(), palette.data());
    // Measured before the slots are built, so whatever BuildMapSlot allocates has to be back in
    // the pool after CleanCache.
    const int used = pool_.UsedBytes();
    sPS2CONTEXT& s = *pPS2Context;
    for (int slot : {0, 159}) {
        ASSERT_EQ(ps2_sys_BuildMapSlot(&s.MapSlots[slot], &map, 1, int16_t(slot)), 1);
    }
    // A shadow map keeps its description; its other words go.
    PS2_MAPINFO shadowInfo{};
    CPS2_Texture shadowTexture;
    sGDBMAP_REGION region{};
    uint8_t mask = 0;
    PS2_MAPSLOT& shadow = s.MapSlots[kGfxShadowMapSlotBase + 47];
    shadow.info = &shadowInfo;
    shadow.texture = &shadowTexture;
    shadow.regions = &region;
    shadow.texelMask = &mask;
    // The values set from here on differ from the defaults; otherwise a reset that did nothing
    // would pass unnoticed.
    s.DepthBias = 3.0f;
    s.TextScale = 2.0f;
    s.CharSpacing = 4;
    sQENOBJECT light{};
    sQENOBJ_LIGHT lightData{};
    light.Type = QEN_OBJECT_LIGHT;
    light.pTypeData = &lightData;
    ctx_.RegisterLight(&light);
    ASSERT_EQ(s.Lights[0], &light);
    gbFirstDrawSky = 0;
    uint8_t vertexPool[16];
    gpDelMor->VertexPool[0] = gpDelMor->VertexPool[1] = vertexPool;

    EXPECT_EQ(ctx_.CleanCache(), 1);
    EXPECT_EQ(pool_.UsedBytes(), used);
    EXPECT_EQ(s.MapSlots[0].info, nullptr);
    EXPECT_EQ(s.MapSlots[159].texture, nullptr);
    EXPECT_EQ(shadow.info, &shadowInfo);
    EXPECT_EQ(shadow.texture, nullptr);
    EXPECT_EQ(shadow.regions, nullptr);
    EXPECT_EQ(shadow.texelMask, nullptr);
    EXPECT_EQ(s.DepthBias, 0.0f);
    EXPECT_EQ(s.TextScale, 1.0f);
    EXPECT_EQ(s.CharSpacing, 1);
    EXPECT_EQ(s.Lights[0], nullptr);
    EXPECT_EQ(gbFirstDrawSky, 1);
    EXPECT_EQ(gpDelMor->VertexPool[0], nullptr) << "the next level's scratch buffer gives it";
    EXPECT_EQ(gpDelMor->VertexPool[1], nullptr);
    // shadowInfo is a local that ends with this test body, while the context lives on until the
    // fixture's teardown. The slot must not keep pointing at it.
    shadow.info = nullptr;
}

// The packet's A+D writes, in order, from the scratchpad.
std::vector<std::pair<uint64_t, uint64_t>> loadingBarWrites() {
    // An A+D quadword holds the data in its low 64 bits and the register number in the high ones,
    // so each pair is swapped to (register, value). Quadword 0 is the DMA tag with its VIF codes
    // and quadword 1 the GIF tag, so the 17 writes are quadwords 2 to 18.
    const auto* q = reinterpret_cast<const uint64_t*>(hostScratchpad());
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (int i = 2; i < 19; ++i) {
        out.emplace_back(q[2 * i + 1], q[2 * i]);
    }
    return out;
}

// Packs an RGBAQ value: one byte each for red, green, blue and alpha from the bottom up, and Q =
// 1.0 as float bits in the upper half.
uint64_t colour(uint64_t r, uint64_t g, uint64_t b, uint64_t a) {
    return r | g << 8 | b << 16 | a << 24 | uint64_t(0x3F800000) << 32;
}
// Vertex positions are fixed point with four fraction bits, hence the factor of 16. Depth stays 0
// in the upper half.
uint64_t xy(uint64_t x, uint64_t y) {
    return x * 16 | y * 16 << 16;
}

TEST_F(ContextTest, LoadingBarPacketIsExact) {
    create();
    ps2_sys_DrawLoadingBar(385, 353, 601, 374, 0x10204000, 0x90A0C000, 0.5f);
    const auto* w = reinterpret_cast<const uint32_t*>(hostScratchpad());
    // CNT of 18 quadwords, NOP, DIRECTHL of 18; the GIF tag: 17 A+D writes, EOP, PACKED.
    EXPECT_EQ(w[0], 0x10000000u | 18);
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(w[2], 0u);
    EXPECT_EQ(w[3], 0x51000000u | 18);
    const auto* q = reinterpret_cast<const uint64_t*>(hostScratchpad());
    EXPECT_EQ(q[2], 17ull | 1ull << 15 | 1ull << 60);
    EXPECT_EQ(q[3], 0xEull);
    // Drawing coordinates are centred on 2048, so the screen's left edge lies at 2048 - 320 = 1728
    // and its top at 2048 - 224 = 1824.
    const uint64_t X = 2048 - 320, Y = 2048 - 224;
    // Half way: colour half way from start to end, alpha 48 + 103.
    const uint64_t start = colour(0x10, 0x20, 0x40, 48), mid = colour(0x50, 0x60, 0x80, 151);
    // At one half the bar ends at 385 + 216 / 2 = 493. Its four vertices form a Gouraud-shaded
    // strip, top left, top right, bottom left, bottom right, so the colour runs from left to
    // right. The state comes before the vertices and the last three writes set frame, scissor and
    // PRMODECONT for what follows; scissor limits are inclusive, hence 639 and 447.
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {GS_FRAME_1, 10ull << 16 | 10ull << 24},
        {GS_ZBUF_1, 1ull << 32},
        {GS_TEST_1, 0x30000},
        {GS_SCISSOR_1, 639ull << 16 | 447ull << 48},
        {GS_PRMODECONT, 1},
        {GS_PRIM, 0x0C},
        {GS_RGBAQ, start},
        {GS_XYZ2, xy(385 + X, 353 + Y)},
        {GS_RGBAQ, mid},
        {GS_XYZ2, xy(493 + X, 353 + Y)},
        {GS_RGBAQ, start},
        {GS_XYZ2, xy(385 + X, 374 + Y)},
        {GS_RGBAQ, mid},
        {GS_XYZ2, xy(493 + X, 374 + Y)},
        {GS_FRAME_1, 70ull | 10ull << 16},
        {GS_SCISSOR_1, 1023ull << 16 | 1023ull << 48},
        {GS_PRMODECONT, 0},
    };
    EXPECT_EQ(loadingBarWrites(), expected);
    // The end tag closes the chain.
    EXPECT_EQ(w[76], 0x70000000u);
}

TEST_F(ContextTest, LoadingBarFillsTheFrontBufferInCallOrder) {
    create();
    const int top = 353, bottom = 374, left = 385, right = 601, mid = (top + bottom) / 2;
    // Reads the picture as it is displayed, so each call sees what the latest bar left there. Red
    // is in bits 16 to 23 of the pixel.
    auto red = [&](int x) { return int((gs().readOut().at(x, mid) >> 16) & 0xFF); };
    // Two pixels left of the bar nothing is drawn, which makes this the background to compare
    // with.
    const uint32_t outside = gs().readOut().at(left - 2, mid);

    // Nothing at 0 (a bar of no width); half the width at one half; clamped beyond 1.
    ps2_sys_DrawLoadingBar(left, top, right, bottom, 0xF0000000, 0xF0000000, -1.0f);
    EXPECT_EQ(gs().readOut().at(left + 1, mid), outside);
    // Half of 216 pixels is 108, so left + 100 is filled and left + 112 is not. The tolerance of
    // 12 allows for a 16-bit frame buffer, where a colour channel moves in steps of 8.
    ps2_sys_DrawLoadingBar(left, top, right, bottom, 0xF0000000, 0xF0000000, 0.5f);
    EXPECT_NEAR(red(left + 1), 0xF0, 12);
    EXPECT_NEAR(red(left + 100), 0xF0, 12);
    EXPECT_EQ(gs().readOut().at(left + 112, mid), outside);
    // Full: red to green, reaching the end colour at the right edge.
    ps2_sys_DrawLoadingBar(left, top, right, bottom, 0xF0000000, 0x00F00000, 7.0f);
    EXPECT_NEAR(red(left + 1), 0xF0, 12);
    EXPECT_NEAR(red(right - 1), 0, 12);
    EXPECT_NEAR(int((gs().readOut().at(right - 1, mid) >> 8) & 0xFF), 0xF0, 12);
    EXPECT_NEAR(red((left + right) / 2), 0x78, 16);

    // The shell's full bar: both colour words 255, the later call's pixels win.
    ps2_sys_UpdateLoadingBar(256);
    // A colour word carries red, green and blue in its upper three bytes, so 255 means black.
    // Black over the bright bar shows that the later call replaced it; the mask ignores the low
    // four bits of each channel.
    EXPECT_EQ(gs().readOut().at(left + 1, mid) & 0xF0F0F0, 0u);
    EXPECT_EQ(gs().readOut().at(right - 1, mid) & 0xF0F0F0, 0u);
}

} // namespace
