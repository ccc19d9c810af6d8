#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Hash.h"
#include "CORE/Gfx/GfxSceneServices.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Isp.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "ContextFixture.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

class WorldTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        create();
        lookAlongY();
        ctx_.ISP_Begin();
    }
    void TearDown() override {
        qenEngine = savedEngine_;
        pISP = nullptr;
        ps2_sys_SetLevelDirHash(0);
        ContextTest::TearDown();
    }
    sQENENGINE& engine() {
        if (!engine_) {
            engine_ = std::make_unique<sQENENGINE>();
            qenEngine = engine_.get();
        }
        return *engine_;
    }
    // The screen rectangle of points as TrsVector projects them.
    std::vector<int> screenBox(std::vector<MTH_VECTOR3> points) {
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (MTH_VECTOR3 p : points) {
            ctx_.TrsVector(&p);
            x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x);
            y0 = std::fmin(y0, p.y), y1 = std::fmax(y1, p.y);
        }
        return {int(x0), int(x1), int(y0), int(y1)};
    }

    sQENENGINE* savedEngine_ = qenEngine;
    std::unique_ptr<sQENENGINE> engine_;
};

std::vector<int> clipPortal(cGFXCONTEXT_PS2& ctx, std::vector<MTH_VECTOR3> points, int* result) {
    std::vector<int> r(4);
    *result = ctx.ISP_ClipPortal(points.data(), int(points.size()), &r[0], &r[1], &r[2], &r[3]);
    return r;
}

const std::vector<int> kNoRect = {0x7FFFFFFF, int(0x80000001u), 0x7FFFFFFF, int(0x80000001u)};

TEST_F(WorldTest, PortalInFrontProjectsToItsScreenBox) {
    const std::vector<MTH_VECTOR3> quad = {{-2, 10, -1}, {2, 10, -1}, {2, 10, 1}, {-2, 10, 1}};
    int result = 0;
    EXPECT_EQ(clipPortal(ctx_, quad, &result), screenBox(quad));
    EXPECT_EQ(result, 1);

    // A portal wider than the view is clamped to the viewport.
    const std::vector<MTH_VECTOR3> wide = {
        {-200, 10, -100}, {200, 10, -100}, {200, 10, 100}, {-200, 10, 100}};
    EXPECT_EQ(clipPortal(ctx_, wide, &result), (std::vector<int>{0, 639, 0, 447}));
}

TEST_F(WorldTest, PortalsBehindTooSmallOrTooLargeGiveNoRectangle) {
    int result = 1;
    const std::vector<MTH_VECTOR3> behind = {{-2, -10, -1}, {2, -10, -1}, {2, -10, 1}};
    EXPECT_EQ(clipPortal(ctx_, behind, &result), kNoRect);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clipPortal(ctx_, {{0, 10, 0}, {1, 10, 0}}, &result), kNoRect);
    EXPECT_EQ(result, 0);

    // 63 points are clipped, 64 and more are refused with a trace.
    auto circle = [](int n) {
        std::vector<MTH_VECTOR3> points;
        for (int i = 0; i < n; ++i) {
            const float a = 6.2831853f * float(i) / float(n);
            points.push_back({std::cos(a), 10.0f, std::sin(a)});
        }
        return points;
    };
    clipPortal(ctx_, circle(63), &result);
    EXPECT_EQ(result, 1);
    TraceRecorder trace;
    clipPortal(ctx_, circle(64), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(clipPortal(ctx_, circle(70), &result), kNoRect);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(trace.count("portal of 70 points refused"), 1);
}

TEST_F(WorldTest, PortalCrossingTheCameraPlaneIsCutAtTheNearPlane) {
    // Half of the quad is behind the eye: the cut edge lies at depth 0.0001, far off to the
    // side (world +x is on the left of this view) and above and below the screen.
    const std::vector<MTH_VECTOR3> quad = {{1, -5, -1}, {1, 5, -1}, {1, 5, 1}, {1, -5, 1}};
    int result = 0;
    const std::vector<int> r = clipPortal(ctx_, quad, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(r, (std::vector<int>{0, screenBox({{1, 5, 1}})[0], 0, 447}));

    // A zig-zag crossing the plane at every edge needs more room than its point count.
    std::vector<MTH_VECTOR3> zigzag;
    for (int i = 0; i < 63; ++i) {
        zigzag.push_back({float(i) * 0.1f - 3.0f, (i % 2) ? 5.0f : -5.0f, float(i % 3) - 1.0f});
    }
    clipPortal(ctx_, zigzag, &result);
    EXPECT_EQ(result, 1);
}

TEST_F(WorldTest, SpheresBehindInFrontAndAcrossTheNearPlane) {
    std::vector<int> r(4);
    float zNear = 0, zFar = 0;
    EXPECT_EQ(ctx_.ISP_ClipSphere({0, -20, 0}, 4.0f, &r[0], &r[1], &r[2], &r[3], &zNear, &zFar), 0);
    EXPECT_EQ(r, (std::vector<int>{639, 0, 447, 0}));
    EXPECT_FLOAT_EQ(zNear, -22.0f);
    EXPECT_FLOAT_EQ(zFar, -18.0f);

    EXPECT_EQ(ctx_.ISP_ClipSphere({0, 20, 0}, 4.0f, &r[0], &r[1], &r[2], &r[3], nullptr, nullptr),
              1);
    // The box of the near face's corners, offset by the radius in view space (whose y is
    // world z times the screen's aspect scale).
    const float z = 2.0f / pPS2Context->ScreenScaleY;
    EXPECT_EQ(r, screenBox({{-2, 18, -z}, {2, 18, z}}));

    // Across the near plane: the near face is raised to 0.0001 and the box clamped inside
    // the viewport's border.
    EXPECT_EQ(ctx_.ISP_ClipSphere({0, 1, 0}, 4.0f, &r[0], &r[1], &r[2], &r[3], &zNear, &zFar), 1);
    EXPECT_FLOAT_EQ(zNear, -1.0f);
    EXPECT_FLOAT_EQ(zFar, 3.0f);
    EXPECT_EQ(r, (std::vector<int>{1, 638, 1, 446}));
}

TEST_F(WorldTest, MainPortalAndDepthAndVisibility) {
    std::vector<int> r(4);
    EXPECT_EQ(ctx_.ISP_GetMainPortal(&r[0], &r[1], &r[2], &r[3]), 1);
    EXPECT_EQ(r, (std::vector<int>{0, 639, 0, 447})); // min x, max x, min y, max y

    ctx_.ISP_SetCurrentDepth(3);
    EXPECT_EQ(ctx_.ISP_GetCurrentDepth(), 3);
    ctx_.ISP_SetVisible(0);
    EXPECT_EQ(pPS2Context->WorldHidden & 1, 1u);
    ctx_.ISP_SetVisible(5);
    EXPECT_EQ(pPS2Context->WorldHidden & 1, 0u);
}

TEST_F(WorldTest, TransformMovesTheClipsIntoTheObjectsSpace) {
    sMTHMATRIX43 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[3][1] = 10.0f; // ten units further along the view
    const std::vector<MTH_VECTOR3> quad = {{-2, 0, -1}, {2, 0, -1}, {2, 0, 1}, {-2, 0, 1}};
    int result = 0;
    // With the world transform cleared only ViewMat moves the points.
    ctx_.ISP_SetTransform(&m, 0);
    ctx_.SetWorldTransform(nullptr);
    const std::vector<int> moved = clipPortal(ctx_, quad, &result);
    ctx_.ISP_SetTransform(nullptr, 0);
    EXPECT_EQ(moved, screenBox({{-2, 10, -1}, {2, 10, 1}}));
    EXPECT_EQ(clipPortal(ctx_, quad, &result), kNoRect);
}

TEST_F(WorldTest, SetSeedsEachLightGroupFromItsFirstLight) {
    struct Light {
        sQENOBJECT object{};
        sQENOBJ_LIGHT data{};
    } lights[4];
    const uint8_t groups[4] = {5, 5, 32, 33};
    for (int i = 0; i < 4; ++i) {
        lights[i].object.pTypeData = &lights[i].data;
        lights[i].data.DLightGroup = groups[i];
        lights[i].data.Color[0] = uint8_t(0x10 * (i + 1));
        lights[i].data.Color[1] = 0x22;
        lights[i].data.Color[2] = 0x33;
        pPS2Context->Lights[10 + i] = &lights[i].object;
    }
    ctx_.ISP_Set(nullptr);
    EXPECT_EQ(ctx_.GetDLightColor(5), 0x102233FFu);
    EXPECT_EQ(ctx_.GetDLightColor(32), 0x302233FFu);
    EXPECT_EQ(ctx_.GetDLightColor(4), 0u);
    EXPECT_EQ(pPS2Context->DLightColors[0], 0u);
}

TEST_F(WorldTest, FilterOverridesOfTheDemoLevelAndTheEngine) {
    PS2_MAPINFO infos[kGfxMapSlots] = {};
    for (int i = 0; i < kGfxMapSlots; ++i) {
        pPS2Context->MapSlots[i].info = &infos[i];
    }
    ps2_sys_SetLevelDirHash(hashDWordEncodeUppercase("korvel"));
    PS2_MAPSLOT& s26 = pPS2Context->MapSlots[26];
    EXPECT_EQ(HasMipmapOveride(26), 1);
    EXPECT_FLOAT_EQ(s26.K, -5.0f);
    EXPECT_EQ(s26.L, 0);
    EXPECT_EQ(infos[26].Flags & MAPINFO_LOD_SET, MAPINFO_LOD_SET);
    for (int slot : {26, 32, 33, 34}) {
        EXPECT_EQ(HasTrilinearOveride(slot), 1) << slot;
    }
    EXPECT_EQ(HasTrilinearOveride(27), 0);
    EXPECT_EQ(HasMipmapOveride(27), 0);
    EXPECT_EQ(infos[27].Flags, 0);

    // The engine's configuration comes first; slots past its 160 have none.
    sQENENGINE& e = engine();
    e.MapSlotCfg[27] = {1 | 2, 30.0f};
    EXPECT_EQ(HasMipmapOveride(27), 1);
    EXPECT_FLOAT_EQ(pPS2Context->MapSlots[27].K, -3.0f);
    EXPECT_EQ(HasTrilinearOveride(27), 1);
    EXPECT_EQ(HasTrilinearOveride(200), 0);
    EXPECT_EQ(HasMipmapOveride(200), 0);

    // Another level: only the engine's values; an empty slot needs no work; no slot at all.
    ps2_sys_SetLevelDirHash(hashDWordEncodeUppercase("OTHER"));
    EXPECT_EQ(HasTrilinearOveride(26), 0);
    EXPECT_EQ(HasMipmapOveride(26), 0);
    pPS2Context->MapSlots[40].info = nullptr;
    EXPECT_EQ(HasMipmapOveride(40), 1);
    EXPECT_EQ(HasTrilinearOveride(40), 0);
    EXPECT_EQ(gfxGetMapSlot(-1), nullptr);
    EXPECT_EQ(gfxGetMapSlot(256), nullptr);
    EXPECT_EQ(gfxGetMapSlot(255), &pPS2Context->MapSlots[255]);
    for (PS2_MAPSLOT& slot : pPS2Context->MapSlots) {
        slot.info = nullptr;
    }
}

} // namespace
