// The player's states: the catalogue and the contract every state keeps, the first state, and
// standing, crouched and lying on the floor.

#include <gtest/gtest.h>

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <tuple>
#include <typeinfo>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "PlayerFixture.h"
#include "PlayerStatesFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/GameManagerFakes.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"
#include "support/PlayerRigFigure.h"
#include "support/PlayerSettingsTable.h"
#include "support/RopeBodyFake.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

// --- The catalogue --------------------------------------------------------------------------

template <class T, class Base> void Row(ZVBhv_Player* p, int id, int event, int volume) {
    // Puts the id on failures reported from inside the helper; without it the sixty calls would
    // point at the same few lines here.
    SCOPED_TRACE(id);
    ZVBhv_PlayerState* s = p->GetState(id);
    // A fatal assertion returns from this function only, so a null state skips its own row, where
    // typeid would throw on a null pointer, and the next rows still run.
    ASSERT_NE(s, nullptr);
    // Compares the exact dynamic type. A check that accepted derived classes would let
    // StateMoveClimbF, which derives from the climb state, pass at id 1.
    EXPECT_TRUE(typeid(*s) == typeid(T)) << typeid(*s).name();
    // Also holds for an indirect base. The inner parentheses keep the comma between the template
    // arguments from splitting the macro's argument.
    EXPECT_TRUE((std::is_base_of_v<Base, T>));
    EXPECT_EQ(T::SettingsEvent, event);
    EXPECT_EQ(T::VolumeKind, volume);
}

// The ids in these rows are the ones the rest of the tests use as bare numbers, in the candidate
// lists, the walk layouts and CurrentId, so renumbering a state means changing those too.
TEST_F(PlayerStatesTest, TheSixtyStatesSitAtTheirIdsWithTheirBaseEventAndVolume) {
    Make();
    ASSERT_EQ(p_->GetStateCount(), 60);
    using S = ZVBhv_PlayerState;
    // The event column's none and the volume column's kept share the value -1 and differ only for
    // the reader. The value -2 appears in one row, AlongS. Volume 1 marks states such as StayC and
    // StayFloor, whose entry is checked below to leave the crouched volume.
    constexpr int none = -1, kept = -1, chosen = -2;
    ZVBhv_Player* p = p_;
    Row<ZVBhv_PlayerState_Init, S>(p, 0, none, kept);
    Row<ZVBhv_PlayerState_Climb, S>(p, 1, 50, 0);
    Row<ZVBhv_PlayerState_CloseUp, S>(p, 2, 8, 0);
    Row<ZVBhv_PlayerState_Ladder, S>(p, 3, 55, 0);
    Row<ZVBhv_PlayerState_Clamber, S>(p, 4, 56, 0);
    Row<ZVBhv_PlayerState_LookAt, S>(p, 5, 62, kept);
    Row<ZVBhv_PlayerState_PlayHint, S>(p, 6, 64, kept);
    Row<ZVBhv_PlayerState_Pipe, S>(p, 7, 65, 0);
    Row<ZVBhv_PlayerState_Reset, S>(p, 8, 51, 0);
    Row<ZVBhv_PlayerState_Custom, S>(p, 9, none, kept);
    Row<ZVBhv_PlayerState_CustomAnim, S>(p, 10, 68, 0);
    Row<ZVBhv_PlayerState_Fatality, S>(p, 11, 16, 3);
    Row<ZVBhv_PlayerState_Repulse, S>(p, 12, 13, 0);
    Row<ZVBhv_PlayerState_FatalityCombos, S>(p, 13, 17, 0);
    Row<ZVBhv_PlayerState_Stay, S>(p, 14, 22, 0);
    Row<ZVBhv_PlayerState_StayFloor, S>(p, 15, 23, 1);
    Row<ZVBhv_PlayerState_AlongS, ZVBhv_PlayerState_Along>(p, 16, 21, chosen);
    Row<ZVBhv_PlayerState_StopF, S>(p, 17, 24, 0);
    Row<ZVBhv_PlayerState_StopWallF, S>(p, 18, 25, 0);
    Row<ZVBhv_PlayerState_StayC, S>(p, 19, 26, 1);
    Row<ZVBhv_PlayerState_RollF, ZVBhv_PlayerState_Roll>(p, 20, 18, 1);
    Row<ZVBhv_PlayerState_RollB, ZVBhv_PlayerState_Roll>(p, 21, 19, 1);
    Row<ZVBhv_PlayerState_RopeAlongG, S>(p, 22, 52, 0);
    Row<ZVBhv_PlayerState_RopeCeiling, ZVBhv_PlayerState_Rope>(p, 23, 53, 0);
    Row<ZVBhv_PlayerState_DieFall, ZVBhv_PlayerState_Die>(p, 24, 12, 0);
    Row<ZVBhv_PlayerState_DieShot, ZVBhv_PlayerState_Die>(p, 25, 11, 0);
    Row<ZVBhv_PlayerState_DieAlongShot, ZVBhv_PlayerState_Die>(p, 26, 7, 0);
    Row<ZVBhv_PlayerState_DieShotC, ZVBhv_PlayerState_Die>(p, 27, 6, 1);
    Row<ZVBhv_PlayerState_Shot, S>(p, 28, 4, 0);
    Row<ZVBhv_PlayerState_ShotC, S>(p, 29, 5, 1);
    Row<ZVBhv_PlayerState_Search, S>(p, 30, 9, 1);
    Row<ZVBhv_PlayerState_PlayMessage, S>(p, 31, 10, kept);
    Row<ZVBhv_PlayerState_MoveClimbF, ZVBhv_PlayerState_Climb>(p, 32, 27, 0);
    Row<ZVBhv_PlayerState_MoveF, ZVBhv_PlayerState_Move>(p, 33, 29, 0);
    Row<ZVBhv_PlayerState_MoveRollF, ZVBhv_PlayerState_MoveRoll>(p, 34, 30, 1);
    Row<ZVBhv_PlayerState_MoveCF, ZVBhv_PlayerState_Move>(p, 35, 31, 1);
    Row<ZVBhv_PlayerState_MoveCB, ZVBhv_PlayerState_Move>(p, 36, 32, 1);
    // Right and left twins share one settings event: 33 for this pair, 36 for the upright sideways
    // walks, 48 for the receptions and 44 for the falls. A change to one of those events therefore
    // reaches both sides.
    Row<ZVBhv_PlayerState_MoveCR, ZVBhv_PlayerState_Move>(p, 37, 33, 1);
    Row<ZVBhv_PlayerState_MoveCL, ZVBhv_PlayerState_Move>(p, 38, 33, 1);
    Row<ZVBhv_PlayerState_MoveB, ZVBhv_PlayerState_Move>(p, 39, 34, 0);
    Row<ZVBhv_PlayerState_MoveR, ZVBhv_PlayerState_Move>(p, 40, 36, 0);
    Row<ZVBhv_PlayerState_MoveL, ZVBhv_PlayerState_Move>(p, 41, 36, 0);
    Row<ZVBhv_PlayerState_ReceptionF, S>(p, 42, 45, 0);
    Row<ZVBhv_PlayerState_ReceptionR, S>(p, 43, 48, 0);
    Row<ZVBhv_PlayerState_ReceptionL, S>(p, 44, 48, 0);
    Row<ZVBhv_PlayerState_ReceptionB, S>(p, 45, 47, 0);
    Row<ZVBhv_PlayerState_ReceptionS, S>(p, 46, 46, 0);
    Row<ZVBhv_PlayerState_FallF, ZVBhv_PlayerState_Fall>(p, 47, 41, 0);
    Row<ZVBhv_PlayerState_PushPull, S>(p, 48, 3, 0);
    Row<ZVBhv_PlayerState_FallR, ZVBhv_PlayerState_Fall>(p, 49, 44, 0);
    Row<ZVBhv_PlayerState_FallL, ZVBhv_PlayerState_Fall>(p, 50, 44, 0);
    Row<ZVBhv_PlayerState_FallB, ZVBhv_PlayerState_Fall>(p, 51, 43, 0);
    Row<ZVBhv_PlayerState_FallS, ZVBhv_PlayerState_Fall>(p, 52, 42, kept);
    Row<ZVBhv_PlayerState_PunchKick, S>(p, 53, 67, 0);
    Row<ZVBhv_PlayerState_MoveTurn, S>(p, 54, 69, 0);
    Row<ZVBhv_PlayerState_Interact, S>(p, 55, 57, 0);
    Row<ZVBhv_PlayerState_FirstPersonGun, S>(p, 56, 58, 0);
    Row<ZVBhv_PlayerState_GrabBody, S>(p, 57, 59, kept);
    Row<ZVBhv_PlayerState_Hide, S>(p, 58, 60, kept);
    Row<ZVBhv_PlayerState_Fusion, S>(p, 59, none, 0);
}

// --- The contract ---------------------------------------------------------------------------

TEST_F(PlayerStatesTest, SwitchingToTheCurrentStateWithoutForceRunsNeitherShutNorInit) {
    // The test needs a player already standing; the assertion after this makes that explicit,
    // because from any other state the unforced call would be a real change.
    MakeIn();
    ASSERT_EQ(p_->GetCurrentState(), &p_->StateStay);
    // Drops what the entry into Stay recorded, so that anything found in the log later comes from
    // the repeated SetState.
    rec_.log.clear();
    const uint32_t count = SetCount();
    // With the gear flags at zero, an entry that ran again would show up as set bits.
    p_->Gear.Flags = 0;
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(SetCount(), count);
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(p_->Gear.Flags, 0u);
    // Shut releases both gear modes and Init asks for them again.
    p_->SetState(&p_->StateStay, 1);
    // An exact comparison is possible because the flags were zeroed before: the two bits are all
    // that the forced exit and entry leave.
    EXPECT_EQ(p_->Gear.Flags, ZVBHV_PLR_GEAR_MODECHANGED | ZVBHV_PLR_GEAR_AIMTWIST);
    // One request of each mode is held after the forced re-entry, so the exit's releases and the
    // entry's requests balance; going on to the idle state brings the weapon count down to 0.
    EXPECT_EQ(p_->Gear.WeaponModeRequests, 1);
    EXPECT_EQ(p_->Gear.DeviceModeRequests, 1);
    p_->SetState(&idle_, 1);
    EXPECT_EQ(p_->Gear.WeaponModeRequests, 0);
}

TEST_F(PlayerStatesTest, LeavingABuiltStateGivesBackTheSettingsItFound) {
    MakeIn();
    ZVBhv_Player* p = p_;
    // The list type is spelled out because the elements point to different state classes, from
    // which a bare braced list could not deduce one common type.
    for (ZVBhv_PlayerState* s : std::initializer_list<ZVBhv_PlayerState*>{
             &p->StateStayC,      &p->StateStayFloor,  &p->StateStay,       &p->StateMoveF,
             &p->StateMoveB,      &p->StateMoveL,      &p->StateMoveR,      &p->StateMoveCF,
             &p->StateMoveCB,     &p->StateMoveCL,     &p->StateMoveCR,     &p->StateFallF,
             &p->StateFallS,      &p->StateFallB,      &p->StateFallL,      &p->StateFallR,
             &p->StateReceptionF, &p->StateReceptionS, &p->StateReceptionB, &p->StateReceptionL,
             &p->StateReceptionR, &p->StateRollF,      &p->StateRollB,      &p->StateMoveRollF,
             &p->StateStopF,      &p->StateStopWallF,  &p->StateMoveTurn}) {
        p_->SetState(&idle_, 0); // loads nothing
        // Taken while the idle state is current, since that one loads no settings; a copy taken
        // inside another state would already hold that state's words.
        const ZVBHV_PLR_SETTINGS before = p_->Settings;
        p_->SetState(s, 0);
        // Guards against an empty proof: if entering changed nothing, finding the settings
        // unchanged after leaving would say nothing about the restoring.
        EXPECT_NE(std::memcmp(&before, &p_->Settings, sizeof before), 0); // the script wrote
        // A word changed after the entry has to be undone as well, so the exit must bring back the
        // values from before the state and not merely reverse what its event wrote.
        p_->Settings.SetFloat(PLRSET_FIDGET_MIN, 99.0f);
        // A tick rewrites the walks' range tables.
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
        Refresh();
        // The answer is ignored on purpose. With the stick forward the tick may hand over, as Stay
        // does to a walk, and the settings must still come back through that second state's exit.
        s->Update60();
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
        p_->SetState(&idle_, 0);
        // Compares the whole block byte for byte, so one word left behind by any of the listed
        // states is enough to fail.
        EXPECT_EQ(std::memcmp(&before, &p_->Settings, sizeof before), 0);
    }
}

// --- The first state ------------------------------------------------------------------------

struct InitCase {
    // With false the answer plays no part: the last case pairs it with an answer of 1 and still
    // expects a standing player.
    bool exported;
    uint32_t answer;
    bool crouched;
};

// Each case builds its own player, because the first state runs once, at the start of the player's
// life.
class PlayerInitTest : public PlayerStatesTest, public testing::WithParamInterface<InitCase> {};

TEST_P(PlayerInitTest, TheScriptChoosesCrouchingOnlyWithOne) {
    const InitCase c = GetParam();
    // The export is settled before the player is made, while the answer only has to be in place
    // before the first frame, which is when the first state asks and hands over.
    script_.initState = c.exported;
    Make();
    // The first state draws the best loaded weapon.
    ZVBhv_PlayerGear& g = p_->Gear;
    g.AddWeapon(0);
    g.AddWeapon(10);
    // Both weapons get one round, so both are candidates. Weapon 10 went in second and so sits in
    // slot 1, the slot expected to be selected and drawn below.
    g.Weapons[0].Ammo = g.Weapons[1].Ammo = 1;
    SetData(script_.initAnswer, c.answer);
    Frame();
    EXPECT_EQ(g.HUDWeapon, 1);
    EXPECT_EQ(g.WeaponSlot, 1);
    EXPECT_EQ(p_->GetCurrentState(),
              c.crouched ? static_cast<ZVBhv_PlayerState*>(&p_->StateStayC) : &p_->StateStay);
    // The crouched start also switches the crouch toggle on. Without it the crouched state would
    // see a released crouch at its next tick and stand up wherever there is room.
    EXPECT_EQ((p_->InputFlags & PLR_INPUT_CROUCHTOGGLE) != 0, c.crouched);
    // The first state's idle; the crouched state's entry adds none, the standing one blends
    // its idle over it.
    EXPECT_EQ(Head(), c.crouched ? 31 : 3);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, c.crouched ? 0.0f : 0.4f);
}

// The answer 2 shows that the choice is a comparison with one and not a test for non-zero.
INSTANTIATE_TEST_SUITE_P(Answers, PlayerInitTest,
                         testing::Values(InitCase{true, 1, true}, InitCase{true, 0, false},
                                         InitCase{true, 2, false}, InitCase{false, 1, false}));

// --- Standing -------------------------------------------------------------------------------

TEST_F(PlayerStatesTest, StandingEntrySetsTheGroundUpAndItsShutUndoesIt) {
    // The fields written before the entry get values other than those expected afterwards, so each
    // check proves a write by the entry and not a value that happened to be there.
    MakeIn();
    p_->SetState(&idle_, 0); // out of Stay's settings
    p_->GetSettings().SetFloat(PLRSET_ALIGN_SPEED, 2.0f);
    p_->Camera.AlignOffset = 0.5f;
    p_->TiltTarget = 0.3f;
    p_->VelUnit = 0.7f;
    // Set before the entry but checked only after the exit, which is where this mark has to be
    // gone.
    p_->StateStay.Flags |= ZVBHV_PLR_STAY_FROMLADDER;
    p_->SetState(&p_->StateStayFloor, 0);
    // Sets the crouched volume by hand, so the check for the standing volume does not depend on
    // what lying down leaves behind.
    p_->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_STAND);
    EXPECT_EQ(p_->Camera.AlignOffset, 0.0f);
    EXPECT_EQ(p_->TiltTarget, 0.0f);
    EXPECT_EQ(p_->VelUnit, 0.0f);
    EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_ALIGNLOCK, 0u); // speed 2
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_MOVING, 0u);
    // The time to the first fidget is drawn on entry, between 3 and 6 seconds; tests that need a
    // known time steer the draw or write the timer themselves.
    EXPECT_GE(p_->StateStay.FidgetTimer, 3.0f);
    EXPECT_LE(p_->StateStay.FidgetTimer, 6.0f);
    p_->SetState(&idle_, 0);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_MOVING, 0u);
    EXPECT_EQ(p_->StateStay.Flags & ZVBHV_PLR_STAY_FROMLADDER, 0u);
}

TEST_F(PlayerStatesTest, StandingUpPlaysOnceThenTheIdleAndSomeStatesSnapToIt) {
    MakeIn();
    // From crouching: the stand-up for 0.25 s, then the idle blended in 0.2 s.
    p_->SetState(&p_->StateStayC, 0);
    p_->SetState(&p_->StateStay, 0);
    ASSERT_EQ(Head(), 9);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.1f);
    int frames = 0;
    // The cap of 60 frames turns a stand-up that never ends into a failed count instead of an
    // endless loop.
    while (Head() == 9 && frames < 60) {
        Frame();
        ++frames;
    }
    // A quarter of a second at 60 ticks a second is 15 frames, with one frame of slack for where
    // the end falls.
    EXPECT_NEAR(frames, 15, 1);
    EXPECT_EQ(Head(), 3);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.2f);
    // Bit 0x4 asks for the stand-up from any state.
    p_->SetState(&p_->StateMoveCF, 0);
    // The bit works once: the entry that reads it also clears it, so a later entry does not replay
    // the stand-up.
    p_->StateStay.Flags |= ZVBHV_PLR_STAY_FROMCROUCH;
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(Head(), 9);
    EXPECT_EQ(p_->StateStay.Flags & ZVBHV_PLR_STAY_FROMCROUCH, 0u);

    // Fatality, Hide and Custom must cut to the idle with no blend. The forward walk is the
    // control case, with the ordinary 0.4 second blend into the same animation.
    for (ZVBhv_PlayerState* from : std::initializer_list<ZVBhv_PlayerState*>{
             &p_->StateFatality, &p_->StateHide, &p_->StateCustom, &p_->StateMoveF}) {
        p_->SetState(from, 0);
        p_->SetState(&p_->StateStay, 0);
        EXPECT_EQ(Head(), 3);
        EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, from == &p_->StateMoveF ? 0.4f : 0.0f);
    }
}

// Standing still locks the camera behind the player at the align speed of word 1472, without a
// step; a speed under 1 locks nothing.
TEST_F(PlayerStatesTest, StandingLocksTheCameraBehindThePlayer) {
    MakeIn();
    // The two speeds lie on either side of the threshold: 2.5 locks, 0.5 does not.
    for (float speed : {2.5f, 0.5f}) {
        SCOPED_TRACE(speed);
        p_->SetState(&idle_, 0);
        // Cleared by hand, so that the lock seen after the entry is this pass's own and not one
        // left from before.
        p_->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ALIGNLOCK);
        // An odd starting value, so that reading 0 afterwards proves the entry reset the step.
        p_->Camera.AlignStep = 9.0f;
        p_->Settings.SetFloat(PLRSET_ALIGN_SPEED, speed);
        p_->SettingsBackup.SetFloat(PLRSET_ALIGN_SPEED, speed);
        p_->SetState(&p_->StateStay, 0);
        const bool locked = speed >= 1.0f;
        EXPECT_EQ((p_->Camera.Flags & ZVBHV_PLR_CAM_ALIGNLOCK) != 0, locked);
        // The speed and the step are checked only with the lock on; the 0.5 pass makes no demand
        // on either.
        if (locked) {
            EXPECT_EQ(p_->Camera.AlignSpeed, speed);
            EXPECT_EQ(p_->Camera.AlignStep, 0.0f);
        }
    }
}

TEST_F(PlayerStatesTest, StandingRefusesWhileTheStickMoves) {
    MakeIn();
    Refresh();
    // For CheckConditions 0 means the state accepts and 1 means it refuses, the opposite of a
    // boolean reading.
    EXPECT_EQ(p_->StateStay.CheckConditions(), 0);
    // Both axes are pushed in both directions, sideways only half way, so a test of the forward
    // axis alone or of a fully pushed stick would fail.
    for (auto [x, y] : {std::pair{0.0f, 1.0f}, {0.0f, -1.0f}, {-0.5f, 0.0f}, {0.5f, 0.0f}}) {
        Stick(ZVBHV_INPUT_AXE_MOVE, x, y);
        Refresh();
        EXPECT_EQ(p_->StateStay.CheckConditions(), 1) << x << " " << y;
        // Crouched, a moving stick refuses too, whatever the crouch button says.
        p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
        Refresh();
        EXPECT_EQ(p_->StateStayC.CheckConditions(), 1) << x << " " << y;
        p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
    }
}

TEST_F(PlayerStatesTest, IdlesAskTheGearAndFollowTheViewButtonEveryTick) {
    MakeIn();
    // Keeps the crouched half of the loop crouched; with the toggle off, its tick would stand up
    // instead of running the idle's button checks.
    p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    for (ZVBhv_PlayerState* s :
         std::initializer_list<ZVBhv_PlayerState*>{&p_->StateStay, &p_->StateStayC}) {
        p_->SetState(s, 0);
        // Pressed, released and pressed again: the camera bit has to fall as well as rise, which
        // shows that it is rewritten each tick and not latched.
        for (bool view : {true, false, true}) {
            SCOPED_TRACE(view);
            Hold(ZVBHV_INPUT_BUTTON_VIEW, view);
            Refresh();
            // Both buttons' checks act: with nothing carried they drop both requests.
            p_->Gear.Flags |= ZVBHV_PLR_GEAR_WEAPONREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST;
            s->Update60();
            EXPECT_EQ((p_->Camera.Flags & ZVBHV_PLR_CAM_VIEWPRESSED) != 0, view);
            EXPECT_EQ(
                p_->Gear.Flags & (ZVBHV_PLR_GEAR_WEAPONREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST), 0u);
        }
    }
}

TEST_F(PlayerStatesTest, AShotTakenWhileCrouchingDownStillHurts) {
    MakeIn();
    // Without the toggle the crouched state would look for a way up at once, and the shot would no
    // longer meet the crouch-down.
    p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    p_->SetState(&p_->StateStayC, 0);
    ASSERT_EQ(Head(), int(ZVBHV_PLR_ANIM_CROUCHDOWN));
    Refresh();
    p_->Life.lifeMax = p_->Life.life = 100.0f;
    p_->LastShot.ShootType = 9;
    // The damage is a fraction: 0.25 against a life and a maximum that are both 100 takes 25 and
    // leaves 75.
    p_->LastShot.Damage = 0.25f;
    p_->StatusFlags |= PLR_STATUS_SHOTPENDING;
    EXPECT_EQ(p_->StateStayC.Update60(), 0);
    EXPECT_FLOAT_EQ(p_->Life.life, 75.0f);
    // The pending bit has to go with the hit, or the next tick would charge the same shot again.
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SHOTPENDING, 0u);
    // The tick answered 0 and the animation runs on, so the shot costs life without breaking off
    // the crouch-down.
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_CROUCHDOWN));
}

TEST_F(PlayerStatesTest, AFidgetComesWhenTheTimerRunsOutAndTheLevelIsCalm) {
    MakeIn();
    // A draw of 0 gives the shortest time, 3 s (the blinking draws too, so which fidget comes
    // is left to the next test).
    NextDraws([](int n) { return n == 0; });
    // Forced, because Stay is already current; an unforced call would return without drawing a new
    // time.
    p_->SetState(&p_->StateStay, 1);
    int frames = 0;
    while (Head() == 3 && frames < 400) {
        Frame();
        ++frames;
    }
    // Three seconds at 60 ticks a second make 180 frames; two frames of slack cover the tick of
    // the entry and the one on which the timer passes zero.
    EXPECT_NEAR(frames, 180, 2);
    const int fidget = Head();
    EXPECT_GE(fidget, 115);
    EXPECT_LE(fidget, 120);
    // A looping fidget would stay on top and the idle could not come back by itself.
    EXPECT_EQ(HeadEntry()->IdFlags & ZVBHV_ANM_LOOP, 0u);
    // The fidget plays once, then the idle comes back.
    while (Head() == fidget && frames < 800) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Head(), 3);

    // Stick input, the view button or a blocking device keep putting it off.
    NextDraws([](int n) { return n == 0; });
    p_->SetState(&p_->StateStay, 1);
    Hold(ZVBHV_INPUT_BUTTON_VIEW);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.2f); // no walk while viewing
    // Five seconds, against the three that the drawn time would need, so a timer that kept running
    // would have brought a fidget by now.
    Frame(300);
    EXPECT_EQ(Head(), 3);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
}

TEST_F(PlayerStatesTest, NoFidgetDuringAnAlertOrWithAWeaponDrawn) {
    MakeIn();
    GameManagerRecorder gm;
    // Pass 0 raises the alert with a level of -1 and requests no weapon; pass 1 puts the level at
    // 0, the calm value, and requests the weapon. Each reason is thus tested without the other.
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        ZVBhv_SecurityManager::m_GlobalAlertLevelEx = c == 0 ? -1 : 0;
        // A carried gun keeps the draw request through the idle's button checks.
        p_->Gear.AddWeapon(10);
        p_->Gear.Flags = c == 1 ? uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST) : 0u;
        NextDraws([](int n) { return n == 0; });
        p_->SetState(&p_->StateStay, 1);
        for (int i = 0; i < 400; ++i) {
            Frame();
            ASSERT_EQ(Head(), 3) << i;
            // One tick takes about 0.017 from a fresh 3 seconds, leaving roughly 2.98. A timer
            // that was not redrawn would fall below 2.9 after some seven ticks, long before the
            // 400 are over.
            ASSERT_GT(p_->StateStay.FidgetTimer, 2.9f) << i; // redrawn every tick
        }
    }
    // The alert level is a static member and outlives this player, so it has to be calm again for
    // the tests that follow.
    ZVBhv_SecurityManager::m_GlobalAlertLevelEx = 0;
}

TEST_F(PlayerStatesTest, TheFidgetDrawPicksOneOfSixOrOneOfTwoWhenTired) {
    MakeIn();
    struct Case {
        float life;
        int n; // the draw modulo 6, or modulo 2 when tired
        int anim;
    };
    // Life 33 of 100 still counts as tired and 34 does not, which pins the limit as inclusive.
    // Rested, the draw is added to 115, so 4 gives 119; tired, it is added to 427, so 1 gives 428.
    for (const Case c : {Case{100, 0, 115}, Case{100, 1, 116}, Case{100, 4, 119}, Case{100, 5, 120},
                         Case{33, 0, 427}, Case{33, 1, 428}, Case{34, 1, 116}}) {
        SCOPED_TRACE(testing::Message() << c.life << " " << c.n);
        p_->Life.lifeMax = 100.0f;
        p_->Life.life = c.life;
        p_->SetState(&p_->StateStay, 1);
        Frame();
        // Half a tick is left, so the single Update60 below carries the timer past zero and has to
        // choose a fidget.
        p_->StateStay.FidgetTimer = kTick / 2;
        const bool tired = c.life <= 33.0f;
        // Tired draws whose sixth would name another fidget.
        NextDraws([&](int n) { return tired ? n % 2 == c.n && n % 6 >= 2 : n % 6 == c.n; });
        Refresh();
        p_->StateStay.Update60();
        EXPECT_EQ(Head(), c.anim);
        // Being tired also changes the idle the player returns to, 426 in place of 3, not just the
        // fidget.
        EXPECT_EQ(p_->StateStay.IdleAnim, tired ? 426 : 3);
        EXPECT_EQ((p_->StateStay.Flags & ZVBHV_PLR_STAY_TIRED) != 0, tired);
    }
}

TEST_F(PlayerStatesTest, TurningTheCameraTurnsOnTheSpotAtARateOfTheStick) {
    MakeIn();
    struct Case {
        ZVBhv_PlayerState* state;
        float x; // the camera stick
        int anim;
    };
    // The camera turns left with the stick's left.
    for (const Case c : {Case{&p_->StateStay, 1.0f, 95}, Case{&p_->StateStay, -0.5f, 96},
                         Case{&p_->StateStayC, 0.5f, 97}, Case{&p_->StateStayC, -1.0f, 98}}) {
        SCOPED_TRACE(c.anim);
        if (c.state == &p_->StateStayC) {
            p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE; // stays down
        }
        // The crouched cases need the toggle set before this entry, or the 130 frames that follow
        // would see the player stand up.
        p_->SetState(c.state, 0);
        Frame(130); // past the crouch-down
        // Pushes the fidget far away, so that nothing but the turn can replace the idle on this
        // tick.
        p_->StateStay.FidgetTimer = 100.0f;
        Stick(ZVBHV_INPUT_AXE_CAMERA, c.x, 0.0f);
        Refresh();
        c.state->Update60();
        EXPECT_EQ(Head(), c.anim);
        EXPECT_FLOAT_EQ(HeadEntry()->RateMin, 0.4f);
        // The rate runs from 0.4 at rest to 1.0 at full stick, by size and not by sign: a stick of
        // -0.5 gives 0.4 + 0.6 x 0.5 = 0.7.
        EXPECT_FLOAT_EQ(HeadEntry()->Speed, 0.4f + 0.6f * std::fabs(c.x));
        Stick(ZVBHV_INPUT_AXE_CAMERA, 0.0f, 0.0f);
        Frame();
        // Letting go of the camera stick has to bring the matching idle back within one frame, 3
        // standing and 31 crouched.
        EXPECT_EQ(Head(), c.state == &p_->StateStay ? 3 : 31);
        p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
    }
}

// Step 7 of the tick: the order in which standing tries the states it may go to.
const std::vector<int> kStayCandidates = {8,  25, 28, 53, 55, 58, 6,  48, 13, 57, 30,
                                          16, 22, 23, 5,  7,  3,  56, 10, 19, 39, 33,
                                          40, 41, 35, 36, 38, 37, 47, 52, 31, 59};
// Tried before the crouched player looks at the crouch button, so these win over standing up. The
// crouched death and hit, 27 and 29, take the places that 25 and 28 have in the standing list.
const std::vector<int> kStayCFirst = {8, 27, 29, 13, 58, 31, 10, 57, 30};
// Tried after the chance to stand up, so they are reached only while the player stays down; of the
// walks, the list holds just the crouched ones, 35 to 38.
const std::vector<int> kStayCSecond = {16, 22, 23, 7, 3, 56, 35, 36, 38, 37, 52};

// The walks' entry tests answer the stick and the crouch.
bool IsWalk(int id) {
    // The gap at 34 is deliberate: that id is the roll out of a run, which a stick position alone
    // does not ask for.
    return id == 33 || (id >= 35 && id <= 41);
}
// So are the falls, which answer the ground.
bool IsFall(int id) {
    // Only the forward fall and the one on the spot occur in the candidate lists, so the other
    // three, 49 to 51, need no mention.
    return id == 47 || id == 52;
}
// And the ladder, the pipe and the two ropes, which answer their request bits (the ropes also
// want a body to throw: the tests that enter them give the player one).
uint32_t ClimbRequest(int id) {
    // The 0 for any other id does double duty: callers use the result as the question whether id
    // is a climb, and clearing a mask of 0 afterwards changes nothing.
    return id == 3    ? uint32_t(PLR_STATUS_CAN_LADDERUP)
           : id == 7  ? uint32_t(PLR_STATUS_CAN_PIPEUP)
           : id == 22 ? uint32_t(PLR_STATUS_CAN_ROPEALONG)
           : id == 23 ? uint32_t(PLR_STATUS_CAN_ROPE)
                      : 0u;
}
// And the action states, which answer their requests (hiding also asks for a place to hide).
bool IsAction(int id) {
    return id == 30 || id == 48 || id == 55 || id == 58;
}
void ActionRequest(ZVBhv_Player* p, int id, bool on) {
    // Each action has its request in one of two flag words. The word that does not apply gets a
    // mask of 0, so the updates below can run for both without a further test.
    const uint32_t status = id == 30   ? uint32_t(PLR_STATUS_SEARCHREQUEST)
                            : id == 48 ? uint32_t(PLR_STATUS_CAN_PUSHPULL)
                                       : 0u;
    const uint32_t control = id == 55   ? uint32_t(PLR_CONTROL_REQ_INTERACT)
                             : id == 58 ? uint32_t(PLR_CONTROL_REQ_HIDE)
                                        : 0u;
    p->StatusFlags = on ? p->StatusFlags | status : p->StatusFlags & ~status;
    p->ControlFlags = on ? p->ControlFlags | control : p->ControlFlags & ~control;
    // Hiding needs a place that is not null, and the player's own address, cast, provides one.
    // Every call except the one that switches id 58 on resets the pointer, so a leftover place
    // cannot carry over to the next candidate.
    p->StateHide.pHiddingPlace =
        on && id == 58 ? reinterpret_cast<ZVBhv_HiddingPlace*>(p) : nullptr;
}
// And the wall hug, which answers the wall ahead and the forward stick.
constexpr int kWallHug = 16;
// The scripted melee chain is tried but never accepts, and asks nobody.
constexpr int kPunchKick = 53;
// Carrying a body answers the targeting's grab request.
constexpr int kGrabBody = 57;
// Like the climb bits, 0 means that id is not the body grab, and it is harmless as a mask to
// clear.
uint32_t GrabRequest(int id) {
    return id == kGrabBody ? uint32_t(PLR_CONTROL_REQ_GRABBODY) : 0u;
}

// The plasma attack answers its feature switch, the cheat and the action button, the mounted
// gun its request and a gun offered; their own tests enter them.
constexpr int kFusion = 59;
constexpr int kGun = 56;
TEST_F(PlayerStatesTest, StandingTriesItsCandidatesInOrderAndEntersTheFirstThatAccepts) {
    MakeIn();
    // Lends the player a rope body for the whole test, because both rope states refuse without one
    // even when their request bit is set.
    const LentRopeBody rope(p_, Object(90, kOpen), 12);
    Refresh();
    rec_.log.clear();
    // The baseline for the loop below: with nothing requested, every candidate refuses, the tick
    // answers 0 and the player keeps standing. Only then does a switch in the loop point to the
    // request just made.
    EXPECT_EQ(p_->StateStay.Update60(), 0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);

    // Each pass makes a single candidate accept, checks that the tick enters it and then takes the
    // request back. Candidates that appear earlier in the list must refuse, or their id would turn
    // up instead.
    for (int id : kStayCandidates) {
        SCOPED_TRACE(id);
        if (id == 47 || id == kPunchKick || id == kFusion || id == kGun) {
            continue; // the stick that falls forward walks first; the chain never accepts
        }
        if (id == 19) {
            p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
        } else if (id == kWallHug) {
            FaceTheWall();
        } else if (IsWalk(id)) {
            DriveWalk(id);
        } else if (ClimbRequest(id)) {
            p_->StatusFlags |= ClimbRequest(id);
        } else if (GrabRequest(id)) {
            p_->ControlFlags |= GrabRequest(id);
        } else if (IsAction(id)) {
            ActionRequest(p_, id, true);
        } else if (!IsFall(id) && !IsHitOrDeath(id)) {
            // An id added to the list without a way to provoke it fails here by name instead of
            // passing unnoticed.
            ADD_FAILURE() << "no way to make it accept";
        }
        p_->SetState(&p_->StateStay, 0);
        // Puts the standing idle on top without a blend, so no animation of the previous candidate
        // or stand-up is still playing when the tick runs.
        p_->Anim.PushAnimStack(3, 0.0f, ZVBHV_ANM_PUSH_LOOP, -1, 0, 1, -1, -1, 0, nullptr);
        Refresh();
        // The ground bit is cleared after Refresh and straight before the tick, so the tick itself
        // is the first thing to meet the player in the air.
        if (IsFall(id)) {
            p_->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON);
        }
        if (IsHitOrDeath(id)) {
            Entice(id, true);
        }
        rec_.log.clear();
        EXPECT_EQ(p_->StateStay.Update60(), ZVBHV_PLR_STATE_SWITCHED);
        // The answer says only that some state was entered; the id shows that it was the intended
        // one.
        EXPECT_EQ(CurrentId(), id);
        if (IsHitOrDeath(id)) {
            Entice(id, false);
        }
        // Everything that was set goes back, whichever branch set it; the masks are 0 for the
        // other ids. One bit left on would let the wrong candidate win in a later pass.
        p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
        p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
        p_->StatusFlags &= ~ClimbRequest(id);
        p_->ControlFlags &= ~GrabRequest(id);
        ActionRequest(p_, id, false);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
        // The wall hug needed the player beside the wall. He leaves the state first and is then
        // put back in the open, with the previous and visual positions moved along so that the
        // jump does not count as movement.
        if (id == kWallHug) {
            p_->SetState(&p_->StateStay, 0);
            p_->Position = p_->PrevPosition = p_->VisualPosition = kOpen;
        }
    }
}

// --- Crouching ------------------------------------------------------------------------------

TEST_F(PlayerStatesTest, CrouchingEntryAnimatesByWhereItCameFromAndMarksTheCrouch) {
    MakeIn();
    p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    struct Case {
        ZVBhv_PlayerState* from;
        int anim;
        float blend;
    };
    // From standing, the crouch-down plays; from a climb or a pipe the crouched idle cuts in;
    // after a backward roll it blends over 0.15 seconds. The idle state gives the entry no reason
    // to animate, so animation 3 stays on top.
    for (const Case c : {Case{&p_->StateStay, 36, 0.0f}, Case{&p_->StateClimb, 31, 0.0f},
                         Case{&p_->StatePipe, 31, 0.0f}, Case{&p_->StateRollB, 31, 0.15f},
                         Case{&idle_, 3, 0.0f}}) {
        SCOPED_TRACE(c.anim);
        p_->SetState(&p_->StateStay, 1);
        // Gives each case the same known animation on top; the last case relies on it, as it
        // expects to find exactly this one untouched.
        p_->Anim.PushAnimStack(3, 0.0f, ZVBHV_ANM_PUSH_LOOP, -1, 0, 1, -1, -1, 0, nullptr);
        p_->SetState(c.from, 0);
        p_->SetState(&p_->StateStayC, 0);
        EXPECT_EQ(Head(), c.anim);
        EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, c.blend);
        EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_CROUCH);
        // The crouch is marked twice, in the control flags and in the input flags, and the exit
        // checked below has to clear both.
        EXPECT_NE(p_->ControlFlags & PLR_CONTROL_CROUCHED, 0u);
        EXPECT_NE(p_->InputFlags & PLR_INPUT_CROUCHED, 0u);
    }
    p_->SetState(&p_->StateMoveF, 0);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_CROUCHED, 0u);
    EXPECT_EQ(p_->InputFlags & PLR_INPUT_CROUCHED, 0u);
}

TEST_F(PlayerStatesTest, CrouchingStandsUpWhenReleasedWithRoomAndTriesItsTwoLists) {
    MakeIn();
    // Needed for the rope states 22 and 23 of the second list, which want a body besides their
    // request bit.
    const LentRopeBody rope(p_, Object(90, kOpen), 12);
    p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    p_->SetState(&p_->StateStayC, 0);
    Frame(130); // the crouch-down plays out
    ASSERT_EQ(Head(), 31);
    Refresh();
    rec_.log.clear();
    // The baseline: with crouch held and nothing requested, both lists refuse and the state
    // remains.
    EXPECT_EQ(p_->StateStayC.Update60(), 0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStayC);

    // Released: stands up between the two lists, with the moves forced still.
    p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
    Refresh();
    rec_.log.clear();
    // The answer is 0 although the state has changed. Standing up happens inside the tick and is
    // not reported as a switch, so a caller cannot read 0 as "still crouched".
    EXPECT_EQ(p_->StateStayC.Update60(), 0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    for (ZVBhv_Condition* c : std::initializer_list<ZVBhv_Condition*>{
             &p_->CondMovePressed, &p_->CondMoveForwardPressed, &p_->CondMoveBackwardPressed,
             &p_->CondStrafeLeftPressed, &p_->CondStrafeRightPressed}) {
        // The move conditions are forced false, so that Stay begins the same frame at rest instead
        // of reacting to stick input meant for the crouched player.
        EXPECT_EQ(c->Get(), ZVBHV_CONDITION_FALSE);
    }
    EXPECT_EQ(Head(), 9);

    // Each candidate of either list is entered when it is the first to accept.
    for (const std::vector<int>* list : {&kStayCFirst, &kStayCSecond}) {
        for (int id : *list) {
            SCOPED_TRACE(id);
            if (id == kGun) {
                continue;
            }
            // Set again on every pass: with crouch released the state would stand up after the
            // first list and never reach the second.
            p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
            if (id == kWallHug) {
                FaceTheWall();
            } else if (IsWalk(id)) {
                DriveWalk(id);
            } else if (ClimbRequest(id)) {
                p_->StatusFlags |= ClimbRequest(id);
            } else if (GrabRequest(id)) {
                p_->ControlFlags |= GrabRequest(id);
            } else if (IsAction(id)) {
                ActionRequest(p_, id, true);
            } else if (!IsFall(id) && !IsHitOrDeath(id)) {
                ADD_FAILURE() << "no way to make it accept";
            }
            p_->SetState(&p_->StateStayC, 0);
            // Covers the crouch-down started by the entry with the crouched idle, so the
            // candidates meet a player who is already settled.
            p_->Anim.PushAnimStack(31, 0.0f, ZVBHV_ANM_PUSH_LOOP, -1, 0, 1, -1, -1, 0, nullptr);
            Refresh();
            if (IsFall(id)) {
                p_->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON);
            }
            if (IsHitOrDeath(id)) {
                Entice(id, true);
            }
            EXPECT_EQ(p_->StateStayC.Update60(), ZVBHV_PLR_STATE_SWITCHED);
            EXPECT_EQ(CurrentId(), id);
            if (IsHitOrDeath(id)) {
                Entice(id, false);
            }
            p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
            p_->StatusFlags &= ~ClimbRequest(id);
            p_->ControlFlags &= ~GrabRequest(id);
            ActionRequest(p_, id, false);
            Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
            // The crouched version of the same clean-up: leave the wall state first, then return
            // all three positions to the open spot.
            if (id == kWallHug) {
                p_->SetState(&p_->StateStayC, 0);
                p_->Position = p_->PrevPosition = p_->VisualPosition = kOpen;
            }
        }
    }
}

TEST_F(PlayerStatesTest, CrouchingStaysDownUnderALowCeiling) {
    Make();
    // Moves the player under the low ceiling together with his previous position, so the first
    // frame sees him there without a long move in between.
    p_->Position = p_->PrevPosition = kLow;
    Frame();
    p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    Frame();
    ASSERT_EQ(CurrentId(), 19);

    // Lets the crouch-down finish, as in the other crouched tests, before the button is released.
    Frame(130);
    p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
    Frame(10);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStayC);
    Refresh();
    EXPECT_EQ(p_->StateStayC.CheckConditions(), 0); // kept crouched for the frame
    // The crouch condition reads true although the toggle is off: lack of headroom overrides the
    // button, so whatever asks the condition in this frame also sees a crouched player.
    EXPECT_EQ(p_->CondCrouchPressed.Get(), ZVBHV_CONDITION_TRUE);

    // In the open the same release stands up.
    p_->Position = kOpen;
    // Nothing changes here but the position, so the earlier refusal must have come from the
    // ceiling.
    Frame(2);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
}

// --- Lying on the floor ---------------------------------------------------------------------

TEST_F(PlayerStatesTest, LyingSetsItsLocksAndGettingUpGivesThemBack) {
    MakeIn();
    p_->SetState(&idle_, 0); // out of Stay's settings
    ZVBHV_PLR_SETTINGS& s = p_->GetSettings();
    s.SetFloat(PLRSET_FLOOR_HITDELAY, 1.5f);
    // Both delays are set before the entry, because lying down uses the first at once and keeps
    // the second for later.
    s.SetFloat(PLRSET_FLOOR_GETUPDELAY, 0.25f);
    p_->SetState(&p_->StateStayFloor, 0);
    EXPECT_EQ(Head(), 301);
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_CROUCH);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_NODECAL, 0u);
    EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_NE(p_->Gear.Flags & ZVBHV_PLR_GEAR_LYING, 0u);
    EXPECT_FLOAT_EQ(p_->HitDelay, 1.5f);
    // The delay on getting up is the word as it was before lying down.
    s.SetFloat(PLRSET_FLOOR_GETUPDELAY, 9.0f);
    p_->SetState(&idle_, 0);
    // Reads 0.25 and not 9: the get-up delay was remembered on entry, and the change made while
    // lying has no influence.
    EXPECT_FLOAT_EQ(p_->HitDelay, 0.25f);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_EQ(p_->Camera.Flags & ZVBHV_PLR_CAM_NODECAL, 0u);
    EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_EQ(p_->Gear.Flags & ZVBHV_PLR_GEAR_LYING, 0u);
}

TEST_F(PlayerStatesTest, LyingGetsUpAfterOneSwingMoreThanTheWordOnOneAxis) {
    MakeIn();
    // The same sequence runs once on each axis of the movement stick, since swings on either one
    // have to count.
    for (bool vertical : {false, true}) {
        SCOPED_TRACE(vertical);
        p_->SetState(&p_->StateStayFloor, 0); // word 1461: 3
        // One frame per stick position, because the swings are counted from what the state sees on
        // each tick.
        auto swing = [&](float v) {
            Stick(ZVBHV_INPUT_AXE_MOVE, vertical ? 0.0f : v, vertical ? v : 0.0f);
            Frame();
        };
        // Held to one side: one swing however long; small moves count none.
        for (int i = 0; i < 20; ++i) {
            swing(1.0f);
        }
        // Moves of 0.4 either way are too small to count, and they do not make the state forget
        // the side either, since the full push after them is still the same swing.
        swing(0.4f);
        swing(-0.4f);
        swing(1.0f);
        EXPECT_EQ(p_->StateStayFloor.SubState, ZVBHV_PLR_FLOOR_LYING);
        swing(-1.0f);
        swing(1.0f);
        EXPECT_EQ(p_->StateStayFloor.SubState, ZVBHV_PLR_FLOOR_LYING); // 3 swings
        // Back at the centre the side is forgotten: the same side counts again.
        swing(0.0f);
        swing(1.0f);
        EXPECT_EQ(p_->StateStayFloor.SubState, ZVBHV_PLR_FLOOR_GETTINGUP);
        EXPECT_EQ(Head(), 302);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
        p_->SetState(&p_->StateStay, 0);
    }
}

TEST_F(PlayerStatesTest, LyingGetsUpWhenTheTimeRunsOutThenTriesWalkingBackAndForward) {
    MakeIn();
    p_->SetState(&p_->StateStayFloor, 0); // 4 s
    // Four seconds are 240 frames: after 235 the player must still lie, and after 245 he must be
    // getting up.
    Frame(235);
    EXPECT_EQ(p_->StateStayFloor.SubState, ZVBHV_PLR_FLOOR_LYING);
    Frame(10);
    ASSERT_EQ(p_->StateStayFloor.SubState, ZVBHV_PLR_FLOOR_GETTINGUP);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.4f);
    rec_.log.clear();
    int frames = 0;
    // Plays the get-up to its end, capped at 400 frames, after which an untouched stick has to
    // leave the player standing.
    while (p_->GetCurrentState() == &p_->StateStayFloor && frames < 400) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);

    // Walking back is preferred, then forward.
    for (int id : {39, 33}) {
        p_->SetState(&p_->StateStayFloor, 0);
        // Jumps straight to the end of the get-up: the sub-state is set by hand and the emptied
        // body stack leaves no animation to wait for, so the next tick chooses where to go.
        p_->StateStayFloor.SubState = ZVBHV_PLR_FLOOR_GETTINGUP;
        p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].Reset(p_->Anim.Stacks[0].pSystem);
        DriveWalk(id);
        Refresh();
        EXPECT_EQ(p_->StateStayFloor.Update60(), ZVBHV_PLR_STATE_SWITCHED);
        EXPECT_EQ(CurrentId(), id);
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

TEST_F(PlayerStatesTest, LyingAsksTheShotDeathFirstWithTheShotCountedAsAKick) {
    MakeIn();
    p_->SetState(&p_->StateStayFloor, 0);
    // A type other than the one expected, so that reading 9 afterwards proves the tick rewrote it.
    p_->LastShot.ShootType = 1;
    Refresh();
    rec_.log.clear();
    EXPECT_EQ(p_->StateStayFloor.Update60(), 0);
    EXPECT_EQ(p_->LastShot.ShootType, 9u);
    // A lying player with life left does not die.
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStayFloor);
    // Now the death by shot is made to accept. The state must switch to it in the very next tick,
    // although the lying has neither timed out nor been struggled out of.
    Entice(25, true);
    EXPECT_EQ(p_->StateStayFloor.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateDieShot);
    // Entered and left without ticking: nothing else of the tick ran.
    EXPECT_EQ(p_->StateStayFloor.SubState, ZVBHV_PLR_FLOOR_LYING);
}

// --- Walking --------------------------------------------------------------------------------

alignas(16) unsigned char gWalkEntity[sizeof(ZVBhv_Entity)];

TEST_F(PlayerStatesTest, TheForwardWalkRampsThroughItsRangesAndSlowsByAFifthOfTheGap) {
    MakeIn();
    // A perception entity to read the velocity the walk gives the player.
    auto* entity = new (gWalkEntity) ZVBhv_Entity(Object(1010));
    p_->pEntities[0] = entity;
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    std::vector<int> heads;
    float s = 0.0f;
    int topTicks = 0;
    for (int i = 0; i < 40; ++i) {
        Frame();
        ASSERT_EQ(p_->GetCurrentState(), &p_->StateMoveF) << i;
        // Each tick closes a tenth of the gap to the stick: 0.1, 0.19, 0.271 and so on. The
        // quarters are therefore crossed on ticks 3, 7 and 14, and after 40 ticks the value is
        // about 0.985.
        s += 0.1f * (1.0f - s);
        ASSERT_NEAR(p_->VelUnit, s, 1e-5f) << i;
        // The upper bound belongs to the lower band: exactly 0.25 is still band 0.
        const int band = s <= 0.25f ? 0 : s <= 0.5f ? 1 : s <= 0.75f ? 2 : 3;
        EXPECT_EQ(p_->SpeedBand, band) << i;
        // Records an animation only when it changes, so the list shows the order of the four bands
        // and would also reveal a flicker back to an earlier one.
        if (heads.empty() || heads.back() != Head()) {
            heads.push_back(Head());
        }
        const bool top = band == 3;
        EXPECT_EQ(entity->Levels[ZVBHV_ENTITY_VELOCITY], top ? 255 : 0) << i;
        EXPECT_EQ((p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOHIDE) != 0, top) << i;
        // Counts the ticks spent in the run. The first divisor falls from 4 to its floor of 1
        // after three of them, the second from 6 after five.
        topTicks += top;
        // The camera's look-at divisors (4 and 6) lose one a tick at a run, down to 1.
        EXPECT_FLOAT_EQ(p_->Settings.Float(1240), std::fmax(1.0f, 4.0f - float(topTicks))) << i;
        EXPECT_FLOAT_EQ(p_->Settings.Float(1241), std::fmax(1.0f, 6.0f - float(topTicks))) << i;
        EXPECT_FLOAT_EQ(p_->Camera.MoveValue, p_->VelUnit * 2.5f) << i;
    }
    EXPECT_EQ(heads, (std::vector<int>{2, 11, 6, 27}));
    // The run's rate and speed: 0.8 to 1.1 and 0.531 to 0.649 over the last quarter.
    const float t = (s - 0.75f) / 0.25f;
    // At about 0.985 the fraction of the last quarter is some 0.94, which gives a rate near 1.08
    // and a speed near 0.642.
    EXPECT_NEAR(HeadEntry()->Speed, 0.8f + 0.3f * t, 1e-4f);
    EXPECT_NEAR(std::hypot(p_->Velocity.x, p_->Velocity.y), 0.531f + 0.118f * t, 1e-4f);

    // Eased off to 0.3: a fifth of the gap a tick, the divisors back at the next range.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.3f);
    for (int i = 0; i < 4; ++i) {
        Frame();
        // From about 0.985 the four ticks give 0.848, 0.739, 0.651 and 0.581. The second one
        // leaves the run, and the last still lies above 0.5, hence band 2.
        s += 0.2f * (0.3f - s);
        ASSERT_NEAR(p_->VelUnit, s, 1e-5f) << i;
    }
    EXPECT_EQ(p_->SpeedBand, 2);
    EXPECT_EQ(Head(), 6);
    EXPECT_EQ(entity->Levels[ZVBHV_ENTITY_VELOCITY], 0);
    EXPECT_FLOAT_EQ(p_->Settings.Float(1240), 4.0f);
    EXPECT_FLOAT_EQ(p_->Settings.Float(1241), 6.0f);
    // The entity lives in static storage, so the player lets go of it before the fixture takes him
    // down.
    p_->pEntities[0] = nullptr;
}

TEST_F(PlayerStatesTest, TheForwardWalkRunsOnlyWithItsWeaponsAndOffTheSlowFloor) {
    MakeIn();
    FakeGfxContext gfx;
    p_->SetState(&p_->StateMoveF, 0);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    Refresh();
    // The range table is filled by a tick and not by the entry, so GetRange would have nothing of
    // this walk to read without it.
    p_->StateMoveF.Update60(); // writes the table
    struct Case {
        int weapon, surface;
        float m;
        int range;
        float t;
    };
    // Weapons 0, 4 and -1 use quarters: 0.9 lies in range 3 at (0.9 - 0.75) / 0.25 = 0.6. Weapons
    // 3 and 6, and surface 39 with any weapon tried, use thirds, whose numbers fit starts at 0.33
    // and 0.66: 0.9 gives 0.24 x 3 = 0.72, and 1.0 gives 1.02, held to 1. A magnitude of 1.2 has
    // no range and answers -1.
    for (const Case c :
         {Case{0, 0, 0.9f, 3, 0.6f}, Case{4, 0, 0.3f, 1, 0.2f}, Case{0, 0, 0.5f, 1, 1.0f},
          Case{0, 0, 0.1f, 0, 0.4f}, Case{3, 0, 0.9f, 2, 0.72f}, Case{3, 0, 0.3f, 0, 0.9f},
          Case{-1, 0, 0.4f, 1, 0.6f}, Case{6, 0, 0.4f, 1, 0.21f}, Case{0, 39, 0.5f, 1, 0.51f},
          Case{4, 39, 1.0f, 2, 1.0f}, Case{0, 38, 0.9f, 3, 0.6f}, Case{0, 0, 1.2f, -1, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.weapon << " " << c.surface << " " << c.m);
        WeaponInHand(p_, c.weapon);
        gfx.mapSlotSurfaceType = c.surface;
        // Starts outside the valid fractions, so a call that left it alone would fail even in the
        // case without a range, which expects 0.
        float t = -1.0f;
        EXPECT_EQ(p_->StateMoveF.GetRange(c.m, &t), c.range);
        EXPECT_NEAR(t, c.t, 1e-4f);
    }

    // A whole ramp in thirds never runs.
    for (const auto& [weapon, surface] : {std::pair{3, 0}, std::pair{0, 39}}) {
        // Carried in the slot the HUD selects, so the gear keeps it drawn from tick to tick.
        p_->Gear.WeaponCount = 1;
        p_->Gear.Weapons[0].Type = weapon;
        p_->Gear.Weapons[0].Ammo = 1;
        WeaponInHand(p_, weapon);
        gfx.mapSlotSurfaceType = surface;
        p_->SetState(&p_->StateStay, 1);
        p_->Position = p_->PrevPosition = kOpen;
        int highest = -1;
        // Sixty ticks take the smoothed value past 0.99, well into what would be the run with
        // quarters, so never seeing animation 27 is due to the thirds.
        for (int i = 0; i < 60; ++i) {
            Frame();
            highest = std::max(highest, int(p_->SpeedBand));
            EXPECT_NE(Head(), 27);
        }
        // Thirds number their ranges 0 to 2, so 2 is the top here and shows that the walk did
        // reach its fastest range.
        EXPECT_EQ(highest, 2);
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

TEST_F(PlayerStatesTest, AWallStopsTheWalkHeadOnAndTurnsTheCameraAlongItAtAnAngle) {
    MakeIn();
    p_->SetState(&p_->StateMoveF, 0);
    p_->XYAngle = p_->Camera.XYAngle = p_->VisualAngle = 0.0f; // facing -y
    // Gives the player speed directly, so that the wall check can be called without walking him up
    // to anything.
    p_->VelUnit = 0.8f;
    struct Case {
        uint32_t flags;
        float degrees; // the contact from the facing
        float side;    // +1: the contact to the right of the facing
        int blocked;
        float pad; // 9: left as it was
    };
    // 40 degrees: d = cos 40 = 0.76604 >= 0.7, k = -(1 - d) x 3.3333333 = -0.77985;
    // 60 degrees: d = 0.5, k = 0.8 x 0.5 = 0.4; PadCorrect is -k/2 with the contact to the left.
    for (const Case c :
         {Case{0, 0, 1, 0, 0.0f}, Case{ZVBHV_PLR_SOLVER_WALL, 0, 1, 1, 9.0f},
          Case{ZVBHV_PLR_SOLVER_SLID, 0, 1, 1, 9.0f}, Case{ZVBHV_PLR_SOLVER_SLID, 18, 1, 1, 9.0f},
          Case{ZVBHV_PLR_SOLVER_SLID, 40, 1, 0, -0.389926f},
          Case{ZVBHV_PLR_SOLVER_SLID, 40, -1, 0, 0.389926f},
          Case{ZVBHV_PLR_SOLVER_SLID, 60, 1, 0, 0.2f},
          Case{ZVBHV_PLR_SOLVER_SLID, 60, -1, 0, -0.2f}}) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.degrees << " " << c.side);
        const float a = c.degrees * PLR_PI / 180.0f;
        // Replaces only the result bits of the solver; the other flags keep what the state's entry
        // set.
        p_->MotionSolver.flags = (p_->MotionSolver.flags & ~ZVBHV_PLR_SOLVER_RESULT) | c.flags;
        p_->MotionSolver.slideNormal = {c.side * std::sin(a), -std::cos(a), 0.0f};
        // A marker value that the blocked cases must leave alone. With no contact it has to become
        // 0, so an old correction does not go on turning the camera.
        p_->Camera.PadCorrect = 9.0f;
        // A contact 18 degrees off the facing still blocks, while at 40 the player is allowed to
        // slide; the limit lies somewhere between the two.
        EXPECT_EQ(p_->StateMoveF.CheckStopWall(), c.blocked);
        EXPECT_NEAR(p_->Camera.PadCorrect, c.pad, 1e-4f);
    }

    // Walked into the wall head-on, the player stays on its side.
    p_->SetState(&p_->StateStay, 1);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    float nearest = 0.0f;
    for (int i = 0; i < 300; ++i) {
        Frame();
        nearest = std::max(nearest, p_->Position.y);
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateMoveF);
    // Needed for the next check to mean anything: a player who never came near the wall would also
    // stay on his side of it.
    EXPECT_GT(nearest, kWallY - kPlayerHalfWidth - 1.0f); // it got there
    EXPECT_LE(nearest, kWallY - kPlayerHalfWidth + 0.01f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

// Two walls across the walk at an angle: one 40 degrees off the walking direction to the left
// of the start, one 60 degrees off to the right.
class PlayerAngledWallTest : public PlayerStatesTest {
protected:
    void BuildWorld(WorldBuilder& w) override {
        const float floorMin[3] = {-100, -100, 0}, floorMax[3] = {100, 100, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        // The wall runs from x = -70 to -5 and passes through (-35, 30), straight ahead of a start
        // at x = -35. The second one mirrors this on the right with a steeper 60 degrees.
        Wall(w, 40, -35, -70, -5);
        Wall(w, 60, 35, 5, 70);
    }
    // A wall whose normal (into it) lies `degrees` off +y, through (x, 30), for x in x0..x1.
    static void Wall(WorldBuilder& w, float degrees, float x, float x0, float x1) {
        const float a = degrees * PLR_PI / 180.0f;
        // The sign follows the side of the wall's centre, so each normal leans outwards, away from
        // x = 0.
        const float n[3] = {std::sin(a) * (x < 0 ? -1.0f : 1.0f), std::cos(a), 0};
        // Chosen so that n . p + d is 0 at (x, 30). For the left wall that is -(22.5 + 22.98),
        // about -45.48.
        const float d = -(n[0] * x + n[1] * 30.0f);
        // The corners come as pairs of height and x, going round from the floor to 30 units up; y
        // is not given because the plane fixes it.
        w.Face(n, d, 4, {0, x0, 30, x0, 30, x1, 0, x1});
    }
};

// Walked into either wall, the player slides along it and the automatic camera turns along
// with it by the walk's pad correction, the way the correction says.
TEST_F(PlayerAngledWallTest, WalkingIntoAWallAtAnAngleTurnsTheCameraAlongIt) {
    MakeIn();
    // Switches the alternative control layout off, so the stick walks the player and leaves the
    // turning to the automatic camera.
    p_->ControlFlags &= ~PLR_CONTROL_CONFIG0;
    for (float x : {-35.0f, 35.0f}) {
        SCOPED_TRACE(x);
        p_->SetState(&p_->StateStay, 1);
        Frame();
        p_->Position = p_->PrevPosition = p_->VisualPosition = {x, 0, 0};
        // Angle 0 faces -y, so pi faces +y, towards the walls. All three camera angles are set, so
        // no turn is already under way when the walk starts.
        p_->Camera.XYAngle = p_->Camera.XYAngleWanted = p_->Camera.XYAngleView = PLR_PI;
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
        float firstPad = 0.0f;
        for (int i = 0; i < 100; ++i) {
            Frame();
            // Keeps the first correction other than zero, the one from the first contact; later
            // values change as the player turns along the wall.
            if (firstPad == 0.0f) {
                firstPad = p_->Camera.PadCorrect;
            }
        }
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
        ASSERT_NE(firstPad, 0.0f) << "no slide along the wall";
        const float turned = p_->Camera.XYAngleWanted - PLR_PI;
        EXPECT_GT(std::fabs(turned), 0.3f);
        // The camera turns against the sign of the correction, so a swapped sign on either wall is
        // caught here.
        EXPECT_EQ(turned > 0.0f, firstPad < 0.0f);
    }
}

TEST_F(PlayerStatesTest, TheForwardWalkTriesItsCandidatesAndRollsOnCrouchAtOne) {
    MakeIn();
    struct Case {
        float s;
        bool crouch;
        int state;
    };
    // On the ground the falls refuse without a trace, and so do the lowering and the clamber
    // with no edge or obstacle ahead; a roll asked at a run; a crouched walk below it.
    for (const Case& c : {Case{0.3f, false, 33}, Case{0.6f, false, 33}, Case{0.99f, false, 33},
                          Case{0.99f, true, 34}, Case{0.3f, true, 35}}) {
        SCOPED_TRACE(testing::Message() << c.s << " " << c.crouch);
        p_->SetState(&p_->StateMoveF, 0);
        // Sets the smoothed speed directly, so one tick decides and no ramp of many frames is
        // needed first.
        p_->VelUnit = c.s;
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, c.s);
        p_->InputFlags = c.crouch ? (p_->InputFlags | PLR_INPUT_CROUCHTOGGLE)
                                  : (p_->InputFlags & ~uint32_t(PLR_INPUT_CROUCHTOGGLE));
        Refresh();
        rec_.log.clear();
        p_->StateMoveF.Update60();
        EXPECT_EQ(CurrentId(), c.state);
    }
    // The crouch toggle is still on from the last case of the loop, and the roll that follows
    // depends on it.
    p_->SetState(&p_->StateMoveF, 0);
    p_->VelUnit = 0.99f;
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.99f);
    Refresh();
    EXPECT_EQ(p_->StateMoveF.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateMoveRollF);
    // The move condition stays true through the switch to the roll, unlike the hand-overs to
    // standing still, which force the moves false.
    EXPECT_EQ(p_->CondMovePressed.Get(), ZVBHV_CONDITION_TRUE);
    p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

// Where each walk hands over for a stick and a crouch, in either control layout (the
// alternative one strafes with the movement stick).
struct LayoutCase {
    int from;
    // True selects the alternative layout, the one that sets the CONFIG0 control bit.
    bool layout0;
    float x, y;
    bool crouch;
    int to;
    // What Update60 returns, which is not the same as whether the state changed: the forward walk
    // released goes to 14 with an answer of 0, while a sideways walk released goes to 14 with 2.
    int answer;
    bool standUp; // Stay entered with its stand-up
};

class PlayerWalkLayoutTest : public PlayerStatesTest,
                             public testing::WithParamInterface<std::vector<LayoutCase>> {};

TEST_P(PlayerWalkLayoutTest, TheStickAndTheCrouchChooseTheNextState) {
    MakeIn();
    for (const LayoutCase& c : GetParam()) {
        SCOPED_TRACE(testing::Message() << c.from << (c.layout0 ? " alt " : " stick ") << c.x << ","
                                        << c.y << (c.crouch ? " crouched" : ""));
        p_->ControlFlags = c.layout0 ? (p_->ControlFlags | PLR_CONTROL_CONFIG0)
                                     : (p_->ControlFlags & ~uint32_t(PLR_CONTROL_CONFIG0));
        p_->InputFlags = c.crouch ? (p_->InputFlags | PLR_INPUT_CROUCHTOGGLE)
                                  : (p_->InputFlags & ~uint32_t(PLR_INPUT_CROUCHTOGGLE));
        // Passing through the idle state makes every case a fresh entry, even when the previous
        // one ended in the state this one starts from.
        p_->SetState(&idle_, 0);
        ZVBhv_PlayerState* from = p_->GetState(c.from);
        p_->SetState(from, 0);
        // Slow enough that a crouched case turns into a crouched walk; near full speed the forward
        // walk would roll instead.
        p_->VelUnit = 0.3f;
        Stick(ZVBHV_INPUT_AXE_MOVE, c.x, c.y);
        Refresh();
        EXPECT_EQ(from->Update60(), c.answer);
        EXPECT_EQ(CurrentId(), c.to);
        if (c.to == 14 || c.to == 19) {
            if (c.answer == 0) { // handed over with the stick forced still
                // An answer of 0 goes with a stick forced still for the frame, so the state
                // entered does not start walking again at once.
                EXPECT_EQ(p_->CondMoveForwardPressed.Get(), ZVBHV_CONDITION_FALSE);
            }
            EXPECT_EQ(Head() == 9, c.standUp);
        }
        if (c.to == 19 && c.answer == 0) {
            // The same kind of forcing for the crouch, which keeps the crouched state from
            // standing up in the frame in which it takes over.
            EXPECT_EQ(p_->CondCrouchPressed.Get(), ZVBHV_CONDITION_TRUE);
        }
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

// Names for the two boolean columns, so that a row reads as a layout, a stick position and a
// crouch.
constexpr bool kAlt = true, kStickLayout = false, kDown = true, kUp = false;

// Each vector becomes one test, so a wrong row leaves the other directions running. The rows at
// -0.15, -0.2 and -0.21 pin the limit for reversing: down to -0.2 the forward walk only stops,
// beyond it the player turns to the backward walk. A push of 0.15 keeps a forward walk going but
// is too weak to turn a backward one.
INSTANTIATE_TEST_SUITE_P(
    Walks, PlayerWalkLayoutTest,
    testing::Values(
        // Forward: released, reversed above and below 0.2, crouched; sideways in the other
        // layout.
        std::vector<LayoutCase>{{33, kStickLayout, 0, 1, kUp, 33, 0, false},
                                {33, kStickLayout, 0, 0, kUp, 14, 0, false},
                                {33, kStickLayout, 0, -1, kUp, 39, 2, false},
                                {33, kStickLayout, 0, -0.15f, kUp, 14, 0, false},
                                {33, kStickLayout, 0, -0.2f, kUp, 14, 0, false},
                                {33, kStickLayout, 0, -0.21f, kUp, 39, 2, false},
                                {33, kStickLayout, 0, 0.15f, kUp, 33, 0, false},
                                {33, kStickLayout, 0, -1, kDown, 36, 2, false},
                                {33, kStickLayout, 0, 1, kDown, 35, 2, false},
                                {33, kAlt, 1, 0, kUp, 40, 2, false},
                                {33, kAlt, 0, -1, kUp, 39, 2, false},
                                {33, kAlt, 0, 0, kUp, 14, 0, false}},
        // Backward.
        std::vector<LayoutCase>{{39, kStickLayout, 0, -1, kUp, 39, 0, false},
                                {39, kStickLayout, 0, 1, kUp, 33, 2, false},
                                {39, kStickLayout, 0, 0.15f, kUp, 14, 0, false},
                                {39, kStickLayout, 0, 0, kUp, 14, 0, false},
                                {39, kStickLayout, 0, 1, kDown, 35, 2, false},
                                {39, kStickLayout, 0, -1, kDown, 36, 2, false},
                                {39, kAlt, -1, 0, kUp, 41, 2, false},
                                {39, kAlt, 0, 1, kUp, 33, 2, false}},
        // Sideways.
        std::vector<LayoutCase>{{41, kAlt, -1, 0, kUp, 41, 0, false},
                                {41, kAlt, 0, 0, kUp, 14, 2, false},
                                {41, kAlt, 1, 0, kUp, 40, 2, false},
                                {41, kAlt, 0, 1, kUp, 33, 2, false},
                                {41, kAlt, -1, 0, kDown, 38, 2, false},
                                {40, kAlt, 1, 0, kUp, 40, 0, false},
                                {40, kAlt, -1, 0, kUp, 41, 2, false},
                                {40, kAlt, 1, 0, kDown, 37, 2, false}},
        // Crouched forward and backward: standing up goes through Stay's stand-up.
        std::vector<LayoutCase>{{35, kStickLayout, 0, 1, kDown, 35, 0, false},
                                {35, kStickLayout, 0, 1, kUp, 33, 2, false},
                                {35, kStickLayout, 0, -1, kDown, 36, 2, false},
                                {35, kStickLayout, 0, 0, kDown, 19, 0, false},
                                {35, kStickLayout, 0, -0.2f, kDown, 19, 0, false},
                                {35, kStickLayout, 0, -0.21f, kDown, 36, 2, false},
                                {35, kStickLayout, 0, 0.15f, kDown, 35, 0, false},
                                {35, kStickLayout, 0.15f, 0.01f, kUp, 14, 0, true},
                                {35, kAlt, 1, 0, kDown, 37, 2, false},
                                {35, kAlt, 0, 0, kDown, 19, 2, false},
                                {35, kAlt, 0, 0, kUp, 14, 0, true},
                                {36, kStickLayout, 0, -1, kDown, 36, 0, false},
                                {36, kStickLayout, 0, 1, kDown, 35, 2, false},
                                {36, kStickLayout, 0, 1, kUp, 33, 2, false},
                                {36, kStickLayout, 0, 0, kDown, 19, 0, false},
                                {36, kStickLayout, 0.15f, -0.01f, kUp, 14, 0, true},
                                {36, kAlt, 0, 0, kUp, 14, 0, true}},
        // Crouched sideways.
        std::vector<LayoutCase>{{38, kAlt, -1, 0, kDown, 38, 0, false},
                                {38, kAlt, 0, 0, kDown, 19, 2, false},
                                {38, kAlt, -1, 0, kUp, 41, 2, false},
                                {38, kAlt, 1, 0, kDown, 37, 2, false},
                                {37, kAlt, 1, 0, kDown, 37, 0, false},
                                {37, kAlt, -1, 0, kDown, 38, 2, false},
                                {37, kAlt, 0, 0, kUp, 14, 2, false}}));

TEST_F(PlayerStatesTest, TheCrouchedWalkSmoothsByTheScriptsDivisorAndSlowsInFirstPerson) {
    MakeIn();
    TraceRecorder traces;
    p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    // The crouched walks' rate and speed bounds, in the words their event may rewrite.
    for (const auto& [state, rate, speed] :
         {std::tuple<ZVBhv_PlayerState*, int, int>{&p_->StateMoveCF, 266, 1172},
          std::tuple<ZVBhv_PlayerState*, int, int>{&p_->StateMoveCB, 270, 1174}}) {
        p_->SetState(state, 0);
        // Minimum and maximum lie in neighbouring words, here 266 and 267 for the rate and 1172
        // and 1173 for the speed; the backward walk's pairs start at 270 and 1174.
        EXPECT_FLOAT_EQ(p_->Settings.Float(rate), 0.9f);
        EXPECT_FLOAT_EQ(p_->Settings.Float(rate + 1), 1.1f);
        EXPECT_FLOAT_EQ(p_->Settings.Float(speed), 0.08f);
        EXPECT_FLOAT_EQ(p_->Settings.Float(speed + 1), 0.16f);
    }
    struct Case {
        float divisor;
        ZVBHV_PLR_CAM_STATE camera;
        float speed;
    };
    // s = 1/2 with divisor 2; a divisor of 0 is refused and the magnitude taken at once.
    for (const Case c :
         {Case{2.0f, ZVBHV_PLR_CAM_FIRST, 0.2f}, Case{2.0f, ZVBHV_PLR_CAM_THIRD, 0.12f},
          Case{0.0f, ZVBHV_PLR_CAM_THIRD, 0.16f}, Case{0.0f, ZVBHV_PLR_CAM_FIRST, 0.3f}}) {
        SCOPED_TRACE(testing::Message() << c.divisor << " " << c.camera);
        p_->SetState(&idle_, 0);
        p_->SetState(&p_->StateMoveCF, 0);
        // Written after the entry, since the entry loads the state's own settings and would
        // overwrite them.
        p_->Settings.SetFloat(1382, c.divisor);
        p_->Settings.SetFloat(1362, 0.1f);
        p_->Settings.SetFloat(1363, 0.3f);
        p_->Camera.State = c.camera;
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
        Refresh();
        EXPECT_EQ(p_->StateMoveCF.Update60(), 0);
        EXPECT_NEAR(p_->VelUnit, c.divisor == 2.0f ? 0.5f : 1.0f, 1e-6f);
        // The speed is interpolated by the smoothed value. At 0.5 the first-person bounds 0.1 and
        // 0.3 give 0.2, and the ordinary 0.08 and 0.16 give 0.12; at 1 the results are the upper
        // bounds, 0.3 and 0.16.
        EXPECT_NEAR(std::hypot(p_->Velocity.x, p_->Velocity.y), c.speed, 1e-5f);
        EXPECT_EQ(Head(), 10);
    }
    // Two of the cases use the refused divisor but leave a single trace, so the message is not
    // repeated for each bad tick.
    EXPECT_EQ(traces.count("smoothing divisor"), 1);
    p_->Camera.State = ZVBHV_PLR_CAM_THIRD;
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
    p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
}

TEST_F(PlayerStatesTest, TheCrouchedWalkStaysDownUnderALowCeiling) {
    Make();
    p_->ControlFlags &= ~uint32_t(PLR_CONTROL_CONFIG0);
    p_->Position = p_->PrevPosition = kLow;
    Frame();
    // Enters the crouched walk directly, because the toggle is off and the ordinary way through
    // the crouched state is not what is being tested.
    p_->SetState(&p_->StateMoveCF, 0);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f); // crouch not held
    Refresh();
    // The walk continues crouched although the button is up: with no headroom it must neither
    // stand up nor stop.
    EXPECT_EQ(p_->StateMoveCF.Update60(), 0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateMoveCF);
    // In the open the same push stands up into the walk.
    p_->Position = p_->PrevPosition = kOpen;
    Refresh();
    EXPECT_EQ(p_->StateMoveCF.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateMoveF);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

// The walking states give their footprint delay to the player's sound component, which lays
// each snow footprint that long after its step.
TEST_F(PlayerStatesTest, TheWalkingStatesSetTheFootprintDelayOfTheSound) {
    MakeIn();
    const struct {
        ZVBhv_PlayerState* state;
        float delay;
    } cases[] = {{&p_->StateMoveF, 0.1f}, {&p_->StateMoveL, 0.2f}, {&p_->StateMoveR, 0.2f}};
    for (const auto& c : cases) {
        p_->SetState(&idle_, 0);
        // Cleared first, so the delay read afterwards is the one this state's entry gave and not
        // the previous case's.
        p_->Sound.SetFootprintDelay(0.0f);
        p_->SetState(c.state, 0);
        EXPECT_FLOAT_EQ(p_->Sound.FootprintDelay, c.delay);
    }
}

TEST_F(PlayerStatesTest, TheSidewaysWalkAnimatesItsTwoRangesAndTracesAnyOther) {
    MakeIn();
    TraceRecorder traces;
    p_->SetState(&p_->StateMoveL, 0);
    // A divisor of 1 removes the smoothing, so a single tick takes on the stick's size and each
    // case can choose its range directly.
    p_->Settings.SetFloat(1382, 1.0f); // the magnitude at once
    struct Case {
        float x;
        int anim;
        bool top;
    };
    // Half stick plays 71 and 0.9 plays 72 as the top range. The size 1.5 fits neither range: the
    // animation stays at 72, the top range's solver bit goes off again and the error is traced
    // once.
    for (const Case c : {Case{-0.5f, 71, false}, Case{-0.9f, 72, true}, Case{-1.5f, 72, false}}) {
        SCOPED_TRACE(c.x);
        Stick(ZVBHV_INPUT_AXE_MOVE, c.x, 0.0f);
        Refresh();
        const MTH_VECTOR3 before = p_->Position;
        // Left is a quarter turn less than the facing. An angle a points along (sin a, -cos a),
        // the convention used by the two projections below.
        const float left = p_->GetXYAngle() - PLR_PI / 2.0f;
        EXPECT_EQ(p_->StateMoveL.Update60(), 0);
        EXPECT_EQ(Head(), c.anim);
        EXPECT_EQ((p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOHIDE) != 0, c.top);
        const float dx = p_->Position.x - before.x, dy = p_->Position.y - before.y;
        EXPECT_GT(dx * std::sin(left) - dy * std::cos(left), 0.0f); // along the left
        // The sideways share of the step must vanish; together with the positive projection before
        // it, this means the player moves straight to his left.
        EXPECT_NEAR(dx * std::cos(left) + dy * std::sin(left), 0.0f, 1e-5f);
    }
    EXPECT_EQ(traces.count("Wrong number of ranges!!"), 1);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

TEST_F(PlayerStatesTest, ABlockingDeviceStopsTheWalksWithTheMovesForcedStill) {
    MakeIn();
    for (const auto& [from, to] : {std::pair{33, 14}, std::pair{39, 14}, std::pair{35, 19}}) {
        SCOPED_TRACE(from);
        p_->InputFlags = to == 19 ? (p_->InputFlags | PLR_INPUT_CROUCHTOGGLE)
                                  : (p_->InputFlags & ~uint32_t(PLR_INPUT_CROUCHTOGGLE));
        p_->SetState(p_->GetState(from), 0);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, from == 39 ? -1.0f : 1.0f);
        Refresh();
        // Set between Refresh and the tick, and cleared right after it: the flag is static and
        // shared by all conditions, so leaving it on would block the later cases as well.
        ZVBhv_Condition::sFlags = ZVBHV_COND_DEVICE_VISION;
        // Here the stop answers as a switch, whereas a released stick takes the same walks to the
        // same states with an answer of 0.
        EXPECT_EQ(p_->GetState(from)->Update60(), ZVBHV_PLR_STATE_SWITCHED);
        ZVBhv_Condition::sFlags = 0;
        EXPECT_EQ(CurrentId(), to);
        // The stick is still pushed, so these conditions can only read false because the hand-over
        // forced them.
        EXPECT_EQ(p_->CondMoveForwardPressed.Get(), ZVBHV_CONDITION_FALSE);
        EXPECT_EQ(p_->CondMoveBackwardPressed.Get(), ZVBHV_CONDITION_FALSE);
    }
    p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
}

TEST_F(PlayerStatesTest, TheForwardWalkSetsItsCameraAndStatusBitsAndItsShutClearsThem) {
    MakeIn();
    p_->SetState(&idle_, 0); // out of Stay's settings
    p_->Settings.SetFloat(PLRSET_ALIGN_SPEED, 2.0f);
    p_->SetState(&p_->StateMoveF, 0);
    // No range is chosen on entry; -1 matches none of them, so the first tick counts as a change
    // of range whatever the speed.
    EXPECT_EQ(p_->SpeedBand, -1);
    EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_PADCORRECT, 0u);
    EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_ALIGNLOCK, 0u);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_MOVING, 0u);
    EXPECT_FLOAT_EQ(p_->Sound.FootprintDelay, 0.1f);
    // From here to the solver flag, values are left behind as a walk in progress would leave them,
    // so the checks after the exit prove that it clears them.
    p_->TiltTarget = 0.4f;
    p_->Camera.MoveValue = 2.0f;
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOHIDE;
    p_->SetState(&idle_, 0);
    EXPECT_EQ(p_->Camera.Flags & ZVBHV_PLR_CAM_PADCORRECT, 0u);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_MOVING, 0u);
    EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_NOHIDE, 0u);
    EXPECT_EQ(p_->TiltTarget, 0.0f);
    // Both the tilt and the camera's move value must end at zero, or the next state would inherit
    // the lean and the camera shift of a walk that is over.
    EXPECT_EQ(p_->Camera.MoveValue, 0.0f);
    EXPECT_EQ(p_->Sound.FootprintDelay, 0.0f);
}

} // namespace
