#pragma once
// Instanced vertex-buffer drawing: material colours and lights of an instance, and the
// vector-unit render mode of a buffer.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

class CVertexBuffer;
struct PS2_MAPSLOT;
struct GFX_LIGHT_CACHE;
struct _GDB_DELMOR_MATERIAL;
struct QEN_OBJECT_DELMORMESH;
struct sMaterial;

struct SInstancedVB {
    CVertexBuffer* pVB;
    sMTHMATRIX43* pMatrix;
    PS2_MAPSLOT* pMapSlot; // null: untextured
    sMTHMATRIX43 MatrixCopy;
    _GDB_DELMOR_MATERIAL* pMaterial;
    GFX_LIGHT_CACHE* pLightCache;
    struct QEN_OBJECT_DELMORMESH* pMesh;
};

// Render mode by (render flag 8) + 2 (render flag 0x200) + (pass & 7).
extern const int iaFlagToRenderModes[8];

// Pass 0 base, 4 environment.
void meSetRenderMode(int pass, uint16_t renderFlags);
// Only one model file shows environment maps.
bool PS2AllowEnvmapping(const struct QEN_OBJECT_DELMORMESH* mesh);
void meSetUpLights(const SInstancedVB* instance, const PS2_MAPSLOT* slot,
                   const struct QEN_OBJECT_DELMORMESH* mesh);
int meCleanUp();

// 1 while the world's 3D stage is drawn: batched instances are then queued by texture.
extern int gbIs3DStage;

// Draws an instance with the material's slots, or queues it (batched, in the 3D stage) into
// the vertex-buffer lists, with its environment pass where the model may show one. 0.
int meDrawIndexedPrimitive(sMaterial* material, struct QEN_OBJECT_DELMORMESH* mesh,
                           SInstancedVB* instance, bool batched);
