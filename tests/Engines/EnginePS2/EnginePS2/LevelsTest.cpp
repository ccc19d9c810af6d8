// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CORE/BLib/Hash.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/DiscBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Sets the path mode for one scope and puts the old value back on exit, so a test that expects
// disc paths can't change what a later test sees. In these tests 1 gives cdrom0: paths and 0 gives
// host0: paths.
struct PathMode {
    explicit PathMode(uint8_t mode) : saved(g_CurrentPath) { g_CurrentPath = mode; }
    ~PathMode() { g_CurrentPath = saved; }
    uint8_t saved;
};

TEST(LevelPaths, DiscPathsAreUpperCasedWithBackslashesAndTheCallersTextIsKept) {
    PathMode disc(1);
    char name[] = "levels/korvel/image.bin";
    TraceRecorder rec;
    // The result is copied into a std::string because the returned pointer refers to a buffer that
    // the next path request overwrites.
    std::string path = GetCurrentPath(name);
    EXPECT_EQ(path, "cdrom0:\\DUSKVANE\\LEVELS\\KORVEL\\IMAGE.BIN;1");
    EXPECT_STREQ(name, "levels/korvel/image.bin");
    EXPECT_TRUE(rec.contains("GetCurrentPath : cdrom0:\\DUSKVANE\\LEVELS\\KORVEL\\IMAGE.BIN;1"));
    // A literal is fine too, and a second request overwrites the first result.
    char* first = GetCurrentPath("a.bin");
    char* second = GetCurrentPath2("b/c.bin");
    // These are pointer comparisons, not text comparisons: both functions hand back the same
    // buffer, so first now reads as the path built for b/c.bin.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "cdrom0:\\DUSKVANE\\B\\C.BIN;1");
    EXPECT_STREQ(GetCurrentPath3(), "cdrom0:\\DUSKVANE\\LEVELS");
    EXPECT_STREQ(GetLevelFilePath("KORVEL", "image.bin"),
                 "cdrom0:\\DUSKVANE\\LEVELS\\KORVEL\\IMAGE.BIN;1");
}

TEST(LevelPaths, HostPathsKeepTheName) {
    PathMode host(0);
    // In host mode the caller's case and forward slashes survive and no ;1 is appended.
    EXPECT_STREQ(GetCurrentPath("Modules/libsd.irx"), "host0:DUSKVANE\\Modules/libsd.irx");
    EXPECT_STREQ(GetCurrentPath3(), "host0:.\\DUSKVANE\\Levels");
    // The level name goes through the level table before the path is built, so missilesilo2 turns
    // into the folder SILO2, while the file name keeps its case.
    EXPECT_STREQ(GetLevelFilePath("missilesilo2", "Image.bin"),
                 "host0:DUSKVANE\\Levels\\SILO2\\Image.bin");
}

TEST(LevelPaths, APathThatDoesNotFitTheBufferIsRefusedWithATrace) {
    PathMode disc(1);
    // "cdrom0:\DUSKVANE\" is 17 characters and ";1" two more: 108 fit with the terminator.
    std::string fits(108, 'a');
    // 17 + 108 + 2 gives 127 characters, and the terminator makes 128. One more letter in the next
    // case no longer fits, and the result is an empty string, not a shortened path.
    EXPECT_EQ(std::strlen(GetCurrentPath(fits.c_str())), 127u);
    TraceRecorder rec;
    std::string tooLong(109, 'a');
    EXPECT_STREQ(GetCurrentPath(tooLong.c_str()), "");
    EXPECT_TRUE(rec.contains("ERROR from"));
    EXPECT_TRUE(rec.contains("Path too long"));
    std::string longLevel(200, 'L');
    EXPECT_STREQ(GetLevelFilePath(longLevel.c_str(), "image.bin"), "");
}

TEST(LevelTable, LookupsIgnoreCaseAndFailWithATrace) {
    EXPECT_STREQ(LevelNameToDirName("missilesilo2"), "SILO2");
    // The call takes no argument and reports the folder found by the lookup just above, so it has
    // to stay ahead of the next LevelNameToDirName call.
    EXPECT_EQ(ps2_sys_GetLevelDirHash(), hashDWordEncodeUppercase("SILO2"));
    EXPECT_STREQ(DirNameToLevelName("silo2"), "MISSILESILO2");
    EXPECT_STREQ(LevelNameToDirName("Catacombs"), "CATACOMB");
    EXPECT_STREQ(DirNameToLevelName("TRAIN1"), "TRAINING_1");
    TraceRecorder rec;
    const char* unknown = "NOWHERE";
    // A failed name lookup returns the caller's own pointer, which is why this compares addresses.
    // The reverse lookup fails with an empty string instead, and the two failures together account
    // for the count of 2.
    EXPECT_EQ(LevelNameToDirName(unknown), unknown);
    EXPECT_STREQ(DirNameToLevelName("NOWHERE"), "");
    EXPECT_EQ(rec.count("Level name to Directory mapping failed"), 2);
    // Every row maps both ways.
    for (const sLVLTODIR& row : LvlToDirMap) {
        // The round trip also requires folder names to be unique: if two levels shared a folder,
        // the reverse lookup could return only one of them and the other row would fail.
        EXPECT_STREQ(DirNameToLevelName(LevelNameToDirName(row.level)), row.level);
        EXPECT_LE(std::strlen(row.dir), 8u);
    }
}

TEST(LevelTable, CurrentLevelAndPressEditionFilter) {
    std::strcpy(sLevelToLoad, "museum");
    char out[64] = "x";
    GetCurrentLevelName(out);
    EXPECT_STREQ(out, "museum");
    GetCurrentLevelPs2Name(out);
    EXPECT_STREQ(out, "MUSEUM");
    GetCurrentLevelName(nullptr);
    GetCurrentLevelPs2Name(nullptr);
    // sLevelToLoad is a global that outlives the test, so it is set to a fixed name again before
    // moving on.
    std::strcpy(sLevelToLoad, "frontend");

    struct Case {
        const char* in;
        bool ok;
        const char* out;
    };
    const Case cases[] = {
        {"", true, ""},
        {"korvel", true, "korvel"},
        {"MISSILESILO3", true, "MISSILESILO3"},
        {"MOD_1", false, "TRAINING_1"},
        {"FLAT2", false, "TRAINING_1"},
    };
    for (const Case& c : cases) {
        // The check may rewrite its argument, so each name is copied into a writable array. A
        // refused name such as FLAT2 comes back as TRAINING_1, and an accepted one, the empty name
        // included, is left as it was.
        char name[32];
        std::strcpy(name, c.in);
        EXPECT_EQ(VerifyPressLevelExists(name), c.ok) << c.in;
        EXPECT_STREQ(name, c.out) << c.in;
    }
}

// Lends a fixed array to a CLevelName so Parse can run without other storage. The capacity passed
// in must not exceed the four slots.
struct NameTable {
    CLevelName names;
    CLevelName::Entry storage[4];
    explicit NameTable(int capacity = 4) {
        names.entries = storage;
        names.capacity = capacity;
    }
    // Members are destroyed in reverse order, storage before names, so the borrowed pointer is
    // cleared here while the array still exists.
    ~NameTable() { names.entries = nullptr; }
};

TEST(LevelNameFile, LinesGiveEntriesCommentsAndTheDefault) {
    NameTable t;
    // Six lines give four entries: the # line is skipped and Default= fills defaultName instead of
    // a slot. A line without = still counts, with an empty display name, and so does the last line
    // without a newline.
    const std::string text = "# launcher names\n"
                             "Default=Unnamed level \n"
                             "KORVEL=Korvel streets  \t\n"
                             "MUSEUM \t=Museum\n"
                             "FLAT2\n"
                             "LOBBY=Lobby";
    t.names.Parse(text.data(), static_cast<int>(text.size()));
    ASSERT_EQ(t.names.count, 4);
    // The default keeps its trailing blank, whereas the blanks and tab after Korvel streets are
    // trimmed.
    EXPECT_STREQ(t.names.defaultName, "Unnamed level ");
    EXPECT_STREQ(t.storage[0].levelName, "KORVEL");
    EXPECT_STREQ(t.storage[0].displayName, "Korvel streets");
    EXPECT_STREQ(t.storage[1].levelName, "MUSEUM");
    EXPECT_STREQ(t.storage[2].levelName, "FLAT2");
    EXPECT_STREQ(t.storage[2].displayName, "");
    EXPECT_STREQ(t.storage[3].displayName, "Lobby");
}

TEST(LevelNameFile, CountsAndLengthsFromTheFileAreBounded) {
    TraceRecorder rec;
    {
        NameTable t(2);
        const std::string text = "A=1\nB=2\nC=3\nD=4\n";
        t.names.Parse(text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(t.names.count, 2);
        EXPECT_TRUE(rec.contains("more than 2 entries"));
    }
    {
        NameTable t;
        // The 40-letter name is dropped with its line, so OK lands in slot 0. Its text is still
        // longer than 127 characters after the line is cut, so the final length comes from the
        // limit on the display name.
        std::string text =
            std::string(40, 'L') + "=too long a level name\nOK=" + std::string(300, 'd') + "\n";
        t.names.Parse(text.data(), static_cast<int>(text.size()));
        EXPECT_TRUE(rec.contains("level name too long"));
        // The 300-character line is cut at 257 characters; its name fits.
        ASSERT_GE(t.names.count, 1);
        EXPECT_STREQ(t.storage[0].levelName, "OK");
        EXPECT_EQ(std::strlen(t.storage[0].displayName), 127u);
    }
    {
        // Only the first 1,024 bytes count, and they need no terminator.
        NameTable t;
        // The comment fills bytes 0 to 1023 exactly, so the newline and the LATE entry lie wholly
        // beyond the limit.
        std::string text(1024, '#');
        text += "\nLATE=never read\n";
        t.names.Parse(text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(t.names.count, 0);
    }
}

TEST(LevelNameFile, AssignNameMatchesLastEntryFirstOrCopiesTheFolder) {
    NameTable t;
    // Two entries differ only in case. The folder SILO2 stands for MISSILESILO2, which matches
    // both, and the later one wins; the line then takes that entry's own spelling as its level
    // name.
    const std::string text = "MISSILESILO2=First\nmissilesilo2=Second\nKORVEL=Korvel\n";
    t.names.Parse(text.data(), static_cast<int>(text.size()));
    sLEVELDATA line{};
    std::strcpy(line.levelName, "SILO2");
    t.names.AssignName(&line);
    EXPECT_STREQ(line.levelName, "missilesilo2");
    EXPECT_STREQ(line.displayName, "Second");
    sLEVELDATA other{};
    std::strcpy(other.levelName, "MUSEUM");
    t.names.AssignName(&other);
    EXPECT_STREQ(other.levelName, "MUSEUM");
    EXPECT_STREQ(other.displayName, "MUSEUM");
}

TEST(LevelList, FoldersWithAnImageAreListedSortedAndTheRestIsEmpty) {
    PathMode disc(1);
    DiscBuilder tree;
    // NOIMAGE has no image and LOOSE.BIN is not a folder, so three of the five lines are filled
    // and two read Empty.
    tree.level("KORVEL").level("SILO2").level("MUSEUM").level("NOIMAGE", false);
    tree.file("LEVELS/LOOSE.BIN", "x");
    hostSetDiscRoot(tree.root().c_str());
    NameTable t;
    const std::string text = "MISSILESILO2=Silo two\nKORVEL=Korvel\n";
    t.names.Parse(text.data(), static_cast<int>(text.size()));
    sLEVELDATA list[5];
    LoadLevelList(list, 5, t.names);
    EXPECT_STREQ(list[0].displayName, "Korvel");
    EXPECT_STREQ(list[0].levelName, "KORVEL");
    // MUSEUM has no entry in the name table, so its folder name serves as display name and is
    // sorted among the others as such.
    EXPECT_STREQ(list[1].displayName, "MUSEUM");
    EXPECT_STREQ(list[2].displayName, "Silo two");
    EXPECT_STREQ(list[2].levelName, "MISSILESILO2");
    EXPECT_STREQ(list[3].displayName, "Empty");
    EXPECT_STREQ(list[3].levelName, "");
    EXPECT_STREQ(list[4].displayName, "Empty");

    // A list that fills up stays in folder order.
    sLEVELDATA two[2];
    // SILO2 was created before MUSEUM, yet MUSEUM gets the second slot and SILO2 is left out.
    LoadLevelList(two, 2, t.names);
    EXPECT_STREQ(two[0].levelName, "KORVEL");
    EXPECT_STREQ(two[1].levelName, "MUSEUM");

    tree.remove("LEVELS");
    TraceRecorder rec;
    // With the folder gone the call still resets the lines it was given, so Korvel from the first
    // load does not linger, and it sets sLevelToLoad to image.bin. That is why the global is
    // written again below.
    LoadLevelList(list, 2, t.names);
    EXPECT_TRUE(rec.contains("Can't open dir ."));
    EXPECT_STREQ(sLevelToLoad, "image.bin");
    EXPECT_STREQ(list[0].displayName, "Empty");
    std::strcpy(sLevelToLoad, "frontend");
    // The disc root is global too and must not keep pointing at this test's tree once the test
    // ends.
    hostSetDiscRoot(nullptr);
}

TEST(LevelList, SortPutsEmptyLinesLastAndOrdersByDisplayName) {
    sLEVELDATA a{}, b{}, e{};
    std::strcpy(a.displayName, "Alpha");
    std::strcpy(a.levelName, "X");
    std::strcpy(b.displayName, "beta");
    std::strcpy(b.levelName, "Y");
    // The level name stays zeroed, which matches the unused lines LoadLevelList produces.
    std::strcpy(e.displayName, "Empty");
    EXPECT_LT(LevelsSortProc(&a, &b), 0);
    EXPECT_GT(LevelsSortProc(&b, &a), 0);
    EXPECT_EQ(LevelsSortProc(&e, &a), 1);
    EXPECT_EQ(LevelsSortProc(&a, &e), -1);
    // Two empty lines must compare equal, since a sort needs consistent answers whichever way
    // round it passes them.
    EXPECT_EQ(LevelsSortProc(&e, &e), 0);
}

TEST(LevelHelpers, CheckTokenStopsAtSemicolonAndAssignNameUsesTheFixedTable) {
    EXPECT_TRUE(CheckToken("level=korvel;x", "KORVEL"));
    // The same word is found before the semicolon, whatever its case, but not after it.
    EXPECT_FALSE(CheckToken("level;korvel", "KORVEL"));
    EXPECT_FALSE(CheckToken("", "A"));
    sLEVELDATA d{};
    std::strcpy(d.levelName, "MUSEUM");
    // This is the free function, which needs no parsed name file. A name missing from its table,
    // such as ODD, becomes its own display name and replaces the Museum text left from the first
    // call.
    AssignName(&d);
    EXPECT_STREQ(d.displayName, "Museum");
    std::strcpy(d.levelName, "ODD");
    AssignName(&d);
    EXPECT_STREQ(d.displayName, "ODD");
    TraceRecorder rec;
    FindLevelToLoad();
    EXPECT_TRUE(rec.contains("PS2 Stub: FindLevelToLoad"));
}

} // namespace
