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

// The world: a floor at z = 0 over x, y in -100..100; a wall at x = 20 (solid beyond); a
// step 1.5 high for y in 30..60 and one 4 high for y in -60..-30, both for x up to 20. The
// standing box is 18 high, 3 wide each way, stepping 2.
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

} // namespace
