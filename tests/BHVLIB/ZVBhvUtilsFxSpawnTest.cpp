// The particle bursts of the effect utilities, each call checked field by field against values
// drawn again from the same position of the random table, and the effect objects' shared steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Mth.h"
#include "SpawnFixture.h"
#include "support/FakeGfxContext.h"
#include "support/RandomState.h"

namespace {

constexpr float kPi = 3.14159265f;

void SetTable(unsigned start) {
    for (unsigned i = 0; i < 4; ++i) {
        __mthrndseed[i] = start + 97 * i;
    }
    __mthrndseedidx = 0;
}

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = partsysPendingInstall(
            [](void* user, const sPARTSYSPENDINGCALL& call) {
                static_cast<ParticleTest*>(user)->calls.push_back(call);
            },
            this);
        flags_ = bhvGlobalFlags;
        saved_ = RandomState::Now();
        SetTable(5);
    }
    void TearDown() override {
        partsysPendingInstall(previous_, nullptr);
        bhvGlobalFlags = flags_;
        saved_.Restore();
    }
    std::vector<sPARTSYSPENDINGCALL> Of(const char* op) const {
        std::vector<sPARTSYSPENDINGCALL> out;
        for (const auto& c : calls) {
            if (std::strcmp(c.Op, op) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }

    std::vector<sPARTSYSPENDINGCALL> calls;
    FakeGfxContext gfx_;

private:
    PARTSYS_PENDING_RECORDER previous_ = nullptr;
    uint32_t flags_ = 0;
    RandomState saved_{};
};

#define EXPECT_VEC(v, ex, ey, ez)                                                                  \
    do {                                                                                           \
        EXPECT_FLOAT_EQ((v).x, ex);                                                                \
        EXPECT_FLOAT_EQ((v).y, ey);                                                                \
        EXPECT_FLOAT_EQ((v).z, ez);                                                                \
    } while (0)

// Over many table positions: the count is trunc(trunc(1023r) / 256), none below a quarter.
TEST_F(ParticleTest, SmokeAndSparkBurstsCountFromOneDraw) {
    MTH_VECTOR3 at{1, 2, 3}, dir{0, 0, 1};
    int none = 0, most = 0;
    for (unsigned start = 0; start < 1024; start += 7) {
        for (int kind = 0; kind < 2; ++kind) {
            SetTable(start);
            const float r = mthRand();
            SetTable(start);
            calls.clear();
            if (kind == 0) {
                zvbuSpawnLaserSmoke(&at);
            } else {
                zvbuSpawnSpark(&at, &dir, 1, 2);
            }
            const int expected = int(r * 1023.0f) / 256;
            ASSERT_EQ(int(calls.size()), expected) << r;
            ASSERT_LE(expected, 3);
            if (r < 0.25f) {
                ASSERT_EQ(expected, 0);
            }
            none += expected == 0;
            most += expected == 3;
        }
    }
    EXPECT_GT(none, 0);
    EXPECT_GT(most, 0);
}

TEST_F(ParticleTest, LaserSmokePuffsTakeTheirDrawsInOrder) {
    // A position whose first draw gives three puffs.
    unsigned start = 0;
    for (;; ++start) {
        SetTable(start);
        if (int(mthRand() * 1023.0f) / 256 == 3) {
            break;
        }
    }
    SetTable(start);
    MTH_VECTOR3 at{1, 2, 3};
    zvbuSpawnLaserSmoke(&at);
    const auto puffs = Of("ParticleSystem.AddSmokePal");
    ASSERT_EQ(puffs.size(), 3u);
    SetTable(start);
    mthRand();
    for (const auto& p : puffs) {
        const float vx = 5 * (mthRand() - 0.5f), vy = 5 * (mthRand() - 0.5f),
                    vz = 5 * (mthRand() - 0.5f);
        const float life = 1.2f + 0.5f * mthRand();
        const float size = 1 + 4 * mthRand();
        EXPECT_VEC(p.Position, 1, 2, 3);
        EXPECT_VEC(p.Velocity, vx, vy, vz);
        EXPECT_FALSE(p.HasAcceleration);
        const float f[] = {life, size, size + 2, 0, kPi, 2 * kPi};
        ASSERT_EQ(p.NF, 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(p.F[i], f[i], 1e-5f) << i;
        }
        // Curve, palette, flags, map, region, last short.
        const int64_t n[] = {0, 0, 0, -1, -1, -1};
        ASSERT_EQ(p.NI, 6);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(p.I[i], n[i]) << i;
        }
    }
}

TEST_F(ParticleTest, SparksFlyBackAgainstTheDirection) {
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
    const auto sparks = Of("ParticleSystem.AddSpark");
    ASSERT_EQ(sparks.size(), 2u);
    SetTable(start);
    mthRand();
    for (const auto& s : sparks) {
        const float life = 0.3f + 0.3f * mthRand();
        const float jx = 0.8f * (mthRand() - 0.5f), jy = 0.8f * (mthRand() - 0.5f),
                    jz = 0.8f * (mthRand() - 0.5f);
        EXPECT_VEC(s.Velocity, -18 * (1 + jx), -18 * jy, -18 * jz);
        EXPECT_LT(s.Velocity.x, 0.0f);
        EXPECT_VEC(s.Acceleration, 0, 0, -10);
        const float f[] = {life, 0.15f, 0.15f, 0, 0, 0};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(s.F[i], f[i]) << i;
        }
        // Colours, short, flags, the two bytes.
        const int64_t n[] = {0x11223344, 0x55667788, -1, 0, 255, 255};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(s.I[i], n[i]) << i;
        }
    }
}

TEST_F(ParticleTest, LaserSplashLivesAThirdOfItsDrawnSize) {
    sQENOBJECT* follow = reinterpret_cast<sQENOBJECT*>(uintptr_t(0x100000));
    float shortest = 10, longest = 0;
    for (unsigned start = 0; start < 1024; start += 3) {
        SetTable(start);
        const float r = mthRand();
        SetTable(start);
        calls.clear();
        MTH_VECTOR3 at{4, 5, 6}, dir{0, 1, 0};
        zvbuSpawnLaserSplash(&at, &dir, follow, 1.0f);
        ASSERT_EQ(calls.size(), 1u);
        const auto& s = calls[0];
        const float size = 1.0f + 2.0f * r;
        EXPECT_FLOAT_EQ(s.F[0], size / 3);
        EXPECT_FLOAT_EQ(s.F[1], 0.2f * size);
        EXPECT_FLOAT_EQ(s.F[2], 0.1f * size);
        shortest = std::min(shortest, s.F[0]);
        longest = std::max(longest, s.F[0]);
        if (start == 0) {
            EXPECT_EQ(s.Follow, follow);
            EXPECT_VEC(s.Velocity, 0, 1, 0);
            // Curve, colours, splash type, map, region, flags.
            const int64_t n[] = {0, 0xFF, 0, 0, 0, 11, 0};
            for (int i = 0; i < 7; ++i) {
                EXPECT_EQ(s.I[i], n[i]) << i;
            }
        }
    }
    EXPECT_GE(shortest, 1.0f / 3);
    EXPECT_LT(longest, 1.0f);
    EXPECT_GT(longest, 0.99f);
}

TEST_F(ParticleTest, BloodSpraysMistsAndDropsInTheShadeOfTheLight) {
    const struct {
        uint32_t light;
        int64_t colour;
    } cases[] = {{0x000000FFu, 0x100000FF}, {0xFFFFFFFFu, 0x8F0000FF}, {0x30609000u, 0x400000FF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.light);
        for (unsigned start = 0; start < 1024; start += 31) {
            calls.clear();
            gfx_.positionColor = c.light;
            gfx_.clear();
            SetTable(start);
            MTH_VECTOR3 at{1, 1, 1}, dir{0, 0, 2};
            zvbuFXSpawnBlood(&at, &dir, 7);
            // The light is asked three units along the direction.
            ASSERT_EQ(gfx_.callsTo("GetPositionColor").size(), 1u);
            EXPECT_EQ(gfx_.callsTo("GetPositionColor")[0], "GetPositionColor((1 1 4), 0, null)");
            ASSERT_GE(calls.size(), 4u + 21u);
            const size_t spray = calls.size() - 21;
            ASSERT_LE(spray, 11u);
            // The spray's bound is drawn before each puff and once more at its end.
            SetTable(start);
            size_t drawn = 0;
            while (int(drawn) < 4 + int(mthRand() * 1023.0f) % 8) {
                const float vx = 200 * (mthRand() - 0.5f), vy = 200 * (mthRand() - 0.5f);
                const float vz = -20 * mthRand();
                const float az = -1000 - 3500 * mthRand();
                const float life = 0.05f + 0.4f * mthRand();
                const float end = 0.5f + mthRand();
                const float angle = 2 * kPi * mthRand(), spin = 2 * kPi * mthRand();
                ASSERT_LT(drawn, spray);
                const auto& p = calls[drawn];
                EXPECT_VEC(p.Position, 1, 1, 1);
                EXPECT_VEC(p.Velocity, vx, vy, vz);
                EXPECT_VEC(p.Acceleration, 0, 0, az);
                const float f[] = {life, 0.3f, end, 0, angle, spin};
                for (int i = 0; i < 6; ++i) {
                    EXPECT_NEAR(p.F[i], f[i], 1e-4f) << i;
                }
                // Sine bump, the colours, flags 3, map, region, the blood kind.
                const int64_t n[] = {3, c.colour, 0, 3, -1, -1, 7};
                for (int i = 0; i < 7; ++i) {
                    EXPECT_EQ(p.I[i], n[i]) << i;
                }
                ++drawn;
            }
            ASSERT_EQ(drawn, spray);
            for (int i = 0; i < 21; ++i) {
                const bool mist = i < 16;
                // x and y of the velocity: the direction has neither.
                mthRand();
                mthRand();
                const float vz = mist ? 16 * mthRand() : 6 * mthRand() - 6;
                const float life = 0.1f + 0.05f * mthRand();
                const float end = mist ? 1 + 0.5f * mthRand() : 0.7f + 0.3f * mthRand();
                const float angle = kPi * mthRand(), spin = kPi * mthRand();
                const auto& p = calls[spray + size_t(i)];
                if (mist) {
                    EXPECT_VEC(p.Position, 1, 1, 2);
                } else {
                    EXPECT_VEC(p.Position, 1, 1, 1);
                }
                EXPECT_FLOAT_EQ(p.Velocity.x, 0.0f);
                EXPECT_FLOAT_EQ(p.Velocity.z, vz);
                EXPECT_TRUE(p.HasAcceleration);
                EXPECT_VEC(p.Acceleration, 0, 0, 0);
                const float f[] = {life, mist ? 0.5f : 0.25f, end, 0, angle, spin};
                for (int k = 0; k < 6; ++k) {
                    EXPECT_NEAR(p.F[k], f[k], 1e-5f) << k;
                }
                const int64_t n[] = {0, c.colour, 0, 0, -1, -1, -1};
                for (int k = 0; k < 7; ++k) {
                    EXPECT_EQ(p.I[k], n[k]) << k;
                }
            }
        }
    }
    // Without blood nothing is asked or spawned.
    calls.clear();
    gfx_.clear();
    bhvGlobalFlags |= 8;
    MTH_VECTOR3 at{1, 1, 1}, dir{0, 0, 2};
    zvbuFXSpawnBlood(&at, &dir, 7);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(gfx_.calls().empty());
}

TEST_F(ParticleTest, DebrisPiecesDrawSizeThenEachAxisInTurn) {
    MTH_VECTOR3 at{0, 0, 0}, dir{10, 20, 30};
    // Light 0x80FF40xx over colour 0xFF8040C0: each channel scaled, alpha 0.
    gfx_.positionColor = 0x80FF4011u;
    const uint32_t lit = (uint32_t(255.0f / 255.0f * 128.0f) << 24) |
                         (uint32_t(128.0f / 255.0f * 255.0f) << 16) |
                         (uint32_t(64.0f / 255.0f * 64.0f) << 8);
    for (int bullet = 0; bullet < 2; ++bullet) {
        SCOPED_TRACE(bullet);
        calls.clear();
        SetTable(40);
        if (bullet) {
            zvbuSpawnBulletDebris(&at, &dir, 2.0f, 0xFF8040C0u, 3, 9, 4);
        } else {
            zvbuSpawnLaserDebris(&at, &dir, 2.0f, 0xFF8040C0u, 3, 9);
        }
        ASSERT_EQ(calls.size(), 3u);
        SetTable(40);
        const float j = bullet ? 40.0f : 30.0f, jz = bullet ? 80.0f : 60.0f;
        for (const auto& p : calls) {
            const float r = mthRand();
            const float size = bullet ? 2.0f * (1 + r) : 2.0f * (1 + r) / 2;
            const int shape = bullet ? 3 + (int(mthRand() * 1023.0f) & 1) : 0;
            float v[3];
            for (int axis = 0; axis < 3; ++axis) {
                const float k = 0.4f + 0.8f * mthRand();
                const float d = axis == 0 ? 10.0f : axis == 1 ? 20.0f : 30.0f;
                v[axis] = k * d + (axis < 2 ? j * (mthRand() - 0.5f) : jz * (mthRand() - 0.25f));
            }
            EXPECT_VEC(p.Velocity, v[0], v[1], v[2]);
            EXPECT_VEC(p.Acceleration, 0, 0, -200);
            EXPECT_FLOAT_EQ(p.F[1], size);
            EXPECT_FLOAT_EQ(p.F[2], size);
            if (bullet) {
                EXPECT_STREQ(p.Op, "ParticleSystem.AddSpark3D");
                const float f[] = {2.0f, size, size, 0, 2.5f, 2.5f, 0.4f, 5.0f};
                for (int i = 0; i < 8; ++i) {
                    EXPECT_FLOAT_EQ(p.F[i], f[i]) << i;
                }
                const int64_t n[] = {shape, 0xFF8040C0, lit, 0, 0x2002, 9, 4, -1};
                for (int i = 0; i < 8; ++i) {
                    EXPECT_EQ(p.I[i], n[i]) << i;
                }
            } else {
                EXPECT_STREQ(p.Op, "ParticleSystem.AddSpark3DGlow");
                const float f[] = {1.8f, size, size, 0, 0.4f, 1.0f};
                for (int i = 0; i < 6; ++i) {
                    EXPECT_FLOAT_EQ(p.F[i], f[i]) << i;
                }
                const int64_t n[] = {0xFF8040C0, lit, 0, 0x2002, 9};
                for (int i = 0; i < 5; ++i) {
                    EXPECT_EQ(p.I[i], n[i]) << i;
                }
            }
        }
    }
    // No pieces, and under a black light the end colour is black.
    calls.clear();
    zvbuSpawnLaserDebris(&at, &dir, 2.0f, 0xFFFFFFFFu, 0, 0);
    zvbuSpawnBulletDebris(&at, &dir, 2.0f, 0xFFFFFFFFu, -2, 0, 0);
    EXPECT_TRUE(calls.empty());
    gfx_.positionColor = 0x000000FFu;
    zvbuSpawnBulletDebris(&at, &dir, 2.0f, 0xFFFFFFFFu, 1, 0, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].I[2], 0);
}

// --- Effect objects -----------------------------------------------------------------------

struct FillSeen {
    int calls = 0;
    sQENOBJECT* parentAtFill = nullptr;
    sQENOBJECT* lockedAtFill = nullptr;
};

void RecordFill(ZVBhv_Basic* bhv, void* user) {
    auto* seen = static_cast<FillSeen*>(user);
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
    EXPECT_EQ(hostAddr(seen.parentAtFill), owner->UID);
    EXPECT_EQ(seen.lockedAtFill, nullptr);
    auto* linker = static_cast<ZVBhv_Linker*>(bhv);
    EXPECT_EQ(linker->GetParent(), owner);
    EXPECT_EQ(linker->GetLockedParent(), owner);
    // Not handed to the game manager's list of objects to make again from a saved level.
    EXPECT_TRUE(manager.calls.empty());

    // Without an owner nothing is linked.
    ZVBhv_Basic* alone =
        zvbuFXSpawnObject(ZVBhv_Linker::UCID, nullptr, {0, 0, 0}, nullptr, nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(static_cast<ZVBhv_Linker*>(alone)->GetParent(), nullptr);
}

} // namespace
