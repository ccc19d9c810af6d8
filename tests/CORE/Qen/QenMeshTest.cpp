// Mesh object type: binding, bounds, collision modes and the level-file container.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/Qen/Qen_Mesh.h"
#include "Host/Memory/HostMemory.h"
#include "QenFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelPoolTest.h"
#include "support/MeshBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Sine and cosine of 45 degrees. A quaternion holds half the angle, so (0, 0, kHalf, kHalf) has
// unit length and turns by 90 degrees about z.
constexpr float kHalf = 0.70710678f;
const sMTHQUAT kQuarterZ{0, 0, kHalf, kHalf}; // x -> y, y -> -x

// A macro rather than a function, so that a failed check reports the line of the test that used
// it. The argument is copied once, so an expression with a call in it is evaluated a single time.
// The tolerance is absolute and applies to each component on its own.
#define EXPECT_V3(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        const MTH_VECTOR3 v3_ = (v);                                                               \
        EXPECT_NEAR(v3_.x, (ex), 1e-4f);                                                           \
        EXPECT_NEAR(v3_.y, (ey), 1e-4f);                                                           \
        EXPECT_NEAR(v3_.z, (ez), 1e-4f);                                                           \
    } while (0)

// Matrices here act on row vectors, so row 3 holds the translation. Taken from an IRef it gives
// the translation of the inverse, which equals the negated position only when there is no rotation
// or scale.
MTH_VECTOR3 Row3(const sMTHMATRIX43& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

// The cast is unchecked: pass only objects created as QEN_OBJECT_MESH.
sQENOBJ_MESH* Rec(sQENOBJECT* o) {
    return static_cast<sQENOBJ_MESH*>(o->pTypeData);
}

class MeshTest : public QenTest {
protected:
    void SetUp() override {
        QenTest::SetUp();
        qenOB_SetTypeInfo(qenOB_MESH_TypeInfo(qenOB_MESH_Initialize));
        sQENENGINECONFIG c = SmallConfig();
        // Enough for the tests on this fixture, which hold at most two mesh objects at once; the
        // loops over cases destroy their object at the end of each pass.
        c.MeshCount = 4;
        Rebuild(c);
    }
    // A bound mesh object at a translation, colliding by mode.
    sQENOBJECT* Make(sGDBMSH* mesh, uint8_t mode, const MTH_VECTOR3& at = {0, 0, 0}) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_MESH, 1, 0);
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so work
        // only in functions returning void.
        EXPECT_NE(o, nullptr);
        // The transform is set before the mesh because binding also computes the world bounds from
        // it. Tests read WMin and WMax straight after Make, with no update call in between.
        mthX_SetTranslation(&Rec(o)->XForm, &at, 1);
        qenOB_MESH_SetDataFromGDB(o, mesh, 7);
        Rec(o)->CollideMode = mode;
        return o;
    }
    // Hit parameters are fractions of the way from the first point to the second: on a ray from x
    // = 0 to x = 20, a hit at x = 9 has BestParam 9 / 20 = 0.45.
    static sQENHITRAY Ray(const MTH_VECTOR3& from, const MTH_VECTOR3& to) {
        sQENHITRAY ray;
        qenGC_InitHitRay(&ray, 0, &from, &to, 0xFFFFFFFF, nullptr);
        ray.pHitObject = nullptr; // as the ray query starts
        return ray;
    }
    // The volume is given by its centre and half sizes: centre x = 12 with half size 1 spans 11 to
    // 13.
    static sQENHITVOL Vol(const MTH_VECTOR3& centre, const MTH_VECTOR3& half) {
        sQENHITVOL vol;
        qenGC_InitHitVol(&vol, 0, &centre, &half, 0xFFFFFFFF, nullptr);
        return vol;
    }

    // As a fixture member it exists before SetUp builds the engine and outlives TearDown, so calls
    // made during setup and release still have a live context.
    FakeGfxContext gfx_;
};

TEST_F(MeshTest, CreationInstallsTheTableAndAnIdentityTransform) {
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_MESH, 1, 0);
    ASSERT_NE(o, nullptr);
    sQENVTABLE* t = o->pVTable;
    EXPECT_EQ(t->GetVTablePtr(o), t);
    // The mesh type has a table of its own, yet its SetPosition entry is the default one. That is
    // why the call further down leaves the transform alone.
    EXPECT_NE(t, qenOB_GetDefaultVTable());
    EXPECT_EQ(t->SetPosition, qenOB_GetDefaultVTable()->SetPosition);
    EXPECT_EQ(o->Flags & 1u, 1u);
    EXPECT_EQ(t->GetXFormPtr(o), &Rec(o)->XForm);
    EXPECT_EQ(t->GetBoundPtr(o), &Rec(o)->Bound);
    EXPECT_EQ(Rec(o)->XForm.Ref.m[0][0], 1.0f);
    EXPECT_EQ(Rec(o)->Mesh, nullptr);
    EXPECT_EQ(Rec(o)->MapSlotTable, nullptr);

    // Moving is done through the transform; SetPosition changes nothing.
    MTH_VECTOR3 to{4, 5, 6};
    t->SetPosition(o, &to);
    MTH_VECTOR3 at;
    t->GetPosition(o, &at);
    EXPECT_V3(at, 0, 0, 0);
    // Writing the translation is followed by UpdateXForm before anything is read back. IRef is
    // checked afterwards as well, since it has to stay the inverse of Ref; for a pure move that is
    // the negated translation.
    mthX_SetTranslation(t->GetXFormPtr(o), &to, 0);
    t->UpdateXForm(o);
    t->GetPosition(o, &at);
    EXPECT_V3(at, 4, 5, 6);
    EXPECT_V3(Row3(Rec(o)->XForm.IRef), -4, -5, -6);

    t->InvalidateDC(o, 0x30);
    EXPECT_EQ(Rec(o)->DCFlags, 0x30u);
    // Comparing the whole list checks the number of calls too: one draw must give exactly one
    // DrawDisplayCache call, with the object as its argument.
    t->Draw(o);
    EXPECT_EQ(gfx_.callsTo("DrawDisplayCache"),
              (std::vector<std::string>{fakeCall("DrawDisplayCache", o)}));
}

// Root (quarter turn about z) with two subtrees: a child with a grandchild, then a leaf.
TEST_F(MeshTest, BindingBuildsElementTransformsAndBounds) {
    // The first argument of element is its child count, and elements are listed parent first, each
    // subtree complete before the next begins. The hierarchy follows from these counts and the
    // order alone, so moving a line changes the parents.
    MeshBuilder mb;
    mb.element(2, {10, 0, 0}, kQuarterZ).vertex({0, 0, 0});
    mb.element(1, {1, 0, 0}).vertex({0, 0, 0});
    mb.element(0, {0, 1, 0}).vertex({0, 0, 0});
    mb.element(0, {0, 0, 1}).vertex({0, 0, 0});
    sQENOBJECT* o = Make(mb.build(), 0, {0, 0, 5});
    sQENOBJ_MESH* m = Rec(o);

    EXPECT_EQ(m->MapSlotTable, m->MapSlots);
    for (uint8_t slot : m->MapSlots) {
        EXPECT_EQ(slot, 7);
    }
    // Element transforms are in object space: the object's own z = 5 does not appear in them, only
    // in the world bounds below.
    EXPECT_V3(Row3(qenOB_MESH_GetElementXFormPtr(o, 0)->Ref), 10, 0, 0);
    // The root's turn applies to the child's offset: (1, 0, 0) becomes (0, 1, 0), and adding the
    // root's (10, 0, 0) gives (10, 1, 0).
    EXPECT_V3(Row3(qenOB_MESH_GetElementXFormPtr(o, 1)->Ref), 10, 1, 0);
    // The turn is inherited down the chain: the offset (0, 1, 0) becomes (-1, 0, 0), added to the
    // child's (10, 1, 0).
    EXPECT_V3(Row3(qenOB_MESH_GetElementXFormPtr(o, 2)->Ref), 9, 1, 0);
    // The leaf after the grandchild hangs from the root again.
    EXPECT_V3(Row3(qenOB_MESH_GetElementXFormPtr(o, 3)->Ref), 10, 0, 1);
    // The grandchild's position taken through its inverse must land on its own origin, which
    // checks IRef with the inherited rotation included.
    MTH_VECTOR3 back{9, 1, 0};
    mthMat43_ApplyV3(&qenOB_MESH_GetElementXFormPtr(o, 2)->IRef, &back);
    EXPECT_V3(back, 0, 0, 0);

    // Each element has one vertex at its origin, so the box encloses the four positions above. x
    // runs from the grandchild's 9 to 10, and z reaches 1 through the leaf alone.
    EXPECT_V3(m->Bound.OMin, 9, 0, 0);
    EXPECT_V3(m->Bound.OMax, 10, 1, 1);
    EXPECT_V3(m->Bound.WMin, 9, 0, 5);
    EXPECT_V3(m->Bound.WMax, 10, 1, 6);
    EXPECT_V3(m->Bound.WCenter, 9.5f, 0.5f, 5.5f);
    // The radius is half the box's diagonal: half sizes of 0.5 give sqrt(3 * 0.25) = 0.866.
    EXPECT_NEAR(m->Bound.WRadius, std::sqrt(0.75f), 1e-5f);

    MTH_VECTOR3 centre, radii;
    EXPECT_EQ(qenOB_MESH_GetEllipsoid(o, &centre, &radii), &m->Bound);
    EXPECT_V3(centre, 9.5f, 0.5f, 5.5f);
    // The radii are the half sizes of the box, so the ellipsoid touches the box at the middle of
    // each face.
    EXPECT_V3(radii, 0.5f, 0.5f, 0.5f);
}

TEST_F(MeshTest, RebindingAndReleaseGiveTheElementTransformsBack) {
    MeshBuilder a = MeshBuilder::chain(3);
    MeshBuilder b = MeshBuilder::chain(2);
    // Measured after the builders are made and before the object exists, so the last check covers
    // the object's creation as well as both bindings.
    const int before = memxGetUsedMem(&pool_);
    sQENOBJECT* o = Make(a.build(), 0);
    const int withThree = memxGetUsedMem(&pool_);
    EXPECT_GT(withThree, before);
    // Drops calls recorded during creation and the first binding, so that the list below holds
    // only what rebinding did.
    gfx_.clear();
    qenOB_MESH_SetDataFromGDB(o, b.build(), 1);
    // Two element transforms need less than three. Had the old block been kept beside the new one,
    // usage would have risen instead.
    EXPECT_LT(memxGetUsedMem(&pool_), withThree);
    EXPECT_EQ(gfx_.callsTo("FreeDisplayCache"),
              (std::vector<std::string>{fakeCall("FreeDisplayCache", o)}));
    EXPECT_V3(Rec(o)->Bound.OMax, 3, 1, 1); // two links of 1 along x, boxes 0..1
    qenOB_Destroy(o);
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
}

TEST_F(MeshTest, EmptyOrUnboundMeshKeepsAnInvertedObjectBox) {
    MeshBuilder empty;
    sQENOBJECT* o = Make(empty.build(), 0);
    // With no elements there is nothing to allocate, so the pointer stays null even though a mesh
    // is bound.
    EXPECT_EQ(Rec(o)->ElementXForms, nullptr);
    // Minimum above maximum marks a box that no vertex has widened. Any real point is below the
    // one and above the other, so the first vertex would replace both.
    EXPECT_EQ(Rec(o)->Bound.OMin.x, 3.4e37f);
    EXPECT_EQ(Rec(o)->Bound.OMax.z, -3.4e37f);

    sQENOBJECT* unbound = qenOB_Create(QEN_OBJECT_MESH, 1, 0);
    // Updating the bounds has to cope with a null Mesh, the state of every object between creation
    // and binding.
    unbound->pVTable->UpdateOWBound(unbound);
    EXPECT_EQ(Rec(unbound)->Bound.OMin.y, 3.4e37f);
}

// Meshes the binding cannot hold are refused and leave the object as it was.
TEST_F(MeshTest, UnsoundMeshesAreRefused) {
    MeshBuilder deepest = MeshBuilder::chain(QEN_MESH_MAX_DEPTH);
    MeshBuilder tooDeep = MeshBuilder::chain(QEN_MESH_MAX_DEPTH + 1);
    MeshBuilder twoRoots;
    // Neither element has children, so the root's subtree is complete after the first one and the
    // second has no parent to hang from.
    twoRoots.element(0, {0, 0, 0}).element(0, {1, 0, 0});
    MeshBuilder leafClaimsChild = MeshBuilder::chain(QEN_MESH_MAX_DEPTH);
    sGDBMSH* leafMesh = leafClaimsChild.build();
    // Accepted, because the walk ends with the element array and the claimed children never
    // appear. The deepest allowed element may therefore claim children without counting as one
    // level too many.
    leafMesh->pNodes[QEN_MESH_MAX_DEPTH - 1].ChildCount = 3; // no element follows
    MeshBuilder noTables = MeshBuilder::chain(2);
    // A copy of the mesh header, so clearing pElements leaves the builder's own mesh intact. The
    // next case instead edits the element inside its builder's mesh.
    sGDBMSH noTablesMesh = *noTables.build();
    noTablesMesh.pElements = nullptr;
    MeshBuilder noVertices = MeshBuilder::chain(1);
    sGDBMSH* noVerticesMesh = noVertices.build();
    noVerticesMesh->pElements[0].pVertices = nullptr;

    const struct {
        sGDBMSH* mesh;
        const char* trace; // null: accepted
    } cases[] = {
        {deepest.build(), nullptr},
        {leafMesh, nullptr},
        {tooDeep.build(), "deeper than 15 levels"},
        {twoRoots.build(), "beside the root"},
        {&noTablesMesh, "without element tables"},
        {noVerticesMesh, "no vertex array"},
        {nullptr, "no mesh to bind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace ? c.trace : "accepted");
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_MESH, 1, 0);
        ASSERT_NE(o, nullptr);
        // Started after the object is created and anew for each case, so it holds only lines
        // traced by this one binding.
        TraceRecorder rec;
        qenOB_MESH_SetDataFromGDB(o, c.mesh, 0);
        if (c.trace) {
            EXPECT_TRUE(rec.contains(c.trace));
            // A refused mesh leaves all three pointers null as after creation, so the object never
            // refers to a mesh it has no transforms for.
            EXPECT_EQ(Rec(o)->Mesh, nullptr);
            EXPECT_EQ(Rec(o)->ElementXForms, nullptr);
            EXPECT_EQ(Rec(o)->MapSlotTable, nullptr);
        } else {
            EXPECT_TRUE(rec.lines().empty());
            EXPECT_EQ(Rec(o)->Mesh, c.mesh);
            // Links of 1 along x add up, and the first one already sits at x = 1, so the 15th is
            // at x = 15.
            EXPECT_V3(Row3(Rec(o)->ElementXForms[QEN_MESH_MAX_DEPTH - 1].Ref), 15, 0, 0);
        }
        qenOB_Destroy(o);
    }
}

// One box element -1..1 around the object's origin at x = 10; a ray along x from the origin.
TEST_F(MeshTest, RayAgainstEachCollisionMode) {
    // The ray runs along the box's axis, where the box and the ellipsoid inside it both begin at x
    // = 9, so one set of expected numbers serves all four hitting modes. The face mode and the
    // unlisted value 7 report nothing.
    const struct {
        uint8_t mode;
        bool hit;
    } cases[] = {{QEN_MESH_MESHBOX, true},    {QEN_MESH_MESHELLIPSOID, true},
                 {QEN_MESH_ELEMENTBOX, true}, {QEN_MESH_ELEMENTELLIPSOID, true},
                 {QEN_MESH_FACE, false},      {7, false}};
    MeshBuilder mb;
    mb.element(0, {0, 0, 0}).box({-1, -1, -1}, {1, 1, 1});
    for (const auto& c : cases) {
        // Cast to int because a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(c.mode));
        sQENOBJECT* o = Make(mb.build(), c.mode, {10, 0, 0});
        o->LevelFileWord = 0x1234;
        sQENHITRAY ray = Ray({0, 0, 0}, {20, 0, 0});
        o->pVTable->FillHitRay(o, &ray);
        if (c.hit) {
            EXPECT_EQ(ray.pHitObject, o);
            EXPECT_NEAR(ray.BestParam, 0.45f, 1e-5f);
            EXPECT_V3(ray.HitPoint, 9, 0, 0);
            // The normal points along the ray, into the box, and not back towards the ray's start.
            EXPECT_V3(ray.HitNormal, 1, 0, 0);
            EXPECT_EQ(ray.HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
            // The hit reports 255 although binding filled every map slot with 7: a hit on a box or
            // ellipsoid names no slot.
            EXPECT_EQ(ray.MapSlot, 255);
            // The low byte of the object's LevelFileWord: 0x1234 gives 0x34.
            EXPECT_EQ(ray.SurfaceByte, 0x34);
        } else {
            EXPECT_EQ(ray.pHitObject, nullptr);
            EXPECT_EQ(ray.BestParam, QEN_HITRAY_UNBOUNDED);
            EXPECT_EQ(ray.HitFlags, 0);
        }
        qenOB_Destroy(o);
    }
}

TEST_F(MeshTest, RayFilterUsesTheWholeLineOfTheRay) {
    MeshBuilder mb;
    mb.element(0, {0, 0, 0}).box({-1, -1, -1}, {1, 1, 1});
    sQENOBJECT* o = Make(mb.build(), QEN_MESH_MESHBOX, {10, 0, 0});

    // The segment ends at x = 2, far before the sphere: the box test still runs and decides.
    sQENHITRAY shortRay = Ray({0, 0, 0}, {2, 0, 0});
    o->pVTable->FillHitRay(o, &shortRay);
    EXPECT_EQ(shortRay.pHitObject, o);
    // The box begins at x = 9 and the ray is 2 long, so the parameter is 9 / 2 = 4.5. A value
    // above 1 is a hit beyond the ray's end point, which FillHitRay still records.
    EXPECT_NEAR(shortRay.BestParam, 4.5f, 1e-5f);

    // A line beyond half the sphere's radius but inside it is tested: it grazes the box's edge
    // (centre distance 1.27 of the radius 1.73).
    sQENHITRAY edge = Ray({0, 0.9f, 0.9f}, {20, 0.9f, 0.9f});
    o->pVTable->FillHitRay(o, &edge);
    EXPECT_EQ(edge.pHitObject, o);
    EXPECT_NEAR(edge.BestParam, 0.45f, 1e-5f);

    // A line outside the sphere is not tested (the sphere shrunk to show it).
    Rec(o)->Bound.WRadius = 0.5f;
    sQENHITRAY offLine = Ray({0, 0.75f, 0}, {20, 0.75f, 0});
    o->pVTable->FillHitRay(o, &offLine);
    EXPECT_EQ(offLine.pHitObject, nullptr);
}

// The farther element comes first in the mesh; the nearer one is reported.
TEST_F(MeshTest, ElementModesReportTheNearerElement) {
    MeshBuilder mb;
    // Offsets add up: the first element spans 19 to 21, and its child, at 20 - 10 = 10, spans 9 to
    // 11. Stopping at the first hit would give 19 / 40, not the expected 9 / 40.
    mb.element(1, {20, 0, 0}).box({-1, -1, -1}, {1, 1, 1});
    mb.element(0, {-10, 0, 0}).box({-1, -1, -1}, {1, 1, 1});
    for (uint8_t mode : {QEN_MESH_ELEMENTBOX, QEN_MESH_ELEMENTELLIPSOID}) {
        SCOPED_TRACE(int(mode));
        sQENOBJECT* o = Make(mb.build(), mode);
        sQENHITRAY ray = Ray({0, 0, 0}, {40, 0, 0});
        o->pVTable->FillHitRay(o, &ray);
        EXPECT_NEAR(ray.BestParam, 9.0f / 40.0f, 1e-5f);
        EXPECT_V3(ray.HitPoint, 9, 0, 0);
        qenOB_Destroy(o);
    }
}

// The object turned a quarter about z and moved to (10, 0, 0); its element sits at (0, 5, 0)
// in object space, so at (5, 0, 0) in the world, and its box (half sizes 1, 2, 3) shows its y
// extent along the world's x axis.
TEST_F(MeshTest, ElementModesUnderATurnedMovedObject) {
    MeshBuilder mb;
    mb.element(0, {0, 5, 0}).box({-1, -2, -3}, {1, 2, 3});
    for (uint8_t mode : {QEN_MESH_ELEMENTBOX, QEN_MESH_ELEMENTELLIPSOID}) {
        SCOPED_TRACE(int(mode));
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_MESH, 1, 0);
        ASSERT_NE(o, nullptr);
        MTH_VECTOR3 z{0, 0, 1}, at{10, 0, 0};
        // Make is not used here because it binds right after the translation, and the rotation too
        // must be in place before binding computes the world bounds.
        mthMat43_ComputeRotateAxisFpu(&Rec(o)->XForm.Ref, &z, 1.5707964f);
        mthX_SetTranslation(&Rec(o)->XForm, &at, 1);
        qenOB_MESH_SetDataFromGDB(o, mb.build(), 7);
        Rec(o)->CollideMode = mode;

        sQENHITRAY ray = Ray({0, 0, 0}, {20, 0, 0});
        o->pVTable->FillHitRay(o, &ray);
        EXPECT_EQ(ray.pHitObject, o);
        // The half size 2 along y lies along the world's x, so the element spans 3 to 7 around x =
        // 5. With the sizes left unturned it would begin at x = 4.
        EXPECT_NEAR(ray.BestParam, 3.0f / 20.0f, 1e-4f);
        EXPECT_V3(ray.HitPoint, 3, 0, 0);
        EXPECT_V3(ray.HitNormal, 1, 0, 0);

        // The two volumes end just on either side of the element's edge at x = 3, so an element
        // placed or turned wrongly fails one of the checks.
        sQENHITVOL near = Vol({0, 0, 0}, {3.1f, 1, 1}); // reaches x = 3.1
        o->pVTable->FillHitVol(o, &near);
        EXPECT_EQ(near.ImpactCount, 1u);
        sQENHITVOL apart = Vol({0, 0, 0}, {2.9f, 1, 1});
        o->pVTable->FillHitVol(o, &apart);
        EXPECT_EQ(apart.ImpactCount, 0u);
        qenOB_Destroy(o);
    }
}

TEST_F(MeshTest, VolumeTouchingTheWorldBoxMakesContact) {
    MeshBuilder mb;
    mb.element(0, {0, 0, 0}).box({-1, -1, -1}, {1, 1, 1});
    // The volume has half size 1, so a centre at 12 reaches exactly x = 11 and touching counts as
    // contact; at 12.01 a gap of 0.01 is enough for none. The last two rows overlap the box
    // deeply, so their zero comes from the mode and not from distance.
    const struct {
        uint8_t mode;
        MTH_VECTOR3 centre;
        int impacts;
    } cases[] = {
        {QEN_MESH_MESHBOX, {12, 0, 0}, 1},     // touches x = 11
        {QEN_MESH_MESHBOX, {12.01f, 0, 0}, 0}, // apart
        {QEN_MESH_MESHELLIPSOID, {11.5f, 0, 0}, 1},
        {QEN_MESH_ELEMENTBOX, {12, 0, 0}, 1},
        {QEN_MESH_ELEMENTELLIPSOID, {11.5f, 0, 0}, 1},
        {QEN_MESH_FACE, {11, 0, 0}, 0},
        {9, {11, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        sQENOBJECT* o = Make(mb.build(), c.mode, {10, 0, 0});
        sQENHITVOL vol = Vol(c.centre, {1, 1, 1});
        o->pVTable->FillHitVol(o, &vol);
        // ASSERT, because the checks below read pImpacts[0], which is filled only when there was a
        // contact.
        ASSERT_EQ(int(vol.ImpactCount), c.impacts);
        if (c.impacts) {
            EXPECT_EQ(vol.pImpacts[0].pObject, o);
            EXPECT_EQ(vol.pImpacts[0].Kind, uint32_t(QEN_IMPACT_FACE));
            EXPECT_V3(vol.pImpacts[0].Point, 11, 0, 0);
            // The normal points from the volume towards the object: the volume lies on the +x
            // side, so it is -x.
            EXPECT_V3(vol.pImpacts[0].Normal, -1, 0, 0);
            EXPECT_EQ(vol.VolFlags & QEN_HITVOL_IMPACT, QEN_HITVOL_IMPACT);
        }
        qenOB_Destroy(o);
    }
}

// Two elements 9..11 and 11.5..13.5 along x, both within one volume: each adds its contact.
TEST_F(MeshTest, ElementModesAddAContactPerElement) {
    MeshBuilder mb;
    mb.element(1, {10, 0, 0}).box({-1, -1, -1}, {1, 1, 1});
    mb.element(0, {2.5f, 0, 0}).box({-1, -1, -1}, {1, 1, 1});
    for (uint8_t mode : {QEN_MESH_ELEMENTBOX, QEN_MESH_ELEMENTELLIPSOID}) {
        SCOPED_TRACE(int(mode));
        sQENOBJECT* o = Make(mb.build(), mode);
        // Spans 10.25 to 12.25, so it covers the gap from 11 to 11.5 and reaches into both
        // elements.
        sQENHITVOL vol = Vol({11.25f, 0, 0}, {1, 1, 1});
        o->pVTable->FillHitVol(o, &vol);
        ASSERT_EQ(vol.ImpactCount, 2u);
        // Contacts are stored in element order. Unlike a ray, which keeps only the nearest hit, a
        // volume collects one for each element it meets.
        EXPECT_V3(vol.pImpacts[0].Point, 11, 0, 0);
        EXPECT_V3(vol.pImpacts[1].Point, 11.5f, 0, 0);
        qenOB_Destroy(o);
    }
}

TEST(MeshCache, ModelMeshCacheTakesNoMemory) {
    EXPECT_EQ(qen_OB_DELMORMESH_BVT_Cache_getDataSize(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Level-file container

class MeshLoadTest : public LevelPoolTest {
protected:
    void SetUp() override {
        LevelPoolTest::SetUp();
        // The second element sits 2 above the first, so the object box is -1 to 1 in x and y and
        // -1 to 3 in z.
        mesh_.element(1, {0, 0, 0}).box({-1, -1, -1}, {1, 1, 1});
        mesh_.element(0, {0, 0, 2}).box({-1, -1, -1}, {1, 1, 1});
        crate_ = mesh_.build();
        config_.meshes = 2;
    }
    void TearDown() override {
        // Users go before what they use: the engine's objects refer to data reached through the
        // database, and the database was made on the pool.
        ReleaseEngine();
        db_.reset();
        ClosePool();
    }
    // A level with shared entry 1 = the mesh and one mesh object whose container fill adds.
    sQENOBJECT* Load(const std::function<void(MeshContainerBuilder&)>& fill) {
        LevelFileBuilder lf;
        lf.config(config_).sharedData(1, 8192, "crate").object(QEN_OBJECT_MESH);
        MeshContainerBuilder container(lf.chunks());
        fill(container);
        // The container is closed before the level file, since it writes into that file's chunks.
        container.end();
        lf.end();
        // No loader makes database meshes: the mesh stands as the loaded record of a model
        // entry, which the level's load then shares.
        GdbBuilder db;
        db.index({{"crate", GDB_TYPE_MBR}});
        // Needed when a test loads twice: the assignment below would otherwise construct the new
        // database while the old one was still open.
        db_.reset();
        db_ = std::make_unique<TestDatabase>(db, &pool_);
        EXPECT_TRUE(db_->opened());
        sGDBENTRIE* entry = gdbGetEntrie("crate");
        // Record and entry point at each other. Each Load makes a new database with new entries,
        // so the links have to be set again every time.
        crate_->Word0 = hostAddr(entry);
        entry->data = crate_;
        entry->refCount = 1;
        return LevelPoolTest::Load(lf, 0) ? qenOB_FindFirstByType(QEN_OBJECT_MESH) : nullptr;
    }

    FakeGfxContext gfx_;
    MeshBuilder mesh_;
    sGDBMSH* crate_ = nullptr;
    std::unique_ptr<TestDatabase> db_;
    LevelConfig config_;
};

TEST_F(MeshLoadTest, ContainerFillsTheRecord) {
    sQENOBJECT* o = Load([](MeshContainerBuilder& c) {
        // The mesh comes first because map slots are accepted only once a mesh is bound.
        c.mesh(1).mapSlots({3, 4}).extraByte({9}).collideMode({2});
        c.rotation(kQuarterZ).scale({2, 2, 2}).position({1, 2, 3});
    });
    ASSERT_NE(o, nullptr);
    sQENOBJ_MESH* m = Rec(o);
    EXPECT_EQ(m->Mesh, crate_);
    EXPECT_EQ(m->MapSlots[0], 3);
    EXPECT_EQ(m->MapSlots[1], 4);
    // The chunk holds two bytes; slots beyond it keep the 0 they had after binding.
    EXPECT_EQ(m->MapSlots[2], 0);
    EXPECT_EQ(m->ExtraByte, 9);
    EXPECT_EQ(m->CollideMode, 2);
    // Scale 2 then a quarter turn: x -> 2y; translation (1, 2, 3).
    EXPECT_NEAR(m->XForm.Ref.m[0][1], 2.0f, 1e-5f);
    EXPECT_V3(Row3(m->XForm.Ref), 1, 2, 3);
    // The loader brought the bounds up to date: object box -1..1 x -1..3, scaled and turned.
    EXPECT_V3(m->Bound.OMin, -1, -1, -1);
    EXPECT_V3(m->Bound.OMax, 1, 1, 3);
    // With x' = 1 - 2y, y' = 2 + 2x and z' = 3 + 2z, the object box gives x from -1 to 3, y from 0
    // to 4 and z from 1 to 9.
    EXPECT_V3(m->Bound.WMin, -1, 0, 1);
    EXPECT_V3(m->Bound.WMax, 3, 4, 9);
}

// Any rotation, not only turns about one axis, and one not of unit length: each row is the
// basis vector turned by the normalised quaternion (v + 2w(u x v) + 2u x (u x v)).
TEST(LoaderTransform, RowsAreTheBasisTurnedByTheNormalisedQuaternion) {
    const float len = std::sqrt(1.0f + 4.0f + 9.0f + 16.0f);
    const float u[3] = {1 / len, 2 / len, 3 / len}, w = 4 / len;
    // Rotation and scale are kept between calls and used by the next qenIO_BuildXForm, so both are
    // set before it.
    qenIO_SetRotation(sMTHQUAT{1, 2, 3, 4});
    qenIO_SetScale({1, 1, 1});
    sMTHXFORM x{};
    qenIO_BuildXForm(&x, {7, 8, 9});
    auto cross = [](const float* a, const float* b, float* out) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    // With row vectors, row i of the matrix is the image of basis vector i, so each pass checks
    // one row.
    for (int i = 0; i < 3; ++i) {
        float v[3] = {0, 0, 0};
        v[i] = 1;
        float uv[3], uuv[3];
        cross(u, v, uv);
        cross(u, uv, uuv);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(x.Ref.m[i][j], v[j] + 2 * w * uv[j] + 2 * uuv[j], 1e-5f) << i << j;
        }
    }
    EXPECT_EQ(x.Ref.m[3][2], 9.0f);
    // Puts the kept rotation back to identity so that later tests do not start from this one. The
    // scale was already 1.
    qenIO_SetRotation(sMTHQUAT{0, 0, 0, 1});
}

TEST_F(MeshLoadTest, MatrixChildOf48Or64Bytes) {
    sMTHMATRIX43 m43{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 6, 7}}};
    // The 9s fill the fourth column, which has to be dropped. If the 64 bytes were read as rows of
    // three, m[1][0] would come out as 9 and not -1.
    sMTHMATRIX44 m44{{{0, 1, 0, 9}, {-1, 0, 0, 9}, {0, 0, 1, 9}, {5, 6, 7, 1}}};
    for (int size : {48, 64}) {
        SCOPED_TRACE(size);
        sQENOBJECT* o = Load([&](MeshContainerBuilder& c) {
            if (size == 48) {
                c.matrix(m43);
            } else {
                c.matrix(m44);
            }
        });
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(Rec(o)->XForm.Ref.m[1][0], -1.0f);
        EXPECT_V3(Row3(Rec(o)->XForm.Ref), 5, 6, 7);
        // The inverse also turns the translation back: (-5, -6, -7) through the opposite quarter
        // turn gives (-6, 5, -7).
        EXPECT_V3(Row3(Rec(o)->XForm.IRef), -6, 5, -7);
        // The engine goes before the next Load replaces the database, the same order as in
        // TearDown. The pointer is cleared because it no longer refers to a live engine.
        qenEN_Release();
        qenEN_Destroy(engine_);
        engine_ = nullptr;
    }
}

TEST_F(MeshLoadTest, MapSlotsBeforeTheMeshAreSkipped) {
    TraceRecorder rec;
    sQENOBJECT* o = Load([](MeshContainerBuilder& c) { c.mapSlots({3, 4}).mesh(1); });
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(rec.contains("mesh map slots before the mesh"));
    // The slots are dropped, not kept for later: the mesh that follows still binds, with slot 0.
    EXPECT_EQ(Rec(o)->MapSlots[0], 0);
    EXPECT_EQ(Rec(o)->Mesh, crate_);
}

// Longer raw chunks keep their first bytes that fit; the fields after them stay.
TEST_F(MeshLoadTest, LongRawChunksAreCutToTheirField) {
    TraceRecorder rec;
    sQENOBJECT* o = Load([](MeshContainerBuilder& c) {
        // Chunk 5 carries the map slots, a field of 16 bytes, so four of these 20 must be left
        // out. Likewise 0xAA and 0xBB must not turn up in ExtraWord.
        c.mesh(1)
            .raw(5, std::vector<uint8_t>(20, 6))
            .extraByte({1, 2, 3, 4, 5, 6})
            .collideMode({3, 0, 0, 0, 0xAA, 0xBB});
    });
    ASSERT_NE(o, nullptr);
    sQENOBJ_MESH* m = Rec(o);
    EXPECT_EQ(m->MapSlots[15], 6);
    EXPECT_NE(m->ElementXForms, nullptr);
    EXPECT_EQ(m->MapSlotTable, m->MapSlots);
    EXPECT_EQ(m->ExtraByte, 1);
    EXPECT_EQ(m->CollideMode, 3);
    EXPECT_EQ(m->ExtraWord, 0u);
    // One trace line for each of the three long chunks.
    EXPECT_EQ(rec.count("cut to"), 3);

    // A chunk of exactly the field's size is whole, not cut.
    TraceRecorder exact;
    o = Load([](MeshContainerBuilder& c) { c.mesh(1).raw(5, std::vector<uint8_t>(16, 7)); });
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Rec(o)->MapSlots[15], 7);
    EXPECT_FALSE(exact.contains("cut to"));
}

TEST_F(MeshLoadTest, MissingSharedMeshLeavesTheObjectUnbound) {
    TraceRecorder rec;
    // The level has only shared entry 1, so entry 5 yields no mesh. The load still succeeds, and
    // the slots that follow are dropped because nothing was bound.
    sQENOBJECT* o = Load([](MeshContainerBuilder& c) { c.mesh(5).mapSlots({3}); });
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(rec.contains("no mesh to bind"));
    EXPECT_EQ(Rec(o)->Mesh, nullptr);
    EXPECT_EQ(Rec(o)->MapSlots[0], 0);
}

} // namespace
