// Span stages with shortcuts of their own against the reference and the one-pixel stages:
// bilinear rows stepping a whole texel a pixel (shared texels and weights, zero weights), and
// blends whose pixels keep their own colours without reading the frame. Each table is drawn
// three times, by the reference rasteriser, by the four-pixel stages and by the one-pixel
// ones, and every word of memory must agree.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Host/Gs/GsFast.h"
#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"

namespace {

using namespace gsfx;

struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
};

std::vector<uint8_t> noise(Rng& r, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = uint8_t(r.next() >> 24);
    return v;
}

struct Three {
    HostGs ref, lanes, plain;
    Three() {
        ref.setReferenceRasteriser(true);
        lanes.setThreads(1);
        plain.setThreads(1);
        plain.setVectorSpans(false);
    }
    void expectSame(const char* what) {
        const uint32_t words = 1u << 20;
        const uint32_t* a = ref.memory().words();
        for (HostGs* gs : {&lanes, &plain}) {
            const uint32_t* b = gs->memory().words();
            for (uint32_t i = 0; i < words; ++i)
                ASSERT_EQ(b[i], a[i])
                    << what << ", word " << i << (gs == &plain ? ", one pixel at a time" : "");
        }
    }
};

// A 128 x 40 frame over a noisy background: rows wider than one chunk of pixels.
void wideFrame(HostGs& gs, uint32_t fpsm, const std::vector<uint8_t>& background) {
    drawSetup(gs, fpsm);
    gs.writeReg(1, GS_FRAME_1, frame(0, 2, fpsm));
    gs.writeReg(1, GS_ZBUF_1, zbuf(256, GS_PSMZ24, true));
    gs.writeReg(1, GS_SCISSOR_1, scissor(0, 127, 0, 39));
    gs.writeReg(1, GS_TEST_1, test(false, 0, 0, 0, false, false, false, 1));
    upload(gs, 0, 2, fpsm, 0, 0, 128, 40, background);
}

void sprite(HostGs& gs, int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1) {
    gs.writeReg(1, GS_UV, uv(u0, v0));
    gs.writeReg(1, GS_XYZ2, xyz((2048 + x0) * 16, (2048 + y0) * 16, 1));
    gs.writeReg(1, GS_UV, uv(u1, v1));
    gs.writeReg(1, GS_XYZ2, xyz((2048 + x1) * 16, (2048 + y1) * 16, 1));
}

// A 64 x 64 texture filtered bilinearly, of 32-bit texels or of 8-bit indices into a palette.
void bilinearTexture(HostGs& gs, bool indexed, const std::vector<uint8_t>& direct,
                     const std::vector<uint8_t>& indices, const std::vector<uint8_t>& palette) {
    upload(gs, 512, 1, GS_PSMCT32, 0, 0, 64, 64, direct);
    upload(gs, 768, 2, GS_PSMT8, 0, 0, 128, 64, indices);
    upload(gs, 1024, 1, GS_PSMCT32, 0, 0, 16, 16, palette);
    gs.writeReg(1, GS_TEX0_1,
                indexed ? tex0(768, 2, GS_PSMT8, 6, 6, true, 1, 1024, GS_PSMCT32, false, 0, 1)
                        : tex0(512, 1, GS_PSMCT32, 6, 6, true, 1));
    gs.writeReg(1, GS_TEX1_1, tex1(false, 0, 1, 1, false, 0, 0));
}

// Bilinear sprites as wide as their texels, at every kind of sub-texel offset (both weights
// zero, one of them, neither), across each wrap mode's edges, in rows of fewer and more pixels
// than a chunk holds; then sprites scaled, whose rows step unevenly: a little, magnified,
// mirrored, shrunk (by three, too far for a row of its own); rows inside the texture, which a
// direct level holds as they are. Direct and indexed textures.
TEST(GsSpanRows, BilinearRowsOfOneTexelRowMatch) {
    struct Case {
        int wrap, minu, maxu;
        int x0, width, u0, v0; // texels in 12.4
        int step = 16;         // sixteenths of a texel a pixel
        const char* what;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 128, 8, 8, 16, "clamped past both edges, weights zero"},
        {1, 0, 0, 3, 100, 0, 0, 16, "clamped, both weights a half"},
        {1, 0, 0, 5, 61, 8 + 16 * 40, 3, 16, "clamped, the vertical weight alone"},
        {1, 0, 0, 0, 37, 5, 8 + 16 * 60, 16, "clamped, the horizontal weight alone"},
        {1, 0, 0, 2, 64, 16 * 10, 5, 16, "a half horizontal weight, another vertical"},
        {1, 0, 0, 4, 64, 16 * 10 + 3, 16 * 20, 16, "a half vertical weight, another horizontal"},
        {0, 0, 0, 1, 127, 16 * 50 + 3, 16 * 30 + 11, 16, "repeating across the edge"},
        {2, 10, 50, 0, 90, 16 * 4 + 6, 7, 16, "region clamp"},
        {3, 31, 16, 2, 70, 16 * 20 + 12, 16 * 63 + 12, 16, "region repeat"},
        {0, 0, 0, 0, 9, 16 * 60 + 2, 9, 16, "a short row"},
        {0, 0, 0, 0, 120, 4, 4, 17, "a sixteenth of a texel more a pixel"},
        {0, 0, 0, 6, 100, 16 * 60 + 5, 16 * 10 + 3, 7, "magnified across the repeat's edge"},
        {1, 0, 0, 0, 128, 16 * 80, 16 * 30 + 9, -9, "mirrored, clamped at its start"},
        {0, 0, 0, 0, 128, 16 * 3 + 1, 16 * 50, 24, "shrunk by half again"},
        {0, 0, 0, 0, 128, 16 * 3 + 1, 16 * 50 + 9, 50, "shrunk three times"},
        {0, 0, 0, 4, 40, 16 * 5 + 3, 16 * 20 + 5, 16, "inside the texture, repeating"},
        {1, 0, 0, 7, 50, 16 * 2 + 11, 16 * 7 + 13, 16, "inside the texture, clamped"},
    };
    Rng r{21};
    const std::vector<uint8_t> background = noise(r, 128 * 40 * 4);
    const std::vector<uint8_t> direct = noise(r, 64 * 64 * 4), indices = noise(r, 128 * 64),
                               palette = noise(r, 256 * 4);
    for (const bool indexed : {false, true}) {
        Three t;
        for (HostGs* gs : {&t.ref, &t.lanes, &t.plain}) {
            wideFrame(*gs, GS_PSMCT32, background);
            gs->writeReg(1, GS_SCISSOR_1, scissor(0, 127, 0, 53)); // rows past the background
            bilinearTexture(*gs, indexed, direct, indices, palette);
            gs->writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
            int y = 0;
            for (const Case& c : cases) {
                gs->writeReg(1, GS_CLAMP_1, clampReg(c.wrap, c.wrap, c.minu, c.maxu, 4, 60));
                sprite(*gs, c.x0, y, c.x0 + c.width, y + 3, c.u0, c.v0, c.u0 + c.step * c.width,
                       c.v0 + 3 * 16);
                y += 3;
            }
        }
        t.expectSame(indexed ? "indexed" : "direct");
    }
}

// Bilinear triangles whose rows cross texel rows (so no row of one texel row): a texture
// repeating on both axes, whose columns and rows wrap four pixels at a time in 16-bit lanes,
// against the reference and the one-pixel stages. Coordinates running many times round the
// texture and across its edges (the squares that wrap between their columns or rows), a
// region repeat, magnified and shrunk, affine and perspective, every pixel listed or some
// dropped by a depth test, and a clamped axis (the general form) beside them.
TEST(GsSpanRows, BilinearTrianglesWrappingBothAxesMatch) {
    struct Case {
        int wms, wmt, minu, maxu, minv, maxv;
        bool perspective, depthTest;
        int u0, v0, u1, v1, u2, v2; // texels in 12.4, or whole texels with perspective
        const char* what;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, false, false, 0, 0, 16 * 200, 16 * 30, 16 * 20, 16 * 150,
         "repeating, many times round"},
        {0, 0, 0, 0, 0, 0, false, true, 16 * 60 + 5, 16 * 62 + 9, 16 * 70, 16 * 58, 16 * 66 + 3,
         16 * 75, "repeating, magnified across both edges, partly listed"},
        {3, 3, 15, 32, 7, 16, false, false, 16 * 3, 16 * 5, 16 * 90, 16 * 20, 16 * 10, 16 * 70,
         "region repeat"},
        {3, 0, 62, 1, 0, 0, false, true, 16 * 1000, 16 * 7, 16 * 900, 16 * 100, 16 * 1010, 16 * 60,
         "region repeat on u, shrunk, partly listed"},
        {0, 0, 0, 0, 0, 0, true, false, -40, -30, 300, 50, 20, 260, "perspective, repeating"},
        {0, 0, 0, 0, 0, 0, true, true, 10, 200, -150, 20, 90, -90,
         "perspective, repeating, partly listed"},
        {0, 0, 0, 0, 0, 0, true, false, 40000, -50000, 40300, -49800, 40020, -49950,
         "perspective, coordinates past 16 bits"},
        {1, 0, 0, 0, 0, 0, false, false, 16 * 2, 16 * 5, 16 * 80, 16 * 40, 16 * 10, 16 * 90,
         "clamped u, repeating v"},
    };
    Rng r{33};
    const std::vector<uint8_t> background = noise(r, 128 * 40 * 4);
    const std::vector<uint8_t> depths = noise(r, 128 * 40 * 4);
    const std::vector<uint8_t> direct = noise(r, 64 * 64 * 4), indices = noise(r, 128 * 64),
                               palette = noise(r, 256 * 4);
    for (const bool indexed : {false, true}) {
        Three t;
        for (HostGs* gs : {&t.ref, &t.lanes, &t.plain}) {
            wideFrame(*gs, GS_PSMCT32, background);
            upload(*gs, 256 * 32, 2, GS_PSMZ32, 0, 0, 128, 40, depths);
            bilinearTexture(*gs, indexed, direct, indices, palette);
            int k = 0;
            for (const Case& c : cases) {
                gs->writeReg(1, GS_CLAMP_1, clampReg(c.wms, c.wmt, c.minu, c.maxu, c.minv, c.maxv));
                gs->writeReg(1, GS_ZBUF_1, zbuf(256, GS_PSMZ24, true));
                gs->writeReg(1, GS_TEST_1, test(false, 0, 0, 0, false, false, c.depthTest, 2));
                gs->writeReg(1, GS_PRIM, prim(3, false, true, false, false, !c.perspective));
                // a triangle over the whole frame's width, tilted so its rows cross texel rows
                const int x[3] = {0, 128, 20 + 10 * k}, y[3] = {2 * k, 4 + 2 * k, 40};
                const int u[3] = {c.u0, c.u1, c.u2}, v[3] = {c.v0, c.v1, c.v2};
                const float q[3] = {1.0f, 0.35f, 1.7f};
                for (int i = 0; i < 3; ++i) {
                    if (c.perspective) {
                        gs->writeReg(1, GS_RGBAQ, rgbaq(0x80, 0x80, 0x80, 0x80, q[i]));
                        gs->writeReg(1, GS_ST,
                                     st(float(u[i]) / 64.0f * q[i], float(v[i]) / 64.0f * q[i]));
                    } else {
                        gs->writeReg(1, GS_UV, uv(u[i], v[i]));
                    }
                    gs->writeReg(1, GS_XYZ2,
                                 xyz((2048 + x[i]) * 16 + 5, (2048 + y[i]) * 16 + 3,
                                     uint32_t(0x3A5F17 * (3 * k + i + 1)) & 0xFFFFFFu));
                }
                ++k;
            }
        }
        t.expectSame(indexed ? "indexed" : "direct");
    }
}

// Blends over texels whose alphas run through 0, 0x7F, 0x80, 0x81 and 0xFF, in runs longer
// and shorter than a group of four: groups all at 0x80 (translucent keeps its own colour),
// all below it (PABE leaves them), and mixed ones; the equations with stages of their own and
// one without, with and without PABE, dither and the colour clamp, into 32- and 16-bit frames.
TEST(GsSpanBlend, GroupsKeepingTheirOwnColoursMatch) {
    struct Case {
        int a, b, c, d;
        bool pabe, colclamp, dthe;
    };
    const Case cases[] = {
        {0, 1, 0, 1, false, true, false}, {0, 1, 0, 1, true, true, false},
        {0, 1, 0, 1, true, false, true},  {0, 2, 0, 1, true, true, false},
        {1, 0, 0, 2, true, true, false},  {0, 2, 2, 1, true, false, false},
        {0, 1, 0, 1, false, false, true},
    };
    Rng r{5};
    const uint8_t alphas[] = {0, 0x7F, 0x80, 0x81, 0xFF};
    std::vector<uint8_t> texels = noise(r, 64 * 64 * 4);
    for (int i = 0; i < 64 * 64;) {
        const uint8_t a = r.next() % 3 ? 0x80 : alphas[r.next() % 5];
        for (int run = 1 + int(r.next() % 9); run > 0 && i < 64 * 64; --run, ++i)
            texels[size_t(i) * 4 + 3] = a;
    }
    for (const uint32_t fpsm : {GS_PSMCT32, GS_PSMCT16}) {
        const std::vector<uint8_t> background = noise(r, 128 * 40 * (fpsm == GS_PSMCT32 ? 4 : 2));
        const uint64_t dimx = uint64_t(r.next()) << 32 | r.next();
        Three t;
        for (HostGs* gs : {&t.ref, &t.lanes, &t.plain}) {
            wideFrame(*gs, fpsm, background);
            upload(*gs, 512, 1, GS_PSMCT32, 0, 0, 64, 64, texels);
            gs->writeReg(1, GS_TEX0_1, tex0(512, 1, GS_PSMCT32, 6, 6, true, 1));
            gs->writeReg(1, GS_TEX1_1, tex1(false, 0, 0, 0, false, 0, 0));
            gs->writeReg(1, GS_DIMX, dimx);
            int y = 0;
            for (const Case& c : cases) {
                gs->writeReg(1, GS_ALPHA_1, alpha(c.a, c.b, c.c, c.d, 0x50));
                gs->writeReg(1, GS_PABE, c.pabe);
                gs->writeReg(1, GS_COLCLAMP, c.colclamp);
                gs->writeReg(1, GS_DTHE, c.dthe);
                gs->writeReg(1, GS_PRIM, prim(6, false, true, false, true, true));
                sprite(*gs, 0, y, 128, y + 5, 16 * (y % 7), 16 * y, 16 * (128 + y % 7),
                       16 * (y + 5));
                y += 5;
            }
        }
        t.expectSame(fpsm == GS_PSMCT32 ? "32-bit frame" : "16-bit frame");
    }
}

// Blends taking the shortcuts for whole chunks: every pixel of a chunk keeping its own colour
// (drawn as an opaque chunk), one late pixel that does not, flat layers, chunks the depth
// test leaves partly listed, depth written or not, rows running to the last column of the
// address tables (a chunk reaching past it takes the listed form), rows of a sprite whose
// chunks end inside a group of four, with the frame alpha forced; into 32-, 24- and 16-bit
// frames.
TEST(GsSpanBlend, WholeChunksListsAndFlatLayersMatch) {
    enum Src { kAll80, kLate40, kBelow80, kFlat40, kFlatC0, kNoise };
    enum Depth { kNoDepth, kWrite, kTestGequal };
    struct Case {
        Src src;
        int a, b, c, d;
        bool pabe, fba;
        Depth depth;
        int x0, width;
        const char* what;
    };
    const Case cases[] = {
        {kAll80, 0, 1, 0, 1, false, false, kWrite, 0, 128, "all at 0x80, depth written"},
        {kAll80, 0, 1, 0, 1, false, true, kTestGequal, 0, 128, "all at 0x80, partly listed"},
        {kLate40, 0, 1, 0, 1, false, false, kWrite, 0, 128, "one late pixel at 0x40"},
        {kLate40, 0, 1, 0, 1, false, false, kTestGequal, 3, 120, "one late pixel, listed"},
        {kBelow80, 0, 2, 0, 1, true, false, kWrite, 0, 128, "PABE, every alpha below"},
        {kAll80, 0, 2, 0, 1, false, false, kNoDepth, 0, 128, "additive at 0x80"},
        {kFlat40, 0, 1, 0, 1, false, false, kNoDepth, 1, 126, "a flat layer"},
        {kFlat40, 0, 1, 0, 1, true, true, kWrite, 0, 128, "a flat layer, PABE"},
        {kFlatC0, 1, 0, 0, 2, true, false, kTestGequal, 0, 128, "a flat layer, listed"},
        {kFlatC0, 0, 2, 2, 1, false, false, kNoDepth, 0, 128, "a flat layer, other equation"},
        {kNoise, 0, 1, 0, 1, false, false, kWrite, 2024, 24, "the table's last columns"},
        {kNoise, 0, 1, 0, 1, false, false, kWrite, 2030, 18, "past the table's last column"},
        {kFlat40, 0, 1, 0, 1, false, false, kNoDepth, 2030, 18, "flat, past the last column"},
        {kAll80, 0, 1, 0, 1, false, false, kWrite, 2036, 12, "own colours, past the last"},
        {kNoise, 0, 1, 0, 1, false, false, kWrite, 1, 126, "rows ending inside a group"},
    };
    Rng r{77};
    std::vector<uint8_t> all80 = noise(r, 64 * 64 * 4), below = all80,
                         noisy = noise(r, 64 * 64 * 4);
    for (int i = 0; i < 64 * 64; ++i) {
        all80[size_t(i) * 4 + 3] = 0x80;
        below[size_t(i) * 4 + 3] = uint8_t(r.next() % 0x80);
    }
    std::vector<uint8_t> late = all80;
    for (int v = 0; v < 64; ++v)
        late[(size_t(v) * 64 + 50) * 4 + 3] = 0x40;
    const std::vector<uint8_t> depths = noise(r, 128 * 40 * 4);
    for (const uint32_t fpsm : {GS_PSMCT32, GS_PSMCT24, GS_PSMCT16}) {
        const std::vector<uint8_t> background = noise(r, 128 * 40 * (fpsm == GS_PSMCT16 ? 2 : 4));
        Three t;
        for (HostGs* gs : {&t.ref, &t.lanes, &t.plain}) {
            wideFrame(*gs, fpsm, background);
            gs->writeReg(1, GS_SCISSOR_1, scissor(0, 2047, 0, 47));
            upload(*gs, 256 * 32, 2, GS_PSMZ32, 0, 0, 128, 40, depths);
            upload(*gs, 512, 1, GS_PSMCT32, 0, 0, 64, 64, all80);
            upload(*gs, 640, 1, GS_PSMCT32, 0, 0, 64, 64, late);
            upload(*gs, 768, 1, GS_PSMCT32, 0, 0, 64, 64, below);
            upload(*gs, 896, 1, GS_PSMCT32, 0, 0, 64, 64, noisy);
            gs->writeReg(1, GS_TEX1_1, tex1(false, 0, 0, 0, false, 0, 0));
            int y = 0;
            for (const Case& c : cases) {
                static constexpr uint32_t kTbp[] = {512, 640, 768, 0, 0, 896};
                const bool flat = c.src == kFlat40 || c.src == kFlatC0;
                if (!flat)
                    gs->writeReg(1, GS_TEX0_1, tex0(kTbp[c.src], 1, GS_PSMCT32, 6, 6, true, 0));
                // textures modulate: an alpha of 0x80 keeps the texels' alphas
                const int a = flat ? (c.src == kFlat40 ? 0x40 : 0xC0) : 0x80;
                gs->writeReg(1, GS_RGBAQ, rgbaq(0x91, 0x37, 0xE2, a));
                gs->writeReg(1, GS_ALPHA_1, alpha(c.a, c.b, c.c, c.d, 0x50));
                gs->writeReg(1, GS_PABE, c.pabe);
                gs->writeReg(1, GS_FBA_1, c.fba);
                gs->writeReg(1, GS_ZBUF_1, zbuf(256, GS_PSMZ24, c.depth == kNoDepth));
                gs->writeReg(
                    1, GS_TEST_1,
                    test(false, 0, 0, 0, false, false, true, c.depth == kTestGequal ? 2 : 1));
                gs->writeReg(1, GS_PRIM, prim(6, false, !flat, false, true, true));
                const int u0 = 16 * (y % 5);
                sprite(*gs, c.x0, y, c.x0 + c.width, y + 3, u0, 16 * y, u0 + 8 * c.width,
                       16 * (y + 3));
                y += 3;
            }
        }
        t.expectSame(fpsm == GS_PSMCT32 ? "32-bit frame"
                                        : (fpsm == GS_PSMCT24 ? "24-bit frame" : "16-bit frame"));
    }
}

// The bilinear filter of both forms against the filter written out in wide integers, for every
// texel pair and weight of each step: all (a, b, wu) of the horizontal one with the vertical
// weights and lower texels varying along, then all (a, c, wv) of the vertical one (wu zero, so
// the rows' sums are a << 8 and c << 8, their low bytes zero) and again with wu = 255.
TEST(GsSpanLerp, EveryTexelPairAndWeightMatchesTheWideSum) {
    auto exact = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wu, uint32_t wv) {
        const uint64_t top = a * (256 - wu) + b * wu, bot = c * (256 - wu) + d * wu;
        return uint32_t((top * (256 - wv) + bot * wv) >> 16);
    };
    auto byteOf = [](uint32_t v, int ch) { return (v >> (8 * ch)) & 255; };
    uint32_t t[4][4];
    int32_t wu[4], wv[4];
    uint32_t out[2][4];
    int64_t wrong = 0;
    // slot k * 4 + ch is pixel k's channel ch
    auto check = [&](const char* what) {
        for (const bool vector : {true, false})
            gsfast::bilinear4(t, wu, wv, out[vector], vector);
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < 4; ++ch) {
                const uint32_t want =
                    exact(byteOf(t[0][k], ch), byteOf(t[1][k], ch), byteOf(t[2][k], ch),
                          byteOf(t[3][k], ch), uint32_t(wu[k]), uint32_t(wv[k]));
                for (const bool vector : {true, false})
                    if (byteOf(out[vector][k], ch) != want && ++wrong <= 5)
                        ADD_FAILURE() << what << (vector ? ", lanes" : ", one pixel") << ": texels "
                                      << byteOf(t[0][k], ch) << " " << byteOf(t[1][k], ch) << " "
                                      << byteOf(t[2][k], ch) << " " << byteOf(t[3][k], ch)
                                      << ", weights " << wu[k] << " " << wv[k];
            }
    };
    auto set = [&](int row, int slot, uint32_t v) {
        uint32_t& w = t[row][slot / 4];
        const int shift = 8 * (slot % 4);
        w = (w & ~(255u << shift)) | (v & 255) << shift;
    };
    for (uint32_t w = 0; w < 256; ++w)
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t b0 = 0; b0 < 256; b0 += 16) {
                for (int s = 0; s < 16; ++s) {
                    const uint32_t b = b0 + uint32_t(s);
                    set(0, s, a), set(1, s, b);
                    set(2, s, a * 7 + b + w), set(3, s, 255 - b);
                }
                for (int k = 0; k < 4; ++k)
                    wu[k] = int32_t(w), wv[k] = int32_t((w * 3 + a + 64 * uint32_t(k)) & 255);
                check("horizontal");
            }
    for (const int32_t u : {0, 255})
        for (uint32_t w = 0; w < 256; ++w)
            for (uint32_t a = 0; a < 256; ++a)
                for (uint32_t c0 = 0; c0 < 256; c0 += 16) {
                    for (int s = 0; s < 16; ++s) {
                        const uint32_t c = c0 + uint32_t(s);
                        set(0, s, a), set(2, s, c);
                        set(1, s, a ^ c), set(3, s, a + c);
                    }
                    for (int k = 0; k < 4; ++k)
                        wu[k] = u, wv[k] = int32_t(w);
                    check(u == 0 ? "vertical" : "vertical, wu 255");
                }
    EXPECT_EQ(wrong, 0);
}

} // namespace
