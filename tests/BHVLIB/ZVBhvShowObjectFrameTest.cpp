// The talking-head window drawn by the platform context on the software GS: an opening, an open
// and a closing window each give the same picture on every run, and differ from one another.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "BHVLIB/Player/ZVBhv_PlayerShowObject.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "HudScreen.h"
#include "support/BhvFixture.h"
#include "support/HudArt.h"
#include "support/RandomState.h"

namespace {

using GM = ZVBhv_GameManager;

// A sheet of static.
HudSheet noiseSheet(uint32_t seed) {
    HudSheet s;
    s.width = s.height = 64;
    s.palette.resize(256);
    for (int i = 0; i < 256; ++i) {
        s.palette[size_t(i)] = uint32_t(i) << 24 | uint32_t(i) << 16 | uint32_t(i) << 8 | 0xFF;
    }
    for (int i = 0; i < 64 * 64; ++i) {
        seed = seed * 1103515245u + 12345u;
        s.pixels.push_back(uint8_t(seed >> 24));
    }
    s.regions.push_back({0, 0, 64, 64});
    return s;
}

class ShowObjectFrameTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        for (int word : {1, 7, 8}) {
            GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        }
        GM::FX[3] = HudScreen::kPlainSlot;
        GM::TimeElapse = 1.0f / 60.0f;
        w_.Create(nullptr);
        w_.SetObject(nullptr, 1, 0);
        for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
            w_.FastBars[i] = float(i % 7) / 7.0f;
            w_.SlowBars[i] = float(i % 5) / 5.0f;
        }
    }
    // The screen opened afresh with the sheets in their slots.
    void OpenScreen() {
        screen_.Open();
        ASSERT_FALSE(HasFatalFailure());
        static std::vector<std::vector<uint8_t>> pixels, palettes;
        static std::vector<std::vector<sGDBMAP_REGION>> regions;
        pixels.clear();
        palettes.clear();
        regions.clear();
        const std::pair<int, HudSheet> sheets[] = {
            {1, hudArtSheet(1)}, {7, noiseSheet(7)}, {8, noiseSheet(8)}};
        pixels.reserve(3);
        palettes.reserve(3);
        regions.reserve(3);
        for (const auto& [word, sheet] : sheets) {
            pixels.emplace_back(sheet.pixels.size());
            palettes.emplace_back(1024);
            regions.emplace_back(sheet.regions.size());
            sGDBMAP map = hudArtMap(sheet, pixels.back().data(), palettes.back().data(),
                                    regions.back().data());
            const int slot = HudScreen::SlotOf(word);
            ASSERT_EQ(ps2_sys_BuildMapSlot(&pPS2Context->MapSlots[slot], &map, 1, int16_t(slot)),
                      1);
        }
    }
    void TearDown() override {
        w_.Init();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        BhvTest::TearDown();
    }
    // The window's part of a frame drawn from the same random draws and background clock each
    // time. The rest of the read-out shows what the device keeps from earlier runs.
    uint64_t Frame() {
        const RandomState before = RandomState::Now();
        // Twice, so that the buffer shown before holds the same picture.
        for (int i = 0; i < 2; ++i) {
            before.Restore();
            ZVBhv_PlayerShowObject::sBackgroundClock = 3.0f;
            screen_.Frame([this] { w_.OnAfterDraw(); });
        }
        before.Restore();
        uint64_t hash = 1469598103934665603u;
        for (int y = 100; y < 370; ++y) {
            for (int x = 340; x < 560; ++x) {
                hash = (hash ^ screen_.frame.at(x, y)) * 1099511628211u;
            }
        }
        return hash;
    }

    HudScreen screen_;
    ZVBhv_PlayerShowObject w_;
};

TEST_F(ShowObjectFrameTest, OpeningOpenAndClosingWindowsDrawTheSameFramesOnEveryRun) {
    std::vector<uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        OpenScreen();
        ASSERT_FALSE(HasFatalFailure());
        w_.SetObject(nullptr, 1, 0);
        std::vector<uint64_t> hashes = {Frame()};
        w_.Open();
        w_.Update(0.2f);
        hashes.push_back(Frame());
        w_.Update(0.4f);
        ASSERT_EQ(w_.IsOpened(), 1);
        w_.ScanBand = 0.3f;
        hashes.push_back(Frame());
        w_.Close();
        w_.Update(0.1f);
        hashes.push_back(Frame());
        screen_.Close();
        if (run == 0) {
            first = hashes;
        } else {
            EXPECT_EQ(hashes, first);
        }
    }
    // Nothing drawn, opening, open, closing: four different frames.
    for (size_t i = 0; i < first.size(); ++i) {
        for (size_t j = i + 1; j < first.size(); ++j) {
            EXPECT_NE(first[i], first[j]) << i << " " << j;
        }
    }
}

} // namespace
