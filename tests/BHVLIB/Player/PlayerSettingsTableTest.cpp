// The shared settings table: the program's presets where our level scripts leave a word alone,
// and the values the player's built parts rely on; it also seeds the settings fuzz target.

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "PlayerFixture.h"
#include "support/PlayerSettingsTable.h"

namespace {

float F(uint32_t w) {
    return Bits(w);
}

TEST_F(PlayerTest, TheSettingsTableKeepsThePresetsAndGivesTheFigureItsValues) {
    PlayerScript s;
    s.setSetting = false;
    Load(s);
    const ZVBHV_PLR_SETTINGS& presets = Player()->GetSettings();
    const std::vector<uint32_t> t = playerSettingsTable();
    ASSERT_EQ(t.size(), 1520u);
    // Standing: height 18, half width 3, step 2; crouched and on the rope as wide.
    EXPECT_EQ(F(t[1292]), 18.0f);
    EXPECT_EQ(F(t[1293]), 3.0f);
    EXPECT_EQ(F(t[1294]), 2.0f);
    EXPECT_EQ(F(t[1300]), 3.0f);
    EXPECT_EQ(F(t[1307]), 3.0f);
    for (int i = 1343; i <= 1348; ++i) {
        EXPECT_EQ(F(t[size_t(i)]), 1.0f) << "word " << i;
    }
    EXPECT_EQ(t[1190], 0x977D38ECu); // a foot
    EXPECT_EQ(t[1192], 0xF769CCFEu); // the pelvis
    EXPECT_EQ(t[1195], 0xA38048F2u); // the head
    EXPECT_EQ(t[1210], 0xB144B5E0u);
    for (int i = 0; i < 1190; ++i) {
        // The takedowns name their animations, whose boxes the start takes.
        const int w = (i - PLRSET_TAKEDOWNS) % PLRSET_TAKEDOWN_SIZE;
        if (i >= PLRSET_TAKEDOWNS && i < PLRSET_PAIRS && w < PLRSET_TAKEDOWN_SOUNDS) {
            continue;
        }
        // The ledge's shuffling speeds and the pipe's descent, which the script writes.
        if (i == 1168 || i == 1170) {
            EXPECT_EQ(F(t[size_t(i)]), 0.2f);
            continue;
        }
        if (i == 1180) {
            EXPECT_EQ(F(t[size_t(i)]), 0.1f);
            continue;
        }
        // The wall rope's climbing and rappelling paces.
        if (i >= 1110 && i <= 1115) {
            EXPECT_GT(F(t[size_t(i)]), 0.0f) << "word " << i;
            continue;
        }
        ASSERT_EQ(t[size_t(i)], presets.Word(i)) << "word " << i;
    }
}

// The numbers level scripts use: the settings events of the states and the word indices
// whose role the program fixes, as the scripts' own tables give them.
TEST(PlayerSettingsInterface, EventsAndWordsKeepTheScriptsNumbers) {
    const std::pair<ZVBHV_PLR_SETTING_EVENT, int> events[] = {
        {ZVBHV_PLR_SETTING_START0, 0},       {ZVBHV_PLR_SETTING_START1, 1},
        {ZVBHV_PLR_SETTING_START2, 2},       {ZVBHV_PLR_SETTING_PUSHPULL, 3},
        {ZVBHV_PLR_SETTING_SHOT, 4},         {ZVBHV_PLR_SETTING_SHOTC, 5},
        {ZVBHV_PLR_SETTING_DIESHOTC, 6},     {ZVBHV_PLR_SETTING_DIEALONGSHOT, 7},
        {ZVBHV_PLR_SETTING_CLOSEUP, 8},      {ZVBHV_PLR_SETTING_SEARCH, 9},
        {ZVBHV_PLR_SETTING_PLAYMESSAGE, 10}, {ZVBHV_PLR_SETTING_DIESHOT, 11},
        {ZVBHV_PLR_SETTING_DIEFALL, 12},     {ZVBHV_PLR_SETTING_REPULSE, 13},
        {ZVBHV_PLR_SETTING_FATALITY, 16},    {ZVBHV_PLR_SETTING_FATALITYCOMBOS, 17},
        {ZVBHV_PLR_SETTING_ROLLF, 18},       {ZVBHV_PLR_SETTING_ROLLB, 19},
        {ZVBHV_PLR_SETTING_ALONGS, 21},      {ZVBHV_PLR_SETTING_STAY, 22},
        {ZVBHV_PLR_SETTING_STAYFLOOR, 23},   {ZVBHV_PLR_SETTING_STOPF, 24},
        {ZVBHV_PLR_SETTING_STOPWALLF, 25},   {ZVBHV_PLR_SETTING_STAYC, 26},
        {ZVBHV_PLR_SETTING_MOVECLIMBF, 27},  {ZVBHV_PLR_SETTING_MOVEF, 29},
        {ZVBHV_PLR_SETTING_MOVEROLLF, 30},   {ZVBHV_PLR_SETTING_MOVECF, 31},
        {ZVBHV_PLR_SETTING_MOVECB, 32},      {ZVBHV_PLR_SETTING_MOVECLR, 33},
        {ZVBHV_PLR_SETTING_MOVEB, 34},       {ZVBHV_PLR_SETTING_MOVELR, 36},
        {ZVBHV_PLR_SETTING_FALLF, 41},       {ZVBHV_PLR_SETTING_FALLS, 42},
        {ZVBHV_PLR_SETTING_FALLB, 43},       {ZVBHV_PLR_SETTING_FALLLR, 44},
        {ZVBHV_PLR_SETTING_RECEPTIONF, 45},  {ZVBHV_PLR_SETTING_RECEPTIONS, 46},
        {ZVBHV_PLR_SETTING_RECEPTIONB, 47},  {ZVBHV_PLR_SETTING_RECEPTIONLR, 48},
        {ZVBHV_PLR_SETTING_CLIMB, 50},       {ZVBHV_PLR_SETTING_RESET, 51},
        {ZVBHV_PLR_SETTING_ROPEALONGG, 52},  {ZVBHV_PLR_SETTING_ROPECEILING, 53},
        {ZVBHV_PLR_SETTING_LADDER, 55},      {ZVBHV_PLR_SETTING_CLAMBER, 56},
        {ZVBHV_PLR_SETTING_INTERACT, 57},    {ZVBHV_PLR_SETTING_FIRSTPERSONGUN, 58},
        {ZVBHV_PLR_SETTING_GRABBODY, 59},    {ZVBHV_PLR_SETTING_HIDE, 60},
        {ZVBHV_PLR_SETTING_LOOKAT, 62},      {ZVBHV_PLR_SETTING_PLAYHINT, 64},
        {ZVBHV_PLR_SETTING_PIPE, 65},        {ZVBHV_PLR_SETTING_PUNCHKICK, 67},
        {ZVBHV_PLR_SETTING_CUSTOMANIM, 68},  {ZVBHV_PLR_SETTING_MOVETURN, 69}};
    for (const auto& [e, n] : events) {
        EXPECT_EQ(int(e), n);
    }
    const std::pair<ZVBHV_PLR_SETTING_WORD, int> words[] = {
        {PLRSET_SOUNDS, 0},
        {PLRSET_SOUND_COUNT, 77},
        {PLRSET_UNSETFLOATS, 78},
        {PLRSET_UNSETFLOATS_END, 95},
        {PLRSET_TAKEDOWNS, 96},
        {PLRSET_TAKEDOWN_SIZE, 10},
        {PLRSET_TAKEDOWN_COUNT, 15},
        {PLRSET_TAKEDOWN_BOXMIN, 1},
        {PLRSET_TAKEDOWN_BOXMAX, 4},
        {PLRSET_TAKEDOWN_SOUNDS, 7},
        {PLRSET_PAIRS, 246},
        {PLRSET_PAIR_COUNT, 429},
        {PLRSET_ANIMPACKAGE0, 1188},
        {PLRSET_ANIMPACKAGE1, 1189},
        {PLRSET_NODEIDS, 1190},
        {PLRSET_NODE_COUNT, 21},
        {PLRSET_CAM_WEAPON0, 1215},
        {PLRSET_CAM_WEAPON1, 1227},
        {PLRSET_AIMPITCH_BELOW, 1219},
        {PLRSET_AIMPITCH_ABOVE, 1220},
        {PLRSET_TARGETWORDS, 1263},
        {PLRSET_RANGE_FORWARD, 1267},
        {PLRSET_RANGE_BACKWARD, 1273},
        {PLRSET_RANGE_LATERAL, 1279},
        {PLRSET_RANGE_WALLROPE, 1285},
        {PLRSET_RANGE_SIZE, 6},
        {PLRSET_VOLUME_STAND, 1291},
        {PLRSET_VOLUME_CROUCH, 1298},
        {PLRSET_VOLUME_ROPE, 1305},
        {PLRSET_VOLUME_SIZE, 7},
        {PLRSET_TEMP_DRIFT, 1319},
        {PLRSET_TEMP_RISE, 1320},
        {PLRSET_TEMP_FALL, 1321},
        {PLRSET_NOHIDE_TIME, 1322},
        {PLRSET_HIDE_DELAY, 1323},
        {PLRSET_FOOTSTEP_WALK, 1325},
        {PLRSET_FOOTSTEP_RUN, 1326},
        {PLRSET_BATTERY_RECHARGE, 1329},
        {PLRSET_DODGE_TIMECOEF, 1332},
        {PLRSET_DODGE_SPEED, 1333},
        {PLRSET_VISUALTURN_CURVE, 1342},
        {PLRSET_SMOOTHING, 1343},
        {PLRSET_SMOOTHING_DODGE, 1346},
        {PLRSET_TILT_GROW, 1349},
        {PLRSET_TILT_SHRINK, 1350},
        {PLRSET_AIRVENT_HEIGHT, 1360},
        {PLRSET_LIFE, 1361},
        {PLRSET_JUMP_CLEARANCE, 1384},
        {PLRSET_ROPE_ACTION_DISTANCE, 1483},
        {PLRSET_ROPE_ACTION_ANGLE, 1484},
        {PLRSET_ROPE_SEGMENTS, 1488},
        {PLRSET_ROPE_SEGMENT_MASS, 1499},
        {PLRSET_FATALITY_DISTANCE, 1515},
    };
    for (const auto& [w, n] : words) {
        EXPECT_EQ(int(w), n);
    }
}

// The seeds of the fuzz target fuzz/player_settings.cpp: the table, the development flags
// byte, then six bytes of pad state a frame. With DV_FUZZ_SEEDS set to the target's corpus
// folder, they are written there:
//   DV_FUZZ_SEEDS=fuzz/corpus/player_settings build/default/tests/test_BHVLIB_Player
//       --gtest_filter='PlayerSettingsSeeds.*'
TEST(PlayerSettingsSeeds, TheFreeCameraSeedHoldsTheFourButtons) {
    std::vector<uint8_t> table(1520 * 4);
    const std::vector<uint32_t> words = playerSettingsTable();
    std::memcpy(table.data(), words.data(), table.size());
    // Pad bytes: buttons 0..7, buttons 8..15, move stick x, y, camera stick x, y.
    const auto frames = [](int n, std::vector<uint8_t> pad) {
        std::vector<uint8_t> out;
        for (int i = 0; i < n; ++i) {
            out.insert(out.end(), pad.begin(), pad.end());
        }
        return out;
    };
    ZVBhv_GameManager::Input.OnStartGame();
    ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
    uint32_t four = 0; // logical buttons 0..3 held together toggle the free camera
    for (int b = ZVBHV_INPUT_BUTTON_ACTION; b <= ZVBHV_INPUT_BUTTON_CROUCH; ++b) {
        four |= 1u << ZVBhv_GameManager::Input.GetConfig()->Button[b].Buttons[0];
    }
    // The target reads sixteen buttons a frame: the four must be among them.
    EXPECT_EQ(std::popcount(four), 4);
    EXPECT_LT(four, 0x10000u);
    const char* folder = std::getenv("DV_FUZZ_SEEDS");
    if (!folder) {
        return;
    }
    struct Seed {
        const char* name;
        uint8_t flags;
        std::vector<uint8_t> pads;
        size_t settings = 1520 * 4;
    };
    std::vector<Seed> seeds = {
        {"standing_still", 0, {}},
        {"walking_and_crouching", 0, frames(60, {0, 0, 128, 0, 200, 128})},
        {"free_camera_into_the_wall", BHV_GFLAG_FLYCAM,
         frames(2, {uint8_t(four), uint8_t(four >> 8), 128, 128, 128, 128})},
        {"god_mode_every_button", BHV_GFLAG_GODMODE, frames(30, {0xff, 0xff, 0, 255, 255, 0})},
        {"the_leading_words_only", 0, {}, 400}, // too short for pad bytes
    };
    const std::vector<uint8_t> forward = frames(10, {0, 0, 128, 0, 128, 128});
    seeds[2].pads.insert(seeds[2].pads.end(), forward.begin(), forward.end());
    for (const Seed& s : seeds) {
        std::vector<uint8_t> bytes(table.begin(), table.begin() + std::ptrdiff_t(s.settings));
        if (s.settings == table.size()) {
            bytes.push_back(s.flags);
        }
        bytes.insert(bytes.end(), s.pads.begin(), s.pads.end());
        std::ofstream out(std::filesystem::path(folder) / s.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        EXPECT_TRUE(out.good()) << s.name;
    }
}

} // namespace
