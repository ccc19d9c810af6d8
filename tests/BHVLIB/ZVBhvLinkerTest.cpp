// Parent links: following a parent or a node of its model, the lock on the parent, and the
// linker's setup chunks.

#include <gtest/gtest.h>

#include <map>

#include "BHVLIB/ZVBhv_Linker.h"
#include "support/BhvFixture.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "support/ChunkBuilder.h"
#include "support/DelMorRig.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"

namespace {

// The position is read once into a local p and the do/while makes the checks one statement, usable
// after an unbraced if. The object argument is expanded inside that block, so it must not itself
// be named p: the new local would hide it.
#define EXPECT_AT(object, X, Y, Z)                                                                 \
    do {                                                                                           \
        const MTH_VECTOR3 p = Position(object);                                                    \
        EXPECT_NEAR(p.x, X, 1e-5f);                                                                \
        EXPECT_NEAR(p.y, Y, 1e-5f);                                                                \
        EXPECT_NEAR(p.z, Z, 1e-5f);                                                                \
    } while (0)

class ZVBhvLinkerTest : public BhvTest {
protected:
    // Builds the child and its linker but does not start them. The link is made by Start, so a
    // test can still choose when that happens relative to the parent. Pass out when the test must
    // start, update or message the child, since those calls take the object and not the linker. A
    // null parent leaves the link empty.
    ZVBhv_Linker* Child(sQENOBJECT* parent, int node, const MTH_VECTOR3& at,
                        sQENOBJECT** out = nullptr) {
        sQENOBJECT* o = Object(2, at);
        if (out) {
            *out = o;
        }
        auto* c = Attach<ZVBhv_Linker>(o, ZVBhv_Linker::UCID);
        // As the level file gives it: the parent's UID.
        c->SetParent(parent ? ConsolePtr<sQENOBJECT>::fromWord(parent->UID) : nullptr);
        c->SetNode(node);
        return c;
    }
};

TEST_F(ZVBhvLinkerTest, ChildKeepsItsOffsetToItsParentAndHoldsItLocked) {
    sQENOBJECT* parent = Object(1, {10, 0, 0});
    auto* p = Attach(parent, ZVBhv_Basic::UCID);
    Start(parent);
    sQENOBJECT* child;
    ZVBhv_Linker* c = Child(parent, -1, {12, 3, 0}, &child);
    Start(child);
    EXPECT_EQ(c->GetParent(), parent);
    EXPECT_EQ(c->GetLockedParent(), parent);
    // The lock is counted on the parent's own behaviour, which is why the parent needs one and is
    // started first.
    EXPECT_EQ(p->GetLockCount(), 1);

    Move(parent, {1, 0, 0});
    // The parent went from x = 10 to 11, so the child keeps its offset of (2, 3, 0) and lands on x
    // = 13.
    Update(child, 0.1f);
    EXPECT_AT(child, 13.0f, 3.0f, 0.0f);
    EXPECT_EQ(counts[child].updateCellID > 0, true);

    // Ending the child must undo the whole link: the parent pointer, the count on the parent and
    // the child's update slot. A count left behind would hold the parent back when it is asked to
    // die.
    qenEV_Send(child, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(c->GetParent(), nullptr);
    EXPECT_EQ(p->GetLockCount(), 0);
    EXPECT_EQ(child->pBehaviour->Flags & BHV_SLOT_UPDATE, 0u);
}

TEST_F(ZVBhvLinkerTest, ChildOfAModelFollowsANodeOrTheModelWhenTheNodeIsMissing) {
    DelMorRig rig;
    rig.node(7, -1, {0, 0, 5});
    rig.finish();
    sQENOBJECT* mesh = Object(1, {0, 0, 0}, QEN_OBJECT_DELMORMESH);
    auto* model = static_cast<struct QEN_OBJECT_DELMORMESH*>(mesh->pTypeData);
    rig.bindTo(model);
    Attach(mesh, ZVBhv_Basic::UCID);
    Start(mesh);

    sQENOBJECT* onNode;
    ZVBhv_Linker* a = Child(mesh, 7, {0, 1, 5}, &onNode);
    Start(onNode);
    EXPECT_EQ(a->GetNode(), 7);
    rig.xforms[0].Translation = {2, 0, 5}; // the animation moves the node
    // The translation above is written straight into the rig, so the model has to be marked by
    // hand before the child's update. The child sits (0, 1, 0) from the node and so follows it
    // from (0, 0, 5) to (2, 0, 5).
    model->MatricesDirty = 1;
    Update(onNode, 0.1f);
    EXPECT_AT(onNode, 2.0f, 1.0f, 5.0f);

    sQENOBJECT* offNode;
    ZVBhv_Linker* b = Child(mesh, 99, {0, 1, 0}, &offNode);
    Start(offNode);
    // The rig has node 7 but no node 99. Start replaces the missing number with -1, and from then
    // on the mesh's own position is followed: z goes from 0 to 3.
    EXPECT_EQ(b->GetNode(), -1);
    Move(mesh, {0, 0, 3});
    Update(offNode, 0.1f);
    EXPECT_AT(offNode, 0.0f, 1.0f, 3.0f);
}

TEST_F(ZVBhvLinkerTest, InactiveOrBehaviourlessParentsAreNotFollowed) {
    sQENOBJECT* parent = Object(1, {0, 0, 0});
    auto* p = Attach(parent, ZVBhv_Basic::UCID);
    Start(parent);
    sQENOBJECT* child;
    Child(parent, -1, {1, 0, 0}, &child);
    Start(child);
    // The link is already made and locked here, so this checks that the parent's activity is
    // tested during the update and not just at the start.
    p->MakeInactive();
    Move(parent, {4, 0, 0});
    Update(child, 0.1f);
    EXPECT_AT(child, 1.0f, 0.0f, 0.0f);

    // No behaviour: neither locked nor followed.
    sQENOBJECT* bare = Object(1, {0, 0, 0});
    sQENOBJECT* child2;
    ZVBhv_Linker* c2 = Child(bare, -1, {1, 0, 0}, &child2);
    Start(child2);
    // The parent pointer is kept even though no lock was taken, so a set parent does not prove
    // that the child follows it.
    EXPECT_EQ(c2->GetParent(), bare);
    EXPECT_EQ(c2->GetLockedParent(), nullptr);
    Move(bare, {4, 0, 0});
    Update(child2, 0.1f);
    EXPECT_AT(child2, 1.0f, 0.0f, 0.0f);
}

TEST_F(ZVBhvLinkerTest, AParentAskedToDieWaitsForItsChild) {
    SetRunning(true);
    sQENOBJECT* parent = Object(1, {0, 0, 0});
    auto* p = Attach(parent, ZVBhv_Basic::UCID);
    Start(parent);
    sQENOBJECT* child;
    Child(parent, -1, {1, 0, 0}, &child);
    Start(child);
    // The child still holds its lock, so the request is remembered and not carried out. Releasing
    // the lock through the child's ENDGAME is what finally queues the parent, with no second call
    // to BhvDestroy.
    p->BhvDestroy();
    EXPECT_FALSE(parent->Flags & QEN_OBFLAG_DESTROYQUEUED);
    qenEV_Send(child, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_TRUE(parent->Flags & QEN_OBFLAG_DESTROYQUEUED);
}

TEST_F(ZVBhvLinkerTest, ParentStartingAfterItsChildIsTraced) {
    sQENOBJECT* parent = Object(3, {0, 0, 0});
    Attach(parent, ZVBhv_Basic::UCID);
    sQENOBJECT* child;
    Child(parent, -1, {1, 0, 0}, &child);
    // The recorder is made just before the child starts, and the parent has a behaviour that has
    // not been started. The one expected line therefore comes from the child's Start.
    TraceRecorder trace;
    Start(child);
    EXPECT_EQ(trace.count("must be before in the tag hierarchy"), 1);
}

// The parent's surface: the plane x = 9.5, solid beyond it.
sQENOBJECT* gSurfaceObject;
// Answers for one chosen object and for rays travelling towards +x. A hit counts only inside the
// range from MinParam up to the best hit so far, so a nearer hit found earlier is kept. From x = 0
// with a direction x of 1, t is 9.5.
void SurfaceFillHitRay(sQENOBJECT* object, sQENHITRAY* ray) {
    if (object != gSurfaceObject || ray->Direction.x <= 0.0f) {
        return;
    }
    const float t = (9.5f - ray->Start.x) / ray->Direction.x;
    if (t < ray->MinParam || t >= ray->BestParam) {
        return;
    }
    ray->BestParam = t;
    ray->pHitObject = object;
    ray->HitPoint = {9.5f, ray->Start.y + t * ray->Direction.y,
                     ray->Start.z + t * ray->Direction.z};
    // This normal points along the ray, into the solid. The normal the test expects back from the
    // linker is the opposite one, turned into the parent's frame.
    ray->HitNormal = {1, 0, 0};
}
void SetTranslation(sQENOBJECT* object, MTH_VECTOR3* at) {
    sMTHXFORM* x = object->pVTable->GetXFormPtr(object);
    x->Ref.m[3][0] = at->x;
    x->Ref.m[3][1] = at->y;
    x->Ref.m[3][2] = at->z;
    // The inverse is stored beside the matrix, so it has to be recomputed after each move or
    // conversions into the object's frame would use the old place.
    mthMat43_ComputeInversePOSROT(&x->Ref, &x->IRef);
}
void GetTranslation(sQENOBJECT* object, MTH_VECTOR3* out) {
    const float* t = object->pVTable->GetXFormPtr(object)->Ref.m[3];
    *out = {t[0], t[1], t[2]};
}

TEST_F(ZVBhvLinkerTest, NearestSurfaceNormalOfTheParentInItsOwnFrame) {
    table.FillHitRay = SurfaceFillHitRay;
    table.SetPosition = SetTranslation;
    table.GetPosition = GetTranslation;
    WorldBuilder w;
    const float mn[3] = {-50, -50, -50}, mx[3] = {50, 50, 50};
    w.Zone(mn, mx);
    w.CellPerZone();
    w.Install(&pool_);
    qenISP_SetDynamicBVTSize(64);
    qenISP_StartLevel();
    SetRunning(true); // objects are searched only during the game

    // The parent is turned a quarter turn: its x axis points along world y.
    sQENOBJECT* parent = Object(1, {10, 0, 0});
    sMTHXFORM* px = parent->pVTable->GetXFormPtr(parent);
    // The rows are the object's axes in world space: x becomes (0, 1, 0) and y becomes (-1, 0, 0).
    // A world normal of (-1, 0, 0) thus has 1 as its local y.
    px->Ref.m[0][0] = 0;
    px->Ref.m[0][1] = 1;
    px->Ref.m[1][0] = -1;
    px->Ref.m[1][1] = 0;
    mthMat43_ComputeInversePOSROT(&px->Ref, &px->IRef);
    qenISP_ObjectSetCollide(parent, true); // nodes are made without collision
    Attach(parent, ZVBhv_Basic::UCID);
    Start(parent);
    gSurfaceObject = parent;
    sQENOBJECT* child;
    ZVBhv_Linker* c = Child(parent, -1, {0, 0.2f, 0}, &child);

    Start(child);
    // The sevens show whether a failed query leaves the caller's vector alone.
    MTH_VECTOR3 n{7, 7, 7};
    EXPECT_EQ(Child(nullptr, -1, {0, 0, 0})->GetNearestSurfNormOfParent(&n, 0), 0);
    EXPECT_EQ(n.x, 7.0f);

    EXPECT_EQ(c->GetNearestSurfNormOfParent(&n, 0), 1);
    // World normal (-1, 0, 0) is the parent's local +y.
    EXPECT_NEAR(n.x, 0.0f, 1e-5f);
    EXPECT_NEAR(n.y, 1.0f, 1e-5f);
    EXPECT_AT(child, 0.0f, 0.2f, 0.0f);

    // Relinking moves the child onto the surface and links it again.
    EXPECT_EQ(c->GetNearestSurfNormOfParent(&n, 1), 1);
    EXPECT_AT(child, 9.5f, 0.2f, 0.0f);
    EXPECT_NEAR(n.y, 1.0f, 1e-5f);
    // After relinking, the offset is measured from the surface point, so the child keeps x = 9.5
    // and takes on the parent's step in z. With the old offset it would jump back to x = 0.
    Move(parent, {0, 0, 1});
    Update(child, 0.1f);
    EXPECT_AT(child, 9.5f, 0.2f, 1.0f);
}

TEST_F(ZVBhvLinkerTest, GroupAndReferencesAndSetup) {
    sQENOBJECT* o = Object(1);
    auto* l = Attach<ZVBhv_Linker>(o, ZVBhv_Linker::UCID);
    EXPECT_EQ(l->IsInGroup(0x400), 1);
    EXPECT_EQ(l->IsInGroup(0x19), 0);
    EXPECT_EQ(l->GetNode(), -1);

    uint32_t list[BHV_MAX_OBJECT_REFS] = {};
    // The parent reference is counted although no parent has been set.
    EXPECT_EQ(l->GetObjectRefs(list), 1);

    ChunkBuilder c;
    // Slave 1 carries the parent's UID and slave 2 the node. Slave 5 stands between them to show
    // that a chunk the linker does not use is passed over without losing the one behind it.
    c.master(0x80000000).slave(1, {4242}).slave(5, {1}).slave(2, {-3}).end();
    std::vector<uint8_t> bytes = c.bytes();
    sUFO ufo;
    ASSERT_TRUE(ufoMemoryOpen(bytes.data(), int(bytes.size()), &ufo));
    sUFO_ChunkHeader h;
    // The master header is consumed here, so SetupLoad begins at the slave chunks.
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    ZVBhv_Linker::UCID.SetupLoad(o, &ufo);
    ufoClose(&ufo);
    EXPECT_EQ(ConsolePtr<sQENOBJECT>::fromWord(4242), l->GetParent());
    // The linker has not been started, so the loaded number is still unresolved and stays -3.
    EXPECT_EQ(l->GetNode(), -3);
}

} // namespace
