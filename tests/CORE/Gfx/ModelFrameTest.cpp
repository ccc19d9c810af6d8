#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_DelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "ContextFixture.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsFrame.h"
#include "Host/Gs/HostGs.h"
#include "Host/Kernel/Vblank.h"
#include "support/DelMorRig.h"
#include "support/SceneBuilder.h"

namespace {

// A square facing the camera (which looks along +y), half side s file units, at depth y.
SceneMesh square(int16_t s, int16_t y, uint32_t bones) {
    SceneMesh m;
    m.bones = bones;
    const int16_t n = int16_t(-s);
    const int16_t corners[4][2] = {{n, n}, {s, n}, {n, s}, {s, s}};
    for (const auto& c : corners) {
        SceneVertex v;
        v.x = c[0];
        v.y = y;
        v.z = c[1];
        m.vertices.push_back(v);
    }
    // Both windings, so that culling cannot hide it.
    m.parts.push_back({0, {0, 1, 2, 2, 1, 3, 0, 2, 1, 1, 2, 3}});
    return m;
}

// One model object of one model on the root node (or on a child node with a bone).
struct ModelObject {
    DelMorRig rig;
    struct QEN_OBJECT_DELMORMESH data {};
    sQENOBJECT object{};
    int bodyNode = 0;

    ModelObject(const SceneMesh& mesh, sMEMX* pool, _GDB_DELMOR_COLOR colour) {
        const int root = rig.node(0x1, -1, {0, 0, 0});
        bodyNode = mesh.bones ? rig.node(0x2, root, {0, 0, 0}) : root;
        const int m = rig.model(0x90, bodyNode);
        rig.modelAt(m).RestRotation = {0, 0, 0, 1};
        if (mesh.bones) {
            rig.bone(m, bodyNode, 255, 1);
        }
        rig.material(1);
        buildRenderData(mesh, &rig.modelAt(m).RenderData, pool);
        _GDB_DELMOR_SCENE* scene = rig.finish();
        scene->pMaterials[0].Ambient = colour;
        scene->pMaterials[0].Diffuse = colour;
        scene->pMaterials[0].Opacity = 127.0f;
        mthX_BuildUnit(&data.XForm);
        rig.bindTo(&data);
        data.Opacity = 255;
        object.Type = QEN_OBJECT_DELMORMESH;
        object.pTypeData = &data;
        object.Flags = 0x20;
    }
    GDB_DELMOR_RENDERDATA& renderData() { return rig.modelAt(0).RenderData; }
};

class ModelFrameTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        create();
        lookAlongY();
        vuRegisterPrograms();
        gbFirstFrame = 1; // as a level's loop starts
        auto* pool = static_cast<uint8_t*>(
            memxAllocate(2 * int(kDelMorPoolHalfBytes), "pool", __FILE__, __LINE__, &pool_));
        ASSERT_NE(pool, nullptr);
        gpDelMor->VertexPool[0] = pool;
        gpDelMor->VertexPool[1] = pool + kDelMorPoolHalfBytes;
    }
    void TearDown() override {
        gbIs3DStage = 0;
        pProperModel = nullptr;
        pProperModelRenderData = nullptr;
        gSkinnedMeshBufferLODForceVertCounter = 0;
        ContextTest::TearDown();
    }
    void beginFrame() {
        ps2_sys_DelMorOnBeginScene();
        ctx_.BeginGfxTask();
    }
    // The context's own display is flipped.
    GsFrame endFrame() {
        ctx_.EndGfxTask();
        gbDoVSync = 0;
        CRenderer::FlushAll();
        ctx_.BlitAndFlip();
        CRenderer::FlushAll();
        hostVblankTick();
        return gs().readOut();
    }
    // Two squares of side 20, 50 units ahead, left and right, the second one with the given
    // detail distance. World x grows to the left of this view; 20 units at depth 50 are 234
    // pixels.
    void twoSquares(DelMorRig& rig, float secondDetail) {
        const int root = rig.node(0x1, -1, {0, 0, 0});
        rig.material(1);
        for (int i = 0; i < 2; ++i) {
            const int m = rig.model(0x90 + uint32_t(i), root, i ? secondDetail : 0.0f);
            rig.modelAt(m).RestRotation = {0, 0, 0, 1};
            rig.modelAt(m).RestTranslation = {i ? 20.0f : -20.0f, 0, 0};
            buildRenderData(square(1, 5, 0), &rig.modelAt(m).RenderData, &pool_);
        }
        rig.finish();
    }
    // The rig's scene drawn as the sky, alone in a frame.
    GsFrame drawSky(DelMorRig& rig) {
        struct QEN_OBJECT_DELMORMESH data {};
        mthX_BuildUnit(&data.XForm);
        rig.bindTo(&data);
        data.Opacity = 255;
        sQENOBJECT sky{};
        sky.Type = QEN_OBJECT_DELMORMESH;
        sky.pTypeData = &data;
        beginFrame();
        sMTHMATRIX43 at{};
        at.m[0][0] = at.m[1][1] = at.m[2][2] = 1.0f;
        EXPECT_EQ(ctx_.DrawDelMorSky(&sky, &at), 1);
        return endFrame();
    }
};

uint32_t red(uint32_t p) {
    return p >> 16 & 0xFF;
}
uint32_t green(uint32_t p) {
    return p >> 8 & 0xFF;
}

TEST_F(ModelFrameTest, TheSkyIsDrawnFirstWithoutDepthAndLaterGeometryCoversIt) {
    // The sky's square has no prebuilt buffers yet: its render data keeps the vertex records.
    ModelObject sky(square(8, 5, 0), &pool_, {0.2f, 0.9f, 0.2f});
    GDB_DELMOR_RENDERDATA& r = sky.renderData();
    ASSERT_GE(r.StaticVB, 0);
    SceneMesh mesh = square(8, 5, 0);
    std::vector<DELMOR_BUILD_VERTEX> records(4);
    for (int i = 0; i < 4; ++i) {
        records[size_t(i)].Position = {mesh.vertices[size_t(i)].x * 10.0f, 50.0f,
                                       mesh.vertices[size_t(i)].z * 10.0f};
    }
    auto* pool = static_cast<DELMOR_BUILD_VERTEX*>(
        memxAllocate(int(sizeof(DELMOR_BUILD_VERTEX) * 4), "sky", __FILE__, __LINE__, &pool_));
    std::copy(records.begin(), records.end(), pool);
    const uint16_t corners[12] = {0, 1, 2, 2, 1, 3, 0, 2, 1, 1, 2, 3};
    auto* indices = static_cast<uint16_t*>(
        memxAllocate(int(sizeof(corners)), "sky", __FILE__, __LINE__, &pool_));
    std::copy(corners, corners + 12, indices);
    DML_FreeRenderBuffers(&pool_, &r);
    r.pVertices = pool;
    r.pIndices = indices;
    r.StaticVB = -1;
    sky.rig.scene()->pMaterials[0].SelfIllumination = 0.7f;

    // Behind the sky, smaller: drawn after it with the normal depth test.
    ModelObject later(square(2, 8, 0), &pool_, {1.0f, 0.0f, 0.0f});

    beginFrame();
    sMTHMATRIX43 at{};
    at.m[0][0] = at.m[1][1] = at.m[2][2] = 1.0f;
    EXPECT_EQ(ctx_.DrawDelMorSky(&sky.object, &at), 1);
    EXPECT_GE(r.StaticVB, 0);
    EXPECT_EQ(gbFirstDrawSky, 0);
    ctx_.DrawDelMorMesh(&later.object);
    const GsFrame f = endFrame();

    const uint32_t centre = f.at(320, 224), edge = f.at(100, 224);
    EXPECT_GT(red(centre), 0x20u) << std::hex << centre;
    EXPECT_LT(green(centre), 0x10u) << std::hex << centre;
    EXPECT_GT(green(edge), 0x20u) << std::hex << edge;
    EXPECT_EQ(red(edge), green(edge));
    const _GDB_DELMOR_MATERIAL& m = sky.rig.scene()->pMaterials[0];
    EXPECT_EQ(m.Opacity, 127.0f);
    EXPECT_EQ(m.Ambient.r + m.Ambient.g + m.Ambient.b, 3.0f);
    EXPECT_EQ(m.SelfIllumination, 0.0f);
}

TEST_F(ModelFrameTest, EveryModelOfTheSkysSceneIsDrawnWhateverItsDetailDistance) {
    DelMorRig rig;
    twoSquares(rig, 5.0f); // the second is a coarser detail member
    const GsFrame f = drawSky(rig);
    EXPECT_NE(f.at(320 + 234, 224), 0u) << "the detailed model";
    EXPECT_NE(f.at(320 - 234, 224), 0u) << "the coarser one";
    EXPECT_EQ(f.at(320, 224), 0u) << "nothing between them";
}

// A sky model whose buffers cannot be used (a buffer index out of the table, just past its ends
// or far from them, or with nothing in its slot, no parts) is left out; the scene's other models
// are drawn.
TEST_F(ModelFrameTest, ASkyModelWithoutUsableBuffersIsLeftOut) {
    const struct {
        const char* name;
        int staticVB; // 0: as built
        bool parts;
    } cases[] = {{"index past the table", DELMOR_STATIC_VB_COUNT, true},
                 {"index far past the table", 0x7FFFFFF0, true},
                 {"negative index", -5, true},
                 {"far negative index", -0x7FFFFFF0, true},
                 {"empty slot", DELMOR_STATIC_VB_COUNT - 1, true},
                 {"no parts", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DelMorRig rig;
        twoSquares(rig, 0.0f);
        GDB_DELMOR_RENDERDATA& broken = rig.modelAt(1).RenderData;
        ASSERT_EQ(gStaticVB[DELMOR_STATIC_VB_COUNT - 1], nullptr);
        if (c.staticVB) {
            broken.StaticVB = c.staticVB;
        }
        if (!c.parts) {
            broken.pParts = nullptr;
        }
        const GsFrame f = drawSky(rig);
        EXPECT_NE(f.at(320 + 234, 224), 0u) << "the good model";
        EXPECT_EQ(f.at(320 - 234, 224), 0u) << "the one left out";
    }
}

// The body node turns about the view axis a little every frame, as an animation would; every
// fifteenth pose is drawn twice. The first frame (its cleared depth buffer, the first light
// set-up) is drawn before.
TEST_F(ModelFrameTest, ASkinnedAnimatedModelGivesTheSameFrameForTheSamePose) {
    ModelObject model(square(3, 0, 1), &pool_, {0.9f, 0.6f, 0.3f});
    model.data.XForm.Ref.m[3][1] = 100.0f;
    auto draw = [&](int frame) {
        const float a = 0.05f * float(frame);
        model.rig.xforms[size_t(model.bodyNode)].Rotation = {0, std::sin(a / 2), 0,
                                                             std::cos(a / 2)};
        model.data.MatricesDirty = 1;
        beginFrame();
        gbIs3DStage = 1;
        ctx_.DrawDelMorMesh(&model.object);
        g_VBList.Render();
        gbIs3DStage = 0;
        return gsFrameHash(endFrame());
    };
    uint64_t previous = draw(-1);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        const uint64_t h = draw(i);
        EXPECT_NE(h, previous);
        if (i % 15 == 0) {
            EXPECT_EQ(draw(i), h);
        }
        previous = h;
    }
}

TEST_F(ModelFrameTest, AModelGoneFromTheNextFrameLeavesNoDepthBehind) {
    ModelObject nearModel(square(3, 0, 0), &pool_, {0.9f, 0.1f, 0.1f});
    ModelObject farModel(square(8, 0, 0), &pool_, {0.1f, 0.9f, 0.1f});
    nearModel.data.XForm.Ref.m[3][1] = 100.0f;
    farModel.data.XForm.Ref.m[3][1] = 300.0f;
    auto centre = [&](std::initializer_list<ModelObject*> models) {
        beginFrame();
        gbIs3DStage = 1;
        for (ModelObject* m : models) {
            ctx_.DrawDelMorMesh(&m->object);
        }
        g_VBList.Render();
        gbIs3DStage = 0;
        const GsFrame f = endFrame();
        return f.at(f.width / 2, f.height / 2);
    };
    centre({&farModel}); // warm-up
    const uint32_t both = centre({&nearModel, &farModel});
    EXPECT_GT(red(both), green(both));
    const uint32_t farOnly = centre({&farModel});
    EXPECT_GT(green(farOnly), red(farOnly));
}

} // namespace
