// The fast rasteriser's span stages: each is specialised on the state it depends on, and the
// chain for a state is chosen once, when the state is built. Every stage computes what the
// reference's per-pixel code computes, in the same integer and float steps: one pixel at a
// time, or, with SSE2, four (the same integer steps in lanes, and the float divisions and
// floors of perspective spans, which are exact either way).

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "Host/Gs/GsFast.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define DV_GS_VECTOR 1
// The helpers of the four-pixel stages are small and called once per four pixels: a call
// costs more than the copy, and the compiler's budget for the file would not always inline them.
#define DV_GS_INLINE __attribute__((always_inline)) inline
#else
#define DV_GS_VECTOR 0
#endif

namespace gsfast {
namespace {

Sampling samplingOf(const HostGs::DrawState& d, float lod);

inline int clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
inline uint32_t pack(int r, int g, int b, int a) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

inline float lodFor(const HostGs::DrawState& d, float q) {
    if (d.lcm)
        return d.k;
    float aq = std::fabs(q);
    if (!(aq > 0))
        return float(d.mxl);
    return -std::log2(aq) * float(1 << d.l) + d.k;
}

// ---- Interpolation -----------------------------------------------------------------------

enum { kNoTex, kUv, kStq };

// Whether (v + i * step) >> 16 stays in [lo, hi] for every i < n: the values are linear, so
// both ends decide.
inline bool endsIn(int64_t v, int64_t step, int n, int64_t lo, int64_t hi) {
    // |v| < 2^62 and |step| < 2^56 keep v + 63 * step inside int64
    if (uint64_t(v) + (uint64_t(1) << 62) >= (uint64_t(1) << 63) ||
        uint64_t(step) + (uint64_t(1) << 56) >= (uint64_t(1) << 57))
        return false;
    const int64_t end = v + step * (n - 1);
    const int64_t a = v >> 16, b = end >> 16;
    return a >= lo && a <= hi && b >= lo && b <= hi;
}
inline bool endsIn(int32_t v, int32_t step, int n, int32_t lo, int32_t hi) {
    const int64_t end = int64_t(v) + int64_t(step) * (n - 1);
    const int32_t a = v >> 16;
    const int64_t b = end >> 16;
    return a >= lo && a <= hi && b >= lo && b <= hi;
}

// Whether no value of the chunk is clamped: the common case, stepped without clamps.
template <bool Iip, int Tm, bool Fge>
inline bool chunkInRange(const FState& s, const TriStep& st, int n) {
    bool in = endsIn(st.z, st.zStep, n, int64_t(0), int64_t(s.zmax));
    if constexpr (Iip)
        for (int k = 0; k < 4; ++k)
            in = in && endsIn(st.col[k], st.cStep[k], n, 0, 255);
    if constexpr (Fge)
        in = in && endsIn(st.f, st.fStep, n, 0, 255);
    if constexpr (Tm == kUv)
        in = in && endsIn(st.u, st.uStep, n, -(1ll << 30), 1ll << 30) &&
             endsIn(st.v, st.vStep, n, -(1ll << 30), 1ll << 30);
    return in;
}

template <bool Iip, int Tm, bool Fge, bool Lod>
void triInterp(const FState& s, TriStep& st, Chunk& c) {
    const uint32_t zmax = s.zmax;
    const int su = s.shiftU, sv = s.shiftV;
    // the steps live in locals while the chunk is written
    int64_t z = st.z, u = st.u, v = st.v;
    int32_t col[4] = {st.col[0], st.col[1], st.col[2], st.col[3]}, f = st.f;
    float ss = st.s, tt = st.t, q = st.q;
    const int64_t zStep = st.zStep, uStep = st.uStep, vStep = st.vStep;
    const int32_t cStep[4] = {st.cStep[0], st.cStep[1], st.cStep[2], st.cStep[3]};
    const int32_t fStep = st.fStep;
    const float sStep = st.sStep, tStep = st.tStep, qStep = st.qStep;
    const uint32_t flat = Iip ? 0
                              : pack(clamp255(col[0] >> 16), clamp255(col[1] >> 16),
                                     clamp255(col[2] >> 16), clamp255(col[3] >> 16));
    const int n = c.n;
    auto stq = [&](int i) {
        // times the power-of-two size is exact, so it folds into the floor's shift
        const float qq = q != 0.0f ? q : 1.0f;
        c.u[i] = toIntScaled(ss / qq, su);
        c.v[i] = toIntScaled(tt / qq, sv);
        if constexpr (Lod)
            c.lod[i] = lodFor(s.d, q);
        ss += sStep;
        tt += tStep;
        q += qStep;
    };

    if (chunkInRange<Iip, Tm, Fge>(s, st, n)) {
        for (int i = 0; i < n; ++i) {
            c.z[i] = uint32_t(z >> 16);
            z += zStep;
            if constexpr (Iip) {
                c.rgba[i] = pack(col[0] >> 16, col[1] >> 16, col[2] >> 16, col[3] >> 16);
                for (int k = 0; k < 4; ++k)
                    col[k] = int32_t(uint32_t(col[k]) + uint32_t(cStep[k]));
            } else {
                c.rgba[i] = flat;
            }
            if constexpr (Fge) {
                c.fog[i] = uint8_t(f >> 16);
                f = int32_t(uint32_t(f) + uint32_t(fStep));
            }
            if constexpr (Tm == kUv) {
                c.u[i] = int32_t(u >> 16);
                c.v[i] = int32_t(v >> 16);
                u += uStep;
                v += vStep;
            } else if constexpr (Tm == kStq) {
                stq(i);
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            c.z[i] = std::min(uint32_t(std::clamp<int64_t>(z >> 16, 0, 0xFFFFFFFFll)), zmax);
            z += zStep;
            if constexpr (Iip) {
                c.rgba[i] = pack(clamp255(col[0] >> 16), clamp255(col[1] >> 16),
                                 clamp255(col[2] >> 16), clamp255(col[3] >> 16));
                for (int k = 0; k < 4; ++k)
                    col[k] += cStep[k];
            } else {
                c.rgba[i] = flat;
            }
            if constexpr (Fge) {
                c.fog[i] = uint8_t(clamp255(f >> 16));
                f += fStep;
            }
            if constexpr (Tm == kUv) {
                c.u[i] = int32_t(std::clamp<int64_t>(u >> 16, -(1ll << 30), 1ll << 30));
                c.v[i] = int32_t(std::clamp<int64_t>(v >> 16, -(1ll << 30), 1ll << 30));
                u += uStep;
                v += vStep;
            } else if constexpr (Tm == kStq) {
                stq(i);
            }
        }
    }
    st.z = z, st.u = u, st.v = v, st.f = f, st.s = ss, st.t = tt, st.q = q;
    for (int k = 0; k < 4; ++k)
        st.col[k] = col[k];
}

#if DV_GS_VECTOR

// ---- Four pixels at a time -----------------------------------------------------------------

inline __m128i select(__m128i mask, __m128i a, __m128i b) { // mask ? a : b, bit by bit
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
inline __m128i min32(__m128i a, __m128i b) {
    return select(_mm_cmplt_epi32(a, b), a, b);
}
inline __m128i max32(__m128i a, __m128i b) {
    return select(_mm_cmpgt_epi32(a, b), a, b);
}
// The low words of two pairs of 64-bit lanes, in order.
inline __m128i lowWords(__m128i a, __m128i b) {
    return _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
// The four addresses of a register's lanes, two to a general register: fewer moves out of the
// vector unit than one lane at a time.
struct Lanes4 {
    uint32_t a[4];
    DV_GS_INLINE explicit Lanes4(__m128i v) {
        const uint64_t lo = uint64_t(_mm_cvtsi128_si64(v));
        const uint64_t hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
        a[0] = uint32_t(lo), a[1] = uint32_t(lo >> 32), a[2] = uint32_t(hi),
        a[3] = uint32_t(hi >> 32);
    }
};

// v, v + step, v + 2 step, v + 3 step, wrapping as 32-bit integers do.
inline __m128i ramp32(int32_t v, int32_t step) {
    const uint32_t a = uint32_t(v), d = uint32_t(step);
    return _mm_set_epi32(int32_t(a + 3 * d), int32_t(a + 2 * d), int32_t(a + d), int32_t(a));
}

// floor(v * scale) clamped to +-1e9, NaN to -1e9; scale a power of two, so the product is
// exact (or infinite, and clamped). The clamps go first: the minimum keeps a NaN (its second
// operand) and the maximum then replaces it; inside them the truncation is exact, and 1e9 is
// whole, so clamping before the floor is clamping after it.
inline __m128i floorScaledV(__m128 v, __m128 scale) {
    const __m128 y =
        _mm_max_ps(_mm_min_ps(_mm_set1_ps(1e9f), _mm_mul_ps(v, scale)), _mm_set1_ps(-1e9f));
    const __m128i t = _mm_cvttps_epi32(y);
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(y, _mm_cvtepi32_ps(t))));
}

inline __m128 scaleOf(int shift) {
    uint32_t b = uint32_t(127 + shift) << 23; // 2^shift
    float f;
    std::memcpy(&f, &b, 4);
    return _mm_set1_ps(f);
}

// A chunk's perspective texel coordinates (and levels of detail): s, t and q step together in
// the lanes of one register, each lane's sum rounding at every step as a single float's does;
// four steps are then turned into lanes of s, of t and of q, and the divisions and floors go
// four at a time.
template <bool Lod> void stqLanes(const FState& s, TriStep& st, Chunk& c) {
    const int n = c.n;
    const __m128 step = _mm_set_ps(0.0f, st.qStep, st.tStep, st.sStep);
    __m128 cur = _mm_set_ps(0.0f, st.q, st.t, st.s), last = cur;
    const __m128 scaleU = scaleOf(s.shiftU), scaleV = scaleOf(s.shiftV), one = _mm_set1_ps(1.0f);
    int i = 0;
    for (; i < n; i += 4) {
        last = cur;
        __m128 S = cur, T = _mm_add_ps(S, step), Q = _mm_add_ps(T, step), W = _mm_add_ps(Q, step);
        cur = _mm_add_ps(W, step);
        // lanes past the chunk hold further steps: their values are written and never read
        _MM_TRANSPOSE4_PS(S, T, Q, W);
        if constexpr (Lod) {
            alignas(16) float q4[4];
            _mm_store_ps(q4, Q);
            for (int k = 0; k < 4 && i + k < n; ++k)
                c.lod[i + k] = lodFor(s.d, q4[k]);
        }
        const __m128 zero = _mm_cmpeq_ps(Q, _mm_setzero_ps());
        const __m128 qq = _mm_or_ps(_mm_andnot_ps(zero, Q), _mm_and_ps(zero, one));
        _mm_store_si128(reinterpret_cast<__m128i*>(c.u + i),
                        floorScaledV(_mm_div_ps(S, qq), scaleU));
        _mm_store_si128(reinterpret_cast<__m128i*>(c.v + i),
                        floorScaledV(_mm_div_ps(T, qq), scaleV));
    }
    // the values after the chunk's last pixel: the last group's first ones stepped again
    for (int k = std::max(i - 4, 0); k < n; ++k)
        last = _mm_add_ps(last, step);
    alignas(16) float e[4];
    _mm_store_ps(e, last);
    st.s = e[0], st.t = e[1], st.q = e[2];
}

// Whether no depth or u, v value of the chunk is clamped: colours and fog are clamped in lanes
// at no cost either way.
template <int Tm> inline bool depthUvInRange(const FState& s, const TriStep& st, int n) {
    bool in = endsIn(st.z, st.zStep, n, int64_t(0), int64_t(s.zmax));
    if constexpr (Tm == kUv)
        in = in && endsIn(st.u, st.uStep, n, -(1ll << 30), 1ll << 30) &&
             endsIn(st.v, st.vStep, n, -(1ll << 30), 1ll << 30);
    return in;
}

// A chunk's colours, a pixel's four channels to a register: shifted down they fit 16 bits, so
// the saturating packs are the clamps to 0..255, and leave the pixels' bytes in order.
inline void colourLanes(const TriStep& st, Chunk& c, int n) {
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.cStep));
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.col));
    for (int i = 0; i < n; i += 4) {
        const __m128i v1 = _mm_add_epi32(v0, step), v2 = _mm_add_epi32(v1, step),
                      v3 = _mm_add_epi32(v2, step);
        const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16));
        const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(v2, 16), _mm_srai_epi32(v3, 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(c.rgba + i), _mm_packus_epi16(lo, hi));
        v0 = _mm_add_epi32(v3, step);
    }
}

// A chunk's fog, four pixels to a register, clamped by the packs as the colours are.
inline void fogLanes(const TriStep& st, Chunk& c, int n) {
    __m128i fv = ramp32(st.f, st.fStep);
    const __m128i f4 = _mm_set1_epi32(int32_t(4 * uint32_t(st.fStep)));
    for (int i = 0; i < n; i += 4) {
        const __m128i w = _mm_packs_epi32(_mm_srai_epi32(fv, 16), _mm_setzero_si128());
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        std::memcpy(c.fog + i, &bytes, 4);
        fv = _mm_add_epi32(fv, f4);
    }
}

template <bool Iip, int Tm, bool Fge, bool Lod>
void triInterpV(const FState& s, TriStep& st, Chunk& c) {
    const int n = c.n;
    if constexpr (Iip) {
        colourLanes(st, c, n);
    } else {
        const __m128i flat =
            _mm_set1_epi32(int32_t(pack(clamp255(st.col[0] >> 16), clamp255(st.col[1] >> 16),
                                        clamp255(st.col[2] >> 16), clamp255(st.col[3] >> 16))));
        for (int i = 0; i < n; i += 4)
            _mm_store_si128(reinterpret_cast<__m128i*>(c.rgba + i), flat);
    }
    if constexpr (Fge)
        fogLanes(st, c, n);
    if (depthUvInRange<Tm>(s, st, n)) {
        // 64-bit values in two pairs of lanes, each pair stepped by four steps
        auto pairs = [](int64_t v, int64_t step, __m128i& a, __m128i& b, __m128i& by4) {
            const uint64_t u = uint64_t(v), d = uint64_t(step);
            a = _mm_set_epi64x(int64_t(u + d), int64_t(u));
            b = _mm_set_epi64x(int64_t(u + 3 * d), int64_t(u + 2 * d));
            by4 = _mm_set1_epi64x(int64_t(4 * d));
        };
        __m128i zA, zB, z4;
        pairs(st.z, st.zStep, zA, zB, z4);
        for (int i = 0; i < n; i += 4) {
            _mm_store_si128(reinterpret_cast<__m128i*>(c.z + i),
                            lowWords(_mm_srli_epi64(zA, 16), _mm_srli_epi64(zB, 16)));
            zA = _mm_add_epi64(zA, z4), zB = _mm_add_epi64(zB, z4);
        }
        if constexpr (Tm == kUv) {
            __m128i uA, uB, u4, vA, vB, v4;
            pairs(st.u, st.uStep, uA, uB, u4);
            pairs(st.v, st.vStep, vA, vB, v4);
            for (int i = 0; i < n; i += 4) {
                // the low word of an arithmetic shift is the low word of the logical one
                _mm_store_si128(reinterpret_cast<__m128i*>(c.u + i),
                                lowWords(_mm_srli_epi64(uA, 16), _mm_srli_epi64(uB, 16)));
                _mm_store_si128(reinterpret_cast<__m128i*>(c.v + i),
                                lowWords(_mm_srli_epi64(vA, 16), _mm_srli_epi64(vB, 16)));
                uA = _mm_add_epi64(uA, u4), uB = _mm_add_epi64(uB, u4);
                vA = _mm_add_epi64(vA, v4), vB = _mm_add_epi64(vB, v4);
            }
        }
    } else {
        // some values are clamped, as triInterp clamps them, one at a time
        const uint32_t zmax = s.zmax;
        int64_t z = st.z;
        for (int i = 0; i < n; ++i) {
            c.z[i] = std::min(uint32_t(std::clamp<int64_t>(z >> 16, 0, 0xFFFFFFFFll)), zmax);
            z = int64_t(uint64_t(z) + uint64_t(st.zStep));
        }
        if constexpr (Tm == kUv) {
            int64_t u = st.u, v = st.v;
            for (int i = 0; i < n; ++i) {
                c.u[i] = int32_t(std::clamp<int64_t>(u >> 16, -(1ll << 30), 1ll << 30));
                c.v[i] = int32_t(std::clamp<int64_t>(v >> 16, -(1ll << 30), 1ll << 30));
                u = int64_t(uint64_t(u) + uint64_t(st.uStep));
                v = int64_t(uint64_t(v) + uint64_t(st.vStep));
            }
        }
    }
    if constexpr (Tm == kStq)
        stqLanes<Lod>(s, st, c);
    const uint64_t steps = uint64_t(n);
    st.z = int64_t(uint64_t(st.z) + uint64_t(st.zStep) * steps);
    if constexpr (Iip)
        for (int k = 0; k < 4; ++k)
            st.col[k] = int32_t(uint32_t(st.col[k]) + uint32_t(st.cStep[k]) * uint32_t(n));
    if constexpr (Fge)
        st.f = int32_t(uint32_t(st.f) + uint32_t(st.fStep) * uint32_t(n));
    if constexpr (Tm == kUv) {
        st.u = int64_t(uint64_t(st.u) + uint64_t(st.uStep) * steps);
        st.v = int64_t(uint64_t(st.v) + uint64_t(st.vStep) * steps);
    }
}

#endif

// ---- Depth test --------------------------------------------------------------------------

enum { kZ32, kZ24, kZ16, kZNone };

template <int Zf> inline uint32_t zRead(const uint32_t* mem, uint32_t a) {
    if constexpr (Zf == kZ32)
        return mem[a];
    else if constexpr (Zf == kZ24)
        return mem[a] & 0xFFFFFF;
    else
        return reinterpret_cast<const uint16_t*>(mem)[a];
}

// Frame and depth buffers are read pixel by pixel in their blocks' order, which the
// machine's own prefetching does not follow, and a stage's reads of a row would wait for its
// lines one after the other: a stage that reads a buffer first asks for every line of the
// chunk at once (a line holds eight pixels of a row in 32 bits, sixteen in 16).
constexpr int kLine = 8;
template <bool Half>
inline void prefetchPixel(const uint32_t* mem, const GsRowAddr& r, uint32_t x) {
    __builtin_prefetch(reinterpret_cast<const char*>(mem) + (Half ? 2 : 4) * size_t(r.at(x)));
}

template <int Zf, bool Greater>
void zTest(const FState&, Chunk& c, const GsRowAddr& zr, const uint32_t* mem) {
    int k = 0;
    for (int i = 0; i < c.n; ++i) {
        uint32_t old = zRead<Zf>(mem, zr.at(uint32_t(c.x0 + i)));
        bool pass = Greater ? c.z[i] > old : c.z[i] >= old;
        c.list[k] = uint8_t(i);
        k += pass;
    }
    c.count = k;
}

#if DV_GS_VECTOR

// Lane numbers of the set bits of a 4-bit mask, a byte each, in order.
constexpr uint32_t kLanes[16] = {0,      0,        0x01,     0x0100,    0x02,   0x0200,
                                 0x0201, 0x020100, 0x03,     0x0300,    0x0301, 0x030100,
                                 0x0302, 0x030200, 0x030201, 0x03020100};
// How many bits a 4-bit mask has: a table, as builds for the baseline machine have no
// population count instruction and would call a library routine for every four pixels.
constexpr uint8_t kLaneCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

template <int Zf, bool Greater>
void zTestV(const FState&, Chunk& c, const GsRowAddr& zr, const uint32_t* mem) {
    const __m128i bias = _mm_set1_epi32(int32_t(0x80000000u)); // unsigned order
    const uint32_t x0 = uint32_t(c.x0), base = zr.base, mask = zr.mask;
    const uint32_t* col = zr.col;
    const int n = c.n;
    int k = 0;
    const __m128i baseV = _mm_set1_epi32(int32_t(base)), maskV = _mm_set1_epi32(int32_t(mask));
    auto raw = [&](uint32_t a) {
        if constexpr (Zf == kZ16)
            return int32_t(reinterpret_cast<const uint16_t*>(mem)[a]);
        else
            return int32_t(mem[a]);
    };
    for (int i = kLine; i < n; i += kLine)
        prefetchPixel<Zf == kZ16>(mem, zr, x0 + uint32_t(i));
    for (int i = 0; i < n; i += 4) {
        // Lanes past the span test the row's next pixels, which lie in the buffer as well,
        // against whatever the chunk holds there; their results are dropped.
        const uint32_t cx = (x0 + uint32_t(i)) & 2047;
        const __m128i cols =
            cx <= 2044 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + cx))
                       : _mm_set_epi32(int32_t(col[(cx + 3) & 2047]), int32_t(col[(cx + 2) & 2047]),
                                       int32_t(col[(cx + 1) & 2047]), int32_t(col[cx]));
        const Lanes4 ad(_mm_and_si128(_mm_add_epi32(cols, baseV), maskV));
        __m128i old = _mm_set_epi32(raw(ad.a[3]), raw(ad.a[2]), raw(ad.a[1]), raw(ad.a[0]));
        if constexpr (Zf == kZ24)
            old = _mm_and_si128(old, _mm_set1_epi32(0xFFFFFF));
        // 24- and 16-bit depths (the chunk's clamped to the format's largest) compare as signed
        __m128i z = _mm_load_si128(reinterpret_cast<const __m128i*>(c.z + i)), o = old;
        if constexpr (Zf == kZ32)
            z = _mm_xor_si128(z, bias), o = _mm_xor_si128(o, bias);
        int bits =
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(Greater ? z : o, Greater ? o : z)));
        if constexpr (!Greater)
            bits ^= 15; // not older > new
        if (n - i < 4)
            bits &= (1 << (n - i)) - 1;
        const uint32_t lanes = kLanes[bits] + uint32_t(i) * 0x01010101u;
        std::memcpy(c.list + k, &lanes, 4);
        k += kLaneCount[bits];
    }
    c.count = k;
}

#endif

// ---- Texturing ---------------------------------------------------------------------------

// A level with what sampling needs, held in locals (stores to the chunk may alias the state).
struct Level {
    const uint32_t* rgba;
    const uint8_t* idx;
    const uint32_t* pal;
    int stride, au, ou, lu, hu, av, ov, lv, hv;
    Level(const FState& s, int level) {
        const TexLevel& L = s.level[level];
        rgba = L.rgba, idx = L.idx, pal = s.pal, stride = L.stride;
        au = L.au, ou = L.ou, lu = L.lu, hu = L.hu, av = L.av, ov = L.ov, lv = L.lv, hv = L.hv;
    }
};

inline int wrapU(const Level& L, int iu) {
    return std::min(std::max((iu & L.au) | L.ou, L.lu), L.hu);
}
inline int wrapV(const Level& L, int iv) {
    return std::min(std::max((iv & L.av) | L.ov, L.lv), L.hv);
}

template <bool Indexed> inline uint32_t texelAt(const Level& L, size_t i) {
    if constexpr (Indexed)
        return L.pal[L.idx[i]];
    else
        return L.rgba[i];
}

template <bool Indexed> inline uint32_t texel(const Level& L, int iu, int iv) {
    return texelAt<Indexed>(L, size_t(wrapV(L, iv)) * size_t(L.stride) + size_t(wrapU(L, iu)));
}

// The four channels' (top * (256 - wv) + bottom * wv) >> 16 with top and bottom the rows'
// a * (256 - wu) + b * wu, two channels per word: every partial sum fits 16 bits once the
// vertical step splits each row's sum into bytes, as (H + (L >> 8)) >> 8 equals the whole.
inline uint32_t lerpPair(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t wu, uint32_t wv) {
    constexpr uint32_t M = 0x00FF00FF;
    const uint32_t iu = 256 - wu, iv = 256 - wv;
    const uint32_t top = a * iu + b * wu, bot = c * iu + d * wu;
    const uint32_t hi = ((top >> 8) & M) * iv + ((bot >> 8) & M) * wv;
    const uint32_t lo = (top & M) * iv + (bot & M) * wv;
    return ((hi + ((lo >> 8) & M)) >> 8) & M;
}

inline uint32_t lerp4(uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3, int wu, int wv) {
    constexpr uint32_t M = 0x00FF00FF;
    const uint32_t even = lerpPair(t0 & M, t1 & M, t2 & M, t3 & M, uint32_t(wu), uint32_t(wv));
    const uint32_t odd = lerpPair((t0 >> 8) & M, (t1 >> 8) & M, (t2 >> 8) & M, (t3 >> 8) & M,
                                  uint32_t(wu), uint32_t(wv));
    return even | odd << 8;
}

template <bool Indexed, bool Linear>
inline uint32_t sampleLevel(const Level& L, int level, int32_t u8, int32_t v8) {
    int32_t lu = u8 >> level, lv = v8 >> level;
    if constexpr (!Linear) {
        return texel<Indexed>(L, lu >> 8, lv >> 8);
    } else {
        // texel centres lie at half coordinates
        int32_t fu = lu - 128, fv = lv - 128;
        int iu = fu >> 8, iv = fv >> 8, wu = fu & 255, wv = fv & 255;
        const size_t x0 = size_t(wrapU(L, iu)), x1 = size_t(wrapU(L, iu + 1));
        const size_t r0 = size_t(wrapV(L, iv)) * size_t(L.stride);
        const size_t r1 = size_t(wrapV(L, iv + 1)) * size_t(L.stride);
        return lerp4(texelAt<Indexed>(L, r0 + x0), texelAt<Indexed>(L, r0 + x1),
                     texelAt<Indexed>(L, r1 + x0), texelAt<Indexed>(L, r1 + x1), wu, wv);
    }
}

inline uint32_t mixLevels(uint32_t a, uint32_t b, int w) {
    constexpr uint32_t M = 0x00FF00FF;
    const uint32_t iw = uint32_t(256 - w), uw = uint32_t(w);
    const uint32_t even = (((a & M) * iw + (b & M) * uw) >> 8) & M;
    const uint32_t odd = ((((a >> 8) & M) * iw + ((b >> 8) & M) * uw) >> 8) & M;
    return even | odd << 8;
}

template <bool Indexed, bool Linear, bool Tri>
void sampleConst(const FState& s, const Sampling& m, Chunk& c) {
    const Level L0(s, m.level0), L1(s, Tri ? m.level1 : m.level0);
    const int l0 = m.level0, l1 = m.level1, w = m.levelW, count = c.count;
    for (int j = 0; j < count; ++j) {
        const int i = c.list[j];
        uint32_t t = sampleLevel<Indexed, Linear>(L0, l0, c.u[i], c.v[i]);
        if constexpr (Tri)
            t = mixLevels(t, sampleLevel<Indexed, Linear>(L1, l1, c.u[i], c.v[i]), w);
        c.tex[i] = t;
    }
}

template <bool Indexed>
uint32_t sampleAny(const FState& s, const Sampling& m, int32_t u8, int32_t v8) {
    const Level L0(s, m.level0);
    uint32_t t = m.linear ? sampleLevel<Indexed, true>(L0, m.level0, u8, v8)
                          : sampleLevel<Indexed, false>(L0, m.level0, u8, v8);
    if (m.level1 >= 0) {
        const Level L1(s, m.level1);
        uint32_t o = m.linear ? sampleLevel<Indexed, true>(L1, m.level1, u8, v8)
                              : sampleLevel<Indexed, false>(L1, m.level1, u8, v8);
        t = mixLevels(t, o, m.levelW);
    }
    return t;
}

template <bool Indexed> void samplePerPixel(const FState& s, const Sampling&, Chunk& c) {
    for (int j = 0; j < c.count; ++j) {
        int i = c.list[j];
        Sampling m = samplingOf(s.d, c.lod[i]);
        c.tex[i] = sampleAny<Indexed>(s, m, c.u[i], c.v[i]);
    }
}

#if DV_GS_VECTOR

// Lanes below k set, for the last group of a chunk that lists every pixel.
alignas(16) constexpr int32_t kHead[4][4] = {
    {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};

// The listed pixels j..j+3 of a chunk's array, and back: the list runs 0, 1, 2 ... when every
// pixel is listed; lanes past count take the last listed pixel again, and are not stored.
template <class T> DV_GS_INLINE __m128i gather4(const T* a, const Chunk& c, int j) {
    if (c.count == c.n) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(a + j));
        if (j + 4 <= c.count)
            return v;
        return select(_mm_load_si128(reinterpret_cast<const __m128i*>(kHead[c.count - j])), v,
                      _mm_set1_epi32(int32_t(a[c.count - 1])));
    }
    auto at = [&](int k) { return int32_t(a[c.list[std::min(k, c.count - 1)]]); };
    return _mm_set_epi32(at(j + 3), at(j + 2), at(j + 1), at(j));
}
// Whole groups are stored when every pixel is listed, where the array may take values past
// the chunk (Whole): no stage reads them.
template <bool Whole = false>
DV_GS_INLINE void scatter4(uint32_t* a, const Chunk& c, int j, __m128i v) {
    if (c.count == c.n && (Whole || j + 4 <= c.count)) {
        _mm_store_si128(reinterpret_cast<__m128i*>(a + j), v);
        return;
    }
    alignas(16) uint32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), v);
    for (int k = 0; k < 4 && j + k < c.count; ++k)
        a[c.list[j + k]] = t[k];
}
// Fog bytes of the listed pixels j..j+3, each in the low byte of its lane.
DV_GS_INLINE __m128i gatherFog(const Chunk& c, int j) {
    auto at = [&](int k) { return int32_t(c.fog[c.list[std::min(k, c.count - 1)]]); };
    return _mm_set_epi32(at(j + 3), at(j + 2), at(j + 1), at(j));
}

// Each pixel's value (a 32-bit lane, below 2^15) in the four 16-bit lanes of its channels: the
// first two pixels, then the last two.
DV_GS_INLINE void spread(__m128i v, __m128i& lo, __m128i& hi) {
    const __m128i w = _mm_packs_epi32(v, v);        // w0 w1 w2 w3 w0 w1 w2 w3
    const __m128i pairs = _mm_unpacklo_epi16(w, w); // w0 w0 w1 w1 w2 w2 w3 w3
    lo = _mm_unpacklo_epi32(pairs, pairs);
    hi = _mm_unpackhi_epi32(pairs, pairs);
}

// The weights of four pixels as lerp4V takes them: wu in the 16-bit lanes of each pixel's
// channels (pixels 0 and 1, then 2 and 3), and each pixel's (256 - wv, wv) in every 32-bit lane.
struct Weights4 {
    __m128i uLo, uHi, v[4];
    DV_GS_INLINE Weights4(__m128i wu, __m128i wv) {
        spread(wu, uLo, uHi);
        pairs(wv);
    }
    DV_GS_INLINE void pairs(__m128i wv) {
        const __m128i p =
            _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(256), wv), _mm_slli_epi32(wv, 16));
        v[0] = _mm_shuffle_epi32(p, 0x00);
        v[1] = _mm_shuffle_epi32(p, 0x55);
        v[2] = _mm_shuffle_epi32(p, 0xAA);
        v[3] = _mm_shuffle_epi32(p, 0xFF);
    }
};

// lerpPair's result for four pixels. It is floor(X / 2^16) of the exact sum
// X = (a (256 - wu) + b wu) (256 - wv) + (c (256 - wu) + d wu) wv, whose weights add up to 2^16,
// so with every texel taken 128 lower, X' = X - 2^23 and the result is floor(X' / 2^16) + 128.
// A row's a' (256 - wu) + b' wu with a', b' in [-128, 127] and wu in [0, 256] lies in
// [-32768, 32512]: the 16-bit lanes hold it exactly. As integers it equals
// (a' << 8) + (b - a) wu, and the lanes compute that modulo 2^16 (wrapping adds and low-half
// multiplies keep every sum right modulo 2^16, and a' << 8 needs only a' modulo 2^8, the byte
// a ^ 0x80): a value known to lie in [-2^15, 2^15) is fixed by its residue, so one multiply a row
// gives the bits that two did. The vertical step is one signed multiply-add of the two rows'
// words with (256 - wv, wv), exact in 32 bits (|X'| <= 2^23).
DV_GS_INLINE __m128i lerp4V(__m128i t0, __m128i t1, __m128i t2, __m128i t3, const Weights4& w) {
    const __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi8(char(0x80));
    const __m128i f0 = _mm_xor_si128(t0, flip), f2 = _mm_xor_si128(t2, flip);
    auto row = [&](__m128i a, __m128i b, __m128i aHigh, __m128i wu) {
        return _mm_add_epi16(aHigh, _mm_mullo_epi16(_mm_sub_epi16(b, a), wu));
    };
    auto column = [&](__m128i tb, __m128i wv) {
        return _mm_srai_epi32(_mm_madd_epi16(tb, wv), 16);
    };
    // two pixels at a time, each half finished before the next: fewer values live at once
    const __m128i topLo = row(_mm_unpacklo_epi8(t0, zero), _mm_unpacklo_epi8(t1, zero),
                              _mm_unpacklo_epi8(zero, f0), w.uLo);
    const __m128i botLo = row(_mm_unpacklo_epi8(t2, zero), _mm_unpacklo_epi8(t3, zero),
                              _mm_unpacklo_epi8(zero, f2), w.uLo);
    const __m128i lo = _mm_packs_epi32(column(_mm_unpacklo_epi16(topLo, botLo), w.v[0]),
                                       column(_mm_unpackhi_epi16(topLo, botLo), w.v[1]));
    const __m128i topHi = row(_mm_unpackhi_epi8(t0, zero), _mm_unpackhi_epi8(t1, zero),
                              _mm_unpackhi_epi8(zero, f0), w.uHi);
    const __m128i botHi = row(_mm_unpackhi_epi8(t2, zero), _mm_unpackhi_epi8(t3, zero),
                              _mm_unpackhi_epi8(zero, f2), w.uHi);
    const __m128i hi = _mm_packs_epi32(column(_mm_unpacklo_epi16(topHi, botHi), w.v[2]),
                                       column(_mm_unpackhi_epi16(topHi, botHi), w.v[3]));
    // each in [-128, 127]: the packs do not saturate
    return _mm_xor_si128(_mm_packs_epi16(lo, hi), flip);
}

template <bool Indexed> DV_GS_INLINE __m128i fetch4(const Level& L, __m128i addr) {
    const Lanes4 at(addr);
    if constexpr (Indexed)
        return _mm_set_epi32(int32_t(L.pal[L.idx[at.a[3]]]), int32_t(L.pal[L.idx[at.a[2]]]),
                             int32_t(L.pal[L.idx[at.a[1]]]), int32_t(L.pal[L.idx[at.a[0]]]));
    else
        return _mm_set_epi32(int32_t(L.rgba[at.a[3]]), int32_t(L.rgba[at.a[2]]),
                             int32_t(L.rgba[at.a[1]]), int32_t(L.rgba[at.a[0]]));
}

// The texels at a, a + 1, a + stride and a + stride + 1 of four pixels, a square of the level
// each: one address out of the lanes for four texels.
template <bool Indexed>
DV_GS_INLINE void fetchSquares(const Level& L, __m128i addr, __m128i& t0, __m128i& t1, __m128i& t2,
                               __m128i& t3) {
    const Lanes4 at(addr);
    const size_t stride = size_t(L.stride);
    if constexpr (Indexed) {
        auto texels = [&](size_t off) {
            return _mm_set_epi32(
                int32_t(L.pal[L.idx[at.a[3] + off]]), int32_t(L.pal[L.idx[at.a[2] + off]]),
                int32_t(L.pal[L.idx[at.a[1] + off]]), int32_t(L.pal[L.idx[at.a[0] + off]]));
        };
        t0 = texels(0);
        t1 = texels(1);
        t2 = texels(stride);
        t3 = texels(stride + 1);
    } else {
        // a row's two texels in one load, then first ones and second ones apart
        auto pairs = [&](size_t off, __m128i& lo, __m128i& hi) {
            auto two = [&](int k) {
                return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(L.rgba + at.a[k] + off));
            };
            const __m128 p01 = _mm_castsi128_ps(_mm_unpacklo_epi64(two(0), two(1)));
            const __m128 p23 = _mm_castsi128_ps(_mm_unpacklo_epi64(two(2), two(3)));
            lo = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
            hi = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
        };
        pairs(0, t0, t1);
        pairs(stride, t2, t3);
    }
}

// One level's wrapping in lanes. An axis that repeats has bounds no value passes: its clamps
// are left out (ClampU, ClampV false), which saves most of the work of a repeating texture.
template <bool ClampU, bool ClampV> struct LevelLanes {
    __m128i au, ou, lu, hu, av, ov, lv, hv, stride;
    explicit LevelLanes(const Level& L)
        : au(_mm_set1_epi32(L.au)), ou(_mm_set1_epi32(L.ou)), lu(_mm_set1_epi32(L.lu)),
          hu(_mm_set1_epi32(L.hu)), av(_mm_set1_epi32(L.av)), ov(_mm_set1_epi32(L.ov)),
          lv(_mm_set1_epi32(L.lv)), hv(_mm_set1_epi32(L.hv)), stride(_mm_set1_epi32(L.stride)) {}
    __m128i col(__m128i iu) const {
        const __m128i w = _mm_or_si128(_mm_and_si128(iu, au), ou);
        if constexpr (ClampU)
            return min32(max32(w, lu), hu);
        else
            return w;
    }
    // A wrapped row and the stride lie below 2^15 (textures are at most 1024 texels a side),
    // so one 16-bit multiply-add makes the row's offset.
    __m128i row(__m128i iv) const {
        const __m128i w = _mm_or_si128(_mm_and_si128(iv, av), ov);
        if constexpr (ClampV)
            return _mm_madd_epi16(min32(max32(w, lv), hv), stride);
        else
            return _mm_madd_epi16(w, stride);
    }
};

// A chunk whose pixels all lie on one row of texels: every pixel listed and one v (a sprite's
// row, a row of a quad facing the screen). lo and hi bound its u.
struct RowShape {
    int32_t lo, hi;
    bool texelSteps; // u a whole texel further at each pixel
};
DV_GS_INLINE bool oneTexelRow(const Chunk& c, RowShape& shape) {
    if (c.count != c.n || c.n < 8)
        return false;
    const int n = c.n;
    const __m128i v0 = _mm_set1_epi32(c.v[0]), by4 = _mm_set1_epi32(4 * 256);
    __m128i ramp = _mm_add_epi32(_mm_set1_epi32(c.u[0]), _mm_set_epi32(768, 512, 256, 0));
    __m128i steps = _mm_set1_epi32(-1);
    // One pass for the row and the texel steps; the bounds of u follow from the steps, and
    // only a row stepping unevenly is walked again for them.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(c.u + i));
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(c.v + i));
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, v0))) != 15)
            return false;
        steps = _mm_and_si128(steps, _mm_cmpeq_epi32(u, ramp));
        ramp = _mm_add_epi32(ramp, by4);
    }
    if (i < n) {
        // lanes past n hold whatever the chunk left there: they count as on the row and steps
        const __m128i head = _mm_load_si128(reinterpret_cast<const __m128i*>(kHead[n - i]));
        const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(c.u + i));
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(c.v + i));
        const __m128i past = _mm_andnot_si128(head, _mm_set1_epi32(-1));
        if (_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(v, v0), past))) != 15)
            return false;
        steps = _mm_and_si128(steps, _mm_or_si128(_mm_cmpeq_epi32(u, ramp), past));
    }
    shape.texelSteps = _mm_movemask_ps(_mm_castsi128_ps(steps)) == 15;
    if (shape.texelSteps) {
        shape.lo = c.u[0], shape.hi = c.u[n - 1];
        return true;
    }
    __m128i lo = _mm_set1_epi32(c.u[0]), hi = lo;
    for (i = 0; i < n; i += 4) {
        // lanes past n repeat the last pixel's u
        __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(c.u + i));
        if (n - i < 4)
            u = select(_mm_load_si128(reinterpret_cast<const __m128i*>(kHead[n - i])), u,
                       _mm_set1_epi32(c.u[n - 1]));
        lo = min32(lo, u), hi = max32(hi, u);
    }
    alignas(16) int32_t l4[4], h4[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(l4), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h4), hi);
    shape.lo = std::min(std::min(l4[0], l4[1]), std::min(l4[2], l4[3]));
    shape.hi = std::max(std::max(h4[0], h4[1]), std::max(h4[2], h4[3]));
    return true;
}

// Whether every column from a to b wraps to itself: the mask keeps each (a low mask with no
// bits set over it) and the clamps leave both ends.
inline bool columnsAsTheyStand(const Level& L, int a, int b) {
    const bool lowMask =
        L.au == -1 || (L.au >= 0 && (L.au & (L.au + 1)) == 0 && a >= 0 && b <= L.au);
    return lowMask && L.ou == 0 && a >= L.lu && b <= L.hu;
}

// Bilinear samples of a chunk on one row of texels: the texels its pixels reach on the row's
// two texel rows are looked up once each (wrapped, and through the palette) into a short run,
// where four pixels at a time would look up four each, and its v weight is spread once. A row
// the vertical weight gives nothing is not looked up: the first row stands in for it.
template <bool Indexed> bool sampleOneRow(const Level& L, int level, Chunk& c) {
    RowShape shape;
    if (!oneTexelRow(c, shape))
        return false;
    const int32_t fv = (c.v[0] >> level) - 128;
    const int iv = fv >> 8, wv = fv & 255;
    const int first = ((shape.lo >> level) - 128) >> 8;
    const int64_t count = int64_t(((shape.hi >> level) - 128) >> 8) - first + 2;
    // Direct texels come in pairs to the lanes as cheaply as from a run: only the texel steps'
    // shared weights and neighbours pay for one. Indexed ones, each through the palette, pay
    // while the run is about as long as the row.
    if (!(shape.texelSteps && level == 0) && (!Indexed || count > int64_t(c.n) + 2))
        return false;
    const size_t r0 = size_t(wrapV(L, iv)) * size_t(L.stride);
    const size_t r1 = size_t(wrapV(L, iv + 1)) * size_t(L.stride);
    // whole groups read up to four texels past the chunk's last: they are looked up as well,
    // and their samples go unread
    alignas(16) uint32_t topRun[2 * kChunk + 8], botRun[2 * kChunk + 8];
    const int texels = int(count) + (shape.texelSteps ? 3 : 0);
    const uint32_t* top = topRun;
    const uint32_t* b = topRun;
    if (!Indexed && columnsAsTheyStand(L, first, first + texels - 1)) {
        // a direct level's rows hold the run already
        top = L.rgba + (ptrdiff_t(r0) + first);
        b = wv != 0 ? L.rgba + (ptrdiff_t(r1) + first) : top;
    } else {
        // rows of pixels stepping unevenly take the run in whole groups of four
        const int filled = shape.texelSteps && level == 0 ? texels : (texels + 3) & ~3;
        if (Indexed && columnsAsTheyStand(L, first, first + filled - 1)) {
            // the indices lie in the rows as they stand: no column is wrapped
            const uint8_t* i0 = L.idx + (ptrdiff_t(r0) + first);
            const uint8_t* i1 = L.idx + (ptrdiff_t(r1) + first);
            for (int k = 0; k < filled; ++k)
                topRun[k] = L.pal[i0[k]];
            if (wv != 0)
                for (int k = 0; k < filled; ++k)
                    botRun[k] = L.pal[i1[k]];
        } else {
            for (int k = 0; k < filled; ++k) {
                const size_t x = size_t(wrapU(L, first + k));
                topRun[k] = texelAt<Indexed>(L, r0 + x);
                if (wv != 0)
                    botRun[k] = texelAt<Indexed>(L, r1 + x);
            }
        }
        if (wv != 0)
            b = botRun;
    }
    const int n = c.n;
    if (shape.texelSteps && level == 0) {
        // every pixel has the same weights, and its right texels are its neighbour's left
        const int wu = (c.u[0] - 128) & 255;
        if (wu == 0 && wv == 0) {
            std::memcpy(c.tex, top, sizeof(uint32_t) * size_t((n + 3) & ~3));
            return true;
        }
        if (wu == 128 && wv == 128) {
            // Each weight product is 2^14, so X = 2^14 (a + b + c + d) and the filter gives the
            // texels' mean rounded down: the sum of four bytes fits the 16-bit lanes. Sprites
            // drawn texel for texel at half-texel offsets (a frame copied through the
            // filter) come here.
            const __m128i zero = _mm_setzero_si128();
            auto load = [](const uint32_t* p) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            };
            for (int j = 0; j < n; j += 4) {
                const __m128i t0 = load(top + j), t1 = load(top + j + 1), t2 = load(b + j),
                              t3 = load(b + j + 1);
                const __m128i lo = _mm_add_epi16(
                    _mm_add_epi16(_mm_unpacklo_epi8(t0, zero), _mm_unpacklo_epi8(t1, zero)),
                    _mm_add_epi16(_mm_unpacklo_epi8(t2, zero), _mm_unpacklo_epi8(t3, zero)));
                const __m128i hi = _mm_add_epi16(
                    _mm_add_epi16(_mm_unpackhi_epi8(t0, zero), _mm_unpackhi_epi8(t1, zero)),
                    _mm_add_epi16(_mm_unpackhi_epi8(t2, zero), _mm_unpackhi_epi8(t3, zero)));
                _mm_store_si128(reinterpret_cast<__m128i*>(c.tex + j),
                                _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
            }
            return true;
        }
        const Weights4 w(_mm_set1_epi32(wu), _mm_set1_epi32(wv));
        for (int j = 0; j < n; j += 4) {
            const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + j));
            const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + j + 1));
            const __m128i t2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
            const __m128i t3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j + 1));
            _mm_store_si128(reinterpret_cast<__m128i*>(c.tex + j), lerp4V(t0, t1, t2, t3, w));
        }
        return true;
    }
    // The vertical step once for each texel of the run (the row's weight is the same for
    // every pixel), then each pixel's horizontal step from its two texels' sums: X is the
    // same sum of products in either order. As in lerp4V the texels are taken 128 lower, so a
    // texel's a' (256 - wv) + c' wv lies in [-32768, 32512] and the 16-bit lanes hold it
    // exactly, and a pixel's X' is one signed multiply-add of its two texels' sums with
    // (256 - wu, wu).
    alignas(16) int16_t mid[4 * (2 * kChunk + 8)];
    const __m128i zero = _mm_setzero_si128(), flip = _mm_set1_epi8(char(0x80));
    {
        const __m128i wv16 = _mm_set1_epi16(int16_t(wv));
        auto sums = [&](__m128i a, __m128i c, __m128i aHigh) {
            return _mm_add_epi16(aHigh, _mm_mullo_epi16(_mm_sub_epi16(c, a), wv16));
        };
        for (int k = 0; k < texels; k += 4) {
            // only indexed rows come here: the runs, filled in whole groups
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
            const __m128i f = _mm_xor_si128(t, flip);
            _mm_store_si128(reinterpret_cast<__m128i*>(mid + 4 * k),
                            sums(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(d, zero),
                                 _mm_unpacklo_epi8(zero, f)));
            _mm_store_si128(reinterpret_cast<__m128i*>(mid + 4 * k + 8),
                            sums(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(d, zero),
                                 _mm_unpackhi_epi8(zero, f)));
        }
    }
    const __m128i shift = _mm_cvtsi32_si128(level), half = _mm_set1_epi32(128),
                  frac = _mm_set1_epi32(255), base = _mm_set1_epi32(first),
                  k256 = _mm_set1_epi32(256);
    for (int j = 0; j < n; j += 4) {
        // lanes past n take the last pixel's u, inside the run
        __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(c.u + j));
        if (n - j < 4)
            u = select(_mm_load_si128(reinterpret_cast<const __m128i*>(kHead[n - j])), u,
                       _mm_set1_epi32(c.u[n - 1]));
        const __m128i fu = _mm_sub_epi32(_mm_sra_epi32(u, shift), half);
        const Lanes4 at(_mm_sub_epi32(_mm_srai_epi32(fu, 8), base));
        const __m128i wu = _mm_and_si128(fu, frac);
        const __m128i w = _mm_or_si128(_mm_sub_epi32(k256, wu), _mm_slli_epi32(wu, 16));
        // a pixel's two texels' sums, channel by channel side by side
        auto pixel = [&](int k, __m128i wk) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mid + 4 * at.a[k]));
            return _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)), wk),
                                  16);
        };
        const __m128i lo = _mm_packs_epi32(pixel(0, _mm_shuffle_epi32(w, 0x00)),
                                           pixel(1, _mm_shuffle_epi32(w, 0x55)));
        const __m128i hi = _mm_packs_epi32(pixel(2, _mm_shuffle_epi32(w, 0xAA)),
                                           pixel(3, _mm_shuffle_epi32(w, 0xFF)));
        _mm_store_si128(reinterpret_cast<__m128i*>(c.tex + j),
                        _mm_xor_si128(_mm_packs_epi16(lo, hi), flip));
    }
    return true;
}

// Whether a level that repeats on both axes wraps the same in 16-bit lanes: its masks and
// offsets lie below 2^15, so a wrapped texel is below 2^15 too and depends on the low bits of
// its coordinate alone.
inline bool wrapsInWords(const Level& L) {
    return (unsigned(L.au) | unsigned(L.ou) | unsigned(L.av) | unsigned(L.ov)) < 0x8000u;
}

// Bilinear samples of a level that repeats on both axes (no clamps), the columns and rows of
// four pixels wrapped together in the eight 16-bit lanes of one register. A coordinate's low
// 16 bits (bits 8 to 23 of its fixed-point value, sign-extended so the pack does not saturate)
// wrap as the whole does. A texel's offset is then one multiply-add of (column, row) with
// (1, stride).
template <bool Indexed> void sampleRepeating(const Level& L, int level, Chunk& c) {
    const __m128i shift = _mm_cvtsi32_si128(level), half = _mm_set1_epi32(128),
                  frac = _mm_set1_epi32(255), one = _mm_set1_epi16(1);
    const __m128i mask = _mm_set_epi16(int16_t(L.av), int16_t(L.av), int16_t(L.av), int16_t(L.av),
                                       int16_t(L.au), int16_t(L.au), int16_t(L.au), int16_t(L.au));
    const __m128i off = _mm_set_epi16(int16_t(L.ov), int16_t(L.ov), int16_t(L.ov), int16_t(L.ov),
                                      int16_t(L.ou), int16_t(L.ou), int16_t(L.ou), int16_t(L.ou));
    const __m128i strides = _mm_set1_epi32(int32_t(uint32_t(L.stride) << 16 | 1u));
    auto word = [](__m128i f) { return _mm_srai_epi32(_mm_slli_epi32(f, 8), 16); };
    // the texel offsets of the columns in the low lanes of xs and the rows in the high ones of ys
    auto offsets = [&](__m128i xs, __m128i ys) {
        return _mm_madd_epi16(_mm_unpacklo_epi16(xs, _mm_unpackhi_epi64(ys, ys)), strides);
    };
    for (int j = 0; j < c.count; j += 4) {
        const __m128i fu = _mm_sub_epi32(_mm_sra_epi32(gather4(c.u, c, j), shift), half);
        const __m128i fv = _mm_sub_epi32(_mm_sra_epi32(gather4(c.v, c, j), shift), half);
        const __m128i at = _mm_packs_epi32(word(fu), word(fv));
        const __m128i w0 = _mm_or_si128(_mm_and_si128(at, mask), off);
        const __m128i w1 = _mm_or_si128(_mm_and_si128(_mm_add_epi16(at, one), mask), off);
        const __m128i a0 = offsets(w0, w0);
        __m128i t0, t1, t2, t3;
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(w1, _mm_add_epi16(w0, one))) == 0xFFFF) {
            // neither its columns nor its rows wrap between: a square of the level
            fetchSquares<Indexed>(L, a0, t0, t1, t2, t3);
        } else {
            t0 = fetch4<Indexed>(L, a0);
            t1 = fetch4<Indexed>(L, offsets(w1, w0));
            t2 = fetch4<Indexed>(L, offsets(w0, w1));
            t3 = fetch4<Indexed>(L, offsets(w1, w1));
        }
        const Weights4 w(_mm_and_si128(fu, frac), _mm_and_si128(fv, frac));
        scatter4<true>(c.tex, c, j, lerp4V(t0, t1, t2, t3, w));
    }
}

template <bool Indexed, bool Linear, bool ClampU, bool ClampV>
void sampleLanes(const FState& s, const Sampling& m, Chunk& c) {
    const Level L(s, m.level0);
    if constexpr (Linear)
        if (sampleOneRow<Indexed>(L, m.level0, c))
            return;
    if constexpr (Linear && !ClampU && !ClampV)
        if (wrapsInWords(L)) {
            sampleRepeating<Indexed>(L, m.level0, c);
            return;
        }
    const LevelLanes<ClampU, ClampV> W(L);
    const __m128i level = _mm_cvtsi32_si128(m.level0), half = _mm_set1_epi32(128),
                  one = _mm_set1_epi32(1), frac = _mm_set1_epi32(255);
    for (int j = 0; j < c.count; j += 4) {
        const __m128i lu = _mm_sra_epi32(gather4(c.u, c, j), level);
        const __m128i lv = _mm_sra_epi32(gather4(c.v, c, j), level);
        __m128i t;
        if constexpr (!Linear) {
            t = fetch4<Indexed>(
                L, _mm_add_epi32(W.row(_mm_srai_epi32(lv, 8)), W.col(_mm_srai_epi32(lu, 8))));
        } else {
            // texel centres lie at half coordinates
            const __m128i fu = _mm_sub_epi32(lu, half), fv = _mm_sub_epi32(lv, half);
            const __m128i iu = _mm_srai_epi32(fu, 8), iv = _mm_srai_epi32(fv, 8);
            const __m128i x0 = W.col(iu), x1 = W.col(_mm_add_epi32(iu, one));
            const __m128i r0 = W.row(iv), r1 = W.row(_mm_add_epi32(iv, one));
            const __m128i wu = _mm_and_si128(fu, frac), wv = _mm_and_si128(fv, frac);
            const __m128i a0 = _mm_add_epi32(r0, x0);
            __m128i t0, t1, t2, t3;
            const __m128i square = _mm_and_si128(_mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one)),
                                                 _mm_cmpeq_epi32(r1, _mm_add_epi32(r0, W.stride)));
            if (_mm_movemask_ps(_mm_castsi128_ps(square)) == 15) {
                // no lane wraps or clamps between its columns or its rows: its four texels
                // are a square of the level, found from its first
                fetchSquares<Indexed>(L, a0, t0, t1, t2, t3);
            } else {
                t0 = fetch4<Indexed>(L, a0);
                t1 = fetch4<Indexed>(L, _mm_add_epi32(r0, x1));
                t2 = fetch4<Indexed>(L, _mm_add_epi32(r1, x0));
                t3 = fetch4<Indexed>(L, _mm_add_epi32(r1, x1));
            }
            t = lerp4V(t0, t1, t2, t3, Weights4(wu, wv));
        }
        scatter4<true>(c.tex, c, j, t); // the texels of pixels past the chunk go unread
    }
}

template <bool Indexed, bool Linear>
void sampleConstV(const FState& s, const Sampling& m, Chunk& c) {
    const TexLevel& L = s.level[m.level0];
    const bool clampU = L.lu != INT_MIN || L.hu != INT_MAX;
    const bool clampV = L.lv != INT_MIN || L.hv != INT_MAX;
    if (clampU)
        (clampV ? sampleLanes<Indexed, Linear, true, true>
                : sampleLanes<Indexed, Linear, true, false>)(s, m, c);
    else
        (clampV ? sampleLanes<Indexed, Linear, false, true>
                : sampleLanes<Indexed, Linear, false, false>)(s, m, c);
}

#endif

// ---- Texture function and fog ------------------------------------------------------------

template <bool Tme, int Tfx, bool Tcc, bool Fge> void combine(const FState& s, Chunk& c) {
    const int fr = s.d.fogcol[0], fg = s.d.fogcol[1], fb = s.d.fogcol[2];
    for (int j = 0; j < c.count; ++j) {
        int i = c.list[j];
        uint32_t p = c.rgba[i];
        int r = int(p & 255), g = int((p >> 8) & 255), b = int((p >> 16) & 255), a = int(p >> 24);
        if constexpr (Tme) {
            uint32_t t = c.tex[i];
            int t0 = int(t & 255), t1 = int((t >> 8) & 255), t2 = int((t >> 16) & 255),
                t3 = int(t >> 24);
            if constexpr (Tfx == 0) {
                r = std::min(255, (r * t0) >> 7);
                g = std::min(255, (g * t1) >> 7);
                b = std::min(255, (b * t2) >> 7);
                if constexpr (Tcc)
                    a = std::min(255, (a * t3) >> 7);
            } else if constexpr (Tfx == 1) {
                r = t0;
                g = t1;
                b = t2;
                if constexpr (Tcc)
                    a = t3;
            } else {
                r = std::min(255, ((r * t0) >> 7) + a);
                g = std::min(255, ((g * t1) >> 7) + a);
                b = std::min(255, ((b * t2) >> 7) + a);
                if constexpr (Tcc)
                    a = Tfx == 2 ? std::min(255, t3 + a) : t3;
            }
        }
        if constexpr (Fge) {
            int f = c.fog[i];
            r = (f * r + (255 - f) * fr) >> 8;
            g = (f * g + (255 - f) * fg) >> 8;
            b = (f * b + (255 - f) * fb) >> 8;
        }
        c.rgba[i] = pack(r, g, b, a);
    }
}

#if DV_GS_VECTOR

// combine for four pixels, two to a register in 16-bit lanes: every product of two bytes fits.
template <bool Tme, int Tfx, bool Tcc, bool Fge>
inline __m128i combineHalf(__m128i p, __m128i t, __m128i f, __m128i fogcol) {
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i k255 = _mm_set1_epi16(255);
    __m128i r = p;
    if constexpr (Tme) {
        if constexpr (Tfx == 0) {
            const __m128i m = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(p, t), 7), k255);
            r = Tcc ? m : select(alphaLanes, p, m);
        } else if constexpr (Tfx == 1) {
            r = Tcc ? t : select(alphaLanes, p, t);
        } else {
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, _MM_SHUFFLE(3, 3, 3, 3)),
                                                  _MM_SHUFFLE(3, 3, 3, 3));
            const __m128i m =
                _mm_min_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(p, t), 7), a), k255);
            __m128i alpha = p;
            if constexpr (Tcc)
                alpha = Tfx == 2 ? _mm_min_epi16(_mm_add_epi16(t, p), k255) : t;
            r = select(alphaLanes, alpha, m);
        }
    }
    if constexpr (Fge) {
        const __m128i fogged = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(f, r), _mm_mullo_epi16(_mm_sub_epi16(k255, f), fogcol)),
            8);
        r = select(alphaLanes, r, fogged);
    }
    return r;
}

template <bool Tme, int Tfx, bool Tcc, bool Fge> void combineV(const FState& s, Chunk& c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i fogcol =
        _mm_set_epi16(0, short(s.d.fogcol[2]), short(s.d.fogcol[1]), short(s.d.fogcol[0]), 0,
                      short(s.d.fogcol[2]), short(s.d.fogcol[1]), short(s.d.fogcol[0]));
    auto four = [&](__m128i p, __m128i t, __m128i fog) {
        __m128i fLo = zero, fHi = zero;
        if constexpr (Fge)
            spread(fog, fLo, fHi);
        const __m128i lo = combineHalf<Tme, Tfx, Tcc, Fge>(_mm_unpacklo_epi8(p, zero),
                                                           _mm_unpacklo_epi8(t, zero), fLo, fogcol);
        const __m128i hi = combineHalf<Tme, Tfx, Tcc, Fge>(_mm_unpackhi_epi8(p, zero),
                                                           _mm_unpackhi_epi8(t, zero), fHi, fogcol);
        return _mm_packus_epi16(lo, hi);
    };
    const int count = c.count;
    if (count == c.n) {
        // Every pixel listed: groups load as they stand, and store so but for the last,
        // whose colours past the chunk a sprite's next chunk keeps
        for (int j = 0; j < count; j += 4) {
            __m128i fog = zero;
            if constexpr (Fge) {
                int32_t bytes;
                std::memcpy(&bytes, c.fog + j, 4);
                fog = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
            }
            const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(c.rgba + j));
            const __m128i t =
                Tme ? _mm_load_si128(reinterpret_cast<const __m128i*>(c.tex + j)) : zero;
            const __m128i out = four(p, t, fog);
            if (j + 4 <= count)
                _mm_store_si128(reinterpret_cast<__m128i*>(c.rgba + j), out);
            else
                scatter4(c.rgba, c, j, out);
        }
        return;
    }
    for (int j = 0; j < count; j += 4)
        scatter4(c.rgba, c, j,
                 four(gather4(c.rgba, c, j), Tme ? gather4(c.tex, c, j) : zero,
                      Fge ? gatherFog(c, j) : zero));
}

#endif

// ---- Pixel tests, blending and the writes --------------------------------------------------

enum { kF32, kF24, kF16 };

// A depth value written in its format; 24 bits keep the word's top byte.
template <int Zw> inline void writeDepth(uint32_t* mem, uint32_t za, uint32_t z) {
    if constexpr (Zw == kZ32)
        mem[za] = z;
    else if constexpr (Zw == kZ24)
        mem[za] = (mem[za] & 0xFF000000u) | (z & 0xFFFFFF);
    else
        reinterpret_cast<uint16_t*>(mem)[za] = uint16_t(z);
}

// A pixel as red | green << 8 | blue << 16 | alpha << 24 written in the frame's format: 16 bits
// take each channel's top five bits and the alpha's top bit; 24 bits keep the word's top byte.
template <int Ff> inline void writeColour(uint32_t* mem, uint32_t fa, uint32_t v) {
    if constexpr (Ff == kF16)
        reinterpret_cast<uint16_t*>(mem)[fa] = uint16_t(((v >> 3) & 31) | ((v >> 11) & 31) << 5 |
                                                        ((v >> 19) & 31) << 10 | (v >> 31) << 15);
    else if constexpr (Ff == kF24)
        mem[fa] = (mem[fa] & 0xFF000000u) | (v & 0xFFFFFF);
    else
        mem[fa] = v;
}

// Simple: no alpha or destination alpha test, no dither and no frame mask, so every pixel
// that passed the depth test writes colour, alpha and depth. Everything the loop needs is
// copied to locals first: stores to the local memory could otherwise alias the state.
template <int Ff, int Zw, bool Simple, bool Blend>
void output(const FState& s, Chunk& c, const GsRowAddr& fr, const GsRowAddr& zr, uint32_t* mem) {
    const HostGs::DrawState& d = s.d;
    uint16_t* half = reinterpret_cast<uint16_t*>(mem);
    constexpr bool c16 = Ff == kF16, c24 = Ff == kF24;
    const bool dateOn = d.date && !c24, datm = d.datm, ate = d.ate, dthe = d.dthe;
    const bool pabe = d.pabe, colclamp = d.colclamp;
    const int afail = d.afail, ba = d.ba, bb = d.bb, bc = d.bc, bd = d.bd, bfix = d.bfix;
    const uint32_t fbmsk = d.fbmsk, fbmask16 = s.fbmask16, fba = d.fba ? 0x80 : 0;
    int dimx[4];
    for (int k = 0; k < 4; ++k)
        dimx[k] = d.dimx[c.y & 3][k];
    const uint8_t* alphaPass = s.alphaPass;
    const uint32_t fbase = fr.base, fmask = fr.mask, zbase = zr.base, zmask = zr.mask;
    const uint32_t* fcol = fr.col;
    const uint32_t* zcol = zr.col;
    const int x0 = c.x0, count = c.count;
    // 24-bit depth keeps the word's top byte, so writing it reads the word: without a depth
    // test before, nothing has asked for its line
    if (Zw == kZ24 && !s.ztest)
        for (int j = kLine; j < count; j += kLine)
            prefetchPixel<false>(mem, zr, uint32_t(x0 + c.list[j]));
    if constexpr (Blend) // the frame is read
        for (int j = kLine; j < count; j += kLine)
            prefetchPixel<c16>(mem, fr, uint32_t(x0 + c.list[j]));
    if constexpr (Simple && !Blend) {
        // Every listed pixel writes its colour and depth as they stand: the channels are bytes
        // already, so clamping and masking leave them, and the frame is never read.
        const uint32_t high = fba << 24;
        if (count == c.n) { // every pixel listed: no list to read
            const uint32_t* fc = fcol + x0;
            const uint32_t* zc = zcol + x0;
            for (int i = 0; i < count; ++i) {
                writeColour<Ff>(mem, (fbase + fc[i]) & fmask, c.rgba[i] | high);
                if constexpr (Zw != kZNone)
                    writeDepth<Zw>(mem, (zbase + zc[i]) & zmask, c.z[i]);
            }
            return;
        }
        for (int j = 0; j < count; ++j) {
            const int i = c.list[j];
            const uint32_t x = uint32_t(x0 + i);
            const uint32_t p = c.rgba[i] | high;
            writeColour<Ff>(mem, (fbase + fcol[x]) & fmask, p);
            if constexpr (Zw != kZNone)
                writeDepth<Zw>(mem, (zbase + zcol[x]) & zmask, c.z[i]);
        }
        return;
    }
    for (int j = 0; j < count; ++j) {
        const int i = c.list[j];
        const uint32_t x = uint32_t(x0 + i);
        const uint32_t p = c.rgba[i];
        const int a = int(p >> 24);
        bool writeFb = true, writeZ = Zw != kZNone, writeAlpha = true;
        if (!Simple && ate && !alphaPass[a]) {
            if (afail == 0)
                continue;
            if (afail == 1) {
                writeZ = false;
            } else if (afail == 2) {
                writeFb = false;
            } else {
                writeZ = false;
                writeAlpha = false;
            }
        }
        const uint32_t fa = (fbase + fcol[x]) & fmask;
        uint32_t dst = 0;
        bool haveDst = false;
        if (!Simple && dateOn) {
            dst = c16 ? half[fa] : (c24 ? mem[fa] & 0xFFFFFF : mem[fa]);
            haveDst = true;
            bool bit = c16 ? (dst & 0x8000) : (dst & 0x80000000u);
            if (bit != datm)
                continue;
        }
        if (writeFb) {
            const bool blend = Blend && !(pabe && a < 0x80);
            if (!haveDst && (blend || (!Simple && (fbmsk || !writeAlpha)))) {
                dst = c16 ? half[fa] : (c24 ? mem[fa] & 0xFFFFFF : mem[fa]);
                haveDst = true;
            }
            int r = int(p & 255), g = int((p >> 8) & 255), b = int((p >> 16) & 255);
            if (blend) {
                int cr, cg, cb, ad;
                if constexpr (c16) {
                    cr = (dst & 31) << 3;
                    cg = ((dst >> 5) & 31) << 3;
                    cb = ((dst >> 10) & 31) << 3;
                    ad = (dst & 0x8000) ? 0x80 : 0;
                } else {
                    cr = dst & 255;
                    cg = (dst >> 8) & 255;
                    cb = (dst >> 16) & 255;
                    ad = c24 ? 0x80 : int(dst >> 24);
                }
                const int cf = bc == 0 ? a : (bc == 1 ? ad : bfix);
                const int sr[4] = {r, cr, 0, 0}, sg[4] = {g, cg, 0, 0}, sb[4] = {b, cb, 0, 0};
                r = (((sr[ba] - sr[bb]) * cf) >> 7) + sr[bd];
                g = (((sg[ba] - sg[bb]) * cf) >> 7) + sg[bd];
                b = (((sb[ba] - sb[bb]) * cf) >> 7) + sb[bd];
            }
            if (!Simple && dthe) {
                r += dimx[x & 3];
                g += dimx[x & 3];
                b += dimx[x & 3];
            }
            if (colclamp) {
                r = clamp255(r);
                g = clamp255(g);
                b = clamp255(b);
            } else {
                r &= 255;
                g &= 255;
                b &= 255;
            }
            const uint32_t oa = uint32_t(a) | fba;
            uint32_t px, mask = 0;
            if constexpr (c16) {
                px = uint32_t(r >> 3) | uint32_t(g >> 3) << 5 | uint32_t(b >> 3) << 10 |
                     ((oa >> 7) & 1) << 15;
                if (!Simple)
                    mask = fbmask16 | (writeAlpha ? 0 : 0x8000);
            } else {
                px = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | (oa & 255) << 24;
                if (!Simple)
                    mask = fbmsk | (writeAlpha ? 0 : 0xFF000000u);
            }
            const uint32_t v = haveDst ? (dst & mask) | (px & ~mask) : px;
            if constexpr (c16)
                half[fa] = uint16_t(v);
            else if constexpr (c24)
                mem[fa] = (mem[fa] & 0xFF000000u) | (v & 0xFFFFFF);
            else
                mem[fa] = v;
        }
        if constexpr (Zw != kZNone) {
            if (writeZ)
                writeDepth<Zw>(mem, (zbase + zcol[x]) & zmask, c.z[i]);
        }
    }
}

// The equations the game blends with most, A, B, C and D of (A - B) * C + D: the translucent
// (Cs - Cd) * As + Cd, the additive Cs * As + Cd and the shadowing (Cd - Cs) * As; others are
// read from the state as each group of pixels is blended.
constexpr int kBlendModes[3][4] = {{0, 1, 0, 1}, {0, 2, 0, 1}, {1, 0, 0, 2}};
enum { kBlendAny = 3, kBlendOff = 4 }; // ... or no blending at all

inline int blendModeOf(const HostGs::DrawState& d) {
    // B and D of 3 read as 2 (zero), and a C of 3 as 2 (FIX)
    auto norm = [](int v) { return v >= 2 ? 2 : v; };
    for (int m = 0; m < kBlendAny; ++m)
        if (norm(d.ba) == kBlendModes[m][0] && norm(d.bb) == kBlendModes[m][1] &&
            norm(d.bc) == kBlendModes[m][2] && norm(d.bd) == kBlendModes[m][3])
            return m;
    return kBlendAny;
}

// Depth alone, for an alpha test no pixel passes that keeps the depth of the pixels failing
// it (and no destination alpha test): every listed pixel writes its depth, and nothing else.
template <int Zw>
void outputDepthOnly(const FState& s, Chunk& c, const GsRowAddr&, const GsRowAddr& zr,
                     uint32_t* mem) {
    const uint32_t zbase = zr.base, zmask = zr.mask, x0 = uint32_t(c.x0);
    const int count = c.count;
    if (Zw == kZ24 && !s.ztest) // as in output: the write reads
        for (int j = kLine; j < count; j += kLine)
            prefetchPixel<false>(mem, zr, x0 + c.list[j]);
    if (count == c.n) {
        const uint32_t* zc = zr.col + x0;
        int i = 0;
#if DV_GS_VECTOR
        if constexpr (Zw == kZ24) {
            // A full-screen clear: four pixels lie in two pairs of words, each pair read and
            // written at once.
            const __m128i base = _mm_set1_epi32(int32_t(zbase)),
                          mask = _mm_set1_epi32(int32_t(zmask)),
                          keep = _mm_set1_epi32(int32_t(0xFF000000u)),
                          low = _mm_set1_epi32(0xFFFFFF), one = _mm_set1_epi32(1);
            for (; i + 4 <= count; i += 4) {
                const __m128i a = _mm_and_si128(
                    _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zc + i)), base),
                    mask);
                const __m128i firsts =
                    _mm_add_epi32(_mm_shuffle_epi32(a, _MM_SHUFFLE(2, 2, 0, 0)), one);
                if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, firsts))) & 0xA) != 0xA) {
                    for (int k = i; k < i + 4; ++k)
                        writeDepth<Zw>(mem, (zbase + zc[k]) & zmask, c.z[k]);
                    continue;
                }
                const Lanes4 at(a);
                const __m128i z =
                    _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(c.z + i)), low);
                const __m128i w = _mm_or_si128(
                    _mm_and_si128(
                        _mm_unpacklo_epi64(
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mem + at.a[0])),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mem + at.a[2]))),
                        keep),
                    z);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(mem + at.a[0]), w);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(mem + at.a[2]),
                                 _mm_unpackhi_epi64(w, w));
            }
        }
#endif
        for (; i < count; ++i)
            writeDepth<Zw>(mem, (zbase + zc[i]) & zmask, c.z[i]);
        return;
    }
    for (int j = 0; j < count; ++j) {
        const int i = c.list[j];
        writeDepth<Zw>(mem, zr.at(x0 + uint32_t(i)), c.z[i]);
    }
}

#if DV_GS_VECTOR

// The buffer addresses of the listed pixels j..j+3. The lanes past count are read, never
// written: the row's next pixels where every pixel is listed, the last listed one otherwise.
DV_GS_INLINE __m128i addr4(const GsRowAddr& r, const Chunk& c, int j) {
    const uint32_t x0 = uint32_t(c.x0), cx = (x0 + uint32_t(j)) & 2047;
    __m128i cols;
    if (c.count == c.n && cx <= 2044) {
        cols = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.col + cx));
    } else {
        auto at = [&](int k) {
            return int32_t(r.col[(x0 + c.list[std::min(k, c.count - 1)]) & 2047]);
        };
        cols = _mm_set_epi32(at(j + 3), at(j + 2), at(j + 1), at(j));
    }
    return _mm_and_si128(_mm_add_epi32(cols, _mm_set1_epi32(int32_t(r.base))),
                         _mm_set1_epi32(int32_t(r.mask)));
}

// Writes the colours px of the first n lanes to the frame addresses fa, and their depths zv
// to za when the state writes depth (the lanes past n only computed).
template <int Ff, int Zw>
DV_GS_INLINE void writeLanes(uint32_t* mem, int n, const Lanes4& fa, __m128i px, __m128i za4,
                             __m128i zv) {
    alignas(16) uint32_t out[4], z[4];
    const Lanes4 za(za4);
    if constexpr (Zw != kZNone)
        _mm_store_si128(reinterpret_cast<__m128i*>(z), zv);
    if constexpr (Ff == kF16) {
        // writeColour's 16 bits for the four at once; sign-extended from their 16th bit,
        // the saturating pack keeps every value as it is
        const __m128i h = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(px, 3), _mm_set1_epi32(0x1F)),
                         _mm_and_si128(_mm_srli_epi32(px, 6), _mm_set1_epi32(0x3E0))),
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(px, 9), _mm_set1_epi32(0x7C00)),
                         _mm_and_si128(_mm_srli_epi32(px, 16), _mm_set1_epi32(0x8000))));
        const __m128i w = _mm_srai_epi32(_mm_slli_epi32(h, 16), 16);
        const uint64_t four = uint64_t(_mm_cvtsi128_si64(_mm_packs_epi32(w, w)));
        uint16_t* half = reinterpret_cast<uint16_t*>(mem);
        for (int k = 0; k < n; ++k) {
            half[fa.a[k]] = uint16_t(four >> (16 * k));
            if constexpr (Zw != kZNone)
                writeDepth<Zw>(mem, za.a[k], z[k]);
        }
        return;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(out), px);
    for (int k = 0; k < n; ++k) {
        writeColour<Ff>(mem, fa.a[k], out[k]);
        if constexpr (Zw != kZNone)
            writeDepth<Zw>(mem, za.a[k], z[k]);
    }
}

// Writes the colours px (and the depths) of the listed pixels j..j+3 that are in the list.
template <int Ff, int Zw>
DV_GS_INLINE void writeGroup(uint32_t* mem, const Chunk& c, int j, const Lanes4& fa, __m128i px,
                             const GsRowAddr& zr) {
    const int n = std::min(4, c.count - j);
    if constexpr (Zw == kZNone)
        writeLanes<Ff, Zw>(mem, n, fa, px, _mm_setzero_si128(), _mm_setzero_si128());
    else
        writeLanes<Ff, Zw>(mem, n, fa, px, addr4(zr, c, j), gather4(c.z, c, j));
}

// Whether own(colours) holds in every lane for the chunk's listed pixels.
template <class Own> DV_GS_INLINE bool allOwn(const Chunk& c, const Own& own) {
    // the first group mostly decides
    if (c.count == 0 || _mm_movemask_ps(_mm_castsi128_ps(own(gather4(c.rgba, c, 0)))) != 15)
        return false;
    if (c.count != c.n) {
        for (int j = 0; j < c.count; j += 4)
            if (_mm_movemask_ps(_mm_castsi128_ps(own(gather4(c.rgba, c, j)))) != 15)
                return false;
        return true;
    }
    __m128i all = _mm_set1_epi32(-1);
    int j = 0;
    for (; j + 4 <= c.n; j += 4)
        all = _mm_and_si128(all, own(_mm_load_si128(reinterpret_cast<const __m128i*>(c.rgba + j))));
    if (j < c.n)
        all = _mm_and_si128(all, own(gather4(c.rgba, c, j)));
    return _mm_movemask_ps(_mm_castsi128_ps(all)) == 15;
}

// The blended colours of four pixels without the other pixel tests (Simple): the products and
// sums in 16-bit lanes. (A - B) * C takes 17 bits; its high and low halves shifted together
// give the arithmetic shift by 7, which fits again.
template <int Ff, int Zw, int Mode, bool Dither>
void outputBlendV(const FState& s, Chunk& c, const GsRowAddr& fr, const GsRowAddr& zr,
                  uint32_t* mem) {
    const HostGs::DrawState& d = s.d;
    uint16_t* half = reinterpret_cast<uint16_t*>(mem);
    constexpr bool c16 = Ff == kF16, c24 = Ff == kF24, reads = Mode != kBlendOff;
    const bool pabe = d.pabe, colclamp = d.colclamp;
    const __m128i zero = _mm_setzero_si128(), fix = _mm_set1_epi16(short(d.bfix)),
                  low = _mm_set1_epi16(255), rgbMask = _mm_set1_epi32(0xFFFFFF),
                  alpha = _mm_set1_epi32(int32_t(d.fba ? 0x80000000u : 0));
    auto pick = [](int sel, __m128i src, __m128i dst) {
        return sel == 0 ? src : (sel == 1 ? dst : _mm_setzero_si128());
    };
    auto broadcastAlpha = [](__m128i v) {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)),
                                   _MM_SHUFFLE(3, 3, 3, 3));
    };
    // The dither of two pixels in their channels' lanes (the alpha's is dropped later); the
    // rest of the row's pattern follows the column, so a chunk listing every pixel repeats it
    // every four.
    const int* dimx = d.dimx[c.y & 3];
    auto dither2 = [&](int x, int y) {
        const short a = short(dimx[x & 3]), b = short(dimx[y & 3]);
        return _mm_set_epi16(b, b, b, b, a, a, a, a);
    };
    const uint32_t x0 = uint32_t(c.x0);
    __m128i dLo = zero, dHi = zero;
    if (Dither && c.count == c.n)
        dLo = dither2(int(x0), int(x0 + 1)), dHi = dither2(int(x0 + 2), int(x0 + 3));
    auto blend = [&](__m128i src, __m128i dst, __m128i on, __m128i dith) {
        __m128i r = src;
        if constexpr (reads) {
            // a common equation is known when the stage is built, and its choices fold away
            const int ba = Mode == kBlendAny ? d.ba : kBlendModes[Mode][0];
            const int bb = Mode == kBlendAny ? d.bb : kBlendModes[Mode][1];
            const int bc = Mode == kBlendAny ? d.bc : kBlendModes[Mode][2];
            const int bd = Mode == kBlendAny ? d.bd : kBlendModes[Mode][3];
            const __m128i cf =
                bc == 0 ? broadcastAlpha(src) : (bc == 1 ? broadcastAlpha(dst) : fix);
            const __m128i diff = _mm_sub_epi16(pick(ba, src, dst), pick(bb, src, dst));
            const __m128i q = _mm_or_si128(_mm_srli_epi16(_mm_mullo_epi16(diff, cf), 7),
                                           _mm_slli_epi16(_mm_mulhi_epi16(diff, cf), 9));
            r = _mm_add_epi16(q, pick(bd, src, dst));
            if (pabe) // a source alpha below 0x80 is not blended
                r = select(on, r, src);
        }
        if constexpr (Dither)
            r = _mm_add_epi16(r, dith);
        return colclamp ? r : _mm_and_si128(r, low); // packing clamps
    };
    // Pixels the equation gives their own colour whatever lies below: the translucent one at
    // an alpha of exactly 0x80 ((Cs - Cd) * 0x80 >> 7 is Cs - Cd), and those PABE leaves
    // unblended. A group of them reads no frame, and a chunk of them draws as opaque ones do.
    const __m128i below = _mm_set1_epi32(pabe ? 0x80 : 0),
                  exactly = _mm_set1_epi32(Mode == 0 ? 0x80 : -1);
    auto ownColours = [&](__m128i src) {
        const __m128i a = _mm_srli_epi32(src, 24);
        return _mm_or_si128(_mm_cmplt_epi32(a, below), _mm_cmpeq_epi32(a, exactly));
    };
    if constexpr (reads && !Dither) {
        if ((Mode == 0 || pabe) && allOwn(c, ownColours)) {
            output<Ff, Zw, true, false>(s, c, fr, zr, mem);
            return;
        }
    }
    const bool zAhead = Zw == kZ24 && !s.ztest; // as in output: its depth write reads
    for (int j = kLine; j < c.count; j += kLine) {
        if (reads)
            prefetchPixel<c16>(mem, fr, x0 + c.list[j]);
        if (zAhead)
            prefetchPixel<false>(mem, zr, x0 + c.list[j]);
    }
    // A chunk listing every pixel, its row's columns not wrapping: its arrays and the
    // columns' addresses load as they stand, four at a time (lanes past the chunk computed and
    // not written), and nothing it reads is read again after each write.
    const int count = c.count;
    const uint32_t cx = x0 & 2047;
    const bool whole = count == c.n && cx + uint32_t((count + 3) & ~3) <= 2048;
    auto groups = [&](auto wholeTag) {
        constexpr bool Whole = decltype(wholeTag)::value;
        const __m128i fbase = _mm_set1_epi32(int32_t(fr.base)),
                      fmask = _mm_set1_epi32(int32_t(fr.mask)),
                      zbase = _mm_set1_epi32(int32_t(zr.base)),
                      zmask = _mm_set1_epi32(int32_t(zr.mask));
        const uint32_t* fcol = fr.col + cx;
        const uint32_t* zcol = zr.col + cx;
        for (int j = 0; j < count; j += 4) {
            const Lanes4 fa(
                Whole ? _mm_and_si128(
                            _mm_add_epi32(
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(fcol + j)), fbase),
                            fmask)
                      : addr4(fr, c, j));
            const __m128i src = Whole ? _mm_load_si128(reinterpret_cast<const __m128i*>(c.rgba + j))
                                      : gather4(c.rgba, c, j);
            auto write = [&](__m128i px) {
                if constexpr (!Whole) {
                    writeGroup<Ff, Zw>(mem, c, j, fa, px, zr);
                } else if constexpr (Zw == kZNone) {
                    writeLanes<Ff, Zw>(mem, std::min(4, count - j), fa, px, zero, zero);
                } else {
                    const __m128i za = _mm_and_si128(
                        _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zcol + j)),
                                      zbase),
                        zmask);
                    writeLanes<Ff, Zw>(mem, std::min(4, count - j), fa, px, za,
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(c.z + j)));
                }
            };
            const bool own = reads && _mm_movemask_ps(_mm_castsi128_ps(ownColours(src))) == 15;
            if (!Dither && own) { // the bytes as they stand: no clamp or mask changes them
                write(_mm_or_si128(src, alpha));
                continue;
            }
            __m128i dv = zero;
            if (reads && !own) {
                auto at = [&](int k) {
                    if constexpr (c16) {
                        const uint32_t raw = half[fa.a[k]];
                        return int32_t(((raw & 31) << 3) | (((raw >> 5) & 31) << 11) |
                                       (((raw >> 10) & 31) << 19) |
                                       ((raw & 0x8000) ? 0x80000000u : 0));
                    } else if constexpr (c24) {
                        return int32_t((mem[fa.a[k]] & 0xFFFFFF) | 0x80000000u);
                    } else {
                        return int32_t(mem[fa.a[k]]);
                    }
                };
                dv = _mm_set_epi32(at(3), at(2), at(1), at(0));
            }
            if (Dither && !Whole && count != c.n) {
                auto x = [&](int k) { return int(x0 + c.list[std::min(j + k, count - 1)]); };
                dLo = dither2(x(0), x(1)), dHi = dither2(x(2), x(3));
            }
            // the source alpha at least 0x80, for PABE
            const __m128i on = _mm_srai_epi32(src, 31);
            const __m128i lo = blend(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dv, zero),
                                     _mm_unpacklo_epi32(on, on), dLo);
            const __m128i hi = blend(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dv, zero),
                                     _mm_unpackhi_epi32(on, on), dHi);
            write(_mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), rgbMask),
                               _mm_or_si128(_mm_andnot_si128(rgbMask, src), alpha)));
        }
    };
    if (whole)
        groups(std::true_type{});
    else
        groups(std::false_type{});
}

#endif

// ---- Selector tables -----------------------------------------------------------------------

// The four-pixel form of a stage when V asks for it and the build has one.
template <bool V, bool Iip, int Tm, bool Fge, bool Lod> TriInterpFn triFn() {
#if DV_GS_VECTOR
    if constexpr (V)
        return &triInterpV<Iip, Tm, Fge, Lod>;
#endif
    return &triInterp<Iip, Tm, Fge, Lod>;
}

template <bool V, bool Iip, bool Fge> TriInterpFn pickTm(int tm, bool lod) {
    switch (tm) {
        case kNoTex:
            return triFn<V, Iip, kNoTex, Fge, false>();
        case kUv:
            return triFn<V, Iip, kUv, Fge, false>();
        default:
            return lod ? triFn<V, Iip, kStq, Fge, true>() : triFn<V, Iip, kStq, Fge, false>();
    }
}

template <bool V> TriInterpFn pickTri(bool iip, int tm, bool fge, bool lod) {
    if (iip)
        return fge ? pickTm<V, true, true>(tm, lod) : pickTm<V, true, false>(tm, lod);
    return fge ? pickTm<V, false, true>(tm, lod) : pickTm<V, false, false>(tm, lod);
}

template <bool V, bool Tme, int Tfx, bool Tcc, bool Fge> CombineFn combineFn() {
#if DV_GS_VECTOR
    if constexpr (V)
        return &combineV<Tme, Tfx, Tcc, Fge>;
#endif
    return &combine<Tme, Tfx, Tcc, Fge>;
}

template <bool V, bool Tme, bool Fge> CombineFn combinePick(int tfx, bool tcc) {
    static const CombineFn table[4][2] = {
        {combineFn<V, Tme, 0, false, Fge>(), combineFn<V, Tme, 0, true, Fge>()},
        {combineFn<V, Tme, 1, false, Fge>(), combineFn<V, Tme, 1, true, Fge>()},
        {combineFn<V, Tme, 2, false, Fge>(), combineFn<V, Tme, 2, true, Fge>()},
        {combineFn<V, Tme, 3, false, Fge>(), combineFn<V, Tme, 3, true, Fge>()},
    };
    return table[tfx & 3][tcc];
}

// The four-pixel output for a state with none of the pixel tests and no frame mask (Lanes),
// blending by Mode and dithering or not; the others write one pixel at a time.
template <bool V, int Ff, int Zw, bool Simple, bool Blend, int Mode, bool Lanes, bool Dither>
OutputFn outputFn() {
#if DV_GS_VECTOR
    if constexpr (V && Lanes)
        return &outputBlendV<Ff, Zw, Mode, Dither>;
#endif
    return &output<Ff, Zw, Simple, Blend>;
}

template <bool V, int Ff, bool Simple, bool Blend, int Mode = kBlendAny, bool Lanes = false,
          bool Dither = false>
OutputFn outputPick(int zw) {
    static const OutputFn table[4] = {
        outputFn<V, Ff, kZ32, Simple, Blend, Mode, Lanes, Dither>(),
        outputFn<V, Ff, kZ24, Simple, Blend, Mode, Lanes, Dither>(),
        outputFn<V, Ff, kZ16, Simple, Blend, Mode, Lanes, Dither>(),
        outputFn<V, Ff, kZNone, Simple, Blend, Mode, Lanes, Dither>()};
    return table[zw];
}

template <bool V, int Ff, bool Simple, bool Blend, bool Dither>
OutputFn outputLanes(int zw, int mode) {
    switch (mode) {
        case 0:
            return outputPick<V, Ff, Simple, Blend, 0, true, Dither>(zw);
        case 1:
            return outputPick<V, Ff, Simple, Blend, 1, true, Dither>(zw);
        case 2:
            return outputPick<V, Ff, Simple, Blend, 2, true, Dither>(zw);
        default:
            if constexpr (Dither && !Blend)
                return outputPick<V, Ff, Simple, Blend, kBlendOff, true, Dither>(zw);
            else
                return outputPick<V, Ff, Simple, Blend, kBlendAny, true, Dither>(zw);
    }
}

// plain: no alpha or destination alpha test and no frame mask
template <bool V, int Ff>
OutputFn outputPick(int zw, bool plain, bool dither, bool blend, int mode) {
    if (plain && !dither) // opaque ones write fastest one at a time
        return blend ? outputLanes<V, Ff, true, true, false>(zw, mode)
                     : outputPick<V, Ff, true, false>(zw);
    if (plain)
        return blend ? outputLanes<V, Ff, false, true, true>(zw, mode)
                     : outputLanes<V, Ff, false, false, true>(zw, kBlendOff);
    return blend ? outputPick<V, Ff, false, true>(zw) : outputPick<V, Ff, false, false>(zw);
}

template <bool V, bool Indexed, bool Linear, bool Tri> SampleFn sampleFn() {
#if DV_GS_VECTOR
    if constexpr (V && !Tri)
        return &sampleConstV<Indexed, Linear>;
#endif
    return &sampleConst<Indexed, Linear, Tri>;
}

Sampling samplingOf(const HostGs::DrawState& d, float lod) {
    Sampling m;
    if (lod <= 0.0f) {
        m.linear = d.mmag == 1; // magnification
    } else {
        int mm = d.mmin;
        m.linear = mm == 1 || mm == 4 || mm == 5;
        if (mm >= 2 && mm <= 5 && d.mxl > 0) {
            float clamped = std::min(lod, float(d.mxl));
            if (mm == 3 || mm == 5) {
                m.level0 = int(clamped);
                m.levelW = int((clamped - float(m.level0)) * 256.0f);
                if (m.level0 < d.mxl && m.levelW > 0)
                    m.level1 = m.level0 + 1;
            } else {
                m.level0 = std::min(int(clamped + 0.5f), d.mxl);
            }
        }
    }
    return m;
}

} // namespace

Sampling samplingFor(const HostGs::DrawState& d, float lod) {
    return samplingOf(d, lod);
}

float lodOf(const HostGs::DrawState& d, float q) {
    return lodFor(d, q);
}

namespace {

template <bool V> void selectStagesOf(FState& s) {
    const HostGs::DrawState& d = s.d;
    const int tm = !d.tme ? kNoTex : (d.fst ? kUv : kStq);
    s.triInterp = pickTri<V>(d.iip, tm, d.fge, s.perPixelLod);

    s.ztest = nullptr;
    if (d.zte && d.ztst >= 2) {
        const bool gt = d.ztst == 3;
        const int zf = d.zpsm == GS_PSMZ32 ? kZ32 : (d.zpsm == GS_PSMZ24 ? kZ24 : kZ16);
#if DV_GS_VECTOR
        if constexpr (V) {
            static const ZTestFn vec[3][2] = {{&zTestV<kZ32, false>, &zTestV<kZ32, true>},
                                              {&zTestV<kZ24, false>, &zTestV<kZ24, true>},
                                              {&zTestV<kZ16, false>, &zTestV<kZ16, true>}};
            s.ztest = vec[zf][gt];
        }
#endif
        static const ZTestFn one[3][2] = {{&zTest<kZ32, false>, &zTest<kZ32, true>},
                                          {&zTest<kZ24, false>, &zTest<kZ24, true>},
                                          {&zTest<kZ16, false>, &zTest<kZ16, true>}};
        if (!s.ztest)
            s.ztest = one[zf][gt];
    }

    if (d.tme) {
        if (s.indexed) {
            s.sample[0][0] = sampleFn<V, true, false, false>();
            s.sample[0][1] = sampleFn<V, true, false, true>();
            s.sample[1][0] = sampleFn<V, true, true, false>();
            s.sample[1][1] = sampleFn<V, true, true, true>();
            s.sampleLod = &samplePerPixel<true>;
        } else {
            s.sample[0][0] = sampleFn<V, false, false, false>();
            s.sample[0][1] = sampleFn<V, false, false, true>();
            s.sample[1][0] = sampleFn<V, false, true, false>();
            s.sample[1][1] = sampleFn<V, false, true, true>();
            s.sampleLod = &samplePerPixel<false>;
        }
        s.combine = d.fge ? combinePick<V, true, true>(d.tfx, d.tcc)
                          : combinePick<V, true, false>(d.tfx, d.tcc);
    } else {
        s.combine = d.fge ? combineFn<V, false, 0, false, true>() : nullptr;
    }

    int zw = kZNone;
    if (!d.zmsk)
        zw = d.zpsm == GS_PSMZ32 ? kZ32 : (d.zpsm == GS_PSMZ24 ? kZ24 : kZ16);
    const bool plain = !d.ate && !d.date && d.fbmsk == 0;
    const int mode = blendModeOf(d);
    if (d.ate && d.afail == 2 && !d.date && zw != kZNone &&
        std::all_of(s.alphaPass, s.alphaPass + 256, [](uint8_t p) { return p == 0; })) {
        static const OutputFn depthOnly[3] = {&outputDepthOnly<kZ32>, &outputDepthOnly<kZ24>,
                                              &outputDepthOnly<kZ16>};
        s.output = depthOnly[zw];
        return;
    }
    switch (d.fpsm) {
        case GS_PSMCT32:
        case GS_PSMZ32:
            s.output = outputPick<V, kF32>(zw, plain, d.dthe, d.abe, mode);
            break;
        case GS_PSMCT24:
        case GS_PSMZ24:
            s.output = outputPick<V, kF24>(zw, plain, d.dthe, d.abe, mode);
            break;
        default:
            s.output = outputPick<V, kF16>(zw, plain, d.dthe, d.abe, mode);
            break;
    }
}

} // namespace

void selectStages(FState& s, bool vector) {
    if (vector)
        selectStagesOf<true>(s);
    else
        selectStagesOf<false>(s);
}

bool haveVectorSpans() {
    return DV_GS_VECTOR != 0;
}

void floorScaled4(const float* v, int shift, int32_t* out, bool vector) {
#if DV_GS_VECTOR
    if (vector) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         floorScaledV(_mm_loadu_ps(v), scaleOf(shift)));
        return;
    }
#endif
    for (int i = 0; i < 4; ++i)
        out[i] = toIntScaled(v[i], shift);
}

// Tests reach the bilinear filter of both forms through this, without a whole draw for each
// of the millions of weight and texel values the 16-bit lanes must get right.
void bilinear4(const uint32_t (&t)[4][4], const int32_t* wu, const int32_t* wv, uint32_t* out,
               bool vector) {
#if DV_GS_VECTOR
    if (vector) {
        auto load = [](const uint32_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        };
        const Weights4 w(load(reinterpret_cast<const uint32_t*>(wu)),
                         load(reinterpret_cast<const uint32_t*>(wv)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         lerp4V(load(t[0]), load(t[1]), load(t[2]), load(t[3]), w));
        return;
    }
#endif
    for (int i = 0; i < 4; ++i)
        out[i] = lerp4(t[0][i], t[1][i], t[2][i], t[3][i], wu[i], wv[i]);
}

} // namespace gsfast
