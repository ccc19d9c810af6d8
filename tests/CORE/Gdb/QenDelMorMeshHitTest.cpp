// Hit volumes and hit rays of model objects: box trees, collision nodes, the cylinder mode,
// several models, limits and the faults of the nearest search.

#include <cstring>
#include <string>
#include <vector>

#include "CORE/Gdb/DelMorPrimitives.h"
#include "CORE/Qen/Qen_GC.h"
#include "DelMorModelFixture.h"

namespace {

CDelMorObb Box(MTH_VECTOR3 centre, MTH_VECTOR3 half, int first = -1, int second = -1) {
    CDelMorObb b;
    b.Centre = centre;
    b.HalfSize = half;
    b.FirstChild = first;
    b.SecondChild = second;
    return b;
}

class HitTest : public ModelTest {
protected:
    // A model whose tree holds two leaves along x: one upright at -2, one upside down at +2;
    // the object stands at (10, 0, 0).
    sQENOBJECT* TreeObject(DelMorRig& rig) {
        int m = rig.model(0x90, rig.node(1, -1, {}));
        rig.modelAt(m).BoxMin = {-4, -4, -4};
        rig.modelAt(m).BoxMax = {4, 4, 4};
        CDelMorObb down = Box({2, 0, 0}, {1, 1, 1});
        float flip[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        std::memcpy(down.Rotation, flip, sizeof flip);
        rig.tree(m, {Box({0, 0, 0}, {4, 4, 4}, 1, 2), Box({-2, 0, 0}, {1, 1, 1}), down});
        rig.finish();
        sQENOBJECT* o = Make(rig.scene());
        MTH_VECTOR3 at{10, 0, 0};
        o->pVTable->SetPosition(o, &at);
        o->pVTable->UpdateXForm(o);
        o->LevelFileWord = 0x1234;
        return o;
    }
    sQENHITVOL Vol(MTH_VECTOR3 centre, MTH_VECTOR3 half) {
        sQENHITVOL v{};
        qenGC_InitHitVol(&v, 0, &centre, &half, QEN_OBJECT_DELMORMESH, nullptr);
        return v;
    }
    sQENHITRAY Ray(MTH_VECTOR3 from, MTH_VECTOR3 to) {
        sQENHITRAY r{};
        qenGC_InitHitRay(&r, 0, &from, &to, QEN_OBJECT_DELMORMESH, nullptr);
        r.BestParam = 1.0f; // the segment, as the engine's query starts its objects
        return r;
    }
};

TEST_F(HitTest, VolumeTouchingTwoLeavesAddsTwoImpacts) {
    DelMorRig rig;
    sQENOBJECT* o = TreeObject(rig);
    sQENHITVOL v = Vol({10, 0, 0}, {3, 0.5f, 0.5f});
    o->pVTable->FillHitVol(o, &v);
    ASSERT_EQ(v.ImpactCount, 2u);
    EXPECT_TRUE(v.VolFlags & QEN_HITVOL_IMPACT);
    EXPECT_V3(v.pImpacts[0].Point, 8, 0, 0);
    EXPECT_V3(v.pImpacts[0].Normal, 0, 0, 1);
    EXPECT_EQ(v.pImpacts[0].AxisClass, 2u);
    EXPECT_V3(v.pImpacts[1].Point, 12, 0, 0);
    EXPECT_EQ(v.pImpacts[1].AxisClass, 1u);
    for (const sQENHITVOLIMPACT& i : {v.pImpacts[0], v.pImpacts[1]}) {
        EXPECT_EQ(i.Kind, 0u);
        EXPECT_EQ(i.pObject, o);
        EXPECT_EQ(i.SurfaceByte, 255);
    }

    // A query beside both leaves inside the root adds nothing.
    sQENHITVOL between = Vol({10, 3, 0}, {0.5f, 0.5f, 0.5f});
    o->pVTable->FillHitVol(o, &between);
    EXPECT_EQ(between.ImpactCount, 0u);

    // With 511 impacts one more fits; the second touching leaf is dropped.
    sQENHITVOL full = Vol({10, 0, 0}, {3, 0.5f, 0.5f});
    full.ImpactCount = 511;
    o->pVTable->FillHitVol(o, &full);
    EXPECT_EQ(full.ImpactCount, 512u);
    EXPECT_EQ(full.pImpacts[511].pObject, o);
}

TEST_F(HitTest, CylinderModeAppendsToTheImpacts) {
    DelMorRig rig;
    sQENOBJECT* o = TreeObject(rig);
    Rec(o)->HitVolMode = 5;
    sQENHITVOL v = Vol({11, 1, 0}, {0.5f, 0.5f, 0.5f});
    v.ImpactCount = 1;
    v.pImpacts[0].pObject = nullptr;
    o->pVTable->FillHitVol(o, &v);
    ASSERT_EQ(v.ImpactCount, 2u);
    EXPECT_EQ(v.pImpacts[0].pObject, nullptr);
    EXPECT_EQ(v.pImpacts[1].pObject, o);
    // Outside the footprint radius (the box's minimum corner, 5.66 here) nothing is added.
    sQENHITVOL off = Vol({10 + 4.2f, 4.2f, 0}, {0.5f, 0.5f, 0.5f});
    o->pVTable->FillHitVol(o, &off);
    EXPECT_EQ(off.ImpactCount, 0u);
}

// The world box runs from (6, -4, -4) to (14, 4, 4); a query box touching one of its faces
// is not rejected, and the object box (mode 0) then touches it there.
TEST_F(HitTest, QueriesTouchingTheWorldBoxFaceToFaceGoOn) {
    DelMorRig rig;
    sQENOBJECT* o = TreeObject(rig);
    o->pVTable->GetBoundPtr(o);
    Rec(o)->HitVolMode = 0;
    const MTH_VECTOR3 half{0.5f, 0.5f, 0.5f};
    const MTH_VECTOR3 touching[] = {{5.5f, 0, 0},  {14.5f, 0, 0},  {10, -4.5f, 0},
                                    {10, 4.5f, 0}, {10, 0, -4.5f}, {10, 0, 4.5f}};
    for (const MTH_VECTOR3& c : touching) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
        sQENHITVOL v = Vol(c, half);
        o->pVTable->FillHitVol(o, &v);
        EXPECT_EQ(v.ImpactCount, 1u);
        sQENHITVOL apart = Vol({c.x + (c.x - 10) * 0.01f, c.y * 1.01f, c.z * 1.01f}, half);
        o->pVTable->FillHitVol(o, &apart);
        EXPECT_EQ(apart.ImpactCount, 0u);
    }
}

TEST_F(HitTest, CollisionNodeVolumesAndSeveralModels) {
    DelMorRig rig;
    int n = rig.node(1, -1, {});
    int m = rig.model(0x90, n);
    rig.tree(m, {Box({0, 0, 0}, {1, 1, 1})});
    int bone = rig.bone(m, n, 255, 1);
    rig.como(m, GDB_COMO_CYLINDER, {5, 0, 0}, 1.0f, 4.0f, 0, bone); // covers z 0..4
    rig.como(m, 0, {-5, 0, 0}, 1.0f, 1.0f, 1.0f, bone);             // no shape chunk: nothing
    rig.modelAt(m).BoxMin = {-8, -8, -8};
    rig.modelAt(m).BoxMax = {8, 8, 8};
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    o->pVTable->GetBoundPtr(o);
    struct Case {
        const char* name;
        uint32_t several;
        MTH_VECTOR3 centre, half;
        unsigned impacts;
    };
    const MTH_VECTOR3 small{0.2f, 0.2f, 0.2f};
    const Case cases[] = {
        {"active model: the tree only", 0, {5, 0, 3.5f}, small, 0},
        {"several models: tree and nodes", 1, {5, 0, 3.5f}, small, 1},
        {"below the cylinder's foot", 1, {5, 0, -0.5f}, small, 0},
        {"both at once", 1, {3, 0, 1}, {2.5f, 0.2f, 0.2f}, 2},
        {"a node without a shape", 1, {-5, 0, 0.5f}, small, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rec(o)->SeveralModels = c.several;
        sQENHITVOL v = Vol(c.centre, c.half);
        o->pVTable->FillHitVol(o, &v);
        EXPECT_EQ(v.ImpactCount, c.impacts);
    }
}

TEST_F(HitTest, RayMeetsTheNearestLeafFace) {
    DelMorRig rig;
    sQENOBJECT* o = TreeObject(rig);
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to;
        float t;
        MTH_VECTOR3 point, normal;
    };
    const Case cases[] = {
        {"entering the first leaf", {0, 0, 0}, {20, 0, 0}, 0.35f, {7, 0, 0}, {-1, 0, 0}},
        {"a segment ending on the face", {0, 0, 0}, {7, 0, 0}, 1.0f, {7, 0, 0}, {-1, 0, 0}},
        {"starting inside a leaf: its exit face",
         {8, 0, 0},
         {20, 0, 0},
         1 / 12.0f,
         {9, 0, 0},
         {1, 0, 0}},
        {"from the other side", {20, 0, 0.5f}, {0, 0, 0.5f}, 0.35f, {13, 0, 0.5f}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sQENHITRAY r = Ray(c.from, c.to);
        o->pVTable->FillHitRay(o, &r);
        ASSERT_TRUE(r.HitFlags & QEN_HITRAY_HIT);
        EXPECT_NEAR(r.BestParam, c.t, 1e-5f);
        EXPECT_V3(r.HitPoint, c.point.x, c.point.y, c.point.z);
        EXPECT_V3(r.HitNormal, c.normal.x, c.normal.y, c.normal.z);
        EXPECT_EQ(r.pHitObject, o);
        EXPECT_EQ(r.MapSlot, 255);
        EXPECT_EQ(r.SurfaceByte, 0x34);
        EXPECT_EQ(r.HitElement, -1);
    }
    sQENHITRAY shortRay = Ray({0, 0, 0}, {6.9f, 0, 0});
    o->pVTable->FillHitRay(o, &shortRay);
    EXPECT_FALSE(shortRay.HitFlags & QEN_HITRAY_HIT);
    sQENHITRAY none = Ray({10, 0, 0}, {10, 0, 0});
    o->pVTable->FillHitRay(o, &none);
    EXPECT_FALSE(none.HitFlags & QEN_HITRAY_HIT);
}

TEST_F(HitTest, RayMeetsTheNearestCollisionNode) {
    DelMorRig rig;
    int n = rig.node(1, -1, {});
    int m = rig.model(0x90, n);
    rig.modelAt(m).BoxMin = {-20, -20, -20};
    rig.modelAt(m).BoxMax = {20, 20, 20};
    int b1 = rig.bone(m, n, 255, 1), b2 = rig.bone(m, n, 255, 1);
    rig.boneAt(m, b1).Id = 0x111;
    rig.boneAt(m, b2).Id = 0x222;
    rig.como(m, GDB_COMO_SPHERE, {0, 0, 0}, 2.0f, 0, 0, b1); // around the ray's start
    rig.como(m, 0, {3, 0, 0}, 1.0f, 1.0f, 1.0f, b1);         // no shape: not met
    rig.como(m, GDB_COMO_BOX, {6, 0, 0}, 1.0f, 1.0f, 1.0f, b2);
    rig.como(m, GDB_COMO_BOX, {6, 0, 0}, 1.0f, 1.0f, 1.0f, b1); // same distance, later
    rig.como(m, GDB_COMO_SPHERE, {12, 0, 0}, 1.0f, 0, 0, b1);
    rig.como(m, GDB_COMO_CYLINDER, {0, 10, 0}, 1.0f, 4.0f, 0, b2); // z 0..4, off the x axis
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    struct Case {
        const char* what;
        MTH_VECTOR3 from, to;
        int32_t element;
        float t;
        MTH_VECTOR3 point, normal; // the normal runs along the ray on this path
    };
    const Case cases[] = {
        {"the first of two boxes at one distance",
         {0, 0, 0},
         {20, 0, 0},
         0x222,
         5 / 20.0f,
         {5, 0, 0},
         {1, 0, 0}},
        {"past the boxes only the far sphere remains",
         {8, 0, 0},
         {20, 0, 0},
         0x111,
         3 / 12.0f,
         {11, 0, 0},
         {1, 0, 0}},
        {"a cylinder's wall at its radius, not its height",
         {0, 3, 2},
         {0, 20, 2},
         0x222,
         6 / 17.0f,
         {0, 9, 2},
         {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sQENHITRAY r = Ray(c.from, c.to);
        o->pVTable->FillHitRay(o, &r);
        ASSERT_TRUE(r.HitFlags & QEN_HITRAY_HIT);
        EXPECT_EQ(r.HitElement, c.element);
        EXPECT_NEAR(r.BestParam, c.t, 1e-5f);
        EXPECT_V3(r.HitPoint, c.point.x, c.point.y, c.point.z);
        EXPECT_V3(r.HitNormal, c.normal.x, c.normal.y, c.normal.z);
    }
}

// Two leaves of one box, the second turned a quarter about z, met by a ray along their
// diagonal exactly at an edge: both at one distance, each reporting the face of its own first
// axis. The second child's wins.
TEST_F(HitTest, LeavesAtOneDistanceGiveTheSecondChildsHit) {
    DelMorRig rig;
    int m = rig.model(0x90, rig.node(1, -1, {}));
    rig.modelAt(m).BoxMin = {-4, -4, -4};
    rig.modelAt(m).BoxMax = {4, 4, 4};
    CDelMorObb turned = Box({0, 0, 0}, {1, 1, 1});
    float quarter[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    std::memcpy(turned.Rotation, quarter, sizeof quarter);
    rig.tree(m, {Box({0, 0, 0}, {2, 2, 2}, 1, 2), Box({0, 0, 0}, {1, 1, 1}), turned});
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    sQENHITRAY r = Ray({-3, -3, 0}, {3, 3, 0});
    o->pVTable->FillHitRay(o, &r);
    ASSERT_TRUE(r.HitFlags & QEN_HITRAY_HIT);
    EXPECT_V3(r.HitPoint, -1, -1, 0);
    EXPECT_V3(r.HitNormal, 0, -1, 0);
}

// The deepest tree the loader keeps: a comb whose first children go down and whose second
// children are leaves, so that every leaf waits while the walk goes down. One box each.
TEST_F(HitTest, TheDeepestTreeIsWalkedWhole) {
    DelMorRig rig;
    int m = rig.model(0x90, rig.node(1, -1, {}));
    rig.modelAt(m).BoxMin = {-4, -4, -4};
    rig.modelAt(m).BoxMax = {4, 4, 4};
    std::vector<CDelMorObb> comb;
    const int depth = GDB_DELMOR_MAX_OBB_DEPTH;
    for (int level = 1; level < depth; ++level) {
        const int inner = int(comb.size());
        const bool last = level == depth - 1;
        comb.push_back(Box({0, 0, 0}, {2, 2, 2}, inner + 2, inner + 1));
        comb.push_back(Box({0, 0, 0.001f * float(level)}, {1, 1, 1}));
        if (last) {
            comb.push_back(Box({0, 0, 0.5f}, {1, 1, 1}));
        }
    }
    rig.tree(m, comb);
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    sQENHITVOL v = Vol({0, 0, 0}, {0.5f, 0.5f, 0.5f});
    o->pVTable->FillHitVol(o, &v);
    ASSERT_EQ(v.ImpactCount, uint32_t(depth));
    EXPECT_NEAR(v.pImpacts[0].Point.z, 0.5f, 1e-5f); // the deepest leaf first
    EXPECT_NEAR(v.pImpacts[depth - 1].Point.z, 0.001f, 1e-5f);
    sQENHITRAY r = Ray({-3, 0, 0.6f}, {3, 0, 0.6f});
    o->pVTable->FillHitRay(o, &r);
    ASSERT_TRUE(r.HitFlags & QEN_HITRAY_HIT);
    EXPECT_V3(r.HitPoint, -1, 0, 0.6f);
}

TEST_F(HitTest, SeveralModelsKeepTheNearestHit) {
    DelMorRig rig;
    int n = rig.node(1, -1, {});
    int a = rig.model(1, n), b = rig.model(2, n);
    for (int m : {a, b}) {
        rig.modelAt(m).BoxMin = {-20, -20, -20};
        rig.modelAt(m).BoxMax = {20, 20, 20};
    }
    rig.tree(a, {Box({8, 0, 0}, {1, 1, 1})});
    rig.tree(b, {Box({4, 0, 0}, {1, 1, 1})});
    rig.finish();
    sQENOBJECT* o = Make(rig.scene());
    ASSERT_EQ(Rec(o)->ActiveModel, 1); // the later level-0 model on the node
    Rec(o)->SeveralModels = 1;
    Rec(o)->ModelMask = 0xFFFFFFFFu;
    sQENHITRAY r = Ray({0, 0, 0}, {20, 0, 0});
    o->pVTable->FillHitRay(o, &r);
    EXPECT_NEAR(r.BestParam, 3 / 20.0f, 1e-5f);
    Rec(o)->ModelMask = 1;
    sQENHITRAY first = Ray({0, 0, 0}, {20, 0, 0});
    o->pVTable->FillHitRay(o, &first);
    EXPECT_NEAR(first.BestParam, 7 / 20.0f, 1e-5f);
}

} // namespace
