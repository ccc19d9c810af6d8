// Model objects drawn part by part: opaque parts now or queued by texture, transparent and
// faded models through the alpha sorter, skinned and morphed parts deformed into the frame's
// vertex pool half.
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"

#include <cmath>
#include <cstring>

#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_ME.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/Gfx_PS2_Skin.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"

// Draws a model object by choosing models in DrawDelMorMesh, choosing a detail level in
// DrawDelMorMeshModel, and sending each render data block down a static or a deformed path. Opaque
// blocks are handled at once. Faded objects and nested blocks go to the alpha sorter, which calls
// back into DelMorRenderAlpha and joins the same path with alphaPass set. A ModelDraw, filled by
// begin, carries the resolved model and its matrix through the helpers, so begin must succeed
// before they run. Deformed parts pass through the shared gDeformed buffer into gpDelMor's current
// pool half. The last two functions stand apart: one computes screen-copy coordinates, the other
// looks up a face.
uint32_t bDisableSkinned = 0;
uint32_t bDisableStatic = 0;
// The level chosen before any forced reduction. DrawDelMorMeshModel sets it, and it outlives that
// call because DelMorRenderAlpha reads it too.
_GDB_DELMOR_MODEL* pProperModel = nullptr;
GDB_DELMOR_RENDERDATA* pProperModelRenderData = nullptr;

namespace {

// An object with this flag skips the visibility test in DrawDelMorMesh.
constexpr uint32_t kAlwaysDrawn = 0x20;
// Cleared when DrawDelMorMesh starts and set again for a model that gets past culling, so a culled
// object leaves the call with it clear.
constexpr uint32_t kDrawnThisFrame = 0x400000;
// View depths between which hardware-skinned models are drawn. The alpha pass stops earlier, at
// kSkinAlphaFar.
constexpr float kSkinNear = 25.0f;
constexpr float kSkinFar = 1000.0f;
constexpr float kSkinAlphaFar = 800.0f;
constexpr float kNoTextureK = -5.0f;
// Fractions by which a vertex's screen coordinate is pushed further from the centre of the bounds:
// 40% across, 20% down.
constexpr float kTOCSpreadU = 0.4f;
constexpr float kTOCSpreadV = 0.2f;
constexpr float kTOCAspect = 8.0f / 7.0f;

// The deformed vertices of the model being drawn.
MTH_VECTOR3 gDeformed[kDeformWorkVertices];

// Working state for one model. begin fills everything except depth, which the caller derives from
// matrix afterwards. index and model name the level really drawn, which can differ from the one
// the caller asked for.
struct ModelDraw {
    sQENOBJECT* object;
    struct QEN_OBJECT_DELMORMESH* data;
    _GDB_DELMOR_SCENE* scene;
    _GDB_DELMOR_MODEL* model;
    int index;
    sMTHMATRIX43 matrix; // the model's node in the world
    float depth;
    CDelMorManager worker;
};

bool drawable(const GDB_DELMOR_RENDERDATA& r) {
    return r.VertexCount && r.TriangleCount && r.PartCount && r.pParts;
}

bool deformable(const GDB_DELMOR_RENDERDATA& r) {
    return r.pSkinIndices || r.pMorphMasks;
}

// The first part's header decides for the whole render data, so the parts of one block must not
// mix hardware-skinned and other buffers.
bool hardwareSkinned(const CVertexBuffer* vbs) {
    return vbs[0].Header() && (vbs[0].Header()->RenderFlags & VB_SKINNED);
}

// Returns an array of part buffers that runs parallel to pParts, so callers index both with the
// same i. An index outside the table gives null.
CVertexBuffer* prebuilt(const GDB_DELMOR_RENDERDATA& r) {
    if (r.StaticVB < 0 || r.StaticVB >= DELMOR_STATIC_VB_COUNT) {
        return nullptr;
    }
    return gStaticVB[r.StaticVB];
}

// Only the view-space z is needed, so the matrix's translation row is multiplied by the third
// column of View alone.
float viewDepth(const sMTHMATRIX43& m) {
    const sMTHMATRIX44& v = pPS2Context->View;
    return m.m[3][0] * v.m[0][2] + m.m[3][1] * v.m[1][2] + m.m[3][2] * v.m[2][2] + v.m[3][2];
}

// Stands in for a material the scene does not hold: white, opaque, lit, without maps, so the
// part is drawn untextured rather than left out of the model.
_GDB_DELMOR_MATERIAL gUntexturedMaterial = [] {
    _GDB_DELMOR_MATERIAL m{};
    m.Ambient = m.Diffuse = {1.0f, 1.0f, 1.0f};
    m.DiffuseMap = m.MapIndex2 = m.EnvironmentMap = m.MapIndex3 = -1;
    m.Opacity = 127.0f;
    return m;
}();

// The scene's record of a part's material; an index past the table (from the model file)
// draws untextured.
_GDB_DELMOR_MATERIAL* materialOf(_GDB_DELMOR_SCENE* scene, const GDB_DELMOR_PART& part) {
    if (!scene->pMaterials || part.Material >= scene->MaterialCount) {
        return &gUntexturedMaterial;
    }
    return &scene->pMaterials[part.Material];
}

// Bits are cleared before others are set, so a bit named in both arguments ends up set. A buffer
// without a header is left alone.
void partFlags(CVertexBuffer& vb, uint16_t set, uint16_t clear = 0) {
    if (SVBHeader* h = vb.Header()) {
        h->RenderFlags = uint16_t((h->RenderFlags & ~clear) | set);
    }
}

// Weights of the node's morph targets; bits past them move nothing.
void morphWeights(const ModelDraw& d, float* out) {
    // Zeroed first, so every early return and every target beyond the node's count leaves a weight
    // of 0.
    std::memset(out, 0, sizeof(float) * kMorphWeights);
    const int node = d.model->Node;
    const auto* x = static_cast<const sDELMORNODEXFORM*>(d.data->pNodeXForms);
    if (!x || node < 0 || node >= d.scene->NodeCount || !x[node].pMorphWeights) {
        return;
    }
    const uint32_t n = std::min<uint32_t>(d.scene->pNodes[node].MorphTargetCount, kMorphWeights);
    std::memcpy(out, x[node].pMorphWeights, n * sizeof(float));
}

// Deforms the render data into the work buffer; false when the model is not to be drawn.
bool deform(ModelDraw& d, GDB_DELMOR_RENDERDATA& r) {
    if (r.VertexCount > kDeformWorkVertices) {
        hlpTRACE2("Too many vertices in skinned meshes");
        return false;
    }
    const bool partial = d.data->GetPartialInfluenceUse();
    float weights[kMorphWeights];
    morphWeights(d, weights);
    if (r.pSkinIndices) {
        // A table the worker could not build holds another model's matrices.
        if (!d.worker.FlattenSkin(d.index, partial)) {
            return false;
        }
        if (r.pMorphMasks) {
            // Without partial influences the mask drops the low two bits, the same bits that
            // gfxDelMorMeshExtractFace discards when it divides a skin index by four.
            return MorphAndSkin(gDeformed, &r, weights, partial ? 0xFFFF : 0xFFFC) == 1;
        }
        return Skin(gDeformed, nullptr, &r, partial) == 1;
    }
    const sMTHMATRIX43* node = d.worker.NodeFlattenLocalMatrix(d.model->Node);
    if (!node) {
        return false;
    }
    // With no skin indices there is a single matrix, the node's own, which has to be in entry 0
    // before Morph runs. This overwrites what the last skinned model left there.
    gfxSkinTable()[0] = *node;
    return Morph(gDeformed, nullptr, &r, weights) == 1;
}

// Vertex list of a deformed part, when every index lies in the work buffer's vertices.
const uint16_t* partList(const CVertexBuffer& vb, const GDB_DELMOR_RENDERDATA& r) {
    const SVBHeader* h = vb.Header();
    if (!h || !h->pIndices || (h->RenderFlags & VB_SKINNED)) {
        return nullptr;
    }
    const auto* list = static_cast<const uint16_t*>(h->pIndices);
    // The whole list is checked before anything is copied, because an index past VertexCount would
    // pick up vertices that an earlier model left in gDeformed.
    for (uint32_t k = 0; k < h->VertexCount; ++k) {
        if (list[k] >= r.VertexCount) {
            hlpERROR("\"Render data\": part vertex %u past %u", list[k], r.VertexCount);
            return nullptr;
        }
    }
    return list;
}

// Sums the padded size of each part, which is the pool space the block's positions would take.
// Without prebuilt buffers the result is 0.
uint32_t partVertices(const GDB_DELMOR_RENDERDATA& r) {
    const CVertexBuffer* vbs = prebuilt(r);
    uint32_t total = 0;
    for (uint32_t i = 0; vbs && i < r.PartCount; ++i) {
        if (const SVBHeader* h = vbs[i].Header()) {
            total += gfxPaddedVertices(h->VertexCount);
        }
    }
    return total;
}

// Pool vertices that hold the screen-copy coordinates of n vertices.
uint32_t tocVertices(uint32_t n) {
    // Each vertex needs two 16-bit values, and a pool vertex is 12 bytes. For n = 10 the count
    // rounds up to 12, giving 48 bytes and 48 / 12 + 1 = 5 pool vertices before padding; the extra
    // one covers a remainder in the division.
    const uint32_t bytes = ((n + 3) & ~3u) * 4;
    return gfxPaddedVertices(bytes / 12 + 1);
}

// One processor-deformed part into the next render-cache entry; false when the cache is
// full and the model's drawing ends.
bool drawDeformedPart(ModelDraw& d, GDB_DELMOR_RENDERDATA& r, CVertexBuffer& part,
                      const GDB_DELMOR_PART& record, _GDB_DELMOR_MATERIAL* material, bool batched) {
    sDelMorStatic& s = *gpDelMor;
    const uint32_t n = part.Header()->VertexCount;
    const uint32_t padded = gfxPaddedVertices(n);
    // A part that does not fit is skipped, but true lets smaller parts after it still try. The
    // force flag makes DrawDelMorMeshModel ask FindLOD for another level from the next model on.
    if (s.VerticesUsed + padded > kDelMorPoolVertices) {
        hlpTRACE2("Too many vertices in skinned meshes");
        gSkinnedMeshBufferLODForce = 1;
        gSkinnedMeshBufferLODForceTimer = kLodForceFrames;
        return true;
    }
    const uint16_t* list = partList(part, r);
    auto* pool = static_cast<uint8_t*>(s.VertexPool[s.FrameIndex]);
    if (!list || !pool) {
        return true;
    }
    int32_t& used = s.EntriesUsed[s.FrameIndex];
    // The counter holds the index of the last entry taken, so 98 still yields entry 99, the last
    // in the array, and 99 ends the drawing.
    if (used + 1 >= kDelMorRenderCache) {
        hlpTRACE2("Out of VBs for skinned meshes");
        return false;
    }
    CVertexBuffer& entry = s.RenderCache[s.FrameIndex][++used];
    auto* out = reinterpret_cast<MTH_VECTOR3*>(pool + s.VerticesUsed * sizeof(MTH_VECTOR3));
    // The entry owns none of its data: positions point into the pool half, while UVs and colours
    // are shared with the prebuilt part.
    entry.pPositions = reinterpret_cast<SVertex3*>(out);
    entry.Header()->VertexCount = uint16_t(n);
    entry.pUVs = part.pUVs;
    entry.pColours = part.pColours;
    s.VerticesUsed += padded;
    for (uint32_t k = 0; k < n; ++k) {
        // The part's list puts the deformed vertices in the part's own order, repeating a vertex
        // wherever the list repeats its index.
        out[k] = gDeformed[list[k]];
    }
    // The padding is zeroed so that no vertices from earlier use of the pool remain behind the
    // part.
    std::memset(out + n, 0, (padded - n) * sizeof(MTH_VECTOR3));
    if (bDrawTOC) {
        const uint32_t u = tocVertices(n);
        // The coordinates come from the same pool, behind the positions just written. If they do
        // not fit, the part is skipped.
        if (s.VerticesUsed + u > kDelMorPoolVertices) {
            return true;
        }
        auto* uvs = reinterpret_cast<int16_t*>(pool + s.VerticesUsed * sizeof(MTH_VECTOR3));
        std::memset(uvs, 0, u * sizeof(MTH_VECTOR3));
        ps2_sys_CalculateTOCcoords(out, uvs, int(n), &d.data->XForm.Ref, &d.data->Bound);
        entry.pUVs = reinterpret_cast<SUV*>(uvs);
        s.VerticesUsed += u;
    }
    sMaterial slots;
    s.LoadMaterial(d.object, d.scene, int(record.Material), 1, &slots);
    partFlags(entry, VB_INSTANCED | VB_LIT);
    // Deformation has already applied the node matrices, so only the object's own transform
    // remains. drawStatic passes d.matrix instead, which includes the node.
    SInstancedVB instance{&entry,   &d.data->XForm.Ref,  slots.pMapSlot, {},
                          material, &d.data->LightCache, d.data};
    meDrawIndexedPrimitive(&slots, d.data, &instance, batched);
    return true;
}

// Parts of a deformable render data; fade below 1 draws copies of the materials at once.
void drawDeformed(ModelDraw& d, GDB_DELMOR_RENDERDATA& r, float fade, bool alphaPass) {
    CVertexBuffer* vbs = prebuilt(r);
    if (bDisableSkinned || !vbs) {
        return;
    }
    if (hardwareSkinned(vbs)) {
        const float far = alphaPass ? kSkinAlphaFar : kSkinFar;
        if (d.depth < kSkinNear || d.depth > far) {
            return;
        }
        sMTHMATRIX43* nodes = d.worker.FlattenAllNodesToQenSpace();
        const _GDB_DELMOR_MODEL& m = *d.model;
        // The packets address node matrices from the one before the second bone's node.
        if (!nodes || m.BoneCount < 2 || !m.pBones || m.pBones[1].Node < 1 ||
            m.pBones[1].Node >= d.scene->NodeCount) {
            return;
        }
        // If the second bone sits on node 5, this is &nodes[4]. Requiring a node of at least 1
        // keeps the pointer inside the array.
        sMTHMATRIX43* base = &nodes[m.pBones[1].Node - 1];
        // RenderSkin receives only the node matrices, so the object's transform has to be set on
        // the context first. The opaque route carries it in MatrixCopy instead.
        if (alphaPass) {
            pGfxContext->SetWorldTransform(&d.data->XForm.Ref);
        }
        for (uint32_t i = 0; i < r.PartCount; ++i) {
            _GDB_DELMOR_MATERIAL* material = materialOf(d.scene, r.pParts[i]);
            if (!material || !vbs[i].Header()) {
                continue;
            }
            sMaterial slots;
            gpDelMor->LoadMaterial(d.object, d.scene, int(r.pParts[i].Material), 1, &slots);
            if (alphaPass) {
                ps2_sys_SetCurrentMapSlot(0, slots.pMapSlot,
                                          slots.pMapSlot ? slots.pMapSlot->K : kNoTextureK, 0);
                vbs[i].RenderSkin(base);
                continue;
            }
            // Nothing is drawn here: the instance is queued under its map slot. Apart from
            // MatrixCopy it holds pointers, so the node matrices, the material and the mesh must
            // stay valid until the list is drawn.
            SInstancedVB* instance = g_VBList.GetIVB(slots.pMapSlot);
            instance->pVB = &vbs[i];
            instance->pMatrix = base;
            instance->pMapSlot = slots.pMapSlot;
            instance->MatrixCopy = d.data->XForm.Ref;
            instance->pMaterial = material;
            instance->pLightCache = &d.data->LightCache;
            instance->pMesh = d.data;
            // The opposite of the other two paths, which set VB_INSTANCED; here it is removed from
            // the shared buffer.
            partFlags(vbs[i], VB_LIT, VB_INSTANCED);
        }
        return;
    }
    if (!deform(d, r)) {
        return;
    }
    // Counts the vertices of the proper level, not of r, so the total reflects the unreduced load
    // even while a lower level is being drawn.
    if (pProperModelRenderData) {
        gSkinnedMeshBufferLODForceVertCounter += partVertices(*pProperModelRenderData);
    }
    for (uint32_t i = 0; i < r.PartCount; ++i) {
        _GDB_DELMOR_MATERIAL* material = materialOf(d.scene, r.pParts[i]);
        if (!material || !vbs[i].Header()) {
            continue;
        }
        // The scene's material is shared, so fading works on a copy. That copy dies with this
        // iteration, which is why the alpha pass draws unbatched, while the opaque pass hands over
        // the scene's own record.
        _GDB_DELMOR_MATERIAL faded = *material;
        faded.Opacity *= fade;
        if (!drawDeformedPart(d, r, vbs[i], r.pParts[i], alphaPass ? &faded : material,
                              !alphaPass)) {
            return;
        }
    }
}

// Draws the prebuilt buffers in place, without using the vertex pool or the render cache. The
// node's world matrix places the parts.
void drawStatic(ModelDraw& d, GDB_DELMOR_RENDERDATA& r, float fade, bool alphaPass) {
    CVertexBuffer* vbs = prebuilt(r);
    if (bDisableStatic || !vbs) {
        return;
    }
    for (uint32_t i = 0; i < r.PartCount; ++i) {
        CVertexBuffer& part = vbs[i];
        _GDB_DELMOR_MATERIAL* material = materialOf(d.scene, r.pParts[i]);
        SVBHeader* h = part.Header();
        if (!material || !h) {
            continue;
        }
        // The buffer is shared by everything that uses this render data, so its own UVs are
        // remembered here and put back after the draw. If the frame allocation fails, the part
        // simply keeps them.
        SUV* own = part.pUVs;
        if (bDrawTOC && !alphaPass && part.pPositions) {
            auto* uvs = static_cast<int16_t*>(memFrame_Alloc(h->VertexCount * sizeof(SUV)));
            if (uvs) {
                ps2_sys_CalculateTOCcoords(reinterpret_cast<MTH_VECTOR3*>(part.pPositions.get()),
                                           uvs, h->VertexCount, &d.matrix, &d.data->Bound);
                part.pUVs = reinterpret_cast<SUV*>(uvs);
            }
        }
        sMaterial slots;
        gpDelMor->LoadMaterial(d.object, d.scene, int(r.pParts[i].Material), 1, &slots);
        partFlags(part, VB_INSTANCED | VB_LIT);
        _GDB_DELMOR_MATERIAL faded = *material;
        faded.Opacity *= fade;
        SInstancedVB instance{&part,
                              &d.matrix,
                              slots.pMapSlot,
                              {},
                              alphaPass ? &faded : material,
                              &d.data->LightCache,
                              d.data};
        meDrawIndexedPrimitive(&slots, d.data, &instance, !alphaPass);
        part.pUVs = own;
    }
}

void drawRenderData(ModelDraw& d, GDB_DELMOR_RENDERDATA& r, float fade, bool alphaPass) {
    if (!drawable(r)) {
        return;
    }
    if (deformable(r)) {
        drawDeformed(d, r, fade, alphaPass);
    } else {
        drawStatic(d, r, fade, alphaPass);
    }
}

// Returns false when the object is not a model, the index is out of range or the node matrix
// cannot be built; d must not be drawn with then. SetScene comes first because the worker needs
// the scene to resolve the node.
bool begin(ModelDraw& d, sQENOBJECT* object, int model) {
    d.object = object;
    d.data = gfxModelData(object, "DrawDelMorMesh");
    d.scene = d.data ? d.data->pScene : nullptr;
    if (!gpDelMor || !pPS2Context || !d.scene || !d.scene->pModels || model < 0 ||
        model >= d.scene->ModelCount) {
        return false;
    }
    d.index = model;
    d.model = &d.scene->pModels[model];
    return d.worker.SetScene(d.data) && d.worker.NodeFlattenMatrix(d.model->Node, &d.matrix);
}

// A coordinate in 8.8 fixed point; a vertex on the camera plane projects to infinity, so the
// value stops at the 16-bit range (NaN becomes 0).
int16_t tocFixed(float t) {
    // 0.5 becomes 128, while 200.0 would be 51200 and stops at 32767. The limits are tested before
    // the integer cast, since converting NaN or an out-of-range float is undefined.
    const float f = t * 256.0f;
    if (!(f == f)) {
        return 0;
    }
    return f >= 32767.0f ? INT16_MAX : f <= -32768.0f ? INT16_MIN : int16_t(int32_t(f));
}

bool hasTriangles(const GDB_DELMOR_RENDERDATA& r) {
    return r.VertexCount && r.TriangleCount;
}

// The sorter keeps only the object's address as a word and the model index, so the ModelDraw is
// rebuilt in DelMorRenderAlpha and the object must live until the sorter has run.
void addAlphaItem(const ModelDraw& d) {
    pPS2Context->AlphaSorter.AddItem(d.depth, DelMorRenderAlpha, hostAddr(d.object),
                                     unsigned(d.index));
}

} // namespace

void DrawDelMorMeshModel(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene, int model) {
    if (!object || !scene) {
        return;
    }
    object->Flags |= kDrawnThisFrame;
    const int proper = FindLOD(object, model, 0);
    // Forcing starts from the proper level and asks FindLOD again, so both are known: drawn goes
    // to the screen, proper feeds the vertex count.
    const int drawn = gSkinnedMeshBufferLODForce ? FindLOD(object, proper, 1) : proper;
    ModelDraw d;
    if (!begin(d, object, drawn) || d.scene != scene) {
        return;
    }
    snccurrentmodelhash = scene->pEntry ? scene->pEntry->nameHash : 0;
    pProperModel = &scene->pModels[proper];
    pProperModelRenderData = &pProperModel->RenderData;
    GDB_DELMOR_RENDERDATA& main = d.model->RenderData;
    GDB_DELMOR_RENDERDATA& alpha = d.model->NestedRenderData;
    if (!hasTriangles(main) && !hasTriangles(alpha)) {
        return;
    }
    d.depth = viewDepth(d.matrix);
    // A faded object leaves both of its blocks to the sorter, so nothing is drawn now. In the
    // screen-copy mode it is not queued at all.
    if (d.data->Opacity < 255) {
        if (!bDrawTOC) {
            addAlphaItem(d);
        }
        return;
    }
    // Points into the local d, so it must be reset before this function returns.
    gpLightMatrix = &d.matrix;
    gpDelMor->SetupLights(object, 0);
    // For an opaque object only the nested block is sorted. The main block is drawn right below,
    // and DelMorRenderAlpha skips it by testing the opacity.
    if (hasTriangles(alpha) && !bDrawTOC) {
        addAlphaItem(d);
    }
    drawRenderData(d, main, 1.0f, false);
    gpLightMatrix = nullptr;
}

// Returns 0 for a null object, one without model data or one that is culled. Otherwise it returns
// 1, even if each model was then skipped.
int cGFXCONTEXT_PS2::DrawDelMorMesh(sQENOBJECT* object) {
    if (!object) {
        return 0;
    }
    object->Flags &= ~kDrawnThisFrame;
    struct QEN_OBJECT_DELMORMESH* data = gfxModelData(object, "DrawDelMorMesh");
    _GDB_DELMOR_SCENE* scene = data ? data->pScene : nullptr;
    if (!scene || !scene->pModels) {
        return 0;
    }
    if (!(object->Flags & kAlwaysDrawn) && !CheckVisible(&data->Bound)) {
        return 0;
    }
    if (data->ActiveModel >= 0 && !data->SeveralModels) {
        DrawDelMorMeshModel(object, scene, data->ActiveModel);
    } else {
        for (int i = 0; i < scene->ModelCount; ++i) {
            // Models with a non-zero switch distance are not started from here; FindLOD picks the
            // level later. The mask has 32 usable bits that repeat, so model 33 shares bit 1 with
            // model 1.
            if (scene->pModels[i].SwitchDistance == 0.0f && (data->ModelMask >> (i % 32) & 1)) {
                DrawDelMorMeshModel(object, scene, i);
            }
        }
    }
    if (gpDelMor) {
        gpDelMor->CleanUpLights();
    }
    return 1;
}

void cGFXCONTEXT_PS2::InitDelMorMesh(sQENOBJECT* object) {
    struct QEN_OBJECT_DELMORMESH* data = gfxModelData(object, "InitDelMorMesh");
    if (gpDelMor && data) {
        gpDelMor->DelMorCacheSceneMaps(data->pScene);
    }
}

void DelMorRenderAlphaPart(sQENOBJECT* object, struct QEN_OBJECT_DELMORMESH* mesh,
                           _GDB_DELMOR_SCENE* scene, _GDB_DELMOR_MODEL*, GDB_DELMOR_RENDERDATA* r,
                           int modelIndex) {
    // The matrix is worked out again from the object's current state, as nothing from the opaque
    // pass is kept. The comparison with mesh rejects an object whose data is not what the caller
    // resolved.
    ModelDraw d;
    if (!scene || !r || !r->TriangleCount || !begin(d, object, modelIndex) || d.data != mesh) {
        return;
    }
    d.depth = viewDepth(d.matrix);
    // An object opacity of 51 gives a fade of 0.2, so a material opacity of 127 is drawn as 25.4.
    drawRenderData(d, *r, float(mesh->Opacity) / 255.0f, true);
    gpDelMor->CleanUpLights();
    meCleanUp();
}

void DelMorRenderAlpha(unsigned int objectWord, unsigned int modelWord) {
    auto* object = hostPtr<sQENOBJECT>(objectWord);
    struct QEN_OBJECT_DELMORMESH* data = gfxModelData(object, "DelMorRenderAlpha");
    _GDB_DELMOR_SCENE* scene = data ? data->pScene : nullptr;
    const int index = int(modelWord);
    if (!scene || !scene->pModels || index < 0 || index >= scene->ModelCount) {
        return;
    }
    _GDB_DELMOR_MODEL* model = &scene->pModels[index];
    _GDB_DELMOR_MODEL* proper = pProperModel ? pProperModel : model;
    // The main block comes first, so that the nested transparent parts blend over it. At full
    // opacity it was already drawn in the opaque pass.
    if (data->Opacity < 255) {
        pProperModelRenderData = &proper->RenderData;
        DelMorRenderAlphaPart(object, data, scene, model, &model->RenderData, index);
    }
    pProperModelRenderData = &proper->NestedRenderData;
    DelMorRenderAlphaPart(object, data, scene, model, &model->NestedRenderData, index);
}

// Writes two values per vertex, so uvs must hold 2 * count entries. Each vertex is projected to
// its place on the screen and then moved away from the projected centre of the bounds.
void ps2_sys_CalculateTOCcoords(const MTH_VECTOR3* positions, int16_t* uvs, int count,
                                const sMTHMATRIX43* object, const sQENBOUNDVOL* bounds) {
    const sPS2CONTEXT& s = *pPS2Context;
    sMTHMATRIX44 c, o, object44{};
    // Two matrices are needed: c takes world positions, for the centre of the world bounds, and o
    // also applies the object matrix, for the vertices.
    mthMat44_MulMatF(&c, &s.View, &s.Proj);
    for (int row = 0; row < 4; ++row) {
        for (int k = 0; k < 3; ++k) {
            object44.m[row][k] = object->m[row][k];
        }
    }
    // The 4x3 matrix lacks a fourth column; zeros and this 1 complete it, so that translation
    // survives the multiplication.
    object44.m[3][3] = 1.0f;
    mthMat44_MulMatF(&o, &object44, &c);
    const float w = float(s.ScreenWidth), h = float(s.ScreenHeight);
    const float scaleU = w / s.ScreenScaleX, scaleV = (-h / s.ScreenScaleY) * (h / w);
    // Divides by the projected w and maps to a fraction of the screen. A point on the view axis
    // gets u = 0.5 and v = 0.5 * 8 / 7, about 0.571.
    auto screen = [&](const sMTHMATRIX44& m, const MTH_VECTOR3& p, float* u, float* v) {
        float r[4];
        for (int k = 0; k < 4; ++k) {
            r[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
        }
        *u = (r[0] / r[3] * scaleU + w / 2) / w;
        *v = (r[1] / r[3] * scaleV + h / 2) / h * kTOCAspect;
    };
    const MTH_VECTOR3 centre{(bounds->WMin.x + bounds->WMax.x) / 2,
                             (bounds->WMin.y + bounds->WMax.y) / 2,
                             (bounds->WMin.z + bounds->WMax.z) / 2};
    float cu, cv;
    screen(c, centre, &cu, &cv);
    for (int i = 0; i < count; ++i) {
        float u, v;
        screen(o, positions[i], &u, &v);
        // With the centre at 0.5, a vertex at 0.6 moves to 0.64 and is stored as 163.
        u += (u - cu) * kTOCSpreadU;
        v += (v - cv) * kTOCSpreadV;
        uvs[2 * i] = tocFixed(u);
        uvs[2 * i + 1] = tocFixed(v);
    }
}

// Returns the matching node id, or 0 on failure. The corners are written before the node is
// compared, so they can be filled even when the result is 0.
int gfxDelMorMeshExtractFace(sQENOBJECT* object, MTH_VECTOR3* corners, uint32_t faceId,
                             uint32_t nodeId) {
    struct QEN_OBJECT_DELMORMESH* data = gfxModelData(object, "gfxDelMorMeshExtractFace");
    _GDB_DELMOR_SCENE* scene = data ? data->pScene : nullptr;
    // The id packs the model in the top 8 bits, the nested flag in bit 23, the part in 7 bits and
    // the triangle in the low 16. 0x02830005 means model 2, nested block, part 3, triangle 5.
    const uint32_t modelIndex = faceId >> 24;
    const uint32_t partIndex = (faceId >> 16) & 0x7F;
    const uint32_t triangle = faceId & 0xFFFF;
    if (!corners || !scene || !scene->pModels || modelIndex >= scene->ModelCount) {
        return 0;
    }
    _GDB_DELMOR_MODEL& model = scene->pModels[modelIndex];
    const GDB_DELMOR_RENDERDATA& r =
        (faceId & 0x800000) ? model.NestedRenderData : model.RenderData;
    if (!r.pIndices) {
        hlpTRACE2("gfxDelMorMeshExtractFace: no face indices");
        return 0;
    }
    // Only deformable data keeps its positions after loading.
    if (!r.pVertices || !deformable(r) || !r.pParts || partIndex >= r.PartCount) {
        return 0;
    }
    const GDB_DELMOR_PART& part = r.pParts[partIndex];
    // Computed in 64 bits so that a large FirstIndex cannot wrap past the checks. FirstIndex 30
    // and triangle 5 give indices 45 to 47, and the part must then hold at least 18.
    const uint64_t first = uint64_t(part.FirstIndex) + uint64_t(triangle) * 3;
    if (uint64_t(triangle) * 3 + 3 > part.IndexCount || first + 3 > uint64_t(r.TriangleCount) * 3) {
        return 0;
    }
    uint16_t v[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = r.pIndices[first + uint64_t(k)];
        if (v[k] >= r.VertexCount) {
            return 0;
        }
    }
    // The corners use the model's rest rotation and translation, not the animated node matrix.
    sMTHMATRIX43 rest;
    mthQ_BuildMatrix43(&model.RestRotation, &rest);
    const auto* base = static_cast<const MTH_VECTOR3*>(r.pVertices);
    for (int k = 0; k < 3; ++k) {
        const MTH_VECTOR3& p = base[v[k]];
        for (int c = 0; c < 3; ++c) {
            (&corners[k].x)[c] = p.x * rest.m[0][c] + p.y * rest.m[1][c] + p.z * rest.m[2][c] +
                                 (&model.RestTranslation.x)[c];
        }
    }
    if (r.pSkinIndices) {
        // Bones stored with the render data take precedence over the model's, and the count has to
        // come from the same source.
        const GDB_DELMOR_SKINNODE* bones = r.pBones ? r.pBones.get() : model.pBones.get();
        const uint32_t boneCount = r.pBones ? r.BoneCount : model.BoneCount;
        for (int k = 0; k < 3; ++k) {
            // A skin index of 22 refers to bone 5. One corner bound to the requested node is
            // enough for a match.
            const uint32_t bone = r.pSkinIndices[v[k]] / 4u;
            if (bones && bone < boneCount && bones[bone].Id == nodeId) {
                return int(nodeId);
            }
        }
        return 0;
    }
    if (model.Node < 0 || model.Node >= scene->NodeCount || !scene->pNodes) {
        return 0;
    }
    const uint32_t own = scene->pNodes[model.Node].Id;
    // For an unskinned face, 0 asks which node owns it. Skinned faces have no such query and need
    // a real node id.
    if (nodeId == 0) {
        return int(own);
    }
    return nodeId == own ? int(nodeId) : 0;
}
