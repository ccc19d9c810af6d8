/*
 * Checks what CRenderer adds to the VIF list and what picture comes out. The packet tests note the
 * write position, make a call and compare the words added since; the others look at vector unit 1
 * memory or at pixels of a presented frame. Viewport and render mode are static state that
 * outlasts a call, and a repeated viewport is skipped, so what a call writes depends on the calls
 * before it.
 */
#include "CORE/Gfx/PS2/Renderer.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "Host/Gs/HostGs.h"
#include "Host/Vu/Vu.h"
#include "support/GfxDevice.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t DATA = HOST_MAINMEM_BASE + 0x00600000u;
using QW = std::vector<uint32_t>;

uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class Renderer : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        setNtsc();
        CRenderer::BeginScene();
        gbDoVSync = 0;
    }
    static uint32_t mark() { return CDMA::mpCurrVifList->mWrite; }
    // Works only while the list that was current at the mark still is, since the mark is
    // subtracted from the present write address. The distance is in bytes, hence the division by
    // 4.
    static QW since(uint32_t m) {
        const uint32_t* p = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(m)));
        return QW(p, p + (CDMA::mpCurrVifList->mWrite - m) / 4);
    }
};

TEST_F(Renderer, InitLoadsTheViewportIntoVectorUnitOne) {
    const float* q = hostVu(1).qf(0);
    // Half the width, and half the height negated because screen Y runs downwards. With the
    // translation below, depth -1 to 1 becomes 1048576 down to 0.
    EXPECT_EQ(QW({bits(q[0]), bits(q[1]), bits(q[2]), bits(q[3])}),
              QW({bits(320.0f), bits(-224.0f), bits(-524288.0f), bits(1.0f)}));
    q = hostVu(1).qf(1);
    EXPECT_EQ(QW({bits(q[0]), bits(q[1]), bits(q[2]), bits(q[3])}),
              QW({bits(2048.0f), bits(2048.0f), bits(524288.0f), 0u}));
    EXPECT_EQ(CRenderer::miScreenWidth, 640);

    // A 16-bit Z buffer gives the shallow depth scale.
    TraceRecorder trace;
    GfxDeviceTest::display().SetScreenMode(640, 448, 2, 640, 448, 2, 50, 1, 2, 0);
    EXPECT_EQ(hostVu(1).qf(0)[2], -2048.0f);
    EXPECT_EQ(hostVu(1).qf(1)[2], 2048.0f);
    EXPECT_TRUE(trace.contains("     e88 ,     12f0 ,     1a88"));
}

TEST_F(Renderer, TriangleListsGoInBatchesOfSeventyTwo) {
    auto* pos = static_cast<SVertex3*>(hostPtr(DATA));
    auto* uv = static_cast<SUV*>(hostPtr(DATA + 0x1000));
    const uint32_t P = DATA, U = DATA + 0x1000, C = hostAddr(aGColours);
    const uint32_t scale = bits(1.0f / 4.0f);
    uint32_t m = mark();
    CRenderer::DrawTriList(pos, uv, nullptr, 150, 4.0f);
    // Batch header: the vertex count with the end-of-packet bit, then primitive 3, a triangle
    // list, with three registers per vertex.
    auto prim = [&](uint32_t n) {
        return QW{0x10000001, 0, 0x01000404, 0x6C01800D, n | 0x8000u, 3u << 15 | 0x30004000u,
                  scale,      0};
    };
    // Without a colour array the batches all point at the start of aGColours. The unpack count is
    // rounded up to a multiple of four, so 6 vertices ask for 8, and their 24 bytes take 2 whole
    // quadwords.
    auto colours = [&](uint32_t n) {
        return QW{0x30000000u | (4 * n + 15) / 16, C, 0x01000103,
                  0x6E00C00Fu | ((n + 3) & ~3u) << 16};
    };
    // Positions take 12 bytes and texture coordinates 4, so the second batch starts at P + 864 and
    // U + 288. The cycle code 0x01000103 fills one quadword in three, which interleaves
    // coordinates, colours and positions from 0xE, 0xF and 0x10. The closing 0x14000000 starts the
    // vector program, so it has to follow the data.
    auto verts = [&](uint32_t n, uint32_t first) {
        return QW{0x30000000u | (12 * n + 15) / 16,
                  P + 12 * first,
                  0x01000103,
                  0x68008010u | n << 16,
                  0x30000000u | (4 * n + 15) / 16,
                  U + 4 * first,
                  0x01000103,
                  0x7500800Eu | n << 16,
                  0x10000000,
                  0,
                  0x14000000,
                  0};
    };
    QW expected;
    for (const QW& part :
         {prim(72), colours(72), verts(72, 0), prim(72), colours(72), verts(72, 72)}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    for (const QW& part : {prim(6), colours(6), verts(6, 144)}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(since(m), expected);

    // Nothing to draw: at most the batch header.
    m = mark();
    CRenderer::DrawTriList(pos, uv, nullptr, 0, 1.0f);
    EXPECT_EQ(since(m), QW{});
    // Nor without positions or texture coordinates: no batch refers to address 0.
    CRenderer::DrawTriList(nullptr, uv, nullptr, 150, 1.0f);
    CRenderer::DrawTriList(pos, nullptr, nullptr, 150, 1.0f);
    EXPECT_EQ(since(m), QW{});
    CRenderer::SetRenderMode(eRM_StripTexClip);
    CRenderer::DrawTriList(pos, uv, nullptr, 0, 1.0f);
    // m still dates from before the empty draws, so the mode change and the empty strip draw add
    // one header between them.
    EXPECT_EQ(since(m), (QW{0x10000001, 0, 0x01000404, 0x6C01800C, 89, 0, 0, 0}));
    CRenderer::SetRenderMode(eRM_TexClip);
    bUploadFlags = 0;
}

TEST_F(Renderer, RepeatedViewportsWriteNothing) {
    uint32_t m = mark();
    CRenderer::SetScaleTranslate(0, 0, 640, 448, 0.0f); // as Init left it
    EXPECT_EQ(mark(), m);
    CRenderer::SetScaleTranslate(10, 20, 320, 224, 1.0f);
    // The scale is half the size. The viewport's middle, 10 + 160 = 170, lies 150 left of the
    // screen's 320, so X moves to 2048 - 150 = 1898. The depth argument 1.0 adds 1000 to 524288.
    EXPECT_EQ(since(m), (QW{0x10000002, 0, 0x01000404, 0x6C028000, bits(160.0f), bits(-112.0f),
                            bits(-525288.0f), bits(1.0f), bits(10 + 2048 - 160.0f),
                            bits(20 + 2048 - 112.0f), bits(525288.0f), 0}));
    EXPECT_EQ(bUploadFlags & UPLOAD_SCALETRANS, UPLOAD_SCALETRANS);
    m = mark();
    CRenderer::SetScaleTranslate(10, 20, 320, 224, 1.0f);
    EXPECT_EQ(mark(), m);
}

TEST_F(Renderer, LightColoursAreTruncatedClampedAndPacked) {
    CRenderer::vMaterialRGBAmbColour = {0.5f, 0.25f, 1.0f};
    CRenderer::vMaterialRGBDiffColour = {1.0f, 0.5f, 2.0f};
    CRenderer::fGMaterialAlpha = 100.0f;
    CRenderer::aLights[0] = {{0.1f, 0.2f, 0.3f}, {130.6f, 100.0f, -3.0f}, 1.0f};
    CRenderer::aLights[1] = {{0.4f, 0.5f, 0.6f}, {64.0f, 64.9f, 10.0f}, 1.0f};
    CRenderer::aLights[2] = {{0.7f, 0.8f, 0.9f}, {-5.0f, 254.0f, 1.9f}, 1.0f};
    CRenderer::aLights[3] = {{1.0f, 1.1f, 1.2f}, {1.0f, 1.0f, 1.0f}, 1.0f};
    const uint32_t m = mark();
    CRenderer::ForceFlushLights();
    const QW w = since(m);
    ASSERT_EQ(w.size(), 28u);
    EXPECT_EQ(QW(w.begin(), w.begin() + 4), (QW{0x10000006, 0, 0x01000404, 0x6C068006}));
    EXPECT_EQ(QW(w.begin() + 4, w.begin() + 8),
              (QW{bits(127.5f), bits(63.75f), bits(255.0f), bits(100.0f)}));
    // Words of lights 0 and 2, then 1 and 3: light 0 | light 2 << 8 per channel.
    EXPECT_EQ(QW(w.begin() + 8, w.begin() + 12),
              (QW{127, 50 | 127 << 8, 0 | 3 << 8, bits(127.0f)}));
    EXPECT_EQ(QW(w.begin() + 12, w.begin() + 16),
              (QW{64 | 1 << 8, 32, 20 | 2 << 8, bits(32512.0f)}));
    // Directions go out transposed: this quadword holds the X of all four lights, and the last one
    // their Z.
    EXPECT_EQ(QW(w.begin() + 16, w.begin() + 20),
              (QW{bits(0.1f), bits(0.4f), bits(0.7f), bits(1.0f)}));
    EXPECT_EQ(QW(w.begin() + 24, w.begin() + 28),
              (QW{bits(0.3f), bits(0.6f), bits(0.9f), bits(1.2f)}));
}

TEST_F(Renderer, ATriangleListReachesTheScreen) {
    ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
    CPS2_RenderState::SetRenderState(RS_PRMODE_TME, 0);
    // Texture mapping has to be off in the list ahead of the triangle, so that its pixels show the
    // vertex colours alone.
    CPS2_RenderState::FlushChanges();
    auto* pos = static_cast<SVertex3*>(hostPtr(DATA));
    auto* uv = static_cast<SUV*>(hostPtr(DATA + 0x1000));
    auto* col = static_cast<unsigned*>(hostPtr(DATA + 0x2000));
    std::memset(hostPtr(DATA), 0, 0x3000);
    pos[0] = {-0.5f, -0.5f, 0.0f};
    pos[1] = {0.5f, -0.5f, 0.0f};
    pos[2] = {0.0f, 0.5f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        col[i] = 0x80C04020u; // bytes R 0x20, G 0x40, B 0xC0, A 0x80
    }
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CRenderer::SetRenderMode(eRM_TexClipLight);
    CRenderer::SetRenderMode(eRM_TexClip);
    CRenderer::SetScaleTranslate(0, 0, 640, 448, 1.0f);
    CRenderer::SetLocalToScreenMatrix(const_cast<float*>(identity));
    CRenderer::DrawTriList(pos, uv, col, 3, 1.0f);
    const GsFrame f = present();
    // The corners land at (160, 336), (480, 336) and (320, 112), so (320, 260) is inside and (320,
    // 60) is above the tip.
    const uint32_t in = f.at(320, 260), out = f.at(320, 60);
    EXPECT_NEAR(static_cast<int>(in >> 16 & 0xFF), 0x20, 12);
    EXPECT_NEAR(static_cast<int>(in >> 8 & 0xFF), 0x40, 12);
    EXPECT_NEAR(static_cast<int>(in & 0xFF), 0xC0, 12);
    EXPECT_EQ(out, 0u);
    // The whole frame, as this pipeline draws it today.
    EXPECT_EQ(gsFrameHash(f), 9066703456101390396ull);
}

TEST_F(Renderer, TheFirstFrameDrawsWhereEveryLaterOneDoes) {
    ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
    CPS2_RenderState::SetRenderState(RS_PRMODE_TME, 0);
    CPS2_RenderState::FlushChanges();
    auto* pos = static_cast<SVertex3*>(hostPtr(DATA));
    std::memset(hostPtr(DATA), 0, 0x3000);
    pos[0] = {-0.5f, -0.5f, 0.0f};
    pos[1] = {0.5f, -0.5f, 0.0f};
    pos[2] = {0.0f, 0.5f, 0.0f};
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto frame = [&] {
        // On the first call this is the viewport Init left, so nothing is sent and the triangle
        // relies on the values already in vector memory. After the change to depth 8.0 below, the
        // same call has to send them again.
        CRenderer::SetScaleTranslate(0, 0, 640, 448, 0.0f);
        CRenderer::SetLocalToScreenMatrix(const_cast<float*>(identity));
        CRenderer::DrawTriList(pos, static_cast<SUV*>(hostPtr(DATA + 0x1000)), nullptr, 3, 1.0f);
        return present();
    };
    const GsFrame first = frame();
    // The constant colour 0x80808080.
    EXPECT_NEAR(static_cast<int>(first.at(320, 260) >> 8 & 0xFF), 0x80, 12);
    EXPECT_EQ(first.at(320, 60), 0u);
    // A viewport change and back, as the frame's transparent pass makes: the same picture.
    CRenderer::BeginScene();
    CRenderer::SetScaleTranslate(0, 0, 640, 448, 8.0f);
    EXPECT_EQ(gsFrameHash(frame()), gsFrameHash(first));
}

} // namespace
