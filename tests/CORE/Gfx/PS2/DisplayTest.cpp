/*
 * Runs the display code against a simulated console and checks what it leaves behind: buffer
 * layout, register writes, finished pixels, console messages and exit codes. Tests that draw first
 * set a video mode, which lays out video memory and the register values that later flips write,
 * then open a scene, queue work and present or flush it. Flags for a pending flip decide whether a
 * flush waits for the vertical blank, which the tests step by hand.
 */
#include "CORE/Gfx/PS2/FSAA_Display.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Interrupts.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/TextureManager.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Console/HostConsole.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/ConsoleHeap.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Kernel/Vblank.h"
#include "../ListEvents.h"
#include "support/GfxDevice.h"
#include "support/TraceRecorder.h"

namespace {

// The privileged register writes of the log, by offset.
std::vector<std::pair<uint32_t, uint64_t>> privWrites(const HostGfxLog& log) {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (const HostGsRecord& r : log.gs) {
        if (r.kind == HostGsKind::Priv) {
            out.emplace_back(r.priv, r.value);
        }
    }
    return out;
}

// DX is at bit 0, DY at 12, MAGH at 23, DW at 32 and DH at 44; MAGH, DW and DH hold their value
// less one. The 64-bit parameters keep the shifts by 32 and 44 defined.
uint64_t displayReg(uint64_t dx, uint64_t dy, uint64_t magh, uint64_t dw, uint64_t dh) {
    return dx | dy << 12 | magh << 23 | dw << 32 | dh << 44;
}

int channel(uint32_t rgb, int shift) {
    return static_cast<int>((rgb >> shift) & 0xFF);
}

using Display = GfxDeviceTest;

TEST_F(Display, NtscLayoutAndDisplayRegisters) {
    TraceRecorder trace;
    setNtsc();
    CPS2_FSAADisplay& d = GfxDeviceTest::display();
    // At 640 x 448 the 16-bit front buffer takes 70 pages of 8,192 bytes and the back and depth
    // buffers 140 each, so textures start at page 350, 0x2BC000, and get the rest of the 4 MB.
    EXPECT_EQ(d.GetTextureStart(), 0x2BC000u);
    EXPECT_EQ(d.GetTextureBufferSize(), 1327104u);
    EXPECT_EQ(d.GetBackBufferPtr(), 70);
    EXPECT_EQ(d.GetZBufferPtr(), 210);
    EXPECT_EQ(d.GetFrontBufferPSM(), 10);
    EXPECT_EQ(d.GetFrontBufferBPP(), 16);
    EXPECT_EQ(d.GetZBufferBPP(), 24);
    EXPECT_EQ(d.VBlanksPerSecond(), 60);
    EXPECT_EQ(CPS2_TextureManager::m_aSlots[0].mauLevelBase[0], 0x2BC0);
    EXPECT_EQ(CPS2_TextureManager::m_aSlots[1].mauLevelBase[0], 0x3260);
    EXPECT_TRUE(trace.contains("Texture: 0x2bc000 (1327104 bytes)"));
    EXPECT_TRUE(trace.contains("Mode:    NTSC,Interlaced,Field"));

    // The circuit registers as PutDisplayBuffer writes them last: circuit 1 only, blended
    // over the background with ALP 255; 640 wide at four clocks a pixel.
    const uint64_t dispfb = 10ull << 9 | 10ull << 15;
    const uint64_t disp = displayReg(636, 50, 3, 2559, 447);
    const auto w = privWrites(log);
    ASSERT_GE(w.size(), 6u);
    const std::vector<std::pair<uint32_t, uint64_t>> last(w.end() - 6, w.end());
    // The order counts as well as the values: 0xFFE5 has ALP 255 in bits 8 to 15, and circuit 2's
    // pair is written before circuit 1's.
    EXPECT_EQ(last, (std::vector<std::pair<uint32_t, uint64_t>>{{0x00, 0xFFE5},
                                                                {0x20, 1},
                                                                {0x90, dispfb},
                                                                {0xA0, disp},
                                                                {0x80, disp},
                                                                {0x70, dispfb}}));
    EXPECT_EQ(d.LargeDrawEnv().mTag.NLOOP, 8u);
    EXPECT_EQ(d.LargeDrawEnv().mDraw.frame1, 70ull | 10ull << 16);
    EXPECT_EQ(d.LargeDrawEnv().mDraw.zbuf1, 210ull | 1ull << 24); // the field holds PSMZ24 & 15
    EXPECT_EQ(d.SmallDrawEnv().mDraw.frame1, 10ull << 16 | 10ull << 24);
    EXPECT_EQ(d.SmallDrawEnv().mDraw.zbuf1, 210ull | 1ull << 24 | 1ull << 32);
    // The offset centres the picture on 2048: 2048 - 320 = 1728 and 2048 - 224 = 1824, in
    // sixteenths of a pixel, hence the shifts by 4 and by 32 + 4.
    EXPECT_EQ(CPS2_RenderState::g_ulaGsShadowRegisters[GSR_XYOFFSET_1],
              1728ull << 4 | 1824ull << 36);
}

TEST_F(Display, PalLayoutAlwaysClearsTheLargeBuffer) {
    hostVblankSetRate(60);
    setPal();
    CPS2_FSAADisplay& d = GfxDeviceTest::display();
    EXPECT_EQ(d.GetTextureStart(), 0x2B0000u);
    EXPECT_EQ(d.GetTextureBufferSize(), 1376256u);
    EXPECT_EQ(d.VBlanksPerSecond(), 50);
    EXPECT_EQ(hostVblankRate(), 50) << "the vertical blanks come at PAL's rate";
    EXPECT_EQ(CPS2_TextureManager::m_aSlots[0].mauLevelBase[0], 0x2B00);
    EXPECT_EQ(iGRTTVRamAddr, 0x3840);
    EXPECT_EQ(denvG2Circuit[3], displayReg(656, 72, 4, 2559, 511));
    EXPECT_EQ(d.LargeDrawEnv().mTag.NLOOP, 14u);
    // The clear covers the 640 x 448 back buffer centred on the drawing origin at 2048.
    EXPECT_EQ(d.LargeDrawEnv().mClear.xyz2a, (1728ull | 1824ull << 16) << 4);
    EXPECT_EQ(d.LargeDrawEnv().mClear.xyz2b, (2368ull | 2272ull << 16) << 4);
}

TEST_F(Display, OnlyInterlacedFramesShowTwiceTheirRows) {
    struct Case {
        short interlace, frameMode;
        uint64_t rows; // DH + 1
    } cases[] = {{1, 1, 448}, {1, 0, 224}, {0, 1, 224}, {0, 0, 224}};
    for (const Case& c : cases) {
        display().SetScreenMode(640, 224, 2, 640, 224, 0, 49, c.interlace, 2, c.frameMode);
        // DH is the 11-bit field from bit 44 of the display register value, stored less one.
        EXPECT_EQ((denvG2Circuit[3] >> 44 & 0x7FF) + 1, c.rows)
            << c.interlace << " " << c.frameMode;
    }
}

TEST_F(Display, SpriteReachesTheScreenAndBrightnessHalvesIt) {
    setNtsc();
    CRenderer::BeginScene();
    ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0); // no texture
    CDMA::AddSpriteDrawTest(100, 100, 200, 150, 0, 0xC8284080u, 0);
    GsFrame f = present();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 448);
    // One probe lies inside the sprite and one well outside it. The limit of 12 below is one 5-bit
    // step of 8 plus 4 of dither.
    const uint32_t in = f.at(150, 120), out = f.at(20, 20);
    // The shown buffer has 5 bits a channel and is dithered (up to 4 either way).
    EXPECT_NEAR(channel(in, 16), 200, 12);
    EXPECT_NEAR(channel(in, 8), 40, 12);
    EXPECT_NEAR(channel(in, 0), 64, 12);
    EXPECT_EQ(out, 0u);

    GfxDeviceTest::display().ScreenBrightness(128);
    // Read out again without a flip, so the new brightness must act at once on the same buffer.
    // Comparing with in rather than with 200 leaves out the dither error.
    const uint32_t half = gs().readOut().at(150, 120);
    EXPECT_NEAR(channel(half, 16), channel(in, 16) / 2, 1);
    EXPECT_NEAR(channel(half, 8), channel(in, 8) / 2, 1);
    // The next flip keeps it.
    CRenderer::BeginScene();
    // Nothing is drawn in this scene, so the sprite must survive it for the pixel to match.
    f = present();
    EXPECT_EQ(f.at(150, 120), half);
}

TEST_F(Display, ChangeScreenModeWithTheSameValuesChangesNothing) {
    setNtsc();
    CPS2_FSAADisplay& d = GfxDeviceTest::display();
    EXPECT_EQ(d.ScreenBrightness(), 255) << "as the merge circuit was set up";
    EXPECT_EQ(d.ChangeScreenMode(640, 448, 2, 640, 448, 0, 49), 0);
    TraceRecorder trace;
    d.ScreenBrightness(160);
    EXPECT_EQ(d.ChangeScreenMode(640, 448, 2, 640, 224, 0, 49), 1);
    // The brightness set before stays, in the display and in what the next flip writes.
    EXPECT_EQ(d.ScreenBrightness(), 160);
    EXPECT_EQ((denvG2Circuit[0] >> 8) & 0xFF, 160u);
    EXPECT_TRUE(trace.contains("---ChangeScreenMode"));
    // At 224 rows the back and depth buffers take 70 pages each, and with the front's 70 that
    // makes 210; a page is 32 blocks of 256 bytes.
    EXPECT_EQ(d.GetTextureStart(), 210u * 8192);
    EXPECT_EQ(CRenderer::miScreenHeight, 224);
    EXPECT_EQ(CPS2_TextureManager::m_aSlots[0].mauLevelBase[0], 210 * 32);
    // Format 2 is held as 10 for the front buffer, so asking for 10 is no change either.
    EXPECT_EQ(d.ChangeScreenMode(640, 448, 10, 640, 224, 0, 49), 0);
    // A 16-bit back buffer with 24-bit Z is stored as PSMCT16S: the same call matches.
    d.SetScreenMode(640, 448, 2, 640, 448, 2, 49, 1, 2, 0);
    EXPECT_EQ(d.GetBackBufferPSM(), 10);
    EXPECT_EQ(d.ChangeScreenMode(640, 448, 2, 640, 448, 2, 49), 0);
}

TEST_F(Display, DepthClearMasksTheTestAndPutsItBack) {
    setNtsc();
    CRenderer::BeginScene();
    CPS2_FSAADisplay& d = GfxDeviceTest::display();
    const uint32_t mark = CDMA::mpCurrVifList->mWrite;
    EXPECT_EQ(d.ClearZBuffer(), 1);
    const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] & ~(1ull << 32);
    char on[32], off[32];
    std::snprintf(on, sizeof on, "4E=%llX", (unsigned long long)zbuf);
    std::snprintf(off, sizeof off, "4E=%llX", (unsigned long long)(zbuf | 1ull << 32));
    // Writes masked while the test is switched to ALWAYS, then on for the clear, which only
    // writes depth (TEST 0x32001); back to GEQUAL at the end.
    EXPECT_EQ(listEventsOf(mark, {"4E=", "47=", "1A="}),
              (std::vector<std::string>{off, "47=30000", on, "1A=1", "47=32001", "1A=0", on, on,
                                        "47=50000"}));
}

// Death tests see only the standard error stream.
void consoleToStderr() {
    hostConsoleSetSink([](const char* line, void*) { std::fprintf(stderr, "%s\n", line); },
                       nullptr);
}

TEST_F(Display, DisplayFailuresStopTheProgram) {
    // EXPECT_EXIT runs the block in a child process, so the sink and the mode do not reach later
    // tests. The size traces as 70 pages for the front and 512 for each 1024 x 1024 buffer: 1,094
    // * 8,192 = 0x88C000.
    EXPECT_EXIT(
        {
            consoleToStderr();
            setNtsc();
            GfxDeviceTest::display().SetScreenMode(640, 448, 2, 1024, 1024, 0, 49, 1, 2, 0);
        },
        ::testing::ExitedWithCode(3), "buffers require more than 4MB \\(88c000\\)");
    EXPECT_EXIT(
        {
            consoleToStderr();
            hostConsoleHeapSetLimit(16);
            setNtsc();
        },
        ::testing::ExitedWithCode(3), "ERROR: Not enough memory!");
}

TEST_F(Display, FrameRateIsCountedOverASecondOfVerticalBlanks) {
    SetUpInterrupts();
    iFPSCounter = 60;
    iNumFrames = 0;
    iCurrentFPS = 0;
    // 30 frames in the first second, 20 in the next.
    for (int second = 0; second < 2; ++second) {
        const int every = second == 0 ? 2 : 3;
        for (int blank = 0; blank < 60; ++blank) {
            // Frames are added before the tick that may close the second. The second result must
            // be 20, not 50, so the count has to restart.
            if (blank % every == 0) {
                iNumFrames = iNumFrames + 1;
            }
            hostVblankTick();
        }
        EXPECT_EQ(iCurrentFPS, 60 / every) << second;
    }
}

TEST_F(Display, APendingHandOverRunsAtTheNextVerticalBlank) {
    setNtsc();
    CRenderer::BeginScene();
    bVBlankFlipActive = 1;
    gbStartWillFlip = 1;
    const size_t before = log.transfers.size();
    // With both flags set the flush sends nothing itself; it only marks the hand-over for the
    // interrupt.
    CRenderer::FlushAll();
    EXPECT_EQ(bVBlankFlipPending, 1);
    EXPECT_EQ(log.transfers.size(), before);
    hostVblankTick();
    EXPECT_EQ(bVBlankFlipPending, 0);
    ASSERT_EQ(log.transfers.size(), before + 1);
    EXPECT_EQ(log.transfers.back().channel, 1);
    hostVblankTick();
    EXPECT_EQ(log.transfers.size(), before + 1);
}

TEST_F(Display, TwoBusErrorsGiveOneMessage) {
    setNtsc();
    TraceRecorder trace;
    for (int i = 0; i < 2; ++i) {
        // A chain whose tag lies outside console memory.
        hostDmacWriteReg(D1_QWC, 0);
        hostDmacWriteReg(D1_TADR, 0x0FFFFFF0u);
        // Writing CHCR comes last because its start bit, 0x100, sets the transfer going; 4 selects
        // chain mode and 1 the direction from memory.
        hostDmacWriteReg(D1_CHCR, 0x145);
    }
    EXPECT_EQ(trace.count("DMAC_BEISHandler(15): ra="), 1);
}

TEST_F(Display, TransfersAndVerticalBlanksTakeNothingFromThePools) {
    setNtsc();
    const int bytes = 256 * 1024;
    void* block = hostConsoleMemalign(16, bytes);
    ASSERT_NE(block, nullptr);
    sMEMX pool{};
    memxInitialize(&pool, block, bytes, 16);
    sMEMX* previous = pPS2Memx;
    // The pool in use is swapped for a private one whose free size can be compared; it must be put
    // back before the block it lies in is released.
    pPS2Memx = &pool;
    const int free = memxGetFreeMem(&pool);

    CRenderer::BeginScene();
    CDMA::TextureAddedToList(); // an armed marker with nothing queued
    CDMA::AddSpriteDrawTest(0, 0, 64, 64, 0, 0xFFFFFFFFu, 0);
    bVBlankFlipActive = 1;
    gbStartWillFlip = 1;
    CRenderer::FlushAll();
    for (int i = 0; i < 3; ++i) {
        hostVblankTick();
    }
    GfxDeviceTest::display().BlitAndFlip();
    bVBlankFlipActive = 0;
    gbDoVSync = 0;
    CRenderer::FlushAll();
    hostVblankTick();

    pPS2Memx = previous;
    EXPECT_EQ(memxGetFreeMem(&pool), free);
    memxRelease(&pool);
    hostConsoleFree(block);
}

} // namespace
