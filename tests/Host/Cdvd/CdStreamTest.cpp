// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"

#include "Host/Cdvd/CdStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/DiscBuilder.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kSector = HOST_CD_SECTOR_SIZE;
constexpr const char* kLegal = "\\DUSKVANE\\MOVIES\\FRONTEND\\LEGAL.PSS;1";

// Every byte tells its sector and place, so order and offsets show.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // A sector is 2048 bytes and 2048 * 11 is a multiple of 256, so i * 11 alone would repeat
        // in each sector. The sector term sets them apart: byte 0 of sector 0 is 1, byte 0 of
        // sector 1 is 37 + 0 + 1 = 38.
        bytes[i] = static_cast<char>((i / kSector) * 37 + i * 11 + 1);
    }
    return bytes;
}

// The stream state and the disc root are global, so each test resets both around itself. legal_ is
// what disc_ holds under Legal.pss and what expectSectors compares with: a test that rewrites the
// file has to assign legal_ too.
class CdStream : public ::testing::Test {
protected:
    void SetUp() override {
        hostCdStreamReset();
        // Stored in other case than the disc name asks for.
        disc_.file("movies/frontend/Legal.pss", legal_);
        disc_.file("movies/Other.pss", pattern(kSector));
        hostSetDiscRoot(disc_.root().c_str());
    }
    void TearDown() override {
        // A test that stopped early may have left its fault table installed, and that table lived
        // on its stack.
        hostFileIoSetFaults(nullptr);
        hostCdStreamReset();
        hostSetDiscRoot(nullptr);
    }
    // Reads and expects `count` sectors back, checking them against the file from `sector`.
    void expectSectors(uint32_t asked, int count, uint32_t sector) {
        // The 0xEE filling shows any byte written behind the delivered sectors, and error starts
        // at 99 so that the read has to set it. A failed ASSERT leaves only this helper, and the
        // calling test goes on.
        std::vector<uint8_t> buffer(asked * kSector, 0xEE);
        uint32_t error = 99;
        ASSERT_EQ(sceCdStRead(asked, reinterpret_cast<uint32_t*>(buffer.data()), CD_ST_NONBLOCKING,
                              &error),
                  count);
        EXPECT_EQ(error, uint32_t(SCECdErNO));
        for (int i = 0; i < count * static_cast<int>(kSector); ++i) {
            const size_t at = sector * kSector + static_cast<size_t>(i);
            // Past the file's end zeros are due: sector 3 of legal_ has 6244 - 6144 = 100 bytes of
            // its own and 1948 zeros.
            const uint8_t want = at < legal_.size() ? static_cast<uint8_t>(legal_[at]) : 0;
            ASSERT_EQ(buffer[static_cast<size_t>(i)], want) << "byte " << i;
        }
        for (size_t i = static_cast<size_t>(count) * kSector; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0xEE) << "written past the sectors delivered";
        }
    }
    std::string legal_ = pattern(3 * kSector + 100);
    DiscBuilder disc_;
};

TEST_F(CdStream, AFoundFileStreamsItsSectorsInOrderThenEnds) {
    sceCdlFILE file;
    ASSERT_EQ(sceCdSearchFile(&file, kLegal), 1);
    EXPECT_EQ(file.size, legal_.size());
    EXPECT_STREQ(file.name, "LEGAL.PSS;1");
    ASSERT_EQ(sceCdStInit(80, 5, 0x100000), 1);
    sceCdRMode mode{0, 0, 0, 0};
    ASSERT_EQ(sceCdStStart(file.lsn, &mode), 1);
    expectSectors(2, 2, 0);
    // The last sector is padded with zeros.
    expectSectors(8, 2, 2);
    // At the end a read gives 0 sectors with no error, and asking again changes nothing.
    expectSectors(8, 0, 4);
    expectSectors(8, 0, 4);

    // From inside the file, and blocking reads alike.
    ASSERT_EQ(sceCdStStart(file.lsn + 3, &mode), 1);
    std::vector<uint8_t> buffer(kSector);
    uint32_t error = 99;
    EXPECT_EQ(sceCdStRead(1, reinterpret_cast<uint32_t*>(buffer.data()), CD_ST_BLOCKING, &error),
              1);
    EXPECT_EQ(error, uint32_t(SCECdErNO));
    EXPECT_EQ(std::memcmp(buffer.data(), legal_.data() + 3 * kSector, 100), 0);
    EXPECT_EQ(sceCdStStop(), 1);
}

TEST_F(CdStream, ReadsNeverPassTheStreamingBuffersSectors) {
    sceCdlFILE file;
    ASSERT_EQ(sceCdSearchFile(&file, kLegal), 1);
    // A buffer of 3 sectors caps each read: of the 8 asked for 3 come, then the 1 that is left of
    // the file's four.
    ASSERT_EQ(sceCdStInit(3, 5, 0x100000), 1);
    ASSERT_EQ(sceCdStStart(file.lsn, nullptr), 1);
    expectSectors(8, 3, 0);
    expectSectors(8, 1, 3);
}

TEST_F(CdStream, FilesGetSectorsOfTheirOwnAndMissingOnesAreNotFound) {
    sceCdlFILE legal, other, again;
    ASSERT_EQ(sceCdSearchFile(&legal, kLegal), 1);
    ASSERT_EQ(sceCdSearchFile(&other, "\\duskvane\\movies\\other.pss;1"), 1);
    ASSERT_EQ(sceCdSearchFile(&again, "\\DUSKVANE\\MOVIES\\FRONTEND\\LEGAL.PSS"), 1);
    EXPECT_EQ(again.lsn, legal.lsn);
    EXPECT_GE(other.lsn, legal.lsn + 4) << "the first file's four sectors lie behind it";
    EXPECT_EQ(other.size, kSector);
    EXPECT_EQ(sceCdSearchFile(&again, "\\DUSKVANE\\MOVIES\\MISSING.PSS;1"), 0);
    EXPECT_EQ(sceCdSearchFile(&again, "\\DUSKVANE\\MOVIES"), 0) << "a folder is no file";
    EXPECT_EQ(sceCdSearchFile(nullptr, kLegal), 0);
    // An own name longer than the record holds is cut, and still ends.
    const std::string longName = "A_MOVIE_NAME_LONGER_THAN_THE_RECORD.PSS";
    disc_.file("movies/" + longName, pattern(10));
    ASSERT_EQ(sceCdSearchFile(&again, ("\\DUSKVANE\\MOVIES\\" + longName + ";1").c_str()), 1);
    // The record keeps 31 of the 39 characters and a closing zero.
    EXPECT_EQ(std::string(again.name, sizeof again.name - 1), longName.substr(0, 31));
    EXPECT_EQ(again.name[sizeof again.name - 1], '\0');

    // Each file streams from its own sectors.
    ASSERT_EQ(sceCdStInit(80, 5, 0x100000), 1);
    ASSERT_EQ(sceCdStStart(other.lsn, nullptr), 1);
    std::vector<uint8_t> buffer(2 * kSector);
    uint32_t error = 99;
    // The file has one sector, so asking for two must not run on into whatever lies behind it.
    EXPECT_EQ(sceCdStRead(2, reinterpret_cast<uint32_t*>(buffer.data()), CD_ST_NONBLOCKING, &error),
              1);
    EXPECT_EQ(std::memcmp(buffer.data(), pattern(kSector).data(), kSector), 0);

    // Found again after it shrank: the same sectors, and it ends where it now ends.
    legal_ = pattern(kSector + 5);
    disc_.file("movies/frontend/Legal.pss", legal_);
    ASSERT_EQ(sceCdSearchFile(&again, kLegal), 1);
    EXPECT_EQ(again.lsn, legal.lsn);
    EXPECT_EQ(again.size, kSector + 5);
    ASSERT_EQ(sceCdStStart(legal.lsn + 1, nullptr), 1);
    expectSectors(2, 1, 1);
    ASSERT_EQ(sceCdStStart(legal.lsn + 3, nullptr), 1);
    expectSectors(2, 0, 3);
}

TEST_F(CdStream, BadReadsDeliverNothingWithAnErrorAndATrace) {
    sceCdlFILE file;
    ASSERT_EQ(sceCdSearchFile(&file, kLegal), 1);
    {
        TraceRecorder trace;
        EXPECT_EQ(sceCdStStart(file.lsn, nullptr), 0) << "no stream set up";
        EXPECT_TRUE(trace.contains("CdSt"));
    }
    ASSERT_EQ(sceCdStInit(80, 5, 0x100000), 1);
    std::vector<uint8_t> buffer(4 * kSector);
    auto* words = reinterpret_cast<uint32_t*>(buffer.data());
    const struct {
        const char* what;
        bool start;
        uint32_t sector;
    } cases[] = {
        {"before a start", false, 0},
        {"below every file", true, 0},
        {"past the file's sectors", true, file.lsn + 5},
    };
    for (const auto& c : cases) {
        // The stop keeps each case from running on the stream of the one before. A start at a bad
        // sector succeeds; it is the read that fails.
        sceCdStStop();
        if (c.start) {
            ASSERT_EQ(sceCdStStart(c.sector, nullptr), 1);
        }
        TraceRecorder trace;
        uint32_t error = 0;
        EXPECT_EQ(sceCdStRead(1, words, CD_ST_NONBLOCKING, &error), 0) << c.what;
        EXPECT_EQ(error, uint32_t(SCECdErREAD)) << c.what;
        EXPECT_TRUE(trace.contains("CdSt")) << c.what;
    }
}

TEST_F(CdStream, TheFileLayersFaultsReachTheReader) {
    sceCdlFILE file;
    ASSERT_EQ(sceCdSearchFile(&file, kLegal), 1);
    ASSERT_EQ(sceCdStInit(80, 5, 0x100000), 1);
    ASSERT_EQ(sceCdStStart(file.lsn, nullptr), 1);
    // The hook returns what result holds when it is called, so a new value there changes the next
    // read with no second hostFileIoSetFaults.
    struct Fault {
        int result;
    } fault{-SCE_EIO};
    HostFileFaults faults{nullptr, nullptr,
                          [](int, int, void* user) { return static_cast<Fault*>(user)->result; },
                          &fault};
    hostFileIoSetFaults(&faults);
    std::vector<uint8_t> buffer(4 * kSector);
    auto* words = reinterpret_cast<uint32_t*>(buffer.data());
    uint32_t error = 0;
    {
        TraceRecorder trace;
        EXPECT_EQ(sceCdStRead(2, words, CD_ST_NONBLOCKING, &error), 0);
        EXPECT_EQ(error, uint32_t(SCECdErREAD));
        EXPECT_TRUE(trace.contains("CdSt"));
    }
    // A read cut short delivers the sectors that came whole; the rest is read again.
    fault.result = static_cast<int>(kSector + 10);
    {
        TraceRecorder trace;
        // 2058 bytes are one whole sector and 10 bytes of the next: 1 is delivered, and the error
        // is reported beside it.
        EXPECT_EQ(sceCdStRead(2, words, CD_ST_NONBLOCKING, &error), 1);
        EXPECT_EQ(error, uint32_t(SCECdErREAD));
    }
    hostFileIoSetFaults(nullptr);
    // The failed read moved nothing and the short one moved on by one sector, so sectors 1 to 3
    // are left, and 4 asked for give 3.
    expectSectors(4, 3, 1);
}

} // namespace
