// Collision queries: set-up and search entries, impacts, and the shared box and ellipsoid tests.

#include "CORE/Qen/Qen_GC.h"

#include <cmath>
#include <cstring>

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP_BVT.h"

// Prepares ray and volume queries, passes them to the world search, and tests single boxes and
// ellipsoids. A query is set up by its init call, may then be adjusted by the caller, and is run
// by the matching find call, which needs a current engine with a world. Ray tests keep the nearest
// hit by lowering BestParam, while volume tests append impacts to a list. That list is shared by
// all volumes, so its results must be read before another volume is set up.
sQENHITVOLIMPACT VolImpacts[QEN_MAX_VOLIMPACTS];

namespace {

using mth::add;
using mth::cross;
using mth::dot;
using mth::length;
using mth::scale;
using mth::sub;

// Indexes from x, so it relies on x, y and z lying next to each other as floats; axis must be 0 to
// 2.
float& at(MTH_VECTOR3& v, int axis) {
    return (&v.x)[axis];
}
float at(const MTH_VECTOR3& v, int axis) {
    return (&v.x)[axis];
}

MTH_VECTOR3 applyPoint(const sMTHMATRIX43& m, const MTH_VECTOR3& p) {
    MTH_VECTOR3 out = p;
    mthMat43_ApplyV3(&m, &out);
    return out;
}

// Unit vector, or `fallback` when the vector is too short to have a direction.
MTH_VECTOR3 unitOr(const MTH_VECTOR3& v, MTH_VECTOR3 fallback) {
    float l = length(v);
    // Written as a negated test so that a NaN length also takes the fallback.
    if (!(l > 0.0f))
        return fallback;
    return scale(v, 1.0f / l);
}

// Only the low byte counts: 0x1234 gives 0x34. A null object gives 0.
uint8_t surfaceOf(const sQENOBJECT* object) {
    return object ? uint8_t(object->LevelFileWord & 0xFF) : 0;
}

bool worldInstalled() {
    sQENENGINE* engine = qenEN_GetCurrent();
    return engine && engine->pWorld;
}

// Sum of ((p - c) / h)^2 <= 1. A flat axis (h = 0) admits only points on its plane.
bool insideVolume(const sQENHITVOL& vol, const MTH_VECTOR3& p) {
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a) {
        float d = at(p, a) - at(vol.Centre, a);
        float h = at(vol.Half, a);
        // Skipping a flat axis also avoids a division by zero. For half sizes (2, 1, 1), an offset
        // of (1, 0.5, 0) sums to 0.25 + 0.25 = 0.5 and is inside.
        if (h == 0.0f) {
            if (d != 0.0f)
                return false;
            continue;
        }
        d /= h;
        sum += d * d;
    }
    return sum <= 1.0f;
}

bool insideVolumeBox(const sQENHITVOL& vol, const MTH_VECTOR3& p) {
    for (int a = 0; a < 3; ++a)
        if (at(p, a) < at(vol.BoxMin, a) || at(p, a) > at(vol.BoxMax, a))
            return false;
    return true;
}

// Lowering BestParam makes later candidates beat this hit. The flag is added with an OR so the
// caller's option flags survive; the caller must still set the point and normal.
void markRayHit(sQENHITRAY* ray, sQENOBJECT* object, float t) {
    ray->BestParam = t;
    ray->pHitObject = object;
    ray->HitFlags |= QEN_HITRAY_HIT;
    ray->MapSlot = 255;
    ray->SurfaceByte = surfaceOf(object);
}

} // namespace

uint32_t qenGC_AxisClass(const MTH_VECTOR3& normal) {
    if (mthV3_GetMajorAxis(&normal) != 2)
        return 0;
    // Impact normals point into the solid, so a floor below the volume gives 1 and a ceiling above
    // it gives 2.
    return normal.z > 0.0f ? 2 : 1;
}

bool qenGC_InEllipsoid(const sQENHITVOL* vol, const MTH_VECTOR3& q) {
    // A volume flat on an axis holds only the points on its plane there.
    return insideVolume(*vol, q);
}

// The entry is not cleared and may hold values from an earlier query, so callers must fill each
// field they want read.
sQENHITVOLIMPACT* qenGC_AddImpact(sQENHITVOL* vol) {
    if (!vol->pImpacts || vol->ImpactCount >= uint32_t(QEN_MAX_VOLIMPACTS))
        return nullptr;
    sQENHITVOLIMPACT* impact = &vol->pImpacts[vol->ImpactCount++];
    vol->VolFlags |= QEN_HITVOL_IMPACT;
    return impact;
}

// Resets the filter and flags, so options have to be set after this call. The end point is t = 1,
// but BestParam starts far beyond it: for a ray from x = 0 to 10, the shape tests here accept a
// wall at 25 with t = 2.5 unless the caller lowers BestParam.
MTH_VECTOR3* qenGC_InitHitRay(sQENHITRAY* ray, int16_t, const MTH_VECTOR3* from,
                              const MTH_VECTOR3* to, uint32_t collMask, sQENOBJECT* ignore) {
    ray->Start = *from;
    ray->Direction = sub(*to, *from);
    ray->HitPoint = *to;
    ray->MinParam = 0.0f;
    ray->BestParam = QEN_HITRAY_UNBOUNDED;
    ray->pIgnore = ignore;
    ray->CollMask = collMask;
    ray->pFilter = nullptr;
    ray->CallbackData = 0;
    ray->HitFlags = 0;
    ray->HitElement = -1;
    ray->pHitFace = nullptr;
    return &ray->Direction;
}

void qenGC_FindHitRay(sQENHITRAY* ray) {
    ray->pHitObject = nullptr;
    const MTH_VECTOR3& d = ray->Direction;
    // A ray this short has no usable direction. It is answered with its own start point and no
    // object, without a world search, and its option flags are replaced.
    if (std::fabs(d.x) <= 0.0001f && std::fabs(d.y) <= 0.0001f && std::fabs(d.z) <= 0.0001f) {
        ray->BestParam = 1.0f;
        ray->HitPoint = ray->Start;
        ray->HitNormal = {0.0f, 0.0f, 1.0f};
        ray->HitFlags = QEN_HITRAY_DEGENERATE;
        return;
    }
    if (worldInstalled())
        qenISP_FillHitRay(ray);
}

// Clears filter and flags as well, so options go in afterwards. Resetting the count lets new
// impacts overwrite those of the previous volume.
sQENHITVOLIMPACT* qenGC_InitHitVol(sQENHITVOL* vol, int16_t, const MTH_VECTOR3* centre,
                                   const MTH_VECTOR3* half, uint32_t collMask, sQENOBJECT* ignore) {
    vol->Centre = *centre;
    vol->Half = *half;
    vol->BoxMin = sub(*centre, *half);
    vol->BoxMax = add(*centre, *half);
    vol->pIgnore = ignore;
    vol->CollMask = collMask;
    vol->pFilter = nullptr;
    vol->CallbackData = 0;
    vol->MaxImpacts = 4;
    vol->VolFlags = 0;
    vol->pImpacts = VolImpacts;
    vol->ImpactCount = 0;
    return vol->pImpacts;
}

void qenGC_FindHitVol(sQENHITVOL* vol) {
    if (worldInstalled())
        qenISP_FillHitVol(vol);
}

void qenGC_FillHitRayFromOBOX(sQENOBJECT* object, sQENHITRAY* ray, const sMTHXFORM* xform,
                              const MTH_VECTOR3* boxMin, const MTH_VECTOR3* boxMax) {
    MTH_VECTOR3 s = ray->Start;
    MTH_VECTOR3 e = add(ray->Start, ray->Direction);
    mthX_IApplyV3(xform, &s);
    mthX_IApplyV3(xform, &e);
    // The transform maps lines to lines and keeps proportions, so t in local space equals t on the
    // world ray and can be compared with BestParam directly.
    MTH_VECTOR3 d = sub(e, s);

    float best = ray->BestParam;
    int face = -1;
    MTH_VECTOR3 hit{};
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to this pair of planes cannot cross them, and the division below would be
        // by zero.
        if (at(d, a) == 0.0f)
            continue;
        for (int side = 0; side < 2; ++side) {
            float value = at(side ? *boxMax : *boxMin, a);
            // With s.x = -5, d.x = 10 and a box from 0 to 1, the planes give t = 0.5 and 0.6, and
            // the nearer one wins. A ray starting inside at 0.5 gets -0.05, which is rejected, and
            // 0.05, so it hits the far side from within.
            float t = (value - at(s, a)) / at(d, a);
            if (!(t < best && ray->MinParam <= t))
                continue;
            MTH_VECTOR3 p = add(s, scale(d, t));
            // Puts the point exactly on the plane, free of rounding error; only the other two axes
            // need checking.
            at(p, a) = value;
            bool within = true;
            for (int b = 0; b < 3; ++b)
                if (b != a && (at(p, b) < at(*boxMin, b) || at(p, b) > at(*boxMax, b)))
                    within = false;
            if (!within)
                continue;
            best = t;
            // Axis and side form the index into the pairs table below: the upper y face is 2 * 1 +
            // 1 = 3.
            face = 2 * a + side;
            hit = p;
        }
    }
    if (face < 0)
        return;

    markRayHit(ray, object, best);
    ray->HitPoint = applyPoint(xform->Ref, hit);
    // The pair's cross product is the face's inward normal in local space.
    static const MTH_VECTOR3 pairs[6][2] = {
        {{0, 1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}},
    };
    // Subtracting the transformed origin removes the translation. Crossing two transformed edges
    // keeps the normal perpendicular to the face even under uneven scaling.
    MTH_VECTOR3 o = applyPoint(xform->Ref, {0, 0, 0});
    MTH_VECTOR3 aw = sub(applyPoint(xform->Ref, pairs[face][0]), o);
    MTH_VECTOR3 bw = sub(applyPoint(xform->Ref, pairs[face][1]), o);
    ray->HitNormal = unitOr(cross(aw, bw), {0.0f, 0.0f, 1.0f});
}

void qenGC_FillHitRayFromOELLIPSOID(sQENOBJECT* object, sQENHITRAY* ray, const sMTHXFORM* xform,
                                    const MTH_VECTOR3* centre, const MTH_VECTOR3* radii) {
    // A flat or inverted ellipsoid has no surface to hit.
    if (!(radii->x > 0.0f && radii->y > 0.0f && radii->z > 0.0f))
        return;
    MTH_VECTOR3 sl = ray->Start;
    MTH_VECTOR3 el = add(ray->Start, ray->Direction);
    mthX_IApplyV3(xform, &sl);
    mthX_IApplyV3(xform, &el);
    MTH_VECTOR3 s = sub(sl, *centre);
    MTH_VECTOR3 e = sub(el, *centre);
    // Dividing by the radii turns the ellipsoid into a unit sphere at the origin, so the rest is a
    // ray against a sphere.
    for (int a = 0; a < 3; ++a) {
        at(s, a) /= at(*radii, a);
        at(e, a) /= at(*radii, a);
    }
    MTH_VECTOR3 d = sub(e, s);
    float len = length(d);
    if (!(len > 0.0f))
        return;
    MTH_VECTOR3 u = scale(d, 1.0f / len);

    float c2 = dot(s, s);
    float b = -dot(s, u);
    // The start is outside and the centre is not ahead, so the ray leads away.
    if (c2 >= 1.0f && b < 0.0001f)
        return;
    // This is the squared half chord; misses and grazing rays are dropped. For s = (-3, 0, 0),
    // direction +x and length 10, c2 = 9, b = 3 and disc = 1, so t = (3 - 1) / 10 = 0.2.
    float disc = 1.0f - c2 + b * b;
    if (!(disc > 0.0001f))
        return;
    float t = (b - std::sqrt(disc)) / len;
    // Only the entry point is considered. From a start inside the ellipsoid it has a negative t,
    // so with MinParam at 0 there is no hit, unlike in the box test.
    if (!(ray->MinParam <= t && t < ray->BestParam))
        return;

    MTH_VECTOR3 p = add(s, scale(d, t));
    for (int a = 0; a < 3; ++a)
        at(p, a) = at(p, a) * at(*radii, a) + at(*centre, a);
    MTH_VECTOR3 pw = applyPoint(xform->Ref, p);
    MTH_VECTOR3 cw = applyPoint(xform->Ref, *centre);
    markRayHit(ray, object, t);
    ray->HitPoint = pw;
    ray->HitNormal = unitOr(sub(cw, pw), {0.0f, 0.0f, 1.0f});
}

void qenGC_FillHitVolFromOBOX(sQENOBJECT* object, sQENHITVOL* vol, const sMTHMATRIX43* matrix,
                              const MTH_VECTOR3* p, const MTH_VECTOR3* boxMin,
                              const MTH_VECTOR3* boxMax) {
    MTH_VECTOR3 q = *p;
    int outside = 0;
    // Clamping gives the box point nearest to the centre, and the number of clamped axes selects
    // the kind. For a box from 0 to 1, (2, 0.5, 3) becomes (1, 0.5, 1) with two axes clamped: an
    // edge. A centre exactly on a face counts as outside there.
    for (int a = 0; a < 3; ++a) {
        if (at(*p, a) <= at(*boxMin, a)) {
            at(q, a) = at(*boxMin, a);
            ++outside;
        } else if (at(*p, a) >= at(*boxMax, a)) {
            at(q, a) = at(*boxMax, a);
            ++outside;
        }
    }
    static const uint32_t kinds[4] = {QEN_IMPACT_INSIDE, QEN_IMPACT_FACE, QEN_IMPACT_EDGE,
                                      QEN_IMPACT_CORNER};
    MTH_VECTOR3 qw = applyPoint(*matrix, q);
    if (!insideVolumeBox(*vol, qw) || !insideVolume(*vol, qw))
        return;
    sQENHITVOLIMPACT* impact = qenGC_AddImpact(vol);
    if (!impact)
        return;
    impact->Kind = kinds[outside];
    impact->pObject = object;
    impact->SurfaceByte = surfaceOf(object);
    impact->Point = qw;
    MTH_VECTOR3 toPoint = sub(qw, vol->Centre);
    float l = length(toPoint);
    // When the centre lies in the box, the contact is the centre itself and has no direction, so
    // straight up is used.
    impact->Normal = l < 0.0001f ? MTH_VECTOR3{0.0f, 0.0f, 1.0f} : scale(toPoint, 1.0f / l);
    impact->AxisClass = qenGC_AxisClass(impact->Normal);
}

void qenGC_FillHitVolFromOELLIPSOID(sQENOBJECT* object, sQENHITVOL* vol, const sMTHMATRIX43* matrix,
                                    const MTH_VECTOR3* p, const MTH_VECTOR3* centre,
                                    const MTH_VECTOR3* radii) {
    if (!(radii->x > 0.0f && radii->y > 0.0f && radii->z > 0.0f))
        return;
    MTH_VECTOR3 q = sub(*p, *centre);
    for (int a = 0; a < 3; ++a)
        at(q, a) /= at(*radii, a);
    // A volume centred on the ellipsoid's centre looks for the contact straight up.
    MTH_VECTOR3 qh = unitOr(q, {0.0f, 0.0f, 1.0f});
    // The contact lies where the direction in unit-sphere space meets the surface. For radii (2,
    // 1, 1) and an offset of (4, 0, 0), q is (2, 0, 0), the unit direction (1, 0, 0) and the
    // contact (2, 0, 0) from the centre.
    MTH_VECTOR3 r{radii->x * qh.x, radii->y * qh.y, radii->z * qh.z};
    MTH_VECTOR3 pl = add(*centre, r);
    MTH_VECTOR3 n = scale(r, -1.0f);

    MTH_VECTOR3 pw = applyPoint(*matrix, pl);
    MTH_VECTOR3 nw = n;
    mthMat43_ApplyN3(matrix, &nw);
    // Straight down is the inward direction that matches the straight-up contact chosen above.
    nw = unitOr(nw, {0.0f, 0.0f, -1.0f});
    if (!insideVolume(*vol, pw))
        return;
    sQENHITVOLIMPACT* impact = qenGC_AddImpact(vol);
    if (!impact)
        return;
    impact->Kind = QEN_IMPACT_FACE;
    impact->pObject = object;
    impact->SurfaceByte = surfaceOf(object);
    impact->Point = pw;
    impact->Normal = nw;
    impact->AxisClass = qenGC_AxisClass(nw);
}

void qenGC_CollideObject(sQENOBJECT* object, uint32_t mask, QEN_COLLIDECB callback,
                         uint32_t value) {
    qenISP_CollideObject(object, mask, callback, value);
}

// Null objects and types other than QEN_OBJECT_DELMORMESH end here.
void qenISP_CollideObject(sQENOBJECT* object, uint32_t mask, QEN_COLLIDECB callback,
                          uint32_t value) {
    if (object && object->Type == QEN_OBJECT_DELMORMESH)
        qenISP_CollideObject_DelMorMesh(object, mask, callback, value);
}

void qenISP_CollideObject_DelMorMesh(sQENOBJECT*, uint32_t, QEN_COLLIDECB, uint32_t) {}

int Collide_DELMORMESH() {
    return 0;
}
