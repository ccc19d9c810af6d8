// The retinal scanner's overlay drawn by the platform context on the software GS with the
// project's HUD art: each state draws its own frame, the same on every run. The screen has no
// font: the two end states differ by their trails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "CORE/BLib/Mth.h"
#include "HudScreen.h"
#include "support/BhvFixture.h"
#include "support/HudArt.h"

namespace {

using GM = ZVBhv_GameManager;

// Fixture that points the game manager's global texture table at the slots of a software-rendered
// screen and clears it again afterwards.
class ScannerFrameTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        for (int word : hudArtWords()) {
            GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        }
        // Set after the loop, so these two words end on the plain slot even if the art list names
        // them too.
        GM::FX[3] = HudScreen::kPlainSlot;
        GM::FX[15] = HudScreen::kPlainSlot;
    }
    void TearDown() override {
        screen_.Close();
        // The scanner is one global device whose fields the test overwrites, so it is started anew
        // here for later tests.
        Device_RetinalScanner.Start();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        BhvTest::TearDown();
    }
    HudScreen screen_;
};

// Run 0 collects one value for each state and requires it to differ from those before it. Run 1
// opens the screen afresh and must meet the same values in the same order.
TEST_F(ScannerFrameTest, EachStateDrawsItsOwnFrameOnEveryRun) {
    PlayerDevice_RetinalScanner& s = Device_RetinalScanner;
    const struct {
        int state;
        float left, scanTime;
    } cases[] = {
        {0, 0.0f, 1.0f}, {1, 2.0f, 1.0f}, {4, 0.5f, 1.0f}, {5, 1.0f, 0.1f}, {6, 1.0f, 0.4f}};
    std::vector<uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        screen_.Open();
        // A fatal assertion inside a helper only leaves that helper, so the test has to stop here
        // itself.
        ASSERT_FALSE(HasFatalFailure());
        const uint64_t empty = screen_.Frame([] {});
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].state);
            s.Start();
            // State and times are written straight into the fields, which reaches each state
            // without playing the scan.
            s.State = cases[i].state;
            s.SetTimeOut(2.0f);
            s.TimeOutLeft = cases[i].left;
            s.ScanTime = cases[i].scanTime;
            s.InfoLines[0] = {0.5f, 1.0f, 1.0f, {330.0f, 250.0f, 0.0f}};
            const uint64_t drawn = screen_.Frame([&s] { s.Draw(); });
            EXPECT_NE(drawn, empty);
            if (run == 0) {
                EXPECT_EQ(std::count(first.begin(), first.end(), drawn), 0);
                first.push_back(drawn);
            } else {
                EXPECT_EQ(drawn, first[i]);
            }
        }
        screen_.Close();
    }
}

} // namespace
