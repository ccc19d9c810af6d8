// The player's ladders and pipes: getting on at the bottom or the top, climbing, stopping on a
// rung, climbing down, sliding, getting off onto the ledge or the floor, and dropping off.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Move.h"
#include "support/TargetFakes.h"
#include "support/TraceRecorder.h"

namespace {

// Walls with their faces at y = 40 towards -y, on a floor at z = 0 over x, y in -150..150:
// the ladder's wall 60 high at x -20..20; one at x 40..80 whose top a climb meets midway
// through a cycle (the rung at 46.6662, then 3.96 more); one at x -80..-40 under a ceiling
// 20 over the rung at 13.3332; the pipe's wall 50 high at x 100..140. Every marker's axis is
// +y, towards its wall.
constexpr float kFaceY = 40;
constexpr float kTop = 60, kMidTop = 46.6662f + 3.96f + 13.0f, kPipeTop = 50;
constexpr float kCeiling = 13.3332f + 20.0f;
constexpr float kLadderX = 0, kMidX = 60, kCeilingX = -60, kPipeX = 120, kVoidX = 180;
constexpr float kRung = 6.6666f;
// A pipe's wall whose face looks along -x, at x = -100 over y -100..-60.
constexpr float kXWallX = -100, kXWallY = -80;

class PlayerLadderTest : public PlayerStatesTest {
protected:
    void BuildWorld(WorldBuilder& w) override {
        const float floorMin[3] = {-150, -150, 0}, floorMax[3] = {150, 150, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        Block(w, -20, 20, kTop);
        Block(w, 40, 80, kMidTop);
        Block(w, -80, -40, kTop);
        const float ceilMin[3] = {-80, 20, kCeiling}, ceilMax[3] = {-40, kFaceY, kCeiling};
        w.AxisFace(2, kCeiling, +1, ceilMin, ceilMax);
        Block(w, 100, 140, kPipeTop);
        // A pipe's wall facing -x, for an axis along x.
        const float xTopMin[3] = {kXWallX, -100, kPipeTop}, xTopMax[3] = {-60, -60, kPipeTop};
        w.AxisFace(2, kPipeTop, -1, xTopMin, xTopMax);
        const float xMin[3] = {kXWallX, -100, 0}, xMax[3] = {kXWallX, -60, kPipeTop};
        w.AxisFace(0, kXWallX, +1, xMin, xMax);
    }
    static void Block(WorldBuilder& w, float x0, float x1, float top) {
        const float topMin[3] = {x0, kFaceY, top}, topMax[3] = {x1, 100, top};
        w.AxisFace(2, top, -1, topMin, topMax);
        const float fMin[3] = {x0, kFaceY, 0}, fMax[3] = {x1, kFaceY, top};
        w.AxisFace(1, kFaceY, +1, fMin, fMax);
    }
    void SetUp() override {
        PlayerStatesTest::SetUp();
        MakeIn();
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        helperClass_ = fakeClassOf<FakeProp>(BHVCLASS_Helper);
        otherClass_ = fakeClassOf<FakeProp>(BHVCLASS_Basic);
    }
    void TearDown() override {
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        PlayerStatesTest::TearDown();
    }
    // The HUD offers the helper of a marker at `at`; its class is a helper's unless told.
    sQENOBJECT* Offer(const MTH_VECTOR3& at, sQENZVCLASS* cls = nullptr) {
        sQENOBJECT* owner = Object(40, at);
        FakeProp* helper = Attach<FakeProp>(Object(41, at), cls ? *cls : helperClass_);
        helper->cls = cls ? cls : &helperClass_;
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = helper;
        plrPendingSetLinks(owner, nullptr, nullptr);
        return owner;
    }
    void Place(const MTH_VECTOR3& at) { p_->Position = p_->PrevPosition = p_->VisualPosition = at; }
    // Standing at `at` facing +x, asks for the state by its request bit and enters it from
    // standing as its first tick does.
    void Enter(uint32_t request, const MTH_VECTOR3& at = {0, 20, 0}) {
        p_->SetState(&p_->StateStay, 1);
        Place(at);
        Face(PLR_PI / 2);
        p_->StatusFlags |= request;
        Refresh();
        ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
        p_->StatusFlags &= ~request;
    }
    // The world facing, with the object's axes turned to it.
    void Face(float a) {
        const bool free = p_->StatusFlags & PLR_STATUS_FREEMODE;
        p_->SetXYAngle(free ? a : a - p_->Camera.XYAngle);
        p_->UpdateGeometry();
    }
    // Where the figure faces once its turn is done.
    MTH_VECTOR3 Facing() {
        for (int i = 0; i < 120 && (p_->StatusFlags & PLR_STATUS_TURNING); ++i) {
            p_->Update60XYAngle(1.0f);
        }
        p_->UpdateGeometry();
        return plrForwardAxis(p_);
    }
    ZVBhv_PlayerState_Ladder& Ladder() { return p_->StateLadder; }
    ZVBhv_PlayerState_Pipe& Pipe() { return p_->StatePipe; }
    // Frames while the state lasts (at most n), noting each sub-state met; answers the frames.
    int Run(ZVBhv_PlayerState_Attached& s, int n, std::vector<int>* subs = nullptr) {
        int f = 0;
        while (p_->GetCurrentState() == &s && f < n) {
            if (subs && (subs->empty() || subs->back() != s.SubState)) {
                subs->push_back(s.SubState);
            }
            Frame();
            ++f;
        }
        return f;
    }
    // Frames until the sub-state is reached (at most n).
    void RunTo(ZVBhv_PlayerState_Attached& s, int sub, int n = 600) {
        for (int f = 0; f < n && s.SubState != sub && p_->GetCurrentState() == &s; ++f) {
            Frame();
        }
        ASSERT_EQ(s.SubState, sub);
    }
    float Word(int w) const { return p_->Settings.Float(w); }

    sQENZVCLASS helperClass_{}, otherClass_{};
};

#define EXPECT_AT(v, X, Y, Z)                                                                      \
    do {                                                                                           \
        EXPECT_NEAR((v).x, (X), 1e-3f);                                                            \
        EXPECT_NEAR((v).y, (Y), 1e-3f);                                                            \
        EXPECT_NEAR((v).z, (Z), 1e-3f);                                                            \
    } while (0)

// --- The ladder from the bottom -------------------------------------------------------------

TEST_F(PlayerLadderTest, FromTheBottomTheLadderIsClimbedRungByRungAndLeftOntoTheLedge) {
    Offer({kLadderX, kFaceY, 0});
    std::vector<uint32_t> before(std::begin(p_->Settings.Words), std::end(p_->Settings.Words));
    Enter(PLR_STATUS_CAN_LADDERUP);
    ASSERT_EQ(p_->GetCurrentState(), &Ladder());
    // Back from the ladder's foot along its axis, turning to face it, held still.
    EXPECT_AT(p_->Position, kLadderX, kFaceY - 4.5f, 0);
    EXPECT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_HOLD);
    EXPECT_EQ(Head(), 140);
    EXPECT_NEAR(p_->TurnDuration, 0.3f, 1e-4f); // a quarter turn at 1.2 s a turn
    EXPECT_AT(Facing(), 0, 1, 0);
    EXPECT_EQ(Word(PLRSET_SMOOTHING), 10.0f);
    EXPECT_EQ(Word(PLRSET_SMOOTHING + 1), 10.0f);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED, 0u);
    EXPECT_EQ(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_TRACKING, 0u);
    EXPECT_NE(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);

    // Forward held: each cycle of a second rises 6.6 and ends snapped onto a rung.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Frame();
    ASSERT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_UP);
    EXPECT_EQ(Head(), 142);
    EXPECT_EQ(Word(PLRSET_CAM_LOOKAT_RISE), 45.0f);
    EXPECT_EQ(Word(PLRSET_CAM_LOOKAT_FALL), 45.0f);
    Frame(30);
    EXPECT_NEAR(p_->Position.z, 30 * 0.11f, 0.12f);
    std::vector<float> rungs;
    for (int f = 0; f < 600 && Ladder().SubState == ZVBHV_PLR_LADDER_UP; ++f) {
        const int loops = Ladder().LoopCount;
        Frame();
        if (Ladder().LoopCount != loops) {
            rungs.push_back(p_->Position.z);
        }
    }
    ASSERT_GE(rungs.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(rungs[i], kRung * float(i + 1), 0.12f) << i;
    }
    // The wall ends 13 over the feet early in a cycle: the rung below, and the plain get-off.
    ASSERT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_GETOFF);
    EXPECT_EQ(Head(), 143);
    EXPECT_NEAR(p_->Position.z, 7 * kRung, 1e-3f);
    // The tick the get-off ends, before standing's solver takes the feet onto the ledge.
    for (int f = 0; f < 120 && !p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].HasEnded(); ++f) {
        Frame();
    }
    Refresh();
    EXPECT_EQ(Ladder().Update60(), 0);
    EXPECT_AT(p_->Position, kLadderX, kFaceY - 4.5f + 8.0f, 7 * kRung + 13.5f);
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateStay);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Frame();
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateStay);
    // Off the ladder 8 along the axis and 13.5 up, drawn there at once; standing's first frame
    // takes the 0.17 left onto the ledge.
    EXPECT_AT(p_->Position, kLadderX, kFaceY - 4.5f + 8.0f, kTop);
    EXPECT_AT(p_->VisualPosition, kLadderX, kFaceY - 4.5f + 8.0f, kTop);
    // Standing took the ladder's mark on entering.
    EXPECT_EQ(Head(), 3);
    EXPECT_EQ(HeadEntry()->BlendIn, 0.0f);
    // Everything the ladder set is given back.
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_NE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED, 0u);
    EXPECT_NE(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_TRACKING, 0u);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_EQ(Ladder().Owner.get(), nullptr);
    for (int i = 0; i < ZVBHV_PLR_SETTINGS_WORDS; ++i) {
        if (i != PlayerScript::kCountWord) {
            EXPECT_EQ(p_->Settings.Word(i), before[size_t(i)]) << "word " << i;
        }
    }
    // On the ledge it stands.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Frame(10);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_NEAR(p_->Position.z, kTop, 0.2f);
}

TEST_F(PlayerLadderTest, ATopMetMidwayThroughACycleGetsOffHalfARungLowerWithItsOwnAnimation) {
    Offer({kMidX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_LADDERUP, {kMidX, 20, 0});
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    RunTo(Ladder(), ZVBHV_PLR_LADDER_GETOFF);
    EXPECT_EQ(Head(), 156);
    EXPECT_NEAR(p_->Position.z, 8 * kRung - 3.3333f, 1e-3f);
}

TEST_F(PlayerLadderTest, ACeilingStopsTheClimbAtTheNextRungAndForbidsStartingIt) {
    Offer({kCeilingX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_LADDERUP, {kCeilingX, 20, 0});
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Frame(3 * 60 + 30);
    EXPECT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_HOLD);
    EXPECT_EQ(Head(), 140);
    EXPECT_NEAR(p_->Position.z, 2 * kRung, 1e-3f);
    EXPECT_EQ(Ladder().CheckCeiling(), 1);
    Place({kCeilingX, kFaceY - 4.5f, kRung});
    EXPECT_EQ(Ladder().CheckCeiling(), 0);
}

TEST_F(PlayerLadderTest, ReleasedMidCycleTheClimbStopsOnTheRungAtTheCycleEnd) {
    Offer({kLadderX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_LADDERUP);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Frame(80);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Frame();
    EXPECT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_UP);
    Frame(60);
    EXPECT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_HOLD);
    EXPECT_EQ(Head(), 140);
    EXPECT_NEAR(p_->Position.z, 2 * kRung, 1e-3f);
    const float z = p_->Position.z;
    Frame(30);
    EXPECT_EQ(p_->Position.z, z);
}

// --- The ladder from the top, down and sliding -------------------------------------------------

TEST_F(PlayerLadderTest, FromTheTopTheLadderIsSteppedOntoClimbedDownSlidAndLeftOnTheFloor) {
    Offer({kLadderX, kFaceY, kTop - 10});
    Enter(PLR_STATUS_CAN_LADDERDOWN, {kLadderX, 50, kTop});
    ASSERT_EQ(p_->GetCurrentState(), &Ladder());
    // Ahead of the marker along the axis, on the ledge, turning its back to the wall.
    EXPECT_AT(p_->Position, kLadderX, kFaceY + 4.0f, kTop);
    EXPECT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_GETON_WAIT);
    EXPECT_AT(Facing(), 0, -1, 0);

    // A weapon out delays getting on.
    p_->Gear.WeaponState = 1;
    WeaponInHand(p_, ZVBHV_PLR_GEAR_WEAPON_GUN); // still wanted: the draw goes on
    Frame(20);
    EXPECT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_GETON_WAIT);
    p_->Gear.WeaponState = 0;
    WeaponInHand(p_, -1);
    Frame();
    ASSERT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_GETON);
    EXPECT_EQ(Head(), 144);
    // Stepping on: the camera turns round, and looks from 30 lower past 30 % of the animation.
    bool lowered = false, early = false;
    for (int f = 0; f < 120 && Ladder().SubState == ZVBHV_PLR_LADDER_GETON; ++f) {
        p_->Camera.ExtraHeight = 0.0f;
        p_->Camera.Flags2 &= ~uint32_t(ZVBHV_PLR_CAM2_TURNBACK);
        const float t = HeadEntry()->Time / HeadEntry()->Duration;
        p_->GetCurrentState()->Update60();
        if (Ladder().SubState != ZVBHV_PLR_LADDER_GETON) {
            break;
        }
        EXPECT_NE(p_->Camera.Flags2 & ZVBHV_PLR_CAM2_TURNBACK, 0u);
        EXPECT_EQ(Word(PLRSET_CAM_LOOKAT_RISE), 20.0f);
        lowered |= p_->Camera.ExtraHeight == -30.0f;
        early |= t < 0.25f && p_->Camera.ExtraHeight != 0.0f;
        p_->Anim.Update(kTick);
    }
    EXPECT_TRUE(lowered);
    EXPECT_FALSE(early);
    // On the rung under the edge, facing the ladder.
    ASSERT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_HOLD);
    EXPECT_EQ(Head(), 140);
    EXPECT_AT(p_->Position, kLadderX, kFaceY - 4.5f, 8 * kRung);
    EXPECT_AT(Facing(), 0, 1, 0);
    EXPECT_EQ(Word(PLRSET_SMOOTHING), 1.0f);

    // Back held gently: one rung down a cycle.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -0.4f);
    Frame();
    ASSERT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_DOWN);
    EXPECT_EQ(Head(), 145);
    const float z0 = p_->Position.z;
    Frame(30);
    EXPECT_NEAR(p_->Position.z, z0 - 30 * 0.11f, 0.12f);
    EXPECT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_DOWN);

    // Pushed hard: the slide starts at four times the speed of the animation in its head.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    RunTo(Ladder(), ZVBHV_PLR_LADDER_SLIDESTART, 5);
    EXPECT_EQ(Head(), 146);
    EXPECT_EQ(Ladder().DescentFactor, 4.0f);
    const float z1 = p_->Position.z;
    const float duration = HeadEntry()->Duration;
    Frame();
    EXPECT_NEAR(z1 - p_->Position.z, 6.6f / duration / 60.0f * 4.0f, 1e-3f);
    RunTo(Ladder(), ZVBHV_PLR_LADDER_SLIDE, 60);
    EXPECT_EQ(Word(PLRSET_CAM_LOOKAT_RISE), 2.0f);
    EXPECT_EQ(Word(PLRSET_CAM_LOOKAT_FALL), 2.0f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerLadderTest, ASlideGrowsToSevenTimesTheDescentStopsSoonAfterReleaseAndEndsOnTheFloor) {
    Offer({kLadderX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_LADDERUP);
    Place({kLadderX, kFaceY - 4.5f, 150});
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    RunTo(Ladder(), ZVBHV_PLR_LADDER_SLIDE, 90);
    // The boost grows 0.1 a tick and holds at 3 from the thirtieth.
    std::vector<float> boost;
    for (int f = 0; f < 32; ++f) {
        const float z = p_->Position.z;
        Frame();
        ASSERT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_SLIDE) << "the floor came too soon";
        boost.push_back(Ladder().SlideBoost);
        EXPECT_NEAR(z - p_->Position.z, 6.6f / HeadEntry()->Duration / 60.0f * (4 + boost.back()),
                    1e-3f);
    }
    EXPECT_NEAR(boost[0], 0.1f, 1e-5f);
    EXPECT_NEAR(boost[28], 2.9f, 1e-4f);
    EXPECT_NEAR(boost[29], 3.0f, 1e-5f);
    EXPECT_EQ(boost[31], 3.0f);

    // Released: stopped at the next step, snapped onto its rung, with the stop animation.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    RunTo(Ladder(), ZVBHV_PLR_LADDER_SLIDESTOP, 5);
    EXPECT_EQ(Head(), 148);
    EXPECT_EQ(Ladder().DescentFactor + Ladder().SlideBoost, 0.0f);
    const float z = p_->Position.z;
    EXPECT_NEAR(std::remainder(z, kRung), 0.0f, 1e-3f);
    RunTo(Ladder(), ZVBHV_PLR_LADDER_HOLD, 60);
    EXPECT_EQ(Head(), 140);
    EXPECT_EQ(p_->Position.z, z);

    // Down again to the floor: within 2 over it the descent ends in standing, the moves still.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    float last = z;
    for (int f = 0; f < 600 && p_->GetCurrentState() == &Ladder(); ++f) {
        last = p_->Position.z;
        Frame();
    }
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_LE(last, 2.0f + 1.5f);
    EXPECT_GE(p_->Position.z, 0.0f);
    EXPECT_EQ(p_->CondMoveBackwardPressed.Get(), ZVBHV_CONDITION_FALSE);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerLadderTest, BackAndForwardTogetherTurnADescentUpwardsAtTheNextStep) {
    Offer({kLadderX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_LADDERUP);
    Place({kLadderX, kFaceY - 4.5f, 4 * kRung});
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -0.4f);
    RunTo(Ladder(), ZVBHV_PLR_LADDER_DOWN, 3);
    // A stick cannot hold both: forward is forced beside back, tick by tick.
    for (int f = 0; f < 120 && Ladder().SubState == ZVBHV_PLR_LADDER_DOWN; ++f) {
        Refresh();
        p_->CondMoveForwardPressed.Set(ZVBHV_CONDITION_TRUE);
        EXPECT_EQ(Ladder().Update60(), 0);
        p_->Anim.Update(kTick);
    }
    EXPECT_EQ(Ladder().SubState, ZVBHV_PLR_LADDER_UP);
    EXPECT_EQ(Head(), 142);
    // Not on the rung it started from, on a step: at the end of the cycle, a rung lower.
    EXPECT_NEAR(p_->Position.z, 3 * kRung, 1e-3f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

// --- Dropping off, and states with nothing to climb ------------------------------------------

TEST_F(PlayerLadderTest, AHitWhileClimbingDropsIntoTheVerticalFall) {
    for (ZVBhv_PlayerState_Attached* s :
         {static_cast<ZVBhv_PlayerState_Attached*>(&p_->StateLadder),
          static_cast<ZVBhv_PlayerState_Attached*>(&p_->StatePipe)}) {
        const bool pipe = s == &p_->StatePipe;
        Offer({pipe ? kPipeX : kLadderX, kFaceY, 0});
        Enter(pipe ? PLR_STATUS_CAN_PIPEUP : PLR_STATUS_CAN_LADDERUP,
              {pipe ? kPipeX : kLadderX, 20, 0});
        ASSERT_EQ(p_->GetCurrentState(), s);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
        Frame(40);
        p_->LastShot.Damage = 0.1f;
        p_->HitDelay = -1.0f;
        p_->StatusFlags |= PLR_STATUS_SHOTPENDING;
        Frame();
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateFallS);
        EXPECT_NEAR(p_->Life.Get(), 90.0f, 1e-3f);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        p_->Life.life = 100.0f;
        p_->SetState(&p_->StateStay, 0);
    }
}

TEST_F(PlayerLadderTest, EnteredWithNothingToClimbEitherStateTracesOnceAndStandsNextTick) {
    struct Case {
        const char* name;
        std::function<void()> offer;
    };
    const Case cases[] = {
        {"no helper", [] { ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr; }},
        {"not a helper",
         [this] {
             Offer({kLadderX, kFaceY, 0}, &otherClass_);
         }},
        {"no owner",
         [this] {
             Offer({kLadderX, kFaceY, 0});
             plrPendingSetLinks(nullptr, nullptr, nullptr);
         }},
        {"over a void",
         [this] {
             Offer({kVoidX, 0, 30});
         }},
    };
    for (const Case& c : cases) {
        for (uint32_t request :
             {uint32_t(PLR_STATUS_CAN_LADDERUP), uint32_t(PLR_STATUS_CAN_LADDERDOWN),
              uint32_t(PLR_STATUS_CAN_PIPEUP)}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(request));
            ZVBhv_PlayerState* s = request == PLR_STATUS_CAN_PIPEUP
                                       ? static_cast<ZVBhv_PlayerState*>(&Pipe())
                                       : &Ladder();
            c.offer();
            TraceRecorder trace;
            Enter(request, {5, 10, 0});
            ASSERT_EQ(p_->GetCurrentState(), s);
            EXPECT_EQ(trace.lines().size(), 1u);
            EXPECT_AT(p_->Position, 5, 10, 0);
            Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
            Refresh();
            p_->StatusFlags |= request;
            EXPECT_EQ(s->Update60(), ZVBHV_PLR_STATE_SWITCHED);
            EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
            // Standing must not take the frame's request straight back.
            EXPECT_EQ(p_->StatusFlags & request, 0u);
            EXPECT_EQ(p_->StateLadder.CheckConditions(), 1);
            EXPECT_EQ(p_->StatePipe.CheckConditions(), 1);
            EXPECT_EQ(p_->CondMoveForwardPressed.Get(), ZVBHV_CONDITION_FALSE);
            EXPECT_AT(p_->Position, 5, 10, 0);
            EXPECT_EQ(trace.lines().size(), 1u);
            EXPECT_EQ(Word(PLRSET_SMOOTHING), 1.0f);
            Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        }
    }
}

TEST_F(PlayerLadderTest, TheLadderDestroyedUnderTheClimberHandsItBackToStanding) {
    sQENOBJECT* owner = Offer({kLadderX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_LADDERUP);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Frame(20);
    const float z = p_->Position.z;
    qenOB_Destroy(owner);
    qenOB_FlushDestroyQueue();
    plrPendingSetLinks(nullptr, nullptr, nullptr);
    EXPECT_EQ(Ladder().Owner.get(), nullptr);
    Frame();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_NEAR(p_->Position.z, z, 0.5f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

// --- The rung geometry -----------------------------------------------------------------------

TEST_F(PlayerLadderTest, TheFeetSnapToTheNearestRungAndAreOnAStepInItsLowerThirtyPercent) {
    Offer({kLadderX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_LADDERUP);
    struct Case {
        float z, snapped;
        int onStep;
    };
    // Heights over the floor at z = 0; a rung is 6.6666 and its lower 30 % is 2.0.
    for (const Case c :
         {Case{0.5f, 0, 1}, Case{1.9f, 0, 1}, Case{2.1f, 0, 0}, Case{3.3f, 0, 0},
          Case{3.4f, kRung, 0}, Case{6.0f, kRung, 0}, Case{6.8f, kRung, 1}, Case{9.9f, kRung, 0},
          Case{10.1f, 2 * kRung, 0}, Case{40.5f, 6 * kRung, 1}}) {
        SCOPED_TRACE(c.z);
        Place({kLadderX, kFaceY - 4.5f, c.z});
        EXPECT_EQ(Ladder().IsOnLadderStep(), c.onStep);
        Ladder().SnapPosToLadder();
        EXPECT_NEAR(p_->Position.z, c.snapped, 1e-3f);
    }
    // Over no floor the height is kept and no step is found.
    Place({kVoidX, 0, 30});
    EXPECT_EQ(Ladder().IsOnLadderStep(), 0);
    Ladder().SnapPosToLadder();
    EXPECT_EQ(p_->Position.z, 30.0f);
}

// --- The pipe --------------------------------------------------------------------------------

TEST_F(PlayerLadderTest, APipeIsClimbedHandOverHandAndLeftCrouchedOnItsWallsTop) {
    Offer({kPipeX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_PIPEUP, {kPipeX, 20, 0});
    ASSERT_EQ(p_->GetCurrentState(), &Pipe());
    EXPECT_AT(p_->Position, kPipeX, kFaceY - 6.0f, 0);
    EXPECT_EQ(Head(), 176);
    EXPECT_NE(p_->ControlFlags & PLR_CONTROL_NOSHADOW, 0u);
    EXPECT_EQ(ZVBhv_PlayerState_Pipe::LoopCount, 0);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Frame();
    ASSERT_EQ(Pipe().SubState, ZVBHV_PLR_LADDER_UP);
    EXPECT_EQ(Head(), 177);
    // A fixed 0.11 a tick, never snapped, until the wall ends 17.5 over the feet.
    const float z = p_->Position.z;
    Frame(100);
    EXPECT_NEAR(p_->Position.z - z, 100 * 0.11f, 1e-3f);
    RunTo(Pipe(), ZVBHV_PLR_LADDER_GETOFF);
    EXPECT_EQ(Head(), 178);
    const float top = p_->Position.z;
    EXPECT_GT(top + 17.5f, kPipeTop);
    EXPECT_LT(top + 17.5f - 0.11f, kPipeTop);
    Run(Pipe(), 120);
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateStayC);
    // 6 along the axis and 17.8 up; the crouch's first frame takes what is left onto the top.
    EXPECT_AT(p_->Position, kPipeX, kFaceY, kPipeTop);
    EXPECT_NEAR(top + 17.8f, kPipeTop, 0.5f);
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_CROUCH);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerLadderTest, OffAPipeAlongXTheFigureStepsOntoTheTopAlongItsAxis) {
    sQENOBJECT* owner = Offer({kXWallX, kXWallY, 0});
    // The marker's second axis towards its wall: +x.
    sMTHMATRIX43& m = owner->pVTable->GetXFormPtr(owner)->Ref;
    m.m[0][0] = 0, m.m[0][1] = -1, m.m[0][2] = 0;
    m.m[1][0] = 1, m.m[1][1] = 0, m.m[1][2] = 0;
    Enter(PLR_STATUS_CAN_PIPEUP, {kXWallX - 10, kXWallY, 0});
    ASSERT_EQ(p_->GetCurrentState(), &Pipe());
    EXPECT_AT(p_->Position, kXWallX - 6.0f, kXWallY, 0);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    RunTo(Pipe(), ZVBHV_PLR_LADDER_GETOFF);
    Run(Pipe(), 120);
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateStayC);
    EXPECT_AT(p_->Position, kXWallX, kXWallY, kPipeTop);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerLadderTest, APipeSlidesStraightAwayAtItsWordsSpeedAndHasNoCeilingTest) {
    Offer({kPipeX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_PIPEUP, {kPipeX, 20, 0});
    Place({kPipeX, kFaceY - 6.0f, 25});
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -0.4f);
    Frame();
    ASSERT_EQ(Pipe().SubState, ZVBHV_PLR_LADDER_DOWN);
    EXPECT_EQ(Head(), 179);
    float z = p_->Position.z;
    Frame();
    EXPECT_NEAR(z - p_->Position.z, 0.1f, 1e-4f); // word 1180 at factor 1
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    Frame(2);
    ASSERT_EQ(Pipe().SubState, ZVBHV_PLR_LADDER_SLIDE);
    EXPECT_EQ(Head(), 180);
    z = p_->Position.z;
    const float boost = Pipe().SlideBoost;
    Frame();
    EXPECT_NEAR(z - p_->Position.z, 0.1f * (4.0f + boost + 0.1f), 1e-4f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Frame();
    EXPECT_EQ(Pipe().SubState, ZVBHV_PLR_LADDER_SLIDESTOP);
    EXPECT_EQ(Head(), 181);
    RunTo(Pipe(), ZVBHV_PLR_LADDER_HOLD, 60);
    EXPECT_EQ(Head(), 176);
}

TEST_F(PlayerLadderTest, APipeDescentReleasedMidCycleStopsAtTheCyclesEnd) {
    Offer({kPipeX, kFaceY, 0});
    Enter(PLR_STATUS_CAN_PIPEUP, {kPipeX, 20, 0});
    Place({kPipeX, kFaceY - 6.0f, 30});
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -0.4f);
    Frame();
    ASSERT_EQ(Pipe().SubState, ZVBHV_PLR_LADDER_DOWN);
    // Half way through the second hand over hand.
    Frame(89);
    ASSERT_EQ(Pipe().SubState, ZVBHV_PLR_LADDER_DOWN);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Frame();
    EXPECT_EQ(Pipe().SubState, ZVBHV_PLR_LADDER_DOWN);
    int frames = 0;
    while (Pipe().SubState == ZVBHV_PLR_LADDER_DOWN && frames < 60) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Pipe().SubState, ZVBHV_PLR_LADDER_HOLD);
    EXPECT_NEAR(frames, 30, 2);
}

} // namespace
