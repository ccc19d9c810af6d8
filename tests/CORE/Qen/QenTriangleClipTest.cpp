// Triangle clipping through the depth buffer along the far edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "WorldCollisionFixture.h"
#include "support/TraceRecorder.h"

namespace {

// Clips a triangle against the walls of a small built world and checks the pieces that remain.
// Each test builds and installs its world first, then runs the clipper, which hands over its
// pieces one by one through a callback that stores them in a shared list. Pieces are sorted before
// they are compared, so the tests do not depend on the order of the calls.
struct Piece {
    MTH_VECTOR3 a, p0, p1;
    uint32_t value;
};
// The callback is a plain function with no context besides the passed value, so the pieces go
// through a global. It must be emptied before each clip, or pieces of an earlier run would be
// counted again.
std::vector<Piece> gPieces;

void Record(MTH_VECTOR3& a, MTH_VECTOR3& p0, MTH_VECTOR3& p1, uint32_t value) {
    gPieces.push_back({a, p0, p1, value});
}

class TriangleClipTest : public WorldCollisionTest {
protected:
    // Apex at the origin, far edge from (10, -10, 0) to (10, 10, 0): u runs with y.
    std::vector<Piece> Clip() {
        gPieces.clear();
        MTH_VECTOR3 a{0, 0, 0}, v1{10, -10, 0}, v2{10, 10, 0};
        qenISP_ClipTriangle(a, v1, v2, Record, 77);
        std::vector<Piece> out = gPieces;
        std::sort(out.begin(), out.end(),
                  [](const Piece& l, const Piece& r) { return l.p0.y / l.p0.x < r.p0.y / r.p0.x; });
        return out;
    }
    // A wall across the triangle at x = at between y0 and y1, open toward the apex.
    static void Wall(WorldBuilder& w, float at, float y0, float y1, int solid = +1) {
        // The x entries stay 0 because the position on the face's own axis is passed separately.
        const float mn[3] = {0, y0, -1}, mx[3] = {0, y1, 1};
        w.AxisFace(0, at, solid, mn, mx);
    }
};

TEST_F(TriangleClipTest, NothingInTheWayGivesTheWholeTriangle) {
    WorldBuilder w;
    Wall(w, 20, -30, 30); // beyond the far edge
    Install(w);
    std::vector<Piece> pieces = Clip();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_V3(pieces[0].a, 0, 0, 0);
    EXPECT_V3(pieces[0].p0, 10, -10, 0);
    EXPECT_V3(pieces[0].p1, 10, 10, 0);
    EXPECT_EQ(pieces[0].value, 77u);
}

TEST_F(TriangleClipTest, WallAcrossTheWholeTriangle) {
    WorldBuilder w;
    Wall(w, 5, -20, 20);
    Install(w);
    std::vector<Piece> pieces = Clip();
    ASSERT_EQ(pieces.size(), 1u);
    // Depth 5 / 10 = 0.5 scales both far corners toward the apex: (10, -10) becomes (5, -5).
    EXPECT_V3(pieces[0].p0, 5, -5, 0);
    EXPECT_V3(pieces[0].p1, 5, 5, 0);
}

TEST_F(TriangleClipTest, ApexOnTheSolidSideDoesNotClip) {
    WorldBuilder w;
    Wall(w, 5, -20, 20, -1);
    Install(w);
    std::vector<Piece> pieces = Clip();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_V3(pieces[0].p1, 10, 10, 0);
}

TEST_F(TriangleClipTest, NearWallOccludesPartOfAFartherOne) {
    WorldBuilder w;
    Wall(w, 5, -2, 2);   // u 0.3..0.7 at depth 0.5
    Wall(w, 8, -20, 20); // everything at depth 0.8
    Install(w);
    std::vector<Piece> pieces = Clip();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_V3(pieces[0].p0, 8, -8, 0);
    // The near wall ends at u 0.3; at x = 8 the triangle spans y from -8 to 8, so that is -8 + 0.3
    // * 16 = -3.2.
    EXPECT_V3(pieces[0].p1, 8, -3.2f, 0);
    EXPECT_V3(pieces[1].p0, 5, -2, 0);
    EXPECT_V3(pieces[1].p1, 5, 2, 0);
    EXPECT_V3(pieces[2].p0, 8, 3.2f, 0);
    EXPECT_V3(pieces[2].p1, 8, 8, 0);
}

TEST_F(TriangleClipTest, PartialWallSplitsTheFarEdge) {
    WorldBuilder w;
    Wall(w, 5, -2, 2);
    Install(w);
    std::vector<Piece> pieces = Clip();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_V3(pieces[0].p0, 10, -10, 0);
    // The gap beside the wall keeps the full depth, so u 0.3 falls at -10 + 0.3 * 20 = -4 on the
    // far edge.
    EXPECT_V3(pieces[0].p1, 10, -4, 0);
    EXPECT_V3(pieces[1].p0, 5, -2, 0);
    EXPECT_V3(pieces[2].p0, 10, 4, 0);
    EXPECT_V3(pieces[2].p1, 10, 10, 0);
}

TEST_F(TriangleClipTest, EdgeOnFaceSplitsWithoutChangingDepth) {
    WorldBuilder w;
    const float mn[3] = {5, 0, -1}, mx[3] = {20, 0, 1};
    // Seen from the apex this face is a single line at u 0.5, so it covers no width: the far edge
    // is cut at y = 0 and both halves stay at x = 10.
    w.AxisFace(1, 0, +1, mn, mx); // the plane y = 0 holds the apex
    Install(w);
    std::vector<Piece> pieces = Clip();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_V3(pieces[0].p0, 10, -10, 0);
    EXPECT_V3(pieces[0].p1, 10, 0, 0);
    EXPECT_V3(pieces[1].p0, 10, 0, 0);
    EXPECT_V3(pieces[1].p1, 10, 10, 0);
}

// An oblique wall x + y = 8 crosses the apex's edge toward v2 at (4, 4) and the far edge at
// y = -2; the triangle lies flat or is tilted up toward its far edge (z = lift * x / 10).
TEST_F(TriangleClipTest, ObliqueWallAcrossAFlatOrTiltedTriangle) {
    for (float lift : {0.0f, 5.0f}) {
        SCOPED_TRACE(lift);
        WorldBuilder w;
        const float n[3] = {1, 1, 0};
        w.Face(n, -8, 3, {-20, -10, 20, -10, 20, 10, -20, 10});
        Install(w);
        gPieces.clear();
        MTH_VECTOR3 a{0, 0, 0}, v1{10, -10, lift}, v2{10, 10, lift};
        qenISP_ClipTriangle(a, v1, v2, Record, 5);
        // Clip is not used as the corners vary with the lift; the start points differ in y here,
        // so y alone gives the order.
        std::vector<Piece> pieces = gPieces;
        std::sort(pieces.begin(), pieces.end(),
                  [](const Piece& l, const Piece& r) { return l.p0.y < r.p0.y; });
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_V3(pieces[0].p0, 10, -10, lift);
        EXPECT_V3(pieces[0].p1, 10, -2, lift);
        EXPECT_V3(pieces[1].p0, 10, -2, lift);
        // The crossing lies at 8 / 20 = 0.4 of the way from the apex to v2, and the height shrinks
        // by the same share: 2 for a lift of 5.
        EXPECT_V3(pieces[1].p1, 4, 4, lift * 0.4f);
    }
}

TEST_F(TriangleClipTest, FlatTriangleReturnsWithoutNaN) {
    WorldBuilder w;
    Wall(w, 5, -20, 20);
    Install(w);
    gPieces.clear();
    // Both far corners coincide, so the triangle has no area and its cross product is zero;
    // normalising that would give NaN.
    MTH_VECTOR3 a{0, 0, 0}, v1{10, 0, 0}, v2{10, 0, 0};
    qenISP_ClipTriangle(a, v1, v2, Record, 0);
    ASSERT_EQ(gPieces.size(), 1u);
    EXPECT_FALSE(std::isnan(gPieces[0].p0.x) || std::isnan(gPieces[0].p1.x));
}

TEST_F(TriangleClipTest, FullIntervalListDropsFurtherPieces) {
    WorldBuilder w;
    for (int i = 0; i < 150; ++i) {
        // The walls run from y = -4.5 to about 4.46, inside the -5..5 that the triangle spans at x
        // = 5, with gaps of 0.04 between them. Uncapped, 150 walls and 151 gaps would make 301
        // pieces, well over the 256 expected.
        float y = -4.5f + 0.06f * float(i);
        Wall(w, 5, y, y + 0.02f);
    }
    Install(w);
    TraceRecorder trace;
    std::vector<Piece> pieces = Clip();
    EXPECT_EQ(pieces.size(), 256u);
    EXPECT_TRUE(trace.contains("Clip intervals full"));
}

} // namespace
