#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorEvents.h"

namespace {

constexpr uint32_t A = 0xA0, B = 0xB0;

// An animation of n frames at 10 per second, with an event list and no track.
struct ListAnim {
    CMbr_DelMorAnim a{};
    std::vector<sDELMORANIMEVENT> events;
    ListAnim(std::vector<sDELMORANIMEVENT> e, uint32_t n = 40) : events(std::move(e)) {
        a.FrameCount = n;
        a.FrameRate = 10;
        a.pEvents = events.data();
        a.EventCount = uint32_t(events.size());
    }
};

// An event track: ids A (bit 0), B (bit 1), 0xC (bit 2); one byte per frame.
struct TrackAnim {
    CMbr_DelMorAnim a{};
    sMBR_DELMORANIMNODE track{0x1, DELMORANIM_TRACK_EVENTS, 0, {0, 0, 0}};
    std::vector<uint8_t> frames;
    TrackAnim(uint8_t frame0, std::vector<uint8_t> later) : frames(std::move(later)) {
        a.FrameCount = uint32_t(frames.size()) + 1;
        a.FrameRate = 10;
        a.FrameSize = 1;
        a.TrackCount = 1;
        a.pTracks = &track;
        a.pEventTrack = &track;
        a.pFrames = frames.data();
        a.Frame0EventBits = frame0;
        a.EventTrackFrame0[1] = A;
        a.EventTrackFrame0[2] = B;
        a.EventTrackFrame0[3] = 0xC;
    }
};

} // namespace

TEST(DelMorEvents, ListStates) {
    ListAnim l({{10, A}, {20, A}});
    struct Case {
        float seconds;
        int state;
    } cases[] = {{0.99f, 0}, {1.0f, 1}, {1.99f, 1}, {2.0f, 0}, {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(delmorGetEventState(&l.a, A, c.seconds), c.state) << c.seconds;
    EXPECT_EQ(delmorGetEventState(&l.a, B, 1.5f), 0);
    EXPECT_FLOAT_EQ(delmorGetNextEventStateChange(&l.a, A, 1.0f), 2.0f); // strictly after
    EXPECT_FLOAT_EQ(delmorGetNextEventStateChange(&l.a, A, 0.5f), 1.0f);
    EXPECT_EQ(delmorGetNextEventStateChange(&l.a, A, 2.0f), 0.0f);
}

TEST(DelMorEvents, ListReports) {
    ListAnim l({{10, A}, {15, B}, {20, A}});
    _DELMORANM_EVT_REPORT r;
    delmorGetEventReport(&l.a, 1.2f, 2.5f, false, &r);
    EXPECT_EQ(r.Entries[0].Id, B);
    EXPECT_EQ(r.Entries[0].StartState, 0);
    EXPECT_EQ(r.Entries[0].EndState, 1);
    EXPECT_EQ(r.Entries[0].Changes, 1);
    EXPECT_EQ(r.Entries[1].Id, A);
    EXPECT_EQ(r.Entries[1].StartState, 1);
    EXPECT_EQ(r.Entries[1].EndState, 0);
    EXPECT_EQ(r.Entries[1].Changes, 1);
    EXPECT_EQ(r.Entries[2].Id, 0u);
    // An event at the start time itself is not in the report.
    delmorGetEventReport(&l.a, 1.0f, 1.6f, false, &r);
    EXPECT_EQ(r.Entries[0].Id, B);
    EXPECT_EQ(r.Entries[1].Id, 0u);
    // Nine distinct ids: the ninth finds no entry.
    std::vector<sDELMORANIMEVENT> nine;
    for (uint32_t i = 0; i < 9; ++i)
        nine.push_back({float(i + 1), 0x100 + i});
    ListAnim many(nine);
    delmorGetEventReport(&many.a, 0, 3, false, &r);
    EXPECT_EQ(r.Entries[7].Id, 0x107u);
    for (const auto& e : r.Entries)
        EXPECT_NE(e.Id, 0x108u);
}

TEST(DelMorEvents, TrackStatesAndChanges) {
    TrackAnim t(0x05, {0x04, 0x04, 0x04});
    EXPECT_EQ(delmorGetEventMask(&t.a, B), 2);
    EXPECT_EQ(delmorGetEventMask(&t.a, 0x99), 0);
    EXPECT_EQ(delmorGetEventState(&t.a, A, 0.0f), 1);
    EXPECT_EQ(delmorGetEventState(&t.a, A, 0.1f), 0);
    EXPECT_EQ(delmorGetEventState(&t.a, 0xC, 0.25f), 4); // the masked bit itself
    EXPECT_EQ(delmorGetEventState(&t.a, 0xC, 9.0f), 4);  // past the end: the last frame
    EXPECT_EQ(delmorGetEventState(&t.a, 0x99, 0.0f), 0);
    EXPECT_FLOAT_EQ(delmorGetNextEventStateChange(&t.a, A, 0.0f), 0.1f);
    EXPECT_EQ(delmorGetNextEventStateChange(&t.a, 0xC, 0.0f), 0.0f);
    EXPECT_EQ(delmorGetNextEventStateChange(&t.a, A, 0.4f), 0.0f); // at the end
    EXPECT_EQ(delmorGetNextEventStateChange(&t.a, 0x99, 0.0f), 0.0f);
}

TEST(DelMorEvents, TrackReportsWrap) {
    // Bit 1 (event B) flips on every frame: 0 at frame 0, 2 at 1, 0 at 2, 2 at 3 (N = 4).
    TrackAnim t(0x00, {0x02, 0x00, 0x02});
    _DELMORANM_EVT_REPORT r;
    // From frame 2 to frame 5 with the wrap: frames 3, 0, 1.
    delmorGetEventReport(&t.a, 0.2f, 0.5f, true, &r);
    EXPECT_EQ(r.Entries[1].Id, B);
    EXPECT_EQ(r.Entries[1].StartState, 0);
    EXPECT_EQ(r.Entries[1].Changes, 3);
    EXPECT_EQ(r.Entries[1].EndState, 2);
    EXPECT_EQ(r.Entries[0].Changes, 0);
    delmorGetEventReport(&t.a, 0.2f, 0.5f, false, &r);
    EXPECT_EQ(r.Entries[1].Changes, 1);
    delmorGetEventReport(&t.a, 0.1f, 0.2f, false, &r);
    EXPECT_EQ(r.Entries[1].StartState, 2);
    EXPECT_EQ(r.Entries[1].EndState, 0);
    // A start past the end wraps round first; without the wrap nothing is reported.
    delmorGetEventReport(&t.a, 0.6f, 0.7f, true, &r);
    EXPECT_EQ(r.Entries[1].StartState, 0);
    EXPECT_EQ(r.Entries[1].Changes, 1);
    delmorGetEventReport(&t.a, 0.6f, 0.7f, false, &r);
    EXPECT_EQ(r.Entries[1].Id, 0u);
    delmorGetEventReport(&t.a, 0.3f, 0.1f, true, &r);
    EXPECT_EQ(r.Entries[1].Id, 0u);
}

// Times far past the end (or rates that make them so) behave as the last frame, not as a
// frame number that no integer holds.
TEST(DelMorEvents, TrackTimesBeyondAnyFrameNumber) {
    TrackAnim t(0x00, {0x01, 0x01});
    _DELMORANM_EVT_REPORT r;
    for (float seconds : {1e12f, 1e30f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(delmorGetEventState(&t.a, A, seconds), 1);
        EXPECT_EQ(delmorGetNextEventStateChange(&t.a, A, seconds), 0.0f);
        delmorGetEventReport(&t.a, seconds, seconds, false, &r);
        EXPECT_EQ(r.Entries[0].Id, 0u);
    }
    EXPECT_EQ(delmorGetEventState(&t.a, A, std::numeric_limits<float>::quiet_NaN()), 0);
}
