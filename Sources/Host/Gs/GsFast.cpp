// The fast rasteriser's batches, texture cache, primitive set-up and workers.

#include "Host/Gs/GsFast.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__linux__)
#include <sched.h>
#endif

#include "Host/Kernel/HostHeap.h"

using namespace gsfast;
using Vertex = HostGs::Vertex;

namespace gsfast {

namespace {

inline int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}
inline int ceil16(int v) {
    return -((-v) >> 4);
}

// A page's width and height as shifts.
bool pageShape(uint32_t psm, int& pwShift, int& phShift, bool& halfStride) {
    halfStride = false;
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMCT24:
        case GS_PSMZ32:
        case GS_PSMZ24:
        case GS_PSMT8H:
        case GS_PSMT4HL:
        case GS_PSMT4HH:
            pwShift = 6;
            phShift = 5;
            return true;
        case GS_PSMCT16:
        case GS_PSMCT16S:
        case GS_PSMZ16:
        case GS_PSMZ16S:
            pwShift = 6;
            phShift = 6;
            return true;
        case GS_PSMT8:
            pwShift = 7;
            phShift = 6;
            halfStride = true;
            return true;
        case GS_PSMT4:
            pwShift = 7;
            phShift = 7;
            halfStride = true;
            return true;
        default:
            return false;
    }
}

// Pages lo..hi (lo <= hi < 512), a word at a time.
void addPages(PageMask& m, uint32_t lo, uint32_t hi) {
    for (uint32_t w = lo >> 6; w <= hi >> 6; ++w) {
        const uint32_t a = w == lo >> 6 ? lo & 63 : 0, b = w == hi >> 6 ? hi & 63 : 63;
        m.w[w] |= (~0ull >> (63 - (b - a))) << a;
    }
}

// A 16-bit texel as the reference decodes it.
inline uint32_t decode16(uint32_t raw, uint32_t ta0, uint32_t ta1, bool aem) {
    const uint32_t a = (raw & 0x8000) ? ta1 : ((aem && (raw & 0x7FFF) == 0) ? 0 : ta0);
    return ((raw & 31) << 3) | (((raw >> 5) & 31) << 11) | (((raw >> 10) & 31) << 19) | a << 24;
}

// Columns x0 .. w - 1 of a row of a texture, decoded as the reference decodes each into the
// row's places from column 0: the format's case is chosen once a row.
void decodeRow(const uint32_t* words, uint32_t psm, const GsRowAddr& r, uint32_t x0, uint32_t w,
               uint32_t texa, uint32_t* rgba, uint8_t* idx) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
    const uint16_t* halves = reinterpret_cast<const uint16_t*>(words);
    const uint32_t ta0 = texa & 255, ta1 = (texa >> 8) & 255;
    const bool aem = (texa >> 16) & 1;
    switch (psm) {
        case GS_PSMCT32:
        case GS_PSMZ32:
            for (uint32_t x = x0; x < w; ++x)
                rgba[x] = words[r.at(x)];
            return;
        case GS_PSMCT24:
        case GS_PSMZ24:
            for (uint32_t x = x0; x < w; ++x) {
                const uint32_t raw = words[r.at(x)] & 0xFFFFFF;
                rgba[x] = raw | ((aem && raw == 0) ? 0 : ta0) << 24;
            }
            return;
        case GS_PSMCT16:
        case GS_PSMCT16S:
        case GS_PSMZ16:
        case GS_PSMZ16S:
            for (uint32_t x = x0; x < w; ++x)
                rgba[x] = decode16(halves[r.at(x)], ta0, ta1, aem);
            return;
        case GS_PSMT8:
            for (uint32_t x = x0; x < w; ++x)
                idx[x] = bytes[r.at(x)];
            return;
        case GS_PSMT4:
            for (uint32_t x = x0; x < w; ++x) {
                const uint32_t a = r.at(x);
                idx[x] = uint8_t((bytes[a >> 1] >> ((a & 1) * 4)) & 15);
            }
            return;
        case GS_PSMT8H:
            for (uint32_t x = x0; x < w; ++x)
                idx[x] = uint8_t(words[r.at(x)] >> 24);
            return;
        case GS_PSMT4HL:
            for (uint32_t x = x0; x < w; ++x)
                idx[x] = uint8_t((words[r.at(x)] >> 24) & 15);
            return;
        case GS_PSMT4HH:
            for (uint32_t x = x0; x < w; ++x)
                idx[x] = uint8_t(words[r.at(x)] >> 28);
            return;
        default: // the reference reads nothing there: black, with the 24-bit formats' alpha
            for (uint32_t x = x0; x < w; ++x)
                rgba[x] = uint32_t(aem ? 0 : ta0) << 24;
            return;
    }
}

} // namespace

BlockRange blockRange(uint32_t psm, uint32_t bp, uint32_t bw, int x0, int y0, int x1, int y1) {
    BlockRange r;
    int pwShift, phShift;
    bool half;
    if (!pageShape(psm, pwShift, phShift, half) || x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0)
        return r;
    uint32_t stride = half ? bw >> 1 : bw;
    if (stride == 0 || uint32_t(x1 >> pwShift) >= stride)
        return r;
    uint32_t rows = uint32_t((y1 >> phShift) - (y0 >> phShift) + 1);
    uint32_t len = rows * stride * 32;
    if (len > 16384)
        return r;
    r.start = (bp + uint32_t(y0 >> phShift) * stride * 32) & 16383;
    r.len = len;
    r.ok = true;
    return r;
}

PageMask footprint(uint32_t psm, uint32_t bp, uint32_t bw, int x0, int y0, int x1, int y1) {
    PageMask m;
    int pwShift, phShift;
    bool half;
    if (!pageShape(psm, pwShift, phShift, half) || x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0) {
        m.setAll();
        return m;
    }
    // from the first page of the first row to the last page of the last row, so that a
    // buffer narrower than the rectangle is covered too
    const uint64_t stride = half ? bw >> 1 : bw;
    const uint64_t first = uint64_t(y0 >> phShift) * stride * 32;
    const uint64_t end = (uint64_t(y1 >> phShift) * stride + uint64_t(x1 >> pwShift) + 1) * 32;
    if (end - first > 16384) {
        m.setAll();
        return m;
    }
    BlockRange r;
    r.start = uint32_t(bp + first) & 16383;
    r.len = uint32_t(end - first);
    r.ok = true;
    return r.pages();
}

PageMask rectPages(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
                   uint32_t h) {
    x &= 2047;
    y &= 2047;
    int x0 = int(x), x1 = int(x + w - 1), y0 = int(y), y1 = int(y + h - 1);
    if (x1 > 2047)
        x0 = 0, x1 = 2047;
    if (y1 > 2047)
        y0 = 0, y1 = 2047;
    return footprint(psm, bp, bw, x0, y0, x1, y1);
}

bool sampledAxis(int64_t c0, int64_t c1, int size, int mode, int lo, int hi, int& first,
                 int& last) {
    // nearest takes c >> 8; bilinear the texel below c - 1/2 and the one after it
    const int64_t a = std::min((c0 - 128) >> 8, c0 >> 8);
    const int64_t b = std::max(((c1 - 128) >> 8) + 1, c1 >> 8);
    int64_t wa, wb;
    switch (mode) {
        case 0: // repeat: only when one copy of the texture holds them all
            if (a < 0 || b >= size)
                return false;
            wa = a, wb = b;
            break;
        case 1:
            wa = std::clamp<int64_t>(a, 0, size - 1), wb = std::clamp<int64_t>(b, 0, size - 1);
            break;
        case 2: {
            const int64_t top = std::max(lo, hi);
            wa = std::clamp<int64_t>(a, lo, top), wb = std::clamp<int64_t>(b, lo, top);
            break;
        }
        default: // region repeat
            return false;
    }
    if (wb > 2047)
        return false;
    first = int(wa), last = int(wb);
    return true;
}

bool spriteTexelBox(const HostGs::DrawState& d, const HostGs::Vertex* q, TexelBox& out) {
    // every pixel's coordinates lie between the corners' (12.4 texels, so 16 per 1/256 texel)
    const int64_t u0 = int64_t(std::min(q[0].u, q[1].u)) * 16;
    const int64_t u1 = int64_t(std::max(q[0].u, q[1].u)) * 16;
    const int64_t v0 = int64_t(std::min(q[0].v, q[1].v)) * 16;
    const int64_t v1 = int64_t(std::max(q[0].v, q[1].v)) * 16;
    return sampledAxis(u0, u1, 1 << d.tw, d.wms, d.minu, d.maxu, out.x0, out.x1) &&
           sampledAxis(v0, v1, 1 << d.th, d.wmt, d.minv, d.maxv, out.y0, out.y1);
}

PageMask BlockRange::pages() const {
    PageMask m;
    if (!ok) {
        m.setAll();
        return m;
    }
    const uint32_t first = start >> 5, last = (start + len - 1) >> 5;
    if (last < 512) {
        addPages(m, first, last);
    } else { // wraps past the end of memory
        addPages(m, first, 511);
        addPages(m, 0, std::min(last - 512, 511u));
    }
    return m;
}

bool BlockRange::meets(const BlockRange& o) const {
    if (!ok || !o.ok)
        return true;
    return ((o.start - start) & 16383) < len || ((start - o.start) & 16383) < o.len;
}

void Batch::clear() {
    for (int b : bandList)
        bins[b].clear();
    if (!prims.empty() && bandList.empty()) // drawn on the caller: bins not listed
        for (auto& bin : bins)
            bin.clear();
    std::fill(std::begin(bandCost), std::end(bandCost), 0);
    bandList.clear();
    prims.clear();
    states.clear();
    setupCount = 0;
    dirty = PageMask{};
    area = 0;
    lanes = 0;
    bandsTaken.store(0, std::memory_order_relaxed);
    bandsDrawn.store(0, std::memory_order_relaxed);
}

void Batch::shareOut(int threads) {
    const size_t n = bandList.size();
    lanes = int(std::min<size_t>(size_t(std::clamp(threads, 1, kMaxLanes)), n));
    int64_t total = 0;
    for (int band : bandList)
        total += bandCost[band];
    size_t i = 0;
    int64_t run = 0;
    for (int k = 0; k < lanes; ++k) {
        const size_t first = i, last = n - size_t(lanes - 1 - k); // a band for each lane after
        const int64_t goal = total * (k + 1) / lanes;
        // a band goes to the lane where most of its cost falls
        while (i < last && (i == first || k == lanes - 1 || run + bandCost[bandList[i]] / 2 < goal))
            run += bandCost[bandList[i++]];
        lane[k].store(uint64_t(first) << 32 | i, std::memory_order_relaxed);
    }
}

int Batch::takeBand(int thread) {
    if (lanes == 0)
        return -1;
    std::atomic<uint64_t>& own = lane[thread % lanes];
    for (uint64_t r = own.load(std::memory_order_relaxed); uint32_t(r >> 32) < uint32_t(r);)
        if (own.compare_exchange_weak(r, r + (uint64_t(1) << 32), std::memory_order_relaxed)) {
            bandsTaken.fetch_add(1, std::memory_order_relaxed);
            return int(r >> 32);
        }
    for (;;) {
        int victim = -1;
        uint32_t most = 0;
        for (int k = 0; k < lanes; ++k) {
            const uint64_t r = lane[k].load(std::memory_order_relaxed);
            const uint32_t first = uint32_t(r >> 32), end = uint32_t(r);
            if (first < end && end - first > most)
                most = end - first, victim = k;
        }
        if (victim < 0)
            return -1;
        std::atomic<uint64_t>& other = lane[victim];
        for (uint64_t r = other.load(std::memory_order_relaxed); uint32_t(r >> 32) < uint32_t(r);)
            if (other.compare_exchange_weak(r, r - 1, std::memory_order_relaxed)) {
                bandsTaken.fetch_add(1, std::memory_order_relaxed);
                return int(uint32_t(r) - 1);
            }
    }
}

// Decoded textures, one entry per level and region, kept until memory under them changes.
// Batches hold pointers into them: an entry whose memory changes is retired, no longer found,
// and freed once the batches that may use it are drawn. Buffers of freed entries are kept for
// the next decodes, which then touch no fresh memory.
class TexCache {
public:
    struct Entry {
        uint32_t psm, bp, bw, w, h, texa;
        TexelBox box; // the texels decoded; the others are never read
        uint64_t lastUse = 0, batch = 0, retiredAt = 0;
        PageMask pages;
        bool indexed = false;
        std::unique_ptr<uint32_t[]> store; // texels, or indices as bytes
        size_t capacity = 0;               // words of store
        // The memory of its pages when it was decoded (empty: not kept): a retired entry whose
        // pages hold that again decodes to the same texels and is taken back.
        std::vector<uint32_t> source;
        const uint32_t* rgba() const { return indexed ? nullptr : store.get(); }
        const uint8_t* idx() const {
            return indexed ? reinterpret_cast<const uint8_t*>(store.get()) : nullptr;
        }
        size_t bytes() const { return capacity * 4 + source.size() * 4; }
    };

    // Null when the budget is taken by textures the batches queued or running use: those
    // numbered after `drawn`. `batch` is the number of the batch being queued.
    // `box` holds the texels wanted, `pages` the pages under them.
    const Entry* get(GsFast& fast, const GsMemory& mem, uint32_t psm, uint32_t bp, uint32_t bw,
                     uint32_t w, uint32_t h, const TexelBox& box, uint32_t texa,
                     const PageMask& pages, uint64_t batch, uint64_t drawn) {
        ++clock_;
        for (auto& e : entries_) {
            if (e->psm == psm && e->bp == bp && e->bw == bw && e->w == w && e->h == h &&
                e->texa == texa && e->box.holds(box)) {
                e->lastUse = clock_;
                e->batch = batch;
                return e.get();
            }
        }
        if (Entry* back = takeBack(mem, psm, bp, bw, w, h, box, texa, pages)) {
            back->lastUse = clock_;
            back->batch = batch;
            return back;
        }
        const bool indexed = gsPsmTransferBits(psm) == 4 || gsPsmTransferBits(psm) == 8;
        // rows past the box are never read: they are not kept
        const size_t texels = size_t(w) * size_t(box.y1 + 1);
        const size_t words = indexed ? (texels + 3) / 4 : texels;
        while (bytes_ + words * 4 > kBudget) {
            auto victim = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if ((*it)->batch <= drawn &&
                    (victim == entries_.end() || (*it)->lastUse < (*victim)->lastUse))
                    victim = it;
            if (victim == entries_.end())
                return nullptr;
            bytes_ -= (*victim)->bytes();
            recycle(std::move(*victim));
            entries_.erase(victim);
        }
        std::unique_ptr<Entry> e = take(words);
        e->psm = psm;
        e->bp = bp;
        e->bw = bw;
        e->w = w;
        e->h = h;
        e->box = box;
        e->texa = texa;
        e->lastUse = clock_;
        e->batch = batch;
        e->pages = pages;
        e->indexed = indexed;
        decode(mem, *e, fast);
        keepSource(mem, *e);
        ++decoded_;
        bytes_ += e->bytes();
        entries_.push_back(std::move(e));
        return entries_.back().get();
    }

    // Retires the entries that read these pages; true when any was. They stay alive until the
    // batch numbered `batch` (the one being queued) is drawn.
    bool invalidate(const PageMask& pages, uint64_t batch) {
        bool any = false;
        for (size_t i = 0; i < entries_.size();) {
            if (entries_[i]->pages.meets(pages)) {
                bytes_ -= entries_[i]->bytes();
                entries_[i]->retiredAt = batch;
                retired_.push_back(std::move(entries_[i]));
                entries_.erase(entries_.begin() + long(i));
                any = true;
            } else {
                ++i;
            }
        }
        return any;
    }

    uint64_t decoded() const { return decoded_; }

    // The batches up to this number are drawn: what only they could use goes, to be taken
    // back while its pages hold what it was decoded from.
    void drawn(uint64_t batch) {
        for (size_t i = 0; i < retired_.size();) {
            if (retired_[i]->retiredAt <= batch) {
                stale(std::move(retired_[i]));
                retired_.erase(retired_.begin() + long(i));
            } else {
                ++i;
            }
        }
    }

private:
    static constexpr size_t kBudget = 32u << 20;
    static constexpr size_t kSpareBudget = 8u << 20;
    // Retired entries kept for taking back, by their texels and their memory's copy.
    static constexpr size_t kStaleBudget = 24u << 20;
    // Pages of memory kept per entry at most: a texture spread wider is decoded again.
    static constexpr int kSourcePages = 64;
    static constexpr size_t kPageWords = 2048;

    template <class Fn> static void forPages(const PageMask& m, Fn fn) {
        for (int w = 0; w < 8; ++w)
            for (uint64_t bitsLeft = m.w[w]; bitsLeft; bitsLeft &= bitsLeft - 1)
                fn(size_t(w * 64 + __builtin_ctzll(bitsLeft)));
    }

    static void keepSource(const GsMemory& mem, Entry& e) {
        int pages = 0;
        forPages(e.pages, [&](size_t) { ++pages; });
        if (pages > kSourcePages) {
            e.source.clear();
            return;
        }
        e.source.resize(size_t(pages) * kPageWords);
        size_t at = 0;
        forPages(e.pages, [&](size_t page) {
            std::memcpy(&e.source[at], mem.words() + page * kPageWords, kPageWords * 4);
            at += kPageWords;
        });
    }

    static bool within(const PageMask& a, const PageMask& b) {
        for (int i = 0; i < 8; ++i)
            if (a.w[i] & ~b.w[i])
                return false;
        return true;
    }

    static bool sourceHolds(const GsMemory& mem, const Entry& e) {
        if (e.source.empty())
            return false;
        size_t at = 0;
        bool same = true;
        forPages(e.pages, [&](size_t page) {
            same = same &&
                   std::memcmp(&e.source[at], mem.words() + page * kPageWords, kPageWords * 4) == 0;
            at += kPageWords;
        });
        return same;
    }

    // A retired entry for this texture whose pages hold again what it was decoded from: the
    // same texels, without decoding them. Entries still retired (batches handed out may use
    // them) are taken back as well: nothing ever writes a decoded store. Only pages the caller
    // made sure no batch draws (`pages`) are compared: others may be changing.
    Entry* takeBack(const GsMemory& mem, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t w,
                    uint32_t h, const TexelBox& box, uint32_t texa, const PageMask& pages) {
        for (auto* list : {&retired_, &stale_})
            for (auto it = list->begin(); it != list->end(); ++it) {
                Entry& e = **it;
                if (e.psm != psm || e.bp != bp || e.bw != bw || e.w != w || e.h != h ||
                    e.texa != texa || !e.box.holds(box) || !within(e.pages, pages) ||
                    !sourceHolds(mem, e))
                    continue;
                if (list == &stale_)
                    staleBytes_ -= e.bytes();
                e.retiredAt = 0;
                bytes_ += e.bytes();
                entries_.push_back(std::move(*it));
                list->erase(it);
                return entries_.back().get();
            }
        return nullptr;
    }

    void stale(std::unique_ptr<Entry> e) {
        if (e->source.empty()) {
            recycle(std::move(e));
            return;
        }
        staleBytes_ += e->bytes();
        stale_.push_back(std::move(e));
        // the longest stale go first
        while (staleBytes_ > kStaleBudget) {
            staleBytes_ -= stale_.front()->bytes();
            std::unique_ptr<Entry> old = std::move(stale_.front());
            stale_.erase(stale_.begin());
            recycle(std::move(old));
        }
    }

    std::unique_ptr<Entry> take(size_t words) {
        // the smallest spare buffer that fits
        auto best = spare_.end();
        for (auto it = spare_.begin(); it != spare_.end(); ++it)
            if ((*it)->capacity >= words &&
                (best == spare_.end() || (*it)->capacity < (*best)->capacity))
                best = it;
        if (best != spare_.end()) {
            std::unique_ptr<Entry> e = std::move(*best);
            spare_.erase(best);
            spareBytes_ -= e->bytes();
            return e;
        }
        auto e = std::make_unique<Entry>();
        e->capacity = std::max<size_t>(words, 1);
        e->store.reset(new uint32_t[e->capacity]); // the box's texels are decoded into it
        return e;
    }

    void recycle(std::unique_ptr<Entry> e) {
        e->source.clear();
        e->source.shrink_to_fit();
        spareBytes_ += e->bytes();
        spare_.push_back(std::move(e));
        // the oldest spares go first
        while (spareBytes_ > kSpareBudget) {
            spareBytes_ -= spare_.front()->bytes();
            spare_.erase(spare_.begin());
        }
    }

    // A large box is decoded in pieces of rows shared with the workers: each writes rows of
    // its own.
    static constexpr int64_t kSharedTexels = 1 << 14;
    static constexpr int kPieceRows = 16;

    static void decode(const GsMemory& mem, Entry& e, GsFast& fast) {
        const int rows = e.box.y1 - e.box.y0 + 1;
        if (int64_t(rows) * (e.box.x1 - e.box.x0 + 1) < kSharedTexels) {
            decodeRows(mem, e, e.box.y0, e.box.y1);
            return;
        }
        struct Job {
            const GsMemory& mem;
            Entry& e;
        } job{mem, e};
        fast.runPieces((rows + kPieceRows - 1) / kPieceRows, &job, [](void* ctx, int piece, int) {
            Job& j = *static_cast<Job*>(ctx);
            const int y0 = j.e.box.y0 + piece * kPieceRows;
            decodeRows(j.mem, j.e, y0, std::min(y0 + kPieceRows - 1, j.e.box.y1));
        });
    }

    static void decodeRows(const GsMemory& mem, Entry& e, int y0, int y1) {
        uint32_t* rgba = e.indexed ? nullptr : e.store.get();
        uint8_t* idx = e.indexed ? reinterpret_cast<uint8_t*>(e.store.get()) : nullptr;
        const uint32_t x0 = uint32_t(e.box.x0), end = uint32_t(e.box.x1) + 1;
        for (uint32_t y = uint32_t(y0); y <= uint32_t(y1); ++y) {
            GsRowAddr r;
            const size_t at = size_t(y) * e.w;
            if (gsRowAddr(e.psm, e.bp, e.bw, y, r))
                decodeRow(mem.words(), e.psm, r, x0, end, e.texa, rgba ? rgba + at : nullptr,
                          idx ? idx + at : nullptr);
            else
                decodeRow(mem.words(), ~0u, r, x0, end, e.texa, rgba ? rgba + at : nullptr,
                          idx ? idx + at : nullptr);
        }
    }

    std::vector<std::unique_ptr<Entry>> entries_, retired_, stale_, spare_;
    size_t bytes_ = 0, spareBytes_ = 0, staleBytes_ = 0;
    uint64_t clock_ = 0, decoded_ = 0;
};

} // namespace gsfast

// ---- Set-up ------------------------------------------------------------------------------

GsFast::GsFast(HostGs& gs)
    : gs_(gs), cache_(std::make_unique<TexCache>()), vector_(haveVectorSpans()) {
    for (Batch& b : batches_) {
        b.states.reserve(64);
        b.prims.reserve(1024);
    }
    rowScratch_.emplace_back(new int32_t[2048]);
    setThreads(0);
}

GsFast::~GsFast() {
    finish();
    stopWorkers();
}

void GsFast::stopWorkers() {
    if (pool_.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
    for (std::thread& t : pool_)
        t.join();
    pool_.clear();
    quit_ = false;
}

namespace {

// The cores this process may run on: a run confined to a few cores (an affinity mask, a
// container's share) must not start a drawing thread for every core of the machine.
unsigned usableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

} // namespace

int GsFast::defaultThreads() {
    return threadsFor(int(usableCores())); // at most the machine's CPUs, far below INT_MAX
}

int GsFast::threadsFor(int cores) {
    // On two or three cores the game's thread and the GS's feed take most of them, and when
    // other programs compete each thread gets an equal turn: drawing threads beyond the cores
    // keep the GS's share of the processor (on two cores with two busy programs beside it, the
    // blanks the game missed went from about 4 % to under 1 %).
    if (cores <= 3)
        return cores <= 1 ? 1 : 2 * cores;
    // With more, the frame's work is small for the machine. Beside a busy program on every
    // core the process has about half of each, and a frame shared among a thread a core
    // waited, at its end, for the bands of threads that had lost theirs: on eight cores, five
    // threads took the frame's p99 from about 19 ms to about 17, where idle they draw it as
    // fast as eight (p50 3.6 to 4.7 ms either way). Half the cores and the game's thread, at
    // least four.
    return std::min(Batch::kMaxLanes, std::max(4, cores / 2 + 1));
}

void GsFast::setThreads(int n) {
    if (n <= 0)
        n = defaultThreads();
    finish();
    stopWorkers();
    threads_ = n;
}

void GsFast::setVectorSpans(bool on) {
    finish();
    vector_ = on && haveVectorSpans();
    stateDirty_ = true;
}

bool GsFast::buildState(FState& s, int prim, const Vertex* q) {
    HostGs::DrawState& d = s.d;
    std::memset(static_cast<void*>(&d), 0, sizeof d); // states are compared bytewise
    gs_.setupDraw(d);
    s.clutVersion = clutVersion_;
    s.cacheEpoch = cacheEpoch_;
    const bool zRead = d.zte && d.ztst >= 2;
    s.zTouched = zRead || !d.zmsk;
    s.zmax = d.zmax;
    s.nothing = (d.zte && d.ztst == 0) || (d.ate && d.atst == 0 && d.afail == 0);
    bool fast = false;
    switch (d.fpsm) {
        case GS_PSMCT32:
        case GS_PSMCT24:
        case GS_PSMCT16:
        case GS_PSMCT16S:
        case GS_PSMZ32:
        case GS_PSMZ24:
        case GS_PSMZ16:
        case GS_PSMZ16S:
            fast = true;
            break;
        default:
            break;
    }
    if (s.zTouched && d.zpsm != GS_PSMZ32 && d.zpsm != GS_PSMZ24 && d.zpsm != GS_PSMZ16 &&
        d.zpsm != GS_PSMZ16S)
        fast = false;
    s.fast = fast;
    for (int a = 0; a < 256; ++a) {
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
        s.alphaPass[a] = pass;
    }
    const uint32_t m = d.fbmsk;
    s.fbmask16 =
        ((m >> 3) & 31) | ((m >> 11) & 31) << 5 | ((m >> 19) & 31) << 10 | ((m >> 31) & 1) << 15;
    s.shiftU = 8 + (d.tme ? d.tw : 0);
    s.shiftV = 8 + (d.tme ? d.th : 0);
    s.texPages = PageMask{};
    s.levels = 0;
    s.limited = false;
    s.box0 = TexelBox{};
    s.indexed = false;
    s.perPixelLod = false;
    if (d.tme && fast && !s.nothing) {
        s.indexed = d.indexed;
        s.perPixelLod = !d.fst && d.needLod;
        const bool mip = d.mxl > 0 && d.mmin >= 2 && d.mmin <= 5;
        s.levels = mip ? d.mxl + 1 : 1;
        const bool directTexa = !s.indexed && d.tpsm != GS_PSMCT32 && d.tpsm != GS_PSMZ32;
        const uint32_t texa =
            directTexa ? uint32_t(d.ta0) | uint32_t(d.ta1) << 8 | uint32_t(d.aem) << 16 : 0;
        struct Want {
            uint32_t w, h;
            TexelBox box;
            PageMask pages;
        } want[7];
        auto axis = [](int size, int mode, int lo, int hi, int l, int& a, int& o, int& mn,
                       int& mx) {
            switch (mode) {
                case 0:
                    a = size - 1, o = 0, mn = INT_MIN, mx = INT_MAX;
                    return size;
                case 1:
                    a = -1, o = 0, mn = 0, mx = size - 1;
                    return size;
                case 2:
                    a = -1, o = 0, mn = lo >> l, mx = std::max(lo >> l, hi >> l);
                    return mx + 1;
                default:
                    a = lo >> l, o = hi >> l, mn = INT_MIN, mx = INT_MAX;
                    return (a | o) + 1;
            }
        };
        for (int l = 0; l < s.levels; ++l) {
            TexLevel& L = s.level[l];
            int w = std::max(1, (1 << d.tw) >> l), h = std::max(1, (1 << d.th) >> l);
            want[l].w = uint32_t(axis(w, d.wms, d.minu, d.maxu, l, L.au, L.ou, L.lu, L.hu));
            want[l].h = uint32_t(axis(h, d.wmt, d.minv, d.maxv, l, L.av, L.ov, L.lv, L.hv));
            want[l].box = TexelBox{0, 0, int(want[l].w) - 1, int(want[l].h) - 1};
        }
        // A sprite in texel coordinates samples only the texels between its corners: a texture
        // declared much larger (a movie picture's) is decoded there alone. A later primitive
        // of the state sampling elsewhere takes the whole texture.
        TexelBox box;
        s.limited = s.levels == 1 && !wholeTexture_ && prim == 6 && d.fst &&
                    spriteTexelBox(d, q, box) && want[0].box.holds(box) && !(box == want[0].box);
        if (s.limited)
            want[0].box = box;
        s.box0 = want[0].box;
        for (int l = 0; l < s.levels; ++l) {
            const TexelBox& b = want[l].box;
            want[l].pages = footprint(d.tpsm, d.tbp[l], d.tbw[l], b.x0, b.y0, b.x1, b.y1);
            s.texPages.add(want[l].pages);
        }
        // decoding reads memory: what the batches draw there must be drawn first
        beforeRead(s.texPages);
        const uint64_t drawn = inFlight_ ? flight_[0]->stamp - 1 : batchStamp_;
        for (int l = 0; l < s.levels; ++l) {
            const TexCache::Entry* e =
                cache_->get(*this, gs_.mem_, d.tpsm, d.tbp[l], d.tbw[l], want[l].w, want[l].h,
                            want[l].box, texa, want[l].pages, batchStamp_ + 1, drawn);
            if (!e) {
                finish();
                return false;
            }
            s.cacheEpoch = cacheEpoch_;
            TexLevel& L = s.level[l];
            L.rgba = e->rgba();
            L.idx = e->idx();
            L.stride = int(e->w);
        }
        if (s.indexed) {
            for (uint32_t i = 0; i < 256; ++i) {
                if (d.clut16) {
                    uint32_t raw = gs_.clut_[(d.clutOff + i) & 511];
                    uint32_t a = (raw & 0x8000)
                                     ? uint32_t(d.ta1)
                                     : ((d.aem && (raw & 0x7FFF) == 0) ? 0 : uint32_t(d.ta0));
                    s.pal[i] = ((raw & 31) << 3) | (((raw >> 5) & 31) << 11) |
                               (((raw >> 10) & 31) << 19) | a << 24;
                } else {
                    uint32_t j = (d.clutOff + i) & 255;
                    s.pal[i] = uint32_t(gs_.clut_[j]) | uint32_t(gs_.clut_[j + 256]) << 16;
                }
            }
        }
    }
    s.smpK = samplingFor(d, d.k);
    selectStages(s, vector_);
    return true;
}

void GsFast::invalidate(const PageMask& pages) {

    if (cache_->invalidate(pages, batchStamp_ + 1)) {
        ++cacheEpoch_;
        stateDirty_ = true;
    }
    if (queue_->empty() && inFlight_ == 0)
        cache_->drawn(batchStamp_ + 1);
}

uint64_t GsFast::texturesDecoded() const {
    return cache_->decoded();
}

void GsFast::transferChanged() {
    invalidate(transferPages_);
}

void GsFast::beforeRead(const PageMask& pages) {
    if (pages.meets(queue_->dirty))
        flush();
    // the newer batch's drawing there comes after the older's
    for (int i = inFlight_ - 1; i >= 0; --i)
        if (pages.meets(flight_[i]->dirty)) {
            retire(i + 1);
            return;
        }
}

void GsFast::beforeWrite(const PageMask& pages) {
    // Queued and running primitives sample textures decoded before: the entries a write makes
    // stale are retired, not freed, so only the drawing there has to come first.
    beforeRead(pages);
    invalidate(pages);
}

void GsFast::referenceDraw(const PageMask& footprint) {
    // the reference reads textures and palettes straight from memory
    finish();
    gs_.referenceDrawPrim();
    invalidate(footprint);
}

// ---- Queueing ----------------------------------------------------------------------------

namespace {

// A batch is handed out when it holds this many primitives, states or pixels.
constexpr size_t kMaxPrims = 16384, kMaxStates = 1024;
constexpr int64_t kMaxArea = 1 << 20;
// With the workers idle, or about to be (every band handed out taken), a batch goes out
// sooner: about a screen of drawing (a frame's clear) is worth their starting on while the
// rest is queued.
constexpr int64_t kIdleArea = 1 << 18;

} // namespace

void GsFast::draw(int prim, const Vertex* q) {
    if (stateDirty_ && !wholeTexture_ && !queue_->states.empty()) {
        // registers rewritten with what they held: the batch's last state still stands
        HostGs::DrawState d;
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        gs_.setupDraw(d);
        const FState& last = queue_->states.back();
        if (std::memcmp(&last.d, &d, sizeof d) == 0 && last.clutVersion == clutVersion_ &&
            last.cacheEpoch == cacheEpoch_)
            stateDirty_ = false;
    }
    if (stateDirty_) {
        FState next;
        bool built;
        do
            built = buildState(next, prim, q);
        while (!built);
        stateDirty_ = wholeTexture_ = false;
        std::vector<FState>& states = queue_->states;
        if (states.empty() || std::memcmp(&states.back().d, &next.d, sizeof next.d) != 0 ||
            states.back().clutVersion != next.clutVersion ||
            states.back().cacheEpoch != next.cacheEpoch || states.back().limited != next.limited)
            states.push_back(next);
    }
    Batch& b = *queue_;
    const FState& s = b.states.back();
    const HostGs::DrawState& d = s.d;
    if (s.nothing)
        return;
    if (s.limited) {
        TexelBox box;
        if (prim != 6 || !spriteTexelBox(d, q, box) || !s.box0.holds(box)) {
            wholeTexture_ = stateDirty_ = true;
            draw(prim, q);
            return;
        }
    }

    // rows and columns the primitive may draw, inside the scissor
    int x0, x1, y0, y1;
    uint8_t kind;
    int64_t area = 0;
    switch (prim) {
        case 0: {
            x0 = x1 = (q[0].x + 8) >> 4;
            y0 = y1 = (q[0].y + 8) >> 4;
            kind = 2;
            break;
        }
        case 1:
        case 2: {
            int ax = (q[0].x + 8) >> 4, ay = (q[0].y + 8) >> 4;
            int bx = (q[1].x + 8) >> 4, by = (q[1].y + 8) >> 4;
            x0 = std::min(ax, bx), x1 = std::max(ax, bx);
            y0 = std::min(ay, by), y1 = std::max(ay, by);
            kind = 3;
            break;
        }
        case 6: {
            int xa = std::min(q[0].x, q[1].x), xb = std::max(q[0].x, q[1].x);
            int ya = std::min(q[0].y, q[1].y), yb = std::max(q[0].y, q[1].y);
            x0 = ceil16(xa), x1 = ceil16(xb) - 1, y0 = ceil16(ya), y1 = ceil16(yb) - 1;
            kind = 1;
            break;
        }
        default: {
            const Vertex &a = q[0], &b = q[1], &c = q[2];
            area = int64_t(b.x - a.x) * (c.y - a.y) - int64_t(c.x - a.x) * (b.y - a.y);
            if (area == 0)
                return;
            // A pixel on the lowest vertex's row lies on an edge that comes down to it, and
            // such an edge leaves its own pixels out: that row is never drawn when it is a
            // whole row, and neither band nor page needs it.
            x0 = ceil16(std::min({a.x, b.x, c.x})), x1 = std::max({a.x, b.x, c.x}) >> 4;
            y0 = ceil16(std::min({a.y, b.y, c.y})), y1 = (std::max({a.y, b.y, c.y}) - 1) >> 4;
            kind = 0;
            break;
        }
    }
    x0 = std::max(x0, d.scx0), x1 = std::min(x1, d.scx1);
    y0 = std::max(y0, d.scy0), y1 = std::min(y1, d.scy1);
    if (x0 > x1 || y0 > y1)
        return;

    // The buffers' ranges depend on the box's page rows and last page column alone (pages are
    // at least 64x32): neighbours in a strip share them.
    const int32_t si = int32_t(b.states.size() - 1);
    if (foot_.state != si || foot_.y0 != y0 >> 5 || foot_.y1 != y1 >> 5 || foot_.x1 != x1 >> 6) {
        foot_.state = si;
        foot_.y0 = y0 >> 5, foot_.y1 = y1 >> 5, foot_.x1 = x1 >> 6;
        foot_.fr = blockRange(d.fpsm, d.fbp, d.fbw, x0, y0, x1, y1);
        foot_.zr = s.zTouched ? blockRange(d.zpsm, d.zbp, d.fbw, x0, y0, x1, y1) : BlockRange{};
        foot_.pages = foot_.fr.pages();
        if (s.zTouched)
            foot_.pages.add(foot_.zr.pages());
        foot_.texMeets = d.tme && s.texPages.meets(foot_.pages);
        foot_.inDirty = false;
    }
    const BlockRange &fr = foot_.fr, &zr = foot_.zr;
    const PageMask& pages = foot_.pages;
    // A sprite in texel coordinates samples only the texels between its corners: a texture
    // declared larger, wrapping memory onto the frame, need not meet what it draws.
    bool texMeets = foot_.texMeets, tight = false;
    if (texMeets && kind == 1 && d.fst && s.levels == 1) {
        TexelBox box;
        if (spriteTexelBox(d, q, box) &&
            !footprint(d.tpsm, d.tbp[0], d.tbw[0], box.x0, box.y0, box.x1, box.y1).meets(pages))
            texMeets = false, tight = true;
    }
    if (!s.fast || kind == 3 || !fr.ok || (s.zTouched && (!zr.ok || fr.meets(zr))) || texMeets) {
        referenceDraw(PageMask(pages));
        return;
    }
    // Once per state: its own primitives never draw where its texture lies (those go to the
    // reference), so what they queue cannot make the texture meet the queued pages.
    if (d.tme && texChecked_ != si) {
        if (s.texPages.meets(b.dirty)) {
            // the texture was decoded before queued primitives draw into it
            flush();
            draw(prim, q);
            return;
        }
        texChecked_ = si;
    }
    // it draws where the state's texture lies: what the state draws next is checked again
    if (tight)
        texChecked_ = -1;

    const uint32_t key[5] = {d.fbp, d.fbw, d.fpsm, d.zbp, d.zpsm};
    if (!b.empty()) {
        bool same = std::memcmp(key, b.key, sizeof key) == 0;
        // a box inside the batch's, adding no depth buffer, was checked with the batch
        const bool inside =
            x0 >= b.ux0 && x1 <= b.ux1 && y0 >= b.uy0 && y1 <= b.uy1 && (b.z || !s.zTouched);
        if (same && !inside) {
            int ux0 = std::min(b.ux0, x0), ux1 = std::max(b.ux1, x1);
            int uy0 = std::min(b.uy0, y0), uy1 = std::max(b.uy1, y1);
            bool z = b.z || s.zTouched;
            BlockRange ufr = blockRange(d.fpsm, d.fbp, d.fbw, ux0, uy0, ux1, uy1);
            BlockRange uzr =
                z ? blockRange(d.zpsm, d.zbp, d.fbw, ux0, uy0, ux1, uy1) : BlockRange{};
            same = ufr.ok && (!z || (uzr.ok && !ufr.meets(uzr)));
        }
        if (!same) {
            flush();
            draw(prim, q);
            return;
        }
    }
    if (b.empty()) {
        std::memcpy(b.key, key, sizeof key);
        b.ux0 = x0, b.ux1 = x1, b.uy0 = y0, b.uy1 = y1;
        b.z = false;
    }
    b.ux0 = std::min(b.ux0, x0), b.ux1 = std::max(b.ux1, x1);
    b.uy0 = std::min(b.uy0, y0), b.uy1 = std::max(b.uy1, y1);
    b.z = b.z || s.zTouched;
    if (!foot_.inDirty) {
        b.dirty.add(pages);
        foot_.inDirty = true;
    }

    Prim p;
    p.state = uint32_t(si);
    p.kind = kind;
    p.y0 = y0;
    p.y1 = y1;
    p.setup = kind == 0 && (y0 >> kBandShift) != (y1 >> kBandShift) ? b.setupCount++ : -1;
    // the level of detail is K unless a sprite or point takes it from its own Q
    if (kind == 1 && d.tme && !d.fst)
        p.smp = samplingFor(d, lodOf(d, q[1].q));
    else if (kind == 2 && d.tme && !d.fst)
        p.smp = samplingFor(d, lodOf(d, q[0].q));
    else
        p.smp = s.smpK;
    const int nv = kind == 0 ? 3 : (kind == 1 ? 2 : 1);
    for (int i = 0; i < nv; ++i)
        p.v[i] = q[i];
    const uint32_t index = uint32_t(b.prims.size());
    b.prims.push_back(p);
    for (int band = y0 >> kBandShift; band <= (y1 >> kBandShift); ++band) {
        b.bins[band].push_back(index);
        // the box's pixels in the band, and a set-up worth a few of them
        const int r0 = std::max(y0, band << kBandShift),
                  r1 = std::min(y1, ((band + 1) << kBandShift) - 1);
        b.bandCost[band] += int64_t(x1 - x0 + 1) * (r1 - r0 + 1) + 32;
    }
    b.area += int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
    // By drawn area as well as by count: the workers start on a large batch while the rest of
    // the stream is still being queued, and a batch never holds many screens of drawing.
    if (b.prims.size() >= kMaxPrims || b.states.size() >= kMaxStates || b.area >= kMaxArea ||
        (threads_ > 1 && b.area >= kIdleArea && workersFree()))
        flush();
}

bool GsFast::workersFree() const {
    if (inFlight_ == 2)
        return false; // the next batch would wait for the older one
    return inFlight_ == 0 || flight_[0]->bandsTaken.load(std::memory_order_relaxed) >=
                                 int(flight_[0]->bandList.size());
}

// ---- Drawing a batch ---------------------------------------------------------------------

void GsFast::prepare(Batch& b) {
    // Drawing threads find memory here, not in the GS, whose registers the caller writes
    // meanwhile: sharing their cache line would cost every span a miss.
    b.mem = gs_.mem_.words();
    const int rows = b.uy1 - b.uy0 + 1;
    // The batch draws into one frame and depth buffer: their row addresses are found once
    // here, not for every row of every primitive.
    b.rowsY0 = b.uy0;
    b.frameRows.resize(size_t(rows));
    b.depthRows.resize(b.z ? size_t(rows) : 0);
    for (int i = 0; i < rows; ++i) {
        const uint32_t y = uint32_t(b.uy0 + i);
        gsRowAddr(b.key[2], b.key[0], b.key[1], y, b.frameRows[size_t(i)]);
        if (b.z)
            gsRowAddr(b.key[4], b.key[3], b.key[1], y, b.depthRows[size_t(i)]);
    }
}

void GsFast::flush() {
    Batch& b = *queue_;
    if (b.empty())
        return;
    HostHeapScope host;
    // What only this batch needs is made ready while the workers still draw the last ones.
    prepare(b);
    const int rows = b.uy1 - b.uy0 + 1;
    const bool banded = threads_ > 1 && b.area >= 8192 && rows > (1 << kBandShift);
    if (banded) {
        if (b.setupCapacity < size_t(b.setupCount)) {
            b.setupCapacity = size_t(b.setupCount);
            b.setups.resize(b.setupCapacity);
            b.setupState.reset(new std::atomic<uint8_t>[b.setupCapacity]);
        }
        for (int32_t i = 0; i < b.setupCount; ++i)
            b.setupState[size_t(i)].store(0, std::memory_order_relaxed);
        for (int band = 0; band < kBands; ++band)
            if (!b.bins[band].empty())
                b.bandList.push_back(band);
        b.shareOut(threads_);
    }
    if (!banded) {
        waitRunning(); // drawn here, after everything handed out
        b.stamp = ++batchStamp_;
        foot_.state = texChecked_ = -1;
        stateDirty_ = true;
        for (const Prim& p : b.prims)
            drawPrim(b, p, p.y0, p.y1, 0, false);
        const PageMask drawn = b.dirty;
        b.clear();
        cache_->drawn(b.stamp);
        invalidate(drawn);
        return;
    }
    if (inFlight_ == 2)
        retire(1);
    b.stamp = ++batchStamp_;
    foot_.state = texChecked_ = -1;
    stateDirty_ = true;
    for (int band : b.bandList) {
        b.after[band] = bandListed_[band];
        bandListed_[band] = uint32_t(b.stamp);
    }
    startWorkers();
    for (Batch& next : batches_)
        if (&next != &b && (inFlight_ == 0 || &next != flight_[0]))
            queue_ = &next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        flight_[inFlight_++] = &b;
    }
    start_.notify_all();
    // textures decoded from where it draws are stale from now on
    invalidate(b.dirty);
}

void GsFast::startWorkers() {
    while (int(rowScratch_.size()) < threads_)
        rowScratch_.emplace_back(new int32_t[2048]);
    while (int(pool_.size()) < threads_ - 1) {
        const int worker = int(pool_.size()) + 1;
        pool_.emplace_back([this, worker] { workerMain(worker); });
    }
}

void GsFast::retire(int count) {
    // Every band no worker has taken is drawn here before the caller sleeps, the newer batch's
    // too when both are wanted: on a busy machine a worker may lose its core while it holds a
    // band, and the caller then waits for that one band only, not for the bands queued behind
    // it in the workers' lanes.
    for (int i = 0; i < count; ++i)
        drawBands(*flight_[i], 0);
    for (int i = 0; i < count; ++i) {
        Batch& b = *flight_[0];
        const int n = int(b.bandList.size());
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&b, n] {
                return b.bandsDrawn.load(std::memory_order_acquire) == n && b.inside == 0;
            });
            flight_[0] = flight_[1];
            flight_[1] = nullptr;
            --inFlight_;
        }
        const uint64_t stamp = b.stamp;
        b.clear();
        cache_->drawn(stamp);
    }
}

void GsFast::waitRunning() {
    retire(inFlight_);
}

void GsFast::finish() {
    flush();
    waitRunning();
}

void GsFast::runPieces(int count, void* ctx, PieceFn fn) {
    if (threads_ <= 1 || count <= 1) {
        for (int i = 0; i < count; ++i)
            fn(ctx, i, 0);
        return;
    }
    startWorkers();
    Pieces job{fn, ctx, count};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pieces_ = &job;
    }
    start_.notify_all();
    runSome(job, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&job] {
        return job.done.load(std::memory_order_acquire) == job.count && job.inside == 0;
    });
    pieces_ = nullptr;
}

void GsFast::runSome(Pieces& job, int thread) {
    for (int i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;) {
        job.fn(job.ctx, i, thread);
        job.done.fetch_add(1, std::memory_order_acq_rel);
    }
}

void GsFast::workerMain(int worker) {
    HostHeapScope host; // a worker never draws from a game pool
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (quit_)
            return;
        // pieces first: the caller waits for them
        if (Pieces* job = pieces_; job && job->next.load(std::memory_order_relaxed) < job->count) {
            ++job->inside;
            lock.unlock();
            runSome(*job, worker);
            lock.lock();
            if (--job->inside == 0 && job->done.load(std::memory_order_acquire) == job->count)
                done_.notify_all();
            continue;
        }
        // the oldest batch with bands left to take
        Batch* b = nullptr;
        for (int i = 0; i < inFlight_ && !b; ++i)
            if (flight_[i]->bandsTaken.load(std::memory_order_relaxed) <
                int(flight_[i]->bandList.size()))
                b = flight_[i];
        if (!b) {
            start_.wait(lock);
            continue;
        }
        ++b->inside;
        lock.unlock();
        drawBands(*b, worker);
        lock.lock();
        if (--b->inside == 0 &&
            b->bandsDrawn.load(std::memory_order_acquire) == int(b->bandList.size()))
            done_.notify_all();
    }
}

std::atomic<GsFast::BandHook> GsFast::bandHook_{nullptr};
void* GsFast::bandHookCtx_ = nullptr;

void GsFast::setBandHook(BandHook fn, void* ctx) {
    bandHook_.store(nullptr, std::memory_order_release);
    bandHookCtx_ = ctx;
    bandHook_.store(fn, std::memory_order_release);
}

void GsFast::drawBands(Batch& b, int worker) {
    const BandHook hook = bandHook_.load(std::memory_order_acquire);
    for (int i; (i = b.takeBand(worker)) >= 0;) {
        const int band = b.bandList[size_t(i)];
        const int prims = int(b.bins[band].size());
        if (hook)
            hook(bandHookCtx_, b.stamp, band, prims, BandEvent::Taken);
        // Every band of the older batch is taken before one of this: its drawer is at work.
        // Stamps are compared by their difference, which stays small, so they may wrap.
        const uint32_t after = b.after[band];
        for (uint32_t seen;
             int32_t((seen = bandDrawn_[band].load(std::memory_order_acquire)) - after) < 0;) {
            if (hook)
                hook(bandHookCtx_, b.stamp, band, prims, BandEvent::Waiting);
            bandDrawn_[band].wait(seen, std::memory_order_acquire);
        }
        const int r0 = band << kBandShift, r1 = r0 + (1 << kBandShift) - 1;
        for (uint32_t pi : b.bins[band]) {
            const Prim& p = b.prims[pi];
            drawPrim(b, p, std::max(p.y0, r0), std::min(p.y1, r1), worker, true);
        }
        bandDrawn_[band].store(uint32_t(b.stamp), std::memory_order_release);
        bandDrawn_[band].notify_all();
        if (hook)
            hook(bandHookCtx_, b.stamp, band, prims, BandEvent::Drawn);
        b.bandsDrawn.fetch_add(1, std::memory_order_acq_rel);
    }
}

void GsFast::drawPrim(const Batch& b, const Prim& p, int ry0, int ry1, int worker, bool banded) {
    const FState& s = b.states[p.state];
    switch (p.kind) {
        case 0:
            drawTriangle(b, s, p, ry0, ry1, banded && p.setup >= 0);
            break;
        case 1:
            drawSprite(b, s, p, ry0, ry1, worker);
            break;
        default:
            drawPoint(b, s, p);
            break;
    }
}

void GsFast::runRow(const FState& s, const Sampling& smp, Chunk& c, bool perPixelLod,
                    const GsRowAddr& fr, const GsRowAddr& zr, uint32_t* mem) {
    if (s.ztest) {
        s.ztest(s, c, zr, mem);
        if (c.count == 0)
            return;
    } else {
        for (int i = 0; i < c.n; ++i)
            c.list[i] = uint8_t(i);
        c.count = c.n;
    }
    if (s.d.tme)
        (perPixelLod ? s.sampleLod : s.sample[smp.linear][smp.level1 >= 0])(s, smp, c);
    if (s.combine)
        s.combine(s, c);
    s.output(s, c, fr, zr, mem);
}

void GsFast::rowAddrs(const Batch& b, const FState& s, int y, GsRowAddr& fr, GsRowAddr& zr) {
    const size_t i = size_t(y - b.rowsY0);
    fr = b.frameRows[i];
    zr = s.zTouched ? b.depthRows[i] : fr;
}

namespace {

inline uint32_t packColour(const Vertex& v) {
    return uint32_t(v.r) | uint32_t(v.g) << 8 | uint32_t(v.b) << 16 | uint32_t(v.a) << 24;
}

} // namespace

void GsFast::drawPoint(const Batch& b, const FState& s, const Prim& p) {
    const HostGs::DrawState& d = s.d;
    const Vertex& v = p.v[0];
    Chunk c;
    c.x0 = (v.x + 8) >> 4;
    c.y = (v.y + 8) >> 4;
    c.n = 1;
    c.z[0] = std::min(v.z, s.zmax);
    c.rgba[0] = packColour(v);
    c.fog[0] = v.f;
    c.u[0] = c.v[0] = 0;
    if (d.tme) {
        float u, tv;
        if (d.fst) {
            u = float(v.u) / 16.0f;
            tv = float(v.v) / 16.0f;
        } else {
            float q = v.q != 0 ? v.q : 1.0f;
            u = v.s / q * float(1 << d.tw);
            tv = v.t / q * float(1 << d.th);
        }
        c.u[0] = fix8(u);
        c.v[0] = fix8(tv);
    }
    GsRowAddr fr, zr;
    rowAddrs(b, s, c.y, fr, zr);
    runRow(s, p.smp, c, false, fr, zr, b.mem);
}

void GsFast::drawSprite(const Batch& batch, const FState& s, const Prim& p, int ry0, int ry1,
                        int worker) {
    const HostGs::DrawState& d = s.d;
    const Vertex &a = p.v[0], &b = p.v[1];
    const int xa = std::min(a.x, b.x), xb = std::max(a.x, b.x);
    const int px0 = std::max(ceil16(xa), d.scx0), px1 = std::min(ceil16(xb) - 1, d.scx1);
    const int py0 = std::max(p.y0, ry0), py1 = std::min(p.y1, ry1);
    if (px0 > px1 || py0 > py1)
        return;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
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
        }
    }
    const int64_t us0 = fix8(u0), us1 = fix8(u1), vs0 = fix8(v0), vs1 = fix8(v1);
    const int64_t dxs = b.x - a.x, dys = b.y - a.y;
    int32_t* urow = rowScratch_[worker].get();
    const int width = px1 - px0 + 1;
    if (d.tme) {
        // u of each column, stepping the reference's floor division exactly
        if (dxs == 0) {
            for (int i = 0; i < width; ++i)
                urow[i] = int32_t(us0);
        } else {
            int64_t den = dxs, num = int64_t(px0 * 16 - a.x) * (us1 - us0), step = 16 * (us1 - us0);
            if (den < 0)
                den = -den, num = -num, step = -step;
            int64_t q = floorDiv(num, den), r = num - q * den;
            const int64_t qs = floorDiv(step, den), rs = step - qs * den;
            for (int i = 0; i < width; ++i) {
                urow[i] = int32_t(us0 + q);
                q += qs;
                r += rs;
                if (r >= den) {
                    ++q;
                    r -= den;
                }
            }
        }
    }
    Chunk c;
    const uint32_t z = std::min(b.z, s.zmax), colour = packColour(b);
    for (int i = 0; i < kChunk; ++i) {
        c.z[i] = z;
        c.rgba[i] = colour;
        c.fog[i] = b.f;
    }
    for (int y = py0; y <= py1; ++y) {
        const int32_t v8 = int32_t(dys ? vs0 + floorDiv((y * 16 - a.y) * (vs1 - vs0), dys) : vs0);
        GsRowAddr fr, zr;
        rowAddrs(batch, s, y, fr, zr);
        c.y = y;
        for (int x = px0; x <= px1; x += kChunk) {
            c.x0 = x;
            c.n = std::min(kChunk, px1 - x + 1);
            if (d.tme) {
                for (int i = 0; i < c.n; ++i) {
                    c.u[i] = urow[x - px0 + i];
                    c.v[i] = v8;
                }
            }
            runRow(s, p.smp, c, false, fr, zr, batch.mem);
            // stages rewrite colours in place
            for (int i = 0; i < c.n; ++i)
                c.rgba[i] = colour;
        }
    }
}

void GsFast::drawTriangle(const Batch& batch, const FState& s, const Prim& p, int ry0, int ry1,
                          bool shared) {
    const HostGs::DrawState& d = s.d;
    const Vertex &a = p.v[0], &b = p.v[1], &c = p.v[2];
    const Vertex* v[3] = {&a, &b, &c};
    int64_t area = int64_t(b.x - a.x) * (c.y - a.y) - int64_t(c.x - a.x) * (b.y - a.y);
    if (area == 0)
        return;
    if (area < 0)
        std::swap(v[1], v[2]);
    struct Edge {
        int64_t k, m0, my;
        int64_t f, rem, fs, rs, den, m; // floor(m / |k|) stepped by rows
    } e[3];
    for (int i = 0; i < 3; ++i) {
        const Vertex& pp = *v[i];
        const Vertex& qq = *v[(i + 1) % 3];
        int64_t dx = qq.x - pp.x, dy = qq.y - pp.y;
        bool topLeft = (dy < 0) || (dy == 0 && dx > 0);
        e[i].k = -16 * dy;
        e[i].my = 16 * dx;
        e[i].m0 = -dx * pp.y + dy * pp.x - (topLeft ? 0 : 1);
    }
    const int minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
    const int bx0 = std::max(ceil16(minX), d.scx0), bx1 = std::min(maxX >> 4, d.scx1);
    const int py0 = std::max(p.y0, ry0), py1 = std::min(p.y1, ry1);
    if (py0 > py1 || bx0 > bx1)
        return;
    for (Edge& g : e) {
        g.m = g.m0 + g.my * py0;
        if (g.k != 0) {
            g.den = g.k < 0 ? -g.k : g.k;
            g.f = floorDiv(g.m, g.den);
            g.rem = g.m - g.f * g.den;
            g.fs = floorDiv(g.my, g.den);
            g.rs = g.my - g.fs * g.den;
        }
    }

    // The planes are set up at the first row with pixels: a band often holds only rows the
    // triangle misses.
    enum { Z = TriSetup::Z, R, G, B, A, F, S, T, Q, N };
    const bool stq = d.tme && !d.fst, uvm = d.tme && d.fst;
    auto setUp = [&](TriSetup& u) {
        Plane* pl = u.pl;
        TriStep& st = u.step;
        u.ax = a.x / 16.0, u.ay = a.y / 16.0;
        const double x1 = (b.x - a.x) / 16.0, y1 = (b.y - a.y) / 16.0;
        const double x2 = (c.x - a.x) / 16.0, y2 = (c.y - a.y) / 16.0;
        const double det = x1 * y2 - x2 * y1;
        auto plane = [&](double va, double vb, double vc) {
            Plane r;
            r.base = va;
            double d1 = vb - va, d2 = vc - va;
            r.flat = d1 == 0 && d2 == 0;
            r.gx = r.flat ? 0.0 : (d1 * y2 - d2 * y1) / det;
            r.gy = r.flat ? 0.0 : (d2 * x1 - d1 * x2) / det;
            return r;
        };
        for (int k = 0; k < N; ++k)
            pl[k] = Plane{0, 0, 0, true};
        pl[Z] = plane(a.z, b.z, c.z);
        if (d.fge)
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
        st.zStep = toI64Scaled(pl[Z].gx, 16);
        for (int k = 0; k < 4; ++k)
            st.cStep[k] = d.iip ? toIntScaled(pl[R + k].gx, 16) : 0;
        st.fStep = d.fge ? toIntScaled(pl[F].gx, 16) : 0;
        st.uStep = uvm ? toI64Scaled(pl[S].gx, 24) : 0;
        st.vStep = uvm ? toI64Scaled(pl[T].gx, 24) : 0;
        st.sStep = stq ? float(pl[S].gx) : 0;
        st.tStep = stq ? float(pl[T].gx) : 0;
        st.qStep = stq ? float(pl[Q].gx) : 0;
        // A flat plane has its base at every pixel: its row values are found once, here.
        // Most rows of the level's triangles have a flat depth and colour.
        st.z = toI64Scaled(pl[Z].base, 16);
        const int32_t flatColour[4] = {c.r << 16, c.g << 16, c.b << 16, c.a << 16};
        for (int k = 0; k < 4; ++k)
            st.col[k] = d.iip ? toIntScaled(pl[R + k].base, 16) : flatColour[k];
        st.f = d.fge ? toIntScaled(pl[F].base, 16) : 0;
        st.u = uvm ? toI64Scaled(pl[S].base, 24) : 0;
        st.v = uvm ? toI64Scaled(pl[T].base, 24) : 0;
        st.s = stq ? float(pl[S].base) : 0;
        st.t = stq ? float(pl[T].base) : 0;
        st.q = stq ? float(pl[Q].base) : 0;
        u.live = 0;
        for (int k = 0; k < N; ++k)
            if (!pl[k].flat)
                u.live |= 1u << k;
    };
    TriSetup own;
    const TriSetup* su = nullptr;
    TriStep st;

    Chunk ch;
    const bool perPixel = s.perPixelLod;
    for (int py = py0; py <= py1; ++py) {
        int64_t lo = bx0, hi = bx1;
        bool empty = false;
        for (Edge& g : e) {
            if (g.k > 0)
                lo = std::max(lo, -g.f);
            else if (g.k < 0)
                hi = std::min(hi, g.f);
            else if (g.m < 0)
                empty = true;
            g.m += g.my;
            if (g.k != 0) {
                g.f += g.fs;
                g.rem += g.rs;
                if (g.rem >= g.den) {
                    ++g.f;
                    g.rem -= g.den;
                }
            }
        }
        if (empty || lo > hi)
            continue;
        if (!su) {
            std::atomic<uint8_t>* state = shared ? &batch.setupState[size_t(p.setup)] : nullptr;
            if (state && state->load(std::memory_order_acquire) == 2) {
                su = &batch.setups[size_t(p.setup)];
            } else {
                setUp(own);
                su = &own;
                uint8_t none = 0;
                if (state && state->compare_exchange_strong(none, 1, std::memory_order_acq_rel)) {
                    batch.setups[size_t(p.setup)] = own;
                    state->store(2, std::memory_order_release);
                }
            }
        }
        // the row steps them: each row starts again from the set-up's values
        st = su->step;
        if (const uint32_t live = su->live) {
            const Plane* pl = su->pl;
            const double ry = py - su->ay, rx = double(lo) - su->ax;
            if (live & 1u << Z)
                st.z = toI64Scaled(pl[Z].at(rx, ry), 16);
            if (live & 0xFu << R)
                for (int k = 0; k < 4; ++k)
                    if (live & 1u << (R + k))
                        st.col[k] = toIntScaled(pl[R + k].at(rx, ry), 16);
            if (live & 1u << F)
                st.f = toIntScaled(pl[F].at(rx, ry), 16);
            if (uvm) {
                if (live & 1u << S)
                    st.u = toI64Scaled(pl[S].at(rx, ry), 24);
                if (live & 1u << T)
                    st.v = toI64Scaled(pl[T].at(rx, ry), 24);
            } else if (stq) {
                if (live & 1u << S)
                    st.s = float(pl[S].at(rx, ry));
                if (live & 1u << T)
                    st.t = float(pl[T].at(rx, ry));
                if (live & 1u << Q)
                    st.q = float(pl[Q].at(rx, ry));
            }
        }
        GsRowAddr fr, zr;
        rowAddrs(batch, s, py, fr, zr);
        ch.y = py;
        for (int64_t x = lo; x <= hi; x += kChunk) {
            ch.x0 = int(x);
            ch.n = int(std::min<int64_t>(kChunk, hi - x + 1));
            s.triInterp(s, st, ch);
            runRow(s, p.smp, ch, perPixel, fr, zr, batch.mem);
        }
    }
}
