// The player's camera: its engine object, the stick's yaw and pitch, the smoothing per tick,
// the locks and requests, and the entry of its states.

// The animation headers name the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/PlayerSettingsTable.h"
#include "support/RandomState.h"
#include "support/StateRecorder.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

// Leaves the gear in the state whose camera view is the one given (0: none; 12 and 13 the two
// first-person devices; another view is the weapon of that gear id, aimed).
void GearView(ZVBhv_Player* p, int view) {
    ZVBhv_PlayerGear& g = p->Gear;
    g.DeviceState = view >= 12 ? ZVBHV_PLR_GEAR_DS_USE : ZVBHV_PLR_GEAR_DS_NONE;
    g.CurrentDeviceType = view >= 12 ? view - 12 : -1;
    g.WeaponState = view > 0 && view < 12 ? ZVBHV_PLR_GEAR_WS_AIM : ZVBHV_PLR_GEAR_WS_NONE;
    g.CurrentWeaponType = plrGearWeaponOfGearId(view);
}

// Leaves a device in use and a weapon aimed (-1: none of either).
void ActiveGear(ZVBhv_Player* p, int device, int weapon) {
    ZVBhv_PlayerGear& g = p->Gear;
    g.DeviceState = device >= 0 ? ZVBHV_PLR_GEAR_DS_USE : ZVBHV_PLR_GEAR_DS_NONE;
    g.CurrentDeviceType = device;
    g.WeaponState = weapon >= 0 ? ZVBHV_PLR_GEAR_WS_AIM : ZVBHV_PLR_GEAR_WS_NONE;
    g.CurrentWeaponType = weapon;
}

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
    // A level camera whose view is only its eye and field of view.
    static sQENOBJECT* LevelCamera(const MTH_VECTOR3& from, float fov, sQENOBJ_CAMERA** view) {
        sQENOBJECT* o = LevelCamera();
        *view = static_cast<sQENOBJ_CAMERA*>(o->pTypeData.get());
        **view = {};
        (*view)->From = from;
        (*view)->Fov = fov;
        return o;
    }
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
        GearView(p_, std::max(c.view, 0));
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
        {ZVBHV_PLR_CAM_SNIPE, true, 14.0f - 5.0f}, // the scope lowers it while standing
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
    view_->From = {1, 2, 3};
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
    cam_->Update(PLR_TICK, 1);
    EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_SNIPE);
    EXPECT_EQ(view_->From.x, 1.0f); // the scope placed no eye
    EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOCUPBOARD, 0u);
    EXPECT_EQ(cam_->Flags & ZVBHV_PLR_CAM_FORCEAUTOPITCH, 0u);
    // The lockers' request lasts one frame of an active camera too.
    cam_->Flags |= ZVBHV_PLR_CAM_ACTIVE;
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
    cam_->Update(PLR_TICK, 1);
    EXPECT_NE(view_->From.x, 1.0f);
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

// In free mode the lock's speed falls by its step each tick while above 1 (the yaw closes in
// ever faster), and from 1 on the yaw is the facing at once.
TEST_F(CameraTest, TheFreeModeAlignLockSpeedsUpToOne) {
    Start();
    ApplyCameraWords();
    FreeMode(true);
    p_->XYAngle = 1.0f;
    cam_->XYAngle = cam_->XYAngleWanted = 0.0f;
    cam_->AlignOffset = 0.0f;
    cam_->SetXYAngleAlignLock(3.0f, 1.0f, 0.0f);
    const float speeds[] = {2.0f, 1.0f, 1.0f};
    const float wanted[] = {0.5f, 1.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        cam_->Update(PLR_TICK, 1);
        EXPECT_FLOAT_EQ(cam_->AlignSpeed, speeds[i]);
        EXPECT_NEAR(cam_->XYAngleWanted, wanted[i], kEps);
        EXPECT_EQ(cam_->XYAngle, cam_->XYAngleWanted);
    }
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
    // Asked for again while it blends back, the same camera starts over from the view.
    cam_->SetState(ZVBHV_PLR_CAM_THIRD, &request);
    ASSERT_EQ(cam_->BlendDir, 0.0f);
    cam_->Blend = 0.5f;
    view_->From = {3, 3, 3};
    sZVBHVPLRSTATICCAM again{b, 0};
    cam_->SetState(ZVBHV_PLR_CAM_STATIC2, &again);
    EXPECT_EQ(cam_->Blend, 0.0f);
    EXPECT_EQ(cam_->From.x, 3.0f);
    EXPECT_EQ(cam_->StaticCamFlags, 0u);
    EXPECT_EQ(cam_->BlendDir, 1.0f);
    // The message state (16) leaves the blend as it goes.
    for (float dir : {1.0f, 0.0f, -1.0f}) {
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        cam_->BlendDir = dir;
        cam_->SetState(ZVBHV_PLR_CAM_MESSAGE, nullptr);
        EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_MESSAGE);
        EXPECT_EQ(cam_->BlendDir, dir);
    }
}

TEST_F(CameraTest, GoingToTheScopeWhileHuggingAWallGoesStraightToIt) {
    Start({0, 0, 0});
    ApplyCameraWords();
    view_->From = {0, 0, 30};
    cam_->ScopeDist = cam_->ScopeDistStart = 7.0f;
    cam_->ScopeZoom = 0.5f;
    p_->pCurrentState = &p_->StateAlongS;
    p_->StateAlongS.SubState = 4;
    cam_->SetState(ZVBHV_PLR_CAM_GOTOSNIPE, nullptr);
    EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_SNIPE);
    EXPECT_EQ(cam_->ScopeZoom, 0.0f);
    EXPECT_EQ(cam_->ScopeDist, 7.0f);
    // From phase 5 on, the scope distance is measured from the head.
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    p_->StateAlongS.SubState = 5;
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
        p_->StatusFlags &= ~uint32_t(PLR_STATUS_SEETHROUGH);
        p_->Gear.DeviceState = ZVBHV_PLR_GEAR_DS_USE;
        p_->Gear.CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE;
        cam_->SetState(ZVBHV_PLR_CAM_DIE, nullptr);
        EXPECT_EQ((cam_->Flags2 & ZVBHV_PLR_CAM2_DIEFIRST) != 0, c.first);
        // The first-person frame placed the view and made the player see-through.
        EXPECT_EQ((p_->StatusFlags & PLR_STATUS_SEETHROUGH) != 0, c.first);
        EXPECT_EQ(p_->Gear.DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
        EXPECT_TRUE(Logged("HUD.ClearSniperOverlay"));
        EXPECT_EQ(std::fabs(cam_->DieSide), 1.0f);
        EXPECT_EQ(cam_->From.x, view_->From.x);
        EXPECT_EQ(cam_->From.x == 5.0f, !c.first);
        EXPECT_EQ(cam_->Blend, 0.0f);
        EXPECT_EQ(cam_->BlendDir, 1.0f);
    }
    // Already in first person no extra update runs.
    rec_.log.clear();
    p_->MotionSolver.ceiling.point.z = 0.0f;
    cam_->State = ZVBHV_PLR_CAM_FIRST;
    view_->From = {5, 0, 0};
    cam_->SetState(ZVBHV_PLR_CAM_DIE, nullptr);
    EXPECT_EQ(view_->From.x, 5.0f);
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
        p_->StatePlayMessage.Flags = c.flags;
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

// --- Third person, pull-in and the dispatch -------------------------------------------------

// The player's own collision elements as a box query meets them: a test says whether the box
// around the eye touches them.
struct BodyProbe {
    bool touching = false;
    int queries = 0;
    MTH_VECTOR3 half{};
    uint32_t mask = 0;
};
BodyProbe gPlayerBody, gCarriedBody;
sQENVTABLE gPlayerTable, gCarriedTable;

void Probe(BodyProbe& b, sQENHITVOL* vol) {
    ++b.queries;
    b.half = vol->Half;
    b.mask = vol->CollMask;
    if (b.touching) {
        qenGC_AddImpact(vol);
    }
}
void PlayerFill(sQENOBJECT*, sQENHITVOL* vol) {
    Probe(gPlayerBody, vol);
}
void CarriedFill(sQENOBJECT*, sQENHITVOL* vol) {
    Probe(gCarriedBody, vol);
}

// Level geometry around a player at the origin, built per test, and the camera set up so that
// its smoothed points stand still and its frame can be run on its own.
class ThirdPersonTest : public CameraTest {
protected:
    void TearDown() override {
        if (world_) {
            qenISP_BVT_EndGame();
        }
        CameraTest::TearDown();
    }
    // A wall on plane axis = at, solid on the side the sign gives, over the box mn..mx.
    struct Wall {
        int axis;
        float at;
        int side;
        MTH_VECTOR3 mn, mx;
    };
    void World(const std::vector<Wall>& walls) {
        WorldBuilder w;
        const float roomMin[3] = {-2000, -2000, -2000}, roomMax[3] = {2000, 2000, 2000};
        w.Zone(roomMin, roomMax, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        // Far away, so that the tree is never empty.
        const float farMin[3] = {0, 1800, 1800}, farMax[3] = {0, 1900, 1900};
        w.AxisFace(0, 1900, +1, farMin, farMax);
        for (const Wall& f : walls) {
            const float mn[3] = {f.mn.x, f.mn.y, f.mn.z}, mx[3] = {f.mx.x, f.mx.y, f.mx.z};
            w.AxisFace(f.axis, f.at, f.side, mn, mx);
        }
        w.Install(&pool_);
        qenISP_StartLevel();
        world_ = true;
    }
    void StartStill() {
        Start();
        ApplyCameraWords();
        SetWord(1230, 1.0f);
        SetWord(1231, 0.25f);
        SetWord(1232, 2.0f);
        SetWord(1360, 10.0f);
        p_->MotionSolver.ceiling.point.z = 1000.0f;
        cam_->MaxDist = 10.0f;
        cam_->TargetDecal = 0.0f;
        cam_->SideOffset = {0, 0, 0};
        cam_->XYAngleView = 0.0f;
        cam_->ZAngle = 0.0f;
        cam_->BlendDir = -1.0f;
        Look({0, 0, 10});
        // The player's elements answer the box through a table of the test's own.
        sQENOBJECT* o = p_->GetObject();
        gPlayerTable = *o->pVTable;
        gPlayerTable.FillHitVol = &PlayerFill;
        o->pVTable = &gPlayerTable;
        gPlayerBody = {};
        gCarriedBody = {};
    }
    // The wanted look-at point, also the box centre so that it is secured as it stands.
    void Look(const MTH_VECTOR3& ref) {
        cam_->TargetHeadPos = cam_->TargetPosWanted = ref;
        p_->Volume.centre = ref;
    }
    void Frame(int ticks) { cam_->ManageState(float(ticks) * PLR_TICK, ticks); }
    static float Dist(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                         (a.z - b.z) * (a.z - b.z));
    }
    static void ExpectNear(const MTH_VECTOR3& v, const MTH_VECTOR3& want, float eps = 1e-4f) {
        EXPECT_NEAR(v.x, want.x, eps);
        EXPECT_NEAR(v.y, want.y, eps);
        EXPECT_NEAR(v.z, want.z, eps);
    }
    bool world_ = false;
};

TEST_F(ThirdPersonTest, TheLookAtPointKeepsClearOfCeilingsFloorsAndWalls) {
    // A wall across x = 3 (the ray from the column meets it), a ceiling at z = 14 over the
    // column at y = 50, and a floor at z = 6 under it.
    World({{0, 3, +1, {0, -20, -20}, {0, 20, 40}},
           {2, 14, +1, {-20, 40, 0}, {20, 60, 0}},
           {2, 6, -1, {-20, 40, 0}, {20, 60, 0}}});
    StartStill();
    const struct {
        const char* what;
        MTH_VECTOR3 centre, wanted, at;
        uint32_t rays;
    } cases[] = {
        // Level with the centre: no vertical ray; nothing in the way: the wanted point.
        {"level, free", {0, -100, 10}, {-10, -100, 10}, {-10, -100, 10}, 9},
        {"above, free", {0, -100, 10}, {-10, -100, 15}, {-10, -100, 15}, 10},
        {"free, the centre off the origin", {-5, -100, 10}, {-10, -97, 10}, {-10, -97, 10}, 9},
        // Within 0.0001 of the column: the column point, no horizontal ray.
        {"column", {0, -100, 10}, {0.00005f, -100, 15}, {0, -100, 15}, 1},
        // The wall 3.0 ahead with the wanted point 10 beyond: 2.1 short of it.
        {"wall", {0, 0, 10}, {13, 0, 10}, {0.9f, 0, 10}, 9},
        {"wall nearer than 2.1", {1, 0, 10}, {13, 0, 10}, {1, 0, 10}, 9},
        // A ceiling 4 above keeps the point 2.2 under it; a floor 4 below 2.2 over it.
        {"ceiling", {0, 50, 10}, {0, 50, 20}, {0, 50, 11.8f}, 1},
        {"floor", {0, 50, 10}, {0, 50, 0}, {0, 50, 8.2f}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p_->Volume.centre = c.centre;
        MTH_VECTOR3 at{};
        const uint32_t before = ZVBhv_PlayerCamera::RayQueries;
        cam_->SecurizeAt(&at, c.wanted);
        ExpectNear(at, c.at);
        EXPECT_EQ(ZVBhv_PlayerCamera::RayQueries - before, c.rays);
    }
}

TEST_F(ThirdPersonTest, ThePullInFollowsTheNearestRingRayAndKeepsATenth) {
    // A small block across x = 5 that only the ring's first ray (at y - 2) meets.
    World({{0, 5, +1, {0, -2.5f, -0.5f}, {0, -1.5f, 0.5f}}});
    StartStill();
    const struct {
        const char* what;
        MTH_VECTOR3 at, from;
        int enable;
        MTH_VECTOR3 eye;
        uint32_t rays;
    } cases[] = {
        {"ring meets at half", {0, 0, 0}, {10, 0, 0}, 1, {5, 0, 0}, 8},
        // Parameter 0.005 of a 10-unit line: 0.05 is under a tenth.
        {"ring meets at 0.005", {4.95f, 0, 0}, {14.95f, 0, 0}, 1, {5.05f, 0, 0}, 8},
        {"clear", {6, 0, 0}, {16, 0, 0}, 1, {16, 0, 0}, 8},
        {"disabled", {0, 0, 0}, {10, 0, 0}, 0, {10, 0, 0}, 0},
        // No ring around a vertical line or a point: the eye stays.
        {"vertical", {5, -2, -5}, {5, -2, 5}, 1, {5, -2, 5}, 0},
        {"on the look-at point", {3, 0, 0}, {3, 0, 0}, 1, {3, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MTH_VECTOR3 from = c.from, at = c.at, outFrom{}, outAt{};
        const uint32_t before = ZVBhv_PlayerCamera::RayQueries;
        cam_->Securize(&from, &at, &outFrom, &outAt, 0, c.enable, 2.0f);
        ExpectNear(outFrom, c.eye);
        ExpectNear(from, c.eye);
        ExpectNear(outAt, c.at);
        EXPECT_EQ(ZVBhv_PlayerCamera::RayQueries - before, c.rays);
    }
}

TEST_F(ThirdPersonTest, TheEyeStopsATenthBeforeAWallAndTheLookAtPointBacksAway) {
    // A wall across y = 10, facing the look-at point at the origin.
    World({{1, 10, +1, {-100, 0, -100}, {100, 0, 100}}});
    StartStill();
    const float p6 = PLR_PI / 6.0f;
    const struct {
        const char* what;
        MTH_VECTOR3 ref;
        float yaw, pitch, dist, maxDist;
        MTH_VECTOR3 from, at;
        float out;
    } cases[] = {
        {"free", {0, 0, 0}, 0, 0, 5, 10, {0, 5, 0}, {0, 0, 0}, 5},
        {"yaw a quarter", {0, 0, 0}, PLR_PI / 2, 0, 2, 10, {-2, 0, 0}, {0, 0, 0}, 2},
        {"pitch raises", {0, 0, 0}, 0, p6, 2, 10, {0, 2 * std::cos(p6), 1}, {0, 0, 0}, 2},
        {"limited", {0, 0, 0}, 0, 0, 20, 3, {0, 3, 0}, {0, 0, 0}, 3},
        {"wall", {0, 0, 0}, 0, 0, 20, 40, {0, 9.9f, 0}, {0, -0.1f, 0}, 10},
        // 0.05 from the wall: the eye keeps 0.1 from the look-at point, which moves away.
        {"wall nearer than a tenth", {0, 9.95f, 0}, 0, 0, 5, 10, {0, 9.9f, 0}, {0, 9.8f, 0}, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p_->Volume.centre = c.ref;
        cam_->MaxDist = c.maxDist;
        MTH_VECTOR3 from{}, at{};
        float out = -1.0f;
        cam_->GetFromAtDist(c.ref, c.yaw, c.pitch, c.dist, &from, &at, &out, 0, 0);
        ExpectNear(from, c.from);
        ExpectNear(at, c.at);
        EXPECT_NEAR(out, c.out, 1e-4f);
        EXPECT_NEAR(Dist(from, at), c.out, 1e-4f);
    }
}

TEST_F(ThirdPersonTest, TheFieldOfViewWidensAsTheEyeClosesIn) {
    World({});
    StartStill();
    const MTH_VECTOR3 at{0, 0, 0};
    const struct {
        float d, maxDist, fov;
    } cases[] = {
        {0, 10, 2.0f},
        {5, 10, 1.5f},
        {10, 10, 1.0f},
        {30, 10, 1.0f},
        // A distance the script left at nothing or below: the far view.
        {5, 0, 1.0f},
        {5, -3, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << " " << c.maxDist);
        EXPECT_NEAR(cam_->GetFov({0, c.d, 0}, at, c.maxDist, nullptr), c.fov, 1e-5f);
    }
}

// The third-person frame, case by case: the eye placed, secured and eased, and what a frame
// without ticks leaves alone.
TEST_F(ThirdPersonTest, TheOrbitPlacesTheEyeAndEasesTheDistanceBack) {
    // A wall across y = 12 on the +y side, where yaw 0 puts the eye, and towards -x a small
    // block across x = -6 that only the pull-in ring's first ray (at y + 2) meets.
    World({{1, 12, +1, {-100, 0, -100}, {100, 0, 100}},
           {0, -6, -1, {0, 1.5f, -0.5f}, {0, 2.5f, 0.5f}}});
    StartStill();
    cam_->MaxDist = 20.0f;
    const float d1 = 5 + 7 / 30.0f;
    const float ring = 6 + 14 / 30.0f;
    const struct {
        const char* what;
        float yaw;
        uint32_t flags2;
        float distance;
        int ticks;
        MTH_VECTOR3 eye;
        float after;
    } cases[] = {
        // The free distance is the wall's 12: the distance grows by 1/30 of the gap a tick.
        {"free, no tick", 0, 0, 5, 0, {0, 5, 0}, 5},
        {"free, one tick", 0, 0, 5, 1, {0, 5, 0}, d1},
        {"free, two ticks", 0, 0, 5, 2, {0, 5, 0}, d1 + (12 - d1) / 30},
        // Behind the wall: the eye 0.1 before it, the look-at point 0.1 back.
        {"wall", 0, 0, 20, 1, {0, 11.9f, 0}, 12},
        // The ring pulls in to 6, and the distance grows towards the free 20 ...
        {"ring", PLR_PI / 2, 0, 10, 1, {-6, 0, 0}, ring},
        // ... while the ring holds the eye at the block the next frame.
        {"ring again", PLR_PI / 2, 0, ring, 1, {-6, 0, 0}, ring},
        // Held: a far camera keeps its distance.
        {"held", 0, ZVBHV_PLR_CAM2_NARROWPITCH, 8, 3, {0, 8, 0}, 8},
        // Turned half round, the eye goes to -y: nothing there.
        {"turned", 0, ZVBHV_PLR_CAM2_LOOKBACK, 5, 0, {0, -5, 0}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cam_->XYAngleView = c.yaw;
        cam_->Flags2 = c.flags2;
        cam_->Distance = c.distance;
        Look({0, 0, 0});
        Frame(c.ticks);
        ExpectNear(view_->From, c.eye);
        ExpectNear(cam_->CurFrom, view_->From);
        ExpectNear(cam_->CurAt, view_->At);
        EXPECT_NEAR(cam_->Distance, c.after, 1e-4f);
    }
}

TEST_F(ThirdPersonTest, TheViewButtonZoomsAndItsReleaseGivesTheFieldOfViewBack) {
    World({});
    StartStill();
    cam_->Distance = 10.0f;
    // The stick the zoom reads outside the first configuration is the camera stick.
    p_->Controller.sticks[INP_AXE_RIGHT][1] = 1.0f;
    cam_->Flags |= ZVBHV_PLR_CAM_VIEWPRESSED;
    cam_->Fov = 1.0f;
    Frame(0); // no tick: nothing moves
    EXPECT_EQ(cam_->ZoomWanted, 0.0f);
    EXPECT_EQ(cam_->Zoom, 0.0f);
    EXPECT_FLOAT_EQ(cam_->Fov, 1.0f);
    Frame(6); // a tenth of a second at full deflection: 0.2
    EXPECT_NEAR(cam_->ZoomWanted, 0.2f, 1e-5f);
    const float zoom = 0.2f * (1 - std::pow(0.75f, 6));
    EXPECT_NEAR(cam_->Zoom, zoom, 1e-5f);
    EXPECT_NEAR(cam_->Fov, 1.0f + (0.25f - 1.0f) * zoom, 1e-5f);
    Frame(30); // half a second reaches the limit
    EXPECT_EQ(cam_->ZoomWanted, 1.0f);
    // The first configuration reads the movement stick.
    Config0(true);
    p_->Controller.sticks[INP_AXE_LEFT][1] = -1.0f;
    Frame(3);
    EXPECT_NEAR(cam_->ZoomWanted, 0.9f, 1e-5f);

    // Released: the zoom drops at once, the view returns by 0.3 a tick, and the zoom target
    // is the gear view's default.
    ZVBhv_GameManager::GearSettings[3].Words[9] = std::bit_cast<uint32_t>(0.4f);
    GearView(p_, 3);
    cam_->Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED);
    const float fov = cam_->Fov;
    Frame(0);
    EXPECT_EQ(cam_->Zoom, 0.0f);
    EXPECT_FLOAT_EQ(cam_->Fov, fov);
    EXPECT_FLOAT_EQ(cam_->ZoomWanted, 0.4f);
    Frame(2);
    EXPECT_NEAR(cam_->Fov, 1.0f + (fov - 1.0f) * 0.49f, 1e-5f);
    EXPECT_EQ(view_->Fov, cam_->Fov);
    ZVBhv_GameManager::GearSettings[3].Words[9] = 0;
}

// One static camera followed through its frames: the cut shows it at once and asks the next
// manual update for the pitch reset; the blend back leaves its roll.
TEST_F(ThirdPersonTest, AStaticCameraCutsInAndBlendsBack) {
    World({});
    StartStill();
    Config0(true);
    cam_->Distance = 10.0f;
    sQENOBJECT* level = LevelCamera();
    auto* s = static_cast<sQENOBJ_CAMERA*>(level->pTypeData.get());
    *s = {};
    s->From = {50, 60, 70};
    s->At = {7, 8, 9};
    s->Fov = 0.5f;
    s->Roll = 0.3f;
    cam_->VolumeCenter = {1, 2, 3};
    const struct {
        uint32_t flags;
        MTH_VECTOR3 target;
    } cases[] = {{0x8, {1, 2, 3}}, {0x8 | 0x10, {7, 8, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        cam_->SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
        sZVBHVPLRSTATICCAM request{level, c.flags};
        cam_->SetState(ZVBHV_PLR_CAM_STATIC, &request);
        Frame(0);
        ExpectNear(view_->From, s->From);
        ExpectNear(view_->At, c.target);
        EXPECT_FLOAT_EQ(view_->Fov, 0.5f);
        EXPECT_FLOAT_EQ(view_->Roll, 0.3f);
        EXPECT_NE(cam_->Flags2 & ZVBHV_PLR_CAM2_RESETPITCH, 0u);
    }
    // The next frame's manual update takes the request as the pitch reset.
    cam_->Flags |= ZVBHV_PLR_CAM_ANGLEUPDATE;
    cam_->ZAngleWanted = 1.0f;
    cam_->Update(PLR_TICK, 1);
    EXPECT_FLOAT_EQ(cam_->ZAngleWanted, 0.3f);
    cam_->XYAngleView = cam_->ZAngle = cam_->TargetDecal = 0.0f;
    cam_->MaxDist = cam_->Distance = 10.0f;

    // Back to third person without a cut: the blend falls by a twentieth of itself a tick,
    // the reached bit goes, and the roll stays the static camera's.
    sZVBHVPLRSTATICCAM back{level, 0};
    cam_->SetState(ZVBHV_PLR_CAM_THIRD, &back);
    EXPECT_EQ(cam_->BlendDir, 0.0f);
    view_->Roll = 0.3f;
    Look({0, 0, 0});
    Frame(2);
    EXPECT_NEAR(cam_->Blend, 0.9f, 1e-5f);
    EXPECT_EQ(cam_->Flags2 & ZVBHV_PLR_CAM2_RESETPITCH, 0u);
    ExpectNear(view_->From, {45, 54 + 0.1f * 10, 63}, 1e-3f);
    EXPECT_FLOAT_EQ(view_->Roll, 0.3f);
    for (int i = 0; i < 20 && cam_->BlendDir == 0.0f; ++i) {
        Frame(20);
    }
    EXPECT_EQ(cam_->BlendDir, -1.0f);
    ExpectNear(view_->From, {0, 10, 0}, 1e-3f);
    EXPECT_FLOAT_EQ(view_->Roll, 0.3f);
}

// The level may destroy the camera looked from; the object pool hands its record to the next
// camera made, whose view must not be taken for it.
TEST_F(ThirdPersonTest, AStaticCameraDestroyedGivesThePlayersViewBackAtOnce) {
    World({});
    StartStill();
    cam_->Distance = 10.0f;
    for (bool blendingBack : {false, true}) {
        SCOPED_TRACE(blendingBack);
        cam_->SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
        sQENOBJ_CAMERA* s = nullptr;
        sQENOBJECT* level = LevelCamera({50, 60, 70}, 0.5f, &s);
        sZVBHVPLRSTATICCAM request{level, 0};
        cam_->SetState(ZVBHV_PLR_CAM_STATIC, &request);
        Frame(4);
        if (blendingBack) {
            cam_->SetState(ZVBHV_PLR_CAM_THIRD, &request);
            ASSERT_EQ(cam_->BlendDir, 0.0f);
        }
        qenOB_Destroy(level);
        qenOB_FlushDestroyQueue();
        sQENOBJ_CAMERA* o = nullptr;
        sQENOBJECT* other = LevelCamera({-500, -500, -500}, 2.0f, &o);
        ASSERT_EQ(other, level);
        Frame(1);
        EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_THIRD);
        EXPECT_EQ(cam_->BlendDir, -1.0f);
        EXPECT_EQ(cam_->StaticCamObj.get(), nullptr);
        ExpectNear(view_->From, cam_->CurFrom);
        EXPECT_LE(Dist(view_->From, {0, 0, 10}), 10.0f + 1e-3f);
        qenOB_Destroy(other);
    }
}

// Camera zones name the object of a request: one that is no camera of the level (not one, or
// one destroyed since) is refused, traced once a level, and the camera stays as it was.
TEST_F(ThirdPersonTest, AStaticRequestForADestroyedObjectOrNoCameraIsRefused) {
    World({});
    StartStill();
    sQENOBJECT* node = Object(1, {0, 0, 0}, QEN_OBJECT_XNODE);
    sQENOBJECT* gone = LevelCamera();
    qenOB_Destroy(gone);
    TraceRecorder traces;
    for (sQENOBJECT* object : {node, gone, static_cast<sQENOBJECT*>(nullptr)}) {
        sZVBHVPLRSTATICCAM request{object, 0};
        cam_->SetState(ZVBHV_PLR_CAM_STATIC, &request);
        EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_THIRD);
        EXPECT_EQ(cam_->StaticCamObj.get(), nullptr);
        EXPECT_EQ(cam_->BlendDir, -1.0f);
    }
    EXPECT_EQ(traces.count("is no camera of the level"), 1);
}

// A level camera whose place or field of view is not a number spoils one frame: the frame is
// refused, and the last good view and state stay, the player's facing untouched.
TEST_F(ThirdPersonTest, ANonFiniteLevelCameraKeepsTheLastGoodViewAndState) {
    World({});
    StartStill();
    sQENOBJ_CAMERA* s = nullptr;
    sQENOBJECT* level = LevelCamera({50, 60, 70}, 0.5f, &s);
    sZVBHVPLRSTATICCAM request{level, 0x8};
    cam_->SetState(ZVBHV_PLR_CAM_STATIC, &request);
    cam_->Update(PLR_TICK, 1);
    ASSERT_FLOAT_EQ(view_->From.x, 50.0f);
    const sQENOBJ_CAMERA good = *view_;
    p_->XYAngle = 1.0f;
    TraceRecorder traces;
    const float nan = std::nanf("");
    for (int bad = 0; bad < 2; ++bad) {
        s->From.y = bad == 0 ? nan : 60.0f;
        s->Fov = bad == 1 ? nan : 0.5f;
        cam_->Update(PLR_TICK, 1);
        EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_STATIC);
        EXPECT_EQ(std::memcmp(view_, &good, sizeof good), 0);
        EXPECT_EQ(p_->XYAngle, 1.0f);
    }
    EXPECT_EQ(traces.count("last good view"), 1);
    s->Fov = 0.5f;
    s->From.x = 40.0f;
    cam_->Update(PLR_TICK, 1);
    EXPECT_FLOAT_EQ(view_->From.x, 40.0f);
}

TEST_F(ThirdPersonTest, StaticAndRopeBlendsAdvancePerTick) {
    World({});
    StartStill();
    cam_->Distance = 10.0f;
    sQENOBJECT* level = LevelCamera();
    auto* s = static_cast<sQENOBJ_CAMERA*>(level->pTypeData.get());
    *s = {};
    s->From = {20, 0, 0};
    s->Fov = 2.0f;
    s->Roll = 1.0f;
    cam_->VolumeCenter = {0, 0, 10};
    view_->From = {0, 0, 0};
    view_->At = {0, 0, 10};
    view_->Fov = 1.0f;
    view_->Roll = 0.0f;
    sZVBHVPLRSTATICCAM request{level, 0};
    cam_->SetState(ZVBHV_PLR_CAM_STATIC2, &request);
    Frame(0);
    EXPECT_EQ(cam_->Blend, 0.0f);
    ExpectNear(view_->From, {0, 0, 0});
    Frame(4); // 0.2 of the way from the saved view
    EXPECT_NEAR(cam_->Blend, 0.2f, 1e-5f);
    ExpectNear(view_->From, {4, 0, 0});
    EXPECT_NEAR(cam_->Fov, 1.2f, 1e-5f);
    EXPECT_NEAR(view_->Roll, 0.2f, 1e-5f);
    EXPECT_EQ(cam_->Flags2 & ZVBHV_PLR_CAM2_RESETPITCH, 0u);
    // The static state never hides the player.
    gPlayerBody.touching = true;
    Frame(1);
    EXPECT_EQ(gPlayerBody.queries, 0);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SEETHROUGH, 0u);

    // The rope freezes the view it started from and blends to it at its own rate.
    cam_->SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    view_->From = {0, -6, 0};
    view_->At = {0, 0, 0};
    float rate = 0.25f;
    cam_->SetState(ZVBHV_PLR_CAM_ROPE, &rate);
    Look({0, 0, 0});
    const uint32_t rays = ZVBhv_PlayerCamera::RayQueries;
    Frame(2); // half way from (0, 10, 0)
    EXPECT_NEAR(cam_->Blend, 0.5f, 1e-5f);
    ExpectNear(view_->From, {0, 2, 0});
    ExpectNear(cam_->CurFrom, {0, 2, 0});
    // The rope's frame adds one more ring of eight.
    EXPECT_EQ(ZVBhv_PlayerCamera::RayQueries - rays, 2u + 8u + 8u);
}

TEST_F(ThirdPersonTest, OneThirdPersonFrameCastsThirtyRaysAndOneBox) {
    World({{1, 10, +1, {-100, 0, -100}, {100, 0, 100}}});
    StartStill();
    cam_->Distance = 10.0f;
    // The look-at point above and beside the box centre: both secured points cost ten rays.
    cam_->TargetHeadPos = cam_->TargetPosWanted = {3, 0, 12};
    p_->Volume.centre = {0, 0, 10};
    const uint32_t rays = ZVBhv_PlayerCamera::RayQueries;
    const uint32_t boxes = ZVBhv_PlayerCamera::BoxQueries;
    Frame(1);
    EXPECT_EQ(ZVBhv_PlayerCamera::RayQueries - rays, 10u + 10u + 2u + 8u);
    EXPECT_EQ(ZVBhv_PlayerCamera::BoxQueries - boxes, 1u);
}

TEST_F(ThirdPersonTest, AnEyeInsideTheBodyHidesThePlayerForSixFrames) {
    World({});
    StartStill();
    cam_->Distance = 10.0f;
    struct Seen {
        bool shown;
        int mode;
    };
    const auto frame = [&](bool touching) {
        gPlayerBody.touching = touching;
        Frame(1);
        return Seen{(p_->StatusFlags & PLR_STATUS_SEETHROUGH) == 0,
                    ZVBhv_GameManager::ScreenFilter.GetMode()};
    };
    // The run starts shown; a letter box a script has running stays, its timer too.
    CScreenFilterFX& filter = ZVBhv_GameManager::ScreenFilter;
    filter.SetMode(char(SCREENFILTER_MODE_LETTERBOX), 0.0f);
    filter.ModeTimer = 7;
    EXPECT_TRUE(frame(false).shown);
    EXPECT_EQ(filter.GetMode(), SCREENFILTER_MODE_LETTERBOX);
    EXPECT_EQ(filter.ModeTimer, 7u);
    EXPECT_FLOAT_EQ(gPlayerBody.half.x, 3.0f);
    EXPECT_EQ(gPlayerBody.mask, 0x100u);
    const Seen touched = frame(true);
    EXPECT_FALSE(touched.shown);
    EXPECT_EQ(touched.mode, SCREENFILTER_MODE_FIRSTPERSON);
    filter.ModeTimer = 3;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(frame(false).shown);
    }
    EXPECT_EQ(filter.ModeTimer, 3u);
    const Seen sixth = frame(false);
    EXPECT_TRUE(sixth.shown);
    EXPECT_EQ(sixth.mode, SCREENFILTER_MODE_NORMAL);

    // Hidden, then a static camera: shown there, and at once on the first clear frame after.
    frame(true);
    cam_->State = ZVBHV_PLR_CAM_STATIC;
    cam_->SetupPlayerVisibility();
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SEETHROUGH, 0u);
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    EXPECT_TRUE(frame(false).shown);
}

// The test makes the carrying state current, carrying the body standing, without entering it.
TEST_F(ThirdPersonTest, WhileCarryingTheBodysBoxHidesThePlayerAndTheBody) {
    World({});
    StartStill();
    sQENOBJECT* bodyObject = Object(7, {0, 0, 0}, QEN_OBJECT_XNODE);
    gCarriedTable = *bodyObject->pVTable;
    gCarriedTable.FillHitVol = &CarriedFill;
    bodyObject->pVTable = &gCarriedTable;
    StateRecorderBhv body(bodyObject);
    p_->StateGrabBody.pBody = &body;
    p_->StateGrabBody.SubState = ZVBHV_PLR_GRABBODY_STAND;
    p_->pCurrentState = &p_->StateGrabBody;
    const struct {
        bool player, carried;
        bool hidden;
        int carriedQueries;
    } cases[] = {
        {false, false, false, 1},
        {false, true, true, 1},
        {true, false, true, 0}, // the body's box is not asked once the player is hidden
        {true, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.player << c.carried);
        ZVBhv_PlayerCamera::ResetVisibility();
        gPlayerBody = {c.player};
        gCarriedBody = {c.carried};
        bodyObject->Flags |= BHV_OBFLAG_DRAWN;
        cam_->SetupPlayerVisibility();
        EXPECT_EQ((p_->StatusFlags & PLR_STATUS_SEETHROUGH) != 0, c.hidden);
        EXPECT_EQ((bodyObject->Flags & BHV_OBFLAG_DRAWN) == 0, c.hidden);
        EXPECT_EQ(gCarriedBody.queries, c.carriedQueries);
    }
    p_->pCurrentState = nullptr;
    p_->StateGrabBody.pBody = nullptr;
}

TEST_F(ThirdPersonTest, EachTickEasesTheLookAtTargetAndTheViewFollowsIt) {
    World({});
    StartStill();
    cam_->TargetPosWanted = {4, 0, 10};
    Frame(0);
    EXPECT_EQ(cam_->TargetHeadPos.x, 0.0f);
    Frame(1);
    const float x = cam_->TargetHeadPos.x;
    EXPECT_GT(x, 0.0f);
    EXPECT_LT(x, 4.0f);
    EXPECT_NEAR(view_->At.x, x, 1e-4f);
    Frame(2);
    EXPECT_GT(cam_->TargetHeadPos.x, x);
}

TEST_F(ThirdPersonTest, TheDispatchRunsTheManagerOfEachState) {
    World({});
    StartStill();
    const struct {
        int state;
        const char* call; // null: nothing recorded
    } cases[] = {
        {0, nullptr},  {1, nullptr},  {2, nullptr},          {3, nullptr},  {4, nullptr},
        {5, nullptr},  {6, nullptr},  {7, nullptr},         {8, nullptr},  {9, nullptr},
        {10, nullptr}, {11, nullptr}, {12, nullptr},         {13, nullptr}, {14, nullptr},
        {15, nullptr}, {16, nullptr}, {17, nullptr},         {18, nullptr}, {19, nullptr},
        {20, nullptr}, {21, nullptr}, {40, nullptr},
    };
    // The cut-away views look from records of their own.
    sQENOBJ_CAMERA* place = nullptr;
    LevelCamera({5, 6, 7}, 1.0f, &place);
    place->At = {5, 7, 7};
    cam_->HintData = {place, 0.5f};
    cam_->HiddenData = {};
    cam_->HiddenData.View = place;
    cam_->FreezeData = {};
    cam_->FreezeData.Duration = 100.0f;
    cam_->FreezeData.ReturnState = ZVBHV_PLR_CAM_THIRD;
    // The ceiling is high: only states 2 and 3 would be turned back.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // State 19 half blended runs the third-person camera.
        const bool third = c.state == 1 || (c.state >= 13 && c.state <= 19 && c.state != 16 &&
                                            c.state != 17 && c.state != 18);
        // These managers place an eye of their own.
        const bool placed = (c.state >= 4 && c.state <= 10) || c.state == 12 ||
                            (c.state >= 16 && c.state <= 18) || c.state == 20;
        cam_->FirstOffsetBlend = 0.5f;
        cam_->FirstOffsetRate = 0.0f;
        cam_->ScopeDist = cam_->ScopeDistStart = 20.0f;
        rec_.log.clear();
        view_->From = {1, 2, 3};
        cam_->Fov = 0.7f;
        cam_->Flags2 |= ZVBHV_PLR_CAM2_RESETPITCH;
        p_->StatusFlags &= ~uint32_t(PLR_STATUS_NOSHAKE);
        cam_->State = ZVBHV_PLR_CAM_STATE(c.state);
        TraceRecorder traces;
        Frame(3);
        if (c.state == 2 || c.state == 3) {
            EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_THIRD);
        } else {
            EXPECT_EQ(cam_->State, c.state);
            const std::vector<std::string> want =
                c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{};
            if (placed) {
                EXPECT_TRUE(!c.call || (!rec_.log.empty() && rec_.log.back() == c.call));
                EXPECT_FALSE(view_->From.x == 1.0f && view_->From.y == 2.0f);
            } else {
                EXPECT_EQ(rec_.log, want);
            }
        }
        EXPECT_EQ(traces.count("\"SUPPRESSED!!\""), c.state == 11 ? 1 : 0);
        // Shakes come through only after the third-person frames and during a hint.
        const bool ranThird = third || c.state == 2 || c.state == 3;
        EXPECT_EQ((p_->StatusFlags & PLR_STATUS_NOSHAKE) == 0, ranThird || c.state == 18);
        EXPECT_FLOAT_EQ(view_->Fov, cam_->Fov);
        if (!ranThird && !placed) {
            EXPECT_EQ(view_->From.x, 1.0f); // no manager placed an eye
            EXPECT_FLOAT_EQ(view_->Fov, 0.7f);
            EXPECT_EQ(cam_->Flags2 & ZVBHV_PLR_CAM2_RESETPITCH, 0u);
        }
    }
    // State 11 held for three frames: three traces.
    cam_->State = ZVBHV_PLR_CAM_REMOVED;
    TraceRecorder traces;
    for (int i = 0; i < 3; ++i) {
        Frame(1);
    }
    EXPECT_EQ(traces.count("SUPPRESSED!!"), 3);

    // The roll flag is only written, by its own switch, and no frame touches it.
    cam_->Flags = 0x1;
    cam_->SetRoll(1);
    EXPECT_EQ(cam_->Flags, 0x1u | ZVBHV_PLR_CAM_ROLL);
    cam_->SetRoll(0);
    EXPECT_EQ(cam_->Flags, 0x1u);
    cam_->SetRoll(1);
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    Frame(1);
    EXPECT_EQ(cam_->Flags & ZVBHV_PLR_CAM_ROLL, uint32_t(ZVBHV_PLR_CAM_ROLL));
}

TEST_F(ThirdPersonTest, ALowCeilingSwitchesToFirstPersonAndAHighOneBack) {
    World({});
    StartStill();
    const struct {
        int state;
        float ceiling; // the player stands at 0; word 1360 is 10
        int after;
        bool atHead; // the eye was put over the head, not behind it
    } cases[] = {
        {1, 10.0f, 2, false},
        {2, 10.0f, 2, false},
        {3, 5.0f, 3, true},
        {3, 10.5f, 1, false},
        {2, 10.5f, 1, false},
        // Other states never look at the ceiling.
        {5, 5.0f, 5, true},
        {19, 5.0f, 19, false},
    };
    MTH_VECTOR3 head;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.ceiling);
        p_->MotionSolver.ceiling.point.z = c.ceiling;
        cam_->State = ZVBHV_PLR_CAM_STATE(c.state);
        cam_->FirstDist = cam_->FirstDistStart = 99.0f;
        cam_->FirstOffsetBlend = 0.5f;
        view_->From = {0, 30, 40};
        Frame(1);
        EXPECT_EQ(cam_->State, c.after);
        p_->GetHeadPos(&head);
        const float off = std::hypot(view_->From.x - head.x, view_->From.y - head.y);
        EXPECT_EQ(off < 1.0f, c.atHead) << off;
        // Only the switch from third person measures the start; its first frame closes in.
        const float first = c.state == 1 && c.after == 2 ? Dist({0, 30, 40}, head) : 99.0f;
        EXPECT_FLOAT_EQ(cam_->FirstDistStart, first);
        if (c.after == 2) {
            EXPECT_LT(cam_->FirstDist, Dist({0, 30, 40}, head));
        }
    }
}

// --- First person and the scope -------------------------------------------------------------

// The camera with the player's head and body nodes placed, a low ceiling and the close views'
// words: 1231 zoomed, 1232 wide, 1233 the scope.
class CloseViewTest : public ThirdPersonTest {
protected:
    void StartClose() {
        StartStill();
        SetWord(1231, 0.4f);
        SetWord(1232, 1.2f);
        SetWord(1233, 1.5f);
        p_->MotionSolver.ceiling.point.z = 5.0f; // within word 1360 of the player
        Node(2, {0, 0, 5});
        Node(5, head_);
        ActiveGear(p_, -1, -1);
        ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
    }
    void Node(int n, const MTH_VECTOR3& at) {
        sMTHMATRIX43& m = p_->NodeMatrix[n];
        m = {};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
    }
    bool SeeThrough() const { return (p_->StatusFlags & PLR_STATUS_SEETHROUGH) != 0; }
    static MTH_VECTOR3 Sub3(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    MTH_VECTOR3 head_{0, 0, 12};
};

TEST_F(CloseViewTest, GoingToFirstPersonShrinksByAQuarterAFrameAndShowsTheHeadInTheEighth) {
    World({});
    StartClose();
    view_->From = {0, 8, 12}; // 8 behind the head along the camera's yaw
    Look({0, 0, 10});
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    Frame(1); // the dispatch enters state 2 and closes in at once
    EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_GOTOFIRST);
    EXPECT_FLOAT_EQ(cam_->FirstDistStart, 8.0f);
    const float want[] = {6.0f, 4.5f, 3.375f, 2.53125f, 1.8984375f, 1.4238281f, 1.0678711f};
    // The centre went a quarter of the way to the head.
    EXPECT_NEAR(cam_->TargetHeadPos.z, 10.5f, 1e-4f);
    for (int frame = 0; frame < 7; ++frame) {
        SCOPED_TRACE(frame);
        if (frame > 0) {
            Frame(1);
        }
        EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_GOTOFIRST);
        EXPECT_NEAR(cam_->FirstDist, want[frame], 1e-4f);
        EXPECT_NEAR(cam_->Distance, want[frame], 1e-4f);
        EXPECT_NEAR(Dist(view_->From, view_->At), want[frame], 1e-4f);
    }
    Frame(1); // 0.80: first person, shown in this frame
    EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_FIRST);
    EXPECT_EQ(cam_->FirstDist, 6.0f);
    EXPECT_NEAR(cam_->FirstSwayPhase, 0.3f / 6.0f, 1e-6f);
    EXPECT_NEAR(Dist(view_->From, view_->At), 0.5f, 1e-4f);
    EXPECT_TRUE(SeeThrough());
    EXPECT_FLOAT_EQ(view_->Fov, cam_->Fov);
    // The ceiling lifts: third person at once.
    p_->MotionSolver.ceiling.point.z = 100.0f;
    Frame(1);
    EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_THIRD);
}

TEST_F(CloseViewTest, GoingToFirstPersonKeepsTheViewsYawAndPitch) {
    World({});
    StartClose();
    Look({0, 0, 10});
    cam_->State = ZVBHV_PLR_CAM_GOTOFIRST;
    cam_->FirstDist = cam_->FirstDistStart = 8.0f;
    cam_->XYAngleView = 0.6f;
    cam_->ZAngle = 0.0f;
    Frame(1);
    ASSERT_EQ(cam_->State, ZVBHV_PLR_CAM_GOTOFIRST);
    // Level, and behind the look-at point along the yaw: (-sin a, cos a).
    const MTH_VECTOR3 d = Sub3(view_->From, view_->At);
    EXPECT_NEAR(d.z, 0.0f, 1e-3f);
    EXPECT_NEAR(std::atan2(-d.x, d.y), 0.6f, 1e-3f);
}

TEST_F(CloseViewTest, AWallBehindTheHeadGivesFirstPersonInTheFirstFrame) {
    // The eye's side of the head is +y: a wall 0.8 behind it.
    World({{1, 0.8f, +1, {-50, 0, -50}, {50, 0, 50}}});
    StartClose();
    Look({0, 0, 12});
    cam_->State = ZVBHV_PLR_CAM_GOTOFIRST;
    cam_->FirstDist = cam_->FirstDistStart = 8.0f;
    Frame(1);
    EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_FIRST);
    EXPECT_EQ(cam_->FirstDist, 6.0f);
}

// Standing still the phase still runs and the roll decays by 0.2 degrees a frame at most;
// moving, the speed is the distance over the ticks, capped at 1.
TEST_F(CloseViewTest, FirstPersonSwaysWithTheDistanceMovedPerTick) {
    World({});
    StartClose();
    const float deg = PLR_PI / 180.0f;
    const struct {
        float moved; // along x since the last frame
        int ticks;
        float roll, phase; // before
        float speed;
    } cases[] = {
        {0.0f, 1, 10 * deg, 0.0f, 0.0f}, {0.0f, 3, 0.1f * deg, 1.0f, 0.0f},
        {1.0f, 2, 0.0f, 0.5f, 0.5f},     {9.0f, 3, 0.0f, 1.0f, 1.0f},
        {0.6f, 1, 20 * deg, 2.0f, 0.6f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.moved << " " << c.ticks);
        cam_->State = ZVBHV_PLR_CAM_FIRST;
        cam_->FirstLastPos = {5, 5, 0};
        p_->Position = {5 + c.moved, 5, 0};
        cam_->FirstSwayPhase = c.phase;
        view_->Roll = c.roll;
        Frame(c.ticks);
        const float phase = c.phase + std::fmax(c.speed, 0.3f) / 6.0f * float(c.ticks);
        EXPECT_NEAR(cam_->FirstSwayPhase, phase, 1e-5f);
        const float wanted = std::sin(phase) * 8 * deg * c.speed * 10.0f;
        const float step = std::clamp(wanted - c.roll, -2 * deg, 2 * deg);
        EXPECT_NEAR(view_->Roll, c.roll + 0.1f * step, 1e-6f);
        EXPECT_EQ(cam_->FirstLastPos.x, p_->Position.x);
    }
    // A frame without a tick keeps the sway and the last position as they were.
    p_->Position = {50, 0, 0};
    const float phase = cam_->FirstSwayPhase, roll = view_->Roll;
    Frame(0);
    EXPECT_EQ(cam_->FirstSwayPhase, phase);
    EXPECT_EQ(view_->Roll, roll);
    EXPECT_EQ(cam_->FirstLastPos.x, 5.6f);
    EXPECT_TRUE(std::isfinite(view_->Roll));
}

TEST_F(CloseViewTest, FirstPersonFollowsTheHeadAndLowersItWithAWeapon) {
    World({});
    StartClose();
    for (int weapon : {-1, 3}) {
        SCOPED_TRACE(weapon);
        ActiveGear(p_, -1, weapon);
        cam_->State = ZVBHV_PLR_CAM_FIRST;
        cam_->TargetHeadPos = {4, 4, 12};
        Frame(1);
        const float head = weapon == -1 ? 12.0f : 10.0f;
        // The height moves 2% of the way a frame; x and y are the head's.
        EXPECT_NEAR(cam_->TargetHeadPos.z, 12.0f + (head - 12.0f) * 0.02f, 1e-5f);
        EXPECT_EQ(cam_->TargetHeadPos.x, 0.0f);
        EXPECT_EQ(cam_->TargetHeadPos.y, 0.0f);
        for (int i = 0; i < 600; ++i) {
            Frame(1);
        }
        EXPECT_NEAR(view_->At.z, head, 1e-3f);
    }
}

TEST_F(CloseViewTest, FirstPersonZoomsWithTheViewButtonAndSetsTheCloseNearPlane) {
    World({});
    StartClose();
    FakeGfxContext gfx;
    cam_->State = ZVBHV_PLR_CAM_FIRST;
    cam_->Fov = 1.2f;
    p_->Controller.sticks[INP_AXE_RIGHT][1] = 1.0f;
    cam_->Flags |= ZVBHV_PLR_CAM_VIEWPRESSED;
    for (int i = 1; i <= 30; ++i) {
        Frame(1);
        EXPECT_NEAR(cam_->ZoomWanted, std::fmin(float(i) * 2.0f / 60.0f, 1.0f), 1e-5f) << i;
    }
    EXPECT_EQ(cam_->ZoomWanted, 1.0f);
    for (int i = 0; i < 60; ++i) {
        Frame(1);
    }
    EXPECT_NEAR(cam_->Fov, 0.4f, 1e-4f);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.GetMode(), SCREENFILTER_MODE_FIRSTPERSON);
    EXPECT_EQ(gfx.callsTo("SetNearFarClipping").back(), "SetNearFarClipping(0.04, -1)");

    // Released: no zoom at once, the view widens by 30% of the rest a tick, and the next zoom
    // starts from the gear view's.
    ZVBhv_GameManager::GearSettings[2].Words[9] = std::bit_cast<uint32_t>(0.3f);
    GearView(p_, 2);
    cam_->Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED);
    const float fov = cam_->Fov;
    Frame(2);
    EXPECT_EQ(cam_->Zoom, 0.0f);
    EXPECT_FLOAT_EQ(cam_->ZoomWanted, 0.3f);
    EXPECT_NEAR(cam_->Fov, 1.2f + (fov - 1.2f) * 0.49f, 1e-5f);
    ZVBhv_GameManager::GearSettings[2].Words[9] = 0;
    // With no gear out the table's first row gives it.
    ZVBhv_GameManager::GearSettings[0].Words[9] = std::bit_cast<uint32_t>(0.6f);
    GearView(p_, 0);
    Frame(1);
    EXPECT_FLOAT_EQ(cam_->ZoomWanted, 0.6f);
    ZVBhv_GameManager::GearSettings[0].Words[9] = 0;
}

TEST_F(CloseViewTest, GoingToTheScopeClosesInByAFixedShareOfItsStart) {
    World({});
    StartClose();
    p_->MotionSolver.ceiling.point.z = 1000.0f;
    cam_->MaxDist = 30.0f;
    cam_->State = ZVBHV_PLR_CAM_GOTOSNIPE;
    cam_->ScopeDist = cam_->ScopeDistStart = 20.0f;
    cam_->ShakeX = cam_->ShakeY = 0.3f;
    p_->StatusFlags |= PLR_STATUS_SEETHROUGH;
    for (int tick = 1; tick <= 15; ++tick) {
        SCOPED_TRACE(tick);
        // The side request is dropped by every frame that does not reach the scope.
        cam_->Flags2 |= ZVBHV_PLR_CAM2_SCOPESHIFT;
        Frame(1);
        const float d = 20.0f - 1.2f * float(tick);
        EXPECT_NEAR(cam_->ScopeDist, d, 1e-4f);
        EXPECT_NEAR(cam_->Distance, d, 1e-4f);
        EXPECT_EQ(SeeThrough(), d <= 6.0f);
        EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_GOTOSNIPE);
        EXPECT_EQ(cam_->Flags2 & ZVBHV_PLR_CAM2_SCOPESHIFT, 0u);
    }
    cam_->Flags2 |= ZVBHV_PLR_CAM2_SCOPESHIFT;
    Frame(1); // 0.8, held at 1.0
    EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_SNIPE);
    EXPECT_EQ(cam_->ScopeDist, 6.0f);
    EXPECT_EQ(cam_->ShakeX, 0.0f);
    EXPECT_EQ(cam_->ShakeY, 0.0f);
    EXPECT_NE(cam_->Flags2 & ZVBHV_PLR_CAM2_SCOPESHIFT, 0u); // for the scope's first frame

    // Far away under a script's custom state the player keeps its see-through flag.
    for (bool custom : {false, true}) {
        p_->pCurrentState =
            custom ? static_cast<ZVBhv_PlayerState*>(&p_->StateCustom) : &p_->StateStay;
        p_->StatusFlags |= PLR_STATUS_SEETHROUGH;
        cam_->State = ZVBHV_PLR_CAM_GOTOSNIPE;
        cam_->ScopeDist = cam_->ScopeDistStart = 20.0f;
        Frame(1);
        EXPECT_EQ(SeeThrough(), custom);
    }
}

TEST_F(CloseViewTest, AWallBehindTheEyeShortensTheCloseInToTheScope) {
    World({{1, 10.0f, +1, {-50, 0, -50}, {50, 0, 50}}});
    StartClose();
    p_->MotionSolver.ceiling.point.z = 1000.0f;
    cam_->MaxDist = 30.0f;
    cam_->State = ZVBHV_PLR_CAM_GOTOSNIPE;
    cam_->ScopeDist = cam_->ScopeDistStart = 20.0f;
    Frame(1);
    EXPECT_EQ(cam_->State, ZVBHV_PLR_CAM_GOTOSNIPE);
    EXPECT_LE(cam_->ScopeDist, 10.0f); // the wall, not the 18.8 of a free close-in
    EXPECT_GT(cam_->ScopeDist, 6.0f);
    EXPECT_NEAR(Dist(view_->From, view_->At), cam_->ScopeDist, 1e-3f);
    // The field of view follows the eye as it closes in (measured from the centre the eye
    // turns round, a little off the look-at point).
    EXPECT_NEAR(cam_->Fov, cam_->GetFov(view_->From, view_->At, 30.0f, nullptr), 2e-3f);
    EXPECT_LT(cam_->Fov, 1.5f);
}

TEST_F(CloseViewTest, TheScopesFieldOfViewNarrowsByTheGearsZoom) {
    World({});
    StartClose();
    p_->MotionSolver.ceiling.point.z = 1000.0f;
    const float w = 1.5f;
    const struct {
        int device;
        float zoom, fov;
    } cases[] = {
        {-1, 0.66f, w - 0.66f * (w - 0.1f)}, // the sniper weapon at no gear zoom
        {-1, 0.99f, w - 0.99f * (w - 0.1f)}, // and at the full one
        {1, 0.66f, w - 0.66f * (w - 0.1f)},
        {0, 0.5f, w - 0.5f}, // the device of type 0
        {-1, 0.0f, w},       // before any write of the gear
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.zoom);
        ActiveGear(p_, c.device, -1);
        cam_->State = ZVBHV_PLR_CAM_SNIPE;
        cam_->ScopeZoom = c.zoom;
        p_->StatusFlags &= ~uint32_t(PLR_STATUS_SEETHROUGH);
        Frame(1);
        EXPECT_NEAR(cam_->Fov, c.fov, 1e-5f);
        EXPECT_NEAR(view_->Fov, c.fov, 1e-5f);
        EXPECT_EQ(cam_->Zoom, c.zoom);
        EXPECT_EQ(cam_->ZoomWanted, c.zoom);
        EXPECT_TRUE(SeeThrough());
    }
}

TEST_F(CloseViewTest, TheScopesSideShiftLastsOneFrameAndItsLookBackTurnsHalfAround) {
    World({});
    StartClose();
    p_->MotionSolver.ceiling.point.z = 1000.0f;
    p_->Position = {10, 20, 0};
    p_->XYAngle = 0.5f;
    MTH_VECTOR3 f;
    p_->Get2DDir(&f);
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        cam_->State = ZVBHV_PLR_CAM_SNIPE;
        Look({10, 20, 30});
        cam_->ScopeSide = side;
        cam_->Flags2 |= ZVBHV_PLR_CAM2_SCOPESHIFT;
        Frame(1);
        const MTH_VECTOR3 beside{10 - 5 * side * f.y, 20 + 5 * side * f.x, 0};
        EXPECT_NEAR(cam_->TargetHeadPos.x, beside.x, 1e-4f);
        EXPECT_NEAR(cam_->TargetHeadPos.y, beside.y, 1e-4f);
        EXPECT_NEAR(cam_->TargetPosWanted.x, beside.x, 1e-4f);
        EXPECT_NEAR(cam_->TargetPosWanted.y, beside.y, 1e-4f);
        EXPECT_EQ(cam_->Flags2 & ZVBHV_PLR_CAM2_SCOPESHIFT, 0u);
        // Next frame the target smoothing takes the point back towards the player.
        cam_->TargetPosWanted = {10, 20, 30};
        Frame(1);
        const float k = 1.0f / (2.0f * p_->Settings.Float(1238));
        EXPECT_NEAR(cam_->TargetHeadPos.x, beside.x + (10 - beside.x) * k, 1e-4f);
    }
    // Looking back: the eye half a turn about the centre.
    MTH_VECTOR3 eye[2];
    for (int back = 0; back < 2; ++back) {
        Look({10, 20, 30});
        cam_->Flags2 = back ? ZVBHV_PLR_CAM2_LOOKBACK : 0u;
        Frame(1);
        eye[back] = Sub3(view_->From, view_->At);
    }
    EXPECT_NEAR(Dist(view_->From, view_->At), 0.5f, 1e-4f);
    EXPECT_NEAR(eye[1].x, -eye[0].x, 1e-4f);
    EXPECT_NEAR(eye[1].y, -eye[0].y, 1e-4f);
}

TEST_F(CloseViewTest, TheFirstPersonOffsetRunsThirdPersonInsideItsBlend) {
    World({});
    StartClose();
    p_->MotionSolver.ceiling.point.z = 1000.0f;
    cam_->Distance = 10.0f;
    const struct {
        float blend, rate;
        int state;
        bool placed;
    } cases[] = {
        {0.15f, -2.0f, 19, true}, // 0.05 left
        {0.05f, -2.0f, 1, false}, // through 0: third person
        {0.0f, 0.0f, 1, false},   // at 0 too
        {0.9f, 3.0f, 19, false},  // 1.05: the view stays
        {0.5f, 0.0f, 19, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blend);
        sZVBHVPLRCAMFIRSTOFFSET r{{9, 9, 9}, c.blend, c.rate};
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        cam_->SetState(ZVBHV_PLR_CAM_FIRSTOFFSET, &r);
        view_->From = {1, 2, 3};
        Frame(3);
        EXPECT_NEAR(cam_->FirstOffsetBlend, c.blend + c.rate * 0.05f, 1e-5f);
        EXPECT_EQ(cam_->State, c.state);
        EXPECT_EQ(view_->From.x != 1.0f, c.placed);
    }
}

// --- Takedown cameras -----------------------------------------------------------------------

// A takedown animation on the player's body stack: "FatalityCam01" stands behind a wall in its
// first frame and clear of it in its second, "FatalityCam02" has a clear shot and a roll of
// kRoll about its view axis (-kRoll in its second frame), "FatalityCam03" looks straight down;
// the close-up's "CutsceneCam01" rolls as the second does. The player's object stands 2 up, so
// mid-body is (0, 0, 12) and every camera node is at that height.
class TakedownCameraTest : public CloseViewTest {
protected:
    static constexpr float kRoll = 0.4f;
    void StartTakedown() {
        // The wall across y = -30 that only the first camera's first frame is behind; the
        // search rays (25 long) never reach it.
        World({{1, -30, -1, {-1, 0, 0}, {1, 0, 40}}});
        StartClose();
        Node(2, {0, 0, 5});
        Node(5, {0, 0, 15});
        p_->VtGetXFormPtr()->Ref.m[3][2] = 2.0f;
        // Rows of a node: x (1, 0, 0) and z along +y, turned by kRoll about z for the second.
        const sMTHQUAT level = anmbuild::turn({1, 0, 0}, -PLR_PI / 2);
        const sMTHQUAT rolled = Mul(level, anmbuild::turn({0, 0, 1}, kRoll));
        const sMTHQUAT back = Mul(level, anmbuild::turn({0, 0, 1}, -kRoll));
        const sMTHQUAT still = anmbuild::turn({0, 0, 1}, 0.0f);
        auto id = [](const char* name) { return qenOB_DELMORMESH_NameToElementID(name); };
        anmbuild::Clip clip;
        clip.id = 1;
        clip.frames = 2;
        clip.tracks = {
            {id("FatalityCam01"), {}, {level, level}, {{0, -40, 10}, {20, -40, 10}}},
            {id("FatalityCam01.Target"), {0, 0, 10}, {still, still}},
            {id("FatalityCam02"), {10, -20, 10}, {rolled, back}},
            {id("FatalityCam02.Target"), {0, 0, 10}, {still, still}},
            {id("FatalityCam03"), {-10, -20, 10}, {still, still}},
            {id("FatalityCam03.Target"), {0, 0, 10}, {still, still}},
            {id("CutsceneCam01"), {-5, -25, 10}, {rolled, back}},
            {id("CutsceneCam01.Target"), {0, 5, 10}, {still, still}},
        };
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage({clip}), &pool_);
        ASSERT_NE(package_->get(), nullptr);
        context_.pAnim = package_->get()->AnimSet.pAnims.get();
        source_.pContext = &context_;
        system_.pCurrent = &source_;
        ZVBhv_AnimStack& body = p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY);
        before_ = body.pSystem;
        body.Reset(&system_);
        p_->MotionSolver.ceiling.point.z = 1000.0f;
        saved_ = RandomState::Now();
    }
    void TearDown() override {
        if (package_) {
            p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).Reset(before_);
            saved_.Restore();
        }
        CloseViewTest::TearDown();
    }
    static sMTHQUAT Mul(const sMTHQUAT& a, const sMTHQUAT& b) {
        sMTHQUAT q = a;
        mthQ_Mul(&q, &b);
        return q;
    }
    void Enter(int index, int kind, uint32_t flags = 0) {
        p_->StateFatality.Kind = kind;
        p_->StateFatality.Flags = flags;
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        cam_->SetState(ZVBHV_PLR_CAM_FATALITY, &index);
    }
    bool FellBack() const { return (cam_->Flags2 & ZVBHV_PLR_CAM2_FATALITYFALLBACK) != 0; }
    // What the fallback draws next: its roll, and the first search ray's direction.
    void NextFallback(float* roll, MTH_VECTOR3* dir) {
        const RandomState now = RandomState::Now();
        *roll = (mthRand() - 0.5f) * 0.3490658f;
        const float a = mthRand() * 2.0f * PLR_PI;
        const MTH_VECTOR3 d{std::cos(a), std::sin(a), mthRand()};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        *dir = {d.x / len, d.y / len, d.z / len};
        now.Restore();
    }
    std::unique_ptr<LoadedAnimPackage> package_;
    DELMORANM_CONTEXT context_{};
    DELMORANM_SOURCE source_{};
    DELMORANM_SYSTEM system_{};
    DELMORANM_SYSTEM* before_ = nullptr;
    RandomState saved_{};
    const MTH_VECTOR3 mid_{0, 0, 12};
};

TEST_F(TakedownCameraTest, AClearNodeShotFollowsTheNodeAndItsRoll) {
    StartTakedown();
    FakeGfxContext gfx;
    const struct {
        int index;
        float time;
        uint32_t flags;
        MTH_VECTOR3 eye;
        float roll;
    } cases[] = {
        {1, 0.0f, 0, {10, -20, 12}, kRoll},
        {1, 0.0f, 0x2, {10, -20, 12}, kRoll}, // moved onto the guard's place: see-through
        {1, 0.1f, 0, {10, -20, 12}, -kRoll},
        {2, 0.0f, 0, {-10, -20, 12}, 0.0f}, // straight down: no side to roll from
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.time);
        context_.Time = c.time;
        Enter(c.index, 0, c.flags);
        view_->Roll = 9.0f;
        Frame(1);
        EXPECT_FALSE(FellBack());
        ExpectNear(view_->From, c.eye, 1e-3f);
        ExpectNear(view_->At, {0, 0, 12}, 1e-3f);
        ExpectNear(cam_->CurFrom, c.eye, 1e-3f);
        EXPECT_NEAR(view_->Roll, c.roll, 2e-3f); // the keyframes' rotations are packed
        EXPECT_FLOAT_EQ(view_->Fov, 0.96f);
        EXPECT_EQ(SeeThrough(), c.flags != 0);
    }
    EXPECT_EQ(gfx.callsTo("SetNearFarClipping").back(), "SetNearFarClipping(0.04, -1)");
}

TEST_F(TakedownCameraTest, ALostShotFallsBackForTheRestOfTheTakedown) {
    StartTakedown();
    float roll;
    MTH_VECTOR3 dir;
    NextFallback(&roll, &dir);
    Enter(0, 0);
    Frame(1);
    EXPECT_TRUE(FellBack());
    // Every search ray runs its full 25: the first one wins, 2 short of its end.
    const MTH_VECTOR3 eye{dir.x * 23, dir.y * 23, 12 + dir.z * 23};
    ExpectNear(view_->From, eye, 1e-3f);
    ExpectNear(view_->At, mid_, 1e-4f);
    EXPECT_NEAR(view_->Roll, roll, 1e-6f);
    EXPECT_FLOAT_EQ(view_->Fov, 0.96f);
    // The node camera comes clear, the body moves: the eye stays, the look-at follows the
    // body, and no more rays are cast for the shot.
    context_.Time = 0.1f;
    Node(2, {0, 0, 7});
    const uint32_t rays = ZVBhv_PlayerCamera::RayQueries;
    Frame(1);
    EXPECT_EQ(ZVBhv_PlayerCamera::RayQueries, rays);
    ExpectNear(view_->From, eye, 1e-3f);
    ExpectNear(view_->At, {0, 0, 13}, 1e-4f);
    EXPECT_NEAR(view_->Roll, roll, 1e-6f);
    // Entering again clears the fallback.
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    Enter(0, 0);
    EXPECT_FALSE(FellBack());
}

TEST_F(TakedownCameraTest, TheKindsThatKeepOrAimTheNodeCamera) {
    StartTakedown();
    // Kind 12 skips the shot test: the node camera stays behind the wall, pulled in to it.
    Enter(0, 12, 0x2);
    Frame(1);
    EXPECT_FALSE(FellBack());
    ExpectNear(view_->From, {0, -30, 12}, 1e-3f);
    EXPECT_TRUE(SeeThrough());
    // Kind 11 losing its shot looks from the ray between node 2 and the camera, 0.1 short of
    // the wall.
    Enter(0, 11);
    Frame(1);
    EXPECT_TRUE(FellBack());
    const MTH_VECTOR3 back{0, 40, -5};
    const float len = std::sqrt(40.0f * 40.0f + 5.0f * 5.0f);
    ExpectNear(view_->From, {0, -30 + 0.1f * back.y / len, 10.75f + 0.1f * back.z / len}, 1e-3f);
    EXPECT_FALSE(SeeThrough());
}

// An index outside the three node pairs has no node camera: the fallback at once.
TEST_F(TakedownCameraTest, AnIndexOutsideTheNodesFallsBackAtOnce) {
    StartTakedown();
    for (int index : {3, -1, 1 << 30}) {
        SCOPED_TRACE(index);
        float roll;
        MTH_VECTOR3 dir;
        NextFallback(&roll, &dir);
        Enter(index, 11);
        Frame(1);
        EXPECT_TRUE(FellBack());
        ExpectNear(view_->From, {dir.x * 23, dir.y * 23, 12 + dir.z * 23}, 1e-3f);
        EXPECT_NEAR(view_->Roll, roll, 1e-6f);
    }
}

// The static view drifts 1 a second towards its look-at point, which sits on node 2 at the
// body's mean height; a blocked pull-in is kept in the record.
TEST_F(TakedownCameraTest, TheStaticViewDriftsAndKeepsItsPullIn) {
    StartTakedown();
    const struct {
        MTH_VECTOR3 from;
        int ticks;
        MTH_VECTOR3 want;
    } cases[] = {
        {{0, -20, 12}, 30, {0, -19.5f, 12}},
        {{0, -0.3f, 12}, 30, {0, 0.2f, 12}}, // no stop at the look-at point
        {{0, -40, 12}, 60, {0, -30, 12}},    // the wall pulls it in, for good
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.y);
        sZVBHVPLRCAMFATALITY r{c.from, {0, 0, 12}, 0.25f, 0.8f};
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        cam_->SetState(ZVBHV_PLR_CAM_FATALITYSTATIC, &r);
        p_->StatusFlags |= PLR_STATUS_SEETHROUGH;
        Frame(c.ticks);
        ExpectNear(view_->From, c.want, 1e-3f);
        ExpectNear(cam_->FatalityStaticData.From, c.want, 1e-3f);
        ExpectNear(view_->At, mid_, 1e-4f);
        EXPECT_FLOAT_EQ(view_->Roll, 0.25f);
        EXPECT_FLOAT_EQ(view_->Fov, 0.8f);
        EXPECT_FALSE(SeeThrough());
    }
    // The look-at point stands on node 2 at the mean height of nodes 2 and 5.
    Node(2, {3, 4, 5});
    Node(5, {0, 0, 25});
    Frame(1);
    ExpectNear(view_->At, {3, 4, 17}, 1e-4f);
}

// The close-up looks through the animation's own camera nodes, frame by frame.
TEST_F(TakedownCameraTest, TheCloseUpLooksFromTheAnimationsCameraNodes) {
    StartTakedown();
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    cam_->SetState(ZVBHV_PLR_CAM_CLOSEUP, nullptr);
    for (const auto& [time, roll] : {std::pair{0.0f, kRoll}, std::pair{0.1f, -kRoll}}) {
        SCOPED_TRACE(time);
        context_.Time = time;
        p_->StatusFlags |= PLR_STATUS_SEETHROUGH;
        Frame(1);
        ExpectNear(view_->From, {-5, -25, 12}, 1e-3f);
        ExpectNear(view_->At, {0, 5, 12}, 1e-3f);
        EXPECT_NEAR(view_->Roll, roll, 2e-3f);
        EXPECT_FLOAT_EQ(view_->Fov, 0.88f);
        EXPECT_FALSE(SeeThrough());
    }
}

TEST_F(TakedownCameraTest, TheComboViewClosesInToFiveOverFiveSeconds) {
    StartTakedown();
    cam_->MaxDist = 20.0f;
    const struct {
        float orbit; // word 1227
        float seconds;
        float dist, fov;
    } cases[] = {
        {10.0f, 0.0f, 10.0f, 0.96f}, {10.0f, 1.0f, 9.8f, 0.96f + 0.8f * (1 - 9.8f / 10)},
        {10.0f, 5.0f, 5.0f, 1.36f},  {10.0f, 7.0f, 5.0f, 1.36f},
        {20.0f, 0.0f, 10.0f, 1.36f}, // half the orbit: 1.36
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.orbit << " " << c.seconds);
        SetWord(1227, c.orbit);
        cam_->Distance = 10.0f;
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        cam_->SetState(ZVBHV_PLR_CAM_FATALITYCOMBOS, nullptr);
        EXPECT_EQ(cam_->CloseInTime, 5.0f);
        p_->StatusFlags |= PLR_STATUS_SEETHROUGH;
        for (float t = 0.0f; t < c.seconds - 0.001f; t += 0.25f) {
            cam_->ManageState(0.25f, 15);
        }
        cam_->ManageState(0.0f, 0);
        EXPECT_NEAR(cam_->FirstDist, c.dist, 1e-3f);
        EXPECT_NEAR(Dist(view_->From, view_->At), c.dist, 1e-3f);
        EXPECT_NEAR(cam_->Fov, c.fov, 1e-4f);
        EXPECT_FALSE(SeeThrough());
    }
    // Turned towards the wall at y = -30, the view ray passes 1.5 beside it and is clear, but
    // the ring's ray 2 to one side meets it and pulls the eye in: that ray starts 2 sin 0.05
    // nearer the wall, so the eye is (30 - 0.1) / cos 0.05 out instead of 35.
    SetWord(1227, 10.0f);
    cam_->MaxDist = 40.0f;
    cam_->Distance = 35.0f;
    cam_->XYAngleView = PLR_PI + 0.05f;
    cam_->State = ZVBHV_PLR_CAM_THIRD;
    cam_->SetState(ZVBHV_PLR_CAM_FATALITYCOMBOS, nullptr);
    cam_->ManageState(0.0f, 0);
    EXPECT_NEAR(cam_->FirstDist, 29.937f, 1e-2f);
    EXPECT_NEAR(Dist(view_->From, view_->At), 29.937f, 1e-2f);
}

// --- Cut-away cameras ------------------------------------------------------------------------

// Open ground: a floor at z = 0 over x, y in -100..100 (so a drop beyond x = 100), a ceiling at
// z = 20 over x 45..55 and a slab at z = 15 over x -55..-45, both across y -5..5, and whatever
// walls the test adds. The player stands at x = 0 (or where a test puts it) with node 2 (the
// body) 5 up, the head 12 up and node 20 beside its feet.
class CutAwayTest : public CloseViewTest {
protected:
    void StartCutAway(std::vector<Wall> walls = {}) {
        walls.push_back({2, 0, -1, {-100, -100, 0}, {100, 100, 0}});
        walls.push_back({2, 20, +1, {45, -5, 20}, {55, 5, 20}});
        walls.push_back({2, 15, +1, {-55, -5, 15}, {-45, 5, 15}});
        World(walls);
        StartClose();
        p_->MotionSolver.ceiling.point.z = 1000.0f; // room to stand
        Node(20, {0, 3, 2});
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::ScreenShaker.Set(0.0f, 0.0f);
        saved_ = RandomState::Now();
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            saved_.Restore();
            std::memset(inpControlers, 0, sizeof inpControlers);
        }
        CloseViewTest::TearDown();
    }
    // The player, its object and its box moved along x.
    void Place(float x) {
        p_->Position = p_->VisualPosition = {x, 0, 0};
        p_->VtGetXFormPtr()->Ref.m[3][0] = x;
        p_->Volume.centre = {x, 0, 10};
        cam_->TargetHeadPos = {x, 0, 10};
    }
    void View(const MTH_VECTOR3& from, const MTH_VECTOR3& at, float fov, float roll) {
        view_->From = from;
        view_->At = at;
        view_->Fov = cam_->Fov = fov;
        view_->Roll = roll;
    }
    // Dies with the view given, facing away from the camera's yaw 0.
    void Die(const MTH_VECTOR3& from, const MTH_VECTOR3& at) {
        View(from, at, 1.0f, 0.0f);
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        cam_->SetState(ZVBHV_PLR_CAM_DIE, nullptr);
    }
    bool EyeMode() const { return (cam_->Flags2 & ZVBHV_PLR_CAM2_DIEFIRST) != 0; }
    static float Peek() {
        const RandomState now = RandomState::Now();
        const float r = mthRand();
        now.Restore();
        return r;
    }
    RandomState saved_{};
    bool started_ = false;
};

TEST_F(CutAwayTest, TheMessageViewHoldsItsPointsAtTheHeadsHeight) {
    StartCutAway();
    cam_->From = {3, 4, 100};
    cam_->At = {1, 1, -50};
    cam_->State = ZVBHV_PLR_CAM_MESSAGE;
    p_->StatusFlags |= PLR_STATUS_SEETHROUGH;
    Frame(1);
    ExpectNear(view_->From, {3, 4, 12.5f});
    ExpectNear(view_->At, {1, 1, 12.5f});
    ExpectNear(cam_->CurFrom, {3, 4, 12.5f});
    ExpectNear(cam_->CurAt, {1, 1, 12.5f});
    EXPECT_FLOAT_EQ(view_->Fov, 0.9f);
    EXPECT_FALSE(SeeThrough());
    // On a floor 30 up the head is 42 up in the world.
    p_->VtGetXFormPtr()->Ref.m[3][2] = 30.0f;
    Frame(1);
    ExpectNear(view_->From, {3, 4, 42.5f});
}

// The hint's eye leaves slowly while its look-at point swings over at once; both arrive at 1.
TEST_F(CutAwayTest, TheHintBlendsFromTheSavedViewToTheHintsCamera) {
    StartCutAway();
    sQENOBJ_CAMERA* hint = nullptr;
    LevelCamera({30, 0, 40}, 0.5f, &hint);
    hint->At = {10, 10, 10};
    hint->Roll = 0.3f;
    const MTH_VECTOR3 from{0, 20, 12}, at{0, 0, 12};
    View(from, at, 1.0f, 0.1f);
    sZVBHVPLRCAMHINT record{hint, 0.0f};
    cam_->SetState(ZVBHV_PLR_CAM_PLAYHINT, &record);
    const MTH_VECTOR3 eyeWay = Sub3(hint->From, from), atWay = Sub3(hint->At, at);
    const struct {
        float t;
        float atShare, eyeShareMax;
    } cases[] = {{0.0f, 0.0f, 0.0f}, {0.05f, 0.525f, 1e-6f}, {1.0f, 1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        cam_->HintData.Progress = c.t;
        Frame(1);
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_NOSHAKE, 0u);
        ExpectNear(view_->At, {at.x + atWay.x * c.atShare, at.y + atWay.y * c.atShare,
                               at.z + atWay.z * c.atShare});
        const MTH_VECTOR3 eyeMoved = Sub3(view_->From, from);
        if (c.t == 1.0f) {
            ExpectNear(view_->From, hint->From);
        } else {
            EXPECT_LE(Dist(eyeMoved, {}), c.eyeShareMax * Dist(eyeWay, {}));
        }
        ExpectNear(cam_->CurFrom, view_->From);
        EXPECT_NEAR(view_->Roll, 0.1f + 0.2f * c.t, 1e-6f);
        EXPECT_NEAR(view_->Fov, 1.0f - 0.5f * c.t, 1e-6f);
    }
}

// The carrying state's points are pulled in for the view, never in the state.
TEST_F(CutAwayTest, TheCarryingViewPullsInWithoutMovingTheStatesPoints) {
    StartCutAway({{1, 10, +1, {-50, 0, 0}, {50, 0, 40}}});
    ZVBhv_PlayerState_GrabBody& carry = p_->StateGrabBody;
    carry.GrabCamEye = {0, 20, 12};
    carry.GrabCamTarget = {0, 0, 12};
    cam_->State = ZVBHV_PLR_CAM_GRABBODY;
    p_->StatusFlags |= PLR_STATUS_SEETHROUGH;
    Frame(1);
    ExpectNear(view_->From, {0, 10, 12}, 1e-3f);
    ExpectNear(view_->At, {0, 0, 12});
    ExpectNear(cam_->CurFrom, view_->From);
    ExpectNear(carry.GrabCamEye, {0, 20, 12}, 0.0f);
    EXPECT_FLOAT_EQ(view_->Fov, 1.5f);
    EXPECT_FALSE(SeeThrough());
}

// A hiding place looking along +x from 10 up, with a look-around of 0.5 each way.
class HiddenCameraTest : public CutAwayTest {
protected:
    // The down limits are 0.3 where the up limits are 0.5.
    void Enter(float blend, float limit, const MTH_VECTOR3& placeAt = {10, 0, 10},
               float pitchUp = -1.0f) {
        place_->From = {0, 0, 10};
        place_->At = placeAt;
        place_->Fov = 0.6f;
        place_->Roll = 0.2f;
        place_->NearPlane = 3.0f;
        sZVBHVPLRCAMHIDDEN r{};
        r.View = place_;
        r.YawUp = limit;
        r.PitchUp = pitchUp >= 0.0f ? pitchUp : limit;
        r.YawDown = r.PitchDown = limit * 0.6f;
        r.BlendTime = blend;
        r.YawSpeed = r.PitchSpeed = 2.0f;
        r.YawRate = r.PitchRate = 4.0f;
        cam_->State = ZVBHV_PLR_CAM_THIRD;
        cam_->SetState(ZVBHV_PLR_CAM_HIDDEN, &r);
    }
    void Run(float dt) { cam_->ManageState(dt, 1); }
    MTH_VECTOR3 Look() const { return Sub3(view_->At, view_->From); }
    void SetUpPlace() {
        StartCutAway();
        LevelCamera({0, 0, 10}, 0.6f, &place_);
        View({0, -20, 30}, {0, 0, 30}, 1.2f, 0.0f);
        cam_->XYAngleView = 0.0f;
        Config0(true);
    }
    sQENOBJ_CAMERA* place_ = nullptr;
};

TEST_F(HiddenCameraTest, TheHidingPlacesViewIsBlendedInOrTakenWhole) {
    SetUpPlace();
    const struct {
        float blend, limit, dt, share; // share: how far the view came, 1 the record
    } cases[] = {
        {0.0f, 0.0f, PLR_TICK, 1.0f},  // taken whole in the first frame
        {0.0f, 0.5f, PLR_TICK, 1.0f},  // the free look at rest looks as the record does
        {1.0f, 0.0f, 0.25f, 2.0f / 3}, // u = 1/4: 1 - (3/4) / (9/4)
        {1.0f, 0.0f, 0.5f, 6.0f / 7},  // u = 1/2: 1 - (1/2) / (7/2)
        {1.0f, 0.5f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blend << " " << c.limit << " " << c.dt);
        View({0, -20, 30}, {0, 0, 30}, 1.2f, 0.0f);
        Enter(c.blend, c.limit);
        // The stick on pad 0 does nothing without limits.
        const float held = c.limit > 0.0f ? 0.0f : 1.0f;
        PlayerTest::Stick(ZVBHV_INPUT_AXE_CAMERA, held, held);
        Run(c.dt);
        if (c.share == 1.0f && c.limit == 0.0f) {
            sQENOBJ_CAMERA want = *place_;
            want.Fov = cam_->Fov;
            EXPECT_EQ(std::memcmp(view_, &want, sizeof want), 0);
        }
        const MTH_VECTOR3 from{0, -20 * (1 - c.share), 30 - 20 * c.share};
        // The blend starts from a unit ahead of the eye, towards the place's normalised at.
        const MTH_VECTOR3 at{1 * c.share, -20 * (1 - c.share) + (1 - c.share), 30 - 20 * c.share};
        ExpectNear(view_->From, from);
        ExpectNear(view_->At, at);
        EXPECT_NEAR(view_->Roll, 0.2f * c.share, 1e-6f);
        EXPECT_NEAR(view_->Fov, 1.2f - 0.6f * c.share, 1e-6f);
    }
}

// Held to one side, the wanted yaw stops at the limit and the yaw closes 0.4 of its gap a frame;
// the stick is pad 0's, not the player's copy, on the axis of the configuration.
TEST_F(HiddenCameraTest, TheLookAroundFollowsPadZerosStickUpToItsLimits) {
    SetUpPlace();
    Enter(0.0f, 0.5f);
    PlayerTest::Stick(ZVBHV_INPUT_AXE_CAMERA, 1.0f, 0.0f);
    const float wanted[] = {0.2f, 0.4f, 0.5f, 0.5f, 0.5f};
    const float yaw[] = {0.08f, 0.208f, 0.3248f, 0.39488f, 0.436928f};
    for (int i = 0; i < 5; ++i) {
        Run(0.1f);
        EXPECT_NEAR(cam_->HiddenData.YawWanted, wanted[i], 1e-5f);
        EXPECT_NEAR(cam_->HiddenData.Yaw, yaw[i], 1e-5f);
    }
    // The view turns from +x towards +y about its eye, a unit long.
    ExpectNear(Look(), {std::cos(yaw[4]), std::sin(yaw[4]), 0});
    ExpectNear(view_->From, {0, 0, 10});
    // The other way it stops at the down limits; a long frame closes the whole gap.
    PlayerTest::Stick(ZVBHV_INPUT_AXE_CAMERA, -1.0f, -1.0f);
    Run(0.5f);
    EXPECT_FLOAT_EQ(cam_->HiddenData.YawWanted, -0.3f);
    EXPECT_FLOAT_EQ(cam_->HiddenData.Yaw, -0.3f);
    EXPECT_FLOAT_EQ(cam_->HiddenData.PitchWanted, -0.3f);
    EXPECT_FLOAT_EQ(cam_->HiddenData.Pitch, -0.3f);
    // Either up limit at 0 leaves the record's view as it is.
    Enter(0.0f, 0.5f, {10, 0, 10}, 0.0f);
    Run(0.1f);
    EXPECT_EQ(cam_->HiddenData.YawWanted, 0.0f);
    ExpectNear(Look(), {1, 0, 0});

    const struct {
        bool config0;
        ZVBHV_INPUT_AXE_TYPE axe;
        bool invert;
        float moved; // the pitch's sign after a frame of the stick held up
    } cases[] = {
        {true, ZVBHV_INPUT_AXE_CAMERA, false, 1}, {true, ZVBHV_INPUT_AXE_MOVE, false, 0},
        {false, ZVBHV_INPUT_AXE_MOVE, false, 1},  {false, ZVBHV_INPUT_AXE_CAMERA, false, 0},
        {true, ZVBHV_INPUT_AXE_CAMERA, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.config0 << " " << c.axe << " " << c.invert);
        std::memset(inpControlers, 0, sizeof inpControlers);
        Config0(c.config0);
        ZVBhv_GameManager::PlayerData.Flags =
            c.invert ? uint32_t(ZVBHV_GM_PLAYER_INVERTCAMERA) : 0u;
        Enter(0.0f, 0.5f);
        PlayerTest::Stick(c.axe, 0.0f, 1.0f);
        Run(0.1f);
        EXPECT_FLOAT_EQ(cam_->HiddenData.PitchWanted, 0.2f * c.moved);
        // A positive pitch looks down.
        EXPECT_NEAR(Look().z, -std::sin(0.08f * c.moved), 1e-5f);
    }
    ZVBhv_GameManager::PlayerData.Flags = 0;
}

// Level records that give no frame: one looking at its own eye looks along the camera's yaw, one
// looking straight down turns about the yaw's side.
TEST_F(HiddenCameraTest, DegenerateHidingRecordsStillLookSomewhere) {
    SetUpPlace();
    const float a = 0.7f;
    const MTH_VECTOR3 forward{std::sin(a), -std::cos(a), 0}, right{std::cos(a), std::sin(a), 0};
    const struct {
        MTH_VECTOR3 placeAt, along;
    } cases[] = {{{0, 0, 10}, forward}, {{0, 0, 0}, {0, 0, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.placeAt.z);
        cam_->XYAngleView = a;
        Enter(0.0f, 0.5f, c.placeAt);
        PlayerTest::Stick(ZVBHV_INPUT_AXE_CAMERA, 1.0f, 0.0f);
        Run(0.1f);
        const float y = 0.08f;
        const MTH_VECTOR3 want{c.along.x * std::cos(y) + right.x * std::sin(y),
                               c.along.y * std::cos(y) + right.y * std::sin(y),
                               c.along.z * std::cos(y)};
        ExpectNear(Look(), want);
        ExpectNear(view_->From, {0, 0, 10});
    }
}

TEST_F(CutAwayTest, TheDeathCameraRisesOverTheBody) {
    StartCutAway();
    const struct {
        float x, bodyZ;
        float atZ, eyeZ;
    } cases[] = {
        {0.0f, 5.0f, 10.0f, 24.8f},
        {50.0f, 5.0f, 10.0f, 19.8f},  // under the ceiling at 20
        {50.0f, 14.0f, 17.9f, 19.8f}, // the look-at point kept 2.1 below it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.bodyZ);
        Place(c.x);
        Node(2, {0, 0, c.bodyZ});
        const float side = Peek() > 0.5f ? -1.0f : 1.0f;
        Die({c.x, 20, 12}, {c.x, 0, 12});
        EXPECT_EQ(cam_->DieSide, side);
        // Looking along -y: the eye stands half a unit back towards the saved eye.
        const MTH_VECTOR3 eye{c.x, 0.5f, c.eyeZ}, at{c.x, 0, c.atZ};
        const float fov[] = {1.25f, 1.5f, 1.5f, 1.5f};
        for (int i = 0; i < 4; ++i) {
            Frame(15);
            const float k = 0.25f * float(i + 1);
            EXPECT_FALSE(EyeMode());
            ExpectNear(view_->From, {c.x, 20 + (eye.y - 20) * k, 12 + (eye.z - 12) * k});
            ExpectNear(view_->At, {c.x, 0, 12 + (at.z - 12) * k});
            EXPECT_FLOAT_EQ(view_->Fov, fov[i]);
        }
        // k^3 over the four quarter seconds: 1/64 + 1/8 + 27/64 + 1.
        const float roll = 0.314159f * 0.25f * 1.5625f * side;
        EXPECT_NEAR(view_->Roll, roll, 1e-5f);
        Frame(60);
        ExpectNear(view_->From, eye);
        EXPECT_NEAR(view_->Roll, roll + 0.314159f * side, 1e-5f);
        EXPECT_FALSE(SeeThrough());
    }
}

// No room above: the slab over the head, or the floor gone under the head and node 20 at a
// drop; under the head alone is not enough.
TEST_F(CutAwayTest, WithNoRoomTheDeathCameraFallsFromTheEyes) {
    StartCutAway();
    FakeGfxContext gfx;
    const struct {
        float x;
        MTH_VECTOR3 head, low;
        bool eyes;
    } cases[] = {
        {-50.0f, {0, 0, 12}, {0, 3, 2}, true},
        {99.0f, {2, 0, 12}, {3, 0, 2}, true},
        {99.0f, {2, 0, 12}, {-3, 0, 2}, false},
        {99.0f, {-2, 0, 12}, {3, 0, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.low.x);
        Place(c.x);
        Node(5, c.head);
        Node(20, c.low);
        Die({c.x, 20, 12}, {c.x, 0, 12});
        ASSERT_FALSE(EyeMode());
        gfx.clear();
        Frame(15);
        EXPECT_EQ(EyeMode(), c.eyes);
        if (!c.eyes) {
            continue;
        }
        // The first-person view of this frame became the start, and the fall began in it.
        MTH_VECTOR3 head;
        p_->GetHeadPos(&head);
        EXPECT_LT(std::hypot(cam_->From.x - head.x, cam_->From.y - head.y), 1.0f);
        EXPECT_FLOAT_EQ(cam_->Blend, 0.125f);
        EXPECT_TRUE(SeeThrough());
        EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.GetMode(), SCREENFILTER_MODE_FIRSTPERSON);
        const std::vector<std::string> planes = gfx.callsTo("SetNearFarClipping");
        ASSERT_FALSE(planes.empty());
        EXPECT_EQ(planes.back(), "SetNearFarClipping(0.04, -1)");
        Frame(15 * 7);
        ExpectNear(view_->From, {c.x, 0, 0.8f}, 1e-3f);
        EXPECT_FLOAT_EQ(view_->Fov, 1.5f);
    }
    // Half a second over the body, then a slab: half the blend is left for the fall.
    Node(5, head_);
    Node(20, {0, 3, 2});
    Place(0.0f);
    Die({0, 20, 12}, {0, 0, 12});
    Frame(30);
    Place(-50.0f);
    Frame(15);
    EXPECT_TRUE(EyeMode());
    EXPECT_FLOAT_EQ(cam_->Blend, 0.25f + 0.125f);
}

// The fall's roll and its way to the floor by k = Blend: the factors k / (6 - 5k) and
// k / (16 - 15k), and the shakes of the last hundredths.
TEST_F(CutAwayTest, TheFallFromTheEyesRollsShakesAndDropsByItsFactors) {
    StartCutAway();
    const struct {
        float k, rollFactor, dropFactor;
        bool shakes;
    } cases[] = {
        {0.25f, 0.053f, 0.020f, false}, {0.5f, 0.143f, 0.059f, false},
        {0.75f, 0.333f, 0.158f, false}, {0.94f, -1, -1, false},
        {0.951f, -1, -1, true},         {0.989f, -1, -1, true},
        {0.991f, -1, -1, false},        {1.0f, 1.0f, 1.0f, false},
    };
    for (float side : {1.0f, -1.0f}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << side << " " << c.k);
            ZVBhv_GameManager::ScreenShaker.Set(0.0f, 0.0f);
            cam_->State = ZVBHV_PLR_CAM_DIE;
            cam_->Flags2 |= ZVBHV_PLR_CAM2_DIEFIRST;
            cam_->From = {0, 20, 12};
            cam_->At = {0, 0, 12};
            cam_->SavedFov = 1.0f;
            cam_->BlendDir = 1.0f;
            cam_->Blend = c.k;
            cam_->DieSide = side;
            const float r = Peek();
            // Each frame of the fall makes the figure see-through and the filter first-person
            // again, whatever undid them.
            p_->StatusFlags &= ~PLR_STATUS_SEETHROUGH;
            ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
            cam_->ManageState(0.0f, 0);
            EXPECT_TRUE(SeeThrough());
            EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.GetMode(), SCREENFILTER_MODE_FIRSTPERSON);
            const float shake = ZVBhv_GameManager::ScreenShaker.Amplitude[0];
            EXPECT_EQ(shake > 0.0f, c.shakes);
            if (c.shakes) {
                EXPECT_FLOAT_EQ(shake, 0.5f + 0.5f * r);
                EXPECT_FLOAT_EQ(ZVBhv_GameManager::ScreenShaker.TimeLeft[0], 0.2f);
            }
            EXPECT_NEAR(view_->Fov, 1.0f + 0.5f * c.k, 1e-6f);
            if (c.rollFactor < 0.0f) {
                continue;
            }
            const float a = 2.7f * c.k;
            const float swing = std::sin(a * std::cos(a * std::sin(a))) * PLR_PI / 4 * side;
            EXPECT_NEAR(view_->Roll / swing, c.rollFactor, 6e-4f);
            EXPECT_NEAR((20 - view_->From.y) / 20, c.dropFactor, 6e-4f);
            EXPECT_NEAR((12 - view_->From.z) / 11.2f, c.dropFactor, 6e-4f);
            if (c.k == 1.0f) {
                // A unit ahead along the saved view, tipped against the roll.
                ExpectNear(view_->At, {0, -1, 0.8f - 0.6f * swing});
            }
        }
    }
}

// A wall between the saved eye and the body: the falling eye stops at it rather than seeing
// through it.
TEST_F(CutAwayTest, TheFallFromTheEyesIsPulledInFrontOfAWall) {
    StartCutAway({{1, 10, +1, {-50, 0, 0}, {50, 0, 40}}});
    cam_->State = ZVBHV_PLR_CAM_DIE;
    cam_->Flags2 |= ZVBHV_PLR_CAM2_DIEFIRST;
    cam_->From = {0, 20, 12};
    cam_->At = {0, 0, 12};
    cam_->SavedFov = 1.0f;
    cam_->BlendDir = 1.0f;
    cam_->Blend = 0.25f;
    cam_->DieSide = 1.0f;
    cam_->ManageState(0.0f, 0);
    EXPECT_NEAR(view_->From.x, 0.0f, 1e-4f);
    EXPECT_NEAR(view_->From.y, 10.0f, 1e-3f);
    EXPECT_LT(view_->At.y, 0.0f);
}

// A saved view straight down has no heading: the player's facing gives it, in both modes.
TEST_F(CutAwayTest, AVerticalDeathViewTakesThePlayersFacing) {
    StartCutAway();
    MTH_VECTOR3 facing;
    p_->Get2DDir(&facing);
    Die({0, 0, 40}, {0, 0, 0});
    Frame(60);
    ExpectNear(view_->From, {-0.5f * facing.x, -0.5f * facing.y, 24.8f});
    cam_->Flags2 |= ZVBHV_PLR_CAM2_DIEFIRST;
    cam_->Blend = 1.0f;
    cam_->From = {0, 0, 40};
    cam_->At = {0, 0, 0};
    Frame(1);
    EXPECT_NEAR(view_->At.x - view_->From.x, facing.x, 1e-4f);
    EXPECT_NEAR(view_->At.y - view_->From.y, facing.y, 1e-4f);
}

// Two turns about the point ahead, slow at first; then the state it came from, without its
// entry, and the world running again. A patch between the player's box and the eye stops the
// eye (the pull-in's ring passes it), one between the eye and the look-at point stops that.
TEST_F(CutAwayTest, TheFrozenCameraTurnsTwiceAndGoesBack) {
    StartCutAway({{0, 10, +1, {0, -1, 9}, {0, 1, 11}}, {0, -8, +1, {0, -7, 9}, {0, -4, 11}}});
    auto* other = Attach<ZVBhv_Basic>(Object(2), ZVBhv_Basic::UCID);
    p_->VisualPosition = {0, 0, 0};
    View({0, -20, 10}, {0, -19, 10}, 1.0f, 0.3f);
    cam_->State = ZVBHV_PLR_CAM_SNIPE;
    cam_->ScopeZoom = 0.7f;
    // 20 along the view to the player: 3 x 20 / 30 = 2 seconds.
    sZVBHVPLRCAMFREEZE record{};
    record.Duration = 3.0f;
    record.Turns = 2.0f;
    cam_->SetState(ZVBHV_PLR_CAM_FROZEN, &record);
    ASSERT_NEAR(cam_->FreezeData.Duration, 2.0f, 1e-5f);
    ASSERT_EQ(other->GetFreezeCount(), 1u);
    // u = 1/4, 1/2, 3/4: turned by pi/16, pi/2 (into the patch at x = 10) and 27 pi/16 (the
    // look-at point stopped at x = -8).
    const struct {
        MTH_VECTOR3 eye, at;
    } frames[] = {
        {{3.9018f, -19.6157f, 10}, {0, 0, 10}},
        {{10, 0, 10}, {0, 0, 10}},
        {{-16.6294f, -11.1114f, 10}, {-8, -5.3453f, 10}},
    };
    for (const auto& f : frames) {
        p_->StatusFlags |= PLR_STATUS_SEETHROUGH;
        view_->Roll = 0.0f;
        cam_->ManageState(0.5f, 1);
        EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_FROZEN);
        ExpectNear(view_->From, f.eye, 2e-3f);
        ExpectNear(view_->At, f.at, 2e-3f);
        ExpectNear(cam_->CurFrom, view_->From);
        EXPECT_FLOAT_EQ(view_->Roll, 0.3f);
        EXPECT_FALSE(SeeThrough());
    }
    cam_->ManageState(0.6f, 1);
    EXPECT_EQ(cam_->GetState(), ZVBHV_PLR_CAM_SNIPE);
    EXPECT_FLOAT_EQ(cam_->ScopeZoom, 0.7f);
    ExpectNear(view_->From, {0, -20, 10});
    ExpectNear(view_->At, {0, 0, 10});
    EXPECT_EQ(other->GetFreezeCount(), 0u);
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 0u);
}

} // namespace
