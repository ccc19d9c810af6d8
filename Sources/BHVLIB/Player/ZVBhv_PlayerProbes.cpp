// World probes for placing bodies: where a box fits near a point, where the player stands to
// pick a body up, which way a body can be laid down, and where a carried one can be dropped.

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"

using mth::add;
using mth::scale;
using mth::sub;

namespace {

constexpr uint32_t kAllObjects = 0xFFFFFFFF;
constexpr float kTiny = 0.0001f;

// The free-space search: the box is tested a little above the ground; its four corner rays
// must find ground level within the step height and close below.
constexpr float kBoxLift = 0.5f;
constexpr float kMaxCornerStep = 0.5f;
constexpr float kMaxGroundDepth = 1.0f;
constexpr int kMaxContacts = 25;
// The grid scan: cells 4 wide, a budget of cell tests, and a push that grows each pass.
constexpr float kCell = 4.0f;
constexpr float kCellLift = 0.1f;
constexpr int kMaxCellTests = 1001;
constexpr float kFirstPush = 4.5f;
constexpr float kPushGrowth = 1.2f;

// A guard's body: the two nodes that give its length, and where to stand by posture.
constexpr uint32_t kBodyNodeA = 0x9366F7BA;
constexpr uint32_t kBodyNodeB = 0x68CCE5F4;
constexpr int kPostureFaceUp = 10;
constexpr int kPostureFaceUp2 = 11;
constexpr int kPostureOther = 8;
constexpr MTH_VECTOR3 kStandFaceUp{0.542f, 27.99f, 0.0f};
constexpr MTH_VECTOR3 kStandOther{3.764f, -15.126f, 0.0f};
constexpr float kSearchLift = 0.05f;
constexpr float kSearchAlong = 11.0f;
constexpr float kSearchAcross = 5.0f;
constexpr float kSearchBack = 0.5f;
constexpr MTH_VECTOR3 kBodyBoxMin{-6.5f, -6.5f, 0.0f};
constexpr MTH_VECTOR3 kBodyBoxMax{6.5f, 6.5f, 15.0f};
constexpr float kBodyBoxStep = 3.0f;
constexpr float kBodyBoxReach = 30.0f;
constexpr float kBodyLift = 4.0f;

// Laying a body down.
constexpr float kFloorLift = 0.1f;
constexpr int kFloorRays = 32;
constexpr float kFloorRayLength = 19.0f;
constexpr int kFloorPairs = 16;
constexpr float kFloorPairLength = 20.0f;
constexpr float kFloorAngleStep = PLR_PI / 16.0f;

// Dropping a carried body: three probes in the player's frame (under the body, behind, and
// behind to the side).
constexpr MTH_VECTOR3 kDropProbes[3] = {
    {0.0f, 0.0f, 8.1f}, {0.0f, -5.1f, 8.1f}, {-4.0f, -5.1f, 8.1f}};
constexpr MTH_VECTOR3 kDropProbeHalf{3.0f, 3.0f, 8.0f};
constexpr float kDropPush = 3.1f;
constexpr int kDropPushes = 16;
constexpr float kDropFloorDepth = 9.5f;
constexpr float kDropReach = 15.0f;
constexpr float kDropGroundDepth = 3.0f;

// A ray through the solver's filters; the fraction limit bounds it (unbounded when none).
bool CastRay(ZVBhv_PlayerMotionSolver& solver, sQENHITRAY* ray, MTH_VECTOR3 from, MTH_VECTOR3 to,
             uint32_t mask, float limit = QEN_HITRAY_UNBOUNDED) {
    *ray = {};
    solver.InitHitRay(ray, &from, &to, mask, 0);
    ray->BestParam = limit;
    qenGC_FindHitRay(ray);
    return (ray->HitFlags & QEN_HITRAY_HIT) != 0;
}

// The first impact of a box query, or null when the box meets nothing.
const sQENHITVOLIMPACT* QueryBox(ZVBhv_PlayerMotionSolver& solver, sQENHITVOL* vol,
                                 MTH_VECTOR3 centre, MTH_VECTOR3 half, uint32_t mask) {
    *vol = {};
    solver.InitHitVol(vol, &centre, &half, mask, 0);
    qenGC_FindHitVol(vol);
    return vol->ImpactCount > 0 ? &vol->pImpacts[0] : nullptr;
}

MTH_VECTOR3 PositionOf(sQENOBJECT* object) {
    MTH_VECTOR3 at{};
    object->pVTable->GetPosition(object, &at);
    return at;
}

// The horizontal part made unit; false when it has no length.
bool Flat(const MTH_VECTOR3& v, MTH_VECTOR3* out) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(l > kTiny)) {
        return false;
    }
    *out = {v.x / l, v.y / l, 0.0f};
    return true;
}

// The angle of a horizontal direction (0 along +x, counter-clockwise), in [0, 2pi).
bool AngleOf(const MTH_VECTOR3& v, float* angle) {
    MTH_VECTOR3 u;
    if (!Flat(v, &u)) {
        return false;
    }
    const float a = std::acos(std::clamp(u.x, -1.0f, 1.0f));
    *angle = u.y < 0.0f ? PLR_TWOPI - a : a;
    return true;
}

// v turned about z by angle (as a row vector times the rotation).
MTH_VECTOR3 TurnZ(const MTH_VECTOR3& v, float angle) {
    sMTHMATRIX43 r;
    mthCpuMat43_ComputeRotateZ(&r, angle);
    MTH_VECTOR3 out = v;
    mthMat43_ApplyN3(&r, &out);
    return out;
}

} // namespace

// --- Free space ---------------------------------------------------------------------------

int ZVBhv_PlayerMotionSolver::FindBoundingSpace(const MTH_VECTOR3& position, MTH_VECTOR3* out,
                                                const MTH_VECTOR3& boxMin,
                                                const MTH_VECTOR3& boxMax, float step,
                                                float maxDistance, uint32_t mask) {
    MTH_VECTOR3 c = add(position, scale(add(boxMin, boxMax), 0.5f));
    c.z += kBoxLift;
    const MTH_VECTOR3 half = scale(sub(boxMax, boxMin), 0.5f);
    *out = position;
    int pushes = 0;
    for (;;) {
        sQENHITVOL vol;
        const sQENHITVOLIMPACT* impact = QueryBox(*this, &vol, c, half, mask);
        MTH_VECTOR3 point;
        sQENOBJECT* object = nullptr;
        if (impact) {
            point = impact->Point;
            object = impact->pObject;
        } else {
            // Free: the ground under the corners must be level enough and close below.
            const float sx[4] = {-1, 1, -1, 1}, sy[4] = {-1, -1, 1, 1};
            float depth[4];
            MTH_VECTOR3 starts[4];
            int farthest = 0;
            float farthestDz = -1.0f;
            for (int k = 0; k < 4; ++k) {
                starts[k] = {c.x + sx[k] * half.x, c.y + sy[k] * half.y, c.z};
                sQENHITRAY ray;
                CastRay(*this, &ray, starts[k], {starts[k].x, starts[k].y, starts[k].z - 1.0f},
                        mask);
                depth[k] = ray.BestParam;
                const float dz = std::fabs(ray.HitPoint.z - position.z);
                if (dz > farthestDz) {
                    farthestDz = dz;
                    farthest = k;
                }
            }
            bool level = farthestDz <= kMaxGroundDepth;
            for (int k = 1; k < 4; ++k) {
                level = level && std::fabs(depth[0] - depth[k]) < kMaxCornerStep;
            }
            if (level) {
                break;
            }
            point = starts[farthest];
        }
        if (++pushes >= kMaxContacts) {
            return 0;
        }
        MTH_VECTOR3 d = sub(c, object ? PositionOf(object) : point);
        if (std::fabs(d.x) < kTiny && std::fabs(d.y) < kTiny) {
            // Straight above the contact: away from the face it lies on.
            sQENHITRAY ray;
            CastRay(*this, &ray, c, point, mask);
            d = scale(ray.HitNormal, -1.0f);
            if (std::fabs(d.x) < kTiny && std::fabs(d.y) < kTiny) {
                return 0;
            }
        }
        d.z = 0.0f;
        d = scale(mth::normalise(d), step);
        c = add(c, d);
        *out = add(*out, d);
    }
    const float dx = c.x - position.x, dy = c.y - position.y;
    return dx * dx + dy * dy < maxDistance * maxDistance ? 1 : 0;
}

int ZVBhv_PlayerMotionSolver::FindBoundingSpaceEx(const MTH_VECTOR3& position, MTH_VECTOR3* out,
                                                  const MTH_VECTOR3& boxMin,
                                                  const MTH_VECTOR3& boxMax, uint32_t mask) {
    const MTH_VECTOR3 s{std::fabs(boxMax.x - boxMin.x), std::fabs(boxMax.y - boxMin.y),
                        std::fabs(boxMax.z - boxMin.z)};
    const int columns = int(s.x / kCell) + 1;
    const int rows = int(s.y / kCell) + 1;
    const float stepX = columns == 1 ? 0.0f : (s.x - kCell) / float(columns - 1);
    const float stepY = rows == 1 ? 0.0f : (s.y - kCell) / float(rows - 1);
    const MTH_VECTOR3 half{kCell / 2, kCell / 2, s.z / 2};
    *out = position;
    float push = kFirstPush;
    bool positive = true;
    int tests = 0;
    const MTH_VECTOR3 from = static_cast<ZVBhv_Player*>(player)->Position;
    for (;;) {
        float sumX = 0.0f, sumY = 0.0f, absX = 0.0f, absY = 0.0f;
        bool met = false;
        for (int i = 0; i < columns; ++i) {
            for (int j = 0; j < rows; ++j) {
                if ((i & 1) && (j & 1)) {
                    continue;
                }
                if (tests >= kMaxCellTests) {
                    return 0;
                }
                ++tests;
                const MTH_VECTOR3 centre =
                    add(add(*out, boxMin), {kCell / 2 + float(i) * stepX,
                                            kCell / 2 + float(j) * stepY, s.z / 2 + kCellLift});
                sQENHITVOL vol;
                const sQENHITVOLIMPACT* impact = QueryBox(*this, &vol, centre, half, mask);
                if (!impact) {
                    continue;
                }
                met = true;
                MTH_VECTOR3 u;
                if (impact->pObject) {
                    const MTH_VECTOR3 away = sub(from, PositionOf(impact->pObject));
                    const float l = mth::length(away);
                    u = l >= kTiny ? scale(away, 1.0f / l) : MTH_VECTOR3{};
                } else {
                    // Away from the point met, as seen from the cell's centre.
                    const MTH_VECTOR3 to = sub(impact->Point, centre);
                    const float l = mth::length(to);
                    u = l >= kTiny ? scale(to, -1.0f / l) : MTH_VECTOR3{0.0f, 0.0f, -1.0f};
                }
                sumX += u.x;
                sumY += u.y;
                absX += std::fabs(u.x);
                absY += std::fabs(u.y);
            }
        }
        if (!met) {
            return 1;
        }
        MTH_VECTOR3 dir{};
        if (std::fabs(sumX) > kTiny || std::fabs(sumY) > kTiny) {
            const float l = std::sqrt(sumX * sumX + sumY * sumY);
            dir = {sumX / l, sumY / l, 0.0f};
            positive = false;
        } else if (absX < absY) {
            dir.x = positive ? 1.0f : -1.0f;
        } else {
            dir.y = positive ? 1.0f : -1.0f;
        }
        *out = add(*out, scale(dir, push));
        push *= kPushGrowth;
    }
}

// --- Picking a body up ----------------------------------------------------------------------

int ZVBhv_Player::IsDeadNPCPickable(ZVBhv_DeadNpcNg* body, NPCNG_PHYSICAL_STATE* posture,
                                    MTH_VECTOR3* standPos, float* facing, MTH_VECTOR3* bodyPos) {
    MTH_VECTOR3 a, b, q;
    if (!body || !plrBodyNodePosition(body, kBodyNodeA, &a) ||
        !plrBodyNodePosition(body, kBodyNodeB, &b)) {
        hlpWARNING("\"ZVBhv_Player\": body without its length nodes");
        return 0;
    }
    MTH_VECTOR3 u;
    if (!Flat(sub(a, b), &u)) {
        hlpWARNING("\"ZVBhv_Player\": body nodes give no direction");
        return 0;
    }
    plrBodyPosition(body, &q);
    const int lying = plrBodyPosture(body);
    const bool faceUp = lying == kPostureFaceUp || lying == kPostureFaceUp2;
    const MTH_VECTOR3 offset = faceUp ? kStandFaceUp : kStandOther;
    const MTH_VECTOR3 w = faceUp ? scale(u, -1.0f) : u;
    const MTH_VECTOR3 reach =
        faceUp ? scale(u, kSearchAlong) : scale(MTH_VECTOR3{-u.y, u.x, 0.0f}, kSearchAcross);
    const MTH_VECTOR3 from{b.x, b.y, q.z + kSearchLift};
    const MTH_VECTOR3 to = add(from, reach);

    sQENHITRAY ray;
    MTH_VECTOR3 search = to;
    if (CastRay(MotionSolver, &ray, from, to, kAllObjects, 1.0f)) {
        search = sub(ray.HitPoint, scale(mth::normalise(reach), kSearchBack));
    }
    MTH_VECTOR3 place;
    if (!MotionSolver.FindBoundingSpace(search, &place, kBodyBoxMin, kBodyBoxMax, kBodyBoxStep,
                                        kBodyBoxReach, kAllObjects)) {
        return 0;
    }
    // The facing that looks along -w.
    float phi = std::acos(std::clamp(w.y, -1.0f, 1.0f));
    if (w.x > 0.0f) {
        phi = PLR_TWOPI - phi;
    }
    const MTH_VECTOR3 stand = sub(place, TurnZ(offset, phi + PLR_PI));
    if (posture) {
        *posture = NPCNG_PHYSICAL_STATE(faceUp ? kPostureFaceUp : kPostureOther);
    }
    if (facing) {
        *facing = phi;
    }
    if (standPos) {
        *standPos = stand;
    }
    if (bodyPos) {
        *bodyPos = {place.x, place.y, place.z + kBodyLift};
    }
    return 1;
}

// --- Laying a body down ----------------------------------------------------------------------

namespace {

// Rates the horizontal directions around dir, from 0.1 above pos, in steps of pi/16: `rate`
// sees the start, the unit direction and the best rating so far, and raises it when the
// direction is better. False when dir has no horizontal part.
template <class Rate>
bool RateFloorDirections(const MTH_VECTOR3& pos, const MTH_VECTOR3& dir, int count, Rate rate) {
    float alpha;
    if (!AngleOf(dir, &alpha)) {
        return false;
    }
    const MTH_VECTOR3 s{pos.x, pos.y, pos.z + kFloorLift};
    float best = 0.0f;
    for (int k = 0; k < count; ++k) {
        const float angle = alpha + float(k) * kFloorAngleStep;
        rate(s, MTH_VECTOR3{std::cos(angle), std::sin(angle), 0.0f}, &best);
    }
    return true;
}

} // namespace

void ZVBhv_Player::GetOnFloorSafePosDir(MTH_VECTOR3* outPos, MTH_VECTOR3* outDir,
                                        const MTH_VECTOR3& pos, const MTH_VECTOR3& dir) {
    const auto rate = [&](const MTH_VECTOR3& s, const MTH_VECTOR3& c, float* best) {
        sQENHITRAY ray;
        CastRay(MotionSolver, &ray, s, add(s, scale(c, kFloorRayLength)), kAllObjects, 1.0f);
        if (ray.BestParam > *best) {
            *best = ray.BestParam;
            *outDir = c;
        }
    };
    if (RateFloorDirections(pos, dir, kFloorRays, rate)) {
        *outPos = pos;
    }
}

void ZVBhv_Player::GetOnFloorSafePosDirDeadNpc(MTH_VECTOR3* outPos, MTH_VECTOR3* outDir,
                                               const MTH_VECTOR3& pos, const MTH_VECTOR3& dir) {
    const auto rate = [&](const MTH_VECTOR3& s, const MTH_VECTOR3& c, float* best) {
        sQENHITRAY ahead, behind;
        CastRay(MotionSolver, &ahead, s, add(s, scale(c, kFloorPairLength)), kAllObjects, 1.0f);
        CastRay(MotionSolver, &behind, s, sub(s, scale(c, kFloorPairLength)), kAllObjects, 1.0f);
        const float score = ahead.BestParam + behind.BestParam;
        if (score > *best) {
            *best = score;
            *outDir = c;
            *outPos = scale(add(ahead.HitPoint, behind.HitPoint), 0.5f);
        }
    };
    RateFloorDirections(pos, dir, kFloorPairs, rate);
}

// --- Dropping a carried body -----------------------------------------------------------------

int ZVBhv_Player::FindDroppingBodyPosition(const MTH_VECTOR3& start, MTH_VECTOR3* result) {
    const float turn = GetXYAngle() + PLR_PI;
    MTH_VECTOR3 probes[3];
    for (int i = 0; i < 3; ++i) {
        probes[i] = add(TurnZ(kDropProbes[i], turn), start);
    }
    *result = start;
    for (int pass = 0; pass < kDropPushes; ++pass) {
        MTH_VECTOR3 acc{};
        int n = 0;
        for (const MTH_VECTOR3& probe : probes) {
            sQENHITVOL vol;
            const sQENHITVOLIMPACT* impact =
                QueryBox(MotionSolver, &vol, probe, kDropProbeHalf, kAllObjects);
            MTH_VECTOR3 away;
            if (impact && Flat(sub(probe, impact->Point), &away)) {
                acc = add(acc, away);
                ++n;
            }
        }
        if (n == 0) {
            // Nothing in the way: the probes behind must still have floor under them.
            for (int i = 1; i < 3; ++i) {
                sQENHITRAY ray;
                const MTH_VECTOR3 below{probes[i].x, probes[i].y, probes[i].z - kDropFloorDepth};
                MTH_VECTOR3 back;
                if (!CastRay(MotionSolver, &ray, probes[i], below, kAllObjects, 1.0f) &&
                    Flat(sub(probes[0], probes[i]), &back)) {
                    acc = add(acc, back);
                    ++n;
                }
            }
        }
        if (n == 0) {
            break;
        }
        const float l = mth::length(acc);
        if (l < kTiny) {
            // Pushes from opposite sides cancel: nowhere to go from here.
            *result = start;
            return 0;
        }
        acc = scale(acc, kDropPush / l);
        *result = add(*result, acc);
        for (MTH_VECTOR3& probe : probes) {
            probe = add(probe, acc);
        }
    }
    if (mth::length(sub(start, *result)) > kDropReach) {
        *result = start;
        return 0;
    }
    // The place needs ground close below it.
    sQENHITRAY ray;
    const MTH_VECTOR3 from{result->x, result->y, result->z + 1.0f};
    if (!CastRay(MotionSolver, &ray, from, *result, kAllObjects) ||
        ray.BestParam > kDropGroundDepth) {
        *result = start;
        return 0;
    }
    return 1;
}
