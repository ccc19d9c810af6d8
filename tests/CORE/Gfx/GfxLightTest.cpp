/*
 * Exercises the light registry, zone shading, light-map blocks, the choice of lights for each
 * model and the setup of materials and lights for drawing. Every LightTest creates a context on
 * its own memory pool, and hand-built lights, zones and models reach the code by raw pointer,
 * through the registry or global tables. SetupLights turns those tables into a model's light
 * cache, while other tests fill a cache by hand and pass it to the face lighting or the renderer.
 * The globals outlive each test's locals, so TearDown must reset them.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_ME.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_XGone.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"
#include "support/GfxDevice.h"
#include "support/TraceRecorder.h"

namespace {

// A light object with its record, not owned by any engine.
struct Light {
    sQENOBJECT object{};
    sQENOBJ_LIGHT data{};
    // The object points at the record beside it, so a copied or moved Light would still refer to
    // the old one. The tests therefore size their vectors once and never grow them.
    Light(MTH_VECTOR3 p = {}, float range = 10.0f, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0,
          uint16_t flags = 0) {
        object.Type = QEN_OBJECT_LIGHT;
        object.pTypeData = &data;
        data.Position = p;
        data.Range = range;
        data.Exposition = 1.0f;
        data.Flags = flags;
        data.Color[0] = r;
        data.Color[1] = g;
        data.Color[2] = b;
        // A slot of -1 means the light is not in the registry.
        data.GfxSlot = -1;
    }
};

class LightTest : public GfxDeviceTest {
protected:
    // The order matters: the base fixture comes first, then the pool, then the context that is
    // created on that pool.
    void SetUp() override {
        GfxDeviceTest::SetUp();
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, 4 * 1024 * 1024, 16);
        DV_Version_Type = 0;
        ASSERT_EQ(ctx_.Create(&pool_, 0, 640, 448, 0, 0, nullptr, 0, 0), 1);
    }
    // Zone tables and the light matrix may still point at locals of the finished test, so they are
    // cleared first. The context goes before the pool it was created on, and only while it is
    // still the current one.
    void TearDown() override {
        pISP = nullptr;
        pZoneBound = nullptr;
        pStaticLights = nullptr;
        pStaticLightCount = nullptr;
        qenEngine = savedEngine_;
        gpLightMatrix = nullptr;
        sncglobalframecount = 0;
        if (pGfxContext == &ctx_) {
            ctx_.DestroyGfxContext();
        }
        memxRelease(&pool_);
        GfxDeviceTest::TearDown();
    }
    // A light-map pool of the given number of blocks, owned by the context.
    sSAT* installLightMapPool(int blocks) {
        const int bytes = satBYTES(blocks, sizeof(sPS2LIGHTMAPBLOCK));
        auto* pool = static_cast<sSAT*>(memxAllocate(bytes, "LM", __FILE__, __LINE__, &pool_));
        satINIT(pool, blocks, sizeof(sPS2LIGHTMAPBLOCK));
        pPS2Context->pLightMapBlock = pool;
        return pool;
    }

    // A level engine that has a world (or not), running.
    void loadWorld(bool withWorld) {
        engine_ = std::make_unique<sQENENGINE>();
        engine_->pWorld = withWorld ? &world_ : nullptr;
        engine_->Flags = QEN_ENFLAG_RUNNING;
        // A second call frees the earlier engine, so the global has to be moved to the new one
        // here.
        qenEngine = engine_.get();
    }

    sMEMX pool_{};
    cGFXCONTEXT_PS2 ctx_;
    // Taken when the fixture is constructed, before a test can replace the engine, so that
    // TearDown can put it back.
    sQENENGINE* savedEngine_ = qenEngine;
    std::unique_ptr<sQENENGINE> engine_;
    sISPHEADER world_{};
};

TEST_F(LightTest, RegistryFillsInOrderWarnsWhenFullAndReusesTheLowestFreeEntry) {
    // One light more than the registry holds, so the last one finds it full.
    std::vector<Light> lights(kGfxLights + 1);
    for (int i = 0; i < kGfxLights; ++i) {
        ctx_.RegisterLight(&lights[i].object);
        ASSERT_EQ(lights[i].data.GfxSlot, i);
        ASSERT_EQ(pPS2Context->Lights[i], &lights[i].object);
    }
    TraceRecorder trace;
    ctx_.RegisterLight(&lights[kGfxLights].object);
    EXPECT_EQ(lights[kGfxLights].data.GfxSlot, -1);
    EXPECT_TRUE(
        trace.contains("WARNING - Out of Static light slots cGFXCONTEXT_PS2::RegisterLight"));

    // Entries 300 and 7 are now both free. The waiting light must take 7, the lower one, not the
    // one that was freed first.
    ctx_.ReleaseLight(&lights[300].object);
    ctx_.ReleaseLight(&lights[7].object);
    EXPECT_EQ(lights[7].data.GfxSlot, -1);
    EXPECT_EQ(pPS2Context->Lights[7], nullptr);
    ctx_.RegisterLight(&lights[kGfxLights].object);
    EXPECT_EQ(lights[kGfxLights].data.GfxSlot, 7);
}

TEST_F(LightTest, StaleOrRepeatedRegistrationNeverLeavesAForeignOrDanglingEntry) {
    Light a, b;
    ctx_.RegisterLight(&a.object);
    // Registering again keeps slot 0. A second entry for the same light would survive a single
    // release and leave a dangling pointer.
    ctx_.RegisterLight(&a.object);
    EXPECT_EQ(a.data.GfxSlot, 0);
    EXPECT_EQ(pPS2Context->Lights[1], nullptr);

    // Between levels the registry is cleared behind the lights' backs.
    ps2_sys_ClearLights();
    EXPECT_EQ(a.data.GfxSlot, 0);
    ctx_.RegisterLight(&b.object);
    ASSERT_EQ(b.data.GfxSlot, 0);
    // Both lights now claim slot 0, but the entry holds b. The release must compare the entry with
    // the object before clearing it, or b would vanish from the registry; a still loses its slot
    // number.
    ctx_.ReleaseLight(&a.object);
    EXPECT_EQ(a.data.GfxSlot, -1);
    EXPECT_EQ(pPS2Context->Lights[0], &b.object);

    // A slot word overwritten from outside: the real entry is still found and cleared.
    Light c;
    ctx_.RegisterLight(&c.object);
    ASSERT_EQ(c.data.GfxSlot, 1);
    c.data.GfxSlot = 9000;
    // The slot number is no use here, so entry 1 has to be found by the object's address.
    ctx_.ReleaseLight(&c.object);
    EXPECT_EQ(pPS2Context->Lights[1], nullptr);
    EXPECT_EQ(pPS2Context->Lights[0], &b.object);
}

TEST_F(LightTest, GroupColoursTakeOnlyIdsOneToThirtyTwo) {
    // FogOn is compared after the loop, because a refused id must not write past the colour table
    // into other context state.
    const int64_t fog = pPS2Context->FogOn;
    const struct {
        int group;
        int stored;
    } cases[] = {{1, 1}, {32, 1}, {0, 0}, {33, 0}, {-1, 0}, {255, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ctx_.SetDLightColor(c.group, 0x11223344u), c.stored) << c.group;
        EXPECT_EQ(ctx_.GetDLightColor(c.group), c.stored ? 0x11223344u : 0u) << c.group;
    }
    EXPECT_EQ(pPS2Context->FogOn, fog);
    // Entry 0 stays zero even after id 1 was stored, so ids are not shifted down by one.
    EXPECT_EQ(pPS2Context->DLightColors[0], 0u);

    // The colour is stored only; the lights keep their own bytes.
    Light l;
    l.data.DLightGroup = 4;
    l.data.Color[0] = 9;
    ctx_.RegisterLight(&l.object);
    ctx_.SetDLightColor(4, 0xFF000000u);
    EXPECT_EQ(l.data.Color[0], 9);
}

TEST_F(LightTest, GetDLightsListsAGroupInRegistryOrderUpToThirtyTwo) {
    std::vector<Light> lights(40);
    for (int i = 0; i < 40; ++i) {
        lights[i].data.DLightGroup = i % 2 ? 3 : 5;
        ctx_.RegisterLight(&lights[i].object);
    }
    sQENOBJ_LIGHT** list = nullptr;
    // Even indices are in group 5, which makes 20 of the 40 lights, the last at index 38. A null
    // entry ends the list.
    EXPECT_EQ(ctx_.GetDLights(5, &list), 20);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], &lights[0].data);
    EXPECT_EQ(list[19], &lights[38].data);
    EXPECT_EQ(list[20], nullptr);

    // The groups change after registration. The registry holds pointers to the objects, so the
    // next query sees the new groups without registering again.
    for (int i = 0; i < 40; ++i) {
        lights[i].data.DLightGroup = 3;
    }
    TraceRecorder trace;
    // All 40 lights match, but the list stops at 32. The other eight are dropped and the trace
    // reports it.
    EXPECT_EQ(ctx_.GetDLights(3, &list), 32);
    EXPECT_EQ(list[31], &lights[31].data);
    EXPECT_TRUE(trace.contains("Missed D Lights"));

    // An id outside 1 to 32 still yields a list that can be read: its first entry is null, so no
    // light from the previous query shows through.
    for (int group : {0, 33, -4}) {
        EXPECT_EQ(ctx_.GetDLights(group, &list), 0) << group;
        EXPECT_EQ(list[0], nullptr) << group;
    }
}

// Zones built by hand: boxes, per-zone light lists and counts.
struct ZoneLights {
    sISPHEADER header{};
    std::vector<Dbvt::AABB> boxes;
    std::vector<std::vector<sQENOBJECT*>> lists;
    std::vector<sQENOBJECT**> slices;
    std::vector<uint16_t> counts;
    // A box is a centre followed by half extents: {100, 0, 0, 1, 1, 1} spans x from 99 to 101.
    // Faces count as inside, so {5, 0, 0, 5, 5, 5} holds the origin.
    void add(Dbvt::AABB box, std::vector<sQENOBJECT*> lights) {
        boxes.push_back(box);
        lists.push_back(std::move(lights));
    }
    // Call this once, after the last add. The globals receive raw pointers into these vectors, so
    // a later add could move the storage, and a second install would append the slices and counts
    // again. The struct must outlive every lookup.
    void install() {
        header.ZoneCount = uint32_t(boxes.size());
        for (auto& l : lists) {
            slices.push_back(l.data());
            counts.push_back(uint16_t(l.size()));
        }
        pISP = &header;
        pZoneBound = boxes.data();
        pStaticLights = slices.data();
        pStaticLightCount = counts.data();
    }
};

TEST_F(LightTest, ZoneShadingSumsPerContainingZoneAndClampsEachChannel) {
    MTH_VECTOR3 origin{0, 0, 0};
    // With no zone tables installed the answer is full white, not black.
    EXPECT_EQ(ctx_.ShadeVector(&origin, 0, 0), 0xFFFFFFFFu);

    // Point light 5 units away with range 10: half its colour.
    Light point({5, 0, 0}, 10.0f, 200, 100, 50);
    Light ambient({0, 0, 1}, 10.0f, 40, 0, 0, QEN_LIGHTFLAG_AMBIENT);
    Light bright({100, 0, 0}, 1000.0f, 250, 250, 250, QEN_LIGHTFLAG_AMBIENT);
    // At exactly its range this light adds nothing and does not count in the average either. If it
    // did, red at the origin would be 240 / 3 = 80 instead of 120.
    Light edge({10, 0, 0}, 10.0f, 255, 255, 255);
    ZoneLights z;
    z.add({0, 0, 0, 10, 10, 10}, {&point.object, &ambient.object, &edge.object});
    z.add({5, 0, 0, 5, 5, 5}, {&point.object});
    z.add({100, 0, 0, 1, 1, 1}, {&bright.object});
    // The same light listed twice in one zone counts twice: 250 + 250 = 500, which clamps to 255.
    z.add({200, 0, 0, 1, 1, 1}, {&bright.object, &bright.object});
    Light dark({300, 0, 5}, 10.0f, 255, 20, 0);
    dark.data.Exposition = -1.0f;
    Light blue({300, 0, 5}, 10.0f, 0, 0, 200);
    blue.data.Exposition = 2.0f;
    // Both lights are 5 units away with range 10, so each is halved. Blue gives 200 * 2 * 0.5 =
    // 200, and dividing by the two contributing point lights leaves 100, or 0x64. Red sums to
    // -127.5 and stops at 0.
    z.add({300, 0, 0, 1, 1, 1}, {&dark.object, &blue.object});
    z.install();

    // The point light counts once per zone: (40 + 100 + 100) / 2, (50 + 50) / 2, (25 + 25) / 2.
    EXPECT_EQ(ctx_.ShadeVector(&origin, 0, 0), 0x78321900u | 0xFF);
    // Both entry points must agree. Red is in the top byte and alpha in the lowest: 120, 50, 25,
    // 255.
    EXPECT_EQ(ctx_.GetPositionColor(origin, 0, nullptr), 0x783219FFu);
    const struct {
        MTH_VECTOR3 p;
        GFX_COLOR colour;
    } cases[] = {
        {{100, 1, 0}, 0xFAFAFAFFu},  // one ambient light at its raw colour, no division
        {{200, 0, 0}, 0xFFFFFFFFu},  // ambient sums above 255 clamp
        {{50, 50, 50}, 0x000000FFu}, // no zone holds it
        {{300, 0, 0}, 0x000064FFu},  // a negative exposition stops at 0 in each channel
    };
    for (const auto& c : cases) {
        MTH_VECTOR3 p = c.p;
        EXPECT_EQ(ctx_.ShadeVector(&p, 0, 0), c.colour) << p.x;
    }
}

TEST_F(LightTest, LightMapsChainThirtyTwoByteBlocksAndGiveThemBack) {
    sSAT* pool = installLightMapPool(4);
    sQENOBJ_XGONE xg{};
    sQENOBJECT object{};
    object.Type = QEN_OBJECT_XGONE;
    object.pTypeData = &xg;
    // A vertex takes 6 bytes, and 66 bytes are just over two blocks of 32.
    xg.VertexCount = 11; // 66 bytes: three blocks

    const int map = ctx_.CreateLightMap(&object);
    ASSERT_NE(map, 0);
    // The map is handed out as an integer that holds a console address, so it is converted before
    // the chain can be followed.
    auto* first = hostPtr<sPS2LIGHTMAPBLOCK>(uint32_t(map));
    EXPECT_EQ(first->ByteCount, 66u);
    EXPECT_EQ(pool->used, 3);
    sPS2LIGHTMAPBLOCK* second = first->Next;
    sPS2LIGHTMAPBLOCK* third = second->Next;
    EXPECT_EQ(third->Next, nullptr);

    // One block left: the partial map is given back, not handed out.
    EXPECT_EQ(ctx_.CreateLightMap(&object), 0);
    EXPECT_EQ(pool->used, 3);
    // Deleting takes the first block and follows the chain, so all three blocks return; second and
    // third must not be used after this.
    ctx_.DeleteLightMap(first);
    EXPECT_EQ(pool->used, 0);

    TraceRecorder trace;
    // A type without light maps is refused with a message, and no block stays taken.
    object.Type = QEN_OBJECT_MESH;
    EXPECT_EQ(ctx_.CreateLightMap(&object), 0);
    EXPECT_TRUE(trace.contains("\"No light map for this object type!!\""));
    EXPECT_EQ(pool->used, 0);
}

// A model object over a one-model scene whose box is (0,0,0)..(2,4,6).
struct Model {
    _GDB_DELMOR_MODEL model{};
    _GDB_DELMOR_SCENE scene{};
    struct QEN_OBJECT_DELMORMESH data {};
    sQENOBJECT object{};
    sMTHMATRIX43 node{};
    // The members point at each other, so a Model must stay where it was built. BoxMin keeps its
    // zero from the initializer, which puts the box centre at (1, 2, 3).
    Model() {
        model.BoxMax = {2, 4, 6};
        scene.pModels = &model;
        scene.ModelCount = 1;
        data.pScene = &scene;
        data.ActiveModel = 0;
        data.XForm.Ref.m[0][0] = data.XForm.Ref.m[1][1] = data.XForm.Ref.m[2][2] = 1.0f;
        object.Type = QEN_OBJECT_DELMORMESH;
        object.pTypeData = &data;
        // The node sits 100 units along x.
        node.m[0][0] = node.m[1][1] = node.m[2][2] = 1.0f;
        node.m[3][0] = 100.0f;
    }
    GFX_LIGHT_CACHE& cache() { return data.LightCache; }
};

TEST_F(LightTest, ASearchWalksTheReferencePointsUntilALightIsFound) {
    loadWorld(true);
    Model m;
    gpLightMatrix = &m.node;
    CDelLighting* chooser = GetDelLighting();
    ASSERT_NE(chooser, nullptr);
    // No zone is installed, so nothing lights the model and each call moves to the next point.
    // Mode 0 is the box centre, mode 1 the middle of the top face, modes 2 and 4 the middles of
    // two top edges, and mode 3 the middle of a side face. Mode 5 returns 0, so its point is not
    // compared, and the walk resumes at mode 1 instead of 0.
    const struct {
        uint32_t mode;
        int result;
        MTH_VECTOR3 point; // in the node's space, before the 0.1 lift
    } steps[] = {
        {0, 1, {1, 2, 3}}, {1, 1, {1, 2, 6}}, {2, 1, {1, 0, 6}}, {4, 1, {1, 4, 6}},
        {3, 1, {1, 0, 3}}, {5, 0, {1, 0, 3}}, {1, 1, {1, 2, 6}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(chooser->SetupLights(&m.object), s.result) << s.mode;
        EXPECT_EQ(m.cache().Mode, s.mode);
        EXPECT_TRUE(m.cache().Flags & GFX_LIGHTCACHE_SEARCHING) << s.mode;
        if (s.result) {
            // The node adds 100 to x and the lift adds 0.1 to z, so mode 1 looks from (101, 2,
            // 6.1).
            EXPECT_FLOAT_EQ(m.cache().Position.x, s.point.x + 100.0f) << s.mode;
            EXPECT_FLOAT_EQ(m.cache().Position.y, s.point.y) << s.mode;
            EXPECT_FLOAT_EQ(m.cache().Position.z, s.point.z + 0.1f) << s.mode;
        }
    }

    // A light reaching the point ends the search.
    Light l({101, 2, 6}, 10.0f, 255, 255, 255);
    ZoneLights z;
    z.add({100, 0, 0, 50, 50, 50}, {&l.object});
    z.install();
    EXPECT_EQ(chooser->SetupLights(&m.object), 1);
    EXPECT_FALSE(m.cache().Flags & GFX_LIGHTCACHE_SEARCHING);
    EXPECT_EQ(m.cache().Lights[0].pLight, &l.data);
    EXPECT_EQ(m.cache().Unsmoothed, 1u);
}

TEST_F(LightTest, CandidatesKeepTheSixteenStrongestInScoreOrder) {
    CDelLighting c;
    c.Reset();
    std::vector<Light> lights(18);
    for (int i = 0; i < 16; ++i) {
        lights[i].data.Color[1] = uint8_t(200 - i); // scores 200 down to 185
        c.AddLight(&lights[i].data, 1.0f);
    }
    // An equal score goes after the older entry.
    lights[16].data.Color[2] = 199;
    // Seventeen lights are offered for sixteen places. The newcomer scores 199 through blue where
    // the others score through green, and lands third; light 15, with 185, drops out.
    c.AddLight(&lights[16].data, 1.0f);
    ASSERT_EQ(c.mCount, 16u);
    // mOrder ranks indices into mCandidates, so the candidates have to be read through it to see
    // them by strength.
    EXPECT_EQ(c.mCandidates[c.mOrder[1]].pLight, &lights[1].data);
    EXPECT_EQ(c.mCandidates[c.mOrder[2]].pLight, &lights[16].data);
    EXPECT_EQ(c.mCandidates[c.mOrder[15]].pLight, &lights[14].data); // 15 was the weakest

    lights[17].data.Color[0] = 185; // below the weakest (186)
    c.AddLight(&lights[17].data, 1.0f);
    EXPECT_EQ(c.mCandidates[c.mOrder[15]].pLight, &lights[14].data);
    // The factor lifts 185 to about 186, level with the weakest, and the newcomer takes the last
    // place.
    c.AddLight(&lights[17].data, 1.0f / 185.0f * 186.0f);
    EXPECT_EQ(c.mCount, 16u);
    EXPECT_EQ(c.mCandidates[c.mOrder[15]].pLight, &lights[17].data);

    // A light exactly at its range adds nothing.
    c.Reset();
    // The reference point is set by hand because ProcessLight measures the distance from it.
    c.mReference = {0, 0, 0};
    Light edge({10, 0, 0}, 10.0f, 255, 255, 255);
    c.ProcessLight(&edge.object);
    EXPECT_EQ(c.mCount, 0u);
}

TEST_F(LightTest, SmoothingEasesANewLightInAndAFarLightBrightensTheAmbient) {
    CDelLighting c;
    c.Reset();
    Light l({0, 0, 0}, 10.0f, 255, 0, 0);
    GFX_LIGHT_CACHE cache{};
    // Each update closes 0.33 of the gap to the full weight of 1: 0.33, then 0.33 + 0.67 * 0.33 =
    // 0.5511, then 0.5511 + 0.4489 * 0.33 = 0.6992.
    const float expected[] = {0.33f, 0.5511f, 0.6992f};
    for (float w : expected) {
        // Only the candidate list restarts. The cache carries its weight from one round to the
        // next, and that is what the easing builds on.
        c.mCount = 0;
        c.AddLight(&l.data, 1.0f);
        c.UpdateLightCache(&cache, true);
        EXPECT_NEAR(cache.Lights[0].Weight, w, 1e-3f);
        EXPECT_TRUE(cache.Flags & GFX_LIGHTCACHE_CHANGED);
    }

    // Five lights: the fifth, ahead of the viewer, goes into the ambient at half strength.
    c.Reset();
    c.mReference = {0, 10, 0};
    c.mViewDir = {0, 1, 0};
    std::vector<Light> lights(5);
    for (int i = 0; i < 5; ++i) {
        lights[i].data.Color[0] = 255;
        // The factors 1.0, 0.9, 0.8, 0.7 and 0.6 rank the lights by index. The first four fill the
        // cache's slots and light 4 is left over.
        c.AddLight(&lights[i].data, 1.0f - 0.1f * float(i));
    }
    GFX_LIGHT_CACHE fresh{};
    c.UpdateLightCache(&fresh, false);
    EXPECT_EQ(fresh.Lights[3].pLight, &lights[3].data);
    // Full red times the factor 0.6, halved, gives 0.3. The light has no green, so that channel
    // stays at 0.
    EXPECT_NEAR(fresh.Ambient[0], 0.6f * 0.5f, 1e-5f);
    EXPECT_EQ(fresh.Ambient[1], 0.0f);
    EXPECT_EQ(fresh.Unsmoothed, 1u);
}

TEST_F(LightTest, ASettledObjectKeepsItsChoiceAndNoWorldGivesTheFixedAmbient) {
    Model m;
    m.data.ActiveModel = -1;
    CDelLighting* chooser = GetDelLighting();
    // Without a world the call still returns 1, but it writes the fixed ambient and picks no
    // light.
    loadWorld(false);
    EXPECT_EQ(chooser->SetupLights(&m.object), 1);
    EXPECT_EQ(m.cache().Ambient[0], 0.5f);
    EXPECT_EQ(m.cache().Ambient[1], 1.0f);
    EXPECT_EQ(m.cache().Ambient[2], 0.5f);
    EXPECT_EQ(m.cache().Lights[0].pLight, nullptr);

    loadWorld(true);
    Light saved, current;
    m.object.Flags = QEN_OBFLAG_DYNAMIC;
    // Equal corners put the centre at exactly (500, 0, 0). That is 1 unit from LastCentre, a move
    // small enough for the object to count as settled.
    m.data.Bound.WMin = m.data.Bound.WMax = {500, 0, 0};
    m.cache().LastCentre = {501, 0, 0};
    m.cache().Flags = 0;
    m.cache().Mode = 0;
    // The current and saved lights differ on purpose: a settled object gets its saved lights and
    // ambient copied back, and the call returns 0.
    m.cache().Lights[0].pLight = &current.data;
    m.cache().SavedLights[0].pLight = &saved.data;
    m.cache().SavedAmbient[0] = 0.25f;
    EXPECT_EQ(chooser->SetupLights(&m.object), 0);
    EXPECT_EQ(m.cache().Lights[0].pLight, &saved.data);
    EXPECT_EQ(m.cache().Ambient[0], 0.25f);

    // The fifth frame of the level chooses again.
    sncglobalframecount = 5;
    EXPECT_EQ(chooser->SetupLights(&m.object), 1);
    // The frame count goes back to 0, so that the next choice can only be due to the camera.
    sncglobalframecount = 0;

    // Near what the camera looks at an object chooses every frame, still or not.
    m.cache().Lights[0].pLight = &current.data;
    m.cache().Flags = 0;
    m.cache().LastCentre = {500.5f, 0, 0};
    MTH_VECTOR3 from{480, 0, 0}, at{500, 10, 0};
    // The camera looks at a point 10 units from the object, whose centre is only 0.5 from
    // LastCentre.
    ctx_.SetCamera(&from, &at, 0.0f, 1.0f);
    EXPECT_EQ(chooser->SetupLights(&m.object), 1);
    // A new choice records the centre it was made for, which shows that the saved lights were not
    // simply reused.
    EXPECT_EQ(m.cache().LastCentre.x, 500.0f);
}

TEST_F(LightTest, LockedCachesKeepTheirLightsAndLockNextLocksAfterOneMoreChoice) {
    loadWorld(true);
    Model m;
    m.data.ActiveModel = -1;
    Light l({0, 0, 1}, 10.0f, 255, 255, 255);
    ZoneLights z;
    z.add({0, 0, 0, 50, 50, 50}, {&l.object});
    z.install();
    CDelLighting* chooser = GetDelLighting();
    // This light is in no zone, so it can stay in the cache only if no choice is made; a choice
    // would put l there.
    Light kept;
    m.cache().Flags = GFX_LIGHTCACHE_LOCKED;
    m.cache().Lights[0].pLight = &kept.data;
    EXPECT_EQ(chooser->SetupLights(&m.object), 0);
    EXPECT_EQ(m.cache().Lights[0].pLight, &kept.data);

    // The request lets one choice through, which finds l, and then turns into the lock itself. The
    // mask below checks that the request flag is gone and the lock is set.
    m.cache().Flags = GFX_LIGHTCACHE_LOCKNEXT;
    m.cache().Lights[0].pLight = nullptr; // nothing chosen yet
    EXPECT_EQ(chooser->SetupLights(&m.object), 1);
    EXPECT_EQ(m.cache().Lights[0].pLight, &l.data);
    EXPECT_EQ(m.cache().Flags & (GFX_LIGHTCACHE_LOCKED | GFX_LIGHTCACHE_LOCKNEXT),
              GFX_LIGHTCACHE_LOCKED);
    // Swapping in the light that no zone holds shows that the next call really leaves the cache
    // alone.
    m.cache().Lights[0].pLight = &kept.data;
    EXPECT_EQ(chooser->SetupLights(&m.object), 0);
    EXPECT_EQ(m.cache().Lights[0].pLight, &kept.data);
}

TEST_F(LightTest, ALightInTwoZonesIsTakenOnceAndItsDirectionIsInTheModelsSpace) {
    loadWorld(true);
    Model m;
    m.data.ActiveModel = -1;
    // The object's node turned a quarter about z: its x axis is the world's y.
    sMTHMATRIX43 turned{};
    turned.m[0][1] = 1.0f;
    turned.m[1][0] = -1.0f;
    turned.m[2][2] = 1.0f;
    gpLightMatrix = &turned;
    // The height of 0.1 matches the lift of the reference point, so the direction to the light is
    // exactly world +x.
    Light l({5, 0, 0.1f}, 10.0f, 255, 255, 255);
    ZoneLights z;
    z.add({0, 0, 0, 50, 50, 50}, {&l.object});
    z.add({0, 0, 0, 20, 20, 20}, {&l.object});
    z.install();
    CDelLighting* chooser = GetDelLighting();
    EXPECT_EQ(chooser->SetupLights(&m.object), 1);
    // Both boxes hold the point and both list the light, but it must take one candidate place
    // only, or it would light the model twice.
    EXPECT_EQ(chooser->mCount, 1u);
    EXPECT_EQ(m.cache().Lights[1].pLight, nullptr);
    // World +x, seen from the node, is its -y.
    const MTH_VECTOR3& d = m.cache().Lights[0].Direction;
    // The direction is measured against the node's rows: (1, 0, 0) gives 0 along the first row (0,
    // 1, 0) and -1 along the second (-1, 0, 0).
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.y, -1.0f, 1e-6f);
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
}

TEST_F(LightTest, FaceLightingAddsTheAngleOfEachCachedLight) {
    Light l({0, 0, 10}, 20.0f, 255, 128, 0);
    GFX_LIGHT_CACHE cache{};
    cache.Ambient[0] = 0.25f;
    cache.Ambient[1] = 0.5f;
    // In the first case red is 0.25 + 0.5 * 1 = 0.75, and 0.75 * 255 = 191.25 is cut to 191, or
    // 0xBF. The normal has length 5, so it must be normalised first. The cached weight stands for
    // the light's strength as it is; its distance and range do not reduce it again.
    const struct {
        MTH_VECTOR3 normal;
        float weight;
        uint32_t colour;
        float red;
    } cases[] = {
        {{0, 0, 5}, 0.5f, 0xBFBF00FFu, 0.75f},  // facing the light
        {{0, 0, -1}, 0.5f, 0x3F7F00FFu, 0.25f}, // turned away: ambient only
        {{1, 0, 0}, 0.5f, 0x3F7F00FFu, 0.25f},  // light in the face's plane
        {{0, 0, 1}, 2.0f, 0xFFFF00FFu, 2.25f},  // clamped, the record keeps the sum
    };
    for (const auto& c : cases) {
        // The cached direction is left at zero, so the angle has to come from the light's own
        // position.
        cache.Lights[0] = {&l.data, c.weight, {}};
        sColorValue v{};
        EXPECT_EQ(gfxLightFace(cache, {0, 0, 0}, c.normal, &v), c.colour) << c.weight;
        EXPECT_FLOAT_EQ(v.r, c.red);
        EXPECT_EQ(v.a, 1.0f);
    }
    GFX_LIGHT_CACHE empty{};
    // With no lights the face is opaque black, and the value record may be null.
    EXPECT_EQ(gfxLightFace(empty, {0, 0, 0}, {0, 0, 1}, nullptr), 0x000000FFu);
}

TEST_F(LightTest, PositionCachesUseTheRegistryWithoutAWorldAndNeedTheDrawingState) {
    Light l({0, 0, 5}, 10.0f, 255, 255, 255);
    ctx_.RegisterLight(&l.object);
    GFX_LIGHT_CACHE cache{};
    cache.Flags = 7;
    EXPECT_EQ(gfxLightCacheSetup(&cache, {0, 0, 0}, -1), 1);
    EXPECT_EQ(cache.Lights[0].pLight, &l.data);
    // The light is 5 units away with range 10, which gives a weight of 0.5.
    EXPECT_NEAR(cache.Lights[0].Weight, 0.5f, 1e-6f);
    EXPECT_EQ(cache.Flags, 0u);
    EXPECT_EQ(cache.Ambient[3], 1.0f);
    EXPECT_EQ(cache.Lights[0].Direction.z, 0.0f); // no model: directions are not written

    // Once the drawing state is gone the setup returns 0 and must leave the cache as it was, which
    // the Mode of 3 shows.
    ps2_sys_DelMorFree();
    GFX_LIGHT_CACHE untouched{};
    untouched.Mode = 3;
    EXPECT_EQ(gfxLightCacheSetup(&untouched, {0, 0, 0}, 0), 0);
    EXPECT_EQ(untouched.Mode, 3u);
}

TEST_F(LightTest, HandSetLightsNeedALockedCacheAndAModel) {
    Model m;
    Light l;
    l.data.Exposition = 0.75f;
    // Locking replaces the old flags, 3 becoming 1, and empties the light slots so that lights can
    // be set by hand.
    m.cache().Flags = 3;
    m.cache().Lights[2].pLight = &l.data;
    EXPECT_EQ(ctx_.DelMorLightCache_Lock(&m.object), 1);
    EXPECT_EQ(m.cache().Flags, 1u);
    EXPECT_EQ(m.cache().Lights[2].pLight, nullptr);

    EXPECT_EQ(ctx_.DelMorLightCache_AddLight(&m.object, &l.object, 1), 1);
    // The weight of a hand-set light is its exposition; distance plays no part.
    EXPECT_EQ(m.cache().Lights[1].Weight, 0.75f);
    // The cache has slots 0 to 3, so slot 4 is refused.
    EXPECT_EQ(ctx_.DelMorLightCache_AddLight(&m.object, &l.object, 4), 0);
    sQENOBJ_LIGHT* got = nullptr;
    EXPECT_EQ(ctx_.DelMorLightCache_GetLight(1, &m.object, &got), 1);
    EXPECT_EQ(got, &l.data);

    ctx_.DelMorLightCache_UnLock(&m.object);
    // With another flag beside 1 the light is not stored, yet the call still returns 1. A caller
    // has to read the slot to know.
    m.cache().Flags = 1 | GFX_LIGHTCACHE_CHANGED;
    EXPECT_EQ(ctx_.DelMorLightCache_AddLight(&m.object, &l.object, 0), 1);
    EXPECT_EQ(m.cache().Lights[0].pLight, nullptr);

    TraceRecorder trace;
    // The type is checked before the record is used as a model. Otherwise the calls would write a
    // light cache over the light's own data, which the last check looks for.
    for (sQENOBJECT* notAModel : {&l.object}) {
        EXPECT_EQ(ctx_.DelMorLightCache_Lock(notAModel), 0);
        EXPECT_EQ(ctx_.DelMorLightCache_AddLight(notAModel, &l.object, 0), 0);
        EXPECT_EQ(ctx_.DelMorLightCache_GetLight(0, notAModel, &got), 0);
    }
    EXPECT_EQ(l.data.Exposition, 0.75f);
}

TEST_F(LightTest, DrawingStateHalvesSlotsAndMaterials) {
    ASSERT_NE(gpDelMor, nullptr);
    EXPECT_EQ(gpDelMor->EntriesUsed[0], -1);
    // The half about to be entered is given used entries, so that the flip has something to clear.
    // FrameIndex goes from 0 to 1 and back, and -1 means no entry is used yet.
    gpDelMor->EntriesUsed[1] = 7;
    gpDelMor->VerticesUsed = 9;
    ps2_sys_DelMorOnBeginScene();
    EXPECT_EQ(gpDelMor->FrameIndex, 1);
    EXPECT_EQ(gpDelMor->EntriesUsed[1], -1);
    EXPECT_EQ(gpDelMor->VerticesUsed, 0u);
    ps2_sys_DelMorOnBeginScene();
    EXPECT_EQ(gpDelMor->FrameIndex, 0);

    // Model data loaded after any of these takes the static buffer table from its first entry.
    const struct {
        const char* name;
        void (*run)();
    } restarts[] = {
        {"close", [] { gpDelMor->Close(); }},
        {"reset", [] { gpDelMor->Reset(); }},
        {"open", [] { gpDelMor->Open(gpDelMor->pPool, gpDelMor->pPool2); }},
    };
    // ... and finds no model map slot still naming a map of the level before.
    PS2_MAPSLOT& last = gpDelMor->MapSlots[kDelMorMapSlots - 1];
    // Opening comes last in the table, so the rest of the test works on an opened state.
    for (const auto& r : restarts) {
        gNextVB = 5;
        // Every field is filled again for each restart, because the one before has just cleared
        // it. An index byte of 255 marks an empty place.
        last.info = ConsolePtr<PS2_MAPINFO>::fromWord(0x1000);
        last.texture = ConsolePtr<CPS2_Texture>::fromWord(0x2000);
        last.regions = ConsolePtr<sGDBMAP_REGION>::fromWord(0x3000);
        last.index[0] = 2;
        last.index[1] = 3;
        r.run();
        EXPECT_EQ(gNextVB, 0) << r.name;
        EXPECT_EQ(last.info, nullptr) << r.name;
        EXPECT_EQ(last.texture, nullptr) << r.name;
        EXPECT_EQ(last.regions, nullptr) << r.name;
        EXPECT_EQ(last.index[0], 255) << r.name;
        EXPECT_EQ(last.index[1], 255) << r.name;
    }

    // Valid ids run from 0 to 1023, and an id on either side gives null instead of an address
    // outside the table.
    for (int id : {-1, 1024, 5000}) {
        EXPECT_EQ(ps2_sysGetDelMorSlotPtr(id), nullptr) << id;
    }
    EXPECT_EQ(ps2_sysGetDelMorSlotPtr(1023), &gpDelMor->MapSlots[1023]);
    EXPECT_EQ(gpDelMor->MapSlots[3].index[0], 255);

    _GDB_DELMOR_MAP maps[2]{};
    maps[0].Id = 4;
    maps[1].Id = -1;
    _GDB_DELMOR_MATERIAL materials[1]{};
    materials[0].DiffuseMap = 0;
    materials[0].EnvironmentMap = 1;
    _GDB_DELMOR_SCENE scene{};
    scene.pMaps = maps;
    scene.MapCount = 2;
    scene.pMaterials = materials;
    scene.MaterialCount = 1;
    // The pointer starts out non-null, so the checks show that a failed load clears it. The
    // indices -1 and 2 lie just outside the scene's two maps.
    PS2_MAPSLOT* slot = &gpDelMor->MapSlots[0];
    for (int16_t index : {int16_t(-1), int16_t(2)}) {
        EXPECT_EQ(gpDelMor->LoadMap(&scene, index, &slot), 0);
        EXPECT_EQ(slot, nullptr);
    }

    Model m;
    {
        // Loading a mesh makes sure each of its scene's maps has a slot, the first one too.
        m.data.pScene = &scene;
        const struct {
            int32_t first, second;
            int told;
        } ids[] = {{4, -1, 1}, {-1, 4, 1}, {-1, 1024, 2}, {4, 1023, 0}};
        // Each map whose id is outside 0 to 1023 gives one message: -1 with 1024 gives two, and 4
        // with 1023 gives none.
        for (const auto& c : ids) {
            maps[0].Id = c.first;
            maps[1].Id = c.second;
            TraceRecorder trace;
            ctx_.InitDelMorMesh(&m.object);
            EXPECT_EQ(trace.count("Negative drivre handle"), c.told) << c.first << " " << c.second;
        }
        // The material cases below need these ids back: map 0 leads to slot 4, and map 1, the
        // environment map, to no slot.
        maps[0].Id = 4;
        maps[1].Id = -1;
    }
    // An override of 0 leaves the material's own map in use. A negative one names a context slot
    // by its negated value, so -3 means slot 3. INT32_MIN has no positive counterpart in 32 bits
    // and must be caught as well.
    int32_t overrides[1] = {0};
    m.data.pMaterialSlots = overrides;
    sMaterial mat{};
    // A texture in the first slot past the general ones must not be reachable.
    int fakeTexture = 0;
    pPS2Context->MapSlots[kGfxDatabaseMapSlots].texture =
        reinterpret_cast<CPS2_Texture*>(&fakeTexture);
    const struct {
        int material;
        int32_t override;
        PS2_MAPSLOT* map;
    } cases[] = {
        {0, 0, &gpDelMor->MapSlots[4]},
        {0, -160, nullptr},
        {0, -3, nullptr}, // context slot 3 holds no texture
        {0, INT32_MIN, nullptr},
        {1, 0, nullptr}, // past the scene's materials
    };
    for (const auto& c : cases) {
        overrides[0] = c.override;
        EXPECT_EQ(gpDelMor->LoadMaterial(&m.object, &scene, c.material, 1, &mat), 1);
        EXPECT_EQ(mat.pMapSlot, c.map) << c.material << " " << c.override;
        EXPECT_EQ(mat.pEnvSlot, nullptr);
    }
    // The slot points at a local variable, so it is emptied before that variable goes out of
    // scope.
    pPS2Context->MapSlots[kGfxDatabaseMapSlots].texture = nullptr;
}

TEST_F(LightTest, RenderModesFollowTheLitAndStripFlagsPerPass) {
    const struct {
        int pass;
        uint16_t flags;
        ERenderMode mode;
    } cases[] = {
        {0, 0, eRM_TexClip},
        {0, 0x8, eRM_TexClipLight},
        {0, 0x200, eRM_StripTexClip},
        {0, 0x208, eRM_StripTexClipLight},
        {4, 0, eRM_TexClipEnvMap},
        {4, 0x8, eRM_TexClipEnvMap},
        {4, 0x200, eRM_StripEnvMapClip},
        {4, 0x208, eRM_StripEnvMapClip},
    };
    // Bit 0x8 selects the lit modes and 0x200 the strip modes. In pass 4 the lit bit makes no
    // difference.
    for (const auto& c : cases) {
        meSetRenderMode(c.pass, c.flags);
        EXPECT_EQ(CRenderer::meMode, c.mode) << c.pass << " " << c.flags;
    }
    // The mode is static and shared by all tests, so the plain one is put back.
    meSetRenderMode(0, 0);

    Model m;
    sGDBENTRIE entry{};
    m.scene.pEntry = &entry;
    // The two hashes differ by one, and only the exact value may pass.
    for (uint32_t hash : {0x17321B92u, 0x17321B93u}) {
        entry.nameHash = hash;
        EXPECT_EQ(PS2AllowEnvmapping(&m.data), hash == 0x17321B92u);
    }
}

TEST_F(LightTest, InstanceLightsMixTheCacheWithTheMaterial) {
    _GDB_DELMOR_MATERIAL mat{};
    mat.SelfIllumination = 0.5f; // k 0.5, c 0.525
    mat.Ambient = {1.0f, 0.5f, 0.0f};
    mat.Diffuse = {0.2f, 0.2f, 0.2f};
    mat.Opacity = 127.0f;
    Light l;
    l.data.Color[0] = 200;
    l.data.Color[1] = 100;
    GFX_LIGHT_CACHE cache{};
    cache.Ambient[0] = 0.2f;
    cache.Ambient[1] = 0.4f;
    cache.Ambient[2] = 0.6f;
    cache.Lights[0] = {&l.data, 0.5f, {0, 0, 1}};
    // This word is not the address of a light, so the setup must recognise it before reading a
    // colour through it.
    cache.Lights[1] = {ConsolePtr<sQENOBJ_LIGHT>::fromWord(0xCDCDCDCD), 1.0f, {1, 0, 0}};
    SInstancedVB inst{};
    inst.pMaterial = &mat;
    inst.pLightCache = &cache;
    // Marker values from an earlier draw: the colour must be cleared, while the direction may stay
    // because a dark light adds nothing.
    CRenderer::aLights[1].mfDir[1] = 7.0f;
    CRenderer::aLights[1].mfColour[0] = 9.0f;

    PS2_MAPSLOT slot{};
    // With a map slot the material's own colours stay out. Ambient x is 0.2 * 0.5 + 0.525 = 0.625,
    // and red of light 0 is 200 * weight 0.5 * k 0.5 = 50.
    meSetUpLights(&inst, &slot, nullptr);
    EXPECT_FLOAT_EQ(CRenderer::vMaterialRGBAmbColour.x, 0.625f);
    EXPECT_FLOAT_EQ(CRenderer::vMaterialRGBAmbColour.z, 0.825f);
    EXPECT_FLOAT_EQ(CRenderer::vMaterialRGBDiffColour.y, 0.5f);
    EXPECT_FLOAT_EQ(CRenderer::fGMaterialAlpha, 126.0f);
    EXPECT_FLOAT_EQ(CRenderer::aLights[0].mfColour[0], 50.0f);
    EXPECT_FLOAT_EQ(CRenderer::aLights[0].mfColour[1], 25.0f);
    EXPECT_EQ(CRenderer::aLights[0].mfDir[2], 1.0f);
    // The fill pattern is no light: dark, its direction left as it was.
    EXPECT_EQ(CRenderer::aLights[1].mfColour[0], 0.0f);
    EXPECT_EQ(CRenderer::aLights[1].mfDir[1], 7.0f);

    // Without a map slot the material's colours come in. Ambient x is 0.1 + 0.105 = 0.205; for z
    // the material's ambient is 0, so only 0.105 is left.
    meSetUpLights(&inst, nullptr, nullptr);
    EXPECT_FLOAT_EQ(CRenderer::vMaterialRGBAmbColour.x, 0.2f * 1.0f * 0.5f + 0.2f * 0.525f);
    EXPECT_FLOAT_EQ(CRenderer::vMaterialRGBAmbColour.z, 0.2f * 0.525f);
    EXPECT_FLOAT_EQ(CRenderer::vMaterialRGBDiffColour.x, 0.1f);
}

} // namespace
