#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "CORE/BLib/VuSin.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "Host/Vu/Vu.h"
#include "support/GfxPipeline.h"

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
    struct Case {
        float x, y, z, r;
        uint32_t first;
    } cases[] = {
        {0, 0, -10, 5, 32}, // wholly behind the eye plane
        {0, 0, 0, 5, 0},
        {20, 0, 0, 5, 1},
        {0, -20, 0, 5, 8},
    };
    for (const Case& c : cases) {
        set(1, c.x, c.y, c.z, c.r);
        set(2, 1, 0, 0, 0), set(3, 0, 1, 0, 0), set(4, 0, 0, 1, 0), set(5, 0, 0, 0, 1);
        set(6, 1, 0, 0, 0), set(7, 0, 1, 0, 0), set(8, 0, 0, 1, 1), set(9, 0, 0, 0, 0);
        hostVu0CallMs(VU0_CHECKVISIBLE);
        EXPECT_EQ(word(11, 0), c.first) << c.x << "," << c.y << "," << c.z;
    }
}

TEST_F(Vu0Routines, SineMatchesTheBaseLibrary) {
    vusetupsinmultipliers();
    set(28, 0.0083330255f, -0.16666657f, 0.0000026018870f, -0.00019807414f);
    for (float x : {0.0f, 0.5f, -1.0f, 3.0f}) {
        hostVu(0).vf[30][0] = x;
        hostVu0CallMs(VU0_SIN);
        EXPECT_EQ(hostVu(0).vf[29][0], vu0RunSin(x)) << x;
    }
}

} // namespace
