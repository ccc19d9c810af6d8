// Dynamic trees: insertion rule, refit, removal, registration groups, moved test, zone
// dynamic lists and box queries.

#include <gtest/gtest.h>

#include <deque>

#include "CORE/Qen/Qen_ISP.h"
#include "QenFixture.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

// An object whose bound the test moves directly.
struct BoxObject {
    // The object must stay the first member: BoundOf gets from the object's address back to the
    // whole record by a cast.
    sQENOBJECT ob{};
    sQENBOUNDVOL bound{};
};

// Works only on objects made by Box, because the cast relies on the object standing inside a
// BoxObject.
sQENBOUNDVOL* BoundOf(sQENOBJECT* object) {
    return &reinterpret_cast<BoxObject*>(object)->bound;
}
// GetBoundPtr is the one entry filled and the rest stay zero, so these objects serve calls that
// need no more than the bound.
sQENVTABLE BoxTable = [] {
    sQENVTABLE t{};
    t.GetBoundPtr = BoundOf;
    return t;
}();

// Gives each test a level of three zones in a row along x (0 to 10, 10 to 20, 20 to 30) and
// objects whose boxes it places by hand. An object's centre and half size therefore tell which
// zones it reaches.
class QenDynamicTreeTest : public QenTest {
protected:
    // The world and the node count are in place before the level starts. The world takes its
    // memory from the pool, so the base set-up runs first.
    void SetUp() override {
        QenTest::SetUp();
        WorldBuilder w;
        for (int i = 0; i < 3; ++i) {
            float mn[3] = {10.0f * float(i), 0, 0}, mx[3] = {10.0f * float(i + 1), 10, 10};
            w.Zone(mn, mx);
        }
        w.CellPerZone();
        w.Install(&pool_);
        qenISP_SetDynamicBVTSize(64);
        qenISP_StartLevel();
    }
    // Undoes the set-up in reverse: the level ends and the world module is reset while the base
    // fixture still stands.
    void TearDown() override {
        qenISP_EndLevel();
        qenISP_Reset(1);
        QenTest::TearDown();
    }
    // Returns a pointer into the deque, which keeps earlier elements in place as it grows; a
    // vector would move them and break registered pointers. UIDs follow the count, so the first
    // object gets 1.
    sQENOBJECT* Box(float x, float y, float z, float half = 0.5f, uint32_t flags = 1,
                    uint32_t type = 1) {
        BoxObject& b = objects_.emplace_back();
        b.ob.pVTable = &BoxTable;
        b.ob.Flags = flags;
        b.ob.Type = type;
        b.ob.UID = uint32_t(objects_.size());
        Move(&b.ob, x, y, z, half);
        return &b.ob;
    }
    // Writes the bound alone. The tree keeps the box it was given until qenISP_UpdateDynamic is
    // called, and the moved test depends on that gap.
    static void Move(sQENOBJECT* object, float x, float y, float z, float half = 0.5f) {
        sQENBOUNDVOL* b = BoundOf(object);
        b->WMin = {x - half, y - half, z - half};
        b->WMax = {x + half, y + half, z + half};
    }
    static sQENBOUNDVOL Around(float x, float y, float z, float half) {
        sQENBOUNDVOL b{};
        b.WMin = {x - half, y - half, z - half};
        b.WMax = {x + half, y + half, z + half};
        return b;
    }
    // Turns the handle kept in the object into its node. Use it while the object is registered in
    // a tree, as releasing sets the handle to 0.
    static DBVTNODE* Leaf(sQENOBJECT* object) { return hostPtr<DBVTNODE>(object->DynHandle); }
    static int ZoneListLength(int zone) {
        int n = 0;
        for (sDYNAOBJECT* e = pFirstDynamicObject[zone]; e; e = e->pNext)
            ++n;
        return n;
    }
    // The buffer holds 16 pointers, so max must not exceed 16. A test that expects more hits has
    // to bring its own buffer.
    std::vector<sQENOBJECT*> Query(sQENBOUNDVOL bound, int max = 16, int mask = -1,
                                   sQENOBJECT* exclude = nullptr) {
        sQENOBJECT* out[16] = {};
        int n = qenISP_QueryDynamic(&bound, 0, out, max, mask, exclude);
        return {out, out + n};
    }
    std::deque<BoxObject> objects_;
};

TEST_F(QenDynamicTreeTest, BoxOverlapAndMerge) {
    // Boxes are centre and half size. The centres of the first two lie 2 apart, exactly the sum of
    // the half sizes 1 + 1, and that still overlaps; 2.01 does not.
    Dbvt::AABB a{0, 0, 0, 1, 1, 1}, touching{2, 0, 0, 1, 1, 1}, apart{2.01f, 0, 0, 1, 1, 1};
    EXPECT_TRUE(Dbvt::Overlap(a, touching));
    EXPECT_FALSE(Dbvt::Overlap(a, apart));
    // On x the two span -1 to 3, giving centre 1 and half size 2. On y they coincide, so the half
    // size stays 1.
    Dbvt::AABB m = Dbvt::Merge(a, touching);
    EXPECT_FLOAT_EQ(m.cx, 1);
    EXPECT_FLOAT_EQ(m.hx, 2);
    EXPECT_FLOAT_EQ(m.hy, 1);
}

TEST_F(QenDynamicTreeTest, InsertTieGoesToSecondChildAndRemoveRestoresRoot) {
    sQENOBJECT* a = Box(2, 5, 5);
    sQENOBJECT* b = Box(8, 5, 5);
    qenISP_RegisterDynamic(a, ISP_DLOC_GROUP_TREE);
    EXPECT_EQ(DBVTTREE_DYNA.pRoot, Leaf(a));
    EXPECT_EQ(Leaf(a)->pParent, nullptr);
    qenISP_RegisterDynamic(b, ISP_DLOC_GROUP_TREE);
    DBVTNODE* root = DBVTTREE_DYNA.pRoot;
    EXPECT_EQ(root->pChild[0], Leaf(a));
    EXPECT_EQ(root->pChild[1], Leaf(b));
    // Two leaves and the inner node that joins them. In general n leaves take 2n - 1 nodes.
    EXPECT_EQ(DBVTTREE_DYNA.NodeCount, 3u);
    // Midway: equal proximity to both children, so it pairs with the second.
    sQENOBJECT* c = Box(5, 5, 5);
    qenISP_RegisterDynamic(c, ISP_DLOC_GROUP_TREE);
    // The tie puts c in a new inner node together with b, and that node takes b's former place
    // under the root.
    EXPECT_EQ(Leaf(c)->pParent, Leaf(b)->pParent);
    EXPECT_EQ(Leaf(c)->pParent->pParent, root);
    // The outer leaves reach from 1.5 to 8.5 on x, so the half size is 7 / 2 = 3.5.
    EXPECT_FLOAT_EQ(root->Box.hx, 3.5f);

    qenISP_ReleaseDynamic(a); // child of the root: its sibling becomes the root
    EXPECT_EQ(DBVTTREE_DYNA.pRoot, Leaf(b)->pParent);
    EXPECT_EQ(DBVTTREE_DYNA.pRoot->pParent, nullptr);
    EXPECT_EQ(a->DynHandle, 0u);
    EXPECT_FALSE(a->Flags & 0x40);
    // With b gone no inner node is left, and c's leaf is itself the root.
    qenISP_ReleaseDynamic(b);
    EXPECT_EQ(DBVTTREE_DYNA.pRoot, Leaf(c));
    qenISP_ReleaseDynamic(c);
    EXPECT_EQ(DBVTTREE_DYNA.pRoot, nullptr);
    EXPECT_EQ(DBVTTREE_DYNA.NodeCount, 0u);
    // The last node returned gives the array back; the next registration takes it again.
    EXPECT_EQ(DBVTSAT.pArray, nullptr);
    qenISP_RegisterDynamic(a, ISP_DLOC_GROUP_TREE);
    EXPECT_NE(DBVTSAT.pArray, nullptr);
    qenISP_ReleaseDynamic(a);
}

TEST_F(QenDynamicTreeTest, RefitStopsAtAnUnchangedAncestor) {
    sQENOBJECT* a = Box(1, 5, 5);
    sQENOBJECT* b = Box(29, 5, 5);
    sQENOBJECT* c = Box(28, 5, 5);
    for (auto* o : {a, b, c})
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
    DBVTNODE* root = DBVTTREE_DYNA.pRoot;
    // Mark the root: a refit reaching it would overwrite the mark.
    root->Box.cy = 77;
    // This box spans 28 to 29, within the 27.5 to 29.5 that b and c already cover. Their common
    // node keeps its box, so the climb ends there and the mark on the root survives.
    sQENOBJECT* d = Box(28.5f, 5, 5);
    qenISP_RegisterDynamic(d, ISP_DLOC_GROUP_TREE); // inside c and b's merged box
    EXPECT_EQ(root->Box.cy, 77);
    for (auto* o : {a, b, c, d})
        qenISP_ReleaseDynamic(o);
}

// Small changes must not count as movement, whether the box shifts or grows: 0.05 is ignored and
// 0.2 is reported, for the centre and for the half size alike.
TEST_F(QenDynamicTreeTest, MovedThreshold) {
    sQENOBJECT* a = Box(5, 5, 5);
    qenISP_RegisterDynamic(a, ISP_DLOC_GROUP_TREE);
    struct Case {
        float dx, half;
        int moved;
    } cases[] = {{0.05f, 0.5f, 0}, {0.2f, 0.5f, 1}, {0, 0.55f, 0}, {0, 0.7f, 1}};
    // No update runs between the cases, so each is measured against the box registered at 5 with
    // half size 0.5, not against the case before it.
    for (auto c : cases) {
        Move(a, 5 + c.dx, 5, 5, c.half);
        EXPECT_EQ(qenISP_HasObjectMoved(a), c.moved) << c.dx << " " << c.half;
    }
    // An object in the always group reports movement even with its box untouched.
    sQENOBJECT* always = Box(5, 5, 5);
    qenISP_RegisterDynamic(always, ISP_DLOC_GROUP_ALWAYS);
    EXPECT_EQ(qenISP_HasObjectMoved(always), 1);
    qenISP_ReleaseDynamic(always);
    qenISP_ReleaseDynamic(a);
}

// The last argument forces the update. Without it an object that has not moved gets ZoneId -2,
// also when repeated; a forced update brings back the -1 that registration left.
TEST_F(QenDynamicTreeTest, UnforcedUpdateOfUnmovedObjectMarksZoneId) {
    sQENOBJECT* a = Box(5, 5, 5);
    qenISP_RegisterDynamic(a, ISP_DLOC_GROUP_TREE);
    EXPECT_EQ(a->ZoneId, -1);
    qenISP_UpdateDynamic(a, nullptr, 0);
    EXPECT_EQ(a->ZoneId, -2);
    qenISP_UpdateDynamic(a, nullptr, 0);
    EXPECT_EQ(a->ZoneId, -2);
    qenISP_UpdateDynamic(a, nullptr, 1);
    EXPECT_EQ(a->ZoneId, -1);
    qenISP_ReleaseDynamic(a);
}

TEST_F(QenDynamicTreeTest, ZoneListsFollowTheBox) {
    sQENOBJECT* wide = Box(15, 5, 5, 12); // all three rooms
    qenISP_RegisterDynamic(wide, ISP_DLOC_GROUP_TREE);
    EXPECT_EQ(ZoneListLength(0), 1);
    EXPECT_EQ(ZoneListLength(1), 1);
    EXPECT_EQ(ZoneListLength(2), 1);
    // Now spans 24 to 26 on x, inside the third zone alone, so the entries in the other two lists
    // must go. The update needs no force because a shift of 10 counts as movement.
    Move(wide, 25, 5, 5, 1);
    qenISP_UpdateDynamic(wide, nullptr, 0);
    EXPECT_EQ(ZoneListLength(0), 0);
    EXPECT_EQ(ZoneListLength(1), 0);
    EXPECT_EQ(ZoneListLength(2), 1);
    Move(wide, 5, 5, 5, 1);
    qenISP_UpdateDynamic(wide, nullptr, 0);
    EXPECT_EQ(pFirstDynamicObject[0]->pObject, wide);
    EXPECT_EQ(ZoneListLength(2), 0);
    qenISP_ReleaseDynamic(wide);
    EXPECT_EQ(ZoneListLength(0), 0);
}

TEST_F(QenDynamicTreeTest, OutOfZoneEntriesTracesAndSkips) {
    // Take every free entry but one.
    for (int i = 0; i < MAX_DYNA_OBJECTS - 1; ++i)
        pFirstDynaFree = pFirstDynaFree->pNext;
    // Spans 3 to 27 and asks for an entry in each of the three zones. The first zone takes the
    // single entry left; the other two each trace the message and go without, hence the count of
    // 2.
    sQENOBJECT* wide = Box(15, 5, 5, 12);
    TraceRecorder trace;
    qenISP_RegisterDynamic(wide, ISP_DLOC_GROUP_TREE);
    EXPECT_EQ(trace.count("Out of dynamic Object slots. Increase MAX_DYNA_OBJECTS in qen_ISP!!"),
              2);
    EXPECT_EQ(ZoneListLength(0), 1);
    EXPECT_EQ(ZoneListLength(1), 0);
    qenISP_ReleaseDynamic(wide);
}

TEST_F(QenDynamicTreeTest, QueriesVisitSecondChildrenFirstAndFilter) {
    sQENOBJECT* a = Box(2, 5, 5, 0.5f, 1, 1);
    sQENOBJECT* b = Box(8, 5, 5, 0.5f, 1, 2);
    for (auto* o : {a, b})
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
    sQENBOUNDVOL all = Around(5, 5, 5, 10);
    // a was inserted first and is child 0, b is child 1. The walk takes the second child first, so
    // b leads, and a limit of 1 keeps b and drops a.
    EXPECT_EQ(Query(all), (std::vector<sQENOBJECT*>{b, a}));
    EXPECT_EQ(Query(all, 1), (std::vector<sQENOBJECT*>{b}));
    EXPECT_EQ(Query(all, 0), (std::vector<sQENOBJECT*>{}));
    EXPECT_EQ(Query(all, 16, 0), (std::vector<sQENOBJECT*>{}));
    // The mask filters by object type: 1 lets type 1 through and drops type 2, while 0 lets
    // neither through and -1 both.
    EXPECT_EQ(Query(all, 16, 1), (std::vector<sQENOBJECT*>{a}));
    EXPECT_EQ(Query(all, 16, -1, b), (std::vector<sQENOBJECT*>{a}));
    EXPECT_EQ(Query(Around(2, 5, 5, 0.5f)), (std::vector<sQENOBJECT*>{a})); // touching counts
    // The callback is a plain function pointer, so its lambda cannot capture a local. A static
    // outlives the test, hence the clear before use.
    static std::vector<sQENOBJECT*> seen;
    seen.clear();
    qenISP_QueryDynamicCB(
        &all, 0,
        [](sQENBOUNDVOL*, sQENOBJECT* o, uint32_t user) {
            if (user == 5)
                seen.push_back(o);
        },
        5);
    EXPECT_EQ(seen, (std::vector<sQENOBJECT*>{b, a}));
    for (auto* o : {a, b})
        qenISP_ReleaseDynamic(o);
    EXPECT_TRUE(Query(all).empty());
}

TEST_F(QenDynamicTreeTest, CollisionSwitch) {
    sQENBOUNDVOL all = Around(5, 5, 5, 10);
    // Registered without collision: not found until switched on and updated.
    sQENOBJECT* ghost = Box(5, 5, 5, 0.5f, 1 | 2);
    // Flag 2 sends the leaf to the separate tree for objects without collision, which the queries
    // here do not search.
    qenISP_RegisterDynamic(ghost, ISP_DLOC_GROUP_TREE);
    EXPECT_EQ(DBVTTREE_DYNA_NOCOLLONLY.pRoot, Leaf(ghost));
    EXPECT_TRUE(Query(all).empty());
    // Switching changes the object but leaves its leaf where it is, so the query still misses it
    // until an update inserts it again.
    qenISP_ObjectSetCollide(ghost, true);
    EXPECT_TRUE(Query(all).empty());
    // The box has not moved, so the update is forced.
    qenISP_UpdateDynamic(ghost, nullptr, 1);
    EXPECT_EQ(Query(all), (std::vector<sQENOBJECT*>{ghost}));
    EXPECT_EQ(DBVTTREE_DYNA_NOCOLLONLY.pRoot, nullptr);
    // Switched off after registering: still found.
    qenISP_ObjectSetCollide(ghost, false);
    EXPECT_TRUE(ghost->Flags & 2);
    EXPECT_EQ(Query(all), (std::vector<sQENOBJECT*>{ghost}));
    // The flag says no collision while the leaf still stands in the colliding tree. Release has to
    // take it out of the tree that holds it, whatever the flag says.
    qenISP_ReleaseDynamic(ghost);
    EXPECT_EQ(DBVTTREE_DYNA.pRoot, nullptr);
}

// The always group bypasses the trees and keeps a doubly linked list with the newest entry first.
// Releasing the head must clear the back link of the entry that follows, and the last release
// gives the array back.
TEST_F(QenDynamicTreeTest, AlwaysDrawnList) {
    sQENOBJECT* a = Box(5, 5, 5);
    sQENOBJECT* b = Box(5, 5, 5);
    qenISP_RegisterDynamic(a, ISP_DLOC_GROUP_ALWAYS);
    qenISP_RegisterDynamic(b, ISP_DLOC_GROUP_ALWAYS);
    EXPECT_EQ(pFirstDANC->pObject, b);
    EXPECT_EQ(pFirstDANC->pNext->pObject, a);
    EXPECT_EQ(DBVTTREE_DYNA.pRoot, nullptr);
    qenISP_ReleaseDynamic(b);
    EXPECT_EQ(pFirstDANC->pObject, a);
    EXPECT_EQ(pFirstDANC->pPrev, nullptr);
    qenISP_ReleaseDynamic(a);
    EXPECT_EQ(pFirstDANC, nullptr);
    EXPECT_EQ(DANCSAT.pArray, nullptr);
}

TEST_F(QenDynamicTreeTest, ExhaustedNodePoolLeavesObjectUnregistered) {
    qenISP_SetDynamicBVTSize(2); // one leaf, one inner node
    sQENOBJECT* a = Box(2, 5, 5);
    sQENOBJECT* b = Box(8, 5, 5);
    qenISP_RegisterDynamic(a, ISP_DLOC_GROUP_TREE);
    TraceRecorder trace;
    // A second object would need a leaf and an inner node besides a's leaf, three nodes where the
    // pool has two. The registration fails as a whole: no handle, no zone entry, and a's leaf
    // remains the root.
    qenISP_RegisterDynamic(b, ISP_DLOC_GROUP_TREE);
    EXPECT_TRUE(trace.contains("\"Dbvt\": node pool exhausted"));
    EXPECT_EQ(b->DynHandle, 0u);
    EXPECT_EQ(DBVTTREE_DYNA.pRoot, Leaf(a));
    EXPECT_EQ(ZoneListLength(0), 1); // only a
    qenISP_ReleaseDynamic(b);        // harmless
    qenISP_ReleaseDynamic(a);
    EXPECT_EQ(DBVTTREE_DYNA.NodeCount, 0u);
}

// Each box lies to the right of those before it, so it is nearer the second child at every level
// and pairs with the latest leaf. The tree grows one level per object instead of balancing.
TEST_F(QenDynamicTreeTest, AChainDeeperThanAnyFixedStackIsWalkedWhole) {
    // 300 leaves need 599 nodes, more than the 64 of the set-up.
    qenISP_SetDynamicBVTSize(1024);
    const int count = 300;
    std::vector<sQENOBJECT*> row;
    for (int i = 0; i < count; ++i) {
        row.push_back(Box(float(i), 5, 5, 0.25f));
        qenISP_RegisterDynamic(row.back(), ISP_DLOC_GROUP_TREE);
    }
    int depth = 0;
    for (DBVTNODE* n = Leaf(row.back()); n; n = n->pParent)
        ++depth;
    ASSERT_GT(depth, 256); // deeper than the walks' old stacks
    sQENBOUNDVOL all = Around(150, 5, 5, 200);
    // One slot more than there are objects, so a leaf reported twice would show as a count of 301.
    std::vector<sQENOBJECT*> out(count + 1);
    EXPECT_EQ(qenISP_QueryDynamic(&all, 0, out.data(), count + 1, -1, nullptr), count);
    int calls = 0;
    // The user value has 32 bits, so the counter's address travels as a host address and the
    // callback turns it back into a pointer.
    qenISP_QueryDynamicCB(
        &all, 0, [](sQENBOUNDVOL*, sQENOBJECT*, uint32_t user) { ++*hostPtr<int>(user); },
        hostAddr(&calls));
    EXPECT_EQ(calls, count);
    // The first hit is still the deepest second child.
    EXPECT_EQ(Query(all, 1), std::vector<sQENOBJECT*>{row.back()});
    for (sQENOBJECT* o : row)
        qenISP_ReleaseDynamic(o);
}

// Nothing is registered here, so the used count is 0 and the ignored call must leave it there.
TEST_F(QenDynamicTreeTest, FreeOfNullIsTracedAndIgnored) {
    TraceRecorder trace;
    DBVTSAT.Free(nullptr);
    EXPECT_TRUE(trace.contains("free of a null element ignored"));
    EXPECT_EQ(DBVTSAT.GetUsedCount(), 0);
}

} // namespace
