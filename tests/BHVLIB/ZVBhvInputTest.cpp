// The logical input map: the built-in configurations, the queries on both controller forms,
// the editing of a configuration and the refusal of values out of range.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "CORE/Input/Inp.h"
#include "support/TraceRecorder.h"

namespace {

// Indexes into a controller record's buttons array, and the values stored in a configuration's
// button lists. They are the physical buttons, as opposed to the logical ZVBHV_INPUT_BUTTON
// values.
enum : int {
    START = 0,
    SELECT = 1,
    L3 = 2,
    L1 = 3,
    R3 = 4,
    R1 = 5,
    SQUARE = 6,
    CIRCLE = 7,
    CROSS = 8,
    TRIANGLE = 9,
    L2 = 10,
    R2 = 11,
    UP = 12,
    DOWN = 13,
    LEFT = 14,
    RIGHT = 15,
};

class InputMapTest : public ::testing::Test {
protected:
    // Controllers and configurations are global, so both are rebuilt before a test. The second
    // record needs its pad number back after the memset, since 0 would make it pass for the first
    // pad.
    void SetUp() override {
        std::memset(inpControlers, 0, sizeof inpControlers);
        inpControlers[1].pad = 1;
        input.OnStartGame();
    }
    // Rebuilds the configurations once more, so edits made by a test do not reach tests outside
    // this fixture.
    void TearDown() override {
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
    }
    static void Press(int pad, int button) {
        // The state of a button that has just gone down: held, with its press edge not yet
        // consumed. IsButtonPressed looks at the former, IsButtonTouched at the latter.
        inpControlers[pad].buttons[button] = INP_BIT_HELD | INP_BIT_TOUCHED;
    }
    static std::vector<int> Mapped(int config, int button) {
        // Copies just the Count entries in use, so the result stays valid when the configuration
        // is edited later.
        const ZVBHV_INPUT_BUTTONMAP& map = ZVBhv_Input::Configs[config].Button[button];
        return {map.Buttons, map.Buttons + map.Count};
    }
    ZVBhv_Input& input = ZVBhv_GameManager::Input;
};

// The three built-in configurations, written from the table; configuration 3 stays empty and
// configuration 0 is selected.
TEST_F(InputMapTest, BuiltInConfigurationsFollowTheTable) {
    using B = std::vector<int>;
    // A row lists the logical buttons in numeric order, 21 of them, and {} means no mapping. The
    // order within an entry matters, because GetMenuMapRegion goes by the first one.
    const std::vector<B> expected[3] = {
        {{CROSS}, {SQUARE}, {CIRCLE, R2}, {L2}, {L1},       {R1}, {UP},
         {DOWN},  {RIGHT},  {LEFT},       {},   {TRIANGLE}, {R3}, {L3},
         {START}, {SELECT}, {R3},         {},   {},         {},   {}},
        {{CROSS}, {TRIANGLE}, {CIRCLE}, {SQUARE}, {R1, R2}, {L2}, {UP}, {DOWN}, {RIGHT}, {LEFT}, {},
         {L1},    {L3},       {R3},     {START},  {SELECT}, {L3}, {},   {},     {},      {}},
        {{CROSS}, {TRIANGLE}, {CIRCLE}, {SQUARE}, {L1}, {R1, R2}, {UP},
         {DOWN},  {RIGHT},    {LEFT},   {},       {L2}, {R3},     {L3},
         {START}, {SELECT},   {R3},     {},       {},   {},       {}},
    };
    // Index 0 is the camera and index 1 the movement. Configuration 1 swaps the two sticks.
    const int axes[3][2] = {{INP_AXE_RIGHT, INP_AXE_LEFT},
                            {INP_AXE_LEFT, INP_AXE_RIGHT},
                            {INP_AXE_RIGHT, INP_AXE_LEFT}};
    for (int c = 0; c < 3; ++c) {
        for (int b = 0; b < ZVBHV_INPUT_BUTTON_COUNT; ++b) {
            EXPECT_EQ(Mapped(c, b), expected[c][b]) << "configuration " << c << " button " << b;
        }
        EXPECT_EQ(ZVBhv_Input::Configs[c].Axe[0], axes[c][0]);
        EXPECT_EQ(ZVBhv_Input::Configs[c].Axe[1], axes[c][1]);
    }
    for (int b = 0; b < ZVBHV_INPUT_BUTTON_COUNT; ++b) {
        EXPECT_TRUE(Mapped(3, b).empty());
    }
    EXPECT_EQ(ZVBhv_Input::Configs[3].Axe[0], -1);
    EXPECT_EQ(ZVBhv_Input::Configs[3].Axe[1], -1);
    EXPECT_EQ(input.GetConfig(), &ZVBhv_Input::Configs[0]);

    // A new level start forgets what the scripts changed.
    input.AddButton(ZVBHV_INPUT_BUTTON_WRISTMENU, SELECT, ZVBHV_INPUT_CONFIG_3);
    input.SetAxe(ZVBHV_INPUT_AXE_MOVE, INP_AXE_LEFT, ZVBHV_INPUT_CONFIG_3);
    input.SetConfig(ZVBHV_INPUT_CONFIG_3);
    input.OnStartGame();
    EXPECT_TRUE(Mapped(3, ZVBHV_INPUT_BUTTON_WRISTMENU).empty());
    EXPECT_EQ(ZVBhv_Input::Configs[3].Axe[1], -1);
    EXPECT_EQ(input.GetConfig(), &ZVBhv_Input::Configs[0]);
    // The second start must rebuild the lists rather than add to them, so equip still has two
    // entries.
    EXPECT_EQ(Mapped(0, ZVBHV_INPUT_BUTTON_EQUIP), (B{CIRCLE, R2}));
}

// Equip in configuration 0 is CIRCLE or R2: touched when either went down, and both presses are
// consumed at once, on the global record and through a copy alike.
TEST_F(InputMapTest, TouchedAndReleasedConsumeEveryMappedEdge) {
    Press(0, CIRCLE);
    Press(0, R2);
    // Asking whether the button is held consumes nothing, so the touched query that follows still
    // finds both edges.
    EXPECT_EQ(input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_EQUIP), 1);
    EXPECT_EQ(input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_EQUIP), 1);
    EXPECT_EQ(INP_BTN_TOUCHED(0, CIRCLE), 0);
    // If the query stopped at CIRCLE, the edge of R2 would remain and the next call would report a
    // second touch for the same action.
    EXPECT_EQ(INP_BTN_TOUCHED(0, R2), 0);
    EXPECT_EQ(input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_EQUIP), 0);

    inpControlers[0].buttons[R2] = INP_BIT_RELEASED;
    EXPECT_EQ(input.IsButtonReleased(0, ZVBHV_INPUT_BUTTON_EQUIP), 1);
    EXPECT_EQ(input.IsButtonReleased(0, ZVBHV_INPUT_BUTTON_EQUIP), 0);

    // The second pad answers for itself only.
    Press(1, R2);
    inpControlers[1].buttons[CIRCLE] = INP_BIT_RELEASED;
    EXPECT_EQ(input.IsButtonPressed(1, ZVBHV_INPUT_BUTTON_ACTION), 0);
    sINPCONTROLER copy;
    // The copy is a separate record, but consuming an edge through it has to clear the global
    // record of the pad it came from as well. Otherwise code that reads the global record would
    // react to the same press again.
    PINP_COPY(&copy, 1);
    EXPECT_EQ(input.IsButtonPressed(&copy, ZVBHV_INPUT_BUTTON_EQUIP), 1);
    EXPECT_EQ(input.IsButtonPressed(&copy, ZVBHV_INPUT_BUTTON_SHOOT), 0);
    EXPECT_EQ(input.IsButtonTouched(&copy, ZVBHV_INPUT_BUTTON_EQUIP), 1);
    EXPECT_EQ(input.IsButtonReleased(&copy, ZVBHV_INPUT_BUTTON_EQUIP), 1);
    EXPECT_EQ(INP_BTN_TOUCHED(1, R2), 0);
    EXPECT_EQ(INP_BTN_RELEASED(1, CIRCLE), 0);
    EXPECT_EQ(input.IsButtonTouched(&copy, ZVBHV_INPUT_BUTTON_EQUIP), 0);
    EXPECT_EQ(input.IsButtonReleased(&copy, ZVBHV_INPUT_BUTTON_EQUIP), 0);

    // The wrist menu has no button in any built-in configuration.
    for (int b = 0; b < INP2_BUTTON_COUNT; ++b) {
        Press(0, b);
    }
    for (int c = 0; c < 3; ++c) {
        input.SetConfig(ZVBHV_INPUT_CONFIG_TYPE(c));
        EXPECT_EQ(input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_WRISTMENU), 0);
        EXPECT_EQ(input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_WRISTMENU), 0);
    }
}

// The logical axes follow the configuration's sticks, in both forms.
TEST_F(InputMapTest, AxesReadTheConfiguredStick) {
    inpControlers[0].sticks[INP_AXE_LEFT][INP_STICK_Y] = 0.25f;
    // Element 2 of a stick is its magnitude. It is set by hand to a value that does not follow
    // from X and Y, which shows that the query returns the stored number and does not calculate
    // it.
    inpControlers[0].sticks[INP_AXE_LEFT][2] = 0.5f;
    inpControlers[0].sticks[INP_AXE_RIGHT][INP_STICK_X] = -0.75f;
    inpControlers[0].sticks[INP_AXE_RIGHT][INP_STICK_Y] = 0.125f;
    inpControlers[0].sticks[INP_AXE_RIGHT][2] = 1.0f;
    inpControlers[0].axes[INP_AXE_RIGHT][INP_STICK_X] = INP_BIT_HELD | INP_BIT_TOUCHED;
    inpControlers[0].axes[INP_AXE_LEFT][INP_STICK_Y] = INP_BIT_RELEASED;

    EXPECT_EQ(input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y), 0.25f);
    EXPECT_EQ(input.GetAxe(0, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_X), -0.75f);
    EXPECT_EQ(input.GetAxeMagnitude(0, ZVBHV_INPUT_AXE_MOVE), 0.5f);
    EXPECT_EQ(input.IsAxePressed(0, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_X), 1);
    EXPECT_EQ(input.IsAxePressed(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X), 0);

    // Configuration 1 exchanges the sticks, so with the same controller state the movement now
    // reads 0.125 from the right stick instead of 0.25 from the left.
    input.SetConfig(ZVBHV_INPUT_CONFIG_1);
    EXPECT_EQ(input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y), 0.125f);
    EXPECT_EQ(input.GetAxeMagnitude(0, ZVBHV_INPUT_AXE_MOVE), 1.0f);
    sINPCONTROLER copy;
    PINP_COPY(&copy, 0);
    EXPECT_EQ(input.GetAxe(&copy, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X), -0.75f);
    EXPECT_EQ(input.GetAxeMagnitude(&copy, ZVBHV_INPUT_AXE_CAMERA), 0.5f);
    EXPECT_EQ(input.IsAxePressed(&copy, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X), 1);
    EXPECT_EQ(input.IsAxeTouched(&copy, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X), 1);
    // The edge was consumed through the copy just before, and the global record must already show
    // that.
    EXPECT_EQ(input.IsAxeTouched(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X), 0);
    EXPECT_EQ(input.IsAxeReleased(&copy, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_Y), 1);
    EXPECT_EQ(input.IsAxeReleased(0, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_Y), 0);

    // Both edges on one axis: consuming the touch must clear its own bit and leave the release for
    // the next query.
    inpControlers[0].axes[INP_AXE_LEFT][INP_STICK_X] = INP_BIT_TOUCHED | INP_BIT_RELEASED;
    EXPECT_EQ(input.IsAxeTouched(0, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_X), 1);
    EXPECT_EQ(input.IsAxeReleased(0, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_X), 1);
}

// Adding keeps one entry of a controller button; deleting closes the gap.
TEST_F(InputMapTest, EditingAConfiguration) {
    // CROSS is already mapped here, so nothing is added; a double entry would survive a single
    // delete.
    input.AddButton(ZVBHV_INPUT_BUTTON_ACTION, CROSS, ZVBHV_INPUT_CONFIG_0);
    EXPECT_EQ(Mapped(0, ZVBHV_INPUT_BUTTON_ACTION), std::vector<int>{CROSS});
    input.AddButton(ZVBHV_INPUT_BUTTON_ACTION, L1, ZVBHV_INPUT_CONFIG_0);
    input.AddButton(ZVBHV_INPUT_BUTTON_ACTION, TRIANGLE, ZVBHV_INPUT_CONFIG_0);
    input.AddButton(ZVBHV_INPUT_BUTTON_ACTION, TRIANGLE, ZVBHV_INPUT_CONFIG_0);
    EXPECT_EQ(Mapped(0, ZVBHV_INPUT_BUTTON_ACTION), (std::vector<int>{CROSS, L1, TRIANGLE}));
    // Removes the middle of three entries, so TRIANGLE has to move down a place. Without that the
    // shortened count would cut it off and leave L1 in the list.
    input.DeleteButton(ZVBHV_INPUT_BUTTON_ACTION, L1, ZVBHV_INPUT_CONFIG_0);
    EXPECT_EQ(Mapped(0, ZVBHV_INPUT_BUTTON_ACTION), (std::vector<int>{CROSS, TRIANGLE}));
    input.DeleteButton(ZVBHV_INPUT_BUTTON_ACTION, CROSS, ZVBHV_INPUT_CONFIG_0);
    EXPECT_EQ(Mapped(0, ZVBHV_INPUT_BUTTON_ACTION), std::vector<int>{TRIANGLE});
    // Deleting a button that is not mapped is harmless and leaves the list as it is.
    input.DeleteButton(ZVBHV_INPUT_BUTTON_ACTION, SQUARE, ZVBHV_INPUT_CONFIG_0);
    EXPECT_EQ(Mapped(0, ZVBHV_INPUT_BUTTON_ACTION), std::vector<int>{TRIANGLE});
    // Other configurations are untouched.
    EXPECT_EQ(Mapped(1, ZVBHV_INPUT_BUTTON_ACTION), std::vector<int>{CROSS});

    // Every controller button fits.
    for (int b = INP2_BUTTON_COUNT - 1; b >= 0; --b) {
        input.AddButton(ZVBHV_INPUT_BUTTON_TYPE(20), b, ZVBHV_INPUT_CONFIG_3);
    }
    EXPECT_EQ(Mapped(3, 20).size(), size_t(INP2_BUTTON_COUNT));
    EXPECT_EQ(Mapped(3, 20).front(), INP2_BUTTON_COUNT - 1);

    // Both logical axes may share a stick: the movement already uses the left one in this
    // configuration and keeps it.
    input.SetAxe(ZVBHV_INPUT_AXE_CAMERA, INP_AXE_LEFT, ZVBHV_INPUT_CONFIG_0);
    EXPECT_EQ(ZVBhv_Input::Configs[0].Axe[0], INP_AXE_LEFT);
    EXPECT_EQ(ZVBhv_Input::Configs[0].Axe[1], INP_AXE_LEFT);
}

// The menu map pictures the first controller button of a logical button; the others, and a
// logical button without a mapping, give 37 with the trace.
TEST_F(InputMapTest, MenuMapRegionOfTheFirstMappedButton) {
    struct Case {
        int config;
        ZVBHV_INPUT_BUTTON_TYPE button;
        int region;
    } cases[] = {
        {0, ZVBHV_INPUT_BUTTON_MESSAGE, 48},   {0, ZVBHV_INPUT_BUTTON_MENU2, 47},
        {0, ZVBHV_INPUT_BUTTON_DEVICE, 40},    {0, ZVBHV_INPUT_BUTTON_EQUIP, 41},
        {0, ZVBHV_INPUT_BUTTON_ACTION, 39},    {0, ZVBHV_INPUT_BUTTON_MENU0, 42},
        {0, ZVBHV_INPUT_BUTTON_CROUCH, 46},    {0, ZVBHV_INPUT_BUTTON_VIEW, 37},
        {0, ZVBHV_INPUT_BUTTON_SHOOT, 37},     {0, ZVBHV_INPUT_BUTTON_SLOT0, 37},
        {0, ZVBHV_INPUT_BUTTON_VIEWRESET, 37}, {0, ZVBHV_INPUT_BUTTON_MENU1, 37},
        {1, ZVBHV_INPUT_BUTTON_VIEW, 37},      {1, ZVBHV_INPUT_BUTTON_SHOOT, 46},
        {0, ZVBHV_INPUT_BUTTON_WRISTMENU, 37}, {0, ZVBHV_INPUT_BUTTON_TYPE(20), 37},
        {0, ZVBHV_INPUT_BUTTON_TYPE(21), 37},  {0, ZVBHV_INPUT_BUTTON_TYPE(-1), 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.config) + " " + std::to_string(c.button));
        // The picture depends on the selected configuration as well: SHOOT gives 37 in
        // configuration 0 but 46 in configuration 1.
        input.SetConfig(ZVBHV_INPUT_CONFIG_TYPE(c.config));
        TraceRecorder trace;
        EXPECT_EQ(input.GetMenuMapRegion(c.button), c.region);
        // The trace must appear exactly once with the fallback region and not at all with a real
        // one, so an ordinary lookup does not fill the log.
        EXPECT_EQ(trace.count("Undefined button (up/down/left/right maybe?!?)"),
                  c.region == 37 ? 1 : 0);
    }
    // R2 pictured once CIRCLE no longer comes first.
    input.SetConfig(ZVBHV_INPUT_CONFIG_0);
    // With CIRCLE gone, R2 moves to the front of the list and its region 45 takes the place of 41.
    input.DeleteButton(ZVBHV_INPUT_BUTTON_EQUIP, CIRCLE, ZVBHV_INPUT_CONFIG_0);
    EXPECT_EQ(input.GetMenuMapRegion(ZVBHV_INPUT_BUTTON_EQUIP), 45);
}

// Values out of range are refused with a trace and change nothing; queries with nothing to
// read answer 0.
TEST_F(InputMapTest, OutOfRangeValuesAreRefused) {
    // A snapshot of the whole table, compared after the refused calls, so a write into any
    // configuration is noticed and not just one into the entry that was named.
    ZVBHV_INPUT_CONFIG before[ZVBHV_INPUT_CONFIG_COUNT];
    std::memcpy(before, ZVBhv_Input::Configs, sizeof before);
    struct Setter {
        int button, controller, config;
    } setters[] = {{21, CROSS, 0}, {-1, CROSS, 0}, {0, 18, 0},     {0, -1, 0},
                   {0, CROSS, 4},  {0, CROSS, -1}, {255, 255, 255}};
    for (const Setter& s : setters) {
        SCOPED_TRACE(std::to_string(s.button) + " " + std::to_string(s.controller) + " " +
                     std::to_string(s.config));
        TraceRecorder trace;
        input.AddButton(ZVBHV_INPUT_BUTTON_TYPE(s.button), s.controller,
                        ZVBHV_INPUT_CONFIG_TYPE(s.config));
        input.DeleteButton(ZVBHV_INPUT_BUTTON_TYPE(s.button), s.controller,
                           ZVBHV_INPUT_CONFIG_TYPE(s.config));
        // One refusal from the add and one from the delete.
        EXPECT_EQ(trace.count("refused"), 2);
    }
    struct Axe {
        int axe, stick, config;
    } axes[] = {{2, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -1, 0}, {0, 0, 4}, {0, 0, -1}};
    for (const Axe& a : axes) {
        TraceRecorder trace;
        zvhbvInputSetAxe(a.axe, a.stick, a.config);
        EXPECT_EQ(trace.count("refused"), 1) << a.axe << " " << a.stick << " " << a.config;
    }
    EXPECT_EQ(std::memcmp(before, ZVBhv_Input::Configs, sizeof before), 0);
    for (int config : {4, -1}) {
        TraceRecorder trace;
        zvhbvInputSetConfig(config);
        EXPECT_EQ(trace.count("refused"), 1);
        EXPECT_EQ(input.GetConfig(), &ZVBhv_Input::Configs[0]);
    }

    // Presses the buttons and pushes the left stick, so that the zeros below come from the bad or
    // empty mapping and not from an idle controller.
    for (int b = 0; b < INP2_BUTTON_COUNT; ++b) {
        Press(0, b);
    }
    inpControlers[0].sticks[INP_AXE_LEFT][INP_STICK_Y] = 1.0f;
    inpControlers[0].sticks[INP_AXE_LEFT][2] = 1.0f;
    inpControlers[0].axes[INP_AXE_LEFT][INP_STICK_Y] = INP_BIT_HELD;
    EXPECT_EQ(input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_TYPE(21)), 0);
    EXPECT_EQ(input.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_TYPE(-1)), 0);
    EXPECT_EQ(input.GetAxe(0, ZVBHV_INPUT_AXE_TYPE(2), INP_STICK_Y), 0.0f);
    // The empty configuration: no button, no stick.
    input.SetConfig(ZVBHV_INPUT_CONFIG_3);
    EXPECT_EQ(input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_ACTION), 0);
    EXPECT_EQ(input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y), 0.0f);
    EXPECT_EQ(input.GetAxeMagnitude(0, ZVBHV_INPUT_AXE_MOVE), 0.0f);
    EXPECT_EQ(input.IsAxePressed(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y), 0);

    // Before the first configuration is chosen nothing answers.
    ZVBhv_Input fresh;
    EXPECT_EQ(fresh.GetConfig(), nullptr);
    EXPECT_EQ(fresh.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_ACTION), 0);
    EXPECT_EQ(fresh.IsButtonTouched(0, ZVBHV_INPUT_BUTTON_ACTION), 0);
    EXPECT_EQ(fresh.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y), 0.0f);
    EXPECT_EQ(fresh.IsAxePressed(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y), 0);
    TraceRecorder trace;
    EXPECT_EQ(fresh.GetMenuMapRegion(ZVBHV_INPUT_BUTTON_ACTION), 37);
    // Counts the lines of the whole trace: the region query reports its fallback once and adds no
    // further message about the missing configuration.
    EXPECT_EQ(trace.lines().size(), 1u);
    // The presses are still there for whoever can read them.
    EXPECT_EQ(INP_BTN_TOUCHED(0, CROSS), 1);
}

// The scripts' forms act on the game manager's map; Reset empties a pad's record.
TEST_F(InputMapTest, ScriptFormsAndReset) {
    // Configuration 2 has no wrist menu button of its own, so the SELECT press seen below proves
    // that both the script's mapping and its selection took effect.
    zvhbvInputAddButton(ZVBHV_INPUT_BUTTON_WRISTMENU, SELECT, 2);
    zvhbvInputSetAxe(ZVBHV_INPUT_AXE_CAMERA, INP_AXE_LEFT, 2);
    zvhbvInputSetConfig(2);
    EXPECT_EQ(input.GetConfig(), &ZVBhv_Input::Configs[2]);
    EXPECT_EQ(Mapped(2, ZVBHV_INPUT_BUTTON_WRISTMENU), std::vector<int>{SELECT});
    EXPECT_EQ(ZVBhv_Input::Configs[2].Axe[ZVBHV_INPUT_AXE_CAMERA], INP_AXE_LEFT);

    Press(1, SELECT);
    // Resets the other pad first, which must leave the press on pad 1 alone.
    input.Reset(0);
    EXPECT_EQ(input.IsButtonPressed(1, ZVBHV_INPUT_BUTTON_WRISTMENU), 1);
    input.Reset(1);
    EXPECT_EQ(input.IsButtonPressed(1, ZVBHV_INPUT_BUTTON_WRISTMENU), 0);
    // Reset clears the input but keeps the pad number; with 0 there the record would identify
    // itself as the first pad.
    EXPECT_EQ(inpControlers[1].pad, 1);
}

} // namespace
