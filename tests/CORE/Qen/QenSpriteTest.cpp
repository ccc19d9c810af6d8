// Sprites: defaults, level-file container, point in quad, rays and volumes.

#include <cmath>
#include <cstring>

#include "CORE/Qen/Qen_Sprite.h"
#include "QenVolumeFixture.h"

namespace {

// Sprites are built either with default values or from level-file chunks, then the tests read back
// their record, bounds and the results of the object's function table. Loading goes through the
// level builder of the volume fixture, so a test fills the builder first, calls Load, and only
// then looks the object up. Ray and volume queries take a query struct that also carries the
// answer; volume contacts land in the shared VolImpacts array, counted by the query. Calls to the
// graphics context are recorded by a fake, which also supplies the map flags and texel visibility.
sMTHQUAT QuatX(float angle) {
    return sMTHQUAT{std::sin(angle / 2), 0.0f, 0.0f, std::cos(angle / 2)};
}

class SpriteTest : public VolumeTest {
protected:
    static sQENOBJ_SPRITE* S(sQENOBJECT* o) { return qenOB_SPRITE_Record(o); }
    // A default sprite with map slot 9 and surface id 6, placed by rotation, scale, position.
    sQENOBJECT* LoadSprite(const sMTHQUAT& rotation, const MTH_VECTOR3& scale,
                           const MTH_VECTOR3& at) {
        // The first byte of the file word is the surface id, which the ray tests expect back as
        // SurfaceByte 6. It differs from map slot 9 so that a mix-up of the two shows.
        Level().object(QEN_OBJECT_SPRITE).fileWord({6, 0, 0, 0});
        SpriteChunks(lf_.chunks()).map(9).place(rotation, scale, at).end();
        lf_.end();
        Load();
        return qenOB_FindFirstByType(QEN_OBJECT_SPRITE);
    }
};

TEST_F(SpriteTest, NewSpriteIsAWhiteUnitSquare) {
    sQENOBJECT* o = Create(QEN_OBJECT_SPRITE);
    ASSERT_NE(o, nullptr);
    sQENOBJ_SPRITE* s = S(o);
    EXPECT_EQ(o->Flags & 1, 1u);
    EXPECT_EQ(s->Flags, QEN_SPRITE_DEFAULT);
    EXPECT_EQ(s->MapSlot, 0);
    const float x[4] = {-1, 1, 1, -1}, v[4] = {0, 0, 1, 1};
    EXPECT_EQ(std::memcmp(s->x, x, sizeof(x)), 0);
    EXPECT_EQ(std::memcmp(s->v, v, sizeof(v)), 0);
    EXPECT_EQ(s->u[2], 1.0f);
    for (uint32_t c : s->Color) {
        EXPECT_EQ(c, 0xFFFFFFFFu);
    }
    ExpectVec(s->Bound.OMin, -1, -1, 0);
    ExpectVec(s->Bound.OMax, 1, 1, 0);
    ExpectVec(s->Bound.WMax, 1, 1, 0);
    // The radius reaches from the centre to a corner of the 2 by 2 square: sqrt(1 + 1).
    EXPECT_NEAR(s->Bound.WRadius, std::sqrt(2.0f), 1e-5f);
}

// Three sprites in one level cover a complete set of chunks, a matrix placement with short or
// oversized payloads, and a slot number out of range. A refused chunk must leave the default in
// place and let the rest of the level load.
TEST_F(SpriteTest, ContainerFillsTheRecord) {
    const float x[4] = {0, 4, 4, 0}, y[4] = {0, 0, 2, 2};
    const float u[4] = {0.5f, 1, 1, 0.5f}, v[4] = {0, 0, 0.25f, 0.25f};
    const uint32_t colours[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    sMTHMATRIX44 m44{};
    m44.m[0][0] = m44.m[1][1] = m44.m[2][2] = 2;
    m44.m[3][0] = 7;
    m44.m[3][3] = 1;
    const float twoX[2] = {-3, 3}; // a short payload fills the start of the field
    Level().object(QEN_OBJECT_SPRITE).uid(1);
    SpriteChunks(lf_.chunks())
        .corners(x, y)
        .uvs(u, v)
        .colours(colours)
        .map(12)
        .flags(QEN_SPRITE_ONESIDED | QEN_SPRITE_2D)
        .spareByte(0x5A)
        .spareShort(-2)
        .place(QuatX(0), {1, 1, 1}, {1, 2, 3})
        .end();
    lf_.end();
    lf_.object(QEN_OBJECT_SPRITE).uid(2);
    SpriteChunks(lf_.chunks()).matrix44(m44).childOf(1, twoX).bytes(4, {1, 2}).end();
    lf_.end();
    lf_.object(QEN_OBJECT_SPRITE).uid(3);
    SpriteChunks(lf_.chunks()).map(160).end(); // one past the map slot table
    lf_.end();
    TraceRecorder trace;
    Load();

    sQENOBJ_SPRITE* a = S(qenOB_FindByUID(1));
    EXPECT_EQ(std::memcmp(a->y, y, sizeof(y)), 0);
    EXPECT_EQ(std::memcmp(a->u, u, sizeof(u)), 0);
    EXPECT_EQ(std::memcmp(a->Color, colours, sizeof(colours)), 0);
    EXPECT_EQ(a->MapSlot, 12);
    EXPECT_EQ(a->Flags, QEN_SPRITE_ONESIDED | QEN_SPRITE_2D);
    EXPECT_EQ(a->SpareByte, 0x5A);
    EXPECT_EQ(a->SpareShort, -2);
    ExpectVec(a->Bound.WMin, 1, 2, 3);
    // The corners span 0..4 by 0..2, so moving them by (1, 2, 3) gives 1..5 by 2..4 at a depth of
    // 3.
    ExpectVec(a->Bound.WMax, 5, 4, 3);

    sQENOBJ_SPRITE* b = S(qenOB_FindByUID(2));
    // Only the first two corners come from the payload; the last two keep the default 1 and -1.
    const float xb[4] = {-3, 3, 1, -1};
    EXPECT_EQ(std::memcmp(b->x, xb, sizeof(xb)), 0);
    EXPECT_EQ(b->MapSlot, 0); // two bytes do not fit the map slot: refused
    EXPECT_TRUE(trace.contains("2 bytes of chunk 00000004 do not fit in 1"));
    EXPECT_EQ(S(qenOB_FindByUID(3))->MapSlot, 0);
    EXPECT_TRUE(trace.contains("map slot 160 refused"));
    // The matrix doubles and then moves x by 7: -3 becomes 1 and 3 becomes 13, while the default y
    // of -1..1 becomes -2..2.
    ExpectVec(b->Bound.WMin, 1, -2, 0);
    ExpectVec(b->Bound.WMax, 13, 2, 0);
    MTH_VECTOR3 p{7, 0, 0};
    mthX_IApplyV3(&b->XForm, &p); // the inverse was recomputed
    ExpectVec(p, 0, 0, 0);
}

// The rims are half open: right and bottom count as inside, left and top as outside. A change to a
// comparison in the edge test would show up here first, as the points lie exactly on the edges.
TEST_F(SpriteTest, PointInQuad) {
    sQENOBJECT* o = Create(QEN_OBJECT_SPRITE);
    struct Case {
        float x, y;
        int inside;
    } square[] = {
        {0, 0, 1},     {1, 0, 1}, // right rim: inside
        {-1, 0, 0},               // left rim: outside
        {0, -1, 1},    {0, 1, 0}, // bottom rim in, top rim out
        {1.01f, 0, 0}, {0, -1.01f, 0},
    };
    for (const Case& c : square) {
        EXPECT_EQ(qenOB_SPRITE_CheckPtInto(o, c.x, c.y), c.inside) << c.x << " " << c.y;
    }
    // A diamond: a point level with the side corners crosses one edge only.
    sQENOBJ_SPRITE* s = S(o);
    const float dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    std::memcpy(s->x, dx, sizeof(dx));
    std::memcpy(s->y, dy, sizeof(dy));
    // The corners were written straight into the record, so the bounds have to be brought up to
    // date by hand before the next query.
    o->pVTable->UpdateOWBound(o);
    EXPECT_EQ(qenOB_SPRITE_CheckPtInto(o, -0.5f, 0), 1);
    // This point is within the diamond's bounding box but outside the diamond, since 0.9 + 0.9
    // exceeds 1; a box test alone would accept it.
    EXPECT_EQ(qenOB_SPRITE_CheckPtInto(o, 0.9f, 0.9f), 0);
}

// The sprite lies at z = 10, so a ray between z = 20 and z = 0 meets it at parameter 0.5. A hit
// must lie past the start of the ray and strictly before the best parameter so far, so 0 and an
// equal 0.5 are both refused. The normal expected points along the ray, whichever side it comes
// from.
TEST_F(SpriteTest, Rays) {
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to;
        uint16_t flags;
        int mapFlags, texel;
        float best;
        bool hit;
        float t;
        MTH_VECTOR3 normal;
    } cases[] = {
        {"from above", {0.5f, -0.5f, 20}, {0.5f, -0.5f, 0}, 0, 0, 1, 1e30f, true, 0.5f, {0, 0, -1}},
        {"from below", {0.5f, -0.5f, 0}, {0.5f, -0.5f, 20}, 0, 0, 1, 1e30f, true, 0.5f, {0, 0, 1}},
        {"parallel", {-5, 0, 10}, {5, 0, 10}, 0, 0, 1, 1e30f, false, 0, {}},
        {"starts in the plane", {0, 0, 10}, {0, 0, 0}, 0, 0, 1, 1e30f, false, 0, {}},
        {"at the best parameter", {0, 0, 20}, {0, 0, 0}, 0, 0, 1, 0.5f, false, 0, {}},
        {"beside the quad", {2, 0, 20}, {2, 0, 0}, 0, 0, 1, 1e30f, false, 0, {}},
        {"map flag 4 asked",
         {0, 0, 20},
         {0, 0, 0},
         QEN_HITRAY_SPRITEGFX4,
         4,
         1,
         1e30f,
         false,
         0,
         {}},
        {"map flag 4 not asked", {0, 0, 20}, {0, 0, 0}, 0, 4, 1, 1e30f, true, 0.5f, {0, 0, -1}},
        {"transparent texel",
         {0.5f, -0.5f, 20},
         {0.5f, -0.5f, 0},
         QEN_HITRAY_SPRITEALPHA,
         0,
         0,
         1e30f,
         false,
         0,
         {}},
        {"visible texel",
         {0.5f, -0.5f, 20},
         {0.5f, -0.5f, 0},
         QEN_HITRAY_SPRITEALPHA,
         0,
         1,
         1e30f,
         true,
         0.5f,
         {0, 0, -1}},
    };
    sQENOBJECT* o = LoadSprite(QuatX(0), {1, 1, 1}, {0, 0, 10});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gfx_.mapSlotFlags = c.mapFlags;
        gfx_.texelVisible = c.texel;
        // Dropping the earlier calls leaves just this ray's texel check to compare.
        gfx_.clear();
        sQENHITRAY ray = Ray(c.from, c.to);
        // HitFlags is input and output at once: it brings the filters in and takes the hit bit on
        // success, hence the masking in the checks below.
        ray.HitFlags = c.flags;
        ray.BestParam = c.best;
        o->pVTable->FillHitRay(o, &ray);
        if (c.flags & QEN_HITRAY_SPRITEALPHA) {
            // Texture coordinates at local (0.5, -0.5): u 0.75 along the bottom, v 0.25 up.
            EXPECT_EQ(gfx_.callsTo("CheckTexelVisible"),
                      std::vector<std::string>{fakeCall("CheckTexelVisible", 9, 0.75f, 0.25f)});
        }
        if (!c.hit) {
            EXPECT_EQ(ray.pHitObject, nullptr);
            EXPECT_EQ(ray.HitFlags & QEN_HITRAY_HIT, 0);
            continue;
        }
        EXPECT_EQ(ray.pHitObject, o);
        EXPECT_NEAR(ray.BestParam, c.t, 1e-6f);
        EXPECT_EQ(ray.HitFlags & QEN_HITRAY_HIT, QEN_HITRAY_HIT);
        EXPECT_EQ(ray.SurfaceByte, 6);
        EXPECT_EQ(ray.MapSlot, 9);
        ExpectVec(ray.HitNormal, c.normal.x, c.normal.y, c.normal.z);
        ExpectVec(ray.HitPoint, c.from.x, c.from.y, 10);
    }
}

TEST_F(SpriteTest, RayOnAScaledTurnedSprite) {
    // Scale 3, a quarter turn about x, at (0, 5, 0): local (x, y, z) is world (3x, 5 - 3z, 3y).
    sQENOBJECT* o = LoadSprite(QuatX(1.5707963f), {3, 3, 3}, {0, 5, 0});
    // Along this ray y runs from 0 to 10, which is local z from 5/3 to -5/3, so it crosses the
    // plane halfway, at local (1/3, 1/3, 0). The normal must come back with length 1 in spite of
    // the scale of 3.
    sQENHITRAY ray = Ray({1, 0, 1}, {1, 10, 1});
    o->pVTable->FillHitRay(o, &ray);
    ASSERT_EQ(ray.pHitObject, o);
    EXPECT_NEAR(ray.BestParam, 0.5f, 1e-5f);
    ExpectVec(ray.HitPoint, 1, 5, 1);
    ExpectVec(ray.HitNormal, 0, 1, 0);
}

// Kind 1 is a contact within the face and kind 2 one on the rim. The normal points from the
// volume's centre toward the sprite's plane, and the axis class follows its sign: 1 for -z, 2 for
// +z. Near a corner the two edges that meet there each report the same point, so two equal impacts
// are expected.
TEST_F(SpriteTest, VolumeContacts) {
    struct Expected {
        uint32_t kind;
        MTH_VECTOR3 point, normal;
        uint32_t axis;
    };
    struct Case {
        const char* name;
        MTH_VECTOR3 centre;
        std::vector<Expected> impacts;
    } cases[] = {
        {"face from above", {0.5f, 0.5f, 0.5f}, {{1, {0.5f, 0.5f, 0}, {0, 0, -1}, 1}}},
        {"face from below", {0.5f, 0.5f, -0.5f}, {{1, {0.5f, 0.5f, 0}, {0, 0, 1}, 2}}},
        {"edge", {1.5f, 0, 0.2f}, {{2, {1, 0, 0}, {0, 0, -1}, 1}}},
        {"corner",
         {1.3f, 1.3f, -0.1f},
         {{2, {1, 1, 0}, {0, 0, 1}, 2}, {2, {1, 1, 0}, {0, 0, 1}, 2}}},
        {"apart", {5, 5, 0}, {}},
    };
    sQENOBJECT* o = LoadSprite(QuatX(0), {1, 1, 1}, {0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sQENHITVOL vol = Vol(c.centre, {1, 1, 1});
        o->pVTable->FillHitVol(o, &vol);
        // The count has to match before the loop, or it would read entries of VolImpacts that this
        // query did not write.
        ASSERT_EQ(vol.ImpactCount, c.impacts.size());
        for (size_t i = 0; i < c.impacts.size(); ++i) {
            const sQENHITVOLIMPACT& got = VolImpacts[i];
            EXPECT_EQ(got.Kind, c.impacts[i].kind);
            ExpectVec(got.Point, c.impacts[i].point.x, c.impacts[i].point.y, c.impacts[i].point.z);
            ExpectVec(got.Normal, c.impacts[i].normal.x, c.impacts[i].normal.y,
                      c.impacts[i].normal.z);
            EXPECT_EQ(got.AxisClass, c.impacts[i].axis);
            EXPECT_EQ(got.SurfaceByte, 9); // the map slot, not the surface id
            EXPECT_EQ(got.pObject, o);
        }
    }
    // The impact list is full after one of the two corner contacts.
    sQENHITVOL vol = Vol({1.3f, 1.3f, -0.1f}, {1, 1, 1});
    // With one place left, the first corner contact takes it and the second must be dropped
    // without raising the count past the limit.
    vol.ImpactCount = QEN_MAX_VOLIMPACTS - 1;
    o->pVTable->FillHitVol(o, &vol);
    EXPECT_EQ(vol.ImpactCount, uint32_t(QEN_MAX_VOLIMPACTS));
}

TEST_F(SpriteTest, TiltedFaceContactNeedsTheEllipsoid) {
    // Tilted 45 degrees about x: the centre projects onto the quad's middle, which lies
    // outside the flat volume's ellipsoid; no edge contact is tried instead.
    sQENOBJECT* o = LoadSprite(QuatX(0.7853982f), {1, 1, 1}, {0, 0, 0});
    // The boxes do overlap, so they cannot settle the case. Measured in units of the volume's
    // extents, the quad's middle is 0.6 / 0.5 = 1.2 away on both y and z, about 1.7 in all, and so
    // beyond the ellipsoid's surface at 1.
    sQENHITVOL vol = Vol({0, -0.6f, 0.6f}, {1, 0.5f, 0.5f});
    o->pVTable->FillHitVol(o, &vol);
    EXPECT_EQ(vol.ImpactCount, 0u);
}

TEST_F(SpriteTest, AVolumeFlatOnAnAxisStillTouches) {
    // No depth on z: the sprite's plane is the only place the volume holds on that axis.
    sQENOBJECT* o = LoadSprite(QuatX(0), {1, 1, 1}, {0, 0, 0});
    // An extent of zero turns a division by the extents into 0 / 0 here, as centre and plane share
    // z = 0. The NaN check below guards the contact point against that.
    sQENHITVOL vol = Vol({0.5f, 0.5f, 0}, {1, 1, 0});
    o->pVTable->FillHitVol(o, &vol);
    EXPECT_GT(vol.ImpactCount, 0u);
    for (uint32_t i = 0; i < vol.ImpactCount; ++i) {
        EXPECT_FALSE(std::isnan(VolImpacts[i].Point.x));
    }
}

TEST_F(SpriteTest, DrawAndRelease) {
    sQENOBJECT* o = LoadSprite(QuatX(0), {1, 1, 1}, {0, 0, 0});
    // Loading may already have called the graphics context; from here on the list must hold
    // exactly one draw and one free, in that order, both given the object itself.
    gfx_.clear();
    o->pVTable->Draw(o);
    o->pVTable->Release(o);
    EXPECT_EQ(gfx_.calls(), (std::vector<std::string>{fakeCall("DrawDisplayCache", (void*)o),
                                                      fakeCall("FreeDisplayCache", (void*)o)}));
}

} // namespace
