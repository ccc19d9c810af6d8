/*
 * Checks the arithmetic that decides how pixels are stored in video memory and where textures go.
 * The format tests run tables through the depth and format translations, the page and buffer-width
 * sums and the screen checks, with a trace recorder catching the message for a bad selection. The
 * texture manager tests lay out video memory from a start address and a size, then follow the
 * addresses from set to set up to the resident textures. A layout that does not fit ends the
 * process, so it runs as a death test with console output sent to standard error.
 */
#include "CORE/Gfx/PS2/TextureManager.h"
#include "CORE/Gfx/PS2/UtilityFunctions.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "Host/Console/HostConsole.h"
#include "support/TraceRecorder.h"

namespace {

// Death tests see only the standard error stream.
void consoleToStderr() {
    hostConsoleSetSink([](const char* line, void*) { std::fprintf(stderr, "%s\n", line); },
                       nullptr);
}

using TM = CPS2_TextureManager;

TEST(PixelFormats, DepthsAndFormatsTranslateBothWays) {
    struct Row {
        int bpp, psm;
    };
    // Pseudo depths 5, 7 and 9 name the high-bit formats; 17 the signed 16-bit one.
    for (Row r : {Row{4, 20}, Row{5, 36}, Row{7, 44}, Row{8, 19}, Row{9, 27}, Row{16, 2},
                  Row{17, 10}, Row{24, 1}, Row{32, 0}}) {
        EXPECT_EQ(BPP2PSM(r.bpp), r.psm) << r.bpp;
    }
    TraceRecorder trace;
    // An unknown depth is reported and falls back to 0, which is also the valid result for 32
    // bits, so only the message tells the two apart.
    EXPECT_EQ(BPP2PSM(12), 0);
    EXPECT_TRUE(trace.contains("\"Invalid bpp selection\""));

    EXPECT_EQ(BPP2zPSM(32, 32), 48);
    EXPECT_EQ(BPP2zPSM(24, 24), 49);
    // A 16-bit depth buffer has two formats, and the first argument picks one: 32 gives 58, 16
    // gives 50.
    EXPECT_EQ(BPP2zPSM(32, 16), 58);
    EXPECT_EQ(BPP2zPSM(16, 16), 50);
    EXPECT_EQ(BPP2CPSM(17), 10);
    // A 24-bit palette is stored in the 32-bit format.
    EXPECT_EQ(BPP2CPSM(24), 0);
    trace.clear();
    BPP2CPSM(8);
    EXPECT_TRUE(trace.contains("\"Invalid palette bpp selection\""));

    // Code: PSM2BPP, GetDestinationBPP, GetSourcePSMSize, GetPalettePresent.
    struct Fmt {
        int psm, bpp, dest, src, pal;
    };
    for (Fmt f :
         {Fmt{0, 32, 32, 32, 0}, Fmt{1, 24, 32, 24, 0}, Fmt{2, 16, 16, 16, 0},
          Fmt{10, 16, 16, 16, 0}, Fmt{19, 8, 8, 8, 1}, Fmt{20, 4, 4, 4, 1}, Fmt{27, 8, 32, 0, 1},
          Fmt{36, 4, 32, 0, 1}, Fmt{44, 4, 32, 0, 1}, Fmt{48, 32, 32, 0, 0}, Fmt{49, 24, 32, 0, 0},
          Fmt{50, 16, 16, 0, 0}, Fmt{58, 16, 16, 0, 0}, Fmt{3, 0, 0, 0, 0}}) {
        // The destination size is the space a pixel takes up in memory: 24-bit pixels and the
        // high-bit formats 27, 36 and 44 sit in 32-bit words. A 0 marks a format that the function
        // does not handle, as for the unknown format 3.
        EXPECT_EQ(PSM2BPP(f.psm), f.bpp) << f.psm;
        EXPECT_EQ(GetDestinationBPP(f.psm), f.dest) << f.psm;
        EXPECT_EQ(GetSourcePSMSize(f.psm), f.src) << f.psm;
        EXPECT_EQ(GetPalettePresent(f.psm), f.pal) << f.psm;
    }
    EXPECT_EQ(ZPSMConvert(49), 1);
}

TEST(PixelFormats, PagesAndBufferWidths) {
    EXPECT_EQ(DRAMPagesUsed(19, 64, 128), 2);
    // An 8-bit page is 128 x 64 pixels and the width counts units of 64. A 64-wide texture taller
    // than one page needs the full page width of 2; one that fits in a single page can use 1.
    EXPECT_EQ(TexDBW(19, 64, 128), 2);
    EXPECT_EQ(TexDBW(19, 64, 64), 1);
    EXPECT_EQ(TexDBW(20, 64, 256), 2);
    EXPECT_EQ(TexDBW(0, 32, 32), 1);
    EXPECT_EQ(TexDBW(0, 256, 64), 4);
    EXPECT_EQ(DRAMPagesUsed(0, 96, 32), 1); // the quotient truncates
    // A 32-bit page is 64 x 32, hence 4 across and 8 down; 16-bit pages are 64 x 64 and 4-bit
    // pages 128 x 128.
    EXPECT_EQ(DRAMPagesUsed(0, 256, 256), 4 * 8);
    EXPECT_EQ(DRAMPagesUsed(10, 256, 256), 4 * 4);
    EXPECT_EQ(DRAMPagesUsed(20, 256, 256), 2 * 2);
    // Formats without a page size here give 0 pages.
    EXPECT_EQ(DRAMPagesUsed(27, 256, 256), 0);
    EXPECT_EQ(DRAMPagesUsed(59, 256, 256), 0);
    EXPECT_EQ(GetPageWidthFromBPP(8), 128);
    EXPECT_EQ(GetPageHeightFromBPP(8), 64);
    EXPECT_EQ(GetPageHeightFromBPP(24), 32);
    // Bit 15 is the alpha bit of a 16-bit pixel and is left out of the mask.
    EXPECT_EQ(GetAlphaMask(16), 0x7FFFu);
    EXPECT_EQ(GetAlphaMask(24), 0xFFFFFFu);
}

TEST(PixelFormats, ScreenValidation) {
    EXPECT_TRUE(ValidateScreenWidthAndHeights(640, 448));
    EXPECT_FALSE(ValidateScreenWidthAndHeights(600, 448));
    EXPECT_FALSE(ValidateScreenWidthAndHeights(640, 480));
    // Frame and depth buffer must agree in pixel size: format 0 goes with the 24-bit depth format
    // 49, and format 2 with the 16-bit format 50. Palette formats such as 19 cannot be a frame
    // buffer.
    EXPECT_TRUE(ValidateScreenPixelFormats(0, 49));
    EXPECT_FALSE(ValidateScreenPixelFormats(0, 50));
    EXPECT_TRUE(ValidateScreenPixelFormats(2, 50));
    EXPECT_FALSE(ValidateScreenPixelFormats(2, 49));
    EXPECT_FALSE(ValidateScreenPixelFormats(19, 49));
    EXPECT_TRUE(ValidatePSM(58));
    EXPECT_FALSE(ValidatePSM(19));
}

TEST(TextureManager, AlignmentRoundsUp) {
    EXPECT_EQ(TM::PageAlign(0x2000), 0x2000);
    EXPECT_EQ(TM::PageAlign(0x2001), 0x4000);
    EXPECT_EQ(TM::Align256(0x100), 0x100);
    EXPECT_EQ(TM::Align256(0x101), 0x200);
}

TEST(TextureManager, TwoSetsThenTheRenderToTextureArea) {
    // The area runs from 0x2BC000 to 0x400000, the end of the 4 MB of video memory.
    TM::Initialize(0x2BC000, 0x144000);
    EXPECT_EQ(TM::m_iMaxSlots, 2);
    EXPECT_EQ(TM::m_uiTextureSpaceSize, 0x144000u);
    // Set 0 from the start; the three small areas each take a page.
    const CPS2_ManagedSlot& a = TM::m_aSlots[0];
    // Addresses in units of 256 bytes, so 0x2BC000 becomes 0x2BC0. Level 0 gets 0x400 units (256
    // KB) and level 1 gets 128 KB.
    const uint16_t a0[6] = {0x2BC0, 0x2FC0, 0x31C0, 0x3200, 0x3220, 0x3240};
    for (int l = 0; l < 6; ++l) {
        EXPECT_EQ(a.mauLevelBase[l], a0[l]) << l;
    }
    EXPECT_EQ(a.muPaletteBase, 0x2FA0); // 8 KB below level 1
    // The palette address starts at bit 37 of the texture register; the mip registers below pack
    // one level address per 20 bits.
    EXPECT_EQ(a.mulTex0, 0x2BC0ull | 0x2FA0ull << 37);
    EXPECT_EQ(a.mulMipTbp1, 0x2FC0ull | 0x31C0ull << 20 | 0x3200ull << 40);
    EXPECT_EQ(a.mulMipTbp2, 0x3220ull | 0x3240ull << 20);
    // Set 1 from the next page after set 0's last 256 bytes.
    EXPECT_EQ(TM::m_aSlots[1].mauLevelBase[0], 0x3260);
    EXPECT_EQ(TM::m_aSlots[1].mauLevelBase[5], 0x38E0);
    // Set 1 repeats the spacing of set 0, so it ends at 0x38E0 + 0x20 = 0x3900. Resident textures
    // start 256 KB later, at 0x3D0000.
    EXPECT_EQ(iGRTTVRamAddr, 0x3900);
    EXPECT_EQ(TM::m_uiStartOfResidentSlotVRam, 0x3D0000u);
    EXPECT_EQ(TM::m_uiTextureStartAddr, 0x3D0000u);
}

// Each set takes 0x6A000 bytes, so two sets from 0x300000 end at 0x3D4000, and the 256 KB area
// after them would reach 0x414000, past the end at 0x400000.
TEST(TextureManagerDeathTest, ALayoutPastVideoMemoryStops) {
    // The sets would wrap onto the frame buffers.
    EXPECT_EXIT(
        {
            consoleToStderr();
            TM::Initialize(0x300000, 0x100000);
        },
        ::testing::ExitedWithCode(3), "Not enough texture space");
}

} // namespace
