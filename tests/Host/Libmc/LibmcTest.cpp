/*
 * Checks the memory card library against card folders that CardBuilder lays out on the host's
 * disk. A library call registers one command and returns at once; its outcome, such as a
 * descriptor, a byte count or an error code, is collected by sceMcSync, and Finish joins the two
 * steps. The tests compare these answers with what is really on disk, read through the builder.
 * Host hooks delay answers, pull, swap or insert cards, cut a write short and fix the clock, so
 * that faults come at a chosen point.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Host/Cdvd/CdClock.h"
#include "Host/Libmc/Libmc.h"
#include "support/CardBuilder.h"

namespace {

// Runs a started command to its end; the call's own answer when it could not start.
int Finish(int started, int* func = nullptr) {
    // No command is registered after a failed start, so there is nothing to sync; func is left as
    // it was.
    if (started < 0) {
        return started;
    }
    int cmd = 0;
    int result = 0;
    // Mode 0 waits for the command to end, so the answer is final whatever number of polls is set.
    EXPECT_EQ(sceMcSync(0, &cmd, &result), sceMcExecFinish);
    if (func) {
        *func = cmd;
    }
    return result;
}

// Any output may be left out. Calling it also takes up the notice of a changed card, which is
// given once, so some tests call it just for that.
int Info(int port, int* type = nullptr, int* free = nullptr, int* format = nullptr) {
    int t = 0, f = 0, fm = 0;
    const int r = Finish(sceMcGetInfo(port, 0, &t, &f, &fm));
    if (type)
        *type = t;
    if (free)
        *free = f;
    if (format)
        *format = fm;
    return r;
}

std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    // Values wrap after 255; different seeds give contents that can be told apart.
    for (size_t i = 0; i < n; ++i) {
        v[i] = uint8_t(seed + i);
    }
    return v;
}

} // namespace

TEST(Libmc, CardInformationReportsChangesOnceAndCountsFreeClusters) {
    CardBuilder cards;
    EXPECT_EQ(Info(0), sceMcResNoCard);
    EXPECT_EQ(Info(5), sceMcResNoCard);
    // 1025 bytes are one more than a 1024-byte cluster holds, so x takes two.
    cards.card(0).file(0, "A/x", Bytes(1025)).file(0, "A/y", Bytes(0)).file(0, "z", Bytes(1));
    int type = 0, free = 0, format = 0;
    EXPECT_EQ(Info(0, &type, &free, &format), sceMcResChangedCard);
    EXPECT_EQ(type, sceMcTypePS2);
    EXPECT_EQ(format, 1);
    // A: one cluster; x: two; y: none; z: one.
    EXPECT_EQ(free, kMcClusters - 4);
    EXPECT_EQ(Info(0), sceMcResSucceed);

    cards.card(1, false);
    // A new card without a format is announced as unformatted rather than changed. The next query
    // succeeds although the card is still unformatted; the format output carries that state.
    EXPECT_EQ(Info(1, nullptr, &free, &format), sceMcResNoFormat);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(Info(1), sceMcResSucceed);
    hostMcSwap(1);
    EXPECT_EQ(Info(1), sceMcResNoFormat);
    hostMcRemove(0);
    EXPECT_EQ(Info(0), sceMcResNoCard);
    EXPECT_LT(sceMcOpen(0, 0, "z", SCE_MC_RDONLY), 0);
    // The same card put back counts as a new one, so the change is announced again.
    hostMcInsert(0);
    EXPECT_EQ(Info(0), sceMcResChangedCard);
}

TEST(Libmc, OneCommandAtATimeAnsweredAfterTheChosenPolls) {
    CardBuilder cards;
    cards.card(0);
    int cmd = 0, result = 0;
    EXPECT_EQ(sceMcSync(1, &cmd, &result), sceMcExecIdle);
    hostMcSetPolls(3);
    ASSERT_EQ(sceMcMkdir(0, 0, "D"), 0);
    // The refused call leaves the registered one alone: the polls below still end with the result
    // of making D, and the log holds one command.
    EXPECT_LT(sceMcMkdir(0, 0, "E"), 0) << "a second command while one is registered";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sceMcSync(1, &cmd, &result), sceMcExecRun);
    }
    EXPECT_EQ(sceMcSync(1, &cmd, &result), sceMcExecFinish);
    EXPECT_EQ(cmd, sceMcFuncNoMkdir);
    EXPECT_EQ(result, 0);
    // The finish is handed out once; after it the library is idle again.
    EXPECT_EQ(sceMcSync(1, &cmd, &result), sceMcExecIdle);
    int log[8];
    EXPECT_EQ(hostMcTakeLog(log, 8), 1);
    EXPECT_EQ(log[0], sceMcFuncNoMkdir);
    EXPECT_EQ(hostMcTakeLog(log, 8), 0);
}

TEST(Libmc, FilesOpenReadWriteSeekRenameDelete) {
    CardBuilder cards;
    cards.card(0).folder(0, "D");
    int func = 0;
    EXPECT_EQ(Finish(sceMcOpen(0, 0, "D/none", SCE_MC_RDONLY)), sceMcResNoEntry);
    const int fd = Finish(sceMcOpen(0, 0, "D/f", SCE_MC_WRONLY | SCE_MC_CREAT), &func);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(func, sceMcFuncNoOpen);
    const std::vector<uint8_t> data = Bytes(3000);
    EXPECT_EQ(Finish(sceMcWrite(fd, data.data(), 3000), &func), 3000);
    EXPECT_EQ(func, sceMcFuncNoWrite);
    // Origin 0 counts from the start of the file. The two bytes written next replace bytes 10 and
    // 11 and leave the other 2998 as they were.
    EXPECT_EQ(Finish(sceMcSeek(fd, 10, 0), &func), 10);
    EXPECT_EQ(func, sceMcFuncNoSeek);
    EXPECT_EQ(Finish(sceMcWrite(fd, "ab", 2)), 2);
    EXPECT_EQ(Finish(sceMcClose(fd), &func), 0);
    EXPECT_EQ(func, sceMcFuncNoClose);
    std::vector<uint8_t> expect = data;
    expect[10] = 'a';
    expect[11] = 'b';
    EXPECT_EQ(cards.read(0, "D/f"), expect);

    // Names without a folder are now looked up in D, so "f" below is the D/f written above.
    ASSERT_EQ(Finish(sceMcChdir(0, 0, "D", nullptr)), 0);
    const int rd = Finish(sceMcOpen(0, 0, "f", SCE_MC_RDONLY));
    ASSERT_GE(rd, 0);
    std::vector<uint8_t> back(4000);
    // Asking for more than the file holds is no error; the count tells how much was read.
    EXPECT_EQ(Finish(sceMcRead(rd, back.data(), 4000), &func), 3000);
    EXPECT_EQ(func, sceMcFuncNoRead);
    EXPECT_EQ(Finish(sceMcClose(rd)), 0);

    // Written straight to the host's disk, so the rename finds a file there that the library did
    // not create.
    cards.file(0, "D/g", Bytes(5));
    EXPECT_EQ(Finish(sceMcRename(0, 0, "f", "g")), 0) << "replaces the file of the new name";
    EXPECT_EQ(cards.read(0, "D/g"), expect);
    EXPECT_FALSE(cards.exists(0, "D/f"));
    EXPECT_EQ(Finish(sceMcDelete(0, 0, "g")), 0);
    EXPECT_EQ(Finish(sceMcDelete(0, 0, "g")), sceMcResNoEntry);
    EXPECT_EQ(Finish(sceMcChdir(0, 0, "..", nullptr)), 0);
    EXPECT_EQ(Finish(sceMcChdir(0, 0, "..", nullptr)), 0) << "the root's parent is the root";
    // D is empty by now: f was renamed to g, and g was deleted.
    EXPECT_EQ(Finish(sceMcDelete(0, 0, "D")), 0);
    EXPECT_EQ(Finish(sceMcChdir(0, 0, "D", nullptr)), sceMcResNoEntry);
    EXPECT_EQ(Finish(sceMcOpen(0, 0, std::string(32, 'n').c_str(), SCE_MC_WRONLY | SCE_MC_CREAT)),
              sceMcResNoEntry)
        << "no card name is longer than 31 characters";
    // A card path holds at most 255 characters: one more is refused, not cut to a shorter name.
    std::string deep;
    for (int i = 0; i < 8; ++i) {
        // Seven names of 31 and one of 22 make 239 characters, and 7 slashes bring it to 246.
        // Another slash and 8 letters give exactly 255.
        deep += (i ? "/" : "") + std::string(i < 7 ? 31 : 22, char('a' + i));
    }
    cards.folder(0, deep);
    const std::string longest = deep + "/" + std::string(8, 'x');
    ASSERT_EQ(longest.size(), 255u);
    const int last = Finish(sceMcOpen(0, 0, longest.c_str(), SCE_MC_WRONLY | SCE_MC_CREAT));
    ASSERT_GE(last, 0);
    Finish(sceMcClose(last));
    EXPECT_EQ(Finish(sceMcOpen(0, 0, (longest + "y").c_str(), SCE_MC_WRONLY | SCE_MC_CREAT)),
              sceMcResNoEntry);
    // The folder holds just the 255-character path's file, so the refused open did not create one
    // under a shortened name.
    EXPECT_EQ(cards.list(0, deep), std::vector<std::string>{std::string(8, 'x')});
    EXPECT_EQ(Finish(sceMcOpen(0, 0, kMcFormatMark, SCE_MC_RDONLY)), sceMcResNoEntry);
}

TEST(Libmc, UnformattedAndFullCardsRefuseWork) {
    CardBuilder cards;
    cards.card(0, false);
    EXPECT_EQ(Finish(sceMcOpen(0, 0, "f", SCE_MC_WRONLY | SCE_MC_CREAT)), sceMcResNoFormat);
    EXPECT_EQ(Finish(sceMcFormat(0, 0)), 0);
    int format = 0;
    Info(0, nullptr, nullptr, &format);
    EXPECT_EQ(format, 1);
    // Leaves one cluster free. The empty file opened next takes none, so its creation still
    // succeeds.
    cards.file(0, "big", std::vector<uint8_t>(size_t(kMcClusters - 1) * kMcClusterSize));
    const int fd = Finish(sceMcOpen(0, 0, "f", SCE_MC_WRONLY | SCE_MC_CREAT));
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> two = Bytes(2 * kMcClusterSize);
    // A write that does not fit takes no space at all: the one-cluster write after it still finds
    // the last cluster free.
    EXPECT_EQ(Finish(sceMcWrite(fd, two.data(), 2 * kMcClusterSize)), sceMcResFull);
    EXPECT_EQ(Finish(sceMcWrite(fd, two.data(), kMcClusterSize)), kMcClusterSize);
    // A folder needs a cluster for itself, and the write above took the last.
    EXPECT_EQ(Finish(sceMcMkdir(0, 0, "D")), sceMcResFull);
    Finish(sceMcClose(fd));
    cards.file(0, "D/E/f", Bytes(3)).card(1).file(1, "kept", Bytes(2));
    EXPECT_EQ(Finish(sceMcFormat(0, 0)), 0);
    EXPECT_TRUE(cards.list(0, "").empty()) << "a format empties the card, nested folders too";
    EXPECT_EQ(cards.read(1, "kept"), Bytes(2)) << "and nothing beside it";
}

TEST(Libmc, ListingsCountMatchesAndFillBoundedEntries) {
    CardBuilder cards;
    cards.card(0)
        .file(0, "D/DVProfile_B", Bytes(7), 1700000000)
        .file(0, "D/DVProfile_A", Bytes(3), 946782245) // 2000-01-02 03:04:05
        .file(0, "D/Settings", Bytes(1))
        .file(0, "D/" + std::string(40, 'L'), Bytes(1))
        .folder(0, "D/Sub");
    ASSERT_EQ(Finish(sceMcChdir(0, 0, "D", nullptr)), 0);
    sceMcTblGetDir table[4];
    // A pattern no call would write here, so entries left untouched can be recognised.
    std::memset(table, 0xEE, sizeof table);
    int func = 0;
    EXPECT_EQ(Finish(sceMcGetDir(0, 0, "DVProfile_*", 0, -1, table), &func), 2);
    EXPECT_EQ(func, sceMcFuncNoGetDir);
    EXPECT_EQ(table[0].EntryName[0], 0xEE) << "a negative limit writes no entry";
    // The return value counts every match, while the limit of 1 bounds only what is written: the
    // second entry keeps its pattern. A comes first although B was created before it.
    EXPECT_EQ(Finish(sceMcGetDir(0, 0, "*", 0, 1, table)), 4) << "the long name is not listed";
    EXPECT_STREQ(reinterpret_cast<const char*>(table[0].EntryName), "DVProfile_A");
    EXPECT_EQ(table[1].EntryName[0], 0xEE);
    // Read as raw bytes to pin the layout itself: seconds at byte 1, then minutes, hours, day and
    // month, the year in bytes 6 and 7 with the low byte first, and the name at 32.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&table[0]);
    EXPECT_EQ(std::memcmp(raw + 32, "DVProfile_A", 12), 0);
    EXPECT_EQ(raw[1], 5);
    EXPECT_EQ(raw[2], 4);
    EXPECT_EQ(raw[3], 3);
    EXPECT_EQ(raw[4], 2);
    EXPECT_EQ(raw[5], 1);
    EXPECT_EQ(raw[6] | raw[7] << 8, 2000);
    EXPECT_EQ(table[0].FileSizeByte, 3u);
    // A folder's plain name lists the folder itself as one entry, not its contents.
    EXPECT_EQ(Finish(sceMcGetDir(0, 0, "Sub", 0, 1, table)), 1);
    EXPECT_TRUE(table[0].AttrFile & sceMcFileAttrSubdir);
    EXPECT_EQ(Finish(sceMcGetDir(0, 0, "Nothing", 0, 4, table)), 0);
}

// A card holds files and folders only. A link placed in a card's folder (by hand or by another
// program) would lead a save out of the card: every command refuses it as a card error, and
// nothing follows it, not even a format.
TEST(Libmc, CardLinksAreRefusedAndNeverFollowed) {
    CardBuilder cards;
    cards.card(0).file(0, "S/real", Bytes(4));
    const std::string outside = cards.root() + "/outside";
    ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    const std::string victim = outside + "/victim";
    if (std::FILE* f = std::fopen(victim.c_str(), "wb")) {
        std::fputs("kept", f);
        std::fclose(f);
    }
    // Three cases: a link to a file, a link to a folder inside a card folder, and one at the
    // card's top.
    ASSERT_EQ(::symlink(victim.c_str(), cards.hostPath(0, "S/profile").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), cards.hostPath(0, "S/dir").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), cards.hostPath(0, "L").c_str()), 0);
    // Reads the file anew at each call; if it is gone the text stays empty, which counts as not
    // kept.
    const auto victimKept = [&] {
        std::FILE* f = std::fopen(victim.c_str(), "rb");
        char text[8] = {};
        if (f) {
            std::fread(text, 1, sizeof text - 1, f);
            std::fclose(f);
        }
        return std::string(text) == "kept";
    };

    // A link as the last part of the path is denied in all three modes, whereas a path leading
    // through one, checked further down, finds no entry.
    for (int mode : {SCE_MC_WRONLY | SCE_MC_CREAT, SCE_MC_WRONLY, SCE_MC_RDONLY}) {
        SCOPED_TRACE(mode);
        const int fd = Finish(sceMcOpen(0, 0, "S/profile", mode));
        EXPECT_EQ(fd, sceMcResDeniedPermit);
        // Should an open succeed, the write is carried through, so that victimKept shows whether
        // the link was followed.
        if (fd >= 0) {
            Finish(sceMcWrite(fd, "icon", 4));
            Finish(sceMcClose(fd));
        }
    }
    EXPECT_TRUE(victimKept());
    // A path through a linked folder leads nowhere.
    EXPECT_EQ(Finish(sceMcOpen(0, 0, "S/dir/victim", SCE_MC_WRONLY)), sceMcResNoEntry);
    EXPECT_EQ(Finish(sceMcOpen(0, 0, "L/new", SCE_MC_WRONLY | SCE_MC_CREAT)), sceMcResNoEntry);
    EXPECT_EQ(Finish(sceMcMkdir(0, 0, "L/M")), sceMcResNoEntry);
    EXPECT_EQ(Finish(sceMcChdir(0, 0, "L", nullptr)), sceMcResNoEntry);
    EXPECT_FALSE(cards.exists(0, "L/new") || cards.exists(0, "L/M"));
    // Links are not listed, not deleted, not renamed over, and hold no space of the card.
    ASSERT_EQ(Finish(sceMcChdir(0, 0, "S", nullptr)), 0);
    // A limit of 0 needs no table and only counts: real is the one match, as profile and dir are
    // links.
    EXPECT_EQ(Finish(sceMcGetDir(0, 0, "*", 0, 0, nullptr)), 1);
    EXPECT_EQ(Finish(sceMcDelete(0, 0, "profile")), sceMcResDeniedPermit);
    EXPECT_EQ(Finish(sceMcRename(0, 0, "real", "profile")), sceMcResDeniedPermit);
    int free = 0;
    Info(0, nullptr, &free);
    // The folder S and the 4-byte file take one cluster each.
    EXPECT_EQ(free, kMcClusters - 2);
    // A format takes the links away, not what they lead to.
    EXPECT_EQ(Finish(sceMcFormat(0, 0)), 0);
    EXPECT_TRUE(victimKept());
    EXPECT_EQ(cards.list(0, ""), std::vector<std::string>{});
}

TEST(Libmc, TestHooksPullTheCardMidCommandOrMidWrite) {
    CardBuilder cards;
    cards.card(0).file(0, "f", Bytes(10, 100));
    Info(0);
    // The argument is the number of commands still served: the listing works, and the delete after
    // it finds no card.
    hostMcFailCommand(1);
    EXPECT_EQ(Finish(sceMcGetDir(0, 0, "*", 0, -1, nullptr)), 1);
    EXPECT_EQ(sceMcDelete(0, 0, "f"), sceMcResNoCard) << "pulled before the second command";
    EXPECT_TRUE(cards.exists(0, "f"));
    hostMcInsert(0);
    EXPECT_EQ(Info(0), sceMcResChangedCard);

    const int fd = Finish(sceMcOpen(0, 0, "f", SCE_MC_WRONLY));
    ASSERT_GE(fd, 0);
    hostMcCutWriteAfter(4);
    const std::vector<uint8_t> data = Bytes(10, 1);
    EXPECT_EQ(Finish(sceMcWrite(fd, data.data(), 10)), sceMcResNoCard);
    // The first four bytes are the new 1 to 4 and the other six keep their old values, 104 to 109:
    // a pull in mid-write leaves a mixed file.
    std::vector<uint8_t> expect = Bytes(10, 100);
    std::memcpy(expect.data(), data.data(), 4);
    EXPECT_EQ(cards.read(0, "f"), expect);
    EXPECT_EQ(Info(0), sceMcResNoCard);
    EXPECT_LT(sceMcClose(fd), 0);
    hostMcInsert(0);
    EXPECT_EQ(Info(0), sceMcResChangedCard);
    EXPECT_EQ(Finish(sceMcClose(fd)), sceMcResDeniedPermit) << "the pull dropped the descriptor";
}

TEST(Libmc, FileTimesAreCreationTimesFromTheConsoleClock) {
    CardBuilder cards;
    cards.card(0);
    hostCdSetClock(1000000000); // 2001-09-09 01:46:40
    const int fd = Finish(sceMcOpen(0, 0, "f", SCE_MC_WRONLY | SCE_MC_CREAT));
    // The clock moves on between creation and write, so a stamp taken at the write would show 2004
    // and not 2001.
    hostCdSetClock(1100000000);
    Finish(sceMcWrite(fd, "x", 1));
    Finish(sceMcClose(fd));
    sceMcTblGetDir e{};
    ASSERT_EQ(Finish(sceMcGetDir(0, 0, "f", 0, 1, &e)), 1);
    EXPECT_EQ(e._Create.Year, 2001);
    EXPECT_EQ(e._Create.Month, 9);
    EXPECT_EQ(e._Create.Day, 9);
    EXPECT_EQ(e._Create.Hour, 1);
    EXPECT_EQ(e._Create.Min, 46);
    EXPECT_EQ(e._Create.Sec, 40);
    hostCdSetClock(-1);
}

TEST(CdClock, ReadsBcdFieldsAndReportsFaults) {
    hostCdSetClock(1700000000); // 2023-11-14 22:13:20
    sceCdCLOCK c{};
    ASSERT_EQ(sceCdReadClock(&c), 1);
    EXPECT_EQ(c.stat, 0);
    // Each hex digit holds one decimal digit, so 20 seconds read as 0x20; the year keeps its last
    // two digits.
    EXPECT_EQ(c.second, 0x20);
    EXPECT_EQ(c.minute, 0x13);
    EXPECT_EQ(c.hour, 0x22);
    EXPECT_EQ(c.day, 0x14);
    EXPECT_EQ(c.month, 0x11);
    EXPECT_EQ(c.year, 0x23);
    hostCdSetClockFault(1);
    EXPECT_EQ(sceCdReadClock(&c), 0);
    // The second fault lets the call succeed and shows only in stat, so a caller has to check both
    // the return value and stat.
    hostCdSetClockFault(2);
    EXPECT_EQ(sceCdReadClock(&c), 1);
    EXPECT_NE(c.stat, 0);
    hostCdSetClockFault(0);
    hostCdSetClock(-1);
}
