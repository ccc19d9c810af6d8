// The level map: binding to the script's map data, revealing, the floors and segments drawn,
// the behaviours and the player's marker, the script's signs, and the primitives behaviours
// draw with.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "LevelMapFixture.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;

// A behaviour on the draw-in-map list that keeps the band it is given.
class MapMarkBhv : public ZVBhv_Basic {
public:
    explicit MapMarkBhv(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(MapMarkBhv)); }
    void DrawInMap(ZVLevelMap*, float base, float floor) override {
        bands.push_back({base, floor});
    }
    std::vector<std::pair<float, float>> bands;
};

sQENZVCLASS MakeMapMarkClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = [](sQENOBJECT* o) { return bhvCreate<MapMarkBhv>(o); };
    for (uint8_t& b : c.ClassId) {
        b = 0x6d;
    }
    c.pName = "TestMapMark";
    c.TypeMask = 0xffffffff;
    return c;
}
sQENZVCLASS MapMarkBhv::UCID = MakeMapMarkClass();

constexpr uint32_t kWhite = 0xFFFFFFFFu;

class LevelMapTest : public LevelMapFixture {
protected:
    // The full map at zoom 1 in (0, 0, 200, 100): world (x, y) lands at (100 + x, 50 + y).
    void DrawFull(float alpha = 1.0f, float height = 0.0f) {
        map_->Zoom = 1.0f;
        Rect(0, 0, 200, 100);
        gfx_.Clear();
        map_->Draw(height, {0, 0, 0}, 0.0f, LEVELMAP_DRAW_FULL, alpha);
    }
    void Rect(int l, int t, int r, int b) {
        map_->ClipLeft = l;
        map_->ClipTop = t;
        map_->ClipRight = r;
        map_->ClipBottom = b;
    }
    // A zone over everything from -50 to 50, reached: the band stays -50..50, half-height 50.
    ZVBhv_CheckPoint* Everywhere(float zoom = 1.0f) {
        return Volume(100, -1000, -1000, 1000, 1000, -50, 100, true, CHECKPOINT_REVEALMAP, zoom);
    }
    int Markers() const {
        int n = 0;
        for (const auto& s : gfx_.sprites) {
            n += s.region == ZVBHV_GM_FXMAP_LEVELMAPSIGN_PLAYER;
        }
        return n;
    }
    MapMarkBhv* Mark(const MTH_VECTOR3& at) {
        auto* b = Attach<MapMarkBhv>(Object(2, at), MapMarkBhv::UCID);
        b->RegisterDrawInMap();
        return b;
    }
};

// --- Binding ---------------------------------------------------------------------------------

TEST_F(LevelMapTest, TheMapBindsOnlyToCompleteDataInScriptMemory) {
    struct Case {
        const char* name;
        std::string leftOut;
        int32_t levelCount, vertexCount;
        bool bound;
    } cases[] = {
        {"complete", "", -1, -1, true},
        {"no floors", "LEVELMAP_LEVEL", -1, -1, false},
        {"no segments", "LEVELMAP_SEGMENT", -1, -1, false},
        {"no vertices", "LEVELMAP_VERTEX", -1, -1, false},
        {"no segment lists", "LEVELMAP_SEGMENTIDX", -1, -1, false},
        {"floors past memory", "", 0x08000000, -1, false},
        {"vertices past memory", "", -1, 0x08000000, false},
        {"negative counts", "", -5, -7, true},
    };
    for (const Case& c : cases) {
        LevelMapData d;
        d.vertex(0, 0, 0, true);
        d.vertex(10, 0, 0, true);
        d.floor(0, {d.segment(0, 1)});
        d.leftOut = c.leftOut;
        d.levelCount = c.levelCount;
        d.vertexCount = c.vertexCount;
        TraceRecorder traces;
        Load(d);
        EXPECT_EQ(map_->pHeader != nullptr, c.bound) << c.name;
        EXPECT_EQ(traces.count("ZVLevelMap"), c.bound ? 0 : 1) << c.name;
        EXPECT_EQ(map_->BandBottom, -50.0f);
        EXPECT_EQ(map_->BandTop, 50.0f);
        EXPECT_EQ(map_->HalfHeight, 50.0f);
        // Initialise leaves zoom 1.0 (the game manager then writes 2.0).
        map_->Initialise();
        EXPECT_EQ(map_->Zoom, 1.0f) << c.name;
        if (c.bound) {
            // Visibility starts hidden; the header's address words stay the script's.
            if (c.vertexCount == -1) {
                EXPECT_EQ(Vertex(0).Revealed, 0) << c.name;
            }
            const auto* h = reinterpret_cast<const LEVELMAP_HEADER*>(Data(offset().header));
            EXPECT_EQ(h->Level | h->Segment | h->Vertex | h->SegmentIdx, 0u) << c.name;
        } else {
            // An empty map touches no graphics state.
            gfx_.Clear();
            map_->Draw(0, {0, 0, 0}, 0, 0, 1.0f);
            EXPECT_TRUE(gfx_.calls().empty()) << c.name;
        }
    }
    // A level without map data: nothing at all, and no trace.
    rig_.reset();
    qenVSSvc_SetLevel({});
    TraceRecorder traces;
    map_->Initialise();
    EXPECT_EQ(map_->pHeader, nullptr);
    EXPECT_EQ(traces.count("ZVLevelMap"), 0);
}

TEST_F(LevelMapTest, RevealingByBoxAndByCallbackTouchesOnlyHiddenVertices) {
    LevelMapData d;
    d.vertex(0, 0, 0);
    d.vertex(5, 5, 5);
    d.vertex(5, 5, 6);
    d.vertex(-1, 0, 0);
    Load(d);
    map_->ShowVertexsBox({0, 0, 0}, {5, 5, 5});
    EXPECT_EQ(Vertex(0).Revealed + Vertex(1).Revealed, 2);
    EXPECT_EQ(Vertex(2).Revealed + Vertex(3).Revealed, 0);
    std::vector<float> asked;
    struct Seen {
        std::vector<float>* xs;
    } seen{&asked};
    map_->ShowVertexsCB(
        [](void* user, const MTH_VECTOR3& p) {
            static_cast<Seen*>(user)->xs->push_back(p.z);
            return p.z > 5.5f ? 1 : 0;
        },
        &seen);
    EXPECT_EQ(asked, (std::vector<float>{6.0f, 0.0f}));
    EXPECT_EQ(Vertex(2).Revealed, 1);
    EXPECT_EQ(Vertex(3).Revealed, 0);
    map_->ZoneZoom = 3.0f;
    map_->ResetVisibility();
    EXPECT_EQ(Vertex(0).Revealed + Vertex(1).Revealed + Vertex(2).Revealed, 0);
    EXPECT_EQ(map_->ZoneZoom, 1.0f);
}

// --- Transform and region codes --------------------------------------------------------------

TEST_F(LevelMapTest, TheTransformCentresTurnsAndScalesButIgnoresHeight) {
    struct Case {
        float angle;
        MTH_VECTOR3 world;
        float x, y;
    } cases[] = {
        {0.0f, {13, 20, 0}, 306, 200},   // +x right
        {0.0f, {10, 23, 0}, 300, 206},   // +y down
        {0.0f, {10, 20, 500}, 300, 200}, // height moves nothing
        // A quarter turn: x' = -y, y' = x.
        {float(M_PI) / 2, {13, 20, 0}, 300, 206},
        {float(M_PI) / 2, {10, 23, -40}, 294, 200},
    };
    for (const Case& c : cases) {
        map_->BuildTrsMatrix(map_->Matrix, {10, 20, 7}, {300, 200, 0}, 2.0f, c.angle);
        const MTH_VECTOR3 p = map_->MapPoint(c.world);
        EXPECT_NEAR(p.x, c.x, 1e-3f) << c.angle << " " << c.world.x;
        EXPECT_NEAR(p.y, c.y, 1e-3f) << c.angle << " " << c.world.y;
        EXPECT_EQ(p.z, 0.0f);
    }
}

TEST_F(LevelMapTest, RegionCodesAndTheVisibilityTable) {
    Rect(10, 20, 110, 70);
    struct Case {
        float x, y;
        int code;
    } cases[] = {
        {50, 40, 0},  {10, 20, 0},  {110, 70, 0}, {9.9f, 40, 1}, {9, 71, 2}, {50, 70.1f, 3},
        {111, 71, 4}, {111, 40, 5}, {111, 19, 6}, {50, 19, 7},   {9, 19, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(map_->MakCode({c.x, c.y, 0}), c.code) << c.x << "," << c.y;
    }
    // The sides each code lies beyond: left 1, right 2, above 4, below 8.
    const int sides[9] = {0, 1, 1 | 8, 8, 2 | 8, 2, 2 | 4, 4, 1 | 4};
    for (int a = 0; a < 9; ++a) {
        for (int b = 0; b < 9; ++b) {
            EXPECT_EQ(ZVLevelMap::ChkVisible(a, b), (sides[a] & sides[b]) ? 0 : 1) << a << "," << b;
        }
    }
}

// --- Segments --------------------------------------------------------------------------------

TEST_F(LevelMapTest, ARevealedVertexFadesFromWhiteToHalfYellowOverAHalfHeight) {
    struct Case {
        float zoneHeight; // of the zone the player stands in
        float z;          // of the revealed end; the other end is hidden
        uint32_t colour;
    } cases[] = {
        {100, -10, kWhite},     {100, 0, kWhite},       {100, 25, 0xFFFF7FBFu},
        {100, 50, 0xFFFF0080u}, {100, 80, 0xFFFF0080u}, {0, 10, 0xFFFF0080u},
        {0, 0, kWhite},
    };
    for (const Case& c : cases) {
        LevelMapData d;
        const int32_t revealed = d.vertex(-10, 0, c.z);
        d.floor(0, {d.segment(revealed, d.vertex(10, 0, 0))});
        Load(d);
        Vertex(0).Revealed = 1;
        ZVBhv_CheckPoint::pFirstCheckPoint = nullptr;
        const float bottom = c.zoneHeight > 0 ? -50.0f : 0.0f;
        Volume(100, -1000, -1000, 1000, 1000, bottom, c.zoneHeight);
        DrawFull();
        ASSERT_EQ(gfx_.lines.size(), 1u) << c.z;
        EXPECT_EQ(gfx_.lines[0].ca, c.colour) << c.zoneHeight << " " << c.z;
        EXPECT_EQ(gfx_.lines[0].cb, 0u) << "a hidden end is transparent black";
        EXPECT_NEAR(gfx_.lines[0].a.x, 90.0f, 1e-4f);
        EXPECT_NEAR(gfx_.lines[0].b.x, 110.0f, 1e-4f);
        EXPECT_NEAR(gfx_.lines[0].a.y, 50.0f, 1e-4f);
    }
}

TEST_F(LevelMapTest, SegmentsAreCulledByTheirEndsCodesAndQueuedOncePerDraw) {
    // In (0, 0, 200, 100), centre (100, 50): x -150 is left, y 80 below.
    struct Case {
        const char* name;
        MTH_VECTOR3 a, b;
        bool revealA, revealB;
        size_t lines;
    } cases[] = {
        {"left and left-below", {-150, 0, 0}, {-150, 80, 0}, true, true, 0},
        {"left and right", {-150, 0, 0}, {150, 0, 0}, true, true, 1},
        {"below and right-below", {0, 80, 0}, {150, 80, 0}, true, true, 0},
        {"inside", {0, 0, 0}, {10, 0, 0}, true, true, 1},
        {"all hidden", {0, 0, 0}, {10, 0, 0}, false, false, 0},
        {"one end revealed", {0, 0, 0}, {10, 0, 0}, false, true, 1},
    };
    for (const Case& c : cases) {
        LevelMapData d;
        const int32_t a = d.vertex(c.a.x, c.a.y, c.a.z);
        const int32_t s = d.segment(a, d.vertex(c.b.x, c.b.y, c.b.z));
        // Listed under both floors in range: still queued once.
        d.floor(0, {s}).floor(60, {s});
        Load(d);
        Vertex(0).Revealed = c.revealA;
        Vertex(1).Revealed = c.revealB;
        ZVBhv_CheckPoint::pFirstCheckPoint = nullptr;
        Everywhere();
        DrawFull();
        EXPECT_EQ(gfx_.lines.size(), c.lines) << c.name;
        // Objects, the marker and signs are drawn whatever the segments.
        EXPECT_EQ(Markers(), 1) << c.name;
    }
}

TEST_F(LevelMapTest, TheFloorsShownAreThoseNearestTheBandTiesToTheLowerIndex) {
    // Band -50..50 (no zone); each floor lists one segment whose x is its index.
    struct Case {
        const char* name;
        std::vector<float> heights;
        std::vector<int> drawn;
    } cases[] = {
        {"both floors", {0, 60}, {0, 1}},
        {"tie at the bottom", {-60, -40, 100}, {0, 1, 2}},
        {"tie at the top", {0, 100}, {0}},
        {"nothing within 10000 of the top", {-15000, -20000}, {0, 1}},
        {"top below bottom", {50, -50}, {}},
        {"no floor", {}, {}},
    };
    for (const Case& c : cases) {
        LevelMapData d;
        for (size_t f = 0; f < c.heights.size(); ++f) {
            const auto x = float(f);
            const int32_t a = d.vertex(x, 0, 0, true);
            d.floor(c.heights[f], {d.segment(a, d.vertex(x, 10, 0, true))});
        }
        Load(d);
        for (size_t v = 0; v < d.vertices.size(); ++v) {
            Vertex(int(v)).Revealed = 1;
        }
        DrawFull();
        std::vector<int> drawn;
        for (const auto& l : gfx_.lines) {
            drawn.push_back(int(std::lround(l.a.x - 100.0f)));
        }
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

TEST_F(LevelMapTest, OnlyTheFullMapFadesItsSegmentsWithTheAlpha) {
    LevelMapData d;
    const int32_t a = d.vertex(0, 0, 0);
    d.floor(0, {d.segment(a, d.vertex(10, 0, 25))});
    Load(d);
    Vertex(0).Revealed = Vertex(1).Revealed = 1;
    Everywhere();
    Rect(0, 0, 200, 100);
    map_->Draw(0, {0, 0, 0}, 0, 0, 0.5f);
    ASSERT_EQ(gfx_.lines.size(), 1u);
    EXPECT_EQ(gfx_.lines[0].ca, kWhite);
    EXPECT_EQ(gfx_.lines[0].cb, 0xFFFF7FBFu);
    // The small map's scale is the zoom x 0.23.
    EXPECT_NEAR(gfx_.lines[0].b.x - gfx_.lines[0].a.x, 10.0f * 2.0f * 0.23f, 1e-4f);
    DrawFull(0.5f);
    ASSERT_EQ(gfx_.lines.size(), 1u);
    EXPECT_EQ(gfx_.lines[0].ca, 0xFFFFFF7Fu);
    EXPECT_EQ(gfx_.lines[0].cb, 0xFFFF7F5Fu);
    EXPECT_EQ(map_->Alpha, 255);
}

TEST_F(LevelMapTest, AVertexEvictedFromTheCacheIsComputedAgain) {
    LevelMapData d;
    for (int i = 0; i < LEVELMAP_CACHE_SIZE + 2; ++i) {
        d.vertex(float(i % 50), float(i / 50), 0, true);
    }
    // 0 and 1024 share a cache entry; 0 is fetched again after 1024 took it.
    d.floor(0, {d.segment(0, LEVELMAP_CACHE_SIZE), d.segment(0, 1)});
    Load(d);
    for (int v : {0, 1, LEVELMAP_CACHE_SIZE}) {
        Vertex(v).Revealed = 1;
    }
    DrawFull();
    ASSERT_EQ(gfx_.lines.size(), 2u);
    EXPECT_NEAR(gfx_.lines[0].a.x, 100.0f, 1e-4f);
    EXPECT_NEAR(gfx_.lines[0].b.x, 100.0f + 24.0f, 1e-4f);
    EXPECT_NEAR(gfx_.lines[0].b.y, 50.0f + 20.0f, 1e-4f);
    EXPECT_NEAR(gfx_.lines[1].a.x, 100.0f, 1e-4f);
    EXPECT_NEAR(gfx_.lines[1].a.y, 50.0f, 1e-4f);
    EXPECT_NEAR(gfx_.lines[1].b.x, 101.0f, 1e-4f);
}

TEST_F(LevelMapTest, DataPastTheScriptsMemoryIsSkippedWithOneTracePerLevel) {
    struct Case {
        const char* name;
        int32_t first, count, v1;
    } cases[] = {
        {"entries past memory", 0x10000000, 1, 1},
        {"negative first entry", -4, 1, 1},
        {"entries at the uncached alias", 0x08000000, 1, 1},
        {"negative count", 0, -3, 1},
        {"vertex past the count", 0, 1, 2},
        {"negative vertex", 0, 1, -1},
    };
    for (const Case& c : cases) {
        LevelMapData d;
        d.vertex(0, 0, 0, true);
        d.vertex(10, 0, 0, true);
        // A good floor beside the faulty one.
        d.floor(0, {d.segment(0, c.v1)}).floor(1, {d.segment(0, 1)});
        d.floors[0].First = c.first;
        d.floors[0].Count = c.count;
        Load(d);
        Vertex(0).Revealed = Vertex(1).Revealed = 1;
        TraceRecorder traces;
        DrawFull();
        DrawFull();
        EXPECT_EQ(gfx_.lines.size(), 1u) << c.name;
        EXPECT_EQ(traces.count("ZVLevelMap"), c.count < 0 ? 0 : 1) << c.name;
    }
    // Segment indices outside the script's memory.
    LevelMapData d;
    d.vertex(0, 0, 0, true);
    d.vertex(10, 0, 0, true);
    d.floor(0, {0x10000000, -1, d.segment(0, 1)});
    Load(d);
    Vertex(0).Revealed = Vertex(1).Revealed = 1;
    TraceRecorder traces;
    DrawFull();
    EXPECT_EQ(gfx_.lines.size(), 1u);
    EXPECT_EQ(traces.count("ZVLevelMap"), 1);
    // Counts the script writes after the map was bound do not move it past what was checked.
    auto* header = reinterpret_cast<LEVELMAP_HEADER*>(Data(offset().header));
    header->LevelCount = 0x7FFFFFFF;
    header->VertexCount = 0x7FFFFFFF;
    DrawFull();
    EXPECT_EQ(gfx_.lines.size(), 1u);
    map_->ShowVertexsBox({-1e9f, -1e9f, -1e9f}, {1e9f, 1e9f, 1e9f});
}

// --- Objects and the player's marker ---------------------------------------------------------

TEST_F(LevelMapTest, OnlyBehavioursInAReachedZoneAreDrawnAndThePlayerAsTheMarker) {
    LevelMapData d;
    d.vertex(0, 0, 0);
    Load(d);
    MapMarkBhv* inside = Mark({10, 0, 5});
    MapMarkBhv* outside = Mark({5000, 0, 0});
    MapMarkBhv* waiting = Mark({-3000, 0, 0});
    Volume(101, -3100, -100, -2900, 100, -50, 100, false); // not reached yet
    Everywhere(1.5f);
    DrawFull(0.5f, 7.0f);
    EXPECT_EQ(inside->bands, (std::vector<std::pair<float, float>>{{6.0f, 50.0f}}));
    EXPECT_TRUE(outside->bands.empty());
    EXPECT_TRUE(waiting->bands.empty());
    // The marker at the middle, unturned, in row 12's colour at the draw's alpha.
    ASSERT_EQ(Markers(), 1);
    const MapGfx::Sprite& m = gfx_.sprites.back();
    EXPECT_EQ(m.slot, kSlot10);
    EXPECT_EQ(m.x, 100);
    EXPECT_EQ(m.y, 50);
    EXPECT_FALSE(m.turned);
    EXPECT_EQ(m.scale, 0.5f);
    EXPECT_EQ(gfx_.callsTo("Set2DColor").back(), fakeCall("Set2DColor", 0x1122337Fu));
    EXPECT_FLOAT_EQ(map_->ZoneZoom, 1.005f);
    // Outside every zone the marker is not drawn and the zone zoom holds.
    MovePlayer({5000, 0, 0});
    DrawFull();
    EXPECT_EQ(Markers(), 0);
    EXPECT_FLOAT_EQ(map_->ZoneZoom, 1.005f);
    // Without row 12 of the colour table the marker is not drawn.
    MovePlayer({0, 0, 0});
    GM::DrawMapSize = 12;
    DrawFull();
    EXPECT_EQ(Markers(), 0);
    // The middle of an odd rectangle is truncated.
    GM::DrawMapSize = 13;
    Rect(0, 0, 201, 101);
    map_->Draw(0, {0, 0, 0}, 0, 0, 1.0f);
    EXPECT_EQ(gfx_.sprites.back().x, 100);
    EXPECT_EQ(gfx_.sprites.back().y, 50);
}

TEST_F(LevelMapTest, AColourRowIsTheFirstWordOfItsSixAndOnlyInsideTheTable) {
    colours_[0] = 0xA1B2C3D4u;
    colours_[1] = 0xDEADBEEFu;
    struct Case {
        int row;
        bool found;
        uint32_t colour;
    } cases[] = {{-1, false, 0}, {0, true, 0xA1B2C3D4u}, {12, true, kPlayerColour}, {13, false, 0}};
    for (const Case& c : cases) {
        uint32_t colour = 0x55u;
        EXPECT_EQ(lmMapColourRow(c.row, &colour), c.found) << c.row;
        EXPECT_EQ(colour, c.found ? c.colour : 0x55u) << c.row;
    }
}

TEST_F(LevelMapTest, TheBandSpansEveryReachedZoneHoldingThePlayer) {
    LevelMapData d;
    d.vertex(0, 0, 0);
    Load(d);
    Volume(101, -10, -10, 10, 10, -80, 100);         // -80..20
    Volume(102, -10, -10, 10, 10, 0, 120);           // 0..120
    Volume(103, -10, -10, 10, 10, -200, 500, false); // still waiting
    Volume(104, 50, 50, 60, 60, -500, 1000);         // elsewhere
    DrawFull();
    EXPECT_EQ(map_->BandBottom, -80.0f);
    EXPECT_EQ(map_->BandTop, 120.0f);
    // The half-height of the last containing zone in list order (the first started).
    EXPECT_EQ(map_->HalfHeight, 50.0f);
    // Out of every zone the band is the default again, not the last draw's.
    MovePlayer({500, 500, 0});
    DrawFull();
    EXPECT_EQ(map_->BandBottom, -50.0f);
    EXPECT_EQ(map_->BandTop, 50.0f);
    EXPECT_EQ(map_->HalfHeight, 50.0f);
}

// --- Signs -----------------------------------------------------------------------------------

class LevelMapSignTest : public LevelMapTest {
protected:
    sQENOBJECT* Thing(uint32_t uid, const MTH_VECTOR3& at) {
        sQENOBJECT* o = Object(3, at);
        o->UID = uid;
        return o;
    }
    void LoadSigns(int count, bool endless = false) {
        LevelMapData d;
        d.vertex(0, 0, 0);
        d.signCount = count;
        d.endlessSigns = endless;
        Load(d);
        Everywhere();
    }
    std::vector<std::string> Icons() const {
        std::vector<std::string> out;
        for (const std::string& c : gfx_.callsTo("Draw2DTextRectReg")) {
            if (c.find(", 0, 0)") != std::string::npos) {
                out.push_back(c);
            }
        }
        return out;
    }
};

TEST_F(LevelMapSignTest, IconsAndOutlinesOfTheObjectsNearThePlayersHeight) {
    LoadSigns(7);
    sQENOBJECT* near = Thing(11, {10, 0, 0});
    sQENOBJECT* halfAbove = Thing(12, {0, 20, 50});
    sQENOBJECT* tooHigh = Thing(13, {0, 0, 50.5f});
    sQENOBJECT* box = Thing(14, {20, 0, -50});
    Bound(box).OMin = {-1, -2, 0};
    Bound(box).OMax = {1, 2, 3};
    Sign(0, {hostAddr(near), 1, 0xAABBCCFFu, 8.0f, 0});
    Sign(1, {hostAddr(halfAbove), 0, 0x102030FFu, 5.0f, 0});
    Sign(2, {hostAddr(tooHigh), 0, 0x102030FFu, 5.0f, 0});
    Sign(3, {hostAddr(box), -1, 0x0000FF40u, 0.0f, 0});
    // A word that names no object of the level.
    Sign(4, {hostAddr(Data(offset().header)), 0, 0x102030FFu, 5.0f, 0});
    // The object at its uncached alias, and a word inside it.
    Sign(5, {hostAddr(near) | 0x20000000u, 0, 0x102030FFu, 5.0f, 0});
    Sign(6, {hostAddr(near) + 2, 0, 0x102030FFu, 5.0f, 0});
    TraceRecorder traces;
    DrawFull(0.5f);
    const std::vector<std::string> icons = {
        fakeCall("Draw2DTextRectReg", kSlot10, 38, 106, 46, 8, 8, (signed char)0, 0.0f),
        fakeCall("Draw2DTextRectReg", kSlot10, 37, 97, 67, 5, 5, (signed char)0, 0.0f)};
    EXPECT_EQ(Icons(), icons);
    // Icon colours take the alpha byte; outlines keep theirs.
    const auto colours = gfx_.callsTo("Set2DColor");
    EXPECT_NE(std::find(colours.begin(), colours.end(), fakeCall("Set2DColor", 0xAABBCC7Fu)),
              colours.end());
    ASSERT_EQ(gfx_.lines.size(), 12u);
    for (const auto& l : gfx_.lines) {
        EXPECT_EQ(l.ca, 0x0000FF40u);
        EXPECT_EQ(l.cb, 0x0000FF40u);
    }
    // The bottom ring 3-0, 0-1, 1-2, 2-3, the top ring over it, then the four uprights, which
    // have no length on the map: corner 0 is (19, -2), 1 (21, -2), 2 (21, 2), 3 (19, 2).
    const float cx[4] = {119, 121, 121, 119}, cy[4] = {48, 48, 52, 52};
    const int edges[12][2] = {{3, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 1},
                              {1, 2}, {2, 3}, {0, 0}, {1, 1}, {2, 2}, {3, 3}};
    for (int i = 0; i < 12; ++i) {
        const auto& l = gfx_.lines[i];
        EXPECT_NEAR(l.a.x, cx[edges[i][0]], 1e-4f) << i;
        EXPECT_NEAR(l.a.y, cy[edges[i][0]], 1e-4f) << i;
        EXPECT_NEAR(l.b.x, cx[edges[i][1]], 1e-4f) << i;
        EXPECT_NEAR(l.b.y, cy[edges[i][1]], 1e-4f) << i;
    }
    // On a map turned a quarter, (x, y) goes to (-y, x): the box turns with it.
    gfx_.Clear();
    map_->Draw(0.0f, {0, 0, 0}, float(M_PI) / 2, LEVELMAP_DRAW_FULL, 0.5f);
    ASSERT_EQ(gfx_.lines.size(), 12u);
    const float tx[4] = {102, 102, 98, 98}, ty[4] = {69, 71, 71, 69};
    for (int i = 0; i < 4; ++i) {
        const auto& l = gfx_.lines[i];
        EXPECT_NEAR(l.a.x, tx[edges[i][0]], 1e-4f) << i;
        EXPECT_NEAR(l.a.y, ty[edges[i][0]], 1e-4f) << i;
        EXPECT_NEAR(l.b.x, tx[edges[i][1]], 1e-4f) << i;
        EXPECT_NEAR(l.b.y, ty[edges[i][1]], 1e-4f) << i;
    }
    EXPECT_EQ(traces.count("ZVLevelMap"), 1);
    // The signs come after the marker, under the same clip rectangle.
    ASSERT_FALSE(gfx_.calls_reset.empty());
}

TEST_F(LevelMapSignTest, TheSignPassEndsOnZeroAndIsCutWhenTheScriptNeverAnswersZero) {
    LoadSigns(0);
    DrawFull();
    EXPECT_TRUE(Icons().empty());

    LoadSigns(1, true);
    Sign(0, {hostAddr(Thing(21, {0, 0, 0})), 2, 0xFFFFFFFFu, 4.0f, 0});
    TraceRecorder traces;
    DrawFull();
    EXPECT_EQ(Icons().size(), 256u);
    DrawFull();
    EXPECT_EQ(traces.count("ManageLEVELMAPSIGNS"), 1);

    // Without the function there is no sign pass.
    LevelMapData d;
    d.vertex(0, 0, 0);
    Load(d);
    EXPECT_EQ(map_->SignsFunction, 0u);
}

// --- Primitives ------------------------------------------------------------------------------

class LevelMapPrimitiveTest : public LevelMapTest {
protected:
    void SetUp() override {
        LevelMapTest::SetUp();
        // The view of DrawFull: world (x, y) at (100 + x, 50 + y).
        map_->BuildTrsMatrix(map_->Matrix, {0, 0, 0}, {100, 50, 0}, 1.0f, 0.0f);
        mthMat32_ComputeRotate(&map_->IconRotation, 0.0f);
        Rect(0, 0, 200, 100);
        map_->Zoom = 2.0f;
        map_->Alpha = 255;
        gfx_.Clear();
    }
    void All() const {
        map_->DrawLine({0, 0, 0}, 1u, {1, 0, 0}, 2u);
        map_->DrawTriangle({0, 0, 0}, 1u, {1, 0, 0}, 2u, {0, 1, 0}, 3u);
        map_->DrawClippedTriangle({0, 0, 0}, 1u, {1, 0, 0}, 2u, {0, 1, 0}, 3u);
        map_->DrawCircle({0, 0, 0}, 1.0f, 1u);
        map_->DrawGrappleArea({0, 0, 0}, 1.0f, 1u);
        map_->DrawRadarPing({0, 0, 0}, 10.0f, 1.0f, 1u, 0.8f);
        map_->DrawIcon(44, {0, 0, 0}, {0, -1, 0}, 1.0f, 1u);
    }
};

TEST_F(LevelMapPrimitiveTest, TheDifficultyGateHidesAreasButNotLinesAndIcons) {
    GM::DifficultySetting[13] = 0.0f;
    All();
    EXPECT_EQ(gfx_.lines.size(), 1u);
    EXPECT_TRUE(gfx_.triangles.empty());
    ASSERT_EQ(gfx_.sprites.size(), 1u);
    EXPECT_EQ(gfx_.sprites[0].region, 44);
    GM::DifficultySetting[13] = 0.5f;
    gfx_.Clear();
    All();
    EXPECT_EQ(gfx_.lines.size(), 1u);
    EXPECT_EQ(gfx_.triangles.size(), 2u);
    std::vector<std::pair<int, int>> sprites;
    for (const auto& s : gfx_.sprites) {
        sprites.push_back({s.slot, s.region});
    }
    EXPECT_EQ(sprites, (std::vector<std::pair<int, int>>{
                           {kSlot2, 6}, {kSlot0, 4}, {kSlot0, 4}, {kSlot10, 44}}));
}

TEST_F(LevelMapPrimitiveTest, AClippedTriangleFadesFromItsApexToItsFarEdge) {
    const uint32_t red = 0xFF0000FFu;
    map_->DrawClippedTriangle({0, 0, 0}, red, {10, -5, 0}, 0u, {10, 5, 0}, 0u);
    // No world: the whole triangle is the one piece.
    ASSERT_EQ(gfx_.triangles.size(), 1u);
    const auto& t = gfx_.triangles[0];
    EXPECT_EQ((std::vector<int>{t[0].R, t[0].A, t[1].R, t[1].A, t[2].A}),
              (std::vector<int>{255, 255, 0, 0, 0}));
    EXPECT_EQ(t[1].x, 110.0f);
    EXPECT_EQ(t[1].y, 45.0f);
    struct Case {
        MTH_VECTOR3 p;
        uint32_t colour;
    } cases[] = {
        {{0, 0, 0}, red},
        {{10, 0, 0}, 0u},
        {{5, 0, 0}, 0x7F00007Fu},
        {{10, -5, 0}, 0u},
        {{5, 2.5f, 0}, 0x7F00007Fu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZVLevelMap::ClippedTriangleColour(c.p), c.colour) << c.p.x << "," << c.p.y;
    }
    // Per channel between the far corners: half way from B to C.
    map_->DrawClippedTriangle({0, 0, 0}, 0x000000FFu, {10, -5, 0}, 0xFF0000FFu, {10, 5, 0},
                              0x00FF00FFu);
    EXPECT_EQ(ZVLevelMap::ClippedTriangleColour({10, 0, 0}), 0x7F7F00FFu);
    // Off the axis the ray from A meets the far edge at C, not at its mirror image B.
    EXPECT_EQ(ZVLevelMap::ClippedTriangleColour({5, 2.5f, 0}), 0x007F00FFu);
    // A triangle without area: colour A.
    map_->DrawClippedTriangle({0, 0, 0}, red, {5, 0, 0}, 0u, {10, 0, 0}, 0u);
    EXPECT_EQ(ZVLevelMap::ClippedTriangleColour({7, 0, 0}), red);
    // Wholly above the rectangle: no clipping, nothing drawn.
    gfx_.Clear();
    map_->DrawClippedTriangle({0, -60, 0}, red, {10, -65, 0}, 0u, {10, -55, 0}, 0u);
    EXPECT_TRUE(gfx_.calls().empty());
    // One corner inside is enough.
    map_->DrawClippedTriangle({0, -60, 0}, red, {10, -65, 0}, 0u, {10, -45, 0}, 0u);
    EXPECT_EQ(gfx_.triangles.size(), 1u);
}

TEST_F(LevelMapPrimitiveTest, SpriteScalesFollowTheZoomTheRadiusAndThePingsPhase) {
    struct Zoom {
        float zoom, scale;
    } zooms[] = {{1, 0.5f}, {2, 0.5f}, {3, 0.75f}, {4, 1.0f}, {5, 1.0f}};
    for (const Zoom& z : zooms) {
        map_->Zoom = z.zoom;
        EXPECT_EQ(map_->IconScale(), z.scale) << z.zoom;
    }
    map_->Zoom = 3.0f;
    map_->Alpha = 127;
    GM::TimeElapsed = 2.0f;
    map_->DrawCircle({1, 2, 0}, 10.0f, 0xFF0000FFu);
    map_->DrawGrappleArea({1, 2, 0}, 10.0f, 0xFF0000FFu);
    map_->DrawRadarPing({1, 2, 0}, 10.0f, 2.0f, 0xFF0000FFu, 0.8f);
    map_->DrawRadarPing({1, 2, 0}, 10.0f, 2.0f, 0xFF0000FFu, 0.0f);
    ASSERT_EQ(gfx_.sprites.size(), 4u);
    EXPECT_NEAR(gfx_.sprites[0].scale, 10.0f * 3.0f * 0.007f, 1e-6f);
    EXPECT_NEAR(gfx_.sprites[1].scale, 0.75f * 10.0f * 0.025f, 1e-6f);
    EXPECT_NEAR(gfx_.sprites[2].scale, 0.5f * 0.75f * 2.0f, 1e-5f);
    EXPECT_NEAR(gfx_.sprites[3].scale, 0.75f * 2.0f, 1e-6f);
    EXPECT_TRUE(gfx_.sprites[2].turned);
    // The ping turns by its matrix alone: a flip flag would mirror its texture.
    EXPECT_EQ(gfx_.sprites[2].flags, 0);
    EXPECT_EQ(gfx_.sprites[3].flags, 0);
    EXPECT_EQ(gfx_.sprites[0].x, 101);
    EXPECT_EQ(gfx_.sprites[0].y, 52);
    // The circle and the ping take the alpha byte; the grapple area does not.
    EXPECT_EQ(gfx_.callsTo("Set2DColor"),
              (std::vector<std::string>{
                  fakeCall("Set2DColor", 0xFF00007Fu), fakeCall("Set2DColor", 0xFF0000FFu),
                  fakeCall("Set2DColor", 0xFF00007Fu), fakeCall("Set2DColor", 0xFF00007Fu)}));
}

TEST_F(LevelMapPrimitiveTest, AnIconTurnsItsTopToTheDirectionThenWithTheMap) {
    struct Case {
        MTH_VECTOR3 direction;
        float angle;
        float x, y; // where the icon's top (0, -1) goes
    } cases[] = {
        {{0, -1, 0}, 0.0f, 0, -1},
        {{1, 0, 0}, 0.0f, 1, 0},
        {{0, 1, 0}, 0.0f, 0, 1},
        {{1, 0, 0}, float(M_PI) / 2, 0, 1},
    };
    for (const Case& c : cases) {
        mthMat32_ComputeRotate(&map_->IconRotation, c.angle);
        gfx_.Clear();
        map_->DrawIcon(43, {3, 4, 0}, c.direction, 2.0f, 0x12345678u);
        ASSERT_EQ(gfx_.sprites.size(), 1u);
        MTH_VECTOR2 top{0, -1};
        mthMat32_ApplyV2(&gfx_.sprites[0].rotation, &top);
        EXPECT_NEAR(top.x, c.x, 1e-3f) << c.direction.x << " " << c.angle;
        EXPECT_NEAR(top.y, c.y, 1e-3f) << c.direction.x << " " << c.angle;
        EXPECT_EQ(gfx_.sprites[0].x, 103);
        EXPECT_EQ(gfx_.sprites[0].y, 54);
        EXPECT_EQ(gfx_.sprites[0].scale, 1.0f);
    }
}

} // namespace
