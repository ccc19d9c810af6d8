#include "CORE/BLib/Memx.h"

#include "CORE/BLib/Hlp.h"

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

int* g_survey = nullptr;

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

void store(sMEMXBLOCK* b, const sMEMXBLOCK& h) {
    unpoison(b, kHeader);
    std::memcpy(b, &h, kHeader);
    poison(b, kHeader + h.pad);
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
    sMEMXBLOCK h{};
    h.size = size;
    h.pad = pad;
    store(b, h);
    uint8_t* user = userOf(b, h);
    unpoison(b, kHeader + pad);
    user[-1] = pad;
    poison(b, kHeader + pad);
}

sMEMXBLOCK* headerOf(void* pointer) {
    uint8_t* user = bytesOf(pointer);
    unpoison(user - 1, 1);
    const int pad = static_cast<int8_t>(user[-1]);
    sMEMXBLOCK* b = blockAt(user - kHeader - pad);
    poison(b, static_cast<uint32_t>(user - bytesOf(b)));
    return b;
}

void addUsed(sMEMX* pool, int delta) {
    pool->usedBytes += delta;
    if (g_survey) {
        *g_survey += delta;
    }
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

void makeOneFreeBlock(sMEMX* pool) {
    sMEMXBLOCK* b = pool->firstBlock;
    writeFreshBlock(b, static_cast<uint32_t>(pool->poolSize), padFor(pool, b));
    poison(b, static_cast<uint32_t>(pool->poolSize));
    pool->freeList = b;
    pool->blockCount = 1;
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

sMEMXBLOCK* bestFit(sMEMX* pool, uint32_t request) {
    sMEMXBLOCK* best = nullptr;
    uint32_t bestUsable = 0;
    for (sMEMXBLOCK* b = pool->freeList; b;) {
        const sMEMXBLOCK h = load(b);
        const uint32_t usable = usableOf(h);
        if (usable >= request && (!best || usable < bestUsable)) {
            best = b;
            bestUsable = usable;
        }
        b = h.nextFree;
    }
    return best;
}

bool insidePool(const sMEMX* pool, const void* p) {
    const uintptr_t first = addrOf(pool->firstBlock);
    const uintptr_t a = addrOf(p);
    return pool->firstBlock && a >= first && a - first < static_cast<uint32_t>(pool->poolSize);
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

} // namespace

void memxInitialize(sMEMX* pool, void* memory, int size, unsigned alignment) {
    const int id = UIDGEN++;
    if (!validGeometry(memory, size, alignment)) {
        hlpERROR("memxInitialize: refused pool of %d bytes with alignment %u", size, alignment);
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
    // The region goes back to its owner, who may use it as plain memory.
    if (pool->firstBlock) {
        unpoison(pool->firstBlock, static_cast<uint32_t>(pool->poolSize));
    }
}

void* memxAllocate(int size, const char* /*name*/, const char* /*file*/, int /*line*/,
                   sMEMX* pool) {
    if (size == 0) {
        return nullptr;
    }
    if (size < 0) {
        hlpERROR("memxAllocate: refused negative size %d", size);
        return nullptr;
    }
    const uint32_t request = (static_cast<uint32_t>(size) + 3u) & ~3u;
    sMEMXBLOCK* b = bestFit(pool, request);
    if (!b) {
        memxGarbage(pool);
        b = bestFit(pool, request);
    }
    if (!b) {
        hlpERROR("Not Enough Memory: Needed:%d bytes    Free:%d bytes", static_cast<int>(request),
                 memxGetFreeMem(pool));
        return nullptr;
    }
    sMEMXBLOCK h = load(b);
    uint8_t* user = userOf(b, h);
    if (usableOf(h) - request >= pool->alignment + kSplitSlack) {
        const uint32_t kept = kHeader + h.pad + request;
        sMEMXBLOCK* rest = blockAt(bytesOf(b) + kept);
        writeFreshBlock(rest, h.size - kept, padFor(pool, rest));
        memxAddToFreeList(pool, rest);
        ++pool->blockCount;
        h.size = kept;
    }
    h.used = 1;
    store(b, h);
    memxRemoveFromFreeList(pool, b);
    addUsed(pool, static_cast<int>(request));
    unpoison(user, usableOf(h));
    return user;
}

void memxFree(void*& pointer, sMEMX* pool) {
    if (!pointer || (addrOf(pointer) & pool->alignmentMask) != 0) {
        return;
    }
    // Blocks of another pool would corrupt this pool's free list.
    if (!insidePool(pool, bytesOf(pointer) - 1)) {
        hlpERROR("memxFree: %p is not in pool %d", pointer, pool->poolId);
        return;
    }
    sMEMXBLOCK* b = headerOf(pointer);
    if (!insidePool(pool, b)) {
        hlpERROR("memxFree: %p is not in pool %d", pointer, pool->poolId);
        return;
    }
    sMEMXBLOCK h = load(b);
    if (!h.used) {
        return;
    }
    addUsed(pool, -static_cast<int>(h.size));
    h.used = 0;
    store(b, h);
    poison(userOf(b, h), usableOf(h));
    memxAddToFreeList(pool, b);

    sMEMXBLOCK* next = blockAt(bytesOf(b) + h.size);
    if (insidePool(pool, next)) {
        const sMEMXBLOCK nh = load(next);
        if (!nh.used) {
            h = load(b);
            h.size += nh.size;
            store(b, h);
            memxRemoveFromFreeList(pool, next);
            --pool->blockCount;
        }
    }
}

void memxGarbage(sMEMX* pool) {
    bool merged;
    do {
        merged = false;
        sMEMXBLOCK* b = pool->firstBlock;
        for (int i = 0; i < pool->blockCount - 1; ++i) {
            sMEMXBLOCK h = load(b);
            if (!h.used) {
                sMEMXBLOCK* next = blockAt(bytesOf(b) + h.size);
                const sMEMXBLOCK nh = load(next);
                if (!nh.used) {
                    h.size += nh.size;
                    store(b, h);
                    memxRemoveFromFreeList(pool, next);
                    --pool->blockCount;
                    merged = true;
                }
            }
            b = blockAt(bytesOf(b) + h.size);
        }
    } while (merged);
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
    int* previous = g_survey;
    g_survey = counter;
    return previous;
}

void memxAddToFreeList(sMEMX* pool, sMEMXBLOCK* block) {
    sMEMXBLOCK h = load(block);
    h.nextFree = pool->freeList;
    store(block, h);
    pool->freeList = block;
}

void memxRemoveFromFreeList(sMEMX* pool, sMEMXBLOCK* block) {
    if (pool->freeList == block) {
        pool->freeList = load(block).nextFree;
        return;
    }
    for (sMEMXBLOCK* prev = pool->freeList; prev;) {
        sMEMXBLOCK ph = load(prev);
        if (ph.nextFree == block) {
            sMEMXBLOCK h = load(block);
            ph.nextFree = h.nextFree;
            store(prev, ph);
            h.nextFree = nullptr;
            store(block, h);
            return;
        }
        prev = ph.nextFree;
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
