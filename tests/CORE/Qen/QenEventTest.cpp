/*
 * Checks the three ways an event reaches an object's behaviour: sent at once, queued with a delay,
 * or raised by a timer slot. The behaviours record what they receive in gEvents, and gOnEvent lets
 * a test choose the handler's result or act during delivery. Tests clear the record after their
 * preparations, so that only the events under test remain. Delays and timers advance only when the
 * test calls the update functions, with the elapsed seconds as argument.
 */
#include <gtest/gtest.h>

#include "QenFixture.h"
#include "support/TraceRecorder.h"

namespace {

using EventTest = QenTest;

TEST_F(EventTest, SendsReachBehavioursInTagChainOrder) {
    sQENOBJECT* a = WithBehaviour(Node(4));
    sQENOBJECT* plain = Node(4);
    sQENOBJECT* b = WithBehaviour(Node(4));
    sQENOBJECT* c = WithBehaviour(Node(1));
    gEvents.clear();
    // Returns the first event argument plus one, so a direct send with 41 must give 42. A receiver
    // that is null or has no behaviour gives 0.
    gOnEvent = [](const Ev& ev) { return int(std::get<3>(ev)) + 1; };

    EXPECT_EQ(qenEV_Send(a, QEN_EVENT_ACTIVATE, c, 41, 0), 42);
    EXPECT_EQ(qenEV_Send(plain, QEN_EVENT_ACTIVATE, c, 41, 0), 0);
    EXPECT_EQ(qenEV_Send(nullptr, QEN_EVENT_ACTIVATE, c, 41, 0), 0);
    // Within a tag the newest object comes first, so b is served before a, and plain is passed
    // over. The result is 1 even for tag 7, which has no objects.
    EXPECT_EQ(qenEV_SendToTag(4, QEN_EVENT_ACTION, nullptr, 1, 2), 1);
    EXPECT_EQ(qenEV_SendToTag(7, QEN_EVENT_ACTION, nullptr, 1, 2), 1);
    // Tag 1's object c comes before b and a of tag 4. The sender a receives the event as well.
    EXPECT_EQ(qenEV_SendToAll(QEN_EVENT_LOCK, a, 3, 4), 0);
    EXPECT_EQ(gEvents, (std::vector<Ev>{
                           Ev{QEN_EVENT_ACTIVATE, a, c, 41, 0},
                           Ev{QEN_EVENT_ACTION, b, nullptr, 1, 2},
                           Ev{QEN_EVENT_ACTION, a, nullptr, 1, 2},
                           Ev{QEN_EVENT_LOCK, c, a, 3, 4},
                           Ev{QEN_EVENT_LOCK, b, a, 3, 4},
                           Ev{QEN_EVENT_LOCK, a, a, 3, 4},
                       }));
}

TEST_F(EventTest, DelayedEventsFireInQueueOrderWhenDue) {
    sQENOBJECT* o = WithBehaviour(Node(1));
    gEvents.clear();
    qenEV_SendASync(0.05f, o, QEN_EVENT(100), nullptr, 0, 0); // A
    qenEV_SendASync(0.01f, o, QEN_EVENT(101), nullptr, 0, 0); // B
    qenEV_SendASync(0.02f, o, QEN_EVENT(102), nullptr, 0, 0); // C
    // After 0.03 seconds the delays of 0.01 and 0.02 are over, and the first entry has 0.02 left.
    // It fires in the second pass although it was queued first.
    qenEV_UpdateASync(0.03f);
    EXPECT_EQ(EventsOf(o), (std::vector<int>{101, 102}));
    qenEV_UpdateASync(0.03f);
    EXPECT_EQ(EventsOf(o), (std::vector<int>{101, 102, 100}));
    EXPECT_EQ(qenEngine->ASyncCount, 0);
}

TEST_F(EventTest, PauseStopsDelayedEventsAndCoefficientScalesThem) {
    sQENOBJECT* o = WithBehaviour(Node(1));
    gEvents.clear();
    qenEV_SendASync(0.1f, o, QEN_EVENT(100), nullptr, 0, 0);
    global_->Flags |= QEN_GEFLAG_PAUSED;
    // Fifty seconds pass while paused, and none of them may count against the delay of 0.1.
    for (int i = 0; i < 50; ++i) {
        qenEV_UpdateASync(1.0f);
    }
    EXPECT_TRUE(gEvents.empty());
    global_->Flags = 0;
    global_->ElapsedCoef = 0.5f;
    // The coefficient halves the time: 0.15 counts as 0.075, short of 0.1. The next 0.06 adds 0.03
    // and brings the sum to 0.105, so the event fires.
    qenEV_UpdateASync(0.15f);
    EXPECT_TRUE(gEvents.empty());
    qenEV_UpdateASync(0.06f);
    EXPECT_EQ(EventsOf(o), (std::vector<int>{100}));
}

TEST_F(EventTest, DelayedEventQueuedByAHandlerWithNoDelayFiresInTheSamePass) {
    sQENOBJECT* o = WithBehaviour(Node(1));
    // The pass must also reach entries added while it runs. Only event 100 queues another,
    // otherwise the pass would go on feeding itself.
    gOnEvent = [o](const Ev& ev) {
        if (std::get<0>(ev) == 100) {
            qenEV_SendASync(0.0f, o, QEN_EVENT(101), nullptr, 0, 0);
        }
        return 0;
    };
    gEvents.clear();
    qenEV_SendASync(0.0f, o, QEN_EVENT(100), nullptr, 0, 0);
    qenEV_UpdateASync(0.016f);
    EXPECT_EQ(EventsOf(o), (std::vector<int>{100, 101}));
}

TEST_F(EventTest, TheDelayedTableHolds1024) {
    sQENOBJECT* o = WithBehaviour(Node(1));
    gEvents.clear();
    // The loop sends one event more than the table holds. The extra one is dropped, so the last
    // delivered argument is 1023.
    for (int i = 0; i <= QEN_MAX_ASYNC; ++i) {
        qenEV_SendASync(0.0f, o, QEN_EVENT(100), nullptr, uint32_t(i), 0);
    }
    EXPECT_EQ(qenEngine->ASyncCount, QEN_MAX_ASYNC);
    qenEV_UpdateASync(0.016f);
    ASSERT_EQ(gEvents.size(), size_t(QEN_MAX_ASYNC));
    EXPECT_EQ(std::get<3>(gEvents.back()), uint32_t(QEN_MAX_ASYNC - 1));
}

TEST_F(EventTest, DestroyedObjectsDropOutOfDelayedEventsAndTimers) {
    sQENOBJECT* dest = WithBehaviour(Node(1));
    sQENOBJECT* sender = WithBehaviour(Node(1));
    // The two events cover both roles of the destroyed object. As receiver its event is dropped;
    // as sender it is replaced by null and the event is still delivered.
    qenEV_SendASync(0.5f, dest, QEN_EVENT(100), sender, 0, 0);
    qenEV_SendASync(0.5f, sender, QEN_EVENT(101), dest, 0, 0);
    qenEngine->Timers[3] = sQENTIMER{dest, 0.1f, 0.1f, 0, 0};
    qenOB_Destroy(dest); // not running: at once
    // Cleared after the destruction, because destroying an object sends its behaviour a release
    // event.
    gEvents.clear();
    qenEV_UpdateTimers(1.0f);
    qenEV_UpdateASync(1.0f);
    // The survivor still gets its event, from no one.
    EXPECT_EQ(gEvents, (std::vector<Ev>{Ev{101, sender, nullptr, 0, 0}}));
    EXPECT_EQ(qenEngine->ASyncCount, 0);
    EXPECT_EQ(qenEngine->Timers[3].pObject, nullptr);
}

TEST_F(EventTest, ObjectDestroyedByAnEarlierDelayedEventGetsNothing) {
    sQENOBJECT* killer = WithBehaviour(Node(1));
    sQENOBJECT* victim = WithBehaviour(Node(1));
    // Destroys the second receiver in the middle of the pass. Its waiting event must vanish
    // without the pass skipping the entry behind it, so 102 still arrives.
    gOnEvent = [victim](const Ev& ev) {
        if (std::get<0>(ev) == 100) {
            qenOB_Destroy(victim);
        }
        return 0;
    };
    qenEV_SendASync(0.0f, killer, QEN_EVENT(100), nullptr, 0, 0);
    qenEV_SendASync(0.0f, victim, QEN_EVENT(101), nullptr, 0, 0);
    qenEV_SendASync(0.0f, killer, QEN_EVENT(102), nullptr, 0, 0);
    gEvents.clear();
    qenEV_UpdateASync(0.016f);
    EXPECT_EQ(EventsOf(killer), (std::vector<int>{100, 102}));
    EXPECT_EQ(EventsOf(victim), (std::vector<int>{QEN_EVENT_RELEASE}));
}

TEST_F(EventTest, TimersSendTimerAndAlarmEvents) {
    sQENOBJECT* o = WithBehaviour(Node(1));
    sQENTIMER* timers = qenEngine->Timers;
    // A repeating timer sends the timer event and keeps its slot. The one-shot in slot 5 sends the
    // alarm event once and frees its slot.
    timers[2] = sQENTIMER{o, 0.1f, 0.1f, 0, 77};
    timers[5] = sQENTIMER{o, 0.0f, 0.2f, QEN_TIMER_ONESHOT, 88};
    global_->Flags |= QEN_GEFLAG_PAUSED; // timers ignore the pause
    gEvents.clear();
    // Slot 5 is served before slot 2. The repeating timer falls due at 0.1, 0.2 and 0.3, so one
    // long step sends three events and leaves 0.4 - 0.35 = 0.05.
    qenEV_UpdateTimers(0.35f);
    EXPECT_EQ(gEvents, (std::vector<Ev>{Ev{QEN_EVENT_ALARM, o, nullptr, 5, 88},
                                        Ev{QEN_EVENT_TIMER, o, nullptr, 2, 77},
                                        Ev{QEN_EVENT_TIMER, o, nullptr, 2, 77},
                                        Ev{QEN_EVENT_TIMER, o, nullptr, 2, 77}}));
    EXPECT_NEAR(timers[2].Remaining, 0.05f, 1e-5f);
    EXPECT_EQ(timers[2].pObject, o);
    EXPECT_EQ(timers[5].pObject, nullptr);
    gEvents.clear();
    qenEV_UpdateTimers(0.01f);
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(EventTest, RepeatingTimerWithoutPeriodIsFreedNotLooped) {
    sQENOBJECT* o = WithBehaviour(Node(1));
    // With a period of 0 the remaining time would never rise above zero, and catching up would not
    // end. The timer fires once, then its slot is freed with a trace.
    qenEngine->Timers[0] = sQENTIMER{o, 0.0f, 0.0f, 0, 0};
    gEvents.clear();
    TraceRecorder rec;
    qenEV_UpdateTimers(0.016f);
    EXPECT_EQ(EventsOf(o), (std::vector<int>{QEN_EVENT_TIMER}));
    EXPECT_EQ(qenEngine->Timers[0].pObject, nullptr);
    EXPECT_TRUE(rec.contains("without period"));
}

} // namespace
