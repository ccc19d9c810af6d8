// The level's sky: every model of its scene drawn first, around the camera, without depth
// writes, so that everything drawn after it covers it.
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_ME.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"

namespace {
// Draws the sky scene model by model and part by part through meDrawIndexedPrimitive. Each model's
// rest pose is combined with the caller's sky matrix, and its vertex buffers are created the first
// time they are needed. Depth writes are off for the whole loop. The changes to buffer flags,
// materials and the light cache are made in the shared data and outlast the call.
constexpr uint64_t kSkyBlend = 2;
constexpr float kOpaque = 127.0f;
} // namespace

int cGFXCONTEXT_PS2::DrawDelMorSky(sQENOBJECT* object, sMTHMATRIX43* sky) {
    if (!gpDelMor) {
        return 0;
    }
    struct QEN_OBJECT_DELMORMESH* data = gfxModelData(object, "DrawDelMorSky");
    _GDB_DELMOR_SCENE* scene = data ? data->pScene : nullptr;
    if (!scene || !scene->pModels || !sky) {
        return 0;
    }
    CPS2_RenderState::SetRenderState(RS_ALPHA1_PRESET, kSkyBlend);
    gpDelMor->CleanUpLights();
    gfxWriteDepthMask(true);
    for (int i = 0; i < scene->ModelCount; ++i) {
        gbFirstDrawSky = 0;
        _GDB_DELMOR_MODEL& model = scene->pModels[i];
        GDB_DELMOR_RENDERDATA& r = model.RenderData;
        // This also passes over render data that the skin checks have refused, since they set the
        // count to 0.
        if (r.TriangleCount == 0) {
            continue;
        }
        if (r.StaticVB == -1) {
            CreateVB(&r, pools[0]);
        }
        sMTHMATRIX43 rest, matrix;
        mthQ_BuildMatrix43(&model.RestRotation, &rest);
        // The quaternion supplies only the rotation, so the translation row is filled in here.
        rest.m[3][0] = model.RestTranslation.x;
        rest.m[3][1] = model.RestTranslation.y;
        rest.m[3][2] = model.RestTranslation.z;
        mthMat43_MulMatF(&matrix, &rest, sky);
        // Tested after CreateVB because the index may still be no usable one; such a model is left
        // out and the next one is tried.
        if (r.StaticVB < 0 || r.StaticVB >= DELMOR_STATIC_VB_COUNT || !gStaticVB[r.StaticVB] ||
            !r.pParts) {
            continue;
        }
        CVertexBuffer* vbs = gStaticVB[r.StaticVB];
        for (uint32_t p = 0; p < r.PartCount; ++p) {
            // The index comes from model data and is checked against MaterialCount before use.
            const uint32_t m = r.pParts[p].Material;
            SVBHeader* h = vbs[p].Header();
            if (!h || !scene->pMaterials || m >= scene->MaterialCount) {
                continue;
            }
            sMaterial slots;
            gpDelMor->LoadMaterial(object, scene, int(m), 1, &slots);
            _GDB_DELMOR_MATERIAL& material = scene->pMaterials[m];
            SInstancedVB instance{&vbs[p],           &matrix, slots.pMapSlot, {}, &material,
                                  &data->LightCache, data};
            // Set before the draw call, which picks the render mode from these header flags.
            h->RenderFlags |= VB_INSTANCED | VB_LIT;
            for (float& a : data->LightCache.Ambient) {
                a = 1.0f;
            }
            // The sky keeps these for good: it is lit by nothing but itself.
            material.Opacity = kOpaque;
            material.Ambient = {1.0f, 1.0f, 1.0f};
            material.SelfIllumination = 0.0f;
            meDrawIndexedPrimitive(&slots, data, &instance, true);
        }
    }
    // The loop leaves a model or part only by continue, so depth writes are switched on again on
    // every path that switched them off.
    gfxWriteDepthMask(false);
    meCleanUp();
    return 1;
}
