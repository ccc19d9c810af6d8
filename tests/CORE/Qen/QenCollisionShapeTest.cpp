// Query set-up, the degenerate ray, and the shared box and ellipsoid shape tests.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

// Compares each component within 1e-4; a NaN fails too. The do/while makes it one statement, but v
// is evaluated three times, so pass no expression with side effects.
#define EXPECT_V3(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-4f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-4f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-4f);                                                             \
    } while (0)

// Local to world: a quarter turn about z (local x -> world y), then a move by `at`.
sMTHXFORM TurnedAndMoved(MTH_VECTOR3 at) {
    sMTHXFORM x;
    mthX_BuildUnit(&x);
    // Rows 0 and 1 hold the images of local x and y, and row 3 holds the move. With `at` (0,10,0),
    // local (2,0,0) turns to (0,2,0) and ends at world (0,12,0).
    x.Ref.m[0][0] = 0, x.Ref.m[0][1] = 1;
    x.Ref.m[1][0] = -1, x.Ref.m[1][1] = 0;
    x.Ref.m[3][0] = at.x, x.Ref.m[3][1] = at.y, x.Ref.m[3][2] = at.z;
    // The matrix was edited by hand, so the stored inverse must be brought up to date before world
    // points can be taken to local space.
    mthX_UpdateIRef(&x);
    return x;
}

sMTHXFORM Unit() {
    sMTHXFORM x;
    mthX_BuildUnit(&x);
    return x;
}

// Filling with 0xCD first means a field that set-up forgets holds junk instead of a lucky zero.
// `best` replaces the unbounded limit left by qenGC_InitHitRay; at 1 the ray ends at `to`.
sQENHITRAY Ray(MTH_VECTOR3 from, MTH_VECTOR3 to, float best = 1.0f) {
    sQENHITRAY ray;
    std::memset(&ray, 0xCD, sizeof ray);
    qenGC_InitHitRay(&ray, 0, &from, &to, 0xFFFFFFFF, nullptr);
    ray.BestParam = best;
    return ray;
}

class CollisionShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&object_, 0, sizeof object_);
        // The shape tests expect the low byte, 0xAB, as SurfaceByte; the higher bits are there to
        // show that they are dropped.
        object_.LevelFileWord = 0x1234AB;
    }
    sQENOBJECT object_;
};

TEST_F(CollisionShapeTest, InitHitRayPreparesAnUnboundedRay) {
    sQENHITRAY ray;
    std::memset(&ray, 0xCD, sizeof ray);
    MTH_VECTOR3 from{1, 2, 3}, to{4, 6, 3};
    sQENOBJECT* ignore = &object_;
    EXPECT_EQ(qenGC_InitHitRay(&ray, 7, &from, &to, 0x11, ignore), &ray.Direction);
    EXPECT_V3(ray.Start, 1, 2, 3);
    // The direction is `to` minus `from`, not normalised: (4-1, 6-2, 3-3). Ray parameters are
    // therefore fractions of the segment, 0 at `from` and 1 at `to`.
    EXPECT_V3(ray.Direction, 3, 4, 0);
    EXPECT_V3(ray.HitPoint, 4, 6, 3);
    EXPECT_EQ(ray.MinParam, 0.0f);
    EXPECT_EQ(ray.BestParam, 3.4e37f);
    EXPECT_EQ(ray.pIgnore, ignore);
    EXPECT_EQ(ray.CollMask, 0x11u);
    EXPECT_EQ(ray.pFilter, nullptr);
    EXPECT_EQ(ray.CallbackData, 0u);
    EXPECT_EQ(ray.HitFlags, 0);
    EXPECT_EQ(ray.HitElement, -1);
    EXPECT_EQ(ray.pHitFace, nullptr);
}

TEST_F(CollisionShapeTest, DegenerateRayHitsAtItsStartWithoutAWorld) {
    // The second end point is off by 0.00005 on each axis, so a very short ray must count as
    // degenerate as well as one of zero length.
    for (MTH_VECTOR3 to : {MTH_VECTOR3{1, 2, 3}, MTH_VECTOR3{1.00005f, 1.99995f, 3.00005f}}) {
        MTH_VECTOR3 from{1, 2, 3};
        sQENHITRAY ray = Ray(from, to);
        // Stale flags and a stale object are planted so that the checks below prove they are
        // replaced, not merged with the result.
        ray.HitFlags = QEN_HITRAY_BACKFACES | QEN_HITRAY_NOCACHE;
        ray.pHitObject = &object_;
        qenGC_FindHitRay(&ray);
        EXPECT_EQ(ray.HitFlags, QEN_HITRAY_DEGENERATE);
        EXPECT_EQ(ray.BestParam, 1.0f);
        EXPECT_V3(ray.HitPoint, 1, 2, 3);
        EXPECT_V3(ray.HitNormal, 0, 0, 1);
        EXPECT_EQ(ray.pHitObject, nullptr);
    }
}

TEST_F(CollisionShapeTest, RayWithoutWorldKeepsItsPreparedParameter) {
    sQENHITRAY ray = Ray({0, 0, 0}, {10, 0, 0}, QEN_HITRAY_UNBOUNDED);
    qenGC_FindHitRay(&ray);
    EXPECT_EQ(ray.BestParam, QEN_HITRAY_UNBOUNDED);
    EXPECT_EQ(ray.HitFlags, 0);
    // The hit point is still the end point that qenGC_InitHitRay put there.
    EXPECT_V3(ray.HitPoint, 10, 0, 0);
}

// Unit box [0,1]^3, untransformed: which face, at what t, with which normal.
TEST_F(CollisionShapeTest, RayAgainstBoxPicksTheNearestFaceWithInwardNormal) {
    // Expected t is the distance to the face over the segment length along that axis. For "x-min"
    // the ray runs from -1 to 3 and meets x = 0 after 1 of 4 units, so t = 0.25. Normals point
    // into the box, along the travel.
    const MTH_VECTOR3 mn{0, 0, 0}, mx{1, 1, 1};
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to;
        float t;
        MTH_VECTOR3 point, normal;
    } cases[] = {
        {"x-min", {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, 0.25f, {0, 0.5f, 0.5f}, {1, 0, 0}},
        {"x-max", {2, 0.5f, 0.5f}, {0, 0.5f, 0.5f}, 0.5f, {1, 0.5f, 0.5f}, {-1, 0, 0}},
        {"y-min", {0.5f, -1, 0.5f}, {0.5f, 1, 0.5f}, 0.5f, {0.5f, 0, 0.5f}, {0, 1, 0}},
        {"y-max", {0.5f, 3, 0.5f}, {0.5f, 1, 0.5f}, 1.0f, {0.5f, 1, 0.5f}, {0, -1, 0}},
        {"z-min", {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, 0.5f, {0.5f, 0.5f, 0}, {0, 0, 1}},
        {"floor seen from above",
         {0.5f, 0.5f, 2},
         {0.5f, 0.5f, 0},
         0.5f,
         {0.5f, 0.5f, 1},
         {0, 0, -1}},
        {"on a face, inward: t = 0",
         {0, 0.5f, 0.5f},
         {1, 0.5f, 0.5f},
         0.0f,
         {0, 0.5f, 0.5f},
         {1, 0, 0}},
        // x-min and y-min meet at the same t: the earlier face wins.
        {"edge tie", {-1, -1, 0.5f}, {1, 1, 0.5f}, 0.5f, {0, 0, 0.5f}, {1, 0, 0}},
        {"corner, bounds included", {-1, 1, 1}, {1, 1, 1}, 0.5f, {0, 1, 1}, {1, 0, 0}},
    };
    sMTHXFORM x = Unit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 2 leaves room for the "y-max" hit at exactly t = 1, which would otherwise sit
        // on the limit.
        sQENHITRAY ray = Ray(c.from, c.to, 2.0f);
        qenGC_FillHitRayFromOBOX(&object_, &ray, &x, &mn, &mx);
        EXPECT_NEAR(ray.BestParam, c.t, 1e-6f);
        EXPECT_V3(ray.HitPoint, c.point.x, c.point.y, c.point.z);
        EXPECT_V3(ray.HitNormal, c.normal.x, c.normal.y, c.normal.z);
        EXPECT_EQ(ray.pHitObject, &object_);
        EXPECT_EQ(ray.HitFlags, QEN_HITRAY_HIT);
        EXPECT_EQ(ray.MapSlot, 255);
        EXPECT_EQ(ray.SurfaceByte, 0xAB);
    }
}

TEST_F(CollisionShapeTest, RayAgainstBoxMissesLeaveTheRayUntouched) {
    // The ray in the second case meets the box at t = 0.25, equal to its limit: a hit must be
    // strictly nearer than BestParam to count. In the third, 0.25 lies below the minimum of 0.6.
    const MTH_VECTOR3 mn{0, 0, 0}, mx{1, 1, 1};
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to;
        float best, min;
    } cases[] = {
        {"beside", {-1, 2, 0.5f}, {3, 2, 0.5f}, 2, 0},
        {"beyond the best parameter", {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, 0.25f, 0},
        {"before the minimum parameter", {-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, 2, 0.6f},
        {"pointing away", {2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, 2, 0},
    };
    sMTHXFORM x = Unit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sQENHITRAY ray = Ray(c.from, c.to, c.best);
        ray.MinParam = c.min;
        sQENHITRAY before = ray;
        qenGC_FillHitRayFromOBOX(&object_, &ray, &x, &mn, &mx);
        // Comparing raw bytes catches a write to any field, including ones that a miss might half
        // fill before giving up.
        EXPECT_EQ(std::memcmp(&ray, &before, sizeof ray), 0);
    }
}

TEST_F(CollisionShapeTest, RayAgainstTransformedBoxWorksInWorldSpace) {
    // Local box x in [0,2], y in [-1,1], z in [0,1]; turned, it spans world y 10..12.
    const MTH_VECTOR3 mn{0, -1, 0}, mx{2, 1, 1};
    sMTHXFORM x = TurnedAndMoved({0, 10, 0});
    sQENHITRAY ray = Ray({0, 20, 0.5f}, {0, 0, 0.5f}); // travelling -y
    qenGC_FillHitRayFromOBOX(&object_, &ray, &x, &mn, &mx);
    // The ray falls from y 20 to 0 and meets the top of the turned box at y 12: (20 - 12) / 20 =
    // 0.4.
    EXPECT_NEAR(ray.BestParam, 0.4f, 1e-6f);
    EXPECT_V3(ray.HitPoint, 0, 12, 0.5f);
    EXPECT_V3(ray.HitNormal, 0, -1, 0); // along the travel, into the box
}

TEST_F(CollisionShapeTest, FlatBoxAndAxisParallelRaysGiveNoNaN) {
    // Used as both corners, so the box shrinks to a point. The ray runs along x with zero y and z
    // direction, where a plain division would give 0/0.
    const MTH_VECTOR3 p{1, 1, 1};
    sMTHXFORM x = Unit();
    sQENHITRAY ray = Ray({0, 1, 1}, {2, 1, 1});
    qenGC_FillHitRayFromOBOX(&object_, &ray, &x, &p, &p);
    EXPECT_FLOAT_EQ(ray.BestParam, 0.5f);
    EXPECT_V3(ray.HitPoint, 1, 1, 1);
    EXPECT_FALSE(std::isnan(ray.HitNormal.x) || std::isnan(ray.HitNormal.y) ||
                 std::isnan(ray.HitNormal.z));
}

TEST_F(CollisionShapeTest, RayAgainstEllipsoid) {
    const MTH_VECTOR3 centre{1, 0, 0}, radii{2, 1, 1}; // local x spans -1..3
    sMTHXFORM x = TurnedAndMoved({0, 10, 0});          // local x -> world y
    // From world y 0 up the y axis: meets local x = -1 at world y 9.
    sQENHITRAY ray = Ray({0, 0, 0}, {0, 20, 0});
    qenGC_FillHitRayFromOELLIPSOID(&object_, &ray, &x, &centre, &radii);
    // Local x = -1 is world y 9, reached after 9 of 20 units: 0.45.
    EXPECT_NEAR(ray.BestParam, 0.45f, 1e-5f);
    EXPECT_V3(ray.HitPoint, 0, 9, 0);
    EXPECT_V3(ray.HitNormal, 0, 1, 0);
    EXPECT_EQ(ray.HitFlags, QEN_HITRAY_HIT);
    EXPECT_EQ(ray.MapSlot, 255);
    EXPECT_EQ(ray.SurfaceByte, 0xAB);

    // World y 10 is local x 0, inside the ellipsoid, and a ray starting there reports nothing.
    // World x 5 is local y -5, well outside the radius of 1. The zero radius in the last case must
    // be refused before anything is divided by it.
    struct Miss {
        const char* name;
        MTH_VECTOR3 from, to;
        MTH_VECTOR3 radii;
    } misses[] = {
        {"start inside", {0, 10, 0}, {0, 20, 0}, radii},
        {"sphere behind", {0, 20, 0}, {0, 30, 0}, radii},
        {"passing beside", {5, 0, 0}, {5, 20, 0}, radii},
        {"flat ellipsoid", {0, 0, 0}, {0, 20, 0}, {2, 0, 1}},
    };
    for (const Miss& m : misses) {
        SCOPED_TRACE(m.name);
        sQENHITRAY r = Ray(m.from, m.to);
        sQENHITRAY before = r;
        qenGC_FillHitRayFromOELLIPSOID(&object_, &r, &x, &centre, &m.radii);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
    }
}

// Adds volume queries to the ray fixture, reusing its object and surface byte.
class VolumeShapeTest : public CollisionShapeTest {
protected:
    sQENHITVOL Vol(MTH_VECTOR3 centre, MTH_VECTOR3 half) {
        sQENHITVOL vol;
        std::memset(&vol, 0xCD, sizeof vol);
        // The impacts go to the shared VolImpacts list, so a new volume reuses the storage of the
        // previous one; read a volume's impacts before making the next. EXPECT is used because
        // ASSERT cannot appear in a function that returns a value.
        EXPECT_EQ(qenGC_InitHitVol(&vol, 0, &centre, &half, 0xFFFFFFFF, nullptr), VolImpacts);
        return vol;
    }
};

TEST_F(VolumeShapeTest, InitHitVol) {
    sQENHITVOL vol = Vol({1, 2, 3}, {1, 2, 0.5f});
    // The box is centre plus and minus half size; on z that is 3 - 0.5 = 2.5 and 3 + 0.5 = 3.5.
    EXPECT_V3(vol.BoxMin, 0, 0, 2.5f);
    EXPECT_V3(vol.BoxMax, 2, 4, 3.5f);
    EXPECT_EQ(vol.MaxImpacts, 4u);
    EXPECT_EQ(vol.VolFlags, 0);
    EXPECT_EQ(vol.ImpactCount, 0u);
    EXPECT_EQ(vol.pImpacts, VolImpacts);
    EXPECT_EQ(vol.pFilter, nullptr);
    EXPECT_EQ(vol.CallbackData, 0u);
}

// Box [0,1]^3 under the identity; the volume is given in the box's space.
TEST_F(VolumeShapeTest, VolumeAgainstBoxFeatures) {
    const MTH_VECTOR3 mn{0, 0, 0}, mx{1, 1, 1};
    sMTHMATRIX43 m = Unit().Ref;
    struct Case {
        const char* name;
        MTH_VECTOR3 centre, half;
        // In the cases below, 0 is contact with a face, 1 with an edge, 2 with a corner, and 3
        // means the volume's centre lies inside the box.
        uint32_t kind;
        MTH_VECTOR3 point, normal;
        // Follows the normal: 1 when it points straight down, 2 straight up, 0 for sideways or
        // slanted ones such as the edge case.
        uint32_t axisClass;
    } cases[] = {
        {"inside", {0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f}, 3, {0.5f, 0.5f, 0.5f}, {0, 0, 1}, 2},
        {"resting on top", {0.5f, 0.5f, 1.5f}, {1, 1, 0.5f}, 0, {0.5f, 0.5f, 1}, {0, 0, -1}, 1},
        {"hanging below", {0.5f, 0.5f, -0.4f}, {1, 1, 0.5f}, 0, {0.5f, 0.5f, 0}, {0, 0, 1}, 2},
        {"beside", {1.5f, 0.5f, 0.5f}, {1, 1, 1}, 0, {1, 0.5f, 0.5f}, {-1, 0, 0}, 0},
        {"edge", {1.2f, 0.5f, 1.2f}, {1, 1, 1}, 1, {1, 0.5f, 1}, {-0.7071f, 0, -0.7071f}, 0},
        {"corner",
         {1.1f, 1.1f, 1.1f},
         {1, 1, 1},
         2,
         {1, 1, 1},
         {-0.57735f, -0.57735f, -0.57735f},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sQENHITVOL vol = Vol(c.centre, c.half);
        // The normal runs from the volume's centre to the nearest box point. For "edge" that is
        // (1.2,0.5,1.2) to (1,0.5,1), or (-0.2,0,-0.2), normalised to -0.7071 on x and z. A centre
        // inside the box has no such direction and gets (0,0,1). "Resting on top" is 0.5 away with
        // a half size of 0.5, so exact touching counts.
        qenGC_FillHitVolFromOBOX(&object_, &vol, &m, &c.centre, &mn, &mx);
        ASSERT_EQ(vol.ImpactCount, 1u);
        EXPECT_EQ(vol.VolFlags, QEN_HITVOL_IMPACT);
        const sQENHITVOLIMPACT& i = vol.pImpacts[0];
        EXPECT_EQ(i.Kind, c.kind);
        EXPECT_V3(i.Point, c.point.x, c.point.y, c.point.z);
        EXPECT_V3(i.Normal, c.normal.x, c.normal.y, c.normal.z);
        EXPECT_EQ(i.AxisClass, c.axisClass);
        EXPECT_EQ(i.pObject, &object_);
        EXPECT_EQ(i.SurfaceByte, 0xAB);
    }
}

TEST_F(VolumeShapeTest, VolumeAgainstBoxNeedsTheNearestPointInsideItsEllipsoid) {
    const MTH_VECTOR3 mn{0, 0, 0}, mx{1, 1, 1};
    sMTHMATRIX43 m = Unit().Ref;
    // The corner lies in the volume's box but outside its inscribed ellipsoid.
    MTH_VECTOR3 c{1.6f, 1.6f, 1.6f};
    // The corner (1,1,1) is 0.6 away on each axis, within the half size of 1, but 3 * 0.36 = 1.08
    // exceeds 1, so it lies outside the ellipsoid.
    sQENHITVOL vol = Vol(c, {1, 1, 1});
    qenGC_FillHitVolFromOBOX(&object_, &vol, &m, &c, &mn, &mx);
    EXPECT_EQ(vol.ImpactCount, 0u);
    EXPECT_EQ(vol.VolFlags, 0);
    // A zero-size volume touching the top face still gets its contact, without NaN.
    MTH_VECTOR3 top{0.5f, 0.5f, 1};
    // Both the distance and the half size are zero here, so the normal cannot be computed and
    // falls back to (0,0,1).
    vol = Vol(top, {0, 0, 0});
    qenGC_FillHitVolFromOBOX(&object_, &vol, &m, &top, &mn, &mx);
    ASSERT_EQ(vol.ImpactCount, 1u);
    EXPECT_V3(vol.pImpacts[0].Normal, 0, 0, 1);
}

TEST_F(VolumeShapeTest, VolumeAgainstTurnedBoxReportsWorldSpace) {
    const MTH_VECTOR3 mn{0, -1, 0}, mx{2, 1, 1};
    sMTHXFORM x = TurnedAndMoved({0, 10, 0}); // the box spans world x -1..1, y 10..12
    MTH_VECTOR3 c{0, 13, 0.5f};
    sQENHITVOL vol = Vol(c, {1.5f, 1.5f, 1.5f});
    MTH_VECTOR3 local = c;
    // The caller supplies the centre in box space: world (0,13,0.5) becomes local (3,0,0.5). The
    // nearest box point, local (2,0,0.5), is 1 away, within 1.5, and comes back as world
    // (0,12,0.5).
    mthX_IApplyV3(&x, &local);
    qenGC_FillHitVolFromOBOX(&object_, &vol, &x.Ref, &local, &mn, &mx);
    ASSERT_EQ(vol.ImpactCount, 1u);
    EXPECT_V3(vol.pImpacts[0].Point, 0, 12, 0.5f);
    EXPECT_V3(vol.pImpacts[0].Normal, 0, -1, 0);
}

TEST_F(VolumeShapeTest, VolumeAgainstEllipsoid) {
    const MTH_VECTOR3 centre{0, 0, 0}, radii{1, 1, 2};
    sMTHXFORM x = TurnedAndMoved({5, 5, 0});
    // Volume above the ellipsoid's top (world z 2): contact at the top, normal down.
    MTH_VECTOR3 c{5, 5, 2.5f};
    // The volume reaches down to z 1.5, below the ellipsoid's top at 2, so the two overlap.
    sQENHITVOL vol = Vol(c, {1, 1, 1});
    MTH_VECTOR3 local = c;
    mthX_IApplyV3(&x, &local);
    qenGC_FillHitVolFromOELLIPSOID(&object_, &vol, &x.Ref, &local, &centre, &radii);
    ASSERT_EQ(vol.ImpactCount, 1u);
    const sQENHITVOLIMPACT& i = vol.pImpacts[0];
    EXPECT_EQ(i.Kind, 0u);
    EXPECT_V3(i.Point, 5, 5, 2);
    EXPECT_V3(i.Normal, 0, 0, -1);
    EXPECT_EQ(i.AxisClass, 1u);
    EXPECT_EQ(i.SurfaceByte, 0xAB);

    // Too far above; then centred on the ellipsoid's centre: no NaN either way.
    for (MTH_VECTOR3 far : {MTH_VECTOR3{5, 5, 3.5f}, MTH_VECTOR3{5, 5, 0}}) {
        // At z 3.5 the volume ends at 3, short of the top at 2. With both centres equal there is
        // no direction for a normal, and no impact is stored, unlike the box test, which reports a
        // centre inside it.
        sQENHITVOL v = Vol(far, {0.5f, 0.5f, 0.5f});
        MTH_VECTOR3 l = far;
        mthX_IApplyV3(&x, &l);
        qenGC_FillHitVolFromOELLIPSOID(&object_, &v, &x.Ref, &l, &centre, &radii);
        EXPECT_EQ(v.ImpactCount, 0u);
    }
}

TEST_F(VolumeShapeTest, ImpactListNeverOverflows) {
    const MTH_VECTOR3 mn{0, 0, 0}, mx{1, 1, 1};
    sMTHMATRIX43 m = Unit().Ref;
    MTH_VECTOR3 c{0.5f, 0.5f, 0.5f};
    sQENHITVOL vol = Vol(c, {1, 1, 1});
    // The centre lies inside the box, so an impact is found on each call. Once the list is full
    // the last three are dropped; storing them would write past the end of the shared array.
    for (int i = 0; i < QEN_MAX_VOLIMPACTS + 3; ++i)
        qenGC_FillHitVolFromOBOX(&object_, &vol, &m, &c, &mn, &mx);
    EXPECT_EQ(vol.ImpactCount, uint32_t(QEN_MAX_VOLIMPACTS));
}

} // namespace
