// Fill rate of the software GS, per drawing path, through the reference rasteriser and the
// fast one in the same run, into a 640x448 PSMCT32 frame with a 24-bit depth buffer; and a
// typical frame (a clear, two world layers, three characters, 32 blended sprites: about a
// million pixels) in milliseconds, on one thread, two and every core, with the time spent
// queueing it apart. The ratios of each fast result to its reference are printed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Host/Gs/HostGs.h"

namespace {

// The drawing origin in GS coordinates, in sixteenths of a pixel: 2048 * 16 = 32768. setup gives
// the same value as the window offset, so pixel 0,0 lands at the frame's corner.
constexpr int O = 2048 * 16;
// Texture and palette addresses in blocks of 256 bytes, 32 to a page. The frame takes 10 x 14 =
// 140 pages and the depth buffer the next 140, so page 280 is the first free one.
constexpr uint32_t kTex32 = 280 * 32, kTex8 = 300 * 32, kClut = 310 * 32;

// Packs a vertex colour, with the bits of the float q in the upper half. The channels are not
// masked, so each must stay within 0..255 or it spills into its neighbour.
uint64_t rgbaq(int r, int g, int b, int a, float q = 1.0f) {
    uint32_t qb;
    std::memcpy(&qb, &q, 4);
    return uint64_t(r) | uint64_t(g) << 8 | uint64_t(b) << 16 | uint64_t(a) << 24 |
           uint64_t(qb) << 32;
}
// Places a pixel position relative to the origin, in sixteenths: x = 20 gives 32768 + 320 = 33088.
// The cast to 16 bits keeps x out of the y field.
uint64_t xyz(int x, int y, uint32_t z) {
    return uint64_t(uint16_t(O + x * 16)) | uint64_t(uint16_t(O + y * 16)) << 16 |
           uint64_t(z) << 32;
}
// Texel coordinates in sixteenths, so 64 becomes 1024. They must not be negative, as nothing masks
// them.
uint64_t uv(int u, int v) {
    return uint64_t(u * 16) | uint64_t(v * 16) << 16;
}
uint64_t st(float s, float t) {
    uint32_t sb, tb;
    std::memcpy(&sb, &s, 4);
    std::memcpy(&tb, &t, 4);
    return uint64_t(sb) | uint64_t(tb) << 32;
}
// Packs PRIM. The types used here are 3 for a triangle, 4 for a triangle strip and 6 for a sprite.
// The flags are Gouraud shading, texturing, blending, and fst, which picks UV over ST coordinates.
uint64_t prim(int type, bool iip, bool tme, bool abe, bool fst) {
    return uint64_t(type) | uint64_t(iip) << 3 | uint64_t(tme) << 4 | uint64_t(abe) << 6 |
           uint64_t(fst) << 8;
}

// Copies bytes into GS memory at block bp. The destination, position and size have to be set
// before TRXDIR, whose write starts the transfer, and the image data follows.
void upload(HostGs& gs, uint32_t bp, uint32_t bw, uint32_t psm, int w, int h,
            const std::vector<uint8_t>& bytes) {
    gs.writeReg(2, GS_BITBLTBUF, uint64_t(bp) << 32 | uint64_t(bw) << 48 | uint64_t(psm) << 56);
    gs.writeReg(2, GS_TRXPOS, 0);
    gs.writeReg(2, GS_TRXREG, uint64_t(w) | uint64_t(h) << 32);
    gs.writeReg(2, GS_TRXDIR, 0);
    // Rounds up to whole 16-byte units of two words each, the tail filled with zeros: 1024 bytes
    // give 64 units and 128 words, 17 bytes would give 2 units and 4 words. writeImage is given
    // the count of units.
    std::vector<uint64_t> qw((bytes.size() + 15) / 16 * 2);
    std::memcpy(qw.data(), bytes.data(), bytes.size());
    gs.writeImage(2, qw.data(), uint32_t(qw.size() / 2));
}

void setup(HostGs& gs) {
    gs.writeReg(1, GS_FRAME_1, 0 | 10ull << 16);        // page 0, 640 wide, PSMCT32
    gs.writeReg(1, GS_ZBUF_1, 140 | uint64_t(1) << 24); // PSMZ24 after the frame
    // Subtracted from the vertex positions, which undoes the origin that xyz adds.
    gs.writeReg(1, GS_XYOFFSET_1, uint64_t(O) | uint64_t(O) << 32);
    // The scissor's bounds are inclusive, hence 639 and 447 for 640x448.
    gs.writeReg(1, GS_SCISSOR_1, 639ull << 16 | 447ull << 48);
    gs.writeReg(1, GS_ALPHA_1, 0 | 1 << 2 | 0 << 4 | 1 << 6); // (Cs-Cd)*As+Cd
    // Clamps colours at 0 and 255 instead of letting them wrap.
    gs.writeReg(1, GS_COLCLAMP, 1);
    // Takes shading, texturing and blending from PRIM itself, where prim() puts them.
    gs.writeReg(1, GS_PRMODECONT, 1);
    // a 64x64 PSMCT32 texture, a 128x128 PSMT8 one and its 32-bit palette
    std::vector<uint8_t> t32(64 * 64 * 4), t8(128 * 128), pal(256 * 4);
    // The contents come from the index alone, so both rasterisers sample the same texels in every
    // run.
    for (size_t i = 0; i < t32.size(); ++i)
        t32[i] = uint8_t(i * 2654435761u >> 13);
    for (size_t i = 0; i < t8.size(); ++i)
        t8[i] = uint8_t((i * 7) ^ (i >> 7));
    for (size_t i = 0; i < pal.size(); ++i)
        pal[i] = uint8_t(i * 37);
    upload(gs, kTex32, 1, GS_PSMCT32, 64, 64, t32);
    upload(gs, kTex8, 2, GS_PSMT8, 128, 128, t8);
    // The 256 palette entries go up as a 16x16 image, the layout in which the GS reads a 32-bit
    // palette for 8-bit textures.
    upload(gs, kClut, 1, GS_PSMCT32, 16, 16, pal);
}

void depthTest(HostGs& gs, bool on) {
    // The test stays enabled either way: method 2 passes when z is greater than or equal to the
    // stored depth, method 1 passes always.
    gs.writeReg(1, GS_TEST_1, on ? (1ull << 16 | 2ull << 17) : (1ull << 16 | 1ull << 17));
}

// TEX0 and TEX1 for the 32-bit texture or the 8-bit one with its palette.
void bindTexture(HostGs& gs, bool clut8, bool bilinear) {
    // Width and height are powers of two, 7 for 128 and 6 for 64. Bit 61 asks for the palette to
    // be loaded on this write, so it has to be in GS memory by then.
    if (clut8)
        gs.writeReg(1, GS_TEX0_1,
                    kTex8 | 2ull << 14 | uint64_t(GS_PSMT8) << 20 | 7ull << 26 | 7ull << 30 |
                        1ull << 34 | uint64_t(kClut) << 37 | 1ull << 61);
    else
        gs.writeReg(1, GS_TEX0_1, kTex32 | 1ull << 14 | 6ull << 26 | 6ull << 30 | 1ull << 34);
    // Bits 5 and 6 choose linear filtering for magnifying and for shrinking; 0 means nearest for
    // both.
    gs.writeReg(1, GS_TEX1_1, bilinear ? (1ull << 5 | 1ull << 6) : 0);
}

// drawPath compares these by order: the values from TexUv up to, but not including, Sprite are the
// textured triangle paths. kPathNames follows the same order.
enum Path { Flat, Gouraud, ZOnly, Blended, TexUv, TexStq, Bilinear, Clut8, World, Sprite, kPaths };
const char* const kPathNames[kPaths] = {"flat",    "gouraud",  "z_only",   "blended", "tex_uv",
                                        "tex_stq", "bilinear", "clut8_uv", "world",   "sprite"};
enum Size { Large, Small32, Small16, kSizes };
const char* const kSizeNames[kSizes] = {"large", "tri32", "tri16"};

// Draws about 64K pixels along one path; returns the pixels drawn.
int64_t drawPath(HostGs& gs, Path path, Size size, int pass) {
    // A new textured triangle path has to go between TexUv and Sprite to be picked up here.
    const bool tex = path >= TexUv && path != Sprite;
    const bool stq = path == TexStq || path == World;
    const bool iip = path == Gouraud || path == World || path == ZOnly;
    depthTest(gs, path == ZOnly || path == World);
    if (tex || path == Sprite)
        bindTexture(gs, path == Clut8 || path == World, path == Bilinear || path == World);
    // Depth rises with each pass, so the greater-or-equal test keeps passing and each pass draws
    // its pixels instead of being rejected.
    const uint32_t z = 1000 + uint32_t(pass);
    if (path == Sprite) {
        // 64x64 textured blended sprites
        gs.writeReg(1, GS_PRIM, prim(6, false, true, true, true));
        gs.writeReg(1, GS_RGBAQ, rgbaq(128, 128, 128, 0x40));
        for (int i = 0; i < 16; ++i) {
            // Two rows of eight, ending at x = 594 and y = 304, so the scissor cuts nothing and
            // the count of 16 * 64 * 64 = 65536 holds.
            int x = 40 + (i % 8) * 70, y = 60 + (i / 8) * 180;
            gs.writeReg(1, GS_UV, uv(0, 0));
            gs.writeReg(1, GS_XYZ2, xyz(x, y, z));
            gs.writeReg(1, GS_UV, uv(64, 64));
            gs.writeReg(1, GS_XYZ2, xyz(x + 64, y + 64, z));
        }
        return 16 * 64 * 64;
    }
    gs.writeReg(1, GS_PRIM, prim(3, iip, tex, path == Blended, !stq));
    const int leg = size == Large ? 256 : (size == Small32 ? 32 : 16);
    // Keeps the area the same for each size: one square of 256, 64 squares of 32 or 256 squares of
    // 16 all make 65536 pixels.
    const int count = size == Large ? 1 : 65536 / (leg * leg);
    int64_t pixels = 0;
    for (int i = 0; i < count; ++i) {
        const int per = 600 / leg;
        // Lays the squares side by side from 20,20. With a leg of 32 there are 18 to a row, so the
        // 64 squares take four rows and none overlaps another.
        const int x = 20 + (i % per) * leg, y = 20 + (i / per % (400 / leg)) * leg;
        // Corner v has its column in bit 0 and its row in bit 1; the texture coordinates below use
        // the same bits.
        const int xs[4] = {x, x + leg, x, x + leg}, ys[4] = {y, y, y + leg, y + leg};
        const float q[4] = {1.0f, 0.6f, 1.0f, 0.6f};
        for (int t = 0; t < 2; ++t) {
            for (int k = 0; k < 3; ++k) {
                // The two triangles take corners 0, 1, 2 and 3, 2, 1, sharing the diagonal from 1
                // to 2, so together they cover the square once.
                const int v = t == 0 ? k : 3 - k;
                gs.writeReg(1, GS_RGBAQ, rgbaq(128, 90 + v * 30, 200 - v * 40, 0x60, q[v]));
                // S and T are multiplied by q because the GS divides them by the interpolated q at
                // each pixel.
                if (stq)
                    gs.writeReg(1, GS_ST, st(float(v & 1) * q[v], float(v >> 1) * q[v]));
                else
                    gs.writeReg(1, GS_UV, uv((v & 1) * 64, (v >> 1) * 64));
                // Writing XYZ2 completes the vertex with the colour and coordinates set so far, so
                // it comes last.
                gs.writeReg(1, GS_XYZ2, xyz(xs[v], ys[v], z));
            }
        }
        pixels += leg * leg;
    }
    return pixels;
}

struct Timing {
    double seconds = 0;
    int64_t iterations = 0;
};
std::map<std::string, Timing> g_times;

// The benchmark library may call one benchmark several times with different iteration counts. Time
// and iterations are both summed, and the ratios divide one total by the other.
void record(const std::string& name, double seconds, int64_t iterations) {
    Timing& t = g_times[name];
    t.seconds += seconds;
    t.iterations += iterations;
}

void pathBench(benchmark::State& state, Path path, Size size, bool reference) {
    HostGs gs;
    gs.setReferenceRasteriser(reference);
    gs.setThreads(1);
    setup(gs);
    int64_t pixels = 0;
    int pass = 0;
    // The clock starts after setup, so the uploads are not in the recorded time.
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        pixels += drawPath(gs, path, size, pass++);
        gs.memory(); // everything queued is drawn
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // These keys are not the registered names: a reference run ends in "/ref" here, and
    // printRatios pairs it with the key that ends in "/fast".
    record(std::string(kPathNames[path]) + "/" + kSizeNames[size] + (reference ? "/ref" : "/fast"),
           s, int64_t(state.iterations()));
    state.counters["px/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}

// The typical frame: returns the pixels it covers.
// Seconds spent queueing frames on the caller's thread and drawing what is queued: the
// queueing is what more threads cannot share.
double g_queue = 0, g_draw = 0;

int64_t typicalFrame(HostGs& gs, int frame) {
    const auto t0 = std::chrono::steady_clock::now();
    int64_t px = 0;
    // The layers lie at z0 + 1 and z0 + 2 and the characters at z0 + 10, so each passes the depth
    // test over what was drawn before it.
    const uint32_t z0 = 100 + uint32_t(frame) * 8;
    // clear colour and depth
    gs.writeReg(1, GS_TEST_1, 1ull << 16 | 1ull << 17);
    gs.writeReg(1, GS_PRIM, prim(6, false, false, false, false));
    gs.writeReg(1, GS_RGBAQ, rgbaq(20, 30, 40, 0x80));
    gs.writeReg(1, GS_XYZ2, xyz(0, 0, z0));
    gs.writeReg(1, GS_XYZ2, xyz(640, 448, z0));
    px += 640 * 448;
    // two world layers of 16x16 quads: Gouraud, 8-bit CLUT, bilinear, depth tested; the
    // first with UV, the second in perspective
    depthTest(gs, true);
    bindTexture(gs, true, true);
    for (int layer = 0; layer < 2; ++layer) {
        gs.writeReg(1, GS_PRIM, prim(4, true, true, false, layer == 0));
        const uint32_t z = z0 + 1 + uint32_t(layer);
        for (int row = 0; row < 28; ++row) {
            // 41 pairs of vertices bound the 40 quads of 16 pixels that span 640.
            for (int col = 0; col <= 40; ++col) {
                for (int k = 0; k < 2; ++k) {
                    const int x = col * 16, y = row * 16 + k * 16;
                    // q falls from 1.0 at the top edge to 0.72 at the bottom one, which gives the
                    // second layer its perspective.
                    const float q = 1.0f - 0.01f * float(row + k);
                    gs.writeReg(1, GS_RGBAQ, rgbaq(100 + col * 3, 128, 90 + row * 4, 0x80, q));
                    if (layer == 0)
                        gs.writeReg(1, GS_UV, uv(col * 16 % 256, (row + k) * 16 % 256));
                    else
                        gs.writeReg(1, GS_ST,
                                    st(float(col) * 0.125f * q, float(row + k) * 0.125f * q));
                    gs.writeReg(1, GS_XYZ2, xyz(x, y, z));
                }
            }
        }
        px += 640 * 448;
    }
    // three characters: strips of small Gouraud, 32-bit textured triangles
    bindTexture(gs, false, true);
    for (int ch = 0; ch < 3; ++ch) {
        gs.writeReg(1, GS_PRIM, prim(4, true, true, false, true));
        for (int strip = 0; strip < 24; ++strip) {
            for (int i = 0; i < 20; ++i) {
                const int x = 80 + ch * 190 + (i / 2) * 12, y = 60 + strip * 13 + (i & 1) * 13;
                gs.writeReg(1, GS_RGBAQ, rgbaq(140, 120 + i, 100, 0x80));
                gs.writeReg(1, GS_UV, uv((i / 2) * 6, (i & 1) * 60));
                gs.writeReg(1, GS_XYZ2, xyz(x, y, z0 + 10));
            }
            // 20 vertices make ten pairs, and so nine quads of 12x13: 1404 pixels a strip.
            px += 9 * 12 * 13;
        }
    }
    // 32 blended sprites
    depthTest(gs, false);
    // Bit 32 masks depth writes for the sprites. It is cleared again after them, or the next
    // frame's clear could not reset the depth.
    gs.writeReg(1, GS_ZBUF_1, 140 | uint64_t(1) << 24 | 1ull << 32); // depth kept
    gs.writeReg(1, GS_PRIM, prim(6, false, true, true, true));
    gs.writeReg(1, GS_RGBAQ, rgbaq(128, 128, 128, 0x50));
    for (int i = 0; i < 32; ++i) {
        const int x = (i % 8) * 76, y = (i / 8) * 100;
        gs.writeReg(1, GS_UV, uv(0, 0));
        gs.writeReg(1, GS_XYZ2, xyz(x, y, z0));
        gs.writeReg(1, GS_UV, uv(64, 64));
        gs.writeReg(1, GS_XYZ2, xyz(x + 64, y + 64, z0));
        px += 64 * 64;
    }
    gs.writeReg(1, GS_ZBUF_1, 140 | uint64_t(1) << 24);
    // Splits the frame's time: up to here the registers were written, and the memory() call then
    // waits for the drawing to finish.
    const auto tq = std::chrono::steady_clock::now();
    gs.memory();
    g_queue += std::chrono::duration<double>(tq - t0).count();
    g_draw += std::chrono::duration<double>(std::chrono::steady_clock::now() - tq).count();
    // The sum is 3 * 286720 for the clear and the layers, 101088 for the characters and 131072 for
    // the sprites: 1092320 pixels.
    return px;
}

// Processor time of every thread of the process: against the frame's time it shows how much
// drawing on several threads costs beyond drawing on one, whatever else the machine runs.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void frameBench(benchmark::State& state, bool reference, int threads) {
    HostGs gs;
    gs.setReferenceRasteriser(reference);
    gs.setThreads(threads);
    setup(gs);
    int64_t pixels = 0;
    int frame = 0;
    auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = processSeconds();
    for (auto _ : state)
        pixels += typicalFrame(gs, frame++);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = processSeconds() - cpu0;
    // The thread count is part of the fast key, as in "frame/fast2", so each count keeps its own
    // total.
    record(reference ? "frame/ref" : "frame/fast" + std::to_string(threads), s,
           int64_t(state.iterations()));
    // The max keeps the divisor from being zero.
    state.counters["ms/frame"] = s * 1e3 / double(std::max<int64_t>(1, state.iterations()));
    state.counters["px/frame"] = double(pixels) / double(std::max<int64_t>(1, frame));
    state.counters["threads"] = gs.threads();
    const double n = double(std::max<int64_t>(1, state.iterations()));
    state.counters["queue_ms"] = g_queue * 1e3 / n;
    state.counters["draw_ms"] = g_draw * 1e3 / n;
    state.counters["cpu_ms"] = cpu * 1e3 / n;
    // typicalFrame adds to these globals, so they are cleared to keep this run's time out of the
    // next one's averages.
    g_queue = g_draw = 0;
}

// The read-out the window makes at every vertical blank: a 640x448 PSMCT32 frame, into a new
// frame each time or into the same one.
void readOutBench(benchmark::State& state, bool reuse) {
    HostGs gs;
    setup(gs);
    typicalFrame(gs, 0);
    // Turns on read circuit 1 alone, which the next two writes point at page 0 with a width of 640
    // and a size of 640x448, again as size minus one.
    gs.writePriv(GS_PMODE, 1);
    gs.writePriv(GS_DISPFB1, 0 | 10ull << 9);
    gs.writePriv(GS_DISPLAY1, 639ull << 32 | 447ull << 44);
    GsFrame f;
    for (auto _ : state) {
        if (reuse)
            gs.readOut(f);
        else
            f = gs.readOut();
        // Makes the pixels count as used, so the compiler cannot drop the read-out.
        benchmark::DoNotOptimize(f.pixels.data());
    }
}

void registerAll() {
    for (int p = 0; p < kPaths; ++p)
        for (int s = 0; s < kSizes; ++s) {
            // drawPath ignores the size for sprites, so further sizes would repeat the same
            // measurement.
            if (p == Sprite && s != Large)
                continue;
            for (bool ref : {true, false}) {
                std::string name = std::string(kPathNames[p]) + "/" + kSizeNames[s] +
                                   (ref ? "/reference" : "/fast");
                benchmark::RegisterBenchmark(name.c_str(), pathBench, Path(p), Size(s), ref)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    benchmark::RegisterBenchmark("readout/new_frame", readOutBench, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("readout/reused_frame", readOutBench, true)
        ->Unit(benchmark::kMillisecond);
    // hardware_concurrency returns 0 when the count is unknown, which is taken as one core.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    benchmark::RegisterBenchmark("frame/reference", frameBench, true, 1)
        ->Unit(benchmark::kMillisecond);
    for (int threads : {1, 2})
        benchmark::RegisterBenchmark(("frame/fast/threads:" + std::to_string(threads)).c_str(),
                                     frameBench, false, threads)
            ->Unit(benchmark::kMillisecond);
    // One and two threads are registered above, so a machine with no more cores would only repeat
    // them.
    if (cores > 2)
        benchmark::RegisterBenchmark(("frame/fast/threads:" + std::to_string(cores)).c_str(),
                                     frameBench, false, cores)
            ->Unit(benchmark::kMillisecond);
}

void printRatios() {
    std::printf("\nfast against reference (time per iteration, same run):\n");
    for (const auto& [name, t] : g_times) {
        // Whole-frame keys end in a thread count, not in "/fast", so they are passed over here and
        // handled below.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, "/fast") != 0)
            continue;
        auto ref = g_times.find(name.substr(0, name.size() - 5) + "/ref");
        // A filter on the command line can leave out either half of a pair, and then there is no
        // ratio to print.
        if (ref == g_times.end() || !t.iterations || !ref->second.iterations)
            continue;
        // Reference time over fast time: 2 ms against 0.5 ms prints 4.0x, and below 1 the fast
        // path is the slower one.
        double r = (ref->second.seconds / double(ref->second.iterations)) /
                   (t.seconds / double(t.iterations));
        std::printf("  %-22s %6.1fx\n", name.substr(0, name.size() - 5).c_str(), r);
    }
    auto ref = g_times.find("frame/ref");
    if (ref != g_times.end() && ref->second.iterations) {
        const double refMs = ref->second.seconds / double(ref->second.iterations) * 1e3;
        for (const auto& [name, t] : g_times)
            if (name.rfind("frame/fast", 0) == 0 && t.iterations) {
                const double ms = t.seconds / double(t.iterations) * 1e3;
                // The key's first ten characters are "frame/fast", so the rest is the thread
                // count.
                std::printf("  %-22s %6.1fx (%.1f ms against %.1f ms), threads %s\n", "frame",
                            refMs / ms, ms, refMs, name.substr(10).c_str());
            }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to follow the run, since the benchmarks fill g_times as they go.
    printRatios();
    return 0;
}
