// Graphics database index: the entry table, lookups, faulty indexes and release by type.

#include "GdbFixture.h"

#include <string>

#include "CORE/Gdb/Gdb.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kAbcUpper = 0x514B5763; // the upper-case hash of "abc"

using GdbIndexTest = GdbTest;

TEST_F(GdbIndexTest, IndexGivesHashesTypesAndCounts) {
    // Chunks the index does not know are passed over: the image holds their headers only.
    GdbChunks index;
    index.master(0x80000001).passed(7, 100).master(0x80000001).value(1, uint32_t(5));
    index.passed(9, 12);
    index.master(0x80000001).text(1, "abc").passed(2, 40).value(4, GDB_TYPE_MAP).end();
    index.master(0x80000001).value(4, GDB_TYPE_SND).text(1, "Boom").end();
    index.master(0x80000001).text(1, "walk").value(4, GDB_TYPE_MBA).end();
    index.master(0x80000001).text(1, "Wall").value(4, GDB_TYPE_MAP).end();
    index.master(0x80000001).text(1, "odd").value(4, 2u).end();
    index.end().passed(3, 8).end();
    GdbBuilder db;
    db.index(index);
    ASSERT_TRUE(Open(db));
    EXPECT_TRUE(AtEnd());

    sGDBENTRIE* abc = gdbGetEntrieFromIndex(0);
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(abc->nameHash, kAbcUpper);
    EXPECT_EQ(abc->type, GDB_TYPE_MAP);
    EXPECT_EQ(abc->refCount, 0u);
    EXPECT_EQ(abc->data, nullptr);
    EXPECT_EQ(gdbGetEntrieFromIndex(1)->type, GDB_TYPE_SND);
    EXPECT_EQ(gdbGetEntrieFromIndex(4)->type, 2u);
    EXPECT_EQ(gdbGetEntrieFromIndex(5), nullptr);

    EXPECT_EQ(gdbGetEntrie("ABC"), abc);
    EXPECT_EQ(gdbGetEntrie("aBc"), abc);
    EXPECT_EQ(gdbGetEntrie(kAbcUpper), abc);
    EXPECT_EQ(gdbGetEntrie("BOOM"), gdbGetEntrieFromIndex(1));
    EXPECT_EQ(gdbGetEntrie("abcd"), nullptr);

    EXPECT_EQ(gdbGetFirstEntrie(GDB_TYPE_MAP), abc);
    EXPECT_EQ(gdbGetNextEntrie(abc), gdbGetEntrieFromIndex(3));
    EXPECT_EQ(gdbGetNextEntrie(gdbGetEntrieFromIndex(3)), nullptr);
    EXPECT_EQ(gdbGetFirstEntrie(GDB_TYPE_MBR), nullptr);

    // One database at a time.
    EXPECT_FALSE(gdbInitialize("GDB", &pool_));
    EXPECT_EQ(gdbGetEntrie("abc"), abc);

    TraceRecorder trace;
    EXPECT_EQ(gdbLoadWGF("level", 0), nullptr);
    EXPECT_TRUE(trace.contains("\"We don't load levels for console platforms!!\""));

    EXPECT_TRUE(gdbRelease());
    EXPECT_FALSE(gdbRelease());
    EXPECT_EQ(gdbGetEntrie("abc"), nullptr);
    EXPECT_EQ(gdbGetEntrieFromIndex(0), nullptr);
}

TEST_F(GdbIndexTest, FaultyIndexes) {
    auto entry = [](GdbChunks& c, const std::string& name) {
        c.master(0x80000001).text(1, name).value(4, GDB_TYPE_MAP).end();
    };
    struct Case {
        const char* what;
        void (*build)(GdbChunks& c, decltype(entry)& entry);
        std::vector<std::string> found, missing;
        const char* trace;
    } cases[] = {
        {"a count of 0",
         [](GdbChunks& c, decltype(entry)&) { c.value(1, uint32_t(0)); },
         {},
         {"abc"},
         nullptr},
        {"no count at all", [](GdbChunks&, decltype(entry)&) {}, {}, {"abc"}, nullptr},
        // Entries before the count and beyond it are passed over: headers only in the image.
        {"an entry before the count",
         [](GdbChunks& c, decltype(entry)& e) {
             c.passed(0x80000001, 30).value(1, uint32_t(1));
             e(c, "late");
         },
         {"late"},
         {},
         "before the index count"},
        {"more entries than counted",
         [](GdbChunks& c, decltype(entry)& e) {
             c.value(1, uint32_t(2));
             e(c, "one");
             e(c, "two");
             c.passed(0x80000001, 30);
             c.passed(0x80000001, 0);
         },
         {"one", "two"},
         {},
         "beyond the index count"},
        // A name is read into 31 characters: the full name no longer finds the entry.
        {"a name of 40 characters",
         [](GdbChunks& c, decltype(entry)& e) {
             c.value(1, uint32_t(1));
             e(c, std::string(31, 'n') + "123456789");
         },
         {std::string(31, 'n')},
         {std::string(31, 'n') + "123456789"},
         "cut to 31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GdbChunks index;
        index.master(0x80000001).master(0x80000001);
        c.build(index, entry);
        GdbBuilder db;
        db.index(index.end().end());
        TraceRecorder trace;
        ASSERT_TRUE(Open(db));
        EXPECT_TRUE(AtEnd());
        for (const std::string& name : c.found) {
            EXPECT_NE(gdbGetEntrie(name.c_str()), nullptr) << name;
        }
        for (const std::string& name : c.missing) {
            EXPECT_EQ(gdbGetEntrie(name.c_str()), nullptr) << name;
        }
        EXPECT_EQ(gdbGetEntrieFromIndex(uint32_t(c.found.size())), nullptr);
        if (c.trace) {
            EXPECT_TRUE(trace.contains(c.trace));
        }
        if (c.found.empty()) {
            EXPECT_EQ(gdbGetFirstEntrie(GDB_TYPE_MAP), nullptr);
            EXPECT_EQ(gdbGetEntrieFromIndex(0), nullptr);
            EXPECT_FALSE(gdbInitialize("GDB", &pool_)); // the empty database is open
        }
    }
}

// Every lookup walks the table: a count past the entry containers the index has room for
// (8 bytes each at the least) takes no more than that room.
TEST_F(GdbIndexTest, ACountPastWhatTheIndexHoldsIsCut) {
    GdbChunks index;
    index.master(0x80000001).master(0x80000001).value(1, uint32_t(100000));
    index.master(0x80000001).text(1, "one").value(4, GDB_TYPE_MAP).end(); // 31 bytes
    index.master(0x80000001).end();                                       // 8 bytes
    index.end().end();
    GdbBuilder db;
    db.index(index);
    TraceRecorder trace;
    const int before = memxGetUsedMem(&pool_);
    ASSERT_TRUE(Open(db));
    EXPECT_TRUE(AtEnd());
    EXPECT_TRUE(trace.contains("index of 100000 entries holds 4 at most"));
    EXPECT_NE(gdbGetEntrie("one"), nullptr);
    EXPECT_NE(gdbGetEntrieFromIndex(3), nullptr);
    EXPECT_EQ(gdbGetEntrieFromIndex(4), nullptr);
    EXPECT_LE(memxGetUsedMem(&pool_) - before, 4 * int(sizeof(sGDBENTRIE)) + 64);
}

TEST_F(GdbIndexTest, OnDuplicateHashesTheFirstEntryWins) {
    GdbBuilder db;
    db.index({{"Wall", GDB_TYPE_MAP}, {"WALL", GDB_TYPE_SND}});
    ASSERT_TRUE(Open(db));
    EXPECT_EQ(gdbGetEntrie("wall"), gdbGetEntrieFromIndex(0));
}

// The kinds without a loader are still released whole by their type.
TEST_F(GdbIndexTest, FreeReleasesEveryKindByItsType) {
    GdbBuilder db;
    db.index({{"set", 1}, {"two", 2}, {"eight", 8}, {"big", 4096}, {"pair", 32768}, {"odd", 3}});
    ASSERT_TRUE(Open(db));
    auto block = [&](int size) { return memxAllocate(size, "test", __FILE__, __LINE__, &pool_); };
    // Records of these kinds are 32-bit words: the entry, then counts and block addresses.
    struct Record {
        ConsolePtr<sGDBENTRIE> entry;
        ConsolePtr<void> words[3];
    };
    auto plant = [&](const char* name, std::initializer_list<ConsolePtr<void>> words) {
        auto* r = static_cast<Record*>(block(sizeof(Record)));
        *r = Record{gdbGetEntrie(name), {}};
        int i = 0;
        for (ConsolePtr<void> w : words) {
            r->words[i++] = w;
        }
        r->entry->data = r;
        r->entry->refCount = 1;
        return r;
    };
    const int before = memxGetUsedMem(&pool_);
    // Type 1: a 16-bit count, a block, then that many sounds whose time codes go too.
    auto* sounds = static_cast<sGDBSND*>(block(2 * sizeof(sGDBSND)));
    sounds[0] = sGDBSND{};
    sounds[1] = sGDBSND{};
    sounds[1].timeCodes = static_cast<GDB_SNDTIMECODE*>(block(32));
    Record* set = plant("set", {ConsolePtr<void>::fromWord(2), block(40), sounds});
    Record* records[] = {set, plant("two", {block(24)}), plant("eight", {block(8)}),
                         plant("big", {nullptr}), plant("pair", {block(12), block(20)})};
    for (Record* r : records) {
        sGDBENTRIE* entry = r->entry;
        EXPECT_TRUE(gdbFree(r));
        EXPECT_EQ(entry->data, nullptr);
    }
    EXPECT_EQ(memxGetUsedMem(&pool_), before);

    TraceRecorder trace;
    Record* odd = plant("odd", {});
    const int held = memxGetUsedMem(&pool_);
    EXPECT_FALSE(gdbFree(odd));
    EXPECT_TRUE(trace.contains("\"Unknow type\""));
    EXPECT_EQ(memxGetUsedMem(&pool_), held);
    EXPECT_EQ(odd->entry->refCount, 0u);

    // Nothing that is not a loaded record of the open table is released.
    Record stranger{gdbGetEntrie("two"), {}};
    EXPECT_FALSE(gdbFree(&stranger));
    EXPECT_FALSE(gdbFree(nullptr));
    EXPECT_EQ(gdbGetEntrieFromData(&stranger), nullptr);
}

} // namespace
