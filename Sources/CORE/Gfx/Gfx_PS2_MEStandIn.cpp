// Minimal instanced drawing for the model drawer until the instanced drawing module defines
// its own (which then takes precedence): queued during the 3D stage, else drawn at once.
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_ME.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"

__attribute__((weak)) int gbIs3DStage = 0;

__attribute__((weak)) int meDrawIndexedPrimitive(sMaterial* material,
                                                 struct QEN_OBJECT_DELMORMESH* mesh,
                                                 SInstancedVB* instance, bool batched) {
    if (batched && gbIs3DStage) {
        instance->pMesh = mesh;
        instance->pMapSlot = material->pMapSlot;
        g_VBList.AddLitVBToList(instance);
        return 0;
    }
    const SVBHeader* h = instance->pVB ? instance->pVB->Header() : nullptr;
    if (!h || !pGfxContext) {
        return 0;
    }
    PS2_MAPSLOT* slot = material->pMapSlot;
    if (!bDrawTOC) {
        ps2_sys_SetCurrentMapSlot(0, slot, slot ? slot->K : -5.0f, 0);
    }
    meSetRenderMode(0, h->RenderFlags);
    pGfxContext->SetWorldTransform(instance->pMatrix);
    meSetUpLights(instance, slot, mesh);
    instance->pVB->Render(0);
    pGfxContext->SetWorldTransform(nullptr);
    CRenderer::SetRenderMode(ERenderMode(0));
    return 0;
}
