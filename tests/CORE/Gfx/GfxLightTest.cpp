#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gfx/Gfx_PS2.h"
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
        data.GfxSlot = -1;
    }
};

class LightTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        memxInitialize(&pool_, hostMainMemory() + 8 * 1024 * 1024, 4 * 1024 * 1024, 16);
        DV_Version_Type = 0;
        ASSERT_EQ(ctx_.Create(&pool_, 0, 640, 448, 0, 0, nullptr, 0, 0), 1);
    }
    void TearDown() override {
        pISP = nullptr;
        pZoneBound = nullptr;
        pStaticLights = nullptr;
        pStaticLightCount = nullptr;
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

    sMEMX pool_{};
    cGFXCONTEXT_PS2 ctx_;
};

TEST_F(LightTest, RegistryFillsInOrderWarnsWhenFullAndReusesTheLowestFreeEntry) {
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
    ctx_.RegisterLight(&a.object);
    EXPECT_EQ(a.data.GfxSlot, 0);
    EXPECT_EQ(pPS2Context->Lights[1], nullptr);

    // Between levels the registry is cleared behind the lights' backs.
    ps2_sys_ClearLights();
    EXPECT_EQ(a.data.GfxSlot, 0);
    ctx_.RegisterLight(&b.object);
    ASSERT_EQ(b.data.GfxSlot, 0);
    ctx_.ReleaseLight(&a.object);
    EXPECT_EQ(a.data.GfxSlot, -1);
    EXPECT_EQ(pPS2Context->Lights[0], &b.object);

    // A slot word overwritten from outside: the real entry is still found and cleared.
    Light c;
    ctx_.RegisterLight(&c.object);
    ASSERT_EQ(c.data.GfxSlot, 1);
    c.data.GfxSlot = 9000;
    ctx_.ReleaseLight(&c.object);
    EXPECT_EQ(pPS2Context->Lights[1], nullptr);
    EXPECT_EQ(pPS2Context->Lights[0], &b.object);
}

TEST_F(LightTest, GroupColoursTakeOnlyIdsOneToThirtyTwo) {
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
    EXPECT_EQ(ctx_.GetDLights(5, &list), 20);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], &lights[0].data);
    EXPECT_EQ(list[19], &lights[38].data);
    EXPECT_EQ(list[20], nullptr);

    for (int i = 0; i < 40; ++i) {
        lights[i].data.DLightGroup = 3;
    }
    TraceRecorder trace;
    EXPECT_EQ(ctx_.GetDLights(3, &list), 32);
    EXPECT_EQ(list[31], &lights[31].data);
    EXPECT_TRUE(trace.contains("Missed D Lights"));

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
    void add(Dbvt::AABB box, std::vector<sQENOBJECT*> lights) {
        boxes.push_back(box);
        lists.push_back(std::move(lights));
    }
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
    EXPECT_EQ(ctx_.ShadeVector(&origin, 0, 0), 0xFFFFFFFFu);

    // Point light 5 units away with range 10: half its colour.
    Light point({5, 0, 0}, 10.0f, 200, 100, 50);
    Light ambient({0, 0, 1}, 10.0f, 40, 0, 0, QEN_LIGHTFLAG_AMBIENT);
    Light bright({100, 0, 0}, 1000.0f, 250, 250, 250, QEN_LIGHTFLAG_AMBIENT);
    Light edge({10, 0, 0}, 10.0f, 255, 255, 255);
    ZoneLights z;
    z.add({0, 0, 0, 10, 10, 10}, {&point.object, &ambient.object, &edge.object});
    z.add({5, 0, 0, 5, 5, 5}, {&point.object});
    z.add({100, 0, 0, 1, 1, 1}, {&bright.object});
    z.add({200, 0, 0, 1, 1, 1}, {&bright.object, &bright.object});
    z.install();

    // The point light counts once per zone: (40 + 100 + 100) / 2, (50 + 50) / 2, (25 + 25) / 2.
    EXPECT_EQ(ctx_.ShadeVector(&origin, 0, 0), 0x78321900u | 0xFF);
    EXPECT_EQ(ctx_.GetPositionColor(origin, 0, nullptr), 0x783219FFu);
    const struct {
        MTH_VECTOR3 p;
        GFX_COLOR colour;
    } cases[] = {
        {{100, 1, 0}, 0xFAFAFAFFu},  // one ambient light at its raw colour, no division
        {{200, 0, 0}, 0xFFFFFFFFu},  // ambient sums above 255 clamp
        {{50, 50, 50}, 0x000000FFu}, // no zone holds it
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
    xg.VertexCount = 11; // 66 bytes: three blocks

    const int map = ctx_.CreateLightMap(&object);
    ASSERT_NE(map, 0);
    auto* first = reinterpret_cast<sPS2LIGHTMAPBLOCK*>(uintptr_t(map));
    EXPECT_EQ(first->ByteCount, 66u);
    EXPECT_EQ(pool->used, 3);
    auto* second = reinterpret_cast<sPS2LIGHTMAPBLOCK*>(uintptr_t(first->Next));
    auto* third = reinterpret_cast<sPS2LIGHTMAPBLOCK*>(uintptr_t(second->Next));
    EXPECT_EQ(third->Next, 0u);

    // One block left: the partial map is given back, not handed out.
    EXPECT_EQ(ctx_.CreateLightMap(&object), 0);
    EXPECT_EQ(pool->used, 3);
    ctx_.DeleteLightMap(first);
    EXPECT_EQ(pool->used, 0);

    TraceRecorder trace;
    object.Type = QEN_OBJECT_MESH;
    EXPECT_EQ(ctx_.CreateLightMap(&object), 0);
    EXPECT_TRUE(trace.contains("\"No light map for this object type!!\""));
    EXPECT_EQ(pool->used, 0);
}

} // namespace
