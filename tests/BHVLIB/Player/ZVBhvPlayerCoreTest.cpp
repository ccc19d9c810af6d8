// The player's facing, free and dodge modes, its pad copy, its conditions and the operations its
// states share.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_GL.h"
#include "PlayerFixture.h"
#include "support/TraceRecorder.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// A state with nothing of its own: the base class's operations on the test's player.
class BareState : public ZVBhv_PlayerState {};

class PlayerCoreTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        ZVBehaviour::SetTElapseCoef(1.0f);
        Load(script_);
        p_ = Player();
        ZVBHV_PLR_SETTINGS& s = p_->GetSettings();
        s.SetFloat(PLRSET_SECTOR_FORWARD, 1.0f);
        s.SetFloat(PLRSET_SECTOR_BACKWARD, 1.0f);
        s.SetFloat(PLRSET_SECTOR_CLIMBFORWARD, 2.0f);
        s.SetFloat(PLRSET_SECTOR_CLIMBBACKWARD, 2.0f);
        p_->Life.life = 100.0f;
        state_.SetPlayer(p_);
        rec_.log.clear();
    }
    void TearDown() override {
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_Condition::sFlags = 0;
        ZVBehaviour::SetTElapseCoef(1.0f);
        plrPendingSetSearchable(nullptr);
        ZVBhv_GameManager::PlayerData.Difficulty = 0;
        PlayerTest::TearDown();
    }
    // Holds (just touched) or lets go of a logical button on pad 0.
    static void Hold(ZVBHV_INPUT_BUTTON_TYPE button, bool on = true) {
        const ZVBHV_INPUT_BUTTONMAP& map = ZVBhv_GameManager::Input.GetConfig()->Button[button];
        ASSERT_GT(map.Count, 0);
        inpControlers[0].buttons[map.Buttons[0]] = on ? INP_BIT_HELD | INP_BIT_TOUCHED : 0;
    }
    static void Stick(ZVBHV_INPUT_AXE_TYPE axe, float x, float y) {
        const int s = ZVBhv_GameManager::Input.GetConfig()->Axe[axe];
        inpControlers[0].sticks[s][INP_STICK_X] = x;
        inpControlers[0].sticks[s][INP_STICK_Y] = y;
        inpControlers[0].sticks[s][2] = std::sqrt(x * x + y * y);
    }
    // A new frame's reading of the pad.
    void Refresh() {
        p_->UpdateInput();
        p_->ResetConditions();
    }
    int Count(const std::string& entry) const {
        return int(std::count(rec_.log.begin(), rec_.log.end(), entry));
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    BareState state_;
};

// --- Facing ------------------------------------------------------------------------------------

TEST_F(PlayerCoreTest, AngleHelpersGoTheShorterWayRound) {
    EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(0.1f, kTwoPi - 0.1f), 0.2f, 1e-5f);
    EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(1.0f, 3.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(-1.0f, 1.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(ZVBhv_Player_Util_InterpolateAngle(6.2f, 0.1f, 0.5f), 0.00841f, 1e-4f);
    EXPECT_NEAR(ZVBhv_Player_Util_InterpolateAngle(0.1f, 6.2f, 0.5f), 0.00841f, 1e-4f);
    EXPECT_NEAR(ZVBhv_Player_Util_InterpolateAngle(1.0f, 2.0f, 0.25f), 1.25f, 1e-5f);
    EXPECT_NEAR(ZVBhv_Player_Util_InterpolateAngle(1.0f, 2.0f, 2.0f), 3.0f, 1e-5f);

    struct Case {
        MTH_VECTOR3 dir;
        float angle;
    };
    const Case cases[] = {{{0, -1, 0}, 0.0f},
                          {{1, 0, 0}, kPi / 2},
                          {{0, 1, 0}, kPi},
                          {{-1, 0, 0}, 3 * kPi / 2},
                          // not of unit length: clamped, not a NaN
                          {{0, -1.5f, 0}, 0.0f},
                          {{-0.0f, 1.2f, 0}, kPi}};
    for (const Case& c : cases) {
        EXPECT_NEAR(state_.GetAngleInPlayerCoord(c.dir), c.angle, 1e-5f)
            << c.dir.x << "," << c.dir.y;
    }
}

TEST_F(PlayerCoreTest, TimedTurnsRunInTicksAndShortOnesAreImmediate) {
    p_->SetXYAngle(-kPi / 2);
    EXPECT_NEAR(p_->XYAngle, 3 * kPi / 2, 1e-5f);
    p_->SetXYAngle(0.0f);
    EXPECT_NEAR(p_->LerpXYAngle(kPi, 1.0f, 1), 0.5f, 1e-5f);
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_TURNING);
    EXPECT_EQ(p_->XYAngle, 0.0f);
    p_->Update60XYAngle(15.0f);
    EXPECT_NEAR(p_->XYAngle, kPi / 2, 1e-4f);
    p_->Update60XYAngle(14.0f);
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_TURNING);
    p_->Update60XYAngle(1.0f);
    EXPECT_NEAR(p_->XYAngle, kPi, 1e-5f);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_TURNING);
    p_->Update60XYAngle(10.0f); // no turn: nothing moves
    EXPECT_NEAR(p_->XYAngle, kPi, 1e-5f);

    // A given time, not proportional.
    EXPECT_EQ(p_->LerpXYAngle(kPi + 0.5f, 2.0f, 0), 2.0f);

    // 0.05 rad of a full turn in 1 s: about 0.008 s, done at once.
    p_->SetXYAngle(1.0f);
    EXPECT_NEAR(p_->LerpXYAngle(1.05f, 1.0f, 1), 0.05f / kTwoPi, 1e-5f);
    EXPECT_NEAR(p_->XYAngle, 1.05f, 1e-6f);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_TURNING);
}

TEST_F(PlayerCoreTest, FreeModeMovesTheCameraYawIntoTheFacingOnce) {
    p_->Camera.XYAngle = 0.5f;
    p_->SetXYAngle(1.0f);
    p_->LerpXYAngle(2.0f, 1.0f, 0);
    const float world = p_->GetXYAngle();
    EXPECT_NEAR(world, 1.5f, 1e-6f);
    p_->SetFreeMode(1);
    p_->SetFreeMode(1);
    EXPECT_NEAR(p_->XYAngle, 1.5f, 1e-6f);
    EXPECT_NEAR(p_->TurnStart, 1.5f, 1e-6f);
    EXPECT_NEAR(p_->TurnTarget, 2.5f, 1e-6f);
    EXPECT_NEAR(p_->GetXYAngle(), world, 1e-6f);
    p_->SetFreeMode(0);
    p_->SetFreeMode(0);
    EXPECT_NEAR(p_->XYAngle, 1.0f, 1e-6f);
    EXPECT_NEAR(p_->TurnTarget, 2.0f, 1e-6f);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_FREEMODE);

    // The direction adds the visual offset: 0.5 + 1.0 + 0.07 looks along (sin, -cos).
    p_->VisualAngle = 0.07f;
    MTH_VECTOR3 d{9, 9, 9};
    p_->Get2DDir(&d);
    EXPECT_NEAR(d.x, std::sin(1.57f), 1e-5f);
    EXPECT_NEAR(d.y, -std::cos(1.57f), 1e-5f);
    EXPECT_EQ(d.z, 0.0f);
}

TEST_F(PlayerCoreTest, DodgeModeSwitchesFadeAndSlowOnlyTheFollowingFrames) {
    p_->GetSettings().SetFloat(PLRSET_DODGE_TIMECOEF, 0.25f);
    const float pair[2] = {1.0f, 2.0f};
    MTH_VECTOR3 vpair[2] = {{1, 0, 0}, {2, 0, 0}};
    p_->SetDodgeMode(3); // bit 0 only
    EXPECT_EQ(p_->GetDodgeMode(), 0);
    EXPECT_EQ(p_->GetScaledValue(pair), 1.0f);
    float dt = 0.1f;
    p_->ManageDodgeMode(&dt);
    EXPECT_EQ(dt, 0.1f);
    EXPECT_EQ(p_->GetDodgeMode(), 1);
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 0.25f);
    EXPECT_EQ(p_->GetScaledValue(pair), 2.0f);
    EXPECT_EQ(p_->GetScaledValue(vpair), &vpair[1]);
    const std::vector<std::string> on = {"GameManager.Flags.Set:8",
                                         "ScreenFilter.SetFadeIO(8080ff00,0.70):1"};
    EXPECT_EQ(rec_.log, on);
    rec_.log.clear();

    p_->SetDodgeMode(0);
    p_->ManageDodgeMode(&dt);
    EXPECT_EQ(dt, 0.1f);
    EXPECT_EQ(p_->GetDodgeMode(), 0);
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    const std::vector<std::string> off = {"GameManager.Flags.Clear:8",
                                          "ScreenFilter.SetFadeIO(8080ff00,0.70):1"};
    EXPECT_EQ(rec_.log, off);

    // Applied and unchanged: the player's frame keeps real time.
    p_->SetDodgeMode(1);
    p_->ManageDodgeMode(&dt);
    p_->ManageDodgeMode(&dt);
    EXPECT_FLOAT_EQ(dt, 0.4f);
    p_->SetDodgeMode(0);
    p_->ManageDodgeMode(&dt);
    dt = 0.1f;
    p_->ManageDodgeMode(&dt);
    EXPECT_EQ(dt, 0.1f);
}

TEST_F(PlayerCoreTest, ADodgeCoefficientThatIsNotPositiveIsRefusedOncePerLevel) {
    TraceRecorder traces;
    for (float coef : {0.0f, -1.0f, INFINITY, NAN}) {
        p_->GetSettings().SetFloat(PLRSET_DODGE_TIMECOEF, coef);
        p_->SetDodgeMode(1);
        float dt = 0.1f;
        p_->ManageDodgeMode(&dt);
        p_->ManageDodgeMode(&dt);
        EXPECT_EQ(dt, 0.1f);
        EXPECT_EQ(p_->GetDodgeMode(), 0) << coef;
        EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    }
    EXPECT_EQ(traces.count("dodge time coefficient"), 1);
    EXPECT_EQ(Count("ScreenFilter.SetFadeIO(8080ff00,0.70)"), 0);

    // The player still ticks.
    rec_.log.clear();
    Update(p_->GetObject(), 1.0f / 60);
    EXPECT_EQ(Count("MotionSolver.SolveMove"), 1);

    // A mended word applies the waiting request.
    p_->GetSettings().SetFloat(PLRSET_DODGE_TIMECOEF, 0.5f);
    float dt = 0.1f;
    p_->ManageDodgeMode(&dt);
    EXPECT_EQ(p_->GetDodgeMode(), 1);
}

// --- Input ---------------------------------------------------------------------------------------

TEST_F(PlayerCoreTest, TheCopyIsEmptyWithoutFocusOrUnderTheMapOrSpyCamera) {
    Hold(ZVBHV_INPUT_BUTTON_ACTION);
    Hold(ZVBHV_INPUT_BUTTON_SLOT0);
    Hold(ZVBHV_INPUT_BUTTON_MESSAGE);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    Refresh();
    EXPECT_EQ(p_->InputBtnActionPressed(), 1);
    EXPECT_EQ(p_->InputDirGetY(), 1.0f);

    const std::function<void()> blocks[] = {
        [] { qenGL_SetInputFocus(nullptr); },
        [] { ZVBhv_Condition::sFlags = ZVBHV_COND_DEVICE_MAP; },
        [] { ZVBhv_Condition::sFlags = ZVBHV_COND_DEVICE_SPYCAM; },
    };
    for (const auto& block : blocks) {
        block();
        Refresh();
        EXPECT_EQ(p_->InputBtnActionPressed(), 0);
        EXPECT_EQ(p_->InputBtnMessagePressed(), 0);
        EXPECT_EQ(p_->InputDirGetY(), 0.0f);
        EXPECT_EQ(p_->MoveAngle, 0.0f);
        EXPECT_EQ(p_->CondMovePressed.IsTrue(), 0);
        // The live pad still answers.
        EXPECT_EQ(p_->InputBtnInventory0Pressed(), 1);
        EXPECT_EQ(p_->InputBtnResetPressed(), 1);
        qenGL_SetInputFocus(p_->GetObject());
        ZVBhv_Condition::sFlags = 0;
    }
}

TEST_F(PlayerCoreTest, TheMoveStickGivesADirectionAndAnAngle) {
    struct Case {
        float x, y;
        MTH_VECTOR3 dir;
        float angle;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {{0, 0, {0, 0, 0}, 0.0f},
                          {0, 0.5f, {0, 1, 0}, 0.0f},
                          {0.3f, 0, {1, 0, 0}, kPi / 2},
                          {0, -1, {0, -1, 0}, kPi},
                          {-0.8f, 0, {-1, 0, 0}, 3 * kPi / 2},
                          {-0.5f, -0.5f, {-h, -h, 0}, 5 * kPi / 4}};
    for (const Case& c : cases) {
        Stick(ZVBHV_INPUT_AXE_MOVE, c.x, c.y);
        Refresh();
        EXPECT_NEAR(p_->MoveDir.x, c.dir.x, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(p_->MoveDir.y, c.dir.y, 1e-5f) << c.x << "," << c.y;
        EXPECT_EQ(p_->MoveDir.z, 0.0f);
        EXPECT_NEAR(p_->MoveAngle, c.angle, 1e-5f) << c.x << "," << c.y;
    }
    // The accessors read the raw copy.
    Stick(ZVBHV_INPUT_AXE_MOVE, -0.5f, 0.25f);
    Stick(ZVBHV_INPUT_AXE_CAMERA, 0.75f, -0.5f);
    Refresh();
    EXPECT_EQ(p_->InputDirGetX(), -0.5f);
    EXPECT_EQ(p_->InputCamGetX(), 0.75f);
    EXPECT_EQ(p_->InputCamGetY(), -0.5f);
    EXPECT_NEAR(p_->InputDirGetMagnitude(), std::sqrt(0.3125f), 1e-6f);
    p_->ControlFlags &= ~PLR_CONTROL_CONFIG0;
    EXPECT_EQ(p_->InputGetZoom(), -0.5f);
    p_->ControlFlags |= PLR_CONTROL_CONFIG0;
    EXPECT_EQ(p_->InputGetZoom(), 0.25f);
}

TEST_F(PlayerCoreTest, TheButtonAccessorsReadTheirLogicalButtons) {
    struct Case {
        ZVBHV_INPUT_BUTTON_TYPE button;
        int (ZVBhv_Player::*pressed)();
        int (ZVBhv_Player::*touched)();
    };
    const Case cases[] = {
        {ZVBHV_INPUT_BUTTON_ACTION, &ZVBhv_Player::InputBtnActionPressed,
         &ZVBhv_Player::InputBtnActionTouched},
        {ZVBHV_INPUT_BUTTON_DEVICE, &ZVBhv_Player::InputBtnDevicePressed,
         &ZVBhv_Player::InputBtnDeviceTouched},
        {ZVBHV_INPUT_BUTTON_EQUIP, &ZVBhv_Player::InputBtnEquipPressed,
         &ZVBhv_Player::InputBtnEquipTouched},
        {ZVBHV_INPUT_BUTTON_CROUCH, &ZVBhv_Player::InputBtnCrouchPressed,
         &ZVBhv_Player::InputBtnCrouchTouched},
        {ZVBHV_INPUT_BUTTON_VIEW, &ZVBhv_Player::InputBtnViewPressed,
         &ZVBhv_Player::InputBtnViewTouched},
        {ZVBHV_INPUT_BUTTON_SHOOT, &ZVBhv_Player::InputBtnShootPressed,
         &ZVBhv_Player::InputBtnShootTouched},
        {ZVBHV_INPUT_BUTTON_VIEWRESET, &ZVBhv_Player::InputBtnViewResetPressed,
         &ZVBhv_Player::InputBtnViewResetTouched},
        {ZVBHV_INPUT_BUTTON_MESSAGE, &ZVBhv_Player::InputBtnMessagePressed,
         &ZVBhv_Player::InputBtnMessageTouched},
        {ZVBHV_INPUT_BUTTON_SLOT0, &ZVBhv_Player::InputBtnInventory0Pressed, nullptr},
        {ZVBHV_INPUT_BUTTON_SLOT1, &ZVBhv_Player::InputBtnInventory1Pressed, nullptr},
        {ZVBHV_INPUT_BUTTON_SLOT2, &ZVBhv_Player::InputBtnInventory2Pressed, nullptr},
        {ZVBHV_INPUT_BUTTON_SLOT3, &ZVBhv_Player::InputBtnInventory3Pressed, nullptr},
        {ZVBHV_INPUT_BUTTON_GODMODE, nullptr, &ZVBhv_Player::InputBtnGodModeTouched},
    };
    for (const Case& c : cases) {
        // Every other button held (R3 serves two of them): only the asked one answers.
        for (const Case& o : cases) {
            Hold(o.button, o.button != c.button && o.button != ZVBHV_INPUT_BUTTON_VIEWRESET &&
                               o.button != ZVBHV_INPUT_BUTTON_GODMODE);
        }
        Refresh();
        if (c.pressed) {
            EXPECT_EQ((p_->*c.pressed)(), 0) << c.button;
        }
        std::memset(inpControlers[0].buttons, 0, sizeof inpControlers[0].buttons);
        Hold(c.button);
        Refresh();
        if (c.pressed) {
            EXPECT_EQ((p_->*c.pressed)(), 1) << c.button;
        }
        if (c.touched) {
            EXPECT_EQ((p_->*c.touched)(), 1) << c.button;
        }
    }
    ZVBhv_GameManager::Input.AddButton(ZVBHV_INPUT_BUTTON_WRISTMENU, 1, ZVBHV_INPUT_CONFIG_0);
    Hold(ZVBHV_INPUT_BUTTON_WRISTMENU);
    Refresh();
    EXPECT_EQ(p_->InputBtnArmTouched(), 1);
    EXPECT_EQ(p_->InputBtnArmTouched(), 0); // consumed
}

TEST_F(PlayerCoreTest, HiddenQueries) {
    EXPECT_EQ(p_->IsHiddenSomewhere(), 0);
    p_->StateHide.SubState = ZVBHV_PLR_HIDE_HIDDEN;
    EXPECT_EQ(p_->IsHiddenSomewhere(), 0);
    p_->SetState(&p_->StateHide, 0);
    p_->ResetConditions();
    EXPECT_EQ(p_->IsHiddenSomewhere(), 1);
    p_->StateHide.SubState = 1;
    EXPECT_EQ(p_->IsHiddenSomewhere(), 0);
    EXPECT_EQ(p_->IsHiddenInShadow(), 0);
    p_->ControlFlags |= PLR_CONTROL_INSHADOW;
    EXPECT_EQ(p_->IsHiddenInShadow(), 1);
}

} // namespace
