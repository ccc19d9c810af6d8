#include <gtest/gtest.h>

#include "Host/Gs/GsMemory.h"
#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"

using namespace gsfx;

namespace {

constexpr int O = 2048 * 16; // window origin in 12.4

class GsDraw : public ::testing::Test {
protected:
    void SetUp() override { drawSetup(gs); }
    uint32_t px(int x, int y) const { return gs.memory().read(GS_PSMCT32, 0, 1, x, y); }
    uint32_t zAt(int x, int y, uint32_t psm = GS_PSMZ24) const {
        return gs.memory().read(psm, 8 * 32, 1, x, y);
    }
    void reg(uint8_t r, uint64_t v) { gs.writeReg(1, r, v); }
    // vertex at pixel position (x16, y16 in 1/16 pixel)
    void vtx(int x16, int y16, uint32_t z = 0) { reg(GS_XYZ2, xyz(O + x16, O + y16, z)); }
    void sprite(int x0, int y0, int x1, int y1, uint64_t colour, uint32_t z = 0,
                uint64_t primBits = prim(6)) {
        reg(GS_PRIM, primBits);
        reg(GS_RGBAQ, colour);
        vtx(x0 * 16, y0 * 16, z);
        vtx(x1 * 16, y1 * 16, z);
    }
    int covered(int x0, int y0, int x1, int y1, uint32_t value) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += px(x, y) == value;
        return n;
    }
    HostGs gs;
};

TEST_F(GsDraw, SpriteCoversItsHalfOpenRectangle) {
    sprite(1, 1, 3, 3, rgbaq(10, 20, 30, 40));
    EXPECT_EQ(px(1, 1), 0x281E140Au);
    EXPECT_EQ(px(2, 2), 0x281E140Au);
    EXPECT_EQ(covered(0, 0, 8, 8, 0x281E140Au), 4);
    // fractional corners cover the pixels whose centre lies inside
    reg(GS_PRIM, prim(6));
    reg(GS_RGBAQ, rgbaq(1, 0, 0, 0));
    vtx(8 * 16 + 8, 8);
    vtx(10 * 16 + 8, 16 + 8);
    EXPECT_EQ(covered(0, 0, 16, 4, 1), 2);
    EXPECT_EQ(px(9, 1), 1u);
    EXPECT_EQ(px(10, 1), 1u);
}

TEST_F(GsDraw, ScissorClipsEveryPrimitive) {
    reg(GS_SCISSOR_1, scissor(2, 4, 3, 5));
    sprite(0, 0, 10, 10, rgbaq(9, 0, 0, 0));
    EXPECT_EQ(covered(0, 0, 16, 16, 9), 9);
    EXPECT_EQ(px(2, 3), 9u);
    EXPECT_EQ(px(4, 5), 9u);
    reg(GS_PRIM, prim(3));
    reg(GS_RGBAQ, rgbaq(7, 0, 0, 0));
    vtx(0, 0);
    vtx(16 * 16, 0);
    vtx(0, 16 * 16);
    EXPECT_EQ(covered(0, 0, 16, 16, 7), 9);
}

// Two triangles that share an edge must not both draw a pixel on it.
TEST_F(GsDraw, TrianglesSharingAnEdgeDrawEachPixelOnce) {
    reg(GS_ALPHA_1, alpha(0, 2, 2, 1, 128)); // Cs + Cd
    reg(GS_PRIM, prim(4, false, false, false, true));
    reg(GS_RGBAQ, rgbaq(1, 0, 0, 0));
    // a strip over the quad (1.3, 2.1) - (13.7, 11.9) with a diagonal of odd slope
    vtx(21, 34);
    vtx(219, 40);
    vtx(28, 190);
    vtx(212, 186);
    int ones = 0, more = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ones += (px(x, y) & 255) == 1;
            more += (px(x, y) & 255) > 1;
        }
    EXPECT_EQ(more, 0);
    EXPECT_GT(ones, 100);
}

TEST_F(GsDraw, FlatTakesTheLastVertexAndGouraudInterpolates) {
    reg(GS_PRIM, prim(3, true));
    reg(GS_RGBAQ, rgbaq(0, 0, 0, 0));
    vtx(0, 0);
    reg(GS_RGBAQ, rgbaq(128, 0, 0, 0));
    vtx(8 * 16, 0);
    reg(GS_RGBAQ, rgbaq(0, 64, 0, 0));
    vtx(0, 8 * 16);
    EXPECT_EQ(px(0, 0), 0u);
    EXPECT_EQ(px(4, 0), 64u);            // halfway to red 128
    EXPECT_EQ(px(2, 2), 32u | 16u << 8); // r = 128*2/8, g = 64*2/8
    reg(GS_PRIM, prim(3, false));
    reg(GS_RGBAQ, rgbaq(1, 1, 1, 1));
    vtx(16 * 16, 0);
    vtx(24 * 16, 0);
    reg(GS_RGBAQ, rgbaq(5, 6, 7, 8));
    vtx(16 * 16, 8 * 16);
    EXPECT_EQ(px(16, 0), 0x08070605u);
    EXPECT_EQ(px(18, 2), 0x08070605u);
}

TEST_F(GsDraw, PointsLinesStripsAndFans) {
    reg(GS_PRIM, prim(0));
    reg(GS_RGBAQ, rgbaq(3, 0, 0, 0));
    vtx(5 * 16, 6 * 16);
    EXPECT_EQ(px(5, 6), 3u);
    // a line leaves out its last pixel, so a strip draws shared ends once
    reg(GS_PRIM, prim(2));
    reg(GS_RGBAQ, rgbaq(4, 0, 0, 0));
    vtx(0, 10 * 16);
    vtx(8 * 16, 10 * 16);
    vtx(8 * 16, 14 * 16);
    EXPECT_EQ(covered(0, 10, 16, 11, 4), 9); // 0..7, then the second line from 8
    EXPECT_EQ(px(8, 10), 4u);
    EXPECT_EQ(px(8, 13), 4u);
    EXPECT_NE(px(8, 14), 4u);
    // a fan keeps its first vertex
    reg(GS_PRIM, prim(5));
    reg(GS_RGBAQ, rgbaq(6, 0, 0, 0));
    vtx(32 * 16, 32 * 16);
    vtx(40 * 16, 32 * 16);
    vtx(40 * 16, 40 * 16);
    vtx(32 * 16, 40 * 16);
    EXPECT_EQ(covered(32, 32, 40, 40, 6), 64);
}

TEST_F(GsDraw, DepthTestMethodsAndFormats) {
    struct Case {
        uint32_t zpsm;
        int ztst;
        uint32_t stored, incoming;
        bool drawn;
        uint32_t zAfter;
    };
    const Case cases[] = {
        {GS_PSMZ24, 0, 10, 20, false, 10},
        {GS_PSMZ24, 1, 10, 5, true, 5},
        {GS_PSMZ24, 2, 10, 10, true, 10},
        {GS_PSMZ24, 2, 10, 9, false, 10},
        {GS_PSMZ24, 3, 10, 10, false, 10},
        {GS_PSMZ24, 3, 10, 11, true, 11},
        // incoming depth beyond the format is clamped to its largest value
        {GS_PSMZ24, 1, 0, 0x12345678, true, 0xFFFFFF},
        {GS_PSMZ16, 2, 0xFFFE, 0x10000, true, 0xFFFF},
        {GS_PSMZ16S, 3, 100, 101, true, 101},
        {GS_PSMZ32, 2, 0x80000000u, 0x7FFFFFFF, false, 0x80000000u},
    };
    for (const Case& c : cases) {
        gs.memory().clear();
        reg(GS_ZBUF_1, zbuf(8, c.zpsm));
        reg(GS_TEST_1, test(false, 0, 0, 0, false, false, true, 1));
        sprite(0, 0, 1, 1, rgbaq(0, 0, 0, 0), c.stored);
        reg(GS_TEST_1, test(false, 0, 0, 0, false, false, true, c.ztst));
        sprite(0, 0, 1, 1, rgbaq(1, 0, 0, 0), c.incoming);
        EXPECT_EQ(px(0, 0) == 1, c.drawn) << c.zpsm << " " << c.ztst;
        EXPECT_EQ(zAt(0, 0, c.zpsm), c.zAfter) << c.zpsm << " " << c.ztst;
    }
    // ZMSK keeps the depth buffer
    reg(GS_ZBUF_1, zbuf(8, GS_PSMZ24, true));
    reg(GS_TEST_1, test(false, 0, 0, 0, false, false, true, 1));
    sprite(0, 0, 1, 1, rgbaq(2, 0, 0, 0), 77);
    EXPECT_EQ(px(0, 0), 2u);
    EXPECT_EQ(zAt(0, 0, GS_PSMZ32), 0x80000000u);
}

TEST_F(GsDraw, AlphaTestMethodsAndFailModes) {
    struct Case {
        int atst, aref, afail, a;
        uint32_t frame; // expected frame after drawing colour 0x55 over 0x11 (alpha 0x22)
        bool zWritten;
    };
    const Case cases[] = {
        {0, 0, 0, 0x40, 0x22000011, false},    // never, keep
        {1, 0, 0, 0x40, 0x40000055, true},     // always
        {2, 0x40, 0, 0x40, 0x22000011, false}, // less fails on equal
        {3, 0x40, 0, 0x40, 0x40000055, true},  {4, 0x40, 0, 0x41, 0x22000011, false},
        {5, 0x40, 0, 0x3F, 0x22000011, false}, {6, 0x40, 0, 0x41, 0x41000055, true},
        {7, 0x40, 0, 0x40, 0x22000011, false}, {0, 0, 1, 0x40, 0x40000055, false}, // frame only
        {0, 0, 2, 0x40, 0x22000011, true},                                         // depth only
        {0, 0, 3, 0x40, 0x22000055, false}, // colour without alpha
    };
    for (const Case& c : cases) {
        gs.memory().clear();
        reg(GS_TEST_1, test(false, 0, 0, 0, false, false, true, 1));
        sprite(0, 0, 1, 1, rgbaq(0x11, 0, 0, 0x22), 5);
        reg(GS_TEST_1, test(true, c.atst, c.aref, c.afail, false, false, true, 1));
        sprite(0, 0, 1, 1, rgbaq(0x55, 0, 0, c.a), 9);
        EXPECT_EQ(px(0, 0), c.frame) << c.atst << " " << c.afail;
        EXPECT_EQ(zAt(0, 0), c.zWritten ? 9u : 5u) << c.atst << " " << c.afail;
    }
}

TEST_F(GsDraw, DestinationAlphaTest) {
    sprite(0, 0, 1, 1, rgbaq(1, 0, 0, 0x80));
    sprite(1, 0, 2, 1, rgbaq(1, 0, 0, 0x7F));
    reg(GS_TEST_1, test(false, 0, 0, 0, true, false, true, 1)); // pass where bit 7 is 0
    sprite(0, 0, 2, 1, rgbaq(2, 0, 0, 0));
    EXPECT_EQ(px(0, 0) & 255, 1u);
    EXPECT_EQ(px(1, 0) & 255, 2u);
    reg(GS_TEST_1, test(false, 0, 0, 0, true, true, true, 1));
    sprite(0, 0, 2, 1, rgbaq(3, 0, 0, 0x80));
    EXPECT_EQ(px(0, 0) & 255, 3u);
    EXPECT_EQ(px(1, 0) & 255, 2u);
}

TEST_F(GsDraw, BlendEquationSelectionsClampAndPabe) {
    struct Case {
        int a, b, c, d, fix;
        int src, dst, srcA, dstA;
        bool colclamp;
        int expected;
    };
    const Case cases[] = {
        {0, 1, 0, 1, 0, 200, 100, 0x40, 0, true, 150}, // (Cs-Cd)*As+Cd, half
        {0, 1, 0, 1, 0, 200, 100, 0x80, 0, true, 200}, // As 0x80 is one
        {0, 2, 2, 1, 0x80, 200, 100, 0, 0, true, 255}, // Cs+Cd clamps
        {0, 2, 2, 1, 0x80, 200, 100, 0, 0, false, 44}, // or wraps
        {1, 0, 2, 2, 0x80, 200, 100, 0, 0, true, 0},   // Cd-Cs clamps at 0
        {0, 2, 1, 2, 0, 200, 100, 0, 0x40, true, 100}, // Cs*Ad
        {2, 0, 2, 1, 0x40, 100, 200, 0, 0, true, 150}, // Cd - Cs*FIX
        {0, 0, 0, 0, 0, 10, 20, 0x10, 0, true, 10},    // (Cs-Cs)*As+Cs
    };
    for (const Case& c : cases) {
        gs.memory().clear();
        reg(GS_COLCLAMP, c.colclamp);
        sprite(0, 0, 1, 1, rgbaq(c.dst, 0, 0, c.dstA));
        reg(GS_ALPHA_1, alpha(c.a, c.b, c.c, c.d, c.fix));
        sprite(0, 0, 1, 1, rgbaq(c.src, 0, 0, c.srcA), 0, prim(6, false, false, false, true));
        EXPECT_EQ(int(px(0, 0) & 255), c.expected) << c.a << c.b << c.c << c.d;
        EXPECT_EQ(int(px(0, 0) >> 24), c.srcA); // alpha is not blended
    }
    // PABE: only pixels with source alpha bit 7 blend
    gs.memory().clear();
    reg(GS_COLCLAMP, 1);
    reg(GS_PABE, 1);
    reg(GS_ALPHA_1, alpha(0, 2, 2, 1, 0x80));
    sprite(0, 0, 2, 1, rgbaq(50, 0, 0, 0));
    sprite(0, 0, 1, 1, rgbaq(10, 0, 0, 0x7F), 0, prim(6, false, false, false, true));
    sprite(1, 0, 2, 1, rgbaq(10, 0, 0, 0x80), 0, prim(6, false, false, false, true));
    EXPECT_EQ(px(0, 0) & 255, 10u);
    EXPECT_EQ(px(1, 0) & 255, 60u);
}

TEST_F(GsDraw, FrameMaskFbaFogAndDither) {
    reg(GS_FRAME_1, frame(0, 1, GS_PSMCT32, 0xFF00FF00));
    sprite(0, 0, 1, 1, rgbaq(1, 2, 3, 4));
    EXPECT_EQ(px(0, 0), 0x00030001u);
    reg(GS_FRAME_1, frame(0, 1, GS_PSMCT32));
    reg(GS_FBA_1, 1);
    sprite(1, 0, 2, 1, rgbaq(1, 2, 3, 4));
    EXPECT_EQ(px(1, 0), 0x84030201u);
    reg(GS_FBA_1, 0);
    // fog: F = 0 is all fog colour, 255 almost all vertex colour
    reg(GS_FOGCOL, 0x00C08040);
    reg(GS_PRIM, prim(6, false, false, true));
    reg(GS_RGBAQ, rgbaq(0, 0, 0, 0));
    reg(GS_XYZF2, xyzf(O + 2 * 16, O, 0, 0));
    reg(GS_XYZF2, xyzf(O + 3 * 16, O + 16, 0, 0));
    EXPECT_EQ(px(2, 0), 0x00BF7F3Fu);
    // dithering applies to 16-bit frames only: DIMX row 0 = -4, 3, ...
    reg(GS_FRAME_1, frame(0, 1, GS_PSMCT16));
    reg(GS_DTHE, 1);
    reg(GS_DIMX, 0x4 | 0x3 << 4);
    sprite(0, 0, 2, 1, rgbaq(12, 12, 12, 0x80));
    uint32_t p0 = gs.memory().read(GS_PSMCT16, 0, 1, 0, 0);
    uint32_t p1 = gs.memory().read(GS_PSMCT16, 0, 1, 1, 0);
    EXPECT_EQ(p0 & 31, 1u); // (12 - 4) >> 3
    EXPECT_EQ(p1 & 31, 1u); // (12 + 3) >> 3
    EXPECT_EQ(p0 >> 15, 1u);
    reg(GS_DIMX, 0x3);
    sprite(0, 0, 1, 1, rgbaq(13, 0, 0, 0));
    EXPECT_EQ(gs.memory().read(GS_PSMCT16, 0, 1, 0, 0) & 31, 2u);
}

// ---- Texturing -------------------------------------------------------------------------

class GsTex : public GsDraw {
protected:
    // a 16x16 PSMCT32 texture at block 512 whose red is x and green is y
    void gradient() {
        std::vector<uint8_t> t(16 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                t[(y * 16 + x) * 4 + 0] = uint8_t(x * 16);
                t[(y * 16 + x) * 4 + 1] = uint8_t(y * 16);
                t[(y * 16 + x) * 4 + 3] = 0x80;
            }
        upload(gs, 512, 1, GS_PSMCT32, 0, 0, 16, 16, t);
        reg(GS_TEX0_1, tex0(512, 1, GS_PSMCT32, 4, 4, true, 1));
    }
    void uvSprite(int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1,
                  uint64_t colour = rgbaq(128, 128, 128, 128)) {
        reg(GS_PRIM, prim(6, false, true, false, false, true));
        reg(GS_RGBAQ, colour);
        reg(GS_UV, uv(u0, v0));
        vtx(x0 * 16, y0 * 16);
        reg(GS_UV, uv(u1, v1));
        vtx(x1 * 16, y1 * 16);
    }
};

TEST_F(GsTex, NearestSpriteCopiesTexels) {
    gradient();
    uvSprite(0, 0, 16, 16, 0, 0, 16 * 16, 16 * 16);
    for (int y = 0; y < 16; y += 5)
        for (int x = 0; x < 16; x += 3)
            EXPECT_EQ(px(x, y), 0x80000000u | uint32_t(y * 16) << 8 | uint32_t(x * 16));
}

TEST_F(GsTex, SpriteSamplingItsOwnFrameSeesThePixelsItDrewBefore) {
    // The texture is the frame, one texel to the left: each pixel reads the one the sprite has
    // just written, so the first column's colour runs along every row.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 34; ++x)
            sprite(x, y, x + 1, y + 1, rgbaq(x, y, 7, 0x80));
    reg(GS_TEX0_1, tex0(0, 1, GS_PSMCT32, 6, 6, true, 1));
    reg(GS_CLAMP_1, clampReg(1, 1, 0, 0, 0, 0));
    uvSprite(1, 0, 33, 4, 0, 0, 32 * 16, 4 * 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 1; x < 33; x += 7)
            EXPECT_EQ(px(x, y), 0x80070000u | uint32_t(y) << 8) << x << "," << y;
    EXPECT_EQ(px(33, 0), 0x80070021u); // past the sprite's right edge

    // The same on the second page of a buffer two pages wide.
    reg(GS_FRAME_1, frame(0, 2, GS_PSMCT32));
    reg(GS_SCISSOR_1, scissor(0, 127, 0, 63));
    for (int y = 0; y < 4; ++y)
        for (int x = 64; x < 98; ++x)
            sprite(x, y, x + 1, y + 1, rgbaq(x, y, 9, 0x80));
    reg(GS_TEX0_1, tex0(0, 2, GS_PSMCT32, 7, 6, true, 1));
    uvSprite(65, 0, 97, 4, 64 * 16, 0, 96 * 16, 4 * 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 65; x < 97; x += 7)
            EXPECT_EQ(gs.memory().read(GS_PSMCT32, 0, 2, x, y), 0x80090040u | uint32_t(y) << 8)
                << x << "," << y;
}

TEST_F(GsTex, BilinearBlendsNeighbours) {
    gradient();
    reg(GS_TEX1_1, tex1(false, 0, 1, 1, false, 0, 0));
    // pixel 0 samples at texel 1.0 exactly (no blend), pixel 1 at 1.5 (half way)
    reg(GS_CLAMP_1, clampReg(1, 1, 0, 0, 0, 0));
    uvSprite(0, 0, 2, 1, 24, 24, 24 + 16, 24);
    EXPECT_EQ(px(0, 0) & 255, 16u);
    EXPECT_EQ(px(1, 0) & 255, 24u);
    EXPECT_EQ((px(0, 0) >> 8) & 255, 16u);
}

TEST_F(GsTex, RepeatedSpriteReadingPastTheLastRowSeesTheFirstRowItDrew) {
    // The texture is the frame, 64 x 64, repeated. Row y samples rows 32 + y and 33 + y a
    // quarter of the way: the last row reaches row 64, which is row 0, drawn by the first.
    gs.setReferenceRasteriser(true);
    for (int y = 0; y < 64; ++y)
        sprite(0, y, 16, y + 1, rgbaq(2 * y, 0, 0, 0x80));
    reg(GS_TEX0_1, tex0(0, 1, GS_PSMCT32, 6, 6, true, 1));
    reg(GS_TEX1_1, tex1(false, 0, 1, 1, false, 0, 0));
    uvSprite(0, 0, 16, 32, 8, 32 * 16 + 12, 16 * 16 + 8, 64 * 16 + 12);
    struct Case {
        int x, y;
        uint32_t red;
    } cases[] = {{0, 0, 64}, {5, 10, 84}, {15, 30, 124}, {3, 31, 110}};
    for (const Case& c : cases)
        EXPECT_EQ(px(c.x, c.y) & 255, c.red) << c.x << "," << c.y;
}

TEST_F(GsTex, BilinearSpriteClampsAtTheTextureEdges) {
    // Each pixel samples half way between two texels; the first row and column reach one
    // texel before the texture and the clamp gives them texel 0 twice. Both rasterisers.
    for (bool reference : {false, true}) {
        gs.setReferenceRasteriser(reference);
        sprite(0, 0, 16, 8, rgbaq(255, 255, 255, 255)); // what neither pass may leave
        gradient();
        reg(GS_TEX1_1, tex1(false, 0, 1, 1, false, 0, 0));
        reg(GS_CLAMP_1, clampReg(1, 1, 0, 0, 0, 0));
        uvSprite(0, 0, 16, 8, 0, 0, 16 * 16, 8 * 16);
        struct Case {
            int x, y;
            uint32_t red, green;
        } cases[] = {{0, 0, 0, 0}, {1, 0, 8, 0}, {5, 3, 72, 40}, {15, 7, 232, 104}, {0, 7, 0, 104}};
        for (const Case& c : cases) {
            EXPECT_EQ(px(c.x, c.y) & 255, c.red) << c.x << "," << c.y << " " << reference;
            EXPECT_EQ((px(c.x, c.y) >> 8) & 255, c.green) << c.x << "," << c.y << " " << reference;
        }
    }
}

TEST_F(GsTex, TextureFunctionsAndColourComponent) {
    struct Case {
        int tfx;
        bool tcc;
        uint32_t expected; // texel (32, 0, 0, 0x80) and vertex (64, 128, 255, 0x20)
    };
    const Case cases[] = {
        {0, true, 0x20000010}, // modulate: (64 * 32) >> 7; alpha (0x20 * 0x80) >> 7
        {0, false, 0x20000010},
        {1, true, 0x80000020}, // decal
        {1, false, 0x20000020},
        {2, true, 0xA0202030}, // highlight adds vertex alpha to colour and alpha
        {2, false, 0x20202030},
        {3, true, 0x80202030}, // highlight 2 keeps the texel's alpha
    };
    std::vector<uint8_t> t = {32, 0, 0, 0x80};
    upload(gs, 512, 1, GS_PSMCT32, 0, 0, 1, 1, t);
    for (const Case& c : cases) {
        reg(GS_TEX0_1, tex0(512, 1, GS_PSMCT32, 0, 0, c.tcc, c.tfx));
        uvSprite(0, 0, 1, 1, 0, 0, 16, 16, rgbaq(64, 128, 255, 0x20));
        EXPECT_EQ(px(0, 0), c.expected) << c.tfx << c.tcc;
    }
}

TEST_F(GsTex, PerspectiveDividesPerPixel) {
    gradient();
    reg(GS_PRIM, prim(3, false, true));
    // q 1 at the left, 0.25 at the right: u = s/q * 16
    reg(GS_RGBAQ, rgbaq(128, 128, 128, 128, 1.0f));
    reg(GS_ST, st(0.0f, 0.0f));
    vtx(0, 0);
    reg(GS_RGBAQ, rgbaq(128, 128, 128, 128, 0.25f));
    reg(GS_ST, st(0.25f, 0.0f));
    vtx(16 * 16, 0);
    reg(GS_RGBAQ, rgbaq(128, 128, 128, 128, 1.0f));
    reg(GS_ST, st(0.0f, 0.0f));
    vtx(0, 16 * 16);
    // at x = 8: s = 0.125, q = 0.625, u = 3.2 (not 8 as without the division)
    EXPECT_EQ(px(8, 0) & 255, 3u * 16);
    EXPECT_EQ(px(0, 0) & 255, 0u);
}

TEST_F(GsTex, WrapModes) {
    gradient();
    struct Case {
        int mode, lo, hi, u;
        int texel;
    };
    const Case cases[] = {
        {0, 0, 0, 18, 2}, {1, 0, 0, 18, 15}, {1, 0, 0, -3, 0},
        {2, 4, 6, 9, 6},  {2, 4, 6, 1, 4},   {3, 3, 8, 13, 9}, // (13 & 3) | 8
    };
    for (const Case& c : cases) {
        reg(GS_CLAMP_1, clampReg(c.mode, 1, c.lo, c.hi, 0, 15));
        reg(GS_PRIM, prim(0, false, true, false, false, true));
        reg(GS_RGBAQ, rgbaq(128, 128, 128, 128));
        reg(GS_UV, uv((c.u & 0x3FF) * 16 + 8, 8));
        if (c.u < 0) { // negative coordinates come through STQ
            reg(GS_PRIM, prim(0, false, true));
            reg(GS_ST, st(float(c.u) / 16.0f, 0.0f));
        }
        vtx(0, 0);
        EXPECT_EQ(int(px(0, 0) & 255), c.texel * 16) << c.mode << " " << c.u;
    }
}

TEST_F(GsTex, PalettesInBothStorageModesAndDepths) {
    // 8-bit texture, 32-bit palette stored in the swizzled 16x16 arrangement
    std::vector<uint8_t> pal(256 * 4);
    for (int i = 0; i < 256; ++i) {
        int j = (i & 0xE7) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
        pal[j * 4 + 0] = uint8_t(i);
        pal[j * 4 + 3] = 0x80;
    }
    upload(gs, 1024, 1, GS_PSMCT32, 0, 0, 16, 16, pal);
    std::vector<uint8_t> idx = {0x08, 0x10, 0x1F, 0xFF};
    upload(gs, 512, 2, GS_PSMT8, 0, 0, 4, 1, idx);
    reg(GS_TEX0_1, tex0(512, 2, GS_PSMT8, 2, 0, true, 1, 1024, GS_PSMCT32, false, 0, 1));
    reg(GS_PRIM, prim(6, false, true, false, false, true));
    reg(GS_UV, uv(0, 0));
    vtx(0, 0);
    reg(GS_UV, uv(4 * 16, 16));
    vtx(4 * 16, 16);
    EXPECT_EQ(px(0, 0), 0x80000008u);
    EXPECT_EQ(px(1, 0), 0x80000010u);
    EXPECT_EQ(px(2, 0), 0x8000001Fu);
    EXPECT_EQ(px(3, 0), 0x800000FFu);

    // 4-bit texture, 16-bit palette at offset CSA 2 (entries 32..47), 8x2 arrangement
    std::vector<uint8_t> pal16(64 * 2);
    for (int i = 0; i < 16; ++i) {
        pal16[i * 2] = uint8_t(i); // red i, alpha bit clear
        pal16[i * 2 + 1] = 0x80;   // alpha bit set
    }
    upload(gs, 1056, 1, GS_PSMCT16, 0, 0, 8, 2, pal16);
    reg(GS_TEXA, 0x80ull << 32 | 0x10); // TA1 = 0x80, TA0 = 0x10
    std::vector<uint8_t> nib = {0x53};  // texels 3, 5
    upload(gs, 600, 2, GS_PSMT4, 0, 0, 2, 1, nib);
    reg(GS_TEX0_1, tex0(600, 2, GS_PSMT4, 1, 0, true, 1, 1056, GS_PSMCT16, false, 2, 1));
    reg(GS_PRIM, prim(6, false, true, false, false, true));
    reg(GS_UV, uv(0, 0));
    vtx(0, 4 * 16);
    reg(GS_UV, uv(2 * 16, 16));
    vtx(2 * 16, 5 * 16);
    EXPECT_EQ(px(0, 4), 0x80000018u); // red 3 << 3, TA1
    EXPECT_EQ(px(1, 4), 0x80000028u);
    // the 4-bit texture read palette entries 35 and 37 of the CLUT buffer: now CSA 0 reads
    // entries 3 and 5, which were never loaded
    reg(GS_TEX0_1, tex0(600, 2, GS_PSMT4, 1, 0, true, 1, 1056, GS_PSMCT16, false, 0, 0));
    reg(GS_PRIM, prim(6, false, true, false, false, true));
    reg(GS_UV, uv(0, 0));
    vtx(0, 6 * 16);
    reg(GS_UV, uv(16, 16));
    vtx(16, 7 * 16);
    EXPECT_NE(px(0, 6), 0x80000018u);

    // CSM2: a 16-bit palette as a line at (COU*16, COV) of a buffer of width CBW, past the
    // first page
    std::vector<uint8_t> line(16 * 2);
    for (int i = 0; i < 16; ++i) {
        line[i * 2] = uint8_t(31 - i);
        line[i * 2 + 1] = 0x80;
    }
    upload(gs, 1100, 2, GS_PSMCT16, 80, 70, 16, 1, line);
    reg(GS_TEXCLUT, 2 | 5 << 6 | 70 << 12);
    reg(GS_TEX0_1, tex0(600, 2, GS_PSMT4, 1, 0, true, 1, 1100, GS_PSMCT16, true, 0, 1));
    reg(GS_PRIM, prim(6, false, true, false, false, true));
    reg(GS_UV, uv(0, 0));
    vtx(0, 8 * 16);
    reg(GS_UV, uv(16, 16));
    vtx(16, 9 * 16);
    EXPECT_EQ(px(0, 8), 0x800000E0u); // entry 3: red 28 << 3
}

TEST_F(GsTex, ClutLoadControl) {
    std::vector<uint8_t> a = {1, 0, 0, 0x80}, b = {2, 0, 0, 0x80};
    upload(gs, 1024, 1, GS_PSMCT32, 0, 0, 1, 1, a);
    upload(gs, 1028, 1, GS_PSMCT32, 0, 0, 1, 1, b);
    std::vector<uint8_t> idx = {0};
    upload(gs, 512, 2, GS_PSMT8, 0, 0, 1, 1, idx);
    auto drawWith = [&](uint32_t cbp, int cld) {
        reg(GS_TEX0_1, tex0(512, 2, GS_PSMT8, 0, 0, true, 1, cbp, 0, false, 0, cld));
        uvSprite(0, 0, 1, 1, 0, 0, 16, 16);
        return px(0, 0) & 255;
    };
    EXPECT_EQ(drawWith(1024, 2), 1u); // load, CBP0 = 1024
    EXPECT_EQ(drawWith(1028, 0), 1u); // no load
    EXPECT_EQ(drawWith(1024, 4), 1u); // CBP0 unchanged: no load
    EXPECT_EQ(drawWith(1028, 4), 2u); // differs: load
    EXPECT_EQ(drawWith(1024, 5), 1u); // CBP1 was 0: load
}

// Every CLUT entry through a texture holding every index, against where the entry is stored:
// the 256-entry palette in 16x16 with bits 3 and 4 of the index exchanged, the 16-entry one
// in 8x2. The stored palette holds its own storage position, so each pixel names it.
TEST_F(GsTex, EveryClutEntryFromItsStoragePosition) {
    struct Case {
        uint32_t psm, cpsm;
        int entries;
    };
    const Case cases[] = {{GS_PSMT8, GS_PSMCT32, 256},
                          {GS_PSMT8, GS_PSMCT16, 256},
                          {GS_PSMT4, GS_PSMCT32, 16},
                          {GS_PSMT4, GS_PSMCT16, 16}};
    auto stored = [](int i, int entries) { // (x, y) of entry i, by hand
        if (entries == 16)
            return std::pair<int, int>(i % 8, i / 8);
        int j = (i & ~0x18) | (i & 0x08) << 1 | (i & 0x10) >> 1;
        return std::pair<int, int>(j % 16, j / 16);
    };
    for (const Case& c : cases) {
        gs.memory().clear();
        const int pw = c.entries == 256 ? 16 : 8, ph = c.entries == 256 ? 16 : 2;
        const int bpp = c.cpsm == GS_PSMCT32 ? 4 : 2;
        std::vector<uint8_t> pal(size_t(pw * ph * bpp));
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) {
                uint8_t* e = &pal[size_t((y * pw + x) * bpp)];
                e[0] = uint8_t(y * pw + x); // 16-bit: red and green bits
                if (bpp == 4)
                    e[3] = 0x80;
                else
                    e[1] = 0x80;
            }
        upload(gs, 1024, 1, c.cpsm, 0, 0, pw, ph, pal);
        // a texture of every index in turn, one row of 16
        const int n = c.entries;
        std::vector<uint8_t> idx(c.psm == GS_PSMT8 ? size_t(n) : size_t(n / 2));
        for (int i = 0; i < n; ++i) {
            if (c.psm == GS_PSMT8)
                idx[size_t(i)] = uint8_t(i);
            else
                idx[size_t(i / 2)] |= uint8_t(i << (i % 2 * 4));
        }
        upload(gs, 512, 2, c.psm, 0, 0, 16, n / 16, idx);
        reg(GS_TEX0_1, tex0(512, 2, c.psm, 4, 4, true, 1, 1024, c.cpsm, false, 0, 1));
        uvSprite(0, 0, 16, n / 16, 0, 0, 16 * 16, n / 16 * 16);
        for (int i = 0; i < n; ++i) {
            auto [x, y] = stored(i, n);
            uint32_t pos = uint32_t(y * pw + x);
            uint32_t want = c.cpsm == GS_PSMCT32 ? pos : ((pos & 31) << 3) | ((pos >> 5) << 11);
            EXPECT_EQ(px(i % 16, i / 16) & 0xFFFF, want)
                << "entry " << i << " format " << c.psm << "/" << c.cpsm;
        }
    }
}

// A 4-bit texture with a 32-bit palette: CSA picks one of 16 palettes; values of 16 and
// more wrap, for both the load and the lookup.
TEST_F(GsTex, ClutOffsetWithThirtyTwoBitPalettes) {
    std::vector<uint8_t> pal(8 * 2 * 4);
    for (int i = 0; i < 16; ++i) {
        pal[size_t(i * 4)] = uint8_t(100 + i);
        pal[size_t(i * 4 + 3)] = 0x80;
    }
    upload(gs, 1024, 1, GS_PSMCT32, 0, 0, 8, 2, pal);
    upload(gs, 512, 2, GS_PSMT4, 0, 0, 2, 1, {0x52}); // texels 2 and 5
    auto drawWith = [&](int csa, int cld, int x) {
        reg(GS_TEX0_1, tex0(512, 2, GS_PSMT4, 1, 0, true, 1, 1024, GS_PSMCT32, false, csa, cld));
        uvSprite(x, 0, x + 2, 1, 0, 0, 32, 16);
        return std::pair<uint32_t, uint32_t>(px(x, 0) & 255, px(x + 1, 0) & 255);
    };
    EXPECT_EQ(drawWith(3, 1, 0), std::make_pair(102u, 105u));  // loaded at 48..63
    EXPECT_EQ(drawWith(0, 0, 2).first, 0u);                    // entries 0..15 were never loaded
    EXPECT_EQ(drawWith(17, 1, 4), std::make_pair(102u, 105u)); // loads 16..31 ...
    EXPECT_EQ(drawWith(1, 0, 6), std::make_pair(102u, 105u));  // ... which CSA 1 reads
}

// CLD 4 and 5 load only when CBP differs from CBP0 or CBP1, and then keep the new base;
// CLD 2 and 3 always load and set them.
TEST_F(GsTex, ClutReloadRulesAgainstBothBases) {
    for (int i = 0; i < 4; ++i)
        upload(gs, 1024 + uint32_t(i) * 4, 1, GS_PSMCT32, 0, 0, 1, 1,
               {uint8_t(10 + i), 0, 0, 0x80});
    upload(gs, 512, 2, GS_PSMT8, 0, 0, 1, 1, {0});
    struct Step {
        int palette, cld;
        uint32_t red; // what the entry holds after the write
    };
    const Step steps[] = {
        {0, 2, 10}, // CBP0 = palette 0
        {1, 3, 11}, // CBP1 = palette 1
        {0, 4, 11}, // equal to CBP0: kept
        {1, 5, 11}, // equal to CBP1: kept (it holds palette 1 already)
        {0, 5, 10}, // differs from CBP1: loaded, CBP1 = palette 0
        {2, 4, 12}, // differs from CBP0: loaded, CBP0 = palette 2
        {3, 0, 12}, // no load
        {0, 5, 12}, // CBP1 is palette 0 now: kept
        {2, 4, 12}, // CBP0 is palette 2: kept
        {3, 1, 13}, // always
    };
    for (const Step& st : steps) {
        reg(GS_TEX0_1, tex0(512, 2, GS_PSMT8, 0, 0, true, 1, 1024 + uint32_t(st.palette) * 4, 0,
                            false, 0, st.cld));
        uvSprite(0, 0, 1, 1, 0, 0, 16, 16);
        EXPECT_EQ(px(0, 0) & 255, st.red) << st.palette << " " << st.cld;
    }
}

// 24-bit texels take TA0 as alpha, or 0 for black when AEM is set.
TEST_F(GsTex, TwentyFourBitTexelsTakeTa0) {
    upload(gs, 512, 1, GS_PSMCT24, 0, 0, 2, 1, {9, 8, 7, 0, 0, 0});
    for (bool aem : {false, true}) {
        reg(GS_TEXA, 0x33 | uint64_t(aem) << 15 | 0x77ull << 32);
        reg(GS_TEX0_1, tex0(512, 1, GS_PSMCT24, 1, 0, true, 1));
        uvSprite(0, 0, 2, 1, 0, 0, 32, 16);
        EXPECT_EQ(px(0, 0), 0x33070809u) << aem;
        EXPECT_EQ(px(1, 0), aem ? 0u : 0x33000000u);
    }
}

TEST_F(GsTex, MipLevelFromLodAndBases) {
    // level 0 at block 512 red 10, level 1 at 520 red 20, level 2 at 524 red 30 (8x8, 4x4, 2x2)
    auto solid = [&](uint32_t bp, int size, uint8_t red) {
        std::vector<uint8_t> t(size * size * 4);
        for (int i = 0; i < size * size; ++i) {
            t[i * 4] = red;
            t[i * 4 + 3] = 0x80;
        }
        upload(gs, bp, 1, GS_PSMCT32, 0, 0, size, size, t);
    };
    solid(512, 8, 10);
    solid(520, 4, 20);
    solid(524, 2, 30);
    reg(GS_TEX0_1, tex0(512, 1, GS_PSMCT32, 3, 3, true, 1));
    reg(GS_MIPTBP1_1, 520ull | 1ull << 14 | 524ull << 20 | 1ull << 34);
    struct Case {
        bool lcm;
        int mmin, k16;
        float q;
        int red;
    };
    const Case cases[] = {
        {true, 2, 0, 1.0f, 10},   // K = 0: magnification, level 0
        {true, 2, 16, 1.0f, 20},  // K = 1
        {true, 2, 24, 1.0f, 30},  // K = 1.5 rounds to 2
        {true, 2, 64, 1.0f, 30},  // capped at MXL
        {true, 3, 24, 1.0f, 25},  // between levels 1 and 2
        {false, 2, 0, 0.25f, 30}, // log2(1/q) = 2
        {false, 2, 0, 0.5f, 20},
    };
    for (const Case& c : cases) {
        reg(GS_TEX1_1, tex1(c.lcm, 2, 0, c.mmin, false, 0, c.k16));
        reg(GS_PRIM, prim(0, false, true));
        reg(GS_RGBAQ, rgbaq(128, 128, 128, 128, c.q));
        reg(GS_ST, st(0.1f * c.q, 0.1f * c.q));
        vtx(0, 0);
        EXPECT_EQ(int(px(0, 0) & 255), c.red) << c.lcm << " " << c.mmin << " " << c.k16;
    }
}

// A 24-bit frame has no alpha of its own: it blends with a destination alpha of one, skips
// the destination alpha test, and keeps the top byte of its words.
TEST_F(GsDraw, TwentyFourBitFrameAlpha) {
    gs.memory().words()[gsAddr32(0, 1, 0, 0)] = 0x12000064; // red 100, top byte 0x12
    reg(GS_FRAME_1, frame(0, 1, GS_PSMCT24));
    reg(GS_ALPHA_1, alpha(0, 1, 1, 1, 0));                     // (Cs - Cd) * Ad + Cd
    reg(GS_TEST_1, test(false, 0, 0, 0, true, true, true, 1)); // DATE would refuse bit 0
    sprite(0, 0, 1, 1, rgbaq(200, 0, 0, 0x55), 0, prim(6, false, false, false, true));
    EXPECT_EQ(gs.memory().words()[gsAddr32(0, 1, 0, 0)], 0x120000C8u);
}

// A sprite takes its colour, depth and fog from its second vertex.
TEST_F(GsDraw, SpriteTakesTheSecondVertexColour) {
    reg(GS_PRIM, prim(6, false, false, true));
    reg(GS_FOGCOL, 0);
    reg(GS_RGBAQ, rgbaq(1, 2, 3, 4));
    reg(GS_XYZF2, xyzf(O, O, 5, 0));
    reg(GS_RGBAQ, rgbaq(200, 100, 50, 9));
    reg(GS_XYZF2, xyzf(O + 2 * 16, O + 16, 7, 255));
    EXPECT_EQ(px(0, 0), 0x093163C7u); // (255 * c) >> 8
    EXPECT_EQ(zAt(1, 0), 7u);
}

TEST(GsDisplay, MergesCircuitsAsPmodeSays) {
    HostGs gs;
    // circuit 1 shows a 4x2 PSMCT32 buffer at page 0, circuit 2 a PSMCT16 one at page 4
    std::vector<uint8_t> c1(4 * 2 * 4), c2(4 * 2 * 2);
    for (int i = 0; i < 8; ++i) {
        c1[i * 4] = 200;                     // red 200
        c1[i * 4 + 3] = i < 4 ? 0x80 : 0x00; // top row opaque, bottom clear
        c2[i * 2 + 1] = 0x7C;                // blue 31 << 10
    }
    gsfx::upload(gs, 0, 1, GS_PSMCT32, 0, 0, 4, 2, c1);
    gsfx::upload(gs, 4 * 32, 1, GS_PSMCT16, 0, 0, 4, 2, c2);
    uint64_t display = 636 | 25ull << 12 | 3ull << 23 | uint64_t(4 * 4 - 1) << 32 | 1ull << 44;
    gs.writePriv(GS_DISPLAY1, display);
    gs.writePriv(GS_DISPLAY2, display);
    gs.writePriv(GS_DISPFB1, 0 | 1 << 9 | 0 << 15);
    gs.writePriv(GS_DISPFB2, 4 | 1 << 9 | uint64_t(GS_PSMCT16) << 15);
    gs.writePriv(GS_BGCOLOR, 0x00FF00);

    gs.writePriv(GS_PMODE, 0x1 | 0x1 << 5 | 0xFF << 8 | 1 << 7); // circuit 1, ALP 255, bg
    GsFrame f = gs.readOut();
    ASSERT_EQ(f.width, 4);
    ASSERT_EQ(f.height, 2);
    EXPECT_EQ(f.at(0, 0), 0xC80000u);
    EXPECT_EQ(f.at(3, 1), 0xC80000u);

    gs.writePriv(GS_PMODE, 0x1 | 0x1 << 5 | 0x80 << 8 | 1 << 7); // ALP 128 over background
    f = gs.readOut();
    EXPECT_EQ(f.at(0, 0), 0x647F00u);

    gs.writePriv(GS_PMODE, 0x3); // pixel alpha over circuit 2
    f = gs.readOut();
    EXPECT_EQ(f.at(0, 0), 0xC80000u); // alpha 0x80 is opaque
    EXPECT_EQ(f.at(0, 1), 0x0000F8u); // alpha 0 shows circuit 2

    gs.writePriv(GS_PMODE, 0x2); // circuit 2 only
    f = gs.readOut();
    EXPECT_EQ(f.at(2, 1), 0x0000F8u);
    gs.writePriv(GS_PMODE, 0);
    EXPECT_EQ(gs.readOut().width, 0);
}

// DBX and DBY move the displayed rectangle inside the frame buffer.
TEST(GsDisplay, DisplayOffsetInTheBuffer) {
    HostGs gs;
    std::vector<uint8_t> rows(16 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            rows[size_t((y * 16 + x) * 4)] = uint8_t(y * 16 + x);
    gsfx::upload(gs, 0, 1, GS_PSMCT32, 0, 0, 16, 8, rows);
    gs.writePriv(GS_PMODE, 0x1 | 0x1 << 5 | 0xFF << 8);
    gs.writePriv(GS_DISPLAY1, 636 | 25ull << 12 | 3ull << 23 | uint64_t(4 * 4 - 1) << 32 |
                                  uint64_t(2 - 1) << 44);
    gs.writePriv(GS_DISPFB1, 0 | 1 << 9 | 3ull << 32 | 5ull << 43); // DBX 3, DBY 5
    GsFrame f = gs.readOut();
    ASSERT_EQ(f.width, 4);
    EXPECT_EQ(f.at(0, 0), uint32_t(5 * 16 + 3) << 16);
    EXPECT_EQ(f.at(3, 1), uint32_t(6 * 16 + 6) << 16);
}

// A display narrower than its magnification shows no pixel at all.
TEST(GsDisplay, MagnifiedPastItsWidthShowsNothing) {
    HostGs gs;
    gs.writePriv(GS_PMODE, 0x1 | 0xFF << 8);
    gs.writePriv(GS_DISPLAY1, 3ull << 23 | uint64_t(2 - 1) << 32 | uint64_t(8 - 1) << 44);
    gs.writePriv(GS_DISPFB1, 0 | 1 << 9);
    GsFrame f = gs.readOut();
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.height, 0);
    EXPECT_TRUE(f.pixels.empty());
}

TEST(GsSignals, SignalFinishLabelAndVsyncReachCsr) {
    HostGs gs;
    gs.writeReg(1, GS_SIGNAL, 0xFFFF0000ull << 32 | 0x12345678);
    gs.writeReg(1, GS_LABEL, 0xFFFFFFFFull << 32 | 0xABCD);
    gs.writeReg(1, GS_FINISH, 0);
    EXPECT_EQ(gs.readPriv(GS_SIGLBLID), 0xABCDull << 32 | 0x12340000);
    EXPECT_EQ(gs.readPriv(GS_CSR) & 3, 3u);
    gs.writePriv(GS_CSR, 1); // clears SIGNAL only
    EXPECT_EQ(gs.readPriv(GS_CSR) & 3, 2u);
    uint64_t field = gs.readPriv(GS_CSR) & kGsCsrField;
    gs.vsync();
    EXPECT_NE(gs.readPriv(GS_CSR) & kGsCsrField, field);
    EXPECT_TRUE(gs.readPriv(GS_CSR) & kGsCsrVsync);
    EXPECT_EQ(gs.vsyncCount(), 1u);
}

} // namespace

namespace {

// A 256x224 scene with most features at once, shown through circuit 1.
GsFrame drawScene() {
    HostGs gs;
    const int W = 256, H = 224;
    gs.writeReg(1, GS_FRAME_1, frame(0, W / 64, GS_PSMCT32));
    gs.writeReg(1, GS_ZBUF_1, zbuf(W / 64 * 7, GS_PSMZ24)); // after 4 x 7 pages of frame
    gs.writeReg(1, GS_XYOFFSET_1, xyoffset(O - W / 2 * 16, O - H / 2 * 16));
    gs.writeReg(1, GS_SCISSOR_1, scissor(0, W - 1, 0, H - 1));
    gs.writeReg(1, GS_PRMODECONT, 1);
    gs.writeReg(1, GS_COLCLAMP, 1);
    gs.writeReg(1, GS_TEST_1, test(false, 0, 0, 0, false, false, true, 2));
    // background: Gouraud quad
    gs.writeReg(1, GS_PRIM, prim(4, true));
    const int cx = O - W / 2 * 16, cy = O - H / 2 * 16;
    const int corners[4][2] = {{0, 0}, {W, 0}, {0, H}, {W, H}};
    for (int i = 0; i < 4; ++i) {
        gs.writeReg(1, GS_RGBAQ, rgbaq(40 * i, 255 - 50 * i, 90 + 30 * i, 0x80));
        gs.writeReg(1, GS_XYZ2, xyz(cx + corners[i][0] * 16, cy + corners[i][1] * 16, 1));
    }
    // a 32x32 checker texture, 8-bit with a 32-bit palette
    std::vector<uint8_t> pal(256 * 4);
    for (int i = 0; i < 256; ++i) {
        pal[i * 4] = uint8_t(i);
        pal[i * 4 + 1] = uint8_t(255 - i);
        pal[i * 4 + 2] = uint8_t(i * 7);
        pal[i * 4 + 3] = uint8_t(i & 0x80 ? 0x80 : 0x40);
    }
    upload(gs, 3000, 1, GS_PSMCT32, 0, 0, 16, 16, pal);
    std::vector<uint8_t> idx(32 * 32);
    for (int i = 0; i < 32 * 32; ++i)
        idx[i] = uint8_t((((i % 32) / 4 + (i / 32) / 4) & 1) ? 0x90 + i % 32 : 0x10 + i / 32);
    upload(gs, 2800, 2, GS_PSMT8, 0, 0, 32, 32, idx);
    gs.writeReg(1, GS_TEX0_1, tex0(2800, 2, GS_PSMT8, 5, 5, true, 0, 3000, 0, false, 0, 1));
    gs.writeReg(1, GS_TEX1_1, tex1(false, 0, 1, 1, false, 0, 0));
    gs.writeReg(1, GS_ALPHA_1, alpha(0, 1, 0, 1, 0));
    // a perspective-textured, blended triangle fan
    gs.writeReg(1, GS_PRIM, prim(5, true, true, false, true));
    const float fan[5][5] = {{128, 112, 0.5f, 0.5f, 1.0f},
                             {20, 10, 0.0f, 0.0f, 0.4f},
                             {236, 30, 1.0f, 0.0f, 1.0f},
                             {230, 210, 1.0f, 1.0f, 0.7f},
                             {10, 200, 0.0f, 1.0f, 0.3f}};
    for (int i = 0; i < 5; ++i) {
        float q = fan[i][4];
        gs.writeReg(1, GS_RGBAQ, rgbaq(128, 100 + i * 30, 128, 0x80, q));
        gs.writeReg(1, GS_ST, st(fan[i][2] * q * 2, fan[i][3] * q * 2));
        gs.writeReg(1, GS_XYZ2, xyz(cx + int(fan[i][0] * 16), cy + int(fan[i][1] * 16), 100 + i));
    }
    // sprites with fog, then a 16-bit copy of part of the picture with dithering
    gs.writeReg(1, GS_FOGCOL, 0x203040);
    gs.writeReg(1, GS_PRIM, prim(6, false, false, true));
    for (int i = 0; i < 8; ++i) {
        gs.writeReg(1, GS_RGBAQ, rgbaq(250, 200 - i * 20, 30 * i, 0x80));
        gs.writeReg(1, GS_XYZF2, xyzf(cx + (8 + i * 30) * 16, cy + 180 * 16, 500, i * 32));
        gs.writeReg(1, GS_XYZF2, xyzf(cx + (30 + i * 30) * 16, cy + 220 * 16, 500, i * 32));
    }
    gs.writePriv(GS_PMODE, 0x1 | 0x1 << 5 | 0xFF << 8);
    gs.writePriv(GS_DISPFB1, uint64_t(W / 64) << 9);
    gs.writePriv(GS_DISPLAY1, 636 | 25ull << 12 | 3ull << 23 | uint64_t(W * 4 - 1) << 32 |
                                  uint64_t(H - 1) << 44);
    return gs.readOut();
}

TEST(GsScene, LargerSceneHasAStableHash) {
    GsFrame a = drawScene(), b = drawScene();
    ASSERT_EQ(a.width, 256);
    ASSERT_EQ(a.height, 224);
    EXPECT_EQ(gsFrameHash(a), gsFrameHash(b));
    // Pinned: a change here means the rasteriser's output changed.
    EXPECT_EQ(gsFrameHash(a), 0x5a9869ebab9a4cb7ull) << std::hex << gsFrameHash(a);
}

} // namespace
