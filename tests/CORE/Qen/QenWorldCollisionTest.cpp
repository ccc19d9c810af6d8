// World face collision: the three ray searches, filters, objects in the tree and in the
// dynamic tree, volume contacts, point-in-solid, and bad collision data.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "WorldCollisionFixture.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

TEST_F(WorldCollisionTest, RaySearchesHitRoomFacesWithNormalsAlongTheTravel) {
    WorldBuilder w = Room();
    Install(w);
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to;
        float best, t;
        MTH_VECTOR3 point, normal;
    } cases[] = {
        {"vertical, down to the floor", {5, 5, 5}, {5, 5, -5}, 1, 0.5f, {5, 5, 0}, {0, 0, -1}},
        {"vertical, short", {5, 5, 1}, {5, 5, 0.5f}, 1, 2, {5, 5, 0}, {0, 0, -1}},
        {"bounded, to a wall", {5, 5, 5}, {15, 5, 5}, 1, 0.5f, {10, 5, 5}, {1, 0, 0}},
        {"unbounded, far wall",
         {5, 5, 5},
         {5, 4, 5},
         QEN_HITRAY_UNBOUNDED,
         5,
         {5, 0, 5},
         {0, -1, 0}},
        {"slanted, ceiling", {2, 2, 5}, {3, 3, 10}, QEN_HITRAY_UNBOUNDED, 1, {3, 3, 10}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sQENHITRAY ray = Cast(c.from, c.to, c.best);
        if (c.t > c.best) {
            // A short vertical ray stops at its end point: nothing within reach.
            EXPECT_EQ(ray.HitFlags & QEN_HITRAY_HIT, 0);
            continue;
        }
        EXPECT_EQ(ray.HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
        EXPECT_NEAR(ray.BestParam, c.t, 1e-5f);
        EXPECT_V3(ray.HitPoint, c.point.x, c.point.y, c.point.z);
        EXPECT_V3(ray.HitNormal, c.normal.x, c.normal.y, c.normal.z);
        EXPECT_EQ(ray.pHitObject, nullptr);
        EXPECT_NE(ray.pHitFace, nullptr);
        EXPECT_EQ(ray.MapSlot, 7);
        EXPECT_EQ(ray.SurfaceByte, 0);
    }
}

TEST_F(WorldCollisionTest, UnboundedRayThatHitsNothingKeepsItsPreparedParameter) {
    WorldBuilder w = Room(WorldBuilder::kFloor);
    Install(w);
    sQENHITRAY ray = Cast({5, 5, 5}, {6, 5, 6}, QEN_HITRAY_UNBOUNDED);
    EXPECT_EQ(ray.BestParam, QEN_HITRAY_UNBOUNDED);
    EXPECT_EQ(ray.HitFlags, QEN_HITRAY_NOCACHE);
    EXPECT_V3(ray.HitPoint, 6, 5, 6);
    EXPECT_EQ(ray.pHitFace, nullptr);
}

TEST_F(WorldCollisionTest, BackFacesAndTreeFlag) {
    WorldBuilder w = Room(WorldBuilder::kMaxX);
    Install(w);
    // From outside (the solid side) into the room.
    MTH_VECTOR3 from{15, 5, 5}, to{5, 5, 5};
    EXPECT_EQ(Cast(from, to).HitFlags & QEN_HITRAY_HIT, 0);
    sQENHITRAY back = Cast(from, to, 1, QEN_HITRAY_BACKFACES);
    EXPECT_EQ(back.HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
    EXPECT_NEAR(back.BestParam, 0.5f, 1e-6f);
    EXPECT_V3(back.HitNormal, 1, 0, 0); // the face's own normal
    // With the flag the open side still hits too.
    EXPECT_EQ(Cast(to, from, 1, QEN_HITRAY_BACKFACES).HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
    EXPECT_EQ(Cast(to, from, 1, QEN_HITRAY_NOTREE).HitFlags & QEN_HITRAY_HIT, 0);
}

// Every projection code: a unit square face on each side of each axis, hit at its centre
// from its open side, missed beside it; the edge margin is 0.01.
TEST_F(WorldCollisionTest, ProjectionCodesAndEdgeMargin) {
    for (int axis = 0; axis < 3; ++axis) {
        for (int solid : {-1, +1}) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " solid " << solid);
            WorldBuilder w;
            const float mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1};
            int face = w.AxisFace(axis, 0.5f, solid, mn, mx, 3, 2.0f);
            Install(w);
            EXPECT_EQ(qenISP_GetFace(w.FaceByteOffset(face))->Projection,
                      uint32_t(axis + (solid > 0 ? 3 : 0)));
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            auto cast = [&](float pu, float pv) {
                float from[3], to[3];
                from[axis] = 0.5f - 2.0f * float(solid);
                to[axis] = 0.5f + 2.0f * float(solid);
                from[u] = to[u] = pu;
                from[v] = to[v] = pv;
                return Cast({from[0], from[1], from[2]}, {to[0], to[1], to[2]});
            };
            sQENHITRAY centre = cast(0.5f, 0.5f);
            EXPECT_EQ(centre.HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
            EXPECT_NEAR(centre.BestParam, 0.5f, 1e-6f);
            EXPECT_NEAR((&centre.HitNormal.x)[axis], float(solid), 1e-6f);
            EXPECT_EQ(centre.MapSlot, 3);
            EXPECT_EQ(cast(1.005f, 0.5f).HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
            EXPECT_EQ(cast(0.5f, -0.005f).HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
            EXPECT_EQ(cast(1.02f, 0.5f).HitFlags & QEN_HITRAY_HIT, 0);
            EXPECT_EQ(cast(0.5f, -0.02f).HitFlags & QEN_HITRAY_HIT, 0);
            qenISP_EndLevel();
            qenISP_Reset(1);
        }
    }
}

TEST_F(WorldCollisionTest, VerticalSearchIsChosenByExactZeroes) {
    // A wall face whose leaf box is far from a vertical line through the start: only the
    // vertical search's x/y node test can skip it, and a tiny x slope avoids that search.
    WorldBuilder w;
    const float mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    w.AxisFace(2, -1, -1, mn, mx); // floor at z = -1 under x, y in -1..1
    Install(w);
    EXPECT_EQ(Cast({0, 0, 0}, {0, 0, -2}).HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
    EXPECT_EQ(Cast({0, 0, 0}, {1e-9f, 0, -2}).HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
    // Start beside the face's box: the vertical search never enters it.
    EXPECT_EQ(Cast({1.5f, 0, 0}, {1.5f, 0, -2}).HitFlags & QEN_HITRAY_HIT, 0);
}

TEST_F(WorldCollisionTest, BoundedSearchCullsWithTheSegmentUpToParameterOne) {
    WorldBuilder w;
    const float mn[3] = {0, -1, -1}, mx[3] = {0, 1, 1};
    w.AxisFace(0, 15, +1, mn, mx); // wall at x = 15, facing -x
    Install(w);
    // t = 1.5: beyond the segment's box, so best 2.0 (bounded) misses it...
    sQENHITRAY bounded = Cast({0, 0, 0}, {10, 0, 0}, 2.0f);
    EXPECT_EQ(bounded.HitFlags & QEN_HITRAY_HIT, 0);
    EXPECT_EQ(bounded.BestParam, 2.0f);
    // ... while the unbounded search finds it.
    sQENHITRAY unbounded = Cast({0, 0, 0}, {10, 0, 0}, 2.5f);
    EXPECT_EQ(unbounded.HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
    EXPECT_NEAR(unbounded.BestParam, 1.5f, 1e-6f);
}

TEST_F(WorldCollisionTest, ObjectsAreSearchedOnlyWhileTheGameRuns) {
    WorldBuilder w = Room(WorldBuilder::kMaxX);
    Install(w);
    sQENOBJECT* box = Dynamic({6, 4, 4}, {7, 6, 6});
    MTH_VECTOR3 from{5, 5, 5}, to{15, 5, 5};
    sQENHITRAY ray = Cast(from, to);
    EXPECT_EQ(ray.pHitObject, nullptr); // the wall: the game is not running
    EXPECT_EQ(gShapes[box].rays, 0);

    SetRunning(true);
    ray = Cast(from, to);
    EXPECT_EQ(ray.pHitObject, box);
    EXPECT_NEAR(ray.BestParam, 0.1f, 1e-6f);
    EXPECT_V3(ray.HitNormal, 1, 0, 0);
    EXPECT_EQ(ray.SurfaceByte, 0x42);
    EXPECT_EQ(ray.MapSlot, 255);
    EXPECT_NE(ray.pHitFace, nullptr); // the wall was hit first and stays recorded

    // Filters: each one alone keeps the box from being asked.
    struct Case {
        const char* name;
        uint32_t mask;
        uint16_t flags;
        bool ignore, filter;
        uint32_t objectFlags;
    } cases[] = {
        {"mask 0", 0, 0, false, false, 0},
        {"mask without its type", ~QEN_OBJECT_XNODE, 0, false, false, 0},
        {"ignored object", 0xFFFFFFFF, 0, true, false, 0},
        {"filter says no", 0xFFFFFFFF, 0, false, true, 0},
        {"no-collision flag", 0xFFFFFFFF, 0, false, false, 0x2},
        {"flag 0x8 and object flag 1 clear", 0xFFFFFFFF, QEN_HITRAY_NEEDFLAG1, false, false, 0},
        {"dynamic objects off", 0xFFFFFFFF, QEN_HITRAY_NODYNAMIC, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t saved = box->Flags;
        box->Flags = (box->Flags & ~uint32_t(3)) | c.objectFlags;
        gShapes[box].rays = 0;
        sQENHITRAY r = Ray(from, to, 1, c.flags, c.mask);
        if (c.ignore)
            r.pIgnore = box;
        if (c.filter)
            r.pFilter = [](sQENOBJECT*, sQENHITRAY* q) { return int(q->CallbackData); };
        qenGC_FindHitRay(&r);
        EXPECT_EQ(r.pHitObject, nullptr);
        EXPECT_EQ(gShapes[box].rays, 0);
        if (c.mask) {
            EXPECT_NEAR(r.BestParam, 0.5f, 1e-6f); // the wall still counts
        }
        box->Flags = saved;
    }
    // Object flag 1 set satisfies hit flag 0x8; a filter answering 1 lets the box in.
    box->Flags |= 0x1;
    sQENHITRAY r = Ray(from, to, 1, QEN_HITRAY_NEEDFLAG1);
    r.pFilter = [](sQENOBJECT*, sQENHITRAY* q) { return int(q->CallbackData); };
    r.CallbackData = 1;
    qenGC_FindHitRay(&r);
    EXPECT_EQ(r.pHitObject, box);
}

TEST_F(WorldCollisionTest, CustomLeavesFollowUidsThenPointers) {
    sQENOBJECT* pillar = Object({3, 3, 0}, {4, 4, 10});
    WorldBuilder w = Room(WorldBuilder::kFloor);
    const float c[3] = {3.5f, 3.5f, 5}, h[3] = {0.5f, 0.5f, 5};
    int leaf = w.CustomLeaf(pillar->UID, c, h);
    sQENOBJECT* gone = Object({6, 6, 0}, {7, 7, 10});
    const float c2[3] = {6.5f, 6.5f, 5};
    int missing = w.CustomLeaf(gone->UID + 1000, c2, h);
    Install(w);
    MTH_VECTOR3 from{0, 3.5f, 5}, to{10, 3.5f, 5};
    EXPECT_EQ(Cast(from, to).pHitObject, nullptr); // not running
    SetRunning(true);
    sQENHITRAY ray = Cast(from, to);
    EXPECT_EQ(ray.pHitObject, pillar); // found by its UID
    EXPECT_NEAR(ray.BestParam, 0.3f, 1e-6f);

    qenISP_BVT_StartGame();
    EXPECT_EQ(*qenISP_GetCustomLeaf(uint32_t(leaf)), hostAddr(pillar));
    EXPECT_EQ(*qenISP_GetCustomLeaf(uint32_t(missing)), 0u);
    EXPECT_EQ(Cast(from, to).pHitObject, pillar);
    EXPECT_EQ(Cast({0, 6.5f, 5}, {10, 6.5f, 5}).pHitObject, nullptr); // missing: skipped
    qenISP_BVT_StartGame(); // a second start leaves the pointers alone
    EXPECT_EQ(*qenISP_GetCustomLeaf(uint32_t(leaf)), hostAddr(pillar));
    qenISP_BVT_EndGame();
    EXPECT_EQ(*qenISP_GetCustomLeaf(uint32_t(leaf)), pillar->UID);

    // Destroyed in play, the pillar leaves its leaf empty: no ray reaches its freed record.
    qenISP_BVT_StartGame();
    EXPECT_EQ(Cast(from, to).pHitObject, pillar); // and the search's cache holds it
    SetRunning(false);                            // destroyed at once rather than queued
    qenOB_Destroy(pillar);
    EXPECT_EQ(*qenISP_GetCustomLeaf(uint32_t(leaf)), 0u);
    SetRunning(true);
    EXPECT_EQ(Cast(from, to).pHitObject, nullptr);
    qenISP_BVT_EndGame();
    EXPECT_EQ(*qenISP_GetCustomLeaf(uint32_t(leaf)), 0u);
}

TEST_F(WorldCollisionTest, VolumeKeepsTheLastFaceContactOnly) {
    WorldBuilder w = Room(WorldBuilder::kFloor | WorldBuilder::kMinX);
    Install(w);
    SetRunning(true);
    sQENOBJECT* crate = Dynamic({1, 1, 0}, {2, 2, 1});

    // In the corner of floor and wall, beside the crate.
    MTH_VECTOR3 centre{0.5f, 1.5f, 0.5f}, half{0.6f, 0.6f, 0.6f};
    sQENHITVOL vol;
    qenGC_InitHitVol(&vol, 0, &centre, &half, 0xFFFFFFFF, nullptr);
    qenGC_FindHitVol(&vol);
    EXPECT_EQ(gShapes[crate].vols, 1);
    // The crate's contact came after the faces and sits behind the face contact.
    ASSERT_EQ(vol.ImpactCount, 2u);
    const sQENHITVOLIMPACT& face = vol.pImpacts[0];
    EXPECT_EQ(face.Kind, 1u);
    EXPECT_EQ(face.pObject, nullptr);
    EXPECT_NEAR(face.Distance, 0.5f, 1e-5f);
    EXPECT_NEAR(std::fabs(face.Normal.x) + std::fabs(face.Normal.z), 1.0f, 1e-5f);
    EXPECT_EQ(vol.pImpacts[1].pObject, crate);
    EXPECT_EQ(vol.VolFlags, QEN_HITVOL_IMPACT);

    // A second search without a new set-up adds the crate again, then the faces reset to 1.
    qenGC_FindHitVol(&vol);
    EXPECT_EQ(vol.ImpactCount, 2u);
    vol.VolFlags |= QEN_HITVOL_NOFACES;
    qenGC_FindHitVol(&vol);
    EXPECT_EQ(vol.ImpactCount, 3u);

    // Floor only: the contact is straight below with the winding's normal.
    MTH_VECTOR3 mid{5, 5, 0.5f};
    qenGC_InitHitVol(&vol, 0, &mid, &half, 0, nullptr);
    qenGC_FindHitVol(&vol);
    ASSERT_EQ(vol.ImpactCount, 1u);
    EXPECT_V3(vol.pImpacts[0].Point, 5, 5, 0);
    EXPECT_NEAR(std::fabs(vol.pImpacts[0].Normal.z), 1.0f, 1e-5f);
    EXPECT_NE(vol.pImpacts[0].AxisClass, 0u);
    EXPECT_EQ(vol.VolFlags, 0); // faces do not set the object flag

    // A zero-size volume gives no NaN and no contact.
    MTH_VECTOR3 zero{0, 0, 0};
    qenGC_InitHitVol(&vol, 0, &mid, &zero, 0, nullptr);
    qenGC_FindHitVol(&vol);
    EXPECT_EQ(vol.ImpactCount, 0u);
}

TEST_F(WorldCollisionTest, FaceEllipsoidContactRules) {
    WorldBuilder w;
    const float mn[3] = {0, 0, 0}, mx[3] = {4, 4, 0};
    int floor = w.AxisFace(2, 0, -1, mn, mx);
    Install(w);
    const sISPBVTFACE* f = qenISP_GetFace(w.FaceByteOffset(floor));
    ASSERT_NE(f, nullptr);
    struct Case {
        const char* name;
        MTH_VECTOR3 c, r;
        int result;
        MTH_VECTOR3 point;
    } cases[] = {
        {"above the middle", {2, 2, 0.5f}, {1, 1, 1}, 1, {2, 2, 0}},
        {"too high", {2, 2, 1.5f}, {1, 1, 1}, 0, {}},
        {"flattened ellipsoid reaches", {2, 2, 1.5f}, {1, 1, 2}, 1, {2, 2, 0}},
        {"beyond an edge, edge in reach", {4.5f, 2, 0.5f}, {1, 1, 1}, 1, {4, 2, 0}},
        {"beyond a corner, out of reach", {5, 5, 0.5f}, {1, 1, 1}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sQENHITVOLIMPACT impact{};
        impact.SurfaceByte = 9;
        ASSERT_EQ(FillImpactFaceEllipsoid(&impact, &c.c, &c.r, f), c.result);
        if (!c.result)
            continue;
        EXPECT_V3(impact.Point, c.point.x, c.point.y, c.point.z);
        EXPECT_EQ(impact.Kind, 1u);
        EXPECT_EQ(impact.SurfaceByte, 9); // left alone
    }
    // Vertex counts outside 3..32 never touch.
    sISPBVTFACE copy = *f;
    MTH_VECTOR3 c{2, 2, 0.5f}, r{1, 1, 1};
    sQENHITVOLIMPACT impact{};
    copy.VertexCount = 2;
    EXPECT_EQ(FillImpactFaceEllipsoid(&impact, &c, &r, &copy), 0);
}

TEST_F(WorldCollisionTest, PointInSolidCountsDistinctCrossingsAbove) {
    WorldBuilder w;
    const float mn[3] = {0, 0, 0}, mx[3] = {10, 10, 0};
    w.AxisFace(2, 5, +1, mn, mx);       // ceiling at 5
    w.AxisFace(2, 8, -1, mn, mx);       // floor of the storey above, at 8
    w.AxisFace(2, 8.0005f, +1, mn, mx); // within 0.001 of it: the same crossing
    Install(w);
    MTH_VECTOR3 between{5, 5, 6}, below{5, 5, 1}, above{5, 5, 9}, outside{20, 5, 1};
    EXPECT_EQ(qenISP_CheckInterior(&between), 1);
    EXPECT_EQ(qenISP_CheckInterior(&below), 0);
    EXPECT_EQ(qenISP_CheckInterior(&above), 0);
    EXPECT_EQ(qenISP_CheckInterior(&outside), 0);
}

TEST_F(WorldCollisionTest, BadCollisionDataIsTracedAndSkipped) {
    WorldBuilder w = Room(WorldBuilder::kMaxX);
    const float c[3] = {5, 5, 5}, h[3] = {5, 5, 5};
    w.RawLeaf(0x00FFFFF0u, c, h);                 // face offset past the block
    w.RawLeaf(ISP_LEAF_CUSTOM | 0x123456u, c, h); // custom index past the table
    w.RawLeaf(0x80000000u, c, h);                 // a kind every search ignores
    w.BuildCollisionTree();
    for (sISPBVTCELL& n : w.collNodes)
        if (n.FirstChild == 0 && n.SecondChild == 0x80000000u) {
            n.FirstChild = 9999; // children past the node array
            n.SecondChild = 9998;
        }
    Install(w);
    SetRunning(true);
    TraceRecorder trace;
    sQENHITRAY ray = Cast({5, 5, 5}, {15, 5, 5});
    EXPECT_EQ(ray.HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
    EXPECT_TRUE(trace.contains("Bad collision face"));
    EXPECT_TRUE(trace.contains("Bad custom leaf"));
    EXPECT_TRUE(trace.contains("Bad collision node"));

    // A child pointing back at the root ends the walk instead of spinning.
    qenISP_EndLevel();
    qenISP_Reset(1);
    WorldBuilder loop = Room(WorldBuilder::kMaxX | WorldBuilder::kMinX);
    loop.BuildCollisionTree();
    ASSERT_NE(loop.collNodes[0].FirstChild, 0u);
    loop.collNodes[0].SecondChild = 0;
    Install(loop);
    Cast({5, 5, 5}, {15, 5, 5});
    EXPECT_TRUE(trace.contains("Collision tree loops"));

    // Records at offsets that are not word aligned are refused, never read in place.
    qenISP_EndLevel();
    qenISP_Reset(1);
    WorldBuilder shifted = Room(WorldBuilder::kMaxX);
    shifted.RawLeaf(2u, c, h); // a face two bytes into the first one
    Install(shifted);
    trace.clear();
    Cast({5, 5, 5}, {15, 5, 5});
    EXPECT_TRUE(trace.contains("\"Bad collision face\" at 2"));
    trace.clear();
    pISP->CollNodeOffset += 2;
    pISP->FaceOffset += 2;
    qenISP_BVT_ResetCache();
    EXPECT_TRUE(trace.contains("Bad collision tree"));
    EXPECT_TRUE(trace.contains("Bad collision faces"));
    EXPECT_EQ(Cast({5, 5, 5}, {15, 5, 5}).HitFlags & QEN_HITRAY_HIT, 0);
}

TEST_F(WorldCollisionTest, SecurizeVectorPushesASphereOffTheFloor) {
    WorldBuilder w = Room(WorldBuilder::kFloor);
    Install(w);
    MTH_VECTOR3 target{5, 5, 5};
    MTH_VECTOR3 free{5, 5, 3};
    EXPECT_EQ(qenISP_SecurizeVector(&free, 0, &target, 1, 0, nullptr), 1);
    EXPECT_V3(free, 5, 5, 3); // no contact: unchanged
    MTH_VECTOR3 sunk{5, 5, 0.5f};
    EXPECT_EQ(qenISP_SecurizeVector(&sunk, 0, &target, 1, 0, nullptr), 1);
    EXPECT_V3(sunk, 5, 5, 1); // resting on the floor
    MTH_VECTOR3 stuck{5, 5, 0.5f}, same = stuck;
    EXPECT_EQ(qenISP_SecurizeVector(&stuck, 0, &same, 1, 0, nullptr), 1);
    EXPECT_V3(stuck, 5, 5, 0.5f);
}

// Sunk half into a long floor and sent along it, the sphere leaves each contact in a step of
// sqrt(1 - 0.5^2) and meets the next: 46 steps reach a target 40 away (the last one would pass
// it), while a target 80 away needs more than 64 steps and the position is kept.
TEST_F(WorldCollisionTest, SecurizeVectorStepsAlongAFloorAndGivesUpAfter64Steps) {
    WorldBuilder w;
    const float mn[3] = {-10, -10, 0}, mx[3] = {200, 20, 0};
    w.AxisFace(2, 0, -1, mn, mx);
    Install(w);
    const float step = std::sqrt(0.75f);
    MTH_VECTOR3 near{0, 5, 0.5f}, nearTarget{40, 5, 0.5f};
    EXPECT_EQ(qenISP_SecurizeVector(&near, 0, &nearTarget, 1, 0, nullptr), 1);
    EXPECT_NEAR(near.x, 46 * step, 2e-3f);
    EXPECT_V3(near, near.x, 5, 0.5f);
    MTH_VECTOR3 far{0, 5, 0.5f}, farTarget{80, 5, 0.5f};
    EXPECT_EQ(qenISP_SecurizeVector(&far, 0, &farTarget, 1, 0, nullptr), 0);
    EXPECT_V3(far, 0, 5, 0.5f);
}

TEST_F(WorldCollisionTest, BuiltInTypesWithoutShapesAreNeverHit) {
    const float half[3] = {1, 1, 1};
    WorldBuilder w = Room(WorldBuilder::kMaxX);
    std::vector<sQENOBJECT*> objects;
    for (uint32_t type : {QEN_OBJECT_XNODE, QEN_OBJECT_CAMERA, QEN_OBJECT_LIGHT}) {
        sQENOBJECT* o = qenOB_Create(type, 0, 0);
        if (!o)
            continue; // a type without a pool in this engine
        o->Flags &= ~uint32_t(0x2);
        const float c[3] = {6, 5, 5};
        w.CustomLeaf(o->UID, c, half);
        objects.push_back(o);
    }
    ASSERT_FALSE(objects.empty());
    Install(w);
    SetRunning(true);
    qenISP_BVT_StartGame();
    sQENHITRAY ray = Cast({5, 5, 5}, {15, 5, 5});
    EXPECT_EQ(ray.pHitObject, nullptr);
    EXPECT_NEAR(ray.BestParam, 0.5f, 1e-6f); // the wall behind them
    MTH_VECTOR3 c{6, 5, 5}, h{0.5f, 0.5f, 0.5f};
    sQENHITVOL vol;
    qenGC_InitHitVol(&vol, 0, &c, &h, 0xFFFFFFFF, nullptr);
    qenGC_FindHitVol(&vol);
    EXPECT_EQ(vol.ImpactCount, 0u);
}

} // namespace
