/*
 * Runs the console's file calls against real files in a temporary folder. Before each test the
 * fixture builds one tree for cdrom0: and one for host0: and makes them the two roots; afterwards
 * it closes the descriptors, clears the roots and deletes the folder. The tests go through name
 * lookup, reading and seeking, error codes, writing, the descriptor limit and no-wait files.
 * Descriptors and roots outlive a single call, so each test relies on that cleanup.
 */
#include "Host/Kernel/FileIo.h"

#include "support/ImageBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {
class FileIo : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override {
        root_ = ImageBuilder::tempFolder();
        ASSERT_FALSE(root_.empty());
        ASSERT_EQ(::mkdir((root_ + "/disc").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root_ + "/disc/DUSKVANE").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root_ + "/disc/DUSKVANE/LEVELS").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root_ + "/host").c_str(), 0755), 0);
        // The reads and seeks in OpenReadSeekClose count on exactly 1000 bytes.
        ASSERT_TRUE(ImageBuilder::writeFile(root_ + "/disc/DUSKVANE/LEVELS/image.bin",
                                            std::vector<uint8_t>(1000, 7)));
        // This file really exists, so the lookups that reach it through ".." fail because of the
        // ".." and not because nothing is there.
        ASSERT_TRUE(ImageBuilder::writeFile(root_ + "/disc/secret.txt", {1}));
        ASSERT_TRUE(ImageBuilder::writeFile(root_ + "/host/Notes.txt", {'h', 'i'}));
        hostSetDiscRoot((root_ + "/disc").c_str());
        hostSetHostRoot((root_ + "/host").c_str());
    }
    void TearDown() override {
        // Tests may end with files open, as the descriptor limit test does; they are closed before
        // their folder goes.
        sceFsReset();
        hostSetDiscRoot(nullptr);
        hostSetHostRoot(nullptr);
        // With an error code remove_all reports a failure instead of throwing, so a cleanup
        // problem does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string root_;
};
} // namespace

TEST_F(FileIo, NamesResolveWithoutRegardToCase) {
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"cdrom0:\\DUSKVANE\\LEVELS\\IMAGE.BIN;1", true},
        {"cdrom0:\\duskvane\\levels\\image.bin;1", true},
        {"cdrom0:/DUSKVANE/LEVELS/IMAGE.BIN", true},
        {"host0:notes.txt", true},
        {"host0:Notes.txt", true},
        {"host0:sub\\Notes.txt", false},
        {"cdrom0:\\DUSKVANE\\LEVELS\\MISSING.BIN;1", false},
        {"cdrom0:\\DUSKVANE\\..\\SECRET.TXT;1", false}, // never leaves the root
        {"host0:../disc/secret.txt", false},
        {"mc0:Notes.txt", false},
        {"Notes.txt", false},
    };
    // Lookup and sceGetstat must agree on each name.
    for (const auto& c : cases) {
        char out[512];
        EXPECT_EQ(hostResolveName(c.name, out, sizeof out, false), c.found) << c.name;
        sce_stat st;
        EXPECT_EQ(sceGetstat(c.name, &st) == 0, c.found) << c.name;
    }
}

TEST_F(FileIo, OpenReadSeekClose) {
    sce_stat st;
    ASSERT_EQ(sceGetstat("cdrom0:\\DUSKVANE\\LEVELS\\IMAGE.BIN;1", &st), 0);
    EXPECT_EQ(st.st_size, 1000u);
    EXPECT_EQ(st.st_hisize, 0u);
    EXPECT_EQ(st.st_mode & 0xF000, 0x2000u);
    int fd = sceOpen("cdrom0:\\DUSKVANE\\LEVELS\\IMAGE.BIN;1", SCE_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[600];
    // 1000 bytes read 600 at a time give 600, then the remaining 400, then 0: the end of the file
    // is not an error.
    EXPECT_EQ(sceRead(fd, buf, 600), 600);
    EXPECT_EQ(sceRead(fd, buf, 600), 400);
    EXPECT_EQ(sceRead(fd, buf, 600), 0);
    // Seeks return the new position from the start: 1000 - 10 = 990, then 990 + 5 = 995, then 3.
    // The origin 9 is none of the three and is refused.
    EXPECT_EQ(sceLseek(fd, -10, SCE_SEEK_END), 990);
    EXPECT_EQ(sceLseek(fd, 5, SCE_SEEK_CUR), 995);
    EXPECT_EQ(sceLseek(fd, 3, SCE_SEEK_SET), 3);
    EXPECT_EQ(sceLseek(fd, 3, 9), -SCE_EINVAL);
    EXPECT_EQ(sceClose(fd), 0);
    EXPECT_EQ(sceClose(fd), -SCE_EBADF);
    EXPECT_EQ(sceRead(fd, buf, 1), -SCE_EBADF);
    EXPECT_EQ(sceRead(-1, buf, 1), -SCE_EBADF);
    EXPECT_EQ(sceRead(99, buf, 1), -SCE_EBADF);
}

TEST_F(FileIo, OpenErrors) {
    EXPECT_EQ(sceOpen("cdrom0:\\NOPE;1", SCE_RDONLY), -SCE_ENOENT);
    // An unknown device has its own error, apart from a missing file on a known one.
    EXPECT_EQ(sceOpen("mc0:x", SCE_RDONLY), -SCE_ENODEV);
    EXPECT_EQ(sceOpen("cdrom0:\\SECRET.TXT;1", SCE_WRONLY | SCE_CREAT), -SCE_EROFS);
    // Flags of 0 ask for neither reading nor writing. Unlike O_RDONLY on Linux, SCE_RDONLY is not
    // zero and has to be given.
    EXPECT_EQ(sceOpen("host0:Notes.txt", 0), -SCE_EINVAL);
    EXPECT_EQ(sceOpen("cdrom0:\\DUSKVANE;1", SCE_RDONLY), -SCE_EINVAL); // a folder
}

TEST_F(FileIo, HostFilesCanBeCreatedAndWritten) {
    int fd = sceOpen("host0:dump.tga", SCE_WRONLY | SCE_CREAT | SCE_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceWrite(fd, "abc", 3), 3);
    EXPECT_EQ(sceClose(fd), 0);
    sce_stat st;
    // The new file is found under another case too. The open below fails because creating a file
    // does not create its folder.
    ASSERT_EQ(sceGetstat("host0:DUMP.TGA", &st), 0);
    EXPECT_EQ(st.st_size, 3u);
    EXPECT_LT(sceOpen("host0:nofolder/dump.tga", SCE_WRONLY | SCE_CREAT), 0);
}

TEST_F(FileIo, DescriptorsAreLimitedAndResetClosesThemAll) {
    std::vector<int> fds;
    for (;;) {
        int fd = sceOpen("host0:Notes.txt", SCE_RDONLY);
        if (fd < 0) {
            EXPECT_EQ(fd, -SCE_EMFILE);
            break;
        }
        fds.push_back(fd);
        // Ends the loop if the limit ever stops working.
        ASSERT_LT(fds.size(), 1000u);
    }
    EXPECT_EQ(fds.size(), 32u);
    sceFsReset();
    char c;
    // Tried before the next open, which might hand out the same number again and make the old
    // descriptor look valid.
    EXPECT_EQ(sceRead(fds[0], &c, 1), -SCE_EBADF);
    EXPECT_GE(sceOpen("host0:Notes.txt", SCE_RDONLY), 0);
}

TEST_F(FileIo, NoWaitFilesCompleteAtOnce) {
    ASSERT_TRUE(ImageBuilder::writeFile(root_ + "/host/movie.pss", std::vector<uint8_t>(20000, 3)));
    const int fd = sceOpen("host0:movie.pss", SCE_NOWAIT | SCE_RDONLY);
    ASSERT_GE(fd, 0);
    // 99 is neither answer expected here, so a 0 afterwards shows that the call really wrote the
    // value.
    int running = 99;
    EXPECT_EQ(sceIoctl(fd, SCE_IOCTL_RUNNING, &running), 0);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(sceWrite(fd, "x", 1), -SCE_EBADF) << "opened for reading only";
    EXPECT_EQ(sceLseek(fd, 0, SCE_SEEK_END), 20000);
    EXPECT_EQ(sceLseek(fd, 20000 - 100, SCE_SEEK_SET), 19900);
    std::vector<uint8_t> buffer(16384);
    // From 19900 only 100 of the 20000 bytes are left, so the request for 16384 comes back short.
    // The buffer started as zeros, so a 3 at index 99 shows that the last of them arrived.
    EXPECT_EQ(sceRead(fd, buffer.data(), 16384), 100);
    EXPECT_EQ(buffer[99], 3);
    EXPECT_EQ(sceRead(fd, buffer.data(), 16384), 0);
    running = 99;
    EXPECT_EQ(sceIoctl(fd, SCE_IOCTL_RUNNING, &running), 0);
    EXPECT_EQ(running, 0);

    // Request 2 is unknown and the next call has nowhere to put its answer; both are refused while
    // the descriptor is still open, so the error is not about the descriptor.
    EXPECT_EQ(sceIoctl(fd, 2, &running), -SCE_EINVAL);
    EXPECT_EQ(sceIoctl(fd, SCE_IOCTL_RUNNING, nullptr), -SCE_EINVAL);
    EXPECT_EQ(sceClose(fd), 0);
    EXPECT_EQ(sceIoctl(fd, SCE_IOCTL_RUNNING, &running), -SCE_EBADF);
    EXPECT_EQ(sceIoctl(-1, SCE_IOCTL_RUNNING, &running), -SCE_EBADF);
}
