// The player's ledge: catching it in a fall, hanging, shuffling, pulling up, letting go, lowering
// over a marked edge; and clambering onto low obstacles.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_XGone.h"
#include "support/FakeGfxContext.h"
#include "support/TraceRecorder.h"

namespace {

// The ledge: a block of the static world over x -100..0, y 40..100, 40 high, its face towards
// -y. A side wall stands out from the face at its west end (an inside corner); its east end is
// open (an outside corner). The shared settings hang the feet 17.5 under the top, 3.1 out from
// the face, with the wall rays 1 under the top.
constexpr float kFaceY = 40, kTop = 40;
constexpr float kHangY = kFaceY - 3.1f, kHangZ = kTop - 17.5f, kLedgeZ = kTop - 1 - kHangZ;
constexpr float kWestEnd = -100, kEastEnd = 0;
// Facing the ledge's face, and away from it.
constexpr float kTowardsFace = PLR_PI, kFromFace = 0;
// A platform 30 high before the face over a pit: walking off it towards the face.
constexpr float kPlatformTop = 30;
constexpr float kPlatformMin[2] = {-75, 10}, kPlatformMax[2] = {-65, 30};
// Another block, x 20..50, whose top slopes (its normal's z -0.95); and one, x 70..110, with a
// kerb on its top 2 in from the edge, whose map slot has the surface type that hurts.
constexpr float kSlopeX = 35, kDangerX = 90;
constexpr uint8_t kDangerSlot = 7;
// On the ledge's top: marked edges 1 proud of the face at x -80..-60 (a drop behind it) and
// -40..-20 (a floor strip at the top's height runs on past it); plain edges elsewhere.
constexpr float kMarkedX = -70, kStripX = -30, kPlainX = -85;
// Clamber crates stand on the floor with their faces at y = -50, the player 4 before them.
constexpr float kCrateFaceY = -50, kCrateStandY = -46;

// The settings the shared table gives the ledge.
constexpr float kDropHold = 0.3f, kShuffle = 0.2f, kPullUpAhead = 7.0f, kMaxAngle = 0.5f;

class PlayerClimbTest : public PlayerStatesTest {
protected:
    // The marked edges, the crates, the slab and the object that carries riders.
    PlayerClimbTest() { xgoneCount_ = 16; }
    void BuildWorld(WorldBuilder& w) override {
        const float floorMin[3] = {-150, -150, 0}, floorMax[3] = {150, 150, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        Block(w, kWestEnd, kEastEnd, kFaceY, 100, kTop);
        // The inside corner: a wall out from the face at the west end, solid towards -x.
        const float sideMin[3] = {kWestEnd, 0, 0}, sideMax[3] = {kWestEnd, kFaceY, 60};
        w.AxisFace(0, kWestEnd, -1, sideMin, sideMax);
        const float stepMin[3] = {kPlatformMin[0], kPlatformMin[1], kPlatformTop};
        const float stepMax[3] = {kPlatformMax[0], kPlatformMax[1], kPlatformTop};
        w.AxisFace(2, kPlatformTop, -1, stepMin, stepMax);
        // The floor strip past the second marked edge.
        const float stripMin[3] = {-40, 30, kTop}, stripMax[3] = {-20, kFaceY, kTop};
        w.AxisFace(2, kTop, -1, stripMin, stripMax);
        // The sloped top: z rises away from the face.
        const float front[3][2] = {{20, 50}, {kFaceY, kFaceY}, {0, kTop}};
        const float fMin[3] = {front[0][0], kFaceY, 0}, fMax[3] = {front[0][1], kFaceY, kTop};
        w.AxisFace(1, kFaceY, +1, fMin, fMax);
        const float n[3] = {0, std::sqrt(1 - 0.95f * 0.95f), -0.95f};
        const float d = -(n[1] * kFaceY + n[2] * kTop);
        w.Face(n, d, 2, {20, kFaceY, 20, 100, 50, 100, 50, kFaceY});
        // The block with the kerb that hurts.
        Block(w, 70, 110, kFaceY, 100, kTop);
        const float kerbMin[3] = {70, kFaceY + 2, kTop}, kerbMax[3] = {110, kFaceY + 2, kTop + 1};
        w.AxisFace(1, kFaceY + 2, +1, kerbMin, kerbMax, kDangerSlot);
        // A crate of the static world, 10 high.
        Block(w, 20, 40, -60, kCrateFaceY, 10, -1);
    }
    // A block of the world on the floor: its top and the face towards -y (or +y) with its ends.
    static void Block(WorldBuilder& w, float x0, float x1, float y0, float y1, float top,
                      int face = +1) {
        const float topMin[3] = {x0, y0, top}, topMax[3] = {x1, y1, top};
        w.AxisFace(2, top, -1, topMin, topMax);
        const float at = face > 0 ? y0 : y1;
        const float fMin[3] = {x0, at, 0}, fMax[3] = {x1, at, top};
        w.AxisFace(1, at, face, fMin, fMax);
        const float eMin[3] = {0, y0, 0}, eMax[3] = {0, y1, top};
        w.AxisFace(0, x0, +1, eMin, eMax);
        w.AxisFace(0, x1, -1, eMin, eMax);
    }
    void SetUp() override {
        PlayerStatesTest::SetUp();
        MakeIn();
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        // The marked edges, and the crates.
        marked_ = Xgone(20, {-80, kFaceY - 1, kTop - 5}, {-60, kFaceY, kTop}, 2);
        Xgone(21, {-40, kFaceY - 1, kTop - 5}, {-20, kFaceY, kTop}, 2);
        struct Crate {
            float x, height;
            uint8_t surface;
        };
        for (const Crate& c : {Crate{-90, 4.5f, 3}, Crate{-60, 4.6f, 3}, Crate{-30, 10, 3},
                               Crate{0, 10, 0}, Crate{60, 10, 3}}) {
            crates_.push_back(
                Xgone(22, {c.x - 10, -60, 0}, {c.x + 10, kCrateFaceY, c.height}, c.surface));
        }
        // A slab 18 over the feet between the player and the last crate, clear of the top
        // under the point ahead.
        slab_ = Xgone(23, {50, kCrateFaceY + 0.5f, 17.5f}, {70, kCrateFaceY + 2, 18.5f}, 0);
    }
    // An extruded box mn..mx of a surface index that rays and volumes meet.
    sQENOBJECT* Xgone(int16_t tag, MTH_VECTOR3 mn, MTH_VECTOR3 mx, uint8_t surface) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, tag, 0);
        EXPECT_NE(o, nullptr);
        const MTH_VECTOR3 outline[4] = {
            {mn.x, mn.y, 0}, {mx.x, mn.y, 0}, {mx.x, mx.y, 0}, {mn.x, mx.y, 0}};
        qenOB_XGONE_SetVectors(o, outline, 4);
        sQENOBJ_XGONE* r = qenOB_XGONE_Record(o);
        r->Height = mx.z - mn.z;
        const MTH_VECTOR3 base{0, 0, mn.z};
        mthX_SetTranslation(&r->XForm, &base, 1);
        o->pVTable->UpdateXForm(o);
        o->pVTable->UpdateOWBound(o);
        o->LevelFileWord = surface;
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }
    void Place(const MTH_VECTOR3& at) { p_->Position = p_->PrevPosition = p_->VisualPosition = at; }
    // The world facing, with the object's axes turned to it.
    void Face(float a) {
        const bool free = p_->StatusFlags & PLR_STATUS_FREEMODE;
        p_->SetXYAngle(free ? a : a - p_->Camera.XYAngle);
        p_->UpdateGeometry();
    }
    void Air() {
        p_->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON);
        Refresh();
    }
    // One tick as the player runs it: again on the then current state while it answers 2;
    // answers the first answer.
    int Tick() {
        Refresh();
        const int first = p_->GetCurrentState()->Update60();
        for (int r = first, i = 0; r == ZVBHV_PLR_STATE_SWITCHED && i < 8; ++i) {
            r = p_->GetCurrentState()->Update60();
        }
        return first;
    }
    void Destroy(sQENOBJECT* o) {
        qenOB_Destroy(o);
        qenOB_FlushDestroyQueue();
    }
    float Word(int w) const { return p_->Settings.Float(w); }
    ZVBhv_PlayerState_Climb& Climb() { return p_->StateClimb; }
    // Hanging from the ledge at x, the turn done.
    void Hang(float x) {
        p_->SetState(&p_->StateStay, 1);
        Place({x, kHangY, kHangZ + 1});
        Face(kTowardsFace);
        Air();
        ASSERT_EQ(Climb().CheckConditions(), 0);
        p_->SetState(&Climb(), 0);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    }
    // Frames until the player leaves the state (at most n); answers the frames run.
    int FramesIn(ZVBhv_PlayerState* s, int n = 600) {
        int f = 0;
        while (p_->GetCurrentState() == s && f < n) {
            Frame();
            ++f;
        }
        return f;
    }
    std::vector<std::string> Calls(const std::string& call) const {
        std::vector<std::string> out;
        for (const std::string& e : rec_.log) {
            if (e.compare(0, call.size(), call) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

    sQENOBJECT* marked_ = nullptr;
    sQENOBJECT* slab_ = nullptr;
    std::vector<sQENOBJECT*> crates_;
    sQENVTABLE topOnly_{};
};

#define EXPECT_AT(v, X, Y, Z)                                                                      \
    do {                                                                                           \
        EXPECT_NEAR((v).x, (X), 1e-3f);                                                            \
        EXPECT_NEAR((v).y, (Y), 1e-3f);                                                            \
        EXPECT_NEAR((v).z, (Z), 1e-3f);                                                            \
    } while (0)

// --- Catching the ledge -------------------------------------------------------------------

TEST_F(PlayerClimbTest, WalkingOffAPlatformTowardsALedgeCatchesItAndHangsUnderTheEdge) {
    Place({-70, 25, kPlatformTop});
    const MTH_VECTOR3 ahead{0, 1, 0};
    p_->Teleport(nullptr, &ahead);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    FramesIn(&p_->StateStay, 10);
    FramesIn(&p_->StateMoveF, 120);
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateFallF);
    const float lifeBefore = p_->Life.Get();
    rec_.log.clear();
    FramesIn(&p_->StateFallF, 120);
    ASSERT_EQ(p_->GetCurrentState(), &Climb());
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);

    // Square to the face, 3.1 out, the top 17.5 over the feet, the wall rays 1 under it.
    EXPECT_NEAR(p_->Position.y, kHangY, 1e-3f);
    EXPECT_NEAR(p_->Position.z, kHangZ, 1e-3f);
    EXPECT_NEAR(Climb().LedgeVector.z, kLedgeZ, 1e-3f);
    EXPECT_EQ(Climb().HookObject.get(), nullptr);
    EXPECT_EQ(Climb().SubState, 0);
    EXPECT_EQ(Climb().WallAngle, 0.0f);
    EXPECT_EQ(Head(), 14);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.2f); // word 1465, out of a fall
    // A short fall does no harm.
    EXPECT_EQ(p_->Life.Get(), lifeBefore);
    // Held on the wall: on the ground, no floor search, free facing, the camera aligned and
    // pushed no further ahead, no targeting, the radio's bit, the device put away.
    EXPECT_EQ(p_->MotionSolver.groundFlags & (ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_TRACKING),
              ZVBHV_PLR_GROUND_ON);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_NODECAL, 0u);
    EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_NE(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    EXPECT_EQ(p_->Gear.DeviceMode, 0);
    EXPECT_EQ(p_->Gear.DeviceModeRequests, 1);
    // It stays there, the feet's shadows off, the device button still read (with nothing
    // carried it drops the device request).
    rec_.log.clear();
    p_->Gear.Flags |= ZVBHV_PLR_GEAR_DEVICEREQUEST;
    Frame(30);
    EXPECT_EQ(p_->GetCurrentState(), &Climb());
    EXPECT_NEAR(p_->Position.z, kHangZ, 1e-3f);
    EXPECT_NEAR(p_->Position.y, kHangY, 1e-3f);
    EXPECT_EQ(p_->Gear.Flags & ZVBHV_PLR_GEAR_DEVICEREQUEST, 0u);

    // Letting go undoes all of it.
    p_->Gear.Flags |= ZVBHV_PLR_GEAR_DEVICEREQUEST;
    p_->SetState(&p_->StateFallS, 0);
    EXPECT_EQ(p_->MotionSolver.groundFlags & (ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_TRACKING),
              ZVBHV_PLR_GROUND_TRACKING);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_EQ(p_->Camera.Flags & ZVBHV_PLR_CAM_NODECAL, 0u);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    EXPECT_EQ(Climb().WallAngle, -1.0f);
    // Put away by the hang (the request saved), asked again by the fall (restored).
    EXPECT_EQ(p_->Gear.Flags & (ZVBHV_PLR_GEAR_DEVICEREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED),
              ZVBHV_PLR_GEAR_DEVICEREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED);
    EXPECT_EQ(p_->Gear.DeviceModeRequests, 1);
}

TEST_F(PlayerClimbTest, OnlyTheForwardAndStraightFallsCatchTheLedgeTheyPass) {
    struct Case {
        ZVBhv_PlayerState* fall;
        bool catches;
    };
    for (const Case& c :
         {Case{&p_->StateFallF, true}, Case{&p_->StateFallS, true}, Case{&p_->StateFallB, false},
          Case{&p_->StateFallL, false}, Case{&p_->StateFallR, false}}) {
        SCOPED_TRACE(c.catches);
        p_->SetState(&p_->StateStay, 1);
        Place({kMarkedX, kHangY, kPlatformTop});
        Face(kTowardsFace);
        Air();
        p_->SetState(c.fall, 0);
        FramesIn(c.fall, 120);
        EXPECT_EQ(p_->GetCurrentState() == &Climb(), c.catches);
        if (c.catches) {
            EXPECT_NEAR(p_->Position.z, kHangZ, 1e-3f);
        }
    }
}

TEST_F(PlayerClimbTest, TheGrabNeedsEmptyHandsAndAFlatTopUnderItsRays) {
    // A post with a flat top 0.1 deep where the top ray of a missed grab ray comes down (6
    // ahead), and a shelf 0.04 deep 0.05 before a wall that the grab ray meets.
    Xgone(24, {125, 46.85f, 0}, {135, 46.95f, 30}, 0);
    Xgone(25, {140, 50, 0}, {150, 60, 60}, 0);
    Xgone(26, {140, 49.93f, 0}, {150, 49.97f, 30}, 0);
    struct Case {
        const char* what;
        MTH_VECTOR3 at;
        int weapon;
        bool grabs;
        float hookZ;
    };
    for (const Case& c : {
             Case{"flat top", {kMarkedX, kHangY, 25}, 0, true, kHangZ},
             Case{"a weapon out", {kMarkedX, kHangY, 25}, 1, false, 0},
             Case{"a slope", {kSlopeX, kHangY, 25}, 0, false, 0},
             Case{"top 4.9 under the ray", {kMarkedX, kHangY, kHangZ + 4.9f}, 0, true, kHangZ},
             Case{"top 5.1 under the ray", {kMarkedX, kHangY, kHangZ + 5.1f}, 0, false, 0},
             Case{"the post at full reach", {130, 40.9f, 14}, 0, true, 30 - 17.5f},
             Case{"the post short of full reach", {130, 41.0f, 14}, 0, false, 0},
             Case{"the shelf before the wall", {145, 45, 14}, 0, true, 30 - 17.5f},
         }) {
        SCOPED_TRACE(c.what);
        p_->Gear.WeaponState = c.weapon;
        EXPECT_EQ(Climb().CheckHook(c.at, kTowardsFace), c.grabs ? 1 : 0);
        if (c.grabs) {
            EXPECT_NEAR(Climb().HookPoint.z, c.hookZ, 1e-3f);
        }
    }
    p_->Gear.WeaponState = 0;
    // Falling past the ledge with a weapon out never grabs it.
    p_->Gear.WeaponState = 1;
    p_->Gear.Flags |= ZVBHV_PLR_GEAR_DEACTIVATED; // the weapon machine holds still
    Place({kMarkedX, kHangY, kPlatformTop});
    Face(kTowardsFace);
    Air();
    p_->SetState(&p_->StateFallS, 0);
    FramesIn(&p_->StateFallS, 120);
    EXPECT_NE(p_->GetCurrentState(), &Climb());
    p_->Gear.WeaponState = 0;
    p_->Gear.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEACTIVATED);
}

// The wall's two side rays 2 apart each way: boxes before the ray on the right (and the centre)
// and before the one on the left, the left one further by `apart`.
struct AngleCase {
    float apart;
};

TEST_F(PlayerClimbTest, AWallSquareOrAskewUpToTheLimitCanBeHeldAndTheLimitItselfCannot) {
    const MTH_VECTOR3 q{120, 100, 10}, d{0, 1, 0};
    for (float apart : {0.0f, 1.0f, -1.0f}) {
        SCOPED_TRACE(apart);
        // Facing +y the right lies towards -x.
        sQENOBJECT* right = Xgone(27, {110, 104, 0}, {120.5f, 110, 20}, 0);
        sQENOBJECT* left = Xgone(27, {121, 104 + apart, 0}, {130, 110 + apart, 20}, 0);
        p_->Settings.SetFloat(1468, 3.0f);
        float angle = -1.0f;
        ASSERT_EQ(Climb().CheckAlignment(q, d, &angle), 1);
        EXPECT_NEAR(angle, std::atan(apart / 4), 1e-4f);
        if (apart == 0.0f) {
            EXPECT_EQ(angle, 0.0f);
            p_->Settings.SetFloat(1468, kMaxAngle);
            EXPECT_EQ(Climb().CheckAlignment(q, d, nullptr), 1);
        } else {
            // Exactly the limit is refused, just under it held.
            p_->Settings.SetFloat(1468, std::fabs(angle));
            EXPECT_EQ(Climb().CheckAlignment(q, d, nullptr), 0);
            p_->Settings.SetFloat(1468, std::nextafter(std::fabs(angle), 1.0f));
            EXPECT_EQ(Climb().CheckAlignment(q, d, nullptr), 1);
        }
        // The centre ray's hit is where the hook goes; the hands 4 ahead of the side points
        // and 2 up.
        EXPECT_NEAR(Climb().HookPoint.y, 104, 1e-3f);
        EXPECT_AT(Climb().RightHand, 118, 104, 12);
        EXPECT_AT(Climb().LeftHand, 122, 104, 12);
        Destroy(right);
        Destroy(left);
    }
    p_->Settings.SetFloat(1468, kMaxAngle);
}

TEST_F(PlayerClimbTest, CornersRefuseTheHold) {
    // Side rays 4 each way, further than the body's half width, so that the room test alone
    // would let both corners through.
    p_->Settings.SetFloat(1467, 4.0f);
    struct Case {
        const char* what;
        float x;
        bool holds;
    };
    for (const Case& c :
         {Case{"along the face", -50, true}, Case{"4.1 from the open end", -4.1f, true},
          Case{"3.9 from the open end", -3.9f, false},
          Case{"4.1 from the side wall", kWestEnd + 4.1f, true},
          Case{"3.9 from the side wall", kWestEnd + 3.9f, false}}) {
        SCOPED_TRACE(c.what);
        Place({c.x, kHangY, kHangZ + 1});
        Face(kTowardsFace);
        Air();
        EXPECT_EQ(Climb().CheckConditions(), c.holds ? 0 : 1);
    }
}

TEST_F(PlayerClimbTest, NoRoomUnderTheEdgeRefusesTheHold) {
    Place({-50, kHangY, kHangZ + 1});
    Face(kTowardsFace);
    Air();
    ASSERT_EQ(Climb().CheckConditions(), 0);
    // Something where the body would hang, clear of every ray.
    Xgone(28, {-51, kHangY - 1, 25}, {-49, kHangY + 1, 27}, 0);
    EXPECT_EQ(Climb().CheckConditions(), 1);
}

TEST_F(PlayerClimbTest, TheHangBlendsInOutOfAFallAndAFallHurtsAsALandingWould) {
    struct Case {
        ZVBhv_PlayerState* before;
        float fallen;
        float blendIn, life;
        bool hitSound;
    };
    ZVBhv_Player* p = p_;
    for (const Case& c :
         {Case{&p->StateRopeAlongG, 90, 0, 100, false}, Case{&p->StateCustom, 90, 0, 100, false},
          Case{&p->StateMoveClimbF, 90, 0, 100, false}, Case{&p->StateStay, 90, 0.2f, 100, false},
          Case{&p->StateFallF, 60, 0.2f, 100, false}, Case{&p->StateFallS, 78, 0.2f, 90, false},
          Case{&p->StateFallB, 90, 0.2f, 75, true}, Case{&p->StateFallL, 90, 0.2f, 75, true},
          Case{&p->StateFallR, 90, 0.2f, 75, true}, Case{&p->StateFallS, 160, 0.2f, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.fallen << " " << c.blendIn);
        p_->Life.life = 100.0f;
        p_->SetState(&p_->StateStay, 1);
        Place({kMarkedX, kHangY, kHangZ});
        Air();
        p_->SetState(c.before, 0);
        MTH_VECTOR3 node{};
        p_->GetNodePosition(1, &node, 0, 0);
        p_->FallHeight = node.z + c.fallen;
        Climb().HookPoint = p_->Position;
        p_->Sound.nQueued = 0;
        p_->SetState(&Climb(), 0);
        EXPECT_EQ(Head(), 14);
        EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, c.blendIn);
        EXPECT_NEAR(p_->Life.Get(), c.life, 1e-3f);
        EXPECT_EQ(p_->Sound.nQueued > 0, c.hitSound);
    }
}

TEST_F(PlayerClimbTest, BackOrForwardHeldFromTheGrabWaitsAndAFreshPressActsAtOnce) {
    // Back held from the grab lets go after word 1481 seconds.
    Hang(-50);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    int ticks = 0;
    while (p_->GetCurrentState() == &Climb() && ticks < 60) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateFallS);
    EXPECT_NEAR(float(ticks) / 60.0f, kDropHold, 2.5f / 60.0f);
    // Let go of the stick for a tick, then back: at once.
    Hang(-50);
    Tick();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    Tick();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateFallS);

    // Forward alike, into the pull-up.
    Hang(-50);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    ticks = 0;
    while (Climb().SubState == 0 && ticks < 60) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(Climb().SubState, 4);
    EXPECT_NEAR(float(ticks) / 60.0f, kDropHold, 2.5f / 60.0f);
    Hang(-50);
    Tick();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    EXPECT_EQ(Tick(), ZVBHV_PLR_STATE_SWITCHED); // the pull-up starts in the same tick
    EXPECT_EQ(Climb().SubState, 4);
    EXPECT_EQ(Head(), 13);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerClimbTest, AHangTurnedOffTheWallsSquareTurnsBackToIt) {
    Hang(-50);
    Tick();
    // Knocked askew while hanging, well inside the largest angle that can be held.
    Face(kTowardsFace + 0.2f);
    for (int i = 0; i < 60; ++i) {
        Tick();
    }
    EXPECT_EQ(p_->GetCurrentState(), &Climb());
    EXPECT_EQ(Climb().SubState, 0);
    EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(p_->GetXYAngle(), kTowardsFace), 0, 1e-3f);
}

TEST_F(PlayerClimbTest, AStickHeldThroughTheViewActsOnlyOnceItCameBack) {
    Hang(-50);
    Tick();
    Hold(ZVBHV_INPUT_BUTTON_VIEW);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    Tick();
    Hold(ZVBHV_INPUT_BUTTON_VIEW, false);
    for (int i = 0; i < 60; ++i) {
        Tick();
    }
    EXPECT_EQ(p_->GetCurrentState(), &Climb());
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Tick();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    Tick();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateFallS);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerClimbTest, TheShuffleStopsWhereTheTopEndsOrTheSideIsBlocked) {
    // Facing the face (+y), the left lies towards +x: to the open end, where the top under the
    // hand's new place ends 4 to the left of the feet.
    Hang(-10);
    Tick();
    Stick(ZVBHV_INPUT_AXE_MOVE, -1, 0);
    Tick();
    EXPECT_EQ(Climb().SubState, 1);
    EXPECT_EQ(Head(), 16);
    for (int i = 0; i < 120; ++i) {
        Tick();
    }
    EXPECT_EQ(Climb().SubState, 0);
    EXPECT_GT(p_->Position.x, -4.0f - 1e-3f);
    EXPECT_LE(p_->Position.x, -4.0f + kShuffle + 1e-3f);
    EXPECT_NEAR(p_->Position.y, kHangY, 1e-3f);
    EXPECT_EQ(p_->GetCurrentState(), &Climb());
    // The right, towards the side wall: the body's ray, 3 back and 0.5 down from the hand,
    // reaches 4.5 to the right of the feet.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Hang(kWestEnd + 10);
    Tick();
    Stick(ZVBHV_INPUT_AXE_MOVE, 1, 0);
    Tick();
    EXPECT_EQ(Climb().SubState, 2);
    EXPECT_EQ(Head(), 17);
    for (int i = 0; i < 120; ++i) {
        Tick();
    }
    EXPECT_EQ(Climb().SubState, 0);
    EXPECT_LT(p_->Position.x, kWestEnd + 4.5f + 1e-3f);
    EXPECT_GE(p_->Position.x, kWestEnd + 4.5f - kShuffle - 1e-3f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerClimbTest, AHandMoveNeedsRoomForTheHandAnEdgeUnderItAndRoomForTheBody) {
    // On the top, in the way of the right hand's move only, at the hand's height; and before the
    // face, in the way of the body's only.
    Xgone(29, {-58, kFaceY + 0.5f, kTop + 0.5f}, {-57, kFaceY + 1.5f, kTop + 2}, 0);
    Xgone(29, {80, kFaceY - 3, kTop}, {81, kFaceY - 1.5f, kTop + 0.8f}, 0);
    struct Case {
        float x;
        unsigned side;
        bool moves;
    };
    // The right hand's move lands 4 to the right (-x) of the feet, the body's ray runs 4.5.
    for (const Case& c : {Case{-50, 0, true}, Case{-50, 1, true}, Case{-3.9f, 0, false},
                          Case{-4.1f, 0, true}, Case{-53.1f, 1, false}, Case{-52.9f, 1, true},
                          Case{85.4f, 1, false}, Case{86.4f, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.side);
        Hang(c.x);
        ASSERT_EQ(p_->GetCurrentState(), &Climb());
        EXPECT_EQ(Climb().CheckMoveHand(c.side), c.moves ? 1 : 0);
    }
}

TEST_F(PlayerClimbTest, PullingUpEndsCrouchedOnTheTopAheadOfTheFeet) {
    Hang(-50);
    Tick();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Tick();
    ASSERT_EQ(Climb().SubState, 4);
    EXPECT_EQ(Head(), 13);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    int ticks = 0;
    while (p_->GetCurrentState() == &Climb() && ticks < 200) {
        Refresh();
        p_->Anim.Update(kTick);
        const int r = p_->GetCurrentState()->Update60();
        ASSERT_EQ(r == ZVBHV_PLR_STATE_SWITCHED, p_->GetCurrentState() != &Climb());
        ++ticks;
    }
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateStayC);
    // The top plus word 1466, 7 ahead of where the feet hung.
    EXPECT_AT(p_->Position, -50, kHangY + kPullUpAhead, kTop + 1);
    EXPECT_AT(p_->VisualPosition, -50, kHangY + kPullUpAhead, kTop + 1);
    EXPECT_EQ(p_->CondCrouchPressed.Get(), ZVBHV_CONDITION_TRUE);
    EXPECT_EQ(p_->CondOnGround.Get(), ZVBHV_CONDITION_TRUE);
    EXPECT_EQ(p_->CondMoveForwardPressed.Get(), ZVBHV_CONDITION_FALSE);
    EXPECT_EQ(p_->CondMoveLeftPressed.Get(), ZVBHV_CONDITION_FALSE);
    // The solver sets it down on the top.
    Frame();
    EXPECT_NEAR(p_->Position.z, kTop, 1e-3f);
}

TEST_F(PlayerClimbTest, APullUpWithoutRoomOrOntoASurfaceThatHurtsFails) {
    FakeGfxContext gfx;
    gfx.slotSurfaceTypes[kDangerSlot] = 38;
    struct Case {
        float x;
        bool ceiling;
        float life;
    };
    for (const Case& c : {Case{kDangerX, false, 99}, Case{-50, true, 100}}) {
        SCOPED_TRACE(c.x);
        p_->Life.life = 100;
        sQENOBJECT* low =
            c.ceiling ? Xgone(30, {-55, 42, kTop + 5}, {-45, 48, kTop + 6}, 0) : nullptr;
        Hang(c.x);
        Tick();
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
        Tick();
        EXPECT_EQ(Climb().SubState, 5);
        EXPECT_EQ(Head(), 15);
        EXPECT_EQ(Climb().Flags, c.ceiling ? 0 : 3);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        for (int i = 0; i < 200 && Climb().SubState == 5; ++i) {
            p_->Anim.Update(kTick);
            Tick();
        }
        EXPECT_EQ(Climb().SubState, 0);
        EXPECT_EQ(Climb().DropTimer, 0.0f);
        EXPECT_EQ(Climb().PullUpTimer, 0.0f);
        EXPECT_NEAR(p_->Life.Get(), c.life, 1e-4f);
        if (!c.ceiling) {
            EXPECT_EQ(p_->LastShot.ShootType, 11u);
        }
        EXPECT_EQ(p_->GetCurrentState(), &Climb());
        if (low) {
            Destroy(low);
        }
    }
}

TEST_F(PlayerClimbTest, AKerbOfAnOrdinarySurfaceOrNoFaceAheadDoesNotStopThePullUp) {
    FakeGfxContext gfx;
    // Where nothing is hit, no slot is read: every slot would hurt.
    for (int slot = -1; slot < 256; ++slot) {
        gfx.slotSurfaceTypes[slot] = 38;
    }
    gfx.slotSurfaceTypes[kDangerSlot] = 37;
    for (float x : {kDangerX, -50.0f}) {
        SCOPED_TRACE(x);
        Hang(x);
        Tick();
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
        Tick();
        EXPECT_EQ(Climb().SubState, 4);
        EXPECT_EQ(Head(), 13);
        EXPECT_EQ(Climb().Flags & 1, 0);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    }
}

TEST_F(PlayerClimbTest, ALostWallAPendingHitOrDeathDropsAndAResetIsTakenFirst) {
    struct Case {
        const char* what;
        std::function<void()> make;
        ZVBhv_PlayerState* to;
        int answer;
    };
    ZVBhv_Player* p = p_;
    for (const Case& c : {
             Case{"the wall gone", [p] { p->Position.x = kEastEnd + 5; }, &p->StateFallS, 0},
             Case{"a hit pending", [p] { p->StatusFlags |= PLR_STATUS_SHOTPENDING; },
                  &p->StateFallS, 0},
             Case{"no life", [p] { p->Life.life = 0; }, &p->StateFallS, 0},
             Case{"a reset", [this] { Entice(8, true); }, &p->StateReset,
                  ZVBHV_PLR_STATE_SWITCHED},
         }) {
        SCOPED_TRACE(c.what);
        p_->Life.life = 100;
        Hang(-50);
        c.make();
        Refresh();
        EXPECT_EQ(p_->GetCurrentState()->Update60(), c.answer);
        EXPECT_EQ(p_->GetCurrentState(), c.to);
        p_->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
        Entice(8, false);
    }
}

TEST_F(PlayerClimbTest, HangingFromAnObjectThatCarriesRidersRidesWithIt) {
    sQENOBJECT* block = Xgone(31, {120, kFaceY, 0}, {140, 60, kTop}, 0);
    auto* bhv = Attach<ZVBhv_Basic>(block, ZVBhv_Basic::UCID);
    block->pBehaviour->Flags |= BHV_SLOT_MOVEABLE;
    (void)bhv;
    Hang(130);
    EXPECT_EQ(Climb().HookObject.get(), block);
    EXPECT_NE(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_LINKED, 0u);
    EXPECT_EQ(p_->MotionSolver.linkedObject.get(), block);
    p_->VisualPosition = p_->Position;
    p_->UpdateGeometry();
    sQENOBJ_XGONE* r = qenOB_XGONE_Record(block);
    const MTH_VECTOR3 moved{2, 0, 1};
    mthX_SetTranslation(&r->XForm, &moved, 1);
    block->pVTable->UpdateXForm(block);
    p_->MotionSolver.SolveMovingLinks();
    EXPECT_AT(p_->Position, 132, kHangY, kHangZ + 1);
    p_->SetState(&p_->StateFallS, 0);
    EXPECT_EQ(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_LINKED, 0u);
    EXPECT_EQ(p_->MotionSolver.linkedObject.get(), nullptr);
    EXPECT_EQ(Climb().HookObject.get(), nullptr);

    // Without the riders' mark it is held but not ridden.
    block->pBehaviour->Flags &= ~BHV_SLOT_MOVEABLE;
    const MTH_VECTOR3 back{0, 0, 0};
    mthX_SetTranslation(&r->XForm, &back, 1);
    block->pVTable->UpdateXForm(block);
    Hang(130);
    EXPECT_EQ(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_LINKED, 0u);
}

TEST_F(PlayerClimbTest, AnUnknownStepTracesAndStays) {
    Hang(-50);
    TraceRecorder traces;
    Climb().SubState = 9;
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(traces.count("\"Unknown Climb State!!\""), 1);
    EXPECT_EQ(p_->GetCurrentState(), &Climb());
}

TEST_F(PlayerClimbTest, SideRaysNoDistanceApartRefuseTheHoldWithoutAnAngleThatIsNotANumber) {
    const MTH_VECTOR3 q{-50, kHangY, kTop - 1}, d{0, 1, 0};
    float angle = 0.25f;
    ASSERT_EQ(Climb().CheckAlignment(q, d, &angle), 1);
    EXPECT_EQ(angle, 0.0f);
    // Both side rays from the point itself meet the face at one distance: no angle at all.
    angle = 0.25f;
    p_->Settings.SetFloat(1467, 0.0f);
    EXPECT_EQ(Climb().CheckAlignment(q, d, &angle), 0);
    EXPECT_EQ(angle, 0.25f);
    // Nor does a limit that is not a number let any angle through.
    p_->Settings.SetFloat(1467, 2.0f);
    p_->Settings.SetFloat(1468, std::nanf(""));
    EXPECT_EQ(Climb().CheckAlignment(q, d, &angle), 0);
    EXPECT_EQ(angle, 0.0f);
    p_->Settings.SetFloat(1468, kMaxAngle);

    // Hanging when the level's script writes the word: the player lets go, facing as it was.
    Hang(-50);
    Tick();
    const float facing = p_->GetXYAngle();
    p_->Settings.SetFloat(1467, 0.0f);
    p_->SettingsBackup.SetFloat(1467, 0.0f);
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateFallS);
    EXPECT_TRUE(std::isfinite(Climb().WallAngle));
    EXPECT_EQ(p_->GetXYAngle(), facing);
}

// --- Lowering over a marked edge ----------------------------------------------------------

TEST_F(PlayerClimbTest, WalkingSlowlyToAMarkedEdgeTurnsLowersAndHangsFromIt) {
    struct Case {
        bool crouched;
        float stick;
        int anim;
    };
    for (const Case& c : {Case{true, 1.0f, 133}, Case{false, 0.4f, 132}}) {
        SCOPED_TRACE(c.anim);
        p_->SetState(&p_->StateStay, 1);
        Place({kMarkedX, kFaceY + 8, kTop});
        const MTH_VECTOR3 towardsEdge{0, -1, 0};
        p_->Teleport(nullptr, &towardsEdge);
        p_->InputFlags = c.crouched ? (p_->InputFlags | PLR_INPUT_CROUCHTOGGLE)
                                    : (p_->InputFlags & ~uint32_t(PLR_INPUT_CROUCHTOGGLE));
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, c.stick);
        for (int f = 0; f < 200 && p_->GetCurrentState() != &p_->StateMoveClimbF; ++f) {
            Frame();
        }
        ASSERT_EQ(p_->GetCurrentState(), &p_->StateMoveClimbF);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
        ZVBhv_PlayerState_MoveClimbF& lower = p_->StateMoveClimbF;
        EXPECT_EQ(Head(), c.anim);
        // The hold on the edge's face, its normal pointing back from the drop; standing 3 back.
        EXPECT_AT(lower.HookPoint, lower.HookPoint.x, kFaceY - 1, kTop - 0.1f);
        EXPECT_AT(lower.LedgeVector, 0, 1, 0);
        EXPECT_NEAR(p_->Position.y, kFaceY - 1 + 3, 1e-3f);
        EXPECT_EQ(Word(1343), 10.0f);
        EXPECT_EQ(Word(1344), 10.0f);
        EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
        FramesIn(&lower, 200);
        ASSERT_EQ(p_->GetCurrentState(), &Climb());
        // Facing the face now, hanging from the top without a blend.
        EXPECT_NEAR(Climb().WallAngle, 0.0f, 1e-4f);
        EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(p_->GetXYAngle(), kTowardsFace), 0, 1e-3f);
        EXPECT_NEAR(p_->Position.y, kHangY, 1e-3f);
        EXPECT_NEAR(p_->Position.z, kHangZ, 1e-3f);
        EXPECT_EQ(HeadEntry()->BlendIn, 0.0f);
        EXPECT_EQ(Word(1343), 1.0f);
        EXPECT_EQ(Word(1344), 1.0f);
    }
}

TEST_F(PlayerClimbTest, ARunToTheMarkedEdgeRunsOffIt) {
    Place({kMarkedX, kFaceY + 30, kTop});
    const MTH_VECTOR3 towardsEdge{0, -1, 0};
    p_->Teleport(nullptr, &towardsEdge);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    for (int f = 0; f < 300 && p_->GetCurrentState() != &p_->StateFallF; ++f) {
        Frame();
        ASSERT_NE(p_->GetCurrentState(), &p_->StateMoveClimbF);
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateFallF);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerClimbTest, OnlyAMarkedEdgeWithADropBehindItIsLoweredOver) {
    struct Case {
        const char* what;
        float x;
        uint32_t surface;
        bool lowers;
    };
    for (const Case& c : {Case{"marked", kMarkedX, 2, true},
                          Case{"a floor 0.3 under the point ahead", kStripX, 2, false},
                          Case{"plain", kPlainX, 2, false}, Case{"surface 11", kMarkedX, 11, false},
                          Case{"surface 255", kMarkedX, 255, false}}) {
        SCOPED_TRACE(c.what);
        marked_->LevelFileWord = c.surface;
        p_->SetState(&p_->StateStay, 1);
        Place({c.x, kFaceY + 2, kTop});
        Face(kFromFace);
        EXPECT_EQ(p_->StateMoveClimbF.CheckConditions(), c.lowers ? 0 : 1);
    }
    marked_->LevelFileWord = 2;
}

TEST_F(PlayerClimbTest, NoRoomForTheHangUnderAMarkedEdgeRefusesTheLowering) {
    Place({kMarkedX, kFaceY + 2, kTop});
    Face(kFromFace);
    ASSERT_EQ(p_->StateMoveClimbF.CheckConditions(), 0);
    // Something where the body would hang under the edge, clear of every ray.
    sQENOBJECT* box = Xgone(28, {kMarkedX - 1, kHangY - 1, 25}, {kMarkedX + 1, kHangY + 1, 27}, 0);
    Place({kMarkedX, kFaceY + 2, kTop});
    Face(kFromFace);
    EXPECT_EQ(p_->StateMoveClimbF.CheckConditions(), 1);
    Destroy(box);
}

TEST_F(PlayerClimbTest, ALoweringThatFindsNoHoldWarnsEveryTickAndStays) {
    Place({kMarkedX, kFaceY + 2, kTop});
    Face(kFromFace);
    ASSERT_EQ(p_->StateMoveClimbF.CheckConditions(), 0);
    p_->SetState(&p_->StateMoveClimbF, 0);
    p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest->LoopCount = 1;
    // The hold taken away under it.
    p_->StateMoveClimbF.HookPoint.x = kEastEnd + 10;
    TraceRecorder traces;
    const float facing = p_->XYAngle;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Tick(), 0);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateMoveClimbF);
        EXPECT_NEAR(p_->Position.z, kTop - 0.1f - 17, 1e-3f);
        EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(p_->XYAngle, facing), i % 2 ? 0 : PLR_PI, 1e-3f);
    }
    EXPECT_EQ(traces.count("\"End of Move Climb is corrupted!! Can't go to Climb!!\""), 3);
}

// --- Clambering ---------------------------------------------------------------------------

TEST_F(PlayerClimbTest, OnlyAMarkedCrateMoreThanItsLowestHeightAndUnderAClearLineIsClimbed) {
    struct Case {
        const char* what;
        float x;
        bool climbs;
    };
    for (const Case& c :
         {Case{"4.5 high", -90, false}, Case{"4.6 high", -60, true}, Case{"10 high", -30, true},
          Case{"surface 0", 0, false}, Case{"of the static world", 30, false},
          Case{"under a slab at 18", 60, false}}) {
        SCOPED_TRACE(c.what);
        Place({c.x, kCrateStandY, 0});
        Face(kFromFace);
        EXPECT_EQ(p_->StateClamber.CheckConditions(), c.climbs ? 0 : 1);
    }
    // The slab blocks the line whether it is drawn or not.
    slab_->Flags &= ~1u;
    Place({60, kCrateStandY, 0});
    EXPECT_EQ(p_->StateClamber.CheckConditions(), 1);
    // A surface byte past the table marks nothing.
    Place({-30, kCrateStandY, 0});
    for (uint32_t surface : {11u, 255u}) {
        crates_[2]->LevelFileWord = surface;
        EXPECT_EQ(p_->StateClamber.CheckConditions(), 1);
    }
    crates_[2]->LevelFileWord = 3;
}

TEST_F(PlayerClimbTest, WalkingIntoAMarkedCrateClimbsOnTopAndCrouches) {
    Place({-30, kCrateStandY + 20, 0});
    const MTH_VECTOR3 towardsCrate{0, -1, 0};
    p_->Teleport(nullptr, &towardsCrate);
    // The smoothing the level had before: the clamber's own is left at its end.
    p_->Settings.SetFloat(1343, 4.0f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0.4f);
    for (int f = 0; f < 200 && p_->GetCurrentState() != &p_->StateClamber; ++f) {
        Frame();
    }
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateClamber);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    EXPECT_EQ(Head(), 273);
    // 3.1 back from the top's point, square to the face.
    EXPECT_NEAR(p_->Position.y, p_->StateClamber.TopPoint.y + 3.1f, 1e-3f);
    EXPECT_LT(p_->StateClamber.TopPoint.y, kCrateFaceY);
    EXPECT_EQ(Word(1343), 10.0f);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    const MTH_VECTOR3 start = p_->Position;
    while (p_->GetCurrentState() == &p_->StateClamber) {
        const MTH_VECTOR3 was = p_->Position;
        Frame();
        if (p_->GetCurrentState() != &p_->StateClamber) {
            // 5.2 on along the forward axis and 10 up, drawn there at once.
            EXPECT_AT(p_->VisualPosition, was.x, was.y - 5.2f, was.z + 10);
        }
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStayC);
    EXPECT_NEAR(p_->Position.x, start.x, 1e-3f);
    EXPECT_NEAR(p_->Position.y, start.y - 5.2f, 1e-3f);
    EXPECT_NEAR(p_->Position.z, 10, 1e-3f);
    EXPECT_EQ(Word(1343), 1.0f);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_NE(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_TRACKING, 0u);
    Frame(5);
    EXPECT_NEAR(p_->Position.z, 10, 1e-3f);
}

TEST_F(PlayerClimbTest, AClamberAtAnAngleSquaresUpToTheFaceOrKeepsItsLineWithoutOne) {
    // A crate that only rays coming down meet: its top, and no face under it.
    sQENOBJECT* top = Object(32, {120, -55, 5});
    topOnly_ = table;
    topOnly_.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
        if (ray->Direction.z < 0.0f) {
            sMTHXFORM unit;
            mthX_BuildUnit(&unit);
            qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
        }
    };
    top->pVTable = &topOnly_;
    sQENBOUNDVOL& b = Bound(top);
    b.WMin = {110, -60, 0};
    b.WMax = {130, kCrateFaceY, 10};
    b.WCenter = {120, -55, 5};
    b.WRadius = 15;
    top->LevelFileWord = 3;
    qenISP_ObjectSetCollide(top, true);
    qenISP_RegisterDynamic(top, ISP_DLOC_GROUP_TREE);
    const float a = 0.3f;
    for (float x : {-30.0f, 120.0f}) {
        SCOPED_TRACE(x);
        p_->SetState(&p_->StateStay, 1);
        Place({x, kCrateStandY, 0});
        Face(a);
        ASSERT_EQ(p_->StateClamber.CheckConditions(), 0);
        const MTH_VECTOR3 top = p_->StateClamber.TopPoint;
        p_->SetState(&p_->StateClamber, 0);
        if (x < 0) {
            EXPECT_NEAR(p_->Position.x, top.x, 1e-3f);
            EXPECT_NEAR(p_->Position.y, top.y + 3.1f, 1e-3f);
            EXPECT_NEAR(p_->TurnTarget, p_->TurnStart - a, 1e-3f);
        } else {
            EXPECT_NEAR(p_->Position.x, top.x - std::sin(a) * 3.1f, 1e-3f);
            EXPECT_NEAR(p_->Position.y, top.y + std::cos(a) * 3.1f, 1e-3f);
            EXPECT_NEAR(p_->TurnTarget, p_->TurnStart, 1e-3f);
        }
    }
}

} // namespace
