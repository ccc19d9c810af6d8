// Curtains and fans of sensor rays in the laser range: what they draw, what they detect, and
// the setup values they refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_SensorLaserShapes.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gdb/Gdb.h"
#include "support/BhvSetupBuilder.h"
#include "support/LaserRange.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

using namespace mth;

namespace {

// The uid_ counter starts at kLaser, so a second laser built by the helpers takes 82 and a third
// takes 83. A test that also uses kOutput or kEnd must build just one, or two objects share an id.
constexpr uint32_t kManager = 80;
constexpr uint32_t kLaser = 81;
constexpr uint32_t kOutput = 82;
constexpr uint32_t kEnd = 83;

constexpr uint32_t kOn = LASER_ON_AT_START | LASER_KEEP_AIM;

// Numbers here belong to the base laser's chunks; the chunks passed as own are numbered
// separately, so word 6 is the flags here but the sound slot in a fan's own setup. Chunk 11 is
// left out altogether unless an output is wanted.
LaserChunks Base(uint32_t flags, const MTH_VECTOR3& aim, bool output = false) {
    LaserChunks c;
    c.word(6, flags).vec(9, aim);
    if (output) {
        c.word(11, kOutput);
    }
    return c;
}

MTH_VECTOR3 At(const sGFXVECTORex& v) {
    return {v.x, v.y, v.z};
}

} // namespace

// Each test builds its objects, calls StartAll and then DrawnFrame, and reads the faces gathered
// in gfx_.alphaFaces. That list grows across frames, so a test clears it just before the frame
// whose faces it counts or indexes.
class SensorShapesTest : public LaserRange {
protected:
    // The emitter line runs along x from 10 to 90 at z 50, so count intervals are 80 / count wide:
    // 2.5 for 32, 20 for 4. With end false neither the end node nor the chunk naming it is made.
    ZVBhv_PlaneSensorLaser* Curtain(uint32_t count, const MTH_VECTOR3& aim, bool output = false,
                                    bool end = true) {
        const uint32_t uid = uid_++;
        if (end) {
            // The offset of 1000 keeps end nodes apart from the small ids that tests hand out
            // themselves, such as 90 and 93.
            Node(uid + 1000, {90, 0, 50});
        }
        LaserChunks own;
        own.word(1, count);
        if (end) {
            own.word(2, uid + 1000);
        }
        return Laser<ZVBhv_PlaneSensorLaser>(uid, ZVBhv_PlaneSensorLaser::UCID,
                                             Base(kOn, aim, output).done(), {10, 0, 50},
                                             scSetup(0, kManager), own.done());
    }
    // The emitter stands 50 above the floor at z 0, so with the default aim a ray at angle t off
    // the aim lands 50 x tan t to the side. The floor hits expected in the tests rest on this
    // height.
    ZVBhv_FanSensorLaser* Fan(LaserChunks own, const MTH_VECTOR3& aim = {0, 0, -1},
                              uint32_t flags = kOn, bool output = false) {
        return Laser<ZVBhv_FanSensorLaser>(uid_++, ZVBhv_FanSensorLaser::UCID,
                                           Base(flags, aim, output).done(), {50, 0, 50},
                                           scSetup(0, kManager), own.done());
    }
    // Both helpers name kManager in every setup, but an object with that id exists only in tests
    // that call this. Those that read an alert level need it.
    ZVBhv_SecurityManager* WithManager() { return Manager(kManager, smSetup({}, 0, 0, {})); }
    size_t Faces() const { return gfx_.alphaFaces.size(); }
    // The next case of a table starts with nothing drawn or updated but its own objects.
    void Fresh() {
        // Neither uid_ nor gfx_.alphaFaces is reset: the next case's lasers get new ids, and each
        // case has to clear the faces itself.
        made_.clear();
        started_.clear();
        drawn_.clear();
    }
    uint32_t uid_ = kLaser;
};

// --- Curtain -----------------------------------------------------------------------------------

TEST_F(SensorShapesTest, ACurtainSpreadsCountPlusOneRaysAndTwoTrianglesPerInterval) {
    // Each interval between two neighbouring rays is a quad cut into two triangles, so faces is
    // twice count.
    struct Case {
        uint32_t count;
        size_t faces;
    } cases[] = {{32, 64}, {1, 2}, {4, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        gfx_.alphaFaces.clear();
        Curtain(c.count, {0, 50, 0});
        StartAll();
        gfx_.alphaFaces.clear();
        DrawnFrame();
        ASSERT_EQ(Faces(), c.faces);
        // Nothing in the way: every ray ends at the aim's length from the emitter line.
        const float step = 80.0f / float(c.count);
        // The first face holds the emitter end and the far end of ray 0, then a corner on ray 1.
        // The last one is built from the opposite side: two corners on the final ray at x 90 and
        // one on the ray before it. With count 1 the step is 80, so first[2] lies at 90 and
        // last[2] at 10.
        const auto& first = gfx_.alphaFaces[0];
        EXPECT_NEAR(first[0].x, 10.0f, 1e-3f);
        EXPECT_NEAR(first[1].y, 50.0f, 1e-3f);
        EXPECT_NEAR(first[2].x, 10.0f + step, 1e-3f);
        // The opacity at the emitter may vary from frame to frame, hence a range. The far corner
        // checked below is fixed at 18.
        EXPECT_GE(first[0].A, 78);
        EXPECT_LE(first[0].A, 100);
        const auto& last = gfx_.alphaFaces.back();
        EXPECT_NEAR(last[0].x, 90.0f, 1e-3f);
        EXPECT_NEAR(last[1].x, 90.0f, 1e-3f);
        EXPECT_NEAR(last[1].y, 50.0f, 1e-3f);
        EXPECT_NEAR(last[2].x, 90.0f - step, 1e-3f);
        EXPECT_EQ(last[2].A, 18);
        // Triangles in the laser's cyan, whatever their opacity.
        for (const auto& f : gfx_.alphaFaces) {
            ASSERT_EQ(f.size(), 3u);
            for (const sGFXVECTORex& v : f) {
                EXPECT_EQ(v.R, 0);
                EXPECT_EQ(v.G, 255);
                EXPECT_EQ(v.B, 255);
            }
        }
        Fresh();
    }
}

TEST_F(SensorShapesTest, ACurtainReportsThePlayerOnceAPassAndActivatesPerTouchingRayForACrate) {
    ZVBhv_SecurityManager* m = WithManager();
    LinkedRecorder* out = Linked(kOutput);
    auto* l = Curtain(32, {0, 50, 0}, true);
    // Rays every 2.5 along x: the box at x 45..55 lies across five of them.
    RangeTarget* crate = Target(93, {50, 25, 50}, 5.0f, 0);
    StartAll();
    out->events.clear();
    DrawnFrame();
    EXPECT_EQ(out->events.size(), 5u);
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_NONE);
    // The rays stop at the crate.
    EXPECT_NEAR(gfx_.alphaFaces.back()[2].y, 50.0f, 1e-3f);

    // Group bit 0x1 is what makes the same box count as the player. It still blocks five rays, yet
    // the output now fires once for the whole pass and the alert goes up.
    crate->Groups = 0x1;
    out->events.clear();
    DrawnFrame();
    EXPECT_EQ(out->events.size(), 1u);
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_HIGH);
    EXPECT_TRUE(l->GetState() & LASER_ST_PLAYER_TOUCHED);

    // Switched off, it neither draws nor watches.
    l->OnDeactivate();
    gfx_.alphaFaces.clear();
    // The player's box is still standing in the rays, so an empty event list shows that the tests
    // themselves have stopped, not that there was nothing to hit.
    out->events.clear();
    DrawnFrame();
    EXPECT_EQ(Faces(), 0u);
    EXPECT_TRUE(out->events.empty());
}

TEST_F(SensorShapesTest, ACurtainIgnoresTheAlertLevelAndLifetime) {
    LaserChunks base = Base(kOn, {0, 50, 0});
    // This sets the half-second lifetime that the curtain is expected to outlast. It has to go
    // into the base chunks before done(), which is why the Curtain helper is not used.
    base.real(10, 0.5f);
    Node(kEnd, {90, 0, 50});
    LaserChunks own;
    own.word(1, 4).word(2, kEnd);
    auto* l = Laser<ZVBhv_PlaneSensorLaser>(kLaser, ZVBhv_PlaneSensorLaser::UCID, base.done(),
                                            {10, 0, 50}, {}, own.done());
    StartAll();
    for (int i = 0; i < 120; ++i) {
        DrawnFrame();
    }
    EXPECT_TRUE(l->IsOn());
    gfx_.alphaFaces.clear();
    DrawnFrame();
    EXPECT_EQ(Faces(), 8u);
}

// A count out of range is moved to the nearest limit and the curtain still draws, 2 x 1 or 2 x 256
// faces. Without an end object the count stays at 8, but there is no line to spread the rays
// along, so nothing is drawn.
TEST_F(SensorShapesTest, BadCurtainSetupsAreHeldOrLeaveTheCurtainDark) {
    struct Case {
        uint32_t count;
        bool end;
        uint32_t held;
        size_t faces;
        const char* trace;
    } cases[] = {
        {0, true, 1, 2, "held to 1"},
        {0xFFFFFFFFu, true, 256, 512, "held to 256"},
        {8, false, 8, 0, "no end object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        // The recorder has to exist before the curtain is built, since a message may come from the
        // setup as well as from the start. The ray count is read before StartAll because the limit
        // already applies by then.
        TraceRecorder trace;
        auto* l = Curtain(c.count, {0, 50, 0}, false, c.end);
        EXPECT_EQ(l->GetRayCount(), c.held);
        StartAll();
        gfx_.alphaFaces.clear();
        DrawnFrame();
        EXPECT_EQ(Faces(), c.faces);
        EXPECT_TRUE(trace.contains(c.trace));
        Fresh();
    }
}

TEST_F(SensorShapesTest, ACurtainForgetsItsEndObjectWhenItIsDestroyed) {
    auto* l = Curtain(4, {0, 50, 0});
    StartAll();
    sQENOBJECT* end = l->GetEndObject();
    ASSERT_NE(end, nullptr);
    // The end object must leave the fixture's lists before it is destroyed, or they would keep a
    // pointer to a dead object and later frames could use it.
    made_.erase(std::remove(made_.begin(), made_.end(), end), made_.end());
    started_.erase(std::remove(started_.begin(), started_.end(), end), started_.end());
    qenOB_Destroy(end);
    // Destruction is queued, so the flush is what completes it; the curtain's pointer is checked
    // only after that.
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(l->GetEndObject(), nullptr);
    // The line was fixed at start; the curtain goes on.
    gfx_.alphaFaces.clear();
    DrawnFrame();
    EXPECT_EQ(Faces(), 8u);
}

// --- Fan ---------------------------------------------------------------------------------------

TEST_F(SensorShapesTest, TheDefaultFlatFanSpansItsSectorAroundTheAimAndTestsAllButTheFirstRay) {
    auto* f = Fan({});
    StartAll();
    EXPECT_EQ(f->GetRayCount(), 32u);
    // The static ends lie on the floor, in the y-z plane, from -0.383 to +0.383 rad off -z.
    for (int i : {0, 16, 31}) {
        // The 32 rays leave 31 intervals of about 0.0247 rad. Ray 0 lands at y -20.1 and ray 31 at
        // +20.1, while ray 16 is at +0.012 rad, a little off the aim, because an even number of
        // rays has none in the middle.
        const float t = -0.383f + float(i) * (0.766f / 31.0f);
        EXPECT_NEAR(f->GetRayPoint(i).x, 50.0f, 1e-2f) << i;
        EXPECT_NEAR(f->GetRayPoint(i).y, 50.0f * std::tan(t), 2e-2f) << i;
        EXPECT_NEAR(f->GetRayPoint(i).z, 0.0f, 1e-2f) << i;
    }
    gfx_.alphaFaces.clear();
    DrawnFrame();
    // 31 fan triangles and the scanning line's.
    ASSERT_EQ(Faces(), 32u);
    // Face i of the fan has ray i at corner 2 and ray i + 1 at corner 1, so faces 0 to 30 cover
    // rays 0 to 31. The scanning line's face comes after them.
    EXPECT_NEAR(gfx_.alphaFaces[0][2].y, f->GetRayPoint(0).y, 1e-2f);
    EXPECT_NEAR(gfx_.alphaFaces[30][1].y, f->GetRayPoint(31).y, 1e-2f);
    EXPECT_GE(gfx_.alphaFaces[0][0].A, 78);
    EXPECT_LE(gfx_.alphaFaces[0][0].A, 90);
    // The fan's and the sweep's faces alike: triangles in the laser's cyan.
    for (const auto& face : gfx_.alphaFaces) {
        ASSERT_EQ(face.size(), 3u);
        for (const sGFXVECTORex& v : face) {
            EXPECT_EQ(v.R, 0);
            EXPECT_EQ(v.G, 255);
            EXPECT_EQ(v.B, 255);
        }
    }
}

TEST_F(SensorShapesTest, TheOtherPlaneFlagTurnsTheSectorAcrossEachAimAxis) {
    // (aim, other plane) -> where ray 0 ends relative to the emitter, by direction.
    struct Case {
        MTH_VECTOR3 aim;
        bool other;
        // The two rows are the axes in which the sector's angles are measured: a ray at angle t
        // runs along cos t x row 0 + sin t x row 1. The aim's axis keeps its sign and length and
        // is row 0 normally, row 1 with the other plane flag.
        float frame[2][3];
        // The sector is centred on the aim either way. When the aim is row 1 its angle is a
        // quarter turn, so ray 0 starts at 1.5708 - 0.383.
        float t0;
    } cases[] = {
        {{2, 0, 0}, false, {{2, 0, 0}, {0, 1, 0}}, -0.383f},
        {{0, -3, 0}, false, {{0, -3, 0}, {1, 0, 0}}, -0.383f},
        {{0, 0, -1}, false, {{0, 0, -1}, {0, 1, 0}}, -0.383f},
        {{2, 0, 0}, true, {{0, 0, 1}, {2, 0, 0}}, 1.5708f - 0.383f},
        {{0, -3, 0}, true, {{0, 0, 1}, {0, -3, 0}}, 1.5708f - 0.383f},
        {{0, 0, -1}, true, {{1, 0, 0}, {0, 0, -1}}, 1.5708f - 0.383f},
        // Only the first non-zero component counts.
        {{0, 5, 7}, false, {{0, 5, 0}, {1, 0, 0}}, -0.383f},
    };
    uint32_t uid = kLaser;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.aim.x) + "," + std::to_string(c.aim.y) + "," +
                     std::to_string(c.aim.z) + (c.other ? " other" : ""));
        auto* f = Laser<ZVBhv_FanSensorLaser>(
            uid++, ZVBhv_FanSensorLaser::UCID,
            Base(kOn | (c.other ? LASER_FAN_OTHER_PLANE : 0u), c.aim).done(), {50, 0, 50});
        StartAll();
        const sMTHMATRIX43& m = f->GetFanFrame();
        for (int r = 0; r < 4; ++r) {
            for (int k = 0; k < 3; ++k) {
                // Rows 2 and 3 stay zero: the frame spans a plane and carries neither a third axis
                // nor a position.
                EXPECT_FLOAT_EQ(m.m[r][k], r < 2 ? c.frame[r][k] : 0.0f) << r << "," << k;
            }
        }
        // Ray 0 runs from the emitter along the frame's direction of angle t0.
        const MTH_VECTOR3 d{std::cos(c.t0) * c.frame[0][0] + std::sin(c.t0) * c.frame[1][0],
                            std::cos(c.t0) * c.frame[0][1] + std::sin(c.t0) * c.frame[1][1],
                            std::cos(c.t0) * c.frame[0][2] + std::sin(c.t0) * c.frame[1][2]};
        const MTH_VECTOR3 got = sub(f->GetRayPoint(0), {50, 0, 50});
        EXPECT_NEAR(dot(normalise(got), normalise(d)), 1.0f, 1e-4f);
    }
}

TEST_F(SensorShapesTest, AFanReportsThePlayerInItsRaysAndItsHumPitchRisesAndFalls) {
    static sGDBSND sound{};
    // The sound slot chosen by chunk 6 is filled before the start, because the hum is already
    // expected to be playing straight after StartAll. The sound is static, so the shared pointer
    // stays valid after the test returns.
    engine_->pSharedData[2] = &sound;
    RecordingAudContext aud;
    ZVBhv_SecurityManager* m = WithManager();
    LaserChunks own;
    own.word(6, 2);
    auto* f = Fan(own);
    RangeTarget* player = Target(93, {50, 0, 25}, 3.0f, 0);
    StartAll();
    ASSERT_EQ(aud.cakePlays.size(), 1u);
    EXPECT_FLOAT_EQ(aud.cakePlays[0].volume, 0.85f);
    EXPECT_FLOAT_EQ(aud.cakePlays[0].outerRadius, 150.0f);
    // A crate in the fan shortens its rays but raises nothing.
    gfx_.alphaFaces.clear();
    DrawnFrame();
    // Corner 1 of face 15 is the end of ray 16, which points almost straight down. It meets the
    // top of the box at 25 + 3 = 28.
    EXPECT_NEAR(gfx_.alphaFaces[15][1].z, 28.0f, 0.5f);
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_NONE);
    EXPECT_FLOAT_EQ(f->GetHumPitch(), 1.0f);

    player->Groups = 0x1;
    const float dt = 1.0f / 60.0f;
    int frames = 0;
    // The limit of 60 frames keeps a pitch that never rises from hanging the test. The exact
    // comparison after the loop shows that the pitch stops at its ceiling and does not overshoot.
    while (f->GetHumPitch() < 1.2471656f && frames < 60) {
        DrawnFrame(dt);
        ++frames;
    }
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_HIGH);
    EXPECT_FLOAT_EQ(f->GetHumPitch(), 1.2471656f);
    EXPECT_EQ(frames, 8); // about an eighth of a second
    EXPECT_FALSE(aud.Only("Pitch").empty());

    player->Groups = 0;
    MoveBox(player->GetObject(), {0, 0, 200});
    frames = 0;
    while (f->GetHumPitch() > 1.0f && frames < 60) {
        DrawnFrame(dt);
        ++frames;
    }
    EXPECT_FLOAT_EQ(f->GetHumPitch(), 1.0f);
    EXPECT_EQ(frames, 8);
}

TEST_F(SensorShapesTest, ATunnelTracesCountPlusOneRingPointsAndRipples) {
    LaserChunks own;
    // A sector of a full turn makes the fan a tunnel. Chunks 3 and 4 are the speeds of the two
    // phases, in units of pi / 60 per second: after one second, 2 gives 0.1047 and 3 gives 0.1571.
    own.real(1, 6.2831853f).real(3, 2.0f).real(4, 3.0f);
    auto* f = Fan(own);
    StartAll();
    ASSERT_TRUE(f->IsTunnel());
    EXPECT_NEAR(f->GetTunnelAxis().z, -50.0f, 1e-2f);
    gfx_.alphaFaces.clear();
    DrawnFrame(1.0f);
    // The ring is closed, so 32 intervals give 32 faces, and no scanning line is added as it is
    // for a flat fan.
    ASSERT_EQ(Faces(), 32u);
    // The ring closes: the last ray ends where the first began.
    EXPECT_NEAR(At(gfx_.alphaFaces[0][2]).x, At(gfx_.alphaFaces[31][1]).x, 1e-2f);
    EXPECT_NEAR(At(gfx_.alphaFaces[0][2]).y, At(gfx_.alphaFaces[31][1]).y, 1e-2f);
    EXPECT_NEAR(At(gfx_.alphaFaces[0][2]).y, 30.0f, 1e-2f); // radius 2 x cos 0, in tenths
    EXPECT_EQ(gfx_.alphaFaces[0][0].A, 0);
    EXPECT_NEAR(f->GetPhase1(), 0.104719765f, 1e-6f);
    EXPECT_NEAR(f->GetPhase2(), 0.15707964f, 1e-6f);
    // Opacity of ray i: a small random lift plus |sin u sin w| x 160 at the drawn phases.
    gfx_.alphaFaces.clear();
    // This frame is drawn with the phases left by the previous one and moves them on afterwards,
    // so the values below are those checked above.
    DrawnFrame(1.0f);
    for (int i : {0, 8, 20}) {
        const float u = 0.104719765f + float(i) * 3.14159265f / 32.0f;
        const float w = 0.15707964f + float(i) * 3.14159265f / 32.0f;
        // For ray 8, u is 0.890 and w is 0.942; the sines 0.777 and 0.809 give 100.6, cut to 100,
        // so 100 to 105 is accepted.
        const int base = int(std::fabs(std::sin(u) * std::sin(w)) * 160.0f);
        EXPECT_GE(gfx_.alphaFaces[i][1].A, base) << i;
        EXPECT_LE(gfx_.alphaFaces[i][1].A, base + 5) << i;
    }
}

TEST_F(SensorShapesTest, TheSweepBouncesBetweenTheSectorsEdges) {
    auto* f = Fan({});
    StartAll();
    // Both start outside the sector, on the far side, so the first angle read replaces them. The
    // exact match at the end shows that the sweep is held at the edges even when a step of 0.05 s
    // would pass them.
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 600; ++i) {
        DrawnFrame(0.05f);
        lo = std::min(lo, f->GetSweepAngle());
        hi = std::max(hi, f->GetSweepAngle());
    }
    EXPECT_FLOAT_EQ(lo, -0.383f);
    EXPECT_FLOAT_EQ(hi, 0.383f);
}

TEST_F(SensorShapesTest, AFanOutOfViewOfItsBoundObjectDetectsNothing) {
    ZVBhv_SecurityManager* m = WithManager();
    sQENOBJECT* stand = Node(kEnd, {50, 0, 30});
    LaserChunks own;
    own.word(7, kEnd);
    auto* f = Fan(own);
    Target(93, {50, 0, 25}, 3.0f, 0x1);
    StartAll();
    // The bound object's bound stands for the fan's.
    EXPECT_EQ(f->GetObject()->pVTable->GetBoundPtr(f->GetObject()),
              stand->pVTable->GetBoundPtr(stand));
    // The player stands in the rays throughout, so visibility alone decides both drawing and
    // detection; the alert goes up on the first visible frame.
    gfx_.visible = 0;
    gfx_.alphaFaces.clear();
    DrawnFrame();
    EXPECT_EQ(Faces(), 0u);
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_NONE);
    gfx_.visible = 1;
    DrawnFrame();
    EXPECT_EQ(Faces(), 32u);
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_HIGH);
}

// Unlike a curtain, a fan does not raise a count that is too small: 0 and 1 are kept, and with no
// second ray there is no triangle to draw. A zero aim keeps its 8 rays but gives them no
// direction.
TEST_F(SensorShapesTest, BadFanSetupsAreHeldOrLeaveTheFanDark) {
    struct Case {
        const char* name;
        uint32_t count;
        MTH_VECTOR3 aim;
        uint32_t held;
        const char* trace;
    } cases[] = {
        {"too many rays", 0xFFFFFFFFu, {0, 0, -1}, 32, "held to 32"},
        {"one ray", 1, {0, 0, -1}, 1, "no fan"},
        {"no rays", 0, {0, 0, -1}, 0, "no fan"},
        {"zero aim", 8, {0, 0, 0}, 8, "aims nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceRecorder trace;
        LaserChunks own;
        own.word(2, c.count);
        auto* f = Fan(own, c.aim);
        Target(93, {50, 0, 25}, 3.0f, 0x1);
        EXPECT_EQ(f->GetRayCount(), c.held);
        StartAll();
        gfx_.alphaFaces.clear();
        DrawnFrame();
        EXPECT_TRUE(trace.contains(c.trace));
        if (c.held == 32) {
            EXPECT_EQ(Faces(), 32u);
        } else {
            EXPECT_EQ(Faces(), 0u);
        }
        Fresh();
    }
}

// --- Linked to a parent ------------------------------------------------------------------------

namespace {

using Rows = float[3][3];
// A quarter turn about z: x goes to y.
constexpr Rows kAboutZ = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
// A quarter turn about x: y goes to z.
constexpr Rows kAboutX = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};

// Row i is where axis i goes, so an aim of (0, 50, 0) becomes 50 x row 1. The rows are
// overwritten, not multiplied, so a second call replaces the earlier turn; the fourth row is left
// alone.
void QuarterTurn(sQENOBJECT* o, const Rows& rows = kAboutZ) {
    sMTHMATRIX43& r = o->pVTable->GetXFormPtr(o)->Ref;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            r.m[i][k] = rows[i][k];
        }
    }
}

} // namespace

TEST_F(SensorShapesTest, LinkedCurtainsAndFansTurnWithTheirObject) {
    sQENOBJECT* parent = Node(90, {0, 0, 0});
    auto* curtain = Curtain(4, {0, 50, 0});
    auto* loose = Curtain(4, {0, 50, 0});
    auto* fan = Fan({});
    StartAll();
    // Linked after start, as the level's links are resolved by then.
    curtain->SetParent(parent);
    fan->SetParent(parent);
    // The parent itself is never turned. The loose curtain gets the same turn as the linked one,
    // so the difference between them comes from the link alone.
    for (auto* o : {curtain->GetObject(), loose->GetObject(), fan->GetObject()}) {
        QuarterTurn(o);
    }
    gfx_.alphaFaces.clear();
    // Only the fan is drawn, so the 32 faces counted below are its own; each curtain of 4 would
    // add 8.
    drawn_ = {fan->GetObject()};
    DrawnFrame();
    const MTH_VECTOR3& step = curtain->GetCurrentStep();
    EXPECT_NEAR(step.x, 0.0f, 1e-4f);
    EXPECT_NEAR(step.y, 20.0f, 1e-4f);
    EXPECT_NEAR(curtain->GetCurrentAim().x, -50.0f, 1e-4f);
    EXPECT_NEAR(loose->GetCurrentStep().x, 20.0f, 1e-4f);
    EXPECT_NEAR(loose->GetCurrentAim().y, 50.0f, 1e-4f);
    // The linked fan's sector now lies in the x-z plane: ray 0 meets the floor at +x.
    ASSERT_EQ(Faces(), 32u);
    // Unturned, ray 0 landed at y -20.1; the turn takes y to -x, so it now lands 20.1 towards +x.
    EXPECT_NEAR(gfx_.alphaFaces[0][2].x, 50.0f + 50.0f * std::tan(0.383f), 2e-2f);
    EXPECT_NEAR(gfx_.alphaFaces[0][2].y, 0.0f, 2e-2f);
    EXPECT_NEAR(gfx_.alphaFaces[0][2].z, 0.0f, 2e-2f);

    // Turned about x instead, the upward aim leans along z and the line along x stays.
    QuarterTurn(curtain->GetObject(), kAboutX);
    DrawnFrame();
    const MTH_VECTOR3& aim = curtain->GetCurrentAim();
    EXPECT_NEAR(aim.x, 0.0f, 1e-4f);
    EXPECT_NEAR(aim.y, 0.0f, 1e-4f);
    EXPECT_NEAR(aim.z, 50.0f, 1e-4f);
    EXPECT_NEAR(curtain->GetCurrentStep().x, 20.0f, 1e-4f);
}
