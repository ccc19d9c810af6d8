#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvNativesDrone.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_GlowFX.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/DroneRig.h"
#include "support/FakeGfxContext.h"
#include "support/GdbFixture.h"
#include "support/GdbBuilder.h"
#include "support/LevelMapGfx.h"
#include "support/RandomState.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

using D = ZVBhv_Drone;
constexpr float kTick = 1.0f / 60.0f;

// A manager whose level the test sets.
class LevelManager : public ZVBhv_SecurityManager {
public:
    explicit LevelManager(sQENOBJECT* object) : ZVBhv_SecurityManager(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(LevelManager)); }
    SECURITYMANAGER_ALERT_TYPE GetAlertLevel() override { return level; }
    void GetAlertInfo(tSecurityManagerNg_Info* out) override {
        *out = {};
        out->Level = level;
        out->Position = target;
    }
    SECURITYMANAGER_ALERT_TYPE level = SM_ALERT_NONE;
    MTH_VECTOR3 target{};
};

void* CreateLevelManager(sQENOBJECT* object) {
    return bhvCreate<LevelManager>(object);
}
sQENZVCLASS LevelManager::UCID =
    bhvMakeClass(BHVCLASS_SecurityManager, &ZVBhv_SecurityManager::UCID, CreateLevelManager,
                 nullptr, nullptr, 0xffffffff);

// The servo is the one sound the drone plays at half volume.
int Servos(const RecordingAudContext& aud) {
    return int(std::count_if(aud.cakePlays.begin(), aud.cakePlays.end(),
                             [&](const AUD_CAKE_SOUND& r) { return r.volume == 0.5f; }));
}

} // namespace

class DroneTest : public DroneFixture {
protected:
    void SetUp() override {
        DroneFixture::SetUp();
        mthInitializeModule();
        random_ = RandomState::Now();
    }
    void TearDown() override {
        random_.Restore();
        DroneFixture::TearDown();
    }
    // A started drone whose manager's level the test sets.
    D* Drone(uint32_t flags = 0, const MTH_VECTOR3& at = {5, 5, 100},
             const DroneGraphPlan& plan = {}) {
        manager_ = static_cast<LevelManager*>(
            Make(kManager, LevelManager::UCID, smSetup({}, 0, 0, {}), {}, nullptr, {0, 0, 0}));
        Script(plan);
        WorkingValues();
        D* d = MakeDrone(90, at, flags, plan.prefix);
        StartAll();
        if (ZVBhv_Detector* det = d->GetDetector()) {
            started_.insert(started_.begin(), det->GetObject());
        }
        return d;
    }
    // Places the drone on a node, looking along a direction.
    static void Place(D* d, int node, float yaw) {
        OrbitRef& o = d->Orbit();
        o.ResetState() = NodeAt(node);
        o.Yaw = yaw;
        OrbitRef::BuildMatrix(&o.Matrix, yaw, 0.0f, 0.0f, o.Position);
        d->SetNodes(node, node);
        sQENOBJECT* object = d->GetObject();
        sMTHXFORM* x = object->pVTable->GetXFormPtr(object);
        x->Ref = o.Matrix;
        mthX_UpdateIRef(x);
    }
    // A player stimulus in front of the drone that its detector sees.
    ZVBhv_Entity* Intruder(const MTH_VECTOR3& at) {
        MTH_VECTOR3 p = at;
        ZVBhv_Entity* e =
            zvbuSpawnEntity(nullptr, ZVBHV_ENTITY_PLAYER, &p, 0, 255, 255, 0, 0, 1, 2);
        started_.insert(started_.begin(), e->GetObject());
        return e;
    }
    RecordingAudContext aud_;
    RandomState random_{};
    LevelManager* manager_ = nullptr;
};

TEST_F(DroneTest, StartRunsTheDefaultThenTheUserFunctionsAndSetsUp) {
    DroneGraphPlan plan;
    Manager(kManager, smSetup({}, 0, 0, {}));
    Script(plan);
    for (int r = 0; r < 6; ++r) {
        for (int k = 0; k < ORBIT_SETTING_COUNT; ++k) {
            DefaultOrbit()[r].v[k] = float(100 * r + k);
            UserOrbit()[r].v[k] = float(-100 * r - k - 1);
        }
    }
    for (int k = 0; k < DRONE_CONFIG; ++k) {
        DefaultConfig()[k] = float(k);
        UserConfig()[k] = float(-k - 1);
    }
    D* d = MakeDrone(90, {5, 5, 100});
    StartAll();
    // Every level of both sets was written by the default function, then the user's ten words.
    for (int set = 0; set < 2; ++set) {
        for (int level = 0; level < 3; ++level) {
            const int r = set * 3 + level;
            SCOPED_TRACE(r);
            EXPECT_EQ(d->OrbitSettings(set, level).v[0], float(-100 * r - 1));
            EXPECT_EQ(d->OrbitSettings(set, level).v[9], float(-100 * r - 10));
            EXPECT_EQ(d->OrbitSettings(set, level).v[10], float(100 * r + 10));
            EXPECT_EQ(d->OrbitSettings(set, level).v[18], float(100 * r + 18));
        }
    }
    EXPECT_EQ(d->Config()[8], -9.0f);
    EXPECT_EQ(d->Config()[9], 9.0f);
    EXPECT_EQ(d->Config()[17], 17.0f);
    // The detector as spawned, before the first frame applies the configuration.
    ZVBhv_Detector* det = d->GetDetector();
    ASSERT_NE(det, nullptr);
    EXPECT_EQ(det->GetType(), ZVBHV_DETECTOR_NPC);
    EXPECT_EQ(det->GetOwner(), d->GetObject());
    EXPECT_EQ(det->GetRadius(), 100.0f);
    EXPECT_EQ(det->GetRadiusSound(), 60.0f);
    EXPECT_FLOAT_EQ(det->GetAngle(), 0.7853982f);
    EXPECT_NE(det->GetDFlags() & DETECTOR_PLACED, 0u);
    EXPECT_EQ(det->GetThresholds()[DETECTOR_VISIBILITY], 255);
    EXPECT_EQ(det->GetThresholds()[DETECTOR_SOUND], 255);
    EXPECT_EQ(det->GetThresholds()[DETECTOR_HEAT], 0);
    // The graph: the nearest node, every node visited once.
    EXPECT_EQ(d->NodeCount(), kNodes);
    EXPECT_EQ(d->GetCurrentNode(), 0);
    EXPECT_EQ(GraphNodes()[6].VisitCount, 1u);
    EXPECT_EQ(d->GetState(), D::STATE_PATROL);
    EXPECT_EQ(ZVBhv_GameManager::LevelStats[9], 1u);
    // Two lamps at the lamp positions; the motor and the silent gun loop.
    ASSERT_EQ(glows_.made.size(), 2u);
    EXPECT_FLOAT_EQ(glows_.asked[0].second.x, 7.0f);
    EXPECT_FLOAT_EQ(glows_.asked[1].second.y, 1.0f);
    EXPECT_EQ(glows_.made[0]->GlowFlags, 27u);
    EXPECT_EQ(glows_.made[0]->StreakHeight, 512.0f);
    ASSERT_GE(aud_.cakePlays.size(), 2u);
    EXPECT_EQ(aud_.cakePlays[0].sound.get(), d->GetSound(DRONE_SND_MOTOR));
    EXPECT_EQ(aud_.cakePlays[0].outerRadius, 250.0f);
    EXPECT_EQ(aud_.cakePlays[1].outerRadius, 500.0f);
    EXPECT_EQ(aud_.volume[d->GetGunSound()], 0.0f);
    EXPECT_EQ(d->InfraRed().pOwner.get(), d->GetObject());
    EXPECT_EQ(d->Interference().Strength, 6.0f);
    EXPECT_EQ(d->ShotFX().Active, 0u); // no shot yet

    // The first frame takes the level-0 detector values from the configuration.
    started_.insert(started_.begin(), det->GetObject());
    Frame(kTick);
    EXPECT_EQ(det->GetRadius(), -1.0f);
    EXPECT_EQ(det->GetRadiusSound(), -2.0f);
}

TEST_F(DroneTest, SpyDronesCallTheirOwnFunctions) {
    struct Case {
        uint32_t flags;
        bool spyNames;
        bool filled;
    } cases[] = {{DRONE_FLAG_SPY, true, true},
                 {DRONE_FLAG_SPY, false, false},
                 {0, true, false},
                 {0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags + c.spyNames);
        DroneGraphPlan plan;
        plan.spyNames = c.spyNames;
        Script(plan);
        WorkingValues();
        D* d = MakeDrone(90, {5, 5, 100}, c.flags);
        StartAll();
        EXPECT_EQ(d->Config()[DRONE_CFG_CHASE], c.filled ? 200.0f : 0.0f);
        EXPECT_EQ(d->OrbitSettings(1, 2).v[ORBIT_REACH], c.filled ? 4.0f : 0.0f);
        EXPECT_EQ(glows_.made.size(), c.flags ? 0u : 2u);
        ClearLevel();
        glows_.made.clear();
        glows_.asked.clear();
    }
}

TEST_F(DroneTest, AGraphThatDoesNotFitLeavesTheDroneHovering) {
    struct Case {
        const char* what;
        DroneGraphPlan plan;
    } cases[] = {
        {"no matrix",
         [] {
             DroneGraphPlan p;
             p.matrix = false;
             return p;
         }()},
        {"no nodes",
         [] {
             DroneGraphPlan p;
             p.nodes = false;
             return p;
         }()},
        {"empty",
         [] {
             DroneGraphPlan p;
             p.count = 0;
             return p;
         }()},
        {"negative",
         [] {
             DroneGraphPlan p;
             p.count = -5;
             return p;
         }()},
        {"huge",
         [] {
             DroneGraphPlan p;
             p.count = 0x7fffffff;
             return p;
         }()},
        {"too long for the exports",
         [] {
             DroneGraphPlan p;
             p.count = 4000;
             return p;
         }()},
        {"other prefix",
         [] {
             DroneGraphPlan p;
             p.prefix = "OTHER";
             return p;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceRecorder trace;
        Script(c.plan);
        WorkingValues();
        D* d = MakeDrone(90, {5, 5, 100}, 0, "SQ");
        StartAll();
        EXPECT_EQ(trace.count("graph \"SQ\""), 1);
        EXPECT_EQ(d->NodeCount(), 0);
        EXPECT_FALSE(d->GotoNode(0));
        EXPECT_FALSE(d->Teleport(0, 0));
        started_.insert(started_.begin(), d->GetDetector()->GetObject());
        Frames(120);
        EXPECT_EQ(d->GetState(), D::STATE_PATROL);
        EXPECT_NEAR(d->Orbit().Position.x, 5.0f, 0.5f);
        ClearLevel();
    }
}

TEST_F(DroneTest, AGraphOfOneNodeIsKeptAndVisited) {
    DroneGraphPlan plan;
    plan.count = 1;
    D* d = Drone(0, {5, 5, 100}, plan);
    EXPECT_EQ(d->NodeCount(), 1);
    EXPECT_EQ(GraphNodes()[0].VisitCount, 1u);
    Frames(60); // nowhere else to go
    EXPECT_EQ(d->GetCurrentNode(), 0);
    EXPECT_NEAR(d->Orbit().Position.x, 0.0f, 5.0f);
}

TEST_F(DroneTest, RouteEntriesThatNameNoNodeAreNoRoute) {
    D* d = Drone();
    uint8_t* m = GraphMatrix() + GRAPHMATRIX_HEADER;
    EXPECT_EQ(d->GQ(0, 2), 1);
    EXPECT_EQ(d->GQ(0, 5), -1); // 255
    m[2 * kNodes + 0] = 7;      // past the graph
    EXPECT_EQ(d->GQ(0, 2), -1);
    m[2 * kNodes + 0] = 0x90; // a negative byte
    EXPECT_EQ(d->GQ(0, 2), -1);
    EXPECT_EQ(d->GQ(-1, 2), -1);
    EXPECT_EQ(d->GQ(0, kNodes), -1);
}

TEST_F(DroneTest, FixedTicksFollowRealTimeAndTheCoefficient) {
    D* d = Drone();
    d->Orbit().Velocity = {};
    Frame(0.06f);
    EXPECT_EQ(d->GetTicks(), 3u);
    EXPECT_NEAR(d->GetAccumulator(), 0.01f, 1e-6f);
    EXPECT_EQ(d->Orbit().Settings.v[ORBIT_REACH], d->OrbitSettings(0, 0).v[ORBIT_REACH]);
    ZVBHV_SHOOT shot{};
    shot.Impact = d->Orbit().Position;
    shot.Impact.x -= 2.29f;
    shot.Impact.z -= 2.0f;
    shot.Direction = {1, 0, 0};
    shot.Normal = {-1, 0, 0};
    d->OnShoot(&shot);
    EXPECT_EQ(d->GetShieldTime(), 15.0f);
    const uint32_t before = d->GetTicks();
    Frame(0.06f);
    EXPECT_EQ(d->GetTicks() - before, 4u); // the kept 0.01 s completes a fourth
    EXPECT_NEAR(d->GetShieldTime(), 15.0f - 4.0f / 60.0f, 1e-5f);

    // At half speed the second set runs; a frame of 0.1 s is 0.05 s of game time, which runs
    // the six ticks of its real time: twice the ticks per game second.
    d->OrbitSettings(1, 0).v[ORBIT_REACH] = 9.0f;
    ZVBehaviour::SetTElapseCoef(0.5f);
    const uint32_t t0 = d->GetTicks();
    Frame(0.1f);
    EXPECT_EQ(d->Orbit().Settings.v[ORBIT_REACH], 9.0f);
    EXPECT_NEAR(float(d->GetTicks() - t0), 6.0f, 1.0f);
    // A coefficient of 0 from a script would never let the ticks end: none run.
    TraceRecorder trace;
    ZVBehaviour::SetTElapseCoef(0.0f);
    const uint32_t t1 = d->GetTicks();
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(d->GetTicks(), t1);
    EXPECT_EQ(trace.count("time coefficient"), 1);
    // However long a frame, at most ten seconds of flight run in it.
    ZVBehaviour::SetTElapseCoef(1.0f);
    Frame(1e6f);
    EXPECT_LE(d->GetTicks() - t1, 600u);
    EXPECT_GE(d->GetTicks() - t1, 599u);
    EXPECT_LT(d->GetAccumulator(), kTick);
    ZVBehaviour::SetTElapseCoef(1.0f);
}

TEST_F(DroneTest, TheRoundPicksTheNeighbourMostAhead) {
    D* d = Drone();
    const float pi = 3.14159265f;
    struct Case {
        const char* what;
        float yaw;
        int next;
    } cases[] = {
        {"east", 0.0f, 1},
        {"north", pi / 2, 3},
        // Toward the re-entry node: no route from 0, so the nearer side wins.
        {"toward 5", std::atan2(-60.0f, 50.0f), 1},
        // Toward the home and the alert-only nodes: neither is chosen.
        {"west", pi, 3},
        {"north-east", pi / 4, 1}, // 1 and 3 tie with 4 (alert-only): the first wins
        // Everything behind: the least negative.
        {"west-south-west", std::atan2(-0.2f, -1.0f), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Place(d, 0, c.yaw);
        const uint32_t visits = GraphNodes()[0].VisitCount;
        d->GrphSelectNextRoundNode(0);
        EXPECT_EQ(d->GetCurrentNode(), c.next);
        EXPECT_EQ(d->GetPreviousNode(), 0);
        EXPECT_EQ(GraphNodes()[0].VisitCount, visits + 1);
    }
    // Nowhere to go: the drone stays.
    GraphNodes()[1].Flags = GRAPHNODE_HOME;
    GraphNodes()[3].Flags = GRAPHNODE_HOME;
    Place(d, 0, 0.0f);
    d->GrphSelectNextRoundNode(0);
    EXPECT_EQ(d->GetCurrentNode(), 0);
}

TEST_F(DroneTest, SearchAndGoToChoices) {
    D* d = Drone();
    // One step toward the node nearest the intruder; none of them the home node.
    Place(d, 0, 0.0f);
    d->SetTarget({110, 110, 100});
    d->GrphSelectNextRoundNode(1);
    EXPECT_EQ(d->GetCurrentNode(), 1);
    d->SetTarget({-70, 0, 100}); // nearest the home node, which is never chosen
    Place(d, 0, 0.0f);
    d->GrphSelectNextRoundNode(1);
    EXPECT_EQ(d->GetCurrentNode(), 0);
    EXPECT_EQ(d->GetPreviousNode(), 0);
    // Go-to: a step along the route, arriving at once at its own node, staying when unrouted.
    Place(d, 0, 0.0f);
    d->GrphSelectNextGotoNode(2);
    EXPECT_EQ(d->GetCurrentNode(), 1);
    Place(d, 0, 0.0f);
    ASSERT_TRUE(d->GotoNode(0));
    EXPECT_EQ(d->GetState(), D::STATE_GOTONODE);
    Frame(kTick);
    EXPECT_EQ(d->GetState(), D::STATE_PATROL);
    EXPECT_EQ(d->GetPreviousState(), D::STATE_GOTONODE);
    Place(d, 0, 0.0f);
    ASSERT_TRUE(d->GotoNode(5));
    Frame(kTick);
    EXPECT_EQ(d->GetCurrentNode(), 0);
    Frame(kTick);
    EXPECT_EQ(d->GetState(), D::STATE_PATROL);
}

TEST_F(DroneTest, AVerticalLegOfAGoToStepsOnOnceReached) {
    D* d = Drone();
    // Node 1 straight above node 0: the leg from 0 to 1 is vertical.
    GraphNodes()[1].Position = {0, 0, 300};
    d->Orbit().ResetState() = {0, 0, 300};
    d->SetNodes(1, 0);
    ASSERT_TRUE(d->GotoNode(2));
    Frame(kTick);
    EXPECT_EQ(d->GetCurrentNode(), 2);
    EXPECT_EQ(d->GetPreviousNode(), 1);
}

TEST_F(DroneTest, TheOpenDirectionIsOneOfTheEightEvenWithAGapBetweenThem) {
    // Walls close round (50, 50) on seven of the eight directions, farther east; the gaps
    // between them (along (1, 2) for one) open on nothing.
    WorldBuilder w;
    const float roomMin[3] = {-2000, -2000, -2000}, roomMax[3] = {2000, 2000, 2000};
    w.Zone(roomMin, roomMax, ISP_ZONE_PORTAL, 0);
    w.CellPerZone();
    auto wall = [&](int axis, float at, int solid, float from, float to) {
        const float mn[3] = {from, from, 0}, mx[3] = {to, to, 200};
        w.AxisFace(axis, at, solid, mn, mx);
    };
    wall(0, 65, +1, 49, 51); // east, 15 away
    wall(0, 41, -1, 49, 51); // west, 9
    wall(1, 59, +1, 49, 51); // north, 9
    wall(1, 41, -1, 49, 51); // south, 9
    wall(0, 57, +1, 55, 59); // north-east, 9.9
    wall(0, 57, +1, 41, 45); // south-east
    wall(0, 43, -1, 55, 59); // north-west
    wall(0, 43, -1, 41, 45); // south-west
    w.Install(&pool_);
    qenISP_StartLevel();
    D* d = Drone();
    d->Orbit().Position = {50, 50, 100};
    const MTH_VECTOR3 look = d->OpenDirection();
    EXPECT_NEAR(look.x, 51.0f, 1e-4f);
    EXPECT_NEAR(look.y, 50.0f, 1e-4f);
    EXPECT_NEAR(look.z, 100.0f, 1e-4f);
    qenISP_BVT_EndGame();
}

TEST_F(DroneTest, TurnedAwayFromItsNodeTheDroneHoldsByThePreviousOne) {
    D* d = Drone();
    Place(d, 0, 3.14159265f); // facing west, bound for node 1 in the east
    d->SetNodes(1, 0);
    const MTH_VECTOR3 off{20, 10, 100};
    d->Orbit().Position = off;
    Frames(5);
    const MTH_VECTOR3 home = NodeAt(0);
    EXPECT_LT(mth::length(mth::sub(d->Orbit().Position, home)),
              mth::length(mth::sub(off, home)) - 0.05f);
}

TEST_F(DroneTest, ASynchronisationStopHoldsUntilItsGroupIsSynchronised) {
    DroneGraphPlan plan;
    plan.syncStop = true;
    D* d = Drone(0, {5, 5, 100}, plan);
    Place(d, 2, 0.0f);
    d->SetNodes(2, 1);
    for (int f = 1; f <= 5; ++f) {
        Frame(kTick);
        EXPECT_EQ(d->GetCurrentNode(), 2);
        EXPECT_EQ(ZVBhv_GameManager::SyncNodeCount[3], f);
        EXPECT_EQ(ZVBhv_GameManager::SyncNodeMaxCount[3], 2);
        EXPECT_EQ(d->GetReachedSync(), -1); // cleared at the end of each frame
    }
    d->OnGroupSynchronized(4, 0); // another group
    Frame(kTick);
    EXPECT_EQ(d->GetCurrentNode(), 2);
    d->OnGroupSynchronized(3, 0);
    EXPECT_TRUE(d->IsSynchronised());
    Frame(kTick);
    EXPECT_NE(d->GetCurrentNode(), 2);
    EXPECT_EQ(d->GetPreviousNode(), 2);
    EXPECT_FALSE(d->IsSynchronised());
}

TEST_F(DroneTest, AlertDeploysFiresInHalfCyclesAndReturnsToTheRound) {
    D* d = Drone();
    Place(d, 0, 0.0f);
    const MTH_VECTOR3 target{60, 0, 100};
    ZVBhv_Entity* intruder = Intruder(target);
    manager_->target = target;
    manager_->level = SM_ALERT_HIGH;
    d->SetTicks(0);
    Frame(kTick);
    EXPECT_EQ(d->GetState(), D::STATE_ALERT);
    EXPECT_EQ(d->GetPreviousState(), D::STATE_PATROL);
    Frame(kTick); // step 0: deploy
    EXPECT_TRUE(d->GunsDeployed());
    EXPECT_EQ(Servos(aud_), 1);
    Frame(kTick); // step 1: without an animation the guns count as out at once
    EXPECT_EQ(d->GetStep(), 2);
    // Engaging a target it keeps seeing, with 0.1 s between shots: shots only in the first
    // half of each 120-tick cycle, alternating guns.
    bullets_.bullets.clear();
    std::vector<uint32_t> ticks;
    for (int f = 0; f < 237; ++f) {
        const size_t n = bullets_.bullets.size();
        Frame(kTick);
        if (bullets_.bullets.size() != n) {
            ticks.push_back(d->GetTicks());
            EXPECT_EQ(d->GetGunSide(), ticks.size() % 2 ? 1 : -1);
        }
        EXPECT_EQ(d->GetState(), D::STATE_ALERT);
    }
    ASSERT_GE(ticks.size(), 8u);
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_LT(ticks[i] % 120, 60u) << ticks[i];
        if (i) {
            EXPECT_GE(ticks[i] - ticks[i - 1], 6u);
        }
    }
    const BulletShot& shot = bullets_.bullets.back();
    EXPECT_EQ(shot.shooter, d->GetObject());
    EXPECT_NEAR(mth::length(shot.direction), 1.0f, 1e-5f);
    EXPECT_GT(shot.direction.x, 0.9f);

    // Out of sight: the search, then with the level at 0 the retract and the return.
    MTH_VECTOR3 gone{60, 0, -5000};
    intruder->SetPosition(&gone);
    manager_->level = SM_ALERT_RAISED;
    for (int f = 0; f < 130 && d->GetStep() != 3; ++f) {
        Frame(kTick);
    }
    EXPECT_EQ(d->GetStep(), 3);
    EXPECT_TRUE(d->GetSearching());
    EXPECT_EQ(d->GetGunSide(), 0);
    manager_->level = SM_ALERT_NONE;
    Frame(kTick);
    EXPECT_EQ(d->GetStep(), 4);
    EXPECT_FALSE(d->GetSearching());
    Frame(kTick);
    EXPECT_FALSE(d->GunsDeployed());
    EXPECT_EQ(Servos(aud_), 2);
    Frames(3);
    EXPECT_EQ(d->GetState(), D::STATE_RETURN);
    Frame(kTick);
    EXPECT_EQ(d->GetTargetNode(), 5);
    for (int f = 0; f < 3000 && d->GetState() == D::STATE_RETURN; ++f) {
        Frame(kTick);
    }
    EXPECT_EQ(d->GetState(), D::STATE_PATROL);
    EXPECT_EQ(d->GetCurrentNode(), 5);
}

TEST_F(DroneTest, WithItsAnimationTheGunsWaitForTheDeployToPlay) {
    GdbBuilder db;
    db.index({{"DRONE_ANM", GDB_TYPE_MBA}});
    db.load("DRONE_ANM", gdbAnimationEntry(1));
    TestDatabase database(db, &pool_);
    ASSERT_TRUE(database.opened());
    manager_ = static_cast<LevelManager*>(
        Make(kManager, LevelManager::UCID, smSetup({}, 0, 0, {}), {}, nullptr, {0, 0, 0}));
    Script();
    WorkingValues();
    // The drone on a model object, with its package.
    sQENOBJECT* o = Object(1, NodeAt(0), QEN_OBJECT_DELMORMESH);
    o->UID = 90;
    D* d = Attach<D>(o, D::UCID);
    LoadSetup(o, ZVBhv_SecurityComponent::UCID, scSetup(kManager, kManager));
    ChunkBuilder b;
    b.slave(4, "DRONE_ANM", 9);
    b.slave(5, "SQ", 2);
    LoadSetup(o, D::UCID, b.bytes());
    made_.push_back(o);
    StartAll();
    started_.insert(started_.begin(), d->GetDetector()->GetObject());
    ASSERT_NE(d->GetAnimation(), nullptr);

    Place(d, 0, 0.0f);
    manager_->level = SM_ALERT_HIGH;
    manager_->target = {60, 0, 100};
    Frames(2); // alert, then the deploy
    ASSERT_TRUE(d->GunsDeployed());
    int frames = 0;
    for (; frames < 90 && d->GetStep() == 1; ++frames) {
        Frame(kTick);
    }
    EXPECT_EQ(d->GetStep(), 2);
    EXPECT_NEAR(frames, 60, 2); // the deploy plays for a second
    ClearLevel();               // while the package's database is open
}

TEST_F(DroneTest, ATargetOffTheNoseIsFiredAtOnlyOnceTheDroneHasTurned) {
    D* d = Drone();
    Place(d, 0, 0.0f);
    // 40 degrees off: inside the detector's cone, outside the firing test's.
    const float a = 40.0f * 3.14159265f / 180.0f;
    const MTH_VECTOR3 target{60.0f * std::cos(a), 60.0f * std::sin(a), 100};
    Intruder(target);
    manager_->target = target;
    manager_->level = SM_ALERT_HIGH;
    d->SetTicks(0);
    Frames(3);
    ASSERT_EQ(d->GetStep(), 2);
    bullets_.bullets.clear();
    for (int f = 0; f < 55 && bullets_.bullets.empty(); ++f) {
        Frame(kTick);
        EXPECT_EQ(d->GetStep(), 2);
    }
    ASSERT_FALSE(bullets_.bullets.empty());
    const MTH_VECTOR3 to = mth::normalise(mth::sub(target, d->Orbit().Position));
    EXPECT_GT(mth::dot(to, d->Orbit().Forward()), 0.8f);
}

TEST_F(DroneTest, ShotsOnTheShieldPushAndAddUpToAMinute) {
    D* d = Drone();
    Place(d, 0, 0.0f);
    d->SetTicks(7);
    const MTH_VECTOR3 centre{-2.29f, 0.0f, -2.0f};
    auto shoot = [&](const MTH_VECTOR3& local, const MTH_VECTOR3& direction, float damage) {
        ZVBHV_SHOOT shot{};
        shot.Impact = mth::add(d->Orbit().Position, local);
        shot.Direction = direction;
        shot.Normal = {-1, 0, 0};
        shot.Damage = damage;
        d->OnShoot(&shot);
    };
    // Beyond 5 units of the shield's centre: sparks, the impact sound and the effect only.
    shoot({centre.x + 5.1f, 0, centre.z}, {1, 0, 0}, 1.0f);
    EXPECT_EQ(d->GetShieldTime(), 0.0f);
    EXPECT_EQ(d->Orbit().Velocity.x, 0.0f);
    EXPECT_EQ(d->Orbit().YawRateRequest, 0.0f);
    EXPECT_EQ(d->ShotFX().Spawns, 1u);
    EXPECT_EQ(d->ShotFX().Time, 0.5f);
    EXPECT_EQ(d->GetShieldSound(), 0u);
    // On it: the shield comes up with its sounds, the drone is pushed and kicked.
    shoot(centre, {0, 3, 0}, 0.25f);
    EXPECT_EQ(d->GetShieldTime(), 15.0f);
    EXPECT_NE(d->GetShieldSound(), 0u);
    EXPECT_FLOAT_EQ(d->Orbit().Velocity.y, 0.5f);
    EXPECT_FLOAT_EQ(d->Orbit().PitchRateRequest, std::sin(7.0f));
    EXPECT_FLOAT_EQ(d->Orbit().YawRateRequest, std::sin(52.0f));
    EXPECT_EQ(d->ShotFX().Time, 15.0f);
    const uint32_t loop = d->GetShieldSound();
    shoot(centre, {0, 0, 0}, 10.0f); // no direction: no push, no NaN
    EXPECT_FLOAT_EQ(d->Orbit().Velocity.y, 0.5f);
    EXPECT_EQ(d->GetShieldTime(), 30.0f);
    shoot(centre, {1, 0, 0}, std::nanf(""));
    EXPECT_TRUE(std::isfinite(d->Orbit().Velocity.x));
    EXPECT_EQ(d->GetShieldTime(), 45.0f);
    EXPECT_EQ(d->GetShieldSound(), loop); // the loop started once
    shoot(centre, {1, 0, 0}, 0.0f);
    shoot(centre, {1, 0, 0}, 0.0f);
    EXPECT_EQ(d->GetShieldTime(), 60.0f);

    // The shield state holds still, then ends with its sound and the loop's fade.
    Frame(kTick);
    EXPECT_EQ(d->GetState(), D::STATE_SHIELD);
    EXPECT_EQ(d->GetPreviousState(), D::STATE_PATROL);
    EXPECT_EQ(d->GetDarkness(), 0.0f);
    EXPECT_FALSE(d->GetDetector()->IsActive());
    for (RecordingGlow* g : glows_.made) {
        EXPECT_EQ(g->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);
    }
    const size_t fades = aud_.fades.size();
    Frames(7, 10.0f);
    Frame(kTick);
    EXPECT_EQ(d->GetState(), D::STATE_PATROL);
    EXPECT_EQ(d->GetPreviousState(), D::STATE_SHIELD);
    ASSERT_EQ(aud_.fades.size(), fades + 1);
    EXPECT_FLOAT_EQ(aud_.fades.back(), 0.1f);
    EXPECT_EQ(d->GetShieldSound(), 0u);
}

TEST_F(DroneTest, StateTransitionsUnderDrivenInputs) {
    D* d = Drone();
    Place(d, 0, 0.0f);
    // What the drone shows outside: its manager's level above 0.
    const std::pair<SECURITYMANAGER_ALERT_TYPE, int> external[] = {
        {SM_ALERT_NONE, 0}, {SM_ALERT_RAISED, 1}, {SM_ALERT_HIGH, 1}};
    for (const auto& [level, state] : external) {
        manager_->level = level;
        EXPECT_EQ(d->GetExternalState(), state) << int(level);
    }
    const MTH_VECTOR3 centre = mth::add(d->Orbit().Position, {-2.29f, 0.0f, -2.0f});
    // Shot while alerted: it keeps engaging, and shields once it leaves the alert.
    manager_->level = SM_ALERT_HIGH;
    manager_->target = {60, 0, 100};
    Frames(3);
    EXPECT_EQ(d->GetState(), D::STATE_ALERT);
    ZVBHV_SHOOT shot{};
    shot.Impact = centre;
    shot.Direction = {1, 0, 0};
    d->OnShoot(&shot);
    Frames(5);
    EXPECT_EQ(d->GetState(), D::STATE_ALERT);
    manager_->level = SM_ALERT_NONE;
    for (int f = 0; f < 200 && d->GetState() == D::STATE_ALERT; ++f) {
        Frame(kTick);
    }
    EXPECT_EQ(d->GetState(), D::STATE_RETURN);
    Frames(2);
    EXPECT_EQ(d->GetState(), D::STATE_SHIELD);
    EXPECT_EQ(d->GetPreviousState(), D::STATE_RETURN);

    // Go home, arrived and alarmed in the same tick: the alert starts at its step 1.
    Frames(7, 10.0f);
    d->Teleport(0, 0);
    Frame(kTick);
    ASSERT_TRUE(d->GotoHome());
    Frame(kTick);
    ASSERT_EQ(d->GetStep(), 1);
    EXPECT_EQ(d->GetTargetNode(), 6);
    Place(d, 6, 0.0f);
    manager_->level = SM_ALERT_HIGH;
    Frame(kTick);
    EXPECT_EQ(d->GetState(), D::STATE_ALERT);
    EXPECT_EQ(d->GetStep(), 1);
    EXPECT_EQ(d->GetPreviousState(), D::STATE_GOHOME);
}

TEST_F(DroneTest, WithoutAReentryOrHomeNodeTheDroneRejoinsItsRoundAtOnce) {
    D* d = Drone();
    Place(d, 0, 0.0f);
    GraphNodes()[5].Flags = 0;
    GraphNodes()[6].Flags = 0;
    for (D::eState s : {D::STATE_RETURN, D::STATE_GOHOME}) {
        SCOPED_TRACE(int(s));
        d->SetState(s);
        Frame(kTick);
        EXPECT_EQ(d->GetState(), D::STATE_PATROL);
        EXPECT_EQ(d->GetPreviousState(), s);
    }
}

TEST_F(DroneTest, ASpyDroneNeverDeploysAndWithTheHomeFlagParks) {
    DroneGraphPlan plan;
    plan.spyNames = true;
    D* d = Drone(DRONE_FLAG_SPY | DRONE_FLAG_HOME, {5, 5, 100}, plan);
    manager_->level = SM_ALERT_HIGH;
    Frames(10);
    EXPECT_NE(d->GetState(), D::STATE_ALERT);
    EXPECT_FALSE(d->GunsDeployed());
    manager_->level = SM_ALERT_NONE;
    for (int f = 0; f < 3000 && !d->IsParked(); ++f) {
        Frame(kTick);
    }
    ASSERT_TRUE(d->IsParked());
    EXPECT_EQ(d->GetPreviousNode(), 6);
    // Its detector looks switched off, then is on again: neither jammed nor shielded.
    EXPECT_TRUE(d->GetDetector()->IsActive());
    // Parked: only the trail is drawn.
    const uint32_t draws = d->InfraRed().Draws;
    d->SetPositionColour(0);
    D::Draw(d->GetObject());
    EXPECT_EQ(d->InfraRed().Draws, draws + 1);
    EXPECT_EQ(d->GetDarknessTarget(), 0.0f); // not measured while parked
    // An alarm wakes it.
    manager_->level = SM_ALERT_RAISED;
    Frame(kTick);
    EXPECT_EQ(d->GetState(), D::STATE_ALERT);
}

TEST_F(DroneTest, DarknessLampsAndTheFallingLevelsBeep) {
    D* d = Drone();
    // Full light: nothing to light; darkness rises by 2 % of the gap per tick.
    d->SetPositionColour(0xFFFFFFFFu);
    D::Draw(d->GetObject());
    EXPECT_EQ(d->GetDarknessTarget(), 0.0f);
    d->SetPositionColour(0x000000FFu);
    D::Draw(d->GetObject());
    EXPECT_EQ(d->GetDarknessTarget(), 1.0f);
    // Red, green and blue count alike, alpha not at all.
    const std::pair<uint32_t, float> lights[] = {{0xFF0000FFu, 2.0f / 3.0f},
                                                 {0x00FF00FFu, 2.0f / 3.0f},
                                                 {0x0000FF00u, 2.0f / 3.0f},
                                                 {0x804020FFu, 1.0f - 224.0f / 765.0f},
                                                 {0x000000FFu, 1.0f}};
    for (const auto& [colour, target] : lights) {
        d->SetPositionColour(colour);
        D::Draw(d->GetObject());
        EXPECT_FLOAT_EQ(d->GetDarknessTarget(), target) << std::hex << colour;
    }
    const float before = d->GetDarkness();
    Frame(kTick);
    EXPECT_NEAR(d->GetDarkness(), before + (1.0f - before) * 0.02f, 1e-6f);
    // Lamps blink at the level's pace with its size and colour mask.
    RecordingGlow* g = glows_.made.at(0);
    EXPECT_EQ(g->Size, 5.0f);
    manager_->level = SM_ALERT_HIGH;
    Frame(kTick);
    EXPECT_EQ(g->Size, 10.0f);
    EXPECT_EQ(g->StreakHeight, 1024.0f);
    EXPECT_EQ(g->Colour & 0xFFFFFF00u, 0xFF000000u);
    // Only falling levels beep (the beep is the one sound at 200 with volume 1 and pitch 1).
    auto beeps = [&] {
        return std::count_if(
            aud_.cakePlays.begin(), aud_.cakePlays.end(), [](const AUD_CAKE_SOUND& r) {
                return r.volume == 1.0f && r.pitch == 1.0f && r.outerRadius == 200.0f;
            });
    };
    const auto b0 = beeps();
    manager_->level = SM_ALERT_RAISED;
    Frame(kTick);
    Frame(kTick);
    EXPECT_EQ(beeps(), b0 + 1);
    manager_->level = SM_ALERT_HIGH;
    Frame(kTick);
    EXPECT_EQ(beeps(), b0 + 1);
}

TEST_F(DroneTest, ScriptOrdersByState) {
    D* d = Drone();
    TraceRecorder trace;
    struct Case {
        D::eState state;
        bool home, node;
    } cases[] = {{D::STATE_PATROL, true, true},    {D::STATE_ALERT, false, false},
                 {D::STATE_GOHOME, false, true},   {D::STATE_RETURN, true, true},
                 {D::STATE_GOTONODE, false, true}, {D::STATE_SHIELD, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        d->SetState(c.state);
        bhvnDroneGotoHome(d->GetObject());
        EXPECT_EQ(d->GetState(), c.home ? D::STATE_GOHOME : c.state);
        d->SetState(c.state);
        bhvnDroneGotoNode(d->GetObject(), 3);
        EXPECT_EQ(d->GetState(), c.node ? D::STATE_GOTONODE : c.state);
        if (c.node) {
            EXPECT_EQ(d->GetTargetNode(), 3);
            EXPECT_EQ(d->GetPreviousState(), c.state);
            EXPECT_EQ(d->GetStep(), 0);
        }
    }
    EXPECT_TRUE(trace.lines().empty());
    // Wrong objects and nodes outside the graph are refused with a trace.
    d->SetState(D::STATE_PATROL);
    bhvnDroneGotoNode(d->GetObject(), kNodes);
    bhvnDroneGotoNode(d->GetObject(), -1);
    bhvnDroneTeleport(d->GetObject(), 99, 0);
    bhvnDroneNodeAddSyncCount(d->GetObject(), 7, 1);
    EXPECT_EQ(d->GetState(), D::STATE_PATROL);
    EXPECT_EQ(trace.count("refused"), 4);
    bhvnDroneGotoHome(nullptr);
    bhvnDroneGotoHome(manager_->GetObject());
    EXPECT_EQ(d->GetState(), D::STATE_PATROL);
    EXPECT_EQ(trace.count("Drone:GotoHome"), 1); // once a level
    // The synchronisation count reaches the node.
    bhvnDroneNodeAddSyncCount(d->GetObject(), 2, 3);
    EXPECT_EQ(GraphNodes()[2].SyncCount, 3);

    // Teleport: the flight starts over on the node, heading along x; the event comes last.
    d->SetState(D::STATE_ALERT);
    d->Orbit().Velocity = {0.5f, 0, 0};
    d->Orbit().Yaw = 2.0f;
    d->Orbit().YawRate = 0.3f;
    const uint32_t ticks = d->GetTicks();
    bhvnDroneTeleport(d->GetObject(), 3, int(QEN_EVENT_DEACTIVATE));
    EXPECT_EQ(d->GetState(), D::STATE_PATROL);
    EXPECT_EQ(d->GetPreviousState(), D::STATE_ALERT);
    EXPECT_EQ(d->GetTargetNode(), -1);
    EXPECT_EQ(d->GetTicks(), ticks + 1);
    EXPECT_NEAR(d->Orbit().Position.x, 0.0f, 0.01f);
    EXPECT_NEAR(d->Orbit().Position.y, 100.0f, 0.01f);
    EXPECT_NEAR(d->Orbit().Forward().x, 1.0f, 0.01f);
    EXPECT_LT(std::fabs(d->Orbit().Velocity.x), 1e-6f);
    // The event sent to the drone itself: it switched the drone off.
    EXPECT_EQ(d->GetObject()->pBehaviour->Flags & BHV_SLOT_UPDATE, 0u);
}

TEST_F(DroneTest, SetupTextsAreKeptTerminated) {
    Script();
    D* d = MakeDrone(90, {5, 5, 100});
    const std::string longName(80, 'A');
    ChunkBuilder b;
    b.slave(4, longName.data(), longName.size());
    b.slave(5, "SQ", 2);
    b.slaveOf(7, int32_t(3));
    b.slaveOf(3, uint32_t(5));
    LoadSetup(d->GetObject(), D::UCID, b.bytes());
    EXPECT_EQ(std::string(d->GetPackageName()), std::string(63, 'A'));
    EXPECT_EQ(std::string(d->GetGraphPrefix()), "SQ");
    EXPECT_EQ(d->GetProjectileKind(), 3);
    EXPECT_EQ(d->GetDroneFlags(), 0u); // the flags start over with each setup
    EXPECT_EQ(d->GetSCType(), 3);
    EXPECT_TRUE(d->IsInGroup(0x10));
    EXPECT_TRUE(d->IsInGroup(0x80));
    EXPECT_FALSE(d->IsInGroup(0x8));
}

TEST_F(DroneTest, ScriptValuesThatAreNoNumbersBecomeZero) {
    Manager(kManager, smSetup({}, 0, 0, {}));
    Script();
    WorkingValues();
    DefaultOrbit()[4].v[ORBIT_BANK] = std::nanf("");
    UserOrbit()[4].v[ORBIT_BANK] = INFINITY; // the user's word is the one kept
    DefaultConfig()[DRONE_CFG_FIRE_INTERVAL] = -INFINITY;
    TraceRecorder trace;
    D* d = MakeDrone(90, {5, 5, 100});
    StartAll();
    EXPECT_EQ(trace.count("2 settings of object 90 not finite"), 1);
    EXPECT_EQ(d->OrbitSettings(1, 1).v[ORBIT_BANK], 0.0f);
    EXPECT_EQ(d->Config()[DRONE_CFG_FIRE_INTERVAL], 0.0f);
    EXPECT_EQ(d->OrbitSettings(1, 1).v[ORBIT_REACH], 4.0f);
}

TEST_F(DroneTest, SearchlightsComeOnInTheDarkOnly) {
    FakeGfxContext gfx;
    D* d = Drone();
    auto draw = [&] {
        gfx.squares.clear();
        D::Draw(d->GetObject());
        return gfx.squares.size();
    };
    gfx.positionColor = 0xFFFFFFFFu; // full light, sampled every 30 ticks
    Frames(31);
    draw();
    Frames(60);
    EXPECT_EQ(d->GetDarkness(), 0.0f);
    EXPECT_EQ(draw(), 0u);
    gfx.positionColor = 0x000000FFu;
    Frames(31);
    draw(); // the target follows the light
    EXPECT_EQ(d->GetDarknessTarget(), 1.0f);
    Frames(60);
    EXPECT_GT(d->GetDarkness(), 0.5f);
    EXPECT_GT(draw(), 0u);
    // The light is sampled on the 30th tick, not before.
    gfx.positionColor = 0xFFFFFFFFu;
    d->SetTicks(0);
    while (d->GetTicks() < 29) {
        Frame(kTick);
    }
    draw();
    EXPECT_EQ(d->GetDarknessTarget(), 1.0f);
    Frame(kTick);
    ASSERT_EQ(d->GetTicks(), 30u);
    draw();
    EXPECT_EQ(d->GetDarknessTarget(), 0.0f);
    // Switched off: the model only.
    d->OnDeactivate();
    const uint32_t trail = d->InfraRed().Draws;
    EXPECT_EQ(draw(), 0u);
    EXPECT_EQ(d->InfraRed().Draws, trail);
}

TEST_F(DroneTest, TheShadowIsASquareOnTheSlopeBelow) {
    // Ground rising along x: z = 0.75 x, the solid below.
    WorldBuilder w;
    const float roomMin[3] = {-2000, -2000, -2000}, roomMax[3] = {2000, 2000, 2000};
    w.Zone(roomMin, roomMax, ISP_ZONE_PORTAL, 0);
    w.CellPerZone();
    const float slope[3] = {0.6f, 0.0f, -0.8f};
    w.Face(slope, 0.0f, 2, {-200, -200, -200, 200, 200, 200, 200, -200});
    w.Install(&pool_);
    qenISP_StartLevel();
    FakeGfxContext gfx;
    const uint32_t savedFx = ZVBhv_GameManager::FX[0];
    ZVBhv_GameManager::FX[0] = 0x17;
    D* d = Drone(); // above (5, 5, 3.75)
    D::Draw(d->GetObject());
    ASSERT_EQ(gfx.alphaFaces.size(), 1u);
    const std::vector<sGFXVECTORex>& v = gfx.alphaFaces[0];
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(gfx.alphaFaceArgs[0].slot, 0x17);
    EXPECT_EQ(gfx.alphaFaceArgs[0].region, 11);
    EXPECT_EQ(gfx.alphaFaceArgs[0].flags, 4);
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const MTH_VECTOR3 hit{5, 5, 3.75f};
    MTH_VECTOR3 centre{};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[size_t(i)].u, uv[i][0]);
        EXPECT_EQ(v[size_t(i)].v, uv[i][1]);
        EXPECT_EQ(v[size_t(i)].R, 0);
        EXPECT_EQ(v[size_t(i)].A, 255);
        const MTH_VECTOR3 c{v[size_t(i)].x, v[size_t(i)].y, v[size_t(i)].z};
        EXPECT_NEAR(c.z, 0.75f * c.x, 1e-3f); // on the ground
        centre = mth::add(centre, mth::scale(c, 0.25f));
    }
    EXPECT_NEAR(mth::length(mth::sub(centre, hit)), 0.0f, 1e-3f);
    // A square of side 10: corners 0-1 and 0-2 are its sides, 0-3 its diagonal.
    auto corner = [&](int i) {
        return MTH_VECTOR3{v[size_t(i)].x, v[size_t(i)].y, v[size_t(i)].z};
    };
    EXPECT_NEAR(mth::length(mth::sub(corner(1), corner(0))), 10.0f, 1e-3f);
    EXPECT_NEAR(mth::length(mth::sub(corner(2), corner(0))), 10.0f, 1e-3f);
    EXPECT_NEAR(mth::length(mth::sub(corner(3), corner(0))), 10.0f * std::sqrt(2.0f), 1e-3f);
    ZVBhv_GameManager::FX[0] = savedFx;
    qenISP_BVT_EndGame();
}

TEST_F(DroneTest, TheMapIconLeansWithTheDronesUpAxisWhereverItIs) {
    uint32_t colours[12 * ZVBHV_GM_DRAWMAP_WORDS] = {};
    colours[66] = 0x42424242u;
    const ConsolePtr<uint32_t> savedColours = ZVBhv_GameManager::DrawMapColor;
    const uint32_t savedSize = ZVBhv_GameManager::DrawMapSize;
    ZVBhv_GameManager::DrawMapColor = colours;
    ZVBhv_GameManager::DrawMapSize = 12;
    D* d = Drone();
    MapGfx gfx;
    ZVLevelMap map;
    WorldMapView view(map);
    auto icon = [&](int node, float yaw, float pitch) {
        OrbitRef& o = d->Orbit();
        o.ResetState() = NodeAt(node);
        OrbitRef::BuildMatrix(&o.Matrix, yaw, pitch, 0.0f, o.Position);
        sQENOBJECT* object = d->GetObject();
        sMTHXFORM* x = object->pVTable->GetXFormPtr(object);
        x->Ref = o.Matrix;
        mthX_UpdateIRef(x);
        gfx.Clear();
        d->DrawInMap(&map, o.Position.z, 0.0f);
        EXPECT_FALSE(gfx.sprites.empty());
        return gfx.sprites.empty() ? sMTHMATRIX32{} : gfx.sprites.back().rotation;
    };
    auto same = [](const sMTHMATRIX32& a, const sMTHMATRIX32& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    // Level, its up axis is vertical: along x. Pitched while heading along y, it leans along
    // y, at node 0 on the y axis as at node 1 away from it.
    const sMTHMATRIX32 level = icon(1, 1.5707964f, 0.0f);
    const sMTHMATRIX32 leaning = icon(0, 1.5707964f, 0.5f);
    EXPECT_TRUE(same(icon(0, 0.3f, 0.0f), level));
    EXPECT_FALSE(same(leaning, level));
    EXPECT_TRUE(same(icon(1, 1.5707964f, 0.5f), leaning));
    ZVBhv_GameManager::DrawMapColor = savedColours;
    ZVBhv_GameManager::DrawMapSize = savedSize;
}

TEST_F(DroneTest, AFlightThatOverflowsStopsInsteadOfCarryingNoNumbers) {
    D* d = Drone();
    Place(d, 0, 0.0f);
    TraceRecorder trace;
    for (int level = 0; level < 3; ++level) {
        d->OrbitSettings(0, level).v[ORBIT_YAW_SMOOTH] = 3e38f; // finite, but no rate survives
    }
    d->Orbit().YawRateRequest = 10.0f;
    Frames(10);
    EXPECT_TRUE(d->Orbit().IsFinite());
    EXPECT_EQ(trace.count("overflowed"), 1);
    const sMTHXFORM* x = d->GetObject()->pVTable->GetXFormPtr(d->GetObject());
    for (const auto& row : x->Ref.m) {
        for (float v : row) {
            EXPECT_TRUE(std::isfinite(v));
        }
    }
    EXPECT_NEAR(d->Orbit().Position.x, 0.0f, 1.0f);
}

// --- Against a world -----------------------------------------------------------------------

namespace {

// A behaviour carrying a game class's identifier: what the sight rays ask of what they meet.
class ClassStandIn : public ZVBhv_Basic {
public:
    explicit ClassStandIn(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    const sQENZVCLASS& GetUCID() const override { return *pClass; }
    sQENZVCLASS& GetUCID() override { return *pClass; }
    int ClassSize() override { return int(sizeof(ClassStandIn)); }
    sQENZVCLASS* pClass = nullptr;
};

void* CreateClassStandIn(sQENOBJECT* object) {
    return bhvCreate<ClassStandIn>(object);
}

sQENZVCLASS& ClassRecord(eBHVCLASS cls) {
    static std::map<int, sQENZVCLASS> records;
    auto it = records.find(int(cls));
    if (it == records.end()) {
        it = records
                 .emplace(int(cls), bhvMakeClass(cls, &ZVBhv_Basic::UCID, CreateClassStandIn,
                                                 nullptr, nullptr, 0xffffffff))
                 .first;
    }
    return it->second;
}

} // namespace

// A closed room (-200, -200, 0) to (300, 300, 300) around the graph, its middle (50, 50) over
// the alert-only node, and a wall from floor to ceiling two units thick across x 14..16 at
// y 94..110: between node 3 and the point (30, 96) but clear of node 4's view of it.
class DroneWorldTest : public DroneTest {
protected:
    void SetUp() override {
        DroneTest::SetUp();
        WorldBuilder w;
        const float mn[3] = {-200, -200, 0}, mx[3] = {300, 300, 300};
        w.Zone(mn, mx);
        w.CellPerZone();
        const float a[3] = {0, 94, 0}, b[3] = {0, 110, 300};
        w.AxisFace(0, 14, +1, a, b);
        w.AxisFace(0, 16, -1, a, b);
        w.Install(&pool_);
        qenISP_StartLevel();
        boxTable_ = table;
        boxTable_.FillHitRay = &BoxRay;
    }
    void TearDown() override {
        DroneTest::TearDown();
        qenISP_BVT_EndGame();
    }
    static void BoxRay(sQENOBJECT* o, sQENHITRAY* ray) {
        sMTHXFORM unit;
        mthX_BuildUnit(&unit);
        qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
    }
    // A box of half size h that rays hit, carrying a behaviour of the class.
    sQENOBJECT* Box(eBHVCLASS cls, const MTH_VECTOR3& at, float h) {
        sQENOBJECT* o = Object(2, at);
        o->UID = nextBox_++;
        o->pVTable = &boxTable_;
        sQENBOUNDVOL& bound = Bound(o);
        bound.WMin = {at.x - h, at.y - h, at.z - h};
        bound.WMax = {at.x + h, at.y + h, at.z + h};
        bound.WCenter = at;
        bound.WRadius = h;
        o->Flags = (o->Flags & ~0x3u) | 0x1u;
        qenISP_ObjectSetCollide(o, true);
        handles_[o] = qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        sQENZVCLASS& record = ClassRecord(cls);
        Attach<ClassStandIn>(o, record)->pClass = &record;
        return o;
    }
    void Put(sQENOBJECT* o, const MTH_VECTOR3& at) {
        sQENBOUNDVOL& bound = Bound(o);
        const float h = bound.WRadius;
        bound.WMin = {at.x - h, at.y - h, at.z - h};
        bound.WMax = {at.x + h, at.y + h, at.z + h};
        bound.WCenter = at;
        qenISP_UpdateDynamic(handles_[o], &bound, 1);
    }

    sQENVTABLE boxTable_{};
    std::map<sQENOBJECT*, void*> handles_;
    uint32_t nextBox_ = 300;
};

TEST_F(DroneWorldTest, SightRaysStopAtTheWallAndSolidThingsButPassWindowsAndCharacters) {
    D* d = Drone();
    struct Case {
        const char* what;
        MTH_VECTOR3 from, to;
        bool visible;
    } walls[] = {
        {"across the open room", {0, 0, 100}, {30, 50, 100}, true},
        {"through the wall", {0, 100, 100}, {30, 96, 100}, false},
        {"through it the other way", {30, 96, 100}, {0, 100, 100}, false},
        {"past its end", {0, 80, 100}, {30, 80, 100}, true},
        {"stopping short of it", {0, 100, 100}, {13, 100, 100}, true},
        {"out through the room's side", {0, 0, 100}, {0, 400, 100}, false},
    };
    for (const Case& c : walls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsPointVisible(d->GetObject(), 0, c.from, c.to), c.visible);
    }
    // Each thing on a line of its own, halfway along it.
    struct Thing {
        const char* what;
        eBHVCLASS cls;
        bool visible;
    } things[] = {
        {"window", BHVCLASS_Window, true},   {"player", BHVCLASS_Player, true},
        {"character", BHVCLASS_NpcNg, true}, {"guard", BHVCLASS_SecurityGuardNg, true},
        {"crate", BHVCLASS_Basic, false},    {"dead body", BHVCLASS_DeadNpcNg, false},
    };
    float x = -150;
    for (const Thing& t : things) {
        SCOPED_TRACE(t.what);
        Box(t.cls, {x, 200, 100}, 5);
        EXPECT_EQ(IsPointVisible(d->GetObject(), 0, {x, 150, 100}, {x, 250, 100}), t.visible);
        x += 30;
    }
}

TEST_F(DroneWorldTest, TheSearchDoublesTheCostOfNodesThatDoNotSeeTheIntruder) {
    D* d = Drone();
    // Node 1 lies 30 from (96, 30), node 4 50; node 3 lies 30 from (30, 96) behind the wall,
    // node 4 again 50. A hidden node costs 60 and loses to node 4.
    sQENOBJECT* blockers[] = {Box(BHVCLASS_Basic, {250, -150, 100}, 3),
                              Box(BHVCLASS_Window, {250, -100, 100}, 3),
                              Box(BHVCLASS_SecurityGuardNg, {250, -50, 100}, 3)};
    struct Case {
        const char* what;
        MTH_VECTOR3 target;
        int blocker; // -1: none; else placed between node 1 and the target
        int next;
    } cases[] = {
        {"the wall hides node 3", {30, 96, 100}, -1, 4},
        {"node 1 in sight", {96, 30, 100}, -1, 1},
        {"a crate hides node 1", {96, 30, 100}, 0, 4},
        {"a window does not", {96, 30, 100}, 1, 1},
        {"nor a guard", {96, 30, 100}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MTH_VECTOR3 parked{};
        if (c.blocker >= 0) {
            parked = Bound(blockers[c.blocker]).WCenter;
            Put(blockers[c.blocker], {98, 15, 100});
        }
        Place(d, 0, 0.0f);
        d->SetTarget(c.target);
        d->GrphSelectNextRoundNode(1);
        EXPECT_EQ(d->GetCurrentNode(), c.next);
        EXPECT_EQ(d->GetPreviousNode(), 0);
        if (c.blocker >= 0) {
            Put(blockers[c.blocker], parked);
        }
    }
}

TEST_F(DroneWorldTest, AVerticalLegLooksAlongTheFirstClearestDirection) {
    D* d = Drone();
    const float s = std::sqrt(0.5f);
    sQENOBJECT* crate = Box(BHVCLASS_Basic, {250, -150, 100}, 3);
    sQENOBJECT* window = Box(BHVCLASS_Window, {250, -100, 100}, 3);
    struct Case {
        const char* what;
        MTH_VECTOR3 at;
        sQENOBJECT* blocker; // placed on the south-west diagonal, 30 units out
        MTH_VECTOR3 look;
    } cases[] = {
        // From the middle the four diagonals reach the corners equally far: the first in the
        // order (x then y, each from -1) wins.
        {"in the middle", {50, 50, 100}, nullptr, {50 - s, 50 - s, 100}},
        {"a crate on the first diagonal", {50, 50, 100}, crate, {50 - s, 50 + s, 100}},
        // The open direction takes no filter: a window blocks it.
        {"a window on it", {50, 50, 100}, window, {50 - s, 50 + s, 100}},
        // Near the east side: straight west (480) reaches farther than any diagonal (353).
        {"by the east side", {280, 50, 100}, nullptr, {279, 50, 100}},
        // North-east of the wall: its south-west diagonal (452 to the corner) meets the wall
        // at 147, and straight south (405) wins.
        {"the wall on the longest diagonal", {120, 205, 100}, nullptr, {120, 204, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MTH_VECTOR3 parked{};
        if (c.blocker) {
            parked = Bound(c.blocker).WCenter;
            Put(c.blocker, {c.at.x - 30 * s, c.at.y - 30 * s, 100});
        }
        d->Orbit().Position = c.at;
        const MTH_VECTOR3 look = d->OpenDirection();
        EXPECT_NEAR(look.x, c.look.x, 1e-4f);
        EXPECT_NEAR(look.y, c.look.y, 1e-4f);
        EXPECT_NEAR(look.z, c.look.z, 1e-4f);
        if (c.blocker) {
            Put(c.blocker, parked);
        }
    }
}
