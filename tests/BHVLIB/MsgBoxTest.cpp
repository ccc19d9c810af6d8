// The message box: its layout from the text and the buttons, its frame and prompt, the
// Japanese layout, the warnings and the limits of its buffers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/MsgBox.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Input/Inp.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/FakeGfxContext.h"
#include "support/MltTable.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;

// Characters (or glyphs) 8 pixels wide in lines 16 high; the last line's width is the test's.
class MeasuringGfx : public FakeGfxContext {
public:
    // Wider than any box in these tests, so by default the prompt does not fit beside the last
    // line and goes below it.
    int lastLine = 1000;
    // In edition 2 the text is a counted string of 16-bit glyphs, which strlen would misread. The
    // edition is read at each call, so a test may switch it after creating the context.
    static int Chars(const char* text) {
        return int(DV_Version_Type == 2 ? japstrlen(text) : std::strlen(text));
    }
    int TextGetWidth(int slot, const char* text) override {
        FakeGfxContext::TextGetWidth(slot, text);
        return 8 * Chars(text);
    }
    // The base method is called for its record of the call, which the drawing test expects in its
    // list; its result is dropped.
    int TextGetHeight(int slot) override {
        FakeGfxContext::TextGetHeight(slot);
        return 16;
    }
    // Rounds up to whole lines and gives at least one. 2047 characters make 16376 pixels, which at
    // a width of 524 take 32 lines, or 512 pixels. The width must not be 0.
    int TextPredictHeight(const char* text, int width) override {
        FakeGfxContext::TextPredictHeight(text, width);
        return 16 * std::max(1, (8 * Chars(text) + width - 1) / width);
    }
    int TextPredictLastLineWidth(const char* text, int width) override {
        FakeGfxContext::TextPredictLastLineWidth(text, width);
        return lastLine;
    }
};

// The Japanese general table of these glyph strings, string i at id i.
class JapaneseGeneral {
public:
    // Lays the table out as a count, one offset per string and then the strings, and points the
    // global handler at it. The handler's old values are kept for the destructor, so the object
    // must outlive every use of the table.
    explicit JapaneseGeneral(const std::vector<std::vector<uint16_t>>& strings) {
        const size_t n = strings.size();
        data_.assign(1 + n, 0);
        data_[0] = uint16_t(n);
        for (size_t i = 0; i < n; ++i) {
            // Offsets count bytes from the start of the table while the vector holds 16-bit words,
            // hence the doubling. With 15 strings the first one starts after 16 words, at byte 32.
            data_[1 + i] = uint16_t(data_.size() * 2);
            data_.insert(data_.end(), strings[i].begin(), strings[i].end());
        }
        saved_[0] = japanesehandler.m_StringData;
        savedSize_ = japanesehandler.m_StringDataSize;
        savedTable_ = japanesehandler.m_StringTables[0];
        // The pointers are taken only after the last insert, because growing the vector may move
        // its storage.
        japanesehandler.m_StringData = reinterpret_cast<uint8_t*>(data_.data());
        japanesehandler.m_StringDataSize = uint32_t(data_.size() * 2);
        japanesehandler.m_StringTables[0] = data_.data();
    }
    ~JapaneseGeneral() {
        japanesehandler.m_StringData = saved_[0];
        japanesehandler.m_StringDataSize = savedSize_;
        japanesehandler.m_StringTables[0] = savedTable_;
    }

private:
    std::vector<uint16_t> data_;
    uint8_t* saved_[1];
    uint32_t savedSize_;
    uint16_t* savedTable_;
};

// Glyph strings carry their length in the first word and have no terminator, so {1, 2} becomes {2,
// 1, 2}.
std::vector<uint16_t> glyphString(const std::vector<uint16_t>& glyphs) {
    std::vector<uint16_t> s = {uint16_t(glyphs.size())};
    s.insert(s.end(), glyphs.begin(), glyphs.end());
    return s;
}

class MsgBoxTest : public ::testing::Test {
public:
    // Filled by position, both in Of and in the expected values of the cases, so a change to the
    // order of the fields has to be made in all three places.
    struct Layout {
        int x, y, w, h, tab, top, side, bottom, cancel, textW, textH, topM, bottomM;
        bool operator==(const Layout&) const = default;
    };

protected:
    // The box and the general table are members, so they are built before this runs; the box's
    // placeholder text therefore follows the edition that was set before the switch to 0. FX[16]
    // is the slot the expected picture calls name as 5.
    void SetUp() override {
        edition_ = DV_Version_Type;
        DV_Version_Type = 0;
        saved_ = GM::pSysGeneralMlt;
        GM::pSysGeneralMlt = general_;
        GM::FX[16] = 5;
        GM::Input.OnStartGame();
    }
    void TearDown() override {
        DV_Version_Type = edition_;
        GM::pSysGeneralMlt = saved_;
    }
    // Only id 10 matters to the widths here: eight characters of 8 pixels give the 64 that the
    // least box width is built from.
    static std::vector<std::string> General() {
        std::vector<std::string> t(15, "unused");
        t[10] = "Continue"; // 64 pixels
        return t;
    }
    static Layout Of(const MsgBox& b) {
        return {b.X,          b.Y,          b.Width,       b.Height,      b.TabWidth,
                b.TopRun,     b.SideHeight, b.BottomRun,   b.CancelWidth, b.TextWidth,
                b.TextHeight, b.TopMargin,  b.BottomMargin};
    }
    uint32_t edition_ = 0;
    sGDBMLT* saved_ = nullptr;
    MltTable general_{General()};
    MsgBox box_;
};

// The test framework finds this overload by its argument type and uses it to show the fields by
// name when two layouts differ.
void PrintTo(const MsgBoxTest::Layout& l, std::ostream* os) {
    *os << l.x << "," << l.y << " " << l.w << "x" << l.h << " tab " << l.tab << " top " << l.top
        << " side " << l.side << " bottom " << l.bottom << " cancel " << l.cancel << " text "
        << l.textW << "x" << l.textH << " margins " << l.topM << "/" << l.bottomM;
}

// The cases tie the fields together by sums. For one word the cancel width is 64 + 39 = 103, the
// box 103 + 44 = 147, the tab a quarter of that, 36, and the text 147 - 28 = 119. The top run is
// what the tab and three 11-pixel corners leave: 147 - 36 - 33 = 78. The height is 16 + 22 + 46 =
// 84, or 68 when the prompt shares the last line. The box is centred on 640 x 448.
TEST_F(MsgBoxTest, TheLayoutFollowsTheTextTheButtonsAndTheExitButton) {
    MeasuringGfx gfx;
    const std::string longText(3000, 'w');
    struct Case {
        const char* name;
        std::string text;
        ZVBHV_INPUT_BUTTON_TYPE exit;
        unsigned short count;
        int lastLine;
        Layout want;
    } cases[] = {
        // One word: the least width, the cancel tab and 44; the short last line takes the
        // prompt beside it, one line lower.
        {"one word",
         "Hi",
         ZVBHV_INPUT_BUTTON_MESSAGE,
         0,
         16,
         {246, 190, 147, 68, 36, 78, 35, 11, 103, 119, 16, 22, 46}},
        {"one word, long last line",
         "Hi",
         ZVBHV_INPUT_BUTTON_MESSAGE,
         0,
         22,
         {246, 182, 147, 84, 36, 78, 51, 11, 103, 119, 16, 22, 46}},
        // Another exit button: a tab 10 narrower, a margin of 40.
        {"exit button 0",
         "Hi",
         ZVBHV_INPUT_BUTTON_ACTION,
         0,
         1000,
         {251, 185, 137, 78, 34, 70, 45, 11, 93, 109, 16, 22, 40}},
        // Buttons: a tab of 29 each and a top margin of 40.
        {"two buttons",
         "Hi",
         ZVBHV_INPUT_BUTTON_MESSAGE,
         2,
         1000,
         {246, 173, 147, 102, 58, 56, 69, 11, 103, 119, 16, 40, 46}},
        // Sixteen buttons would pass the width: no top run at all.
        {"sixteen buttons",
         "Hi",
         ZVBHV_INPUT_BUTTON_MESSAGE,
         16,
         1000,
         {246, 173, 147, 102, 114, 0, 69, 11, 103, 119, 16, 40, 46}},
        // A long text: 552 wide and as tall as its lines (cut to 2047 characters); taller
        // than the screen, it starts at the top rather than wrapping below.
        {"long",
         longText,
         ZVBHV_INPUT_BUTTON_MESSAGE,
         0,
         1000,
         {44, 0, 552, 580, 138, 381, 547, 416, 103, 524, 512, 22, 46}},
    };
    // One box serves all the cases, so Prepare must work out every field again and keep nothing
    // from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx.lastLine = c.lastLine;
        EXPECT_EQ(box_.Prepare(c.text.c_str(), c.exit, c.count, nullptr), 1);
        EXPECT_EQ(Of(box_), c.want);
        EXPECT_EQ(box_.GetExitButton(), c.exit);
        EXPECT_EQ(box_.GetCancelWidth(), c.want.cancel);
    }
    // The long case comes last, so the box still holds its text here: 3000 characters cut to the
    // buffer less its terminator.
    EXPECT_EQ(std::strlen(box_.Text), size_t(MSGBOX_TEXT_SIZE - 1));
}

// Prepare returns 1 even when it refuses the text, so the refusal shows only in the unchanged text
// and in the trace.
TEST_F(MsgBoxTest, NoTextOrTooManyButtonsAreWarnedAbout) {
    MeasuringGfx gfx;
    TraceRecorder trace;
    EXPECT_STREQ(box_.Text, "Error! No text passed to Prepare()");
    EXPECT_EQ(box_.GetExitButton(), ZVBHV_INPUT_BUTTON_MENU2);
    box_.Prepare("Kept", ZVBHV_INPUT_BUTTON_MESSAGE, 0, nullptr);
    // A single character counts as no text too. The cast gives all three entries one type, which
    // the braced list needs.
    for (const char* text : {static_cast<const char*>(nullptr), "", "x"}) {
        trace.clear();
        EXPECT_EQ(box_.Prepare(text, ZVBHV_INPUT_BUTTON_MESSAGE, 0, nullptr), 1);
        EXPECT_STREQ(box_.Text, "Kept");
        EXPECT_EQ(trace.lines(),
                  (std::vector<std::string>{"----------------------------", " MsgBox WARNING !!!",
                                            "   - Prepare() with no text.",
                                            "----------------------------"}));
    }
    trace.clear();
    // One more than the limit: the count is cut to 16 and the box is still prepared.
    box_.Prepare("Buttons", ZVBHV_INPUT_BUTTON_MESSAGE, 17, nullptr);
    EXPECT_EQ(box_.ButtonCount, 16);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"-------------------------------------",
                                                       " MsgBox WARNING !!!",
                                                       "   - Prepare() with too many buttons.",
                                                       "-------------------------------------"}));
    // A text longer than the buffer: one warning, the buffer full and terminated.
    trace.clear();
    box_.Prepare(std::string(3000, 'z').c_str(), ZVBHV_INPUT_BUTTON_MESSAGE, 0, nullptr);
    EXPECT_EQ(trace.count("cut to 2047"), 1);
    // Together with the count above, this shows that the cut is reported once and that no other
    // warning comes with it.
    EXPECT_EQ(trace.lines().size(), 1u);
    // By id: the level's text through the fetch buffer.
    MltTable level({"zero", "Level line"});
    // The level table is local to this test, so the global pointer is put back before the table
    // goes out of scope. The text is compared after that, from the box's own buffer.
    sGDBMLT* const saved = GM::pLevelMlt;
    GM::pLevelMlt = level;
    box_.Prepare(1u, ZVBHV_INPUT_BUTTON_ACTION, 0, nullptr);
    GM::pLevelMlt = saved;
    EXPECT_STREQ(box_.Text, "Level line");
}

// Every button starts as held and touched, so a button that no longer reads as touched must have
// been consumed by SwitchOff. Buttons 0 to 9 are consumed and those from 10 on keep their touch.
TEST_F(MsgBoxTest, SwitchingOffConsumesTheFirstTenButtons) {
    for (int b = 0; b < INP2_BUTTON_COUNT; ++b) {
        inpControlers[0].buttons[b] = INP_BIT_HELD | INP_BIT_TOUCHED;
    }
    EXPECT_EQ(box_.SwitchOn(), 1);
    EXPECT_EQ(box_.SwitchOff(), 1);
    EXPECT_EQ(box_.Flags, MSGBOX_ON);
    for (int b = 0; b < INP2_BUTTON_COUNT; ++b) {
        EXPECT_EQ(INP_BTN_TOUCHED(0, b), b >= 10) << b;
    }
    // The controller state is global; left as it is, the held buttons would reach later tests.
    std::memset(inpControlers, 0, sizeof inpControlers);
}

// The pause box of one word: every piece where the outline puts it, then the shadowed text,
// the pulsing prompt and the exit button's picture.
TEST_F(MsgBoxTest, DrawsTheFrameTheTextThePromptAndThePicture) {
    MeasuringGfx gfx;
    gfx.lastLine = 16;
    box_.Prepare("Hi", ZVBHV_INPUT_BUTTON_MESSAGE, 0, nullptr);
    // The pulse is read after the update and before drawing, so the expected colours use the same
    // value as Draw. It is combined into the lowest byte of the prompt's colours.
    GUI_Manager::Update(0.01f);
    const uint32_t pulse = GUI_Manager::GetAlphaPulse();
    const int picture = GM::Input.GetMenuMapRegion(ZVBHV_INPUT_BUTTON_MESSAGE);
    // Drops the measuring calls that Prepare recorded, so that the list holds only what Draw does.
    gfx.clear();
    box_.Draw();
    // Region, place, size and flags vary; the slot and the last argument are the same for every
    // piece. Along the top the pieces add up to the box: 11 + 36 + 11 + 78 + 11 = 147. Down the
    // right side, the body starts 11 below the tab, and 11 + 11 + 35 + 11 = 68.
    auto rect = [](int region, int x, int y, int w, int h, int flags) {
        return fakeCall("Draw2DTextRectReg", 5, region, x, y, w, h, (signed char)flags, 0.0f);
    };
    // Box at (246, 190), 147 x 68: tab 36, top run 78, sides 35, bottom run 11, cancel 103.
    const std::vector<std::string> want = {
        "SetMode2D(1)",
        fakeCall("Set2DColor", GUI_Manager::GetMsgBoxColor()),
        rect(64, 246, 190, 11, 11, 1),
        rect(62, 257, 190, 36, 11, 0),
        rect(65, 293, 190, 11, 22, 0),
        rect(62, 304, 201, 78, 11, 0),
        rect(64, 382, 201, 11, 11, 0),
        rect(62, 382, 212, 11, 35, 8),
        rect(64, 382, 247, 11, 11, 2),
        rect(62, 279, 247, 103, 11, 2),
        rect(65, 268, 236, 11, 22, 3),
        rect(62, 257, 236, 11, 11, 2),
        rect(64, 246, 236, 11, 11, 3),
        rect(62, 246, 201, 11, 35, 4),
        rect(67, 257, 201, 36, 11, 0),
        rect(67, 257, 212, 125, 24, 0),
        rect(67, 279, 236, 103, 11, 0),
        "SetFont(1)",
        fakeCall("Set2DColor", 0x00000080u),
        fakeCall("TextOutJ", "Hi", 262, 214, GFX_JUSTIF_LEFT, 119),
        fakeCall("Set2DColor", 0xFFFFFFC0u),
        fakeCall("TextOutJ", "Hi", 260, 212, GFX_JUSTIF_LEFT, 119),
        "TextGetHeight(1)",
        fakeCall("Set2DColor", 0x00000080u),
        fakeCall("TextOutG", "Continue", 281, 235, GFX_JUSTIF_LEFT, GFX_JUSTIF_CENTRE),
        fakeCall("Set2DColor", 0xC0C00000u | pulse),
        fakeCall("TextOutG", "Continue", 279, 233, GFX_JUSTIF_LEFT, GFX_JUSTIF_CENTRE),
        fakeCall("Set2DColor", 0x000000FFu),
        rect(picture, 343, 212, 39, 35, 0),
        fakeCall("Set2DColor", 0xC0C0C000u | pulse),
        rect(picture, 343, 212, 39, 35, 0),
        "SetMode2D(0)"};
    // The whole list is compared, so order counts as well as content: each shadow comes before its
    // text, 2 pixels right and down of it, and the 2D mode is closed last.
    EXPECT_EQ(gfx.calls(), want);
    // Another exit button: the smaller picture.
    gfx.lastLine = 1000;
    box_.Prepare("Hi", ZVBHV_INPUT_BUTTON_ACTION, 0, nullptr);
    gfx.clear();
    box_.Draw();
    const int small = GM::Input.GetMenuMapRegion(ZVBHV_INPUT_BUTTON_ACTION);
    // The last call closes the 2D mode, so the picture is the one before it. It ends 11 short of
    // the right edge, at x = 348, and starts 40 above the bottom, at y = 223, where the bottom
    // margin begins.
    EXPECT_EQ(gfx.calls()[gfx.calls().size() - 2],
              rect(small, 251 + 137 - 11 - 29, 185 + 78 - 40, 29, 29, 0));
}

TEST_F(MsgBoxTest, TheJapaneseLayoutWidens) {
    MeasuringGfx gfx;
    // Set before any Prepare, so that both the box and the measuring context take texts as glyph
    // strings; TearDown puts the edition back.
    DV_Version_Type = 2;
    const std::vector<uint16_t> wide = glyphString(std::vector<uint16_t>(151, 3));
    const std::vector<uint16_t> two = glyphString({1, 2});
    // Eight glyphs of 8 pixels are 64 wide, the same as the English prompt, so the least width
    // starts from the same 147.
    const std::vector<uint16_t> ten = glyphString({7, 7, 7, 7, 7, 7, 7, 7});
    struct Case {
        const char* name;
        std::vector<uint16_t> text;
        std::vector<uint16_t> text14;
        int width, textWidth, height;
    } cases[] = {
        // The least width 64 + 39 + 44 = 147, then 16 wider; the height 8 less.
        {"short", two, glyphString({9}), 163, 151, 76},
        // The general text 14: 16 wider again.
        {"text 14", two, two, 179, 151, 76},
        // 151 glyphs: 306 wide, so 322 and 310 and 32 more.
        {"322", wide, glyphString({9}), 354, 310, 124},
    };
    // The heights follow from the text width: 151 glyphs are 1208 pixels, four lines at 310, so 64
    // + 22 + 46 - 8 = 124. The short text takes one line: 16 + 22 + 46 - 8 = 76. The table lives
    // for one pass, which restores the handler before the next case installs its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint16_t>> strings(15, glyphString({}));
        strings[10] = ten;
        strings[14] = c.text14;
        JapaneseGeneral table(strings);
        // The parameter is a char pointer in every edition; in this one the box reads 16-bit words
        // through it.
        box_.Prepare(reinterpret_cast<const char*>(c.text.data()), ZVBHV_INPUT_BUTTON_MESSAGE, 0,
                     nullptr);
        EXPECT_EQ(box_.Width, c.width);
        EXPECT_EQ(box_.TextWidth, c.textWidth);
        EXPECT_EQ(box_.Height, c.height);
        EXPECT_EQ(japstrcmp(box_.Text, c.text.data()), 0);
    }
    // Drawn text sits 8 further right.
    gfx.clear();
    box_.Draw();
    // The shadow is drawn first and the text second, so index 1 below is the text itself. Its x is
    // the usual 14 from the box's edge plus 8, and the commas in the search make the number match
    // a whole argument.
    EXPECT_EQ(gfx.callsTo("TextOutJ").size(), 2u);
    EXPECT_NE(gfx.callsTo("TextOutJ")[1].find(", " + std::to_string(box_.X + 22) + ", "),
              std::string::npos);
    // The placeholder of a box made in this edition is a glyph string.
    MsgBox placeholder;
    // The fixture's own box was built before the edition changed, so a new one is needed to see
    // this placeholder.
    const std::vector<uint16_t> notext = glyphString({13, 14, 19, 4, 23, 19});
    EXPECT_EQ(japstrcmp(placeholder.Text, notext.data()), 0);
}

} // namespace
