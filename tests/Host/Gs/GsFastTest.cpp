// The fast rasteriser's floors against the plain floating-point forms the reference uses, at
// the edges that matter: signs, fractions below the shift, subnormals, the clamps, infinities
// and NaN; the four-lane float floor of perspective spans in both its forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "Host/Gs/GsFast.h"
#include "Host/Gs/HostGs.h"
#include "support/GsFixture.h"

namespace {

// The reference: scale in floating point, then clamp and floor.
int64_t plainFloor(double v, int shift, int64_t limit) {
    const double x = v * std::ldexp(1.0, shift);
    if (!(x > -double(limit)))
        return -limit;
    if (x > double(limit))
        return limit;
    return int64_t(std::floor(x));
}

double bitsToDouble(uint64_t b) {
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}
float bitsToFloat(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

struct Rng {
    uint64_t s;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kIntLimit = 1000000000, kI64Limit = INT64_C(4000000000000000000);

int64_t scaledFloor(double v, int shift, int64_t limit) {
    return limit == kIntLimit ? gsfast::toIntScaled(v, shift) : gsfast::toI64Scaled(v, shift);
}

// The four-lane floor of one value, in the lane given, with the other lanes set to other
// values: each lane's result is its own.
int32_t floorLane(float f, int shift, bool vector, int lane) {
    float in[4] = {0.25f, -7.5f, 1e30f, 3.0f};
    in[lane] = f;
    int32_t out[4];
    gsfast::floorScaled4(in, shift, out, vector);
    return out[lane];
}

TEST(GsFastFloor, DoublesMatchThePlainFloorAtTheEdges) {
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             -0.5,
                             1.0,
                             -1.0,
                             1.5,
                             -1.5,
                             4.9e-324,
                             -4.9e-324,
                             2.2e-308,
                             -2.2e-308,
                             std::ldexp(1.0, -16),
                             -std::ldexp(1.0, -16),
                             std::ldexp(1.0, -17),
                             -std::ldexp(1.0, -17),
                             3.0 + std::ldexp(1.0, -17),
                             -(3.0 + std::ldexp(1.0, -40)),
                             1e9 / 65536.0,
                             std::nextafter(1e9 / 65536.0, 1e30),
                             -1e9 / 65536.0,
                             std::nextafter(-1e9 / 65536.0, -1e30),
                             4e18 / 16777216.0,
                             std::nextafter(4e18 / 16777216.0, 1e30),
                             -4e18 / 65536.0,
                             std::ldexp(1.0, 52) + 1.0,
                             -std::ldexp(1.0, 52) - 1.0,
                             std::ldexp(1.0, 51) + 0.5,
                             -std::ldexp(1.0, 51) - 0.5,
                             std::nextafter(-1e9 / 65536.0, 0.0),
                             std::nextafter(-4e18 / 65536.0, 0.0),
                             std::ldexp(1.0, 61),
                             1e300,
                             -1e300,
                             kInf,
                             -kInf,
                             kNaN,
                             -kNaN,
                             12345.678,
                             -12345.678,
                             0.1,
                             -0.1};
    for (double v : values)
        for (int shift : {0, 8, 16, 24})
            for (int64_t limit : {kIntLimit, kI64Limit})
                EXPECT_EQ(scaledFloor(v, shift, limit), plainFloor(v, shift, limit))
                    << v << " shift " << shift << " limit " << limit;
}

TEST(GsFastFloor, RandomDoublesAndFloatsMatch) {
    Rng r{0x5EED};
    for (int i = 0; i < 4000; ++i) {
        // exponents around the clamps and the shifts, where the paths change
        const uint64_t e = 1023 - 60 + r.next() % 140;
        const uint64_t b = (r.next() & 0x800FFFFFFFFFFFFFull) | e << 52;
        const double v = bitsToDouble(b);
        const int shift = int(r.next() % 25);
        ASSERT_EQ(scaledFloor(v, shift, kIntLimit), plainFloor(v, shift, kIntLimit))
            << std::hexfloat << v << " shift " << shift;
        ASSERT_EQ(scaledFloor(v, shift, kI64Limit), plainFloor(v, shift, kI64Limit))
            << std::hexfloat << v << " shift " << shift;

        const uint32_t fe = 127 - 30 + uint32_t(r.next() % 60);
        const float f = bitsToFloat((uint32_t(r.next()) & 0x807FFFFFu) | fe << 23);
        for (bool vector : {true, false})
            ASSERT_EQ(floorLane(f, shift, vector, i & 3), plainFloor(f, shift, kIntLimit))
                << std::hexfloat << f << " shift " << shift << (vector ? " in lanes" : "");
    }
}

TEST(GsFastFloor, FloatSpecialsAndThePerspectiveScale) {
    const float specials[] = {0.0f,
                              -0.0f,
                              1e-45f,
                              -1e-45f,
                              0.5f,
                              -0.5f,
                              3906250.0f,
                              -3906250.0f,
                              std::nextafter(3906250.0f, 1e9f),
                              std::nextafter(-3906250.0f, -1e9f),
                              1e38f,
                              -1e38f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    for (float f : specials)
        for (int shift : {0, 8, 18})
            for (bool vector : {true, false})
                for (int lane = 0; lane < 4; ++lane)
                    EXPECT_EQ(floorLane(f, shift, vector, lane), plainFloor(f, shift, kIntLimit))
                        << f << " shift " << shift << (vector ? " in lane " : " plain ") << lane;

    // s / q times a power-of-two size, rounded to float, then to 1/256 texel: the fast path
    // folds the size into the shift
    Rng r{77};
    for (int i = 0; i < 2000; ++i) {
        const float s =
            bitsToFloat(uint32_t(r.next() & 0x807FFFFF) | uint32_t(100 + r.next() % 60) << 23);
        const float q =
            bitsToFloat(uint32_t(r.next() & 0x807FFFFF) | uint32_t(90 + r.next() % 70) << 23);
        const int tw = int(r.next() % 11);
        const float scaled = s / q * float(1 << tw);
        for (bool vector : {true, false})
            ASSERT_EQ(floorLane(s / q, 8 + tw, vector, i & 3), plainFloor(scaled, 8, kIntLimit))
                << std::hexfloat << s << " / " << q << " size " << tw;
    }
}

// Filtering blends channels two to a word: every channel of every texel differs here, so a
// lane that leaks into its neighbour shows.
TEST(GsFastFilter, MipmappedAndBilinearSamplesMatchTheReference) {
    using namespace gsfx;
    HostGs ref, fast;
    ref.setReferenceRasteriser(true);
    fast.setThreads(1);
    Rng r{99};
    std::vector<std::vector<uint8_t>> levels;
    for (int size : {16, 8, 4}) {
        levels.emplace_back(size_t(size) * size * 4);
        for (uint8_t& b : levels.back())
            b = uint8_t(r.next() >> 24);
    }
    struct Case {
        bool lcm;
        int mmag, mmin, k16;
    };
    const Case cases[] = {{true, 1, 5, 4}, {true, 1, 5, 24}, {true, 1, 3, 44}, {true, 0, 4, 20},
                          {true, 1, 1, 0}, {false, 1, 5, 8}, {false, 1, 3, 0}};
    for (HostGs* gs : {&ref, &fast}) {
        drawSetup(*gs);
        upload(*gs, 512, 1, GS_PSMCT32, 0, 0, 16, 16, levels[0]);
        upload(*gs, 544, 1, GS_PSMCT32, 0, 0, 8, 8, levels[1]);
        upload(*gs, 560, 1, GS_PSMCT32, 0, 0, 4, 4, levels[2]);
        gs->writeReg(1, GS_TEX0_1, tex0(512, 1, GS_PSMCT32, 4, 4, true, 1));
        gs->writeReg(1, GS_MIPTBP1_1, 544ull | 1ull << 14 | 560ull << 20 | 1ull << 34);
        int y = 0;
        for (const Case& c : cases) {
            gs->writeReg(1, GS_TEX1_1, tex1(c.lcm, 2, c.mmag, c.mmin, false, 0, c.k16));
            // a sprite with UV, then a perspective triangle whose level changes per pixel
            gs->writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
            gs->writeReg(1, GS_UV, uv(3, 5));
            gs->writeReg(1, GS_XYZ2, xyz(2048 * 16, (2048 + y) * 16, 1));
            gs->writeReg(1, GS_UV, uv(16 * 16 - 7, 16 * 16 - 2));
            gs->writeReg(1, GS_XYZ2, xyz((2048 + 24) * 16, (2048 + y + 4) * 16, 1));
            gs->writeReg(1, GS_PRIM, prim(3, false, true));
            const float q[3] = {1.0f, 0.3f, 0.7f};
            const int xs[3] = {28, 63, 40}, ys[3] = {y, y + 2, y + 8};
            for (int k = 0; k < 3; ++k) {
                gs->writeReg(1, GS_RGBAQ, rgbaq(128, 128, 128, 128, q[k]));
                gs->writeReg(1, GS_ST, st(0.9f * float(k) * q[k], 0.45f * float(k) * q[k]));
                gs->writeReg(1, GS_XYZ2, xyz((2048 + xs[k]) * 16, (2048 + ys[k]) * 16, 1));
            }
            y += 9;
        }
    }
    const uint32_t* a = ref.memory().words();
    const uint32_t* b = fast.memory().words();
    for (uint32_t i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(b[i], a[i]) << "word " << i;
}

// Gouraud colours that fade to zero towards a nearly upright right edge: pixels there lie a
// sliver inside it, so the floored steps take the value just below zero, where the reference
// clamps.
TEST(GsFastSpan, ColoursFadingToZeroClampAtTheRowsEnd) {
    using namespace gsfx;
    HostGs ref, fast;
    ref.setReferenceRasteriser(true);
    fast.setThreads(1);
    for (HostGs* gs : {&ref, &fast}) {
        drawSetup(*gs);
        gs->writeReg(1, GS_PRIM, prim(3, true));
        for (int k = 0; k < 12; ++k) {
            const int y = (k % 3) * 20, w = 40 + k * 2, c = 1 + k % 3;
            const int xs[3] = {0, w * 16, w * 16 + 1},
                      ys[3] = {(y + 8) * 16, y * 16, (y + 16) * 16};
            for (int v = 0; v < 3; ++v) {
                const int colour = v == 0 ? c : 0;
                gs->writeReg(1, GS_RGBAQ, rgbaq(colour, colour, 255 - colour, 128));
                gs->writeReg(1, GS_XYZ2, xyz(2048 * 16 + xs[v], 2048 * 16 + ys[v], 1));
            }
        }
    }
    const uint32_t* a = ref.memory().words();
    const uint32_t* b = fast.memory().words();
    for (uint32_t i = 0; i < 64 * 64; ++i)
        ASSERT_EQ(b[i], a[i]) << "word " << i;
}

// Blended and dithered spans over a depth buffer that fails every third column: the pixels
// that pass are listed apart, so each group of four takes its frame addresses, colours and
// dither from the list. The equations with stages of their own and one without, PABE, both
// colour clamps, dither alone (which a 16-bit frame takes); four pixels at a time and one.
TEST(GsFastSpan, BlendedAndDitheredSpansOverAPartlyFailedDepthTestMatchTheReference) {
    using namespace gsfx;
    struct Case {
        int a, b, c, d;
        bool abe, pabe, colclamp, dthe;
    };
    const Case cases[] = {
        {0, 1, 0, 1, true, true, true, true},    // translucent
        {0, 2, 0, 1, true, false, false, true},  // additive, wrapping
        {1, 0, 0, 2, true, true, true, false},   // shadowing
        {2, 0, 2, 1, true, false, true, true},   // an equation without a stage of its own
        {0, 0, 0, 0, false, false, false, true}, // dither alone
    };
    for (const uint32_t fpsm : {GS_PSMCT32, GS_PSMCT16}) {
        HostGs ref, fast, plain;
        ref.setReferenceRasteriser(true);
        fast.setThreads(1);
        plain.setThreads(1);
        plain.setVectorSpans(false);
        Rng r{7};
        std::vector<uint8_t> background(64 * 64 * (fpsm == GS_PSMCT32 ? 4 : 2));
        for (uint8_t& b : background)
            b = uint8_t(r.next() >> 24);
        const uint64_t dimx = r.next();
        for (HostGs* gs : {&ref, &fast, &plain}) {
            auto reg = [&](int id, uint64_t v) { gs->writeReg(1, uint8_t(id), v); };
            auto at = [](int x, int y, uint32_t z) {
                return xyz((2048 + x) * 16, (2048 + y) * 16, z);
            };
            drawSetup(*gs, fpsm);
            // the farthest depth in every third column, the nearest in the others
            reg(GS_PRIM, prim(6));
            for (int x = 1; x < 64; x += 3) {
                reg(GS_XYZ2, at(x, 0, 0xFFFFFF));
                reg(GS_XYZ2, at(x + 1, 64, 0xFFFFFF));
            }
            upload(*gs, 0, 1, fpsm, 0, 0, 64, 64, background);
            reg(GS_TEST_1, test(false, 0, 0, 0, false, false, true, 2)); // depth GEQUAL
            reg(GS_DIMX, dimx);
            int y = 0;
            for (const Case& c : cases) {
                reg(GS_ALPHA_1, alpha(c.a, c.b, c.c, c.d, 0x50));
                reg(GS_PABE, c.pabe);
                reg(GS_COLCLAMP, c.colclamp);
                reg(GS_DTHE, c.dthe);
                reg(GS_PRIM, prim(4, true, false, false, c.abe));
                const int xs[4] = {0, 64, 0, 64}, ys[4] = {y, y, y + 12, y + 12};
                for (int k = 0; k < 4; ++k) {
                    reg(GS_RGBAQ, rgbaq(40 + 60 * k, 250 - 50 * k, 90, 0x20 + 0x30 * k));
                    reg(GS_XYZ2, at(xs[k], ys[k], 0x800000));
                }
                y += 12;
            }
        }
        const uint32_t* a = ref.memory().words();
        for (HostGs* gs : {&fast, &plain}) {
            const uint32_t* b = gs->memory().words();
            for (uint32_t i = 0; i < 10 * 2048; ++i) // the frame's and the depth buffer's pages
                ASSERT_EQ(b[i], a[i]) << "word " << i << ", frame format " << fpsm
                                      << (gs == &plain ? ", plain spans" : "");
        }
    }
}

// Triangles whose lowest vertex or bottom edge lies on a whole row, the first row of a band:
// that row is left out of their bands, so it must hold none of their pixels. Both windings,
// a vertex on a pixel centre and horizontal bottom edges either way, on one thread and on
// several (two screen-wide sprites first make the batch large enough to be drawn in bands).
TEST(GsFastQueue, TrianglesEndingOnAWholeRowDrawWhatTheReferenceDraws) {
    using namespace gsfx;
    struct Tri {
        int x[3], y[3]; // 12.4 fixed point
    };
    const Tri tris[] = {
        {{2 * 16, 40 * 16, 20 * 16}, {3 * 16 + 8, 2 * 16, 16 * 16}},       // apex on a centre
        {{40 * 16, 2 * 16, 20 * 16}, {2 * 16, 3 * 16 + 8, 16 * 16}},       // the other winding
        {{5 * 16, 50 * 16, 10 * 16}, {10 * 16 + 3, 24 * 16, 24 * 16}},     // bottom edge
        {{5 * 16, 10 * 16, 50 * 16}, {10 * 16 + 3, 24 * 16, 24 * 16}},     // ... the other way
        {{60 * 16, 30 * 16 + 5, 1 * 16}, {25 * 16, 40 * 16, 32 * 16 + 9}}, // apex off centre
        {{0, 63 * 16, 31 * 16}, {33 * 16, 33 * 16, 48 * 16}},              // flat top, apex down
        {{4 * 16, 60 * 16, 30 * 16}, {50 * 16, 44 * 16 + 7, 57 * 16 + 9}}, // above a row: drawn
    };
    HostGs ref, one, many;
    ref.setReferenceRasteriser(true);
    one.setThreads(1);
    many.setThreads(4);
    for (HostGs* gs : {&ref, &one, &many}) {
        drawSetup(*gs);
        gs->writeReg(1, GS_TEST_1, test(false, 0, 0, 0, false, false, true, 1));
        gs->writeReg(1, GS_PRIM, prim(6));
        for (int k = 0; k < 2; ++k) {
            gs->writeReg(1, GS_RGBAQ, rgbaq(10 + k, 20, 30, 128));
            gs->writeReg(1, GS_XYZ2, xyz(2048 * 16, 2048 * 16, 1));
            gs->writeReg(1, GS_XYZ2, xyz((2048 + 64) * 16, (2048 + 64) * 16, 1));
        }
        gs->writeReg(1, GS_PRIM, prim(3));
        int colour = 0;
        for (const Tri& t : tris) {
            colour += 40;
            gs->writeReg(1, GS_RGBAQ, rgbaq(colour, 255 - colour, 7, 128));
            for (int v = 0; v < 3; ++v)
                gs->writeReg(1, GS_XYZ2, xyz(2048 * 16 + t.x[v], 2048 * 16 + t.y[v], 1));
        }
    }
    const uint32_t* a = ref.memory().words();
    EXPECT_EQ(a[0], 11u | 20u << 8 | 30u << 16 | 128u << 24); // the second sprite, not a triangle
    for (HostGs* gs : {&one, &many}) {
        const uint32_t* b = gs->memory().words();
        for (uint32_t i = 0; i < 64 * 64; ++i)
            ASSERT_EQ(b[i], a[i]) << gs->threads() << " thread(s), word " << i;
    }
}

// A sprite queued just after another, reaching a page the first does not (below it, or taller
// than it): that page has to be drawn before a texture is decoded from it.
TEST(GsFastQueue, APageQueuedIsDrawnBeforeItIsSampled) {
    using namespace gsfx;
    for (const int top : {32, 0}) { // the second sprite's first row; it ends at row 63
        HostGs ref, fast;
        ref.setReferenceRasteriser(true);
        fast.setThreads(1);
        for (HostGs* gs : {&ref, &fast}) {
            drawSetup(*gs);
            gs->writeReg(1, GS_PRIM, prim(6));
            const int rows[2][2] = {{0, 32}, {top, 64}};
            for (int k = 0; k < 2; ++k) {
                gs->writeReg(1, GS_RGBAQ, rgbaq(40 + k * 100, 80, 120, 128));
                gs->writeReg(1, GS_XYZ2, xyz(2048 * 16, (2048 + rows[k][0]) * 16, 1));
                gs->writeReg(1, GS_XYZ2, xyz((2048 + 64) * 16, (2048 + rows[k][1]) * 16, 1));
            }
            gs->writeReg(1, GS_TEX0_1, tex0(32, 1, GS_PSMCT32, 6, 5, true, 1)); // rows 32..63
            gs->writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
            gs->writeReg(1, GS_UV, uv(0, 0));
            gs->writeReg(1, GS_XYZ2, xyz(2048 * 16, 2048 * 16, 1));
            gs->writeReg(1, GS_UV, uv(64 * 16, 32 * 16));
            gs->writeReg(1, GS_XYZ2, xyz((2048 + 64) * 16, (2048 + 32) * 16, 1));
        }
        const uint32_t* a = ref.memory().words();
        const uint32_t* b = fast.memory().words();
        EXPECT_EQ(a[0], 140u | 80u << 8 | 120u << 16 | 128u << 24); // the second, sampled
        for (uint32_t i = 0; i < 16 * 2048; ++i)
            ASSERT_EQ(b[i], a[i]) << "second sprite from row " << top << ", word " << i;
    }
}

// Holds the heavy first band of a batch until a later batch's first band has to wait for it,
// or has been drawn without waiting: the two batches then overlap on every run, not only when
// the timing falls that way. A thread may lose its core between taking the band and telling
// the hook: a later batch already waiting for the band by then is the overlap, and waits for
// nothing more.
struct HoldFirstBand {
    std::mutex m;
    std::condition_variable cv;
    uint64_t held = 0; // the stamp of the batch whose band is held
    bool later = false;
    uint64_t waited = 0; // the newest batch whose first band waited for an older one's
    int overlaps = 0;
    int taken = 0, drawn = 0; // first bands
    static void hook(void* ctx, uint64_t stamp, int band, int prims, GsFast::BandEvent e) {
        HoldFirstBand& h = *static_cast<HoldFirstBand*>(ctx);
        if (band != 0)
            return;
        std::unique_lock<std::mutex> lock(h.m);
        h.taken += e == GsFast::BandEvent::Taken;
        h.drawn += e == GsFast::BandEvent::Drawn;
        if (e == GsFast::BandEvent::Waiting && stamp > h.waited)
            h.waited = stamp;
        if (e == GsFast::BandEvent::Taken && prims >= 64 && h.held == 0 && h.waited > stamp) {
            ++h.overlaps;
        } else if (e == GsFast::BandEvent::Taken && prims >= 64 && h.held == 0) {
            h.held = stamp;
            h.later = false;
            // the time only runs out when no later batch comes: that run shows nothing
            if (h.cv.wait_for(lock, std::chrono::seconds(5), [&h] { return h.later; }))
                ++h.overlaps;
            h.held = 0;
        } else if (e != GsFast::BandEvent::Taken && h.held != 0 && stamp > h.held) {
            h.later = true;
            h.cv.notify_all();
        }
    }
};

// Batches one after another over the same rows, each a batch of its own (the unused depth
// buffer's address changes): with workers two are handed out at once, and a worker done with
// the older's other bands takes the newer's first band while the older's is still drawn.
// The frame is read back after every pair, and sampled as a texture while two are out. Every
// pixel must come out as on one thread.
TEST(GsFastQueue, BatchesHandedOutTogetherDrawInPrimitiveOrder) {
    using namespace gsfx;
    HoldFirstBand hold;
    GsFast::setBandHook(&HoldFirstBand::hook, &hold);
    struct Unhook {
        ~Unhook() { GsFast::setBandHook(nullptr, nullptr); }
    } unhook;
    HostGs ref, one, many;
    ref.setReferenceRasteriser(true);
    one.setThreads(1);
    many.setThreads(4);
    std::vector<uint8_t> readBack[3];
    HostGs* const all[3] = {&ref, &one, &many};
    for (int g = 0; g < 3; ++g) {
        HostGs& gs = *all[g];
        drawSetup(gs);
        gs.writeReg(1, GS_FRAME_1, frame(0, 4, GS_PSMCT32)); // 256x128: pages 0..15
        gs.writeReg(1, GS_SCISSOR_1, scissor(0, 255, 0, 127));
        gs.writeReg(1, GS_ALPHA_1, alpha(0, 1, 0, 1, 0)); // (Cs - Cd) * As + Cd
        for (int batch = 0; batch < 8; ++batch) {
            gs.writeReg(1, GS_ZBUF_1, zbuf(32 + 16 * uint32_t(batch & 1), 49, true));
            if (batch == 5) {
                // the first 32 rows, drawn by the batches out, as a texture for the last rows
                gs.writeReg(1, GS_TEX0_1, tex0(0, 4, GS_PSMCT32, 8, 5, true, 1));
                gs.writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
                gs.writeReg(1, GS_UV, uv(0, 0));
                gs.writeReg(1, GS_XYZ2, xyz(2048 * 16, (2048 + 96) * 16, 1));
                gs.writeReg(1, GS_UV, uv(256 * 16, 32 * 16));
                gs.writeReg(1, GS_XYZ2, xyz((2048 + 256) * 16, (2048 + 128) * 16, 1));
            }
            gs.writeReg(1, GS_PRIM, prim(6, false, false, false, true));
            for (int k = 0; k < 6; ++k) {
                const int x0 = (k * 37 + batch * 11) % 96, y0 = (k * 23 + batch * 5) % 40;
                gs.writeReg(1, GS_RGBAQ, rgbaq(batch * 36, 255 - k * 40, k * 50, 40 + k * 15));
                gs.writeReg(1, GS_XYZ2, xyz((2048 + x0) * 16, (2048 + y0) * 16, 1));
                gs.writeReg(1, GS_XYZ2, xyz((2048 + x0 + 160) * 16, (2048 + y0 + 88) * 16, 1));
            }
            // The first band drawn over and over by every other batch: one thread draws it long
            // after the others are done with the rest, and the next batch's one sprite there,
            // if drawn meanwhile, would be drawn over. Not before the texture is read: that
            // waits for the batch with nothing after it.
            gs.writeReg(1, GS_PRIM, prim(6));
            for (int k = 0, n = batch % 2 || batch == 4 ? 1 : 64; k < n; ++k) {
                gs.writeReg(1, GS_RGBAQ, rgbaq(k * 4, batch * 36, 255 - k * 3, 128));
                gs.writeReg(1, GS_XYZ2, xyz((2048 + k % 5) * 16, 2048 * 16, 1));
                gs.writeReg(1, GS_XYZ2, xyz((2048 + 256) * 16, (2048 + 8) * 16, 1));
            }
            gs.writeReg(1, GS_PRIM, prim(3, true, false, false, true));
            for (int v = 0; v < 3; ++v) {
                gs.writeReg(1, GS_RGBAQ, rgbaq(v * 120, batch * 30, 200 - v * 90, 100));
                gs.writeReg(1, GS_XYZ2,
                            xyz((2048 + (v == 1 ? 250 : 3 + batch)) * 16 + 5,
                                (2048 + (v == 2 ? 126 : 2)) * 16 + 9, 1));
            }
            if (batch % 2) { // drawn out of order, the light one's sprite would be covered here
                const std::vector<uint8_t> now =
                    download(gs, 0, 4, GS_PSMCT32, 0, 0, 256, 128, 256 * 128 * 4);
                readBack[g].insert(readBack[g].end(), now.begin(), now.end());
            }
        }
    }
    EXPECT_NE(readBack[0], std::vector<uint8_t>(4 * 256 * 128 * 4, 0));
    EXPECT_EQ(hold.overlaps, 3); // every heavy batch was still drawing when the next came
    EXPECT_GT(hold.taken, 3);
    EXPECT_EQ(hold.drawn, hold.taken);
    const uint32_t* a = ref.memory().words();
    for (int g = 1; g < 3; ++g) {
        EXPECT_EQ(readBack[g], readBack[0]) << all[g]->threads() << " thread(s)";
        const uint32_t* b = all[g]->memory().words();
        for (uint32_t i = 0; i < 16 * 2048; ++i)
            ASSERT_EQ(b[i], a[i]) << all[g]->threads() << " thread(s), word " << i;
    }
}

// The lanes a batch's bands are cut into: runs of neighbouring bands, one per thread (fewer
// when bands are fewer), each band in the lane where most of its cost falls, and never an
// empty lane.
TEST(GsFastLanes, BandsAreCutIntoRunsOfAboutEqualCost) {
    struct Case {
        std::vector<int64_t> cost;
        int threads;
        std::vector<std::pair<uint32_t, uint32_t>> lanes; // first, end
    };
    const Case cases[] = {
        {{10, 10, 10, 10}, 2, {{0, 2}, {2, 4}}},
        {{10, 10, 10, 10}, 1, {{0, 4}}},
        {{30, 10, 10, 10}, 2, {{0, 1}, {1, 4}}},                         // a dear first band alone
        {{10, 10, 10, 30}, 2, {{0, 3}, {3, 4}}},                         // and a dear last one
        {{10, 10, 10, 10, 10, 10}, 4, {{0, 1}, {1, 3}, {3, 4}, {4, 6}}}, // halves to the later
        {{100, 1, 1, 1}, 3, {{0, 1}, {1, 2}, {2, 4}}},                   // every lane gets a band
        {{5, 5, 5}, 8, {{0, 1}, {1, 2}, {2, 3}}},                        // more threads than bands
    };
    for (const Case& c : cases) {
        gsfast::Batch b;
        for (size_t i = 0; i < c.cost.size(); ++i) {
            const int band = 3 + 2 * int(i); // bands with gaps, as a batch lists them
            b.bandList.push_back(band);
            b.bandCost[band] = c.cost[i];
        }
        b.shareOut(c.threads);
        ASSERT_EQ(b.lanes, int(c.lanes.size())) << c.cost.size() << " bands, " << c.threads;
        for (int k = 0; k < b.lanes; ++k) {
            const uint64_t r = b.lane[k].load();
            EXPECT_EQ(uint32_t(r >> 32), c.lanes[size_t(k)].first) << "lane " << k;
            EXPECT_EQ(uint32_t(r), c.lanes[size_t(k)].second) << "lane " << k;
        }
    }
}

// A thread takes from the front of its own lane, then from the back of the lane with most left;
// the threads past the lanes share them; every band is taken once, and then none.
TEST(GsFastLanes, BandsAreTakenFromTheOwnLaneThenFromTheFullest) {
    gsfast::Batch b;
    for (int band = 0; band < 7; ++band) {
        b.bandList.push_back(band);
        b.bandCost[band] = band == 0 ? 60 : 20; // lanes 0 | 1 2 3 | 4 5 6
    }
    b.shareOut(5); // lanes past the count of the next share-out: never looked at again
    b.shareOut(3);
    const struct {
        int thread, index;
    } takes[] = {
        {0, 0},                   // its own lane
        {0, 3},                   // then the back of lane 1, the first of the fullest two
        {4, 1},                   // thread 4 is lane 1's second
        {2, 4},  {2, 5},  {2, 6}, // lane 2 to its end
        {2, 2},                   // the last band, stolen
        {0, -1}, {1, -1}, {2, -1} // none left
    };
    int taken = 0;
    for (const auto& t : takes) {
        EXPECT_EQ(b.takeBand(t.thread), t.index) << "thread " << t.thread << ", take " << taken;
        taken += t.index >= 0;
        EXPECT_EQ(b.bandsTaken.load(), taken);
    }
    gsfast::Batch none;
    EXPECT_EQ(none.takeBand(0), -1); // not handed out
}

// Threads taking at once from lanes they share and steal from take every band exactly once.
TEST(GsFastLanes, ThreadsTakingAtOnceTakeEveryBandOnce) {
    gsfast::Batch b;
    for (int band = 0; band < gsfast::kBands; ++band) {
        b.bandList.push_back(band);
        b.bandCost[band] = 1 + (band * 7919) % 61;
    }
    constexpr int kThreads = 6;
    for (int round = 0; round < 20; ++round) {
        b.bandsTaken.store(0);
        b.shareOut(4); // fewer lanes than threads: two threads start on the same lane
        std::vector<std::atomic<int>> times(b.bandList.size());
        std::vector<std::thread> pool;
        for (int t = 0; t < kThreads; ++t)
            pool.emplace_back([&b, &times, t] {
                for (int i; (i = b.takeBand(t)) >= 0;)
                    times[size_t(i)].fetch_add(1);
            });
        for (std::thread& t : pool)
            t.join();
        for (size_t i = 0; i < times.size(); ++i)
            ASSERT_EQ(times[i].load(), 1) << "band " << i << ", round " << round;
        EXPECT_EQ(b.bandsTaken.load(), gsfast::kBands);
    }
}

// Pages a block range marks, against marking them one by one: ranges inside a word, across
// words, to the last page, past the end of memory and all of it.
TEST(GsFastPages, BlockRangesMarkTheirPages) {
    const struct {
        uint32_t start, len;
    } cases[] = {{0, 32},         {31, 2},          {63 * 32, 64},    {64 * 32 - 1, 1},
                 {100, 5000},     {16384 - 32, 32}, {16384 - 40, 64}, {16000, 1000},
                 {5 * 32, 16384}, {16383, 16384},   {0, 16384},       {130 * 32 + 7, 64 * 32}};
    for (const auto& c : cases) {
        gsfast::BlockRange r;
        r.start = c.start;
        r.len = c.len;
        r.ok = true;
        gsfast::PageMask want;
        for (uint32_t b = c.start; b < c.start + c.len; ++b) {
            const uint32_t page = (b >> 5) & 511;
            want.w[page >> 6] |= 1ull << (page & 63);
        }
        EXPECT_EQ(r.pages().w, want.w) << c.start << "+" << c.len;
    }
}

// The texels one axis of a sprite can sample, by hand: nearest takes floor(c), bilinear also
// the texel below c - 1/2 and the one after; the wrap then places them, or scatters them.
TEST(GsFastPages, SampledTexelsOfAnAxis) {
    const struct {
        int64_t c0, c1; // 1/256 texel
        int size, mode, lo, hi;
        bool ok;
        int first, last;
    } cases[] = {
        {256, 64 * 256, 1024, 0, 0, 0, true, 0, 64},
        {10 * 256 + 100, 20 * 256 + 200, 1024, 0, 0, 0, true, 9, 21},
        {0, 256, 1024, 0, 0, 0, false, 0, 0},                 // bilinear wraps to the far edge
        {256, 1023 * 256 + 200, 1024, 0, 0, 0, false, 0, 0},  // ... and past the last texel
        {0, 2000 * 256, 1024, 1, 0, 0, true, 0, 1023},        // clamped at both edges
        {0, 64 * 256, 1024, 2, 8, 40, true, 8, 40},           // into the region
        {300 * 256, 400 * 256, 1024, 2, 8, 40, true, 40, 40}, // wholly past it
        {0, 64 * 256, 1024, 2, 40, 8, true, 40, 40},          // bounds the wrong way round
        {0, 64 * 256, 1024, 3, 8, 40, false, 0, 0},           // region repeat
        {1000 * 256, 3000 * 256, 4096, 1, 0, 0, false, 0, 0}, // past memory's 2048
        {1000 * 256, 2047 * 256 - 1, 4096, 1, 0, 0, true, 999, 2047},
    };
    for (const auto& c : cases) {
        int first = -1, last = -1;
        const bool ok = gsfast::sampledAxis(c.c0, c.c1, c.size, c.mode, c.lo, c.hi, first, last);
        EXPECT_EQ(ok, c.ok) << c.c0 << ".." << c.c1 << " mode " << c.mode;
        if (ok && c.ok) {
            EXPECT_EQ(std::make_pair(first, last), std::make_pair(c.first, c.last))
                << c.c0 << ".." << c.c1 << " mode " << c.mode;
        }
    }
    // a sprite's corners either way round give the same texels: u 5.0..250.5, v 2.25..60.0
    HostGs::DrawState d{};
    d.tw = d.th = 10;
    d.wms = d.wmt = 1;
    HostGs::Vertex q[2]{};
    q[0].u = 5 * 16, q[0].v = 2 * 16 + 4;
    q[1].u = 250 * 16 + 8, q[1].v = 60 * 16;
    for (int order = 0; order < 2; ++order) {
        gsfast::TexelBox box;
        ASSERT_TRUE(gsfast::spriteTexelBox(d, q, box));
        EXPECT_EQ(box, (gsfast::TexelBox{4, 1, 251, 60})) << order;
        std::swap(q[0], q[1]);
    }
    d.wmt = 3;
    gsfast::TexelBox box;
    EXPECT_FALSE(gsfast::spriteTexelBox(d, q, box));
}

// n bytes of noise.
std::vector<uint8_t> noise(Rng& r, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = uint8_t(r.next() >> 24);
    return v;
}

// Drawing into a 256 x 128 frame from page 16, the pages below it left to textures; depth is
// neither tested nor written.
void frameFromPage16(HostGs& gs) {
    using namespace gsfx;
    drawSetup(gs);
    gs.writeReg(1, GS_FRAME_1, frame(16, 4, GS_PSMCT32));
    gs.writeReg(1, GS_ZBUF_1, zbuf(64, GS_PSMZ24, true));
    gs.writeReg(1, GS_SCISSOR_1, scissor(0, 255, 0, 127));
}

// A sprite whose declared 1024 x 1024 texture wraps memory onto its own frame (as a movie
// picture's does). Sampling texels apart from what it draws, it is drawn from the decoded
// texture; sampling the rows it has just drawn (the texture's row 128 is the frame's row 0),
// it sees them as the reference does, pixel by pixel. Each wrap mode, nearest and bilinear,
// on one thread and in bands.
TEST(GsFastQueue, SpritesOfATextureDeclaredOverTheirFrameDrawWhatTheReferenceDraws) {
    using namespace gsfx;
    struct Case {
        int wrap, minv, maxv;
        int v0, v1; // texel rows sampled, 12.4
        const char* what;
        bool triangle = false; // v0 at its two top corners, v1 at its bottom one
    };
    const Case cases[] = {
        {0, 0, 0, 2 * 16 + 7, 60 * 16 + 1, "repeat, apart"},
        {1, 0, 0, 0, 60 * 16 + 1, "clamp, apart"},
        {2, 4, 20, 0, 60 * 16 + 1, "region clamp, apart"},
        {0, 0, 0, 127 * 16, 159 * 16, "repeat, its own rows"},
        {1, 0, 0, 127 * 16, 159 * 16, "clamp, its own rows"},
        {2, 100, 300, 0, 159 * 16, "region clamp, its own rows"},
        {1, 0, 0, 2 * 16, 159 * 16, "clamp, a triangle reaching its own rows", true},
    };
    Rng r{7};
    const std::vector<uint8_t> texels = noise(r, 256 * 128 * 4), old = noise(r, 256 * 64 * 4);
    for (const Case& c : cases)
        for (const int mmag : {0, 1}) {
            HostGs ref, one, many;
            ref.setReferenceRasteriser(true);
            one.setThreads(1);
            many.setThreads(4);
            for (HostGs* gs : {&ref, &one, &many}) {
                frameFromPage16(*gs);
                upload(*gs, 0, 4, GS_PSMCT32, 0, 0, 256, 128, texels);
                upload(*gs, 512, 4, GS_PSMCT32, 0, 0, 256, 64, old);
                gs->writeReg(1, GS_TEX0_1, tex0(0, 4, GS_PSMCT32, 10, 10, true, 1));
                gs->writeReg(1, GS_TEX1_1, tex1(false, 0, mmag, mmag, false, 0, 0));
                gs->writeReg(1, GS_CLAMP_1, clampReg(c.wrap, c.wrap, 8, 200, c.minv, c.maxv));
                if (c.triangle) {
                    gs->writeReg(1, GS_PRIM, prim(3, false, true, false, false, true));
                    gs->writeReg(1, GS_UV, uv(5 * 16 + 3, c.v0));
                    gs->writeReg(1, GS_XYZ2, xyz(2048 * 16, 2048 * 16, 1));
                    gs->writeReg(1, GS_UV, uv(230 * 16 + 11, c.v0));
                    gs->writeReg(1, GS_XYZ2, xyz((2048 + 256) * 16, 2048 * 16, 1));
                    gs->writeReg(1, GS_UV, uv(100 * 16, c.v1));
                    gs->writeReg(1, GS_XYZ2, xyz((2048 + 128) * 16, (2048 + 32) * 16, 1));
                    continue;
                }
                gs->writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
                gs->writeReg(1, GS_UV, uv(5 * 16 + 3, c.v0));
                gs->writeReg(1, GS_XYZ2, xyz(2048 * 16, 2048 * 16, 1));
                gs->writeReg(1, GS_UV, uv(230 * 16 + 11, c.v1));
                gs->writeReg(1, GS_XYZ2, xyz((2048 + 256) * 16, (2048 + 32) * 16, 1));
            }
            const uint32_t* a = ref.memory().words();
            for (HostGs* gs : {&one, &many}) {
                const uint32_t* b = gs->memory().words();
                for (uint32_t i = 16 * 2048; i < 32 * 2048; ++i)
                    ASSERT_EQ(b[i], a[i]) << c.what << ", filter " << mmag << ", " << gs->threads()
                                          << " thread(s), word " << i;
            }
        }
}

// Textures sent into the same place again, as a game sends them every frame: the same texels
// cost no decoding, other texels are decoded, and the first texels sent back over them are
// taken back without decoding; a single texel other is seen. Every pixel as the reference draws
// it, on one thread and in bands.
TEST(GsFastQueue, TexturesSentAgainAreDecodedOnlyWhenTheirTexelsChange) {
    using namespace gsfx;
    Rng r{23};
    const std::vector<uint8_t> a = noise(r, 64 * 64 * 4), b = noise(r, 64 * 64 * 4);
    std::vector<uint8_t> aTouched = a;
    aTouched[(40 * 64 + 17) * 4 + 1] ^= 0x40;
    const struct {
        const std::vector<uint8_t>* texels;
        int decodes; // by the fast rasteriser, for the sprite drawn after it
        const char* what;
    } steps[] = {
        {&a, 1, "first sent"},     {&a, 0, "the same again"},         {&b, 1, "other texels"},
        {&a, 0, "the first back"}, {&aTouched, 1, "one texel other"}, {&b, 0, "the other back"},
    };
    HostGs ref, one, many;
    ref.setReferenceRasteriser(true);
    one.setThreads(1);
    many.setThreads(4);
    for (HostGs* gs : {&ref, &one, &many}) {
        frameFromPage16(*gs);
        for (int k = 0; k < int(std::size(steps)); ++k) {
            const uint64_t before = gs->texturesDecoded();
            upload(*gs, 0, 1, GS_PSMCT32, 0, 0, 64, 64, *steps[k].texels);
            gs->writeReg(1, GS_TEX0_1, tex0(0, 1, GS_PSMCT32, 6, 6, true, 1));
            gs->writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
            const int x = (k % 4) * 64, y = (k / 4) * 64;
            gs->writeReg(1, GS_UV, uv(0, 0));
            gs->writeReg(1, GS_XYZ2, xyz((2048 + x) * 16, (2048 + y) * 16, 1));
            gs->writeReg(1, GS_UV, uv(64 * 16, 64 * 16));
            gs->writeReg(1, GS_XYZ2, xyz((2048 + x + 64) * 16, (2048 + y + 64) * 16, 1));
            static_cast<const HostGs&>(*gs).memory(); // drawn, textures kept
            if (gs != &ref) {
                EXPECT_EQ(int(gs->texturesDecoded() - before), steps[k].decodes)
                    << steps[k].what << ", " << gs->threads() << " thread(s)";
            }
        }
    }
    const uint32_t* want = ref.memory().words();
    for (HostGs* gs : {&one, &many}) {
        const uint32_t* got = gs->memory().words();
        for (uint32_t i = 16 * 2048; i < 32 * 2048; ++i)
            ASSERT_EQ(got[i], want[i]) << gs->threads() << " thread(s), word " << i;
    }
}

// Sprites whose texture is decoded for their own texels only, then primitives of the same
// state sampling elsewhere (a sprite, a triangle), a transfer into the texels decoded, and a
// new state over the same texture wanting a box no decoded one holds: every pixel as the
// reference draws it, on one thread and in bands.
TEST(GsFastQueue, TexturesDecodedForOneSpriteServeNoOtherTexels) {
    using namespace gsfx;
    Rng r{11};
    const std::vector<uint8_t> texels = noise(r, 256 * 128 * 4), later = noise(r, 128 * 64 * 4);
    const std::vector<uint8_t> last = noise(r, 256 * 128 * 4);
    HostGs ref, one, many;
    ref.setReferenceRasteriser(true);
    one.setThreads(1);
    many.setThreads(4);
    for (HostGs* gs : {&ref, &one, &many}) {
        auto sprite = [gs](int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1) {
            gs->writeReg(1, GS_UV, uv(u0 * 16 + 5, v0 * 16 + 3));
            gs->writeReg(1, GS_XYZ2, xyz((2048 + x0) * 16, (2048 + y0) * 16, 1));
            gs->writeReg(1, GS_UV, uv(u1 * 16 + 9, v1 * 16 + 1));
            gs->writeReg(1, GS_XYZ2, xyz((2048 + x1) * 16, (2048 + y1) * 16, 1));
        };
        frameFromPage16(*gs);
        upload(*gs, 0, 4, GS_PSMCT32, 0, 0, 256, 128, texels);
        gs->writeReg(1, GS_TEX0_1, tex0(0, 4, GS_PSMCT32, 8, 7, true, 1));
        gs->writeReg(1, GS_TEX1_1, tex1(false, 0, 1, 1, false, 0, 0));
        gs->writeReg(1, GS_CLAMP_1, clampReg(1, 1, 0, 0, 0, 0));
        gs->writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
        sprite(0, 0, 64, 32, 10, 5, 70, 40);
        sprite(64, 0, 128, 32, 20, 60, 60, 120); // its columns, other rows, same registers
        upload(*gs, 0, 4, GS_PSMCT32, 0, 0, 128, 64, later);
        gs->writeReg(1, GS_PRIM, prim(6, false, true, false, false, true));
        sprite(0, 32, 64, 64, 10, 5, 70, 40); // the first sprite's texels, rewritten
        // a new state, whole rows of the texture: 65 of them, a short last piece to decode
        gs->writeReg(1, GS_TEX1_1, tex1(false, 0, 0, 0, false, 0, 0));
        sprite(64, 32, 128, 64, 0, 73, 255, 10); // the last row at the top
        gs->writeReg(1, GS_TEX1_1, tex1(false, 0, 1, 1, false, 0, 0));
        upload(*gs, 0, 4, GS_PSMCT32, 0, 0, 256, 128, last); // no texel decoded before holds
        gs->writeReg(1, GS_ALPHA_1, alpha(0, 1, 0, 1, 0));
        gs->writeReg(1, GS_PRIM, prim(6, false, true, false, true, true));
        sprite(128, 0, 256, 64, 130, 0, 255, 127);
        gs->writeReg(1, GS_PRIM, prim(3, false, true, false, true, true));
        // its first two corners sample inside the last sprite's texels, the third outside, where
        // the transfer wrote
        const int tri[3][4] = {{0, 64, 255, 0}, {30, 127, 140, 127}, {255, 70, 0, 20}};
        for (const auto& v : tri) {
            gs->writeReg(1, GS_UV, uv(v[2] * 16, v[3] * 16));
            gs->writeReg(1, GS_XYZ2, xyz((2048 + v[0]) * 16, (2048 + v[1]) * 16, 1));
        }
    }
    const uint32_t* a = ref.memory().words();
    for (HostGs* gs : {&one, &many}) {
        const uint32_t* b = gs->memory().words();
        for (uint32_t i = 16 * 2048; i < 32 * 2048; ++i)
            ASSERT_EQ(b[i], a[i]) << gs->threads() << " thread(s), word " << i;
    }
}

// The display read-out against the merge done pixel by pixel from GsMemory::read, in random
// circuit set-ups: formats, magnifications, offsets, blending and the background.
GsFrame plainReadOut(HostGs& gs) {
    GsFrame f;
    const uint64_t pmode = gs.readPriv(GS_PMODE);
    const bool en[2] = {bool(pmode & 1), bool(pmode & 2)};
    if (!en[0] && !en[1])
        return f;
    const uint64_t smode2 = gs.readPriv(GS_SMODE2);
    const bool frameMode = (smode2 & 1) && (smode2 & 2);
    struct Circuit {
        int dx, dy, magh, magv, w, h;
        uint32_t fbp, fbw, psm, dbx, dby;
    } c[2];
    for (int i = 0; i < 2; ++i) {
        const uint64_t d = gs.readPriv(i ? GS_DISPLAY2 : GS_DISPLAY1);
        const uint64_t fb = gs.readPriv(i ? GS_DISPFB2 : GS_DISPFB1);
        c[i].dx = int(d & 0xFFF);
        c[i].dy = int((d >> 12) & 0x7FF);
        c[i].magh = int((d >> 23) & 15) + 1;
        c[i].magv = (int((d >> 27) & 3) + 1) * (frameMode ? 2 : 1);
        c[i].w = (int((d >> 32) & 0xFFF) + 1) / c[i].magh;
        c[i].h = (int((d >> 44) & 0x7FF) + 1) / c[i].magv;
        c[i].fbp = uint32_t(fb & 0x1FF) * 32;
        c[i].fbw = uint32_t(fb >> 9) & 63;
        c[i].psm = uint32_t(fb >> 15) & 31;
        c[i].dbx = uint32_t(fb >> 32) & 0x7FF;
        c[i].dby = uint32_t(fb >> 43) & 0x7FF;
    }
    const Circuit& p = c[en[0] ? 0 : 1];
    f.width = p.w;
    f.height = p.h;
    f.pixels.assign(size_t(f.width) * f.height, 0);
    const uint64_t bg = gs.readPriv(GS_BGCOLOR);
    const int bgc[3] = {int(bg & 255), int((bg >> 8) & 255), int((bg >> 16) & 255)};
    const bool mmod = pmode & 32, slbg = pmode & 128;
    const int alp = int((pmode >> 8) & 255);
    for (int oy = 0; oy < f.height; ++oy)
        for (int ox = 0; ox < f.width; ++ox) {
            int px[2][4] = {};
            bool in[2] = {};
            for (int i = 0; i < 2; ++i) {
                int cx = p.dx + ox * p.magh - c[i].dx, cy = p.dy + oy * p.magv - c[i].dy;
                if (!en[i] || cx < 0 || cy < 0 || cx / c[i].magh >= c[i].w ||
                    cy / c[i].magv >= c[i].h)
                    continue;
                const uint32_t raw = gs.memory().read(c[i].psm, c[i].fbp, c[i].fbw,
                                                      c[i].dbx + uint32_t(cx / c[i].magh),
                                                      c[i].dby + uint32_t(cy / c[i].magv));
                const bool c16 = c[i].psm == GS_PSMCT16 || c[i].psm == GS_PSMCT16S;
                px[i][0] = c16 ? int(raw & 31) << 3 : int(raw & 255);
                px[i][1] = c16 ? int((raw >> 5) & 31) << 3 : int((raw >> 8) & 255);
                px[i][2] = c16 ? int((raw >> 10) & 31) << 3 : int((raw >> 16) & 255);
                px[i][3] = c16 ? ((raw & 0x8000) ? 0x80 : 0)
                               : (c[i].psm == GS_PSMCT24 ? 0x80 : int(raw >> 24));
                in[i] = true;
            }
            int out[3];
            for (int k = 0; k < 3; ++k) {
                const int bottom = (!slbg && in[1]) ? px[1][k] : bgc[k];
                const int a = mmod ? alp : std::min(255, px[0][3] * 2);
                out[k] = in[0] ? (px[0][k] * a + bottom * (255 - a) + 127) / 255 : bottom;
            }
            f.pixels[size_t(oy) * f.width + ox] = uint32_t(out[0] << 16 | out[1] << 8 | out[2]);
        }
    return f;
}

TEST(GsFastDisplay, ReadOutMatchesThePlainMerge) {
    HostGs gs;
    Rng r{4242};
    uint32_t* w = gs.memory().words();
    for (uint32_t i = 0; i < kGsMemWords; ++i)
        w[i] = uint32_t(r.next() >> 16);
    const uint32_t formats[] = {GS_PSMCT32, GS_PSMCT24, GS_PSMCT16, GS_PSMCT16S, GS_PSMT8};
    GsFrame reused; // read into round after round, sizes changing, old pixels left as junk
    for (int round = 0; round < 24; ++round) {
        // every fourth: circuit 2 alone under a black background, which shows as zeros
        const bool black = round % 4 == 0;
        // and every fourth after those: circuit 1 shown opaque over everything, with circuit 2
        // enabled under it or the background chosen
        const uint64_t pmode = black ? 0x82 : r.next() & 0xFFE7;
        const uint64_t opaque = round % 8 == 1 ? 0xFFE1 : 0xFF23;
        gs.writePriv(GS_PMODE, round % 4 == 1 ? opaque : pmode);
        gs.writePriv(GS_SMODE2, r.next() & 3);
        gs.writePriv(GS_BGCOLOR, black ? 0 : r.next() & 0xFFFFFF);
        for (int i = 0; i < 2; ++i) {
            const uint64_t magh = r.next() % 4, magv = r.next() % 2;
            const uint64_t dw = (20 + r.next() % 40) * (magh + 1) - 1, dh = 10 + r.next() % 30;
            gs.writePriv(i ? GS_DISPLAY2 : GS_DISPLAY1,
                         (600 + r.next() % 60) | (20 + r.next() % 16) << 12 | magh << 23 |
                             magv << 27 | dw << 32 | dh << 44);
            gs.writePriv(i ? GS_DISPFB2 : GS_DISPFB1, (r.next() % 64) | (1 + r.next() % 10) << 9 |
                                                          uint64_t(formats[r.next() % 5]) << 15 |
                                                          (r.next() % 2048) << 32 |
                                                          (r.next() % 2048) << 43);
        }
        if (round % 4 == 2) {
            // both shown, circuit 2 reaching eight columns further left at the same
            // magnification: its columns run on one by one from the ninth
            const uint64_t d1 = gs.readPriv(GS_DISPLAY1), step = ((d1 >> 23) & 15) + 1;
            gs.writePriv(GS_PMODE, 0x03);
            gs.writePriv(GS_DISPLAY2, (d1 - 8 * step) + (8 * step << 32));
        }
        if (round % 4 == 3) {
            // both shown, circuit 2 from circuit 1's left edge at twice its magnification and
            // as many columns: every output column shows it, each of its columns twice
            const uint64_t d1 = gs.readPriv(GS_DISPLAY1), step = ((d1 >> 23) & 15) + 1;
            const uint64_t w = (((d1 >> 32) & 0xFFF) + 1) / step;
            gs.writePriv(GS_PMODE, 0x03);
            gs.writePriv(GS_DISPLAY2, (d1 & ~(0xFull << 23 | 0xFFFull << 32)) |
                                          (2 * step - 1) << 23 | (w * 2 * step - 1) << 32);
        }
        const GsFrame want = plainReadOut(gs), got = gs.readOut();
        ASSERT_EQ(got.width, want.width) << "round " << round;
        ASSERT_EQ(got.height, want.height) << "round " << round;
        ASSERT_EQ(got.pixels, want.pixels) << "round " << round;
        std::fill(reused.pixels.begin(), reused.pixels.end(), 0xDEADBEEFu);
        gs.readOut(reused);
        ASSERT_EQ(reused.width, want.width) << "round " << round;
        ASSERT_EQ(reused.pixels, want.pixels) << "round " << round;
    }
}

// One core draws on one thread: more would only take turns with the game. Two or three draw
// on twice as many, which keeps the GS's share of the processor beside busy programs; beyond,
// half the cores and one more, at least four and at most the 16 lanes a batch has.
TEST(GsFastThreads, ThreadsForTheCores) {
    const struct {
        int cores, threads;
    } cases[] = {{0, 1}, {1, 1},  {2, 4},  {3, 6},   {4, 4},   {5, 4},   {7, 4},  {8, 5},
                 {9, 5}, {10, 6}, {16, 9}, {29, 15}, {30, 16}, {31, 16}, {64, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(GsFast::threadsFor(c.cores), c.threads) << c.cores << " core(s)";
}

#if defined(__linux__)
// The cores are those this process may run on, not the machine's.
TEST(GsFastThreads, EveryCoreMeansTheCoresThisProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int machine = CPU_COUNT(&all);
    for (const int cores : {1, 2, 3, 8}) {
        if (cores > machine)
            continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        HostGs gs;
        gs.setThreads(0);
        const int threads = gs.threads();
        const int named = HostGs::defaultThreads();
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(threads, GsFast::threadsFor(cores)) << cores << " core(s)";
        EXPECT_EQ(named, GsFast::threadsFor(cores)) << cores << " core(s)";
    }
}
#endif

} // namespace
