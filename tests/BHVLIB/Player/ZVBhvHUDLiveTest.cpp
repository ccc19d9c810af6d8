// The HUD's radio monitor: a conversation of two talking heads from the open to the end
// reported to the level script, its voices started together, the speaker following the voice,
// the subtitles of the voices' time codes, the monitor's drawing, and the incoming-call icon.

// The animation header names the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_SD.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/MltTable.h"
#include "support/RandomState.h"
#include "support/RecordingAudContext.h"

using GM = ZVBhv_GameManager;
using Live = ZVBhv_HUDEx_Element_OrroLive;

namespace {

// Also keeps the resumes of paused voices.
class VoiceAud : public RecordingAudContext {
public:
    uint32_t PauseSound(unsigned h, int pause) override {
        calls.push_back(fakeCall("PauseSound", h, pause));
        return AUD_OK;
    }
};

// A full curve: the mouth opens wide for two seconds.
alignas(16) uint8_t gLipSync[20] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

constexpr int kVoice0 = 0, kVoice1 = 1, kNoVoice = 9;
constexpr int kMessageId = 7;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kSlot1 = 41, kSlot3 = 43, kSlot7 = 47, kSlot8 = 48, kSlot14 = 54;

class LiveTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        script_.playMessage = true;
        Load(script_);
        p_ = Player();
        p_->MsgCallback = kMessageId;
        p_->MsgFlags = 1;
        GdbBuilder db;
        db.index({{"V0", GDB_TYPE_SND}, {"V1", GDB_TYPE_SND}});
        db.load("V0", gdbSoundEntry(8)).load("V1", gdbSoundEntry(8));
        db_ = std::make_unique<TestDatabase>(db, &pool_);
        ASSERT_TRUE(db_->opened());
        ASSERT_EQ(qenSD_LoadData("V0", GDB_TYPE_SND, kVoice0), kVoice0);
        ASSERT_EQ(qenSD_LoadData("V1", GDB_TYPE_SND, kVoice1), kVoice1);
        // A face: eyelids on morphs 0 and 1, the mouth on 2.
        const int root = head_.node(0x10, -1, {0, 0, 0});
        head_.nodeAt(root).MorphTargetCount = 3;
        head_.model(0x90, root);
        head_.scene()->DefaultModel = 0;
        head_.finish();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::FX[1] = kSlot1;
        GM::FX[3] = kSlot3;
        GM::FX[7] = kSlot7;
        GM::FX[8] = kSlot8;
        GM::FX[14] = kSlot14;
        GM::TimeElapse = 0.0f;
        GM::HUDEx.OnStartGame();
        live_.OnStartGame(&GM::HUDEx);
    }
    void TearDown() override {
        live_.Init();
        live_.OnEndGame();
        GM::HUDEx.Comm.Init();
        GM::m_SubtitleBar.Clear();
        GM::TimeElapse = 0.0f;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        PlayerTest::TearDown();
        db_.reset();
    }

    void GiveLipSync(int index) {
        auto* s = static_cast<sGDBSND*>(qenSD_GetSndAt(index));
        s->lipSyncBytes = gLipSync;
        s->lipSyncRate = 10;
        s->lipSyncSize = sizeof gLipSync;
    }
    // Frames until the phase is reached (at most n); answers whether it was.
    bool RunTo(int phase, int n = 200) {
        for (int i = 0; i < n && live_.Phase != phase; ++i) {
            live_.OnUpdate(kDt);
        }
        return live_.Phase == phase;
    }
    // The script's (message id, ended) reports.
    std::vector<std::pair<uint32_t, uint32_t>> Reports() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < Data(script_.msgCount); ++i) {
            out.emplace_back(Data(script_.msgArgs + 8 * i), Data(script_.msgArgs + 8 * i + 4));
        }
        return out;
    }
    static float Morph(sQENOBJECT* o, int morph) {
        auto* d = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData.get());
        const int node = d->pScene->pModels[d->ActiveModel].Node;
        return static_cast<sDELMORNODEXFORM*>(d->pNodeXForms.get())[node].pMorphWeights[morph];
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    std::unique_ptr<TestDatabase> db_;
    DelMorRig head_;
    VoiceAud aud_;
    Live& live_ = GM::HUDEx.OrroLive;
    using Reported = std::vector<std::pair<uint32_t, uint32_t>>;
};

TEST_F(LiveTest, AConversationStartsBothVoicesInOneFrameAndReportsItsStartAndEnd) {
    live_.Open(head_.scene(), kVoice0, head_.scene(), kVoice1);
    EXPECT_EQ(live_.Phase, 1);
    EXPECT_TRUE(live_.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_EQ(Reports(), (Reported{{kMessageId, 0}}));
    ASSERT_TRUE(live_.Heads[0].Viewer.pObject && live_.Heads[1].Viewer.pObject);
    EXPECT_EQ(live_.Heads[1].Viewer.Fov, 0.4f);
    EXPECT_EQ(live_.Heads[1].Viewer.CameraPosition.z, 16.12f);

    // Fading in: nothing plays until the monitor is fully shown.
    live_.OnUpdate(0.5f);
    EXPECT_EQ(live_.Phase, 1);
    EXPECT_EQ(live_.Speaker, 0); // the script's flag puts the first head forward
    EXPECT_TRUE(aud_.basicPlays.empty());
    ASSERT_TRUE(RunTo(3));
    ASSERT_EQ(aud_.basicPlays.size(), 2u);
    for (int h = 0; h < 2; ++h) {
        const AUD_BASIC_SOUND& b = aud_.basicPlays[size_t(h)];
        EXPECT_EQ(b.sound.get(), qenSD_GetSndAt(h)) << h;
        EXPECT_EQ(b.flags & 0x0C200000u, 0x0C200000u) << h;
        EXPECT_EQ(b.callbackMask & 8u, 8u) << h;
        EXPECT_EQ(b.callback.get(), Live::pCallBack[h]) << h;
        EXPECT_EQ(b.volume, 1.0f) << h;
        EXPECT_EQ(b.pitch, 1.0f) << h;
    }
    EXPECT_EQ(aud_.Only("QuickPlay"),
              (std::vector<std::string>{fakeCall("QuickPlay", 1, 1), fakeCall("QuickPlay", 2, 1)}));

    // The second voice is not ready yet: neither is heard.
    aud_.status[1] = 1;
    aud_.status[2] = 0;
    for (int i = 0; i < 3; ++i) {
        live_.OnUpdate(kDt);
    }
    EXPECT_TRUE(aud_.Only("PauseSound").empty());
    // Once both exist, both start in the same frame.
    aud_.status[2] = 2;
    live_.OnUpdate(kDt);
    EXPECT_TRUE(aud_.Only("PauseSound").empty());
    live_.OnUpdate(kDt);
    EXPECT_EQ(aud_.Only("PauseSound"), (std::vector<std::string>{fakeCall("PauseSound", 1, 0),
                                                                 fakeCall("PauseSound", 2, 0)}));
    live_.OnUpdate(kDt);
    EXPECT_EQ(aud_.Only("PauseSound").size(), 2u);

    // One voice ending is not the end.
    aud_.status.erase(1);
    live_.OnUpdate(kDt);
    EXPECT_EQ(live_.Phase, 3);
    aud_.status.erase(2);
    live_.OnUpdate(kDt);
    EXPECT_EQ(live_.Phase, 4);
    // A second's hold, then the monitor closes, its voices stopped, and fades out.
    live_.OnUpdate(0.9f);
    EXPECT_EQ(live_.Phase, 4);
    live_.OnUpdate(0.2f);
    EXPECT_EQ(live_.Phase, 5);
    EXPECT_FALSE(live_.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_EQ(aud_.Only("Stop"),
              (std::vector<std::string>{fakeCall("Stop", 1), fakeCall("Stop", 2)}));
    EXPECT_EQ(live_.Heads[0].Viewer.State, 3);
    EXPECT_EQ(Reports().size(), 1u);
    GM::m_SubtitleBar.Display(nullptr, 0, 100.0f, 0xFFFFFFFFu, 255u, 1, 1, 0);
    ASSERT_TRUE(RunTo(0));
    EXPECT_EQ(live_.Alpha, 0.0f);
    EXPECT_EQ(Reports(), (Reported{{kMessageId, 0}, {kMessageId, 1}}));
    EXPECT_FALSE(GM::m_SubtitleBar.IsShowing());
}

TEST_F(LiveTest, HeadsLeftOutOrWithoutAVoiceAndACutShortConversation) {
    // One voice: only the first head, its voice heard as soon as it exists.
    live_.Open(head_.scene(), kVoice0, head_.scene(), -1);
    ASSERT_TRUE(RunTo(3));
    EXPECT_EQ(aud_.basicPlays.size(), 1u);
    aud_.status[1] = 1;
    live_.OnUpdate(kDt);
    live_.OnUpdate(kDt);
    EXPECT_EQ(aud_.Only("PauseSound"), (std::vector<std::string>{fakeCall("PauseSound", 1, 0)}));
    EXPECT_EQ(live_.Speaker, 0);

    // Hiding the HUD stops the voice at once and reports the end once.
    GM::HUDEx.Hide();
    EXPECT_EQ(aud_.Only("Stop"), (std::vector<std::string>{fakeCall("Stop", 1)}));
    EXPECT_EQ(live_.Phase, 0);
    GM::HUDEx.Hide();
    for (int i = 0; i < 10; ++i) {
        live_.OnUpdate(0.2f);
    }
    EXPECT_EQ(Reports(), (Reported{{kMessageId, 0}, {kMessageId, 1}}));

    // No voice at all: the start is reported, but nothing opens or runs.
    live_.Open(head_.scene(), -1, head_.scene(), -1);
    EXPECT_EQ(live_.Phase, 1);
    EXPECT_FALSE(live_.Flags & HUDEX_ELEMENT_OPEN);
    for (int i = 0; i < 10; ++i) {
        live_.OnUpdate(0.2f);
    }
    EXPECT_EQ(live_.Phase, 1);
    EXPECT_EQ(Reports().size(), 3u);

    // A new conversation ends the waiting one first; a voice the level does not have leaves
    // its head silent and finished, and a head without a scene speaks without a face.
    aud_.calls.clear();
    aud_.basicPlays.clear();
    live_.Open(nullptr, kNoVoice, nullptr, kVoice1);
    EXPECT_EQ(
        Reports(),
        (Reported{
            {kMessageId, 0}, {kMessageId, 1}, {kMessageId, 0}, {kMessageId, 1}, {kMessageId, 0}}));
    EXPECT_FALSE(live_.Heads[0].Viewer.pObject);
    EXPECT_FALSE(live_.Heads[1].Viewer.pObject);
    ASSERT_TRUE(RunTo(3));
    ASSERT_EQ(aud_.basicPlays.size(), 1u);
    EXPECT_EQ(aud_.basicPlays[0].sound.get(), qenSD_GetSndAt(kVoice1));
    const unsigned h = 2; // the recording context's handles go on counting
    aud_.status[h] = 1;
    live_.OnUpdate(kDt);
    live_.OnUpdate(kDt);
    EXPECT_EQ(aud_.Only("PauseSound"), (std::vector<std::string>{fakeCall("PauseSound", h, 0)}));
    aud_.status.erase(h);
    live_.OnUpdate(kDt);
    EXPECT_EQ(live_.Phase, 4);
}

TEST_F(LiveTest, TheTalkingHeadBecomesTheSpeakerMovesItsLipsAndBlinks) {
    GiveLipSync(kVoice1);
    // The heads' idle and talking animations, so that what they play can be read back; only
    // the heads are given them.
    anmbuild::Clip idle, talking;
    idle.id = 1;
    talking.id = 2;
    LoadedAnimPackage anims(anmbuild::clipPackage({idle, talking}), &pool_);
    ASSERT_NE(anims.get(), nullptr);
    GM::ANIM[0] = anims.get();
    live_.Open(head_.scene(), kVoice0, head_.scene(), kVoice1);
    GM::ANIM[0] = nullptr;
    ASSERT_TRUE(RunTo(3));
    aud_.status[1] = 1;
    aud_.status[2] = 1;
    live_.OnUpdate(kDt);
    EXPECT_EQ(live_.Speaker, 0);
    live_.OnUpdate(kDt);
    // The second head talks: it takes the monitor, which brightens for 0.3 s.
    EXPECT_EQ(live_.Speaker, 1);
    EXPECT_FLOAT_EQ(live_.SwitchGlow, 0.3f);
    EXPECT_GT(live_.MouthLevel, 0.0001f);
    EXPECT_EQ(Morph(live_.Heads[1].Viewer.pObject, 2), live_.MouthLevel);
    EXPECT_EQ(Morph(live_.Heads[0].Viewer.pObject, 2), 0.0f);
    live_.OnUpdate(kDt);
    EXPECT_FLOAT_EQ(live_.SwitchGlow, 0.3f - kDt);
    // 0.3 s of frames: the talker loops its talking animation, the silent one its idle one.
    for (int i = 0; i < 15; ++i) {
        live_.OnUpdate(kDt);
    }
    EXPECT_EQ(live_.Heads[1].CurrentAnim, -1);
    EXPECT_EQ(live_.Heads[0].CurrentAnim, -1);
    live_.OnUpdate(kDt);
    live_.OnUpdate(kDt);
    EXPECT_EQ(live_.Heads[1].CurrentAnim, 2);
    EXPECT_EQ(live_.Heads[0].CurrentAnim, 1);
    // The talking loop runs for a random 4 to 8 seconds.
    ASSERT_NE(live_.Heads[1].pAnim, nullptr);
    const float talk = delmoranmSysGetDuration(live_.Heads[1].pAnim);
    EXPECT_GE(talk, 4.0f);
    EXPECT_LT(talk, 8.0f);

    // A blink: both eyelids follow half a sine over the blink's length, from one draw each of
    // its length and of the wait after it.
    const RandomState before = RandomState::Now();
    const float r1 = mthRand(), r2 = mthRand();
    before.Restore();
    live_.BlinkWait = 0.0f;
    live_.BlinkLeft = 0.0f;
    live_.Heads[0].VoiceIndex = -1; // one head, so the shared timers advance once
    aud_.status.erase(1);
    live_.OnUpdate(kDt);
    const float duration = r1 * 0.5f + 0.1f;
    EXPECT_FLOAT_EQ(live_.BlinkDuration, duration);
    EXPECT_FLOAT_EQ(live_.BlinkWait, duration + r2 * (5.0f - duration));
    EXPECT_FLOAT_EQ(live_.BlinkLeft, duration - kDt);
    EXPECT_EQ(Morph(live_.Heads[1].Viewer.pObject, 0), 0.0f); // sin 0 at its start
    live_.OnUpdate(kDt);
    const float s = std::sin(kDt / duration * 3.14159265f);
    EXPECT_NEAR(Morph(live_.Heads[1].Viewer.pObject, 0), s, 1e-5f);
    EXPECT_NEAR(Morph(live_.Heads[1].Viewer.pObject, 1), s, 1e-5f);
    // The voices belong to the level: its end leaves no head holding one.
    live_.OnEndGame();
    EXPECT_EQ(live_.Heads[1].pVoice, nullptr);
}

TEST_F(LiveTest, TheVoicesTimeCodesShowTheirTextInTheHeadsColour) {
    MltTable comm({"first", "second"});
    GM::pLevelCOMMlt = comm;
    GM::GameData.Subtitles = 1;
    struct Case {
        AUD_CALLBACK callback;
        uint32_t id;
        float time;
        const char* shows; // null: nothing
        uint32_t colour;
    } cases[] = {
        {Live::OrroCB, 1, 2.0f, "second", gSubtitleColor[4]},
        {Live::TavrienCB, 0, 2.0f, "first", gSubtitleColor[5]},
        {Live::TavrienCB, 40, 2.0f, "???", gSubtitleColor[5]}, // beyond the table
        {Live::OrroCB, 0, NAN, nullptr, 0},
        {Live::OrroCB, 0, -1.0f, nullptr, 0},
    };
    for (const Case& c : cases) {
        GM::m_SubtitleBar.Clear();
        alignas(16) uint32_t record[4] = {c.id, 0, 0, 0};
        std::memcpy(&record[3], &c.time, sizeof c.time);
        EXPECT_EQ(c.callback(AUD_CALLBACK_TIMECODE, hostAddr(record), nullptr), 1u);
        ASSERT_EQ(GM::m_SubtitleBar.IsShowing() != 0, c.shows != nullptr) << c.id;
        if (c.shows) {
            EXPECT_STREQ(GM::m_SubtitleBar.Page(0), c.shows);
            EXPECT_EQ(GM::m_SubtitleBar.Colour, c.colour);
            EXPECT_EQ(GM::m_SubtitleBar.Priority, 4);
        }
    }
    // Other reasons show nothing.
    GM::m_SubtitleBar.Clear();
    alignas(16) uint32_t record[4] = {0, 0, 0, 0x40000000u};
    EXPECT_EQ(Live::OrroCB(AUD_CALLBACK_FINISHED, hostAddr(record), nullptr), 1u);
    EXPECT_FALSE(GM::m_SubtitleBar.IsShowing());
    GM::GameData.Subtitles = 0;
    GM::pLevelCOMMlt = nullptr;
}

TEST_F(LiveTest, TheMonitorDrawsItsFrameScanLineGlowAndStatic) {
    FakeGfxContext gfx;
    const auto rect = [](int slot, int region, int x, int y, int w, int h, int flags = 0) {
        return fakeCall("Draw2DTextRectReg", slot, region, x, y, w, h, (signed char)flags, 0.0f);
    };
    const auto draw = [&](float alpha) {
        live_.Alpha = alpha;
        gfx.clear();
        live_.OnAfterDraw();
        std::vector<std::string> out;
        for (const std::string& c : gfx.calls()) {
            if (c.rfind("Draw2DTextRectReg", 0) == 0 || c.rfind("Set2DColor", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    };
    GM::TimeElapse = 0.1f;
    Live::fade = 0.0f;
    // The scan line runs down and wraps from the bottom to the top.
    struct Case {
        float from;
        int y;
    } lines[] = {{0.0f, 19 + 4}, {0.9f, 19 + 134}, {0.99f, 19}};
    for (const Case& c : lines) {
        Live::BarraLine = c.from;
        const auto calls = draw(1.0f);
        ASSERT_EQ(calls.size(), 8u);
        EXPECT_EQ(calls[2], rect(kSlot1, 25, 64, 49, 18, 85, 8));
        EXPECT_EQ(calls[3], rect(kSlot1, 25, 130, 49, 18, 85, 4));
        EXPECT_EQ(calls[4], rect(kSlot1, 25, 64, c.y, 83, 15)) << c.from;
    }
    // The frame, the scan line and the static stay inside the monitor.
    EXPECT_EQ(std::count(gfx.calls().begin(), gfx.calls().end(),
                         fakeCall("SetClipRect", 64, 49, 64 + 83, 49 + 85)),
              1);
    // The glow: brighter while the speaker changes, else flickering.
    live_.SwitchGlow = 0.2f;
    Live::fade = 0.0f;
    EXPECT_EQ(draw(0.5f)[1], fakeCall("Set2DColor", 0x4DA9FF00u + 127u / 5u));
    EXPECT_EQ(draw(0.5f)[5], fakeCall("Set2DColor", 0x4DA9FF00u + 177u));
    EXPECT_EQ(draw(1.0f)[5], fakeCall("Set2DColor", 0x4DA9FFFFu));
    live_.SwitchGlow = 0.0f;
    Live::fade = 1.9f;
    const float fade = 1.9f + 0.1f;
    const float f =
        (std::cos(0.186f * fade) * std::cos(0.42f * fade) * std::sin(0.12f * fade) + 1.0f) * 0.5f;
    const uint32_t glow = uint32_t(((1.0f - f) * 76.5f + 90.0f) * 127.0f / 255.0f);
    EXPECT_EQ(draw(0.5f)[5], fakeCall("Set2DColor", 0x4DA9FF00u + glow));

    // The static: a picture, its flips and its offset from the table's draws, in that order.
    const RandomState before = RandomState::Now();
    const float pick = mthRand();
    int flips = 0;
    for (int bit : {1, 2, 8, 4}) {
        flips |= mthRand() > 0.5f ? bit : 0;
    }
    const int ox = mthIRand() % 9, oy = mthIRand() % 9;
    before.Restore();
    const auto calls = draw(1.0f);
    EXPECT_EQ(calls[6], rect(pick > 0.5f ? kSlot7 : kSlot8, 0, 64 - ox, 49 - oy, 93, 95, flips));
}

TEST_F(LiveTest, TheIncomingCallPulsesWithGameTimeAndAConversationShowsItSteady) {
    FakeGfxContext gfx;
    ZVBhv_HUDEx_Element_Comm& comm = GM::HUDEx.Comm;
    const auto colour = [&] {
        gfx.clear();
        comm.OnAfterDraw();
        EXPECT_EQ(gfx.calls().back(), fakeCall("Draw2DTextRectReg", kSlot14, 27, 45, 112, -3, -3,
                                               (signed char)0, 0.0f));
        return gfx.calls().front();
    };
    comm.Start(1);
    EXPECT_TRUE(comm.Flags & HUDEX_ELEMENT_OPEN);
    comm.OnUpdate(kDt);
    EXPECT_EQ(comm.Alpha, 1.0f); // at once
    comm.Alpha = 0.8f;
    ZVBhv_HUDEx_Element_Comm::FlickTimer = 0.0f;
    GM::TimeElapse = 0.05f;
    const float a = 204.0f;
    EXPECT_EQ(colour(),
              fakeCall("Set2DColor", 0xFFFFFF00u + uint32_t(std::sin(1.0f) * a / 2 + a / 2)));
    EXPECT_EQ(colour(),
              fakeCall("Set2DColor", 0xFFFFFF00u + uint32_t(std::sin(2.0f) * a / 2 + a / 2)));
    // Paused: the pulse stands still.
    GM::TimeElapse = 0.0f;
    EXPECT_EQ(colour(), colour());
    EXPECT_FLOAT_EQ(ZVBhv_HUDEx_Element_Comm::FlickTimer, 2.0f);
    comm.Start(2);
    EXPECT_EQ(colour(), fakeCall("Set2DColor", 0xFFFFFFFFu));
    // The monitor closing takes the icon with it; another type is not a call.
    live_.Close();
    EXPECT_FALSE(comm.Flags & HUDEX_ELEMENT_OPEN);
    comm.Init();
    comm.Start(3);
    EXPECT_FALSE(comm.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_FALSE(comm.CommFlags & 1u);
}

TEST_F(LiveTest, TheScriptsLiveMessageOpensTheMonitorWithTheLevelsHeadsAndTheIcon) {
    GM::OBJECT[ZVBHV_GM_OBJECT_HEAD0] = head_.scene();
    GM::OBJECT[ZVBHV_GM_OBJECT_HEAD1] = nullptr;
    p_->MsgFlags = 0x6;
    EXPECT_EQ(zvbhlPlayMessageCB(kVoice1, kVoice0, -1, 0, 0x3, 12), 1);
    EXPECT_EQ(p_->MsgFlags, 0x7u);
    EXPECT_EQ(p_->MsgCallback, 12);
    EXPECT_EQ(live_.Phase, 1);
    EXPECT_EQ(live_.Heads[0].VoiceIndex, kVoice1);
    EXPECT_EQ(live_.Heads[1].VoiceIndex, kVoice0);
    EXPECT_TRUE(live_.Heads[0].Viewer.pObject);
    EXPECT_FALSE(live_.Heads[1].Viewer.pObject);
    EXPECT_EQ(GM::HUDEx.Comm.Type, 2);
    EXPECT_TRUE(GM::HUDEx.Comm.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_EQ(Reports(), (Reported{{12, 0}}));

    // A message with the player's voice goes to the player's record and leaves the monitor
    // alone: it waits for the message button; an immediate one plays on its own after a short
    // delay and lights the incoming call.
    GM::HUDEx.Comm.Init();
    p_->MsgAvailable = 0;
    EXPECT_EQ(zvbhlPlayMessageCB(kVoice0, -1, kVoice1, 0, 0x2, 13), 1);
    EXPECT_EQ(p_->MsgFlags, 0x6u);
    EXPECT_EQ(p_->MsgVoiceA, kVoice0);
    EXPECT_EQ(p_->MsgVoiceB, -1);
    EXPECT_EQ(p_->MsgVoicePlayer, kVoice1);
    EXPECT_EQ(p_->MsgAvailable, 1);
    EXPECT_FLOAT_EQ(p_->MsgTimer, 15.0f);
    EXPECT_FALSE(GM::HUDEx.Comm.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_EQ(zvbhlPlayMessageCB(-1, kVoice0, kVoice1, 1, 0, 13), 1);
    EXPECT_EQ(p_->MsgVoiceA, -1);
    EXPECT_EQ(p_->MsgVoiceB, kVoice0);
    EXPECT_EQ(p_->MsgAvailable, 2);
    EXPECT_FLOAT_EQ(p_->MsgTimer, 0.75f);
    EXPECT_EQ(GM::HUDEx.Comm.Type, 1);
    EXPECT_TRUE(GM::HUDEx.Comm.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_EQ(live_.Heads[0].VoiceIndex, kVoice1);
    EXPECT_EQ(Reports().size(), 1u);
    // A dead player hears nothing more.
    live_.Init();
    const float life = p_->Life.life;
    p_->Life.life = 0.0f;
    EXPECT_EQ(zvbhlPlayMessageCB(kVoice0, kVoice1, -1, 1, 0, 14), 0);
    EXPECT_EQ(zvbhlPlayMessageCB(kVoice1, kVoice1, kVoice0, 0, 0, 14), 0);
    EXPECT_EQ(live_.Phase, 0);
    EXPECT_EQ(p_->MsgCallback, 13);
    EXPECT_EQ(p_->MsgVoicePlayer, kVoice1);
    EXPECT_EQ(p_->MsgAvailable, 2);
    p_->Life.life = life;
    GM::OBJECT[ZVBHV_GM_OBJECT_HEAD0] = nullptr;
}

} // namespace
