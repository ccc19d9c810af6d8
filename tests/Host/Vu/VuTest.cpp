#include "Host/Vu/Vu.h"

#include <gtest/gtest.h>

#include "support/GfxPipeline.h"
#include "support/TraceRecorder.h"

namespace {

// vf1.xyz = vf1.x vf2 + vf1.y vf3 + vf1.z vf4 + vf5, a routine of the kind macro mode calls.
void mulVertex(HostVu& vu, void*) {
    float in[3] = {vu.vf[1][0], vu.vf[1][1], vu.vf[1][2]};
    for (int c = 0; c < 3; ++c) {
        vu.vf[1][c] = in[0] * vu.vf[2][c] + in[1] * vu.vf[3][c] + in[2] * vu.vf[4][c] + vu.vf[5][c];
    }
    vu.vf[0][0] = 9.0f; // vf0 is constant whatever a routine does
}

class Vu : public GfxPipelineTest {};

TEST_F(Vu, MacroModeCallRunsTheRoutineAtItsEntry) {
    hostVuRegisterProgram(0, 215, mulVertex);
    HostVu& vu0 = hostVu(0);
    const float m[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {10, 20, 30}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            vu0.vf[2 + r][c] = m[r][c];
        }
    }
    vu0.vf[1][0] = 1;
    vu0.vf[1][1] = 2;
    vu0.vf[1][2] = 3;
    hostVu0CallMs(215);
    EXPECT_FLOAT_EQ(vu0.vf[1][0], 8.0f);
    EXPECT_FLOAT_EQ(vu0.vf[1][1], 21.0f);
    EXPECT_FLOAT_EQ(vu0.vf[1][2], 36.0f);
    EXPECT_EQ(vu0.vf[0][0], 0.0f);
    EXPECT_EQ(vu0.vf[0][3], 1.0f);
    EXPECT_TRUE(log.vuStarts.empty()); // only VU1 starts are logged

    TraceRecorder trace;
    hostVuRegisterProgram(0, 215, nullptr);
    hostVu0CallMs(215);
    EXPECT_TRUE(trace.contains("VU0: no program at entry 215"));
}

TEST_F(Vu, DataMemoryWrapsAtItsSize) {
    hostVu(0).qw(256)[0] = 7;
    EXPECT_EQ(hostVu(0).qw(0)[0], 7u);
    hostVu(1).qw(1024 + 3)[1] = 8;
    EXPECT_EQ(hostVu(1).qw(3)[1], 8u);
}

} // namespace
