// The security managers and components: which report wins, how a level rises, is held, passes
// on and falls, the global alert values and warnings, the components' reports, jamming,
// freezing and lists, the alarm zone and the alarm light, and the natives that reach them.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/ScriptVM/Vse.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/SecurityFixture.h"
#include "support/TraceRecorder.h"

namespace {

using SM = ZVBhv_SecurityManager;
using SC = ZVBhv_SecurityComponent;
using GM = ZVBhv_GameManager;

// UIDs of the tests' objects.
enum : uint32_t {
    // The values count up from each assigned one, and two tests rely on that: one makes its
    // managers as kM1 + 0 to kM1 + 4, so kM1 to kM5 must stay consecutive. Another numbers five
    // zones upwards from kZone, 0x7301 to 0x7305, so that range must stay free of other UIDs.
    kM1 = 0x7001,
    kM2,
    kM3,
    kM4,
    kM5,
    kLinked = 0x7101,
    kTarget,
    kPlain,
    kC1 = 0x7201,
    kC2,
    kC3,
    kZone = 0x7301,
    kLight = 0x7401,
};

// dt that keeps every age exact.
constexpr float kDt = 0.25f;

// Builds a report by hand, with a visibility alarm and the source left at its default. The level
// is cast without a check, so a test can also send one outside the usual values, as the alarm
// light test does with 3.
tSecurityManagerNg_Info Report(int level, float age, int entity, sQENOBJECT* target = nullptr,
                               MTH_VECTOR3 at = {0, 0, 0}) {
    tSecurityManagerNg_Info r{};
    r.Level = SECURITYMANAGER_ALERT_TYPE(level);
    r.Age = age;
    r.AlarmType = ZVBHV_ALARM_VISIBILITY;
    r.Position = at;
    r.EntityType = entity;
    r.pTarget = target;
    return r;
}

// The zone, light and native fixtures below derive from this one, so a change to Alarmed or Frames
// reaches their tests as well.
class SecurityTest : public SecurityFixture {
protected:
    // A started manager that calls the level function and tells the linked recorder.
    SM* Alarmed(LinkedRecorder** linked = nullptr) {
        // The recorder has to exist before StartAll, because the manager finds its link by UID
        // when it starts. Whether it is made before or after the manager does not matter.
        LinkedRecorder* l = Linked(kLinked);
        SM* m = Manager(kM1, smSetup({}, kLinked, LevelFunction(), {}));
        StartAll();
        if (linked) {
            *linked = l;
        }
        return m;
    }
    // At the default dt four frames make a second, so one decay period of 12 s is 48 frames. The
    // tests' frame counts are chosen around that number.
    void Frames(int n, float dt = kDt) {
        for (int i = 0; i < n; ++i) {
            Frame(dt);
        }
    }
};

// --- Which report wins ------------------------------------------------------------------------

TEST_F(SecurityTest, ImportanceByAgeAndWithinASecondByEntityType) {
    // The manager is not started here: the comparison needs nothing but the two reports it is
    // given.
    SM* m = Manager(kM1, {});
    struct Case {
        float ageA;
        int typeA;
        float ageB;
        int typeB;
        bool want;
    };
    // The rule behind the table: if the ages differ by less than a second, the lower entity type
    // wins; otherwise the lower age wins. The comparison is strict, so two equal reports give
    // false whichever comes first. For example, 0.0 against 0.5 compares types 0 and 1, while 0.0
    // against 1.0 looks at the ages only and lets type 1 beat type 0.
    const Case cases[] = {
        {0.0f, 0, 0.5f, 1, true},  // within a second the lower type wins...
        {0.0f, 1, 0.5f, 0, false}, // ...even when older
        {0.5f, 0, 0.0f, 1, true},
        {0.5f, 1, 0.0f, 0, false},
        {0.0f, 1, 2.0f, 0, true}, // two seconds apart the younger wins whatever the types
        {2.0f, 0, 0.0f, 1, false},
        {0.0f, 1, 1.0f, 0, true},  // exactly a second apart: the age decides
        {0.5f, 1, 0.5f, 1, false}, // equal reports: neither
        {0.0f, 3, 0.0f, 3, false},
        {0.3f, 2, 0.3f, 2, false},
        {100.0f, 5, SM_AGE_EMPTY, SM_ENTITY_EMPTY, true}, // an empty report always gives way
        {SM_AGE_EMPTY, SM_ENTITY_EMPTY, 100.0f, 5, false},
    };
    for (const Case& c : cases) {
        // Both reports carry level 1, so the level can have no part in the outcome.
        tSecurityManagerNg_Info a = Report(1, c.ageA, c.typeA), b = Report(1, c.ageB, c.typeB);
        EXPECT_EQ(m->IsMoreImportant(&a, &b), c.want)
            << c.ageA << "/" << c.typeA << " vs " << c.ageB << "/" << c.typeB;
    }
}

// --- A level rises, holds and falls -----------------------------------------------------------

TEST_F(SecurityTest, AReportRaisesAtOnceAndTheLevelFallsOneStepAPeriod) {
    ZVBhv_Basic* target = Attach(Object(1), ZVBhv_Basic::UCID);
    Start(target->GetObject());
    LinkedRecorder* linked;
    SM* m = Alarmed(&linked);
    // The warning is raised before the report so that the checks after the report can show it
    // cleared, both in the manager's own count and on the shared stack.
    m->SetWarning(target);
    ASSERT_EQ(m->IsWarning(), 1);
    EXPECT_EQ(m->GetCurrent().Age, SM_AGE_EMPTY);
    EXPECT_EQ(m->GetCurrent().EntityType, SM_ENTITY_EMPTY);

    tSecurityManagerNg_Info r = Report(2, 0.0f, 0, target->GetObject(), {1, 2, 3});
    EXPECT_EQ(m->NotifyDetection(&r), SM_ALERT_HIGH);
    EXPECT_EQ(Levels(), std::vector<int>{2});
    EXPECT_EQ(linked->events, std::vector<std::string>{"on"});
    EXPECT_EQ(linked->senders[0], m->GetObject());
    EXPECT_EQ(m->IsWarning(), 0);
    EXPECT_EQ(SM::StackWarningGetNum(), 0);
    // The manager holds one lock on the target's behaviour while the target belongs to its current
    // report. The lock is given back when the level reaches 0, which the end of this test checks.
    EXPECT_EQ(target->GetLockCount(), 1);
    // The deadline is the end of the 12 s period in which the report's age lies. Age 0 lies in the
    // first period, so the deadline is 12.
    EXPECT_EQ(m->GetDecayDeadline(), 12.0f);
    EXPECT_EQ(SM::StackGetNum(), 1);
    MTH_VECTOR3 last{};
    m->GetLastTarget(last);
    EXPECT_EQ(last.y, 2.0f);

    // The age grows from the frame's end; the check sees the age before it.
    struct Step {
        int frames; // run up to this frame
        int level;
        float coef;
    };
    // The coefficient is the part of the current period still left, 1 - (age mod 12) / 12. In
    // frame n the check sees the age after n - 1 frames: in frame 60 that is 59 * 0.25 = 14.75,
    // which is 2.75 into the second period. The level falls only when the age is strictly past the
    // deadline, so 12.0 in frame 49 keeps level 2 and 12.25 in frame 50 drops it to 1.
    const Step steps[] = {
        {25, 2, 0.5f},         // age 6 at the check
        {48, 2, 1.0f / 48.0f}, // age 11.75
        {49, 2, 1.0f},         // age 12: a new period, not past the deadline yet
        {50, 1, 1.0f},         // age 12.25: the first check past 12
        {60, 1, 1.0f - 2.75f / 12.0f},
        {81, 1, 1.0f - 8.0f / 12.0f},
        {97, 1, 1.0f}, // age 24: a new period begins, not yet past it
        {98, 0, 0.0f}, // age 24.25
    };
    // Each step runs only the frames missing since the step before, so the table's frame numbers
    // are totals and must rise from row to row.
    int done = 0;
    for (const Step& s : steps) {
        Frames(s.frames - done);
        done = s.frames;
        EXPECT_EQ(m->GetAlertLevel(), s.level) << s.frames;
        EXPECT_NEAR(m->GetAlertLevelCoef(), s.coef, 1e-6f) << s.frames;
    }
    EXPECT_EQ(Levels(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(linked->events, (std::vector<std::string>{"on", "off"}));
    EXPECT_EQ(m->GetCurrent().pTarget.get(), nullptr);
    EXPECT_EQ(target->GetLockCount(), 0);
    EXPECT_EQ(m->GetCurrent().Level, 0);
    // At level 0 the age stands still.
    const float age = m->GetCurrent().Age;
    // The level reached 0 during frame 98, whose check saw 24.25. The age was not advanced at the
    // end of that frame, otherwise it would read 24.5 here.
    EXPECT_EQ(age, 24.25f);
    Frames(4);
    EXPECT_EQ(m->GetCurrent().Age, age);
    EXPECT_EQ(Levels().size(), 3u);
}

TEST_F(SecurityTest, FrozenNothingDecaysNorAgesButAReportStillRaises) {
    LinkedRecorder* linked;
    SM* m = Alarmed(&linked);
    // The freeze is set before the report comes in, so the rise to level 2 shows that a freeze
    // stops decay and ageing but does not turn reports away.
    GM::SetFreeze(1);
    tSecurityManagerNg_Info r = Report(2, 0.0f, 0);
    m->NotifyDetection(&r);
    EXPECT_EQ(m->GetAlertLevel(), 2);
    // 200 frames are 50 s, more than four periods. Without the freeze both levels would have been
    // lost long before the end.
    Frames(200);
    EXPECT_EQ(m->GetAlertLevel(), 2);
    EXPECT_EQ(m->GetCurrent().Age, 0.0f);
    GM::SetFreeze(0);
    // The age starts to grow from 0 only now, so the fiftieth frame is the first whose check sees
    // 12.25 and takes one step down. Had the frozen time counted, the level would be 0.
    Frames(50);
    EXPECT_EQ(m->GetAlertLevel(), 1);
}

TEST_F(SecurityTest, AMoreImportantReportRestartsThePeriodALessImportantOneOnlyRaises) {
    SM* m = Alarmed();
    tSecurityManagerNg_Info first = Report(1, 0.0f, 1, nullptr, {1, 0, 0});
    m->NotifyDetection(&first);
    Frames(20); // age 5
    EXPECT_EQ(m->GetCurrent().Age, 5.0f);
    // The kept report is 5 s old and this one is new. They are more than a second apart, so the
    // younger wins and replaces it. The level is 1 in both, so the level function is not called a
    // second time, as the list at the end of the test shows.
    tSecurityManagerNg_Info fresh = Report(1, 0.0f, 1, nullptr, {2, 0, 0});
    m->NotifyDetection(&fresh);
    EXPECT_EQ(m->GetDecayDeadline(), 12.0f);
    EXPECT_EQ(m->GetCurrent().Position.x, 2.0f);
    EXPECT_EQ(m->GetCurrent().Age, 0.0f);
    Frames(2); // age 0.5
    // Higher level but a noise within a second of a seen intruder: the level rises, the
    // report and the period stay.
    tSecurityManagerNg_Info noise = Report(2, 0.0f, 2, nullptr, {3, 0, 0});
    EXPECT_EQ(m->NotifyDetection(&noise), SM_ALERT_HIGH);
    // The position tells which report was kept. The deadline alone could not, since a period
    // restarted at age 0 would also end at 12. The noise has type 2 against type 1 and an age of 0
    // against 0.5, so the types decide and the noise loses.
    EXPECT_EQ(m->GetCurrent().Position.x, 2.0f);
    EXPECT_EQ(m->GetDecayDeadline(), 12.0f);
    EXPECT_EQ(Levels(), (std::vector<int>{1, 2}));
}

// --- Managers in a chain ----------------------------------------------------------------------

TEST_F(SecurityTest, ALevelStartedAgainFindsItsLinksAgain) {
    LinkedRecorder* linked = Linked(kLinked);
    SM* in = Manager(kM1, {});
    // The arguments of smSetup are the input UIDs, the linked object, the level function and the
    // output UIDs. The same manager is named twice and the middle input is 0, so the test also
    // shows that a gap stays a gap and that repeated links are kept in their own places.
    SM* m = Manager(kM2, smSetup({kM1, 0, kM1}, kLinked, 0, {kM3, kM3}));
    SM* out = Manager(kM3, {});
    // scSetup takes the local manager first, whose level the component reads and whose chain it
    // joins, and then the manager it reports to.
    SC* c = Component(kC1, scSetup(kM2, kM3));
    StartAll();
    // The second pass repeats the same checks on the same objects. It would fail if the end of the
    // level left a count, a list head or a resolved pointer behind, or if the start used up the
    // UIDs it resolves.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(m->GetInput(0), in);
        EXPECT_EQ(m->GetInput(1), nullptr);
        EXPECT_EQ(m->GetInput(2), in);
        EXPECT_EQ(m->GetOutput(0), out);
        EXPECT_EQ(m->GetOutput(1), out);
        EXPECT_EQ(m->GetLinked(), linked->GetObject());
        EXPECT_EQ(c->GetLocalManager(), m);
        EXPECT_EQ(c->GetNotifiedManager(), out);
        EXPECT_EQ(m->GetFirstRegistered(), c);
        EXPECT_EQ(SM::GetCount(), 3);
        // The level ends; all start again.
        SetEnding(true);
        // The objects end in the reverse of their starting order while the ending state is set.
        // started_ is left as it is, because the loop below starts the same objects again from it.
        for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
            qenEV_Send(*it, QEN_EVENT_ENDGAME, nullptr, 0, 0);
        }
        SetEnding(false);
        EXPECT_EQ(SM::GetCount(), 0);
        EXPECT_EQ(SC::pFirstComponent.get(), nullptr);
        for (sQENOBJECT* o : started_) {
            Start(o);
        }
    }
}

TEST_F(SecurityTest, InputsAreReadThirdToFirstAndTheOutputFollows) {
    SM* quiet = Manager(kM1, {});
    SM* alerted = Manager(kM2, {});
    SM* m = Manager(kM3, smSetup({kM1, kM2}, 0, LevelFunction(), {kM4}));
    SM* out = Manager(kM4, {});
    StartAll();
    EXPECT_EQ(m->GetInput(0), quiet);
    EXPECT_EQ(m->GetInput(1), alerted);
    EXPECT_EQ(m->GetOutput(0), out);
    // The quiet input keeps a report without a level; the alerted one a less important one.
    tSecurityManagerNg_Info seen = Report(0, 0.0f, 0, nullptr, {5, 0, 0});
    // A report of level 0 is stored without raising the manager, so this input has a report to
    // offer although its own level stays 0.
    quiet->NotifyDetection(&seen);
    tSecurityManagerNg_Info heard = Report(2, 0.0f, 1, nullptr, {6, 0, 0});
    alerted->NotifyDetection(&heard);
    EXPECT_EQ(quiet->GetAlertLevel(), 0);
    out->SetWarning(alerted);

    // Only the middle manager is updated. Whatever the output shows afterwards was therefore
    // handed on by this one call, and the inputs have not aged in between.
    Update(m->GetObject(), kDt);
    EXPECT_EQ(m->GetAlertLevel(), 2);
    EXPECT_EQ(m->GetDecayDeadline(), 12.0f);
    // Fetched once the second input had a level: its report is the more important.
    EXPECT_EQ(m->GetCurrent().Position.x, 5.0f);
    EXPECT_EQ(Levels(), std::vector<int>{2});
    // The output took the whole report and the level, and its warnings went.
    EXPECT_EQ(out->GetAlertLevel(), 2);
    EXPECT_EQ(out->GetCurrent().Position.x, 5.0f);
    EXPECT_EQ(out->GetCurrent().Level, 2);
    EXPECT_EQ(out->IsWarning(), 0);
}

TEST_F(SecurityTest, AHandedOnReportSetsDeadlineAndCoefficientFromItsAge) {
    SM* m = Alarmed();
    struct Case {
        float age;
        int level;
        float deadline;
        float coef;
    };
    // The deadline is (floor(age / 12) + 1) * 12 and the coefficient is (deadline - age) / 12. Age
    // 30 gives 36 and 6 / 12 = 0.5. Age 24 lies exactly on a border and counts as the start of the
    // next period, so it gives 36 and 1.0.
    const Case cases[] = {{0.0f, 2, 12.0f, 1.0f},
                          {3.0f, 2, 12.0f, 0.75f},
                          {30.0f, 1, 36.0f, 0.5f},
                          {24.0f, 1, 36.0f, 1.0f}};
    std::vector<int> told;
    for (const Case& c : cases) {
        tSecurityManagerNg_Info r = Report(c.level, c.age, 0, nullptr, {c.age, 0, 0});
        // Unlike NotifyDetection, this call does not weigh the new report against the kept one.
        // Age 30 replaces age 3 although it is less important, and the level goes down from 2 to 1
        // with it.
        EXPECT_EQ(m->SMNotifyDetection(&r), c.level);
        EXPECT_EQ(m->GetDecayDeadline(), c.deadline) << c.age;
        EXPECT_FLOAT_EQ(m->GetAlertLevelCoef(), c.coef) << c.age;
        EXPECT_EQ(m->GetCurrent().Age, c.age);
        told.push_back(c.level);
    }
    // The expected list is 2, 2, 1, 1: the level function is called for each report handed on,
    // even when the level does not change.
    EXPECT_EQ(Levels(), told);
    // Down as well as up, and a report without a level as written.
    tSecurityManagerNg_Info none = Report(0, 1.0f, 0);
    EXPECT_EQ(m->SMNotifyDetection(&none), 0);
    EXPECT_EQ(Levels().back(), 0);
}

TEST_F(SecurityTest, TheHoldKeepsLevelOneWhileARegisteredComponentIsActive) {
    SM* m = Manager(kM1, {});
    auto* c1 = Component<ActiveComponent>(kC1, scSetup(kM1, 0), ActiveComponent::UCID);
    auto* c2 = Component<ActiveComponent>(kC2, scSetup(kM1, 0), ActiveComponent::UCID);
    StartAll();
    // Components join the front of the chain, so the one started last is the first registered.
    // Making c1 the active one forces the search to go past the head of the chain.
    ASSERT_EQ(m->GetFirstRegistered(), c2);
    c1->active = true; // the later one of the chain
    EXPECT_TRUE(c2->HasOneSCActive());
    tSecurityManagerNg_Info r = Report(1, 0.0f, 0);
    m->NotifyDetection(&r);
    m->SetInfiniteOrange();
    // 100 frames are 25 s, more than two periods, so without the hold the level would have fallen
    // to 0. The hold also keeps the age at 0, so no decay is waiting when it ends.
    Frames(100);
    EXPECT_EQ(m->GetAlertLevel(), 1);
    EXPECT_EQ(m->GetCurrent().Age, 0.0f);
    c1->active = false;
    Frame(kDt); // the hold ends, the age still stands this frame
    EXPECT_EQ(m->GetSMFlags() & SM_FLAG_HOLD, 0u);
    EXPECT_EQ(m->GetCurrent().Age, 0.0f);
    // After these 49 frames the age is 12.25, but the last check still saw 12.0, which is not past
    // the deadline. The next frame's check sees 12.25 and lowers the level.
    Frames(49);
    EXPECT_EQ(m->GetAlertLevel(), 1);
    Frame(kDt);
    EXPECT_EQ(m->GetAlertLevel(), 0);
}

TEST_F(SecurityTest, AHoldWithoutARegisteredComponentEnds) {
    SM* m = Alarmed();
    tSecurityManagerNg_Info r = Report(1, 0.0f, 0);
    m->NotifyDetection(&r);
    // No component is registered with this manager, so nothing can keep the hold alive. The first
    // frame drops the flag and leaves the age alone, and the second is the first to age the
    // report, by one kDt.
    m->SetInfiniteOrange();
    Frame(kDt);
    EXPECT_EQ(m->GetSMFlags() & SM_FLAG_HOLD, 0u);
    Frame(kDt);
    EXPECT_EQ(m->GetCurrent().Age, kDt);
}

// --- Global values and warnings ---------------------------------------------------------------

TEST_F(SecurityTest, GlobalValuesWithoutManagersWithWarningsAndUnderNoAlert) {
    EXPECT_EQ(SM::CalculateAlertLevel(), 0);
    EXPECT_EQ(SM::GetGlobalAlertLevel(), 0);
    EXPECT_EQ(SM::GetGlobalAlertLevelEx(), 0);
    // With no manager at all the coefficient is the special value SM_COEF_NONE. As soon as
    // managers exist but none is alerted it is 0, so a reader can tell the two cases apart.
    EXPECT_EQ(SM::GetGlobalCoefAlertLevel(), SM_COEF_NONE);

    SM* a = Manager(kM1, {});
    SM* b = Manager(kM2, {});
    StartAll();
    EXPECT_EQ(SM::GetCount(), 2);
    EXPECT_EQ(SM::GetAt(0), a);
    EXPECT_EQ(SM::GetAt(1), b);
    b->SetWarning(a);
    // A warning without an alert shows only in the result of CalculateAlertLevel. The global level
    // and coefficient both stay 0.
    EXPECT_EQ(SM::CalculateAlertLevel(), SM_ALERT_WARNING);
    EXPECT_EQ(SM::GetGlobalAlertLevel(), 0);
    EXPECT_EQ(SM::GetGlobalCoefAlertLevel(), 0.0f);

    tSecurityManagerNg_Info r = Report(1, 0.0f, 0);
    a->NotifyDetection(&r);
    Frames(24); // a's coefficient 1 - 5.75 / 12
    EXPECT_EQ(SM::GetGlobalAlertLevelEx(), 1);
    EXPECT_FLOAT_EQ(SM::GetGlobalCoefAlertLevel(), 1.0f - 5.75f / 12.0f);
    // This switch masks the global values only. The manager keeps its own level 1 throughout,
    // which is why the global level is back as soon as the switch is cleared and the level is
    // calculated again.
    SM::SetNoAlert(1);
    EXPECT_EQ(SM::CalculateAlertLevel(), 0);
    EXPECT_EQ(SM::GetGlobalAlertLevel(), 0);
    EXPECT_EQ(SM::GetGlobalAlertLevelEx(), 0);
    EXPECT_EQ(SM::GetGlobalCoefAlertLevel(), 0.0f);
    EXPECT_EQ(a->GetAlertLevel(), 1);
    SM::SetNoAlert(0);
    EXPECT_EQ(SM::CalculateAlertLevel(), 1);

    // The global reset also empties the managers themselves: the level goes to 0 and the age
    // returns to the empty value, so the next real report wins against it.
    SM::GlobalReset();
    EXPECT_EQ(SM::GetGlobalAlertLevel(), 0);
    EXPECT_EQ(SM::GetGlobalAlertLevelEx(), 0);
    EXPECT_EQ(SM::GetGlobalCoefAlertLevel(), 0.0f);
    EXPECT_EQ(a->GetAlertLevel(), 0);
    EXPECT_EQ(a->GetCurrent().Age, SM_AGE_EMPTY);
    EXPECT_EQ(SM::CalculateAlertLevel(), 0);
}

TEST_F(SecurityTest, NoWarningCountOutlivesItsEntry) {
    SM* a = Manager(kM1, {});
    SM* b = Manager(kM2, {});
    ZVBhv_Basic* guard1 = Attach(Object(1), ZVBhv_Basic::UCID);
    ZVBhv_Basic* guard2 = Attach(Object(1), ZVBhv_Basic::UCID);
    StartAll();
    a->SetWarning(guard1);
    b->SetWarning(guard1); // already warned through a: ignored
    EXPECT_EQ(SM::StackWarningGetNum(), 1);
    EXPECT_EQ(a->IsWarning(), 1);
    EXPECT_EQ(b->IsWarning(), 0);
    // Cleared through the other manager: the count of the manager it named goes down.
    b->ClrWarning(guard1);
    EXPECT_EQ(SM::StackWarningGetNum(), 0);
    EXPECT_EQ(a->IsWarning(), 0);
    EXPECT_EQ(b->IsWarning(), 0);
    EXPECT_EQ(SM::CalculateAlertLevel(), 0);
    b->ClrWarning(guard1); // nothing left to clear
    EXPECT_EQ(a->IsWarning(), 0);

    // A reset empties the stack and every count it named.
    a->SetWarning(guard1);
    b->SetWarning(guard2);
    EXPECT_EQ(SM::CalculateAlertLevel(), SM_ALERT_WARNING);
    b->Reset();
    EXPECT_EQ(SM::StackWarningGetNum(), 0);
    EXPECT_EQ(a->IsWarning(), 0);
    EXPECT_EQ(b->IsWarning(), 0);
    EXPECT_EQ(SM::CalculateAlertLevel(), 0);

    // Raising a manager clears its own entries only, keeping the order of the others.
    a->SetWarning(guard1);
    b->SetWarning(guard2);
    // A manager is a behaviour too and can be the one warned. The stack now holds a with guard1, b
    // with guard2 and a with b. Raising a must take out the first and the third entry and move the
    // middle one to index 0.
    a->SetWarning(b);
    tSecurityManagerNg_Info r = Report(1, 0.0f, 0);
    a->NotifyDetection(&r);
    ASSERT_EQ(SM::StackWarningGetNum(), 1);
    EXPECT_EQ(SM::StackWarningGet()[0].pBehaviour.get(), guard2);
    EXPECT_EQ(a->IsWarning(), 0);
    EXPECT_EQ(b->IsWarning(), 1);
}

TEST_F(SecurityTest, StacksKeepTheirCapacityAndRefuseTheRest) {
    SM* m = Alarmed();
    for (int i = 0; i < SM_MAX_NOTIFY + 1; ++i) {
        // The position carries the report's number, so the last slot shows which report it holds.
        // Only the report beyond the capacity has level 2, so a manager at level 2 proves that the
        // refused report was still processed.
        tSecurityManagerNg_Info r =
            Report(i < SM_MAX_NOTIFY ? 1 : 2, 0.0f, 0, nullptr, {float(i), 0, 0});
        m->NotifyDetection(&r);
    }
    EXPECT_EQ(SM::StackGetNum(), SM_MAX_NOTIFY);
    EXPECT_EQ(SM::StackGet()[SM_MAX_NOTIFY - 1].Position.x, float(SM_MAX_NOTIFY - 1));
    // The manager still took the last report into account.
    EXPECT_EQ(m->GetAlertLevel(), 2);
    SM::StackInit();
    EXPECT_EQ(SM::StackGetNum(), 0);

    std::vector<ZVBhv_Basic*> guards;
    for (int i = 0; i < SM_MAX_WARNINGS + 1; ++i) {
        guards.push_back(Attach(Object(2), ZVBhv_Basic::UCID));
    }
    TraceRecorder trace;
    for (ZVBhv_Basic* g : guards) {
        m->SetWarning(g);
    }
    EXPECT_EQ(SM::StackWarningGetNum(), SM_MAX_WARNINGS);
    EXPECT_EQ(m->IsWarning(), SM_MAX_WARNINGS);
    // There is one guard more than the stack can take, so exactly one warning is refused and
    // traced, and the manager's count stays equal to the number of entries.
    EXPECT_EQ(trace.count("more than 32 warnings"), 1);
    m->ClrWarning(guards.back()); // never entered
    EXPECT_EQ(m->IsWarning(), SM_MAX_WARNINGS);
    // Removing the first entry closes the gap: the others move down one place, so the second guard
    // is now at index 0.
    m->ClrWarning(guards[0]);
    EXPECT_EQ(SM::StackWarningGet()[0].pBehaviour.get(), guards[1]);
    EXPECT_EQ(m->IsWarning(), SM_MAX_WARNINGS - 1);
}

// --- Components -------------------------------------------------------------------------------

TEST_F(SecurityTest, AComponentReportsLevelTwoAsItselfUnlessFrozenOrWithoutAManager) {
    // One component reads kM2 and reports to kM1. The other reads kM1 and has nobody to report to.
    // This keeps the manager read and the manager notified apart in the checks below. The setups
    // name UIDs, so a component may be made before its manager.
    SM* m = Manager(kM1, {});
    SC* c = Component(kC1, scSetup(kM2, kM1));
    SM* local = Manager(kM2, {});
    SC* mute = Component(kC2, scSetup(kM1, 0));
    ZVBhv_Basic* target = Attach(Object(1), ZVBhv_Basic::UCID);
    StartAll();
    EXPECT_EQ(c->GetLocalManager(), local);
    EXPECT_EQ(c->GetNotifiedManager(), m);

    sZVBHVDETECTORINFO info{{4, 5, 6}, target->GetObject(), ZVBHV_ALARM_HEAT, 2, 7.0f};
    GM::SetFreeze(1);
    c->NotifyDetection(&info);
    c->SetFreezeState(0); // the component's own bit does not matter here
    c->NotifyDetection(&info);
    mute->NotifyDetection(&info);
    EXPECT_EQ(SM::StackGetNum(), 0);
    GM::SetFreeze(0);
    // The freeze is over, so it is the missing manager alone that keeps this report from reaching
    // the stack.
    mute->NotifyDetection(&info);
    EXPECT_EQ(SM::StackGetNum(), 0);
    EXPECT_EQ(m->GetAlertLevel(), 0);

    c->NotifyDetection(&info);
    ASSERT_EQ(SM::StackGetNum(), 1);
    const tSecurityManagerNg_Info& r = SM::StackGet()[0];
    EXPECT_EQ(r.Level, SM_ALERT_HIGH);
    EXPECT_EQ(r.pSource.get(), c);
    EXPECT_EQ(r.Age, 0.0f);
    EXPECT_EQ(r.AlarmType, ZVBHV_ALARM_HEAT);
    EXPECT_EQ(r.Position.z, 6.0f);
    EXPECT_EQ(r.EntityType, 2);
    EXPECT_EQ(r.pTarget.get(), target->GetObject());
    EXPECT_EQ(m->GetAlertLevel(), 2);
    // The component reads its local manager, not the one it reports to.
    EXPECT_EQ(c->GetAlertLevel(), 0);
    EXPECT_EQ(mute->GetAlertLevel(), 2);
    // The last target comes from the local manager's current report, so the component that never
    // reported still gets the position 4 sent by the other one.
    MTH_VECTOR3 last{};
    mute->GetLastTarget(last);
    EXPECT_EQ(last.x, 4.0f);
}

TEST_F(SecurityTest, JammingAddsUpAndRunsOutFreezingFollowsTheGame) {
    SC* a = Component(kC1, {});
    SC* b = Component(kC2, {});
    StartAll();
    EXPECT_EQ(a->GetMapBandAbove(), 50.0f);
    EXPECT_EQ(a->GetMapBandBelow(), 50.0f);
    a->Jamm(5.0f);
    a->Jamm(5.0f);
    EXPECT_EQ(a->GetJamTime(), 10.0f);
    Update(a->GetObject(), 4.0f);
    EXPECT_EQ(a->GetJamTime(), 6.0f);
    EXPECT_EQ(a->IsJammed(), 1);
    // 10 s are taken from the 6 s left. The time stops at 0 instead of going to -4, so a later jam
    // starts from zero again.
    Update(a->GetObject(), 10.0f);
    EXPECT_EQ(a->GetJamTime(), 0.0f);
    EXPECT_EQ(a->IsJammed(), 0);
    // A component without a local manager reads level 0 and keeps the target it is given.
    EXPECT_EQ(a->GetAlertLevel(), 0);
    MTH_VECTOR3 last{9, 9, 9};
    a->GetLastTarget(last);
    EXPECT_EQ(last.x, 9.0f);

    // Armed at the start; only a positive state sets the bit.
    EXPECT_EQ(a->GetSCFlags() & SC_FLAG_FREEZES, SC_FLAG_FREEZES);
    // The states are ordered so that each one changes the bit: it is set at the start, cleared by
    // -1, set by 2, cleared by 0 and set by 1. A call without effect could not pass unnoticed.
    for (const auto& [state, armed] :
         {std::pair{-1, 0u}, {2, SC_FLAG_FREEZES}, {0, 0u}, {1, SC_FLAG_FREEZES}}) {
        a->SetFreezeState(state);
        EXPECT_EQ(a->GetSCFlags() & SC_FLAG_FREEZES, armed) << state;
    }
    // A component counts as frozen only while the game is frozen and its own bit is set. Here both
    // hold. Next, clearing the bits ends it for the component although the game stays frozen, and
    // after the thaw the bit is set again but the answer is 0.
    GM::SetFreeze(1);
    EXPECT_EQ(a->IsFreezed(), 1);
    SC::SetFreezeAll(0);
    EXPECT_EQ(a->IsFreezed(), 0);
    EXPECT_EQ(b->GetSCFlags() & SC_FLAG_FREEZES, 0u);
    // The end of the game's freeze re-arms every component.
    GM::SetFreeze(0);
    EXPECT_EQ(a->GetSCFlags() & SC_FLAG_FREEZES, SC_FLAG_FREEZES);
    EXPECT_EQ(b->GetSCFlags() & SC_FLAG_FREEZES, SC_FLAG_FREEZES);
    EXPECT_EQ(a->IsFreezed(), 0);
    EXPECT_EQ(a->IsInGroup(0x4), 1);
    EXPECT_EQ(a->IsInGroup(0x400), 1);
    EXPECT_EQ(a->IsInGroup(0x8 | 0x1), 0);
}

TEST_F(SecurityTest, ComponentsLeaveTheGlobalListAndTheirChainWhole) {
    SM* m = Manager(kM1, {});
    SC* c1 = Component(kC1, scSetup(kM1, 0));
    SC* c2 = Component(kC2, scSetup(kM1, 0));
    SC* c3 = Component(kC3, scSetup(kM1, 0));
    StartAll();
    // Both lists are built from the front, so the order is c3, c2, c1 in the global list and in
    // the manager's chain. Each list has links in both directions, and removing an element must
    // mend both neighbours in both lists.
    EXPECT_EQ(SC::pFirstComponent.get(), c3);
    EXPECT_EQ(c3->GetNextComponent(), c2);
    EXPECT_EQ(c2->GetNextComponent(), c1);
    EXPECT_EQ(c1->GetPrevComponent(), c2);
    EXPECT_EQ(m->GetFirstRegistered(), c3);
    EXPECT_EQ(c3->GetNextRegistered(), c2);
    EXPECT_EQ(c1->GetPrevRegistered(), c2);
    EXPECT_EQ(c2->GetSCFlags() & SC_FLAG_REGISTERED, SC_FLAG_REGISTERED);

    // The middle one leaves in the middle of the level.
    qenEV_Send(c2->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    // An object ended by hand is taken out of started_, which has to list only objects that are
    // still started.
    started_.erase(std::find(started_.begin(), started_.end(), c2->GetObject()));
    EXPECT_EQ(c3->GetNextComponent(), c1);
    EXPECT_EQ(c1->GetPrevComponent(), c3);
    EXPECT_EQ(c3->GetNextRegistered(), c1);
    EXPECT_EQ(c1->GetPrevRegistered(), c3);
    EXPECT_EQ(c2->GetNextRegistered(), nullptr);
    EXPECT_EQ(c2->GetNextComponent(), nullptr);
    EXPECT_EQ(c2->GetSCFlags() & SC_FLAG_REGISTERED, 0u);
    // Then the head of both.
    qenEV_Send(c3->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    started_.erase(std::find(started_.begin(), started_.end(), c3->GetObject()));
    EXPECT_EQ(SC::pFirstComponent.get(), c1);
    EXPECT_EQ(c1->GetPrevComponent(), nullptr);
    EXPECT_EQ(m->GetFirstRegistered(), c1);
    EXPECT_EQ(c1->GetPrevRegistered(), nullptr);
}

TEST_F(SecurityTest, AScriptAlarmIsTheManagersOwnAndGivesWayToASeenIntruder) {
    LinkedRecorder* plain;
    SM* m = Alarmed(&plain);
    ZVBhv_Basic* target = Attach(Object(1), ZVBhv_Basic::UCID);
    Start(target->GetObject());
    MTH_VECTOR3 at{7, 8, 9};
    // Two refusals come first: an object that is not a manager, and a manager without a position.
    // Both return 0 and leave the report stack empty.
    EXPECT_EQ(SC::TriggerAlarm(&at, target->GetObject(), ZVBHV_ALARM_SOUND, plain->GetObject()), 0);
    EXPECT_EQ(SC::TriggerAlarm(nullptr, target->GetObject(), ZVBHV_ALARM_SOUND, m->GetObject()), 0);
    EXPECT_EQ(SM::StackGetNum(), 0);
    EXPECT_EQ(SC::TriggerAlarm(&at, target->GetObject(), ZVBHV_ALARM_SOUND, m->GetObject()), 1);
    const tSecurityManagerNg_Info& r = m->GetCurrent();
    EXPECT_EQ(m->GetAlertLevel(), 2);
    EXPECT_EQ(r.EntityType, 1);
    EXPECT_EQ(r.pSource.get(), m);
    EXPECT_EQ(r.AlarmType, ZVBHV_ALARM_SOUND);
    EXPECT_EQ(r.Position.y, 8.0f);
    EXPECT_EQ(r.pTarget.get(), target->GetObject());
    EXPECT_EQ(target->GetLockCount(), 1);
    Frames(3); // 0.75 s later a seen player outranks it
    tSecurityManagerNg_Info seen = Report(2, 0.0f, ZVBHV_ENTITY_PLAYER, nullptr, {1, 1, 1});
    // Only 0.75 s lie between the two reports, so the entity type decides, and the player's is
    // lower than the 1 of a scripted alarm. The new report names no target, so the lock on the old
    // one is released.
    m->NotifyDetection(&seen);
    EXPECT_EQ(m->GetCurrent().EntityType, ZVBHV_ENTITY_PLAYER);
    EXPECT_EQ(target->GetLockCount(), 0);
}

TEST_F(SecurityTest, AManagerLeavingTheLevelIsForgottenEverywhere) {
    SM* gone = Manager(kM1, {});
    // The manager that will leave is named in each kind of link: as input and output of another
    // manager, and as both managers of a component. The second manager and component are not tied
    // to each other through it and must keep their links.
    SM* other = Manager(kM2, smSetup({kM1}, 0, 0, {kM1}));
    SC* c = Component(kC1, scSetup(kM1, kM1));
    SC* stays = Component(kC2, scSetup(kM2, kM2));
    StartAll();
    gone->SetWarning(c);
    other->SetWarning(stays);
    ASSERT_EQ(other->GetInput(0), gone);
    qenEV_Send(gone->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    started_.erase(std::find(started_.begin(), started_.end(), gone->GetObject()));
    EXPECT_EQ(SM::GetCount(), 1);
    EXPECT_EQ(SM::GetAt(0), other);
    EXPECT_EQ(other->GetInput(0), nullptr);
    EXPECT_EQ(other->GetOutput(0), nullptr);
    EXPECT_EQ(c->GetLocalManager(), nullptr);
    EXPECT_EQ(c->GetNotifiedManager(), nullptr);
    EXPECT_EQ(c->GetSCFlags() & SC_FLAG_REGISTERED, 0u);
    EXPECT_EQ(stays->GetLocalManager(), other);
    ASSERT_EQ(SM::StackWarningGetNum(), 1);
    EXPECT_EQ(SM::StackWarningGet()[0].pManager.get(), other);
    sZVBHVDETECTORINFO info{};
    // With its manager gone the component has nobody to tell, so this call and the frames after it
    // must run without reaching the old one. What remains of the global state is the warning
    // raised by the other manager.
    c->NotifyDetection(&info);
    Frames(2);
    EXPECT_EQ(SM::CalculateAlertLevel(), SM_ALERT_WARNING);
}

// --- Alarm zone -------------------------------------------------------------------------------

class AlarmZoneTest : public SecurityTest {
protected:
    // A zone over (0, 0)-(100, 100), 40 high; the player outside, its entity owned by owner_.
    ZVBhv_AlarmZone* Made(const std::vector<uint8_t>& component, const std::vector<uint8_t>& own) {
        owner_ = Object(1);
        Player({200, 200, 0}, owner_);
        return Zone(kZone, component, own, 0, 0, 100, 100, 40);
    }
    // Returns the number of reports since the last call and empties the stack, so each check
    // counts only its own frames. Calling it without using the result throws away earlier reports.
    int Reports() {
        const int n = SM::StackGetNum();
        SM::StackInit();
        return n;
    }
    sQENOBJECT* owner_ = nullptr;
};

TEST_F(AlarmZoneTest, AnOrdinaryZoneReportsFromTheSecondFrameInsideUntilTheLeaving) {
    SM* m = Manager(kM1, {});
    ZVBhv_AlarmZone* zone = Made(scSetup(kM1, kM1), alarmZoneSetup(10.0f, 0));
    StartAll();
    EXPECT_EQ(zone->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);
    EXPECT_EQ(zone->GetObject()->Flags & BHV_OBFLAG_NOCOLLIDE, BHV_OBFLAG_NOCOLLIDE);
    Frame(kDt);
    EXPECT_EQ(Reports(), 0);
    MovePlayer({50, 50, 0});
    // The first frame inside only sets the timer to the repeat time. Reports begin with the next
    // frame and then come once a frame.
    Frame(kDt);
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(zone->GetTimer(), 10.0f);
    for (int i = 0; i < 5; ++i) {
        Frame(kDt);
        EXPECT_EQ(Reports(), 1) << i;
    }
    const tSecurityManagerNg_Info& r = m->GetCurrent();
    EXPECT_EQ(m->GetAlertLevel(), 2);
    EXPECT_EQ(r.pSource.get(), zone);
    EXPECT_EQ(r.Position.x, 50.0f);
    EXPECT_EQ(r.Position.z, ALARMZONE_TEST_HEIGHT);
    EXPECT_EQ(r.AlarmType, ZVBHV_ALARM_VISIBILITY);
    EXPECT_EQ(r.EntityType, ZVBHV_ENTITY_PLAYER);
    EXPECT_EQ(r.pTarget.get(), owner_);
    // Feet under the volume's top, the test point above it: outside.
    MovePlayer({50, 50, 33});
    Frame(kDt);
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(zone->GetTimer(), 0.0f);
    MovePlayer({50, 50, 31});
    Frame(kDt);
    Frame(kDt);
    EXPECT_EQ(Reports(), 1);
    MovePlayer({150, 50, 0});
    Frames(3);
    EXPECT_EQ(Reports(), 0);
}

TEST_F(AlarmZoneTest, AnAlertOnlyZoneWaitsForItsManagerAndOutlastsTheAlertByItsRepeatTime) {
    SM* local = Manager(kM1, {});
    // The zone reports to this second manager and not to the one it watches. Otherwise its own
    // reports would raise the watched level and the alert would keep itself going.
    Manager(kM2, {});
    ZVBhv_AlarmZone* zone = Made(scSetup(kM1, kM2), alarmZoneSetup(2.0f, 1));
    StartAll();
    MovePlayer({50, 50, 0});
    Frames(20);
    EXPECT_EQ(Reports(), 0);
    tSecurityManagerNg_Info r = Report(1, 0.0f, 0);
    local->NotifyDetection(&r);
    // Throws away the entry made by the test's own report, so that the counts below hold only
    // reports from the zone.
    Reports();
    Frame(kDt); // armed
    EXPECT_EQ(Reports(), 0);
    for (int i = 0; i < 4; ++i) {
        Frame(kDt);
        EXPECT_EQ(Reports(), 1) << i;
    }
    local->Reset();
    // Armed last for 2 s: seven more frames report, then none.
    int after = 0;
    for (int i = 0; i < 12; ++i) {
        Frame(kDt);
        after += Reports();
    }
    // The timer was last set to 2 s in the final frame of the alert. It then runs 1.75, 1.5 and so
    // on down to 0.25, which makes seven reporting frames, and the eighth frame reaches 0 and
    // reports nothing.
    EXPECT_EQ(after, 7);
    EXPECT_EQ(zone->GetTimer(), 0.0f);
}

TEST_F(AlarmZoneTest, ADeactivatedZoneAndAZoneWithoutPlayerReportNothing) {
    Manager(kM1, {});
    ZVBhv_AlarmZone* zone = Made(scSetup(kM1, kM1), alarmZoneSetup(10.0f, 0));
    StartAll();
    MovePlayer({50, 50, 0});
    qenEV_Send(zone->GetObject(), QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
    Frames(5);
    EXPECT_EQ(Reports(), 0);
    qenEV_Send(zone->GetObject(), QEN_EVENT_ACTIVATE, nullptr, 0, 0);
    Frames(2);
    EXPECT_EQ(Reports(), 1);
    ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0];
    // The player is taken out of the table for two frames and then put back. Its absence clears
    // the timer, so the zone has to arm again before the report further down, which is why two
    // frames are run there for one report.
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    Frames(2);
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(zone->GetTimer(), 0.0f);
    ZVBhv_Player::pZVPlayers[0] = p;
    // Without its first entity the player's own object is the target.
    p->pEntities[0] = nullptr;
    Frames(2);
    ASSERT_EQ(Reports(), 1);
    EXPECT_EQ(SM::GetAt(0)->GetCurrent().pTarget.get(), p->GetObject());
}

TEST_F(AlarmZoneTest, RepeatTimeAndAlertOnlyDefaults) {
    struct Case {
        bool setup;
        std::vector<uint8_t> own;
        float repeat;
        uint32_t alertOnly;
    };
    ChunkBuilder nan;
    nan.slaveOf(1, std::numeric_limits<float>::quiet_NaN());
    const Case cases[] = {
        {false, {}, 3.4e37f, 1},                      // made without setup data: no expiry
        {true, {}, 10.0f, 1},                         // setup data without the chunks
        {true, alarmZoneSetup(-1.0f, 0), 3.4e37f, 0}, // -1 from the file is the same
        {true, alarmZoneSetup(4.0f, 0), 4.0f, 0},
        {true, nan.bytes(), 10.0f, 1}, // not a number: refused
    };
    // Each case gets a zone with its own UID and starts it alone, since the zones of the earlier
    // cases are already running.
    uint32_t uid = kZone;
    for (const Case& c : cases) {
        auto* zone = Component<ZVBhv_AlarmZone>(uid++, {}, ZVBhv_AlarmZone::UCID);
        if (c.setup) {
            LoadSetup(zone->GetObject(), ZVBhv_AlarmZone::UCID, c.own);
        }
        Start(zone->GetObject());
        started_.push_back(zone->GetObject());
        EXPECT_EQ(zone->GetRepeatTime(), c.repeat);
        EXPECT_EQ(zone->GetAlertOnly(), c.alertOnly);
    }
}

// --- Alarm light ------------------------------------------------------------------------------

class AlarmLightTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        // The two values are recognised later: 40 is the map slot the light gets, and 0x23 is the
        // 35 expected in the calls that draw the beams.
        gfx_.freeMapSlot = 40;
        GM::FX[0] = 0x23;
    }
    void Draw(ZVBhv_AlarmLight* light) {
        // The call goes through the object's own function table, so it reaches whichever draw
        // function is installed there at that moment.
        sQENOBJECT* o = light->GetObject();
        o->pVTable->Draw(o);
    }
    // Counts the squares and clears the whole recording, so the next drawing is counted from zero.
    // A test that looks at single squares or calls must do so before calling this.
    size_t Squares() {
        const size_t n = gfx_.squares.size();
        gfx_.squares.clear();
        gfx_.clear();
        return n;
    }
    FakeGfxContext gfx_;
};

TEST_F(AlarmLightTest, AStandaloneLightTurnsOnWithActivateAndItsGlowGoesOffWithDeactivate) {
    ZVBhv_AlarmLight* light = Light(kLight, {}, alarmLightSetup(0x11223344), {10, 20, 30});
    StartAll();
    EXPECT_EQ(light->GetLightFlags() & ALARMLIGHT_STANDALONE, ALARMLIGHT_STANDALONE);
    EXPECT_EQ(light->GetMapSlot(), 40);
    EXPECT_EQ(light->GetColour(), 0x11223344u);
    EXPECT_EQ(light->GetObject()->Flags & BHV_OBFLAG_DRAWN, BHV_OBFLAG_DRAWN);
    ASSERT_EQ(glows_.asked.size(), 1u);
    EXPECT_EQ(glows_.asked[0].first, light->GetObject());
    EXPECT_EQ(glows_.asked[0].second.z, 30.0f);
    RecordingGlow* glow = glows_.made[0];
    EXPECT_EQ(light->GetGlow(), glow);
    EXPECT_EQ(glow->GlowFlags, 26u);
    EXPECT_EQ(glow->FadeIn, 0.2f);
    EXPECT_EQ(glow->FadeOut, 0.2f);
    EXPECT_EQ(glow->Size, 4.0f);
    EXPECT_EQ(glow->Colour, 0xFFFFE0FFu);
    EXPECT_EQ(GM::nAfterDraw, 1u);

    // The flag is set by hand so that the drawing at level 0 has something to clear. The same is
    // done again before the deactivation, which must clear it at once, without waiting for a
    // drawing.
    glow->GlowFlags |= GLOW_FLAG_ACTIVE;
    Draw(light);
    EXPECT_EQ(Squares(), 0u);
    EXPECT_EQ(glow->GlowFlags & GLOW_FLAG_ACTIVE, 0u);
    qenEV_Send(light->GetObject(), QEN_EVENT_ACTIVATE, nullptr, 0, 0);
    EXPECT_EQ(light->GetAlertLevelInternal(), SM_ALERT_HIGH);
    Draw(light);
    EXPECT_EQ(Squares(), 2u * ALARMLIGHT_STEPS);
    glow->GlowFlags |= GLOW_FLAG_ACTIVE;
    qenEV_Send(light->GetObject(), QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
    EXPECT_EQ(glow->GlowFlags & GLOW_FLAG_ACTIVE, 0u);
    Draw(light);
    EXPECT_EQ(Squares(), 0u);
    // The angles turn at every known level.
    Update(light->GetObject(), 0.5f);
    // Half a second turns the angles by 8, so they move at 16 radians a second. The light is at
    // level 0 here, and they turn all the same.
    EXPECT_EQ(light->GetBeamAngle(), 8.0f);
    EXPECT_EQ(light->GetSecondAngle(), 8.0f);

    // The end takes the glow with it.
    qenEV_Send(light->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    started_.clear();
    EXPECT_EQ(light->GetGlow(), nullptr);
    // The glow's object is queued for destruction and not removed at once, so its flags can still
    // be read here although the light has already let go of it.
    EXPECT_NE(glow->GetObject()->Flags & QEN_OBFLAG_DESTROYQUEUED, 0u);
}

TEST_F(AlarmLightTest, ALightFollowingAManagerBeamsAtOneAndTwo) {
    SM* m = Manager(kM1, {});
    ZVBhv_AlarmLight* light = Light(kLight, scSetup(kM1, 0), {}, {0, 0, 0});
    StartAll();
    EXPECT_EQ(light->GetLightFlags() & ALARMLIGHT_STANDALONE, 0u);
    EXPECT_EQ(light->GetColour(), ALARMLIGHT_COLOUR);
    qenEV_Send(light->GetObject(), QEN_EVENT_ACTIVATE, nullptr, 0, 0); // not its own level
    Draw(light);
    EXPECT_EQ(Squares(), 0u);
    for (int level : {1, 2}) {
        tSecurityManagerNg_Info r = Report(level, 0.0f, 0);
        m->NotifyDetection(&r);
        Draw(light);
        EXPECT_EQ(Squares(), 2u * ALARMLIGHT_STEPS) << level;
    }
    // A level the light does not know: traced, no beams, the angles stand.
    tSecurityManagerNg_Info odd = Report(3, 0.0f, 0);
    m->NotifyDetection(&odd);
    TraceRecorder trace;
    Update(light->GetObject(), 0.5f);
    Draw(light);
    EXPECT_EQ(Squares(), 0u);
    // One trace comes from the update and one from the drawing: the message is repeated each time
    // the odd level is met.
    EXPECT_EQ(trace.count("\"Unknown Alert Level!!\""), 2);
    EXPECT_EQ(light->GetBeamAngle(), 0.0f);
    m->Reset();
    Draw(light);
    EXPECT_EQ(Squares(), 0u);
}

TEST_F(AlarmLightTest, TheBeamsFacesAndTheGlowsFlare) {
    ZVBhv_AlarmLight* light = Light(kLight, {}, alarmLightSetup(0x11223344), {10, 20, 30});
    StartAll();
    RecordingGlow* glow = glows_.made[0];
    qenEV_Send(light->GetObject(), QEN_EVENT_ACTIVATE, nullptr, 0, 0);
    // At 16 radians a second, 1/32 s gives exactly 0.5 in floating point, so the angle can be
    // compared without a tolerance.
    Update(light->GetObject(), 1.0f / 32.0f); // half a radian
    ASSERT_EQ(light->GetBeamAngle(), 0.5f);
    // Looking down the world's x axis: |cos| of the beam, 0.8776, is past 0.7.
    gfx_.cameraFrom = {-100, 20, 30};
    gfx_.cameraAt = {0, 20, 30};
    Draw(light);
    const float k = std::cos(0.5f);
    EXPECT_NE(glow->GlowFlags & GLOW_FLAG_ACTIVE, 0u);
    // The flare grows with the amount by which |cos| between beam and view passes 0.7. Here that
    // is 0.1776, giving a width of about 568 and a height of about 9.47.
    EXPECT_NEAR(glow->StreakWidth, (k - 0.7f) * 3200.0f, 1e-2f);
    EXPECT_NEAR(glow->StreakHeight, (k - 0.7f) * 53.333332f, 1e-4f);
    ASSERT_EQ(gfx_.squares.size(), 24u);
    const MTH_VECTOR3 axis{std::cos(0.5f), std::sin(0.5f), 0};
    for (int i = 0; i < 12; ++i) {
        // t runs from 0 at the lamp to 1 at the end of the beam. The distance grows with its
        // square, the size evenly, and the opacity falls. The first pair is at the centre with
        // size 0 and alpha 80; the last is 20 away with size 20 and alpha 20.
        const float t = float(i) / 11.0f;
        const float reach = 20.0f * t * t;
        const uint32_t alpha = uint32_t(80.0f - 60.0f * t);
        for (int side = 0; side < 2; ++side) {
            // The two sides are drawn in turn, so step i has its squares at 2i and 2i + 1. The
            // second lies opposite the first, along the negated axis.
            const FakeGfxContext::Square& q = gfx_.squares[size_t(2 * i + side)];
            const float sign = side == 0 ? 1.0f : -1.0f;
            SCOPED_TRACE(testing::Message() << i << " " << side);
            EXPECT_NEAR(q.centre.x, 10.0f + sign * axis.x * reach, 1e-4f);
            EXPECT_NEAR(q.centre.y, 20.0f + sign * axis.y * reach, 1e-4f);
            EXPECT_NEAR(q.centre.z, 29.0f, 1e-5f);
            EXPECT_NEAR(q.size, 20.0f * t, 1e-5f);
            // The low byte of the set colour, 0x44, is not used: the step's alpha takes its place
            // and only the upper three bytes are kept.
            EXPECT_EQ(q.colour, 0x11223300u | alpha);
        }
    }
    for (const std::string& call : gfx_.callsTo("PushAlphaFace2D")) {
        EXPECT_NE(call.find(", null, 35, 11, 64)"), std::string::npos) << call;
    }
    // Looking down the y axis: |cos| 0.479, no flare.
    gfx_.cameraFrom = {10, -100, 30};
    gfx_.cameraAt = {10, 0, 30};
    // Empties the recording of the first view, so the 24 squares counted at the end belong to the
    // second drawing alone. The beams are drawn in full even when there is no flare.
    Squares();
    Draw(light);
    EXPECT_EQ(glow->GlowFlags & GLOW_FLAG_ACTIVE, 0u);
    EXPECT_EQ(glow->StreakWidth, 0.0f);
    EXPECT_EQ(glow->StreakHeight, 0.0f);
    EXPECT_EQ(Squares(), 24u);
}

TEST_F(AlarmLightTest, ALightWithoutItsGlowGoesOnWithoutIt) {
    glows_.refuse = true;
    ZVBhv_AlarmLight* light = Light(kLight, {}, {}, {0, 0, 0});
    StartAll();
    EXPECT_EQ(light->GetGlow(), nullptr);
    // Without a glow the light does not add itself to the after-draw count, which was 1 in the
    // test where it had one. The beams do not depend on the glow and are still drawn.
    EXPECT_EQ(GM::nAfterDraw, 0u);
    qenEV_Send(light->GetObject(), QEN_EVENT_ACTIVATE, nullptr, 0, 0);
    gfx_.cameraAt = {1, 0, 0};
    Draw(light);
    EXPECT_EQ(Squares(), 24u);
    qenEV_Send(light->GetObject(), QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
    Draw(light);
    EXPECT_EQ(Squares(), 0u);
}

// --- Setup data and references from the level file ------------------------------------------

TEST_F(SecurityTest, SetupPayloadsFillTheirFieldsAndNoMore) {
    SM* ins[5];
    for (int i = 0; i < 5; ++i) {
        ins[i] = Manager(kM1 + uint32_t(i), {});
    }
    ChunkBuilder b;
    const uint32_t five[5] = {kM1, kM2, kM3, kM4, kM5};
    const uint32_t two[2] = {kLinked, kPlain};
    // The payloads are longer than needed or cut off. Of five inputs the first three are used, and
    // of two linked UIDs the first. The last chunk has 6 bytes, one whole UID and half of another,
    // so only the first output is set and the second stays null.
    b.slave(3, five, sizeof five).slave(4, two, sizeof two).slave(6, five, 6);
    SM* m = Manager(0x7777, b.bytes());
    Linked(kLinked);
    // A short chunk 1 names the local manager only; a long band is read for its first float.
    TraceRecorder trace;
    ChunkBuilder c;
    const float bands[2] = {7.0f, 8.0f};
    c.slave(1, five, 4).slave(2, bands, sizeof bands);
    // An infinite band is refused with a trace, and the lower band keeps its default of 50.
    c.slaveOf(3, std::numeric_limits<float>::infinity());
    SC* comp = Component(kC1, c.bytes());
    ChunkBuilder shortLink;
    // Both payloads are shorter than the 4 bytes their fields need, so the link stays null and the
    // script function stays 0, without a partial value in either.
    shortLink.slave(4, "ab", 2).slaveOf(5, uint16_t(9));
    SM* bare = Manager(0x7778, shortLink.bytes());
    StartAll();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m->GetInput(i), ins[i]) << i;
    }
    EXPECT_EQ(m->GetOutput(0), ins[0]);
    EXPECT_EQ(m->GetOutput(1), nullptr);
    EXPECT_EQ(m->GetLinked(), qenOB_FindByUID(kLinked));
    EXPECT_EQ(comp->GetLocalManager(), ins[0]);
    EXPECT_EQ(comp->GetNotifiedManager(), nullptr);
    EXPECT_EQ(comp->GetMapBandAbove(), 7.0f);
    EXPECT_EQ(comp->GetMapBandBelow(), 50.0f);
    EXPECT_EQ(trace.count("map band inf"), 1);
    EXPECT_EQ(bare->GetLinked(), nullptr);
    EXPECT_EQ(bare->GetScriptFunction(), 0u);
}

TEST_F(SecurityTest, ReferencesToWhatIsNotAManagerAreDroppedWithATrace) {
    Linked(kLinked);
    sQENOBJECT* plain = Object(1);
    plain->UID = kPlain;
    SM* good = Manager(kM2, {});
    // The three inputs fail in three different ways: no object with that UID, an object without a
    // behaviour, and an object whose behaviour is not a manager. Checking goes from the third to
    // the first, so the last of these is reported.
    SM* m = Manager(kM1, smSetup({0x7999, kPlain, kLinked}, 0, 0, {kM2, kLinked}));
    SC* c = Component(kC1, scSetup(kLinked, 0x7999));
    unsigned char message[32] = {};
    EXPECT_EQ(m->OnAutocheck(message), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(message), "Bad Bhv"); // the third input first
    SM* onlyMissing = Manager(kM3, smSetup({kM2, 0x7999}, 0, 0, {}));
    EXPECT_EQ(onlyMissing->OnAutocheck(message), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(message), "Bad Object");
    SM* noBhv = Manager(kM4, smSetup({kPlain}, 0, 0, {}));
    EXPECT_EQ(noBhv->OnAutocheck(message), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(message), "No Bhv");
    SM* fine = Manager(kM5, smSetup({kM2, 0, kM2}, 0, 0, {0x7999}));
    EXPECT_EQ(fine->OnAutocheck(message), 1); // outputs are not examined

    TraceRecorder trace;
    StartAll();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m->GetInput(i), nullptr) << i;
    }
    EXPECT_EQ(m->GetOutput(0), good);
    EXPECT_EQ(m->GetOutput(1), nullptr);
    EXPECT_EQ(c->GetLocalManager(), nullptr);
    EXPECT_EQ(c->GetNotifiedManager(), nullptr);
    EXPECT_EQ(c->GetSCFlags() & SC_FLAG_REGISTERED, 0u);
    // The managers of the checks above start as well and add to the counts. The missing object is
    // named by m, c, onlyMissing and the output of fine, which makes 4. The plain object is an
    // input of m and noBhv, which makes 2. The linked one is named twice by m and once by c, which
    // makes 3.
    EXPECT_EQ(trace.count(": Bad Object, dropped"), 4);
    EXPECT_EQ(trace.count(": No Bhv, dropped"), 2);
    EXPECT_EQ(trace.count(": Bad Bhv, dropped"), 3);
    trace.clear();
    Frames(3); // nothing traced again
    EXPECT_TRUE(trace.lines().empty());
}

TEST_F(SecurityTest, ASixtyFifthManagerIsLeftOutOfTheGlobalLevelButWorks) {
    SM* first = Manager(kM1, {});
    Start(first->GetObject());
    started_.push_back(first->GetObject());
    SM::nSMs = SM_MAX_MANAGERS; // as if 64 had started
    // The made-up slots all point to a real manager, because the global calculation reads as many
    // entries as the count says.
    for (int i = 1; i < SM_MAX_MANAGERS; ++i) {
        SM::pSMs[i] = first;
    }
    TraceRecorder trace;
    SM* extra = Manager(kM2, {});
    Start(extra->GetObject());
    started_.push_back(extra->GetObject());
    EXPECT_EQ(trace.count("more than 64 managers"), 1);
    EXPECT_EQ(SM::GetCount(), SM_MAX_MANAGERS);
    tSecurityManagerNg_Info r = Report(1, 0.0f, 0);
    extra->NotifyDetection(&r);
    // The extra manager is at level 1 but is not in the table, so the global level stays 0. Its
    // own decay goes on: after 50 frames it has fallen back to 0.
    EXPECT_EQ(SM::CalculateAlertLevel(), 0);
    Frames(50);
    EXPECT_EQ(extra->GetAlertLevel(), 0);
    // Goes back to the one manager that was really entered before the fixture cleans up.
    SM::nSMs = 1;
}

TEST_F(SecurityTest, TheDifficultyScalesThePeriodOnceUnlessItWouldLeaveNone) {
    struct Case {
        float factor;
        float want;
    };
    const Case cases[] = {{2.0f, 24.0f},
                          {0.5f, 6.0f},
                          {0.0f, 12.0f},
                          {-1.0f, 12.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 12.0f},
                          {std::numeric_limits<float>::infinity(), 12.0f}};
    Alarmed();
    for (const Case& c : cases) {
        SM::m_AlertDuration = 12.0f;
        // The flag asks for one scaling and is cleared when a frame has dealt with it. Two frames
        // are run to show that it happens once: a factor of 2 applied twice would give 48 instead
        // of 24.
        SM::m_sFlags |= SM_SFLAG_SCALEDURATION;
        GM::DifficultySetting[20] = c.factor;
        TraceRecorder trace;
        Frame(kDt);
        Frame(kDt);
        EXPECT_EQ(SM::m_AlertDuration, c.want) << c.factor;
        EXPECT_EQ(SM::m_sFlags & SM_SFLAG_SCALEDURATION, 0u);
        // The wanted value is 12 in just the cases where the factor is refused, so it also tells
        // when a trace is expected. A zero, negative or non-finite factor leaves the period as it
        // was.
        EXPECT_EQ(trace.count("difficulty factor"), c.want == 12.0f ? 1 : 0) << c.factor;
    }
    // The factor is static and shared between tests, so it is set back to 1.
    GM::DifficultySetting[20] = 1.0f;
}

// --- Natives ----------------------------------------------------------------------------------

class SecurityNativesTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        std::memset(&engine_, 0, sizeof engine_);
        // The engine has to be in place before InitializeSymbols, which fills the slots that Call
        // looks the natives up in.
        qenVSSvc_SetLevel({&engine_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        sQENBEHAVIOURLIB lib{};
        bhvLib_Initialize(0, &lib);
        lib.InitializeSymbols();
    }
    void TearDown() override {
        qenVSSvc_SetLevel({});
        SecurityTest::TearDown();
    }
    static uint32_t Call(int n, std::initializer_list<uint32_t> ints = {},
                         std::initializer_list<float> floats = {}) {
        // Both argument arrays are passed whole and filled with zeros beyond the given values, so
        // a test can give up to eight of each kind. The result starts with a pattern no test
        // expects, which keeps a native that writes nothing from looking like one that returns 0.
        uint32_t i[8] = {};
        float f[8] = {};
        std::copy(ints.begin(), ints.end(), i);
        std::copy(floats.begin(), floats.end(), f);
        uint32_t result = 0xdeadbeef;
        hostPtr<const sVSENATIVE>(engine_.slot[n])->thunk(i, f, &result);
        return result;
    }
    static sVSEENGINE engine_;
};
sVSEENGINE SecurityNativesTest::engine_;

TEST_F(SecurityNativesTest, EachNativeReachesItsOperation) {
    LinkedRecorder* plain;
    SM* m = Alarmed(&plain);
    SC* c = Component(kC1, scSetup(kM1, kM1));
    Start(c->GetObject());
    started_.push_back(c->GetObject());
    const uint32_t mo = hostAddr(m->GetObject()), po = hostAddr(plain->GetObject());
    MTH_VECTOR3 at{3, 4, 5};
    TraceRecorder trace;

    // The call is made twice with the same wrong object, and the trace count at the end is still
    // 1: the complaint is made once and not for each call.
    Call(110, {hostAddr(&at), 0, uint32_t(ZVBHV_ALARM_HEAT), po}); // not a manager
    Call(110, {hostAddr(&at), 0, uint32_t(ZVBHV_ALARM_HEAT), po});
    EXPECT_EQ(m->GetAlertLevel(), 0);
    Call(110, {hostAddr(&at), 0, uint32_t(ZVBHV_ALARM_HEAT), mo});
    EXPECT_EQ(m->GetAlertLevel(), 2);
    EXPECT_EQ(m->GetCurrent().EntityType, 1);
    EXPECT_EQ(m->GetCurrent().AlarmType, ZVBHV_ALARM_HEAT);
    EXPECT_EQ(m->GetCurrent().Position.x, 3.0f);
    EXPECT_EQ(Call(35, {mo}), 2u);
    EXPECT_EQ(Call(35, {po}), 0u);
    EXPECT_EQ(Call(35, {po}), 0u);
    // Brings the stored global level up to date, since no frame has run after the alarm to do it.
    SM::CalculateAlertLevel();
    EXPECT_EQ(Call(32), 2u);
    Call(34, {1});
    EXPECT_EQ(SM::m_sFlags & SM_SFLAG_NOALERT, SM_SFLAG_NOALERT);
    Call(34, {0});
    EXPECT_EQ(SM::m_sFlags & SM_SFLAG_NOALERT, 0u);
    Call(33);
    EXPECT_EQ(m->GetAlertLevel(), 0);
    EXPECT_EQ(SM::GetGlobalAlertLevel(), 0);

    Call(111, {hostAddr(c->GetObject()), 0});
    EXPECT_EQ(c->GetSCFlags() & SC_FLAG_FREEZES, 0u);
    Call(111, {hostAddr(c->GetObject()), 3});
    EXPECT_EQ(c->GetSCFlags() & SC_FLAG_FREEZES, SC_FLAG_FREEZES);
    Call(111, {po, 0});
    Call(111, {mo, 0}); // a manager is no component
    Call(112, {0});
    EXPECT_EQ(c->GetSCFlags() & SC_FLAG_FREEZES, 0u);
    Call(112, {1});
    EXPECT_EQ(c->GetSCFlags() & SC_FLAG_FREEZES, SC_FLAG_FREEZES);
    EXPECT_EQ(trace.count("\"Bhl::GM:TriggerAlarm\""), 1);
    EXPECT_EQ(trace.count("\"Bhl::SM:GetLocalAlertLevel\""), 1);
    EXPECT_EQ(trace.count("\"Bhl::Security:SetFreezeState\""), 1);
    // Three natives were misused, two times each, and each left one line. The total also shows
    // that the correct calls traced nothing.
    EXPECT_EQ(trace.lines().size(), 3u);
}

TEST_F(SecurityNativesTest, TheAlertDurationIsScaledOnceAndRefusedWithoutAPeriod) {
    SM* m = Alarmed();
    GM::DifficultySetting[20] = 2.0f;
    // The period starts at 12 with a scaling pending, so the first frame makes it 24. This has to
    // be over before the native is called, so that the later result comes from the native's value
    // alone.
    Frame(kDt); // the start's scaling
    EXPECT_EQ(SM::m_AlertDuration, 24.0f);
    Call(49, {}, {6.0f});
    EXPECT_EQ(SM::m_AlertDuration, 6.0f);
    EXPECT_EQ(SM::m_sFlags & SM_SFLAG_SCALEDURATION, SM_SFLAG_SCALEDURATION);
    Frame(kDt);
    Frame(kDt);
    // The new period of 6 is scaled by 2 in the first frame, and the second leaves it at 12. A
    // second scaling would have given 24.
    EXPECT_EQ(SM::m_AlertDuration, 12.0f);
    TraceRecorder trace;
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        Call(49, {}, {bad});
        EXPECT_EQ(SM::m_AlertDuration, 12.0f) << bad;
        // A refused value must not ask for a scaling either, otherwise the kept period of 12 would
        // be doubled in the next frame.
        EXPECT_EQ(SM::m_sFlags & SM_SFLAG_SCALEDURATION, 0u) << bad;
    }
    EXPECT_EQ(trace.count("\"Bhl::SM:SetAlertDuration\""), 1);
    // Reports go on falling with the period kept.
    tSecurityManagerNg_Info r = Report(1, 0.0f, 0);
    m->NotifyDetection(&r);
    Frames(10);
    EXPECT_TRUE(std::isfinite(m->GetAlertLevelCoef()));
    EXPECT_EQ(m->GetDecayDeadline(), 12.0f);
    GM::DifficultySetting[20] = 1.0f;
}

} // namespace
