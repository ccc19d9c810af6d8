#pragma once
// The model drawer's shared state: the double-buffered vertex pool and its render cache, the
// model map slots and the model light chooser.

#include <cstdint>

#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_DelLighting.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"

struct sMEMX;
struct sQENOBJECT;
struct _GDB_DELMOR_SCENE;

constexpr int kDelMorMapSlots = 1024;
constexpr int kDelMorRenderCache = 100;
constexpr uint32_t kDelMorPoolHalfBytes = 744000;

// The slots a model material is drawn with.
struct sMaterial {
    PS2_MAPSLOT* pMapSlot; // null: untextured
    PS2_MAPSLOT* pEnvSlot; // null: no environment pass
};

struct sDelMorStatic {
    void* VertexPool[2];
    CVertexBuffer RenderCache[2][kDelMorRenderCache];
    uint8_t FrameIndex;
    int32_t EntriesUsed[2];
    uint32_t VerticesUsed;
    sMEMX* pPool;
    sMEMX* pPool2;
    PS2_MAPSLOT MapSlots[kDelMorMapSlots];
    CDelLighting Lighting;

    int Open(sMEMX* pool, sMEMX* pool2);
    void Reset();
    void SetVertexPoolMem();
    int Close();
    int LoadMap(_GDB_DELMOR_SCENE* scene, int16_t map, PS2_MAPSLOT** out);
    int LoadMaterial(sQENOBJECT* mesh, _GDB_DELMOR_SCENE* scene, int material, int, sMaterial* out);
    void DelMorCacheSceneMaps(_GDB_DELMOR_SCENE* scene);
    int SetupLights(sQENOBJECT* object, int) { return Lighting.SetupLights(object); }
    void CleanUpLights() {}
};

extern sDelMorStatic* gpDelMor;

struct QEN_OBJECT_DELMORMESH;
// The model data of a model object, or null (traced) for anything else.
struct QEN_OBJECT_DELMORMESH* gfxModelData(sQENOBJECT* object, const char* caller);
extern int gbFirstDrawSky;

void ps2_sys_DelMorOnBeginScene();
void ps2_sys_SetVertexPoolMem();
void ps2_sys_DelMorFree();
