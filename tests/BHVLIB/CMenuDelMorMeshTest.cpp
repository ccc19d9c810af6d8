// The mesh viewer: its shared lights, its states and when it draws.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>

#include "BHVLIB/CMenu_DelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "support/BhvFixture.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"

namespace {

class ViewerTest : public BhvTest {};

TEST_F(ViewerTest, TwoViewersShareTheLightsUntilEitherEndsTheGame) {
    CMenu_DelMorMesh a, b;
    a.Init();
    sQENOBJECT* first[2] = {CMenu_DelMorMesh::pLights[0].get(), CMenu_DelMorMesh::pLights[1].get()};
    ASSERT_TRUE(first[0] && first[1]);
    b.Init();
    EXPECT_EQ(CMenu_DelMorMesh::pLights[0].get(), first[0]);
    EXPECT_EQ(CMenu_DelMorMesh::pLights[1].get(), first[1]);
    // Where the text puts them, in their colours.
    const auto* l0 = static_cast<const sQENOBJ_LIGHT*>(first[0]->pTypeData.get());
    const auto* l1 = static_cast<const sQENOBJ_LIGHT*>(first[1]->pTypeData.get());
    EXPECT_EQ(l0->Position.z, 30.0f);
    EXPECT_EQ(l0->Color[0], 128);
    EXPECT_EQ(l1->Position.y, -30.0f);
    EXPECT_EQ(l1->Color[2], 255);
    EXPECT_EQ(l1->Exposition, 1.0f);
    EXPECT_EQ(first[0]->Type, uint32_t(QEN_OBJECT_LIGHT));
    EXPECT_EQ(first[0]->Tag, 1012);
    b.EndGame();
    EXPECT_FALSE(CMenu_DelMorMesh::pLights[0] || CMenu_DelMorMesh::pLights[1]);
    a.Init();
    EXPECT_TRUE(CMenu_DelMorMesh::pLights[0] && CMenu_DelMorMesh::pLights[1]);
    // Lights the engine destroys on its own are forgotten, not kept dangling.
    qenOB_Destroy(CMenu_DelMorMesh::pLights[0].get());
    EXPECT_FALSE(CMenu_DelMorMesh::pLights[0]);
    a.EndGame();
}

TEST_F(ViewerTest, OpensAfterItsDelayTurnsAndClosesAfterItsDelay) {
    CMenu_DelMorMesh v;
    v.Init();
    EXPECT_EQ(v.Width, 640.0f);
    EXPECT_EQ(v.Height, 480.0f);
    EXPECT_EQ(v.Fov, 1.3f);
    EXPECT_EQ(v.CameraPosition.x, 40.0f);
    EXPECT_TRUE(v.IsClosed());
    v.Open(0.0f);
    EXPECT_EQ(v.State, 1);
    v.Update(0.016f);
    EXPECT_EQ(v.State, 2);
    EXPECT_EQ(v.Angle, 0.0f);
    v.Update(0.5f);
    EXPECT_EQ(v.Angle, 0.5f);
    v.Close(0.25f);
    v.Update(0.25f);
    EXPECT_EQ(v.State, 3); // 0.25 does not pass 0.25
    v.Update(0.01f);
    EXPECT_TRUE(v.IsClosed());
    v.SetSize(10.0f, 20.0f, 110.0f, 70.0f);
    EXPECT_EQ(v.Width, 100.0f);
    EXPECT_EQ(v.Height, 50.0f);
    v.EndGame();
}

TEST_F(ViewerTest, NoRectangleOrNoModelDrawsNothing) {
    FakeGfxContext gfx;
    CMenu_DelMorMesh v;
    v.Init();
    v.Open(0.0f);
    v.Update(0.1f);
    gfx.clear();
    v.Draw(0.0f, 1.0f); // no model
    v.SetSizeXYWH(10, 10, 0, 50);
    v.Draw(0.0f, 1.0f);
    EXPECT_TRUE(gfx.calls().empty());
    v.EndGame();
}

// A model of bounding radius 10 seen at size 1.0 through the default field of view: the camera
// stands r x cot(fov/2) x 4/3 / 0.8 away, 30 degrees up, aimed at the model's middle height.
TEST_F(ViewerTest, TheCameraStandsFarEnoughToFrameTheModel) {
    // The behaviour fixture gives model objects the test operation table, whose bound is empty:
    // the engine's own model type measures the model.
    const sQENOBTYPEINFO fixtureType =
        qenOB_SetTypeInfo({QEN_OBJECT_DELMORMESH, int(sizeof(struct QEN_OBJECT_DELMORMESH)),
                           qenOB_DELMORMESH_Initialize, -1});
    DelMorRig rig;
    const int m = rig.model(0x90, rig.node(0x10, -1, {0, 0, 0}));
    rig.modelAt(m).BoxMin = {0, 0, -4};
    rig.modelAt(m).BoxMax = {0, 0, 16};
    _GDB_DELMOR_SCENE* scene = rig.finish();
    CMenu_DelMorMesh v;
    v.Init();
    ASSERT_EQ(v.SetObject(scene, 1.0f), 1);
    const sQENBOUNDVOL* bound = v.pObject->pVTable->GetBoundPtr(v.pObject);
    EXPECT_FLOAT_EQ(bound->WRadius, 10.0f);
    // Lifted so that it stands on the ground plane of the view.
    MTH_VECTOR3 at{};
    v.pObject->pVTable->GetPosition(v.pObject, &at);
    EXPECT_FLOAT_EQ(at.z, 4.0f);
    const float d = std::hypot(v.CameraPosition.x, v.CameraPosition.z - v.CameraTarget.z);
    EXPECT_NEAR(d, 21.92f, 0.01f);
    EXPECT_NEAR(std::atan2(v.CameraPosition.z - v.CameraTarget.z, v.CameraPosition.x),
                30.0f * 3.14159265f / 180.0f, 1e-4f);
    EXPECT_FLOAT_EQ(v.CameraTarget.z, 10.0f);
    // Twice the size on screen: half the distance.
    ASSERT_EQ(v.SetObject(scene, 2.0f), 1);
    EXPECT_NEAR(std::hypot(v.CameraPosition.x, v.CameraPosition.z - v.CameraTarget.z), 10.96f,
                0.01f);
    v.EndGame();
    qenOB_SetTypeInfo(fixtureType);
}

// What the viewer sets and gets back of the graphics state, the level's viewport and shake as
// they stand before it draws.
class StateGfx : public FakeGfxContext {
public:
    void GetViewport(sGFXVIEWPORT* v) override {
        FakeGfxContext::GetViewport(v);
        *v = level;
    }
    float GetCameraShake() override { return 0.25f; }
    void SetViewport(int x, int y, int w, int h, int) override { viewport = {x, y, w, h}; }
    void SetCameraShake(float s) override { shake = s; }
    void SetNearFarClipping(float n, float f) override { clipping = {n, f}; }
    void SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov) override {
        cameraFrom = *from;
        cameraAt = *at;
        cameraFov = fov;
        (void)roll;
    }
    sGFXVIEWPORT level{5, 6, 300, 200, 640, 448, 300, 200};
    std::array<int, 4> viewport{};
    std::pair<float, float> clipping{};
    float shake = 0.0f, cameraFov = 0.0f;
    MTH_VECTOR3 cameraFrom{}, cameraAt{};
};

TEST_F(ViewerTest, DrawingGivesTheLevelItsViewportShakeAndCameraBack) {
    DelMorRig rig;
    rig.model(0x90, rig.node(0x10, -1, {0, 0, 0}));
    _GDB_DELMOR_SCENE* scene = rig.finish();
    StateGfx gfx;
    CMenu_DelMorMesh v;
    v.Init();
    ASSERT_EQ(v.SetObject(scene, 1.0f), 1);

    sQENOBJECT* camera = qenOB_Create(QEN_OBJECT_CAMERA, 1, 0);
    ASSERT_NE(camera, nullptr);
    auto* level = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData.get());
    level->From = {1, 2, 3};
    level->At = {4, 5, 6};
    level->Fov = 0.9f;
    sQENOBJECT* previous = qenGL_SetCurrentCamera(camera);
    v.Open(0.0f);
    v.Update(0.1f);
    // A rectangle without height draws nothing, even with a model.
    v.SetSizeXYWH(64, 49, 83, 0);
    gfx.clear();
    v.Draw(1.0f, 1.0f);
    EXPECT_TRUE(gfx.calls().empty());
    v.SetSizeXYWH(64, 49, 83, 85);
    v.Draw(1.0f, 1.0f);
    EXPECT_EQ(gfx.viewport, (std::array<int, 4>{5, 6, 300, 200}));
    EXPECT_EQ(gfx.shake, 0.25f);
    EXPECT_EQ(gfx.clipping, (std::pair{-1.0f, -1.0f}));
    EXPECT_EQ(gfx.cameraFrom.x, 1.0f);
    EXPECT_EQ(gfx.cameraAt.z, 6.0f);
    EXPECT_EQ(gfx.cameraFov, 0.9f);
    // Drawn inside a clip rectangle (the record then has the rectangle's size), the level gets
    // its whole viewport back, not the rectangle.
    gfx.level = {0, 0, 201, 99, 640, 448, 640, 448};
    v.Draw(1.0f, 1.0f);
    EXPECT_EQ(gfx.viewport, (std::array<int, 4>{0, 0, 640, 448}));
    qenGL_SetCurrentCamera(previous);
    // Closing takes the model out of the world, not only out of the viewer.
    const uint32_t model = v.pObject->UID;
    v.Close(0.0f);
    v.Update(0.1f);
    EXPECT_EQ(v.pObject, nullptr);
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(qenOB_FindByUID(model), nullptr);
    v.EndGame();
}

} // namespace
