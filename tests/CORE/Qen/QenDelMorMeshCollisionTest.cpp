// Model objects through the engine's queries, beside the faces of a world.

#include "CORE/Gdb/DelMorPrimitives.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "WorldCollisionFixture.h"
#include "support/DelMorRig.h"

namespace {

class ModelCollisionTest : public WorldCollisionTest {
protected:
    // A model object at (5, 5, 5) in the room whose box tree is one unit box.
    sQENOBJECT* Model() {
        int m = rig_.model(0x90, rig_.node(1, -1, {}));
        CDelMorObb leaf;
        leaf.Centre = {0, 0, 0};
        leaf.HalfSize = {1, 1, 1};
        rig_.tree(m, {leaf});
        rig_.finish();
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 0);
        EXPECT_NE(o, nullptr);
        qenOB_DELMORMESH_SetData(o, rig_.scene());
        MTH_VECTOR3 at{5, 5, 5};
        o->pVTable->SetPosition(o, &at);
        o->pVTable->UpdateXForm(o);
        o->LevelFileWord = 0x21;
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        qenISP_ObjectSetCollide(o, true);
        return o;
    }
    DelMorRig rig_;
};

TEST_F(ModelCollisionTest, RaysMeetTheModelBeforeTheWallAndTheWallBeside) {
    WorldBuilder w = Room();
    Install(w);
    SetRunning(true); // the dynamic objects are searched while the game runs
    sQENOBJECT* o = Model();
    sQENHITRAY hit = Cast({1, 5, 5}, {15, 5, 5});
    EXPECT_EQ(hit.pHitObject, o);
    EXPECT_V3(hit.HitPoint, 4, 5, 5);
    EXPECT_V3(hit.HitNormal, -1, 0, 0);
    EXPECT_NEAR(hit.BestParam, 3 / 14.0f, 1e-5f);
    EXPECT_EQ(hit.SurfaceByte, 0x21);

    sQENHITRAY beside = Cast({1, 8, 5}, {15, 8, 5});
    EXPECT_EQ(beside.pHitObject, nullptr);
    EXPECT_NE(beside.pHitFace, nullptr);
    EXPECT_V3(beside.HitPoint, 10, 8, 5);
}

TEST_F(ModelCollisionTest, VolumeFindsTheModelLeaf) {
    WorldBuilder w = Room();
    Install(w);
    SetRunning(true); // the dynamic objects are searched while the game runs
    sQENOBJECT* o = Model();
    sQENHITVOL vol{};
    const MTH_VECTOR3 centre{6.5f, 5, 5}, half{0.75f, 0.5f, 0.5f};
    qenGC_InitHitVol(&vol, 0, &centre, &half, QEN_OBJECT_DELMORMESH, nullptr);
    vol.VolFlags |= QEN_HITVOL_NOFACES;
    qenGC_FindHitVol(&vol);
    ASSERT_EQ(vol.ImpactCount, 1u);
    EXPECT_EQ(vol.pImpacts[0].pObject, o);
    EXPECT_V3(vol.pImpacts[0].Point, 5, 5, 5);
    EXPECT_EQ(vol.pImpacts[0].AxisClass, 2u);
}

} // namespace
