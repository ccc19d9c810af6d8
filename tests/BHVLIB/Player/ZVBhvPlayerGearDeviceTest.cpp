// The device machine over a started player: each device put on and off with its view, its cues
// and its reserve; the spy camera's spot around the head; the first-person view's stick zoom.

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_XGone.h"
#include "PlayerFixture.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

using GM = ZVBhv_GameManager;

// One record for each player cue. SetUp puts their addresses into the player's sound settings and
// Cues tells one cue from another by address alone, so nothing here fills the records in.
sGDBSND gSounds[PLR_SND_COUNT];
constexpr uint32_t kDevice = ZVBHV_PLR_GEAR_DEVICEREQUEST;
// Camera flag bits that are checked together: masking with this and comparing with the mask itself
// demands that all three are set, comparing with 0 demands that all three are clear.
constexpr uint32_t kFirstPersonCam = 0x800 | 0x4000 | 0x8000;
constexpr float kPi = 3.14159265f;

class GearDeviceTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The difficulty table, gear rows, cheats, condition flags and HUD flags are static and
        // outlive a test, so SetUp saves or resets them and TearDown puts them back. A test may
        // then write any entry it needs.
        std::memcpy(savedDifficulty_, GM::DifficultySetting, sizeof savedDifficulty_);
        std::memcpy(savedRows_, GM::GearSettings, sizeof savedRows_);
        for (ZVBHV_GM_GEARSETTINGS& row : GM::GearSettings) {
            row = {};
            row.Words[0] = 60;
        }
        GM::Cheats = 0;
        std::memset(inpControlers, 0, sizeof inpControlers);
        GM::Input.OnStartGame();
        GM::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        Load(script_);
        // Runs after the script is loaded and before the player is made, which lets a derived
        // fixture have a level in place by the time Player() is called.
        BeforePlayer();
        p_ = Player();
        g_ = &p_->Gear;
        for (int t = 0; t < PLR_SND_COUNT; ++t) {
            p_->Settings.SetWord(PLRSET_SOUNDS + t, hostAddr(&gSounds[t]));
        }
        p_->Life.BatteryReset();
        GM::HUD.Target.Flags = 0;
        // Cleared last, so that script calls made while the player was being set up cannot satisfy
        // Logged.
        rec_.log.clear();
    }
    void TearDown() override {
        std::memcpy(GM::DifficultySetting, savedDifficulty_, sizeof savedDifficulty_);
        std::memcpy(GM::GearSettings, savedRows_, sizeof savedRows_);
        GM::Cheats = 0;
        std::memset(inpControlers, 0, sizeof inpControlers);
        GM::Input.OnStartGame();
        ZVBhv_Condition::sFlags = 0;
        GM::HUD.Target.Flags = 0;
        GM::Flags &= ~uint32_t(ZVBHV_GM_FLAG_VISION);
        qenISP_SetParseMode(ISP_PARSEMODE_NORMAL);
        PlayerTest::TearDown();
    }
    virtual void BeforePlayer() {}

    // The device of the type carried, in use and wanted.
    void Want(int type) {
        // This only files the request. The device machine acts on it in the ticks that follow: the
        // first leaves it in EQUIP, the second in USE, which is why the tests call Tick twice
        // after Want.
        g_->AddDevice(type);
        g_->AddRefill(type, 3);
        short slot = -1;
        g_->HasDevice(type, &slot);
        g_->DeviceSlot = slot;
        g_->Flags |= kDevice;
    }
    void Tick() {
        // The player reads its own copy of the controller, so what Hold or Stick changed reaches
        // Update60 through this copy. Tests that call an update method directly have to make the
        // copy themselves.
        PINP_COPY(&p_->Controller, 0);
        g_->Update60();
    }
    // Ticks while the device stays in the state; how many.
    int TicksIn(int state, int limit) {
        // The tick that leaves the state is counted too. A result equal to the limit normally
        // means that the device was still in the state when counting stopped, so callers choose a
        // limit well above the ticks they expect.
        int n = 0;
        while (g_->DeviceState == state && n < limit) {
            Tick();
            ++n;
        }
        return n;
    }
    int Cues(int type) const {
        // Plays add up over the whole test, so a loop that expects one cue per case has to clear
        // cakePlays between cases.
        return int(
            std::count_if(aud_.cakePlays.begin(), aud_.cakePlays.end(),
                          [&](const AUD_CAKE_SOUND& b) { return b.sound == &gSounds[type]; }));
    }
    bool Logged(const std::string& call) const {
        return std::find(rec_.log.begin(), rec_.log.end(), call) != rec_.log.end();
    }

    PlayerScript script_;
    RecordingAudContext aud_;
    ZVBhv_Player* p_ = nullptr;
    ZVBhv_PlayerGear* g_ = nullptr;
    float savedDifficulty_[ZVBHV_GM_DIFFICULTY_SETTINGS];
    ZVBHV_GM_GEARSETTINGS savedRows_[ZVBHV_GM_GEAR_COUNT];
};

TEST_F(GearDeviceTest, VisionRunsOneMinuteOnAFullBatteryAndUndoesItsViewWhenEmpty) {
    // Sixty seconds for a full battery at 60 ticks a second gives 60 x 60 = 3,600 ticks of use.
    GM::DifficultySetting[0] = 60.0f;
    Want(ZVBHV_PLR_GEAR_DEVICE_VISION);
    Tick();
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_EQUIP);
    Tick();
    // Everything that switching on changes is checked after this second tick: the game flag, HUD,
    // camera, condition flags, script call, sounds and screen fade. The checks after the put-away
    // mirror most of these.
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
    EXPECT_NE(GM::Flags & ZVBHV_GM_FLAG_VISION, 0u);
    EXPECT_NE(GM::HUD.Target.Flags & HUDTARGET_VISION, 0u);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_GOTOSNIPE);
    EXPECT_EQ(p_->Camera.Flags & kFirstPersonCam, kFirstPersonCam);
    EXPECT_EQ(ZVBhv_Condition::sFlags, uint32_t(ZVBHV_COND_DEVICE_VISION));
    EXPECT_TRUE(Logged("NPC_IR.SetNPC_IR:1"));
    EXPECT_EQ(Cues(PLR_SND_SV_HUM), 1);
    EXPECT_EQ(Cues(PLR_SND_FLASH0), 1);
    EXPECT_FLOAT_EQ(GM::ScreenFilter.FadeRemaining, 0.4f);
    EXPECT_EQ(GM::ScreenFilter.FadeFlags, 3u);
    // The battery's last sixtieth of a second goes on the 3,600th tick, button still held.
    const int ticks = TicksIn(ZVBHV_PLR_GEAR_DS_USE, 4000);
    // Thousands of small float steps need not add up to exactly one full charge, so a tick either
    // way is accepted.
    EXPECT_NEAR(ticks, 3600, 1);
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_UNEQUIP);
    EXPECT_EQ(p_->Life.battery, 0.0f);
    // Taken before the tick that puts the device away, so the later comparison counts just the
    // fades which that tick adds.
    const size_t stops = aud_.fades.size();
    Tick();
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
    EXPECT_EQ(g_->Flags & kDevice, 0u);
    EXPECT_EQ(GM::Flags & ZVBHV_GM_FLAG_VISION, 0u);
    EXPECT_EQ(GM::HUD.Target.Flags & HUDTARGET_VISION, 0u);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(p_->Camera.Flags & kFirstPersonCam, 0u);
    EXPECT_EQ(ZVBhv_Condition::sFlags, 0u);
    EXPECT_TRUE(Logged("NPC_IR.SetNPC_IR:0"));
    EXPECT_EQ(aud_.fades.size(), stops + 1); // the hum
    EXPECT_EQ(Cues(PLR_SND_FLASH1), 1);
    // The zoom runs from 0 to 1 while the first-person view is on; -1 lies outside that range and
    // is what putting the device away leaves.
    EXPECT_EQ(g_->FPZoom, -1.0f);
}

TEST_F(GearDeviceTest, TheStickZoomsTheVisionView) {
    GM::DifficultySetting[0] = 60.0f;
    p_->ControlFlags |= PLR_CONTROL_CONFIG0;
    Want(ZVBHV_PLR_GEAR_DEVICE_VISION);
    Tick();
    Tick();
    ASSERT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
    // Pushed once the device is in use, so all ten ticks below have the view on and the stick at
    // its end.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    for (int i = 0; i < 10; ++i) {
        Tick();
    }
    EXPECT_GT(g_->FPZoom, 0.0f);
    EXPECT_EQ(p_->Camera.ScopeZoom, g_->FPZoom);
    // Ten ticks of zooming start the loop a single time; a restart on each tick would count ten.
    EXPECT_EQ(Cues(PLR_SND_FIRST_PERSON), 1);
}

// With the rifle wanted and the view button held, vision goes straight back to the scope.
TEST_F(GearDeviceTest, SwitchingVisionOffWithTheScopeHeldReturnsToTheScope) {
    // Each row gives the button state, then the camera state, scope state and condition flags
    // expected after the put-away. With the button held, the sniper condition takes the place of
    // the vision one instead of all conditions being cleared.
    const struct {
        bool held;
        int camera, scope;
        uint32_t blocking;
    } cases[] = {
        {true, ZVBHV_PLR_CAM_SNIPE, 2, ZVBHV_COND_DEVICE_SNIPER},
        {false, ZVBHV_PLR_CAM_THIRD, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        // The put-away step is called directly rather than reached through the machine, so the
        // state it starts from is written by hand, afresh for each case.
        g_->ScopeState = -1;
        g_->DeviceState = ZVBHV_PLR_GEAR_DS_UNEQUIP;
        g_->CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_VISION;
        ZVBhv_Condition::sFlags = ZVBHV_COND_DEVICE_VISION;
        GM::HUD.Target.Flags = HUDTARGET_VISION;
        WeaponInHand(p_, ZVBHV_PLR_GEAR_WEAPON_RIFLE);
        Hold(ZVBHV_INPUT_BUTTON_VIEW, c.held);
        PINP_COPY(&p_->Controller, 0);
        g_->Update60DeviceUnequip();
        EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
        EXPECT_EQ(p_->Camera.GetState(), c.camera);
        EXPECT_EQ(g_->ScopeState, c.scope);
        EXPECT_EQ(ZVBhv_Condition::sFlags, c.blocking);
        EXPECT_EQ((GM::HUD.Target.Flags & HUDTARGET_SNIPER) != 0, c.held);
        EXPECT_EQ((p_->Target.Flags & 0x1) != 0, c.held);
        EXPECT_EQ(GM::HUD.Target.Flags & HUDTARGET_VISION, 0u);
    }
}

// Camouflage and dodge mode run on their own reserves; a level's time entry that is not a
// positive number drains nothing instead of poisoning the battery.
TEST_F(GearDeviceTest, CamouflageDrainsTheBatteryUnlessTheCheatOrABadEntry) {
    // NaN fails every ordered comparison, so a test such as "seconds <= 0" alone would let it
    // through; it needs a case beside the negative and zero ones.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        uint32_t cheats;
        // One second is 60 ticks. The second row has the same time but cheat bit 0x80 set, and
        // must still be on after 120 ticks with a full battery.
        float seconds;
        int ticks; // until put away, 0: still on after 120
    } cases[] = {{0, 1.0f, 60}, {0x80, 1.0f, 0}, {0, nan, 0}, {0, -1.0f, 0}, {0, 0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        GM::Cheats = c.cheats;
        GM::DifficultySetting[2] = c.seconds;
        p_->Life.BatteryReset();
        // Emptying the carried list makes Want add the device and its three refills anew, so no
        // case inherits the slot or refills of the one before.
        g_->DeviceCount = 0;
        Want(ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE);
        TraceRecorder traces;
        Tick();
        Tick();
        EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_CAMOUFLAGE, PLR_CONTROL_CAMOUFLAGE);
        EXPECT_EQ(Cues(PLR_SND_TOC_ON), 1);
        const int ticks = TicksIn(ZVBHV_PLR_GEAR_DS_USE, 120);
        if (c.ticks) {
            EXPECT_NEAR(ticks, c.ticks, 1);
        } else {
            EXPECT_EQ(ticks, 120);
            EXPECT_EQ(p_->Life.battery, 1.0f);
            // The trace belongs to the three unusable entries. The cheat case also drains nothing,
            // but its time is valid, so it must stay silent.
            EXPECT_EQ(traces.count("bad device time") > 0, c.cheats == 0);
        }
        // A case still in use goes through UNEQUIP to NONE in the two ticks below. The drained one
        // is already in UNEQUIP, reaches NONE on the first, and with the request gone stays there
        // on the second.
        g_->Flags &= ~kDevice;
        Tick();
        Tick();
        EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
        EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_CAMOUFLAGE, 0u);
        EXPECT_EQ(Cues(PLR_SND_TOC_OFF), 1);
        aud_.cakePlays.clear();
    }
}

TEST_F(GearDeviceTest, DodgeModeSlowsTheWorldsSoundsForItsTimeAndTakesARefill) {
    // Half a second is 30 ticks, which the count below checks.
    GM::DifficultySetting[4] = 0.5f;
    Want(ZVBHV_PLR_GEAR_DEVICE_DODGE);
    Tick();
    Tick();
    EXPECT_EQ(aud_.Only("GlobalPitch"), std::vector<std::string>{"GlobalPitch(0.5)"});
    EXPECT_NE(p_->ControlFlags & PLR_CONTROL_DODGEREQUEST, 0u);
    EXPECT_EQ(Cues(PLR_SND_DODGE_ON), 1);
    // Want gave three refills. One is gone as soon as the mode is on, not when its time runs out.
    EXPECT_EQ(g_->GetRefillCount(ZVBHV_PLR_GEAR_DEVICE_DODGE), 2);
    EXPECT_NEAR(TicksIn(ZVBHV_PLR_GEAR_DS_USE, 100), 30, 1);
    Tick();
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
    // Comparing the whole list of pitch calls also shows that the pitch is set once on the way in
    // and once on the way out, with no repeats during use.
    EXPECT_EQ(aud_.Only("GlobalPitch"),
              (std::vector<std::string>{"GlobalPitch(0.5)", "GlobalPitch(1)"}));
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_DODGEREQUEST, 0u);
    EXPECT_EQ(Cues(PLR_SND_DODGE_OFF), 1);
}

// Put away when the battery runs out, the scanner stops its hum.
TEST_F(GearDeviceTest, TheScannerRunsOnTheBatteryAndStopsItsHumWhenPutAway) {
    GM::DifficultySetting[1] = 0.5f;
    Want(ZVBHV_PLR_GEAR_DEVICE_SCANNER);
    Tick();
    Tick();
    ASSERT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
    // A non-zero handle means that the hum is playing; the put-away must both fade the sound and
    // zero the handle.
    EXPECT_NE(p_->Sound.hRSHum, 0u);
    EXPECT_NEAR(TicksIn(ZVBHV_PLR_GEAR_DS_USE, 100), 30, 1);
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_UNEQUIP);
    const size_t stops = aud_.fades.size();
    Tick();
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
    EXPECT_EQ(p_->Sound.hRSHum, 0u);
    EXPECT_EQ(aud_.fades.size(), stops + 1);
}

TEST_F(GearDeviceTest, TheInstantPutAwayLeavesNoneAndNoBlockingFromAnyState) {
    GM::DifficultySetting[1] = 30.0f;
    Want(ZVBHV_PLR_GEAR_DEVICE_SCANNER);
    Tick();
    Tick();
    ASSERT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
    EXPECT_NE(GM::HUD.Target.Flags & HUDTARGET_SCANNER, 0u);
    // Added by hand although the scanner is the device in use, to show that the put-away clears a
    // device's blocking whichever device is out.
    ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_SPYCAM;
    g_->DeviceInstantUnequip();
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
    EXPECT_EQ(g_->Flags & kDevice, 0u);
    EXPECT_EQ(ZVBhv_Condition::sFlags, 0u);
    EXPECT_EQ(GM::HUD.Target.Flags & HUDTARGET_SCANNER, 0u);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
    // From None only the blocking goes.
    ZVBhv_Condition::sFlags = ZVBHV_COND_DEVICE_VISION | ZVBHV_COND_DEVICE_SNIPER;
    g_->DeviceInstantUnequip();
    // The vision bit goes but the sniper bit stays: that one goes with the rifle's scope, not with
    // a device.
    EXPECT_EQ(ZVBhv_Condition::sFlags, uint32_t(ZVBHV_COND_DEVICE_SNIPER));
}

// --- The first-person view's zoom -------------------------------------------------------------

TEST_F(GearDeviceTest, TheStickPastItsDeadZoneSweepsTheZoomInOneSecondWithItsLoop) {
    p_->ControlFlags |= PLR_CONTROL_CONFIG0;
    // Entering the view with zoom enabled starts both the target and the zoom that follows it at
    // 0.
    g_->FPSStuff(1);
    EXPECT_EQ(g_->FPZoomTarget, 0.0f);
    EXPECT_EQ(g_->FPZoom, 0.0f);
    // Inside the dead zone nothing moves and no loop plays.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.79f);
    PINP_COPY(&p_->Controller, 0);
    g_->UpdateFPS(1);
    EXPECT_EQ(g_->FPZoomTarget, 0.0f);
    EXPECT_EQ(Cues(PLR_SND_FIRST_PERSON), 0);

    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    PINP_COPY(&p_->Controller, 0);
    ASSERT_EQ(p_->InputGetZoom(), 1.0f);
    int ticks = 0;
    // The target moves by about 1/60 a tick, so it takes about 60 ticks to reach 1; the limit of
    // 70 keeps a target that never arrives from looping for ever.
    while (g_->FPZoomTarget < 1.0f && ticks < 70) {
        // Kept because both checks below start from the zoom as it was before the step: the loop's
        // pitch is set from it, and the new zoom is worked out from it.
        const float before = g_->FPZoom;
        g_->UpdateFPS(1);
        ++ticks;
        if (g_->FPZoomTarget < 1.0f) {
            // The loop plays, its pitch following the zoom before this tick's step.
            ASSERT_NE(g_->FPZoomSound, 0u);
            // The pitch runs from 1 at no zoom to 4 at full zoom; a zoom of 0.5 gives 1 + 3 x 0.5
            // = 2.5. It also has to be the last audio call of the tick.
            EXPECT_EQ(aud_.calls.back(), "Pitch(" + std::to_string(g_->FPZoomSound) + ", " +
                                             fakeArg(1.0f + 3.0f * before) + ")");
        }
        // The zoom closes a sixth of the gap to the target each tick. On the first, the target is
        // about 1/60, so the zoom moves from 0 to about 1/360.
        EXPECT_FLOAT_EQ(g_->FPZoom, before + (g_->FPZoomTarget - before) / 6.0f);
    }
    EXPECT_NEAR(ticks, 60, 1);
    EXPECT_EQ(Cues(PLR_SND_FIRST_PERSON), 1);
    // Pushing on against the stop stops the loop, once.
    g_->UpdateFPS(1);
    EXPECT_EQ(g_->FPZoomSound, 0u);
    EXPECT_EQ(aud_.fades, std::vector<float>{0.2f});
    // The zoom trails its target, so it is still short of 1 when the target has arrived.
    EXPECT_LT(g_->FPZoom, 1.0f);
    EXPECT_EQ(p_->Camera.Flags & kFirstPersonCam, kFirstPersonCam);
    // Without the zoom flag the stick is not read.
    g_->FPZoomTarget = 0.5f;
    g_->UpdateFPS(0);
    EXPECT_EQ(g_->FPZoomTarget, 0.5f);
}

// --- The spy camera ---------------------------------------------------------------------------

// Answers the spy camera's spawn with an object of its own (or none), keeping where it was asked.
class SpyCamSpawns : public cZVBUPENDINGSPAWNS {
public:
    sQENOBJECT* SpyCam(const MTH_VECTOR3& at, const MTH_VECTOR3& dir) override {
        // The request is noted before the answer is given, so a spawn that returns null still
        // counts as asked.
        asked.push_back({at, dir});
        return answer;
    }
    struct Ask {
        MTH_VECTOR3 at, dir;
    };
    std::vector<Ask> asked;
    sQENOBJECT* answer = nullptr;
};

// A room the head node stands in; boxes on the candidates' rays block them.
class SpyCamTest : public GearDeviceTest {
protected:
    SpyCamTest() { xgoneCount_ = 40; }
    void BeforePlayer() override {
        WorldBuilder w;
        const float zmn[3] = {-200, -200, -200}, zmx[3] = {200, 200, 200};
        w.Zone(zmn, zmx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        const float fmn[3] = {-100, -100, -50}, fmx[3] = {100, 100, -50};
        // The floor lies 51 below the head, well clear of the level rays around it, so a candidate
        // is blocked by the boxes of Block alone.
        w.AxisFace(2, -50, -1, fmn, fmx);
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
    }
    void SetUp() override {
        GearDeviceTest::SetUp();
        // Installed for the whole program, so the previous spawner is kept and put back in
        // TearDown before this fixture, and spawns_ with it, goes away.
        previous_ = zvbuPendingSpawnsInstall(&spawns_);
        spawns_.answer = Object(7);
        p_->NodeMatrix[5] = {};
        p_->NodeMatrix[5].m[0][0] = p_->NodeMatrix[5].m[1][1] = p_->NodeMatrix[5].m[2][2] = 1.0f;
        p_->NodeMatrix[5].m[3][2] = 1.0f; // the head, 1 above the origin
        // The two yaws add up to 0.75, the angle that Candidate starts from; changing either means
        // changing it there.
        p_->XYAngle = 0.5f;
        p_->Camera.XYAngle = 0.25f;
        // A life above zero keeps the camera out; the empty-battery case changes this answer to 0.
        rec_.Answer("SpyCam.GetLife", 1.0f);
    }
    void TearDown() override {
        zvbuPendingSpawnsInstall(previous_);
        qenISP_BVT_EndGame();
        GearDeviceTest::TearDown();
    }
    // The candidate k of the circle: the facing with the camera's yaw, less a quarter turn.
    static MTH_VECTOR3 Candidate(int k) {
        // Sixteen steps of an eighth of pi make the full circle of radius 7. Candidate 0 is at
        // 0.75 - 1.571 = -0.821 rad, about (4.77, -5.12); candidate 4 has made up the quarter turn
        // and lies straight ahead at 0.75 rad, about (5.12, 4.77).
        const float a = 0.75f - kPi / 2.0f + float(k) * kPi / 8.0f;
        return {7.0f * std::cos(a), 7.0f * std::sin(a), 1.0f};
    }
    // A small box halfway along the candidate's ray.
    void Block(int k) {
        const MTH_VECTOR3 c = Candidate(k);
        // At 3.5 from the head the neighbouring rays pass about 1.34 away, while the box's corners
        // reach about 0.28 from its middle, so it blocks its own candidate and no other.
        const MTH_VECTOR3 m{c.x * 0.5f, c.y * 0.5f, 1.0f};
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 22, 0);
        ASSERT_NE(o, nullptr);
        const MTH_VECTOR3 outline[4] = {{m.x - 0.2f, m.y - 0.2f, 0},
                                        {m.x + 0.2f, m.y - 0.2f, 0},
                                        {m.x + 0.2f, m.y + 0.2f, 0},
                                        {m.x - 0.2f, m.y + 0.2f, 0}};
        qenOB_XGONE_SetVectors(o, outline, 4);
        sQENOBJ_XGONE* r = qenOB_XGONE_Record(o);
        r->Height = 1.0f;
        // The outline is at height 0 and the box is 1 tall, so raising it by 0.5 makes it span 0.5
        // to 1.5, with the ray at height 1 through its middle.
        const MTH_VECTOR3 base{0, 0, 0.5f};
        mthX_SetTranslation(&r->XForm, &base, 1);
        // The transform and then the world bound are brought up to date before the box is
        // registered, so the level files it where it now stands.
        o->pVTable->UpdateXForm(o);
        o->pVTable->UpdateOWBound(o);
        o->Flags |= 0x1;
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
    }
    // The camera sent out with the device button held through its first ticks.
    void SendOut() {
        Want(ZVBHV_PLR_GEAR_DEVICE_SPYCAM);
        // The button is still held on return, as if the player had not yet let go. Tests that need
        // a fresh press have to release it and tick first.
        Hold(ZVBHV_INPUT_BUTTON_DEVICE);
        Tick();
        Tick();
    }

    SpyCamSpawns spawns_;
    cZVBUPENDINGSPAWNS* previous_ = nullptr;
};

TEST_F(SpyCamTest, TheCameraTakesTheFirstFreeOfSixteenSpotsInOrder) {
    const struct {
        int blocked; // candidates 0.. blocked
        int taken;   // -1: none
    } cases[] = {{0, 0}, {4, 4}, {16, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        // Boxes from earlier cases are not removed. The last case adds sixteen to the four already
        // there, which doubles some up but still blocks the spots it names.
        for (int k = 0; k < c.blocked; ++k) {
            Block(k);
        }
        spawns_.asked.clear();
        g_->DeviceCount = 0;
        TraceRecorder traces;
        SendOut();
        if (c.taken < 0) {
            EXPECT_TRUE(spawns_.asked.empty());
            EXPECT_TRUE(traces.contains("No Room to Spawn SpyCam!!"));
            EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
            // Both the request and its saved copy must be gone, or the machine could try again by
            // itself on a later tick.
            EXPECT_EQ(g_->Flags & (kDevice | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED), 0u);
            EXPECT_EQ(g_->GetRefillCount(ZVBHV_PLR_GEAR_DEVICE_SPYCAM), 3);
            EXPECT_EQ(ZVBhv_Condition::sFlags, 0u);
            EXPECT_EQ(Cues(PLR_SND_FLASH0), 0);
            continue;
        }
        ASSERT_EQ(spawns_.asked.size(), 1u);
        const MTH_VECTOR3 want = Candidate(c.taken);
        EXPECT_NEAR(spawns_.asked[0].at.x, want.x, 1e-4f);
        EXPECT_NEAR(spawns_.asked[0].at.y, want.y, 1e-4f);
        EXPECT_NEAR(spawns_.asked[0].at.z, 1.0f, 1e-4f);
        // The direction points outwards from the head with length 1, hence the division by the
        // circle's radius of 7.
        EXPECT_NEAR(spawns_.asked[0].dir.x, want.x / 7.0f, 1e-4f);
        EXPECT_NEAR(spawns_.asked[0].dir.y, want.y / 7.0f, 1e-4f);
        EXPECT_EQ(spawns_.asked[0].dir.z, 0.0f);
        EXPECT_EQ(g_->SpyCamera.get(), spawns_.answer);
        EXPECT_EQ(g_->GetRefillCount(ZVBHV_PLR_GEAR_DEVICE_SPYCAM), 2);
        // The spy camera blocks under two conditions at once, vision and its own.
        EXPECT_EQ(ZVBhv_Condition::sFlags,
                  uint32_t(ZVBHV_COND_DEVICE_VISION | ZVBHV_COND_DEVICE_SPYCAM));
        g_->DeviceInstantUnequip();
        // A new object for the next case, so that it is not handed the camera just put away.
        spawns_.answer = Object(7);
        aud_.cakePlays.clear();
    }
}

// A camera that cannot be made is handled as no room: no refill is used, nothing blocks.
TEST_F(SpyCamTest, ANullSpawnUsesNoRefillAndSetsNoBlocking) {
    spawns_.answer = nullptr;
    TraceRecorder traces;
    SendOut();
    // One request for the first free spot; a null answer does not send the search on to the other
    // fifteen.
    EXPECT_EQ(spawns_.asked.size(), 1u);
    EXPECT_TRUE(traces.contains("No Room to Spawn SpyCam!!"));
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
    EXPECT_EQ(g_->GetRefillCount(ZVBHV_PLR_GEAR_DEVICE_SPYCAM), 3);
    EXPECT_EQ(ZVBhv_Condition::sFlags, 0u);
    EXPECT_FALSE(g_->SpyCamera.held());
}

// The press that sends the camera out does not bring it back; a fresh press, an empty battery
// or a hit does.
TEST_F(SpyCamTest, TheCameraEndsOnAFreshPressAnEmptyBatteryOrAHit) {
    enum End { kPress, kBattery, kHit };
    for (End end : {kPress, kBattery, kHit}) {
        SCOPED_TRACE(int(end));
        g_->DeviceCount = 0;
        spawns_.answer = Object(7);
        rec_.Answer("SpyCam.GetLife", 1.0f);
        SendOut();
        ASSERT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
        for (int i = 0; i < 5; ++i) {
            Tick(); // still held
        }
        EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
        // Letting go and ticking once opens the exit: from here the next press counts as a fresh
        // one and ends the camera.
        Hold(ZVBHV_INPUT_BUTTON_DEVICE, false);
        Tick();
        EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
        sQENOBJECT* camera = g_->SpyCamera.get();
        // Read while the camera is alive, because putting it away empties the SpyCamera handle; a
        // changed UID is then the sign that the object was destroyed.
        const uint32_t uid = camera->UID;
        switch (end) {
            case kPress:
                Hold(ZVBHV_INPUT_BUTTON_DEVICE);
                break;
            case kBattery:
                rec_.Answer("SpyCam.GetLife", 0.0f);
                break;
            case kHit:
                p_->ControlFlags |= PLR_CONTROL_HIT;
                break;
        }
        // Whatever the cause, the end takes two ticks: this one leaves USE, the next does the
        // put-away and lets go of the camera.
        Tick();
        EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_UNEQUIP);
        Tick();
        EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
        EXPECT_FALSE(g_->SpyCamera.held());
        // Destruction is queued, so the queue has to be flushed before the UID can show it.
        qenOB_FlushDestroyQueue();
        EXPECT_NE(camera->UID, uid); // destroyed
        EXPECT_EQ(ZVBhv_Condition::sFlags, 0u);
        // The hit flag and the button would otherwise carry over and could end the next case's
        // camera early.
        p_->ControlFlags &= ~uint32_t(PLR_CONTROL_HIT);
        Hold(ZVBHV_INPUT_BUTTON_DEVICE, false);
    }
}

// Put away by other means after the button was let go, the camera leaves its exit open; the
// press that sends out the next one must not bring it straight back.
TEST_F(SpyCamTest, ACameraPutAwayByOtherMeansDoesNotEndTheNextAtItsFirstTick) {
    SendOut();
    Hold(ZVBHV_INPUT_BUTTON_DEVICE, false);
    // This tick with the button up is what opens the exit; without it the test would pass without
    // trying anything.
    Tick();
    ASSERT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
    g_->DeviceInstantUnequip();
    spawns_.answer = Object(7);
    SendOut();
    // The button is held from SendOut, so an exit left open by the first camera would take that
    // press as the one to end the second.
    Tick();
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_USE);
}

} // namespace
