#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Host/Gs/GsMemory.h"
#include "Host/Gs/HostGs.h"

namespace {

// What circuit 1 alone shows at (ox, oy), pixel by pixel through read(), over the background.
uint32_t plainPixel(const GsMemory& mem, uint32_t psm, uint32_t fbp, uint32_t fbw, uint32_t x,
                    uint32_t y, bool mmod, int alp, uint32_t bg) {
    const uint32_t raw = mem.read(psm, fbp, fbw, x, y);
    const bool c16 = psm == GS_PSMCT16 || psm == GS_PSMCT16S;
    const int px[4] = {c16 ? int(raw & 31) << 3 : int(raw & 255),
                       c16 ? int((raw >> 5) & 31) << 3 : int((raw >> 8) & 255),
                       c16 ? int((raw >> 10) & 31) << 3 : int((raw >> 16) & 255),
                       c16 ? ((raw & 0x8000) ? 0x80 : 0)
                           : (psm == GS_PSMCT24 ? 0x80 : int(raw >> 24))};
    const int a = mmod ? alp : std::min(255, px[3] * 2);
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const int b = int((bg >> (8 * k)) & 255);
        out |= uint32_t((px[k] * a + b * (255 - a) + 127) / 255) << (8 * (2 - k));
    }
    return out;
}

// The displayed buffer read a block's width of pixels at a time against the same pixels read
// one by one: every display format, the wide full row, rows starting and ending inside a
// block, past column 2047 (wrapping), narrower than a block, magnified (columns not straight),
// on even and odd buffer rows, shown opaque and blended by the pixels' own alpha.
TEST(GsReadOut, RowsReadByBlocksMatchSinglePixels) {
    HostGs gs;
    uint32_t* w = gs.memory().words();
    for (uint32_t i = 0; i < kGsMemWords; ++i)
        w[i] = i * 0x9E3779B9u ^ (i >> 7) * 0x85EBCA6Bu;
    const uint32_t formats[] = {GS_PSMCT32, GS_PSMCT24, GS_PSMCT16, GS_PSMCT16S, GS_PSMT8};
    const struct {
        uint32_t fbw, dbx, dby, width, magh;
    } cases[] = {{10, 0, 0, 640, 1}, {10, 5, 3, 100, 1},   {4, 2030, 6, 40, 1},
                 {1, 3, 1, 7, 1},    {10, 8, 2045, 64, 1}, {6, 17, 9, 50, 2}};
    for (const uint32_t psm : formats)
        for (const auto& c : cases)
            for (const bool opaque : {true, false}) {
                const uint32_t height = 4, fbp = 64, bg = 0x3366CC;
                gs.writePriv(GS_PMODE, opaque ? (1 | 1 << 5 | 255 << 8) : 1);
                gs.writePriv(GS_SMODE2, 0);
                gs.writePriv(GS_BGCOLOR, bg); // red in the low byte
                gs.writePriv(GS_DISPLAY1, uint64_t(c.magh - 1) << 23 |
                                              uint64_t(c.width * c.magh - 1) << 32 |
                                              uint64_t(height - 1) << 44);
                gs.writePriv(GS_DISPFB1, (fbp / 32) | c.fbw << 9 | uint64_t(psm) << 15 |
                                             uint64_t(c.dbx) << 32 | uint64_t(c.dby) << 43);
                const GsFrame f = gs.readOut();
                const std::string what = "psm " + std::to_string(psm) + ", " +
                                         std::to_string(c.width) + " from " +
                                         std::to_string(c.dbx) + "," + std::to_string(c.dby) +
                                         (opaque ? ", opaque" : ", blended");
                ASSERT_EQ(f.width, int(c.width)) << what;
                ASSERT_EQ(f.height, int(height)) << what;
                for (uint32_t oy = 0; oy < height; ++oy)
                    for (uint32_t ox = 0; ox < c.width; ++ox)
                        ASSERT_EQ(f.at(int(ox), int(oy)),
                                  plainPixel(gs.memory(), psm, fbp, c.fbw, c.dbx + ox, c.dby + oy,
                                             opaque, 255, bg))
                            << what << ", pixel " << ox << "," << oy;
            }
}

} // namespace
