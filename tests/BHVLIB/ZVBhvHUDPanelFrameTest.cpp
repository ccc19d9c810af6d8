// The map and search panels drawn by the platform context on the software GS with the project's
// HUD art: the small map shows the revealed room's walls around the player's marker, turned with
// the camera; the large map covers the screen's right half and more; a search shows its bar
// opening from its middle, a found object its viewer. Every frame is the same on every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "HudScreen.h"
#include "LevelMapFixture.h"
#include "support/DelMorRig.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr uint32_t kMarker = 0x40FF60FFu;

int channel(uint32_t rgb, int shift) {
    return int(rgb >> shift & 0xFF);
}
// A wall on the player's floor: white, over the panel's dark fill.
bool light(uint32_t c) {
    const int r = channel(c, 16), g = channel(c, 8), b = channel(c, 0);
    return std::min({r, g, b}) > 100 && std::max({r, g, b}) - std::min({r, g, b}) < 40;
}
bool green(uint32_t c) {
    return channel(c, 8) > channel(c, 16) + 60 && channel(c, 8) > channel(c, 0) + 60;
}

class HudPanelFrameTest : public LevelMapFixture {
protected:
    void SetUp() override {
        LevelMapFixture::SetUp();
        for (int word : hudArtWords()) {
            GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        }
        GM::FX[3] = HudScreen::kPlainSlot;
        colours_[LEVELMAP_COLOUR_ROW_PLAYER * 6] = kMarker;
        GM::HUDEx.OnStartGame();
        model_.node(1, -1, {0, 0, 0});
        model_.model(1, 0);
        model_.finish();
        Volume(100, -1000, -1000, 1000, 1000, -50, 100);
        Open();
    }
    // The screen takes the bottom of the console heap, which the level script's memory would
    // otherwise hold: the script is loaded after it.
    void Open() {
        screen_.Close();
        rig_.reset();
        screen_.Open();
        ASSERT_FALSE(HasFatalFailure());
        Look({1, 0, 0});
        // A room 120 units square around the player, uncovered, in a reached zone.
        LevelMapData d;
        const int32_t v[4] = {d.vertex(-60, -60, 0, true), d.vertex(60, -60, 0, true),
                              d.vertex(60, 60, 0, true), d.vertex(-60, 60, 0, true)};
        d.floor(0, {d.segment(v[0], v[1]), d.segment(v[1], v[2]), d.segment(v[2], v[3]),
                    d.segment(v[3], v[0])});
        Load(d);
        for (int i = 0; i < 4; ++i) {
            Vertex(i).Revealed = 1;
        }
    }
    void TearDown() override {
        screen_.Close();
        for (ZVBhv_HUDEx_Element* e : GM::HUDEx.Elements) {
            e->OnEndGame();
            e->Init();
        }
        GM::HUDEx.Map.MapFlags = 0;
        GM::HUDEx.Search.PanelFlags = 0;
        LevelMapFixture::TearDown();
    }
    void Look(const MTH_VECTOR3& looking) {
        MTH_VECTOR3 from{0, 0, 10};
        MTH_VECTOR3 at{looking.x, looking.y, 10};
        screen_.context().SetCamera(&from, &at, 0.0f, 1.0f, 0);
    }
    // The element alone, in full view, drawn by the container.
    uint64_t Frame(ZVBhv_HUDEx_Element& e) {
        return screen_.Frame([&e] {
            for (ZVBhv_HUDEx_Element* other : GM::HUDEx.Elements) {
                other->Alpha = other == &e ? 1.0f : 0.0f;
            }
            GM::HUDEx.OnAfterDraw();
        });
    }
    int Count(int x0, int y0, int x1, int y1, bool (*is)(uint32_t)) const {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                n += is(screen_.frame.at(x, y)) ? 1 : 0;
            }
        }
        return n;
    }

    HudScreen screen_;
    DelMorRig model_;
    ZVBhv_HUDEx_Element_Map& map_panel_ = GM::HUDEx.Map;
    ZVBhv_HUDEx_Element_Search& search_ = GM::HUDEx.Search;
    int feed_ = 0;
};

// The small map's middle is (516, 94); at zoom 2 a world unit is 0.46 pixels, so the room's
// walls, 60 units out, lie 27.6 pixels from it.
TEST_F(HudPanelFrameTest, TheSmallMapShowsTheRoomAroundTheMarkerTurnedWithTheCamera) {
    ASSERT_FALSE(HasFatalFailure());
    const uint64_t alongX = Frame(map_panel_);
    // The wall ahead (+x) runs across above the marker, the one behind below; none inside.
    EXPECT_TRUE(light(screen_.frame.at(516, 94 - 28)));
    EXPECT_TRUE(light(screen_.frame.at(516, 94 + 28)));
    EXPECT_TRUE(light(screen_.frame.at(516 - 28, 80)));
    EXPECT_EQ(Count(500, 72, 532, 86, light), 0);
    EXPECT_GT(Count(508, 86, 525, 103, green), 20); // the marker

    // Looking along the diagonal the square stands on a corner: the top corner lies
    // 27.6 x sqrt 2 = 39 pixels above the middle, and nothing crosses straight above the marker
    // where the wall ran.
    map_->ZoneZoom = 1.0f;
    Look({1, 1, 0});
    const uint64_t diagonal = Frame(map_panel_);
    EXPECT_NE(diagonal, alongX);
    EXPECT_FALSE(light(screen_.frame.at(516, 94 - 28)));
    EXPECT_GT(Count(512, 52, 521, 58, light), 0);
}

TEST_F(HudPanelFrameTest, EachPanelDrawsTheSameFrameOnEveryRun) {
    const struct {
        const char* name;
        ZVBhv_HUDEx_Element& element;
        std::function<void()> set;
    } cases[] = {
        {"small map", map_panel_, [this] { map_panel_.ZoomLevel = 0.0f; }},
        {"large map", map_panel_, [this] { map_panel_.ZoomLevel = 1.0f; }},
        {"alert frame", map_panel_,
         [this] {
             map_panel_.MapFlags = HUDEX_MAP_ALERTFRAME;
             map_panel_.AlertColour = 0xFF2020FFu;
         }},
        {"search", search_,
         [this] {
             search_.Open(&feed_, 0.5f);
             search_.OnUpdate(0.1f);
         }},
        {"found", search_,
         [this] {
             search_.Open(&feed_, 1.0f);
             search_.OnUpdate(0.1f);
             search_.ObjectFound(model_.scene());
         }},
    };
    std::vector<uint64_t> first;
    for (int run = 0; run < 2; ++run) {
        Open();
        ASSERT_FALSE(HasFatalFailure());
        const uint64_t empty = screen_.Frame([] {});
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            // Each case starts from a level's start, as the one before it had ended.
            for (ZVBhv_HUDEx_Element* e : GM::HUDEx.Elements) {
                e->OnEndGame();
            }
            GM::HUDEx.Search.PanelFlags = 0;
            GM::HUDEx.OnStartGame();
            map_panel_.ZoomLevel = 0.0f;
            map_panel_.MapFlags = 0;
            map_->ZoneZoom = 1.0f;
            cases[i].set();
            const uint64_t drawn = Frame(cases[i].element);
            EXPECT_NE(drawn, empty);
            if (run == 0) {
                first.push_back(drawn);
            } else {
                EXPECT_EQ(drawn, first[i]);
            }
        }
    }
}

// What the frames show: the large map's dark fill reaches to x 162 and y 420, the alert frame
// reddens the bottom and left edges for the one frame it is asked for, the search's bar grows
// from the panel's middle.
TEST_F(HudPanelFrameTest, TheLargeMapTheAlertFrameAndTheSearchBarShowWhereTheySay) {
    ASSERT_FALSE(HasFatalFailure());
    screen_.Frame([] {});
    const uint32_t before = screen_.frame.at(170, 400);
    map_panel_.ZoomLevel = 1.0f;
    Frame(map_panel_);
    EXPECT_LT(channel(screen_.frame.at(170, 400), 0), channel(before, 0));
    EXPECT_EQ(screen_.frame.at(150, 400), before);

    auto red = [](uint32_t c) { return channel(c, 16) > channel(c, 8) + 80; };
    map_panel_.ZoomLevel = 0.0f;
    map_panel_.MapFlags = HUDEX_MAP_ALERTFRAME;
    map_panel_.AlertColour = 0xFF2020FFu;
    Frame(map_panel_);
    EXPECT_TRUE(red(screen_.frame.at(457, 100))); // left
    EXPECT_TRUE(red(screen_.frame.at(516, 141))); // bottom
    EXPECT_FALSE(red(screen_.frame.at(575, 100)));
    EXPECT_FALSE(red(screen_.frame.at(516, 48)));
    Frame(map_panel_);
    EXPECT_FALSE(red(screen_.frame.at(457, 100)));

    // The bar opens from its middle: at half way it covers the middle rows, not the ends; at
    // the end all of it (61 x 53 pixels about (107, 87)).
    search_.Open(&feed_, 0.5f);
    search_.OnUpdate(0.1f);
    Frame(search_);
    EXPECT_TRUE(light(screen_.frame.at(107, 87)));
    EXPECT_FALSE(light(screen_.frame.at(107, 87 + 20)));
    EXPECT_FALSE(light(screen_.frame.at(107, 87 - 20)));
    search_.Open(&feed_, 1.0f);
    Frame(search_);
    EXPECT_TRUE(light(screen_.frame.at(107, 87 + 20)));
    EXPECT_TRUE(light(screen_.frame.at(107, 87 - 20)));
}

} // namespace
