// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "Engines/EnginePS2/EnginePS2/PS2_BinFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DiscBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// The byte at offset i is 'a' + i % 26, so offset 16 holds 'q': a 16-byte block that is lost or
// read twice shows in the comparison.
std::string pattern(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += static_cast<char>('a' + i % 26);
    }
    return s;
}

// The tests work on the global g_BinFile, whose state outlives each fixture, so TearDown closes it
// even when an ASSERT ends a test early.
class BinFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.file("data.bin", pattern(100));
        hostSetHostRoot(tree_.root().c_str());
    }
    void TearDown() override {
        g_BinFile.Close();
        // Runs before the fixture's members are destroyed, so the root is dropped while tree_
        // still exists.
        hostSetHostRoot(nullptr);
    }
    DiscBuilder tree_;
    uint8_t buffer_[16];
};

TEST_F(BinFileTest, ReadsLargerThanTheBufferRefillAsOftenAsNeeded) {
    ASSERT_GE(g_BinFile.Init("host0:DUSKVANE\\data.bin", buffer_, 16), 0);
    EXPECT_EQ(iBinFileSize, 100);
    EXPECT_TRUE(g_BinFile.IsReadable());
    std::vector<char> out(100);
    EXPECT_TRUE(g_BinFile.ReadChunk(out.data(), 3));
    EXPECT_TRUE(g_BinFile.ReadChunk(out.data() + 3, 50));
    // Offsets 53 to 99 cross the 16-byte marks at 64, 80 and 96; only 4 bytes remain after the
    // last.
    EXPECT_TRUE(g_BinFile.ReadChunk(out.data() + 53, 47)) << "ends in a short refill";
    EXPECT_EQ(std::string(out.begin(), out.end()), pattern(100));
    char more;
    EXPECT_FALSE(g_BinFile.ReadChunk(&more, 1)) << "nothing left: the refill fails";
    EXPECT_FALSE(g_BinFile.ReadChunk(nullptr, 1));
    EXPECT_TRUE(g_BinFile.Close());
    EXPECT_FALSE(g_BinFile.Close());
    EXPECT_EQ(g_BinFile.handle, -1);
    EXPECT_FALSE(g_BinFile.IsReadable());
}

TEST_F(BinFileTest, AReadPastTheEndFails) {
    ASSERT_GE(g_BinFile.Init("host0:DUSKVANE\\data.bin", buffer_, 16), 0);
    // One byte more than the file holds, so a read that is short by a single byte must still fail.
    std::vector<char> out(101);
    EXPECT_FALSE(g_BinFile.ReadChunk(out.data(), 101));
}

TEST_F(BinFileTest, PausingNestsAndStopsReads) {
    ASSERT_GE(g_BinFile.Init("host0:DUSKVANE\\data.bin", buffer_, 16), 0);
    char c;
    g_BinFile.Pause(true);
    g_BinFile.Pause(true);
    // Two pauses less one resume leave a count of 1, so reads stay refused.
    g_BinFile.Pause(false);
    EXPECT_FALSE(g_BinFile.IsReadable());
    EXPECT_FALSE(g_BinFile.ReadChunk(&c, 1));
    g_BinFile.Pause(false);
    g_BinFile.Pause(false); // not paused: nothing happens
    EXPECT_EQ(g_BinFile.pauseCount, 0);
    EXPECT_TRUE(g_BinFile.ReadChunk(&c, 1));
    // The first byte of the file: the read refused while paused consumed nothing.
    EXPECT_EQ(c, 'a');
    EXPECT_FALSE(g_BinFile.WriteChunk(&c, 1)) << "not in writing mode";
}

TEST_F(BinFileTest, AMissingFilePrintsItsPathAndStaysClosed) {
    TraceRecorder rec;
    // TearDown does not close this second global, so the failed Init itself has to leave it
    // closed.
    EXPECT_EQ(g_SpcBinFile.Init("host0:DUSKVANE\\none.bin", buffer_, 16), -1);
    EXPECT_TRUE(rec.contains("host0:DUSKVANE\\none.bin"));
    EXPECT_EQ(g_SpcBinFile.mode, CPS2BinFile::Closed);
    char c;
    EXPECT_FALSE(g_SpcBinFile.ReadChunk(&c, 1));
    EXPECT_FALSE(g_SpcBinFile.Close());
}

} // namespace
