// Splashes of the player's body wading through water: nine segments along the figure are traced
// against water sprites every frame, and where one crosses a surface a splash rises that grows
// with how far the crossing point moved since the last frame.

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"

MTH_VECTOR3 ZVBhv_Player::Limb[PLR_WATER_LIMBS] = {
    {PLR_NO_CROSSING, 0, 0}, {PLR_NO_CROSSING, 0, 0}, {PLR_NO_CROSSING, 0, 0},
    {PLR_NO_CROSSING, 0, 0}, {PLR_NO_CROSSING, 0, 0}, {PLR_NO_CROSSING, 0, 0},
    {PLR_NO_CROSSING, 0, 0}, {PLR_NO_CROSSING, 0, 0}, {PLR_NO_CROSSING, 0, 0},
};

namespace {

using mth::add;
using mth::scale;
using mth::sub;

// A body point: a skeleton node, moved along the node's own x axis and then in z.
struct BodyPoint {
    int node;
    float along;
    float dz;
};
constexpr int kBodyPoints = 14;
constexpr BodyPoint kPoints[kBodyPoints] = {
    {5, 0.0f, 1.7f},  {2, 0.0f, -1.6f}, {8, 0.0f, 0.0f},  {8, 2.4f, 0.0f},  {14, 0.0f, 0.0f},
    {7, 0.0f, 0.0f},  {7, 2.4f, 0.0f},  {13, 0.0f, 0.0f}, {12, 0.0f, 0.0f}, {11, 0.0f, 0.0f},
    {12, 4.5f, 0.0f}, {11, 4.5f, 0.0f}, {0, 0.0f, -1.0f}, {1, 0.0f, -1.0f},
};
// Each limb from one body point to another: the body's axis first, then the arms and legs.
constexpr int kLimbs[PLR_WATER_LIMBS][2] = {{0, 1}, {2, 3}, {3, 4},  {9, 11}, {11, 13},
                                            {5, 6}, {6, 7}, {8, 10}, {10, 12}};

constexpr float kQueryReach = 10.0f;
constexpr float kQueryRadius = 14.5f;
constexpr uint32_t kWaterMask = 8;
constexpr float kCrossingRise = 0.35f;
constexpr float kMaxMoveSquared = 2.0f;
constexpr uint32_t kSplashColour = 0xFFFFFF00u;
constexpr int kSplashRegion = 18;

// Whether the hit object is a sprite on a water surface, as the water query tells it.
bool IsWater(sQENOBJECT* object) {
    int32_t water = 0;
    QueryDynCB(nullptr, object, hostAddr(&water));
    return water != 0;
}

} // namespace

void ZVBhv_Player::ResetWaterLimbs() {
    for (MTH_VECTOR3& limb : Limb) {
        limb = {PLR_NO_CROSSING, 0.0f, 0.0f};
    }
}

void ZVBhv_Player::ManageWater(float) {
    // The figure wades only once its held meshes are set up, and not while seen through.
    sQENOBJECT* owner = plrGearFirstHeldMeshObject(this);
    if (!owner || owner != pObject || (StatusFlags & PLR_STATUS_SEETHROUGH)) {
        return;
    }
    const MTH_VECTOR3 centre{VisualPosition.x, VisualPosition.y,
                             VisualPosition.z + 0.5f * Volume.height};
    const MTH_VECTOR3 reach{kQueryReach, kQueryReach, kQueryReach};
    sQENBOUNDVOL bound{};
    bound.WMin = sub(centre, reach);
    bound.WMax = add(centre, reach);
    bound.OMin = bound.WMin;
    bound.OMax = bound.WMax;
    bound.WCenter = centre;
    bound.WRadius = kQueryRadius;
    int32_t water = 0;
    qenISP_QueryDynamicCB(&bound, 0, &QueryDynCB, hostAddr(&water));
    if (!water) {
        return;
    }

    MTH_VECTOR3 points[kBodyPoints];
    for (int i = 0; i < kBodyPoints; ++i) {
        const BodyPoint& b = kPoints[i];
        MTH_VECTOR3 p{};
        GetNodePosition(b.node, &p, 0, 0);
        if (b.along != 0.0f) {
            sMTHMATRIX43 m{};
            GetNodeMatrix(b.node, &m);
            const MTH_VECTOR3 x{m.m[0][0], m.m[0][1], m.m[0][2]};
            p = add(p, scale(x, b.along));
        }
        p.z += b.dz;
        points[i] = p;
    }

    for (int i = 0; i < PLR_WATER_LIMBS; ++i) {
        MTH_VECTOR3 from = points[kLimbs[i][0]];
        MTH_VECTOR3 to = points[kLimbs[i][1]];
        sQENHITRAY ray;
        MotionSolver.InitHitRay(&ray, &from, &to, kWaterMask, ZVBHV_PLR_FILTER_WATER);
        // Only the segment itself, not the line beyond its ends.
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        if (!(ray.HitFlags & QEN_HITRAY_HIT) || !ray.pHitObject || !IsWater(ray.pHitObject)) {
            Limb[i].x = PLR_NO_CROSSING;
            continue;
        }
        MTH_VECTOR3 c = ray.HitPoint;
        c.z += kCrossingRise;
        float intensity = 0.0f;
        if (Limb[i].x != PLR_NO_CROSSING) {
            const MTH_VECTOR3 moved = sub(Limb[i], c);
            intensity = std::min(mth::dot(moved, moved), kMaxMoveSquared) * 0.5f;
        }
        Limb[i] = c;

        // The draws are taken in this order whatever uses them.
        const float r1 = mthRand();
        const float r2 = mthRand();
        const float r3 = mthRand();
        const float r4 = mthRand();
        const float r5 = mthRand();
        const float r6 = mthRand();
        MTH_VECTOR3 at{c.x + r5 - 0.8f, c.y + r6 - 0.8f, c.z};
        MTH_VECTOR3 normal = ray.HitNormal;
        const bool body = i == 0;
        const float firstSize = body ? 2.0f : 1.2f;
        const float secondSize =
            body ? 4.0f + r2 + 4.0f * intensity * r3 : 2.0f + 0.5f * r2 + 2.0f * intensity * r3;
        const uint32_t v = uint32_t(140.0f * intensity + 40.0f * r4);
        ParticleSystem.AddSplash(&at, &normal, nullptr, 0.5f + 0.5f * r1, firstSize, secondSize,
                                 ZVBHV_PARTSYS_SIZE_FCT(0), kSplashColour + 60u + v, kSplashColour,
                                 0.0f, ZVBHV_PARTSYS_SPLASH_TYPE(0), 0, kSplashRegion, 0.0f, 0);
    }
}
