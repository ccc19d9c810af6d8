// Extruded polygon volumes: outline, bounds, point and volume tests, rays, and the level-file
// container.

#include "CORE/Qen/Qen_XGone.h"

#include <cmath>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_IO.h"

namespace {

// Implements volumes made by extruding a polygon outline along local z from 0 to Height, with
// walls on the edges and a cap at each end. Outline changes go through
// qenOB_XGONE_SetVectorsCount, which releases the old arrays and allocates vertices and edges
// together; the bounds are then updated, object box before world box. Ray and volume tests reject
// by world bounds first, then work from the outline in object space and share its point test.
// Setters for colours and maps invalidate the display cache, and the loader fills the same record
// from chunks.
sQENVTABLE XGoneVTable;

sQENOBJ_XGONE* Rec(sQENOBJECT* object) {
    return qenOB_XGONE_Record(object);
}

// Float to the 16-bit field the way a word store of the truncated value keeps its low half;
// values beyond the 32-bit range saturate instead of being undefined.
int16_t ToS16(float f) {
    // Only a value that is not a number differs from itself; it becomes 0.
    if (!(f == f)) {
        return 0;
    }
    if (f >= 2147483647.0f) {
        // The low half of 0x7FFFFFFF is 0xFFFF, so large positive values end as -1, while the
        // negative limit below ends as 0.
        return int16_t(int32_t(0x7FFFFFFF));
    }
    if (f <= -2147483648.0f) {
        return int16_t(int32_t(0x80000000u));
    }
    // Inside the 32-bit range the value is cut towards zero and wraps to 16 bits: 40000.7 becomes
    // 40000 and is stored as -25536.
    return int16_t(int32_t(f));
}

// Normalised after the transform, because XForm may scale and the edge normals passed in have the
// length of their edge.
MTH_VECTOR3 ToWorldDir(const sQENOBJ_XGONE* r, MTH_VECTOR3 n) {
    mthX_ApplyN3(&r->XForm, &n);
    return mth::normalise(n);
}

MTH_VECTOR3 ToWorld(const sQENOBJ_XGONE* r, MTH_VECTOR3 p) {
    mthX_ApplyV3(&r->XForm, &p);
    return p;
}

uint8_t SurfaceId(const sQENOBJECT* object) {
    return uint8_t(object->LevelFileWord & 0xFF);
}

// Edge order of the ray and volume tests: the closing edge first, then 0, 1, 2, ...
int EdgeAt(int step, int count) {
    // For 4 edges the steps 0 to 3 give edges 3, 0, 1, 2. The order decides ties in the ray test:
    // a later edge at the same parameter does not replace the earlier one.
    return step == 0 ? count - 1 : step - 1;
}

bool InVolBox(const sQENHITVOL* vol, const MTH_VECTOR3& q) {
    return q.x >= vol->BoxMin.x && q.x <= vol->BoxMax.x && q.y >= vol->BoxMin.y &&
           q.y <= vol->BoxMax.y && q.z >= vol->BoxMin.z && q.z <= vol->BoxMax.z;
}

void AddImpact(sQENOBJECT* object, sQENHITVOL* vol, uint32_t kind, const MTH_VECTOR3& point,
               const MTH_VECTOR3& normal, uint32_t axisClass) {
    // Without a record from the volume the contact is dropped.
    sQENHITVOLIMPACT* impact = qenGC_AddImpact(vol);
    if (!impact) {
        return;
    }
    impact->Kind = kind;
    impact->AxisClass = axisClass;
    impact->Point = point;
    impact->Normal = normal;
    impact->pObject = object;
    impact->SurfaceByte = SurfaceId(object);
}

// ---------------------------------------------------------------------------------------------
// Operation table

void XGRelease(sQENOBJECT* object) {
    sQENOBJ_XGONE* r = Rec(object);
    qenEN_FreeStatic(r->Vertices);
    r->Vertices = nullptr;
    r->VertexCount = 0;
    qenEN_FreeStatic(r->Edges);
    r->Edges = nullptr;
    if (pGfxContext) {
        pGfxContext->FreeDisplayCache(object);
    }
}

sQENVTABLE* XGGetVTablePtr(sQENOBJECT*) {
    return &XGoneVTable;
}

sMTHXFORM* XGGetXFormPtr(sQENOBJECT* object) {
    return &Rec(object)->XForm;
}

void XGGetPosition(sQENOBJECT* object, MTH_VECTOR3* out) {
    mthX_GetTranslation(&Rec(object)->XForm, out);
}

void XGSetPosition(sQENOBJECT* object, MTH_VECTOR3* position) {
    mthX_SetTranslation(&Rec(object)->XForm, position, 1);
}

// The world box depends on the transform, so the transform is refreshed first.
void XGUpdateXForm(sQENOBJECT* object) {
    mthX_CheckAndUpdateIRef(&Rec(object)->XForm);
    object->pVTable->UpdateWBound(object);
}

sQENBOUNDVOL* XGGetBoundPtr(sQENOBJECT* object) {
    return &Rec(object)->Bound;
}

void XGUpdateWBound(sQENOBJECT* object) {
    sQENOBJ_XGONE* r = Rec(object);
    qenOB_WorldBoundFromBox(&r->XForm, &r->Bound);
}

void XGUpdateOBound(sQENOBJECT* object) {
    sQENOBJ_XGONE* r = Rec(object);
    // Without an outline there is nothing to measure and the old box stays.
    if (r->VertexCount <= 0 || !r->Vertices) {
        return;
    }
    sQENBOUNDVOL& b = r->Bound;
    // Height may be negative, in which case the volume reaches below its outline: a Height of -3
    // gives a z range of -3 to 0.
    b.OMin = {r->Vertices[0].x, r->Vertices[0].y, std::fmin(0.0f, r->Height)};
    b.OMax = {r->Vertices[0].x, r->Vertices[0].y, std::fmax(0.0f, r->Height)};
    for (int i = 1; i < r->VertexCount; ++i) {
        b.OMin.x = std::fmin(b.OMin.x, r->Vertices[i].x);
        b.OMin.y = std::fmin(b.OMin.y, r->Vertices[i].y);
        b.OMax.x = std::fmax(b.OMax.x, r->Vertices[i].x);
        b.OMax.y = std::fmax(b.OMax.y, r->Vertices[i].y);
    }
}

void XGUpdateOWBound(sQENOBJECT* object) {
    object->pVTable->UpdateOBound(object);
    object->pVTable->UpdateWBound(object);
}

void XGDraw(sQENOBJECT* object) {
    // A set bit in DrawMask hides this object type.
    if (qenEngine && (qenEngine->DrawMask & QEN_OBJECT_XGONE)) {
        return;
    }
    if (pGfxContext) {
        pGfxContext->DrawDisplayCache(object);
    }
}

// s, d and localNormal are in object space and are converted here, while t is valid for the world
// ray too. Lowering BestParam makes the walls and caps tested afterwards count only when they are
// nearer.
void RecordRayHit(sQENOBJECT* object, sQENHITRAY* ray, float t, const MTH_VECTOR3& s,
                  const MTH_VECTOR3& d, const MTH_VECTOR3& localNormal, uint8_t map) {
    const sQENOBJ_XGONE* r = Rec(object);
    ray->BestParam = t;
    ray->HitPoint = ToWorld(r, mth::add(s, mth::scale(d, t)));
    ray->pHitObject = object;
    ray->HitNormal = ToWorldDir(r, localNormal);
    ray->HitFlags |= QEN_HITRAY_HIT;
    ray->MapSlot = map;
    ray->SurfaceByte = SurfaceId(object);
}

void XGFillHitRay(sQENOBJECT* object, sQENHITRAY* ray) {
    sQENOBJ_XGONE* r = Rec(object);
    const int n = r->VertexCount;
    if (n <= 0 || !r->Vertices) {
        return;
    }
    // Bounding-sphere filter.
    const MTH_VECTOR3& c = r->Bound.WCenter;
    // The direction need not have unit length, so the projection is divided by its squared length.
    // A zero direction has no line to test.
    const float dd = mth::dot(ray->Direction, ray->Direction);
    if (dd == 0.0f) {
        return;
    }
    // Parameter of the point on the ray's line closest to the sphere centre. Start (0,0,0),
    // direction (2,0,0) and centre (6,1,0) give tc = 12/4 = 3 and a squared distance of 1. The
    // ray's limits are not applied yet, only the distance of the whole line.
    const float tc = -mth::dot(mth::sub(ray->Start, c), ray->Direction) / dd;
    const MTH_VECTOR3 near = mth::sub(mth::add(ray->Start, mth::scale(ray->Direction, tc)), c);
    if (mth::dot(near, near) > r->Bound.WRadius * r->Bound.WRadius) {
        return;
    }

    // Must come before the ray is taken into object space with this transform.
    mthX_CheckAndUpdateIRef(&r->XForm);
    MTH_VECTOR3 s = ray->Start;
    MTH_VECTOR3 d = ray->Direction;
    mthX_IApplyV3(&r->XForm, &s);
    mthX_IApplyN3(&r->XForm, &d);
    const float h = r->Height;

    for (int step = 0; step < n; ++step) {
        const int k = EdgeAt(step, n);
        // Open edges have no wall for rays. Without an edge array all walls count as closed.
        if (r->Edges && (r->Edges[k].EdgeFlags & XG_EDGE_OPEN)) {
            continue;
        }
        const sXGVertex& a = r->Vertices[k];
        const sXGVertex& b = r->Vertices[(k + 1) % n];
        const float ex = b.x - a.x;
        const float ey = b.y - a.y;
        // Cross product of ray and edge seen along z. It is 0 when the two are parallel in that
        // view or the edge has no length, and the divisions below would fail.
        const float den = d.x * ey - d.y * ex;
        if (den == 0.0f) {
            continue;
        }
        // t is the parameter on the ray and u the position on the edge from a to b. Wall (2,-1) to
        // (2,1) with a ray from (0,0) along (1,0) has den = 2, t = 4/2 = 2 and u = 1/2.
        const float t = ((s.y - a.y) * ex - (s.x - a.x) * ey) / den;
        const float u = ((s.y - a.y) * d.x - (s.x - a.x) * d.y) / den;
        if (!(t > ray->MinParam && t < ray->BestParam) || u < 0.0f || u > 1.0f) {
            continue;
        }
        const float z = s.z + t * d.z;
        // Both signs of Height are handled, and the cap planes themselves are excluded. A Height
        // of 0 gives no wall hits.
        const bool inside = h > 0.0f ? (z > 0.0f && z < h) : (z > h && z < 0.0f);
        if (!inside) {
            continue;
        }
        // The normal lies to the left of the direction a to b, so for a counter-clockwise outline
        // it points into the volume.
        RecordRayHit(object, ray, t, s, d, MTH_VECTOR3{a.y - b.y, b.x - a.x, 0.0f},
                     r->Infos.BandMap);
    }

    // A ray parallel to the caps cannot meet either of them.
    if (d.z == 0.0f) {
        return;
    }
    // Cap 0 lies at z = 0 and cap 1 at Height. BestParam may already hold a wall hit, so a cap
    // must be nearer to replace it.
    for (int cap = 0; cap < 2; ++cap) {
        const float t = ((cap ? h : 0.0f) - s.z) / d.z;
        if (!(t > ray->MinParam && t < ray->BestParam) || (r->Infos.SideOpen[cap] & XG_SIDE_OPEN)) {
            continue;
        }
        const MTH_VECTOR3 p = mth::add(s, mth::scale(d, t));
        // The point test ignores z, which is already settled because p lies in the cap's plane.
        if (!qenOB_XGONE_CheckPtInto(object, p.x, p.y)) {
            continue;
        }
        RecordRayHit(object, ray, t, s, d, MTH_VECTOR3{0.0f, 0.0f, cap ? -1.0f : 1.0f},
                     r->Infos.SideMap[cap]);
    }
}

// Closest points of the outline's edges, placed at object height z, against the volume.
// kindOverride 0 takes kind 1, or 2 when the closest point had to be clamped to an end.
void EdgeImpacts(sQENOBJECT* object, sQENHITVOL* vol, float z, uint32_t kindOverride,
                 const MTH_VECTOR3* normalOverride) {
    sQENOBJ_XGONE* r = Rec(object);
    const int n = r->VertexCount;
    // Sized for the largest outline that qenOB_XGONE_SetVectorsCount accepts; raising the count
    // elsewhere would overrun it.
    MTH_VECTOR3 TmpVec[XG_MAX_VERTICES];
    for (int i = 0; i < n; ++i) {
        TmpVec[i] = ToWorld(r, MTH_VECTOR3{r->Vertices[i].x, r->Vertices[i].y, z});
    }
    const MTH_VECTOR3& c = vol->Centre;
    for (int step = 0; step < n; ++step) {
        const int k = EdgeAt(step, n);
        const int k1 = (k + 1) % n;
        const MTH_VECTOR3 ab = mth::sub(TmpVec[k1], TmpVec[k]);
        const float len2 = mth::dot(ab, ab);
        if (len2 == 0.0f) {
            continue; // a repeated vertex has no wall and no normal
        }
        // Position of the centre's projection on the edge, measured in world space, where the
        // ellipsoid is given. Values outside 0 to 1 are moved to the nearer vertex.
        float t = mth::dot(mth::sub(c, TmpVec[k]), ab) / len2;
        bool clamped = false;
        if (t < 0.0f) {
            t = 0.0f;
            clamped = true;
        } else if (t > 1.0f) {
            t = 1.0f;
            clamped = true;
        }
        const MTH_VECTOR3 q = mth::add(TmpVec[k], mth::scale(ab, t));
        // The box comparison is tried first, so that points outside it skip the ellipsoid test.
        if (!InVolBox(vol, q) || !qenGC_InEllipsoid(vol, q)) {
            continue;
        }
        MTH_VECTOR3 normal;
        // Caps pass their own normal; otherwise it is taken from the wall, with the same direction
        // as in the ray test.
        if (normalOverride) {
            normal = *normalOverride;
        } else {
            const sXGVertex& a = r->Vertices[k];
            const sXGVertex& b = r->Vertices[k1];
            normal = ToWorldDir(r, MTH_VECTOR3{a.y - b.y, b.x - a.x, 0.0f});
        }
        const uint32_t kind = kindOverride ? kindOverride : (clamped ? 2u : 1u);
        AddImpact(object, vol, kind, q, normal, qenGC_AxisClass(normal));
    }
}

// Sorts by where the volume's centre lies in object space: inside the solid, beside it, over a
// cap, or off to the side of a cap. The first and third cases add at most one impact, the other
// two up to one per edge.
void XGFillHitVol(sQENOBJECT* object, sQENHITVOL* vol) {
    sQENOBJ_XGONE* r = Rec(object);
    const sQENBOUNDVOL& b = r->Bound;
    if (vol->BoxMin.x > b.WMax.x || b.WMin.x > vol->BoxMax.x || vol->BoxMin.y > b.WMax.y ||
        b.WMin.y > vol->BoxMax.y || vol->BoxMin.z > b.WMax.z || b.WMin.z > vol->BoxMax.z) {
        return;
    }
    if (r->VertexCount <= 0 || !r->Vertices) {
        return;
    }
    MTH_VECTOR3 l = vol->Centre;
    mthX_IApplyV3(&r->XForm, &l);
    const bool in = qenOB_XGONE_CheckPtInto(object, l.x, l.y) != 0;
    const float h = r->Height;

    if (l.z >= 0.0f && l.z <= h) {
        if (in) {
            // With the centre inside, the centre itself is the contact point and no ellipsoid test
            // is needed. The normal is the local +z direction and the axis class is fixed at 1
            // rather than computed.
            AddImpact(object, vol, 1, vol->Centre, ToWorldDir(r, MTH_VECTOR3{0.0f, 0.0f, 1.0f}), 1);
            return;
        }
        // Beside the walls, the outline is tested at the centre's own height, so the closest
        // points lie level with the centre in object space.
        EdgeImpacts(object, vol, l.z, 0, nullptr);
        return;
    }
    // Below z = 0 the cap at 0 is the one facing the centre; otherwise it is the cap at Height.
    const int cap = l.z < 0.0f ? 0 : 1;
    const float capZ = cap ? h : 0.0f;
    const MTH_VECTOR3 normal = ToWorldDir(r, MTH_VECTOR3{0.0f, 0.0f, cap ? -1.0f : 1.0f});
    if (in) {
        // Over the cap, the candidate is the centre moved along local z onto the cap's plane.
        const MTH_VECTOR3 q = ToWorld(r, MTH_VECTOR3{l.x, l.y, capZ});
        if (qenGC_InEllipsoid(vol, q)) {
            AddImpact(object, vol, 1, q, normal, qenGC_AxisClass(normal));
        }
        return;
    }
    // Past the rim of the cap, its edges are tested with the cap's normal, and every contact is
    // reported as kind 2.
    EdgeImpacts(object, vol, capZ, 2, &normal);
}

// Returns null for a null object or another type, since the record of another type must not be
// read as an outline.
sQENOBJ_XGONE* Checked(sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_XGONE ? Rec(object) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void qenOB_XGONE_Initialize(sQENOBJECT* object) {
    // Release marks the shared table as filled. It starts as a copy of the table the object came
    // with, so operations not replaced here, such as InvalidateDC, keep working.
    if (!XGoneVTable.Release) {
        XGoneVTable = *object->pVTable->GetVTablePtr(object);
        XGoneVTable.Release = XGRelease;
        XGoneVTable.GetVTablePtr = XGGetVTablePtr;
        XGoneVTable.GetXFormPtr = XGGetXFormPtr;
        XGoneVTable.GetPosition = XGGetPosition;
        XGoneVTable.SetPosition = XGSetPosition;
        XGoneVTable.UpdateXForm = XGUpdateXForm;
        XGoneVTable.GetBoundPtr = XGGetBoundPtr;
        XGoneVTable.UpdateWBound = XGUpdateWBound;
        XGoneVTable.UpdateOBound = XGUpdateOBound;
        XGoneVTable.UpdateOWBound = XGUpdateOWBound;
        XGoneVTable.Draw = XGDraw;
        XGoneVTable.FillHitRay = XGFillHitRay;
        XGoneVTable.FillHitVol = XGFillHitVol;
    }
    object->pVTable = &XGoneVTable;
    object->Flags |= 1;
    sQENOBJ_XGONE* r = Rec(object);
    r->Height = 0.0f;
    r->ExtraShort = 0;
    r->NoScriptSymbol = 0;
    // These must be cleared before an outline is set, because setting one begins by releasing what
    // the pointers hold.
    r->Vertices = nullptr;
    r->Edges = nullptr;
    r->VertexCount = 0;
    r->DCFlags = 0;
    r->DCData = nullptr;
    r->DCWord = 0;
    mthX_BuildUnit(&r->XForm);
    object->pVTable->UpdateXForm(object);
}

void qenOB_XGONE_SetVectorsCount(sQENOBJECT* object, int count) {
    // The old outline goes first, so after a refused count, a count of 0 or a failed allocation
    // the object is empty. Callers test VertexCount afterwards to see whether there is an outline.
    object->pVTable->Release(object);
    sQENOBJ_XGONE* r = Rec(object);
    if (count < 0 || count > XG_MAX_VERTICES) {
        hlpERROR("\"XGone\": outline of %d vertices refused (at most %d)", count, XG_MAX_VERTICES);
        return;
    }
    if (count == 0) {
        return;
    }
    auto* vertices = static_cast<sXGVertex*>(qenEN_AllocateStatic(count * int(sizeof(sXGVertex))));
    auto* edges = static_cast<sXGEdge*>(qenEN_AllocateStatic(count * int(sizeof(sXGEdge))));
    // Both arrays are needed together; if one allocation fails the other is given back and the
    // record stays empty.
    if (!vertices || !edges) {
        hlpERROR("\"XGone\": no room for an outline of %d vertices", count);
        qenEN_FreeStatic(vertices);
        qenEN_FreeStatic(edges);
        return;
    }
    r->Vertices = vertices;
    r->Edges = edges;
    // The count is stored in a signed byte, so XG_MAX_VERTICES must not exceed 127.
    r->VertexCount = int8_t(count);
}

void qenOB_XGONE_SetVectors(sQENOBJECT* object, const MTH_VECTOR3* points, char count) {
    // Plain char may be signed or unsigned depending on the platform. The cast makes 0xFF a count
    // of -1 everywhere, which is refused.
    qenOB_XGONE_SetVectorsCount(object, int(static_cast<signed char>(count)));
    sQENOBJ_XGONE* r = Rec(object);
    if (r->VertexCount <= 0) {
        return;
    }
    for (int i = 0; i < r->VertexCount; ++i) {
        r->Vertices[i] = {points[i].x, points[i].y};
        sXGEdge& e = r->Edges[i];
        // Zeroing also clears the edge flags, so all walls start closed.
        std::memset(&e, 0, sizeof(e));
        // Cap coordinates follow the outline's position: 10 units span 1024, so x = 2.5 gives 256.
        e.CapU[0] = e.CapU[1] = ToS16(points[i].x * 102.4f);
        e.CapV[0] = e.CapV[1] = ToS16(points[i].y * 102.4f);
        static constexpr int16_t kU[4] = {0, 0, 1024, 1024};
        static constexpr int16_t kV[4] = {0, 1024, 0, 1024};
        for (int c = 0; c < 4; ++c) {
            e.BandU[c] = kU[c];
            e.BandV[c] = kV[c];
        }
    }
    r->Infos.InfoFlags |= XG_INFO_FROMVECTORS;
    r->Infos.BandMap = XG_NOMAP;
    r->Infos.SideMap[0] = r->Infos.SideMap[1] = XG_NOMAP;
    r->Infos.SideOpen[0] = r->Infos.SideOpen[1] = 0;
    // The object box must be ready before UpdateXForm, which builds the world box from it.
    object->pVTable->UpdateOBound(object);
    object->pVTable->UpdateXForm(object);
}

// Moves the object's origin while the outline keeps its place in local x and y: the vertices are
// shifted back by the distance the origin moves. With a unit transform, origin (3,0,0) turns
// vertex x = 5 into 2, and 2 + 3 is 5 again. The local offset has to be taken before the
// translation changes.
void qenOB_XGONE_SetOrigin(sQENOBJECT* object, const MTH_VECTOR3* origin) {
    sQENOBJ_XGONE* r = Rec(object);
    MTH_VECTOR3 l = *origin;
    mthX_IApplyV3(&r->XForm, &l);
    for (int i = 0; i < r->VertexCount; ++i) {
        r->Vertices[i].x -= l.x;
        r->Vertices[i].y -= l.y;
    }
    mthX_SetTranslation(&r->XForm, origin, 1);
    object->pVTable->UpdateOBound(object);
    object->pVTable->UpdateXForm(object);
}

// Takes object-space x and y and returns 1 when an odd number of edges is met towards +x. In the
// square (0,0), (4,0), (4,4), (0,4), point (1,2) misses the edge at x = 0 and counts the one at x
// = 4, so it is inside. Height plays no part; callers check z themselves.
int qenOB_XGONE_CheckPtInto(sQENOBJECT* object, float x, float y) {
    const sQENOBJ_XGONE* r = Rec(object);
    const int n = r->VertexCount;
    if (n <= 0 || !r->Vertices) {
        return 0;
    }
    int crossings = 0;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const sXGVertex& q = r->Vertices[j];
        const sXGVertex& p = r->Vertices[i];
        const float dy = p.y - q.y;
        // A level edge cannot be crossed by a level line, and skipping it avoids dividing by zero.
        if (dy == 0.0f) {
            continue;
        }
        const float t = (y - q.y) / dy;
        // The start of an edge is included and its end is not, so a vertex is counted with one of
        // its two edges.
        if (t >= 0.0f && t < 1.0f && x <= q.x + (p.x - q.x) * t) {
            ++crossings;
        }
    }
    return crossings & 1;
}

int qenOB_XGONE_CheckVectorInto(sQENOBJECT* object, const MTH_VECTOR3* point) {
    // Scripts name the object: anything but a volume holds no outline.
    const sQENOBJ_XGONE* r = Checked(object);
    if (!r) {
        hlpERROR("\"XGone\": object of type %u has no outline", object ? object->Type : 0u);
        return 0;
    }
    MTH_VECTOR3 l = *point;
    mthX_IApplyV3(&r->XForm, &l);
    // Both caps belong to the volume here, unlike in the wall test for rays.
    if (!(l.z >= 0.0f && l.z <= r->Height)) {
        return 0;
    }
    return qenOB_XGONE_CheckPtInto(object, l.x, l.y);
}

uint16_t qenOB_XGONE_Color16(uint32_t c) {
    // Keeps the top five bits of each of the three upper bytes, in bits 15-11, 10-6 and 5-1. The
    // lowest byte is dropped and bit 0 stays 0: 0xFF8040FF gives 0xF800 + 0x400 + 0x10 = 0xFC10.
    return uint16_t(((c >> 27) << 11) | ((c >> 13) & 0x7C0) | ((c >> 10) & 0x3E));
}

void qenOB_XGONE_SetBandColor(sQENOBJECT* object, int band, uint32_t colour) {
    sQENOBJ_XGONE* r = Checked(object);
    if (!r || r->VertexCount <= 0 || !r->Edges) {
        return;
    }
    // A negative band would give a negative remainder and index in front of the array.
    if (band < 0) {
        hlpERROR("\"XGone\": band %d refused", band);
        return;
    }
    // Bands beyond the outline wrap round: with 4 edges, band 6 colours edge 2.
    sXGEdge& e = r->Edges[band % r->VertexCount];
    const uint16_t c16 = qenOB_XGONE_Color16(colour);
    for (uint16_t& c : e.BandColor) {
        c = c16;
    }
    // The display cache was built with the old colours, so it has to be told of the change.
    object->pVTable->InvalidateDC(object, XG_DC_COLOR);
}

void qenOB_XGONE_SetSideColor(sQENOBJECT* object, int side, uint32_t colour) {
    sQENOBJ_XGONE* r = Checked(object);
    if (!r) {
        return;
    }
    const uint16_t c16 = qenOB_XGONE_Color16(colour);
    for (int i = 0; i < r->VertexCount && r->Edges; ++i) {
        // Only the lowest bit of side counts, so side 2 means side 0. The colour is stored per
        // edge, hence the loop.
        r->Edges[i].SideColor[side & 1] = c16;
    }
    object->pVTable->InvalidateDC(object, XG_DC_COLOR);
}

void qenOB_XGONE_SetBandMap(sQENOBJECT* object, int map) {
    sQENOBJ_XGONE* r = Checked(object);
    if (!r) {
        return;
    }
    if (map < 0) {
        hlpERROR("\"XGone\": map %d refused", map);
        return;
    }
    // One map serves all walls. The slot wraps to the table's size, and negative numbers are
    // refused above because their remainder would be negative.
    r->Infos.BandMap = uint8_t(map % QEN_NUM_MAPSLOTS);
    object->pVTable->InvalidateDC(object, XG_DC_MAP);
}

void qenOB_XGONE_SetSideMap(sQENOBJECT* object, int side, int map) {
    sQENOBJ_XGONE* r = Checked(object);
    if (!r) {
        return;
    }
    if (map < 0) {
        hlpERROR("\"XGone\": map %d refused", map);
        return;
    }
    // Side and map wrap in the same way as in the colour and band setters, so the index stays at 0
    // or 1.
    r->Infos.SideMap[side & 1] = uint8_t(map % QEN_NUM_MAPSLOTS);
    object->pVTable->InvalidateDC(object, XG_DC_MAP);
}

// ---------------------------------------------------------------------------------------------
// Level-file container

namespace {

// Edges of a chunk hold at most one record per vertex; the outline must come first.
bool EdgesReady(sQENOBJ_XGONE* r, uint32_t id) {
    if (r->VertexCount > 0 && r->Edges) {
        return true;
    }
    hlpERROR("\"XGone\": edge chunk %u before the outline, skipped", id);
    return false;
}

unsigned EdgesToRead(sQENOBJ_XGONE* r, unsigned size, unsigned recordSize, uint32_t id) {
    // A partial record at the end is not counted. The count is then limited to the vertices,
    // because the edge array has one entry for each; EdgesReady must have passed before, so
    // VertexCount is positive.
    unsigned count = size / recordSize;
    if (count > unsigned(r->VertexCount)) {
        hlpERROR("\"XGone\": %u edges in chunk %u for %d vertices, the rest skipped", count, id,
                 r->VertexCount);
        count = unsigned(r->VertexCount);
    }
    return count;
}

void LoadVertices(sQENOBJECT* object, sUFO* ufo, unsigned size) {
    const unsigned count = size / sizeof(sXGVertex);
    // Checked before the arrays are touched, so an oversized chunk leaves the current outline in
    // place.
    if (count > XG_MAX_VERTICES) {
        hlpERROR("\"XGone\": outline of %u vertices refused (at most %d)", count, XG_MAX_VERTICES);
        return;
    }
    // This replaces the edge array as well, so edge chunks have to follow the outline in the file.
    qenOB_XGONE_SetVectorsCount(object, int(count));
    sQENOBJ_XGONE* r = Rec(object);
    // The outline is empty when the chunk holds no whole vertex or there was no memory; the caller
    // then skips the payload.
    if (r->VertexCount <= 0) {
        return;
    }
    const unsigned bytes = count * sizeof(sXGVertex);
    if (size != bytes) {
        hlpERROR("\"XGone\": %u bytes after the last whole vertex skipped", size - bytes);
    }
    ufoRead(ufo, *r->Vertices, bytes, bytes);
}

// Old records keep coordinates as floats (1.0 = 1024) and, in the first form, no colours.
void ConvertCoords(sXGEdge& e, const float cap[4], const float band[8]) {
    // Each array holds all U values before the V values: cap has two and two, band four and four.
    // An old value of 0.5 becomes 512.
    for (int k = 0; k < 2; ++k) {
        e.CapU[k] = ToS16(cap[k] * 1024.0f);
        e.CapV[k] = ToS16(cap[2 + k] * 1024.0f);
    }
    for (int k = 0; k < 4; ++k) {
        e.BandU[k] = ToS16(band[k] * 1024.0f);
        e.BandV[k] = ToS16(band[4 + k] * 1024.0f);
    }
}

void LoadOldEdges(sQENOBJ_XGONE* r, sUFO* ufo, unsigned size, uint32_t id) {
    if (!EdgesReady(r, id)) {
        return;
    }
    const bool second = id == 11;
    const unsigned recordSize =
        second ? sizeof(sOldEdge_SCHK_XGONE_EDGES2) : sizeof(sOldEdge_SCHK_XGONE_EDGES);
    const unsigned count = EdgesToRead(r, size, recordSize, id);
    for (unsigned i = 0; i < count; ++i) {
        sXGEdge& e = r->Edges[i];
        if (second) {
            sOldEdge_SCHK_XGONE_EDGES2 old{};
            // A short read ends the loading; edges converted before it keep their values.
            if (ufoRead(ufo, old, recordSize) != recordSize) {
                return;
            }
            std::memcpy(e.SideColor, old.SideColor, sizeof(e.SideColor));
            std::memcpy(e.BandColor, old.BandColor, sizeof(e.BandColor));
            ConvertCoords(e, old.Cap, old.Band);
            e.EdgeFlags = old.EdgeFlags;
        } else {
            sOldEdge_SCHK_XGONE_EDGES old{};
            if (ufoRead(ufo, old, recordSize) != recordSize) {
                return;
            }
            // This form carries no colours, so all of them are set to full white, including bit 0,
            // which qenOB_XGONE_Color16 leaves clear.
            e.SideColor[0] = e.SideColor[1] = 0xFFFF;
            for (uint16_t& c : e.BandColor) {
                c = 0xFFFF;
            }
            ConvertCoords(e, old.Cap, old.Band);
            e.EdgeFlags = old.EdgeFlags;
        }
    }
}

void LoadEdges(sQENOBJ_XGONE* r, sUFO* ufo, unsigned size) {
    if (!EdgesReady(r, 13)) {
        return;
    }
    // These records have the layout of sXGEdge, so whole records go straight into the array
    // without conversion.
    const unsigned bytes = EdgesToRead(r, size, sizeof(sXGEdge), 13) * sizeof(sXGEdge);
    if (bytes) {
        ufoReadPieces(ufo, r->Edges, bytes, sizeof(sXGEdge), bytes);
    }
}

} // namespace

void qenIO_LoadXGone(sQENOBJECT* object, sUFO* ufo) {
    // The record stays put while loading; an outline chunk replaces only the arrays it points to,
    // so r remains valid.
    sQENOBJ_XGONE* r = Rec(object);
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        sUFO_StackEntry* entry = ufo->top;
        switch (h.id) {
            case 1:
                LoadVertices(object, ufo, h.size);
                break;
            case 2:
                LoadOldEdges(r, ufo, h.size, 2);
                break;
            case 3:
                ufoGetChunkData(ufo, &r->Infos);
                break;
            case 5:
                ufoGetChunkData(ufo, &r->Height);
                break;
            case 6: {
                sMTHQUAT q{0, 0, 0, 1};
                if (ufoGetChunkData(ufo, &q)) {
                    qenIO_SetRotation(q);
                }
                break;
            }
            case 7: {
                MTH_VECTOR3 p{};
                if (ufoGetChunkData(ufo, &p)) {
                    qenIO_BuildXForm(&r->XForm, p);
                }
                break;
            }
            case 8: {
                MTH_VECTOR3 s{1, 1, 1};
                if (ufoGetChunkData(ufo, &s)) {
                    qenIO_SetScale(s);
                }
                break;
            }
            case 9:
                ufoGetChunkData(ufo, &r->ExtraShort);
                break;
            case 10: {
                int16_t word = 0;
                if (ufoGetChunkData(ufo, &word)) {
                    // The older form stores 16 bits, of which the low byte is kept: 0x0102 gives
                    // 2. Chunk 14 fills the same field, so the later of the two in the file wins.
                    r->NoScriptSymbol = uint8_t(word & 0xFF);
                }
                break;
            }
            case 11:
                LoadOldEdges(r, ufo, h.size, 11);
                break;
            case 12:
                qenIO_ReadRef(ufo, h.size, &r->XForm);
                break;
            case 13:
                LoadEdges(r, ufo, h.size);
                break;
            case 14:
                // One byte fills the field; a longer payload is refused by the reader.
                ufoGetChunkData(ufo, &r->NoScriptSymbol);
                break;
            default:
                break;
        }
        // An entry still on top means the handler left the payload unread or partly read, as after
        // a refused outline. Skipping the rest puts the reader at the next chunk.
        if (ufo->top == entry) {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

namespace {
// The loader finds the container through its table.
[[maybe_unused]] const bool kContainerRow =
    (qenIO_SetContainer({QENIO_OB_XGONE, QEN_OBJECT_XGONE, qenIO_LoadXGone}), true);
} // namespace
