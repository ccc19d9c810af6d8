// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/FilePacker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CORE/BLib/Hash.h"
#include "GfxPoolFixture.h"
#include "support/DiscBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Position n holds letter n % 26, so a copied run shows where it came from: bytes(30).substr(26)
// is "ABCD".
std::string bytes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += char('A' + i % 26);
    }
    return s;
}

std::string readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class PackerTest : public GfxPoolTest {
protected:
    void SetUp() override {
        GfxPoolTest::SetUp();
        hostSetHostRoot(disc_.root().c_str());
    }
    void TearDown() override {
        // The packer's files are closed while the disc root and the pool still stand.
        packer_.Close();
        hostSetHostRoot(nullptr);
        GfxPoolTest::TearDown();
    }
    DiscBuilder disc_;
    CFilePacker packer_;
};

TEST_F(PackerTest, AnUnopenedPackerAnswersNothing) {
    char dst[4];
    EXPECT_EQ(packer_.GetMem(0), nullptr);
    EXPECT_EQ(packer_.CopyMem(dst, 0), 0);
    EXPECT_EQ(packer_.GetFileHandle(), -1);
    EXPECT_EQ(packer_.GetIndexHandle(), -1);
    // The program's shared packers must start out in the same closed state.
    for (CFilePacker* p : {&DMMPrimPacker, &ShMapPacker, &VBHeaderPacker, &VBPacker, &SkinPacker,
                           &TexHeaderPacker, &TexPacker, &FEPlayerMapsTexPacker, &FETexHPacker,
                           &FETexPacker, &SYSTexHPacker, &SYSTexPacker, &ISPPacker}) {
        EXPECT_EQ(p->GetMem(0), nullptr);
        EXPECT_EQ(p->GetFileHandle(), -1);
    }
}

TEST_F(PackerTest, AnImageReadWholeHandsOutBlocksInOrder) {
    disc_.file("data.pak", bytes(40));
    const int before = FreeBytes();
    // Without an index, Init loads the whole file into the pool and returns its size; GetMem then
    // hands out addresses in that image and moves a cursor.
    ASSERT_EQ(packer_.Init("host0:DUSKVANE/data.pak", nullptr, nullptr, &pool_), 40);
    EXPECT_EQ(packer_.GetFileHandle(), -1) << "the file is closed once read";
    auto* first = static_cast<char*>(packer_.GetMem(10));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first, 10), bytes(10));
    auto* second = static_cast<char*>(packer_.GetMem(25));
    EXPECT_EQ(second, first + 10);
    // The cursor is at 10 + 25 = 35, so 6 bytes would end at 41 of 40, while the 5 copied below
    // fit exactly.
    EXPECT_EQ(packer_.GetMem(6), nullptr) << "would pass the end";
    EXPECT_EQ(packer_.GetMem(-1), nullptr);
    char copy[5] = {};
    EXPECT_EQ(packer_.CopyMem(copy, 6), 0);
    EXPECT_EQ(packer_.CopyMem(copy, -1), 0);
    EXPECT_EQ(packer_.CopyMem(copy, 5), 1) << "the refusals did not move the cursor";
    EXPECT_EQ(std::string(copy, 5), bytes(40).substr(35));
    EXPECT_NE(packer_.GetMem(0), nullptr) << "at the end, a zero-byte block still answers";

    EXPECT_EQ(packer_.SetActive(1), 2);
    EXPECT_EQ(packer_.SetActive(0), 1);
    packer_.Close();
    // Close makes the packer refuse even though the image is still allocated; FreeMem gives the
    // memory back.
    EXPECT_EQ(packer_.GetMem(0), nullptr);
    packer_.FreeMem();
    EXPECT_EQ(packer_.mpBase, nullptr);
    EXPECT_EQ(packer_.muFlags & FILEPACKER_OWNS_IMAGE, 0u);
    EXPECT_EQ(FreeBytes(), before);
}

TEST_F(PackerTest, AnImageInGivenMemoryIsLoadedLater) {
    disc_.file("data.pak", bytes(12));
    char memory[16] = {};
    // Init takes the buffer as the image; its bytes are expected only after LoadDataWithoutAlloc.
    // The buffer must hold the whole file, here 12 of 16 bytes.
    ASSERT_EQ(packer_.Init("host0:DUSKVANE/data.pak", nullptr, memory, &pool_), 12);
    EXPECT_EQ(packer_.GetMem(0), memory);
    EXPECT_GE(packer_.LoadDataWithoutAlloc("host0:DUSKVANE/data.pak"), 0);
    EXPECT_EQ(std::string(memory, 12), bytes(12));
    EXPECT_LT(packer_.LoadDataWithoutAlloc("host0:DUSKVANE/missing.pak"), 0);
    packer_.FreeMem();
    EXPECT_EQ(std::string(memory, 12), bytes(12)) << "memory the packer did not allocate stays";
}

TEST_F(PackerTest, WithAnIndexBlocksAreOffsetsIntoTheOpenFile) {
    disc_.file("data.pak", bytes(30)).file("data.idx", "index");
    const int before = FreeBytes();
    ASSERT_EQ(packer_.Init("host0:DUSKVANE/data.pak", "host0:DUSKVANE/data.idx", nullptr, &pool_),
              30);
    ASSERT_NE(packer_.mpIndex, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packer_.mpIndex), 5), "index");
    EXPECT_GE(packer_.GetFileHandle(), 0);
    // Moves the cursor from 0 to 8, so the next call answers 8: a file offset in a pointer's type,
    // not to be dereferenced.
    packer_.GetMem(8);
    EXPECT_EQ(packer_.GetMem(4), reinterpret_cast<void*>(8));
    char dst[6] = {};
    EXPECT_EQ(packer_.CopyMem(dst, 4), 0) << "there is no image to copy from";
    // Only 30 - 26 = 4 bytes are left, so a read of 6 is cut short and returns 4.
    EXPECT_EQ(packer_.ReadFile(dst, 26, 6), 4);
    EXPECT_EQ(std::string(dst, 4), bytes(30).substr(26));
    packer_.Close();
    EXPECT_EQ(packer_.GetFileHandle(), -1);
    packer_.FreeMem();
    EXPECT_EQ(FreeBytes(), before);
}

TEST_F(PackerTest, AMissingDataFileIsCreatedForWriting) {
    // 0 is the size of the new file here, but a failed Init returns 0 too; the handles tell the
    // two apart.
    ASSERT_EQ(packer_.Init("host0:DUSKVANE/new.pak", "host0:DUSKVANE/new.idx", nullptr, &pool_), 0);
    EXPECT_EQ(packer_.GetMem(0), nullptr) << "the image is empty";
    ASSERT_GE(packer_.GetFileHandle(), 0);
    ASSERT_GE(packer_.GetIndexHandle(), 0);
    EXPECT_EQ(sceWrite(packer_.GetFileHandle(), "block", 5), 5);
    EXPECT_EQ(sceWrite(packer_.GetIndexHandle(), "ix", 2), 2);
    packer_.Close();
    EXPECT_EQ(readHostFile(disc_.path("new.pak")), "block");
    EXPECT_EQ(readHostFile(disc_.path("new.idx")), "ix");
}

TEST_F(PackerTest, APairThatCannotBeReadLeavesThePackerInactive) {
    TraceRecorder trace;
    disc_.file("data.pak", bytes(1024));
    // An image of 1,024 bytes cannot fit in a pool of 256, so the first Init fails on memory; the
    // second fails on the index file, which does not exist.
    UsePool(256);
    EXPECT_EQ(packer_.Init("host0:DUSKVANE/data.pak", nullptr, nullptr, &pool_), 0);
    EXPECT_EQ(packer_.GetMem(0), nullptr);
    EXPECT_EQ(packer_.Init("host0:DUSKVANE/data.pak", "host0:DUSKVANE/none.idx", nullptr, &pool_),
              0);
    EXPECT_EQ(packer_.GetFileHandle(), -1);
    EXPECT_EQ(trace.count("cannot be read"), 2);
}

class TgaTableTest : public PackerTest {
protected:
    void SetUp() override {
        PackerTest::SetUp();
        memxInitialize(&KELT.globalPool, hostMainMemory() + 4 * 1024 * 1024, 1024 * 1024, 16);
        // The count of tries is static and would carry over from one test to the next.
        CPS2_DVDTGAs::siLoadTries = 0;
    }
    void TearDown() override {
        memxRelease(&KELT.globalPool);
        KELT.globalPool = sMEMX{};
        PackerTest::TearDown();
    }
    // The table file: a count, then (offset, unused, hash of the upper-cased name) entries.
    void WriteTable(uint32_t count, const std::vector<std::pair<std::string, int>>& entries) {
        std::string out;
        auto put = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
        // Written as given, not taken from entries, so a test can declare more than the file
        // holds.
        put(count);
        for (const auto& [name, offset] : entries) {
            std::string upper = name;
            for (char& c : upper) {
                c = char(std::toupper(static_cast<unsigned char>(c)));
            }
            put(uint32_t(offset));
            // The lookup must skip this word; were it taken for an offset, the expected values
            // would not come out.
            put(0xDEADBEEF);
            put(uint32_t(hashDWordEncode(upper.c_str())));
        }
        std::filesystem::create_directories(disc_.root() + "/PS2Binaries");
        // The host keeps the name as the program asks for it, version included.
        std::ofstream(disc_.root() + "/PS2Binaries/TGAS.HDR;1", std::ios::binary) << out;
    }
    CPS2_DVDTGAs table_;
};

TEST_F(TgaTableTest, NamesFindTheirOffsets) {
    TraceRecorder trace;
    WriteTable(3, {{"floor.tga", 100}, {"Wall.tga", 2048}, {"floor.tga", 7}});
    char name[] = "wall.TGA";
    // Both sides are upper-cased before hashing, so wall.TGA finds Wall.tga.
    EXPECT_EQ(table_.FileOffsetFromName(name), 2048);
    EXPECT_STREQ(name, "wall.TGA") << "the caller's text is not changed";
    EXPECT_EQ(table_.FileOffsetFromName("FLOOR.TGA"), 100) << "the first match wins";
    EXPECT_EQ(table_.FileOffsetFromName("door.tga"), -1);
    EXPECT_EQ(CPS2_DVDTGAs::siLoadTries, 1);
    EXPECT_TRUE(trace.contains("host0:PS2Binaries\\TGAS.HDR;1 has 3 entries"));
}

TEST_F(TgaTableTest, ACountTheFileCannotHoldGivesAnEmptyTable) {
    TraceRecorder trace;
    // Four entries of 12 bytes and the count need 52 bytes, but the file has 4 + 36 = 40.
    WriteTable(4, {{"a", 1}, {"b", 2}, {"c", 3}});
    // Load answers 1 for a file it could read, even when the table stays empty; 0 is for a null
    // path, a null pool or a missing file.
    EXPECT_EQ(table_.Load("host0:PS2Binaries/TGAS.HDR;1", &KELT.globalPool), 1);
    EXPECT_EQ(table_.miCount, 0);
    EXPECT_EQ(table_.mpEntries, nullptr);
    // This count times 12 wraps in 32 bits, to 0xFFFFFFF4, so the size check is tried against
    // overflow as well.
    WriteTable(0xFFFFFFFFu, {});
    EXPECT_EQ(table_.Load("host0:PS2Binaries/TGAS.HDR;1", &KELT.globalPool), 1);
    EXPECT_EQ(table_.miCount, 0);
    EXPECT_EQ(trace.count("do not fit"), 2) << "refused before anything is allocated";
    EXPECT_EQ(table_.Load(nullptr, &KELT.globalPool), 0);
    EXPECT_EQ(table_.Load("host0:PS2Binaries/TGAS.HDR;1", nullptr), 0);
    EXPECT_EQ(table_.Load("host0:PS2Binaries/NONE.HDR", &KELT.globalPool), 0);
}

TEST_F(TgaTableTest, FiveFailedLoadsAreTheLast) {
    // Six calls but five tries: the last one is answered without another load.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(table_.FileOffsetFromName("a"), -1);
    }
    EXPECT_EQ(CPS2_DVDTGAs::siLoadTries, 5);
    // The file now exists, but the limit on tries has been reached, so the lookup does not see it.
    WriteTable(1, {{"a", 5}});
    EXPECT_EQ(table_.FileOffsetFromName("a"), -1) << "not tried again";
}

} // namespace
