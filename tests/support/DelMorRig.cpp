/*
 * Collects nodes, models, bones, collision nodes and materials in growing lists, then links them
 * into one scene record through raw pointers. Adders return the index that later calls take, so a
 * node must exist before a bone names it, and a model before its bones, collision nodes or boxes.
 * finish() must follow the last addition, since a list that grows may move its storage and leave
 * the scene's pointers stale. bindTo() gives an object transforms made from the same nodes, and
 * the rig must outlive whatever uses either.
 */
#include "support/DelMorRig.h"

#include "CORE/BLib/Mth.h"

int DelMorRig::node(uint32_t id, int parent, MTH_VECTOR3 t, sMTHQUAT q) {
    _GDB_DELMOR_SCENENODE n{};
    n.Id = id;
    n.Parent = parent;
    n.BoxMin = {-1, -1, -1};
    n.BoxMax = {1, 1, 1};
    n.Rotation = q;
    n.Translation = t;
    nodes_.push_back(n);
    return int(nodes_.size()) - 1;
}

int DelMorRig::model(uint32_t id, int node, float switchDistance, bool drawable) {
    _GDB_DELMOR_MODEL m{};
    m.Id = id;
    m.Node = node;
    m.SwitchDistance = switchDistance;
    m.RenderData.TriangleCount = drawable ? 1 : 0;
    m.BoxMin = {-1, -1, -1};
    m.BoxMax = {1, 1, 1};
    models_.push_back(m);
    // One empty list per model goes into each of the three, so that index i means the same model
    // in all of them; finish() pairs them by that index.
    bones_.emplace_back();
    comos_.emplace_back();
    trees_.emplace_back();
    return int(models_.size()) - 1;
}

int DelMorRig::bone(int model, int node, uint32_t parent, uint32_t useFlags, float w1, float w2,
                    float w3) {
    GDB_DELMOR_SKINNODE b{};
    // The id is copied at this moment, so a later change through nodeAt() does not reach the bone.
    b.Id = nodes_[size_t(node)].Id;
    b.Node = node;
    b.UseFlags = useFlags;
    b.PartialWeights[0] = w1;
    b.PartialWeights[1] = w2;
    b.PartialWeights[2] = w3;
    b.InvBindRotation = {0, 0, 0, 1};
    b.Parent = parent;
    bones_[size_t(model)].push_back(b);
    return int(bones_[size_t(model)].size()) - 1;
}

int DelMorRig::como(int model, uint32_t kind, MTH_VECTOR3 position, float s0, float s1, float s2,
                    int bone, sMTHQUAT q) {
    GDB_COMO_NODE c{};
    c.Rotation = q;
    c.Position = position;
    c.Bone = bone;
    // A negative index means no bone and gives id 0; any other must name a bone already added to
    // this same model.
    c.BoneId = bone >= 0 ? bones_[size_t(model)][size_t(bone)].Id : 0;
    c.Kind = kind;
    c.Sizes[0] = s0;
    c.Sizes[1] = s1;
    c.Sizes[2] = s2;
    comos_[size_t(model)].push_back(c);
    return int(comos_[size_t(model)].size()) - 1;
}

void DelMorRig::tree(int model, const std::vector<CDelMorObb>& boxes) {
    trees_[size_t(model)] = boxes;
}

int DelMorRig::material(uint32_t id) {
    _GDB_DELMOR_MATERIAL m{};
    m.Word0 = id;
    materials_.push_back(m);
    return int(materials_.size()) - 1;
}

_GDB_DELMOR_SCENE* DelMorRig::finish() {
    for (size_t i = 0; i < models_.size(); ++i) {
        _GDB_DELMOR_MODEL& m = models_[i];
        m.pScene = &scene_;
        // An empty list is given as a null pointer with count 0.
        m.pBones = bones_[i].empty() ? nullptr : bones_[i].data();
        m.BoneCount = uint32_t(bones_[i].size());
        m.pComoNodes = comos_[i].empty() ? nullptr : comos_[i].data();
        m.ComoNodeCount = uint16_t(comos_[i].size());
        m.pObbs = trees_[i].empty() ? nullptr : trees_[i].data();
        m.ObbCount = uint32_t(trees_[i].size());
        if (m.pObbs) {
            m.Flags |= GDB_DELMOR_MODEL_OBBTREE;
        }
    }
    scene_.pEntry = &entry_;
    scene_.pNodes = nodes_.data();
    scene_.NodeCount = uint16_t(nodes_.size());
    scene_.pModels = models_.data();
    scene_.ModelCount = uint16_t(models_.size());
    scene_.pMaterials = materials_.data();
    scene_.MaterialCount = uint16_t(materials_.size());
    entry_.data = &scene_;
    return &scene_;
}

void DelMorRig::bindTo(struct QEN_OBJECT_DELMORMESH* d) {
    xforms.assign(nodes_.size(), sDELMORNODEXFORM{});
    // The weights are counted before any pointer is taken, because pMorphWeights points into
    // weights_ and resizing could move it. With nodes of 2, 0 and 3 targets, five zeros are
    // allocated and the pointers are offset 0, null and offset 2.
    size_t morphs = 0;
    for (const auto& n : nodes_) {
        morphs += n.MorphTargetCount;
    }
    weights_.assign(morphs, 0.0f);
    size_t run = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        xforms[i].Rotation = nodes_[i].Rotation;
        xforms[i].Translation = nodes_[i].Translation;
        xforms[i].Flags = DELMOR_XFORM_RESETTABLE | DELMOR_XFORM_ANIMATED;
        xforms[i].pMorphWeights = nodes_[i].MorphTargetCount ? weights_.data() + run : nullptr;
        run += nodes_[i].MorphTargetCount;
    }
    d->pScene = &scene_;
    d->pNodeXForms = xforms.data();
    matrices.assign(nodes_.size(), sMTHMATRIX43{});
    d->pNodeMatrixCache = matrices.data();
    // The cache holds only zeros here, so it is marked as not yet computed.
    d->MatricesDirty = 1;
    d->AnimLod = DELMOR_ANIMLOD_ALL;
    // Two zeros on the diagonal are taken as a transform that was not filled in; one that a test
    // has already set is kept.
    if (d->XForm.Ref.m[0][0] == 0 && d->XForm.Ref.m[1][1] == 0) {
        mthX_BuildUnit(&d->XForm);
    }
}
