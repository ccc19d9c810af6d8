#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/MemFrame.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_ME.h"
#include "CORE/Gfx/Gfx_PS2_Skin.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "ContextFixture.h"
#include "support/DelMorRig.h"
#include "support/SceneBuilder.h"
#include "support/TraceRecorder.h"

namespace {

uint32_t firstBone(uint32_t) {
    return 0;
}

// A model object in front of the camera (which looks along +y from the origin), its models
// built with the renderer's own building code; draws during the 3D stage, so that the parts
// can be read back from the vertex-buffer lists.
class ModelDrawTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        create();
        lookAlongY();
        vuRegisterPrograms();
        ASSERT_NE(gpDelMor, nullptr);
        auto* pool = static_cast<uint8_t*>(
            memxAllocate(2 * int(kDelMorPoolHalfBytes), "pool", __FILE__, __LINE__, &pool_));
        ASSERT_NE(pool, nullptr);
        gpDelMor->VertexPool[0] = pool;
        gpDelMor->VertexPool[1] = pool + kDelMorPoolHalfBytes;
        ps2_sys_DelMorOnBeginScene();
        gbIs3DStage = 1;
        root_ = rig_.node(0x1, -1, {0, 0, 0});
        rig_.material(1);
        object_.Type = QEN_OBJECT_DELMORMESH;
        object_.pTypeData = &data_;
    }
    void TearDown() override {
        g_VBList.ClearList();
        giNextVB = 0;
        gbIs3DStage = 0;
        bDrawTOC = 0;
        gSkinnedMeshBufferLODForce = gSkinnedMeshBufferLODForceTimer = 0;
        gSkinnedMeshBufferLODForceVertCounter = 0;
        pProperModel = nullptr;
        pProperModelRenderData = nullptr;
        ContextTest::TearDown();
    }

    // A model of the given mesh; bones > 0 makes it processor-skinned on one bone.
    int model(const SceneMesh& mesh, float switchDistance = 0.0f) {
        const int m = rig_.model(0x90, root_, switchDistance);
        if (mesh.bones) {
            rig_.bone(m, root_, 255, 1);
        }
        buildRenderData(mesh, &rig_.modelAt(m).RenderData, &pool_);
        return m;
    }
    // Binds the object at y = depth, drawing the given model (-1: the mask's).
    void place(float depth, int active = 0, uint32_t mask = 0) {
        rig_.finish();
        mthX_BuildUnit(&data_.XForm);
        data_.XForm.Ref.m[3][1] = depth;
        rig_.bindTo(&data_);
        data_.ActiveModel = active;
        data_.ModelMask = mask;
        data_.Opacity = 255;
        object_.Flags = 0x20; // always drawn: these tests are not about visibility
    }
    // Identity view and projection: a point's screen position is its x and y.
    static void identityScreen() {
        pPS2Context->View = {};
        pPS2Context->Proj = {};
        for (int i = 0; i < 4; ++i) {
            pPS2Context->View.m[i][i] = pPS2Context->Proj.m[i][i] = 1.0f;
        }
        pPS2Context->ScreenScaleX = pPS2Context->ScreenScaleY = 1.0f;
    }
    GDB_DELMOR_RENDERDATA& renderData(int m) { return rig_.modelAt(m).RenderData; }
    CVertexBuffer* prebuilt(int m) { return gStaticVB[renderData(m).StaticVB]; }
    // The queued instances, oldest first.
    std::vector<SInstancedVB*> queued() const {
        std::vector<SInstancedVB*> out;
        for (int b = 0; b < g_VBList.LitCount; ++b) {
            std::vector<SInstancedVB*> bucket;
            for (SQueuedVB* q = g_VBList.Lit[b].pHead; q; q = q->pNext) {
                bucket.insert(bucket.begin(), q);
            }
            out.insert(out.end(), bucket.begin(), bucket.end());
        }
        return out;
    }
    int alphaItems() const {
        const sALPHABLOCK* b = pPS2Context->AlphaSorter.pCurrentBlock;
        return b ? int(b->Count) : 0;
    }
    int half() const { return gpDelMor->FrameIndex; }

    DelMorRig rig_;
    int root_ = 0;
    struct QEN_OBJECT_DELMORMESH data_ {};
    sQENOBJECT object_{};
};

TEST_F(ModelDrawTest, DeformedPartsArePaddedIntoThePoolAndQueuedFromTheRenderCache) {
    const int m = model(stripMesh(3, 1, firstBone)); // one part of 9 vertices
    place(100);
    EXPECT_EQ(ctx_.DrawDelMorMesh(&object_), 1);
    EXPECT_TRUE(object_.Flags & 0x400000);
    EXPECT_EQ(gpDelMor->VerticesUsed, 12u);
    EXPECT_EQ(gSkinnedMeshBufferLODForceVertCounter, 12u);
    EXPECT_EQ(gpDelMor->EntriesUsed[half()], 0);
    const std::vector<SInstancedVB*> parts = queued();
    ASSERT_EQ(parts.size(), 1u);
    CVertexBuffer& entry = gpDelMor->RenderCache[half()][0];
    EXPECT_EQ(parts[0]->pVB, &entry);
    EXPECT_EQ(entry.Header()->VertexCount, 9);
    EXPECT_EQ(entry.Header()->RenderFlags & (VB_INSTANCED | VB_LIT), VB_INSTANCED | VB_LIT);
    EXPECT_EQ(entry.pUVs, prebuilt(m)[0].pUVs);
    // Skinned by the root's bone (an identity), in model space; the padding is zero.
    const auto* base = static_cast<const MTH_VECTOR3*>(renderData(m).pVertices);
    const auto* list = static_cast<const uint16_t*>(prebuilt(m)[0].Header()->pIndices);
    const auto* out = reinterpret_cast<const MTH_VECTOR3*>(entry.pPositions.get());
    for (int k = 0; k < 9; ++k) {
        EXPECT_FLOAT_EQ(out[k].x, base[list[k]].x) << k;
    }
    EXPECT_FLOAT_EQ(out[11].x, 0.0f);
    EXPECT_FLOAT_EQ(parts[0]->MatrixCopy.m[3][1], 100.0f);
}

// A part that ends the pool exactly clears its own padding and nothing past the pool.
TEST_F(ModelDrawTest, APartEndingThePoolClearsItsPaddingAndNothingPastIt) {
    model(stripMesh(3, 1, firstBone)); // 9 vertices, padded to 12
    place(100);
    if (half() != 0) {
        ps2_sys_DelMorOnBeginScene(); // the first half, which the second follows
    }
    ASSERT_EQ(half(), 0);
    auto* end = static_cast<uint8_t*>(gpDelMor->VertexPool[0]) + kDelMorPoolHalfBytes;
    auto* padding = reinterpret_cast<MTH_VECTOR3*>(end) - 3;
    std::memset(padding, 0xA5, 3 * sizeof(MTH_VECTOR3) + 64);
    gpDelMor->VerticesUsed = kDelMorPoolVertices - 12;
    EXPECT_EQ(ctx_.DrawDelMorMesh(&object_), 1);
    EXPECT_EQ(gpDelMor->VerticesUsed, kDelMorPoolVertices);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(padding[k].x, 0.0f) << k;
        EXPECT_EQ(padding[k].z, 0.0f) << k;
    }
    EXPECT_TRUE(std::all_of(end, end + 64, [](uint8_t b) { return b == 0xA5; }));
}

TEST_F(ModelDrawTest, DeformedPartsTakeTheMorphWeightsOfTheModelsNode) {
    SceneMesh mesh = stripMesh(3, 1, firstBone);
    mesh.morphTargets = 1;
    mesh.vertices[0].morphMask = 1;
    mesh.vertices[0].deltas = {4, 0, 0, 0, 0};
    const int m = model(mesh);
    rig_.nodeAt(root_).MorphTargetCount = 1; // the model hangs on the scene's first node
    place(100);
    float* weights = rig_.xforms[size_t(root_)].pMorphWeights.get();
    ASSERT_NE(weights, nullptr);
    weights[0] = 1.0f;
    ctx_.DrawDelMorMesh(&object_);
    const auto* base = static_cast<const MTH_VECTOR3*>(renderData(m).pVertices);
    const auto* list = static_cast<const uint16_t*>(prebuilt(m)[0].Header()->pIndices);
    const auto* out =
        reinterpret_cast<const MTH_VECTOR3*>(gpDelMor->RenderCache[half()][0].pPositions.get());
    for (int k = 0; k < 9; ++k) {
        if (list[k] == 0) {
            EXPECT_GT(out[k].x, base[0].x) << k;
        } else {
            EXPECT_FLOAT_EQ(out[k].x, base[list[k]].x) << k;
        }
    }
}

TEST_F(ModelDrawTest, APartWhoseMaterialTheSceneLacksIsDrawnUntextured) {
    const int rigid = model(stripMesh(1, 0, nullptr));
    const int skinned = model(stripMesh(1, 1, firstBone));
    for (int m : {rigid, skinned}) {
        renderData(m).pParts[0].Material = 1; // the scene holds one material
        place(100, m);
        g_VBList.ClearList();
        ctx_.DrawDelMorMesh(&object_);
        const std::vector<SInstancedVB*> parts = queued();
        ASSERT_EQ(parts.size(), 1u) << m;
        EXPECT_EQ(parts[0]->pMapSlot, nullptr);
        ASSERT_NE(parts[0]->pMaterial, nullptr);
        EXPECT_EQ(parts[0]->pMaterial->Opacity, 127.0f);
        EXPECT_EQ(parts[0]->pMaterial->Diffuse.g, 1.0f);
    }
}

TEST_F(ModelDrawTest, ForcedDetailDrawsTheCoarserMemberAndCountsTheProperOne) {
    model(stripMesh(3, 1, firstBone));       // 9 vertices: 12 in the pool
    model(stripMesh(1, 1, firstBone), 5.0f); // 3 vertices: 4 in the pool
    place(50); // about 4 scaled units away: the detailed member is the proper one
    gSkinnedMeshBufferLODForce = 1;
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(gSkinnedMeshBufferLODForceVertCounter, 12u);
    EXPECT_EQ(gpDelMor->VerticesUsed, 4u);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0]->pVB->Header()->VertexCount, 3);
}

TEST_F(ModelDrawTest, PoolAndCacheExhaustionSkipPartsWithTheirTraces) {
    SceneMesh mesh = stripMesh(3, 1, firstBone);
    mesh.parts.push_back({0, {9, 10, 11}});
    mesh.parts.push_back({0, {12, 13, 14}});
    for (uint16_t k = 9; k < 15; ++k) {
        mesh.vertices.push_back(mesh.vertices[0]);
    }
    model(mesh);
    place(100);
    TraceRecorder trace;

    // 61,990 vertices used: the first part (12) does not fit, the others (4 each) do.
    gpDelMor->VerticesUsed = 61990;
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(trace.count("Too many vertices in skinned meshes"), 1);
    EXPECT_EQ(gSkinnedMeshBufferLODForce, 1u);
    EXPECT_EQ(gSkinnedMeshBufferLODForceTimer, 2u);
    EXPECT_EQ(gpDelMor->EntriesUsed[half()], 1); // the skipped part took no entry
    EXPECT_EQ(gpDelMor->VerticesUsed, 61998u);
    EXPECT_EQ(queued().size(), 2u);

    // Entry 99 is the last: the second part finds the cache full and ends the model.
    ps2_sys_DelMorOnBeginScene();
    g_VBList.ClearList();
    giNextVB = 0;
    gpDelMor->EntriesUsed[half()] = 98;
    trace.clear();
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(trace.count("Out of VBs for skinned meshes"), 1);
    EXPECT_EQ(queued().size(), 1u);
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(trace.count("Out of VBs for skinned meshes"), 2);
}

TEST_F(ModelDrawTest, DeformableDataThatReachesPastItsArraysIsNotDrawn) {
    struct Case {
        const char* name;
        void (*spoil)(GDB_DELMOR_RENDERDATA&, CVertexBuffer*);
        const char* trace;
        bool refused; // no longer drawable
    };
    const Case cases[] = {
        {"more vertices than the work buffer",
         [](GDB_DELMOR_RENDERDATA& r, CVertexBuffer*) { r.VertexCount = 7501; },
         "Too many vertices in skinned meshes", false},
        {"a part vertex past the render data",
         [](GDB_DELMOR_RENDERDATA&, CVertexBuffer* vbs) {
             static_cast<uint16_t*>(vbs[0].Header()->pIndices)[4] = 9;
         },
         "part vertex 9 past 9", false},
        {"a skin index past the bone's matrices",
         [](GDB_DELMOR_RENDERDATA& r, CVertexBuffer*) { r.pSkinIndices[2] = 5; },
         "skin index 5 past 5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelMorRig rig;
        rig_ = rig;
        root_ = rig_.node(0x1, -1, {0, 0, 0});
        rig_.material(1);
        const int m = model(stripMesh(3, 1, firstBone));
        c.spoil(renderData(m), prebuilt(m));
        place(100);
        TraceRecorder trace;
        ps2_sys_DelMorOnBeginScene();
        ctx_.DrawDelMorMesh(&object_);
        EXPECT_TRUE(trace.contains(c.trace));
        EXPECT_EQ(queued().size(), 0u);
        EXPECT_EQ(gpDelMor->EntriesUsed[half()], -1);
        EXPECT_EQ(renderData(m).TriangleCount == 0, c.refused);
    }
}

TEST_F(ModelDrawTest, HardwareSkinnedPartsQueueOnlyInsideTheirDepthWindow) {
    const int m = model(stripMesh(3, 1, firstBone));
    const int second = rig_.node(0x2, root_, {0, 0, 1});
    rig_.bone(m, second, 0, 1);
    prebuilt(m)[0].Header()->RenderFlags |= VB_SKINNED | VB_INSTANCED;
    struct Case {
        float depth;
        size_t queued;
    };
    for (const Case& c : {Case{24.9f, 0}, Case{25.1f, 1}, Case{999.9f, 1}, Case{1000.1f, 0}}) {
        SCOPED_TRACE(c.depth);
        place(c.depth);
        ctx_.DrawDelMorMesh(&object_);
        const std::vector<SInstancedVB*> parts = queued();
        ASSERT_EQ(parts.size(), c.queued);
        if (c.queued) {
            EXPECT_EQ(parts[0]->pVB, &prebuilt(m)[0]);
            EXPECT_EQ(parts[0]->pMatrix, &rig_.matrices[size_t(second) - 1]);
            EXPECT_EQ(prebuilt(m)[0].Header()->RenderFlags & (VB_INSTANCED | VB_LIT), VB_LIT);
        }
        g_VBList.ClearList();
        giNextVB = 0;
    }
    EXPECT_EQ(gpDelMor->EntriesUsed[half()], -1);
    // The alpha pass draws them at once under the object's matrix, and only nearer than 800
    // (the buffer is not made of skin packets: it is given none to send).
    SVBHeader& h = *prebuilt(m)[0].Header();
    const uint16_t indices = h.IndexCount;
    h.IndexCount = 0;
    for (const Case& c : {Case{799.9f, 1}, Case{800.1f, 0}}) {
        SCOPED_TRACE(c.depth);
        place(c.depth);
        data_.Opacity = 128;
        ctx_.SetWorldTransform(nullptr);
        DelMorRenderAlpha(hostAddr(&object_), unsigned(m));
        sMTHMATRIX43 world{};
        ps2_sys_GetWorldTransform(&world);
        EXPECT_EQ(world.m[3][1], c.queued ? c.depth : 0.0f);
        EXPECT_EQ(queued().size(), 0u);
    }
    h.IndexCount = indices;
    place(100);
    rig_.modelAt(m).BoneCount = 1; // the packets' base node is unknown
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(queued().size(), 0u);
}

TEST_F(ModelDrawTest, OnlyObjectsWhoseBoundMayBeSeenAreDrawn) {
    model(stripMesh(1, 0, nullptr));
    for (const float depth : {100.0f, -100.0f}) {
        SCOPED_TRACE(depth);
        place(depth);
        object_.Flags = 0;
        data_.Bound.WCenter = {0, depth, 0};
        data_.Bound.WRadius = 5.0f;
        EXPECT_EQ(ctx_.DrawDelMorMesh(&object_), depth > 0 ? 1 : 0);
        EXPECT_EQ(queued().size(), depth > 0 ? 1u : 0u);
        g_VBList.ClearList();
        giNextVB = 0;
    }
}

TEST_F(ModelDrawTest, ModelsOfTheMaskAreTheMostDetailedOnesBySlotModuloThirtyTwo) {
    const SceneMesh mesh = stripMesh(1, 0, nullptr);
    for (int i = 0; i < 34; ++i) {
        rig_.modelAt(model(mesh, i == 2 ? 1.0f : 0.0f)).LodGroup = uint32_t(i);
    }
    place(100, -1, 0b110);
    ctx_.DrawDelMorMesh(&object_);
    std::vector<CVertexBuffer*> drawn;
    for (SInstancedVB* p : queued()) {
        drawn.push_back(p->pVB);
    }
    EXPECT_EQ(drawn, (std::vector<CVertexBuffer*>{&prebuilt(1)[0], &prebuilt(33)[0]}));

    g_VBList.ClearList();
    giNextVB = 0;
    place(100, -1, 0);
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(queued().size(), 0u);
    EXPECT_FALSE(object_.Flags & 0x400000);
}

TEST_F(ModelDrawTest, FadedObjectsGoWholeToTheSorterAndTransparentPartsOnce) {
    const SceneMesh mesh = stripMesh(1, 0, nullptr);
    const int m = model(mesh);
    buildRenderData(mesh, &rig_.modelAt(m).NestedRenderData, &pool_);
    place(100);
    data_.Opacity = 128;
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(alphaItems(), 1);
    EXPECT_EQ(queued().size(), 0u);

    bDrawTOC = 1;
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(alphaItems(), 1);
    bDrawTOC = 0;

    data_.Opacity = 255;
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(alphaItems(), 2);
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(ModelDrawTest, FaceQueriesCheckEveryFieldOfTheFaceId) {
    const int m = model(stripMesh(3, 1, firstBone));
    place(100);
    _GDB_DELMOR_MODEL& record = rig_.modelAt(m);
    record.RestRotation = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}; // a quarter turn about z
    record.RestTranslation = {0, 0, 5};
    GDB_DELMOR_RENDERDATA& r = record.RenderData;
    std::vector<uint16_t> corners = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    r.pIndices = corners.data();
    const auto* base = static_cast<const MTH_VECTOR3*>(r.pVertices);
    struct Case {
        uint32_t face, node;
        int expected;
    };
    const Case cases[] = {
        {0x00000002, 0x100, 0x100}, // bone 0 of the render data
        {0x00000002, 0x101, 0},     // no corner on that bone
        {0x01000000, 0x100, 0},     // model past the scene's
        {0x00010000, 0x100, 0},     // part past the render data's
        {0x00000003, 0x100, 0},     // triangle past the part's
        {0x00800000, 0x100, 0},     // the alpha render data has no face indices
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.face);
        MTH_VECTOR3 out[3] = {};
        EXPECT_EQ(gfxDelMorMeshExtractFace(&object_, out, c.face, c.node), c.expected);
    }
    MTH_VECTOR3 out[3];
    gfxDelMorMeshExtractFace(&object_, out, 0x00000002, 0);
    EXPECT_NEAR(out[0].x, -base[6].y, 1e-4f);
    EXPECT_NEAR(out[0].y, base[6].x, 1e-4f);
    EXPECT_NEAR(out[0].z, base[6].z + 5, 1e-4f);
    corners[8] = 9; // a corner past the vertices
    EXPECT_EQ(gfxDelMorMeshExtractFace(&object_, out, 0x00000002, 0x100), 0);

    // Without skin the node of the model answers.
    std::vector<uint32_t> masks(9, 0);
    r.pSkinIndices = nullptr;
    r.pMorphMasks = masks.data();
    corners[8] = 8;
    EXPECT_EQ(gfxDelMorMeshExtractFace(&object_, out, 0x00000001, 0), 0x1);
    EXPECT_EQ(gfxDelMorMeshExtractFace(&object_, out, 0x00000001, 0x1), 0x1);
    EXPECT_EQ(gfxDelMorMeshExtractFace(&object_, out, 0x00000001, 0x2), 0);
    r.pIndices = nullptr;
}

TEST_F(ModelDrawTest, TheAlphaPassDrawsAFadedModelAtOnceWithAFadedCopyOfItsMaterial) {
    const int m = model(stripMesh(3, 1, firstBone));
    buildRenderData(stripMesh(1, 1, firstBone), &rig_.modelAt(m).NestedRenderData, &pool_);
    place(100);
    data_.Opacity = 51; // drawn at once even inside the 3D stage
    rig_.scene()->pMaterials[0].Opacity = 127.0f;
    ctx_.DrawDelMorMesh(&object_); // as in a frame: the sorter's item comes from the draw
    EXPECT_EQ(alphaItems(), 1);
    DelMorRenderAlpha(hostAddr(&object_), unsigned(m));
    // Main and alpha render data each took an entry; nothing was queued.
    EXPECT_EQ(gpDelMor->EntriesUsed[half()], 1);
    EXPECT_EQ(gpDelMor->VerticesUsed, 16u);
    EXPECT_EQ(queued().size(), 0u);
    EXPECT_EQ(rig_.scene()->pMaterials[0].Opacity, 127.0f);

    data_.Opacity = 255; // opaque: only the alpha render data
    DelMorRenderAlpha(hostAddr(&object_), unsigned(m));
    EXPECT_EQ(gpDelMor->EntriesUsed[half()], 2);
}

TEST_F(ModelDrawTest, TheScreenCopyPassGivesDeformedPartsCoordinatesFromThePool) {
    const int m = model(stripMesh(3, 1, firstBone));
    place(100);
    identityScreen();
    bDrawTOC = 1;
    ctx_.DrawDelMorMesh(&object_);
    // 12 vertices of positions, then 9 coordinate pairs (36 bytes) in 8 pool vertices.
    EXPECT_EQ(gpDelMor->VerticesUsed, 20u);
    const CVertexBuffer& entry = gpDelMor->RenderCache[half()][0];
    const auto* pool = static_cast<const uint8_t*>(gpDelMor->VertexPool[half()]);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(entry.pUVs.get()), pool + 12 * 12);
    EXPECT_NE(entry.pUVs, prebuilt(m)[0].pUVs);
    // They are the coordinates of the deformed positions, not the zeros the space starts with.
    std::vector<int16_t> expected(48, 0);
    ps2_sys_CalculateTOCcoords(reinterpret_cast<const MTH_VECTOR3*>(entry.pPositions.get()),
                               expected.data(), 9, &data_.XForm.Ref, &data_.Bound);
    EXPECT_NE(expected, std::vector<int16_t>(48, 0));
    const auto* uvs = reinterpret_cast<const int16_t*>(entry.pUVs.get());
    EXPECT_EQ(std::vector<int16_t>(uvs, uvs + 18),
              std::vector<int16_t>(expected.begin(), expected.begin() + 18));
    ASSERT_EQ(queued().size(), 1u);

    // No room for the coordinates: the part keeps its entry and positions but is not drawn.
    ps2_sys_DelMorOnBeginScene();
    g_VBList.ClearList();
    giNextVB = 0;
    gpDelMor->VerticesUsed = 61981;
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_EQ(gpDelMor->VerticesUsed, 61993u);
    EXPECT_EQ(gpDelMor->EntriesUsed[half()], 0);
    EXPECT_EQ(queued().size(), 0u);
}

TEST_F(ModelDrawTest, TheScreenCopyPassLendsStaticPartsItsCoordinatesForOneDraw) {
    const int m = model(stripMesh(1, 0, nullptr));
    place(100);
    const SUV* own = prebuilt(m)[0].pUVs;
    bDrawTOC = 1;
    gbIs3DStage = 0; // after the world: drawn at once
    static unsigned char frame[4096];
    memFrame_Initialize(frame, sizeof frame);
    const uint32_t before = CDMA::mpCurrVifList->mWrite;
    ctx_.DrawDelMorMesh(&object_);
    EXPECT_NE(CDMA::mpCurrVifList->mWrite, before);
    EXPECT_NE(memFrame_Alloc(1), frame) << "the coordinates were made in the frame's memory";
    memFrame_Close();
    EXPECT_EQ(prebuilt(m)[0].pUVs, own);
}

TEST_F(ModelDrawTest, ScreenCopyCoordinatesSpreadAroundTheObjectsCentre) {
    identityScreen();
    sMTHMATRIX43 object{};
    object.m[0][0] = object.m[1][1] = object.m[2][2] = 1.0f;
    sQENBOUNDVOL bounds{};
    bounds.WMin = {-1, -1, 5};
    bounds.WMax = {1, 1, 7};
    std::vector<MTH_VECTOR3> points(300, MTH_VECTOR3{0, 0, 6});
    points[1] = {0.1f, 0, 6};   // 0.1 to the right: 0.14 in texture space
    points[299] = {0, 0.1f, 6}; // 0.1 up, 448/640 of it on screen: x 1.2 x 8/7 in texture space
    std::vector<int16_t> uvs(600, 0x7777);
    ps2_sys_CalculateTOCcoords(points.data(), uvs.data(), 300, &object, &bounds);
    EXPECT_EQ(uvs[0], 128);
    EXPECT_EQ(uvs[1], 146); // 0.5 x 8/7
    EXPECT_EQ(uvs[2], 163); // (0.5 + 0.14) x 256, truncated
    EXPECT_EQ(uvs[3], 146);
    EXPECT_EQ(uvs[598], 128);
    EXPECT_EQ(uvs[599], int16_t((0.5f - 0.07f * 1.2f) * 8 / 7 * 256));

    // Points that project off any range (near the camera plane) stop at the 16-bit limits.
    const float nan = std::nanf("");
    const MTH_VECTOR3 wild[3] = {{1e30f, -1e30f, 6}, {-1e9f, 1e9f, 6}, {nan, nan, 6}};
    int16_t wildUvs[6];
    ps2_sys_CalculateTOCcoords(wild, wildUvs, 3, &object, &bounds);
    EXPECT_EQ(std::vector<int16_t>(wildUvs, wildUvs + 6),
              (std::vector<int16_t>{32767, 32767, -32768, -32768, 0, 0}));
}

} // namespace
