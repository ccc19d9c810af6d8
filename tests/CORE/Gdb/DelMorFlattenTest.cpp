// Node flattening and skin matrices: node matrices through the parent chain, flatten steps,
// the skin table from steps and bone by bone, partial influences, the head factor, levels of
// detail and the limits.

#include <cstring>
#include <initializer_list>
#include <vector>

#include "CORE/BLib/MemFrame.h"
#include "DelMorModelFixture.h"
#include "support/TraceRecorder.h"

namespace {

// Checks the matrices that CDelMorManager builds from a scene held in memory. A DelMorRig supplies
// nodes, models and bones; once it is finished and bound, SetScene accepts the record and
// FlattenSkin fills the scratchpad, which is read here as an array of matrices. Bone j owns four
// slots from 4 * j on: its full matrix, then the partial kinds 1 to 3. FlattenSkin works from
// steps if PrepareFlattenSkinSteps has built them and bone by bone if not, so that call decides
// which path a test takes. Expected values are hand-worked poses or the result of the other path.
sMTHMATRIX43* Table() {
    return reinterpret_cast<sMTHMATRIX43*>(hostScratchpad());
}

// Rows 0 to 2, then the translation.
void ExpectM43(const sMTHMATRIX43& got, std::initializer_list<float> want) {
    const float* g = &got.m[0][0];
    int i = 0;
    for (float w : want) {
        EXPECT_NEAR(g[i], w, 1e-5f) << "element " << i;
        ++i;
    }
}
// Variadic because the preprocessor splits a braced list at its commas; the braces are put back
// here.
#define EXPECT_M43(mat, ...) ExpectM43(mat, {__VA_ARGS__})

class FlattenTest : public ModelTest {
protected:
    // The struct keyword is needed because QEN_OBJECT_DELMORMESH also names the object type
    // constant, which hides the type.
    struct QEN_OBJECT_DELMORMESH data_ {};
    CDelMorManager w_;
    // The order is fixed: finish the rig, bind it to the record, then give the record to the
    // manager.
    void Bind(DelMorRig& rig) {
        rig.finish();
        rig.bindTo(&data_);
        ASSERT_TRUE(w_.SetScene(&data_));
    }
};

TEST_F(FlattenTest, NodeMatricesComposeTheParentChain) {
    DelMorRig rig;
    int root = rig.node(1, -1, {1, 0, 0}, turn(2, kQuarter));
    int child = rig.node(2, root, {1, 0, 0});
    int tip = rig.node(3, child, {0, 0, 2}, turn(0, kQuarter));
    Bind(rig);
    mthX_BuildUnit(&data_.XForm);
    // Only NodeFlattenMatrix applies this object offset: the tip's z is 2 in the node cache and 12
    // in its result.
    data_.XForm.Ref.m[3][2] = 10;
    sMTHMATRIX43* m = w_.FlattenAllNodesToQenSpace();
    ASSERT_EQ(m, data_.pNodeMatrixCache);
    // The child's (1, 0, 0), turned by the root's quarter turn, becomes (0, 1, 0); adding the
    // root's own (1, 0, 0) gives the translation (1, 1, 0).
    EXPECT_M43(m[child], 0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 1, 0);
    EXPECT_M43(m[tip], 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 2);
    EXPECT_EQ(data_.MatricesDirty, 0u);
    sMTHMATRIX43 world;
    ASSERT_TRUE(w_.NodeFlattenMatrix(tip, &world));
    EXPECT_M43(world, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 12);
    EXPECT_FALSE(w_.NodeFlattenMatrix(3, &world));

    // Matrices are rebuilt only when marked dirty.
    rig.xforms[root].Translation = {5, 0, 0};
    // The root has moved but the flag is still clear, so the tip keeps its old x of 1.
    EXPECT_NEAR(w_.NodeFlattenLocalMatrix(tip)->m[3][0], 1, 1e-6f);
    data_.MatricesDirty = 1;
    EXPECT_NEAR(w_.NodeFlattenLocalMatrix(tip)->m[3][0], 5, 1e-6f);
}

TEST_F(FlattenTest, WithoutACacheTheMatricesLiveInPerFrameMemory) {
    DelMorRig rig;
    rig.node(1, -1, {0, 0, 3});
    Bind(rig);
    data_.pNodeMatrixCache = nullptr;
    EXPECT_EQ(w_.FlattenAllNodesToQenSpace(), nullptr); // no per-frame memory at all
    static uint8_t frame[256];
    memFrame_Initialize(frame, sizeof frame);
    memFrame_SwitchFrame();
    sMTHMATRIX43* m = w_.FlattenAllNodesToQenSpace();
    // The matrices are the frame's first allocation, so they start at the buffer's first byte; the
    // record also keeps the id of the frame they belong to.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(m), frame);
    EXPECT_EQ(data_.pNodeMatricesInUse, m);
    EXPECT_EQ(data_.FrameBlockFrame, memFrame_GetFrameID());
    EXPECT_EQ(m[0].m[3][2], 3.0f);
    memFrame_Close();
}

TEST_F(FlattenTest, StepsFollowTheBonesAndTheirPartialInfluences) {
    DelMorRig rig;
    int a = rig.node(1, -1, {}), b = rig.node(2, a, {});
    int m = rig.model(1, a);
    rig.bone(m, a, 255, 0x1);
    rig.bone(m, b, 0, 0xB, 0.1f, 0.2f, 0.3f);
    rig.bone(m, b, 7, 0x4, 0.1f, 0.2f, 0.3f); // a parent past the bone count is a root
    rig.finish();
    PrepareFlattenSkinSteps(&rig.modelAt(m), &pool_);
    const _GDB_DELMOR_MODEL& model = rig.modelAt(m);
    ASSERT_EQ(model.FlattenStepCount, 6u);
    // Destination is 4 * bone + kind. Source is 4 * parent bone, or 4 * 3 = 12 for a root, one
    // past the slots of the three bones. Bone 1 uses 0xB, kinds 0, 1 and 3, which gives 4, 5 and
    // 7. Bone 2 uses only 0x4, yet kind 0 gets step 8 besides step 10 for kind 2.
    const GDB_DELMOR_FLATTENSTEP want[6] = {{0, 12, 0.0f}, {4, 0, 0.0f},  {5, 0, 0.1f},
                                            {7, 0, 0.3f},  {8, 12, 0.0f}, {10, 12, 0.2f}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.pFlattenSteps[i].Destination, want[i].Destination);
        EXPECT_EQ(model.pFlattenSteps[i].Source, want[i].Source);
        EXPECT_EQ(model.pFlattenSteps[i].Weight, want[i].Weight);
    }
}

TEST_F(FlattenTest, TooManyStepsOrBonesBuildNoStepsAndNoTable) {
    struct Case {
        int bones;
        uint32_t use;
        const char* trace;
    };
    // 67 bones of four kinds need 268 steps, over the limit; 86 bones of one kind need only 86
    // steps but are too many bones.
    for (const Case& c :
         {Case{67, 0xF, "more than 264 flatten steps"}, Case{86, 0x1, "86 bones, at most 85"}}) {
        SCOPED_TRACE(c.trace);
        DelMorRig rig;
        int n = rig.node(1, -1, {});
        int m = rig.model(1, n);
        for (int j = 0; j < c.bones; ++j) {
            // For j = 0 the parent wraps to the largest uint32_t, which makes the first bone a
            // root; each later bone hangs from the one before.
            rig.bone(m, n, uint32_t(j) - 1, c.use);
        }
        rig.finish();
        TraceRecorder trace;
        PrepareFlattenSkinSteps(&rig.modelAt(m), &pool_);
        EXPECT_TRUE(trace.contains(c.trace));
        EXPECT_EQ(rig.modelAt(m).pFlattenSteps, nullptr);
        rig.bindTo(&data_);
        ASSERT_TRUE(w_.SetScene(&data_));
        // NewFlattenSkin needs the steps and fails in both cases, while FlattenSkin falls back to
        // bone by bone and fails only for 86 bones.
        EXPECT_FALSE(w_.NewFlattenSkin(m, true));
        EXPECT_EQ(w_.FlattenSkin(m, true), c.bones <= 85);
    }
    DelMorRig fits;
    int n = fits.node(1, -1, {});
    int m = fits.model(1, n);
    for (int j = 0; j < 66; ++j) {
        fits.bone(m, n, uint32_t(j) - 1, 0xF);
    }
    fits.finish();
    PrepareFlattenSkinSteps(&fits.modelAt(m), &pool_);
    EXPECT_EQ(fits.modelAt(m).FlattenStepCount, 264u);
}

TEST_F(FlattenTest, SkinTableRefusalsAndModelsWithoutBones) {
    DelMorRig rig;
    int n = rig.node(1, -1, {});
    rig.model(1, n);
    Bind(rig);
    CDelMorManager unbound;
    EXPECT_FALSE(unbound.NewFlattenSkin(0, true));
    EXPECT_FALSE(unbound.FlattenSkin(0, true));
    // With one model, 1 is past the end and -1 before the start. Model 0 has no bones, which
    // counts as success.
    EXPECT_FALSE(w_.FlattenSkin(1, true));
    EXPECT_FALSE(w_.NewFlattenSkin(-1, false));
    EXPECT_TRUE(w_.FlattenSkin(0, true));
    EXPECT_TRUE(w_.NewFlattenSkin(0, false));
}

// One bone, rest pose at the origin, animated a quarter turn about z and 4 along x; kind 1
// takes half of the way.
TEST_F(FlattenTest, PartialInfluenceBlendsRestAndAnimatedPose) {
    for (bool steps : {true, false}) {
        SCOPED_TRACE(steps ? "steps" : "bone by bone");
        DelMorRig rig;
        int n = rig.node(1, -1, {});
        int m = rig.model(1, n);
        rig.bone(m, n, 255, 0x3, 0.5f);
        rig.finish();
        if (steps) {
            PrepareFlattenSkinSteps(&rig.modelAt(m), &pool_);
        }
        rig.bindTo(&data_);
        ASSERT_TRUE(w_.SetScene(&data_));
        rig.xforms[n].Rotation = turn(2, kQuarter);
        rig.xforms[n].Translation = {4, 0, 0};
        ASSERT_TRUE(w_.FlattenSkin(m, true));
        EXPECT_EQ(w_.SkinMatrices, 0x70000000u);
        // Half of a quarter turn is 45 degrees, so c, about 0.7071, serves as cosine and sine; the
        // translation is halved from 4 to 2.
        const float c = std::cos(kQuarter / 2);
        EXPECT_M43(Table()[0], 0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 0, 0);
        EXPECT_M43(Table()[1], c, c, 0, -c, c, 0, 0, 0, 1, 2, 0, 0);
        // Slot 4 follows the only bone's four and holds the identity that root bones start from.
        EXPECT_M43(Table()[4], 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0);
        ASSERT_TRUE(w_.FlattenSkin(m, false));
        // Without partial influences, kind 1 gets the full matrix instead of the blend.
        EXPECT_EQ(std::memcmp(&Table()[1], &Table()[0], sizeof(sMTHMATRIX43)), 0);
        if (steps) {
            void* block = rig.modelAt(m).pFlattenSteps;
            memxFree(block, &pool_);
        }
    }
}

// A small skeleton animated away from its rest pose, with inverse bind poses.
void Skeleton(DelMorRig& rig, uint32_t use3) {
    int n0 = rig.node(1, -1, {0, 0, 1}, turn(2, 0.5f));
    int n1 = rig.node(2, n0, {0, 2, 0}, turn(0, 0.3f));
    int n2 = rig.node(3, n1, {1, 0, 0}, turn(1, 0.8f));
    // This id makes bone 3 the head bone; a test that must keep the head factor out replaces it.
    int n3 = rig.node(0x977D38EC, n0, {-1, 0, 0});
    int m = rig.model(1, n0);
    rig.bone(m, n0, 255, 0xF, 0.3f, 0.6f, 0.9f);
    rig.bone(m, n1, 0, 0xF, 0.2f, 0.4f, 0.7f);
    rig.bone(m, n2, 1, 0x3, 0.5f);
    rig.bone(m, n3, 0, use3, 0.25f, 0.5f, 0.75f);
    for (int j = 0; j < 4; ++j) {
        // These are not the inverses of the rest pose, so a path that drops them or multiplies in
        // the wrong order gives a visibly different table.
        rig.boneAt(m, j).InvBindRotation = turn(j % 3, -0.1f * float(j + 1));
        rig.boneAt(m, j).InvBindTranslation = {0.5f * float(j), -1, 0.25f};
    }
}

void Animate(DelMorRig& rig) {
    for (size_t n = 0; n < rig.xforms.size(); ++n) {
        rig.xforms[n].Rotation = turn(int(n % 3), 0.2f + 0.4f * float(n));
        rig.xforms[n].Translation.x += 0.5f;
    }
}

TEST_F(FlattenTest, StepsAndBoneByBoneGiveEqualTables) {
    for (bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "partial" : "full");
        DelMorRig rig;
        Skeleton(rig, partial ? 0xD : 0x1);
        rig.nodeAt(3).Id = 4; // the head factor differs between the paths without partials
        rig.finish();
        rig.bindTo(&data_);
        Animate(rig);
        ASSERT_TRUE(w_.SetScene(&data_));
        ASSERT_TRUE(w_.FlattenSkin(0, partial));
        // No steps exist yet, so this result is bone by bone. It is copied because the next
        // flatten writes to the same place; 17 is four slots for each of four bones plus the
        // root's.
        std::vector<sMTHMATRIX43> boneByBone(Table(), Table() + 17);
        PrepareFlattenSkinSteps(&rig.modelAt(0), &pool_);
        ASSERT_NE(rig.modelAt(0).pFlattenSteps, nullptr);
        // Overwritten so that a matrix left from the first run cannot pass for a result of the
        // second.
        std::memset(Table(), 0xCD, 17 * sizeof(sMTHMATRIX43));
        ASSERT_TRUE(w_.FlattenSkin(0, partial));
        for (int j = 0; j < 4; ++j) {
            const uint32_t use = rig.boneAt(0, j).UseFlags;
            for (int k = 0; k < 4; ++k) {
                // Kind 0 is compared whatever the flags say; a kind the bone does not use need not
                // match.
                if (k == 0 || (use & (1u << k))) {
                    SCOPED_TRACE(4 * j + k);
                    EXPECT_EQ(std::memcmp(&Table()[4 * j + k], &boneByBone[size_t(4 * j + k)],
                                          sizeof(sMTHMATRIX43)),
                              0);
                }
            }
        }
        // The tip bone: rest-to-animated chain times its inverse bind pose, rebuilt here.
        sMTHMATRIX43 local[3], upper, chain, bind, want;
        for (int n = 0; n < 3; ++n) {
            mthQ_BuildMatrix43(&rig.xforms[size_t(n)].Rotation, &local[n]);
            std::memcpy(local[n].m[3], &rig.xforms[size_t(n)].Translation, 12);
        }
        // The left factor acts first, so the child stands before its parent, and the inverse bind
        // pose before the whole chain.
        mthMat43_MulMatF(&upper, &local[1], &local[0]);
        mthMat43_MulMatF(&chain, &local[2], &upper);
        mthQ_BuildMatrix43(&rig.boneAt(0, 2).InvBindRotation, &bind);
        std::memcpy(bind.m[3], &rig.boneAt(0, 2).InvBindTranslation, 12);
        mthMat43_MulMatF(&want, &bind, &chain);
        for (int i = 0; i < 12; ++i) {
            EXPECT_NEAR((&Table()[8].m[0][0])[i], (&want.m[0][0])[i], 1e-5f);
        }
        void* block = rig.modelAt(0).pFlattenSteps;
        memxFree(block, &pool_);
    }
}

// Bone by bone the head factor applies with or without partial influences; from steps only
// with them (the model object asks for them while the factor is off 1).
TEST_F(FlattenTest, HeadFactorScalesTheHeadBonesFourMatrices) {
    struct Case {
        bool steps, partial;
        // The factor expected on the head bone's rotation rows, not the one set, which is 1.5 in
        // every case.
        float head;
    } cases[] = {{true, true, 1.5f}, {false, true, 1.5f}, {false, false, 1.5f}, {true, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.steps ? "steps" : "bone by bone") << (c.partial ? ", partial" : ""));
        const bool steps = c.steps;
        DelMorRig rig;
        Skeleton(rig, 0xF);
        rig.finish();
        if (steps) {
            PrepareFlattenSkinSteps(&rig.modelAt(0), &pool_);
        }
        rig.bindTo(&data_);
        Animate(rig);
        ASSERT_TRUE(w_.SetScene(&data_));
        ASSERT_TRUE(w_.FlattenSkin(0, c.partial));
        std::vector<sMTHMATRIX43> plain(Table(), Table() + 16);
        // The call returns the factor it replaces. The factor outlives the scene, so it goes back
        // to 1 right after the flatten; otherwise the next case's plain table would be scaled too.
        EXPECT_EQ(SetHeadsSizeCheat(1.5f), 1.0f);
        ASSERT_TRUE(w_.FlattenSkin(0, c.partial));
        EXPECT_EQ(SetHeadsSizeCheat(1.0f), 1.5f);
        // The factor scales the inverse bind pose, so the head bones' rotation rows grow by
        // it; other bones stay as they were.
        for (int i = 0; i < 16; ++i) {
            const float f = i >= 12 ? c.head : 1.0f;
            // Slots 12 to 15 are bone 3's. Only their nine rotation values are compared, as the
            // translation also contains the unscaled position of the node chain.
            for (int e = 0; e < (i >= 12 ? 9 : 12); ++e) {
                EXPECT_NEAR((&Table()[i].m[0][0])[e], f * (&plain[size_t(i)].m[0][0])[e], 1e-5f)
                    << i << " " << e;
            }
        }
        if (steps) {
            void* block = rig.modelAt(0).pFlattenSteps;
            memxFree(block, &pool_);
        }
    }
}

// Bone by bone, a bone above the object's animation depth takes the final matrix of the bone
// on its node's parent node, or the identity when that node carries none or lies past the
// node-to-bone table.
TEST_F(FlattenTest, BonesAboveTheAnimationDepthFollowTheirParentNode) {
    DelMorRig rig;
    int n0 = rig.node(1, -1, {0, 0, 1}, turn(2, 0.4f));
    int n1 = rig.node(2, n0, {1, 0, 0});
    int n2 = rig.node(3, -1, {2, 0, 0});
    int n3 = rig.node(4, n2, {3, 0, 0});
    // node() returns the new node's index, so this adds nodes 4 to 256 and the next one is 257.
    while (rig.node(5, -1, {}) < 256) {
    }
    int n257 = rig.node(6, 256, {0, 1, 0});
    for (int n : {n1, n3, n257}) {
        // Depth 2 is above the object's depth of 1 set below, which sends the bones on these nodes
        // down the parent-node path.
        rig.nodeAt(n).AnimLod = 2;
    }
    int m = rig.model(1, n0);
    rig.bone(m, n0, 255, 1);
    rig.bone(m, n1, 0, 1);
    rig.bone(m, n3, 255, 0xF);
    rig.bone(m, 256, 255, 1);
    rig.bone(m, n257, 3, 1);
    Bind(rig);
    data_.AnimLod = 1;
    ASSERT_TRUE(w_.FlattenSkin(m, true));
    for (int k = 0; k < 4; ++k) {
        // Bone 1 is on n1, whose parent n0 carries bone 0. All four slots take that matrix,
        // although only kind 0 is flagged.
        EXPECT_EQ(std::memcmp(&Table()[4 + k], &Table()[0], sizeof(sMTHMATRIX43)), 0) << k;
        // Bone 2's parent node n2 carries no bone; bone 4's parent is node 256, past the
        // node-to-bone table.
        EXPECT_M43(Table()[8 + k], 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0);
        EXPECT_M43(Table()[16 + k], 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0);
    }
    // Bone 0 is not the identity, so the match with bone 1 shows a copy and not a default.
    EXPECT_NEAR(Table()[0].m[3][2], 1, 1e-6f);
}

} // namespace
