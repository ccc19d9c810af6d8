// The game manager's full-screen overlays: the screen filter, the smoke puffs and the stencil
// quad, checked through the recorded 2D drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ScreenFilter.h"
#include "CORE/BLib/Mth.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"

using GM = ZVBhv_GameManager;

namespace {

// The map slots the test's FX table names.
constexpr int kSheet = 20, kBand = 21, kPlain = 23, kScanlines = 26, kStaticA = 27, kStaticB = 28;

std::string Rect(int slot, int x, int y, int w, int h, float u = 1.0f, float v = 1.0f) {
    return fakeCall("Draw2DTextRect", slot, x, y, w, h, static_cast<signed char>(0), u, v);
}
std::string Colour(uint32_t colour) {
    return fakeCall("Set2DColor", colour);
}
std::string FullScreen(int slot = kPlain) {
    return Rect(slot, 0, 0, 640, 480);
}

// The next n draws of the shared random table, without drawing them.
std::vector<float> NextDraws(int n) {
    // Works on copies of the seeds and the index, so looking ahead does not move the real table.
    // Call it before the code that draws, as it predicts from the present state.
    unsigned seeds[4];
    std::memcpy(seeds, __mthrndseed, sizeof seeds);
    unsigned index = __mthrndseedidx;
    std::vector<float> out;
    for (int i = 0; i < n; ++i) {
        // The index chooses one of four seeds in turn, and each seed walks the table by itself.
        // From the state SetUp leaves, with everything 0, the first four draws all read entry 0
        // and the fifth reads entry 1.
        out.push_back(__mthrndlut[seeds[index & 3] & 1023]);
        seeds[index & 3]++;
        index++;
    }
    return out;
}

// Fixture with a known texture table, a cleared random state and a recorder for 2D calls, so that
// a whole draw can be compared as a list of strings.
class ScreenFilterTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        const int slots[][2] = {{0, kSheet},     {1, kBand},    {3, kPlain},
                                {6, kScanlines}, {7, kStaticA}, {8, kStaticB}};
        for (const auto& s : slots) {
            // The expected draws name only the small slot number, so the code under test has to
            // drop the 0xAB00 part of the table word.
            GM::FX[s[0]] = 0xAB00u | uint32_t(s[1]);
        }
        GM::Flags = 0;
        // The static's frame and the random seeds are shared by all filters and outlive a test.
        // Cleared here, they make a test's draws independent of what ran before it.
        CScreenFilterFX::StaticFrame = 0;
        __mthrndseedidx = 0;
        for (unsigned& s : __mthrndseed) {
            s = 0;
        }
    }
    void TearDown() override {
        GM::Flags = 0;
        BhvTest::TearDown();
    }
    // What one after-draw of the filter draws, between its 2D on and off.
    std::vector<std::string> Draw() {
        gfx_.clear();
        filter_.OnAfterDraw();
        std::vector<std::string> calls = gfx_.calls();
        // A filter with nothing to show makes no calls at all, so an empty list is valid.
        // Otherwise the calls that switch 2D on and off must enclose the rest, and they are cut
        // off here.
        if (!calls.empty()) {
            EXPECT_EQ(calls.front(), "SetMode2D(1)");
            EXPECT_EQ(calls.back(), "SetMode2D(0)");
            calls = {calls.begin() + 1, calls.end() - 1};
        }
        return calls;
    }

    FakeGfxContext gfx_;
    CScreenFilterFX filter_;
};

TEST_F(ScreenFilterTest, BarsAndVignetteFollowTheirBlends) {
    // Each bar has two softer strips at its inner edge, at 0.8 and 0.5 of its alpha: 255, 204 and
    // 127. The lower bar ends at 418 + 30 = 448, not at the 480 of a full-screen quad.
    const std::vector<std::string> fatalityFull = {
        Colour(255), Rect(kPlain, 0, 0, 640, 30), Rect(kPlain, 0, 418, 640, 30),
        Colour(204), Rect(kPlain, 0, 30, 640, 4), Rect(kPlain, 0, 414, 640, 4),
        Colour(127), Rect(kPlain, 0, 34, 640, 4), Rect(kPlain, 0, 410, 640, 4)};
    // At half blend the bar's alpha is 127.5, and its strips get 102 and 63.75, each cut to a
    // whole number.
    const std::vector<std::string> letterBoxHalf = {
        Colour(127), Rect(kPlain, 0, 0, 640, 58), Rect(kPlain, 0, 390, 640, 58),
        Colour(102), Rect(kPlain, 0, 58, 640, 2), Rect(kPlain, 0, 388, 640, 2),
        Colour(63),  Rect(kPlain, 0, 60, 640, 2), Rect(kPlain, 0, 386, 640, 2)};
    // One picture serves all four corners. Flag 1 goes with the right half and flag 2 with the
    // lower half, so the lower right corner has both, 3.
    auto quarter = [](int x, int y, int flags) {
        return fakeCall("Draw2DTextRectReg", kSheet, 17, x, y, 320, 240,
                        static_cast<signed char>(flags), 0.015f);
    };
    const std::vector<std::string> vignetteFull = {Colour(0xFFFFFFFFu), quarter(0, 0, 0),
                                                   quarter(320, 0, 1), quarter(0, 240, 2),
                                                   quarter(320, 240, 3)};
    struct Case {
        const char* name;
        float fatality, letterBox, firstPerson;
        std::vector<std::string> calls;
    } cases[] = {
        {"fatality", 1.0f, 0.0f, 0.0f, fatalityFull},
        {"letter box at half", 0.0f, 0.5f, 0.0f, letterBoxHalf},
        {"vignette", 0.0f, 0.0f, 1.0f, vignetteFull},
        {"vignette at half", 0.0f, 0.0f, 0.5f, {}},
        {"none", 0.0f, 0.0f, 0.0f, {}},
    };
    // Half a blend changes only the vignette's alpha, to 127 or 0x7F. Its four rectangles stay
    // where they are, unlike the bars, whose size changes as well.
    cases[3].calls = vignetteFull;
    cases[3].calls[0] = Colour(0xFFFFFF7Fu);
    // Fatality, letter box, then vignette when all show.
    std::vector<std::string> all = fatalityFull;
    all.insert(all.end(), letterBoxHalf.begin(), letterBoxHalf.end());
    all.insert(all.end(), vignetteFull.begin(), vignetteFull.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filter_.FatalityBlend = c.fatality;
        filter_.LetterboxBlend = c.letterBox;
        filter_.FirstPersonBlend = c.firstPerson;
        EXPECT_EQ(Draw(), c.calls);
    }
    filter_.FatalityBlend = 1.0f;
    filter_.LetterboxBlend = 0.5f;
    filter_.FirstPersonBlend = 1.0f;
    EXPECT_EQ(Draw(), all);

    // Nothing over the inventory screen.
    GM::Flags = ZVBHV_GM_FLAG_INVENTORY;
    gfx_.clear();
    filter_.OnAfterDraw();
    EXPECT_TRUE(gfx_.calls().empty());
}

// The letter box and the first-person blend move by 4 a second, so 0.125 s gives 0.5. The fatality
// blend covers its whole range in the same time. Leaving the mode has to bring each one back down
// equally fast.
TEST_F(ScreenFilterTest, TheBlendsEaseTowardsTheMode) {
    struct Case {
        int mode;
        float letterBox, fatality, firstPerson; // after 0.125 s from 0
        bool hudFirst;
    } cases[] = {
        {SCREENFILTER_MODE_LETTERBOX, 0.5f, 0.0f, 0.0f, false},
        {SCREENFILTER_MODE_LETTERBOXHUD, 0.5f, 0.0f, 0.0f, false},
        {SCREENFILTER_MODE_FATALITY, 0.0f, 1.0f, 0.0f, true},
        {SCREENFILTER_MODE_FIRSTPERSON, 0.0f, 0.0f, 0.5f, true},
        {SCREENFILTER_MODE_STATIC, 0.0f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh filter for each mode, so that blends and flags of the last case cannot leak in.
        filter_ = {};
        filter_.SetMode(char(c.mode), 0.0f);
        filter_.OnUpdate(0.125f);
        EXPECT_FLOAT_EQ(filter_.LetterboxBlend, c.letterBox);
        EXPECT_FLOAT_EQ(filter_.FatalityBlend, c.fatality);
        EXPECT_FLOAT_EQ(filter_.FirstPersonBlend, c.firstPerson);
        EXPECT_EQ((filter_.Flags & SCREENFILTER_DRAWHUDFIRST) != 0, c.hudFirst);
        // Held at 1, then back down at the same rates.
        for (int i = 0; i < 10; ++i) {
            filter_.OnUpdate(0.125f);
        }
        EXPECT_LE(filter_.LetterboxBlend, 1.0f);
        EXPECT_LE(filter_.FatalityBlend, 1.0f);
        // After more than a second in the mode a blend must rest at 1. Had it run on past 1, one
        // step of 0.125 s down would leave more than the 0.5 expected here, which also covers the
        // first-person blend that has no upper check of its own.
        filter_.SetMode(SCREENFILTER_MODE_NORMAL, 0.0f);
        filter_.OnUpdate(0.125f);
        EXPECT_FLOAT_EQ(filter_.LetterboxBlend, c.letterBox > 0 ? 0.5f : 0.0f);
        EXPECT_FLOAT_EQ(filter_.FatalityBlend, 0.0f);
        EXPECT_FLOAT_EQ(filter_.FirstPersonBlend, c.firstPerson > 0 ? 0.5f : 0.0f);
    }
}

// The letter box of the cut-scenes: a second's fade in from black, the bars in after 0.25 s.
TEST_F(ScreenFilterTest, LetterBoxModeFadesInFromBlackAsTheBarsSlideIn) {
    filter_.SetMode(SCREENFILTER_MODE_LETTERBOX, 1.0f);
    EXPECT_EQ(filter_.GetMode(), SCREENFILTER_MODE_LETTERBOX);
    // Flags of 0 mean a fade from the colour, here black, so the picture starts covered and
    // clears.
    EXPECT_EQ(filter_.FadeColour, 0u);
    EXPECT_EQ(filter_.FadeFlags, 0u);
    filter_.OnUpdate(0.25f);
    EXPECT_FLOAT_EQ(filter_.LetterboxBlend, 1.0f);
    EXPECT_TRUE(filter_.Flags & SCREENFILTER_DRAWHUDFIRST);
    std::vector<std::string> calls = Draw();
    // The bars, then black at 0.75 of 255.
    ASSERT_EQ(calls.size(), 11u);
    EXPECT_EQ(calls[0], Colour(255));
    EXPECT_EQ(calls[9], Colour(191));
    EXPECT_EQ(calls[10], FullScreen());
    // The frame the fade ends in still draws the HUD first; the next one does not.
    for (int i = 0; i < 3; ++i) {
        filter_.OnUpdate(0.25f);
    }
    // The flag follows the fade one update late. At exactly 1 s it is still set, and the next
    // update clears it.
    EXPECT_TRUE(filter_.Flags & SCREENFILTER_DRAWHUDFIRST);
    filter_.OnUpdate(0.25f);
    EXPECT_FALSE(filter_.Flags & SCREENFILTER_DRAWHUDFIRST);
    EXPECT_EQ(Draw().size(), 9u);
}

// The low byte of the colour given, 0xEE, is not used: the fade puts its own alpha there. A fade
// from the colour shows what is left of the time and a hold shows what has passed, so 0.75 of a
// hold gives 191 or 0xBF.
TEST_F(ScreenFilterTest, FadesFromAndToTheirColour) {
    struct Case {
        const char* name;
        uint32_t flags;
        float time, elapsed;
        std::vector<std::string> calls;
    } cases[] = {
        {"from the colour", 0, 1.0f, 0.5f, {Colour(0x1122337Fu), FullScreen()}},
        {"to the colour", SCREENFILTER_FADE_HOLD, 1.0f, 0.75f, {Colour(0x112233BFu), FullScreen()}},
        {"held", SCREENFILTER_FADE_HOLD, 1.0f, 5.0f, {Colour(0x112233FFu), FullScreen()}},
        {"additive",
         SCREENFILTER_FADE_ADDITIVE,
         1.0f,
         0.5f,
         {Colour(0x1122337Fu), "SetRenderModel(2)", FullScreen(), "SetRenderModel(1)"}},
        {"ended", 0, 1.0f, 1.0f, {}},
        // Without a duration a fade has ended at once: a hold covers, a fade from is gone.
        {"held without time",
         SCREENFILTER_FADE_HOLD,
         0.0f,
         0.0f,
         {Colour(0x112233FFu), FullScreen()}},
        {"held with a negative time",
         SCREENFILTER_FADE_HOLD,
         -1.0f,
         0.1f,
         {Colour(0x112233FFu), FullScreen()}},
        {"from without time", 0, 0.0f, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filter_ = {};
        // A glare above 1 would add a flash of its own to the calls, so it is held at 1 to leave
        // only the fade's.
        filter_.Glare = 1;
        filter_.SetFadeIO(0x112233EEu, c.time, c.flags);
        // Rows with no elapsed time are drawn straight after SetFadeIO. A duration of 0 therefore
        // has to count as ended without waiting for an update.
        if (c.elapsed > 0.0f) {
            filter_.OnUpdate(c.elapsed);
        }
        EXPECT_EQ(Draw(), c.calls);
    }
}

// A hold of 0.5 s is updated for 2 s. It must stay opaque and keep the HUD-first flag, with the
// time left stopping at exactly 0 and not going below it.
TEST_F(ScreenFilterTest, AHoldCoversUntilAnotherFadeReplacesIt) {
    filter_.SetFadeIO(0, 0.5f, SCREENFILTER_FADE_HOLD);
    for (int i = 0; i < 20; ++i) {
        filter_.OnUpdate(0.1f);
        EXPECT_TRUE(filter_.Flags & SCREENFILTER_DRAWHUDFIRST);
    }
    EXPECT_EQ(filter_.FadeRemaining, 0.0f);
    EXPECT_EQ(Draw(), (std::vector<std::string>{Colour(0xFF), FullScreen()}));
    filter_.SetFadeIO(0, 0.5f, 0);
    filter_.OnUpdate(0.25f);
    EXPECT_EQ(Draw(), (std::vector<std::string>{Colour(0x7F), FullScreen()}));
    // The first of these two updates ends the fade with the flag still set, and the second clears
    // it.
    filter_.OnUpdate(0.25f);
    filter_.OnUpdate(0.25f);
    EXPECT_FALSE(filter_.Flags & SCREENFILTER_DRAWHUDFIRST);
    EXPECT_TRUE(Draw().empty());
}

TEST_F(ScreenFilterTest, GlareRisesWithStrongLightsAndDecaysToOne) {
    // Weak lights gather 0.7 of their light and never flash.
    for (int i = 0; i < 10; ++i) {
        // One call adds 0.5 * 0.5 * 0.7 = 0.175, so ten of them gather 1.75. The sum alone does
        // not cause a flash; it takes a single light that is strong enough.
        filter_.IncGlare(0.5f, 0.5f);
    }
    EXPECT_NEAR(filter_.GlareSum, 1.75f, 1e-5f);
    // Below a factor of 0.8 a light gets no bonus: 0.56 stays weak.
    filter_.IncGlare(0.8f, 0.7f);
    EXPECT_NEAR(filter_.GlareSum, 1.75f + 0.392f, 1e-5f);
    EXPECT_EQ(filter_.GetGlare(), 1);
    EXPECT_FALSE(filter_.Flags & SCREENFILTER_GLARERAISED);
    filter_.OnUpdate(0.1f);
    // The gathered light of the weak lights is cleared by hand, so the strong steps begin from
    // nothing.
    filter_.GlareSum = 0.0f;

    // A strong light: +6 a frame, the gathered light starting again each frame. At a factor of
    // 0.8 or more the light counts 0.3 more.
    struct Step {
        float intensity, factor;
        int glare;
    } strong[] = {{1.0f, 1.0f, 7}, {0.5f, 0.8f, 13}, {2.0f, 0.5f, 19}};
    for (const Step& s : strong) {
        filter_.IncGlare(s.intensity, s.factor);
        EXPECT_EQ(filter_.GetGlare(), s.glare);
        filter_.OnUpdate(0.1f);
        EXPECT_EQ(filter_.GlareSum, 0.0f);
        // The update in the frame of a strong light must not take the glare down again, so the
        // value is the same before and after it.
        EXPECT_EQ(filter_.GetGlare(), s.glare);
    }
    filter_.SetColour(0x10, 0x20, 0x30);
    // The glare is used directly as the alpha of the quad: 19 is 0x13.
    EXPECT_EQ(Draw(), (std::vector<std::string>{Colour(0x10203013u), FullScreen()}));
    // No light: -6 a frame down to 1, and no flash at 1.
    for (int expected : {13, 7, 1, 1}) {
        filter_.OnUpdate(0.1f);
        EXPECT_EQ(filter_.GetGlare(), expected);
    }
    EXPECT_TRUE(Draw().empty());
    // At most 180.
    filter_.Glare = 178;
    filter_.IncGlare(2.0f, 1.0f);
    EXPECT_EQ(filter_.GetGlare(), 180);
    // Only mode 0 decays it.
    filter_.SetMode(SCREENFILTER_MODE_STATIC, 0.0f);
    // The strong light just before marked the glare as raised. Clearing the flags takes that away
    // as a reason for the glare to hold, leaving only the mode.
    filter_.Flags = 0;
    filter_.OnUpdate(0.1f);
    EXPECT_EQ(filter_.GetGlare(), 180);

    // A level start keeps the glare and its colour, and clears the rest.
    filter_.SetFadeIO(0, 1.0f, SCREENFILTER_FADE_HOLD);
    filter_.LetterboxBlend = 1.0f;
    // The glare of 180 and its colour come through unchanged, while the hold, the mode and the
    // letter box that were just set are gone.
    filter_.OnStartGame(nullptr);
    EXPECT_EQ(filter_.GetGlare(), 180);
    EXPECT_EQ(filter_.Colour, 0x10203000u);
    EXPECT_EQ(filter_.GetMode(), 0);
    EXPECT_EQ(filter_.FadeFlags, 0u);
    EXPECT_EQ(filter_.LetterboxBlend, 0.0f);
}

// In camera view the static swells and fades along half a sine over 2 to 10 s, then another
// set of bars begins.
TEST_F(ScreenFilterTest, NoiseBarsRiseAndFallAlongHalfASine) {
    filter_.SetMode(SCREENFILTER_MODE_CAMERAVIEW, 0.0f);
    // Read before the update, because the update uses up these very draws: first the count, then
    // the duration.
    const std::vector<float> r = NextDraws(2);
    filter_.OnUpdate(0.0f);
    const int count = filter_.NoiseCount;
    // A draw from 0 up to but not including 1 gives 3 to 24 bars, and the duration becomes 2 to 10
    // s.
    EXPECT_EQ(count, int(22.0f * r[0]) + 3);
    EXPECT_FLOAT_EQ(filter_.NoiseDuration, 8.0f * r[1] + 2.0f);
    EXPECT_GE(count, 3);
    EXPECT_LE(count, 24);
    // Count, duration, then one position each.
    EXPECT_EQ(__mthrndseedidx, unsigned(2 + count));
    for (int i = 0; i < count; ++i) {
        EXPECT_GE(filter_.NoisePos[i], 0.0f);
        EXPECT_LE(filter_.NoisePos[i], 500.0f);
    }
    const float duration = filter_.NoiseDuration;
    // With steps of a hundredth of the duration the loop stops at 99 of them, just short of the
    // end, so the count must hold throughout.
    const float dt = duration / 100.0f;
    std::vector<float> intensity;
    for (int i = 1; i < 100; ++i) {
        filter_.OnUpdate(dt);
        intensity.push_back(filter_.StaticIntensity);
        EXPECT_EQ(filter_.NoiseCount, count);
    }
    // Element 49 is the middle of the duration. The first range rises up to it, and the second,
    // read backwards from the end, rises to the same element, so the values climb and then fall
    // with one peak.
    EXPECT_TRUE(std::is_sorted(intensity.begin(), intensity.begin() + 50));
    EXPECT_TRUE(std::is_sorted(intensity.rbegin(), intensity.rbegin() + 50));
    const float peak = *std::max_element(intensity.begin(), intensity.end());
    EXPECT_LE(peak, float(count) * 0.0056f + 1e-6f);
    // The peak may be as much as one bar short of the full count. With 10 bars it lies between
    // 0.0504 and 0.056.
    EXPECT_GE(peak, float(count - 1) * 0.0056f - 1e-6f);
    EXPECT_LT(intensity.front(), peak / 2);
    EXPECT_LT(intensity.back(), peak / 2);
    // The set ends at its duration; the next frame draws a new one.
    filter_.OnUpdate(dt * 1.5f);
    EXPECT_EQ(filter_.NoiseCount, 0);
    EXPECT_EQ(filter_.StaticIntensity, 0.0f);
    const unsigned before = __mthrndseedidx;
    filter_.OnUpdate(dt);
    EXPECT_GE(filter_.NoiseCount, 3);
    EXPECT_EQ(__mthrndseedidx, before + 2 + unsigned(filter_.NoiseCount));
}

// Drawing itself moves the band by 4, with no update in between: 472, 476, then 480 wraps to 0,
// then 4.
TEST_F(ScreenFilterTest, CameraViewScrollsItsBandAndWrapsAt480) {
    filter_.SetMode(SCREENFILTER_MODE_CAMERAVIEW, 0.0f);
    filter_.Scroll = 472;
    for (int y : {472, 476, 0, 4}) {
        SCOPED_TRACE(y);
        // Has to come before Draw, which takes this number for the flicker of the scan lines. Only
        // its low four bits count, so the alpha stays between 0x30 and 0x3F.
        const float r = NextDraws(1)[0];
        const std::vector<std::string> calls = Draw();
        const std::vector<std::string> want = {
            Colour(0x18D1C830u | (uint32_t(int(1023.0f * r)) & 0xF)),
            Rect(kScanlines, 0, 0, 640, 480, 1.0f, 120.0f), Colour(0x18D1C860u),
            fakeCall("Draw2DTextRectReg", kBand, 12, 0, y, 640, 60, static_cast<signed char>(0),
                     0.0f)};
        EXPECT_EQ(calls, want);
    }
}

// The static alternates its two pictures, four mirrorings each, stepping one or two frames at
// random and tiling the screen at a random scale.
TEST_F(ScreenFilterTest, StaticCyclesItsPicturesAndMirrors) {
    filter_.SetMode(SCREENFILTER_MODE_STATIC, 0.0f);
    // The mode alone shows nothing: with an intensity of 0 the static is skipped.
    EXPECT_TRUE(Draw().empty());
    filter_.StaticIntensity = 0.5f;
    // The same four flags are used for both pictures: frames 0 to 3 take the first sheet and 4 to
    // 7 the second, so frame 6 is the second sheet with flag 1.
    const int mirror[4] = {0, 2, 1, 3};
    std::vector<int> seen;
    for (int i = 0; i < 24; ++i) {
        const int frame = CScreenFilterFX::StaticFrame;
        seen.push_back(frame);
        const std::vector<float> r = NextDraws(2);
        MTH_VECTOR2 u{0, 11}, v{0, 8.5f};
        const std::vector<std::string> want = {
            Colour(0xFFFFFF7Fu),
            fakeCall("Draw2DTextRectReg", frame < 4 ? kStaticA : kStaticB, 0, 0, 0,
                     static_cast<sMTHMATRIX32*>(nullptr), &u, &v, 1.0f + 2.0f * r[1],
                     static_cast<signed char>(mirror[frame & 3]))};
        EXPECT_EQ(Draw(), want);
        // The first draw chooses the step, 1 below 0.5 and 2 from there on, and the second chooses
        // the scale between 1 and 3. From frame 7 a step of 2 wraps to 1.
        EXPECT_EQ(CScreenFilterFX::StaticFrame, (frame + 1 + int(2.0f * r[0])) % 8);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.front(), 0);
    // 24 draws move on by at least 24 frames, three rounds of the eight, and no step is longer
    // than 2, so the second sheet must turn up.
    EXPECT_GE(seen.back(), 4);
}

// --- Smoke ---------------------------------------------------------------------------------

class SmokeFilterTest : public ScreenFilterTest {
protected:
    ZVBhv_SmokeFilter smoke_;
};

TEST_F(SmokeFilterTest, StartFreesEveryPuffAndSetSwitchesTheFilter) {
    // Serves only as an address that is not null, so that the start can be seen to clear the
    // global pointer.
    int spyCam = 0;
    pCurrentActiveSpyCam = reinterpret_cast<ZVBhv_SpyCam*>(&spyCam);
    gfx_.cameraFrom = {1, 2, 3};
    smoke_.Flags = SMOKEFILTER_ON;
    smoke_.OnStartGame();
    EXPECT_EQ(pCurrentActiveSpyCam, nullptr);
    EXPECT_EQ(smoke_.Flags, 0u);
    EXPECT_EQ(smoke_.CameraPosition.z, 3.0f);
    for (const sSMOKEPUFF& p : smoke_.Puffs) {
        // A size of -1 marks a free puff; a running one has a size above 0.
        EXPECT_EQ(p.Size, -1.0f);
    }
    // Off: nothing starts or draws.
    smoke_.OnUpdate(0.1f);
    EXPECT_EQ(__mthrndseedidx, 0u);
    gfx_.clear();
    smoke_.OnAfterDraw();
    EXPECT_EQ(gfx_.calls(), (std::vector<std::string>{"SetMode2D(1)", "SetMode2D(0)"}));

    smoke_.Set(1, 0x11223344u, 0x55667788u);
    EXPECT_EQ(smoke_.Flags, SMOKEFILTER_ON | SMOKEFILTER_DRAWN);
    EXPECT_EQ(smoke_.Colours[1], 0x55667788u);
    smoke_.OnUpdate(0.1f);
    // A puff costs 11 random draws, and one update starts all the free ones. The shared index
    // therefore tells how many puffs have started.
    EXPECT_EQ(__mthrndseedidx, 11u * SMOKEFILTER_PUFFS);
    for (const sSMOKEPUFF& p : smoke_.Puffs) {
        EXPECT_GT(p.Size, 0.0f);
    }
    // Off again: the running puffs finish, none starts.
    smoke_.Set(0, 1, 2);
    EXPECT_EQ(smoke_.Flags, SMOKEFILTER_DRAWN);
    EXPECT_EQ(smoke_.Colours[0], 0u);
    EXPECT_EQ(smoke_.Colours[1], 0u);
    // The slowest puff advances its phase by 0.5 a second and needs about 6.3 s to reach pi, so 10
    // s is enough for all of them. The unchanged index shows that none was started again.
    for (int i = 0; i < 100; ++i) {
        smoke_.OnUpdate(0.1f);
    }
    EXPECT_EQ(__mthrndseedidx, 11u * SMOKEFILTER_PUFFS);
    for (const sSMOKEPUFF& p : smoke_.Puffs) {
        EXPECT_EQ(p.Size, -1.0f);
    }
}

// The draws of the shared table go to the puff's fields in a fixed order.
TEST_F(SmokeFilterTest, APuffTakesItsDrawsInOrder) {
    smoke_.OnStartGame();
    // The two colours differ in red, green and alpha but share blue 0x40. One draw blends all
    // channels, so red rises while green falls by the same amount, alpha runs from 128 to 192 and
    // blue stays at 64.
    smoke_.Set(1, 0x00FF4080u, 0xFF0040C0u);
    // From index 0 with equal seeds, neighbouring draws read the same table entry and swapped
    // fields could go unnoticed. The later rounds start at another seed after the first puff has
    // moved the four seeds apart.
    for (unsigned index : {0u, 5u, 13u}) {
        SCOPED_TRACE(index);
        __mthrndseedidx = index;
        const std::vector<float> r = NextDraws(11);
        smoke_.AddSmoke(3);
        const sSMOKEPUFF& p = smoke_.Puffs[3];
        EXPECT_FLOAT_EQ(p.Red, 255.0f * r[0]);
        EXPECT_FLOAT_EQ(p.Green, 255.0f - 255.0f * r[0]);
        EXPECT_FLOAT_EQ(p.Blue, 64.0f);
        EXPECT_FLOAT_EQ(p.Alpha, 128.0f + 64.0f * r[0]);
        EXPECT_EQ(p.Phase, 0.0f);
        EXPECT_FLOAT_EQ(p.PhaseSpeed, r[1] + 0.5f);
        EXPECT_FLOAT_EQ(p.Angle, 2.0f * 3.14159265f * r[2]);
        EXPECT_FLOAT_EQ(p.Spin, (r[3] - 0.5f) * 3.14159265f / 4.0f);
        EXPECT_FLOAT_EQ(p.X, 640.0f * r[4]);
        EXPECT_FLOAT_EQ(p.Y, 480.0f * r[5]);
        const float drift[2] = {(r[6] - 0.5f) * 40.0f, (r[7] - 0.5f) * 40.0f};
        const float got[2] = {p.DriftX, p.DriftY};
        for (int k = 0; k < 2; ++k) {
            // The drift is pushed 40 away from zero, so no puff stands still. A draw of 0.25 gives
            // -10 and then -50.
            EXPECT_FLOAT_EQ(got[k], drift[k] + (drift[k] < 0 ? -40.0f : 40.0f));
            EXPECT_GE(std::fabs(got[k]), 40.0f);
            EXPECT_LE(std::fabs(got[k]), 60.0f);
        }
        EXPECT_FLOAT_EQ(p.Size, 2.0f * r[8] + 10.0f);
        EXPECT_FLOAT_EQ(p.WobblePhase, 3.14159265f * r[9]);
        EXPECT_EQ(p.Region, 7.0f);
        EXPECT_FLOAT_EQ(p.WobbleSpeed, r[10] + 1.0f);
    }
}

TEST_F(SmokeFilterTest, PuffsDriftFasterWhileTheCameraMoves) {
    smoke_.OnStartGame();
    smoke_.Set(1, 0xFFFFFFFFu, 0xFFFFFFFFu);
    smoke_.OnUpdate(0.1f);
    // Switched off once the puffs exist, so that no new one takes a slot while its motion is
    // measured.
    smoke_.Set(0, 0, 0);
    // Both copies begin with the same puffs and the same last camera position, and only the camera
    // of the second one moves. The difference between them is then due to the camera alone.
    ZVBhv_SmokeFilter moving = smoke_;
    const sSMOKEPUFF start = smoke_.Puffs[0];
    smoke_.OnUpdate(0.05f);
    gfx_.cameraFrom = {3, 4, 0}; // 5 units in the frame: six times the step
    moving.OnUpdate(0.05f);
    const sSMOKEPUFF& still = smoke_.Puffs[0];
    const sSMOKEPUFF& moved = moving.Puffs[0];
    EXPECT_NEAR(still.X - start.X, start.DriftX * 0.05f, 1e-3f);
    EXPECT_NEAR(still.Y - start.Y, start.DriftY * 0.05f, 1e-3f);
    EXPECT_NEAR(moved.X - start.X, 6.0f * (still.X - start.X), 1e-3f);
    EXPECT_NEAR(moved.Y - start.Y, 6.0f * (still.Y - start.Y), 1e-3f);
    // The phase also takes the longer step, so a puff lives a shorter time while the camera moves.
    // The exact factor holds because a puff's phase is still 0 after the update that started it.
    EXPECT_FLOAT_EQ(moved.Phase, 6.0f * still.Phase);
    // Spin and wobble keep the frame time.
    EXPECT_FLOAT_EQ(moved.Angle, still.Angle);
    EXPECT_FLOAT_EQ(moved.WobblePhase, still.WobblePhase);
    EXPECT_EQ(moving.CameraPosition.x, 3.0f);
    // Rising and falling count as well: 5 units up from where the camera was last.
    gfx_.cameraFrom = {3, 4, 5};
    moving.OnUpdate(0.05f);
    const sSMOKEPUFF before = moving.Puffs[0];
    gfx_.cameraFrom = {3, 4, 10};
    moving.OnUpdate(0.05f);
    EXPECT_NEAR(moving.Puffs[0].X - before.X, 6.0f * start.DriftX * 0.05f, 1e-3f);
}

TEST_F(SmokeFilterTest, APuffDrawsRotatedWithItsPhaseAndWobble) {
    smoke_.OnStartGame();
    sSMOKEPUFF& p = smoke_.Puffs[2];
    // The start has freed the other puffs, so this one accounts for the only colour and the only
    // rectangle among the four calls.
    p = {};
    p.Red = 16, p.Green = 32, p.Blue = 48, p.Alpha = 201;
    p.Phase = 3.14159265f / 6; // sin 0.5
    p.Region = 7;
    p.X = 100.7f, p.Y = 50.2f;
    p.Size = 10;
    p.WobblePhase = 3.14159265f / 2;
    p.Angle = 0.5f;
    gfx_.clear();
    smoke_.OnAfterDraw();
    ASSERT_EQ(gfx_.calls().size(), 4u);
    // The alpha is scaled by the sine of the phase: 201 * 0.5 = 100.5, cut to 100 or 0x64.
    EXPECT_EQ(gfx_.calls()[1], Colour(0x10203064u));
    const std::string draw = gfx_.calls()[2];
    // The position loses its fractions, 100.7 and 50.2 becoming 100 and 50. Only the start and the
    // end of the string are compared, which leaves out the rotation between them.
    EXPECT_EQ(draw.rfind("Draw2DTextRectReg(20, 7, 100, 50, ", 0), 0u) << draw;
    // The wobble is at its peak at pi / 2 and takes the size from 10 to 12.5 in the draw only; the
    // puff's own size is not what is compared here.
    EXPECT_NE(draw.find(", null, null, 12.5, 0)"), std::string::npos) << draw;
    EXPECT_EQ(smoke_.Flags, SMOKEFILTER_DRAWN);
    // It retires once its phase passes pi.
    p.PhaseSpeed = 30.0f;
    smoke_.OnUpdate(0.1f);
    EXPECT_EQ(p.Size, -1.0f);
}

// --- Stencil mask --------------------------------------------------------------------------

TEST_F(ScreenFilterTest, StencilMaskFadesInAndOut) {
    ZVBhv_StencilMask mask;
    // Steps the mask and collects its level after each update, so a fade can be checked as one
    // list.
    auto levels = [&](int frames, float dt) {
        std::vector<float> out;
        for (int i = 0; i < frames; ++i) {
            mask.OnUpdate(dt);
            out.push_back(mask.Level);
        }
        return out;
    };
    mask.Activate(0x10203040u, 0.5f, 3);
    EXPECT_EQ(mask.State, STENCILMASK_FADEIN);
    // A step of 0.25 in a fade of 0.5 s is worth 0.5, and the third step shows that the level
    // stops at 1.
    EXPECT_EQ(levels(3, 0.25f), (std::vector<float>{0.5f, 1.0f, 1.0f}));
    gfx_.clear();
    mask.OnAfterDraw();
    // The low byte of the colour, 0x40, gives way to the level as alpha, 0xFF when fully in.
    EXPECT_EQ(gfx_.calls(), (std::vector<std::string>{"SetMode2D(1)", Colour(0x102030FFu),
                                                      FullScreen(), "SetMode2D(0)"}));
    mask.Deactivate(0x10203040u, 1.0f, 3);
    EXPECT_EQ(mask.State, STENCILMASK_FADEOUT);
    EXPECT_EQ(levels(2, 0.5f), (std::vector<float>{0.5f, 0.0f}));
    // The mask goes off in the same update that brings its level to 0, with no further frame
    // needed.
    EXPECT_EQ(mask.State, STENCILMASK_OFF);
    gfx_.clear();
    mask.OnAfterDraw();
    EXPECT_TRUE(gfx_.calls().empty());

    // Without a fade time the mask is at its end at once.
    mask.Activate(0, 0.0f, 0);
    EXPECT_EQ(levels(1, 0.1f), std::vector<float>{1.0f});
    mask.Deactivate(0, -1.0f, 0);
    // No update comes between the call and this check: a fade-out with a negative time switches
    // the mask off directly.
    EXPECT_EQ(mask.State, STENCILMASK_OFF);
    mask.Activate(0, 1.0f, 0);
    // The fields are set by hand to get a running fade-out with a time of 0, which the Deactivate
    // call above passed over. One update must finish it from a level of 0.5.
    mask.State = STENCILMASK_FADEOUT;
    mask.Level = 0.5f;
    mask.Time = 0.0f;
    EXPECT_EQ(levels(1, 0.1f), std::vector<float>{0.0f});
    EXPECT_EQ(mask.State, STENCILMASK_OFF);
}

} // namespace
