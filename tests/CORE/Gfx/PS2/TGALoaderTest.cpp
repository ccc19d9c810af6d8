// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/TGALoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engines/EnginePS2/EnginePS2/PS2_BinFile.h"
#include "GfxPoolFixture.h"
#include "support/DiscBuilder.h"
#include "support/TgaBuilder.h"
#include "support/TraceRecorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given, so an expected picture can be written as a list of rows.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Runs the loader on small pictures written to a host folder, with its memory taken from the
// fixture's pool.
class TgaTest : public GfxPoolTest {
protected:
    void SetUp() override {
        GfxPoolTest::SetUp();
        hostSetHostRoot(disc_.root().c_str());
    }
    void TearDown() override {
        // The loader's buffers go back before the base fixture takes down the pool they came from.
        tga_.Release();
        hostSetHostRoot(nullptr);
        GfxPoolTest::TearDown();
    }
    void Write(const std::string& name, const Bytes& file) {
        // The string is built from a range, not a C string, so zero bytes inside a picture are
        // kept.
        disc_.file(name, std::string(file.begin(), file.end()));
    }
    // With convert set, the first and third colour channels change places; with halve set, 32-bit
    // alpha is halved. The former picture is released first, so one test can load many files and a
    // null pointer after a failure is not a leftover.
    int Load(const Bytes& file, int convert, int halve) {
        tga_.Release();
        Write("pic.tga", file);
        return tga_.Load("host0:DUSKVANE/pic.tga", convert, halve);
    }
    Bytes Pixels() const {
        const TGA_HEADER& h = tga_.mHeader;
        // The size comes from the held header: 4 x 3 at 24 bits is 36 bytes. Call this only while
        // a picture is held, as mpPixels is null after a failed load.
        return Bytes(tga_.mpPixels, tga_.mpPixels + h.width * h.height * h.bpp / 8);
    }
    Bytes HostFile(const std::string& name) const {
        std::ifstream in(disc_.path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    DiscBuilder disc_;
    CPS2_TGALoader tga_;
};

// 4 x 3 at 24 bits: rows A (bottom), B and C (top) in the file.
const Bytes kRowA = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// The rows start at 1, 21 and 41 and share no value, so a row in the wrong place cannot go
// unnoticed.
const Bytes kRowB = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const Bytes kRowC = {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52};
// Swaps the outer bytes of each triple: {1, 2, 3} becomes {3, 2, 1}. It is the expected result of
// a converting load at 24 bits.
Bytes swapped24(const Bytes& row) {
    Bytes r = row;
    for (size_t i = 0; i + 2 < r.size(); i += 3) {
        std::swap(r[i], r[i + 2]);
    }
    return r;
}

TEST_F(TgaTest, A24BitPictureLoadsTopRowFirst) {
    // rows() takes the picture top row first, whichever way round the file stores it.
    const Bytes file = TgaBuilder(4, 3, 24).rows({kRowC, kRowB, kRowA}).build();
    // Halving is asked for but must do nothing, since 24-bit pixels have no alpha.
    ASSERT_EQ(Load(file, 0, 1), 1);
    EXPECT_EQ(Pixels(), cat({kRowC, kRowB, kRowA})) << "byte for byte";
    ASSERT_EQ(Load(file, 1, 0), 1);
    EXPECT_EQ(Pixels(), cat({swapped24(kRowC), swapped24(kRowB), swapped24(kRowA)}))
        << "every row converted, the middle one included";
    EXPECT_EQ(tga_.mHeader.width, 4);
    EXPECT_EQ(tga_.mHeader.height, 3);
    EXPECT_EQ(tga_.mpColourMap, nullptr);
    // A single row is converted as well.
    ASSERT_EQ(Load(TgaBuilder(4, 1, 24).rows({kRowA}).build(), 1, 0), 1);
    EXPECT_EQ(Pixels(), swapped24(kRowA));

    // Rows stored top first are held as they stand, and saved the usual way round.
    const Bytes topFirst = TgaBuilder(4, 3, 24).topOrigin().rows({kRowC, kRowB, kRowA}).build();
    ASSERT_EQ(Load(topFirst, 1, 0), 1);
    EXPECT_EQ(Pixels(), cat({swapped24(kRowC), swapped24(kRowB), swapped24(kRowA)}));
    // The descriptor is cleared although the file had its top-origin mark set; kept, it would
    // mislabel the bottom-first file that Save writes.
    EXPECT_EQ(tga_.mHeader.descriptor, 0);
}

TEST_F(TgaTest, ConversionsOf16And32BitPixels) {
    struct Case {
        int bpp, convert, halve;
        Bytes in, out; // one pixel as stored, and as held
    };
    // Halving drops the low bit: alpha 255 becomes 127. At 16 bits it has no effect, and the top
    // bit stays set.
    const Case cases[] = {
        {32, 1, 1, {10, 20, 30, 255}, {30, 20, 10, 127}},
        {32, 0, 1, {10, 20, 30, 255}, {10, 20, 30, 127}},
        {32, 1, 0, {10, 20, 30, 255}, {30, 20, 10, 255}},
        {32, 0, 0, {10, 20, 30, 255}, {10, 20, 30, 255}},
        // 1 11111 00010 00011: the 5-bit fields at 0 and 10 change places, 5-9 and 15 stay.
        {16, 1, 1, {0x43, 0xFC}, {0x5F, 0x8C}},
        {16, 0, 1, {0x43, 0xFC}, {0x43, 0xFC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bpp << " bits, convert " << c.convert << ", halve " << c.halve);
        // Only the last pixel of the bottom row is zero, so the picture is not symmetrical and a
        // load with its rows reversed would put the zero second.
        Bytes top = cat({c.in, c.in}), bottom = cat({c.in, Bytes(c.in.size(), 0)});
        ASSERT_EQ(Load(TgaBuilder(2, 2, c.bpp).rows({top, bottom}).build(), c.convert, c.halve), 1);
        Bytes zero(c.in.size(), 0);
        EXPECT_EQ(Pixels(), cat({c.out, c.out, c.out, zero}));
    }
}

TEST_F(TgaTest, ColourMapsAndIdFields) {
    // Two 32-bit entries and one 24-bit map; the ID field is passed over.
    ASSERT_EQ(Load(TgaBuilder(1, 2, 24)
                       .id(5)
                       .colourMap(2, 32, {1, 2, 3, 200, 4, 5, 6, 101})
                       .rows({{7, 8, 9}, {10, 11, 12}})
                       .trailer({0xEE, 0xEE})
                       .build(),
                   1, 1),
              1);
    ASSERT_NE(tga_.mpColourMap, nullptr);
    // In the 32-bit entries red and blue change places and alpha is halved and rounded down, 200
    // to 100 and 101 to 50.
    EXPECT_EQ(Bytes(tga_.mpColourMap, tga_.mpColourMap + 8), (Bytes{3, 2, 1, 100, 6, 5, 4, 50}));
    // Rows of one 24-bit pixel follow each other without padding, and the two trailer bytes are
    // not taken for pixels.
    EXPECT_EQ(Pixels(), (Bytes{9, 8, 7, 12, 11, 10}));
    EXPECT_EQ(tga_.mHeader.idLength, 0) << "the ID field is not held";

    ASSERT_EQ(Load(TgaBuilder(1, 1, 16).colourMap(2, 24, {1, 2, 3, 4, 5, 6}).rows({{1, 2}}).build(),
                   1, 1),
              1);
    EXPECT_EQ(Bytes(tga_.mpColourMap, tga_.mpColourMap + 6), (Bytes{3, 2, 1, 6, 5, 4}));
    ASSERT_EQ(
        Load(TgaBuilder(1, 1, 16).colourMap(2, 15, {1, 2, 3, 4}).rows({{1, 2}}).build(), 1, 1), 1);
    // A 15-bit map is held byte for byte, even with both conversions asked for.
    EXPECT_EQ(Bytes(tga_.mpColourMap, tga_.mpColourMap + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(TgaTest, HeadersThatDoNotFitTheFileAreRefused) {
    const Bytes row = {1, 2, 3, 4, 5, 6};
    Bytes idCut = TgaBuilder(2, 1, 24).id(3).rows({row}).build();
    // The whole file is 18 + 3 + 6 = 27 bytes and is cut to 26. Header and pixels alone need 24,
    // so a check that leaves out the ID field would let it pass.
    idCut.pop_back(); // the pixels would fit without the ID field
    struct Case {
        const char* name;
        Bytes file;
    };
    // Each file breaks one rule. The huge picture needs 65535 * 65535 * 4 = 17179344900 bytes; in
    // 32 bits that wraps to -524284, which would pass as smaller than the file, so the size has to
    // be worked out in a wider type.
    const Case cases[] = {
        {"8 bits, colour-mapped",
         TgaBuilder(2, 1, 8).imageType(1).colourMap(2, 24, Bytes(6, 0)).rows({{0, 1}}).build()},
        {"15 bits", TgaBuilder(2, 1, 15).rows({{1, 2, 3, 4}}).build()},
        {"height passes the end", TgaBuilder(2, 1, 24).headerSize(2, 2).rows({row}).build()},
        {"width passes the end", TgaBuilder(2, 1, 24).headerSize(3, 1).rows({row}).build()},
        {"huge picture", TgaBuilder(2, 1, 32).headerSize(65535, 65535).rows({row}).build()},
        {"colour map passes the end", TgaBuilder(2, 1, 24)
                                          .colourMap(1, 32, Bytes(4, 0))
                                          .colourMapLength(40)
                                          .rows({row})
                                          .build()},
        {"ID field and pixels pass the end", idCut},
        {"short header", Bytes(17, 0)},
    };
    TraceRecorder trace;
    const int before = FreeBytes();
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.file, 1, 1), 0) << c.name;
        EXPECT_EQ(tga_.mpPixels, nullptr) << c.name;
        EXPECT_EQ(tga_.mpColourMap, nullptr) << c.name;
        // Refusal must also give back whatever was allocated before the fault was found.
        EXPECT_EQ(FreeBytes(), before) << c.name;
    }
    // One trace line is expected for each refused file. The missing file is tried after this
    // count, so it is not held to printing one.
    EXPECT_EQ(int(trace.lines().size()), int(std::size(cases)));
    EXPECT_EQ(tga_.Load("host0:DUSKVANE/none.tga", 1, 1), 0);
}

TEST_F(TgaTest, AFailedAllocationHoldsNothing) {
    // The pixels need 64 * 4 * 4 = 1024 bytes and the colour map only 8, so the pixels are what
    // the small pool cannot supply. A map already allocated has to be released again.
    UsePool(256);
    const int before = FreeBytes();
    Bytes row(64 * 4, 7);
    std::vector<Bytes> rows(4, row);
    EXPECT_EQ(Load(TgaBuilder(64, 4, 32).colourMap(2, 32, Bytes(8, 1)).rows(rows).build(), 1, 1),
              0);
    EXPECT_EQ(tga_.mpColourMap, nullptr);
    EXPECT_EQ(FreeBytes(), before);
}

// Kept outside the test because the read hook captures nothing.
int g_pausedReads = 0;

TEST_F(TgaTest, TheBufferedHostFileIsPausedWhileLoading) {
    gp_BinFile = &g_SpcBinFile;
    g_SpcBinFile.pauseCount = 0;
    g_pausedReads = 0;
    HostFileFaults faults{};
    // The hook runs on each read and returns 0, which lets the read go ahead. It counts only reads
    // made while the pause count is exactly 1.
    faults.read = [](int, int, void*) {
        g_pausedReads += g_SpcBinFile.pauseCount == 1;
        return 0;
    };
    hostFileIoSetFaults(&faults);
    EXPECT_EQ(Load(TgaBuilder(4, 3, 24).rows({kRowC, kRowB, kRowA}).build(), 0, 0), 1);
    // The load that fails on opening must balance its pause as well, or the count would not be 0
    // below.
    EXPECT_EQ(tga_.Load("host0:DUSKVANE/none.tga", 0, 0), 0);
    // The fault table and its hook are local to this test, so they are taken out before it
    // returns.
    hostFileIoSetFaults(nullptr);
    gp_BinFile = nullptr;
    EXPECT_EQ(g_pausedReads, 2) << "header and pixels";
    EXPECT_EQ(g_SpcBinFile.pauseCount, 0) << "resumed after each load";
}

TEST_F(TgaTest, SavedFilesAreBottomRowFirstInFileOrder) {
    // 32 bits: held R, G, B, A; stored B, G, R, A.
    const Bytes held32 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bytes pixels = held32;
    tga_.mHeader = TGA_HEADER{};
    tga_.mHeader.imageType = 2;
    tga_.mHeader.width = 2;
    tga_.mHeader.height = 2;
    tga_.mHeader.bpp = 32;
    // The loader is lent a local vector here and does not own it.
    tga_.mpPixels = pixels.data();
    EXPECT_EQ(tga_.Save("host0:DUSKVANE/out32.tga"), 1);
    // The builder lists the upper row first, and the file holds the lower row first. Held {1, 2,
    // 3, 4} is stored as {3, 2, 1, 4}; alpha stays in place.
    EXPECT_EQ(HostFile("out32.tga"),
              TgaBuilder(2, 2, 32)
                  .rows({{3, 2, 1, 4, 7, 6, 5, 8}, {11, 10, 9, 12, 15, 14, 13, 16}})
                  .build());
    EXPECT_EQ(pixels, held32) << "the picture held is not changed";

    // 16 bits: 1 00011 00010 11111 held (red 31) is stored 1 11111 00010 00011.
    Bytes pixels16 = {0x5F, 0x8C, 0x00, 0x00};
    // The height of 2 stays from the picture above, so the four bytes are two rows of one pixel.
    tga_.mHeader.width = 1;
    tga_.mHeader.bpp = 16;
    tga_.mpPixels = pixels16.data();
    EXPECT_EQ(tga_.Save("host0:DUSKVANE/out16.tga"), 1);
    EXPECT_EQ(HostFile("out16.tga"), TgaBuilder(1, 2, 16).rows({{0x43, 0xFC}, {0, 0}}).build());

    // Save refuses 24 bits, and must do so before it creates the file.
    tga_.mHeader.bpp = 24;
    EXPECT_EQ(tga_.Save("host0:DUSKVANE/out24.tga"), 0);
    EXPECT_FALSE(std::filesystem::exists(disc_.path("out24.tga")));
    // Without this, Release in TearDown would be handed memory that belongs to the vector. The
    // checks above are EXPECTs, so a failed one still reaches this line.
    tga_.mpPixels = nullptr;
}

TEST_F(TgaTest, LoadedAndSavedFilesComeBackUnchanged) {
    const Bytes file32 =
        TgaBuilder(3, 3, 32)
            .rows({Bytes(12, 0x11), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, Bytes(12, 0x80)})
            .build();
    // Alpha is not halved, since halving loses the low bit: 17 would be held as 8, and the
    // original could not be written back.
    ASSERT_EQ(Load(file32, 1, 0), 1);
    EXPECT_EQ(tga_.Save("host0:DUSKVANE/copy.tga"), 1);
    EXPECT_EQ(HostFile("copy.tga"), file32);
    // A file stored top first comes back bottom first, the same picture.
    const Bytes topFirst =
        TgaBuilder(3, 3, 32)
            .topOrigin()
            .rows({Bytes(12, 0x11), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, Bytes(12, 0x80)})
            .build();
    ASSERT_EQ(Load(topFirst, 1, 0), 1);
    EXPECT_EQ(tga_.Save("host0:DUSKVANE/copy.tga"), 1);
    // Compared with the bottom-first file, not with the one that was loaded: the picture is the
    // same, the row order and descriptor are not.
    EXPECT_EQ(HostFile("copy.tga"), file32);
}

} // namespace
