// The explosion and the three grenade bursts, as systems of the particle engine.

#include <cmath>
#include <limits>

#include "BHVLIB/BhvNativesFx.h"
#include "BHVLIB/ZVBhv_Shaker.h"
#include "CORE/Gdb/Gdb.h"
#include "HpsFixture.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

using namespace Hps;

namespace {

constexpr uint32_t kFireball = 0x01, kGlow = 0x04, kWave = 0x08, kColumn = 0x10, kPuff = 0x20,
                   kFollowUp = 0x40;
// The map slot the tests give effect entry 17.
constexpr uint8_t kFireballSlot = 57;

// The room's floor and ceiling, for the columns and sparks that bounce.
void FloorAndCeiling(WorldBuilder& w) {
    const float mn[3] = {-50, -50, 0}, mx[3] = {50, 50, 0};
    w.AxisFace(2, 0, -1, mn, mx);
    w.AxisFace(2, 40, +1, mn, mx);
}

class HpsEffectTest : public HpsTest {
protected:
    void SetUp() override {
        HpsTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            saved_[i] = ZVBhv_GameManager::SOUND[38 + i];
            ZVBhv_GameManager::SOUND[38 + i] = &sounds_[i];
        }
        ZVBhv_GameManager::FX[17] = 0xFFFFFF00u | kFireballSlot;
        ZVBhv_GameManager::ScreenShaker.OnStartGame();
        gfx_.cameraFrom = {1000, 0, 0};
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            ZVBhv_GameManager::SOUND[38 + i] = saved_[i];
        }
        ZVBhv_GameManager::ScreenShaker.OnStartGame();
        HpsTest::TearDown();
    }
    // Steps until no system is left, at most `limit`; answers how many ran.
    static int UntilEmpty(int limit) {
        int n = 0;
        while (Systems() > 0 && n < limit) {
            Steps(1);
            ++n;
        }
        return n;
    }
    // The sound of a play as an index of 38 to 40, -1 for another.
    int SoundOf(const AUD_CAKE_SOUND& b) const {
        for (int i = 0; i < 3; ++i) {
            if (b.sound.get() == &sounds_[i]) {
                return 38 + i;
            }
        }
        return -1;
    }

    RecordingAudContext aud_;
    sGDBSND sounds_[3]{};
    ConsolePtr<sGDBSND> saved_[3];
};

TEST_F(HpsEffectTest, ExplosionTypesSoundAndOpeningParticles) {
    struct Case {
        int type;
        int sound;
        float size;
        int glows;
        int columns;
    } cases[] = {{0, 38, 10, 0, 0}, {1, 39, 45, 4, 0}, {2, 40, 50, 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        aud_.cakePlays.clear();
        SpawnExplode0(MTH_VECTOR3{1, 2, 3}, EXPLOSION_TYPE(c.type));
        ASSERT_EQ(aud_.cakePlays.size(), 1u);
        const AUD_CAKE_SOUND& b = aud_.cakePlays[0];
        EXPECT_EQ(SoundOf(b), c.sound);
        EXPECT_EQ(b.outerRadius, 800.0f);
        EXPECT_VEC3(b.position, 1, 2, 3);
        ASSERT_EQ(Systems(), 1);
        System* s = FirstSystem();
        EXPECT_VEC3(Row(s->mWorld, 3), 1, 2, 3);
        EXPECT_EQ(s->pES->iCount, 9);
        ASSERT_EQ(Particles(s, kFireball).size(), 1u);
        const Particle* f = Particles(s, kFireball)[0];
        EXPECT_EQ(f->fSize, c.size);
        EXPECT_EQ(f->fLife, 1.6f);
        EXPECT_EQ(f->ucMapSlot, kFireballSlot);
        EXPECT_EQ(f->ucRegion, 0);
        EXPECT_EQ(Particles(s, kGlow).size(), size_t(c.glows));
        for (const Particle* g : Particles(s, kGlow)) {
            EXPECT_EQ(g->fSize, 2 * c.size);
            EXPECT_EQ(g->vVel.z, 0.0f);
            EXPECT_EQ(g->ucRegion, 11);
        }
        EXPECT_EQ(Particles(s, kWave).size(), 5u);
        for (const Particle* w : Particles(s, kWave)) {
            EXPECT_EQ(w->wFlags, HPS_PF_ORIENTED | 0x08);
            EXPECT_NEAR(std::hypot(w->vDir.x, w->vDir.y, w->vDir.z), 1.0f, 1e-5f);
        }
        EXPECT_EQ(Particles(s, kColumn).size(), size_t(c.columns));
        for (const Particle* col : Particles(s, kColumn)) {
            const float speed = std::hypot(col->vVel.x, col->vVel.y, col->vVel.z);
            EXPECT_GE(col->vVel.z, 0.0f);
            EXPECT_TRUE(speed >= 2.5f - 1e-5f && speed <= 4.0f + 1e-5f) << speed;
            EXPECT_EQ(col->ucRegion, 14);
        }
        EXPECT_EQ(s->pPS->iCount, 1 + c.glows + 5 + c.columns);
        // The shock waves grow to 0.8 of the size over their life.
        const auto* grow = static_cast<const Effector_SizeBlendBLT*>(
            s->pES->pFirst->pNext->pNext->pNext->pNext.get());
        EXPECT_FLOAT_EQ(grow->fSizeEnd, 0.8f * c.size);
        s->bKill = 1;
        UpdateHps(0.0f);
    }
    // Type 7: the trace, nothing else.
    TraceRecorder trace;
    aud_.cakePlays.clear();
    SpawnExplode0(MTH_VECTOR3{1, 2, 3}, EXPLOSION_TYPE(7));
    EXPECT_TRUE(trace.contains("\"Unknown Explosion Type!!\""));
    EXPECT_EQ(Systems(), 0);
    EXPECT_TRUE(aud_.cakePlays.empty());
}

TEST_F(HpsEffectTest, SoundBandsAndTheShakeNearTheCamera) {
    struct Case {
        float size;
        int sound;
    } cases[] = {{-1, 0}, {0, 0}, {0.5f, 38}, {10, 38}, {10.5f, 39}, {45, 39}, {45.5f, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        aud_.cakePlays.clear();
        SpawnExplode0(MTH_VECTOR3{}, c.size, 0, 0);
        ASSERT_EQ(aud_.cakePlays.size(), c.sound ? 1u : 0u);
        if (c.sound) {
            EXPECT_EQ(SoundOf(aud_.cakePlays[0]), c.sound);
        }
    }
    ZVBhv_Shaker& shaker = ZVBhv_GameManager::ScreenShaker;
    for (float distance : {100.0f, 50.0f}) {
        SCOPED_TRACE(distance);
        shaker.OnStartGame();
        gfx_.cameraFrom = {distance, 0, 0};
        SpawnExplode0(MTH_VECTOR3{}, EXPLOSION_SMALL);
        float strongest = 0.0f, time = 0.0f;
        for (int i = 0; i < SHAKER_REQUESTS; ++i) {
            if (shaker.Amplitude[i] > strongest) {
                strongest = shaker.Amplitude[i];
                time = shaker.TimeLeft[i];
            }
        }
        EXPECT_FLOAT_EQ(strongest, distance < 100 ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(time, distance < 100 ? 2.0f : 0.0f);
    }
}

// The first fireball throws a follow-up at each of its regions 1 to 5, with a glow when the
// explosion has glows; each explosion keeps its own size and glows for them, whatever was
// spawned in between.
TEST_F(HpsEffectTest, FollowUpsKeepTheirExplosionsSize) {
    SpawnExplode0(MTH_VECTOR3{}, EXPLOSION_MEDIUM);
    System* medium = FirstSystem();
    SpawnExplode0(MTH_VECTOR3{100, 0, 0}, EXPLOSION_SMALL);
    System* small = FirstSystem();
    ASSERT_NE(medium, small);
    Steps(40);
    struct Case {
        System* s;
        float size;
        size_t glows;
    } cases[] = {{medium, 45, 4 + 5}, {small, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto followUps = Particles(c.s, kFollowUp);
        ASSERT_EQ(followUps.size(), 5u);
        for (const Particle* f : followUps) {
            EXPECT_EQ(f->fSize, c.size);
        }
        EXPECT_EQ(Particles(c.s, kGlow).size(), c.glows);
    }
    // Follow-ups throw nothing more: the first fireball's regions pass 5 by a third of its life.
    Steps(50);
    EXPECT_EQ(Particles(medium, kFollowUp | kFireball).size(), 6u);
}

// The matrix form alone takes the last explosion's size, columns and glows.
TEST_F(HpsEffectTest, MatrixFormReusesTheLastValues) {
    SpawnExplode0(MTH_VECTOR3{}, 50.0f, 3, 1);
    aud_.cakePlays.clear();
    SpawnExplode0(At({5, 0, 0}));
    System* s = FirstSystem();
    EXPECT_VEC3(Row(s->mWorld, 3), 5, 0, 0);
    EXPECT_EQ(Particles(s, kColumn).size(), 3u);
    EXPECT_EQ(Particles(s, kGlow).size(), 4u);
    EXPECT_EQ(Particles(s, kFireball)[0]->fSize, 50.0f);
    ASSERT_EQ(aud_.cakePlays.size(), 1u);
    EXPECT_EQ(SoundOf(aud_.cakePlays[0]), 40);
}

// Columns drop a puff at odd steps, sized and coloured by their own curve; an explosion ends
// after its last particle, about 3.2 s without columns and 7.2 s with them.
TEST_F(HpsEffectTest, ColumnsTrailPuffsAndExplosionsEnd) {
    Room(&FloorAndCeiling);
    SpawnExplode0(MTH_VECTOR3{0, 0, 10}, EXPLOSION_LARGE);
    System* s = FirstSystem();
    Steps(1);
    const auto puffs = Particles(s, kPuff);
    ASSERT_EQ(puffs.size(), 16u);
    EXPECT_EQ(puffs[0]->fSize, 15.0f);
    EXPECT_EQ(puffs[0]->dwColor, 0xFFFFFF60u);
    EXPECT_EQ(puffs[0]->ucRegion, 7);
    Steps(1);
    EXPECT_EQ(Particles(s, kPuff).size(), 16u);
    Steps(1);
    EXPECT_EQ(Particles(s, kPuff).size(), 32u);
    // Later puffs are smaller and darker: the columns' curve has moved on.
    Steps(60);
    const Particle* late = Particles(s, kPuff)[0];
    const Particle* column = Particles(s, kColumn)[0];
    const float f = BlendCurve(4, column->fAge / column->fLife);
    EXPECT_NEAR(late->fSize, 15 - 15 * f, 0.5f);
    EXPECT_LT(late->dwColor & 0xFF, 0x60u);
    // Columns keep dropping puffs every other step for as long as they live.
    Steps(300);
    EXPECT_EQ(Particles(s, kColumn).size(), 16u);
    auto fresh = [&] {
        int n = 0;
        for (const Particle* p : Particles(s, kPuff)) {
            n += std::fabs(p->fAge - kStep) < 1e-6f ? 1 : 0;
        }
        return n;
    };
    Steps(1);
    const int odd = fresh();
    Steps(1);
    const int even = fresh();
    EXPECT_EQ(odd + even, 16);
    EXPECT_EQ(odd * even, 0);
    // Puffs live 0.8 s: 24 from each column at a time.
    EXPECT_EQ(Particles(s, kPuff).size(), 16u * 24);
    const int withColumns = 65 + 300 + UntilEmpty(1000);
    EXPECT_NEAR(withColumns / 60.0f, 7.2f, 0.1f);

    SpawnExplode0(MTH_VECTOR3{}, EXPLOSION_MEDIUM);
    EXPECT_NEAR(UntilEmpty(1000) / 60.0f, 3.2f, 0.05f);
    EXPECT_EQ(ParticleProbe::Particles(), 0);
}

// Short of nine effectors an explosion ends at the next update without anything built.
TEST_F(HpsEffectTest, ShortOfEffectorsNothingIsBuilt) {
    HpsRecorder other;
    System* holder = other.Make();
    for (int i = 0; i < kEffectorBlocks - 8; ++i) {
        AddEffector<Effector_Notify>(holder, 0u);
    }
    SpawnExplode0(MTH_VECTOR3{}, EXPLOSION_LARGE);
    System* s = FirstSystem();
    ASSERT_NE(s, holder);
    EXPECT_EQ(s->pPS->iCount, 0);
    EXPECT_EQ(s->pES->iCount, 0);
    Steps(1);
    EXPECT_EQ(Systems(), 1);
}

TEST_F(HpsEffectTest, BuzzRingsFollowTheLifetime) {
    struct Case {
        float lifetime;
        int rings;
        float lastAt;
    } cases[] = {{10.0f, 41, 9.75f}, {0.2f, 1, 0.0f}, {-1.0f, 1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lifetime);
        SpawnExplodeBuzz(MTH_VECTOR3{0, 0, 5}, c.lifetime);
        ASSERT_EQ(Systems(), 1);
        System* s = FirstSystem();
        int rings = 0, lastStep = 0, steps = 0, risingMax = 0;
        while (Systems() > 0 && steps < 2000) {
            Steps(1);
            ++steps;
            if (Systems() == 0) {
                break;
            }
            for (const Particle* p : Particles(s, 0x1)) {
                // A ring is new when it has aged one step.
                if (std::fabs(p->fAge - kStep) < 1e-6f) {
                    ++rings;
                    lastStep = steps;
                    EXPECT_EQ(p->wFlags, HPS_PF_ORIENTED | 0x08);
                    EXPECT_VEC3(p->vDir, 0, 0, 1);
                }
            }
            risingMax = std::max(risingMax, int(Particles(s, 0x2).size()));
        }
        EXPECT_EQ(rings, c.rings);
        EXPECT_NEAR((lastStep - 1) / 60.0f, c.lastAt, 0.05f);
        // Each ring grows for 1 s and rises for 2 s after it.
        EXPECT_NEAR((steps - lastStep) / 60.0f, 3.0f, 0.05f);
        EXPECT_GE(risingMax, 1);
    }
    // A lifetime that is not a number makes no burst.
    TraceRecorder trace;
    SpawnExplodeBuzz(MTH_VECTOR3{}, std::numeric_limits<float>::quiet_NaN());
    SpawnExplodeJamm(MTH_VECTOR3{}, std::numeric_limits<float>::infinity());
    EXPECT_EQ(Systems(), 0);
    EXPECT_EQ(trace.count("not finite"), 2);
}

TEST_F(HpsEffectTest, JammingSparksLiveAroundTheLifetime) {
    Room(&FloorAndCeiling);
    SpawnExplodeJamm(MTH_VECTOR3{0, 0, 10}, 3.0f);
    System* s = FirstSystem();
    ASSERT_EQ(s->pPS->iCount, 40);
    EXPECT_EQ(s->pES->iCount, 3);
    float shortest = 1e9f, longest = 0.0f;
    for (const Particle* p : Particles(s)) {
        shortest = std::min(shortest, p->fLife);
        longest = std::max(longest, p->fLife);
        EXPECT_GE(p->vVel.z, 0.0f);
        EXPECT_EQ(p->dwColor, 0xFFFF7F00u);
        EXPECT_EQ(p->ucRegion, 4);
    }
    EXPECT_GE(shortest, 2.0f);
    EXPECT_LE(longest, 4.0f);
    EXPECT_GT(longest - shortest, 1.0f);
    const int steps = UntilEmpty(1000);
    EXPECT_NEAR(steps / 60.0f, longest, 0.05f);
}

TEST_F(HpsEffectTest, SmokeBurstFeedsItsCloudForTwelveSeconds) {
    Room(&FloorAndCeiling);
    SpawnExplodeSmoke(MTH_VECTOR3{0, 0, 10}, 99.0f);
    // The large particle of the game pool.
    const auto all = ParticleProbe::All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->Lifetime, 18.0f);
    EXPECT_EQ(all[0]->EndSize, 60.0f);
    EXPECT_EQ(all[0]->Flags & 0x820u, 0x820u);
    EXPECT_VEC3(all[0]->Position, 0, 0, 10);

    System* s = FirstSystem();
    int steps = 0, most = 0, lastFeed = 0, previous = 0;
    std::vector<int> feeds;
    while (Systems() > 0 && steps < 3000) {
        Steps(1);
        ++steps;
        if (Systems() == 0) {
            break;
        }
        const int now = s->pPS->iCount;
        if (now > previous) {
            feeds.push_back(steps);
            lastFeed = steps;
            EXPECT_LE(now - previous, 2);
        }
        most = std::max(most, now);
        previous = now;
    }
    ASSERT_GE(feeds.size(), 3u);
    EXPECT_EQ(feeds[0], 1);
    EXPECT_NEAR(feeds[1], 16, 1);
    EXPECT_LE(most, 34);
    EXPECT_GE(most, 30);
    EXPECT_NEAR(lastFeed / 60.0f, 12.0f, 0.3f);
    EXPECT_LE(steps / 60.0f, 22.1f);
    EXPECT_GT(steps / 60.0f, 12.0f);

    // With no system left the game pool's particle still comes.
    HpsRecorder other;
    while (other.Make()) {
    }
    const int before = int(ParticleProbe::All().size());
    SpawnExplodeSmoke(At({1, 0, 0}), 1.0f);
    EXPECT_EQ(int(ParticleProbe::All().size()), before + 1);
}

// The level script's explosion native.
TEST_F(HpsEffectTest, ExplosionNative) {
    ScriptAssembler a;
    a.dataAlign(4);
    const uint32_t at = a.dataWord(Bits(1.0f));
    a.dataWord(Bits(2.0f));
    a.dataWord(Bits(3.0f));
    a.label("none").op(vsm::RET);
    rig_ = std::make_unique<ScriptRig>(a.build());
    const uint32_t position = hostAddr(rig_->thread->dataBase.get() + at);
    bhvnSpawnExplosion(position, 2);
    ASSERT_EQ(Systems(), 1);
    EXPECT_VEC3(Row(FirstSystem()->mWorld, 3), 1, 2, 3);
    EXPECT_EQ(Particles(FirstSystem(), kColumn).size(), 16u);
    TraceRecorder trace;
    bhvnSpawnExplosion(position, 7);
    bhvnSpawnExplosion(0, 1);
    EXPECT_TRUE(trace.contains("\"Unknown Explosion Type!!\""));
    EXPECT_TRUE(trace.contains("position outside script memory"));
    EXPECT_EQ(Systems(), 1);
}

} // namespace
