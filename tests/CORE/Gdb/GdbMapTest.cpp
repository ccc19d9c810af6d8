// Map entries: the record, clamping, native data in the image, the fallback, sharing and
// release.

#include "GdbFixture.h"

#include <cstdio>
#include <cstring>

#include "CORE/Gdb/Gdb.h"
#include "support/TraceRecorder.h"

namespace {

using GdbMapTest = GdbTest;

// Region i holds i, i+1, i+2, i+3, so a value read back shows which region and which field it came
// from. Regions(3) ends with {2, 3, 4, 5}.
std::vector<sGDBMAP_REGION> Regions(int count) {
    std::vector<sGDBMAP_REGION> r;
    for (int i = 0; i < count; ++i) {
        r.push_back({int16_t(i), int16_t(i + 1), int16_t(i + 2), int16_t(i + 3)});
    }
    return r;
}

TEST_F(GdbMapTest, RecordsAreExact) {
    // Chunks 6, 7, 12 and unknown ones are passed over; 14 is read.
    GdbChunks plain;
    plain.master(0x80000001).value(1, int16_t(64)).value(2, int16_t(32)).value(3, int16_t(3));
    plain.value(4, uint16_t(0x12)).passed(6, 50).passed(7, 4).passed(12, 9).passed(99, 3);
    plain.native(5, 0x800, gdbNativeMap(64, 32, 3)).value(14, uint32_t(3));
    // Each region is four 16-bit values, 8 bytes, so three of them make the 24 bytes given here.
    plain.slave(8, Regions(3).data(), 24).value(9, uint32_t(7)).value(10, 0x11223344u);
    plain.text(11, "rawer").end();

    struct Case {
        const char* name;
        GdbChunks entry;
        // Expected sizes after loading: 512 by 300 comes back as 256 by 256, but stays whole when
        // the entry's pixel chunk is 13. Of 300 regions, 255 are kept.
        int16_t width, height;
        int regions;
    } cases[] = {
        {"plain", plain, 64, 32, 3},
        {"wide", gdbMapEntry({.width = 512, .height = 300}), 256, 256, 0},
        {"unclamped", gdbMapEntry({.width = 512, .height = 300, .pixelChunk = 13}), 512, 300, 0},
        {"font",
         gdbMapEntry(
             {.width = 300, .flags = GDB_MAP_FLAG_FONT, .native = gdbNativeFont(2, 32, 16)}),
         256, 16, 0},
        {"many regions", gdbMapEntry({.regions = Regions(300)}), 16, 16, 255},
    };
    GdbBuilder db;
    std::vector<GdbIndexEntry> index;
    for (Case& c : cases) {
        index.push_back({c.name, GDB_TYPE_MAP});
    }
    db.index(index);
    // Loads are recorded in the order the loop below asks for them, because the image is read as
    // one stream and a load out of turn stops the program.
    for (Case& c : cases) {
        db.load(c.name, c.entry);
    }
    ASSERT_TRUE(Open(db));
    TraceRecorder trace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sGDBMAP* map = gdbLoadMAP(c.name);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->entry, gdbGetEntrie(c.name));
        EXPECT_EQ(map->entry->data, map);
        EXPECT_EQ(map->entry->refCount, 1u);
        EXPECT_EQ(map->width, c.width);
        EXPECT_EQ(map->height, c.height);
        EXPECT_EQ(map->regionCount, c.regions);
        EXPECT_EQ(map->palette, nullptr);
        EXPECT_EQ(map->paletteEntrySize, 0);
        if (c.regions) {
            // The last of n regions has index n - 1 and y1 = (n - 1) + 3 = n + 2; for the 255 kept
            // regions that is 257.
            EXPECT_EQ(map->regions[c.regions - 1].y1, c.regions + 2);
        } else {
            EXPECT_EQ(map->regions, nullptr);
        }
    }
    EXPECT_TRUE(AtEnd());
    // 300 regions take 2400 bytes; the 2040 kept are 255 regions of 8 bytes.
    EXPECT_TRUE(trace.contains("cut to 2040"));

    // This map is still loaded, so the call only shares its record. That matters here, since AtEnd
    // has already consumed the closing tag.
    sGDBMAP* map = gdbLoadMAP("plain");
    EXPECT_EQ(map->format, 3);
    EXPECT_EQ(map->flags, 0x12);
    EXPECT_EQ(map->surfaceType, 7u);
    EXPECT_EQ(map->averageColor, 0x11223344u);
    ASSERT_EQ(map->rawBlockSize, 5u);
    EXPECT_EQ(std::memcmp(map->rawBlock, "rawer", 5), 0);
    EXPECT_EQ(map->regions[1].x0, 1);
}

TEST_F(GdbMapTest, MissingNamesFallBackToTheLastMapFound) {
    GdbBuilder db;
    db.index({{"A", GDB_TYPE_MAP}, {"noise", GDB_TYPE_SND}});
    db.load("A", gdbMapEntry({}));
    ASSERT_TRUE(Open(db));
    TraceRecorder trace;
    // No map has been found yet, so there is nothing to fall back to.
    EXPECT_EQ(gdbLoadMAP("missing"), nullptr);
    EXPECT_TRUE(trace.contains("Data missing not found"));
    EXPECT_TRUE(trace.contains("\"Bad dataname\""));

    sGDBMAP* a = gdbLoadMAP("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gdbLoadMAP("missing"), a);
    EXPECT_EQ(a->entry->refCount, 2u);
    EXPECT_TRUE(AtEnd());

    // The entry found is remembered before its type is tested.
    trace.clear();
    EXPECT_EQ(gdbLoadMAP("noise"), nullptr);
    EXPECT_EQ(gdbLoadMAP("missing"), nullptr);
    // One trace comes from "noise" itself, the other from "missing" falling back to it.
    EXPECT_EQ(trace.count("\"Bad datatype\""), 2);

    // The remembered entry goes with its table.
    gdbRelease();
    trace.clear();
    EXPECT_EQ(gdbLoadMAP("missing"), nullptr);
    EXPECT_TRUE(trace.contains("\"Bad dataname\""));
}

TEST_F(GdbMapTest, SharedLoadsReadNothingAndTheLastFreeReleasesAll) {
    GdbBuilder db;
    db.index({{"A", GDB_TYPE_MAP}});
    GdbMapShape shape{.regions = Regions(2), .raw = {1, 2, 3}};
    // The second recorded load is for the reload after the last free, not for the shared call.
    db.load("A", gdbMapEntry(shape)).load("A", gdbMapEntry(shape));
    ASSERT_TRUE(Open(db));
    // Measured after opening, so the entry table is part of the baseline and only the map's own
    // memory must come back.
    const int before = memxGetUsedMem(&pool_);
    sGDBMAP* map = gdbLoadMAP("A");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(gdbLoadMAP("A"), map); // reads nothing: the image holds the second load next
    EXPECT_GT(memxGetUsedMem(&pool_), before);
    EXPECT_TRUE(gdbFree(map));
    // One reference is left, so the record may still be read. After the next free it is gone, and
    // the entry is looked up by name instead.
    EXPECT_EQ(map->entry->refCount, 1u);
    EXPECT_TRUE(gdbFree(map));
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
    EXPECT_EQ(gdbGetEntrie("A")->data, nullptr);

    // Freed, the entry is read again from where the stream stands.
    sGDBMAP* again = gdbLoadMAP("A");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->regionCount, 2);
    EXPECT_TRUE(AtEnd());
}

TEST_F(GdbMapTest, ALoadOutOfTheRecordedOrderStops) {
    GdbBuilder db;
    db.index({{"A", GDB_TYPE_MAP}, {"B", GDB_TYPE_MAP}});
    db.load("A", gdbMapEntry({})).load("B", gdbMapEntry({}));
    ASSERT_TRUE(Open(db));
    // The statement runs in a child process and the pattern is matched against its stderr, so the
    // console lines are sent there first. "A" is next in the image when "B" is asked for.
    EXPECT_EXIT(
        {
            hostConsoleSetSink([](const char* line, void*) { fprintf(stderr, "%s\n", line); },
                               nullptr);
            gdbLoadMAP("B");
        },
        ::testing::ExitedWithCode(kImageOutOfStepStatus), "!!!   IMAGE IN UNEXPECTED STATE   !!!");
}

} // namespace
