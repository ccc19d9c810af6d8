// The takedown's combo prompt: the length and the time of its sequence from the takedown's
// gauge, the level's combo count and the difficulty table, the moves entered with the stick,
// wrong pushes and the time running out, its timer loop, and its dial and clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDCombos.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/RandomState.h"
#include "support/RecordingAudContext.h"
#include "support/StickPad.h"
#include "support/TraceRecorder.h"

using GM = ZVBhv_GameManager;

namespace {

constexpr int kDialSlot = 50, kIconSlot = 53, kClockSlot = 54;
constexpr float kFrame = 1.0f / 16.0f; // exact in binary, so the limits fall on frames

// The pieces drawn, each with the colour it was drawn in.
class PieceGfx : public FakeGfxContext {
public:
    struct Piece {
        int slot, region, x, y, w, h;
        uint32_t colour;
        float scale;
        sMTHMATRIX32 m;
    };
    std::vector<Piece> pieces;
    std::vector<int> modes;
    uint32_t colour = 0;

    void Reset() {
        clear();
        pieces.clear();
        modes.clear();
    }
    std::vector<Piece> Of(int slot, int region = -1) const {
        std::vector<Piece> out;
        for (const Piece& p : pieces) {
            if (p.slot == slot && (region < 0 || p.region == region)) {
                out.push_back(p);
            }
        }
        return out;
    }
    void Set2DColor(unsigned c) override {
        colour = c;
        FakeGfxContext::Set2DColor(c);
    }
    void SetMode2D(int16_t on) override {
        modes.push_back(on);
        FakeGfxContext::SetMode2D(on);
    }
    int Draw2DTextRectReg(int slot, int region, int x, int y, int w, int h, signed char flags,
                          float inset) override {
        pieces.push_back({slot, region, x, y, w, h, colour, 0.0f, {}});
        return FakeGfxContext::Draw2DTextRectReg(slot, region, x, y, w, h, flags, inset);
    }
    int Draw2DTextRectReg(int slot, int region, int x, int y, sMTHMATRIX32* m, MTH_VECTOR2* u,
                          MTH_VECTOR2* v, float scale, signed char flags) override {
        pieces.push_back({slot, region, x, y, -1, -1, colour, scale, m ? *m : sMTHMATRIX32{}});
        return FakeGfxContext::Draw2DTextRectReg(slot, region, x, y, m, u, v, scale, flags);
    }
};

// The direction of a single push, at full deflection.
std::pair<float, float> PushOf(ZVBHV_COMBOSNG_ATOMIC move) {
    switch (move - ZVBHV_COMBOSNG_PUSH) {
        case 0:
            return {1.0f, 0.0f};
        case 1:
            return {-1.0f, 0.0f};
        case 2:
            return {0.0f, -1.0f};
        default:
            return {0.0f, 1.0f};
    }
}

// A push that is none of the move's neighbours: the opposite way.
std::pair<float, float> WrongFor(ZVBHV_COMBOSNG_ATOMIC move) {
    const auto [x, y] = PushOf(move);
    return {-x, -y};
}

class HudCombosTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        mthInitializeModule();
        saved_ = RandomState::Now();
        GM::TimeElapsed = 0.0f;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::FX[10] = kDialSlot;
        GM::FX[13] = kIconSlot;
        GM::FX[14] = kClockSlot;
        GM::DifficultySetting[7] = 1.0f;
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        ZVBhv_Player::pZVPlayers[0] = player_;
        Gauge(0.0f, 3);
        c_.OnStartGame();
        c_.TickSound = &tick_;
        c_.ErrorSound = &alarm_;
        c_.TimerSound = &timer_;
    }
    void TearDown() override {
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::DifficultySetting[7] = 0.0f;
        saved_.Restore();
        BhvTest::TearDown();
    }
    void Gauge(float g, int32_t level) {
        player_->Target.Charge = g;
        player_->Target.CombosLevel = uint32_t(level);
    }
    // Init and the update that draws the sequence.
    void Open() {
        c_.Init();
        ASSERT_EQ(c_.Update(kFrame), ZVBHV_HUDCOMBOS_RUNNING);
        ASSERT_EQ(c_.State, ZVBHV_HUDCOMBOS_OPENING);
    }
    // Frames with the stick centred until the sequence runs.
    void RunOpening() {
        for (int i = 0; i < 100 && c_.State == ZVBHV_HUDCOMBOS_OPENING; ++i) {
            Frame({0.0f, 0.0f});
        }
        ASSERT_EQ(c_.State, ZVBHV_HUDCOMBOS_WAITMOVE);
    }
    int Frame(std::pair<float, float> stick) {
        pad_.Frame({stick});
        return c_.Update(kFrame);
    }
    // The move expected now entered: a centred frame (which also resets the recogniser to it)
    // and the push.
    int Enter() {
        EXPECT_EQ(Frame({0.0f, 0.0f}), ZVBHV_HUDCOMBOS_RUNNING);
        return Frame(PushOf(ZVBhv_HUDCombos::Moves[c_.DoneCount]));
    }
    void Draw() {
        gfx_.Reset();
        c_.OnAfterDraw();
    }
    std::vector<std::string> Sounds() const { return aud_.calls; }

    RandomState saved_{};
    StickPad pad_;
    RecordingAudContext aud_;
    PieceGfx gfx_;
    ZVBhv_Player* player_ = nullptr;
    ZVBhv_HUDCombos c_;
    sGDBSND tick_{}, alarm_{}, timer_{};
};

} // namespace

TEST_F(HudCombosTest, TheSequenceIsAsLongAsTheGaugeIsShortOfFullInComboLevels) {
    struct Case {
        const char* name;
        float gauge;
        int32_t level;
        float perMove;
        int moves;
        float limit;
        bool traced;
    };
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const Case cases[] = {
        {"a full gauge", 1.0f, 3, 1.0f, 3, 3.0f, false},
        {"an empty gauge of the default level", 0.0f, 3, 1.0f, 6, 6.0f, false},
        {"half a gauge: the fraction of a move is dropped", 0.5f, 3, 1.0f, 4, 4.0f, false},
        {"level 7 and more cap at ten", 0.0f, 7, 1.0f, 10, 10.0f, false},
        {"the largest level", 0.0f, 0x7FFFFFFF, 1.0f, 10, 10.0f, false},
        {"a negative level is floored", 0.0f, -5, 1.0f, 3, 3.0f, true},
        {"a gauge past full is floored", 3.0f, 3, 1.0f, 3, 3.0f, true},
        {"a gauge that is no number", nan, 3, 1.0f, 3, 3.0f, true},
        {"a gauge of minus infinity", -inf, 3, 1.0f, 3, 3.0f, true},
        {"level 0", 0.0f, 0, 0.5f, 3, 1.5f, false},
        {"no time a move", 0.0f, 3, 0.0f, 6, 0.0f, false},
        {"a negative time a move", 0.0f, 3, -2.0f, 6, 0.0f, true},
        {"a time that is no number", 0.0f, 3, nan, 6, 0.0f, true},
        {"an endless time", 0.0f, 3, inf, 6, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gauge(c.gauge, c.level);
        GM::DifficultySetting[7] = c.perMove;
        TraceRecorder trace;
        Open();
        EXPECT_EQ(ZVBhv_HUDCombos::nMoves, c.moves);
        EXPECT_EQ(c_.TimeLimit, c.limit);
        EXPECT_EQ(!trace.lines().empty(), c.traced);
        for (int i = 0; i < ZVBhv_HUDCombos::nMoves; ++i) {
            EXPECT_GE(ZVBhv_HUDCombos::Moves[i], 16);
            EXPECT_LE(ZVBhv_HUDCombos::Moves[i], 19);
        }
    }
    // Without a player the targeting's defaults count: no gauge, level 3.
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    Open();
    EXPECT_EQ(ZVBhv_HUDCombos::nMoves, 6);
}

TEST_F(HudCombosTest, NoMoveComesThreeTimesInARow) {
    int triples = 0;
    int pairs = 0;
    for (unsigned seed = 0; seed < 600; ++seed) {
        for (unsigned& s : __mthrndseed) {
            s = seed * 7 + (&s - __mthrndseed);
        }
        Gauge(0.0f, 10);
        Open();
        const ZVBHV_COMBOSNG_ATOMIC* m = ZVBhv_HUDCombos::Moves;
        for (int i = 2; i < ZVBhv_HUDCombos::nMoves; ++i) {
            triples += m[i] == m[i - 1] && m[i] == m[i - 2];
        }
        for (int i = 1; i < ZVBhv_HUDCombos::nMoves; ++i) {
            pairs += m[i] == m[i - 1];
        }
    }
    EXPECT_EQ(triples, 0);
    // Twice in a row stays allowed.
    EXPECT_GT(pairs, 0);
}

TEST_F(HudCombosTest, TheOpeningShowsTheFullClockThenTheTimerLoops) {
    Open();
    ASSERT_EQ(ZVBhv_HUDCombos::nMoves, 6);
    EXPECT_EQ(c_.TimeLimit, 6.0f);
    // 0.65 s of opening: the frame that passes it starts the loop.
    int frames = 0;
    while (c_.State == ZVBHV_HUDCOMBOS_OPENING) {
        Draw();
        EXPECT_EQ(gfx_.Of(kClockSlot, 25).size(), 24u) << frames;
        EXPECT_TRUE(Sounds().empty());
        Frame({0.0f, 0.0f});
        ++frames;
    }
    EXPECT_FLOAT_EQ(ZVBHV_COMBOSNG_TIME_MAKE_COMBOS_OPEN, 0.65f);
    EXPECT_EQ(frames, 11); // 0.6875 s > 0.65 s
    ASSERT_EQ(Sounds(), std::vector<std::string>{"QuickPlay(1, -1)"});
    EXPECT_EQ(aud_.basicPlays[0].sound, &timer_);
    EXPECT_FLOAT_EQ(aud_.basicPlays[0].volume, 0.7f);
    EXPECT_EQ(c_.StateTimer, 0.0f);
    EXPECT_EQ(c_.ResetIndex, -1);
    EXPECT_EQ(c_.DoneCount, 0);
}

TEST_F(HudCombosTest, EachMoveTicksAndTurnsTheDialUntilTheLastAnswersThree) {
    Open();
    RunOpening();
    aud_.calls.clear();
    const int n = ZVBhv_HUDCombos::nMoves;
    for (int k = 0; k < n - 1; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(Enter(), ZVBHV_HUDCOMBOS_RUNNING);
        EXPECT_EQ(c_.DoneCount, k + 1);
        EXPECT_EQ(c_.Turning, 1);
        // The turn takes 0.2 s, then the next move's segment sits under the pointer.
        for (int f = 0; f < 4; ++f) {
            Frame({0.0f, 0.0f});
        }
        EXPECT_EQ(c_.Turning, 0);
        EXPECT_FLOAT_EQ(c_.DialAngle, -0.628319f * float(k + 1));
        Draw();
        EXPECT_EQ(c_.SegmentX[k + 1], 310);
        EXPECT_EQ(c_.SegmentY[k + 1], 147);
        // Entered moves fade out; the one expected is drawn at full alpha.
        EXPECT_EQ(c_.Flash[k], 0.0f);
        EXPECT_EQ(c_.Flash[k + 1], 1.0f);
    }
    EXPECT_EQ(aud_.Only("QuickPlay").size(), size_t(n - 1));
    ASSERT_EQ(aud_.basicPlays.size(), size_t(n));
    for (size_t i = 1; i < aud_.basicPlays.size(); ++i) {
        EXPECT_EQ(aud_.basicPlays[i].sound, &tick_);
        EXPECT_EQ(aud_.basicPlays[i].volume, 1.0f);
    }
    // The last move: 3 at once, the dial still about to turn, the loop stopped.
    aud_.calls.clear();
    ASSERT_EQ(Enter(), ZVBHV_HUDCOMBOS_DONE);
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_IDLE);
    EXPECT_EQ(c_.Turning, 1);
    EXPECT_EQ(Sounds(),
              (std::vector<std::string>{"QuickPlay(" + std::to_string(n + 1) + ", 1)", "Stop(1)"}));
    Draw();
    EXPECT_TRUE(gfx_.pieces.empty());
    // Done: a later reset has no loop left to stop.
    aud_.calls.clear();
    c_.Reset();
    EXPECT_TRUE(Sounds().empty());
}

TEST_F(HudCombosTest, AWrongPushShowsForATenthAndTheSameMoveIsExpectedAgain) {
    Open();
    RunOpening();
    ASSERT_EQ(Enter(), ZVBHV_HUDCOMBOS_RUNNING);
    aud_.calls.clear();
    const ZVBHV_COMBOSNG_ATOMIC expected = ZVBhv_HUDCombos::Moves[1];
    Frame({0.0f, 0.0f});
    ASSERT_EQ(Frame(WrongFor(expected)), ZVBHV_HUDCOMBOS_RUNNING);
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_WRONGMOVE);
    ASSERT_EQ(aud_.basicPlays.size(), 3u); // the loop, the tick, the alarm
    EXPECT_EQ(aud_.basicPlays[2].sound, &alarm_);
    EXPECT_EQ(Sounds().back(), "QuickPlay(3, 1)");

    // Shown red, the moves before it gone, the ones after it flattened by their flash.
    GM::TimeElapsed = 0.0f;
    Draw();
    const auto icons = gfx_.Of(kIconSlot);
    ASSERT_EQ(icons.size(), 2u * size_t(ZVBhv_HUDCombos::nMoves - 1));
    const PieceGfx::Piece& shown = icons.back(); // move 1, drawn last
    EXPECT_EQ(shown.colour, 0xFF0000FFu);
    EXPECT_EQ(shown.w, 56); // (sin 0 + 1) x 0.4 + 1 of 40
    EXPECT_EQ(shown.x, c_.SegmentX[1] - 28);
    EXPECT_EQ(icons[0].h, 40); // after it: (1 - flash) x 20 + 1, flash still 1

    // 0.0625 s, still shown; 0.125 s, back to expecting the same move.
    Frame(WrongFor(expected));
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_WRONGMOVE);
    Frame({0.0f, 0.0f});
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_WAITMOVE);
    EXPECT_EQ(c_.DoneCount, 1);
    ASSERT_EQ(Frame(PushOf(expected)), ZVBHV_HUDCOMBOS_RUNNING);
    EXPECT_EQ(c_.DoneCount, 2);
}

TEST_F(HudCombosTest, AWrongPushJustBeforeTheLimitFailsAtTheLimit) {
    Open();
    RunOpening();
    ASSERT_EQ(c_.TimeLimit, 6.0f);
    // 6 s are 96 frames; two frames before the last one inside the limit, a wrong push.
    for (int f = 0; f < 94; ++f) {
        ASSERT_EQ(Frame({0.0f, 0.0f}), ZVBHV_HUDCOMBOS_RUNNING) << f;
    }
    ASSERT_EQ(Frame(WrongFor(ZVBhv_HUDCombos::Moves[0])), ZVBHV_HUDCOMBOS_RUNNING);
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_WRONGMOVE);
    EXPECT_EQ(Frame({0.0f, 0.0f}), ZVBHV_HUDCOMBOS_RUNNING); // 6.0 s: not past it
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_WRONGMOVE);
    EXPECT_EQ(Frame({0.0f, 0.0f}), ZVBHV_HUDCOMBOS_RUNNING); // past it: back to running
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_WAITMOVE);
    aud_.calls.clear();
    EXPECT_EQ(Frame({0.0f, 0.0f}), ZVBHV_HUDCOMBOS_TIMEOUT);
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_IDLE);
    EXPECT_EQ(Sounds(), std::vector<std::string>{"Stop(1)"});
    EXPECT_EQ(aud_.fades.back(), 0.0f);
}

TEST_F(HudCombosTest, TheTimerHurriesOnceBelowSevenTicks) {
    Open();
    RunOpening();
    // 24 ticks over 6 s: a tick a quarter of a second; fewer than 7 from 4.25 s on.
    int frame = 0;
    for (; frame < 95; ++frame) {
        Frame({0.0f, 0.0f});
        Draw();
        const size_t ticks = gfx_.Of(kClockSlot, 25).size();
        EXPECT_EQ(ticks, size_t(24.0f * (1.0f - c_.StateTimer / 6.0f))) << frame;
        if (ticks < 7) {
            break;
        }
    }
    EXPECT_EQ(c_.StateTimer, 4.3125f);
    EXPECT_EQ(aud_.Only("Pitch"), std::vector<std::string>{"Pitch(1, 1.5)"});
    Frame({0.0f, 0.0f});
    Draw();
    EXPECT_EQ(aud_.Only("Pitch").size(), 1u);
    // A new sequence may hurry again.
    c_.Init();
    c_.Update(kFrame);
    RunOpening();
    c_.StateTimer = 5.5f;
    Draw();
    EXPECT_EQ(aud_.Only("Pitch"), (std::vector<std::string>{"Pitch(1, 1.5)", "Pitch(2, 1.5)"}));
}

TEST_F(HudCombosTest, ResetAndTheLevelsEndSilenceALoopStillPlaying) {
    struct Case {
        const char* name;
        void (*end)(ZVBhv_HUDCombos&);
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"the takedown abandoned", [](ZVBhv_HUDCombos& c) { c.Reset(); }, {"Stop(1)"}},
        {"the level's end",
         [](ZVBhv_HUDCombos&) { GM::HUD.OnEndGame(); },
         {"Stop(1)", "Destroy(1)"}},
        {"a new takedown over the old one", [](ZVBhv_HUDCombos& c) { c.Init(); }, {"Stop(1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GM::HUD.Combos = ZVBhv_HUDCombos{};
        ZVBhv_HUDCombos& combos = GM::HUD.Combos;
        combos.TimerSound = &timer_;
        RecordingAudContext aud;
        combos.Init();
        combos.Update(kFrame);
        for (int i = 0; i < 20; ++i) {
            pad_.Frame({{0.0f, 0.0f}});
            combos.Update(kFrame);
        }
        ASSERT_EQ(combos.State, ZVBHV_HUDCOMBOS_WAITMOVE);
        ASSERT_EQ(aud.calls, std::vector<std::string>{"QuickPlay(1, -1)"});
        aud.calls.clear();
        c.end(combos);
        EXPECT_EQ(aud.calls, c.after);
        EXPECT_EQ(combos.TimerHandle, 0u);
        // Nothing is left to stop a second time.
        aud.calls.clear();
        combos.Reset();
        GM::HUD.OnEndGame();
        EXPECT_TRUE(aud.calls.empty());
        // The level's sounds are forgotten with it.
        EXPECT_EQ(combos.TimerSound.get(), nullptr);
    }
    GM::HUD.Combos = ZVBhv_HUDCombos{};
}

TEST_F(HudCombosTest, ALevelWithoutTheSoundsPlaysNothing) {
    // No database: every sound loads as none.
    c_.OnStartGame();
    EXPECT_EQ(c_.TickSound.get(), nullptr);
    EXPECT_EQ(c_.ErrorSound.get(), nullptr);
    EXPECT_EQ(c_.TimerSound.get(), nullptr);
    Open();
    RunOpening();
    Frame({0.0f, 0.0f});
    Frame(WrongFor(ZVBhv_HUDCombos::Moves[0]));
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_WRONGMOVE);
    // Letting go after a wrong push is wrong once more (the move is still expected).
    for (int i = 0; i < 6; ++i) {
        Frame({0.0f, 0.0f});
    }
    EXPECT_EQ(c_.State, ZVBHV_HUDCOMBOS_WAITMOVE);
    int r = ZVBHV_HUDCOMBOS_RUNNING;
    for (int k = 0; k < 6 && r == ZVBHV_HUDCOMBOS_RUNNING; ++k) {
        r = Enter();
        for (int f = 0; f < 4 && r == ZVBHV_HUDCOMBOS_RUNNING; ++f) {
            Frame({0.0f, 0.0f});
        }
    }
    EXPECT_EQ(r, ZVBHV_HUDCOMBOS_DONE);
    Draw();
    c_.Reset();
    EXPECT_TRUE(Sounds().empty());
}

TEST_F(HudCombosTest, TheDrawingFollowsTheState) {
    // Idle and requested: nothing, not even the 2D mode.
    Draw();
    EXPECT_TRUE(gfx_.calls().empty());
    c_.Init();
    Draw();
    EXPECT_TRUE(gfx_.calls().empty());

    // Halfway through the opening of six moves: the last three have come in.
    c_.Update(kFrame);
    c_.Update(0.325f); // the opening's half
    Draw();
    EXPECT_EQ(gfx_.modes, (std::vector<int>{1, 0}));
    const auto dial = gfx_.Of(kDialSlot, 56);
    ASSERT_EQ(dial.size(), 10u);
    EXPECT_EQ(dial[0].colour, 0x00000060u); // 192 x 0.5
    EXPECT_EQ(dial[1].colour, 0x10101060u);
    EXPECT_EQ(dial[0].x, 310);
    EXPECT_EQ(dial[0].y, 147);
    EXPECT_EQ(dial[5].y, 333);
    const auto pointer = gfx_.Of(kDialSlot, 57);
    ASSERT_EQ(pointer.size(), 1u);
    EXPECT_EQ(pointer[0].x, 310);
    EXPECT_EQ(pointer[0].y, 160);
    EXPECT_EQ(pointer[0].colour, 0x60606078u);
    const auto corners = gfx_.Of(kClockSlot, 26);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_FLOAT_EQ(corners[0].scale, 1.18f);
    EXPECT_EQ(corners[2].x, 245);
    EXPECT_EQ(corners[2].y, 305);
    const auto icons = gfx_.Of(kIconSlot);
    // Moves 5, 4 and 3 in full, move 2 at its turn with nothing of it yet: each a shadow and
    // an icon.
    ASSERT_EQ(icons.size(), 8u);
    EXPECT_EQ(icons[0].region, ZVBhv_HUDCombos::Moves[5]);
    EXPECT_EQ(icons[0].colour, 0x000000FFu);
    EXPECT_EQ(icons[0].w, 40);
    EXPECT_EQ(icons[0].x, c_.SegmentX[5] - 18);
    EXPECT_EQ(icons[1].x, c_.SegmentX[5] - 20);
    EXPECT_EQ(icons[1].colour, 0x00FF0040u); // not the expected move
    EXPECT_EQ(icons[6].region, ZVBhv_HUDCombos::Moves[2]);
    EXPECT_EQ(icons[6].w, 840); // just come in: twenty-one times its size
    EXPECT_EQ(icons[6].colour, 0x00000000u);
}
