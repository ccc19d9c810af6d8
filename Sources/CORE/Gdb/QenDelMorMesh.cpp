// The model object type: registration of its operation table, binding a model scene to an
// object and releasing it, the simple table entries, and the bounds.

#include "CORE/Gdb/QenDelMorMesh.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_SD.h"

namespace {

// About a tenth of the largest float, so adding or subtracting two such limits, as the centre and
// extent sums do, stays finite.
constexpr float kBig = 3.4e37f;

// One table for all model objects, filled by the first Initialize. Its empty Release marks it as
// not yet filled.
sQENVTABLE DelMorVTable;

// The word struct is needed wherever this type is named, because the same name is also the object
// type constant that Type and DrawMask are tested with.
struct QEN_OBJECT_DELMORMESH* Data(sQENOBJECT* object) {
    return static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData);
}

// Models numbered 32 and above have no bit of their own: they show with every bit set.
uint32_t MaskOf(int model) {
    // The range is tested before the shift, which is undefined for a negative or too large count.
    // Model 3 gives 8, model 40 gives 0xFFFFFFFF.
    return model >= 0 && model < 32 ? 1u << model : 0xFFFFFFFFu;
}

// Makes an empty box, its minimum above its maximum, so that the first Widen replaces both
// corners. Callers can recognise a box that nothing was added to by that order.
void Invert(MTH_VECTOR3* min, MTH_VECTOR3* max) {
    *min = {kBig, kBig, kBig};
    *max = {-kBig, -kBig, -kBig};
}

// An empty box passed in as lo and hi changes nothing, so results need no test before they are
// merged.
void Widen(MTH_VECTOR3* min, MTH_VECTOR3* max, const MTH_VECTOR3& lo, const MTH_VECTOR3& hi) {
    min->x = std::fmin(min->x, lo.x);
    min->y = std::fmin(min->y, lo.y);
    min->z = std::fmin(min->z, lo.z);
    max->x = std::fmax(max->x, hi.x);
    max->y = std::fmax(max->y, hi.y);
    max->z = std::fmax(max->z, hi.z);
}

bool Drawable(const _GDB_DELMOR_MODEL& m) {
    return m.RenderData.TriangleCount != 0 || m.NestedRenderData.TriangleCount != 0;
}

// Tries the scene's default model, then a sole model, then the drawable models with no switch
// distance. An active model of -1 with a full mask means that no single model was picked.
void ChooseActiveModel(struct QEN_OBJECT_DELMORMESH* d, const _GDB_DELMOR_SCENE* s) {
    d->ActiveModel = -1;
    d->ModelMask = 0xFFFFFFFFu;
    if (s->DefaultModel >= 0) {
        if (s->DefaultModel < s->ModelCount) {
            d->ActiveModel = s->DefaultModel;
            d->ModelMask = MaskOf(s->DefaultModel);
            return;
        }
        // Only reported: the choice goes on with the rules below, as if the scene had no default.
        hlpERROR("\"DelMor\": default model %d of %u refused", int(s->DefaultModel),
                 unsigned(s->ModelCount));
    }
    if (s->ModelCount == 1) {
        d->ActiveModel = 0;
        d->ModelMask = 1;
        return;
    }
    for (int i = 0; i < s->ModelCount; ++i) {
        const _GDB_DELMOR_MODEL& m = s->pModels[i];
        if (m.SwitchDistance != 0.0f || !Drawable(m)) {
            continue;
        }
        // Candidates must share a node. If models 0 and 2 both hang on node 5, the later one wins:
        // active 2, mask 4. If model 2 hangs on node 6 instead, the choice is given up and all
        // models show.
        if (d->ActiveModel >= 0 && s->pModels[d->ActiveModel].Node != m.Node) {
            d->ActiveModel = -1;
            d->ModelMask = 0xFFFFFFFFu;
            return;
        }
        d->ActiveModel = i;
        d->ModelMask = MaskOf(i);
    }
}

// Frees what a binding has allocated and clears each pointer, so that it can run again on an
// unbound object. SetData calls it before every binding. The scene itself is left alone.
void DelMorRelease(sQENOBJECT* object) {
    struct QEN_OBJECT_DELMORMESH* d = Data(object);
    if (d->pLightMap) {
        if (pGfxContext) {
            pGfxContext->DeleteLightMap(d->pLightMap);
        }
        d->pLightMap = nullptr;
    }
    qenOBDM_FreeCaches(d);
    if (d->pNodeXForms) {
        auto* x = static_cast<sDELMORNODEXFORM*>(d->pNodeXForms);
        // Weights go first, as their address is kept in the transforms. The first node's pointer
        // is the start of the block shared by all nodes, so this one call frees every run.
        qenEN_DynFree(x[0].pMorphWeights);
        qenEN_DynFree(x);
        d->pNodeXForms = nullptr;
    }
    qenEN_DynFree(d->pMaterialSlots);
    d->pMaterialSlots = nullptr;
}
sQENVTABLE* DelMorGetVTablePtr(sQENOBJECT*) {
    return &DelMorVTable;
}
sMTHXFORM* DelMorGetXFormPtr(sQENOBJECT* object) {
    return &Data(object)->XForm;
}
void DelMorGetPosition(sQENOBJECT* object, MTH_VECTOR3* out) {
    mthX_GetTranslation(&Data(object)->XForm, out);
}
void DelMorSetPosition(sQENOBJECT* object, MTH_VECTOR3* position) {
    mthX_SetTranslation(&Data(object)->XForm, position, 1);
}
void DelMorUpdateXForm(sQENOBJECT* object) {
    mthX_CheckAndUpdateIRef(&Data(object)->XForm);
    // Moving the object changes only the world box; the box in object space stays as it is.
    delmorMeshUpdateWBound(object);
}
sQENBOUNDVOL* DelMorGetBoundPtr(sQENOBJECT* object) {
    struct QEN_OBJECT_DELMORMESH* d = Data(object);
    // The boxes are computed on demand: the flag set by Initialize makes the first request build
    // both, and later requests return the stored ones.
    if (d->BoundFlags & DELMOR_BOUND_REFRESH) {
        delmorMeshUpdateOBound(object);
        delmorMeshUpdateWBound(object);
        d->BoundFlags &= uint8_t(~DELMOR_BOUND_REFRESH);
    }
    return &d->Bound;
}
void DelMorUpdateWBound(sQENOBJECT* object) {
    // Also rebuilds the object box when it is stale, which is why the table's separate
    // UpdateOBound entry has nothing to do.
    delmorMeshUpdateOBound(object);
    delmorMeshUpdateWBound(object);
}
void DelMorUpdateOBound(sQENOBJECT*) {}
void DelMorUpdateOWBound(sQENOBJECT* object) {
    object->pVTable->UpdateOBound(object);
    object->pVTable->UpdateWBound(object);
}
void DelMorUpdateCellID(sQENOBJECT* object) {
    MTH_VECTOR3 unused;
    object->pVTable->GetPosition(object, &unused);
}
int DelMorGetLocationCellID(sQENOBJECT* object) {
    struct QEN_OBJECT_DELMORMESH* d = Data(object);
    MTH_VECTOR3 p;
    object->pVTable->GetPosition(object, &p);
    const sQENBOUNDVOL* b = object->pVTable->GetBoundPtr(object);
    if (p.x >= b->WMin.x && p.x <= b->WMax.x && p.y >= b->WMin.y && p.y <= b->WMax.y &&
        p.z >= b->WMin.z && p.z <= b->WMax.z) {
        d->LocationCell = 0;
        return 0;
    }
    // SetData leaves the cell at -1. It is raised to 0 before it is passed to the search, and a
    // negative answer is stored as 0 too, so the result is not negative.
    if (d->LocationCell < 0) {
        d->LocationCell = 0;
    }
    MTH_VECTOR3 centre = b->WCenter;
    int32_t cell = qenISP_CellIDFromVector(&centre, d->LocationCell);
    d->LocationCell = int16_t(cell < 0 ? 0 : cell);
    return d->LocationCell;
}
void DelMorDraw(sQENOBJECT* object) {
    // A set bit turns the drawing of models off, not on.
    if (qenEngine && (qenEngine->DrawMask & QEN_OBJECT_DELMORMESH)) {
        return;
    }
    if (pGfxContext) {
        pGfxContext->DrawDelMorMesh(object);
    }
}

} // namespace

void qenOB_DELMORMESH_Initialize(sQENOBJECT* object) {
    if (!DelMorVTable.Release) {
        // The object must arrive with a working table: it is copied whole, and the entries not
        // replaced below keep the behaviour of that first table. Later objects find Release set
        // and skip this.
        DelMorVTable = *object->pVTable->GetVTablePtr(object);
        DelMorVTable.Release = DelMorRelease;
        DelMorVTable.GetVTablePtr = DelMorGetVTablePtr;
        DelMorVTable.GetXFormPtr = DelMorGetXFormPtr;
        DelMorVTable.GetPosition = DelMorGetPosition;
        DelMorVTable.SetPosition = DelMorSetPosition;
        DelMorVTable.UpdateXForm = DelMorUpdateXForm;
        DelMorVTable.GetBoundPtr = DelMorGetBoundPtr;
        DelMorVTable.UpdateWBound = DelMorUpdateWBound;
        DelMorVTable.UpdateOBound = DelMorUpdateOBound;
        DelMorVTable.UpdateOWBound = DelMorUpdateOWBound;
        DelMorVTable.UpdateCellID = DelMorUpdateCellID;
        DelMorVTable.GetLocationCellID = DelMorGetLocationCellID;
        DelMorVTable.Draw = DelMorDraw;
        DelMorVTable.FillHitRay = qenOB_DELMORMESH_FillHitRay;
        DelMorVTable.FillHitVol = qenOB_DELMORMESH_FillHitVol;
    }
    object->pVTable = &DelMorVTable;
    object->Flags |= 1;
    struct QEN_OBJECT_DELMORMESH* d = Data(object);
    // The fields from here on are overwritten without freeing anything, so this is for fresh type
    // data. pScene is read but not set, and the node arrays are not set either although Release
    // looks at them, so the data must come with those null or valid.
    mthX_BuildUnit(&d->XForm);
    d->HitVolMode = 2;
    d->HitRayMode = 2;
    d->ReservedFloat = 1.0f;
    d->ReservedByte = 0;
    d->pLightMap = nullptr;
    d->ReservedWord = 0;
    if (d->pScene && d->pScene->ModelCount == 1) {
        d->ActiveModel = 0;
        d->ModelMask = 1;
    } else {
        d->ActiveModel = -1;
        d->ModelMask = 0xFFFFFFFFu;
    }
    d->BoundFlags = DELMOR_BOUND_OSTALE | DELMOR_BOUND_REFRESH;
    d->MatricesDirty = 1;
    d->Opacity = 255;
    d->pMaterialSlots = nullptr;
    d->MatricesDirtyCopy = 0;
    d->Reserved[0] = d->Reserved[1] = 0;
    d->LightCache.Mode = 0;
    d->LightCache.Position = {0, 0, 0};
    for (GFX_LIGHT_ENTRY& light : d->LightCache.Lights) {
        light.pLight = nullptr;
        light.Weight = 0.0f;
    }
    d->LightCache.Flags = 0;
    d->SeveralModels = 0;
}

void qenOB_DELMORMESH_SetData(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene) {
    struct QEN_OBJECT_DELMORMESH* d = Data(object);
    // The arrays of the former binding are sized by its scene and must go before the pointers are
    // reused, or they would be lost. With a null scene this is the whole job: the object ends up
    // unbound.
    object->pVTable->Release(object);
    d->pScene = scene;
    if (!scene) {
        return;
    }
    d->AnimLod = DELMOR_ANIMLOD_ALL;
    d->LocationCell = -1;
    d->OptionFlags = 0;
    ChooseActiveModel(d, scene);

    const int nodes = scene->NodeCount;
    // Room for at least one transform, so that a bound object has a non-null array even if its
    // scene has no nodes.
    auto* x = static_cast<sDELMORNODEXFORM*>(
        qenEN_DynAlloc(int(sizeof(sDELMORNODEXFORM)) * (nodes > 0 ? nodes : 1)));
    if (!x) {
        // Everything that reads a bound scene expects its node transforms.
        hlpERROR("\"DelMor\": no room for %d node transforms, object left unbound", nodes);
        d->pScene = nullptr;
        return;
    }
    std::memset(x, 0, sizeof(sDELMORNODEXFORM) * size_t(nodes > 0 ? nodes : 1));
    d->pNodeXForms = x;
    qenOBDM_AllocCaches(d);

    uint64_t morphs = 0;
    for (int n = 0; n < nodes; ++n) {
        morphs += scene->pNodes[n].MorphTargetCount;
    }
    float* weights = nullptr;
    // One block serves all nodes: counts of 2, 0 and 3 take 5 floats, with node 0 at 0, node 1 at
    // null and node 2 at 2. Above 65536 weights in total none are allocated and every node's
    // pointer is null.
    if (morphs && morphs <= 0x10000) {
        weights = static_cast<float*>(qenEN_DynAlloc(int(morphs * sizeof(float))));
    }
    float* run = weights;
    for (int n = 0; n < nodes; ++n) {
        const uint32_t count = scene->pNodes[n].MorphTargetCount;
        x[n].pMorphWeights = weights && count ? run : nullptr;
        if (weights) {
            std::fill(run, run + count, 0.0f);
            run += count;
        }
        x[n].Flags |= DELMOR_XFORM_RESETTABLE | DELMOR_XFORM_ANIMATED;
    }
    // The block is freed through the first node's run.
    if (nodes > 0) {
        // Matters when node 0 has no targets itself: with counts 0 and 3 the loop gave it null,
        // and the start of the block would be known only to node 1, where Release does not look.
        x[0].pMorphWeights = weights;
    }

    // Has to follow the set-up of the transforms and weights, because the resets work on the
    // arrays now attached to d.
    CDelMorManager worker;
    worker.SetScene(d);
    worker.ResetXforms();
    worker.ResetMorphs();
    d->HitRayMode = 2;

    d->pMaterialSlots =
        static_cast<int32_t*>(qenEN_DynAlloc(int(sizeof(int32_t)) * scene->MaterialCount));
    // Each slot starts out with the material of its own number. If the allocation failed the loop
    // does not run and the pointer stays null.
    for (int i = 0; d->pMaterialSlots && i < scene->MaterialCount; ++i) {
        d->pMaterialSlots[i] = i;
    }
    // The transform comes first because the world box is built from it.
    object->pVTable->UpdateXForm(object);
    object->pVTable->UpdateOWBound(object);
}

void qenOB_DELMORMESH_SetData(sQENOBJECT* object, int sharedDataIndex) {
    // The type is compared before the type data is used, as the data of another kind of object
    // would have a different layout.
    if (!object || object->Type != QEN_OBJECT_DELMORMESH || !object->pTypeData) {
        hlpERROR("\"DelMor\": model %d for an object that is no model object refused",
                 sharedDataIndex);
        return;
    }
    if (!qenEngine || sharedDataIndex < 0 || sharedDataIndex >= qenEngine->Config.SharedDataCount) {
        hlpERROR("\"DelMor\": model index %d refused", sharedDataIndex);
        return;
    }
    auto* scene = static_cast<_GDB_DELMOR_SCENE*>(qenSD_GetDelMorMeshAt(sharedDataIndex));
    // A null scene is let through and unbinds the object. One that is present must belong to a
    // model entry, since the cast above checks nothing.
    if (scene && (!scene->pEntry || scene->pEntry->type != GDB_TYPE_MBR)) {
        hlpERROR("\"DelMor\": shared data %d is no model scene, refused", sharedDataIndex);
        return;
    }
    qenOB_DELMORMESH_SetData(object, scene);
}

// Overwrites the cache pointer without freeing it, so an old block has to be released first, as
// ReallocCaches does. With no engine, no scene or no nodes the object stays without a cache.
void qenOBDM_AllocCaches(struct QEN_OBJECT_DELMORMESH* d) {
    if (!d->pScene || !qenEngine || d->pScene->NodeCount == 0) {
        return;
    }
    d->pNodeMatrixCache = static_cast<sMTHMATRIX43*>(
        memxAllocate(int(sizeof(sMTHMATRIX43)) * d->pScene->NodeCount, "node matrices", __FILE__,
                     __LINE__, qenEngine->pMemx));
    if (d->pNodeMatrixCache) {
        // The new block holds no matrices yet; marking them dirty makes the next use compute them.
        d->MatricesDirty = 1;
    }
}

void qenOBDM_FreeCaches(struct QEN_OBJECT_DELMORMESH* d) {
    if (d->pNodeMatrixCache) {
        void* block = d->pNodeMatrixCache;
        memxFree(block, qenEngine->pMemx);
        // The pointer in use is cleared only if it refers to the block just freed; it may point to
        // matrices held elsewhere.
        if (d->pNodeMatricesInUse == d->pNodeMatrixCache) {
            d->pNodeMatricesInUse = nullptr;
        }
        d->pNodeMatrixCache = nullptr;
    }
}

void qenOBDM_ReallocCaches(struct QEN_OBJECT_DELMORMESH* d) {
    // Old matrices are not carried over; the dirty mark set on allocation stands in for them.
    qenOBDM_FreeCaches(d);
    qenOBDM_AllocCaches(d);
}

// ---------------------------------------------------------------------------------------------
// Bounds

void TransformBound(const sMTHMATRIX43* m, MTH_VECTOR3* min, MTH_VECTOR3* max) {
    // Works on centre and half size instead of eight corners. Both are taken before min and max
    // are written, so the box can be transformed in place.
    const float c[3] = {(min->x + max->x) * 0.5f, (min->y + max->y) * 0.5f,
                        (min->z + max->z) * 0.5f};
    const float h[3] = {(max->x - min->x) * 0.5f, (max->y - min->y) * 0.5f,
                        (max->z - min->z) * 0.5f};
    float lo[3], hi[3];
    for (int j = 0; j < 3; ++j) {
        const float centre = c[0] * m->m[0][j] + c[1] * m->m[1][j] + c[2] * m->m[2][j] + m->m[3][j];
        // Absolute values add up the reach of each axis whatever its direction. Half sizes 1, 2, 0
        // under a quarter turn that sends x to y and y to -x give a reach of 2 in x and 1 in y.
        // Row 3 holds the translation and affects the centre alone.
        const float e = std::fabs(h[0] * m->m[0][j]) + std::fabs(h[1] * m->m[1][j]) +
                        std::fabs(h[2] * m->m[2][j]);
        lo[j] = centre - e;
        hi[j] = centre + e;
    }
    *min = {lo[0], lo[1], lo[2]};
    *max = {hi[0], hi[1], hi[2]};
}

void NodeBound(const sMTHMATRIX43* matrices, const _GDB_DELMOR_SCENE* scene, int node,
               MTH_VECTOR3* min, MTH_VECTOR3* max) {
    *min = scene->pNodes[node].BoxMin;
    *max = scene->pNodes[node].BoxMax;
    // min and max hold copies, so the scene's own box is untouched. The node index is not checked
    // and must lie within both the scene's nodes and the matrices.
    TransformBound(&matrices[node], min, max);
}

int32_t GetComoParentNodeIdx(const _GDB_DELMOR_MODEL* model, const GDB_COMO_NODE* node) {
    // A shape tied to a bone follows the node of that bone. A bone that is negative or past the
    // model's count falls back to the model's own node, which may be -1.
    if (node->Bone >= 0 && model->pBones && uint32_t(node->Bone) < model->BoneCount) {
        return model->pBones[node->Bone].Node;
    }
    return model->Node;
}

namespace {

sMTHMATRIX43 Identity() {
    sMTHMATRIX43 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

// A model on no node (node -1) lies at the object's own origin.
sMTHMATRIX43 NodeMatrixOr(const sMTHMATRIX43* matrices, const _GDB_DELMOR_SCENE* scene, int node) {
    // An index at or past the node count gets the identity as well, so the matrix array is not
    // read outside its range.
    return node >= 0 && node < scene->NodeCount ? matrices[node] : Identity();
}

} // namespace

void ComoGetNodeToQenObjectMatrix(sMTHMATRIX43* out, const _GDB_DELMOR_MODEL* model,
                                  struct QEN_OBJECT_DELMORMESH* data, const GDB_COMO_NODE* node) {
    // Returns without writing to out, so a caller that may pass null here must set the matrix
    // beforehand.
    if (!node || !data || !data->pScene) {
        return;
    }
    CDelMorManager worker;
    worker.SetScene(data);
    const sMTHMATRIX43* matrices = worker.FlattenAllNodesToQenSpace();
    *out = matrices ? NodeMatrixOr(matrices, data->pScene, GetComoParentNodeIdx(model, node))
                    : Identity();
}

void FindCOMOMinMax(struct QEN_OBJECT_DELMORMESH* data, int model, MTH_VECTOR3* min,
                    MTH_VECTOR3* max, const _GDB_DELMOR_MODEL* pModel,
                    const sMTHMATRIX43* matrices) {
    // Done before any test, so every early return leaves an empty box that can be merged without
    // effect.
    Invert(min, max);
    const _GDB_DELMOR_SCENE* scene = pModel ? pModel->pScene : nullptr;
    // Given object data, the scene and model come from it and pModel is replaced. Without data,
    // pModel and matrices must both be supplied, as ModelBound does; otherwise the box stays
    // empty.
    if (data) {
        scene = data->pScene;
        if (!scene || model < 0 || model >= scene->ModelCount) {
            return;
        }
        pModel = &scene->pModels[model];
    }
    if (!pModel || !pModel->pComoNodes || pModel->ComoNodeCount == 0) {
        return;
    }
    if (!matrices) {
        CDelMorManager worker;
        worker.SetScene(data);
        matrices = data ? worker.FlattenAllNodesToQenSpace() : nullptr;
        if (!matrices) {
            return;
        }
    }
    for (int i = 0; i < pModel->ComoNodeCount; ++i) {
        const GDB_COMO_NODE& c = pModel->pComoNodes[i];
        const int parent = GetComoParentNodeIdx(pModel, &c);
        const sMTHMATRIX43 n = scene ? NodeMatrixOr(matrices, scene, parent)
                                     : (parent >= 0 ? matrices[parent] : Identity());
        sMTHMATRIX43 r;
        mthQ_BuildMatrix43(&c.Rotation, &r);
        sMTHMATRIX43 a;
        // Joins the shape's own rotation with its node's matrix; the rows of the result spread a
        // box's sizes over the object's axes. The centre goes through the node matrix alone,
        // because Position is given relative to the node.
        mthMat43_MulMatF(&a, &r, &n);
        MTH_VECTOR3 centre = c.Position;
        mthMat43_ApplyV3(&n, &centre);
        float half[3];
        switch (c.Kind) {
            case GDB_COMO_BOX:
                for (int j = 0; j < 3; ++j) {
                    half[j] = std::fabs(c.Sizes[0] * a.m[0][j]) +
                              std::fabs(c.Sizes[1] * a.m[1][j]) + std::fabs(c.Sizes[2] * a.m[2][j]);
                }
                break;
            case GDB_COMO_SPHERE:
                half[0] = half[1] = half[2] = c.Sizes[0];
                break;
            case GDB_COMO_CYLINDER:
                // The larger of the two sizes is used on all three axes, regardless of the
                // rotation: sizes 1 and 4 reach 4 each way.
                half[0] = half[1] = half[2] = std::fmax(c.Sizes[0], c.Sizes[1]);
                break;
            default:
                // Moves on to the next shape, past the Widen below; an unknown kind has no half
                // sizes to add.
                continue;
        }
        Widen(min, max, {centre.x - half[0], centre.y - half[1], centre.z - half[2]},
              {centre.x + half[0], centre.y + half[1], centre.z + half[2]});
    }
}

void ModelBound(const sMTHMATRIX43* matrices, const _GDB_DELMOR_SCENE* scene, int model,
                MTH_VECTOR3* min, MTH_VECTOR3* max) {
    const _GDB_DELMOR_MODEL& m = scene->pModels[model];
    // A model with bones is bounded by the boxes of their nodes, so its box follows the pose, and
    // its shapes are added. One without bones uses its stored box, moved by its node.
    if (m.BoneCount && m.pBones) {
        Invert(min, max);
        for (uint32_t b = 0; b < m.BoneCount; ++b) {
            MTH_VECTOR3 lo, hi;
            NodeBound(matrices, scene, m.pBones[b].Node, &lo, &hi);
            Widen(min, max, lo, hi);
        }
        if (m.ComoNodeCount) {
            MTH_VECTOR3 lo, hi;
            // Null data makes the call use this model and the matrices already at hand instead of
            // flattening the nodes again.
            FindCOMOMinMax(nullptr, model, &lo, &hi, &m, matrices);
            Widen(min, max, lo, hi);
        }
        return;
    }
    *min = m.BoxMin;
    *max = m.BoxMax;
    const sMTHMATRIX43 n = NodeMatrixOr(matrices, scene, m.Node);
    TransformBound(&n, min, max);
}

void delmorMeshUpdateOBound(sQENOBJECT* object) {
    struct QEN_OBJECT_DELMORMESH* d = Data(object);
    // Costly work, so it is done only while the box is marked stale; callers may call this freely.
    if (!(d->BoundFlags & DELMOR_BOUND_OSTALE)) {
        return;
    }
    sQENBOUNDVOL& b = d->Bound;
    Invert(&b.OMin, &b.OMax);
    const _GDB_DELMOR_SCENE* scene = d->pScene;
    CDelMorManager worker;
    sMTHMATRIX43* loadBlock = nullptr;
    sMTHMATRIX43* cache = d->pNodeMatrixCache;
    const uint32_t dirty = d->MatricesDirty;
    if (scene && d->pNodeXForms && scene->NodeCount && strmReadingImage() && qenEngine) {
        // No per-frame memory while the level loads: a pool block, given back below.
        loadBlock = static_cast<sMTHMATRIX43*>(
            memxAllocate(int(sizeof(sMTHMATRIX43)) * scene->NodeCount, "load node matrices",
                         __FILE__, __LINE__, qenEngine->pMemx));
        if (loadBlock) {
            // The block stands in for the object's cache only during this call. It is marked dirty
            // so that it gets filled, and the old pointer and dirty state were saved above. If it
            // could not be allocated, the usual cache is used.
            d->pNodeMatrixCache = loadBlock;
            d->MatricesDirty = 1;
        }
    }
    worker.SetScene(d);
    const sMTHMATRIX43* matrices = worker.FlattenAllNodesToQenSpace();
    if (matrices && scene->ModelCount) {
        // A single active model gives the box alone. Otherwise every model whose mask bit is set
        // adds its own; models from 32 on are included as soon as any bit is set.
        if (d->ActiveModel >= 0 && d->ActiveModel < scene->ModelCount && !d->SeveralModels) {
            ModelBound(matrices, scene, d->ActiveModel, &b.OMin, &b.OMax);
        } else {
            for (int i = 0; i < scene->ModelCount; ++i) {
                if (d->ModelMask & MaskOf(i)) {
                    MTH_VECTOR3 lo, hi;
                    ModelBound(matrices, scene, i, &lo, &hi);
                    Widen(&b.OMin, &b.OMax, lo, hi);
                }
            }
        }
    }
    if (loadBlock) {
        // Every pointer goes back to the old cache before the block is freed, so none is left on
        // dead memory. The old dirty state returns too, because the cache itself was not filled
        // here.
        d->pNodeMatrixCache = cache;
        d->MatricesDirty = dirty;
        d->MatricesDirtyCopy = uint8_t(dirty);
        d->pNodeMatricesInUse = cache;
        void* block = loadBlock;
        memxFree(block, qenEngine->pMemx);
    }
    // Cleared even if there was no scene or no matrices; the object box then stays empty, with its
    // minimum above its maximum.
    d->BoundFlags &= uint8_t(~DELMOR_BOUND_OSTALE);
}

sQENBOUNDVOL* delmorMeshUpdateWBound(sQENOBJECT* object) {
    sQENBOUNDVOL& b = Data(object)->Bound;
    b.WMin = b.OMin;
    b.WMax = b.OMax;
    // A box around nothing stays one in the world rather than growing to cover it all.
    if (b.OMin.x <= b.OMax.x) {
        // Testing x alone is enough, since an empty box is inverted on all three axes at once.
        TransformBound(&Data(object)->XForm.Ref, &b.WMin, &b.WMax);
    }
    b.WCenter = {(b.WMin.x + b.WMax.x) * 0.5f, (b.WMin.y + b.WMax.y) * 0.5f,
                 (b.WMin.z + b.WMax.z) * 0.5f};
    const float dx = b.WCenter.x - b.WMin.x, dy = b.WCenter.y - b.WMin.y,
                dz = b.WCenter.z - b.WMin.z;
    // Half the diagonal, the distance from the centre to a corner: half sizes 1, 2 and 2 give 3.
    b.WRadius = std::sqrt(dx * dx + dy * dy + dz * dz);
    return &b;
}
