// Fill rate of the software GS: textured, alpha-blended triangles and sprites into a
// 640x448 PSMCT32 frame with a 24-bit depth buffer, in pixels per second on one core.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Host/Gs/HostGs.h"

namespace {

constexpr int O = 2048 * 16;

uint64_t rgbaq(int r, int g, int b, int a, float q = 1.0f) {
    uint32_t qb;
    std::memcpy(&qb, &q, 4);
    return uint64_t(r) | uint64_t(g) << 8 | uint64_t(b) << 16 | uint64_t(a) << 24 |
           uint64_t(qb) << 32;
}
uint64_t xyz(int x, int y, uint32_t z) {
    return uint64_t(uint16_t(O + x * 16)) | uint64_t(uint16_t(O + y * 16)) << 16 |
           uint64_t(z) << 32;
}
uint64_t uv(int u, int v) {
    return uint64_t(u * 16) | uint64_t(v * 16) << 16;
}

void setup(HostGs& gs, bool bilinear) {
    gs.writeReg(1, GS_FRAME_1, 0 | 10ull << 16);        // page 0, 640 wide, PSMCT32
    gs.writeReg(1, GS_ZBUF_1, 140 | uint64_t(1) << 24); // PSMZ24 after the frame
    gs.writeReg(1, GS_XYOFFSET_1, uint64_t(O) | uint64_t(O) << 32);
    gs.writeReg(1, GS_SCISSOR_1, 639ull << 16 | 447ull << 48);
    gs.writeReg(1, GS_TEST_1, 1ull << 16 | 2ull << 17);       // depth GEQUAL
    gs.writeReg(1, GS_ALPHA_1, 0 | 1 << 2 | 0 << 4 | 1 << 6); // (Cs-Cd)*As+Cd
    gs.writeReg(1, GS_COLCLAMP, 1);
    gs.writeReg(1, GS_PRMODECONT, 1);
    // a 64x64 PSMCT32 texture after the depth buffer
    const uint32_t tbp = 280 * 32;
    gs.writeReg(2, GS_BITBLTBUF, uint64_t(tbp) << 32 | 1ull << 48);
    gs.writeReg(2, GS_TRXPOS, 0);
    gs.writeReg(2, GS_TRXREG, 64 | 64ull << 32);
    gs.writeReg(2, GS_TRXDIR, 0);
    std::vector<uint32_t> tex(64 * 64);
    for (int i = 0; i < 64 * 64; ++i)
        tex[i] = uint32_t(i * 2654435761u) | 0x80000000u;
    gs.writeImage(2, reinterpret_cast<const uint64_t*>(tex.data()), 64 * 64 / 4);
    gs.writeReg(1, GS_TEX0_1, tbp | 1ull << 14 | 6ull << 26 | 6ull << 30 | 1ull << 34);
    gs.writeReg(1, GS_TEX1_1, bilinear ? (1ull << 5 | 1ull << 6) : 0);
}

void triangles(benchmark::State& state) {
    HostGs gs;
    setup(gs, state.range(0) != 0);
    int64_t pixels = 0;
    for (auto _ : state) {
        // two triangles covering 256x256 pixels, blended, textured with perspective
        gs.writeReg(1, GS_PRIM, 4 | 1 << 3 | 1 << 4 | 1 << 6);
        const int xs[4] = {100, 356, 100, 356}, ys[4] = {80, 80, 336, 336};
        const float q[4] = {1.0f, 0.5f, 1.0f, 0.5f};
        for (int i = 0; i < 4; ++i) {
            gs.writeReg(1, GS_RGBAQ, rgbaq(128, 100 + i * 20, 90, 0x40, q[i]));
            float s = (i & 1) * q[i], t = (i >> 1) * q[i];
            uint32_t sb, tb;
            std::memcpy(&sb, &s, 4);
            std::memcpy(&tb, &t, 4);
            gs.writeReg(1, GS_ST, uint64_t(sb) | uint64_t(tb) << 32);
            gs.writeReg(1, GS_XYZ2, xyz(xs[i], ys[i], 1000));
        }
        pixels += 256 * 256;
    }
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(triangles)->Arg(0)->Arg(1)->ArgName("bilinear");

void sprites(benchmark::State& state) {
    HostGs gs;
    setup(gs, state.range(0) != 0);
    int64_t pixels = 0;
    for (auto _ : state) {
        gs.writeReg(1, GS_PRIM, 6 | 1 << 4 | 1 << 6 | 1 << 8);
        gs.writeReg(1, GS_RGBAQ, rgbaq(128, 128, 128, 0x40));
        gs.writeReg(1, GS_UV, uv(0, 0));
        gs.writeReg(1, GS_XYZ2, xyz(0, 0, 1000));
        gs.writeReg(1, GS_UV, uv(64, 64));
        gs.writeReg(1, GS_XYZ2, xyz(256, 256, 1000));
        pixels += 256 * 256;
    }
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(sprites)->Arg(0)->Arg(1)->ArgName("bilinear");

} // namespace

BENCHMARK_MAIN();
