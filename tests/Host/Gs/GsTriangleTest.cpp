// Triangles whose attribute planes are partly flat: a flat plane's row values are found once per
// triangle, the others on every row. Every word of memory must come out as the reference draws
// it, on one thread and with the triangles' rows shared out in bands.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"

using namespace gsfx;

namespace {

// Values are listed in the order z, r, g, b, a, f, s, t, q. In the UV cases s and t are cut to
// int, so 56 is texel 3.5 and 250 is texel 15.625, still inside the 16-texel texture.
struct Corner {
    uint32_t z;
    int r, g, b, a, f;
    float s, t, q; // UV in 1/16 texel when the case gives UV
};

// Both triangles of a case use these corners, so a plane meant to be flat needs the same value in
// all three.
struct TriCase {
    const char* name;
    bool iip, tme, fge, fst;
    Corner v[3];
};

TEST(GsTriangles, PartlyFlatPlanesDrawWhatTheReferenceDraws) {
    // Ten cases of 24 rows fill the 240 rows the scissor leaves open; one more case would need a
    // taller scissor and other buffer addresses.
    const TriCase cases[] = {
        {"flat depth, shaded colour",
         true,
         false,
         false,
         false,
         {{5000, 10, 200, 30, 128, 0, 0, 0, 1},
          {5000, 250, 20, 90, 40, 0, 0, 0, 1},
          {5000, 60, 90, 250, 255, 0, 0, 0, 1}}},
        {"one channel shaded, depth slopes",
         true,
         false,
         false,
         false,
         {{100, 70, 10, 30, 128, 0, 0, 0, 1},
          {90000, 70, 240, 30, 128, 0, 0, 0, 1},
          {400, 70, 120, 30, 128, 0, 0, 0, 1}}},
        {"flat-shaded, depth slopes",
         false,
         false,
         false,
         false,
         {{70000, 1, 2, 3, 4, 0, 0, 0, 1},
          {20, 5, 6, 7, 8, 0, 0, 0, 1},
          {3000, 90, 180, 45, 200, 0, 0, 0, 1}}},
        {"only fog slopes",
         false,
         false,
         true,
         false,
         {{800, 30, 30, 30, 128, 0, 0, 0, 1},
          {800, 30, 30, 30, 128, 255, 0, 0, 1},
          {800, 30, 30, 30, 128, 100, 0, 0, 1}}},
        {"UV: u flat, v slopes",
         false,
         true,
         false,
         true,
         {{1000, 128, 128, 128, 128, 0, 56, 3, 1},
          {1000, 128, 128, 128, 128, 0, 56, 250, 1},
          {1000, 128, 128, 128, 128, 0, 56, 120, 1}}},
        {"STQ: q flat, s and t slope",
         true,
         true,
         false,
         false,
         {{2000, 128, 128, 128, 128, 0, 0.1f, 0.9f, 0.5f},
          {2000, 128, 60, 128, 128, 0, 0.8f, 0.2f, 0.5f},
          {2000, 128, 128, 128, 128, 0, 0.3f, 0.6f, 0.5f}}},
        {"STQ: every plane slopes",
         true,
         true,
         true,
         false,
         {{10, 20, 30, 40, 50, 60, 0.05f, 0.1f, 1.0f},
          {60000, 200, 90, 10, 128, 250, 0.9f, 0.3f, 0.25f},
          {300, 120, 250, 170, 255, 10, 0.4f, 0.95f, 0.6f}}},
        {"STQ: q slopes, t flat",
         false,
         true,
         false,
         false,
         {{7, 128, 128, 128, 128, 0, 0.2f, 0.3f, 1.0f},
          {7, 128, 128, 128, 128, 0, 0.6f, 0.3f, 0.3f},
          {7, 128, 128, 128, 128, 0, 0.1f, 0.3f, 0.7f}}},
        {"STQ: s flat at minus zero",
         false,
         true,
         false,
         false,
         {{1, 128, 128, 128, 128, 0, -0.0f, 0.1f, 1.0f},
          {1, 128, 128, 128, 128, 0, -0.0f, 0.7f, 1.0f},
          {1, 128, 128, 128, 128, 0, -0.0f, 0.4f, 1.0f}}},
        {"every plane flat",
         true,
         true,
         true,
         true,
         {{4242, 9, 99, 199, 77, 33, 40, 40, 1},
          {4242, 9, 99, 199, 77, 33, 40, 40, 1},
          {4242, 9, 99, 199, 77, 33, 40, 40, 1}}},
    };
    std::vector<uint8_t> texels(16 * 16 * 4);
    // A texture row is 64 bytes, so i >> 6 is the row number. With its term each row starts 64 *
    // 37 + 11 = 2379 above the last, 75 modulo 256, and all 16 rows differ; without it the step
    // would be 64 and the rows would repeat every four.
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = uint8_t(i * 37 + (i >> 6) * 11);
    HostGs ref, one, three;
    ref.setReferenceRasteriser(true);
    one.setThreads(1);
    three.setThreads(3);
    for (HostGs* gs : {&ref, &one, &three}) {
        drawSetup(*gs);
        gs->writeReg(1, GS_SCISSOR_1, scissor(0, 63, 0, 239));
        // The frame at block 0 and the depth at block 256 each need 240 rows, rounded up to 8
        // pages of 32 blocks, so block 512 is the first one free for the texture.
        upload(*gs, 512, 1, GS_PSMCT32, 0, 0, 16, 16, texels);
        gs->writeReg(1, GS_TEX0_1, tex0(512, 1, GS_PSMCT32, 4, 4, true, 0));
        int y = 0;
        for (const TriCase& c : cases) {
            gs->writeReg(1, GS_PRIM, prim(3, c.iip, c.tme, c.fge, false, c.fst));
            // Two triangles over 22 rows, each crossing band edges; the second in the other
            // winding.
            const int xs[2][3] = {{1, 62, 5}, {63, 60, 2}};
            const int ys[2][3] = {{y, y + 3, y + 21}, {y + 1, y + 22, y + 20}};
            for (int t = 0; t < 2; ++t)
                for (int k = 0; k < 3; ++k) {
                    // The second triangle starts one corner later. Under flat shading the last
                    // corner gives the colour, so the flat-shaded case draws first with v[2] (90,
                    // 180, 45) and then with v[0] (1, 2, 3).
                    const Corner& v = c.v[(k + t) % 3];
                    // Colour, Q and texture coordinates come before the position, because the
                    // XYZF2 write completes the vertex with whatever they hold then, and the third
                    // such write draws.
                    gs->writeReg(1, GS_RGBAQ, rgbaq(v.r, v.g, v.b, v.a, v.q));
                    if (c.fst)
                        gs->writeReg(1, GS_UV, uv(int(v.s), int(v.t)));
                    else
                        gs->writeReg(1, GS_ST, st(v.s, v.t));
                    // Positions are in sixteenths of a pixel: for t = 0, k = 1 the x is (2048 +
                    // 62) * 16 + 3 = 33763. The small added parts keep the corners from all lying
                    // on whole pixels.
                    gs->writeReg(
                        1, GS_XYZF2,
                        xyzf((2048 + xs[t][k]) * 16 + k * 3, (2048 + ys[t][k]) * 16 + 7, v.z, v.f));
                }
            y += 24;
        }
    }
    int y = 0;
    for (const TriCase& c : cases) {
        const auto rows = [y](HostGs& gs, uint32_t bp, uint32_t psm) {
            return download(gs, bp, 1, psm, 0, y, 64, 24, 64 * 24 * 4);
        };
        const std::vector<uint8_t> frame = rows(ref, 0, GS_PSMCT32),
                                   depth = rows(ref, 256, GS_PSMZ24);
        // If the reference drew nothing, empty frames would agree with each other and the
        // comparisons below would prove nothing.
        EXPECT_NE(frame, std::vector<uint8_t>(frame.size(), 0)) << c.name;
        for (HostGs* gs : {&one, &three}) {
            EXPECT_EQ(rows(*gs, 0, GS_PSMCT32), frame)
                << c.name << ", " << gs->threads() << " thread(s)";
            EXPECT_EQ(rows(*gs, 256, GS_PSMZ24), depth)
                << c.name << ", " << gs->threads() << " thread(s)";
        }
        y += 24;
    }
    // The checks by case name the case that differs; this one stops at the first differing word.
    // 16 pages of 2048 words are the frame and depth buffers together, including the rows below
    // 240, and end where the texture begins.
    const uint32_t* a = ref.memory().words();
    for (HostGs* gs : {&one, &three}) {
        const uint32_t* b = gs->memory().words();
        for (uint32_t i = 0; i < 16 * 2048; ++i)
            ASSERT_EQ(b[i], a[i]) << gs->threads() << " thread(s), word " << i;
    }
}

} // namespace
