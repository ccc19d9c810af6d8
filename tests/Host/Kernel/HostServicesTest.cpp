// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/DirIo.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Host/Kernel/ConsoleHeap.h"
#include "Host/Kernel/Printf.h"
#include "Host/Memory/HostMemory.h"
#include "support/DiscBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// The roots and the failure count are set through host calls outside any fixture, so the test
// itself puts the roots back to null at its end.
TEST(DirIo, ListsFoldersAndFilesInNameOrderOnBothDevices) {
    DiscBuilder disc;
    disc.edition("sles_1").edition("SLUS_2").level("KORVEL").module("LIBSD.IRX");
    hostSetDiscRoot(disc.root().c_str());
    hostSetHostRoot(disc.root().c_str());
    // Three spellings of one folder: either letter case, a leading dot step and a trailing
    // backslash must all resolve to it.
    for (const char* name : {"cdrom0:\\DUSKVANE", "host0:duskvane", "host0:.\\DUSKVANE\\"}) {
        int fd = sceDopen(name);
        ASSERT_GE(fd, 0) << name;
        std::string seen;
        sce_dirent e;
        while (sceDread(fd, &e) > 0) {
            seen += std::string(e.d_name) + ((e.d_stat.st_mode & SCE_STM_D) ? "/ " : " ");
        }
        // The order is by byte value, so SLUS_2 comes before sles_1; ignoring case would reverse
        // them, as e sorts before u.
        EXPECT_EQ(seen, "LEVELS/ MODULES/ SLUS_2 sles_1 ") << name;
        EXPECT_EQ(sceDread(fd, &e), 0) << "stays at its end";
        EXPECT_EQ(sceDclose(fd), 0);
        EXPECT_LT(sceDread(fd, &e), 0) << "closed";
    }
    EXPECT_LT(sceDopen("cdrom0:\\DUSKVANE\\NOPE"), 0);
    // One step up from DUSKVANE is the disc root, the second would leave it, so the open is
    // refused.
    EXPECT_LT(sceDopen("cdrom0:\\DUSKVANE\\..\\.."), 0);
    hostDirFailOpen(1);
    EXPECT_LT(sceDopen("cdrom0:\\DUSKVANE"), 0);
    int fd = sceDopen("cdrom0:\\DUSKVANE");
    EXPECT_GE(fd, 0) << "one failure only";
    sceDclose(fd);
    hostSetDiscRoot(nullptr);
    hostSetHostRoot(nullptr);
}

TEST(ConsoleHeap, BlocksAreAlignedInsideTheArenaAndTheLimitHolds) {
    hostConsoleHeapReset();
    void* a = hostConsoleMemalign(16, 100);
    void* b = hostConsoleMemalign(4096, 5000);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(hostAddr(a) % 16, 0u);
    EXPECT_EQ(hostAddr(b) % 4096, 0u);
    EXPECT_TRUE(hostIsMainMemory(hostAddr(a), 100));
    EXPECT_TRUE(hostIsMainMemory(hostAddr(b), 5000));
    EXPECT_GE(hostAddr(b), hostAddr(a) + 100);
    // Block b lies above a and is still held, so this leaves a gap of exactly the size asked for
    // next.
    hostConsoleFree(a);
    EXPECT_EQ(hostConsoleMemalign(16, 100), a) << "a freed gap is reused";
    EXPECT_EQ(hostConsoleMemalign(16, HOST_MAINMEM_SIZE), nullptr);
    EXPECT_EQ(hostConsoleMemalign(3, 16), nullptr) << "alignment must be a power of two";
    hostConsoleHeapReset();
    // The limit is inclusive: 1001 bytes are refused and 1000 granted.
    hostConsoleHeapSetLimit(1000);
    EXPECT_EQ(hostConsoleMemalign(16, 1001), nullptr);
    EXPECT_NE(hostConsoleMemalign(16, 1000), nullptr);
    hostConsoleHeapReset();
}

TEST(Printf, TextReachesTheConsoleALineAtATime) {
    TraceRecorder rec;
    // The two newlines end two lines, while "ab" is held back until the next call completes it as
    // the third.
    scePrintf("\n\nab");
    scePrintf("c %d\nrest", 7);
    ASSERT_EQ(rec.lines().size(), 3u);
    EXPECT_EQ(rec.lines()[2], "abc 7");
    hostPrintfFlush();
    EXPECT_EQ(rec.lines().back(), "rest");
}

} // namespace
