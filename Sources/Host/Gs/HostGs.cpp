#include "Host/Gs/HostGs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Host/Gs/GsFast.h"
#include "Host/Kernel/HostHeap.h"

namespace {

inline uint32_t bits(uint64_t v, int lo, int n) {
    return uint32_t((v >> lo) & ((1ull << n) - 1));
}

inline uint32_t rgbOf32(uint32_t raw) {
    return (raw & 255) << 16 | (raw & 0xFF00) | ((raw >> 16) & 255);
}
inline uint32_t rgbOf16(uint32_t raw) {
    return (raw & 31) << 19 | (raw & 0x3E0) << 6 | (raw & 0x7C00) >> 7;
}
inline uint8_t alphaOf16(uint32_t raw) {
    return uint8_t((raw >> 8) & 0x80);
}

// A straight row's pixels come a block's width at a time (8 for 32-bit, 16 for 16-bit) from
// one 64-byte strip of the block: the row's words there are pairs, 2 * half and 2 * half + 1 of
// each quarter; a 16-bit word holds pixel k and, in its high half, pixel k + 8. Reading whole
// groups avoids a column-table lookup a pixel on the frame shown every blank.
void straightGroup32(const uint32_t* strip, uint32_t half, bool c24, uint32_t* rgb,
                     uint8_t* alpha) {
    const uint32_t* pair[4] = {strip + 2 * half, strip + 4 + 2 * half, strip + 8 + 2 * half,
                               strip + 12 + 2 * half};
#if defined(__SSE2__)
    for (int k = 0; k < 2; ++k) {
        const __m128i raw =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair[2 * k])),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair[2 * k + 1])));
        const __m128i byte = _mm_set1_epi32(255);
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(raw, byte), 16),
                                                    _mm_and_si128(raw, _mm_set1_epi32(0xFF00))),
                                       _mm_and_si128(_mm_srli_epi32(raw, 16), byte));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 4 * k), v);
    }
    if (alpha)
        for (int j = 0; j < 8; ++j)
            alpha[j] = c24 ? 0x80 : uint8_t(pair[j >> 1][j & 1] >> 24);
#else
    for (int j = 0; j < 8; ++j) {
        const uint32_t raw = pair[j >> 1][j & 1];
        rgb[j] = rgbOf32(raw);
        if (alpha)
            alpha[j] = c24 ? 0x80 : uint8_t(raw >> 24);
    }
#endif
}

void straightGroup16(const uint32_t* strip, uint32_t half, uint32_t* rgb, uint8_t* alpha) {
    const uint32_t* pair[4] = {strip + 2 * half, strip + 4 + 2 * half, strip + 8 + 2 * half,
                               strip + 12 + 2 * half};
#if defined(__SSE2__)
    // words of pixels 0-3 (with 8-11 above them), then 4-7 (with 12-15)
    __m128i px[4];
    for (int k = 0; k < 2; ++k) {
        const __m128i words =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair[2 * k])),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair[2 * k + 1])));
        px[k] = _mm_and_si128(words, _mm_set1_epi32(0xFFFF));
        px[k + 2] = _mm_srli_epi32(words, 16);
    }
    for (int k = 0; k < 4; ++k) {
        const __m128i raw = px[k];
        const __m128i v =
            _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(raw, _mm_set1_epi32(0x1F)), 19),
                                      _mm_slli_epi32(_mm_and_si128(raw, _mm_set1_epi32(0x3E0)), 6)),
                         _mm_srli_epi32(_mm_and_si128(raw, _mm_set1_epi32(0x7C00)), 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 4 * k), v);
    }
    if (alpha) {
        const __m128i top = _mm_set1_epi32(0x8000);
        __m128i a[4];
        for (int k = 0; k < 4; ++k)
            a[k] = _mm_srli_epi32(_mm_and_si128(px[k], top), 8);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(alpha),
            _mm_packus_epi16(_mm_packs_epi32(a[0], a[1]), _mm_packs_epi32(a[2], a[3])));
    }
#else
    for (int j = 0; j < 8; ++j) {
        const uint32_t raw = pair[j >> 1][j & 1];
        rgb[j] = rgbOf16(raw & 0xFFFF);
        rgb[j + 8] = rgbOf16(raw >> 16);
        if (alpha) {
            alpha[j] = alphaOf16(raw & 0xFFFF);
            alpha[j + 8] = alphaOf16(raw >> 16);
        }
    }
#endif
}

// One output pixel: circuit 1's colour (top, absent when it does not show there) over what
// lies under it, t a + b (255 - a) rounded, channel by channel.
inline uint32_t mergePixel(bool in0, uint32_t top, int a, uint32_t bottom) {
    if (!in0)
        return bottom;
    if (a == 255 || a == 0) // either side exactly
        return a ? top : bottom;
    uint32_t v = 0;
    for (int k = 0; k < 24; k += 8) {
        const int t = int((top >> k) & 255), b = int((bottom >> k) & 255);
        v |= uint32_t((t * a + b * (255 - a) + 127) / 255) << k;
    }
    return v;
}

// One output row merged: circuit 1's line (top, with its alpha; null where it shows on no
// column of the row) over circuit 2's (under; null likewise) or the background. Pixel alpha
// 0x80 stands for one, as everywhere in the synthesizer; mmod takes the fixed alpha instead.
void mergeRow(const uint32_t* top, const uint8_t* topA, const int* col0, const uint32_t* under,
              const int* col1, uint32_t bg, bool mmod, int alp, int width, uint32_t* out) {
    int ox = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each channel in a 16-bit lane of two pixels: t a + b (255 - a)
    // + 127 is at most 65152, and below 65535 x / 255 is (x + 1 + (x >> 8)) >> 8. Where
    // circuit 1 does not show, its colour is taken to be the one under it, which any alpha
    // leaves as it is; alpha 0 and 255 give either side exactly, as they must.
    const __m128i bgs = _mm_set1_epi32(int32_t(bg)), none = _mm_set1_epi32(-1);
    const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255),
                  k127 = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    auto choose = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    for (; ox + 4 <= width; ox += 4) {
        __m128i bottom = bgs;
        if (under)
            bottom = choose(_mm_cmpgt_epi32(load(col1 + ox), none), load(under + ox), bgs);
        if (!top) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ox), bottom);
            continue;
        }
        const __m128i t = choose(_mm_cmpgt_epi32(load(col0 + ox), none), load(top + ox), bottom);
        __m128i a16; // the four alphas in the low 16-bit lanes
        if (mmod) {
            a16 = _mm_set1_epi16(int16_t(alp));
        } else {
            int32_t four;
            std::memcpy(&four, topA + ox, 4);
            const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
            a16 = _mm_min_epi16(_mm_add_epi16(a, a), k255);
        }
        const __m128i pairs = _mm_unpacklo_epi16(a16, a16);
        const __m128i aLo = _mm_unpacklo_epi32(pairs, pairs),
                      aHi = _mm_unpackhi_epi32(pairs, pairs);
        auto half = [&](__m128i tt, __m128i bb, __m128i aa) {
            const __m128i x =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(tt, aa),
                                            _mm_mullo_epi16(bb, _mm_sub_epi16(k255, aa))),
                              k127);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
        };
        const __m128i lo = half(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(bottom, zero), aLo);
        const __m128i hi = half(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(bottom, zero), aHi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ox), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; ox < width; ++ox) {
        const uint32_t bottom = (under && col1[ox] >= 0) ? under[ox] : bg;
        const bool in0 = top && col0[ox] >= 0;
        out[ox] =
            mergePixel(in0, in0 ? top[ox] : 0, mmod ? alp : std::min(255, topA[ox] * 2), bottom);
    }
}

// One output row of a display circuit: each column's pixel as 0xRRGGBB and its alpha
// (0x80 for one; not kept when alpha is null), where cols[ox] >= 0; the format's case is
// chosen once a row. Straight: the columns run on one by one from cols[0], none missing (the
// usual full-width display).
void displayLine(const GsMemory& mem, uint32_t psm, uint32_t fbp, uint32_t fbw, uint32_t dbx,
                 uint32_t y, const int* cols, int width, bool straight, uint32_t* rgb,
                 uint8_t* alpha) {
    const uint32_t* words = mem.words();
    const uint16_t* halves = reinterpret_cast<const uint16_t*>(words);
    GsRowAddr ra;
    const bool known = gsRowAddr(psm, fbp, fbw, y, ra);
    // Every column through one(ox, x); a straight row's whole groups of `group` pixels through
    // whole(ox, address of the group's first). The columns wrap at 2048, a multiple of the
    // group: groups never straddle it.
    auto eachColumn = [&](uint32_t group, auto one, auto whole) {
        if (!straight) {
            for (int ox = 0; ox < width; ++ox)
                if (cols[ox] >= 0)
                    one(ox, dbx + uint32_t(cols[ox]));
            return;
        }
        const uint32_t x0 = dbx + uint32_t(cols[0]);
        int ox = 0;
        for (; ox < width && ((x0 + uint32_t(ox)) & (group - 1)) != 0; ++ox)
            one(ox, x0 + uint32_t(ox));
        for (; width - ox >= int(group); ox += int(group))
            whole(ox, ra.at(x0 + uint32_t(ox)));
        for (; ox < width; ++ox)
            one(ox, x0 + uint32_t(ox));
    };
    switch (known ? psm : ~0u) {
        case GS_PSMCT32:
        case GS_PSMCT24: {
            const bool c24 = psm == GS_PSMCT24;
            eachColumn(
                8,
                [&](int ox, uint32_t x) {
                    const uint32_t raw = words[ra.at(x)];
                    rgb[ox] = rgbOf32(raw);
                    if (alpha)
                        alpha[ox] = c24 ? 0x80 : uint8_t(raw >> 24);
                },
                [&](int ox, uint32_t at) {
                    straightGroup32(words + (at & ~15u), y & 1, c24, rgb + ox,
                                    alpha ? alpha + ox : nullptr);
                });
            return;
        }
        case GS_PSMCT16:
        case GS_PSMCT16S:
            eachColumn(
                16,
                [&](int ox, uint32_t x) {
                    const uint32_t raw = halves[ra.at(x)];
                    rgb[ox] = rgbOf16(raw);
                    if (alpha)
                        alpha[ox] = alphaOf16(raw);
                },
                [&](int ox, uint32_t at) {
                    straightGroup16(words + (at & ~31u) / 2, y & 1, rgb + ox,
                                    alpha ? alpha + ox : nullptr);
                });
            return;
        default: // the raw value, taken as 32-bit colour
            for (int ox = 0; ox < width; ++ox) {
                if (cols[ox] < 0)
                    continue;
                const uint32_t raw = mem.read(psm, fbp, fbw, dbx + uint32_t(cols[ox]), y);
                rgb[ox] = rgbOf32(raw);
                if (alpha)
                    alpha[ox] = uint8_t(raw >> 24);
            }
            return;
    }
}

} // namespace

HostGs::HostGs() {
    HostHeapScope host; // the GS outlives every game pool
    reset();
    fast_ = std::make_unique<GsFast>(*this);
    if (const char* n = std::getenv("DV_GS_THREADS"))
        fast_->setThreads(std::atoi(n));
}
HostGs::~HostGs() = default;

void HostGs::finishDrawing() const {
    HostHeapScope host;
    fast_->finish();
}

GsMemory& HostGs::memory() {
    HostHeapScope host;
    fast_->finish();
    gsfast::PageMask all;
    all.setAll();
    fast_->beforeWrite(all);
    return mem_;
}

const GsMemory& HostGs::memory() const {
    finishDrawing();
    return mem_;
}

void HostGs::setReferenceRasteriser(bool on) {
    // the reference draws without telling the texture cache
    memory();
    reference_ = on;
}

void HostGs::setThreads(int n) {
    HostHeapScope host;
    fast_->setThreads(n);
}

int HostGs::defaultThreads() {
    return GsFast::defaultThreads();
}

int HostGs::threads() const {
    return fast_->threads();
}

void HostGs::setVectorSpans(bool on) {
    HostHeapScope host;
    fast_->setVectorSpans(on);
}

bool HostGs::vectorSpans() const {
    return fast_->vectorSpans();
}

uint64_t HostGs::texturesDecoded() const {
    return fast_->texturesDecoded();
}

void HostGs::drawPrim() {
    if (reference_) {
        referenceDrawPrim();
        return;
    }
    fast_->draw(int(bits(regs_[GS_PRIM], 0, 3)), queue_.data());
}

void HostGs::reset() {
    regs_.fill(0);
    priv_.fill(0);
    clut_.fill(0);
    cbp0_ = cbp1_ = 0;
    cur_ = Vertex{};
    cur_.q = 1.0f;
    queued_ = 0;
    trx_ = Transfer{};
    regs_[GS_PRMODECONT] = 1;
    // Revision and id the console reports.
    priv_[privIndex(GS_CSR)] = 0x551Bull << 16;
    if (fast_)
        fast_->stateChanged();
}

void HostGs::setVsyncHook(VsyncHook hook, void* user) {
    hook_ = hook;
    hookUser_ = user;
}

int HostGs::privIndex(uint32_t offset) {
    if (offset & 15)
        return -1;
    if (offset < 0x0100)
        return int(offset >> 4);
    if (offset >= 0x1000 && offset < 0x1100)
        return 16 + int((offset - 0x1000) >> 4);
    return -1;
}

void HostGs::writePriv(uint32_t offset, uint64_t value) {
    int i = privIndex(offset);
    if (i < 0)
        return;
    if (offset == GS_CSR) {
        uint64_t& csr = priv_[i];
        csr &= ~(value & 0x1F); // writing 1 clears an event flag
        if (value & (1u << 9)) {
            uint64_t keep = csr & ~uint64_t(0x1F);
            reset();
            priv_[i] = keep;
        }
        return;
    }
    priv_[i] = value;
}

uint64_t HostGs::readPriv(uint32_t offset) {
    int i = privIndex(offset);
    return i < 0 ? 0 : priv_[i];
}

void HostGs::vsync() {
    // What the frame queued is drawn while the next one is made; whatever reads it waits.
    {
        HostHeapScope host;
        fast_->flush();
    }
    ++vsyncs_;
    uint64_t& csr = priv_[privIndex(GS_CSR)];
    csr |= kGsCsrVsync;
    csr ^= kGsCsrField;
    if (hook_)
        hook_(*this, hookUser_);
}

void HostGs::writeReg(int, uint8_t reg, uint64_t value) {
    if (reg >= regs_.size())
        return;
    HostHeapScope host;
    switch (reg) {
        case GS_PRIM:
            regs_[reg] = value;
            queued_ = 0;
            fast_->stateChanged();
            return;
        case GS_RGBAQ: {
            cur_.r = uint8_t(value);
            cur_.g = uint8_t(value >> 8);
            cur_.b = uint8_t(value >> 16);
            cur_.a = uint8_t(value >> 24);
            uint32_t q = uint32_t(value >> 32);
            std::memcpy(&cur_.q, &q, 4);
            break;
        }
        case GS_ST: {
            uint32_t s = uint32_t(value), t = uint32_t(value >> 32);
            std::memcpy(&cur_.s, &s, 4);
            std::memcpy(&cur_.t, &t, 4);
            break;
        }
        case GS_UV:
            cur_.u = int32_t(bits(value, 0, 14));
            cur_.v = int32_t(bits(value, 16, 14));
            break;
        case GS_FOG:
            cur_.f = uint8_t(value >> 56);
            break;
        case GS_XYZF2:
        case GS_XYZF3:
        case GS_XYZ2:
        case GS_XYZ3:
            regs_[reg] = value;
            kick(value, reg == GS_XYZF2 || reg == GS_XYZF3, reg == GS_XYZF2 || reg == GS_XYZ2);
            return;
        case GS_TEX0_1:
        case GS_TEX0_2:
            regs_[reg] = value;
            fast_->stateChanged();
            loadClut(value);
            return;
        case GS_TEX2_1:
        case GS_TEX2_2: {
            // TEX2 replaces the format and palette fields of TEX0 of its context.
            uint8_t t0 = reg == GS_TEX2_1 ? GS_TEX0_1 : GS_TEX0_2;
            const uint64_t mask = (0x3Full << 20) | (0x7FFFFFFull << 37);
            regs_[t0] = (regs_[t0] & ~mask) | (value & mask);
            regs_[reg] = value;
            fast_->stateChanged();
            loadClut(regs_[t0]);
            return;
        }
        case GS_TRXDIR:
            regs_[reg] = value;
            startTransfer();
            return;
        case GS_HWREG: {
            uint8_t bytes[8];
            std::memcpy(bytes, &value, 8);
            transferBytes(bytes, 8);
            return;
        }
        case GS_SIGNAL: {
            uint64_t& sl = priv_[privIndex(GS_SIGLBLID)];
            uint32_t id = uint32_t(value), mask = uint32_t(value >> 32);
            uint32_t sig = (uint32_t(sl) & ~mask) | (id & mask);
            sl = (sl & 0xFFFFFFFF00000000ull) | sig;
            priv_[privIndex(GS_CSR)] |= kGsCsrSignal;
            break;
        }
        case GS_FINISH:
            priv_[privIndex(GS_CSR)] |= kGsCsrFinish;
            break;
        case GS_LABEL: {
            uint64_t& sl = priv_[privIndex(GS_SIGLBLID)];
            uint32_t id = uint32_t(value), mask = uint32_t(value >> 32);
            uint32_t lbl = (uint32_t(sl >> 32) & ~mask) | (id & mask);
            sl = (sl & 0xFFFFFFFFull) | (uint64_t(lbl) << 32);
            break;
        }
        default:
            fast_->stateChanged();
            break;
    }
    regs_[reg] = value;
}

void HostGs::kick(uint64_t xyz, bool withFog, bool draw) {
    uint64_t attrs = (regs_[GS_PRMODECONT] & 1) ? regs_[GS_PRIM] : regs_[GS_PRMODE];
    int ctxt = bits(attrs, 9, 1);
    uint64_t off = regs_[GS_XYOFFSET_1 + ctxt];
    Vertex v = cur_;
    v.x = int32_t(bits(xyz, 0, 16)) - int32_t(bits(off, 0, 16));
    v.y = int32_t(bits(xyz, 16, 16)) - int32_t(bits(off, 32, 16));
    if (withFog) {
        v.z = bits(xyz, 32, 24);
        v.f = uint8_t(xyz >> 56);
    } else {
        v.z = uint32_t(xyz >> 32);
    }
    queue_[queued_++] = v;
    int prim = bits(regs_[GS_PRIM], 0, 3);
    int need = 0;
    switch (prim) {
        case 0:
            need = 1;
            break;
        case 1:
        case 2:
        case 6:
            need = 2;
            break;
        case 3:
        case 4:
        case 5:
            need = 3;
            break;
        default:
            queued_ = 0; // reserved primitive: nothing is drawn
            return;
    }
    if (queued_ < need)
        return;
    if (draw)
        drawPrim();
    switch (prim) {
        case 2: // line strip keeps the last vertex
            queue_[0] = queue_[1];
            queued_ = 1;
            break;
        case 4: // triangle strip keeps the last two
            queue_[0] = queue_[1];
            queue_[1] = queue_[2];
            queued_ = 2;
            break;
        case 5: // fan keeps the first and the last
            queue_[1] = queue_[2];
            queued_ = 2;
            break;
        default:
            queued_ = 0;
            break;
    }
}

// ---- Transfers -------------------------------------------------------------------------

void HostGs::startTransfer() {
    uint64_t buf = regs_[GS_BITBLTBUF], pos = regs_[GS_TRXPOS], reg = regs_[GS_TRXREG];
    trx_ = Transfer{};
    trx_.dir = int(regs_[GS_TRXDIR] & 3);
    trx_.w = bits(reg, 0, 12);
    trx_.h = bits(reg, 32, 12);
    if (trx_.dir == 0) {
        trx_.bp = bits(buf, 32, 14);
        trx_.bw = bits(buf, 48, 6);
        trx_.psm = bits(buf, 56, 6);
        trx_.sx = bits(pos, 32, 11);
        trx_.sy = bits(pos, 48, 11);
    } else if (trx_.dir == 1) {
        trx_.bp = bits(buf, 0, 14);
        trx_.bw = bits(buf, 16, 6);
        trx_.psm = bits(buf, 24, 6);
        trx_.sx = bits(pos, 0, 11);
        trx_.sy = bits(pos, 16, 11);
    }
    if (trx_.w == 0 || trx_.h == 0 || !gsPsmValid(trx_.psm)) {
        trx_.dir = 3;
        return;
    }
    if (trx_.dir <= 1)
        fast_->setTransferArea(trx_.psm, trx_.bp, trx_.bw, trx_.sx, trx_.sy, trx_.w, trx_.h);
    if (trx_.dir == 2) {
        localToLocal();
        trx_.dir = 3;
    }
}

namespace {

// Past n pixels of the transfer's row (no further than its end).
template <class Transfer> void advanceTransfer(Transfer& t, uint32_t n) {
    t.x += n;
    if (t.x == t.w) {
        t.x = 0;
        if (++t.y == t.h)
            t.dir = 3; // done; later data is dropped
    }
}

} // namespace

bool HostGs::putTransferPixel(uint32_t value) {
    const int bits = gsPsmTransferBits(trx_.psm);
    const uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
    const uint32_t x = trx_.sx + trx_.x, y = trx_.sy + trx_.y;
    const bool changed = mem_.read(trx_.psm, trx_.bp, trx_.bw, x, y) != (value & mask);
    if (changed)
        mem_.write(trx_.psm, trx_.bp, trx_.bw, x, y, value);
    advanceTransfer(trx_, 1);
    return changed;
}

void HostGs::transferBytes(const uint8_t* bytes, uint32_t count) {
    if (trx_.dir != 0)
        return;
    // Games send the same texels into the same place frame after frame: the decoded textures
    // are retired only when the memory really changes.
    fast_->beforeTransferRead();
    bool changed = false;
    int bpp = gsPsmTransferBits(trx_.psm);
    if (bpp == 4) {
        for (uint32_t i = 0; i < count && trx_.dir == 0; ++i) {
            changed |= putTransferPixel(bytes[i] & 15);
            if (trx_.dir == 0)
                changed |= putTransferPixel(bytes[i] >> 4);
        }
    } else {
        const uint32_t size = uint32_t(bpp / 8);
        for (uint32_t i = 0; i < count && trx_.dir == 0; ++i) {
            // whole pixels up to the row's end go in one run; a pixel split across writes is
            // gathered byte by byte
            if (trx_.carried == 0 && count - i >= size) {
                const uint32_t n = std::min((count - i) / size, trx_.w - trx_.x);
                if (mem_.writeRun(trx_.psm, trx_.bp, trx_.bw, trx_.sx + trx_.x, trx_.sy + trx_.y,
                                  bytes + i, n, &changed)) {
                    advanceTransfer(trx_, n);
                    i += n * size - 1;
                    continue;
                }
            }
            trx_.carry[trx_.carried++] = bytes[i];
            if (uint32_t(trx_.carried) == size) {
                uint32_t v = 0;
                for (int k = int(size) - 1; k >= 0; --k)
                    v = (v << 8) | trx_.carry[k];
                trx_.carried = 0;
                changed |= putTransferPixel(v);
            }
        }
    }
    if (changed)
        fast_->transferChanged();
}

void HostGs::writeImage(int, const uint64_t* data, uint32_t qwc) {
    HostHeapScope host;
    transferBytes(reinterpret_cast<const uint8_t*>(data), qwc * 16);
}

uint32_t HostGs::readImage(uint64_t* data, uint32_t qwc) {
    if (trx_.dir != 1 || qwc == 0)
        return 0;
    HostHeapScope host;
    fast_->beforeTransferRead();
    uint8_t* out = reinterpret_cast<uint8_t*>(data);
    const uint32_t cap = qwc * 16;
    uint32_t n = 0;
    int bpp = gsPsmTransferBits(trx_.psm);
    auto next = [&]() {
        uint32_t v = mem_.read(trx_.psm, trx_.bp, trx_.bw, trx_.sx + trx_.x, trx_.sy + trx_.y);
        if (++trx_.x == trx_.w) {
            trx_.x = 0;
            if (++trx_.y == trx_.h)
                trx_.dir = 3;
        }
        return v;
    };
    while (trx_.dir == 1 && n < cap) {
        if (bpp == 4) {
            uint32_t lo = next();
            uint32_t hi = trx_.dir == 1 ? next() : 0;
            out[n++] = uint8_t(lo | (hi << 4));
            continue;
        }
        uint32_t v = next();
        for (int k = 0; k < bpp / 8; ++k) {
            // a pixel that straddles the end of the caller's buffer is cut there
            if (n < cap)
                out[n++] = uint8_t(v >> (8 * k));
        }
    }
    uint32_t written = (n + 15) / 16;
    std::memset(out + n, 0, written * 16 - n);
    return written;
}

void HostGs::localToLocal() {
    uint64_t buf = regs_[GS_BITBLTBUF], pos = regs_[GS_TRXPOS];
    uint32_t sbp = bits(buf, 0, 14), sbw = bits(buf, 16, 6), spsm = bits(buf, 24, 6);
    uint32_t dbp = bits(buf, 32, 14), dbw = bits(buf, 48, 6), dpsm = bits(buf, 56, 6);
    uint32_t ssx = bits(pos, 0, 11), ssy = bits(pos, 16, 11);
    uint32_t dsx = bits(pos, 32, 11), dsy = bits(pos, 48, 11);
    uint32_t dir = bits(pos, 59, 2);
    if (!gsPsmValid(dpsm))
        return;
    fast_->beforeRead(gsfast::rectPages(spsm, sbp, sbw, ssx, ssy, trx_.w, trx_.h));
    fast_->beforeWrite(gsfast::rectPages(dpsm, dbp, dbw, dsx, dsy, trx_.w, trx_.h));
    // The direction bits order the copy so that overlapping areas copy as intended.
    for (uint32_t j = 0; j < trx_.h; ++j) {
        uint32_t y = (dir & 2) ? trx_.h - 1 - j : j;
        for (uint32_t i = 0; i < trx_.w; ++i) {
            uint32_t x = (dir & 1) ? trx_.w - 1 - i : i;
            uint32_t v = mem_.read(spsm, sbp, sbw, ssx + x, ssy + y);
            mem_.write(dpsm, dbp, dbw, dsx + x, dsy + y, v);
        }
    }
}

// ---- CLUT ------------------------------------------------------------------------------

void HostGs::loadClut(uint64_t tex0) {
    uint32_t cld = bits(tex0, 61, 3);
    uint32_t cbp = bits(tex0, 37, 14);
    switch (cld) {
        case 0:
            return;
        case 1:
            break;
        case 2:
            cbp0_ = cbp;
            break;
        case 3:
            cbp1_ = cbp;
            break;
        case 4:
            if (cbp == cbp0_)
                return;
            cbp0_ = cbp;
            break;
        case 5:
            if (cbp == cbp1_)
                return;
            cbp1_ = cbp;
            break;
        default:
            return;
    }
    uint32_t psm = bits(tex0, 20, 6);
    int entries = 0;
    if (psm == GS_PSMT8 || psm == GS_PSMT8H)
        entries = 256;
    else if (psm == GS_PSMT4 || psm == GS_PSMT4HL || psm == GS_PSMT4HH)
        entries = 16;
    if (!entries)
        return;
    uint32_t cpsm = bits(tex0, 51, 4);
    bool csm2 = bits(tex0, 55, 1);
    uint32_t csa = bits(tex0, 56, 5);
    bool c16 = cpsm == GS_PSMCT16 || cpsm == GS_PSMCT16S;
    uint32_t rpsm = c16 ? cpsm : GS_PSMCT32;
    uint64_t tc = regs_[GS_TEXCLUT];
    uint32_t off = entries == 16 ? csa * 16 : 0;
    if (csm2)
        fast_->beforeRead(gsfast::rectPages(rpsm, cbp, bits(tc, 0, 6), bits(tc, 6, 6) * 16,
                                            bits(tc, 12, 10), uint32_t(entries), 1));
    else
        fast_->beforeRead(gsfast::rectPages(rpsm, cbp, 1, 0, 0, entries == 256 ? 16 : 8,
                                            entries == 256 ? 16 : 2));
    fast_->clutChanged();
    // The buffer is read a row at a time: one row's addresses, then a column table's entry
    // for each pixel, where every entry through the generic read cost its whole swizzle.
    const uint32_t* words = mem_.words();
    const uint16_t* halves = reinterpret_cast<const uint16_t*>(words);
    auto take = [&](uint32_t i, const GsRowAddr& row, uint32_t x) {
        if (c16) {
            clut_[(off + i) & 511] = halves[row.at(x)];
        } else {
            const uint32_t v = words[row.at(x)];
            const uint32_t k = (off + i) & 255;
            clut_[k] = uint16_t(v);
            clut_[k + 256] = uint16_t(v >> 16);
        }
    };
    GsRowAddr row;
    if (csm2) {
        gsRowAddr(rpsm, cbp, bits(tc, 0, 6), bits(tc, 12, 10), row);
        const uint32_t x0 = bits(tc, 6, 6) * 16;
        for (uint32_t i = 0; i < uint32_t(entries); ++i)
            take(i, row, x0 + i);
        return;
    }
    // 16 x 16 for 256 entries, 8 x 2 for 16
    const uint32_t width = entries == 256 ? 16 : 8, height = uint32_t(entries) / width;
    for (uint32_t y = 0; y < height; ++y) {
        gsRowAddr(rpsm, cbp, 1, y, row);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t i = y * width + x;
            if (entries == 256) // the stored palette swaps bits 3 and 4 of the index
                i = (i & 0xE7) | ((i & 0x08) << 1) | ((i & 0x10) >> 1);
            take(i, row, x);
        }
    }
}

// ---- Display read-out ------------------------------------------------------------------

GsFrame HostGs::readOut() const {
    GsFrame f;
    readOut(f);
    return f;
}

void HostGs::readOut(GsFrame& f) const {
    HostHeapScope host; // the frame's pixels never come from a game pool
    uint64_t pmode = priv_[privIndex(GS_PMODE)];
    bool en[2] = {bool(pmode & 1), bool(pmode & 2)};
    if (!en[0] && !en[1]) {
        f.width = f.height = 0;
        f.pixels.clear();
        return;
    }
    uint64_t smode2 = priv_[privIndex(GS_SMODE2)];
    bool frameMode = (smode2 & 1) && (smode2 & 2); // interlaced, every other line per field
    struct Circuit {
        int dx, dy, magh, magv, w, h;
        uint32_t fbp, fbw, psm, dbx, dby;
    } c[2];
    for (int i = 0; i < 2; ++i) {
        uint64_t disp = priv_[privIndex(i ? GS_DISPLAY2 : GS_DISPLAY1)];
        uint64_t fb = priv_[privIndex(i ? GS_DISPFB2 : GS_DISPFB1)];
        c[i].dx = int(bits(disp, 0, 12));
        c[i].dy = int(bits(disp, 12, 11));
        c[i].magh = int(bits(disp, 23, 4)) + 1;
        c[i].magv = (int(bits(disp, 27, 2)) + 1) * (frameMode ? 2 : 1);
        c[i].w = (int(bits(disp, 32, 12)) + 1) / c[i].magh;
        c[i].h = (int(bits(disp, 44, 11)) + 1) / c[i].magv;
        c[i].fbp = bits(fb, 0, 9) * 32;
        c[i].fbw = bits(fb, 9, 6);
        c[i].psm = bits(fb, 15, 5);
        c[i].dbx = bits(fb, 32, 11);
        c[i].dby = bits(fb, 43, 11);
    }
    const Circuit& p = c[en[0] ? 0 : 1];
    f.width = p.w;
    f.height = p.h;
    if (f.width <= 0 || f.height <= 0) {
        f.width = f.height = 0; // magnified past the display's size: nothing to show
        f.pixels.clear();
        return;
    }
    // Only the drawing that reaches the shown buffers has to be done: the rest goes on.
    for (int i = 0; i < 2; ++i)
        if (en[i] && c[i].w > 0 && c[i].h > 0)
            fast_->beforeRead(gsfast::rectPages(c[i].psm, c[i].fbp, c[i].fbw, c[i].dbx, c[i].dby,
                                                uint32_t(c[i].w), uint32_t(c[i].h)));
    // every pixel is written below: a frame of the same size is reused as it stands
    f.pixels.resize(size_t(f.width) * f.height);
    bool mmod = pmode & (1u << 5), slbg = pmode & (1u << 7);
    int alp = int(bits(pmode, 8, 8));
    uint64_t bg = priv_[privIndex(GS_BGCOLOR)];
    int bgc[3] = {int(bits(bg, 0, 8)), int(bits(bg, 8, 8)), int(bits(bg, 16, 8))};
    // Which buffer column and row of each circuit every output pixel shows (-1: none): the
    // divisions are done once per frame, not per pixel at every vertical blank.
    std::vector<int> cols[2], rows[2];
    for (int i = 0; i < 2; ++i) {
        cols[i].assign(size_t(f.width), -1);
        rows[i].assign(size_t(f.height), -1);
        if (!en[i])
            continue;
        for (int ox = 0; ox < f.width; ++ox) {
            const int cx = p.dx + ox * p.magh - c[i].dx;
            if (cx >= 0 && cx / c[i].magh < c[i].w)
                cols[i][size_t(ox)] = cx / c[i].magh;
        }
        for (int oy = 0; oy < f.height; ++oy) {
            const int cy = p.dy + oy * p.magv - c[i].dy;
            if (cy >= 0 && cy / c[i].magv < c[i].h)
                rows[i][size_t(oy)] = cy / c[i].magv;
        }
    }
    bool straight[2];
    for (int i = 0; i < 2; ++i) {
        straight[i] = true;
        for (int ox = 0; ox < f.width && straight[i]; ++ox)
            straight[i] = cols[i][size_t(ox)] >= 0 && cols[i][size_t(ox)] == cols[i][0] + ox;
    }
    // Each row: both circuits' pixels decoded into lines (0xRRGGBB, alpha apart), then merged.
    // The calling thread reads every row: 0.2 to 0.4 ms a frame, little more than shared among
    // the GS's threads, where on a busy machine it waited for a thread that had lost its core,
    // a millisecond and more a frame.
    struct Rows {
        const GsMemory& mem;
        GsFrame& f;
        const Circuit* c;
        const std::vector<int>* cols;
        const std::vector<int>* rows;
        const bool* straight;
        bool opaque, slbg, mmod;
        int alp;
        uint32_t bgRgb;
        std::vector<uint32_t> rgb;  // circuit 1's line, then circuit 2's
        std::vector<uint8_t> alpha; // the same for alpha
        void row(int oy) {
            const size_t w = size_t(f.width);
            uint32_t* lineRgb[2] = {&rgb[0], &rgb[w]};
            uint8_t* lineA[2] = {&alpha[0], &alpha[w]};
            uint32_t* out = &f.pixels[size_t(oy) * w];
            if (opaque && rows[0][size_t(oy)] >= 0) {
                // circuit 1 is all that shows on this row: its pixels go straight into the frame
                displayLine(mem, c[0].psm, c[0].fbp, c[0].fbw, c[0].dbx,
                            c[0].dby + uint32_t(rows[0][size_t(oy)]), cols[0].data(), f.width,
                            straight[0], out, nullptr);
                return;
            }
            bool have[2];
            for (int i = 0; i < 2; ++i) {
                const int row = rows[i][size_t(oy)];
                // circuit 2 is never seen with the background chosen, nor under an opaque
                // circuit 1
                have[i] = row >= 0 && (i == 0 || (!slbg && !(opaque && have[0])));
                if (have[i])
                    displayLine(mem, c[i].psm, c[i].fbp, c[i].fbw, c[i].dbx,
                                c[i].dby + uint32_t(row), cols[i].data(), f.width, straight[i],
                                lineRgb[i], lineA[i]);
            }
            mergeRow(have[0] ? lineRgb[0] : nullptr, lineA[0], cols[0].data(),
                     have[1] ? lineRgb[1] : nullptr, cols[1].data(), bgRgb, mmod, alp, f.width,
                     out);
        }
    };
    // circuit 1 opaque over every column: nothing under it shows
    const bool opaque =
        mmod && alp == 255 && std::find(cols[0].begin(), cols[0].end(), -1) == cols[0].end();
    Rows reader{mem_,
                f,
                c,
                cols,
                rows,
                straight,
                opaque,
                slbg,
                mmod,
                alp,
                uint32_t(bgc[0] << 16 | bgc[1] << 8 | bgc[2]),
                std::vector<uint32_t>(2 * size_t(f.width)),
                std::vector<uint8_t>(2 * size_t(f.width))};
    for (int oy = 0; oy < f.height; ++oy)
        reader.row(oy);
}
