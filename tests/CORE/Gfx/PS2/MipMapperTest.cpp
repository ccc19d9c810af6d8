/*
 * Checks the texel readers and writers of each depth, the search for the nearest palette entry,
 * and the mip chains built from them. Single texels travel through the global g_Texel: a reader
 * fills it and a writer stores it. Readers take the picture's size from g_uiWidthX2 and
 * g_uiHeightX2, writers from g_uiWidth and g_uiHeight, so these have to be set first. Paletted
 * depths also need g_pPalette and its entry count. GenerateMipChain starts from a top level the
 * test supplies and returns how many levels the array then holds.
 */
#include "CORE/Gfx/PS2/MipMapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "GfxPoolFixture.h"

namespace {

using Texel = std::vector<int>;

Texel shared() {
    return {g_Texel[0], g_Texel[1], g_Texel[2], g_Texel[3]};
}
void setShared(const Texel& t) {
    for (int c = 0; c < 4; ++c) {
        g_Texel[c] = uint8_t(t[size_t(c)]);
    }
}
// Sets the reader's and the writer's size alike, so that a texel written at some place is read
// back from the same one.
void setSizes(uint32_t w, uint32_t h) {
    g_uiWidthX2 = g_uiWidth = w;
    g_uiHeightX2 = g_uiHeight = h;
}

class TexelTest : public GfxPoolTest {
protected:
    void TearDown() override {
        // The palette pointer may refer to an array local to the test, so it must not outlive it.
        g_pPalette = nullptr;
        g_usNumPaletteEntries = 0;
        GfxPoolTest::TearDown();
    }
};

TEST_F(TexelTest, ReadersAndWritersOfEachDepth) {
    setSizes(2, 2);
    // The first texel is 0x801F, low byte first: red 31 widens to 248 and the set bit 15 reads as
    // alpha 128.
    uint8_t p16[] = {0x1F, 0x80, 0, 0, 0, 0, 0, 0};
    GetTexel16(p16, 0, 0);
    EXPECT_EQ(shared(), (Texel{248, 0, 0, 128}));
    setShared({248, 0, 0, 127});
    PutTexel16(p16, 1, 0);
    EXPECT_EQ(p16[2], 0x1F);
    EXPECT_EQ(p16[3], 0x00) << "alpha 127 leaves bit 15 clear";
    setShared({8, 16, 255, 128});
    PutTexel16(p16, 0, 1); // 1 | 2 << 5 | 31 << 10 | 1 << 15
    EXPECT_EQ(p16[4] | p16[5] << 8, 0xFC41);
    GetTexel16(p16, 0, 1);
    // Blue 255 was cut to 31 when written and comes back as 31 << 3 = 248; 8 and 16 lose nothing.
    EXPECT_EQ(shared(), (Texel{8, 16, 248, 128}));

    uint8_t p24[12] = {};
    setShared({1, 2, 3, 4});
    PutTexel24(p24, 1, 1);
    // Texel (1, 1) of a picture two wide is number 3, at byte 9.
    EXPECT_EQ(std::vector<uint8_t>(p24 + 9, p24 + 12), (std::vector<uint8_t>{1, 2, 3}));
    setShared({0, 0, 0, 0});
    GetTexel24(p24, 1, 1);
    // There is no alpha in 24 bits, so the 4 that was put is lost and the reader supplies 128.
    EXPECT_EQ(shared(), (Texel{1, 2, 3, 128}));

    uint8_t p32[16] = {};
    setShared({9, 8, 7, 6});
    PutTexel32(p32, 0, 1);
    setShared({0, 0, 0, 0});
    GetTexel32(p32, 0, 1);
    EXPECT_EQ(shared(), (Texel{9, 8, 7, 6}));
}

TEST_F(TexelTest, CoordinatesWrapByTheirOwnSizes) {
    uint8_t p32[4 * 4 * 4];
    for (int i = 0; i < 64; ++i) {
        p32[i] = uint8_t(i / 4); // texel index in every channel
    }
    g_uiWidthX2 = 4;
    g_uiHeightX2 = 4;
    // Each row is x, y and the texel expected. (-5, -1) wraps to (3, 3), texel 15, and (9, 6) to
    // (1, 2), texel 9.
    const int cases[][3] = {{-1, 0, 3}, {4, 0, 0}, {-5, -1, 15}, {9, 6, 9}, {0, -8, 0}};
    for (const auto& c : cases) {
        GetTexel32(p32, c[0], c[1]);
        EXPECT_EQ(g_Texel[0], c[2]) << c[0] << ", " << c[1];
    }
    // Writers wrap by the writer size, not the reader's.
    g_uiWidth = 2;
    g_uiHeight = 2;
    setShared({200, 200, 200, 200});
    PutTexel32(p32, 3, -1); // (1, 1) of a 2 x 2 picture
    // Wrapped by the reader's size of 4, the same coordinates would have reached texel 15.
    EXPECT_EQ(p32[4 * 3], 200);
}

TEST_F(TexelTest, PalettedTexels) {
    // Entries 3 and 7 are both exact matches of (10, 20, 30, 40).
    uint8_t palette[16 * 4] = {};
    for (int e = 0; e < 16; ++e) {
        palette[4 * e] = uint8_t(100 + e);
    }
    const uint8_t match[4] = {10, 20, 30, 40};
    std::memcpy(palette + 4 * 3, match, 4);
    std::memcpy(palette + 4 * 7, match, 4);
    palette[4 * 5] = 12; // (12, 0, 0, 0) is near but not nearest
    g_pPalette = palette;
    g_usNumPaletteEntries = 16;
    setShared({10, 20, 30, 40});
    // Of equally near entries the lowest index is kept.
    EXPECT_EQ(FindIndexOfNearestColour(), 3);
    setShared({12, 0, 0, 1});
    EXPECT_EQ(FindIndexOfNearestColour(), 5);
    g_usNumPaletteEntries = 0;
    EXPECT_EQ(FindIndexOfNearestColour(), 0);
    g_usNumPaletteEntries = 16;

    // 4 bits: each write keeps the other nibble of its byte.
    setSizes(4, 2);
    uint8_t p4[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    setShared({10, 20, 30, 40});
    PutTexel4(p4, 1, 0);
    PutTexel4(p4, 2, 1);
    // Even texels use the low nibble and odd ones the high nibble. Texel (1, 0) changes 0xA5 to
    // 0x35, and (2, 1), texel 6, changes byte 3 to 0xA3.
    EXPECT_EQ(p4[0], 0x35);
    EXPECT_EQ(p4[3], 0xA3);
    EXPECT_EQ(p4[1], 0xA5);
    setShared({0, 0, 0, 0});
    GetTexel4(p4, 0, 0); // nibble 5
    EXPECT_EQ(shared(), (Texel{12, 0, 0, 0}));
    GetTexel4(p4, 1, 0); // nibble 3
    EXPECT_EQ(shared(), (Texel{10, 20, 30, 40}));

    setSizes(2, 2);
    uint8_t p8[4] = {0, 0, 0, 0};
    // The shared texel still holds (10, 20, 30, 40) from the last read, so entry 3 is written.
    PutTexel8(p8, 1, 1);
    EXPECT_EQ(p8[3], 3);
    setShared({0, 0, 0, 0});
    GetTexel8(p8, 1, 1);
    EXPECT_EQ(shared(), (Texel{10, 20, 30, 40}));
}

// Level 0 is set by each test and stays its own; the chain fills in the pointers after it.
class MipChainTest : public TexelTest {
protected:
    uint8_t* levels_[8] = {};
};

TEST_F(MipChainTest, LevelCounts) {
    std::vector<uint8_t> top(256 * 256 * 4);
    uint8_t palette[1024] = {};
    levels_[0] = top.data();
    struct Case {
        int w, h, bpp, limit;
        bool palette;
        int levels;
    };
    // A chain ends before either side would fall below 8. The limit counts the top level too, and
    // -1 sets none. Paletted depths without a palette and the unknown depth 12 give 0 levels.
    const Case cases[] = {
        {256, 256, 32, -1, false, 6}, // 256, 128, 64, 32, 16, 8
        {256, 256, 32, 3, false, 3},  {256, 256, 32, 1, false, 1},
        {16, 8, 32, -1, false, 1}, // its next level would be 8 x 4
        {16, 16, 32, -1, false, 2},   {64, 16, 16, -1, false, 2},
        {16, 64, 16, -1, false, 2},   {32, 32, 8, -1, true, 3},
        {32, 32, 4, -1, true, 3},     {32, 32, 8, -1, false, 0},
        {32, 32, 4, -1, false, 0},    {32, 32, 12, -1, false, 0},
        {32, 32, 24, -1, false, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPS2_MipMapper::GenerateMipChain(c.w, c.h, c.bpp, levels_,
                                                   c.palette ? palette : nullptr, c.limit),
                  c.levels)
            << c.w << "x" << c.h << " at " << c.bpp << " limit " << c.limit;
    }
    EXPECT_EQ(CPS2_MipMapper::GenerateMipChain(256, 256, 32, nullptr, nullptr, -1), 0);
}

TEST_F(MipChainTest, LevelsAreBoxFilteredAverages) {
    // 16 x 16 at 32 bits: the top-left 2 x 2 holds one red texel among black ones.
    std::vector<uint8_t> top(16 * 16 * 4, 0);
    for (int i = 0; i < 16 * 16; ++i) {
        top[size_t(4 * i + 3)] = 128;
    }
    top[0] = 255;
    top[4 * 17 + 1] = 101; // green of (1, 1)
    top[4 * 2 + 2] = 7;    // blue of (2, 0), in the next box
    levels_[0] = top.data();
    ASSERT_EQ(CPS2_MipMapper::GenerateMipChain(16, 16, 32, levels_, nullptr, -1), 2);
    // Sums are divided by four and rounded down: 255 / 4 = 63, 101 / 4 = 25, 7 / 4 = 1, and four
    // alphas of 128 stay 128.
    EXPECT_EQ(std::vector<uint8_t>(levels_[1], levels_[1] + 8),
              (std::vector<uint8_t>{63, 25, 0, 128, 0, 0, 1, 128}));

    // 16 bits: alpha bits in two of four texels average to 64, which writes bit 15 clear;
    // red 31 + 31 + 0 + 0 gives (248 + 248) / 4 = 124 -> 15.
    std::vector<uint8_t> top16(16 * 16 * 2, 0);
    top16[0] = 0x1F;
    top16[1] = 0x80;
    top16[2] = 0x1F;
    top16[3] = 0x80;
    levels_[0] = top16.data();
    ASSERT_EQ(CPS2_MipMapper::GenerateMipChain(16, 16, 16, levels_, nullptr, -1), 2);
    EXPECT_EQ(levels_[1][0] | levels_[1][1] << 8, 15);

    // 8 bits: grey 0 and 200 average to 100, whose nearest entry is 2 (96) before 3 (104).
    uint8_t palette[256 * 4] = {};
    const int greys[] = {0, 200, 96, 104};
    for (int e = 0; e < 4; ++e) {
        palette[4 * e] = palette[4 * e + 1] = palette[4 * e + 2] = uint8_t(greys[e]);
    }
    // The averaged texels have alpha 0, so alpha 255 keeps the remaining black entries from being
    // nearest.
    for (int e = 4; e < 256; ++e) {
        palette[4 * e + 3] = 255;
    }
    std::vector<uint8_t> top8(16 * 16, 0);
    top8[0] = top8[16] = 1; // (0, 0) and (0, 1)
    levels_[0] = top8.data();
    ASSERT_EQ(CPS2_MipMapper::GenerateMipChain(16, 16, 8, levels_, palette, -1), 2);
    EXPECT_EQ(levels_[1][0], 2);
    EXPECT_EQ(levels_[1][1], 0);
}

TEST_F(MipChainTest, AnOddCountOf4BitTexelsKeepsItsLastHalfByte) {
    // 15 x 15 texels of 4 bits end half-way into byte 112: the level must hold it, or the
    // last texel is written into whatever block follows.
    std::vector<uint8_t> top(30 * 30 / 2, 0x11);
    uint8_t palette[64] = {};
    // 0x11 makes each texel index 1, and its alpha of 255 sets it apart from the zeroed entries,
    // so the averages have to come back as 1.
    palette[4 + 3] = 255;
    levels_[0] = top.data();
    ASSERT_EQ(CPS2_MipMapper::GenerateMipChain(30, 30, 4, levels_, palette, -1), 2);
    EXPECT_GE(memxRealSize(levels_[1]), 113);
    // The 225th texel is number 224, the low nibble of byte 112.
    EXPECT_EQ(levels_[1][112] & 15, 1);
}

TEST_F(MipChainTest, AFailedAllocationEndsTheChain) {
    UsePool(64 * 64 * 4 + 256); // the 64 x 64 level, not the 32 x 32 one
    std::vector<uint8_t> top(128 * 128 * 4, 0);
    levels_[0] = top.data();
    // The count covers the top level and the one that fitted; the 4096 bytes of the next level
    // exceed what is left.
    EXPECT_EQ(CPS2_MipMapper::GenerateMipChain(128, 128, 32, levels_, nullptr, -1), 2);
    EXPECT_EQ(levels_[2], nullptr);
}

} // namespace
