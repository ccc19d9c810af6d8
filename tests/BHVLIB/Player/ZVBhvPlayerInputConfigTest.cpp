// The input map's configuration tells the player whether the first one is in use.

#include <gtest/gtest.h>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "PlayerFixture.h"

namespace {

TEST_F(PlayerTest, OnlyTheFirstConfigurationSetsThePlayersConfigurationBit) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* p = Player();
    ASSERT_EQ(ZVBhv_Player::pZVPlayers[0].get(), p);
    ZVBhv_Input& input = ZVBhv_GameManager::Input;
    const struct {
        int config;
        uint32_t before, after;
    } cases[] = {
        {ZVBHV_INPUT_CONFIG_0, 0x1, 0x1 | PLR_CONTROL_CONFIG0},
        {ZVBHV_INPUT_CONFIG_1, 0x1 | PLR_CONTROL_CONFIG0, 0x1},
        {ZVBHV_INPUT_CONFIG_3, PLR_CONTROL_CONFIG0, 0},
        // A configuration refused changes nothing.
        {4, PLR_CONTROL_CONFIG0, PLR_CONTROL_CONFIG0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        p->ControlFlags = c.before;
        input.SetConfig(ZVBHV_INPUT_CONFIG_TYPE(c.config));
        EXPECT_EQ(p->ControlFlags, c.after);
    }
    input.SetConfig(ZVBHV_INPUT_CONFIG_0);
}

} // namespace
