// Drawing: which particles are drawn, and each kind's squares, faces and streaks as the graphics
// context receives them, against values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CORE/BLib/MthOps.h"
#include "ParticleFixture.h"
#include "support/TraceRecorder.h"

namespace {

using ParticleDraw = ParticleTest;

constexpr float kPi = 3.14159265f;
MTH_VECTOR3 gAt{1, 2, 3};

// A particle of the kind with its drawn fields set, as an update leaves them.
sZVBHVPARTSYSPARTICLE* Made(ePART_KIND kind, uint32_t flags = 0) {
    sZVBHVPARTSYSPARTICLE* p = ParticleSystem.AddParticle(kind, flags);
    p->Age = 0.5f;
    p->Lifetime = 5.0f;
    p->Position = gAt;
    p->Velocity = {0, 0, 0};
    p->Size = 4.0f;
    p->Colour = 0x11223344u;
    p->StartSize = 1.0f;
    p->EndSize = 3.0f;
    p->Smoke.Angle = 0.5f;
    p->Smoke.Map = 6;
    p->Smoke.Region = 9;
    return p;
}

void ExpectVertex(const sGFXVECTORex& v, const MTH_VECTOR3& at, float u, float w, uint32_t colour) {
    EXPECT_NEAR(v.x, at.x, 1e-4f);
    EXPECT_NEAR(v.y, at.y, 1e-4f);
    EXPECT_NEAR(v.z, at.z, 1e-4f);
    EXPECT_FLOAT_EQ(v.u, u);
    EXPECT_FLOAT_EQ(v.v, w);
    EXPECT_EQ(uint32_t(v.R) << 24 | uint32_t(v.G) << 16 | uint32_t(v.B) << 8 | v.A, colour);
}

TEST_F(ParticleDraw, OnlyParticlesPastTheirFirstUpdateAreDrawn) {
    sZVBHVPARTSYSPARTICLE* drawn[2] = {Made(PART_SMOKE), Made(PART_SMOKE, 0x20)};
    Made(PART_SMOKE)->Age = 0.0f;
    Made(PART_SMOKE, ZVBHV_PARTSYS_FLAG_SUSPENDED);
    Made(PART_SMOKE, 0x20 | ZVBHV_PARTSYS_FLAG_HIDDEN);
    sZVBHVPARTSYSPARTICLE* object = Made(PART_OBJECT);
    object->Object.Mesh = nullptr;
    object->Object.Handle = nullptr;
    Made(PART_LEAF);
    Made(PART_VAPOURTRAIL);
    drawn[0]->Position = {0, 0, 1};
    drawn[1]->Position = {0, 0, 2};
    ParticleSystem.OnDraw();
    // The dynamic list first.
    ASSERT_EQ(gfx_.squares.size(), 2u);
    EXPECT_EQ(gfx_.squares[0].centre.z, 2.0f);
    EXPECT_EQ(gfx_.squares[1].centre.z, 1.0f);
    EXPECT_TRUE(gfx_.alphaFaces.empty());
    EXPECT_TRUE(gfx_.simpleBeams.empty());
}

// Smoke faces the screen turned by its angle; with the flare flag it is drawn as a flare only
// while nothing stands between it and the camera.
TEST_F(ParticleDraw, SmokeSquaresAndFlares) {
    Room();
    sMTHMATRIX32 turned;
    mthMat32_ComputeRotate(&turned, 0.5f);
    struct Case {
        const char* name;
        ePART_KIND kind;
        uint32_t flags;
        MTH_VECTOR3 camera;
        int drawFlags; // -1: not drawn
    } cases[] = {
        {"smoke", PART_SMOKE, 0, {0, 0, 30}, 0},
        {"additive", PART_SMOKE, 0x200, {0, 0, 30}, 64},
        {"dynamic", PART_DYNSMOKE, 0x20, {0, 0, 30}, 0},
        {"flare, seen", PART_SMOKE, 0x400, {0, 0, 30}, 8},
        {"flare, additive, seen", PART_SMOKE, 0x600, {0, 0, 30}, 72},
        {"flare, behind the ceiling", PART_SMOKE, 0x400, {0, 0, 90}, -1},
        {"flare, behind a wall", PART_DYNSMOKE, 0x620, {80, 0, 20}, -1},
        {"follower, behind a wall", PART_PLAYERFOLLOWER, 0x600, {80, 0, 20}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystem.OnStartGame();
        gfx_.squares.clear();
        gfx_.cameraFrom = c.camera;
        Made(c.kind, c.flags)->Position = {0, 0, 20};
        ParticleSystem.OnDraw();
        if (c.drawFlags < 0) {
            EXPECT_TRUE(gfx_.squares.empty());
            continue;
        }
        ASSERT_EQ(gfx_.squares.size(), 1u);
        const FakeGfxContext::Square& s = gfx_.squares[0];
        EXPECT_VEC3(s.centre, 0, 0, 20);
        EXPECT_EQ(s.size, 4.0f);
        EXPECT_EQ(s.colour, 0x11223344u);
        ASSERT_TRUE(s.rotated);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(s.rotation.m[i], turned.m[i]) << i;
        }
        EXPECT_EQ(s.slot, 6);
        EXPECT_EQ(s.region, 9);
        EXPECT_EQ(s.flags, c.drawFlags);
    }
}

TEST_F(ParticleDraw, GlowsAreAlwaysAdditiveOnTheGeneralSheet) {
    for (uint32_t flags : {0u, 0x200u}) {
        gfx_.squares.clear();
        ParticleSystem.DrawSpark3DGlow(Made(PART_SPARK3DGLOW, flags));
        ASSERT_EQ(gfx_.squares.size(), 1u);
        const FakeGfxContext::Square& s = gfx_.squares[0];
        EXPECT_VEC3(s.centre, 1, 2, 3);
        EXPECT_EQ(s.size, 4.0f);
        EXPECT_EQ(s.colour, 0x11223344u);
        EXPECT_FALSE(s.rotated);
        EXPECT_EQ(s.slot, kParticleSlot[0]);
        EXPECT_EQ(s.region, 20);
        EXPECT_EQ(s.flags, 64);
    }
}

// A spark is a streak from where it was the tail time ago to where it is, fading out.
TEST_F(ParticleDraw, SparksAreStreaksBehindThem) {
    for (uint32_t flags : {0u, 0x200u}) {
        for (MTH_VECTOR3 v : {MTH_VECTOR3{10, 0, -20}, MTH_VECTOR3{0, 0, 0}}) {
            gfx_.simpleBeams.clear();
            sZVBHVPARTSYSPARTICLE* p = Made(PART_SPARK, flags);
            p->Velocity = v;
            p->StartSize = 0.1f;
            p->EndSize = 0.3f;
            ParticleSystem.DrawSpark(p);
            ASSERT_EQ(gfx_.simpleBeams.size(), 1u);
            const sGFXBEAMSETUP& b = gfx_.simpleBeams[0].beam;
            EXPECT_VEC3(b.Start, 1 + 0.1f * v.x, 2, 3 + 0.1f * v.z);
            EXPECT_VEC3(b.End, 1, 2, 3);
            EXPECT_EQ(b.StartWidth, 0.3f);
            EXPECT_EQ(b.EndWidth, 0.3f);
            EXPECT_EQ(b.UScale, 1.0f);
            EXPECT_EQ(b.StartColor, 0x11223344u);
            EXPECT_EQ(b.StartAlphaScale, 255);
            EXPECT_EQ(b.EndAlphaScale, 0);
            EXPECT_EQ(b.Map, kParticleSlot[3]);
            EXPECT_EQ(gfx_.simpleBeams[0].flags, flags ? 64 : 0);
        }
    }
}

// A shard is turned by its second angle about y, then its first about x.
TEST_F(ParticleDraw, ShardsAreTurnedTrianglesOrQuads) {
    struct Case {
        const char* name;
        int corners;
        float a, b;
        std::vector<MTH_VECTOR3> at; // relative to the position, for h = 2
    } cases[] = {
        {"quad, a = pi/2", 4, kPi / 2, 0, {{-2, 0, 2}, {2, 0, 2}, {2, 0, -2}, {-2, 0, -2}}},
        {"quad, b = pi/2", 4, 0, kPi / 2, {{0, 2, 2}, {0, 2, -2}, {0, -2, -2}, {0, -2, 2}}},
        {"triangle, flat", 3, 0, 0, {{0, 2, 0}, {2, -2, 0}, {-2, -2, 0}}},
        {"any other count, a quad", 7, 0, 0, {{-2, 2, 0}, {2, 2, 0}, {2, -2, 0}, {-2, -2, 0}}},
    };
    const float e = 0.25f;
    const float u[4] = {0, e, e, 0}, v[4] = {0, 0, e, e};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx_.alphaFaces.clear();
        gfx_.alphaFaceArgs.clear();
        sZVBHVPARTSYSPARTICLE* p = Made(PART_SPARK3D, 0x200);
        p->Spark3D.Corners = uint8_t(c.corners);
        p->Spark3D.Angle1 = c.a;
        p->Spark3D.Angle2 = c.b;
        p->Spark3D.Extent = e;
        p->Spark3D.Map = 6;
        p->Spark3D.Region = 9;
        ParticleSystem.DrawSpark3D(p);
        ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
        ASSERT_EQ(gfx_.alphaFaces[0].size(), c.at.size());
        for (size_t i = 0; i < c.at.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectVertex(gfx_.alphaFaces[0][i], mth::add(gAt, c.at[i]), u[i], v[i], 0x11223344u);
        }
        EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, 6);
        EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 9);
        EXPECT_EQ(gfx_.alphaFaceArgs[0].flags, 0);
    }
}

// A splash's square (or column) through its matrix, and under it for 3 s a red glow fading out.
TEST_F(ParticleDraw, SplashesAndTheirRedGlow) {
    MTH_VECTOR3 up{0, 0, 1};
    ParticleSystem.AddSplash(&gAt, &up, nullptr, 5, 1, 1, ZVBHV_PARTSYS_SIZE_LINEAR, 0,
                             ZVBHV_PARTSYS_SPLASH_COLUMN, -1, -1, 0, 0x20200);
    sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pStaticHead;
    // A plain matrix: x across, y along, z up; the splash 10 to +x.
    *p->Splash.Block = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}};
    p->Size = 4.0f;
    p->StartSize = 2.0f;
    p->Colour = 0xAABBCCDDu;
    p->Splash.Map = 6;
    p->Splash.Region = 9;
    struct Case {
        ZVBHV_PARTSYS_SPLASH_TYPE type;
        float age;
        int glow; // its alpha, -1 for none
    } cases[] = {
        {ZVBHV_PARTSYS_SPLASH_COLUMN, 0.0f, 255},
        {ZVBHV_PARTSYS_SPLASH_FLAT, 1.0f, 170},
        {ZVBHV_PARTSYS_SPLASH_FLAT, 2.9f, 8},
        {ZVBHV_PARTSYS_SPLASH_FLAT, 3.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        gfx_.alphaFaces.clear();
        gfx_.alphaFaceArgs.clear();
        p->Splash.Type = c.type;
        p->Age = c.age;
        ParticleSystem.DrawSplash(p);
        ASSERT_EQ(gfx_.alphaFaces.size(), c.glow < 0 ? 1u : 2u);
        const auto& f = gfx_.alphaFaces[0];
        if (c.type == ZVBHV_PARTSYS_SPLASH_COLUMN) {
            // As wide as its start size, as high as its size, hanging from its middle.
            ExpectVertex(f[0], {9, 0, 0}, 0, 0, 0xAABBCCDDu);
            ExpectVertex(f[1], {11, 0, 0}, 1, 0, 0xAABBCCDDu);
            ExpectVertex(f[2], {11, -2, 0}, 1, 1, 0xAABBCCDDu);
            ExpectVertex(f[3], {9, -2, 0}, 0, 1, 0xAABBCCDDu);
        } else {
            ExpectVertex(f[0], {8, 2, 0}, 0, 0, 0xAABBCCDDu);
            ExpectVertex(f[1], {12, 2, 0}, 1, 0, 0xAABBCCDDu);
            ExpectVertex(f[2], {12, -2, 0}, 1, 1, 0xAABBCCDDu);
            ExpectVertex(f[3], {8, -2, 0}, 0, 1, 0xAABBCCDDu);
        }
        EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, 6);
        EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 9);
        EXPECT_EQ(gfx_.alphaFaceArgs[0].flags, 64);
        if (c.glow < 0) {
            continue;
        }
        const auto& g = gfx_.alphaFaces[1];
        const uint32_t red = 0xFF000000u | uint32_t(c.glow);
        ExpectVertex(g[0], {6, 4, 0}, 0, 0, red);
        ExpectVertex(g[2], {14, -4, 0}, 1, 1, red);
        EXPECT_EQ(gfx_.alphaFaceArgs[1].slot, kParticleSlot[0]);
        EXPECT_EQ(gfx_.alphaFaceArgs[1].region, 20);
        EXPECT_EQ(gfx_.alphaFaceArgs[1].flags, 64);
    }
}

// A ripple is the square its two axes span, times its size, around its position.
TEST_F(ParticleDraw, RipplesLieOnTheirSurface) {
    ParticleSystem.AddBulletRipple(&gAt, MTH_VECTOR3{0.6f, 0, 0.8f}, 5, 1, 1,
                                   ZVBHV_PARTSYS_SIZE_LINEAR, 0xAABBCCDDu, 0xAABBCCDDu, 0, -1, 6, 9,
                                   0x200);
    sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pStaticHead;
    p->Size = 2.0f;
    p->Colour = 0xAABBCCDDu;
    ParticleSystem.DrawBulletRipple(p);
    ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
    // U = (0, 0.6, 0) and V = (0.48, 0, -0.36), each twice over.
    const auto& f = gfx_.alphaFaces[0];
    ExpectVertex(f[0], {0.04f, 0.8f, 3.72f}, 0, 0, 0xAABBCCDDu);
    ExpectVertex(f[1], {0.04f, 3.2f, 3.72f}, 1, 0, 0xAABBCCDDu);
    ExpectVertex(f[2], {1.96f, 3.2f, 2.28f}, 1, 1, 0xAABBCCDDu);
    ExpectVertex(f[3], {1.96f, 0.8f, 2.28f}, 0, 1, 0xAABBCCDDu);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, 6);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 9);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].flags, 64);
}

// A trail draws itself out over its delay and retracts over its duration, in sixteen streaks
// stepping from its first colour to its second.
TEST_F(ParticleDraw, TrailsGrowThenRetract) {
    MTH_VECTOR3 from{0, 0, 0}, to{16, 0, 0};
    ParticleSystem.AddTrail(&from, &to, 1.0f, 2.0f, 1.0f, 5.0f, 0x102030C8u, 0xF0E0D032u, 6, 9, 0);
    sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pStaticHead;
    // A straight curve: the point at t lies 16 t along x.
    *p->Trail.Block = {{0, 0, 0}, {16.0f / 3, 0, 0}, {32.0f / 3, 0, 0}, {16, 0, 0}, 0};
    struct Case {
        float age;
        float t0, t1, fade;
    } cases[] = {{0.5f, 0, 0.5f, 1}, {2.0f, 0.5f, 1, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.age);
        gfx_.simpleBeams.clear();
        p->Age = c.age;
        ParticleSystem.DrawTrail(p);
        ASSERT_EQ(gfx_.simpleBeams.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            const sGFXBEAMSETUP& b = gfx_.simpleBeams[size_t(i)].beam;
            const float step = (c.t1 - c.t0) / 16;
            EXPECT_NEAR(b.Start.x, 16 * (c.t0 + float(i) * step), 1e-4f);
            EXPECT_NEAR(b.End.x, 16 * (c.t0 + float(i + 1) * step), 1e-4f);
            EXPECT_FLOAT_EQ(b.StartWidth, 1.0f + 4.0f * float(i) / 16);
            EXPECT_FLOAT_EQ(b.EndWidth, 1.0f + 4.0f * float(i + 1) / 16);
            // Red 0x10 to 0xF0 in fifteen truncated steps, green down, blue up; alpha 200 to 50
            // by tens, scaled by the fade.
            const uint32_t colour = uint32_t(0x10 + 224 * i / 15) << 24 |
                                    uint32_t(0x20 + 192 * i / 15) << 16 |
                                    uint32_t(0x30 + 160 * i / 15) << 8 | 0xFF;
            EXPECT_EQ(b.StartColor, colour);
            EXPECT_EQ(b.EndColor, colour);
            const int alpha = 200 - 10 * i;
            EXPECT_EQ(b.StartAlphaScale, int(c.fade * float(alpha)));
            EXPECT_EQ(b.EndAlphaScale, int(c.fade * float(alpha)));
            EXPECT_EQ(b.UScale, 1.0f);
            EXPECT_EQ(b.Map, 6);
            EXPECT_EQ(b.Region, 9);
            EXPECT_EQ(gfx_.simpleBeams[size_t(i)].flags, 0);
        }
    }
    // With a jitter each point moves by three draws, x first.
    p->Trail.Jitter = 2.0f;
    p->Age = 0.5f;
    gfx_.simpleBeams.clear();
    SetTable(9);
    ParticleSystem.DrawTrail(p);
    EXPECT_EQ(__mthrndseedidx, 51u);
    SetTable(9);
    for (int i = 0; i < 17; ++i) {
        const float x = 0.5f * float(i) + (mthRand() - 0.5f) * 2;
        const float y = (mthRand() - 0.5f) * 2;
        const float z = (mthRand() - 0.5f) * 2;
        const sGFXBEAMSETUP& b = gfx_.simpleBeams[size_t(i < 16 ? i : 15)].beam;
        EXPECT_VEC3(i < 16 ? b.Start : b.End, x, y, z);
    }
}

TEST_F(ParticleDraw, AKindPastTheTableIsTracedEveryFrame) {
    Made(PART_SMOKE);
    Made(PART_SMOKE)->Kind = ePART_KIND(12);
    TraceRecorder trace;
    ParticleSystem.OnDraw();
    ParticleSystem.OnDraw();
    EXPECT_EQ(trace.count("\"Unkown particle type!!\""), 2);
    EXPECT_EQ(trace.count("ERROR"), 2);
    // The walk goes on past it.
    EXPECT_EQ(gfx_.squares.size(), 2u);
}

} // namespace
