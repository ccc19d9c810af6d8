// Text entries: multi-language text tables and localised text of one language.

#include "GdbFixture.h"

#include <cstring>
#include <string>

#include "CORE/Gdb/Gdb.h"
#include "support/TraceRecorder.h"

namespace {

using GdbTextTest = GdbTest;

// A table whose chunks say what the case gives, whatever the text holds; a later size, when
// given, follows the text.
GdbChunks Table(uint32_t count, const std::vector<uint32_t>& offsets, uint32_t textSize,
                const std::string& text, uint32_t laterSize = 0) {
    // The offsets' byte size comes from the vector and not from count, so a case can store more or
    // fewer offsets than it announces, and textSize may likewise disagree with the text that
    // follows.
    GdbChunks c;
    c.master(0x80000001).value(2, 3u).master(0x80000003).value(4, count);
    c.slave(5, offsets.data(), offsets.size() * 4).end();
    c.master(0x80000006).value(7, textSize).slave(8, text.data(), text.size());
    // Writes chunk 7 a second time, behind the text it sizes. The cases expect the first size to
    // stay: 4 with a later 100 keeps 4, so offset 8 is still outside.
    if (laterSize) {
        c.value(7, laterSize);
    }
    return c.end().end();
}

TEST_F(GdbTextTest, TextTablesKeepOnlyOffsetsInsideTheirText) {
    // The length is given because the text holds zero bytes: 4 + 4 + 6 = 14 with the last
    // terminator, and the strings start at 0, 4 and 8.
    const std::string text("one\0two\0three", 14);
    struct Case {
        const char* name;
        GdbChunks entry;
        std::vector<std::string> strings; // empty: refused, every lookup gives none
        const char* trace;
        // With size 6 only "one", its terminator and "tw" are kept, so the second string ends
        // where the text was cut.
        uint32_t size; // the text size kept: what was read
    } cases[] = {
        {"good", gdbTextEntry(3, {"one", "two", "three"}), {"one", "two", "three"}, nullptr, 14},
        {"offset at the end", Table(2, {0, 14}, 14, text), {}, "refused", 14},
        {"offsets past the count", Table(2, {4, 0, 8}, 14, text), {"two", "one"}, "cut to 8", 14},
        {"fewer offsets than counted", Table(3, {0, 4}, 14, text), {}, "refused", 14},
        {"text past its size", Table(2, {0, 4}, 6, text), {"one", "tw"}, "cut to 6", 6},
        {"a size raised after the text", Table(2, {0, 8}, 4, text, 100), {}, "refused", 4},
        {"a size raised after good text",
         Table(2, {0, 4}, 14, text, 100),
         {"one", "two"},
         nullptr,
         14},
    };
    GdbBuilder db;
    std::vector<GdbIndexEntry> index;
    for (Case& c : cases) {
        index.push_back({c.name, GDB_TYPE_MLT});
    }
    db.index(index);
    for (Case& c : cases) {
        db.load(c.name, c.entry);
    }
    ASSERT_TRUE(Open(db));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRecorder trace;
        sGDBMLT* t = gdbLoadMLT(c.name);
        // A refused table is still returned, with its language and text size but no strings, so
        // callers must look at stringCount and not just at the pointer.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->entry, gdbGetEntrie(c.name));
        EXPECT_EQ(t->language, 3u);
        EXPECT_EQ(t->textSize, c.size);
        ASSERT_EQ(t->stringCount, c.strings.size());
        for (size_t i = 0; i < c.strings.size(); ++i) {
            // The comparison runs to a terminator, so for the text cut to 6 bytes it also needs a
            // zero right after "tw".
            EXPECT_STREQ(t->text + t->offsets[i], c.strings[i].c_str());
        }
        if (c.strings.empty()) {
            EXPECT_EQ(t->offsets, nullptr);
        }
        if (c.trace) {
            EXPECT_TRUE(trace.contains(c.trace));
        }
    }
    EXPECT_TRUE(AtEnd());

    TraceRecorder trace;
    // An unknown name is an ordinary answer, null without a trace, unlike the wrong type in the
    // next test.
    EXPECT_EQ(gdbLoadMLT("nothing"), nullptr);
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(GdbTextTest, TablesShareAndTheLastFreeReleasesAll) {
    GdbBuilder db;
    db.index({{"words", GDB_TYPE_MLT}, {"map", GDB_TYPE_MAP}});
    db.load("words", gdbTextEntry(0, {"a", "bc"}));
    ASSERT_TRUE(Open(db));
    const int before = memxGetUsedMem(&pool_);
    sGDBMLT* t = gdbLoadMLT("words");
    ASSERT_NE(t, nullptr);
    // Names match whatever their case, and a second load hands out the same table, which then
    // needs a second free.
    EXPECT_EQ(gdbLoadMLT("WORDS"), t);
    EXPECT_TRUE(gdbFree(t));
    EXPECT_TRUE(gdbFree(t));
    // Memory is compared after both frees, since the first one only gives up one of the two
    // holders.
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
    TraceRecorder trace;
    EXPECT_EQ(gdbLoadMLT("map"), nullptr);
    EXPECT_TRUE(trace.contains("\"Bad datatype\""));
    EXPECT_TRUE(AtEnd());
}

TEST_F(GdbTextTest, LocalisedTextOfTheRequestedLanguage) {
    GdbChunks c;
    c.master(0x80000001);
    // Writes 65 references, numbered 0 to 64, one more than is kept: 63 is the last one stored and
    // 64 is dropped with a trace.
    for (uint32_t i = 0; i < 65; ++i) {
        LTD_IREF ref{{i, 0, 0, 0, 0, 0, 0, i}};
        c.value(1, ref);
    }
    // Another language: the name is read and the rest passed over unread.
    c.master(0x80000002).text(1, "ENGLISH").absent(0x80000003, 40).end();
    c.master(0x80000002).text(1, "French").master(0x80000003);
    // Each index applies to the text behind it. 256 is refused together with "perdu", and the pair
    // for 255, the highest index taken, must still be read correctly after it.
    c.value(1, 3).slave(2, "bonjour", 8).value(1, 256).slave(2, "perdu", 6);
    c.value(1, 255).slave(2, "fin", 4).end().end();
    c.end();
    GdbBuilder db;
    db.index({{"loc", GDB_TYPE_LTD}}).load("loc", c);
    ASSERT_TRUE(Open(db));
    TraceRecorder trace;
    const int before = memxGetUsedMem(&pool_);
    sGDBLTD* t = gdbLoadLTD("loc", "FRENCH");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(t->entry, gdbGetEntrie("loc"));
    EXPECT_EQ(t->irefs[63].words[7], 63u);
    EXPECT_TRUE(trace.contains("reference 64 dropped"));
    EXPECT_TRUE(trace.contains("index 256 refused"));
    // Counts the texts stored, here those at 3 and 255, and not the highest index plus one; slots
    // without a text stay null.
    EXPECT_EQ(t->textCount, 2);
    EXPECT_STREQ(t->texts[3], "bonjour");
    EXPECT_STREQ(t->texts[255], "fin");
    EXPECT_EQ(t->texts[0], nullptr);
    EXPECT_TRUE(gdbFree(t));
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
}

} // namespace
