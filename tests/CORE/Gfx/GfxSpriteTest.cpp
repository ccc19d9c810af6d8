/*
 * Draws single sprites and extruded volumes through the context and checks what they leave behind.
 * Sprites go through DrawDisplayCache, which appends a record to the alpha face list of the
 * context, so tests read the face count and the stored corners, colours and flags. Volumes go
 * through MakeDisplayCache, which hangs vertex buffers for the band and the two caps on the
 * object. The triangulation, the wedge test and the fade calculation are also called directly. The
 * face list, the installed services and the engine pointer are shared state that tests reset or
 * put back.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/GfxSceneServices.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Sprite.h"
#include "CORE/Gfx/Gfx_PS2_XGC.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "CORE/Qen/Qen_XGone.h"
#include "ContextFixture.h"
#include "support/TraceRecorder.h"

namespace {

// A unit square with different colours and texture coordinates at each corner, so a swapped corner
// shows up. The object points at its own data member, so a copy would still refer to the sprite it
// was copied from.
struct SpriteObject {
    sQENOBJECT object{};
    sQENOBJ_SPRITE data{};
    SpriteObject() {
        object.Type = QEN_OBJECT_SPRITE;
        object.pTypeData = &data;
        const float x[4] = {-1, 1, 1, -1}, y[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; ++k) {
            data.x[k] = x[k];
            data.y[k] = y[k];
            data.u[k] = 0.25f * float(k);
            data.v[k] = 1.0f - 0.25f * float(k);
            // The addition carries out of the top byte: 0xFF + 2 wraps to 0x01, so the red values
            // are 0xFF, 0x01, 0x03 and 0x05.
            data.Color[k] = 0xFF804020u + uint32_t(k) * 0x02020202u;
        }
        // Sprite x along world x, sprite y along world z, ten units in front of the eye.
        sMTHMATRIX43& m = data.XForm.Ref;
        m.m[0][0] = 1.0f;
        m.m[1][2] = 1.0f;
        m.m[2][1] = 1.0f;
        m.m[3][1] = 10.0f;
        // The bound is not derived from the matrix, so a test that moves the sprite has to move
        // both.
        data.Bound.WCenter = {0, 10, 0};
        data.Bound.WRadius = 2.0f;
        data.MapSlot = 7;
    }
};

// Gives each test a created context with the camera looking along y. The engine pointer is put
// back in TearDown, so it is restored even when a failed ASSERT leaves a test early.
class SpriteTest : public ContextTest {
protected:
    void SetUp() override {
        ContextTest::SetUp();
        create();
        lookAlongY();
    }
    void TearDown() override {
        qenEngine = savedEngine_;
        ContextTest::TearDown();
    }
    const Def_PS2_ALPHAFACE& face(int i = 0) const { return pPS2Context->AlphaFaces[i]; }
    int64_t faces() const { return pPS2Context->AlphaFaceCount; }
    // Read while the fixture is constructed, before SetUp runs.
    sQENENGINE* savedEngine_ = qenEngine;
};

TEST_F(SpriteTest, PlainSpriteGivesItsFaceByteForByte) {
    SpriteObject s;
    EXPECT_EQ(ctx_.DrawDisplayCache(&s.object), 1);
    ASSERT_EQ(faces(), 1);

    Def_PS2_ALPHAFACE expected;
    // The comparison at the end covers the whole record, padding and unset fields included, so
    // both sides must start from zero bytes.
    std::memset(&expected, 0, sizeof expected);
    const MTH_VECTOR3 corners[4] = {{-1, 10, -1}, {1, 10, -1}, {1, 10, 1}, {-1, 10, 1}};
    // Colours are halved per channel: 0xFF becomes 0x7F and 0x80 becomes 0x40. Red of corner 1 is
    // 0 because its source byte wrapped to 0x01.
    const uint8_t rgba[4][4] = {{0x7F, 0x40, 0x20, 0x10},
                                {0x00, 0x41, 0x21, 0x11},
                                {0x01, 0x42, 0x22, 0x12},
                                {0x02, 0x43, 0x23, 0x13}};
    // Texture coordinates have 8 fraction bits, so 0.25 is stored as 64 and 1.0 as 256.
    const int16_t u[4] = {0, 64, 128, 192}, v[4] = {256, 192, 128, 64};
    for (int k = 0; k < 4; ++k) {
        Def_PS2_ALPHAFACE::Vertex& e = expected.Vertices[k];
        e.Position = corners[k];
        e.R = rgba[k][0], e.G = rgba[k][1], e.B = rgba[k][2], e.A = rgba[k][3];
        e.U = u[k], e.V = v[k];
    }
    expected.Count = 4;
    expected.MapSlot = 7;
    const Def_PS2_ALPHAFACE& got = face();
    // Positions are compared one by one first, since a failing memcmp would not tell which corner
    // is off.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(got.Vertices[k].Position.x, expected.Vertices[k].Position.x) << k;
        EXPECT_EQ(got.Vertices[k].Position.y, expected.Vertices[k].Position.y) << k;
        EXPECT_EQ(got.Vertices[k].Position.z, expected.Vertices[k].Position.z) << k;
    }
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

// Sprite flags are translated, not copied: 0x0010 gives face flag 0x0001 and 0x8000 gives 0x0010,
// while 0x0100 comes from the object. 0x0200 draws at depth 0 but not at depth 1, and 0x4000 drops
// the sprite when its back faces the eye.
TEST_F(SpriteTest, FlagCasesSetTheFaceFlagsOrDrawNothing) {
    const struct {
        uint16_t flags;
        uint32_t objectFlags;
        int depth;
        bool mirrored; // corners in the other turning sense: the back faces the eye
        int drawn;
        uint16_t faceFlags;
    } cases[] = {
        {0, 0, 0, false, 1, 0},
        {0x0010, 0, 0, false, 1, 0x0001},
        {0x8000, 0, 0, false, 1, 0x0010},
        {0, 0x0100, 0, false, 1, 0x0100},
        {0x8010, 0x0101, 0, false, 1, 0x0111},
        {0x0002, 0, 0, false, 1, 0},
        {0x0200, 0, 0, false, 1, 0},
        {0x0200, 0, 1, false, 0, 0},
        {0, 0, 1, false, 1, 0},
        {0x4000, 0, 0, false, 1, 0},
        {0x4000, 0, 0, true, 0, 0},
        {0, 0, 0, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.objectFlags << " "
                                        << c.depth << " " << c.mirrored);
        // Starts the list again, so the count belongs to this case and face() reads its record at
        // index 0.
        pPS2Context->AlphaFaceCount = 0;
        SpriteObject s;
        s.data.Flags = c.flags;
        s.object.Flags = c.objectFlags;
        if (c.mirrored) {
            // Swapping x within each pair reverses the turning sense while the square covers the
            // same area.
            std::swap(s.data.x[0], s.data.x[1]);
            std::swap(s.data.x[2], s.data.x[3]);
        }
        ctx_.ISP_SetCurrentDepth(c.depth);
        ctx_.DrawDisplayCache(&s.object);
        EXPECT_EQ(faces(), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(face().Flags, c.faceFlags);
        }
    }
}

// Drawing writes the turned axes back into the sprite's own matrix, which is what rows reads. Flag
// 0x0080 takes the axis from the first row and 0x0100 from the second; the computed side vector
// goes into the other of the two.
TEST_F(SpriteTest, CylindricalSpritesTurnAboutTheirAxisUnlessItPointsAtTheEye) {
    auto rows = [](const sQENOBJ_SPRITE& d) {
        std::vector<float> r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.push_back(d.XForm.Ref.m[i][j]);
        return r;
    };
    SpriteObject first;
    first.data.Flags = 0x0080;
    // The axis (0, 0, 2) is first scaled to length 1. Crossed with the view direction (0, 1, 0) it
    // gives the side (-1, 0, 0), and side x axis is (0, 1, 0).
    first.data.XForm.Ref.m[0][0] = 0, first.data.XForm.Ref.m[0][2] = 2; // axis up, not unit
    ctx_.DrawDisplayCache(&first.object);
    EXPECT_EQ(faces(), 1);
    // (axis, side, side x axis) with side = axis x view direction.
    EXPECT_EQ(rows(first.data), (std::vector<float>{0, 0, 1, -1, 0, 0, 0, 1, 0}));

    SpriteObject second;
    second.data.Flags = 0x0100; // its second row is already the up axis
    ctx_.DrawDisplayCache(&second.object);
    EXPECT_EQ(faces(), 2);
    EXPECT_EQ(rows(second.data), (std::vector<float>{-1, 0, 0, 0, 0, 1, 0, 1, 0}));

    SpriteObject facing;
    facing.data.Flags = 0x0080;
    // The axis is parallel to the view direction, so their cross product is zero and there is no
    // side to turn to; the count stays at 2.
    facing.data.XForm.Ref.m[0][0] = 0, facing.data.XForm.Ref.m[0][1] = 1; // axis at the eye
    ctx_.DrawDisplayCache(&facing.object);
    EXPECT_EQ(faces(), 2);
}

TEST_F(SpriteTest, ViewAlignedSpriteLiesInTheCameraPlaneWithItsOwnCoordinates) {
    SpriteObject s;
    s.data.Flags = 0x0004;
    s.data.XForm.Ref.m[1][2] = 0, s.data.XForm.Ref.m[1][1] = 1; // rows: view x and view y
    ctx_.DrawDisplayCache(&s.object);
    ASSERT_EQ(faces(), 1);
    const sMTHMATRIX44& view = pPS2Context->View;
    for (int k = 0; k < 4; ++k) {
        const MTH_VECTOR3& p = face().Vertices[k].Position;
        float v[3];
        // Points are row vectors, so each view coordinate uses a column of the matrix plus the
        // translation in row 3.
        for (int c = 0; c < 3; ++c)
            v[c] = p.x * view.m[0][c] + p.y * view.m[1][c] + p.z * view.m[2][c] + view.m[3][c];
        // The sprite centre is (0, 10, 0), so only row 1 and the translation contribute.
        const float centreX = 10.0f * view.m[1][0] + view.m[3][0];
        const float centreY = 10.0f * view.m[1][1] + view.m[3][1];
        EXPECT_NEAR(v[0], centreX + s.data.x[k], 1e-4f) << k;
        EXPECT_NEAR(v[1], centreY + s.data.y[k], 1e-4f) << k;
        EXPECT_NEAR(v[2], 10.0f, 1e-4f) << k;
        EXPECT_EQ(face().Vertices[k].U, int16_t(64 * k)) << k;
        // Red after halving is 0x7F, 0, 1, 2, because the source byte wraps from the second corner
        // on.
        EXPECT_EQ(face().Vertices[k].R, k ? k - 1 : 0x7F) << k;
    }
}

// Each condition is lifted again before the next is tried, as a leftover one would hide whether
// the next has any effect.
TEST_F(SpriteTest, ObjectsThatDrawNothing) {
    auto engine = std::make_unique<sQENENGINE>();
    SpriteObject s;
    for (uint32_t surface : {3u, 4u}) {
        // The extra 0x100 means that the surface number has to be picked out of the word, not
        // compared with the word as a whole.
        s.object.LevelFileWord = 0x100 | surface;
        EXPECT_EQ(ctx_.DrawDisplayCache(&s.object), 0) << surface;
    }
    s.object.LevelFileWord = 0;
    qenEngine = engine.get();
    engine->DrawMask = 4;
    ctx_.DrawDisplayCache(&s.object);
    qenEngine = savedEngine_;
    EXPECT_EQ(faces(), 0);

    // With a full list the sprite must be dropped and the count stay at the limit.
    pPS2Context->AlphaFaceCount = kGfxAlphaFaces;
    ctx_.DrawDisplayCache(&s.object);
    EXPECT_EQ(faces(), kGfxAlphaFaces);
    pPS2Context->AlphaFaceCount = 0;

    SpriteObject behind;
    behind.data.XForm.Ref.m[3][1] = -10.0f;
    behind.data.Bound.WCenter = {0, -10, 0};
    ctx_.DrawDisplayCache(&behind.object);
    EXPECT_EQ(faces(), 0);

    TraceRecorder trace;
    sQENOBJECT mesh{}, other{};
    // A mesh is passed over without a message here, while an object type that is not handled logs
    // an error.
    mesh.Type = QEN_OBJECT_MESH;
    other.Type = 2;
    ctx_.DrawDisplayCache(&mesh);
    EXPECT_EQ(trace.count("UNSUPPORTED_OBJECT_TYPE"), 0);
    ctx_.DrawDisplayCache(&other);
    EXPECT_EQ(trace.count("Error : cGFXCONTEXT_PS2::DrawDisplayCache(UNSUPPORTED_OBJECT_TYPE)"), 1);
}

TEST_F(SpriteTest, SmallSpritesFadeBetweenTheLimits) {
    SpriteObject s;
    // Shrunk to a tenth so that the sprite stays below the size limit of 1.0 and can fade. The
    // alpha byte 0x80 is halved to 0x40, the value without fading.
    for (int k = 0; k < 4; ++k) {
        s.data.x[k] *= 0.1f, s.data.y[k] *= 0.1f;
        s.data.Color[k] = 0xFFFFFF80u;
    }
    const struct {
        float nearLimit, farLimit, size;
        float distance;
        uint8_t alpha;
    } cases[] = {
        {5.0f, 15.0f, 1.0f, 10.0f, 0x20}, // half way: half the alpha
        {5.0f, 15.0f, 0.1f, 0.1f, 0x40},  // wider than the size limit: no fade
        {11.0f, 15.0f, 1.0f, 10.0f, 0x40},
    };
    // The fade factor is (far - distance) / (far - near): (15 - 10) / (15 - 5) = 0.5 turns 0x40
    // into 0x20. In the last case the distance of 10 is still short of the near limit of 11, so
    // alpha stays whole.
    for (const auto& c : cases) {
        Def_PS2_ALPHAFACE record{};
        MTH_VECTOR3 corners[4];
        float depth = 0, distance = 0;
        _PS2ASMDrawSprite_FastCalc(&s.data, &record, &s.data.XForm.Ref, &pPS2Context->View, corners,
                                   &depth, &distance, 256.0f, c.nearLimit, c.farLimit, c.size);
        EXPECT_FLOAT_EQ(depth, 10.0f);
        EXPECT_FLOAT_EQ(distance, c.distance);
        EXPECT_EQ(record.Vertices[2].A, c.alpha) << c.nearLimit << " " << c.size;
        EXPECT_EQ(corners[2].z, record.Vertices[2].Position.z);
    }
}

// Notes the vertex count of each request and computes nothing, so the map info stays as the test
// set it.
class RecordKandL : public cGFXSCENESERVICES {
public:
    std::vector<int> counts;
    void CalculateKandL(PS2_MAPSLOT*, SVertex3*, SUV*, int count, float, float, float) override {
        counts.push_back(count);
    }
};

TEST_F(SpriteTest, TextureLevelOfDetailIsMeasuredUntilSet) {
    RecordKandL services;
    // The services object is local, so the previous one must be installed again before the test
    // ends.
    cGFXSCENESERVICES* previous = gfxSceneServicesInstall(&services);
    PS2_MAPINFO info{};
    // Slot 7 is the one SpriteObject draws with.
    PS2_MAPSLOT& slot = pPS2Context->MapSlots[7];
    slot.info = &info;
    slot.texture = reinterpret_cast<CPS2_Texture*>(&info); // only looked at, never used
    SpriteObject s;
    ctx_.DrawDisplayCache(&s.object);
    // Once this flag is set the second draw must not measure again, which leaves a single request
    // with 3 vertices.
    info.Flags = MAPINFO_LOD_SET;
    ctx_.DrawDisplayCache(&s.object);
    // The slot pointed at a local variable, so it is emptied before the context is torn down.
    slot.info = nullptr;
    slot.texture = nullptr;
    gfxSceneServicesInstall(previous);
    EXPECT_EQ(services.counts, std::vector<int>{3});
}

TEST_F(SpriteTest, ContextOwnsAnEmptyGeometryCacheAndGivesItBack) {
    const cXGC* cache = pPS2Context->pGeometryCache;
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->pPool, nullptr);
    EXPECT_EQ(cache->pData, nullptr);
    EXPECT_EQ(cache->Capacity, 0u);
    const int used = memxGetUsedMem(&pool_);
    // Create and Destroy must balance: the pool's use rises and then returns to exactly the
    // earlier figure.
    cXGC* other = cXGC::Create(&pool_);
    ASSERT_NE(other, nullptr);
    EXPECT_GT(memxGetUsedMem(&pool_), used);
    cXGC::Destroy(other);
    EXPECT_EQ(memxGetUsedMem(&pool_), used);
}

// Extruded volumes.
struct Volume {
    sQENOBJECT object{};
    sQENOBJ_XGONE data{};
    std::vector<sXGVertex> points;
    std::vector<sXGEdge> edges;
    // There is one edge per point. Members are initialised in order of declaration, so points must
    // stay ahead of edges, whose size comes from it.
    explicit Volume(std::vector<sXGVertex> p) : points(std::move(p)), edges(points.size()) {
        object.Type = QEN_OBJECT_XGONE;
        object.pTypeData = &data;
        // The data refers to the storage of the two vectors, so they must not be resized
        // afterwards.
        data.Vertices = points.data();
        data.Edges = edges.data();
        data.VertexCount = int8_t(points.size());
        data.Height = 3.0f;
        data.XForm.Ref.m[0][0] = data.XForm.Ref.m[1][1] = data.XForm.Ref.m[2][2] = 1.0f;
        data.Bound.WCenter = {0, 10, 0};
        data.Bound.WRadius = 5.0f;
    }
    // Null until MakeDisplayCache has run, and again after freedc_xgone.
    sXGONEDC* dc() const { return static_cast<sXGONEDC*>(data.DCData); }
};

// A buffer without a header counts as empty, which is how a volume without caps gives 0.
int vertices(const CVertexBuffer& b) {
    return b.Header() ? b.Header()->VertexCount : 0;
}

const std::vector<sXGVertex> kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};

TEST_F(SpriteTest, VolumeCountsFollowItsEdgesAndCaps) {
    const struct {
        std::vector<sXGVertex> points;
        int openEdge; // -1: none
        uint8_t bottomOpen, topOpen;
        int band, bottom, top;
    } cases[] = {
        {kSquare, -1, 0, 0, 24, 6, 6},          {kSquare, 2, 0, 0, 18, 6, 6},
        {kSquare, -1, 1, 0, 24, 0, 6},          {kSquare, -1, 0, 1, 24, 6, 0},
        {{{0, 0}, {1, 0}}, -1, 0, 0, 12, 0, 0}, // two points: a band, no caps
        {{{0, 0}}, -1, 0, 0, 6, 0, 0},
    };
    // Each closed edge adds two triangles, 6 indices, to the band, and each closed cap of n points
    // adds 3 * (n - 2). The square therefore gives 24 + 6 + 6, and one open edge takes the band
    // down to 18.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.size() << " " << c.openEdge);
        Volume v(c.points);
        if (c.openEdge >= 0)
            v.edges[size_t(c.openEdge)].EdgeFlags = XG_EDGE_OPEN;
        v.data.Infos.SideOpen[0] = c.bottomOpen;
        v.data.Infos.SideOpen[1] = c.topOpen;
        ctx_.MakeDisplayCache(&v.object);
        ASSERT_NE(v.dc(), nullptr);
        EXPECT_EQ(v.dc()->BandIndices, c.band);
        EXPECT_EQ(v.dc()->BottomIndices, c.bottom);
        EXPECT_EQ(v.dc()->TopIndices, c.top);
        EXPECT_EQ(v.dc()->TotalIndices, c.band + c.bottom + c.top);
        EXPECT_EQ(vertices(v.dc()->Band), c.band);
        EXPECT_EQ(vertices(v.dc()->Bottom), c.bottom);
        EXPECT_EQ(vertices(v.dc()->Top), c.top);
        // Frees the buffers while the volume still exists, as it holds the only pointer to them
        // used here.
        freedc_xgone(&v.data, &pool_);
        EXPECT_EQ(v.data.DCData, nullptr);
    }
}

TEST_F(SpriteTest, BandCornersCarryTheirColoursAndCoordinates) {
    Volume v(kSquare);
    sXGEdge& e = v.edges[0];
    // The channels are 5 bits wide, starting at bits 11, 6 and 1. They come out multiplied by four
    // in the low three bytes under an alpha of 0x80: 31 becomes 0x7C, and 1, 2, 3 become 0x04,
    // 0x08, 0x0C.
    const uint16_t colours[4] = {uint16_t(31 << 11), uint16_t(31 << 6), uint16_t(31 << 1),
                                 uint16_t(1 << 11 | 2 << 6 | 3 << 1)};
    for (int c = 0; c < 4; ++c) {
        e.BandColor[c] = colours[c];
        e.BandU[c] = int16_t(256 * c); // quarters
        e.BandV[c] = int16_t(-256);
    }
    ctx_.MakeDisplayCache(&v.object);
    const CVertexBuffer& band = v.dc()->Band;
    // First face: corners 0, 3, 2 of edge 0.
    const int corner[3] = {0, 3, 2};
    // Corner 0 is the edge's first point at the height of 3; corners 3 and 2 are its second point
    // at the bottom and at the top.
    const SVertex3 positions[3] = {{0, 0, 3}, {2, 0, 0}, {2, 0, 3}};
    const uint32_t words[4] = {0x8000007Cu, 0x80007C00u, 0x807C0000u, 0x800C0804u};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(band.pPositions[i].x, positions[i].x) << i;
        EXPECT_EQ(band.pPositions[i].y, positions[i].y) << i;
        EXPECT_EQ(band.pPositions[i].z, positions[i].z) << i;
        EXPECT_EQ(band.pColours[i], words[corner[i]]) << i;
        EXPECT_EQ(band.pUVs[i].u, int16_t(64 * corner[i])) << i; // 8 fraction bits
        EXPECT_EQ(band.pUVs[i].v, -64) << i;
    }
    EXPECT_EQ(band.Header()->RenderFlags & VB_OPTIMISED, VB_OPTIMISED);
}

// Signed area of a triangle of the outline.
float area(const std::vector<sXGVertex>& p, int a, int b, int c) {
    // Half the cross product of the sides ab and ac: positive when a, b, c turn anticlockwise with
    // y up.
    return 0.5f * ((p[b].x - p[a].x) * (p[c].y - p[a].y) - (p[b].y - p[a].y) * (p[c].x - p[a].x));
}

TEST_F(SpriteTest, ConcaveOutlineIsTriangulatedInsideItself) {
    // An arrow head whose notch at (2, 1) lies in the wedge of the long ear, and an L.
    const std::vector<sXGVertex> arrow = {{0, 0}, {4, 1}, {0, 2}, {2, 1}};
    const std::vector<sXGVertex> ell = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
    // The areas are 2 for the arrow and 3 + 2 = 5 for the L. Cutting the arrow straight across its
    // notch, from (0, 0) to (4, 1) to (0, 2), would give a triangle of area 4, more than the whole
    // outline.
    for (const auto& [points, total] : {std::pair{arrow, 2.0f}, std::pair{ell, 5.0f}}) {
        Volume v(points);
        for (int winding : {0, 1}) {
            uint16_t out[3 * XG_MAX_VERTICES];
            const int n = Rebuild(&v.data, out, winding);
            ASSERT_EQ(n, 3 * (int(points.size()) - 2));
            float sum = 0;
            for (int t = 0; t < n; t += 3) {
                const float a = area(points, out[t], out[t + 1], out[t + 2]);
                // Winding 0 keeps the outline's turning sense, 1 reverses it.
                EXPECT_GT(winding ? -a : a, 0.0f) << t;
                // With every triangle turning the same way, a sum equal to the outline's area
                // rules out overlaps and triangles outside it.
                sum += std::fabs(a);
            }
            EXPECT_FLOAT_EQ(sum, total) << winding;
        }
    }
    // Two points enclose nothing, so no indices are produced.
    Volume two({{0, 0}, {1, 0}});
    uint16_t out[3];
    EXPECT_EQ(Rebuild(&two.data, out, 0), 0);
}

TEST_F(SpriteTest, WedgeTestLeavesTheFarEdgeOpen) {
    const struct {
        float qx, qy;
        bool inside;
    } cases[] = {
        {0.2f, 0.2f, true},   {5.0f, 5.0f, true}, // beyond the edge b c: still in the angle
        {-1.0f, 0.5f, false}, {0.5f, -1.0f, false}, {1.0f, 0.0f, true}, // on a side
    };
    for (const auto& c : cases) {
        // The wedge has its tip at (0, 0) and sides through (1, 0) and (0, 1). Only the two sides
        // bound it, and a point lying on one, such as (1, 0), counts as inside.
        EXPECT_EQ(_checkptinto(0, 0, 1, 0, 0, 1, c.qx, c.qy), c.inside) << c.qx << " " << c.qy;
    }
}

} // namespace
