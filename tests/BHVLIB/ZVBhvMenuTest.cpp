// The in-game menu widgets: the easing, the stick repeat and the buttons of the base, the
// composite's forwarding and table, the frame's growth and slices, the button, the button
// list's selection and staggering, and the typed text on its shared line buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "support/FakeGfxContext.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;

// Both are indexes into the first controller's button array. Touching the two together must give
// the action bit and the back bit in the menu's shared word.
constexpr int kCross = 8;
constexpr int kSelect = 1;

// The first controller as the input map reads it: the left stick and two buttons.
struct Pad {
    static void Clear() { std::memset(inpControlers, 0, sizeof inpControlers); }
    // The analog value and the held bit are set together, and a zero coordinate clears its held
    // bit. Stick(0, 0) is therefore a full release of both axes.
    static void Stick(float x, float y) {
        inpControlers[0].sticks[INP_AXE_LEFT][INP_STICK_X] = x;
        inpControlers[0].sticks[INP_AXE_LEFT][INP_STICK_Y] = y;
        inpControlers[0].axes[INP_AXE_LEFT][INP_STICK_X] = x != 0.0f ? INP_BIT_HELD : 0;
        inpControlers[0].axes[INP_AXE_LEFT][INP_STICK_Y] = y != 0.0f ? INP_BIT_HELD : 0;
    }
    static void Touch(int button) {
        inpControlers[0].buttons[button] = INP_BIT_HELD | INP_BIT_TOUCHED;
    }
};

// Eight pixels a character, thirteen a line: widths the tests can count.
class MeasuringGfx : public FakeGfxContext {
public:
    // The base is still called so that the query is recorded; the last drawing test expects
    // TextGetHeight among its calls.
    int TextGetWidth(int font, const char* text) override {
        FakeGfxContext::TextGetWidth(font, text);
        return 8 * int(std::strlen(text));
    }
    int TextGetHeight(int font) override {
        FakeGfxContext::TextGetHeight(font);
        return 13;
    }
};

// Recorded calls that begin with the text.
size_t CountPrefix(const FakeGfxContext& gfx, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& c : gfx.calls()) {
        // The comparison adds one for a match and zero otherwise. A prefix ending in a comma, such
        // as "Draw2DTextRectReg(55, 13,", keeps region 13 from also matching a longer number.
        n += c.compare(0, prefix.size(), prefix) == 0;
    }
    return n;
}

// Counts what the base hands to the derived class.
class Probe : public ZVBhv_Menu {
public:
    void OnUpFrame() override { calls += "U"; }
    void OnDownFrame() override { calls += "D"; }
    void OnLeftFrame() override { calls += "L"; }
    void OnRightFrame() override { calls += "R"; }
    void Draw() override { ++draws; }
    void Destroy() override { ++destroys; }
    std::string calls;
    int draws = 0;
    int destroys = 0;
};

// The text widgets share a static buffer pointer and a static line counter, and the controller
// state is global too. SetUp and TearDown therefore put all of it back around each test, so that
// no test sees what another left.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pad::Clear();
        GM::Input.OnStartGame();
        mthInitializeModule();
        ZVBhv_MenuText::pBuffer = buffer_;
        ZVBhv_MenuText::Reset();
        // Filling with a visible character lets a test tell a line that SetSize has emptied from
        // one that was never touched.
        std::memset(buffer_, 'Z', sizeof buffer_);
    }
    void TearDown() override {
        Pad::Clear();
        // The buffer is a member of the fixture and dies with it, so the static pointer must not
        // outlive the test.
        ZVBhv_MenuText::pBuffer = nullptr;
        ZVBhv_MenuText::Reset();
    }
    // Frames of dt until the widget is opened (or closed), at most a hundred.
    static int FramesUntil(ZVBhv_Menu& w, float dt, bool open) {
        for (int n = 1; n <= 100; ++n) {
            w.Update(dt);
            if (open ? w.IsOpened() : w.IsClosed()) {
                return n;
            }
        }
        return -1;
    }
    // Forces the open state without any updates: the closed flag goes, the request and opened
    // flags come together, and Coef is set by hand. Passing a Coef below 1 gives a half-open
    // picture that no easing step has moved.
    static void Opened(ZVBhv_Menu& w, float coef = 1.0f) {
        w.Flags = (w.Flags & ~ZVBHV_MENU_CLOSED) | ZVBHV_MENU_OPENREQ | ZVBHV_MENU_OPENED;
        w.Coef = coef;
    }

    MeasuringGfx gfx_;
    alignas(16) char buffer_[ZVBHV_MENUTEXT_BUFFERSIZE];
};

// --- Base --------------------------------------------------------------------------------------

TEST_F(MenuTest, OpeningAndClosingEaseAndSnap) {
    // The step k is 12 x dt, and each frame covers that share of the remaining way. With k = 0.2,
    // opening leaves 0.8^20 = 0.0115 after 20 frames and 0.8^21 = 0.0092 after 21, where it snaps
    // to 1. Closing leaves 0.055 after 13 frames and 0.044 after 14, where it snaps to 0. For dt =
    // 0.5 the product is 6, yet Coef must still land on exactly 1 in one frame.
    struct Case {
        float dt;
        int open, close;
    } cases[] = {
        {1.0f / 60.0f, 21, 14}, // k = 0.2
        {1.0f / 12.0f, 1, 1},   // k = 1
        {0.5f, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Probe w;
        w.Create();
        EXPECT_TRUE(w.IsClosed());
        w.Open();
        EXPECT_FALSE(w.IsClosed());
        EXPECT_EQ(FramesUntil(w, c.dt, true), c.open);
        // The comparison is exact on purpose: easing alone would only come near 1, so this holds
        // because of the snap at the end.
        EXPECT_EQ(w.Coef, 1.0f);
        EXPECT_FALSE(w.Flags & ZVBHV_MENU_CLOSED);
        w.Close();
        EXPECT_EQ(FramesUntil(w, c.dt, false), c.close);
        EXPECT_EQ(w.Coef, 0.0f);
        EXPECT_FALSE(w.Flags & ZVBHV_MENU_OPENED);
    }
}

TEST_F(MenuTest, DelaysHoldTheEasingAndACloseBeforeOpeningIsImmediate) {
    Probe w;
    w.Create();
    w.Open();
    // 0.25 and 0.125 are exact in binary, so two updates use up the delay without a rounding
    // remainder. The update that ends the delay already eases, which is why Coef is above zero
    // after the second one.
    w.OpenDelay = 0.25f;
    w.Update(0.125f);
    EXPECT_EQ(w.Coef, 0.0f);
    w.Update(0.125f);
    EXPECT_GT(w.Coef, 0.0f);

    // Closed before the open delay ran out: never opened, so its close delay counts for nothing.
    Probe early;
    early.Create();
    early.Open();
    early.OpenDelay = 1.0f;
    early.Update(0.1f);
    early.Close();
    early.CloseDelay = 5.0f;
    early.Update(0.1f);
    EXPECT_TRUE(early.IsClosed());
    EXPECT_EQ(early.CloseDelay, 0.0f);

    // An opened widget waits out its close delay.
    Opened(w);
    w.Close();
    w.CloseDelay = 0.25f;
    w.Update(0.125f);
    EXPECT_EQ(w.Coef, 1.0f);
    w.Update(0.125f);
    EXPECT_LT(w.Coef, 1.0f);
}

TEST_F(MenuTest, TheStickActsAtOnceThenAfterSevenTenthsThenEveryFifth) {
    // Each string is a timeline of 0.03 second frames. The first letter falls on the first frame.
    // The second comes 24 frames later, since 23 x 0.03 = 0.69 is still short of 0.7 and 24 x 0.03
    // = 0.72 is past it. Later letters are seven frames apart, as 0.5 + 7 x 0.03 = 0.71.
    struct Case {
        float x, y;
        const char* calls; // one letter per frame, '.' for none
    } cases[] = {
        // dt 0.03: the timer passes 0.7 at frame 24, then 0.5 -> 0.71 takes seven frames.
        {0.0f, 1.0f, "U.......................U......U......U"},
        {0.0f, -1.0f, "D.......................D......D......D"},
        {1.0f, 0.0f, "R.......................R......R......R"},
        {-1.0f, 0.0f, "L.......................L......L......L"},
        {1.0f, 1.0f, "U.......................U......U......U"}, // the vertical wins
        {0.0f, 0.3f, "......................................."}, // inside the dead band
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        Probe w;
        w.Create();
        Opened(w);
        w.Activate();
        Pad::Stick(c.x, c.y);
        std::string seen;
        for (size_t f = 0; f < std::strlen(c.calls); ++f) {
            const size_t before = w.calls.size();
            w.Update(0.03f);
            // The length of the call string before and after the update shows whether a callback
            // ran in this frame.
            seen += w.calls.size() > before ? w.calls.back() : '.';
        }
        EXPECT_EQ(seen, c.calls);
    }
    // Letting go restarts the repeat.
    Probe w;
    w.Create();
    Opened(w);
    w.Activate();
    Pad::Stick(0.0f, 1.0f);
    w.Update(0.0625f);
    w.Update(0.0625f);
    // The four updates add up to only 0.25 seconds, far below the first repeat at 0.7. The second
    // "U" can therefore come only from the release having reset the timer.
    Pad::Stick(0.0f, 0.0f);
    w.Update(0.0625f);
    Pad::Stick(0.0f, 1.0f);
    w.Update(0.0625f);
    EXPECT_EQ(w.calls, "UU");
}

// The button state lands in a static word shared by all widgets. Each case makes a new widget and
// calls Create, which clears that word, so bits from the case before cannot satisfy or spoil the
// next.
TEST_F(MenuTest, OnlyAnActiveOpenUnfrozenWidgetReadsTheButtons) {
    struct Case {
        bool active, frozen, closed;
        uint32_t shared;
    } cases[] = {
        {true, false, false, ZVBHV_MENU_SACTION | ZVBHV_MENU_SBACK},
        {false, false, false, 0},
        {true, true, false, 0},
        {true, false, true, 0},
    };
    for (const Case& c : cases) {
        Probe w;
        w.Create();
        if (!c.closed) {
            Opened(w);
        }
        if (c.active) {
            w.Activate();
        }
        if (c.frozen) {
            w.Freeze();
        }
        Pad::Touch(kCross);
        Pad::Touch(kSelect);
        w.Update(0.01f);
        // The whole word is compared, so the active case also proves that no other bit was raised
        // by the two buttons.
        EXPECT_EQ(ZVBhv_Menu::sFlags, c.shared);
        EXPECT_EQ(w.IsActionPressed(), c.shared != 0);
        EXPECT_EQ(w.IsBackPressed(), c.shared != 0);
        Pad::Clear();
    }
    // The pressed bit lasts one frame; Create clears the shared word.
    Probe w;
    w.Create();
    Opened(w);
    w.Activate();
    Pad::Touch(kCross);
    w.Update(0.01f);
    Pad::Clear();
    // The second update sees an untouched pad. It drops the pressed answer, while the touched
    // answer still holds until Create wipes the word.
    w.Update(0.01f);
    EXPECT_FALSE(w.IsActionPressed());
    EXPECT_TRUE(w.IsActionTouched());
    w.Create();
    EXPECT_FALSE(w.IsActionTouched());
}

// --- Composite ---------------------------------------------------------------------------------

TEST_F(MenuTest, TheCompositeAnswersOverItsChildren) {
    ZVBhv_MenuMultiple m;
    m.Create();
    EXPECT_TRUE(m.IsClosed());
    Opened(m);
    EXPECT_TRUE(m.IsOpened()); // no child: its own flags alone
    Probe a, b;
    m.Register(&a);
    m.Register(&b);
    // The composite is opened only when its own flags and all its children agree, so two children
    // that are still shut turn the answer to false.
    EXPECT_FALSE(m.IsOpened());
    Opened(a);
    Opened(b);
    EXPECT_TRUE(m.IsOpened());
    m.Close();
    m.Update(1.0f);
    EXPECT_TRUE(m.IsClosed()); // k = 1: all shut in one step
    // One open child is enough to make the composite not closed, although its own flags still say
    // closed.
    b.Open();
    EXPECT_FALSE(m.IsClosed());

    // Drawn only while not closed, hidden children skipped.
    b.Close();
    m.Update(1.0f);
    m.Draw();
    EXPECT_EQ(a.draws + b.draws, 0);
    // Only the composite's own flags are changed here; both children are still closed. The
    // composite hands Draw on by the hidden flag and leaves the open state to each child, so the
    // probe a counts a draw.
    Opened(m);
    b.Flags |= ZVBHV_MENU_HIDDEN;
    m.Draw();
    EXPECT_EQ(a.draws, 1);
    EXPECT_EQ(b.draws, 0);

    // Activate reaches the active child only; Deactivate every one.
    m.Active = 1;
    m.Activate();
    EXPECT_FALSE(a.Flags & ZVBHV_MENU_ACTIVE);
    EXPECT_TRUE(b.Flags & ZVBHV_MENU_ACTIVE);
    // Activating a directly makes a second active child that the index does not point to;
    // Deactivate has to clear that one too.
    a.Activate();
    m.Deactivate();
    EXPECT_FALSE((a.Flags | b.Flags | m.Flags) & ZVBHV_MENU_ACTIVE);
    m.Freeze();
    EXPECT_TRUE(a.IsFreezed() && b.IsFreezed());
    m.Disable();
    EXPECT_TRUE(a.IsDisabled() && b.IsDisabled());
}

// Register returns the child's index, or -1 with one trace line when the table is full. Unregister
// destroys the child it removes and closes the gap, so indexes above the removed one all drop by
// one.
TEST_F(MenuTest, TheTableRefusesAStrangerAndAThirtyThirdChild) {
    ZVBhv_MenuMultiple m;
    m.Create();
    Probe kids[ZVBHV_MENU_MAXCHILDREN + 1];
    for (int i = 0; i < ZVBHV_MENU_MAXCHILDREN; ++i) {
        EXPECT_EQ(m.Register(&kids[i]), i);
    }
    TraceRecorder trace;
    // The value 7 is a marker: Register creates the children it accepts, and a refused one must
    // keep its state untouched.
    kids[ZVBHV_MENU_MAXCHILDREN].State = 7;
    EXPECT_EQ(m.Register(&kids[ZVBHV_MENU_MAXCHILDREN]), -1);
    EXPECT_EQ(m.Count, ZVBHV_MENU_MAXCHILDREN);
    EXPECT_EQ(kids[ZVBHV_MENU_MAXCHILDREN].State, 7); // not even created
    EXPECT_EQ(trace.lines().size(), 1u);

    trace.clear();
    m.Unregister(&kids[ZVBHV_MENU_MAXCHILDREN]);
    EXPECT_TRUE(trace.contains("\"Unregistration of a non-registered menu!!\""));
    EXPECT_EQ(m.Count, ZVBHV_MENU_MAXCHILDREN);
    // A stranger is reported but not destroyed, because the composite does not own it.
    EXPECT_EQ(kids[ZVBHV_MENU_MAXCHILDREN].destroys, 0);

    // The later children move down in order.
    m.Unregister(&kids[1]);
    EXPECT_EQ(kids[1].destroys, 1);
    EXPECT_EQ(m.Count, ZVBHV_MENU_MAXCHILDREN - 1);
    EXPECT_EQ(m.Children[0], &kids[0]);
    EXPECT_EQ(m.Children[1], &kids[2]);
    // With child 1 gone, slot k holds kids[k + 1] from slot 1 on, so the last used slot is 30 and
    // holds kids[31].
    EXPECT_EQ(m.Children[30], &kids[31]);
}

// --- Frame and button --------------------------------------------------------------------------

TEST_F(MenuTest, TheFrameGrowsFromTheCentreSquare) {
    // The box travels from the screen's middle (320, 240) to its own middle while it grows. For c
    // = 0.25 the size is 100 x 75 and the centre is 320 - 0.25 x 20 = 315 and 240 - 0.25 x 40 =
    // 230, so the corner is 315 - 50 = 265 and 230 - 37 = 193. The 64 pixel minimum is kept around
    // the centre, so a 40 x 30 box at the origin starts at 20 - 32 = -12 and 15 - 32 = -17.
    struct Case {
        int x, y, w, h;
        float coef;
        ZVBHV_MENU_RECT cur;
    } cases[] = {
        {100, 50, 400, 300, 1.0f, {100, 50, 400, 300, 300, 200}},
        // c = 0.25: a quarter of the way.
        {100, 50, 400, 300, 0.5f, {265, 193, 100, 75, 315, 230}},
        {0, 0, 40, 30, 1.0f, {-12, -17, 64, 64, 20, 15}}, // drawn at least 64 x 64
        {100, 50, 400, 300, 0.1f, {288, 208, 64, 64, 320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coef);
        ZVBhv_MenuFrame f;
        f.Create();
        f.SetSize(c.x, c.y, c.w, c.h);
        Opened(f, c.coef);
        // A step of zero seconds recomputes the current rectangle from Coef without easing Coef
        // itself.
        f.Update(0.0f);
        EXPECT_EQ(f.CurRect.x, c.cur.x);
        EXPECT_EQ(f.CurRect.y, c.cur.y);
        EXPECT_EQ(f.CurRect.w, c.cur.w);
        EXPECT_EQ(f.CurRect.h, c.cur.h);
        EXPECT_EQ(f.CurRect.cx, c.cur.cx);
        EXPECT_EQ(f.CurRect.cy, c.cur.cy);
    }
}

TEST_F(MenuTest, TheFrameDrawsItsThreeLayersOfNineSlices) {
    // Each slot gets a different number, so a recorded call shows which texture slot it was drawn
    // from.
    GM::FX[1] = 41;
    GM::FX[3] = 43;
    GM::FX[15] = 55;
    GM::FX[16] = 56;
    // (x, y, w, h) = (100, 50, 400, 300); the table of pieces, written out.
    auto layer = [](int slot, int corner, int edge) {
        auto reg = [&](int r, int x, int y, int w, int h, int flags) {
            return fakeCall("Draw2DTextRectReg", slot, r, x, y, w, h, flags, 0.0f);
        };
        return std::vector<std::string>{
            reg(corner, 100, 50, 32, 32, 0),  reg(corner, 468, 50, 32, 32, 1),
            reg(corner, 100, 318, 32, 32, 2), reg(corner, 468, 318, 32, 32, 3),
            reg(edge, 132, 50, 336, 32, 0),   reg(edge, 132, 318, 336, 32, 2),
            reg(edge, 100, 82, 32, 236, 4),   reg(edge, 468, 82, 32, 236, 6),
        };
    };
    ZVBhv_MenuFrame f;
    f.Create();
    f.SetSize(100, 50, 400, 300);
    Opened(f);
    f.Update(0.0f);
    gfx_.clear();
    f.Draw();
    std::vector<std::string> want = {fakeCall("SetRenderModel", 1),
                                     fakeCall("Set2DColor", 0x35C4FF50u)};
    for (const std::string& s : layer(56, 58, 59)) {
        want.push_back(s);
    }
    // The middle piece is a plain textured rectangle between the edges. It has no colour call of
    // its own, so it takes the background colour set before the first layer.
    want.push_back(fakeCall("Draw2DTextRect", 43, 132, 82, 336, 236, 0, 1.0f, 1.0f));
    want.push_back(fakeCall("Set2DColor", 0xFFFFFF80u));
    for (const std::string& s : layer(55, 11, 12)) {
        want.push_back(s);
    }
    // Comparing the whole list also fixes the order: later calls are painted over earlier ones, so
    // the border has to come last.
    EXPECT_EQ(gfx_.calls(), want);

    // Half open: the background's alpha scales; frozen and highlighted: halved border, a glint.
    Opened(f, 0.5f);
    f.Update(0.0f);
    f.Highlight = 1.0f;
    f.Freeze();
    // A background colour of zero drops the background layer along with its colour call. That
    // leaves two colours, one for the border and one for the glint, and no piece from slot 56.
    f.SetBackgroundColor(0);
    gfx_.clear();
    f.Draw();
    const std::vector<std::string> colours = gfx_.callsTo("Set2DColor");
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0], fakeCall("Set2DColor", 0xFFFFFF20u)); // int(0.5 x 128) / 2
    uint32_t glint = 0;
    // The recorder writes the colour as a decimal number. It is read back because the glint's
    // alpha is only known to lie within a range.
    ASSERT_EQ(std::sscanf(colours[1].c_str(), "Set2DColor(%u)", &glint), 1);
    EXPECT_EQ(glint & 0xFFFFFF00u, 0xFFFFFF00u);
    EXPECT_GE(glint & 0xFF, 48u); // (192..255) x 0.5 / 2
    EXPECT_LE(glint & 0xFF, 63u);
    EXPECT_EQ(CountPrefix(gfx_, "Draw2DTextRectReg(55, 13,"), 4u);
    EXPECT_EQ(CountPrefix(gfx_, "Draw2DTextRectReg(55, 14,"), 4u);
    EXPECT_EQ(CountPrefix(gfx_, "Draw2DTextRectReg(56,"), 0u);

    // Coef is changed with no update after it, so the rectangle still has its old size. Draw must
    // look at Coef itself to draw nothing.
    f.Coef = 0.0f;
    gfx_.clear();
    f.Draw();
    EXPECT_TRUE(gfx_.calls().empty());

    // Left inactive, the glint fades.
    Opened(f);
    f.Unfreeze();
    f.Highlight = 1.0f;
    // The frame was never activated, so one unfrozen update is enough to lower the highlight.
    f.Update(0.1f);
    EXPECT_LT(f.Highlight, 1.0f);
}

TEST_F(MenuTest, TheButtonWidensAndGlintsWithDarkTextWhileActive) {
    GM::FX[16] = 56;
    ZVBhv_MenuButton b;
    b.Create();
    b.SetName("MAP");
    b.SetSize(33, 146, 128, 50);
    // The button grows in width only, in direct proportion to Coef: 128 x 0.5 = 64 at full height
    // 50. It stays centred, so it is drawn at x = 33 + (128 - 64) / 2 = 65. Its alpha is int(0.5 x
    // 255) = 127, or 7F, and no label is drawn at this stage.
    Opened(b, 0.5f);
    b.Update(0.0f);
    EXPECT_EQ(b.CurRect.w, 64);
    EXPECT_EQ(b.CurRect.h, 50);
    gfx_.clear();
    b.Draw();
    EXPECT_EQ(gfx_.calls(), (std::vector<std::string>{
                                fakeCall("SetRenderModel", 1), fakeCall("SetFont", 0),
                                fakeCall("Set2DColor", 0xFFFFFF7Fu),
                                fakeCall("Draw2DTextRectReg", 56, 53, 65, 146, 64, 50, 0, 0.0f)}));

    Opened(b, 1.0f);
    b.Update(0.0f);
    b.Highlight = 1.0f;
    gfx_.clear();
    b.Draw();
    const std::vector<std::string>& calls = gfx_.calls();
    // Fully open and highlighted, the button is drawn, then its label, then the button again in
    // render model 2, then the label once more. The count is asserted because the checks below
    // index into the list.
    ASSERT_EQ(calls.size(), 11u);
    // The label is centred at x = 33 + 128 / 2 = 97. Its y of 172 is one pixel below the box's
    // middle, 146 + 25 = 171.
    EXPECT_EQ(calls[4], fakeCall("TextOutG", "MAP", 97, 172, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE));
    EXPECT_EQ(calls[5], fakeCall("SetRenderModel", 2));
    EXPECT_EQ(calls[8], fakeCall("SetRenderModel", 1));
    unsigned glint = 0;
    ASSERT_EQ(std::sscanf(calls[9].c_str(), "Set2DColor(%u)", &glint), 1);
    EXPECT_GE(glint, 234u); // black with the glint's alpha
    EXPECT_LE(glint, 255u);
    EXPECT_EQ(calls[10], calls[4]);
    EXPECT_EQ(calls[7], calls[3]); // the glint lies over the button

    // A button made again forgets its old label.
    b.Create();
    Opened(b, 1.0f);
    b.Update(0.0f);
    gfx_.clear();
    b.Draw();
    EXPECT_TRUE(gfx_.callsTo("TextOutG").empty());
}

// --- Button list -------------------------------------------------------------------------------

class ButtonListTest : public MenuTest {
protected:
    // Bit i of the mask disables button i. Calling Create first lets a test run this again on the
    // same list for each case.
    void Make(int count, unsigned disabledMask = 0) {
        list.Create();
        list.SetSize(17, 32, 160, 416);
        for (int i = 0; i < count; ++i) {
            list.AddButton("B", 33, 94 + 52 * i, 128, 50, !(disabledMask >> i & 1));
        }
    }
    ZVBhv_MenuButtonList list;
};

TEST_F(ButtonListTest, TheSelectionWalksOverDisabledButtonsAndWraps) {
    // Disabled is a bit mask, so 0b00110 switches off buttons 1 and 2, and a step down from 0
    // lands on 3. With 0b10000, a step up from 0 wraps to 4, finds it disabled and goes on to 3.
    struct Case {
        unsigned disabled;
        int from;
        bool down;
        int to;
    } cases[] = {
        {0, 0, true, 1},        {0, 4, true, 0},        {0, 0, false, 4},      {0, 3, false, 2},
        {0b00110, 0, true, 3},  {0b10000, 0, false, 3}, {0b11011, 2, true, 2}, // all others off
        {0b11011, 2, false, 2}, {0b01000, 2, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disabled << " " << c.from << " " << c.down);
        Make(5, c.disabled);
        // The frame is child 0 of the list, so the buttons start at child 1. Selected counts
        // buttons while Active counts children, and the two must always differ by Second.
        EXPECT_EQ(list.Second, 1);
        // Selected, Active and the button's own active flag describe the same position and are set
        // together, as the handlers expect to find them.
        list.Selected = c.from;
        list.Active = list.Second + c.from;
        list.Buttons[c.from].Activate();
        c.down ? list.OnDownFrame() : list.OnUpFrame();
        EXPECT_EQ(list.Selected, c.to);
        EXPECT_EQ(list.Active, 1 + c.to);
        // When every other button is disabled the walk comes back to where it started, and there
        // is no change of active button to check.
        if (c.to != c.from) {
            EXPECT_FALSE(list.Buttons[c.from].Flags & ZVBHV_MENU_ACTIVE);
            EXPECT_TRUE(list.Buttons[c.to].Flags & ZVBHV_MENU_ACTIVE);
            EXPECT_EQ(list.Buttons[c.to].Highlight, 1.0f);
        }
    }
}

TEST_F(ButtonListTest, ButtonsAppearOneAfterTheOtherAndCloseLastFirstWithTheFrameWaiting) {
    Make(5);
    list.Open();
    const float dt = 0.01f;
    // -1 stands for "not seen yet", so that only the first frame of each event is recorded.
    std::vector<int> appear(5, -1), shut(5, -1);
    int frameShut = -1, frameMoved = -1;
    for (int f = 1; f <= 200; ++f) {
        list.Update(dt);
        for (int i = 0; i < 5; ++i) {
            if (appear[i] < 0 && list.Buttons[i].Coef > 0.0f) {
                appear[i] = f;
            }
        }
    }
    for (int i = 0; i < 5; ++i) {
        // Button i waits 0.4 + 0.1 x i seconds, so button 4 starts at 0.8. The 200 frames make two
        // seconds, which leaves it 1.2 seconds to finish before the list is asked whether it is
        // opened.
        EXPECT_NEAR(appear[i] * dt, 0.4f + 0.1f * i, 0.015f) << i;
    }
    EXPECT_TRUE(list.IsOpened());
    list.Close();
    for (int f = 1; f <= 200; ++f) {
        list.Update(dt);
        for (int i = 0; i < 5; ++i) {
            if (shut[i] < 0 && list.Buttons[i].IsClosed()) {
                shut[i] = f;
            }
        }
        // Opening ended at exactly 1, so the first value below 1 marks the frame in which the box
        // began to close.
        if (frameMoved < 0 && list.Frame.Coef < 1.0f) {
            frameMoved = f;
        }
        if (frameShut < 0 && list.Frame.IsClosed()) {
            frameShut = f;
        }
    }
    // k = 0.12: 24 frames to fall to 0.05 once the button's delay has run out.
    for (int i = 0; i < 5; ++i) {
        // Button 4 closes without delay and is shut after about 0.24 seconds; button 0 waits 0.4
        // and is shut at about 0.64. Only after that may the frame start to move.
        EXPECT_NEAR(shut[i] * dt, 0.1f * (4 - i) + 0.24f, 0.025f) << i;
    }
    EXPECT_GT(frameMoved, shut[0]);
    EXPECT_GT(frameShut, frameMoved);
    EXPECT_TRUE(list.IsClosed());
}

TEST_F(ButtonListTest, ASeventhButtonIsRefused) {
    GM::FX[16] = 56;
    Make(6);
    TraceRecorder trace;
    EXPECT_EQ(list.AddButton("7", 0, 0, 10, 10, 1), -1);
    EXPECT_EQ(list.ButtonCount, 6);
    // Six buttons and the frame make seven children; the refused button must leave both counts
    // alone.
    EXPECT_EQ(list.Count, 7);
    EXPECT_EQ(trace.lines().size(), 1u);
    // Disabled buttons are drawn all the same.
    list.Buttons[2].Disable();
    Opened(list);
    for (ZVBhv_MenuButton& b : list.Buttons) {
        Opened(b);
    }
    gfx_.clear();
    list.Draw();
    // A highlighted button would draw its body twice, so six calls mean each button was drawn
    // once, the disabled one included.
    EXPECT_EQ(CountPrefix(gfx_, "Draw2DTextRectReg(56, 53,"), 6u);
}

// --- Typed text --------------------------------------------------------------------------------

class MenuTextTest : public MenuTest {
protected:
    // A box 240 pixels (30 characters) wide at (100, 50).
    void Make(ZVBhv_MenuText& t, int lines, int width = 240) {
        t.Create();
        t.SetSize(100, 50, width, 13 * lines);
        t.Open();
        Opened(t);
    }
    // Updates at 60 frames a second until the typing has finished.
    static int TypeOut(ZVBhv_MenuText& t, int limit = 2000) {
        for (int f = 1; f <= limit; ++f) {
            t.Update(1.0f / 60.0f);
            if (t.State == ZVBHV_MENUTEXT_FINISHED) {
                return f;
            }
        }
        return -1;
    }
    static std::vector<std::string> Lines(const ZVBhv_MenuText& t) {
        std::vector<std::string> out;
        // The current line is included even when nothing has been typed on it, so a return at the
        // very end gives an empty last string. The second bound stops at the lines the widget
        // owns.
        for (int i = 0; i <= t.CurLine && i < t.LineCount; ++i) {
            out.emplace_back(t.Line(i));
        }
        return out;
    }
    ZVBhv_MenuText text;
};

TEST_F(MenuTextTest, TheCursorSweepsInShrinksAndTypesThreeStepsAFrame) {
    Make(text, 3);
    text.SetText("abcdefghij", ZVBHV_MENUTEXT_WAY_NEW);
    EXPECT_EQ(text.State, ZVBHV_MENUTEXT_SWEEP);
    // The cursor starts at the right edge, 100 + 240 = 340, and grows as it moves left, so three
    // steps of 5 put it at 325 with a width of 15.
    EXPECT_EQ(text.CursorX, 340);
    EXPECT_EQ(text.CursorY, 50);
    EXPECT_EQ(text.CursorH, 13);
    EXPECT_EQ(text.Flash[0], 0.5f);
    text.Update(1.0f / 60.0f); // three steps of d = 5
    EXPECT_EQ(text.CursorX, 325);
    EXPECT_EQ(text.CursorW, 15);
    // 240 / 5 = 48 steps reach the left edge: 16 frames.
    for (int f = 2; f <= 15; ++f) {
        text.Update(1.0f / 60.0f);
    }
    EXPECT_EQ(text.State, ZVBHV_MENUTEXT_SWEEP);
    // After 15 frames the cursor has moved 45 x 5 = 225 pixels, but its width stops at 150.
    EXPECT_EQ(text.CursorW, 150); // capped
    text.Update(1.0f / 60.0f);
    EXPECT_EQ(text.CursorX, 100);
    EXPECT_EQ(text.State, ZVBHV_MENUTEXT_SHRINK);
    // 150 down to the text height 13 in steps of 5, then typing.
    while (text.State == ZVBHV_MENUTEXT_SHRINK) {
        text.Update(1.0f / 60.0f);
    }
    EXPECT_EQ(text.State, ZVBHV_MENUTEXT_TYPING);
    // The position is measured before and after one update, so the check does not depend on where
    // the shrinking phase left it.
    const int before = text.ReadPos;
    text.Update(1.0f / 60.0f);
    EXPECT_EQ(text.ReadPos - before, 3);
    EXPECT_GT(TypeOut(text), 0);
    EXPECT_EQ(Lines(text), std::vector<std::string>{"abcdefghij"});
    EXPECT_EQ(text.CursorW, 0);
    gfx_.clear();
    text.Draw();
    EXPECT_TRUE(gfx_.callsTo("Draw2DTextRectReg").empty()); // no cursor, no bullet
}

// The first case has 29 characters before the break in a box of 30, so one gap gets the one free
// column. The second has two inner gaps and the third only one. The limit of three spaces counts
// the space at the break as well, so the second is spread and the third is left alone.
TEST_F(MenuTextTest, LinesWrapAtWordsAndJustifyOnlyWithThreeSpacesOrMore) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
        int width = 240;
    } cases[] = {
        {"aa bb cc dd ee ff gg hh ii jj kk", {"aa  bb cc dd ee ff gg hh ii jj", "kk"}},
        {"aaaaaaa bbbbbbb ccccccc ddddddd", {"aaaaaaa  bbbbbbb  ccccccc", "ddddddd"}},
        {"aaaaaaaaaa bbbbbbbbbbbbbbb ccccc", {"aaaaaaaaaa bbbbbbbbbbbbbbb", "ccccc"}},
        {"ab\r\ncd", {"ab", "cd"}},
        {"ab\r", {"ab", ""}},  // a return at the very end
        {"ab$\r\ncd", {"ab"}}, // the page mark
        // A word wider than the box breaks at the box's width and is typed to its end.
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ", {"abcdefghijklmnopqrstuvwxyzABCD", "EFGHIJ"}},
        // A box narrower than two characters: one a line.
        {"abc", {"a", "b", "c"}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZVBhv_MenuText t;
        // Reset gives the buffer lines back, so each case starts again from the first line.
        ZVBhv_MenuText::Reset();
        Make(t, 3, c.width);
        t.SetText(c.text, ZVBHV_MENUTEXT_WAY_NEW);
        EXPECT_GT(TypeOut(t), 0);
        EXPECT_EQ(Lines(t), c.lines);
    }
}

TEST_F(MenuTextTest, AFullBoxStopsOnItsLastLine) {
    struct Case {
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        // 255 characters without a space: the box's width, then the slot's 63.
        {240, {std::string(30, 'x'), std::string(30, 'x')}},
        {1000, {std::string(63, 'x'), std::string(63, 'x')}},
    };
    const std::string longWord(255, 'x');
    for (const Case& c : cases) {
        ZVBhv_MenuText t;
        ZVBhv_MenuText::Reset();
        Make(t, 2, c.width);
        t.SetText(longWord.c_str(), ZVBHV_MENUTEXT_WAY_NEW);
        EXPECT_GT(TypeOut(t), 0);
        EXPECT_EQ(t.CurLine, 1);
        EXPECT_EQ(Lines(t), c.lines);
        // Typing ends because the box is full, not because the text has run out.
        EXPECT_LT(t.ReadPos, 255);
    }
    // Justification never runs a line past its slot.
    std::string spaced;
    // This gives 60 characters followed by a ten-letter word, which is too much for one slot. The
    // break leaves 30 letters with 29 spaces between them, 59 characters, and justification may
    // add only four more before the slot's 63 are used, although the box is far wider.
    for (int i = 0; i < 30; ++i) {
        spaced += "a ";
    }
    spaced += "bbbbbbbbbb";
    ZVBhv_MenuText::Reset();
    ZVBhv_MenuText wide, next;
    // The lines of next lie directly after those of wide in the buffer. Its text is typed first,
    // so that a write past wide's own lines would show up as a damaged "n".
    Make(wide, 2, 1000);
    Make(next, 1);
    next.SetText("n", ZVBHV_MENUTEXT_WAY_NEW);
    TypeOut(next);
    wide.SetText(spaced.c_str(), ZVBHV_MENUTEXT_WAY_NEW);
    TypeOut(wide);
    EXPECT_EQ(std::strlen(wide.Line(0)), 63u);
    EXPECT_EQ(std::string(wide.Line(0)).substr(0, 4), "a  a");
    EXPECT_STREQ(next.Line(0), "n");
}

TEST_F(MenuTextTest, ANewLineFlashesAndFades) {
    Make(text, 3);
    text.SetText("aa bb cc dd ee ff gg hh ii jj kk", ZVBHV_MENUTEXT_WAY_NEW);
    // The loop also stops when typing finishes, so a text that never wrapped would fail the check
    // below and not run forever.
    while (text.CurLine == 0 && text.State != ZVBHV_MENUTEXT_FINISHED) {
        text.Update(1.0f / 60.0f);
    }
    // The flash starts at 0.5 and may already have lost up to one frame's time when the loop sees
    // the new line.
    EXPECT_NEAR(text.Flash[1], 0.5f, 1.0f / 60.0f);
    TypeOut(text);
    text.Flash[1] = 0.25f;
    // With the first line's flash at zero, the only text drawn in render model 2 is the second
    // line, at y = 50 + 13 = 63.
    text.Flash[0] = 0.0f;
    gfx_.clear();
    text.Draw();
    const std::vector<std::string>& calls = gfx_.calls();
    const auto model2 = std::find(calls.begin(), calls.end(), fakeCall("SetRenderModel", 2));
    ASSERT_NE(model2, calls.end());
    EXPECT_EQ(*(model2 + 1), fakeCall("Set2DColor", 0xFFFFFF7Fu)); // int(2 x 255 x 0.25)
    EXPECT_EQ(*(model2 + 2), fakeCall("TextOutG", "kk", 100, 63, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP));

    // Laid out again, the box starts without a flash.
    text.SetSize(100, 50, 240, 39);
    EXPECT_EQ(text.Flash[1], 0.0f);
}

TEST_F(MenuTextTest, SetTextKeepsTheShownTextAndBoundsItsStack) {
    Make(text, 3);
    const char* first = "first";
    text.SetText(first, ZVBHV_MENUTEXT_WAY_NEW);
    TypeOut(text);
    // Asking for the text already shown returns 1 and does not start the sweep again.
    EXPECT_EQ(text.SetText(first, ZVBHV_MENUTEXT_WAY_NEW), 1);
    EXPECT_EQ(text.State, ZVBHV_MENUTEXT_FINISHED);

    static const char* texts[12] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"};
    TraceRecorder trace;
    // Each forward step pushes the text shown until then. The ten places take "first" and "0" to
    // "8"; "9" and "10" are not kept, though the shown text still moves on to "11".
    for (const char* t : texts) {
        text.SetText(t, ZVBHV_MENUTEXT_WAY_FORWARD);
    }
    EXPECT_EQ(trace.lines().size(), 2u); // the eleventh and twelfth pushes
    EXPECT_EQ(text.StackDepth, 10);
    // This compares addresses, not characters: the widget keeps the caller's pointer, so a text
    // must live as long as it can be shown or returned to.
    EXPECT_EQ(text.pText, texts[11]);
    text.SetText(nullptr, ZVBHV_MENUTEXT_WAY_BACK);
    // The first step back returns to "8", the last text that was kept, and skips "9" and "10".
    EXPECT_EQ(text.pText, texts[8]);
    EXPECT_EQ(text.State, ZVBHV_MENUTEXT_SWEEP);
    // Nine more steps go through "7" down to "0" and end at "first", which empties the stack. One
    // step further returns 0, leaves one trace line and keeps the text.
    for (int i = 0; i < 9; ++i) {
        text.SetText(nullptr, ZVBHV_MENUTEXT_WAY_BACK);
    }
    EXPECT_EQ(text.pText, first);
    trace.clear();
    EXPECT_EQ(text.SetText(nullptr, ZVBHV_MENUTEXT_WAY_BACK), 0);
    EXPECT_EQ(text.pText, first);
    EXPECT_EQ(trace.lines().size(), 1u);
}

TEST_F(MenuTextTest, TheSharedBufferIsHandedOutInOrderAndNeverOverrun) {
    ZVBhv_MenuText a, b, c, d;
    a.Create();
    a.SetSize(0, 0, 100, 39);
    b.Create();
    // A height of 50 holds three whole lines of 13; the remaining 11 pixels give no line.
    b.SetSize(0, 0, 100, 50);
    EXPECT_EQ(a.FirstLine, 0);
    EXPECT_EQ(a.LineCount, 3);
    EXPECT_EQ(b.FirstLine, 3);
    EXPECT_EQ(b.LineCount, 3);
    EXPECT_EQ(ZVBhv_MenuText::BufferCurLine, 6);
    EXPECT_EQ(buffer_[3 * 64], '\0'); // its lines are emptied
    TraceRecorder trace;
    c.Create();
    c.SetSize(0, 0, 100, 13 * 70);
    // The box asks for 70 lines, but six of the buffer's 64 are taken, so it gets the other 58 and
    // leaves one trace line. The next widget finds none left and leaves the second.
    EXPECT_EQ(c.LineCount, 58);
    d.Create();
    d.SetSize(0, 0, 100, 26);
    EXPECT_EQ(d.LineCount, 0);
    EXPECT_EQ(trace.lines().size(), 2u);
    // Without lines of its own the widget types and draws nothing.
    d.Open();
    Opened(d);
    d.SetText("abc", ZVBHV_MENUTEXT_WAY_NEW);
    d.Update(1.0f);
    gfx_.clear();
    d.Draw();
    EXPECT_TRUE(gfx_.callsTo("TextOutG").empty());

    // Nor without the buffer at all.
    ZVBhv_MenuText::pBuffer = nullptr;
    ZVBhv_MenuText::Reset();
    ZVBhv_MenuText e;
    Make(e, 3);
    e.SetText("abc", ZVBHV_MENUTEXT_WAY_NEW);
    for (int f = 0; f < 100; ++f) {
        e.Update(1.0f / 60.0f);
    }
    e.Draw();
    EXPECT_TRUE(gfx_.callsTo("TextOutG").empty());
}

TEST_F(MenuTextTest, TheDrawShowsShadowLinesBulletAndCursor) {
    GM::FX[1] = 41;
    GM::FX[16] = 56;
    Make(text, 3);
    text.SetFlags(ZVBHV_MENUTEXT_SHADOW);
    text.SetBulletPoint(ZVBHV_MENU_TEXT_BULLET_DONE);
    text.SetColor(0x11223344);
    text.SetCursorColor(0x55667788);
    text.SetText("ab\r\ncd", ZVBHV_MENUTEXT_WAY_NEW);
    TypeOut(text);
    text.Flash[0] = text.Flash[1] = 0.0f;
    // Caught typing, its cursor after the text.
    text.State = ZVBHV_MENUTEXT_TYPING;
    text.CursorX = 116;
    text.CursorW = 13;
    gfx_.clear();
    text.Draw();
    auto out = [](const char* s, int x, int y) {
        return fakeCall("TextOutG", s, x, y, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    };
    // All shadow lines come first, one pixel right and down, so that no shadow covers a coloured
    // line. The bullet has no colour call of its own and takes the text colour. Its 29 pixels are
    // centred on the first line, 50 + (13 - 29) / 2 = 42. The cursor comes last in render model 2,
    // and model 1 is put back for whoever draws next.
    EXPECT_EQ(
        gfx_.calls(),
        (std::vector<std::string>{
            fakeCall("SetRenderModel", 1), fakeCall("SetFont", -1), fakeCall("TextGetHeight", -1),
            fakeCall("Set2DColor", 0x000000FFu), out("ab", 101, 51), out("cd", 101, 64),
            fakeCall("Set2DColor", 0x11223344u), out("ab", 100, 50), out("cd", 100, 63),
            fakeCall("Draw2DTextRectReg", 56, 51, 69, 42, 29, 29, 0, 0.0f),
            fakeCall("SetRenderModel", 2), fakeCall("Set2DColor", 0x55667788u),
            fakeCall("Draw2DTextRectReg", 41, 14, 116, 63, 13, 13, 0, 0.0f),
            fakeCall("SetRenderModel", 1)}));
}

} // namespace
