// Instanced vertex-buffer drawing: lights, render modes and the environment-map rule.
#include "CORE/Gfx/Gfx_PS2_ME.h"

#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxLightCache.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Gfx/PS2/ViewSystem.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Host/Gs/GsRegs.h"

#include <cmath>

// Draws one vertex-buffer instance with its material, either at once or by queueing it in
// g_VBList. meDrawIndexedPrimitive first measures the texture's level of detail, then picks the
// path; the direct path sets map slot, render mode, world transform and lights before it renders.
// Lights and material colours travel through static members of CRenderer, so they hold until the
// next setup. A reflective material of one particular model gets a second, additive pass.
const int iaFlagToRenderModes[8] = {0, 1, 3, 4, 2, 2, 5, 5};
int gbIs3DStage = 0;

namespace {
constexpr uint32_t kEnvMappedModelHash = 0x17321B92;
constexpr uint32_t kFillPattern = 0xCDCDCDCD;
constexpr float kNoLod = -5.0f;
// TEXA: both alpha expansions 0x80, AEM off.
constexpr uint64_t kEnvTexa = 0x80 | 0x80ull << 32;

// The length of a matrix row is the scale along that axis, whatever the rotation.
float rowLength(const sMTHMATRIX43& m, int row) {
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] +
                     m.m[row][2] * m.m[row][2]);
}

// The screen-copy pass draws with fixed white lights.
void setTOCLights() {
    CRenderer::vMaterialRGBAmbColour = {1.0f, 1.0f, 1.0f};
    CRenderer::vMaterialRGBDiffColour = {1.0f, 1.0f, 1.0f};
    CRenderer::fGMaterialAlpha = 126.0f;
    for (int i = 0; i < 4; ++i) {
        SRendererLight& l = CRenderer::aLights[i];
        // Light 0 is the single one with a direction and an intensity; the other three are zeroed
        // so nothing from an earlier draw remains.
        const float d = i == 0 ? 12.7f : 0.0f;
        l.mfDir[0] = l.mfDir[1] = l.mfDir[2] = d;
        l.mfColour[0] = l.mfColour[1] = l.mfColour[2] = 1.0f;
        l.mfIntensity = i == 0 ? 0.1f : 0.0f;
    }
    CRenderer::ForceFlushLights();
}

// Once per texture: the level of detail from this buffer's triangles at the instance's scale.
void measureLod(PS2_MAPSLOT* slot, const SInstancedVB* in, const SVBHeader* h) {
    if (!ps2_sys_MapSlotHasTexture(slot) || (slot->info->Flags & MAPINFO_LOD_SET)) {
        return;
    }
    // The fallback goes in before the checks, so a buffer without positions or UVs leaves a
    // defined value.
    slot->K = kNoLod;
    slot->L = 0;
    if (!h || !(h->Components & VB_POSITIONS) || !(h->Components & VB_UVS)) {
        return;
    }
    float scale[3] = {1.0f, 1.0f, 1.0f};
    if (in->pMatrix) {
        for (int r = 0; r < 3; ++r) {
            scale[r] = rowLength(*in->pMatrix, r);
        }
    }
    CalculateKandL(slot, in->pVB->pPositions, in->pVB->pUVs, h->VertexCount, scale[0], scale[1],
                   scale[2]);
    // A result of exactly 0 is treated as no measurement.
    if (slot->K == 0.0f) {
        slot->K = kNoLod;
    }
}

// The material pointer is tested before its Reflection is read. Reflection 0 skips the pass, as it
// would add nothing.
bool wantsEnvPass(const sMaterial* material, const SInstancedVB* in,
                  const struct QEN_OBJECT_DELMORMESH* mesh) {
    return ps2_sys_MapSlotHasTexture(material->pEnvSlot) && in->pMaterial &&
           in->pMaterial->Reflection != 0.0f && PS2AllowEnvmapping(mesh);
}

} // namespace

// Builds the table index from lit (1), strips (2) and pass. A lit strip in pass 0 gives 3, mode 4.
// Pass 4 selects the upper half, where lit makes no difference: modes 2 or 5. Passes 1 to 3 would
// collide with the flag bits.
void meSetRenderMode(int pass, uint16_t renderFlags) {
    const int index =
        ((renderFlags & VB_LIT) ? 1 : 0) + ((renderFlags & VB_STRIPS) ? 2 : 0) + (pass & 7);
    CRenderer::SetRenderMode(ERenderMode(iaFlagToRenderModes[index & 7]));
}

bool PS2AllowEnvmapping(const struct QEN_OBJECT_DELMORMESH* mesh) {
    return mesh && mesh->pScene && mesh->pScene->pEntry &&
           mesh->pScene->pEntry->nameHash == kEnvMappedModelHash;
}

// Turns a material and its light cache into the renderer's colours and four lights.
// Self-illumination e moves the surface from lit to glowing: at 0, k is 1 and c is 0.05; at 1, k
// is 0 and c is 1, so cached ambient and diffuse drop out.
void meSetUpLights(const SInstancedVB* instance, const PS2_MAPSLOT* slot,
                   const struct QEN_OBJECT_DELMORMESH*) {
    // Plain zone parts bring neither: their lights stay as they were.
    if (!instance->pMaterial || !instance->pLightCache) {
        return;
    }
    const _GDB_DELMOR_MATERIAL& m = *instance->pMaterial;
    const GFX_LIGHT_CACHE& cache = *instance->pLightCache;
    const float e = m.SelfIllumination;
    const float k = 1.0f - e;
    const float c = 0.95f * e + 0.05f;
    Vertex3D& amb = CRenderer::vMaterialRGBAmbColour;
    Vertex3D& diff = CRenderer::vMaterialRGBDiffColour;
    // With a texture the material's own colours are left out. For ambient 0.5 and e = 0.2, k is
    // 0.8 and c is 0.24, which gives 0.64.
    if (slot) {
        amb = {cache.Ambient[0] * k + c, cache.Ambient[1] * k + c, cache.Ambient[2] * k + c};
        diff = {k, k, k};
    } else {
        amb = {cache.Ambient[0] * m.Ambient.r * k + m.Diffuse.r * c,
               cache.Ambient[1] * m.Ambient.g * k + m.Diffuse.g * c,
               cache.Ambient[2] * m.Ambient.b * k + m.Diffuse.b * c};
        diff = {m.Diffuse.r * k, m.Diffuse.g * k, m.Diffuse.b * k};
    }
    // Stored as an offset from opaque: opacity 1 gives 0 and 0.25 gives -0.75.
    CRenderer::fGMaterialAlpha = m.Opacity - 1.0f;
    for (int i = 0; i < 4; ++i) {
        const GFX_LIGHT_ENTRY& entry = cache.Lights[i];
        SRendererLight& light = CRenderer::aLights[i];
        const uint32_t p = entry.pLight.word();
        // The raw address word is compared before it is followed, so an empty or pattern-filled
        // entry is never dereferenced.
        if (p && p != kFillPattern && entry.Weight != 0.0f) {
            for (int ch = 0; ch < 3; ++ch) {
                // A channel of 200 at weight 0.5 becomes 50.
                light.mfColour[ch] = float(entry.pLight->Color[ch]) * entry.Weight * 0.5f;
            }
            light.mfDir[0] = entry.Direction.x;
            light.mfDir[1] = entry.Direction.y;
            light.mfDir[2] = entry.Direction.z;
        } else {
            // Black is enough to switch the light off; its direction keeps the old value.
            light.mfColour[0] = light.mfColour[1] = light.mfColour[2] = 0.0f;
        }
    }
    CRenderer::ForceFlushLights();
}

// Instances need no memory of their own.
void ps2_sys_ME_Init(sMEMX*, sMEMX*) {}

int meCleanUp() {
    return 1;
}

// Returns 0 on all paths, drawn or not. The instance must stay valid for queued drawing as far as
// the list refers to it.
int meDrawIndexedPrimitive(sMaterial* material, struct QEN_OBJECT_DELMORMESH* mesh,
                           SInstancedVB* in, bool batched) {
    CVertexBuffer* vb = in->pVB;
    const SVBHeader* h = vb ? vb->Header() : nullptr;
    PS2_MAPSLOT* slot = material->pMapSlot;
    // Comes before both paths because the direct one passes slot->K on when it selects the map.
    measureLod(slot, in, h);

    // Queued instances carry their mesh and map slot with them, as no state is set here. A missing
    // header does not stop them.
    if (batched && gbIs3DStage) {
        in->pMesh = mesh;
        in->pMapSlot = slot;
        g_VBList.AddLitVBToList(in);
        if (wantsEnvPass(material, in, mesh)) {
            // A copy lets the environment entry have its own map slot without changing the lit
            // one. It lives on the stack, so the list must take what it needs before the call
            // returns.
            SInstancedVB env = *in;
            env.pMapSlot = material->pEnvSlot;
            g_VBList.AddEnvVBToList(&env);
        }
        return 0;
    }
    if (!h) {
        return 0;
    }
    // The screen-copy pass keeps the map that is already selected.
    if (!bDrawTOC) {
        ps2_sys_SetCurrentMapSlot(0, slot, slot ? slot->K : kNoLod, 0);
    }
    meSetRenderMode(0, h->RenderFlags);
    // Skinned buffers use MatrixCopy as world transform, while pMatrix goes to RenderSkin. They
    // return here, so neither the light setup nor the environment pass below applies to them.
    if (h->RenderFlags & VB_SKINNED) {
        gfxSetWorldTransform(&in->MatrixCopy);
        vb->RenderSkin(in->pMatrix);
        gfxSetWorldTransform(nullptr);
        CRenderer::SetRenderMode(eRM_TexClip);
        return 0;
    }
    gfxSetWorldTransform(in->pMatrix);
    if (bDrawTOC) {
        setTOCLights();
    } else {
        // A slot without a texture is passed as null, which makes meSetUpLights use the material's
        // colours.
        meSetUpLights(in, ps2_sys_MapSlotHasTexture(slot) ? slot : nullptr, mesh);
    }
    vb->Render(0);
    if (!bDrawTOC && wantsEnvPass(material, in, mesh)) {
        PS2_MAPSLOT* env = material->pEnvSlot;
        // The map is marked additive before it is selected, and the mark stays on the slot
        // afterwards.
        env->info->Kind = MAPKIND_ADDITIVE;
        // Reflection 0.5 gives 64, where 128 stands for full strength in GS blending.
        const int alpha = int(in->pMaterial->Reflection * 128.0f);
        ps2_sys_SetCurrentMapSlot(0, env, kNoLod, 0);
        const SGsRegWrite texa{GS_TEXA, kEnvTexa};
        ps2_sys_AddGsPacket(&texa, 1);
        // Pass 4 chooses the environment modes; the same buffer is then rendered again under the
        // world transform still set.
        meSetRenderMode(4, h->RenderFlags);
        CDMA::AddEnvMapMatrix(&CViewSystem::Current().GetToViewMatrix()->m[0][0], alpha);
        vb->Render(0);
    }
    // Transform and render mode are put back so the next draw does not inherit this instance's
    // state.
    gfxSetWorldTransform(nullptr);
    CRenderer::SetRenderMode(eRM_TexClip);
    return 0;
}
