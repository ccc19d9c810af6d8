// The player's automatic radio message played in full while the world is paused, and its
// managers of the close-up, the static camera, the custom state and the mounted gun.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_SD.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "PlayerFixture.h"
#include "support/DelMorRig.h"
#include "support/GameManagerFakes.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/PlayerVoices.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

namespace {

// A behaviour carrying the class identifier of a class not built yet.
template <eBHVCLASS Id> class IdBhv : public ZVBhv_Basic {
public:
    explicit IdBhv(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(IdBhv)); }
};
template <eBHVCLASS Id>
sQENZVCLASS IdBhv<Id>::UCID = bhvMakeClass(Id, &ZVBhv_Basic::UCID, bhvCreate<IdBhv<Id>>,
                                           SetupLoadZVBhv_Basic, nullptr, 0x100);

constexpr int kVoiceA = PlayerVoices::kVoiceA, kVoiceB = PlayerVoices::kVoiceB,
              kVoicePlayer = PlayerVoices::kVoicePlayer, kNotASound = PlayerVoices::kNotASound;
constexpr float kDt = 0.1f;

class PlayerMessageTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        script_.playMessage = true;
        Load(script_);
        p_ = Player();
        ASSERT_NO_FATAL_FAILURE(voices_.Load(&pool_));
        aud_.logPauses = true;

        p_->ControlFlags |= PLR_CONTROL_AUTORADIO;
        p_->MsgAvailable = 2;
        p_->MsgTimer = 0.0f;
        p_->MsgVoiceA = p_->MsgVoiceB = p_->MsgVoicePlayer = -1;
        p_->MsgCallback = 7;
        DV_Version_Type = 0;
        Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
        rec_.log.clear();
    }
    void TearDown() override {
        voices_.Unshow();
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        DV_Version_Type = 0;
        PlayerTest::TearDown();
        voices_.Close();
    }

    static sGDBSND* Voice(int index) { return PlayerVoices::Voice(index); }
    static void GiveLipSync(int index) { PlayerVoices::GiveLipSync(index); }
    // One frame of the manager; answers what it returned.
    int Step(float dt = kDt) {
        const int r = p_->ManagePlayMessage(dt);
        HudSeen();
        return r;
    }
    // Frames until the step is reached (at most n); answers whether it was.
    bool RunTo(int step, int n = 40) {
        for (int i = 0; i < n && p_->PlayMessageStep != step; ++i) {
            Step();
        }
        return p_->PlayMessageStep == step;
    }
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : rec_.log) {
            if (c.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }
    // The script's (value, phase) calls of "PlayerPlayMessage".
    std::vector<std::pair<uint32_t, uint32_t>> ScriptCalls() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < Data(script_.msgCount); ++i) {
            out.emplace_back(Data(script_.msgArgs + 8 * i), Data(script_.msgArgs + 8 * i + 4));
        }
        return out;
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    PlayerVoices voices_;
    RecordingAudContext aud_;
    GameManagerRecorder gm_;
};

TEST_F(PlayerMessageTest, AMessageRunsItsStepsPausingTheWorldAndRestoresEverything) {
    sQENOBJECT* kept = Object(1);
    sQENOBJECT* other = Object(1);
    auto* weather = Attach<IdBhv<BHVCLASS_WeatherBox>>(kept, IdBhv<BHVCLASS_WeatherBox>::UCID);
    auto* door = Attach<IdBhv<BHVCLASS_Door>>(other, IdBhv<BHVCLASS_Door>::UCID);
    // The HUD is shown: the message hides it and shows it again at its end.
    ZVBhv_GameManager::HUDEx.Show();
    hud_.Reset();
    ZVBhv_GameManager::ScreenFilter.Mode = 3;
    const uint32_t mutes = ZVBhv_GameManager::Music.MuteCount;
    p_->MsgVoiceA = kVoiceA;
    p_->MsgVoicePlayer = kVoicePlayer;
    p_->MsgFlags = 1;

    std::vector<int> steps;
    const auto frame = [&] {
        EXPECT_EQ(Step(), 1);
        if (steps.empty() || steps.back() != p_->PlayMessageStep) {
            steps.push_back(p_->PlayMessageStep);
        }
    };
    ZVBhv_GameManager::m_SubtitleBar.Display(nullptr, 0, 100.0f, 0xFFFFFFFFu, 255u, 1, 1, 0);
    frame();
    EXPECT_FALSE(ZVBhv_GameManager::m_SubtitleBar.IsShowing());
    frame();
    // The world is paused but for the kept classes, the player among them.
    EXPECT_EQ(weather->GetFreezeCount(), 0u);
    EXPECT_EQ(p_->GetFreezeCount(), 0u);
    EXPECT_EQ(door->GetFreezeCount(), 1u);
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 1u);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.GetMode(), 8);
    EXPECT_EQ(ZVBhv_GameManager::Music.MuteCount, mutes + 1);
    EXPECT_EQ(ScriptCalls(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 0}}));
    EXPECT_EQ(Calls("ShowObject1."),
              (std::vector<std::string>{"ShowObject1.SetObject.Framing1:0",
                                        "ShowObject1.PlayAnim(1,-1.00,0.00,0x10001):0",
                                        "ShowObject1.SetObject.Framing1:1",
                                        "ShowObject1.PlayAnim(1,-1.00,0.00,0x10001):1",
                                        "ShowObject1.Open", "ShowObject1.SelectDraw:0"}));
    EXPECT_EQ(Calls("ShowObject2."),
              (std::vector<std::string>{"ShowObject2.SetObject.Framing2:0",
                                        "ShowObject2.PlayAnim(1,-1.00,0.00,0x10001):0",
                                        "ShowObject2.Open", "ShowObject2.SelectDraw:0"}));
    // Both windows are updated in every step but the idle one.
    EXPECT_EQ(Calls("ShowObject.Update").size(), 2u);
    EXPECT_EQ(Calls("HUDEx."), (std::vector<std::string>{"HUDEx.Hide"}));

    // The heads' window opens in 0.5 s; 0.4 s later both voices start paused, with their
    // subtitle callbacks.
    int opening = 0;
    while (!p_->ShowObject[1].IsOpened() && opening < 10) {
        frame();
        ++opening;
    }
    EXPECT_EQ(opening, 5); // six updates of 0.1 s: the progress must pass 1
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    EXPECT_EQ(p_->PlayMessageStep, 4);
    frame();
    ASSERT_EQ(aud_.basicPlays.size(), 2u);
    EXPECT_EQ(aud_.basicPlays[0].sound.get(), Voice(kVoiceA));
    EXPECT_EQ(aud_.basicPlays[0].callback, ZVBhv_PlayerState_PlayMessage::OrroCB);
    EXPECT_EQ(aud_.basicPlays[1].sound.get(), Voice(kVoicePlayer));
    EXPECT_EQ(aud_.basicPlays[1].callback, ZVBhv_PlayerState_PlayMessage::PlayerCB);
    for (const AUD_BASIC_SOUND& b : aud_.basicPlays) {
        EXPECT_NE(b.flags & AUD_FLAG_PAUSE_AT_START, 0u);
        EXPECT_NE(b.flags & AUD_FLAG_VOICE, 0u);
    }
    // Both are ready in the first frame; they resume together in the next one, once.
    aud_.status[1] = aud_.status[2] = 1;
    frame();
    EXPECT_TRUE(aud_.Only("PauseSound").empty());
    frame();
    frame();
    EXPECT_EQ(aud_.Only("PauseSound"), (std::vector<std::string>{fakeCall("PauseSound", 1, 0),
                                                                 fakeCall("PauseSound", 2, 0)}));
    aud_.status[1] = 0;
    frame();
    EXPECT_EQ(p_->PlayMessageStep, 5);
    aud_.status[2] = 0;
    frame();
    // A second of silence, then the windows close.
    for (int i = 0; i < 9; ++i) {
        frame();
    }
    EXPECT_EQ(p_->PlayMessageStep, 6);
    rec_.log.clear();
    for (int i = 0; i < 10 && p_->PlayMessageStep != 0; ++i) {
        frame();
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 4, 5, 6, 7, 8, 9, 0}));
    EXPECT_EQ(Calls("ShowObject1.Close").size(), 1u);
    EXPECT_EQ(Calls("ShowObject2.Close").size(), 1u);
    EXPECT_EQ(door->GetFreezeCount(), 0u);
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 0u);
    EXPECT_EQ(Calls("HUDEx."), std::vector<std::string>{"HUDEx.Show"});
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.GetMode(), 3);
    EXPECT_EQ(ZVBhv_GameManager::Music.MuteCount, mutes);
    EXPECT_EQ(p_->MsgAvailable, 0);
    EXPECT_EQ(ScriptCalls(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 0}, {7, 1}}));
    // Idle again: nothing more is done or updated.
    rec_.log.clear();
    EXPECT_EQ(Step(), 0);
    EXPECT_TRUE(rec_.log.empty());
}

TEST_F(PlayerMessageTest, AMessageWaitsForItsTurnAndCallsNoScriptWithoutAValue) {
    p_->ControlFlags &= ~PLR_CONTROL_AUTORADIO; // the radio-message state plays it
    EXPECT_EQ(Step(), 0);
    p_->ControlFlags |= PLR_CONTROL_AUTORADIO;
    p_->MsgTimer = 0.2f;
    EXPECT_EQ(Step(), 0);
    p_->MsgTimer = 0.0f;
    p_->MsgAvailable = 1; // waits for the message button
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(p_->PlayMessageStep, 0);
    EXPECT_TRUE(rec_.log.empty());

    p_->MsgAvailable = 2;
    p_->MsgCallback = -1;
    ZVBhv_GameManager::ScreenFilter.Mode = 0;
    // A message without voices closes after its second of silence; the HUD was hidden.
    EXPECT_TRUE(RunTo(0));
    EXPECT_EQ(Data(script_.msgCount), 0u);
    EXPECT_TRUE(Calls("HUDEx.Hide").empty());
    EXPECT_TRUE(Calls("HUDEx.Show").empty());
    EXPECT_TRUE(aud_.basicPlays.empty());
}

// As the program runs (no recorder following the calls), the windows open and close on their
// own time and the message does not hold the world paused for ever.
TEST_F(PlayerMessageTest, WithoutARecorderAMessageRunsToItsEnd) {
    p_->MsgVoiceA = kVoiceA;
    const PLR_PENDING_RECORDER recorder = plrPendingInstall(nullptr, nullptr);
    const bool ended = RunTo(4) && RunTo(0, 400);
    plrPendingInstall(recorder, &rec_);
    EXPECT_TRUE(ended) << p_->PlayMessageStep;
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 0u);
}

TEST_F(PlayerMessageTest, ASkipNeedsAFreshPressAndInOpeningStartsNoVoice) {
    p_->MsgVoiceA = kVoiceA;
    // Held from before the message: no skip, however long it is held.
    Hold(ZVBHV_INPUT_BUTTON_ACTION, true);
    Step();
    Step();
    ASSERT_EQ(p_->PlayMessageStep, 4);
    rec_.Answer("ShowObject1.IsOpened", 0.0f);
    Step();
    EXPECT_EQ(p_->PlayMessageStep, 4);
    Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
    Step();
    EXPECT_EQ(p_->PlayMessageStep, 4);
    Hold(ZVBHV_INPUT_BUTTON_ACTION, true);
    Step();
    EXPECT_EQ(p_->PlayMessageStep, 7);
    Step();
    EXPECT_EQ(Calls("ShowObject1.Close").size(), 1u);
    EXPECT_TRUE(RunTo(0));
    EXPECT_TRUE(aud_.basicPlays.empty());
}

TEST_F(PlayerMessageTest, TheJapaneseEditionSkipsWithItsOwnButton) {
    DV_Version_Type = 2;
    Step();
    Step();
    Hold(ZVBHV_INPUT_BUTTON_ACTION, true);
    Step();
    EXPECT_EQ(p_->PlayMessageStep, 4);
    Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
    Hold(ZVBHV_INPUT_BUTTON_TYPE(2), true);
    Step();
    EXPECT_EQ(p_->PlayMessageStep, 7);
    Hold(ZVBHV_INPUT_BUTTON_TYPE(2), false);
    DV_Version_Type = 0;
}

TEST_F(PlayerMessageTest, ASkipWhilePlayingWaitsUntilEveryVoiceHasStarted) {
    p_->MsgVoiceA = kVoiceA;
    p_->MsgVoiceB = kVoiceB;
    ASSERT_TRUE(RunTo(5));
    aud_.status[1] = 1;
    aud_.status[2] = 2; // a stream waiting to start is ready too
    Hold(ZVBHV_INPUT_BUTTON_ACTION, true);
    Step(); // ready, not started yet
    EXPECT_EQ(p_->PlayMessageStep, 5);
    EXPECT_TRUE(aud_.Only("Stop").empty());
    Step();
    EXPECT_EQ(p_->PlayMessageStep, 7);
    EXPECT_EQ(aud_.Only("Stop"),
              (std::vector<std::string>{fakeCall("Stop", 1), fakeCall("Stop", 2)}));
    EXPECT_EQ(aud_.fades, (std::vector<float>{0.2f, 0.2f}));
}

TEST_F(PlayerMessageTest, AGoneVoiceIsReadyAndOverInOneFrameAndANonSoundIsNoVoice) {
    p_->MsgVoiceA = kVoiceA;
    p_->MsgVoiceB = kNotASound;
    p_->MsgVoicePlayer = kVoicePlayer;
    TraceRecorder trace;
    ASSERT_TRUE(RunTo(5));
    // Only the two sounds were started; the animation entry was refused with a trace.
    EXPECT_EQ(aud_.basicPlays.size(), 2u);
    EXPECT_EQ(trace.count("not a sound of the level"), 1);
    aud_.status[1] = 1;
    // Handle 2 has no status: it is gone.
    Step();
    EXPECT_EQ(p_->PlayMessageStep, 5);
    aud_.status[1] = 0;
    Step(); // both were ready: the may-play flag is set, A resumes and ends
    Step();
    EXPECT_EQ(p_->PlayMessageStep, 6);
}

TEST_F(PlayerMessageTest, ThePlayerTalksInItsWindowWhileTheSpeakersListen) {
    p_->MsgVoicePlayer = kVoicePlayer;
    GiveLipSync(kVoicePlayer);
    ASSERT_TRUE(RunTo(5));
    // The test's player object is no model: its window shows the head instead.
    p_->ShowObject[2].Slots[0].Viewer.SetObject(voices_.Head(), 1.0f);
    aud_.status[1] = 1;
    Step();
    rec_.log.clear();
    for (int i = 0; i < 4; ++i) {
        Step();
    }
    // The player's window shows the bars and the talk animation of random length in [4, 8).
    const std::vector<std::string> own = Calls("ShowObject2.");
    EXPECT_NE(std::find(own.begin(), own.end(), "ShowObject2.SetSoundSystem(3.00)"), own.end());
    const std::vector<std::string> talk = Calls("ShowObject2.PlayAnim(2,");
    ASSERT_EQ(talk.size(), 1u);
    float length = 0;
    ASSERT_EQ(std::sscanf(talk[0].c_str(), "ShowObject2.PlayAnim(2,%f", &length), 1);
    EXPECT_GE(length, 4.0f);
    EXPECT_LT(length, 8.0f);
    EXPECT_NE(talk[0].find(",0.50,0x1):0"), std::string::npos);
    // The heads' window plays nothing new and shows no bars.
    EXPECT_TRUE(Calls("ShowObject1.").empty());
}

TEST_F(PlayerMessageTest, ATalkingSpeakerTakesTheWindowAndASilentOneListens) {
    p_->MsgVoiceA = kVoiceA; // no lip-sync data: silent
    p_->MsgVoiceB = kVoiceB;
    p_->MsgFlags = 1; // A shown first
    GiveLipSync(kVoiceB);
    ASSERT_TRUE(RunTo(5));
    aud_.status[1] = aud_.status[2] = 1;
    Step();
    rec_.log.clear();
    for (int i = 0; i < 4; ++i) {
        Step();
    }
    const std::vector<std::string> heads = Calls("ShowObject1.");
    const auto has = [&](const std::string& c) {
        return std::find(heads.begin(), heads.end(), c) != heads.end();
    };
    // A already listens (its start animation): nothing new is pushed for it.
    EXPECT_EQ(p_->ShowObject[1].GetCurrentAnimID(0), 1);
    EXPECT_TRUE(Calls("ShowObject1.PlayAnim(1,").empty());
    EXPECT_TRUE(has("ShowObject1.DrawNoise(0.30)")); // B takes the window
    EXPECT_TRUE(has("ShowObject1.SelectDraw:1"));
    ASSERT_EQ(Calls("ShowObject1.PlayAnim(2,").size(), 1u);
    EXPECT_NE(Calls("ShowObject1.PlayAnim(2,")[0].find("0x1):1"), std::string::npos);
    // The bars follow only the head shown: B's level, never A's silence after the switch.
    EXPECT_TRUE(has("ShowObject1.SetSoundSystem(3.00)"));
}

// --- Close-up, custom state, static camera ------------------------------------------------

class PlayerManagersTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        p_ = Player();
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        rec_.log.clear();
    }
    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
};

TEST_F(PlayerManagersTest, ACloseUpRequestWinsOverAFinishedCloseUp) {
    p_->SetState(&p_->StateCloseUp, 0);
    p_->StateCloseUp.Phase = 1;
    p_->SetCloseUp(14);
    p_->ManageCloseUpState();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateCloseUp);
    EXPECT_EQ(p_->CloseUpRequest, 0u);
    // Finished, and StayC may not be entered: the stand.
    p_->CondCrouchPressed.Set(ZVBHV_CONDITION_FALSE);
    const bool crouch = p_->StateStayC.CheckConditions() == 0;
    p_->ManageCloseUpState();
    EXPECT_EQ(p_->GetCurrentState(),
              crouch ? static_cast<ZVBhv_PlayerState*>(&p_->StateStayC) : &p_->StateStay);
    EXPECT_EQ(p_->CondMoveLeftPressed.IsTrue(), 0);
    // A request from another state enters the close-up.
    p_->SetCloseUp(2);
    p_->ManageCloseUpState();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateCloseUp);
}

TEST_F(PlayerManagersTest, ACustomRequestWaitsForLife) {
    p_->SetState(&p_->StateStay, 0);
    p_->Life.life = 0.0f;
    p_->StatusFlags |= PLR_STATUS_CUSTOMREQUEST;
    p_->ManageCustomState();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_CUSTOMREQUEST, 0u);
    p_->Life.life = 1.0f;
    p_->ManageCustomState();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateCustom);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_CUSTOMREQUEST, 0u);
}

TEST_F(PlayerManagersTest, AStaticCameraIsDroppedWhileAViewDeviceIsInUse) {
    const struct {
        int device;
        bool applied;
    } cases[] = {{-1, true}, {0, false}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        p_->Camera.State = ZVBHV_PLR_CAM_STATE(0);
        p_->Gear.DeviceState = c.device >= 0 ? ZVBHV_PLR_GEAR_DS_USE : ZVBHV_PLR_GEAR_DS_NONE;
        p_->Gear.CurrentDeviceType = c.device;
        p_->StaticCamState = 5;
        p_->StaticCamRequests = 3;
        p_->ManageStaticCam();
        EXPECT_EQ(p_->StaticCamRequests, 0u);
        EXPECT_EQ(p_->Camera.GetState() == ZVBHV_PLR_CAM_STATE(5), c.applied);
    }
}

// --- The mounted gun -----------------------------------------------------------------------

class PlayerGunTest : public PlayerManagersTest {
protected:
    void SetUp() override {
        PlayerManagersTest::SetUp();
        p_->SetState(&p_->StateFirstPersonGun, 0);
        gun_ = reinterpret_cast<ZVBhv_M60*>(p_); // any console address: the gun is a fake
        p_->StateFirstPersonGun.pGun = gun_;
        p_->StateFirstPersonGun.pCameraData = &view_;
        p_->StateFirstPersonGun.Phase = 1;
        view_.From = {0, 0, 0};
        view_.At = {2, 0, 0};
        int n = rig_.node(0x0629A79B, -1, {10, 20, 30});
        rig_.model(0x90, n);
        rig_.finish();
        rig_.bindTo(&mesh_);
        // The barrel's row points along z.
        matrix_ = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        plrPendingSetGun(&matrix_, &mesh_);
    }
    void TearDown() override {
        plrPendingSetGun(nullptr, nullptr);
        PlayerManagersTest::TearDown();
    }
    ZVBhv_M60* gun_ = nullptr;
    sQENOBJ_CAMERA view_{};
    DelMorRig rig_;
    struct QEN_OBJECT_DELMORMESH mesh_ {};
    sMTHMATRIX43 matrix_{};
};

TEST_F(PlayerGunTest, TheCameraSitsBehindTheSightAndTheGunFiresWhileShootIsHeld) {
    p_->CondShootPressed.Set(ZVBHV_CONDITION_TRUE);
    p_->ManageFirstPersonGun();
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"M60.SetGunDirection(1.000,0.000,0.000)",
                                                  "M60.OnActivate"}));
    EXPECT_FLOAT_EQ(view_.From.x, 10.0f);
    EXPECT_FLOAT_EQ(view_.From.y, 20.0f);
    EXPECT_FLOAT_EQ(view_.From.z, 30.0f - 1.63f);
    EXPECT_FLOAT_EQ(view_.At.x, 12.0f);
    EXPECT_FLOAT_EQ(view_.At.z, 30.0f - 1.63f);

    rec_.log.clear();
    p_->CondShootPressed.Set(ZVBHV_CONDITION_FALSE);
    p_->ManageFirstPersonGun();
    EXPECT_EQ(rec_.log.back(), "M60.OnDeactivate");
}

TEST_F(PlayerGunTest, FiringShakesTheLookAtByATenthAtMost) {
    p_->StateFirstPersonGun.Flags = 1;
    plrPendingSetGun(&matrix_, nullptr); // the camera stays where the shake puts it
    bool moved = false;
    for (int i = 0; i < 50; ++i) {
        view_.From = {0, 0, 0};
        view_.At = {2, 0, 0};
        p_->CondShootPressed.Set(ZVBHV_CONDITION_FALSE);
        p_->ManageFirstPersonGun();
        EXPECT_LE(std::fabs(view_.At.x - 2.0f), 0.1f);
        EXPECT_LE(std::fabs(view_.At.y), 0.1f);
        EXPECT_LE(std::fabs(view_.At.z), 0.1f);
        moved = moved || view_.At.y != 0.0f;
    }
    EXPECT_TRUE(moved);
}

TEST_F(PlayerGunTest, AGunWithoutItsSightNodeOrNotMannedLeavesTheCamera) {
    DelMorRig other;
    int n = other.node(0x1234, -1, {1, 1, 1});
    other.model(0x90, n);
    other.finish();
    struct QEN_OBJECT_DELMORMESH mesh {};
    other.bindTo(&mesh);
    plrPendingSetGun(&matrix_, &mesh);
    p_->ManageFirstPersonGun();
    EXPECT_FLOAT_EQ(view_.From.x, 0.0f);
    EXPECT_FLOAT_EQ(view_.At.x, 2.0f);
    EXPECT_EQ(rec_.log.back(), "M60.OnDeactivate");

    rec_.log.clear();
    p_->StateFirstPersonGun.Phase = 0; // still getting in
    p_->ManageFirstPersonGun();
    EXPECT_TRUE(rec_.log.empty());
}

} // namespace
