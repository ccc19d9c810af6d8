// World hit-ray cache: answers a repeated ray from the copy of an earlier result, a few times.

#include <cstring>

#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"

int32_t __isp_cache_call__ = 0;
int32_t __isp_cache_hits__ = 0;
int32_t CacheUsage[ISP_RAYCACHE_SLOTS];

namespace {

sQENHITRAY* cacheData = nullptr;
uint32_t lockMark = 0;

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The filter callback enters a ray's slot by the order in which the callbacks were first seen
// since the cache was last reset, not by its address: the address moves with every build of
// the program, and with it which rays share a slot, so the same play would answer different
// rays from the cache (and draw the random table a different number of times) in two builds.
constexpr uint32_t kRankedFilters = 64;
uint32_t filterSeen[kRankedFilters];
uint32_t filtersSeen = 0;

uint32_t filterWord(const sQENHITRAY& ray) {
    const uint32_t word = ray.pFilter.word();
    if (word == 0)
        return 0;
    for (uint32_t i = 0; i < filtersSeen; ++i)
        if (filterSeen[i] == word)
            return i + 1;
    if (filtersSeen < kRankedFilters) {
        filterSeen[filtersSeen++] = word;
        return filtersSeen;
    }
    return word;
}

uint32_t slotOf(const sQENHITRAY& ray) {
    const uint32_t words[] = {
        bitsOf(ray.Start.x),
        bitsOf(ray.Start.y),
        bitsOf(ray.Start.z),
        bitsOf(ray.Direction.x),
        bitsOf(ray.Direction.y),
        bitsOf(ray.Direction.z),
        bitsOf(ray.MinParam),
        bitsOf(ray.BestParam),
        ray.pIgnore.word(),
        filterWord(ray),
        ray.CollMask,
        ray.HitFlags,
    };
    uint32_t h = 0;
    for (uint32_t w : words)
        h = ~(h ^ w);
    return h % ISP_RAYCACHE_SLOTS;
}

bool sameRay(const sQENHITRAY& a, const sQENHITRAY& b) {
    return a.Start.x == b.Start.x && a.Start.y == b.Start.y && a.Start.z == b.Start.z &&
           a.Direction.x == b.Direction.x && a.Direction.y == b.Direction.y &&
           a.Direction.z == b.Direction.z;
}

void clearUsage() {
    std::memset(CacheUsage, 0, sizeof CacheUsage);
}

} // namespace

uint32_t qenISPBVTFillHitRay_Cache_getDataSize() {
    return uint32_t(ISP_RAYCACHE_SLOTS * sizeof(sQENHITRAY));
}

void qenISPBVTFillHitRay_Cache_setDataPointer(void* memory) {
    cacheData = static_cast<sQENHITRAY*>(memory);
    clearUsage();
    lockMark = 0;
}

void qenISPBVTFillHitRay_Cache_LockMemory(bool lock) {
    if (lock) {
        lockMark = 1;
        return;
    }
    clearUsage();
    lockMark = 0;
}

void qenISP_BVT_ResetHitRayCache() {
    clearUsage();
    filtersSeen = 0;
    if (cacheData)
        std::memset(static_cast<void*>(cacheData), 0, qenISPBVTFillHitRay_Cache_getDataSize());
}

void qenISP_ResetHitRayCache() {
    qenISP_BVT_ResetHitRayCache();
}

void qenISP_FillHitRay(sQENHITRAY* ray) {
    qenISP_BVT_FillHitRay(ray);
}

void qenISP_BVT_FillHitRay(sQENHITRAY* ray) {
    uint32_t slot = slotOf(*ray);
    sQENHITRAY* record = cacheData ? &cacheData[slot] : nullptr;
    bool match = record && sameRay(*record, *ray);
    ++__isp_cache_call__;
    if (match && CacheUsage[slot] > 0 && !(ray->HitFlags & QEN_HITRAY_NOCACHE)) {
        ++__isp_cache_hits__;
        std::memcpy(static_cast<void*>(ray), record, sizeof *ray);
        --CacheUsage[slot];
        return;
    }
    if (__isp_cache_call__ > 100000) {
        __isp_cache_call__ = 0;
        __isp_cache_hits__ = 0;
    }
    const MTH_VECTOR3& d = ray->Direction;
    if (d.x == 0.0f && d.y == 0.0f && d.z != 0.0f)
        qenISP_BVT_FillHitRay_2D(ray);
    else if (ray->BestParam <= 2.0f)
        qenISP_BVT_FillHitRay_BOUNDED(ray);
    else
        qenISP_BVT_FillHitRay_UNBOUNDED(ray);
    if (record && !match) {
        std::memcpy(static_cast<void*>(record), ray, sizeof *ray);
        CacheUsage[slot] = 8 + mthIRand() % 8;
    }
}
