// Debris meshes: spawned as model mesh objects in world or parent space, tumbling, falling,
// bouncing off walls and landing on floors, passing through what their ray filter rejects, and
// gone with their world registration when their particle goes.

#include <gtest/gtest.h>

#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_GC.h"
#include "ParticleFixture.h"
#include "support/DelMorRig.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr int16_t kDebrisTag = 1002;
constexpr float kFrame = 1.0f / 30;

class GroupBhv : public ZVBhv_Basic {
public:
    using ZVBhv_Basic::ZVBhv_Basic;
    int IsInGroup(unsigned mask) override { return (mask & groups) != 0; }
    static inline uint32_t groups = 0x8;
};

int Meshes() {
    int n = 0;
    for (sQENOBJECT* o = qenEngine->pTags[kDebrisTag].pFirst; o; o = o->pNext) {
        ++n;
    }
    return n;
}

int AlwaysDrawn() {
    int n = 0;
    for (sDANC_HANDLE* h = pFirstDANC; h; h = h->pNext) {
        ++n;
    }
    return n;
}

MTH_VECTOR3 At(sQENOBJECT* mesh) {
    return Row(mesh->pVTable->GetXFormPtr(mesh)->Ref, 3);
}

class ParticleObject : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        // Real model mesh objects, as the debris spawner makes them.
        qenOB_SetTypeInfo(savedDelMor_);
        rig_.model(1, rig_.node(1, -1, {}));
        rig_.finish();
        Room();
        Player({0, 0, 0});
        boxTable_ = table;
        boxTable_.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
            sMTHXFORM unit;
            mthX_BuildUnit(&unit);
            qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
        };
    }

    sZVBHVPARTSYSPARTICLE* Debris(const MTH_VECTOR3& at, MTH_VECTOR3* velocity, float fall,
                                  float lifetime = 10.0f, sQENOBJECT* parent = nullptr) {
        MTH_VECTOR3 position = at;
        sZVBHVPARTSYSPARTICLE* before = ParticleSystem.pStaticHead;
        ParticleSystem.AddObject(rig_.scene(), parent, &position, velocity, lifetime, fall,
                                 nullptr);
        sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pStaticHead;
        return p == before ? nullptr : p;
    }
    // A solid box that rays looking for colliding objects hit.
    sQENOBJECT* Block(const MTH_VECTOR3& at, float h) {
        sQENOBJECT* o = Object(2, at);
        o->pVTable = &boxTable_;
        sQENBOUNDVOL& b = Bound(o);
        b.WMin = {at.x - h, at.y - h, at.z - h};
        b.WMax = {at.x + h, at.y + h, at.z + h};
        b.WCenter = at;
        b.WRadius = h;
        o->Flags = (o->Flags & ~0x3u) | 0x1u;
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }

    DelMorRig rig_;
    sQENVTABLE boxTable_{};
};

// A debris mesh is a model mesh object of its own at the position, turning about z at a random
// rate from a random angle (two draws), registered to be drawn always.
TEST_F(ParticleObject, SpawnMakesARegisteredMesh) {
    const int meshes = Meshes(), drawn = AlwaysDrawn();
    MTH_VECTOR3 v{1, 0, -3};
    static char soundBlock[16];
    auto* sound = reinterpret_cast<sGDBSND*>(soundBlock);
    MTH_VECTOR3 at{1, 2, 3};
    const RandomState state = RandomState::Now();
    ParticleSystem.AddObject(rig_.scene(), nullptr, &at, &v, 4.0f, 1.5f, sound);
    EXPECT_EQ(__mthrndseedidx - state.index, 2u);
    const RandomState now = RandomState::Now();
    state.Restore();
    const float r0 = mthRand(), r1 = mthRand();
    now.Restore();
    sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pStaticHead;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Kind, PART_OBJECT);
    EXPECT_EQ(p->Flags, 0u);
    sQENOBJECT* mesh = p->Object.Mesh;
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Type, QEN_OBJECT_DELMORMESH);
    EXPECT_EQ(mesh->Tag, kDebrisTag);
    EXPECT_EQ(static_cast<struct QEN_OBJECT_DELMORMESH*>(mesh->pTypeData.get())->pScene.get(),
              rig_.scene());
    EXPECT_VEC3(At(mesh), 1, 2, 3);
    EXPECT_VEC3(p->Velocity, 1, 0, -3);
    EXPECT_EQ(p->Lifetime, 4.0f);
    EXPECT_EQ(p->Age, 0.0f);
    EXPECT_EQ(p->Object.Fall, 1.5f);
    EXPECT_EQ(p->Object.AngleY, 0.0f);
    EXPECT_EQ(p->Object.SpinY, 0.0f);
    EXPECT_FLOAT_EQ(p->Object.AngleZ, 2 * kPi * r0);
    EXPECT_FLOAT_EQ(p->Object.SpinZ, (r1 - 0.5f) * kPi / 2);
    EXPECT_EQ(p->Object.Sound.get(), sound);
    EXPECT_EQ(p->Object.Handle.get(), static_cast<void*>(mesh));
    EXPECT_EQ(mesh->DynGroup, uint32_t(ISP_DLOC_GROUP_ALWAYS));
    EXPECT_EQ(Meshes(), meshes + 1);
    EXPECT_EQ(AlwaysDrawn(), drawn + 1);
}

// With a parent, position and velocity are in its space: a quarter turn about z takes x to y.
TEST_F(ParticleObject, SpawnInAParentsSpace) {
    sQENOBJECT* parent = Object(1, {10, 0, 0});
    sMTHMATRIX43& frame = parent->pVTable->GetXFormPtr(parent)->Ref;
    frame = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}}};
    MTH_VECTOR3 v{2, 0, 1};
    sZVBHVPARTSYSPARTICLE* p = Debris({1, 0, 3}, &v, 0, 10.0f, parent);
    ASSERT_NE(p, nullptr);
    const sMTHMATRIX43& m = p->Object.Mesh->pVTable->GetXFormPtr(p->Object.Mesh)->Ref;
    EXPECT_VEC3(Row(m, 3), 10, 1, 3);
    EXPECT_VEC3(Row(m, 0), 0, 1, 0);
    EXPECT_VEC3(Row(m, 1), -1, 0, 0);
    EXPECT_VEC3(p->Velocity, 0, 2, 1);
}

// No scene makes nothing; no velocity makes a mesh that lies still, fall factor or not; no
// particle block takes the new mesh away again.
TEST_F(ParticleObject, WhatASpawnRefuses) {
    const int meshes = Meshes();
    MTH_VECTOR3 at{0, 0, 20}, v{0, 0, -1};
    const RandomState state = RandomState::Now();
    ParticleSystem.AddObject(nullptr, nullptr, &at, &v, 4.0f, 1.5f, nullptr);
    EXPECT_EQ(ParticleSystem.pStaticHead, nullptr);
    EXPECT_EQ(Meshes(), meshes);
    EXPECT_EQ(__mthrndseedidx, state.index);

    sZVBHVPARTSYSPARTICLE* still = Debris({0, 0, 20}, nullptr, 1.5f);
    ASSERT_NE(still, nullptr);
    const float angle = still->Object.AngleZ;
    for (int i = 0; i < 3; ++i) {
        Frame(kFrame);
    }
    EXPECT_VEC3(still->Velocity, 0, 0, 0);
    EXPECT_VEC3(At(still->Object.Mesh), 0, 0, 20);
    EXPECT_EQ(still->Object.AngleZ, angle);

    while (ParticleSystem.AllocateParticle()) {
    }
    EXPECT_EQ(Debris({0, 0, 20}, &v, 0), nullptr);
    EXPECT_EQ(Meshes(), meshes + 1);
}

// At 30 frames a second a mesh falling at 3 with fall factor 1.5 drops 3.1 in a frame, turning
// about y then z by its angles.
TEST_F(ParticleObject, AMeshFallsAndTumbles) {
    MTH_VECTOR3 v{0, 0, -3};
    sZVBHVPARTSYSPARTICLE* p = Debris({0, 0, 20}, &v, 1.5f);
    p->Object.SpinY = 0.5f;
    p->Object.SpinZ = -0.25f;
    const float ay = p->Object.AngleY + 0.5f, az = p->Object.AngleZ - 0.25f;
    Frame(kFrame);
    EXPECT_NEAR(p->Velocity.z, -3.1f, 1e-5f);
    const sMTHMATRIX43& m = p->Object.Mesh->pVTable->GetXFormPtr(p->Object.Mesh)->Ref;
    EXPECT_VEC3(Row(m, 3), 0, 0, 16.9f);
    EXPECT_NEAR(p->Object.AngleY, ay, 1e-5f);
    EXPECT_NEAR(p->Object.AngleZ, az, 1e-5f);
    // Row 0 of (about y) x (about z).
    EXPECT_NEAR(m.m[0][0], std::cos(ay) * std::cos(az), 1e-2f);
    EXPECT_NEAR(m.m[0][1], std::cos(ay) * std::sin(az), 1e-2f);
    EXPECT_NEAR(m.m[0][2], -std::sin(ay), 1e-2f);
    EXPECT_NEAR(m.m[2][2], 0.0f + std::cos(ay), 1e-2f);
}

// Close above a floor with little sideways speed a mesh lands a quarter above it and stops
// turning; hitting a wall it stays for the frame and leaves along the reflection at 0.4 of its
// speed, its two spins swapped.
TEST_F(ParticleObject, MeshesLandOnFloorsAndBounceOffWalls) {
    MTH_VECTOR3 down{0.3f, 0, -1};
    sZVBHVPARTSYSPARTICLE* lands = Debris({0, 0, 0.5f}, &down, 0);
    MTH_VECTOR3 across{10, 0, 0};
    sZVBHVPARTSYSPARTICLE* bounces = Debris({45, 0, 20}, &across, 0);
    // Sideways too fast to land: it bounces up off the floor.
    MTH_VECTOR3 skims{0.4f, 0, -1};
    sZVBHVPARTSYSPARTICLE* skimming = Debris({-20, 0, 0.5f}, &skims, 0);
    // From higher above: it bounces too.
    MTH_VECTOR3 drops{0, 0, -1.5f};
    sZVBHVPARTSYSPARTICLE* high = Debris({20, 0, 0.75f}, &drops, 0);
    for (sZVBHVPARTSYSPARTICLE* p : {lands, bounces, skimming, high}) {
        p->Object.SpinY = 0.5f;
        p->Object.SpinZ = 0.25f;
    }
    Frame(kFrame);
    EXPECT_VEC3(At(lands->Object.Mesh), 0.15f, 0, 0.25f);
    EXPECT_VEC3(lands->Velocity, 0, 0, 0);
    EXPECT_EQ(lands->Object.SpinY, 0.25f);
    EXPECT_EQ(lands->Object.SpinZ, 0.5f);
    EXPECT_VEC3(At(bounces->Object.Mesh), 45, 0, 20);
    EXPECT_VEC3(bounces->Velocity, -4, 0, 0);
    EXPECT_EQ(bounces->Object.SpinY, 0.25f);
    EXPECT_EQ(bounces->Object.SpinZ, 0.5f);

    EXPECT_VEC3(skimming->Velocity, 0.4f * 0.4f, 0, 0.4f * 1);
    EXPECT_VEC3(high->Velocity, 0, 0, 0.6f);
    EXPECT_VEC3(At(high->Object.Mesh), 20, 0, 0.75f);
    const float ay = lands->Object.AngleY, az = lands->Object.AngleZ;
    Frame(kFrame);
    EXPECT_EQ(lands->Object.AngleY, ay);
    EXPECT_EQ(lands->Object.AngleZ, az);
    EXPECT_VEC3(At(lands->Object.Mesh), 0.15f, 0, 0.25f);
}

// The debris ray passes through stairs sprites and through objects of the groups it ignores,
// and stops at any other colliding object.
TEST_F(ParticleObject, TheRayFilterLetsMeshesThrough) {
    sQENZVCLASS cls = ZVBhv_Basic::UCID;
    cls.pParent = &ZVBhv_Basic::UCID;
    cls.CreateObject = [](sQENOBJECT* o) { return bhvCreate<GroupBhv>(o); };
    sQENOBJECT* stairs = Block({-20, 0, 10}, 1);
    stairs->LevelFileWord = 10;
    sQENOBJECT* grouped = Block({0, 0, 10}, 1);
    Attach(grouped, cls);
    Block({20, 0, 10}, 1);
    MTH_VECTOR3 v{0, 0, -3};
    sZVBHVPARTSYSPARTICLE* a = Debris({-20, 0, 12}, &v, 0);
    sZVBHVPARTSYSPARTICLE* b = Debris({0, 0, 12}, &v, 0);
    sZVBHVPARTSYSPARTICLE* c = Debris({20, 0, 12}, &v, 0);
    // Objects are in the world's way only while the game runs.
    SetRunning(true);
    Frame(kFrame);
    SetRunning(false);
    EXPECT_VEC3(At(a->Object.Mesh), -20, 0, 9);
    EXPECT_VEC3(At(b->Object.Mesh), 0, 0, 9);
    EXPECT_VEC3(At(c->Object.Mesh), 20, 0, 12);
    EXPECT_VEC3(c->Velocity, 0, 0, 1.2f);
}

// A particle handed out again starts its mesh unturned about y, whatever its last one did.
TEST_F(ParticleObject, AReusedParticleStartsItsMeshUnturned) {
    MTH_VECTOR3 v{0, 0, 0};
    sZVBHVPARTSYSPARTICLE* first = Debris({0, 0, 10}, &v, 0, 0.1f);
    ASSERT_NE(first, nullptr);
    first->Object.AngleY = 1.25f;
    first->Object.SpinY = 0.5f;
    Frame(0.2f);
    ASSERT_EQ(ParticleSystem.pStaticHead, nullptr);
    sZVBHVPARTSYSPARTICLE* again = Debris({0, 0, 10}, &v, 0);
    ASSERT_EQ(again, first);
    EXPECT_EQ(again->Object.AngleY, 0.0f);
    EXPECT_EQ(again->Object.SpinY, 0.0f);
}

// Only objects marked as candidates for rays stop a mesh; landing is measured from the point
// met, here a block's top 10 over the floor.
TEST_F(ParticleObject, UnmarkedObjectsLetMeshesThroughAndTheyLandOnTopsAboveTheFloor) {
    sQENOBJECT* unmarked = Block({40, 0, 10}, 1);
    unmarked->Flags &= ~0x1u;
    Block({60, 0, 5}, 5);
    MTH_VECTOR3 v{0, 0, -3};
    sZVBHVPARTSYSPARTICLE* through = Debris({40, 0, 12}, &v, 0);
    MTH_VECTOR3 down{0.3f, 0, -1};
    sZVBHVPARTSYSPARTICLE* lands = Debris({60, 0, 10.5f}, &down, 0);
    SetRunning(true);
    Frame(kFrame);
    SetRunning(false);
    EXPECT_VEC3(At(through->Object.Mesh), 40, 0, 9);
    EXPECT_VEC3(At(lands->Object.Mesh), 60.15f, 0, 10.25f);
    EXPECT_VEC3(lands->Velocity, 0, 0, 0);
}

// The mesh fades over its last second and goes with its particle and its registration; the
// level's end takes live ones along; one destroyed elsewhere takes its particle with it.
TEST_F(ParticleObject, MeshesFadeAndGoWithTheirParticles) {
    const int meshes = Meshes(), drawn = AlwaysDrawn();
    MTH_VECTOR3 v{0, 0, 0};
    sZVBHVPARTSYSPARTICLE* p = Debris({0, 0, 10}, &v, 0, 2.0f);
    auto* model = static_cast<struct QEN_OBJECT_DELMORMESH*>(p->Object.Mesh->pTypeData.get());
    Frame(1.5f);
    EXPECT_EQ(model->Opacity, 127);
    Frame(0.6f);
    EXPECT_EQ(ParticleSystem.pStaticHead, nullptr);
    EXPECT_EQ(Meshes(), meshes);
    EXPECT_EQ(AlwaysDrawn(), drawn);

    Debris({0, 0, 10}, &v, 0);
    sZVBHVPARTSYSPARTICLE* gone = Debris({5, 0, 10}, &v, 0);
    zvbuDestroyObject(gone->Object.Mesh);
    EXPECT_EQ(gone->Object.Mesh.get(), nullptr);
    EXPECT_EQ(Meshes(), meshes + 1);
    Frame(0.1f);
    EXPECT_EQ(ParticleProbe::Static().size(), 1u);
    Debris({0, 0, 10}, &v, 0);
    EXPECT_EQ(Meshes(), meshes + 2);
    ParticleSystem.OnEndGame();
    EXPECT_EQ(Meshes(), meshes);
    EXPECT_EQ(AlwaysDrawn(), drawn);
}

} // namespace
