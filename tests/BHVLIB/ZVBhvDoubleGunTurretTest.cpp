#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvNativesDevices.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "support/BhvSetupBuilder.h"
#include "support/CameraRig.h"
#include "support/ParticleProbe.h"
#include "support/RandomState.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kManager = 80;
constexpr uint32_t kTurret = 90;
using T = ZVBhv_DoubleGunTurret;

// A manager whose level the test sets (when driven) and which counts the reports it gets.
class DrivenManager : public ZVBhv_SecurityManager {
public:
    explicit DrivenManager(sQENOBJECT* object) : ZVBhv_SecurityManager(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(DrivenManager)); }
    SECURITYMANAGER_ALERT_TYPE GetAlertLevel() override {
        return driven ? level : ZVBhv_SecurityManager::GetAlertLevel();
    }
    SECURITYMANAGER_ALERT_TYPE NotifyDetection(tSecurityManagerNg_Info* report) override {
        reports.push_back(*report);
        return ZVBhv_SecurityManager::NotifyDetection(report);
    }
    bool driven = false;
    SECURITYMANAGER_ALERT_TYPE level = SM_ALERT_NONE;
    std::vector<tSecurityManagerNg_Info> reports;
};

void* CreateDriven(sQENOBJECT* object) {
    return bhvCreate<DrivenManager>(object);
}
sQENZVCLASS DrivenManager::UCID =
    bhvMakeClass(BHVCLASS_SecurityManager, &ZVBhv_SecurityManager::UCID, CreateDriven, nullptr,
                 nullptr, 0xffffffff);

} // namespace

class TurretTest : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        mthInitializeModule();
        probe_.emplace();
        random_ = RandomState::Now();
    }
    void TearDown() override {
        random_.Restore();
        probe_.reset();
        CameraFixture::TearDown();
    }
    // A turret 40 above the floor of a level without world faces, its manager driven.
    T* Turret(bool withManager = true) {
        if (withManager) {
            manager_ = static_cast<DrivenManager*>(
                Make(kManager, DrivenManager::UCID, smSetup({}, 0, 0, {}), {}, nullptr, {}));
            manager_->driven = true;
        }
        T* t = MakeTurret(kTurret, withManager ? kManager : 0, {0, 0, 40});
        StartAll();
        return t;
    }
    void Level(SECURITYMANAGER_ALERT_TYPE level, const MTH_VECTOR3& at = {0, -50, 0}) {
        manager_->level = level;
        tSecurityManagerNg_Info info{};
        info.Level = level;
        info.Position = at;
        info.EntityType = 0;
        manager_->driven = false;
        if (level == SM_ALERT_HIGH) {
            manager_->NotifyDetection(&info);
            manager_->reports.clear();
        }
        manager_->driven = true;
    }
    // Frames of dt until the state is reached (at most n); answers the frames run.
    int RunUntil(T* t, T::eGUNSTATE state, float dt, int n = 2000) {
        int f = 0;
        while (t->GetState() != state && f < n) {
            Frame(dt);
            ++f;
        }
        return f;
    }
    FakeGfxContext gfx_;
    RecordingAudContext aud_;
    std::optional<ParticleProbe> probe_;
    RandomState random_{};
    DrivenManager* manager_ = nullptr;
};

TEST_F(TurretTest, StartSetsTheAimTheSoundsAndTheHeightAboveTheGround) {
    T* t = Turret();
    EXPECT_EQ(t->GetState(), T::GUN_IDLE);
    EXPECT_TRUE(t->IsActive());
    EXPECT_TRUE(t->IsGlowOn());
    const MTH_VECTOR3 aim = mth::normalise({10.0f, 0.1f, -0.1f});
    EXPECT_FLOAT_EQ(t->GetAim().x, aim.x);
    EXPECT_TRUE(t->LookAtFinished());
    // Nothing under the turret within 150: h is taken from the ray's end.
    EXPECT_EQ(t->GetHeight(), 75.0f);
    struct Row {
        int record;
        float volume, distance;
    } rows[] = {{T::REC_SHOOT, 1.0f, 200.0f},
                {T::REC_BEEP, 0.85f, 100.0f},
                {T::REC_MOVE, 0.8f, 150.0f},
                {T::REC_FIZZ, 1.0f, 150.0f}};
    for (const Row& r : rows) {
        const AUD_CAKE_SOUND& rec = t->GetRecord(r.record);
        EXPECT_FLOAT_EQ(rec.volume, r.volume) << r.record;
        EXPECT_EQ(rec.outerRadius, r.distance) << r.record;
        EXPECT_EQ(rec.param.a, 75.0f);
        EXPECT_EQ(rec.param.b, 85.0f);
        EXPECT_EQ(rec.position.z, 40.0f - 75.0f);
        EXPECT_EQ(rec.flags & 0x180000u, 0x180000u);
        EXPECT_EQ(rec.follow.get(), nullptr);
    }
    // The firing loop runs from the start, silent.
    ASSERT_NE(t->GetShootLoop(), 0u);
    EXPECT_EQ(aud_.volume[t->GetShootLoop()], 0.0f);
    // Idle, the eye toggles once its timer passes 0.5 s, beeping (the 0.85 record) as it comes
    // on.
    Level(SM_ALERT_NONE);
    auto beeps = [&] {
        return std::count_if(aud_.cakePlays.begin(), aud_.cakePlays.end(),
                             [](const AUD_CAKE_SOUND& r) { return r.volume == 0.85f; });
    };
    Frame(0.25f);
    Frame(0.25f);
    EXPECT_TRUE(t->IsGlowOn());
    Frame(0.25f);
    EXPECT_FALSE(t->IsGlowOn());
    EXPECT_EQ(beeps(), 0);
    Frame(0.25f);
    Frame(0.25f);
    Frame(0.25f);
    EXPECT_TRUE(t->IsGlowOn());
    EXPECT_EQ(beeps(), 1);
    // Idle past its first second it scanned: 0.8 rad round about z, dipped to z -0.2.
    const MTH_VECTOR3 flat = mth::normalise({aim.x, aim.y, -0.2f});
    const MTH_VECTOR3 now = t->GetAim();
    EXPECT_TRUE(t->LookAtFinished());
    EXPECT_NEAR(now.z, flat.z, 1e-3f);
    const float turned = std::acos(
        mth::dot(mth::normalise({now.x, now.y, 0.0f}), mth::normalise({flat.x, flat.y, 0.0f})));
    EXPECT_NEAR(turned, 0.8f, 3e-3f);
}

TEST_F(TurretTest, TheGunStateFollowsTheLevel) {
    T* t = Turret();
    struct Step {
        SECURITYMANAGER_ALERT_TYPE level;
        float seconds; // run in frames of 0.125
        T::eGUNSTATE state;
    } steps[] = {
        {SM_ALERT_RAISED, 0.125f, T::GUN_SEARCHING},
        {SM_ALERT_HIGH, 0.125f, T::GUN_SPINUP},
        {SM_ALERT_HIGH, 1.875f, T::GUN_SPINUP},
        {SM_ALERT_HIGH, 0.125f, T::GUN_FIRING},
        {SM_ALERT_RAISED, 0.125f, T::GUN_SEARCHING},
        {SM_ALERT_HIGH, 0.125f, T::GUN_SPINUP},
        // The spin-up cut short above left 0.125 s on its timer: 2 s more finish it.
        {SM_ALERT_NONE, 0.125f, T::GUN_IDLE},
        {SM_ALERT_HIGH, 2.0f, T::GUN_FIRING},
        {SM_ALERT_HIGH, 8.0f, T::GUN_FIRING},
        {SM_ALERT_HIGH, 0.125f, T::GUN_COOLDOWN},
        {SM_ALERT_HIGH, 3.0f, T::GUN_COOLDOWN},
        {SM_ALERT_HIGH, 0.125f, T::GUN_FIRING},
        {SM_ALERT_NONE, 0.125f, T::GUN_IDLE},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        Level(s.level);
        for (int f = 0; f < int(s.seconds / 0.125f + 0.5f); ++f) {
            Frame(0.125f);
        }
        EXPECT_EQ(t->GetState(), s.state);
        // The eye: green idle and red cool-down blink with the glow; red while spinning up and
        // firing, amber while searching, always.
        const bool on = t->IsGlowOn() != 0;
        const uint32_t eye[6] = {0,           on ? 0x00FF00FFu : 0u, 0xFF0000FFu,
                                 0xFF0000FFu, on ? 0xFF0000FFu : 0u, 0xDD9920FFu};
        EXPECT_EQ(t->EyeColour(), eye[s.state]);
    }
}

TEST_F(TurretTest,
       FiringReleasesOneBulletPerFifteenthOfASecondFromAlternateMuzzlesForEightSeconds) {
    struct Case {
        float dt;
        size_t bullets; // frames of the burst: 8 / dt + 1; one bullet each 1/15 s passed
    } cases[] = {{1.0f / 64.0f, 102}, {1.0f / 16.0f, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        T* t = Turret();
        Level(SM_ALERT_HIGH, {0, -200, 40});
        RunUntil(t, T::GUN_FIRING, c.dt);
        bullets_.bullets.clear();
        const size_t fizz = aud_.cakePlays.size();
        const int frames = RunUntil(t, T::GUN_COOLDOWN, c.dt);
        EXPECT_EQ(frames, int(8.0f / c.dt) + 1);
        ASSERT_EQ(bullets_.bullets.size(), c.bullets);
        for (size_t i = 0; i < bullets_.bullets.size(); ++i) {
            const BulletShot& b = bullets_.bullets[i];
            EXPECT_EQ(b.shooter, t->GetObject());
            EXPECT_EQ(b.type, 3);
            EXPECT_FLOAT_EQ(b.power, 0.3f);
            EXPECT_EQ(b.speed, 3.0f);
            // Muzzles 2 apart either side of the barrel, in turn (the shake turns the turret
            // by up to 0.04 rad a frame); the spread stays within 0.1 rad.
            if (i > 0) {
                const float gap =
                    mth::length(mth::sub(b.position, bullets_.bullets[i - 1].position));
                EXPECT_NEAR(gap, 2.0f, 0.3f) << i;
            }
            if (i > 1) {
                const float same =
                    mth::length(mth::sub(b.position, bullets_.bullets[i - 2].position));
                EXPECT_LT(same, 0.3f) << i;
            }
            EXPECT_GT(mth::dot(b.direction, t->GetAim()), std::cos(0.1f) - 1e-4f) << i;
        }
        // The loop is silenced and the fizz plays when the burst ends.
        EXPECT_EQ(aud_.volume[t->GetShootLoop()], 0.0f);
        ASSERT_GT(aud_.cakePlays.size(), fizz);
        EXPECT_EQ(aud_.cakePlays.back().sound.get(), t->GetRecord(T::REC_FIZZ).sound.get());
        // Cool-down for 3 s, then fire again while the level holds.
        EXPECT_EQ(RunUntil(t, T::GUN_FIRING, c.dt), int(3.0f / c.dt) + 1);
        ClearLevel();
    }
}

TEST_F(TurretTest, LooksTakeTheirTimeAndAHalfTurnEndsOnItsTarget) {
    T* t = Turret();
    struct Case {
        MTH_VECTOR3 to;
        float duration;
        bool moveSound;
    } cases[] = {
        {{10.0f, 0.1f, -0.1f}, 0.3f, false}, // no turn
        {{-0.1f, 10.0f, 0.0f}, 0.2f, true},  // a right angle (near enough)
        {{-10.0f, -0.1f, 0.1f}, 0.1f, true}, // a half turn
    };
    const MTH_VECTOR3 start = t->GetAim();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const size_t plays = aud_.cakePlays.size();
        t->LookAt(c.to);
        EXPECT_NEAR(t->GetLookDuration(), c.duration, 2e-3f);
        EXPECT_EQ(aud_.cakePlays.size() > plays, c.moveSound);
        const MTH_VECTOR3 target = mth::normalise(c.to);
        for (int f = 0; f < 64 && !t->LookAtFinished(); ++f) {
            Level(SM_ALERT_NONE);
            t->OnDeactivate(); // nothing else turns it meanwhile
            t->OnActivate();
            Frame(c.duration / 8.0f);
            const MTH_VECTOR3 a = t->GetAim();
            ASSERT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z)) << f;
        }
        EXPECT_TRUE(t->LookAtFinished());
        EXPECT_NEAR(t->GetAim().x, target.x, 1e-4f);
        EXPECT_NEAR(t->GetAim().y, target.y, 1e-4f);
        EXPECT_NEAR(t->GetAim().z, target.z, 1e-4f);
        // Back to the start for the next case, at once.
        t->LookAt(start);
        for (int f = 0; f < 64 && !t->LookAtFinished(); ++f) {
            Frame(0.1f);
        }
    }
    // The exact half turn passes through the middle without losing its way.
    const MTH_VECTOR3 a = t->GetAim();
    t->LookAt(mth::scale(a, -1.0f));
    Frame(0.05f);
    EXPECT_FLOAT_EQ(t->GetLookParam(), 0.5f);
    EXPECT_TRUE(std::isfinite(t->GetAim().x));
    Frame(0.05f);
    EXPECT_NEAR(t->GetAim().x, -a.x, 1e-5f);
    // A look at no direction is not started.
    t->LookAt({0, 0, 0});
    EXPECT_TRUE(t->LookAtFinished());
}

TEST_F(TurretTest, TheTurretTurnsAboutZAndTheBarrelTiltsForItsAim) {
    T* t = Turret();
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(t->GetObject()->pTypeData);
    const int barrel = qenOB_DELMORMESH_GetNodeFromId(
        t->GetObject(), qenOB_DELMORMESH_NameToElementID("Cylinder01"));
    ASSERT_GE(barrel, 0);
    struct Case {
        MTH_VECTOR3 aim;
        float azimuth, tilt;
    } cases[] = {
        {{1, 0, 0}, 0.0f, 0.0f},
        {{0, 1, -1}, 1.5707964f, 0.7853982f},
        {{-1, 0, 1}, 3.1415927f, -0.7853982f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.azimuth);
        // One frame ends the look (no idle scan starts while it runs).
        t->LookAt(c.aim);
        Level(SM_ALERT_NONE);
        Frame(0.5f);
        ASSERT_TRUE(t->LookAtFinished());
        const sMTHMATRIX43& m = t->GetObject()->pVTable->GetXFormPtr(t->GetObject())->Ref;
        // Turned by azimuth + pi/2 about z, still at its place.
        sMTHMATRIX43 expect;
        mthMat43_ComputeRotateZ(&expect, c.azimuth + 1.5707964f);
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(m.m[r][k], expect.m[r][k], 1e-3f) << r << k;
            }
        }
        EXPECT_EQ(m.m[3][2], 40.0f);
        // The barrel's rotation about its z by pi - tilt (tilt 0 for a level aim).
        const sMTHQUAT q = static_cast<sDELMORNODEXFORM*>(mesh->pNodeXForms.get())[barrel].Rotation;
        const float half = (3.1415927f - c.tilt) / 2.0f;
        EXPECT_NEAR(std::fabs(q.z), std::sin(half), 2e-3f);
        EXPECT_NEAR(std::fabs(q.w), std::fabs(std::cos(half)), 2e-3f);
        EXPECT_EQ(mesh->MatricesDirty, 1u);
    }
}

TEST_F(TurretTest, APlayersShotProvokesFiveSecondsOfReportsThenAReset) {
    T* t = Turret();
    manager_->driven = false;
    sQENOBJECT* po = Object(1, {0, -60, 0});
    Attach<ZVBhv_Player>(po, ZVBhv_Player::UCID);
    ZVBHV_SHOOT blast{};
    blast.ShootType = 8;
    blast.pShooter = po;
    EXPECT_EQ(t->OnShoot(&blast), 1);
    EXPECT_FALSE(t->IsCustomActive());
    ZVBHV_SHOOT other{};
    other.pShooter = manager_->GetObject();
    t->OnShoot(&other);
    EXPECT_FALSE(t->IsCustomActive());
    ZVBHV_SHOOT shot{};
    shot.ShootType = 3;
    shot.pShooter = po;
    t->OnShoot(&shot);
    ASSERT_TRUE(t->IsCustomActive());
    EXPECT_TRUE(t->IsTargetPlayer());
    int frames = 0;
    while (t->IsCustomActive() && frames < 100) {
        Frame(0.25f);
        ++frames;
        if (t->IsCustomActive()) {
            EXPECT_EQ(manager_->GetAlertLevel(), SM_ALERT_HIGH);
        }
    }
    EXPECT_EQ(frames, 21); // twenty frames of reports, then the end
    ASSERT_EQ(manager_->reports.size(), 20u);
    const tSecurityManagerNg_Info& r = manager_->reports.back();
    EXPECT_EQ(r.Level, SM_ALERT_HIGH);
    EXPECT_EQ(r.Age, 0.0f);
    EXPECT_EQ(r.AlarmType, ZVBHV_ALARM_VISIBILITY);
    EXPECT_EQ(r.Position.y, 0.0f);
    EXPECT_EQ(r.pTarget.get(), t->GetObject());
    EXPECT_EQ(manager_->GetAlertLevel(), SM_ALERT_NONE); // reset
    // The turret aimed at the player, 12 above his feet.
    const MTH_VECTOR3 to = mth::normalise({0, -60, 12 - 40});
    EXPECT_NEAR(t->GetAim().y, to.y, 1e-3f);
    EXPECT_NEAR(t->GetAim().z, to.z, 1e-3f);
}

TEST_F(TurretTest, AWaitKeepsTheTurretIdleAndAVanishedTargetEndsTheShooting) {
    T* t = Turret();
    sQENOBJECT* target = Object(1, {0, -50, 0});
    target->UID = 77;
    Level(SM_ALERT_HIGH);
    bhvnDoubleGunTurretCustomShoot(t->GetObject(), target, 2.0f, 4.0f);
    EXPECT_FALSE(t->IsTargetPlayer());
    for (int f = 0; f < 16; ++f) {
        Frame(0.125f);
        EXPECT_EQ(t->GetState(), T::GUN_IDLE) << f;
    }
    Frame(0.125f);
    EXPECT_EQ(t->GetState(), T::GUN_SPINUP);
    EXPECT_EQ(manager_->reports.size(), 1u);
    // The target goes: the shooting ends as if its time were up.
    SetRunning(false);
    qenOB_Destroy(target);
    SetRunning(true);
    manager_->driven = false;
    Frame(0.125f);
    EXPECT_FALSE(t->IsCustomActive());
    EXPECT_EQ(manager_->reports.size(), 1u);
    EXPECT_EQ(manager_->GetAlertLevel(), SM_ALERT_NONE);
    // Times that are not numbers are refused.
    TraceRecorder trace;
    t->InitCustomShoot(t->GetObject(), NAN, 1.0f);
    EXPECT_FALSE(t->IsCustomActive());
    EXPECT_EQ(trace.count("custom shoot times"), 1);
    // The native wants a turret.
    bhvnDoubleGunTurretCustomShoot(manager_->GetObject(), t->GetObject(), 0.0f, 1.0f);
    EXPECT_EQ(trace.count("\"Bhv::DoubleGunTurretCustomShoot\""), 1);
}

TEST_F(TurretTest, WithoutAManagerCustomShootingRaisesNothing) {
    T* t = Turret(false);
    sQENOBJECT* target = Object(1, {0, -50, 0});
    target->UID = 78;
    t->InitCustomShoot(target, 0.0f, 0.5f);
    for (int f = 0; f < 5; ++f) {
        Frame(0.125f);
    }
    EXPECT_FALSE(t->IsCustomActive());
    EXPECT_EQ(t->GetState(), T::GUN_IDLE);
}

TEST_F(TurretTest, DeactivatedItRestsAndTheLevelStateKeepsTheActiveFlag) {
    T* t = Turret();
    Level(SM_ALERT_HIGH);
    RunUntil(t, T::GUN_SPINUP, 0.1f);
    qenEV_Send(t->GetObject(), QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
    EXPECT_FALSE(t->IsActive());
    EXPECT_EQ(t->GetState(), T::GUN_IDLE);
    EXPECT_EQ(t->EyeColour() != 0, true); // the colour by state; not drawn while inactive
    for (int f = 0; f < 10; ++f) {
        Frame(0.1f);
    }
    const MTH_VECTOR3 rest = mth::normalise({0.0f, 0.3f, -10.0f});
    EXPECT_NEAR(t->GetAim().y, rest.y, 1e-4f);
    EXPECT_NEAR(t->GetAim().z, rest.z, 1e-4f);
    EXPECT_EQ(t->GetState(), T::GUN_IDLE);
    gfx_.squares.clear();
    T::Draw(t->GetObject());
    EXPECT_TRUE(gfx_.squares.empty());
    IoExSaveLevelState();
    uint32_t* words = reinterpret_cast<uint32_t*>(ZVBhv_IO::GetLevelStateBuffer());
    EXPECT_EQ(words[0], 0u);
    t->OnActivate();
    IoExLoadLevelState();
    EXPECT_FALSE(t->IsActive());
    words[0] = 1;
    IoExLoadLevelState();
    EXPECT_TRUE(t->IsActive());
    // Drawn while active: the eye at its node in the state's colour.
    Level(SM_ALERT_RAISED);
    Frame(0.1f);
    sQENOBJECT* o = t->GetObject();
    o->pVTable->Draw(o); // as the scene draws it
    ASSERT_EQ(gfx_.squares.size(), 1u);
    EXPECT_EQ(gfx_.squares[0].colour, 0xDD9920FFu);
    EXPECT_EQ(gfx_.squares[0].size, 3.0f);
    EXPECT_EQ(gfx_.squares[0].region, 20);
}
