// The stick-gesture recogniser: stick sweeps at full deflection played frame by frame through
// the input ring, several samples in a frame and frames without one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_CombosNG.h"
#include "support/StickPad.h"
#include "support/TraceRecorder.h"

namespace {

constexpr int kCentre = ZVBHV_COMBOSNG_CENTRED;

// Full deflection in each direction code; the centre for code 8.
std::pair<float, float> Deflection(int code) {
    switch (code) {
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
        case 7:
            return {-1.0f, 1.0f};
        default:
            return {0.0f, 0.0f};
    }
}

class CombosNGTest : public ::testing::Test {
protected:
    // One frame with one sample of the stick at the code's deflection, then one poll.
    int Sweep(int code) {
        pad_.Frame({Deflection(code)});
        return rec_.GetState();
    }
    StickPad pad_;
    ZVBhv_CombosNG rec_;
};

} // namespace

TEST_F(CombosNGTest, SweepsAnswerFrameByFrame) {
    struct Case {
        const char* name;
        int heldBefore; // stick position before the reset, -1 for none
        ZVBHV_COMBOSNG_ATOMIC gesture;
        std::vector<int> codes;
        std::vector<int> answers;
    };
    const Case cases[] = {
        {"a push held through the reset waits for the centre",
         0,
         16,
         {0, 0, kCentre, 0},
         {-1, -1, -1, 1}},
        {"a skipped diagonal: positive y stands for it, then its own neighbour",
         -1,
         0,
         {kCentre, 0, 3, 7},
         {-1, -1, -1, -1}},
        {"after the skipped diagonal, left is no neighbour of positive y",
         -1,
         0,
         {kCentre, 0, 3, 1},
         {-1, -1, -1, 0}},
        {"failures never advance the step", -1, 16, {kCentre, 1, kCentre, 0}, {-1, 0, 0, 1}},
        {"falling back to the centre halfway through a circle",
         -1,
         0,
         {kCentre, 0, 4, 3, kCentre},
         {-1, -1, -1, -1, 0}},
        {"two diagonals never stand in for each other", -1, 0, {kCentre, 0, 6}, {-1, -1, 0}},
        {"a diagonal push takes its orthogonal neighbour", -1, 20, {kCentre, 3}, {-1, 1}},
        {"an orthogonal push takes a diagonal neighbour", -1, 16, {kCentre, 6}, {-1, 1}},
        {"centring after the reset is no change", 0, 16, {kCentre, kCentre}, {-1, -1}},
        {"half circle left to right through negative y",
         -1,
         8,
         {kCentre, 1, 5, 2, 6, 0},
         {-1, -1, -1, -1, -1, 1}},
        {"a full circle swept the other way fails at once", -1, 9, {kCentre, 0, 6}, {-1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.heldBefore >= 0) {
            Sweep(c.heldBefore);
        }
        rec_.Reset(c.gesture);
        std::vector<int> got;
        for (int code : c.codes) {
            got.push_back(Sweep(code));
        }
        EXPECT_EQ(got, c.answers);
        // Back to the centre between cases.
        pad_.Frame({Deflection(kCentre)});
    }
}

// Every direction against every single push: its own direction and, around a diagonal, the
// diagonal's two orthogonal neighbours match (either way round); nothing else does.
TEST_F(CombosNGTest, APushMatchesItselfAndTheNeighboursOfADiagonal) {
    // Per expected direction, the directions that complete its push.
    const std::vector<int> matching[8] = {
        {0, 4, 6}, {1, 5, 7}, {2, 5, 6}, {3, 4, 7}, {4, 0, 3}, {5, 1, 2}, {6, 0, 2}, {7, 1, 3},
    };
    for (int expected = 0; expected < 8; ++expected) {
        for (int pushed = 0; pushed <= kCentre; ++pushed) {
            SCOPED_TRACE(testing::Message() << expected << " pushed " << pushed);
            rec_.Reset(ZVBHV_COMBOSNG_PUSH + expected);
            // Centred before, or pushed right before a release, so that it is a change.
            rec_.State = ZVBHV_COMBOSNG_UNCHANGED;
            rec_.LastStepX = pushed == kCentre ? 1.0f : 0.0f;
            const bool match =
                std::count(matching[expected].begin(), matching[expected].end(), pushed) > 0;
            EXPECT_EQ(Sweep(pushed), match ? 1 : 0);
        }
    }
}

TEST_F(CombosNGTest, EveryGestureCompletesBySweepingItsOwnCodes) {
    for (int g = 0; g < ZVBHV_COMBOSNG_GESTURES; ++g) {
        SCOPED_TRACE(g);
        const int32_t* row = ZVBhv_CombosNG::StickAtomic[g];
        rec_.Reset(g);
        EXPECT_EQ(Sweep(kCentre), -1);
        for (int i = 1; i <= row[0]; ++i) {
            EXPECT_EQ(Sweep(row[i]), i == row[0] ? 1 : -1) << "step " << i;
        }
        // Complete and polled again without a reset: nothing is left to match.
        EXPECT_EQ(Sweep(kCentre), -1);
        EXPECT_EQ(rec_.Step, row[0]);
    }
}

TEST_F(CombosNGTest, TheTableHoldsItsShapes) {
    // Circles start and end on their own code and turn one sector a step; half circles span
    // four; pushes are one step in their own direction.
    const int order[8] = {0, 4, 3, 7, 1, 5, 2, 6}; // increasing angle
    auto sector = [&](int code) { return int(std::find(order, order + 8, code) - order); };
    for (int g = 0; g < ZVBHV_COMBOSNG_GESTURES; ++g) {
        SCOPED_TRACE(g);
        const int32_t* row = ZVBhv_CombosNG::StickAtomic[g];
        if (g >= ZVBHV_COMBOSNG_PUSH) {
            EXPECT_EQ(row[0], 1);
            EXPECT_EQ(row[1], g - ZVBHV_COMBOSNG_PUSH);
            continue;
        }
        EXPECT_EQ(row[0], g < 8 ? 9 : 5);
        const int turn = (g < 4 || (g >= 8 && g < 12)) ? 1 : 7;
        for (int i = 2; i <= row[0]; ++i) {
            EXPECT_EQ(sector(row[i]), (sector(row[i - 1]) + turn) % 8) << "step " << i;
        }
        for (int i = row[0] + 1; i < 10; ++i) {
            EXPECT_EQ(row[i], 0);
        }
    }
    // The starts of the circles, which the prompt and the mini-game name by index.
    const int starts[16] = {0, 1, 2, 3, 0, 1, 3, 2, 1, 0, 3, 2, 1, 0, 2, 3};
    for (int g = 0; g < 16; ++g) {
        EXPECT_EQ(ZVBhv_CombosNG::StickAtomic[g][1], starts[g]) << g;
    }
}

TEST_F(CombosNGTest, EachEvaluationOfAFrameSeesTheCurrentStick) {
    rec_.Reset(16);
    EXPECT_EQ(Sweep(kCentre), -1);
    // A push and its release inside one frame: both evaluations see the centre.
    pad_.Frame({{1.0f, 0.0f}, {0.0f, 0.0f}});
    EXPECT_EQ(rec_.GetState(), -1);
    pad_.Frame({{0.0f, 0.0f}, {1.0f, 0.0f}});
    EXPECT_EQ(rec_.GetState(), 1);

    // The first answer ends the frame: a wrong push is not followed by "unchanged".
    rec_.Reset(17);
    EXPECT_EQ(Sweep(kCentre), -1);
    pad_.Frame({{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    EXPECT_EQ(rec_.GetState(), 0);

    // Several samples count one change only.
    rec_.Reset(0);
    EXPECT_EQ(Sweep(kCentre), -1);
    pad_.Frame({{1.0f, 0.0f}, {1.0f, 0.0f}});
    EXPECT_EQ(rec_.GetState(), -1);
    EXPECT_EQ(rec_.Step, 1);
}

TEST_F(CombosNGTest, AFrameWithoutASampleReadsNothing) {
    rec_.Reset(16);
    EXPECT_EQ(Sweep(kCentre), -1);
    pad_.Frame({});
    inpControlers[0].sticks[INP_AXE_LEFT][INP_STICK_X] = 1.0f;
    EXPECT_EQ(rec_.GetState(), -1);
    EXPECT_EQ(rec_.StickX, 0.0f);
    EXPECT_EQ(rec_.State, ZVBHV_COMBOSNG_UNCHANGED);
    EXPECT_EQ(Sweep(0), 1);
}

TEST_F(CombosNGTest, EachAxisCountsFromEightTenths) {
    struct Case {
        float x, y;
        int state;
    };
    const Case cases[] = {
        {0.8f, 0.0f, 0},  {0.79f, 0.0f, kCentre},  {-0.8f, 0.0f, 1},  {0.0f, -0.8f, 2},
        {0.0f, 0.8f, 3},  {0.8f, 0.8f, 4},         {-0.9f, -1.0f, 5}, {1.0f, -0.8f, 6},
        {-0.8f, 0.8f, 7}, {0.79f, 0.79f, kCentre},
    };
    for (const Case& c : cases) {
        rec_.Reset(16);
        // Away from the last step so that the centre is a change as well.
        rec_.State = ZVBHV_COMBOSNG_UNCHANGED;
        rec_.LastStepX = 1.0f;
        rec_.LastStepY = 1.0f;
        if (c.state == 4) {
            rec_.LastStepX = -1.0f;
        }
        rec_.StickX = c.x;
        rec_.StickY = c.y;
        EXPECT_EQ(rec_.StickFillState(), c.state) << c.x << ", " << c.y;
    }
}

TEST_F(CombosNGTest, AGestureOutOfTheTableIsRefused) {
    rec_.Reset(18);
    for (int bad : {-1, ZVBHV_COMBOSNG_GESTURES, 1000}) {
        TraceRecorder trace;
        rec_.Reset(bad);
        EXPECT_TRUE(trace.contains("gesture")) << bad;
        EXPECT_EQ(rec_.Gesture, 18) << bad;
    }
    // A holder that wrote a bad gesture itself gets no answer rather than a stray read.
    for (int32_t bad : {int32_t(ZVBHV_COMBOSNG_GESTURES), 99}) {
        rec_.Gesture = bad;
        EXPECT_EQ(Sweep(kCentre), -1) << bad;
        EXPECT_EQ(Sweep(0), -1) << bad;
    }
}
