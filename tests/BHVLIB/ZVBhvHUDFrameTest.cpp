// The HUD's elements drawn by the platform context on the software GS with the project's own
// HUD art: every gauge and indicator changes the frame the same way on every run, the life
// gauge's fill ends where its value says, the battery shows as many segments as it holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Host/Kernel/Vblank.h"
#include "HudScreen.h"
#include "support/BhvFixture.h"
#include "support/HudArt.h"

namespace {

using GM = ZVBhv_GameManager;

int slotOf(int word) {
    return HudScreen::SlotOf(word);
}
constexpr int kPlainSlot = HudScreen::kPlainSlot;

// Pixels are 0xRRGGBB. Teal means green and blue each exceed red by more than 60: 0x20A0A0 passes
// because 160 > 32 + 60, while white or any grey fails because its channels are equal.
bool isTeal(uint32_t rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return g > r + 60 && b > r + 60;
}

class HudFrameTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule();
        // Words that get no test art hold all ones, so a slot number from an earlier test cannot
        // be picked up here.
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        for (int word : hudArtWords()) {
            GM::FX[word] = uint32_t(slotOf(word));
        }
        // Written after the loop, so word 3 ends with the plain slot whatever the loop stored
        // there.
        GM::FX[3] = kPlainSlot;
        GM::Flags = 0;
        GM::TimeElapse = 0.0f;
        GM::TimeElapsed = 0.0f;
        hud_.OnStartGame();
        for (ZVBhv_HUDEx_Element* e : hud_.Elements) {
            e->Init();
        }
    }
    void TearDown() override {
        screen_.Close();
        hud_.Hide();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        BhvTest::TearDown();
    }
    void OpenScreen() { screen_.Open(); }
    // Returns the hash for comparing whole frames and copies the picture to frame_, where the
    // pixel tests read it afterwards.
    uint64_t Frame(const std::function<void()>& draw) {
        const uint64_t hash = screen_.Frame(draw);
        frame_ = screen_.frame;
        return hash;
    }
    // The element alone, in full view, drawn by the container.
    std::function<void()> Only(ZVBhv_HUDEx_Element& e) {
        // The alphas are set when the callback runs, not when Only is called. The element is held
        // by reference and must outlive the callback, and the other elements keep their zero alpha
        // afterwards.
        return [this, &e] {
            for (ZVBhv_HUDEx_Element* other : hud_.Elements) {
                other->Alpha = other == &e ? 1.0f : 0.0f;
            }
            hud_.OnAfterDraw();
        };
    }

    // This is the game manager's shared HUD, not a copy, so whatever a test sets here stays until
    // something resets it.
    ZVBhv_HUDEx& hud_ = GM::HUDEx;
    HudScreen screen_;
    GsFrame frame_;
};

// The sheets fit the size the device keeps whole, each with the regions its word's readers use.
TEST_F(HudFrameTest, TheSheetsHoldEveryRegionTheirReadersDraw) {
    const std::vector<std::pair<int, size_t>> counts = {
        {0, 24}, {1, 30}, {9, 18}, {10, 68}, {11, 1}, {13, 24}, {14, 35}, {15, 15}, {16, 68}};
    for (const auto& [word, regions] : counts) {
        const HudSheet s = hudArtSheet(word);
        EXPECT_LE(s.width, 256) << word;
        EXPECT_LE(s.height, 256) << word;
        EXPECT_EQ(s.regions.size(), regions) << word;
        for (const sGDBMAP_REGION& r : s.regions) {
            // Regions must stay clear of the sheet's border: on a sheet 256 wide, x0 starts at 1
            // or more and x1 is at most 255.
            EXPECT_TRUE(r.x0 >= 1 && r.y0 >= 1 && r.x1 < s.width && r.y1 < s.height) << word;
        }
        // A person looks at them with the frames (DV_HUD_FRAME_DUMP).
        if (const char* dump = std::getenv("DV_HUD_FRAME_DUMP")) {
            GsFrame f;
            f.width = s.width;
            f.height = s.height;
            for (uint8_t i : s.pixels) {
                const uint32_t c = s.palette[i];
                const uint32_t a = c & 0xFF;
                uint32_t rgb = 0;
                // The palette entry carries alpha in its low byte, so the shifts pick the three
                // colour channels from the top down and blend each over a grey of 0x30. A channel
                // of 200 with alpha 128 gives (200 * 128 + 48 * 127) / 255 = 124.
                for (int shift : {24, 16, 8}) {
                    rgb = rgb << 8 | ((c >> shift & 0xFF) * a + 0x30 * (255 - a)) / 255;
                }
                f.pixels.push_back(rgb);
            }
            // The variable is used as a plain prefix, so a directory needs its trailing separator:
            // "out/" gives "out/sheet9.tga".
            gsWriteTga((std::string(dump) + "sheet" + std::to_string(word) + ".tga").c_str(), f);
        }
    }
}

TEST_F(HudFrameTest, EachGaugeAndIndicatorDrawsTheSameFrameOnEveryRun) {
    const MTH_VECTOR3 at{};
    // Each case pairs the element to show with the step that puts it in a visible state. The steps
    // run later, inside the loop, so they see the elements after their reset.
    const struct {
        const char* name;
        ZVBhv_HUDEx_Element& element;
        std::function<void()> set;
    } cases[] = {
        {"life", hud_.Life, [this] { hud_.Life.Shown = 0.6f; }},
        {"life flash", hud_.Life,
         [this] {
             hud_.Life.Shown = 0.3f;
             hud_.Life.LifeFlags = 1;
             hud_.Life.FlashAlpha = 200;
         }},
        {"battery", hud_.Battery, [this] { hud_.Battery.Shown = 0.7f; }},
        {"temperature", hud_.Temperature, [this] { hud_.Temperature.Value = 0.3f; }},
        {"hidden", hud_.Hidden,
         [this] {
             hud_.Hidden.Value = 1.0f;
             hud_.Hidden.FlashAlpha = 180;
         }},
        {"boss", hud_.Boss,
         [this, &at] { hud_.DrawLifeBar(at, 0.7f, 0, 0, ZVBHV_GM_BOSSHEADMAP(31)); }},
        {"alert", hud_.Alert, [this] { hud_.Alert.Set(2); }},
        {"warning", hud_.Alert, [this] { hud_.Alert.Set(-1); }},
        {"checkpoint", hud_.Checkpoint, [] {}},
        {"countdown", hud_.Timer, [this] { hud_.Timer.Remaining = 75.5f; }},
        {"command", hud_.VCommander, [this] { hud_.VCommander.StartVC(); }},
    };
    // Hashes of the first run, in case order, which the second run compares against by index.
    std::vector<uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        OpenScreen();
        // A fatal assertion inside a helper leaves only that helper, so the test has to check for
        // it and stop here itself.
        ASSERT_FALSE(HasFatalFailure());
        const uint64_t empty = Frame([] {});
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            // A case sets just a few fields, so the elements are restarted first. Otherwise "life"
            // in the second run would follow "life flash" from the first and could inherit its
            // flags.
            for (ZVBhv_HUDEx_Element* e : hud_.Elements) {
                e->OnStartGame(&hud_);
            }
            cases[i].set();
            // The flicker timer is static, shared by the class rather than held by the element, so
            // it is put back to the same phase before each frame.
            ZVBhv_HUDEx_Element_Alert::AlertFlickTimer = 0.0f;
            const uint64_t drawn = Frame(Only(cases[i].element));
            // Without this check, an element that drew nothing would pass the comparison between
            // runs.
            EXPECT_NE(drawn, empty);
            if (run == 0) {
                first.push_back(drawn);
            } else {
                EXPECT_EQ(drawn, first[i]);
            }
        }
        screen_.Close();
    }
}

TEST_F(HudFrameTest, TheLifeFillEndsWhereItsValueSays) {
    OpenScreen();
    ASSERT_FALSE(HasFatalFailure());
    int previous = 0;
    for (float value : {0.25f, 0.5f, 1.0f}) {
        hud_.Life.Shown = value;
        Frame(Only(hud_.Life));
        // The fill's row inside the frame, from its left end: the last teal pixel.
        const int y = 45;
        // Stays 0 when no teal is found, which fails both checks below.
        int right = 0;
        for (int x = 60; x < 150; ++x) {
            if (isTeal(frame_.at(x, y))) {
                right = x;
            }
        }
        // The fill starts at x = 72 and is 72 pixels long when full, so 0.25 ends near 90, 0.5
        // near 108 and 1.0 near 144. The scan up to 149 leaves room for the tolerance of 2.
        EXPECT_NEAR(right, 72 + int(72.0f * value), 2) << value;
        EXPECT_GT(right, previous);
        previous = right;
    }
}

TEST_F(HudFrameTest, TheBatteryShowsOneSegmentPerTenth) {
    OpenScreen();
    ASSERT_FALSE(HasFatalFailure());
    // A partly filled tenth counts as a whole segment: 0.05 lights 1 and 0.35 lights 4, while 0.7
    // lights exactly 7.
    for (const auto& [value, segments] :
         std::vector<std::pair<float, int>>{{0.05f, 1}, {0.35f, 4}, {0.7f, 7}, {1.0f, 10}}) {
        hud_.Battery.Shown = value;
        hud_.Battery.BlinkTimer = 1.0f;
        Frame(Only(hud_.Battery));
        int lit = 0;
        for (int i = 0; i < 10; ++i) {
            // Segments are stacked upwards 5 pixels apart, so the samples run from y = 107 for the
            // first to y = 62 for the tenth.
            const int y = 107 - 5 * i;
            const uint32_t rgb = frame_.at(55, y);
            // A grey segment: the three channels alike and brighter than the backdrop.
            const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
            lit += (r > 60 && std::abs(r - g) < 8 && std::abs(g - b) < 8) ? 1 : 0;
        }
        EXPECT_EQ(lit, segments) << value;
    }
}

TEST_F(HudFrameTest, ABossHeadOfNoRegionDrawsNoFace) {
    OpenScreen();
    ASSERT_FALSE(HasFatalFailure());
    const MTH_VECTOR3 at{};
    hud_.DrawLifeBar(at, 0.5f, 0, 0, ZVBHV_GM_BOSSHEADMAP(33));
    // The flags are cleared before each frame in this test, so that the frames differ by the head
    // alone.
    hud_.Boss.BossFlags = 0;
    const uint64_t face = Frame(Only(hud_.Boss));
    hud_.Boss.BossFlags = 0;
    hud_.Boss.Head = 34;
    const uint64_t otherFace = Frame(Only(hud_.Boss));
    EXPECT_NE(face, otherFace);
    // 200 lies past the heads, -1 before them, and 35 is a gap right after a head that has a face.
    // They must give one and the same picture.
    hud_.Boss.Head = 200;
    hud_.Boss.BossFlags = 0;
    const uint64_t none = Frame(Only(hud_.Boss));
    hud_.Boss.Head = -1;
    hud_.Boss.BossFlags = 0;
    EXPECT_EQ(Frame(Only(hud_.Boss)), none);
    hud_.Boss.Head = 35;
    hud_.Boss.BossFlags = 0;
    EXPECT_EQ(Frame(Only(hud_.Boss)), none);
    // Shows that the shared picture really lacks the face; otherwise the equal frames above would
    // prove nothing.
    EXPECT_NE(face, none);
}

} // namespace
