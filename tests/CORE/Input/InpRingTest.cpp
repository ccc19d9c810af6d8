// The controller records, their queries and the sample ring, fed by hand as the pad thread
// would feed them.

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "CORE/Input/Inp.h"

namespace {

// One rumble request as it reached the context, so strength is the value left after inpRumbleSet
// has bounded it.
struct RumbleCall {
    int pad;
    INP_RUMBLE_MOTOR motor;
    float strength;
};

// Stands in for the platform's context. Tests write samples into the inherited ring through
// sample(), then frame() turns the waiting ones into the global record that the INP_ queries read.
// Rumble requests are stored instead of reaching a motor.
class RecordingContext : public cINPCONTEXT {
public:
    int Initialize(int, int) override {
        // Two statics are set because they serve different callers: inpRumbleSet answers 0 without
        // pCurrent, and the Inp2_ functions answer 0 or null without m_gpCurrent.
        pCurrent = this;
        m_gpCurrent = this;
        return 1;
    }
    int Release() override { return 1; }
    int CountControlers() override { return 1; }
    int SetRumble(int pad, INP_RUMBLE_MOTOR motor, float strength) override {
        rumble.push_back({pad, motor, strength});
        // An answer of 7 cannot be mistaken for the 0 of a refused request, so a test can tell
        // that inpRumbleSet passed this result on.
        return 7;
    }

    // One pass of the pad thread with logical pad 0 holding the given sample buttons.
    void sample(uint64_t time, std::initializer_list<int> held, float lx = 0.0f, float ly = 0.0f) {
        CInp2ControllerState* slot = GetWriteSlot();
        // Clears whatever the slot held before, so buttons not listed in held read as up.
        slot[0] = CInp2ControllerState{};
        slot[0].time = time;
        for (int b : held) {
            // Only the held state is written. EndWrite adds the touched and released bits by
            // comparing with the sample before, so tests must not set them here.
            slot[0].buttons[b] = 1;
        }
        slot[0].axes[INP2S_LX] = lx;
        slot[0].axes[INP2S_LY] = ly;
        EndWrite();
    }
    // Runs one game frame: the previous frame's samples are given up, the waiting ones become the
    // current frame's, and the record is rebuilt from them. Samples must be written before this
    // call to count in the frame.
    void frame() {
        EndFrameUpdate();
        BeginFrameUpdate();
        UpdateControllers(INP_UPDATE_DEFAULT, this);
    }

    std::vector<RumbleCall> rumble;
};

// Gives each test a fresh context and ring, installed as the current one. The records in
// inpControlers are global and are not reset here.
class InpRing : public ::testing::Test {
protected:
    void SetUp() override {
        CInp2ControllerStateStack::m_gpCurrent = nullptr;
        context = std::make_unique<RecordingContext>();
        context->Initialize(0, 0);
    }
    void TearDown() override {
        // Both statics point into context, which is destroyed after TearDown, so they are cleared
        // first and do not dangle into the next test.
        cINPCONTEXT::pCurrent = nullptr;
        CInp2ControllerStateStack::m_gpCurrent = nullptr;
    }
    std::unique_ptr<RecordingContext> context;
};

TEST_F(InpRing, FramesMergeTheirSamplesAndLatchEdges) {
    struct Frame {
        std::vector<bool> crossSamples;
        int held, touched, released;
    };
    // Held is merged over a frame's samples, but edges compare frames. Row 2 is {down, up} and
    // still reads held 1, released 0; its release shows in row 3. Row 4 is {up, down, up} and
    // reads held 1, touched 1; row 5 has no sample, falls back to the final up and reports
    // released 1.
    const Frame frames[] = {
        {{true, true}, 1, 1, 0},
        {{}, 1, 0, 0},            // no sample: the last one consumed holds, no new edge
        {{true, false}, 1, 0, 0}, // down in any sample counts for the frame
        {{false}, 0, 0, 1},
        {{false, true, false}, 1, 1, 0}, // a press shorter than a frame is still seen
        {{}, 0, 0, 1},                   // ... and released in the next one
        {{}, 0, 0, 0},
    };
    uint64_t time = 100;
    int n = 0;
    for (const Frame& f : frames) {
        for (bool down : f.crossSamples) {
            if (down) {
                context->sample(time++, {INP2S_CROSS});
            } else {
                context->sample(time++, {});
            }
        }
        context->frame();
        EXPECT_EQ(Inp2_GetSampleCount(), static_cast<int>(f.crossSamples.size())) << n;
        EXPECT_EQ(INP_BTN_PRESSED(0, INP2_CROSS), f.held) << n;
        // Asking for an edge clears it, while PRESSED can be asked repeatedly. The expected edge
        // therefore has to be checked before the repeat that wants 0.
        EXPECT_EQ(INP_BTN_TOUCHED(0, INP2_CROSS), f.touched) << n;
        EXPECT_EQ(INP_BTN_RELEASED(0, INP2_CROSS), f.released) << n;
        // Asking again finds the edges consumed.
        EXPECT_EQ(INP_BTN_TOUCHED(0, INP2_CROSS), 0) << n;
        EXPECT_EQ(INP_BTN_RELEASED(0, INP2_CROSS), 0) << n;
        ++n;
    }
}

TEST_F(InpRing, SamplesMapEveryButtonByNameAndStatusStaysOutOfTheFrame) {
    const int sampleToRecord[][2] = {
        {INP2S_START, INP2_START},
        {INP2S_SELECT, INP2_SELECT},
        {INP2S_L1, INP2_L1},
        {INP2S_R1, INP2_R1},
        {INP2S_L3, INP2_L3},
        {INP2S_R3, INP2_R3},
        {INP2S_CROSS, INP2_CROSS},
        {INP2S_CIRCLE, INP2_CIRCLE},
        {INP2S_L2, INP2_L2},
        {INP2S_SQUARE, INP2_SQUARE},
        {INP2S_TRIANGLE, INP2_TRIANGLE},
        {INP2S_R2, INP2_R2},
        {INP2S_UP, INP2_UP},
        {INP2S_DOWN, INP2_DOWN},
        {INP2S_LEFT, INP2_LEFT},
        {INP2S_RIGHT, INP2_RIGHT},
        {INP2S_STATUS, INP2_STATUS},
        {INP2S_NOTREADABLE, INP2_NOTREADABLE},
    };
    for (const auto& pair : sampleToRecord) {
        CInp2ControllerState state{};
        // The touched bit is set as well to show that conversion keeps the held state alone: the
        // record must hold exactly 1.
        state.buttons[pair[0]] = 1 | INP_BIT_TOUCHED;
        sINPCONTROLER record;
        EXPECT_EQ(Inp2_Convert(&record, &state), 1);
        for (int b = 0; b < INP2_BUTTON_COUNT; ++b) {
            // Every other entry must be 0, so a button mapped to two places fails too. The message
            // gives the sample index, then the record index.
            EXPECT_EQ(record.buttons[b], b == pair[1] ? 1 : 0) << pair[0] << " " << b;
        }
    }
    // Status is converted but not merged into a frame; not readable is.
    context->sample(1, {INP2S_STATUS, INP2S_NOTREADABLE});
    context->frame();
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_STATUS), 0);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_NOTREADABLE), 1);
    sINPCONTROLER raw;
    // Arguments are pad, then sample within the frame. The raw sample still has the status button,
    // so it is the merge that leaves it out.
    Inp2_Convert(&raw, Inp2_GetControllerState(0, 0));
    EXPECT_EQ(raw.buttons[INP2_STATUS], 1);
}

TEST_F(InpRing, SticksTakeTheLastSampleWithBoundedMagnitudeAndAxisEdges) {
    // The X values are opposite on purpose: averaging would give 0 and keeping the first would
    // give -1, so reading 1 proves the last sample wins.
    context->sample(1, {}, -1.0f, 1.0f);
    context->sample(2, {}, 1.0f, 1.0f);
    context->frame();
    EXPECT_FLOAT_EQ(INP_GET_AXE(0, INP_AXE_LEFT, INP_STICK_X), 1.0f);
    EXPECT_FLOAT_EQ(INP_GET_AXE(0, INP_AXE_LEFT, INP_STICK_Y), 1.0f);
    // The unbounded length of (1, 1) would be about 1.414; the magnitude is cut to 1.
    EXPECT_FLOAT_EQ(INP_GET_AXE_MAGNITUDE(0, INP_AXE_LEFT), 1.0f);
    EXPECT_FLOAT_EQ(INP_GET_AXE_MAGNITUDE(0, INP_AXE_RIGHT), 0.0f);
    EXPECT_EQ(INP_AXE_PRESSED(0, INP_AXE_LEFT, INP_STICK_X), 1);
    EXPECT_EQ(INP_AXE_TOUCHED(0, INP_AXE_LEFT, INP_STICK_X), 1);
    EXPECT_EQ(INP_AXE_TOUCHED(0, INP_AXE_LEFT, INP_STICK_X), 0);
    EXPECT_EQ(INP_AXE_PRESSED(0, INP_AXE_RIGHT, INP_STICK_X), 0);

    context->sample(3, {}, 0.0f, 0.6f);
    context->frame();
    EXPECT_EQ(INP_AXE_PRESSED(0, INP_AXE_LEFT, INP_STICK_X), 0);
    EXPECT_EQ(INP_AXE_RELEASED(0, INP_AXE_LEFT, INP_STICK_X), 1);
    // Edges are kept per axis: X went from 1 to 0 and is released, while Y at 0.6 still counts as
    // pressed.
    EXPECT_EQ(INP_AXE_RELEASED(0, INP_AXE_LEFT, INP_STICK_Y), 0);
    EXPECT_NEAR(INP_GET_AXE_MAGNITUDE(0, INP_AXE_LEFT), 0.6f, 1e-6f);
}

TEST_F(InpRing, ApplyingTheRecordToItselfOnlyRefreshesTheMagnitudes) {
    context->sample(1, {INP2S_CROSS});
    context->frame();
    // Called only to use up the press edge, so a 1 from the TOUCHED check further down would mean
    // a newly made edge.
    INP_BTN_TOUCHED(0, INP2_CROSS);
    context->sample(2, {});
    context->frame(); // CROSS now released, not yet asked
    // Written straight into the global record, past the ring, so the stored magnitude is out of
    // date until the next call recomputes it: sqrt(0.36 + 0.64) = 1.
    inpControlers[0].sticks[INP_AXE_RIGHT][INP_STICK_X] = 0.6f;
    inpControlers[0].sticks[INP_AXE_RIGHT][INP_STICK_Y] = 0.8f;
    // With a null state the record serves as its own source. No edge may be made or lost: the
    // pending release survives, and the stick written by hand does not count as touched.
    EXPECT_EQ(cINPCONTEXT::SetControlerState(INP_UPDATE_DEFAULT, nullptr, 0), 1);
    EXPECT_FLOAT_EQ(INP_GET_AXE_MAGNITUDE(0, INP_AXE_RIGHT), 1.0f);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_CROSS), 0);
    EXPECT_EQ(INP_BTN_TOUCHED(0, INP2_CROSS), 0);
    EXPECT_EQ(INP_BTN_RELEASED(0, INP2_CROSS), 1);
    EXPECT_EQ(INP_AXE_TOUCHED(0, INP_AXE_RIGHT, INP_STICK_X), 0);
}

TEST_F(InpRing, EdgesConsumedThroughACopyAreGoneFromTheGlobalRecord) {
    context->sample(1, {INP2S_CROSS, INP2S_SQUARE}, 0.5f);
    context->frame();
    sINPCONTROLER copy;
    // The copy remembers its pad, which is how a query on it can also clear the edge in the global
    // record.
    PINP_COPY(&copy, 0);
    EXPECT_EQ(copy.pad, 0);
    EXPECT_EQ(PINP_BTN_PRESSED(&copy, INP2_CROSS), 1);
    EXPECT_EQ(PINP_BTN_TOUCHED(&copy, INP2_CROSS), 1);
    EXPECT_EQ(PINP_BTN_TOUCHED(&copy, INP2_CROSS), 0);
    EXPECT_EQ(PINP_AXE_TOUCHED(&copy, INP_AXE_LEFT, INP_STICK_X), 1);
    sINPCONTROLER second;
    PINP_COPY(&second, 0);
    EXPECT_EQ(PINP_BTN_TOUCHED(&second, INP2_CROSS), 0);
    EXPECT_EQ(PINP_AXE_TOUCHED(&second, INP_AXE_LEFT, INP_STICK_X), 0);
    EXPECT_EQ(PINP_BTN_TOUCHED(&second, INP2_SQUARE), 1) << "only the consumed edge is gone";
    // This edge was consumed through second, not through the first copy; any copy of the pad
    // clears the global one.
    EXPECT_EQ(INP_BTN_TOUCHED(0, INP2_SQUARE), 0);
    EXPECT_FLOAT_EQ(PINP_GET_AXE(&second, INP_AXE_LEFT, INP_STICK_X), 0.5f);

    context->sample(2, {});
    context->frame();
    // Copied again because the earlier copy is a snapshot and does not see the new frame's release
    // edges.
    PINP_COPY(&copy, 0);
    EXPECT_EQ(PINP_BTN_RELEASED(&copy, INP2_CROSS), 1);
    EXPECT_EQ(INP_BTN_RELEASED(0, INP2_CROSS), 0);
    EXPECT_EQ(PINP_AXE_RELEASED(&copy, INP_AXE_LEFT, INP_STICK_X), 1);
    EXPECT_EQ(INP_AXE_RELEASED(0, INP_AXE_LEFT, INP_STICK_X), 0);

    // A reset copy belongs to its pad and is empty; INP_RESET empties the global record.
    PINP_RESET(&copy, 1);
    EXPECT_EQ(copy.pad, 1);
    EXPECT_EQ(PINP_BTN_PRESSED(&copy, INP2_CROSS), 0);
    context->sample(3, {INP2S_CROSS});
    context->frame();
    // The reset comes after a frame that latched a new press, so both the held state and the
    // pending edge have to go.
    INP_RESET(0);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_CROSS), 0);
    EXPECT_EQ(INP_BTN_TOUCHED(0, INP2_CROSS), 0);
}

TEST_F(InpRing, EndWriteMarksEdgesAndLastActivity) {
    // Activity times are compared with this starting value, which pad 1 must still have at the end
    // because only pad 0 is fed.
    uint64_t start = context->GetLastActivity(0);
    context->sample(start + 10, {INP2S_CROSS});
    context->sample(start + 20, {INP2S_CROSS}); // held without change: no activity
    context->sample(start + 30, {INP2S_CROSS}, 0.1f);
    // The third sample's 0.1 deflection is not enough to count, so the time stays at the press.
    EXPECT_EQ(context->GetLastActivity(0), start + 10);
    context->sample(start + 40, {}, -0.11f);
    EXPECT_EQ(context->GetLastActivity(0), start + 40);
    context->sample(start + 50, {}, 0.2f); // a deflected stick counts at every sample
    EXPECT_EQ(context->GetLastActivity(0), start + 50);
    EXPECT_EQ(context->GetLastActivity(1), start);
    context->frame();
    // Stops the test here if samples are missing, since the lines below dereference the returned
    // pointers.
    ASSERT_EQ(Inp2_GetSampleCount(), 5);
    EXPECT_EQ(Inp2_GetControllerState(0, 0)->buttons[INP2S_CROSS], 1 | INP_BIT_TOUCHED);
    EXPECT_EQ(Inp2_GetControllerState(0, 1)->buttons[INP2S_CROSS], 1);
    // On release the held bit is already clear and only the edge bit remains; one sample later the
    // value is 0.
    EXPECT_EQ(Inp2_GetControllerState(0, 3)->buttons[INP2S_CROSS], INP_BIT_RELEASED);
    EXPECT_EQ(Inp2_GetControllerState(0, 4)->buttons[INP2S_CROSS], 0);
}

TEST_F(InpRing, AFullRingDropsTheWaitingSamples) {
    // Starts from a frame with no samples, so the count of 63 that fit is exact.
    context->frame();
    for (int i = 0; i < 63; ++i) {
        ASSERT_TRUE(context->HasRoom()) << i;
        context->sample(static_cast<uint64_t>(i), {INP2S_START});
    }
    EXPECT_FALSE(context->HasRoom());
    context->EndWrite(); // the pass that found no room still ends its write
    // Equal indexes mean an empty ring: ending a write with no room discards all 63 waiting
    // samples rather than just the newest.
    EXPECT_EQ(context->GetWriteIndex(), context->GetReadIndex());
    context->BeginFrameUpdate();
    EXPECT_EQ(Inp2_GetSampleCount(), 0);
}

TEST_F(InpRing, PartialUpdateStopsAtTheTimeLimit) {
    context->sample(100, {INP2S_START});
    context->frame();
    context->sample(200, {INP2S_CROSS});
    context->sample(300, {INP2S_SQUARE});
    // The frame is opened without UpdateControllers, leaving the record to the partial updates
    // below. Its samples are those at 200 and 300; the one at 100 was consumed by the frame
    // before.
    context->EndFrameUpdate();
    context->BeginFrameUpdate();
    // A sample stamped at the limit itself belongs to it.
    for (unsigned long limit : {250ul, 200ul}) {
        // Each call rebuilds the record from the start of the frame's samples, so the limit may
        // also go down: 250 and 200 both take in CROSS at 200 and leave out SQUARE at 300.
        EXPECT_EQ(context->PartialUpdateControllers(limit, context.get()), 1);
        EXPECT_EQ(INP_BTN_PRESSED(0, INP2_CROSS), 1) << limit;
        EXPECT_EQ(INP_BTN_PRESSED(0, INP2_SQUARE), 0) << limit;
    }
    EXPECT_EQ(context->PartialUpdateControllers(300, context.get()), 1);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_SQUARE), 1);
    // Before the first sample: the frame keeps the last sample consumed.
    EXPECT_EQ(Inp2_UpdateControllersPartial(150), 1);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_START), 1);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_CROSS), 0);
    EXPECT_EQ(Inp2_UpdateControllersFull(), 1);
    EXPECT_EQ(INP_BTN_PRESSED(0, INP2_SQUARE), 1);
}

TEST_F(InpRing, RumbleIsBoundedAndNeedsAContext) {
    // A negative strength answers 0 and never reaches the context, which is why just two calls are
    // recorded below.
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_LARGE, -0.5f), 0);
    EXPECT_EQ(inpRumbleSet(1, INP_RUMBLE_SMALL, 2.0f), 7);
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_LARGE, 0.25f), 7);
    ASSERT_EQ(context->rumble.size(), 2u);
    EXPECT_EQ(context->rumble[0].pad, 1);
    EXPECT_EQ(context->rumble[0].motor, INP_RUMBLE_SMALL);
    EXPECT_EQ(context->rumble[0].strength, 1.0f);
    EXPECT_EQ(context->rumble[1].strength, 0.25f);
    cINPCONTEXT::pCurrent = nullptr;
    // Without a current context the request is dropped, and the recorded count stays at 2.
    EXPECT_EQ(inpRumbleSet(0, INP_RUMBLE_LARGE, 0.5f), 0);
    EXPECT_EQ(context->rumble.size(), 2u);
}

// Uses no fixture, so no context is installed; each accessor has to check for that itself and
// answer 0 or null.
TEST(InpRingNoContext, AccessorsAnswerZeroBeforeThePlatformStarts) {
    CInp2ControllerStateStack::m_gpCurrent = nullptr;
    sINPCONTROLER record{};
    CInp2ControllerState state{};
    EXPECT_EQ(Inp2_GetSampleCount(), 0);
    EXPECT_EQ(Inp2_GetControllerState(0, 0), nullptr);
    EXPECT_EQ(Inp2_Convert(&record, &state), 0);
    EXPECT_EQ(Inp2_UpdateControllersFull(), 0);
    EXPECT_EQ(Inp2_UpdateControllersPartial(10), 0);
    // A ring never given a context cannot update.
    auto bare = std::make_unique<CInp2ControllerStateStack>();
    EXPECT_EQ(bare->UpdateControllers(INP_UPDATE_DEFAULT, nullptr), 0);
}

} // namespace
