// The shared settings table: the program's presets where our level scripts leave a word alone,
// and the values the player's built parts rely on; it also seeds the settings fuzz target.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    EXPECT_EQ(t[1190], 0xF769CCFEu); // a foot
    EXPECT_EQ(t[1195], 0xA38048F2u); // the head
    EXPECT_EQ(t[1210], 0x16AC1081u);
    for (int i = 0; i < 1190; ++i) {
        ASSERT_EQ(t[size_t(i)], presets.Word(i)) << "word " << i;
    }
}

// The seeds of the fuzz target fuzz/player_settings.cpp: the table, the development flags
// byte, then six bytes of pad state a frame. With DV_FUZZ_SEEDS set to the target's corpus
// folder, they are written there:
//   DV_FUZZ_SEEDS=fuzz/corpus/player_settings build/default/tests/test_BHVLIB_Player
//       --gtest_filter='PlayerSettingsSeeds.*'
TEST(PlayerSettingsSeeds, Write) {
    const char* folder = std::getenv("DV_FUZZ_SEEDS");
    if (!folder) {
        GTEST_SKIP() << "DV_FUZZ_SEEDS names no folder";
    }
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
