// The menus' shared services: directions with their repeat timing, transitions, pulses, the
// colour sets, the buttons, the texts and the screen tint.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/ZVBhv_FrontEndManager.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Japanese.h"
#include "CORE/Input/Inp.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "support/FakeGfxContext.h"
#include "support/MltTable.h"
#include "support/RecordingAudContext.h"

namespace {

using GM = ZVBhv_GameManager;

class GuiTest : public ::testing::Test {
protected:
    // The manager keeps its state in static members, so every test would inherit the last one's
    // flags, timers and colours. Constructing an object writes the defaults back, and the
    // transitions and timers are then set by hand.
    void SetUp() override {
        std::memset(inpControlers, 0, sizeof inpControlers);
        inpControlers[1].pad = 1;
        GM::Input.OnStartGame();
        edition_ = DV_Version_Type;
        DV_Version_Type = 0;
        ZVBhv_FrontEndManager::bIsStarted = 0;
        GUI_Manager fresh;
        GUI_Manager::ClearTransitions();
        // Ten seconds is far beyond the repeat interval, so the first direction a test holds is
        // never delayed by an earlier step.
        GUI_Manager::m_fTimeSinceNavigate = 10.0f;
        GUI_Manager::m_fTimeSinceAdjust = 10.0f;
        GUI_Manager::Update(0.0f); // forgets any direction held before
    }
    void TearDown() override {
        std::memset(inpControlers, 0, sizeof inpControlers);
        DV_Version_Type = edition_;
        ZVBhv_FrontEndManager::bIsStarted = 0;
        // Constructing once more leaves the defaults to whichever test runs next; the object
        // itself is not used.
        GUI_Manager fresh;
    }
    // Writes the button's whole state, so letting go clears every bit and does not raise the
    // released bit. Tests that need a touch or a release set those bits themselves.
    static void Hold(int button, bool on) {
        inpControlers[0].buttons[button] = on ? INP_BIT_HELD : 0;
    }
    static void Stick(float x, float y) {
        // The stick comes from the input configuration, so the values land on the one the game
        // reads for movement.
        const int stick = GM::Input.GetConfig()->Axe[ZVBHV_INPUT_AXE_MOVE];
        inpControlers[0].sticks[stick][INP_STICK_X] = x;
        inpControlers[0].sticks[stick][INP_STICK_Y] = y;
    }
    // The held and repeat bits as "L R U D / l r u d" letters.
    static std::string Bits() {
        std::string s;
        const char* names = "LRUDlrud";
        for (int i = 0; i < 8; ++i) {
            // This relies on the eight flags being consecutive bits from GUI_FLAG_LEFT up, the
            // four held ones first and then the four repeats in the same order.
            if (GUI_Manager::m_Flags & (GUI_FLAG_LEFT << i)) {
                s += names[i];
            }
        }
        return s;
    }
    uint32_t edition_ = 0;
};

// A held direction steps at once, then every 0.3 s; the first frame's bit is the held one,
// from the second the repeat bit too.
TEST_F(GuiTest, AHeldDirectionStepsAtOnceThenEveryThreeTenths) {
    RecordingAudContext aud;
    sGDBSND own{};
    Hold(INP2_RIGHT, true);
    std::vector<int> steps;
    std::vector<std::string> bits;
    for (int frame = 1; frame <= 10; ++frame) {
        GUI_Manager::Update(0.125f);
        bits.push_back(Bits());
        if (GUI_Manager::CanNavigate()) {
            // Navigate restarts the step timer. Without this call CanNavigate would stay true and
            // every frame would count as a step.
            GUI_Manager::Navigate(frame == 1 ? &own : nullptr);
            steps.push_back(frame);
        }
    }
    // After the step in frame 1 the timer reads 0.125, 0.25 and 0.375, so frame 4 is the first
    // past 0.3, and the pattern repeats every three frames.
    EXPECT_EQ(steps, (std::vector<int>{1, 4, 7, 10}));
    EXPECT_EQ(bits[0], "R");
    EXPECT_EQ(bits[1], "Rr");
    // The idle time stays at zero for as long as a direction is held, not only in the frame it was
    // pressed.
    EXPECT_EQ(GUI_Manager::GetTimeSinceInput(), 0.0f);
    // The step's sound: the one given, else the manager's navigation sound, plain at 1.0.
    ASSERT_EQ(aud.basicPlays.size(), 4u);
    EXPECT_EQ(aud.basicPlays[0].sound.get(), &own);
    EXPECT_EQ(aud.basicPlays[1].sound.get(), GM::SOUND[GUI_SOUND_NAVIGATE].get());
    EXPECT_EQ(aud.basicPlays[1].volume, 1.0f);
    EXPECT_EQ(aud.basicPlays[1].pitch, 1.0f);
    // Let go: nothing held, no step pending in between, the idle time grows.
    Hold(INP2_RIGHT, false);
    GUI_Manager::Update(0.125f);
    EXPECT_EQ(Bits(), "");
    EXPECT_EQ(GUI_Manager::GetTimeSinceInput(), 0.125f);
    // Adjusting has its own timer and sound.
    EXPECT_TRUE(GUI_Manager::CanAdjust());
    GUI_Manager::Adjust(nullptr);
    EXPECT_EQ(aud.basicPlays.back().sound.get(), GM::SOUND[GUI_SOUND_ADJUST].get());
    // Adjusting twice within one frame is refused, because no time has passed since the first.
    EXPECT_FALSE(GUI_Manager::CanAdjust());
    // With no direction held a single millisecond is enough, so quick separate presses are not
    // slowed by the repeat interval.
    GUI_Manager::Update(0.001f);
    EXPECT_TRUE(GUI_Manager::CanAdjust());
}

TEST_F(GuiTest, LeftWinsOverRightUpOverDownAndTheStickCombines) {
    struct Case {
        const char* name;
        std::vector<int> buttons;
        // The stick counts only beyond 0.5 in either direction, and a positive y is up. Exactly
        // 0.5 gives nothing.
        float x, y;
        std::string bits;
    } cases[] = {
        {"left and right", {INP2_LEFT, INP2_RIGHT}, 0.0f, 0.0f, "L"},
        {"up and down", {INP2_UP, INP2_DOWN}, 0.0f, 0.0f, "U"},
        {"stick left, right button", {INP2_RIGHT}, -0.6f, 0.0f, "L"},
        {"stick right", {}, 0.6f, 0.0f, "R"},
        {"stick at the edge", {}, 0.5f, -0.5f, ""},
        {"stick down", {}, 0.0f, -0.6f, "D"},
        {"stick up, down button", {INP2_DOWN}, 0.0f, 0.6f, "U"},
        {"right and stick down", {INP2_RIGHT}, 0.0f, -0.6f, "RD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two axes are decided separately, so left against right has one winner, while right
        // together with down gives both.
        for (int b : c.buttons) {
            Hold(b, true);
        }
        Stick(c.x, c.y);
        GUI_Manager::Update(0.1f);
        EXPECT_EQ(Bits(), c.bits);
        for (int b : c.buttons) {
            Hold(b, false);
        }
        Stick(0.0f, 0.0f);
        // The extra update with everything released clears the held bits. Without it a direction
        // shared by two cases would show its repeat letter in the second.
        GUI_Manager::Update(0.1f);
        EXPECT_EQ(Bits(), "");
    }
    // Switching sides clears the other side's repeat.
    Hold(INP2_RIGHT, true);
    GUI_Manager::Update(0.1f);
    GUI_Manager::Update(0.1f);
    EXPECT_EQ(Bits(), "Rr");
    Hold(INP2_LEFT, true);
    // Right is still held here, yet left wins: both of right's bits are gone, and left starts with
    // its held bit alone, as a new press does.
    GUI_Manager::Update(0.1f);
    EXPECT_EQ(Bits(), "L");
}

TEST_F(GuiTest, ATransitionRunsAQuarterSecondAndIsReportedOnce) {
    FakeGfxContext gfx;
    // The overlay is drawn with the effect in slot 3, so the 7 stored here comes back as the first
    // argument of the expected draw call.
    GM::FX[3] = 7;
    EXPECT_EQ(GUI_Manager::StartTransition(0), 1);
    EXPECT_TRUE(GUI_Manager::InTransition());
    GUI_Manager::Update(0.125f);
    // A second start is refused while one is running and does not restart it, as the unchanged
    // time below shows.
    EXPECT_EQ(GUI_Manager::StartTransition(0), 0);
    EXPECT_EQ(GUI_Manager::m_fTransitionTime, 0.125f);
    // Its overlay darkens with the time: alpha 127 at 0.125 s.
    GUI_Manager::DrawOverlayEffects();
    // The alpha is the share of the quarter second that has passed: 0.125 / 0.25 × 255 = 127.5,
    // cut to 127, which is the 7F at the end of the colour.
    EXPECT_EQ(gfx.calls(), (std::vector<std::string>{fakeCall("Set2DColor", 0x0008087Fu),
                                                     fakeCall("Draw2DTextRectReg", 7, 52, 0, -64,
                                                              640, 640, (signed char)0, 0.0f)}));
    GUI_Manager::Update(0.125f);
    EXPECT_TRUE(GUI_Manager::InTransition()); // 0.25 is not above 0.25
    EXPECT_EQ(GUI_Manager::TransitionHappened(), 0);
    // The time is now 0.26, past the limit, so the transition ends and its report becomes
    // available.
    GUI_Manager::Update(0.01f);
    EXPECT_FALSE(GUI_Manager::InTransition());
    EXPECT_EQ(GUI_Manager::TransitionHappened(), 1);
    // Reading the report uses it up. A caller that ignores the first answer does not get another.
    EXPECT_EQ(GUI_Manager::TransitionHappened(), 0);

    // An immediate one completes at the next update, without an overlay.
    EXPECT_EQ(GUI_Manager::StartTransition(1), 1);
    gfx.clear();
    GUI_Manager::DrawOverlayEffects();
    EXPECT_TRUE(gfx.calls().empty());
    GUI_Manager::Update(0.001f);
    EXPECT_EQ(GUI_Manager::TransitionHappened(), 1);
    // Clearing forgets a running one and its report.
    GUI_Manager::StartTransition(1);
    // This update completes the transition without anyone reading the report, so the clearing that
    // follows has a pending report to drop.
    GUI_Manager::Update(0.001f);
    EXPECT_EQ(GUI_Manager::ClearTransitions(), 1);
    EXPECT_EQ(GUI_Manager::TransitionHappened(), 0);

    // A tint is capped at alpha 160.
    gfx.clear();
    // Only the low byte is limited: FF becomes A0, which is 160, while 9F, one below the cap,
    // passes unchanged along with the colour.
    GUI_Manager::DrawScreenTint(0x102030FFu);
    GUI_Manager::DrawScreenTint(0x1020309Fu);
    EXPECT_EQ(gfx.callsTo("Set2DColor"),
              (std::vector<std::string>{fakeCall("Set2DColor", 0x102030A0u),
                                        fakeCall("Set2DColor", 0x1020309Fu)}));
}

TEST_F(GuiTest, PulsesRangeByEdition) {
    for (uint32_t edition : {0u, 1u, 2u}) {
        SCOPED_TRACE(edition);
        DV_Version_Type = edition;
        // The lows start at the top and the highs at the bottom, so the first sample replaces them
        // all.
        int lo = 255, hi = 0, slowLo = 255, slowHi = 0;
        // Four seconds in steps of 0.01 cover many swings of the fast pulse and let the slow one
        // reach both ends as well.
        for (int i = 0; i < 400; ++i) {
            GUI_Manager::Update(0.01f);
            lo = std::min<int>(lo, GUI_Manager::GetAlphaPulse());
            hi = std::max<int>(hi, GUI_Manager::GetAlphaPulse());
            slowLo = std::min<int>(slowLo, GUI_Manager::GetSlowAlphaPulse());
            slowHi = std::max<int>(slowHi, GUI_Manager::GetSlowAlphaPulse());
        }
        EXPECT_EQ(lo, 192);
        EXPECT_EQ(hi, edition == 2 ? 240 : 255);
        EXPECT_EQ(slowLo, 192);
        EXPECT_EQ(slowHi, 255);
    }
    // The fast pulse takes a tenth of a second each way.
    GUI_Manager fresh;
    GUI_Manager::m_fPulse = 0.0f;
    // The flag holds the direction of the swing. It is set here because the constructor's own
    // starting direction should not decide the result.
    GUI_Manager::m_Flags |= GUI_FLAG_PULSE_UP;
    GUI_Manager::Update(0.05f);
    EXPECT_FLOAT_EQ(GUI_Manager::m_fPulse, 0.5f);
    // 0.06 s would carry the pulse from 0.5 to 1.1, so it is held at exactly 1.0 and turns round;
    // the next 0.05 s bring it down to 0.5 again.
    GUI_Manager::Update(0.06f);
    EXPECT_EQ(GUI_Manager::m_fPulse, 1.0f);
    GUI_Manager::Update(0.05f);
    EXPECT_FLOAT_EQ(GUI_Manager::m_fPulse, 0.5f);
    EXPECT_EQ(GUI_Manager::GetCtrlTextColor(0), 0xC0C0FFE0u);
    // The colour for 1 takes its low byte, the alpha, from the fast pulse, so both are read
    // without an update in between.
    EXPECT_EQ(GUI_Manager::GetCtrlTextColor(1), 0xF0E00000u | GUI_Manager::GetAlphaPulse());
}

// Each set written from the table; 0 stands for a dash, where the constructor's value stays.
TEST_F(GuiTest, TheColourSetFollowsTheFrontEndAndTheEdition) {
    const uint32_t ctor[GUI_COLOR_COUNT] = {
        0xB0B0B0D0, 0x808080D0, 0xFFFFFFFF, 0x205080D0, 0x20709000, 0x000000FF, 0xD0D0D000,
        0x205070FF, 0x40A0D000, 0x40A0D0FF, 0xD0D0D000, 0x808080FF, 0x00000080, 0xC0C000FF};
    struct Case {
        uint32_t frontEnd, edition;
        uint32_t colours[GUI_COLOR_COUNT];
    } cases[] = {
        {1,
         0,
         {0xB0B0B0D0, 0x808080D0, 0xFFFFFFFF, 0x40A0D0FF, 0, 0, 0, 0x205070FF, 0x40A0D000,
          0x40A0D0FF, 0xD0D0D000, 0, 0, 0}},
        {1,
         2,
         {0xB0B0B0D0, 0x808080D0, 0xFFFFFFFF, 0x40A0D0FF, 0x20709000, 0x407880FF, 0xFFFFFF00,
          0x00000001, 0x40A0D000, 0x30788BFF, 0xFFFFFF00, 0, 0, 0}},
        {0,
         0,
         {0x8090A0FF, 0x708090FF, 0xE0E0E0FF, 0, 0, 0, 0, 0x1060D0C0, 0x80A0FF00, 0x7080DFFF,
          0xA0A0C000, 0, 0, 0}},
        {0,
         2,
         {0x8090A0FF, 0x708090FF, 0xA0A0A0FF, 0, 0, 0, 0, 0x00000001, 0x80A0FF00, 0x407880FF,
          0xFFFFFF00, 0, 0, 0}},
    };
    {
        // The constructor's values are checked before any update, since an update writes over part
        // of them with the current set.
        GUI_Manager constructed;
        for (int i = 0; i < GUI_COLOR_COUNT; ++i) {
            EXPECT_EQ(GUI_Manager::GetColor(eGUI_COLOR(i)), ctor[i]) << i;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frontEnd << " " << c.edition);
        // A new object for each case restores the entries that a set does not write; otherwise
        // they would keep the colours of the case before.
        GUI_Manager fresh;
        ZVBhv_FrontEndManager::bIsStarted = c.frontEnd;
        DV_Version_Type = c.edition;
        GUI_Manager::Update(0.01f);
        for (int i = 0; i < GUI_COLOR_COUNT; ++i) {
            // 1 stands for a written black with no alpha.
            const uint32_t want = c.colours[i] == 1 ? 0 : c.colours[i] ? c.colours[i] : ctor[i];
            // In the second case entry 7 is listed as 1 and must read 0, while entry 11 is listed
            // as 0 and must still hold the constructor's 0x808080FF.
            EXPECT_EQ(GUI_Manager::GetColor(eGUI_COLOR(i)), want) << i;
        }
    }
    // The last case, front end off and edition 2, is still in force, and the two colours match its
    // entries 2 and 9.
    EXPECT_EQ(GUI_Manager::GetMsgBoxColor(), 0xA0A0A0FFu);
    EXPECT_EQ(GUI_Manager::GetMenuTextInnerColor(), 0x407880FFu);
}

TEST_F(GuiTest, SelectOnTouchBackOnReleaseByEdition) {
    struct Case {
        uint32_t edition;
        int select, back, extra1, extra2;
    } cases[] = {{0, INP2_CROSS, INP2_TRIANGLE, INP2_SQUARE, INP2_CIRCLE},
                 {2, INP2_CIRCLE, INP2_CROSS, INP2_SQUARE, INP2_TRIANGLE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        DV_Version_Type = c.edition;
        GUI_Manager::ResetTimeSinceInput();
        GUI_Manager::Update(1.0f);
        // Pressing back does nothing yet, and the calls that answer 0 leave the idle time at 1.0.
        inpControlers[0].buttons[c.back] = INP_BIT_HELD | INP_BIT_TOUCHED;
        EXPECT_EQ(GUI_Manager::IsPushingSelect(), 0);
        EXPECT_EQ(GUI_Manager::IsPushingBack(), 0);
        EXPECT_EQ(GUI_Manager::GetTimeSinceInput(), 1.0f);
        inpControlers[0].buttons[c.back] = INP_BIT_RELEASED;
        EXPECT_EQ(GUI_Manager::IsPushingBack(), 1);
        EXPECT_EQ(GUI_Manager::GetTimeSinceInput(), 0.0f);
        // The test leaves the released bit to the manager, so the second 0 shows that an accepted
        // press is used up by the call. Two menus asking in one frame cannot both react to it.
        EXPECT_EQ(GUI_Manager::IsPushingBack(), 0);
        inpControlers[0].buttons[c.select] = INP_BIT_HELD | INP_BIT_TOUCHED;
        // Select already answers on the touch while the button is still down, and it too is used
        // up by the first call.
        EXPECT_EQ(GUI_Manager::IsPushingSelect(), 1);
        EXPECT_EQ(GUI_Manager::IsPushingSelect(), 0);
        inpControlers[0].buttons[c.extra1] = INP_BIT_TOUCHED;
        inpControlers[0].buttons[c.extra2] = INP_BIT_TOUCHED;
        EXPECT_EQ(GUI_Manager::IsPushingAbstractButton1(), 1);
        EXPECT_EQ(GUI_Manager::IsPushingAbstractButton2(), 1);
        std::memset(inpControlers[0].buttons, 0, sizeof inpControlers[0].buttons);
    }
}

TEST_F(GuiTest, TextsAreCutToTheBufferAndTheRemovedControllerMessageIsBuiltIn) {
    // Seventeen entries make id 16 valid, and its text differs from the built-in message, so the
    // result shows which of the two was used.
    std::vector<std::string> general(17, "general");
    general[16] = "Port %d: table's own";
    MltTable system(general);
    MltTable level({"zero", "one", "a long level text"});
    // The three table pointers belong to the game manager and will point at objects local to this
    // test, so they must be put back before it ends.
    sGDBMLT* const saved[3] = {GM::pSysGeneralMlt, GM::pLevelMlt, GM::pSysMemoryCardMlt};
    GM::pSysGeneralMlt = system;
    GM::pLevelMlt = level;
    GM::pSysMemoryCardMlt = level;
    char out[GUI_TEXT_SIZE];
    EXPECT_EQ(GUI_Manager::GetText(system, 16, out, sizeof out), 1);
    EXPECT_STREQ(out, "The analog controller in controller port %d has been removed. Reinsert the "
                      "analog controller and press the START button to continue with the game.");
    // Only the general table has it; the level's own text of that id otherwise.
    EXPECT_EQ(GUI_Manager::GetText(level, 1, out, sizeof out), 1);
    EXPECT_STREQ(out, "one");
    EXPECT_EQ(GUI_Manager::GetText(system, 15, out, sizeof out), 1);
    EXPECT_STREQ(out, "general");
    // A size of 7 leaves room for six characters and the terminator, hence "a long".
    EXPECT_EQ(GUI_Manager::GetText(2, out, 7), 1);
    EXPECT_STREQ(out, "a long");
    // An id outside the table still answers 1 and gives a visible placeholder, unlike the glyph
    // strings further down, which answer 0.
    EXPECT_EQ(GUI_Manager::GetText(99, out, sizeof out), 1);
    EXPECT_STREQ(out, "???");
    EXPECT_EQ(GUI_Manager::GetMCText(0, out, sizeof out), 1);
    EXPECT_STREQ(out, "zero");
    // The built-in message obeys the buffer size as well: eight bytes hold seven characters and
    // the terminator.
    GUI_Manager::GetText(system, 16, out, 8);
    EXPECT_STREQ(out, "The ana");

    // Glyph strings are cut at a whole glyph, their count word saying so.
    DV_Version_Type = 2;
    // The first word is the number of glyphs and the five after it are the glyphs themselves.
    const uint16_t glyphs[] = {5, 10, 11, 12, 13, 14};
    uint16_t table[3 + 6] = {1, 6, 0};
    std::memcpy(table + 3, glyphs, sizeof glyphs);
    uint8_t* const savedData = japanesehandler.m_StringData;
    const uint32_t savedSize = japanesehandler.m_StringDataSize;
    uint16_t* const savedTable = japanesehandler.m_StringTables[10];
    japanesehandler.m_StringData = reinterpret_cast<uint8_t*>(table);
    japanesehandler.m_StringDataSize = sizeof table;
    japanesehandler.m_StringTables[10] = table;
    uint16_t cut[8];
    // The fill pattern shows how far the copy wrote; a word that still reads 0xEEEE was not
    // touched.
    std::memset(cut, 0xEE, sizeof cut);
    // Seven bytes hold three whole 16-bit words, the count and two glyphs. The count is therefore
    // rewritten from 5 to 2, and the odd byte stays unused.
    EXPECT_EQ(GUI_Manager::GetText(0, reinterpret_cast<char*>(cut), 7), 1);
    EXPECT_EQ(cut[0], 2);
    EXPECT_EQ(cut[1], 10);
    EXPECT_EQ(cut[2], 11);
    EXPECT_EQ(cut[3], 0xEEEE);
    // No string: answers 0 and an empty glyph string.
    EXPECT_EQ(GUI_Manager::GetText(5, reinterpret_cast<char*>(cut), sizeof cut), 0);
    EXPECT_EQ(cut[0], 0);
    // The handler points into an array on this function's stack, so its three fields have to be
    // restored before the function returns.
    japanesehandler.m_StringData = savedData;
    japanesehandler.m_StringDataSize = savedSize;
    japanesehandler.m_StringTables[10] = savedTable;
    GM::pSysGeneralMlt = saved[0];
    GM::pLevelMlt = saved[1];
    GM::pSysMemoryCardMlt = saved[2];
}

} // namespace
