// Splashes of the player's limbs wading through a water sprite: which limbs cross, the splash
// each spawns with its random draws, the intensity from the crossing's move, and the gates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstring>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "PlayerFixture.h"
#include "support/FakeGfxContext.h"
#include "support/ParticleProbe.h"
#include "support/RandomState.h"
#include "support/WorldBuilder.h"

namespace {

constexpr float kWaterZ = 3.0f;
constexpr float kRise = 0.35f;
// Deep enough for a pool lowered below the player's feet.
constexpr float kFloorZ = -5.0f;

// A player at the origin standing in a pool: a horizontal water sprite 100 wide at a height of
// 3, over a floor. Every skeleton node stands 20 up until a test moves it.
class PlayerWaterTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        saved_ = RandomState::Now();
        for (unsigned i = 0; i < 4; ++i) {
            __mthrndseed[i] = 11 + 131 * i;
        }
        __mthrndseedidx = 0;
        WorldBuilder w;
        const float mn[3] = {-200, -200, -200}, mx[3] = {200, 200, 200};
        w.Zone(mn, mx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        const float fmn[3] = {-100, -100, kFloorZ}, fmx[3] = {100, 100, kFloorZ};
        w.AxisFace(2, kFloorZ, -1, fmn, fmx);
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
        gfx_.mapSlotSurfaceType = 34;
        pool = Sprite({0, 0, kWaterZ}, 50.0f);
        p_ = Player({0, 0, 0});
        p_->Volume.height = 18.0f;
        for (int n = 0; n < PLR_NODE_COUNT; ++n) {
            Node(n, {0, 0, 20});
        }
        meshes_ = p_->Gear.DynObjCount;
        probe_.emplace();
    }
    void TearDown() override {
        probe_.reset();
        saved_.Restore();
        qenISP_BVT_EndGame();
        PlayerTest::TearDown();
    }
    // The first held mesh on the gear's list belongs to owner; none are listed without one.
    void HeldMeshes(sQENOBJECT* owner) {
        ZVBhv_PlayerGear& g = p_->Gear;
        g.DynObjCount = owner ? meshes_ : 0;
        if (owner) {
            g.DynObjList[0]->Object = owner;
        }
    }
    // A square horizontal sprite of half side `half` centred at a point, on a map slot; its
    // handle in the dynamic tree through handle.
    sQENOBJECT* Sprite(const MTH_VECTOR3& at, float half, int slot = 9, void** handle = nullptr) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_SPRITE, 2, 0);
        EXPECT_NE(o, nullptr);
        sQENOBJ_SPRITE* s = qenOB_SPRITE_Record(o);
        const float x[4] = {-half, half, half, -half}, y[4] = {-half, -half, half, half};
        std::memcpy(s->x, x, sizeof x);
        std::memcpy(s->y, y, sizeof y);
        s->MapSlot = uint8_t(slot);
        MTH_VECTOR3 p = at;
        o->pVTable->SetPosition(o, &p);
        o->pVTable->UpdateOBound(o);
        o->pVTable->UpdateXForm(o);
        qenISP_ObjectSetCollide(o, true);
        *(handle ? handle : &poolHandle_) = qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }
    // A sprite moved up or down to a height.
    static void SpriteAt(sQENOBJECT* o, void* handle, float z) {
        MTH_VECTOR3 at{0, 0, z};
        o->pVTable->SetPosition(o, &at);
        o->pVTable->UpdateXForm(o);
        qenISP_UpdateDynamic(handle, o->pVTable->GetBoundPtr(o), 1);
    }
    void PoolAt(float z) { SpriteAt(pool, poolHandle_, z); }
    // Skeleton node n at a world point, its own x axis along `x`.
    void Node(int n, const MTH_VECTOR3& at, const MTH_VECTOR3& x = {1, 0, 0}) {
        // Rows: x, then any two completing it (only the first row is read).
        p_->NodeMatrix[n] = {{{x.x, x.y, x.z}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}};
    }
    // The body's axis (head 5 and pelvis 2) through the water at (x, y).
    void Body(float x, float y) {
        Node(5, {x, y, 4});
        Node(2, {x, y, 4});
    }
    // One leg (thigh 11 pointing down 4.5 units, foot 1 below the water) through it at (x, y).
    void Leg(float x, float y) {
        Node(11, {x, y, 5}, {0, 0, -1});
        Node(1, {x, y, 1});
    }
    // One frame of the water step; answers the random draws it made, seven a splash: the
    // step's six, then the splash's own turn.
    std::vector<float> Frame() {
        ParticleSystem.OnStartGame();
        const RandomState before = RandomState::Now();
        p_->ManageWater(1.0f / 60);
        const RandomState after = RandomState::Now();
        splashes = ParticleProbe::Static();
        std::reverse(splashes.begin(), splashes.end());
        before.Restore();
        std::vector<float> draws;
        for (size_t i = 0; i < 7 * splashes.size(); ++i) {
            draws.push_back(mthRand());
        }
        EXPECT_EQ(__mthrndseedidx, after.index);
        after.Restore();
        return draws;
    }
    // The k-th splash of the frame: at a crossing (x, y) with intensity I, from the draws.
    void ExpectSplash(size_t k, float x, float y, float intensity, bool body,
                      const std::vector<float>& r) {
        SCOPED_TRACE(testing::Message() << "splash " << k);
        ASSERT_LT(k, splashes.size());
        const sZVBHVPARTSYSPARTICLE& s = splashes[k].rec;
        const sMTHMATRIX43& m = splashes[k].splash;
        const float* d = &r[7 * k];
        EXPECT_EQ(s.Kind, PART_SPLASH);
        // A fifth of the normal back from the crossing: met from above, the normal points down
        // into the surface, and the splash faces along it.
        EXPECT_NEAR(m.m[3][0], x + d[4] - 0.8f, 1e-4f);
        EXPECT_NEAR(m.m[3][1], y + d[5] - 0.8f, 1e-4f);
        EXPECT_NEAR(m.m[3][2], kWaterZ + kRise + 0.2f, 1e-4f);
        EXPECT_NEAR(m.m[2][0], 0.001f, 1e-6f);
        EXPECT_EQ(m.m[2][1], 0.0f);
        EXPECT_NEAR(m.m[2][2], -1.0f, 1e-6f);
        EXPECT_EQ(s.Splash.Follow.get(), nullptr);
        EXPECT_FLOAT_EQ(s.Lifetime, 0.5f + 0.5f * d[0]);
        EXPECT_EQ(s.StartSize, body ? 2.0f : 1.2f);
        EXPECT_NEAR(s.EndSize,
                    body ? 4.0f + d[1] + 4.0f * intensity * d[2]
                         : 2.0f + 0.5f * d[1] + 2.0f * intensity * d[2],
                    1e-4f);
        EXPECT_EQ(s.GrowTime, 0.0f);
        EXPECT_EQ(s.Splash.Turn, 0.0f);
        const uint32_t low = 60u + uint32_t(140.0f * intensity + 40.0f * d[3]);
        EXPECT_EQ(s.SizeFct, ZVBHV_PARTSYS_SIZE_LINEAR);
        EXPECT_EQ(s.ColourA, 0xFFFFFF00u + low);
        EXPECT_EQ(s.ColourB, 0xFFFFFF00u);
        EXPECT_EQ(s.Splash.Type, ZVBHV_PARTSYS_SPLASH_FLAT);
        EXPECT_EQ(s.Splash.Map, ZVBhv_GameManager::GetFXByte(0));
        EXPECT_EQ(s.Splash.Region, 18);
        EXPECT_EQ(s.Flags, 0u);
    }
    uint32_t LowByte(size_t k) const { return splashes[k]->ColourA & 0xFF; }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    sQENOBJECT* pool = nullptr;
    FakeGfxContext gfx_;
    std::vector<ParticleCopy> splashes;

private:
    std::optional<ParticleProbe> probe_;
    uint32_t meshes_ = 0;
    RandomState saved_{};
    void* poolHandle_ = nullptr;
};

TEST_F(PlayerWaterTest, StandingStillEachCrossingLimbSplashesEveryFrameWithNoIntensity) {
    Body(2, 3);
    Leg(-6, 1);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<float> r = Frame();
        ASSERT_EQ(splashes.size(), 2u);
        ExpectSplash(0, 2, 3, 0.0f, true, r);
        ExpectSplash(1, -6, 1, 0.0f, false, r);
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_GE(LowByte(k), 60u);
            EXPECT_LE(LowByte(k), 100u);
        }
    }
}

// Every node 20 up with its own x axis pointing down; one node lowered into the water takes
// the limbs of the body points it carries through the surface. A node low in the water with its
// axis pointing up takes only the limb that starts on it.
TEST_F(PlayerWaterTest, EachLimbRunsBetweenItsTwoBodyPoints) {
    struct Case {
        int node;
        float z;
        std::vector<int> limbs;
        float axis = -1.0f;
    } cases[] = {
        {5, 1.0f, {0}},     // head + 1.7
        {2, 4.0f, {0}},     // pelvis - 1.6
        {8, 4.0f, {1, 2}},  // and 2.4 along its axis
        {14, 1.0f, {2}},    //
        {11, 4.0f, {3, 4}}, // and 4.5 along its axis
        {1, 3.5f, {4}},     // - 1.0
        {7, 4.0f, {5, 6}},  // and 2.4 along its axis
        {13, 1.0f, {6}},    //
        {12, 4.0f, {7, 8}}, // and 4.5 along its axis
        {0, 3.5f, {8}},     // - 1.0
        {8, 1.0f, {1}, 1.0f}, {11, 1.0f, {3}, 1.0f}, {7, 1.0f, {5}, 1.0f}, {12, 1.0f, {7}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        for (int n = 0; n < PLR_NODE_COUNT; ++n) {
            Node(n, {0, 0, 20}, {0, 0, -1});
        }
        Node(c.node, {0, 0, c.z}, {0, 0, c.axis});
        ZVBhv_Player::ResetWaterLimbs();
        Frame();
        std::vector<int> crossing;
        for (int i = 0; i < PLR_WATER_LIMBS; ++i) {
            if (ZVBhv_Player::Limb[i].x != PLR_NO_CROSSING) {
                crossing.push_back(i);
            }
        }
        EXPECT_EQ(crossing, c.limbs);
        ASSERT_EQ(splashes.size(), c.limbs.size());
        // The body's axis throws the larger splash.
        EXPECT_EQ(splashes[0]->StartSize, c.limbs[0] == 0 ? 2.0f : 1.2f);
    }
}

// A thigh leaning forward and aside: the knee lies 4.5 along the node's own axis, so the crossing
// is where that slanted line meets the water. The shin below stays under it.
TEST_F(PlayerWaterTest, AKneeFollowsItsThighsAxisInEveryDirection) {
    const MTH_VECTOR3 axis{0.48f, 0.36f, -0.8f};
    Node(11, {0, 0, 5}, axis);
    Node(1, {4.5f * axis.x, 4.5f * axis.y, 2});
    const std::vector<float> r = Frame();
    ASSERT_EQ(splashes.size(), 1u);
    // Two units down of the 3.6 the thigh drops.
    ExpectSplash(0, 2.5f * axis.x, 2.5f * axis.y, 0.0f, false, r);
}

TEST_F(PlayerWaterTest, TheIntensityGrowsWithTheSquareOfTheCrossingsMoveUpToOne) {
    struct Case {
        float move, intensity;
    } cases[] = {{0.5f, 0.125f}, {1.0f, 0.5f}, {std::sqrt(2.0f), 1.0f}, {3.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        ZVBhv_Player::ResetWaterLimbs();
        Body(0, 0);
        Leg(10, 10);
        Frame();
        Body(c.move, 0);
        Leg(10, 10 + c.move);
        const std::vector<float> r = Frame();
        ASSERT_EQ(splashes.size(), 2u);
        ExpectSplash(0, c.move, 0, c.intensity, true, r);
        ExpectSplash(1, 10, 10 + c.move, c.intensity, false, r);
        EXPECT_LE(LowByte(0), 240u);
        if (c.intensity == 1.0f) {
            EXPECT_GE(LowByte(0), 200u);
        }
    }
}

TEST_F(PlayerWaterTest, ALimbLeavingTheWaterForgetsItsCrossing) {
    Body(0, 0);
    Frame();
    EXPECT_EQ(ZVBhv_Player::Limb[0].x, 0.0f);
    Node(5, {0, 0, 20});
    Node(2, {0, 0, 20});
    Frame();
    EXPECT_TRUE(splashes.empty());
    EXPECT_EQ(ZVBhv_Player::Limb[0].x, PLR_NO_CROSSING);
    Body(1, 0);
    const std::vector<float> r = Frame();
    ExpectSplash(0, 1, 0, 0.0f, true, r);
}

TEST_F(PlayerWaterTest, NoSplashBeforeTheHeldMeshesWhileSeeThroughOrAwayFromWater) {
    struct Case {
        const char* name;
        bool heldMeshes, otherOwner, seeThrough;
        int surface;
        float poolZ;
        // A sprite of another surface across the body's axis just above the water: the query
        // finds the water, but the ray meets the other surface first.
        bool lid = false;
    } cases[] = {
        {"no held meshes", false, false, false, 34, kWaterZ},
        {"another's held meshes", true, true, false, 34, kWaterZ},
        {"see-through", true, false, true, 34, kWaterZ},
        {"not water", true, false, false, 33, kWaterZ},
        // The query reaches 10 units around the middle of the body (9 up).
        {"far below", true, false, false, 34, -1.5f},
        {"within reach", true, false, false, 34, -0.5f},
        {"other water", true, false, false, 35, kWaterZ},
        {"another surface over the water", true, false, false, 34, kWaterZ, true},
    };
    sQENOBJECT* other = Object(7);
    constexpr int kLidSlot = 10;
    constexpr float kAway = 50.0f;
    gfx_.slotSurfaceTypes[kLidSlot] = 33;
    void* lidHandle = nullptr;
    sQENOBJECT* lid = Sprite({0, 0, kAway}, 50.0f, kLidSlot, &lidHandle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldMeshes(!c.heldMeshes ? nullptr : c.otherOwner ? other : p_->GetObject());
        p_->StatusFlags = c.seeThrough ? (p_->StatusFlags | PLR_STATUS_SEETHROUGH)
                                       : (p_->StatusFlags & ~uint32_t(PLR_STATUS_SEETHROUGH));
        gfx_.mapSlotSurfaceType = c.surface;
        PoolAt(c.poolZ);
        SpriteAt(lid, lidHandle, c.lid ? kWaterZ + 2.0f : kAway);
        // The body's axis reaches from 5.7 down to -2 through either pool height.
        Node(5, {0, 0, 4});
        Node(2, {0, 0, -0.4f});
        ZVBhv_Player::Limb[0] = {1, 2, 3};
        Frame();
        const bool gated = c.poolZ == kWaterZ
                               ? !c.heldMeshes || c.otherOwner || c.seeThrough || c.surface == 33
                               : c.poolZ < -1.0f;
        const bool splash = !gated && !c.lid;
        EXPECT_EQ(splashes.size(), splash ? 1u : 0u);
        // A closed gate leaves the last crossing as it was; a ray meeting no water forgets it.
        EXPECT_EQ(ZVBhv_Player::Limb[0].x, gated ? 1.0f : splash ? 0.0f : PLR_NO_CROSSING);
    }
}

TEST_F(PlayerWaterTest, EveryPlayerStartForgetsTheLastLevelsCrossings) {
    ZVBhv_Player::Limb[4] = {1, 2, 3};
    qenEV_Send(p_->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    Player({0, 0, 0});
    for (int i = 0; i < PLR_WATER_LIMBS; ++i) {
        EXPECT_EQ(ZVBhv_Player::Limb[i].x, PLR_NO_CROSSING) << i;
    }
}

} // namespace
