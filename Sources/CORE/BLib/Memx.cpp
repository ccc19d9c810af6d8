#include "CORE/BLib/Memx.h"

#include "CORE/BLib/Hlp.h"

#include <cstddef>
#include <array>
#include <cstring>

#ifdef DV_SANITIZE
#include <sanitizer/asan_interface.h>
#endif

sMEMX* pMemxModule[MEMX_MAX_POOLS];
int nMemxModule = 0;
int UIDGEN = 0;

void* gpScratchRootBlock = nullptr;
void* gpScratchBlock = nullptr;
unsigned gScratchMemAvailable = 0;
unsigned gScratchLastBlockSize = 0;

namespace {

constexpr uint32_t kHeader = sizeof(sMEMXBLOCK);
// Remainders smaller than this stay with the block handed out.
constexpr uint32_t kSplitSlack = 44;
constexpr unsigned kMaxAlignment = 128;

// Where the survey changes go: the installed counter, or a counter nobody reads, which spares
// a branch on every allocation and release.
int g_noSurvey = 0;
int* g_surveyTarget = &g_noSurvey;

// Under the sanitizer every header and pad, and the usable bytes of every free block, are
// poisoned; the pool code opens what it touches and closes it again.
#ifdef DV_SANITIZE
void poison(const void* p, uint32_t n) {
    ASAN_POISON_MEMORY_REGION(p, n);
}
void unpoison(const void* p, uint32_t n) {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
}
#else
inline void poison(const void*, uint32_t) {}
inline void unpoison(const void*, uint32_t) {}
#endif

uint8_t* bytesOf(void* p) {
    return static_cast<uint8_t*>(p);
}
uintptr_t addrOf(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Headers are copied in and out, so blocks of byte-aligned pools stay well-defined.
sMEMXBLOCK load(const sMEMXBLOCK* b) {
    sMEMXBLOCK h;
    unpoison(b, kHeader);
    std::memcpy(&h, b, kHeader);
    poison(b, kHeader + h.pad);
    return h;
}

uint8_t* userOf(sMEMXBLOCK* b, const sMEMXBLOCK& h) {
    return bytesOf(b) + kHeader + h.pad;
}
uint32_t usableOf(const sMEMXBLOCK& h) {
    return h.size - kHeader - h.pad;
}
sMEMXBLOCK* blockAt(uint8_t* p) {
    return reinterpret_cast<sMEMXBLOCK*>(p);
}

uint8_t padFor(const sMEMX* pool, const void* block) {
    const uint8_t a = static_cast<uint8_t>(pool->alignment);
    const uint8_t m = static_cast<uint8_t>(pool->alignmentMask);
    return static_cast<uint8_t>((a - ((addrOf(block) + kHeader) & m)) & m);
}

// The pad is kept in the header and again in the byte before the user pointer.
void writeFreshBlock(sMEMXBLOCK* b, uint32_t size, uint8_t pad) {
    uint8_t* p = bytesOf(b);
    unpoison(p, kHeader + pad);
    std::memcpy(p + offsetof(sMEMXBLOCK, size), &size, 4);
    std::memset(p + offsetof(sMEMXBLOCK, nextFree), 0, 7); // link, spare bytes, used
    p[offsetof(sMEMXBLOCK, pad)] = pad;
    p[kHeader + pad - 1] = pad;
    poison(p, kHeader + pad);
}

sMEMXBLOCK* headerOf(void* pointer) {
    uint8_t* user = bytesOf(pointer);
    unpoison(user - 1, 1);
    const int pad = static_cast<int8_t>(user[-1]);
    sMEMXBLOCK* b = blockAt(user - kHeader - pad);
    poison(b, static_cast<uint32_t>(user - bytesOf(b)));
    return b;
}

// The counters drift (a release takes back more than its allocation added), so they wrap
// rather than overflow in a long session.
void addWrapping(int& counter, int delta) {
    counter = static_cast<int>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(delta));
}

void addUsed(sMEMX* pool, int delta) {
    addWrapping(pool->usedBytes, delta);
    addWrapping(*g_surveyTarget, delta);
}

bool validGeometry(const void* memory, int size, unsigned alignment) {
    if (!memory || alignment == 0 || alignment > kMaxAlignment ||
        (alignment & (alignment - 1)) != 0) {
        return false;
    }
    const uint32_t mask = alignment - 1;
    const uint32_t pad = (alignment - ((addrOf(memory) + kHeader) & mask)) & mask;
    return size >= 0 && static_cast<uint32_t>(size) >= kHeader + pad;
}

void registerPool(sMEMX* pool) {
    for (sMEMX* entry : pMemxModule) {
        if (entry == pool) {
            return;
        }
    }
    for (sMEMX*& entry : pMemxModule) {
        if (!entry) {
            entry = pool;
            ++nMemxModule;
            return;
        }
    }
    hlpERROR("memxInitialize: pool registry full (%d pools), pool %d not registered",
             MEMX_MAX_POOLS, pool->poolId);
}

bool insidePool(const sMEMX* pool, const void* p) {
    // Addresses below the region wrap to large offsets; an empty pool has size 0.
    return addrOf(p) - addrOf(pool->firstBlock) < static_cast<uint32_t>(pool->poolSize);
}

// The free list is doubly linked: the header's next field as before, the link back in the
// first word of the block's usable bytes. Free blocks with room for two more words are also
// kept in lists by usable size, so best fit looks at one or two lists instead of every free
// block. Each size list keeps free-list order (most recently freed first), which keeps the
// choice between equal sizes.
constexpr uint32_t kIndexedUsable = 12; // back link, size-list next and previous
constexpr uint32_t kTinyFirst = 4;      // smallest usable size a request can take
constexpr int kTinySizes = static_cast<int>(kIndexedUsable - kTinyFirst);
constexpr int kExactLists = 256;             // one per 4 bytes of usable size below 1 KB
constexpr int kLists = kExactLists + 22 * 8; // then 8 per power of two
constexpr int kListWords = (kLists + 31) / 32;
// Pools beyond this many have no size index and search their free list.
constexpr int kIndexedPools = 16;

struct SizeIndex {
    const sMEMX* pool;
    uint32_t nonEmpty[kListWords + 1]; // the last word stays empty: searches read in pairs
    sMEMXBLOCK* list[kLists];
    // Blocks too small for the size lists are counted by usable size; each count's block
    // pointer is either the most recently freed block of that size (exact) or a place in the
    // free list before which none of that size lies.
    int tinyCount[kTinySizes];
    sMEMXBLOCK* tinyHint[kTinySizes];
    bool tinyExact[kTinySizes];
    int tinyTotal;
    uint32_t tinyCursors; // bit k: tinyHint[k] is a place in the list, not a block of size k
};
SizeIndex g_index[kIndexedPools];

int listOf(uint32_t usable) {
    if (__builtin_expect(usable < 4u * kExactLists, 1)) {
        return static_cast<int>(usable >> 2);
    }
    const int e = 31 - __builtin_clz(usable);
    return kExactLists + (e - 10) * 8 + static_cast<int>((usable >> (e - 3)) & 7u);
}

// Sizes with a list of their own (one test instead of two on the common paths).
bool inExactList(uint32_t usable) {
    return usable - kIndexedUsable < 4u * kExactLists - kIndexedUsable;
}

// Smallest usable size each list holds.
constexpr std::array<uint32_t, kLists> kListFloor = [] {
    std::array<uint32_t, kLists> floors{};
    for (int l = 0; l < kLists; ++l) {
        const int e = 10 + (l - kExactLists) / 8;
        floors[l] = l < kExactLists
                        ? 4u * static_cast<uint32_t>(l)
                        : (8u + static_cast<uint32_t>((l - kExactLists) % 8)) << (e - 3);
    }
    return floors;
}();

// Each pool's index is looked for from a slot hashed from the pool record's address, so a
// program switching between a few pools finds each at once.
int homeSlot(const sMEMX* pool) {
    return static_cast<int>((static_cast<uint32_t>(addrOf(pool) >> 5) * 0x9E3779B1u) >> 28);
}
static_assert(kIndexedPools == 16, "homeSlot yields four bits");

__attribute__((noinline)) SizeIndex* probeIndex(const sMEMX* pool, int home) {
    for (int i = 1; i < kIndexedPools; ++i) {
        SizeIndex& ix = g_index[(home + i) & (kIndexedPools - 1)];
        if (ix.pool == pool) {
            return &ix;
        }
    }
    return nullptr;
}

// The pool whose index was found last, nearly always the next one asked for.
const sMEMX* g_lastPool = nullptr;
SizeIndex* g_lastIndex = nullptr;

inline __attribute__((always_inline)) SizeIndex* indexOf(const sMEMX* pool) {
    if (__builtin_expect(pool == g_lastPool, 1)) {
        if (!g_lastIndex) {
            __builtin_unreachable(); // only pools with an index are remembered
        }
        return g_lastIndex;
    }
    const int home = homeSlot(pool);
    SizeIndex* ix = g_index[home].pool == pool ? &g_index[home] : probeIndex(pool, home);
    if (ix) {
        g_lastPool = pool;
        g_lastIndex = ix;
    }
    return ix;
}

void dropIndex(const sMEMX* pool) {
    if (SizeIndex* ix = indexOf(pool)) {
        ix->pool = nullptr;
        g_lastPool = nullptr;
    }
}

// Header fields and link words, read and written one at a time (byte-aligned pools have
// headers at any address).
constexpr int kSizeAt = offsetof(sMEMXBLOCK, size);
constexpr int kNextAt = offsetof(sMEMXBLOCK, nextFree);
constexpr int kUsedAt = offsetof(sMEMXBLOCK, used);
constexpr int kPadAt = offsetof(sMEMXBLOCK, pad);
template <typename T> T field(const sMEMXBLOCK* b, int at) {
    T v;
    unpoison(b, kHeader);
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(b) + at, sizeof v);
    poison(b, kHeader);
    return v;
}
template <typename T> void setField(sMEMXBLOCK* b, int at, T v) {
    unpoison(b, kHeader);
    std::memcpy(bytesOf(b) + at, &v, sizeof v);
    poison(b, kHeader);
}
uint32_t sizeOf(const sMEMXBLOCK* b) {
    return field<uint32_t>(b, kSizeAt);
}
uint8_t padOf(const sMEMXBLOCK* b) {
    return field<uint8_t>(b, kPadAt);
}
bool usedOf(const sMEMXBLOCK* b) {
    return field<uint8_t>(b, kUsedAt) != 0;
}
uint32_t usableOfBlock(const sMEMXBLOCK* b) {
    return sizeOf(b) - kHeader - padOf(b);
}
sMEMXBLOCK* nextOf(const sMEMXBLOCK* b) {
    return hostPtr<sMEMXBLOCK>(field<uint32_t>(b, kNextAt));
}
void setNext(sMEMXBLOCK* b, sMEMXBLOCK* v) {
    setField(b, kNextAt, hostAddr(v));
}
sMEMXBLOCK* linkOf(sMEMXBLOCK* b, uint8_t pad, int word) {
    uint8_t* at = bytesOf(b) + kHeader + pad + 4 * word;
    uint32_t v;
    unpoison(at, 4);
    std::memcpy(&v, at, 4);
    poison(at, 4);
    return hostPtr<sMEMXBLOCK>(v);
}
void setLink(sMEMXBLOCK* b, uint8_t pad, int word, sMEMXBLOCK* v) {
    uint8_t* at = bytesOf(b) + kHeader + pad + 4 * word;
    const uint32_t w = hostAddr(v);
    unpoison(at, 4);
    std::memcpy(at, &w, 4);
    poison(at, 4);
}
constexpr int kBack = 0;     // previous block on the free list
constexpr int kListNext = 1; // next block in the size list
constexpr int kListPrev = 2; // previous block in the size list; stale in a list's head

// Link stores meant for a missing neighbour land here (a block with pad 0 whose links
// nobody reads), which spares a branch on the common paths.
alignas(4) uint8_t g_nowhere[kHeader + 4 * 3];
sMEMXBLOCK* orNowhere(sMEMXBLOCK* b) {
    return b ? b : blockAt(g_nowhere);
}
// The used byte of a header outside the pool is read from the spare block (0: a release
// finds nothing to do), that of a successor beyond the pool from a block in use (nothing to
// absorb): the common paths then need no test of their own.
alignas(4) uint8_t g_usedWall[kHeader] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
static_assert(offsetof(sMEMXBLOCK, used) == 10);

inline __attribute__((always_inline)) void listInsertHead(SizeIndex* ix, sMEMXBLOCK* b, uint8_t pad,
                                                          int l) {
    sMEMXBLOCK* head = ix->list[l];
    setLink(b, pad, kListNext, head);
    sMEMXBLOCK* const after = orNowhere(head);
    setLink(after, padOf(after), kListPrev, b);
    ix->list[l] = b;
    ix->nonEmpty[l >> 5] |= 1u << (l & 31);
}

inline __attribute__((always_inline)) void listRemove(SizeIndex* ix, sMEMXBLOCK* b, uint8_t pad,
                                                      int l) {
    sMEMXBLOCK* next = linkOf(b, pad, kListNext);
    // Searches take the head of a list nearly always. A head's link back is never read, so
    // taking one leaves the next block's header alone.
    if (__builtin_expect(ix->list[l] == b, 1)) {
        ix->list[l] = next;
        ix->nonEmpty[l >> 5] &= ~(static_cast<uint32_t>(next == nullptr) << (l & 31));
        return;
    }
    sMEMXBLOCK* prev = linkOf(b, pad, kListPrev);
    setLink(prev, padOf(prev), kListNext, next);
    sMEMXBLOCK* const after = orNowhere(next);
    setLink(after, padOf(after), kListPrev, prev);
}

void tinyAdd(SizeIndex* ix, sMEMXBLOCK* b, uint32_t usable) {
    const uint32_t k = usable - kTinyFirst;
    ++ix->tinyCount[k];
    ++ix->tinyTotal;
    ix->tinyHint[k] = b;
    ix->tinyExact[k] = true;
    ix->tinyCursors &= ~(1u << k);
}

void tinyRemove(SizeIndex* ix, sMEMXBLOCK* b, uint32_t usable, sMEMXBLOCK* next) {
    const uint32_t k = usable - kTinyFirst;
    --ix->tinyTotal;
    if (--ix->tinyCount[k] == 0) {
        // None of that size left: nothing to search for, no place to keep.
        ix->tinyHint[k] = nullptr;
        ix->tinyExact[k] = false;
        ix->tinyCursors &= ~(1u << k);
    } else if (ix->tinyExact[k] && ix->tinyHint[k] == b) {
        ix->tinyHint[k] = next;
        ix->tinyExact[k] = false;
        ix->tinyCursors |= 1u << k;
    }
}

// Any block may be a place a search starts from.
void moveTinyCursors(SizeIndex* ix, const sMEMXBLOCK* b, sMEMXBLOCK* next) {
    for (uint32_t bits = ix->tinyCursors; bits; bits &= bits - 1) {
        const int k = __builtin_ctz(bits);
        if (ix->tinyHint[k] == b) {
            ix->tinyHint[k] = next;
        }
    }
}

inline __attribute__((always_inline)) void indexAdd(SizeIndex* ix, sMEMXBLOCK* b, uint8_t pad,
                                                    uint32_t usable) {
    if (__builtin_expect(inExactList(usable), 1)) {
        listInsertHead(ix, b, pad, static_cast<int>(usable >> 2));
    } else if (usable >= kIndexedUsable) {
        listInsertHead(ix, b, pad, listOf(usable));
    } else if (usable >= kTinyFirst) {
        tinyAdd(ix, b, usable);
    }
}

// A list number the caller already knows, or this for none.
constexpr int kListUnknown = -1;

inline __attribute__((always_inline)) void indexRemove(SizeIndex* ix, sMEMXBLOCK* b, uint8_t pad,
                                                       uint32_t usable, sMEMXBLOCK* next,
                                                       int list) {
    if (__builtin_expect(ix->tinyCursors != 0, 0)) {
        moveTinyCursors(ix, b, next);
    }
    if (list != kListUnknown) {
        listRemove(ix, b, pad, list);
    } else if (__builtin_expect(usable >= kIndexedUsable, 1)) {
        listRemove(ix, b, pad, listOf(usable));
    } else if (usable >= kTinyFirst) {
        tinyRemove(ix, b, usable, next);
    }
}

// Whether a block on the free list has room for the link back. In a pool with a size index
// every block has (only a pool too small for any request holds a smaller one, and such a
// pool gets no index), so the indexed paths skip the test.
template <bool Indexed> bool hasBackLink(const sMEMXBLOCK* b, uint8_t pad) {
    return Indexed || sizeOf(b) - kHeader - pad >= 4;
}

// Pushes a free block on the head of the free list (and into its size list).
template <bool Indexed>
inline __attribute__((always_inline)) void pushFree(sMEMX* pool, SizeIndex* ix, sMEMXBLOCK* b,
                                                    uint8_t pad, uint32_t usable) {
    sMEMXBLOCK* head = pool->freeList;
    setNext(b, head);
    if (Indexed || usable >= 4) {
        setLink(b, pad, kBack, nullptr);
    }
    if (Indexed) {
        sMEMXBLOCK* const after = orNowhere(head);
        setLink(after, padOf(after), kBack, b);
    } else if (head) {
        const uint8_t headPad = padOf(head);
        if (hasBackLink<Indexed>(head, headPad)) {
            setLink(head, headPad, kBack, b);
        }
    }
    pool->freeList = b;
    if (Indexed || ix) {
        indexAdd(ix, b, pad, usable);
    }
}

// Unlinks a block known to be on the free list. Blocks without room for the link back are
// found by a search (only a pool's first block can be that small).
template <bool Indexed>
inline __attribute__((always_inline)) void unlinkFree(sMEMX* pool, SizeIndex* ix, sMEMXBLOCK* b,
                                                      uint8_t pad, uint32_t usable,
                                                      int list = kListUnknown) {
    sMEMXBLOCK* next = nextOf(b);
    sMEMXBLOCK* prev = nullptr;
    if (Indexed || usable >= 4) {
        prev = linkOf(b, pad, kBack);
    } else if (pool->freeList != b) {
        for (prev = pool->freeList; prev && nextOf(prev) != b;) {
            prev = nextOf(prev);
        }
    }
    // Written without branches: the link to patch is the list head's or the predecessor's,
    // and a block taken off the head keeps its next field.
    const uintptr_t hasPrev = 0u - static_cast<uintptr_t>(prev != nullptr);
    uint8_t* link = reinterpret_cast<uint8_t*>(((addrOf(prev) + kNextAt) & hasPrev) |
                                               (addrOf(&pool->freeList) & ~hasPrev));
    if (prev) {
        unpoison(prev, kHeader);
    }
    const uint32_t nextWord = hostAddr(next);
    std::memcpy(link, &nextWord, sizeof nextWord);
    if (prev) {
        poison(prev, kHeader);
    }
    setNext(b, reinterpret_cast<sMEMXBLOCK*>(addrOf(next) & ~hasPrev));
    if (Indexed) {
        sMEMXBLOCK* const after = orNowhere(next);
        setLink(after, padOf(after), kBack, prev);
    } else if (next) {
        const uint8_t nextPad = padOf(next);
        if (hasBackLink<Indexed>(next, nextPad)) {
            setLink(next, nextPad, kBack, prev);
        }
    }
    if (Indexed || ix) {
        indexRemove(ix, b, pad, usable, next, list);
    }
}

// The pool-wide forms, for pools with or without an index.
void pushAnyFree(sMEMX* pool, SizeIndex* ix, sMEMXBLOCK* b, uint8_t pad, uint32_t usable) {
    pushFree<false>(pool, ix, b, pad, usable);
}
void unlinkAnyFree(sMEMX* pool, SizeIndex* ix, sMEMXBLOCK* b, uint8_t pad, uint32_t usable) {
    unlinkFree<false>(pool, ix, b, pad, usable);
}

// A free block chosen for a request, with what the search read of it.
struct Fit {
    sMEMXBLOCK* block;
    uint32_t usable;
    uint8_t pad;
    int list; // its size list, when the search went through one
};

// The most recently freed block of a small usable size, which the caller knows exists.
sMEMXBLOCK* tinyNewest(sMEMX* pool, SizeIndex* ix, uint32_t usable) {
    const uint32_t k = usable - kTinyFirst;
    if (ix->tinyExact[k]) {
        return ix->tinyHint[k];
    }
    for (int pass = 0; pass < 2; ++pass) {
        sMEMXBLOCK* from = pass == 0 ? ix->tinyHint[k] : pool->freeList.get();
        for (sMEMXBLOCK* b = from; b; b = nextOf(b)) {
            if (usableOfBlock(b) == usable) {
                ix->tinyHint[k] = b;
                ix->tinyExact[k] = true;
                ix->tinyCursors &= ~(1u << k);
                return b;
            }
        }
    }
    return nullptr;
}

Fit tinyFit(sMEMX* pool, SizeIndex* ix, uint32_t request) {
    for (uint32_t u = request; u < kIndexedUsable; ++u) {
        if (ix->tinyCount[u - kTinyFirst] > 0) {
            if (sMEMXBLOCK* b = tinyNewest(pool, ix, u)) {
                return {b, u, padOf(b), kListUnknown};
            }
        }
    }
    return {};
}

// Smallest usable size at least the request, the first met in its list on ties.
__attribute__((noinline)) Fit bestInListScan(sMEMXBLOCK* b, uint32_t request, uint32_t floor,
                                             int list) {
    Fit best{nullptr, 0, 0, list};
    while (b) {
        const uint8_t pad = padOf(b);
        const uint32_t usable = sizeOf(b) - kHeader - pad;
        if (usable >= request && (!best.block || usable < best.usable)) {
            best = {b, usable, pad, list};
            if (usable == floor) {
                break;
            }
        }
        b = linkOf(b, pad, kListNext);
    }
    return best;
}

// Most lists hold blocks of one usable size, so the head is nearly always the answer.
inline __attribute__((always_inline)) Fit bestInList(sMEMXBLOCK* b, uint32_t request,
                                                     uint32_t floor, int list) {
    const uint8_t pad = padOf(b);
    const uint32_t usable = sizeOf(b) - kHeader - pad;
    if (__builtin_expect(usable == floor, 1)) {
        return {b, usable, pad, list};
    }
    return bestInListScan(b, request, floor, list);
}

int nextNonEmpty(const SizeIndex* ix, int from) {
    int w = from >> 5;
    if (w >= kListWords) {
        return -1;
    }
    // Two words at once: a request near the top of its word then seldom needs the loop, whose
    // branch a mix of sizes mispredicts.
    const uint64_t pair =
        (ix->nonEmpty[w] | static_cast<uint64_t>(ix->nonEmpty[w + 1]) << 32) >> (from & 31);
    if (__builtin_expect(pair != 0, 1)) {
        return from + __builtin_ctzll(pair);
    }
    for (w += 2; w < kListWords; ++w) {
        if (const uint32_t bits = ix->nonEmpty[w]) {
            return (w << 5) + __builtin_ctz(bits);
        }
    }
    return -1;
}

inline __attribute__((always_inline)) Fit indexedFit(sMEMX* pool, SizeIndex* ix, uint32_t request) {
    int l;
    if (__builtin_expect(inExactList(request), 1)) {
        // The request's own list is simply the first the search meets: whether it holds a
        // block is then no branch of its own, which a mix of sizes mispredicts.
        l = nextNonEmpty(ix, static_cast<int>(request >> 2));
        return l < 0 ? Fit{} : bestInList(ix->list[l], request, kListFloor[l], l);
    } else {
        if (request < kIndexedUsable && ix->tinyTotal > 0) {
            if (const Fit f = tinyFit(pool, ix, request); f.block) {
                return f;
            }
        }
        const uint32_t least = request < kIndexedUsable ? kIndexedUsable : request;
        l = listOf(least);
        if (ix->list[l]) {
            const uint32_t floor = least > kListFloor[l] ? least : kListFloor[l];
            if (const Fit f = bestInList(ix->list[l], request, floor, l); f.block) {
                return f;
            }
        }
    }
    l = nextNonEmpty(ix, l + 1);
    return l < 0 ? Fit{} : bestInList(ix->list[l], request, kListFloor[l], l);
}

Fit scanFit(sMEMX* pool, uint32_t request) {
    Fit best{nullptr, 0, 0, kListUnknown};
    for (sMEMXBLOCK* b = pool->freeList; b;) {
        const sMEMXBLOCK h = load(b);
        const uint32_t usable = usableOf(h);
        if (usable >= request && (!best.block || usable < best.usable)) {
            best = {b, usable, h.pad, kListUnknown};
        }
        b = h.nextFree;
    }
    return best;
}

// Builds the size lists again from the free list, keeping its order in each list.
void rebuildIndex(sMEMX* pool, SizeIndex* ix) {
    std::memset(ix->nonEmpty, 0, sizeof ix->nonEmpty);
    std::memset(ix->list, 0, sizeof ix->list);
    std::memset(ix->tinyCount, 0, sizeof ix->tinyCount);
    std::memset(ix->tinyHint, 0, sizeof ix->tinyHint);
    std::memset(ix->tinyExact, 0, sizeof ix->tinyExact);
    ix->tinyTotal = 0;
    ix->tinyCursors = 0; // null hints: searches start at the list head
    sMEMXBLOCK* tail[kLists] = {};
    for (sMEMXBLOCK* b = pool->freeList; b;) {
        const sMEMXBLOCK h = load(b);
        const uint32_t usable = usableOf(h);
        if (usable >= kIndexedUsable) {
            const int l = listOf(usable);
            setLink(b, h.pad, kListNext, nullptr);
            setLink(b, h.pad, kListPrev, tail[l]);
            if (tail[l]) {
                setLink(tail[l], padOf(tail[l]), kListNext, b);
            } else {
                ix->list[l] = b;
                ix->nonEmpty[l >> 5] |= 1u << (l & 31);
            }
            tail[l] = b;
        } else if (usable >= kTinyFirst) {
            ++ix->tinyCount[usable - kTinyFirst];
            ++ix->tinyTotal;
        }
        b = h.nextFree;
    }
}

void attachIndex(sMEMX* pool) {
    SizeIndex* ix = indexOf(pool);
    const int home = homeSlot(pool);
    for (int i = 0; !ix && i < kIndexedPools; ++i) {
        SizeIndex& slot = g_index[(home + i) & (kIndexedPools - 1)];
        if (!slot.pool) {
            ix = &slot;
            ix->pool = pool;
        }
    }
    if (ix) {
        rebuildIndex(pool, ix);
    }
}

void makeOneFreeBlock(sMEMX* pool) {
    sMEMXBLOCK* b = pool->firstBlock;
    const uint8_t pad = padFor(pool, b);
    writeFreshBlock(b, static_cast<uint32_t>(pool->poolSize), pad);
    poison(b, static_cast<uint32_t>(pool->poolSize));
    pool->freeList = nullptr;
    pool->blockCount = 1;
    const uint32_t usable = static_cast<uint32_t>(pool->poolSize) - kHeader - pad;
    pushAnyFree(pool, nullptr, b, pad, usable);
    if (usable >= kTinyFirst) {
        attachIndex(pool);
    } else {
        dropIndex(pool); // no request fits: nothing to index
    }
}

// Scratch blocks that left no room for a size word can only be the topmost ones: after the
// first of them fewer than 6 bytes remain. At most three such blocks hold bytes; any
// further ones are empty grants, which are only counted.
struct ScratchTail {
    unsigned sizes[3];
    int count;
    int emptyCount;
    int granted;
};
ScratchTail g_tail;

// Hands out a free block found for the request: off the lists, split when the rest is worth a
// block of its own, marked used.
template <bool Indexed>
inline __attribute__((always_inline)) void* takeBlock(sMEMX* pool, SizeIndex* ix, const Fit& f,
                                                      uint32_t request) {
    sMEMXBLOCK* b = f.block;
    unlinkFree<Indexed>(pool, ix, b, f.pad, f.usable, f.list);
    uint32_t usable = f.usable;
    if (usable - request >= pool->alignment + kSplitSlack) {
        const uint32_t kept = kHeader + f.pad + request;
        sMEMXBLOCK* rest = blockAt(bytesOf(b) + kept);
        const uint8_t restPad = padFor(pool, rest);
        const uint32_t restSize = usable - request;
        writeFreshBlock(rest, restSize, restPad);
        pushFree<Indexed>(pool, ix, rest, restPad, restSize - kHeader - restPad);
        ++pool->blockCount;
        setField(b, kSizeAt, kept);
        usable = request;
    }
    setField<uint8_t>(b, kUsedAt, 1);
    addUsed(pool, static_cast<int>(request));
    uint8_t* user = bytesOf(b) + kHeader + f.pad;
    unpoison(user, usable);
    return user;
}

// Releases a used block, absorbing the block after it when that one is free.
template <bool Indexed>
inline __attribute__((always_inline)) void releaseBlock(sMEMX* pool, SizeIndex* ix, sMEMXBLOCK* b) {
    uint32_t size = sizeOf(b);
    const uint8_t pad = padOf(b);
    addUsed(pool, -static_cast<int>(size));
    poison(bytesOf(b) + kHeader + pad, size - kHeader - pad);
    // Taking the next block off the list before pushing this one leaves the list as pushing
    // first and absorbing after would.
    sMEMXBLOCK* next = blockAt(bytesOf(b) + size);
    const sMEMXBLOCK* const probe = insidePool(pool, next) ? next : blockAt(g_usedWall);
    if (__builtin_expect(!usedOf(probe), 0)) {
        const uint32_t nextSize = sizeOf(next);
        const uint8_t nextPad = padOf(next);
        unlinkFree<Indexed>(pool, ix, next, nextPad, nextSize - kHeader - nextPad);
        size += nextSize;
        --pool->blockCount;
        setField(b, kSizeAt, size);
    }
    setField<uint8_t>(b, kUsedAt, 0);
    pushFree<Indexed>(pool, ix, b, pad, size - kHeader - pad);
}

} // namespace

void memxInitialize(sMEMX* pool, void* memory, int size, unsigned alignment) {
    const int id = UIDGEN++;
    if (!validGeometry(memory, size, alignment)) {
        hlpERROR("memxInitialize: refused pool of %d bytes with alignment %u", size, alignment);
        dropIndex(pool);
        std::memset(pool, 0, sizeof(*pool));
        pool->poolId = id;
        return;
    }
    pool->firstBlock = static_cast<sMEMXBLOCK*>(memory);
    pool->alignment = alignment;
    pool->alignmentMask = alignment - 1;
    pool->poolId = id;
    pool->poolSize = size;
    pool->usedBytes = 0;
    // A region may be reused from an earlier pool: start from clean shadow.
    unpoison(memory, static_cast<uint32_t>(size));
    makeOneFreeBlock(pool);
    registerPool(pool);
}

void memxReinitialize(sMEMX* pool) {
    if (!pool->firstBlock) {
        return;
    }
    unpoison(pool->firstBlock, static_cast<uint32_t>(pool->poolSize));
    std::memset(pool->firstBlock, 0, static_cast<size_t>(pool->poolSize));
    makeOneFreeBlock(pool);
}

void memxRelease(sMEMX* pool) {
    for (sMEMX*& entry : pMemxModule) {
        if (entry == pool) {
            entry = nullptr;
            --nMemxModule;
        }
    }
    dropIndex(pool);
    // The region goes back to its owner, who may use it as plain memory.
    if (pool->firstBlock) {
        unpoison(pool->firstBlock, static_cast<uint32_t>(pool->poolSize));
    }
}

namespace {

// Requests the size index cannot serve at once, and pools without one.
__attribute__((noinline)) void* allocateAfterMerging(sMEMX* pool, SizeIndex* ix, uint32_t request) {
    if (ix) {
        memxGarbage(pool);
        if (const Fit f = indexedFit(pool, ix, request); f.block) {
            return takeBlock<true>(pool, ix, f, request);
        }
    } else {
        Fit f = scanFit(pool, request);
        if (!f.block) {
            memxGarbage(pool);
            f = scanFit(pool, request);
        }
        if (f.block) {
            return takeBlock<false>(pool, nullptr, f, request);
        }
    }
    hlpERROR("Not Enough Memory: Needed:%d bytes    Free:%d bytes", static_cast<int>(request),
             memxGetFreeMem(pool));
    return nullptr;
}

// Requests of no size, and pools other than the one used last.
__attribute__((noinline)) void* allocateUncommon(int size, sMEMX* pool) {
    if (size <= 0) {
        if (size < 0) {
            hlpERROR("memxAllocate: refused negative size %d", size);
        }
        return nullptr;
    }
    const uint32_t request = (static_cast<uint32_t>(size) + 3u) & ~3u;
    SizeIndex* ix = indexOf(pool);
    if (ix) {
        if (const Fit f = indexedFit(pool, ix, request); f.block) {
            return takeBlock<true>(pool, ix, f, request);
        }
    }
    return allocateAfterMerging(pool, ix, request);
}

// Pointers of no block of the pool, blocks already released, and pools other than the one
// used last.
__attribute__((noinline)) void freeUncommon(void* pointer, sMEMX* pool, bool misaligned) {
    // Null and misaligned pointers are ignored; blocks of another pool would corrupt this
    // pool's free list.
    if (misaligned || !pointer) {
        return;
    }
    sMEMXBLOCK* b = insidePool(pool, bytesOf(pointer) - 1) ? headerOf(pointer) : nullptr;
    if (!b || !insidePool(pool, b)) {
        hlpERROR("memxFree: %p is not in pool %d", pointer, pool->poolId);
        return;
    }
    if (!usedOf(b)) {
        return;
    }
    if (SizeIndex* ix = indexOf(pool)) {
        releaseBlock<true>(pool, ix, b);
    } else {
        releaseBlock<false>(pool, nullptr, b);
    }
}

} // namespace

void* memxAllocate(int size, const char* /*name*/, const char* /*file*/, int /*line*/,
                   sMEMX* pool) {
    if (__builtin_expect((size <= 0) | (pool != g_lastPool), 0)) {
        return allocateUncommon(size, pool);
    }
    const uint32_t request = (static_cast<uint32_t>(size) + 3u) & ~3u;
    SizeIndex* const ix = g_lastIndex;
    if (const Fit f = indexedFit(pool, ix, request); __builtin_expect(f.block != nullptr, 1)) {
        return takeBlock<true>(pool, ix, f, request);
    }
    return allocateAfterMerging(pool, ix, request);
}

void memxFree(void*& pointer, sMEMX* pool) {
    const uint32_t misaligned = addrOf(pointer) & pool->alignmentMask;
    const uint32_t outside = !insidePool(pool, bytesOf(pointer) - 1);
    if (__builtin_expect((misaligned | outside) == 0, 1)) {
        sMEMXBLOCK* b = headerOf(pointer);
        const sMEMXBLOCK* const probe = insidePool(pool, b) ? b : blockAt(g_nowhere);
        if (__builtin_expect(usedOf(probe) & (pool == g_lastPool), 1)) {
            releaseBlock<true>(pool, g_lastIndex, b);
            return;
        }
    }
    freeUncommon(pointer, pool, misaligned != 0);
}

void memxGarbage(sMEMX* pool) {
    bool merged = false;
    sMEMXBLOCK* b = pool->firstBlock;
    // Each run of free blocks becomes its first block, which keeps its place in the list.
    for (int after = pool->blockCount - 1; after > 0; --after) {
        sMEMXBLOCK h = load(b);
        if (!h.used) {
            bool grew = false;
            while (after > 0) {
                sMEMXBLOCK* next = blockAt(bytesOf(b) + h.size);
                const sMEMXBLOCK nh = load(next);
                if (nh.used) {
                    break;
                }
                unlinkAnyFree(pool, nullptr, next, nh.pad, usableOf(nh));
                h.size += nh.size;
                --pool->blockCount;
                --after;
                grew = true;
            }
            if (grew) {
                // Unlinking may have changed this block's list link: only the size is new.
                setField(b, kSizeAt, h.size);
                merged = true;
            }
        }
        b = blockAt(bytesOf(b) + h.size);
    }
    if (merged) {
        if (SizeIndex* ix = indexOf(pool)) {
            rebuildIndex(pool, ix);
        }
    }
}

int memxGetFreeMem(sMEMX* pool) {
    uint32_t total = 0;
    for (sMEMXBLOCK* b = pool->freeList; b;) {
        const sMEMXBLOCK h = load(b);
        total += usableOf(h);
        b = h.nextFree;
    }
    return static_cast<int>(total);
}

int memxGetLargestFreeBlock(sMEMX* pool) {
    uint32_t largest = 0;
    for (sMEMXBLOCK* b = pool->freeList; b;) {
        const sMEMXBLOCK h = load(b);
        if (usableOf(h) > largest) {
            largest = usableOf(h);
        }
        b = h.nextFree;
    }
    return static_cast<int>(largest);
}

namespace {

template <bool UsedOnly> int sumUsable(sMEMX* pool) {
    uint32_t total = 0;
    sMEMXBLOCK* b = pool->firstBlock;
    for (int i = 0; i < pool->blockCount; ++i) {
        const sMEMXBLOCK h = load(b);
        if (!UsedOnly || h.used) {
            total += usableOf(h);
        }
        b = blockAt(bytesOf(b) + h.size);
    }
    return static_cast<int>(total);
}

} // namespace

int memxGetUsedMem(sMEMX* pool) {
    return sumUsable<true>(pool);
}

int memxGetTotalMem(sMEMX* pool) {
    return sumUsable<false>(pool);
}

int memxSize(void* pointer) {
    return static_cast<int>(load(headerOf(pointer)).size);
}

int memxRealSize(void* pointer) {
    return static_cast<int>(usableOf(load(headerOf(pointer))));
}

sMEMXBLOCK* memxGetBlock(void* pointer) {
    return headerOf(pointer);
}

void memxZeroMemory(void* pointer) {
    sMEMXBLOCK* b = headerOf(pointer);
    const sMEMXBLOCK h = load(b);
    std::memset(userOf(b, h), 0, usableOf(h));
}

void memxGetInfos(void* /*pointer*/, char* out) {
    out[0] = '\0';
}

int memxCheckOverride(sMEMX* /*pool*/) {
    return 0;
}

int memxCheckLeaks(sMEMX* /*pool*/) {
    return 0;
}

void memxDebugCheck() {
    for (sMEMX* pool : pMemxModule) {
        if (pool) {
            memxCheckOverride(pool);
            memxCheckLeaks(pool);
        }
    }
}

void memxStatGetResults2(const char* /*name*/, sMEMX* /*pool*/) {}

int* memxSetMemxSurveyAccumulator(int* counter) {
    int* previous = g_surveyTarget == &g_noSurvey ? nullptr : g_surveyTarget;
    g_surveyTarget = counter ? counter : &g_noSurvey;
    return previous;
}

void memxAddToFreeList(sMEMX* pool, sMEMXBLOCK* block) {
    const sMEMXBLOCK h = load(block);
    pushAnyFree(pool, indexOf(pool), block, h.pad, usableOf(h));
}

void memxRemoveFromFreeList(sMEMX* pool, sMEMXBLOCK* block) {
    for (sMEMXBLOCK* b = pool->freeList; b; b = nextOf(b)) {
        if (b == block) {
            const sMEMXBLOCK h = load(block);
            unlinkAnyFree(pool, indexOf(pool), block, h.pad, usableOf(h));
            return;
        }
    }
    hlpTRACE2("Error - block not in free list");
}

void memxScratchCreate(void* memory, unsigned size) {
    if (gpScratchRootBlock) {
        return;
    }
    gpScratchRootBlock = memory;
    gpScratchBlock = memory;
    gScratchMemAvailable = size;
    gScratchLastBlockSize = 0;
    g_tail = {};
}

void memxScratchDestroy() {
    gpScratchRootBlock = nullptr;
    gpScratchBlock = nullptr;
    gScratchMemAvailable = 0;
    gScratchLastBlockSize = 0;
    g_tail = {};
}

void* memxScratchLock(unsigned size) {
    if (!gpScratchRootBlock) {
        return nullptr;
    }
    if (size > ~3u) {
        return nullptr; // rounding up would wrap to a request for everything
    }
    size = (size + 3u) & ~3u;
    if (size == 0) {
        size = gScratchMemAvailable;
    }
    if (gScratchMemAvailable < size) {
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(gpScratchBlock);
    unsigned taken = size;
    if (gScratchMemAvailable - size >= 6) {
        std::memcpy(block + size, &size, 4);
        taken += 4;
    } else if (size == 0) {
        ++g_tail.emptyCount;
    } else if (g_tail.count < 3) {
        g_tail.sizes[g_tail.count++] = size;
    } else {
        return nullptr;
    }
    ++g_tail.granted;
    gScratchLastBlockSize = size;
    gpScratchBlock = block + taken;
    gScratchMemAvailable -= taken;
    return block;
}

void memxScratchUnlock(void* /*block*/) {
    if (!gpScratchRootBlock || g_tail.granted == 0) {
        return;
    }
    uint8_t* top = static_cast<uint8_t*>(gpScratchBlock);
    unsigned back;
    if (g_tail.emptyCount > 0) {
        --g_tail.emptyCount;
        back = 0;
    } else if (g_tail.count > 0) {
        back = g_tail.sizes[--g_tail.count];
    } else {
        unsigned size;
        std::memcpy(&size, top - 4, 4);
        back = size + 4;
    }
    --g_tail.granted;
    gpScratchBlock = top - back;
    gScratchMemAvailable += back;
}

unsigned memxScratchAvailable() {
    return gScratchMemAvailable;
}

int memxScratchCheckNoLock() {
    return (!gpScratchRootBlock || g_tail.granted == 0) ? 1 : 0;
}
