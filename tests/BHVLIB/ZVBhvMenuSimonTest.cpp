// The button-memory mini-game: its gauges for the gestures asked, the clock and the time given
// to it, the gestures performed on the stick frame by frame, the scroll of the row, the ticks
// quickening at the end, the cancel button, memory mode's reveal, its sounds and its prompt.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_MenuSimon.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Input/Inp.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "HudScreen.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/FontBuilder.h"
#include "support/GdbFixture.h"
#include "support/HudArt.h"
#include "support/MltTable.h"
#include "support/RecordingAudContext.h"
#include "support/StickPad.h"

namespace {

using GM = ZVBhv_GameManager;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kCancelButton = INP2S_L2; // logical button 3 in the first configuration

// Eight pixels a glyph and thirteen a line.
class MeasuringGfx : public FakeGfxContext {
public:
    // Widths depend on the length alone, and the fake's own answer is dropped, so the places of
    // the texts in the tests can be counted by hand.
    int TextGetWidth(int font, const char* text) override {
        FakeGfxContext::TextGetWidth(font, text);
        return 8 * int(std::strlen(text));
    }
    int TextGetHeight(int font) override {
        FakeGfxContext::TextGetHeight(font);
        return 13;
    }
};

// Entry 116 is the word of the cancel prompt and 127 the clock's label. The table must reach up to
// 127, and the filler makes a wrong index visible.
std::vector<std::string> GeneralTexts() {
    std::vector<std::string> t(128, "unused");
    t[116] = "Quit";
    t[127] = "TIME";
    return t;
}

// The stick at full deflection for a single push.
std::pair<float, float> PushOf(int gesture) {
    // The pushes are numbered on from ZVBHV_COMBOSNG_PUSH in pairs of opposites: the four straight
    // directions first, then the diagonals. The last diagonal is the default branch, so a value
    // that is no push would also end there.
    switch (gesture - ZVBHV_COMBOSNG_PUSH) {
        case 0:
            return {1.0f, 0.0f};
        case 1:
            return {-1.0f, 0.0f};
        case 2:
            return {0.0f, -1.0f};
        case 3:
            return {0.0f, 1.0f};
        case 4:
            return {1.0f, 1.0f};
        case 5:
            return {-1.0f, -1.0f};
        case 6:
            return {1.0f, -1.0f};
        default:
            return {-1.0f, 1.0f};
    }
}

// A push in a direction that is no neighbour of the gesture's, so it is plainly wrong.
int WrongFor(int gesture) {
    // Opposites are neighbours in the numbering, so each entry swaps the two of a pair: 0 with 1,
    // 4 with 5. The argument has to be one of the eight pushes, or the index leaves the table.
    static const int opposite[8] = {1, 0, 3, 2, 5, 4, 7, 6};
    return ZVBHV_COMBOSNG_PUSH + opposite[gesture - ZVBHV_COMBOSNG_PUSH];
}

// Drives the game one frame at a time with a scripted stick, and records what it draws and plays.
// The edition, text table and FX slots are globals, so they are set for each test and put back
// after it.
class MenuSimonTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule();
        edition_ = DV_Version_Type;
        DV_Version_Type = 0;
        saved_ = GM::pSysGeneralMlt;
        GM::pSysGeneralMlt = general_;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        // Index plus 40, so that a picture taken from the wrong entry shows in the recorded call.
        GM::FX[3] = 43;
        GM::FX[13] = 53;
        GM::FX[15] = 55;
        GM::FX[16] = 56;
    }
    void TearDown() override {
        DV_Version_Type = edition_;
        // Must happen before general_ is destroyed with the fixture, or the global would point
        // into a dead table.
        GM::pSysGeneralMlt = saved_;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        BhvTest::TearDown();
    }
    // Stands in for a level: the three sounds are put in by hand, where InitSound would look for
    // them in an open database. They are in place before Open, so the first frame that plays one
    // finds it.
    void Start(int gestures, float time, int memory = 0) {
        simon_.Create(gestures, time, memory);
        for (int i = 0; i < 3; ++i) {
            simon_.Sounds[i] = &sounds_[i];
        }
        simon_.Open();
    }
    // Centred frames until the clock runs.
    void UntilPlaying() {
        // Held to 120 frames, two seconds, so a game that never starts fails at the checks below
        // and does not hang. Those checks leave only this helper; the test that called it goes on.
        for (int f = 0; f < 120 && !(simon_.Clock.ClockFlags & ZVBHV_MENUCLOCK_RUNNING); ++f) {
            Frame();
        }
        ASSERT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_PLAYING);
        ASSERT_TRUE(simon_.Clock.ClockFlags & ZVBHV_MENUCLOCK_RUNNING);
    }
    void Frame(std::pair<float, float> stick = {0.0f, 0.0f}, std::initializer_list<int> held = {}) {
        // The pad is moved on first, so the update reads this frame's stick and buttons and not
        // those of the frame before.
        pad_.Frame({stick}, held);
        simon_.Update(kFrame);
    }
    // The gesture's push from the centre, then the frames of the scroll it starts.
    void Perform(int gesture) {
        // The centred frame makes the push a new one even if the stick was deflected before. The
        // loop is skipped when the push starts no scroll.
        Frame();
        Frame(PushOf(gesture));
        while (simon_.SimonFlags & ZVBHV_MENUSIMON_SCROLLING) {
            Frame();
        }
    }
    // Slots are places in the row: 2 holds the gesture expected, 1 the one that comes next, 3 the
    // last one done. A scroll moves the records from place to place, so an icon has to be reached
    // through the slot's Icon.
    int Centre() const { return simon_.Slots[2].Gesture; }
    int Plays(int sound) const {
        // Sounds are told apart by address. The three records are all zero, so their contents
        // could not do it.
        return int(std::count_if(
            aud_.basicPlays.begin(), aud_.basicPlays.end(),
            [&](const AUD_BASIC_SOUND& b) { return b.sound.get() == &sounds_[sound]; }));
    }
    // A gauge stands for five gestures, so the total says how many gauges are in use; the others
    // are not read.
    std::vector<int> GaugeValues() const {
        std::vector<int> v;
        for (int i = 0; i < simon_.TotalGestures / 5; ++i) {
            v.push_back(simon_.Gauges[i].Value);
        }
        return v;
    }

    StickPad pad_;
    RecordingAudContext aud_;
    MeasuringGfx gfx_;
    MltTable general_{GeneralTexts()};
    sGDBSND sounds_[3]{};
    ZVBhv_MenuSimon simon_;
    uint32_t edition_ = 0;
    sGDBMLT* saved_ = nullptr;
};

// --- Building ----------------------------------------------------------------------------------

TEST_F(MenuSimonTest, TheGesturesAskedMakeWholeGaugesOfFive) {
    // The number is rounded up to whole gauges and kept between one and four: 7 makes two gauges,
    // or 10 gestures, while 0 and negative numbers make one, and 25 makes four. INT_MAX is there
    // because rounding it up by adding first would overflow.
    struct Case {
        int gestures, gauges;
    } cases[] = {{7, 2}, {0, 1},  {-3, 1}, {INT_MIN, 1}, {1, 1},      {5, 1},
                 {6, 2}, {16, 4}, {20, 4}, {25, 4},      {INT_MAX, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gestures);
        // The same object is built again for each case without being closed, so Create has to
        // reset the count, the gauges and the state by itself.
        simon_.Create(c.gestures, 30.0f, 0);
        EXPECT_EQ(simon_.TotalGestures, 5 * c.gauges);
        EXPECT_EQ(simon_.Count, 1 + 6 + c.gauges); // the clock, the icons, the gauges
        // The gauges are centred as a group at a pitch of 140. Two start at (560 - 280) / 2 + 55 =
        // 195 and 335, four at 55.
        const int firstX = (560 - 140 * c.gauges) / 2 + 55;
        for (int i = 0; i < c.gauges; ++i) {
            EXPECT_EQ(simon_.Gauges[i].Rect.x, firstX + 140 * i);
            EXPECT_EQ(simon_.Gauges[i].Rect.w, 141);
            EXPECT_EQ(simon_.Gauges[i].Value, 5);
        }
        EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_IDLE);
    }
    // Every record holds a push, and its icon shows that push's picture.
    for (int i = 0; i < ZVBHV_MENUSIMON_ICONS; ++i) {
        const ZVBHV_MENUSIMON_SLOT& s = simon_.Slots[i];
        EXPECT_GE(s.Gesture, 16);
        EXPECT_LE(s.Gesture, 23);
        // The gesture's number is also the region of its picture, so no table lies between them.
        // The icon is reached through the record, because its index need not be the slot's.
        EXPECT_EQ(simon_.Icons[s.Icon].Region, s.Gesture);
        EXPECT_EQ(simon_.Icons[s.Icon].Rect.x, s.X);
    }
    EXPECT_TRUE(simon_.Icons[simon_.Slots[2].Icon].IconFlags & ZVBHV_MENUWIDGET_ADD);
}

TEST_F(MenuSimonTest, TheTimeGivenSetsTheClockItsFactorAndATimeThatIsNoneEndsAtOnce) {
    // The factor is a tenth of the time, but at least 1: 30 seconds give 3, 8 seconds would give
    // 0.8 and are raised to 1. Negative, infinite and NaN times become 0, and one too large is
    // held at the clock's maximum before the factor is taken.
    struct Case {
        float time;
        float clock;
        float factor;
    } cases[] = {
        {8.0f, 8.0f, 1.0f},
        {30.0f, 30.0f, 3.0f},
        {-2.0f, 0.0f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f},
        {std::numeric_limits<float>::infinity(), 0.0f, 1.0f},
        {1.0e12f, ZVBHV_MENUCLOCK_MAXTIME, ZVBHV_MENUCLOCK_MAXTIME * 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Start(5, c.time);
        EXPECT_EQ(simon_.Clock.GetTime(), c.clock);
        EXPECT_EQ(simon_.TotalTime, c.clock);
        EXPECT_FLOAT_EQ(simon_.TimeFactor, c.factor);
        Frame();
        // A clock at 0 ends the game in its first frame, so a time that is none cannot leave the
        // player in a game without an end.
        EXPECT_EQ(simon_.GetState(),
                  c.clock == 0.0f ? ZVBHV_MENUSIMON_TIMEOUT : ZVBHV_MENUSIMON_PLAYING);
        // Close goes back to idle at once, without an update, so the next case may start right
        // away.
        simon_.Close();
        EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_IDLE);
    }
}

TEST_F(MenuSimonTest, OpenHidesTheHudAndTheClockRunsOnceOpened) {
    // Shown first, so that the 0 after Open is surely Open's doing.
    GM::HUDEx.Show();
    ASSERT_EQ(GM::HUDEx.GetShow(), 1);
    Start(5, 20.0f);
    EXPECT_EQ(GM::HUDEx.GetShow(), 0);
    EXPECT_EQ(simon_.Remaining, 5);
    Frame();
    // The state may already be playing while the widget is still opening; the clock waits, so the
    // opening costs the player no time.
    EXPECT_FALSE(simon_.Clock.ClockFlags & ZVBHV_MENUCLOCK_RUNNING);
    UntilPlaying();
    EXPECT_EQ(simon_.Clock.GetTime(), 20.0f); // it starts with the next update
    Frame();
    EXPECT_LT(simon_.Clock.GetTime(), 20.0f);
    // Minutes, seconds and hundredths; light red and blinking in the last four seconds.
    simon_.Clock.SetTime(65.5f);
    // Writes the digits from the time just set without an update, which would also take a frame
    // off the clock.
    simon_.Clock.WriteNumber();
    EXPECT_STREQ(simon_.Clock.Digits, "01:05:50");
    EXPECT_EQ(simon_.Clock.LimitColour, 0xFF8080FFu);
    EXPECT_EQ(simon_.Clock.LimitTime, 4.0f);
    EXPECT_TRUE(simon_.Clock.ClockFlags & ZVBHV_MENUCLOCK_BLINK);
    // The clock is stopped by Close itself and not by the closing that follows.
    simon_.Close();
    EXPECT_FALSE(simon_.Clock.ClockFlags & ZVBHV_MENUCLOCK_RUNNING);
}

// --- Playing -----------------------------------------------------------------------------------

TEST_F(MenuSimonTest, EachGestureDoneTakesACellUntilTheGaugesAreEmpty) {
    // A gesture takes at most 21 frames here: one centred, one push and 19 of scroll. Ten take
    // about 3.5 seconds, far from the limit in a game of 60.
    Start(10, 60.0f);
    UntilPlaying();
    for (int done = 1; done <= 10; ++done) {
        SCOPED_TRACE(done);
        // Read before the push, because the scroll moves this record to the centre.
        const int next = simon_.Slots[1].Gesture;
        Perform(Centre());
        EXPECT_EQ(simon_.Remaining, 10 - done);
        if (done < 10) {
            EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_PLAYING);
            EXPECT_EQ(Centre(), next); // the row moved on by one
            // The stick reader has to be given the new gesture along with the row, or it would go
            // on waiting for the old one.
            EXPECT_EQ(simon_.Combos.Gesture, next);
        }
    }
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_SUCCESS);
    EXPECT_EQ(GaugeValues(), (std::vector<int>{0, 0}));
    EXPECT_FALSE(simon_.Clock.ClockFlags & ZVBHV_MENUCLOCK_RUNNING);
    EXPECT_EQ(Plays(ZVBHV_MENUSIMON_ALARM), 0);
    // Nothing more moves until the owner closes it.
    const float t = simon_.Clock.GetTime();
    // The finished game still gets updates; they must leave both the clock and the state alone.
    Frame();
    EXPECT_EQ(simon_.Clock.GetTime(), t);
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_SUCCESS);
}

TEST_F(MenuSimonTest, AWrongGestureWithFullGaugesChangesOnlyTheAlarmAndTheMark) {
    Start(10, 60.0f);
    UntilPlaying();
    // Both values are taken before the push, since the records have changed places by the end of
    // that frame.
    const int wrong = WrongFor(Centre());
    const int wrongIcon = simon_.Slots[2].Icon;
    Frame();
    Frame(PushOf(wrong));
    // A wrong gesture normally gives one cell back. With all ten there, nothing is missing and the
    // count must not rise to 11.
    EXPECT_EQ(simon_.Remaining, 10);
    EXPECT_EQ(GaugeValues(), (std::vector<int>{5, 5}));
    ASSERT_EQ(Plays(ZVBHV_MENUSIMON_ALARM), 1);
    for (const AUD_BASIC_SOUND& b : aud_.basicPlays) {
        EXPECT_EQ(b.volume, 1.0f);
    }
    // The failed record moved on to the first done position, marked.
    EXPECT_EQ(simon_.Slots[3].Icon, wrongIcon);
    EXPECT_TRUE(simon_.Slots[3].Status & ZVBHV_MENUSIMON_FAILED);
    // The record that comes in at the head of the row starts without a mark.
    EXPECT_FALSE(simon_.Slots[0].Status & ZVBHV_MENUSIMON_FAILED);

    // With a cell gone, a wrong gesture puts it back in the gauge it came from.
    while (simon_.SimonFlags & ZVBHV_MENUSIMON_SCROLLING) {
        // The scroll has to be over first: while it runs the stick is not read, and the push made
        // by Perform would be lost.
        Frame();
    }
    Perform(Centre());
    // Cells leave from the last gauge, so the second drops to 4 while the first stays full.
    EXPECT_EQ(GaugeValues(), (std::vector<int>{5, 4}));
    Frame();
    // Remaining goes from 9 back to 10, and the cell returns to the second gauge, the only one
    // with room.
    Frame(PushOf(WrongFor(Centre())));
    EXPECT_EQ(GaugeValues(), (std::vector<int>{5, 5}));
    EXPECT_EQ(simon_.Remaining, 10);
}

TEST_F(MenuSimonTest, TheGaugesAlwaysShowTheRemainingGesturesInOrder) {
    // Removes and adds in a pattern that crosses every gauge's edges both ways.
    simon_.Create(20, 60.0f, 0);
    simon_.Open();
    // r removes a gesture and a adds one. The first six removes take 20 to 14, which empties the
    // fourth gauge and leaves 4 in the third; the add that follows fills the third again.
    const std::string moves = "rrrrrrarrrrraarrrrrrrrrrrrrrraaaaaaaaaaaaaaaaaaaaaaaarrrrr";
    for (size_t i = 0; i < moves.size(); ++i) {
        const int before = simon_.Remaining;
        const int last = simon_.AddBar(moves[i] == 'a');
        SCOPED_TRACE(testing::Message() << i << " from " << before);
        // The answer is 1 only for the remove that takes the last gesture, which is how a caller
        // learns that the game is won.
        EXPECT_EQ(last, int(moves[i] == 'r' && before == 1));
        for (int g = 0; g < 4; ++g) {
            // One count rules all the gauges: with 14 left they hold 5, 5, 4 and 0, since 14 - 10
            // is 4 and 14 - 15 is held at 0.
            EXPECT_EQ(simon_.Gauges[g].Value, std::clamp(simon_.Remaining - 5 * g, 0, 5)) << g;
        }
        if (simon_.Remaining == 0) {
            break;
        }
    }
}

TEST_F(MenuSimonTest, TheRowScrollsForAThirdOfASecondWithoutReadingTheStick) {
    Start(10, 60.0f);
    UntilPlaying();
    Frame();
    Frame(PushOf(Centre()));
    ASSERT_TRUE(simon_.SimonFlags & ZVBHV_MENUSIMON_SCROLLING);
    EXPECT_EQ(simon_.Remaining, 9);
    // A wrong push during the scroll counts for nothing.
    int frames = 0;
    while (simon_.SimonFlags & ZVBHV_MENUSIMON_SCROLLING) {
        // Centred and wrong frames alternate, so each wrong push starts from the centre and would
        // count if the stick were read.
        Frame(frames % 2 ? PushOf(WrongFor(Centre())) : std::pair<float, float>{0.0f, 0.0f});
        ++frames;
    }
    EXPECT_EQ(frames, 19); // 3.3333 x 18 / 60 falls just short of 1
    EXPECT_EQ(simon_.Remaining, 9);
    EXPECT_EQ(Plays(ZVBHV_MENUSIMON_ALARM), 0);
    // The five visible places end exactly at rest: the slot's own x, full size and normal alpha,
    // with nothing left over from the last step of the scroll.
    for (int i = 0; i < 5; ++i) {
        const ZVBhv_MenuSimonIcon& icon = simon_.Icons[simon_.Slots[i].Icon];
        EXPECT_EQ(icon.Rect.x, simon_.Slots[i].X) << i;
        EXPECT_EQ(icon.Rect.w, 64) << i;
        EXPECT_EQ(icon.Colour & 0xFF, simon_.Slots[i].NormalAlpha) << i;
    }
    // The sixth record is the one that has left the row; its icon is shrunk to nothing until the
    // record is used again.
    EXPECT_EQ(simon_.Icons[simon_.Slots[5].Icon].Rect.w, 0);
    EXPECT_TRUE(simon_.Icons[simon_.Slots[2].Icon].IconFlags & ZVBHV_MENUWIDGET_ADD);
}

TEST_F(MenuSimonTest, MidScrollTheIconsSlideGrowAndFade) {
    struct Want {
        int position, x, w, alpha;
    };
    struct Case {
        float t;
        std::vector<Want> want;
    } cases[] = {
        {0.5f,
         {{0, 138, 24, 30},
          {5, 498, 32, 30},
          {1, 178, 64, 128},
          {2, 258, 64, 215},
          {3, 338, 64, 215},
          {4, 418, 64, 128}}},
        // Before 0.2 the new icon has not grown; past 0.8 the leaving one is left as it was.
        {0.1f, {{5, 466, 57, 70}, {1, 146, 64, 89}}},
        {0.9f, {{0, 138, 56, 70}, {4, 450, 64, 89}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        simon_.Create(10, 60.0f, 0);
        // InitMove shifts the records and starts the scroll. With the timer then set by hand, a
        // move of no time only lays the icons out for that moment.
        simon_.InitMove();
        simon_.MoveTimer = c.t;
        simon_.Move(0.0f);
        for (const Want& w : c.want) {
            const ZVBhv_MenuSimonIcon& icon = simon_.Icons[simon_.Slots[w.position].Icon];
            EXPECT_EQ(icon.Rect.x, w.x) << w.position;
            EXPECT_EQ(icon.Rect.w, w.w) << w.position;
            EXPECT_EQ(int(icon.Colour & 0xFF), w.alpha) << w.position;
        }
    }
}

TEST_F(MenuSimonTest, TheTicksAlternateAndQuickenInTheLastFourSeconds) {
    Start(5, 8.0f); // factor 1
    UntilPlaying();
    // Counted from here because sounds may already have played while the game opened. The four
    // seconds before the limit hold about eight ticks half a second apart, and seven allow for
    // where the first one falls.
    const float startTicks = float(aud_.basicPlays.size());
    // Until the limit the interval stays; the sounds alternate tick, tock.
    while (!simon_.Clock.IsInLimitTime()) {
        Frame();
    }
    // One frame into the limit the interval has lost only 0.1 / 60, well inside the tolerance.
    EXPECT_NEAR(simon_.TickInterval, 0.5f, 0.002f); // its first frame
    EXPECT_GE(float(aud_.basicPlays.size()) - startTicks, 7.0f);
    // Two neighbours being different also shows that no sound is played twice in a row, neither at
    // the limit nor by a frame counted double.
    for (size_t i = 1; i < aud_.basicPlays.size(); ++i) {
        EXPECT_NE(aud_.basicPlays[i].sound.get(), aud_.basicPlays[i - 1].sound.get()) << i;
    }
    // 0.1 a second: two seconds on, 0.3.
    for (int f = 0; f < 120; ++f) {
        Frame();
    }
    EXPECT_NEAR(simon_.TickInterval, 0.3f, 0.003f);
    while (simon_.GetState() == ZVBHV_MENUSIMON_PLAYING) {
        Frame();
    }
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_TIMEOUT);
    // Four seconds at 0.1 a second take 0.4 off the 0.5, so the interval is still above zero when
    // the time runs out.
    EXPECT_NEAR(simon_.TickInterval, 0.1f, 0.003f);
    EXPECT_EQ(simon_.Clock.GetTime(), 0.0f);

    // A longer game quickens slower by its factor.
    Start(5, 40.0f);
    UntilPlaying();
    // Jumps straight to the limit. The factor was fixed by the 40 seconds given at the start and
    // stays 4, so two seconds take off 0.2 / 4 = 0.05 and leave 0.45.
    simon_.Clock.SetTime(4.0f);
    for (int f = 0; f < 120; ++f) {
        Frame();
    }
    EXPECT_NEAR(simon_.TickInterval, 0.5f - 2.0f * 0.1f / 4.0f, 0.003f);
}

TEST_F(MenuSimonTest, CancelCountsOnlyAfterTheButtonWasLetGo) {
    Start(5, 20.0f);
    // The button is down from the very first frame, as when the press that opened the game is
    // still held. A whole second of it must not cancel.
    for (int f = 0; f < 60; ++f) {
        Frame({0.0f, 0.0f}, {kCancelButton});
    }
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_PLAYING);
    // This frame only notes the release; the next press is the one that counts.
    Frame();
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_PLAYING);
    Frame({0.0f, 0.0f}, {kCancelButton});
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_CANCELLED);
    Frame();
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_CANCELLED);
    // A new opening forgets the release.
    simon_.Close();
    // The release seen in the game before must not carry over, or a button still held would cancel
    // the new game in its first frame.
    Start(5, 20.0f);
    Frame({0.0f, 0.0f}, {kCancelButton});
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_PLAYING);
}

TEST_F(MenuSimonTest, MemoryModeShowsTheRowForAQuarterSecondThenHidesTheNextGestures) {
    Start(5, 20.0f, 1);
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_REVEAL);
    simon_.Update(0.125f); // half the reveal
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_REVEAL);
    // Halfway, the expected and the coming gesture have lost half their alpha: 255 becomes 127 and
    // 176 becomes 88. The done one keeps 176 and the two at the ends keep 80.
    const int want[5] = {80, 88, 127, 176, 80};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(int(simon_.Icons[simon_.Slots[i].Icon].Colour & 0xFF), want[i]) << i;
    }
    simon_.Update(0.125f);
    // The two halves add up to the quarter second exactly, and the state changes in the same
    // update that reaches it.
    EXPECT_EQ(simon_.GetState(), ZVBHV_MENUSIMON_PLAYING);
    EXPECT_EQ(simon_.Icons[simon_.Slots[2].Icon].Colour & 0xFF, 0u);
    EXPECT_EQ(simon_.Icons[simon_.Slots[1].Icon].Colour & 0xFF, 0u);
    // The row scrolls with the memory alphas: the centre stays hidden.
    UntilPlaying();
    Perform(Centre());
    EXPECT_EQ(simon_.Icons[simon_.Slots[2].Icon].Colour & 0xFF, 0u);
    // The gesture just performed comes out of hiding as it moves to the done side, so the player
    // sees only what is behind him.
    EXPECT_EQ(simon_.Icons[simon_.Slots[3].Icon].Colour & 0xFF, 176u);
}

TEST_F(MenuSimonTest, TheExpectedGestureBlinksFiveTimesASecond) {
    Start(5, 20.0f);
    UntilPlaying();
    std::string seen;
    for (int f = 0; f < 24; ++f) {
        Frame();
        const bool drawn = simon_.Icons[simon_.Slots[2].Icon].SimonFlags & ZVBHV_MENUWIDGET_DRAW;
        // The blink is read off the clock and has no timer of its own: at 19.95 the product is cut
        // to 199, odd and drawn, at 19.85 to 198, hidden.
        EXPECT_EQ(drawn, int(simon_.Clock.GetTime() * 10.0f) % 2 == 1) << f;
        seen += drawn ? '1' : '0';
    }
    // Each half of the blink lasts about six frames, so the 24 frames hold changes both ways.
    // Three equal frames before a change rule out a flicker from frame to frame.
    EXPECT_NE(seen.find("0001"), std::string::npos);
    EXPECT_NE(seen.find("1110"), std::string::npos);
}

// --- Sounds and drawing ------------------------------------------------------------------------

TEST_F(MenuSimonTest, InitSoundLoadsTheLevelsSoundsAndALevelWithoutTheAlarmPlaysNoneForIt) {
    // The same object loads twice, the second time from a level that lacks the alarm, so the slot
    // must really end up empty and not keep an earlier pointer.
    for (bool withAlarm : {true, false}) {
        SCOPED_TRACE(withAlarm);
        std::vector<GdbIndexEntry> index = {{"menu_arm_toggle_menu_2", GDB_TYPE_SND},
                                            {"menu_arm_toggle_window_1", GDB_TYPE_SND}};
        if (withAlarm) {
            index.push_back({"SECURITY_ALARM", GDB_TYPE_SND});
        }
        GdbBuilder db;
        db.index(index);
        for (const GdbIndexEntry& e : index) {
            db.load(e.name, gdbSoundEntry(16));
        }
        TestDatabase open(db, &pool_);
        ASSERT_TRUE(open.opened());
        simon_.InitSound();
        EXPECT_NE(simon_.Sounds[ZVBHV_MENUSIMON_TICK], nullptr);
        EXPECT_NE(simon_.Sounds[ZVBHV_MENUSIMON_TOCKSOUND], nullptr);
        EXPECT_EQ(simon_.Sounds[ZVBHV_MENUSIMON_ALARM] != nullptr, withAlarm);
        aud_.basicPlays.clear();
        // Playing an empty slot has to answer 0 and reach no audio call, since the game may ask
        // for the alarm in any level.
        EXPECT_EQ(simon_.PlaySound(simon_.Sounds[ZVBHV_MENUSIMON_ALARM], 1.0f) != 0, withAlarm);
        EXPECT_EQ(aud_.basicPlays.size(), withAlarm ? 1u : 0u);
        // The sounds belong to the database, which closes at the end of this pass, so the pointers
        // are dropped before they dangle.
        simon_.Sounds[0] = simon_.Sounds[1] = simon_.Sounds[2] = nullptr;
    }
}

TEST_F(MenuSimonTest, TheCancelPromptShowsOnceOpenedInEitherEdition) {
    // The Japanese edition's texts are glyph strings: a count, then the glyphs.
    std::vector<std::string> glyphs(128, std::string("\x01\x00\x07\x00", 4));
    // The length is given because the text holds zero bytes, at which a string made from the bare
    // literal would end.
    glyphs[116] = std::string("\x02\x00\x05\x00\x06\x00", 6);
    MltTable japanese(glyphs);
    for (uint32_t edition : {0u, 2u}) {
        SCOPED_TRACE(edition);
        DV_Version_Type = edition;
        GM::pSysGeneralMlt = edition == 2 ? japanese.get() : general_.get();
        char text[GUI_TEXT_SIZE];
        GUI_Manager::GetText(GM::pSysGeneralMlt, 116, text, sizeof text);
        // In both editions the black copy comes first, 2 pixels right and down, and the white text
        // goes over it. What differs is the call, the place and the last argument.
        const std::vector<std::string> words =
            edition == 2
                ? std::vector<std::string>{fakeCall("Set2DColor", 0x000000FFu),
                                           fakeCall("TextOutJ", text, 525, 414, GFX_JUSTIF_CENTRE,
                                                    200),
                                           fakeCall("Set2DColor", 0xFFFFFFFFu),
                                           fakeCall("TextOutJ", text, 523, 412, GFX_JUSTIF_CENTRE,
                                                    200)}
                : std::vector<std::string>{
                      fakeCall("Set2DColor", 0x000000FFu),
                      fakeCall("TextOutG", "Quit", 522, 429, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE),
                      fakeCall("Set2DColor", 0xFFFFFFFFu),
                      fakeCall("TextOutG", "Quit", 520, 427, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE)};
        // Starting may already have made calls on the context, so the list is emptied just before
        // the draw under test.
        Start(5, 20.0f);
        gfx_.clear();
        simon_.Draw();
        EXPECT_TRUE(gfx_.callsTo("TextOut").empty()); // opening: no prompt yet
        for (int f = 0; f < 60; ++f) {
            Frame();
        }
        ASSERT_TRUE(simon_.IsOpened());
        gfx_.clear();
        simon_.Draw();
        const std::vector<std::string>& calls = gfx_.calls();
        const std::string square = fakeCall("Draw2DTextRect", 43, 291, 201, 77, 77, 0, 1.0f, 1.0f);
        EXPECT_NE(std::find(calls.begin(), calls.end(), square), calls.end());
        const std::string plate = fakeCall("Draw2DTextRect", 43, 457, 414, 98, 24, 0, 1.0f, 1.0f);
        // From the plate to the end the calls must match exactly, so this also pins the prompt as
        // the last thing drawn. What comes before it is left open.
        const auto at = std::find(calls.begin(), calls.end(), plate);
        ASSERT_NE(at, calls.end());
        std::vector<std::string> want = {
            plate,
            fakeCall("Set2DColor", 0xFFFFFFFFu),
            fakeCall("Draw2DTextRectReg", 56, 53, 450, 400, 120, 50, 0, 0.0f),
            fakeCall("Draw2DTextRectReg", 56, 46, 460, 408, 34, 34, 0, 0.0f), // L2's picture
            fakeCall("SetFont", 0),
        };
        want.insert(want.end(), words.begin(), words.end());
        EXPECT_EQ(std::vector<std::string>(at, calls.end()), want);
        simon_.Close();
        // Close only begins the closing. The second of frames lets it finish, which the next
        // edition's start and the empty picture both need.
        for (int f = 0; f < 60; ++f) {
            Frame();
        }
        ASSERT_TRUE(simon_.IsClosed());
        gfx_.clear();
        simon_.Draw();
        EXPECT_TRUE(gfx_.calls().empty());
    }
    GM::pSysGeneralMlt = general_;
}

// --- Frames ------------------------------------------------------------------------------------

// The game drawn by the platform context on the software GS, with the project's art and a block
// font in the menus' font slot.
class MenuSimonFrameTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        edition_ = DV_Version_Type;
        saved_ = GM::pSysGeneralMlt;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        // FX has to hold the slots where the screen really loaded each picture; the made-up
        // numbers of the recording tests would point at no art.
        for (int word : hudArtWords()) {
            GM::FX[word] = uint32_t(HudScreen::SlotOf(word));
        }
        GM::FX[3] = HudScreen::kPlainSlot;
        screen_.Open();
        // A fatal check inside Open returns only from Open, so its failure has to be asked for
        // here before the context is used.
        ASSERT_FALSE(HasFatalFailure());
        font_.height(16).pages(1, 16, 16).widths(8);
        // All 256 codes share one glyph cell, so text shows as blocks. Its length and place can be
        // seen in the picture, but not its letters.
        for (unsigned code = 32; code < 288; ++code) {
            font_.glyph(code, 0, 8, 0);
        }
        // Has to come before page(0) is filled further down, because the slots do not exist until
        // the map is built.
        sGDBMAP& record = font_.map(); // builds the page slots
        // Every pixel has index 1 and every palette byte is 0xFF, which makes the page one solid
        // colour.
        static std::vector<uint8_t> fontPixels(256, 1), fontPalette(1024, 0xFF);
        sGDBMAP page = palettedMap16(fontPixels.data(), fontPalette.data());
        ASSERT_EQ(ps2_sys_BuildMapSlot(font_.page(0), &page, 1, 0), 1);
        ASSERT_EQ(screen_.context().SetFontSlot(&record, 0), 1);
    }
    void TearDown() override {
        // The font is taken out while the context is still open, since its record belongs to this
        // fixture.
        screen_.context().SetFontSlot(nullptr, 0);
        screen_.Close();
        DV_Version_Type = edition_;
        GM::pSysGeneralMlt = saved_;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        BhvTest::TearDown();
    }
    uint64_t Frame() {
        // The drawing runs inside the screen's frame, with 2D mode switched on just around it, and
        // the picture comes back as one number that can be compared.
        return screen_.Frame([this] {
            pGfxContext->SetMode2D(1);
            simon_.Draw();
            pGfxContext->SetMode2D(0);
        });
    }
    void Step(std::pair<float, float> stick = {0.0f, 0.0f}) {
        pad_.Frame({stick});
        simon_.Update(kFrame);
    }
    // Opened and playing; the row mid-scroll after a gesture; the prompt in the given edition.
    std::vector<uint64_t> Run(uint32_t edition) {
        DV_Version_Type = edition;
        // The table has to change together with the edition, because the two store their texts in
        // different forms. Both tables are members, so the pointer stays good for the whole run.
        GM::pSysGeneralMlt = edition == 2 ? japanese_.get() : general_.get();
        mthInitializeModule();
        simon_.Create(10, 30.0f, 0);
        simon_.Open();
        for (int f = 0; f < 60; ++f) {
            Step();
        }
        EXPECT_TRUE(simon_.IsOpened());
        std::vector<uint64_t> hashes = {Frame()};
        Step(PushOf(simon_.Slots[2].Gesture));
        EXPECT_TRUE(simon_.SimonFlags & ZVBHV_MENUSIMON_SCROLLING);
        // Eight frames at 3.3333 a second bring the scroll to about 0.44, where all six icons are
        // on the move.
        for (int f = 0; f < 8; ++f) {
            Step();
        }
        EXPECT_TRUE(simon_.SimonFlags & ZVBHV_MENUSIMON_SCROLLING);
        hashes.push_back(Frame());
        simon_.Close();
        // Closing fully gives the next run the same start as the first, which the comparison of
        // runs depends on.
        for (int f = 0; f < 60; ++f) {
            Step();
        }
        EXPECT_TRUE(simon_.IsClosed());
        return hashes;
    }
    static std::vector<std::string> Glyphs() {
        std::vector<std::string> t(128, std::string("\x01\x00\x07\x00", 4));
        t[116] = std::string("\x02\x00\x05\x00\x06\x00", 6);
        return t;
    }

    StickPad pad_;
    HudScreen screen_;
    FontBuilder font_;
    MltTable general_{GeneralTexts()};
    MltTable japanese_{Glyphs()};
    ZVBhv_MenuSimon simon_;
    uint32_t edition_ = 0;
    sGDBMLT* saved_ = nullptr;
};

TEST_F(MenuSimonFrameTest, TheRowMidScrollAndThePromptOfEachEditionAreTheSameOnEveryRun) {
    const std::vector<uint64_t> western = Run(0);
    // No expected picture is stored: runs are compared only with each other. The second one uses
    // the same object after a whole game, so state left behind by the first would show up here.
    EXPECT_EQ(Run(0), western);
    const std::vector<uint64_t> japanese = Run(2);
    EXPECT_EQ(Run(2), japanese);
    ASSERT_EQ(western.size(), 2u);
    // Without these two, equal runs could also come from a picture that stays blank or never
    // changes.
    EXPECT_NE(western[0], western[1]);
    EXPECT_NE(western[0], japanese[0]); // the prompt's text and the clock's digits move
}

} // namespace
