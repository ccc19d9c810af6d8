// Extruded polygon volumes: level-file container, outline and point tests, rays, volumes, and
// the look setters.

#include <cmath>
#include <cstring>

#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_XGone.h"
#include "QenVolumeFixture.h"

namespace {

// Counterclockwise, with edge k going from corner k to the next, so edges 0 to 3 are the bottom,
// right, top and left sides.
const std::vector<sXGVertex> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
constexpr float kHalfPi = 1.5707963f;

class XGoneTest : public VolumeTest {
protected:
    // A square 0..10 of height 5, surface id 7, band map 3, side maps 4 and 5, at the position,
    // turned a quarter about z or not (an exact matrix, so that rays in a wall's plane stay
    // there); edge k's flags in edgeFlags[k].
    sQENOBJECT* LoadSquare(bool quarterTurn, const MTH_VECTOR3& at, float height = 5,
                           std::vector<uint8_t> edgeFlags = {0, 0, 0, 0},
                           sXGInfos infos = {0, 3, {4, 5}, {0, 0}}) {
        std::vector<sXGEdge> edges(4);
        for (int k = 0; k < 4; ++k) {
            edges[k].EdgeFlags = edgeFlags[k];
        }
        Level().object(QEN_OBJECT_XGONE).fileWord({7, 0, 0, 0});
        // The outline has to come before the edges: an edge chunk met without one is refused.
        XGoneChunks(lf_.chunks())
            .outline(kSquare)
            .edges(edges)
            .infos(infos)
            .height(height)
            .matrix(quarterTurn
                        ? sMTHMATRIX43{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {at.x, at.y, at.z}}}
                        : sMTHMATRIX43{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}})
            .end();
        lf_.end();
        Load();
        sQENOBJECT* o = qenOB_FindFirstByType(QEN_OBJECT_XGONE);
        EXPECT_NE(o, nullptr);
        return o;
    }
    static sQENOBJ_XGONE* X(sQENOBJECT* o) { return qenOB_XGONE_Record(o); }
};

TEST_F(XGoneTest, ContainerFillsTheRecordAndTheLoaderTheBounds) {
    std::vector<sXGEdge> edges(4);
    edges[2].SideColor[1] = 0x1234;
    edges[2].BandU[3] = -77;
    edges[2].EdgeFlags = 1;
    Level().object(QEN_OBJECT_XGONE);
    XGoneChunks(lf_.chunks())
        .outline(kSquare)
        .edges(edges)
        .infos({0x20, 3, {4, 5}, {1, 0}})
        .height(5)
        .place(QuatZ(kHalfPi), {2, 2, 2}, {100, 0, 0})
        .extraShort(-3)
        .noScriptWord(0x0201)
        .end();
    lf_.end();
    Load();
    sQENOBJECT* o = qenOB_FindFirstByType(QEN_OBJECT_XGONE);
    ASSERT_NE(o, nullptr);
    sQENOBJ_XGONE* x = X(o);
    EXPECT_EQ(o->Flags & 1, 1u);
    ASSERT_EQ(x->VertexCount, 4);
    EXPECT_EQ(std::memcmp(x->Vertices, kSquare.data(), 32), 0);
    EXPECT_EQ(std::memcmp(&x->Edges[2], &edges[2], sizeof(sXGEdge)), 0);
    EXPECT_EQ(x->Infos.BandMap, 3);
    EXPECT_EQ(x->Infos.SideMap[1], 5);
    EXPECT_EQ(x->Infos.SideOpen[0], 1);
    EXPECT_EQ(x->Height, 5.0f);
    EXPECT_EQ(x->ExtraShort, -3);
    // The low byte of the 16-bit payload 0x0201 is what the record keeps.
    EXPECT_EQ(x->NoScriptSymbol, 1);
    EXPECT_EQ(x->DCFlags, 0u);
    // Scale 2 then a quarter turn: x -> 2y, y -> -2x, translated by (100, 0, 0).
    ExpectVec({x->XForm.Ref.m[0][0], x->XForm.Ref.m[0][1], x->XForm.Ref.m[0][2]}, 0, 2, 0);
    ExpectVec({x->XForm.Ref.m[1][0], x->XForm.Ref.m[1][1], x->XForm.Ref.m[1][2]}, -2, 0, 0);
    ExpectVec({x->XForm.Ref.m[3][0], x->XForm.Ref.m[3][1], x->XForm.Ref.m[3][2]}, 100, 0, 0);
    ExpectVec(x->Bound.OMin, 0, 0, 0);
    ExpectVec(x->Bound.OMax, 10, 10, 5);
    // Local x 0 to 10 becomes world y 0 to 20, and local y 0 to 10 becomes world x from 100 down
    // to 80. The half extents 10, 10 and 5 give a radius of sqrt(225) = 15.
    ExpectVec(x->Bound.WMin, 80, 0, 0);
    ExpectVec(x->Bound.WMax, 100, 20, 10);
    ExpectVec(x->Bound.WCenter, 90, 10, 5);
    EXPECT_NEAR(x->Bound.WRadius, 15.0f, 1e-4f);
}

TEST_F(XGoneTest, OldEdgeRecordsAreConvertedToFixedPoint) {
    sOldEdge_SCHK_XGONE_EDGES old1{};
    // The floats become fixed point with 1024 as one, and the fraction is cut off: 0.5 gives 512,
    // -0.25 gives -256 and 0.0009 gives 0.92, so 0. The first two go to CapU, the last two to
    // CapV.
    const float cap[4] = {0.5f, -0.25f, 0.0009f, 2.0f};
    std::memcpy(old1.Cap, cap, sizeof(cap));
    for (int i = 0; i < 8; ++i) {
        // Band[0] to Band[3] fill BandU and the other four BandV, so BandV[0] is checked against
        // the value at i = 4, 0.05.
        old1.Band[i] = 0.1f * float(i) - 0.35f; // -0.35 -> -358, 0.05 -> 51 (towards zero)
    }
    old1.EdgeFlags = 1;
    sOldEdge_SCHK_XGONE_EDGES2 old2{};
    std::memcpy(old2.Cap, cap, sizeof(cap));
    old2.SideColor[0] = 0x1111;
    old2.SideColor[1] = 0x2222;
    old2.BandColor[3] = 0x4444;
    old2.Band[7] = -1.0f;

    for (int form : {2, 11}) {
        SCOPED_TRACE(form);
        lf_ = LevelFileBuilder();
        // The second round loads a level of its own, so the first one's engine has to go. Clearing
        // the pointer keeps the destroyed engine from being used again.
        if (engine_) {
            qenEN_Release();
            qenEN_Destroy(engine_);
            engine_ = nullptr;
        }
        Level().object(QEN_OBJECT_XGONE);
        XGoneChunks c(lf_.chunks());
        c.outline(kSquare);
        if (form == 2) {
            c.oldEdges({old1, old1, old1, old1});
        } else {
            c.oldEdges2({old2, old2, old2, old2});
        }
        c.end();
        lf_.end();
        Load();
        const sXGEdge& e = X(qenOB_FindFirstByType(QEN_OBJECT_XGONE))->Edges[3];
        EXPECT_EQ(e.CapU[0], 512);
        EXPECT_EQ(e.CapU[1], -256);
        EXPECT_EQ(e.CapV[0], 0);
        EXPECT_EQ(e.CapV[1], 2048);
        if (form == 2) {
            // This form carries no colours, so they are filled with 0xFFFF; the other form has
            // colours but no flags, which come out as 0.
            EXPECT_EQ(e.SideColor[0], 0xFFFF);
            EXPECT_EQ(e.BandColor[2], 0xFFFF);
            EXPECT_EQ(e.BandU[0], -358);
            EXPECT_EQ(e.BandV[0], 51);
            EXPECT_EQ(e.EdgeFlags, 1);
        } else {
            EXPECT_EQ(e.SideColor[1], 0x2222);
            EXPECT_EQ(e.BandColor[3], 0x4444);
            EXPECT_EQ(e.BandV[3], -1024);
            EXPECT_EQ(e.EdgeFlags, 0);
        }
    }
}

TEST_F(XGoneTest, MatrixChunksOfBothSizesSetTheTransform) {
    sMTHMATRIX44 m44{};
    m44.m[0][0] = m44.m[1][1] = m44.m[2][2] = m44.m[3][3] = 1;
    m44.m[0][3] = 9; // fourth column dropped
    m44.m[3][0] = 4;
    sMTHMATRIX43 m43{};
    // Local x maps to world y and local y to minus world x, then z rises by 6. The square of
    // height 1 thus covers x from -10 to 0, y from 0 to 10 and z from 6 to 7.
    m43.m[0][1] = 1;
    m43.m[1][0] = -1;
    m43.m[2][2] = 1;
    m43.m[3][2] = 6;
    Level().object(QEN_OBJECT_XGONE);
    XGoneChunks(lf_.chunks()).outline(kSquare).height(1).matrix44(m44).end();
    lf_.end();
    lf_.object(QEN_OBJECT_XGONE);
    XGoneChunks(lf_.chunks()).outline(kSquare).height(1).matrix(m43).end();
    lf_.end();
    Load();
    // New objects go first in their tag: the second one is found first.
    sQENOBJECT* second = qenOB_FindFirstByType(QEN_OBJECT_XGONE);
    sQENOBJECT* first = qenOB_FindNextByType(second);
    ExpectVec(X(first)->Bound.WMin, 4, 0, 0);
    ExpectVec(X(second)->Bound.WMin, -10, 0, 6);
    MTH_VECTOR3 p{-1, 1, 6.5f}; // local (1, 1, 0.5): the inverse was recomputed
    EXPECT_EQ(qenOB_XGONE_CheckVectorInto(second, &p), 1);
}

TEST_F(XGoneTest, RefusedAndBoundedChunks) {
    TraceRecorder trace;
    // 128 vertices: more than the signed count can hold.
    std::vector<sXGVertex> tooMany(128, sXGVertex{1, 1});
    // 5 edges for 4 vertices: the fifth is a pattern that must not land after the array.
    std::vector<sXGEdge> five(5);
    std::memset(&five[4], 0xAB, sizeof(sXGEdge));
    // A vertex chunk with 3 bytes after the last whole vertex.
    std::vector<uint8_t> ragged(4 * 8 + 3, 0);
    // The 35 bytes hold four whole vertices; the 3 left over are reported and the outline is kept.
    std::memcpy(ragged.data(), kSquare.data(), 32);

    Level().object(QEN_OBJECT_XGONE).uid(1);
    // The edges follow an outline that was refused, so they are refused too, yet the one-byte
    // chunk after them is still read: a bad chunk does not end the container.
    XGoneChunks(lf_.chunks()).outline(tooMany).edges(five).noScriptRaw({9}).end();
    lf_.end();
    lf_.object(QEN_OBJECT_XGONE).uid(2);
    XGoneChunks(lf_.chunks()).outline(kSquare).edges(five).noScriptRaw({2, 3, 4, 5}).end();
    lf_.end();
    lf_.object(QEN_OBJECT_XGONE).uid(3);
    XGoneChunks ragged3(lf_.chunks());
    ragged3.bytes(1, ragged);
    ragged3.height(2).end();
    lf_.end();
    lf_.object(QEN_OBJECT_XGONE).uid(4);
    // The largest count accepted, as 127 is the top value of a signed byte.
    XGoneChunks(lf_.chunks()).outline(std::vector<sXGVertex>(127, sXGVertex{2, 2})).end();
    lf_.end();
    Load();

    sQENOBJ_XGONE* a = X(qenOB_FindByUID(1));
    EXPECT_EQ(a->VertexCount, 0);
    EXPECT_EQ(a->Vertices, nullptr);
    EXPECT_EQ(a->NoScriptSymbol, 9);
    EXPECT_TRUE(trace.contains("outline of 128 vertices refused"));
    EXPECT_TRUE(trace.contains("edge chunk 13 before the outline"));

    sQENOBJ_XGONE* b = X(qenOB_FindByUID(2));
    ASSERT_EQ(b->VertexCount, 4);
    EXPECT_TRUE(trace.contains("5 edges in chunk 13 for 4 vertices"));
    uint8_t after[sizeof(sXGEdge)];
    // Looks at the slot just after the four edges. Not finding the 0xAB pattern there shows that
    // no more edges than vertices were copied.
    std::memcpy(after, &b->Edges[4], sizeof(after)); // inside the static block
    EXPECT_NE(after[0], 0xAB);
    EXPECT_EQ(b->NoScriptSymbol, 0); // a 4-byte payload does not fit the byte: refused
    EXPECT_TRUE(trace.contains("4 bytes of chunk 0000000E do not fit in 1"));

    sQENOBJ_XGONE* c = X(qenOB_FindByUID(3));
    EXPECT_EQ(c->VertexCount, 4);
    EXPECT_EQ(c->Vertices[2].x, 10.0f);
    EXPECT_EQ(c->Height, 2.0f);
    EXPECT_TRUE(trace.contains("3 bytes after the last whole vertex"));

    EXPECT_EQ(X(qenOB_FindByUID(4))->VertexCount, 127);
}

TEST_F(XGoneTest, PointInsideOutlineAndVolume) {
    sQENOBJECT* o = LoadSquare(false, {0, 0, 0});
    struct Case {
        MTH_VECTOR3 p;
        int inside;
    } cases[] = {
        {{5, 5, 5}, 1},                      // z equal to the height counts
        {{5, 5, 5.01f}, 0},                  //
        {{5, 5, 0}, 1},                      //
        {{5, 5, -0.01f}, 0}, {{0, 5, 1}, 0}, // left edge: outside
        {{10, 5, 1}, 1},                     // right edge: inside
        {{5, 0, 1}, 1},                      // bottom edge: the crossing at t = 0 counts
        {{5, 10, 1}, 0},                     // top edge: t = 1 does not
        {{-1, 5, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << " " << c.p.y << " " << c.p.z);
        EXPECT_EQ(qenOB_XGONE_CheckVectorInto(o, &c.p), c.inside);
        // The outline query takes no z, so a point refused for its height alone, such as z = 5.01,
        // is still inside here. The expected value comes down to 0 < x <= 10 and 0 <= y < 10.
        EXPECT_EQ(qenOB_XGONE_CheckPtInto(o, c.p.x, c.p.y),
                  c.p.x >= 0 && c.p.x <= 10 && c.p.y >= 0 && c.p.y < 10 && c.p.x > 0);
    }
    // With a negative height the point test refuses even z = -1, between the base and the far cap,
    // although rays do hit the walls of such a volume.
    X(o)->Height = -5;
    const MTH_VECTOR3 below{5, 5, -1};
    EXPECT_EQ(qenOB_XGONE_CheckVectorInto(o, &below), 0);
    X(o)->VertexCount = 0;
    EXPECT_EQ(qenOB_XGONE_CheckPtInto(o, 5, 5), 0);

    // A script may name any object: a sprite holds no outline.
    TraceRecorder trace;
    sQENOBJECT* sprite = qenOB_Create(QEN_OBJECT_SPRITE, 0, 0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(qenOB_XGONE_CheckVectorInto(sprite, &below), 0);
    EXPECT_TRUE(trace.contains("object of type 8 has no outline"));
}

// World placement of the ray tests: a quarter turn about z, then (100, 0, 0); local (x, y, z)
// lies at world (100 - y, x, z), so local +x is world +y.
MTH_VECTOR3 W(float x, float y, float z) {
    return {100 - y, x, z};
}

TEST_F(XGoneTest, RaysHitWallsAndCaps) {
    struct Case {
        const char* name;
        MTH_VECTOR3 from, to; // local
        std::vector<uint8_t> edgeFlags;
        // Opens cap 1, the one at the height; cap 0 lies at z = 0.
        uint8_t sideOpen1;
        float height;
        bool hit;
        // The share of the way from start to end: with the left wall open, the ray from x = -5 to
        // 15 meets x = 10 at 15 / 20 = 0.75.
        float t;
        // Normals point into the volume, whichever side the ray comes from: a ray from x = -5
        // meets the left wall with (1, 0, 0), and one that passes the open left wall meets the
        // right wall from inside with (-1, 0, 0).
        MTH_VECTOR3 normal; // local
        // Walls report the band map, 3; caps report their side map, 4 at the base and 5 at the
        // height.
        uint8_t map;
    } cases[] = {
        {"wall", {-5, 5, 2.5f}, {5, 5, 2.5f}, {0, 0, 0, 0}, 0, 5, true, 0.5f, {1, 0, 0}, 3},
        {"open wall", {-5, 5, 2.5f}, {15, 5, 2.5f}, {0, 0, 0, 1}, 0, 5, true, 0.75f, {-1, 0, 0}, 3},
        {"start on the wall",
         {0, 5, 2.5f},
         {10, 5, 2.5f},
         {0, 0, 0, 0},
         0,
         5,
         true,
         1,
         {-1, 0, 0},
         3},
        {"along the base", {-5, 5, 0}, {15, 5, 0}, {0, 0, 0, 0}, 0, 5, false, 0, {}, 0},
        {"along the top", {-5, 5, 5}, {15, 5, 5}, {0, 0, 0, 0}, 0, 5, false, 0, {}, 0},
        {"in the wall plane", {0, -5, 2.5f}, {0, 15, 2.5f}, {1, 0, 1, 0}, 0, 5, false, 0, {}, 0},
        {"cap 1", {5, 5, 10}, {5, 5, 0}, {0, 0, 0, 0}, 0, 5, true, 0.5f, {0, 0, -1}, 5},
        {"open cap 1", {5, 5, 10}, {5, 5, -10}, {0, 0, 0, 0}, 1, 5, true, 0.5f, {0, 0, 1}, 4},
        {"negative height wall",
         {-5, 5, -2.5f},
         {5, 5, -2.5f},
         {0, 0, 0, 0},
         0,
         -5,
         true,
         0.5f,
         {1, 0, 0},
         3},
        {"negative height above",
         {-5, 5, 2.5f},
         {5, 5, 2.5f},
         {0, 0, 0, 0},
         0,
         -5,
         false,
         0,
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (engine_) {
            qenEN_Release();
            qenEN_Destroy(engine_);
            engine_ = nullptr;
        }
        lf_ = LevelFileBuilder();
        sQENOBJECT* o =
            LoadSquare(true, {100, 0, 0}, c.height, c.edgeFlags, {0, 3, {4, 5}, {0, c.sideOpen1}});
        const MTH_VECTOR3 from = W(c.from.x, c.from.y, c.from.z);
        const MTH_VECTOR3 to = W(c.to.x, c.to.y, c.to.z);
        sQENHITRAY ray = Ray(from, to);
        o->pVTable->FillHitRay(o, &ray);
        if (!c.hit) {
            EXPECT_EQ(ray.pHitObject, nullptr);
            EXPECT_EQ(ray.HitFlags, 0);
            continue;
        }
        EXPECT_EQ(ray.pHitObject, o);
        EXPECT_NEAR(ray.BestParam, c.t, 1e-5f);
        EXPECT_EQ(ray.HitFlags, QEN_HITRAY_HIT);
        EXPECT_EQ(ray.MapSlot, c.map);
        EXPECT_EQ(ray.SurfaceByte, 7);
        // W adds the translation, which a direction must not have, so 100 is taken off x again:
        // (1, 0, 0) gives (100, 1, 0) and then (0, 1, 0).
        const MTH_VECTOR3 n = W(c.normal.x, c.normal.y, c.normal.z);
        ExpectVec(ray.HitNormal, n.x - 100, n.y, n.z);
        ExpectVec(ray.HitPoint, from.x + c.t * (to.x - from.x), from.y + c.t * (to.y - from.y),
                  from.z + c.t * (to.z - from.z));
    }
}

TEST_F(XGoneTest, RayLimitsAndStaleBounds) {
    sQENOBJECT* o = LoadSquare(false, {0, 0, 0});
    // A hit at exactly the best parameter is not taken, nor one at the minimum.
    sQENHITRAY ray = Ray({-5, 5, 2.5f}, {5, 5, 2.5f});
    // The left wall at x = 0 is met at 5 / 10 = 0.5, equal to the best so far, and only a smaller
    // parameter replaces it.
    ray.BestParam = 0.5f;
    o->pVTable->FillHitRay(o, &ray);
    EXPECT_EQ(ray.pHitObject, nullptr);
    // The left wall now falls on the minimum and is passed over. The right wall comes at (10 + 5)
    // / 10 = 1.5, beyond the ray's end point, which a best parameter of 2 permits.
    ray.BestParam = 2;
    ray.MinParam = 0.5f;
    o->pVTable->FillHitRay(o, &ray);
    EXPECT_NEAR(ray.BestParam, 1.5f, 1e-5f); // the far wall

    // Moved without a bounds update: the old bounding sphere filters the ray out.
    MTH_VECTOR3 moved{50, 0, 0};
    o->pVTable->SetPosition(o, &moved);
    ExpectVec(X(o)->Bound.WMin, 0, 0, 0);
    // Crosses the y = 0 wall of the moved square, while the old sphere, centre (5, 5, 2.5) and
    // radius 7.5, is far away. The same ray hits after UpdateXForm, so code that moves an object
    // has to update it before rays can find it.
    sQENHITRAY there = Ray({55, -5, 2.5f}, {55, 5, 2.5f});
    o->pVTable->FillHitRay(o, &there);
    EXPECT_EQ(there.pHitObject, nullptr);
    o->pVTable->UpdateXForm(o);
    ExpectVec(X(o)->Bound.WMin, 50, 0, 0);
    o->pVTable->FillHitRay(o, &there);
    EXPECT_EQ(there.pHitObject, o);
}

TEST_F(XGoneTest, VolumeContacts) {
    struct Expected {
        // 1 when the centre is inside or straight opposite the wall or cap, 2 when the nearest
        // point lies on its rim. Beside a corner both walls report the same point.
        uint32_t kind;
        MTH_VECTOR3 point, normal;
        // 0 for a wall, 1 for the cap at the height and 2 for the base. A centre inside gives 1 as
        // well, with the centre itself as the point.
        uint32_t axis;
    };
    struct Case {
        const char* name;
        MTH_VECTOR3 centre;
        std::vector<Expected> impacts;
    } cases[] = {
        {"centre inside", {5, 5, 2}, {{1, {5, 5, 2}, {0, 0, 1}, 1}}},
        {"beside a wall", {-0.5f, 5, 2}, {{1, {0, 5, 2}, {1, 0, 0}, 0}}},
        {"beside a corner",
         {-0.5f, -0.5f, 2},
         {{2, {0, 0, 2}, {1, 0, 0}, 0}, {2, {0, 0, 2}, {0, 1, 0}, 0}}},
        {"above", {5, 5, 5.5f}, {{1, {5, 5, 5}, {0, 0, -1}, 1}}},
        {"below", {5, 5, -0.5f}, {{1, {5, 5, 0}, {0, 0, 1}, 2}}},
        {"above beside a wall", {-0.5f, 5, 5.5f}, {{2, {0, 5, 5}, {0, 0, -1}, 1}}},
        {"apart", {20, 20, 2}, {}},
    };
    // Open walls and caps still stop volumes.
    sQENOBJECT* o = LoadSquare(false, {0, 0, 0}, 5, {1, 1, 1, 1}, {0, 3, {4, 5}, {1, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sQENHITVOL vol = Vol(c.centre, {1, 1, 1});
        o->pVTable->FillHitVol(o, &vol);
        ASSERT_EQ(vol.ImpactCount, c.impacts.size());
        EXPECT_EQ(vol.VolFlags, c.impacts.empty() ? 0 : QEN_HITVOL_IMPACT);
        for (size_t i = 0; i < c.impacts.size(); ++i) {
            const sQENHITVOLIMPACT& got = VolImpacts[i];
            const Expected& want = c.impacts[i];
            EXPECT_EQ(got.Kind, want.kind);
            ExpectVec(got.Point, want.point.x, want.point.y, want.point.z);
            ExpectVec(got.Normal, want.normal.x, want.normal.y, want.normal.z);
            EXPECT_EQ(got.AxisClass, want.axis);
            EXPECT_EQ(got.pObject, o);
            EXPECT_EQ(got.SurfaceByte, 7);
        }
    }
}

TEST_F(XGoneTest, SetVectorsBuildsDefaultEdgesAndRefusesLongOutlines) {
    sQENOBJECT* o = Create(QEN_OBJECT_XGONE);
    ASSERT_NE(o, nullptr);
    // Set before the outline, because SetVectors works out the bounds at once: the top ends up at
    // z = 3. The 9 in the points is dropped, as vertices keep only x and y.
    X(o)->Height = 3;
    const MTH_VECTOR3 pts[4] = {{0, 0, 9}, {10, 0, 9}, {10, 10, 9}, {0, 10, 9}};
    qenOB_XGONE_SetVectors(o, pts, 4);
    sQENOBJ_XGONE* x = X(o);
    ASSERT_EQ(x->VertexCount, 4);
    EXPECT_EQ(x->Vertices[2].y, 10.0f);
    const sXGEdge& e = x->Edges[2];
    // 1024 is one in this fixed-point form, so the band's four corners run from 0 to 1 in both
    // directions.
    EXPECT_EQ(e.CapU[0], 1024);
    EXPECT_EQ(e.CapV[1], 1024);
    EXPECT_EQ(e.SideColor[0], 0);
    const int16_t u[4] = {0, 0, 1024, 1024}, v[4] = {0, 1024, 0, 1024};
    EXPECT_EQ(std::memcmp(e.BandU, u, 8), 0);
    EXPECT_EQ(std::memcmp(e.BandV, v, 8), 0);
    EXPECT_EQ(x->Infos.InfoFlags & XG_INFO_FROMVECTORS, XG_INFO_FROMVECTORS);
    EXPECT_EQ(x->Infos.BandMap, 0xFF);
    EXPECT_EQ(x->Infos.SideMap[1], 0xFF);
    ExpectVec(x->Bound.WMax, 10, 10, 3);

    TraceRecorder trace;
    gfx_.clear();
    std::vector<MTH_VECTOR3> many(128, MTH_VECTOR3{1, 1, 1});
    // Where char is signed, 128 turns into -128, so a negative count must be refused like one that
    // is too large. The refusal also drops the earlier outline and frees the display cache.
    qenOB_XGONE_SetVectors(o, many.data(), char(128));
    EXPECT_EQ(x->VertexCount, 0);
    EXPECT_EQ(x->Vertices, nullptr);
    EXPECT_EQ(x->Edges, nullptr);
    EXPECT_EQ(gfx_.calls(), std::vector<std::string>{fakeCall("FreeDisplayCache", (void*)o)});
    qenOB_XGONE_SetVectorsCount(o, 200);
    EXPECT_EQ(trace.count("vertices refused"), 2);
    EXPECT_EQ(x->VertexCount, 0);
}

TEST_F(XGoneTest, SetOriginRaisesTheBaseAndKeepsTheOutline) {
    sQENOBJECT* o = LoadSquare(false, {0, 0, 0});
    const MTH_VECTOR3 origin{5, 5, 2};
    qenOB_XGONE_SetOrigin(o, &origin);
    // The corners move by -5 while the position moves by +5, so the outline stays at 0 to 10 in
    // the world. Only z changes: the base goes from 0 to 2 and the top from 5 to 7.
    EXPECT_EQ(X(o)->Vertices[0].x, -5.0f);
    ExpectVec(X(o)->Bound.WMin, 0, 0, 2);
    ExpectVec(X(o)->Bound.WMax, 10, 10, 7);
    const MTH_VECTOR3 in{1, 1, 6.9f}, over{1, 1, 7.1f}, under{1, 1, 1.9f};
    EXPECT_EQ(qenOB_XGONE_CheckVectorInto(o, &in), 1);
    EXPECT_EQ(qenOB_XGONE_CheckVectorInto(o, &over), 0);
    EXPECT_EQ(qenOB_XGONE_CheckVectorInto(o, &under), 0);
}

TEST_F(XGoneTest, LookSettersInvalidateTheDisplayCache) {
    // The top five bits of the three upper bytes go to bits 15-11, 10-6 and 5-1. The lowest byte
    // is dropped and bit 0 stays clear, hence 0xFFFE for all ones.
    EXPECT_EQ(qenOB_XGONE_Color16(0xFFFFFFFF), 0xFFFE);
    EXPECT_EQ(qenOB_XGONE_Color16(0xFF000000), 0xF800);
    EXPECT_EQ(qenOB_XGONE_Color16(0x00F80000), 0x07C0);
    EXPECT_EQ(qenOB_XGONE_Color16(0x0000F800), 0x003E);

    sQENOBJECT* o = LoadSquare(false, {0, 0, 0});
    sQENOBJ_XGONE* x = X(o);
    qenOB_XGONE_SetBandColor(o, 4, 0xFF0000FF); // band == count: band 0
    for (uint16_t c : x->Edges[0].BandColor) {
        EXPECT_EQ(c, 0xF800);
    }
    EXPECT_EQ(x->DCFlags, XG_DC_COLOR);
    qenOB_XGONE_SetSideColor(o, 3, 0x00FF0000);
    // Side 3 sets index 1 and leaves index 0 alone, while side 2 in the map call below goes to
    // index 0.
    EXPECT_EQ(x->Edges[3].SideColor[1], 0x07C0);
    EXPECT_EQ(x->Edges[3].SideColor[0], 0);
    qenOB_XGONE_SetBandMap(o, 165);
    qenOB_XGONE_SetSideMap(o, 2, 161);
    EXPECT_EQ(x->Infos.BandMap, 5);
    EXPECT_EQ(x->Infos.SideMap[0], 1);
    // The two kinds of change add their own bits, and the second does not clear the first.
    EXPECT_EQ(x->DCFlags, XG_DC_COLOR | XG_DC_MAP);

    TraceRecorder trace;
    qenOB_XGONE_SetBandColor(o, -1, 0);
    qenOB_XGONE_SetBandMap(o, -3);
    EXPECT_TRUE(trace.contains("band -1 refused"));
    EXPECT_TRUE(trace.contains("map -3 refused"));
    EXPECT_EQ(x->Infos.BandMap, 5);
}

TEST_F(XGoneTest, DrawHonoursTheDrawMaskAndReleaseFreesTheOutline) {
    sQENOBJECT* o = LoadSquare(false, {0, 0, 0});
    gfx_.clear();
    // The mask names the types left out of drawing, so a set bit hides the object and 0 lets it
    // draw.
    engine_->DrawMask = QEN_OBJECT_XGONE;
    o->pVTable->Draw(o);
    EXPECT_TRUE(gfx_.calls().empty());
    engine_->DrawMask = 0;
    o->pVTable->Draw(o);
    o->pVTable->Release(o);
    EXPECT_EQ(gfx_.calls(), (std::vector<std::string>{fakeCall("DrawDisplayCache", (void*)o),
                                                      fakeCall("FreeDisplayCache", (void*)o)}));
    // The record can still be read after Release, so the cleared pointers and count keep later
    // calls from reaching the freed arrays.
    EXPECT_EQ(X(o)->Vertices, nullptr);
    EXPECT_EQ(X(o)->Edges, nullptr);
    EXPECT_EQ(X(o)->VertexCount, 0);
    EXPECT_EQ(o->pVTable->GetVTablePtr(o), o->pVTable);
}

} // namespace
