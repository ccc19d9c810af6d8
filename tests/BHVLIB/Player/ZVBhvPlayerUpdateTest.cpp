// The player's frame: its steps in order, the fixed ticks and their accumulator, state
// switching inside a tick, god mode, the per-frame bits and the development free camera.

#include <gtest/gtest.h>

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <algorithm>
#include <cstring>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "CORE/Input/Inp.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "PlayerFixture.h"
#include "support/RopeBodyFake.h"
#include "support/TargetFakes.h"
#include "support/WorldBuilder.h"

namespace {

class PlayerUpdateTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        LogHandOvers(gm_);
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        Load(script_);
        BeforePlayer();
        p_ = Player();
        // A temperature held below the maximum shows its indicator at every solve: the mark of
        // a solve in the log.
        p_->Temperature = 0.5f;
        p_->GetSettings().SetFloat(PLRSET_TEMP_DRIFT, 0.0f);
        // The HUD keeps showing a switched-on helper's record: the targeting asks after it
        // before the ticks, and again in its pass.
        helper_ = Attach<FakeProp>(Object(5), helperClass_);
        helper_->cls = &helperClass_;
        ZVBhv_HUDTarget& shown = ZVBhv_GameManager::HUD.Target;
        shown.Current = {};
        shown.Current.ActionType = BHL_ACTION_TYPE_NONE;
        shown.Current.pHelper = helper_;
        rec_.Answer("Helper.Flags", 2.0f);
        KeepShown(gm_, true);
        // The spy camera is out: the gear's device step reads its battery once a tick, the
        // mark of the gear's tick in the log.
        p_->Gear.AddDevice(ZVBHV_PLR_GEAR_DEVICE_SPYCAM);
        p_->Gear.DeviceState = ZVBHV_PLR_GEAR_DS_USE;
        p_->Gear.CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_SPYCAM;
        p_->Gear.Flags |= ZVBHV_PLR_GEAR_DEVICEREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED;
        rec_.Answer(kGearTick, 1.0f);
        rec_.log.clear();
    }
    static constexpr const char* kGearTick = "SpyCam.GetLife";
    static constexpr const char* kSolve = "HUD.DisplayTemperature(0.500)";
    static constexpr const char* kStillActive = "Helper.Flags";
    // Objects made before the player's are registered in its world.
    virtual void BeforePlayer() {}
    void TearDown() override {
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::HUD.Target = {};
        PlayerTest::TearDown();
    }
    // The controller button the current configuration gives a logical button first.
    static int Mapped(ZVBHV_INPUT_BUTTON_TYPE button) {
        return ZVBhv_GameManager::Input.GetConfig()->Button[button].Buttons[0];
    }
    // Holds (just touched) or lets go of a logical button on pad 0 or on a controller copy.
    static void Press(ZVBHV_INPUT_BUTTON_TYPE button, bool on,
                      sINPCONTROLER& pad = inpControlers[0]) {
        pad.buttons[Mapped(button)] = on ? INP_BIT_HELD | INP_BIT_TOUCHED : 0;
    }
    int Frame(float dt) {
        rec_.log.clear();
        Update(p_->GetObject(), dt);
        HudSeen();
        return int(std::count(rec_.log.begin(), rec_.log.end(), kSolve));
    }
    // The log between two entries (both left out).
    std::vector<std::string> Between(const std::string& from, const std::string& to) const {
        auto a = std::find(rec_.log.begin(), rec_.log.end(), from);
        auto b = std::find(a, rec_.log.end(), to);
        return a == rec_.log.end() ? std::vector<std::string>{}
                                   : std::vector<std::string>(a + 1, b);
    }

    PlayerScript script_;
    GameManagerRecorder gm_;
    ZVBhv_Player* p_ = nullptr;
    sQENZVCLASS helperClass_ = fakeClassOf<FakeProp>(BHVCLASS_Helper);
    FakeProp* helper_ = nullptr;
};

TEST_F(PlayerUpdateTest, AFrameRunsItsStepsInOrder) {
    // A hanging rope held by no node only updates its body.
    FakeRopeBody::Owned rope = FakeRopeBody::Make(Object(3), 1);
    rope->onUpdate = [this](float) { rec_.Log("Rope.OnUpdate"); };
    p_->pRope = rope.get();
    p_->RopeState = PLR_ROPE_HANGING;
    p_->Target.Charge = 0.5f;
    ZVBhv_GameManager::HUD.Target.Visibility = -1.0f;
    EXPECT_EQ(Frame(1.0f / 60), 1);
    // The targeting's pass gave the HUD the player's visibility.
    EXPECT_EQ(ZVBhv_GameManager::HUD.Target.Visibility, 0.0f);
    p_->pRope = nullptr;
    const std::vector<std::string> want = {
        kStillActive,
        // the first state's tick (the best weapon, then standing), then the gear's
        kGearTick, kSolve,
        // after the ticks (the idle body search and the splashes leave no record)
        "ShowObject.Update",
        // the targeting's pass
        kStillActive, "HUD.SetTargetInfo:25", "Rope.OnUpdate", "HUDEx.Battery.Set(1.0000)",
        "Inventory.Update:1", "HUDEx.Alert.Set:0"};
    EXPECT_EQ(rec_.log, want);
    // No takedown was possible: its charge is gone.
    EXPECT_EQ(p_->Target.Charge, 0.0f);
}

// With an item in the hand its aim (asking the gear which item it is) follows the rope's update;
// with the arc shown it is computed from the gear's aiming ray, last in the frame.
TEST_F(PlayerUpdateTest, AHeldItemIsAimedAndItsArcComputedLateInTheFrame) {
    Frame(1.0f / 60);
    p_->ThrowFields[0] = 1;
    ZVBhv_GameManager::HUD.ThrowingCurve.Curve.Extra = 1.0f;
    p_->Gear.HeldThrowable = Object(2);
    // Out of the None step, which lets go of what the hand held.
    p_->Gear.WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    // No camera: the aiming ray stays the one given here.
    p_->Camera.CameraData = nullptr;
    ZVBhv_PlayerGear::WeaponHit = {};
    ZVBhv_PlayerGear::WeaponHit.Start = {1, 2, 3};
    ZVBhv_PlayerGear::WeaponHit.Direction = {0, -1, 0};
    ZVBhv_PlayerGear::WeaponHit.HitPoint = {1, -5, 3};
    ZVBhv_PlayerGear::WeaponHit.BestParam = 7.0f;
    Frame(1.0f / 60);
    const sQENHITRAY arc = ZVBhv_GameManager::HUD.ThrowingCurve.Hit;
    ZVBhv_GameManager::HUD.ThrowingCurve = {};
    ZVBhv_PlayerGear::WeaponHit = {};
    EXPECT_EQ(arc.Start.y, 2.0f);
    EXPECT_EQ(arc.BestParam, 7.0f);
    // Nothing of the frame follows the alert.
    EXPECT_EQ(rec_.log.back(), "HUDEx.Alert.Set:0");
}

TEST_F(PlayerUpdateTest, TicksFollowTheClampedFrameTime) {
    EXPECT_EQ(Frame(1.0f / 60), 1);
    EXPECT_EQ(p_->TickAccumulator, 0.0f);
    EXPECT_EQ(Frame(0.001f), 1);
    EXPECT_EQ(Frame(0.5f), 8);

    // During a takedown the frame time is used as it comes: a short frame is not raised to a
    // tick. (A long one runs the takedown's own slow motion, its test's matter.)
    p_->SetState(&p_->StateFatality, 0);
    p_->TickAccumulator = 0.0f;
    EXPECT_EQ(Frame(0.01f), 0);
    EXPECT_FLOAT_EQ(p_->TickAccumulator, 0.01f);
    ZVBehaviour::SetTElapseCoef(1.0f);

    // So during a scripted animation.
    p_->SetState(&p_->StateStay, 0);
    DELMORANM_SYSTEM custom{};
    p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_CUSTOM].Reset(&custom);
    p_->TickAccumulator = 0.0f;
    EXPECT_EQ(Frame(0.01f), 0);

    p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_CUSTOM].Reset(nullptr);
    p_->StatusFlags |= PLR_STATUS_RESETTICKS;
    p_->TickAccumulator = 0.01f;
    EXPECT_EQ(Frame(1.0f / 60), 1);
    EXPECT_EQ(p_->TickAccumulator, 0.0f);
}

TEST_F(PlayerUpdateTest, AStateThatSwitchesRunsItsSuccessorInTheSameTick) {
    RecordingState a(rec_, "A"), b(rec_, "B");
    a.SetPlayer(p_);
    b.SetPlayer(p_);
    p_->SetState(&a, 0);
    a.answers = {2};
    a.switchTo = &b;
    b.answers = {0};
    EXPECT_EQ(Frame(1.0f / 60), 1);
    const std::vector<std::string> tick = {"A.Update60", "A.Shut",     "B.Init",
                                           kGearTick,    "B.Update60", kGearTick};
    EXPECT_EQ(Between(kStillActive, kSolve), tick);
    // The new state's frame runs after the ticks.
    EXPECT_EQ(Between(kSolve, "ShowObject.Update"), std::vector<std::string>{"B.Update"});
    EXPECT_EQ(a.nextAtShut, &b);
}

TEST_F(PlayerUpdateTest, SetStateWithAndWithoutForce) {
    RecordingState a(rec_, "A");
    a.SetPlayer(p_);
    p_->SetState(&a, 0);
    rec_.log.clear();
    ZVBhv_PlayerState::bCanEquipWeapon = 1;
    p_->SetState(&a, 0);
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(ZVBhv_PlayerState::bCanEquipWeapon, 1);
    p_->SetState(&a, 1);
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"A.Shut", "A.Init"}));
    EXPECT_EQ(p_->GetPreviousState(), &a);
    EXPECT_EQ(p_->GetCurrentState(), &a);
    EXPECT_EQ(ZVBhv_PlayerState::bCanEquipWeapon, 0);

    // Without a state the ticks run no state and no gear, but still the solver.
    p_->SetState(nullptr, 0);
    EXPECT_EQ(p_->GetPreviousState(), &a);
    EXPECT_EQ(Frame(1.0f / 60), 1);
    EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "Gear.Update60WeaponNone"), 0);
    EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "State.SearchNPCs"), 0);
    EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "A.Update60"), 0);
}

TEST_F(PlayerUpdateTest, AFrozenCameraRunsAloneAndAPlayedMessageEndsTheFrame) {
    p_->Camera.State = ZVBHV_PLR_CAM_FROZEN;
    p_->Camera.FreezeData.Duration = 10.0f;
    p_->Camera.FreezeData.Elapsed = 0.0f;
    p_->TickAccumulator = 0.01f;
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
    Frame(0.1f);
    // The camera's frame is its dispatch (the frozen turn, over the whole frame time) and the
    // end-of-frame clears; nothing else of the player runs.
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_FLOAT_EQ(p_->Camera.FreezeData.Elapsed, 0.1f);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_FROZEN);
    EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOCUPBOARD, 0u);
    EXPECT_FLOAT_EQ(p_->TickAccumulator, 0.01f);

    p_->Camera.State = ZVBHV_PLR_CAM_STATE(0);
    // An automatic message starts.
    p_->ControlFlags |= PLR_CONTROL_AUTORADIO;
    p_->MsgAvailable = 2;
    p_->HitDelay = 1.0f;
    p_->SetMouthOpen(0.5f);
    Frame(0.1f);
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(p_->PlayMessageStep, 1);
    EXPECT_FLOAT_EQ(p_->TickAccumulator, 0.01f);
    EXPECT_FLOAT_EQ(p_->HitDelay, 1.0f);
    EXPECT_EQ(p_->GetMouthOpen(), 0.0f);
}

TEST_F(PlayerUpdateTest, GodModeTouchedTwiceRestoresTheCollisionFlag) {
    sQENOBJECT* o = p_->GetObject();
    // Each frame's touch is consumed by the question, so every frame touches again.
    const auto frame = [this] {
        Press(ZVBHV_INPUT_BUTTON_GODMODE, true);
        Frame(1.0f / 60);
    };
    frame();
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_GODMODE, 0u); // not allowed
    bhvGlobalFlags |= BHV_GFLAG_GODMODE;
    frame();
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_GODMODE, PLR_CONTROL_GODMODE);
    EXPECT_EQ(o->Flags & 0x2u, 0x2u);
    frame();
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_GODMODE, 0u);
    EXPECT_EQ(o->Flags & 0x2u, 0u);
}

TEST_F(PlayerUpdateTest, ButtonEdgesSetTheInputBitsAndThePerFrameBitsAreCleared) {
    Press(ZVBHV_INPUT_BUTTON_CROUCH, true);
    Press(ZVBHV_INPUT_BUTTON_EQUIP, true);
    p_->InputFlags = PLR_INPUT_DEVICETOUCHED;
    // Without the custom and reset requests, which start a state of their own.
    const uint32_t statusSet = 0xffffffffu & ~(PLR_STATUS_RESETTICKS | PLR_STATUS_CUSTOMREQUEST);
    const uint32_t controlSet = 0xffffffffu & ~(PLR_CONTROL_SOLVERFROZEN |
                                                PLR_CONTROL_CUSTOMCAMERA | PLR_CONTROL_SCRIPTRESET);
    p_->StatusFlags = statusSet;
    p_->ControlFlags = controlSet;
    p_->pHint = p_;
    EXPECT_EQ(Frame(1.0f / 60), 1);
    EXPECT_EQ(p_->InputFlags, PLR_INPUT_CROUCHTOGGLE | PLR_INPUT_EQUIPTOUCHED);
    // Per frame: 0x100, the possibility bits and 0x80000000; 0x80 and the one-frame
    // requests; 0x40 (unseen this frame) by the entities; 0x800000 (immobilized) at the
    // frame's end. The third-person camera lets shakes through (0x10000) and, with its eye
    // clear of the body, shows the figure (0x20). The targeting takes back the search request
    // (0x200) while no search is shown, and the body-search request (0x20000000).
    const uint32_t statusCleared = 0x20 | 0x100 | 0x200 | 0x400 | 0x1000 | 0x2000 | 0x4000 |
                                   0x8000 | 0x10000 | 0x40000 | 0x80000 | 0x800000 | 0x2000000 |
                                   0x80000000u;
    const uint32_t controlCleared = 0x40 | 0x80 | 0x2000 | 0x4000 | 0x10000 | 0x20000 | 0x40000 |
                                    0x80000 | 0x800000 | 0x20000000;
    EXPECT_EQ(p_->StatusFlags, statusSet & ~statusCleared);
    // The solve finds no shadow underfoot, and the temperature is under its maximum.
    EXPECT_EQ(p_->ControlFlags,
              controlSet & ~controlCleared & ~(PLR_CONTROL_INSHADOW | PLR_CONTROL_HOTTEST));
    EXPECT_EQ(p_->pHint.get(), nullptr);

    // A frozen solver and a scripted camera skip the solver steps, and the latter the camera.
    p_->ControlFlags = PLR_CONTROL_SOLVERFROZEN;
    EXPECT_EQ(Frame(1.0f / 60), 0);
    p_->ControlFlags = PLR_CONTROL_CUSTOMCAMERA;
    EXPECT_EQ(Frame(1.0f / 60), 0);
}

TEST_F(PlayerUpdateTest, BigHeadsFollowTheCheatEveryFrame) {
    ZVBhv_GameManager::Cheats = ZVBHV_GM_CHEAT_BIGHEADS;
    Frame(1.0f / 60);
    EXPECT_EQ(SetHeadsSizeCheat(1.0f), 2.0f);
    ZVBhv_GameManager::Cheats = 0;
    SetHeadsSizeCheat(2.0f);
    Frame(1.0f / 60);
    EXPECT_EQ(SetHeadsSizeCheat(1.0f), 1.0f);
}

sQENOBJ_CAMERA gView;

TEST_F(PlayerUpdateTest, TheFreeCameraTogglesOncePerPressAndFliesInsteadOfThePlayer) {
    bhvGlobalFlags |= BHV_GFLAG_FLYCAM;
    p_->Camera.CameraData = &gView;
    Frame(1.0f / 60);
    EXPECT_EQ(rec_.log.front(), kStillActive); // normal play
    ZVBhv_GameManager::HUDEx.Show();
    hud_.Reset();

    const auto hold = [](bool on) {
        for (int b = ZVBHV_INPUT_BUTTON_ACTION; b <= ZVBHV_INPUT_BUTTON_CROUCH; ++b) {
            Press(ZVBHV_INPUT_BUTTON_TYPE(b), on);
        }
    };
    hold(true);
    Frame(1.0f / 60);
    EXPECT_EQ(rec_.log, std::vector<std::string>{"HUDEx.Hide"});
    EXPECT_FLOAT_EQ(gView.From.z, 6.0f);
    EXPECT_FLOAT_EQ(gView.Fov, 0.96f);
    Frame(1.0f / 60); // still held: no second toggle
    EXPECT_TRUE(rec_.log.empty());

    // Full deflection of the move stick, pushed up (positive y): 50 units forward (yaw 0:
    // along x).
    const int move = ZVBhv_GameManager::Input.GetConfig()->Axe[ZVBHV_INPUT_AXE_MOVE];
    inpControlers[0].sticks[move][INP_STICK_Y] = 1.0f;
    Frame(0.5f);
    EXPECT_FLOAT_EQ(gView.From.x, 50.0f);
    EXPECT_FLOAT_EQ(gView.At.x, 51.0f);
    Press(ZVBHV_INPUT_BUTTON_MENU1, true); // moves up instead
    Frame(0.5f);
    EXPECT_FLOAT_EQ(gView.From.x, 50.0f);
    EXPECT_FLOAT_EQ(gView.From.z, 56.0f);
    inpControlers[0].sticks[move][INP_STICK_Y] = 0.0f;

    Press(ZVBHV_INPUT_BUTTON_SLOT1, true);
    for (int i = 0; i < 4; ++i) {
        Frame(1.0f);
    }
    EXPECT_FLOAT_EQ(gView.Fov, 3.0f);
    Press(ZVBHV_INPUT_BUTTON_SLOT1, false);
    Press(ZVBHV_INPUT_BUTTON_SLOT0, true);
    for (int i = 0; i < 4; ++i) {
        Frame(1.0f);
    }
    EXPECT_FLOAT_EQ(gView.Fov, 0.2f);

    hold(false);
    Frame(1.0f / 60);
    EXPECT_TRUE(rec_.log.empty());
    hold(true);
    Frame(1.0f / 60);
    ASSERT_GE(rec_.log.size(), 2u);
    EXPECT_EQ(rec_.log[0], "HUDEx.Show");
    EXPECT_EQ(rec_.log[1], kStillActive);
}

// A room whose only face is the wall at x = 40, in front of the free camera's start.
class PlayerFreeCameraWallTest : public PlayerUpdateTest {
protected:
    void BeforePlayer() override {
        WorldBuilder w;
        const float mn[3] = {-200, -200, -200}, mx[3] = {40, 200, 200};
        w.Zone(mn, mx, ISP_ZONE_PORTAL, WorldBuilder::kMaxX);
        w.CellPerZone();
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
    }
    void TearDown() override {
        qenISP_BVT_EndGame();
        PlayerUpdateTest::TearDown();
    }
};

TEST_F(PlayerFreeCameraWallTest, AMoveIntoAWallIsUndone) {
    bhvGlobalFlags |= BHV_GFLAG_FLYCAM;
    p_->Camera.CameraData = &gView;
    for (int b = ZVBHV_INPUT_BUTTON_ACTION; b <= ZVBHV_INPUT_BUTTON_CROUCH; ++b) {
        Press(ZVBHV_INPUT_BUTTON_TYPE(b), true);
    }
    Frame(1.0f / 60);
    const int move = ZVBhv_GameManager::Input.GetConfig()->Axe[ZVBHV_INPUT_AXE_MOVE];
    inpControlers[0].sticks[move][INP_STICK_Y] = 1.0f; // 50 units forward: through the wall
    Frame(1.0f / 60);
    EXPECT_FLOAT_EQ(gView.From.x, 0.0f);
    EXPECT_FLOAT_EQ(gView.At.x, 1.0f);
    inpControlers[0].sticks[move][INP_STICK_Y] = -1.0f; // away from it: free
    Frame(1.0f / 60);
    EXPECT_FLOAT_EQ(gView.From.x, -50.0f);
    inpControlers[0].sticks[move][INP_STICK_Y] = 0.5f; // back, short of the wall
    Frame(1.0f / 60);
    Frame(1.0f / 60);
    EXPECT_FLOAT_EQ(gView.From.x, 0.0f);
}

} // namespace
