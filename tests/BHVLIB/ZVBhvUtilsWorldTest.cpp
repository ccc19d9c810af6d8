// What the game utilities and natives see of the world: the area blast behind a wall and
// through other objects, the visibility test, and the model natives.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/BhvNativesObject.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "SpawnFixture.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

// A world of one wall at x = 5 (y from -10 to 10, z from -10 to 1) facing the origin, the game
// running, and solid boxes that rays can hit.
class WorldSpawnTest : public SpawnTest {
protected:
    void SetUp() override {
        SpawnTest::SetUp();
        WorldBuilder w;
        const float roomMin[3] = {-2000, -2000, -2000}, roomMax[3] = {2000, 2000, 2000};
        w.Zone(roomMin, roomMax, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        const float mn[3] = {0, -10, -10}, mx[3] = {0, 10, 1};
        w.AxisFace(0, 5, +1, mn, mx);
        w.Install(&pool_);
        qenISP_StartLevel();
        boxTable_ = table;
        boxTable_.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
            sMTHXFORM unit;
            mthX_BuildUnit(&unit);
            qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
        };
        SetRunning(true);
    }
    void TearDown() override {
        qenISP_BVT_EndGame();
        SpawnTest::TearDown();
    }
    // A recording behaviour whose bound is a box of half size h around at with radius r.
    RecordingBhv* Target(const MTH_VECTOR3& at, uint32_t groups, float r = 0.5f, float h = 0.5f) {
        RecordingBhv* bhv = Spawn(at);
        bhv->Groups = groups;
        SetBox(bhv->GetObject(), at, h, r);
        return bhv;
    }
    static void SetBox(sQENOBJECT* o, const MTH_VECTOR3& at, float h, float r) {
        sQENBOUNDVOL& b = Bound(o);
        b.WMin = {at.x - h, at.y - h, at.z - h};
        b.WMax = {at.x + h, at.y + h, at.z + h};
        b.WCenter = at;
        b.WRadius = r;
    }
    // A solid box in the collision tree that rays can hit.
    sQENOBJECT* Blocker(const MTH_VECTOR3& at, float h, uint32_t flags = 0x1) {
        sQENOBJECT* o = Object(2, at);
        return MakeSolid(o, at, h, flags);
    }
    sQENOBJECT* MakeSolid(sQENOBJECT* o, const MTH_VECTOR3& at, float h, uint32_t flags) {
        o->pVTable = &boxTable_;
        SetBox(o, at, h, h);
        o->Flags = (o->Flags & ~0x3u) | flags;
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }
    static std::vector<RecordingBhv::Shot> ShotsAt(sQENOBJECT* target) {
        std::vector<RecordingBhv::Shot> out;
        for (const RecordingBhv::Shot& s : RecordingBhv::shots) {
            if (s.target == target) {
                out.push_back(s);
            }
        }
        return out;
    }

    sQENVTABLE boxTable_{};
};

// Damage 100, range 10, kill range 2 on targets of radius 2: full inside the kill range,
// falling to 0 at range plus radius, nothing beyond.
TEST_F(WorldSpawnTest, BlastFallsOffFromTheKillRangeToTheSphere) {
    struct Case {
        float distance;
        bool hit;
        float damage;
    } cases[] = {{6, true, 60}, {12, true, 0}, {12.5f, false, 0}, {2, true, 100}, {1, true, 100}};
    std::vector<RecordingBhv*> targets;
    for (const Case& c : cases) {
        targets.push_back(Target({-c.distance, 0, 0}, 0, 2.0f));
    }
    sQENOBJECT* shooter = Object(1);
    zvbuShootInRange(shooter, {0, 0, 0}, 100.0f, 10.0f, 2.0f, nullptr);
    for (size_t i = 0; i < targets.size(); ++i) {
        SCOPED_TRACE(cases[i].distance);
        const auto shots = ShotsAt(targets[i]->GetObject());
        ASSERT_EQ(shots.size(), cases[i].hit ? 1u : 0u);
        if (cases[i].hit) {
            EXPECT_NEAR(shots[0].record.Damage, cases[i].damage, 1e-4f);
        }
    }
}

// The record: type 8, the impact at the centre of the world box (not the sphere's), the
// direction from the blast unnormalised, the normal its opposite, shooter and target.
TEST_F(WorldSpawnTest, BlastRecordPointsFromTheCentreToTheBox) {
    RecordingBhv* target = Target({-6, 0, 0}, 0, 2.0f);
    sQENOBJECT* o = target->GetObject();
    Bound(o).WMin = {-7, -1, 0.5f};
    Bound(o).WMax = {-5, 1, 1.5f};
    sQENOBJECT* shooter = Object(1);
    zvbuShootInRange(shooter, {0, 0, 0}, 100.0f, 10.0f, 2.0f, nullptr);
    const auto shots = ShotsAt(o);
    ASSERT_EQ(shots.size(), 1u);
    const ZVBHV_SHOOT& s = shots[0].record;
    EXPECT_EQ(s.ShootType, 8u);
    EXPECT_NEAR(s.Damage, 60.0f, 1e-4f);
    EXPECT_V3(s.Impact, -6, 0, 1);
    EXPECT_V3(s.Direction, -6, 0, 1);
    EXPECT_V3(s.Normal, 6, 0, -1);
    EXPECT_EQ(s.pShooter.get(), shooter);
    EXPECT_EQ(s.Cell, 0);
    EXPECT_EQ(s.pTarget.get(), o);
    EXPECT_EQ(shots[0].sender, shooter);
}

// Behind the wall, the player, guards and drones are spared unless the top of their box shows
// over it; other behaviours take the blast anyway.
TEST_F(WorldSpawnTest, GroupedTargetsNeedSightOfTheBlast) {
    RecordingBhv* hidden = Target({8, 0, 0}, 0x8);
    RecordingBhv* crate = Target({8, 3, 0}, 0x0);
    RecordingBhv* tall = Target({8, -3, 0}, 0x10);
    Bound(tall->GetObject()).WMax = {8.5f, -2.5f, 3.0f};
    RecordingBhv* open = Target({-8, 0, 0}, 0x1);
    zvbuShootInRange(Object(1), {0, 0, 0}, 1.0f, 10.0f, 2.0f, nullptr);
    EXPECT_EQ(ShotsAt(hidden->GetObject()).size(), 0u);
    EXPECT_EQ(ShotsAt(crate->GetObject()).size(), 1u);
    EXPECT_EQ(ShotsAt(tall->GetObject()).size(), 1u);
    EXPECT_EQ(ShotsAt(open->GetObject()).size(), 1u);
}

// The blast's sight passes through its shooter and the behaviours of groups 0xb9; an object
// without a behaviour or with another behaviour blocks it.
TEST_F(WorldSpawnTest, BlastSightPassesTheShooterAndItsGroups) {
    struct Case {
        const char* name;
        bool isShooter, behaviour;
        uint32_t groups;
        bool hit;
    } cases[] = {
        {"the shooter", true, false, 0, true},   {"group 0x20", false, true, 0x20, true},
        {"group 0x80", false, true, 0x80, true}, {"no behaviour", false, false, 0, false},
        {"group 0x2", false, true, 0x2, false},
    };
    float lane = -40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lane -= 30;
        RecordingBhv* guard = Target({-8, lane, 0}, 0x8);
        sQENOBJECT* blocker = Blocker({-4, lane, 0}, 3.0f);
        if (c.behaviour) {
            Attach<RecordingBhv>(blocker, RecordingBhv::UCID)->Groups = c.groups;
        }
        sQENOBJECT* shooter = c.isShooter ? blocker : Object(1);
        zvbuShootInRange(shooter, {0, lane, 0}, 1.0f, 10.0f, 2.0f, nullptr);
        EXPECT_EQ(ShotsAt(guard->GetObject()).size(), c.hit ? 1u : 0u);
    }
}

// Objects other than nodes take part only while drawn and collidable.
TEST_F(WorldSpawnTest, BlastReachesDrawnCollidableObjectsAndNodes) {
    struct Case {
        uint32_t flags;
        bool hit;
    } cases[] = {{0x1, true}, {0x3, false}, {0x0, false}, {0x2, false}};
    std::vector<sQENOBJECT*> models;
    for (const Case& c : cases) {
        sQENOBJECT* o = Object(3, {-4, -20, 0}, QEN_OBJECT_DELMORMESH);
        Attach<RecordingBhv>(o, RecordingBhv::UCID);
        SetBox(o, {-4, -20, 0}, 0.5f, 0.5f);
        o->Flags = (o->Flags & ~0x3u) | c.flags;
        models.push_back(o);
    }
    zvbuShootInRange(Object(1), {0, -20, 0}, 1.0f, 10.0f, 2.0f, nullptr);
    for (size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(cases[i].flags);
        EXPECT_EQ(ShotsAt(models[i]).size(), cases[i].hit ? 1u : 0u);
    }
    // The native hands its arguments on; a missing centre is refused.
    RecordingBhv::shots.clear();
    MTH_VECTOR3 from{0, -20, 0};
    bhvnShootInRange(nullptr, &from, 5.0f, 10.0f, 8.0f);
    ASSERT_EQ(ShotsAt(models[0]).size(), 1u);
    EXPECT_EQ(ShotsAt(models[0])[0].record.Damage, 5.0f);
    TraceRecorder trace;
    bhvnShootInRange(nullptr, nullptr, 5.0f, 10.0f, 8.0f);
    EXPECT_EQ(trace.count("\"Bhl::Fx:ShootInRange\""), 1);
}

// The recording graphics context puts a point on the screen where it is (depth its z); the
// display is 640 by 448.
TEST_F(WorldSpawnTest, VisibleInsideTheRectangleWithEdgesIncluded) {
    struct Case {
        MTH_VECTOR3 at;
        float xMin, xMax, yMin, yMax;
        int visible;
        bool ray;
    } cases[] = {
        {{320, 224, 0}, 0, 1, 0, 1, 0, false},        // at the camera's depth
        {{320, 224, -5}, 0, 1, 0, 1, 0, false},       // behind the camera
        {{160, 448, 10}, 0.25f, 0.5f, 0, 1, 1, true}, // on two edges
        {{320, 0, 10}, 0.25f, 0.5f, 0, 1, 1, true},
        {{159.9f, 224, 10}, 0.25f, 0.5f, 0, 1, 0, false},
        {{320.1f, 224, 10}, 0.25f, 0.5f, 0, 1, 0, false},
        {{320, 224.5f, 10}, 0, 1, 0, 0.5f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " " << c.at.z);
        sQENOBJECT* o = Object(1, c.at);
        gfx_.cameraFrom = {c.at.x + 10, c.at.y, 100};
        gfx_.clear();
        EXPECT_EQ(bhvnObjectIsVisible(o, c.xMin, c.xMax, c.yMin, c.yMax), c.visible);
        EXPECT_EQ(gfx_.callsTo("GetCameraFrom").size(), c.ray ? 1u : 0u);
    }
}

// What lies between the object and the camera: undrawn objects, sprites of see-through
// surfaces and behaviours of group 129 let the sight through; the rest blocks it.
TEST_F(WorldSpawnTest, VisibleThroughWhatTheFilterPasses) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool sprite;
        int surface;
        bool behaviour;
        uint32_t groups;
        int visible;
    } cases[] = {
        {"nothing in between", 0, false, 0, false, 0, 1},
        {"undrawn", 0x0, false, 0, false, 0, 1},
        {"drawn", 0x1, false, 0, false, 0, 0},
        {"drawn, not a sprite, over see-through maps", 0x1, false, 34, false, 0, 0},
        {"sprite of surface 34", 0x1, true, 34, false, 0, 1},
        {"sprite of surface 35", 0x1, true, 35, false, 0, 1},
        {"sprite of surface 33", 0x1, true, 33, false, 0, 0},
        {"group 0x80", 0x1, false, 0, true, 0x80, 1},
        {"group 0x1", 0x1, false, 0, true, 0x1, 1},
        {"group 0x2", 0x1, false, 0, true, 0x2, 0},
    };
    float lane = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool between = &c != &cases[0];
        lane += 100;
        const MTH_VECTOR3 at{320, 224, 10};
        sQENOBJECT* o = Object(1, {at.x, at.y, at.z + lane});
        gfx_.cameraFrom = {330, 224, 100 + lane};
        gfx_.mapSlotSurfaceType = c.surface;
        if (between) {
            const MTH_VECTOR3 middle{325, 224, 55 + lane};
            sQENOBJECT* blocker =
                c.sprite ? qenOB_Create(QEN_OBJECT_SPRITE, 2, 0) : Object(2, middle);
            ASSERT_NE(blocker, nullptr);
            if (c.sprite) {
                qenOB_SPRITE_Record(blocker)->MapSlot = 7;
            }
            MakeSolid(blocker, middle, 3.0f, c.flags);
            if (c.behaviour) {
                Attach<RecordingBhv>(blocker, RecordingBhv::UCID)->Groups = c.groups;
            }
        }
        // The rectangle is the whole screen; the point's depth is its z.
        EXPECT_EQ(bhvnObjectIsVisible(o, 0, 1, 0, 1), c.visible);
        if (c.sprite) {
            EXPECT_EQ(gfx_.callsTo("GetMapSlotSurfaceType").back(), "GetMapSlotSurfaceType(7)");
        }
    }
}

class ModelNativesTest : public SpawnTest {
protected:
    void SetUp() override {
        SpawnTest::SetUp();
        UseModelType();
        manyScene_ = scenes_.many;
        oneScene_ = scenes_.one;
    }
    static sQENOBJECT* Model(_GDB_DELMOR_SCENE* scene) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 0);
        EXPECT_NE(o, nullptr);
        qenOB_DELMORMESH_SetData(o, scene);
        return o;
    }
    static struct QEN_OBJECT_DELMORMESH* Mesh(sQENOBJECT* o) {
        return static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
    }
    SkinScenes scenes_;
    _GDB_DELMOR_SCENE* manyScene_ = nullptr;
    _GDB_DELMOR_SCENE* oneScene_ = nullptr;
};

// Each 8-bit field comes back as it went in, through floats of 1/255 steps.
TEST_F(ModelNativesTest, AmbientColourRoundTripsAndOwnsTheModelsAmbient) {
    sQENOBJECT* o = Model(oneScene_);
    GFX_LIGHT_CACHE& cache = Mesh(o)->LightCache;
    cache.Flags = 0x6;
    bhvnSetAmbientColor(o, 0x80ff4020);
    EXPECT_NEAR(cache.Ambient[0], 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(cache.Ambient[1], 1.0f, 1e-6f);
    EXPECT_NEAR(cache.Ambient[2], 64.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(cache.Ambient[3], 32.0f / 255.0f, 1e-6f);
    EXPECT_EQ(cache.Flags, 0x7u);
    EXPECT_EQ(bhvnGetAmbientColor(o), 0x80ff4020u);
    bhvnRestoreAmbientColor(o);
    EXPECT_EQ(cache.Flags, 0x6u);
    EXPECT_EQ(bhvnGetAmbientColor(o), 0x80ff4020u);
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t colour = v << 24 | (255 - v) << 16 | v << 8 | (v ^ 0x5a);
        bhvnSetAmbientColor(o, colour);
        ASSERT_EQ(bhvnGetAmbientColor(o), colour) << v;
    }
    // Each field is truncated, not rounded.
    cache.Ambient[0] = 0.5f;
    cache.Ambient[1] = 0.25f;
    cache.Ambient[2] = 0.0f;
    cache.Ambient[3] = 1.0f;
    EXPECT_EQ(bhvnGetAmbientColor(o), 0x7f3f00ffu);
}

// Other object types are left alone and read as 0; a missing object is named once.
TEST_F(ModelNativesTest, AmbientNativesLeaveOtherObjectsAlone) {
    sQENOBJECT* node = Object(1);
    const sMTHXFORM before = *static_cast<sMTHXFORM*>(node->pTypeData);
    TraceRecorder trace;
    bhvnSetAmbientColor(node, 0xffffffff);
    bhvnRestoreAmbientColor(node);
    EXPECT_EQ(bhvnGetAmbientColor(node), 0u);
    EXPECT_EQ(std::memcmp(&before, node->pTypeData, sizeof before), 0);
    EXPECT_TRUE(trace.lines().empty());
    bhvnSetAmbientColor(nullptr, 0xffffffff);
    bhvnSetAmbientColor(nullptr, 0xffffffff);
    EXPECT_EQ(bhvnGetAmbientColor(nullptr), 0u);
    EXPECT_EQ(trace.count("\"Bhl::SetAmbientColor\""), 1);
    EXPECT_EQ(trace.count("\"Bhl::GetAmbientColor\""), 1);
}

TEST_F(ModelNativesTest, MeshSelectSkinByNameWithTheOneModelFallback) {
    sQENOBJECT* many = Model(manyScene_);
    sQENOBJECT* one = Model(oneScene_);
    EXPECT_EQ(bhvnMeshSelectSkin(many, "SKIN2"), 4);
    EXPECT_EQ(Mesh(many)->ActiveModel, 2);
    EXPECT_EQ(bhvnMeshSelectSkin(many, "SKIN9"), -1);
    EXPECT_EQ(Mesh(many)->ActiveModel, -1);
    EXPECT_EQ(Mesh(many)->ModelMask, 0xffffffffu);
    EXPECT_EQ(bhvnMeshSelectSkin(one, "SKIN9"), 1);
    EXPECT_EQ(Mesh(one)->ActiveModel, 0);
    EXPECT_EQ(Mesh(one)->ModelMask, 1u);
    TraceRecorder trace;
    EXPECT_EQ(bhvnMeshSelectSkin(Object(1), "SKIN0"), 0);
    EXPECT_EQ(trace.count("\"Bhl::Mesh:SelectSkin\""), 1);
}

TEST_F(ModelNativesTest, CastShadowFlagOfOtherObjects) {
    sQENOBJECT* o = Model(oneScene_);
    const uint32_t before = o->Flags & ~0x200000u;
    bhvnSetCastRTShadow(o, 1);
    EXPECT_EQ(o->Flags, before | 0x200000u);
    bhvnSetCastRTShadow(o, 0);
    EXPECT_EQ(o->Flags, before);
}

} // namespace
