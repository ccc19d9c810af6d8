// The HUD's search panel (progress, the object found turning in its viewer) and map panel (the
// level map around the player, small or growing into the large map, framed during alerts).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "LevelMapFixture.h"
#include "support/DelMorRig.h"

namespace {

using GM = ZVBhv_GameManager;

// Gives the text that the recording context logs for a fill with slot 3. Calls are compared as
// whole strings, so a different trailing argument fails a match just as a wrong position does.
std::string solid(int x, int y, int w, int h) {
    return fakeCall("Draw2DTextRect", LevelMapFixture::kSlot3, x, y, w, h, (signed char)0, 1.0f,
                    1.0f);
}

// The panels under test are the global elements inside GM::HUDEx, not copies. What a test changes
// in them outlives the fixture, so TearDown has to put them back.
class HudPanelTest : public LevelMapFixture {
protected:
    void SetUp() override {
        LevelMapFixture::SetUp();
        for (ZVBhv_HUDEx_Element* e : GM::HUDEx.Elements) {
            e->OnStartGame(&GM::HUDEx);
        }
        model_.node(1, -1, {0, 0, 0});
        model_.model(1, 0);
        model_.finish();
    }
    void TearDown() override {
        for (ZVBhv_HUDEx_Element* e : GM::HUDEx.Elements) {
            e->OnEndGame();
            e->Init();
        }
        // Both flag words are cleared by hand, so a frame or an interruption asked for in one test
        // cannot show up in the next.
        GM::HUDEx.Map.MapFlags = 0;
        GM::HUDEx.Search.PanelFlags = 0;
        LevelMapFixture::TearDown();
    }
    // Draws one element directly, without the container. The recorder is emptied first, so the
    // returned calls, and the lines in gfx_.lines, come from this draw alone.
    std::vector<std::string> Drawn(ZVBhv_HUDEx_Element& e) {
        gfx_.Clear();
        e.OnAfterDraw();
        return gfx_.calls();
    }
    static bool Has(const std::vector<std::string>& calls, const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // For calls whose later arguments a test leaves open. A call shorter than the prefix compares
    // unequal, so it needs no length check.
    static bool HasPrefix(const std::vector<std::string>& calls, const std::string& prefix) {
        for (const std::string& c : calls) {
            if (c.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }
    ZVBhv_HUDEx_Element_Search& search_ = GM::HUDEx.Search;
    ZVBhv_HUDEx_Element_Map& panel_ = GM::HUDEx.Map;
    DelMorRig model_;
    int feed_ = 0; // what a search hands over
};

// --- Search ----------------------------------------------------------------------------------

TEST_F(HudPanelTest, ASearchWhoseFeedStopsEndsAndFadesWithItsBar) {
    search_.Open(&feed_, 0.3f);
    EXPECT_EQ(search_.Mode, 1);
    EXPECT_TRUE(search_.Flags & HUDEX_ELEMENT_OPEN);
    search_.OnUpdate(0.5f);
    // A search has to be fed again before each update: the update takes the feed and leaves
    // pSearchable null. This second feed also sets the 0.6 at which the bar later stands still.
    search_.Open(&feed_, 0.6f);
    search_.OnUpdate(0.5f);
    EXPECT_EQ(search_.Mode, 1);
    EXPECT_EQ(search_.pSearchable, nullptr);
    // No feed for a frame: interrupted, closing, the bar still drawn at the last progress.
    search_.OnUpdate(0.1f);
    EXPECT_EQ(search_.Mode, 0);
    EXPECT_FALSE(search_.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_TRUE(search_.PanelFlags & HUDEX_SEARCH_INTERRUPTED);
    const auto calls = Drawn(search_);
    // The bar is cut equally at both ends. At progress 0.6 the margin is 0.4 x 0.49 = 0.196, so
    // the extent runs from 0.196 to 0.804; at progress 1 the margin is 0 and the whole bar shows.
    const float m = (1.0f - 0.6f) * 0.49f;
    const MTH_VECTOR2 extent{m, 1.0f - m};
    EXPECT_TRUE(Has(calls, fakeCall("Draw2DTextRectReg", kSlot14, 15, 107, 87, (const void*)nullptr,
                                    (const MTH_VECTOR2*)nullptr, &extent, 1.1f, (signed char)0)))
        << ::testing::PrintToString(calls);
    EXPECT_TRUE(Has(calls, solid(66, 52, 81, 70)));
    // Framed on all four sides, one pixel thick.
    for (const std::string& side : {solid(66, 52, 81, 1), solid(66, 122, 81, 1),
                                    solid(66, 52, 1, 71), solid(147, 52, 1, 71)}) {
        // The far edges lie just past the fill: 52 + 70 = 122 and 66 + 81 = 147. The uprights are
        // 71 long, one more than the fill, to reach the bottom edge's row.
        EXPECT_TRUE(Has(calls, side)) << side;
    }
    // The fade takes a second.
    for (int i = 0; i < 9; ++i) {
        search_.OnUpdate(0.1f);
    }
    EXPECT_GT(search_.Alpha, 0.0f);
    // With the nine steps above these two make 1.1 s, past the full second even if the sum of the
    // 0.1 steps rounds low.
    search_.OnUpdate(0.1f);
    search_.OnUpdate(0.1f);
    EXPECT_EQ(search_.Alpha, 0.0f);
}

TEST_F(HudPanelTest, AFoundObjectTurnsForTwoSecondsUnderTheFeedThenFades) {
    GM::HUDEx.OrroLive.Alpha = 1.0f; // the live feed is on screen
    search_.Open(&feed_, 1.0f);
    search_.OnUpdate(0.1f);
    search_.ObjectFound(model_.scene());
    EXPECT_EQ(search_.Mode, 2);
    EXPECT_EQ(search_.FoundTime, 2.0f);
    ASSERT_NE(search_.Viewer.pObject, nullptr);
    EXPECT_EQ(search_.Viewer.Fov, 1.0f);
    auto calls = Drawn(search_);
    // While the feed shows, the panel stands 81 pixels lower, at 133 instead of 52, and the
    // viewer's Y moves with it.
    EXPECT_TRUE(Has(calls, solid(66, 133, 81, 70)));
    EXPECT_TRUE(Has(
        calls, fakeCall("Draw2DTextRectReg", kSlot14, 7, 57, 133, -3, 56, (signed char)0, 0.0f)));
    EXPECT_TRUE(HasPrefix(calls, "Draw2DTextRectReg(54, 8, 60, 199, null,"));
    EXPECT_EQ(search_.Viewer.Y, 133.0f);
    // Once the feed is gone the panel sits at the top.
    GM::HUDEx.OrroLive.Alpha = 0.0f;
    calls = Drawn(search_);
    EXPECT_TRUE(Has(calls, solid(66, 52, 81, 70)));
    EXPECT_FALSE(HasPrefix(calls, "Draw2DTextRectReg(54, 7,"));

    // Shown 2 s while turning, then closing over a second, still turning.
    float angle = search_.Viewer.Angle;
    // Seven steps make 1.75 s of the 2 s, so the mode must still be 2; the eighth uses up the time
    // and starts the closing. Steps of 0.25 are exact in binary, so the change falls on that very
    // step.
    for (int i = 0; i < 7; ++i) {
        search_.OnUpdate(0.25f);
    }
    EXPECT_EQ(search_.Mode, 2);
    EXPECT_GT(search_.Viewer.Angle, angle);
    search_.OnUpdate(0.25f);
    EXPECT_EQ(search_.Mode, 3);
    EXPECT_FALSE(search_.Flags & HUDEX_ELEMENT_OPEN);
    angle = search_.Viewer.Angle;
    search_.OnUpdate(0.5f);
    EXPECT_GT(search_.Viewer.Angle, angle);
    EXPECT_EQ(search_.Mode, 3);
    // The second half second completes the fade, and only then does the mode drop to 0 and the
    // viewer begin to close.
    search_.OnUpdate(0.5f);
    EXPECT_EQ(search_.Alpha, 0.0f);
    EXPECT_EQ(search_.Mode, 0);
    EXPECT_EQ(search_.Viewer.State, 3); // closing
}

// --- Map -------------------------------------------------------------------------------------

class MapPanelTest : public HudPanelTest {
protected:
    // The level holds a single wall 10 units long from the origin along +x, with both ends
    // revealed. A draw therefore yields one line, whose length and direction give the map's scale
    // and turn directly.
    void SetUp() override {
        HudPanelTest::SetUp();
        LevelMapData d;
        const int32_t a = d.vertex(0, 0, 0, true);
        d.floor(0, {d.segment(a, d.vertex(10, 0, 0, true))});
        Load(d);
        Vertex(0).Revealed = Vertex(1).Revealed = 1;
        Volume(100, -1000, -1000, 1000, 1000, -50, 100);
        // The camera looks along +x.
        gfx_.cameraFrom = {0, 0, 10};
        gfx_.cameraAt = {1, 0, 10};
        panel_.Alpha = 1.0f;
    }
};

TEST_F(MapPanelTest, TheMapsRectangleGrowsLeftAndDownAndKeepsOffTheDevicePanel) {
    // In each row left + width is 576, so the right edge stays put while the map grows. Half way
    // is the mean of small and large: (120 + 414) / 2 = 267 wide and (92 + 372) / 2 = 232 high.
    // The device panel takes 100 off the large map's height.
    struct Case {
        const char* name;
        float zoom;
        bool forced, devices;
        int left, width, height;
    } cases[] = {
        {"small", 0.0f, false, false, 456, 120, 92},
        {"sniper view", 0.0f, true, false, 484, 92, 92},
        {"half way", 0.5f, false, false, 309, 267, 232},
        {"large", 1.0f, false, false, 162, 414, 372},
        {"large over the devices", 1.0f, false, true, 162, 414, 272},
    };
    for (const Case& c : cases) {
        panel_.ZoomLevel = c.zoom;
        panel_.MapFlags = c.forced ? uint32_t(HUDEX_MAP_SMALLFORCED) : 0u;
        GM::HUDEx.Devices.Alpha = c.devices ? 1.0f : 0.0f;
        const auto calls = Drawn(panel_);
        EXPECT_TRUE(Has(calls, solid(c.left, 48, c.width, c.height))) << c.name;
        // The clip takes the far corner, not a size: for the small map it is 456, 48, 576, 140.
        EXPECT_TRUE(
            Has(calls, fakeCall("SetClipRect", c.left, 48, c.left + c.width, 48 + c.height)))
            << c.name;
        // The draw uses up the request, so whoever wants the map kept small has to set the flag
        // again for the next frame.
        EXPECT_EQ(panel_.MapFlags & HUDEX_MAP_SMALLFORCED, 0u) << c.name;
    }
}

TEST_F(MapPanelTest, TheMapIsDrawnTurnedWithTheCameraAtThePanelsZoomForTheCallOnly) {
    map_->Zoom = 2.0f;
    map_->ZoneZoom = 1.5f;
    panel_.ZoomLevel = 0.5f;
    Drawn(panel_);
    // The map's own zoom must be back after the draw; a panel factor left in it would build up
    // from frame to frame.
    EXPECT_EQ(map_->Zoom, 2.0f);
    // The view direction (+x) points up; the scale is min(10, 2 x 1.5) x 1.5 x 0.23.
    ASSERT_EQ(gfx_.lines.size(), 1u);
    const MapGfx::Line& l = gfx_.lines[0];
    EXPECT_NEAR(l.b.x - l.a.x, 0.0f, 1e-3f);
    // Screen y grows downwards, so a positive difference means the wall's far end is higher up. Of
    // the two factors of 1.5 one comes from the panel's level of 0.5, the other is ZoneZoom: 10 x
    // 4.5 x 0.23 = 10.35 pixels.
    EXPECT_NEAR(l.a.y - l.b.y, 10.0f * 4.5f * 0.23f, 1e-3f);
    EXPECT_NEAR(map_->Angle, 3.0f * float(M_PI) / 2.0f, 1e-6f);
    // The marker's zone pulls the zone zoom 1 % of the way to its own (1.0).
    EXPECT_FLOAT_EQ(map_->ZoneZoom, 1.495f);
    // The zoom is held to 10 before the zone's.
    map_->ZoneZoom = 1.5f;
    map_->Zoom = 8.0f;
    panel_.ZoomLevel = 1.0f;
    Drawn(panel_);
    ASSERT_EQ(gfx_.lines.size(), 1u);
    // Here the product passes 10 and is cut, and ZoneZoom then applies on top: 10 x 1.5 = 15,
    // which makes 34.5 pixels for the wall. ZoneZoom had to be reset to 1.5 because the first draw
    // had moved it.
    EXPECT_NEAR(gfx_.lines[0].a.y - gfx_.lines[0].b.y, 10.0f * 15.0f * 0.23f, 1e-3f);
    EXPECT_EQ(map_->Zoom, 8.0f);
}

TEST_F(MapPanelTest, TheAlertFramesTheBottomAndLeftForTheFrameItIsAskedFor) {
    panel_.MapFlags = HUDEX_MAP_ALERTFRAME;
    panel_.AlertColour = 0xFF000080u;
    auto calls = Drawn(panel_);
    const auto at = std::find(calls.begin(), calls.end(), fakeCall("Set2DColor", 0xFF000080u));
    ASSERT_NE(at, calls.end());
    // The two strips must directly follow the colour, or they would be drawn in another one. The
    // bottom strip starts at 48 + 92 = 140, just under the map; the left one is 93 high and so
    // meets its first row.
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 3),
              (std::vector<std::string>{solid(456, 140, 120, 3), solid(456, 48, 3, 93)}));
    EXPECT_EQ(panel_.MapFlags, 0u);
    calls = Drawn(panel_);
    EXPECT_FALSE(Has(calls, fakeCall("Set2DColor", 0xFF000080u)));
    // The corner piece, last.
    EXPECT_EQ(calls.back(), fakeCall("Draw2DTextRectReg", kSlot14, 9, 581, 116,
                                     (const void*)nullptr, (const MTH_VECTOR2*)nullptr,
                                     (const MTH_VECTOR2*)nullptr, 0.0f, (signed char)0));
}

TEST_F(MapPanelTest, TheLargeMapEasesInWhileAskedForAndNotForcedSmall) {
    struct Step {
        int zoom;
        uint32_t forced;
        float level;
    } steps[] = {{1, 0, 0.5f},
                 {1, 0, 0.75f},
                 {3, 0, 0.875f},
                 {2, 0, 0.4375f},
                 {1, HUDEX_MAP_SMALLFORCED, 0.21875f}};
    for (const Step& s : steps) {
        panel_.Zoom(s.zoom);
        panel_.MapFlags |= s.forced;
        panel_.OnUpdate(0.1f);
        EXPECT_FLOAT_EQ(panel_.ZoomLevel, s.level) << s.zoom << " " << s.forced;
        // No draw runs in this test to use up the flag, so it is taken off here.
        panel_.MapFlags &= ~HUDEX_MAP_SMALLFORCED;
    }
    // A long step lands on the target, no further.
    panel_.Zoom(1);
    // At half the way per 0.1 s, a whole second taken in proportion would overshoot to several
    // times the distance; the level must stop at exactly 1.
    panel_.OnUpdate(1.0f);
    EXPECT_EQ(panel_.ZoomLevel, 1.0f);
}

} // namespace
