/*
 * Checks one stream interface over three sources, a memory buffer, a file and an open image, and
 * then the disc drive helpers beneath it. A stream is a plain record whose function pointers take
 * the record itself, so position and size live in the record. The sources answer the same call
 * differently, above all for seeks, and callers cannot treat the return values alike. The drive
 * tests replace the host drive with a scripted one and count the calls that reach it.
 */
#include "CORE/BLib/Stream.h"

#include "CORE/BLib/StreamImagePS2.h"
#include "Host/Cdvd/CdRead.h"
#include "Host/Kernel/FileIo.h"
#include "support/ImageBuilder.h"
#include "support/ImageBuilderFixture.h"
#include "support/TraceRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {
// Each byte equals its offset modulo 256, so a value read back tells where the read took place.
std::vector<uint8_t> counting(size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<uint8_t>(i);
    }
    return out;
}
} // namespace

TEST(MemoryStream, ReadsClampAtTheEnd) {
    std::vector<uint8_t> buf = counting(10);
    sStream s;
    ASSERT_EQ(strmOpenMemoryStream(&s, buf.data(), 10), 1);
    uint8_t out[16] = {};
    EXPECT_EQ(s.Read(&s, out, 4), 4);
    // Four of the ten bytes are gone, so a request for 8 yields 6 and the last of them, out[5], is
    // byte 9.
    EXPECT_EQ(s.Read(&s, out, 8), 6);
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(s.Read(&s, out, 1), 0);
    EXPECT_EQ(s.Tell(&s), 10);
}

TEST(MemoryStream, SeekClampsIntoTheBuffer) {
    std::vector<uint8_t> buf = counting(10);
    const struct {
        int start, offset;
        eStrmSeekMode mode;
        int result, tell;
    } cases[] = {
        {0, 3, STRM_SEEK_END, 7, 7},  // counts back from the end
        {4, -5, STRM_SEEK_SET, 0, 0}, // before the start
        {4, 20, STRM_SEEK_CUR, 10, 10},
        {4, -20, STRM_SEEK_CUR, 0, 0},
        {4, -3, STRM_SEEK_END, 10, 10},
        {4, 2, static_cast<eStrmSeekMode>(3), 1, 4}, // unknown mode: no move
    };
    for (const auto& c : cases) {
        sStream s;
        strmOpenMemoryStream(&s, buf.data(), 10);
        // Starting from a known position makes relative seeks predictable and lets the unknown
        // mode show that nothing moved.
        s.Seek(&s, c.start, STRM_SEEK_SET);
        // An end seek subtracts its offset: 3 gives 10 - 3 = 7, while -3 gives 13 and is clamped
        // to 10. The unknown mode returns 1, which is a status and not a position.
        EXPECT_EQ(s.Seek(&s, c.offset, c.mode), c.result) << c.offset << " mode " << c.mode;
        EXPECT_EQ(s.Tell(&s), c.tell) << c.offset << " mode " << c.mode;
    }
}

TEST(MemoryStream, SeekPastTheEndOfAHighBufferStopsAtItsEnd) {
    // Seeking touches no memory, so a buffer address near the top of the address space
    // needs no real buffer: base + offset would wrap past zero.
    sStream s;
    strmOpenMemoryStream(&s, hostPtr(0xFFFFFF00u), 0xF0);
    // In 32 bits 0xFFFFFF00 + 0x200 wraps to 0x100, below the base, so a clamp that compares
    // addresses would miss it.
    EXPECT_EQ(s.Seek(&s, 0x200, STRM_SEEK_SET), 0xF0);
    EXPECT_EQ(s.Tell(&s), 0xF0);
    EXPECT_EQ(s.Seek(&s, 0x7FFFFFFF, STRM_SEEK_CUR), 0xF0);
    // Subtracting -0x100 from the end aims at 0xF0 + 0x100 = 0x1F0, which again has to stop at
    // 0xF0.
    EXPECT_EQ(s.Seek(&s, -0x100, STRM_SEEK_END), 0xF0);
}

TEST(MemoryStream, WritesClampAndCloseForgetsTheBuffer) {
    std::vector<uint8_t> buf(6, 0);
    sStream s;
    strmOpenMemoryStream(&s, buf.data(), 6);
    s.Seek(&s, 4, STRM_SEEK_SET);
    uint8_t in[4] = {1, 2, 3, 4};
    // Only two bytes remain after position 4 of 6, so the write is cut short instead of failing.
    EXPECT_EQ(s.Write(&s, in, 4), 2);
    EXPECT_EQ(buf, (std::vector<uint8_t>{0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(s.Write(&s, in, 1), 0);
    EXPECT_EQ(s.Close(&s), 1);
    EXPECT_EQ(s.base, nullptr);
    EXPECT_EQ(s.size, 0);
}

TEST(MemoryStream, ACopiedRecordKeepsWorking) {
    std::vector<uint8_t> buf = counting(8);
    sStream a;
    strmOpenMemoryStream(&a, buf.data(), 8);
    uint8_t b;
    a.Read(&a, &b, 1);
    sStream copy = a;
    ASSERT_EQ(copy.Read(&copy, &b, 1), 1);
    EXPECT_EQ(b, 1);
    // The position is held by value in each record, so reading through the copy advances only the
    // copy.
    EXPECT_EQ(a.Tell(&a), 1); // the original did not move
}

using FileStream = ImageBuilderFixture;

TEST_F(FileStream, ReadsSeeksAndTellsOnTheFileSystem) {
    putFile("data.bin", counting(300));
    sStream s;
    ASSERT_EQ(strmOpenFileStream(&s, "host0:data.bin", "rb"), 1);
    EXPECT_EQ(s.fileSize, 300);
    EXPECT_EQ(s.user, 0);
    uint8_t out[8];
    EXPECT_EQ(s.Read(&s, out, 8), 8);
    EXPECT_EQ(out[7], 7);
    EXPECT_EQ(s.Seek(&s, 100, STRM_SEEK_SET), 100);
    // A file adds the offset to the end, 300 + 10 = 310, where a memory stream would subtract it.
    EXPECT_EQ(s.Seek(&s, 10, STRM_SEEK_END), 310); // past the end, as the platform allows
    EXPECT_EQ(s.Seek(&s, -20, STRM_SEEK_CUR), 290);
    EXPECT_EQ(s.Tell(&s), 290);
    EXPECT_EQ(s.Seek(&s, 5, static_cast<eStrmSeekMode>(7)), 1);
    EXPECT_EQ(s.Tell(&s), 290);
    EXPECT_EQ(s.Read(&s, out, 8), 8);
    // The file holds offsets modulo 256, so byte 290 reads as 34.
    EXPECT_EQ(out[0], 290 & 0xFF);
    EXPECT_EQ(strmGetFileSize(&s), 300);
    // Closing a file reports 0, while closing a memory stream reports 1.
    EXPECT_EQ(s.Close(&s), 0);
}

TEST_F(FileStream, OpenModes) {
    putFile("data.bin", counting(4));
    sStream s;
    EXPECT_EQ(strmOpenFileStream(&s, "host0:missing.bin", "rb"), 0);
    // An unknown mode opens read-only.
    ASSERT_EQ(strmOpenFileStream(&s, "host0:data.bin", "r", 7, 0, 0, nullptr), 1);
    EXPECT_EQ(s.user, 7);
    // Writes to the handle directly, because the stream's own Write fails whatever the open mode
    // and would prove nothing.
    EXPECT_LT(sceWrite(s.handle, "x", 1), 0);
    s.Close(&s);
    EXPECT_EQ(strmOpenFileStream(&s, "host0:missing.bin", "r"), 0);
    // "wb" creates; writing through a stream is never possible on this platform.
    ASSERT_EQ(strmOpenFileStream(&s, "host0:new.bin", "wb"), 1);
    struct stat st;
    EXPECT_EQ(::stat((folder() + "/new.bin").c_str(), &st), 0);
    TraceRecorder trace;
    EXPECT_EQ(s.Write(&s, const_cast<char*>("x"), 1), -1);
    EXPECT_TRUE(trace.contains("Ps2 Stub: STREAM Write()"));
    s.Close(&s);
}

TEST_F(FileStream, DuringAnImageReadsTheImageWhateverTheName) {
    std::vector<uint8_t> seq = counting(200);
    ASSERT_TRUE(openImage(ImageBuilder().bytes(seq).build()));
    sStream s;
    // While an image is open the name is not looked up, so a file that does not exist still opens.
    ASSERT_EQ(strmOpenFileStream(&s, "host0:no such file", "rb"), 1);
    EXPECT_EQ(s.Tell(&s), 0);
    uint8_t out[4];
    ASSERT_EQ(s.Read(&s, out, 4), 4);
    EXPECT_EQ(s.Tell(&s), 4);
    // Seeks only move the counter; the image goes on where it was.
    EXPECT_EQ(s.Seek(&s, 100, STRM_SEEK_SET), 0);
    EXPECT_EQ(s.Tell(&s), 100);
    EXPECT_EQ(s.Seek(&s, 5, STRM_SEEK_CUR), 0);
    EXPECT_EQ(s.Seek(&s, 50, STRM_SEEK_END), 0);
    EXPECT_EQ(s.Seek(&s, 50, static_cast<eStrmSeekMode>(9)), 0);
    // The set and current seeks gave 100 + 5; the end seek and the unknown mode changed nothing.
    EXPECT_EQ(s.Tell(&s), 105);
    ASSERT_EQ(s.Read(&s, out, 4), 4);
    // The four bytes read earlier were 0 to 3, so the image continues with 4 although the counter
    // says 105.
    EXPECT_EQ(out[0], 4);
    TraceRecorder trace;
    EXPECT_EQ(s.Write(&s, out, 4), -1);
    EXPECT_TRUE(trace.contains("Ps2 Stub: STREAM Write()"));
    // Once access is forbidden the stream reads nothing, and closes without a file.
    strmImageForbidAccess();
    EXPECT_EQ(s.Read(&s, out, 4), 0);
    EXPECT_NE(s.Close(&s), 0);
}

namespace {
// Plays back scripted answers and counts the calls. After the end of a list its last value
// repeats, so a single entry stands for a condition that never changes. A list must not be empty
// when its call is made, since v.back() needs an element.
struct ScriptedDrive : HostCdDrive {
    std::vector<int> ready, statuses, errors;
    int readyCalls = 0, statusCalls = 0, reads = 0, errorCalls = 0;
    bool refuse = false;
    static int next(const std::vector<int>& v, int& i) {
        int k = i++;
        return k < static_cast<int>(v.size()) ? v[k] : v.back();
    }
    int diskReady(int) override { return next(ready, readyCalls); }
    int status() override { return next(statuses, statusCalls); }
    // Leaves the buffer untouched; the result only says whether the drive accepted the request.
    int read(uint32_t, uint32_t, void*, sceCdRMode*) override { return ++reads, refuse ? 0 : 1; }
    int error() override { return next(errors, errorCalls); }
};

// Puts the earlier drive back when the scope ends, also when an assertion returns early. Declare
// it after the drive it installs, so that the drive is uninstalled before it is destroyed.
struct DriveGuard {
    explicit DriveGuard(HostCdDrive* d) : previous(hostCdSetDrive(d)) {}
    ~DriveGuard() { hostCdSetDrive(previous); }
    HostCdDrive* previous;
};
} // namespace

TEST(Drive, CheckDVDReadyWaitsOutBusyStates) {
    ScriptedDrive drive;
    drive.ready = {SCECdNotReady, SCECdNotReady, SCECdComplete};
    drive.statuses = {-1, SCECdStatShellOpen, SCECdStatEmg, 6};
    DriveGuard guard(&drive);
    EXPECT_EQ(CheckDVDReady(0), 6);
    EXPECT_EQ(drive.readyCalls, 3);
    // Three statuses are passed over and the fourth, 6, is returned, so each status was asked for
    // once.
    EXPECT_EQ(drive.statusCalls, 4);
}

TEST(Drive, TheHostDriveIsAlwaysReady) {
    // No drive is installed here, so the result relies on other tests having restored the default
    // one.
    EXPECT_EQ(CheckDVDReady(0), SCECdStatPause);
}

TEST(Drive, CdReadRetriesTransientErrorsOnly) {
    uint8_t sector[2048];
    sceCdRMode mode{};
    {
        ScriptedDrive drive;
        drive.errors = {-1, 1, 20, 32, 33, 48, 49, 0};
        DriveGuard guard(&drive);
        EXPECT_EQ(CdRead(10, 1, sector, &mode), 1);
        // Each read is followed by one error query: seven codes cause a retry and the eighth, 0,
        // ends with success.
        EXPECT_EQ(drive.reads, 8);
    }
    {
        ScriptedDrive drive;
        drive.errors = {253, 0x13}; // a lasting error ends the read
        DriveGuard guard(&drive);
        EXPECT_EQ(CdRead(10, 1, sector, &mode), 0);
        // 253 is retried, then 0x13 stops the loop at the second read.
        EXPECT_EQ(drive.reads, 2);
    }
    {
        ScriptedDrive drive;
        drive.errors = {48}; // never clears: bounded
        DriveGuard guard(&drive);
        TraceRecorder trace;
        EXPECT_EQ(CdRead(10, 1, sector, &mode), 0);
        EXPECT_EQ(drive.reads, kCdReadAttempts);
        EXPECT_TRUE(trace.contains("still failing"));
    }
}

TEST(Drive, CdReadRefusedOrEmpty) {
    uint8_t sector[2048];
    ScriptedDrive drive;
    drive.errors = {0};
    drive.refuse = true;
    DriveGuard guard(&drive);
    TraceRecorder trace;
    EXPECT_EQ(CdRead(1, 1, sector, nullptr), 0);
    EXPECT_TRUE(trace.contains("CdRead: sceCdRead failed"));
    CdRead(1, 0, sector, nullptr);
    CdRead(1, 1, nullptr, nullptr);
    // The refused read was not retried, and the calls with no sectors or no buffer never reached
    // the drive, so the count stays at 1.
    EXPECT_EQ(drive.reads, 1);
}
