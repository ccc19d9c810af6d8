// The player's world probes in small worlds of axis-aligned faces: where to stand to pick a body
// up, which way to lay one down, where to drop a carried one, and the throwing arc with the
// aim sent to the item in the hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "PlayerFixture.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

constexpr uint32_t kNodeA = 0x9366F7BA;
constexpr uint32_t kNodeB = 0x68CCE5F4;
constexpr float kPi = 3.14159265f;

#define EXPECT_AT(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-3f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-3f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-3f);                                                             \
    } while (0)

// A face on plane axis = at spanning mn..mx, solid on the positive (+1) or negative side.
struct Face {
    int axis;
    float at;
    int side;
    MTH_VECTOR3 mn, mx;
};

// A level floor at z = 0 over x, y in -100..100.
const Face kFloor{2, 0, -1, {-100, -100, 0}, {100, 100, 0}};

// The item in the hand: keeps the records the player sends it.
struct sAIM {
    sMTHMATRIX43 Hand;
    MTH_VECTOR3 Dir;
};

class HeldItem : public ZVBhv_Basic {
public:
    explicit HeldItem(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(HeldItem)); }
    int OnCustomEvent(int hi, int lo) override {
        his.push_back(uint32_t(hi));
        sAIM aim;
        std::memcpy(&aim, hostPtr<void>(uint32_t(lo)), sizeof aim);
        aims.push_back(aim);
        return 0;
    }
    std::vector<uint32_t> his;
    std::vector<sAIM> aims;
};

void* CreateHeldItem(sQENOBJECT* object) {
    return bhvCreate<HeldItem>(object);
}

sQENZVCLASS HeldItemClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = &CreateHeldItem;
    std::memset(c.ClassId, 0x62, sizeof c.ClassId);
    c.pName = "TestHeldItem";
    c.TypeMask = 0xffffffff;
    return c;
}
sQENZVCLASS HeldItem::UCID = HeldItemClass();

class ProbeTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        ZVBhv_GameManager::HUD.ThrowingCurve = {};
        ZVBhv_PlayerGear::WeaponHit = {};
        plrPendingSetBody({});
    }
    void TearDown() override {
        qenISP_BVT_EndGame();
        ZVBhv_GameManager::HUD.ThrowingCurve = {};
        ZVBhv_PlayerGear::WeaponHit = {};
        plrPendingSetBody({});
        PlayerTest::TearDown();
    }
    // Installs the faces and starts the player at the origin, facing -y in world terms.
    void World(std::initializer_list<Face> faces) {
        WorldBuilder w;
        const float zmn[3] = {-200, -200, -200}, zmx[3] = {200, 200, 200};
        w.Zone(zmn, zmx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        for (const Face& f : faces) {
            const float a[3] = {f.mn.x, f.mn.y, f.mn.z}, b[3] = {f.mx.x, f.mx.y, f.mx.z};
            w.AxisFace(f.axis, f.at, f.side, a, b);
        }
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
        p_ = Player({0, 0, 0});
        p_->StatusFlags |= PLR_STATUS_FREEMODE;
        p_->XYAngle = 0.0f;
    }
    // A body whose nodes A and B lie at a and b, its object at q.
    static void Body(const MTH_VECTOR3& a, const MTH_VECTOR3& b, int posture,
                     const MTH_VECTOR3& q) {
        plrPendingSetBody({{kNodeA, kNodeB}, {a, b}, posture, q});
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    ZVBhv_DeadNpcNg body_;
};

// --- Picking a body up -------------------------------------------------------------------------

// A body lying along +x (B at the origin, A 10 further): in posture 10 or 11 the search runs 11
// along the body past A, otherwise 5 to its left; the player faces along B -> A for the first
// and A -> B for the others, standing the posture's offset back from the free place.
TEST_F(ProbeTest, ABodyIsApproachedFromItsPostureSide) {
    World({kFloor});
    struct Case {
        int posture;
        int wantPosture;
        float wantFacing;
        MTH_VECTOR3 place; // the free place found
        MTH_VECTOR3 stand;
    } cases[] = {
        {10, 10, kPi / 2, {11, 0, 0.05f}, {11 - 27.99f, 0.542f, 0.05f}},
        {11, 10, kPi / 2, {11, 0, 0.05f}, {11 - 27.99f, 0.542f, 0.05f}},
        {8, 8, 3 * kPi / 2, {0, 5, 0.05f}, {-15.126f, 5 - 3.764f, 0.05f}},
        {12, 8, 3 * kPi / 2, {0, 5, 0.05f}, {-15.126f, 5 - 3.764f, 0.05f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posture);
        Body({10, 0, 1}, {0, 0, 1}, c.posture, {5, 0, 0});
        NPCNG_PHYSICAL_STATE posture{};
        MTH_VECTOR3 stand{}, bodyPos{};
        float facing = -1;
        ASSERT_EQ(p_->IsDeadNPCPickable(&body_, &posture, &stand, &facing, &bodyPos), 1);
        EXPECT_EQ(int(posture), c.wantPosture);
        EXPECT_NEAR(facing, c.wantFacing, 1e-4f);
        EXPECT_AT(stand, c.stand.x, c.stand.y, c.stand.z);
        EXPECT_AT(bodyPos, c.place.x, c.place.y, c.place.z + 4);
        // The facing looks along (sin, -cos): B -> A in posture 10 or 11, else A -> B.
        const float along = c.wantPosture == 10 ? 1.0f : -1.0f;
        EXPECT_NEAR(std::sin(facing), along, 1e-4f);
        EXPECT_NEAR(-std::cos(facing), 0.0f, 1e-4f);
    }
}

// Along a diagonal body the search meets a wall at x = 3: it stops 0.5 short of the hit, and
// the free place is then pushed out of the wall in steps of 3.
TEST_F(ProbeTest, ASearchRayStoppedByAWallIsPulledBackAndPushedOut) {
    World({kFloor, {0, 3, +1, {3, -100, 0}, {3, 100, 50}}});
    Body({6, 8, 1}, {0, 0, 1}, 10, {3, 4, 0});
    MTH_VECTOR3 bodyPos{};
    float facing = -1;
    ASSERT_EQ(p_->IsDeadNPCPickable(&body_, nullptr, nullptr, &facing, &bodyPos), 1);
    // The hit (3, 4) less 0.5 along (0.6, 0.8), then three steps of 3 along -x.
    EXPECT_AT(bodyPos, 2.7f - 9, 3.6f, 4.05f);
    // Facing along B -> A = (0.6, 0.8).
    EXPECT_NEAR(std::sin(facing), 0.6f, 1e-4f);
    EXPECT_NEAR(-std::cos(facing), 0.8f, 1e-4f);
}

// Without outputs the question is still answered; a body whose length nodes give no direction,
// or whose model lacks one, or which lies with nowhere near to stand, is refused.
TEST_F(ProbeTest, PickUpAnswersWithoutOutputsAndRefusesBodiesWithoutADirection) {
    World({kFloor});
    struct Case {
        const char* name;
        MTH_VECTOR3 a, b, q;
        uint32_t nodeA;
        int want;
        const char* trace; // what a refused body is traced with
    } cases[] = {
        {"lying", {10, 0, 1}, {0, 0, 1}, {5, 0, 0}, kNodeA, 1, nullptr},
        {"nodes one above the other", {0, 0, 9}, {0, 0, 1}, {0, 0, 0}, kNodeA, 0, "no direction"},
        {"node A missing", {10, 0, 1}, {0, 0, 1}, {5, 0, 0}, 0x1234, 0, "its length nodes"},
        // Hanging 10 above the floor: no place is close enough to the ground.
        {"in the air", {10, 0, 11}, {0, 0, 11}, {5, 0, 10}, kNodeA, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plrPendingSetBody({{c.nodeA, kNodeB}, {c.a, c.b}, 10, c.q});
        TraceRecorder trace;
        EXPECT_EQ(p_->IsDeadNPCPickable(&body_, nullptr, nullptr, nullptr, nullptr), c.want);
        MTH_VECTOR3 stand{7, 7, 7};
        EXPECT_EQ(p_->IsDeadNPCPickable(&body_, nullptr, &stand, nullptr, nullptr), c.want);
        if (!c.want) {
            EXPECT_AT(stand, 7, 7, 7);
        }
        if (c.trace) {
            EXPECT_EQ(trace.count(c.trace), 2);
        }
    }
}

// --- Laying a body down --------------------------------------------------------------------

// A corridor along x, 20 wide (y in -10..10), closed at x = 15; the position is 2 from its
// north wall.
const Face kCorridor[] = {
    {2, 0, -1, {-100, -10, 0}, {100, 10, 0}},
    {1, 10, +1, {-100, 10, 0}, {100, 10, 50}},
    {1, -10, -1, {-100, -10, 0}, {100, -10, 50}},
    {0, 15, +1, {15, -10, 0}, {15, 10, 50}},
};

TEST_F(ProbeTest, TheFreestSingleRayGoesDownTheCorridor) {
    World({kCorridor[0], kCorridor[1], kCorridor[2], kCorridor[3]});
    struct Case {
        MTH_VECTOR3 dir;
        MTH_VECTOR3 want;
    } cases[] = {
        // Towards the near wall: every ray on that side is short; -x is the first free one.
        {{0, 2, 0}, {-1, 0, 0}},
        // Towards the end wall 15 away: the first free ray is the one opposite.
        {{1, 0, 0}, {-1, 0, 0}},
        {{-3, 0, 5}, {-1, 0, 0}},
        // Straight up gives no angle: nothing is written.
        {{0, 0, 1}, {9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir.x << "," << c.dir.y);
        MTH_VECTOR3 pos{9, 9, 9}, dir{9, 9, 9};
        p_->GetOnFloorSafePosDir(&pos, &dir, {0, 8, 0}, c.dir);
        EXPECT_AT(dir, c.want.x, c.want.y, c.want.z);
        if (c.want.x != 9) {
            EXPECT_AT(pos, 0, 8, 0);
        } else {
            EXPECT_AT(pos, 9, 9, 9);
        }
    }
}

// Pairs of opposite rays: along the corridor one reaches 20 free and the other meets the end
// wall at 15, more than any pair across it; the place is the middle of that free line.
TEST_F(ProbeTest, TheFreestRayPairGivesTheCorridorAxisAndTheMiddleOfItsFreeLine) {
    World({kCorridor[0], kCorridor[1], kCorridor[2], kCorridor[3]});
    for (const MTH_VECTOR3& d : {MTH_VECTOR3{0, 1, 0}, MTH_VECTOR3{1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << d.x << "," << d.y);
        MTH_VECTOR3 pos{9, 9, 9}, dir{9, 9, 9};
        p_->GetOnFloorSafePosDirDeadNpc(&pos, &dir, {0, 8, 0}, d);
        EXPECT_NEAR(std::fabs(dir.x), 1.0f, 1e-4f);
        EXPECT_NEAR(dir.y, 0.0f, 1e-4f);
        EXPECT_AT(pos, (15 - 20) / 2.0f, 8, 0.1f);
    }
    MTH_VECTOR3 pos{9, 9, 9}, dir{9, 9, 9};
    p_->GetOnFloorSafePosDirDeadNpc(&pos, &dir, {0, 8, 0}, {0, 0, -1});
    EXPECT_AT(pos, 9, 9, 9);
    EXPECT_AT(dir, 9, 9, 9);
}

// Far from the corridor's end the directions near its axis are all free alike: the given one,
// the first of them, is kept.
TEST_F(ProbeTest, AmongEquallyFreeDirectionsTheFirstIsKept) {
    World({kCorridor[0], kCorridor[1], kCorridor[2], kCorridor[3]});
    MTH_VECTOR3 pos{9, 9, 9}, dir{9, 9, 9};
    p_->GetOnFloorSafePosDir(&pos, &dir, {-50, 0, 0}, {1, 0, 0});
    EXPECT_AT(dir, 1, 0, 0);
    EXPECT_AT(pos, -50, 0, 0);
    dir = {9, 9, 9};
    p_->GetOnFloorSafePosDirDeadNpc(&pos, &dir, {-50, 0, 0}, {1, 0, 0});
    EXPECT_AT(dir, 1, 0, 0);
    EXPECT_AT(pos, -50, 0, 0.1f);
}

// --- Dropping a carried body -----------------------------------------------------------------

// Facing -y, the probes stand under the body (0, 0), behind it (0, 5.1) and behind to the
// side (4, 5.1).
TEST_F(ProbeTest, InTheOpenTheDropPlaceIsTheStart) {
    World({kFloor});
    MTH_VECTOR3 result{9, 9, 9};
    EXPECT_EQ(p_->FindDroppingBodyPosition({0, 0, 0}, &result), 1);
    EXPECT_AT(result, 0, 0, 0);
}

TEST_F(ProbeTest, NextToAWallTheDropPlaceMovesAwayInStepsOf3_1) {
    World({kFloor, {0, 2, +1, {2, -100, 0}, {2, 100, 50}}});
    struct Case {
        const char* name;
        bool freeMode;
        float facing, cameraYaw;
        float startX, wantX;
    } cases[] = {
        // Facing -y, the side probe (4, 5.1) lies past the wall: two steps away from it.
        {"facing -y", true, 0, 0, 0, -6.2f},
        {"facing -y, from nearer", true, 0, 0, -0.5f, -6.7f},
        // Facing +x the probes behind lie away from the wall: one step for the one under the
        // body, whether the turn is the player's own or the camera's.
        {"facing +x", true, kPi / 2, 0, -0.5f, -3.6f},
        {"facing +x by the camera", false, 0, kPi / 2, -0.5f, -3.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p_->StatusFlags = c.freeMode ? (p_->StatusFlags | PLR_STATUS_FREEMODE)
                                     : (p_->StatusFlags & ~uint32_t(PLR_STATUS_FREEMODE));
        p_->XYAngle = c.facing;
        p_->Camera.XYAngle = c.cameraYaw;
        MTH_VECTOR3 result;
        EXPECT_EQ(p_->FindDroppingBodyPosition({c.startX, 0, 0}, &result), 1);
        EXPECT_AT(result, c.wantX, 0, 0);
    }
}

MTH_VECTOR3 Unit(const MTH_VECTOR3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// The floor ends at y = -5 for x < -40 and at y = -8 for x > 40: the probes behind stand over
// nothing, each pulling towards the probe under the body, until they have floor under them.
// Four steps of 3.1 are accepted, five (15.5) are not.
TEST_F(ProbeTest, ProbesOverNoFloorPullTheDropPlaceForwardWithinItsReach) {
    World({{2, 0, -1, {-100, -100, 0}, {-40, -5, 0}}, {2, 0, -1, {40, -100, 0}, {100, -8, 0}}});
    const MTH_VECTOR3 a = Unit({0, -5.1f, 0}), b = Unit({-4, -5.1f, 0});
    const MTH_VECTOR3 step = Unit({a.x + b.x, a.y + b.y, 0});
    MTH_VECTOR3 result;
    EXPECT_EQ(p_->FindDroppingBodyPosition({-70, 0, 0}, &result), 1);
    EXPECT_AT(result, -70 + 4 * 3.1f * step.x, 4 * 3.1f * step.y, 0);
    EXPECT_EQ(p_->FindDroppingBodyPosition({70, 0, 0}, &result), 0);
    EXPECT_AT(result, 70, 0, 0);
}

// The probes behind have floor (y > 1), but the place itself needs ground at most 3 below (in
// lengths of the ray from 1 above it): 2.5 below for x < -40, exactly 3 for x in -20..20, 5
// below for x > 40, none in between.
TEST_F(ProbeTest, ADropPlaceWithoutGroundCloseBelowIsRefused) {
    World({{2, 0, -1, {-100, 1, 0}, {100, 100, 0}},
           {2, -1.5f, -1, {-100, -100, -1.5f}, {-40, 1, -1.5f}},
           {2, -2, -1, {-20, -100, -2}, {20, 1, -2}},
           {2, -4, -1, {40, -100, -4}, {100, 1, -4}}});
    struct Case {
        float x;
        int want;
    } cases[] = {{-70, 1}, {0, 1}, {30, 0}, {70, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        MTH_VECTOR3 result{9, 9, 9};
        EXPECT_EQ(p_->FindDroppingBodyPosition({c.x, 0, 0}, &result), c.want);
        EXPECT_AT(result, c.x, 0, 0);
    }
}

// A short wall between the probe under the body and the one behind it pushes them apart
// equally: the pushes cancel and the search gives up instead of dividing by nothing.
TEST_F(ProbeTest, CancellingPushesFailTheDropSearch) {
    World({kFloor, {1, 2.55f, +1, {-3, 2.55f, 0}, {1, 2.55f, 50}}});
    MTH_VECTOR3 result{9, 9, 9};
    EXPECT_EQ(p_->FindDroppingBodyPosition({0, 0, 0}, &result), 0);
    EXPECT_AT(result, 0, 0, 0);
}

// --- The throwing arc ------------------------------------------------------------------------

// Where the arc starts, standing and not against a wall, with the player at the origin.
const MTH_VECTOR3 kStand{-1.40709f, 4.19385f, 12.6591f};

class ThrowTest : public ProbeTest {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        item_ = Object(2, {0, 0, 0});
        held_ = Attach<HeldItem>(item_, HeldItem::UCID);
    }
    // The arc is shown with an item in the hand; the gear's aim ray ends at `end` on a face
    // whose normal has z = normalZ.
    void Show() {
        ZVBhv_GameManager::HUD.ThrowingCurve.Curve.Extra = 1.0f;
        p_->Gear.HeldThrowable = item_;
        // The aiming ray is the test's: no camera to cast it from.
        p_->Camera.CameraData = nullptr;
    }
    static void Aim(const MTH_VECTOR3& end, float normalZ, float param = 7.0f) {
        sQENHITRAY& ray = ZVBhv_PlayerGear::WeaponHit;
        ray.Start = {0, 0, 12};
        ray.Direction = {0, -1, 0};
        ray.HitPoint = end;
        ray.HitNormal = {0, std::sqrt(1 - normalZ * normalZ), normalZ};
        ray.BestParam = param;
    }
    static const sMTHBEZIER3& Curve() { return ZVBhv_GameManager::HUD.ThrowingCurve.Curve; }
    static const sQENHITRAY& Hit() { return ZVBhv_GameManager::HUD.ThrowingCurve.Hit; }

    sQENOBJECT* item_ = nullptr;
    HeldItem* held_ = nullptr;
};

// The release point follows the table of offsets: crouched or standing, and against a wall by
// its side value (5, 6, any other) or not.
TEST_F(ThrowTest, TheArcStartsAtTheReleaseOffsetOfThePosture) {
    World({kFloor});
    Show();
    struct Case {
        bool crouched;
        int side; // 0: not against a wall
        MTH_VECTOR3 want;
    } cases[] = {
        {true, 5, {3.51906f, 3.96255f, 6.48644f}},  {true, 6, {-4.20251f, 2.9046f, 5.44744f}},
        {true, 7, {1.10608f, -3.36596f, 6.10338f}}, {true, 0, {-1.59944f, 3.15887f, 6.09038f}},
        {false, 5, {4.19962f, 4.2569f, 12.7796f}},  {false, 6, {-5.04742f, 4.24788f, 12.7885f}},
        {false, 1, {1.25284f, -3.66729f, 12.242f}}, {false, 0, {-1.40709f, 4.19385f, 12.6591f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.crouched << " " << c.side);
        p_->StatusFlags = c.crouched ? (p_->StatusFlags | PLR_STATUS_CROUCHLOCK)
                                     : (p_->StatusFlags & ~uint32_t(PLR_STATUS_CROUCHLOCK));
        p_->ResetConditions();
        p_->pCurrentState = c.side ? static_cast<ZVBhv_PlayerState*>(&p_->StateAlongS)
                                   : static_cast<ZVBhv_PlayerState*>(&p_->StateStay);
        p_->StateAlongS.SubState = c.side;
        Aim({0, -2, 9}, 0);
        p_->ManageThrowingCurve();
        EXPECT_AT(Curve().P0, c.want.x, c.want.y, c.want.z);
    }
}

// The player's world matrix carries the release point with it.
TEST_F(ThrowTest, TheReleaseOffsetIsInThePlayersFrame) {
    World({kFloor});
    Show();
    sMTHXFORM* x = p_->VtGetXFormPtr();
    mthCpuMat43_ComputeRotateZ(&x->Ref, kPi / 2); // rows (0, 1), (-1, 0)
    x->Ref.m[3][0] = 10;
    x->Ref.m[3][1] = 20;
    Aim({10, 20, 9}, 0);
    p_->ManageThrowingCurve();
    EXPECT_AT(Curve().P0, 10 - kStand.y, 20 + kStand.x, kStand.z);
}

// The rise is h x 0.15 x f x L above the chord at 0.2 and 0.8 of it, with h the chord's slope
// (at least 0.3) and f the end's floor factor; chords under 10 test no segment.
TEST_F(ThrowTest, TheArcRisesWithItsLengthSlopeAndEnd) {
    World({kFloor});
    Show();
    struct Case {
        const char* name;
        MTH_VECTOR3 d; // end - start
        float normalZ;
        float rise;
    } cases[] = {
        {"level floor: f = 0.2", {0, -8, 0}, 1.0f, 0.3f * 0.15f * 0.2f * 8},
        {"wall: f = 1", {0, -8, 0}, 0.0f, 0.3f * 0.15f * 8},
        {"slope: f = 0.1", {0, -8, 0}, 0.75f, 0.3f * 0.15f * 0.1f * 8},
        {"just too steep for a floor", {0, -8, 0}, 0.5f, 0.3f * 0.15f * 8},
        {"ceiling", {0, -8, 0}, -1.0f, 0.3f * 0.15f * 8},
        {"rising", {0, -3, 4}, 0.0f, 0.8f * 0.15f * 5},
        {"falling still rises", {0, -3, -4}, 0.0f, 0.3f * 0.15f * 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MTH_VECTOR3 e{kStand.x + c.d.x, kStand.y + c.d.y, kStand.z + c.d.z};
        Aim(e, c.normalZ);
        p_->ManageThrowingCurve();
        const sMTHBEZIER3& k = Curve();
        EXPECT_AT(k.P0, kStand.x, kStand.y, kStand.z);
        EXPECT_AT(k.P1, kStand.x + 0.2f * c.d.x, kStand.y + 0.2f * c.d.y,
                  kStand.z + 0.2f * c.d.z + c.rise);
        EXPECT_AT(k.P2, kStand.x + 0.8f * c.d.x, kStand.y + 0.8f * c.d.y,
                  kStand.z + 0.8f * c.d.z + c.rise);
        EXPECT_AT(k.P3, e.x, e.y, e.z);
        EXPECT_EQ(k.Extra, 1.0f);
        EXPECT_AT(Hit().HitPoint, e.x, e.y, e.z);
        EXPECT_EQ(Hit().BestParam, 7.0f);
    }
}

// With the camera's line of sight the arc ends where the aiming ray meets the floor.
TEST_F(ThrowTest, TheArcEndsWhereTheCamerasLineOfSightMeetsTheWorld) {
    World({kFloor});
    Show();
    sQENOBJ_CAMERA view{};
    view.From = {kStand.x, 20, 30};
    view.At = {kStand.x, -40, -15};
    p_->Camera.CameraData = &view;
    p_->ManageThrowingCurve();
    EXPECT_AT(Hit().HitPoint, kStand.x, -20, 0);
    EXPECT_AT(Curve().P3, kStand.x, -20, 0);
    p_->Camera.CameraData = nullptr;
}

// At open sky the aim ray meets nothing: the arc ends 300 out along it.
TEST_F(ThrowTest, AtOpenSkyTheArcEnds300Out) {
    World({kFloor});
    Show();
    Aim({0, -1e6f, 12}, 0, QEN_HITRAY_UNBOUNDED);
    p_->ManageThrowingCurve();
    EXPECT_AT(Curve().P3, 0, -300, 12);
    EXPECT_EQ(Hit().BestParam, 300.0f);
}

// A hand aim at the release point itself gives no arc to speak of: every point is that point.
TEST_F(ThrowTest, AnArcWithoutLengthIsTheReleasePoint) {
    World({kFloor});
    Show();
    Aim(kStand, 1.0f);
    p_->ManageThrowingCurve();
    for (const MTH_VECTOR3& q : {Curve().P0, Curve().P1, Curve().P2, Curve().P3}) {
        EXPECT_AT(q, kStand.x, kStand.y, kStand.z);
    }
}

TEST_F(ThrowTest, AHiddenArcOrAnEmptyHandWritesNothing) {
    World({kFloor});
    Aim({0, -50, 0}, 1.0f);
    struct Case {
        const char* name;
        float shown;
        bool held;
    } cases[] = {{"hidden", -1.0f, true}, {"half shown", 0.5f, true}, {"empty hand", 1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sZVBHVHUDTHROWCURVE& arc = ZVBhv_GameManager::HUD.ThrowingCurve;
        std::memset(static_cast<void*>(&arc), 0x11, sizeof arc);
        arc.Curve.Extra = c.shown;
        const sZVBHVHUDTHROWCURVE before = arc;
        p_->Gear.HeldThrowable = c.held ? item_ : nullptr;
        rec_.log.clear();
        p_->ManageThrowingCurve();
        EXPECT_EQ(std::memcmp(&arc, &before, sizeof arc), 0);
        EXPECT_TRUE(rec_.log.empty());
    }
}

// A wall at y = -4 lies across the chord: with a chord of 9 no segment is tested and the arc
// goes through it; with 10.5 one is, and the arc is cut at the wall.
TEST_F(ThrowTest, AWallCutsTheArcOnceItsChordIsLongEnoughToTest) {
    World({kFloor, {1, -4, -1, {-100, -4, 0}, {100, -4, 50}}});
    Show();
    Aim({kStand.x, kStand.y - 9, kStand.z}, 1.0f);
    p_->ManageThrowingCurve();
    EXPECT_AT(Curve().P3, kStand.x, kStand.y - 9, kStand.z);

    Aim({kStand.x, kStand.y - 10.5f, kStand.z}, 1.0f);
    p_->ManageThrowingCurve();
    const float chord = kStand.y + 4; // to the wall, on a wall: f = 1
    const float rise = 0.3f * 0.15f * chord;
    EXPECT_AT(Curve().P3, kStand.x, -4, kStand.z);
    EXPECT_AT(Curve().P1, kStand.x, kStand.y - 0.2f * chord, kStand.z + rise);
    EXPECT_AT(Hit().HitPoint, kStand.x, -4, kStand.z);
    EXPECT_AT(Hit().HitNormal, 0, -1, 0);
    EXPECT_NEAR(Hit().BestParam, chord / 10.5f, 1e-4f); // along the one straight piece
}

// A chord of 250 is tested in 10 straight pieces (not 25): the cut lies where the piece that
// crosses the wall at y = -150 meets it.
TEST_F(ThrowTest, ALongArcIsTestedInTenPieces) {
    World({kFloor, {1, -150, -1, {-100, -150, 0}, {100, -150, 50}}});
    Show();
    Aim({kStand.x, kStand.y - 250, kStand.z}, 0.0f);
    p_->ManageThrowingCurve();
    // The arc as aimed: a rise of 0.3 x 0.15 x 250 at 0.2 and 0.8 of the chord.
    sMTHBEZIER3 aimed{};
    aimed.P0 = kStand;
    aimed.P1 = {kStand.x, kStand.y - 50, kStand.z + 11.25f};
    aimed.P2 = {kStand.x, kStand.y - 200, kStand.z + 11.25f};
    aimed.P3 = {kStand.x, kStand.y - 250, kStand.z};
    MTH_VECTOR3 a = kStand, b{};
    for (int i = 1; i <= 10; ++i) {
        mthB3_EvalPoint(&aimed, float(i) / 10, &b);
        if (b.y < -150) {
            break;
        }
        a = b;
    }
    const float t = (a.y + 150) / (a.y - b.y);
    EXPECT_AT(Curve().P3, kStand.x, -150, a.z + t * (b.z - a.z));
}

// The hand aim: the release point lies 0.6 along the hand's first row and k along its second,
// k by the kind of item; the item is told the hand matrix placed there and the unit direction
// to the point the camera looks at.
TEST_F(ThrowTest, TheItemInTheHandIsToldWhereItLeavesAndWhereItGoes) {
    World({kFloor});
    sQENOBJ_CAMERA view{};
    view.From = {0, 30, 10};
    view.At = {0, -30, 10};
    p_->Camera.CameraData = &view;
    sMTHMATRIX43& hand = p_->NodeMatrix[4];
    hand = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 10}}};
    p_->ThrowFields[0] = 1;
    p_->ThrowFields[1] = hostAddr(item_);
    struct Case {
        int type;
        float k;
    } cases[] = {{0, -0.3f}, {3, -0.3f}, {4, -0.3f}, {1, -0.5f},
                 {2, -0.5f}, {5, 0.0f},  {8, 0.0f},  {-1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        WeaponInHand(p_, c.type);
        held_->aims.clear();
        held_->his.clear();
        p_->ThrowUpdate(1.0f);
        ASSERT_EQ(held_->aims.size(), 1u);
        EXPECT_EQ(held_->his[0], 0x10001u);
        const sAIM& got = held_->aims[0];
        const MTH_VECTOR3 p{1 - c.k, 2 + 0.6f, 10};
        EXPECT_AT(*reinterpret_cast<const MTH_VECTOR3*>(got.Hand.m[3]), p.x, p.y, p.z);
        EXPECT_AT(*reinterpret_cast<const MTH_VECTOR3*>(got.Hand.m[0]), 0, 1, 0);
        EXPECT_AT(*reinterpret_cast<const MTH_VECTOR3*>(got.Hand.m[1]), -1, 0, 0);
        const MTH_VECTOR3 d = Unit({0 - p.x, -30 - p.y, 0});
        EXPECT_AT(got.Dir, d.x, d.y, d.z);
    }

    // A tilted hand raises the release point along its second row.
    hand = {{{1, 0, 0}, {0, 0.6f, 0.8f}, {0, -0.8f, 0.6f}, {1, 2, 10}}};
    WeaponInHand(p_, 1);
    held_->aims.clear();
    p_->ThrowUpdate(1.0f);
    ASSERT_EQ(held_->aims.size(), 1u);
    EXPECT_AT(*reinterpret_cast<const MTH_VECTOR3*>(held_->aims[0].Hand.m[3]), 1.6f, 1.7f, 9.6f);
    hand = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 10}}};

    // Nothing is sent without an item in the hand, when the camera looks at the release
    // point itself, or without a camera.
    WeaponInHand(p_, 5);
    held_->aims.clear();
    p_->ThrowFields[0] = 0;
    p_->ThrowUpdate(1.0f);
    p_->ThrowFields[0] = 1;
    view.At = {1, 2.6f, 10};
    view.From = {1, 40, 10};
    p_->ThrowUpdate(1.0f);
    p_->Camera.CameraData = nullptr;
    p_->ThrowUpdate(1.0f);
    EXPECT_TRUE(held_->aims.empty());
}

} // namespace
