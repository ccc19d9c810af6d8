#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "CORE/BLib/VuSin.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Vif/Vif.h"
#include "Host/Vu/Vu.h"
#include "support/GfxPipeline.h"
#include "support/TraceRecorder.h"

namespace {

class Vu0Routines : public GfxPipelineTest {
protected:
    void SetUp() override {
        GfxPipelineTest::SetUp();
        vuRegisterPrograms();
    }
    static void set(int r, float x, float y, float z, float w) {
        float* v = hostVu(0).vf[r];
        v[0] = x;
        v[1] = y;
        v[2] = z;
        v[3] = w;
    }
    static uint32_t word(int r, int c) {
        uint32_t w;
        std::memcpy(&w, &hostVu(0).vf[r][c], 4);
        return w;
    }
};

TEST_F(Vu0Routines, MatrixProducts) {
    // A = diag(1, 2, 3, 1) with translation (10, 20, 30); B = a 90-degree turn about z.
    set(1, 1, 0, 0, 0), set(2, 0, 2, 0, 0), set(3, 0, 0, 3, 0), set(4, 10, 20, 30, 1);
    set(5, 0, 1, 0, 0), set(6, -1, 0, 0, 0), set(7, 0, 0, 1, 0), set(8, 0, 0, 0, 1);
    hostVu0CallMs(VU0_MULTIPLY44);
    const float(*vf)[4] = hostVu(0).vf;
    EXPECT_FLOAT_EQ(vf[10][0], -2.0f);
    EXPECT_FLOAT_EQ(vf[12][0], -20.0f);
    EXPECT_FLOAT_EQ(vf[12][1], 10.0f);
    EXPECT_FLOAT_EQ(vf[12][3], 1.0f);

    set(1, 1, 2, 3, 9), set(2, 0, 1, 0, 0), set(3, -1, 0, 0, 0), set(4, 0, 0, 2, 0);
    set(5, 10, 20, 30, 0);
    hostVu0CallMs(VU0_MULTIPLYVERTEXBYMAT43);
    EXPECT_FLOAT_EQ(vf[1][0], 8.0f);
    EXPECT_FLOAT_EQ(vf[1][1], 21.0f);
    EXPECT_FLOAT_EQ(vf[1][2], 36.0f);

    // 4x3 packed: rows (1,0,0) (0,1,0) (0,0,1) (5,6,7) times rows (0,1,0) (-1,0,0) (0,0,1) (1,2,3).
    const float a[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7};
    const float b[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3};
    std::memcpy(&hostVu(0).vf[1][0], a, 48);
    std::memcpy(&hostVu(0).vf[4][0], b, 48);
    hostVu0CallMs(VU0_MATMUL43X43);
    float r[12];
    std::memcpy(r, &hostVu(0).vf[7][0], 48);
    const float want[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, -5, 7, 10};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(r[i], want[i]) << i;
    }
}

TEST_F(Vu0Routines, CheckVisibleFlags) {
    // The projection gives w = z; the second word holds the tests of the corner
    // (x + r, y + r, z + r) in bits 6 to 11 and of (x - r, y - r, z + r) in bits 0 to 5.
    struct Case {
        float x, y, z, r;
        uint32_t first, second;
    } cases[] = {
        {0, 0, -10, 5, 32, 0}, // wholly behind the eye plane
        {0, 0, 0, 5, 0, 0},        {20, 0, 0, 5, 1, 0x41},    {0, -20, 0, 5, 8, 0x208},
        {12, 0, 10, 5, 17, 0x40}, // only the far corner is right of the view
        {-12, 0, 10, 5, 18, 0x02}, {0, 12, 10, 5, 20, 0x100},
    };
    for (const Case& c : cases) {
        set(1, c.x, c.y, c.z, c.r);
        set(2, 1, 0, 0, 0), set(3, 0, 1, 0, 0), set(4, 0, 0, 1, 0), set(5, 0, 0, 0, 1);
        set(6, 1, 0, 0, 0), set(7, 0, 1, 0, 0), set(8, 0, 0, 1, 1), set(9, 0, 0, 0, 0);
        hostVu0CallMs(VU0_CHECKVISIBLE);
        EXPECT_EQ(word(11, 0), c.first) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(word(11, 1), c.second) << c.x << "," << c.y << "," << c.z;
    }
}

TEST_F(Vu0Routines, SineTakesItsCoefficientsFromTheirLanes) {
    // vf28: x = c5, y = c3, z = c9, w = c7.
    set(28, 0.5f, 0.25f, 0.125f, 0.0625f);
    hostVu(0).vf[30][0] = 2.0f;
    hostVu0CallMs(VU0_SIN);
    EXPECT_FLOAT_EQ(hostVu(0).vf[29][0], 2 + 0.25f * 8 + 0.5f * 32 + 0.0625f * 128 + 0.125f * 512);
    // The base library's sine is this routine on the loaded coefficients.
    vusetupsinmultipliers();
    EXPECT_NEAR(vusinf(0.5f + 6.2831853f), std::sin(0.5f), 2e-5f);
    EXPECT_EQ(hostVu(0).vf[29][0], vusinf(0.5f));
}

TEST_F(Vu0Routines, VertexByMat43KeepsWAndTheMatrix) {
    set(1, 1, 2, 3, 7), set(2, 0, 1, 0, 0), set(3, -1, 0, 0, 0), set(4, 0, 0, 2, 0);
    set(5, 10, 20, 30, 0);
    VUMultiplyVertexByMat43(hostVu(0));
    const float(*vf)[4] = hostVu(0).vf;
    EXPECT_FLOAT_EQ(vf[1][0], 8.0f);
    EXPECT_FLOAT_EQ(vf[1][3], 7.0f);
    // A second vertex reuses the loaded rows.
    set(1, 0, 0, 1, 7);
    hostVu0CallMs(VU0_MULTIPLYVERTEXBYMAT43);
    EXPECT_FLOAT_EQ(vf[1][0], 10.0f);
    EXPECT_FLOAT_EQ(vf[1][1], 20.0f);
    EXPECT_FLOAT_EQ(vf[1][2], 32.0f);
}

TEST_F(Vu0Routines, SpriteCornersAndScreenProjection) {
    // Corners: vf5..vf8 (x, y) -> x vf1 + y vf2 + vf3, then scaled by vf4.
    set(1, 1, 0, 0, 0), set(2, 0, 1, 0, 0), set(3, 10, 20, 30, 0), set(4, 2, 3, 4, 0);
    set(5, 1, 2, 0, 0), set(6, -1, 0, 0, 0), set(7, 0, -3, 0, 0), set(8, 0.5f, 0.5f, 0, 0);
    hostVu0CallMs(VU0_SPRITECALC);
    const float(*vf)[4] = hostVu(0).vf;
    EXPECT_FLOAT_EQ(vf[5][0], 11);
    EXPECT_FLOAT_EQ(vf[5][1], 22);
    EXPECT_FLOAT_EQ(vf[5][2], 30);
    EXPECT_FLOAT_EQ(vf[9][0], 22);
    EXPECT_FLOAT_EQ(vf[9][1], 66);
    EXPECT_FLOAT_EQ(vf[9][2], 120);
    EXPECT_FLOAT_EQ(vf[11][1], 3 * 17);

    // One position at quadword 8; the routine works in fours, so 9 to 11 change too, 12 not.
    float* mem = hostVu(0).qf(0);
    for (int q = 8; q < 13; ++q) {
        mem[4 * q] = 2, mem[4 * q + 1] = 4, mem[4 * q + 2] = 0, mem[4 * q + 3] = 0;
    }
    set(1, 1, 0, 0, 0), set(2, 0, 1, 0, 0), set(3, 0, 0, 1, 0), set(4, 0, 0, 0, 1);
    set(5, 2, 3, 0, 0), set(6, 1, 1, 0, 0), set(7, 1, 1, 2, 0), set(8, 4, 6, 0, 0),
        set(9, 0.5f, 0.25f, 0, 0);
    hostVu(0).vi[1] = 1;
    hostVu(0).vi[2] = 8;
    hostVu0CallMs(VU0_SCREENPROJECT);
    // s = (2 x 2 + 1, 4 x 3 + 1); c = (5, 13 x 1 x 2); c + (c - centre) x spread.
    EXPECT_FLOAT_EQ(mem[4 * 8], 5 + (5 - 4) * 0.5f);
    EXPECT_FLOAT_EQ(mem[4 * 8 + 1], 26 + (26 - 6) * 0.25f);
    EXPECT_FLOAT_EQ(mem[4 * 11], 5.5f);
    EXPECT_FLOAT_EQ(mem[4 * 12], 2.0f);
}

TEST_F(Vu0Routines, SkinCodeCommands) {
    float* mem = hostVu(0).qf(0);
    auto row = [&](int q, float x, float y, float z, float w) {
        mem[4 * q] = x, mem[4 * q + 1] = y, mem[4 * q + 2] = z, mem[4 * q + 3] = w;
    };
    // Data stream from quadword 20: base = scale 2; slot 0 = translate (1, 0, 0) x base;
    // a point; slot 1 = translate (0, 5, 0) x slot 0; a point; back to slot 0; a point.
    row(20, 2, 0, 0, 0), row(21, 0, 2, 0, 0), row(22, 0, 0, 2, 0), row(23, 0, 0, 0, 1);
    row(24, 1, 0, 0, 0), row(25, 0, 1, 0, 0), row(26, 0, 0, 1, 0), row(27, 1, 0, 0, 1);
    row(28, 1, 1, 1, 1);
    row(29, 1, 0, 0, 0), row(30, 0, 1, 0, 0), row(31, 0, 0, 1, 0), row(32, 0, 5, 0, 1);
    row(33, 0, 0, 0, 1);
    row(34, 0, 0, 0, 1);
    const uint32_t cmds[8] = {4u << 8,      1u << 8 | 0, 0u << 8 | 40, 3u << 8 | 1,
                              0u << 8 | 41, 7u << 8 | 9, 2u << 8 | 0,  0u << 8 | 42};
    for (int i = 0; i < 8; ++i) {
        hostVu(0).qw(10 + i / 4)[i % 4] = 0xABCD0000u | cmds[i]; // high halves ignored
    }
    hostVu(0).vi[1] = 10, hostVu(0).vi[2] = 8, hostVu(0).vi[3] = 20;
    hostVu0CallMs(VU0_SKINCODE);
    EXPECT_FLOAT_EQ(mem[4 * 40], 4);
    EXPECT_FLOAT_EQ(mem[4 * 40 + 1], 2);
    EXPECT_FLOAT_EQ(mem[4 * 40 + 3], 1);
    // (0, 0, 0, 1) through slot 1: translation (0, 5, 0) scaled by 2, then (2, 0, 0).
    EXPECT_FLOAT_EQ(mem[4 * 41], 2);
    EXPECT_FLOAT_EQ(mem[4 * 41 + 1], 10);
    EXPECT_FLOAT_EQ(mem[4 * 42], 2);
    EXPECT_FLOAT_EQ(mem[4 * 42 + 1], 0);
    EXPECT_FLOAT_EQ(mem[4 * (64 + 4 * 1 + 3) + 1], 10); // slot 1 kept at 64 + 4
}

// The upload packets: an end tag carrying the payload, MPG codes of 256 instructions.
class VuCodeUpload : public GfxPipelineTest {};

TEST_F(VuCodeUpload, PacketsLoadEachUnitAndMakeItsRoutinesAvailable) {
    EXPECT_EQ(VU0Code[0], 0x70000000u | 260u);
    EXPECT_EQ(VU0Code[2], 0u);
    EXPECT_EQ(VU0Code[3], 0x4A000000u);   // MPG 256 instructions at 0
    EXPECT_EQ(VU0Code[517], 0x4A000100u); // next 2 KB at instruction 256
    EXPECT_EQ(VU1Code[0], 0x70000000u | 824u);
    EXPECT_EQ(VU1Code[2 + 6 * 514 + 1], 0x4A6A0600u); // last: 106 instructions at 1536

    sceDmaReset(1);
    CDMA::UploadMicroCodeVU0(VU0Code.data());
    CDMA::UploadMicroCode(VU1Code.data());
    ASSERT_EQ(log.transfers.size(), 2u);
    EXPECT_FALSE(log.transfers[0].failed);
    EXPECT_FALSE(log.transfers[1].failed);
    EXPECT_EQ(log.transfers[0].qwc, 260u);
    EXPECT_EQ(log.transfers[1].qwc, 824u);
    EXPECT_FALSE(hostVifStalled(0));
    EXPECT_FALSE(hostVifStalled(1));
    ASSERT_EQ(log.mpgs.size(), 2u + 7u);
    uint32_t vu1Bytes = 0;
    for (size_t i = 0; i < log.mpgs.size(); ++i) {
        const HostMpgRecord& m = log.mpgs[i];
        const uint32_t k = i < 2 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(i - 2);
        EXPECT_EQ(m.unit, i < 2 ? 0 : 1);
        EXPECT_EQ(m.addr, 2048u * k);
        if (m.unit == 1) {
            vu1Bytes += m.bytes;
        } else {
            EXPECT_EQ(m.bytes, 2048u);
        }
    }
    EXPECT_EQ(vu1Bytes, 1642u * 8u);

    TraceRecorder trace;
    hostVu(0).vf[28][0] = hostVu(0).vf[28][1] = hostVu(0).vf[28][2] = hostVu(0).vf[28][3] = 0;
    hostVu(0).vf[30][0] = 1.5f;
    hostVu0CallMs(VU0_SIN);
    EXPECT_EQ(hostVu(0).vf[29][0], 1.5f);
    hostVuStart(1, VU1_SKIN_ENTRY);
    EXPECT_FALSE(trace.contains("no program"));
}

} // namespace
