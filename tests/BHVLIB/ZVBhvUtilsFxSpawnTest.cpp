// The particle bursts of the effect utilities, each call checked field by field against values
// drawn again from the same position of the random table, and the effect objects' shared steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Mth.h"
#include "ParticleFixture.h"
#include "SpawnFixture.h"
#include "support/FakeGfxContext.h"

namespace {

constexpr float kPi = 3.14159265f;

// The pool's particles in the order they were spawned; the pool is emptied for the next burst.
class ParticleBurstTest : public ParticleTest {
protected:
    // The behaviour flags are global and the blood test sets a bit in them, so they are saved here
    // and restored in TearDown.
    void SetUp() override {
        ParticleTest::SetUp();
        flags_ = bhvGlobalFlags;
        // Palette 0 of three colours for the laser smoke.
        Palettes({3}, {0x808080FF, 0x606060A0, 0x40404000});
    }
    void TearDown() override {
        bhvGlobalFlags = flags_;
        ParticleTest::TearDown();
    }
    static std::vector<ParticleCopy> Spawned() {
        // The probe lists the newest particle first. Turned round, the list matches the order in
        // which the random numbers were drawn, which the replay loops below depend on.
        std::vector<ParticleCopy> all = ParticleProbe::All();
        std::reverse(all.begin(), all.end());
        return all;
    }
    // Empties the pool through the particle system's own start-of-game step, so a burst can be
    // counted on its own.
    static void Clear() { ParticleSystem.OnStartGame(); }

private:
    uint32_t flags_ = 0;
};

// The spawner's own two draws of a smoke particle: its angle and spin within the ranges.
void ExpectAngleAndSpin(const sZVBHVPARTSYSPARTICLE& p, float angleRange, float spinRange) {
    // Both values lie between minus and plus the range: a draw of 0.75 gives half the range. The
    // call takes two draws, angle first, so a replay must make it exactly where the spawner does,
    // after the caller's draws for that particle and before those for the next.
    const float a = angleRange * (2 * mthRand() - 1);
    const float s = spinRange * (2 * mthRand() - 1);
    EXPECT_NEAR(p.Smoke.Angle, a, 1e-4f);
    EXPECT_NEAR(p.Smoke.Spin, s, 1e-4f);
}

// Compares relative to the size of the values, within a few units in the last place, so an
// expected 0 must come out as practically exactly 0. The expectations therefore repeat the
// arithmetic of the spawners closely.
#define EXPECT_VEC(v, ex, ey, ez)                                                                  \
    do {                                                                                           \
        EXPECT_FLOAT_EQ((v).x, ex);                                                                \
        EXPECT_FLOAT_EQ((v).y, ey);                                                                \
        EXPECT_FLOAT_EQ((v).z, ez);                                                                \
    } while (0)

// Over many table positions: the count is trunc(trunc(1023r) / 256), none below a quarter.
TEST_F(ParticleBurstTest, SmokeAndSparkBurstsCountFromOneDraw) {
    MTH_VECTOR3 at{1, 2, 3}, dir{0, 0, 1};
    int none = 0, most = 0;
    // Steps of 7 give 147 table positions, enough to meet draws from both ends of the range.
    for (unsigned start = 0; start < 1024; start += 7) {
        for (int kind = 0; kind < 2; ++kind) {
            SetTable(start);
            const float r = mthRand();
            // The draw was taken only to learn its value; winding the table back lets the spawner
            // take the same one as its first.
            SetTable(start);
            Clear();
            if (kind == 0) {
                zvbuSpawnLaserSmoke(&at);
            } else {
                zvbuSpawnSpark(&at, &dir, 1, 2);
            }
            // Two truncations: 0.5 gives 511 and then 1, and 0.76 gives 777 and then 3. A draw
            // below 0.25 reaches at most 255 and gives 0, while even a draw of 1 would give 1023
            // and so still 3.
            const int expected = int(r * 1023.0f) / 256;
            ASSERT_EQ(int(Spawned().size()), expected) << r;
            ASSERT_LE(expected, 3);
            if (r < 0.25f) {
                ASSERT_EQ(expected, 0);
            }
            none += expected == 0;
            most += expected == 3;
        }
    }
    // Guards the sweep itself: without an empty burst and a full one among the samples, the checks
    // above would say little about the ends of the range.
    EXPECT_GT(none, 0);
    EXPECT_GT(most, 0);
}

TEST_F(ParticleBurstTest, LaserSmokePuffsTakeTheirDrawsInOrder) {
    // A position whose first draw gives three puffs.
    unsigned start = 0;
    // Looks for a table position by trying them in turn, so the test does not depend on a
    // particular number. The loop has no upper bound and relies on such a draw existing.
    for (;; ++start) {
        SetTable(start);
        if (int(mthRand() * 1023.0f) / 256 == 3) {
            break;
        }
    }
    SetTable(start);
    MTH_VECTOR3 at{1, 2, 3};
    zvbuSpawnLaserSmoke(&at);
    const auto puffs = Spawned();
    ASSERT_EQ(puffs.size(), 3u);
    SetTable(start);
    // Skips the draw that decided the count, which comes before those of the first puff.
    mthRand();
    for (const auto& c : puffs) {
        const sZVBHVPARTSYSPARTICLE& p = c.rec;
        // The three velocities are drawn in the order x, y, z, since the initialisers of one
        // declaration run from left to right. Each lies between -2.5 and 2.5.
        const float vx = 5 * (mthRand() - 0.5f), vy = 5 * (mthRand() - 0.5f),
                    vz = 5 * (mthRand() - 0.5f);
        const float life = 1.2f + 0.5f * mthRand();
        // The start size is 1 to 5, and the end size is 2 more than it without a draw of its own.
        const float size = 1 + 4 * mthRand();
        // The ranges for smoke are half a turn either way for the angle and a full turn for the
        // spin. These two draws close the puff's share of the table.
        ExpectAngleAndSpin(p, kPi, 2 * kPi);
        EXPECT_EQ(p.Kind, PART_SMOKE);
        EXPECT_VEC(p.Position, 1, 2, 3);
        EXPECT_VEC(p.Velocity, vx, vy, vz);
        EXPECT_VEC(p.Acceleration, 0, 0, 0);
        EXPECT_NEAR(p.Lifetime, life, 1e-5f);
        EXPECT_NEAR(p.StartSize, size, 1e-5f);
        EXPECT_NEAR(p.EndSize, size + 2, 1e-5f);
        EXPECT_EQ(p.GrowTime, 0.0f);
        EXPECT_EQ(p.SizeFct, ZVBHV_PARTSYS_SIZE_LINEAR);
        // Palette 0, its three colours from index 0; the default map.
        EXPECT_EQ(p.Flags, 0x4u);
        // With the palette flag set the colour fields do not hold colours: A is the number of
        // colours and B the index of the first.
        EXPECT_EQ(p.ColourA, 3u);
        EXPECT_EQ(p.ColourB, 0u);
        EXPECT_EQ(p.Smoke.Map, kParticleSlot[0]);
        EXPECT_EQ(p.Smoke.Region, 7);
    }
}

// The jitter is added to the direction before the whole is scaled by -18. It is at most 0.4 on an
// axis, so along x the speed lies between -25.2 and -10.8 and a spark cannot fly forwards.
TEST_F(ParticleBurstTest, SparksFlyBackAgainstTheDirection) {
    unsigned start = 0;
    for (;; ++start) {
        SetTable(start);
        if (int(mthRand() * 1023.0f) / 256 == 2) {
            break;
        }
    }
    SetTable(start);
    MTH_VECTOR3 at{0, 0, 0}, dir{1, 0, 0};
    zvbuSpawnSpark(&at, &dir, 0x11223344u, 0x55667788u);
    const auto sparks = Spawned();
    ASSERT_EQ(sparks.size(), 2u);
    SetTable(start);
    mthRand();
    for (const auto& c : sparks) {
        const sZVBHVPARTSYSPARTICLE& s = c.rec;
        // The lifetime is drawn before the jitter, so these lines must stay in this order.
        const float life = 0.3f + 0.3f * mthRand();
        const float jx = 0.8f * (mthRand() - 0.5f), jy = 0.8f * (mthRand() - 0.5f),
                    jz = 0.8f * (mthRand() - 0.5f);
        EXPECT_EQ(s.Kind, PART_SPARK);
        EXPECT_VEC(s.Velocity, -18 * (1 + jx), -18 * jy, -18 * jz);
        EXPECT_LT(s.Velocity.x, 0.0f);
        EXPECT_VEC(s.Acceleration, 0, 0, -10);
        EXPECT_FLOAT_EQ(s.Lifetime, life);
        EXPECT_FLOAT_EQ(s.StartSize, 0.15f);
        EXPECT_FLOAT_EQ(s.EndSize, 0.15f);
        EXPECT_EQ(s.GrowTime, 0.0f);
        EXPECT_EQ(s.ColourA, 0x11223344u);
        EXPECT_EQ(s.ColourB, 0x55667788u);
        EXPECT_EQ(s.Flags, 0u);
    }
}

// One draw fixes three values. The drawn size runs from 1 to 3, which gives a life of a third of a
// second to one, a start size of 0.2 and an end size of 0.1 times the size.
TEST_F(ParticleBurstTest, LaserSplashLivesAThirdOfItsDrawnSize) {
    sQENOBJECT* follow = Object(2, {10, 0, 0});
    float shortest = 10, longest = 0;
    // Steps of 3 sample 342 positions, close enough together to bring the longest life above 0.99,
    // which is checked after the loop.
    for (unsigned start = 0; start < 1024; start += 3) {
        SetTable(start);
        const float r = mthRand();
        SetTable(start);
        Clear();
        MTH_VECTOR3 at{4, 5, 6}, dir{0, 1, 0};
        zvbuSpawnLaserSplash(&at, &dir, follow, 1.0f);
        const auto splashes = Spawned();
        ASSERT_EQ(splashes.size(), 1u);
        const sZVBHVPARTSYSPARTICLE& s = splashes[0].rec;
        const float size = 1.0f + 2.0f * r;
        EXPECT_FLOAT_EQ(s.Lifetime, size / 3);
        EXPECT_FLOAT_EQ(s.StartSize, 0.2f * size);
        EXPECT_FLOAT_EQ(s.EndSize, 0.1f * size);
        shortest = std::min(shortest, s.Lifetime);
        longest = std::max(longest, s.Lifetime);
        // The remaining fields do not depend on the draw, so they are checked once.
        if (start == 0) {
            EXPECT_EQ(s.Kind, PART_SPLASH);
            EXPECT_EQ(s.Splash.Follow.get(), follow);
            // Its matrix is in the followed object's space: along y, back a fifth of it.
            EXPECT_VEC3(Row(splashes[0].splash, 2), 0, 1, 0);
            // The splash at (4, 5, 6) is moved back 0.2 along its direction to (4, 4.8, 6);
            // subtracting the followed object's (10, 0, 0) leaves (-6, 4.8, 6).
            EXPECT_VEC3(Row(splashes[0].splash, 3), -6, 4.8f, 6);
            EXPECT_EQ(s.SizeFct, ZVBHV_PARTSYS_SIZE_LINEAR);
            EXPECT_EQ(s.ColourA, 0xFFu);
            EXPECT_EQ(s.ColourB, 0u);
            EXPECT_EQ(s.GrowTime, 0.0f);
            EXPECT_EQ(s.Splash.Type, ZVBHV_PARTSYS_SPLASH_FLAT);
            EXPECT_EQ(s.Splash.Map, kParticleSlot[0]);
            EXPECT_EQ(s.Splash.Region, 11);
            EXPECT_EQ(s.Splash.Turn, 0.0f);
            EXPECT_EQ(s.Flags, 0u);
        }
    }
    // The sweep has to stay within a third to one and also come close to the upper end, so a
    // narrower range in the spawner would be noticed.
    EXPECT_GE(shortest, 1.0f / 3);
    EXPECT_LT(longest, 1.0f);
    EXPECT_GT(longest, 0.99f);
}

TEST_F(ParticleBurstTest, BloodSpraysMistsAndDropsInTheShadeOfTheLight) {
    const struct {
        uint32_t light;
        // The results fit a red of 16 plus half the mean of the light's red, green and blue. The
        // last light has 48, 96 and 144, mean 96, so the red is 64 or 0x40. Black light still
        // leaves 0x10, and the alpha is 0xFF even where the light's own is 0.
        uint32_t colour;
    } cases[] = {{0x000000FFu, 0x100000FF}, {0xFFFFFFFFu, 0x8F0000FF}, {0x30609000u, 0x400000FF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.light);
        for (unsigned start = 0; start < 1024; start += 31) {
            Clear();
            gfx_.positionColor = c.light;
            gfx_.clear();
            SetTable(start);
            // The direction has length 2, so it also shows that distances are measured along the
            // unit vector: the light is asked at z = 4 and not at 7.
            MTH_VECTOR3 at{1, 1, 1}, dir{0, 0, 2};
            zvbuFXSpawnBlood(&at, &dir, 7);
            // The light is asked three units along the direction.
            ASSERT_EQ(gfx_.callsTo("GetPositionColor").size(), 1u);
            EXPECT_EQ(gfx_.callsTo("GetPositionColor")[0], "GetPositionColor((1 1 4), 0, null)");
            const auto puffs = Spawned();
            // At least 4 spray puffs and then a fixed 21, made of 16 mist puffs and 5 drops.
            // Whatever exceeds 21 is the spray, and it cannot exceed 4 + 7 = 11.
            ASSERT_GE(puffs.size(), 4u + 21u);
            const size_t spray = puffs.size() - 21;
            ASSERT_LE(spray, 11u);
            // The spray's bound is drawn before each puff and once more at its end; each puff's
            // own angle and spin follow its draws.
            SetTable(start);
            size_t drawn = 0;
            // The bound changes from one test to the next, so the spray may stop at any count from
            // 4 to 11. After four puffs a remainder of 0 ends it and a remainder of 3 allows a
            // fifth. The test that ends the loop has also used a draw, which the mist's replay
            // relies on.
            while (int(drawn) < 4 + int(mthRand() * 1023.0f) % 8) {
                const float vx = 200 * (mthRand() - 0.5f), vy = 200 * (mthRand() - 0.5f);
                const float vz = -20 * mthRand();
                const float az = -1000 - 3500 * mthRand();
                const float life = 0.05f + 0.4f * mthRand();
                const float end = 0.5f + mthRand();
                // These two draws are the ranges, not the values; the spawner then draws the angle
                // and the spin within them, so a puff uses four draws for both.
                const float angle = 2 * kPi * mthRand(), spin = 2 * kPi * mthRand();
                ASSERT_LT(drawn, spray);
                const sZVBHVPARTSYSPARTICLE& p = puffs[drawn].rec;
                ExpectAngleAndSpin(p, angle, spin);
                EXPECT_VEC(p.Position, 1, 1, 1);
                EXPECT_VEC(p.Velocity, vx, vy, vz);
                EXPECT_VEC(p.Acceleration, 0, 0, az);
                EXPECT_NEAR(p.Lifetime, life, 1e-4f);
                EXPECT_FLOAT_EQ(p.StartSize, 0.3f);
                EXPECT_NEAR(p.EndSize, end, 1e-4f);
                EXPECT_EQ(p.SizeFct, ZVBHV_PARTSYS_SIZE_SINE);
                EXPECT_EQ(p.ColourA, c.colour);
                EXPECT_EQ(p.ColourB, 0u);
                EXPECT_EQ(p.Flags, 3u);
                EXPECT_EQ(p.Smoke.Map, kParticleSlot[0]);
                ++drawn;
            }
            ASSERT_EQ(drawn, spray);
            for (int i = 0; i < 21; ++i) {
                const bool mist = i < 16;
                // x and y of the velocity: the direction has neither.
                mthRand();
                mthRand();
                // Mist moves forwards at 0 to 16, drops backwards at 0 to 6. A conditional
                // evaluates one branch, so either kind uses one draw here, and the same holds for
                // the end size below.
                const float vz = mist ? 16 * mthRand() : 6 * mthRand() - 6;
                const float life = 0.1f + 0.05f * mthRand();
                const float end = mist ? 1 + 0.5f * mthRand() : 0.7f + 0.3f * mthRand();
                const float angle = kPi * mthRand(), spin = kPi * mthRand();
                const sZVBHVPARTSYSPARTICLE& p = puffs[spray + size_t(i)].rec;
                ExpectAngleAndSpin(p, angle, spin);
                if (mist) {
                    // Mist starts one unit along the direction, while the drops start at the wound
                    // itself.
                    EXPECT_VEC(p.Position, 1, 1, 2);
                } else {
                    EXPECT_VEC(p.Position, 1, 1, 1);
                }
                EXPECT_FLOAT_EQ(p.Velocity.x, 0.0f);
                EXPECT_FLOAT_EQ(p.Velocity.z, vz);
                EXPECT_VEC(p.Acceleration, 0, 0, 0);
                EXPECT_NEAR(p.Lifetime, life, 1e-5f);
                EXPECT_FLOAT_EQ(p.StartSize, mist ? 0.5f : 0.25f);
                EXPECT_NEAR(p.EndSize, end, 1e-5f);
                EXPECT_EQ(p.SizeFct, ZVBHV_PARTSYS_SIZE_LINEAR);
                EXPECT_EQ(p.ColourA, c.colour);
                EXPECT_EQ(p.Flags, 0u);
            }
        }
    }
    // Without blood nothing is asked or spawned.
    Clear();
    gfx_.clear();
    // Bit 8 of the global flags switches blood off. The log must stay empty too, so the flag has
    // to be tested before the light is asked for.
    bhvGlobalFlags |= 8;
    MTH_VECTOR3 at{1, 1, 1}, dir{0, 0, 2};
    zvbuFXSpawnBlood(&at, &dir, 7);
    EXPECT_TRUE(Spawned().empty());
    EXPECT_TRUE(gfx_.calls().empty());
}

// Laser and bullet debris share one replay, since they take the size and the axes in the same
// order and differ in constants and in the bullet's extra draws.
TEST_F(ParticleBurstTest, DebrisPiecesDrawSizeThenEachAxisInTurn) {
    MTH_VECTOR3 at{0, 0, 0}, dir{10, 20, 30};
    // Light 0x80FF40xx over colour 0xFF8040C0: each channel scaled, alpha 0.
    gfx_.positionColor = 0x80FF4011u;
    // The colour's channel is divided by 255 and multiplied by the light's, then truncated: blue
    // is 64 / 255 x 64 = 16.06 and gives 16. The same order of operations is kept here because
    // truncation would expose a difference in rounding.
    const uint32_t lit = (uint32_t(255.0f / 255.0f * 128.0f) << 24) |
                         (uint32_t(128.0f / 255.0f * 255.0f) << 16) |
                         (uint32_t(64.0f / 255.0f * 64.0f) << 8);
    for (int bullet = 0; bullet < 2; ++bullet) {
        SCOPED_TRACE(bullet);
        Clear();
        SetTable(40);
        if (bullet) {
            zvbuSpawnBulletDebris(&at, &dir, 2.0f, 0xFF8040C0u, 3, 9, 4);
        } else {
            zvbuSpawnLaserDebris(&at, &dir, 2.0f, 0xFF8040C0u, 3, 9);
        }
        const auto pieces = Spawned();
        ASSERT_EQ(pieces.size(), 3u);
        SetTable(40);
        // Width of the random part of the velocity. Upwards it is twice that of the sides, 60 for
        // the laser and 80 for the bullet.
        const float j = bullet ? 40.0f : 30.0f, jz = bullet ? 80.0f : 60.0f;
        for (const auto& c : pieces) {
            const sZVBHVPARTSYSPARTICLE& p = c.rec;
            const float r = mthRand();
            // Bullet pieces measure 2 to 4 for a size argument of 2, laser pieces half of that.
            const float size = bullet ? 2.0f * (1 + r) : 2.0f * (1 + r) / 2;
            // The bullet's shard has three or four corners, taken from the lowest bit of a draw.
            // The laser branch must not draw at all, or its axes would be read one place too late.
            const int shape = bullet ? 3 + (int(mthRand() * 1023.0f) & 1) : 0;
            float v[3];
            for (int axis = 0; axis < 3; ++axis) {
                // Each axis takes two draws in turn, first the share of the direction, 0.4 to 1.2,
                // then the jitter. On z the jitter is centred on a quarter and not a half, so the
                // pieces lean upwards: from -15 to 45 for the laser and from -20 to 60 for the
                // bullet.
                const float k = 0.4f + 0.8f * mthRand();
                const float d = axis == 0 ? 10.0f : axis == 1 ? 20.0f : 30.0f;
                v[axis] = k * d + (axis < 2 ? j * (mthRand() - 0.5f) : jz * (mthRand() - 0.25f));
            }
            EXPECT_VEC(p.Velocity, v[0], v[1], v[2]);
            EXPECT_VEC(p.Acceleration, 0, 0, -200);
            EXPECT_FLOAT_EQ(p.StartSize, size);
            EXPECT_FLOAT_EQ(p.EndSize, size);
            EXPECT_EQ(p.ColourA, 0xFF8040C0u);
            EXPECT_EQ(p.ColourB, lit);
            EXPECT_EQ(p.Flags, 0x2002u);
            EXPECT_EQ(p.Generation, 0);
            EXPECT_EQ(p.GrowTime, 0.0f);
            if (bullet) {
                // The shard's own three draws: its two angles and its texture's extent.
                const float a1 = kPi * mthRand(), a2 = kPi * mthRand(), e = mthRand();
                EXPECT_EQ(p.Kind, PART_SPARK3D);
                EXPECT_FLOAT_EQ(p.Lifetime, 2.0f);
                EXPECT_EQ(p.Spark3D.Corners, shape);
                EXPECT_FLOAT_EQ(p.Spark3D.Spin1, 2.5f);
                EXPECT_FLOAT_EQ(p.Spark3D.Spin2, 2.5f);
                EXPECT_FLOAT_EQ(p.Spark3D.Bounce, 0.4f);
                EXPECT_FLOAT_EQ(p.Spark3D.FragmentSpeed, 5.0f);
                EXPECT_FLOAT_EQ(p.Spark3D.Angle1, a1);
                EXPECT_FLOAT_EQ(p.Spark3D.Angle2, a2);
                EXPECT_FLOAT_EQ(p.Spark3D.Extent, e);
                // Map 4, region -1 kept as its low byte.
                EXPECT_EQ(p.Spark3D.Map, 4);
                EXPECT_EQ(p.Spark3D.Region, 255);
            } else {
                EXPECT_EQ(p.Kind, PART_SPARK3DGLOW);
                EXPECT_FLOAT_EQ(p.Lifetime, 1.8f);
                EXPECT_FLOAT_EQ(p.Glow.Bounce, 0.4f);
                EXPECT_FLOAT_EQ(p.Glow.FragmentSpeed, 1.0f);
            }
        }
    }
    // No pieces, and under a black light the end colour is black.
    Clear();
    zvbuSpawnLaserDebris(&at, &dir, 2.0f, 0xFFFFFFFFu, 0, 0);
    // A negative count is treated like 0 and spawns nothing.
    zvbuSpawnBulletDebris(&at, &dir, 2.0f, 0xFFFFFFFFu, -2, 0, 0);
    EXPECT_TRUE(Spawned().empty());
    gfx_.positionColor = 0x000000FFu;
    zvbuSpawnBulletDebris(&at, &dir, 2.0f, 0xFFFFFFFFu, 1, 0, 0);
    ASSERT_EQ(Spawned().size(), 1u);
    // The light is opaque black, yet the end colour is 0 throughout: the light's alpha is not
    // carried over.
    EXPECT_EQ(Spawned()[0]->ColourB, 0u);
}

// --- Effect objects -----------------------------------------------------------------------

struct FillSeen {
    // The callback runs in the middle of the spawn, so the parent links are copied here at that
    // moment and compared after the spawn has returned.
    int calls = 0;
    sQENOBJECT* parentAtFill = nullptr;
    sQENOBJECT* lockedAtFill = nullptr;
};

void RecordFill(ZVBhv_Basic* bhv, void* user) {
    auto* seen = static_cast<FillSeen*>(user);
    // The cast holds because the test spawns a ZVBhv_Linker; the callback itself receives just the
    // base type.
    auto* linker = static_cast<ZVBhv_Linker*>(bhv);
    ++seen->calls;
    seen->parentAtFill = linker->GetParent();
    seen->lockedAtFill = linker->GetLockedParent();
}

TEST_F(SpawnTest, EffectObjectsAreLinkedFilledThenStartedOutsideTheSavedState) {
    SetRunning(true);
    sQENOBJECT* owner = Object(1, {10, 0, 0});
    Attach(owner, ZVBhv_Basic::UCID);
    Start(owner);
    // Made after the owner has been attached and started, so its list holds only what happens from
    // here on.
    RecordingGameManager manager;

    FillSeen seen;
    ZVBhv_Basic* bhv = zvbuFXSpawnObject(ZVBhv_Linker::UCID, owner, {1, 2, 3}, RecordFill, &seen);
    ASSERT_NE(bhv, nullptr);
    sQENOBJECT* o = bhv->GetObject();
    EXPECT_EQ(o->Type, QEN_OBJECT_XNODE);
    EXPECT_EQ(o->Tag, 1012);
    EXPECT_V3(Position(o), 1.0f, 2.0f, 3.0f);
    // Filled with the owner's UID as the reference, before the start turned it into a lock.
    EXPECT_EQ(seen.calls, 1);
    // At this stage the parent field holds the owner's UID in the guise of a pointer. It is turned
    // back into a number for the comparison and must not be followed.
    EXPECT_EQ(hostAddr(seen.parentAtFill), owner->UID);
    EXPECT_EQ(seen.lockedAtFill, nullptr);
    auto* linker = static_cast<ZVBhv_Linker*>(bhv);
    // After the start the same getter returns the real object, and the lock that was null during
    // the fill is set.
    EXPECT_EQ(linker->GetParent(), owner);
    EXPECT_EQ(linker->GetLockedParent(), owner);
    // Not handed to the game manager's list of objects to make again from a saved level.
    EXPECT_TRUE(manager.calls.empty());

    // Without an owner nothing is linked.
    ZVBhv_Basic* alone =
        zvbuFXSpawnObject(ZVBhv_Linker::UCID, nullptr, {0, 0, 0}, nullptr, nullptr);
    // The call also passes no fill function and no user data, so both may be null.
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(static_cast<ZVBhv_Linker*>(alone)->GetParent(), nullptr);
}

} // namespace
