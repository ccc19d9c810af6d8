// The player's facing, free and dodge modes, its pad copy, its conditions and the operations its
// states share.

#include <gtest/gtest.h>

#include <utility>

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_GC.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Qen/Qen_GL.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"
#include "support/ParticleProbe.h"
#include "support/PlayerRigFigure.h"
#include "support/RandomState.h"
#include "support/TraceRecorder.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;

// A state with nothing of its own: the base class's operations on the test's player.
class BareState : public ZVBhv_PlayerState {};

// A searchable that answers the search step from a script of results, with a found scene.
class TestSearchable : public ZVBhv_Basic {
public:
    explicit TestSearchable(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(TestSearchable)); }
    // The message id arrives in the high word, and anything but 0x4d0000 gets 0 without touching
    // the script or the counter. For the search message the low word is the 32-bit address of an
    // answer block of three words: progress as float bits, the scene's address, then the flags.
    // The return value is the step's result code.
    int OnCustomEvent(int hi, int lo) override {
        if (uint32_t(hi) != 0x4d0000) {
            return 0;
        }
        // Counted before the script is read, so a question asked past the end of the script still
        // shows in the total the tests compare.
        ++asked;
        auto* out = hostPtr<uint32_t>(uint32_t(lo));
        const float progress = 0.5f;
        // The block is typed as 32-bit words, so the float goes in by its bytes. Assigning 0.5f to
        // out[0] would convert it to the integer 0.
        std::memcpy(&out[0], &progress, 4);
        out[1] = hostAddr(scene);
        out[2] = flags;
        // A script that has run out answers 0, so an extra question gets a defined result instead
        // of a read past the vector.
        const int r = next < results.size() ? results[next] : 0;
        ++next;
        return r;
    }
    // Result codes handed out in order, one for each search message. A test that replays the
    // object with a new script must also set next back to 0, or reading starts in the middle.
    std::vector<int> results;
    size_t next = 0;
    int asked = 0;
    // Not owned: the search fixture points it at a scene of its own rig, which has to outlive the
    // questions asked here.
    _GDB_DELMOR_SCENE* scene = nullptr;
    // Third word of the answer. With 1 a found model is collected by the player; the last part of
    // the difficulty test sets 0 and expects the model to be shown without being collected.
    uint32_t flags = 1;
};

// The class record chains to ZVBhv_Basic and reuses its loader, so the test class can be attached
// to an object like a real behaviour, with bhvCreate supplying the instance.
sQENZVCLASS TestSearchable::UCID = {&ZVBhv_Basic::UCID,
                                    bhvCreate<TestSearchable>,
                                    {0xab, 1, 2, 3},
                                    SetupLoadZVBhv_Basic,
                                    nullptr,
                                    "TestSearchable",
                                    nullptr,
                                    0xffffffff,
                                    0};

// Common ground for the tests below: a player loaded with an empty script, known settings, a
// silent pad and a bare state bound to that player. Much of what the tests touch is static (pad,
// condition flags, time coefficient, difficulty), so whatever a test changes there has to be put
// back in TearDown or it leaks into the next test.
class PlayerCoreTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The raw pad is cleared before the input manager starts, so no button held by an earlier
        // test counts as held or freshly pressed here.
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        ZVBehaviour::SetTElapseCoef(1.0f);
        Load(script_);
        // The player exists once Load has run, so the pointer is taken after it, and the settings
        // below overwrite whatever loading left in them.
        p_ = Player();
        ZVBHV_PLR_SETTINGS& s = p_->GetSettings();
        // Sector settings are full widths centred on their direction: 1.0 covers 0.5 rad to either
        // side. The climbing sectors get 2.0, so the same stick angle can fall in different
        // sectors for walking and climbing.
        s.SetFloat(PLRSET_SECTOR_FORWARD, 1.0f);
        s.SetFloat(PLRSET_SECTOR_BACKWARD, 1.0f);
        s.SetFloat(PLRSET_SECTOR_CLIMBFORWARD, 2.0f);
        s.SetFloat(PLRSET_SECTOR_CLIMBBACKWARD, 2.0f);
        // With 100 as both maximum and current life, a damage fraction reads directly as points:
        // 0.25 leaves 75.
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        state_.SetPlayer(p_);
        // Loading and setting up may already have logged calls; emptying the log last lets a test
        // compare it with exactly the entries it expects.
        rec_.log.clear();
    }
    // Puts the static state back before the base fixture takes the level down: pad, device flags,
    // time coefficient, pending searchable and difficulty. The base TearDown comes last because p_
    // belongs to what it destroys.
    void TearDown() override {
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_Condition::sFlags = 0;
        ZVBehaviour::SetTElapseCoef(1.0f);
        plrPendingSetSearchable(nullptr);
        ZVBhv_GameManager::PlayerData.Difficulty = 0;
        PlayerTest::TearDown();
    }
    // A new frame's reading of the pad.
    void Refresh() {
        // The order matters: the pad copy is renewed first and the cached answers dropped second,
        // so the next question is computed from the new copy. A test that wants to see a cached
        // answer survive calls UpdateInput alone.
        p_->UpdateInput();
        p_->ResetConditions();
    }
    // Counts log entries equal to the whole text, so a number formatted differently is not
    // counted.
    int Count(const std::string& entry) const {
        return int(std::count(rec_.log.begin(), rec_.log.end(), entry));
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    BareState state_;
};

// --- Facing ------------------------------------------------------------------------------------

TEST_F(PlayerCoreTest, AngleHelpersGoTheShorterWayRound) {
    // The plain difference is about 6.08, but crossing zero takes 0.1 + 0.1 = 0.2. The expected
    // result is the smaller one, whichever argument is larger.
    EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(0.1f, kTwoPi - 0.1f), 0.2f, 1e-5f);
    EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(1.0f, 3.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(-1.0f, 1.0f), 2.0f, 1e-5f);
    // From 6.2 the short way to 0.1 goes up through 2pi: 0.1 + 6.28319 = 6.38319, the middle is
    // 6.29159, and wrapping gives 0.00841. Interpolating the raw numbers would give 3.15, facing
    // the opposite way. The next line checks the same middle from the other end.
    EXPECT_NEAR(ZVBhv_Player_Util_InterpolateAngle(6.2f, 0.1f, 0.5f), 0.00841f, 1e-4f);
    EXPECT_NEAR(ZVBhv_Player_Util_InterpolateAngle(0.1f, 6.2f, 0.5f), 0.00841f, 1e-4f);
    EXPECT_NEAR(ZVBhv_Player_Util_InterpolateAngle(1.0f, 2.0f, 0.25f), 1.25f, 1e-5f);
    // The weight is not clamped to 1: a weight of 2 runs past the target, 1 + 2 * (2 - 1) = 3.
    EXPECT_NEAR(ZVBhv_Player_Util_InterpolateAngle(1.0f, 2.0f, 2.0f), 3.0f, 1e-5f);

    // A direction and the facing that looks along it. Facing 0 is -y and grows towards +x, so +x
    // is pi/2, +y is pi and -x is 3pi/2.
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
    // Angles are kept in the range from 0 to 2pi, so -pi/2 is stored as 3pi/2.
    p_->SetXYAngle(-kPi / 2);
    EXPECT_NEAR(p_->XYAngle, 3 * kPi / 2, 1e-5f);
    p_->SetXYAngle(0.0f);
    // With the last argument at 1 the time given is that of a full circle and is scaled by the
    // share to turn: pi is half of 2pi, so 1 s becomes 0.5 s, which is 30 ticks of a sixtieth. The
    // call only starts the turn; the facing is still 0 afterwards.
    EXPECT_NEAR(p_->LerpXYAngle(kPi, 1.0f, 1), 0.5f, 1e-5f);
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_TURNING);
    EXPECT_EQ(p_->XYAngle, 0.0f);
    // 15 of the 30 ticks are half the turn, so the facing reaches pi/2.
    p_->Update60XYAngle(15.0f);
    EXPECT_NEAR(p_->XYAngle, kPi / 2, 1e-4f);
    // 29 of 30 ticks are used, so the turning flag must still be set; the single tick that follows
    // lands on the target and clears it.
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
    // The scaled time is about half a tick. The facing takes the target inside the call and no
    // turn is left pending, although the computed time is still returned.
    EXPECT_NEAR(p_->LerpXYAngle(1.05f, 1.0f, 1), 0.05f / kTwoPi, 1e-5f);
    EXPECT_NEAR(p_->XYAngle, 1.05f, 1e-6f);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_TURNING);
}

// A turn time that is not a number (a settings word) turns at once instead of leaving the
// facing, and the figure's matrix built from it, not a number for good.
TEST_F(PlayerCoreTest, ANonFiniteTurnTimeTurnsAtOnce) {
    TraceRecorder trace;
    // Both ways of computing the time are tried, because the bad number would enter each of them:
    // as a factor when proportional, directly when not.
    for (int proportional : {0, 1}) {
        SCOPED_TRACE(proportional);
        p_->SetXYAngle(0.0f);
        // The refused time is reported as 0, and the turn ends at pi with nothing left pending, so
        // a caller that waits for the returned time does not wait on a NaN.
        EXPECT_EQ(p_->LerpXYAngle(kPi, std::nanf(""), proportional), 0.0f);
        p_->Update60XYAngle(1.0f);
        EXPECT_NEAR(p_->XYAngle, kPi, 1e-5f);
        EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_TURNING);
        // Shows that the refusal leaves nothing behind: a normal turn back over half a circle
        // takes 0.5 s when scaled and 1 s when not. The 60 ticks that follow are enough for
        // either.
        EXPECT_NEAR(p_->LerpXYAngle(0.0f, 1.0f, proportional), proportional ? 0.5f : 1.0f, 1e-5f);
        p_->Update60XYAngle(60.0f);
        EXPECT_NEAR(p_->XYAngle, 0.0f, 1e-5f);
    }
    // One refusal for each of the two passes; the ordinary turns add none.
    EXPECT_EQ(trace.count("turn time nan refused"), 2);
}

TEST_F(PlayerCoreTest, FreeModeMovesTheCameraYawIntoTheFacingOnce) {
    // Outside free mode the stored facing is relative to the camera, so the world angle is 0.5 +
    // 1.0 = 1.5. A turn towards 2.0 is left running to show that its ends are moved along with the
    // facing.
    p_->Camera.XYAngle = 0.5f;
    p_->SetXYAngle(1.0f);
    p_->LerpXYAngle(2.0f, 1.0f, 0);
    const float world = p_->GetXYAngle();
    EXPECT_NEAR(world, 1.5f, 1e-6f);
    p_->SetFreeMode(1);
    // The repeated call must change nothing. If the yaw were added on each call, the facing would
    // be 2.0 instead of 1.5.
    p_->SetFreeMode(1);
    EXPECT_NEAR(p_->XYAngle, 1.5f, 1e-6f);
    // Start and target of the running turn take the same 0.5 as the facing. Were they left behind,
    // the next update of the turn would jump by the camera yaw.
    EXPECT_NEAR(p_->TurnStart, 1.5f, 1e-6f);
    EXPECT_NEAR(p_->TurnTarget, 2.5f, 1e-6f);
    EXPECT_NEAR(p_->GetXYAngle(), world, 1e-6f);
    p_->SetFreeMode(0);
    // Leaving twice is checked for the same reason: a second subtraction would leave 0.5 instead
    // of 1.0.
    p_->SetFreeMode(0);
    EXPECT_NEAR(p_->XYAngle, 1.0f, 1e-6f);
    EXPECT_NEAR(p_->TurnTarget, 2.0f, 1e-6f);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_FREEMODE);

    // The direction adds the visual offset: 0.5 + 1.0 + 0.07 looks along (sin, -cos).
    p_->VisualAngle = 0.07f;
    // Filled with 9 so that the test notices if the z component is left unwritten instead of being
    // set to 0.
    MTH_VECTOR3 d{9, 9, 9};
    p_->Get2DDir(&d);
    EXPECT_NEAR(d.x, std::sin(1.57f), 1e-5f);
    EXPECT_NEAR(d.y, -std::cos(1.57f), 1e-5f);
    EXPECT_EQ(d.z, 0.0f);
}

TEST_F(PlayerCoreTest, DodgeModeSwitchesFadeAndSlowOnlyTheFollowingFrames) {
    ZVBhv_GameManager::Flags = 0;
    p_->GetSettings().SetFloat(PLRSET_DODGE_TIMECOEF, 0.25f);
    const float pair[2] = {1.0f, 2.0f};
    MTH_VECTOR3 vpair[2] = {{1, 0, 0}, {2, 0, 0}};
    // SetDodgeMode only records a request, and of the 3 only bit 0 is kept. The mode in force
    // stays 0 until ManageDodgeMode applies the request, so the scaled value is still the first of
    // the pair.
    p_->SetDodgeMode(3); // bit 0 only
    EXPECT_EQ(p_->GetDodgeMode(), 0);
    EXPECT_EQ(p_->GetScaledValue(pair), 1.0f);
    float dt = 0.1f;
    p_->ManageDodgeMode(&dt);
    // The frame that makes the switch keeps its own length; the coefficient has just been
    // installed and the time passed in was not measured under it.
    EXPECT_EQ(dt, 0.1f);
    EXPECT_EQ(p_->GetDodgeMode(), 1);
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 0.25f);
    // The applied mode is the index into the pair, for floats and for vectors. The vector form
    // returns a pointer into the caller's array, not a copy.
    EXPECT_EQ(p_->GetScaledValue(pair), 2.0f);
    EXPECT_EQ(p_->GetScaledValue(vpair), &vpair[1]);
    // Each switch fades the screen from a pale blue, additively, over 0.7 s.
    CScreenFilterFX& filter = ZVBhv_GameManager::ScreenFilter;
    // Checks the fade and then clears the filter, so the next call sees only a fade started by a
    // later switch, not the one already checked.
    auto faded = [&] {
        const bool fade = filter.FadeColour == 0x8080ff00u && filter.FadeRemaining == 0.7f &&
                          filter.FadeFlags == SCREENFILTER_FADE_ADDITIVE;
        filter = {};
        return fade;
    };
    EXPECT_TRUE(faded());
    // Dodge mode is mirrored in bit 0x8 of the game manager's flags; leaving the mode must clear
    // it again.
    EXPECT_EQ(ZVBhv_GameManager::Flags & 0x8u, 0x8u);

    p_->SetDodgeMode(0);
    p_->ManageDodgeMode(&dt);
    EXPECT_EQ(dt, 0.1f);
    EXPECT_EQ(p_->GetDodgeMode(), 0);
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    EXPECT_TRUE(faded());
    EXPECT_EQ(ZVBhv_GameManager::Flags & 0x8u, 0u);

    // Applied and unchanged: the player's frame keeps real time.
    p_->SetDodgeMode(1);
    // Two calls: the first applies the switch and leaves dt at 0.1, the second finds the mode
    // unchanged and divides by the coefficient, 0.1 / 0.25 = 0.4.
    p_->ManageDodgeMode(&dt);
    p_->ManageDodgeMode(&dt);
    EXPECT_FLOAT_EQ(dt, 0.4f);
    p_->SetDodgeMode(0);
    p_->ManageDodgeMode(&dt);
    // dt still holds 0.4 from the scaled frame, so it is set back before checking that frames
    // outside dodge mode are left as they are.
    dt = 0.1f;
    p_->ManageDodgeMode(&dt);
    EXPECT_EQ(dt, 0.1f);
}

TEST_F(PlayerCoreTest, ADodgeCoefficientThatIsNotPositiveIsRefusedOncePerLevel) {
    TraceRecorder traces;
    ZVBhv_GameManager::ScreenFilter = {};
    // Each of these would spoil a division by the coefficient: 0 gives infinity, -1 runs time
    // backwards, infinity gives 0 and NaN spreads. The mode, the time step and the global
    // coefficient must all stay as they were.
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
    // Eight calls met a bad coefficient but the trace appears once, so a bad settings word does
    // not fill the log frame after frame.
    EXPECT_EQ(traces.count("dodge time coefficient"), 1);
    // A refused switch must not start the screen fade either.
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.FadeDuration, 0.0f);

    // The player still ticks: a temperature under its maximum shows at each solve.
    p_->Temperature = 0.5f;
    // Without drift the temperature stays at 0.5 through the update, so the HUD text can be
    // compared exactly.
    p_->GetSettings().SetFloat(PLRSET_TEMP_DRIFT, 0.0f);
    rec_.log.clear();
    Update(p_->GetObject(), 1.0f / 60);
    HudSeen();
    EXPECT_EQ(Count("HUD.DisplayTemperature(0.500)"), 1);

    // A mended word applies the waiting request.
    p_->GetSettings().SetFloat(PLRSET_DODGE_TIMECOEF, 0.5f);
    // No new SetDodgeMode call is made: the request from the loop above is still waiting, and the
    // first frame with a usable coefficient applies it.
    float dt = 0.1f;
    p_->ManageDodgeMode(&dt);
    EXPECT_EQ(p_->GetDodgeMode(), 1);
}

// --- Input ---------------------------------------------------------------------------------------

TEST_F(PlayerCoreTest, TheCopyIsEmptyWithoutFocusOrUnderTheMapOrSpyCamera) {
    // Buttons and stick are all held from the start and stay held, so whatever reads as empty
    // below was withheld by the copy and not released on the pad.
    Hold(ZVBHV_INPUT_BUTTON_ACTION);
    Hold(ZVBHV_INPUT_BUTTON_SLOT0);
    Hold(ZVBHV_INPUT_BUTTON_MESSAGE);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    Refresh();
    EXPECT_EQ(p_->InputBtnActionPressed(), 1);
    EXPECT_EQ(p_->InputDirGetY(), 1.0f);

    // Three separate reasons for an empty copy. They are applied one at a time, with focus and
    // flags put back after each, so that none of them hides another.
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
        // The empty copy carries through to the condition: with no stick in it, no move is
        // pressed.
        EXPECT_EQ(p_->CondMovePressed.IsTrue(), 0);
        // The live pad still answers.
        EXPECT_EQ(p_->InputBtnInventory0Pressed(), 1);
        EXPECT_EQ(p_->InputBtnResetPressed(), 1);
        // Focus goes back to the player's object and the device flags are cleared, so the next
        // entry starts from a copy that would be filled.
        qenGL_SetInputFocus(p_->GetObject());
        ZVBhv_Condition::sFlags = 0;
    }
}

TEST_F(PlayerCoreTest, TheMoveStickGivesADirectionAndAnAngle) {
    // Stick angles start at +y and grow towards +x, unlike facings, which start at -y.
    struct Case {
        float x, y;
        MTH_VECTOR3 dir;
        float angle;
    };
    const float h = std::sqrt(0.5f);
    // The direction has unit length however far the stick is pushed, so 0.3 to the right gives (1,
    // 0). The diagonal (-0.5, -0.5) has length 0.7071, which makes both components -0.7071, and
    // its angle is pi + pi/4. A centred stick gives a zero vector and angle 0, not a division by
    // zero.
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
    // The magnitude comes from the raw values: 0.25 + 0.0625 = 0.3125, with a root of about 0.559.
    EXPECT_NEAR(p_->InputDirGetMagnitude(), std::sqrt(0.3125f), 1e-6f);
    // The zoom axis depends on the control flag: without it the camera stick's y is read (-0.5),
    // with it the move stick's y (0.25). The two sticks hold different values so that a mix-up
    // shows.
    p_->ControlFlags &= ~PLR_CONTROL_CONFIG0;
    EXPECT_EQ(p_->InputGetZoom(), -0.5f);
    p_->ControlFlags |= PLR_CONTROL_CONFIG0;
    EXPECT_EQ(p_->InputGetZoom(), 0.25f);
}

TEST_F(PlayerCoreTest, TheButtonAccessorsReadTheirLogicalButtons) {
    // One logical button with its two accessors; a null pointer means that the table has no
    // accessor of that kind to check.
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
    ZVBhv_Player* p = p_;
    // A missing accessor gives -1, a value the expectations below ask for in that case, so rows
    // with a null entry go through the same checks.
    const auto ask = [p](int (ZVBhv_Player::*f)()) { return f ? (p->*f)() : -1; };
    for (const Case& c : cases) {
        // Every other button held (R3 serves two of them): only the asked one answers.
        for (const Case& o : cases) {
            // The asked button is explicitly released, and the two that share R3 are left up in
            // every round, since holding one would also answer for the other. With the asked
            // button up here, the reading below sees it go down.
            Hold(o.button, o.button != c.button && o.button != ZVBHV_INPUT_BUTTON_VIEWRESET &&
                               o.button != ZVBHV_INPUT_BUTTON_GODMODE);
        }
        Refresh();
        EXPECT_EQ(ask(c.pressed), c.pressed ? 0 : -1) << c.button;
        // Releases all buttons at once, so that afterwards a positive answer can come only from
        // the one under test.
        std::memset(inpControlers[0].buttons, 0, sizeof inpControlers[0].buttons);
        Hold(c.button);
        Refresh();
        EXPECT_EQ(ask(c.pressed), c.pressed ? 1 : -1) << c.button;
        EXPECT_EQ(ask(c.touched), c.touched ? 1 : -1) << c.button;
    }
    // The wrist menu button is given a binding before it is held, and it is checked outside the
    // table because asking for it changes the answer.
    ZVBhv_GameManager::Input.AddButton(ZVBHV_INPUT_BUTTON_WRISTMENU, 1, ZVBHV_INPUT_CONFIG_0);
    Hold(ZVBHV_INPUT_BUTTON_WRISTMENU);
    Refresh();
    EXPECT_EQ(p_->InputBtnArmTouched(), 1);
    EXPECT_EQ(p_->InputBtnArmTouched(), 0); // consumed
}

TEST_F(PlayerCoreTest, HiddenQueries) {
    EXPECT_EQ(p_->IsHiddenSomewhere(), 0);
    // The sub-state alone is not enough: while another state is current, a hidden value in
    // StateHide must not count.
    p_->StateHide.SubState = ZVBHV_PLR_HIDE_HIDDEN;
    EXPECT_EQ(p_->IsHiddenSomewhere(), 0);
    p_->SetState(&p_->StateHide, 0);
    // Written again after SetState, since entering the state may choose a sub-state of its own.
    // The conditions are then reset so that no answer about the earlier state is reused.
    p_->StateHide.SubState = ZVBHV_PLR_HIDE_HIDDEN;
    p_->ResetConditions();
    EXPECT_EQ(p_->IsHiddenSomewhere(), 1);
    p_->StateHide.SubState = 1;
    // No reset comes before this question, so the sub-state is read at the moment of asking, not
    // cached.
    EXPECT_EQ(p_->IsHiddenSomewhere(), 0);
    EXPECT_EQ(p_->IsHiddenInShadow(), 0);
    // The shadow query follows its own control flag; it turns true although the player is not
    // hidden somewhere.
    p_->ControlFlags |= PLR_CONTROL_INSHADOW;
    EXPECT_EQ(p_->IsHiddenInShadow(), 1);
}

// --- Conditions ----------------------------------------------------------------------------------

TEST_F(PlayerCoreTest, EveryConditionAnswersItsQuestion) {
    using B = ZVBHV_INPUT_BUTTON_TYPE;
    ZVBhv_Player* p = p_;
    // These helpers do not act at once. They return the action, which the loop runs after the
    // reset; acting while the table is built would be undone by the first reset.
    const auto hold = [](B b) { return [b] { Hold(b); }; };
    const auto stick = [](float x, float y) {
        return [x, y] { Stick(ZVBHV_INPUT_AXE_MOVE, x, y); };
    };
    const auto status = [p](uint32_t bit) { return [p, bit] { p->StatusFlags |= bit; }; };
    const auto input = [p](uint32_t bit) { return [p, bit] { p->InputFlags |= bit; }; };
    ZVBhv_GameManager::Input.AddButton(ZVBHV_INPUT_BUTTON_WRISTMENU, 1, ZVBHV_INPUT_CONFIG_0);
    p_->SetState(&p_->StateStay, 0);
    p_->SetState(&p_->StateMoveF, 0);
    p_->SetState(&p_->StateMoveB, 0); // previous MoveF, next and current MoveB
    p_->ControlFlags |= PLR_CONTROL_CONFIG0;
    // The ceiling height at which the standing box plus the jump clearance just fits. A ceiling
    // exactly there still forbids the jump, and one 0.01 higher allows it, so the comparison is
    // strict.
    const float still =
        p_->Position.z + p_->Volume.height + p_->GetSettings().Float(PLRSET_JUMP_CLEARANCE);

    // One question with the answers expected before and after its setup. A name containing a space
    // marks a further case of a question that already has a row.
    struct Row {
        const char* name;
        ZVBhv_Condition* cond;
        void* param;
        bool before; // with nothing set
        std::function<void()> setup;
        bool after;
        bool focus; // false without the input focus
    };
    // Conditions take their parameter as a pointer; for the volume questions the pointer's value
    // itself is the type number and is not dereferenced.
    void* crouched = reinterpret_cast<void*>(intptr_t(ZVBHV_PLR_VOLUME_CROUCH));
    // Rows are meant to be independent: the loop resets the player before each one, so the order
    // does not matter. The strafe rows bracket a threshold, 0.3 being too little and 0.31 enough.
    const Row rows[] = {
        {"OnGround", &p->CondOnGround, nullptr, true, [p] { p->MotionSolver.groundFlags = 0x4; },
         false, false},
        {"MovePressed", &p->CondMovePressed, nullptr, false, stick(0.1f, 0), true, false},
        {"ViewPressed", &p->CondViewPressed, nullptr, false, hold(ZVBHV_INPUT_BUTTON_VIEW), true,
         false},
        {"CrouchPressed", &p->CondCrouchPressed, nullptr, false, input(PLR_INPUT_CROUCHTOGGLE),
         true, false},
        {"CrouchPressed latch", &p->CondCrouchPressed, nullptr, false,
         status(PLR_STATUS_CROUCHLOCK), true, false},
        {"CheckVolume", &p->CondCheckVolume, crouched, true, [] {}, true, false},
        {"CheckVolumeHeight", &p->CondCheckVolumeHeight, crouched, true, [] {}, true, false},
        {"MoveForwardPressed", &p->CondMoveForwardPressed, nullptr, false, stick(0, 1), true,
         false},
        {"MoveBackwardPressed", &p->CondMoveBackwardPressed, nullptr, false, stick(0, -1), true,
         false},
        {"MoveRightPressed", &p->CondMoveRightPressed, nullptr, false, stick(1, 0), true, false},
        {"MoveLeftPressed", &p->CondMoveLeftPressed, nullptr, false, stick(-1, 0), true, false},
        {"StrafeLeftPressed", &p->CondStrafeLeftPressed, nullptr, false, stick(-0.31f, 0), true,
         false},
        {"StrafeLeftPressed small", &p->CondStrafeLeftPressed, nullptr, false, stick(-0.3f, 0),
         false, false},
        {"StrafeRightPressed", &p->CondStrafeRightPressed, nullptr, false, stick(0.31f, 0), true,
         false},
        {"StrafeRight camera stick", &p->CondStrafeRightPressed, nullptr, false,
         [p] {
             // Without this flag the strafes are taken from the camera stick, so the row moves
             // that stick and leaves the move stick centred.
             p->ControlFlags &= ~PLR_CONTROL_CONFIG0;
             Stick(ZVBHV_INPUT_AXE_CAMERA, 0.5f, 0);
         },
         true, false},
        {"ArmTouched", &p->CondArmTouched, nullptr, false, hold(ZVBHV_INPUT_BUTTON_WRISTMENU), true,
         true},
        {"ShootTouched", &p->CondShootTouched, nullptr, false, hold(ZVBHV_INPUT_BUTTON_SHOOT), true,
         true},
        {"ShootPressed", &p->CondShootPressed, nullptr, false, hold(ZVBHV_INPUT_BUTTON_SHOOT), true,
         true},
        {"EquipWeaponTouched", &p->CondEquipWeaponTouched, nullptr, false,
         input(PLR_INPUT_EQUIPTOUCHED), true, true},
        {"ActionDeviceTouched", &p->CondActionDeviceTouched, nullptr, false,
         input(PLR_INPUT_DEVICETOUCHED), true, true},
        {"ActionItemTouched", &p->CondActionItemTouched, nullptr, false,
         hold(ZVBHV_INPUT_BUTTON_ACTION), true, true},
        {"ActionItemPressed", &p->CondActionItemPressed, nullptr, false,
         hold(ZVBHV_INPUT_BUTTON_ACTION), true, false},
        {"MessageTouched", &p->CondMessageTouched, nullptr, false, hold(ZVBHV_INPUT_BUTTON_MESSAGE),
         true, true},
        {"MessagePressed", &p->CondMessagePressed, nullptr, false, hold(ZVBHV_INPUT_BUTTON_MESSAGE),
         true, false},
        {"InventoryPressed", &p->CondInventoryPressed, nullptr, false,
         hold(ZVBHV_INPUT_BUTTON_SLOT3), true, false},
        {"GodModeTouched", &p->CondGodModeTouched, nullptr, false,
         [] {
             Hold(ZVBHV_INPUT_BUTTON_GODMODE);
             // The row supplies both the button and the global flag; the flag is global and is
             // cleared again by the reset.
             bhvGlobalFlags |= BHV_GFLAG_GODMODE;
         },
         true, true},
        {"ResetPressed", &p->CondResetPressed, nullptr, false, status(PLR_STATUS_RESET), true,
         false},
        {"ContinuePressed", &p->CondContinuePressed, nullptr, false, status(PLR_STATUS_CONTINUE),
         true, false},
        {"IsDead", &p->CondIsDead, nullptr, false, [p] { p->Life.life = 0.0f; }, true, false},
        {"IsInFirstPerson", &p->CondIsInFirstPerson, nullptr, false,
         [p] { p->Camera.State = ZVBHV_PLR_CAM_STATE(3); }, true, false},
        {"IsInFirstPerson 2", &p->CondIsInFirstPerson, nullptr, false,
         [p] { p->Camera.State = ZVBHV_PLR_CAM_STATE(2); }, true, false},
        {"IsInFirstPerson 4", &p->CondIsInFirstPerson, nullptr, false,
         [p] { p->Camera.State = ZVBHV_PLR_CAM_STATE(4); }, false, false},
        {"VolumeEnabled", &p->CondVolumeEnabled, crouched, true,
         [p] { p->Volume.typeBlocked[ZVBHV_PLR_VOLUME_CROUCH] = 1; }, false, false},
        {"VolumeEnabled other", &p->CondVolumeEnabled, crouched, true,
         [p] { p->Volume.typeBlocked[ZVBHV_PLR_VOLUME_ROPE] = 1; }, true, false},
        {"CeilingEnablesJump", &p->CondCeilingEnablesJump, nullptr, true,
         [p, still] { p->MotionSolver.ceiling.point.z = still; }, false, false},
        {"CeilingEnablesJump above", &p->CondCeilingEnablesJump, nullptr, true,
         [p, still] { p->MotionSolver.ceiling.point.z = still + 0.01f; }, true, false},
        {"PreviousState", &p->CondPreviousState, &p->StateMoveF, true,
         [p] { p->SetState(&p->StateStay, 0); }, false, false},
        {"NextState", &p->CondNextState, &p->StateMoveB, true,
         [p] { p->SetState(&p->StateStay, 0); }, false, false},
        {"CurrentState", &p->CondCurrentState, &p->StateMoveB, true,
         [p] { p->SetState(&p->StateStay, 0); }, false, false},
        {"RopePossible", &p->CondRopePossible, nullptr, false, status(PLR_STATUS_CAN_ROPE), true,
         false},
        {"RopeAlongPossible", &p->CondRopeAlongPossible, nullptr, false,
         status(PLR_STATUS_CAN_ROPEALONG), true, false},
        {"RopeAlongPossible 2", &p->CondRopeAlongPossible, nullptr, false,
         status(PLR_STATUS_CAN_ROPEALONG2), true, false},
        {"FatalityPossible", &p->CondFatalityPossible, nullptr, false,
         status(PLR_STATUS_CAN_FATALITY), true, false},
        {"PushPullPossible", &p->CondPushPullPossible, nullptr, false,
         status(PLR_STATUS_CAN_PUSHPULL), true, false},
        {"GotoLadderUp", &p->CondGotoLadderUp, nullptr, false, status(PLR_STATUS_CAN_LADDERUP),
         true, false},
        {"GotoLadderDown", &p->CondGotoLadderDown, nullptr, false,
         status(PLR_STATUS_CAN_LADDERDOWN), true, false},
        {"GotoPipeUp", &p->CondGotoPipeUp, nullptr, false, status(PLR_STATUS_CAN_PIPEUP), true,
         false},
        {"GotoPipeDown", &p->CondGotoPipeDown, nullptr, false, status(PLR_STATUS_CAN_PIPEDOWN),
         true, false},
        {"GotoLookAt", &p->CondGotoLookAt, nullptr, false, status(PLR_STATUS_LOOKAT), true, false},
        {"PlayHint", &p->CondPlayHint, nullptr, false, [p] { p->pHint = p; }, true, false},
        {"IsCollidingWithDangerousSurface", &p->CondIsCollidingWithDangerousSurface, nullptr, false,
         [p] {
             // Moving makes the question worth asking, but nothing stands in the way here, so the
             // answer stays false.
             p->Velocity = {0, 0.5f, 0};
         },
         false, false},
        {"ClimbMoveForwardPressed", &p->CondClimbMoveForwardPressed, nullptr, false, stick(0.5f, 1),
         true, false},
        {"ClimbMoveBackwardPressed", &p->CondClimbMoveBackwardPressed, nullptr, false,
         stick(-0.5f, -1), true, false},
        {"ClimbMoveRightPressed", &p->CondClimbMoveRightPressed, nullptr, false, stick(1, 0), true,
         false},
        {"ClimbMoveLeftPressed", &p->CondClimbMoveLeftPressed, nullptr, false, stick(-1, 0), true,
         false},
    };
    // Undoes whatever any row's setup may have changed. A new row that touches another field needs
    // that field added here, or its effect reaches the rows after it.
    const auto reset = [p] {
        std::memset(inpControlers, 0, sizeof inpControlers);
        p->StatusFlags = PLR_STATUS_START;
        p->InputFlags = 0;
        // Set again because the camera stick row clears it, and the later rows rely on the move
        // stick.
        p->ControlFlags |= PLR_CONTROL_CONFIG0;
        p->MotionSolver.groundFlags = ZVBHV_PLR_GROUND_ON;
        // An unbounded ceiling means nothing overhead, so the jump question starts out true.
        p->MotionSolver.ceiling.point.z = QEN_HITRAY_UNBOUNDED;
        p->Life.life = 100.0f;
        p->Camera.State = ZVBHV_PLR_CAM_STATE(1);
        std::memset(p->Volume.typeBlocked, 0, sizeof p->Volume.typeBlocked);
        p->pHint = nullptr;
        p->Velocity = {};
        bhvGlobalFlags = 0;
        // Two changes in this order rebuild the history that the state questions ask about:
        // previous MoveF, current and next MoveB.
        p->SetState(&p->StateMoveF, 0);
        p->SetState(&p->StateMoveB, 0);
        // Rows with the focus check end without input focus, and the next row's pad copy would
        // stay empty if it were not handed back.
        qenGL_SetInputFocus(p->GetObject());
    };
    int questions = 0;
    for (const Row& r : rows) {
        // The reset alone does not drop cached answers; the refresh that follows it does, and it
        // also rereads the pad.
        reset();
        Refresh();
        EXPECT_EQ(r.cond->IsTrue(r.param), r.before ? 1 : 0) << r.name;
        r.setup();
        Refresh();
        EXPECT_EQ(r.cond->IsTrue(r.param), r.after ? 1 : 0) << r.name;
        EXPECT_EQ(r.cond->IsFalse(r.param), r.after ? 0 : 1) << r.name;
        if (r.focus) {
            // Set up and refreshed again so that no answer from the checks above is left in the
            // cache. The focus is taken away only after the refresh, so the pad copy is still full
            // and a 0 must come from the condition's own look at the focus.
            r.setup();
            Refresh();
            qenGL_SetInputFocus(nullptr);
            EXPECT_EQ(r.cond->IsTrue(r.param), 0) << r.name << " without focus";
        }
        // Only names without a space count, so each question is counted once however many cases it
        // has. Adding a condition without a row makes the total differ from PLR_CONDITION_COUNT.
        questions += std::strchr(r.name, ' ') ? 0 : 1;
    }
    // The rows cover every question.
    EXPECT_EQ(questions, PLR_CONDITION_COUNT);
}

TEST_F(PlayerCoreTest, TheStickSectorsSplitTheCircleWithTheirBoundaries) {
    struct Case {
        float angle;
        int sector; // 0 forward, 1 right, 2 backward, 3 left
    };
    // F = B = 1.0: forward up to 0.5 and from 2pi - 0.5, backward from pi - 0.5 to pi + 0.5.
    const Case cases[] = {{0.4f, 0},           {0.6f, 1},       {3.0f, 2},       {4.0f, 3},
                          {0.5f, 0},           {kPi - 0.5f, 2}, {kPi + 0.5f, 2}, {kTwoPi - 0.5f, 0},
                          {kTwoPi - 0.51f, 3}, {kPi - 0.51f, 1}};
    ZVBhv_Condition* sectors[] = {&p_->CondMoveForwardPressed, &p_->CondMoveRightPressed,
                                  &p_->CondMoveBackwardPressed, &p_->CondMoveLeftPressed};
    // The climbing sectors are twice as wide.
    ZVBhv_Condition* climbing[] = {&p_->CondClimbMoveForwardPressed, &p_->CondClimbMoveRightPressed,
                                   &p_->CondClimbMoveBackwardPressed,
                                   &p_->CondClimbMoveLeftPressed};
    // The stick's own direction is irrelevant here; it is off centre so that a move counts as
    // pressed.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.2f, 0.2f);
    for (const Case& c : cases) {
        Refresh();
        // Written after the refresh, which computes the angle from the stick and would overwrite
        // it. The refresh is still needed, since the sectors cache their answers.
        p_->MoveAngle = c.angle;
        for (int s = 0; s < 4; ++s) {
            // All four are asked for each angle, which shows that the sectors neither overlap nor
            // leave a gap. At exactly 0.5 or pi - 0.5 the forward and backward sectors win over
            // the sides.
            EXPECT_EQ(sectors[s]->IsTrue(), s == c.sector ? 1 : 0) << c.angle << " sector " << s;
        }
    }
    // With a width of 2.0 the half is 1.0: 0.9 is still forward and 1.1 is right, pi + 1.0 lies on
    // the edge and counts as backward, and 2pi - 1.01 is just outside forward, so left.
    const Case climb[] = {{0.9f, 0}, {1.1f, 1}, {kPi + 1.0f, 2}, {kTwoPi - 1.01f, 3}};
    for (const Case& c : climb) {
        Refresh();
        p_->MoveAngle = c.angle;
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(climbing[s]->IsTrue(), s == c.sector ? 1 : 0) << c.angle << " sector " << s;
        }
    }
}

TEST_F(PlayerCoreTest, CacheParametersAndForcedAnswers) {
    // A parameter recomputes a cached answer and replaces it.
    Refresh();
    EXPECT_EQ(p_->CondCurrentState.IsTrue(p_->GetCurrentState()), 1);
    // No refresh lies between the two questions. If the cached 1 were returned, the answer for
    // another state would be wrong, so a question with a parameter has to be computed anew.
    EXPECT_EQ(p_->CondCurrentState.IsTrue(&p_->StateClimb), 0);
    EXPECT_EQ(p_->CondCurrentState.Get(), ZVBHV_CONDITION_FALSE);
    // Without a parameter the cached answer is returned, here the one left by the question about
    // StateClimb. A caller that asks with parameters should not rely on a bare question
    // afterwards.
    EXPECT_EQ(p_->CondCurrentState.IsTrue(), 0);

    // A forced answer holds for the frame; the next frame recomputes.
    p_->CondCrouchPressed.Set(ZVBHV_CONDITION_TRUE);
    EXPECT_EQ(p_->CondCrouchPressed.IsTrue(), 1);
    EXPECT_EQ(p_->CondCrouchPressed.IsTrue(), 1);
    Refresh();
    EXPECT_EQ(p_->CondCrouchPressed.IsTrue(), 0);

    // Questions asked on every use see this instant's pad.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Refresh();
    EXPECT_EQ(p_->CondMovePressed.IsTrue(), 1);
    EXPECT_EQ(p_->CondMoveForwardPressed.IsTrue(), 1);
    Hold(ZVBHV_INPUT_BUTTON_VIEW);
    // The pad copy is renewed without resetting the conditions, which separates the questions
    // computed on each use from those cached for the frame.
    p_->UpdateInput();
    EXPECT_EQ(p_->CondViewPressed.IsTrue(), 1);
    EXPECT_EQ(p_->CondMovePressed.IsTrue(), 0);        // not while viewing
    EXPECT_EQ(p_->CondMoveForwardPressed.IsTrue(), 1); // cached this frame
    Refresh();
    // Once the cache is dropped, the forward sector also sees the view button and closes.
    EXPECT_EQ(p_->CondMoveForwardPressed.IsTrue(), 0);

    // Immobile: the walking sectors close, the climbing ones do not.
    Hold(ZVBHV_INPUT_BUTTON_VIEW, false);
    p_->Immobilize();
    Refresh();
    EXPECT_EQ(p_->CondMovePressed.IsTrue(), 0);
    p_->ControlFlags &= ~PLR_CONTROL_IMMOBILE;
    EXPECT_EQ(p_->CondClimbMoveForwardPressed.IsTrue(), 1);
}

TEST_F(PlayerCoreTest, BlockingDevicesCloseTheMovesTheStrafesAndTheArm) {
    ZVBhv_GameManager::Input.AddButton(ZVBHV_INPUT_BUTTON_WRISTMENU, 1, ZVBHV_INPUT_CONFIG_0);
    p_->ControlFlags |= PLR_CONTROL_CONFIG0;
    // Matched by index with the sticks below: entry i is asked while stick i is held. The arm and
    // the fatality need no stick, so their entries are centred.
    ZVBhv_Condition* moves[] = {&p_->CondMoveForwardPressed,  &p_->CondMoveRightPressed,
                                &p_->CondMoveBackwardPressed, &p_->CondMoveLeftPressed,
                                &p_->CondStrafeLeftPressed,   &p_->CondStrafeRightPressed,
                                &p_->CondArmTouched,          &p_->CondFatalityPossible};
    const MTH_VECTOR3 sticks[] = {{0, 1, 0},  {1, 0, 0}, {0, -1, 0}, {-1, 0, 0},
                                  {-1, 0, 0}, {1, 0, 0}, {0, 0, 0},  {0, 0, 0}};
    // Makes the fatality possible, so that with no device active all eight questions are open and
    // a 0 later is due to the device bits.
    p_->StatusFlags |= PLR_STATUS_CAN_FATALITY;
    for (uint32_t bits : {0u, uint32_t(ZVBHV_COND_DEVICE_MAP), uint32_t(ZVBHV_COND_DEVICE_SPYCAM),
                          uint32_t(ZVBHV_COND_DEVICE_VISION), uint32_t(ZVBHV_COND_DEVICE_SNIPER)}) {
        for (int i = 0; i < 8; ++i) {
            Stick(ZVBHV_INPUT_AXE_MOVE, sticks[i].x, sticks[i].y);
            Hold(ZVBHV_INPUT_BUTTON_WRISTMENU);
            // The flags are off while the copy is made and on only when the question is asked.
            // Otherwise the closed answers for the map and the spy camera could come from an empty
            // stick instead of from the conditions.
            ZVBhv_Condition::sFlags = 0;
            p_->UpdateInput(); // the map and the spy camera would empty the copy
            p_->ResetConditions();
            ZVBhv_Condition::sFlags = bits;
            // The strafes ask only for the map and the spy camera.
            const bool strafe = i == 4 || i == 5;
            const bool open =
                bits == 0 ||
                (strafe && !(bits & (ZVBHV_COND_DEVICE_MAP | ZVBHV_COND_DEVICE_SPYCAM)));
            // Vision and sniper thus close six of the eight rows and leave the strafes open; the
            // map and the spy camera close all eight.
            EXPECT_EQ(moves[i]->IsTrue(), open ? 1 : 0) << "bits " << bits << " row " << i;
        }
    }
}

TEST_F(PlayerCoreTest, TheDangerousSurfaceProbeCastsOnlyWhileMoving) {
    Refresh();
    // Preparing the probe's ray sets the solver's filter flags: a marker that it was cast.
    auto cast = [this] {
        p_->MotionSolver.filterFlags = 0xFFFF;
        EXPECT_EQ(p_->CondIsCollidingWithDangerousSurface.IsTrue(), 0); // nothing in the way
        return p_->MotionSolver.filterFlags != 0xFFFF;
    };
    Refresh();
    EXPECT_FALSE(cast());
    // A speed this small counts as standing still, so no ray is spent on it; the threshold lies
    // somewhere between 0.00005 and 0.2.
    p_->Velocity = {0.00005f, 0, 0};
    Refresh();
    EXPECT_FALSE(cast());
    p_->Velocity = {0.0f, 0.2f, 0};
    Refresh();
    EXPECT_TRUE(cast());
}

TEST_F(PlayerCoreTest, TheVolumeQuestionsBuildTheAskedBox) {
    Refresh();
    // The same marker as for the surface probe: the filter flags turning from 0xFFFF to 0 show
    // that the box was really tested. Setting it again before the second question shows that this
    // answer is not cached.
    p_->MotionSolver.filterFlags = 0xFFFF;
    EXPECT_EQ(p_->CondCheckVolume.IsTrue(), 1);
    EXPECT_EQ(p_->MotionSolver.filterFlags, 0); // through the player's filters
    p_->MotionSolver.filterFlags = 0xFFFF;
    EXPECT_EQ(p_->CondCheckVolume.IsTrue(), 1); // every use
    EXPECT_EQ(p_->MotionSolver.filterFlags, 0);
    EXPECT_EQ(p_->CondCheckVolumeHeight.IsTrue(reinterpret_cast<void*>(intptr_t(2))), 1);
    // Asking of another type leaves the volume's own.
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_STAND);
    // A type the volume does not have is refused, not read.
    TraceRecorder traces;
    // 4 and -1 lie outside the volume's types. They arrive as pointer values, so nothing but the
    // range check keeps them from being used as array indices; each is answered 0 and traced.
    EXPECT_EQ(p_->CondVolumeEnabled.IsTrue(reinterpret_cast<void*>(intptr_t(4))), 0);
    EXPECT_EQ(p_->CondCheckVolume.IsTrue(reinterpret_cast<void*>(intptr_t(-1))), 0);
    EXPECT_EQ(traces.count("volume type"), 2);
}

// --- The states' shared operations --------------------------------------------------------------

TEST_F(PlayerCoreTest, FallHeightsGiveTheirClassAndDamage) {
    struct Case {
        float height;
        int cls;
        float damage;
    };
    // Below 70 a fall is harmless, from 70 it is class 1 and from 150 class 2. Damage grows
    // linearly between the two limits: (110 - 70) / 80 = 0.5 and (149.9 - 70) / 80 = 0.99875;
    // above 150 it stays at 1.
    const Case cases[] = {{0.0f, 0, 0.0f},   {69.9f, 0, 0.0f},      {70.0f, 1, 0.0f},
                          {110.0f, 1, 0.5f}, {149.9f, 1, 0.99875f}, {150.0f, 2, 1.0f},
                          {1000.0f, 2, 1.0f}};
    // The fall is measured from the pelvis node (node 1), 20 above the object's origin.
    p_->NodeMatrix[1] = {};
    // Row 3 of the matrix holds the translation, and column 2 of it is z. The rest is zero, since
    // only the height is used.
    p_->NodeMatrix[1].m[3][2] = 20.0f;
    for (const Case& c : cases) {
        // Adding the node's 20 makes the measured fall equal to the case's height: for 110, 130 -
        // 20 = 110.
        p_->FallHeight = 20.0f + c.height;
        float h = -1.0f;
        EXPECT_EQ(state_.GetHeightAnimID(&h), c.cls) << c.height;
        EXPECT_NEAR(h, c.height, 1e-4f);
        // The height output is optional; a null pointer must give the same class.
        EXPECT_EQ(state_.GetHeightAnimID(nullptr), c.cls);
        EXPECT_NEAR(state_.GetHeightDamage(), c.damage, 1e-4f) << c.height;
    }
}

TEST_F(PlayerCoreTest, LateralRangesFindTheirBoundsAndNeverReadPastTheTable) {
    ZVBHV_PLR_SETTINGS& s = p_->GetSettings();
    // Writes the bounds one after another and the count into the word that follows the space for
    // PLRSET_RANGE_BOUNDS of them. The count is passed separately so that it can disagree with the
    // bounds.
    const auto table = [&s](std::initializer_list<float> bounds, int32_t count) {
        int i = 0;
        for (float b : bounds) {
            s.SetFloat(PLRSET_RANGE_LATERAL + i++, b);
        }
        s.SetWord(PLRSET_RANGE_LATERAL + PLRSET_RANGE_BOUNDS, uint32_t(count));
    };
    // The next table's first bound, which a count past 5 would read.
    s.SetFloat(PLRSET_RANGE_WALLROPE, 1000.0f);
    struct Case {
        float speed;
        int range;
        float t;
    };
    // Three bounds make two ranges, 0 to 5 and 5 to 10.
    table({0, 5, 10, 0, 0}, 3);
    // t is the position inside the range: 7 gives (7 - 5) / 5 = 0.4. An upper bound belongs to the
    // lower range, so 5 is range 0 with t = 1. Below the first bound range 0 is extended, -1 / 5 =
    // -0.2; above the last there is no range, giving -1 with t = 0.
    const Case cases[] = {{-1.0f, 0, -0.2f}, {0.0f, 0, 0.0f},  {5.0f, 0, 1.0f},
                          {7.0f, 1, 0.4f},   {10.0f, 1, 1.0f}, {12.0f, -1, 0.0f}};
    for (const Case& c : cases) {
        // Starts at a value no case expects, so an output left unwritten is noticed, also when no
        // range is found.
        float t = -9.0f;
        EXPECT_EQ(state_.GetRangeLR(c.speed), c.range) << c.speed;
        EXPECT_EQ(state_.GetRangeLR(c.speed, &t), c.range) << c.speed;
        EXPECT_NEAR(t, c.t, 1e-6f) << c.speed;
    }
    // A range needs two bounds, so a count of 1, 0 or less finds none, even though usable numbers
    // stand in the table.
    for (int32_t count : {1, 0, -7}) {
        table({0, 5, 10, 0, 0}, count);
        EXPECT_EQ(state_.GetRangeLR(1.0f), -1) << count;
    }
    // The count is limited to the five bounds the table has: 25 lies in the fourth range. If the
    // limit were missing, 40 would fall between 30 and the neighbouring table's 1000 and be given
    // range 4 instead of -1.
    table({0, 5, 10, 20, 30}, 1000);
    EXPECT_EQ(state_.GetRangeLR(25.0f), 3);
    EXPECT_EQ(state_.GetRangeLR(40.0f), -1);
    // Equal neighbours: no division by zero.
    table({5, 5, 10, 0, 0}, 3);
    float t = -9.0f;
    EXPECT_EQ(state_.GetRangeLR(5.0f, &t), 0);
    EXPECT_EQ(t, 0.0f);
}

TEST_F(PlayerCoreTest, PendingShotsWaitForTheDelayUnlessTheyInterrupt) {
    p_->GetSettings().SetFloat(PLRSET_HIT_DELAY, 0.75f);
    struct Case {
        uint32_t type;
        float delay;
        bool taken;
    };
    // Types 5, 9 and 17 interrupt and are taken during the delay. Type 3 waits until the delay is
    // below zero; at exactly 0 it is still held back.
    const Case cases[] = {{5, 1.0f, true},  {9, 1.0f, true},  {17, 1.0f, true},
                          {3, 1.0f, false}, {3, 0.0f, false}, {3, -0.01f, true}};
    for (const Case& c : cases) {
        p_->LastShot.ShootType = c.type;
        p_->HitDelay = c.delay;
        p_->StatusFlags &= ~PLR_STATUS_SHOTPENDING;
        // Without the pending flag nothing is reported, whatever the type and the delay left by
        // the previous case.
        EXPECT_EQ(state_.HasBeenShot(), 0);
        p_->StatusFlags |= PLR_STATUS_SHOTPENDING;
        EXPECT_EQ(state_.HasBeenShot(), c.taken ? 1 : 0) << c.type << " " << c.delay;
    }

    p_->Life.life = 100.0f;
    p_->LastShot.ShootType = 9;
    p_->LastShot.Damage = 0.25f;
    ZVBhv_GameManager::ScreenShaker.OnStartGame();
    rec_.log.clear();
    EXPECT_EQ(state_.ManageGetShot(), 1);
    // A damage of 0.25 costs 25 of the 100 points. Taking the shot also restarts the delay from
    // the settings and clears the pending flag, so one shot is not taken twice.
    EXPECT_FLOAT_EQ(p_->Life.life, 75.0f);
    EXPECT_EQ(p_->HitDelay, 0.75f);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_SHOTPENDING);
    HudSeen();
    // The HUD receives the remaining fraction, 75 / 100, and receives it once.
    const std::vector<std::string> want = {"HUDEx.Life.Set(0.7500)"};
    EXPECT_EQ(rec_.log, want);
    // The hit shakes the view, unless the camera keeps shakes away.
    ZVBhv_Shaker& shaker = ZVBhv_GameManager::ScreenShaker;
    EXPECT_EQ(shaker.Amplitude[0], 0.3f);
    EXPECT_EQ(shaker.TimeLeft[0], 0.25f);
    // Clears the shake just checked, so an amplitude of 0 after the next hit means that no shake
    // was started.
    shaker.OnStartGame();
    p_->StatusFlags |= PLR_STATUS_NOSHAKE | PLR_STATUS_SHOTPENDING;
    p_->HitDelay = 0.0f;
    EXPECT_EQ(state_.ManageGetShot(), 1);
    EXPECT_EQ(shaker.Amplitude[0], 0.0f);
    p_->StatusFlags &= ~PLR_STATUS_NOSHAKE;
    // The second hit lowered the life too, so it is set back before showing that a call with
    // nothing pending returns 0 and costs nothing.
    p_->Life.life = 75.0f;
    EXPECT_EQ(state_.ManageGetShot(), 0);
    EXPECT_FLOAT_EQ(p_->Life.life, 75.0f);
}

TEST_F(PlayerCoreTest, TheVisualTurnFollowsTheCameraStickWithinItsRange) {
    ZVBHV_PLR_SETTINGS& s = p_->GetSettings();
    s.SetFloat(PLRSET_VISUALTURN_CURVE, 1.0f);
    p_->VisualAngle = 0.5f;
    p_->VisualAngleTarget = 9.0f;
    // Inactive: the target stays, a negative scale stays negative.
    EXPECT_NEAR(state_.UpdateVisualAngle(1.0f, 1.0f, 2.0f, -2.0f, 0, 0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(state_.UpdateVisualAngle(1.0f, 1.0f, 2.0f, -3.0f, 0, 0.0f), kTwoPi - 0.5f, 1e-5f);
    EXPECT_NEAR(state_.UpdateVisualAngle(6.0f, 1.0f, 2.0f, 1.0f, 0, 0.0f), 0.21681f, 1e-4f);
    EXPECT_EQ(p_->VisualAngleTarget, 9.0f);
    // Active: the scale turns positive.
    EXPECT_NEAR(state_.UpdateVisualAngle(1.0f, 1.0f, 2.0f, -2.0f, 1, 0.0f), 2.0f, 1e-6f);

    struct Case {
        float stick, stickMin, moveAngle, base, scale;
        float target;
    };
    // h = 1 (range 2), turn 2, k = 1: target angle x gives w = x / (2 - x), towards +x.
    const Case cases[] = {
        // Centred stick: no offset, no turn.
        {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f},
        // A small stick below the forced value: s = 0.2, o = 0.1pi.
        {0.1f, 0.2f, 0.0f, 0.0f, 1.0f, 2.0f * (0.1f * kPi) / (2.0f - 0.1f * kPi)},
        // Past the half range: clamped to h, w = 1.
        {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 2.0f},
        // To the other side: origin 2pi, turned back.
        {-0.2f, 0.0f, 0.0f, 0.0f, 1.0f, kTwoPi - 2.0f * (0.1f * kPi) / (2.0f - 0.1f * kPi)},
        // A negative scale mirrors the stick.
        {-0.2f, 0.0f, 0.0f, 0.0f, -1.0f, 2.0f * (0.1f * kPi) / (2.0f - 0.1f * kPi)},
        // Far to the other side: clamped to 2pi - h.
        {-1.0f, 0.0f, 0.0f, 0.0f, 1.0f, kTwoPi - 2.0f},
    };
    for (const Case& c : cases) {
        Stick(ZVBHV_INPUT_AXE_CAMERA, c.stick, 0.0f);
        Refresh();
        // Set after the refresh, which would replace it with the angle of the centred move stick.
        p_->MoveAngle = c.moveAngle;
        state_.UpdateVisualAngle(c.base, 2.0f, 2.0f, c.scale, 1, c.stickMin);
        EXPECT_NEAR(p_->VisualAngleTarget, c.target, 1e-4f) << c.stick;
    }
    // A curve word that makes a pole: no turn, never a NaN.
    s.SetFloat(PLRSET_VISUALTURN_CURVE, -1.0f);
    // With the curve at -1 the weight becomes x / x, so the centred stick is the dangerous one: it
    // would divide zero by zero. The loop ends on -0.2, whose full turn to the other side is
    // checked after it.
    for (float stick : {0.0f, 0.2f, -0.2f}) {
        Stick(ZVBHV_INPUT_AXE_CAMERA, stick, 0.0f);
        Refresh();
        p_->MoveAngle = 0.0f;
        state_.UpdateVisualAngle(0.0f, 2.0f, 2.0f, 1.0f, 1, 0.0f);
        EXPECT_TRUE(std::isfinite(p_->VisualAngleTarget)) << stick;
    }
    EXPECT_NEAR(p_->VisualAngleTarget, kTwoPi - 2.0f, 1e-5f); // w = x / x
}

TEST_F(PlayerCoreTest, MovesFollowTheFacingTheCameraAndTheStick) {
    p_->Camera.XYAngle = kPi / 2;
    p_->SetXYAngle(0.0f);
    // z starts at 7 to show that the call writes only x and y; the caller's vertical speed has to
    // survive.
    MTH_VECTOR3 v{0, 0, 7};
    state_.GetXYNormalVelocity(&v, kPi / 2);
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_EQ(v.z, 7.0f);

    Refresh();
    const MTH_VECTOR3 from = p_->Position;
    // The velocity is the product of the two arguments, 2 * 0.5 = 1, and the position moves by
    // exactly that.
    state_.UpdatePositionFB(2.0f, 0.5f); // world facing pi/2: along +x
    EXPECT_NEAR(p_->Velocity.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p_->Velocity.y, 0.0f, 1e-6f);
    EXPECT_NEAR(p_->Position.x, from.x + 1.0f, 1e-5f);
    p_->SetFreeMode(1);
    // The facing is set after the mode change, because entering free mode adds the camera's pi/2
    // to it. Set before, it would still point along +x.
    p_->SetXYAngle(0.0f);
    state_.UpdatePositionFB(2.0f, 0.5f); // free mode: along -y
    EXPECT_NEAR(p_->Velocity.y, -1.0f, 1e-6f);

    // Left and right turn the move a quarter.
    Stick(ZVBHV_INPUT_AXE_MOVE, -1.0f, 0.0f);
    Refresh();
    // Facing 0 looks along -y; a stick to the left turns the move a quarter to -x, a stick to the
    // right to +x.
    state_.GetXYVelocity(&v, 0.0f);
    EXPECT_NEAR(v.x, -1.0f, 1e-6f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 1.0f, 0.0f);
    Refresh();
    state_.GetXYVelocity(&v, 0.0f);
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);
    // The stick is still held to the right, yet the move goes along +y as the given angle says.
    state_.UpdatePositionFB(3.0f, 1.0f, kPi); // a given angle is not turned
    EXPECT_NEAR(p_->Velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p_->Velocity.y, 3.0f, 1e-5f);
    EXPECT_EQ(p_->Velocity.z, 0.0f);
    // Each form moves the player one tick: +x, -y, then +y by 3.
    EXPECT_NEAR(p_->Position.x, from.x + 1.0f, 1e-5f);
    EXPECT_NEAR(p_->Position.y, from.y - 1.0f + 3.0f, 1e-5f);

    // The smoothed magnitude.
    p_->VelUnit = 0.0f;
    // The value moves towards the stick's magnitude of 1 by a fraction of the gap: 1 / 4 = 0.25.
    // With the rising divisor 2 it gains half of the remaining 0.75, giving 0.625; once the stick
    // is centred the falling divisor 5 takes off a fifth, giving 0.5.
    state_.SetVelUnit(4.0f);
    EXPECT_FLOAT_EQ(p_->VelUnit, 0.25f);
    state_.SetVelUnitInOut(2.0f, 8.0f); // rising: in
    EXPECT_FLOAT_EQ(p_->VelUnit, 0.625f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
    Refresh();
    state_.SetVelUnitInOut(2.0f, 5.0f); // falling: out
    EXPECT_FLOAT_EQ(p_->VelUnit, 0.5f);
    // The base state asks for no change by itself; a derived state has to decide that.
    EXPECT_EQ(state_.CheckStateChange(), 0);
}

TEST_F(PlayerCoreTest, CrouchAndCameraViewHelpers) {
    Refresh();
    // With room to stand up, the call must not leave the crouch question forced to true.
    state_.SetCrouchState(); // room to stand
    EXPECT_EQ(p_->CondCrouchPressed.IsTrue(), 0);

    // An unrelated bit is set first, to show that the view helpers change 0x1000 alone: set while
    // the view button is held, cleared otherwise.
    p_->Camera.Flags = 0x1;
    Hold(ZVBHV_INPUT_BUTTON_VIEW);
    Refresh();
    state_.SetCameraViewFlags();
    EXPECT_EQ(p_->Camera.Flags, 0x1001u);
    Hold(ZVBHV_INPUT_BUTTON_VIEW, false);
    Refresh();
    state_.SetCameraViewFlags();
    EXPECT_EQ(p_->Camera.Flags, 0x1u);
    p_->Camera.Flags = 0xffffffffu;
    state_.ResetCameraViewFlags();
    // All bits but 0x1000 survive the reset.
    EXPECT_EQ(p_->Camera.Flags, 0xffffefffu);

    state_.SetFocus(0);
    EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
    state_.SetFocus(1);
    EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject());
}

TEST_F(PlayerCoreTest, TheLastShotComesFromAQuarterOfTheCircle) {
    p_->Camera.XYAngle = 0.0f;
    p_->SetXYAngle(0.0f);                        // facing -y
    // A missing shooter gives 0, the same answer as a shot from the front, so callers need no
    // check of their own.
    EXPECT_EQ(state_.GetLastShotAngleType(), 0); // no shooter
    sQENOBJECT* shooter = Object(2);
    p_->LastShot.pShooter = shooter;
    struct Case {
        MTH_VECTOR3 at;
        int type;
    };
    // Facing -y: 0 is in front, 1 behind, 2 towards +x and 3 towards -x. The two side cases lie
    // slightly behind, at y = 1, and still count as sides. A shooter straight above has no
    // horizontal direction and falls through to 3.
    const Case cases[] = {
        {{0, -10, 0}, 0}, {{0, 10, 0}, 1}, {{10, 1, 0}, 2}, {{-10, 1, 0}, 3}, {{0, 0, 5}, 3}};
    for (const Case& c : cases) {
        MTH_VECTOR3 now = Position(shooter);
        // Move is given a displacement, so the shooter's present position is subtracted to bring
        // it to the case's place.
        Move(shooter, {c.at.x - now.x, c.at.y - now.y, c.at.z - now.z});
        EXPECT_EQ(state_.GetLastShotAngleType(), c.type) << c.at.x << "," << c.at.y;
    }
}

// Each puff's place, motion, times and sizes from its own draws, then the pool's angle and spin
// within the two ranges drawn once a call.
TEST_F(PlayerCoreTest, SmokeSpawnsThreeOrFourPuffsOfAKnownType) {
    ParticleProbe probe;
    TraceRecorder traces;
    p_->Position = {10.0f, 100.0f, 0.0f};
    std::set<float> spins;
    for (int type : {0, 1, 2}) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << type << " " << i);
            // Empties the particle pool, so the copies taken below belong to this one call.
            ParticleSystem.OnStartGame();
            // The expected values are not constants: the generator's state is saved, the call is
            // made, and the same draws are then repeated here. The repetition must make its draws
            // in the same order as the spawn, so statements below cannot be swapped freely.
            const RandomState before = RandomState::Now();
            state_.SpawnSmoke(ZVBHV_PLR_SMOKE_TYPE(type));
            const RandomState after = RandomState::Now();
            std::vector<ParticleCopy> puffs = ParticleProbe::Static();
            // Reversed to put the puffs in the order they were spawned, which is the order in
            // which their draws are repeated.
            std::reverse(puffs.begin(), puffs.end());
            before.Restore();
            // The number drawn is scaled to an integer, and its remainder by 2 added to 3 gives
            // three or four puffs.
            const size_t n = size_t(int(mthRand() * 1023.0f) % 2 + 3);
            // Both ranges are drawn once, before any puff. Each puff then takes its angle and spin
            // within plus or minus these ranges.
            const float angleRange = mthRand() * kPi;
            const float spinRange = (mthRand() - 0.5f) * kPi;
            ASSERT_EQ(puffs.size(), n);
            const bool small = type == 0;
            // Initial speed and spread per type. The upward speed is speed + draw * spread / 4, so
            // small puffs rise at 7 to 7.05 and large ones at 10 to 11.25.
            const float speed = small ? 7.0f : 10.0f, spread = small ? 0.2f : 5.0f;
            for (const ParticleCopy& c : puffs) {
                const sZVBHVPARTSYSPARTICLE& p = c.rec;
                // Small puffs live 0.4 to 0.7 s and never grow; large ones live 0.5 to 1 s and
                // grow for 0.3 to 0.4 s; all scatter 1.5 either side of the player.
                const float life = small ? 0.4f + mthRand() * 0.3f : 0.5f + mthRand() * 0.5f;
                const float grow = small ? 0.0f : 0.3f + mthRand() * 0.1f;
                const float x = 10.0f + (mthRand() - 0.5f) * 3.0f;
                const float y = 100.0f + (mthRand() - 0.5f) * 3.0f;
                const float vx = (mthRand() - 0.5f) * speed, vy = (mthRand() - 0.5f) * speed;
                const float vz = speed + mthRand() * spread * 0.25f;
                const float start = 1.0f + mthRand(), end = 4.0f + mthRand();
                const float angle = angleRange * (2.0f * mthRand() - 1.0f);
                const float spin = spinRange * (2.0f * mthRand() - 1.0f);
                EXPECT_EQ(p.Kind, PART_SMOKE);
                EXPECT_FLOAT_EQ(p.Lifetime, life);
                EXPECT_FLOAT_EQ(p.GrowTime, grow);
                EXPECT_FLOAT_EQ(p.Position.x, x);
                EXPECT_FLOAT_EQ(p.Position.y, y);
                EXPECT_FLOAT_EQ(p.Position.z, 2.0f);
                EXPECT_FLOAT_EQ(p.Velocity.x, vx);
                EXPECT_FLOAT_EQ(p.Velocity.y, vy);
                EXPECT_FLOAT_EQ(p.Velocity.z, vz);
                EXPECT_EQ(p.Acceleration.z, 0.0f);
                EXPECT_FLOAT_EQ(p.StartSize, start);
                EXPECT_FLOAT_EQ(p.EndSize, end);
                EXPECT_FLOAT_EQ(p.Smoke.Angle, angle);
                EXPECT_FLOAT_EQ(p.Smoke.Spin, spin);
                EXPECT_EQ(p.SizeFct, ZVBHV_PARTSYS_SIZE_LINEAR);
                EXPECT_EQ(p.ColourA, 0xFFFFFF80u);
                EXPECT_EQ(p.ColourB, 0xFFFFFF00u);
                EXPECT_EQ(p.Flags, 0u);
                EXPECT_EQ(p.Smoke.Region, 7);
            }
            // Equal indices mean that the repetition used exactly as many draws as the call; an
            // extra or missing draw inside SpawnSmoke shows here even if the values happen to fit.
            EXPECT_EQ(__mthrndseedidx, after.index);
            // Continues from the state after the real call, so that the next round gets new draws
            // and the spins differ.
            after.Restore();
            spins.insert(spinRange);
        }
    }
    EXPECT_GT(spins.size(), 1u); // a fresh draw each call
    ParticleSystem.OnStartGame();
    // Type 3 is not known: no puff may be spawned, and the trace carries the message spelt as the
    // code spells it.
    state_.SpawnSmoke(ZVBHV_PLR_SMOKE_TYPE(3));
    EXPECT_TRUE(ParticleProbe::All().empty());
    EXPECT_TRUE(traces.contains("\"Unkown smoke type!!\""));
}

// --- The body search -----------------------------------------------------------------------------

class PlayerSearchTest : public PlayerCoreTest {
protected:
    void SetUp() override {
        PlayerCoreTest::SetUp();
        sQENOBJECT* o = Object(3);
        searchable_ = Attach<TestSearchable>(o, TestSearchable::UCID);
        // Two model scenes: the one found and the common empty one, which the HUD's search
        // panel turns in its viewer.
        for (DelMorRig* rig : {&found_, &empty_}) {
            rig->node(1, -1, {0, 0, 0});
            rig->model(1, 0);
            rig->finish();
        }
        searchable_->scene = found_.scene();
        ZVBhv_GameManager::OBJECT[2] = empty_.scene();
        ZVBhv_GameManager::HUDEx.Search.OnStartGame(&ZVBhv_GameManager::HUDEx);
        plrPendingSetSearchable(o);
        // The step of the machine is static, shared by all states, so a test that stopped in the
        // middle would otherwise decide where the next one starts.
        ZVBhv_PlayerState::SearchState = 0;
        // The overlay stack plays on a figure of its own: the search animation and another.
        sQENOBJECT* m = Object(5, {0, 0, 0}, QEN_OBJECT_DELMORMESH);
        buildPlayerFigure(figure_);
        figure_.finish();
        auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(m->pTypeData);
        // The figure is bound before the overlay is created on this mesh.
        figure_.bindTo(mesh);
        mesh->ActiveModel = 0;
        anmbuild::Clip search, other;
        search.id = ZVBHV_PLR_ANIM_SEARCH;
        // A second clip, to have an overlay on top that is not the search animation.
        other.id = kOtherOverlay;
        for (anmbuild::Clip* c : {&search, &other}) {
            // Eleven frames on a single track of the spine.
            c->frames = 11; // 1 s, longer than the blend-in
            c->tracks = {{kFigureSpineId, {0, 0, 2}, {{0, 0, 0, 1}}}};
        }
        package_ =
            std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage({search, other}), &pool_);
        ASSERT_NE(package_->get(), nullptr);
        Overlay().Create(mesh, package_->get(), &pool_);
        ASSERT_TRUE(Overlay().pSystem);
        // The previous handler is kept so that TearDown can put it back; swaps_ dies with the
        // fixture and must not stay installed.
        previousSpawns_ = zvbuPendingSpawnsInstall(&swaps_);
    }
    void TearDown() override {
        zvbuPendingSpawnsInstall(previousSpawns_);
        // The overlay is taken down before the package is released, because it was created from
        // that package's clips.
        Overlay().Destroy();
        Overlay().Reset(nullptr);
        package_.reset();
        // The static table would otherwise keep the address of a scene that goes away with the
        // fixture.
        ZVBhv_GameManager::OBJECT[2] = nullptr;
        ZVBhv_GameManager::HUDEx.Search.OnEndGame();
        ZVBhv_GameManager::HUDEx.Search.Init();
        PlayerCoreTest::TearDown();
    }
    ZVBhv_AnimStack& Overlay() { return p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_OVERLAY); }
    // Scenes are told apart in the log by address, so the found model and the common one give
    // different entries.
    std::string Found(const void* scene) const {
        return "HUDEx.Search.ObjectFound:" + std::to_string(hostAddr(scene));
    }
    // One frame of the machine, with the request held or not.
    void Step(bool request) {
        // The flag is set anew in each step, since the machine may clear it itself when a search
        // is cancelled.
        p_->ControlFlags = request ? (p_->ControlFlags | PLR_CONTROL_BODYSEARCH)
                                   : (p_->ControlFlags & ~PLR_CONTROL_BODYSEARCH);
        Refresh();
        // Cleared after the refresh and before the machine runs, so the log holds what this step
        // alone caused.
        rec_.log.clear();
        state_.SearchNPCs();
        HudLook();
    }
    // What the search panel was fed in the step, as log entries: the progress of a feed and the
    // model of a found object.
    void HudLook() {
        ZVBhv_HUDEx_Element_Search& search = ZVBhv_GameManager::HUDEx.Search;
        if (search.pSearchable) {
            char text[48];
            std::snprintf(text, sizeof text, "HUDEx.Search.Open(%.2f)", double(search.Progress));
            rec_.log.push_back(text);
            // Set to null after being noted, so that a feed in the next step can be told from one
            // left over.
            search.pSearchable = nullptr;
        }
        // A found time of exactly 2 marks an object just handed to the panel. Lowering it to 1.5
        // afterwards keeps the same find from being logged again on the next look.
        if (search.Mode == 2 && search.FoundTime == 2.0f && search.Viewer.pObject) {
            const auto* mesh =
                static_cast<const struct QEN_OBJECT_DELMORMESH*>(search.Viewer.pObject->pTypeData);
            rec_.log.push_back(Found(mesh->pScene));
            search.FoundTime = 1.5f;
        }
    }
    // Runs the machine up to its searching step.
    void ToSearching() {
        Step(true);
        EXPECT_EQ(ZVBhv_PlayerState::SearchState, 1);
        Step(true);
        EXPECT_EQ(ZVBhv_PlayerState::SearchState, 2);
        Step(true);
        EXPECT_EQ(ZVBhv_PlayerState::SearchState, 3);
    }
    static constexpr uint32_t kOtherOverlay = 317;
    // Counts the swap objects the player asks for a collected model.
    struct SwapRequests : cZVBUPENDINGSPAWNS {
        int count = 0;
        ZVBhv_SwapObject* SwapObject(_GDB_DELMOR_SCENE*) override {
            ++count;
            return nullptr;
        }
    } swaps_;
    cZVBUPENDINGSPAWNS* previousSpawns_ = nullptr;
    // The collected models since the last call.
    int Collected() { return std::exchange(swaps_.count, 0); }
    TestSearchable* searchable_ = nullptr;
    DelMorRig found_, empty_;
    DelMorRig figure_;
    std::unique_ptr<LoadedAnimPackage> package_;
};

TEST_F(PlayerSearchTest, TheMachineLocksTheGearWaitsForEmptyHandsAndSearches) {
    // Requests and saved requests for weapon and device are all set, together with an unrelated
    // bit 0x1 that has to come through the lock and the release unchanged.
    p_->Gear.Flags = ZVBHV_PLR_GEAR_WEAPONREQUEST | ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED |
                     ZVBHV_PLR_GEAR_DEVICEREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED | 0x1;
    p_->Gear.WeaponState = 2;
    Step(true);
    EXPECT_EQ(ZVBhv_PlayerState::SearchState, 1);
    Step(true);
    EXPECT_EQ(p_->Gear.Flags, ZVBHV_PLR_GEAR_SEARCHLOCKS | 0x1);
    EXPECT_EQ(ZVBhv_PlayerState::SearchState, 2);
    // The machine waits here for as long as the weapon state is not 0, without showing anything on
    // the HUD.
    Step(true); // a weapon in hand
    EXPECT_EQ(ZVBhv_PlayerState::SearchState, 2);
    EXPECT_TRUE(rec_.log.empty());
    p_->Gear.WeaponState = 0;
    Step(true);
    EXPECT_EQ(ZVBhv_PlayerState::SearchState, 3);
    // The panel was closed, then opened anew for the search.
    EXPECT_EQ(rec_.log, std::vector<std::string>{"HUDEx.Search.Open(1.00)"});
    EXPECT_EQ(ZVBhv_GameManager::HUDEx.Search.Mode, 1);
    EXPECT_TRUE(ZVBhv_GameManager::HUDEx.Search.Flags & HUDEX_ELEMENT_OPEN);
    // Opening the panel is a step of its own; the object is first asked in the step after it.
    EXPECT_EQ(searchable_->asked, 0);

    // Searching: the animation goes on the overlay once, looping; a second press cancels.
    searchable_->results = {1, 1, 1};
    Step(true);
    EXPECT_EQ(rec_.log, std::vector<std::string>{"HUDEx.Search.Open(0.50)"});
    ASSERT_EQ(Overlay().PlayingId(), ZVBHV_PLR_ANIM_SEARCH);
    // Kept to recognise the entry later: if newest and oldest are both still this one, the
    // animation was not pushed a second time.
    const sZVBHVPLRANMANIM_DATA* pushed = Overlay().pNewest;
    EXPECT_EQ(pushed->IdFlags, uint32_t(ZVBHV_PLR_ANIM_SEARCH) | ZVBHV_ANM_LOOP);
    EXPECT_FLOAT_EQ(pushed->BlendIn, 0.4f);
    EXPECT_EQ(pushed->FadeTime, 0.0f);
    EXPECT_EQ(pushed->RateMin, 0.0f);
    EXPECT_EQ(pushed->RateMax, 1.0f);
    EXPECT_TRUE(p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).IsEmpty());
    Step(true);
    EXPECT_EQ(Overlay().pNewest, pushed);
    EXPECT_EQ(Overlay().pOldest, pushed);
    EXPECT_EQ(ZVBhv_PlayerState::SearchState, 3);
    // The button is first held here, so this step sees a fresh press. It cancels the search,
    // clears the request bit and leaves the action question answered false, so the same press does
    // not start something else in this frame.
    Hold(ZVBHV_INPUT_BUTTON_ACTION);
    Step(true);
    EXPECT_EQ(ZVBhv_PlayerState::SearchState, 0);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_BODYSEARCH, 0u);
    EXPECT_EQ(p_->CondActionItemTouched.Get(), ZVBHV_CONDITION_FALSE);
    // Three, not two: the object is also asked in the step that cancels.
    EXPECT_EQ(searchable_->asked, 3);

    // The locks are released on the next frame, and the search animation fades out over 0.3 s.
    EXPECT_EQ(p_->Gear.Flags, ZVBHV_PLR_GEAR_SEARCHLOCKS | 0x1);
    Step(false);
    EXPECT_EQ(p_->Gear.Flags, 0x1u);
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_TRUE(pushed->IdFlags & ZVBHV_ANM_FADE);
    EXPECT_FLOAT_EQ(pushed->FadeTime, 0.3f);
    // Not restarted while it fades, nor under a saved weapon request, nor another overlay.
    Overlay().UpdateAnimStack(0.1f, 1, 0);
    const float faded = pushed->FadeElapsed;
    EXPECT_GT(faded, 0.0f);
    Step(false);
    EXPECT_EQ(pushed->FadeElapsed, faded);
    // Empties the stack but keeps its system, so the search animation can be pushed again without
    // a fade.
    Overlay().Reset(Overlay().pSystem);
    Overlay().PushAnimStack(ZVBHV_PLR_ANIM_SEARCH, 0.4f, 0x11000, -1, 0, 1, -1, -1, 0, nullptr);
    p_->Gear.Flags = ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED;
    Step(false);
    EXPECT_FALSE(Overlay().pNewest->IdFlags & ZVBHV_ANM_FADE);
    p_->Gear.Flags = 0;
    // The search animation is still in the stack, but another overlay is now the newest, and that
    // one must not be faded.
    Overlay().PushAnimStack(kOtherOverlay, 0.0f, 0x11000, -1, 0, 1, -1, -1, 0, nullptr);
    Step(false);
    EXPECT_FALSE(Overlay().pNewest->IdFlags & ZVBHV_ANM_FADE);
    EXPECT_TRUE(rec_.log.empty());
}

TEST_F(PlayerSearchTest, ReleasingTheRequestResetsAtAnyStep) {
    // Stops the machine at each of its three steps in turn and releases the request there.
    for (int step = 1; step <= 3; ++step) {
        ZVBhv_PlayerState::SearchState = 0;
        p_->Gear.WeaponState = 0;
        for (int i = 0; i < step; ++i) {
            Step(true);
        }
        ASSERT_EQ(ZVBhv_PlayerState::SearchState, step);
        Step(false);
        EXPECT_EQ(ZVBhv_PlayerState::SearchState, 0) << step;
        EXPECT_TRUE(rec_.log.empty()) << step;
        // Even at step 3 the object has not been asked yet, because reaching that step and asking
        // are separate frames.
        EXPECT_EQ(searchable_->asked, 0);
    }
}

TEST_F(PlayerSearchTest, DifficultyZeroFindsOnUntilNothingIsLeft) {
    struct Case {
        uint32_t difficulty;
        std::vector<int> results;
        int asked;         // searches until the machine resets
        int collected;     // objects handed to the player
        int commonObjects; // the empty container's model shown
    };
    // Results 2 and 3 hand over a model, 4 shows the common empty one, 1 goes on, and 0 or 7 ends
    // the search. At difficulty 0 a find does not end it: {2, 3, 4} takes three questions and
    // collects two models. At 1 and 2 the first find ends it, so the second 2 of {2, 2} is not
    // asked for.
    const Case cases[] = {{0, {2, 3, 4}, 3, 2, 1}, {0, {2, 1, 0}, 3, 1, 0}, {1, {2, 2}, 1, 1, 0},
                          {2, {3}, 1, 1, 0},       {1, {4}, 1, 0, 1},       {0, {7}, 1, 0, 0}};
    for (const Case& c : cases) {
        ZVBhv_GameManager::PlayerData.Difficulty = c.difficulty;
        searchable_->results = c.results;
        searchable_->next = 0;
        searchable_->asked = 0;
        ZVBhv_PlayerState::SearchState = 0;
        ToSearching();
        int collected = 0, common = 0;
        // The limit of 10 turns a machine that does not end into a failed expectation instead of
        // an endless loop.
        for (int i = 0; i < 10 && ZVBhv_PlayerState::SearchState == 3; ++i) {
            Step(true);
            collected += Collected();
            common += Count(Found(ZVBhv_GameManager::OBJECT[2]));
        }
        EXPECT_EQ(ZVBhv_PlayerState::SearchState, 0) << c.difficulty;
        EXPECT_EQ(searchable_->asked, c.asked) << c.difficulty;
        EXPECT_EQ(collected, c.collected) << c.difficulty;
        EXPECT_EQ(common, c.commonObjects) << c.difficulty;
    }
    // A found model the player does not keep is shown, not collected.
    ZVBhv_GameManager::PlayerData.Difficulty = 1;
    searchable_->results = {3};
    searchable_->next = 0;
    // Clears the flags word of the answer; the result 3 is the same one that collected a model
    // above, so the difference comes from the flags.
    searchable_->flags = 0;
    ToSearching();
    Step(true);
    EXPECT_EQ(Collected(), 0);
    EXPECT_EQ(Count(Found(searchable_->scene)), 1);
    // Without a searchable the search ends.
    plrPendingSetSearchable(nullptr);
    // The three steps up to searching do not need the object; its absence is noticed when it
    // should be asked, and the machine goes back to 0.
    ToSearching();
    Step(true);
    EXPECT_EQ(ZVBhv_PlayerState::SearchState, 0);
}

} // namespace
