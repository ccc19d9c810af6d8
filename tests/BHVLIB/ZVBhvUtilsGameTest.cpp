// The game utilities: text lookup in both editions, the effect sounds, node matrices and the
// cut-scene camera read from an animation, and the in-game movie's steps around the player.

// The animation headers name the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Input/Inp.h"
#include "CORE/Movie/Movie.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"
#include "SpawnFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr float kPi6 = 3.14159265f / 6;

// --- Texts -------------------------------------------------------------------------------------

// A table of n strings "s0", "s1", ...
struct TextTable {
    // Each string takes three bytes: the letter, a digit and the zero that the initialiser of text
    // leaves behind it. String 2 starts at byte 6 and reads "s2". n may be at most 8, the size of
    // offsets. The table points into this object's own arrays, so a TextTable must stay where it
    // was built and outlive its use.
    explicit TextTable(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            offsets[i] = uint32_t(i * 3);
            text[i * 3] = 's';
            text[i * 3 + 1] = char('0' + i);
        }
        table.stringCount = n;
        table.offsets = offsets;
        table.text = text;
        table.textSize = n * 3;
    }
    uint32_t offsets[8] = {};
    char text[32] = {};
    sGDBMLT table{};
};

// Text lookup works on globals, so the fixture saves eight table pointers, the edition and the
// Japanese handler, and puts them back afterwards. A test starts with the eight tables null and
// sets just those it needs.
class TextTest : public ::testing::Test {
protected:
    // The slots of saved_ are filled in the order in which Tables() lists the pointers. TearDown
    // restores by index, so a change to one order must be made in the other as well.
    void SetUp() override {
        saved_[0] = GM::pLevelMlt;
        saved_[1] = GM::pLevelCSMlt;
        saved_[2] = GM::pLevelCOMMlt;
        saved_[3] = GM::pLevelIGMlt;
        saved_[4] = GM::pSysGeneralMlt;
        saved_[5] = ZVBhv_SecurityGuardNg::pMltStandard;
        saved_[6] = GM::pSysMemoryCardMlt;
        saved_[7] = GM::pSysCreditsMlt;
        for (sGDBMLT** t : Tables()) {
            *t = nullptr;
        }
        edition_ = DV_Version_Type;
        handler_ = japanesehandler;
    }
    void TearDown() override {
        std::vector<sGDBMLT**> tables = Tables();
        for (size_t i = 0; i < tables.size(); ++i) {
            *tables[i] = saved_[i];
        }
        DV_Version_Type = edition_;
        // The handler must go back before the fixture dies: after Japanese() its table pointers
        // lead into strings_, which is a member of this object.
        japanesehandler = handler_;
    }
    static std::vector<sGDBMLT**> Tables() {
        return {&GM::pLevelMlt,         &GM::pLevelCSMlt,    &GM::pLevelCOMMlt,
                &GM::pLevelIGMlt,       &GM::pSysGeneralMlt, &ZVBhv_SecurityGuardNg::pMltStandard,
                &GM::pSysMemoryCardMlt, &GM::pSysCreditsMlt};
    }
    // Every Japanese table t holds one string whose single code is t.
    void Japanese() {
        DV_Version_Type = 2;
        for (int t = 0; t < JAP_NUM_TABLES; ++t) {
            // A table is four 16-bit words, so table t begins at word 4t. The string offset of 4
            // bytes lands on word 2, the length, and the code follows in word 3.
            uint16_t* table = &strings_[t * 4];
            table[0] = 1; // strings
            table[1] = 4; // the string, bytes from the table
            table[2] = 1; // its length
            table[3] = uint16_t(t);
            japanesehandler.m_StringTables[t] = table;
        }
        japanesehandler.m_StringData = reinterpret_cast<uint8_t*>(strings_);
        japanesehandler.m_StringDataSize = sizeof strings_;
    }
    // The handler table the text came from, -1 for none.
    static int TableOf(const char* text) {
        // The returned text starts at the length word, so word 1 of it is the code, which
        // Japanese() made equal to the table's number.
        return text ? reinterpret_cast<const uint16_t*>(text)[1] : -1;
    }

private:
    sGDBMLT* saved_[8] = {};
    uint32_t edition_ = 0;
    CJapaneseHandler handler_;
    uint16_t strings_[JAP_NUM_TABLES * 4] = {};
};

TEST_F(TextTest, IdsPastTheTableOrNoTableGiveTheFallback) {
    TextTable five(5);
    GM::pLevelMlt = &five.table;
    // Five strings have the ids 0 to 4, so 5 is the first id past the end. The call without a
    // table reads GM::pLevelMlt.
    EXPECT_STREQ(zvbuMLTGetText(4), "s4");
    EXPECT_STREQ(zvbuMLTGetText(5), "???");
    TextTable two(2);
    EXPECT_STREQ(zvbuMLTGetText(1, &two.table), "s1");
    EXPECT_STREQ(zvbuMLTGetText(2, &two.table), "???");
    EXPECT_STREQ(zvbuMLTGetText(0, nullptr), "???");
    GM::pLevelMlt = nullptr;
    EXPECT_STREQ(zvbuMLTGetText(0), "???");
}

TEST_F(TextTest, TheJapaneseEditionMapsKnownTablesTheLastMatchWinning) {
    Japanese();
    TextTable a(1), b(1), other(1);
    // All null: the credits are the last to match.
    EXPECT_EQ(TableOf(zvbuMLTGetText(0, nullptr)), 5);
    // Here the level table is null too, yet the answer is 10 and not 5: leaving the table out is
    // not the same as passing a null one, which matches all eight pointers and ends at the
    // credits.
    EXPECT_EQ(TableOf(zvbuMLTGetText(0)), 10);
    const struct {
        sGDBMLT** table;
        int japanese;
    } known[] = {{&GM::pLevelMlt, 10},        {&GM::pLevelCSMlt, 13},
                 {&GM::pLevelCOMMlt, 12},     {&GM::pLevelIGMlt, 14},
                 {&GM::pSysGeneralMlt, 0},    {&ZVBhv_SecurityGuardNg::pMltStandard, 11},
                 {&GM::pSysMemoryCardMlt, 2}, {&GM::pSysCreditsMlt, 5}};
    // One pointer is set at a time and nulled again, so a.table has exactly one match in each
    // round and the "last match" rule cannot blur the result.
    for (const auto& k : known) {
        *k.table = &a.table;
        EXPECT_EQ(TableOf(zvbuMLTGetText(0, &a.table)), k.japanese);
        *k.table = nullptr;
    }
    // Two names for one table: the later one.
    GM::pLevelMlt = &b.table;
    GM::pLevelCSMlt = &b.table;
    EXPECT_EQ(TableOf(zvbuMLTGetText(0, &b.table)), 13);
    // An unknown table gives no text.
    TraceRecorder trace;
    EXPECT_EQ(zvbuMLTGetText(0, &other.table), nullptr);
}

// --- Effect sounds ---------------------------------------------------------------------------

TEST(GameSound, TheBlockCarriesTheArgumentsAndTheFlagKeepsTheSoundAlive) {
    RecordingAudContext aud;
    // An invented address that is merely compared; the test does not read through it.
    auto* sound = reinterpret_cast<sGDBSND*>(uintptr_t(0x123450));
    MTH_VECTOR3 at{1, 2, 3};
    // The arguments after the position are, in order, the flag, outer radius, volume, pitch, inner
    // radius, the second number of QuickPlayPos and the priority. A flag of 1 arrives as
    // AUD_FLAG_SELF_DESTROY and 0 as no flags at all.
    EXPECT_EQ(zvbuPlayGMSound(sound, at, 1, 300.0f, 0.8f, 1.05f, 50.0f, -1, 2), 1u);
    EXPECT_EQ(zvbuPlayGMSound(sound, at, 0, 20.0f, 1.0f, 1.0f, 10.0f, 0, 0), 2u);
    ASSERT_EQ(aud.cakePlays.size(), 2u);
    EXPECT_EQ(aud.calls, (std::vector<std::string>{"QuickPlayPos(1, -1)", "QuickPlayPos(2, 0)"}));
    const AUD_CAKE_SOUND& b = aud.cakePlays[0];
    EXPECT_EQ(b.sound.get(), sound);
    EXPECT_EQ(b.priority, 2);
    EXPECT_EQ(b.volume, 0.8f);
    EXPECT_EQ(b.pitch, 1.05f);
    EXPECT_EQ(b.outerRadius, 300.0f);
    EXPECT_EQ(b.innerRadius, 50.0f);
    EXPECT_EQ(b.position.x, 1.0f);
    EXPECT_EQ(b.position.z, 3.0f);
    EXPECT_EQ(b.flags, uint32_t(AUD_FLAG_SELF_DESTROY));
    // Everything else keeps its default.
    AUD_CAKE_SOUND defaults;
    // The qualified name runs cAUDCONTEXT's own initialiser even if the recorder overrides it, so
    // the expected values are the real defaults.
    aud.cAUDCONTEXT::InitSoundStruct(&defaults);
    EXPECT_EQ(b.outerVolume, defaults.outerVolume);
    EXPECT_EQ(b.innerVolume, defaults.innerVolume);
    EXPECT_EQ(std::memcmp(&b.effects, &defaults.effects, sizeof b.effects), 0);
    EXPECT_EQ(aud.cakePlays[1].flags, 0u);
    EXPECT_EQ(aud.cakePlays[1].priority, 0);

    // By the game manager's table.
    ConsolePtr<sGDBSND> saved = GM::SOUND[38];
    // The slot is shared by the whole program. The checks up to the restore are EXPECTs, which go
    // on after a failure, so the old sound is put back even then.
    GM::SOUND[38] = sound;
    EXPECT_EQ(zvbuPlayGMSound(ZVBHV_GM_FXSOUND(38), at, 1, 800.0f, 1.0f, 1.0f, 200.0f, 0, 2), 3u);
    EXPECT_EQ(aud.cakePlays[2].sound.get(), sound);
    EXPECT_EQ(aud.cakePlays[2].outerRadius, 800.0f);
    GM::SOUND[38] = saved;
    TraceRecorder trace;
    // The count is the first index past the table: the call returns 0, leaves a trace and plays
    // nothing, so the recorder still holds three sounds.
    EXPECT_EQ(zvbuPlayGMSound(ZVBHV_GM_FXSOUND(ZVBHV_GM_SOUND_COUNT), at, 1, 1, 1, 1, 1, 0, 2), 0u);
    EXPECT_EQ(aud.cakePlays.size(), 3u);
    EXPECT_TRUE(trace.contains("outside"));
}

// --- Node matrices and the cut-scene camera ------------------------------------------------------

constexpr uint32_t kNode = 0x1234;

// The rows are the images of the x, y and z axes. They must be unit length, at right angles and
// right-handed (row2 = row0 x row1), or no quaternion can stand for them.
sMTHQUAT QuatOf(const MTH_VECTOR3& row0, const MTH_VECTOR3& row1, const MTH_VECTOR3& row2) {
    sMTHMATRIX43 m{
        {{row0.x, row0.y, row0.z}, {row1.x, row1.y, row1.z}, {row2.x, row2.y, row2.z}, {0, 0, 0}}};
    sMTHQUAT q;
    mthQ_ComputeFromMatrix43(&q, &m);
    return q;
}

// The lookup starts at system_ and goes through source_ and context_ to the loaded animation.
// These members point at one another, so they are wired anew in Load whenever the package changes.
class AnimNodeTest : public SpawnTest {
protected:
    void Load(const std::vector<anmbuild::ClipTrack>& tracks, uint32_t frames) {
        anmbuild::Clip clip;
        clip.id = 1;
        clip.frames = frames;
        clip.rate = 10.0f;
        clip.tracks = tracks;
        // The new package is complete before the assignment destroys the old one, so on a second
        // Load both exist for a moment.
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage({clip}), &pool_);
        ASSERT_NE(package_->get(), nullptr);
        // Starting from a fresh context also drops the time, so At() has to be called after Load,
        // not before it.
        context_ = DELMORANM_CONTEXT{};
        context_.pAnim = package_->get()->AnimSet.pAnims.get();
        source_ = DELMORANM_SOURCE{};
        source_.pContext = &context_;
        system_ = DELMORANM_SYSTEM{};
        system_.pCurrent = &source_;
    }
    void TearDown() override {
        // The package was built with the base fixture's pool_, so it is released before the base
        // is taken down.
        package_.reset();
        SpawnTest::TearDown();
    }
    void At(float seconds) { context_.Time = seconds; }

    std::unique_ptr<LoadedAnimPackage> package_;
    DELMORANM_CONTEXT context_{};
    DELMORANM_SOURCE source_{};
    DELMORANM_SYSTEM system_{};
};

TEST_F(AnimNodeTest, AJumpBetweenFramesIsACutAndTheEarlierFrameIsKept) {
    const sMTHQUAT still = anmbuild::turn({0, 0, 1}, 0.5f);
    // Translations the keyframe codec holds exactly.
    Load({{kNode, {}, {still}, {{0, 0, 0}, {10, 0, 0}, {10, 0, 1.25f}, {10, 0, 2.5f}}}}, 4);
    // At 10 frames a second a frame lasts 0.1 s. Time 0.15 is frame 1.5: half way from z 0 to z
    // 1.25 gives 0.625. From the last frame back to frame 0 is a jump of about 10.3, hence a cut.
    // The cases place the cut distance somewhere between 1.25 and 10 without fixing it more
    // closely.
    const struct {
        float time;
        int cut;
        MTH_VECTOR3 at;
    } cases[] = {
        {0.05f, 1, {0, 0, 0}},       // frames 0 and 1 are 10 apart
        {0.15f, 0, {10, 0, 0.625f}}, // 1.25 apart: interpolated half way
        {0.39f, 1, {10, 0, 2.5f}},   // the last frame goes on to frame 0
        {0.4f, 1, {10, 0, 2.5f}},    // at the end: still the last frame
        {7.0f, 1, {10, 0, 2.5f}},    // far past it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        At(c.time);
        sMTHMATRIX43 m;
        EXPECT_EQ(zvbuAnimGetNodeMatrix(&system_, kNode, &m), c.cut);
        // Row 3 of the matrix holds the translation.
        const MTH_VECTOR3 t{m.m[3][0], m.m[3][1], m.m[3][2]};
        EXPECT_V3(t, c.at.x, c.at.y, c.at.z);
        // The rotation of a turn of 0.5 about z, in rows.
        EXPECT_NEAR(m.m[0][0], std::cos(0.5f), 2e-3f);
        // A row is the image of an axis, so a positive turn about z puts +sin in row 0 and -sin in
        // row 1: x goes to about (0.878, 0.479, 0).
        EXPECT_NEAR(m.m[0][1], std::sin(0.5f), 2e-3f);
        EXPECT_NEAR(m.m[1][0], -std::sin(0.5f), 2e-3f);
        EXPECT_NEAR(m.m[2][2], 1.0f, 2e-3f);
    }
}

TEST_F(AnimNodeTest, ANodeTheAnimationLacksIsTheIdentityTracedOnceALevel) {
    Load({{kNode, {1, 2, 3}, {anmbuild::turn({0, 0, 1}, 0.5f)}}}, 2);
    TraceRecorder trace;
    // Whether the missing node was already traced is remembered between calls, so an earlier test
    // could have used the trace up.
    zvbuAnimNodeTraceReset();
    for (int i = 0; i < 3; ++i) {
        sMTHMATRIX43 m;
        // The matrix is filled with junk first, so a call that left it untouched would fail the
        // comparison below.
        std::memset(&m, 0x7F, sizeof m);
        EXPECT_EQ(zvbuAnimGetNodeMatrix(&system_, 0x999, &m), 0);
        const sMTHMATRIX43 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);
    }
    EXPECT_EQ(trace.count("not in the animation"), 1);
    zvbuAnimNodeTraceReset();
    sMTHMATRIX43 m;
    zvbuAnimGetNodeMatrix(&system_, 0x999, &m);
    // The recorder was not cleared, so the count is the trace from the loop plus one more after
    // the reset.
    EXPECT_EQ(trace.count("not in the animation"), 2);
}

TEST_F(AnimNodeTest, TheCameraRollsByTheTiltOfItsSideAxis) {
    const uint32_t from = qenOB_DELMORMESH_NameToElementID("CutsceneCam01");
    const uint32_t target = qenOB_DELMORMESH_NameToElementID("CutsceneCam01.Target");
    const float c = std::cos(kPi6), s = std::sin(kPi6);
    // Row 2 is the viewing axis and row 0 the side axis. In the first case the side axis is
    // (0.866, 0, 0.5): it rises by sin 30 degrees, and the roll comes out as -30 degrees. With no
    // horizontal part in the viewing axis the roll is 0, however the camera is turned about it.
    const struct {
        sMTHQUAT rotation;
        float roll;
    } cases[] = {
        // Looking along y, the x axis tilted up by 30 degrees: the 0.8 test negates.
        {QuatOf({c, 0, s}, {s, 0, -c}, {0, 1, 0}), -kPi6},
        // Tilted down: kept.
        {QuatOf({c, 0, -s}, {-s, 0, -c}, {0, 1, 0}), kPi6},
        // Level: no roll. Upside down: half a turn.
        {QuatOf({1, 0, 0}, {0, 0, -1}, {0, 1, 0}), 0.0f},
        {QuatOf({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}), 3.14159265f},
        // Looking straight up: no side to measure from.
        {QuatOf({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0.0f},
        {QuatOf({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), 0.0f},
    };
    sQENOBJECT* object = Object(1, {5, 0, 0});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.roll);
        Load({{from, {}, {k.rotation}, {{5, 10, 15}}}, {target, {0, 10, 0}, {k.rotation}}}, 2);
        MTH_VECTOR3 f{}, a{};
        // A value that no case expects shows that the roll is really written, even where the
        // answer is 0.
        float roll = 99;
        EXPECT_EQ(zvbuAnimGetCameraFromAtRoll(object, &system_, &f, &a, &roll), 0);
        // The node positions are relative to the object, which stands at (5, 0, 0): (5, 10, 15)
        // becomes (10, 10, 15).
        EXPECT_V3(f, 10.0f, 10.0f, 15.0f);
        EXPECT_V3(a, 5.0f, 10.0f, 0.0f);
        EXPECT_NEAR(roll, k.roll, 2e-3f);
    }
    // Straight down through an object turned upside down.
    sMTHXFORM* x = object->pVTable->GetXFormPtr(object);
    // Negating the y and z diagonal is half a turn about x. (5, 10, 15) turns to (5, -10, -15),
    // and the object's position makes it (10, -10, -15). The view along +z now points down.
    x->Ref.m[1][1] = -1.0f;
    x->Ref.m[2][2] = -1.0f;
    {
        Load({{from, {}, {QuatOf({1, 0, 0}, {0, 1, 0}, {0, 0, 1})}, {{5, 10, 15}}},
              {target, {0, 10, 0}, {QuatOf({1, 0, 0}, {0, 1, 0}, {0, 0, 1})}}},
             2);
        MTH_VECTOR3 f{}, a{};
        float roll = 99;
        zvbuAnimGetCameraFromAtRoll(object, &system_, &f, &a, &roll);
        EXPECT_V3(f, 10.0f, -10.0f, -15.0f);
        EXPECT_V3(a, 5.0f, -10.0f, 0.0f);
        EXPECT_EQ(roll, 0.0f);
    }
    x->Ref.m[1][1] = 1.0f;
    x->Ref.m[2][2] = 1.0f;

    // An animation without the camera: the identity, roll 0, at the object.
    Load({{kNode, {1, 2, 3}, {anmbuild::turn({0, 0, 1}, 0.5f)}}}, 2);
    TraceRecorder trace;
    MTH_VECTOR3 f{}, a{};
    float roll = 99;
    EXPECT_EQ(zvbuAnimGetCameraFromAtRoll(object, &system_, &f, &a, &roll), 0);
    // Both nodes are missing, so both are the identity with no translation, and the two points
    // fall together on the object's position.
    EXPECT_V3(f, 5.0f, 0.0f, 0.0f);
    EXPECT_V3(a, 5.0f, 0.0f, 0.0f);
    EXPECT_EQ(roll, 0.0f);
}

// --- Movies ---------------------------------------------------------------------------------

int gCallbackCalls = 0;
int CountingCallback() {
    ++gCallbackCalls;
    return 0;
}

// Playing a movie reads and changes globals: the level name, the subtitle choice, the subtitle
// table and the pads. The fixture gives them known values and puts them back or clears them.
class MovieTest : public SpawnTest {
protected:
    void SetUp() override {
        SpawnTest::SetUp();
        std::memcpy(savedLevel_, sLevelToLoad, sizeof savedLevel_);
        std::strcpy(sLevelToLoad, "KORVEL");
        savedTesting_ = Testing_LoadAllLevels;
        Testing_LoadAllLevels = 1;
        savedSubtitles_ = GM::GameData.Subtitles;
        savedCS_ = GM::pLevelCSMlt;
        std::memset(inpControlers, 0, sizeof inpControlers);
        GM::Input.OnStartGame();
    }
    void TearDown() override {
        std::memcpy(sLevelToLoad, savedLevel_, sizeof savedLevel_);
        Testing_LoadAllLevels = savedTesting_;
        GM::GameData.Subtitles = savedSubtitles_;
        GM::pLevelCSMlt = savedCS_;
        // The player's subtitle pointer stays set after a movie returns and may lead to a table
        // that was local to a test, so it is cleared here.
        pSubtitleMLT = nullptr;
        std::memset(inpControlers, 0, sizeof inpControlers);
        SpawnTest::TearDown();
    }
    // Turns the recorded calls back into numbers: the text before the digits is cut off, and stoul
    // stops at the first character that is not a digit.
    std::vector<unsigned> Gammas() const {
        std::vector<unsigned> out;
        for (const std::string& c : gfx_.callsTo("SetGammaColor")) {
            out.push_back(unsigned(std::stoul(c.substr(std::strlen("SetGammaColor(")))));
        }
        return out;
    }
    // The pad button behind the logical skip button.
    static int SkipButton() { return GM::Input.GetConfig()->Button[0].Buttons[0]; }

    RecordingAudContext aud_;

private:
    char savedLevel_[kLevelToLoadSize] = {};
    uint32_t savedTesting_ = 0;
    uint32_t savedSubtitles_ = 0;
    sGDBMLT* savedCS_ = nullptr;
};

TEST_F(MovieTest, TheScreenFadesOutAndBackInOneStepAFrame) {
    EXPECT_EQ(zvbuPlayMovie("intro", 1, CountingCallback, 0), 0);
    const std::vector<unsigned> gammas = Gammas();
    // The fade takes 120 steps out and 120 steps back in, one gamma call for each.
    ASSERT_EQ(gammas.size(), 240u);
    float t = 0.0f;
    // The expected t is built by the same repeated float addition, not as i / 120, because the
    // value is cut to an integer and a tiny rounding difference could change it by one.
    for (size_t i = 0; i < 120; ++i, t += 0.008333334f) {
        const unsigned v = unsigned(int(255.0f - 255.0f * t));
        // The grey level fills the upper three bytes and the lowest stays 0xFF; the last step out,
        // with v = 2, is 0x020202FF.
        EXPECT_EQ(gammas[i], v << 24 | v << 16 | v << 8 | 0xFFu) << i;
    }
    // The way back starts from exactly 1, not from the sum reached above. So the fade out ends at
    // 2 (255 - 255 * 119/120 = 2.1), the fade in begins at 0, and it ends at 252, short of full
    // brightness.
    t = 1.0f;
    for (size_t i = 120; i < 240; ++i, t -= 0.008333334f) {
        const unsigned v = unsigned(int(255.0f - 255.0f * t));
        EXPECT_EQ(gammas[i], v << 24 | v << 16 | v << 8 | 0xFFu) << i;
    }
    EXPECT_EQ(gammas.front() >> 24, 255u);
    EXPECT_EQ(gammas[119] >> 24, 2u);
    EXPECT_EQ(gammas[120] >> 24, 0u);
    EXPECT_EQ(gammas.back() >> 24, 252u);
    EXPECT_EQ(aud_.Only("Pause"), (std::vector<std::string>{"Pause(1)", "Pause(0)"}));

    // Without the fade the gamma is not touched; keeping the sounds paused leaves them so.
    gfx_.clear();
    aud_.calls.clear();
    // With 1 as the last argument the movie pauses the sounds and does not resume them; that is
    // left to the caller.
    zvbuPlayMovie("intro", 0, CountingCallback, 1);
    EXPECT_TRUE(Gammas().empty());
    EXPECT_EQ(aud_.Only("Pause"), (std::vector<std::string>{"Pause(1)"}));
}

TEST_F(MovieTest, SubtitlesComeFromTheCutSceneTableWhenSwitchedOn) {
    TextTable table(3);
    GM::pLevelCSMlt = &table.table;
    GM::GameData.Subtitles = 1;
    zvbuPlayMovie("intro", 0, nullptr, 0);
    EXPECT_EQ(pSubtitleMLT, &table.table);
    GM::GameData.Subtitles = 0;
    zvbuPlayMovie("intro", 0, nullptr, 0);
    // Switching subtitles off clears the pointer, so the table of the previous movie does not
    // linger.
    EXPECT_EQ(pSubtitleMLT, nullptr);
}

// Every button is pressed while the movie plays, just before the sounds come back.
class PressingAudContext : public RecordingAudContext {
public:
    // Pause(0) comes when the movie is over but before zvbuPlayMovie returns, which makes it a
    // place to slip in presses that the function must still deal with.
    uint64_t Pause(unsigned on) override {
        if (!on) {
            for (int b = 0; b < INP2_BUTTON_COUNT; ++b) {
                inpControlers[0].buttons[b] = INP_BIT_TOUCHED;
            }
        }
        return RecordingAudContext::Pause(on);
    }
};

TEST_F(MovieTest, PressesMadeDuringTheMovieNeverReachTheGame) {
    {
        PressingAudContext pressing;
        // The answer is 1 because touches were found at the end of the movie. The last call of
        // this test, with no press made during the movie, answers 0.
        EXPECT_EQ(zvbuPlayMovie("intro", 0, nullptr, 0), 1);
    }
    // Buttons 0 to 16 are wiped on the way out. Button 17 is outside that range and keeps its
    // touch, which pins the upper end of the loop.
    for (int b = 0; b <= 16; ++b) {
        EXPECT_EQ(INP_BTN_TOUCHED(0, b), 0) << b;
    }
    EXPECT_EQ(INP_BTN_TOUCHED(0, 17), 1);
    // Touches from before the movie are dropped with the reset: nothing is left to answer.
    inpControlers[0].buttons[16] = INP_BIT_TOUCHED;
    EXPECT_EQ(zvbuPlayMovie("intro", 0, nullptr, 0), 0);
}

TEST_F(MovieTest, AButtonHeldAtTheStartMustBeLetGoAndPressedAgain) {
    const int skip = SkipButton();
    inpControlers[0].buttons[skip] = INP_BIT_HELD;
    zvbuPlayMovie("intro", 0, nullptr, 0);
    // The callback remembers the release between calls. It answers 1 while the first hold lasts
    // and while the button is up, and 0 once the button is held again after having been let go.
    const struct {
        bool held;
        int answer;
    } frames[] = {{true, 1}, {true, 1}, {false, 1}, {false, 1}, {true, 0}};
    for (const auto& f : frames) {
        inpControlers[0].buttons[skip] = f.held ? INP_BIT_HELD : 0;
        EXPECT_EQ(pInputCB(), f.answer);
    }
    // A new movie forgets the release.
    inpControlers[0].buttons[skip] = INP_BIT_HELD;
    zvbuPlayMovie("intro", 0, nullptr, 0);
    // The button was released and pressed under the previous movie, yet the answer is 1 again:
    // starting a movie resets that memory.
    EXPECT_EQ(pInputCB(), 1);
}

TEST_F(MovieTest, APathThatCannotFitIsRefusedBeforeAnythingIsTouched) {
    TraceRecorder trace;
    const std::string name(200, 'a');
    // The fade is asked for, so the lack of gamma and sound calls below shows that the length is
    // checked before the first side effect.
    EXPECT_EQ(zvbuPlayMovie(name.c_str(), 1, nullptr, 0), 0);
    EXPECT_TRUE(trace.contains("too long"));
    EXPECT_TRUE(gfx_.callsTo("SetGammaColor").empty());
    EXPECT_TRUE(aud_.calls.empty());
    // No name at all is refused the same way.
    EXPECT_EQ(zvbuPlayMovie(nullptr, 1, nullptr, 0), 0);
    EXPECT_TRUE(trace.contains("no movie name"));
    EXPECT_TRUE(aud_.calls.empty());
}

TEST_F(MovieTest, ThePathIsTheLevelFolderAndTheName) {
    // A path the player's own prefix cannot take shows it whole in its refusal.
    Testing_LoadAllLevels = 0;
    TraceRecorder trace;
    // With "KORVEL\" in front the path has 117 characters. That passes the length check which the
    // 200-character name fails, so it gets as far as the player, whose trace then shows the joined
    // path.
    const std::string name(110, 'm');
    zvbuPlayMovie(name.c_str(), 0, nullptr, 0);
    EXPECT_TRUE(trace.contains("New movie player skipped : KORVEL\\" + name));
}

} // namespace
