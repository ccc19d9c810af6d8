// Pushing a sphere out of contact along the way to a target.

#include <cmath>

#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP_BVT.h"

// Moves a sphere from its position towards a target in steps until a hit query finds no impact or
// no step short of the target is left. Each step clears only the first reported impact, then aims
// at the target again from the new point. The position is written back with a return of 1, but
// stays unchanged with 0 when 64 steps are used up.
int qenISP_SecurizeVector(MTH_VECTOR3* position, int16_t, MTH_VECTOR3* target, float radius,
                          uint32_t user, int (*filter)(sQENOBJECT*, sQENHITVOL*)) {
    using mth::add;
    using mth::dot;
    using mth::scale;
    using mth::sub;
    MTH_VECTOR3 p = *position;
    MTH_VECTOR3 d = sub(*target, p);
    const MTH_VECTOR3 half{radius, radius, radius};
    for (int step = 0; step < 64; ++step) {
        sQENHITVOL vol;
        qenGC_InitHitVol(&vol, 0, &p, &half, 0xFFFFFFFF, nullptr);
        vol.pFilter = filter;
        vol.CallbackData = user;
        qenGC_FindHitVol(&vol);
        if (vol.ImpactCount == 0)
            break;
        // Larger root of |p + t d - q|^2 = r^2: how far along d the sphere leaves q.
        MTH_VECTOR3 pq = sub(vol.pImpacts[0].Point, p);
        float a = dot(d, d);
        float b = dot(d, pq);
        float t = 0.0f;
        if (a != 0.0f) {
            float disc = 4.0f * b * b - 4.0f * a * (dot(pq, pq) - radius * radius);
            if (disc >= 0.0f) {
                // With p at 0, d = (10,0,0), q = (1,0,0) and radius 2, t is (20 + 40) / 200 = 0.3,
                // which puts p at x = 3, exactly 2 from q.
                t = (2.0f * b + std::sqrt(disc)) / (2.0f * a);
                if (!(t > 0.0f))
                    t = 0.0f;
            }
        }
        if (!(t > 0.0f && t < 1.0f))
            break;
        p = add(p, scale(d, t));
        d = sub(*target, p);
        if (t <= 0.001f)
            break;
        if (step == 63)
            return 0;
    }
    *position = p;
    return 1;
}
