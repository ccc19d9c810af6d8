/*
 * Checks the text of trace lines, the bounded formatter, the reset of bDisableAssert and the exit
 * made by hlpBREAK. Trace output is read back through a TraceRecorder that is alive during the
 * calls.
 */
#include "CORE/BLib/Hlp.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TraceRecorder.h"

namespace {

struct TraceCase {
    int level;
    int line;
    const char* expected;
};

TEST(Trace, LevelSelectsFormatAndLineIsSigned16Bit) {
    // Level and line are both cut to 16 bits: 40000 - 65536 = -25536, and 70000 - 65536 = 4464.
    const TraceCase cases[] = {
        {0, 12, "ERROR from a Line 12 ==> x"},
        {1, 12, "WARNING from a Line 12 ==> x"},
        {2, 7, "MSG[2] from a Line 7 ==> x"},
        {0, 40000, "ERROR from a Line -25536 ==> x"},
        {70000, 1, "MSG[4464] from a Line 1 ==> x"},
    };
    for (const auto& c : cases) {
        TraceRecorder rec;
        hlpTRACE(c.level, "a", c.line, "%s", "x");
        ASSERT_EQ(rec.lines().size(), 1u);
        EXPECT_EQ(rec.lines()[0], c.expected);
    }
}

TEST(Trace, LongTextIsCutTo511Characters) {
    std::string msg(600, 'm');
    TraceRecorder rec;
    hlpTRACE2("%s", msg.c_str());
    hlpTRACE(0, "file", 1, "%s", msg.c_str());
    ASSERT_EQ(rec.lines().size(), 2u);
    EXPECT_EQ(rec.lines()[0], std::string(511, 'm'));
    // The limit includes the prefix: its 27 characters leave room for 484 of the 600.
    EXPECT_EQ(rec.lines()[1].size(), 511u);
    EXPECT_EQ(rec.lines()[1].rfind("ERROR from file Line 1 ==> mmm", 0), 0u);
}

TEST(Trace, SnprintfStopsAtSize) {
    char buf[8] = "zzzzzzz";
    // Size 4 holds three digits and the terminator, yet the result is the untruncated length, 5.
    EXPECT_EQ(_snprintf(buf, 4, "%d", 56789), 5);
    EXPECT_STREQ(buf, "567");
}

TEST(Trace, ResetClearsDisableAssert) {
    bDisableAssert = 1;
    hlpRESET();
    EXPECT_EQ(bDisableAssert, 0);
}

TEST(TraceDeathTest, BreakEndsTheProgram) {
    EXPECT_EXIT(hlpBREAK(), ::testing::ExitedWithCode(3), "hlpBREAK");
}

} // namespace
