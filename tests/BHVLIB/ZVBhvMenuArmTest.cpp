// The wrist menu and its boards: the map board's zoom, the objective board's list and what the
// pause screen is told, the previews, the modes and the actions of the five buttons, with the
// save driver on a host card.

// The file layer's stat record first: the system's stat header names some of its fields.
#include "Host/Kernel/FileIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO_PS2.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "Host/Cdvd/CdClock.h"
#include "Host/Libmc/Libmc.h"
#include "HudScreen.h"
#include "support/BhvFixture.h"
#include "support/CardBuilder.h"
#include "support/DiscBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/GameManagerFakes.h"
#include "support/HudArt.h"
#include "support/MltTable.h"
#include "support/TraceRecorder.h"

namespace {

using GM = ZVBhv_GameManager;

// Indices into the controller's button array. In the menu, cross triggers the chosen item and
// select goes back.
constexpr int kCross = 8;
constexpr int kSelect = 1;
constexpr float kFrame = 1.0f / 60.0f;

// Writes the first controller's state straight into the global input array that the menus read.
// The state stays until it is cleared, so a test that forgets Clear leaves the button touched for
// the next update too.
struct Pad {
    static void Clear() { std::memset(inpControlers, 0, sizeof inpControlers); }
    static void Stick(float y) {
        inpControlers[0].sticks[INP_AXE_LEFT][INP_STICK_Y] = y;
        // A stick counts as held only off its centre, so the value and the held bit must be set
        // together.
        inpControlers[0].axes[INP_AXE_LEFT][INP_STICK_Y] = y != 0.0f ? INP_BIT_HELD : 0;
    }
    static void Touch(int button) {
        inpControlers[0].buttons[button] = INP_BIT_HELD | INP_BIT_TOUCHED;
    }
};

// Objective texts of the level: short, exactly one line, with a return, with a page mark, and
// 255 characters without a space.
const std::vector<std::string> kTexts = {
    "Find the lab",
    "Reach the roof of the tower and wait there",
    "Disable the alarm\r\nthen leave",
    "Open the vault$\r\nhidden",
    std::string(255, 'w'),
    "Sixth",
    "Seventh",
    "Eighth",
    "Ninth",
    "Tenth",
    "Eleventh",
};

class MenuArmTest : public BhvTest {
protected:
    // The game manager's members are static and outlive a test, so the ones used here are set
    // again before each test. The text buffer pointer starts null because the wrist menu's Create
    // makes the buffer, while tests of a lone board supply their own.
    void SetUp() override {
        BhvTest::SetUp();
        Pad::Clear();
        GM::Input.OnStartGame();
        mthInitializeModule();
        GM::pLevelMlt = texts_.get();
        GM::LevelMap = ZVLevelMap{};
        GM::LevelMap.Zoom = 2.0f;
        GM::PlayerData = {};
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        ZVBhv_Player::pZVPlayers[0] = player_;
        ZVBhv_MenuText::pBuffer = nullptr;
    }
    void TearDown() override {
        // The menu goes first, while the level texts and the player it may refer to are still in
        // place. This also runs after tests that destroyed the menu themselves or did not create
        // it.
        arm_.Destroy();
        Pad::Clear();
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        GM::pLevelMlt = nullptr;
        GM::pIOContext = nullptr;
        BhvTest::TearDown();
    }
    void Frames(ZVBhv_Menu& m, int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) {
            m.Update(dt);
        }
    }
    // Updates with the button touched for one frame.
    void Press(int button) {
        Pad::Touch(button);
        arm_.Update(kFrame);
        // Without this the touch would be seen again by the next update, and one press would act
        // twice.
        Pad::Clear();
    }
    // Ninety frames are 1.5 s, enough for the menu and the chosen button's board to finish
    // opening. SetActiveButton takes the numbers 1 to 5, not list indices.
    void OpenArm(int button) {
        arm_.Open();
        arm_.SetActiveButton(button);
        Frames(arm_, 90);
    }
    bool LevelSwitch() const { return qenEngine->Flags & QEN_ENFLAG_LEVELSWITCH; }

    MltTable texts_{kTexts};
    GameManagerRecorder rec_;
    FakeGfxContext gfx_;
    ZVBhv_Player* player_ = nullptr;
    ZVBhv_MenuArm arm_;
};

// --- Map board ---------------------------------------------------------------------------------

TEST_F(MenuArmTest, TheMapBoardZoomsInStepsAndLeavesTheLevelMapAtItsZoom) {
    ZVBhv_MenuMapBoard board;
    board.Create();
    board.SetSize(160, 32, 464, 336);
    EXPECT_EQ(board.Map.Rect.x, 184);
    // The map is inset by 24 on each side: 160 + 24 = 184 and 464 - 48 = 416.
    EXPECT_EQ(board.Map.Rect.w, 416);
    board.Open();
    EXPECT_EQ(board.Map.OpenDelay, 0.5f);
    board.Activate();
    Pad::Stick(1.0f);
    board.Update(0.03f);
    // The first update with the stick pushed steps the target at once by 0.4. The shown zoom
    // follows by the fraction 5 * 0.03 = 0.15 of the gap, so it reaches 2.06.
    EXPECT_FLOAT_EQ(board.TargetZoom, 2.4f);
    EXPECT_FLOAT_EQ(board.CurrentZoom, 2.0f + 0.4f * 0.15f); // k = 5 dt
    EXPECT_EQ(GM::LevelMap.Zoom, board.CurrentZoom);
    // Twenty-three more frames make 0.69 s, just short of the repeat delay, and the next one makes
    // 0.72 s.
    Frames(board, 23, 0.03f);
    EXPECT_FLOAT_EQ(board.TargetZoom, 2.4f);
    board.Update(0.03f); // past 0.7 s: the repeat
    EXPECT_FLOAT_EQ(board.TargetZoom, 2.8f);
    // After the first repeat the steps come faster: six frames, 0.18 s, bring none and the
    // seventh, at 0.21 s, brings one.
    Frames(board, 6, 0.03f);
    EXPECT_FLOAT_EQ(board.TargetZoom, 2.8f);
    board.Update(0.03f);
    EXPECT_FLOAT_EQ(board.TargetZoom, 3.2f);
    // 12.5 s of held stick is far more than the steps need, so the target must stop at its upper
    // limit and the shown zoom must have caught up with it. The same run downwards finds the lower
    // limit of 0.8.
    Frames(board, 200, 0.0625f);
    EXPECT_EQ(board.TargetZoom, 8.0f);
    EXPECT_FLOAT_EQ(GM::LevelMap.Zoom, 8.0f);
    Pad::Stick(-1.0f);
    Frames(board, 200, 0.0625f);
    EXPECT_EQ(board.TargetZoom, 0.8f);

    // The frame waits for the map; the zoom stays where it was left.
    const float left = GM::LevelMap.Zoom;
    board.Close();
    bool frameWaited = true;
    for (int i = 0; i < 100 && !board.IsClosed(); ++i) {
        // Sampled before the update because the update that finishes closing the map may already
        // start on the frame. The loop is capped so that a board that fails to close ends in a
        // failed check and not a hang.
        const bool mapOpen = !board.Map.IsClosed();
        board.Update(kFrame);
        frameWaited = frameWaited && (!mapOpen || board.Frame.Coef == 1.0f);
    }
    EXPECT_TRUE(board.IsClosed());
    EXPECT_TRUE(frameWaited);
    EXPECT_EQ(GM::LevelMap.Zoom, left);
}

TEST_F(MenuArmTest, TheMapWidgetLabelsItsZoomAndClipsTheMapToItself) {
    // The label shows the zoom relative to the smallest one, 0.8: a zoom of 2.0 gives 2.0 / 0.8 =
    // 2.50x.
    struct Case {
        float zoom;
        const char* label;
    } cases[] = {{0.8f, "1.00x"}, {8.0f, "10.00x"}, {2.0f, "2.50x"}, {1.2f, "1.50x"}};
    for (const Case& c : cases) {
        ZVBhv_MenuMap map;
        map.Create();
        map.SetSize(184, 56, 416, 288);
        // Sets the opening animation to its end by hand, so one Draw is enough and no updates are
        // needed.
        map.Coef = 1.0f;
        GM::LevelMap.Zoom = c.zoom;
        gfx_.clear();
        map.Draw();
        ASSERT_GE(gfx_.calls().size(), 3u);
        EXPECT_EQ(gfx_.calls()[0], fakeCall("Set2DColor", 0xFFFFC8FFu));
        // The label sits in the lower left corner: 184 + 4 = 188 and 56 + 288 - 15 = 329.
        EXPECT_EQ(gfx_.calls()[2],
                  fakeCall("TextOutG", c.label, 188, 329, GFX_JUSTIF_LEFT, GFX_JUSTIF_LEFT));
        EXPECT_EQ(GM::LevelMap.ClipLeft, 184);
        EXPECT_EQ(GM::LevelMap.ClipTop, 56);
        // The clip edges are positions and not sizes: 184 + 416 = 600 and, below, 56 + 288 = 344.
        EXPECT_EQ(GM::LevelMap.ClipRight, 600);
        EXPECT_EQ(GM::LevelMap.ClipBottom, 344);
    }
}

// --- Objective board ---------------------------------------------------------------------------

TEST_F(MenuArmTest, TheObjectiveBoardListsTenAndTellsThePauseScreen) {
    char lines[ZVBHV_MENUTEXT_BUFFERSIZE];
    // The texts write their lines into one shared buffer, here a local array. Reset starts handing
    // out lines from the beginning, and the pointer must be cleared before the array goes out of
    // scope.
    ZVBhv_MenuText::pBuffer = lines;
    ZVBhv_MenuText::Reset();
    ZVBhv_MenuObjective board;
    board.Create();
    board.SetSize(160, 32, 464, 336);
    board.SetColor(0xFFFFC8FF);
    // With none it ignores Open.
    board.Open();
    EXPECT_TRUE(board.IsClosed());
    EXPECT_FALSE(board.Flags & ZVBHV_MENU_OPENREQ);

    for (unsigned id = 0; id < 10; ++id) {
        EXPECT_EQ(board.AddObjective(id), 1);
    }
    EXPECT_EQ(board.Texts[0].Rect.x, 215);
    EXPECT_EQ(board.Texts[0].Rect.y, 90);
    EXPECT_EQ(board.Texts[0].Rect.w, 354);
    // Each objective takes a step of 50 down the board, so the fourth is at 90 + 3 * 50 = 240.
    // Three lines are reserved for each as well, which makes its first line number 9.
    EXPECT_EQ(board.Texts[3].Rect.y, 240);
    EXPECT_EQ(board.Texts[3].LineCount, 3);
    EXPECT_EQ(board.Texts[3].FirstLine, 9);
    EXPECT_EQ(board.Texts[0].Bullet, ZVBHV_MENU_TEXT_BULLET_OPEN);
    EXPECT_EQ(board.Texts[0].Colour, 0xFFFFC8FFu);
    TraceRecorder trace;
    // The list is full at ten. The eleventh is refused with one trace and is not passed on to the
    // pause screen, so the last number recorded there is still 9.
    EXPECT_EQ(board.AddObjective(10), 0);
    EXPECT_EQ(board.ObjectiveCount, 10);
    EXPECT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(rec_.Only({"Inventory"}).size(), 10u);
    EXPECT_EQ(rec_.args.back(), 9);

    // Cleared twice: grey both times; a stranger traces only.
    rec_.log.clear();
    rec_.args.clear();
    board.ClearObjective(2);
    board.ClearObjective(2);
    EXPECT_EQ(board.Texts[2].Bullet, ZVBHV_MENU_TEXT_BULLET_DONE);
    EXPECT_EQ(board.Texts[2].Colour, 0xFFFFFF80u);
    EXPECT_EQ(board.Texts[2].CursorColour, 0xFFFFFF80u);
    // Clearing is passed on without checking whether the objective was already done, so two calls
    // give two removals.
    EXPECT_EQ(rec_.log,
              (std::vector<std::string>{"Inventory.RemoveObjective", "Inventory.RemoveObjective"}));
    EXPECT_EQ(rec_.args, (std::vector<int>{2, 2}));
    trace.clear();
    rec_.log.clear();
    // An unknown number and the marker for no objective take the same path: a trace, and nothing
    // sent to the pause screen.
    board.ClearObjective(77);
    board.ClearObjective(ZVBHV_MENU_NOOBJECTIVE);
    EXPECT_EQ(trace.count("\"Objective not in the list!!\""), 2);
    EXPECT_TRUE(rec_.log.empty());

    // Each objective types its level text, the later ones later.
    board.Open();
    for (int i = 0; i < 10; ++i) {
        // The text points into the level's table and is not a copy, so the table has to outlive
        // the open board.
        EXPECT_EQ(board.Texts[i].pText, texts_.get()->text + texts_.get()->offsets[i]) << i;
        // The delays run from 0.4 s for the first text to 2.2 s for the tenth.
        EXPECT_FLOAT_EQ(board.Texts[i].OpenDelay, 0.4f + 0.2f * float(i)) << i;
    }
    // Eight seconds cover the last delay and the typing of the longest text.
    Frames(board, 60 * 8);
    EXPECT_STREQ(board.Texts[0].Line(0), "Find the lab");
    // The carriage return and line feed together start one new line, without an empty one between.
    EXPECT_STREQ(board.Texts[2].Line(1), "then leave");
    // The page mark ends the line and is not shown itself.
    EXPECT_STREQ(board.Texts[3].Line(0), "Open the vault");
    // A text of 255 characters with no space to break at must still come to an end.
    EXPECT_EQ(board.Texts[4].State, ZVBHV_MENUTEXT_FINISHED);
    // The frame closes only after every text.
    board.Close();
    while (!board.IsClosed()) {
        bool textsOpen = false;
        // The texts are looked at before the update, since the frame may begin to close in the
        // same update that closes the last of them.
        for (ZVBhv_MenuText& t : board.Texts) {
            textsOpen |= !t.IsClosed();
        }
        board.Update(kFrame);
        if (textsOpen) {
            EXPECT_EQ(board.Frame.Coef, 1.0f);
        }
    }
    // Made again, the board forgets its colour; with one objective the frame still waits for it.
    board.Create();
    EXPECT_EQ(board.Colour, 0x000000FFu);
    // Takes back the lines used by the ten earlier texts before the board is filled again.
    ZVBhv_MenuText::Reset();
    board.SetSize(160, 32, 464, 336);
    ASSERT_EQ(board.AddObjective(0), 1);
    board.Open();
    Frames(board, 60 * 4);
    board.Close();
    // One update is too short for the text to close, so the frame must not have moved yet.
    board.Update(kFrame);
    EXPECT_FALSE(board.Texts[0].IsClosed());
    EXPECT_EQ(board.Frame.Coef, 1.0f);
    ZVBhv_MenuText::pBuffer = nullptr;
}

// --- Wrist menu --------------------------------------------------------------------------------

TEST_F(MenuArmTest, CreateLaysOutTheFiveButtonsAndTheHiddenBoards) {
    arm_.Create();
    ASSERT_NE(ZVBhv_MenuText::pBuffer, nullptr);
    const char* labels[] = {"OBJECTIVES", "MAP", "RETRY", "SAVE & QUIT", "QUIT"};
    ASSERT_EQ(arm_.List.ButtonCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(arm_.List.Buttons[i].pName, labels[i]);
        EXPECT_EQ(arm_.List.Buttons[i].Rect.x, 33);
        // The buttons are 50 high with a gap of 2, so the fifth starts at 94 + 4 * 52 = 302.
        EXPECT_EQ(arm_.List.Buttons[i].Rect.y, 94 + 52 * i);
        EXPECT_EQ(arm_.List.Buttons[i].Rect.w, 128);
        EXPECT_EQ(arm_.List.Buttons[i].Rect.h, 50);
        EXPECT_TRUE(arm_.List.Buttons[i].IsEnabled());
    }
    EXPECT_EQ(arm_.List.Frame.Rect.h, 416);
    EXPECT_TRUE(arm_.Objectives.IsDisabled());
    EXPECT_TRUE(arm_.MapBoard.IsDisabled());
    EXPECT_TRUE(arm_.MapBoard.Frame.Flags & ZVBHV_MENU_HIDDEN);
    EXPECT_EQ(arm_.MapBoard.Rect.w, 464);
    EXPECT_EQ(arm_.MapBoard.Rect.h, 336);
    EXPECT_EQ(arm_.Objectives.Colour, 0xFFFFC8FFu);
    EXPECT_EQ(arm_.Active, ZVBHV_MENUARM_BUTTONS);
    arm_.Destroy();
    // Destroy must null the shared pointer, or later texts would write into a buffer that is gone.
    EXPECT_EQ(ZVBhv_MenuText::pBuffer, nullptr);
}

TEST_F(MenuArmTest, SingleMissionPlaySkipsSaveAndQuitAndBadButtonsAreRefused) {
    GM::PlayerData.Flags = ZVBHV_GM_PLAYER_SINGLEMISSION;
    arm_.Create();
    OpenArm(ZVBHV_MENUARM_RETRY);
    EXPECT_TRUE(arm_.List.Buttons[3].IsDisabled());
    // The disabled button at index 3 is stepped over, so one step down from RETRY lands on QUIT.
    arm_.List.OnDownFrame();
    EXPECT_EQ(arm_.List.Active, ZVBHV_MENUARM_QUIT);
    TraceRecorder trace;
    // These lie just outside the valid range of 1 to 5, plus a negative. Each is traced and leaves
    // the selection as it was.
    for (int bad : {0, 6, -1}) {
        arm_.SetActiveButton(bad);
    }
    EXPECT_EQ(trace.lines().size(), 3u);
    EXPECT_EQ(arm_.List.Active, ZVBHV_MENUARM_QUIT);
    // Active holds the button's number, 5, while Selected holds its list index, 4.
    EXPECT_EQ(arm_.List.Selected, 4);
    GM::PlayerData.Flags = 0;
    // Opening the menu decides anew whether the button is enabled, so a changed mode needs no new
    // Create.
    arm_.Open();
    EXPECT_TRUE(arm_.List.Buttons[3].IsEnabled());
}

TEST_F(MenuArmTest, WithoutObjectivesTheirButtonShowsAndDoesNothing) {
    arm_.Create();
    OpenArm(ZVBHV_MENUARM_OBJECTIVESBUTTON);
    EXPECT_EQ(arm_.Shown, ZVBHV_MENUARM_OBJECTIVESBUTTON);
    EXPECT_TRUE(arm_.Objectives.IsClosed());
    // There is no board to hand the input to, so the buttons keep it and the list must not be
    // frozen, or the player could not move on.
    Press(kCross);
    EXPECT_EQ(arm_.Active, ZVBHV_MENUARM_BUTTONS);
    EXPECT_FALSE(arm_.List.IsFreezed());
    EXPECT_FALSE(LevelSwitch());
}

TEST_F(MenuArmTest, MovingOffTheMapClosesItsBoardBeforeTheShownItemChanges) {
    arm_.Create();
    OpenArm(ZVBHV_MENUARM_MAPBUTTON);
    EXPECT_EQ(arm_.Shown, ZVBHV_MENUARM_MAPBUTTON);
    EXPECT_TRUE(arm_.MapBoard.IsOpened());
    EXPECT_FALSE(arm_.MapBoard.IsDisabled());
    Pad::Stick(-1.0f);
    arm_.Update(kFrame);
    // The stick is released after one frame, so the list moves by one item and the rest of the
    // test just watches the closing.
    Pad::Clear();
    EXPECT_EQ(arm_.List.Active, ZVBHV_MENUARM_RETRY);
    int frames = 0;
    bool frameAfterMap = true;
    // The list has already moved on, but the shown item lags behind until the old board has
    // closed. Until then the board must stay enabled, since a disabled one is not drawn and its
    // closing would not be seen.
    while (arm_.Shown == ZVBHV_MENUARM_MAPBUTTON && frames < 200) {
        EXPECT_TRUE(arm_.Flags & ZVBHV_MENU_CLOSING);
        EXPECT_FALSE(arm_.MapBoard.IsDisabled());
        const bool mapOpen = !arm_.MapBoard.Map.IsClosed();
        arm_.Update(kFrame);
        frameAfterMap = frameAfterMap && (!mapOpen || arm_.MapBoard.Frame.Coef == 1.0f);
        ++frames;
    }
    // Proves that the board closed over several frames; an immediate switch would satisfy the
    // checks in the loop without testing them.
    EXPECT_GT(frames, 10);
    EXPECT_TRUE(frameAfterMap);
    EXPECT_EQ(arm_.Shown, ZVBHV_MENUARM_RETRY);
    EXPECT_TRUE(arm_.MapBoard.IsClosed());
    EXPECT_TRUE(arm_.MapBoard.IsDisabled());
    EXPECT_FALSE(arm_.Flags & ZVBHV_MENU_CLOSING);
    gfx_.clear();
    arm_.Draw();
    for (const std::string& call : gfx_.calls()) {
        // At the level map's zoom of 2.0 the map labels itself 2.50x, so that text would give away
        // a map that is still drawn.
        EXPECT_EQ(call.find("2.50x"), std::string::npos);
    }
}

TEST_F(MenuArmTest, TheMapTakesTheInputAndBackReturnsWithTheBoardStillShown) {
    arm_.Create();
    OpenArm(ZVBHV_MENUARM_MAPBUTTON);
    Press(kCross);
    EXPECT_EQ(arm_.Active, ZVBHV_MENUARM_MAP);
    EXPECT_TRUE(arm_.List.IsFreezed());
    Pad::Stick(1.0f);
    arm_.Update(kFrame);
    Pad::Clear();
    // The stick reached the board and made one step from 2.0 to 2.4. The same push upwards would
    // have moved the list had it not been frozen.
    EXPECT_FLOAT_EQ(arm_.MapBoard.TargetZoom, 2.4f);
    EXPECT_EQ(arm_.List.Active, ZVBHV_MENUARM_MAPBUTTON); // the frozen list did not move
    Press(kCross);                                        // action does nothing in the board
    EXPECT_EQ(arm_.Active, ZVBHV_MENUARM_MAP);
    Press(kSelect);
    EXPECT_EQ(arm_.Active, ZVBHV_MENUARM_BUTTONS);
    EXPECT_FALSE(arm_.List.IsFreezed());
    EXPECT_FALSE(arm_.MapBoard.Flags & ZVBHV_MENU_ACTIVE);
    // Half a second passes to show that giving back the input does not start closing the board.
    Frames(arm_, 30);
    EXPECT_TRUE(arm_.MapBoard.IsOpened());
    // Back in the buttons closes the menu; a touch while it closes only traces.
    Press(kSelect);
    // While the menu closes no item owns the input, which is marked by -1. A press then falls
    // through to the trace and must not trigger the highlighted button.
    EXPECT_EQ(arm_.Active, -1);
    EXPECT_FALSE(arm_.IsClosed());
    TraceRecorder trace;
    Press(kCross);
    EXPECT_TRUE(trace.contains("\"Unknown button!!\""));
    EXPECT_EQ(trace.lines().size(), 1u);
    EXPECT_FALSE(LevelSwitch());
    // Two seconds let the board and the list close in turn; a closed menu then draws nothing at
    // all.
    Frames(arm_, 120);
    EXPECT_TRUE(arm_.IsClosed());
    gfx_.clear();
    arm_.Draw();
    EXPECT_TRUE(gfx_.calls().empty());
}

TEST_F(MenuArmTest, TheObjectivesTakeTheInputWhenThereAreAny) {
    arm_.Create();
    // Added after Create, which sets up an empty board, and before the menu opens, because an
    // empty board ignores Open.
    arm_.Objectives.AddObjective(0);
    arm_.Objectives.AddObjective(1);
    OpenArm(ZVBHV_MENUARM_OBJECTIVESBUTTON);
    EXPECT_TRUE(arm_.Objectives.IsOpened());
    Press(kCross);
    EXPECT_EQ(arm_.Active, ZVBHV_MENUARM_OBJECTIVES);
    Press(kSelect);
    EXPECT_EQ(arm_.Active, ZVBHV_MENUARM_BUTTONS);
    EXPECT_FALSE(arm_.Objectives.Flags & ZVBHV_MENU_ACTIVE);
}

TEST_F(MenuArmTest, RetryAndQuitAskForTheirLevelSwitch) {
    struct Case {
        int button;
        bool quit;
    } cases[] = {{ZVBHV_MENUARM_RETRY, false}, {ZVBHV_MENUARM_QUIT, true}};
    for (const Case& c : cases) {
        // The engine outlives the cases, so the flag from the previous one is removed and a marker
        // is put in the level name.
        qenEngine->Flags &= ~QEN_ENFLAG_LEVELSWITCH;
        std::strcpy(qenEngine->NextLevel, "unchanged");
        arm_.Create();
        OpenArm(c.button);
        Press(kCross);
        EXPECT_TRUE(LevelSwitch()) << c.button;
        // Quitting asks for an empty level name. Retry must give a name that is neither empty nor
        // the marker, so it has to write one.
        EXPECT_EQ(std::string(qenEngine->NextLevel) == "", c.quit) << c.button;
        EXPECT_NE(std::string(qenEngine->NextLevel), "unchanged");
        arm_.Destroy();
    }
}

// SAVE & QUIT waits for the save inside the frame: the driver ends it, the card pulled out
// half way included.
class SaveQuitTest : public MenuArmTest {
protected:
    void SetUp() override {
        MenuArmTest::SetUp();
        // The host roots are global, so the old ones are kept and put back for the tests that
        // follow.
        previousDisc_ = hostGetDiscRoot();
        previousHost_ = hostGetHostRoot();
        hostSetDiscRoot(disc_.root().c_str());
        hostSetHostRoot(disc_.root().c_str());
        disc_.file("ICONS/LIST.ICO", std::string(1500, 'I'));
        // A fixed clock keeps the save from depending on the time of the run. TearDown passes -1
        // to drop it again.
        hostCdSetClock(1700000000);
        hostMcReset();
        cards_.card(0);
        std::strcpy(GM::PlayerData.Name, "KESSA");
        // The game manager holds a bare pointer to this fixture's member. The base TearDown nulls
        // it before the member is destroyed.
        GM::pIOContext = &io_;
    }
    void TearDown() override {
        hostMcReset();
        hostSetDiscRoot(previousDisc_.c_str());
        hostSetHostRoot(previousHost_.c_str());
        hostCdSetClock(-1);
        MenuArmTest::TearDown();
    }
    CardBuilder cards_;
    DiscBuilder disc_;
    std::string previousDisc_, previousHost_;
    CZVBhv_IO_PS2 io_;
};

TEST_F(SaveQuitTest, TheProfileIsWrittenThenTheLevelLeft) {
    struct Case {
        long cutAfter; // -1: the card stays in
        bool written;
    } cases[] = {{-1, true}, {100, false}, {4000, false}}; // in the icons, in the profile
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutAfter);
        // Each case starts with a fresh card, so neither an earlier cut nor a profile written by
        // an earlier case can affect it.
        hostMcReset();
        cards_.card(0);
        if (c.cutAfter >= 0) {
            hostMcCutWriteAfter(c.cutAfter);
        }
        qenEngine->Flags &= ~QEN_ENFLAG_LEVELSWITCH;
        arm_.Create();
        OpenArm(ZVBHV_MENUARM_SAVEQUIT);
        // One press is one update, and the checks follow directly. The whole save, failed or not,
        // must therefore have ended inside that frame.
        Press(kCross);
        // The level is left in all three cases: a card that is pulled out must not trap the player
        // in the menu.
        EXPECT_TRUE(LevelSwitch());
        EXPECT_STREQ(qenEngine->NextLevel, "");
        EXPECT_EQ(io_.SavePlayerState_GetStatus() == IO_RESULT_BUSY, false);
        // Only the complete save promises a profile. For the two cuts the test demands just that
        // the driver is no longer busy.
        if (c.written) {
            EXPECT_EQ(io_.ProfileExists(GM::PlayerData.Name), 1);
        }
        arm_.Destroy();
    }
}

} // namespace

// --- Frames ------------------------------------------------------------------------------------

class MenuArmFrameTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        Pad::Clear();
        GM::Input.OnStartGame();
        GM::pLevelMlt = texts_.get();
        GM::LevelMap = ZVLevelMap{};
        GM::LevelMap.Zoom = 2.0f;
        GM::PlayerData = {};
        // The effect slots are first filled with a value that is no slot of the screen, then the
        // four entries set below get real ones.
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        for (int word : {1, 15, 16}) {
            GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        }
        GM::FX[3] = HudScreen::kPlainSlot;
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        ZVBhv_Player::pZVPlayers[0] = player_;
        screen_.Open();
        // A fatal check inside Open returns only from Open, so it is asked for here to stop the
        // setup as well.
        ASSERT_FALSE(HasFatalFailure());
    }
    void TearDown() override {
        // The menu is destroyed before the screen closes, so it does not outlive the graphics it
        // draws with.
        arm_.Destroy();
        screen_.Close();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        GM::pLevelMlt = nullptr;
        BhvTest::TearDown();
    }
    uint64_t Frame() {
        return screen_.Frame([this] {
            pGfxContext->SetMode2D(1);
            arm_.Draw();
            pGfxContext->SetMode2D(0);
        });
    }
    // The menu opened on each button in turn, with three objectives, each shown once its board
    // has typed out.
    std::vector<uint64_t> Run() {
        // Done at the start of each run and not in SetUp, so the second run begins from the same
        // state as the first. The comparison of the hashes depends on that.
        mthInitializeModule();
        arm_.Create();
        for (unsigned id = 0; id < 3; ++id) {
            arm_.Objectives.AddObjective(id);
        }
        std::vector<uint64_t> hashes;
        for (int button = 1; button <= 5; ++button) {
            arm_.Open();
            arm_.SetActiveButton(button);
            // Six seconds let the boards open and the texts finish typing, so the picture is taken
            // at rest.
            for (int f = 0; f < 60 * 6; ++f) {
                arm_.Update(kFrame);
            }
            hashes.push_back(Frame());
            arm_.Close();
            // Each button starts from a closed menu. The limit of three seconds turns a menu that
            // does not close into a failed check.
            for (int f = 0; f < 60 * 3 && !arm_.IsClosed(); ++f) {
                arm_.Update(kFrame);
            }
            EXPECT_TRUE(arm_.IsClosed());
        }
        arm_.Destroy();
        return hashes;
    }

    MltTable texts_{kTexts};
    GameManagerRecorder rec_;
    ZVBhv_Player* player_ = nullptr;
    HudScreen screen_;
    ZVBhv_MenuArm arm_;
};

TEST_F(MenuArmFrameTest, EachButtonDrawsItsOwnFrameTheSameOnEveryRun) {
    const std::vector<uint64_t> first = Run();
    // The second run creates the menu afresh, so anything left over from the first would show up
    // as a different hash.
    EXPECT_EQ(Run(), first);
    for (size_t i = 0; i < first.size(); ++i) {
        // Each pair is compared once, ten for the five frames. Two equal hashes would mean that a
        // button's board or highlight is not visible.
        for (size_t j = i + 1; j < first.size(); ++j) {
            EXPECT_NE(first[i], first[j]) << i << " " << j;
        }
    }
}

TEST_F(MenuArmTest, TheDrawLaysTheGridAndTheBarsOverTheWidgets) {
    // Gives the bars a known slot, which returns as the first argument of the Draw2DTextRect calls
    // below.
    GM::FX[3] = 43;
    arm_.Create();
    OpenArm(ZVBHV_MENUARM_RETRY);
    gfx_.clear();
    arm_.Draw();
    const std::vector<std::string> lines = gfx_.callsTo("MapCacheAdd");
    // The grid divides 640 by 12 and 480 by 4, leaving 11 vertical and 3 horizontal lines inside.
    // The first is at x = 53.3333, the eleventh at 11 * 53.3333 = 586.667, and the last horizontal
    // one at 3 * 120 = 360.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_NE(lines[0].find("(53.3333 0 0)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[10].find("(586.667 480 0)"), std::string::npos) << lines[10];
    EXPECT_NE(lines[13].find("(0 360 0)"), std::string::npos) << lines[13];
    EXPECT_NE(lines[13].find(std::to_string(0x82B4CD30u)), std::string::npos) << lines[13];
    const std::vector<std::string>& calls = gfx_.calls();
    // The grid lines are gathered and sent out by the flush. The bars must come after it to lie on
    // top, and comparing the whole rest of the log also catches any extra call.
    const auto flush = std::find(calls.begin(), calls.end(), fakeCall("MapCacheFlush"));
    ASSERT_NE(flush, calls.end());
    EXPECT_EQ(std::vector<std::string>(flush + 1, calls.end()),
              (std::vector<std::string>{
                  fakeCall("Set2DColor", 0x000000FFu),
                  fakeCall("Draw2DTextRect", 43, 166, 0, 326, 8, 0, 1.0f, 1.0f),
                  fakeCall("Draw2DTextRect", 43, 279, 8, 205, 8, 0, 1.0f, 1.0f),
                  fakeCall("Draw2DTextRect", 43, 340, 16, 93, 20, 0, 1.0f, 1.0f),
                  fakeCall("Draw2DTextRect", 43, 117, 446, 281, 8, 0, 1.0f, 1.0f),
                  fakeCall("Draw2DTextRect", 43, 109, 454, 531, 26, 0, 1.0f, 1.0f)}));
    // The widgets come first, between two settings of render model 1.
    EXPECT_EQ(calls.front(), fakeCall("SetRenderModel", 1));

    // A disabled board keeps its animation but is not drawn.
    arm_.MapBoard.Open();
    arm_.MapBoard.Enable();
    // One second opens the board fully, so that the lower value checked at the end can only come
    // from closing.
    Frames(arm_.MapBoard, 60);
    arm_.MapBoard.Disable();
    arm_.MapBoard.Close();
    gfx_.clear();
    arm_.MapBoard.Draw();
    EXPECT_TRUE(gfx_.calls().empty());
    arm_.MapBoard.Update(kFrame);
    // Update goes on while the board is disabled. Otherwise a board disabled during its closing
    // would stay open for good.
    EXPECT_LT(arm_.MapBoard.Map.Coef, 1.0f);
}
