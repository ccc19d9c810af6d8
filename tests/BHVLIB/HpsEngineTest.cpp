// The particle engine: its pools and life cycle, the fixed-step update with its reasons, and the
// drawing of its particles.

#include <cmath>
#include <limits>

#include "HpsFixture.h"

using namespace Hps;

namespace {

using R = eCB_REASON;

TEST_F(HpsTest, LifeCycleAndPoolLimits) {
    // An ended system gives both its lists back: more systems than the list pools hold, in turn.
    for (int i = 0; i <= kListBlocks; ++i) {
        System* s = rec_.Make();
        ASSERT_NE(s, nullptr) << i;
        DestroySystem(s);
    }
    System* first = rec_.Make();
    ASSERT_NE(first, nullptr);
    // A second start keeps what the first made.
    InitializeHps();
    EXPECT_EQ(FirstSystem(), first);
    for (int i = 1; i < kSystemBlocks; ++i) {
        ASSERT_NE(rec_.Make(), nullptr) << i;
    }
    rec_.log.clear();
    EXPECT_EQ(rec_.Make(), nullptr);
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(Systems(), kSystemBlocks);

    // The effector pool: 256 blocks, counted by CheckFreeEffector.
    EXPECT_TRUE(CheckFreeEffector(kEffectorBlocks));
    EXPECT_FALSE(CheckFreeEffector(kEffectorBlocks + 1));
    for (int i = 0; i < kEffectorBlocks - 1; ++i) {
        ASSERT_NE(AddEffector<Effector_Notify>(first, 1u), nullptr);
    }
    EXPECT_TRUE(CheckFreeEffector(1));
    EXPECT_FALSE(CheckFreeEffector(2));
    EXPECT_NE(CreateEffector(), nullptr);
    EXPECT_EQ(CreateEffector(), nullptr);
    EXPECT_EQ(AllocateUD(64), nullptr);

    // The end destroys every system with its reason, and a second end does nothing.
    rec_.log.clear();
    ReleaseHps();
    EXPECT_EQ(rec_.Count(eCB_DESTROY), kSystemBlocks);
    EXPECT_EQ(FirstSystem(), nullptr);
    EXPECT_EQ(ParticleProbe::Particles(), 0);
    ReleaseHps();
    EXPECT_EQ(rec_.Count(eCB_DESTROY), kSystemBlocks);
}

// Nothing is made while the engine is not running, also by a callback while the end destroys.
TEST_F(HpsTest, NothingIsCreatedWhileUninitialised) {
    System* s = rec_.Make();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->pPS->AddParticle(), nullptr);
    bool madeAtEnd = true;
    rec_.action = [&](System* sys, R reason, Particle*, const Effector*) {
        if (reason == eCB_DESTROY) {
            madeAtEnd =
                rec_.Make() || CreateEffector() || CheckFreeEffector(1) || sys->pPS->AddParticle();
        }
    };
    ReleaseHps();
    EXPECT_FALSE(madeAtEnd);
    rec_.action = nullptr;
    EXPECT_EQ(rec_.Make(), nullptr);
    EXPECT_EQ(CreateEffector(), nullptr);
    EXPECT_FALSE(CheckFreeEffector(0));
    PSystem loose{};
    EXPECT_EQ(loose.AddParticle(), nullptr);
    EXPECT_EQ(ParticleProbe::Particles(), 0);
}

// One step raises its reasons in order; a particle added at the tick moves in that step, one
// added while a particle dies only in the next; a system made in a callback waits a frame.
TEST_F(HpsTest, StepOrderAndWhatCallbacksAdd) {
    System* s = rec_.Make();
    ASSERT_NE(s, nullptr);
    AddEffector<Effector_Notify>(s, 1u);
    Particle* dying = s->pPS->AddParticle();
    dying->fLife = 0.0f;
    dying->vVel = {1, 0, 0};
    Particle* atTick = nullptr;
    Particle* atDeath = nullptr;
    System* child = nullptr;
    rec_.action = [&](System* sys, R reason, Particle*, const Effector*) {
        if (sys != s) {
            return;
        }
        if (reason == eCB_TICK && !atTick) {
            atTick = s->pPS->AddParticle();
            atTick->vVel = {0, 2, 0};
            child = rec_.Make();
        } else if (reason == eCB_PARTICLE_DEAD && !atDeath) {
            atDeath = s->pPS->AddParticle();
            atDeath->vVel = {0, 0, 3};
        }
    };
    rec_.log.clear();
    Steps(1);
    const std::vector<R> order = {
        eCB_TICK,   eCB_CREATE, eCB_PRE_UPDATE_EFFECTORS, eCB_PRE_APPLY_EFFECTORS,
        eCB_NOTIFY, eCB_NOTIFY, eCB_PRE_MOVE_PARTICLES,   eCB_PARTICLE_DEAD};
    EXPECT_EQ(rec_.Reasons(), order);
    EXPECT_EQ(rec_.log[7].particle, dying);
    EXPECT_EQ(rec_.log[4].particle, atTick); // newest first
    ASSERT_TRUE(atTick && atDeath && child);
    EXPECT_VEC3(atTick->vPos, 0, 2, 0);
    EXPECT_VEC3(atDeath->vPos, 0, 0, 0);
    EXPECT_EQ(child->dwTicks, 0u);
    EXPECT_EQ(s->pPS->iCount, 2);
    Steps(1);
    EXPECT_VEC3(atDeath->vPos, 0, 0, 3);
    EXPECT_EQ(child->dwTicks, 1u);
    EXPECT_EQ(s->dwTicks, 2u);
    EXPECT_NEAR(s->fTime, 2.0f / 60, 1e-6f);
}

// A particle of life 0 moves once and dies in the first step; a kill at creation ends the
// system at the end of the next update, after that update's steps.
TEST_F(HpsTest, ZeroLifeAndKillAtCreate) {
    rec_.action = [](System* sys, R reason, Particle*, const Effector*) {
        if (reason == eCB_CREATE) {
            sys->bKill = 1;
        }
    };
    System* s = rec_.Make();
    ASSERT_NE(s, nullptr);
    Particle* p = s->pPS->AddParticle();
    p->fLife = 0.0f;
    p->vVel = {5, 0, 0};
    rec_.log.clear();
    Steps(1);
    ASSERT_EQ(rec_.log.size(), 6u);
    EXPECT_EQ(rec_.log[4].reason, eCB_PARTICLE_DEAD);
    EXPECT_EQ(rec_.log[5].reason, eCB_DESTROY);
    EXPECT_EQ(Systems(), 0);
    EXPECT_EQ(ParticleProbe::Particles(), 0);
}

// Steps run on unscaled time, at most ten a frame, and a coefficient a script set to nonsense
// adds no time and leaves no lasting harm.
TEST_F(HpsTest, StepsFollowUnscaledTime) {
    struct Case {
        float coef;
        float dt;
        int frames;
        int steps;
        float distance; // of a particle of speed 1 per step
        float carry;
    } cases[] = {
        {1.0f, 1.0f / 60, 60, 60, 60.0f, 0.0f},
        {0.5f, 0.5f / 60, 60, 60, 30.0f, 0.0f}, // slow motion: the frame time comes scaled
        {1.0f, 0.11f, 1, 6, 6.0f, 0.01f},
        {1.0f, 0.01f, 1, 0, 0.0f, 0.01f},
        {1.0f, 1.0f, 1, 10, 10.0f, 0.0f}, // a frame adds at most ten steps
        {1e-30f, 1.0f / 60, 1, 10, 10e-30f, 0.0f},
        {0.0f, 1.0f / 60, 5, 0, 0.0f, 0.0f},
        {-1.0f, 1.0f / 60, 5, 0, 0.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f / 60, 5, 0, 0.0f, 0.0f},
        {std::numeric_limits<float>::infinity(), 1.0f / 60, 5, 0, 0.0f, 0.0f},
        {1.0f, std::numeric_limits<float>::quiet_NaN(), 5, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coef);
        SCOPED_TRACE(c.dt);
        System* s = rec_.Make();
        ASSERT_NE(s, nullptr);
        s->fStepAccum = 0.0f;
        s->iStepCounter = 0;
        s->iStepThreshold = 0;
        Particle* p = s->pPS->AddParticle();
        p->fLife = 1000.0f;
        p->vVel = {1, 0, 0};
        ZVBehaviour::SetTElapseCoef(c.coef);
        for (int i = 0; i < c.frames; ++i) {
            UpdateHps(c.dt);
        }
        EXPECT_EQ(s->dwTicks, uint32_t(c.steps));
        EXPECT_NEAR(p->vPos.x, c.distance, 1e-3f);
        EXPECT_NEAR(s->fStepAccum, c.carry, 1e-4f);
        // Normal time afterwards steps as usual.
        ZVBehaviour::SetTElapseCoef(1.0f);
        UpdateHps(1.0f / 60);
        EXPECT_EQ(s->dwTicks, uint32_t(c.steps + 1));
        EXPECT_TRUE(std::isfinite(p->vPos.x));
        s->bKill = 1;
        UpdateHps(0.0f);
        ASSERT_EQ(Systems(), 0);
    }
}

// A threshold above 0 makes passes that step only once the counter exceeds it; a pass that does
// not step takes no time, so thresholds 0 and 1 keep one step each 1/60 s.
TEST_F(HpsTest, StepThresholdKeepsOneStepPerSixtieth) {
    for (int threshold : {0, 1, 3}) {
        System* s = rec_.Make();
        s->fStepAccum = 0.0f;
        s->iStepCounter = 0;
        s->iStepThreshold = threshold;
        Steps(30);
        EXPECT_EQ(s->dwTicks, 30u) << threshold;
        EXPECT_EQ(s->iStepCounter, 0);
        s->bKill = 1;
        UpdateHps(0.0f);
    }
}

// A callback raised in Apply deletes the running effector and the next one: the pass goes on
// with the one after them, and an effector pushed during the pass waits for the next step.
TEST_F(HpsTest, ApplyPassSurvivesDeletionsByTheCallback) {
    System* s = rec_.Make();
    Effector_Notify* oldest = AddEffector<Effector_Notify>(s, 1u);
    Effector_Notify* middle = AddEffector<Effector_Notify>(s, 1u);
    Effector_Notify* newest = AddEffector<Effector_Notify>(s, 1u);
    s->pPS->AddParticle();
    s->pPS->AddParticle();
    Effector* pushed = nullptr;
    rec_.action = [&](System* sys, R reason, Particle*, const Effector* e) {
        if (reason == eCB_NOTIFY && e == newest) {
            sys->pES->DelEffector(const_cast<Effector*>(e));
            sys->pES->DelEffector(middle);
            pushed = AddEffector<Effector_Notify>(sys, 1u);
        }
    };
    rec_.log.clear();
    Steps(1);
    std::vector<const Effector*> notified;
    for (const auto& e : rec_.log) {
        if (e.reason == eCB_NOTIFY) {
            notified.push_back(e.effector);
        }
    }
    // The newest stops after its first particle; the oldest still walks both.
    EXPECT_EQ(notified, (std::vector<const Effector*>{newest, oldest, oldest}));
    EXPECT_EQ(s->pES->iCount, 2);
    rec_.action = nullptr;
    rec_.log.clear();
    Steps(1);
    EXPECT_EQ(rec_.Count(eCB_NOTIFY), 4);
    EXPECT_EQ(s->pES->pFirst.get(), pushed);
}

TEST_F(HpsTest, DrawFlagsAndWhatIsDrawn) {
    System* s = rec_.Make(At({10, 0, 0}));
    Particle* p = s->pPS->AddParticle();
    // A new particle has no texture until one is set: slot 255, not slot 0.
    EXPECT_EQ(p->ucMapSlot, 255);
    p->ucMapSlot = 7;
    p->ucRegion = 3;
    struct Case {
        uint16_t flags;
        int drawFlags;
    } cases[] = {
        {0x00, 0x00}, {0x04, 0x08}, {0x08, 0x40}, {0x80, 0x80}, {0x01 | 0x02, -1},
        {0x01, -1},   {0x02, -1},   {0x20, 0x00}, {0x40, 0x00}, {0xFF & ~0x13, 0xC8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        p->wFlags = c.flags;
        gfx_.squares.clear();
        rec_.log.clear();
        DrawHps();
        if (c.drawFlags < 0) {
            EXPECT_TRUE(gfx_.squares.empty());
            // Custom drawing alone hands the particle to the callback.
            EXPECT_EQ(rec_.Count(eCB_DRAW_PARTICLE), c.flags == 0x01 ? 1 : 0);
            continue;
        }
        ASSERT_EQ(gfx_.squares.size(), 1u);
        EXPECT_EQ(gfx_.squares[0].flags, c.drawFlags);
        EXPECT_EQ(gfx_.squares[0].slot, 7);
        EXPECT_EQ(gfx_.squares[0].region, 3);
        EXPECT_VEC3(gfx_.squares[0].centre, 10, 0, 0);
        EXPECT_TRUE(rec_.log.empty());
    }
}

// A camera-facing sprite: the system's z scale sizes it, a turn rotates it, and a region blend
// cross-fades two regions by the particle's alpha.
TEST_F(HpsTest, SpritesAndTheRegionCrossFade) {
    sMTHMATRIX43 scaled = kIdentity;
    scaled.m[2][2] = 2.0f;
    System* s = rec_.Make(scaled);
    Particle* p = s->pPS->AddParticle();
    p->fSize = 3.0f;
    p->dwColor = 0x112233C8u;
    p->ucRegion = 4;
    p->ucNextRegion = 5;
    p->wFlags = HPS_PF_REGIONBLEND;
    struct Case {
        int blend;
        std::vector<std::pair<int, uint32_t>> squares; // region, colour
    } cases[] = {
        {0, {{4, 0x112233C8u}}},
        {1, {{5, 0x112233C8u}}},
        {128, {{5, 0x11223364u}, {4, 0x11223363u}}},
        {255, {{5, 0x112233C7u}, {4, 0x11223300u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        p->ucRegionBlend = uint8_t(c.blend);
        gfx_.squares.clear();
        DrawHps();
        ASSERT_EQ(gfx_.squares.size(), c.squares.size());
        for (size_t i = 0; i < c.squares.size(); ++i) {
            EXPECT_EQ(gfx_.squares[i].region, c.squares[i].first);
            EXPECT_EQ(gfx_.squares[i].colour, c.squares[i].second);
            EXPECT_FLOAT_EQ(gfx_.squares[i].size, 6.0f);
            EXPECT_FALSE(gfx_.squares[i].rotated);
        }
    }
    // Without the flag the blend is not looked at.
    p->wFlags = 0;
    p->fAngle = 1.0f;
    gfx_.squares.clear();
    DrawHps();
    ASSERT_EQ(gfx_.squares.size(), 1u);
    EXPECT_EQ(gfx_.squares[0].region, 4);
    ASSERT_TRUE(gfx_.squares[0].rotated);
    sMTHMATRIX32 turn;
    mthMat32_ComputeRotate(&turn, 1.0f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(gfx_.squares[0].rotation.m[i], turn.m[i]);
    }
}

// An oriented quad: corners at +-size in the plane facing vDir, around the particle, in world.
TEST_F(HpsTest, OrientedQuadCornersAndUVs) {
    System* s = rec_.Make(At({10, 0, 0}));
    Particle* p = s->pPS->AddParticle();
    p->vPos = {1, 2, 3};
    p->fSize = 2.0f;
    p->dwColor = 0x10203040u;
    p->ucMapSlot = 9;
    p->ucRegion = 6;
    p->wFlags = HPS_PF_ORIENTED | 0x08;
    p->vDir = {0, 0, 1};
    DrawHps();
    ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
    const auto& v = gfx_.alphaFaces[0];
    ASSERT_EQ(v.size(), 4u);
    const float want[4][5] = {{9, 0, 3, 0, 0}, {13, 0, 3, 1, 0}, {13, 4, 3, 1, 1}, {9, 4, 3, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].x, want[i][0], 1e-4f);
        EXPECT_NEAR(v[i].y, want[i][1], 1e-4f);
        EXPECT_NEAR(v[i].z, want[i][2], 1e-4f);
        EXPECT_EQ(v[i].u, want[i][3]);
        EXPECT_EQ(v[i].v, want[i][4]);
        EXPECT_EQ(v[i].R, 0x10);
        EXPECT_EQ(v[i].G, 0x20);
        EXPECT_EQ(v[i].B, 0x30);
        EXPECT_EQ(v[i].A, 0x40);
    }
    EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, 9);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 6);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].flags, 0x40);

    // Facing along x: the quad stands in the plane x = 11, its corners 2 * sqrt(2) from the centre.
    p->vDir = {1, 0, 0};
    gfx_.alphaFaces.clear();
    DrawHps();
    ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
    for (const sGFXVECTORex& c : gfx_.alphaFaces[0]) {
        EXPECT_NEAR(c.x, 11, 1e-4f);
        EXPECT_NEAR(std::hypot(c.y - 2, c.z - 3), 2 * std::sqrt(2.0f), 1e-4f);
    }
}

} // namespace
