// World install, point queries, portal back indices, close state, static slices, bad data.

// Before the system headers, whose stat macros clash with its field names.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/GfxSceneServices.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "CORE/Qen/Qen_ISP.h"
#include "QenFixture.h"
#include "support/FakeGfxContext.h"
#include "support/ImageBuilder.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

const float kHalf[3] = {5, 5, 5};

// Three rooms along x: [0,10], [10,20], [20,30], each 10 high and deep.
WorldBuilder ThreeRooms() {
    WorldBuilder w;
    for (int i = 0; i < 3; ++i) {
        float mn[3] = {10.0f * float(i), 0, 0}, mx[3] = {10.0f * float(i + 1), 10, 10};
        w.Zone(mn, mx);
    }
    // Called last, once the zones are there to make cells from. Leaf i carries the index of zone
    // i, which is why cell and zone queries agree in these rooms.
    w.CellPerZone();
    return w;
}

class QenWorldTest : public QenTest {
protected:
    // The world goes before the base fixture is torn down: Reset(1) clears the engine's world
    // pointer and gives blocks back to pool_, so both must still be usable.
    void TearDown() override {
        qenISP_Reset(1);
        QenTest::TearDown();
    }
};

TEST_F(QenWorldTest, PointQueriesWithoutWorldAnswerMinusOne) {
    qenISP_Reset(1);
    MTH_VECTOR3 p{1, 1, 1};
    EXPECT_EQ(qenISP_CellIDFromVectorEx(&p), -1);
    EXPECT_EQ(qenISP_ZoneIDFromVector(&p), -1);
    EXPECT_EQ(qenISP_GetZoneCloseState(0), 0);
    qenISP_SetZoneCloseState(0, 1); // no world: nothing to do
}

TEST_F(QenWorldTest, PointQueriesFindTheLeafCell) {
    sISPHEADER* header = ThreeRooms().Install(&pool_);
    EXPECT_EQ(engine_->pWorld, header);
    EXPECT_EQ(PUID, 1u);
    struct Case {
        MTH_VECTOR3 p;
        int zone;
    } cases[] = {
        {{5, 5, 5}, 0},       {{15, 5, 5}, 1},
        {{25, 5, 5}, 2},      {{30, 10, 10}, 2}, // the far corner face is inside
        {{10, 5, 5}, 1}, // shared face: the walk reaches the later leaf first
        {{-0.01f, 5, 5}, -1}, {{31, 5, 5}, -1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(qenISP_ZoneIDFromVector(&c.p), c.zone) << c.p.x;
        EXPECT_EQ(qenISP_CellIDFromVectorEx(&c.p), c.zone) << c.p.x;
    }
    // The form without Ex answers 0, not -1, for a point far outside the rooms, so its 0 is no
    // proof that the point lies in cell 0.
    MTH_VECTOR3 far{1e9f, 0, 0};
    EXPECT_EQ(qenISP_CellIDFromVector(&far, 0), 0);
}

TEST_F(QenWorldTest, SecondChildIsExaminedFirst) {
    WorldBuilder w;
    float c[3] = {0, 0, 0};
    // Three cells share one box, so only the order of examination decides between the leaves. Root
    // 0 names cells 1 (id 7) and 2 (id 9); the answer is 9, the id stored in the leaf and not its
    // index 2.
    w.Cell(c, kHalf);
    w.Cell(c, kHalf, 0, 7);
    w.Cell(c, kHalf, 0, 9);
    w.Children(0, 1, 2);
    float mn[3] = {-5, -5, -5}, mx[3] = {5, 5, 5};
    w.Zone(mn, mx);
    w.Install(&pool_);
    MTH_VECTOR3 p{0, 0, 0};
    EXPECT_EQ(qenISP_CellIDFromVectorEx(&p), 9);
}

TEST_F(QenWorldTest, PortalBackIndexTakesTheLaterPortal) {
    WorldBuilder w = ThreeRooms();
    w.Portal(0, 1);
    w.Portal(0, 1); // two portals from 0 into 1
    w.Portal(1, 0);
    w.Portal(1, 2);
    w.Portal(2, 1);
    w.Install(&pool_);
    sISPZONEPORTALS* z1 = qenISP_GetZone(1);
    ASSERT_NE(z1, nullptr);
    EXPECT_EQ(qenISP_GetPortal(z1, 0)->BackIndex, 1); // back into 0: the later of the two
    // Zone 1's portal 1 leads into zone 2, whose only way back is its portal 0. From the other
    // end, zone 2's portal 0 must name index 1 in zone 1.
    EXPECT_EQ(qenISP_GetPortal(z1, 1)->BackIndex, 0);
    EXPECT_EQ(qenISP_GetPortal(qenISP_GetZone(2), 0)->BackIndex, 1);
    EXPECT_EQ(qenISP_GetPortal(z1, 0)->ParseStamp, 0u);
    EXPECT_EQ(z1->Flags, 0u);
    EXPECT_EQ(z1->DrawCache, 0u);
    EXPECT_EQ(z1->ListPtr, 0u);
}

TEST_F(QenWorldTest, ZoneCloseStateFollowsTheCellTable) {
    ThreeRooms().Install(&pool_);
    TraceRecorder trace;
    qenISP_SetZoneCloseState(2, 1);
    // The traced value is zero although the flag word holds ISP_ZONEFLAG_CLOSED once the call
    // returns, so a zero in this line does not mean that the close failed.
    EXPECT_TRUE(trace.contains("Zone[2]=0x00000000"));
    EXPECT_EQ(qenISP_GetZoneCloseState(2), 1);
    EXPECT_EQ(qenISP_GetZone(2)->Flags, uint32_t(ISP_ZONEFLAG_CLOSED));
    EXPECT_EQ(qenISP_GetZoneCloseState(1), 0);
    trace.clear();
    // An index of -1, which the point queries give for a miss, is ignored without a trace and
    // reads back as open.
    qenISP_SetZoneCloseState(-1, 0);
    EXPECT_TRUE(trace.lines().empty());
    EXPECT_EQ(qenISP_GetZoneCloseState(-1), 0);
    qenISP_SetZoneCloseState(2, 0);
    EXPECT_EQ(qenISP_GetZoneCloseState(2), 0);
}

TEST_F(QenWorldTest, SettingsResetOnInstallAndLevelEnd) {
    // Both settings are moved off their defaults first; otherwise finding 0xFFFF and 0 after the
    // install would prove nothing.
    qenISP_SetDrawTypeFlags(3);
    qenISP_SetParseMode(ISP_PARSEMODE_SPECIALVISION);
    ThreeRooms().Install(&pool_);
    EXPECT_EQ(qenISP_GetDrawTypeFlags(), 0xFFFF);
    EXPECT_EQ(ISPParseMode, 0);
    qenISP_SetDrawTypeFlags(3);
    qenISP_EndLevel();
    EXPECT_EQ(qenISP_GetDrawTypeFlags(), 0xFFFF);
}

TEST_F(QenWorldTest, ResetForgetsTheWorld) {
    ThreeRooms().Install(&pool_);
    int used = memxGetUsedMem(&pool_);
    qenISP_Reset(1);
    EXPECT_EQ(engine_->pWorld, nullptr);
    EXPECT_LT(memxGetUsedMem(&pool_), used); // header and zone block went back
    MTH_VECTOR3 p{5, 5, 5};
    EXPECT_EQ(qenISP_ZoneIDFromVector(&p), -1);
}

// Bad world data: each is refused with a trace and never read out of its block.
TEST_F(QenWorldTest, BadChildIndexIsRefused) {
    WorldBuilder w = ThreeRooms();
    // The second child is examined before the first, so a query that enters root cell 0 meets
    // index 100000 straight away and answers -1, although x = 25 lies in room 2.
    w.cells[0].SecondChild = 100000;
    w.Install(&pool_);
    // Started after the install, so the line it must hold comes from the query itself.
    TraceRecorder trace;
    MTH_VECTOR3 p{25, 5, 5};
    EXPECT_EQ(qenISP_ZoneIDFromVector(&p), -1);
    EXPECT_TRUE(trace.contains("\"Bad world cell\" 100000"));
}

TEST_F(QenWorldTest, BadPortalZoneIsRefused) {
    WorldBuilder w = ThreeRooms();
    w.Portal(0, 1);
    w.Portal(1, 0);
    // Zones 0 to 2 exist. The index is used to look for the portal leading back, so it has to be
    // checked before that zone is touched.
    w.zones[0].portals[0].ZoneBeyond = 40;
    // Started before the install here, since the portals are linked during it and the trace comes
    // from that pass.
    TraceRecorder trace;
    w.Install(&pool_);
    EXPECT_TRUE(trace.contains("\"Bad portal zone\" 40"));
}

TEST_F(QenWorldTest, ZoneCountBeyondItsTableIsRefused) {
    WorldBuilder w = ThreeRooms();
    // The header is copied into the pool by hand, not through Install, so that its count can be
    // spoilt before qenISP_Set first sees it.
    std::vector<uint8_t> bytes = w.HeaderBytes();
    auto* h = static_cast<sISPHEADER*>(
        memxAllocate(int(bytes.size() + 16), "WORLD", __FILE__, __LINE__, &pool_));
    std::memcpy(h, bytes.data(), bytes.size());
    // Table slots are 4 bytes, so 0x40000000 of them take 2^32 bytes, a product that wraps to 0 in
    // 32 bits and would slip past a plain size comparison.
    h->ZoneCount = 0x40000000;
    TraceRecorder trace;
    qenISP_Set(h);
    qenISP_InitializeDynamicPart();
    EXPECT_TRUE(trace.contains("\"Bad zone table\": 1073741824 zones"));
    // The refusal stores a count of zero, which makes later lookups by index fail. That is why the
    // count has to be put back to 3 for the second half.
    EXPECT_EQ(h->ZoneCount, 0u);
    EXPECT_EQ(qenISP_GetZone(0), nullptr);
    MTH_VECTOR3 p{15, 5, 5};
    EXPECT_EQ(qenISP_CellIDFromVectorEx(&p), 1); // the cells still answer
    // A table over the header's own fields is refused the same way.
    h->ZoneCount = 3;
    h->ZoneTableOffset = 0x3C;
    trace.clear();
    qenISP_Set(h);
    EXPECT_TRUE(trace.contains("\"Bad zone table\": 3 zones"));
    EXPECT_EQ(h->ZoneCount, 0u);
}

TEST_F(QenWorldTest, MisalignedOffsetsAreRefused) {
    WorldBuilder w = ThreeRooms();
    w.Portal(0, 1);
    sISPHEADER* h = w.Install(&pool_);
    sISPZONEPORTALS* z0 = qenISP_GetZone(0);
    TraceRecorder trace;
    // A shift of two takes the portal's 32-bit words off their 4-byte boundary; the cell offset
    // below is treated the same way.
    z0->PortalOffset += 2;
    EXPECT_EQ(qenISP_GetPortal(z0, 0), nullptr);
    EXPECT_TRUE(trace.contains("\"Bad zone portal\" 0"));
    h->CellOffset += 2;
    EXPECT_EQ(qenISP_GetCell(0), nullptr);
    EXPECT_TRUE(trace.contains("\"Bad world cell\" 0"));
}

TEST_F(QenWorldTest, PortalArrayOutsideItsZoneIsRefused) {
    WorldBuilder w = ThreeRooms();
    w.Portal(0, 1);
    w.Install(&pool_);
    sISPZONEPORTALS* z0 = qenISP_GetZone(0);
    // The count claims 50 portals in a record built for one. Index 1 passes the count but falls
    // outside the record, while portal 0 still answers: the check is made for the portal asked
    // for, not for the whole array.
    z0->PortalCount = 50;
    TraceRecorder trace;
    EXPECT_EQ(qenISP_GetPortal(z0, 1), nullptr);
    EXPECT_TRUE(trace.contains("\"Bad zone portal\" 1"));
    EXPECT_NE(qenISP_GetPortal(z0, 0), nullptr);
}

TEST_F(QenWorldTest, PortalsOverTheZoneHeadAreRefused) {
    WorldBuilder w = ThreeRooms();
    w.Portal(0, 1);
    w.Portal(1, 0);
    w.ZoneList(0, {2});
    w.zones[0].kind = ISP_ZONE_EXCLUSION;
    w.Install(&pool_);
    sISPZONEPORTALS* z0 = qenISP_GetZone(0);
    TraceRecorder trace;
    // At offset 8 the portal's back index lands on the zone's list pointer word.
    for (uint32_t offset : {8u, 0x10u}) {
        z0->PortalOffset = offset;
        EXPECT_EQ(qenISP_GetPortal(z0, 0), nullptr) << offset;
    }
    // This pass writes back indices into the portals, so accepting one that overlaps the zone head
    // would overwrite the head's own words. The list pointer staying zero shows that it was
    // skipped.
    qenISP_InitializeDynamicPart();
    EXPECT_EQ(z0->ListPtr, 0u);
    // A list pointer word that holds anything is not followed: the list is the table's.
    z0->ListPtr = 0xDEADBEE0u;
    ASSERT_EQ(qenISP_GetZoneListCount(z0), 1u);
    EXPECT_EQ(qenISP_GetZoneListEntry(z0, 0), 2);
}

TEST_F(QenWorldTest, ZoneChainLeavingTheBlockStops) {
    WorldBuilder w = ThreeRooms();
    sISPHEADER* header = w.Install(&pool_);
    auto* slots =
        reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(header) + header->ZoneTableOffset);
    // Zone records lie one after another and the next is found by adding Size, so 0x7FFFFFF0 would
    // put zone 1 far beyond the block.
    hostPtr<sISPZONEPORTALS>(slots[0])->Size = 0x7FFFFFF0;
    TraceRecorder trace;
    qenISP_InitializeDynamicPart();
    EXPECT_TRUE(trace.contains("\"Bad zone record\" 0"));
    // The install had filled these slots, so the second pass must clear them itself. Zone 0 is
    // dropped too, because its own size is the bad one, and zone 2 goes because nothing leads to
    // it any more.
    EXPECT_EQ(slots[1], 0u);
    EXPECT_EQ(qenISP_GetZone(0), nullptr);
    EXPECT_EQ(qenISP_GetZone(2), nullptr);
}

TEST_F(QenWorldTest, CellWalkDeeperThanItsStackStops) {
    // A comb: every inner cell holds the point, its first child is a leaf elsewhere that
    // stays pending.
    WorldBuilder w;
    float c[3] = {0, 0, 0}, big[3] = {100, 100, 100}, away[3] = {500, 0, 0};
    const int depth = 300;
    for (int i = 0; i < depth; ++i)
        w.Cell(c, big);
    int firstLeaf = int(w.cells.size());
    for (int i = 0; i < depth; ++i)
        w.Cell(away, kHalf, 0, int16_t(i));
    // Inner cells are 0 to 299 and leaves 300 to 599: cell 0 names 300 and 1, cell 1 names 301 and
    // 2, and so on. The second child is taken first, so each level of the descent leaves one more
    // leaf waiting.
    for (int i = 0; i + 1 < depth; ++i)
        w.Children(i, uint32_t(firstLeaf + i), uint32_t(i + 1));
    w.Children(depth - 1, uint32_t(firstLeaf + depth - 1), uint32_t(firstLeaf));
    float mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1};
    w.Zone(mn, mx);
    TraceRecorder trace;
    w.Install(&pool_);
    MTH_VECTOR3 p{0, 0, 0};
    // No leaf reaches the origin, so -1 would also be the answer of a walk that finished; the
    // trace is what proves that it was cut short.
    EXPECT_EQ(qenISP_CellIDFromVectorEx(&p), -1);
    EXPECT_TRUE(trace.contains("\"Cell tree too deep\""));
}

// Cells 1 and 2 name each other: every walk through them would go round for ever.
WorldBuilder LoopingCells() {
    WorldBuilder w;
    float c[3] = {0, 0, 0}, big[3] = {100, 100, 100}, away[3] = {500, 0, 0};
    w.Cell(c, big);
    w.Cell(c, big);
    w.Cell(c, big);
    // Covers x from 495 to 505, away from the origin. As the second child it is examined first and
    // dropped, so a query at the origin goes on through 1, 2, 1, 2 without piling up pending
    // cells. A stack limit alone would not end that.
    w.Cell(away, kHalf);
    w.Children(0, 1, 3);
    w.Children(1, 2, 3);
    w.Children(2, 1, 3);
    float mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1};
    w.Zone(mn, mx);
    return w;
}

TEST_F(QenWorldTest, CellTreeLeadingBackUpStops) {
    TraceRecorder trace;
    LoopingCells().Install(&pool_); // the cell-to-zone walk
    EXPECT_TRUE(trace.contains("\"Bad world cell tree\": walk stopped"));
    // Emptied so that the next check can be met by the point query alone, which needs a stop of
    // its own.
    trace.clear();
    MTH_VECTOR3 p{0, 0, 0};
    EXPECT_EQ(qenISP_ZoneIDFromVector(&p), -1);
    EXPECT_TRUE(trace.contains("\"Bad world cell tree\": walk stopped"));
}

TEST_F(QenWorldTest, StaticLocationTreeLeadingBackUpStops) {
    ThreeRooms().Install(&pool_);
    StaticTreeBuilder t;
    float c[3] = {5, 5, 5}, h[3] = {1, 1, 1};
    // Nodes 1 and 2 name each other, as in LoopingCells. Node 3 is a leaf with the UID of a live
    // object, so the loop is the one thing wrong with the tree.
    t.Inner(c, h, 1, 3);
    t.Inner(c, h, 2, 3);
    t.Inner(c, h, 1, 3);
    t.Leaf(Node(0)->UID, c, h);
    engine_->pStaticLocations = t.Build(&pool_);
    TraceRecorder trace;
    qenISP_StartLevel();
    EXPECT_TRUE(trace.contains("\"Bad static location tree\": walk stopped"));
}

// Static locations: objects by UID into per-zone slices, lights apart.
TEST_F(QenWorldTest, StaticLocationsBecomePerZoneSlices) {
    ThreeRooms().Install(&pool_);
    sQENOBJECT* wide = Node(0);
    sQENOBJECT* one = Node(0);
    sQENOBJECT* light = Node(0);
    // The object was made as another type and must have that type again before the fixture takes
    // it back.
    uint32_t nodeType = light->Type;
    light->Type = QEN_OBJECT_LIGHT; // only the type code is looked at
    StaticTreeBuilder t;
    float root[3] = {15, 5, 5}, rootHalf[3] = {15, 5, 5};
    // 15 +/- 12 spans x from 3 to 27 and so touches all three rooms; 25 +/- 1 lies in room 2 only,
    // and the light at 5 +/- 1 in room 0 only.
    float wc[3] = {15, 5, 5}, wh[3] = {12, 1, 1}; // overlaps all three rooms
    float oc[3] = {25, 5, 5}, oh[3] = {1, 1, 1};
    float lc[3] = {5, 5, 5};
    // Nodes 0 to 2 are inner, 3 is the light, 4 is wide, 5 is one and 6 the unknown UID. With
    // second children first the leaves come as 6, 5, 4, 3, so one enters room 2's slice before
    // wide.
    t.Inner(root, rootHalf, 1, 2);
    t.Inner(root, rootHalf, 3, 4);
    t.Inner(root, rootHalf, 5, 6);
    t.Leaf(light->UID, lc, oh);
    t.Leaf(wide->UID, wc, wh);
    t.Leaf(one->UID, oc, oh);
    t.Leaf(999, oc, oh); // unknown UID: neither counted nor listed
    engine_->pStaticLocations = t.Build(&pool_);
    qenISP_StartLevel();
    // Level start uses up the tree: both ways to reach its root are null afterwards, and the
    // arrays per zone take its place.
    EXPECT_EQ(qenISP_GetStaticLocationsRoot(), nullptr);
    EXPECT_EQ(engine_->pStaticLocations, nullptr);
    ASSERT_NE(pStaticObjCount, nullptr);
    EXPECT_EQ(pStaticObjCount[0], 1);
    EXPECT_EQ(pStaticObjCount[1], 1);
    EXPECT_EQ(pStaticObjCount[2], 2);
    EXPECT_EQ(pStaticLightCount[0], 1);
    EXPECT_EQ(pStaticLightCount[2], 0);
    EXPECT_EQ(pStaticLights[0][0], light);
    EXPECT_EQ(pStaticObjects[0][0], wide);
    EXPECT_EQ(pStaticObjects[2][0], one); // walk order: second children first
    EXPECT_EQ(pStaticObjects[2][1], wide);
    EXPECT_TRUE(wide->Flags & 8);
    // An object can lie in several slices at once, as wide does, so no single zone index would
    // describe it.
    EXPECT_EQ(wide->ZoneId, -1);
    EXPECT_FLOAT_EQ(pZoneBound[1].cx, 15);
    EXPECT_FLOAT_EQ(pZoneBound[1].hx, 5);
    light->Type = nodeType; // back to the pool it came from
}

TEST_F(QenWorldTest, StaticLocationChildOutsideTheBlockIsRefused) {
    ThreeRooms().Install(&pool_);
    StaticTreeBuilder t;
    float c[3] = {5, 5, 5}, h[3] = {1, 1, 1};
    // The block has two nodes, so 77 is out of range. As the second child it is met first, and the
    // count of 1 for room 0 shows that the walk still goes on to the other child.
    t.Inner(c, h, 1, 77);
    t.Leaf(Node(0)->UID, c, h);
    engine_->pStaticLocations = t.Build(&pool_);
    TraceRecorder trace;
    qenISP_StartLevel();
    EXPECT_TRUE(trace.contains("\"Bad static location\" 77"));
    EXPECT_EQ(pStaticObjCount[0], 1);
}

TEST_F(QenWorldTest, RunTimeBlocksComeAndGo) {
    sISPHEADER* h = ThreeRooms().Install(&pool_);
    // The header gives its tables as byte offsets from its own start. They hold 32-bit addresses,
    // and a slot of 0 means that there is no block.
    auto slots = [h](uint32_t offset) {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(h) + offset);
    };
    qenISP_DeleteDynamicPart(1, 1, 1); // the loaded zone block goes
    EXPECT_EQ(h->SizeZones, 0u);
    EXPECT_EQ(slots(h->ZoneTableOffset)[0], 0u);
    // The sizes land in SizeA, SizeB and SizeZones in that order. B is a single block: slot 0 of
    // its table is filled and slot 1 stays empty.
    qenISP_AllocateDynamicPart(64, 32, 512);
    EXPECT_EQ(h->SizeA, 64u);
    EXPECT_NE(h->PtrA, 0u);
    EXPECT_EQ(h->SizeB, 32u);
    EXPECT_NE(slots(h->TableBOffset)[0], 0u);
    EXPECT_EQ(slots(h->TableBOffset)[1], 0u);
    EXPECT_EQ(h->SizeZones, 512u);
    EXPECT_NE(slots(h->ZoneTableOffset)[0], 0u);
    FakeGfxContext gfx;
    // With 0 the world stays, as SizeB shows, unlike Reset(1), which drops it.
    qenISP_Reset(0); // the context's zone cache only
    EXPECT_EQ(gfx.calls(), std::vector<std::string>{"ISP_DeleteCache()"});
    EXPECT_EQ(h->SizeB, 32u);
    gfx.clear();
    // The second argument picks block B and the third the zone block: this call empties B and
    // keeps the 512 bytes of zones, which the last call then takes.
    qenISP_DeleteDynamicPart(1, 1, 0);
    EXPECT_EQ(gfx.calls(), std::vector<std::string>{"ISP_DeleteCache()"});
    EXPECT_EQ(h->SizeB, 0u);
    EXPECT_EQ(slots(h->TableBOffset)[0], 0u);
    EXPECT_EQ(h->SizeZones, 512u);
    qenISP_DeleteDynamicPart(1, 0, 1);
    EXPECT_EQ(h->SizeZones, 0u);
}

TEST_F(QenWorldTest, StaticLocationsBackToSaveForm) {
    sQENOBJECT* a = Node(0);
    sQENOBJECT* b = Node(0);
    a->Flags |= 8;
    b->Flags |= 8;
    StaticTreeBuilder t;
    float c[3] = {5, 5, 5}, h[3] = {1, 1, 1};
    t.Inner(c, h, 1, 2);
    // At run time a leaf's Second holds the object's 32-bit address, which means nothing in
    // another run, so saving swaps it for the UID. The nodes are changed in place, and flag 8,
    // which level start sets on static objects, is cleared.
    t.Leaf(hostAddr(a), c, h);
    t.Leaf(hostAddr(b), c, h);
    ISP_STATICLOCATION* root = t.Build(&pool_);
    qenISP_StaticLocationAsSaveFormat(root);
    EXPECT_EQ(root[1].Second, a->UID);
    EXPECT_EQ(root[2].Second, b->UID);
    EXPECT_EQ(a->Flags & 8, 0u);
    EXPECT_EQ(b->Flags & 8, 0u);
}

// Collision faces and tree as the world header lays them out.
const sISPBVTFACE* FaceAt(const sISPHEADER* h, uint32_t offset) {
    // The offset counts bytes from the start of the faces, not faces, because records differ in
    // length with their vertex count.
    return reinterpret_cast<const sISPBVTFACE*>(reinterpret_cast<const uint8_t*>(h) +
                                                h->FaceOffset + offset);
}

// The point-in-face test of the face search: every edge within 0.01 of the inside.
bool InFace(const sISPBVTFACE* f, const float p[3]) {
    // Projection % 3 is the axis dropped, and the tables give the two that remain: 0 and 3 both
    // read y and z. The two halves differ in s, which flips the winding taken as inside.
    static const int U[6] = {1, 2, 0, 1, 2, 0}, V[6] = {2, 0, 1, 2, 0, 1};
    float s = f->Projection >= 3 ? 1.0f : -1.0f;
    float pu = p[U[f->Projection]], pv = p[V[f->Projection]];
    const float* uv = f->UV();
    uint32_t k = f->VertexCount;
    // j trails i and starts at the last vertex, so the closing edge is covered too.
    for (uint32_t i = 0, j = k - 1; i < k; j = i++) {
        float eu = uv[2 * i] - uv[2 * j], ev = uv[2 * i + 1] - uv[2 * j + 1];
        // Dividing the cross product by the edge length gives a distance, so 0.01 means the same
        // for short and long edges. Edge (0,0) to (10,0) with point (5,2) and s = 1 gives 10 * 2 /
        // 10 = 2, inside. Neighbouring vertices must differ, or the length is zero.
        float side =
            (eu * (pv - uv[2 * j + 1]) - ev * (pu - uv[2 * j])) * s / std::sqrt(eu * eu + ev * ev);
        if (side < -0.01f)
            return false;
    }
    return true;
}

// Negative on the open side of the face. The value is the distance times the length of the normal,
// so a normal of length 2 doubles it and the sign alone can be used as it is.
float PlaneOf(const sISPBVTFACE* f, const float p[3]) {
    return f->Normal[0] * p[0] + f->Normal[1] * p[1] + f->Normal[2] * p[2] + f->D;
}

TEST_F(QenWorldTest, RoomFacesAreLaidOutInTheHeader) {
    WorldBuilder w;
    float mn[3] = {0, 0, 0}, mx[3] = {10, 20, 5};
    w.Zone(mn, mx, ISP_ZONE_PORTAL, WorldBuilder::kAllSides, 7);
    w.CellPerZone();
    const sISPHEADER* h = w.Install(&pool_);
    ASSERT_EQ(h->FaceCount, 6u);
    ASSERT_EQ(h->CollNodeCount, 11u); // six leaves, five inner nodes
    EXPECT_EQ(h->CustomLeafCount, 0u);
    const float centre[3] = {5, 10, 2.5f};
    std::vector<uint32_t> offsets;
    for (uint32_t at = 0, i = 0; i < h->FaceCount; ++i) {
        const sISPBVTFACE* f = FaceAt(h, at);
        offsets.push_back(at);
        EXPECT_EQ(f->MapSlot, 7);
        EXPECT_EQ(f->VertexCount, 4u);
        EXPECT_FLOAT_EQ(f->NormalLength, 1);
        EXPECT_LT(PlaneOf(f, centre), 0) << "room inside is the open side, face " << i;
        // The room centre pushed onto the face plane is on the face; pushed past an edge,
        // it is not.
        int axis = int(f->Projection % 3);
        float onFace[3] = {centre[0], centre[1], centre[2]};
        // The normal points away from the room, so a positive component means that the face lies
        // on the maximum side.
        onFace[axis] = f->Normal[axis] > 0 ? mx[axis] : mn[axis];
        EXPECT_FLOAT_EQ(PlaneOf(f, onFace), 0);
        EXPECT_TRUE(InFace(f, onFace)) << i;
        float offFace[3] = {onFace[0], onFace[1], onFace[2]};
        offFace[(axis + 1) % 3] = mx[(axis + 1) % 3] + 0.5f;
        EXPECT_FALSE(InFace(f, offFace)) << i;
        at += uint32_t(sizeof(sISPBVTFACE) + 8 * f->VertexCount);
    }
    // The tree reaches every face once; each node's box holds its children's.
    auto* nodes = reinterpret_cast<const sISPBVTCELL*>(reinterpret_cast<const uint8_t*>(h) +
                                                       h->CollNodeOffset);
    std::vector<uint32_t> reached;
    std::vector<uint32_t> stack = {0};
    while (!stack.empty()) {
        const sISPBVTCELL& n = nodes[stack.back()];
        stack.pop_back();
        // Node 0 is the root and nobody's child, so a FirstChild of 0 is free to mark a leaf.
        if (!n.FirstChild) {
            ASSERT_EQ(n.SecondChild & ISP_LEAF_KIND_MASK, ISP_LEAF_FACE);
            // The whole word is kept. Comparing it with plain byte offsets below works because the
            // face kind leaves the mask bits at zero.
            reached.push_back(n.SecondChild);
            continue;
        }
        for (uint32_t c : {n.FirstChild, n.SecondChild}) {
            ASSERT_LT(c, h->CollNodeCount);
            for (int a = 0; a < 3; ++a)
                EXPECT_LE(std::fabs(nodes[c].Center[a] - n.Center[a]) + nodes[c].Half[a],
                          n.Half[a] + 1e-4f);
            stack.push_back(c);
        }
    }
    // The walk meets the faces in tree order, so they are sorted to compare. Duplicates stay in,
    // so equality also proves that no face is reached twice.
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, offsets);
}

TEST_F(QenWorldTest, SingleFacesAndCustomLeaves) {
    WorldBuilder w;
    float mn[3] = {0, 0, 0}, mx[3] = {10, 10, 10};
    w.Zone(mn, mx, ISP_ZONE_PORTAL, WorldBuilder::kAllSides & ~WorldBuilder::kMaxX);
    // The normal points up with length 2, and the open side is where the plane value is negative,
    // below z = 4.
    int slab = w.AxisFace(2, 4, +1, mn, mx, 3, 2.0f); // underside of a slab at z = 4
    float c[3] = {5, 5, 5}, half[3] = {1, 1, 1};
    int leaf = w.CustomLeaf(0x1234, c, half);
    w.RawLeaf(0x80000000u, c, half);
    w.CellPerZone();
    const sISPHEADER* h = w.Install(&pool_);
    EXPECT_EQ(h->FaceCount, 6u); // five room sides and the slab
    // Six faces, one custom leaf and one raw leaf make 8 leaves; a binary tree over them needs 7
    // inner nodes, 15 in all.
    EXPECT_EQ(h->CollNodeCount, 15u);
    ASSERT_EQ(h->CustomLeafCount, 1u);
    auto* table = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(h) +
                                                    h->CustomLeafOffset);
    EXPECT_EQ(table[leaf], 0x1234u);
    const sISPBVTFACE* f = FaceAt(h, w.FaceByteOffset(slab));
    EXPECT_EQ(f->MapSlot, 3);
    EXPECT_FLOAT_EQ(f->NormalLength, 2);
    EXPECT_FLOAT_EQ(f->Normal[2], 2);
    float below[3] = {5, 5, 3}, onIt[3] = {5, 5, 4};
    EXPECT_LT(PlaneOf(f, below), 0);
    EXPECT_TRUE(InFace(f, onIt));
    auto* nodes = reinterpret_cast<const sISPBVTCELL*>(reinterpret_cast<const uint8_t*>(h) +
                                                       h->CollNodeOffset);
    int custom = 0, raw = 0;
    for (uint32_t i = 0; i < h->CollNodeCount; ++i) {
        if (nodes[i].FirstChild)
            continue;
        // The custom leaf holds an index into the table, not 0x1234 itself; the raw leaf's word
        // comes through unchanged.
        custom += nodes[i].SecondChild == (ISP_LEAF_CUSTOM | uint32_t(leaf));
        raw += nodes[i].SecondChild == 0x80000000u;
    }
    EXPECT_EQ(custom, 1);
    EXPECT_EQ(raw, 1);
}

TEST_F(QenWorldTest, CollisionDataOutsideTheHeaderIsRefused) {
    WorldBuilder w;
    float mn[3] = {0, 0, 0}, mx[3] = {10, 10, 10}, c[3] = {5, 5, 5};
    w.Zone(mn, mx, ISP_ZONE_LIST);
    w.CustomLeaf(77, c, c);
    w.CellPerZone();
    sISPHEADER* h = w.Install(&pool_);
    ASSERT_NE(qenISP_GetCollNode(h->CollNodeCount - 1), nullptr);
    ASSERT_NE(qenISP_GetFace(w.FaceByteOffset(5)), nullptr);
    ASSERT_NE(qenISP_GetCustomLeaf(0), nullptr);
    EXPECT_EQ(*qenISP_GetCustomLeaf(0), 77u);
    sISPZONEPORTALS* zone = qenISP_GetZone(0);
    zone->ListCount = 1;
    zone->ListFirst = 0x10000000;
    auto* lastFace = reinterpret_cast<sISPBVTFACE*>(reinterpret_cast<uint8_t*>(h) + h->FaceOffset +
                                                    w.FaceByteOffset(5));
    // The face's offset, 320, stays right: five records of 64 bytes come before it. But 1000
    // vertices at 8 bytes make the record 8032 bytes long, so it is refused for its length.
    lastFace->VertexCount = 1000;
    TraceRecorder trace;
    EXPECT_EQ(qenISP_GetCollNode(h->CollNodeCount), nullptr);
    EXPECT_EQ(qenISP_GetFace(0x00FFFFFF), nullptr);
    EXPECT_EQ(qenISP_GetFace(w.FaceByteOffset(5)), nullptr);
    EXPECT_EQ(qenISP_GetCustomLeaf(1), nullptr);
    EXPECT_EQ(qenISP_GetZoneListEntry(zone, 0), -1);
    EXPECT_EQ(h->CollNodeCount, 13u);
    for (const char* text :
         {"\"Bad collision node\" 13", "\"Bad world face\" 16777215", "\"Bad world face\" 320",
          "\"Bad custom leaf\" 1", "\"Bad zone list\" 268435456"})
        EXPECT_TRUE(trace.contains(text)) << text;
}

// Zone draw caches streamed from the level image at game start, with the renderer's
// services recorded.
struct RecordingScene : cGFXSCENESERVICES {
    std::vector<std::string> log;
    PS2_MAPSLOT* textured = nullptr;
    uint32_t texturedSlot = 0;
    int trilinear = 0, mipmap = 0;
    PS2_MAPSLOT* GetMapSlot(int slot) override {
        return uint32_t(slot) == texturedSlot ? textured : nullptr;
    }
    int HasTrilinearOveride(int slot) override {
        log.push_back("Tri " + std::to_string(slot));
        return trilinear;
    }
    int HasMipmapOveride(int slot) override {
        log.push_back("Mip " + std::to_string(slot));
        return mipmap;
    }
    void CalculateKandL(PS2_MAPSLOT*, SVertex3*, SUV*, int count, float x, float y,
                        float z) override {
        // The three floats are folded into their sum, so "KL 4 3" reads as 4 vertices and a sum of
        // 3.
        log.push_back("KL " + std::to_string(count) + " " + std::to_string(int(x + y + z)));
    }
};

class QenZoneCacheTest : public QenWorldTest {
protected:
    void SetUp() override {
        QenWorldTest::SetUp();
        folder_ = ImageBuilder::tempFolder();
        hostSetHostRoot(folder_.c_str());
        savedPath_ = g_CurrentPath;
        g_CurrentPath = 0;
        // Map slot record: word 0 non-zero (holds a texture), word 1 the texture.
        // Two levels of 16 x 16: the filter shows in TEX1 once the registers are rebuilt.
        textureHeader_ = {16, 16, 4, 4, 320, 19, 0, 2, 0};
        texture_.mpHeader = &textureHeader_;
        slotWords_[0] = 1;
        slotWords_[1] = hostAddr(&texture_);
        scene_.textured = reinterpret_cast<PS2_MAPSLOT*>(slotWords_);
        scene_.texturedSlot = 3;
        previous_ = gfxSceneServicesInstall(&scene_);
    }
    void TearDown() override {
        // The services are put back while scene_ still exists, and the image is closed before its
        // folder is removed, as some hosts cannot delete an open file.
        gfxSceneServicesInstall(previous_);
        strmCloseImage();
        hostSetHostRoot(nullptr);
        g_CurrentPath = savedPath_;
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        QenWorldTest::TearDown();
    }
    bool OpenImage(const std::vector<uint8_t>& bytes) {
        // The tag sits directly after the cache bytes, so finding it next shows that the reader
        // stopped at the right place.
        std::vector<uint8_t> image = ImageBuilder().bytes(bytes).tag("after caches").build();
        return ImageBuilder::writeFile(folder_ + "/image.bin", image) &&
               strmOpenImage("host0:image.bin", 0) == 1;
    }
    RecordingScene scene_;
    cGFXSCENESERVICES* previous_ = nullptr;
    CPS2_Texture texture_{};
    STexHeader textureHeader_{};
    uint32_t slotWords_[8] = {};
    std::string folder_;
    uint8_t savedPath_ = 1;
};

TEST_F(QenZoneCacheTest, CachesAreReadZoneByZoneAtLevelStart) {
    WorldBuilder w = ThreeRooms();
    w.ZoneCacheEntry(0, 3, 4); // textured slot
    w.ZoneCacheEntry(0, 5, 2); // empty slot: no texture work
    w.ZoneCacheEntry(2, 3, 6);
    w.Install(&pool_);
    ASSERT_TRUE(OpenImage(w.ZoneCacheImageBytes()));
    FakeGfxContext gfx;
    qenISP_StartLevel();
    EXPECT_EQ(strmImageTag("after caches"), 4); // every cache byte consumed, none beyond
    // Marked built once all are read, so that the world's release frees them.
    EXPECT_EQ(gfx.calls(), std::vector<std::string>{"ISP_ResetCache()"});
    std::vector<std::string> expected = {"Tri 3", "Mip 3", "KL 4 3", "Tri 3", "Mip 3", "KL 6 3"};
    EXPECT_EQ(scene_.log, expected);
    EXPECT_EQ(textureHeader_.flags, TEXHDR_NEAREST_MIPMAP);
    // 0x124 is 0x004 (MXL 1 at bit 2) plus 0x020 (linear magnification at bit 5) plus 0x100
    // (minification filter 4 at bit 6).
    EXPECT_EQ(texture_.mulTex1, 0x124u); // MXL 1, LINEAR_MIPMAP_NEAREST
    const int counts[3] = {2, 0, 1};
    for (uint32_t z = 0; z < 3; ++z) {
        sISPZONEPORTALS* zone = qenISP_GetZone(z);
        auto* head = hostPtr<sISPZONECACHE>(zone->DrawCache);
        // Zone 1 has no entries but still gets a head with Count 0, which tells a zone that was
        // read and found empty from one not read yet.
        ASSERT_NE(head, nullptr) << z;
        EXPECT_EQ(head->Count, uint32_t(counts[z]));
        if (!head->Count)
            continue;
        auto* entries = hostPtr<uint8_t>(head->Entries);
        ASSERT_NE(entries, nullptr);
        auto* vb = reinterpret_cast<CVertexBuffer*>(entries + ISP_ZONECACHE_VB_OFFSET);
        ASSERT_NE(vb->pHeader, nullptr);
        EXPECT_EQ(vb->pHeader[12], z == 0 ? 4 : 6);
        // The arrays point into the block and the display list is recorded.
        ASSERT_NE(vb->pPositions, nullptr);
        EXPECT_EQ(vb->pPositions[3].x, 3.0f);
        EXPECT_EQ(vb->pUVs[1].u, 256);
        EXPECT_NE(vb->pDisplayList, nullptr);
    }
    // A zone whose cache is set is not read again.
    scene_.log.clear();
    qenISP_PS2_Load_PreCacheZone(pISP, qenISP_GetZone(0));
    qenISP_PS2_Load_PreCacheZone(pISP, nullptr);
    EXPECT_TRUE(scene_.log.empty());
}

TEST_F(QenZoneCacheTest, OverridesSkipTheTextureWork) {
    WorldBuilder w = ThreeRooms();
    w.ZoneCacheEntry(1, 3, 4);
    w.Install(&pool_);
    ASSERT_TRUE(OpenImage(w.ZoneCacheImageBytes()));
    scene_.trilinear = scene_.mipmap = 1;
    // Both overrides are asked for, and with both set neither CalculateKandL nor the change of the
    // header's flags follows.
    qenISP_StartLevel();
    std::vector<std::string> expected = {"Tri 3", "Mip 3"};
    EXPECT_EQ(scene_.log, expected);
    EXPECT_EQ(textureHeader_.flags, 0);
}

TEST_F(QenZoneCacheTest, EntryCountBeyondThePoolIsRefused) {
    WorldBuilder w = ThreeRooms();
    w.Install(&pool_);
    std::vector<uint8_t> bytes = w.ZoneCacheImageBytes();
    uint32_t huge = 0x40000000;
    std::memcpy(bytes.data(), &huge, 4); // zone 0's entry count
    ASSERT_TRUE(OpenImage(bytes));
    TraceRecorder trace;
    qenISP_StartLevel();
    EXPECT_TRUE(trace.contains("\"Bad zone cache\" 1073741824 entries"));
    auto* head = hostPtr<sISPZONECACHE>(qenISP_GetZone(0)->DrawCache);
    ASSERT_NE(head, nullptr);
    // The refused zone still gets a head, with a count of zero, so code that walks its entries
    // finds nothing.
    EXPECT_EQ(head->Count, 0u);
    EXPECT_EQ(head->Entries, 0u);
}

} // namespace
