#pragma once
// The fast rasteriser. It draws exactly the memory the reference rasteriser (GsDraw.cpp)
// draws: the same attribute planes and the same fixed-point stepping, but with floors done
// without libm, stepped edge and texel divisions, per-row addresses, textures decoded once
// into a cache, and a chain of span stages chosen when the drawing state changes.
//
// Primitives are queued and drawn in batches. A batch is drawn on several threads by bands of
// rows; each pixel belongs to one band and is drawn in primitive order, so the memory never
// depends on the thread count. Anything a batch cannot draw that way (lines, formats without a
// fast routine, frame and depth sharing memory, a texture read from where the primitive
// draws) is drawn by the reference rasteriser after the queue is drawn.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Host/Gs/GsDrawState.h"
#include "Host/Gs/GsMemory.h"
#include "Host/Gs/HostGs.h"

namespace gsfast {

// Floor of a double strictly inside the int range.
inline int floorSmall(double v) {
    int i = int(v);
    return i - (double(i) > v);
}

// The reference's clamped floors, without libm. Exact for every input.
inline int toInt(double v) {
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return floorSmall(v);
}

inline int64_t toI64(double v) {
    if (!(v > -4e18))
        return INT64_C(-4000000000000000000);
    if (v > 4e18)
        return INT64_C(4000000000000000000);
    if (v > -2147483648.0 && v < 2147483648.0)
        return floorSmall(v);
    // |v| >= 2^31: its unit in the last place is at least 2^-21, so both halves are exact
    int hi = floorSmall(v / 4294967296.0);
    double lo = v - double(hi) * 4294967296.0 - 2147483648.0;
    return int64_t(hi) * 4294967296ll + (int64_t(floorSmall(lo)) + 2147483648ll);
}

inline int32_t fix8(double texels) {
    return toInt(texels * 256.0);
}

// fix8 of a float, in single precision: x * 256 is exact there.
inline int32_t fix8f(float x) {
    if (!(x > -3906250.0f))
        return -1000000000;
    if (x > 3906250.0f)
        return 1000000000;
    float y = x * 256.0f;
    int i = int(y);
    return i - (float(i) > y);
}

// Pages of 8 KB, one bit each.
struct PageMask {
    std::array<uint64_t, 8> w{};
    void setAll() { w.fill(~0ull); }
    void add(const PageMask& o) {
        for (int i = 0; i < 8; ++i)
            w[i] |= o.w[i];
    }
    bool meets(const PageMask& o) const {
        for (int i = 0; i < 8; ++i)
            if (w[i] & o.w[i])
                return true;
        return false;
    }
    bool empty() const {
        for (uint64_t v : w)
            if (v)
                return false;
        return true;
    }
};

// The blocks (mod 16384) that rows y0..y1 and columns x0..x1 of a buffer take. ok is false
// when two of those pixels could share memory (the buffer wraps or is narrower than x1).
struct BlockRange {
    uint32_t start = 0, len = 0;
    bool ok = false;
    PageMask pages() const;
    bool meets(const BlockRange& o) const;
};
BlockRange blockRange(uint32_t psm, uint32_t bp, uint32_t bw, int x0, int y0, int x1, int y1);

// Pages a rectangle of a buffer touches (all of them for an unknown format).
PageMask footprint(uint32_t psm, uint32_t bp, uint32_t bw, int x0, int y0, int x1, int y1);
// Pages a transfer rectangle touches; coordinates wrap at 2048 as the addresses do.
PageMask rectPages(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
                   uint32_t h);

constexpr int kChunk = 64;

// The per-pixel values of up to kChunk pixels of one row, passed from stage to stage.
struct Chunk {
    int x0, y, n, count;
    uint32_t z[kChunk];
    uint32_t rgba[kChunk];
    uint8_t fog[kChunk];
    int32_t u[kChunk], v[kChunk];
    float lod[kChunk];
    uint32_t tex[kChunk];
    uint8_t list[kChunk]; // pixels still drawn, after the depth test
};

// Filter and levels when the level of detail is the same for the whole primitive.
struct Sampling {
    bool linear = false;
    int level0 = 0, level1 = -1, levelW = 0;
};

// One mip level as the cache decoded it.
struct TexLevel {
    const uint32_t* rgba = nullptr; // direct formats, as red | green << 8 | blue << 16 | a << 24
    const uint8_t* idx = nullptr;   // indexed formats
    int stride = 0;
    int au = 0, ou = 0, lu = 0, hu = 0; // u wraps to min(max((u & au) | ou, lu), hu)
    int av = 0, ov = 0, lv = 0, hv = 0;
};

// Attributes stepped along a triangle's row, as the reference steps them.
struct TriStep {
    int64_t z, zStep;
    int32_t col[4], cStep[4];
    int32_t f, fStep;
    int64_t u, v, uStep, vStep;
    float s, t, q, sStep, tStep, qStep;
};

struct FState;
using TriInterpFn = void (*)(const FState&, TriStep&, Chunk&);
using ZTestFn = void (*)(const FState&, Chunk&, const GsRowAddr&, const uint32_t* mem);
using SampleFn = void (*)(const FState&, const Sampling&, Chunk&);
using CombineFn = void (*)(const FState&, Chunk&);
using OutputFn = void (*)(const FState&, Chunk&, const GsRowAddr&, const GsRowAddr&, uint32_t* mem);

struct FState {
    HostGs::DrawState d;
    uint32_t clutVersion = 0, cacheEpoch = 0;
    bool fast = false;    // false: the reference draws primitives in this state
    bool nothing = false; // no pixel can change
    bool zTouched = false;
    bool perPixelLod = false;
    bool indexed = false;
    uint32_t zmax = 0;
    float tw = 1, th = 1;
    PageMask texPages;
    int levels = 0;
    TexLevel level[7];
    uint32_t pal[256];
    uint8_t alphaPass[256];
    uint32_t fbmask16 = 0; // FBMSK in the 16-bit layout
    TriInterpFn triInterp = nullptr;
    ZTestFn ztest = nullptr;
    SampleFn sample[2][2] = {}; // [linear][trilinear]
    SampleFn sampleLod = nullptr;
    CombineFn combine = nullptr;
    OutputFn output = nullptr;
};

struct Prim {
    uint32_t state;
    uint8_t kind; // 0 triangle, 1 sprite, 2 point
    int y0, y1;   // rows it may draw, inside the scissor
    Sampling smp;
    HostGs::Vertex v[3];
};

class TexCache;

// Chooses the span stages for a state whose fields are filled in.
void selectStages(FState& s);
// The reference's filter and level choice for a level of detail, and its level of detail.
Sampling samplingFor(const HostGs::DrawState& d, float lod);
float lodOf(const HostGs::DrawState& d, float q);

} // namespace gsfast

class GsFast {
public:
    explicit GsFast(HostGs& gs);
    ~GsFast();
    GsFast(const GsFast&) = delete;
    GsFast& operator=(const GsFast&) = delete;

    // 0: every core.
    void setThreads(int n);
    int threads() const { return threads_; }

    // The drawing registers changed.
    void stateChanged() { stateDirty_ = true; }
    // The CLUT buffer was reloaded.
    void clutChanged() {
        ++clutVersion_;
        stateDirty_ = true;
    }
    // Draws (or queues) the primitive in the GS's vertex queue.
    void draw(int prim, const HostGs::Vertex* q);
    // Draws everything queued.
    void flush();
    // Memory in these pages is about to be read by something other than drawing.
    void beforeRead(const gsfast::PageMask& pages);
    // The rectangle of the transfer that starts; then its reads and writes.
    void setTransferArea(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h) {
        transferPages_ = gsfast::rectPages(psm, bp, bw, x, y, w, h);
    }
    void beforeTransferRead() { beforeRead(transferPages_); }
    void beforeTransferWrite() { beforeWrite(transferPages_); }
    // ... or written: queued drawing there finishes first and decoded textures are dropped.
    void beforeWrite(const gsfast::PageMask& pages);

private:
    bool buildState(gsfast::FState& s);
    void referenceDraw(int prim, const HostGs::Vertex* q, const gsfast::PageMask& footprint);
    void drawPrim(const gsfast::Prim& p, int ry0, int ry1, int worker);
    void drawTriangle(const gsfast::FState& s, const gsfast::Prim& p, int ry0, int ry1);
    void drawSprite(const gsfast::FState& s, const gsfast::Prim& p, int ry0, int ry1, int worker);
    void drawPoint(const gsfast::FState& s, const gsfast::Prim& p);
    void runRow(const gsfast::FState& s, const gsfast::Sampling& smp, gsfast::Chunk& c,
                bool perPixelLod, const GsRowAddr& fr, const GsRowAddr& zr) const;
    void drawBands(int worker);
    void workerMain(int worker, uint64_t seen);
    void invalidate(const gsfast::PageMask& pages);

    HostGs& gs_;
    std::unique_ptr<gsfast::TexCache> cache_;
    std::vector<gsfast::FState> states_;
    std::vector<gsfast::Prim> prims_;
    bool stateDirty_ = true;
    uint32_t clutVersion_ = 0, cacheEpoch_ = 0;

    // the batch: one frame and depth buffer, drawn by bands
    static constexpr int kBandShift = 4;
    static constexpr int kBands = 2048 >> kBandShift;
    std::vector<uint32_t> bins_[kBands];
    uint32_t batchKey_[5] = {};
    bool batchZ_ = false;
    int ux0_ = 0, uy0_ = 0, ux1_ = -1, uy1_ = -1; // union of the primitives' boxes
    gsfast::PageMask dirty_;                      // where the batch draws
    gsfast::PageMask batchTex_;                   // textures the batch samples
    gsfast::PageMask transferPages_;
    int64_t batchArea_ = 0;
    uint64_t batchStamp_ = 0; // batches drawn so far

    // workers
    int threads_ = 1;
    std::vector<std::thread> pool_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    uint64_t generation_ = 0;
    int running_ = 0;
    bool quit_ = false;
    std::vector<int> bandList_;
    std::atomic<int> nextBand_{0};
    std::vector<std::unique_ptr<int32_t[]>> rowScratch_; // one sprite row of u per worker

    friend class HostGs;
};
