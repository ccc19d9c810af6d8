// The combo prompt drawn by the platform context on the software GS with the project's HUD
// art: its opening, running and wrong-move frames are the same on every run and differ from
// each other, the expected move sits green at the top of the dial, red once pushed wrong.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDCombos.h"
#include "CORE/BLib/Mth.h"
#include "HudScreen.h"
#include "support/BhvFixture.h"
#include "support/HudArt.h"
#include "support/RandomState.h"
#include "support/StickPad.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr float kFrame = 1.0f / 16.0f;

// Pixels near (x, y) whose colour the test accepts.
int Count(const GsFrame& f, int x, int y, int r, bool (*is)(int, int, int)) {
    int n = 0;
    for (int j = y - r; j <= y + r; ++j) {
        for (int i = x - r; i <= x + r; ++i) {
            const uint32_t c = f.at(i, j);
            n += is(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF));
        }
    }
    return n;
}

bool green(int r, int g, int b) {
    return g > 150 && r < 80 && b < 80;
}
bool red(int r, int g, int b) {
    return r > 150 && g < 80 && b < 80;
}

class HudCombosFrameTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule();
        saved_ = RandomState::Now();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        for (int word : hudArtWords()) {
            GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        }
        GM::TimeElapsed = 0.0f;
        GM::DifficultySetting[7] = 1.0f;
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        ZVBhv_Player::pZVPlayers[0] = player_;
        player_->Target.Charge = 0.0f;
        player_->Target.CombosLevel = 3;
    }
    void TearDown() override {
        screen_.Close();
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::DifficultySetting[7] = 0.0f;
        saved_.Restore();
        BhvTest::TearDown();
    }
    // The same sequence on every run: the random table from the same place.
    void Start() {
        saved_.Restore();
        c_ = ZVBhv_HUDCombos{};
        c_.Init();
        c_.Update(kFrame);
    }
    void Run(std::pair<float, float> stick, int frames) {
        for (int i = 0; i < frames; ++i) {
            pad_.Frame({stick});
            c_.Update(kFrame);
        }
    }
    uint64_t Frame() {
        const uint64_t hash = screen_.Frame([this] { c_.OnAfterDraw(); });
        frame_ = screen_.frame;
        return hash;
    }

    RandomState saved_{};
    StickPad pad_;
    ZVBhv_Player* player_ = nullptr;
    ZVBhv_HUDCombos c_;
    HudScreen screen_;
    GsFrame frame_;
};

} // namespace

TEST_F(HudCombosFrameTest, OpeningRunningAndWrongMoveDrawTheirOwnFrameOnEveryRun) {
    std::vector<uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        screen_.Open();
        ASSERT_FALSE(HasFatalFailure());
        c_ = ZVBhv_HUDCombos{};
        const uint64_t empty = Frame();
        std::vector<uint64_t> hashes;

        Start();
        Run({0.0f, 0.0f}, 6); // 0.375 s of the 0.65 s opening
        ASSERT_EQ(c_.State, ZVBHV_HUDCOMBOS_OPENING);
        hashes.push_back(Frame());

        Run({0.0f, 0.0f}, 8);
        ASSERT_EQ(c_.State, ZVBHV_HUDCOMBOS_WAITMOVE);
        hashes.push_back(Frame());
        EXPECT_GT(Count(frame_, 310, 147, 6, green), 20);
        EXPECT_EQ(Count(frame_, 310, 147, 6, red), 0);

        // The opposite of the expected push.
        const int d = ZVBhv_HUDCombos::Moves[0] - ZVBHV_COMBOSNG_PUSH;
        const std::pair<float, float> wrong[4] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
        Run(wrong[d], 1);
        ASSERT_EQ(c_.State, ZVBHV_HUDCOMBOS_WRONGMOVE);
        hashes.push_back(Frame());
        EXPECT_GT(Count(frame_, 310, 147, 6, red), 20);
        EXPECT_EQ(Count(frame_, 310, 147, 6, green), 0);

        for (size_t i = 0; i < hashes.size(); ++i) {
            EXPECT_NE(hashes[i], empty) << i;
            for (size_t j = 0; j < i; ++j) {
                EXPECT_NE(hashes[i], hashes[j]) << i << " " << j;
            }
        }
        if (run == 0) {
            first = hashes;
        } else {
            EXPECT_EQ(hashes, first);
        }
        screen_.Close();
    }
}
