// Mesh object type: element transforms built from the mesh's element tree, bounds, the five
// collision modes and the level-file container.

#include "CORE/Qen/Qen_Mesh.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/GdbMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/Qen/Qen_SD.h"

namespace {

// Gives mesh objects their behaviour through one function table that they all share, filled when
// the first of them is initialized. Binding a mesh checks its element tree, flattens it into one
// object-space transform per element and then rebuilds the bounds. Ray and volume queries are
// first tested against the world bound, then sent by CollideMode to a box or ellipsoid test on the
// whole mesh or on its elements. The level-file loader feeds the same binding and transform fields
// chunk by chunk, so an object must be initialized before it is bound, loaded or queried.
constexpr float kBig = 3.4e37f;

sQENVTABLE MeshVTable;

// The cast is unchecked, so the object must be of the mesh type with its type data already
// attached.
sQENOBJ_MESH* Data(sQENOBJECT* object) {
    return static_cast<sQENOBJ_MESH*>(object->pTypeData);
}

using mth::dot;
using mth::sub;

// The point is taken by value, so the caller's copy is not transformed.
MTH_VECTOR3 Apply(const sMTHMATRIX43& m, MTH_VECTOR3 p) {
    mthMat43_ApplyV3(&m, &p);
    return p;
}
void Widen(MTH_VECTOR3& lo, MTH_VECTOR3& hi, const MTH_VECTOR3& p) {
    lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
    hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
}
// Radii and centre of the ellipsoid inside a box.
void BoxEllipsoid(const MTH_VECTOR3& lo, const MTH_VECTOR3& hi, MTH_VECTOR3* centre,
                  MTH_VECTOR3* radii) {
    *radii = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
    *centre = {lo.x + radii->x, lo.y + radii->y, lo.z + radii->z};
}

// Counts as zero unless both the mesh and its transforms are present. Release clears only the
// transforms, so this is what keeps the element loops from running afterwards.
int ElementCount(const sQENOBJ_MESH* m) {
    return m->Mesh && m->ElementXForms ? m->Mesh->ElementCount : 0;
}

// Walks the depth-first element tree, calling visit(element, level) with level 1 for the
// root. The build stacks hold QEN_MESH_MAX_DEPTH levels under the identity at level 0; a tree
// that goes deeper, or climbs above its root (a second root), is refused.
template <class F> bool WalkTree(const sGDBMSH* mesh, F&& visit) {
    // Each entry counts the children still to come at that level, and the 1 at level 0 stands for
    // the root. Child counts of 2, 1, 0, 0 therefore visit elements 0 to 3 at levels 1, 2, 3 and
    // 2.
    uint16_t cStk[QEN_MESH_MAX_DEPTH + 1];
    cStk[0] = 1;
    int depth = 1;
    for (int i = 0; i < mesh->ElementCount; ++i) {
        // Takes one child from the current level, or climbs while a level has none left. The
        // decrement wraps an exhausted entry to 65535, which does no harm because the entry is
        // written anew before that level is used again.
        while (cStk[depth - 1]-- == 0) {
            if (--depth == 0) {
                hlpERROR("\"Mesh\": element %d lies beside the root, mesh refused", i);
                return false;
            }
        }
        // Tested before the visit, so a visitor may index a stack of QEN_MESH_MAX_DEPTH + 1
        // entries by level, and the write to cStk below stays in range.
        if (depth > QEN_MESH_MAX_DEPTH) {
            hlpERROR("\"Mesh\": element %d deeper than %d levels, mesh refused", i,
                     QEN_MESH_MAX_DEPTH);
            return false;
        }
        visit(i, depth);
        if (const uint16_t children = mesh->pNodes[i].ChildCount) {
            cStk[depth] = children;
            ++depth;
        }
    }
    return true;
}

// Changes nothing, so it can run before a binding is touched. A mesh with no elements is accepted
// even without tables.
bool MeshIsSound(const sGDBMSH* mesh) {
    if (mesh->ElementCount == 0) {
        return true;
    }
    if (!mesh->pNodes || !mesh->pElements) {
        hlpERROR("\"Mesh\": %d elements without element tables, mesh refused",
                 int(mesh->ElementCount));
        return false;
    }
    for (int i = 0; i < mesh->ElementCount; ++i) {
        if (mesh->pElements[i].VertexCount > 0 && !mesh->pElements[i].pVertices) {
            hlpERROR("\"Mesh\": element %d has vertices but no vertex array, mesh refused", i);
            return false;
        }
    }
    // Walks with an empty visitor purely to validate, so the later walk that builds transforms
    // can't be refused halfway.
    return WalkTree(mesh, [](int, int) {});
}

// Also called when another mesh is bound, not only at the object's end. The Mesh pointer is kept,
// while the transforms go back to the pool they were allocated from.
void MeshRelease(sQENOBJECT* object) {
    sQENOBJ_MESH* m = Data(object);
    if (m->ElementXForms) {
        void* block = m->ElementXForms;
        memxFree(block, qenEngine->pMemx);
        m->ElementXForms = nullptr;
    }
    if (pGfxContext) {
        pGfxContext->FreeDisplayCache(object);
    }
}
sQENVTABLE* MeshGetVTablePtr(sQENOBJECT*) {
    return &MeshVTable;
}
sMTHXFORM* MeshGetXFormPtr(sQENOBJECT* object) {
    return &Data(object)->XForm;
}
void MeshGetPosition(sQENOBJECT* object, MTH_VECTOR3* out) {
    mthX_GetTranslation(&Data(object)->XForm, out);
}
void MeshUpdateXForm(sQENOBJECT* object) {
    // The inverse has to match before queries use it to bring points into object space. The world
    // bound follows because it depends on the same transform.
    mthX_CheckAndUpdateIRef(&Data(object)->XForm);
    object->pVTable->UpdateWBound(object);
}
sQENBOUNDVOL* MeshGetBoundPtr(sQENOBJECT* object) {
    return &Data(object)->Bound;
}

void MeshUpdateWBound(sQENOBJECT* object) {
    sQENOBJ_MESH* m = Data(object);
    // Derived from the object-space box and not from the vertices, so OMin and OMax must be
    // current first.
    qenOB_WorldBoundFromBox(&m->XForm, &m->Bound);
}

// Without a bound mesh there are no elements, and the box stays inverted as for an empty one.
void MeshUpdateOBound(sQENOBJECT* object) {
    sQENOBJ_MESH* m = Data(object);
    // Starting with the corners swapped lets the first vertex replace both of them.
    MTH_VECTOR3 lo{kBig, kBig, kBig};
    MTH_VECTOR3 hi{-kBig, -kBig, -kBig};
    const int count = ElementCount(m);
    for (int e = 0; e < count; ++e) {
        const sGDBMSHELEMENT& el = m->Mesh->pElements[e];
        for (int v = 0; v < el.VertexCount; ++v) {
            // Vertices are stored in element space, and the element's transform brings them into
            // object space.
            Widen(lo, hi, Apply(m->ElementXForms[e].Ref, el.pVertices[v].Position));
        }
    }
    m->Bound.OMin = lo;
    m->Bound.OMax = hi;
}

void MeshUpdateOWBound(sQENOBJECT* object) {
    // The object box must come first, since the world bound is computed from it.
    object->pVTable->UpdateOBound(object);
    object->pVTable->UpdateWBound(object);
}

void MeshDraw(sQENOBJECT* object) {
    if (pGfxContext) {
        pGfxContext->DrawDisplayCache(object);
    }
}

using RayTest = void (*)(sQENOBJECT*, sQENHITRAY*);
using VolTest = void (*)(sQENOBJECT*, sQENHITVOL*);
// CollideMode is the index here and in kVolTests, so the two tables must keep the same order, from
// 0 for the mesh box to 4 for faces.
const RayTest kRayTests[] = {qenOB_MESH_FillHitRay_MESHBOX, qenOB_MESH_FillHitRay_MESHELLIPSOID,
                             qenOB_MESH_FillHitRay_ELEMENTBOX,
                             qenOB_MESH_FillHitRay_ELEMENTELLIPSOID, qenOB_MESH_FillHitRay_FACE};
const VolTest kVolTests[] = {qenOB_MESH_FillHitVol_MESHBOX, qenOB_MESH_FillHitVol_MESHELLIPSOID,
                             qenOB_MESH_FillHitVol_ELEMENTBOX,
                             qenOB_MESH_FillHitVol_ELEMENTELLIPSOID, qenOB_MESH_FillHitVol_FACE};
// Taken from the ray table but used as the limit for both, so a mode added to one table must be
// added to the other.
constexpr int kModes = int(sizeof(kRayTests) / sizeof(kRayTests[0]));

// The bounding-sphere filter takes the closest point of the ray's infinite line.
void MeshFillHitRay(sQENOBJECT* object, sQENHITRAY* ray) {
    const sQENOBJ_MESH* m = Data(object);
    const MTH_VECTOR3& s = ray->Start;
    const MTH_VECTOR3& d = ray->Direction;
    const MTH_VECTOR3& c = m->Bound.WCenter;
    const float r = m->Bound.WRadius;
    // A ray of no length is its start point.
    const float dd = dot(d, d);
    // From start (0,0,0) along (2,0,0) with a centre at (4,3,0), t is 8 / 4 = 2 and the closest
    // point is (4,0,0), so the ray passes the filter for a radius of 3 or more.
    const float t = dd > 0.0f ? -dot(sub(s, c), d) / dd : 0.0f;
    const MTH_VECTOR3 p{s.x + t * d.x, s.y + t * d.y, s.z + t * d.z};
    const MTH_VECTOR3 pc = sub(p, c);
    if (dot(pc, pc) > r * r) {
        return;
    }
    if (m->CollideMode < kModes) {
        kRayTests[m->CollideMode](object, ray);
    }
}

void MeshFillHitVol(sQENOBJECT* object, sQENHITVOL* vol) {
    const sQENOBJ_MESH* m = Data(object);
    const sQENBOUNDVOL& b = m->Bound;
    // The comparisons are strict, so boxes that only touch still go on to the detailed test.
    if (vol->BoxMax.x < b.WMin.x || b.WMax.x < vol->BoxMin.x || vol->BoxMax.y < b.WMin.y ||
        b.WMax.y < vol->BoxMin.y || vol->BoxMax.z < b.WMin.z || b.WMax.z < vol->BoxMin.z) {
        return;
    }
    // A mode beyond the table reports no hits and raises no error.
    if (m->CollideMode < kModes) {
        kVolTests[m->CollideMode](object, vol);
    }
}

// The volume's centre in object space.
MTH_VECTOR3 VolumeInObject(const sQENOBJ_MESH* m, const sQENHITVOL* vol) {
    // Relies on the stored inverse, so IRef has to be refreshed after each change to Ref.
    return Apply(m->XForm.IRef, vol->Centre);
}

template <class Shape> void ForElementsRay(sQENOBJECT* object, Shape shape) {
    sQENOBJ_MESH* m = Data(object);
    const int count = ElementCount(m);
    for (int i = 0; i < count; ++i) {
        sMTHXFORM world;
        // Combines the element's transform with the object's, so a shape given in element space
        // can be tested where it stands in the world.
        mthX_AddX(&world, &m->ElementXForms[i], &m->XForm);
        shape(&world, m->Mesh->pElements[i]);
    }
}

template <class Shape> void ForElementsVol(sQENOBJECT* object, sQENHITVOL* vol, Shape shape) {
    sQENOBJ_MESH* m = Data(object);
    // The centre goes through the object's inverse once, then through each element's inverse in
    // the loop. The combined matrix therefore needs only its forward part.
    const MTH_VECTOR3 inObject = VolumeInObject(m, vol);
    const int count = ElementCount(m);
    for (int i = 0; i < count; ++i) {
        sMTHMATRIX43 matrix;
        mthMat43_MulMatF(&matrix, &m->ElementXForms[i].Ref, &m->XForm.Ref);
        const MTH_VECTOR3 inElement = Apply(m->ElementXForms[i].IRef, inObject);
        shape(&matrix, &inElement, m->Mesh->pElements[i]);
    }
}

// A raw field of the record: the payload's first bytes up to the field's size.
void ReadField(sUFO* ufo, void* field, unsigned size, const char* what) {
    const unsigned payload = ufo->top ? ufo->top->size : 0;
    uint8_t buffer[64] = {};
    // Read even when there is no field to fill, so that the chunk is still consumed. The buffer
    // limits a field to 64 bytes.
    const unsigned got = ufoGetChunkDataPieces(ufo, buffer, 1, sizeof(buffer));
    if (payload > size) {
        hlpERROR("\"Level file\": mesh %s of %u bytes cut to %u", what, payload, size);
    }
    if (field) {
        // A short payload overwrites only the bytes it has and leaves the rest of the field as it
        // was.
        std::memcpy(field, buffer, got < size ? got : size);
    }
}

template <class T> bool ReadValue(sUFO* ufo, T& value) {
    // Reads into a copy, so a failed read leaves the caller's value unchanged.
    T read = value;
    if (ufoGetChunkData(ufo, &read) == 0) {
        return false;
    }
    value = read;
    return true;
}

} // namespace

void qenOB_MESH_Initialize(sQENOBJECT* object) {
    // Release doubles as the mark that the table is filled, so only the first mesh object builds
    // it.
    if (!MeshVTable.Release) {
        // Starts from the table the object already has, so entries not replaced below keep their
        // earlier functions.
        MeshVTable = *object->pVTable->GetVTablePtr(object);
        MeshVTable.Release = MeshRelease;
        MeshVTable.GetVTablePtr = MeshGetVTablePtr;
        MeshVTable.GetXFormPtr = MeshGetXFormPtr;
        MeshVTable.GetPosition = MeshGetPosition;
        MeshVTable.UpdateXForm = MeshUpdateXForm;
        MeshVTable.GetBoundPtr = MeshGetBoundPtr;
        MeshVTable.UpdateWBound = MeshUpdateWBound;
        MeshVTable.UpdateOBound = MeshUpdateOBound;
        MeshVTable.UpdateOWBound = MeshUpdateOWBound;
        MeshVTable.Draw = MeshDraw;
        MeshVTable.FillHitRay = MeshFillHitRay;
        MeshVTable.FillHitVol = MeshFillHitVol;
    }
    // The container belongs to the type: the loader reads it only for objects of this type.
    qenIO_SetContainer({QENIO_OB_MESH, QEN_OBJECT_MESH, qenIO_LoadMesh});
    // Must be set before the UpdateXForm call at the end, which is dispatched through this table.
    object->pVTable = &MeshVTable;
    object->Flags |= 1;
    sQENOBJ_MESH* m = Data(object);
    mthX_BuildUnit(&m->XForm);
    m->ExtraByte = 0;
    m->CollideMode = 0;
    m->ExtraWord = 0;
    // Binding takes a non-null pointer here as transforms to release, so it must be null before
    // the first bind.
    m->ElementXForms = nullptr;
    m->DCFlags = 0;
    m->DCData = nullptr;
    m->DCWord = 0;
    object->pVTable->UpdateXForm(object);
}

void qenOB_MESH_SetData(sQENOBJECT* object, int index) {
    // The bind function itself handles a lookup that finds nothing. The last argument sets each
    // map slot byte to 0.
    qenOB_MESH_SetDataFromGDB(object, static_cast<sGDBMSH*>(qenSD_GetMeshAt(index)), 0);
}

void qenOB_MESH_SetDataFromGDB(sQENOBJECT* object, sGDBMSH* mesh, uint8_t mapSlot) {
    if (!mesh) {
        hlpERROR("\"Mesh\": no mesh to bind");
        return;
    }
    // Checked before anything is released, so a refused mesh leaves the previous binding intact.
    if (!MeshIsSound(mesh)) {
        return;
    }
    sQENOBJ_MESH* m = Data(object);
    if (m->ElementXForms) {
        object->pVTable->Release(object);
    }
    const int count = mesh->ElementCount;
    sMTHXFORM* xforms = nullptr;
    if (count > 0) {
        xforms = static_cast<sMTHXFORM*>(memxAllocate(count * int(sizeof(sMTHXFORM)), "MeshXForms",
                                                      __FILE__, __LINE__, qenEngine->pMemx));
        if (!xforms) {
            // The previous transforms are already gone at this point, so ElementCount gives zero
            // until a later bind succeeds.
            hlpERROR("\"Mesh\": no memory for %d element transforms, mesh refused", count);
            return;
        }
    }
    m->Mesh = mesh;
    std::memset(m->MapSlots, mapSlot, sizeof(m->MapSlots));
    m->MapSlotTable = m->MapSlots;
    m->ElementXForms = xforms;

    sMTHXFORM xStk[QEN_MESH_MAX_DEPTH + 1];
    // The identity at level 0 serves as the root's parent, so the root needs no special case.
    mthX_BuildUnit(&xStk[0]);
    WalkTree(mesh, [&](int i, int depth) {
        const sGDBMSHELEMENT& el = mesh->pElements[i];
        sMTHXFORM local;
        mthX_BuildRotTrans(&local, &el.Rotation, &el.Translation);
        // Depth-first order guarantees that the entry one level up still belongs to this element's
        // parent. Without rotation, a root at x = 1 and a child offset by x = 2 put the child at x
        // = 3.
        mthX_AddX(&xStk[depth], &local, &xStk[depth - 1]);
        xforms[i] = xStk[depth];
    });

    // This refreshes the inverse, but its world bound still comes from the old object box. The
    // next call rebuilds that box from the new mesh and then the world bound again.
    object->pVTable->UpdateXForm(object);
    object->pVTable->UpdateOWBound(object);
}

// The index is not checked and a mesh must be bound. The pointer is good only until the next bind
// or release, which frees the array.
sMTHXFORM* qenOB_MESH_GetElementXFormPtr(sQENOBJECT* object, int element) {
    return &Data(object)->ElementXForms[element];
}

// The radii are half the sides of the world box, so they follow the world axes and not the
// object's: 2 to 6 along x gives 2.
sQENBOUNDVOL* qenOB_MESH_GetEllipsoid(sQENOBJECT* object, MTH_VECTOR3* centre, MTH_VECTOR3* radii) {
    sQENBOUNDVOL* b = &Data(object)->Bound;
    *centre = b->WCenter;
    *radii = {(b->WMax.x - b->WMin.x) * 0.5f, (b->WMax.y - b->WMin.y) * 0.5f,
              (b->WMax.z - b->WMin.z) * 0.5f};
    return b;
}

void qenOB_MESH_FillHitRay_MESHBOX(sQENOBJECT* object, sQENHITRAY* ray) {
    sQENOBJ_MESH* m = Data(object);
    qenGC_FillHitRayFromOBOX(object, ray, &m->XForm, &m->Bound.OMin, &m->Bound.OMax);
}

void qenOB_MESH_FillHitRay_MESHELLIPSOID(sQENOBJECT* object, sQENHITRAY* ray) {
    sQENOBJ_MESH* m = Data(object);
    MTH_VECTOR3 centre, radii;
    // Uses the object-space box, leaving position and rotation to XForm. A side from 1 to 5 gives
    // radius 2 and centre 3.
    BoxEllipsoid(m->Bound.OMin, m->Bound.OMax, &centre, &radii);
    qenGC_FillHitRayFromOELLIPSOID(object, ray, &m->XForm, &centre, &radii);
}

void qenOB_MESH_FillHitRay_ELEMENTBOX(sQENOBJECT* object, sQENHITRAY* ray) {
    ForElementsRay(object, [&](const sMTHXFORM* world, const sGDBMSHELEMENT& el) {
        // Element boxes are in element space, which is why the combined transform is passed here
        // and not the object's own.
        qenGC_FillHitRayFromOBOX(object, ray, world, &el.BoxMin, &el.BoxMax);
    });
}

void qenOB_MESH_FillHitRay_ELEMENTELLIPSOID(sQENOBJECT* object, sQENHITRAY* ray) {
    ForElementsRay(object, [&](const sMTHXFORM* world, const sGDBMSHELEMENT& el) {
        MTH_VECTOR3 centre, radii;
        BoxEllipsoid(el.BoxMin, el.BoxMax, &centre, &radii);
        qenGC_FillHitRayFromOELLIPSOID(object, ray, world, &centre, &radii);
    });
}

void qenOB_MESH_FillHitRay_FACE(sQENOBJECT*, sQENHITRAY*) {}

void qenOB_MESH_FillHitVol_MESHBOX(sQENOBJECT* object, sQENHITVOL* vol) {
    sQENOBJ_MESH* m = Data(object);
    // The test gets the centre in object space, where the box is aligned with the axes, along with
    // the matrix that leads back to the world.
    const MTH_VECTOR3 p = VolumeInObject(m, vol);
    qenGC_FillHitVolFromOBOX(object, vol, &m->XForm.Ref, &p, &m->Bound.OMin, &m->Bound.OMax);
}

void qenOB_MESH_FillHitVol_MESHELLIPSOID(sQENOBJECT* object, sQENHITVOL* vol) {
    sQENOBJ_MESH* m = Data(object);
    const MTH_VECTOR3 p = VolumeInObject(m, vol);
    MTH_VECTOR3 centre, radii;
    BoxEllipsoid(m->Bound.OMin, m->Bound.OMax, &centre, &radii);
    qenGC_FillHitVolFromOELLIPSOID(object, vol, &m->XForm.Ref, &p, &centre, &radii);
}

void qenOB_MESH_FillHitVol_ELEMENTBOX(sQENOBJECT* object, sQENHITVOL* vol) {
    ForElementsVol(object, vol,
                   [&](const sMTHMATRIX43* matrix, const MTH_VECTOR3* p, const sGDBMSHELEMENT& el) {
                       qenGC_FillHitVolFromOBOX(object, vol, matrix, p, &el.BoxMin, &el.BoxMax);
                   });
}

void qenOB_MESH_FillHitVol_ELEMENTELLIPSOID(sQENOBJECT* object, sQENHITVOL* vol) {
    ForElementsVol(object, vol,
                   [&](const sMTHMATRIX43* matrix, const MTH_VECTOR3* p, const sGDBMSHELEMENT& el) {
                       MTH_VECTOR3 centre, radii;
                       BoxEllipsoid(el.BoxMin, el.BoxMax, &centre, &radii);
                       qenGC_FillHitVolFromOELLIPSOID(object, vol, matrix, p, &centre, &radii);
                   });
}

void qenOB_MESH_FillHitVol_FACE(sQENOBJECT*, sQENHITVOL*) {}

void qenIO_LoadMesh(sQENOBJECT* object, sUFO* ufo) {
    sQENOBJ_MESH* m = Data(object);
    sUFO_ChunkHeader h;
    // Runs until the chunks end or a header can't be read, and the container is closed after the
    // loop in both cases.
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1: {
                int32_t index = 0;
                // A failed read must not bind, or the default index would attach mesh 0.
                if (ReadValue(ufo, index)) {
                    qenOB_MESH_SetData(object, index);
                }
                break;
            }
            case 2: {
                sMTHQUAT q{};
                if (ReadValue(ufo, q)) {
                    // Rotation and scale are handed to qenIO and don't touch XForm here; in this
                    // loader only chunks 3 and 7 write it.
                    qenIO_SetRotation(q);
                }
                break;
            }
            case 3: {
                MTH_VECTOR3 position{};
                if (ReadValue(ufo, position)) {
                    qenIO_BuildXForm(&m->XForm, position);
                }
                break;
            }
            case 4: {
                MTH_VECTOR3 scale{};
                if (ReadValue(ufo, scale)) {
                    qenIO_SetScale(scale);
                }
                break;
            }
            case 5:
                // Map slots exist only once chunk 1 has bound a mesh.
                if (!m->MapSlotTable) {
                    hlpERROR("\"Level file\": mesh map slots before the mesh, skipped");
                }
                // Still called with a null table, so the payload is read past and the next header
                // is found in the right place.
                ReadField(ufo, m->MapSlotTable, sizeof(m->MapSlots), "map slots");
                break;
            case 6:
                ReadField(ufo, &m->ExtraByte, 1, "extra byte");
                break;
            case 7:
                // The payload size selects the layout: a full 4x4 matrix is reduced to 4x3, and
                // other sizes are read directly into Ref. Both paths must rebuild the inverse,
                // because only the forward matrix is stored.
                if (h.size == sizeof(sMTHMATRIX44)) {
                    sMTHMATRIX44 m44{};
                    if (ReadValue(ufo, m44)) {
                        mthMat44_To43(&m44, &m->XForm.Ref);
                        mthX_UpdateIRef(&m->XForm);
                    }
                } else if (ReadValue(ufo, m->XForm.Ref)) {
                    mthX_UpdateIRef(&m->XForm);
                }
                break;
            case 8:
                // The byte is stored without a range check, so the hit functions compare it with
                // kModes before indexing their tables.
                ReadField(ufo, &m->CollideMode, 1, "collision mode");
                break;
            default:
                // An unknown chunk is stepped over, so files with further chunk types still load.
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

// Reports that no cache memory is needed; in keeping with that, the two functions below ignore
// their arguments.
uint32_t qen_OB_DELMORMESH_BVT_Cache_getDataSize() {
    return 0;
}
void qen_OB_DELMORMESH_BVT_Cache_setDataPointer(void*) {}
void qen_OB_DELMORMESH_BVT_Cache_LockMemory(bool) {}
