// Manning a mounted gun: the entry, stepping behind the gun turned to its axis, the sight view,
// hits while manning, giving the gun back, and a level whose pools leave no sight camera.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "BHVLIB/Player/PlayerPending.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "support/FakeGfxContext.h"
#include "support/MountedGunFakes.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kSightNode = 0x0629A79B;
constexpr MTH_VECTOR3 kGunAt{20, 30, 0};
// The gun's y axis: a quarter of the way round from +y, so no coordinate is trivial.
constexpr float kGunYaw = 0.7f;

// Each test puts a gun in the level, offers it through the HUD helper and the pending links,
// enters the state and steps it by hand. st().Update60() runs the gun state alone, while Frame()
// runs a whole game frame, which the tests about hits, aiming and a destroyed gun need.
class PlayerGunStateTest : public PlayerStatesTest {
protected:
    // The base set-up comes first because rec_ and p_ are used right after it. A life of 100 out
    // of 100 makes damage easy to read, since a shot's Damage is a share of it: 0.1 costs 10
    // points.
    void SetUp() override {
        PlayerStatesTest::SetUp();
        helperClass_ = fakeClassOf<FakeProp>(BHVCLASS_Helper);
        guns_.emplace(rec_);
        MakeIn();
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        p_->HitDelay = -1.0f;
    }
    // The HUD target and the pending links outlive the fixture, so they are cleared here; left
    // set, they would point the next test at a helper and a gun of this one. The base fixture goes
    // last because the recorder that guns_ was built on belongs to it.
    void TearDown() override {
        guns_.reset();
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        PlayerStatesTest::TearDown();
    }
    // Turning +y by yaw about z gives (-sin, cos, 0): yaw 0 is (0, 1, 0) and kGunYaw is about
    // (-0.644, 0.765, 0). Nine units behind the gun is then near (25.80, 23.12, 0).
    static MTH_VECTOR3 Axis(float yaw) { return {-std::sin(yaw), std::cos(yaw), 0.0f}; }
    // A gun model at `at` turned by `yaw` about z, its sight node above and behind its origin.
    sQENOBJECT* GunObject(const MTH_VECTOR3& at, float yaw, bool model = true,
                          uint32_t sightNode = kSightNode) {
        sQENOBJECT* o = Object(60, at, model ? QEN_OBJECT_DELMORMESH : QEN_OBJECT_XNODE);
        sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
        const MTH_VECTOR3 g = Axis(yaw);
        // Row 1 of the matrix is the y axis, the way the gun points, and row 0 is (cos, sin),
        // square to it. Both have unit length, so the gun is turned without being stretched.
        x->Ref.m[0][0] = g.y;
        x->Ref.m[0][1] = -g.x;
        x->Ref.m[1][0] = g.x;
        x->Ref.m[1][1] = g.y;
        if (model) {
            DelMorRig& rig = rigs_.emplace_back();
            const int n = rig.node(sightNode, -1, {0.5f, -2.0f, 6.0f});
            rig.model(0x90, n);
            rig.finish();
            rig.bindTo(static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData.get()));
        }
        return o;
    }
    RecordingMountedGun* Gun(const MTH_VECTOR3& at = kGunAt, float yaw = kGunYaw) {
        sQENOBJECT* o = GunObject(at, yaw);
        auto* g = Attach<RecordingMountedGun>(o, RecordingMountedGun::UCID);
        Start(o);
        return g;
    }
    // The HUD offers the action helper of an object.
    void Offer(sQENOBJECT* owner) {
        // A null owner still puts a helper on the HUD but leaves nothing behind it, which is the
        // last case of the entry test. The owner travels through the pending links, not through
        // the helper.
        FakeProp* helper = Attach<FakeProp>(Object(41, kGunAt), helperClass_);
        helper->cls = &helperClass_;
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = helper;
        plrPendingSetLinks(owner, nullptr, nullptr);
    }
    ZVBhv_PlayerState_FirstPersonGun& st() { return p_->StateFirstPersonGun; }
    void Face(float a) {
        // Outside free mode the angle handed to SetXYAngle is counted from the camera's, so that
        // part is taken off first: to face 0.7 with the camera at 0.5 it passes 0.2.
        // UpdateGeometry must follow, or plrForwardAxis would still give the old heading.
        const bool free = p_->StatusFlags & PLR_STATUS_FREEMODE;
        p_->SetXYAngle(free ? a : a - p_->Camera.XYAngle);
        p_->UpdateGeometry();
    }
    // Standing facing `facing`, a gun offered and asked for, then entered.
    RecordingMountedGun* Enter(float facing = 0.0f, RecordingMountedGun* g = nullptr) {
        // A caller that passes its own gun must have offered it already; otherwise a gun is made
        // and offered here. The conditions are asked explicitly because SetState enters the state
        // without them, as the test with no gun relies on.
        if (!g) {
            g = Gun();
            Offer(g->GetObject());
        }
        p_->SetState(&p_->StateStay, 1);
        Face(facing);
        p_->ControlFlags |= PLR_CONTROL_REQ_FIRSTPERSONGUN;
        EXPECT_EQ(st().CheckConditions(), 0);
        p_->SetState(&st(), 0);
        return g;
    }
    // Ticks until manning (at most n).
    int TicksToMan(int n = 200) {
        // Only the state is ticked, not the rest of the frame. The loop also ends when the state
        // is left or n runs out, so a caller that needs the gun manned must check Phase
        // afterwards.
        int i = 0;
        while (st().Phase == 0 && p_->GetCurrentState() == &st() && i < n) {
            st().Update60();
            ++i;
        }
        return i;
    }
    void Shoot(float damage) {
        // Clearing LastShot keeps the fields of an earlier shot out of this one. The pending bit
        // announces the hit, the negative delay lets it count at once, and resetting CondIsDead
        // drops an answer worked out before the shot.
        p_->LastShot = {};
        p_->LastShot.ShootType = 1;
        p_->LastShot.Damage = damage;
        p_->StatusFlags |= PLR_STATUS_SHOTPENDING;
        p_->HitDelay = -1.0f;
        p_->CondIsDead.Reset();
    }
    static void ExpectNear(const MTH_VECTOR3& a, const MTH_VECTOR3& b, float eps = 1e-4f) {
        EXPECT_NEAR(a.x, b.x, eps);
        EXPECT_NEAR(a.y, b.y, eps);
        EXPECT_NEAR(a.z, b.z, eps);
    }

    sQENZVCLASS helperClass_{};
    std::optional<RecordingMountedGuns> guns_;
    // A deque keeps its elements in place as it grows at the end. The rigs are bound to the
    // objects' meshes, so a vector that moved them on growth could leave earlier bindings pointing
    // at old storage.
    std::deque<DelMorRig> rigs_;
};

TEST_F(PlayerGunStateTest, EntryNeedsTheRequestAndAMountedGunBehindTheOffer) {
    RecordingMountedGun* gun = Gun();
    // Same model and same sight node as a gun, but another class attached: the entry has to go by
    // the class, not by how the object looks.
    sQENOBJECT* likeAGun = GunObject({-20, 30, 0}, 0.0f);
    Attach<FakeProp>(likeAGun, FakeProp::UCID);
    Start(likeAGun);
    struct Case {
        const char* name;
        sQENOBJECT* offered;
        bool request;
        int expected;
    };
    for (const Case& c :
         {Case{"a gun", gun->GetObject(), true, 0}, Case{"not asked", gun->GetObject(), false, 1},
          Case{"another class", likeAGun, true, 1},
          Case{"nothing behind the offer", nullptr, true, 1}}) {
        SCOPED_TRACE(c.name);
        Offer(c.offered);
        p_->ControlFlags = c.request ? p_->ControlFlags | PLR_CONTROL_REQ_FIRSTPERSONGUN
                                     : p_->ControlFlags & ~uint32_t(PLR_CONTROL_REQ_FIRSTPERSONGUN);
        EXPECT_EQ(st().CheckConditions(), c.expected);
    }
    // Standing, the request takes the player to the gun.
    Offer(gun->GetObject());
    p_->ControlFlags |= PLR_CONTROL_REQ_FIRSTPERSONGUN;
    p_->SetState(&p_->StateStay, 1);
    Refresh();
    EXPECT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(CurrentId(), 56);
    EXPECT_EQ(st().pGun.get(), reinterpret_cast<ZVBhv_M60*>(gun));
}

TEST_F(PlayerGunStateTest, GettingInStandsNineBehindTurnsToTheGunAndMakesTheSight) {
    const MTH_VECTOR3 g = Axis(kGunYaw);
    RecordingMountedGun* gun = Gun();
    Offer(gun->GetObject());
    // Facing the gun's way already, across it, and away from it.
    for (float facing : {kGunYaw, kGunYaw + 1.2f, kGunYaw + PLR_PI, kGunYaw - 2.0f, 0.0f}) {
        SCOPED_TRACE(facing);
        // One gun serves all five headings, which lie 0, 1.2, a half turn, 2.0 and 0.7 radians
        // from its axis. At the half turn both ways round are equally long.
        Enter(facing, gun);
        ExpectNear(p_->Position, {kGunAt.x - 9 * g.x, kGunAt.y - 9 * g.y, kGunAt.z});
        EXPECT_EQ(Head(), 317);
        EXPECT_FLOAT_EQ(st().Timer, HeadEntry()->Duration);
        EXPECT_EQ(gun->flags & 0x1u, 0u);
        EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_REQ_FIRSTPERSONGUN, 0u);
        EXPECT_NE(p_->ControlFlags & PLR_CONTROL_SOLVERFROZEN, 0u);
        EXPECT_NE(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
        EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
        EXPECT_FLOAT_EQ(p_->Settings.Float(PLRSET_SMOOTHING), 10.0f);
        // The turn ends facing along the gun.
        for (int i = 0; i < 120 && (p_->StatusFlags & PLR_STATUS_TURNING); ++i) {
            // Stepping just the turn keeps the state in its getting-in phase. The limit of 120
            // steps, two seconds at 60 a second, stops a turn that never ends from hanging the
            // test.
            p_->Update60XYAngle(1.0f);
        }
        EXPECT_TRUE(std::isfinite(p_->GetXYAngle()));
        p_->UpdateGeometry();
        ExpectNear(plrForwardAxis(p_), g, 1e-3f);

        // The sight: over the gun model's node, looking along the gun.
        MTH_VECTOR3 node{};
        auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(gun->GetObject()->pTypeData.get());
        ASSERT_TRUE(mesh->GetNodeWorldPosition(kSightNode, &node));
        ASSERT_NE(st().pCameraData.get(), nullptr);
        const sQENOBJ_CAMERA& view = *st().pCameraData;
        ExpectNear(view.From, {node.x, node.y, node.z + 1.63f});
        ExpectNear(view.At, {node.x + g.x, node.y + g.y, node.z + 1.63f});
        EXPECT_FLOAT_EQ(view.Fov, 1.5f);
        EXPECT_FLOAT_EQ(view.Roll, 0.0f);
        EXPECT_EQ(st().pCamera->Tag, 1012);
        p_->SetState(&p_->StateStay, 0);
    }
}

TEST_F(PlayerGunStateTest, FacingTheGunsWayAlreadyTheTurnStaysANumber) {
    // A heading whose row, taken as the gun's too, has a product with itself just past 1.
    float yaw = -1.0f;
    MTH_VECTOR3 y{};
    // Steps of 0.0015 from 0 cover headings up to about 6.0, and the first whose forward row has a
    // squared length above 1, such as 1.0000001, is kept; yaw stays at -1 while none is found. An
    // arc cosine of such a product is not a number, and neither would be a heading worked out from
    // it.
    for (int k = 0; k < 4000 && yaw < 0.0f; ++k) {
        Face(float(k) * 0.0015f);
        y = plrForwardAxis(p_);
        if (y.x * y.x + y.y * y.y + y.z * y.z > 1.0f) {
            yaw = float(k) * 0.0015f;
        }
    }
    ASSERT_GE(yaw, 0.0f) << "no heading rounds past 1";
    RecordingMountedGun* gun = Gun(kGunAt, yaw);
    sMTHXFORM* x = gun->VtGetXFormPtr();
    // GunObject worked its row out from sine and cosine, which may round differently from the
    // player's. Copying the player's own row gives the very product found above, and it must be in
    // place before the entry reads the gun's axis.
    x->Ref.m[1][0] = y.x;
    x->Ref.m[1][1] = y.y;
    x->Ref.m[1][2] = y.z;
    Offer(gun->GetObject());
    Enter(yaw, gun);
    EXPECT_TRUE(std::isfinite(p_->GetXYAngle()));
    for (int i = 0; i < 120 && (p_->StatusFlags & PLR_STATUS_TURNING); ++i) {
        p_->Update60XYAngle(1.0f);
    }
    EXPECT_TRUE(std::isfinite(p_->GetXYAngle()));
    p_->UpdateGeometry();
    ExpectNear(plrForwardAxis(p_), y, 1e-3f);
}

TEST_F(PlayerGunStateTest, TheSightViewIsTakenOnceInAndTheActionButtonGivesTheGunBack) {
    RecordingMountedGun* gun = Enter();
    const MTH_VECTOR3 g = Axis(kGunYaw);
    // Pressed while getting in, the action button does nothing.
    p_->CondActionItemTouched.Set(ZVBHV_CONDITION_TRUE);
    const int ticks = TicksToMan();
    ASSERT_EQ(p_->GetCurrentState(), &st());
    ASSERT_EQ(st().Phase, 1);
    // One tick is a sixtieth of a second and a part of a tick counts as a whole: 1.51 seconds
    // would be 90.6, so 91 ticks. The margin of one allows for rounding as the time is summed.
    EXPECT_NEAR(ticks, int(std::ceil(HeadEntry()->Duration * 60.0f)), 1);

    const sZVBHVPLRCAMHIDDEN& h = p_->Camera.HiddenData;
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_HIDDEN);
    EXPECT_EQ(h.View.get(), st().pCameraData.get());
    // The two yaw limits differ, so swapped sides would show. They come from the gun's own limits,
    // which a later test spoils to see the default; pitch is 15 degrees one way and 45 the other.
    EXPECT_FLOAT_EQ(h.YawUp, 0.6f);
    EXPECT_FLOAT_EQ(h.PitchUp, 0.2617994f);
    EXPECT_FLOAT_EQ(h.YawDown, 0.9f);
    EXPECT_FLOAT_EQ(h.PitchDown, 0.7853982f);
    EXPECT_FLOAT_EQ(h.BlendTime, 0.0f);
    EXPECT_FLOAT_EQ(h.YawSpeed, 2.0f);
    EXPECT_FLOAT_EQ(h.PitchSpeed, 2.0f);
    EXPECT_FLOAT_EQ(h.YawRate, 8.0f);
    EXPECT_FLOAT_EQ(h.PitchRate, 8.0f);
    EXPECT_EQ(p_->Camera.Flags & ZVBHV_PLR_CAM_ANGLEUPDATE, 0u);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_SEETHROUGH, 0u);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.GetMode(), SCREENFILTER_MODE_FIRSTPERSON);
    EXPECT_EQ(gun->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);
    EXPECT_NE(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_TRACKING, 0u);
    EXPECT_FLOAT_EQ(p_->Settings.Float(PLRSET_SMOOTHING), 1.0f);

    sQENOBJECT* sight = st().pCamera;
    // The object may be gone and its slot reused once the state is left, so its UID is noted now.
    // Below, either a different UID or the queued-for-destruction flag counts as the sight having
    // been dropped.
    const uint32_t sightUid = sight->UID;
    rec_.log.clear();
    // Turned aside while manning, and the moves held: leaving faces the gun's way and drops
    // the moves, or the player would walk off.
    Face(kGunYaw + 1.0f);
    ZVBhv_Condition* moves[] = {&p_->CondMovePressed, &p_->CondMoveForwardPressed,
                                &p_->CondMoveBackwardPressed, &p_->CondStrafeLeftPressed,
                                &p_->CondStrafeRightPressed};
    for (ZVBhv_Condition* m : moves) {
        m->Set(ZVBHV_CONDITION_TRUE);
    }
    p_->CondActionItemTouched.Set(ZVBHV_CONDITION_TRUE);
    // Giving the gun back returns 0 even though the current state has changed, unlike the first
    // tick without a gun, which returns ZVBHV_PLR_STATE_SWITCHED.
    EXPECT_EQ(st().Update60(), 0);
    EXPECT_EQ(CurrentId(), 14);
    for (ZVBhv_Condition* m : moves) {
        EXPECT_EQ(m->Get(), ZVBHV_CONDITION_FALSE);
    }
    EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_NE(st().Flags & ZVBHV_PLR_GUN_GIVENBACK, 0u);
    char aim[96];
    // The expected text has three decimals, here (-0.644,0.765,0.000): the gun is swung back to
    // its axis before it is deactivated and freed. The length check below keeps the range inside a
    // shorter log and shows that log instead.
    std::snprintf(aim, sizeof aim, "M60.SetGunDirection(%.3f,%.3f,%.3f)", g.x, g.y, g.z);
    // Given back once, and set free again by the state's end.
    EXPECT_EQ(rec_.log.size() >= 3
                  ? std::vector<std::string>(rec_.log.begin(), rec_.log.begin() + 3)
                  : rec_.log,
              (std::vector<std::string>{aim, "M60.OnDeactivate", "M60.SetFlag:1"}));
    EXPECT_NE(gun->flags & 0x1u, 0u);
    EXPECT_NE(gun->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);
    // Standing nine behind, facing along the gun, with the player's own view back.
    ExpectNear(p_->Position, {kGunAt.x - 9 * g.x, kGunAt.y - 9 * g.y, kGunAt.z});
    p_->UpdateGeometry();
    ExpectNear(plrForwardAxis(p_), g, 1e-3f);
    EXPECT_TRUE(sight->UID != sightUid || (sight->Flags & QEN_OBFLAG_DESTROYQUEUED));
    EXPECT_EQ(st().pCameraData.get(), nullptr);
    EXPECT_NE(p_->Camera.GetState(), ZVBHV_PLR_CAM_HIDDEN);
    EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_ANGLEUPDATE, 0u);
    EXPECT_EQ(p_->ControlFlags & (PLR_CONTROL_SOLVERFROZEN | PLR_CONTROL_AUTORADIO), 0u);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.GetMode(), SCREENFILTER_MODE_NORMAL);
}

TEST_F(PlayerGunStateTest, AGunWithoutASightNodeIsSightedFromItsOwnPlace) {
    struct Case {
        const char* name;
        bool model;
    };
    for (const Case& c : {Case{"a model without the node", true}, Case{"no model", false}}) {
        SCOPED_TRACE(c.name);
        // Adding one to the node id makes the lookup fail on a model that has a rig; the other
        // case has no mesh at all. Both must come out at the gun's origin raised by 1.63, that is
        // (20, 30, 1.63).
        sQENOBJECT* o = GunObject(kGunAt, kGunYaw, c.model, kSightNode + 1);
        RecordingMountedGun* gun = Attach<RecordingMountedGun>(o, RecordingMountedGun::UCID);
        Start(o);
        Offer(o);
        Enter(0.0f, gun);
        ASSERT_NE(st().pCameraData.get(), nullptr);
        ExpectNear(st().pCameraData->From, {kGunAt.x, kGunAt.y, kGunAt.z + 1.63f});
        p_->SetState(&p_->StateStay, 0);
    }
}

TEST_F(PlayerGunStateTest, TheGunGoneWhileMannedTheSightIsLeftForThePlayersView) {
    RecordingMountedGun* gun = Enter();
    TicksToMan();
    ASSERT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_HIDDEN);
    sQENOBJECT* sight = st().pCamera;
    const uint32_t sightUid = sight->UID;
    qenOB_Destroy(gun->GetObject());
    qenOB_FlushDestroyQueue();
    Frame();
    EXPECT_EQ(CurrentId(), 14);
    // The camera would go on showing a sight that no longer follows anything.
    EXPECT_NE(p_->Camera.GetState(), ZVBHV_PLR_CAM_HIDDEN);
    EXPECT_EQ(p_->Camera.HiddenData.View.get(), nullptr);
    EXPECT_TRUE(sight->UID != sightUid || (sight->Flags & QEN_OBFLAG_DESTROYQUEUED));
}

TEST_F(PlayerGunStateTest, HitsWhileManningHurtAndSplashAndALethalOneStillGivesTheGunBack) {
    RecordingMountedGun* gun = Enter();
    TicksToMan();
    ASSERT_EQ(st().Phase, 1);
    FakeGfxContext gfx;
    // The fake context is a local of this test, so the global pointer is put back after the loop.
    // The splash asks it for the camera's position, which is why one GetCameraFrom call stands for
    // one splash.
    cGFXCONTEXT* const previous = pGfxContext;
    pGfxContext = &gfx;
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // The quiet middle frame shows that the hit flag does not outlast its frame: life goes
        // 100, 90, 90, 80.
        const bool hit = frame != 1;
        if (hit) {
            Shoot(0.1f);
        }
        const float life = p_->Life.Get();
        gfx.clear();
        Frame();
        EXPECT_EQ(p_->GetCurrentState(), &st()); // never the hit reaction
        EXPECT_NEAR(p_->Life.Get(), life - (hit ? 10.0f : 0.0f), 1e-3f);
        EXPECT_EQ((st().Flags & ZVBHV_PLR_GUN_HIT) != 0, hit);
        EXPECT_EQ(gfx.callsTo("GetCameraFrom").size(), hit ? 1u : 0u);
    }
    pGfxContext = previous;

    // The view turned aside, the gun is aimed aside.
    sQENOBJ_CAMERA& view = *st().pCameraData;
    // Looking along +x, well off the gun's axis, makes the last checks telling: the direction is
    // back on the axis because the death handed the gun back. The shot of 5.0 is worth 500 points
    // against the 80 left.
    view.At = {view.From.x + 1.0f, view.From.y, view.From.z};
    Frame();
    ExpectNear(gun->direction, {1, 0, 0});
    Shoot(5.0f);
    // The hit is applied after the frame's ticks; the death follows by the next tick.
    for (int i = 0; i < 3 && CurrentId() != 25; ++i) {
        Frame();
    }
    EXPECT_LE(p_->Life.Get(), 0.0f);
    EXPECT_EQ(CurrentId(), 25);
    EXPECT_NE(st().Flags & ZVBHV_PLR_GUN_GIVENBACK, 0u);
    ExpectNear(gun->direction, Axis(kGunYaw));
    EXPECT_EQ(gun->active, 0);
    EXPECT_NE(gun->flags & 0x1u, 0u);
}

TEST_F(PlayerGunStateTest, WithNoRoomForTheSightCameraTheGunIsMannedFromThePlayersView) {
    RecordingMountedGun* gun = Gun();
    Offer(gun->GetObject());
    // The gun and the helper are made before the pools are filled, since they take objects as
    // well. The cap of 100000 ends the test if creation never fails.
    std::vector<sQENOBJECT*> filler;
    // The level's pools, the overflow one too, are full.
    while (sQENOBJECT* o = qenOB_Create(QEN_OBJECT_CAMERA, 70, 2)) {
        filler.push_back(o);
        ASSERT_LT(filler.size(), 100000u);
    }
    p_->ControlFlags |= PLR_CONTROL_REQ_FIRSTPERSONGUN;
    TraceRecorder trace;
    p_->SetState(&st(), 0);
    EXPECT_TRUE(trace.contains("no sight camera could be made"));
    EXPECT_EQ(st().pCamera.get(), nullptr);
    EXPECT_EQ(st().pCameraData.get(), nullptr);
    const ZVBHV_PLR_CAM_STATE before = p_->Camera.GetState();
    TicksToMan();
    ASSERT_EQ(st().Phase, 1);
    EXPECT_EQ(p_->Camera.GetState(), before);
    // The gun's handler leaves a gun without a sight alone; the state still gives it back.
    Frame();
    p_->CondActionItemTouched.Set(ZVBHV_CONDITION_TRUE);
    st().Update60();
    EXPECT_EQ(CurrentId(), 14);
    ExpectNear(gun->direction, Axis(kGunYaw));
    for (sQENOBJECT* o : filler) {
        qenOB_Destroy(o);
    }
}

TEST_F(PlayerGunStateTest, SetupValuesThatAreNoNumbersNeitherMoveThePlayerNorOpenTheView) {
    // Limits that are no numbers: the gun's default quarter turn each way.
    RecordingMountedGun* gun = Enter();
    // The limits are spoiled after the entry and still take effect, so they are read when manning
    // begins. Not a number and infinity are both turned down, and each side falls back to pi/4, 45
    // degrees.
    gun->limits[0] = std::nanf("");
    gun->limits[1] = INFINITY;
    TicksToMan();
    EXPECT_FLOAT_EQ(p_->Camera.HiddenData.YawUp, 0.785398f);
    EXPECT_FLOAT_EQ(p_->Camera.HiddenData.YawDown, 0.785398f);
    p_->SetState(&p_->StateStay, 0);

    // An axis that is no number: the player stays where it stood, facing as it did, and mans
    // the gun from its own view.
    sMTHXFORM* x = gun->VtGetXFormPtr();
    // One bad coordinate is enough to make the whole axis unusable. The offer from the first entry
    // still stands, so raising the request bit is all the second entry needs.
    x->Ref.m[1][0] = std::nanf("");
    const MTH_VECTOR3 at{5, 5, 0};
    p_->Position = p_->PrevPosition = at;
    p_->ControlFlags |= PLR_CONTROL_REQ_FIRSTPERSONGUN;
    p_->SetState(&st(), 0);
    ExpectNear(p_->Position, at);
    EXPECT_EQ(st().pCameraData.get(), nullptr);
    TicksToMan();
    EXPECT_EQ(st().Phase, 1);
    EXPECT_TRUE(std::isfinite(p_->GetXYAngle()));
    p_->CondActionItemTouched.Set(ZVBHV_CONDITION_TRUE);
    st().Update60();
    EXPECT_EQ(CurrentId(), 14);
    EXPECT_EQ(gun->active, 0);
    EXPECT_TRUE(std::isfinite(p_->GetXYAngle()));
    ExpectNear(p_->Position, at);
}

TEST_F(PlayerGunStateTest, EnteredWithoutAGunThePlayerStandsAtItsFirstTick) {
    const MTH_VECTOR3 at = p_->Position;
    // Nothing has been offered or requested, so the entry finds no gun, leaves the position alone
    // and puts the way out off to the first tick, after which the solver is no longer frozen.
    p_->SetState(&st(), 0); // as a script would
    EXPECT_EQ(st().pGun.get(), nullptr);
    ExpectNear(p_->Position, at);
    EXPECT_EQ(st().Update60(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(CurrentId(), 14);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_SOLVERFROZEN, 0u);
}

} // namespace
