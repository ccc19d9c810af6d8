/*
 * Checks drawing into a texture, the screen-grab blur and the plasma generator on the software GS.
 * The RttOps tests queue work through the platform context, then flush or present it and compare
 * the logged register writes or the pixels left in GS memory. Queued writes reach the log only at
 * that point, so a test clears the log just before it. The Plasma tests need no context, but share
 * the global seed, which a test sets, directly or through a build, before it relies on exact
 * values.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Fx.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/TextureManager.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Gs/HostGs.h"
#include "ContextFixture.h"
#include "support/TraceRecorder.h"

namespace {

// A platform context on the software GS, with a 64 x 64 texture in map slot 5.
class RttOps : public PooledContextTestOf<> {
protected:
    void SetUp() override {
        PooledContextTestOf::SetUp();
        ctx_.BeginGfxTask();
        ASSERT_EQ(texture_.CreateEmpty(64, 64, 32, false, 1), 1);
        pPS2Context->MapSlots[5].texture = &texture_;
    }
    // The slot points at a member of this fixture, so it is emptied before the base tears down and
    // the texture dies. The blur flags are globals and would otherwise carry over into the next
    // test.
    void TearDown() override {
        pPS2Context->MapSlots[5].texture = nullptr;
        bRenderBlur = bGrabScreen = 0;
        PooledContextTestOf::TearDown();
    }
    std::vector<uint64_t> writesOf(int reg) const {
        std::vector<uint64_t> out;
        for (const HostGsRecord& r : log.gs) {
            if (r.kind == HostGsKind::Reg && r.reg == reg) {
                out.push_back(r.value);
            }
        }
        return out;
    }
    // An untextured sprite of one colour, in screen pixels.
    static void sprite(int x0, int y0, int x1, int y1, uint32_t rgba) {
        // With PRMODECONT at 1 the GS takes the drawing attributes from PRIM, with 0 from PRMODE;
        // it goes back to 0 after the sprite.
        gfxWriteGsReg(GS_PRMODECONT, 1);
        CDMA::AddSpriteDrawTest(x0, y0, x1, y1, 0xFFFFF, rgba, 0);
        gfxWriteGsReg(GS_PRMODECONT, 0);
    }
    static uint32_t areaPixel(int x, int y) {
        // The buffer width 4 counts units of 64 pixels, so rows are 256 wide; the mask keeps the
        // 24 colour bits.
        return gs().memory().read(GS_PSMCT24, uint32_t(iGRTTVRamAddr), 4, x, y) & 0xFFFFFF;
    }

    CPS2_Texture texture_;
};

TEST_F(RttOps, SlotsWithoutATextureAreRefused) {
    TraceRecorder trace;
    for (int slot : {6, 256, -2, 100000}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(ctx_.RTT_Create(slot, nullptr), 0);
        EXPECT_EQ(ctx_.RTT_PrepForRender(slot, nullptr), 0);
    }
    // Four slots times two calls, each reporting once.
    EXPECT_EQ(trace.count("no texture in map slot"), 8);
    EXPECT_EQ(pPS2Context->Viewport[2], 640.0f) << "the screen stays the target";
    log.clear();
    CRenderer::FlushAll();
    EXPECT_TRUE(writesOf(GS_FRAME_1).empty());
}

TEST_F(RttOps, DrawingGoesIntoTheSlotsTextureUntilTheFrameIsRestored) {
    // Cleared so that the zero expected at (120, 20) further down cannot be an old pixel.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 160; ++x) {
            gs().memory().write(GS_PSMCT24, uint32_t(iGRTTVRamAddr), 4, x, y, 0);
        }
    }
    ASSERT_EQ(ctx_.RTT_Create(5, nullptr), 1);
    EXPECT_EQ(texture_.mpManagedSlot, &sRTTSlot);
    EXPECT_EQ(texture_.mpHeader->width, 256);
    // Read before the target is switched, to compare with the FRAME write that ends the rendering.
    const uint64_t screen = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_FRAME_1];
    ASSERT_EQ(ctx_.RTT_PrepForRender(5, nullptr), 1);
    EXPECT_EQ(gRTTMapSlot, 5);
    EXPECT_EQ(pPS2Context->Viewport[2], 256.0f);
    EXPECT_EQ(pPS2Context->Viewport[3], 256.0f);
    sprite(10, 10, 40, 40, 0x20A0C0FFu);
    ASSERT_EQ(ctx_.RTT_EndRender(5, nullptr), 1);
    sprite(100, 10, 140, 40, 0xFF0000FFu);
    log.clear();
    const GsFrame f = present();

    // FRAME counts its base in 2048-word pages and the area address is in 64-word blocks, hence
    // the division by 32.
    const uint64_t area = uint64_t(iGRTTVRamAddr) / 32 | 4ull << 16 | uint64_t(GS_PSMCT24) << 24;
    const std::vector<uint64_t> frames = writesOf(GS_FRAME_1);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], area);
    EXPECT_EQ(frames[1], screen);
    // The sprite colour has red in its top byte, GS memory in its lowest: 0x20A0C0FF is read back
    // as 0xC0A020 once alpha is masked off.
    EXPECT_EQ(areaPixel(20, 20), 0xC0A020u);
    EXPECT_EQ(areaPixel(120, 20), 0u) << "drawn after the end goes to the screen";
    EXPECT_GT(f.at(120, 20) >> 16, 0xF0u);
    // Green and blue would be 0xA0 and 0xC0 here if the first sprite had reached the screen.
    EXPECT_LT(f.at(20, 20) & 0xFFFF, 0x10u);
}

// CopyBlur turns the grab request into a pending overlay, and rendering to texture stays refused
// from the request until the task ends.
TEST_F(RttOps, BlurGrabsTheScreenOnceAndOverlaysItTheNextFrame) {
    EXPECT_EQ(ps2_sys_IsRTTOK(), 1);
    bGrabScreen = 1;
    EXPECT_EQ(ps2_sys_IsRTTOK(), 0);
    ASSERT_EQ(ctx_.RTT_CopyBlur(), 1);
    EXPECT_EQ(bGrabScreen, 0);
    EXPECT_EQ(bRenderBlur, 1);
    EXPECT_EQ(bGDoGrab, 0);
    EXPECT_EQ(bUpdateRTT, 0);
    EXPECT_EQ(ps2_sys_IsRTTOK(), 0);
    log.clear();
    CRenderer::FlushAll();
    EXPECT_EQ(writesOf(GS_FRAME_1).front(),
              uint64_t(iGRTTVRamAddr) / 32 | 4ull << 16 | uint64_t(GS_PSMCT24) << 24);

    ASSERT_EQ(ctx_.RTT_RenderBlur(nullptr), 1);
    log.clear();
    CRenderer::FlushAll();
    // The low bits are the texture base, so the overlay samples the same memory the grab made its
    // target.
    EXPECT_EQ(writesOf(GS_TEX0_1), std::vector<uint64_t>{uint64_t(iGRTTVRamAddr) | 0x620110000ull});
    const std::vector<uint64_t> colours = writesOf(GS_RGBAQ);
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(uint32_t(colours[0]), 0x2830CFA0u);
    const std::vector<uint64_t> corners = writesOf(GS_XYZ2);
    ASSERT_EQ(corners.size(), 2u);
    // The 640 x 448 screen is centred on 2048 in 1/16 pixel units, so the far corner is x = 2367 *
    // 16, y = 2271 * 16.
    EXPECT_EQ(corners[1], gsXyz((2048 - 320 + 639) * 16, (2048 - 224 + 447) * 16, 0xFFFF6));
    ctx_.EndGfxTask();
    EXPECT_EQ(ps2_sys_IsRTTOK(), 1);
}

// 64-bit FNV-1a: the xor comes before the multiply, and the order of the bytes matters.
uint64_t fnv(const std::vector<uint8_t>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h = (h ^ b) * 1099511628211ull;
    }
    return h;
}

TEST(Plasma, RandomIsTheSampleGeneratorScaledIntoItsRange) {
    _rtt_PlasmaSeed = 1;
    std::vector<int> got;
    for (int i = 0; i < 6; ++i) {
        got.push_back(plasmaRandom(0, 99));
    }
    // The first draw from seed 1 is 1103515245 + 0x3039 = 1103527590, about 0.514 of 2^31, which
    // gives 51 out of 100 values.
    EXPECT_EQ(got, (std::vector<int>{51, 17, 30, 53, 94, 17}));
    for (int i = 0; i < 1000; ++i) {
        const int r = plasmaRandom(-7, 7);
        ASSERT_GE(r, -7);
        ASSERT_LE(r, 7);
    }
    // The seed whose next draw is 0x7FFFFFFF: scaled, it reaches hi + 1.
    _rtt_PlasmaSeed = 0x8DBDBB1Eu;
    EXPECT_EQ(plasmaRandom(0, 0), 0);
    // Confirms that the chosen seed really produced the extreme draw; otherwise the check above
    // would prove nothing.
    EXPECT_EQ(_rtt_PlasmaSeed, 0x7FFFFFFFu);
}

// Zero marks a pixel as not yet set, which is why the clamp starts at 1: a stored 0 could be
// overwritten later.
TEST(Plasma, PixelsAreSetOnlyOnceAndClampedAboveZero) {
    uint8_t buf[4] = {0, 9, 0, 0};
    plasmaSetPix8(buf, 2, 1, 0, 200);
    plasmaSetPix8(buf, 2, 0, 1, 200);
    EXPECT_EQ(plasmaGetPix8(buf, 2, 1, 0), 9);
    EXPECT_EQ(plasmaGetPix8(buf, 2, 0, 1), 200);
    EXPECT_EQ(plasmaClamp(-5), 1);
    EXPECT_EQ(plasmaClamp(0), 1);
    EXPECT_EQ(plasmaClamp(300), 255);
    // In 2 x 2 every midpoint is a corner: zeros are filled, the rest kept, no recursion.
    // The last corner is no midpoint.
    for (unsigned amplitude : {0u, 1000u}) {
        // The midpoints round down to (0, 0), (1, 0) and (0, 1), indices 0, 1 and 2, so index 3 is
        // not touched.
        uint8_t two[4] = {0, 255, 0, 7};
        _rtt_PlasmaSeed = 3;
        plasmaSubDivide(two, 2, amplitude, 0, 0, 1, 1);
        EXPECT_GE(two[0], 1);
        EXPECT_EQ(two[1], 255);
        EXPECT_GE(two[2], 1);
        EXPECT_EQ(two[3], 7);
        // Only two pixels are filled, yet all four edge midpoints draw: a pixel already set still
        // uses up a random number, at either amplitude.
        EXPECT_EQ(_rtt_PlasmaSeed, [] {
            uint32_t s = 3;
            for (int i = 0; i < 4; ++i) {
                s = s * 1103515245u + 0x3039u;
            }
            return s;
        }()) << "four draws, none for the centre";
    }
}

TEST(Plasma, ABuildIsFixedByItsSeed) {
    std::vector<uint8_t> a(64 * 48, 0xEE), b(64 * 48, 0xEE);
    plasmaBuild(a.data(), 64, 48, 1234, 64);
    plasmaBuild(b.data(), 64, 48, 1234, 64);
    EXPECT_EQ(a, b);
    // The last corner is never a midpoint: it keeps its start value, 0 or 255.
    EXPECT_TRUE(a.back() == 0 || a.back() == 255);
    // A zero here would be a pixel the subdivision never reached.
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        ASSERT_GE(a[i], 1) << i;
    }
    // Pins the exact picture: a change in the order of draws or in the rounding would show up
    // here.
    EXPECT_EQ(fnv(a), 9997006577119533788ull);
    plasmaBuild(b.data(), 64, 48, 1235, 64);
    EXPECT_NE(a, b);

    TraceRecorder trace;
    uint8_t none[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The buffer holds four bytes, so a bad size has to be refused before anything is written.
    plasmaBuild(none, 0, 4, 1, 64);
    plasmaBuild(none, 4, -1, 1, 64);
    plasmaBuild(none, 70000, 1, 1, 64);
    EXPECT_EQ(none[0], 0xEE);
    EXPECT_EQ(trace.count("refused"), 3);
}

} // namespace
