/*
 * Drives a security camera, made of a body, a detecting head, a rotating support and an output,
 * through its life in a test level. The usual path is that Watch builds and starts the objects,
 * Seen moves a player in or out of the cone, Frame advances time, and the checks read the state,
 * recorded sounds, particles and drawn faces. Update order matters: the player comes before the
 * detector, and the detector before the camera's own objects. The tests cover alarm timing,
 * blinking, beeping, jamming, destruction, the force field, saved state, the view camera and the
 * level map. Several loops rebuild the level for each case, with ClearLevel between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "BHVLIB/BhvNativesDevices.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "support/BhvSetupBuilder.h"
#include "support/CameraRig.h"
#include "support/ChunkBuilder.h"
#include "support/LevelMapGfx.h"
#include "support/ParticleProbe.h"
#include "support/RandomState.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kManager = 80;

// The next draw of the shared table gives its largest value.
void NextDrawHigh() {
    int best = 0;
    for (int i = 1; i < 1024; ++i) {
        best = __mthrndlut[i] > __mthrndlut[best] ? i : best;
    }
    __mthrndseed[__mthrndseedidx & 3] = unsigned(best);
}

// Counts particles of one kind in the probe's present list. The tests take a count before and
// after an action and compare the two, because earlier steps may have left particles behind.
int Count(ePART_KIND kind) {
    int n = 0;
    for (const ParticleCopy& p : ParticleProbe::All()) {
        n += p->Kind == kind ? 1 : 0;
    }
    return n;
}

} // namespace

// Adds to the camera fixture a player to be seen, a particle probe, and recording graphics and
// audio contexts. The random state is captured at set-up and restored at the end, so a test may
// force draws without changing the next one.
class CameraTest : public CameraFixture {
protected:
    // The base fixture comes first and the random state is taken last, after the maths module has
    // been initialised, so the restored state is the one that initialisation left.
    void SetUp() override {
        CameraFixture::SetUp();
        mthInitializeModule();
        probe_.emplace();
        random_ = RandomState::Now();
    }
    // Undoes SetUp in reverse order. The probe is dropped before the base fixture tears the level
    // down.
    void TearDown() override {
        random_.Restore();
        probe_.reset();
        CameraFixture::TearDown();
    }
    // The camera started, its detector updated first, and the player's entity in front of it
    // (the head at (0, 0, 20) looks along -y through a cone of 90 degrees and range 100).
    Camera Watch(CameraPlan plan = {}) {
        // A plan whose manager is zero gets none. The manager is created before the camera that
        // names it.
        if (plan.manager) {
            Manager(plan.manager, smSetup({}, 0, 0, {}));
        }
        Camera c = MakeCamera(plan);
        StartAll();
        // A plan may have no head, and a dummy head has no detector, so both are tested before the
        // detector is put in the update list.
        if (ZVBhv_Detector* d = c.head ? c.head->GetDetector() : nullptr) {
            started_.insert(started_.begin(), d->GetObject());
        }
        MTH_VECTOR3 at{0, 300, 18}; // behind the camera: unseen
        entity_ = zvbuSpawnEntity(nullptr, ZVBHV_ENTITY_PLAYER, &at, 0, 255, 0, 0, 0, 1, 2);
        // Inserted at the front after the detector, so the player is updated first and the
        // detector second. The detector then works with the player's current position when the
        // head asks for its result.
        started_.insert(started_.begin(), entity_->GetObject());
        return c;
    }
    // Moves the player by writing the y of the translation row directly. At y = -40 and z = 18 it
    // stands 31 units in front of the detector's origin at (0, -9, 18), well inside the range of
    // 100; at y = 300 it is behind. Watch must have run first, as it sets the entity.
    void Seen(bool on) {
        sMTHXFORM* x = entity_->GetObject()->pVTable->GetXFormPtr(entity_->GetObject());
        x->Ref.m[3][1] = on ? -40.0f : 300.0f;
    }
    // Shot at the camera with a shooter (or none).
    static ZVBHV_SHOOT Shot(sQENOBJECT* shooter = nullptr) {
        // Zero-initialised, so fields not set here are zero. The shot travels along +y and strikes
        // the front of the camera at (0, -1, 18), where the surface faces -y.
        ZVBHV_SHOOT s{};
        s.ShootType = 3;
        s.Damage = 1.0f;
        s.Impact = {0, -1, 18};
        s.Direction = {0, 1, 0};
        s.Normal = {0, -1, 0};
        s.pShooter = shooter;
        return s;
    }
    FakeGfxContext gfx_;
    RecordingAudContext aud_;
    // Held as an optional so that its lifetime follows SetUp and TearDown rather than the fixture
    // object's.
    std::optional<ParticleProbe> probe_;
    RandomState random_{};
    // Null until Watch spawns the player, and replaced by each later Watch.
    ZVBhv_Entity* entity_ = nullptr;
};

TEST_F(CameraTest, TheReportBeginsWhenTheUnbrokenSightReachesTheDetectionTime) {
    // With the default detection time of 0.75, the report falls on the first frame n for which (n
    // - 1) x dt has reached 0.75. For 0.25 that is 3 x 0.25 = 0.75, so frame 4; for 0.1, seven
    // steps give only 0.7 and eight give 0.8, so frame 9. An instant head reports on the first
    // frame whatever the step.
    struct Case {
        float dt;
        uint32_t flags;
        int reportFrame; // the first frame the manager is told
    } cases[] = {
        {0.25f, 0, 4},
        {0.125f, 0, 7},
        {0.0625f, 0, 13},
        {0.1f, 0, 9}, // 0.1 summed eight times passes 0.75
        {0.25f, CAMDET_INSTANT, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dt << " " << c.flags);
        CameraPlan plan;
        plan.manager = kManager;
        plan.headFlags = c.flags;
        Camera cam = Watch(plan);
        auto* manager = static_cast<ZVBhv_SecurityManager*>(bhvInstance(qenOB_FindByUID(kManager)));
        Seen(true);
        int frame = 0;
        // The limit of 50 frames ends the loop if no report comes; the frame check after it then
        // fails instead of the test hanging.
        while (cam.output->actions == 0 && frame < 50) {
            Frame(c.dt);
            ++frame;
            // Checked on each frame, so the manager's alert may rise neither earlier nor later
            // than the output's first action.
            EXPECT_EQ(manager->GetAlertLevel() == SM_ALERT_HIGH, cam.output->actions == 1);
        }
        EXPECT_EQ(frame, c.reportFrame);
        for (int i = 0; i < 5; ++i) {
            Frame(c.dt);
        }
        EXPECT_EQ(cam.output->actions, 1); // one action per alarm start
        // One frame without sight: the time is reset and the output toggled back, once.
        cam.head->PlaySound(1.0f, 1);
        const uint32_t loop = cam.head->GetBeepHandle();
        ASSERT_NE(loop, 0u);
        Seen(false);
        Frame(c.dt);
        EXPECT_EQ(cam.head->GetDetectionTime(), 0.0f);
        EXPECT_EQ(cam.head->GetBeepHandle(), 0u);
        EXPECT_EQ(std::count(aud_.calls.begin(), aud_.calls.end(), fakeCall("Stop", loop)), 1);
        EXPECT_EQ(cam.output->actions, 2);
        // A second unseen frame must not toggle the output again; only the change from alarm to no
        // alarm does.
        Frame(c.dt);
        EXPECT_EQ(cam.output->actions, 2);
        ClearLevel();
    }
}

TEST_F(CameraTest, DrawSetsGlowColourAndBeepPeriodByState) {
    CameraPlan plan;
    plan.manager = kManager;
    Camera cam = Watch(plan);
    ZVBhv_GlowFX* glow = cam.head->GetGlow();
    ASSERT_NE(glow, nullptr);
    EXPECT_FLOAT_EQ(glow->Size, 5.0f);
    EXPECT_FLOAT_EQ(glow->FadeIn, 0.001f);
    EXPECT_FLOAT_EQ(glow->FadeOut, 0.25f);
    // Draw notices that the glow's colour does not match the state, sets it, and puts -1 in the
    // blink timer. The negative timer makes the next frame toggle the glow at once instead of
    // waiting out the old interval.
    ZVBhv_CameraDetector::Draw(cam.headObject); // idle, glow not yet green
    EXPECT_EQ(glow->Colour, ZVBhv_CameraDetector::Green);
    EXPECT_EQ(cam.head->GetBlinkTimer(), -1.0f);
    EXPECT_EQ(cam.head->GetBeepPeriod(), 1.0f);
    Frame(0.01f); // the forced toggle
    const float idleBlink = cam.head->GetBlinkTimer();
    EXPECT_FLOAT_EQ(idleBlink, 1.0f / 3.0f);
    ZVBhv_CameraDetector::Draw(cam.headObject); // still green: the timer is left alone
    EXPECT_EQ(cam.head->GetBlinkTimer(), idleBlink);

    Seen(true);
    Frame(0.25f);
    ZVBhv_CameraDetector::Draw(cam.headObject);
    EXPECT_EQ(glow->Colour, ZVBhv_CameraDetector::Orange);
    EXPECT_EQ(cam.head->GetBeepPeriod(), 0.45f);
    EXPECT_EQ(cam.head->GetBlinkTimer(), -1.0f);
    // Together with the frame above, these make five seen frames of 0.25 s, one more than the four
    // needed for the alarm.
    for (int i = 0; i < 4; ++i) {
        Frame(0.25f);
    }
    ZVBhv_CameraDetector::Draw(cam.headObject);
    EXPECT_EQ(glow->Colour, ZVBhv_CameraDetector::Red);
    EXPECT_EQ(cam.head->GetBeepPeriod(), 0.1f);
    EXPECT_EQ(cam.head->GetBlinkTimer(), -1.0f);
    // Undrawn frames: the alarm blinks every 0.125 s, and the beep timer is cut to its period.
    Frame(0.01f);
    EXPECT_FLOAT_EQ(cam.head->GetBlinkTimer(), 0.125f);
    EXPECT_LE(cam.head->GetBeepTimer(), 0.1f);
    // Detecting: a toggle restarts the blink at 1/3 + 0.125 x time / detection time.
    Seen(false);
    Frame(0.01f);
    Seen(true);
    Frame(0.25f);
    ZVBhv_CameraDetector::Draw(cam.headObject);
    Frame(0.25f);
    EXPECT_FLOAT_EQ(cam.head->GetDetectionTime(), 0.5f);
    // With 0.5 s of 0.75 s gathered, the timer is 0.3333 + 0.125 x 0.6667 = 0.4167, so the blink
    // slows as detection goes on and then drops to 0.125 in the alarm.
    EXPECT_FLOAT_EQ(cam.head->GetBlinkTimer(), 1.0f / 3.0f + 0.125f * 0.5f / 0.75f);
}

TEST_F(CameraTest, TheIdleBlinkAndBeepRunOnTheirTimersInUndrawnFrames) {
    Camera cam = Watch();
    const RecordingGlow* glow = static_cast<RecordingGlow*>(cam.head->GetGlow());
    // The first toggle after 1/3 s, then every 1/3 s; the glow follows the blink state.
    int toggles = 0;
    uint32_t last = cam.head->GetCamFlags() & CAMDET_GLOWON;
    // The sounds already recorded are counted first, so only those of the following 40 frames are
    // tested.
    const size_t beeps = aud_.cakePlays.size();
    for (int f = 1; f <= 40; ++f) {
        Frame(0.0625f);
        const uint32_t now = cam.head->GetCamFlags() & CAMDET_GLOWON;
        if (now != last) {
            ++toggles;
            // Five steps give 0.3125, short of 1/3, and six give 0.375. The timer restarts at a
            // full 1/3 without carrying the excess over; if it did, the second toggle would come
            // at frame 11 instead of 12.
            EXPECT_EQ(f % 6, 0) << f; // 6 x 0.0625 is the first step past 1/3
            EXPECT_EQ((glow->GlowFlags & GLOW_FLAG_ACTIVE) != 0, now != 0);
        }
        last = now;
    }
    // Toggles at frames 6, 12, 18, 24, 30 and 36; the next would be at 42, past the loop.
    EXPECT_EQ(toggles, 6);
    // The beep: the timer starts at 1 and plays once it is at or below 0, restarting at 1.
    ASSERT_EQ(aud_.cakePlays.size(), beeps + 2); // frames 17 and 34
    const AUD_CAKE_SOUND& rec = aud_.cakePlays.back();
    EXPECT_EQ(rec.sound.get(), ZVBhv_CameraDetector::pSnd.get());
    EXPECT_FLOAT_EQ(rec.outerRadius, 140.0f);
    EXPECT_EQ(rec.outerVolume, 0.0f);
    EXPECT_EQ(rec.innerRadius, 0.0f);
    EXPECT_FLOAT_EQ(rec.innerVolume, 0.75f);
    EXPECT_EQ(rec.param.a, 30.0f);
    EXPECT_EQ(rec.param.b, 35.0f);
    EXPECT_NE(rec.flags & 0x100000u, 0u);
    // This bit is clear because the camera has no sound object to follow; the start test, which
    // supplies one, expects it set.
    EXPECT_EQ(rec.flags & 0x80000u, 0u);
    EXPECT_FLOAT_EQ(rec.position.z, 0.0f);
    // The first argument equals the number of recorded sounds, which ties the last call to the
    // record checked above.
    EXPECT_EQ(aud_.calls.back(), fakeCall("QuickPlayPos", aud_.cakePlays.size(), 1));
}

TEST_F(CameraTest, AJamBlindsTheCameraUntilItRunsOut) {
    Camera cam = Watch();
    ZVBhv_Detector* d = cam.head->GetDetector();
    Seen(true);
    // After two frames of 0.1 s the jam still has 0.05 s left, so the detector must be off and no
    // sight time gathered, although the player stands in the cone.
    cam.head->Jamm(0.25f);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(d->GetDFlags() & DETECTOR_ACTIVE, 0u);
    EXPECT_EQ(cam.head->GetDetectionTime(), 0.0f);
    Frame(0.1f); // the jam runs out
    // The frame that ends the jam is followed by one more, because the detector is updated before
    // the head and needs a turn of its own once it is active again.
    Frame(0.1f);
    EXPECT_NE(d->GetDFlags() & DETECTOR_ACTIVE, 0u);
    EXPECT_GT(cam.head->GetDetectionTime(), 0.0f);
}

TEST_F(CameraTest, StartPlacesAFlatConeBehindTheHeadAndReadsItsSetup) {
    CameraPlan plan;
    plan.sound = true;
    plan.name = std::string(30, 'N'); // longer than the field
    Camera cam = Watch(plan);
    ZVBhv_Detector* d = cam.head->GetDetector();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetOwner(), cam.headObject);
    EXPECT_EQ(d->GetType(), ZVBHV_DETECTOR_TYPE(1));
    EXPECT_FLOAT_EQ(d->GetRadius(), 100.0f);
    // The detector takes the half angle: a cone of 90 degrees becomes 45 degrees, about 0.785
    // radians.
    EXPECT_FLOAT_EQ(d->GetAngle(), 45.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(d->GetUpperLimit(), 50.0f);
    EXPECT_FLOAT_EQ(d->GetLowerLimit(), 50.0f);
    EXPECT_EQ(d->GetDFlags() & DETECTOR_3D, 0u);
    const uint8_t* t = d->GetThresholds();
    EXPECT_EQ(t[DETECTOR_VISIBILITY], 255);
    EXPECT_EQ(t[DETECTOR_SOUND], 0);
    EXPECT_EQ(t[DETECTOR_HEAT], 255);
    EXPECT_EQ(t[DETECTOR_VELOCITY], 255);
    MTH_VECTOR3 at;
    // With the head at (0, 0, 20), the detector's origin lies 9 units along -y and 2 below the
    // head. Its height of 18 is also the middle of the band in which the level map shows the
    // camera.
    d->VtGetPosition(&at);
    EXPECT_NEAR(at.y, -9.0f, 1e-5f);
    EXPECT_NEAR(at.z, 18.0f, 1e-5f);
    // The glow at the node, the targettable bit, the interference, the name cut to 19.
    ASSERT_EQ(glows_.asked.size(), 1u);
    EXPECT_NEAR(glows_.asked[0].second.y, -1.0f, 1e-5f);
    EXPECT_NEAR(glows_.asked[0].second.z, 19.0f, 1e-5f);
    EXPECT_TRUE(cam.head->IsTargettable(nullptr));
    EXPECT_EQ(cam.head->GetInterference().Strength, 7.0f);
    EXPECT_EQ(cam.head->GetInterference().pOwner.get(), cam.headObject);
    EXPECT_EQ(cam.head->GetInterference().Glow, 1u);
    // A name of 30 characters keeps its first 19. It is part of the head's setup but is read
    // through the body.
    EXPECT_EQ(std::string(cam.body->GetCameraName()), std::string(19, 'N'));
    EXPECT_EQ(cam.head->GetSoundObject(), cam.soundObject);
    EXPECT_EQ(cam.head->GetThreshold(), 0.75f);
    // The beep follows the sound object.
    cam.head->PlaySound(1.0f, 0);
    EXPECT_EQ(aud_.cakePlays.back().follow.get(), cam.soundObject);
    EXPECT_NE(aud_.cakePlays.back().flags & 0x80000u, 0u);
    // A chunk the head does not know is passed over whole: the name after it is still read.
    ChunkBuilder stray;
    // The name chunk holds just the four letters, with no terminator counted in its length, yet
    // the name must end after them and leave nothing of the 19 letters loaded before.
    stray.slaveOf(9, 7u).slave(5, "HALL", 4);
    LoadSetup(cam.headObject, ZVBhv_CameraDetector::UCID, stray.bytes());
    EXPECT_EQ(std::string(cam.body->GetCameraName()), "HALL");
}

TEST_F(CameraTest, MissingConeChunksAreZeroAndADummyHeadHasNoDetectorGlowOrBeep) {
    TraceRecorder trace;
    CameraPlan plan;
    plan.cone = false;
    plan.name = "";
    Camera cam = Watch(plan);
    EXPECT_EQ(trace.count("lacks cone setup"), 1);
    EXPECT_EQ(cam.head->GetRange(), 0.0f);
    EXPECT_EQ(cam.head->GetConeAngle(), 0.0f);
    EXPECT_EQ(cam.body->GetCameraName(), nullptr);
    // The player stands where a normal camera would see it, and 2 s is far more than the detection
    // time. With a range and angle of zero nothing is detected, so the output stays untouched.
    Seen(true);
    Frame(1.0f);
    Frame(1.0f);
    EXPECT_EQ(cam.output->actions, 0);
    ClearLevel();

    CameraPlan dummy;
    dummy.headFlags = CAMDET_DUMMY;
    Camera d = MakeCamera(dummy);
    const size_t glows = glows_.asked.size();
    // Started by hand instead of through Watch, since no player is needed. The body comes before
    // the head, because a head already started when its body starts is not linked to it. Adding
    // them to the list lets Frame update them.
    for (sQENOBJECT* o :
         {d.supportObject, d.body->GetObject(), d.output->GetObject(), d.headObject}) {
        Start(o);
        started_.push_back(o);
    }
    EXPECT_EQ(d.head->GetDetector(), nullptr);
    EXPECT_EQ(d.head->GetGlow(), nullptr);
    EXPECT_EQ(glows_.asked.size(), glows);
    const size_t plays = aud_.cakePlays.size();
    // A direct request is ignored as well, and ten frames of 0.5 s cover five idle beep periods
    // without a sound.
    d.head->PlaySound(1.0f, 0);
    for (int i = 0; i < 10; ++i) {
        Frame(0.5f);
    }
    EXPECT_EQ(aud_.cakePlays.size(), plays);
    // It tilts with the support, forwards shots and breaks.
    d.support->Tilt = 12.0f;
    Frame(0.1f);
    EXPECT_EQ(d.head->GetTilt(), 12.0f);
    // The shot is given to the head, yet the body must count as shot too: the head passes it on
    // and breaks along with it.
    ZVBHV_SHOOT s = Shot();
    d.head->OnShoot(&s);
    EXPECT_TRUE(d.body->IsShot());
    EXPECT_NE(d.head->GetCamFlags() & CAMDET_DESTROYED, 0u);
}

TEST_F(CameraTest, AShotDestroysTheHeadWhichSparksSmokesDroopsAndDies) {
    Camera cam = Watch();
    const int smoke = Count(PART_SMOKE);
    ZVBHV_SHOOT s = Shot();
    EXPECT_EQ(cam.head->OnShoot(&s), 1);
    const uint32_t f = cam.head->GetCamFlags();
    EXPECT_EQ(f & (CAMDET_DESTROYED | CAMDET_SPARKS), CAMDET_DESTROYED | CAMDET_SPARKS);
    EXPECT_FALSE(cam.head->GetDetector()->IsActive());
    EXPECT_EQ(cam.head->GetGlow()->GlowFlags & GLOW_FLAG_ACTIVE, 0u);
    EXPECT_FALSE(cam.head->IsTargettable(nullptr));
    EXPECT_EQ(cam.head->GetWreckIntensity(), 1.0f);
    // The same 1/15 s is the length of the countdown between smoke puffs checked further down.
    EXPECT_FLOAT_EQ(cam.head->GetDetectionTime(), 1.0f / 15.0f);
    const AUD_CAKE_SOUND& boom = aud_.cakePlays.back();
    EXPECT_EQ(boom.sound.get(), ZVBhv_CameraDetector::pSndDestroy.get());
    EXPECT_EQ(boom.outerRadius, 300.0f);
    EXPECT_EQ(boom.innerRadius, 0.0f);
    EXPECT_FLOAT_EQ(boom.innerVolume, 0.8f);
    EXPECT_EQ(boom.follow.get(), nullptr);
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(cam.headObject->pTypeData);
    // Model 1 replaces the intact one, and the mask 2 has only the bit of model 1 set (1 << 1).
    EXPECT_EQ(mesh->ActiveModel, 1);
    EXPECT_EQ(mesh->ModelMask, 2u);
    EXPECT_EQ(Count(PART_SMOKE), smoke + 5);
    for (const ParticleCopy& p : ParticleProbe::All()) {
        if (p->Kind == PART_SMOKE) {
            EXPECT_EQ(p->ColourA, 0x606060A0u);
            EXPECT_EQ(p->EndSize, 8.0f);
        }
    }
    // Once destroyed, the head refuses being switched on, off or over, and answers 0 for not
    // handled.
    EXPECT_EQ(cam.head->OnActivate(), 0);
    EXPECT_EQ(cam.head->OnDeactivate(), 0);
    EXPECT_EQ(cam.head->OnAction(), 0);

    // Spark phase: the intensity falls by 2 a second, then restarts at 1.
    Frame(0.125f);
    EXPECT_FLOAT_EQ(cam.head->GetWreckIntensity(), 0.75f);
    // Three more steps make 0.5 s, and 1 - 2 x 0.5 = 0 ends the sparks. The intensity is then used
    // afresh for the smoke.
    for (int i = 0; i < 3; ++i) {
        Frame(0.125f);
    }
    EXPECT_EQ(cam.head->GetCamFlags() & CAMDET_SPARKS, 0u);
    EXPECT_EQ(cam.head->GetWreckIntensity(), 1.0f);
    // Smoke phase: the tilt rises to 30; two puffs whenever the 1/15 s countdown has run out.
    std::vector<int> puffs;
    for (int i = 0; i < 10; ++i) {
        // Read before the second smoke frame, so exactly one has passed: 30 x 0.125 = 3.75
        // degrees. Eight frames reach 30 and the last two show that the tilt stops there.
        if (i == 1) {
            EXPECT_FLOAT_EQ(cam.head->GetTilt(), 30.0f * 0.125f);
        }
        const int before = Count(PART_SMOKE);
        Frame(0.125f);
        puffs.push_back(Count(PART_SMOKE) - before);
    }
    // One step of 0.125 s is longer than the countdown of 1/15 s, yet puffs come only in alternate
    // frames: one frame runs the countdown below zero, and the next emits and restarts it without
    // counting down itself.
    EXPECT_EQ(puffs, (std::vector<int>{0, 2, 0, 2, 0, 2, 0, 2, 0, 2}));
    EXPECT_EQ(cam.head->GetTilt(), 30.0f);
    EXPECT_EQ(cam.head->GetCamFlags() & CAMDET_DEAD, 0u);
    // The head hangs 30 degrees down, not spinning further.
    const sMTHMATRIX43& m = cam.headObject->pVTable->GetXFormPtr(cam.headObject)->Ref;
    // (the rotation takes its sine from the table, to 2 pi / 1024)
    EXPECT_NEAR(m.m[1][2], std::sin(30.0f * 0.017453292f), 3e-3f);
    // Intensity 1 - 0.05 x 18.6 = 0.07: still burning, but its alpha truncates to 0 next frame.
    Frame(18.6f);
    EXPECT_EQ(cam.head->GetCamFlags() & CAMDET_DEAD, 0u);
    Frame(0.001f);
    EXPECT_NE(cam.head->GetCamFlags() & CAMDET_DEAD, 0u);
    // Copied out of the live matrix to be compared after the next frame. The exact comparison
    // shows that a dead head's rotation is no longer touched.
    const float tilt = m.m[1][2];
    Frame(0.1f);
    EXPECT_EQ(m.m[1][2], tilt);
}

TEST_F(CameraTest, AHeadWithoutABodyOnlySparks) {
    CameraPlan plan;
    plan.body = false;
    Camera lone = Watch(plan);
    const int sparks = Count(PART_SPARK);
    ZVBHV_SHOOT s = Shot();
    // The burst's size is random and a low draw could give no spark at all, so the draw is forced
    // high immediately before the shot.
    NextDrawHigh(); // the burst's count
    lone.head->OnShoot(&s);
    EXPECT_EQ(lone.head->GetCamFlags() & CAMDET_DESTROYED, 0u);
    EXPECT_GT(Count(PART_SPARK), sparks);
    EXPECT_FALSE(lone.head->IsTargettable(nullptr)); // nothing to destroy: not a target
}

TEST_F(CameraTest, LoadingADeadHeadAndAShotBodyLeavesAWreck) {
    Camera cam = Watch();
    IoExSaveLevelState();
    // The pointer is kept for the second save as well, which relies on that save writing to the
    // same buffer.
    uint32_t* words = reinterpret_cast<uint32_t*>(ZVBhv_IO::GetLevelStateBuffer());
    // The body's life (2.0) and the head's word (0), in the objects' order.
    const int life = words[0] == Bits(2.0f) ? 0 : 1;
    ASSERT_EQ(words[life], Bits(2.0f));
    ASSERT_EQ(words[1 - life], 0u);
    words[life] = Bits(0.0f);
    // The extra bits must not reach the head's flags. The destroyed state checked below follows
    // from the dead bit, not from the destroyed bit stored here.
    words[1 - life] = CAMDET_DEAD | CAMDET_DESTROYED | 0x1234; // only the dead bit counts
    IoExLoadLevelState();
    EXPECT_TRUE(cam.body->IsShot());
    EXPECT_EQ(bhvnCameraIsShot(cam.body->GetObject()), 1);
    // Loading a shot body switches its support off, just as the shot itself would have done.
    EXPECT_EQ(cam.support->events, std::vector<std::string>{"off"});
    const uint32_t f = cam.head->GetCamFlags();
    EXPECT_NE(f & CAMDET_DEAD, 0u);
    EXPECT_NE(f & CAMDET_DESTROYED, 0u);
    EXPECT_EQ(cam.head->GetTilt(), 30.0f);
    EXPECT_FALSE(cam.head->GetDetector()->IsActive());
    EXPECT_EQ(cam.head->OnAction(), 0);
    EXPECT_EQ(cam.body->OnAction(), 0);
    Frame(0.5f);
    const sMTHMATRIX43& m = cam.headObject->pVTable->GetXFormPtr(cam.headObject)->Ref;
    // The sine of 30 degrees again: the head takes its final tilt at once, without passing through
    // the spark and smoke phases.
    EXPECT_NEAR(m.m[1][2], 0.5f, 3e-3f);
    // Saved again: the dead bit alone.
    IoExSaveLevelState();
    EXPECT_EQ(words[1 - life], CAMDET_DEAD);
    EXPECT_EQ(words[life], Bits(0.0f));
}

TEST_F(CameraTest, TheBodyIsDestroyedByTheFirstShotUnlessItsForceFieldAbsorbsIt) {
    for (uint32_t type : {0u, 3u, 8u}) {
        Camera cam = Watch();
        ZVBHV_SHOOT s = Shot();
        s.ShootType = type;
        // Far below the body's life of 2.0, so the life of 0 shows that a single hit of each of
        // these types destroys it whatever its damage.
        s.Damage = 0.01f;
        EXPECT_TRUE(cam.body->IsTargettable(nullptr));
        EXPECT_EQ(cam.body->OnShoot(&s), 1);
        EXPECT_TRUE(cam.body->IsShot());
        EXPECT_EQ(cam.body->GetLife(), 0.0f);
        EXPECT_EQ(cam.support->events, std::vector<std::string>{"off"});
        EXPECT_EQ(cam.support->senders, std::vector<sQENOBJECT*>{cam.body->GetObject()});
        EXPECT_EQ(cam.body->OnActivate(), 0);
        ClearLevel();
    }
    CameraPlan plan;
    plan.bodyFlags = CAMBODY_FORCEFIELD;
    Camera ff = Watch(plan);
    EXPECT_FALSE(ff.body->IsTargettable(nullptr));
    EXPECT_FALSE(ff.head->IsTargettable(nullptr));
    // At height 6, so raised by 14 it is at 20, which is 2 above the impact at 18. This gives the
    // (0, -99, 2) used below.
    sQENOBJECT* shooter = Object(1, {0, -100, 6});
    // The second round hits a field that is partly used up, so its checks show that the time,
    // alpha and phase all start over.
    for (int shot = 0; shot < 2; ++shot) {
        const size_t before = ParticleProbe::All().size();
        ZVBHV_SHOOT s = Shot(shooter);
        EXPECT_EQ(ff.head->OnShoot(&s), 1);
        EXPECT_FALSE(ff.body->IsShot());
        EXPECT_EQ(ff.head->GetCamFlags() & CAMDET_DESTROYED, 0u);
        EXPECT_TRUE(ff.body->IsForceFieldOn());
        EXPECT_EQ(ff.body->GetForceFieldTime(), 1.5f);
        EXPECT_EQ(ff.body->GetInnerColour(), 0x0000FFFFu);
        EXPECT_EQ(ff.body->GetRipplePhase(), 0.0f);
        // The ripple axis from the centre (4.2 below the body) to the impact.
        const MTH_VECTOR3 axis = ff.body->GetRippleAxis();
        // From the centre at (0, 0, 15.8) to the impact at (0, -1, 18) is (0, -1, 2.2), of length
        // about 2.417. Normalised, the axis is about (0, -0.414, 0.910).
        const float k = 1.0f / std::sqrt(1.0f + 2.2f * 2.2f);
        EXPECT_NEAR(axis.y, -k, 1e-5f);
        EXPECT_NEAR(axis.z, 2.2f * k, 1e-5f);
        // Newest first: the second smoke, the first, the ripple; then the head's sparks.
        auto all = ParticleProbe::All();
        ASSERT_GE(all.size(), before + 3);
        const ParticleCopy* ripple = nullptr;
        std::vector<const ParticleCopy*> smokes;
        for (const ParticleCopy& p : all) {
            if (p->Kind == PART_BULLETRIPPLE && !ripple) {
                ripple = &p;
            } else if (p->Kind == PART_SMOKE && smokes.size() < 2) {
                smokes.push_back(&p);
            }
        }
        ASSERT_NE(ripple, nullptr);
        // n from the impact to the shooter raised by 14: (0, -99, 2), normalised.
        const float nk = 1.0f / std::sqrt(99.0f * 99.0f + 4.0f);
        EXPECT_NEAR((*ripple)->Position.y, -1.0f - 4.25f * 99.0f * nk, 1e-4f);
        EXPECT_NEAR((*ripple)->Position.z, 18.0f + 4.25f * 2.0f * nk, 1e-4f);
        EXPECT_EQ((*ripple)->Lifetime, 0.5f);
        EXPECT_EQ((*ripple)->ColourA, 0x0000FFFFu);
        EXPECT_EQ((*ripple)->ColourB, 0x0000FF40u);
        ASSERT_EQ(smokes.size(), 2u);
        EXPECT_FLOAT_EQ((*smokes[0])->Lifetime, 0.7f);
        EXPECT_EQ((*smokes[0])->ColourA, 0x0040FFD0u);
        EXPECT_EQ((*smokes[0])->StartSize, 3.0f);
        EXPECT_EQ((*smokes[0])->EndSize, 7.5f);
        EXPECT_FLOAT_EQ((*smokes[1])->Lifetime, 1.9f);
        EXPECT_EQ((*smokes[1])->ColourA, 0x0000FF40u);
        EXPECT_EQ((*smokes[1])->StartSize, 8.5f);
        EXPECT_NEAR((*smokes[1])->Position.z, 15.8f, 1e-5f);
        // Part of the ripple runs before the next shot restarts it at full alpha.
        Frame(0.5f);
        // A third of the 1.5 s takes a third of 255, which is 85. The alpha is the lowest byte of
        // the packed colour, so the subtraction leaves the blue above it alone.
        EXPECT_EQ(ff.body->GetInnerColour(), 0x0000FFFFu - 85u);
        EXPECT_FLOAT_EQ(ff.body->GetForceFieldTime(), 1.0f);
    }
    // A shot without a shooter faces where it came from; without a direction, the surface.
    struct NoShooter {
        MTH_VECTOR3 direction, normal, n;
    } cases[] = {
        {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
    };
    for (const NoShooter& c : cases) {
        ZVBHV_SHOOT s = Shot();
        s.Direction = c.direction;
        s.Normal = c.normal;
        // Asked directly, a body with its field answers 0, where an unprotected one answers 1. The
        // head's own answer to the same shot is 1.
        EXPECT_EQ(ff.body->OnShoot(&s), 0);
        const ParticleCopy* ripple = nullptr;
        const auto all = ParticleProbe::All();
        for (const ParticleCopy& p : all) {
            if (p->Kind == PART_BULLETRIPPLE) {
                ripple = &p;
                break;
            }
        }
        ASSERT_NE(ripple, nullptr);
        EXPECT_NEAR((*ripple)->Position.x, 4.25f * c.n.x, 1e-5f);
        EXPECT_NEAR((*ripple)->Position.y, -1.0f + 4.25f * c.n.y, 1e-5f);
        EXPECT_NEAR((*ripple)->Position.z, 18.0f + 4.25f * c.n.z, 1e-5f);
    }
}

TEST_F(CameraTest, TheForceFieldRunsOutAndDrawsTwoRingsOfTwentyQuads) {
    CameraPlan plan;
    plan.bodyFlags = CAMBODY_FORCEFIELD;
    // The two rings' maps already in slots of their own.
    std::strcpy(qenEngine->MapSlotNames[11], "fx_beam02");
    std::strcpy(qenEngine->MapSlotNames[12], "fx_laserwall");
    Camera cam = Watch(plan);
    ZVBHV_SHOOT s = Shot();
    cam.body->OnShoot(&s);
    cam.body->UpdateForceField(0.25f);
    // 10 x 0.25 = 2.5, and the wrap takes off 1 a single time, so the value may stay above 1.
    EXPECT_FLOAT_EQ(cam.body->GetRippleScroll(), 1.5f); // 10 x dt passes 1 once: -1
    EXPECT_FLOAT_EQ(cam.body->GetWallScroll(), 0.25f);
    // 255 x 0.25 / 1.5 = 42.5. The loss is truncated to 42 before it is subtracted, which leaves
    // 213.
    EXPECT_EQ(cam.body->GetInnerColour() & 0xffu, 255u - 42u);
    EXPECT_FLOAT_EQ(cam.body->GetRipplePhase(), 0.25f * 5.6666667f);
    // Anything recorded earlier is dropped, so that indices 0 to 19 are the ripple ring and 20 to
    // 39 the wall ring.
    gfx_.alphaFaces.clear();
    gfx_.alphaFaceArgs.clear();
    ZVBhv_CameraType01::Draw(cam.body->GetObject());
    ASSERT_EQ(gfx_.alphaFaces.size(), 40u);
    const float t = cam.body->GetRipplePhase();
    // The phase is 1.4167 here, and 1.4167 x 0.3696 is a sixth of pi, so the radius is 4.25 x 0.5
    // = 2.125. Over the 1.5 s the phase runs to 8.5, twice 4.25, so the ring grows from nothing to
    // 4.25 at half time and shrinks again.
    const float r1 = 4.25f * std::sin(t * 0.36959913f);
    const float r2 = 4.25f * std::sin((t + 1.5f) * 0.36959913f);
    // Wall ring, quad 5: vertex 2 at (R sin a', R cos a', -1.5) about the body lowered by 0.8.
    const auto& wall = gfx_.alphaFaces[25];
    // A quad spans 18 degrees. Quad 5 ends where quad 6 begins, at 6 x 18 = 108 degrees, and
    // vertex 2 lies on that far edge.
    const float a = 6 * 0.31415927f;
    EXPECT_NEAR(wall[2].x, 3.5f * std::sin(a), 1e-4f);
    EXPECT_NEAR(wall[2].y, 3.5f * std::cos(a), 1e-4f);
    EXPECT_NEAR(wall[2].z, 20.0f - 0.8f - 1.5f, 1e-4f);
    EXPECT_FLOAT_EQ(wall[2].u, 1.0f);
    EXPECT_FLOAT_EQ(wall[2].v, 0.75f);
    EXPECT_EQ(wall[0].A, uint8_t(cam.body->GetInnerColour()));
    EXPECT_EQ(wall[2].A, 0u); // the outer edge in the outer colour
    EXPECT_EQ(wall[3].A, 0u);
    EXPECT_EQ(wall[3].B, 0xFFu);
    EXPECT_EQ(gfx_.alphaFaceArgs[25].flags, 64);
    EXPECT_EQ(gfx_.alphaFaceArgs[25].slot, 12);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, 11);
    // Ripple ring, quad 0: the inner radius about the travelling centre.
    const auto& ripple = gfx_.alphaFaces[0];
    const MTH_VECTOR3 axis = cam.body->GetRippleAxis();
    // The centre moves along the axis from 4.25 on the impact's side to 4.25 on the other. At this
    // phase it is 4.25 - 1.4167 = 2.8333 from the middle, which is at height 15.8.
    const MTH_VECTOR3 centre{axis.x * (4.25f - t), axis.y * (4.25f - t),
                             15.8f + axis.z * (4.25f - t)};
    const float d0 =
        std::hypot(ripple[0].x - centre.x, ripple[0].y - centre.y, ripple[0].z - centre.z);
    EXPECT_NEAR(d0, std::fabs(r1), 1e-4f);
    EXPECT_FLOAT_EQ(ripple[1].u, 1.0f - cam.body->GetRippleScroll());
    EXPECT_GT(r2, 0.0f);
    // Out of time, the field goes off.
    Frame(1.5f);
    EXPECT_FALSE(cam.body->IsForceFieldOn());
    gfx_.alphaFaces.clear();
    ZVBhv_CameraType01::Draw(cam.body->GetObject());
    EXPECT_TRUE(gfx_.alphaFaces.empty());
}

TEST_F(CameraTest, TheSupportTracksWhatTheHeadHoldsAndTiltsTheHead) {
    struct Case {
        float factor;
        bool seen;
        float speed;
        uint8_t tracking;
    } cases[] = {{0.5f, true, 3.0f, 1}, {0.0f, true, 0.0f, 1}, {0.5f, false, 6.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " " << c.seen);
        CameraPlan plan;
        plan.trackFactor = c.factor;
        Camera cam = MakeCamera(plan);
        // Set between making and starting the camera, which is why Watch is not used here. This is
        // the speed that must return when the player is lost.
        cam.support->RotationSpeed = 6.0f;
        StartAll();
        started_.insert(started_.begin(), cam.head->GetDetector()->GetObject());
        MTH_VECTOR3 at{0, c.seen ? -40.0f : 300.0f, 18};
        ZVBhv_Entity* e = zvbuSpawnEntity(nullptr, ZVBHV_ENTITY_PLAYER, &at, 0, 255, 0, 0, 0, 1, 2);
        started_.insert(started_.begin(), e->GetObject());
        cam.support->Tilt = 10.0f;
        cam.support->Turn = 4.0f;
        Frame(0.1f);
        Frame(0.1f);
        EXPECT_EQ(cam.support->Tracking, c.tracking);
        EXPECT_EQ(cam.support->RotationSpeed, c.speed);
        if (c.seen) {
            EXPECT_NEAR(cam.support->TargetPosition.y, -40.0f, 1e-4f);
        }
        EXPECT_EQ(cam.head->GetTilt(), 10.0f);
        EXPECT_EQ(cam.head->GetTurn(), 4.0f);
        if (c.seen) {
            // Lost again: the support turns at its own speed, no longer tracking.
            e->GetObject()->pVTable->GetXFormPtr(e->GetObject())->Ref.m[3][1] = 300.0f;
            Frame(0.1f);
            Frame(0.1f);
            EXPECT_EQ(cam.support->Tracking, 0);
            EXPECT_EQ(cam.support->RotationSpeed, 6.0f);
        }
        // The head hangs from the support.
        EXPECT_EQ(cam.head->GetParent(), cam.supportObject);
        // Switched off through the body: support and head told, in that order.
        EXPECT_EQ(cam.body->OnAction(), 1);
        EXPECT_EQ(cam.body->GetStatus(), 2);
        EXPECT_EQ(cam.support->events, std::vector<std::string>{"off"});
        EXPECT_FALSE(cam.head->IsActive());
        EXPECT_EQ(cam.body->OnAction(), 1);
        EXPECT_EQ(cam.body->GetStatus(), 1);
        EXPECT_TRUE(cam.head->IsActive());
        // A script's switch is answered as handled.
        EXPECT_EQ(qenEV_Send(cam.body->GetObject(), QEN_EVENT_ACTIVATE, nullptr, 0, 0), 1);
        ClearLevel();
    }
}

TEST_F(CameraTest, WithoutItsSupportOrHeadTheBodyTracesAndSkipsWhatNeedsThem) {
    for (auto kind : {CameraPlan::NONE, CameraPlan::WRONG_CLASS}) {
        // Created before Watch, since the message is traced while the camera starts. A new
        // recorder for each kind keeps the counts separate.
        TraceRecorder trace;
        CameraPlan plan;
        plan.support = kind;
        Camera cam = Watch(plan);
        EXPECT_EQ(trace.count("has no rotating support"), 1);
        EXPECT_EQ(cam.body->GetSupport(), nullptr);
        Seen(true);
        Frame(0.1f);
        EXPECT_EQ(cam.head->GetTilt(), 0.0f);
        ZVBHV_SHOOT s = Shot();
        // Breaking the body must work without a support to switch off.
        cam.head->OnShoot(&s);
        EXPECT_TRUE(cam.body->IsShot());
        ClearLevel();
    }
    TraceRecorder trace;
    CameraPlan headless;
    headless.head = false;
    Camera cam = Watch(headless);
    EXPECT_EQ(trace.count("has no camera head"), 1);
    Frame(0.1f);
    EXPECT_EQ(cam.body->GetCameraName(), nullptr);
    EXPECT_NE(cam.body->GetCameraObj(), nullptr); // placed by the body itself
    // A head already started when its body starts stays unlinked.
    Camera late = MakeCamera();
    // The head is deliberately started before its body. It still knows the body, but it is not
    // hung from the support, so its parent stays null.
    for (sQENOBJECT* o : {late.supportObject, late.headObject, late.body->GetObject()}) {
        Start(o);
        started_.push_back(o);
    }
    EXPECT_EQ(trace.count("stays unlinked"), 1);
    EXPECT_EQ(late.head->GetParent(), nullptr);
    EXPECT_EQ(late.head->GetBody(), late.body);
    // Bodies naming one another as support: a switch goes round once.
    ClearLevel();
    CameraPlan loop;
    loop.support = CameraPlan::NONE;
    loop.head = false;
    Camera a = MakeCamera(loop);
    Camera b = MakeCamera(loop);
    for (auto [from, to] : {std::pair{a.body, b.body}, std::pair{b.body, a.body}}) {
        ChunkBuilder setup;
        // Chunk 1 names the other body as support and chunk 2 names the body itself, which closes
        // the ring in both directions.
        setup.slaveOf(1, to->GetObject()->UID).slaveOf(2, from->GetObject()->UID);
        LoadSetup(from->GetObject(), ZVBhv_CameraType01::UCID, setup.bytes());
    }
    StartAll();
    // Each body passes the switch to its support, so without a stop the call would go back and
    // forth endlessly. Both must end up switched, and the toggle below must land on 1 rather than
    // flip twice.
    EXPECT_EQ(a.body->OnDeactivate(), 1);
    EXPECT_EQ(a.body->GetStatus(), 2);
    EXPECT_EQ(b.body->GetStatus(), 2);
    EXPECT_EQ(a.body->OnAction(), 1);
    EXPECT_EQ(a.body->GetStatus(), 1);
    // Its bound is its own then, not the other body's asked back.
    sQENOBJECT* ao = a.body->GetObject();
    EXPECT_EQ(ao->pVTable->GetBoundPtr(ao), &Bound(ao));
}

TEST_F(CameraTest, TheViewCameraLivesBetweenTheFirstGetAndTheReleaseAndFollowsTheHead) {
    Camera cam = Watch();
    EXPECT_EQ(cam.body->GetViewCamera(), nullptr);
    sQENOBJECT* view = cam.body->GetCameraObj();
    ASSERT_NE(view, nullptr);
    // Asking again returns the object already made instead of spawning a second one.
    EXPECT_EQ(cam.body->GetCameraObj(), view);
    auto* data = static_cast<sQENOBJ_CAMERA*>(view->pTypeData.get());
    EXPECT_FLOAT_EQ(data->Fov, 1.3f);
    EXPECT_EQ(data->Roll, 0.0f);
    EXPECT_EQ(data->NearPlane, 100.0f);
    EXPECT_EQ(data->FarPlane, 32768.0f);
    // Turned a quarter about z: the eye (0, -5, -10) goes to (5, 0, -10) about the head.
    sMTHXFORM* x = cam.headObject->pVTable->GetXFormPtr(cam.headObject);
    mthMat43_ComputeRotateZ(&x->Ref, 1.5707964f);
    // The head's height enters the expected values: 20 plus the eye's -10 gives 10 for both
    // points, so the view runs level along +x, from 5 to 10.
    x->Ref.m[3][2] = 20.0f;
    cam.body->UpdateCameraObj();
    EXPECT_NEAR(data->From.x, 5.0f, 1e-4f);
    EXPECT_NEAR(data->From.y, 0.0f, 1e-4f);
    EXPECT_NEAR(data->From.z, 10.0f, 1e-4f);
    EXPECT_NEAR(data->At.x, 10.0f, 1e-4f);
    EXPECT_NEAR(data->At.z, 10.0f, 1e-4f);
    cam.body->ReleaseCameraObj();
    EXPECT_EQ(cam.body->GetViewCamera(), nullptr);
    // The object is only queued for destruction, so its flags can still be read through the old
    // pointer.
    EXPECT_NE(view->Flags & QEN_OBFLAG_DESTROYQUEUED, 0u);
    // Releasing with no camera held must do nothing, and a later request must still create a new
    // one.
    cam.body->ReleaseCameraObj();
    sQENOBJECT* again = cam.body->GetCameraObj();
    ASSERT_NE(again, nullptr);
    // The level's end takes it too.
    qenEV_Send(cam.body->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    // The body has just been told that the game ended, so it is taken out of the list before the
    // fixture finishes with the objects still in it.
    started_.erase(std::find(started_.begin(), started_.end(), cam.body->GetObject()));
    EXPECT_EQ(cam.body->GetViewCamera(), nullptr);
}

TEST_F(CameraTest, TheMapShowsTheConeAndTheIconByStateAndNothingOutsideItsBand) {
    // The bytes within an entry are equal and differ between entries, so a vertex's red and green
    // are enough to tell which entry was used. Entry 0 is idle, 2 detecting, 4 alarm and 6 the
    // icon.
    uint32_t colours[7] = {0x11111111, 0x22222222, 0x33333333, 0x44444444,
                           0x55555555, 0x66666666, 0x77777777};
    ZVBhv_GameManager::DrawMapColor = colours;
    ZVBhv_GameManager::DrawMapSize = 7;
    CameraPlan plan;
    plan.manager = kManager;
    Camera cam = Watch(plan);
    ZVBhv_Detector* d = cam.head->GetDetector();
    Update(d->GetObject(), 1.0f);
    MapGfx gfx;
    ZVLevelMap map;
    WorldMapView view(map);
    // Clears the recorder before drawing, so after a call the recorded triangles, sprites and
    // calls belong to that one drawing. The colour and rotation checks below depend on this.
    auto drawn = [&](float height) {
        gfx.Clear();
        cam.head->DrawInMap(&map, height, 0.0f);
        return !gfx.calls().empty();
    };
    auto usesColour = [&](uint32_t c) {
        for (const auto& tri : gfx.triangles) {
            for (const sGFXVECTORex& v : tri) {
                if (v.R == uint8_t(c >> 24) && v.G == uint8_t(c >> 16)) {
                    return true;
                }
            }
        }
        return false;
    };
    // The detector is at 18 with limits of 50 up and down. A height of 68 is still drawn, while
    // 68.5 and -32.5 are outside.
    EXPECT_TRUE(drawn(18.0f + 50.0f));
    EXPECT_FALSE(drawn(18.0f + 50.5f));
    EXPECT_FALSE(drawn(18.0f - 50.5f));
    ASSERT_TRUE(drawn(18.0f));
    EXPECT_TRUE(usesColour(colours[0]));
    EXPECT_EQ(gfx.callsTo("Set2DColor").back(), fakeCall("Set2DColor", colours[6]));
    const sMTHMATRIX32 lookingY = gfx.sprites.back().rotation;
    Seen(true);
    Frame(0.25f);
    ASSERT_TRUE(drawn(18.0f));
    EXPECT_TRUE(usesColour(colours[2]));
    for (int i = 0; i < 4; ++i) {
        Frame(0.25f);
    }
    ASSERT_TRUE(drawn(18.0f));
    EXPECT_TRUE(usesColour(colours[4]));
    // The icon turns with the detector's third row; a vertical one points along x.
    sMTHXFORM* dx = d->VtGetXFormPtr();
    // With no horizontal part there is no heading to take, so a default is needed. The row (3, 0,
    // 1) set afterwards must give the same rotation, which also shows that its length does not
    // matter.
    dx->Ref.m[2][0] = 0.0f;
    dx->Ref.m[2][1] = 0.0f;
    dx->Ref.m[2][2] = 1.0f;
    ASSERT_TRUE(drawn(18.0f));
    const sMTHMATRIX32 vertical = gfx.sprites.back().rotation;
    dx->Ref.m[2][0] = 3.0f;
    ASSERT_TRUE(drawn(18.0f));
    const sMTHMATRIX32 alongX = gfx.sprites.back().rotation;
    EXPECT_EQ(std::memcmp(&vertical, &alongX, sizeof vertical), 0);
    EXPECT_NE(std::memcmp(&vertical, &lookingY, sizeof vertical), 0);
    // Jammed, switched off, destroyed, or without the colour table: nothing.
    cam.head->Jamm(1.0f);
    EXPECT_FALSE(drawn(18.0f));
    // A negative time ends the jam. Each condition is lifted before the next is tried, so each
    // check has a single cause for the empty map.
    cam.head->Jamm(-1.0f);
    cam.head->OnDeactivate();
    EXPECT_FALSE(drawn(18.0f));
    cam.head->OnActivate();
    ZVBhv_GameManager::DrawMapColor = nullptr;
    EXPECT_FALSE(drawn(18.0f));
    ZVBhv_GameManager::DrawMapColor = colours;
    ZVBHV_SHOOT s = Shot();
    cam.head->OnShoot(&s);
    EXPECT_FALSE(drawn(18.0f));
    // The static pointer outlives this test but the colour array is local, so it must be cleared
    // before the array goes out of scope.
    ZVBhv_GameManager::DrawMapColor = nullptr;
    ZVBhv_GameManager::DrawMapSize = 0;
}

TEST_F(CameraTest, NativesSetTheStaticsAndAskWhetherACameraWasShot) {
    Camera cam = Watch();
    // Created after the camera has started, so the count of three further down covers only the
    // three refused values.
    TraceRecorder trace;
    bhvnCameraDetectorSetDetectionTime(1.5f);
    bhvnCameraDetectorSetGlowColor(1, 2, 3);
    bhvnCameraDetectorSetGlowSize(9.0f);
    bhvnSMSetCameraLife(4.0f);
    bhvnSMSetCameraShootCoef(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(ZVBhv_CameraDetector::CameraDetectionTime, 1.5f);
    EXPECT_EQ(ZVBhv_CameraDetector::Green, 1u);
    EXPECT_EQ(ZVBhv_CameraDetector::Orange, 2u);
    EXPECT_EQ(ZVBhv_CameraDetector::Red, 3u);
    EXPECT_EQ(ZVBhv_CameraDetector::GlowSize, 9.0f);
    EXPECT_EQ(ZVBhv_CameraType01::m_StaticLife, 4.0f);
    EXPECT_EQ(ZVBhv_CameraType01::m_StaticCoefShootType[3], 0.4f);
    // Refused: nothing changes.
    bhvnCameraDetectorSetDetectionTime(NAN);
    bhvnCameraDetectorSetGlowSize(-1.0f);
    bhvnSMSetCameraLife(INFINITY);
    EXPECT_EQ(ZVBhv_CameraDetector::CameraDetectionTime, 1.5f);
    EXPECT_EQ(ZVBhv_CameraDetector::GlowSize, 9.0f);
    EXPECT_EQ(ZVBhv_CameraType01::m_StaticLife, 4.0f);
    EXPECT_EQ(trace.lines().size(), 3u);
    // The head takes the new values at its next start; a new head resets them.
    EXPECT_EQ(cam.head->GetThreshold(), 0.75f);
    EXPECT_EQ(bhvnCameraIsShot(cam.body->GetObject()), 0);
    ZVBHV_SHOOT s = Shot();
    cam.head->OnShoot(&s);
    EXPECT_EQ(bhvnCameraIsShot(cam.body->GetObject()), 1);
    // An object that is not a camera body answers 0, and so does null. Only one of these two calls
    // leaves a trace.
    EXPECT_EQ(bhvnCameraIsShot(cam.headObject), 0);
    EXPECT_EQ(bhvnCameraIsShot(nullptr), 0);
    EXPECT_EQ(trace.count("\"Bhl::Camera:IsShot\""), 1);
    // Making another camera is enough to bring back the default time and colours; it need not be
    // started.
    MakeCamera();
    EXPECT_EQ(ZVBhv_CameraDetector::CameraDetectionTime, 0.75f);
    EXPECT_EQ(ZVBhv_CameraDetector::Red, 0xFF0000FFu);
    // The coefficients are static, so they are set back to 1 by hand to keep this test's values
    // from reaching others.
    bhvnSMSetCameraShootCoef(1.0f, 1.0f, 1.0f, 1.0f);
}
