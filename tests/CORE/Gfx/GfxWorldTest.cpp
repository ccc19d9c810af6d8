#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxSceneServices.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Isp.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_XGone.h"
#include "ContextFixture.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Host/Gs/GsFrame.h"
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

namespace {

// A part of a zone cache: a quad of two triangles at y = 10 around x (behind the eye when
// not visible).
struct PartDef {
    uint32_t mapSlot = 255;
    uint32_t shadow = 255;
    uint32_t group = 0;
    float x = 0;
    bool visible = true;
    uint32_t colour = 0x80808080u;
};

class ZoneDrawTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        savedPool_ = KELT.gfxContext.pools[0];
        KELT.gfxContext.pools[0] = &pool_; // the map-slot builder's pool
        ctx_.BeginGfxTask();
        g_VBList.ClearList();
        giNextVB = 0;
        iNumDynShZoneParts = 0;
        ctx_.ISP_Begin();
    }
    void TearDown() override {
        g_VBList.ClearList();
        giNextVB = 0;
        iNumDynShZoneParts = 0;
        for (int slot : textured_) {
            pPS2Context->MapSlots[slot] = {};
        }
        KELT.gfxContext.pools[0] = savedPool_;
        WorldTest::TearDown();
    }
    ZoneCache* cache(const std::vector<PartDef>& defs) {
        auto* c = static_cast<ZoneCache*>(alloc(sizeof(ZoneCache)));
        c->PartCount = uint32_t(defs.size());
        c->pParts = static_cast<ZonePart*>(alloc(defs.size() * sizeof(ZonePart)));
        for (size_t i = 0; i < defs.size(); ++i) {
            const PartDef& d = defs[i];
            ZonePart& p = c->pParts[i];
            p.MapSlot = d.mapSlot;
            p.ShadowMap = d.shadow;
            p.LightGroup = d.group;
            const float y = d.visible ? 10.0f : -10.0f;
            p.Bound.WCenter = {d.x, y, 0};
            p.Bound.WRadius = 1.5f;
            p.VB.Create(6, VB_POSITIONS | VB_COLOURS | VB_UVS, 0, &pool_, "zone", 0, nullptr);
            const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c2 : corners) {
                p.VB.AddVertex({d.x + c2[0], y, c2[1]}, 0.0f, 0.0f, d.colour, 0, 0, nullptr);
            }
            p.VB.Optimise(8.0f, 8.0f, "zone");
        }
        return c;
    }
    void* alloc(size_t bytes) {
        void* p = memxAllocate(int(bytes), "test", __FILE__, __LINE__, &pool_);
        std::memset(p, 0, bytes);
        return p;
    }
    static void hang(sISPZONEPORTALS& zone, ZoneCache* c) { zone.DrawCache = hostAddr(c); }
    // Gives slots one shared 16 x 16 texture so that the lists keep them apart.
    void texture(std::initializer_list<int> slots) {
        static std::vector<uint8_t> pixels(256, 1), palette(1024, 0x80);
        sGDBMAP map = palettedMap16(pixels.data(), palette.data());
        PS2_MAPSLOT built{};
        ASSERT_EQ(ps2_sys_BuildMapSlot(&built, &map, 1, 3), 1);
        built.info->Flags |= MAPINFO_LOD_SET;
        for (int slot : slots) {
            pPS2Context->MapSlots[slot] = built;
            textured_.push_back(slot);
        }
    }
    // Instances queued in the lit or environment table for a slot.
    int queued(int table, const PS2_MAPSLOT* slot) const {
        const CVBList::SBucket* b = table == CVBList::kLit ? g_VBList.Lit : g_VBList.Env;
        const int n = table == CVBList::kLit ? g_VBList.LitCount : g_VBList.EnvCount;
        for (int i = 0; i < n; ++i) {
            if (b[i].pSlot == slot) {
                return b[i].Count;
            }
        }
        return 0;
    }
    PS2_MAPSLOT* slot(int i) const { return &pPS2Context->MapSlots[i]; }

    std::vector<int> textured_;
    sMEMX* savedPool_ = nullptr;
};

TEST_F(ZoneDrawTest, StaticPartsQueueWithTheirShadowPassUnlessNightVisionIsOn) {
    texture({0, 3, 162});
    sISPZONEPORTALS zone{};
    hang(zone, cache({{3, 255}, {255, 2}, {0x85, 255}, {3, 255, 0, 0, false}}));
    EXPECT_EQ(ctx_.ISP_DrawZone(&zone, 0), 1);
    EXPECT_EQ(queued(CVBList::kLit, slot(3)), 1);
    EXPECT_EQ(queued(CVBList::kLit, slot(0)), 1); // 255 stands for slot 0
    EXPECT_EQ(queued(CVBList::kEnv, slot(162)), 1);
    EXPECT_EQ(giNextVB, 3); // the bit-7 part and the one behind the eye are left out

    g_VBList.ClearList();
    giNextVB = 0;
    ctx_.SetNightVision(1);
    ctx_.ISP_DrawZone(&zone, 0);
    EXPECT_EQ(queued(CVBList::kLit, slot(0)), 1);
    EXPECT_EQ(g_VBList.EnvCount, 0);
    ctx_.SetNightVision(0);

    // The engine's display state hides the zones.
    g_VBList.ClearList();
    giNextVB = 0;
    engine().DisplayState = 2;
    EXPECT_EQ(ctx_.ISP_DrawZone(&zone, 0), 0);
    EXPECT_EQ(giNextVB, 0);
}

TEST_F(ZoneDrawTest, LitPartsOfTheZonesFirstBrightGroupWaitForTheEnd) {
    texture({3, 4});
    ctx_.SetDLightColor(5, 0x80000000u); // red half way: lit
    ctx_.SetDLightColor(6, 0x7F7F7FFFu); // dark
    ctx_.SetDLightColor(7, 0x000080FFu); // blue: lit, but not the zone's first lit group
    sISPZONEPORTALS zone{};
    ZoneCache* c = cache({{3}, {4, 255, 6}, {4, 255, 5}, {3}, {4, 255, 7}, {4, 255, 5}});
    hang(zone, c);
    ctx_.ISP_DrawZone(&zone, 0);
    EXPECT_EQ(queued(CVBList::kLit, slot(3)), 1); // statics after the first lit part wait out
    EXPECT_EQ(queued(CVBList::kLit, slot(4)), 0);
    ASSERT_EQ(iNumDynShZoneParts, 2);
    EXPECT_EQ(pDynShZoneParts[0], &c->pParts[2]);
    EXPECT_EQ(pDynShZoneParts[1], &c->pParts[5]);

    ctx_.ISP_End();
    EXPECT_EQ(iNumDynShZoneParts, 0);
    EXPECT_EQ(giNextVB, 0);
    EXPECT_EQ(gbIs3DStage, 0);

    // Any one of red, green and blue exactly half way lights its group.
    for (uint32_t colour : {0x80000000u, 0x00800000u, 0x00008000u}) {
        SCOPED_TRACE(colour);
        ctx_.SetDLightColor(8, colour);
        sISPZONEPORTALS one{};
        hang(one, cache({{4, 255, 8}}));
        ctx_.ISP_DrawZone(&one, 0);
        EXPECT_EQ(iNumDynShZoneParts, 1);
        ctx_.ISP_End();
    }
}

TEST_F(ZoneDrawTest, TheTwoHundredFiftySeventhLitPartIsDropped) {
    ctx_.SetDLightColor(5, 0xFFFFFFFFu);
    sISPZONEPORTALS zone{};
    ZoneCache* c = cache({{0, 255, 5}});
    // Every part shares the first one's buffer: only queued, never released.
    ZoneCache* many = static_cast<ZoneCache*>(alloc(sizeof(ZoneCache)));
    many->PartCount = 257;
    many->pParts = static_cast<ZonePart*>(alloc(257 * sizeof(ZonePart)));
    for (int i = 0; i < 257; ++i) {
        many->pParts[i] = c->pParts[0];
    }
    hang(zone, many);
    ctx_.ISP_DrawZone(&zone, 0);
    EXPECT_EQ(iNumDynShZoneParts, kIspMaxLitParts);
    EXPECT_EQ(pDynShZoneParts[255], &many->pParts[255]);
    ctx_.ISP_End();
    EXPECT_EQ(iNumDynShZoneParts, 0);
}

TEST_F(ZoneDrawTest, IndicesTheSlotsCannotHoldAreRefusedOnce) {
    ctx_.SetDLightColor(5, 0xFFFFFFFFu);
    sISPZONEPORTALS zone{};
    hang(zone, cache({{0x100}, {3, 48}, {3, 255, 33}, {3, 255, 200}}));
    TraceRecorder trace;
    for (int frame = 0; frame < 2; ++frame) {
        ctx_.ISP_DrawZone(&zone, 0);
        ctx_.ISP_End();
    }
    EXPECT_EQ(trace.count("zone part map slot 256 refused"), 1);
    EXPECT_EQ(trace.count("zone part shadow map 48 refused"), 1);
    EXPECT_EQ(trace.count("zone part light group 33 refused"), 1);
    EXPECT_EQ(trace.count("zone part light group 200 refused"), 1);
    EXPECT_EQ(iNumDynShZoneParts, 0);
}

TEST_F(ZoneDrawTest, DeleteCacheGivesTheBuiltCachesBack) {
    WorldBuilder w;
    const float a[3] = {0, 0, 0}, b[3] = {10, 10, 10}, c[3] = {20, 10, 10};
    w.Zone(a, b);
    w.Zone(b, c);
    sISPHEADER* header = w.Install(&pool_);
    ASSERT_EQ(pISP, header);
    const int before = memxGetUsedMem(&pool_);
    hang(*qenISP_GetZone(0), cache({{3}}));
    hang(*qenISP_GetZone(1), cache({{3}, {4}}));

    // Caches nobody marked built stay.
    ctx_.ISP_DeleteCache();
    EXPECT_NE(qenISP_GetZone(0)->DrawCache, 0u);

    TraceRecorder trace;
    ctx_.ISP_ResetCache();
    EXPECT_TRUE(trace.contains("PS2 Partial stub: ISP_ResetCache shadow maps"));
    ctx_.ISP_DeleteCache();
    EXPECT_EQ(qenISP_GetZone(0)->DrawCache, 0u);
    EXPECT_EQ(qenISP_GetZone(1)->DrawCache, 0u);
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
    EXPECT_FALSE(trace.contains("Memory leaks ahead..."));

    // Built for another header: traced, and the current one's caches still go; from a
    // packer the pointers go but not the blocks.
    hang(*qenISP_GetZone(0), cache({{3}}));
    const int withCache = memxGetUsedMem(&pool_);
    ctx_.ISP_ResetCache();
    pPS2Context->pCachedWorld = nullptr;
    gbLoadFromPacker = 1;
    ctx_.ISP_DeleteCache();
    gbLoadFromPacker = 0;
    EXPECT_TRUE(trace.contains("Memory leaks ahead..."));
    EXPECT_EQ(qenISP_GetZone(0)->DrawCache, 0u);
    EXPECT_EQ(memxGetUsedMem(&pool_), withCache);
    qenISP_Set(nullptr);
}

TEST_F(ZoneDrawTest, VolumesQueueTheirBuffersWithTheirMatrix) {
    texture({5});
    sXGVertex points[4] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    sXGEdge edges[4] = {};
    sQENOBJECT object{};
    sQENOBJ_XGONE v{};
    object.Type = QEN_OBJECT_XGONE;
    object.pTypeData = &v;
    v.Vertices = points;
    v.Edges = edges;
    v.VertexCount = 4;
    v.Height = 1.0f;
    v.Infos.BandMap = 5;
    v.Infos.SideMap[0] = 0xFF; // a negative slot byte: untextured
    v.Infos.SideOpen[1] = 1;   // no top cap
    v.XForm.Ref.m[0][0] = v.XForm.Ref.m[1][1] = v.XForm.Ref.m[2][2] = 1.0f;
    v.XForm.Ref.m[3][1] = 10.0f;
    v.Bound.WCenter = {1, 10, 1};
    v.Bound.WRadius = 2.0f;

    engine().DrawMask = 4;
    ctx_.DrawDisplayCache(&object);
    EXPECT_EQ(v.DCData, nullptr);
    engine().DrawMask = 0;
    ctx_.DrawDisplayCache(&object);
    ASSERT_NE(v.DCData, nullptr);
    EXPECT_EQ(queued(CVBList::kLit, slot(5)), 1);
    EXPECT_EQ(queued(CVBList::kLit, &g_VBList.Untextured), 1);
    EXPECT_EQ(giNextVB, 2);
    EXPECT_EQ(gVB[0].MatrixCopy.m[3][1], 10.0f);
    EXPECT_EQ(gVB[0].pVB->Header()->RenderFlags & VB_INSTANCED, VB_INSTANCED);
}

class ZoneFrameTest : public ZoneDrawTest {
protected:
    void SetUp() override {
        ZoneDrawTest::SetUp();
        setNtsc();
        CRenderer::BeginScene();
        gbDoVSync = 0;
    }
    // Two zones of one textured quad each (a grey map), left and right of the screen's
    // centre. The parts' bounds face the camera; the quads are given in clip space, the
    // renderer mapping them to the screen as they stand.
    // The right one as a lit part when asked, which waits for the end of the world.
    GsFrame drawTwoZones(bool rightLit = false) {
        texture({5});
        ctx_.SetDLightColor(5, 0xFFFFFFFFu);
        sISPZONEPORTALS zones[2] = {};
        hang(zones[0], screenQuad(-0.5f, 0x80202080u));
        ZoneCache* right = screenQuad(0.5f, 0x80802020u);
        right->pParts[0].LightGroup = rightLit ? 5 : 0;
        hang(zones[1], right);
        ctx_.ISP_Begin();
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        CRenderer::SetLocalToScreenMatrix(const_cast<float*>(identity));
        ctx_.ISP_DrawZone(&zones[0], 0);
        ctx_.ISP_DrawZone(&zones[1], 0);
        ctx_.ISP_End();
        return present();
    }
    ZoneCache* screenQuad(float x, uint32_t colour) {
        ZoneCache* c = cache({{5}});
        CVertexBuffer& vb = c->pParts[0].VB;
        vb.Destroy();
        vb.Create(6, VB_POSITIONS | VB_COLOURS | VB_UVS, 0, &pool_, "zone", 0, nullptr);
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto& k : corners) {
            vb.AddVertex({x + 0.2f * k[0], 0.2f * k[1], 0.0f}, 0.5f + 0.5f * k[0],
                         0.5f + 0.5f * k[1], colour, 0, 0, nullptr);
        }
        vb.Optimise(8.0f, 8.0f, "zone");
        return c;
    }
};

TEST_F(ZoneFrameTest, ALitPartDrawnAfterTheStaticOnesGivesTheSamePicture) {
    EXPECT_EQ(gsFrameHash(drawTwoZones(true)), 8509963335388720100ull);
}

TEST_F(ZoneFrameTest, TwoZonesGiveAStableFrame) {
    const GsFrame first = drawTwoZones();
    // Clip x -0.5 and 0.5 are a quarter of the width either side of the centre.
    const uint32_t left = first.at(160, 224), right = first.at(480, 224);
    EXPECT_NE(left, 0u);
    EXPECT_NE(right, 0u);
    EXPECT_NE(left, right);
    EXPECT_EQ(first.at(320, 224), 0u) << "nothing between the quads";
    EXPECT_EQ(gsFrameHash(first), 8509963335388720100ull);
}

} // namespace
