// Object collision cache: the collidable dynamic leaves around a box, for rays cast inside it.

#include <cmath>

#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_ISP_BVTInternal.h"

// Gathers the dynamic tree leaves that a box touches, so that rays inside the box can be tested
// against a short list instead of the whole tree. BuildCache fills Leaves and Count; FillHitRay
// then runs one ray over them and leaves the actual test to each object's own handler. The mask
// and pIgnore are applied in BuildCache and not in FillHitRay, so later rays must agree with the
// building ray. The leaves are bare node pointers, which hold only while the tree is unchanged.
int qenGC_CColCache::BuildCache(sQENHITRAY* ray, const MTH_VECTOR3* boxMin,
                                const MTH_VECTOR3* boxMax) {
    Count = 0;
    const float c[3] = {(boxMin->x + boxMax->x) * 0.5f, (boxMin->y + boxMax->y) * 0.5f,
                        (boxMin->z + boxMax->z) * 0.5f};
    const float h[3] = {(boxMax->x - boxMin->x) * 0.5f, (boxMax->y - boxMin->y) * 0.5f,
                        (boxMax->z - boxMin->z) * 0.5f};
    if (!ray->CollMask || !bvt::GameRunning() || !DBVTTREE_DYNA.pRoot)
        return 1;
    // Boxes that merely touch count as overlapping: half sizes 2 and 3 pass with centres 5 apart.
    auto overlap = [&](const Dbvt::AABB& b) {
        return std::fabs(c[0] - b.cx) <= h[0] + b.hx && std::fabs(c[1] - b.cy) <= h[1] + b.hy &&
               std::fabs(c[2] - b.cz) <= h[2] + b.hz;
    };
    bool full = false;
    Dbvt::Walk(DBVTTREE_DYNA.pRoot, overlap, [&](DBVTNODE* node) {
        sQENOBJECT* object = node->Data;
        if (!object || (object->Flags & bvt::OBFLAG_NOCOLLISION) ||
            !(object->Type & ray->CollMask) || object == ray->pIgnore)
            return true;
        if (ray->pFilter && !ray->pFilter(object, ray))
            return true;
        if (Count == uint32_t(kMaxLeaves)) {
            full = true;
            return false;
        }
        Leaves[Count++] = node;
        return true;
    });
    // 0 means more than kMaxLeaves leaves qualified, so the list is incomplete; an empty list
    // still gives 1.
    return full ? 0 : 1;
}

int qenGC_CColCache::FillHitRay(sQENHITRAY* ray) {
    ray->pHitObject = nullptr;
    if (Count == 0)
        return 1;
    bvt::RayPrep prep;
    if (!prep.Prepare(*ray))
        return 1;
    for (uint32_t i = 0; i < Count && i < uint32_t(kMaxLeaves); ++i) {
        auto* leaf = static_cast<DBVTNODE*>(Leaves[i]);
        const float c[3] = {leaf->Box.cx, leaf->Box.cy, leaf->Box.cz};
        const float h[3] = {leaf->Box.hx, leaf->Box.hy, leaf->Box.hz};
        if (!prep.Bounded(c, h) || !leaf->IsLeaf() || !leaf->Data)
            continue;
        sQENOBJECT* object = leaf->Data;
        // The filter runs again because this ray may carry a different one from the building ray.
        if (ray->pFilter && !ray->pFilter(object, ray))
            continue;
        if (object->pVTable && object->pVTable->FillHitRay)
            object->pVTable->FillHitRay(object, ray);
    }
    return 1;
}
