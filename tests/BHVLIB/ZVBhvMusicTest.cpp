#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Music.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/MltTable.h"
#include "support/BhvFixture.h"
#include "support/GameManagerFakes.h"
#include "support/RecordingAudContext.h"
#include "support/ScriptAssembler.h"
#include "support/TraceRecorder.h"

using namespace vsm;
using GM = ZVBhv_GameManager;

namespace {

// Handles of the tracks the tests give the music: warning cue, alert, two calm tracks.
constexpr uint32_t kWarning = 101, kAlertTrack = 103, kCalm = 104, kOther = 107;

std::vector<std::pair<uint32_t, uint32_t>> gEvents;

int RecordEvent(QEN_EVENT event, sQENOBJECT*, sQENOBJECT*, uint32_t hi, uint32_t) {
    gEvents.push_back({uint32_t(event), hi});
    return 1;
}

} // namespace

class MusicTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        ZVBhv_FrontEndManager::bPlayedLegalMovie = 1;
        ZVBhv_Music::m_SFlags = 0;
        GM::Music = ZVBhv_Music{};
        GM::GameData.Subtitles = 1;
        ZVBhv_SecurityManager::m_GlobalAlertLevelEx = 0;
        gEvents.clear();
    }
    void TearDown() override {
        ZVBhv_FrontEndManager::bPlayedLegalMovie = 0;
        ZVBhv_Music::m_SFlags = 0;
        GM::Music = ZVBhv_Music{};
        qenVSSvc_SetLevel({});
        rig_.reset();
        BhvTest::TearDown();
    }
    // A started level whose tracks are in their slots, the music switched on and at full
    // master volume after its first update.
    ZVBhv_Music& Playing() {
        m_.OnStartGame();
        m_.TrackSound[1] = kWarning;
        m_.TrackSound[3] = kAlertTrack;
        m_.TrackSound[4] = kCalm;
        m_.TrackSound[7] = kOther;
        m_.StartMusic(1);
        m_.OnUpdate(0.0f);
        m_.MasterVolume = m_.TargetMasterVolume;
        aud_.calls.clear();
        return m_;
    }
    void Alert(int level) { ZVBhv_SecurityManager::m_GlobalAlertLevelEx = level; }
    // The default frame makes every 3-second fade step (1/8) exact.
    void Run(float seconds, float dt = 0.375f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
            m_.OnUpdate(dt);
        }
    }
    float Volume(uint32_t handle) { return aud_.volume[handle]; }

    GameManagerRecorder rec_;
    RecordingAudContext aud_;
    ZVBhv_Music& m_ = GM::Music;
    std::unique_ptr<ScriptRig> rig_;
};

TEST_F(MusicTest, WithoutMusicDataNothingSoundsButTheAlarmLogicRuns) {
    m_.OnStartGame();
    for (uint32_t h : m_.TrackSound) {
        EXPECT_EQ(h, 0u);
    }
    m_.StartMusic(1);
    Alert(1);
    m_.OnUpdate(0.1f);
    EXPECT_EQ(m_.State, 3u);
    EXPECT_EQ(m_.AlertLevel, 1);
    EXPECT_TRUE(aud_.calls.empty());
}

// The script is asked for slots 11 down to 1; only a named slot gets a sound, made as a
// music sound that does not destroy itself; the end of the level destroys it. A level after
// SSetNoMusic loads no sound and its update does nothing.
TEST_F(MusicTest, GetMusicDataFillsTheNamedSlotsUnlessMusicIsOff) {
    ScriptAssembler a;
    const uint32_t count = a.dataWord(0);
    const uint32_t log = a.dataWord(0);
    for (int i = 1; i < 16; ++i) {
        a.dataWord(0);
    }
    const char demo[] = "DEMO";
    const uint32_t name = a.dataBytes(demo, sizeof demo);
    a.label("music").enter();
    a.pushData(log).pushData(count).op(LDI).pushi(4).op(MULI).op(ADDPI);
    a.op16(PUSHFRAME, 8).op(LDI).op(STIV);
    a.pushData(count).pushData(count).op(LDI).op(INCI).op(STIV);
    a.op16(PUSHFRAME, 8).op(LDI).pushi(4).op(SUBI).jump(JNZ, "none");
    a.pushData(name).op(SETRET).leave();
    a.label("none").pushi(0).op(SETRET).leave();
    a.exportCode("GetMusicData", "music");
    rig_ = std::make_unique<ScriptRig>(a.build());
    qenVSSvc_SetLevel({rig_->engine, rig_->thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    auto data = [&](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, rig_->thread->dataBase + offset, sizeof v);
        return v;
    };

    m_.PendingIndex = 7; // left by the level before
    m_.OnStartGame();
    EXPECT_EQ(m_.PendingIndex, uint32_t(ZVBHV_MUSIC_COUNT));
    ASSERT_EQ(data(count), 11u);
    for (uint32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(data(log + 4 * i), 11 - i);
    }
    ASSERT_EQ(aud_.created.size(), 1u);
    AUD_BASIC_SOUND defaults;
    aud_.InitSoundStruct(&defaults);
    EXPECT_EQ(aud_.created[0].volume, 1.0f);
    EXPECT_EQ(aud_.created[0].pitch, defaults.pitch);
    EXPECT_EQ(aud_.created[0].priority, defaults.priority);
    EXPECT_EQ(aud_.created[0].flags & (AUD_FLAG_MUSIC | AUD_FLAG_SELF_DESTROY), AUD_FLAG_MUSIC);
    for (uint32_t slot = 0; slot < ZVBHV_MUSIC_COUNT; ++slot) {
        EXPECT_EQ(m_.TrackSound[slot], slot == 4 ? 1u : 0u);
    }
    EXPECT_EQ(m_.Flags, uint32_t(ZVBHV_MUSIC_FLAG_FIRSTUPDATE));
    EXPECT_EQ(m_.MuteCount, 1u);
    m_.OnEndGame();
    EXPECT_EQ(aud_.Only("Destroy"), std::vector<std::string>{"Destroy(1)"});
    EXPECT_EQ(m_.TrackSound[4], 0u);

    ZVBhv_Music::SSetNoMusic();
    aud_.created.clear();
    rec_.log.clear();
    m_.OnStartGame();
    EXPECT_TRUE(aud_.created.empty());
    EXPECT_EQ(m_.Flags, uint32_t(ZVBHV_MUSIC_FLAG_NOMUSIC | ZVBHV_MUSIC_FLAG_FIRSTUPDATE));
    Alert(1);
    m_.OnUpdate(0.1f);
    EXPECT_EQ(m_.AlertLevel, 0);
}

// Switched on before the first update, the track starts at that update (looping, at the track
// volume times the master volume); switched on later it starts at once; the warning cue plays
// once. Before the start-up legal movie nothing plays.
TEST_F(MusicTest, StartingWaitsForTheFirstUpdateAndForTheLegalMovie) {
    for (uint32_t legal : {1u, 0u}) {
        SCOPED_TRACE(legal);
        ZVBhv_FrontEndManager::bPlayedLegalMovie = legal;
        m_ = ZVBhv_Music{};
        aud_.calls.clear();
        m_.OnStartGame();
        m_.TrackSound[1] = kWarning;
        m_.TrackSound[4] = kCalm;
        m_.StartMusic(1);
        EXPECT_EQ(m_.Flags & 0xF0u, 0xD0u);
        EXPECT_TRUE(aud_.calls.empty());
        m_.OnUpdate(0.5f);
        std::vector<std::string> plays;
        if (legal) {
            plays = {"Play(104, -1)"};
        }
        EXPECT_EQ(aud_.Only("Play"), plays);
        EXPECT_EQ(m_.Flags & 0xC0u, 0u);
        Alert(-1);
        m_.OnUpdate(0.5f);
        if (legal) {
            plays.push_back("Play(101, 0)");
        }
        EXPECT_EQ(aud_.Only("Play"), plays);
        Alert(0);
    }
    // The master volume has moved 0.25 towards its maximum by the first two updates.
    EXPECT_FLOAT_EQ(m_.MasterVolume, 0.5f);

    // Never switched on, the level's alarm plays neither its cue nor a track.
    ZVBhv_FrontEndManager::bPlayedLegalMovie = 1;
    m_ = ZVBhv_Music{};
    aud_.calls.clear();
    m_.OnStartGame();
    m_.TrackSound[1] = kWarning;
    m_.TrackSound[3] = kAlertTrack;
    m_.TrackSound[4] = kCalm;
    m_.OnUpdate(0.5f);
    Alert(-1);
    m_.OnUpdate(0.5f);
    Alert(1);
    m_.OnUpdate(0.5f);
    EXPECT_TRUE(aud_.Only("Play").empty());
    Alert(0);
}

// An alarm starts the alert track; a second alarm level keeps it; the end of the alarm fades
// the alert track out over 3 s and then the calm track in over 3 s.
TEST_F(MusicTest, AnAlarmPlaysTheAlertTrackAndFadesBackToTheCalmTrack) {
    Playing();
    const float master = m_.MasterVolume;
    Alert(1);
    m_.OnUpdate(0.25f);
    EXPECT_EQ(aud_.calls, (std::vector<std::string>{"Stop(104)", fakeCall("Volume", 103u, master),
                                                    "Play(103, -1)"}));
    EXPECT_EQ(m_.State, 3u);
    Alert(2);
    aud_.calls.clear();
    Run(1.0f);
    EXPECT_TRUE(aud_.Only("Stop").empty());
    EXPECT_TRUE(aud_.Only("Play").empty());

    Alert(0);
    struct Step {
        float at;
        uint32_t handle;
        float volume;
    } steps[] = {{0.0f, kAlertTrack, 1.0f},
                 {1.5f, kAlertTrack, 0.5f},
                 {3.0f, kCalm, 0.0f},
                 {4.5f, kCalm, 0.5f},
                 {6.0f, kCalm, 1.0f}};
    float now = 0.0f;
    m_.OnUpdate(0.375f);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        Run(s.at - now);
        now = s.at;
        EXPECT_NEAR(Volume(s.handle), s.volume * master, 1e-4f);
    }
    EXPECT_EQ(aud_.Only("Play"), std::vector<std::string>{"Play(104, -1)"});
    EXPECT_EQ(aud_.Only("Stop"), std::vector<std::string>{"Stop(103)"});
    EXPECT_EQ(m_.Flags & 0xFu, 0u);
}

// Warnings play the cue in place of the calm track; when they end, the calm track comes
// back from silence.
TEST_F(MusicTest, WarningsPlayTheCueAndTheCalmTrackFadesBackIn) {
    Playing();
    Alert(-1);
    m_.OnUpdate(0.25f);
    EXPECT_EQ(aud_.Only("Play"), std::vector<std::string>{"Play(101, 0)"});
    EXPECT_EQ(m_.State, 2u);
    Alert(0);
    aud_.calls.clear();
    m_.OnUpdate(0.25f);
    EXPECT_EQ(aud_.Only("Stop"), std::vector<std::string>{"Stop(101)"});
    EXPECT_EQ(aud_.Only("Play"), std::vector<std::string>{"Play(104, -1)"});
    EXPECT_EQ(m_.Flags & 0xFu, uint32_t(ZVBHV_MUSIC_FLAG_FADEIN));
    Run(1.5f);
    EXPECT_NEAR(Volume(kCalm), 0.5f * m_.MasterVolume, 1e-4f);
}

TEST_F(MusicTest, SetMusicIndexSwitchesWhenCalmAndWaitsForTheEndOfAnAlarm) {
    // The current index, and an index past the slots, change nothing.
    Playing();
    TraceRecorder trace;
    m_.SetMusicIndex(4);
    m_.SetMusicIndex(12);
    EXPECT_EQ(m_.PendingIndex, 12u);
    EXPECT_EQ(m_.Flags & 0xFu, 0u);
    EXPECT_EQ(trace.count("track 12"), 1);

    // Calm: the track fades out over 3 s, then the new one starts and fades in.
    m_.SetMusicIndex(7);
    EXPECT_EQ(m_.PendingIndex, 7u);
    m_.SetMusicIndex(7);
    EXPECT_EQ(m_.Flags & 0xFu, uint32_t(ZVBHV_MUSIC_FLAG_FADEOUT));
    m_.TrackFade = 1.0f;
    Run(1.5f);
    EXPECT_NEAR(Volume(kCalm), 0.5f * m_.MasterVolume, 1e-4f);
    EXPECT_TRUE(aud_.Only("Play").empty());
    Run(1.5f);
    EXPECT_EQ(aud_.Only("Play"), std::vector<std::string>{"Play(107, -1)"});
    EXPECT_EQ(m_.MusicIndex, 7u);
    EXPECT_EQ(m_.PendingIndex, 12u);
    EXPECT_EQ(m_.Flags & 0xFu, uint32_t(ZVBHV_MUSIC_FLAG_FADEIN));

    // During an alarm the index is only noted; the calm track after the alarm is the new one.
    Run(3.0f);
    Alert(1);
    m_.OnUpdate(0.25f);
    m_.SetMusicIndex(4);
    EXPECT_EQ(m_.MusicIndex, 4u);
    EXPECT_EQ(m_.PendingIndex, 12u);
    Alert(0);
    aud_.calls.clear();
    Run(3.5f);
    EXPECT_EQ(aud_.Only("Play"), std::vector<std::string>{"Play(104, -1)"});
}

// A calm track chosen while calm and overtaken by an alarm plays after the alarm, and the
// level record then names it, not a stale pending index.
TEST_F(MusicTest, AnAlarmTakesOverAPendingTrack) {
    Playing();
    m_.SetMusicIndex(7);
    Alert(1);
    m_.OnUpdate(0.25f);
    EXPECT_EQ(m_.MusicIndex, 7u);
    EXPECT_EQ(m_.PendingIndex, 12u);
    m_.SetMusicIndex(4);
    EXPECT_EQ(m_.MusicIndex, 4u);
}

// The master volume moves at 0.5/s towards 0.75, 0.1 while any mute request remains, and 0
// when stopped, where the music stops and its flags clear.
TEST_F(MusicTest, TheMasterVolumeFollowsNestedMutesAndStops) {
    m_.OnStartGame();
    m_.TrackSound[4] = kCalm;
    m_.StartMusic(1);
    m_.OnUpdate(0.0f);
    struct Step {
        void (*act)(ZVBhv_Music&);
        float seconds;
        float master;
    } steps[] = {
        {nullptr, 0.5f, 0.25f},
        {nullptr, 1.0f, 0.75f},
        {[](ZVBhv_Music& m) { m.SetMusicMute(1); }, 0.5f, 0.5f},
        {[](ZVBhv_Music& m) { m.SetMusicMute(1); }, 1.0f, 0.1f},
        {[](ZVBhv_Music& m) { m.SetMusicMute(0); }, 1.0f, 0.1f},
        {[](ZVBhv_Music& m) { m.SetMusicMute(0); }, 0.5f, 0.35f},
        {[](ZVBhv_Music& m) { m.SetMusicMute(0); }, 1.0f, 0.75f},
        {[](ZVBhv_Music& m) { m.StopMusic(0); }, 1.0f, 0.25f},
    };
    for (const Step& s : steps) {
        if (s.act) {
            s.act(m_);
        }
        Run(s.seconds, 0.25f);
        EXPECT_NEAR(m_.MasterVolume, s.master, 1e-4f);
        EXPECT_NEAR(Volume(kCalm), s.master, 1e-4f);
    }
    EXPECT_EQ(m_.MuteCount, 1u);
    EXPECT_TRUE(aud_.Only("Stop").empty());
    Run(0.5f, 0.25f);
    EXPECT_EQ(m_.MasterVolume, 0.0f);
    EXPECT_EQ(m_.Flags, 0u);
    EXPECT_EQ(aud_.Only("Stop"), std::vector<std::string>{"Stop(104)"});
}

// Stopping at once silences the track and clears every flag, a pending switch included; the
// pending index itself stays for the level record.
TEST_F(MusicTest, StopMusicNowClearsEveryFlagButKeepsThePendingIndex) {
    Playing();
    m_.SetMusicIndex(7);
    m_.StopMusic(1);
    EXPECT_EQ(m_.Flags, 0u);
    EXPECT_EQ(m_.MasterVolume, 0.0f);
    EXPECT_EQ(m_.TargetMasterVolume, 0.0f);
    EXPECT_EQ(m_.PendingIndex, 7u);
    EXPECT_EQ(aud_.calls, (std::vector<std::string>{"Volume(104, 0)", "Stop(104)"}));
    // Switched on again, it starts the calm track at once.
    aud_.calls.clear();
    m_.StartMusic(1);
    EXPECT_EQ(aud_.Only("Play"), std::vector<std::string>{"Play(104, -1)"});
}

// The voice natives: the engine's blocks marked as voices with the music's callback (finished
// and time code), the music ducked before the voice starts.
TEST_F(MusicTest, VoiceNativesDuckTheMusicAndCallBackWithTheirObject) {
    sQENOBJECT* speaker = Object(1);
    Attach(speaker, ZVBhv_Basic::UCID);
    speaker->pBehaviour->pEventFnc = &RecordEvent;
    m_.OnStartGame();
    uint32_t muteAtPlay = 0;
    aud_.onPlay = [&] { muteAtPlay = m_.MuteCount; };
    MTH_VECTOR3 at{1, 2, 3};
    // The voice's sound is the shared-data entry the script names (any arena address will do).
    void* const voice = speaker;
    qenEngine->pSharedData[0] = voice;

    EXPECT_EQ(zvbhvVoicePlay(0, 2, 0.5f, 1.0f, 0), 1u);
    EXPECT_EQ(muteAtPlay, 2u);
    EXPECT_EQ(zvbhvVoicePlayEvent(0, 2, 0.5f, 1.0f, 0, speaker), 2u);
    EXPECT_EQ(zvbhvVoicePlayPos(0, &at, 2, 0.5f, 1.0f, 20.0f, 0), 3u);
    EXPECT_EQ(zvbhvVoicePlayPosEvent(0, &at, 2, 0.5f, 1.0f, 20.0f, 0, speaker), 4u);
    EXPECT_EQ(muteAtPlay, 5u);
    ASSERT_EQ(aud_.basicPlays.size(), 2u);
    ASSERT_EQ(aud_.cakePlays.size(), 2u);
    AUD_BASIC_SOUND plain;
    aud_.InitSoundStruct(&plain);
    AUD_CAKE_SOUND cake;
    aud_.InitSoundStruct(&cake);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const AUD_BASIC_SOUND& b = aud_.basicPlays[i];
        EXPECT_EQ(b.flags, plain.flags | 0x88000008u);
        EXPECT_EQ(b.callbackMask, 10u);
        EXPECT_EQ(b.callback.get(), &ZVBhv_Music::MuteCallBack);
        EXPECT_EQ(b.callbackUser.get(), i ? speaker : nullptr);
        EXPECT_EQ(b.priority, 2);
        EXPECT_EQ(b.volume, 0.5f);
        EXPECT_EQ(static_cast<void*>(b.sound.get()), voice);
        const AUD_CAKE_SOUND& c = aud_.cakePlays[i];
        EXPECT_EQ(c.flags, cake.flags | 0x8000000u);
        EXPECT_EQ(c.callbackMask, 10u);
        EXPECT_EQ(c.callbackUser.get(), i ? speaker : nullptr);
        EXPECT_EQ(c.outerRadius, 20.0f);
        EXPECT_EQ(c.innerRadius, 2.0f);
        EXPECT_EQ(c.position.z, 3.0f);
        EXPECT_EQ(static_cast<void*>(c.sound.get()), voice);
    }
    qenEngine->pSharedData[0] = nullptr;

    // A time code shows its subtitle; the end sends event 33 with the value and gives the
    // mute request back.
    const uint32_t record[4] = {42, 0, 0, Bits(2.5f)};
    std::vector<std::string> texts(43, "unused");
    texts[42] = "Line 42";
    MltTable lines(texts);
    sGDBMLT* const saved = ZVBhv_GameManager::pLevelIGMlt;
    ZVBhv_GameManager::pLevelIGMlt = lines;
    SubtitleBar& bar = ZVBhv_GameManager::m_SubtitleBar;
    bar.Clear();
    EXPECT_EQ(ZVBhv_Music::MuteCallBack(AUD_CALLBACK_TIMECODE, hostAddr(record), speaker), 0u);
    ZVBhv_GameManager::pLevelIGMlt = saved;
    // The bar shows the line for the time, in the colours, with the priority.
    EXPECT_STREQ(bar.Page(0), "Line 42");
    EXPECT_EQ(bar.Duration, 2.5f);
    EXPECT_EQ(bar.Colour, 0xFFFFFFFFu);
    EXPECT_EQ(bar.Colour2, 255u);
    EXPECT_EQ(bar.Priority, 3);
    bar.Clear();
    EXPECT_EQ(m_.MuteCount, 5u);
    EXPECT_EQ(ZVBhv_Music::MuteCallBack(AUD_CALLBACK_FINISHED, 4, speaker), 0u);
    EXPECT_EQ(gEvents, (std::vector<std::pair<uint32_t, uint32_t>>{{33u, 4u}}));
    EXPECT_EQ(ZVBhv_Music::MuteCallBack(AUD_CALLBACK_FINISHED, 1, nullptr), 0u);
    EXPECT_EQ(gEvents.size(), 1u);
    EXPECT_EQ(m_.MuteCount, 3u);
    // Without subtitles the time code shows nothing.
    GM::GameData.Subtitles = 0;
    ZVBhv_Music::MuteCallBack(AUD_CALLBACK_TIMECODE, hostAddr(record), nullptr);
    EXPECT_FALSE(bar.IsShowing());

    // Without a sound driver no voice plays, none answers a handle and the music stays up.
    cAUDCONTEXT* const driver = pAudContext;
    pAudContext = nullptr;
    EXPECT_EQ(zvbhvVoicePlay(0, 2, 0.5f, 1.0f, 0), 0u);
    EXPECT_EQ(zvbhvVoicePlayEvent(0, 2, 0.5f, 1.0f, 0, speaker), 0u);
    EXPECT_EQ(zvbhvVoicePlayPos(0, &at, 2, 0.5f, 1.0f, 20.0f, 0), 0u);
    EXPECT_EQ(zvbhvVoicePlayPosEvent(0, &at, 2, 0.5f, 1.0f, 20.0f, 0, speaker), 0u);
    pAudContext = driver;
    EXPECT_EQ(m_.MuteCount, 3u);
}
