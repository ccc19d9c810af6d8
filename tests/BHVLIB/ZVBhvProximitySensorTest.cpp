/*
 * Runs a proximity sensor inside a small test level and checks what it sets up, how it reacts to
 * its detector and what it draws, plays and emits. A test builds setup bytes, attaches the sensor
 * to an object beside a probe object, starts it and then steps it by hand or by whole frames.
 * Results are read back through the sensor's getters, its detector and recorders that stand in for
 * graphics, audio, trace and particles. The game manager's flags are global, so the fixture saves
 * them before a test and puts them back after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_ProximitySensor.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen.h"
#include "CORE/BLib/Mth.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/LevelMapGfx.h"
#include "support/ParticleProbe.h"
#include "support/RecordingAudContext.h"
#include "support/SecurityFixture.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kManager = 80;
constexpr uint32_t kSensor = 81;
constexpr uint32_t kProbe = 82;

// The sensor's own setup: the kind as a byte payload of the length given.
std::vector<uint8_t> SensorSetup(int kind, uint32_t probe, int kindBytes = 1,
                                 std::vector<std::pair<uint32_t, int32_t>> sounds = {}) {
    // A negative kind leaves the kind chunk out, and a probe of 0 leaves out the reference to the
    // probe, so one helper also builds incomplete setups.
    ChunkBuilder b;
    for (auto [id, index] : sounds) {
        b.slaveOf(id, index);
    }
    // Bytes after the first hold 0xEE, so a reader that took more than one byte would not come out
    // with the kind. With kind 2 and 12 bytes the payload is 02 followed by eleven EE.
    std::vector<uint8_t> kindPayload(size_t(kindBytes), 0xEE);
    if (kind >= 0) {
        kindPayload[0] = uint8_t(kind);
        b.slave(3, kindPayload.data(), kindPayload.size());
    }
    if (probe) {
        b.slaveOf(5, probe);
    }
    return b.bytes();
}

} // namespace

// Fixture whose Sensor() builds the probe and the sensor but does not start them, so that a test
// can choose StartAll, Start on the sensor alone, or a frame order of its own.
class ProximitySensorTest : public SecurityFixture {
protected:
    void SetUp() override {
        SecurityFixture::SetUp();
        mthInitializeModule();
        probe_.emplace();
        // Several tests switch the vision flag on in this global word, and without the saved copy
        // it would stay on for whichever test runs next.
        savedFlags_ = ZVBhv_GameManager::Flags;
    }
    void TearDown() override {
        ZVBhv_GameManager::Flags = savedFlags_;
        probe_.reset();
        SecurityFixture::TearDown();
    }
    // A probe 10 above the floor of a test level without world faces: the ground is the ray's
    // end, 8 below the probe.
    ZVBhv_ProximitySensor* Sensor(int kind, bool withProbe = true, uint32_t manager = 0,
                                  std::vector<std::pair<uint32_t, int32_t>> sounds = {}) {
        if (withProbe) {
            // The probe has to carry the UID that the setup refers to, since the sensor finds it
            // through that reference and stays off without it.
            sQENOBJECT* p = Object(1, {100, 50, 10});
            p->UID = kProbe;
            probeObject_ = p;
        }
        // The sensor stands at z 12, 2 above the probe. Heights in the tests count from one or the
        // other: the ground is 10 - 8 + 0.3 = 2.3, worked out from the probe, while the vision
        // column starts from the sensor's 12.
        auto* s = static_cast<ZVBhv_ProximitySensor*>(
            Make(kSensor, ZVBhv_ProximitySensor::UCID, scSetup(manager, manager),
                 SensorSetup(kind, withProbe ? kProbe : 0, 1, sounds), &ZVBhv_ProximitySensor::UCID,
                 {100, 50, 12}));
        return s;
    }
    sQENOBJECT* probeObject_ = nullptr;
    FakeGfxContext gfx_;
    std::optional<ParticleProbe> probe_;
    uint32_t savedFlags_ = 0;
};

// The rows give what a start leaves behind for each kind, before a status has been set. A kind
// outside the table still makes an active sensor with a range of 40 and a detector, but with zero
// period, spin and thresholds and no rings.
TEST_F(ProximitySensorTest, EachKindStartsItsRowItsRingsAndItsDetector) {
    struct Case {
        int kind;
        float period, spin;
        int rings;
        uint8_t sound, heat, velocity; // the detector's thresholds
    } cases[] = {
        {0, 0.0f, 0.069813170f, 0, 0, 255, 0}, {1, 0.0f, 0.0f, 0, 0, 0, 0},
        {2, 2.0f, 0.034906585f, 1, 0, 0, 255}, {3, 2.9f, 0.052359879f, 3, 255, 0, 0},
        {7, 0.0f, 0.0f, 0, 0, 0, 0}, // no such kind: nothing of the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ZVBhv_ProximitySensor* s = Sensor(c.kind);
        StartAll();
        EXPECT_TRUE(s->IsActive());
        EXPECT_EQ(s->GetRange(), 40.0f);
        EXPECT_FLOAT_EQ(s->GetPeriod(), c.period);
        EXPECT_FLOAT_EQ(s->GetSpin(), c.spin);
        // The slots fill from 0 without gaps: kind 2 has only slot 0, kind 3 has slots 0 to 2, and
        // the slots above give null.
        for (int i = 0; i < PROXSENSOR_RINGS_MAX; ++i) {
            EXPECT_EQ(s->GetRing(i) != nullptr, i < c.rings) << i;
        }
        // Kind 0 has its probe position 0.7 higher than the others, and the ground moves with it:
        // 10.7 - 8 + 0.3 = 3.0 instead of 2.3.
        const float probeZ = c.kind == 0 ? 10.7f : 10.0f;
        EXPECT_NEAR(s->GetProbePosition().z, probeZ, 1e-5f);
        EXPECT_NEAR(s->GetGround().z, probeZ - 8.0f + 0.3f, 1e-5f);
        ZVBhv_Detector* d = s->GetDetector();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetType(), ZVBHV_DETECTOR_PROXIMITY);
        EXPECT_EQ(d->GetOwner(), s->GetObject());
        EXPECT_EQ(d->GetRadius(), 20.0f);
        EXPECT_EQ(d->GetRadiusSound(), 20.0f);
        EXPECT_EQ(d->GetMinRange(), 0.0f);
        EXPECT_FLOAT_EQ(d->GetAngle(), 3.1415927f);
        EXPECT_NE(d->GetDFlags() & DETECTOR_3D, 0u);
        EXPECT_EQ(d->GetGroup(), 1);
        const uint8_t* t = d->GetThresholds();
        EXPECT_EQ(t[DETECTOR_VISIBILITY], 0);
        EXPECT_EQ(t[DETECTOR_SOUND], c.sound);
        EXPECT_EQ(t[DETECTOR_HEAT], c.heat);
        EXPECT_EQ(t[DETECTOR_VELOCITY], c.velocity);
        // The same UIDs are used again for the next kind, so the old objects are ended and
        // forgotten and the particle system is restarted before the loop goes round. Otherwise
        // rings and references of the last kind would still be there.
        for (sQENOBJECT* o : made_) {
            qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
        }
        made_.clear();
        started_.clear();
        ParticleSystem.OnEndGame();
        ParticleSystem.OnStartGame();
    }
}

// Rows of one kind must stay together, because a new sensor is made only when the kind changes and
// the rows after it reuse that sensor. Kind 3 runs through 1, 2 and back to 0, which shows that
// status 0 restores the starting period of 2.9 and the starting spin.
TEST_F(ProximitySensorTest, TheStatusSetsColourPeriodSpinAndBounceByKind) {
    struct Case {
        int kind;
        int8_t status;
        uint32_t colour;
        float period, spin, bounce;
    } cases[] = {
        {3, 1, 0xFFA00000u, 1.5f, 0.10471976f, 0.5f},  {3, 2, 0xFF000000u, 1.0f, 0.15707964f, 1.0f},
        {3, 0, 0x00FF0000u, 2.9f, 0.052359879f, 0.0f}, {2, 1, 0xFFA00000u, 1.0f, 0.10471976f, 0.0f},
        {2, 2, 0xFF000000u, 0.4f, 0.17453292f, 0.0f},  {0, 1, 0xFFA00000u, 0.0f, 0.13962634f, 0.0f},
        {0, 2, 0xFF000000u, 0.0f, 0.20943952f, 0.0f},  {1, 2, 0xFF000000u, 0.0f, 0.0f, 0.0f},
    };
    int last = -1;
    ZVBhv_ProximitySensor* s = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << int(c.status));
        if (c.kind != last) {
            s = Sensor(c.kind);
            Start(s->GetObject());
            last = c.kind;
        }
        s->SetStatus(c.status);
        EXPECT_EQ(s->GetSensorStatus(), c.status);
        EXPECT_EQ(s->GetStatusColour(), c.colour);
        EXPECT_FLOAT_EQ(s->GetPeriod(), c.period);
        EXPECT_FLOAT_EQ(s->GetSpin(), c.spin);
        EXPECT_FLOAT_EQ(s->GetBounceSpeed(), c.bounce);
        // The radar's ring holds its own copy of the turn, so a status change has to reach the
        // live particle as well as the sensor's spin.
        if (c.kind == 2) {
            EXPECT_FLOAT_EQ(s->GetRing(0)->Splash.Turn, c.spin);
        }
    }
    // Outside the three statuses only the value is kept.
    s->SetStatus(5);
    EXPECT_EQ(s->GetSensorStatus(), 5);
    EXPECT_EQ(s->GetStatusColour(), 0xFF000000u);
}

TEST_F(ProximitySensorTest, WithoutAProbeTheSensorStaysOffAndALongKindTakesItsFirstByte) {
    TraceRecorder trace;
    ZVBhv_ProximitySensor* s = Sensor(2, false);
    Start(s->GetObject());
    EXPECT_FALSE(s->IsActive());
    EXPECT_EQ(s->GetDetector(), nullptr);
    EXPECT_EQ(trace.count("has no probe"), 1);
    // Nothing is compared after this update. It shows that a sensor that stayed off, with no
    // detector, can still be updated.
    Update(s->GetObject(), 0.1f);

    sQENOBJECT* o = Object(1);
    auto* other = Attach<ZVBhv_ProximitySensor>(o, ZVBhv_ProximitySensor::UCID);
    // Only the setup is loaded here and the sensor is not started, which is why the range reads 2
    // and not the 40 that a started sensor reports.
    LoadSetup(o, ZVBhv_ProximitySensor::UCID, SensorSetup(2, kProbe, 12));
    EXPECT_EQ(other->GetKind(), 2);
    EXPECT_EQ(other->GetRange(), 2.0f);
}

// Follows one alarm from the noise through the detector and the manager back to the sensor, whose
// pulse must already show the new status.
TEST_F(ProximitySensorTest, RunningPastRaisesTheAlarmAndTheStatusChangesBeforeThePulse) {
    Manager(kManager, smSetup({}, 0, 0, {}));
    ZVBhv_ProximitySensor* s = Sensor(3, true, kManager);
    StartAll();
    ZVBhv_Detector* d = s->GetDetector();
    // Each object goes in at the front of the list, so the order ends up as entities, then the
    // detector, then what StartAll had started. The detector can then meet the entity in the same
    // frame and the sensor comes after both.
    started_.insert(started_.begin(), d->GetObject());
    // Walking: no noise. The detector hears nothing; nothing is reported.
    MTH_VECTOR3 at{110, 50, 2};
    // Kind 3 listens for sound only: its detector has a sound threshold of 255 and zero for heat
    // and velocity. This entity stands about 10 from the ground point, well inside the radius of
    // 20, so it is the missing noise and not the distance that keeps the status at 0.
    ZVBhv_Entity* walk = zvbuSpawnEntity(nullptr, ZVBHV_ENTITY_PLAYER, &at, 0, 255, 0, 0, 0, 1, 2);
    started_.insert(started_.begin(), walk->GetObject());
    Frame(1.0f);
    EXPECT_EQ(s->GetSensorStatus(), 0);
    // Running: a noise within 20 of the ground point.
    ZVBhv_Entity* run =
        zvbuSpawnEntity(nullptr, ZVBHV_ENTITY_PLAYER, &at, 0.35f, 255, 255, 0, 0, 1, 2);
    started_.insert(started_.begin(), run->GetObject());
    // Counted before the two frames, so that the check below proves exactly one new pulse in both
    // of them together.
    const size_t before = ParticleProbe::All().size();
    Frame(1.0f); // detected and reported; the timer wraps
    Frame(1.0f); // the manager's level reaches the status before this update's pulse
    EXPECT_EQ(s->GetSensorStatus(), 2);
    const auto all = ParticleProbe::All();
    ASSERT_EQ(all.size(), before + 1);
    // The colours and the lifetime prove the order. 0xFF000032 is the colour of status 2 plus
    // 0x32, and 1.0 is the period of kind 3 in status 2. A pulse sent before the status change
    // would carry the values of the older status, with a period of 2.9.
    EXPECT_EQ(all.front()->ColourA, 0xFF000032u);
    EXPECT_EQ(all.front()->ColourB, 0xFF000000u);
    EXPECT_FLOAT_EQ(all.front()->Lifetime, 1.0f);
}

// Repeats the bounce in a simple model beside the real one and compares the two after each step.
// Heights are relative to the probe, so 0 is the probe and -7.7 the ground.
TEST_F(ProximitySensorTest, RingsBounceBetweenTheGroundAndTheProbe) {
    ZVBhv_ProximitySensor* s = Sensor(3);
    Start(s->GetObject());
    s->SetStatus(2); // bounce speed 1: rings at 1.3, 1.5 and 1.7
    const float floor = s->GetGround().z - s->GetProbePosition().z; // -7.7
    const float speeds[3] = {1.3f, 1.5f, 1.7f};
    for (int i = 0; i < 3; ++i) {
        sZVBHVPARTSYSPARTICLE* ring = s->GetRing(i);
        float expect = ring->Splash.Block->m[3][2];
        bool rising = false;
        for (int f = 0; f < 40; ++f) {
            // The speed is a distance for each call and is not scaled by the 0.01 passed in. At
            // 1.3 a ring going down from 0 would reach -7.8 on the sixth call, is held at -7.7 and
            // then turns, passing -6.4 on the way up.
            s->BounceParticleHeight(i, speeds[i], 0.01f);
            expect += (rising ? 1 : -1) * speeds[i];
            // Reaching a limit puts the ring exactly on it and turns it round. The overshoot is
            // dropped, not reflected, so later heights count from the limit.
            if (!rising && expect <= floor) {
                expect = floor;
                rising = true;
            } else if (rising && expect >= 0) {
                expect = 0;
                rising = false;
            }
            ASSERT_NEAR(ring->Splash.Block->m[3][2], expect, 1e-4f) << i << " " << f;
        }
    }
}

// Size follows half a sine over the period while the colour runs straight from ColourA to ColourB.
// At age 0.5 of 2 the size is 40 * sin(pi / 4) = 28.28, and the low byte is 30 * 0.75 = 22.5, cut
// to 22 or 0x16.
TEST_F(ProximitySensorTest, RingSizeAndColourFollowTheirAgeOverThePeriod) {
    sZVBHVPARTSYSPARTICLE p{};
    p.StartSize = 0;
    p.EndSize = 40;
    p.SizeFct = ZVBHV_PARTSYS_SIZE_SINE;
    p.ColourA = 0x00FFFF1Eu;
    p.ColourB = 0x00FFFF00u;
    p.Kind = PART_SPLASH;
    struct Case {
        float age;
        float size;
        uint32_t colour;
        float ageAfter;
    } cases[] = {
        {0.0f, 0.0f, 0x00FFFF1Eu, 0.0f},
        {1.0f, 40.0f, 0x00FFFF0Fu, 1.0f},
        {0.5f, 28.28427f, 0x00FFFF16u, 0.5f},
        {2.5f, 0.0f, 0x00FFFF1Eu, 0.0f}, // past the period: full size curve, age restarts
    };
    for (const auto& c : cases) {
        p.Age = c.age;
        ZVBhv_ProximitySensor::UpdatePartSize(&p, 2.0f);
        EXPECT_NEAR(p.Size, c.size, 1e-3f) << c.age;
        EXPECT_EQ(p.Colour, c.colour) << c.age;
        EXPECT_EQ(p.Age, c.ageAfter) << c.age;
    }
    // A particle that is no splash fades in over its grow time.
    p.Kind = PART_SMOKE;
    p.GrowTime = 1.0f;
    p.Age = 0.5f;
    // Two factors multiply here. The age gives 22.5 as above, and half of the grow time halves it
    // to 11.25, which is cut to 0x0B.
    ZVBhv_ProximitySensor::SetColorParticle(&p, 2.0f);
    EXPECT_EQ(p.Colour, 0x00FFFF0Bu);
}

// The spin is applied once for each update whatever its length: 0.5 s and 0.01 s turn the probe by
// the same 0.0698 radians, about 4 degrees.
TEST_F(ProximitySensorTest, TheProbeTurnsEachFrameAndDeactivationStopsDetectionAndEffects) {
    ZVBhv_ProximitySensor* s = Sensor(0);
    StartAll();
    const sMTHXFORM* x = probeObject_->pVTable->GetXFormPtr(probeObject_);
    Update(s->GetObject(), 0.5f);
    // Turned by the 1024-step table.
    EXPECT_NEAR(std::atan2(x->Ref.m[0][1], x->Ref.m[0][0]), 0.069813170f, 1e-2f);
    Update(s->GetObject(), 0.01f);
    EXPECT_NEAR(std::atan2(x->Ref.m[0][1], x->Ref.m[0][0]), 2 * 0.069813170f, 1e-2f);
    ZVBhv_GameManager::Flags |= ZVBHV_GM_FLAG_VISION;
    Update(s->GetObject(), 0.01f);
    EXPECT_TRUE(s->IsColumnOn());
    // Scripts read the event's answer: 1, handled.
    EXPECT_EQ(qenEV_Send(s->GetObject(), QEN_EVENT_DEACTIVATE, nullptr, 0, 0), 1);
    EXPECT_FALSE(s->IsColumnOn());
    EXPECT_EQ(s->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);
    const float timer = s->GetTimer();
    Update(s->GetObject(), 0.01f);
    // Three updates ran while the sensor was active. The fourth, after deactivation, must add no
    // turn, so the angle stays at three spins and the timer stands still.
    EXPECT_NEAR(std::atan2(x->Ref.m[0][1], x->Ref.m[0][0]), 3 * 0.069813170f, 1e-2f);
    EXPECT_EQ(s->GetTimer(), timer);
    EXPECT_EQ(qenEV_Send(s->GetObject(), QEN_EVENT_ACTIVATE, nullptr, 0, 0), 1);
    EXPECT_NE(s->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);
}

// The column is a ring of quads of radius 20 around the sensor. With the ground 7.7 below the
// probe it runs from z 7 down to -0.7, because its top hangs 5 below the sensor's own 12.
TEST_F(ProximitySensorTest, TheVisionColumnIsTwentyQuadsDownToTheGround) {
    ZVBhv_ProximitySensor* s = Sensor(3);
    Start(s->GetObject());
    ZVBhv_GameManager::Flags |= ZVBHV_GM_FLAG_VISION;
    Update(s->GetObject(), 0.5f);
    // Drops what earlier calls may have recorded, so that the 20 faces belong to this one draw.
    gfx_.alphaFaces.clear();
    s->DrawSVFX();
    ASSERT_EQ(gfx_.alphaFaces.size(), 20u);
    const float h = s->GetProbePosition().z - s->GetGround().z; // 7.7
    for (const auto& q : gfx_.alphaFaces) {
        EXPECT_NEAR(q[0].z, 12 - 5, 1e-4f);
        EXPECT_NEAR(q[2].z, 12 - 5 - h, 1e-4f);
        EXPECT_NEAR(std::hypot(q[0].x - 100, q[0].y - 50), 20, 1e-3f);
        EXPECT_EQ(q[0].A, 48);
        EXPECT_NEAR(q[0].v, 0.25f, 1e-5f);
        // The texture is laid out by length and not stretched to fit: 7.7 units of height take
        // 0.074 * 7.7 = 0.57 of it, so a taller column repeats more of it.
        EXPECT_NEAR(q[2].v - q[0].v, 0.074074075f * h, 1e-5f);
        EXPECT_NEAR(q[1].u - q[0].u, 1.0f, 1e-5f);
        EXPECT_NEAR(q[0].u, std::sin(0.6f), 1e-5f);
    }
}

TEST_F(ProximitySensorTest, ARadarBlipsUnderTheIntruderInAlarmElsewhereInItsSquare) {
    ZVBhv_ProximitySensor* s = Sensor(2);
    Start(s->GetObject());
    ZVBhv_Detector* d = s->GetDetector();
    MTH_VECTOR3 at{104, 47, 3};
    // Compared with the walking entity of the alarm test this one has a second 255, and the
    // detector of kind 2 has its velocity threshold at 255. The alarm type is asserted below
    // because the alarm blip needs an intruder to lie under.
    zvbuSpawnEntity(nullptr, ZVBHV_ENTITY_PLAYER, &at, 0, 255, 0, 0, 255, 1, 2);
    Update(d->GetObject(), 0.1f);
    ASSERT_NE(d->GetInfo().AlarmType, ZVBHV_ALARM_NONE);
    for (int8_t status : {int8_t(2), int8_t(0)}) {
        s->SetStatus(status);
        // The timer wraps, then the next update emits.
        Update(s->GetObject(), 5.0f);
        // The blip's place is kept in the probe's frame as it was at the spawn.
        const sMTHXFORM spawnFrame = *probeObject_->pVTable->GetXFormPtr(probeObject_);
        Update(s->GetObject(), 0.01f);
        const auto blip = ParticleProbe::All().front();
        MTH_VECTOR3 w{blip.splash.m[3][0], blip.splash.m[3][1], blip.splash.m[3][2]};
        // Turns the blip's stored place into world coordinates in place, so w can be compared with
        // the intruder at 104, 47.
        mthX_ApplyV3(&spawnFrame, &w);
        if (status == 2) {
            EXPECT_NEAR(w.x, 104, 1e-3f);
            EXPECT_NEAR(w.y, 47, 1e-3f);
        } else {
            // Without an alarm the blip lands at random, so only the square is checked: up to 3
            // units from the probe's 100, 50 towards positive x and y.
            EXPECT_GE(w.x, 100 - 1e-3f);
            EXPECT_LE(w.x, 103 + 1e-3f);
            EXPECT_GE(w.y, 50 - 1e-3f);
            EXPECT_LE(w.y, 53 + 1e-3f);
        }
        EXPECT_EQ(blip->ColourA, s->GetStatusColour() + 0x50);
        EXPECT_EQ(blip->StartSize, 17.0f);
    }
}

// Entry 1 is the only sound present in the shared table. Plays that name -1 or the absent entry 3
// must pass silently, so the count of plays tells which event made a sound.
TEST_F(ProximitySensorTest, TheHumLoopsThroughDeactivationAndTheBlipsFollowTheStatus) {
    static sGDBSND sound{};
    engine_->pSharedData[1] = &sound;
    RecordingAudContext aud;
    // Hum and alarm blip on entry 1; the normal blips name nothing; the detect blip a
    // missing entry.
    ZVBhv_ProximitySensor* s = Sensor(2, true, 0, {{7, 1}, {9, 3}, {11, -1}, {13, -1}, {15, 1}});
    Start(s->GetObject());
    ASSERT_EQ(aud.cakePlays.size(), 1u);
    EXPECT_EQ(aud.cakePlays[0].sound.get(), &sound);
    EXPECT_FLOAT_EQ(aud.cakePlays[0].volume, 0.1f);
    EXPECT_FLOAT_EQ(aud.cakePlays[0].outerRadius, 40.0f);
    EXPECT_FLOAT_EQ(aud.cakePlays[0].position.z, s->GetGround().z);
    EXPECT_EQ(aud.calls.back(), "QuickPlayPos(1, -1)");
    for (int8_t status : {int8_t(0), int8_t(1), int8_t(2)}) {
        s->SetStatus(status);
        Update(s->GetObject(), 5.0f);
        Update(s->GetObject(), 0.01f);
        // The hum is play number one. Statuses 0 and 1 emit blips without a sound, and only status
        // 2 brings a second play, at full volume and with a wider radius than the hum.
        EXPECT_EQ(aud.cakePlays.size(), status == 2 ? 2u : 1u) << int(status);
    }
    EXPECT_FLOAT_EQ(aud.cakePlays[1].volume, 1.0f);
    EXPECT_FLOAT_EQ(aud.cakePlays[1].outerRadius, 50.0f);
    EXPECT_EQ(aud.calls.back(), "QuickPlayPos(2, 0)");
    s->OnDeactivate();
    // Deactivation leaves the hum running. It is the end of the game that stops it, and the 1 in
    // Stop(1) is the same 1 that its QuickPlayPos call recorded.
    EXPECT_TRUE(aud.fades.empty());
    qenEV_Send(s->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(aud.calls.back(), "Stop(1)");
    EXPECT_EQ(aud.fades, std::vector<float>{0.0f});
    engine_->pSharedData[1] = nullptr;
}

TEST_F(ProximitySensorTest, TheMapDiscIsDrawnInTheStatusColourWithinTheHeightBand) {
    ZVBhv_ProximitySensor* s = Sensor(3);
    Start(s->GetObject());
    s->SetStatus(1);
    ZVBhv_Detector* d = s->GetDetector();
    // The disc's alpha depends on this fade, so without the update the colour would not reach the
    // 0xff at its end.
    Update(d->GetObject(), 1.0f); // the detector's fade rises to 1
    MapGfx gfx;
    ZVLevelMap map;
    WorldMapView view(map);
    ZVBhv_GameManager::TimeElapsed = 0.0f;
    const float ground = s->GetGround().z;
    struct Case {
        float height;
        bool shown;
    } cases[] = {
        {ground + 50, true}, {ground + 50.5f, false}, {ground - 50, true}, {ground - 50.5f, false}};
    for (const Case& c : cases) {
        gfx.Clear();
        s->DrawInMap(&map, c.height, 0);
        // A disc: one circle sprite and no triangle, in the status colour at full alpha.
        EXPECT_TRUE(gfx.triangles.empty()) << c.height;
        EXPECT_EQ(gfx.sprites.size(), c.shown ? 1u : 0u) << c.height;
        EXPECT_EQ(gfx.callsTo("Set2DColor"),
                  c.shown ? std::vector<std::string>{fakeCall("Set2DColor", 0xffa000ffu)}
                          : std::vector<std::string>{})
            << c.height;
    }
    s->OnDeactivate();
    gfx.Clear();
    s->DrawInMap(&map, ground, 0);
    EXPECT_TRUE(gfx.calls().empty());
}
