/*
 * Checks the exact words that CDMA's 2D drawing calls append to the current display list and, in
 * the last test, the GS register writes that result when the list is run. SetUp opens a list and
 * marks the write address; a test draws, then compares what was written since the mark with
 * quadwords built by hand. CDMA and the render state are globals, so tests call SetUp again in
 * mid-body to get known values and a fresh mark.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Memory/HostMemory.h"
#include "support/GfxPipeline.h"

namespace {

constexpr uint32_t AREA = HOST_MAINMEM_BASE + 0x00400000u;
constexpr uint32_t DATA = HOST_MAINMEM_BASE + 0x00600000u;

using QW = std::vector<uint32_t>;

// Screen origin in GS coordinates for 640 x 448.
constexpr uint32_t X0 = (2048 - 320) * 16, Y0 = (2048 - 224) * 16;
constexpr uint32_t ONE = 0x3F800000u;

// GIF tag words of a PACKED tag with EOP and PRE.
QW gif(uint32_t nloop, uint32_t prim, uint32_t nreg, uint64_t regs) {
    // EOP is bit 15 of the first word and PRE bit 14 of the second, followed by the primitive from
    // bit 15 and the register count from bit 28. regs holds four bits per register, lowest first:
    // 0x412412 is ST, RGBAQ, XYZF2, twice over. gif(1, 14, 4, 0x4141) starts with 0x8001 and
    // 0x40074000.
    return {nloop | 0x8000u, 1u << 14 | prim << 15 | nreg << 28, static_cast<uint32_t>(regs),
            static_cast<uint32_t>(regs >> 32)};
}
QW cat(std::initializer_list<QW> parts) {
    QW r;
    for (const QW& p : parts) {
        r.insert(r.end(), p.begin(), p.end());
    }
    return r;
}
// Takes n quadwords from quadword qw on. Nothing is range-checked, so assert the size before
// slicing.
QW sub(const QW& w, size_t qw, size_t n) {
    return QW(w.begin() + static_cast<long>(4 * qw), w.begin() + static_cast<long>(4 * (qw + n)));
}

class Dma2D : public GfxPipelineTest {
protected:
    void SetUp() override {
        GfxPipelineTest::SetUp();
        CDMA::CreateLists(hostPtr(AREA));
        CDMA::mpPrevVifList = nullptr;
        CDMA::meMode = eRM_TexClip;
        // Cleared so that InitDisplayList opens a list; while one is open it changes nothing.
        bGDMAInited = 0;
        bGDMAMaskSent = 1;
        gbDoVSync = 0;
        bUploadFlags = 0;
        iG_GSPrimReg = 0x58; // TME set
        uGCurrentAlpha1 = 0;
        // Left, top, right and bottom become 0, 0, 640, 448, the rectangle that the sprite list
        // tests treat as already in force.
        for (int i = 0; i < 4; ++i) {
            iaGScissor[i] = i == 2 ? 640 : i == 3 ? 448 : 0;
        }
        CRenderer::miScreenWidth = 640;
        CRenderer::miScreenHeight = 448;
        CDMA::InitDisplayList();
        // Taken after the opening, which writes quadwords of its own, so that written() begins
        // with the first call under test.
        mark_ = CDMA::mpCurrVifList->mWrite;
    }
    // Addresses count bytes, hence the division by 4. The result holds only while the marked list
    // is still the current one; after a switch the two addresses belong to different lists.
    QW written() const {
        const CDMAListVif& l = *CDMA::mpCurrVifList;
        const uint32_t* p = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(mark_)));
        return QW(p, p + (l.mWrite - mark_) / 4);
    }
    uint32_t mark_ = 0;
};

uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

s_ps22dlist_sprite sprite(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint32_t colour,
                          uint32_t group = 0) {
    s_ps22dlist_sprite s{};
    s.x0 = x0, s.x1 = x1, s.y0 = y0, s.y1 = y1;
    s.u0 = 0.25f, s.v0 = 0.5f, s.u1 = 0.75f, s.v1 = 1.0f;
    s.colour = colour;
    s.mapGroup = group;
    return s;
}

TEST_F(Dma2D, ListSpritesHalveColoursAndCarrySTWhenTextured) {
    // Red is the top byte: 0xFF8000FF is 255, 128, 0, 255, halved to 127, 64, 0, 127. Positions
    // have four fraction bits, so x 10 becomes X0 + 160.
    const s_ps22dlist_sprite s = sprite(0, 0, 10, 20, 0xFF8000FFu);
    iG_GSPrimReg = 0x48; // no TME
    CDMA::Add2DListSpritesToBuffer(&s, 1);
    const QW rgba = {127, 64, 0, 127};
    EXPECT_EQ(written(), cat({{0x10000005, 0, VIFC_FLUSHE, VIFC_DIRECT | 5},
                              gif(1, 14, 4, 0x4141),
                              rgba,
                              {X0, Y0, 0, 0},
                              rgba,
                              {X0 + 160, Y0 + 320, 0, 0}}));

    // Brings back the textured 0x58. The primitive goes from 14 to 30 and each corner gains an ST
    // quadword, so the total is 1 + 1 + 2 * 3 = 8.
    SetUp();
    CDMA::Add2DListSpritesToBuffer(&s, 1);
    const QW w = written();
    ASSERT_EQ(w.size(), 4u * 8);
    EXPECT_EQ(sub(w, 0, 2),
              cat({{0x10000007, 0, VIFC_FLUSHE, VIFC_DIRECT | 7}, gif(1, 30, 6, 0x412412)}));
    EXPECT_EQ(sub(w, 2, 1), (QW{bits(0.25f), bits(0.5f), ONE, 0}));
    EXPECT_EQ(sub(w, 5, 1), (QW{bits(0.75f), bits(1.0f), ONE, 0}));

    // An empty list still sends its header.
    SetUp();
    CDMA::Add2DListSpritesToBuffer(&s, 0);
    EXPECT_EQ(written(),
              cat({{0x10000001, 0, VIFC_FLUSHE, VIFC_DIRECT | 1}, gif(0, 30, 6, 0x412412)}));
}

// Sprites 0 and 2 are in group 7, so the loop count has to be 2 whatever count the caller passes.
TEST_F(Dma2D, PerMapSpritesEmitOnlyTheirGroup) {
    const s_ps22dlist_sprite s[3] = {sprite(1, 0, 2, 0, 0, 7), sprite(3, 0, 4, 0, 0, 8),
                                     sprite(5, 0, 6, 0, 0, 7)};
    iG_GSPrimReg = 0;
    for (int passed : {2, 5}) { // a wrong count from the caller does not change the header
        SetUp();
        // Has to follow SetUp, which sets the textured 0x58. Untextured sprites take four
        // quadwords each.
        iG_GSPrimReg = 0;
        CDMA::Add2DListSpritesToBufferPerMap(s, 3, 7, passed);
        const QW w = written();
        ASSERT_EQ(w.size(), 4u * (2 + 8)) << passed;
        EXPECT_EQ(sub(w, 1, 1), gif(2, 14, 4, 0x4141));
        // Quadwords 3 and 7 hold the first corners of the two matching sprites: x 1 gives 16 and x
        // 5 gives 80. The sprite at x 3 is absent.
        EXPECT_EQ(w[4 * 3], X0 + 16);
        EXPECT_EQ(w[4 * 7], X0 + 80);
    }
}

TEST_F(Dma2D, TrispritesAreTwoTrianglesPerQuad) {
    s_ps22dlist_trisprite t{};
    for (int c = 0; c < 4; ++c) {
        // With x equal to the corner index, the positions reveal the corner order: 0, 48, 16, 48,
        // 16, 32 divided by 16 is 0, 3, 1 and then 3, 1, 2. The two triangles share the edge
        // between corners 1 and 3.
        t.x[c] = static_cast<int16_t>(c);
        t.y[c] = static_cast<int16_t>(10 * c);
        t.uv[c][0] = static_cast<float>(c);
    }
    t.colour = 0x804020FFu;
    CDMA::Add2DListTrispritesToBuffer(&t, 1);
    const QW w = written();
    ASSERT_EQ(w.size(), 4u * (2 + 18));
    EXPECT_EQ(sub(w, 0, 2),
              cat({{0x10000013, 0, VIFC_FLUSHE, VIFC_DIRECT | 19}, gif(2, 27, 9, 0x412412412)}));
    std::vector<uint32_t> xs, ss;
    for (int v = 0; v < 6; ++v) {
        // After the two header quadwords each vertex takes three: ST, colour, position.
        ss.push_back(w[4 * (2 + 3 * v)]);
        xs.push_back(w[4 * (4 + 3 * v)] - X0);
    }
    EXPECT_EQ(xs, (std::vector<uint32_t>{0, 48, 16, 48, 16, 32}));
    EXPECT_EQ(ss[1], bits(3.0f));
    EXPECT_EQ(sub(w, 3, 1), (QW{64, 32, 16, 127}));
}

// Unlike the sprite lists, these calls send colour bytes unhalved. SetUp leaves the texture bit
// set in iG_GSPrimReg, yet neither primitive here carries it and no ST quadwords are expected.
TEST_F(Dma2D, AntiAliasedTrianglesAndLinesKeepTheirColours) {
    s_ps22dlist_triangle t{{0, 1, 2}, {3, 4, 5}, {0xFF8000FFu, 0x01020304u, 0x10203040u}};
    CDMA::AddTriDrawAAWithAlphaList(&t, 1);
    QW w = written();
    ASSERT_EQ(w.size(), 4u * 8);
    EXPECT_EQ(sub(w, 0, 2),
              cat({{0x10000007, 0, VIFC_FLUSHE, VIFC_DIRECT | 7}, gif(1, 0xCB, 6, 0x414141)}));
    EXPECT_EQ(sub(w, 2, 2), (QW{255, 128, 0, 255, X0, Y0 + 48, 0, 0}));
    EXPECT_EQ(sub(w, 4, 1), (QW{1, 2, 3, 4}));

    SetUp();
    s_ps22dlist_line l{1, 2, 3, 4, 0xFF8000FFu, 0x11223344u};
    CDMA::AddDrawForegroundLineList(&l, 1);
    w = written();
    EXPECT_EQ(w, cat({{0x10000005, 0, VIFC_FLUSHE, VIFC_DIRECT | 5},
                      gif(1, 0xC9, 4, 0x4141),
                      {255, 128, 0, 255},
                      {X0 + 16, Y0 + 32, 0, 0},
                      {0x11, 0x22, 0x33, 0x44},
                      {X0 + 48, Y0 + 64, 0, 0}}));
}

TEST_F(Dma2D, SingleTriangleAndSprite) {
    // The three depths differ, but the last vertex is expected at 99 too: the first depth serves
    // the whole triangle.
    const int x[3] = {0, 1, 2}, y[3] = {5, 6, 7}, z[3] = {99, 1, 2};
    const uint32_t c[3] = {0xFF8000FFu, 0x01020304u, 0x05060708u};
    // A pending mode change makes the call write a two-quadword batch header ahead of its own
    // eight.
    bUploadFlags = UPLOAD_MODE;
    CDMA::AddTriDrawTest(x, y, z, nullptr, c, 0, 0);
    QW w = written();
    ASSERT_EQ(w.size(), 4u * (2 + 8));
    EXPECT_EQ(w[4 * 1], 465u); // the batch header came first
    EXPECT_EQ(sub(w, 2, 4), cat({{0x10000007, 0, VIFC_FLUSHE, VIFC_DIRECT | 7},
                                 gif(1, 11, 6, 0x515151),
                                 {255, 128, 0, 255},
                                 {X0, Y0 + 80, 99, 0}}));
    EXPECT_EQ(sub(w, 9, 1), (QW{X0 + 32, Y0 + 112, 99, 0}));

    SetUp();
    // SetUp cleared the upload flags, so no batch header comes first. The wait is FLUSH here and
    // FLUSHE for the triangle; FLUSH also waits for GIF transfers, not just for the VU1 program.
    CDMA::AddSpriteDrawTest(0, 0, 640, 448, 5, 0xFF8000FFu, 0);
    EXPECT_EQ(written(), cat({{0x10000007, 0, VIFC_FLUSH, VIFC_DIRECT | 7},
                              gif(1, 6, 6, 0x512512),
                              {0, 0, ONE, 0},
                              {255, 128, 0, 255},
                              {X0, Y0, 5, 0},
                              {ONE, ONE, ONE, 0},
                              {255, 128, 0, 255},
                              {X0 + 640 * 16, Y0 + 448 * 16, 5, 0}}));
}

// Corner c gets x = c, y = 2c, depth 0x100 * (c + 1) and s = c, so a position quadword identifies
// its corner.
SSprite quad(int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) {
    SSprite s{};
    for (int c = 0; c < 4; ++c) {
        s.x[c] = c;
        s.y[c] = 2 * c;
        s.z[c] = 0x100u * static_cast<uint32_t>(c + 1);
        s.s[c] = static_cast<float>(c);
    }
    s.scissor[0] = sx0, s.scissor[1] = sy0, s.scissor[2] = sx1, s.scissor[3] = sy1;
    s.colour = 0xFF8000FFu;
    return s;
}

TEST_F(Dma2D, SpriteListSetsScissorOnlyWhenItChanges) {
    // Sharing the current scissor: no blocks at all.
    const SSprite same[2] = {quad(0, 0, 640, 448), quad(0, 0, 640, 448)};
    iG_GSPrimReg = 0;
    CDMA::AddSpritesToBuffer(same, 2);
    QW w = written();
    // Each sprite takes two quadwords for the opening wait, a DMA tag, a GIF tag, eight for the
    // corners and a closing FLUSH. DIRECT covers nine of the ten quadwords counted by the second
    // DMA tag, because the tenth holds VIF codes.
    ASSERT_EQ(w.size(), 4u * 2 * 13);
    EXPECT_EQ(sub(w, 0, 4), cat({{0x10000001, 0, VIFC_FLUSHE, VIFC_NOP},
                                 {VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_NOP},
                                 {0x1000000A, 0, VIFC_NOP, VIFC_DIRECT | 9},
                                 gif(1, 12, 8, 0x41414141)}));
    // Corners 0, 3, 1, 2 with their depth words.
    EXPECT_EQ(sub(w, 5, 1), (QW{X0, Y0, 0x100, 0}));
    EXPECT_EQ(sub(w, 7, 1), (QW{X0 + 48, Y0 + 96, 0x400, 0}));
    EXPECT_EQ(sub(w, 4, 1), (QW{127, 64, 0, 127}));
    EXPECT_EQ(sub(w, 12, 1), (QW{VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_NOP}));

    // Its own scissor: a SCISSOR_1 block before it and the full screen restored after.
    SetUp();
    const SSprite own = quad(10, 20, 30, 40);
    CDMA::AddSpritesToBuffer(&own, 1);
    w = written();
    // SetUp turned texturing on again, so four ST quadwords raise the sprite from 13 to 17,
    // between two scissor blocks of 5.
    ASSERT_EQ(w.size(), 4u * (5 + 17 + 5));
    EXPECT_EQ(sub(w, 3, 1), (QW{10 | 30u << 16, 20 | 40u << 16, GS_SCISSOR_1, 0}));
    EXPECT_EQ(sub(w, 8, 1), gif(1, 28, 12, 0x412412412412ull));
    EXPECT_EQ(sub(w, 9, 1), (QW{0, 0, ONE, 0}));
    EXPECT_EQ(sub(w, 22 + 3, 1), (QW{0 | 640u << 16, 0 | 448u << 16, GS_SCISSOR_1, 0}));
    // The sprite's rectangle must not stay recorded as current, since the full screen is back in
    // force after the call.
    EXPECT_EQ(iaGScissor[2], 640);
}

TEST_F(Dma2D, LongSpriteListNeverRunsPastTheListEnd) {
    // The up-front check asks for 2 + 8 quadwords a sprite; each takes 13.
    std::vector<SSprite> many(10, quad(0, 0, 640, 448));
    iG_GSPrimReg = 0;
    CDMAListVif* full = CDMA::mpCurrVifList;
    // Leaves room for 121 quadwords: more than the 100 that 2 + 8 per sprite adds up to, less than
    // the 130 needed. At most nine sprites fit, so the call has to change lists partway.
    full->mWrite = full->mEnd - (10 * 10 + 21) * 16;
    const uint32_t from = full->mWrite;
    log.setSnapshots(false);
    CDMA::AddSpritesToBuffer(many.data(), 10);
    EXPECT_LE(full->mWrite, full->mEnd);
    ASSERT_NE(CDMA::mpCurrVifList, full);
    // Every sprite is in one list or the other, whole.
    const QW tag = gif(1, 12, 8, 0x41414141);
    // Counts sprites by their GIF tag between two list addresses. A total below 10 means one was
    // lost at the switch, above 10 that one was sent twice.
    auto sprites = [&](uint32_t a, uint32_t b) {
        const uint32_t* p = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(a)));
        int n = 0;
        for (uint32_t q = 0; q < (b - a) / 16; ++q) {
            n += QW(p + 4 * q, p + 4 * q + 4) == tag;
        }
        return n;
    };
    const CDMAListVif& now = *CDMA::mpCurrVifList;
    EXPECT_EQ(sprites(from, full->mWrite) + sprites(now.mStart, now.mWrite), 10);
}

TEST_F(Dma2D, SpecialVisionZClearAndBlit) {
    CDMA::DrawSpecialVision(640, 448);
    // The ALPHA_1 block must not be repeated here. This sprite starts at quadword 11, so quadword
    // 16 is its far corner.
    CDMA::DrawSpecialVision(320, 224);
    QW w = written();
    // One ALPHA_1 block (5 quadwords), then two sprites of 6.
    ASSERT_EQ(w.size(), 4u * (5 + 6 + 6));
    EXPECT_EQ(sub(w, 3, 1), (QW{129, 0, GS_ALPHA_1, 0}));
    EXPECT_EQ(sub(w, 5, 4), cat({{0x10000005, 0, VIFC_FLUSH, VIFC_DIRECT | 5},
                                 gif(1, 0x46, 4, 0x5151),
                                 {255, 0, 192, 255},
                                 {X0, Y0, 0, 0}}));
    EXPECT_EQ(sub(w, 16, 1), (QW{X0 + 320 * 16, Y0 + 224 * 16, 0, 0}));

    SetUp();
    // The last two arguments are a size, not a corner: 10 + 30 and 20 + 40 put the far corner at
    // 40, 60.
    CDMA::ClearZBuffer(10, 20, 30, 40);
    w = written();
    ASSERT_EQ(w.size(), 4u * (5 + 6));
    EXPECT_EQ(sub(w, 3, 1), (QW{0x32001, 0, GS_TEST_1, 0}));
    EXPECT_EQ(sub(w, 6, 1), gif(1, 6, 4, 0x5151));
    EXPECT_EQ(sub(w, 10, 1), (QW{X0 + 40 * 16, Y0 + 60 * 16, 0, 0}));

    // Blit: CLAMP_1 region over the screen, three referenced packets, then the reset.
    SetUp();
    sceGifTag* p = static_cast<sceGifTag*>(hostPtr(DATA));
    std::memset(static_cast<void*>(p), 0, 0x100);
    // Each packet is its tag plus NLOOP quadwords, here 3, 1 and 2, back to back at offsets 0, 48
    // and 64. The list refers to them by address, so they must stay in place until it has been
    // read.
    p[0].NLOOP = 2, p[3].NLOOP = 0, p[4].NLOOP = 1;
    CDMA::AddBlitToBuffer(&p[0], &p[3], &p[4]);
    w = written();
    ASSERT_EQ(w.size(), 4u * (5 + 3 + 6));
    EXPECT_EQ(sub(w, 3, 1), (QW{2 | 2 << 2 | 640u << 14, 448u << 2, GS_CLAMP_1, 0}));
    EXPECT_EQ(sub(w, 5, 3),
              (QW{0x30000003, DATA, VIFC_FLUSH, VIFC_DIRECT | 3, 0x30000001, DATA + 48, VIFC_FLUSH,
                  VIFC_DIRECT | 1, 0x30000002, DATA + 64, VIFC_FLUSH, VIFC_DIRECT | 2}));
    EXPECT_EQ(sub(w, 11, 2), (QW{0, 0, GS_PRMODECONT, 0, 0, 0, GS_CLAMP_1, 0}));
}

// The elements pass the host VIF and GIF: the GS sees the 2D list's registers on PATH2.
TEST_F(Dma2D, ElementsReachTheGsOnPath2) {
    const s_ps22dlist_sprite s = sprite(0, 0, 10, 20, 0xFF8000FFu);
    iG_GSPrimReg = 0;
    CDMA::Add2DListSpritesToBuffer(&s, 1);
    CDMA::ClearZBuffer(0, 0, 8, 8);
    log.clear();
    CDMA::StartDisplayList();
    std::vector<HostGsRecord> w = log.regWrites(2);
    // The sprite gives 5 writes (PRIM from its tag, then colour and position twice), the depth
    // clear 1 for TEST_1 and 5 for its own sprite.
    ASSERT_EQ(w.size(), 5u + 1 + 5);
    EXPECT_EQ(w[0].reg, GS_PRIM);
    EXPECT_EQ(w[0].value, 14u);
    EXPECT_EQ(w[1].reg, GS_RGBAQ);
    // The upper half of RGBAQ is Q, so the mask keeps just the four colour bytes.
    EXPECT_EQ(w[1].value & 0xFFFFFFFFu, 127u | 64u << 8 | 127u << 24);
    EXPECT_EQ(w[4].reg, GS_XYZF2);
    EXPECT_EQ(w[5].reg, GS_TEST_1);
    EXPECT_EQ(w[5].value, 0x32001u);
    EXPECT_EQ(w[6].value, 6u);
}

} // namespace
