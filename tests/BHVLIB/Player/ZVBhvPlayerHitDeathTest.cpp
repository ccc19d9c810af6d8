// The player's hit reactions, the repulse, the deaths and the respawn at the continue point.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Qen/Qen_GC.h"
#include "support/FakeGfxContext.h"
#include "support/GameManagerFakes.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

namespace {

// Each test puts the player into a state by hand, often with a shot from Shoot, and then either
// reads what the entry did or runs ticks until the state is left. StepUnderfoot puts a sloped step
// into the level for the stairs cases, and SetUp changes a shared surface entry that TearDown puts
// back.
class PlayerHitDeathTest : public PlayerStatesTest {
protected:
    // A hit as the player's OnShoot leaves it.
    void Shoot(uint32_t type, float damage, MTH_VECTOR3 dir = {0, 0, 0}) {
        // Wiping LastShot first keeps an earlier shot's fields out. HitDelay is left to the tests,
        // since several of them are about it.
        p_->LastShot = {};
        p_->LastShot.ShootType = type;
        p_->LastShot.Damage = damage;
        p_->LastShot.Direction = dir;
        p_->StatusFlags |= PLR_STATUS_SHOTPENDING;
        p_->CondIsDead.Reset();
    }
    void Place(const MTH_VECTOR3& at) { p_->Position = p_->PrevPosition = p_->VisualPosition = at; }
    float Duration() const { return HeadEntry() ? HeadEntry()->Duration : -1.0f; }
    // Runs the current state's ticks until it changes (at most n).
    int TicksUntilLeft(int n) {
        // The result counts from 1, and -1 means the state was still running after n ticks.
        // Callers ask for more than 1, which rules out both a switch in the very first tick and no
        // switch at all. The animation is advanced after each tick because the reactions end with
        // it.
        ZVBhv_PlayerState* s = p_->GetCurrentState();
        for (int i = 1; i <= n; ++i) {
            s->Update60();
            p_->Anim.Update(kTick);
            if (p_->GetCurrentState() != s) {
                return i;
            }
        }
        return -1;
    }
    // Standing, with a life of 100 out of 100.
    void MakeHit() {
        MakeIn();
        p_->Life.lifeMax = 100.0f;
        p_->Life.life = 100.0f;
    }
    // A sprite step of the given surface byte under the origin, its face sloping down towards
    // +x (so the way up is -x); 0 takes it away.
    void StepUnderfoot(uint8_t surface) {
        if (!step_ && surface) {
            // The step gets its own copy of the object table, so replacing FillHitRay leaves the
            // other objects with theirs. The replacement tests the ray against the box and changes
            // the normal when this step is what was hit; (0.6, 0, 0.8) has length 1 and leans
            // towards +x.
            stepTable_ = table;
            stepTable_.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
                sMTHXFORM unit;
                mthX_BuildUnit(&unit);
                qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
                if (ray->pHitObject == o) {
                    ray->HitNormal = {0.6f, 0.0f, 0.8f};
                }
            };
            step_ = Object(60, {0, 0, -0.25f}, QEN_OBJECT_SPRITE);
            step_->pVTable = &stepTable_;
            // The centre matches the object's position, and the radius of 7.2 just encloses the
            // corners: half sizes of 5, 5 and 0.75 give a diagonal of about 7.11.
            sQENBOUNDVOL& b = Bound(step_);
            b.WMin = {-5, -5, -1};
            b.WMax = {5, 5, 0.5f};
            b.WCenter = {0, 0, -0.25f};
            b.WRadius = 7.2f;
            qenISP_ObjectSetCollide(step_, true);
            qenISP_RegisterDynamic(step_, ISP_DLOC_GROUP_TREE);
        }
        if (step_) {
            // A surface of 0 switches collision off instead of removing the step, so one step
            // serves a whole table of cases. Asked for 0 before a step exists, the function does
            // nothing.
            step_->LevelFileWord = surface;
            qenISP_ObjectSetCollide(step_, surface != 0);
        }
    }
    void SetUp() override {
        PlayerStatesTest::SetUp();
        // The death test treats difficulty 2 apart, so the tests start from 0. The entry for
        // surface 10 is shared: it is saved, given the kind the stairs cases need, and restored in
        // TearDown.
        ZVBhv_GameManager::PlayerData.Difficulty = 0;
        savedStairs_ = *bhvSurfaceKind(10);
        *bhvSurfaceKind(10) = 0x20000;
    }
    void TearDown() override {
        *bhvSurfaceKind(10) = savedStairs_;
        PlayerStatesTest::TearDown();
    }

    sQENOBJECT* step_ = nullptr;
    sQENVTABLE stepTable_{};
    uint32_t savedStairs_ = 0;
};

// --- Hit reactions ----------------------------------------------------------------------------

TEST_F(PlayerHitDeathTest, AHitIsReactedToAtOnceOnlyPastTheDelayOrForKicksAndDeadlyShots) {
    // A pending hit enters when the delay is below zero, 0.0 itself being too early, or when its
    // type is 5, 9 or 17 while the delay still runs. Without the pending bit even type 9 with the
    // delay passed does nothing.
    MakeHit();
    struct Case {
        bool pending;
        float delay;
        uint32_t type;
        bool enters;
    };
    for (const Case c :
         {Case{true, -0.01f, 1, true}, Case{true, 0.0f, 1, false}, Case{true, 0.5f, 8, false},
          Case{true, 0.5f, 5, true}, Case{true, 0.5f, 9, true}, Case{true, 0.5f, 17, true},
          Case{false, -1.0f, 9, false}}) {
        SCOPED_TRACE(testing::Message() << c.delay << " type " << c.type);
        Shoot(c.type, 0.1f);
        if (!c.pending) {
            p_->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
        }
        p_->HitDelay = c.delay;
        EXPECT_EQ(p_->StateShot.CheckConditions() == 0, c.enters);
        EXPECT_EQ(p_->StateShotC.CheckConditions() == 0, c.enters);
    }
}

TEST_F(PlayerHitDeathTest, ABlowIsGradedByTheLifeLeftAndSetsTheDelay) {
    MakeHit();
    // Life before the blow, the blow's damage: what is left chooses the animation.
    struct Case {
        float before;
        int anim;
    };
    // Each blow costs 0.1 of 100, so 43, 60 and 90 leave 33, 50 and 80. The choice of animation
    // goes by the life after the blow, not before it.
    for (const Case c : {Case{43.0f, 170}, Case{60.0f, 169}, Case{90.0f, 168}}) {
        SCOPED_TRACE(c.before);
        p_->SetState(&p_->StateStay, 1);
        p_->Life.life = c.before;
        Shoot(10, 0.1f);
        p_->SetState(&p_->StateShot, 0);
        EXPECT_FLOAT_EQ(p_->Life.Get(), c.before - 10.0f);
        EXPECT_EQ(Head(), c.anim);
        EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.4f);
        // The delay covers the length of the animation plus the setting, so a further plain hit
        // has to wait out both.
        EXPECT_FLOAT_EQ(p_->HitDelay, Duration() + p_->Settings.Float(PLRSET_HIT_DELAY));
        // Neither the weapon nor the device can be used while reeling.
        EXPECT_EQ(p_->Gear.WeaponMode, ZVBHV_PLR_GEAR_MODE_DEFAULT);
        EXPECT_EQ(p_->Gear.DeviceMode, ZVBHV_PLR_GEAR_MODE_DEFAULT);
    }
    // Any other type plays the plain reaction.
    p_->SetState(&p_->StateStay, 1);
    Shoot(8, 0.0f);
    p_->SetState(&p_->StateShot, 0);
    EXPECT_EQ(Head(), 151);
}

TEST_F(PlayerHitDeathTest, AHitDuringTheReactionDoesNotRestartItAndTheReactionEndsStanding) {
    MakeHit();
    Shoot(8, 0.1f);
    p_->HitDelay = -1.0f;
    Refresh();
    ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateShot);
    const float life = p_->Life.Get();
    // Another shot arrives while the reaction plays: the bit stays up, nothing restarts.
    Shoot(8, 0.1f);
    p_->StateShot.Update60();
    p_->Anim.Update(kTick);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateShot);
    EXPECT_FLOAT_EQ(p_->Life.Get(), life);
    EXPECT_GT(TicksUntilLeft(600), 1);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    // Leaving clears the pending bit that the second shot raised; still up, it could send the
    // standing player back into the reaction.
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SHOTPENDING, 0u);
    EXPECT_EQ(p_->CondMoveForwardPressed.Get(), ZVBHV_CONDITION_FALSE);
}

TEST_F(PlayerHitDeathTest, AKickPushesAlongTheBlowFadingToNothingAndEndsOnTheFloor) {
    MakeHit();
    Place(kOpen);
    Shoot(9, 0.0f, {0.5f, -0.25f, 0.125f});
    p_->SetState(&p_->StateShot, 0);
    ASSERT_EQ(Head(), 303);
    // At t = 0 the whole direction.
    const float z = p_->Position.z;
    // No animation update has run since the entry, so its time is still 0 and one tick moves the
    // player by the whole direction.
    p_->StateShot.Update60();
    EXPECT_NEAR(p_->Position.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p_->Position.y, -0.25f, 1e-5f);
    EXPECT_NEAR(p_->Position.z, z + 0.125f, 1e-5f);
    // At the last moment nothing.
    sZVBHVPLRANMANIM_DATA* head = p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest.get();
    // Setting the animation's time by hand reaches the end of the fade without playing through it.
    // It is wound back to 0 afterwards so that the ticks that follow go through a whole kick.
    head->Time = head->Duration;
    const MTH_VECTOR3 at = p_->Position;
    p_->StateShot.Update60();
    EXPECT_NEAR(p_->Position.x, at.x, 1e-6f);
    EXPECT_NEAR(p_->Position.y, at.y, 1e-6f);
    head->Time = 0.0f;
    EXPECT_GT(TicksUntilLeft(600), 1);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStayFloor);
    // An animation without a length gives no fade to push by.
    p_->SetState(&p_->StateStay, 1);
    Shoot(9, 0.0f, {0.5f, -0.25f, 0.125f});
    p_->SetState(&p_->StateShot, 0);
    // With a length of 0 the fade would be 0 divided by 0, which is not a number and would ruin
    // the position. The player has to stay exactly where it was, hence the exact comparison.
    p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest->Duration = 0.0f;
    const MTH_VECTOR3 still = p_->Position;
    p_->StateShot.Update60();
    EXPECT_EQ(p_->Position.x, still.x);
    EXPECT_EQ(p_->Position.z, still.z);
}

TEST_F(PlayerHitDeathTest, OnlyTheScopeViewIsJoltedByAHit) {
    MakeHit();
    // The blood jets start at the drawn camera's eye, and need the particle engine.
    FakeGfxContext gfx;
    cGFXCONTEXT* const previous = pGfxContext;
    pGfxContext = &gfx;
    gfx.cameraFrom = {2, 4, 3};
    gfx.cameraAt = {12, 4, 3};
    Hps::InitializeHps();
    for (ZVBHV_PLR_CAM_STATE cam : {ZVBHV_PLR_CAM_THIRD, ZVBHV_PLR_CAM_SNIPE}) {
        SCOPED_TRACE(cam);
        p_->SetState(&p_->StateStay, 1);
        ZVBhv_PlayerCamera& c = p_->Camera;
        // The state is written straight into the camera, and the angles and the shake get known
        // values, so an untouched view can be told from a jolted one by plain equality.
        c.State = cam;
        c.XYAngle = c.XYAngleWanted = c.XYAngleView = 1.0f;
        c.ZAngle = c.ZAngleWanted = 0.2f;
        c.ShakeX = c.ShakeY = 9.0f;
        NextDraws([](int n) { return n == 1023; }); // r = 1: the largest jolt
        Shoot(1, 0.0f);
        p_->SetState(&p_->StateShot, 0);
        const bool jolted = cam == ZVBHV_PLR_CAM_SNIPE;
        for (float a : {c.XYAngle, c.XYAngleWanted, c.XYAngleView}) {
            if (jolted) {
                EXPECT_NE(a, 1.0f);
                // A draw of 1 sits half a range from the middle, so the turn is at most 0.349066 /
                // 2, about 0.175 or 10 degrees, and the shake at most 0.0872665 / 2, about 0.044.
                EXPECT_LE(std::fabs(a - 1.0f), 0.349066f * 0.5f + 1e-5f);
            } else {
                EXPECT_EQ(a, 1.0f);
            }
        }
        EXPECT_EQ(c.XYAngle, c.XYAngleWanted);
        EXPECT_EQ(c.ZAngle, c.ZAngleWanted);
        for (float o : {c.ShakeX, c.ShakeY}) {
            if (jolted) {
                EXPECT_LE(std::fabs(o), 0.0872665f * 0.5f + 1e-6f);
            } else {
                EXPECT_EQ(o, 9.0f);
            }
        }
        EXPECT_EQ(gfx.callsTo("GetCameraFrom").size(), jolted ? 1u : 0u);
        // Each jet lights itself three units along the view from a spot by the eye.
        const std::vector<std::string> lit = gfx.callsTo("GetPositionColor");
        EXPECT_EQ(lit.size(), jolted ? 3u : 0u);
        for (const std::string& call : lit) {
            SCOPED_TRACE(call);
            MTH_VECTOR3 at{};
            // The recorder keeps calls as text, so the position is read back out of it. The eye is
            // at (2, 4, 3) and looks along +x, which puts three units ahead at (5, 4, 3); 0.6 is
            // left for the spread of the spots.
            ASSERT_EQ(std::sscanf(call.c_str(), "GetPositionColor((%f %f %f)", &at.x, &at.y, &at.z),
                      3);
            EXPECT_NEAR(at.x, 5.0f, 0.6f);
            EXPECT_NEAR(at.y, 4.0f, 0.6f);
            EXPECT_NEAR(at.z, 3.0f, 0.6f);
        }
        gfx.clear();
    }
    // The particle engine is released while the fake context is still in place, and the global
    // pointer goes back last.
    Hps::ReleaseHps();
    pGfxContext = previous;
}

TEST_F(PlayerHitDeathTest, TheCrouchedReactionStopsCollidingUntilItEndsCrouched) {
    MakeHit();
    p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    p_->SetState(&p_->StateStayC, 0);
    Shoot(1, 0.2f);
    p_->HitDelay = -1.0f;
    const float life = p_->Life.Get();
    p_->SetState(&p_->StateShotC, 0);
    EXPECT_FLOAT_EQ(p_->Life.Get(), life - 20.0f);
    EXPECT_EQ(Head(), 149);
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_CROUCH);
    sQENOBJECT* o = p_->GetObject();
    // Collision is off during the reaction and has to come back on leaving, or the player would
    // stay without it while crouching.
    EXPECT_NE(o->Flags & BHV_OBFLAG_NOCOLLIDE, 0u);
    // The switch to crouching waits for the next tick.
    const int ticks = TicksUntilLeft(600);
    EXPECT_GT(ticks, 1);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStayC);
    EXPECT_EQ(o->Flags & BHV_OBFLAG_NOCOLLIDE, 0u);
    EXPECT_EQ(p_->CondCrouchPressed.Get(), ZVBHV_CONDITION_TRUE);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SHOTPENDING, 0u);
}

// --- The repulse ------------------------------------------------------------------------------

TEST_F(PlayerHitDeathTest, TheRepulseCostsOnePointThrowsBackAndStaggersByTheWalk) {
    MakeHit();
    struct Case {
        ZVBhv_PlayerState* from;
        int anim;
    };
    ZVBhv_Player* p = p_;
    for (const Case c : {Case{&p->StateMoveF, 158}, Case{&p->StateMoveB, 201},
                         Case{&p->StateMoveL, 203}, Case{&p->StateMoveR, 202}}) {
        SCOPED_TRACE(c.anim);
        p_->SetState(&p_->StateStay, 1);
        // Going through StateStay and then the walk makes that walk the state the repulse comes
        // from, which is what picks the stagger. The velocity (0, 3, 4) has length 5, and the
        // throw is its opposite at a length of 0.2: -3 / 5 * 0.2 = -0.12 and -4 / 5 * 0.2 = -0.16.
        p_->SetState(c.from, 0);
        p_->Velocity = {0.0f, 3.0f, 4.0f};
        p_->Life.life = 50.0f;
        p_->SetState(&p_->StateRepulse, 0);
        EXPECT_FLOAT_EQ(p_->Life.Get(), 49.0f);
        EXPECT_EQ(p_->LastShot.ShootType, 11u);
        EXPECT_NEAR(p_->Velocity.y, -0.12f, 1e-6f);
        EXPECT_NEAR(p_->Velocity.z, -0.16f, 1e-6f);
        EXPECT_EQ(Head(), c.anim);
    }
    // It moves along the throw until the stagger ends, then stands.
    Place(kOpen);
    p_->Velocity = {0.2f, 0.0f, 0.0f};
    EXPECT_GT(TicksUntilLeft(600), 1);
    EXPECT_GT(p_->Position.x, 0.2f);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);

    // From anywhere else: the trace, no animation, and a still player stays still.
    TraceRecorder traces;
    p_->SetState(&p_->StateStayFloor, 0);
    // A velocity of zero has no direction to reverse, and dividing by its length would give values
    // that are not numbers. The floor state is not one of the four walks, so no stagger starts and
    // the animation already playing goes on.
    p_->Velocity = {0, 0, 0};
    const int before = Head();
    p_->SetState(&p_->StateRepulse, 0);
    EXPECT_TRUE(traces.contains("\"Previous state not handled!!\""));
    EXPECT_EQ(Head(), before);
    EXPECT_EQ(p_->Velocity.x, 0.0f);
    EXPECT_EQ(p_->Velocity.y, 0.0f);
    EXPECT_EQ(p_->Velocity.z, 0.0f);
}

// --- Death --------------------------------------------------------------------------------------

TEST_F(PlayerHitDeathTest, TheDeathTestWeighsTheLifeThePendingHitTheDifficultyAndThePack) {
    // With 10 life, a hit of 0.1 of 100 leaves nothing and kills, while 0.09 leaves 1 point;
    // without the pending bit even 0.5 is ignored. The pack, device 5, saves while it has refills,
    // but not at difficulty 2 and not from types 5 and 17. The killed bit decides even with 80
    // life left.
    MakeHit();
    struct Case {
        const char* what;
        float life;
        bool pending;
        float damage;
        uint32_t type;
        uint32_t difficulty;
        int pack; // -1 none, else its refills
        bool killed;
        bool dies;
    };
    for (const Case c : {
             Case{"killed", 80, false, 0, 1, 0, -1, true, true},
             Case{"no life", 0, false, 0, 1, 0, -1, false, true},
             Case{"alive, no hit", 10, false, 0.5f, 1, 0, -1, false, false},
             Case{"a hit that kills", 10, true, 0.1f, 1, 0, -1, false, true},
             Case{"a hit that does not", 10, true, 0.09f, 1, 0, -1, false, false},
             Case{"a pack saves", 0, false, 0, 1, 0, 2, false, false},
             Case{"an empty pack does not", 0, false, 0, 1, 0, 0, false, true},
             Case{"not on the hardest", 0, false, 0, 1, 2, 2, false, true},
             Case{"nor from type 5", 0, false, 0, 5, 0, 2, false, true},
             Case{"nor from type 17", 0, false, 0, 17, 0, 2, false, true},
         }) {
        SCOPED_TRACE(c.what);
        // Taking the device away first gives each case a pack of its own, with none of the refills
        // set by the case before.
        p_->Gear.DeleteDevice(5);
        if (c.pack >= 0) {
            p_->Gear.AddDevice(5);
            p_->Gear.HasDevice(5)->Refills = c.pack;
        }
        ZVBhv_GameManager::PlayerData.Difficulty = c.difficulty;
        p_->InputFlags = c.killed ? p_->InputFlags | PLR_INPUT_KILLED
                                  : p_->InputFlags & ~uint32_t(PLR_INPUT_KILLED);
        Shoot(c.type, c.damage);
        p_->HitDelay = -1.0f;
        if (!c.pending) {
            p_->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
        }
        // Life is written after Shoot, so CondIsDead is reset a second time; the four deaths then
        // judge this case's life and not an answer held from before.
        p_->Life.life = c.life;
        p_->CondIsDead.Reset();
        for (ZVBhv_PlayerState* s :
             std::initializer_list<ZVBhv_PlayerState*>{&p_->StateDieShot, &p_->StateDieShotC,
                                                       &p_->StateDieFall, &p_->StateDieAlongShot}) {
            EXPECT_EQ(s->CheckConditions() == 0, c.dies);
        }
    }
}

TEST_F(PlayerHitDeathTest, EachDeathTakesTheControlsAwayWithItsAnimationAndCamera) {
    MakeHit();
    struct Case {
        ZVBhv_PlayerState* state;
        int anim;
        int volume;
    };
    ZVBhv_Player* p = p_;
    for (const Case c : {Case{&p->StateDieShotC, 141, 1}, Case{&p->StateDieFall, 127, 0},
                         Case{&p->StateDieAlongShot, 8, 0}}) {
        SCOPED_TRACE(c.anim);
        p_->SetState(&p_->StateStay, 1);
        // Half the life is still there, so the zero checked below is the entry's own doing.
        p_->Life.life = 50.0f;
        p_->SetState(c.state, 0);
        EXPECT_EQ(Head(), c.anim);
        EXPECT_EQ(int(p_->Volume.type), c.volume);
        EXPECT_EQ(p_->Life.Get(), 0.0f);
        EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_DIE);
        EXPECT_EQ(p_->Camera.Flags & ZVBHV_PLR_CAM_ANGLEUPDATE, 0u);
        EXPECT_NE(p_->ControlFlags & PLR_CONTROL_HIDDEN, 0u);
        EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
        EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
        p_->SetState(&p_->StateStay, 0);
        EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_ANGLEUPDATE, 0u);
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
        EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    }
}

// The room: a floor and the fixture's wall at y = 80. The player looks along -y at facing 0.
TEST_F(PlayerHitDeathTest, TheShotDeathFallsByTheShotTheStairsAndTheRoomAround) {
    MakeHit();
    p_->SetFreeMode(1);
    struct Case {
        const char* what;
        uint32_t type;
        MTH_VECTOR3 at;
        float facing;
        uint8_t surface; // of a step under the player; 0 none
        int draw;        // above 0.5 (1), below (0), odd (3), even (2), -1 any
        int anim;
        float turnedTo; // -1 no turn
    };
    // About 0.295 radians, or 17 degrees: the offset from the facing at which the search finds
    // open floor, as the test of GetDirection below shows.
    const float k3 = 3.0f * PLR_PI / 32.0f;
    for (const Case c : {
             Case{"a blow", 10, kOpen, 0.0f, 0, -1, 171, -1.0f},
             Case{"a repulse", 11, kOpen, 0.0f, 0, -1, 33, -1.0f},
             Case{"open floor, high draw", 1, kOpen, 0.0f, 0, 1, 33, k3},
             Case{"open floor, low draw", 1, kOpen, 0.0f, 0, 0, 125, k3},
             // Facing the wall (at +y, facing pi) from close by: the front is blocked.
             Case{"the front blocked", 1, {0, kWallY - 4.0f, 0}, PLR_PI, 0, -1, 46, PLR_PI + k3},
             // The draw's lowest bit picks the fall; either way the body turns up the stairs.
             Case{"stairs, odd draw", 1, kOpen, 0.0f, 10, 3, 49, 1.5f * PLR_PI},
             Case{"stairs, even draw", 1, kOpen, 0.0f, 10, 2, 47, 1.5f * PLR_PI},
             Case{"a surface past the table", 1, kOpen, 0.0f, 200, 1, 33, k3},
         }) {
        SCOPED_TRACE(c.what);
        p_->SetState(&p_->StateStay, 1);
        // Going back to StateStay has ended the free mode that the death before had turned on, so
        // it is set again. In free mode the facing given below is not counted from the camera.
        p_->SetFreeMode(1);
        Place(c.at);
        p_->SetXYAngle(c.facing);
        // A turn left over from the case before would look like one started by this death.
        p_->StatusFlags &= ~uint32_t(PLR_STATUS_TURNING);
        p_->LastShot.ShootType = c.type;
        StepUnderfoot(c.surface);
        if (c.draw >= 2) {
            // Odd or even steers the lowest bit of the draw for the stairs, while above 700 or
            // below 300 keeps well clear of the middle for the open floor. With -1 the draw is
            // left as it comes, since those cases must not depend on it.
            NextDraws([&](int n) { return (n & 1) == (c.draw & 1); });
        } else if (c.draw >= 0) {
            NextDraws([&](int n) { return c.draw ? n > 700 : n < 300; });
        }
        p_->SetState(&p_->StateDieShot, 0);
        EXPECT_EQ(Head(), c.anim);
        if (c.turnedTo < 0.0f) {
            EXPECT_EQ(p_->StatusFlags & PLR_STATUS_TURNING, 0u);
        } else {
            // A heading a looks along (sin a, -cos a), so 1.5 pi is (-1, 0), up the step that
            // falls towards +x. A turn of 0.4 seconds takes 24 ticks at 60 a second; the 30 run
            // here leave room for rounding.
            EXPECT_NEAR(p_->TurnTarget, ZVBhv_Player::WrapAngle(c.turnedTo), 1e-4f);
            EXPECT_FLOAT_EQ(p_->TurnDuration, 0.4f);
            // The turn runs in the state's ticks.
            for (int i = 0; i < 30; ++i) {
                p_->StateDieShot.Update60();
            }
            EXPECT_NEAR(p_->XYAngle, ZVBhv_Player::WrapAngle(c.turnedTo), 1e-3f);
        }
    }
}

TEST_F(PlayerHitDeathTest, TheFallSearchStopsOnTheSecondFreeRayOfAQuarter) {
    MakeHit();
    p_->SetFreeMode(1);
    p_->SetXYAngle(0.0f);
    MTH_VECTOR3 d{};
    Place(kOpen);
    // Open all round: rays 0 and 4 are free, the search stops at 4.
    EXPECT_EQ(p_->StateDieShot.GetDirection(&d), 0);
    // The direction is about (0.290, -0.957), a little to the side of the facing, which is (0, -1)
    // at angle 0. The 0 returned above goes with a free front; the blocked one below returns 1.
    const float a = 3.0f * PLR_PI / 32.0f;
    EXPECT_NEAR(d.x, std::sin(a), 1e-5f);
    EXPECT_NEAR(d.y, -std::cos(a), 1e-5f);
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y), 1.0f, 1e-5f);
    // With the wall ahead (facing +y) rays 0, 1, 4 and 5 hit: the backward rays 2 and 6 stop it,
    // and the direction is turned to face away from ray 6.
    Place({0, kWallY - 4.0f, 0});
    p_->SetXYAngle(PLR_PI);
    EXPECT_EQ(p_->StateDieShot.GetDirection(&d), 1);
    // The facing of pi, half a turn more and the ray's own offset add up to 2 pi + a. The
    // direction is the opposite of that ray, about (-0.290, 0.957), so the body still faces the
    // wall.
    const float b = PLR_PI + PLR_PI + a;
    EXPECT_NEAR(d.x, -std::sin(b), 1e-5f);
    EXPECT_NEAR(d.y, std::cos(b), 1e-5f);
}

TEST_F(PlayerHitDeathTest, TheFloorOfTheStaticWorldIsNoStairs) {
    MakeHit();
    MTH_VECTOR3 d{};
    unsigned flag = 9;
    Place(kOpen);
    EXPECT_FALSE(p_->StateDieShot.IsOnStairs(&d, &flag));
    EXPECT_EQ(flag, 9u);
}

TEST_F(PlayerHitDeathTest, TheFailureScreenIsAskedOnceAfterTheEndFactorAndResetWaitsForARequest) {
    MakeHit();
    GameManagerRecorder gm;
    p_->SetState(&p_->StateDieShotC, 0);
    const float duration = Duration();
    ASSERT_GT(duration, 0.0f);
    // This is the first tick whose time is past one and a half animation lengths. At 60 ticks a
    // second an animation of 2 seconds would give 3 seconds, 180 ticks, and so tick 181; one
    // either way is allowed for rounding.
    const int expected = int(std::floor(duration * 1.5f / kTick)) + 1;
    int asked = -1;
    // Going on for 120 ticks past the expected one gives a second request time to show. The state
    // must also keep returning 0 throughout: the player stays dead until a continue is asked for.
    for (int i = 1; i <= expected + 120; ++i) {
        Refresh();
        EXPECT_EQ(p_->StateDieShotC.Update60(), 0);
        p_->Anim.Update(kTick);
        CScreenFail& fail = ZVBhv_GameManager::ScreenFail;
        if (asked < 0 && fail.State == SCREENFAIL_FADING) {
            asked = i;
            // A second request would start the fade again.
            fail.FadeLevel = 0.5f;
        }
    }
    EXPECT_NEAR(asked, expected, 1);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFail.FadeLevel, 0.5f);
    EXPECT_NE(p_->StateDieShotC.Flags & ZVBHV_PLR_DIE_SCREEN, 0);
    ZVBhv_GameManager::ScreenFail.State = SCREENFAIL_IDLE;
    zvbuSetPause(0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateDieShotC);
    // The continue request: Reset, which stands the player in its first tick.
    p_->SetContinue();
    Refresh();
    EXPECT_EQ(p_->StateDieShotC.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateReset);
    // Both request bits are used up on the way into Reset; left up, they would bring the player
    // straight back there after standing up.
    EXPECT_EQ(p_->StatusFlags & (PLR_STATUS_RESET | PLR_STATUS_CONTINUE), 0u);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_HIDDEN, 0u);
    EXPECT_EQ(p_->StateReset.Update60(), 0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_EQ(p_->CondMoveForwardPressed.Get(), ZVBHV_CONDITION_FALSE);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_NE(p_->StateReset.Flags & ZVBHV_PLR_RESET_DONE, 0);
}

// --- Respawn ------------------------------------------------------------------------------------

TEST_F(PlayerHitDeathTest, TheRespawnRestoresTheContinueRecordOncePerLevel) {
    MakeHit();
    ZVBHV_PLR_GROUPRECORD& g = p_->GroupRecord;
    ZVBHV_PLR_LEVELRECORD& l = p_->LevelRecord;
    // A life of 0 and a battery of a million are both outside their ranges: the first is raised to
    // 0.05 so that the player does not come back dead, the second is cut to the battery's maximum.
    g.Life = 0.0f;
    g.Battery = 1e6f;
    for (int i = 0; i < ZVBHV_PLR_REC_WEAPONS; ++i) {
        g.WeaponTypes[i] = -1;
        g.WeaponAmmo[i] = 0;
    }
    for (int i = 0; i < ZVBHV_PLR_REC_DEVICES; ++i) {
        g.DeviceTypes[i] = -1;
        g.DeviceRefills[i] = 0;
    }
    // The filled slots have gaps of -1 between them, so the restore has to go over empty slots
    // instead of stopping at the first. CurrentWeapon and CurrentDevice hold types, not slots,
    // which is why the checks below look the slot up first.
    g.WeaponTypes[0] = 0;
    g.WeaponAmmo[0] = 7;
    g.WeaponTypes[3] = 10;
    g.WeaponTypes[5] = 2;
    g.WeaponAmmo[5] = 3;
    g.CurrentWeapon = 10;
    g.DeviceTypes[1] = 5;
    g.DeviceRefills[1] = 2;
    g.DeviceTypes[4] = 1;
    g.CurrentDevice = 5;
    g.ObjectiveCount = 2;
    g.ObjectiveIds[0] = 31;
    g.ObjectiveDone[0] = 0;
    g.ObjectiveIds[1] = 32;
    g.ObjectiveDone[1] = 1;
    l.Position = {12.0f, -7.0f, 0.0f};
    l.Direction = {-1.0f, 0.0f, 0.0f};
    sQENOBJECT* scanned = p_->GetObject();
    // One id belongs to an object in the level and the other to none, so a single record comes
    // back from a count of 2.
    l.ScannedIds[0] = scanned->UID;
    l.ScannedIds[1] = 0xDEAD0;
    l.ScannedCount = 2;
    GameManagerRecorder gm;
    rec_.log.clear();
    // Room for the recorded ammunition, with empty clips; the rows go back even on a failure.
    struct SavedGear {
        // A failed ASSERT leaves the test by a plain return, so the rows are put back from a
        // destructor; the table is shared, and later tests would otherwise see these values.
        ZVBHV_GM_GEARSETTINGS rows[ZVBHV_GM_GEAR_COUNT];
        SavedGear() { std::memcpy(rows, ZVBhv_GameManager::GearSettings, sizeof rows); }
        ~SavedGear() { std::memcpy(ZVBhv_GameManager::GearSettings, rows, sizeof rows); }
    } savedGear;
    for (ZVBHV_GM_GEARSETTINGS& row : ZVBhv_GameManager::GearSettings) {
        row.Words[0] = 50;
        row.Words[1] = 0;
    }

    p_->SetReset();
    Refresh();
    ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateReset);
    RecordingAudContext aud;
    p_->StateReset.Update60();

    EXPECT_FLOAT_EQ(g.Life, 0.05f);
    EXPECT_FLOAT_EQ(p_->Life.Get(), 0.05f);
    EXPECT_FLOAT_EQ(p_->Life.BatteryGet(), p_->Life.batteryMax);
    EXPECT_FLOAT_EQ(ZVBhv_GameManager::HUDEx.Battery.Target, 1.0f);
    EXPECT_EQ(p_->Position.x, 12.0f);
    EXPECT_EQ(p_->VisualPosition.y, -7.0f);
    // The camera goes behind the player, which then faces along it.
    EXPECT_NEAR(ZVBhv_Player::WrapAngle(p_->GetXYAngle()), 3.0f * PLR_PI / 2.0f, 1e-4f);
    EXPECT_EQ(gm.Only({"Inventory."}),
              (std::vector<std::string>{"Inventory.AddObjective", "Inventory.AddObjective",
                                        "Inventory.ClearObjective"}));
    EXPECT_EQ(Device_RetinalScanner.RecordCount(), 1u);
    EXPECT_EQ(Device_RetinalScanner.Record(0), scanned);
    ZVBhv_PlayerGear& gear = p_->Gear;
    ASSERT_NE(gear.HasWeapon(0), nullptr);
    ASSERT_NE(gear.HasWeapon(2), nullptr);
    short slot = -1;
    ASSERT_NE(gear.HasWeapon(10, &slot), nullptr);
    EXPECT_EQ(gear.GetCurrentWeaponHUD(), slot);
    EXPECT_NE(gear.HasDevice(1), nullptr);
    ASSERT_NE(gear.HasDevice(5, &slot), nullptr);
    EXPECT_EQ(gear.GetCurrentDeviceHUD(), slot);
    // The gear comes back without a sound.
    EXPECT_TRUE(aud.cakePlays.empty());
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    const int ammo = gear.GetAmmoCount(2);
    EXPECT_EQ(ammo, 3);

    // A second request in the same level only stands the player up again.
    p_->Life.life = 40.0f;
    // Life 40 and the open place differ from the record's 0.05 and (12, -7, 0), so applying it a
    // second time would show.
    Place(kOpen);
    p_->SetContinue();
    Refresh();
    ASSERT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    // The request is spent for this frame too, or standing would come straight back.
    EXPECT_EQ(p_->StateReset.CheckConditions(), 1);
    p_->StateReset.Update60();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_EQ(p_->Life.Get(), 40.0f);
    EXPECT_EQ(p_->Position.x, 0.0f);
    EXPECT_EQ(gear.GetAmmoCount(2), ammo);
}

TEST_F(PlayerHitDeathTest, ARecordWithoutAHeadingOrWithCountsPastItsArraysIsReadSafely) {
    MakeHit();
    ZVBHV_PLR_GROUPRECORD& g = p_->GroupRecord;
    ZVBHV_PLR_LEVELRECORD& l = p_->LevelRecord;
    // All bits set also makes each float not a number, so life and battery get values of their own
    // afterwards.
    std::memset(&g, 0xFF, sizeof g); // every type -1, every count at its largest
    g.Life = 30.0f;
    g.Battery = -4.0f;
    l.Position = {1, 2, 0};
    // Straight up has no part in the floor plane, so no heading can be taken from it and the
    // player keeps the one it had.
    l.Direction = {0, 0, 1};
    l.ScannedCount = 0xFFFFFFFF;
    p_->SetXYAngle(1.0f);
    const float facing = ZVBhv_Player::WrapAngle(p_->GetXYAngle());
    GameManagerRecorder gm;
    TraceRecorder traces;
    p_->SetState(&p_->StateReset, 0);
    p_->StateReset.Update60();
    EXPECT_TRUE(std::isfinite(p_->GetXYAngle()));
    EXPECT_NEAR(ZVBhv_Player::WrapAngle(p_->GetXYAngle()), facing, 1e-5f);
    EXPECT_EQ(p_->Life.BatteryGet(), 0.0f);
    // The stored count is far past the array, so exactly the array's length of objectives is added
    // and none from beyond it.
    EXPECT_EQ(gm.Only({"Inventory.AddObjective"}).size(), size_t(ZVBHV_PLR_REC_OBJECTIVES));
}

// --- The settings ---------------------------------------------------------------------------

TEST_F(PlayerHitDeathTest, LeavingEachStateGivesBackTheSettingsItFound) {
    MakeHit();
    ZVBhv_Player* p = p_;
    for (ZVBhv_PlayerState* s : std::initializer_list<ZVBhv_PlayerState*>{
             &p->StateShot, &p->StateShotC, &p->StateRepulse, &p->StateDieShot, &p->StateDieShotC,
             &p->StateDieFall, &p->StateDieAlongShot, &p->StateReset}) {
        p_->SetState(&idle_, 0); // loads nothing
        p_->Life.life = 50.0f;
        const ZVBHV_PLR_SETTINGS before = p_->Settings;
        const uint32_t count = SetCount();
        p_->SetState(s, 0);
        EXPECT_EQ(SetCount(), count + 1);
        // Spoiling a value inside the state shows that leaving brings back the whole block as it
        // stood under the idle state, and not just what the state itself changed; hence the
        // comparison byte by byte.
        p_->Settings.SetFloat(PLRSET_HIT_DELAY, 99.0f);
        p_->SetState(&idle_, 0);
        EXPECT_EQ(std::memcmp(&before, &p_->Settings, sizeof before), 0);
    }
}

} // namespace
