// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/Movie/Movie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gdb/Gdb.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/MltTable.h"
#include "support/GameManagerFakes.h"
#include "support/MovieBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Swaps the global edition for the lifetime of a scope. The destructor puts the old value back
// even when an ASSERT leaves the test early, so one test's edition cannot reach the next.
struct EditionScope {
    explicit EditionScope(uint32_t edition) : saved(DV_Version_Type) { DV_Version_Type = edition; }
    ~EditionScope() { DV_Version_Type = saved; }
    uint32_t saved;
};

// EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function that
// returns a value. A refused name is reported and the caller's comparison still runs.
std::string moviePath(const char* name, const char* extension = ".PSS") {
    char out[kMoviePathSize];
    EXPECT_TRUE(MakeMoviePath(out, sizeof out, name, extension)) << name;
    return out;
}

TEST(MoviePath, FolderFollowsTheEditionAndTheLanguage) {
    {
        EditionScope ntsc(0);
        EXPECT_EQ(moviePath("FRONTEND\\Legal"), "MOVIES\\FRONTEND\\Legal.PSS");
        EXPECT_EQ(moviePath("KORVEL\\intro", ".TXT"), "MOVIES\\KORVEL\\intro.TXT");
    }
    {
        EditionScope japanese(2);
        EXPECT_EQ(moviePath("FRONTEND\\Legal"), "MOVIES\\FRONTEND\\Legal.PSS");
    }
    {
        EditionScope pal(1);
        // The console answers English.
        EXPECT_EQ(moviePath("FRONTEND\\Legal"), "MOVIES\\PS2_PAL.EN\\FRONTEND\\Legal.PSS");
    }
    // Indexed by language number: 2 gives French, 3 German, and the remaining values up to 6 fall
    // back to the English folder.
    const char* folders[] = {"EN", "EN", "FR", "GE", "EN", "EN", "EN"};
    for (int language = 0; language < 7; ++language) {
        EXPECT_EQ(MoviePathPAL(language),
                  std::string("MOVIES\\PS2_PAL.") + folders[language] + "\\")
            << language;
    }
}

TEST(MoviePath, OnlyALetterThenOverIsTheGenericGameOverMovie) {
    EditionScope ntsc(0);
    for (const char* name : {"E_OVER", "g_over", "X_Over"}) {
        EXPECT_EQ(moviePath(name), std::string("MOVIES\\GENERIC\\") + name + ".PSS");
    }
    // Near misses that stay out of GENERIC: a character after the pattern, no letter before it,
    // names shorter than the pattern, and two letters in front.
    for (const char* name : {"E_OVER2", "OVER", "E", "", "_OVER", "EE_OVER"}) {
        EXPECT_EQ(moviePath(name), std::string("MOVIES\\") + name + ".PSS");
    }
    // Opened while the first scope is still alive. Destruction runs in reverse, so this one
    // restores 0 and the outer one then restores the original edition.
    EditionScope pal(1);
    EXPECT_EQ(moviePath("E_OVER"), "MOVIES\\PS2_PAL.EN\\GENERIC\\E_OVER.PSS");
}

TEST(MoviePath, ANameTooLongForThePathIsRefused) {
    EditionScope ntsc(0);
    char out[kMoviePathSize];
    // "MOVIES\" and ".PSS" take 11 characters.
    const std::string fits(kMoviePathSize - 12, 'a');
    // 7 characters of folder, size - 12 of name and 4 of extension make size - 1, which leaves
    // exactly one byte for the terminator.
    EXPECT_TRUE(MakeMoviePath(out, sizeof out, fits.c_str(), ".PSS"));
    EXPECT_EQ(std::strlen(out), kMoviePathSize - 1);
    TraceRecorder trace;
    // One character more would push the terminator out of the buffer. The call must then fail and
    // leave an empty string, not a truncated path.
    const std::string tooLong(kMoviePathSize - 11, 'a');
    EXPECT_FALSE(MakeMoviePath(out, sizeof out, tooLong.c_str(), ".PSS"));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(trace.contains("too long"));
}

struct Entry {
    int textId, colour;
    float start, end;
};

// Runs the parser over a zeroed table with one extra entry of 77s behind it. That last entry is
// the guard: a write past the real table changes it. The zeros make any field the parser leaves
// alone read as 0.
std::vector<Entry> parse(const std::string& text) {
    std::vector<tSUBTITLETIME> table(kMovieSubtitleEntries + 1, tSUBTITLETIME{77, 77, 77, 77});
    std::fill(table.begin(), table.end() - 1, tSUBTITLETIME{});
    const int count = ParseSubtitleTimecodes(text.data(), int(text.size()), table.data());
    EXPECT_LE(count, kMovieSubtitleEntries);
    EXPECT_EQ(table.back().textId, 77); // nothing written past the table
    std::vector<Entry> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({table[i].textId, table[i].colour, table[i].start, table[i].end});
    }
    return out;
}

// Text ids come out two below the number written, so 5 gives 3 and 1 gives -1. Characters that are
// not part of a number only separate the fields.
TEST(MovieTimecodes, NumbersAndTimesReadAsWritten) {
    struct Case {
        const char* text;
        int textId, colour;
        float start, end;
    };
    // The expected times fit a fraction read as a whole number and divided by ten while it is
    // above 1: 25 becomes 0.25, and 05 becomes 0.5 because the leading zero carries no weight.
    // With three parts the first is minutes, so 1.02.25 is 60 + 2 + 0.25 = 62.25.
    const Case cases[] = {
        {"5 3 1.5 4", 3, 3, 1.5f, 4.0f},
        {"2 0 0.30 0.3", 0, 0, 0.3f, 0.3f},
        {"2 0 0.03 1.02.25", 0, 0, 0.3f, 62.25f},
        {"2 0 3.05 12.5", 0, 0, 3.5f, 12.5f},
        {"2 0 1.1 2.10", 0, 0, 2.0f, 3.0f},            // a fraction of 1 or 10 adds a second
        {"2 0 0.123456 1.2.3", 0, 0, 12.3456f, 62.3f}, // four steps at most
        {"1 7 1 2", -1, 7, 1.0f, 2.0f},
        {"; no digits here\n  4\t2 ,, 7 8", 2, 2, 7.0f, 8.0f},
        {"3 999999999999999999999999999999999 1 2", 1, 2, 1.0f, 2.0f}, // 33 digits
        {"3 00000000000000000000000000000007 1 2", 1, 7, 1.0f, 2.0f},  // 32 digits
        {"3 4294967297 1 2", 1, 1, 1.0f, 2.0f},                        // wraps in 32 bits
    };
    for (const Case& c : cases) {
        const std::vector<Entry> got = parse(c.text);
        // Fatal, since got[0] below would be out of range on an empty result.
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_EQ(got[0].textId, c.textId) << c.text;
        EXPECT_EQ(got[0].colour, c.colour) << c.text;
        EXPECT_FLOAT_EQ(got[0].start, c.start) << c.text;
        EXPECT_FLOAT_EQ(got[0].end, c.end) << c.text;
    }
}

TEST(MovieTimecodes, EntriesEndWithTheDataOrAtAHundred) {
    EXPECT_TRUE(parse("").empty());
    EXPECT_TRUE(parse("no digit at all. none.").empty());
    const std::vector<Entry> two = parse("2 0 1 2\n3 1 2.5 4\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].textId, 1);
    EXPECT_FLOAT_EQ(two[1].start, 2.5f);
    // A line cut by the end counts, with what it holds.
    const std::vector<Entry> cut = parse("2 0 1 2\n9 4");
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].textId, 7);
    EXPECT_EQ(cut[1].colour, 4);
    EXPECT_EQ(cut[1].end, 0.0f);
    std::string many;
    // More lines than the table holds: the count has to stop at the limit, and the guard entry in
    // parse shows that nothing was stored beyond it.
    for (int i = 0; i < 150; ++i) {
        many += "2 0 1 2\n";
    }
    EXPECT_EQ(parse(many).size(), size_t(kMovieSubtitleEntries));
}

// Gives each test its own directory, named after the test, and makes it the root behind "host0:",
// so the loader goes through the real host file layer.
class MovieTimecodeFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "movie_timecodes_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(dir_);
        hostSetHostRoot(dir_.c_str());
    }
    // The stream is a temporary, so the file is flushed and closed before the loader opens it.
    // Binary mode keeps the byte count exact, which the size limit test depends on. Clearing the
    // table keeps entries of an earlier load from passing as new ones.
    int load(const std::string& text) {
        { std::ofstream(dir_ + "/T.TXT", std::ios::binary) << text; }
        std::memset(static_cast<void*>(table_), 0, sizeof table_);
        return LoadSubtitleTimecodes("host0:T.TXT", table_);
    }
    std::string dir_;
    tSUBTITLETIME table_[kMovieSubtitleEntries];
};

TEST_F(MovieTimecodeFile, OnlyTheFirstBytesAreReadAndAMissingFileGivesNone) {
    EXPECT_EQ(LoadSubtitleTimecodes("host0:NONE.TXT", table_), 0);
    EXPECT_EQ(load(""), 0);
    // The second line starts past the bytes read.
    std::string text = "5 3 1.5 4";
    // Pads to exactly the number of bytes read, so the 6 appended next is the first byte left out.
    text += std::string(kMovieTimecodeFileSize - text.size(), ' ');
    EXPECT_EQ(load(text + "6 3 5 6\n"), 1);
    EXPECT_EQ(table_[0].textId, 3);
    // One byte earlier it is read, cut after its text number.
    text.pop_back();
    // Now the 6 is the last byte read: it makes an entry with text id 6 - 2 = 4 and a colour still
    // at 0.
    EXPECT_EQ(load(text + "6 3 5 6\n"), 2);
    EXPECT_EQ(table_[1].textId, 4);
    EXPECT_EQ(table_[1].colour, 0);
    // Each load gives its file back: more loads than the file layer has descriptors all read.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(load("5 3 1.5 4\n"), 1) << i;
    }
}

// The subtitle state of one movie, reset afterwards; the table's text i is "t<i>".
class MovieSubtitle : public ::testing::Test {
protected:
    // Points the player's globals at this fixture's tables. LastPageID must be reset too, as it
    // survives from test to test; -2 matches no text id used here, so a test's first line counts
    // as new.
    void SetUp() override {
        std::memset(static_cast<void*>(table_), 0, sizeof table_);
        pSubTimeData = table_;
        pSubtitleMLT = mlt_;
        LastPageID = -2;
        ZVBhv_GameManager::m_SubtitleBar.Clear();
    }
    // The tables are members of the fixture and die with it, so the globals must let go of them
    // here.
    void TearDown() override {
        pSubTimeData = nullptr;
        pSubtitleMLT = nullptr;
        SubtitlesCount = 0;
        ZVBhv_GameManager::m_SubtitleBar.Clear();
    }
    void lines(const std::string& text) {
        SubtitlesCount = ParseSubtitleTimecodes(text.data(), int(text.size()), table_);
    }
    // What the bar shows: its time, colours, priority, font and text; a line shown again
    // restarts its timer, which each look moves on so that a repeat shows.
    static std::string bar() {
        SubtitleBar& b = ZVBhv_GameManager::m_SubtitleBar;
        if (!b.IsShowing()) {
            return "hidden";
        }
        char head[96];
        std::snprintf(head, sizeof head, "%g %08X %u %d %u ", double(b.Duration), b.Colour,
                      b.Colour2, int(b.Priority), b.Font);
        const std::string text = head + std::string(b.Page(0)) + (b.Timer == 0.0f ? "" : " (kept)");
        // Looking changes the state: a second call without a new display in between returns the
        // same text with "(kept)" added.
        b.Timer = 0.001f;
        return text;
    }
    static std::vector<std::string> numbered() {
        std::vector<std::string> t;
        for (int i = 0; i < 32; ++i) {
            t.push_back("t" + std::to_string(i));
        }
        return t;
    }

    tSUBTITLETIME table_[kMovieSubtitleEntries];
    MltTable mlt_{numbered()};
};

TEST_F(MovieSubtitle, ALineShowsAfterItsStartUntilItsEndOnce) {
    lines("5 3 1.5 4\n");
    struct Step {
        float time;
        int result;
        std::string bar;
    };
    // The start is exclusive and the end inclusive: nothing at 1.5, still shown at 4.0. The
    // duration is 4 - 1.5 = 2.5. The result is 0 only while the line already on the bar stays
    // there.
    const Step steps[] = {
        {1.0f, 1, "hidden"},
        {1.5f, 1, "hidden"},
        {1.5001f, 1, "2.5 B9FF8BFF 255 2 1 t3"},
        {3.0f, 0, "2.5 B9FF8BFF 255 2 1 t3 (kept)"},
        {4.0f, 0, "2.5 B9FF8BFF 255 2 1 t3 (kept)"},
        {4.0001f, 1, "hidden"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(UpdateSubtitle(s.time, 1), s.result) << s.time;
        EXPECT_EQ(bar(), s.bar) << s.time;
    }
}

TEST_F(MovieSubtitle, TheSameTextAfterAGapIsNotShownAgain) {
    // The first two lines share text id 2. The gap at 2.5 hides the bar but does not forget that
    // id, so at 3.5 the second line is taken for a repeat and stays hidden; id 4 then shows
    // normally.
    lines("4 0 1 2\n4 0 3 4\n6 2 5 6\n");
    std::vector<std::string> shown;
    for (float t : {1.5f, 2.5f, 3.5f, 5.5f}) {
        UpdateSubtitle(t, 1);
        shown.push_back(bar());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1 FFFFFFFF 255 2 1 t2", "hidden", "hidden",
                                               "1 FFF88BFF 255 2 1 t4"}));
    EXPECT_EQ(LastPageID, 4);
}

TEST_F(MovieSubtitle, OddColoursShowWhiteAndNoTableClears) {
    // Colour 30 shows white, while 24 gives the same colour value as 3 does in the test above. The
    // lines follow each other without a gap, so each new one replaces the last directly.
    lines("2 30 0 9\n3 -1 9 10\n4 24 10 11\n");
    std::vector<std::string> shown;
    for (float t : {1.0f, 9.5f, 10.5f}) {
        UpdateSubtitle(t, 7);
        shown.push_back(bar());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"9 FFFFFFFF 255 2 7 t0", "1 FFFFFFFF 255 2 7 t1",
                                               "1 B9FF8BFF 255 2 7 t2"}));
    pSubtitleMLT = nullptr;
    // Without this reset the repeat check could also keep the bar hidden, and the missing text
    // table would not be what is tested. The bar still shows t2 here, so "hidden" proves it was
    // cleared.
    LastPageID = -2;
    EXPECT_EQ(UpdateSubtitle(1.0f, 1), 1);
    EXPECT_EQ(bar(), "hidden");
    // Without a time-code table no line is found.
    pSubtitleMLT = mlt_;
    pSubTimeData = nullptr;
    // A count of 1 with no table behind it: the null pointer has to be noticed before an entry is
    // read.
    SubtitlesCount = 1;
    // Fills the bar first, since the previous update left it empty and "hidden" would otherwise
    // prove nothing.
    ZVBhv_GameManager::m_SubtitleBar.Display(mlt_, 1, 5.0f, 0xFFFFFFFFu, 255u, 2, 1, 1);
    EXPECT_EQ(UpdateSubtitle(1.0f, 1), 1);
    EXPECT_EQ(bar(), "hidden");
}

TEST(MovieSubText, TextsOfTheTableElseQuestionMarks) {
    // Two strings in one block: "zero" and its terminator take 5 bytes, so "one" starts at offset
    // 5.
    alignas(16) static char text[] = "zero\0one";
    alignas(16) static uint32_t offsets[] = {0, 5};
    sGDBMLT table{};
    table.stringCount = 2;
    table.offsets = offsets;
    table.textSize = sizeof text - 1;
    table.text = text;
    EXPECT_STREQ(MLTGetSubText(1, &table), "one");
    EXPECT_STREQ(MLTGetSubText(0, &table), "zero");
    // Index 2 equals stringCount, the first one out of range.
    EXPECT_STREQ(MLTGetSubText(2, &table), "???");
    EXPECT_STREQ(MLTGetSubText(0, nullptr), "???");
}

} // namespace
