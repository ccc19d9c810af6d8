// Model object type: binding a scene, the active model, release, the table's simple entries and
// the bounds.

// The host file layer first: the system headers of other includes define names it uses.
#include "Host/Kernel/FileIo.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Qen/Qen_SD.h"
#include "DelMorModelFixture.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/ImageBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Binds scenes built by a rig to model objects and checks the object's record: active model,
// transforms, material slots, memory and boxes. The object keeps a pointer to the scene, so a rig
// has to last as long as its object is used. Binding leaves current bounds; later changes to a
// node show up only once the test marks the matrices dirty and the object box stale and then asks
// for an update. Cases that differ only in their scene carry a build function, a plain pointer, so
// their lambdas capture nothing.
struct ActiveCase {
    const char* name;
    void (*build)(DelMorRig&);
    int active;
    uint32_t mask;
};

TEST_F(ModelTest, BindingChoosesTheActiveModel) {
    const ActiveCase cases[] = {
        {"one model, far level", [](DelMorRig& r) { r.model(1, r.node(1, -1, {}), 50.0f); }, 0, 1},
        {"default model 2",
         [](DelMorRig& r) {
             // DefaultModel is an index: 2 is the third model, taken although its level is 9. Its
             // mask is bit 2, which is 4.
             int n = r.node(1, -1, {});
             r.model(1, n), r.model(2, n), r.model(3, n, 9.0f);
             r.scene()->DefaultModel = 2;
         },
         2, 4},
        {"level-0 models on two nodes",
         [](DelMorRig& r) {
             // Two level-0 models on different nodes give no single choice, so none is active and
             // the full mask shows them all.
             r.model(1, r.node(1, -1, {}));
             r.model(2, r.node(2, -1, {}));
         },
         -1, 0xFFFFFFFFu},
        {"level-0 models on one node: the later",
         [](DelMorRig& r) {
             // Only indices 0 and 2 are at level 0 and both sit on the same node, so the later one
             // wins. The models at 30 and 5 do not compete, even the one on another node.
             int n = r.node(1, -1, {});
             r.model(1, n), r.model(2, n, 30.0f), r.model(3, n), r.model(4, r.node(2, -1, {}), 5);
         },
         2, 4},
        {"no drawable data is no candidate",
         [](DelMorRig& r) {
             // The first model has nothing to draw, so it does not clash with the second, which
             // becomes active at index 1 with mask 2.
             r.model(1, r.node(1, -1, {}), 0.0f, false);
             r.model(2, r.node(2, -1, {}));
         },
         1, 2},
        {"default model 33 has no bit of its own",
         [](DelMorRig& r) {
             int n = r.node(1, -1, {});
             // Model 33 needs 34 models. The mask has 32 bits, so there is no bit for 33 and all
             // are set instead.
             for (int i = 0; i < 34; ++i) {
                 r.model(uint32_t(i), n);
             }
             r.scene()->DefaultModel = 33;
         },
         33, 0xFFFFFFFFu},
    };
    for (const ActiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        DelMorRig rig;
        c.build(rig);
        rig.finish();
        sQENOBJECT* o = Make(rig.scene());
        EXPECT_EQ(Rec(o)->ActiveModel, c.active);
        EXPECT_EQ(Rec(o)->ModelMask, c.mask);
        // Destroyed within the pass, while the rig that owns its scene still exists.
        qenOB_Destroy(o);
    }
}

TEST_F(ModelTest, BindingSetsUpTransformsWeightsSlotsAndBounds) {
    DelMorRig rig;
    int root = rig.node(1, -1, {0, 0, 2}, turn(2, kQuarter));
    int arm = rig.node(2, root, {3, 0, 0});
    rig.nodeAt(root).MorphTargetCount = 2;
    rig.nodeAt(arm).MorphTargetCount = 3;
    rig.model(9, arm);
    rig.material(7), rig.material(8), rig.material(9);
    rig.finish();
    // Made without a scene so that the fields below can be given odd values first; they show which
    // ones binding resets (ray mode, options) and which it keeps (volume mode).
    sQENOBJECT* o = Make();
    Rec(o)->HitRayMode = 4;
    Rec(o)->HitVolMode = 5;
    Rec(o)->OptionFlags = 7;
    qenOB_DELMORMESH_SetData(o, rig.scene());
    struct QEN_OBJECT_DELMORMESH* d = Rec(o);
    sDELMORNODEXFORM* x = XForms(o);
    EXPECT_V3(x[arm].Translation, 3, 0, 0);
    // The rotation is a quaternion, so a quarter turn about z gives the sine of half the angle,
    // about 0.707.
    EXPECT_NEAR(x[root].Rotation.z, std::sin(kQuarter / 2), 1e-6f);
    // All nodes' weights lie in one block in node order: the root has 2 targets, so the arm's 3
    // begin two floats further on.
    EXPECT_EQ(x[arm].pMorphWeights, x[root].pMorphWeights + 2);
    EXPECT_EQ(x[root].Flags & 3u, 3u);
    EXPECT_EQ(x[arm].pMorphWeights[2], 0.0f);
    // After binding each slot holds its own index, meaning its own material and no map.
    EXPECT_EQ(std::vector<int32_t>(d->pMaterialSlots.get(), d->pMaterialSlots + 3),
              (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(d->HitRayMode, 2);
    EXPECT_EQ(d->HitVolMode, 5);
    EXPECT_EQ(d->OptionFlags, 0u);
    EXPECT_EQ(d->AnimLod, 65535u);
    // -1 means that no cell has been looked up yet.
    EXPECT_EQ(d->LocationCell, -1);
    EXPECT_NE(d->pNodeMatrixCache, nullptr);
    // Bounds are current: the arm's unit box sits at (0, 3, 2) after the root's quarter turn.
    EXPECT_EQ(d->BoundFlags & DELMOR_BOUND_OSTALE, 0);
    EXPECT_V3(d->Bound.OMin, -1, 2, 1);
    // The object stands at the origin unturned, so its world box equals its object box.
    EXPECT_V3(d->Bound.WMax, 1, 4, 3);

    DelMorRig plain;
    plain.model(1, plain.node(1, -1, {}));
    plain.node(2, 0, {});
    plain.finish();
    // Binding again replaces the earlier scene's arrays; without morph targets the weight pointers
    // must be null and not left at the old block.
    qenOB_DELMORMESH_SetData(o, plain.scene());
    EXPECT_EQ(XForms(o)[0].pMorphWeights, nullptr);
    EXPECT_EQ(XForms(o)[1].pMorphWeights, nullptr);
}

TEST_F(ModelTest, RebindingAndReleaseGiveTheMemoryBack) {
    DelMorRig rig;
    int root = rig.node(1, -1, {});
    rig.nodeAt(root).MorphTargetCount = 4;
    rig.node(2, root, {});
    rig.model(1, root);
    rig.material(1);
    rig.finish();
    sQENOBJECT* o = Make();
    // Measured with the object made but not bound, so the difference is what binding alone takes.
    const int before = memxGetUsedMem(&pool_);
    qenOB_DELMORMESH_SetData(o, rig.scene());
    const int bound = memxGetUsedMem(&pool_);
    EXPECT_GT(bound, before);
    qenOB_DELMORMESH_SetData(o, rig.scene());
    // Binding the same scene again must free the first arrays before or after taking new ones;
    // equal use shows that nothing piles up.
    EXPECT_EQ(memxGetUsedMem(&pool_), bound);
    // The light map is just a number handed to the graphics layer for deletion; the fake records
    // the call and nothing reads through the pointer.
    Rec(o)->pLightMap = ConsolePtr<void>::fromWord(0x1234);
    gfx_.clear();
    qenOB_DELMORMESH_SetData(o, nullptr);
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
    EXPECT_EQ(gfx_.callsTo("DeleteLightMap"),
              (std::vector<std::string>{"DeleteLightMap(0x00001234)"}));
    EXPECT_EQ(Rec(o)->pLightMap, nullptr);
    EXPECT_EQ(Rec(o)->pNodeXForms, nullptr);
    EXPECT_EQ(Rec(o)->pMaterialSlots, nullptr);
}

TEST_F(ModelTest, NoRoomForNodeTransformsLeavesTheObjectUnbound) {
    Drop();
    // Rebuilds the fixture with a 1 MiB pool. A translation and a quaternion take 28 bytes, so
    // 40000 nodes need at least 1120000 bytes against the pool's 1048576.
    Build(1024 * 1024);
    DelMorRig rig;
    for (int i = 0; i < 40000; ++i) {
        rig.node(uint32_t(i), -1, {});
    }
    rig.model(1, 0);
    rig.finish();
    sQENOBJECT* o = Make();
    TraceRecorder trace;
    qenOB_DELMORMESH_SetData(o, rig.scene());
    // The scene pointer must be cleared along with the arrays, or queries would take the object
    // for a bound one and use null transforms.
    EXPECT_EQ(Rec(o)->pScene, nullptr);
    EXPECT_EQ(Rec(o)->pNodeXForms, nullptr);
    EXPECT_TRUE(trace.contains("object left unbound"));
    sMTHMATRIX43 m;
    // An unbound object answers 0, so m is never filled and must not be read.
    EXPECT_EQ(Rec(o)->GetNodeWorldMatrix(0, &m), 0);
}

TEST_F(ModelTest, BindingByIndexRefusesWhatIsNoModelScene) {
    DelMorRig rig;
    rig.model(1, rig.node(1, -1, {}));
    rig.finish();
    sGDBENTRIE soundEntry{0, GDB_TYPE_SND, 1, nullptr};
    // A scene whose entry says it is a sound: the type is judged by the entry it points to, and
    // the pointer in the table alone is not enough.
    _GDB_DELMOR_SCENE notAScene{};
    notAScene.pEntry = &soundEntry;
    qenSD_SetEntrieAt(0, rig.scene());
    qenSD_SetEntrieAt(1, &notAScene);
    sQENOBJECT* o = Make();
    sQENOBJECT* node = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
    struct Case {
        sQENOBJECT* object;
        int index;
        const char* trace;
    };
    const Case cases[] = {{o, 4, "model index 4 refused"},
                          {o, -1, "model index -1 refused"},
                          {o, 1, "shared data 1 is no model scene"},
                          {node, 0, "no model object refused"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        TraceRecorder trace;
        qenOB_DELMORMESH_SetData(c.object, c.index);
        EXPECT_TRUE(trace.contains(c.trace));
        // Checked on the model object in every case, the last one included, where another object
        // was passed.
        EXPECT_EQ(Rec(o)->pScene, nullptr);
    }
    // The literal 0 is an int and picks the overload taking a table index, whereas the unbinding
    // call elsewhere passes nullptr.
    qenOB_DELMORMESH_SetData(o, 0);
    EXPECT_EQ(Rec(o)->pScene, rig.scene());
    qenOB_DELMORMESH_SetData(o, 2); // an empty entry unbinds
    EXPECT_EQ(Rec(o)->pScene, nullptr);
}

TEST_F(ModelTest, DrawFollowsTheEngineDrawMask) {
    sQENOBJECT* o = Make();
    o->pVTable->Draw(o);
    // The call before this one must draw nothing: just one recorded call is expected after both.
    qenEngine->DrawMask = QEN_OBJECT_DELMORMESH;
    o->pVTable->Draw(o);
    EXPECT_EQ(gfx_.callsTo("DrawDelMorMesh"),
              (std::vector<std::string>{fakeCall("DrawDelMorMesh", o)}));
}

// ---------------------------------------------------------------------------------------------
// Bounds

struct BoundCase {
    const char* name;
    void (*build)(DelMorRig&);
    // The expected box in object space; the unit box of a rig model reaches from -1 to 1.
    MTH_VECTOR3 min, max;
};

TEST_F(ModelTest, ObjectBoxCoversTheShownModels) {
    const BoundCase cases[] = {
        {"model on a node turned -45 degrees",
         [](DelMorRig& r) {
             // Half a quarter is 45 degrees: the corner (1, 1) of the unit box swings out to the
             // square root of 2, while z stays as it was.
             r.model(1, r.node(1, -1, {0, 0, 0}, turn(2, -kQuarter / 2)));
         },
         {-1.41421f, -1.41421f, -1},
         {1.41421f, 1.41421f, 1}},
        {"model on no node sits at the origin",
         [](DelMorRig& r) {
             r.node(1, -1, {5, 5, 5});
             // Node index -1 ties the model to no node, so the (5, 5, 5) of the only node must not
             // shift its box.
             r.model(1, -1);
         },
         {-1, -1, -1},
         {1, 1, 1}},
        {"bones and a box collision node",
         [](DelMorRig& r) {
             int a = r.node(1, -1, {0, 0, 0});
             int b = r.node(2, a, {0, 0, 4});
             int m = r.model(1, a);
             r.bone(m, a, 255, 1);
             int bone = r.bone(m, b, 0, 1);
             // The centre is at z 4 + 3 = 7. The quarter turn about x swaps the half sizes 0.5 and
             // 2, so the box reaches 2 along y and 7 + 0.5 = 7.5 along z.
             r.como(m, GDB_COMO_BOX, {0, 0, 3}, 0.5f, 0.5f, 2.0f, bone, turn(0, kQuarter));
         },
         {-1, -2, -1},
         {1, 2, 7.5f}},
        {"a cylinder is a cube of its larger size",
         [](DelMorRig& r) {
             int a = r.node(1, -1, {0, 0, 0});
             int m = r.model(1, a);
             r.bone(m, a, 255, 1);
             // The larger of radius 2 and height 10 is used as half size in all directions, so x
             // runs from 10 to 30; the -1 of the result comes from the model's own box.
             r.como(m, GDB_COMO_CYLINDER, {20, 0, 0}, 2.0f, 10.0f);
         },
         {-1, -10, -10},
         {30, 10, 10}},
        {"several models widen each other",
         [](DelMorRig& r) {
             // The models are on two nodes, so none is active and both count: -3 - 1 = -4 and 3 +
             // 1 = 4.
             r.model(1, r.node(1, -1, {-3, 0, 0}));
             r.model(2, r.node(2, -1, {3, 0, 0}));
         },
         {-4, -1, -1},
         {4, 1, 1}},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        DelMorRig rig;
        c.build(rig);
        rig.finish();
        sQENOBJECT* o = Make(rig.scene());
        const sQENBOUNDVOL* b = o->pVTable->GetBoundPtr(o);
        EXPECT_V3(b->OMin, c.min.x, c.min.y, c.min.z);
        EXPECT_V3(b->OMax, c.max.x, c.max.y, c.max.z);
        qenOB_Destroy(o);
    }
}

TEST_F(ModelTest, WorldBoxFollowsTheTransformAndAnimationMarksTheObjectBox) {
    DelMorRig rig;
    int n = rig.node(1, -1, {});
    rig.model(1, n);
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    o->pVTable->GetBoundPtr(o); // the first request after binding refreshes both boxes
    sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
    // Row 0 sends x to y and row 1 sends y to -x; row 3 moves the box to x = 10.
    x->Ref = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}}};
    Rec(o)->Bound.OMax = {2, 1, 1}; // moving does not recompute the object box
    o->pVTable->UpdateXForm(o);
    const sQENBOUNDVOL& b = Rec(o)->Bound;
    // The object's x range, -1 to the 2 set by hand, becomes the world's y range, and its y range
    // becomes x from 9 to 11. The half sizes are thus 1, 1.5 and 1, which the radius takes as a
    // diagonal.
    EXPECT_V3(b.WMin, 9, -1, -1);
    EXPECT_V3(b.WMax, 11, 2, 1);
    EXPECT_V3(b.WCenter, 10, 0.5f, 0);
    EXPECT_NEAR(b.WRadius, std::sqrt(1 + 1.5f * 1.5f + 1), 1e-5f);

    XForms(o)[n].Translation = {0, 0, 5};
    Rec(o)->MatricesDirty = 1;
    // The stale mark alone does not make GetBoundPtr work the box out again: it still returns the
    // 2 set by hand until UpdateOWBound is called.
    Rec(o)->BoundFlags |= DELMOR_BOUND_OSTALE;
    EXPECT_V3(o->pVTable->GetBoundPtr(o)->OMax, 2, 1, 1); // no refresh asked for
    o->pVTable->UpdateOWBound(o);
    EXPECT_V3(b.OMax, 1, 1, 6);
    EXPECT_V3(b.WMax, 11, 1, 6);
}

// A level's disc image open for reading while it lives, as during a level load.
class LoadingImage {
public:
    // The current path is saved here, before the body sets it to 0, so that the destructor can put
    // it back.
    LoadingImage() : folder_(ImageBuilder::tempFolder()), savedPath_(g_CurrentPath) {
        hostSetHostRoot(folder_.c_str());
        g_CurrentPath = 0;
        // An image with nothing but an end tag is enough, since the test needs it open and not its
        // contents.
        ImageBuilder::writeFile(folder_ + "/image.bin", ImageBuilder().tag("end").build());
        open_ = strmOpenImage("host0:image.bin", 0) == 1;
    }
    ~LoadingImage() {
        strmCloseImage();
        hostSetHostRoot(nullptr);
        g_CurrentPath = savedPath_;
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    bool open() const { return open_ && strmReadingImage(); }

private:
    std::string folder_;
    uint8_t savedPath_;
    bool open_ = false;
};

// While a level loads the object box is worked out in a block of its own: the node matrix
// cache keeps what it held and stays marked for rebuilding, and the block goes back.
TEST_F(ModelTest, ObjectBoxWhileALevelLoadsLeavesTheMatrixCacheAsItWas) {
    DelMorRig rig;
    int n = rig.node(1, -1, {});
    rig.model(1, n);
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    struct QEN_OBJECT_DELMORMESH* d = Rec(o);
    // Fills the cache with the pose at z 0, so that the old pose can be told from the new one at z
    // 5 later.
    o->pVTable->GetBoundPtr(o);
    const sMTHMATRIX43* cache = d->pNodeMatrixCache;
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(d->MatricesDirty, 0u);
    XForms(o)[n].Translation = {0, 0, 5};
    d->MatricesDirty = 1;
    d->MatricesDirtyCopy = 1;
    d->BoundFlags |= DELMOR_BOUND_OSTALE;
    const int used = memxGetUsedMem(&pool_);
    {
        // The inner block closes the image right after the update, so the worker at the end
        // flattens the nodes with no load going on.
        LoadingImage image;
        ASSERT_TRUE(image.open());
        o->pVTable->UpdateOWBound(o);
    }
    EXPECT_V3(d->Bound.OMax, 1, 1, 6); // the moved pose
    EXPECT_EQ(memxGetUsedMem(&pool_), used);
    EXPECT_EQ(d->pNodeMatrixCache, cache);
    // The pointer to the matrices in use must return to the cache; left on the temporary block it
    // would point at freed memory.
    EXPECT_EQ(d->pNodeMatricesInUse, cache);
    EXPECT_EQ(cache[n].m[3][2], 0.0f); // still the pose before the move
    EXPECT_EQ(d->MatricesDirty, 1u);
    EXPECT_EQ(d->MatricesDirtyCopy, 1);
    CDelMorManager worker;
    worker.SetScene(d);
    // The dirty mark kept above is what makes this call rebuild the matrices; had the update
    // cleared it, the old z of 0 would be taken as current.
    EXPECT_EQ(worker.FlattenAllNodesToQenSpace()[n].m[3][2], 5.0f);
}

TEST_F(ModelTest, MaskedModelsMakeTheBoxAndAnEmptyMaskAnInvertedOne) {
    DelMorRig rig;
    rig.model(1, rig.node(1, -1, {}));
    rig.model(2, rig.node(2, -1, {0, 0, 5}));
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    Rec(o)->ModelMask = 0;
    Rec(o)->BoundFlags |= DELMOR_BOUND_OSTALE;
    o->pVTable->UpdateWBound(o);
    const sQENBOUNDVOL& b = Rec(o)->Bound;
    // No model widens the box, so it keeps its starting values, a minimum above its maximum, and
    // the world box carries them on.
    EXPECT_EQ(b.OMin.x, 3.4e37f);
    EXPECT_EQ(b.OMax.z, -3.4e37f);
    EXPECT_EQ(b.WMin.y, 3.4e37f);
    EXPECT_EQ(b.WMax.y, -3.4e37f);
    EXPECT_GT(b.WRadius, 1e37f);

    // Scripts may choose a model the scene lacks: the box then covers the masked models.
    Rec(o)->ActiveModel = 2;
    Rec(o)->ModelMask = 2;
    Rec(o)->BoundFlags |= DELMOR_BOUND_OSTALE;
    o->pVTable->UpdateWBound(o);
    EXPECT_V3(b.OMin, -1, -1, 4);
    EXPECT_V3(b.OMax, 1, 1, 6);
}

TEST_F(ModelTest, LocationCellIsZeroInsideAndLookedUpOutside) {
    DelMorRig rig;
    rig.model(1, rig.node(1, -1, {0, 0, 5}));
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    EXPECT_EQ(Rec(o)->LocationCell, -1);
    EXPECT_EQ(o->pVTable->GetLocationCellID(o), 0); // the origin is outside: the lookup says 0
    EXPECT_EQ(Rec(o)->LocationCell, 0);
    // A value no lookup gave, so that the 0 below has to come from the new call.
    Rec(o)->LocationCell = 7;
    XForms(o)[0].Translation = {};
    Rec(o)->MatricesDirty = 1;
    // Both bits are needed: a stale box is worked out again on request only when the refresh bit
    // is set too. The box then reaches from -1 to 1 and holds the object's position.
    Rec(o)->BoundFlags |= DELMOR_BOUND_OSTALE | DELMOR_BOUND_REFRESH;
    EXPECT_EQ(o->pVTable->GetLocationCellID(o), 0);
    EXPECT_EQ(Rec(o)->LocationCell, 0);
}

} // namespace
