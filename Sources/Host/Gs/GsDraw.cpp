// The rasteriser: primitives to pixels, texturing, the pixel tests, blending and the writes.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Host/Gs/GsDrawState.h"
#include "Host/Gs/HostGs.h"

namespace {

// The field width n must stay below 64 for the shift to be valid, and fields wider than 32 bits
// would lose their top in the cast.
inline uint32_t bits(uint64_t v, int lo, int n) {
    return uint32_t((v >> lo) & ((1ull << n) - 1));
}
inline int clamp255(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Float to int without undefined behaviour for huge or missing values.
inline int toInt(double v) {
    // The comparison is negated so that NaN, which fails every ordered comparison, also takes this
    // branch and never reaches the cast.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int(std::floor(v));
}

inline int64_t toI64(double v) {
    if (!(v > -4e18))
        return int64_t(-4e18);
    if (v > 4e18)
        return int64_t(4e18);
    return int64_t(std::floor(v));
}
// Texel coordinate to 1/256 texel.
inline int32_t fix8(double texels) {
    // Rounds down, so 1.5 texels becomes 384 and a tiny negative coordinate becomes -1 rather than
    // 0.
    return toInt(texels * 256.0);
}

inline int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division truncates toward zero, which is too high for a negative inexact quotient: -17 /
    // 16 gives -1 and is corrected to -2. The divisor may have either sign but must not be zero.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
inline int64_t ceilDiv(int64_t a, int64_t b) {
    return -floorDiv(-a, b);
}

} // namespace

// Unpacks the GS registers into one DrawState so that the pixel code never decodes bit fields. The
// texture fields are filled in only when texturing is on, so code that uses them has to check tme
// first.
void HostGs::setupDraw(DrawState& d) const {
    uint64_t prim = regs_[GS_PRIM];
    // PRMODECONT bit 0 decides whether the drawing attributes come from PRIM or PRMODE. The
    // primitive type is not affected: referenceDrawPrim takes it from PRIM in both cases.
    uint64_t attrs = (regs_[GS_PRMODECONT] & 1) ? prim : regs_[GS_PRMODE];
    d.iip = bits(attrs, 3, 1);
    d.tme = bits(attrs, 4, 1);
    d.fge = bits(attrs, 5, 1);
    d.abe = bits(attrs, 6, 1);
    d.fst = bits(attrs, 8, 1);
    d.ctxt = int(bits(attrs, 9, 1));
    const int c = d.ctxt;

    uint64_t frame = regs_[GS_FRAME_1 + c];
    // Frame and depth bases count in steps of 32 blocks, while texture bases count single blocks
    // of 256 bytes. Scaling here puts them all in one unit, so a field value of 70 becomes block
    // 2240.
    d.fbp = bits(frame, 0, 9) * 32;
    d.fbw = bits(frame, 16, 6);
    d.fpsm = bits(frame, 24, 6);
    d.fbmsk = uint32_t(frame >> 32);
    uint64_t zbuf = regs_[GS_ZBUF_1 + c];
    d.zbp = bits(zbuf, 0, 9) * 32;
    // The register holds just the low four bits of the depth format; adding 0x30 gives the full
    // code that the GS_PSMZ constants and mem_ use.
    d.zpsm = bits(zbuf, 24, 4) | 0x30;
    d.zmsk = bits(zbuf, 32, 1);
    d.zmax = d.zpsm == GS_PSMZ32 ? 0xFFFFFFFFu : (d.zpsm == GS_PSMZ24 ? 0xFFFFFFu : 0xFFFFu);

    uint64_t sc = regs_[GS_SCISSOR_1 + c];
    d.scx0 = int(bits(sc, 0, 11));
    d.scx1 = int(bits(sc, 16, 11));
    d.scy0 = int(bits(sc, 32, 11));
    d.scy1 = int(bits(sc, 48, 11));

    uint64_t test = regs_[GS_TEST_1 + c];
    d.ate = bits(test, 0, 1);
    d.atst = int(bits(test, 1, 3));
    d.aref = int(bits(test, 4, 8));
    d.afail = int(bits(test, 12, 2));
    d.date = bits(test, 14, 1);
    d.datm = bits(test, 15, 1);
    d.zte = bits(test, 16, 1);
    d.ztst = int(bits(test, 17, 2));

    uint64_t alpha = regs_[GS_ALPHA_1 + c];
    d.ba = int(bits(alpha, 0, 2));
    d.bb = int(bits(alpha, 2, 2));
    d.bc = int(bits(alpha, 4, 2));
    d.bd = int(bits(alpha, 6, 2));
    d.bfix = int(bits(alpha, 32, 8));
    d.pabe = regs_[GS_PABE] & 1;
    d.colclamp = regs_[GS_COLCLAMP] & 1;
    d.fba = regs_[GS_FBA_1 + c] & 1;
    d.dthe = (regs_[GS_DTHE] & 1) && (d.fpsm == GS_PSMCT16 || d.fpsm == GS_PSMCT16S);
    uint64_t dimx = regs_[GS_DIMX];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int v = int(bits(dimx, (y * 4 + x) * 4, 3));
            // The matrix entries are three-bit two's complement numbers in four-bit slots, so 3
            // stays 3, 4 becomes -4 and 7 becomes -1.
            d.dimx[y][x] = v >= 4 ? v - 8 : v;
        }
    uint64_t fc = regs_[GS_FOGCOL];
    d.fogcol[0] = int(bits(fc, 0, 8));
    d.fogcol[1] = int(bits(fc, 8, 8));
    d.fogcol[2] = int(bits(fc, 16, 8));

    if (!d.tme)
        return;
    uint64_t tex0 = regs_[GS_TEX0_1 + c];
    d.tbp[0] = bits(tex0, 0, 14);
    d.tbw[0] = bits(tex0, 14, 6);
    d.tpsm = bits(tex0, 20, 6);
    // Caps the width at 1024 texels, since the four-bit exponent could otherwise ask for 32768;
    // the height is capped likewise.
    d.tw = std::min(int(bits(tex0, 26, 4)), 10);
    d.th = std::min(int(bits(tex0, 30, 4)), 10);
    d.tcc = bits(tex0, 34, 1);
    d.tfx = int(bits(tex0, 35, 2));
    d.cpsm = bits(tex0, 51, 4);
    d.csm = bits(tex0, 55, 1);
    d.csa = int(bits(tex0, 56, 5));
    uint64_t tex1 = regs_[GS_TEX1_1 + c];
    d.lcm = bits(tex1, 0, 1);
    d.mxl = std::min(int(bits(tex1, 2, 3)), 6);
    d.mmag = int(bits(tex1, 5, 1));
    d.mmin = int(bits(tex1, 6, 3));
    bool mtba = bits(tex1, 9, 1);
    d.l = int(bits(tex1, 19, 2));
    int k = int(bits(tex1, 32, 12));
    // K is a signed 12-bit number with four fraction bits: 4088 means -8, which gives -0.5.
    d.k = float(k >= 2048 ? k - 4096 : k) / 16.0f;
    uint64_t m1 = regs_[GS_MIPTBP1_1 + c], m2 = regs_[GS_MIPTBP2_1 + c];
    // A 24-bit texel still occupies a 32-bit word in memory, so the size of a level has to be
    // computed with 32 bits.
    int bitsPerTexel = gsPsmTransferBits(d.tpsm) == 24 ? 32 : gsPsmTransferBits(d.tpsm);
    for (int i = 1; i <= 6; ++i) {
        // Each base here is derived from the level before it, so the loop must run upward from 1.
        // A 256x256 level 0 at 8 bits takes 65536 bytes, which puts level 1 exactly 256 blocks
        // further on; a partly filled block is rounded up.
        if (i <= 3 && mtba) {
            // levels 1 to 3 follow each other in memory
            uint32_t w = std::max(1, (1 << d.tw) >> (i - 1)),
                     h = std::max(1, (1 << d.th) >> (i - 1));
            d.tbp[i] = (d.tbp[i - 1] + (w * h * uint32_t(bitsPerTexel) / 8 + 255) / 256) & 0x3FFF;
            d.tbw[i] = std::max(1u, d.tbw[i - 1] / 2);
        } else if (i <= 3) {
            d.tbp[i] = bits(m1, (i - 1) * 20, 14);
            d.tbw[i] = bits(m1, (i - 1) * 20 + 14, 6);
        } else {
            d.tbp[i] = bits(m2, (i - 4) * 20, 14);
            d.tbw[i] = bits(m2, (i - 4) * 20 + 14, 6);
        }
    }
    int tbits = gsPsmTransferBits(d.tpsm);
    d.indexed = tbits == 4 || tbits == 8;
    d.clut16 = d.cpsm == GS_PSMCT16 || d.cpsm == GS_PSMCT16S;
    // Four-bit textures use a 16-entry slice of the palette, so csa 3 starts at entry 48. With
    // 32-bit colours only 16 slices exist, because the other half of clut_ holds the upper colour
    // halves. Eight-bit indices cover the whole palette and start at 0.
    d.clutOff = tbits == 4 ? uint32_t(d.clut16 ? d.csa : (d.csa & 15)) * 16 : 0;
    bool minLinear = d.mmin == 1 || d.mmin == 4 || d.mmin == 5;
    // A level of detail per pixel matters if mipmaps are in use or if the magnification and
    // minification filters differ. With mmag 1, mmin 1 and no mipmaps both choices are linear, so
    // drawTriangle can skip the logarithm.
    d.needLod = (d.mxl > 0 && d.mmin >= 2 && d.mmin <= 5) || (d.mmag == 1) != minLinear;
    uint64_t clamp = regs_[GS_CLAMP_1 + c];
    d.wms = int(bits(clamp, 0, 2));
    d.wmt = int(bits(clamp, 2, 2));
    d.minu = int(bits(clamp, 4, 10));
    d.maxu = int(bits(clamp, 14, 10));
    d.minv = int(bits(clamp, 24, 10));
    d.maxv = int(bits(clamp, 34, 10));
    uint64_t texa = regs_[GS_TEXA];
    d.ta0 = int(bits(texa, 0, 8));
    d.aem = bits(texa, 15, 1);
    d.ta1 = int(bits(texa, 32, 8));
}

// Draws one primitive from the front of the vertex queue. The vertices it reads, up to three, must
// already be queued. Strips and fans share the code of separate lines and triangles, since one
// call handles just one of them.
void HostGs::referenceDrawPrim() {
    DrawState d;
    setupDraw(d);
    const Vertex* q = queue_.data();
    switch (bits(regs_[GS_PRIM], 0, 3)) {
        case 0:
            drawPoint(d, q[0]);
            break;
        case 1:
        case 2:
            drawLine(d, q[0], q[1]);
            break;
        case 3:
        case 4:
        case 5:
            drawTriangle(d, q[0], q[1], q[2]);
            break;
        case 6:
            drawSprite(d, q[0], q[1]);
            break;
        default:
            break;
    }
}

// ---- Texturing -------------------------------------------------------------------------

void HostGs::fetchTexel(const DrawState& d, int level, int iu, int iv, int out[4]) const {
    // Sizes halve per level but never fall below one texel: an 8-texel width is 2 at level 2 and
    // stays 1 from level 3 on.
    int w = std::max(1, (1 << d.tw) >> level), h = std::max(1, (1 << d.th) >> level);
    auto wrap = [](int c, int size, int mode, int lo, int hi, int level) {
        switch (mode) {
            case 0:
                // Repeat works as a mask because sizes are powers of two; it also handles negative
                // coordinates, so -1 in an 8-texel texture gives 7.
                return c & (size - 1);
            case 1:
                return std::clamp(c, 0, size - 1);
            case 2:
                // The upper bound is raised to the lower one if the register has them reversed,
                // because std::clamp requires ordered bounds.
                return std::clamp(c, lo >> level, std::max(lo >> level, hi >> level));
            default:
                // In region repeat the two fields are a mask and an offset, not limits: with mask
                // 15 and offset 32, coordinate 20 keeps 4 and lands on 36.
                return (c & (lo >> level)) | (hi >> level);
        }
    };
    uint32_t x = uint32_t(wrap(iu, w, d.wms, d.minu, d.maxu, level));
    uint32_t y = uint32_t(wrap(iv, h, d.wmt, d.minv, d.maxv, level));
    uint32_t raw = mem_.read(d.tpsm, d.tbp[level], d.tbw[level], x, y);
    uint32_t psm = d.tpsm;
    if (d.indexed) {
        if (d.clut16) {
            raw = clut_[(d.clutOff + raw) & 511];
            psm = GS_PSMCT16;
        } else {
            uint32_t i = (d.clutOff + raw) & 255;
            // A 32-bit palette colour is stored in two halves 256 entries apart, the low half
            // first, which is why the index wraps at 256 here and at 512 for 16-bit colours.
            raw = uint32_t(clut_[i]) | uint32_t(clut_[i + 256]) << 16;
            psm = GS_PSMCT32;
        }
    }
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMZ32:
            out[0] = raw & 255;
            out[1] = (raw >> 8) & 255;
            out[2] = (raw >> 16) & 255;
            out[3] = int(raw >> 24);
            break;
        case GS_PSMCT24:
        case GS_PSMZ24:
            out[0] = raw & 255;
            out[1] = (raw >> 8) & 255;
            out[2] = (raw >> 16) & 255;
            // These formats store no alpha, so it comes from TEXA; with aem set, a fully black
            // texel becomes transparent instead.
            out[3] = (d.aem && (raw & 0xFFFFFF) == 0) ? 0 : d.ta0;
            break;
        default: // 16-bit
            // Five-bit channels are widened by a plain shift, so full intensity is 248, not 255.
            out[0] = (raw & 31) << 3;
            out[1] = ((raw >> 5) & 31) << 3;
            out[2] = ((raw >> 10) & 31) << 3;
            out[3] = (raw & 0x8000) ? d.ta1 : ((d.aem && (raw & 0x7FFF) == 0) ? 0 : d.ta0);
            break;
    }
}

// Filters one texture sample at u8, v8, given in 1/256 texel of level 0. A lod of zero or less
// means magnification and stays on level 0; above that mmin selects the filter and the mipmap
// levels.
void HostGs::sampleTexture(const DrawState& d, int32_t u8, int32_t v8, float lod,
                           int out[4]) const {
    bool linear;
    int level0 = 0, level1 = -1, levelW = 0;
    if (lod <= 0.0f) {
        linear = d.mmag == 1; // magnification
    } else {
        int m = d.mmin;
        linear = m == 1 || m == 4 || m == 5;
        if (m >= 2 && m <= 5 && d.mxl > 0) {
            float clamped = std::min(lod, float(d.mxl));
            if (m == 3 || m == 5) {
                level0 = int(clamped);
                // The fraction becomes a weight out of 256. With lod 1.75 and mxl 3, level 1
                // counts for 64 and level 2 for 192. On an exact level, or at the last one, no
                // second level is sampled.
                levelW = int((clamped - float(level0)) * 256.0f);
                if (level0 < d.mxl && levelW > 0)
                    level1 = level0 + 1;
            } else {
                // Without blending between levels the nearest one is taken, so 1.4 uses level 1
                // and 1.5 uses level 2.
                level0 = std::min(int(clamped + 0.5f), d.mxl);
            }
        }
    }
    auto sampleLevel = [&](int level, int res[4]) {
        int32_t lu = u8 >> level, lv = v8 >> level;
        if (!linear) {
            fetchTexel(d, level, lu >> 8, lv >> 8, res);
            return;
        }
        // texel centres lie at half coordinates
        int32_t fu = lu - 128, fv = lv - 128;
        // For lu = 600, fu is 472, which gives texel 1 and a weight of 216 toward texel 2. Left of
        // the first centre the shift rounds down and the mask keeps the weight positive, so the
        // wrap mode sees index -1.
        int iu = fu >> 8, iv = fv >> 8, wu = fu & 255, wv = fv & 255;
        int t[4][4];
        fetchTexel(d, level, iu, iv, t[0]);
        fetchTexel(d, level, iu + 1, iv, t[1]);
        fetchTexel(d, level, iu, iv + 1, t[2]);
        fetchTexel(d, level, iu + 1, iv + 1, t[3]);
        for (int k = 0; k < 4; ++k) {
            int top = t[0][k] * (256 - wu) + t[1][k] * wu;
            int bot = t[2][k] * (256 - wu) + t[3][k] * wu;
            // The weights of the four texels add up to 65536, so the shift by 16 restores the 0 to
            // 255 range, and the sum fits in an int.
            res[k] = (top * (256 - wv) + bot * wv) >> 16;
        }
    };
    sampleLevel(level0, out);
    if (level1 >= 0) {
        int other[4];
        sampleLevel(level1, other);
        for (int k = 0; k < 4; ++k)
            out[k] = (out[k] * (256 - levelW) + other[k] * levelW) >> 8;
    }
}

// ---- Pixels ----------------------------------------------------------------------------

void HostGs::shadePixel(const DrawState& d, int x, int y, uint32_t z, int r, int g, int b, int a,
                        int fog, int32_t u8, int32_t v8, float lod) {
    if (d.tme) {
        int t[4];
        sampleTexture(d, u8, v8, lod, t);
        switch (d.tfx) {
            case 0: // modulate
                // 128 stands for 1.0 in these products: a vertex value of 128 leaves the texel
                // unchanged, and larger values brighten it up to the limit of 255.
                r = std::min(255, (r * t[0]) >> 7);
                g = std::min(255, (g * t[1]) >> 7);
                b = std::min(255, (b * t[2]) >> 7);
                if (d.tcc)
                    a = std::min(255, (a * t[3]) >> 7);
                break;
            case 1: // decal
                r = t[0];
                g = t[1];
                b = t[2];
                if (d.tcc)
                    a = t[3];
                break;
            case 2: // highlight
                // The highlight terms add the vertex alpha, so a may be replaced only after all
                // three colours are done.
                r = std::min(255, ((r * t[0]) >> 7) + a);
                g = std::min(255, ((g * t[1]) >> 7) + a);
                b = std::min(255, ((b * t[2]) >> 7) + a);
                if (d.tcc)
                    a = std::min(255, t[3] + a);
                break;
            default: // highlight 2
                r = std::min(255, ((r * t[0]) >> 7) + a);
                g = std::min(255, ((g * t[1]) >> 7) + a);
                b = std::min(255, ((b * t[2]) >> 7) + a);
                if (d.tcc)
                    a = t[3];
                break;
        }
    }
    if (d.fge) {
        // Fog acts after texturing and leaves alpha alone. The shift divides by 256 while the
        // weights add up to 255, so even fog 255 turns a colour of 200 into 199.
        r = (fog * r + (255 - fog) * d.fogcol[0]) >> 8;
        g = (fog * g + (255 - fog) * d.fogcol[1]) >> 8;
        b = (fog * b + (255 - fog) * d.fogcol[2]) >> 8;
    }
    writePixel(d, x, y, z, r, g, b, a);
}

// Runs the pixel tests, then blends, dithers, packs and stores. A failed depth or destination
// alpha test drops both the colour and the depth write, whereas a failed alpha test may just
// narrow what is written, so the later tests still apply.
void HostGs::writePixel(const DrawState& d, int x, int y, uint32_t z, int r, int g, int b, int a) {
    bool writeFb = true, writeZ = !d.zmsk, writeAlpha = true;
    if (d.ate) {
        bool pass;
        switch (d.atst) {
            case 0:
                pass = false;
                break;
            case 1:
                pass = true;
                break;
            case 2:
                pass = a < d.aref;
                break;
            case 3:
                pass = a <= d.aref;
                break;
            case 4:
                pass = a == d.aref;
                break;
            case 5:
                pass = a >= d.aref;
                break;
            case 6:
                pass = a > d.aref;
                break;
            default:
                pass = a != d.aref;
                break;
        }
        if (!pass) {
            switch (d.afail) {
                case 0: // keep
                    return;
                case 1: // frame only
                    writeZ = false;
                    break;
                case 2: // depth only
                    writeFb = false;
                    break;
                default: // colour without alpha
                    writeZ = false;
                    writeAlpha = false;
                    break;
            }
        }
    }
    // Depth beyond the buffer's range saturates instead of wrapping: 0x12345 becomes 0xFFFF in a
    // 16-bit buffer. This has to happen before the comparison with the stored value.
    uint32_t zv = std::min(z, d.zmax);
    if (d.zte) {
        // Mode 0 rejects everything and mode 1 accepts everything without reading memory. Modes 2
        // and 3 pass for greater-or-equal and for greater, so larger depth values win.
        if (d.ztst == 0)
            return;
        if (d.ztst >= 2) {
            uint32_t old = mem_.read(d.zpsm, d.zbp, d.fbw, uint32_t(x), uint32_t(y));
            if (d.ztst == 2 ? zv < old : zv <= old)
                return;
        }
    }
    const bool c16 = d.fpsm == GS_PSMCT16 || d.fpsm == GS_PSMCT16S || d.fpsm == GS_PSMZ16 ||
                     d.fpsm == GS_PSMZ16S;
    const bool c24 = d.fpsm == GS_PSMCT24 || d.fpsm == GS_PSMZ24;
    uint32_t dst = 0;
    bool haveDst = false;
    // A 24-bit frame has no alpha bit to test, so the test is skipped for it.
    if (d.date && !c24) {
        dst = mem_.read(d.fpsm, d.fbp, d.fbw, uint32_t(x), uint32_t(y));
        haveDst = true;
        bool bit = c16 ? (dst & 0x8000) : (dst & 0x80000000u);
        if (bit != d.datm)
            return;
    }
    if (writeFb) {
        // With pabe set, blending is switched per pixel by the top bit of the source alpha; below
        // 0x80 the source colour is written unblended.
        const bool blend = d.abe && !(d.pabe && a < 0x80);
        // The old pixel is read just when blending or a write mask needs it, unless the
        // destination alpha test has already fetched it.
        if (!haveDst && (blend || d.fbmsk || !writeAlpha)) {
            dst = mem_.read(d.fpsm, d.fbp, d.fbw, uint32_t(x), uint32_t(y));
            haveDst = true;
        }
        int out[3] = {r, g, b};
        if (blend) {
            int cs[3] = {r, g, b}, cd[3], ad;
            if (c16) {
                cd[0] = (dst & 31) << 3;
                cd[1] = ((dst >> 5) & 31) << 3;
                cd[2] = ((dst >> 10) & 31) << 3;
                // The single alpha bit expands to 0x80, which is 1.0 as a blend factor.
                ad = (dst & 0x8000) ? 0x80 : 0;
            } else {
                cd[0] = dst & 255;
                cd[1] = (dst >> 8) & 255;
                cd[2] = (dst >> 16) & 255;
                ad = c24 ? 0x80 : int(dst >> 24);
            }
            int cf = d.bc == 0 ? a : (d.bc == 1 ? ad : d.bfix);
            for (int k = 0; k < 3; ++k) {
                int sel[3] = {cs[k], cd[k], 0};
                int av = d.ba < 3 ? sel[d.ba] : 0, bv = d.bb < 3 ? sel[d.bb] : 0;
                int dv = d.bd < 3 ? sel[d.bd] : 0;
                // Computes (A - B) * C / 128 + D. For source 200, destination 100 and factor 64,
                // with the destination as both B and D, this gives 50 + 100 = 150. The result can
                // be negative or above 255 until the clamp step below.
                out[k] = (((av - bv) * cf) >> 7) + dv;
            }
        }
        // Dither offsets go in before clamping and before the low three bits are cut off,
        // otherwise they could not push a channel into the next 5-bit step.
        if (d.dthe)
            for (int k = 0; k < 3; ++k)
                out[k] += d.dimx[y & 3][x & 3];
        for (int k = 0; k < 3; ++k)
            out[k] = d.colclamp ? clamp255(out[k]) : (out[k] & 255);
        // FBA touches just the stored alpha; the alpha test and the blend factor have already used
        // the original value.
        int oa = a | (d.fba ? 0x80 : 0);
        uint32_t px, mask;
        if (c16) {
            px = uint32_t(out[0] >> 3) | uint32_t(out[1] >> 3) << 5 | uint32_t(out[2] >> 3) << 10 |
                 uint32_t((oa >> 7) & 1) << 15;
            uint32_t m = d.fbmsk;
            // FBMSK is laid out for 32-bit pixels, so its top five bits per channel are squeezed
            // into the 16-bit layout: a red mask of 0xFF becomes 31, and bit 31 moves to bit 15.
            mask = ((m >> 3) & 31) | ((m >> 11) & 31) << 5 | ((m >> 19) & 31) << 10 |
                   ((m >> 31) & 1) << 15;
            if (!writeAlpha)
                mask |= 0x8000;
        } else {
            px = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 |
                 uint32_t(oa & 255) << 24;
            mask = d.fbmsk;
            if (!writeAlpha)
                mask |= 0xFF000000u;
        }
        // Set mask bits keep the old pixel. If the old pixel was never read, the mask is zero, so
        // writing px whole is equivalent.
        uint32_t v = haveDst ? (dst & mask) | (px & ~mask) : px;
        mem_.write(d.fpsm, d.fbp, d.fbw, uint32_t(x), uint32_t(y), v);
    }
    // The depth buffer has no width of its own and uses the frame's fbw.
    if (writeZ)
        mem_.write(d.zpsm, d.zbp, d.fbw, uint32_t(x), uint32_t(y), zv);
}

// ---- Primitives ------------------------------------------------------------------------

namespace {

float lodFor(const HostGs::DrawState& d, float q);

} // namespace

void HostGs::drawPoint(const DrawState& d, const Vertex& v) {
    // Positions have four fraction bits and are rounded to the nearest pixel: 23 gives pixel 1 and
    // 24 gives pixel 2.
    int x = (v.x + 8) >> 4, y = (v.y + 8) >> 4;
    if (x < d.scx0 || x > d.scx1 || y < d.scy0 || y > d.scy1)
        return;
    float u = 0, tv = 0, lod = d.tme ? d.k : 0;
    if (d.tme) {
        if (d.fst) {
            u = float(v.u) / 16.0f;
            tv = float(v.v) / 16.0f;
        } else {
            // A zero Q is replaced by 1 to avoid dividing by zero. lodFor still receives the
            // original value and has its own rule for zero.
            float q = v.q != 0 ? v.q : 1.0f;
            u = v.s / q * float(1 << d.tw);
            tv = v.t / q * float(1 << d.th);
            lod = lodFor(d, v.q);
        }
    }
    shadePixel(d, x, y, v.z, v.r, v.g, v.b, v.a, v.f, fix8(u), fix8(tv), lod);
}

namespace {

float lodFor(const HostGs::DrawState& d, float q) {
    if (d.lcm)
        return d.k;
    float aq = std::fabs(q);
    if (!(aq > 0))
        return float(d.mxl);
    return -std::log2(aq) * float(1 << d.l) + d.k;
}

} // namespace

void HostGs::drawLine(const DrawState& d, const Vertex& a, const Vertex& b) {
    int x0 = (a.x + 8) >> 4, y0 = (a.y + 8) >> 4, x1 = (b.x + 8) >> 4, y1 = (b.y + 8) >> 4;
    // Steps along the longer axis so that the line has no gaps. A line whose ends round to the
    // same pixel draws nothing, which also keeps t free of a division by zero.
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    if (steps == 0)
        return;
    const Vertex& flat = b;
    for (int i = 0; i < steps; ++i) { // the last pixel belongs to the next line
        double t = double(i) / double(steps);
        // Adding 0.5 before rounding down picks the nearest pixel: from (0,0) to (4,2), step 1 has
        // y = 0.5 and lands on row 1.
        int x = x0 + toInt((x1 - x0) * t + 0.5), y = y0 + toInt((y1 - y0) * t + 0.5);
        if (x < d.scx0 || x > d.scx1 || y < d.scy0 || y > d.scy1)
            continue;
        auto lerp = [t](double p, double q) { return p + (q - p) * t; };
        // Clamped while still a double, because converting an out-of-range double to uint32_t is
        // undefined.
        uint32_t z = uint32_t(std::clamp(lerp(a.z, b.z), 0.0, 4294967295.0));
        int r = flat.r, g = flat.g, bl = flat.b, al = flat.a;
        if (d.iip) {
            r = toInt(lerp(a.r, b.r));
            g = toInt(lerp(a.g, b.g));
            bl = toInt(lerp(a.b, b.b));
            al = toInt(lerp(a.a, b.a));
        }
        int f = toInt(lerp(a.f, b.f));
        float u = 0, v = 0, lod = d.k;
        if (d.tme) {
            if (d.fst) {
                u = float(lerp(a.u, b.u) / 16.0);
                v = float(lerp(a.v, b.v) / 16.0);
            } else {
                // S, T and Q are interpolated separately and divided at each pixel, which is what
                // makes the texture perspective-correct.
                float q = float(lerp(a.q, b.q));
                float qq = q != 0 ? q : 1.0f;
                u = float(lerp(a.s, b.s)) / qq * float(1 << d.tw);
                v = float(lerp(a.t, b.t)) / qq * float(1 << d.th);
                lod = lodFor(d, q);
            }
        }
        shadePixel(d, x, y, z, r, g, bl, al, f, fix8(u), fix8(v), lod);
    }
}

// Fills an axis-aligned rectangle between two opposite corners. Depth, colour and fog are constant
// and come from the second vertex; only the texture coordinates vary.
void HostGs::drawSprite(const DrawState& d, const Vertex& a, const Vertex& b) {
    int xa = std::min(a.x, b.x), xb = std::max(a.x, b.x);
    int ya = std::min(a.y, b.y), yb = std::max(a.y, b.y);
    // The right and bottom borders are excluded: X from 16 to 48 covers pixels 1 and 2. Two
    // sprites that share a border therefore neither overlap nor leave a gap.
    int px0 = std::max(int(ceilDiv(xa, 16)), d.scx0),
        px1 = std::min(int(ceilDiv(xb, 16)) - 1, d.scx1);
    int py0 = std::max(int(ceilDiv(ya, 16)), d.scy0),
        py1 = std::min(int(ceilDiv(yb, 16)) - 1, d.scy1);
    if (px0 > px1 || py0 > py1)
        return;
    // texture coordinates run from the first vertex to the second
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    float lod = d.k;
    if (d.tme) {
        if (d.fst) {
            u0 = a.u / 16.0;
            u1 = b.u / 16.0;
            v0 = a.v / 16.0;
            v1 = b.v / 16.0;
        } else {
            double qa = a.q != 0 ? a.q : 1.0, qb = b.q != 0 ? b.q : 1.0;
            u0 = a.s / qa * (1 << d.tw);
            u1 = b.s / qb * (1 << d.tw);
            v0 = a.t / qa * (1 << d.th);
            v1 = b.t / qb * (1 << d.th);
            lod = lodFor(d, b.q);
        }
    }
    // texel coordinates per pixel, exact in 1/256 texel
    const int64_t us0 = fix8(u0), us1 = fix8(u1), vs0 = fix8(v0), vs1 = fix8(v1);
    // These spans keep their sign, unlike the sorted bounds above, so a sprite given from right to
    // left shows its texture mirrored.
    const int64_t dxs = b.x - a.x, dys = b.y - a.y;
    for (int y = py0; y <= py1; ++y) {
        int32_t v8 = int32_t(dys ? vs0 + floorDiv((y * 16 - a.y) * (vs1 - vs0), dys) : vs0);
        for (int x = px0; x <= px1; ++x) {
            // Computed afresh from the vertex for each pixel, so no rounding error builds up. For
            // 16 texels across 16 pixels, x = 3 gives 48 * 4096 / 256 = 768, exactly texel 3.
            int32_t u8 = int32_t(dxs ? us0 + floorDiv((x * 16 - a.x) * (us1 - us0), dxs) : us0);
            shadePixel(d, x, y, b.z, b.r, b.g, b.b, b.a, b.f, u8, v8, lod);
        }
    }
}

// Solves the three edge equations for the pixel span of each row, then steps the attributes along
// it. Edge tests use integers, so coverage is exact, while the attributes come from planes through
// the three vertices.
void HostGs::drawTriangle(const DrawState& d, const Vertex& a, const Vertex& b, const Vertex& c) {
    const Vertex* v[3] = {&a, &b, &c};
    // Twice the signed area, in 64 bits because the products can exceed an int. Zero means a
    // degenerate triangle, which would also make det zero in the plane equations.
    int64_t area = int64_t(b.x - a.x) * (c.y - a.y) - int64_t(c.x - a.x) * (b.y - a.y);
    if (area == 0)
        return;
    if (area < 0) { // make the inside positive
        // Only the pointers used for the edges are swapped. The planes and the flat colour still
        // refer to a, b and c in their original order.
        std::swap(v[1], v[2]);
        area = -area;
    }
    struct Edge {
        int64_t k, m0, my; // E(px, py) = k*px + m0 + my*py, inside when >= 0
    } e[3];
    for (int i = 0; i < 3; ++i) {
        const Vertex& p = *v[i];
        const Vertex& q = *v[(i + 1) % 3];
        int64_t dx = q.x - p.x, dy = q.y - p.y;
        // E(X, Y) = dx*(Y - p.y) - dy*(X - p.x), X = 16 px, Y = 16 py
        bool topLeft = (dy < 0) || (dy == 0 && dx > 0);
        e[i].k = -16 * dy;
        e[i].my = 16 * dx;
        // Pixels exactly on an edge count as inside only for top and left edges. Subtracting 1
        // turns E >= 0 into E > 0 for the others, so an edge shared by two triangles is drawn
        // once.
        e[i].m0 = -dx * p.y + dy * p.x - (topLeft ? 0 : 1);
    }
    int minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
    int minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    int py0 = std::max(int(ceilDiv(minY, 16)), d.scy0),
        py1 = std::min(int(floorDiv(maxY, 16)), d.scy1);
    int bx0 = std::max(int(ceilDiv(minX, 16)), d.scx0),
        bx1 = std::min(int(floorDiv(maxX, 16)), d.scx1);
    if (py0 > py1 || bx0 > bx1)
        return;

    // Attribute planes in pixel units: value = base + dx * gx + dy * gy, relative to vertex a.
    const double ax = a.x / 16.0, ay = a.y / 16.0;
    const double x1 = (b.x - a.x) / 16.0, y1 = (b.y - a.y) / 16.0;
    const double x2 = (c.x - a.x) / 16.0, y2 = (c.y - a.y) / 16.0;
    const double det = x1 * y2 - x2 * y1;
    struct Plane {
        double base, gx, gy;
        double at(double px, double py) const { return base + (px)*gx + (py)*gy; }
    };
    auto plane = [&](double va, double vb, double vc) {
        Plane p;
        p.base = va;
        double d1 = vb - va, d2 = vc - va;
        // Solves for the slopes along x and y that make the plane pass through all three vertex
        // values. det has the sign of the original vertex order, so the slopes are right for
        // either winding.
        p.gx = (d1 * y2 - d2 * y1) / det;
        p.gy = (d2 * x1 - d1 * x2) / det;
        return p;
    };
    enum { Z, R, G, B, A, F, S, T, Q, N };
    Plane pl[N] = {};
    pl[Z] = plane(a.z, b.z, c.z);
    pl[F] = plane(a.f, b.f, c.f);
    if (d.iip) {
        pl[R] = plane(a.r, b.r, c.r);
        pl[G] = plane(a.g, b.g, c.g);
        pl[B] = plane(a.b, b.b, c.b);
        pl[A] = plane(a.a, b.a, c.a);
    }
    if (d.tme) {
        if (d.fst) {
            pl[S] = plane(a.u / 16.0, b.u / 16.0, c.u / 16.0);
            pl[T] = plane(a.v / 16.0, b.v / 16.0, c.v / 16.0);
        } else {
            pl[S] = plane(a.s, b.s, c.s);
            pl[T] = plane(a.t, b.t, c.t);
            pl[Q] = plane(a.q, b.q, c.q);
        }
    }
    // The shift counts are replaced by 0 without texturing, because setupDraw does not fill in tw
    // and th then.
    const float tw = float(1 << (d.tme ? d.tw : 0)), th = float(1 << (d.tme ? d.th : 0));
    const bool stq = d.tme && !d.fst, uvm = d.tme && d.fst;
    // Per row the planes give the values at the first pixel; along the row they step in
    // fixed point (16 fraction bits), or in single floats for S, T and Q.
    const int64_t zStep = toI64(pl[Z].gx * 65536.0);
    const int32_t cStep[4] = {
        d.iip ? toInt(pl[R].gx * 65536.0) : 0, d.iip ? toInt(pl[G].gx * 65536.0) : 0,
        d.iip ? toInt(pl[B].gx * 65536.0) : 0, d.iip ? toInt(pl[A].gx * 65536.0) : 0};
    const int32_t fStep = d.fge ? toInt(pl[F].gx * 65536.0) : 0;
    // The factor is 256 * 65536: units of 1/256 texel with 16 more fraction bits, so shifting
    // right by 16 later gives u8 directly.
    const int64_t uStep = uvm ? toI64(pl[S].gx * 16777216.0) : 0;
    const int64_t vStep = uvm ? toI64(pl[T].gx * 16777216.0) : 0;
    const float sStep = stq ? float(pl[S].gx) : 0, tStep = stq ? float(pl[T].gx) : 0;
    const float qStep = stq ? float(pl[Q].gx) : 0;
    for (int py = py0; py <= py1; ++py) {
        int64_t lo = bx0, hi = bx1;
        for (int i = 0; i < 3 && lo <= hi; ++i) {
            // Finds the covered span by solving k*px + m >= 0 rather than testing pixels. With k =
            // 16 and m = -40 the first pixel inside is 3. A zero k means a horizontal edge, which
            // keeps or rejects the whole row.
            int64_t m = e[i].m0 + e[i].my * py;
            if (e[i].k > 0)
                lo = std::max(lo, ceilDiv(-m, e[i].k));
            else if (e[i].k < 0)
                hi = std::min(hi, floorDiv(m, -e[i].k));
            else if (m < 0)
                hi = lo - 1;
        }
        if (lo > hi)
            continue;
        const double ry = py - ay, rx = double(lo) - ax;
        int64_t z = toI64(pl[Z].at(rx, ry) * 65536.0);
        // Flat shading takes the colour of the third vertex, and the steps are zero in that case,
        // so it stays constant.
        int32_t col[4] = {c.r << 16, c.g << 16, c.b << 16, c.a << 16};
        if (d.iip) {
            col[0] = toInt(pl[R].at(rx, ry) * 65536.0);
            col[1] = toInt(pl[G].at(rx, ry) * 65536.0);
            col[2] = toInt(pl[B].at(rx, ry) * 65536.0);
            col[3] = toInt(pl[A].at(rx, ry) * 65536.0);
        }
        int32_t f = d.fge ? toInt(pl[F].at(rx, ry) * 65536.0) : 0;
        int64_t u = uvm ? toI64(pl[S].at(rx, ry) * 16777216.0) : 0;
        int64_t v = uvm ? toI64(pl[T].at(rx, ry) * 16777216.0) : 0;
        float s = stq ? float(pl[S].at(rx, ry)) : 0, t = stq ? float(pl[T].at(rx, ry)) : 0;
        float q = stq ? float(pl[Q].at(rx, ry)) : 0;
        for (int64_t px = lo; px <= hi; ++px) {
            // Rounding in the start value and the steps can carry depth slightly past the vertex
            // values, so it is clamped before narrowing to 32 bits.
            uint32_t zv = uint32_t(std::clamp<int64_t>(z >> 16, 0, 0xFFFFFFFFll));
            int32_t u8 = 0, v8 = 0;
            float lod = d.k;
            if (uvm) {
                // Keeps the coordinate within plus or minus 2^30, so that it fits in 32 bits with
                // room for the filter's offsets.
                u8 = int32_t(std::clamp<int64_t>(u >> 16, -(1ll << 30), 1ll << 30));
                v8 = int32_t(std::clamp<int64_t>(v >> 16, -(1ll << 30), 1ll << 30));
            } else if (stq) {
                float qq = q != 0 ? q : 1.0f;
                u8 = fix8(s / qq * tw);
                v8 = fix8(t / qq * th);
                if (d.needLod)
                    lod = lodFor(d, q);
            }
            // Interpolated colours and fog can overshoot 0 to 255 a little through rounding, so
            // they are clamped here, before shadePixel uses them.
            shadePixel(d, int(px), py, zv, clamp255(col[0] >> 16), clamp255(col[1] >> 16),
                       clamp255(col[2] >> 16), clamp255(col[3] >> 16), clamp255(f >> 16), u8, v8,
                       lod);
            z += zStep;
            for (int k = 0; k < 4; ++k)
                col[k] += cStep[k];
            f += fStep;
            u += uStep;
            v += vStep;
            s += sStep;
            t += tStep;
            q += qStep;
        }
    }
}
