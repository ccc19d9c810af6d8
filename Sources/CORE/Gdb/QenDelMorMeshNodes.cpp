// Node queries and settings of model objects: element ids, node and collision-node matrices
// and positions, materials, morph weights, animation depth and partial skin influences.

#include <cmath>
#include <cstring>

#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"

namespace {

// Answers questions about a model object's nodes and collision nodes, and changes its material
// slots, morph weights and animation depth. Most functions that take a generic object first turn
// it into model data by its type tag; a null or foreign object becomes null data, which the
// callers test for. Node matrices come from a CDelMorManager built on the stack for one call, and
// the position queries take the translation row of those matrices. Failure is reported as 0,
// false, -1 or an identity matrix, depending on the function.
struct QEN_OBJECT_DELMORMESH* ModelData(sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData)
               : nullptr;
}

sMTHMATRIX43 Identity() {
    sMTHMATRIX43 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

MTH_VECTOR3 Translation(const sMTHMATRIX43& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// Index of the material the id names (the last one carrying it), -1 when none.
int FindMaterial(const struct QEN_OBJECT_DELMORMESH* d, uint32_t id) {
    int found = -1;
    // The slot table is required here although the search never reads it: callers index it with
    // the result and test only for a negative index.
    if (d && d->pScene && d->pMaterialSlots) {
        for (int i = 0; i < d->pScene->MaterialCount; ++i) {
            if (d->pScene->pMaterials[i].Word0 == id) {
                found = i;
            }
        }
    }
    return found;
}

// Checks both indices against their counts; pModel is written only when a node is returned.
const GDB_COMO_NODE* ComoNode(struct QEN_OBJECT_DELMORMESH* d, int model, int como,
                              const _GDB_DELMOR_MODEL** pModel) {
    if (!d || !d->pScene || model < 0 || model >= d->pScene->ModelCount) {
        return nullptr;
    }
    const _GDB_DELMOR_MODEL* m = &d->pScene->pModels[model];
    if (como < 0 || como >= m->ComoNodeCount || !m->pComoNodes) {
        return nullptr;
    }
    *pModel = m;
    return &m->pComoNodes[como];
}

// A collision node's position in the object's space; null when the node does not exist.
const GDB_COMO_NODE* ComoObjectPosition(struct QEN_OBJECT_DELMORMESH* d, int model, int como,
                                        MTH_VECTOR3* p) {
    const _GDB_DELMOR_MODEL* m = nullptr;
    const GDB_COMO_NODE* c = ComoNode(d, model, como, &m);
    if (!c) {
        return nullptr;
    }
    sMTHMATRIX43 n = Identity();
    ComoGetNodeToQenObjectMatrix(&n, m, d, c);
    *p = c->Position;
    // The position is copied out first and then transformed in place, so p stays untouched when
    // the lookup fails.
    mthMat43_ApplyV3(&n, p);
    return c;
}

} // namespace

// Packs four hash bytes into one id, index 0 in the top byte: 0x12, 0x34, 0x56, 0x78 give
// 0x12345678. A null name is hashed with length 0.
uint32_t qenOB_DELMORMESH_NameToElementID(const char* name) {
    const int n = name ? int(std::strlen(name)) : 0;
    return uint32_t(ByteHash(name, n, 0)) << 24 | uint32_t(ByteHash(name, n, 1)) << 16 |
           uint32_t(ByteHash(name, n, 2)) << 8 | uint32_t(ByteHash(name, n, 3));
}

int32_t qenOB_DELMORMESH_GetNodeFromId(sQENOBJECT* object, uint32_t id) {
    struct QEN_OBJECT_DELMORMESH* d = ModelData(object);
    return d && d->pScene ? delmorScene_GetNodeFromId(d->pScene, id) : -1;
}

int QEN_OBJECT_DELMORMESH::GetNodeWorldMatrix(uint32_t nodeId, sMTHMATRIX43* out) {
    CDelMorManager worker;
    if (!worker.SetScene(this)) {
        return 0;
    }
    // The looked-up index goes on unchecked; a node that cannot be flattened shows up as the 0
    // result.
    return worker.NodeFlattenMatrix(delmorScene_GetNodeFromId(pScene, nodeId), out) ? 1 : 0;
}

int QEN_OBJECT_DELMORMESH::GetNodeWorldPosition(uint32_t nodeId, MTH_VECTOR3* out) {
    sMTHMATRIX43 m;
    if (!GetNodeWorldMatrix(nodeId, &m)) {
        return 0;
    }
    *out = Translation(m);
    return 1;
}

int QEN_OBJECT_DELMORMESH::GetNodeQenSpaceMatrix(uint32_t nodeId, sMTHMATRIX43* out) {
    CDelMorManager worker;
    if (!worker.SetScene(this)) {
        return 0;
    }
    // The manager hands back a pointer, so the matrix is copied into out while the local manager
    // still exists.
    const sMTHMATRIX43* m =
        worker.NodeFlattenLocalMatrix(delmorScene_GetNodeFromId(pScene, nodeId));
    if (!m) {
        return 0;
    }
    *out = *m;
    return 1;
}

int QEN_OBJECT_DELMORMESH::GetNodeQenSpacePosition(uint32_t nodeId, MTH_VECTOR3* out) {
    sMTHMATRIX43 m;
    if (!GetNodeQenSpaceMatrix(nodeId, &m)) {
        return 0;
    }
    *out = Translation(m);
    return 1;
}

// nodeId is an element id, not an index. Failure yields the identity, which a caller cannot tell
// from a node really placed there.
sMTHMATRIX43 qenOB_DELMORMESH_GetElementMatrix(sQENOBJECT* object, int nodeId) {
    struct QEN_OBJECT_DELMORMESH* d = ModelData(object);
    sMTHMATRIX43 m;
    if (d && d->GetNodeQenSpaceMatrix(uint32_t(nodeId), &m)) {
        return m;
    }
    return Identity();
}

void* qenOB_DELMORMESH_GetElementNode(sQENOBJECT*, int) {
    return nullptr;
}

void* qenOB_DELMORMESH_GetElementXFormPtr(sQENOBJECT*, int) {
    return nullptr;
}

// True means the collision node exists; out is written only for kinds from box to cylinder, with
// the object's reference transform applied. Note that como comes before model here.
bool qenOB_DELMORMESH_GetNodeCOMO_Position(sQENOBJECT* object, int como, int model,
                                           MTH_VECTOR3* out) {
    struct QEN_OBJECT_DELMORMESH* d = ModelData(object);
    MTH_VECTOR3 p;
    const GDB_COMO_NODE* c = ComoObjectPosition(d, model, como, &p);
    if (!c) {
        return false;
    }
    if (c->Kind >= GDB_COMO_BOX && c->Kind <= GDB_COMO_CYLINDER) {
        mthMat43_ApplyV3(&d->XForm.Ref, &p);
        *out = p;
    }
    return true;
}

// Leaves the position in the object's space, without the reference transform, and takes model
// before como.
bool qenOB_DELMORMESH_GetNodeCOMO_SkinPosition(sQENOBJECT* object, int model, int como,
                                               MTH_VECTOR3* out) {
    MTH_VECTOR3 p;
    if (!ComoObjectPosition(ModelData(object), model, como, &p)) {
        return false;
    }
    *out = p;
    return true;
}

int32_t qenOB_DELMORMESH_SetMaterialToSlot(sQENOBJECT* object, uint32_t materialId, int mapSlot) {
    struct QEN_OBJECT_DELMORMESH* d = ModelData(object);
    const int i = FindMaterial(d, materialId);
    if (i < 0) {
        hlpERROR("\"Invalid hash code...Material not changed\"");
        return -1;
    }
    if (mapSlot == 0) {
        hlpERROR("\"You can not apply map 0 to a DelMor material!\"");
    }
    // The slot is stored negated: a map below 0 names no slot, and the lowest has no negation.
    if (mapSlot < 0) {
        hlpERROR("\"DelMor\": map %d for material %08X refused", mapSlot, materialId);
        return -1;
    }
    const int32_t previous = d->pMaterialSlots[i];
    // Map 12 is stored as -12, while a reset stores the material's own index, so a negative entry
    // marks a replaced map. The returned previous entry is this raw value, and is therefore also
    // -1 when map 1 was in place.
    d->pMaterialSlots[i] = -mapSlot;
    return previous;
}

int32_t qenOB_DELMORMESH_ResetMaterial(sQENOBJECT* object, uint32_t materialId) {
    struct QEN_OBJECT_DELMORMESH* d = ModelData(object);
    const int i = FindMaterial(d, materialId);
    if (i < 0) {
        hlpERROR("\"Invalid hash code...Material not changed\"");
        return -1;
    }
    const int32_t previous = d->pMaterialSlots[i];
    d->pMaterialSlots[i] = i;
    return previous;
}

// Reaches only the node of the active model. Indices out of range are ignored silently, and the
// weight is stored without clamping.
void qenOB_DELMORMESH_SetMorphCoef(sQENOBJECT* object, int morph, float weight) {
    struct QEN_OBJECT_DELMORMESH* d = ModelData(object);
    if (!d || !d->pScene || !d->pScene->ModelCount || d->ActiveModel < 0 ||
        d->ActiveModel >= d->pScene->ModelCount || !d->pNodeXForms) {
        return;
    }
    const int node = d->pScene->pModels[d->ActiveModel].Node;
    if (node < 0 || node >= d->pScene->NodeCount) {
        return;
    }
    sDELMORNODEXFORM& x = static_cast<sDELMORNODEXFORM*>(d->pNodeXForms)[node];
    if (x.pMorphWeights && morph >= 0 &&
        uint32_t(morph) < d->pScene->pNodes[node].MorphTargetCount) {
        x.pMorphWeights[morph] = weight;
    }
}

void qenOB_DELMORMESH_SetAnimLOD(struct QEN_OBJECT_DELMORMESH* data, uint32_t level) {
    data->AnimLod = level;
}

// Returns the level just set, not the previous one. Like the setter, it needs non-null data.
uint32_t qenOB_DELMORMESH_ResetAnimLOD(struct QEN_OBJECT_DELMORMESH* data) {
    data->AnimLod = DELMOR_ANIMLOD_ALL;
    return DELMOR_ANIMLOD_ALL;
}

// The tests run in order of priority: the option flag refuses outright, an altered head size then
// forces true even without a graphics context, and only after that does camera distance decide.
bool QEN_OBJECT_DELMORMESH::GetPartialInfluenceUse() {
    if (OptionFlags & DELMOR_OPTION_NO_PARTIAL) {
        return false;
    }
    if (gCheatHeadSize < 0.9f || gCheatHeadSize > 1.1f) {
        return true;
    }
    if (!pGfxContext) {
        return false;
    }
    float fov = pGfxContext->GetCameraFov() * 57.2958f;
    fov = fov < 4.0f ? 4.0f : (fov > 68.75f ? 68.75f : fov);
    // Maps 4 to 68.75 degrees onto 0 to 1, the factor being 1 / 64.75. The floor of 0.0625 on the
    // next line keeps a narrow view from making the range unlimited.
    float t = (fov - 4.0f) * 0.015444015f;
    t = t < 0.0625f ? 0.0625f : t;
    // This position remains the fallback, since GetNodeWorldPosition leaves at untouched when it
    // fails.
    MTH_VECTOR3 at = Translation(XForm.Ref);
    if (pScene && ActiveModel >= 0 && ActiveModel < pScene->ModelCount) {
        const int node = pScene->pModels[ActiveModel].Node;
        // A model on no node is placed at the object's position.
        if (node >= 0 && node < pScene->NodeCount) {
            GetNodeWorldPosition(pScene->pNodes[node].Id, &at);
        }
    }
    MTH_VECTOR3 camera{};
    pGfxContext->GetCameraFrom(&camera);
    const float dx = camera.x - at.x, dy = camera.y - at.y, dz = camera.z - at.z;
    // Equivalent to distance <= 80 / t: 80 units at the widest view, 160 at 36.375 degrees where t
    // is 0.5, and 1280 at the floor, so zooming in extends the range.
    return std::sqrt(dx * dx + dy * dy + dz * dz) * t * 0.1f <= 8.0f;
}
