// The frame update: ageing and death, the common steps (velocity, position, angle, colour, size)
// and the kinds with ways of their own: dynamic smoke, turning splashes and player followers.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CORE/Gdb/QenDelMorMesh.h"
#include "ParticleFixture.h"

namespace {

using ParticleUpdate = ParticleTest;

constexpr float kPi = 3.14159265f;
MTH_VECTOR3 gAt{1, 2, 3};

sZVBHVPARTSYSPARTICLE* Smoke(float lifetime, uint32_t a = 0, uint32_t b = 0, float grow = 0,
                             uint32_t flags = 0, MTH_VECTOR3* velocity = nullptr,
                             MTH_VECTOR3* acceleration = nullptr) {
    ParticleSystem.AddSmoke(&gAt, velocity, lifetime, 1, 2, ZVBHV_PARTSYS_SIZE_LINEAR, a, b,
                            acceleration, grow, 0, 0, flags, -1, -1, -1);
    return (flags & 0x20) ? ParticleSystem.pDynamicHead : ParticleSystem.pStaticHead;
}

sZVBHVPARTSYSPARTICLE* Splash(float lifetime, uint32_t a, uint32_t b, float grow, float turn) {
    MTH_VECTOR3 up{0, 0, 1};
    ParticleSystem.AddSplash(&gAt, &up, nullptr, lifetime, 1, 2, ZVBHV_PARTSYS_SIZE_LINEAR, a, b,
                             grow, ZVBHV_PARTSYS_SPLASH_FLAT, -1, -1, turn, 0);
    return ParticleSystem.pStaticHead;
}

bool Alive(const sZVBHVPARTSYSPARTICLE* p) {
    for (const ParticleCopy& c : ParticleProbe::All()) {
        if (c.live == p) {
            return true;
        }
    }
    return false;
}

// The frame loop: what ages, what dies, what keeps its state, and the colour step's cases.
TEST_F(ParticleUpdate, TheFrameLoopAgesKillsAndColours) {
    Palettes({1, 3}, {0, 0x102030FF, 0x50607000, 0xFF0080C8});
    struct Case {
        const char* name;
        std::function<sZVBHVPARTSYSPARTICLE*()> make;
        std::vector<float> frames;
        bool alive;
        float age;
        uint32_t colour; // checked unless 1
    } cases[] = {
        {"age equal to lifetime", [] { return Smoke(0.5f); }, {0.25f, 0.25f}, true, 0.5f, 1},
        {"age past lifetime", [] { return Smoke(0.5f); }, {0.25f, 0.25f, 0.001f}, false, 0, 1},
        {"no time passes",
         [] {
             sZVBHVPARTSYSPARTICLE* p = Smoke(0.5f);
             p->Age = 0.5f;
             return p;
         },
         {0, 0},
         true,
         0.5f,
         1},
        {"suspended",
         [] { return Smoke(0.5f, 0, 0, 0, ZVBHV_PARTSYS_FLAG_SUSPENDED); },
         {0.25f, 1.0f},
         true,
         0,
         1},
        {"half way through colours",
         [] { return Smoke(1.0f, 0x102030FF, 0x10203000); },
         {0.5f},
         true,
         0.5f,
         0x1020307F},
        {"half way, growing",
         [] { return Smoke(1.0f, 0x102030FF, 0x504030FF, 0.8f); },
         {0.5f},
         true,
         0.5f,
         0x3030309F},
        {"palette half way",
         [] {
             sZVBHVPARTSYSPARTICLE* p = Smoke(1.0f);
             ParticleSystem.SetupPaletteParticle(p, ZVBHV_GM_PALETTE_NAME(1));
             return p;
         },
         {0.5f},
         true,
         0.5f,
         0x50607000},
        {"palette at its end",
         [] {
             sZVBHVPARTSYSPARTICLE* p = Smoke(1.0f);
             ParticleSystem.SetupPaletteParticle(p, ZVBHV_GM_PALETTE_NAME(1));
             return p;
         },
         {0.5f, 0.5f},
         true,
         1.0f,
         0xFF0080C8},
        {"splash growing keeps its alpha",
         [] { return Splash(1.0f, 0xFF, 0xFF, 0.5f, 0); },
         {0.25f},
         true,
         0.25f,
         0xFF},
        {"smoke growing fades in",
         [] { return Smoke(1.0f, 0xFF, 0xFF, 0.5f); },
         {0.25f},
         true,
         0.25f,
         0x7F},
        {"kind past the table",
         [] {
             sZVBHVPARTSYSPARTICLE* p = Smoke(0.5f);
             p->Kind = ePART_KIND(12);
             p->Colour = 0x12345678;
             return p;
         },
         {0.25f},
         true,
         0.25f,
         0x12345678},
        {"kind past the table dies",
         [] {
             sZVBHVPARTSYSPARTICLE* p = Smoke(0.5f);
             p->Kind = ePART_KIND(12);
             return p;
         },
         {0.25f, 0.5f},
         false,
         0,
         1},
    };
    Player({0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem.OnStartGame();
        sZVBHVPARTSYSPARTICLE* p = c.make();
        for (float dt : c.frames) {
            Frame(dt);
        }
        ASSERT_EQ(Alive(p), c.alive);
        if (!c.alive) {
            EXPECT_EQ(ParticleProbe::Particles(), 0);
            continue;
        }
        EXPECT_FLOAT_EQ(p->Age, c.age);
        if (c.colour != 1) {
            EXPECT_EQ(p->Colour, c.colour) << std::hex << p->Colour;
        }
    }
}

TEST_F(ParticleUpdate, WithoutAPlayerNothingHappens) {
    sZVBHVPARTSYSPARTICLE* p = Smoke(0.5f);
    ParticleSystem.PrevPlayerPos = {7, 8, 9};
    ParticleSystem.PlayerMoveFactor = 3;
    Frame(1.0f);
    EXPECT_TRUE(Alive(p));
    EXPECT_EQ(p->Age, 0.0f);
    EXPECT_VEC3(ParticleSystem.PrevPlayerPos, 7, 8, 9);
    EXPECT_EQ(ParticleSystem.PlayerMoveFactor, 3.0f);
    // With one: its position raised by 8, how far it moved times the frame time.
    Player({3, 4, 0});
    ParticleSystem.PrevPlayerPos = {0, 0, 8};
    Frame(0.5f);
    EXPECT_VEC3(ParticleSystem.PlayerPos, 3, 4, 8);
    EXPECT_VEC3(ParticleSystem.PrevPlayerPos, 3, 4, 8);
    EXPECT_FLOAT_EQ(ParticleSystem.PlayerMoveFactor, 2.5f);
    EXPECT_FLOAT_EQ(p->Age, 0.5f);
}

// An object particle fades over its last second; the last update takes its mesh with it.
TEST_F(ParticleUpdate, AnObjectParticleFadesItsMeshAndTakesItAlong) {
    Player({0, 0, 0});
    sQENOBJECT* mesh = Object(5, {0, 0, 0}, QEN_OBJECT_DELMORMESH);
    auto* model = static_cast<struct QEN_OBJECT_DELMORMESH*>(mesh->pTypeData.get());
    model->Opacity = 200;
    sZVBHVPARTSYSPARTICLE* p = ParticleSystem.AddParticle(PART_OBJECT, 0);
    p->Age = 0.0f;
    p->Lifetime = 2.0f;
    p->Object.Mesh = mesh;
    p->Object.Handle = nullptr;
    Frame(1.0f); // 1.0 left: untouched
    EXPECT_EQ(model->Opacity, 200);
    Frame(0.5f);
    EXPECT_EQ(model->Opacity, 127);
    Frame(0.25f);
    EXPECT_EQ(model->Opacity, 63);
    const uint32_t uid = mesh->UID;
    Frame(0.5f);
    EXPECT_EQ(model->Opacity, 0);
    EXPECT_FALSE(Alive(p));
    EXPECT_EQ(qenOB_FindByUID(uid), nullptr);
}

// Deleted splashes and trails give their blocks back; a splash without one leaves the pool be.
TEST_F(ParticleUpdate, BlocksGoBackWithTheirParticles) {
    Player({0, 0, 0});
    MTH_VECTOR3 to{5, 5, 5};
    Splash(1.0f, 0, 0, 0, 0);
    Splash(3.0f, 0, 0, 0, 0);
    ParticleSystem.AddTrail(&gAt, &to, 0.5f, 0.5f, 1, 1, 0, 0, 0, 0, 0);
    sZVBHVPARTSYSPARTICLE* bare = ParticleSystem.AddParticle(PART_SPLASH, 0);
    bare->Age = 0;
    bare->Lifetime = 1.0f;
    bare->Splash.Block = nullptr;
    sZVBHVPARTSYSPARTICLE* bareTrail = ParticleSystem.AddParticle(PART_TRAIL, 0);
    bareTrail->Age = 0;
    bareTrail->Lifetime = 1.0f;
    bareTrail->Trail.Block = nullptr;
    EXPECT_EQ(ParticleProbe::Splashes(), 2);
    EXPECT_EQ(ParticleProbe::Trails(), 1);
    Frame(1.5f);
    EXPECT_EQ(ParticleProbe::Splashes(), 1);
    EXPECT_EQ(ParticleProbe::Trails(), 0);
    EXPECT_EQ(ParticleProbe::Particles(), 1);
}

TEST_F(ParticleUpdate, SizeCurves) {
    Player({0, 0, 0});
    struct Case {
        int curve;
        float age, size;
    } cases[] = {
        {0, 0.25f, 3.0f},      {1, 0.25f, 2.25f},
        {2, 0.25f, 2.015625f}, {3, 0.25f, 2.0f + 4.0f * std::sin(kPi / 4)},
        {3, 1.0f, 2.0f},       {4, 0.25f, 4.0f},
        {4, 0.75f, 6.0f},      {7, 0.25f, 3.0f},
        {-1, 0.5f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.curve << " at " << c.age);
        ParticleSystem.OnStartGame();
        ParticleSystem.AddSmoke(&gAt, nullptr, 1.0f, 2, 6, ZVBHV_PARTSYS_SIZE_FCT(c.curve), 0, 0,
                                nullptr, 0.5f, 0, 0, 0, -1, -1, -1);
        Frame(c.age);
        EXPECT_NEAR(ParticleSystem.pStaticHead->Size, c.size, 1e-5f);
    }
}

// Velocity from the acceleration, then the move with it; the angle turns by its spin.
TEST_F(ParticleUpdate, SmokeAcceleratesMovesAndTurns) {
    Player({0, 0, 0});
    MTH_VECTOR3 v{1, 0, 2}, a{0, 4, -2};
    sZVBHVPARTSYSPARTICLE* p = Smoke(5.0f, 0, 0, 0, 0, &v, &a);
    p->Smoke.Angle = 1.0f;
    p->Smoke.Spin = -2.0f;
    Frame(0.5f);
    EXPECT_VEC3(p->Velocity, 1, 2, 1);
    EXPECT_VEC3(p->Position, 1.5f, 3, 3.5f);
    EXPECT_FLOAT_EQ(p->Smoke.Angle, 0.0f);
    // Sparks move and change colour, but keep their sizes.
    ParticleSystem.AddSpark(&gAt, &v, 1.0f, 0.1f, 0.3f, 0xFF0000FFu, 0x0000FFFFu, &a, 0, -1, 0,
                            nullptr, 255, 255, 0, 0);
    sZVBHVPARTSYSPARTICLE* s = ParticleSystem.pStaticHead;
    Frame(0.5f);
    EXPECT_VEC3(s->Position, 1.5f, 3, 3.5f);
    EXPECT_EQ(s->StartSize, 0.1f);
    EXPECT_EQ(s->EndSize, 0.3f);
    EXPECT_EQ(s->Colour, 0x7F007FFFu);
    // Shards turn both their angles.
    ParticleSystem.AddSpark3D(&gAt, nullptr, 3, 1.0f, 1, 3, nullptr, 0, 2, -4, 0, 0, 0, 0, -1, -1,
                              -1);
    sZVBHVPARTSYSPARTICLE* shard = ParticleSystem.pStaticHead;
    const float a1 = shard->Spark3D.Angle1, a2 = shard->Spark3D.Angle2;
    Frame(0.25f);
    EXPECT_FLOAT_EQ(shard->Spark3D.Angle1, a1 + 0.5f);
    EXPECT_FLOAT_EQ(shard->Spark3D.Angle2, a2 - 1.0f);
    EXPECT_FLOAT_EQ(shard->Size, 1.5f);
}

// Dynamic smoke gives way to the moving player: away from it, its vertical halved, the more the
// nearer.
TEST_F(ParticleUpdate, DynamicSmokeGivesWayToTheMovingPlayer) {
    Player({0, 0, 0}); // seen at (0, 0, 8)
    struct Case {
        const char* name;
        MTH_VECTOR3 smoke, previous, velocity;
    } cases[] = {
        {"10 away, moved 2", {10, 0, 8}, {-2, 0, 8}, {0.5f, 0, 0}},
        {"15 away", {15, 0, 8}, {-2, 0, 8}, {0, 0, 0}},
        {"still", {10, 0, 8}, {0, 0, 8}, {0, 0, 0}},
        {"on the player", {0, 0, 8}, {-2, 0, 8}, {0, 0, 0}},
        // d = (0, 0, -6) flattened to a unit (0, 0, -1): 3 x 9 x 2/60 down.
        {"below", {0, 0, 14}, {-2, 0, 8}, {0, 0, 0.9f}},
        {"aslant", {0, 6, 0}, {0, -1, 8}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem.OnStartGame();
        ParticleSystem.PrevPlayerPos = c.previous;
        MTH_VECTOR3 at = c.smoke;
        ParticleSystem.AddDynSmoke(&at, nullptr, 5.0f, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, 0, 0,
                                   nullptr, 0, 0, 0, 0x20, -1, -1, -1);
        Frame(1.0f / 60);
        const sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pDynamicHead;
        if (std::string(c.name) == "aslant") {
            // d = (0, -6, 8): flattened (0, -6, 4), |d| 10, pushed 3 x 5 x (1/60).
            const float k = 3.0f * 5.0f * (1.0f / 60) / std::sqrt(52.0f);
            EXPECT_VEC3(p->Velocity, 0, 6 * k, -4 * k);
            continue;
        }
        EXPECT_VEC3(p->Velocity, c.velocity.x, c.velocity.y, c.velocity.z);
        EXPECT_FALSE(std::isnan(p->Position.x));
    }
}

// A splash turns by its turn every frame, however long the frame.
TEST_F(ParticleUpdate, ASplashTurnsEveryFrame) {
    Player({0, 0, 0});
    sZVBHVPARTSYSPARTICLE* still = Splash(9, 0, 0, 0, 0);
    sZVBHVPARTSYSPARTICLE* turning = Splash(9, 0, 0, 0, 0.1f);
    const sMTHMATRIX43 m0 = *turning->Splash.Block;
    const sMTHMATRIX43 s0 = *still->Splash.Block;
    Frame(1.0f / 60);
    Frame(0.5f);
    sMTHMATRIX43 r, once, twice;
    mthMat43_ComputeRotateZ(&r, 0.1f);
    mthMat43_MulMatF(&once, &r, &m0);
    mthMat43_MulMatF(&twice, &r, &once);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_VEC3(Row(*turning->Splash.Block, i), twice.m[i][0], twice.m[i][1], twice.m[i][2]);
        EXPECT_EQ(std::memcmp(still->Splash.Block->m[i], s0.m[i], 12), 0);
    }
    // Not a turn of 0.1 about the world's z: the splash lies on its side.
    EXPECT_GT(std::fabs(Row(*turning->Splash.Block, 0).x - Row(m0, 0).x), 0.001f);
}

// A follower homes in on its node, snaps onto it within 1.5, clings for 0.5 s and goes.
TEST_F(ParticleUpdate, AFollowerHomesSnapsAndClings) {
    Player({0, 0, 0});
    Node(3, {0, 0, 10});
    MTH_VECTOR3 near{0, 1.4f, 10}, v{1, 0, 0};
    ParticleSystem.AddPlayerFollower(&near, &v, ZVBHV_PLR_NODEID(3), 1, 1,
                                     ZVBHV_PARTSYS_SIZE_LINEAR, 0xFFu, 0xFFu, 0, 0, 0, 0, -1, -1);
    sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pStaticHead;
    Frame(0.1f);
    EXPECT_VEC3(p->Position, 0, 0, 10);
    EXPECT_EQ(p->Age, 0.0f);
    EXPECT_EQ(p->Lifetime, 0.5f);
    // Clinging: on the node wherever it goes, until its age passes 0.5.
    for (const MTH_VECTOR3& at : {MTH_VECTOR3{5, 5, 10}, MTH_VECTOR3{-40, 3, 2}}) {
        Node(3, at);
        Frame(0.2f);
        ASSERT_TRUE(Alive(p));
        EXPECT_VEC3(p->Position, at.x, at.y, at.z);
    }
    Frame(0.1f + 0.0001f);
    EXPECT_FALSE(Alive(p));

    // Homing: turned toward the node by 1.5 |v| age dt, flying at dist x age.
    Node(3, {0, 10, 0});
    MTH_VECTOR3 far{0, 0, 0};
    ParticleSystem.AddPlayerFollower(&far, &v, ZVBHV_PLR_NODEID(3), 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR,
                                     0xFFu, 0xFFu, 0, 0, 0, 0, -1, -1);
    p = ParticleSystem.pStaticHead;
    Frame(0.5f);
    // v = (1, 0.375, 0) made unit, times 10 x 0.5, for 0.5 s.
    const float l = std::sqrt(1.0f + 0.375f * 0.375f);
    EXPECT_VEC3(p->Velocity, 5 / l, 5 * 0.375f / l, 0);
    EXPECT_VEC3(p->Position, 2.5f / l, 2.5f * 0.375f / l, 0);
    EXPECT_EQ(p->Lifetime, ZVBHV_PARTSYS_OPENENDED);
    // Age x dt reaching 1 lands it wherever it is.
    Frame(2.0f);
    EXPECT_VEC3(p->Position, 0, 10, 0);
    EXPECT_EQ(p->Lifetime, 0.5f);

    // Without a speed it sets off straight at its node; at its node it lands at once.
    ParticleSystem.OnStartGame();
    MTH_VECTOR3 still{0, 0, 0}, on{0, 10, 0};
    ParticleSystem.AddPlayerFollower(&still, nullptr, ZVBHV_PLR_NODEID(3), 1, 1,
                                     ZVBHV_PARTSYS_SIZE_LINEAR, 0xFFu, 0xFFu, 0, 0, 0, 0, -1, -1);
    ParticleSystem.AddPlayerFollower(&on, nullptr, ZVBHV_PLR_NODEID(3), 1, 1,
                                     ZVBHV_PARTSYS_SIZE_LINEAR, 0xFFu, 0xFFu, 0, 0, 0, 0, -1, -1);
    Frame(0.5f);
    const auto all = ParticleProbe::Static();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->Lifetime, 0.5f);
    EXPECT_VEC3(all[0]->Position, 0, 10, 0);
    EXPECT_VEC3(all[1]->Velocity, 0, 5, 0);
    EXPECT_VEC3(all[1]->Position, 0, 2.5f, 0);

    // A follower spawned with a lifetime clings from its first update.
    ParticleSystem.AddPlayerFollower(&still, nullptr, 2.0f, ZVBHV_PLR_NODEID(3), 1, 1,
                                     ZVBHV_PARTSYS_SIZE_LINEAR, 0, 0, 0, 0, -1, -1);
    Frame(0.1f);
    EXPECT_VEC3(ParticleSystem.pStaticHead->Position, 0, 10, 0);
    EXPECT_EQ(ParticleSystem.pStaticHead->Lifetime, 2.0f);
}

// Only colliding particles meet the world: one stopped by a wall keeps its place and dies,
// drawn once more, and goes at the next update with time in it.
TEST_F(ParticleUpdate, ACollidingParticleDiesAtAWall) {
    Room();
    Player({0, 0, 0});
    MTH_VECTOR3 fast{100, 0, 0}, slow{10, 0, 0};
    sZVBHVPARTSYSPARTICLE* through = Smoke(5.0f, 0, 0, 0, 0, &fast);
    through->Position = {0, 0, 20};
    sZVBHVPARTSYSPARTICLE* stopped = Smoke(5.0f, 0, 0, 0, ZVBHV_PARTSYS_FLAG_COLLIDE, &fast);
    stopped->Position = {0, 0, 20};
    sZVBHVPARTSYSPARTICLE* free = Smoke(5.0f, 0, 0, 0, ZVBHV_PARTSYS_FLAG_COLLIDE, &slow);
    free->Position = {0, 0, 20};
    Frame(1.0f);
    EXPECT_VEC3(through->Position, 100, 0, 20);
    EXPECT_VEC3(free->Position, 10, 0, 20);
    EXPECT_VEC3(stopped->Position, 0, 0, 20);
    EXPECT_EQ(stopped->Age, 5.0f);
    Frame(0);
    EXPECT_TRUE(Alive(stopped));
    ParticleSystem.OnDraw();
    EXPECT_EQ(gfx_.squares.size(), 3u);
    Frame(0.01f);
    EXPECT_FALSE(Alive(stopped));
    EXPECT_TRUE(Alive(free));
}

} // namespace
