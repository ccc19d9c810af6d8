#pragma once
// Mesh object type (type code 16): a database mesh placed under one transform, colliding by
// its whole box or ellipsoid, or by every element's box or ellipsoid.

#include "Host/Memory/ConsolePtr.h"
#include <cstddef>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"

struct sGDBMSH;
struct sUFO;

enum : uint8_t {
    QEN_MESH_MESHBOX = 0,
    QEN_MESH_MESHELLIPSOID = 1,
    QEN_MESH_ELEMENTBOX = 2,
    QEN_MESH_ELEMENTELLIPSOID = 3,
    QEN_MESH_FACE = 4, // never collides
};

// Deepest element level the binding handles (the build stacks hold 16 entries).
constexpr int QEN_MESH_MAX_DEPTH = 15;

struct sQENOBJ_MESH {
    ConsolePtr<sGDBMSH> Mesh;
    uint8_t MapSlots[16];     // map slot per material index
    ConsolePtr<sMTHXFORM> ElementXForms; // element to object space, one per element; engine pool
    ConsolePtr<uint8_t> MapSlotTable;    // MapSlots once a mesh is bound
    uint8_t ExtraByte;
    uint8_t CollideMode;
    uint32_t ExtraWord;
    sMTHXFORM XForm; // object to world
    sQENBOUNDVOL Bound;
    uint32_t DCFlags;
    ConsolePtr<void> DCData;
    uint32_t DCWord;
};
static_assert(sizeof(sQENOBJ_MESH) == 208);
static_assert(offsetof(sQENOBJ_MESH, XForm) == 36);

// The type's row for the engine's type table.
constexpr sQENOBTYPEINFO qenOB_MESH_TypeInfo(QEN_TYPEINIT init) {
    return {QEN_OBJECT_MESH, int(sizeof(sQENOBJ_MESH)), init, int(offsetof(sQENOBJ_MESH, DCFlags))};
}

void qenOB_MESH_Initialize(sQENOBJECT* object);
// Binds the mesh stored at a shared-data index.
void qenOB_MESH_SetData(sQENOBJECT* object, int index);
// Binds a mesh: element transforms from its tree, then the bounds. A null mesh or a tree the
// binding cannot hold is refused with a trace and leaves the object as it was.
void qenOB_MESH_SetDataFromGDB(sQENOBJECT* object, sGDBMSH* mesh, uint8_t mapSlot);
// No bound check: the caller gives an element of the bound mesh.
sMTHXFORM* qenOB_MESH_GetElementXFormPtr(sQENOBJECT* object, int element);
sQENBOUNDVOL* qenOB_MESH_GetEllipsoid(sQENOBJECT* object, MTH_VECTOR3* centre, MTH_VECTOR3* radii);

void qenOB_MESH_FillHitRay_MESHBOX(sQENOBJECT* object, sQENHITRAY* ray);
void qenOB_MESH_FillHitRay_MESHELLIPSOID(sQENOBJECT* object, sQENHITRAY* ray);
void qenOB_MESH_FillHitRay_ELEMENTBOX(sQENOBJECT* object, sQENHITRAY* ray);
void qenOB_MESH_FillHitRay_ELEMENTELLIPSOID(sQENOBJECT* object, sQENHITRAY* ray);
void qenOB_MESH_FillHitRay_FACE(sQENOBJECT* object, sQENHITRAY* ray);
void qenOB_MESH_FillHitVol_MESHBOX(sQENOBJECT* object, sQENHITVOL* vol);
void qenOB_MESH_FillHitVol_MESHELLIPSOID(sQENOBJECT* object, sQENHITVOL* vol);
void qenOB_MESH_FillHitVol_ELEMENTBOX(sQENOBJECT* object, sQENHITVOL* vol);
void qenOB_MESH_FillHitVol_ELEMENTELLIPSOID(sQENOBJECT* object, sQENHITVOL* vol);
void qenOB_MESH_FillHitVol_FACE(sQENOBJECT* object, sQENHITVOL* vol);

// Level-file container of a mesh object (entered master; leaves it closed).
void qenIO_LoadMesh(sQENOBJECT* object, sUFO* ufo);

// Model-mesh collision cache: takes no memory on this platform.
uint32_t qen_OB_DELMORMESH_BVT_Cache_getDataSize();
void qen_OB_DELMORMESH_BVT_Cache_setDataPointer(void* memory);
void qen_OB_DELMORMESH_BVT_Cache_LockMemory(bool lock);
