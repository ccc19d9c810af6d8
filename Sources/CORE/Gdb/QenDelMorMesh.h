#pragma once
// The model object type (type code 256): the type record, binding a model scene, its
// operation table, node flattening and skin matrices, bounds and node queries.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/GfxLightCache.h"
#include "CORE/Qen/Qen.h"
#include "Host/Memory/ConsolePtr.h"

struct _GDB_DELMOR_SCENE;
struct _GDB_DELMOR_MODEL;
struct GDB_COMO_NODE;
struct DelLine;
struct sQENHITRAY;
struct sQENHITVOL;
struct sMEMX;
struct sUFO;

// Option flags of a model object.
enum : uint32_t { DELMOR_OPTION_NO_PARTIAL = 1 };
// Bound flags: the object box is stale; both boxes are recomputed at the next bound request.
enum : uint8_t { DELMOR_BOUND_OSTALE = 1, DELMOR_BOUND_REFRESH = 2 };
constexpr uint32_t DELMOR_ANIMLOD_ALL = 65535;

// The object's type record, from the engine's type pool like every other type record.
struct QEN_OBJECT_DELMORMESH {
    ConsolePtr<sMTHMATRIX43> pNodeMatrixCache;
    uint32_t MatricesDirty;
    ConsolePtr<_GDB_DELMOR_SCENE> pScene;
    ConsolePtr<void> pNodeXForms;
    ConsolePtr<int32_t> pMaterialSlots;
    int32_t ActiveModel; // -1: every model of the mask
    uint32_t ModelMask;
    sMTHXFORM XForm;
    sQENBOUNDVOL Bound;
    int16_t LocationCell;
    uint8_t BoundFlags;
    uint8_t MatricesDirtyCopy;
    uint8_t ReservedByte;
    uint8_t HitRayMode;
    uint8_t HitVolMode;
    ConsolePtr<void> pLightMap;
    uint32_t ReservedWord;
    float ReservedFloat;
    uint8_t Opacity;
    uint32_t OptionFlags;
    uint32_t AnimLod;
    ConsolePtr<sMTHMATRIX43> pNodeMatricesInUse;
    uint32_t FrameBlockFrame;
    GFX_LIGHT_CACHE LightCache;
    uint32_t SeveralModels;
    uint8_t Reserved[2];

    // Node queries by node id; 0 (nothing written) when the node is not in the scene.
    int GetNodeWorldMatrix(uint32_t nodeId, sMTHMATRIX43* out);
    int GetNodeWorldPosition(uint32_t nodeId, MTH_VECTOR3* out);
    int GetNodeQenSpaceMatrix(uint32_t nodeId, sMTHMATRIX43* out);
    int GetNodeQenSpacePosition(uint32_t nodeId, MTH_VECTOR3* out);
    // Whether the skinning may use partial bone influences this frame.
    bool GetPartialInfluenceUse();
};
static_assert(sizeof(struct QEN_OBJECT_DELMORMESH) == 464);

// Type and binding.
void qenOB_DELMORMESH_Initialize(sQENOBJECT* object);
void qenOB_DELMORMESH_SetData(sQENOBJECT* object, int sharedDataIndex);
void qenOB_DELMORMESH_SetData(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene);
void qenOBDM_AllocCaches(struct QEN_OBJECT_DELMORMESH* data);
void qenOBDM_FreeCaches(struct QEN_OBJECT_DELMORMESH* data);
void qenOBDM_ReallocCaches(struct QEN_OBJECT_DELMORMESH* data);
// The level file's model container (entered); leaves it closed.
void qenIO_LoadDelMorMesh(sQENOBJECT* object, sUFO* ufo);

// Bounds.
void delmorMeshUpdateOBound(sQENOBJECT* object);
sQENBOUNDVOL* delmorMeshUpdateWBound(sQENOBJECT* object);
void TransformBound(const sMTHMATRIX43* m, MTH_VECTOR3* min, MTH_VECTOR3* max);
void NodeBound(const sMTHMATRIX43* matrices, const _GDB_DELMOR_SCENE* scene, int node,
               MTH_VECTOR3* min, MTH_VECTOR3* max);
void ModelBound(const sMTHMATRIX43* matrices, const _GDB_DELMOR_SCENE* scene, int model,
                MTH_VECTOR3* min, MTH_VECTOR3* max);
// Box around the collision nodes of a model; the model comes from data's scene when data is
// given. Matrices null: the object's own, flattened.
void FindCOMOMinMax(struct QEN_OBJECT_DELMORMESH* data, int model, MTH_VECTOR3* min,
                    MTH_VECTOR3* max, const _GDB_DELMOR_MODEL* pModel,
                    const sMTHMATRIX43* matrices);
int32_t GetComoParentNodeIdx(const _GDB_DELMOR_MODEL* model, const GDB_COMO_NODE* node);
// Node matrix of a collision node's parent node; nothing for a null node.
void ComoGetNodeToQenObjectMatrix(sMTHMATRIX43* out, const _GDB_DELMOR_MODEL* model,
                                  struct QEN_OBJECT_DELMORMESH* data, const GDB_COMO_NODE* node);

// Hit volumes and hit rays (table slots 18 and 17).
void qenOB_DELMORMESH_FillHitVol(sQENOBJECT* object, sQENHITVOL* volume);
void qenOB_DELMORMESH_FillHitRay(sQENOBJECT* object, sQENHITRAY* ray);
// Nearest collision node of a model along a world line of unit direction, at or beyond
// minimum; -1 when none. The node's index and the line in its frame are written.
float qenOB_DELMORMESH_NearestCOMO_NODEtoRay(struct QEN_OBJECT_DELMORMESH* data, int model,
                                             const DelLine& world, const sMTHMATRIX43& matrix,
                                             int* node, DelLine* local, float minimum);

// Node queries and settings.
uint32_t qenOB_DELMORMESH_NameToElementID(const char* name);
int32_t qenOB_DELMORMESH_GetNodeFromId(sQENOBJECT* object, uint32_t id);
sMTHMATRIX43 qenOB_DELMORMESH_GetElementMatrix(sQENOBJECT* object, int nodeId);
void* qenOB_DELMORMESH_GetElementNode(sQENOBJECT* object, int element);
void* qenOB_DELMORMESH_GetElementXFormPtr(sQENOBJECT* object, int element);
bool qenOB_DELMORMESH_GetNodeCOMO_Position(sQENOBJECT* object, int como, int model,
                                           MTH_VECTOR3* out);
bool qenOB_DELMORMESH_GetNodeCOMO_SkinPosition(sQENOBJECT* object, int model, int como,
                                               MTH_VECTOR3* out);
// Both answer the slot's previous value, -1 when no material carries the id.
int32_t qenOB_DELMORMESH_SetMaterialToSlot(sQENOBJECT* object, uint32_t materialId, int mapSlot);
int32_t qenOB_DELMORMESH_ResetMaterial(sQENOBJECT* object, uint32_t materialId);
void qenOB_DELMORMESH_SetMorphCoef(sQENOBJECT* object, int morph, float weight);
void qenOB_DELMORMESH_SetAnimLOD(struct QEN_OBJECT_DELMORMESH* data, uint32_t level);
uint32_t qenOB_DELMORMESH_ResetAnimLOD(struct QEN_OBJECT_DELMORMESH* data);

// Skin flattening.
extern float gCheatHeadSize;
float SetHeadsSizeCheat(float factor);
bool isCheatHeadNode(uint32_t id);
// Steps per model and bones per skin table the step list and the scratchpad hold.
constexpr int DELMOR_MAX_FLATTEN_STEPS = 264;
constexpr int DELMOR_MAX_SKIN_BONES = 85;
