/*
 * Exercises the Japanese text support: loading a glyph file into map slots and a memory pool,
 * looking up strings and widths, and the free functions on length-prefixed strings of 16-bit
 * codes. The fixture makes a temporary disc folder, points the host file layer at it, and gives
 * the shared `japanesehandler` a fresh pool and scratch buffer. A handler test builds a
 * JSUPPORT.BIN image, writes it with `put`, calls `load`, and then reads the handler, the global
 * `mapslots` and the recorded traces. The string tests need none of this and work on plain arrays.
 */
#include "CORE/BLib/Japanese.h"

#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "support/GfxPoolScope.h"
#include "support/ImageBuilder.h"
#include "support/JSupportBuilder.h"
#include "support/TraceRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Codes = std::vector<uint16_t>;

// A glyph string: length word, then the codes.
Codes jap(const Codes& codes, uint16_t marks = 0) {
    // The marks go into the upper bits of the length word and add no codes: jap({7, 4}) gives {2,
    // 7, 4}, and with marks 0x8000 the first word becomes 0x8002.
    Codes s{uint16_t(codes.size() | marks)};
    s.insert(s.end(), codes.begin(), codes.end());
    return s;
}
// Masks off the mark bits before using the length, so a marked string yields just its codes. A
// null pointer gives an empty vector, as an empty string does, so tests for a missing string
// compare the pointer itself with nullptr.
Codes codesOf(const unsigned short* s) {
    return s ? Codes(s + 1, s + 1 + (s[0] & JAP_LENGTH_MASK)) : Codes{};
}

alignas(64) uint8_t g_poolRegion[512 * 1024];
// Stands in for the console's scratch memory. SetUp points gPS2MemoryPool here, and Load refuses
// to work when that pointer is null.
alignas(64) uint8_t g_scratch[64 * 1024];

// Load gets the path of the level and replaces the part after the last separator with
// JSUPPORT.BIN, so the glyph file has to lie in LEVELS/KORVEL under the disc root.
constexpr const char* kLevel = "cdrom0:\\LEVELS\\KORVEL\\KORVEL.LVL";

// Isolates each test from the global state that loading touches: disc and host roots, path mode,
// scratch pointer and the one global handler.
class JapaneseHandler : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ImageBuilder::tempFolder();
        ASSERT_FALSE(folder_.empty());
        hostSetDiscRoot(folder_.c_str());
        hostSetHostRoot(folder_.c_str());
        std::filesystem::create_directories(folder_ + "/LEVELS/KORVEL");
        savedPath_ = g_CurrentPath;
        // With 1 the traced file name ends in ";1", as on a disc; HostModeNameHasNoVersion sets 0
        // and expects the name without it.
        g_CurrentPath = 1;
        savedScratch_ = gPS2MemoryPool;
        gPS2MemoryPool = g_scratch;
        memxInitialize(&pool, g_poolRegion, sizeof(g_poolRegion), 16);
        // Taken right after initialisation, while the pool holds no blocks, so poolAtBaseline
        // shows whether a later step gave back everything.
        baseline_ = memxGetUsedMem(&pool);
        japanesehandler.Reset();
    }
    void TearDown() override {
        // Destroy has to run while the pool is still set up, because it gives the handler's memory
        // back to it; the fixture's gfxPool also lives until after TearDown.
        japanesehandler.Destroy();
        memxRelease(&pool);
        gPS2MemoryPool = savedScratch_;
        g_CurrentPath = savedPath_;
        hostSetDiscRoot(nullptr);
        hostSetHostRoot(nullptr);
        // The error_code overload of remove_all reports through this variable and does not throw,
        // so a file that cannot be deleted does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A failed ASSERT in a helper returns from the helper and not from the test, so the test would
    // go on to `load` with the failure already recorded.
    void put(const JSupportBuilder& js, const char* name = "LEVELS/KORVEL/JSUPPORT.BIN") {
        ASSERT_TRUE(ImageBuilder::writeFile(folder_ + "/" + name, js.build()));
    }
    int load(const char* level = kLevel) { return japanesehandler.Load(level, &pool); }
    bool poolAtBaseline() { return memxGetUsedMem(&pool) == baseline_; }

    // Glyph pages with a texture.
    int builtSlots() const {
        int n = 0;
        for (const PS2_MAPSLOT& slot : mapslots) {
            // The comparison adds 0 or 1, so the sum is the number of slots in the whole global
            // array that own a texture.
            n += slot.texture != nullptr;
        }
        return n;
    }

    sMEMX pool{};
    GfxPoolScope gfxPool;
    TraceRecorder trace;

private:
    // Private members are out of reach for the test bodies, which are classes derived from this
    // fixture; they go through `put`, `load` and `poolAtBaseline`.
    std::string folder_;
    uint8_t savedPath_ = 1;
    void* savedScratch_ = nullptr;
    int baseline_ = 0;
};

// The common well-formed file: two pages, two colours, two widths, a text table with three strings
// of which the second is empty, and table 3 with one string. Other table numbers stay absent,
// which the lookup tests rely on.
JSupportBuilder sample() {
    JSupportBuilder js;
    js.pages(2).color(9, 0x11223344).color(10, 0x55667788).width(5, 30).width(37, 100);
    js.table(JAP_TABLE_TEXTS, {{7, 4, 11, 11, 14}, {}, {0x8001, 2}});
    js.table(3, {{1}});
    return js;
}

} // namespace

TEST_F(JapaneseHandler, LoadBuildsOneSlotPerPageAndKeepsWidthsAndStrings) {
    put(sample());
    ASSERT_EQ(load(), 1);
    EXPECT_TRUE(
        trace.contains("Loading japanese gfx file: cdrom0:\\LEVELS\\KORVEL\\JSUPPORT.BIN;1"));
    EXPECT_EQ(japanesehandler.GetInstalled(), 1);
    EXPECT_EQ(japanesehandler.GetNumMaps(), 2);
    EXPECT_EQ(japanesehandler.m_Pool, &pool);

    ASSERT_EQ(builtSlots(), 2);
    for (int p = 0; p < 2; ++p) {
        const PS2_MAPSLOT& slot = mapslots[p];
        EXPECT_EQ(japanesehandler.GetMapSlotPTR(p), &mapslots[p]);
        ASSERT_NE(slot.info, nullptr);
        EXPECT_EQ(slot.info->Width, 256);
        EXPECT_EQ(slot.info->Height, 256);
        EXPECT_EQ(slot.info->Bpp, 4);
        EXPECT_EQ(slot.info->Kind, MAPKIND_FONT);
        EXPECT_EQ(slot.info->RegionCount, 0);
        EXPECT_EQ(slot.regions, nullptr);
        const STexHeader& h = *slot.texture->mpHeader;
        EXPECT_EQ(h.mipCount, 1); // no mip chain for glyphs
        const uint8_t* pixels = slot.texture->mapLevels[0];
        // A page is 256 by 256 at 4 bits, 32768 bytes, so these offsets are the first two bytes
        // and the very last one.
        for (size_t i : {size_t(0), size_t(1), size_t(32767)}) {
            EXPECT_EQ(pixels[i], JSupportBuilder::pageByte(p, i)) << p << " " << i;
        }
        // Colour 9 as in the file, colour 10 replaced by dark grey; alphas halved.
        const uint8_t* palette = slot.texture->mpPalette;
        // Palette entries take four bytes, so bytes 36 to 39 are colour 9 and bytes 40 to 43
        // colour 10. The alpha 0x44 of colour 9 becomes 0x22.
        EXPECT_EQ(Codes(palette + 36, palette + 44),
                  (Codes{0x11, 0x22, 0x33, 0x22, 32, 32, 32, 127}));
    }

    EXPECT_EQ(japanesehandler.GetCharWidth(5), 22);  // 30 scaled by 3/4
    EXPECT_EQ(japanesehandler.GetCharWidth(0), 12);  // the builder's 16
    EXPECT_EQ(japanesehandler.GetCharWidth(37), 24); // the blank, whatever the file says
    // A code 1024 higher reads the same width, so 1029 gives the 22 of code 5.
    EXPECT_EQ(japanesehandler.GetCharWidth(1024 + 5), 22);

    EXPECT_EQ(codesOf(japanesehandler.LocateString(JAP_TABLE_TEXTS, 0)), (Codes{7, 4, 11, 11, 14}));
    EXPECT_EQ(codesOf(japanesehandler.LocateString(JAP_TABLE_TEXTS, 1)), Codes{});
    EXPECT_EQ(codesOf(japanesehandler.LocateString(3, 0)), Codes{1});
    // The one line is the loading message, so neither the load nor the successful lookups may
    // trace anything more.
    EXPECT_TRUE(trace.lines().size() == 1) << trace.lines().back();
}

TEST_F(JapaneseHandler, HostModeNameHasNoVersion) {
    // Overrides what SetUp chose; TearDown puts back the value from before the fixture.
    g_CurrentPath = 0;
    put(sample());
    EXPECT_EQ(load("host0:LEVELS\\KORVEL\\KORVEL.LVL"), 1);
    // `contains` would also accept this text followed by a version suffix, which is why the next
    // check looks for the suffix by itself.
    EXPECT_TRUE(trace.contains("Loading japanese gfx file: host0:LEVELS\\KORVEL\\JSUPPORT.BIN"));
    EXPECT_FALSE(trace.contains(";1"));
}

TEST_F(JapaneseHandler, LookupsThatFindNothing) {
    put(sample());
    ASSERT_EQ(load(), 1);
    // A table number too high, an absent table and an index past the count all return null without
    // a trace; the line count below still shows just the loading message.
    EXPECT_EQ(japanesehandler.LocateString(17, 0), nullptr);
    EXPECT_EQ(japanesehandler.LocateString(4, 0), nullptr);               // absent table
    EXPECT_EQ(japanesehandler.LocateString(JAP_TABLE_TEXTS, 3), nullptr); // past the count
    EXPECT_TRUE(trace.lines().size() == 1);
    // Negative numbers are refused and traced.
    EXPECT_EQ(japanesehandler.LocateString(-1, 0), nullptr);
    EXPECT_EQ(japanesehandler.LocateString(JAP_TABLE_TEXTS, -1), nullptr);
    EXPECT_EQ(trace.count("does not exist"), 2);
    // Pages are limited to 16, so 16 is the first number past the end. Here both ends are traced,
    // unlike the string lookups, where a number too high stays silent.
    EXPECT_EQ(japanesehandler.GetMapSlotPTR(16), nullptr);
    EXPECT_EQ(japanesehandler.GetMapSlotPTR(-1), nullptr);
    EXPECT_EQ(trace.count("glyph page"), 2);
}

TEST_F(JapaneseHandler, StringWidthAddsTwoPixelsBetweenGlyphs) {
    put(JSupportBuilder().width(1, 14).width(2, 14).width(3, 14)); // 14 scales to 10
    ASSERT_EQ(load(), 1);
    const unsigned short three[] = {1, 2, 3};
    // Each width is 14 * 3 / 4 = 10 after rounding down. Three glyphs have two gaps, so 3 * 10 + 2
    // * 2 = 34; a single glyph has no gap, and a count of zero gives 0 and not a negative gap.
    EXPECT_EQ(japanesehandler.GetStringWidth(three, 3), 34);
    EXPECT_EQ(japanesehandler.GetStringWidth(three, 1), 10);
    EXPECT_EQ(japanesehandler.GetStringWidth(three, 0), 0);
    EXPECT_EQ(japanesehandler.GetStringWidth(nullptr, 3), 0);
}

TEST_F(JapaneseHandler, DestroyFreesSlotsAndMemoryResetFreesNothing) {
    put(sample());
    const int gfxUsed = gfxPool.UsedBytes();
    ASSERT_EQ(load(), 1);
    EXPECT_FALSE(poolAtBaseline());
    // Reset just makes the handler forget its data: lookups return nothing, yet the blocks stay
    // allocated in the pool.
    japanesehandler.Reset();
    EXPECT_EQ(japanesehandler.GetInstalled(), 0);
    EXPECT_FALSE(poolAtBaseline()); // the level pool drops it
    EXPECT_EQ(japanesehandler.LocateString(JAP_TABLE_TEXTS, 0), nullptr);
    EXPECT_EQ(japanesehandler.GetCharWidth(5), 0);

    // Empties the pool of the blocks Reset left behind, so that the second load starts from a
    // clean pool and the baseline check after Destroy can hold.
    memxReinitialize(&pool);
    ASSERT_EQ(load(), 1);
    japanesehandler.Destroy();
    EXPECT_EQ(builtSlots(), 0);
    EXPECT_EQ(mapslots[0].info, nullptr);
    EXPECT_EQ(mapslots[0].index[0], 255);
    EXPECT_EQ(mapslots[1].index[1], 255);
    // Compared with the use before the first load, although Reset made the handler forget that
    // load in between.
    EXPECT_EQ(gfxPool.UsedBytes(), gfxUsed);
    EXPECT_TRUE(poolAtBaseline());
    EXPECT_EQ(japanesehandler.GetInstalled(), 0);
    japanesehandler.Destroy(); // uninstalled: nothing more
    EXPECT_EQ(gfxPool.UsedBytes(), gfxUsed);
}

TEST_F(JapaneseHandler, LoadWithoutPathSeparatorOrFileFails) {
    // A valid file is in place, so the failures below come from the path: no separator to cut at,
    // no path at all, and a folder without the file.
    put(sample());
    EXPECT_EQ(load("KORVEL.LVL"), 0);
    EXPECT_EQ(load(nullptr), 0);
    EXPECT_EQ(load("cdrom0:\\LEVELS\\NOWHERE\\X.LVL"), 0);
    EXPECT_EQ(japanesehandler.GetInstalled(), 0);
    EXPECT_EQ(japanesehandler.LocateString(JAP_TABLE_TEXTS, 0), nullptr);
    EXPECT_EQ(builtSlots(), 0);
    EXPECT_TRUE(poolAtBaseline());
}

TEST_F(JapaneseHandler, RefusesFilesOutsideTheFormatAndGivesEverythingBack) {
    struct Case {
        const char* what;
        JSupportBuilder file;
        const char* trace;
        int slotsBuilt; // and left standing
    };
    // Each file breaks one rule of the format. For example, headerPages(3) announces three pages
    // while the file carries one, so the data ends early.
    const std::vector<Case> cases = {
        {"17 pages", JSupportBuilder().pages(17), "more than 16 glyph pages", 0},
        {"pages missing", JSupportBuilder().pages(1).headerPages(3), "file too short", 0},
        {"no table offsets", JSupportBuilder().pages(1).truncate(2), "file too short", 0},
        {"empty file", JSupportBuilder().truncate(100000), "cannot read the header", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.file);
        // Without this a message left by an earlier case could satisfy the check. `trace` is the
        // fixture's recorder, `c.trace` the message expected from this case.
        trace.clear();
        EXPECT_EQ(load(), 0);
        EXPECT_TRUE(trace.contains(c.trace));
        EXPECT_EQ(builtSlots(), c.slotsBuilt);
        EXPECT_EQ(japanesehandler.GetInstalled(), 0);
        EXPECT_EQ(japanesehandler.GetNumMaps(), 0);
        // The handler is not reset between cases, so each refusal has to leave it and the pool
        // ready for the next load.
        EXPECT_TRUE(poolAtBaseline());
    }
}

TEST_F(JapaneseHandler, RefusalAfterPagesFreesTheirSlots) {
    put(JSupportBuilder().pages(2));
    sMEMX tiny{};
    alignas(16) static uint8_t small[1200];
    memxInitialize(&tiny, small, sizeof(small), 16); // widths fit, strings do not
    // The fixture's baseline belongs to `pool`, so this small pool needs a reference value of its
    // own.
    const int empty = memxGetUsedMem(&tiny);
    const int gfxUsed = gfxPool.UsedBytes();
    EXPECT_EQ(japanesehandler.Load(kLevel, &tiny), 0);
    EXPECT_TRUE(trace.contains("no memory for the strings"));
    EXPECT_EQ(builtSlots(), 0); // both pages were built, then freed
    EXPECT_EQ(gfxPool.UsedBytes(), gfxUsed);
    EXPECT_EQ(memxGetUsedMem(&tiny), empty);
    // The pool registry keeps the address of a pool, so the entry must go before the local `tiny`
    // does.
    memxRelease(&tiny);
}

TEST_F(JapaneseHandler, RefusesWithoutScratchMemory) {
    put(sample());
    // Cleared after SetUp installed the buffer; TearDown restores the saved pointer whatever
    // stands here.
    gPS2MemoryPool = nullptr;
    EXPECT_EQ(load(), 0);
    EXPECT_TRUE(trace.contains("no scratch memory"));
}

TEST_F(JapaneseHandler, TablesAndStringsOutsideTheDataAreRefused) {
    JSupportBuilder js = sample();
    js.table(2, {{1, 2}}).tableOffset(2, 0xFFF0);          // table past the end
    js.table(5, {{1, 2}, {3}}).stringOffset(5, 1, 0x7FF0); // string past the end
    put(js);
    ASSERT_EQ(load(), 1);
    // The message is there before any lookup, so Load itself checks the table offset. It drops
    // just that table and still returns 1.
    EXPECT_TRUE(trace.contains("string table 2 outside the file"));
    EXPECT_EQ(japanesehandler.LocateString(2, 0), nullptr);
    // A bad offset costs only its own string: string 0 of the same table stays readable, and so
    // does the text table.
    EXPECT_EQ(codesOf(japanesehandler.LocateString(5, 0)), (Codes{1, 2}));
    EXPECT_EQ(japanesehandler.LocateString(5, 1), nullptr);
    EXPECT_TRUE(trace.contains("string 1 of table 5 lies outside the file"));
    EXPECT_EQ(codesOf(japanesehandler.LocateString(JAP_TABLE_TEXTS, 0)), (Codes{7, 4, 11, 11, 14}));
}

TEST_F(JapaneseHandler, StringWhoseLengthRunsPastTheEndIsRefused) {
    JSupportBuilder js;
    js.table(0, {{9, 9}});
    std::vector<uint8_t> file = js.build();
    // The file ends with the length word and two codes, three 16-bit words, so the length starts
    // six bytes before the end. Low byte 0xFF and high byte 0x3F make 0x3FFF, the largest length
    // without mark bits.
    file[file.size() - 6] = 0xFF; // the string's length word: 0x3FFF codes
    file[file.size() - 5] = 0x3F;
    ImageBuilder::writeFile(std::string(hostGetDiscRoot()) + "/LEVELS/KORVEL/JSUPPORT.BIN", file);
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(japanesehandler.LocateString(0, 0), nullptr);
    EXPECT_TRUE(trace.contains("string 0 of table 0 lies outside the file"));
}

TEST(JapaneseStrings, ConversionsToAndFromBytes) {
    unsigned short dst[8] = {};
    EngToJap("A9 z", dst);
    // The space and the small z both become 37, the blank, while A is 0 and 9 is 26 + 9 = 35.
    EXPECT_EQ(Codes(dst, dst + 5), jap({0, 35, 37, 37}));

    const Codes hello = jap({7, 4, 11, 11, 14});
    char text[8];
    char* end = JapToEng(hello.data(), text);
    EXPECT_STREQ(text, "HELLO");
    // The returned pointer stands on the terminating zero, where a caller can go on writing.
    EXPECT_EQ(end, text + 5);
    const Codes digits = jap({26, 35, 37});
    // Codes from 26 up count on from the character 0, so 37 gives '0' + 11, a semicolon. The blank
    // therefore does not survive a trip through both conversions.
    JapToEng(digits.data(), text);
    EXPECT_STREQ(text, "09;");
}

TEST(JapaneseStrings, CopyCompareAppendAndBreaks) {
    const Codes five = jap({1, 2, 3, 4, 5});
    unsigned short dst[16] = {};
    // The limit counts words including the length word, so 3 leaves room for two codes and the
    // copied length becomes 2.
    japstrncpy(dst, five.data(), 3);
    EXPECT_EQ(Codes(dst, dst + 3), jap({1, 2}));
    japstrncpy(dst, five.data(), 10);
    EXPECT_EQ(Codes(dst, dst + 6), five);

    EXPECT_EQ(japstrcmp(five.data(), five.data()), 0);
    EXPECT_EQ(japstrcmp(jap({1, 2}).data(), five.data()), -1); // a prefix still differs
    // The result says equal or different and gives no order: the last code 6 is greater than 5,
    // yet the answer is still -1.
    EXPECT_EQ(japstrcmp(jap({1, 2, 3, 4, 6}).data(), five.data()), -1);

    japstrcpy(dst, jap({9}).data());
    Japstrcat(dst, jap({8, 7}).data());
    EXPECT_EQ(Codes(dst, dst + 4), jap({9, 8, 7}));
    EXPECT_EQ(japstrlen(dst), 3);

    // The mark goes into the upper bits of the length word and japstrlen returns that word
    // unmasked. A second call replaces the mark, so 0x8003 becomes 0x4003 and not 0xC003.
    Japsetbreak(dst, 0x8000);
    EXPECT_EQ(japstrlen(dst), 0x8003);
    Japsetbreak(dst, 0x4000);
    EXPECT_EQ(japstrlen(dst), 0x4003);

    // A marked length counts only its codes when copied or appended.
    unsigned short copy[16];
    // The filler shows a copy that runs too far: a marked length of 0x4003 taken as a count would
    // write far past the three codes.
    std::fill(std::begin(copy), std::end(copy), 0xEEEE);
    japstrcpy(copy, dst);
    EXPECT_EQ(Codes(copy, copy + 5), (Codes{0x4003, 9, 8, 7, 0xEEEE}));
    // Appending adds to the count and leaves the destination's mark in place, 0x4003 becoming
    // 0x4004.
    Japstrcat(copy, jap({1}).data());
    EXPECT_EQ(Codes(copy, copy + 6), (Codes{0x4004, 9, 8, 7, 1, 0xEEEE}));
}

TEST(JapaneseStrings, Format) {
    struct Case {
        const char* what;
        Codes format;
        const char* text;
        int a;
        Codes expected;
    };
    // Code 48 is the escape: 48, 49 inserts the next integer and 48, 50 the text. Digits are 26
    // plus their value, so -12 gives 23, 27, 28. The inserted text folds case and leaves out the
    // hyphen, so "Ab 9-z" gives five codes.
    const std::vector<Case> cases = {
        {"integer", jap({7, 48, 49}), nullptr, -12, jap({7, 23, 27, 28})},
        {"text", jap({48, 50, 1}), "Ab 9-z", 0, jap({0, 1, 37, 35, 25, 1})},
        {"null text", jap({48, 50, 1}), nullptr, 0, jap({1})},
        {"past the fourth uses d", jap({48, 49, 48, 49, 48, 49, 48, 49, 48, 49}), nullptr, 0,
         jap({26, 27, 28, 29, 29})},
        {"escape before another code", jap({48, 5, 6}), nullptr, 0, jap({48, 5, 6})},
        {"escape at the end", jap({3, 48}), nullptr, 0, jap({3, 48})},
        {"empty", jap({}), "X", 0, jap({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned short dst[32];
        std::fill(std::begin(dst), std::end(dst), 0xEEEE);
        Japwsprintf(dst, 32, c.format.data(), c.text, c.a, 1, 2, 3);
        EXPECT_EQ(Codes(dst, dst + c.expected.size()), c.expected);
    }
    unsigned short dst[8];
    // The overload without a text takes four integers directly; 10 gives 27, 26 and 20 gives 28,
    // 26.
    Japwsprintf(dst, 8, jap({48, 49, 48, 49}).data(), 10, 20, 0, 0);
    EXPECT_EQ(Codes(dst, dst + 5), jap({27, 26, 28, 26}));
}

TEST(JapaneseStrings, FormatStopsAtTheDestinationSize) {
    TraceRecorder trace;
    unsigned short dst[6];
    std::fill(std::begin(dst), std::end(dst), 0xEEEE);
    Japwsprintf(dst, 4, jap({48, 50, 1, 2}).data(), "ABCDEF", 0, 0, 0, 0);
    // Size 4 holds the length word and three codes, so the text stops after ABC, the format's own
    // 1 and 2 are dropped too, and the words past the limit keep the filler.
    EXPECT_EQ(Codes(dst, dst + 6), (Codes{3, 0, 1, 2, 0xEEEE, 0xEEEE}));
    EXPECT_TRUE(trace.contains("Japwsprintf: result cut to 3 codes"));
    Japwsprintf(dst, 0, jap({1}).data(), 0, 0, 0, 0);
    EXPECT_EQ(dst[0], 3); // nothing written
    EXPECT_TRUE(trace.contains("Japwsprintf: no room"));
}
