// The player's camera: its engine object, the stick's yaw and pitch, the smoothing per tick,
// the locks and requests, and the entry of its states.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "PlayerFixture.h"
#include "support/PlayerSettingsTable.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

constexpr float kEps = 1e-5f;
// Controller buttons of the first configuration: the view and view-reset buttons.
constexpr int kViewButton = INP2_L1;
constexpr int kViewResetButton = INP2_R3;

class CameraTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::PlayerData.Flags = 0;
        Load(script_);
    }
    // A started player whose settings carry the camera's words (and word 1255 as given).
    void Start(const MTH_VECTOR3& at = {0, 0, 0}) {
        p_ = Player(at, nullptr, false);
        BhvTest::Start(p_->GetObject());
        cam_ = &p_->Camera;
        view_ = cam_->CameraData;
        ASSERT_NE(view_, nullptr);
    }
    // The script of this fixture leaves the block at its presets: the camera's and the
    // volume's words are written as the sample's script writes them (all but the start camera).
    void ApplyCameraWords() {
        const std::vector<uint32_t> t = playerSettingsTable();
        for (int w = 1211; w <= 1360; ++w) {
            if (w != 1255) {
                p_->Settings.SetWord(w, t[size_t(w)]);
            }
        }
        // The volume reads its words when its type is set, as a state's entry sets it.
        p_->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    }
    // A camera object of the level (the fixture's objects carry a transform a camera has not).
    static sQENOBJECT* LevelCamera() { return qenOB_Create(QEN_OBJECT_CAMERA, 1, 0); }
    void SetWord(int w, float v) { p_->Settings.SetFloat(w, v); }
    // Both sticks, as the read stick depends on the configuration.
    void Stick(float x, float y) {
        for (auto& s : p_->Controller.sticks) {
            s[0] = x;
            s[1] = y;
        }
    }
    void Press(int button, bool on) { p_->Controller.buttons[button] = on ? INP_BIT_HELD : 0; }
    void Config0(bool on) {
        p_->ControlFlags = on ? (p_->ControlFlags | PLR_CONTROL_CONFIG0)
                              : (p_->ControlFlags & ~PLR_CONTROL_CONFIG0);
    }
    void FreeMode(bool on) {
        p_->StatusFlags =
            on ? (p_->StatusFlags | PLR_STATUS_FREEMODE) : (p_->StatusFlags & ~PLR_STATUS_FREEMODE);
    }
    bool Logged(const std::string& call) const {
        return std::find(rec_.log.begin(), rec_.log.end(), call) != rec_.log.end();
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    ZVBhv_PlayerCamera* cam_ = nullptr;
    sQENOBJ_CAMERA* view_ = nullptr;
};

// --- Creation -------------------------------------------------------------------------------

TEST_F(CameraTest, CreateMakesTheCurrentCameraInItsTagFromTheLevelCamera) {
    sQENOBJECT* level = LevelCamera();
    auto* levelView = static_cast<sQENOBJ_CAMERA*>(level->pTypeData.get());
    ASSERT_NE(levelView, nullptr);
    levelView->From = {1, 2, 3};
    levelView->At = {4, 5, 6};
    p_ = Player({0, 0, 0}, nullptr, false);
    BhvTest::Start(p_->GetObject());
    cam_ = &p_->Camera;
    // The script of this fixture leaves the words at their presets: write them and select again.
    p_->Settings.SetWord(1255, hostAddr(level));
    p_->Settings.SetFloat(1230, 0.9f);
    cam_->SetQenCamera(cam_->QenCamera);
    sQENOBJECT* mine = cam_->GetCameraObj();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->Tag, 1014);
    EXPECT_EQ(mine->Type, uint32_t(QEN_OBJECT_CAMERA));
    EXPECT_EQ(qenGL_GetCurrentCamera(), mine);
    const sQENOBJ_CAMERA* v = cam_->CameraData;
    EXPECT_EQ(v->From.x, 1.0f);
    EXPECT_EQ(v->At.z, 6.0f);
    EXPECT_FLOAT_EQ(v->Fov, 0.9f);
    EXPECT_EQ(v->Roll, 0.0f);
    // The camera took the facing over (an unturned figure faces +y): the world facing stays.
    EXPECT_FLOAT_EQ(cam_->XYAngle, PLR_PI);
    EXPECT_EQ(p_->XYAngle, 0.0f);
    EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(cam_->Flags, 0x83u);

    cam_->Destroy();
    EXPECT_EQ(cam_->GetCameraObj(), nullptr);
    EXPECT_EQ(cam_->CameraData, nullptr);
}

// The start camera word is the level script's: a word that is no camera of the level is never
// followed, and the camera is still made and current.
TEST_F(CameraTest, AStartCameraWordThatIsNoLevelCameraIsRefusedOnce) {
    Start();
    sQENOBJECT* light = Object(1, {0, 0, 0}, QEN_OBJECT_XNODE);
    const uint32_t words[] = {ZVBHV_PLR_SETTING_UNSET, 0, hostAddr(light), 0xFFFFFFF0u};
    for (uint32_t w : words) {
        SCOPED_TRACE(w);
        cam_->Reported = 0;
        view_->From = {7, 8, 9};
        p_->Settings.SetWord(1255, w);
        TraceRecorder traces;
        cam_->SetQenCamera(cam_->QenCamera);
        cam_->SetQenCamera(cam_->QenCamera);
        EXPECT_EQ(traces.count("is no camera of the level"), 1);
        EXPECT_EQ(view_->From.z, 9.0f);
        EXPECT_EQ(qenGL_GetCurrentCamera(), cam_->GetCameraObj());
    }
}

// --- The frame update ----------------------------------------------------------------------

TEST_F(CameraTest, StickShapingAndSmoothingPerTick) {
    Start();
    ApplyCameraWords();
    Config0(true);
    // The vertical curve 8 turns a deflection of 0.5 into 0.1; a smaller value is taken at once.
    Stick(0.0f, 0.5f);
    cam_->InputY = 0.2f;
    cam_->Update(PLR_TICK, 1);
    EXPECT_NEAR(cam_->InputY, 0.1f, kEps);
    // Full deflection keeps 1.0 and grows by a tenth of the gap per tick; release is at once.
    Stick(1.0f, 0.0f);
    cam_->InputX = 0.0f;
    const float expected[] = {-0.1f, -0.19f, -0.271f};
    for (float e : expected) {
        cam_->Update(PLR_TICK, 1);
        EXPECT_NEAR(cam_->InputX, e, kEps);
    }
    Stick(0.0f, 0.0f);
    cam_->Update(PLR_TICK, 1);
    EXPECT_EQ(cam_->InputX, 0.0f);
}

TEST_F(CameraTest, YawSpeedFollowsZoomAndTheViewButton) {
    Start();
    ApplyCameraWords();
    Config0(true);
    const struct {
        float zoom, stick;
        int view; // the gear's view, -1: the view button is not held
        float perTick;
    } cases[] = {
        {0.0f, 1.0f, -1, 0.045f},
        {1.0f, 1.0f, -1, 0.0198f},
        {0.5f, 1.0f, -1, 0.0324f},
        // Held view button: slower; with the gear's view 4 linear and slower still.
        {0.0f, 1.0f, 0, 0.0225f},
        {1.0f, 1.0f, 0, 0.0099f},
        {0.0f, 0.5f, 4, 0.0075f},
        {1.0f, 0.5f, 4, 0.00075f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.stick << " " << c.view);
        rec_.Answer("Gear.GetCurrentDeviceView", float(std::max(c.view, 0)));
        Press(kViewButton, c.view >= 0);
        Stick(c.stick, 0.0f);
        cam_->Zoom = c.zoom;
        cam_->InputX = -c.stick; // already at the stick: no smoothing in the way
        cam_->XYAngleWanted = 1.0f;
        cam_->Update(PLR_TICK, 1);
        EXPECT_NEAR(cam_->XYAngleWanted, 1.0f + c.perTick, kEps);
    }
}

TEST_F(CameraTest, AFrameWithoutTicksMovesOnlyThePitchAndTheKicks) {
    Start({5, 6, 7});
    ApplyCameraWords();
    Config0(true);
    Stick(1.0f, 1.0f);
    cam_->VisualPos = {0, 0, 0};
    cam_->InputX = 0.3f;
    cam_->XYAngle = cam_->XYAngleWanted = cam_->XYAngleView = 2.0f;
    cam_->ZAngleWanted = 0.4f;
    cam_->ZAngle = 0.0f;
    cam_->ShakeX = 1.0f;
    cam_->MaxDist = 10.0f;
    view_->Roll = 0.5f;
    cam_->Flags2 |= ZVBHV_PLR_CAM2_BODYTURN | ZVBHV_PLR_CAM2_BODYTURNNEG | ZVBHV_PLR_CAM2_TURNBACK |
                    ZVBHV_PLR_CAM2_NARROWPITCH;
    cam_->Update(0.0f, 0);
    EXPECT_EQ(cam_->VisualPos.x, 0.0f);
    EXPECT_EQ(cam_->InputX, 0.3f);
    EXPECT_EQ(cam_->XYAngle, 2.0f);
    EXPECT_EQ(cam_->XYAngleView, 2.0f);
    EXPECT_EQ(cam_->MaxDist, 10.0f);
    EXPECT_EQ(view_->Roll, 0.5f);
    EXPECT_NEAR(cam_->ZAngle, 0.1f, kEps);
    EXPECT_NEAR(cam_->ShakeX, 0.9f, kEps);
    EXPECT_EQ(cam_->Flags2, uint32_t(ZVBHV_PLR_CAM2_NARROWPITCH));
    // One tick moves them all.
    cam_->Update(PLR_TICK, 1);
    EXPECT_EQ(cam_->VisualPos.x, 5.0f);
    EXPECT_NE(cam_->XYAngle, 2.0f);
    EXPECT_NEAR(cam_->MaxDist, 13.0f, kEps);
    EXPECT_NEAR(view_->Roll, 0.4375f, kEps);
}

TEST_F(CameraTest, TheFreeModeResetSnapsTheYawAndTheViewFollowsAFifth) {
    Start();
    ApplyCameraWords();
    Config0(true);
    FreeMode(true);
    p_->SetXYAngle(1.0f);
    cam_->XYAngle = cam_->XYAngleWanted = cam_->XYAngleView = 0.0f;
    Press(kViewResetButton, true);
    cam_->Update(PLR_TICK, 1);
    EXPECT_FLOAT_EQ(cam_->XYAngle, 1.0f);
    EXPECT_FLOAT_EQ(cam_->XYAngleWanted, 1.0f);
    EXPECT_NEAR(cam_->XYAngleView, 0.2f, kEps);
    EXPECT_FLOAT_EQ(cam_->ZAngleWanted, 0.3f);
    // Without the snap the view yaw overshoots by a tenth.
    Press(kViewResetButton, false);
    FreeMode(false);
    cam_->XYAngleView = 0.0f;
    cam_->XYAngle = cam_->XYAngleWanted = 1.0f;
    cam_->Update(PLR_TICK, 1);
    EXPECT_NEAR(cam_->XYAngleView, 1.1f, kEps);
}

TEST_F(CameraTest, TheViewLockHoldsTheYawInsideItsArc) {
    Start();
    ApplyCameraWords();
    cam_->Flags |= ZVBHV_PLR_CAM_VIEWPRESSED; // manual without the first configuration
    const float centre = 0.1f;
    cam_->SetViewXYAngleLock(1, 0.5f, 0.5f, &centre);
    const float other = 2.0f;
    cam_->SetViewXYAngleLock(1, 0.1f, 0.1f, &other); // ignored while locked
    const struct {
        float yaw, held;
    } cases[] = {{3.0f, 0.6f}, {5.0f, 5.8831853f}, {6.0f, 6.0f}, {0.3f, 0.3f}, {0.7f, 0.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        cam_->XYAngleWanted = c.yaw;
        cam_->Update(PLR_TICK, 1);
        EXPECT_NEAR(cam_->XYAngleWanted, c.held, 1e-4f);
    }
    cam_->SetViewXYAngleLock(0, 0, 0, nullptr);
    cam_->XYAngleWanted = 3.0f;
    cam_->Update(PLR_TICK, 1);
    EXPECT_NEAR(cam_->XYAngleWanted, 3.0f, kEps);
}

TEST_F(CameraTest, TheAutomaticPitchFollowsTheHeadroom) {
    Start();
    ApplyCameraWords();
    // The volume centre is 18 up; the default pitch 0.3 is reached with 20 of headroom.
    Press(kViewResetButton, true);
    const struct {
        float ceiling, target;
    } cases[] = {{1000.0f, 0.3f}, {38.0f, 0.3f}, {28.0f, 0.15f}, {18.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ceiling);
        p_->MotionSolver.ceiling.point.z = c.ceiling;
        cam_->ZAngle = 0.0f;
        cam_->Update(PLR_TICK, 1);
        EXPECT_NEAR(cam_->ZAngleWanted, c.target, kEps);
        // With the reset button the pitch closes the gap over word 1212 x 0.3 frames.
        EXPECT_NEAR(cam_->ZAngle, c.target / 2.4f, kEps);
    }
    // Without it the target is followed by word 1214 a tick. (The automatic mode leaves its
    // pressed bit for the manual mode to clear.)
    Press(kViewResetButton, false);
    cam_->Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWRESET);
    p_->MotionSolver.ceiling.point.z = 1000.0f;
    cam_->ZAngleWanted = 0.0f;
    cam_->Update(PLR_TICK, 2);
    EXPECT_NEAR(cam_->ZAngleWanted, 0.3f * (1 - 0.95f * 0.95f), kEps);
}

TEST_F(CameraTest, InitInFreeModeGivesTheFacingToTheCamera) {
    Start();
    ApplyCameraWords();
    // The volume's start eye height, apart from the others, comes from its own word.
    SetWord(1297, 15.0f);
    p_->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    FreeMode(true);
    p_->SetXYAngle(1.2f);
    cam_->Init(10.0f);
    EXPECT_FLOAT_EQ(cam_->XYAngle, 1.2f);
    EXPECT_FLOAT_EQ(cam_->XYAngleView, 1.2f);
    EXPECT_EQ(p_->GetXYAngle(), 0.0f);
    EXPECT_EQ(cam_->Flags, uint32_t(ZVBHV_PLR_CAM_ACTIVE));
    EXPECT_EQ(cam_->Distance, 10.0f);
    EXPECT_EQ(cam_->MaxDist, 40.0f);
    // The look-at point starts at the start eye height above the position.
    EXPECT_EQ(cam_->TargetHeadPos.z, 15.0f);
    EXPECT_EQ(cam_->TargetPosWanted.z, 15.0f);
}

// Every frame the wanted look-at point, the aim centre and the floor come from the volume
// and the solver as they are now.
TEST_F(CameraTest, TheTargetPointsFollowTheVolumeAndTheSolver) {
    Start();
    ApplyCameraWords();
    ZVBhv_PlayerVolume& v = p_->Volume;
    v.eyeHeight = 16.0f;
    v.scopeEyeHeight = 14.0f;
    v.startEyeHeight = 15.0f;
    v.height = 18.0f;
    v.cameraDrop = 4.0f;
    p_->MotionSolver.floorPoint = {1, 2, -3};
    p_->MotionSolver.ceiling.point.z = 40.0f;
    const struct {
        int state;
        bool config0;
        float wanted; // above the visual position
    } cases[] = {
        {ZVBHV_PLR_CAM_THIRD, false, 16.0f},
        {ZVBHV_PLR_CAM_THIRD, true, 16.0f + 2.0f}, // the extra height only in configuration 0
        {ZVBHV_PLR_CAM_SNIPE, true, 14.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        Config0(c.config0);
        cam_->State = ZVBHV_PLR_CAM_STATE(c.state);
        // Without angle updates the points are rebuilt around the visual position as it is.
        cam_->Flags = ZVBHV_PLR_CAM_ACTIVE;
        cam_->VisualPos = {5, 6, 7};
        cam_->ExtraHeight = 2.0f;
        cam_->Update(PLR_TICK, 1);
        EXPECT_EQ(cam_->TargetPosWanted.z, 7.0f + c.wanted);
        EXPECT_EQ(cam_->ExtraHeight, 0.0f);
        EXPECT_EQ(cam_->VolumeCenter.z, 7.0f + 18.0f - 2.0f);
        EXPECT_EQ(cam_->FloorZ, -3.0f);
        EXPECT_EQ(cam_->CeilingZ, 40.0f);
    }
}

TEST_F(CameraTest, AnInactiveCameraRecordsStatesAndRunsNoManager) {
    Start();
    ApplyCameraWords();
    cam_->Flags &= ~uint32_t(ZVBHV_PLR_CAM_ACTIVE);
    cam_->Flags |= ZVBHV_PLR_CAM_FORCEAUTOPITCH;
    cam_->SetState(ZVBHV_PLR_CAM_SNIPE, nullptr);
    rec_.log.clear();
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
    cam_->Update(PLR_TICK, 1);
    EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_SNIPE);
    EXPECT_FALSE(Logged("Camera.ManageStateSnipe:1"));
    EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOCUPBOARD, 0u);
    EXPECT_EQ(cam_->Flags & ZVBHV_PLR_CAM_FORCEAUTOPITCH, 0u);
    // The lockers' request lasts one frame of an active camera too.
    cam_->Flags |= ZVBHV_PLR_CAM_ACTIVE;
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
    cam_->Update(PLR_TICK, 1);
    EXPECT_TRUE(Logged("Camera.ManageStateSnipe:1"));
    EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOCUPBOARD, 0u);
}

TEST_F(CameraTest, StickReadsTheAxisOfTheConfigurationAndTheProfilesInversion) {
    Start();
    // Camera stick (right) and movement stick (left) apart.
    p_->Controller.sticks[INP_AXE_RIGHT][0] = 0.25f;
    p_->Controller.sticks[INP_AXE_RIGHT][1] = 0.5f;
    p_->Controller.sticks[INP_AXE_LEFT][0] = -0.75f;
    p_->Controller.sticks[INP_AXE_LEFT][1] = 0.125f;
    Config0(true);
    EXPECT_EQ(cam_->InputGetX(), -0.25f);
    EXPECT_EQ(cam_->InputGetY(), 0.5f);
    EXPECT_EQ(cam_->GetRotationDirection(), 1);
    ZVBhv_GameManager::PlayerData.Flags = ZVBHV_GM_PLAYER_INVERTCAMERA;
    EXPECT_EQ(cam_->InputGetY(), -0.5f);
    Config0(false);
    EXPECT_EQ(cam_->InputGetX(), 0.75f);
    EXPECT_EQ(cam_->InputGetY(), -0.125f);
    EXPECT_EQ(cam_->GetRotationDirection(), -1);
    p_->Controller.sticks[INP_AXE_LEFT][0] = 0.00005f;
    EXPECT_EQ(cam_->GetRotationDirection(), 0);
    p_->Controller.sticks[INP_AXE_LEFT][0] = 0.5f;
    EXPECT_EQ(cam_->GetRotationDirection(), 1);
    cam_->SetUpdateInput(0);
    EXPECT_EQ(cam_->InputGetX(), 0.0f);
    EXPECT_EQ(cam_->GetRotationDirection(), 0);
    ZVBhv_GameManager::PlayerData.Flags = 0;
}

// Settings words the camera divides by may be left unset: a gap is covered in one step and
// reported once; words that would make the numbers run away keep the last good view.
TEST_F(CameraTest, UnsetDivisorsAndRunawayWordsKeepTheCameraFinite) {
    Start({3, 4, 5});
    // The marker, zero and a word that is not a number read as one step.
    SetWord(1252, 0.0f);
    p_->Settings.SetWord(1253, ZVBHV_PLR_SETTING_UNSET);
    p_->Settings.SetWord(1254, 0x7FC00000u);
    cam_->VisualPos = {0, 0, 0};
    TraceRecorder traces;
    cam_->Update(PLR_TICK, 2);
    EXPECT_EQ(cam_->VisualPos.x, 3.0f);
    EXPECT_EQ(cam_->VisualPos.y, 4.0f);
    EXPECT_EQ(cam_->VisualPos.z, 5.0f);
    EXPECT_EQ(traces.count("left unset"), 1);
    cam_->Update(PLR_TICK, 2);
    EXPECT_EQ(traces.count("left unset"), 1);

    ApplyCameraWords();
    cam_->Update(PLR_TICK, 1);
    const sQENOBJ_CAMERA good = *view_;
    const float yaw = cam_->XYAngle;
    // Dodge mode multiplies two words the script may set as large as it likes.
    SetWord(1224, 3e38f);
    SetWord(1333, 10.0f);
    p_->ControlFlags |= PLR_CONTROL_DODGE;
    Stick(1.0f, 0.0f);
    cam_->InputX = 1.0f;
    for (int i = 0; i < 3; ++i) {
        cam_->Update(PLR_TICK, 2);
    }
    EXPECT_EQ(traces.count("last good view"), 1);
    EXPECT_EQ(cam_->XYAngle, yaw);
    EXPECT_TRUE(std::isfinite(cam_->XYAngleWanted));
    EXPECT_EQ(view_->From.x, good.From.x);
}

TEST_F(CameraTest, AlignLockTurnsTheCameraBehindThePlayer) {
    Start();
    ApplyCameraWords();
    // Automatic mode outside free mode: the facing eases to 0 and the yaw to the kept world
    // facing, and the lock ends by itself.
    p_->SetXYAngle(0.4f);
    cam_->XYAngle = cam_->XYAngleWanted = 1.0f;
    cam_->SetXYAngleAlignLock(2.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(cam_->AlignAngle, 1.4f);
    cam_->Update(PLR_TICK, 1);
    EXPECT_NEAR(p_->XYAngle, 0.2f, kEps);
    EXPECT_NEAR(cam_->XYAngleWanted, 1.2f, kEps);
    cam_->Update(PLR_TICK, 30);
    EXPECT_EQ(cam_->Flags & ZVBHV_PLR_CAM_ALIGNLOCK, 0u);
    EXPECT_EQ(p_->XYAngle, 0.0f);
    // A speed below 1 unlocks and drops the offset.
    cam_->SetXYAngleAlignLock(2.0f, 0.0f, 0.0f);
    cam_->AlignOffset = 0.5f;
    cam_->SetXYAngleAlignLock(0.5f, 0.0f, 0.0f);
    EXPECT_EQ(cam_->Flags & ZVBHV_PLR_CAM_ALIGNLOCK, 0u);
    EXPECT_EQ(cam_->AlignOffset, 0.0f);
    // Manual, first configuration: the camera swings while the world facing stays.
    Config0(true);
    p_->SetXYAngle(0.4f);
    cam_->XYAngle = cam_->XYAngleWanted = 1.0f;
    cam_->SetXYAngleAlignLock(2.0f, 0.0f, 0.0f);
    cam_->Update(PLR_TICK, 1);
    EXPECT_NEAR(p_->XYAngle, 0.2f, kEps);
    EXPECT_NEAR(cam_->XYAngleWanted, 1.2f, kEps);
}

TEST_F(CameraTest, BodyTurnFollowsTheWantedYawOnOneSide) {
    Start();
    ApplyCameraWords();
    Config0(true);
    const struct {
        float facing, yaw;
        uint32_t bits;
        float turn;
    } cases[] = {
        {0.0f, 0.5f, ZVBHV_PLR_CAM2_BODYTURN | ZVBHV_PLR_CAM2_BODYTURNNEG, 0.5f},
        {0.0f, 0.5f, ZVBHV_PLR_CAM2_BODYTURN, 0.0f},
        {0.0f, 5.5f, ZVBHV_PLR_CAM2_BODYTURN, -(PLR_TWOPI - 5.5f)},
        {0.0f, 5.5f, ZVBHV_PLR_CAM2_BODYTURN | ZVBHV_PLR_CAM2_BODYTURNNEG, 0.0f},
        {0.0f, 0.5f, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaw);
        p_->SetXYAngle(c.facing);
        p_->YawOffsetTarget = 9.0f;
        cam_->XYAngleWanted = c.yaw;
        cam_->Flags2 = c.bits;
        cam_->Update(PLR_TICK, 1);
        EXPECT_NEAR(p_->YawOffsetTarget, c.turn, 1e-4f);
        EXPECT_EQ(cam_->Flags2 & 0x6u, 0u);
    }
}

TEST_F(CameraTest, TheLookAtPointRisesAndFallsAtItsOwnRates) {
    Start();
    ApplyCameraWords();
    cam_->TargetDecal = 0.0f;
    const struct {
        int state;
        float from, to, after;
    } cases[] = {
        {ZVBHV_PLR_CAM_THIRD, 0.0f, 12.0f, 3.0f},  // rising: a quarter
        {ZVBHV_PLR_CAM_THIRD, 12.0f, 0.0f, 10.0f}, // falling: a sixth
        {ZVBHV_PLR_CAM_SNIPE, 0.0f, 12.0f, 6.0f},  // the scope's: a half
    };
    for (const auto& c : cases) {
        cam_->State = ZVBHV_PLR_CAM_STATE(c.state);
        cam_->TargetHeadPos = {0, 0, c.from};
        cam_->TargetPosWanted = {8, 0, c.to};
        cam_->SetTargetPos(1);
        EXPECT_NEAR(cam_->TargetHeadPos.z, c.after, kEps);
        EXPECT_NEAR(cam_->TargetHeadPos.x, 2.0f, kEps);
    }
    // Riding, x and y are taken at once.
    p_->MotionSolver.groundFlags |= 0x2;
    cam_->TargetHeadPos = {0, 0, 0};
    cam_->SetTargetPos(1);
    EXPECT_EQ(cam_->TargetHeadPos.x, 8.0f);
}

// The look-at point moves ahead with the pitch: four times the pitch over the upward limit
// looking up, twice it over the downward limit looking down, none without the decal.
TEST_F(CameraTest, TheLookAtDecalFollowsThePitchOverItsLimits) {
    Start();
    ApplyCameraWords();
    SetWord(1219, 0.8f);
    SetWord(1220, 0.5f);
    for (float pitch : {0.2f, -0.2f}) {
        SCOPED_TRACE(pitch);
        cam_->ZAngle = pitch;
        cam_->Update(PLR_TICK, 1);
        const float want =
            cam_->ZAngle > 0.0f ? cam_->ZAngle / 0.5f * 4.0f : cam_->ZAngle / 0.8f * 2.0f;
        EXPECT_NE(cam_->ZAngle, 0.0f);
        EXPECT_NEAR(cam_->TargetDecal, want, kEps);
    }
    cam_->Flags |= ZVBHV_PLR_CAM_NODECAL;
    cam_->Update(PLR_TICK, 1);
    EXPECT_EQ(cam_->TargetDecal, 0.0f);
}

TEST(PlayerCameraGeometry, BuildVectorPlacesTheCameraBehindAndAbove) {
    MTH_VECTOR3 out;
    ZVBhv_PlayerCamera::BuildVectorFromAngleXYZDist({1, 2, 3}, 0.0f, 0.0f, 10.0f, &out);
    EXPECT_NEAR(out.x, 1.0f, kEps);
    EXPECT_NEAR(out.y, 12.0f, kEps);
    EXPECT_NEAR(out.z, 3.0f, kEps);
    ZVBhv_PlayerCamera::BuildVectorFromAngleXYZDist({0, 0, 0}, PLR_PI / 2, 0.5f, 2.0f, &out);
    EXPECT_NEAR(out.x, -2.0f * std::cos(0.5f), 1e-4f);
    EXPECT_NEAR(out.y, 0.0f, 1e-4f);
    EXPECT_NEAR(out.z, 2.0f * std::sin(0.5f), 1e-4f);
}

// --- States ---------------------------------------------------------------------------------

TEST_F(CameraTest, RepeatedAndUnknownStates) {
    Start();
    ApplyCameraWords();
    cam_->SetState(ZVBHV_PLR_CAM_SNIPE, nullptr);
    EXPECT_EQ(cam_->ScopeZoom, 0.0f);
    cam_->ScopeZoom = 0.5f;
    cam_->BlendDir = 1.0f;
    cam_->SetState(ZVBHV_PLR_CAM_SNIPE, nullptr);
    EXPECT_EQ(cam_->ScopeZoom, 0.5f);
    EXPECT_EQ(cam_->BlendDir, -1.0f);
    // The rope blend starts again from the current view.
    float rate = 0.25f;
    cam_->SetState(ZVBHV_PLR_CAM_ROPE, &rate);
    cam_->Blend = 0.7f;
    view_->At = {1, 2, 3};
    rate = 0.5f;
    cam_->SetState(ZVBHV_PLR_CAM_ROPE, &rate);
    EXPECT_EQ(cam_->Blend, 0.0f);
    EXPECT_EQ(cam_->RopeBlendRate, 0.5f);
    EXPECT_EQ(cam_->RopeAt.z, 3.0f);
    EXPECT_EQ(cam_->BlendDir, 1.0f);
    // Outside 0..20: stored without work.
    cam_->SetState(ZVBHV_PLR_CAM_STATE(33), nullptr);
    EXPECT_EQ(cam_->GetState(), 33);
    // Third person: a blend back only from a static camera without the cut bit.
    sZVBHVPLRSTATICCAM request{nullptr, 0};
    cam_->SetState(ZVBHV_PLR_CAM_THIRD, &request);
    EXPECT_EQ(cam_->BlendDir, 0.0f);
    cam_->State = ZVBHV_PLR_CAM_NONE;
    request.Flags = 0x8;
    cam_->SetState(ZVBHV_PLR_CAM_THIRD, &request);
    EXPECT_EQ(cam_->BlendDir, -1.0f);
    // Takedowns, combos and the first-person offset take their records.
    cam_->Flags2 |= ZVBHV_PLR_CAM2_FATALITYFALLBACK;
    int node = 2;
    cam_->SetState(ZVBHV_PLR_CAM_FATALITY, &node);
    EXPECT_EQ(cam_->FatalityData, 2);
    EXPECT_EQ(cam_->Flags2 & ZVBHV_PLR_CAM2_FATALITYFALLBACK, 0u);
    cam_->Distance = 50.0f;
    cam_->SetState(ZVBHV_PLR_CAM_FATALITYCOMBOS, nullptr);
    EXPECT_EQ(cam_->CloseInTime, 5.0f);
    EXPECT_EQ(cam_->FirstDist, 40.0f);
    sZVBHVPLRCAMFIRSTOFFSET offset{{1, 2, 3}, 0.25f, 4.0f};
    cam_->SetState(ZVBHV_PLR_CAM_FIRSTOFFSET, &offset);
    EXPECT_EQ(cam_->FirstOffsetBlend, 0.25f);
    EXPECT_EQ(cam_->FirstOffsetRate, 4.0f);
}

TEST_F(CameraTest, TheSameStaticCameraTwiceOnlyKeepsItBlending) {
    Start();
    sQENOBJECT* a = LevelCamera();
    sQENOBJECT* b = LevelCamera();
    view_->From = {1, 1, 1};
    sZVBHVPLRSTATICCAM request{a, 0};
    cam_->SetState(ZVBHV_PLR_CAM_STATIC, &request);
    EXPECT_EQ(cam_->StaticCamObj.get(), a);
    EXPECT_EQ(cam_->Blend, 0.0f);
    EXPECT_EQ(cam_->From.x, 1.0f);
    cam_->Blend = 0.5f;
    view_->From = {2, 2, 2};
    cam_->SetState(ZVBHV_PLR_CAM_STATIC, &request);
    EXPECT_EQ(cam_->Blend, 0.5f);
    EXPECT_EQ(cam_->From.x, 1.0f);
    EXPECT_EQ(cam_->BlendDir, 1.0f);
    // Another object, cut: the view is saved again and the blend complete.
    sZVBHVPLRSTATICCAM cut{b, 0x8};
    cam_->SetState(ZVBHV_PLR_CAM_STATIC2, &cut);
    EXPECT_EQ(cam_->StaticCamObj.get(), b);
    EXPECT_EQ(cam_->StaticCamFlags, 0x8u);
    EXPECT_EQ(cam_->Blend, 1.0f);
    EXPECT_EQ(cam_->From.x, 2.0f);
}

TEST_F(CameraTest, GoingToTheScopeWhileHuggingAWallGoesStraightToIt) {
    Start({0, 0, 0});
    ApplyCameraWords();
    view_->From = {0, 0, 30};
    cam_->ScopeDist = cam_->ScopeDistStart = 7.0f;
    cam_->ScopeZoom = 0.5f;
    p_->pCurrentState = &p_->StateAlongS;
    rec_.Answer("AlongS.Phase", 4.0f);
    cam_->SetState(ZVBHV_PLR_CAM_GOTOSNIPE, nullptr);
    EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_SNIPE);
    EXPECT_EQ(cam_->ScopeZoom, 0.0f);
    EXPECT_EQ(cam_->ScopeDist, 7.0f);
    // From phase 5 on, the scope distance is measured from the head.
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    rec_.Answer("AlongS.Phase", 5.0f);
    cam_->SetState(ZVBHV_PLR_CAM_GOTOSNIPE, nullptr);
    EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_GOTOSNIPE);
    EXPECT_EQ(cam_->ScopeDist, 30.0f);
    EXPECT_EQ(cam_->ScopeDistStart, 30.0f);
}

TEST_F(CameraTest, TheFrozenEntryTimesItsLookAndFreezesAllButGameManagerAndPlayer) {
    Start({0, -60, 0});
    ApplyCameraWords();
    p_->VisualPosition = {0, -60, 0};
    auto* other = Attach<ZVBhv_Basic>(Object(2), ZVBhv_Basic::UCID);
    const struct {
        MTH_VECTOR3 from, at;
        float factor, duration, atY;
    } cases[] = {
        {{0, 0, 0}, {0, -1, 0}, 1.0f, 2.0f, -60.0f},
        {{0, 0, 0}, {0, -1, 0}, 0.1f, 1.0f, -60.0f},
        // Eye and look-at together: the camera's own yaw gives the direction (yaw 0 looks -y).
        {{0, 0, 0}, {0, 0, 0}, 1.0f, 2.0f, -60.0f},
    };
    for (const auto& c : cases) {
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        cam_->XYAngleView = 0.0f;
        view_->From = c.from;
        view_->At = c.at;
        view_->Roll = 0.25f;
        sZVBHVPLRCAMFREEZE record{};
        record.Duration = c.factor;
        record.Turns = 3.0f;
        cam_->SetState(ZVBHV_PLR_CAM_FROZEN, &record);
        EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_FROZEN);
        EXPECT_NEAR(cam_->FreezeData.Duration, c.duration, 1e-4f);
        EXPECT_NEAR(cam_->FreezeData.At.y, c.atY, 1e-3f);
        EXPECT_EQ(cam_->FreezeData.ReturnState, ZVBHV_PLR_CAM_THIRD);
        EXPECT_EQ(cam_->FreezeData.Roll, 0.25f);
        EXPECT_EQ(cam_->FreezeData.Turns, 3.0f);
        EXPECT_EQ(cam_->FreezeData.Elapsed, 0.0f);
        EXPECT_EQ(p_->GetFreezeCount(), 0u);
        zvbuSetPause(0);
    }
    EXPECT_EQ(other->GetFreezeCount(), 0u);
    // The pause holds the rest of the level once.
    sZVBHVPLRCAMFREEZE record{};
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    cam_->SetState(ZVBHV_PLR_CAM_FROZEN, &record);
    EXPECT_EQ(other->GetFreezeCount(), 1u);
    EXPECT_EQ(p_->GetFreezeCount(), 0u);
    zvbuSetPause(0);
}

TEST_F(CameraTest, TheHiddenEntryNormalisesTheRecordAndStartsTheBlendFromTheView) {
    Start();
    sQENOBJ_CAMERA place{};
    sZVBHVPLRCAMHIDDEN record{};
    record.View = &place;
    record.BlendTime = 0.5f;
    record.Yaw = record.Pitch = record.Elapsed = 3.0f;
    record.YawSpeed = 1.0f;
    const struct {
        MTH_VECTOR3 placeAt, viewAt, startAt;
        float placeAtX;
    } cases[] = {
        {{10, 0, 0}, {0, 0, 5}, {0, 0, 1}, 1.0f},
        // Degenerate both: the record keeps its points, the blend looks along the yaw 0.
        {{0, 0, 0}, {0, 0, 0}, {0, -1, 0}, 0.0f},
    };
    for (const auto& c : cases) {
        place.From = {0, 0, 0};
        place.At = c.placeAt;
        view_->From = {0, 0, 0};
        view_->At = c.viewAt;
        view_->Fov = 0.8f;
        cam_->XYAngleView = 0.0f;
        cam_->SetState(ZVBHV_PLR_CAM_HIDDEN, &record);
        EXPECT_EQ(place.At.x, c.placeAtX);
        EXPECT_TRUE(std::isfinite(place.At.x) && std::isfinite(place.At.y));
        const sZVBHVPLRCAMHIDDEN& h = cam_->HiddenData;
        EXPECT_EQ(h.Yaw, 0.0f);
        EXPECT_EQ(h.Pitch, 0.0f);
        EXPECT_EQ(h.Elapsed, 0.0f);
        EXPECT_EQ(h.YawSpeed, 1.0f);
        EXPECT_NEAR(h.StartAt.x, c.startAt.x, kEps);
        EXPECT_NEAR(h.StartAt.y, c.startAt.y, kEps);
        EXPECT_NEAR(h.StartAt.z, c.startAt.z, kEps);
        EXPECT_EQ(h.StartFov, 0.8f);
    }
}

TEST_F(CameraTest, ThePlayHintSavesTheViewAtItsStartOnly) {
    Start();
    sQENOBJ_CAMERA hint{};
    view_->From = {1, 0, 0};
    sZVBHVPLRCAMHINT record{&hint, 0.0f};
    cam_->SetState(ZVBHV_PLR_CAM_PLAYHINT, &record);
    EXPECT_EQ(cam_->From.x, 1.0f);
    view_->From = {2, 0, 0};
    record.Progress = 0.5f;
    cam_->SetState(ZVBHV_PLR_CAM_PLAYHINT, &record);
    EXPECT_EQ(cam_->From.x, 1.0f);
    EXPECT_EQ(cam_->HintData.Progress, 0.5f);
    EXPECT_EQ(cam_->HintData.View.get(), &hint);
}

TEST_F(CameraTest, TheDeathEntryTakesTheFirstPersonViewUnderALowCeiling) {
    Start();
    ApplyCameraWords();
    SetWord(1360, 10.0f);
    const struct {
        float ceiling;
        bool first;
    } cases[] = {{10.0f, true}, {10.5f, false}};
    for (const auto& c : cases) {
        rec_.log.clear();
        p_->MotionSolver.ceiling.point.z = c.ceiling;
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        view_->From = {5, 0, 0};
        cam_->SetState(ZVBHV_PLR_CAM_DIE, nullptr);
        EXPECT_EQ((cam_->Flags2 & ZVBHV_PLR_CAM2_DIEFIRST) != 0, c.first);
        EXPECT_EQ(Logged("Camera.ManageStateFirst:1"), c.first);
        EXPECT_TRUE(Logged("Gear.DeviceInstantUnequip"));
        EXPECT_TRUE(Logged("HUD.ClearSniperOverlay"));
        EXPECT_EQ(std::fabs(cam_->DieSide), 1.0f);
        EXPECT_EQ(cam_->From.x, 5.0f);
        EXPECT_EQ(cam_->Blend, 0.0f);
        EXPECT_EQ(cam_->BlendDir, 1.0f);
    }
    // Already in first person no extra update runs.
    rec_.log.clear();
    p_->MotionSolver.ceiling.point.z = 0.0f;
    cam_->State = ZVBHV_PLR_CAM_FIRST;
    cam_->SetState(ZVBHV_PLR_CAM_DIE, nullptr);
    EXPECT_FALSE(Logged("Camera.ManageStateFirst:1"));
}

// A room with walls the camera's rays meet.
class CameraWorldTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        WorldBuilder w;
        const float roomMin[3] = {-2000, -2000, -2000}, roomMax[3] = {2000, 2000, 2000};
        w.Zone(roomMin, roomMax, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        // A wall across y = 10 behind a player at the origin looking along -y.
        const float mn[3] = {-100, 0, -100}, mx[3] = {100, 0, 100};
        w.AxisFace(1, 10, +1, mn, mx);
        // For the message search: a wall across x = 5 up to y = 2, which the rays at 0 and 15
        // degrees meet and the ones from 30 degrees pass.
        const float nearMin[3] = {0, -10, 0}, nearMax[3] = {0, 2, 40};
        w.AxisFace(0, 5, +1, nearMin, nearMax);
        // And a closed box of 10 around (500, 500).
        const float xMin[3] = {0, 480, 0}, xMax[3] = {0, 520, 40};
        const float yMin[3] = {480, 0, 0}, yMax[3] = {520, 0, 40};
        w.AxisFace(0, 505, +1, xMin, xMax);
        w.AxisFace(0, 495, -1, xMin, xMax);
        w.AxisFace(1, 505, +1, yMin, yMax);
        w.AxisFace(1, 495, -1, yMin, yMax);
        w.Install(&pool_);
        qenISP_StartLevel();
    }
    void TearDown() override {
        qenISP_BVT_EndGame();
        CameraTest::TearDown();
    }
};

TEST_F(CameraWorldTest, SetBehindTakesTheFreeLengthBehindThePlayer) {
    Start();
    ApplyCameraWords();
    p_->Volume.centre = {0, 0, 10};
    cam_->Flags = ZVBHV_PLR_CAM_ACTIVE | ZVBHV_PLR_CAM_PITCHHELD;
    cam_->State = ZVBHV_PLR_CAM_SNIPE;
    qenGL_SetCurrentCamera(nullptr);
    cam_->SetBehind(0.0f);
    EXPECT_NEAR(cam_->Distance, 10.0f, 1e-3f);
    EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(cam_->Flags & 0x3u, 0x3u);
    EXPECT_EQ(cam_->Flags & ZVBHV_PLR_CAM_PITCHHELD, 0u);
    EXPECT_EQ(qenGL_GetCurrentCamera(), cam_->GetCameraObj());
    // Looking the other way nothing is in the 38 units behind.
    cam_->SetBehind(PLR_PI);
    EXPECT_NEAR(cam_->Distance, 38.0f, 1e-3f);
}

TEST_F(CameraWorldTest, TheMessageViewLooksFromTheMiddleOfTheFirstThreeFreeDirections) {
    Start();
    const float deg = PLR_PI / 180.0f;
    const struct {
        uint32_t flags;
        float z, side;
    } cases[] = {{0, 17.5f, 1.4f}, {0x4, 6.0f, 1.6f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        rec_.Answer("PlayMessage.Flags", float(c.flags));
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        float angle = 2.0f;
        cam_->SetState(ZVBHV_PLR_CAM_MESSAGE, &angle);
        EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_MESSAGE);
        EXPECT_NEAR(angle, 30 * deg, 1e-4f);
        EXPECT_NEAR(cam_->From.x, 8 * std::cos(45 * deg), 1e-3f);
        EXPECT_NEAR(cam_->From.y, 8 * std::sin(45 * deg), 1e-3f);
        EXPECT_NEAR(cam_->From.z, c.z, 1e-4f);
        EXPECT_NEAR(cam_->At.x, c.side * std::cos(-45 * deg), 1e-3f);
        EXPECT_NEAR(cam_->At.y, c.side * std::sin(-45 * deg), 1e-3f);
    }
    // Null data only records the state.
    cam_->From = {1, 1, 1};
    cam_->SetState(ZVBHV_PLR_CAM_MESSAGE, nullptr);
    EXPECT_EQ(cam_->From.x, 1.0f);
}

// With every direction blocked the caller's own angle gives the view, and still loses 15 deg.
TEST_F(CameraWorldTest, TheMessageViewWithEveryRayBlockedUsesTheCallersAngle) {
    Start({500, 500, 0});
    float angle = 1.0f;
    cam_->SetState(ZVBHV_PLR_CAM_MESSAGE, &angle);
    EXPECT_NEAR(angle, 1.0f - 0.2617994f, 1e-5f);
    EXPECT_NEAR(cam_->From.x, 500 + 8 * std::cos(1.0f), 1e-3f);
    EXPECT_NEAR(cam_->From.y, 500 + 8 * std::sin(1.0f), 1e-3f);
    EXPECT_NEAR(cam_->At.x, 500 + 1.4f * std::cos(1.0f - PLR_PI / 2), 1e-3f);
}

} // namespace
