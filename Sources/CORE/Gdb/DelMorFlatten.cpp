// Node flattening and skin matrices of model objects: node matrices in object space, and the
// skin matrix table (four matrices per bone) in the scratchpad, from flatten steps or bone by
// bone.

#include <algorithm>
#include <cstring>

#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorRead.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"

// Factor applied to the inverse bind matrices of the nodes isCheatHeadNode names; 1.0 leaves them
// as loaded.
float gCheatHeadSize = 1.0f;

namespace {

constexpr uint32_t kScratchpad = 0x70000000u;
// FlattenSkin maps node to bone only for node indices below this; a bone whose parent node lies
// beyond it follows the identity instead.
constexpr int kNodeBoneTable = 256;

sMTHMATRIX43* skinTable() {
    return hostPtr<sMTHMATRIX43>(kScratchpad);
}

sMTHMATRIX43 identity() {
    sMTHMATRIX43 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

sMTHMATRIX43 localMatrix(const sMTHQUAT& q, const MTH_VECTOR3& t) {
    sMTHMATRIX43 m;
    mthQ_BuildMatrix43(&q, &m);
    m.m[3][0] = t.x;
    m.m[3][1] = t.y;
    m.m[3][2] = t.z;
    return m;
}

// Call sites put the child on the left and the parent on the right, matching translations kept in
// row 3. The result is built in a local, so a table entry can be both operand and target.
sMTHMATRIX43 product(const sMTHMATRIX43& a, const sMTHMATRIX43& b) {
    sMTHMATRIX43 out;
    mthMat43_MulMatF(&out, &a, &b);
    return out;
}

// A bone's transform blended between its node's rest pose and its animated pose.
sMTHMATRIX43 boneLocal(const _GDB_DELMOR_SCENE* scene, const sDELMORNODEXFORM* xforms, int node,
                       float weight) {
    const sDELMORNODEXFORM& x = xforms[node];
    // Weight 0 is a marker for the full animated pose, not the rest end of the blend. Other
    // weights move from rest towards animated: with rest x 4, animated x 8 and weight 0.25, x
    // becomes 0.75 * 4 + 0.25 * 8 = 5.
    if (weight == 0.0f) {
        return localMatrix(x.Rotation, x.Translation);
    }
    const _GDB_DELMOR_SCENENODE& rest = scene->pNodes[node];
    sMTHQUAT q;
    mthQ_Slerp(&q, weight, 0, &rest.Rotation, &x.Rotation);
    const float r = 1.0f - weight;
    const MTH_VECTOR3 t{r * rest.Translation.x + weight * x.Translation.x,
                        r * rest.Translation.y + weight * x.Translation.y,
                        r * rest.Translation.z + weight * x.Translation.z};
    return localMatrix(q, t);
}

sMTHMATRIX43 inverseBind(const _GDB_DELMOR_SCENE* scene, const GDB_DELMOR_SKINNODE& bone,
                         bool head) {
    sMTHMATRIX43 b = localMatrix(bone.InvBindRotation, bone.InvBindTranslation);
    if (head && isCheatHeadNode(scene->pNodes[bone.Node].Id)) {
        // Every element is scaled, the translation row included, so the vertices grow about the
        // bone's own origin rather than the model's.
        for (auto& row : b.m) {
            for (float& v : row) {
                v *= gCheatHeadSize;
            }
        }
    }
    return b;
}

} // namespace

// Returns the factor it replaces, so a caller can put it back later.
float SetHeadsSizeCheat(float factor) {
    const float previous = gCheatHeadSize;
    gCheatHeadSize = factor;
    return previous;
}

bool isCheatHeadNode(uint32_t id) {
    return id == 0x977D38EC || id == 0xA213DD1E || id == 0xB144B5E0 || id == 0x38617D05;
}

// Lists the matrices a model's skin needs, one step each, for NewFlattenSkin to replay. Once the
// model has steps, further calls do nothing. On a failure the model keeps no steps, and
// FlattenSkin then goes bone by bone.
void PrepareFlattenSkinSteps(_GDB_DELMOR_MODEL* model, sMEMX* pool) {
    if (!model || model->pFlattenSteps || !model->pBones || model->BoneCount == 0) {
        return;
    }
    const uint32_t count = model->BoneCount;
    if (count > uint32_t(DELMOR_MAX_SKIN_BONES)) {
        hlpERROR("\"Skin\": %u bones, at most %d fit the skin table; no flatten steps", count,
                 DELMOR_MAX_SKIN_BONES);
        return;
    }
    GDB_DELMOR_FLATTENSTEP steps[DELMOR_MAX_FLATTEN_STEPS];
    int n = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const GDB_DELMOR_SKINNODE& bone = model->pBones[j];
        // A parent outside the bone list is redirected to the identity entry just past the last
        // bone. With 10 bones, parent 3 gives source 12 and parent 0xFFFF gives source 40.
        const uint16_t parent = uint16_t(4 * (bone.Parent < count ? bone.Parent : count));
        for (uint32_t k = 0; k < 4; ++k) {
            // Matrix 0 is emitted even when its use bit is clear, because child bones and the
            // bone's partial matrices build on it.
            if (k > 0 && !(bone.UseFlags & (1u << k))) {
                continue;
            }
            if (n == DELMOR_MAX_FLATTEN_STEPS) {
                hlpERROR("\"Skin\": more than %d flatten steps; no flatten steps",
                         DELMOR_MAX_FLATTEN_STEPS);
                return;
            }
            // Bones keep their order and matrix 0 comes first within each bone. NewFlattenSkin
            // depends on both: a parent's matrix has to be built before its children read it, and
            // weight 0 announces a new bone.
            steps[n++] = {uint16_t(4 * j + k), parent, k ? bone.PartialWeights[k - 1] : 0.0f};
        }
    }
    // The steps are gathered on the stack first, so the pool is asked for the exact size and only
    // after the limits have been passed.
    auto* block = static_cast<GDB_DELMOR_FLATTENSTEP*>(
        delmor::allocate(pool, uint64_t(n) * sizeof(GDB_DELMOR_FLATTENSTEP), "flatten steps"));
    if (!block) {
        return;
    }
    std::memcpy(block, steps, size_t(n) * sizeof(GDB_DELMOR_FLATTENSTEP));
    model->pFlattenSteps = block;
    model->FlattenStepCount = uint32_t(n);
}

// Returns one object-space matrix per node, rebuilt only when there is no cache or the pose is
// marked dirty. The argument is ignored. Null means no mesh, scene or node transforms, or no frame
// memory.
sMTHMATRIX43* CDelMorManager::FlattenAllNodesToQenSpace(sMTHMATRIX43*) {
    struct QEN_OBJECT_DELMORMESH* m = pMesh;
    if (!m || !pScene || !xforms()) {
        return nullptr;
    }
    sMTHMATRIX43* out = m->pNodeMatrixCache;
    if (out && !m->MatricesDirty) {
        return out;
    }
    // Without a cache the matrices are rebuilt into per-frame memory on every request: the
    // block of an earlier request may belong to a frame already recycled.
    if (!out) {
        out = static_cast<sMTHMATRIX43*>(memFrame_Alloc(pScene->NodeCount * sizeof(sMTHMATRIX43)));
        if (!out) {
            return nullptr;
        }
        // Records which frame the block belongs to, since per-frame memory does not outlive its
        // frame.
        m->FrameBlockFrame = memFrame_GetFrameID();
    }
    const sDELMORNODEXFORM* x = xforms();
    for (int n = 0; n < pScene->NodeCount; ++n) {
        const sMTHMATRIX43 local = localMatrix(x[n].Rotation, x[n].Translation);
        const int parent = pScene->pNodes[n].Parent;
        // Only a parent with a lower index has been written in this pass; a node with any other
        // parent value is treated as a root.
        out[n] = parent >= 0 && parent < n ? product(local, out[parent]) : local;
    }
    m->MatricesDirty = 0;
    m->MatricesDirtyCopy = 0;
    m->pNodeMatricesInUse = out;
    return out;
}

sMTHMATRIX43* CDelMorManager::NodeFlattenLocalMatrix(int node) {
    if (!pScene || node < 0 || node >= pScene->NodeCount) {
        return nullptr;
    }
    sMTHMATRIX43* matrices = FlattenAllNodesToQenSpace();
    return matrices ? &matrices[node] : nullptr;
}

// Takes the node's object-space matrix on through the mesh's own transform. A false return leaves
// out untouched.
bool CDelMorManager::NodeFlattenMatrix(int node, sMTHMATRIX43* out) {
    const sMTHMATRIX43* local = NodeFlattenLocalMatrix(node);
    if (!local) {
        return false;
    }
    *out = product(*local, pMesh->XForm.Ref);
    return true;
}

namespace {

// The model whose skin table may be built: bound worker, model in range, bones that fit the
// scratchpad, bone nodes inside the scene.
const _GDB_DELMOR_MODEL* skinModel(const CDelMorManager& w, int model, bool* noBones) {
    *noBones = false;
    if (!w.pMesh || !w.pScene || !w.pMesh->pNodeXForms || model < 0 ||
        model >= w.pScene->ModelCount) {
        return nullptr;
    }
    const _GDB_DELMOR_MODEL* m = &w.pScene->pModels[model];
    // A model without bones counts as success with nothing to build: both callers return true and
    // leave SkinMatrices alone.
    if (m->BoneCount == 0) {
        *noBones = true;
        return m;
    }
    if (!m->pBones || m->BoneCount > uint32_t(DELMOR_MAX_SKIN_BONES)) {
        return nullptr;
    }
    // Node indices are checked once here because the builders index pNodes and the transforms with
    // them unchecked.
    for (uint32_t j = 0; j < m->BoneCount; ++j) {
        if (m->pBones[j].Node < 0 || m->pBones[j].Node >= w.pScene->NodeCount) {
            return nullptr;
        }
    }
    return m;
}

} // namespace

// Replays the prepared steps in two passes: first the object-space pose of each matrix, then the
// inverse bind in front of it. They cannot be merged, since children need their parent's matrix
// without its inverse bind. Here partial also decides whether the head scale applies.
bool CDelMorManager::NewFlattenSkin(int model, bool partial) {
    bool noBones;
    const _GDB_DELMOR_MODEL* m = skinModel(*this, model, &noBones);
    if (!m || noBones) {
        return m != nullptr;
    }
    if (!m->pFlattenSteps) {
        return false;
    }
    sMTHMATRIX43* table = skinTable();
    // Each build uses the same scratchpad address, so the table holds only until the next skin is
    // flattened.
    SkinMatrices = kScratchpad;
    const uint32_t root = 4 * m->BoneCount;
    table[root] = identity();
    const auto* x = static_cast<const sDELMORNODEXFORM*>(pMesh->pNodeXForms);
    const GDB_DELMOR_FLATTENSTEP* steps = m->pFlattenSteps;
    const uint32_t count = m->FlattenStepCount;
    for (uint32_t i = 0; i < count; ++i) {
        const GDB_DELMOR_FLATTENSTEP& s = steps[i];
        // Without partial matrices the weighted steps are skipped here and filled by copying
        // below. No step reads a skipped entry, as sources are multiples of 4.
        if (!partial && s.Weight != 0.0f) {
            continue;
        }
        const sMTHMATRIX43 local =
            boneLocal(pScene, x, m->pBones[s.Destination / 4].Node, s.Weight);
        // The identity parent adds nothing; copying keeps the table equal to the bone path.
        table[s.Destination] = s.Source == root ? local : product(local, table[s.Source]);
    }
    // Carries the current bone's inverse bind from its weight 0 step to the partial steps that
    // follow.
    sMTHMATRIX43 b = identity();
    for (uint32_t i = 0; i < count; ++i) {
        const GDB_DELMOR_FLATTENSTEP& s = steps[i];
        if (s.Weight == 0.0f) {
            b = inverseBind(pScene, m->pBones[s.Destination / 4], partial);
            table[s.Destination] = product(b, table[s.Destination]);
        } else if (partial) {
            table[s.Destination] = product(b, table[s.Destination]);
        } else {
            // Clearing the low two bits finds the bone's main matrix, already final at this point:
            // destination 14 copies entry 12.
            table[s.Destination] = table[s.Destination & ~3u];
        }
    }
    return true;
}

// Builds the same table from the bone list when the model has no steps. Unlike the step path it
// honours the animation level of detail, leaving out bones whose node needs a higher level than
// the mesh has.
bool CDelMorManager::FlattenSkin(int model, bool partial) {
    bool noBones;
    const _GDB_DELMOR_MODEL* m = skinModel(*this, model, &noBones);
    if (!m || noBones) {
        return m != nullptr;
    }
    if (m->pFlattenSteps) {
        return NewFlattenSkin(model, partial);
    }
    sMTHMATRIX43* table = skinTable();
    SkinMatrices = kScratchpad;
    const uint32_t count = m->BoneCount;
    table[4 * count] = identity();
    const auto* x = static_cast<const sDELMORNODEXFORM*>(pMesh->pNodeXForms);
    int16_t nodeBone[kNodeBoneTable];
    std::fill(nodeBone, nodeBone + kNodeBoneTable, int16_t(-1));
    bool computed[DELMOR_MAX_SKIN_BONES] = {};

    for (uint32_t j = 0; j < count; ++j) {
        const GDB_DELMOR_SKINNODE& bone = m->pBones[j];
        const int n = bone.Node;
        if (n < kNodeBoneTable) {
            nodeBone[n] = int16_t(j);
        }
        // The bone is still entered in nodeBone above, so that bones below it can find it; its own
        // matrices are filled in the second pass.
        if (pMesh->AnimLod < pScene->pNodes[n].AnimLod) {
            continue;
        }
        computed[j] = true;
        table[4 * j] = boneLocal(pScene, x, n, 0.0f);
        for (uint32_t k = 1; partial && k < 4; ++k) {
            if (bone.UseFlags & (1u << k)) {
                table[4 * j + k] = boneLocal(pScene, x, n, bone.PartialWeights[k - 1]);
            }
        }
        // Bones are handled in order, so only a lower-numbered bone can serve as parent. For any
        // other value the local matrix already stands as the object-space one.
        if (bone.Parent < j) {
            const sMTHMATRIX43 parent = table[4 * bone.Parent];
            table[4 * j] = product(table[4 * j], parent);
            for (uint32_t k = 1; partial && k < 4; ++k) {
                if (bone.UseFlags & (1u << k)) {
                    table[4 * j + k] = product(table[4 * j + k], parent);
                }
            }
        }
    }

    // The second pass puts the inverse binds in front, after the children have taken their
    // parents' plain matrices.
    for (uint32_t j = 0; j < count; ++j) {
        const GDB_DELMOR_SKINNODE& bone = m->pBones[j];
        // No vertex matrix of this bone is in use; its entry mattered only as a parent in the
        // first pass.
        if ((bone.UseFlags & 0xF) == 0) {
            continue;
        }
        if (!computed[j]) {
            // Follows the bone of its node's parent; a parent node without a bone of this
            // model follows the identity.
            const int parentNode = pScene->pNodes[bone.Node].Parent;
            const int b =
                parentNode >= 0 && parentNode < kNodeBoneTable ? nodeBone[parentNode] : -1;
            // A used parent bone with a lower index already has its inverse bind applied, so
            // copying its matrix moves this bone's vertices rigidly with the parent. A chain of
            // left-out bones hands the same matrix down.
            const sMTHMATRIX43 follow = b >= 0 ? table[4 * b] : identity();
            for (uint32_t k = 0; k < 4; ++k) {
                table[4 * j + k] = follow;
            }
            continue;
        }
        const sMTHMATRIX43 b = inverseBind(pScene, bone, true);
        if (!partial || (bone.UseFlags & 1)) {
            table[4 * j] = product(b, table[4 * j]);
        }
        for (uint32_t k = 1; k < 4; ++k) {
            if (!partial) {
                // All four entries become the full pose, so whichever one a vertex names gives
                // unblended skinning.
                table[4 * j + k] = table[4 * j];
            } else if (bone.UseFlags & (1u << k)) {
                table[4 * j + k] = product(b, table[4 * j + k]);
            }
        }
    }
    return true;
}
