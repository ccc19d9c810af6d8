// Instanced vertex-buffer drawing: lights, render modes and the environment-map rule.
#include "CORE/Gfx/Gfx_PS2_ME.h"

#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxLightCache.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Qen/Qen_BasicTypes.h"

const int iaFlagToRenderModes[8] = {0, 1, 3, 4, 2, 2, 5, 5};

namespace {
constexpr uint32_t kEnvMappedModelHash = 0x17321B92;
constexpr uintptr_t kFillPattern = 0xCDCDCDCD;
} // namespace

void meSetRenderMode(int pass, uint16_t renderFlags) {
    const int index =
        ((renderFlags & VB_LIT) ? 1 : 0) + ((renderFlags & VB_STRIPS) ? 2 : 0) + (pass & 7);
    CRenderer::SetRenderMode(ERenderMode(iaFlagToRenderModes[index & 7]));
}

bool PS2AllowEnvmapping(const struct QEN_OBJECT_DELMORMESH* mesh) {
    return mesh && mesh->pScene && mesh->pScene->pEntry &&
           mesh->pScene->pEntry->nameHash == kEnvMappedModelHash;
}

void meSetUpLights(const SInstancedVB* instance, const PS2_MAPSLOT* slot,
                   const struct QEN_OBJECT_DELMORMESH*) {
    const _GDB_DELMOR_MATERIAL& m = *instance->pMaterial;
    const GFX_LIGHT_CACHE& cache = *instance->pLightCache;
    const float e = m.SelfIllumination;
    const float k = 1.0f - e;
    const float c = 0.95f * e + 0.05f;
    Vertex3D& amb = CRenderer::vMaterialRGBAmbColour;
    Vertex3D& diff = CRenderer::vMaterialRGBDiffColour;
    if (slot) {
        amb = {cache.Ambient[0] * k + c, cache.Ambient[1] * k + c, cache.Ambient[2] * k + c};
        diff = {k, k, k};
    } else {
        amb = {cache.Ambient[0] * m.Ambient.r * k + m.Diffuse.r * c,
               cache.Ambient[1] * m.Ambient.g * k + m.Diffuse.g * c,
               cache.Ambient[2] * m.Ambient.b * k + m.Diffuse.b * c};
        diff = {m.Diffuse.r * k, m.Diffuse.g * k, m.Diffuse.b * k};
    }
    CRenderer::fGMaterialAlpha = m.Opacity - 1.0f;
    for (int i = 0; i < 4; ++i) {
        const GFX_LIGHT_ENTRY& entry = cache.Lights[i];
        SRendererLight& light = CRenderer::aLights[i];
        const uintptr_t p = uintptr_t(entry.pLight);
        if (p && p != kFillPattern && entry.Weight != 0.0f) {
            for (int ch = 0; ch < 3; ++ch) {
                light.mfColour[ch] = float(entry.pLight->Color[ch]) * entry.Weight * 0.5f;
            }
            light.mfDir[0] = entry.Direction.x;
            light.mfDir[1] = entry.Direction.y;
            light.mfDir[2] = entry.Direction.z;
        } else {
            light.mfColour[0] = light.mfColour[1] = light.mfColour[2] = 0.0f;
        }
    }
    CRenderer::ForceFlushLights();
}

int meCleanUp() {
    return 1;
}
