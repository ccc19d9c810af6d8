// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/Texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CORE/Gfx/PS2/FilePacker.h"
#include "GfxPoolFixture.h"
#include "Host/Gs/GsRegs.h"
#include "support/DiscBuilder.h"
#include "support/TgaBuilder.h"
#include "support/TraceRecorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A palette whose entry i is (i, 255 - i, 7, 128).
Bytes rampPalette() {
    Bytes p(1024);
    for (int i = 0; i < 256; ++i) {
        // The first byte repeats the index, so a test can tell from an entry's colour which one it
        // got.
        p[4 * i] = uint8_t(i);
        p[4 * i + 1] = uint8_t(255 - i);
        p[4 * i + 2] = 7;
        p[4 * i + 3] = 128;
    }
    return p;
}

// A packer over memory, active.
void packerOver(CFilePacker& packer, Bytes& image) {
    // The assignment clears what an earlier use left behind. The three pointers then start at the
    // image itself, which is not copied, so the vector must outlive the packer and must not grow
    // meanwhile.
    packer = CFilePacker();
    packer.mpBase = packer.mpDataStart = packer.mpCurrent = image.data();
    packer.miSize = int(image.size());
    packer.miActive = 1;
}

// Copies the object's bytes as they lie in memory, so it suits only plain structures whose layout
// is the stored one, such as STexHeader.
template <class T> void append(Bytes& out, const T& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Holds one texture for each test and destroys it at the end, also when an ASSERT stops the test
// early.
class TextureTest : public GfxPoolTest {
protected:
    void TearDown() override { texture_.Destroy(); }
    CPS2_Texture texture_;
};

TEST_F(TextureTest, CreationClampsSidesAndKeepsLevelsOfEightOrMore) {
    struct Case {
        int w, h, bpp, mips;
        int width, height, tw, th, kept;
        uint32_t bytes;
        uint8_t flags;
    };
    // Width 300 is clamped to 256, and tw and th are logarithms rounded up: 40 needs 64, so th is
    // 6. A level is kept while both sides are at least 8: 16 x 16 keeps 16 and 8, 64 x 64 keeps
    // 64, 32, 16 and 8. At 4 x 64 not even level 0 is kept, yet creation succeeds with 0 bytes.
    const Case cases[] = {
        {300, 40, 24, 1, 256, 40, 8, 6, 1, 256 * 40 * 3, 0},
        {16, 16, 8, 4, 16, 16, 4, 4, 2, 256 + 64, 0},
        {64, 64, 32, 9, 64, 64, 6, 6, 4, (4096 + 1024 + 256 + 64) * 4, TEXHDR_ALPHA},
        {12, 9, 16, 2, 12, 9, 4, 4, 1, 12 * 9 * 2, 0},
        {4, 64, 32, 1, 4, 64, 2, 6, 0, 0, TEXHDR_ALPHA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<uint8_t> pixels(size_t(c.w) * c.h * c.bpp / 8, 1);
        // The levels share one buffer, since a smaller level reads less of it. The third case asks
        // for 9 levels from an array of 7 pointers, four of them set, so the count has to be cut
        // down before the pointers are used.
        uint8_t* levels[7] = {pixels.data(), pixels.data(), pixels.data(), pixels.data()};
        const Bytes palette = rampPalette();
        ASSERT_EQ(texture_.Create(c.w, c.h, c.bpp, false, c.mips, levels,
                                  const_cast<uint8_t*>(palette.data()), nullptr, nullptr),
                  1);
        const STexHeader& h = *texture_.mpHeader;
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.tw, c.tw);
        EXPECT_EQ(h.th, c.th);
        EXPECT_EQ(h.mipCount, c.kept);
        EXPECT_EQ(h.totalBytes, c.bytes);
        EXPECT_EQ(h.flags, c.flags);
        for (int n = 0; n < 7; ++n) {
            EXPECT_EQ(texture_.mapLevels[n] != nullptr, n < c.kept) << n;
        }
        // 4016 is a K of -5 in the register's 12 bits: -5 * 16 = -80, and 4096 - 80 = 4016.
        EXPECT_EQ(texture_.miK, 4016);
        texture_.Destroy();
    }
}

TEST_F(TextureTest, RegisterValuesFromTheHeader) {
    const Bytes palette = rampPalette();
    Bytes pixels(64 * 32);
    uint8_t* levels[2] = {pixels.data(), pixels.data()};
    ASSERT_EQ(texture_.Create(64, 32, 8, false, 2, levels, const_cast<uint8_t*>(palette.data()),
                              nullptr, nullptr),
              1);
    // DBW 1, PSMT8, TW 6, TH 5, TCC, CPSM PSMCT32, CLD 1.
    EXPECT_EQ(texture_.mulTex0,
              1ull << 14 | 19ull << 20 | 6ull << 26 | 5ull << 30 | 1ull << 34 | 1ull << 61);
    EXPECT_EQ(texture_.mulTex1, 1ull << 2 | 0x160); // MXL 1, LINEAR_MIPMAP_LINEAR
    // Level 1 (32 x 16) has DBW 1; levels 2 to 5 do not exist and still get width 1.
    EXPECT_EQ(texture_.mulMipTbp1, 1ull << 14 | 1ull << 34 | 1ull << 54);
    // Only the fields of levels 4 and 5 get the width of 1; the third field of this register, for
    // level 6 at bit 54, stays 0.
    EXPECT_EQ(texture_.mulMipTbp2, 1ull << 14 | 1ull << 34);
    const STexUploadData& up = texture_.maUploads[1];
    EXPECT_EQ(up.miWidth, 32);
    EXPECT_EQ(up.miHeight, 16);
    EXPECT_EQ(up.miPSM, GS_PSMT8);
    // Level 1 takes 32 * 16 = 512 bytes, or 32 quadwords.
    EXPECT_EQ(up.miQWC, 32);

    // One level: fixed level 0, K field 1.
    texture_.mpHeader->mipCount = 1;
    // A header changed by hand does not reach the register values by itself, so SetGSRegisters has
    // to run again after each change.
    texture_.SetGSRegisters(0.0f, 0);
    EXPECT_EQ(texture_.mulTex1, 0x61 | 1ull << 32);
    EXPECT_EQ(texture_.mulMipTbp1, 0u);

    // Levels stored for sending as PSMCT32: 256 x 256 8-bit goes up as 128 x 128.
    ASSERT_EQ(texture_.CreateEmpty(256, 256, 8, false, 1), 1);
    texture_.mpHeader->flags |= TEXHDR_SEND_AS_32;
    // The byte count stays the same: 256 * 256 bytes equal 128 * 128 pixels of 4 bytes, 65536 in
    // all or 4096 quadwords. The width field is 128 / 64 = 2.
    texture_.SetGSRegisters(0.0f, 0);
    const STexUploadData& wide = texture_.maUploads[0];
    EXPECT_EQ(wide.miWidth, 128);
    EXPECT_EQ(wide.miHeight, 128);
    EXPECT_EQ(wide.miDBW, 2);
    EXPECT_EQ(wide.miPSM, GS_PSMCT32);
    EXPECT_EQ(wide.miQWC, 4096);
}

// K is signed, with 4 fraction bits in 12: 2.5 * 16 = 40, while -80 wraps to 4016. The way back
// has to restore the sign, or 4016 would read as 251.
TEST_F(TextureTest, KConversions) {
    EXPECT_EQ(floatToK(-5.0f), 4016);
    EXPECT_EQ(floatToK(2.5f), 40);
    EXPECT_FLOAT_EQ(kToFloat(4016), -5.0f);
    EXPECT_FLOAT_EQ(kToFloat(40), 2.5f);
}

TEST_F(TextureTest, EightBitPalettesAreStoredInCsm1OrderAndReadBackByIndex) {
    const Bytes palette = rampPalette();
    Bytes pixels(8 * 8, 8);
    // With pixel 0 at 8, the first three texels use indices from both swapped ranges, and 41 lies
    // in the second group of 32: 41 = 32 + 9 is stored at 32 + 17 = 49.
    pixels[1] = 16;
    pixels[2] = 41;
    uint8_t* levels[1] = {pixels.data()};
    ASSERT_EQ(texture_.Create(8, 8, 8, false, 1, levels, const_cast<uint8_t*>(palette.data()),
                              nullptr, nullptr),
              1);
    // Entries 8-15 and 16-23 of each group of 32 trade places.
    EXPECT_EQ(texture_.mpPalette[4 * 16], 8);
    EXPECT_EQ(texture_.mpPalette[4 * 8], 16);
    EXPECT_EQ(texture_.mpPalette[4 * 49], 41);
    // Entries 0 to 7 of a group are not moved.
    EXPECT_EQ(texture_.mpPalette[4 * 7], 7);
    for (int x : {0, 1, 2}) {
        const uint8_t* t = texture_.GetTexel(0, x, 0);
        ASSERT_NE(t, nullptr);
        // GetTexel has to apply the same swap to the index, or index 8 would return colour 16.
        EXPECT_EQ(t[0], pixels[size_t(x)]) << x;
        EXPECT_EQ(t[1], 255 - pixels[size_t(x)]) << x;
    }
    // On 8 x 8, (-8, 8) wraps to (0, 0), whose index is 8. A level that does not exist gives null
    // instead of wrapping.
    EXPECT_EQ(texture_.GetTexel(0, -8, 8)[0], 8) << "coordinates wrap";
    EXPECT_EQ(texture_.GetTexel(1, 0, 0), nullptr);
}

TEST_F(TextureTest, AverageMaximumAndAlphaFromBrightness) {
    Bytes pixels(8 * 8 * 4, 0);
    auto put = [&](int x, int y, std::initializer_list<uint8_t> rgba) {
        std::copy(rgba.begin(), rgba.end(), pixels.begin() + 4 * (y * 8 + x));
    };
    put(0, 0, {30, 60, 90, 10});
    put(1, 0, {31, 0, 200, 20});
    put(0, 1, {0, 6, 0, 255});
    uint8_t* levels[1] = {pixels.data()};
    ASSERT_EQ(texture_.Create(8, 8, 32, false, 1, levels, nullptr, nullptr, nullptr), 1);
    // The corners are included, so this averages two texels and rounds down: red (30 + 31) / 2 =
    // 30, blue (90 + 200) / 2 = 145.
    EXPECT_EQ(texture_.GetAverageTexelColour(0, 0, 0, 1, 0),
              30u | 30u << 8 | 145u << 16 | 15u << 24);
    // Four texels now, the blank one counted too: alpha (10 + 20 + 255 + 0) / 4 = 71.
    EXPECT_EQ(texture_.GetAverageTexelColour(0, 0, 0, 1, 1),
              15u | 16u << 8 | 72u << 16 | 71u << 24);
    // The right edge lies left of the left edge, so there are no texels, and the result is 0 with
    // no division by their number.
    EXPECT_EQ(texture_.GetAverageTexelColour(0, 1, 0, 0, 0), 0u) << "empty rectangle";
    // Each channel has its own maximum, so the result mixes three texels and need not be a colour
    // that occurs in the picture.
    EXPECT_EQ(texture_.GetMaxRGBRange(0, 0, 0, 7, 7), 31u | 60u << 8 | 200u << 16 | 255u << 24);
    EXPECT_EQ(texture_.GetMaxRGBRange(0, 0, 1, 7, 0), 0u);

    texture_.AverageAlpha();
    EXPECT_EQ(texture_.mapLevels[0][3], 30); // (30 + 60 + 90) / 6
    // (31 + 0 + 200) / 6 = 38.5, rounded down. Dividing the sum by 6 gives half the mean
    // brightness.
    EXPECT_EQ(texture_.mapLevels[0][7], 38);
    // With red at 90 a second pass would give (90 + 60 + 90) / 6 = 40. Alpha stays 30, because the
    // flag set by the first pass stops it.
    texture_.mapLevels[0][0] = 90;
    texture_.AverageAlpha(); // once per texture
    EXPECT_EQ(texture_.mapLevels[0][3], 30);
    EXPECT_TRUE(texture_.mpHeader->flags & TEXHDR_ALPHA_AVERAGED);
}

TEST_F(TextureTest, DestroyGivesBackWhatTheTextureAllocated) {
    const int before = scope_.UsedBytes();
    ASSERT_EQ(texture_.CreateEmpty(64, 64, 8, true, 3), 1);
    EXPECT_NE(texture_.mpPalette, nullptr);
    // Level 0 alone takes 64 * 64 = 4096 bytes; the palette and the smaller levels come on top.
    EXPECT_GT(scope_.UsedBytes(), before + 4096);
    texture_.Destroy();
    EXPECT_EQ(scope_.UsedBytes(), before);
    EXPECT_EQ(texture_.mpHeader, nullptr);

    // Pixels lent by a bank stay where they are.
    Bytes bank(1024 + 256 + 64, 0x5A);
    uint8_t* cursor = bank.data();
    ASSERT_EQ(texture_.CreateFromTextureBank(16, 16, 8, false, 2, cursor), 1);
    EXPECT_EQ(texture_.mpPalette, bank.data());
    EXPECT_EQ(texture_.mapLevels[0], bank.data() + 1024);
    EXPECT_EQ(texture_.mapLevels[1], bank.data() + 1024 + 256);
    // The cursor is passed by reference and moved past what was taken: palette 1024, then levels
    // of 256 and 64, 1344 bytes in all. The next texture in a bank would start there.
    EXPECT_EQ(cursor, bank.data() + bank.size());
    texture_.Destroy();
    EXPECT_EQ(scope_.UsedBytes(), before);
    EXPECT_EQ(bank[0], 0x5A);
}

TEST_F(TextureTest, PackedTexturesTakeTheirBlocksInOrderAndHeadersAreChecked) {
    // Lays out a packed texture: a 16-byte header, 1024 bytes of palette, then the pixels. Header
    // and pixel size are separate so that a case can make them disagree.
    auto image = [](STexHeader h, size_t pixelBytes) {
        Bytes out;
        append(out, h);
        Bytes body(1024 + pixelBytes, 3);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    CFilePacker packer;
    Bytes good = image({16, 16, 4, 4, 320, GS_PSMT8, 0, 2, 0}, 320);
    packerOver(packer, good);
    ASSERT_EQ(texture_.SetDataDirect(&packer, nullptr), 1);
    // Nothing is copied: header, palette and levels point into the packer's memory, which must
    // stay in place as long as the texture is used.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(texture_.mpHeader), good.data());
    EXPECT_EQ(texture_.mpPalette, good.data() + 16);
    EXPECT_EQ(texture_.mapLevels[1], good.data() + 16 + 1024 + 256);
    EXPECT_EQ(texture_.mulTex1, 1ull << 2 | 0x160);
    texture_.Destroy(); // the header is the packer's

    TraceRecorder trace;
    struct Case {
        const char* what;
        STexHeader header;
        size_t pixelBytes;
    };
    // Each header is wrong in one respect only. The first has the right total for two levels, 256
    // + 64 = 320, but claims a third of 4 x 4; the second has a total that agrees with 512 * 8 =
    // 4096.
    const Case refused[] = {
        {"more levels than the size keeps", {16, 16, 4, 4, 320, GS_PSMT8, 0, 3, 0}, 320},
        {"wider than 256", {512, 8, 9, 3, 4096, GS_PSMT8, 0, 1, 0}, 4096},
        {"byte total that lies", {16, 16, 4, 4, 100, GS_PSMT8, 0, 2, 0}, 320},
        {"levels past the end", {16, 16, 4, 4, 320, GS_PSMT8, 0, 2, 0}, 300},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Bytes bad = image(c.header, c.pixelBytes);
        // Points the packer at the start of the new image, as the previous case may have moved it
        // on.
        packerOver(packer, bad);
        EXPECT_EQ(texture_.SetDataDirect(&packer, nullptr), 0);
        EXPECT_EQ(texture_.mpHeader, nullptr);
        EXPECT_EQ(texture_.mapLevels[0], nullptr);
    }
    EXPECT_EQ(trace.count("Packed texture"), 4);
}

// Adds a host folder, so that the texture can be made from a picture file.
class TextureFileTest : public TextureTest {
protected:
    void SetUp() override { hostSetHostRoot(disc_.root().c_str()); }
    void TearDown() override {
        TextureTest::TearDown();
        hostSetHostRoot(nullptr);
    }
    int Load(const Bytes& file) {
        disc_.file("pic.tga", std::string(file.begin(), file.end()));
        return texture_.LoadTexture("host0:DUSKVANE/pic.tga");
    }
    DiscBuilder disc_;
};

TEST_F(TextureFileTest, LoadTextureSucceedsOnlyForTrueColourPictures) {
    // All colour bytes are equal, so the check on the first byte holds whether or not red and blue
    // are swapped.
    Bytes row(8 * 3, 9);
    std::vector<Bytes> rows(8, row);
    ASSERT_EQ(Load(TgaBuilder(8, 8, 24).rows(rows).build()), 1);
    EXPECT_EQ(texture_.mpHeader->psm, GS_PSMCT24);
    EXPECT_EQ(texture_.mpHeader->mipCount, 1);
    EXPECT_EQ(texture_.mapLevels[0][0], 9);
    // The loaded picture goes first, so that the null headers below tell of the failed loads.
    texture_.Destroy();

    EXPECT_EQ(texture_.LoadTexture("host0:DUSKVANE/missing.tga"), 0);
    EXPECT_EQ(texture_.mpHeader, nullptr);
    std::vector<Bytes> indexRows(8, Bytes(8, 0));
    EXPECT_EQ(
        Load(
            TgaBuilder(8, 8, 8).imageType(1).colourMap(2, 24, Bytes(6, 0)).rows(indexRows).build()),
        0);
    EXPECT_EQ(texture_.mpHeader, nullptr);
}

} // namespace
