// Model node queries and settings: element ids, node and collision-node matrices and
// positions, materials, morph weights, animation depth, partial influences, and the script
// services' node queries.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CORE/BLib/Hash.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "DelMorModelFixture.h"
#include "support/TraceRecorder.h"

namespace {

// Binds a small two-node model to an object before each test, then checks what queries and
// settings by id, index or material hash return and what they leave untouched. The quarter turn
// takes the child's (2, 0, 0) to (0, 2, 0) and the root adds (0, 0, 1), so the child is at (0, 2,
// 1) in Qen space and, with the object's position, at (10, 2, 1) in the world. Tests needing
// collision nodes or materials build a rig of their own. The rig is a member because the object
// keeps a pointer to its scene.
class NodesTest : public ModelTest {
protected:
    // Root node 0x10 at (0, 0, 1) turned a quarter about z, its child 0x20 at (2, 0, 0), and a
    // skinned model on the root whose bone 1 sits on the child; the object stands at
    // (10, 0, 0).
    void SetUp() override {
        // An override replaces the base set-up, so it has to be called by hand, and before Make.
        ModelTest::SetUp();
        root_ = rig_.node(0x10, -1, {0, 0, 1}, turn(2, kQuarter));
        child_ = rig_.node(0x20, root_, {2, 0, 0});
        // Set before Make, because binding the scene is what lays out the morph weights of each
        // node.
        rig_.nodeAt(child_).MorphTargetCount = 4;
        // The model hangs on the child node, which makes the child the reference point in the
        // partial influence test; its bones sit on the root and the child.
        model_ = rig_.model(0x90, child_);
        rig_.bone(model_, root_, 255, 1);
        rig_.bone(model_, child_, 0, 1);
        rig_.finish();
        o_ = Make(rig_.scene());
        MTH_VECTOR3 at{10, 0, 0};
        o_->pVTable->SetPosition(o_, &at);
    }
    DelMorRig rig_;
    int root_ = 0, child_ = 0, model_ = 0;
    sQENOBJECT* o_ = nullptr;
};

TEST_F(NodesTest, ElementIdIsTheNameHashedWithFourSeeds) {
    // An empty name gives 0, an id for which the element lookups below return null.
    EXPECT_EQ(qenOB_DELMORMESH_NameToElementID(""), 0u);
    const char* name = "CutsceneCam01";
    // The seed 0 hash lands in the top byte and seed 3 in the lowest; 13 is the length of the
    // name. The cast comes before the shift because a byte of 128 or more moved up by 24 would not
    // fit a signed int.
    const uint32_t want = uint32_t(ByteHash(name, 13, 0)) << 24 |
                          uint32_t(ByteHash(name, 13, 1)) << 16 |
                          uint32_t(ByteHash(name, 13, 2)) << 8 | ByteHash(name, 13, 3);
    EXPECT_EQ(qenOB_DELMORMESH_NameToElementID(name), want);
}

TEST_F(NodesTest, NodeMatricesAndPositionsByNodeId) {
    struct QEN_OBJECT_DELMORMESH* d = Rec(o_);
    // The result is the node's index in the scene and not its id, with -1 for an id the scene
    // lacks.
    EXPECT_EQ(qenOB_DELMORMESH_GetNodeFromId(o_, 0x20), child_);
    EXPECT_EQ(qenOB_DELMORMESH_GetNodeFromId(o_, 0x30), -1);
    MTH_VECTOR3 p{7, 7, 7};
    ASSERT_TRUE(d->GetNodeQenSpacePosition(0x20, &p));
    EXPECT_V3(p, 0, 2, 1);
    ASSERT_TRUE(d->GetNodeWorldPosition(0x20, &p));
    EXPECT_V3(p, 10, 2, 1);
    sMTHMATRIX43 m{};
    ASSERT_TRUE(d->GetNodeWorldMatrix(0x10, &m));
    // Rows 0 to 2 are the turned axes and row 3 the translation: the quarter turn sends x to (0,
    // 1, 0), and the 10 is the object's position, which the Qen space matrix leaves out.
    EXPECT_V3((MTH_VECTOR3{m.m[0][0], m.m[0][1], m.m[3][0]}), 0, 1, 10);
    ASSERT_TRUE(d->GetNodeQenSpaceMatrix(0x10, &m));
    EXPECT_NEAR(m.m[3][0], 0, 1e-6f);

    // Marker values show that a failed query returns false and writes nothing into the caller's
    // variable.
    p = {7, 7, 7};
    m.m[0][0] = 5;
    EXPECT_FALSE(d->GetNodeWorldPosition(0x30, &p));
    EXPECT_FALSE(d->GetNodeWorldMatrix(0x30, &m));
    EXPECT_FALSE(d->GetNodeQenSpacePosition(0x30, &p));
    EXPECT_V3(p, 7, 7, 7);
    EXPECT_EQ(m.m[0][0], 5.0f);

    const sMTHMATRIX43 e = qenOB_DELMORMESH_GetElementMatrix(o_, 0x20);
    EXPECT_V3((MTH_VECTOR3{e.m[3][0], e.m[3][1], e.m[3][2]}), 0, 2, 1);
    const sMTHMATRIX43 none = qenOB_DELMORMESH_GetElementMatrix(o_, 0x30);
    // This function returns its matrix by value and has no way to report failure, so an unknown id
    // gives the identity, which looks like a node at the origin.
    const sMTHMATRIX43 unit{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    EXPECT_EQ(std::memcmp(&none, &unit, sizeof unit), 0);
    EXPECT_EQ(qenOB_DELMORMESH_GetElementNode(o_, 0), nullptr);
    EXPECT_EQ(qenOB_DELMORMESH_GetElementXFormPtr(o_, 0), nullptr);
}

TEST_F(NodesTest, ScriptNodeQueriesAnswerFromTheModel) {
    cVSESERVICES services;
    MTH_VECTOR3 p{};
    sMTHMATRIX43 m{};
    // The third argument picks the answer: 0 world position, 1 world matrix, 2 Qen space position,
    // 3 Qen space matrix. The caller's buffer must match, a vector for the even ones and a matrix
    // for the odd ones.
    EXPECT_EQ(services.NodeQuery(o_, 0x20, 0, &p), 1);
    EXPECT_V3(p, 10, 2, 1);
    EXPECT_EQ(services.NodeQuery(o_, 0x20, 2, &p), 1);
    EXPECT_V3(p, 0, 2, 1);
    EXPECT_EQ(services.NodeQuery(o_, 0x10, 1, &m), 1);
    EXPECT_EQ(m.m[3][0], 10.0f);
    EXPECT_EQ(services.NodeQuery(o_, 0x20, 3, &m), 1);
    EXPECT_EQ(m.m[3][1], 2.0f);
    EXPECT_EQ(services.NodeQuery(o_, 0x30, 0, &p), 0);
    // An object of another type gets 0 as an unknown id does, but with a trace.
    sQENOBJECT* node = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
    TraceRecorder trace;
    EXPECT_EQ(services.NodeQuery(node, 0x20, 0, &p), 0);
    EXPECT_TRUE(trace.contains("refused"));
}

TEST_F(NodesTest, CollisionNodePositions) {
    DelMorRig rig;
    int root = rig.node(0x10, -1, {0, 0, 1}, turn(2, kQuarter));
    int m = rig.model(0x90, root);
    int bone = rig.bone(m, rig.node(0x20, root, {2, 0, 0}), 255, 1);
    rig.como(m, GDB_COMO_SPHERE, {1, 0, 0}, 1.0f);                // on the model's node
    rig.como(m, GDB_COMO_BOX, {0, 0, 3}, 1.0f, 1.0f, 1.0f, bone); // on the bone's node
    rig.como(m, 7, {5, 5, 5}, 1.0f);                              // an unknown kind
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    MTH_VECTOR3 at{10, 0, 0};
    o->pVTable->SetPosition(o, &at);
    MTH_VECTOR3 p{};
    ASSERT_TRUE(qenOB_DELMORMESH_GetNodeCOMO_Position(o, 0, m, &p));
    // (1, 0, 0) turns to (0, 1, 0), then the root adds (0, 0, 1) and the object (10, 0, 0).
    EXPECT_V3(p, 10, 1, 1);
    ASSERT_TRUE(qenOB_DELMORMESH_GetNodeCOMO_Position(o, 1, m, &p));
    EXPECT_V3(p, 10, 2, 4);
    // The skin variant takes the model before the collision node, the reverse of the call above,
    // and leaves out the object's position.
    ASSERT_TRUE(qenOB_DELMORMESH_GetNodeCOMO_SkinPosition(o, m, 1, &p));
    EXPECT_V3(p, 0, 2, 4);
    p = {7, 7, 7};
    // An unknown kind counts as found yet writes no position, so true alone does not mean that p
    // was filled.
    EXPECT_TRUE(qenOB_DELMORMESH_GetNodeCOMO_Position(o, 2, m, &p));
    EXPECT_V3(p, 7, 7, 7);

    sQENOBJECT* node = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
    struct Case {
        sQENOBJECT* object;
        int como, model;
    };
    // In turn: an object that is no model, a model below and past the range, and a collision node
    // past and below the range.
    for (const Case& c :
         {Case{node, 0, 0}, Case{o, 0, -1}, Case{o, 0, 1}, Case{o, 3, 0}, Case{o, -1, 0}}) {
        SCOPED_TRACE(std::to_string(c.como) + " " + std::to_string(c.model));
        EXPECT_FALSE(qenOB_DELMORMESH_GetNodeCOMO_Position(c.object, c.como, c.model, &p));
        EXPECT_FALSE(qenOB_DELMORMESH_GetNodeCOMO_SkinPosition(c.object, c.model, c.como, &p));
    }
    EXPECT_V3(p, 7, 7, 7);
}

TEST_F(NodesTest, MaterialSlots) {
    DelMorRig rig;
    rig.model(1, rig.node(1, -1, {}));
    rig.material(0xA), rig.material(0xB), rig.material(0xA);
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    const int32_t* slots = Rec(o)->pMaterialSlots;
    TraceRecorder trace;
    // Two materials share hash 0xA and the later one, slot 2, is taken. A map is stored negated, 5
    // as -5, while a value of 0 or more is the index of a material.
    EXPECT_EQ(qenOB_DELMORMESH_SetMaterialToSlot(o, 0xA, 5), 2);
    EXPECT_EQ(std::vector<int32_t>(slots, slots + 3), (std::vector<int32_t>{0, 1, -5}));
    EXPECT_TRUE(trace.lines().empty());

    // Map 0 negates to 0, which reads as material 0 and not as a map. The call still stores it and
    // returns the slot, so the trace is the only sign.
    EXPECT_EQ(qenOB_DELMORMESH_SetMaterialToSlot(o, 0xB, 0), 1);
    EXPECT_TRUE(trace.contains("\"You can not apply map 0 to a DelMor material!\""));
    EXPECT_EQ(slots[1], 0);

    trace.clear();
    EXPECT_EQ(qenOB_DELMORMESH_SetMaterialToSlot(o, 0xC, 3), -1);
    EXPECT_EQ(qenOB_DELMORMESH_ResetMaterial(o, 0xC), -1);
    EXPECT_EQ(trace.count("\"Invalid hash code...Material not changed\""), 2);
    EXPECT_EQ(std::vector<int32_t>(slots, slots + 3), (std::vector<int32_t>{0, 0, -5}));

    // A map below 0 names no slot (the lowest would not even negate): refused, kept as it was.
    trace.clear();
    for (int map : {-1, INT32_MIN}) {
        EXPECT_EQ(qenOB_DELMORMESH_SetMaterialToSlot(o, 0xA, map), -1) << map;
    }
    EXPECT_EQ(trace.count("refused"), 2);
    EXPECT_EQ(slots[2], -5);

    // Reset returns the value it replaces, here the map, and puts the slot's own index back.
    EXPECT_EQ(qenOB_DELMORMESH_ResetMaterial(o, 0xA), -5);
    EXPECT_EQ(slots[2], 2);
    sQENOBJECT* unbound = Make();
    EXPECT_EQ(qenOB_DELMORMESH_SetMaterialToSlot(unbound, 0xA, 5), -1);
}

TEST_F(NodesTest, MorphWeightsAndAnimationDepth) {
    float* w = XForms(o_)[child_].pMorphWeights;
    qenOB_DELMORMESH_SetMorphCoef(o_, 2, 0.75f);
    // The node has 4 targets, so 4 and -1 lie just outside and are ignored; a write at 4 would run
    // past its weights.
    qenOB_DELMORMESH_SetMorphCoef(o_, 4, 0.5f);
    qenOB_DELMORMESH_SetMorphCoef(o_, -1, 0.5f);
    EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{0, 0, 0.75f, 0}));
    // The weights belong to the active model's node, so without an active model there is nothing
    // to set.
    Rec(o_)->ActiveModel = -1;
    qenOB_DELMORMESH_SetMorphCoef(o_, 1, 0.5f);
    EXPECT_EQ(w[1], 0.0f);

    qenOB_DELMORMESH_SetAnimLOD(Rec(o_), 3);
    EXPECT_EQ(Rec(o_)->AnimLod, 3u);
    // Returns the value now in force and not the 3 it replaced.
    EXPECT_EQ(qenOB_DELMORMESH_ResetAnimLOD(Rec(o_)), 65535u);
    EXPECT_EQ(Rec(o_)->AnimLod, 65535u);
}

TEST_F(NodesTest, PartialInfluencesNearTheCameraOnly) {
    struct Case {
        const char* name;
        uint32_t options;
        // Above the normal 1.0 the factor overrides distance, but the option bit overrides the
        // factor: the last case stands on the node itself and is still refused.
        float head;
        float fovDegrees;
        MTH_VECTOR3 camera;
        bool partial;
    };
    // The reference point is the active model's node, at (10, 2, 1) in the world.
    const Case cases[] = {
        {"100 away, 60 degrees", 0, 1.0f, 60, {110, 2, 1}, false},
        {"50 away, 60 degrees", 0, 1.0f, 60, {60, 2, 1}, true},
        {"91 from the node, 93 from the object", 0, 1.0f, 60, {10, 93, 1}, true},
        {"narrow view reaches further", 0, 1.0f, 2, {1210, 2, 1}, true},
        {"head factor 1.5 forces them", 0, 1.5f, 60, {1000, 0, 0}, true},
        {"option bit 0 forbids them", DELMOR_OPTION_NO_PARTIAL, 1.5f, 60, {10, 2, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rec(o_)->OptionFlags = c.options;
        SetHeadsSizeCheat(c.head);
        // The camera takes radians: 60 / 57.2958 is about 1.047.
        gfx_.cameraFov = c.fovDegrees / 57.2958f;
        gfx_.cameraFrom = c.camera;
        EXPECT_EQ(Rec(o_)->GetPartialInfluenceUse(), c.partial);
    }
    // The factor is set through a free function and not on the object, so it is put back before
    // the next checks.
    SetHeadsSizeCheat(1.0f);
    // Without an active model the object's own position is the reference.
    Rec(o_)->OptionFlags = 0;
    Rec(o_)->ActiveModel = -1;
    gfx_.cameraFov = 60 / 57.2958f;
    // This is 91 from the object but 93 from the child node, the mirror of the third case, so only
    // the object's position as reference gives true.
    gfx_.cameraFrom = {10, -91, 0};
    EXPECT_TRUE(Rec(o_)->GetPartialInfluenceUse());
}

} // namespace
