// The draw pass against the recording graphics context: zone, portal, mirror and object
// calls in order, stamps, limits and the object rules.

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_Draw.h"
#include "QenFixture.h"
#include "support/FakeGfxContext.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

// Plane that every eye passes (n = 0, d = -1) and one that none passes.
const float kOpen[4] = {0, 0, 0, -1};
const float kShut[4] = {0, 0, 0, 1};

// A context whose visibility and portal clips the test chooses.
class ZoneGfx : public FakeGfxContext {
public:
    std::function<int(const sQENBOUNDVOL*)> visibleFn;
    // Clip answer by polygon: rectangle and result; others get the main portal.
    std::map<const MTH_VECTOR3*, std::pair<std::array<int, 4>, int>> clips;
    std::vector<sMTHMATRIX43> overrides;

    int CheckVisible(sQENBOUNDVOL* bound) override {
        int base = FakeGfxContext::CheckVisible(bound);
        return visibleFn ? visibleFn(bound) : base;
    }
    int ISP_ClipPortal(MTH_VECTOR3* points, int count, int* minX, int* maxX, int* minY,
                       int* maxY) override {
        int result = FakeGfxContext::ISP_ClipPortal(points, count, minX, maxX, minY, maxY);
        auto it = clips.find(points);
        if (it == clips.end())
            return result;
        *minX = it->second.first[0], *maxX = it->second.first[1];
        *minY = it->second.first[2], *maxY = it->second.first[3];
        return it->second.second;
    }
    void SetWT_Override(sMTHMATRIX43* m) override {
        FakeGfxContext::SetWT_Override(m);
        overrides.push_back(*m);
    }
};

struct DrawObject {
    sQENOBJECT ob{};
    sQENBOUNDVOL bound{};
};
void RecordDraw(sQENOBJECT* object) {
    pGfxContext->DrawDisplayCache(object); // puts the draw in the call log
}
sQENBOUNDVOL* BoundOf(sQENOBJECT* object) {
    return &reinterpret_cast<DrawObject*>(object)->bound;
}
sQENVTABLE DrawTable = [] {
    sQENVTABLE t{};
    t.Draw = RecordDraw;
    t.GetBoundPtr = BoundOf;
    return t;
}();

class QenZoneDrawTest : public QenTest {
protected:
    void TearDown() override {
        qenISP_EndLevel();
        qenISP_Reset(1);
        QenTest::TearDown();
    }
    // Rooms of 10 along x; the eye in room 0 unless moved.
    static WorldBuilder Rooms(int n) {
        WorldBuilder w;
        for (int i = 0; i < n; ++i) {
            float mn[3] = {10.0f * float(i), 0, 0}, mx[3] = {10.0f * float(i + 1), 10, 10};
            w.Zone(mn, mx, ISP_ZONE_PORTAL, 0);
        }
        return w;
    }
    void Install(WorldBuilder& w) {
        if (w.cells.empty())
            w.CellPerZone();
        w.Install(&pool_);
        qenISP_SetDynamicBVTSize(256);
        qenISP_StartLevel();
        SetRunning(true);
        gfx_.clear();
    }
    sQENOBJECT* Object(const char* name, uint32_t flags = 1, int32_t zoneId = -1) {
        DrawObject& d = objects_.emplace_back();
        d.ob.pVTable = &DrawTable;
        d.ob.Flags = flags;
        d.ob.ZoneId = zoneId;
        d.ob.UID = uint32_t(objects_.size());
        names_[fakeArg(&d.ob)] = name;
        return &d.ob;
    }
    // In the dynamic list of every zone its box meets.
    sQENOBJECT* Dynamic(const char* name, float x, uint32_t flags = 1, int32_t zoneId = -1,
                        float half = 1) {
        sQENOBJECT* o = Object(name, flags, zoneId);
        Dbvt::AABB box{x, 5, 5, half, 1, 1};
        DynaObjectAddToList(o, box);
        return o;
    }
    sQENOBJECT* Always(const char* name, uint32_t flags = 1) {
        sQENOBJECT* o = Object(name, flags);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_ALWAYS);
        return o;
    }
    void Static(int zone, std::vector<sQENOBJECT*> objects, bool lights = false) {
        auto& slice = slices_.emplace_back(std::move(objects));
        (lights ? pStaticLights : pStaticObjects)[zone] = slice.data();
        (lights ? pStaticLightCount : pStaticObjCount)[zone] = uint16_t(slice.size());
    }
    void Draw(float x = 5) {
        MTH_VECTOR3 eye{x, 5, 5};
        gfx_.cameraFrom = eye;
        qenISP_Draw(eye);
    }
    // The recorded calls of the given operations, zones and objects by name.
    std::vector<std::string> Log(std::vector<std::string> keep = {
                                     "ISP_Begin", "ISP_End", "ISP_DrawZone", "DrawDisplayCache"}) {
        std::map<std::string, std::string> names = names_;
        for (uint32_t z = 0; pISP && z < pISP->ZoneCount; ++z)
            names[fakeArg(qenISP_GetZone(z))] = "Z" + std::to_string(z);
        std::vector<std::string> out;
        for (const std::string& call : gfx_.calls()) {
            std::string op = call.substr(0, call.find('('));
            bool wanted = false;
            for (const std::string& k : keep)
                wanted |= op == k;
            if (!wanted)
                continue;
            std::string text = call;
            for (const auto& [ptr, name] : names)
                for (size_t at; (at = text.find(ptr)) != std::string::npos;)
                    text.replace(at, ptr.size(), name);
            text = text.substr(0, text.find(", 0)")); // ISP_DrawZone's constant argument
            if (op == "ISP_DrawZone")
                text = "DrawZone " + text.substr(text.find('(') + 1);
            else if (op == "DrawDisplayCache")
                text =
                    "Draw " + text.substr(text.find('(') + 1, text.find(')') - text.find('(') - 1);
            else if (op == "ISP_Begin" || op == "ISP_End")
                text = op;
            out.push_back(text);
        }
        return out;
    }
    int Count(const std::string& op) { return int(gfx_.callsTo(op).size()); }
    MTH_VECTOR3* Polygon(int zone, int portal) {
        sISPZONEPORTALS* z = qenISP_GetZone(uint32_t(zone));
        return qenISP_GetPortalVertices(z, qenISP_GetPortal(z, uint32_t(portal)));
    }

    ZoneGfx gfx_;
    std::deque<DrawObject> objects_;
    std::deque<std::vector<sQENOBJECT*>> slices_;
    std::map<std::string, std::string> names_;
};

using Lines = std::vector<std::string>;

TEST_F(QenZoneDrawTest, ZonesBeforeTheZonesBeyondAndObjectsAfterThem) {
    WorldBuilder w = Rooms(3);
    w.Portal(0, 1, kOpen);
    w.Portal(1, 2, kOpen);
    w.Portal(1, 0, kOpen); // back along the path: not entered again
    Install(w);
    Dynamic("a", 5);
    Dynamic("b", 15);
    Dynamic("c", 25);
    Always("g");
    uint32_t stamp = PUID;
    Draw();
    EXPECT_EQ(Log(), (Lines{"ISP_Begin", "DrawZone Z0", "DrawZone Z1", "DrawZone Z2", "Draw c",
                            "Draw b", "Draw a", "Draw g", "ISP_End"}));
    EXPECT_EQ(PUID, stamp + 1);
    EXPECT_EQ(qenISP_GetZone(2)->ParseStamp, PUID);
    EXPECT_EQ(Count("ISP_ClipPortal"), 2);
    // The full sequence of a view around one zone.
    gfx_.clear();
    Draw();
    Lines calls = gfx_.calls();
    std::vector<std::string> ops;
    for (const std::string& c : calls)
        ops.push_back(c.substr(0, c.find('(')));
    Lines head(ops.begin(), ops.begin() + 10);
    EXPECT_EQ(head, (Lines{"ISP_SetCurrentDepth", "ISP_GetMainPortal", "ISP_Begin",
                           "ISP_SetCurrentDepth", "GetCameraFrom", "SetWT_Override", "SetCullMode",
                           "CheckVisible", "ISP_DrawZone", "SetWorldTransform"}));
    Lines tail(ops.end() - 4, ops.end());
    EXPECT_EQ(tail, (Lines{"ISP_End", "ResetClipRect", "SetWT_Override", "ISP_SetCurrentDepth"}));
}

TEST_F(QenZoneDrawTest, PortalPlaneAndClipDecideTheWalk) {
    WorldBuilder w = Rooms(5);
    float onEye[4] = {1, 0, 0, -5}; // through the eye at x = 5: not passed
    w.Portal(0, 1, onEye);
    w.Portal(0, 2, kOpen);
    w.Portal(0, 3, kOpen);
    w.Portal(2, 4, kOpen);
    w.Portal(3, 4, kOpen);
    Install(w);
    gfx_.clips[Polygon(2, 0)] = {{0, 0, 0, 0}, 0};       // 2 -> 4 found invisible
    gfx_.clips[Polygon(0, 2)] = {{100, 200, 0, 100}, 1}; // 0 -> 3 on a narrow strip
    gfx_.clips[Polygon(3, 0)] = {{300, 400, 0, 100}, 1}; // 3 -> 4 outside that strip
    Draw();
    EXPECT_EQ(Log({"ISP_DrawZone"}), (Lines{"DrawZone Z0", "DrawZone Z2", "DrawZone Z3"}));
    EXPECT_EQ(qenISP_GetPortal(qenISP_GetZone(2), 0)->Rect[0], -1);
    // Each portal clipped once a view, its rectangle kept in the record.
    EXPECT_EQ(Count("ISP_ClipPortal"), 4);
    const sISPPORTAL* p = qenISP_GetPortal(qenISP_GetZone(0), 2);
    EXPECT_EQ(p->ParseStamp, PUID);
    EXPECT_EQ(p->Rect[1], 200);
}

TEST_F(QenZoneDrawTest, InvisibleClipIsRememberedForOtherPaths) {
    WorldBuilder w = Rooms(4);
    w.Portal(0, 1, kOpen);
    w.Portal(0, 3, kOpen);
    w.Portal(3, 1, kOpen); // a second way into zone 1
    w.Portal(1, 2, kOpen);
    Install(w);
    gfx_.clips[Polygon(1, 0)] = {{0, 0, 0, 0}, 0};
    Draw();
    EXPECT_EQ(Log({"ISP_DrawZone"}), (Lines{"DrawZone Z0", "DrawZone Z1", "DrawZone Z3"}));
    // Zone 1 is walked again from zone 3; its portal to 2 is clipped once.
    int clips = 0;
    for (const std::string& c : gfx_.callsTo("ISP_ClipPortal"))
        clips += c.find(fakeArg(Polygon(1, 0))) != std::string::npos;
    EXPECT_EQ(clips, 1);
}

TEST_F(QenZoneDrawTest, ClosedAndHiddenZones) {
    WorldBuilder w = Rooms(3);
    w.Portal(0, 1, kOpen);
    w.Portal(1, 2, kOpen);
    Install(w);
    Dynamic("a", 5);
    Dynamic("b", 15);
    qenISP_GetZone(0)->Flags |= ISP_ZONEFLAG_CLOSED; // the eye zone
    Draw();
    // Not drawn, but its portals are followed and its objects drawn.
    EXPECT_EQ(Log(),
              (Lines{"ISP_Begin", "DrawZone Z1", "DrawZone Z2", "Draw b", "Draw a", "ISP_End"}));
    // A closed zone beyond is neither drawn nor entered; an invisible one is entered.
    qenISP_GetZone(0)->Flags = 0;
    qenISP_GetZone(1)->Flags |= ISP_ZONEFLAG_CLOSED;
    gfx_.clear();
    Draw();
    EXPECT_EQ(Log({"ISP_DrawZone"}), (Lines{"DrawZone Z0"}));
    qenISP_GetZone(1)->Flags = 0;
    gfx_.visibleFn = [](const sQENBOUNDVOL* b) { return b->WCenter.x != 15; };
    gfx_.clear();
    Draw();
    EXPECT_EQ(Log({"ISP_DrawZone"}), (Lines{"DrawZone Z0", "DrawZone Z2"}));
}

TEST_F(QenZoneDrawTest, ExclusionZoneHidesItsListForItsViewOnly) {
    WorldBuilder w = Rooms(4);
    w.zones[0].kind = ISP_ZONE_EXCLUSION;
    w.ZoneList(0, {1});
    w.Portal(0, 1, kOpen);
    w.Portal(0, 3, kOpen);
    w.Portal(1, 2, kOpen);
    Install(w);
    Draw();
    EXPECT_EQ(Log({"ISP_DrawZone"}), (Lines{"DrawZone Z0", "DrawZone Z3"}));
    for (uint32_t z = 0; z < 4; ++z)
        EXPECT_EQ(qenISP_GetZone(z)->Flags & ISP_ZONEFLAG_EXCLUDED, 0u) << z;
}

TEST_F(QenZoneDrawTest, TwoEyeZonesShareOneStamp) {
    WorldBuilder w = Rooms(3);
    w.Portal(0, 1, kOpen);
    w.Portal(1, 0, kOpen);
    w.Portal(1, 2, kOpen);
    Install(w);
    Dynamic("a", 10); // in both eye zones' lists
    uint32_t stamp = PUID;
    Draw(10); // on the face shared by zones 0 and 1
    EXPECT_EQ(PUID, stamp + 1);
    EXPECT_EQ(Count("ISP_Begin"), 2);
    EXPECT_EQ(Log({"ISP_DrawZone", "DrawDisplayCache"}),
              (Lines{"DrawZone Z1", "DrawZone Z0", "Draw a", "DrawZone Z2"}));
}

TEST_F(QenZoneDrawTest, NoEyeZoneDrawsTheAlwaysDrawnObjectsOnly) {
    WorldBuilder w = Rooms(1);
    Install(w);
    Dynamic("a", 5);
    Always("g");
    uint32_t stamp = PUID;
    Draw(-50);
    EXPECT_EQ(PUID, stamp + 1);
    EXPECT_EQ(Log(), (Lines{"Draw g"}));
}

TEST_F(QenZoneDrawTest, MirrorsNestSevenDeep) {
    WorldBuilder w = Rooms(1);
    // On the wall x = 0, facing the eye; its transform flips y about y = 5, so the corners'
    // winding turns with every level and the mirror faces each view.
    MTH_VECTOR3 corners[4] = {{0, 0, 0}, {0, 10, 0}, {0, 10, 10}, {0, 0, 10}};
    float flip[12] = {1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 10, 0};
    w.Mirror(0, corners, flip);
    Install(w);
    Dynamic("a", 5);
    uint32_t stamp = PUID;
    Draw();
    EXPECT_EQ(Count("ISP_Begin"), 8); // depths 0 to 7
    EXPECT_EQ(Count("ISP_DrawZone"), 8);
    EXPECT_EQ(Count("DrawDisplayCache"), 8); // a new stamp in every sub-view
    EXPECT_EQ(PUID, stamp + 8);
    Lines cull = gfx_.callsTo("SetCullMode");
    ASSERT_EQ(cull.size(), 8u);
    EXPECT_EQ(cull[0], "SetCullMode(1)");
    EXPECT_EQ(cull[1], "SetCullMode(-1)");
    EXPECT_EQ(cull[7], "SetCullMode(-1)");
    // The depth-1 view's transform is the mirror's.
    ASSERT_GE(gfx_.overrides.size(), 2u);
    EXPECT_FLOAT_EQ(gfx_.overrides[1].m[1][1], -1);
    EXPECT_FLOAT_EQ(gfx_.overrides[2].m[1][1], 1);
    // Translations compose too: two flips about y = 5 give back the view's own.
    EXPECT_FLOAT_EQ(gfx_.overrides[1].m[3][1], 10);
    EXPECT_FLOAT_EQ(gfx_.overrides[2].m[3][1], 0);
    EXPECT_FLOAT_EQ(gfx_.overrides[3].m[3][1], 10);
    // Seen edge-on (the eye on its plane) it is not used.
    gfx_.clear();
    Draw(0);
    EXPECT_EQ(Count("ISP_Begin"), 1);
}

TEST_F(QenZoneDrawTest, ListZoneDrawsThirtyTwoRecordedZones) {
    WorldBuilder w = Rooms(41);
    w.zones[0].kind = ISP_ZONE_LIST;
    std::vector<uint32_t> list = {999}; // outside the zones: skipped
    for (uint32_t z = 1; z <= 40; ++z)
        list.push_back(z);
    w.ZoneList(0, list);
    Install(w);
    for (int z = 0; z < 41; ++z)
        Dynamic(("o" + std::to_string(z)).c_str(), 10.0f * float(z) + 5, 1, -1, 0.5f);
    Draw();
    EXPECT_EQ(Count("ISP_DrawZone"), 33); // the eye zone and 32 listed zones
    Lines drawn = Log({"DrawDisplayCache"});
    ASSERT_EQ(drawn.size(), 32u); // objects of the 32 recorded zones
    EXPECT_EQ(drawn.front(), "Draw o0");
    EXPECT_EQ(drawn.back(), "Draw o31");
    EXPECT_EQ(Count("ISP_GetMainPortal"), 1 + 33);
}

TEST_F(QenZoneDrawTest, ZoneListRunningPastItsTableIsCut) {
    WorldBuilder w = Rooms(3);
    w.zones[0].kind = ISP_ZONE_LIST;
    w.ZoneList(0, {1, 2});
    Install(w);
    qenISP_GetZone(0)->ListCount = 0x7FFFFFFF;
    TraceRecorder trace;
    Draw();
    EXPECT_TRUE(trace.contains("\"Bad zone list\" 0"));
    EXPECT_EQ(Log({"ISP_DrawZone"}), (Lines{"DrawZone Z0", "DrawZone Z1", "DrawZone Z2"}));
}

// Rules G, S and D: which objects a view draws, and which it stamps.
TEST_F(QenZoneDrawTest, ObjectRules) {
    WorldBuilder w = Rooms(2);
    Install(w);
    struct Case {
        char rule; // 'G' always drawn, 'S' static, 'D' dynamic
        uint16_t mode;
        uint16_t drawType;
        uint32_t flags;
        int32_t zoneId;
        bool drawn, stamped;
    } cases[] = {
        {'G', 0, 0xFFFF, 0x1, -1, true, true},
        {'G', 0, 0xFFFF, 0x40000, -1, false, true}, // stamped all the same
        {'G', 0, 0, 0x40000, -1, true, true},
        {'S', 0, 0xFFFF, 0x1, -1, true, true},
        {'S', 0, 0xFFFF, 0x0, -1, false, false},
        {'S', 0, 0xFFFF, 0x1, 1, false, false}, // another zone's
        {'S', 0, 0xFFFF, 0x1, 0, true, true},
        {'S', 1, 0xFFFF, 0x80000, 1, true, true},
        {'S', 1, 0xFFFF, 0x100001, -1, false, false},
        {'S', 2, 0xFFFF, 0x1, -1, false, false}, // dynamic objects only
        {'D', 0, 0xFFFF, 0x1, -1, true, true},
        {'D', 0, 0xFFFF, 0x80001, -1, false, false},
        {'D', 0, 0, 0x1, -1, false, false},
        {'D', 0, 0, 0x40001, -1, true, true},
        {'D', 0, 0xFFFF, 0x1, 1, false, false},
        {'D', 1, 0xFFFF, 0x80000, -1, true, true},
        {'D', 1, 0xFFFF, 0x100001, -1, false, false},
        {'D', 2, 0xFFFF, 0x0, -1, true, true},
    };
    for (const Case& c : cases) {
        sQENOBJECT* o = Object("o", c.flags, c.zoneId);
        if (c.rule == 'G')
            qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_ALWAYS);
        else if (c.rule == 'S')
            Static(0, {o});
        else
            DynaObjectAddToList(o, Dbvt::AABB{5, 5, 5, 1, 1, 1});
        ISPParseMode = c.mode;
        DrawTypeFlags = c.drawType;
        gfx_.clear();
        Draw();
        SCOPED_TRACE(std::string(1, c.rule) + " mode " + std::to_string(c.mode) + " flags " +
                     std::to_string(c.flags));
        EXPECT_EQ(Count("DrawDisplayCache"), c.drawn ? 1 : 0);
        EXPECT_EQ(o->DrawStamp == PUID, c.stamped);
        EXPECT_EQ((o->Flags & 0x400000) != 0, c.drawn);
        if (c.rule == 'G')
            qenISP_ReleaseDynamic(o);
        else if (c.rule == 'S')
            Static(0, {});
        else
            DynaObjectRemoveFromList(o, Dbvt::AABB{5, 5, 5, 1, 1, 1});
    }
}

TEST_F(QenZoneDrawTest, ObjectsOncePerViewAndRejectedOnesTestedAgain) {
    WorldBuilder w = Rooms(2);
    w.Portal(0, 1, kOpen);
    Install(w);
    Dynamic("both", 10);         // in both zones' lists
    Dynamic("second", 10, 1, 1); // belongs to zone 1: rejected in zone 0, drawn there
    sQENOBJECT* light = Object("light");
    Static(1, {light}, true);
    Static(1, {Object("static")});
    Draw();
    EXPECT_EQ(Log({"DrawDisplayCache"}),
              (Lines{"Draw static", "Draw light", "Draw second", "Draw both"}));
    // Not running: static and dynamic objects stay undrawn.
    SetRunning(false);
    gfx_.clear();
    Draw();
    EXPECT_EQ(Count("DrawDisplayCache"), 0);
}

TEST_F(QenZoneDrawTest, EyeSearchDeeperThanItsStackStops) {
    // A comb: every inner cell holds the eye; its first child is a leaf elsewhere that stays
    // pending, so the walk needs one more entry per level.
    WorldBuilder w = Rooms(1);
    float c[3] = {5, 5, 5}, big[3] = {100, 100, 100}, away[3] = {500, 0, 0}, h[3] = {1, 1, 1};
    const int depth = ISP_EYE_CELL_STACK + 50;
    for (int i = 0; i < depth; ++i)
        w.Cell(c, big);
    int firstLeaf = int(w.cells.size());
    for (int i = 0; i < depth; ++i)
        w.Cell(away, h);
    for (int i = 0; i + 1 < depth; ++i)
        w.Children(i, uint32_t(firstLeaf + i), uint32_t(i + 1));
    w.Children(depth - 1, uint32_t(firstLeaf + depth - 1), uint32_t(firstLeaf));
    Install(w);
    Always("g");
    TraceRecorder trace;
    Draw();
    EXPECT_TRUE(trace.contains("\"Cell tree too deep\": eye search stopped"));
    EXPECT_EQ(Log(), (Lines{"Draw g"})); // no eye zone found
}

TEST_F(QenZoneDrawTest, EyeSearchInALoopingCellTreeStops) {
    // Cells 1 and 2 name each other.
    WorldBuilder w = Rooms(1);
    float c[3] = {5, 5, 5}, big[3] = {100, 100, 100}, away[3] = {500, 0, 0}, h[3] = {1, 1, 1};
    w.Cell(c, big);
    w.Cell(c, big);
    w.Cell(c, big);
    w.Cell(away, h);
    w.Children(0, 1, 3);
    w.Children(1, 2, 3);
    w.Children(2, 1, 3);
    Install(w);
    TraceRecorder trace;
    Draw();
    EXPECT_TRUE(trace.contains("\"Bad world cell tree\": eye search stopped"));
}

} // namespace
