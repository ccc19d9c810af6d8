// The fast rasteriser's span stages: each is specialised on the state it depends on, and the
// chain for a state is chosen once, when the state is built. Every stage computes what the
// reference's per-pixel code computes, in the same integer and float steps.

#include <algorithm>
#include <cmath>

#include "Host/Gs/GsFast.h"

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

// Whole parts of v + i * step (16 fraction bits) stepped in 32-bit halves: without 64-bit
// arithmetic, which i386 does in SSE registers, slowly where the GS runs emulated.
struct Stepper {
    uint32_t whole, frac, sw, sf;
    Stepper(int64_t v, int64_t step)
        : whole(uint32_t(uint64_t(v) >> 16)), frac(uint32_t(v) & 0xFFFF),
          sw(uint32_t(uint64_t(step) >> 16)), sf(uint32_t(step) & 0xFFFF) {}
    uint32_t next() {
        const uint32_t w = whole;
        frac += sf;
        whole += sw + (frac >> 16);
        frac &= 0xFFFF;
        return w;
    }
};

// Whether (v + i * step) >> 16 stays in [lo, hi] for every i < n: the values are linear, so
// both ends decide. Plain 32-bit multiplies only: anything gcc could turn into SSE costs a
// helper call per instruction under emulation.
inline bool endsIn(int64_t v, int64_t step, int n, int64_t lo, int64_t hi) {
    // |v| < 2^62 and |step| < 2^56 keep v + 63 * step inside int64
    if (uint64_t(v) + (uint64_t(1) << 62) >= (uint64_t(1) << 63) ||
        uint64_t(step) + (uint64_t(1) << 56) >= (uint64_t(1) << 57))
        return false;
    const int64_t end = v + step * int32_t(n - 1);
    const int64_t a = v >> 16, b = end >> 16;
    return a >= lo && a <= hi && b >= lo && b <= hi;
}
inline bool endsIn(int32_t v, int32_t step, int n, int32_t lo, int32_t hi) {
    const int64_t end = int64_t(v) + int64_t(step) * (n - 1);
    const int32_t a = v >> 16;
    const int64_t b = end >> 16;
    return a >= lo && a <= hi && b >= lo && b <= hi;
}

inline int64_t wrapStep(int64_t v, int64_t step, int n) {
    return int64_t(uint64_t(v) + uint64_t(step) * uint32_t(n));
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
        const float qq = nonZero(q) ? q : 1.0f;
        c.u[i] = floorScaled(ss / qq, su);
        c.v[i] = floorScaled(tt / qq, sv);
        if constexpr (Lod)
            c.lod[i] = lodFor(s.d, q);
        ss += sStep;
        tt += tStep;
        q += qStep;
    };

    // No value of the chunk is clamped: the common case, stepped in 32 bits.
    bool inRange = endsIn(z, zStep, n, int64_t(0), int64_t(zmax));
    if constexpr (Iip)
        for (int k = 0; k < 4; ++k)
            inRange = inRange && endsIn(col[k], cStep[k], n, 0, 255);
    if constexpr (Fge)
        inRange = inRange && endsIn(f, fStep, n, 0, 255);
    if constexpr (Tm == kUv)
        inRange = inRange && endsIn(u, uStep, n, -(1ll << 30), 1ll << 30) &&
                  endsIn(v, vStep, n, -(1ll << 30), 1ll << 30);
    if (inRange) {
        Stepper zs(z, zStep), us(u, uStep), vs(v, vStep);
        uint32_t c0 = uint32_t(col[0]), c1 = uint32_t(col[1]), c2 = uint32_t(col[2]),
                 c3 = uint32_t(col[3]), fv = uint32_t(f);
        const uint32_t s0 = uint32_t(cStep[0]), s1 = uint32_t(cStep[1]), s2 = uint32_t(cStep[2]),
                       s3 = uint32_t(cStep[3]), fs = uint32_t(fStep);
        for (int i = 0; i < n; ++i) {
            c.z[i] = zs.next();
            if constexpr (Iip) {
                c.rgba[i] =
                    c0 >> 16 | ((c1 >> 8) & 0xFF00) | (c2 & 0xFF0000) | ((c3 << 8) & 0xFF000000u);
                c0 += s0, c1 += s1, c2 += s2, c3 += s3;
            } else {
                c.rgba[i] = flat;
            }
            if constexpr (Fge) {
                c.fog[i] = uint8_t(fv >> 16);
                fv += fs;
            }
            if constexpr (Tm == kUv) {
                c.u[i] = int32_t(us.next());
                c.v[i] = int32_t(vs.next());
            } else if constexpr (Tm == kStq) {
                stq(i);
            }
        }
        // the 32-bit values stepped as the reference steps them, wrapping alike
        st.z = wrapStep(z, zStep, n);
        if constexpr (Iip) {
            st.col[0] = int32_t(c0), st.col[1] = int32_t(c1);
            st.col[2] = int32_t(c2), st.col[3] = int32_t(c3);
        }
        if constexpr (Fge)
            st.f = int32_t(fv);
        if constexpr (Tm == kUv)
            st.u = wrapStep(u, uStep, n), st.v = wrapStep(v, vStep, n);
        if constexpr (Tm == kStq)
            st.s = ss, st.t = tt, st.q = q;
        return;
    }

    for (int i = 0; i < n; ++i) {
        c.z[i] = std::min(uint32_t(std::clamp<int64_t>(z >> 16, 0, 0xFFFFFFFFll)), zmax);
        z += zStep;
        if constexpr (Iip) {
            c.rgba[i] = pack(clamp255(col[0] >> 16), clamp255(col[1] >> 16), clamp255(col[2] >> 16),
                             clamp255(col[3] >> 16));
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
    st.z = z, st.u = u, st.v = v, st.f = f, st.s = ss, st.t = tt, st.q = q;
    for (int k = 0; k < 4; ++k)
        st.col[k] = col[k];
}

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

// ---- Pixel tests, blending and the writes --------------------------------------------------

enum { kF32, kF24, kF16 };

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
            if (writeZ) {
                const uint32_t za = (zbase + zcol[x]) & zmask;
                if constexpr (Zw == kZ32)
                    mem[za] = c.z[i];
                else if constexpr (Zw == kZ24)
                    mem[za] = (mem[za] & 0xFF000000u) | (c.z[i] & 0xFFFFFF);
                else
                    half[za] = uint16_t(c.z[i]);
            }
        }
    }
}

// ---- Selector tables -----------------------------------------------------------------------

template <int Tm, bool Fge, bool Lod> constexpr TriInterpFn triPick(bool iip) {
    return iip ? &triInterp<true, Tm, Fge, Lod> : &triInterp<false, Tm, Fge, Lod>;
}

TriInterpFn pickTri(bool iip, int tm, bool fge, bool lod) {
    static const TriInterpFn table[3][2][2][2] = {
        {{{triPick<kNoTex, false, false>(false), triPick<kNoTex, false, false>(true)},
          {triPick<kNoTex, false, false>(false), triPick<kNoTex, false, false>(true)}},
         {{triPick<kNoTex, true, false>(false), triPick<kNoTex, true, false>(true)},
          {triPick<kNoTex, true, false>(false), triPick<kNoTex, true, false>(true)}}},
        {{{triPick<kUv, false, false>(false), triPick<kUv, false, false>(true)},
          {triPick<kUv, false, false>(false), triPick<kUv, false, false>(true)}},
         {{triPick<kUv, true, false>(false), triPick<kUv, true, false>(true)},
          {triPick<kUv, true, false>(false), triPick<kUv, true, false>(true)}}},
        {{{triPick<kStq, false, false>(false), triPick<kStq, false, false>(true)},
          {triPick<kStq, false, true>(false), triPick<kStq, false, true>(true)}},
         {{triPick<kStq, true, false>(false), triPick<kStq, true, false>(true)},
          {triPick<kStq, true, true>(false), triPick<kStq, true, true>(true)}}},
    };
    return table[tm][fge][lod][iip];
}

template <bool Tme, bool Fge> CombineFn combinePick(int tfx, bool tcc) {
    static const CombineFn table[4][2] = {
        {&combine<Tme, 0, false, Fge>, &combine<Tme, 0, true, Fge>},
        {&combine<Tme, 1, false, Fge>, &combine<Tme, 1, true, Fge>},
        {&combine<Tme, 2, false, Fge>, &combine<Tme, 2, true, Fge>},
        {&combine<Tme, 3, false, Fge>, &combine<Tme, 3, true, Fge>},
    };
    return table[tfx & 3][tcc];
}

template <int Ff, bool Simple, bool Blend> OutputFn outputPick(int zw) {
    static const OutputFn table[4] = {
        &output<Ff, kZ32, Simple, Blend>, &output<Ff, kZ24, Simple, Blend>,
        &output<Ff, kZ16, Simple, Blend>, &output<Ff, kZNone, Simple, Blend>};
    return table[zw];
}

template <int Ff> OutputFn outputPick(int zw, bool simple, bool blend) {
    if (simple)
        return blend ? outputPick<Ff, true, true>(zw) : outputPick<Ff, true, false>(zw);
    return blend ? outputPick<Ff, false, true>(zw) : outputPick<Ff, false, false>(zw);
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

void selectStages(FState& s) {
    const HostGs::DrawState& d = s.d;
    const int tm = !d.tme ? kNoTex : (d.fst ? kUv : kStq);
    s.triInterp = pickTri(d.iip, tm, d.fge, s.perPixelLod);

    s.ztest = nullptr;
    if (d.zte && d.ztst >= 2) {
        const bool gt = d.ztst == 3;
        switch (d.zpsm) {
            case GS_PSMZ32:
                s.ztest = gt ? &zTest<kZ32, true> : &zTest<kZ32, false>;
                break;
            case GS_PSMZ24:
                s.ztest = gt ? &zTest<kZ24, true> : &zTest<kZ24, false>;
                break;
            default:
                s.ztest = gt ? &zTest<kZ16, true> : &zTest<kZ16, false>;
                break;
        }
    }

    if (d.tme) {
        if (s.indexed) {
            s.sample[0][0] = &sampleConst<true, false, false>;
            s.sample[0][1] = &sampleConst<true, false, true>;
            s.sample[1][0] = &sampleConst<true, true, false>;
            s.sample[1][1] = &sampleConst<true, true, true>;
            s.sampleLod = &samplePerPixel<true>;
        } else {
            s.sample[0][0] = &sampleConst<false, false, false>;
            s.sample[0][1] = &sampleConst<false, false, true>;
            s.sample[1][0] = &sampleConst<false, true, false>;
            s.sample[1][1] = &sampleConst<false, true, true>;
            s.sampleLod = &samplePerPixel<false>;
        }
        s.combine =
            d.fge ? combinePick<true, true>(d.tfx, d.tcc) : combinePick<true, false>(d.tfx, d.tcc);
    } else {
        s.combine = d.fge ? &combine<false, 0, false, true> : nullptr;
    }

    int zw = kZNone;
    if (!d.zmsk)
        zw = d.zpsm == GS_PSMZ32 ? kZ32 : (d.zpsm == GS_PSMZ24 ? kZ24 : kZ16);
    const bool simple = !d.ate && !d.date && !d.dthe && d.fbmsk == 0;
    switch (d.fpsm) {
        case GS_PSMCT32:
        case GS_PSMZ32:
            s.output = outputPick<kF32>(zw, simple, d.abe);
            break;
        case GS_PSMCT24:
        case GS_PSMZ24:
            s.output = outputPick<kF24>(zw, simple, d.abe);
            break;
        default:
            s.output = outputPick<kF16>(zw, simple, d.abe);
            break;
    }
}

} // namespace gsfast
