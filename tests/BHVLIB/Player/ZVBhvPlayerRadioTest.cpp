// The player answering a radio message (the world paused, the two heads talking, the player's
// communicator), looking at a marked point and playing a hint passage of camera shots.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/MltTable.h"
#include "support/RecordingAudContext.h"
#include "support/ScriptAssembler.h"
#include "support/PlayerVoices.h"
#include "support/TargetFakes.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;
using Msg = ZVBhv_PlayerState_PlayMessage;

constexpr int kVoiceA = PlayerVoices::kVoiceA, kVoiceB = PlayerVoices::kVoiceB,
              kVoicePlayer = PlayerVoices::kVoicePlayer, kNotASound = PlayerVoices::kNotASound;
constexpr unsigned kHandleA = 1, kHandlePlayer = 2;

// A behaviour that counts the events a passage and a look-at send it.
class EventProp : public FakeProp {
public:
    using FakeProp::FakeProp;
    int OnDeactivate() override {
        ++deactivated;
        return 1;
    }
    int deactivated = 0;
};

class RadioTest : public PlayerStatesTest {
protected:
    void SetUp() override {
        PlayerStatesTest::SetUp();
        script_.playMessage = true;
        DV_Version_Type = 0;
    }
    void TearDown() override {
        voices_.Unshow();
        GM::HUD.GetTargetInfoPtr()->pHelper = nullptr;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        plrPendingSetHintPassage(nullptr);
        plrPendingSetLookAt(nullptr);
        DV_Version_Type = 0;
        PlayerStatesTest::TearDown();
        voices_.Close();
    }
    // The player standing, with the level's voices and the two heads.
    void Ready() {
        MakeIn();
        ASSERT_NO_FATAL_FAILURE(voices_.Load(&pool_));
        aud_.logPauses = true;
        p_->MsgVoiceA = p_->MsgVoiceB = p_->MsgVoicePlayer = -1;
        p_->MsgCallback = 7;
        p_->MsgFlags = 0;
        p_->MsgAvailable = 0;
    }
    static sGDBSND* Voice(int index) { return PlayerVoices::Voice(index); }
    static void GiveLipSync(int index) { PlayerVoices::GiveLipSync(index); }
    Msg& M() { return p_->StatePlayMessage; }
    // An automatic message taken by standing's next tick.
    void Announce() {
        p_->MsgAvailable = 2;
        p_->MsgTimer = 0.0f;
        Frame();
        ASSERT_EQ(p_->GetCurrentState(), &M());
    }
    // Frames until the sub-state is reached or the state is left; answers the frames run.
    int RunTo(int sub, int most = 400) {
        int n = 0;
        while (n < most && p_->GetCurrentState() == &M() && M().SubState != sub) {
            Frame();
            ++n;
        }
        return n;
    }
    std::vector<std::pair<uint32_t, uint32_t>> ScriptCalls() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < Data(script_.msgCount); ++i) {
            out.emplace_back(Data(script_.msgArgs + 8 * i), Data(script_.msgArgs + 8 * i + 4));
        }
        return out;
    }

    PlayerVoices voices_;
    RecordingAudContext aud_;
};

TEST_F(RadioTest, AMessageIsTakenOnTheButtonOrOnceItsDelayHasRunOut) {
    Ready();
    const struct {
        int available;
        float delay;
        bool button;
        int answer;
    } cases[] = {{1, 5.0f, true, 0},   {1, 0.0f, false, 1}, {2, 0.0f, false, 0},
                 {2, -1.0f, false, 0}, {2, 0.1f, true, 1},  {0, 0.0f, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available * 100 + int(c.delay * 10));
        p_->MsgAvailable = c.available;
        p_->MsgTimer = c.delay;
        Hold(ZVBHV_INPUT_BUTTON_MESSAGE, c.button);
        Refresh();
        EXPECT_EQ(M().CheckConditions(), c.answer);
    }
}

TEST_F(RadioTest, AMessagePausesTheWorldPlaysItsVoicesTogetherAndGivesEverythingBack) {
    Ready();
    sQENOBJECT* kept = Object(1);
    sQENOBJECT* other = Object(1);
    FakeProp* weather = Attach<FakeProp>(kept, fakeClassOf<FakeProp>(BHVCLASS_WeatherBox));
    static sQENZVCLASS weatherClass = fakeClassOf<FakeProp>(BHVCLASS_WeatherBox);
    weather->cls = &weatherClass;
    FakeProp* door = Attach<FakeProp>(other, FakeProp::UCID);
    GM::HUDEx.Show();
    hud_.Reset();
    const uint32_t mutes = GM::Music.MuteCount;
    GiveLipSync(kVoiceA);
    p_->MsgVoiceA = kVoiceA;
    p_->MsgVoicePlayer = kVoicePlayer;
    p_->MsgFlags = 0; // speaker B's head first

    // Entered and its first tick in one frame; the world pauses on the second. The level
    // script is asked for the message's settings.
    const float facing = p_->GetXYAngle();
    const uint32_t asked = Data(script_.count);
    ASSERT_LT(asked, uint32_t(PlayerScript::kLog));
    Announce();
    ASSERT_EQ(Data(script_.count), asked + 1);
    EXPECT_EQ(Data(script_.log + 4 * asked), uint32_t(ZVBHV_PLR_SETTING_PLAYMESSAGE));
    EXPECT_EQ(M().SubState, 0);
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
    EXPECT_EQ(GM::Music.MuteCount, mutes + 1);
    EXPECT_EQ(ScriptCalls(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 0}}));
    Frame();
    EXPECT_EQ(M().SubState, 1);
    EXPECT_EQ(Head(), 293);
    // Turned to the message camera's eye, less the 15 degrees the camera takes off the angle it
    // hands back.
    const float a = p_->GetXYAngle();
    const MTH_VECTOR3 eye{p_->Camera.From.x - p_->Position.x, p_->Camera.From.y - p_->Position.y,
                          0.0f};
    const float eyeLength = std::hypot(eye.x, eye.y);
    ASSERT_GT(eyeLength, 1.0f);
    EXPECT_NEAR((std::sin(a) * eye.x - std::cos(a) * eye.y) / eyeLength, std::cos(PLR_PI / 12),
                1e-3f);
    EXPECT_EQ(GM::GlobalPauseCount, 1u);
    EXPECT_EQ(door->GetFreezeCount(), 1u);
    EXPECT_EQ(weather->GetFreezeCount(), 0u);
    EXPECT_EQ(p_->GetFreezeCount(), 0u);
    EXPECT_FALSE(GM::HUDEx.GetShow());
    EXPECT_EQ(GM::ScreenFilter.GetMode(), 3);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_MESSAGE);
    Frame();
    Frame();
    ASSERT_EQ(M().SubState, 3);
    ZVBhv_PlayerShowObject& w = p_->ShowObject[0];
    EXPECT_EQ(w.Slots[0].pScene, voices_.Head());
    EXPECT_EQ(w.GetCurrentAnimID(1), 1);
    EXPECT_EQ(Msg::Character, 1);

    // The window opens, then 0.4 s later the voices start paused with their callbacks.
    int opening = 0;
    while (!w.IsOpened() && opening < 60) {
        Frame();
        ++opening;
    }
    EXPECT_EQ(M().SubState, 3);
    const int wait = RunTo(4);
    EXPECT_NEAR(wait, 24, 1);
    ASSERT_EQ(aud_.basicPlays.size(), 2u);
    EXPECT_EQ(aud_.basicPlays[0].sound.get(), Voice(kVoiceA));
    EXPECT_EQ(aud_.basicPlays[0].callback, Msg::OrroCB);
    EXPECT_EQ(aud_.basicPlays[1].sound.get(), Voice(kVoicePlayer));
    EXPECT_EQ(aud_.basicPlays[1].callback, Msg::PlayerCB);
    for (const AUD_BASIC_SOUND& b : aud_.basicPlays) {
        EXPECT_NE(b.flags & AUD_FLAG_PAUSE_AT_START, 0u);
        EXPECT_NE(b.flags & AUD_FLAG_VOICE, 0u);
    }
    EXPECT_EQ(M().Flags & (ZVBHV_PLR_MSG_ALLDONE | ZVBHV_PLR_MSG_LIPDATA_A),
              ZVBHV_PLR_MSG_DONE_B | ZVBHV_PLR_MSG_LIPDATA_A);

    // One voice not ready holds both; once both are, they resume together on the next tick.
    aud_.status[kHandleA] = 2;
    aud_.status[kHandlePlayer] = 5;
    Frame();
    Frame();
    aud_.status[kHandlePlayer] = 1;
    Frame();
    EXPECT_TRUE(aud_.Only("PauseSound").empty());
    Frame();
    EXPECT_EQ(aud_.Only("PauseSound"),
              (std::vector<std::string>{fakeCall("PauseSound", kHandleA, 0),
                                        fakeCall("PauseSound", kHandlePlayer, 0)}));
    // Speaker A talks: its head takes the window; the player's voice has no curve, so its
    // mouth stays shut.
    EXPECT_EQ(Msg::Character, 0);
    EXPECT_NEAR(w.NoiseTime, 0.3f - kTick, 1e-4f); // the window has run its frame
    EXPECT_EQ(p_->GetMouthOpen(), 0.0f);
    EXPECT_GT(M().Silence[Msg::SpeakerPlayer], 0.0f);
    EXPECT_EQ(M().Speech[Msg::SpeakerPlayer], 0.0f);
    for (int i = 0; i < 19; ++i) {
        Frame();
    }
    EXPECT_EQ(w.GetCurrentAnimID(0), 2); // talking after 0.3 s of speech
    EXPECT_EQ(w.Slots[0].Viewer.Flags & 1u, 1u);
    EXPECT_EQ(w.Slots[1].Viewer.Flags & 1u, 0u);
    // Its talk loops.
    const auto talk = std::find_if(rec_.log.rbegin(), rec_.log.rend(), [](const std::string& c) {
        return c.rfind("ShowObject0.PlayAnim(2,", 0) == 0;
    });
    ASSERT_NE(talk, rec_.log.rend());
    EXPECT_NE(talk->find(",0x1):0"), std::string::npos) << *talk;

    // Both done: a second's hold, then the window closes and the world runs again.
    aud_.status[kHandleA] = aud_.status[kHandlePlayer] = 0;
    Frame();
    ASSERT_EQ(M().SubState, 5);
    EXPECT_NEAR(RunTo(6), 60, 1);
    EXPECT_EQ(GM::GlobalPauseCount, 1u);
    RunTo(7);
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
    EXPECT_EQ(door->GetFreezeCount(), 0u);
    EXPECT_TRUE(GM::HUDEx.GetShow());
    EXPECT_EQ(GM::ScreenFilter.GetMode(), 0);
    Frame();
    Frame();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    // Facing the camera during the message, back to where it faced before.
    EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(p_->GetXYAngle(), facing), 0.0f, 1e-3f);
    EXPECT_EQ(GM::Music.MuteCount, mutes);
    EXPECT_EQ(p_->MsgAvailable, 0);
    EXPECT_EQ(ScriptCalls(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 0}, {7, 1}}));
}

// Voices of -1 and an index naming no sound are done at once; with no voice left the message
// closes after its hold. Crouched at the start it ends crouched. A message id of -1, or a
// script without the export, calls nothing.
struct SilentCase {
    bool crouched;
    bool exported;
    int32_t id;
    size_t calls;
};
class SilentMessageTest : public RadioTest, public testing::WithParamInterface<SilentCase> {};

TEST_P(SilentMessageTest, AMessageWithoutVoicesClosesAfterItsHoldAndEndsAsItBegan) {
    const SilentCase c = GetParam();
    script_.playMessage = c.exported;
    Ready();
    p_->MsgCallback = c.id;
    p_->MsgVoiceA = kNotASound;
    if (c.crouched) {
        // Crouched and done crouching down: the idle heads the stack.
        p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
        p_->SetState(&p_->StateStayC, 0);
        p_->Anim.PushAnimStack(31, 0.0f, ZVBHV_ANM_PUSH_LOOP, -1, 0, 1, -1, -1, 0, nullptr);
    }
    TraceRecorder trace;
    FakeGfxContext gfx;
    const auto lightCalls = [&gfx](const std::string& call) {
        size_t n = 0;
        for (const std::string& c : gfx.calls()) {
            n += c.compare(0, call.size(), call) == 0;
        }
        return n;
    };
    p_->MsgAvailable = 2;
    p_->MsgTimer = 0.0f;
    Frame();
    ASSERT_EQ(p_->GetCurrentState(), &M());
    // The figure's two lights go on for the message and off at its end.
    EXPECT_EQ(lightCalls("DelMorLightCache_AddLight"), 2u);
    EXPECT_EQ(lightCalls("DelMorLightCache_RemoveLight"), 0u);
    RunTo(4);
    EXPECT_TRUE(trace.contains("is not a sound"));
    EXPECT_TRUE(aud_.basicPlays.empty());
    Frame();
    EXPECT_EQ(M().SubState, 5);
    EXPECT_EQ(Head(), c.crouched ? 37 : 293);
    RunTo(-1);
    EXPECT_EQ(p_->GetCurrentState(),
              c.crouched ? static_cast<ZVBhv_PlayerState*>(&p_->StateStayC) : &p_->StateStay);
    EXPECT_EQ(ScriptCalls().size(), c.calls);
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
    EXPECT_EQ(lightCalls("DelMorLightCache_RemoveLight"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentMessageTest,
                         testing::Values(SilentCase{false, true, -1, 0},
                                         SilentCase{true, false, 7, 0},
                                         SilentCase{true, true, 7, 2}));

// A button held from before the message never skips; released and pressed it skips: while
// the window opens at once, while speaking only once every voice plays, each stopped in 0.2 s.
struct SkipCase {
    int at; // the sub-state the skip comes in
    int edition;
};
class SkipTest : public RadioTest, public testing::WithParamInterface<SkipCase> {};

TEST_P(SkipTest, ASkipNeedsAFreshPressAndWaitsForEveryVoice) {
    const SkipCase c = GetParam();
    Ready();
    DV_Version_Type = c.edition;
    const auto skip = ZVBHV_INPUT_BUTTON_TYPE(c.edition == 2 ? 2 : 0);
    p_->MsgVoiceA = kVoiceA;
    p_->MsgVoicePlayer = kVoicePlayer;
    aud_.status[kHandleA] = aud_.status[kHandlePlayer] = 1;
    Hold(skip, true);
    Announce();
    RunTo(c.at);
    Frame(2);
    EXPECT_EQ(M().SubState, c.at); // held since before: nothing
    Hold(skip, false);
    Frame();
    if (c.at == 4) {
        // The player's voice is not ready yet: the skip waits for it.
        aud_.status[kHandlePlayer] = 5;
        Hold(skip, true);
        Frame(2);
        EXPECT_EQ(M().SubState, 4);
        aud_.status[kHandlePlayer] = 1;
        Frame(2);
        EXPECT_EQ(M().SubState, 6);
        EXPECT_EQ(aud_.fades, (std::vector<float>{0.2f, 0.2f}));
    } else {
        Hold(skip, true);
        Frame();
        EXPECT_EQ(M().SubState, 6);
        EXPECT_TRUE(aud_.basicPlays.empty());
    }
    EXPECT_EQ(M().Flags & ZVBHV_PLR_MSG_ALLDONE, ZVBHV_PLR_MSG_ALLDONE);
    Hold(skip, false);
    RunTo(-1);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipTest,
                         testing::Values(SkipCase{3, 0}, SkipCase{4, 0}, SkipCase{4, 2}));

TEST_F(RadioTest, ThePlayerTalkingPlaysItsTalkStandingOrCrouched) {
    Ready();
    GiveLipSync(kVoicePlayer);
    p_->MsgVoicePlayer = kVoicePlayer;
    for (bool crouched : {false, true}) {
        SCOPED_TRACE(crouched);
        if (crouched) {
            p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
            p_->SetState(&p_->StateStayC, 0);
            p_->Anim.PushAnimStack(31, 0.0f, ZVBHV_ANM_PUSH_LOOP, -1, 0, 1, -1, -1, 0, nullptr);
        }
        // Its voice's handle, the first message's or the second's.
        aud_.status[1] = aud_.status[2] = 1;
        Announce();
        RunTo(4);
        Frame(30);
        ASSERT_EQ(M().SubState, 4);
        EXPECT_EQ(Head(), crouched ? 38 : 292);
        aud_.status[1] = aud_.status[2] = 0;
        RunTo(-1);
        p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
    }
}

TEST_F(RadioTest, AVoiceHasLipSyncOnlyWithItsCurveALengthAndARate) {
    Ready();
    alignas(16) static uint8_t curve[4] = {9, 9, 9, 9};
    const struct {
        uint8_t* bytes;
        uint32_t size, rate;
        bool has;
    } cases[] = {
        {curve, 4, 10, true}, {nullptr, 4, 10, false}, {curve, 0, 10, false}, {curve, 4, 0, false}};
    sGDBSND* s = Voice(kVoiceA);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size * 100 + c.rate);
        s->lipSyncBytes = c.bytes;
        s->lipSyncSize = c.size;
        s->lipSyncRate = c.rate;
        EXPECT_EQ(plrVoiceHasLipSync(s), c.has);
    }
    EXPECT_FALSE(plrVoiceHasLipSync(nullptr));
}

TEST_F(RadioTest, LeftBeforeItsEndTheMessageGivesTheWorldBack) {
    Ready();
    p_->MsgVoiceA = kVoiceA;
    aud_.status[kHandleA] = 1;
    Announce();
    RunTo(4);
    Frame();
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(GM::GlobalPauseCount, 0u);
    EXPECT_EQ(aud_.fades, std::vector<float>{0.2f});
    EXPECT_TRUE(GM::HUDEx.GetShow());
}

TEST_F(RadioTest, TheVoicesCuesShowTheirLineInTheSpeakersColour) {
    MltTable comm({"first", "second"});
    GM::pLevelCOMMlt = comm;
    GM::GameData.Subtitles = 1;
    const struct {
        AUD_CALLBACK callback;
        uint32_t colour;
    } cases[] = {
        {Msg::OrroCB, 0x8BFFE2FFu}, {Msg::TavrienCB, 0x8BDDFFFFu}, {Msg::PlayerCB, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        GM::m_SubtitleBar.Clear();
        alignas(16) uint32_t cue[4] = {1, 0, 0, 0};
        const float seconds = 2.0f;
        std::memcpy(&cue[3], &seconds, sizeof seconds);
        EXPECT_EQ(c.callback(AUD_CALLBACK_TIMECODE, hostAddr(cue), nullptr), 1u);
        ASSERT_TRUE(GM::m_SubtitleBar.IsShowing());
        EXPECT_STREQ(GM::m_SubtitleBar.Page(0), "second");
        EXPECT_EQ(GM::m_SubtitleBar.Colour, c.colour);
        EXPECT_EQ(GM::m_SubtitleBar.Priority, 4);
        EXPECT_FLOAT_EQ(GM::m_SubtitleBar.Duration, 2.0f);
        GM::m_SubtitleBar.Clear();
        EXPECT_EQ(c.callback(AUD_CALLBACK_FINISHED, hostAddr(cue), nullptr), 1u);
        EXPECT_FALSE(GM::m_SubtitleBar.IsShowing());
    }
    GM::GameData.Subtitles = 0;
    GM::pLevelCOMMlt = nullptr;
}

// --- Looking and hints ----------------------------------------------------------------------

class HintTest : public RadioTest {
protected:
    void SetUp() override {
        RadioTest::SetUp();
        Ready();
        helperClass_ = fakeClassOf<FakeProp>(BHVCLASS_Helper);
        markerClass_ = fakeClassOf<FakeProp>(BHVCLASS_ActionHint);
        zoneClass_ = fakeClassOf<EventProp>(BHVCLASS_BoxPassageHint);
    }
    // The HUD offers a look-at marker's helper, whose look-at object is the one given.
    void Offer(sQENOBJECT* lookAt) {
        FakeProp* helper = Attach<FakeProp>(Object(41), helperClass_);
        helper->cls = &helperClass_;
        sQENOBJECT* markerObject = Object(42);
        Attach<FakeProp>(markerObject, markerClass_)->cls = &markerClass_;
        GM::HUD.GetTargetInfoPtr()->pHelper = helper;
        plrPendingSetLinks(markerObject, nullptr, nullptr);
        plrPendingSetLookAt(lookAt);
        p_->StatusFlags |= PLR_STATUS_LOOKAT;
    }
    // A hint zone (its own object carries the zone's behaviour) with the given shots.
    EventProp* Zone(std::vector<sPLRHINTSTEP> steps) {
        sQENOBJECT* o = Object(43);
        EventProp* zone = Attach<EventProp>(o, zoneClass_);
        zone->cls = &zoneClass_;
        passage_ = {};
        passage_.Object = o;
        passage_.Count = int32_t(steps.size());
        passage_.Anim = -1;
        for (size_t i = 0; i < steps.size() && i < 3; ++i) {
            passage_.Steps[i] = steps[i];
        }
        plrPendingSetHintPassage(&passage_);
        return zone;
    }
    // A camera object of the level (it has no transform) at `from` looking at `at`.
    static sQENOBJECT* Shot(const MTH_VECTOR3& from, const MTH_VECTOR3& at) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_CAMERA, 1, 0);
        auto* view = static_cast<sQENOBJ_CAMERA*>(o->pTypeData.get());
        *view = {};
        view->Fov = 1.0f;
        view->From = from;
        view->At = at;
        return o;
    }
    // The player's world facing as a direction.
    MTH_VECTOR3 Facing() const {
        const float a = p_->GetXYAngle();
        return {std::sin(a), -std::cos(a), 0.0f};
    }

    sQENZVCLASS helperClass_{}, markerClass_{}, zoneClass_{};
    sPLRHINTPASSAGE passage_{};
};

class LookAtTest : public HintTest, public testing::WithParamInterface<bool> {};

TEST_P(LookAtTest, LookingAtAPointActsOnItOnceAndStandsAgain) {
    const bool crouched = GetParam();
    sQENOBJECT* target = Object(45);
    FakeProp* prop = Attach<FakeProp>(target, FakeProp::UCID);
    // Standing tries the look-at before crouching: a crouch asked in the same tick follows it.
    if (crouched) {
        p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    }
    Offer(target);
    Frame();
    EXPECT_EQ(prop->actions.size(), 1u);
    EXPECT_EQ(p_->GetPreviousState(), &p_->StateLookAt);
    EXPECT_EQ(p_->GetCurrentState(),
              crouched ? static_cast<ZVBhv_PlayerState*>(&p_->StateStayC) : &p_->StateStay);
    // Used once: the request does not bring the player back.
    Frame(3);
    EXPECT_EQ(prop->actions.size(), 1u);
    // Nothing offered: one tick and back to standing or crouching.
    GM::HUD.GetTargetInfoPtr()->pHelper = nullptr;
    p_->StatusFlags |= PLR_STATUS_LOOKAT;
    Frame();
    EXPECT_EQ(p_->GetPreviousState(), &p_->StateLookAt);
    EXPECT_EQ(prop->actions.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Crouched, LookAtTest, testing::Bool());

TEST_F(HintTest, AHintZoneIsPlayedShotByShotWithItsVoices) {
    const MTH_VECTOR3 at0{30, 0, 10}, at1{0, 30, 10};
    sQENOBJECT* c0 = Shot({20, 20, 20}, at0);
    sQENOBJECT* c1 = Shot({-20, 20, 20}, at1);
    // Shot 0: travel 0.5 s, voice at 0.25 s, hold 0.2 s; shot 1: its voice after its travel.
    EventProp* zone =
        Zone({{c0, 0.5f, 0.25f, 0.2f, Voice(kVoiceA)}, {c1, 0.5f, 0.6f, 0.1f, Voice(kVoiceB)}});
    // The zone's animation: the first of the package is one too.
    passage_.Anim = 0;
    Offer(zone->GetObject());
    Frame();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StatePlayHint);
    EXPECT_EQ(Head(), 0);
    EXPECT_EQ(p_->GetPreviousState(), &p_->StateLookAt);
    EXPECT_EQ(zone->deactivated, 1);
    EXPECT_FALSE(GM::HUDEx.GetShow());
    EXPECT_EQ(GM::ScreenFilter.GetMode(), 3);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_PLAYHINT);
    EXPECT_FLOAT_EQ(p_->Camera.HintData.Progress, 0.0f);
    // The first shot keeps the slow turn that the entry started (a full turn in 10 s).
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_TURNING, 0u);
    const auto& hint = p_->StatePlayHint;
    std::vector<float> progress;
    while (hint.Phase == ZVBHV_PLR_HINT_TRAVEL && hint.Step == 0) {
        Frame();
        progress.push_back(p_->Camera.HintData.Progress);
    }
    // t climbs by a thirtieth a tick; the tick whose counter passes the travel time ends it.
    ASSERT_EQ(progress.size(), 30u);
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_NEAR(progress[i], float(i + 1) / 30.0f, 1e-4f) << i;
    }
    EXPECT_EQ(hint.Phase, ZVBHV_PLR_HINT_HOLD);
    ASSERT_EQ(aud_.cakePlays.size(), 1u);
    EXPECT_EQ(aud_.cakePlays[0].sound.get(), Voice(kVoiceA));
    // After the hold the next shot turns the player at once to its point.
    while (hint.Step == 0 && p_->GetCurrentState() == &p_->StatePlayHint) {
        Frame();
    }
    Frame();
    MTH_VECTOR3 f = Facing();
    const MTH_VECTOR3 d{at1.x - p_->Position.x, at1.y - p_->Position.y, 0};
    const float dl = std::sqrt(d.x * d.x + d.y * d.y);
    EXPECT_NEAR(f.x * d.x / dl + f.y * d.y / dl, 1.0f, 1e-3f);
    EXPECT_EQ(p_->Camera.HintData.View.get(), static_cast<sQENOBJ_CAMERA*>(c1->pTypeData.get()));
    while (p_->GetCurrentState() == &p_->StatePlayHint) {
        Frame();
    }
    // The second voice starts after its travel: never played.
    EXPECT_EQ(aud_.cakePlays.size(), 1u);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_TRUE(GM::HUDEx.GetShow());
    EXPECT_EQ(GM::ScreenFilter.GetMode(), 0);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
}

class HintTurnTest : public HintTest, public testing::WithParamInterface<float> {};

// A point a quarter turn to the player's side, either way round, is faced in 2.5 s.
TEST_P(HintTurnTest, TheEntryTurnFacesTheFirstShotSlowly) {
    const float side = GetParam();
    // Away from the origin: the angle is taken from where the player stands.
    p_->Position = p_->PrevPosition = p_->VisualPosition = {-30, -50, 0};
    Frame();
    const MTH_VECTOR3 f = Facing();
    const MTH_VECTOR3 right{-f.y * side, f.x * side, 0};
    const MTH_VECTOR3 at{p_->Position.x + 30 * right.x, p_->Position.y + 30 * right.y, 10};
    EventProp* zone = Zone({{Shot({0, 0, 40}, at), 3.0f, 5.0f, 0.5f, nullptr}});
    Offer(zone->GetObject());
    Frame();
    ASSERT_EQ(p_->GetCurrentState(), &p_->StatePlayHint);
    int turnSide = -1;
    const float a = p_->StatePlayHint.GetTurnAngle(&turnSide);
    EXPECT_NEAR(std::fabs(a), PLR_PI / 2, 0.05f);
    EXPECT_EQ(turnSide, a < 0 ? 1 : 0);
    Frame(75);
    const MTH_VECTOR3 g = Facing();
    EXPECT_LT(g.x * right.x + g.y * right.y, 0.99f);
    Frame(90);
    const MTH_VECTOR3 h = Facing();
    EXPECT_NEAR(h.x * right.x + h.y * right.y, 1.0f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Sides, HintTurnTest, testing::Values(1.0f, -1.0f));

// Steps that are not camera shots keep the view; no step at all stands at once; a count
// beyond three is refused down to three.
TEST_F(HintTest, ShotsThatAreNotCamerasKeepTheViewAndTheStepsStayWithinThree) {
    EventProp* empty = Zone({});
    Offer(empty->GetObject());
    Frame();
    EXPECT_EQ(p_->GetPreviousState(), &p_->StatePlayHint);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);

    sQENOBJECT* sprite = Object(46, {0, 0, 0}, QEN_OBJECT_SPRITE);
    EventProp* zone = Zone({{sprite, 0.1f, 0.0f, 0.0f, Voice(kVoiceA)},
                            {nullptr, 0.1f, NAN, INFINITY, nullptr},
                            {Shot({0, 0, 30}, {5, 5, 0}), 0.1f, 0.0f, 0.0f, Voice(kVoiceB)}});
    passage_.Count = 9;
    TraceRecorder trace;
    p_->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    Offer(zone->GetObject());
    Frame();
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(p_->StatePlayHint.Passage.Count, 3);
    EXPECT_TRUE(trace.contains("steps refused"));
    EXPECT_TRUE(trace.contains("hold time"));
    int frames = 0;
    while (p_->GetCurrentState() == &p_->StatePlayHint && frames < 200) {
        Frame();
        ++frames;
    }
    // The sprite's voice still plays, and the last shot's after a shot without one; the
    // infinite hold is taken as none.
    ASSERT_EQ(aud_.cakePlays.size(), 2u);
    EXPECT_EQ(aud_.cakePlays[1].sound.get(), Voice(kVoiceB));
    EXPECT_LT(frames, 200);
}

TEST_F(HintTest, AShotObjectDestroyedDuringThePassageIsForgotten) {
    sQENOBJECT* c0 = Shot({20, 20, 20}, {30, 0, 10});
    EventProp* zone = Zone({{c0, 1.0f, 5.0f, 0.1f, nullptr}});
    Offer(zone->GetObject());
    Frame(3);
    ASSERT_EQ(p_->GetCurrentState(), &p_->StatePlayHint);
    qenOB_Destroy(c0);
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(p_->StatePlayHint.Passage.Steps[0].LookAt, nullptr);
    while (p_->GetCurrentState() == &p_->StatePlayHint) {
        Frame();
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
}

} // namespace

namespace {

// A level script reaches both message natives through its symbols: the player's record takes
// the three voices, the flag and the callback (none for 103), an immediate message waits only
// its short delay, another the message button; a dead player gets nothing.
TEST_F(RadioTest, TheLevelScriptsMessageNativesFillThePlayersRecord) {
    Ready();
    ScriptAssembler a;
    a.label("pm").pushi(0).op(vsm::SETRET).sym(103);
    for (int v : {kVoiceA, kVoiceB, kVoicePlayer, 1, 1}) {
        a.pushi(v);
    }
    a.xcall(5, 1).op16(vsm::RELEASE, 24).op(vsm::RET);
    a.label("cb").pushi(0).op(vsm::SETRET).sym(104);
    for (int v : {kVoiceB, -2, kVoiceA, 0, 0, 42}) {
        a.pushi(v);
    }
    a.xcall(6, 1).op16(vsm::RELEASE, 28).op(vsm::RET);
    PlayerTest::rig_.reset();
    PlayerTest::rig_ = std::make_unique<ScriptRig>(a.build());
    qenVSSvc_SetLevel({PlayerTest::rig_->engine, PlayerTest::rig_->thread, nullptr, nullptr,
                       nullptr, nullptr, nullptr});
    bhvInitializeSymbols();
    const auto call = [&](const char* label) {
        const uint32_t* answer = vseThreadCall(a.codeOffset(label), "", 0);
        return answer ? int(*answer) : -100;
    };

    EXPECT_EQ(call("pm"), 1);
    EXPECT_EQ(p_->MsgVoiceA, kVoiceA);
    EXPECT_EQ(p_->MsgVoiceB, kVoiceB);
    EXPECT_EQ(p_->MsgVoicePlayer, kVoicePlayer);
    EXPECT_EQ(p_->MsgAvailable, 2);
    EXPECT_EQ(p_->MsgCallback, -1);
    EXPECT_EQ(p_->MsgFlags & 1u, 1u);
    const float immediateDelay = p_->MsgTimer;

    EXPECT_EQ(call("cb"), 1);
    EXPECT_EQ(p_->MsgVoiceA, kVoiceB);
    EXPECT_EQ(p_->MsgVoiceB, -2);
    EXPECT_EQ(p_->MsgVoicePlayer, kVoiceA);
    EXPECT_EQ(p_->MsgAvailable, 1);
    EXPECT_EQ(p_->MsgCallback, 42);
    EXPECT_EQ(p_->MsgFlags & 1u, 0u);
    EXPECT_GT(p_->MsgTimer, immediateDelay);

    p_->Life.life = 0.0f;
    p_->MsgAvailable = 0;
    EXPECT_EQ(call("pm"), 0);
    EXPECT_EQ(p_->MsgAvailable, 0);
    EXPECT_EQ(p_->MsgCallback, 42);
}

} // namespace
