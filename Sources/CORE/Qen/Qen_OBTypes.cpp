// The built-in object types. A type module plugs in by filling its row: record size,
// initialise, and the offset of its display-cache word when it has one.

#include "CORE/Qen/Qen.h"

#include <cstddef>

#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_Mesh.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "CORE/Qen/Qen_XGone.h"

namespace {

// Pool order of the level engine: XNODE, CAMERA, XGONE, SPRITE, MESH, DelMor mesh, LIGHT.
sQENOBTYPEINFO gTypes[QEN_NUM_POOLED_TYPES] = {
    {QEN_OBJECT_XNODE, int(sizeof(sMTHXFORM)), qenOB_XNODE_Initialize, -1},
    {QEN_OBJECT_CAMERA, int(sizeof(sQENOBJ_CAMERA)), qenOB_CAMERA_Initialize, -1},
    {QEN_OBJECT_XGONE, int(sizeof(sQENOBJ_XGONE)), qenOB_XGONE_Initialize,
     int(offsetof(sQENOBJ_XGONE, DCFlags))},
    {QEN_OBJECT_SPRITE, int(sizeof(sQENOBJ_SPRITE)), qenOB_SPRITE_Initialize, -1},
    qenOB_MESH_TypeInfo(qenOB_MESH_Initialize),
    {QEN_OBJECT_DELMORMESH, int(sizeof(struct QEN_OBJECT_DELMORMESH)), qenOB_DELMORMESH_Initialize,
     -1},
    {QEN_OBJECT_LIGHT, int(sizeof(sQENOBJ_LIGHT)), qenOB_LIGHT_Initialize, -1},
};

} // namespace

int qenOB_TypePoolIndex(uint32_t type) {
    for (int i = 0; i < QEN_NUM_POOLED_TYPES; ++i) {
        if (gTypes[i].Type == type) {
            return i;
        }
    }
    return -1;
}

sQENOBTYPEINFO* qenOB_GetTypeInfo(uint32_t type) {
    const int i = qenOB_TypePoolIndex(type);
    return i < 0 ? nullptr : &gTypes[i];
}

sQENOBTYPEINFO qenOB_SetTypeInfo(const sQENOBTYPEINFO& info) {
    sQENOBTYPEINFO* row = qenOB_GetTypeInfo(info.Type);
    if (!row) {
        return sQENOBTYPEINFO{info.Type, 0, nullptr, -1};
    }
    const sQENOBTYPEINFO previous = *row;
    *row = info;
    return previous;
}
