#pragma once
// The fast rasteriser. It draws exactly the memory the reference rasteriser (GsDraw.cpp)
// draws: the same attribute planes and the same fixed-point stepping, with stepped edge and
// texel divisions, per-row addresses, textures decoded once into a cache, and a chain of span
// stages chosen when the drawing state changes. The stages step four pixels at a time with
// SSE2 where the machine has it and one at a time otherwise, to the same bits.
//
// Primitives are queued and drawn in batches. A batch is drawn on several threads by bands of
// rows; each pixel belongs to one band and is drawn in primitive order, so the memory never
// depends on the thread count. With worker threads a batch is handed to them and the caller
// goes on queueing the next. Two batches may be handed out at once: a worker with no band of
// the older left takes one of the newer, and draws it once the older's same band is drawn,
// so no worker waits for the older's last bands. Whatever reads or writes memory a handed-out
// batch draws (transfers, palette loads, texture decoding, the display read-out, the
// reference) waits for it, and a caller that waits draws bands of it too. Anything a batch cannot
// draw that way (lines, formats without a fast routine, frame and depth sharing memory, a texture
// read from where the primitive draws) is drawn by the reference rasteriser after the queue is
// drawn.

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Host/Gs/GsDrawState.h"
#include "Host/Gs/GsMemory.h"
#include "Host/Gs/HostGs.h"

namespace gsfast {

// The reference's toInt(v * 2^shift) and toI64(v * 2^shift): the scale is exact, so the
// floors and clamps are the reference's own. Inside the clamps the value fits the integer, so
// the floor is its truncation less one where that rounded up: std::floor is a library call
// where the machine has no rounding instruction, and these run for every row of a triangle.
// Past 2^53 every double is whole and converts back exactly.
inline int32_t toIntScaled(double v, int shift) {
    const double x = v * double(int64_t(1) << shift);
    if (!(x > -1e9))
        return -1000000000;
    if (x > 1e9)
        return 1000000000;
    const int32_t t = int32_t(x);
    return t - int32_t(double(t) > x);
}
inline int64_t toI64Scaled(double v, int shift) {
    const double x = v * double(int64_t(1) << shift);
    if (!(x > -4e18))
        return INT64_C(-4000000000000000000);
    if (x > 4e18)
        return INT64_C(4000000000000000000);
    const int64_t t = int64_t(x);
    return t - int64_t(double(t) > x);
}

// Texel coordinate to 1/256 texel, as the reference's fix8.
inline int32_t fix8(double texels) {
    return toIntScaled(texels, 8);
}

// floor(v[i] * 2^shift) clamped to +-1e9 (NaN: -1e9), four at a time: the texel coordinates of
// perspective spans, s / q times the power-of-two size in 1/256 texel. shift < 63.
void floorScaled4(const float* v, int shift, int32_t* out, bool vector);
// The bilinear filter of four pixels (t[k][i]: pixel i's top-left, top-right, bottom-left and
// bottom-right texels; weights in 1/256), by the four-pixel form or the one-pixel one.
void bilinear4(const uint32_t (&t)[4][4], const int32_t* wu, const int32_t* wv, uint32_t* out,
               bool vector);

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

// The texels [first, last] of one axis that coordinates c0..c1 (1/256 texel) may sample,
// nearest or bilinear, once the wrap (CLAMP's mode 0 to 2 with its size and bounds) has placed
// them; false when the wrap scatters them, or when they reach past 2047, where memory
// coordinates wrap and page footprints no longer follow them.
bool sampledAxis(int64_t c0, int64_t c1, int size, int mode, int lo, int hi, int& first, int& last);
// A rectangle of texels, bounds included.
struct TexelBox {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool holds(const TexelBox& o) const {
        return o.x0 >= x0 && o.x1 <= x1 && o.y0 >= y0 && o.y1 <= y1;
    }
    bool operator==(const TexelBox&) const = default;
};
// The texels of level 0 that a sprite given in texel coordinates (UV) between these two
// vertices can sample; false when they cannot be bounded.
bool spriteTexelBox(const HostGs::DrawState& d, const HostGs::Vertex* q, TexelBox& out);

constexpr int kChunk = 64;

// The per-pixel values of up to kChunk pixels of one row, passed from stage to stage. Stages
// that step four pixels at a time may write the values of pixels up to the next multiple of
// four past n, and read and write listed pixels a second time past count, so the arrays hold
// whole groups of four.
struct Chunk {
    int x0, y, n, count;
    alignas(16) uint32_t z[kChunk];
    alignas(16) uint32_t rgba[kChunk];
    alignas(16) int32_t u[kChunk];
    alignas(16) int32_t v[kChunk];
    alignas(16) uint32_t tex[kChunk];
    alignas(16) float lod[kChunk];
    alignas(16) uint8_t fog[kChunk];
    alignas(16) uint8_t list[kChunk]; // pixels still drawn, after the depth test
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

// A triangle's attribute planes, to the bit as the reference sets them up. A plane whose
// vertices agree has zero gradients (the sign of a zero changes no floor and no step): its
// value is the base, and the float work per row is skipped.
struct Plane {
    double base, gx, gy;
    bool flat;
    double at(double px, double py) const { return flat ? base : base + (px)*gx + (py)*gy; }
};
struct TriSetup {
    enum { Z, R, G, B, A, F, S, T, Q, N };
    Plane pl[N];
    double ax, ay; // the first vertex, in pixels
    // The steps along a row, and the values at a row's first pixel of the planes that are the
    // same at every pixel (flat, unused, or the colour of a flat-shaded triangle).
    TriStep step;
    uint32_t live; // 1 << plane: the planes found anew for each row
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
    int shiftU = 8, shiftV = 8; // 1/256 texel per unit of s/q and t/q
    Sampling smpK;              // filter and levels at the level of detail K
    PageMask texPages;
    int levels = 0;
    // Level 0 decoded for one sprite's texels only: the texels in box0 are all it holds.
    bool limited = false;
    TexelBox box0;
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
    uint8_t kind;  // 0 triangle, 1 sprite, 2 point
    int y0, y1;    // rows it may draw, inside the scissor
    int32_t setup; // a triangle in more than one band: its slot in the batch's set-ups
    Sampling smp;
    HostGs::Vertex v[3];
};

constexpr int kBandShift = 3;
constexpr int kBands = 2048 >> kBandShift;

// Primitives drawn together into one frame and depth buffer, and what drawing them needs.
struct Batch {
    std::vector<FState> states;
    std::vector<Prim> prims;
    std::vector<uint32_t> bins[kBands];
    int64_t bandCost[kBands] = {}; // rough work per band, to share the bands out evenly
    std::vector<int> bandList;     // the bands with primitives, top to bottom
    uint32_t key[5] = {};          // fbp, fbw, fpsm, zbp, zpsm
    bool z = false;
    int ux0 = 0, uy0 = 0, ux1 = -1, uy1 = -1; // union of the primitives' boxes
    PageMask dirty;                           // where the batch draws
    int64_t area = 0;                         // pixels of the primitives' boxes
    uint64_t stamp = 0;                       // its number among the batches drawn
    uint32_t* mem = nullptr;                  // the GS's local memory
    int rowsY0 = 0; // the first row: the buffers' row addresses from there
    std::vector<GsRowAddr> frameRows, depthRows;
    // Planes of the triangles in more than one band, set up by whichever band needs them
    // first (0 none, 1 being written, 2 ready); the others reuse them. Any band would set up
    // the same bits, so the order never shows.
    int32_t setupCount = 0;
    mutable std::vector<TriSetup> setups;
    std::unique_ptr<std::atomic<uint8_t>[]> setupState;
    size_t setupCapacity = 0;
    // Handed out, the band list is cut into one lane per thread: runs of neighbouring bands of
    // about equal cost. A thread takes bands from the front of its own lane, then from the back
    // of the fullest other. So the rows a thread draws, and their memory in its caches, stay
    // with it from batch to batch, and two threads seldom draw neighbouring bands at once
    // (those share the triangles across their edge, and the lines a prefetch brings in).
    static constexpr int kMaxLanes = 16;
    std::atomic<uint64_t> lane[kMaxLanes]; // first << 32 | end, as indices into bandList
    int lanes = 0;
    // Bands taken and drawn, and threads inside it (under the workers' mutex).
    std::atomic<int> bandsTaken{0}, bandsDrawn{0};
    int inside = 0;
    // For each band it draws, the earlier batch whose same band has to be drawn first.
    uint32_t after[kBands] = {};

    bool empty() const { return prims.empty(); }
    void clear();
    // Cuts bandList into `threads` lanes (fewer when there are fewer bands).
    void shareOut(int threads);
    // The index in bandList of a band not taken yet, for this thread; -1 when none is left.
    int takeBand(int thread);
};

// Chooses the span stages for a state whose fields are filled in: stepping four pixels at a
// time (where the machine has vectors) or one.
void selectStages(FState& s, bool vector);
// The reference's filter and level choice for a level of detail, and its level of detail.
Sampling samplingFor(const HostGs::DrawState& d, float lod);
float lodOf(const HostGs::DrawState& d, float q);
// Whether this build has span stages that step four pixels at a time.
bool haveVectorSpans();

class TexCache;

} // namespace gsfast

class GsFast {
public:
    explicit GsFast(HostGs& gs);
    ~GsFast();
    GsFast(const GsFast&) = delete;
    GsFast& operator=(const GsFast&) = delete;

    // 0: defaultThreads().
    void setThreads(int n);
    // What 0 takes: threadsFor() the cores the process may use.
    static int defaultThreads();
    // One thread on one core, two a core on two or three, and half the cores and one more
    // (at least four, at most 16) beyond.
    static int threadsFor(int cores);
    int threads() const { return threads_; }
    // Span stages four pixels at a time (where the machine has vectors) or one.
    void setVectorSpans(bool on);
    bool vectorSpans() const { return vector_; }

    // The drawing registers changed.
    void stateChanged() { stateDirty_ = true; }
    // The CLUT buffer was reloaded.
    void clutChanged() {
        ++clutVersion_;
        stateDirty_ = true;
    }
    // Draws (or queues) the primitive in the GS's vertex queue.
    void draw(int prim, const HostGs::Vertex* q);
    // Hands everything queued to the workers (or draws it, without any); it may still be
    // drawing when this returns.
    void flush();
    // Everything queued is drawn.
    void finish();
    // Memory in these pages is about to be read by something other than drawing.
    void beforeRead(const gsfast::PageMask& pages);
    // The rectangle of the transfer that starts; then its reads and writes.
    void setTransferArea(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t h) {
        transferPages_ = gsfast::rectPages(psm, bp, bw, x, y, w, h);
    }
    void beforeTransferRead() { beforeRead(transferPages_); }
    // A transfer's write, after beforeTransferRead(), changed the memory: textures decoded
    // from there are stale. One that wrote what was there already keeps them.
    void transferChanged();
    // Memory in these pages is about to be written by something other than drawing: queued
    // drawing there finishes first and decoded textures are dropped.
    void beforeWrite(const gsfast::PageMask& pages);
    // Calls fn(ctx, piece, thread) for every piece below count, on the caller (thread 0) and
    // on the workers (threads 1 .. threads() - 1) not busy drawing, and returns when all are
    // done. The pieces must not touch memory that batches handed out still draw.
    using PieceFn = void (*)(void* ctx, int piece, int thread);
    void runPieces(int count, void* ctx, PieceFn fn);

    // Textures decoded into the cache so far.
    uint64_t texturesDecoded() const;

    // For tests, in every instance: called on the drawing thread as it takes a band of a batch
    // (with the band's primitive count), each time before it waits for an older batch's same
    // band, and once it has drawn the band. Holding a band there makes two batches overlap
    // whatever the timing. Null: none. Set only while nothing draws.
    enum class BandEvent { Taken, Waiting, Drawn };
    using BandHook = void (*)(void* ctx, uint64_t stamp, int band, int prims, BandEvent e);
    static void setBandHook(BandHook fn, void* ctx);

private:
    // prim and q: the primitive it is built for.
    bool buildState(gsfast::FState& s, int prim, const HostGs::Vertex* q);
    void referenceDraw(const gsfast::PageMask& footprint);
    void drawPrim(const gsfast::Batch& b, const gsfast::Prim& p, int ry0, int ry1, int worker,
                  bool banded);
    void drawTriangle(const gsfast::Batch& b, const gsfast::FState& s, const gsfast::Prim& p,
                      int ry0, int ry1, bool shared);
    void drawSprite(const gsfast::Batch& b, const gsfast::FState& s, const gsfast::Prim& p, int ry0,
                    int ry1, int worker);
    void drawPoint(const gsfast::Batch& b, const gsfast::FState& s, const gsfast::Prim& p);
    static void rowAddrs(const gsfast::Batch& b, const gsfast::FState& s, int y, GsRowAddr& fr,
                         GsRowAddr& zr);
    static void runRow(const gsfast::FState& s, const gsfast::Sampling& smp, gsfast::Chunk& c,
                       bool perPixelLod, const GsRowAddr& fr, const GsRowAddr& zr, uint32_t* mem);
    void prepare(gsfast::Batch& b);
    void drawBands(gsfast::Batch& b, int worker);
    void workerMain(int worker);
    struct Pieces;
    void runSome(Pieces& job, int thread);
    void startWorkers();
    bool workersFree() const;
    // Draws the `count` oldest batches handed out with the workers, and takes them back.
    void retire(int count);
    void waitRunning();
    void stopWorkers();
    void invalidate(const gsfast::PageMask& pages);

    HostGs& gs_;
    std::unique_ptr<gsfast::TexCache> cache_;
    bool stateDirty_ = true;
    bool wholeTexture_ = false; // the next state decodes its whole texture
    uint32_t clutVersion_ = 0, cacheEpoch_ = 0;
    bool vector_;

    // The batch being queued, and those handed to the workers, the older first.
    gsfast::Batch batches_[3];
    gsfast::Batch* queue_ = &batches_[0];
    gsfast::Batch* flight_[2] = {};
    int inFlight_ = 0;
    gsfast::PageMask transferPages_;
    struct Footprint { // the last primitive's buffer ranges, by state and page rows
        int32_t state = -1;
        int y0 = 0, y1 = 0, x1 = 0;
        gsfast::BlockRange fr, zr;
        gsfast::PageMask pages;
        bool texMeets = false; // the state's texture reads these pages
        bool inDirty = false;  // these pages are in the queue's
    } foot_;
    // The last state whose texture was found clear of the queue's pages: its next primitives
    // skip that mask work.
    int32_t texChecked_ = -1;
    uint64_t batchStamp_ = 0; // batches handed out so far

    // workers
    int threads_ = 1;
    std::vector<std::thread> pool_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    bool quit_ = false;
    // The pieces being run: pieces taken and done, and workers inside (under the mutex).
    struct Pieces {
        PieceFn fn;
        void* ctx;
        int count;
        std::atomic<int> next{0}, done{0};
        int inside = 0;
    };
    Pieces* pieces_ = nullptr;
    // Per band: the last batch handed out that draws there, and the last one that has drawn
    // it.
    uint32_t bandListed_[gsfast::kBands] = {};
    std::atomic<uint32_t> bandDrawn_[gsfast::kBands] = {};
    std::vector<std::unique_ptr<int32_t[]>> rowScratch_; // one sprite row of u per worker
    static std::atomic<BandHook> bandHook_;
    static void* bandHookCtx_;

    friend class HostGs;
};
