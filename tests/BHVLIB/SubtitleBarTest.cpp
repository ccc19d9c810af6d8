// The subtitle bar: priorities, paging of single-byte and glyph texts, the timing of the pages,
// the drawing in and out of movies and the limits of its areas.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/SubtitleBar.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Gfx/GfxText.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/FakeGfxContext.h"
#include "support/MltTable.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;

// The Japanese formatter stand-in: every glyph of the text is a line of its own, and the page
// breaks are the test's.
class GlyphLinesGfx : public FakeGfxContext {
public:
    std::vector<unsigned short> breaks;
    bool oneLine = false; // instead, the whole text on one line
    int TextRectangleFormat(unsigned char* src, unsigned char* dst, unsigned int width) override {
        FakeGfxContext::TextRectangleFormat(nullptr, nullptr, width);
        uint16_t count;
        std::memcpy(&count, src, 2);
        if (oneLine) {
            std::memcpy(dst, src, 2 + 2 * size_t(count));
            gsncPageBreaks[0] = 65535;
            return 1;
        }
        for (unsigned i = 0; i < count; ++i) {
            const uint16_t line[2] = {1, 0};
            std::memcpy(dst + 4 * i, line, 2);
            std::memcpy(dst + 4 * i + 2, src + 2 + 2 * i, 2);
        }
        size_t i = 0;
        for (; i < breaks.size(); ++i) {
            gsncPageBreaks[i] = breaks[i];
        }
        gsncPageBreaks[i] = 65535;
        return int(count);
    }
};

std::vector<uint16_t> firstGlyphs(int n) {
    std::vector<uint16_t> out(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        out[size_t(i)] = uint16_t(i);
    }
    return out;
}

class SubtitleBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        edition_ = DV_Version_Type;
        DV_Version_Type = 0;
        GM::Flags = 0;
        GM::FX[3] = 9;
        iMovieSubtitleWidth = SUBTITLE_MOVIE_WIDTH;
    }
    void TearDown() override {
        DV_Version_Type = edition_;
        GM::Flags = 0;
        iMovieSubtitleWidth = SUBTITLE_MOVIE_WIDTH;
    }
    std::vector<std::string> Pages() const {
        std::vector<std::string> out;
        for (int i = 0; i < bar_.PageCount; ++i) {
            out.push_back(bar_.Page(i));
        }
        return out;
    }
    uint32_t edition_ = 0;
    SubtitleBar bar_;
};

TEST_F(SubtitleBarTest, ALowerPriorityWaitsForTheShowingLineToRunOut) {
    FakeGfxContext gfx;
    MltTable t({"low", "high", ""});
    EXPECT_EQ(bar_.Display(t, 1, 1.0f, 0xFF0000FF, 7, 2, 1, 0), 1);
    EXPECT_EQ(bar_.Display(t, 0, 1.0f, 0x00FF00FF, 7, 1, 1, 0), 0);
    EXPECT_EQ(Pages(), std::vector<std::string>{"high"});
    EXPECT_EQ(bar_.Colour, 0xFF0000FFu);
    bar_.Update(1.0f);
    EXPECT_FALSE(bar_.IsShowing());
    EXPECT_EQ(bar_.Display(t, 0, 1.0f, 0x00FF00FF, 7, 1, 1, 0), 1);
    EXPECT_EQ(Pages(), std::vector<std::string>{"low"});
    // Equal priority replaces; an empty text hides, answers 0 and keeps the priority.
    EXPECT_EQ(bar_.Display(t, 1, 2.0f, 0x0000FFFF, 7, 1, 1, 0), 1);
    EXPECT_EQ(bar_.Display(t, 2, 2.0f, 0x0000FFFF, 7, 1, 1, 0), 0);
    EXPECT_FALSE(bar_.IsShowing());
    EXPECT_EQ(bar_.Priority, 1);
    EXPECT_EQ(bar_.Clear(), 1);
}

// Pages of at most three lines, none holding a lone line after a full one, each shown for its
// share of the time.
TEST_F(SubtitleBarTest, LinesArePagedAndThePagesShareTheTime) {
    FakeGfxContext gfx;
    struct Case {
        const char* text;
        std::vector<std::string> pages;
    } cases[] = {
        {"one", {"one"}},
        {"a\nb", {"a\nb"}},
        {"a\nb\nc", {"a\nb\nc"}},
        {"a\nb\nc\nd", {"a\nb", "c\nd"}},
        {"a\nb\nc\nd\ne", {"a\nb\nc", "d\ne"}},
        {"a\nb\nc\nd\ne\nf", {"a\nb\nc", "d\ne\nf"}},
        {"a\nb\nc\nd\ne\nf\ng", {"a\nb\nc", "d\ne", "f\ng"}},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", {"1\n2\n3", "4\n5\n6", "7\n8", "9\n10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MltTable t({c.text});
        ASSERT_EQ(bar_.Display(t, 0, 4.0f, 0xFFFFFFFF, 255, 1, 1, 0), 1);
        EXPECT_EQ(Pages(), c.pages);
        // The page follows the timer; it never reaches the count.
        std::vector<int> shown;
        for (int i = 0; i < 8; ++i) {
            bar_.Update(0.5f);
            shown.push_back(bar_.CurrentPage);
        }
        std::vector<int> want;
        const int n = int(c.pages.size());
        for (int i = 1; i <= 8; ++i) {
            want.push_back(std::min(i * n / 8, n - 1));
        }
        EXPECT_EQ(shown, want);
        // At the duration nothing moves any more.
        bar_.Update(0.5f);
        EXPECT_EQ(bar_.Timer, 4.0f);
        EXPECT_EQ(bar_.CurrentPage, n - 1);
    }
}

TEST_F(SubtitleBarTest, TheBandAndTheTextDrawOverThePauseScreenOnlyInMovies) {
    FakeGfxContext gfx;
    MltTable t({"line one\nline two\nline three\nline four"});
    bar_.Display(t, 0, 2.0f, 0x11223344, 255, 2, 3, 0);
    bar_.Update(1.5f);
    gfx.clear();
    bar_.Draw(0);
    EXPECT_EQ(
        gfx.calls(),
        (std::vector<std::string>{
            "SetFont(3)", fakeCall("Set2DColor", SUBTITLE_BAND_COLOR),
            fakeCall("TextPredictHeight", "line three\nline four", 320),
            fakeCall("Draw2DTextRectReg", 9, 67, 160, 348, 320, 4, (signed char)0, 0.0f),
            fakeCall("Set2DColor", 0x11223344u),
            fakeCall("TextOutJ", "line three\nline four", 320, 350, GFX_JUSTIF_CENTRE, 320)}));
    GM::Flags = ZVBHV_GM_FLAG_INVENTORY;
    gfx.clear();
    bar_.Draw(0);
    EXPECT_TRUE(gfx.calls().empty());
    bar_.Draw(1);
    EXPECT_EQ(gfx.callsTo("Draw2DTextRectReg"),
              std::vector<std::string>{
                  fakeCall("Draw2DTextRectReg", 9, 67, 80, 348, 480, 4, (signed char)0, 0.0f)});
    // The text is formatted for the width less 10, the movie's when in a movie.
    gfx.clear();
    bar_.Display(t, 0, 2.0f, 0x11223344, 255, 2, 3, 1);
    EXPECT_EQ(gfx.calls()[0], "SetFont(1)");
    EXPECT_NE(gfx.calls()[1].find(", 470)"), std::string::npos) << gfx.calls()[1];
    // Hidden: nothing.
    bar_.Clear();
    gfx.clear();
    bar_.Draw(1);
    EXPECT_TRUE(gfx.calls().empty());
}

TEST_F(SubtitleBarTest, GlyphTextsPageByCountAndByTheFormattersBreaks) {
    GlyphLinesGfx gfx;
    DV_Version_Type = 2;
    struct Case {
        int lines;
        std::vector<unsigned short> breaks;
        std::vector<std::vector<uint16_t>> pages;
        bool oneLine = false;
    } cases[] = {
        {1, {}, {{0}}},
        {4, {}, {{0, 1}, {2, 3}}},
        {5, {}, {{0, 1, 2}, {3, 4}}},
        {7, {}, {{0, 1, 2}, {3, 4}, {5, 6}}},
        // A break inside a page ends it after its line; one at a page's end changes nothing.
        {6, {0}, {{0}, {1, 2, 3}, {4, 5}}},
        {6, {1, 4}, {{0, 1}, {2, 3}, {4}, {5}}},
        {6, {2}, {{0, 1, 2}, {3, 4, 5}}},
        // A line longer than a page's slot is cut at the slot: a count word and 127 glyphs.
        {200, {}, {firstGlyphs(127)}, true},
    };
    MltTable comm({"unused"});
    sGDBMLT* const savedTable = GM::pLevelCOMMlt;
    GM::pLevelCOMMlt = comm;
    uint8_t* const savedData = japanesehandler.m_StringData;
    const uint32_t savedSize = japanesehandler.m_StringDataSize;
    uint16_t* const savedStrings = japanesehandler.m_StringTables[12];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        gfx.breaks = c.breaks;
        gfx.oneLine = c.oneLine;
        // The communication table of the Japanese texts: one string, glyphs 0, 1, ...
        std::vector<uint16_t> data = {1, 4, uint16_t(c.lines)};
        for (int i = 0; i < c.lines; ++i) {
            data.push_back(uint16_t(i));
        }
        japanesehandler.m_StringData = reinterpret_cast<uint8_t*>(data.data());
        japanesehandler.m_StringDataSize = uint32_t(data.size() * 2);
        japanesehandler.m_StringTables[12] = data.data();
        iMovieSubtitleWidth = SUBTITLE_MOVIE_WIDTH;
        bar_.Clear();
        ASSERT_EQ(bar_.Display(comm, 0, 1.0f, 0xFFFFFFFF, 255, 1, 1, 1), 1);
        EXPECT_EQ(iMovieSubtitleWidth, SUBTITLE_MOVIE_WIDTH_JAPANESE);
        std::vector<std::vector<uint16_t>> pages;
        for (int p = 0; p < bar_.PageCount; ++p) {
            uint16_t count;
            std::memcpy(&count, bar_.Page(p), 2);
            std::vector<uint16_t> glyphs(count);
            std::memcpy(glyphs.data(), bar_.Page(p) + 2, count * 2u);
            pages.push_back(glyphs);
        }
        EXPECT_EQ(pages, c.pages);
    }
    japanesehandler.m_StringData = savedData;
    japanesehandler.m_StringDataSize = savedSize;
    japanesehandler.m_StringTables[12] = savedStrings;
    GM::pLevelCOMMlt = savedTable;
}

// A page longer than its 256-byte slot is cut at the slot, pages past 24 are dropped with one
// trace, and the text handed to the formatter stays within half the formatted area.
TEST_F(SubtitleBarTest, PagesStayInTheirSlotsAndTheAreas) {
    FakeGfxContext gfx;
    TraceRecorder trace;
    MltTable t({std::string(400, 'x') + "\nshort",
                [] {
                    std::string s;
                    for (int i = 0; i < 80; ++i) {
                        s += "l" + std::to_string(i) + "\n";
                    }
                    return s + "end";
                }(),
                std::string(5000, 'y')});
    ASSERT_EQ(bar_.Display(t, 0, 1.0f, 0xFFFFFFFF, 255, 1, 1, 0), 1);
    EXPECT_EQ(Pages(), (std::vector<std::string>{std::string(255, 'x')}));

    ASSERT_EQ(bar_.Display(t, 1, 1.0f, 0xFFFFFFFF, 255, 1, 1, 0), 1);
    EXPECT_EQ(bar_.PageCount, SUBTITLE_MAX_PAGES);
    EXPECT_EQ(bar_.Page(0), std::string("l0\nl1\nl2"));
    EXPECT_EQ(bar_.Page(SUBTITLE_MAX_PAGES - 1), std::string("l69\nl70\nl71"));
    EXPECT_EQ(trace.count("cut after 24 pages"), 1);

    ASSERT_EQ(bar_.Display(t, 2, 1.0f, 0xFFFFFFFF, 255, 1, 1, 0), 1);
    EXPECT_EQ(std::strlen(bar_.Formatted), size_t(SUBTITLE_AREA_SIZE / 2 - 1));
    EXPECT_EQ(std::string(bar_.Page(0)), std::string(255, 'y'));
    // A line with no display time or one that is not a number never shows.
    for (float time : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        bar_.Display(t, 0, time, 0xFFFFFFFF, 255, 1, 1, 0);
        bar_.Update(0.1f);
        EXPECT_FALSE(bar_.IsShowing()) << time;
        EXPECT_EQ(bar_.CurrentPage, 0);
    }
}

} // namespace
