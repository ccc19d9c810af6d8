// The mini-game's small widgets: the gauge bar's cells and value, the icons, the clock's time in
// both directions with its limit, its printing against its width and its blink, and the framed
// plate of the mini-game's clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/FakeGfxContext.h"
#include "support/MltTable.h"

namespace {

using GM = ZVBhv_GameManager;

// Eight pixels a glyph and thirteen a line, so that widths can be counted.
class MeasuringGfx : public FakeGfxContext {
public:
    // The fake's own width is dropped: the base is called only for what it does with the call, and
    // the caller gets 8 times the length, so "01:02:03" measures 64.
    int TextGetWidth(int font, const char* text) override {
        FakeGfxContext::TextGetWidth(font, text);
        return 8 * int(std::strlen(text));
    }
    int TextGetHeight(int font) override {
        FakeGfxContext::TextGetHeight(font);
        return 13;
    }
};

// Entry 127 is 39 characters long on purpose, so that the clock's cut to 31 characters shows in
// the label the tests expect.
std::vector<std::string> GeneralTexts() {
    std::vector<std::string> t(128, "unused");
    t[127] = "TIME LEFT BEFORE THE LOCK RESETS ITSELF";
    return t;
}

// Puts a widget straight into its opened state, with no update run and no time passed. CLOSED has
// to go as well, since a closed widget draws nothing.
void Opened(ZVBhv_Menu& w, float coef = 1.0f) {
    w.Flags = (w.Flags & ~ZVBHV_MENU_CLOSED) | ZVBHV_MENU_OPENREQ | ZVBHV_MENU_OPENED;
    w.Coef = coef;
}

// The expected record of one textured piece. The closing 0.0f is the same for each piece here, so
// only the flags can be varied.
std::string Reg(int slot, int region, int x, int y, int w, int h, int flags = 0) {
    return fakeCall("Draw2DTextRectReg", slot, region, x, y, w, h, flags, 0.0f);
}

// The widgets read the edition, the text table and the FX slots from globals, so the fixture sets
// them before each test and puts them back after it. A test may change them freely.
class MenuGaugesTest : public ::testing::Test {
protected:
    void SetUp() override {
        edition_ = DV_Version_Type;
        DV_Version_Type = 0;
        saved_ = GM::pSysGeneralMlt;
        GM::pSysGeneralMlt = general_;
        // Each slot set below is its index plus 40. A widget that takes the wrong FX entry
        // therefore shows up as a wrong number in the recorded call.
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::FX[3] = 43;
        GM::FX[13] = 53;
        GM::FX[16] = 56;
    }
    // The text table's pointer has to be restored here, because general_ dies with the fixture. FX
    // goes back to the fill value, not to whatever it held before SetUp.
    void TearDown() override {
        DV_Version_Type = edition_;
        GM::pSysGeneralMlt = saved_;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
    }
    // A clock measured with the font, a running count down from t.
    void MakeClock(ZVBhv_MenuClock& c, float t, int width = 180) {
        // Create comes first because it resets the widget: a limit or cells set before it would be
        // lost.
        c.Create();
        c.SetSize(0, 0, width, 49);
        c.SetFontId(0);
        c.SetFlags(ZVBHV_MENUCLOCK_COUNTDOWN);
        c.SetTime(t);
        c.Open();
        c.StartTime();
    }

    MltTable general_{GeneralTexts()};
    MeasuringGfx gfx_;
    uint32_t edition_ = 0;
    sGDBMLT* saved_ = nullptr;
};

// --- Gauge bar ---------------------------------------------------------------------------------

TEST_F(MenuGaugesTest, AddBarKeepsTheValueInItsCellsAndAnswersWhatDidNotFit) {
    // left is a positive count in both directions: 4 + 3 in five cells keeps 5 and leaves 2, and 3
    // - 7 keeps 0 and leaves 4. With INT_MAX the plain sum 4 + n would overflow an int; one cell
    // fits and INT_MAX - 1 stay over. INT_MIN + 1 is the lowest n whose remainder from an empty
    // bar still fits an int.
    struct Case {
        int count, value, n, kept, left;
    } cases[] = {
        {5, 4, 3, 5, 2},
        {5, 3, -7, 0, 4},
        {5, 2, 3, 5, 0},
        {5, 2, -2, 0, 0},
        {5, 5, 0, 5, 0},
        {5, 0, -1, 0, 1},
        {0, 0, 1, 0, 1},
        {5, 1, 1, 2, 0},
        {5, 4, INT_MAX, 5, INT_MAX - 1},
        {5, 0, INT_MIN + 1, 0, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " + " << c.n);
        ZVBhv_MenuBar bar;
        bar.Create();
        bar.SetBar(c.count, c.value);
        EXPECT_EQ(bar.AddBar(c.n), c.left);
        EXPECT_EQ(bar.Value, c.kept);
    }
    // Made again, a bar forgets its cells.
    ZVBhv_MenuBar bar;
    bar.Create();
    bar.SetBar(5, 3);
    bar.Create();
    // Create leaves the bar with no cells at all, so the one added does not fit and comes back.
    EXPECT_EQ(bar.AddBar(1), 1);
    EXPECT_EQ(bar.Value, 0);
}

TEST_F(MenuGaugesTest, TheBarSizesItselfAndShowsOnlyOnceFullyOpened) {
    ZVBhv_MenuBar bar;
    bar.Create();
    bar.SetSize(90, 310, 100, 200);
    bar.SetBar(5, 3);
    bar.SetMap(16, 51);
    bar.SetColor(0x11223344u);
    bar.Init();
    // Init replaces the 100 by 200 handed to SetSize. Five cells at a pitch of 21 take 105 of the
    // 141. Only Rect changes: cx stays 90 + 100 / 2 = 140 and CurRect keeps the old width.
    EXPECT_EQ(bar.Rect.w, 141);
    EXPECT_EQ(bar.Rect.h, 50);
    EXPECT_EQ(bar.Rect.cx, 140); // left as SetSize made it
    EXPECT_EQ(bar.CurRect.w, 100);

    bar.Open();
    bar.Update(0.05f);
    // Both checks are needed before the empty call list means anything: the bar has to be under
    // way, yet not opened, or the silence could come from a closed bar.
    ASSERT_GT(bar.Coef, 0.0f);
    ASSERT_FALSE(bar.IsOpened());
    bar.Draw();
    EXPECT_TRUE(gfx_.calls().empty());

    Opened(bar);
    bar.Draw();
    // The order matters, since later pieces cover earlier ones: background, plate, then cells. The
    // alpha 0x44 of the colour given is not used as it stands: the three held cells get 0xFF and
    // the two empty ones 0x30, with the colour set once for each group.
    std::vector<std::string> want = {
        fakeCall("SetRenderModel", 1),
        fakeCall("Set2DColor", 0x00000080u),
        fakeCall("Draw2DTextRect", 43, 97, 324, 105, 21, 0, 1.0f, 1.0f),
        fakeCall("Set2DColor", 0x80FFFFFFu),
        Reg(56, 53, 90, 310, 133, 49),
        fakeCall("Set2DColor", 0x112233FFu),
    };
    for (int i = 0; i < 5; ++i) {
        if (i == 3) {
            want.push_back(fakeCall("Set2DColor", 0x11223330u));
        }
        want.push_back(Reg(56, 51, 104 + 21 * i, 322, 20, 26));
    }
    EXPECT_EQ(gfx_.calls(), want);

    // Without a background or a map of its own: the plate alone.
    bar.SetBackgroundColor(0x12345600u);
    // The background's alpha byte is 0 here, which drops its rectangle although the other colour
    // bytes are not 0; the map -1 drops the cells together with their colour.
    bar.SetMap(-1, 51);
    gfx_.clear();
    bar.Draw();
    EXPECT_EQ(gfx_.calls(), (std::vector<std::string>{fakeCall("SetRenderModel", 1),
                                                      fakeCall("Set2DColor", 0x80FFFFFFu),
                                                      Reg(56, 53, 90, 310, 133, 49)}));

    // A map in the first texture slot is drawn like any other.
    GM::FX[5] = 0;
    bar.SetMap(5, 51);
    gfx_.clear();
    bar.Draw();
    // One piece for the plate and five for the cells. Slot 0 is a valid texture, so a check for a
    // missing map must not take 0 for none.
    EXPECT_EQ(gfx_.callsTo("Draw2DTextRectReg").size(), 1u + 5u);
}

TEST_F(MenuGaugesTest, AClosedWidgetThatIsNotRunningSkipsItsUpdate) {
    ZVBhv_MenuBar bar;
    ZVBhv_MenuIcon icon;
    ZVBhv_MenuSimonIcon simon;
    ZVBhv_MenuClock clock;
    ZVBhv_Menu* widgets[] = {&bar, &icon, &simon, &clock};
    for (ZVBhv_Menu* w : widgets) {
        w->Create();
        // The flag is planted as a marker: a closed widget's update has to return before it
        // touches it.
        w->Flags |= ZVBHV_MENU_ACTIONPRESSED;
        w->Update(0.1f);
        EXPECT_TRUE(w->Flags & ZVBHV_MENU_ACTIONPRESSED); // untouched
        w->Open();
        // One second is enough for the whole opening in a single update, whichever widget it is.
        w->Update(1.0f);
        EXPECT_TRUE(w->IsOpened());
        w->Close();
        w->Update(1.0f); // its last update shuts it
        EXPECT_TRUE(w->IsClosed());
    }
}

// --- Icons -------------------------------------------------------------------------------------

TEST_F(MenuGaugesTest, TheIconFadesWithItsOpeningAndTheMiniGamesCanBeSwitchedOff) {
    ZVBhv_MenuSimonIcon icon;
    icon.Create();
    icon.SetSize(298, 208, 64, 64);
    icon.SetMap(13, 17);
    icon.SetColor(0xFFFFFFB0u);
    icon.Draw();
    EXPECT_TRUE(gfx_.calls().empty()); // closed

    // Alpha is scaled by the opening: 0xB0 is 176, half of it is 88, or 0x58. The colour bytes
    // stay as set. SetAdd changes only the last flag of the piece, from 0 to 16.
    Opened(icon, 0.5f);
    icon.Draw();
    icon.SetAdd(1);
    icon.Draw();
    EXPECT_EQ(gfx_.calls(),
              (std::vector<std::string>{
                  fakeCall("SetRenderModel", 1), fakeCall("Set2DColor", 0xFFFFFF58u),
                  Reg(53, 17, 298, 208, 64, 64, 0), fakeCall("SetRenderModel", 1),
                  fakeCall("Set2DColor", 0xFFFFFF58u), Reg(53, 17, 298, 208, 64, 64, 16)}));
    // Switched off, the icon makes no call at all, not even the one for the render model, although
    // it is still opened.
    icon.SetDraw(0);
    gfx_.clear();
    icon.Draw();
    EXPECT_TRUE(gfx_.calls().empty());
    icon.SetDraw(1);
    icon.Draw();
    EXPECT_FALSE(gfx_.calls().empty());
}

// --- Clock -------------------------------------------------------------------------------------

TEST_F(MenuGaugesTest, TheClockCountsDownToExactlyZeroAndUpWrappingAfterTwentyFiveHours) {
    ZVBhv_MenuClock down;
    MakeClock(down, 0.25f);
    // The time goes 0.25, 0.15, 0.05 and then would be below zero; it stops at exactly 0, which
    // the plain comparison relies on.
    for (int f = 0; f < 3; ++f) {
        down.Update(0.1f);
    }
    EXPECT_EQ(down.GetTime(), 0.0f);
    down.Update(0.1f);
    EXPECT_EQ(down.GetTime(), 0.0f);

    ZVBhv_MenuClock up;
    MakeClock(up, ZVBHV_MENUCLOCK_MAXTIME - 0.5f);
    // The bit is cleared by hand because SetFlags adds to the flags: a clock given only the shadow
    // flag afterwards still counts down.
    up.ClockFlags &= ~ZVBHV_MENUCLOCK_COUNTDOWN;
    up.Update(0.25f);
    EXPECT_GT(up.GetTime(), 89999.0f);
    // This step passes the maximum by a quarter second, and the time restarts at exactly 0 without
    // keeping that remainder.
    up.Update(0.5f);
    EXPECT_EQ(up.GetTime(), 0.0f);

    // Stopped, or neither opened nor open, it keeps its time.
    up.SetTime(10.0f);
    up.StopTime();
    up.Update(1.0f);
    EXPECT_EQ(up.GetTime(), 10.0f);
    up.StartTime();
    // The update that shuts the clock still counts its second, from 10 to 11. The one after it
    // finds the clock closed and leaves 11.
    up.Close();
    up.Update(1.0f);
    EXPECT_TRUE(up.IsClosed());
    up.Update(1.0f);
    EXPECT_EQ(up.GetTime(), 11.0f);
}

TEST_F(MenuGaugesTest, SetTimeKeepsTheClockWithinItsRangeAndGetTimeSplitsIt) {
    // 3723.5 is 3600 + 2 * 60 + 3.5, hence 1, 2, 3 and 50 hundredths. A finite time too large is
    // held at the maximum, 24:59:59.99, but infinity and NaN are no times and give 0, as a
    // negative one does.
    struct Case {
        float set;
        float time;
        uint8_t h, m, s, hh;
    } cases[] = {
        {3723.5f, 3723.5f, 1, 2, 3, 50},
        {59.75f, 59.75f, 0, 0, 59, 75},
        {ZVBHV_MENUCLOCK_MAXTIME, ZVBHV_MENUCLOCK_MAXTIME, 24, 59, 59, 99},
        {1.0e9f, ZVBHV_MENUCLOCK_MAXTIME, 24, 59, 59, 99},
        {-5.0f, 0.0f, 0, 0, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0, 0, 0, 0},
        {std::numeric_limits<float>::infinity(), 0.0f, 0, 0, 0, 0},
    };
    ZVBhv_MenuClock c;
    c.Create();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.set);
        c.SetTime(k.set);
        EXPECT_EQ(c.GetTime(), k.time);
        uint8_t h, m, s, hh;
        c.GetTime(h, m, s, hh);
        EXPECT_EQ(h, k.h);
        EXPECT_EQ(m, k.m);
        EXPECT_EQ(s, k.s);
        EXPECT_EQ(hh, k.hh);
    }
    // Each field wraps on its own and carries nothing into the next: 25 hours become 1, 61 minutes
    // become 1 and 62 seconds become 2.
    c.SetTime(uint8_t(25), uint8_t(61), uint8_t(62));
    EXPECT_EQ(c.GetTime(), 3600.0f + 60.0f + 2.0f);
}

TEST_F(MenuGaugesTest, TheClockPrintsItsLabelAndTheFieldsItsDisplayTypeAsksFor) {
    // The type is a set of bits: 1 hours, 2 minutes, 4 seconds, 8 hundredths. Hours and minutes
    // bring a colon after them and hundredths one before, so 14 gives "02:" "03" ":50", while 1
    // alone leaves "01:" and 8 alone ":50". Text has to stay strictly below the width: at 81, less
    // 56 for the label, 25 are left and three glyphs take 24.
    struct Case {
        int type;
        int width;
        const char* label;
        const char* digits;
    } cases[] = {
        {7, 180, "TIME LEFT BEFORE THE LOCK RESET", "01:02:03"}, // cut to 31 characters
        {14, 180, "TIME LEFT BEFORE THE LOCK RESET", "02:03:50"},
        {8, 180, "TIME LEFT BEFORE THE LOCK RESET", ":50"},
        {1, 180, "TIME LEFT BEFORE THE LOCK RESET", "01:"},
        // The label takes 56 pixels; the digits only what stays below the width.
        {7, 57 + 8 * 3, "TIME LEFT BEFORE THE LOCK RESET", "01:"},
        {7, 57, "TIME LEFT BEFORE THE LOCK RESET", ""},
        // Narrower than the label: its leading glyphs that fit, no digits.
        {7, 56, "TIME :", ""},
        {7, 30, "TIM", ""},
        {7, 8, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.width);
        ZVBhv_MenuClock clock;
        MakeClock(clock, 3723.5f, c.width);
        clock.StopTime();
        clock.SetDisplayType(c.type);
        // An update of no time still writes Label and Digits, so the strings can be checked with
        // the clock at 3723.5.
        clock.Update(0.0f);
        EXPECT_STREQ(clock.Label, c.label);
        EXPECT_STREQ(clock.Digits, c.digits);
        // Only what was printed is drawn.
        Opened(clock);
        gfx_.clear();
        clock.Draw();
        // Without the shadow flag each string that is not empty costs one call, and an empty one
        // costs none.
        EXPECT_EQ(gfx_.callsTo("TextOutG").size(),
                  size_t(c.label[0] != '\0') + size_t(c.digits[0] != '\0'));
    }
    // Without a label the digits have the whole width; shorter than the font, nothing.
    ZVBhv_MenuClock clock;
    // At 70 pixels the eight digits, 64 wide, fit only because the label's 56 are not taken off
    // first.
    MakeClock(clock, 3723.5f, 70);
    clock.SetFlags(ZVBHV_MENUCLOCK_NOLABEL);
    clock.Update(0.0f);
    EXPECT_STREQ(clock.Label, "");
    EXPECT_STREQ(clock.Digits, "01:02:03");
    clock.SetSize(0, 0, 180, 12);
    clock.Update(0.0f);
    EXPECT_STREQ(clock.Digits, "");

    // The Japanese edition: the label unmeasured, the font 18 high, the digits moved.
    DV_Version_Type = 2;
    ZVBhv_MenuClock jp;
    MakeClock(jp, 3723.5f, 70);
    // The context answers 13 for the height, so 18 does not come from measuring, while the glyph
    // widths still do. Making the clock must also leave the edition as it was.
    EXPECT_EQ(jp.FontHeight, 18);
    EXPECT_EQ(jp.GlyphWidths[0], 8);
    EXPECT_EQ(DV_Version_Type, 2u);
    jp.StopTime();
    jp.SetSize(0, 0, 70, 20);
    // A wrong width is planted to see that the update itself puts it to 0. If it stayed at 99, no
    // digit would fit in 70.
    jp.LabelWidth = 99;
    jp.Update(0.0f);
    EXPECT_EQ(jp.LabelWidth, 0);
    EXPECT_STREQ(jp.Digits, "01:02:03");
    Opened(jp);
    gfx_.clear();
    jp.Draw();
    EXPECT_EQ(gfx_.callsTo("TextOutG"),
              std::vector<std::string>{
                  fakeCall("TextOutG", "01:02:03", 27, -3, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP)});
}

TEST_F(MenuGaugesTest, PastItsLimitTheClockBlinksTwiceASecondOrHidesItsDigits) {
    // Counts on the shadow flag being set: label and digits then make four calls. The hidden half
    // of a blink leaves three, because the digits' shadow is still drawn.
    auto digitsDrawn = [&](ZVBhv_MenuClock& c) {
        gfx_.clear();
        c.Draw();
        std::vector<std::string> out = gfx_.callsTo("TextOutG");
        return out.size() == 4 ? 1 : 0; // the label and the digits, each with its shadow
    };
    // Counting up with the default limit: reached at once.
    ZVBhv_MenuClock up;
    MakeClock(up, 0.0f);
    up.ClockFlags &= ~ZVBHV_MENUCLOCK_COUNTDOWN;
    up.SetFlags(ZVBHV_MENUCLOCK_SHADOW);
    Opened(up);
    up.Update(0.01f);
    EXPECT_TRUE(up.IsInLimitTime());
    EXPECT_EQ(digitsDrawn(up), 0);
    EXPECT_EQ(gfx_.callsTo("TextOutG").size(), 3u); // the label, its shadow, the digits' shadow

    // Counting down with a limit of 4 s and the blink: drawn while int(4 t) is even.
    ZVBhv_MenuClock down;
    MakeClock(down, 4.5f);
    down.SetFlags(ZVBHV_MENUCLOCK_SHADOW);
    down.SetLimitColor(0xFF8080FFu, 4.0f, 1);
    Opened(down);
    down.Update(0.25f);
    EXPECT_FALSE(down.IsInLimitTime());
    EXPECT_EQ(digitsDrawn(down), 1);
    // The digits come last, over their own shadow, which lies 2 pixels right and 2 down.
    EXPECT_EQ(gfx_.calls().back(),
              fakeCall("TextOutG", "00:00:04", 56 + 15, 0, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP));
    EXPECT_NE(
        std::find(gfx_.calls().begin(), gfx_.calls().end(),
                  fakeCall("TextOutG", "00:00:04", 56 + 17, 2, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP)),
        gfx_.calls().end());
    std::string seen;
    for (int f = 0; f < 8; ++f) {
        // An eighth of a second is exact in binary, so the steps land on 4.0 itself and the blink
        // can be checked frame by frame without tolerance.
        down.Update(0.125f); // 4.125 .. 3.25
        seen += char('0' + digitsDrawn(down));
    }
    EXPECT_TRUE(down.IsInLimitTime());
    // int(4 t): 16 (before the limit), 16, 15, 15, 14, 14, 13, 13.
    EXPECT_EQ(seen, "11001100");
    // At 3.125 the product is 12.5, cut to 12 and even, so the digits are back, now in the limit's
    // colour.
    down.Update(0.125f);
    EXPECT_EQ(digitsDrawn(down), 1);
    const std::vector<std::string> colours = gfx_.callsTo("Set2DColor");
    EXPECT_EQ(colours.back(), fakeCall("Set2DColor", 0xFF8080FFu));
    // Create forgets the limit.
    down.Create();
    EXPECT_FALSE(down.IsInLimitTime());
}

// --- The mini-game's clock ---------------------------------------------------------------------

TEST_F(MenuGaugesTest, TheSimonPlateGrowsFromItsCentreAndFramesTheClock) {
    ZVBhv_MenuSimonClock c;
    c.Create();
    EXPECT_EQ(c.Font, 0);
    EXPECT_EQ(c.GlyphWidths[10], 8);
    c.SetSize(88, 120, 180, 49);
    // The clock sits inside the plate: 27 from the left and 19 from the top, 54 narrower and 30
    // lower than the size given. A plate of 40 would make the width negative, and it is held at 0.
    EXPECT_EQ(c.Rect.x, 115);
    EXPECT_EQ(c.Rect.y, 139);
    EXPECT_EQ(c.Rect.w, 126);
    EXPECT_EQ(c.Rect.h, 19);
    c.SetSize(88, 120, 40, 49);
    EXPECT_EQ(c.Rect.w, 0);
    c.SetSize(88, 120, 300, 40);

    // Only the shadow and the count-down reach the clock.
    c.SetFlags(ZVBHV_MENUCLOCK_SHADOW | ZVBHV_MENUCLOCK_COUNTDOWN | ZVBHV_MENUCLOCK_NOLABEL);
    EXPECT_EQ(c.ClockFlags, ZVBHV_MENUCLOCK_SHADOW | ZVBHV_MENUCLOCK_COUNTDOWN);
    // The plate's own flags keep all three low bits, though only two were passed on to the clock.
    EXPECT_EQ(c.SimonFlags & 0x7u, 0x7u);

    c.Open();
    // An unopened plate is a point at its centre: 88 + 300 / 2 and 120 + 40 / 2.
    EXPECT_EQ(c.CurX, 238);
    EXPECT_EQ(c.CurY, 140);
    EXPECT_EQ(c.CurW, 0);
    c.Coef = 0.5f;
    // No time passes; the update only works out the current rectangle from Coef. At one half it is
    // 150 by 20, with its corner moved in by 75 and 10 so that the centre stays put.
    c.Update(0.0f);
    EXPECT_EQ(c.CurW, 150);
    EXPECT_EQ(c.CurH, 20);
    EXPECT_EQ(c.CurX, 88 + 75);
    EXPECT_EQ(c.CurY, 120 + 10);

    // Half grown: no middle piece, no clock.
    gfx_.clear();
    c.Draw();
    EXPECT_EQ(gfx_.calls(),
              (std::vector<std::string>{
                  fakeCall("SetRenderModel", 1), fakeCall("Set2DColor", 0x50505080u),
                  fakeCall("Draw2DTextRect", 43, 168, 135, 148, 16, 0, 1.0f, 1.0f),
                  fakeCall("Set2DColor", 0xFFFFFFFFu), Reg(56, 53, 163, 130, 165, 20)}));

    c.Update(1.0f);
    ASSERT_TRUE(c.IsOpened());
    EXPECT_EQ(c.CurX, 88);
    EXPECT_EQ(c.CurW, 300);
    c.Freeze();
    gfx_.clear();
    c.Draw();
    const std::vector<std::string>& calls = gfx_.calls();
    // Has to be fatal, because the lines after it index the list up to 5.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[3], fakeCall("Set2DColor", 0xFFFFFF7Fu)); // halved while frozen
    EXPECT_EQ(calls[4], Reg(56, 53, 88, 120, 180, 40));
    EXPECT_EQ(calls[5], Reg(56, 55, 178, 120, 120, 40));
    EXPECT_FALSE(gfx_.callsTo("TextOutG").empty());

    c.Close();
    c.Update(1.0f);
    gfx_.clear();
    c.Draw();
    EXPECT_TRUE(gfx_.calls().empty());
}

} // namespace
