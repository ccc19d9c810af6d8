// World face collision: searches of the world's collision tree and of the dynamic objects.

#include "CORE/Qen/Qen_ISP_BVT.h"

#include <cmath>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVTInternal.h"
#include "Host/Memory/ConsolePtr.h"

// Answers ray, volume and point-in-solid queries against the world's collision tree and the tree
// of dynamic objects. Each search first makes sure the node, face and custom-leaf tables match the
// current header, then walks the tree with its own box test and leaf handler. Face leaves are
// tested here, while object leaves are handed to the object's own hit routine once the mask and
// filter checks pass. Results build up in the caller's ray or volume record. The custom-leaf table
// holds UIDs outside a game and object pointers during one, so the start and end calls must be
// paired around play.
uint8_t* pNodesBase = nullptr;
uint8_t* pBvtFaces = nullptr;
uint32_t* pCustomLeaf = nullptr;
// Says how the words in pCustomLeaf are to be read: object pointers when true, UIDs when false. It
// must change together with the table contents.
bool bCustomLeafsAsObjectPtr = false;

namespace {

using mth::add;
using mth::cross;
using mth::dot;
using mth::length;
using mth::scale;
using mth::sub;

// The header the tables were taken from, and the bounds every file offset is checked against.
const sISPHEADER* tablesOf = nullptr;
// These stay zero while the matching table is absent or rejected, so index and offset checks
// against them fail. faceBytes is a size in bytes, the other two count entries.
uint32_t nodeCount = 0;
uint32_t faceBytes = 0;
uint32_t customCount = 0;

// Shared by the tree walks, while the depth is a local of walkTree. A walk started from inside
// another walk's leaf handler would overwrite the outer one's pending nodes.
uint32_t NStack[ISP_BVT_STACK];

// Compares only the header's address, so changes made inside the same header need an explicit
// qenISP_BVT_ResetCache.
void ensureTables() {
    if (tablesOf != pISP)
        qenISP_BVT_ResetCache();
}

float at(const MTH_VECTOR3& v, int axis) {
    return (&v.x)[axis];
}
MTH_VECTOR3 vec(const float* f) {
    return {f[0], f[1], f[2]};
}

// Depth-first walk of the collision tree, children tested before they are pushed, the second
// child handled first. A leaf handler answering false ends the walk.
template <typename Test, typename Leaf> void walkTree(Test test, Leaf leaf) {
    const sISPBVTCELL* root = bvt::Node(0);
    if (!root || !test(*root))
        return;
    int top = 0;
    NStack[top++] = 0;
    uint32_t visits = 0;
    while (top > 0) {
        const sISPBVTCELL* node = bvt::Node(NStack[--top]);
        if (!node)
            continue;
        // A well-formed tree visits each node once at most.
        if (++visits > nodeCount) {
            hlpERROR("\"Collision tree loops\": walk stopped");
            return;
        }
        // A first child of 0 marks a leaf, which works because node 0 is the root and is nobody's
        // child. The second child field then carries the leaf word instead of a node index.
        if (node->FirstChild == 0) {
            if (!leaf(node->SecondChild))
                return;
            continue;
        }
        for (uint32_t child : {node->FirstChild, node->SecondChild}) {
            const sISPBVTCELL* c = bvt::Node(child);
            if (!c || !test(*c))
                continue;
            if (top == ISP_BVT_STACK) {
                hlpERROR("\"Collision tree too deep\": walk stopped");
                return;
            }
            NStack[top++] = child;
        }
    }
}

// The leaf handler's result is not used: the walk callback answers true for each leaf, so a
// handler cannot end this walk the way it can in walkTree.
template <typename Test, typename Leaf> void walkDynamic(Test test, Leaf leaf) {
    Dbvt::Walk(DBVTTREE_DYNA.pRoot, test, [&](DBVTNODE* node) {
        leaf(node);
        return true;
    });
}

bool gameRunning() {
    return bvt::GameRunning();
}

// The object of a custom leaf, or null when there is none.
sQENOBJECT* customObject(uint32_t word) {
    // The low part of the leaf word indexes the table, and the entry found there is a pointer or a
    // UID depending on the current form. A UID of 0 means no object and is not looked up.
    uint32_t index = word & ISP_LEAF_CUSTOM_INDEX;
    if (!pCustomLeaf || index >= customCount) {
        hlpERROR("\"Bad custom leaf\" %u", index);
        return nullptr;
    }
    uint32_t entry = pCustomLeaf[index];
    if (bCustomLeafsAsObjectPtr)
        return hostPtr<sQENOBJECT>(entry);
    return entry ? qenOB_FindByUID(entry) : nullptr;
}

// Type is tested as a bit set, so a mask of 0 excludes every object. That is why the searches skip
// objects altogether when CollMask is 0.
bool objectExcluded(const sQENOBJECT* object, uint32_t mask, const sQENOBJECT* ignore) {
    return !(object->Type & mask) || object == ignore || (object->Flags & bvt::OBFLAG_NOCOLLISION);
}

// Intersects the ray with the face's plane, then checks the point against the outline. BestParam
// shrinks with each accepted hit, so the nearest face wins whatever order the tree delivers them
// in.
void faceRay(sQENHITRAY* ray, const bvt::RayPrep& prep, const sISPBVTFACE& face) {
    MTH_VECTOR3 n = vec(face.Normal);
    // Negative means the start lies on the side the normal points away from. Other starts count
    // only with the back-face flag; the negated comparison also turns away NaN.
    float dist = dot(n, prep.S) + face.D;
    if (!(dist < 0.0f) && !(ray->HitFlags & QEN_HITRAY_BACKFACES))
        return;
    float denom = dot(n, prep.D);
    if (denom == 0.0f)
        return;
    // tl is a distance along the unit direction, t a fraction of the caller's Direction. With a
    // Direction of length 4 heading straight along a unit normal from 2 units before the plane,
    // dist is -2, denom is 1, tl is 2 and t is 0.5. A normal that is not unit length scales dist
    // and denom alike and cancels out.
    float tl = -dist / denom;
    float t = tl / prep.L;
    // The upper end is exclusive, so of two hits at the same t the first one found is kept.
    if (!(ray->MinParam <= t && t < ray->BestParam))
        return;
    MTH_VECTOR3 p = add(prep.S, scale(prep.D, tl));
    if (!bvt::PointInFace(face, p))
        return;
    float len = face.NormalLength > 0.0f ? face.NormalLength : length(n);
    ray->HitFlags |= QEN_HITRAY_HIT;
    ray->HitPoint = p;
    ray->BestParam = t;
    ray->SurfaceByte = 0;
    ray->MapSlot = face.MapSlot;
    // Clears an object that an earlier leaf may have recorded, since this nearer hit is on a world
    // face.
    ray->pHitObject = nullptr;
    ray->pHitFace = const_cast<sISPBVTFACE*>(&face);
    ray->HitNormal = scale(n, 1.0f / len);
}

enum class RayMode { Vertical, Bounded, Unbounded };

// Runs one ray through the world tree and then the dynamic tree, using the same box test for both.
// A ray without a usable direction returns with its record untouched.
void searchRay(sQENHITRAY* ray, RayMode mode) {
    ensureTables();
    bvt::RayPrep prep;
    if (!prep.Prepare(*ray))
        return;
    auto test = [&](const float c[3], const float h[3]) {
        switch (mode) {
            case RayMode::Vertical:
                return prep.Vertical(c, h);
            case RayMode::Bounded:
                return prep.Bounded(c, h);
            default:
                return prep.Unbounded(c, h);
        }
    };
    if (!(ray->HitFlags & QEN_HITRAY_NOTREE)) {
        walkTree([&](const sISPBVTCELL& n) { return test(n.Center, n.Half); },
                 [&](uint32_t word) {
                     uint32_t kind = word & ISP_LEAF_KIND_MASK;
                     if (kind == ISP_LEAF_FACE) {
                         // The whole leaf word is passed as the byte offset into the face block;
                         // bvt::Face checks it and returns null when it does not fit.
                         if (const sISPBVTFACE* face = bvt::Face(word))
                             faceRay(ray, prep, *face);
                     } else if (kind == ISP_LEAF_CUSTOM && ray->CollMask && gameRunning()) {
                         if (sQENOBJECT* object = customObject(word))
                             bvt::VisitRayObject(object, ray);
                     }
                     return true;
                 });
    }
    if ((ray->HitFlags & QEN_HITRAY_NODYNAMIC) || !ray->CollMask || !gameRunning())
        return;
    walkDynamic(
        [&](const Dbvt::AABB& b) {
            const float c[3] = {b.cx, b.cy, b.cz}, h[3] = {b.hx, b.hy, b.hz};
            return test(c, h);
        },
        [&](DBVTNODE* leaf) {
            if (leaf->Data)
                bvt::VisitRayObject(leaf->Data, ray);
        });
}

// The caller's filter runs only for objects that passed the mask, ignore and flag checks, and the
// object's own routine only after the filter agrees.
void visitVolObject(sQENOBJECT* object, sQENHITVOL* vol) {
    if (objectExcluded(object, vol->CollMask, vol->pIgnore))
        return;
    if (vol->pFilter && !vol->pFilter(object, vol))
        return;
    if (object->pVTable && object->pVTable->FillHitVol)
        object->pVTable->FillHitVol(object, vol);
}

// The two axes kept when a face is flattened, by projection code: codes 0 and 3 drop x, 1 and 4
// drop y, 2 and 5 drop z. The two halves differ in winding, which PointInFace corrects with a
// sign.
const int kProjU[6] = {1, 2, 0, 1, 2, 0};
const int kProjV[6] = {2, 0, 1, 2, 0, 1};

} // namespace

namespace bvt {

// Sets up the values the box tests share. Fails for a zero, NaN or infinite length, which would
// otherwise spoil the division below.
bool RayPrep::Prepare(const sQENHITRAY& ray) {
    S = ray.Start;
    L = length(ray.Direction);
    if (!(L > 0.0f) || !std::isfinite(L))
        return false;
    D = scale(ray.Direction, 1.0f / L);
    MTH_VECTOR3 e = add(ray.Start, ray.Direction);
    for (int a = 0; a < 3; ++a) {
        // Box around the segment as centre and half size. A start of 1 and a direction of 4 on one
        // axis give the range 1 to 5, so centre 3 and half size 2.
        float lo = std::fmin(at(S, a), at(e, a)), hi = std::fmax(at(S, a), at(e, a));
        segC[a] = (lo + hi) * 0.5f;
        segH[a] = (hi - lo) * 0.5f;
    }
    return true;
}

// Separating-axis test of the ray's line against a box, using the cross products of the direction
// with the three box axes. The last term drops boxes lying wholly behind the start; nothing limits
// the far end. It may let through a box the ray just misses, which costs time but loses no hit.
bool RayPrep::Unbounded(const float c[3], const float h[3]) const {
    MTH_VECTOR3 w{S.x - c[0], S.y - c[1], S.z - c[2]};
    float ax = std::fabs(D.x), ay = std::fabs(D.y), az = std::fabs(D.z);
    return std::fabs(D.y * w.z - D.z * w.y) <= h[1] * az + h[2] * ay &&
           std::fabs(D.z * w.x - D.x * w.z) <= h[0] * az + h[2] * ax &&
           std::fabs(D.x * w.y - D.y * w.x) <= h[0] * ay + h[1] * ax &&
           dot(w, D) <= h[0] * ax + h[1] * ay + h[2] * az;
}

bool GameRunning() {
    sQENENGINE* engine = qenEN_GetCurrent();
    return engine && (engine->Flags & QEN_ENFLAG_RUNNING);
}

void VisitRayObject(sQENOBJECT* object, sQENHITRAY* ray) {
    if (objectExcluded(object, ray->CollMask, ray->pIgnore))
        return;
    if ((ray->HitFlags & QEN_HITRAY_NEEDFLAG1) && !(object->Flags & OBFLAG_1))
        return;
    if (ray->pFilter && !ray->pFilter(object, ray))
        return;
    if (object->pVTable && object->pVTable->FillHitRay)
        object->pVTable->FillHitRay(object, ray);
}

uint32_t NodeCount() {
    ensureTables();
    return nodeCount;
}

// Returns null quietly when there is no tree, but logs an index outside an existing one. It does
// not refresh the tables, so callers must have done so, as NodeCount and the searches do.
const sISPBVTCELL* Node(uint32_t index) {
    if (!pNodesBase || index >= nodeCount) {
        if (pNodesBase)
            hlpERROR("\"Bad collision node\" %u", index);
        return nullptr;
    }
    return reinterpret_cast<const sISPBVTCELL*>(pNodesBase + size_t(index) * sizeof(sISPBVTCELL));
}

const sISPBVTFACE* Face(uint32_t offset) {
    // The fixed part of the record must fit before VertexCount can be read from it. The sums are
    // 64-bit so that a huge offset or count cannot wrap past the check.
    if (!pBvtFaces || offset % 4 != 0 || uint64_t(offset) + sizeof(sISPBVTFACE) > faceBytes) {
        hlpERROR("\"Bad collision face\" at %u", offset);
        return nullptr;
    }
    const sISPBVTFACE* face = reinterpret_cast<const sISPBVTFACE*>(pBvtFaces + offset);
    // Each vertex adds two floats after the record, so a four-sided face needs 32 more bytes.
    // Projection is limited to 5 because it indexes the axis tables.
    uint64_t end = uint64_t(offset) + sizeof(sISPBVTFACE) + uint64_t(face->VertexCount) * 8;
    if (end > faceBytes || face->Projection > 5) {
        hlpERROR("\"Bad collision face\" at %u", offset);
        return nullptr;
    }
    return face;
}

// Tests the flattened point against each edge in turn, which suits convex outlines only. The
// point's distance from the plane is not checked; callers pass a point already on it.
bool PointInFace(const sISPBVTFACE& face, const MTH_VECTOR3& p) {
    uint32_t k = face.VertexCount;
    // Fewer than three vertices enclose nothing.
    if (k < 3 || face.Projection > 5)
        return false;
    int code = int(face.Projection);
    float pu = at(p, kProjU[code]), pv = at(p, kProjV[code]);
    float s = code < 3 ? -1.0f : 1.0f;
    const float* uv = face.UV();
    for (uint32_t i = 0, j = k - 1; i < k; j = i++) {
        float eu = uv[2 * i] - uv[2 * j], ev = uv[2 * i + 1] - uv[2 * j + 1];
        float len = std::sqrt(eu * eu + ev * ev);
        // Repeated vertices give an edge without a direction, and skipping it avoids dividing by
        // zero.
        if (len == 0.0f)
            continue;
        // Dividing by the edge length makes this a signed distance, so the margin is in world
        // units. For code 3 and an edge from (0,0) to (4,0), a point at (1,-0.005) gives -0.005
        // and is accepted, while (1,-0.02) is refused.
        if ((eu * (pv - uv[2 * j + 1]) - ev * (pu - uv[2 * j])) * s / len < -ISP_FACE_MARGIN)
            return false;
    }
    return true;
}

// Rebuilds a 3D vertex from its two stored coordinates by solving the plane equation for the
// dropped axis. With normal (0,0,1), D of -5 and code 2, the missing z is 5. It fails when the
// normal has no part along that axis.
bool FaceVertex(const sISPBVTFACE& face, uint32_t i, MTH_VECTOR3* out) {
    if (face.Projection > 5 || i >= face.VertexCount)
        return false;
    int code = int(face.Projection);
    int u = kProjU[code], v = kProjV[code], w = 3 - u - v;
    const float* n = face.Normal;
    if (n[w] == 0.0f)
        return false;
    float pu = face.UV()[2 * i], pv = face.UV()[2 * i + 1];
    float p[3];
    p[u] = pu;
    p[v] = pv;
    p[w] = -(face.D + n[u] * pu + n[v] * pv) / n[w];
    *out = {p[0], p[1], p[2]};
    return true;
}

} // namespace bvt

void qenISP_BVT_ResetCache() {
    // Another header's custom leaves are still UIDs.
    if (tablesOf != pISP)
        bCustomLeafsAsObjectPtr = false;
    tablesOf = pISP;
    // Cleared before anything is checked, so a table that fails its checks below stays absent
    // instead of keeping the old header's addresses.
    pNodesBase = pBvtFaces = nullptr;
    pCustomLeaf = nullptr;
    nodeCount = faceBytes = customCount = 0;
    if (!pISP)
        return;
    uint8_t* base = reinterpret_cast<uint8_t*>(pISP);
    uint64_t size = qenISP_HeaderSize();
    if (pISP->CollNodeCount) {
        if (uint64_t(pISP->CollNodeOffset) + uint64_t(pISP->CollNodeCount) * 32 <= size &&
            pISP->CollNodeOffset % 4 == 0) {
            pNodesBase = base + pISP->CollNodeOffset;
            nodeCount = pISP->CollNodeCount;
        } else {
            hlpERROR("\"Bad collision tree\": %u nodes at %u", pISP->CollNodeCount,
                     pISP->CollNodeOffset);
        }
    }
    if (pISP->FaceOffset <= size && pISP->FaceOffset % 4 == 0) {
        pBvtFaces = base + pISP->FaceOffset;
        // Covers everything from the face block to the end of the header data, not just the faces,
        // so bvt::Face bounds an offset by the data's end.
        faceBytes = uint32_t(size - pISP->FaceOffset);
    } else if (pISP->FaceCount) {
        hlpERROR("\"Bad collision faces\" at %u", pISP->FaceOffset);
    }
    if (pISP->CustomLeafCount) {
        if (uint64_t(pISP->CustomLeafOffset) + uint64_t(pISP->CustomLeafCount) * 4 <= size &&
            pISP->CustomLeafOffset % 4 == 0) {
            pCustomLeaf = reinterpret_cast<uint32_t*>(base + pISP->CustomLeafOffset);
            customCount = pISP->CustomLeafCount;
        } else {
            hlpERROR("\"Bad custom leaf table\": %u entries at %u", pISP->CustomLeafCount,
                     pISP->CustomLeafOffset);
        }
    }
}

// Rewrites the custom-leaf table in place, inside the header's own memory, from UIDs to object
// pointers. The reset comes first because it finds the table and drops the pointer flag if the
// header has changed.
void qenISP_BVT_StartGame() {
    qenISP_BVT_ResetCache();
    __isp_cache_call__ = 0;
    __isp_cache_hits__ = 0;
    // Already in pointer form: converting again would look pointers up as UIDs.
    if (bCustomLeafsAsObjectPtr)
        return;
    bCustomLeafsAsObjectPtr = true;
    for (uint32_t i = 0; i < customCount; ++i) {
        uint32_t uid = pCustomLeaf[i];
        sQENOBJECT* object = uid ? qenOB_FindByUID(uid) : nullptr;
        pCustomLeaf[i] = hostAddr(object);
    }
}

// Turns the pointers back into UIDs. It reads each object's UID, so the objects must still exist
// or have been removed through qenISP_BVT_ForgetObject. After a header change the reset clears the
// flag, and the new table is left as it is.
void qenISP_BVT_EndGame() {
    qenISP_BVT_ResetCache();
    if (!bCustomLeafsAsObjectPtr)
        return;
    bCustomLeafsAsObjectPtr = false;
    for (uint32_t i = 0; i < customCount; ++i) {
        auto* object = hostPtr<sQENOBJECT>(pCustomLeaf[i]);
        pCustomLeaf[i] = object ? object->UID : 0;
    }
}

void qenISP_BVT_ForgetObject(sQENOBJECT* object) {
    if (!bCustomLeafsAsObjectPtr || !object || !pCustomLeaf)
        return;
    const uint32_t word = hostAddr(object);
    // The loop goes on after a match, because several leaves may point at the same object.
    for (uint32_t i = 0; i < customCount; ++i) {
        if (pCustomLeaf[i] == word) {
            pCustomLeaf[i] = 0;
            // A cached search may still name the object.
            qenISP_BVT_ResetCache();
        }
    }
}

// The three ray entries differ only in their box test; faces and objects are handled alike.
// qenISP_BVT_FillHitRay picks this one for rays along z, the bounded one when BestParam is at most
// 2, and the unbounded one otherwise.
void qenISP_BVT_FillHitRay_2D(sQENHITRAY* ray) {
    searchRay(ray, RayMode::Vertical);
}
void qenISP_BVT_FillHitRay_BOUNDED(sQENHITRAY* ray) {
    searchRay(ray, RayMode::Bounded);
}
void qenISP_BVT_FillHitRay_UNBOUNDED(sQENHITRAY* ray) {
    searchRay(ray, RayMode::Unbounded);
}

void qenISP_FillHitVol(sQENHITVOL* vol) {
    qenISP_BVT_FillHitVol(vol);
}

// Boxes are culled with BoxMin and BoxMax, but faces are tested against the ellipsoid given by
// Centre and Half, so the caller must keep the two descriptions consistent.
void qenISP_BVT_FillHitVol(sQENHITVOL* vol) {
    ensureTables();
    float c[3], h[3];
    for (int a = 0; a < 3; ++a) {
        c[a] = (at(vol->BoxMin, a) + at(vol->BoxMax, a)) * 0.5f;
        h[a] = (at(vol->BoxMax, a) - at(vol->BoxMin, a)) * 0.5f;
    }
    auto overlap = [&](const float nc[3], const float nh[3]) {
        for (int a = 0; a < 3; ++a)
            if (std::fabs(c[a] - nc[a]) > h[a] + nh[a])
                return false;
        return true;
    };
    bool objects = vol->CollMask && gameRunning();
    walkTree([&](const sISPBVTCELL& n) { return overlap(n.Center, n.Half); },
             [&](uint32_t word) {
                 uint32_t kind = word & ISP_LEAF_KIND_MASK;
                 if (kind == ISP_LEAF_FACE) {
                     if (vol->VolFlags & QEN_HITVOL_NOFACES || !vol->pImpacts)
                         return true;
                     const sISPBVTFACE* face = bvt::Face(word);
                     // Each touching face writes the same first impact, so the last one in walk
                     // order remains. ImpactCount is not cleared when nothing touches.
                     if (face &&
                         FillImpactFaceEllipsoid(&vol->pImpacts[0], &vol->Centre, &vol->Half, face))
                         vol->ImpactCount = 1;
                 } else if (kind == ISP_LEAF_CUSTOM && objects) {
                     if (sQENOBJECT* object = customObject(word))
                         visitVolObject(object, vol);
                 }
                 return true;
             });
    if (!objects)
        return;
    walkDynamic(
        [&](const Dbvt::AABB& b) {
            const float nc[3] = {b.cx, b.cy, b.cz}, nh[3] = {b.hx, b.hy, b.hz};
            return overlap(nc, nh);
        },
        [&](DBVTNODE* leaf) {
            if (leaf->Data)
                visitVolObject(leaf->Data, vol);
        });
}

// Divides the face's vertices by the radii around the centre, which turns the ellipsoid into a
// unit sphere at the origin. The contact is the foot of the centre on the plane if that lies
// inside the face, otherwise the closest point on the outline. Returns 1 and fills the impact on
// contact, or 0 with the impact untouched.
int FillImpactFaceEllipsoid(sQENHITVOLIMPACT* impact, const MTH_VECTOR3* centre,
                            const MTH_VECTOR3* radii, const sISPBVTFACE* face) {
    uint32_t k = face->VertexCount;
    // The upper limit is the size of the local vertex array.
    if (k < 3 || k > 32)
        return 0;
    // A flat volume has no sphere space.
    if (!(radii->x > 0.0f && radii->y > 0.0f && radii->z > 0.0f))
        return 0;
    MTH_VECTOR3 v[32];
    for (uint32_t i = 0; i < k; ++i) {
        MTH_VECTOR3 p;
        if (!bvt::FaceVertex(*face, i, &p))
            return 0;
        MTH_VECTOR3 q = sub(p, *centre);
        v[i] = {q.x / radii->x, q.y / radii->y, q.z / radii->z};
    }
    MTH_VECTOR3 n{0, 0, 0};
    // Takes the normal from the first corner whose edges are not in line, since a straight or
    // repeated corner gives a zero cross product.
    for (uint32_t i = 1; i + 1 < k; ++i) {
        n = cross(sub(v[i - 1], v[i]), sub(v[i + 1], v[i]));
        if (n.x != 0.0f || n.y != 0.0f || n.z != 0.0f)
            break;
    }
    float nl = length(n);
    if (!(nl > 0.0f))
        return 0;
    n = scale(n, 1.0f / nl);
    // Distance of the plane from the sphere's centre; beyond 1 the unit sphere cannot reach it.
    float d0 = dot(n, v[1]);
    if (std::fabs(d0) > 1.0f)
        return 0;
    MTH_VECTOR3 f = scale(n, d0);

    bool inside = true;
    float ref = 0.0f;
    MTH_VECTOR3 nearest = v[0];
    float nearest2 = dot(nearest, nearest);
    for (uint32_t i = 0, j = k - 1; i < k; j = i++) {
        // The foot is inside when it lies on the same side of the edges as of the first one, so
        // either winding works.
        float w = dot(n, cross(sub(v[j], f), sub(v[i], f)));
        if (i == 0)
            ref = w;
        else if (w * ref < 0.0f)
            inside = false;
        MTH_VECTOR3 e = sub(v[i], v[j]);
        float e2 = dot(e, e);
        // Position along the edge closest to the origin, clamped to its ends. From (-1,0.5,0) to
        // (3,0.5,0), s is 4/16 = 0.25, giving (0,0.5,0) and a squared distance of 0.25.
        float s = e2 > 0.0f ? -dot(e, v[j]) / e2 : 0.0f;
        s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
        MTH_VECTOR3 q = add(v[j], scale(e, s));
        float q2 = dot(q, q);
        if (q2 < nearest2) {
            nearest = q;
            nearest2 = q2;
        }
    }
    MTH_VECTOR3 contact;
    if (inside)
        contact = f;
    else if (nearest2 <= 1.0f)
        contact = nearest;
    else
        return 0;

    impact->Kind = QEN_IMPACT_EDGE;
    impact->Point = {contact.x * radii->x + centre->x, contact.y * radii->y + centre->y,
                     contact.z * radii->z + centre->z};
    impact->Normal = n;
    impact->AxisClass = 0;
    // Stays 0 unless z is strictly the largest part of the normal; then 1 stands for a negative z
    // and 2 for a positive one.
    if (std::fabs(n.z) > std::fmax(std::fabs(n.x), std::fabs(n.y)))
        impact->AxisClass = n.z < 0.0f ? 1 : 2;
    impact->pObject = nullptr;
    impact->Distance = length(sub(impact->Point, *centre));
    return 1;
}

// Casts a line from the point towards +z and counts the world faces it crosses; an odd count means
// inside. Custom leaves and dynamic objects are ignored.
int qenISP_CheckInterior(const MTH_VECTOR3* point) {
    ensureTables();
    const MTH_VECTOR3 p = *point;
    constexpr int kMaxCrossings = 32;
    float crossings[kMaxCrossings];
    int count = 0;
    walkTree(
        [&](const sISPBVTCELL& n) {
            // There is no lower limit in z: a box anywhere above the point may hold a crossing,
            // and only boxes wholly below are dropped.
            return std::fabs(p.x - n.Center[0]) <= n.Half[0] &&
                   std::fabs(p.y - n.Center[1]) <= n.Half[1] && p.z - n.Center[2] <= n.Half[2];
        },
        [&](uint32_t word) {
            if ((word & ISP_LEAF_KIND_MASK) != ISP_LEAF_FACE)
                return true;
            const sISPBVTFACE* face = bvt::Face(word);
            if (!face || face->Normal[2] == 0.0f)
                return true;
            // Height from the point up to the plane. For a point at z = 2 under the plane z = 5,
            // with normal (0,0,1) and D of -5, t is 3.
            float t = -(dot(vec(face->Normal), p) + face->D) / face->Normal[2];
            if (!(t > 0.0f) || !bvt::PointInFace(*face, {p.x, p.y, p.z + t}))
                return true;
            // A line through an edge shared by two faces meets both at the same height. Counting
            // that once keeps the parity right.
            for (int i = 0; i < count; ++i)
                if (std::fabs(crossings[i] - t) < 0.001f)
                    return true;
            // Ending here leaves a count of 32, which is even, so the answer is 0.
            if (count == kMaxCrossings)
                return false;
            crossings[count++] = t;
            return true;
        });
    return count & 1;
}
