// The HUD's weapon and device panels: which slots they show, in which colours, the pop of a
// new selection, and the gear buttons that step the selections.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "CORE/Input/Inp.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GameManagerFakes.h"
#include "support/TraceRecorder.h"

using GM = ZVBhv_GameManager;

namespace {

// Two different numbers, so that a recorded piece can be told apart as an icon or a part of a
// frame by its slot alone.
constexpr int kSlot9 = 49, kSlot14 = 54;

// One recorded draw call with its arguments as passed, negative sizes included, and the colour in
// force at that moment.
struct Drawn {
    int slot, region, x, y, w, h, flags;
    uint32_t colour;
};

class PanelGfx : public FakeGfxContext {
public:
    std::vector<Drawn> pieces;
    // The last colour set. Clearing the pieces does not reset it, so a piece drawn before any
    // Set2DColor carries the colour of an earlier draw.
    uint32_t colour = 0;
    void Set2DColor(unsigned c) override {
        colour = c;
        FakeGfxContext::Set2DColor(c);
    }
    // Records the piece and then forwards to the base fake, so its own call log and return value
    // still work.
    int Draw2DTextRectReg(int slot, int region, int x, int y, int w, int h, signed char flags,
                          float inset) override {
        pieces.push_back({slot, region, x, y, w, h, flags, colour});
        return FakeGfxContext::Draw2DTextRectReg(slot, region, x, y, w, h, flags, inset);
    }
    int Draw2DTextRectReg(int slot, int region, int x, int y, sMTHMATRIX32* m, MTH_VECTOR2* u,
                          MTH_VECTOR2* v, float scale, signed char flags) override {
        // This overload takes a matrix instead of a size, so -1 stands in for the width and
        // height.
        pieces.push_back({slot, region, x, y, -1, -1, flags, colour});
        return FakeGfxContext::Draw2DTextRectReg(slot, region, x, y, m, u, v, scale, flags);
    }
    // Keeps the order of drawing, which the tests rely on when they index the result. A negative
    // region matches every region of the slot.
    std::vector<Drawn> Of(int slot, int region = -1) const {
        std::vector<Drawn> out;
        std::copy_if(pieces.begin(), pieces.end(), std::back_inserter(out), [&](const Drawn& d) {
            return d.slot == slot && (region < 0 || d.region == region);
        });
        return out;
    }
};

// Position, size and flags as one vector, so a single comparison covers the five numbers and a
// failure prints them together.
std::vector<int> Place(const Drawn& d) {
    return {d.x, d.y, d.w, d.h, d.flags};
}

class GearPanelTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::FX[9] = kSlot9;
        GM::FX[14] = kSlot14;
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        // The panels and the button handler work on the global player table, so the test's player
        // has to be entered in it.
        ZVBhv_Player::pZVPlayers[0] = player_;
        g_ = &player_->Gear;
        g_->Owner = player_;
        g_->Flags = 0;
        // Every slot icon is 40 x 20: 20 x 10 small, 55 x 27 large.
        for (int r = 0; r < 32; ++r) {
            gfx_.regionSizes[{kSlot9, unsigned(r)}] = {40, 20};
        }
        weapons_.OnStartGame(&GM::HUDEx);
        devices_.OnStartGame(&GM::HUDEx);
        weapons_.Alpha = devices_.Alpha = 1.0f;
        // The latch is a global that another test may have left closed; open, it lets the first
        // press count.
        bReleased = 1;
        GM::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        // The four gear buttons on the face buttons, unless a level's setup mapped them.
        for (int b = 0; b < 4; ++b) {
            const auto button = ZVBHV_INPUT_BUTTON_TYPE(ZVBHV_INPUT_BUTTON_SLOT0 + b);
            // Mapping only an empty button keeps repeated set-ups from adding the same input
            // again.
            if (GM::Input.GetConfig()->Button[button].Count == 0) {
                GM::Input.AddButton(button, 6 + b, ZVBHV_INPUT_CONFIG_0);
            }
        }
        // Has to come after the mapping, because Hold asserts that the button has at least one
        // input.
        Release();
    }
    void TearDown() override {
        Release();
        // The table is global and must not go on pointing at this test's player.
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        weapons_.Init();
        devices_.Init();
        BhvTest::TearDown();
    }
    // Sets the count and overwrites just the entries it is given. Entries past the count keep
    // their old contents, and the selected slot is left as it was, so tests set HUDWeapon
    // themselves.
    void Weapons(std::vector<std::pair<int, int>> typeAmmo) {
        g_->WeaponCount = uint16_t(typeAmmo.size());
        for (size_t i = 0; i < typeAmmo.size(); ++i) {
            g_->Weapons[i].Type = typeAmmo[i].first;
            g_->Weapons[i].Ammo = typeAmmo[i].second;
        }
    }
    void Devices(std::vector<std::pair<int, int>> typeRefills) {
        g_->DeviceCount = uint16_t(typeRefills.size());
        for (size_t i = 0; i < typeRefills.size(); ++i) {
            g_->Devices[i].Type = typeRefills[i].first;
            g_->Devices[i].Refills = typeRefills[i].second;
        }
    }
    // Writes the state of the first input mapped to the button straight into controller 0,
    // bypassing any device polling. Passing false clears every bit of that input, not just the
    // held one.
    static void Hold(ZVBHV_INPUT_BUTTON_TYPE button, bool on = true) {
        const ZVBHV_INPUT_BUTTONMAP& map = GM::Input.GetConfig()->Button[button];
        ASSERT_GT(map.Count, 0);
        inpControlers[0].buttons[map.Buttons[0]] = on ? INP_BIT_HELD | INP_BIT_TOUCHED : 0;
    }
    static void Release() {
        for (auto b : {ZVBHV_INPUT_BUTTON_SLOT0, ZVBHV_INPUT_BUTTON_SLOT1, ZVBHV_INPUT_BUTTON_SLOT2,
                       ZVBHV_INPUT_BUTTON_SLOT3}) {
            Hold(b, false);
        }
    }
    // Empties both logs first, so the checks after it see this draw alone. It calls the element
    // directly, without an update and without the container.
    void Draw(ZVBhv_HUDEx_Element& e) {
        gfx_.pieces.clear();
        gfx_.clear();
        e.OnAfterDraw();
    }
    // Looks for an exact match of the whole logged call, arguments included, so the expected text
    // should be built with fakeCall.
    bool Has(const std::string& call) const {
        const auto& c = gfx_.calls();
        return std::find(c.begin(), c.end(), call) != c.end();
    }

    GameManagerRecorder rec_;
    PanelGfx gfx_;
    ZVBhv_Player* player_ = nullptr;
    ZVBhv_PlayerGear* g_ = nullptr;
    ZVBhv_HUDEx_Element_Weapons& weapons_ = GM::HUDEx.Weapons;
    ZVBhv_HUDEx_Element_Devices& devices_ = GM::HUDEx.Devices;
};

TEST_F(GearPanelTest, TheWeaponPanelShowsTheNextAndPreviousSlotsOnceThereAreSome) {
    // With one slot there is no neighbour to show, with two just one of them, and with three both
    // the next and the previous.
    struct Case {
        int slots;
        size_t smallFrames, icons;
    } cases[] = {{1, 0, 1}, {2, 1, 2}, {3, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slots);
        Weapons(std::vector<std::pair<int, int>>(size_t(c.slots), {ZVBHV_PLR_GEAR_WEAPON_GUN, 5}));
        g_->HUDWeapon = 0;
        Draw(weapons_);
        EXPECT_EQ(gfx_.Of(kSlot14, 14).size(), c.smallFrames);
        auto icons = gfx_.Of(kSlot9);
        // Fatal, because back() on an empty list below would be undefined.
        ASSERT_EQ(icons.size(), c.icons);
        // The large frame is always three pieces, and each neighbour adds one small frame from the
        // same slot: 3, 4 and 5 pieces for the three cases.
        EXPECT_EQ(gfx_.Of(kSlot14).size(), 3 + c.smallFrames);
        // The slot in hand, large.
        EXPECT_EQ(Place(icons.back()), (std::vector<int>{54, 359, 55, 27, 0}));
        EXPECT_TRUE(Has(fakeCall("TextOutG", "x5", 108, 394, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE)));
    }
    // Three slots, the second in hand: the next is the third, the previous the first.
    Weapons({{ZVBHV_PLR_GEAR_WEAPON_GUN, 5},
             {ZVBHV_PLR_GEAR_WEAPON_RIFLE, 0},
             {ZVBHV_PLR_GEAR_WEAPON_FRAG, 2}});
    g_->HUDWeapon = 1;
    Draw(weapons_);
    // The previous slot is drawn first, low on the panel at y = 407, then the next one above it at
    // y = 323. The icons follow the same order, with the slot in hand last.
    auto frames = gfx_.Of(kSlot14, 14);
    EXPECT_EQ(Place(frames[0]), (std::vector<int>{73, 407, -3, -3, 2}));
    EXPECT_EQ(Place(frames[1]), (std::vector<int>{73, 323, -1, -1, 0}));
    auto icons = gfx_.Of(kSlot9);
    EXPECT_EQ(icons[0].region, g_->GetWeaponRegion(0));
    EXPECT_EQ(Place(icons[0]), (std::vector<int>{83, 415, 20, 10, 0}));
    EXPECT_EQ(icons[1].region, g_->GetWeaponRegion(2));
    EXPECT_EQ(Place(icons[1]), (std::vector<int>{64, 322, 20, 10, 0}));
    // The empty firearm in hand is red, with its count.
    EXPECT_EQ(icons[2].colour, 0xFF0000FFu);
    EXPECT_EQ(icons[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(icons[1].colour, 0xFFFFFFFFu);
    EXPECT_TRUE(Has(fakeCall("Set2DColor", 0xFF0000FFu)));
    EXPECT_TRUE(Has(fakeCall("TextOutG", "x0", 108, 394, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE)));
    // Indices 0 and 1 are the small frames checked above, so the large frame starts at 2. Its
    // middle piece begins at y = 353 and is 40 high, so the last one joins it at 393.
    auto frame = gfx_.Of(kSlot14);
    EXPECT_EQ(Place(frame[2]), (std::vector<int>{46, 330, -3, -3, 0}));
    EXPECT_EQ(Place(frame[3]), (std::vector<int>{46, 353, -3, 40, 0}));
    EXPECT_EQ(Place(frame[4]), (std::vector<int>{46, 393, -3, -3, 1}));

    // A slot in hand past the gear's (a script may name any) counts none.
    g_->HUDWeapon = 7;
    Draw(weapons_);
    EXPECT_TRUE(Has(fakeCall("TextOutG", "x0", 108, 394, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE)));

    // Hidden by the gear: nothing.
    g_->Flags = ZVBHV_PLR_GEAR_WEAPONSBLOCKED;
    Draw(weapons_);
    EXPECT_TRUE(gfx_.pieces.empty());
}

TEST_F(GearPanelTest, TheDevicePanelTurnsItsFrameAndReddensWhatCannotBeUsed) {
    Devices({{ZVBHV_PLR_GEAR_DEVICE_HEALTH, 2},
             {ZVBHV_PLR_GEAR_DEVICE_DODGE, 0},
             {ZVBHV_PLR_GEAR_DEVICE_BATTERY, 1}});
    player_->Life.battery = 1.0f;
    // With the first of three slots in hand, the previous one wraps round to slot 2 and the next
    // is slot 1.
    g_->HUDDevice = 0;
    Draw(devices_);
    auto frames = gfx_.Of(kSlot14);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(Place(frames[0]), (std::vector<int>{466, 364, -3, -3, 4}));
    EXPECT_EQ(Place(frames[1]), (std::vector<int>{565, 347, -3, -3, 6}));
    EXPECT_EQ(Place(frames[2]), (std::vector<int>{488, 340, -3, -3, 4}));
    // The middle piece is stretched sideways here: it starts at x = 511 and is 40 wide, so the
    // last piece joins it at 551.
    EXPECT_EQ(Place(frames[3]), (std::vector<int>{511, 340, 40, -3, 4}));
    EXPECT_EQ(Place(frames[4]), (std::vector<int>{551, 340, -3, -3, 5}));
    auto icons = gfx_.Of(kSlot9);
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_EQ(Place(icons[0]), (std::vector<int>{476, 378, 20, 10, 0})); // previous: slot 2
    EXPECT_EQ(icons[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(Place(icons[1]), (std::vector<int>{566, 362, 20, 10, 0})); // next: slot 1
    EXPECT_EQ(icons[1].colour, 0xFF0000FFu);                             // no refill left
    EXPECT_EQ(Place(icons[2]), (std::vector<int>{504, 362, 55, 27, 0}));
    // GetColor leaves the low byte at zero. The icons drawn at full alpha have the same upper
    // bytes with 0xFF in the low one: 0xFF000000 becomes the red 0xFF0000FF, and 0xFFFFFF00
    // becomes white.
    EXPECT_EQ(devices_.GetColor(1), 0xFF000000u);
    EXPECT_EQ(devices_.GetColor(0), 0xFFFFFF00u);
    EXPECT_TRUE(Has(fakeCall("TextOutG", "x2", 557, 397, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE)));
    // A device that runs on the battery shows no count.
    g_->Devices[2].Type = ZVBHV_PLR_GEAR_DEVICE_VISION;
    g_->HUDDevice = 2;
    Draw(devices_);
    EXPECT_TRUE(gfx_.callsTo("TextOutG").empty());
    g_->Flags = ZVBHV_PLR_GEAR_DEVICESBLOCKED;
    Draw(devices_);
    EXPECT_TRUE(gfx_.pieces.empty());
}

TEST_F(GearPanelTest, ANewSelectionPopsAndAPanelWithoutGearNeitherFadesNorDraws) {
    Weapons({{ZVBHV_PLR_GEAR_WEAPON_GUN, 5}});
    weapons_.Alpha = 0.5f;
    weapons_.Open();
    // The watched bit changes: the pop starts at 0.6 s and runs down.
    g_->Flags = ZVBHV_PLR_GEAR_WEAPONREQUEST;
    // One step of 0.1 s takes the pop from 0.6 to 0.5 and, as the panel is opening, raises alpha
    // from 0.5 to 0.6.
    weapons_.OnUpdate(0.1f);
    EXPECT_TRUE(weapons_.PanelFlags & HUDEX_GEAR_HIGHLIGHT);
    EXPECT_FLOAT_EQ(weapons_.HighlightTime, 0.5f);
    EXPECT_FLOAT_EQ(weapons_.Alpha, 0.6f);
    Draw(weapons_);
    auto icons = gfx_.Of(kSlot9);
    ASSERT_EQ(icons.size(), 1u);
    // During the pop the icon is about one and a half times its usual 55 x 27 and keeps its
    // centre: 41 + 82 / 2 = 82, against 54 + 55 / 2 = 81.5 at rest.
    EXPECT_EQ(Place(icons[0]), (std::vector<int>{41, 353, 82, 40, 0}));
    // Changed back within the pop: it restarts.
    weapons_.OnUpdate(0.2f);
    g_->Flags = 0;
    weapons_.OnUpdate(0.1f);
    EXPECT_FLOAT_EQ(weapons_.HighlightTime, 0.5f);
    // Five steps would use up the 0.5 s that are left; the sixth absorbs rounding, and the timer
    // must then rest at exactly zero rather than go below it.
    for (int i = 0; i < 6; ++i) {
        weapons_.OnUpdate(0.1f);
    }
    EXPECT_FALSE(weapons_.PanelFlags & HUDEX_GEAR_HIGHLIGHT);
    EXPECT_EQ(weapons_.HighlightTime, 0.0f);
    // Frozen while searching: no fade, no pop.
    const float alpha = weapons_.Alpha;
    weapons_.Close();
    // The request bit changes together with the refusal, so this update has both a fade and a pop
    // to suppress. The panel still has to be drawn.
    g_->Flags = ZVBHV_PLR_GEAR_WEAPONREFUSED | ZVBHV_PLR_GEAR_WEAPONREQUEST;
    weapons_.OnUpdate(0.1f);
    EXPECT_EQ(weapons_.Alpha, alpha);
    EXPECT_FALSE(weapons_.PanelFlags & HUDEX_GEAR_HIGHLIGHT);
    EXPECT_TRUE(weapons_.Flags & HUDEX_ELEMENT_AFTERDRAW);
    // No weapon: not drawn, no fade.
    g_->Flags = 0;
    Weapons({});
    weapons_.OnUpdate(0.1f);
    EXPECT_EQ(weapons_.Alpha, alpha);
    EXPECT_FALSE(weapons_.Flags & HUDEX_ELEMENT_AFTERDRAW);
    // Drawn anyway, it reports the impossible case and draws nothing.
    TraceRecorder trace;
    Draw(weapons_);
    EXPECT_TRUE(gfx_.pieces.empty());
    EXPECT_TRUE(trace.contains("\"Impossible!!\""));
    // The device panel follows its own bits.
    Devices({{ZVBHV_PLR_GEAR_DEVICE_HEALTH, 1}});
    g_->Flags = ZVBHV_PLR_GEAR_DEVICEREQUEST;
    devices_.OnUpdate(0.1f);
    EXPECT_TRUE(devices_.PanelFlags & HUDEX_GEAR_HIGHLIGHT);
    // The request bit goes and the blocked bit comes in the same step. The timer stood at 0.5, so
    // 0.5 again instead of 0.4 means the pop restarted.
    g_->Flags = ZVBHV_PLR_GEAR_DEVICESBLOCKED;
    devices_.OnUpdate(0.1f);
    EXPECT_FLOAT_EQ(devices_.HighlightTime, 0.5f);
}

TEST_F(GearPanelTest, EachPressOfAGearButtonStepsOnce) {
    Weapons({{ZVBHV_PLR_GEAR_WEAPON_GUN, 5},
             {ZVBHV_PLR_GEAR_WEAPON_RIFLE, 5},
             {ZVBHV_PLR_GEAR_WEAPON_FRAG, 5}});
    // Three of each, so that a step forward and one back land on different slots.
    Devices({{ZVBHV_PLR_GEAR_DEVICE_HEALTH, 1},
             {ZVBHV_PLR_GEAR_DEVICE_DODGE, 1},
             {ZVBHV_PLR_GEAR_DEVICE_HEALTH, 1}});
    // held is the full set of buttons down in that step, and weapon and device are the selections
    // expected after it. The steps build on each other, so their order matters: a step that
    // follows without a release in between tests the latch.
    struct Step {
        const char* what;
        std::vector<ZVBHV_INPUT_BUTTON_TYPE> held;
        uint32_t gearFlags;
        int weapon, device;
    } steps[] = {
        {"next weapon", {ZVBHV_INPUT_BUTTON_SLOT0}, 0, 1, 0},
        {"still held", {ZVBHV_INPUT_BUTTON_SLOT0}, 0, 1, 0},
        {"another joins", {ZVBHV_INPUT_BUTTON_SLOT0, ZVBHV_INPUT_BUTTON_SLOT2}, 0, 1, 0},
        {"one let go", {ZVBHV_INPUT_BUTTON_SLOT2}, 0, 1, 0},
        {"all let go", {}, 0, 1, 0},
        {"previous weapon", {ZVBHV_INPUT_BUTTON_SLOT1}, 0, 0, 0},
        {"released", {}, 0, 0, 0},
        {"previous wraps", {ZVBHV_INPUT_BUTTON_SLOT1}, 0, 2, 0},
        {"released", {}, 0, 2, 0},
        {"two at once", {ZVBHV_INPUT_BUTTON_SLOT0, ZVBHV_INPUT_BUTTON_SLOT2}, 0, 2, 0},
        {"released", {}, 0, 2, 0},
        {"searching: no weapon step",
         {ZVBHV_INPUT_BUTTON_SLOT0},
         ZVBHV_PLR_GEAR_WEAPONREFUSED,
         2,
         0},
        {"searching, still no step",
         {ZVBHV_INPUT_BUTTON_SLOT1},
         ZVBHV_PLR_GEAR_WEAPONREFUSED,
         2,
         0},
        {"searching: devices step", {ZVBHV_INPUT_BUTTON_SLOT2}, ZVBHV_PLR_GEAR_WEAPONREFUSED, 2, 1},
        {"released", {}, 0, 2, 1},
        {"previous device", {ZVBHV_INPUT_BUTTON_SLOT3}, 0, 2, 0},
    };
    // The searching rows have no release between them, yet the device button steps from 0 to 1. A
    // refused weapon press must therefore leave the latch open, whereas pressing two buttons at
    // once moves neither selection.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Clears the inputs without running an update, so the handler does not notice a release
        // between two rows that both hold a button.
        Release();
        for (auto b : s.held) {
            Hold(b);
        }
        g_->Flags = s.gearFlags;
        // Each panel's update steps; the latch keeps the second from stepping again.
        UpdateDeviceWeapon();
        // The repeat must change nothing, even in rows where the first call made a step.
        UpdateDeviceWeapon();
        EXPECT_EQ(g_->GetCurrentWeaponHUD(), s.weapon);
        EXPECT_EQ(g_->GetCurrentDeviceHUD(), s.device);
    }
    // Without a player the latch is only let go.
    Hold(ZVBHV_INPUT_BUTTON_SLOT0);
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    UpdateDeviceWeapon();
    EXPECT_EQ(bReleased, 0);
    Release();
    UpdateDeviceWeapon();
    EXPECT_EQ(bReleased, 1);
    // With the latch open and no player, a press must not close it, so it is not lost for a player
    // who appears later.
    Hold(ZVBHV_INPUT_BUTTON_SLOT0);
    UpdateDeviceWeapon();
    EXPECT_EQ(bReleased, 1);
    ZVBhv_Player::pZVPlayers[0] = player_;
}

} // namespace
