#pragma once
// Model scenes built in memory for tests: nodes, models with bones and collision nodes, and
// materials, held by the rig, with the scene record pointing at them once finished.
//
//   DelMorRig rig;
//   int root = rig.node(0x10, -1, {0, 0, 1});
//   int m = rig.model(0x90, root);
//   rig.bone(m, root, 255, 0x1);
//   _GDB_DELMOR_SCENE* s = rig.finish();
//
// Node transforms for an object that is not bound through the engine: rig.bindTo(&record).

#include <cstdint>
#include <deque>
#include <vector>

#include "CORE/Anm/DelMorManager.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"

class DelMorRig {
public:
    DelMorRig() { scene_.DefaultModel = -1; }
    // A node of unit box around its origin; returns its index.
    int node(uint32_t id, int parent, MTH_VECTOR3 t, sMTHQUAT q = {0, 0, 0, 1});
    // A drawable model of level-of-detail distance 0 hanging on a node; returns its index.
    int model(uint32_t id, int node, float switchDistance = 0.0f, bool drawable = true);
    // A bone of the model on a scene node; weights of the influence kinds 1, 2, 3.
    int bone(int model, int node, uint32_t parent, uint32_t useFlags, float w1 = 0.5f,
             float w2 = 0.25f, float w3 = 0.75f);
    int como(int model, uint32_t kind, MTH_VECTOR3 position, float s0, float s1 = 0, float s2 = 0,
             int bone = -1, sMTHQUAT q = {0, 0, 0, 1});
    int material(uint32_t id);
    // An oriented-box tree for the model (node 0 is the root).
    void tree(int model, const std::vector<CDelMorObb>& boxes);

    _GDB_DELMOR_SCENE* finish();
    _GDB_DELMOR_SCENE* scene() { return &scene_; }
    _GDB_DELMOR_SCENENODE& nodeAt(int i) { return nodes_[size_t(i)]; }
    _GDB_DELMOR_MODEL& modelAt(int i) { return models_[size_t(i)]; }
    GDB_DELMOR_SKINNODE& boneAt(int m, int b) { return bones_[size_t(m)][size_t(b)]; }

    // Gives a model record the rig's node transforms (rest pose), morph weights and matrix cache
    // directly.
    void bindTo(struct QEN_OBJECT_DELMORMESH* data);
    std::vector<sDELMORNODEXFORM> xforms;
    std::vector<sMTHMATRIX43> matrices; // the record's node matrix cache

private:
    std::vector<_GDB_DELMOR_SCENENODE> nodes_;
    std::vector<_GDB_DELMOR_MODEL> models_;
    std::deque<std::vector<GDB_DELMOR_SKINNODE>> bones_;
    std::deque<std::vector<GDB_COMO_NODE>> comos_;
    std::deque<std::vector<CDelMorObb>> trees_;
    std::vector<_GDB_DELMOR_MATERIAL> materials_;
    std::vector<float> weights_;
    sGDBENTRIE entry_{0, GDB_TYPE_MBR, 1, nullptr};
    _GDB_DELMOR_SCENE scene_{};
};
