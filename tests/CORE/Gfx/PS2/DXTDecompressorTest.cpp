/*
 * Decodes small DDS files built in memory and compares single texels with values worked out by
 * hand. The fixture's Decode resets the count and the level pointers, runs the decompressor, and
 * leaves its output in members that Texel16 and Texel32 then read: 16-bit texels for DXT1, four
 * bytes each for the other formats. Further cases check how many levels come out of long,
 * odd-sized or cut files, what refused files report, and that a failed allocation gives its pool
 * memory back.
 */
#include "CORE/Gfx/PS2/DXTDecompressor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GfxPoolFixture.h"
#include "support/DdsBuilder.h"
#include "support/TraceRecorder.h"

namespace {

class DxtTest : public GfxPoolTest {
protected:
    int Decode(const std::vector<uint8_t>& file) { return Decode(file, uint32_t(file.size())); }
    int Decode(const std::vector<uint8_t>& file, uint32_t size) {
        // 99 lets a test tell a count the decoder left alone from one it set to 0. Clearing
        // levels_ drops the earlier pointers without freeing them, so the looping tests free
        // levels_[0] before they decode again.
        count_ = 99;
        std::memset(levels_, 0, sizeof levels_);
        return dxt_.Decompress(file.data(), size, &count_, levels_);
    }
    // Texels are numbered row by row within the level: in a level 6 wide, row 4 column 3 is i =
    // 27. memcpy avoids reading a uint16_t through a byte pointer.
    uint16_t Texel16(int level, int i) const {
        uint16_t v;
        std::memcpy(&v, levels_[level] + 2 * i, 2);
        return v;
    }
    std::vector<uint8_t> Texel32(int level, int i) const {
        return {levels_[level] + 4 * i, levels_[level] + 4 * i + 4};
    }

    CDXTDecompressor dxt_;
    uint8_t count_ = 0;
    uint8_t* levels_[DDS_MAX_LEVELS] = {};
};

// Expected 16-bit texels: R / 8 | (G / 8) << 5 | (B / 8) << 10, bit 15 for alpha 128.
struct Dxt1Case {
    const char* name;
    uint16_t c0, c1;
    std::vector<int> pattern;
    std::vector<uint16_t> texels; // for pattern entries 0, 1, ...
    int type;
};

TEST_F(DxtTest, Dxt1ColoursAndTransparency) {
    // A traced entry: index 2 of the first case has red 165 and blue 82, so 165 / 8 = 20 and 82 /
    // 8 = 10 give 0x8000 | 10 << 10 | 20 = 0xA814. The cases with c0 <= c1 expect type 2, and
    // their index 3 is 0x7FFF: white with bit 15 clear.
    const Dxt1Case cases[] = {
        // Red and blue, four colours: (2*248 + 0)/3 = 165, (0 + 248)/3 = 82.
        {"four colours", 0xF800, 0x001F, {0, 1, 2, 3}, {0x801F, 0xFC00, 0xA814, 0xD00A}, 1},
        // Green has six bits: 63*4 = 252 and 1*4 = 4; (504 + 4)/3 = 169, (252 + 8)/3 = 86.
        {"green", 0x07E0, 0x0020, {0, 1, 2, 3}, {0x83E0, 0x8000, 0x82A0, 0x8140}, 1},
        // c0 <= c1: the average (124) and transparent white.
        {"three colours", 0x001F, 0xF800, {0, 1, 2, 3}, {0xFC00, 0x801F, 0xBC0F, 0x7FFF}, 2},
        {"all transparent", 0xFFFF, 0xFFFF, {3}, {0x7FFF}, 2},
    };
    for (const Dxt1Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(ddsFile("DXT1", 4, 4, 1, dxt1Block(c.c0, c.c1, indexPattern(c.pattern)))),
                  c.type);
        ASSERT_EQ(count_, 1);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(Texel16(0, i), c.texels[size_t(i) % c.pattern.size()]) << "texel " << i;
        }
        gfxContextFree(levels_[0]);
    }
}

TEST_F(DxtTest, Dxt3ExplicitAlphaAndFourColourMode) {
    // c0 < c1 would be the three-colour mode in DXT1; here index 3 is (0 + 2*248)/3 = 165.
    auto block = dxt3Block(indexPattern({15, 0, 8, 1}), 0x0000, 0xF800, allIndices(3));
    EXPECT_EQ(Decode(ddsFile("DXT3", 4, 4, 1, block)), DXT_TYPE_DXT3);
    ASSERT_EQ(count_, 1);
    // 15 * 17 / 2 = 127, 8 * 17 / 2 = 68 and 1 * 17 / 2 = 8, cut to whole numbers, so full alpha
    // is 127 here.
    const uint8_t alphas[] = {127, 0, 68, 8}; // a4 * 17 / 2
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Texel32(0, i), (std::vector<uint8_t>{165, 0, 0, alphas[i % 4]})) << i;
    }
    // DXT2 data go through the same decoder.
    EXPECT_EQ(Decode(ddsFile("DXT2", 4, 4, 1, block)), DXT_TYPE_DXT2);
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(Texel32(0, 2), (std::vector<uint8_t>{165, 0, 0, 68}));
}

TEST_F(DxtTest, Dxt5AlphaInterpolation) {
    struct Case {
        const char* fourCC;
        uint8_t a0, a1;
        uint8_t halves[8]; // table entries / 2, worked out by hand
    };
    // a0 > a1 gives six steps between them: entry 2 is (6 * 255 + 0) / 7 = 218, halved to 109.
    // Otherwise there are four steps and then fixed 0 and 255: entry 2 is (4 * 10 + 200) / 5 = 48,
    // halved to 24.
    const Case cases[] = {
        // 255, 0, 1530/7, 1275/7, 1020/7, 765/7, 510/7, 255/7.
        {"DXT5", 255, 0, {127, 0, 109, 91, 72, 54, 36, 18}},
        // 10, 200, 240/5, 430/5, 620/5, 810/5, 0, 255.
        {"DXT5", 10, 200, {5, 100, 24, 43, 62, 81, 0, 127}},
        {"DXT4", 255, 0, {127, 0, 109, 91, 72, 54, 36, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fourCC << " " << int(c.a0) << " " << int(c.a1));
        auto block =
            dxt5Block(c.a0, c.a1, indexPattern({0, 1, 2, 3, 4, 5, 6, 7}), 0x001F, 0, allIndices(0));
        EXPECT_EQ(Decode(ddsFile(c.fourCC, 4, 4, 1, block)),
                  std::string(c.fourCC) == "DXT5" ? DXT_TYPE_DXT5 : DXT_TYPE_DXT4);
        ASSERT_EQ(count_, 1);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(Texel32(0, i), (std::vector<uint8_t>{0, 0, 248, c.halves[i % 8]})) << i;
        }
        gfxContextFree(levels_[0]);
    }
}

TEST_F(DxtTest, FullChainStopsAtSevenLevels) {
    // 256 x 256 with nine levels declared; level k is red k + 1.
    std::vector<uint8_t> blocks;
    for (int k = 0, side = 256; k < 9; ++k, side /= 2) {
        int n = ((side + 3) / 4) * ((side + 3) / 4);
        auto level = repeatBlock(dxt1Block(uint16_t((k + 1) << 11), 0, allIndices(0)), n);
        blocks.insert(blocks.end(), level.begin(), level.end());
    }
    EXPECT_EQ(Decode(ddsFile("DXT1", 256, 256, 9, blocks)), DXT_TYPE_DXT1);
    ASSERT_EQ(count_, 7);
    for (int k = 0, side = 256; k < 7; ++k, side /= 2) {
        EXPECT_EQ(Texel16(k, 0), 0x8000 | (k + 1)) << k;
        // The last texel shows that the level was filled to its end; a wrong block offset would
        // bring in another level's red.
        EXPECT_EQ(Texel16(k, side * side - 1), 0x8000 | (k + 1)) << k;
    }
    EXPECT_EQ(dxt_.miWidth, 256);
    EXPECT_EQ(dxt_.miHeight, 256);
}

TEST_F(DxtTest, LevelsOfOddSizeTakeOnlyTheirOwnTexels) {
    // 6 x 5: two blocks across, two down; block b is red b + 1.
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 4; ++b) {
        auto block = dxt1Block(uint16_t((b + 1) << 11), 0, allIndices(0));
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    EXPECT_EQ(Decode(ddsFile("DXT1", 6, 5, 1, blocks)), DXT_TYPE_DXT1);
    ASSERT_EQ(count_, 1);
    // Columns 3 and 4 lie on either side of the border between blocks 0 and 1, and row 4 is the
    // first row of blocks 2 and 3.
    EXPECT_EQ(Texel16(0, 0 * 6 + 3), 0x8001);
    EXPECT_EQ(Texel16(0, 0 * 6 + 4), 0x8002);
    EXPECT_EQ(Texel16(0, 4 * 6 + 3), 0x8003);
    EXPECT_EQ(Texel16(0, 4 * 6 + 5), 0x8004);

    // 4 x 4 with five levels declared: the chain ends after 1 x 1; 2 x 2 and 1 x 1 hold the
    // top-left texels of their blocks.
    std::vector<uint8_t> chain;
    for (int k = 0; k < 5; ++k) {
        auto block =
            dxt5Block(255, 0, indexPattern({0, 1, 2, 3, 4, 5, 6, 7}), 0x001F, 0, allIndices(0));
        chain.insert(chain.end(), block.begin(), block.end());
    }
    EXPECT_EQ(Decode(ddsFile("DXT5", 4, 4, 5, chain)), DXT_TYPE_DXT5);
    ASSERT_EQ(count_, 3);
    EXPECT_EQ(Texel32(1, 1)[3], 0);   // block texel 1
    // Entry 4 is 1020 / 7 = 145, halved to 72. Taking the block's texels in one run would give
    // entry 2 here, 109.
    EXPECT_EQ(Texel32(1, 2)[3], 72);  // (0, 1): block texel 4
    EXPECT_EQ(Texel32(1, 3)[3], 54);  // (1, 1): block texel 5
    EXPECT_EQ(Texel32(2, 0)[3], 127); // block texel 0
}

TEST_F(DxtTest, CutFilesDecodeOnlyTheLevelsTheyHold) {
    TraceRecorder trace;
    // 8 x 8 with four levels: 4 + 1 + 1 + 1 blocks of 8 bytes.
    auto blocks = repeatBlock(dxt1Block(0xF800, 0, allIndices(0)), 7);
    // The file has 128 + 56 = 184 bytes, with the levels ending at 160, 168, 176 and 184. One byte
    // less loses the fourth level, 167 bytes hold only the first, and 159 not even that. A level
    // cut short is left out whole, while the type is still reported.
    auto file = ddsFile("DXT1", 8, 8, 4, blocks);
    EXPECT_EQ(Decode(file), DXT_TYPE_DXT1);
    EXPECT_EQ(count_, 4);
    EXPECT_EQ(Decode(file, uint32_t(file.size() - 1)), DXT_TYPE_DXT1);
    EXPECT_EQ(count_, 3);
    EXPECT_EQ(Decode(file, 128 + 40 - 1), DXT_TYPE_DXT1);
    EXPECT_EQ(count_, 1);
    EXPECT_EQ(levels_[1], nullptr);
    EXPECT_EQ(Decode(file, 128 + 31), DXT_TYPE_DXT1);
    EXPECT_EQ(count_, 0);
    EXPECT_TRUE(trace.contains("needs"));
}

TEST_F(DxtTest, RefusedFiles) {
    TraceRecorder trace;
    auto good = ddsFile("DXT1", 4, 4, 1, dxt1Block(0, 0, allIndices(0)));
    auto badMagic = good;
    badMagic[3] = 'X';
    EXPECT_EQ(Decode(badMagic), DXT_TYPE_UNKNOWN);
    EXPECT_EQ(count_, 99) << "count untouched";
    EXPECT_EQ(Decode(good, 100), DXT_TYPE_UNKNOWN) << "no room for the header";
    EXPECT_EQ(count_, 99);
    EXPECT_EQ(Decode(good, 0), DXT_TYPE_UNKNOWN);

    EXPECT_EQ(Decode(ddsFile("DXT1", 0, 4, 1, dxt1Block(0, 0, allIndices(0)))), DXT_TYPE_DXT1);
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(Decode(ddsFile("DXT1", 4, 0, 1, dxt1Block(0, 0, allIndices(0)))), DXT_TYPE_DXT1);
    EXPECT_EQ(count_, 0);

    const int before = FreeBytes();
    EXPECT_EQ(Decode(ddsFile("ABCD", 4, 4, 3, repeatBlock(good, 3))), DXT_TYPE_UNKNOWN);
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(trace.count("Unknown DDS format!!!"), 3) << "one per level";
    EXPECT_EQ(Decode(ddsFile(nullptr, 4, 4, 1, good)), DXT_TYPE_NONE);
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(FreeBytes(), before);
}

TEST_F(DxtTest, AFailedAllocationFreesTheLevelsDecoded) {
    // Room for the 32 x 32 level (4,096 bytes) but not for the 16 x 16 one.
    UsePool(4096 + 256);
    const int before = FreeBytes();
    TraceRecorder trace;
    // The file holds both levels in full, 8 * 8 and 4 * 4 blocks, so only the pool can stop the
    // second, which needs 16 * 16 * 4 = 1,024 bytes.
    auto blocks = repeatBlock(dxt5Block(255, 0, allIndices(0), 0, 0, allIndices(0)), 64 + 16);
    EXPECT_EQ(Decode(ddsFile("DXT5", 32, 32, 2, blocks)), DXT_TYPE_DXT5);
    // The first level did fit, yet it is freed and its pointer cleared, so the caller is not left
    // with part of a chain.
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(levels_[0], nullptr);
    EXPECT_EQ(FreeBytes(), before);
    EXPECT_TRUE(trace.contains("Error allocating DDS decompressed byte storage"));
}

} // namespace
