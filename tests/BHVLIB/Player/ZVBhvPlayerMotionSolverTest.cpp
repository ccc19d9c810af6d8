// The player's motion solver and collision volume in a small world: sliding along walls,
// pushing out and stepping back, steps, floors and the objects on them, moving platforms,
// hiding and temperature, the ceiling, and the filters every player query goes through.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "PlayerFixture.h"
#include "support/FakeGfxContext.h"
#include "support/PlayerSettingsTable.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

constexpr float kTick = 1.0f / 60;

// A behaviour that records the solver's events; its class record (and so its class test) and
// its groups are the test's choice.
class TouchBhv : public ZVBhv_Basic {
public:
    explicit TouchBhv(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return cls ? *cls : UCID; }
    sQENZVCLASS& GetUCID() override { return cls ? *cls : UCID; }
    int ClassSize() override { return int(sizeof(TouchBhv)); }
    int IsInGroup(unsigned mask) override { return (mask & groups) ? 1 : 0; }
    int OnCollide(ZVBHV_SHOOT* s) override {
        touches.push_back(*s);
        log.push_back({"collide", GetObject()});
        return 0;
    }
    int OnEnterGround(ZVBHV_GROUND* g) override {
        grounds.push_back(*g);
        log.push_back({"enter", GetObject()});
        return 0;
    }
    int OnExitGround(ZVBHV_GROUND* g) override {
        grounds.push_back(*g);
        log.push_back({"exit", GetObject()});
        return 0;
    }
    int OnGetMovingObjectCollideInfo(sZVBHVMOVINGOBJECTCOLLIDEINFO* info) override {
        log.push_back({info->Word0 == 0 ? "moving" : "moving?", GetObject()});
        return 0;
    }

    sQENZVCLASS* cls = nullptr;
    unsigned groups = 0;
    std::vector<ZVBHV_SHOOT> touches;
    std::vector<ZVBHV_GROUND> grounds;
    static std::vector<std::pair<std::string, sQENOBJECT*>> log;
};

std::vector<std::pair<std::string, sQENOBJECT*>> TouchBhv::log;

void* CreateTouch(sQENOBJECT* object) {
    return bhvCreate<TouchBhv>(object);
}

sQENZVCLASS TouchClass(const uint8_t* id) {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = &CreateTouch;
    std::memcpy(c.ClassId, id, sizeof c.ClassId);
    c.pName = "TestTouch";
    c.TypeMask = 0xffffffff;
    return c;
}

const uint8_t kPlainId[16] = {0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61,
                              0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61};
sQENZVCLASS TouchBhv::UCID = TouchClass(kPlainId);

// A 30 degree ramp rising towards -x from x = -20, for y in -95..-65.
constexpr float kRampSlope = 0.57735027f;
float RampZ(float x) {
    return kRampSlope * (-20.0f - x);
}

// The world: a floor at z = 0 over x, y in -100..100; a wall at x = 20 (solid beyond) and one
// at y = 90 that meets it in a room corner; a step 1.5 high for y in 30..60 and one 4 high for
// y in -60..-30, both for x up to 20; the ramp for x in -60..-20. The standing box is 18 high,
// 3 wide each way, stepping 2.
class SolverTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        TouchBhv::log.clear();
        Load(script_);
        WorldBuilder w;
        const float zmn[3] = {-200, -200, -200}, zmx[3] = {200, 200, 200};
        w.Zone(zmn, zmx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        Face(w, 2, 0, -1, {-100, -100, 0}, {100, 100, 0});
        Face(w, 0, 20, +1, {20, -100, 0}, {20, 100, 50});
        Face(w, 2, 1.5f, -1, {-100, 30, 1.5f}, {20, 60, 1.5f});
        Face(w, 1, 30, +1, {-100, 30, 0}, {20, 30, 1.5f});
        Face(w, 2, 4, -1, {-100, -60, 4}, {20, -30, 4});
        Face(w, 1, -30, -1, {-100, -30, 0}, {20, -30, 4});
        Face(w, 1, 90, +1, {-100, 90, 0}, {20, 90, 50});
        // The ramp's plane, its normal into the solid below: 0.5 x + 0.866 z = -10 on it.
        const float ramp[3] = {-0.5f, 0, -0.8660254f};
        w.Face(ramp, -10.0f, 2, {-60, -95, -60, -65, -20, -65, -20, -95});
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
        boxTable_ = table;
        boxTable_.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
            sMTHXFORM unit;
            mthX_BuildUnit(&unit);
            qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
        };
        boxTable_.FillHitVol = [](sQENOBJECT* o, sQENHITVOL* vol) {
            sMTHXFORM unit;
            mthX_BuildUnit(&unit);
            qenGC_FillHitVolFromOBOX(o, vol, &unit.Ref, &vol->Centre, &Bound(o).WMin,
                                     &Bound(o).WMax);
        };
        p_ = Player({0, 0, 0});
        const std::vector<uint32_t> words = playerSettingsTable();
        std::memcpy(p_->Settings.Words, words.data(), sizeof p_->Settings.Words);
        p_->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
        s_ = &p_->MotionSolver;
        Solve({0, 0, 0}, {0, 0, 0}); // standing on the floor
        rec_.log.clear();
    }
    void TearDown() override {
        qenISP_BVT_EndGame();
        PlayerTest::TearDown();
        TouchBhv::log.clear();
    }
    static void Face(WorldBuilder& w, int axis, float at, int side, MTH_VECTOR3 mn,
                     MTH_VECTOR3 mx) {
        const float a[3] = {mn.x, mn.y, mn.z}, b[3] = {mx.x, mx.y, mx.z};
        w.AxisFace(axis, at, side, a, b);
    }
    // One tick's solve of a move.
    void Solve(const MTH_VECTOR3& from, const MTH_VECTOR3& to, float dt = kTick) {
        p_->PrevPosition = from;
        p_->Position = to;
        p_->ResetConditions();
        s_->SolveMove(dt);
        HudSeen();
    }
    // A solid box object mn..mx, with a behaviour of the given class when asked.
    sQENOBJECT* Box(MTH_VECTOR3 mn, MTH_VECTOR3 mx, sQENZVCLASS* cls = nullptr,
                    TouchBhv** bhv = nullptr, uint8_t surface = 0) {
        const MTH_VECTOR3 c{(mn.x + mx.x) / 2, (mn.y + mx.y) / 2, (mn.z + mx.z) / 2};
        sQENOBJECT* o = Object(2, c);
        o->pVTable = &boxTable_;
        sQENBOUNDVOL& b = Bound(o);
        b.WMin = mn;
        b.WMax = mx;
        b.WCenter = c;
        b.WRadius = std::sqrt((mx.x - c.x) * (mx.x - c.x) + (mx.y - c.y) * (mx.y - c.y) +
                              (mx.z - c.z) * (mx.z - c.z));
        o->LevelFileWord = surface;
        if (cls) {
            TouchBhv* t = Attach<TouchBhv>(o, *cls);
            t->cls = cls;
            if (bhv) {
                *bhv = t;
            }
        }
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }
    static sQENZVCLASS ClassOf(eBHVCLASS c) { return TouchClass(bhvClassRecord(c)->ClassId); }
    int Count(const std::string& call) const {
        return int(std::count(rec_.log.begin(), rec_.log.end(), call));
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    ZVBhv_PlayerMotionSolver* s_ = nullptr;
    sQENVTABLE boxTable_{};
    sQENZVCLASS plain_ = TouchClass(kPlainId);
};

#define EXPECT_AT(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-3f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-3f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-3f);                                                             \
    } while (0)

TEST_F(SolverTest, StandingOnTheFloorAndNothingAbove) {
    EXPECT_EQ(s_->groundFlags, ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_TRACKING);
    EXPECT_AT(s_->floorPoint, 0, 0, 0);
    EXPECT_EQ(p_->IsOnGround(), 1);
    MTH_VECTOR3 floor;
    p_->GetFloor(&floor);
    EXPECT_AT(floor, 0, 0, 0);
    // The ray from the box's centre (10 up) reaches 10 further and meets nothing.
    EXPECT_EQ(s_->ceiling.object.get(), nullptr);
    EXPECT_EQ(s_->ceiling.surfaceFlags.get(), nullptr);
    EXPECT_AT(s_->ceiling.point, 0, 0, 20 + 2560);
    EXPECT_AT(s_->ceiling.normal, 0, 0, 1);
    EXPECT_EQ(p_->PrevPosition.z, 0.0f);
}

// Moves against the wall at x = 20 (the box touches it past x = 17) and over the steps.
TEST_F(SolverTest, MovesSlidePushOutStepBackOrClimb) {
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to;
        uint32_t groundFlags; // before the move
        MTH_VECTOR3 want;
        uint32_t result; // flags 0..15
    } cases[] = {
        // Diagonally: along the wall by length x (1 - cos 45).
        {"diagonal", {16, 0, 0}, {18, 2, 0}, 0x5, {16, 2.8284f * 0.29289f, 0}, 0x21},
        // Straight in: no slide; pushed out from the wanted position in steps of 0.4375.
        {"straight", {16, 0, 0}, {18, 0, 0}, 0x5, {18 - 3 * 0.4375f, 0, 0}, 0x20},
        // Falling in the air never slides (the push out decides); rising does, the slide
        // keeping the move's rise: (0, 0.70667, 0.03533) made unit, times 2.8302 x 0.29333.
        {"falling", {16, 0, 5}, {18, 2, 4.9f}, 0x4, {18 - 3 * 0.4375f, 2, 4.9f}, 0x20},
        {"rising", {16, 0, 5}, {18, 2, 5.1f}, 0x4, {16, 0.82915f, 5.04146f}, 0x21},
        // The low step passes under the box and the floor ray lifts the player onto it.
        {"low step", {0, 28, 0}, {0, 31, 0}, 0x5, {0, 31, 1.5f}, 0},
        // The high step's edge is a floor contact: no slide along it, and pushed back off it.
        {"high step", {0, -26, 0}, {2, -28.5f, 0}, 0x5, {2, -28.5f + 2 * 0.4375f, 0}, 0x8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_->groundFlags = c.groundFlags;
        Solve(c.from, c.to);
        EXPECT_AT(p_->Position, c.want.x, c.want.y, c.want.z);
        EXPECT_EQ(s_->flags & 0xFFFF, c.result);
        EXPECT_AT(p_->PrevPosition, p_->Position.x, p_->Position.y, p_->Position.z);
    }
}

// Ticks of a quarter unit up the ramp each end on it; down, a drop within the step height
// keeps the player on it, a larger one leaves it in the air above it.
TEST_F(SolverTest, ARampIsWalkedUpAndDownWithinTheStepHeight) {
    MTH_VECTOR3 at{-30, -80, RampZ(-30)};
    Solve(at, at);
    EXPECT_EQ(p_->IsOnGround(), 1);
    for (int i = 1; i <= 8; ++i) {
        SCOPED_TRACE(i);
        const MTH_VECTOR3 to{at.x - 0.25f, at.y, at.z};
        Solve(at, to);
        at = p_->Position;
        EXPECT_AT(at, -30 - 0.25f * float(i), -80, RampZ(at.x));
        EXPECT_EQ(s_->flags & 0xFFFF, 0u);
        EXPECT_EQ(p_->IsOnGround(), 1);
    }
    Solve(at, {-30, -80, at.z}); // 1.15 down
    EXPECT_AT(p_->Position, -30, -80, RampZ(-30));
    EXPECT_EQ(p_->IsOnGround(), 1);
    Solve(p_->Position, {-26, -80, RampZ(-30)}); // 2.31 down
    EXPECT_AT(p_->Position, -26, -80, RampZ(-30));
    EXPECT_EQ(p_->IsOnGround(), 0);
    EXPECT_NEAR(s_->floorPoint.z, RampZ(-26), 1e-3f);
}

// A new level's start leaves nothing of the last one's requests, contacts or ground.
TEST_F(SolverTest, CreateStartsFromACleanSolver) {
    sQENOBJECT* o = Box({50, 50, 0}, {51, 51, 1});
    s_->excludeList[2] = o;
    s_->pushPullObject = o;
    s_->groundObject = o;
    s_->contactCount = 3;
    s_->flags = ZVBHV_PLR_SOLVER_NOHIDE | ZVBHV_PLR_SOLVER_NOCUPBOARD | ZVBHV_PLR_SOLVER_WALL;
    s_->groundFlags = 0;
    s_->Create(p_, &p_->Volume);
    EXPECT_EQ(s_->excludeList[2].get(), nullptr);
    EXPECT_EQ(s_->pushPullObject.get(), nullptr);
    EXPECT_EQ(s_->groundObject.get(), nullptr);
    EXPECT_EQ(s_->contactCount, 0);
    EXPECT_EQ(s_->flags, ZVBHV_PLR_SOLVER_ENABLED | ZVBHV_PLR_SOLVER_WALL);
    EXPECT_EQ(s_->groundFlags, ZVBHV_PLR_GROUND_TRACKING);
    EXPECT_EQ(s_->playerObject.get(), p_->GetObject());
}

// Diagonally into the room corner at (20, 90): the world reports one face of the two (the wall
// at x = 20 here), so the slide runs along it until the other wall stops it, then the step
// back decides, then nothing does.
TEST_F(SolverTest, DiagonallyIntoARoomCorner) {
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to, want;
        uint32_t result;
        bool stuck;
    } cases[] = {
        {"slides", {14, 84, 0}, {18, 88, 0}, {14, 84 + 5.65685f * 0.29289f, 0}, 0x21, false},
        {"slide blocked",
         {16.5f, 86.5f, 0},
         {18, 88, 0},
         {16.5f - 1.06066f, 86.5f, 0},
         0x22,
         false},
        {"refused", {17, 87, 0}, {18, 88, 0}, {17, 87, 0}, 0x20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_->options = ZVBHV_PLR_SOLVE_SLIDE | ZVBHV_PLR_SOLVE_STEPBACK | ZVBHV_PLR_SOLVE_MARKSTUCK;
        Solve(c.from, c.to);
        EXPECT_AT(p_->Position, c.want.x, c.want.y, c.want.z);
        EXPECT_EQ(s_->flags & 0xFFFF, c.result);
        EXPECT_EQ((s_->options & ZVBHV_PLR_SOLVE_STUCK) != 0, c.stuck);
        ASSERT_EQ(s_->contactCount, 1);
        EXPECT_AT(s_->contacts[0].direction, 1, 0, 0);
    }
}

// An object that only box queries meet gives the push out's rays nothing to find: the step
// back decides, half the move's length away from the contact. With neither, the move is
// refused and the player marked stuck: on ground, not snapped, until it moves again.
TEST_F(SolverTest, StepBackThenStuckWhenNothingElseResolves) {
    sQENOBJECT* o = Box({4, -1, 5}, {6, 1, 15});
    static sQENVTABLE volumeOnly;
    volumeOnly = boxTable_;
    volumeOnly.FillHitRay = [](sQENOBJECT*, sQENHITRAY*) {};
    o->pVTable = &volumeOnly;
    Solve({0, 0, 0}, {2, 0, 0});
    EXPECT_AT(p_->Position, -1, 0, 0);
    EXPECT_EQ(s_->flags & 0xFFFF, 0x22u);

    s_->options = ZVBHV_PLR_SOLVE_MARKSTUCK;
    Solve({0, 0, 0.5f}, {2, 0, 0.5f});
    EXPECT_AT(p_->Position, 0, 0, 0.5f);
    EXPECT_EQ(s_->options, ZVBHV_PLR_SOLVE_MARKSTUCK | ZVBHV_PLR_SOLVE_STUCK);
    EXPECT_EQ(s_->groundFlags, ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_TRACKING);
    Solve({0, 0, 0.5f}, {0, 0, 0.5f}); // standing still keeps the mark
    EXPECT_EQ(s_->options & ZVBHV_PLR_SOLVE_STUCK, ZVBHV_PLR_SOLVE_STUCK);
    s_->options = ZVBHV_PLR_SOLVE_STEPBACK | ZVBHV_PLR_SOLVE_STUCK;
    Solve({0, 0, 0.5f}, {-1, 0, 0.5f});
    EXPECT_EQ(s_->options, ZVBHV_PLR_SOLVE_STEPBACK);
    EXPECT_AT(p_->Position, -1, 0, 0);
    // Without the stuck mark a refused move is not on ground.
    s_->options = 0;
    Solve({0, 0, 5}, {2, 0, 5});
    EXPECT_AT(p_->Position, 0, 0, 5);
    EXPECT_EQ(s_->groundFlags, ZVBHV_PLR_GROUND_TRACKING);
}

TEST_F(SolverTest, ATinyMoveQueriesNothingButStillFindsTheFloor) {
    TouchBhv* t = nullptr;
    sQENZVCLASS translator = ClassOf(BHVCLASS_SimpleTranslator);
    Box({-1, -1, 5}, {1, 1, 6}, &translator, &t);
    s_->groundFlags = ZVBHV_PLR_GROUND_TRACKING;
    s_->ceiling = {};
    Solve({0, 0, 0}, {0.00005f, 0, 0});
    EXPECT_TRUE(t->touches.empty()); // no box test was made
    EXPECT_AT(s_->direction, 1, 0, 0);
    // No move at all leaves the direction as it was.
    Solve({0, 0, 0}, {0, 0, 0});
    EXPECT_AT(s_->direction, 1, 0, 0);
    EXPECT_AT(p_->Position, 0, 0, 0);
    EXPECT_EQ(s_->contactCount, 0);
    EXPECT_EQ(s_->groundFlags, ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_TRACKING);
    // The overhead ray ran, and passed the translator as rays do.
    EXPECT_EQ(s_->ceiling.object.get(), nullptr);
    EXPECT_AT(s_->ceiling.point, 0, 0, 20 + 2560);
}

// Touched objects get a collide event each; translators are pushed, not met.
TEST_F(SolverTest, TouchedObjectsAreToldAndTranslatorsLetTheMoveThrough) {
    TouchBhv* tr = nullptr;
    TouchBhv* block = nullptr;
    sQENZVCLASS translator = ClassOf(BHVCLASS_SimpleTranslator);
    Box({4, -1, 5}, {6, 1, 7}, &translator, &tr);
    Solve({0, 0, 0}, {2, 0, 0});
    ASSERT_EQ(tr->touches.size(), 1u);
    EXPECT_AT(p_->Position, 2, 0, 0);
    EXPECT_EQ(s_->contactCount, 0);
    EXPECT_EQ(s_->flags & 0xFFFF, 0u);
    const ZVBHV_SHOOT& r = tr->touches[0];
    EXPECT_EQ(r.ShootType, 0u);
    EXPECT_EQ(r.Damage, 0.5f);
    EXPECT_AT(r.Direction, 5 - 2, 0, 6); // the object's position less the wanted position
    EXPECT_EQ(r.pShooter.get(), p_->GetObject());
    const MTH_VECTOR3 toPoint{r.Impact.x - 2, r.Impact.y, r.Impact.z - 10};
    const float l =
        std::sqrt(toPoint.x * toPoint.x + toPoint.y * toPoint.y + toPoint.z * toPoint.z);
    EXPECT_AT(r.Normal, toPoint.x / l, toPoint.y / l, toPoint.z / l);
    // Asked again where it stands, the box meets only the translator: a free box, told again.
    EXPECT_EQ(s_->CheckCollisions(), 1);
    EXPECT_EQ(tr->touches.size(), 2u);

    // Another object stops the same move and keeps its contact.
    Box({-6, -1, 5}, {-4, 1, 15}, &plain_, &block);
    Solve({0, 0, 0}, {-2, 0, 0});
    EXPECT_EQ(block->touches.size(), 1u);
    EXPECT_EQ(s_->contactCount, 1);
    EXPECT_EQ(s_->contacts[0].impact.pObject.get(), block->GetObject());
    EXPECT_EQ(s_->contacts[0].kind, ZVBHV_PLR_CONTACT_WALL);
    EXPECT_NE(p_->Position.x, -2.0f);
}

TEST_F(SolverTest, ContactsOfEqualHeightMayChangePlaces) {
    sZVBHVPLRCONTACT c[3] = {};
    c[0].direction.z = 0.5f;
    c[1].direction.z = -0.5f;
    c[2].direction.z = 0.1f;
    sZVBHVPLRCONTACT* order[3] = {&c[0], &c[1], &c[2]};
    zvbhvPlrOrderContacts(order, 3);
    EXPECT_EQ(order[0], &c[2]);
    EXPECT_EQ(order[1], &c[1]);
    EXPECT_EQ(order[2], &c[0]);
    sZVBHVPLRCONTACT d[4] = {};
    const float z[4] = {0.9f, -0.2f, 0.7f, 0.0f};
    sZVBHVPLRCONTACT* o4[4];
    for (int i = 0; i < 4; ++i) {
        d[i].direction.z = z[i];
        o4[i] = &d[i];
    }
    zvbhvPlrOrderContacts(o4, 4);
    EXPECT_EQ(o4[0], &d[3]);
    EXPECT_EQ(o4[1], &d[1]);
    EXPECT_EQ(o4[2], &d[2]);
    EXPECT_EQ(o4[3], &d[0]);
}

// Two floor objects in turn: each is touched while stood on, and told once when the player
// arrives and once when it leaves, exit before enter.
TEST_F(SolverTest, FloorObjectsAreToldWhenStoodOnAndLeft) {
    TouchBhv* a = nullptr;
    TouchBhv* b = nullptr;
    Box({-20, -5, -1}, {-5, 5, 0.5f}, &plain_, &a);
    Box({5, -5, -1}, {15, 5, 0.5f}, &plain_, &b);
    Solve({-10, 0, 0.5f}, {-10, 0, 0.5f});
    Solve({-10, 0, 0.5f}, {-10, 0, 0.5f});
    EXPECT_EQ(s_->groundObject.get(), a->GetObject());
    Solve({-10, 0, 0.5f}, {10, 0, 0.5f});
    using Log = std::vector<std::pair<std::string, sQENOBJECT*>>;
    const Log want = {{"collide", a->GetObject()}, {"enter", a->GetObject()},
                      {"collide", a->GetObject()}, {"collide", b->GetObject()},
                      {"exit", a->GetObject()},    {"enter", b->GetObject()}};
    EXPECT_EQ(TouchBhv::log, want);
    for (const ZVBHV_GROUND& g : a->grounds) {
        EXPECT_EQ(g.Weight, 50.0f);
        EXPECT_EQ(g.pObject.get(), p_->GetObject());
    }
    const ZVBHV_SHOOT& t = b->touches.back();
    EXPECT_AT(t.Impact, 10, 0, 0.5f);
    EXPECT_AT(t.Direction, 0, 0, -1);
    EXPECT_AT(t.Normal, 0, 0, -1);
    EXPECT_AT(p_->Position, 10, 0, 0.5f);

    // Ground tracking off: the floor object of a solve is none, so the last one is left.
    TouchBhv::log.clear();
    s_->groundFlags = ZVBHV_PLR_GROUND_ON;
    Solve({10, 0, 0.5f}, {10, 0, 0.5f});
    EXPECT_EQ(TouchBhv::log, (Log{{"exit", b->GetObject()}}));
    EXPECT_EQ(s_->groundFlags, ZVBHV_PLR_GROUND_ON);
}

TEST_F(SolverTest, AMovingPlatformCarriesThePlayerUntilItStepsOff) {
    TouchBhv* t = nullptr;
    sQENOBJECT* platform = Box({-5, -5, -1}, {5, 5, 1}, &plain_, &t);
    platform->pBehaviour->Flags |= BHV_SLOT_MOVEABLE;
    Solve({0, 0, 2}, {0, 0, 2});
    EXPECT_AT(p_->Position, 0, 0, 1);
    EXPECT_EQ(s_->groundFlags & ZVBHV_PLR_GROUND_LINKED, ZVBHV_PLR_GROUND_LINKED);
    EXPECT_EQ(s_->linkedObject.get(), platform);
    // The geometry update places the player's object and links again.
    Move(p_->GetObject(), {0, 0, 1});
    s_->LinkToObject(platform);
    Move(platform, {3, 0, 0.5f});
    s_->SolveMovingLinks();
    EXPECT_AT(p_->Position, 3, 0, 1.5f);
    // Not on the ground: no ride.
    s_->groundFlags &= ~ZVBHV_PLR_GROUND_ON;
    Move(platform, {3, 0, 0});
    s_->SolveMovingLinks();
    EXPECT_AT(p_->Position, 3, 0, 1.5f);

    Solve({3, 0, 1.5f}, {12, 0, 1});
    EXPECT_AT(p_->Position, 12, 0, 0);
    EXPECT_EQ(s_->groundFlags, ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_TRACKING);
    EXPECT_EQ(s_->linkedObject.get(), nullptr);
}

// The level may destroy what the player rides, stands on or skips; the object pool hands the
// record given back to the next object made, which must not be taken for the one kept.
class SolverDestroyedTest : public SolverTest {
protected:
    // Destroys the object and makes a plain box in its record, far from the player.
    sQENOBJECT* Replace(sQENOBJECT* gone, TouchBhv** bhv = nullptr) {
        qenOB_Destroy(gone);
        qenOB_FlushDestroyQueue();
        sQENOBJECT* next = Box({40, 40, -1}, {50, 50, 1}, &plain_, bhv);
        EXPECT_EQ(next, gone);
        return next;
    }
};

TEST_F(SolverDestroyedTest, ARiddenBoxDestroyedCarriesThePlayerNoMore) {
    sQENOBJECT* box = Box({-5, -5, -1}, {5, 5, 1}, &plain_);
    box->pBehaviour->Flags |= BHV_SLOT_MOVEABLE;
    Solve({0, 0, 2}, {0, 0, 2});
    ASSERT_EQ(s_->linkedObject.get(), box);
    Move(p_->GetObject(), {0, 0, 1});
    s_->LinkToObject(box);
    Replace(box)->pBehaviour->Flags |= BHV_SLOT_MOVEABLE;
    s_->SolveMovingLinks();
    EXPECT_AT(p_->Position, 0, 0, 1);
    EXPECT_EQ(s_->linkedObject.get(), nullptr);
    EXPECT_EQ(s_->groundFlags & ZVBHV_PLR_GROUND_LINKED, 0u);
}

TEST_F(SolverDestroyedTest, AFloorObjectDestroyedIsNotToldThatItWasLeft) {
    sQENOBJECT* floor = Box({-5, -5, -1}, {5, 5, 0.5f}, &plain_);
    Solve({0, 0, 0.5f}, {0, 0, 0.5f});
    ASSERT_EQ(s_->groundObject.get(), floor);
    TouchBhv* other = nullptr;
    Replace(floor, &other);
    TouchBhv::log.clear();
    Solve({0, 0, 0.5f}, {0, 0, 0.5f});
    EXPECT_TRUE(TouchBhv::log.empty());
    EXPECT_EQ(s_->groundObject.get(), nullptr);
    // Stood on, the new object is entered as any other.
    Solve({45, 45, 1}, {45, 45, 1});
    EXPECT_EQ(TouchBhv::log.back(), std::make_pair(std::string("enter"), other->GetObject()));
}

TEST_F(SolverDestroyedTest, AnObjectMadeWhereASkippedOneWasIsMet) {
    sQENOBJECT* crate = Box({40, 40, -1}, {50, 50, 1});
    sQENOBJECT* excluded = Box({40, 40, -1}, {50, 50, 1});
    s_->pushPullObject = crate;
    p_->ExcludeCollide(excluded);
    const MTH_VECTOR3 centre{45, 45, 0};
    const MTH_VECTOR3 half{1, 1, 1};
    for (sQENOBJECT* gone : {crate, excluded}) {
        sQENOBJECT* next = Replace(gone);
        sQENHITVOL vol;
        MTH_VECTOR3 c = centre, h = half;
        s_->InitHitVol(&vol, &c, &h, 0xFFFFFFFF, 0);
        EXPECT_EQ(ZVBhv_PlayerMotionSolver::CollideExcludeCB_HV(next, &vol), 1);
    }
    // The destroyed object's slot of the list is free again.
    for (int i = 1; i < ZVBHV_PLR_EXCLUDES; ++i) {
        p_->ExcludeCollide(Box({60, 60, 0}, {61, 61, 1}));
    }
    TraceRecorder trace;
    p_->ExcludeCollide(Box({60, 60, 0}, {61, 61, 1}));
    EXPECT_EQ(trace.count("Not Enough exclude objects"), 0);
}

// Only an object whose behaviour slot is marked moveable carries the player: one without the
// mark, or without a behaviour, is a floor like any other.
TEST_F(SolverTest, OnlyAMoveableFloorObjectLinksThePlayer) {
    sQENOBJECT* plain = Box({-5, -5, -1}, {5, 5, 1}, &plain_);
    sQENOBJECT* bare = Box({-21, 5, -1}, {-11, 15, 1});
    for (sQENOBJECT* floor : {plain, bare}) {
        const MTH_VECTOR3 at = floor == plain ? MTH_VECTOR3{0, 0, 2} : MTH_VECTOR3{-16, 10, 2};
        Solve(at, at);
        EXPECT_EQ(s_->groundObject.get(), floor);
        EXPECT_EQ(s_->linkedObject.get(), nullptr);
        EXPECT_EQ(s_->groundFlags & ZVBHV_PLR_GROUND_LINKED, 0u);
    }
}

// A move along a wall it touches (no part of it into the wall) slides by its whole length;
// one leaning away from the wall, or straight into it, does not slide.
// An object box tilted 25 degrees about y, its top rising towards -x from x = -70 (y in 2..22):
// a face too flat to be a wall.
sMTHXFORM gSlab;
const MTH_VECTOR3 kSlabMin{-20, -10, -4}, kSlabMax{20, 10, 0};

// Deep in the slab's slope the contact lies on its top, under the box's centre and to the side:
// the rays towards it meet that flat face, and the push goes from the face back to the centre,
// the way the move came.
TEST_F(SolverTest, APushOutFromAFaceTooFlatForAWallGoesBackTowardsTheCentre) {
    const float a = 25.0f * 3.14159265f / 180.0f;
    mthX_BuildUnit(&gSlab);
    sMTHMATRIX43& m = gSlab.Ref;
    const float rows[4][3] = {
        {std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}, {-70, 12, 0}};
    std::memcpy(m.m, rows, sizeof rows);
    sMTHMATRIX43& inv = gSlab.IRef;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            inv.m[r][c] = m.m[c][r];
        }
    }
    for (int c = 0; c < 3; ++c) {
        inv.m[3][c] =
            -(m.m[3][0] * inv.m[0][c] + m.m[3][1] * inv.m[1][c] + m.m[3][2] * inv.m[2][c]);
    }
    sQENOBJECT* o = Object(2, {-70, 12, 0});
    static sQENVTABLE slabTable;
    slabTable = table;
    slabTable.FillHitRay = [](sQENOBJECT* ob, sQENHITRAY* ray) {
        qenGC_FillHitRayFromOBOX(ob, ray, &gSlab, &kSlabMin, &kSlabMax);
    };
    slabTable.FillHitVol = [](sQENOBJECT* ob, sQENHITVOL* vol) {
        MTH_VECTOR3 p = vol->Centre;
        mthX_IApplyV3(&gSlab, &p);
        qenGC_FillHitVolFromOBOX(ob, vol, &gSlab.Ref, &p, &kSlabMin, &kSlabMax);
    };
    o->pVTable = &slabTable;
    sQENBOUNDVOL& b = Bound(o);
    b.WMin = {-90, 2, -12};
    b.WMax = {-50, 22, 12};
    b.WCenter = {-70, 12, 0};
    b.WRadius = 30;
    qenISP_ObjectSetCollide(o, true);
    qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
    Solve({-66, 12, 0}, {-78.6f, 12, 0});
    EXPECT_NEAR(p_->Position.x, -78.6f + 0.4375f, 1e-3f);
    EXPECT_EQ(p_->Position.y, 12.0f);
    EXPECT_EQ(s_->flags & 0xFFFF, uint32_t(ZVBHV_PLR_SOLVER_FLOOR));
}

TEST_F(SolverTest, AMoveAlongATouchedWallSlidesByItsWholeLength) {
    const MTH_VECTOR3 wall{1, 0, 0};
    const struct {
        MTH_VECTOR3 direction;
        int want;
        float y;
    } cases[] = {{{0, 1, 0}, 1, 2}, {{-0.6f, 0.8f, 0}, 0, 0}, {{1, 0, 0}, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction.x);
        p_->Position = {10, 0, 0};
        s_->direction = c.direction;
        s_->length = 2.0f;
        EXPECT_EQ(s_->TrySolveSlide(&wall, 1), c.want);
        EXPECT_AT(p_->Position, 10, c.y, 0);
    }
}

TEST_F(SolverTest, AMovingObjectTouchedIsAskedForItsCollideInfo) {
    TouchBhv* t = nullptr;
    Box({2, -1, 5}, {4, 1, 7}, &plain_, &t);
    s_->SolveMovingObjects();
    EXPECT_EQ(TouchBhv::log,
              (std::vector<std::pair<std::string, sQENOBJECT*>>{{"moving", t->GetObject()}}));
    TouchBhv::log.clear();
    p_->Position = {-10, 0, 0};
    s_->SolveMovingObjects();
    EXPECT_TRUE(TouchBhv::log.empty());
}

TEST_F(SolverTest, GodModePassesObjectsButNotTheWorldNorCameraBlockers) {
    Box({5, -1, 5}, {7, 1, 15});
    sQENOBJECT* blocker = Box({-7, -1, 5}, {-5, 1, 7});
    blocker->Flags |= 0x800000;
    Solve({0, 0, 0}, {3, 0, 0});
    EXPECT_AT(p_->Position, 3 - 3 * 0.4375f, 0, 0); // pushed out of the box
    p_->ControlFlags |= PLR_CONTROL_GODMODE;
    Solve({0, 0, 0}, {3, 0, 0});
    EXPECT_AT(p_->Position, 3, 0, 0);
    Solve({16, 0, 0}, {18, 0, 0});
    EXPECT_AT(p_->Position, 18 - 3 * 0.4375f, 0, 0);

    sQENHITRAY ray;
    MTH_VECTOR3 from{0, 0, 6}, to{-10, 0, 6};
    s_->InitHitRayCamera(&ray, &from, &to, 0xFFFFFFFF, 0);
    qenGC_FindHitRay(&ray);
    EXPECT_EQ(ray.pHitObject.get(), blocker);
    s_->InitHitRay(&ray, &from, &to, 0xFFFFFFFF, 0);
    qenGC_FindHitRay(&ray);
    EXPECT_EQ(ray.HitFlags & QEN_HITRAY_HIT, 0);
}

// Hiding: a delay of 2 s in ticks of 0.5 s on a "Hidden Player" object.
TEST_F(SolverTest, HidingInShadowAfterTheDelay) {
    Box({-5, -5, -1}, {5, 5, 0.5f}, nullptr, nullptr, 5);
    p_->GetSettings().SetFloat(PLRSET_HIDE_DELAY, 2.0f);
    p_->HideCountdown = 2.0f;
    const MTH_VECTOR3 at{0, 0, 0.5f};
    const char* fills[] = {"0.000", "0.250", "0.500", "0.750", "1.000", "1.000"};
    for (int i = 0; i < 6; ++i) {
        rec_.log.clear();
        Solve(at, at, 0.5f);
        EXPECT_EQ(Count(std::string("HUD.DisplayHidden(") + fills[i] + ")"), 1) << i;
        EXPECT_EQ(p_->IsHiddenInShadow(), i >= 4 ? 1 : 0) << i;
    }
    // Running, then being detected, start the count again.
    s_->flags |= ZVBHV_PLR_SOLVER_NOHIDE;
    rec_.log.clear();
    Solve(at, at, 0.5f);
    EXPECT_EQ(p_->IsHiddenInShadow(), 0);
    EXPECT_EQ(p_->HideCountdown, 2.0f);
    EXPECT_TRUE(rec_.log.empty());
    s_->flags &= ~ZVBHV_PLR_SOLVER_NOHIDE;
    p_->HideCountdown = 0.0f;
    p_->NoHideTimer = 0.6f;
    Solve(at, at, 0.5f);
    EXPECT_EQ(p_->HideCountdown, 2.0f);
    EXPECT_FLOAT_EQ(p_->NoHideTimer, 0.1f);
    Solve(at, at, 0.5f);
    EXPECT_EQ(p_->NoHideTimer, 0.0f);
    EXPECT_EQ(p_->HideCountdown, 1.5f);

    // A delay the script left at 0 or below shows a full indicator and hides at once.
    for (float delay : {0.0f, -1.0f}) {
        p_->GetSettings().SetFloat(PLRSET_HIDE_DELAY, delay);
        p_->HideCountdown = delay;
        rec_.log.clear();
        Solve(at, at, 0.5f);
        EXPECT_EQ(Count("HUD.DisplayHidden(1.000)"), 1) << delay;
        EXPECT_EQ(p_->IsHiddenInShadow(), 1);
    }
}

TEST_F(SolverTest, TemperatureFollowsTheSurfaceBetweenItsBounds) {
    Box({-20, -5, -1}, {-5, 5, 0.5f}, nullptr, nullptr, 8); // cooling
    Box({5, -5, -1}, {20, 5, 0.5f}, nullptr, nullptr, 9);   // warming
    const MTH_VECTOR3 cold{-10, 0, 0.5f}, hot{10, 0, 0.5f};
    p_->GetSettings().SetFloat(PLRSET_TEMP_DRIFT, 0.1f);
    Solve(cold, cold, 0.5f); // 1 + 0.05 - 0.25
    EXPECT_FLOAT_EQ(p_->Temperature, 0.8f);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_HOTTEST, 0u);
    EXPECT_EQ(Count("HUD.DisplayTemperature(0.800)"), 1);
    for (int i = 0; i < 10; ++i) {
        Solve(cold, cold, 0.5f);
    }
    EXPECT_FLOAT_EQ(p_->Temperature, 0.02f);
    Solve(hot, hot, 0.5f); // 0.02 + 0.05 + 0.25
    EXPECT_FLOAT_EQ(p_->Temperature, 0.32f);
    rec_.log.clear();
    for (int i = 0; i < 3; ++i) {
        Solve(hot, hot, 0.5f);
    }
    EXPECT_EQ(p_->Temperature, 1.0f);
    EXPECT_NE(p_->ControlFlags & PLR_CONTROL_HOTTEST, 0u);
    EXPECT_EQ(Count("HUD.DisplayTemperature(1.000)"), 0);
}

// The rates are level script words: one that is not a number for a tick costs that tick's
// change only, and the next good values move the temperature again.
TEST_F(SolverTest, NonFiniteTemperatureRatesAreRefusedForTheTick) {
    Box({-20, -5, -1}, {-5, 5, 0.5f}, nullptr, nullptr, 8); // cooling
    Box({5, -5, -1}, {20, 5, 0.5f}, nullptr, nullptr, 9);   // warming
    const struct {
        int word;
        MTH_VECTOR3 at;
        float after; // from 0.5, a tick of 0.5 s with the rate 0.2
    } cases[] = {{PLRSET_TEMP_DRIFT, {0, 50, 0}, 0.6f},
                 {PLRSET_TEMP_FALL, {-10, 0, 0.5f}, 0.4f},
                 {PLRSET_TEMP_RISE, {10, 0, 0.5f}, 0.6f}};
    TraceRecorder trace;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        ZVBHV_PLR_SETTINGS& s = p_->GetSettings();
        for (int w : {PLRSET_TEMP_DRIFT, PLRSET_TEMP_FALL, PLRSET_TEMP_RISE}) {
            s.SetFloat(w, 0.0f);
        }
        p_->Temperature = 0.5f;
        s.SetFloat(c.word, std::nanf(""));
        Solve(c.at, c.at, 0.5f);
        EXPECT_EQ(p_->Temperature, 0.5f);
        s.SetFloat(c.word, 0.2f);
        Solve(c.at, c.at, 0.5f);
        EXPECT_FLOAT_EQ(p_->Temperature, c.after);
    }
    EXPECT_EQ(trace.count("temperature rates gave no number"), 1);
}

// Surface bytes are level data: past the table they carry no flags.
TEST_F(SolverTest, SurfaceBytesPastTheTableHaveNoFlags) {
    Box({-5, -5, -1}, {5, 5, 0.5f}, nullptr, nullptr, 200);
    sQENOBJECT* above = Box({-5, -5, 25}, {5, 5, 26}, nullptr, nullptr, 200);
    p_->HideCountdown = 0.0f;
    Solve({0, 0, 0.5f}, {0, 0, 0.5f});
    EXPECT_EQ(p_->IsHiddenInShadow(), 0);
    EXPECT_EQ(s_->ceiling.object.get(), above);
    EXPECT_EQ(s_->ceiling.surfaceFlags.get(), nullptr);
    EXPECT_AT(s_->ceiling.point, 0, 0, 25);
    // An index inside the table gives its entry.
    above->LevelFileWord = 4;
    Solve({0, 0, 0.5f}, {0, 0, 0.5f});
    EXPECT_EQ(s_->ceiling.surfaceFlags.get(), &Surfaces[4]);
}

TEST_F(SolverTest, TheOverheadBoxGivesTheCeilingAtItsFirstImpact) {
    sQENOBJECT* low = Box({-1, -1, 17}, {1, 1, 30});
    Solve({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(s_->ceiling.object.get(), low);
    EXPECT_EQ(s_->ceiling.surfaceFlags.get(), nullptr);
    EXPECT_AT(s_->ceiling.normal, 0, 0, 1);
    EXPECT_EQ(s_->ceiling.point.x, 0.0f);
    EXPECT_EQ(s_->ceiling.point.y, 0.0f);
    EXPECT_GE(s_->ceiling.point.z, 14.5f);
    EXPECT_LE(s_->ceiling.point.z, 17.5f);
}

TEST_F(SolverTest, ASolverSwitchedOffAcceptsEveryMove) {
    s_->flags &= ~ZVBHV_PLR_SOLVER_ENABLED;
    s_->flags |= ZVBHV_PLR_SOLVER_WALL;
    Solve({16, 0, 0}, {30, 0, 9});
    EXPECT_AT(p_->Position, 30, 0, 9);
    EXPECT_AT(p_->PrevPosition, 30, 0, 9);
    EXPECT_EQ(s_->flags & ZVBHV_PLR_SOLVER_WALL, ZVBHV_PLR_SOLVER_WALL);
}

// The player's filters: rules in order, the first that decides wins.
TEST_F(SolverTest, ThePlayerFiltersDecideObjectByObject) {
    FakeGfxContext gfx;
    gfx.mapSlotSurfaceType = 34;
    sQENZVCLASS helper = ClassOf(BHVCLASS_Helper);
    sQENZVCLASS translator = ClassOf(BHVCLASS_SimpleTranslator);
    TouchBhv* npc = nullptr;
    TouchBhv* noCollide = nullptr;
    TouchBhv* help = nullptr;
    TouchBhv* tr = nullptr;
    sQENOBJECT* plain = Box({50, 50, 0}, {51, 51, 1});
    sQENOBJECT* ignored = Box({50, 50, 0}, {51, 51, 1});
    ignored->Flags |= 0x2000000;
    sQENOBJECT* ignoredNpc = Box({50, 50, 0}, {51, 51, 1}, &plain_, &npc);
    ignoredNpc->Flags |= 0x2000000 | 0x1;
    npc->groups = 8;
    sQENOBJECT* nc = Box({50, 50, 0}, {51, 51, 1}, &plain_, &noCollide);
    noCollide->groups = 0x80;
    sQENOBJECT* helperObj = Box({50, 50, 0}, {51, 51, 1}, &helper, &help);
    sQENOBJECT* trObj = Box({50, 50, 0}, {51, 51, 1}, &translator, &tr);
    sQENOBJECT* stairs = Box({50, 50, 0}, {51, 51, 1}, nullptr, nullptr, 10);
    sQENOBJECT* climb = Box({50, 50, 0}, {51, 51, 1}, nullptr, nullptr, 2);
    sQENOBJECT* excluded = Box({50, 50, 0}, {51, 51, 1});
    sQENOBJECT* water = qenOB_Create(QEN_OBJECT_SPRITE, 2, 0);
    qenOB_SPRITE_Record(water)->MapSlot = 3;
    s_->excludeList[4] = excluded;
    sQENOBJECT* self = p_->GetObject();

    struct Case {
        const char* rule;
        sQENOBJECT* object;
        uint16_t filter;
        uint32_t control;
        int ray, vol;
    } cases[] = {
        {"1 god mode", plain, 0, PLR_CONTROL_GODMODE, 0, 0},
        {"1 before 5", self, 0, PLR_CONTROL_GODMODE, 0, 0},
        {"2 pushed crate", nullptr, 0, 0, 0, 0},
        {"2 throwable in hand", nullptr, 0x200, 0, 0, 0},
        {"3 ignored", ignored, 0, 0, 0, 0},
        {"3 rays may meet it", ignored, 0x200, 0, 1, 0},
        {"3 then 7", ignoredNpc, 0x200, 0, 0, 0},
        {"4 needs flag 1", plain, 0x1, 0, 0, 0},
        {"4 helpers answer rays", helperObj, 0x1, 0, 1, 0},
        {"5 own object", self, 0, 0, 0, 0},
        {"6 sprite stairs", stairs, 0, 0, 0, 0},
        {"6 stairs asked for", stairs, 0x10, 0, 1, 1},
        {"6 auto climb", climb, 0, 0, 0, 0},
        {"6 climb asked for", climb, 0x40, 0, 1, 1},
        {"7 NPC", ignoredNpc, 0x200, 0, 0, 0},
        {"7 no collide", nc, 0, 0, 0, 0},
        {"7 NPCs asked for", nc, 0x4, 0, 1, 1},
        {"7 translator", trObj, 0, 0, 0, 0},
        {"7 translators asked for", trObj, 0x2, 0, 0, 1},
        {"8 excluded", excluded, 0, 0, 0, 0},
        {"9 water", water, 0, 0, 0, 0},
        {"9 water asked for", water, 0x8, 0, 1, 1},
        {"10 otherwise", plain, 0, 0, 1, 1},
    };
    sQENOBJECT* crate = Box({50, 50, 0}, {51, 51, 1});
    s_->pushPullObject = crate;
    cases[2].object = crate;
    // Even one that rules 3 and 10 would let a ray meet.
    sQENOBJECT* grenade = Box({50, 50, 0}, {51, 51, 1});
    grenade->Flags |= 0x2000000;
    p_->Gear.HeldThrowable = grenade;
    cases[3].object = grenade;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        p_->ControlFlags = (p_->ControlFlags & ~PLR_CONTROL_GODMODE) | c.control;
        MTH_VECTOR3 a{0, 0, 0}, b{1, 0, 0};
        sQENHITRAY ray;
        s_->flags |= ZVBHV_PLR_SOLVER_METSELF;
        s_->InitHitRay(&ray, &a, &b, 0xFFFFFFFF, c.filter);
        EXPECT_EQ(s_->flags & ZVBHV_PLR_SOLVER_METSELF, 0u);
        EXPECT_EQ(ZVBhv_PlayerMotionSolver::CollideExcludeCB_HR(c.object, &ray), c.ray);
        sQENHITVOL vol;
        s_->InitHitVol(&vol, &a, &b, 0xFFFFFFFF, c.filter);
        EXPECT_EQ(ZVBhv_PlayerMotionSolver::CollideExcludeCB_HV(c.object, &vol), c.vol);
        const bool metSelf = c.object == self && !c.control;
        EXPECT_EQ((s_->flags & ZVBHV_PLR_SOLVER_METSELF) != 0, metSelf);
    }
}

// Camera queries meet the world and camera blockers only.
TEST_F(SolverTest, TheCameraFiltersLetOnlyBlockersThrough) {
    sQENZVCLASS cupboard = ClassOf(BHVCLASS_Cupboard);
    TouchBhv* cup = nullptr;
    TouchBhv* target = nullptr;
    TouchBhv* npc = nullptr;
    sQENOBJECT* stairs = qenOB_Create(QEN_OBJECT_SPRITE, 2, 0);
    stairs->LevelFileWord = 10;
    sQENOBJECT* plainStairs = Box({50, 50, 0}, {51, 51, 1}, nullptr, nullptr, 10);
    sQENOBJECT* cupObj = Box({50, 50, 0}, {51, 51, 1}, &cupboard, &cup);
    cupObj->Flags |= 0x800000;
    sQENOBJECT* blocker = Box({50, 50, 0}, {51, 51, 1});
    blocker->Flags |= 0x800000;
    sQENOBJECT* targetObj = Box({50, 50, 0}, {51, 51, 1}, &plain_, &target);
    target->SetTargettable(1);
    sQENOBJECT* npcObj = Box({50, 50, 0}, {51, 51, 1}, &plain_, &npc);
    npc->groups = 8;

    struct Case {
        const char* rule;
        sQENOBJECT* object;
        uint16_t filter;
        uint32_t solverFlags;
        int ray, vol;
    } cases[] = {
        {"1 sprite stairs", stairs, 0, 0, 1, 1},
        {"1 sprites only", plainStairs, 0, 0, 0, 0},
        {"2 cupboards skipped", cupObj, 0, ZVBHV_PLR_SOLVER_NOCUPBOARD, 0, 0},
        {"3 blocker", cupObj, 0, 0, 1, 1},
        {"3 blocker", blocker, 0, 0, 1, 1},
        {"4 targettable", targetObj, 0x20, 0, 1, 0},
        {"4 not asked", targetObj, 0, 0, 0, 0},
        {"5 NPC", npcObj, 0x4, 0, 1, 1},
        {"5 not asked", npcObj, 0, 0, 0, 0},
        {"6 otherwise", plainStairs, 0xFFFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        s_->flags = (s_->flags & ~ZVBHV_PLR_SOLVER_NOCUPBOARD) | c.solverFlags;
        MTH_VECTOR3 a{0, 0, 0}, b{1, 0, 0};
        sQENHITRAY ray;
        s_->InitHitRayCamera(&ray, &a, &b, 0xFFFFFFFF, c.filter);
        EXPECT_EQ(ZVBhv_PlayerMotionSolver::CollideCameraExcludeCB_HR(c.object, &ray), c.ray);
        sQENHITVOL vol;
        s_->InitHitVolCamera(&vol, &a, &b, 0xFFFFFFFF, c.filter);
        EXPECT_EQ(ZVBhv_PlayerMotionSolver::CollideCameraExcludeCB_HV(c.object, &vol), c.vol);
    }
}

// --- The collision volume -------------------------------------------------------------------

TEST_F(SolverTest, TheVolumeBuildsFullAndReducedBoxes) {
    ZVBhv_PlayerVolume& v = p_->Volume;
    MTH_VECTOR3 c, h;
    v.Build({1, 2, 3}, {1, 2, 3}, &c, &h, -1, 1);
    EXPECT_AT(c, 1, 2, 3 + 2 + 8);
    EXPECT_AT(h, 3, 3, 8);
    v.Build({-1, 2.5f, 3}, {1, 2, 3}, &c, &h, -1, 1);
    EXPECT_AT(c, 1, 2, 13);
    EXPECT_AT(h, 5, 3.5f, 8);
    v.Build({1, 2, 3}, {1, 2, 3}, &c, &h, -1, 0);
    EXPECT_AT(c, 1, 2, 3 + 9);
    EXPECT_AT(h, 3, 3, 0.49f * 18);
    // Null outputs go into the volume, each on its own.
    v.Build({0, 0, 0}, {4, 0, 0}, nullptr, &h, -1, 1);
    EXPECT_AT(v.centre, 4, 0, 10);
    v.Build({0, 0, 0}, {0, 0, 0}, &c, nullptr, -1, 1);
    EXPECT_AT(v.halfExtents, 3, 3, 8);
    // Another type for one box: crouched is 11 high; the volume stays standing.
    v.Build({0, 0, 0}, {0, 0, 0}, &c, &h, ZVBHV_PLR_VOLUME_CROUCH, 1);
    EXPECT_AT(c, 0, 0, 2 + 4.5f);
    EXPECT_EQ(v.type, ZVBHV_PLR_VOLUME_STAND);
    EXPECT_EQ(v.height, 18.0f);
}

TEST_F(SolverTest, TheVolumeLoadsEachTypesDimensions) {
    ZVBhv_PlayerVolume& v = p_->Volume;
    ZVBHV_PLR_SETTINGS& st = p_->GetSettings();
    const float stand[7] = {1, 18, 3, 2, 15, 16, 17};
    const float rope[7] = {4, 20, 5, 6, 7, 8, 9};
    for (int i = 0; i < 7; ++i) {
        st.SetFloat(PLRSET_VOLUME_STAND + i, stand[i]);
        st.SetFloat(PLRSET_VOLUME_ROPE + i, rope[i]);
    }
    struct Want {
        float drop, height, half, step, eye, scope, start;
    };
    auto check = [&v](const Want& w) {
        EXPECT_EQ(v.cameraDrop, w.drop);
        EXPECT_EQ(v.height, w.height);
        EXPECT_EQ(v.halfWidth, w.half);
        EXPECT_EQ(v.stepHeight, w.step);
        EXPECT_EQ(v.eyeHeight, w.eye);
        EXPECT_EQ(v.scopeEyeHeight, w.scope);
        EXPECT_EQ(v.startEyeHeight, w.start);
    };
    v.Set(ZVBHV_PLR_VOLUME_STAND);
    check({1, 18, 3, 2, 15, 16, 17});
    v.Set(ZVBHV_PLR_VOLUME_ROPE);
    check({4, 20, 5, 6, 10, 10, 9});
    p_->pCurrentState = &p_->StateRopeAlongG;
    v.Set(ZVBHV_PLR_VOLUME_ROPE);
    check({4, 20, 5, 6, 4, 4, 9});
    v.Set(ZVBHV_PLR_VOLUME_TAKEDOWN);
    check({0.03f, 0.1f, 0.1f, 1.0f, 15, 16, 15});
    EXPECT_EQ(v.type, ZVBHV_PLR_VOLUME_TAKEDOWN);
    // A type the table does not have is kept, the dimensions are not touched.
    v.Set(ZVBHV_PLR_VOLUME_TYPE(7));
    EXPECT_EQ(v.type, 7);
    check({0.03f, 0.1f, 0.1f, 1.0f, 15, 16, 15});
}

TEST_F(SolverTest, AVolumeWordThatIsNotANumberKeepsItsDimension) {
    ZVBhv_PlayerVolume& v = p_->Volume;
    TraceRecorder traces;
    for (float bad : {NAN, INFINITY}) {
        p_->GetSettings().SetFloat(PLRSET_VOLUME_STAND + 1, bad);
        p_->GetSettings().SetFloat(PLRSET_VOLUME_STAND + 4, bad);
        v.Set(ZVBHV_PLR_VOLUME_STAND);
        EXPECT_EQ(v.height, 18.0f);
        EXPECT_EQ(v.eyeHeight, 16.0f);
    }
    EXPECT_EQ(traces.count("not a number"), 1);
    Solve({0, 0, 0}, {1, 0, 0});
    EXPECT_AT(p_->Position, 1, 0, 0);
    EXPECT_AT(s_->ceiling.point, 1, 0, 20 + 2560);
    v.Set(ZVBHV_PLR_VOLUME_TAKEDOWN);
    EXPECT_EQ(v.eyeHeight, 16.0f);
    EXPECT_EQ(v.startEyeHeight, 16.0f);
    // The next level traces again.
    v.Create(p_);
    v.Set(ZVBHV_PLR_VOLUME_STAND);
    EXPECT_EQ(traces.count("not a number"), 2);
}

TEST_F(SolverTest, CheckOthersMarksTheTypesThatWouldNotFit) {
    ZVBhv_PlayerVolume& v = p_->Volume;
    // Something 12 up: the standing box meets it, the crouched one (11 high) does not.
    Box({-1, -1, 12}, {1, 1, 13});
    v.CheckOthers({0, 0, 0});
    EXPECT_EQ(v.typeBlocked[ZVBHV_PLR_VOLUME_STAND], 0);
    EXPECT_EQ(v.typeBlocked[ZVBHV_PLR_VOLUME_CROUCH], 0);
    EXPECT_EQ(v.typeBlocked[ZVBHV_PLR_VOLUME_ROPE], 1);
    v.Set(ZVBHV_PLR_VOLUME_CROUCH);
    v.CheckOthers({0, 0, 0});
    EXPECT_EQ(v.typeBlocked[ZVBHV_PLR_VOLUME_STAND], 1);
    EXPECT_EQ(v.typeBlocked[ZVBHV_PLR_VOLUME_CROUCH], 0);
    EXPECT_EQ(v.type, ZVBHV_PLR_VOLUME_CROUCH);
    EXPECT_EQ(v.height, 11.0f);
    v.CheckOthers({0, 0, 30});
    EXPECT_EQ(v.typeBlocked[ZVBHV_PLR_VOLUME_STAND], 0);
}

// --- Free-space search ---------------------------------------------------------------------

// The box's corners are relative to the position; `out` is written whatever the answer.
TEST_F(SolverTest, AFreeBoxOnLevelGroundStaysWhereItIs) {
    struct Case {
        const char* name;
        MTH_VECTOR3 mn, mx;
        float maxDistance;
        int want;
    } cases[] = {
        {"centred", {-6, -6, 0}, {6, 6, 1.5f}, 20, 1},
        // The box's own offset (8 along x) counts against the distance, strictly.
        {"offset within", {2, -6, 0}, {14, 6, 1.5f}, 10, 1},
        {"offset at the limit", {2, -6, 0}, {14, 6, 1.5f}, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MTH_VECTOR3 out{99, 99, 99};
        EXPECT_EQ(
            s_->FindBoundingSpace({0, 0, 0}, &out, c.mn, c.mx, 1.5f, c.maxDistance, 0xFFFFFFFF),
            c.want);
        EXPECT_AT(out, 0, 0, 0);
    }
}

// On the low step's edge (1.5 high at y = 30) the corners over the floor below are the lowest:
// the box moves diagonally away from the first of them until all four stand on the step.
TEST_F(SolverTest, ABoxOverAStepMovesAwayFromTheLowerCorner) {
    MTH_VECTOR3 out;
    EXPECT_EQ(s_->FindBoundingSpace({0, 30, 1.5f}, &out, {-3, -3, 0.5f}, {3, 3, 2.5f}, 1.5f, 20,
                                    0xFFFFFFFF),
              1);
    const float along = 3 * 1.5f / std::sqrt(2.0f);
    EXPECT_AT(out, along, 30 + along, 1.5f);
}

// Corners whose ground lies 0.5 apart are not level (the bound is strict): the box moves
// away from the high corner until all four stand on the floor.
TEST_F(SolverTest, CornersHalfAUnitApartAreNotLevel) {
    Box({-10, -10, -1}, {0, 0, 0.5f});
    MTH_VECTOR3 out;
    EXPECT_EQ(
        s_->FindBoundingSpace({0, 0, 0}, &out, {-3, -3, 0.5f}, {3, 3, 2.5f}, 1.5f, 20, 0xFFFFFFFF),
        1);
    const float along = 3 * 1.5f / std::sqrt(2.0f);
    EXPECT_AT(out, along, along, 0);
}

// Floating 5 above the floor, every free place is too high above the ground: each try counts
// as a contact at the first corner, and the 25th ends the search before it moves.
TEST_F(SolverTest, TheTwentyFifthContactEndsTheSearch) {
    MTH_VECTOR3 out;
    EXPECT_EQ(s_->FindBoundingSpace({0, 0, 5}, &out, {-3, -3, 0}, {3, 3, 2}, 0.5f, 100, 0xFFFFFFFF),
              0);
    const float along = 24 * 0.5f / std::sqrt(2.0f);
    EXPECT_AT(out, along, along, 5);
}

// An object whose position lies straight below the box gives no direction of its own: the
// box goes against the normal of the face a ray from its centre meets. A floor met straight
// below gives none either, and the search gives up where it stands.
TEST_F(SolverTest, AContactStraightBelowPushesAlongTheReversedFaceNormal) {
    sQENOBJECT* slab = Box({4, -3, 0}, {6, 3, 10});
    Move(slab, {-5, 0, -3.75f}); // its position now below the box's centre
    MTH_VECTOR3 out;
    EXPECT_EQ(
        s_->FindBoundingSpace({0, 0, 0}, &out, {-6, -6, 0}, {6, 6, 1.5f}, 1.5f, 20, 0xFFFFFFFF), 1);
    EXPECT_AT(out, -3, 0, 0);

    // Beside it, a slab whose position lies higher than the box: pushed away from it level.
    sQENOBJECT* other = Box({4, 40, 0}, {6, 46, 10});
    EXPECT_EQ(
        s_->FindBoundingSpace({0, 43, 1.5f}, &out, {-6, -6, 0}, {6, 6, 1.5f}, 1.5f, 20, 0xFFFFFFFF),
        1);
    EXPECT_AT(out, -3, 43, 1.5f);
    qenISP_ObjectSetCollide(other, false);

    out = {99, 99, 99};
    EXPECT_EQ(
        s_->FindBoundingSpace({-40, 0, 0}, &out, {-3, -3, -2}, {3, 3, 2}, 1.5f, 20, 0xFFFFFFFF), 0);
    EXPECT_AT(out, -40, 0, 0);
}

// Cells 4 wide scan a box 16 x 4: five columns, the odd ones on their first row only. Two
// equal slabs on either side of the player cancel: the region leaves along y, the axis with
// the smaller absolute sum, forwards until a summed push has happened and backwards after.
constexpr MTH_VECTOR3 kScanMin{-8, -2, 0}, kScanMax{8, 2, 4};

TEST_F(SolverTest, TheGridScanLeavesCancellingContactsAlongTheQuieterAxis) {
    Box({-8.3f, -1, 0}, {-7.7f, 1, 4.2f});
    Box({7.7f, -1, 0}, {8.3f, 1, 4.2f});
    MTH_VECTOR3 out;
    EXPECT_EQ(s_->FindBoundingSpaceEx({0, 0, 0}, &out, kScanMin, kScanMax, 0xFFFFFFFF), 1);
    EXPECT_AT(out, 0, 4.5f, 0);
}

// Met by the world, a cell counts the way from its centre to the point: the column against
// the wall at x = 20 sends the region back along -x.
TEST_F(SolverTest, TheGridScanBacksAwayFromTheWorld) {
    MTH_VECTOR3 out;
    EXPECT_EQ(s_->FindBoundingSpaceEx({13, 0, 0}, &out, kScanMin, kScanMax, 0xFFFFFFFF), 1);
    EXPECT_AT(out, 13 - 4.5f, 0, 0);
}

// A box 12 deep is scanned in four rows whose last reaches its far edge: a slab there is met.
TEST_F(SolverTest, TheGridScanReachesTheFarRow) {
    Box({-1, 9.5f, 0}, {1, 10.5f, 4.2f});
    MTH_VECTOR3 out;
    EXPECT_EQ(s_->FindBoundingSpaceEx({0, 0, 0}, &out, {-2, -2, 0}, {2, 10, 4}, 0xFFFFFFFF), 1);
    EXPECT_AT(out, 0, -4.5f, 0);
}

TEST_F(SolverTest, AfterASummedPushTheGridScanLeavesBackwards) {
    // Only the slab at x = 2.5 is met first, pushing towards the player at x = -4.5 by 4.5;
    // there the one at -11.5, mirrored about the player, is met too, and the push grows.
    p_->Position = {-4.5f, 0, 0};
    Box({2.2f, -1, 0}, {2.8f, 1, 4.2f});
    Box({-11.8f, -1, 0}, {-11.2f, 1, 4.2f});
    MTH_VECTOR3 out;
    EXPECT_EQ(s_->FindBoundingSpaceEx({0, 0, 0}, &out, kScanMin, kScanMax, 0xFFFFFFFF), 1);
    EXPECT_AT(out, -4.5f, -4.5f * 1.2f, 0);
}

// A box 4000 long and under 4 wide is one row of 1001 cells: a free region spends the whole
// budget in its first pass and is accepted; one that meets something has none left to look
// again after its push. A row of 501 cells meeting the slab once is refused on the last cell
// of its second pass, the 1002nd test, though that pass would find it free.
TEST_F(SolverTest, TheGridScanStopsAfter1001CellTests) {
    const MTH_VECTOR3 mn{-2000, 0, 0}, mx{2000, 3.9f, 4};
    MTH_VECTOR3 out;
    EXPECT_EQ(s_->FindBoundingSpaceEx({0, 500, 200}, &out, mn, mx, 0xFFFFFFFF), 1);
    EXPECT_AT(out, 0, 500, 200);

    Box({999, 500, 200}, {1001, 503, 204});
    EXPECT_EQ(s_->FindBoundingSpaceEx({0, 500, 200}, &out, mn, mx, 0xFFFFFFFF), 0);
    // Pushed once by 4.5 towards the player from the slab.
    const float l = std::sqrt(1000.0f * 1000.0f + 501.5f * 501.5f);
    EXPECT_AT(out, -4.5f * 1000 / l, 500 - 4.5f * 501.5f / l, 200);

    EXPECT_EQ(
        s_->FindBoundingSpaceEx({0, 500, 200}, &out, {-1000, 0, 0}, {1000, 3.9f, 4}, 0xFFFFFFFF),
        0);
    EXPECT_AT(out, -4.5f * 1000 / l, 500 - 4.5f * 501.5f / l, 200);
}

} // namespace
