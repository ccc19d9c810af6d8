// The player's sounds: the cues and what they give the audio context, the effect queue and the
// voice slot, the listener, and footsteps chosen by the floor under each foot with their
// footprints and noise.

#include <gtest/gtest.h>

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"
#include "support/PlayerRigFigure.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

using namespace anmbuild;

namespace {

// The sound table's records: a played block names its type by its place here.
sGDBSND gSounds[PLR_SND_COUNT];
sGDBSND gGrapple;

constexpr uint32_t kHead = 0x40000000; // the defaults' self-destroy flag
constexpr uint32_t kNoPos = 0x40000, kNoRooms = 0x200000, kVoice = 0x8000000;

// The first sound of each surface's footstep pair, as the surface table reads.
constexpr int kPair[42] = {12, 12, 12, 12, 2,  12, 2,  4,  4,  8,  6,  6,  10, 12,
                           22, 16, 26, 28, 26, 26, 26, 28, 0,  14, 14, 6,  20, 22,
                           12, 12, 12, 12, 24, 30, 32, 32, 34, 34, 12, 32, 0,  36};

struct Played {
    int type; // -1: not from the table
    float pitch, volume;
    int loops;
    uint32_t flags;
};

// A graphics context whose map slots have chosen surfaces.
class SurfaceGfx : public FakeGfxContext {
public:
    int GetMapSlotSurfaceType(int slot) override {
        FakeGfxContext::GetMapSlotSurfaceType(slot);
        auto it = surfaces.find(slot);
        return it == surfaces.end() ? 0 : it->second;
    }
    std::map<int, int> surfaces;
};

class PlayerSoundTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        ZVBhv_GameManager::ScreenShaker = ZVBhv_Shaker{};
        ZVBhv_GameManager::Music.MuteCount = 0;
    }
    void TearDown() override {
        ZVBhv_GameManager::Music.MuteCount = 0;
        PlayerTest::TearDown();
    }
    // A started player whose table names gSounds.
    ZVBhv_PlayerSound& Make() {
        p_ = Player();
        FillTable();
        rec_.log.clear();
        return p_->Sound;
    }
    void FillTable() {
        for (int t = 0; t < PLR_SND_COUNT; ++t) {
            p_->Settings.SetWord(PLRSET_SOUNDS + t, hostAddr(&gSounds[t]));
        }
        p_->Settings.SetFloat(PLRSET_FOOTSTEP_WALK, 0.5f);
        p_->Settings.SetFloat(PLRSET_FOOTSTEP_RUN, 1.0f);
    }
    static int TypeOf(const sGDBSND* s) {
        return s >= gSounds && s < gSounds + PLR_SND_COUNT ? int(s - gSounds) : -1;
    }
    // The positioned plays so far, with their loop counts from the log.
    std::vector<Played> Plays() const {
        std::vector<Played> out;
        const std::vector<std::string> calls = aud_.Only("QuickPlayPos");
        for (size_t i = 0; i < aud_.cakePlays.size(); ++i) {
            const AUD_CAKE_SOUND& b = aud_.cakePlays[i];
            const std::string& c = calls[i];
            const int loops = std::stoi(c.substr(c.find(", ") + 2));
            out.push_back({TypeOf(b.sound), b.pitch, b.volume, loops, b.flags});
        }
        return out;
    }
    std::vector<int> PlayedTypes() const {
        std::vector<int> out;
        for (const Played& p : Plays()) {
            out.push_back(p.type);
        }
        return out;
    }
    // Sets the random table so that the next draws read entries whose trunc(r * 1023) is k
    // modulo four.
    static void NextPick(unsigned k) {
        for (int i = 0; i < 1024; ++i) {
            if (unsigned(int(__mthrndlut[i] * 1023.0f)) % 4 == k) {
                for (unsigned& s : __mthrndseed) {
                    s = unsigned(i);
                }
                __mthrndseedidx = 0;
                return;
            }
        }
        FAIL() << "no table entry for " << k;
    }

    PlayerScript script_;
    RecordingAudContext aud_;
    ZVBhv_Player* p_ = nullptr;
};

// --- Cues ----------------------------------------------------------------------------------------

TEST_F(PlayerSoundTest, NowCuesPlayTheirTableEntryWithoutPosition) {
    ZVBhv_PlayerSound& s = Make();
    ZVBhv_GameManager::HUDEx.Map.Open();
    rec_.Answer("GrapplePoint.pActivateSound", float(hostAddr(&gGrapple)));
    struct Case {
        const char* name;
        void (*cue)(ZVBhv_PlayerSound&);
        std::vector<Played> want;
    };
    const uint32_t plain = kHead | kNoPos | kNoRooms, rooms = kHead | kNoPos;
    const Case cases[] = {
        {"M60", [](ZVBhv_PlayerSound& s) { s.utlPushM60Activate(); }, {{62, 1, 1, 1, plain}}},
        {"NextDevice", [](ZVBhv_PlayerSound& s) { s.utlPushNextDevice(); }, {{41, 1, 1, 1, plain}}},
        {"NextWeapon", [](ZVBhv_PlayerSound& s) { s.utlPushNextWeapon(); }, {{40, 1, 1, 1, plain}}},
        {"Health", [](ZVBhv_PlayerSound& s) { s.utlPushHealth(); }, {{42, 1, 1, 1, plain}}},
        {"Flash0",
         [](ZVBhv_PlayerSound& s) { s.utlPushFlash(0); },
         {{50, 1, 1, 1, plain}, {53, 1, 1, 1, plain}}},
        {"Flash1",
         [](ZVBhv_PlayerSound& s) { s.utlPushFlash(1); },
         {{51, 1, 1, 1, plain}, {53, 1, 1, 1, plain}}},
        {"DodgeOn", [](ZVBhv_PlayerSound& s) { s.utlPushDodgeMode(2); }, {{44, 1, 1, 1, plain}}},
        {"DodgeOff", [](ZVBhv_PlayerSound& s) { s.utlPushDodgeMode(0); }, {{45, 1, 1, 1, plain}}},
        {"TOCOn", [](ZVBhv_PlayerSound& s) { s.utlPushTOC(1); }, {{46, 1, 1, 1, plain}}},
        {"TOCOff", [](ZVBhv_PlayerSound& s) { s.utlPushTOC(0); }, {{47, 1, 1, 1, plain}}},
        {"RSFinishOk", [](ZVBhv_PlayerSound& s) { s.utlPushRSFinish(1); }, {{52, 1, 1, 3, plain}}},
        {"RSFinishFailed",
         [](ZVBhv_PlayerSound& s) { s.utlPushRSFinish(0); },
         {{52, 0.3f, 1, 1, plain}}},
        {"RSBox", [](ZVBhv_PlayerSound& s) { s.utlPushRSBox(); }, {{53, 1, 1, 1, plain}}},
        {"SCZap", [](ZVBhv_PlayerSound& s) { s.utlPushSCZap(); }, {{58, 1, 1, 1, plain}}},
        {"MapZoom", [](ZVBhv_PlayerSound& s) { s.utlPushMapZoom(); }, {{49, 1, 1, 1, plain}}},
        {"TaserStrong",
         [](ZVBhv_PlayerSound& s) { s.utlPushTaserFire(0.9f); },
         {{64, 1, 1, 1, plain}}},
        {"TaserWeak",
         [](ZVBhv_PlayerSound& s) { s.utlPushTaserFire(0.8f); },
         {{65, 1, 1, 1, plain}}},
        {"TakeOff", [](ZVBhv_PlayerSound& s) { s.utlPushTakeOff(); }, {{-1, 1, 1, 1, plain}}},
        {"Unholster9", [](ZVBhv_PlayerSound& s) { s.utlPushUnholster(9); }, {{60, 1, 1, 1, rooms}}},
        {"Holster6", [](ZVBhv_PlayerSound& s) { s.utlPushHolster(6); }, {{61, 1, 1, 1, rooms}}},
    };
    for (const Case& c : cases) {
        aud_.cakePlays.clear();
        aud_.calls.clear();
        c.cue(s);
        const std::vector<Played> got = Plays();
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].type, c.want[i].type) << c.name;
            EXPECT_FLOAT_EQ(got[i].pitch, c.want[i].pitch) << c.name;
            EXPECT_FLOAT_EQ(got[i].volume, c.want[i].volume) << c.name;
            EXPECT_EQ(got[i].loops, c.want[i].loops) << c.name;
            EXPECT_EQ(got[i].flags, c.want[i].flags) << c.name;
            if (c.want[i].type < 0) {
                EXPECT_EQ(aud_.cakePlays[i].sound.get(), &gGrapple);
            }
        }
    }
    EXPECT_EQ(s.nQueued, 0);
}

TEST_F(PlayerSoundTest, EveryPlayGetsTheWiderDistancesAndTheQuieterEffects) {
    ZVBhv_PlayerSound& s = Make();
    MTH_VECTOR3 at{1, 2, 3};
    EXPECT_EQ(s.PushISFX(ZVBHV_PLR_SND_TYPE(20), 1.5f, 0.25f, 2, PLR_SND_ROOMS, &at), 1u);
    s.PushISFX(&gSounds[3], 1.0f, 1.0f, 1, PLR_SND_VOICE, nullptr);
    ASSERT_EQ(aud_.cakePlays.size(), 2u);
    const AUD_CAKE_SOUND& b = aud_.cakePlays[0];
    EXPECT_EQ(TypeOf(b.sound), 20);
    EXPECT_EQ(b.outerRadius, 40.0f);
    EXPECT_EQ(b.innerRadius, 20.0f);
    EXPECT_EQ(b.outerVolume, 0.0f); // the rest stays as the defaults give it
    EXPECT_EQ(b.priority, 1);
    const AUD_CAKE_SOUND_EFFECTS& e = b.effects;
    EXPECT_EQ((std::vector<int>{e.v0, e.v1, e.v2, e.v3}), (std::vector<int>{0, 0, -1500, -1500}));
    EXPECT_EQ(e.v4, 0.0f);
    // Placed where asked, following the player; in the rooms.
    EXPECT_EQ(b.position.x, 1.0f);
    EXPECT_EQ(b.position.z, 3.0f);
    EXPECT_EQ(b.follow.get(), p_->GetObject());
    EXPECT_EQ(b.flags, kHead);
    EXPECT_EQ(aud_.Only("QuickPlayPos")[0], "QuickPlayPos(1, 2)");
    // Without a place: on the listener, and out of the rooms without bit 0.
    EXPECT_EQ(aud_.cakePlays[1].follow.get(), nullptr);
    EXPECT_EQ(aud_.cakePlays[1].flags, kHead | kNoPos | kNoRooms | kVoice);
    EXPECT_EQ(aud_.cakePlays[1].callback.get(), nullptr);
}

TEST_F(PlayerSoundTest, PlainSoundsTakeTheCallbackAndTheVoiceAndPauseBits) {
    ZVBhv_PlayerSound& s = Make();
    const AUD_CALLBACK cb = [](AUD_CALLBACK_REASON, unsigned, void*) -> unsigned { return 0; };
    EXPECT_EQ(s.PushISFXNo3D(&gSounds[9], 0.5f, 0.7f, 3, 0x7, cb), 1u);
    s.PushISFXNo3D(&gSounds[9], 1.0f, 1.0f, 1, 0, nullptr);
    ASSERT_EQ(aud_.basicPlays.size(), 2u);
    const AUD_BASIC_SOUND& b = aud_.basicPlays[0];
    EXPECT_EQ(b.sound.get(), &gSounds[9]);
    EXPECT_EQ(b.pitch, 0.5f);
    EXPECT_EQ(b.volume, 0.7f);
    EXPECT_EQ(b.flags, kHead | kVoice | 0x4000000u);
    EXPECT_EQ(b.callback.get(), cb);
    EXPECT_EQ(b.callbackMask, 8u);
    EXPECT_EQ(aud_.Only("QuickPlay(")[0], "QuickPlay(1, 3)");
    EXPECT_EQ(aud_.basicPlays[1].flags, kHead);
    EXPECT_EQ(aud_.basicPlays[1].callbackMask, 0u);
    // Without a sound driver nothing plays and no handle comes back.
    cAUDCONTEXT* const driver = pAudContext;
    pAudContext = nullptr;
    EXPECT_EQ(s.PushISFXNo3D(&gSounds[9], 1.0f, 1.0f, 1, 0, nullptr), 0u);
    pAudContext = driver;
    EXPECT_EQ(aud_.basicPlays.size(), 2u);
}

TEST_F(PlayerSoundTest, HurtCuesShakeAndQueueOneOfTheirSounds) {
    ZVBhv_PlayerSound& s = Make();
    struct Case {
        void (ZVBhv_PlayerSound::*cue)();
        float strength, time;
        int first;
        unsigned count;
        uint32_t flags;
    };
    const Case cases[] = {
        {&ZVBhv_PlayerSound::utlPushHit, 0.6f, 0.25f, 66, 4, 1},
        {&ZVBhv_PlayerSound::utlPushDie, 1.0f, 0.35f, 70, 2, 3},
        {&ZVBhv_PlayerSound::utlPushGrabHurt, 0.6f, 0.25f, 72, 2, 3},
        {&ZVBhv_PlayerSound::utlPushKick, 1.0f, 0.35f, 74, 2, 3},
    };
    for (const Case& c : cases) {
        // The last of the choices, drawn as trunc(r * 1023) mod count.
        NextPick(3);
        ZVBhv_GameManager::ScreenShaker = ZVBhv_Shaker{};
        (s.*c.cue)();
        EXPECT_EQ(ZVBhv_GameManager::ScreenShaker.Amplitude[0], c.strength) << c.first;
        EXPECT_EQ(ZVBhv_GameManager::ScreenShaker.TimeLeft[0], c.time) << c.first;
        ASSERT_EQ(s.nQueued, 1) << c.first;
        const sZVBHVPLRSNDREQUEST& q = s.Queue[0];
        EXPECT_EQ(TypeOf(q.sound), c.first + int(3 % c.count)) << c.first;
        EXPECT_EQ(q.loops, 1);
        EXPECT_EQ(q.flags, c.flags);
        EXPECT_EQ(q.pitch, 1.0f);
        EXPECT_EQ(q.volume, 1.0f);
        s.nQueued = 0;
    }
    EXPECT_TRUE(aud_.cakePlays.empty());
    // The throw plays at once, one of its two.
    NextPick(1);
    s.utlPushThrow();
    EXPECT_EQ(PlayedTypes(), std::vector<int>{39});
}

TEST_F(PlayerSoundTest, GunsAloneDrawAndHolsterWithASound) {
    ZVBhv_PlayerSound& s = Make();
    for (int w = 0; w <= 12; ++w) {
        aud_.cakePlays.clear();
        aud_.calls.clear();
        s.utlPushUnholster(w);
        s.utlPushHolster(w);
        const bool gun = w == 6 || w == 7 || w == 9 || w == 10;
        EXPECT_EQ(PlayedTypes(), (gun ? std::vector<int>{60, 61} : std::vector<int>{})) << w;
    }
}

TEST_F(PlayerSoundTest, AnUnknownFlashTracesAndStillPlaysTheBox) {
    ZVBhv_PlayerSound& s = Make();
    TraceRecorder trace;
    s.utlPushFlash(2);
    s.utlPushFlash(-1);
    EXPECT_EQ(PlayedTypes(), (std::vector<int>{53, 53}));
    EXPECT_EQ(trace.count("\"Unknown Sound ID!!\""), 2);
    EXPECT_EQ(trace.count("ERROR from"), 2);
}

TEST_F(PlayerSoundTest, TheMapZoomSoundsOnlyWhileTheMapIsOpen) {
    ZVBhv_PlayerSound& s = Make();
    ZVBhv_HUDEx_Element_Map& map = ZVBhv_GameManager::HUDEx.Map;
    // Closed and gone, opening, still fading out.
    struct Case {
        bool open;
        float alpha;
        size_t plays;
    } cases[] = {{false, 0.0f, 0}, {true, 0.0f, 1}, {false, 0.5f, 2}};
    for (const Case& c : cases) {
        map.Init();
        if (c.open) {
            map.Open();
        }
        map.Alpha = c.alpha;
        s.utlPushMapZoom();
        EXPECT_EQ(aud_.cakePlays.size(), c.plays) << c.open << " " << c.alpha;
    }
    map.Init();
}

TEST_F(PlayerSoundTest, LoopsAreKeptUntilTheirStopAndForgottenThen) {
    ZVBhv_PlayerSound& s = Make();
    s.utlPushRSHum();
    s.utlPushSVHum();
    s.utlPushTaserCharge();
    EXPECT_EQ(PlayedTypes(), (std::vector<int>{54, 55, 63}));
    for (const Played& p : Plays()) {
        EXPECT_EQ(p.loops, -1);
    }
    EXPECT_EQ(s.hRSHum, 1u);
    EXPECT_EQ(s.hSVHum, 2u);
    EXPECT_EQ(s.hTaserCharge, 3u);

    // The spy camera: the first call starts the hum, the next ones tune it.
    s.utlPushSCHum(0.5f);
    EXPECT_EQ(s.hSCHum, 4u);
    s.utlPushSCHum(0.5f);
    EXPECT_EQ(aud_.calls.back(), fakeCall("Volume", 4u, 0.9f));
    EXPECT_EQ(aud_.Only("Pitch"), std::vector<std::string>{fakeCall("Pitch", 4u, 1.5f)});
    // The beep: nothing to stop at first, then started at its pitch and tuned.
    s.utlPushSCProx(0.0f);
    EXPECT_TRUE(aud_.Only("Stop").empty());
    s.utlPushSCProx(0.25f);
    EXPECT_EQ(s.hSCProx, 5u);
    EXPECT_EQ(Plays().back().type, 56);
    EXPECT_EQ(Plays().back().pitch, 1.25f);
    EXPECT_EQ(Plays().back().loops, -1);
    s.utlPushSCProx(0.5f);
    EXPECT_EQ(aud_.calls.back(), fakeCall("Pitch", 5u, 1.5f));
    s.utlPushSCProx(-0.1f);
    EXPECT_EQ(aud_.calls.back(), "Stop(5)");
    EXPECT_EQ(aud_.fades.back(), 0.1f);
    EXPECT_EQ(s.hSCProx, 0u);

    // The taser's stop keeps its handle; the shot stops the charge first and forgets it.
    aud_.fades.clear();
    s.utlStopTaser();
    EXPECT_EQ(s.hTaserCharge, 3u);
    const size_t before = aud_.cakePlays.size();
    s.utlPushTaserFire(0.9f);
    EXPECT_EQ(aud_.Only("Stop"), (std::vector<std::string>{"Stop(5)", "Stop(3)", "Stop(3)"}));
    EXPECT_EQ(aud_.fades, (std::vector<float>{0.1f, 0.1f}));
    EXPECT_EQ(s.hTaserCharge, 0u);
    ASSERT_EQ(aud_.cakePlays.size(), before + 1);
    EXPECT_EQ(aud_.calls.back(), "QuickPlayPos(6, 1)");

    // The end of the level stops the scanner, the spy camera and the vision hums, in that
    // order; the beep was already gone.
    s.utlPushSCProx(1.0f); // 7
    aud_.calls.clear();
    aud_.fades.clear();
    s.Destroy();
    EXPECT_EQ(aud_.calls, (std::vector<std::string>{"Stop(1)", "Stop(4)", "Stop(7)", "Stop(2)"}));
    EXPECT_EQ(aud_.fades, (std::vector<float>{0.2f, 0.2f, 0.0f, 0.2f}));
    EXPECT_EQ(s.hRSHum | s.hSCHum | s.hSCProx | s.hSVHum, 0u);
    s.Destroy();
    EXPECT_EQ(aud_.calls.size(), 4u);
}

// --- The queue and the voice -------------------------------------------------------------------

TEST_F(PlayerSoundTest, FiveEffectsQueueAndPlayOldestFirstAtTheUpdate) {
    ZVBhv_PlayerSound& s = Make();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.PushSFX(ZVBHV_PLR_SND_TYPE(i), 1.0f + 0.1f * float(i), 0.5f, i, 0), i + 1);
    }
    EXPECT_EQ(s.PushSFX(ZVBHV_PLR_SND_TYPE(9), 1.0f, 1.0f, 1, 0), 0);
    EXPECT_EQ(s.PushSFX(&gSounds[9], 1.0f, 1.0f, 1, 0), 0);
    EXPECT_TRUE(aud_.cakePlays.empty());
    s.Update(1.0f / 60);
    const std::vector<Played> got = Plays();
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[size_t(i)].type, i);
        EXPECT_FLOAT_EQ(got[size_t(i)].pitch, 1.0f + 0.1f * float(i));
        EXPECT_EQ(got[size_t(i)].loops, i);
        EXPECT_EQ(got[size_t(i)].flags, kHead | kNoPos | kNoRooms);
    }
    EXPECT_EQ(s.nQueued, 0);
    // Handles of queued effects are not kept.
    EXPECT_EQ(s.hLastVoice, 0u);
    s.Update(1.0f / 60);
    EXPECT_EQ(aud_.cakePlays.size(), 5u);
}

TEST_F(PlayerSoundTest, VoicesNeverOverlapAndMuteTheMusicWhileTheyPlay) {
    ZVBhv_PlayerSound& s = Make();
    EXPECT_EQ(s.PushVoice(&gSounds[70], 1.2f), 1);
    EXPECT_EQ(s.PushVoice(&gSounds[71], 1.0f), 1); // the first one stays
    s.Update(1.0f / 60);
    ASSERT_EQ(Plays().size(), 1u);
    const AUD_CAKE_SOUND& b = aud_.cakePlays[0];
    EXPECT_EQ(TypeOf(b.sound), 70);
    EXPECT_EQ(b.pitch, 1.2f);
    EXPECT_EQ(b.volume, 1.0f);
    EXPECT_EQ(Plays()[0].loops, 1);
    EXPECT_EQ(b.flags, kHead | kNoPos | kNoRooms);
    EXPECT_EQ(b.callback.get(), &ZVBhv_Music::MuteCallBack);
    EXPECT_EQ(b.callbackMask, 2u);
    EXPECT_EQ(ZVBhv_GameManager::Music.MuteCount, 1u);
    EXPECT_EQ(s.hLastVoice, 1u);
    EXPECT_EQ(s.VoicePending, 0);

    // While the last one plays (statuses 1 to 3) a new voice is lost.
    for (uint32_t status : {1u, 2u, 3u}) {
        aud_.status[1] = status;
        s.PushVoice(PLR_SND_KICK, 1.0f);
        s.Update(1.0f / 60);
        EXPECT_EQ(aud_.cakePlays.size(), 1u) << status;
        EXPECT_EQ(s.VoicePending, 0);
    }
    // Once it has ended the next one plays.
    aud_.status[1] = 0;
    NextPick(1);
    s.PushVoiceRandom(PLR_SND_KICK, 1.0f, 2);
    s.Update(1.0f / 60);
    EXPECT_EQ(PlayedTypes(), (std::vector<int>{70, 75}));
    EXPECT_EQ(s.hLastVoice, 2u);
    EXPECT_EQ(ZVBhv_GameManager::Music.MuteCount, 2u);
}

TEST_F(PlayerSoundTest, AVoiceThatCannotStartGivesTheMusicBack) {
    ZVBhv_PlayerSound& s = Make();
    // The context refuses: no handle, so no finish callback would ever unmute.
    class Refusing : public RecordingAudContext {
        uint32_t QuickPlaySound(AUD_CAKE_SOUND*, int) override { return 0; }
    } refusing;
    s.PushVoice(nullptr, 1.0f);
    s.Update(1.0f / 60);
    EXPECT_EQ(s.hLastVoice, 0u);
    EXPECT_EQ(ZVBhv_GameManager::Music.MuteCount, 0u);
    EXPECT_EQ(ZVBhv_GameManager::Music.TargetMasterVolume, ZVBhv_Music::m_MusicMaxVolume);
}

// --- The listener ------------------------------------------------------------------------------

TEST_F(PlayerSoundTest, TheListenerRidesOnTheHeadOnlyThroughThePlayersCamera) {
    const sMTHMATRIX43 quarter{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};
    p_ = Player({10, 20, 30}, &quarter);
    p_->NodeMatrix[5] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 17}}};
    sQENOBJECT* camera = Object(7);
    sQENOBJECT* other = Object(8);
    p_->Camera.CameraObj = camera;
    qenGL_SetCurrentCamera(other);
    p_->Sound.Update(1.0f / 60);
    EXPECT_TRUE(aud_.Only("Listener").empty());
    qenGL_SetCurrentCamera(camera);
    p_->Sound.Update(1.0f / 60);
    // The head (1, 0, 17) turned a quarter and moved; the matrix's second and third rows.
    EXPECT_EQ(aud_.Only("Listener"),
              std::vector<std::string>{"Listener((10 21 47), (-1 0 0), (0 0 1))"});
    // A tilted player: the listener's vectors are the rows themselves.
    const sMTHMATRIX43 tilted{{{1, 0, 0}, {0, 0.6f, 0.8f}, {0, -0.8f, 0.6f}, {0, 0, 0}}};
    p_->VtGetXFormPtr()->Ref = tilted;
    p_->Sound.Update(1.0f / 60);
    const std::vector<std::string> heard = aud_.Only("Listener");
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NE(heard[1].find(", (0 0.6 0.8), (0 -0.8 0.6))"), std::string::npos) << heard[1];
    // Without a camera object the listener is left alone.
    p_->Camera.CameraObj = nullptr;
    qenGL_SetCurrentCamera(nullptr);
    p_->Sound.Update(1.0f / 60);
    EXPECT_EQ(aud_.Only("Listener").size(), 2u);
}

// --- Footsteps ---------------------------------------------------------------------------------

constexpr uint32_t kBothFeet = 500, kFoot1 = 501;
constexpr uint8_t kSlotMetal = 4, kSlotSnow = 5, kSlotProbe = 6;

// Every figure node at rest; 11 frames at 10 per second, the events on from 0.2 s to 0.8 s.
Clip Steps(uint32_t id, std::vector<uint32_t> events) {
    Clip c;
    c.id = id;
    c.frames = 11;
    c.rate = 10;
    for (const FigureNode& n : playerFigureNodes()) {
        c.tracks.push_back({n.id, n.at, {sMTHQUAT{0, 0, 0, 1}}});
    }
    for (float frame : {2.0f, 8.0f}) {
        for (uint32_t e : events) {
            c.events.push_back({frame, e});
        }
    }
    return c;
}

// The floor: metal for x below 0, snow from 0 to 100, an untextured face from -150 to -100 and
// a face whose surface the test chooses from 150 to 200; nothing under x in 100..150.
class FootstepTest : public PlayerSoundTest {
protected:
    // The HUD's noise meter: untouched, or eleven bars each between half the level and it.
    static void ClearMeter() {
        for (float& bar : ZVBhv_GameManager::HUD.Target.NoiseBars) {
            bar = -1.0f;
        }
    }
    static void ExpectMeter(float level) {
        for (float bar : ZVBhv_GameManager::HUD.Target.NoiseBars) {
            if (level < 0.0f) {
                EXPECT_EQ(bar, -1.0f);
            } else {
                EXPECT_GE(bar, 0.5f * level - 1e-6f);
                EXPECT_LE(bar, level + 1e-6f);
            }
        }
    }
    void SetUp() override {
        PlayerSoundTest::SetUp();
        WorldBuilder w;
        const float zmn[3] = {-400, -400, -400}, zmx[3] = {400, 400, 400};
        w.Zone(zmn, zmx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        Floor(w, -100, 0, kSlotMetal);
        Floor(w, 0, 100, kSlotSnow);
        Floor(w, -150, -100, 255);
        Floor(w, 150, 200, kSlotProbe);
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
        gfx_.surfaces = {{kSlotMetal, 4}, {kSlotSnow, 41}};
        package_ = std::make_unique<LoadedAnimPackage>(
            clipPackage({Steps(kBothFeet, {1, 2}), Steps(kFoot1, {1})}), &pool_);
        ASSERT_NE(package_->get(), nullptr);

        buildPlayerFigure(figure_, kFigureNodes);
        figure_.finish();
        sQENOBJECT* o = Object(1, {0, 0, 0}, QEN_OBJECT_DELMORMESH);
        auto* data = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
        figure_.bindTo(data);
        data->ActiveModel = 0;
        p_ = Attach<ZVBhv_Player>(o, ZVBhv_Player::UCID);
        Start(o);
        p_->Anim.Destroy();
        p_->Anim.Create(p_, package_->get(), nullptr);
        FillTable();
        ZVBhv_GameManager::FootSteps.Create();
        p_->pCurrentState = &p_->StateStay;
        p_->Position = {0, 0, 0};
        rec_.log.clear();
    }
    void TearDown() override {
        ZVBhv_GameManager::FootSteps.Destroy();
        if (p_) {
            p_->Anim.Destroy();
        }
        package_.reset();
        qenISP_BVT_EndGame();
        PlayerSoundTest::TearDown();
    }
    static void Floor(WorldBuilder& w, float x0, float x1, uint8_t slot) {
        const float mn[3] = {x0, -100, 0}, mx[3] = {x1, 100, 0};
        w.AxisFace(2, 0, -1, mn, mx, slot);
    }
    // The feet over the floor at x: pointing down (first axis), toes along -y (second axis).
    void Feet(float x0, float x1) {
        p_->NodeMatrix[0] = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {x0, 5, 1}}};
        p_->NodeMatrix[1] = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {x1, -5, 1}}};
    }
    // Starts the steps' animation and runs the frame in which its events come on.
    void Step(uint32_t clip) {
        p_->Anim.PushAnimStack(clip, 0.0f, 0, -1.0f, 0, 1, -1, -1, 0.0f, nullptr);
        Frame(0.3f);
    }
    void Frame(float dt) {
        p_->Anim.Update(dt);
        p_->Sound.Update(dt);
    }
    int Footprints() const {
        int n = 0;
        for (const sGMFOOTSTEPDATA* f = ZVBhv_GameManager::FootSteps.pHead; f; f = f->pNext) {
            ++n;
        }
        return n;
    }
    std::vector<int> Pairs() const {
        std::vector<int> out;
        for (int t : PlayedTypes()) {
            out.push_back(t & ~1);
        }
        return out;
    }

    SurfaceGfx gfx_;
    DelMorRig figure_;
    std::unique_ptr<LoadedAnimPackage> package_;
};

TEST_F(FootstepTest, TwoFeetOnMetalAndSnowQueueTwoPairsAndLeaveOneFootprint) {
    ClearMeter();
    Feet(-50, 50); // foot 0 on metal, foot 1 on snow
    Step(kBothFeet);
    // Foot node 1 (event 1) first; at the walking volume, in the rooms, pitch near 1.
    EXPECT_EQ(Pairs(), (std::vector<int>{36, 2}));
    for (const Played& p : Plays()) {
        EXPECT_EQ(p.volume, 0.5f);
        EXPECT_EQ(p.loops, 1);
        EXPECT_EQ(p.flags, kHead | kNoPos);
        EXPECT_NEAR(p.pitch, 1.0f, 0.05f);
    }
    ASSERT_EQ(Footprints(), 1);
    // The print lies on the snow under foot 1, its heel behind along +y (the negated toes).
    const sGMFOOTSTEPDATA* f = ZVBhv_GameManager::FootSteps.pHead;
    float cx = 0, cy = 0;
    for (const MTH_VECTOR3& c : f->Corners) {
        cx += c.x / 4;
        cy += c.y / 4;
        EXPECT_NEAR(c.z, 0.0f, 0.1f);
    }
    EXPECT_NEAR(cx, 50.0f, 2.5f);
    EXPECT_NEAR(cy, -5.0f, 3.0f);
    EXPECT_EQ(p_->Sound.FootprintTimer[0], -1.0f);
    EXPECT_EQ(p_->Sound.FootprintTimer[1], -1.0f);
    // Walking: the meter shows 0.4, and no stimulus is spawned.
    EXPECT_TRUE(rec_.log.empty());
    ExpectMeter(0.4f);
}

TEST_F(FootstepTest, AHoleAndAnUntexturedFacePlayTheBareFloorPair) {
    Feet(125, -125); // foot 0 over the hole, foot 1 over the untextured face
    Step(kBothFeet);
    EXPECT_EQ(Pairs(), (std::vector<int>{12, 12}));
    EXPECT_EQ(Footprints(), 0);
}

TEST_F(FootstepTest, TheFootprintWaitsForTheDelayAndIsLaidOnlyIfTheFootIsStillOnSnow) {
    p_->Sound.SetFootprintDelay(0.25f);
    for (bool stays : {true, false}) {
        Feet(-50, 50);
        p_->Anim.PushAnimStack(kFoot1, 0.0f, 0, -1.0f, 0, 1, -1, -1, 0.0f, nullptr);
        Frame(0.15f); // before the event
        Frame(0.1f);  // the step: 0.25 to wait, 0.1 of it gone
        EXPECT_EQ(Plays().size(), 1u);
        EXPECT_FLOAT_EQ(p_->Sound.FootprintTimer[1], 0.15f);
        Frame(0.1f);
        EXPECT_EQ(Footprints(), stays ? 0 : 1);
        if (!stays) {
            Feet(-50, -50); // lifted onto the metal before the print is due
        }
        Frame(0.1f);
        EXPECT_EQ(Footprints(), 1) << stays;
        EXPECT_EQ(p_->Sound.FootprintTimer[1], -1.0f);
        EXPECT_EQ(p_->Sound.FootprintTimer[0], -1.0f);
        aud_.cakePlays.clear();
        aud_.calls.clear();
    }
}

TEST_F(FootstepTest, EverySurfaceTypePlaysItsPairAndOnesPastTheTableTheBareFloorOnce) {
    // The pair's first sound, as the table reads (a pair's own check cannot tell 26 from 27).
    for (int surface = 0; surface < 42; ++surface) {
        EXPECT_EQ(ZVBhv_PlayerSound::SurfToSound[surface], uint32_t(kPair[surface])) << surface;
    }
    TraceRecorder trace;
    Feet(-50, 175); // foot 1 over the chosen surface
    for (int surface = 0; surface < 256; ++surface) {
        gfx_.surfaces[kSlotProbe] = surface;
        aud_.cakePlays.clear();
        aud_.calls.clear();
        Step(kFoot1);
        const int want = surface < 42 ? kPair[surface] : 12;
        EXPECT_EQ(Pairs(), std::vector<int>{want}) << surface;
    }
    EXPECT_EQ(trace.count("has no footsteps"), 1);
    // A new level traces again.
    p_->Sound.Create(p_);
    gfx_.surfaces[kSlotProbe] = 42;
    Step(kFoot1);
    EXPECT_EQ(trace.count("has no footsteps"), 2);
}

TEST_F(FootstepTest, LaddersAndPipesPlayTheirPairAtTheWalkingVolumeWithoutNoise) {
    Feet(-50, 50);
    for (ZVBhv_PlayerState* state : {static_cast<ZVBhv_PlayerState*>(&p_->StateLadder),
                                     static_cast<ZVBhv_PlayerState*>(&p_->StatePipe)}) {
        p_->pCurrentState = state;
        p_->SpeedBand = 3;
        aud_.cakePlays.clear();
        aud_.calls.clear();
        Step(kBothFeet);
        EXPECT_EQ(Pairs(), (std::vector<int>{14, 14}));
        for (const Played& p : Plays()) {
            EXPECT_EQ(p.volume, 0.5f);
            EXPECT_EQ(p.loops, 1);
        }
    }
    EXPECT_EQ(Footprints(), 0);
    EXPECT_TRUE(rec_.log.empty());
    // A scripted state makes no steps at all.
    p_->pCurrentState = &p_->StateCustom;
    aud_.cakePlays.clear();
    Step(kBothFeet);
    EXPECT_TRUE(aud_.cakePlays.empty());
}

TEST_F(FootstepTest, RunningStepsAreLouderAndHeardByTheGuards) {
    struct Spawns : cZVBUPENDINGSPAWNS {
        Spawns() : previous(zvbuPendingSpawnsInstall(this)) {}
        ~Spawns() override { zvbuPendingSpawnsInstall(previous); }
        void Entity(sQENOBJECT* owner, int type, const MTH_VECTOR3& at, float life,
                    const uint8_t (&levels)[4], uint8_t group, unsigned flags) override {
            calls.push_back(fakeCall("Entity", owner == expected, type, at, life, levels[0],
                                     levels[1], levels[2], levels[3], group, flags));
        }
        std::vector<std::string> calls;
        sQENOBJECT* expected = nullptr;
        cZVBUPENDINGSPAWNS* previous;
    } spawns;
    spawns.expected = p_->GetObject();
    p_->Position = {3, 4, 5};
    Feet(-50, -60);
    struct Case {
        ZVBhv_PlayerState* state;
        int band;
        bool god;
        float volume;
        float meter; // < 0: none
        bool stimulus;
    };
    const Case cases[] = {
        {&p_->StateMoveF, 3, false, 1.0f, 1.0f, true},
        {&p_->StateMoveB, 1, false, 1.0f, 1.0f, true},
        {&p_->StateMoveF, 2, false, 0.5f, 0.4f, false},
        {&p_->StateMoveB, 3, false, 0.5f, 0.4f, false},
        {&p_->StateStay, 3, false, 0.5f, 0.4f, false},
        {&p_->StateMoveF, 3, true, 1.0f, -1.0f, false},
    };
    for (const Case& c : cases) {
        p_->pCurrentState = c.state;
        p_->SpeedBand = c.band;
        p_->ControlFlags = c.god ? uint32_t(PLR_CONTROL_GODMODE) : 0u;
        aud_.cakePlays.clear();
        aud_.calls.clear();
        rec_.log.clear();
        spawns.calls.clear();
        ClearMeter();
        Step(kFoot1);
        ASSERT_EQ(Plays().size(), 1u) << c.band;
        EXPECT_EQ(Plays()[0].volume, c.volume) << c.band;
        SCOPED_TRACE(c.band);
        ExpectMeter(c.meter);
        const std::vector<std::string> stimulus = {
            fakeCall("Entity", true, 0, MTH_VECTOR3{3, 4, 5.5f}, 0.35f, 0, 255, 0, 0, 1, 2u)};
        EXPECT_EQ(spawns.calls, c.stimulus ? stimulus : std::vector<std::string>{}) << c.band;
    }
}

} // namespace
