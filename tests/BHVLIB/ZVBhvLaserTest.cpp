// Lasers in the range: the trace with its reflections and cache, what a touch does, the alert
// level and lifetime, drawing, the bound, and the alarm, invisible and burning kinds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_Laser.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen_GC.h"
#include "support/BhvSetupBuilder.h"
#include "support/LaserRange.h"
#include "support/ParticleProbe.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

using namespace mth;

namespace {

// The lasers a test adds take kLaser + 1, kLaser + 2 and so on, and these are the same numbers as
// kOutput and kTarget. A test that counts lasers up from kLaser therefore must not also create the
// output or the target node whose id it reaches.
constexpr uint32_t kManager = 80;
constexpr uint32_t kLaser = 81;
constexpr uint32_t kOutput = 82;
constexpr uint32_t kTarget = 83;

// The tolerance of 2e-3 is well below the 0.1 by which a beam end stops short of a surface, so a
// drawn end at 77.9 and an impact at 78.0 can't be mistaken for each other. The vector argument is
// evaluated three times, so it must have no side effects.
#define EXPECT_V3_NEAR(v, ex, ey, ez)                                                              \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 2e-3f);                                                             \
        EXPECT_NEAR((v).y, ey, 2e-3f);                                                             \
        EXPECT_NEAR((v).z, ez, 2e-3f);                                                             \
    } while (0)

// The laser level's chunks: flags, reflections and aim, and whatever else a test adds.
LaserChunks Chunks(uint32_t flags, uint32_t reflections, const MTH_VECTOR3& aim) {
    // The tests add further chunks by number: 1 is the target node, 2 and 3 the two colours, 4 the
    // width, 10 the lifetime in seconds and 11 the linked output.
    LaserChunks c;
    c.word(6, flags).word(5, reflections).vec(9, aim);
    return c;
}

// On, drawn, aim kept.
constexpr uint32_t kPlain = LASER_ON_AT_START | LASER_DRAW_BEAM | LASER_KEEP_AIM;

// An audio context that also hears the positioned-sound moves.
class LaserAud : public RecordingAudContext {
public:
    // The pair, position and axis are copied by value, because the pointers need only be valid
    // during the call and the tests read the records long after it. All three are dereferenced
    // unchecked, so a caller must pass them; only the bounds pointer is kept as it came.
    uint32_t SetSoundCake(unsigned h, float a, float b, float c, float d, AUD_CAKE_PARAM* pair,
                          MTH_VECTOR3* position, MTH_VECTOR3* axis, sQENOBJECT* bounds) override {
        cakes.push_back({h, {a, b, c, d}, *pair, *position, *axis, bounds});
        return AUD_OK;
    }
    // The expectations run on each move, so a velocity or a zone other than -1 fails whichever
    // test is running, even one that never looks at the recorded positions.
    uint32_t SetSoundPosition(unsigned h, MTH_VECTOR3* position, MTH_VECTOR3* velocity,
                              short zone) override {
        positions.push_back({h, *position});
        EXPECT_EQ(velocity, nullptr);
        EXPECT_EQ(zone, -1);
        return AUD_OK;
    }
    struct Cake {
        unsigned handle;
        float shape[4];
        AUD_CAKE_PARAM pair;
        MTH_VECTOR3 position, axis;
        sQENOBJECT* bounds;
    };
    std::vector<Cake> cakes;
    std::vector<std::pair<unsigned, MTH_VECTOR3>> positions;
};

} // namespace

class LaserTest : public LaserRange {
protected:
    // The probe is made after the base set-up and dropped after the base tear-down, so it exists
    // for as long as the base fixture is tearing its objects down.
    void SetUp() override {
        LaserRange::SetUp();
        particles_.emplace();
    }
    void TearDown() override {
        LaserRange::TearDown();
        particles_.reset();
    }
    // The id is fixed to kLaser, so a test that needs a second laser calls Laser directly with
    // another id. The component bytes carry the security links: scSetup's first argument names the
    // manager whose level the laser follows, its second the manager it reports to.
    ZVBhv_Laser* Plain(LaserChunks c, const MTH_VECTOR3& at = {50, 0, 50},
                       const std::vector<uint8_t>& component = {}) {
        return Laser(kLaser, ZVBhv_Laser::UCID, c.done(), at, component);
    }
    // A manager the laser notifies, and the report it keeps.
    ZVBhv_SecurityManager* WithManager() { return Manager(kManager, smSetup({}, 0, 0, {})); }
    // The struct is zeroed before GetAlertInfo fills it, so a field the manager leaves alone reads
    // as zero and not as stack contents.
    static tSecurityManagerNg_Info Report(ZVBhv_SecurityManager* m) {
        tSecurityManagerNg_Info info{};
        m->GetAlertInfo(&info);
        return info;
    }
    static int Kinds(ePART_KIND kind) {
        int n = 0;
        for (const ParticleCopy& p : ParticleProbe::All()) {
            n += p->Kind == kind ? 1 : 0;
        }
        return n;
    }
    std::optional<ParticleProbe> particles_;
};

// --- The trace ---------------------------------------------------------------------------------

TEST_F(LaserTest, TheTraceReflectsBetweenTheMirrorsAndStopsAsTheRulesSay) {
    // The length of the points list is also the expected segment count: n segments have n + 1
    // points, and point 0 is the emitter. In the too-close case the emitter stands at 99.8 and the
    // end at 99.3, 0.5 behind it, and no reflection follows although three are allowed.
    struct Case {
        const char* name;
        MTH_VECTOR3 at, aim;
        uint32_t reflections;
        std::vector<MTH_VECTOR3> points; // after point 0
    } cases[] = {
        {"no reflection: one segment", {50, 0, 50}, {1, 0, 0}, 0, {{99.9f, 0, 50}}},
        {"head-on: straight back along itself",
         {50, 0, 50},
         {1, 0, 0},
         3,
         {{99.9f, 0, 50}, {0.1f, 0, 50}, {99.9f, 0, 50}, {0.1f, 0, 50}}},
        {"too close: ends after the segment", {99.8f, 0, 50}, {1, 0, 0}, 3, {{99.3f, 0, 50}}},
        // Through the back of the face at x = 30, off the box at x = 55 and onto the face's
        // front on the way back.
        {"the back of a face is passed",
         {10, 200, 50},
         {1, 0, 0},
         1,
         {{54.9f, 200, 50}, {30.1f, 200, 50}}},
        {"nothing hit: no segment", {50, 0, 50}, {0, 1, 0}, 3, {}},
    };
    // The box spans x = 55 to 65 at y = 200 only, so it serves the back-of-a-face case and stays
    // clear of the other cases, whose beams run at y = 0. The beam stops 0.1 before it, at 54.9.
    Target(90, {60, 200, 50}, 5.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVBhv_Laser* l = Plain(Chunks(kPlain, c.reflections, c.aim), c.at);
        StartAll();
        ASSERT_EQ(l->GetSegmentCount(), c.points.size());
        EXPECT_V3_NEAR(l->GetPoint(0), c.at.x, c.at.y, c.at.z);
        for (size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_V3_NEAR(l->GetPoint(int(i) + 1), c.points[i].x, c.points[i].y, c.points[i].z);
        }
    }
}

TEST_F(LaserTest, ASlantedBeamZigZagsItsReflectionsAndAReturningNormalEndsIt) {
    ZVBhv_Laser* l = Plain(Chunks(kPlain, 3, {1, 0.2f, 0}));
    StartAll();
    ASSERT_EQ(l->GetSegmentCount(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The walls face along x, so each bounce flips the sign of x and leaves y alone. The aim
        // {1, 0.2, 0} normalises to about {0.981, 0.196, 0}: even segments run at +0.981 in x, odd
        // ones at -0.981, and all four keep climbing at 0.196 in y.
        const MTH_VECTOR3 d = normalise(sub(l->GetPoint(i + 1), l->GetPoint(i)));
        const float sx = (i % 2 == 0) ? 1.0f : -1.0f;
        EXPECT_NEAR(d.x, sx * normalise({1, 0.2f, 0}).x, 1e-4f) << i;
        EXPECT_NEAR(d.y, normalise({1, 0.2f, 0}).y, 1e-4f) << i;
        EXPECT_NEAR(l->GetLength(i), length(sub(l->GetPoint(i + 1), l->GetPoint(i))), 1e-3f);
    }
    // The end is pulled back 0.1 along the beam, not along x, so a slanted beam stops about 0.098
    // short of the wall in x, at about 99.902.
    EXPECT_NEAR(l->GetPoint(1).x, 100.0f - 0.1f * normalise({1, 0.2f, 0}).x, 1e-3f);

    // A box whose surface answers a normal pointing back at the beam ends it there.
    static sQENVTABLE back;
    // The table is a full copy of the range's box table with one entry replaced, so the box
    // behaves like the others in everything but its hit answer. It is static because the box keeps
    // a pointer to it after this function has returned.
    back = boxTable_;
    back.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
        sMTHXFORM unit;
        mthX_BuildUnit(&unit);
        qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
        // Turning the filled normal round is the only difference from an ordinary box, and it is
        // enough to end the beam: one segment is left although three reflections are allowed. The
        // end is at 70 - 2 - 0.1 = 67.9.
        ray->HitNormal = scale(ray->HitNormal, -1.0f);
    };
    RangeTarget* box = Target(91, {70, -50, 50}, 2.0f);
    box->GetObject()->pVTable = &back;
    ZVBhv_Laser* ended =
        Laser(kLaser + 1, ZVBhv_Laser::UCID, Chunks(kPlain, 3, {1, 0, 0}).done(), {50, -50, 50});
    StartAll();
    ASSERT_EQ(ended->GetSegmentCount(), 1u);
    EXPECT_V3_NEAR(ended->GetPoint(1), 67.9f, -50, 50);
}

TEST_F(LaserTest, ReflectionsAboveEightAreHeldToEightWithATrace) {
    // The recorder has to exist before the laser is built, because the limit is applied, and the
    // message written, while the chunks are loaded. GetMaxReflections already answers 8 before the
    // laser is started.
    TraceRecorder trace;
    ZVBhv_Laser* l = Plain(Chunks(kPlain, 255, {1, 0, 0}));
    EXPECT_EQ(l->GetMaxReflections(), 8u);
    EXPECT_TRUE(trace.contains("held to 8"));
    StartAll();
    EXPECT_EQ(l->GetSegmentCount(), 9u);
    // Eight reflections make nine segments. The further frames retrace the beam and show that the
    // count neither grows past nine nor adds up from one frame to the next.
    for (int i = 0; i < 5; ++i) {
        DrawnFrame();
    }
    EXPECT_EQ(l->GetSegmentCount(), 9u);
}

TEST_F(LaserTest, TheStaticPathIsFollowedWithoutATargetAndRetracedWhenTheAimTurns) {
    ZVBhv_Laser* l = Plain(Chunks(kPlain, 3, {1, 0, 0}));
    // A laser aimed at a node beyond the wall.
    Node(kTarget, {200, 30, 50});
    LaserChunks aimed = Chunks(kPlain, 0, {1, 0, 0});
    aimed.word(1, kTarget);
    ZVBhv_Laser* t = Laser(kLaser + 1, ZVBhv_Laser::UCID, aimed.done(), {50, 30, 50});
    StartAll();
    ASSERT_EQ(l->GetCachedCount(), 4u);
    const uint32_t cacheBit = LASER_ST_CACHE;

    // A crate moved into the beam stops it; the static path stays as it was.
    RangeTarget* crate = Target(92, {70, 0, 150}, 2.0f);
    MoveBox(crate->GetObject(), {0, 0, -100});
    DrawnFrame();
    ASSERT_EQ(l->GetSegmentCount(), 4u); // a crate of no group reflects the beam
    EXPECT_V3_NEAR(l->GetPoint(1), 67.9f, 0, 50);
    EXPECT_EQ(l->GetCachedCount(), 4u);
    EXPECT_NE(l->GetState() & cacheBit, 0u);
    EXPECT_EQ(l->GetHitObject(), nullptr); // the last bounce ends on the wall
    MoveBox(crate->GetObject(), {0, 0, 100});
    DrawnFrame();
    EXPECT_V3_NEAR(l->GetPoint(1), 99.9f, 0, 50);

    // Both lasers move 10 along y: the target's follows at once; the other keeps the
    // cached end for one trace, then retraces.
    Move(l->GetObject(), {0, 10, 0});
    Move(t->GetObject(), {0, 10, 0});
    DrawnFrame();
    // The laser now stands at {50, 40, 50} and aims at {200, 30, 50}, so it falls 10 over 150 in
    // x. At the wall, 50 further on, it has fallen 3.33 and arrives at y = 36.67. The wider
    // tolerance covers the 0.1 pull-back along the slanted beam.
    EXPECT_NEAR(t->GetPoint(1).y, 40.0f - 10.0f * 50.0f / 150.0f, 2e-2f);
    EXPECT_NEAR(l->GetPoint(1).y, 0.0f, 1e-3f);
    DrawnFrame();
    EXPECT_NEAR(l->GetPoint(1).y, 10.0f, 1e-3f);

    // A turned aim retraces the static path.
    l->SetAim({-1, 0, 0});
    DrawnFrame();
    EXPECT_V3_NEAR(l->GetCachedPoint(1), 0.1f, 10, 50);
    EXPECT_V3_NEAR(l->GetPoint(1), 0.1f, 10, 50);
}

TEST_F(LaserTest, AStaticObstacleIsTouchedThroughTheCacheAndRetracedOnceDestroyed) {
    RangeTarget* fixed = StaticTarget();
    // Behind it, a crate that only the rays among moving objects see.
    RangeTarget* behind = Target(96, {80, -90, 50}, 2.0f);
    ZVBhv_Laser* l = Plain(Chunks(kPlain | LASER_SHOOT, 0, {1, 0, 0}), {50, -90, 50});
    StartAll();
    ASSERT_EQ(l->GetCachedCount(), 1u);
    // Starting the laser already traces once and shoots, so the list is emptied to let the count
    // below stand for a single frame.
    fixed->shots.clear();
    DrawnFrame();
    ASSERT_EQ(l->GetSegmentCount(), 1u);
    EXPECT_V3_NEAR(l->GetPoint(1), 67.9f, -90, 50);
    EXPECT_EQ(l->GetHitObject(), fixed->GetObject());
    // The shot lands where the cached segment ends, not on the crate behind.
    ASSERT_EQ(fixed->shots.size(), 1u);
    EXPECT_V3_NEAR(fixed->shots[0].record.Impact, 67.9f, -90, 50);
    EXPECT_TRUE(behind->shots.empty());

    // Destruction is queued, so the queue is flushed before the next frame. The cached segment
    // that ended on the destroyed box must then be given up: the beam goes on to the crate behind,
    // at 80 - 2 - 0.1 = 77.9.
    qenOB_Destroy(fixed->GetObject());
    qenOB_FlushDestroyQueue();
    DrawnFrame();
    ASSERT_EQ(l->GetSegmentCount(), 1u);
    EXPECT_V3_NEAR(l->GetPoint(1), 77.9f, -90, 50);
    EXPECT_EQ(l->GetHitObject(), behind->GetObject());
}

// --- Touches -----------------------------------------------------------------------------------

TEST_F(LaserTest, ThePlayerStopsTheBeamIsReportedOnceAndShotWithTheFullRecord) {
    ZVBhv_SecurityManager* m = WithManager();
    LinkedRecorder* out = Linked(kOutput);
    LaserChunks c =
        Chunks(kPlain | LASER_REPORT | LASER_END_SMOKE | LASER_END_SPARKS | LASER_END_SPLASH, 3,
               {1, 0, 0});
    c.word(11, kOutput);
    ZVBhv_Laser* l = Plain(c, {50, 0, 50}, scSetup(0, kManager));
    RangeTarget* player = Target(93, {80, 0, 50}, 2.0f, 0x1);
    StartAll();
    // The start has traced once and touched the player already. Both records are emptied so that
    // the frame below has to produce exactly one event and one shot.
    out->events.clear();
    player->shots.clear();
    DrawnFrame();
    // The beam may reflect three times, yet it has one segment: a figure of group 0x1 stops it
    // where a crate of no group would send it back.
    ASSERT_EQ(l->GetSegmentCount(), 1u);
    EXPECT_V3_NEAR(l->GetPoint(1), 77.9f, 0, 50);
    EXPECT_EQ(l->GetHitObject(), player->GetObject());
    // No splash nor sparks on the figure; the smoke stays.
    EXPECT_EQ(l->GetState() & (LASER_ST_NO_SPLASH | LASER_ST_NO_SPARKS | LASER_ST_NO_SMOKE),
              uint32_t(LASER_ST_NO_SPLASH | LASER_ST_NO_SPARKS));
    EXPECT_EQ(Kinds(PART_SPLASH), 0);
    EXPECT_EQ(Kinds(PART_SPARK), 0);
    EXPECT_GT(Kinds(PART_SMOKE), 0);
    const tSecurityManagerNg_Info r = Report(m);
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_HIGH);
    EXPECT_EQ(r.EntityType, 0);
    EXPECT_EQ(int(r.AlarmType), 1);
    EXPECT_EQ(r.pTarget.get(), player->GetObject());
    // The report and the shot carry the point on the box's face, 80 - 2 = 78.0, while the beam
    // drawn to it ends 0.1 earlier at 77.9.
    EXPECT_V3_NEAR(r.Position, 78.0f, 0, 50);
    EXPECT_EQ(out->events, std::vector<std::string>{"on"});
    EXPECT_EQ(out->senders[0], l->GetObject());
    // LASER_SHOOT is not among the flags; the smoke and spark flags are enough to make the laser
    // shoot what it touches.
    ASSERT_EQ(player->shots.size(), 1u);
    const ZVBHV_SHOOT& s = player->shots[0].record;
    EXPECT_EQ(s.ShootType, 5u);
    EXPECT_EQ(s.Damage, 1.0f);
    EXPECT_V3_NEAR(s.Impact, 78.0f, 0, 50);
    EXPECT_V3_NEAR(s.Direction, 1, 0, 0);
    EXPECT_V3_NEAR(s.Normal, 1, 0, 0);
    EXPECT_EQ(s.pShooter.get(), l->GetObject());
    EXPECT_EQ(s.Cell, -1);
    EXPECT_EQ(s.pTarget.get(), player->GetObject());
    EXPECT_EQ(player->shots[0].sender, l->GetObject());

    // A second touch in the same trace is ignored.
    sQENHITRAY again{};
    again.pHitObject = player->GetObject();
    again.HitElement = -1;
    l->HandleHitMessage(&again);
    EXPECT_EQ(out->events.size(), 1u);
    EXPECT_EQ(player->shots.size(), 1u);
}

// Each row gives the touched box its groups and the laser its extra flags, and the start alone
// does the touching, so no frame is run. The report flag is set in every row but one, which shows
// that a guard or a crate raises no alert even with it, and that a guard is ignored altogether
// when only the player counts.
TEST_F(LaserTest, WhatEachTouchReportsActivatesAndShoots) {
    struct Case {
        const char* name;
        uint32_t groups, flags;
        int entity; // -1: no report
        bool output;
        size_t shots;
    } cases[] = {
        {"dead body", 0x200, 0, 11, true, 0},
        {"guard", 0x8 | 0x1000, 0, -1, true, 0},
        {"guard, player only", 0x8 | 0x1000, LASER_PLAYER_ONLY, -1, false, 0},
        {"crate", 0, 0, -1, true, 0},
        {"player without reports", 0x1, 0, -1, true, 0},
        {"shoot by smoke", 0x8, LASER_END_SMOKE, -1, true, 1},
        {"shoot by sparks", 0x8, LASER_END_SPARKS, -1, true, 1},
        {"shoot by flag", 0x8, LASER_SHOOT, -1, true, 1},
        {"splash does not shoot", 0x8, LASER_END_SPLASH, -1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager statics are reset before each case, as an alert level left high by the
        // dead-body case would otherwise reach the cases that expect none.
        securityResetStatics();
        ZVBhv_SecurityManager* m = WithManager();
        LinkedRecorder* out = Linked(kOutput);
        // The flag hangs on the text of the case's name. Renaming that row in the table would
        // silently turn its reports on and break the expectation that no alert is raised.
        const bool reports = std::string(c.name) != "player without reports";
        LaserChunks chunks = Chunks(kPlain | c.flags | (reports ? LASER_REPORT : 0u), 0, {1, 0, 0});
        chunks.word(11, kOutput);
        ZVBhv_Laser* l = Plain(chunks, {50, 0, 50}, scSetup(0, kManager));
        RangeTarget* t = Target(94, {80, 0, 50}, 2.0f, c.groups);
        StartAll();
        EXPECT_EQ(out->events.size(), c.output ? 1u : 0u);
        EXPECT_EQ(t->shots.size(), c.shots);
        if (c.entity >= 0) {
            EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_HIGH);
            EXPECT_EQ(Report(m).EntityType, c.entity);
        } else {
            EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_NONE);
        }
        EXPECT_EQ(l->GetSegmentCount(), 1u);
        // Each case clears up after itself, since the next one builds objects with the same ids.
        // The end-game event goes out in the reverse of the start order, with the ending state set
        // around it, before anything is destroyed.
        SetEnding(true);
        for (auto it = started_.rbegin(); it != started_.rend(); ++it) {
            qenEV_Send(*it, QEN_EVENT_ENDGAME, nullptr, 0, 0);
        }
        SetEnding(false);
        for (sQENOBJECT* o : made_) {
            qenOB_Destroy(o);
        }
        qenOB_Destroy(t->GetObject());
        // These lists still hold pointers to the objects destroyed just above. Left filled, they
        // would lead the next case or the fixture's tear-down to dead objects.
        made_.clear();
        started_.clear();
        drawn_.clear();
    }
}

TEST_F(LaserTest, NothingIsTouchedWhileFrozenAndNothingTracedWhileUndrawn) {
    LinkedRecorder* out = Linked(kOutput);
    LaserChunks c = Chunks(kPlain | LASER_SHOOT, 0, {1, 0, 0});
    c.word(11, kOutput);
    ZVBhv_Laser* l = Plain(c);
    // The freeze is set before the start, because the start's own trace would otherwise already
    // touch the figure.
    ZVBhv_GameManager::SetFreeze(1);
    RangeTarget* t = Target(95, {80, 0, 50}, 2.0f, 0x1);
    StartAll();
    DrawnFrame();
    EXPECT_TRUE(out->events.empty());
    EXPECT_TRUE(t->shots.empty());
    EXPECT_EQ(l->GetSegmentCount(), 1u); // still stopped by the figure
    ZVBhv_GameManager::SetFreeze(0);
    // The second argument keeps the laser undrawn for this frame. The game is no longer frozen, so
    // the empty shot list shows that an update without drawing doesn't trace; the drawn frame
    // after it gives the first shot.
    DrawnFrame(1.0f / 60.0f, false);
    EXPECT_TRUE(t->shots.empty());
    DrawnFrame();
    EXPECT_EQ(t->shots.size(), 1u);
}

// --- Alert level, lifetime, level state ----------------------------------------------------------

TEST_F(LaserTest, TheAlertLevelSwitchesOnlyWhatItSwitchedOn) {
    ZVBhv_Laser* off = Plain(Chunks(LASER_DRAW_BEAM | LASER_KEEP_AIM, 0, {1, 0, 0}));
    ZVBhv_Laser* on =
        Laser(kLaser + 1, ZVBhv_Laser::UCID, Chunks(kPlain, 0, {1, 0, 0}).done(), {50, 10, 50});
    StartAll();
    // The laser that starts off is switched on by level 2, stays on at level 1 and goes off at
    // level 0, with its fade timer set to one second. The laser that started on goes through the
    // same levels and stays on at 0, since the level never switched it on.
    for (ZVBhv_Laser* l : {off, on}) {
        l->SetStatus(2);
        EXPECT_TRUE(l->IsOn());
        l->SetStatus(1);
        EXPECT_TRUE(l->IsOn());
        l->SetStatus(0);
    }
    EXPECT_FALSE(off->IsOn());
    EXPECT_EQ(off->GetFadeTimer(), 1.0f);
    EXPECT_TRUE(on->IsOn());

    // Through the local manager: its level is applied in the update after a drawn frame.
    securityResetStatics();
    ZVBhv_SecurityManager* m = Manager(kManager, smSetup({}, 0, 0, {}));
    ZVBhv_Laser* local = Laser(kLaser + 2, ZVBhv_Laser::UCID,
                               Chunks(LASER_DRAW_BEAM | LASER_KEEP_AIM, 0, {1, 0, 0}).done(),
                               {50, 20, 50}, scSetup(kManager, 0));
    // The manager is started before the laser that names it. Both are then added to the started
    // list by hand, because Start alone doesn't do that and the tear-down works from the list.
    Start(m->GetObject());
    Start(local->GetObject());
    started_.push_back(m->GetObject());
    started_.push_back(local->GetObject());
    tSecurityManagerNg_Info r{};
    r.Level = SM_ALERT_HIGH;
    m->NotifyDetection(&r);
    // A plain frame with nothing drawn leaves the laser off even though the manager's level is
    // already high. The drawn frame that follows is what makes the level take effect.
    Frame(0.01f);
    EXPECT_FALSE(local->IsOn());
    DrawnFrame(0.01f);
    EXPECT_TRUE(local->IsOn());
    EXPECT_EQ(local->GetLaserStatus(), 2);
}

TEST_F(LaserTest, ALifetimeEndsAtOnceWhileDeactivationFades) {
    static sGDBSND sound{};
    // The shared entry has to be filled before the laser is built. The 1 in the component's chunk
    // 2 selects this entry, and the sensor kind is used because it hums, which makes volume
    // changes visible.
    engine_->pSharedData[1] = &sound;
    RecordingAudContext aud;
    LaserChunks c = Chunks(kPlain, 0, {1, 0, 0});
    c.real(10, 5.0f);
    ZVBhv_Laser* l = Laser(kLaser, ZVBhv_SensorLaser::UCID, c.done(), {50, 0, 50}, {},
                           LaserChunks().word(2, 1).done());
    StartAll();
    l->OnActivate();
    // The count is taken after the activation, which sets the volume itself. An unchanged count at
    // the end of the lifetime then shows that running out makes no volume call, unlike switching
    // off by hand.
    const size_t volumes = aud.Only("Volume").size();
    // Four frames of one second leave one of the five seconds, so the laser is still on. The fifth
    // brings the time left to exactly 0 and the beam is gone at once, with no fade left to run.
    for (int s = 0; s < 4; ++s) {
        DrawnFrame(1.0f);
    }
    EXPECT_TRUE(l->IsOn());
    DrawnFrame(1.0f);
    EXPECT_FALSE(l->IsOn());
    EXPECT_EQ(l->GetLifeLeft(), 0.0f);
    EXPECT_LE(l->GetFadeTimer(), 0.0f);
    EXPECT_EQ(aud.Only("Volume").size(), volumes);
    gfx_.beams.clear();
    DrawnFrame(0.1f);
    EXPECT_TRUE(gfx_.beams.empty());

    // Switched off by hand it fades over a second, its hum silenced at once.
    l->OnActivate();
    DrawnFrame(0.1f);
    l->OnDeactivate();
    EXPECT_EQ(aud.Only("Volume").back(), "Volume(1, 0)");
    gfx_.beams.clear();
    DrawnFrame(0.25f);
    l->GetObject()->pVTable->Draw(l->GetObject());
    ASSERT_FALSE(gfx_.beams.empty());
    // A quarter of a second into the fade the timer is at 0.75, and 0.75 x 255 = 191.25 is cut to
    // 191. Both ends of the beam fade alike.
    EXPECT_EQ(gfx_.beams.back().StartAlphaScale, 191);
    EXPECT_EQ(gfx_.beams.back().EndAlphaScale, 191);
    // Three of these frames use up the remaining 0.75 seconds; the fourth makes sure the timer is
    // past its end, whatever the rounding.
    for (int i = 0; i < 4; ++i) {
        DrawnFrame(0.25f);
    }
    gfx_.beams.clear();
    l->GetObject()->pVTable->Draw(l->GetObject());
    EXPECT_TRUE(gfx_.beams.empty());
}

TEST_F(LaserTest, TheLevelStateKeepsOnAndOffAndAnOffLaserLoadsIntoAFade) {
    ZVBhv_Laser* l = Plain(Chunks(kPlain, 0, {1, 0, 0}));
    StartAll();
    IoExSaveLevelState();
    // The laser is the only one in the range, so its state is the first word of the buffer. The
    // pointer stays valid through the later calls, which work on the same buffer: the last save is
    // read through it too.
    uint32_t* words = reinterpret_cast<uint32_t*>(ZVBhv_IO::GetLevelStateBuffer());
    EXPECT_EQ(words[0], 1u);
    words[0] = 0;
    IoExLoadLevelState();
    EXPECT_FALSE(l->IsOn());
    EXPECT_EQ(l->GetFadeTimer(), 1.0f);
    words[0] = 1;
    IoExLoadLevelState();
    EXPECT_TRUE(l->IsOn());
    IoExSaveLevelState();
    EXPECT_EQ(words[0], 1u);
}

// --- Drawing and bound -------------------------------------------------------------------------

TEST_F(LaserTest, DrawingWidensFlaresAndWhitensByFlag) {
    LaserChunks c =
        Chunks(kPlain | LASER_WIDENING | LASER_FLARES | LASER_IMPACT_FLARE, 1, {1, 0, 0});
    c.word(2, 0x11223380u).word(3, 0x44556610u).real(4, 5.0f);
    ZVBhv_Laser* l = Plain(c);
    StartAll();
    gfx_.beams.clear();
    gfx_.squares.clear();
    l->GetObject()->pVTable->Draw(l->GetObject());
    // The width chunk holds 5 and the laser answers 10; the sizes below are measured against that
    // 10.
    EXPECT_EQ(l->GetWidth(), 10.0f);
    ASSERT_EQ(gfx_.beams.size(), 2u);
    const sGFXBEAMSETUP& a = gfx_.beams[0];
    const sGFXBEAMSETUP& b = gfx_.beams[1];
    // The first width may lie anywhere from 1.0 to 1.25, so only its range is checked and the
    // other widths are compared with it. The first segment keeps its width, and the second starts
    // where the first ended and gains 2.5, so the beam widens without a step at the bounce.
    EXPECT_GE(a.StartWidth, 1.0f);
    EXPECT_LE(a.StartWidth, 1.25f);
    EXPECT_EQ(a.StartWidth, a.EndWidth);
    EXPECT_EQ(b.StartWidth, a.EndWidth);
    EXPECT_FLOAT_EQ(b.EndWidth, a.EndWidth + 2.5f);
    EXPECT_EQ(a.StartColor, 0x11223380u);
    EXPECT_EQ(a.EndColor, 0x44556610u);
    EXPECT_EQ(a.Map, 0x21);
    EXPECT_EQ(a.Region, 0);
    EXPECT_EQ(a.Mode, 1);
    EXPECT_EQ(a.UScale, 0.0f);
    EXPECT_FLOAT_EQ(a.UOffset, 0.1f);
    EXPECT_V3_NEAR(a.Start, 50, 0, 50);
    EXPECT_V3_NEAR(b.End, 0.1f, 0, 50);
    // Emitter, two segment ends, two turned impact flares.
    ASSERT_EQ(gfx_.squares.size(), 5u);
    EXPECT_EQ(gfx_.squares[0].size, a.StartWidth);
    EXPECT_EQ(gfx_.squares[0].colour, 0x11223380u);
    EXPECT_EQ(gfx_.squares[0].slot, 0x0B);
    EXPECT_FALSE(gfx_.squares[0].rotated);
    for (int i = 0; i < 3; ++i) { // the segment ends' flares are the emitter's kind
        EXPECT_EQ(gfx_.squares[i].region, 1) << i;
        EXPECT_EQ(gfx_.squares[i].flags, 0) << i;
    }
    EXPECT_EQ(gfx_.squares[2].size, b.EndWidth);
    for (int i = 3; i < 5; ++i) {
        EXPECT_TRUE(gfx_.squares[i].rotated);
        EXPECT_EQ(gfx_.squares[i].colour, 0xFFFFFFE0u);
        EXPECT_EQ(gfx_.squares[i].size, 10.0f);
        EXPECT_V3_NEAR(gfx_.squares[i].centre, 0.1f, 0, 50);
    }

    // With the vision flag the three colour bytes turn white and the last byte is kept: 0x11223380
    // is drawn as 0xFFFFFF80. The laser's own beam setup must hold its first colours again after
    // the draw, or the beam would stay white once the flag is cleared.
    ZVBhv_GameManager::Flags |= ZVBHV_GM_FLAG_VISION;
    gfx_.beams.clear();
    l->GetObject()->pVTable->Draw(l->GetObject());
    ASSERT_EQ(gfx_.beams.size(), 2u);
    EXPECT_EQ(gfx_.beams[0].StartColor, 0xFFFFFF80u);
    EXPECT_EQ(gfx_.beams[0].EndColor, 0xFFFFFF10u);
    EXPECT_EQ(l->GetBeamSetup().StartColor, 0x11223380u);
    EXPECT_EQ(l->GetBeamSetup().EndColor, 0x44556610u);
}

TEST_F(LaserTest, SmokeInsideItsSizeLightsTwoHalfBeams) {
    LaserChunks c = Chunks(kPlain | LASER_LIGHT_SMOKE, 0, {1, 0, 0});
    ZVBhv_Laser* l = Plain(c);
    StartAll();
    // The beam runs along z = 50, so the first puff is 2 away from it and the second 10. With a
    // size of 4 only the first one reaches the beam, which gives the beam itself and two half
    // beams: three in all.
    MTH_VECTOR3 inside{70, 0, 52}, outside{70, 0, 60};
    for (MTH_VECTOR3* at : {&inside, &outside}) {
        sZVBHVPARTSYSPARTICLE* p =
            ParticleSystem.AddDynSmoke(at, nullptr, 5.0f, 4.0f, 4.0f, ZVBHV_PARTSYS_SIZE_LINEAR,
                                       nullptr, 0.0f, 0.0f, 0.0f, ZVBHV_PARTSYS_FLAG_DYNAMIC, 0);
        ASSERT_NE(p, nullptr);
        // The size is written directly so that the sums below rest on exactly 4 and not on what
        // the particle system chose. The factor is 1 - 4 / 16 = 0.75, from the squared distance
        // and the squared size.
        p->Size = 4.0f;
    }
    gfx_.beams.clear();
    l->GetObject()->pVTable->Draw(l->GetObject());
    ASSERT_EQ(gfx_.beams.size(), 3u);
    // d2 = 4, size 4: k = 0.75, half length 4 x 0.75 x 0.5 = 1.5.
    const sGFXBEAMSETUP& up = gfx_.beams[1];
    const sGFXBEAMSETUP& down = gfx_.beams[2];
    EXPECT_V3_NEAR(up.Start, 70, 0, 50);
    EXPECT_V3_NEAR(up.End, 71.5f, 0, 50);
    EXPECT_V3_NEAR(down.End, 68.5f, 0, 50);
    // Each half is opaque at the point nearest the smoke and runs out to nothing at its tip, so
    // the lit stretch has no hard ends.
    EXPECT_EQ(up.StartAlphaScale, 255);
    EXPECT_EQ(up.EndAlphaScale, 0);
    EXPECT_EQ(up.StartColor, l->GetColour1());
    EXPECT_EQ(down.EndColor, l->GetColour2());
}

TEST_F(LaserTest, TheBoundEnclosesThePointsAndCollapsesWithoutASegment) {
    // The beam loses 0.2 in z for each unit of x. From z = 50 it reaches the wall at x = 100 near
    // z = 40 and the one at x = 0 near z = 20, so the bound runs from about 0.1 to 99.9 in x and
    // from 20 to 50 in z.
    ZVBhv_Laser* l = Plain(Chunks(kPlain, 1, {1, 0, -0.2f}));
    // This one aims straight up, where nothing is hit, so it has no segment and its bound must
    // shrink to the emitter with a radius of 0.
    ZVBhv_Laser* none =
        Laser(kLaser + 1, ZVBhv_Laser::UCID, Chunks(kPlain, 0, {0, 1, 0}).done(), {50, 20, 50});
    StartAll();
    ASSERT_EQ(l->GetSegmentCount(), 2u);
    const sQENBOUNDVOL* b = l->GetObject()->pVTable->GetBoundPtr(l->GetObject());
    ASSERT_EQ(b, &l->GetBound());
    MTH_VECTOR3 lo = l->GetPoint(0), hi = l->GetPoint(0);
    for (int i = 1; i <= 2; ++i) {
        const MTH_VECTOR3& p = l->GetPoint(i);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    EXPECT_V3_NEAR(b->WMin, lo.x, lo.y, lo.z);
    EXPECT_V3_NEAR(b->WMax, hi.x, hi.y, hi.z);
    // The O corner is relative to the laser, which stands at {50, 0, 50}: 50 comes off x and z,
    // and y is the same in both.
    EXPECT_V3_NEAR(b->OMin, lo.x - 50, lo.y, lo.z - 50);
    EXPECT_V3_NEAR(b->WCenter, (lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
    EXPECT_NEAR(b->WRadius, length(sub(hi, lo)) / 2, 1e-3f);
    const sQENBOUNDVOL& n = none->GetBound();
    EXPECT_V3_NEAR(n.WMin, 50, 20, 50);
    EXPECT_V3_NEAR(n.WMax, 50, 20, 50);
    EXPECT_V3_NEAR(n.WCenter, 50, 20, 50);
    EXPECT_EQ(n.WRadius, 0.0f);
}

// --- Sensor and invisible lasers -----------------------------------------------------------------

TEST_F(LaserTest, TheKindsSetTheirDefaultsAndForceTheirFlagsAtStart) {
    // The built flags are those a laser has with no chunks at all; the started ones follow from
    // loading 0x9 and starting. A loaded word replaces the defaults, so only what the kind forces
    // at the start is added or removed: the sensor gains 0x2 and 0x1000, the invisible kind loses
    // 0x8, and the dangerous kind keeps 0x9 as loaded.
    struct Case {
        const sQENZVCLASS* cls;
        uint32_t colour1, colour2, reflections, built, started;
    } cases[] = {
        {&ZVBhv_Laser::UCID, 0xFF0000E0u, 0xFF000010u, 3, 0x9, 0x9},
        {&ZVBhv_SensorLaser::UCID, 0x00FFFFE0u, 0x00FFFF10u, 3, 0x9 | 0x2 | 0x4 | 0x1000,
         0x9 | 0x2 | 0x1000},
        {&ZVBhv_InvisibleLaser::UCID, 0x00FF00E0u, 0x00FF0010u, 3, 0x1 | 0x4, 0x1 | 0x800 | 0x1000},
        {&ZVBhv_DangerousLaser::UCID, 0xFF0000A0u, 0xFF000010u, 0,
         0x9 | 0x4 | 0x20 | 0x40 | 0x80 | 0x100 | 0x1000, 0x9},
    };
    uint32_t uid = kLaser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls->pName.get());
        ZVBhv_Laser* built = Laser(uid++, *c.cls, {}, {50, 0, 50});
        EXPECT_EQ(built->GetColour1(), c.colour1);
        EXPECT_EQ(built->GetColour2(), c.colour2);
        EXPECT_EQ(built->GetWidth(), 5.0f);
        EXPECT_EQ(built->GetMaxReflections(), c.reflections);
        EXPECT_EQ(built->GetLaserFlags(), c.built);
        EXPECT_V3_NEAR(built->GetAim(), 0, 0, -1);
        // Loaded with 0x9, started.
        ZVBhv_Laser* l = Laser(uid++, *c.cls, LaserChunks().word(6, 0x9).done(), {50, 0, 50});
        Start(l->GetObject());
        started_.push_back(l->GetObject());
        // LASER_DRAWN is left out of the comparison because it tells whether the laser was drawn,
        // not how it was set up.
        EXPECT_EQ(l->GetLaserFlags() & ~uint32_t(LASER_DRAWN), c.started);
    }
}

TEST_F(LaserTest, AChunkLongerThanItsFieldWritesThatFieldOnly) {
    constexpr uint32_t kSeven = 0x40E00000u; // 7.0f, a believable next field
    struct Case {
        const char* name;
        uint32_t chunk, value;
    } cases[] = {
        {"first colour", 2, 0x11223344u},
        {"second colour", 3, 0x55667788u},
        {"flags", 6, kPlain},
    };
    uint32_t uid = kLaser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chunk has eight bytes for a field of four. Were the whole payload copied, the 7.0 in
        // its second half would land in the following field, so each case checks that the colours,
        // the flags, the width and the aim it didn't set still hold their defaults.
        std::vector<uint8_t> payload(8);
        std::memcpy(payload.data(), &c.value, 4);
        std::memcpy(payload.data() + 4, &kSeven, 4);
        ZVBhv_Laser* l =
            Laser(uid++, ZVBhv_Laser::UCID, LaserChunks().bytes(c.chunk, payload).done(), {});
        EXPECT_EQ(l->GetColour1(), c.chunk == 2 ? c.value : 0xFF0000E0u);
        EXPECT_EQ(l->GetColour2(), c.chunk == 3 ? c.value : 0xFF000010u);
        EXPECT_EQ(l->GetLaserFlags(), c.chunk == 6 ? c.value : 0x9u);
        EXPECT_EQ(l->GetWidth(), 5.0f);
        EXPECT_V3_NEAR(l->GetAim(), 0, 0, -1);
    }
}

TEST_F(LaserTest, TheSensorHumsFromTheSharedListOrStaysSilent) {
    static sGDBSND sound{};
    engine_->pSharedData[2] = &sound;
    RecordingAudContext aud;
    // This laser has no sound component, so no sound may be played, but it must still be traced
    // like any other.
    ZVBhv_SensorLaser* silent = Laser<ZVBhv_SensorLaser>(
        kLaser, ZVBhv_SensorLaser::UCID, Chunks(kPlain, 0, {1, 0, 0}).done(), {50, 0, 50});
    Start(silent->GetObject());
    started_.push_back(silent->GetObject());
    EXPECT_TRUE(aud.cakePlays.empty());
    EXPECT_EQ(silent->GetSegmentCount(), 1u);
    struct Case {
        const sQENZVCLASS* cls;
        float volume, distance;
    } cases[] = {{&ZVBhv_SensorLaser::UCID, 1.0f, 60.0f},
                 {&ZVBhv_InvisibleLaser::UCID, 0.1f, 30.0f}};
    uint32_t uid = kLaser + 1;
    for (const Case& c : cases) {
        aud.cakePlays.clear();
        aud.calls.clear();
        // The laser is loaded without LASER_ON_AT_START, yet its sound is played at the start.
        // Switching on and off afterwards only changes the volume of that one sound, between the
        // kind's own level and 0, and the handle stays the same until the end of the game stops
        // it.
        auto* l = Laser<ZVBhv_SensorLaser>(
            uid++, *c.cls, Chunks(LASER_DRAW_BEAM | LASER_KEEP_AIM, 0, {1, 0, 0}).done(),
            {50, 30, 50}, {}, LaserChunks().word(2, 2).done());
        Start(l->GetObject());
        started_.push_back(l->GetObject());
        ASSERT_EQ(aud.cakePlays.size(), 1u); // started while off too
        EXPECT_EQ(aud.cakePlays[0].sound.get(), &sound);
        EXPECT_FLOAT_EQ(aud.cakePlays[0].volume, c.volume);
        EXPECT_FLOAT_EQ(aud.cakePlays[0].pitch, 1.0f);
        EXPECT_FLOAT_EQ(aud.cakePlays[0].outerRadius, c.distance);
        EXPECT_V3_NEAR(aud.cakePlays[0].position, 50, 30, 50);
        const unsigned h = l->GetHumHandle();
        l->OnActivate();
        EXPECT_FLOAT_EQ(aud.volume[h], c.volume);
        l->OnDeactivate();
        EXPECT_FLOAT_EQ(aud.volume[h], 0.0f);
        qenEV_Send(l->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
        // The laser has just had its end-game event, so it is taken off the list to keep the
        // tear-down from ending it a second time.
        started_.pop_back();
        EXPECT_EQ(aud.Only("Stop").back(), "Stop(" + std::to_string(h) + ")");
    }
}

TEST_F(LaserTest, TheInvisibleBeamShowsWithTheVisionDeviceOrForASecondAfterATouch) {
    ZVBhv_SecurityManager* m = WithManager();
    auto* l =
        Laser<ZVBhv_InvisibleLaser>(kLaser, ZVBhv_InvisibleLaser::UCID,
                                    Chunks(LASER_ON_AT_START | LASER_KEEP_AIM, 0, {1, 0, 0}).done(),
                                    {50, 0, 50}, scSetup(0, kManager));
    StartAll();
    gfx_.beams.clear();
    DrawnFrame(0.1f);
    DrawnFrame(0.1f);
    EXPECT_TRUE(gfx_.beams.empty());

    RangeTarget* player = Target(96, {80, 0, 50}, 2.0f, 0x1);
    DrawnFrame(0.1f); // the touch: revealed
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_HIGH);
    // The touch sets the timer to a full second and the same frame takes 0.1 off. The beam is
    // drawn with that share of its opacity: 0.9 x 255 = 229.5, cut to 229.
    EXPECT_NEAR(l->GetRevealTimer(), 0.9f, 1e-5f);
    // The player is moved out of the beam, as a further touch would set the timer again and the
    // beam would never fade.
    MoveBox(player->GetObject(), {0, 0, 500});
    gfx_.beams.clear();
    l->GetObject()->pVTable->Draw(l->GetObject());
    ASSERT_EQ(gfx_.beams.size(), 1u);
    EXPECT_EQ(gfx_.beams[0].StartAlphaScale, 229);
    // The update shows the beam before it counts the timer down: one frame more.
    for (int i = 0; i < 10; ++i) {
        DrawnFrame(0.1f);
    }
    gfx_.beams.clear();
    DrawnFrame(0.1f);
    EXPECT_TRUE(gfx_.beams.empty());

    ZVBhv_GameManager::Flags |= ZVBHV_GM_FLAG_VISION;
    DrawnFrame(0.1f);
    gfx_.beams.clear();
    l->GetObject()->pVTable->Draw(l->GetObject());
    ASSERT_EQ(gfx_.beams.size(), 1u);
    EXPECT_EQ(gfx_.beams[0].StartAlphaScale, 255);
    EXPECT_EQ(gfx_.beams[0].StartColor, 0xFFFFFFE0u);
}

// --- Dangerous laser ---------------------------------------------------------------------------

TEST_F(LaserTest, TheDangerousLaserHumsAlongEachSegmentAndSizzlesAtItsEnd) {
    static sGDBSND hum{}, sizzle{};
    engine_->pSharedData[3] = &hum;
    engine_->pSharedData[2] = &sizzle;
    LaserAud aud;
    LaserChunks c =
        Chunks(kPlain | LASER_END_SMOKE | LASER_END_SPARKS | LASER_END_SPLASH, 2, {1, 0, 0});
    auto* l = Laser<ZVBhv_DangerousLaser>(kLaser, ZVBhv_DangerousLaser::UCID, c.done(), {50, 0, 50},
                                          {}, LaserChunks().word(2, 3).word(4, 2).done());
    Start(l->GetObject());
    started_.push_back(l->GetObject());
    // Three hums from index 2 down, silenced; the sizzle at the emitter, silenced.
    ASSERT_EQ(aud.cakePlays.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(aud.cakePlays[i].sound.get(), &hum);
        EXPECT_FLOAT_EQ(aud.cakePlays[i].volume, 1.0f);
        EXPECT_FLOAT_EQ(aud.cakePlays[i].outerRadius, 60.0f);
        EXPECT_NE(aud.cakePlays[i].flags & 0x100000u, 0u);
    }
    EXPECT_EQ(aud.cakePlays[3].sound.get(), &sizzle);
    EXPECT_FLOAT_EQ(aud.cakePlays[3].volume, 0.1f);
    EXPECT_FLOAT_EQ(aud.cakePlays[3].outerRadius, 30.0f);
    EXPECT_EQ(l->GetSoundHandle(2), 1u);
    EXPECT_EQ(l->GetSoundHandle(0), 3u);
    EXPECT_EQ(l->GetSoundHandle(3), 4u);

    // Placed along the traced segments from the start.
    ASSERT_EQ(l->GetSegmentCount(), 3u);
    ASSERT_EQ(aud.cakes.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const LaserAud::Cake& cake = aud.cakes[k];
        // The hums are placed in the same falling order, so record k belongs to segment 2 - k.
        const int i = 2 - k;
        EXPECT_EQ(cake.handle, l->GetSoundHandle(i));
        const float half = l->GetLength(i) / 2;
        // The sound is centred on the middle of the segment and reaches half its length each way,
        // with 10 more to the outer edge. The first segment runs from 50 to 99.9: its half is
        // 24.95, its outer reach 34.95 and its middle lies at x = 74.95.
        EXPECT_FLOAT_EQ(cake.pair.a, half);
        EXPECT_FLOAT_EQ(cake.pair.b, half + 10.0f);
        const MTH_VECTOR3 d = normalise(sub(l->GetPoint(i + 1), l->GetPoint(i)));
        const MTH_VECTOR3 mid = add(l->GetPoint(i), scale(d, half));
        EXPECT_V3_NEAR(cake.position, mid.x, mid.y, mid.z);
        EXPECT_V3_NEAR(cake.axis, d.x, d.y, d.z);
        EXPECT_EQ(cake.shape[0], -3.4e37f);
        EXPECT_EQ(cake.bounds, nullptr);
    }
    EXPECT_FLOAT_EQ(aud.volume[4], 0.4f);
    ASSERT_FALSE(aud.positions.empty());
    EXPECT_V3_NEAR(aud.positions.back().second, 99.9f, 0, 50);
    // An unchanged beam moves nothing.
    aud.cakes.clear();
    DrawnFrame();
    EXPECT_TRUE(aud.cakes.empty());

    // A figure in the beam: one segment, the other hums silent, the sizzle still on; shot
    // once per update.
    RangeTarget* player = Target(97, {80, 0, 50}, 2.0f, 0x1);
    // Three frames give three shots: the guard against a second touch holds within one trace only,
    // so a figure that stays in the beam is burnt again on every update.
    for (int f = 0; f < 3; ++f) {
        DrawnFrame();
    }
    EXPECT_EQ(l->GetSegmentCount(), 1u);
    EXPECT_FLOAT_EQ(aud.volume[l->GetSoundHandle(0)], 0.4f);
    EXPECT_FLOAT_EQ(aud.volume[l->GetSoundHandle(1)], 0.0f);
    EXPECT_FLOAT_EQ(aud.volume[l->GetSoundHandle(2)], 0.0f);
    EXPECT_FLOAT_EQ(aud.volume[4], 0.4f);
    EXPECT_EQ(player->shots.size(), 3u);
    // It leaves: the hums come back along the whole beam.
    MoveBox(player->GetObject(), {0, 0, 500});
    DrawnFrame();
    EXPECT_EQ(l->GetSegmentCount(), 3u);
    EXPECT_FLOAT_EQ(aud.volume[l->GetSoundHandle(2)], 0.4f);
    // The bound follows the beam back out to the far wall at x = 0. While the figure stood in the
    // way the beam never went below x = 50.
    EXPECT_EQ(l->GetBound().WMin.x, 0.1f);

    // On a wall unit: no end effects and a silent sizzle.
    Target(98, {80, 0, 50}, 2.0f, 0, true);
    DrawnFrame();
    EXPECT_NE(l->GetState() & LASER_ST_NO_SMOKE, 0u);
    EXPECT_FLOAT_EQ(aud.volume[4], 0.0f);

    l->OnDeactivate();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(aud.volume[l->GetSoundHandle(i)], 0.0f) << i;
    }
    EXPECT_EQ(l->GetSoundFlags() & 0x1u, 0u);
}

TEST_F(LaserTest, EndEffectsSpawnAtTheEndUnlessTheTraceSuppressesThem) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool crate, typed;
        int smoke, sparks, splashes;
    } cases[] = {
        {"world", LASER_END_SMOKE | LASER_END_SPARKS | LASER_END_SPLASH, false, false, 1, 1, 1},
        {"world, no world effects",
         LASER_END_SMOKE | LASER_END_SPARKS | LASER_END_SPLASH | LASER_NO_WORLD_EFFECTS, false,
         false, 0, 0, 0},
        {"crate on a surface of type 1", LASER_END_SMOKE | LASER_END_SPARKS | LASER_END_SPLASH,
         true, true, 0, 0, 0},
        {"smoke only", LASER_END_SMOKE, false, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The particle system is ended and started again so that nothing spawned by the previous
        // case is counted in this one.
        ParticleSystem.OnEndGame();
        ParticleSystem.OnStartGame();
        gfx_.slotSurfaceTypes.clear();
        // The surface type is set on slot 255 for the crate case only, and cleared above for the
        // others. With it the crate suppresses all three effects, although the laser asks for
        // them.
        if (c.typed) {
            gfx_.slotSurfaceTypes[255] = 1;
        }
        ZVBhv_Laser* l = Plain(Chunks(kPlain | c.flags, 0, {1, 0, 0}), {50, 0, 50});
        RangeTarget* crate = c.crate ? Target(99, {80, 0, 50}, 2.0f) : nullptr;
        Start(l->GetObject());
        EXPECT_TRUE(ParticleProbe::All().empty());
        // Each burst is 0 to 3 particles: a few updates show what spawns.
        for (int f = 0; f < 8; ++f) {
            // The draw has to come before the update, because a laser that wasn't drawn isn't
            // traced and would have no end to spawn at. The table's ones and zeros mean present or
            // absent, not a number of particles.
            l->GetObject()->pVTable->Draw(l->GetObject());
            Update(l->GetObject(), 0.01f);
        }
        EXPECT_EQ(Kinds(PART_SMOKE) > 0 ? 1 : 0, c.smoke);
        EXPECT_EQ(Kinds(PART_SPARK) > 0 ? 1 : 0, c.sparks);
        EXPECT_EQ(Kinds(PART_SPLASH) > 0 ? 1 : 0, c.splashes);
        qenEV_Send(l->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
        qenOB_Destroy(l->GetObject());
        if (crate) {
            qenOB_Destroy(crate->GetObject());
        }
        // The laser was started by hand and never entered the started list, so only these two
        // lists can still point to it.
        made_.clear();
        drawn_.clear();
    }
}

TEST_F(LaserTest, ADestroyedTargetOrOutputIsForgotten) {
    sQENOBJECT* target = Node(kTarget, {100, 0, 50});
    LinkedRecorder* out = Linked(kOutput);
    LaserChunks c = Chunks(kPlain, 0, {1, 0, 0});
    c.word(1, kTarget).word(11, kOutput);
    ZVBhv_Laser* l = Plain(c);
    // The crate stays in the beam for the whole test. Each trace touches it, so the frame after
    // the destruction would send to the output if the laser still kept its pointer.
    Target(100, {80, 0, 50}, 2.0f);
    StartAll();
    ASSERT_EQ(out->events.size(), 1u);
    for (sQENOBJECT* gone : {target, out->GetObject()}) {
        // Both objects are taken off the fixture's lists before they are destroyed here, or the
        // tear-down would reach them again.
        made_.erase(std::remove(made_.begin(), made_.end(), gone), made_.end());
        started_.erase(std::remove(started_.begin(), started_.end(), gone), started_.end());
        qenOB_Destroy(gone);
    }
    qenOB_FlushDestroyQueue();
    DrawnFrame();
    EXPECT_EQ(l->GetSegmentCount(), 1u);
    // The target lay straight along x, so without it the beam keeps the same direction and still
    // ends at the crate, at 80 - 2 - 0.1 = 77.9.
    EXPECT_V3_NEAR(l->GetPoint(1), 77.9f, 0, 50);
}
