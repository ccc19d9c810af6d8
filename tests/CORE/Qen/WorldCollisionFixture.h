/*
 * Gives collision tests a small engine, a built room and box objects whose vtable entries look the
 * box up in gShapes, count the query and answer from it. A test takes a builder from Room, adds to
 * it, passes it to Install and then makes objects with Object or Dynamic. The map and the vtable
 * are set up afresh for each test.
 */
#pragma once
// A level engine with a world of collision faces, and box objects that answer the collision
// queries and count them: shared by the collision tests.

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "QenFixture.h"
#include "support/WorldBuilder.h"

// The argument v is evaluated three times, so it should have no side effects. The do/while makes
// the three checks one statement.
#define EXPECT_V3(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-4f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-4f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-4f);                                                             \
    } while (0)

// Objects of the tests: an axis-aligned box in world space, counting the queries it gets.
struct Shape {
    MTH_VECTOR3 mn, mx;
    sQENBOUNDVOL bound;
    int rays = 0, vols = 0;
};
// Entries stay at the same address while others are added, so a bound pointer returned by
// ShapeBound holds until the map is cleared.
inline std::map<const sQENOBJECT*, Shape> gShapes;

inline sQENBOUNDVOL* ShapeBound(sQENOBJECT* o) {
    return &gShapes[o].bound;
}
inline void ShapeRay(sQENOBJECT* o, sQENHITRAY* ray) {
    Shape& s = gShapes[o];
    ++s.rays;
    // The box is already in world space, so the query gets a unit transform instead of one taken
    // from the object.
    sMTHXFORM x;
    mthX_BuildUnit(&x);
    qenGC_FillHitRayFromOBOX(o, ray, &x, &s.mn, &s.mx);
}
inline void ShapeVol(sQENOBJECT* o, sQENHITVOL* vol) {
    Shape& s = gShapes[o];
    ++s.vols;
    sMTHXFORM x;
    mthX_BuildUnit(&x);
    qenGC_FillHitVolFromOBOX(o, vol, &x.Ref, &vol->Centre, &s.mn, &s.mx);
}

inline const float kRoomMin[3] = {0, 0, 0}, kRoomMax[3] = {10, 10, 10};

class WorldCollisionTest : public QenTest {
protected:
    void SetUp() override {
        QenTest::SetUp();
        sQENENGINECONFIG config = SmallConfig();
        config.ObjectCount = config.XNodeCount = 32;
        Rebuild(config);
        gShapes.clear();
        // Starts from the default table so that only three entries differ. Objects keep a pointer
        // to this member, so they must not be used after the fixture is gone.
        table_ = *qenOB_GetDefaultVTable();
        table_.GetBoundPtr = ShapeBound;
        table_.FillHitRay = ShapeRay;
        table_.FillHitVol = ShapeVol;
    }
    void TearDown() override {
        qenISP_BVT_EndGame();
        qenISP_EndLevel();
        qenISP_Reset(1);
        gShapes.clear();
        QenTest::TearDown();
    }
    // A room 0..10 on every axis, solid outside, plus whatever the test adds first.
    WorldBuilder Room(uint32_t sides = WorldBuilder::kAllSides) {
        WorldBuilder w;
        w.Zone(kRoomMin, kRoomMax, ISP_ZONE_PORTAL, sides, 7);
        w.CellPerZone();
        return w;
    }
    void Install(WorldBuilder& w) {
        w.Install(&pool_);
        qenISP_SetDynamicBVTSize(64);
        qenISP_StartLevel();
    }
    sQENOBJECT* Object(MTH_VECTOR3 mn, MTH_VECTOR3 mx, uint32_t surface = 0x42) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, 0, 0);
        EXPECT_NE(o, nullptr);
        o->pVTable = &table_;
        o->LevelFileWord = surface;
        Shape& s = gShapes[o];
        s.mn = mn;
        s.mx = mx;
        s.bound.WMin = mn;
        s.bound.WMax = mx;
        return o;
    }
    sQENOBJECT* Dynamic(MTH_VECTOR3 mn, MTH_VECTOR3 mx) {
        sQENOBJECT* o = Object(mn, mx);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }
    static sQENHITRAY Ray(MTH_VECTOR3 from, MTH_VECTOR3 to, float best = 1.0f, uint16_t flags = 0,
                          uint32_t mask = 0xFFFFFFFF) {
        sQENHITRAY ray;
        std::memset(&ray, 0, sizeof ray);
        qenGC_InitHitRay(&ray, 0, &from, &to, mask, nullptr);
        // Written after qenGC_InitHitRay so that the caller's limit and flags stand;
        // QEN_HITRAY_NOCACHE is added whatever flags the test asks for.
        ray.BestParam = best;
        ray.HitFlags = flags | QEN_HITRAY_NOCACHE;
        return ray;
    }
    static sQENHITRAY Cast(MTH_VECTOR3 from, MTH_VECTOR3 to, float best = 1.0f,
                           uint16_t flags = 0) {
        sQENHITRAY ray = Ray(from, to, best, flags);
        qenGC_FindHitRay(&ray);
        return ray;
    }
    sQENVTABLE table_{};
};
