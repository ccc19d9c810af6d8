#pragma once
// The model object type (type code 256) as the object engine sees it: its type record and
// the entry points the engine and the game call. Minimal bodies until the type is built.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/GfxLightCache.h"
#include "CORE/Qen/Qen.h"

struct _GDB_DELMOR_SCENE;

struct QEN_OBJECT_DELMORMESH {
    sMTHMATRIX43* pNodeMatrixCache;
    uint32_t MatricesDirty;
    _GDB_DELMOR_SCENE* pScene;
    void* pNodeXForms;
    int32_t* pMaterialSlots;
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
    void* pLightMap;
    uint32_t ReservedWord;
    float ReservedFloat;
    uint8_t Opacity;
    uint32_t OptionFlags;
    uint32_t AnimLod;
    sMTHMATRIX43* pNodeMatricesInUse;
    uint32_t FrameBlockFrame;
    GFX_LIGHT_CACHE LightCache;
    uint32_t SeveralModels;
    uint8_t Reserved[2];

    // World matrix of a node of the bound scene; 0 when the node id is not in the model.
    int GetNodeWorldMatrix(uint32_t nodeId, sMTHMATRIX43* out);
};

void qenOB_DELMORMESH_Initialize(sQENOBJECT* object);
void qenOB_DELMORMESH_SetData(sQENOBJECT* object, int sharedDataIndex);
void qenOB_DELMORMESH_SetData(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene);
uint32_t qenOB_DELMORMESH_NameToElementID(const char* name);
void qenOB_DELMORMESH_SetMaterialToSlot(sQENOBJECT* object, uint32_t materialId, int mapSlot);
sMTHMATRIX43 qenOB_DELMORMESH_GetElementMatrix(sQENOBJECT* object, int nodeId);
