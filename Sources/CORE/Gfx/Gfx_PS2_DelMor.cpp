// The model drawer's shared state and the per-object light-cache operations of the context.
#include "CORE/Gfx/Gfx_PS2_DelMor.h"

#include <cstring>
#include <new>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

// Null until ps2_sys_DelMorInit has allocated it and again after ps2_sys_DelMorFree; the functions
// below check it before use.
sDelMorStatic* gpDelMor = nullptr;
int gbFirstDrawSky = 0;
int gNextVB = 0;

namespace {

void clearMapSlots(PS2_MAPSLOT* slots) {
    for (int i = 0; i < kDelMorMapSlots; ++i) {
        slots[i].info = nullptr;
        slots[i].texture = nullptr;
        slots[i].regions = nullptr;
        slots[i].index[0] = slots[i].index[1] = 255;
    }
}

// The light cache of a model object, or null (traced) for anything else.
GFX_LIGHT_CACHE* lightCache(sQENOBJECT* object, const char* caller) {
    struct QEN_OBJECT_DELMORMESH* data = gfxModelData(object, caller);
    return data ? &data->LightCache : nullptr;
}

// Directions and ambient keep their old values.
void clearCacheLights(GFX_LIGHT_CACHE& cache) {
    cache.Position = {0, 0, 0};
    for (GFX_LIGHT_ENTRY& e : cache.Lights) {
        e.pLight = nullptr;
        e.Weight = 0.0f;
    }
}

} // namespace

// A null object gives null without a message, while an object of another type, or one without
// data, is reported under the caller's name.
struct QEN_OBJECT_DELMORMESH* gfxModelData(sQENOBJECT* object, const char* caller) {
    if (!object) {
        return nullptr;
    }
    if (object->Type != QEN_OBJECT_DELMORMESH || !object->pTypeData) {
        hlpERROR("%s: object of type %u is not a model", caller, unsigned(object->Type));
        return nullptr;
    }
    return static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData);
}

// Prepares the drawer's tables and the headers of both halves of the render cache. Returns 0 if a
// pool is missing or the allocation fails; pPool may already have been replaced by then.
int sDelMorStatic::Open(sMEMX* pool, sMEMX* pool2) {
    if (pool) {
        pPool = pool;
    }
    if (!pool || !pool2) {
        return 0;
    }
    pPool2 = pool2;
    VertexPool[0] = VertexPool[1] = nullptr;
    // The lists are picked up once, here, so the context must already exist; otherwise
    // SetupLightsWithoutLocation finds no lights.
    Lighting.mpStaticLights = pPS2Context ? pPS2Context->Lights : nullptr;
    Lighting.mpDynamicLights = pPS2Context ? pPS2Context->SecondLights : nullptr;
    // One block holds the headers of both halves. Its start is the header pointer of
    // RenderCache[0][0], which is what ps2_sys_DelMorFree hands back to the pool, so that pointer
    // must not be changed.
    const int bytes = int(sizeof(SVBHeader)) * 2 * kDelMorRenderCache;
    auto* headers = static_cast<SVBHeader*>(
        memxAllocate(bytes, "DelMorRenderCache", __FILE__, __LINE__, pool2));
    if (!headers) {
        return 0;
    }
    std::memset(headers, 0, size_t(bytes));
    for (int half = 0; half < 2; ++half) {
        for (int i = 0; i < kDelMorRenderCache; ++i) {
            SVBHeader* h = &headers[half * kDelMorRenderCache + i];
            h->pPool = pool2;
            h->Components = VB_POSITIONS | VB_NORMALS | VB_UVS;
            h->RenderFlags = 0xE0;
            CVertexBuffer& vb = RenderCache[half][i];
            std::memset(&vb, 0, sizeof(vb));
            vb.pHeader = reinterpret_cast<uint8_t*>(h);
        }
    }
    FrameIndex = 0;
    EntriesUsed[0] = EntriesUsed[1] = -1;
    VerticesUsed = 0;
    clearMapSlots(MapSlots);
    gNextVB = 0;
    return 1;
}

// Forgets cached entries and map slots but keeps the allocated headers. The vertex pool pointers
// become null, so SetVertexPoolMem has to run again before they are used.
void sDelMorStatic::Reset() {
    EntriesUsed[0] = EntriesUsed[1] = -1;
    FrameIndex = 0;
    VerticesUsed = 0;
    clearMapSlots(MapSlots);
    ps2_sys_DML_Reset();
    VertexPool[0] = VertexPool[1] = nullptr;
    gNextVB = 0;
}

void sDelMorStatic::SetVertexPoolMem() {
    auto* base = static_cast<uint8_t*>(ps2_sys_GetGlobalMemoryPool(1));
    VertexPool[0] = base;
    // The global block must hold two halves of this size. A null base gives two null pointers
    // instead of a small bogus address.
    VertexPool[1] = base ? base + kDelMorPoolHalfBytes : nullptr;
}

// Resets the counters and slots without freeing memory; ps2_sys_DelMorFree does that after calling
// this.
int sDelMorStatic::Close() {
    if (pGfxContext) {
        pGfxContext->SetRenderModel(GFX_RENDERMODEL(0));
    }
    EntriesUsed[0] = EntriesUsed[1] = -1;
    FrameIndex = 0;
    VerticesUsed = 0;
    clearMapSlots(MapSlots);
    gNextVB = 0;
    return 1;
}

// Loads nothing: it turns a scene's map index into the slot named by the map's Id. On failure it
// returns 0 and sets the output to null. The output pointer itself may be null when just the check
// is wanted.
int sDelMorStatic::LoadMap(_GDB_DELMOR_SCENE* scene, int16_t map, PS2_MAPSLOT** out) {
    if (scene && scene->pMaps && map >= 0 && map < scene->MapCount) {
        const int32_t id = scene->pMaps[map].Id;
        // The id is written by the map loader; one past the slots is refused like a free one.
        if (id >= 0 && id < kDelMorMapSlots) {
            if (out) {
                *out = &MapSlots[id];
            }
            return 1;
        }
        hlpTRACE2("Negative drivre handle");
    }
    if (out) {
        *out = nullptr;
    }
    return 0;
}

int sDelMorStatic::LoadMaterial(sQENOBJECT* mesh, _GDB_DELMOR_SCENE* scene, int material, int,
                                sMaterial* out) {
    // Cleared first, so that each early return and failed lookup leaves the material untextured.
    // The result is 1 in all cases.
    out->pMapSlot = nullptr;
    out->pEnvSlot = nullptr;
    // The material index comes from the model file: one past the table draws untextured.
    if (!scene || !scene->pMaterials || material < 0 || material >= scene->MaterialCount) {
        hlpWARNING("material %d outside the scene's %d", material,
                   scene ? int(scene->MaterialCount) : 0);
        return 1;
    }
    const _GDB_DELMOR_MATERIAL& m = scene->pMaterials[material];
    struct QEN_OBJECT_DELMORMESH* data = gfxModelData(mesh, "LoadMaterial");
    // Zero or more means no override and the scene's own diffuse map is used. A negative value
    // picks a slot of the context's table: -3 selects MapSlots[3], and slot 0 cannot be chosen
    // this way.
    const int32_t override = data && data->pMaterialSlots ? data->pMaterialSlots[material] : 0;
    if (override < 0) {
        // Scripts give the override: the lowest word has no negation in an int.
        const int64_t n = -int64_t(override);
        PS2_MAPSLOT* slot =
            pPS2Context && n < kGfxDatabaseMapSlots ? &pPS2Context->MapSlots[n] : nullptr;
        // An override that names a slot without a texture leaves the material untextured; it does
        // not fall back to the scene's map.
        out->pMapSlot = slot && slot->texture ? slot : nullptr;
    } else {
        LoadMap(scene, int16_t(m.DiffuseMap), &out->pMapSlot);
    }
    LoadMap(scene, int16_t(m.EnvironmentMap), &out->pEnvSlot);
    return 1;
}

void sDelMorStatic::DelMorCacheSceneMaps(_GDB_DELMOR_SCENE* scene) {
    if (!scene) {
        return;
    }
    for (int i = 0; i < scene->MapCount; ++i) {
        LoadMap(scene, int16_t(i), nullptr);
    }
}

// The first call with a pool2 creates the state there; later calls keep the same block and open it
// again.
void ps2_sys_DelMorInit(sMEMX* pool, sMEMX* pool2) {
    if (!gpDelMor && pool2) {
        void* block =
            memxAllocate(int(sizeof(sDelMorStatic)), "DelMorStatic", __FILE__, __LINE__, pool2);
        if (!block) {
            return;
        }
        std::memset(block, 0, sizeof(sDelMorStatic));
        gpDelMor = new (block) sDelMorStatic;
    }
    if (gpDelMor) {
        gpDelMor->Open(pool, pool2);
    }
}

void ps2_sys_DelMorOnBeginScene() {
    if (!gpDelMor) {
        return;
    }
    // Switches to the other half of the render cache and empties that one alone, so the entries of
    // the scene before stay in place for one more scene.
    gpDelMor->FrameIndex ^= 1;
    gpDelMor->EntriesUsed[gpDelMor->FrameIndex] = -1;
    gpDelMor->VerticesUsed = 0;
}

// Drops the vertex pool pointers as well, so ps2_sys_SetVertexPoolMem must follow before they are
// needed.
void ps2_sys_ResetDelCache() {
    gbFirstDrawSky = 1;
    if (gpDelMor) {
        gpDelMor->Reset();
    }
}

void ps2_sys_SetVertexPoolMem() {
    if (gpDelMor) {
        gpDelMor->SetVertexPoolMem();
    }
}

void ps2_sys_DelMorFree() {
    if (!gpDelMor) {
        return;
    }
    gpDelMor->Close();
    // Order matters: the pool and the header pointer are both read from the state block, so that
    // block is freed last.
    if (sMEMX* pool = gpDelMor->pPool2) {
        if (void* headers = gpDelMor->RenderCache[0][0].pHeader) {
            memxFree(headers, pool);
        }
        void* block = gpDelMor;
        memxFree(block, pool);
    }
    gpDelMor = nullptr;
}

PS2_MAPSLOT* ps2_sysGetDelMorSlotPtr(int id) {
    if (!gpDelMor || id < 0 || id >= kDelMorMapSlots) {
        return nullptr;
    }
    return &gpDelMor->MapSlots[id];
}

// Points into the drawer's state, so it must not be kept beyond ps2_sys_DelMorFree.
CDelLighting* GetDelLighting() {
    return gpDelMor ? &gpDelMor->Lighting : nullptr;
}

// Locking makes the cache hand-filled: SetupLights leaves it alone, and DelMorLightCache_AddLight
// starts to take effect.
int cGFXCONTEXT_PS2::DelMorLightCache_Lock(sQENOBJECT* object) {
    GFX_LIGHT_CACHE* cache = lightCache(object, "DelMorLightCache_Lock");
    if (!cache) {
        return 0;
    }
    // Compares the whole word, so a second lock keeps the lights already placed. Any further bit,
    // such as LOCKED with CHANGED (3), sets the flags back to 1 and empties the entries.
    if (cache->Flags != GFX_LIGHTCACHE_LOCKED) {
        cache->Flags = GFX_LIGHTCACHE_LOCKED;
        clearCacheLights(*cache);
    }
    return 1;
}

// Gives the cache back to SetupLights. The hand-placed lights are removed with the flags, unless
// no flag was set to begin with.
int cGFXCONTEXT_PS2::DelMorLightCache_UnLock(sQENOBJECT* object) {
    GFX_LIGHT_CACHE* cache = lightCache(object, "DelMorLightCache_UnLock");
    if (!cache) {
        return 0;
    }
    if (cache->Flags != 0) {
        cache->Flags = 0;
        clearCacheLights(*cache);
    }
    return 1;
}

int cGFXCONTEXT_PS2::DelMorLightCache_AddLight(sQENOBJECT* model, sQENOBJECT* light,
                                               unsigned int index) {
    if (!light || index >= 4 || light->Type != QEN_OBJECT_LIGHT || !light->pTypeData) {
        return 0;
    }
    GFX_LIGHT_CACHE* cache = lightCache(model, "DelMorLightCache_AddLight");
    if (!cache) {
        return 0;
    }
    // A cache that is not locked belongs to the chooser; the call changes nothing but still
    // returns 1.
    if (cache->Flags != GFX_LIGHTCACHE_LOCKED) {
        return 1;
    }
    auto* l = static_cast<sQENOBJ_LIGHT*>(light->pTypeData);
    cache->Lights[index].pLight = l;
    // Full exposition with no falloff by distance, unlike the weights from ProcessLight.
    cache->Lights[index].Weight = l->Exposition;
    // A fixed diagonal of about unit length (0.99), not derived from where the light stands.
    cache->Lights[index].Direction = {0.57f, 0.57f, 0.57f};
    return 1;
}

// Empties one entry of a locked cache; the others keep their index and are not moved up.
int cGFXCONTEXT_PS2::DelMorLightCache_RemoveLight(sQENOBJECT* model, unsigned int index) {
    if (index >= 4) {
        return 0;
    }
    GFX_LIGHT_CACHE* cache = lightCache(model, "DelMorLightCache_RemoveLight");
    if (!cache) {
        return 0;
    }
    if (cache->Flags == GFX_LIGHTCACHE_LOCKED) {
        cache->Lights[index].pLight = nullptr;
        cache->Lights[index].Weight = 0.0f;
    }
    return 1;
}

// Works on locked and unlocked caches alike. When it returns 0 the output is left unwritten.
int cGFXCONTEXT_PS2::DelMorLightCache_GetLight(unsigned int index, sQENOBJECT* object,
                                               sQENOBJ_LIGHT** out) {
    if (index >= 4 || !out) {
        return 0;
    }
    GFX_LIGHT_CACHE* cache = lightCache(object, "DelMorLightCache_GetLight");
    if (!cache || !cache->Lights[index].pLight) {
        return 0;
    }
    *out = cache->Lights[index].pLight;
    return 1;
}
