// The weapon machine over the player's animation package and the held meshes: drawing, the
// aiming pose, reloads, holstering, the instant put-away, the camera values, the fixed-step
// update and the weapon meshes' placement.

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/BhvNativesPlayer.h"
#include "BHVLIB/Player/PlayerDynamicObject.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Input/Inp.h"
#include "CORE/ScriptVM/Vse.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "PlayerFixture.h"
#include "support/WorldBuilder.h"
#include "support/TraceRecorder.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_XGone.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_ISP.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"
#include "support/PlayerRigFigure.h"
#include "support/RandomState.h"
#include "support/RecordingAudContext.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "BHVLIB/ZVBhv_Weapon.h"
#include "BHVLIB/BhvClassIds.h"
#include "CORE/Gfx/GfxContext.h"

using namespace anmbuild;

namespace {

// One sixtieth of a second, the tick most tests feed to the gear and the animation. Tick counts in
// the tests translate through it: 30 ticks are half a second and 600 ticks are ten.
constexpr float kTick = 1.0f / 60.0f;
// The request flag of the weapon machine. Setting it asks for the weapon in the current slot to be
// drawn, and clearing it while the weapon is out starts the holstering.
constexpr uint32_t kWanted = ZVBHV_PLR_GEAR_WEAPONREQUEST;
// Only the addresses of these entries are used. SetUp writes them into the player's sound
// settings, and Cues later recognises a played cue by comparing the pointer, so the contents can
// stay zero.
sGDBSND gSounds[PLR_SND_COUNT];

// Counts the fixed steps it is given.
class RecordingMesh : public PlayerDynamicObject_Common {
public:
    void Destroy() override {}
    // One entry is kept per call, not per step. The number of steps arrives in count, so a frame
    // of two steps shows up as a single entry with count 2.
    void Update(float dt, float step, unsigned count) override {
        calls.push_back({dt, step, count});
    }
    void Draw(int, int, int) override {}
    void SetAlpha(float) override {}
    void SetAlternate(int) override {}
    struct Call {
        float dt, step;
        unsigned count;
    };
    std::vector<Call> calls;
};

// Base fixture: a player with an animation package, a rig and silent pads, whose gear the tests
// drive by hand. A test either walks the weapon machine with Want and Tick, or writes the
// machine's state fields directly and runs one update from there. SetUp changes static game data
// (the gear rows, the cheats, the pads and the input), so TearDown has to put that back for the
// tests that follow.
class PlayerGearWeaponTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The gear rows are static and shared by the whole test program. They are copied away here
        // and copied back in TearDown, because the tests write their own values, such as a fire
        // delay, into them.
        std::memcpy(savedRows_, ZVBhv_GameManager::GearSettings, sizeof savedRows_);
        for (ZVBHV_GM_GEARSETTINGS& row : ZVBhv_GameManager::GearSettings) {
            row = {};
            row.Words[0] = 60;
            row.Words[1] = 12;
        }
        ZVBhv_GameManager::Cheats = 0;
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        // The player's package, with the throwables' take (its event 3 at 40 %) and put-away.
        std::vector<Clip> clips = playerClips();
        // A copy, not a reference: the loop below pushes into the same vector, and a reallocation
        // would leave a reference dangling. The found iterator is dereferenced directly, so
        // playerClips must contain clip 317.
        const Clip draw =
            *std::find_if(clips.begin(), clips.end(), [](const Clip& c) { return c.id == 317; });
        // ... the gun's steps along a wall: to the edge, leaning out and back (right side), and
        // the taser's charge and strike.
        for (uint32_t id : {230u, 232u, 361u, 363u, 367u, 353u, 354u}) {
            clips.push_back(draw);
            clips.back().id = id;
        }
        package_ = std::make_unique<LoadedAnimPackage>(clipPackage(clips), &pool_);
        ASSERT_NE(package_->get(), nullptr);
        // The tables the held meshes' turns are read from, as the game sets them up.
        random_ = RandomState::Now();
        // The random state is taken just before this call and restored just after it, so that
        // initialising the math module does not shift the random sequence the test runs with.
        mthInitializeModule();
        random_.Restore();
        Load(script_);
        BeforePlayer();
        buildPlayerFigure(rig_);
        rig_.finish();
        sQENOBJECT* o = Object(1, {0, 0, 0}, QEN_OBJECT_DELMORMESH);
        auto* data = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData.get());
        rig_.bindTo(data);
        data->ActiveModel = 0;
        p_ = Attach<ZVBhv_Player>(o, ZVBhv_Player::UCID);
        Start(o);
        g_ = &p_->Gear;
        // Nodes are looked up through the settings: node number n of a mesh stands for the id in
        // word PLRSET_NODEIDS + n. A weapon mesh with Node 11 therefore follows the figure's node
        // whose id is written for n = 11.
        for (int n = 0; n < kRigFigureNodeCount; ++n) {
            p_->Settings.SetWord(PLRSET_NODEIDS + n, kRigFigureNodeIds[n]);
        }
        // A settings word holds an address in the form hostAddr gives it. Each sound type gets its
        // own entry of gSounds, which is what lets Cues tell the types apart.
        for (int t = 0; t < PLR_SND_COUNT; ++t) {
            p_->Settings.SetWord(PLRSET_SOUNDS + t, hostAddr(&gSounds[t]));
        }
        // The animation is torn down and created again so that it plays from the package built
        // above and not from what the player's start gave it.
        p_->Anim.Destroy();
        p_->Anim.Create(p_, package_->get(), nullptr);
        rec_.log.clear();
    }
    void TearDown() override {
        g_->DynObjCount = 0; // a test's recording mesh is gone with it
        // The animation is destroyed before the package, since it was created from the package's
        // data and must not outlive it.
        p_->Anim.Destroy();
        package_.reset();
        std::memcpy(ZVBhv_GameManager::GearSettings, savedRows_, sizeof savedRows_);
        ZVBhv_GameManager::Cheats = 0;
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_Condition::sFlags = 0;
        ZVBhv_GameManager::HUD.Target.Flags = 0;
        PlayerTest::TearDown();
    }

    // A world a fixture needs must be in place before the player's objects are registered.
    virtual void BeforePlayer() {}
    // The weapon of this type carried with that much ammunition and wanted in hand.
    void Want(int type, int ammo = 24) {
        g_->AddWeapon(type);
        short slot;
        g_->HasWeapon(type, &slot)->Ammo = ammo;
        g_->WeaponSlot = slot;
        g_->Flags |= kWanted;
        g_->WeaponMode = 0;
    }
    // One tick of the gear and of the animation.
    void Tick(bool shoot = false, bool view = false) {
        p_->CondShootTouched.Set(shoot ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
        p_->CondShootPressed.Set(shoot ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
        p_->CondViewPressed.Set(view ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
        p_->CondCrouchPressed.Set(ZVBHV_CONDITION_FALSE);
        PINP_COPY(&p_->Controller, 0); // the pads as the player's frame reads them
        g_->Update60();
        p_->Anim.UpdateFlag = 1;
        p_->Anim.Update(kTick);
    }
    // Ticks until the weapon state is reached; false after the limit.
    bool TickUntil(int state, int limit = 600) {
        for (int i = 0; i < limit && g_->WeaponState != state; ++i) {
            Tick();
        }
        return g_->WeaponState == state;
    }
    // Counts since the fixture was built, not since the last call. A test that runs several cases
    // on one player has to take the difference between two counts.
    int Cues(int type) const {
        return int(
            std::count_if(aud_.cakePlays.begin(), aud_.cakePlays.end(),
                          [&](const AUD_CAKE_SOUND& b) { return b.sound == &gSounds[type]; }));
    }
    // The newest entry of the overlay stack, or null when nothing has been pushed. An entry that
    // is fading out still counts, so a non-null result does not mean that a weapon is out.
    const sZVBHVPLRANMANIM_DATA* Overlay() {
        return p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_OVERLAY).pNewest;
    }

    PlayerScript script_;
    RecordingAudContext aud_;
    std::unique_ptr<LoadedAnimPackage> package_;
    DelMorRig rig_;
    ZVBhv_Player* p_ = nullptr;
    ZVBhv_PlayerGear* g_ = nullptr;
    ZVBHV_GM_GEARSETTINGS savedRows_[ZVBHV_GM_GEAR_COUNT];
    RandomState random_{};
};

// Walks one whole cycle: request, EQUIP, the event that moves the gun into the hand, AIM, request
// withdrawn, UNEQUIP, and NONE. State changes and the animation that belongs to them are one tick
// apart, which is why a further Tick comes before each look at the overlay.
TEST_F(PlayerGearWeaponTest, DrawingTheGunMovesItToTheHandAtItsEventAndHolsteringPutsItBack) {
    Want(ZVBHV_PLR_GEAR_WEAPON_GUN);
    PlayerDynamicObject_Weapon* mesh = g_->GetDynObjectWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN);
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->IsActive());
    EXPECT_EQ(mesh->Node, 11);
    Tick();
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_EQUIP);
    EXPECT_EQ(g_->LatchedWeaponMode, 0);
    Tick();
    ASSERT_NE(Overlay(), nullptr);
    EXPECT_EQ(Overlay()->Id(), 317);
    EXPECT_FLOAT_EQ(Overlay()->BlendIn, 0.4f);
    // Before its event the gun stays in the holster; at it, the hand takes it with the cue.
    bool sawHolsteredMidway = false;
    // The loop ends either when the hand has the gun or when the state moves on. The flag is
    // overwritten on each pass, so afterwards it tells whether the draw animation was already
    // running while the gun was still holstered. The state check after the loop shows that it was
    // the event, and not the end of the draw, that stopped it.
    while (g_->WeaponState == ZVBHV_PLR_GEAR_WS_EQUIP && !mesh->IsAlternate()) {
        sawHolsteredMidway = Overlay() && Overlay()->Time > 0.0f;
        Tick();
    }
    EXPECT_TRUE(sawHolsteredMidway);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_EQUIP);
    EXPECT_EQ(Cues(PLR_SND_UNHOLSTER), 1);
    ASSERT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_AIM));
    EXPECT_EQ(g_->IsAlternate(ZVBHV_PLR_GEAR_WEAPON_GUN), 1);
    // AIM was entered at the end of the draw step. The aiming pose 315 and the camera distance are
    // applied by the first update made in that state.
    Tick();
    EXPECT_EQ(Overlay()->Id(), 315);
    EXPECT_FLOAT_EQ(p_->Camera.SideOffsetDist, 2.2f);

    // Withdrawing the request is enough to start the holstering; the machine notices it on its
    // next update in AIM.
    g_->Flags &= ~kWanted;
    Tick();
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_UNEQUIP);
    Tick();
    EXPECT_EQ(Overlay()->Id(), 316);
    EXPECT_FLOAT_EQ(Overlay()->FadeTime, 0.4f);
    ASSERT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_NONE));
    EXPECT_FALSE(mesh->IsAlternate());
    EXPECT_EQ(Cues(PLR_SND_HOLSTER), 1);
    EXPECT_EQ(g_->CurrentWeaponType, -1);
}

// Two passes over the same emptied clip: with 5 rounds left the machine goes through RELOAD and
// comes back with at least one loaded, with 0 it stays in AIM and raises the empty flag.
TEST_F(PlayerGearWeaponTest, AnEmptyClipReloadsWhileRoundsAreLeftElseTheGunIsFlaggedEmpty) {
    for (int ammo : {5, 0}) {
        SCOPED_TRACE(ammo);
        // The weapon is put away and deleted first, so the second pass draws a new gun and does
        // not inherit the state, the counts or the request of the first.
        g_->WeaponInstantUnequip();
        g_->DeleteWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN);
        Want(ZVBHV_PLR_GEAR_WEAPON_GUN, ammo);
        ASSERT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_AIM));
        g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Loaded = 0;
        // Both counts are written after the draw, so the aim step meets exactly an empty clip and
        // the chosen reserve, whatever the draw did to them.
        g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Ammo = ammo;
        Tick();
        Tick();
        if (ammo) {
            EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_RELOAD);
            ASSERT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_AIM));
            EXPECT_GE(g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Loaded, 1);
        } else {
            EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
            EXPECT_NE(g_->Flags & ZVBHV_PLR_GEAR_GUNEMPTY, 0u);
        }
    }
}

TEST_F(PlayerGearWeaponTest, ASecondShotInsideTheFireDelayIsConsumedWithoutFiring) {
    const float delay = 0.5f;
    // Word 10 of row 1 holds a float in a word's storage, hence the copy of the bits. It is read
    // when the gun fires: the value comes back as FireDelay after the first shot.
    std::memcpy(&ZVBhv_GameManager::GearSettings[1].Words[10], &delay, sizeof delay);
    Want(ZVBHV_PLR_GEAR_WEAPON_GUN);
    ASSERT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_AIM));
    Tick();
    Tick(true);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_FIRE);
    EXPECT_FLOAT_EQ(g_->FireDelay, 0.5f);
    Tick(); // the shot's minimal step returns to the aim
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
    // With the return to the aim and the tick of the second press, about five ticks have passed
    // since the shot. That is roughly 0.08 s, well inside the delay of 0.5 s.
    for (int i = 0; i < 3; ++i) {
        Tick();
    }
    Tick(true);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
    // The press is used up although no shot was fired. Otherwise it would stay pending and go off
    // by itself once the delay had run out.
    EXPECT_EQ(p_->CondShootTouched.Get(), ZVBHV_CONDITION_FALSE);

    // A delay the script left not a number does not hold the gun back for good.
    const float bad = std::numeric_limits<float>::infinity();
    std::memcpy(&ZVBhv_GameManager::GearSettings[1].Words[10], &bad, sizeof bad);
    // Thirty ticks are half a second, enough to run out what is left of the first shot's delay.
    // The next press then fires, and the infinite value read for it is replaced by 0.
    for (int i = 0; i < 30; ++i) {
        Tick();
    }
    Tick(true);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_FIRE);
    EXPECT_EQ(g_->FireDelay, 0.0f);
}

// The state is forced, not reached, so the put-away is called in states whose own entry steps did
// not run. The gun is moved into the hand and the scope's flags are raised by hand in each pass,
// so that clearing them can be seen even where the state would not have set them.
TEST_F(PlayerGearWeaponTest, AnInstantPutAwayFromEveryStateLeavesNothingInHand) {
    for (int state : {ZVBHV_PLR_GEAR_WS_EQUIP, ZVBHV_PLR_GEAR_WS_AIM, ZVBHV_PLR_GEAR_WS_RELOAD,
                      ZVBHV_PLR_GEAR_WS_UNEQUIP}) {
        SCOPED_TRACE(state);
        g_->DeleteWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN);
        Want(ZVBHV_PLR_GEAR_WEAPON_GUN);
        Tick();
        Tick();
        g_->WeaponState = state;
        g_->AlternateWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN, 1);
        ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_SNIPER;
        ZVBhv_GameManager::HUD.Target.Flags |= HUDTARGET_SNIPER;
        g_->WeaponInstantUnequip();
        EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_NONE);
        EXPECT_EQ(g_->Flags & kWanted, 0u);
        EXPECT_FALSE(g_->IsAlternate(ZVBHV_PLR_GEAR_WEAPON_GUN));
        ASSERT_NE(Overlay(), nullptr);
        // The put-away does not remove the overlay entry; it leaves the newest one on the stack
        // marked as fading.
        EXPECT_NE(Overlay()->IdFlags & ZVBHV_ANM_FADE, 0u);
        EXPECT_EQ(ZVBhv_Condition::sFlags & ZVBHV_COND_DEVICE_SNIPER, 0u);
        EXPECT_EQ(ZVBhv_GameManager::HUD.Target.Flags & HUDTARGET_SNIPER, 0u);
    }
}

// Runs the camera sequence once away from a wall and once along it. InitCameraSettings comes
// first, SetCameraSettings applies the weapon's values, and RestoreCameraSettings gives back what
// the player had.
TEST_F(PlayerGearWeaponTest, TheCameraValuesAreSavedAppliedAndGivenBackInAndOutOfAWall) {
    struct Case {
        bool along;
        // The values expected after applying. Away from the wall the side distance becomes 2.2;
        // along it the 7.0 written below is left alone and the camera word gets 25 instead of 15.
        float word1227, distance;
    } cases[] = {{false, 15.0f, 2.2f}, {true, 25.0f, 7.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.along);
        ZVBHV_PLR_SETTINGS& s = p_->Settings;
        s.SetFloat(PLRSET_CAM_WEAPON1, 3.0f);
        s.SetFloat(PLRSET_CAM_WEAPON0, 4.0f);
        p_->Camera.SideOffsetDist = 7.0f;
        p_->Camera.MoveValue = 5.0f;
        g_->Flags = c.along ? (g_->Flags | ZVBHV_PLR_GEAR_AIMALONG)
                            : (g_->Flags & ~uint32_t(ZVBHV_PLR_GEAR_AIMALONG));
        g_->InitCameraSettings();
        g_->SetCameraSettings();
        // Applied a second time on purpose: the machine may apply the values repeatedly while a
        // weapon is out, and a repeat must not replace the saved player values with the weapon's
        // own.
        g_->SetCameraSettings();
        EXPECT_FLOAT_EQ(s.Float(PLRSET_CAM_WEAPON1), c.word1227);
        EXPECT_FLOAT_EQ(s.Float(PLRSET_CAM_WEAPON0), 0.0f);
        EXPECT_FLOAT_EQ(p_->Camera.SideOffsetDist, c.distance);
        EXPECT_FLOAT_EQ(p_->Camera.MoveValue, 0.0f);
        // Moving to or from the wall while the weapon is out keeps the player's own values.
        g_->Flags ^= ZVBHV_PLR_GEAR_AIMALONG;
        g_->SetCameraSettings();
        g_->Flags ^= ZVBHV_PLR_GEAR_AIMALONG;
        g_->RestoreCameraSettings();
        EXPECT_FLOAT_EQ(s.Float(PLRSET_CAM_WEAPON1), 3.0f);
        EXPECT_FLOAT_EQ(s.Float(PLRSET_CAM_WEAPON0), 4.0f);
        // Along the wall the distance is left as it is.
        EXPECT_FLOAT_EQ(p_->Camera.SideOffsetDist, c.along ? 2.2f : 7.0f);
        EXPECT_FLOAT_EQ(p_->Camera.MoveValue, 5.0f);
    }
}

// Checks how a frame time is split into fixed steps. The time is multiplied by TElapseCoef, added
// to TimeRemain and cut into steps of at most one tick; what is left over, or owed, goes back into
// TimeRemain.
TEST_F(PlayerGearWeaponTest, TheFixedStepUpdateCountsStepsAndCutsLongOrBadFrames) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // Worked rows: 1/30 s gives 2 steps of 1/60. 0.2 s would be 12 steps and is cut to 6 with
        // nothing carried over. A frame of 0.01 s is shorter than a tick and becomes the step
        // itself, so with 0.01 already waiting it takes 2. With -0.005 waiting, 0.005 is
        // available, one step of 0.01 is taken and -0.005 is carried on. An enormous or NaN factor
        // ends at the same limit of 6.
        float coef, dt, remain;
        unsigned count;
        float step, remainAfter;
    } cases[] = {
        {1.0f, 1.0f / 30.0f, 0.0f, 2, kTick, 0.0f},
        {1.0f, 0.2f, 0.0f, 6, kTick, 0.0f},
        {1.0f, 0.0f, 0.0f, 1, 0.0f, 0.0f},
        {1.0f, 0.01f, 0.0f, 1, 0.01f, 0.0f},
        {1.0f, 0.01f, 0.01f, 2, 0.01f, 0.0f},
        // Short of a step: one is taken and the debt carried.
        {1.0f, 0.01f, -0.005f, 1, 0.01f, -0.005f},
        {1e30f, kTick, 0.0f, 6, kTick, 0.0f},
        {nan, kTick, 0.0f, 6, kTick, 0.0f},
    };
    RecordingMesh mesh;
    // The recording mesh takes the first place and the count drops to 1, so the update reaches it
    // and skips the real weapon meshes behind it in the list.
    g_->DynObjList[0] = &mesh;
    g_->DynObjCount = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coef);
        SCOPED_TRACE(c.dt);
        mesh.calls.clear();
        // Both values are static members shared by all players' meshes, so each case has to write
        // them and the test puts the factor back to 1 at its end.
        PlayerDynamicObject_Common::TElapseCoef = c.coef;
        PlayerDynamicObject_Common::TimeRemain = c.remain;
        g_->DynObjUpdate(c.dt);
        ASSERT_EQ(mesh.calls.size(), 1u);
        EXPECT_EQ(mesh.calls[0].count, c.count);
        EXPECT_FLOAT_EQ(mesh.calls[0].step, c.step);
        EXPECT_NEAR(PlayerDynamicObject_Common::TimeRemain, c.remainAfter, 1e-6f);
    }
    // The mesh lives on this test's stack. Dropping the count keeps the gear from calling it after
    // the test returns.
    g_->DynObjCount = 0;
    PlayerDynamicObject_Common::TElapseCoef = 1.0f;
}

// Pins down the layout data of the five weapon meshes: list order, holster node and offset, and
// hand node and offset. Node and Offset describe the resting place; the alternate pair applies
// while the weapon is in the hand, which is node 4 for all five.
TEST_F(PlayerGearWeaponTest, TheWeaponMeshesAreListedWithTheirNodesAndOffsets) {
    ASSERT_EQ(g_->DynObjCount, 5u);
    // The list order by weapon type is 10, 6, 7, 9, 5. The spawn test of the meshes sees its rows
    // in this same order.
    const PlayerDynamicObject_Weapon* order[] = {
        g_->GetDynObjectWeapon(10), g_->GetDynObjectWeapon(6), g_->GetDynObjectWeapon(7),
        g_->GetDynObjectWeapon(9), g_->GetDynObjectWeapon(5)};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g_->DynObjList[i], order[i]) << i;
        EXPECT_EQ(order[i]->ListIndex, i);
        EXPECT_EQ(order[i]->AlternateNode, 4);
        EXPECT_FALSE(order[i]->IsAlternate());
        EXPECT_FALSE(order[i]->IsActive());
    }
    // In m the first three rows are the axes of the holster offset and the fourth is its position.
    // For the hand offset only the position varies by type, so alt holds just that; its axes are
    // the shared matrix a below.
    struct Row {
        int type, node;
        float m[4][3];
        float alt[3];
    } rows[] = {
        {10,
         11,
         {{-0.9986f, 0.0114725f, -0.0516348f},
          {0.0514585f, -0.0151695f, -0.99856f},
          {-0.0122393f, -0.999819f, 0.0145579f},
          {1.875f, -0.0292965f, 0.732421f}},
         {1.2f, -0.2f, 0.5f}},
        {7,
         12,
         {{-0.996194f, 0.0844143f, 0.0217054f},
          {0.0228588f, 0.0127202f, 0.999658f},
          {0.0841093f, 0.99635f, -0.0146013f},
          {1.35742f, -0.361331f, -0.683595f}},
         {1.4f, -0.2f, 0.35f}},
        {6,
         12,
         {{-0.996194f, 0.0844143f, 0.0217054f},
          {0.0228588f, 0.0127202f, 0.999658f},
          {0.0841093f, 0.99635f, -0.0146013f},
          {1.35742f, -0.361331f, -0.683595f}},
         {1.4f, -0.2f, 0.35f}},
        {9,
         6,
         {{0.858735f, -0.262721f, -0.439946f},
          {-0.29412f, -0.955763f, -0.0033469f},
          {-0.419604f, 0.132271f, -0.898018f},
          {1.04492f, 1.44531f, 0.126952f}},
         {1.15f, 0.0f, 0.5f}},
        // A quarter turn about the vertical axis.
        {5, 2, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1.2f, -0.95f, 0.5f}}, {0.7f, -0.2f, 0.35f}},
    };
    // RotY(pi) x RotX(pi) turns about z by pi.
    const float a[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        const PlayerDynamicObject_Weapon* w = g_->GetDynObjectWeapon(r.type);
        EXPECT_EQ(w->Node, r.node);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(w->Offset.m[i][j], r.m[i][j], 1e-5f) << i << j;
                const float alt = i < 3 ? a[i][j] : r.alt[j];
                EXPECT_NEAR(w->AlternateOffset.m[i][j], alt, 1e-5f) << i << j;
            }
        }
    }
}

TEST_F(PlayerGearWeaponTest, TheScriptSetsTheSwingTimeScaleAndPicksThePlayersModel) {
    RecordingMesh mesh;
    g_->DynObjList[0] = &mesh;
    g_->DynObjCount = 1;
    // A factor of 2 makes one tick of 1/60 s count as 2/60 s, so the fixed-step update hands the
    // mesh two steps.
    EXPECT_EQ(bhvnPlayerSetHairTElapseCoef(2.0f), 1);
    g_->DynObjUpdate(kTick);
    ASSERT_EQ(mesh.calls.size(), 1u);
    EXPECT_EQ(mesh.calls[0].count, 2u);
    g_->DynObjCount = 0;
    // The figure has one model: an unknown name selects it.
    EXPECT_EQ(bhvnPlayerSelectSkin("NO SUCH SKIN"), 1);
    auto* data = static_cast<struct QEN_OBJECT_DELMORMESH*>(p_->GetObject()->pTypeData.get());
    EXPECT_EQ(data->ActiveModel, 0);

    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    // With no player registered the natives must answer 0 and change nothing: the factor is still
    // 2.0 afterwards and not 5.0. The pointer is put back right after the two calls, since later
    // code finds the player through it.
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    EXPECT_EQ(bhvnPlayerSetHairTElapseCoef(5.0f), 0);
    EXPECT_EQ(bhvnPlayerSelectSkin("NO SUCH SKIN"), 0);
    ZVBhv_Player::pZVPlayers[0] = player;
    EXPECT_EQ(PlayerDynamicObject_Common::TElapseCoef, 2.0f);
    PlayerDynamicObject_Common::TElapseCoef = 1.0f;
}

// Hands out one object for every grenade, mine or star asked for, and keeps the requests.
class ThrowableSpawns : public cZVBUPENDINGSPAWNS {
public:
    explicit ThrowableSpawns(sQENOBJECT* made) : made_(made) {}
    // Records the request as "spawner:flag,placed,type" so that a test can compare a call as one
    // string. A null position is kept as the zero vector. The same object is returned for each
    // call, so a test that needs two different items cannot use this class.
    sQENOBJECT* Throwable(const char* spawner, sQENOBJECT* owner, const MTH_VECTOR3* at,
                          const MTH_VECTOR3*, int flag, int placed, int type) override {
        calls.push_back(std::string(spawner) + ":" + std::to_string(flag) + "," +
                        std::to_string(placed) + "," + std::to_string(type));
        owners.push_back(owner);
        places.push_back(at ? *at : MTH_VECTOR3{});
        return made_;
    }
    std::vector<std::string> calls;
    std::vector<sQENOBJECT*> owners;
    std::vector<MTH_VECTOR3> places;

private:
    sQENOBJECT* made_;
};

// Drives the jammer through its take twice, with a spawner that returns an object and with none
// installed. A throwable starts in RELOAD and not in EQUIP, and its take animation is what puts
// the item into the hand.
TEST_F(PlayerGearWeaponTest, AThrowableIsTakenIntoTheHandAtItsEventOnceAndNeverDrawn) {
    sQENOBJECT* grenade = Object(3);
    ThrowableSpawns spawns(grenade);
    for (bool made : {true, false}) {
        SCOPED_TRACE(made);
        cZVBUPENDINGSPAWNS* previous = zvbuPendingSpawnsInstall(made ? &spawns : nullptr);
        g_->WeaponInstantUnequip();
        g_->DeleteWeapon(ZVBHV_PLR_GEAR_WEAPON_JAMMER);
        spawns.calls.clear();
        Want(ZVBHV_PLR_GEAR_WEAPON_JAMMER);
        Tick();
        EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_RELOAD);
        bool equipped = false;
        // Stops as soon as an item is in the hand, when the state changes, or when the take
        // animation has run out. The last condition is the way out of the pass in which nothing is
        // made.
        while (g_->WeaponState == ZVBHV_PLR_GEAR_WS_RELOAD && !g_->HeldThrowable &&
               (Overlay() == nullptr || Overlay()->Time < Overlay()->Duration)) {
            Tick();
            // Collected over the whole loop, so that passing through EQUIP for even one tick is
            // noticed.
            equipped |= g_->WeaponState == ZVBHV_PLR_GEAR_WS_EQUIP;
        }
        EXPECT_FALSE(equipped);
        if (made) {
            ASSERT_EQ(g_->HeldThrowable.get(), grenade);
            // At the take, before the animation's end.
            EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_RELOAD);
            // The throw fields mirror the held item for the player's script side: the first says
            // that there is one and the second is its address. They must agree with HeldThrowable.
            EXPECT_EQ(p_->ThrowFields[0], 1u);
            EXPECT_EQ(p_->ThrowFields[1], hostAddr(grenade));
            EXPECT_EQ(spawns.owners[0], p_->GetObject());
        }
        ASSERT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_AIM));
        // Once only; with nothing made the hand and the throw fields stay empty.
        EXPECT_EQ(spawns.calls, made ? std::vector<std::string>{"zvbuSpawnGrenadeJamm:-1,1,-1"}
                                     : std::vector<std::string>{});
        if (!made) {
            EXPECT_EQ(g_->HeldThrowable.get(), nullptr);
            EXPECT_EQ(p_->ThrowFields[0], 0u);
        }
        zvbuPendingSpawnsInstall(previous);
        // Emptied by hand, because the next pass waits for an item to appear and would otherwise
        // stop on the one from this pass.
        g_->HeldThrowable = nullptr;
    }
}

// The rifle is placed in AIM directly, skipping the draw. The scope then opens over two ticks: the
// first gives the camera state ROPE and ScopeState 1, the second SNIPE together with the sniper
// flags. Releasing the button undoes it within a single tick.
TEST_F(PlayerGearWeaponTest, TheRiflesScopeOpensOnTheViewButtonAndClosesOnItsRelease) {
    Want(ZVBHV_PLR_GEAR_WEAPON_RIFLE);
    g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_RIFLE)->Reload();
    g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_RIFLE;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    ZVBhv_PlayerCamera& cam = p_->Camera;
    // The button is held on the pad as well as passed to Tick. Tick sets only the view condition,
    // while the pad is copied into the player's controller, and both should tell the same story.
    Hold(ZVBHV_INPUT_BUTTON_VIEW);
    Tick(false, true);
    EXPECT_EQ(cam.GetState(), ZVBHV_PLR_CAM_ROPE);
    EXPECT_EQ(g_->ScopeState, 1);
    Tick(false, true);
    EXPECT_EQ(cam.GetState(), ZVBHV_PLR_CAM_SNIPE);
    EXPECT_FLOAT_EQ(cam.ScopeZoom, 0.66f);
    EXPECT_NE(ZVBhv_Condition::sFlags & ZVBHV_COND_DEVICE_SNIPER, 0u);
    EXPECT_NE(ZVBhv_GameManager::HUD.Target.Flags & HUDTARGET_SNIPER, 0u);
    EXPECT_EQ(p_->Target.Flags & 0x1u, 0x1u);
    // Zoom and target are set to the same value so that the 0.99 expected below is a settled value
    // and not a step on the way there.
    g_->FPZoom = g_->FPZoomTarget = 1.0f;
    // The first-person view is updated while the scope is held: it takes the camera's input.
    cam.InputX = 0.5f;
    Tick(false, true);
    EXPECT_FLOAT_EQ(cam.ScopeZoom, 0.99f);
    // The update of the view uses up the input: 0.5 was written before the tick and 0 is found
    // after it.
    EXPECT_EQ(cam.InputX, 0.0f);
    Hold(ZVBHV_INPUT_BUTTON_VIEW, false);
    Tick();
    EXPECT_EQ(cam.GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(g_->ScopeState, -1);
    EXPECT_EQ(ZVBhv_Condition::sFlags & ZVBHV_COND_DEVICE_SNIPER, 0u);
    EXPECT_EQ(ZVBhv_GameManager::HUD.Target.Flags & HUDTARGET_SNIPER, 0u);
    EXPECT_EQ(p_->Target.Flags & 0x1u, 0u);
}

// Starts at the right edge and follows the lean. Holding view leads from state 2 through 4 to 6,
// and letting go leads through 8 back to 2.
TEST_F(PlayerGearWeaponTest, AtAWallsEdgeTheViewButtonLeansOutAndItsReleaseLeansBack) {
    Want(ZVBHV_PLR_GEAR_WEAPON_GUN);
    g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Reload();
    g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_GUN;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    g_->Flags |= ZVBHV_PLR_GEAR_AIMALONG;
    g_->AimAlongState = 2;
    p_->StateAlongS.PostureFlags = 0;
    // The states passed through, each once, while view is held and then let go.
    std::vector<int> seen{g_->AimAlongState};
    // Ticks until the wanted state is the last one seen, with at most 600 ticks. A state is noted
    // when it differs from the last one, so a state that lasts many ticks appears once and a step
    // that is skipped or repeated changes the list.
    const auto run = [&](bool view, int until) {
        Hold(ZVBHV_INPUT_BUTTON_VIEW, view);
        for (int i = 0; i < 600 && seen.back() != until; ++i) {
            Tick(false, view);
            if (g_->AimAlongState != seen.back()) {
                seen.push_back(g_->AimAlongState);
            }
        }
    };
    run(true, 6);
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
    EXPECT_FLOAT_EQ(p_->Camera.ScopeSide, 1.0f);
    EXPECT_NE(p_->Camera.Flags2 & ZVBHV_PLR_CAM2_BODYTURNNEG, 0u);
    // Along the wall the camera word takes its wall value.
    EXPECT_FLOAT_EQ(p_->Settings.Float(PLRSET_CAM_WEAPON1), 25.0f);
    // These ticks go past the lambda on purpose: held view must keep the machine in 6, and the
    // list stays right because the state does not change.
    for (int i = 0; i < 10; ++i) {
        Tick(false, true);
    }
    EXPECT_EQ(g_->AimAlongState, 6);
    run(false, 2);
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 6, 8, 2}));
    EXPECT_EQ(p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).PlayingId(), 359);
}

// A gun or close-combat weapon that counts the commands it is given.
template <class Base> class Recording : public Base {
public:
    // Wraps either weapon base and replaces its actions with counters and a text log, so tests can
    // check both what the gear commanded and in which order. Each instance of the template has its
    // own class record and its own log.
    explicit Recording(sQENOBJECT* o) : Base(o) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(Recording)); }
    void FakeReload() override { ++fakeReloads; }
    void StopFire() override {
        ++stops;
        log.push_back("StopFire");
    }
    // As the weapon does: a shot forgets the points it was given.
    void Fire(unsigned mode, float delay) override {
        this->WeaponFlags &= ~uint32_t(ZVBHV_WEAPON_AIMTARGET | ZVBHV_WEAPON_AIMFROM);
        log.push_back(Format("Fire %u %.4f", mode, double(delay)));
    }
    void Charge(unsigned bits) override { log.push_back(Format("Charge %u", bits)); }
    // With the aim points the update found.
    void OnUpdate(float dt) override {
        const MTH_VECTOR3 &t = this->TargetPos, &o = this->OriginOverride;
        log.push_back(Format("OnUpdate %g %x (%.2f %.2f %.2f) (%.2f %.2f %.2f)", double(dt),
                             this->WeaponFlags, double(t.x), double(t.y), double(t.z), double(o.x),
                             double(o.y), double(o.z)));
    }
    // Tests build their expected lines with this same function, so both sides are rounded and
    // spelled alike. A line longer than 159 characters is cut.
    template <class... A> static std::string Format(const char* f, A... a) {
        char text[160];
        std::snprintf(text, sizeof text, f, a...);
        return text;
    }
    int fakeReloads = 0, stops = 0;
    std::vector<std::string> log;
};
// Both instances, the close-combat one too, are registered with the gun's class id and
// ZVBhv_Weapon as parent. The create function is that of the instance itself, so attaching the
// class builds the recording type.
template <class Base>
sQENZVCLASS Recording<Base>::UCID = bhvMakeClass(BHVCLASS_WeaponGunMG, &ZVBhv_Weapon::UCID,
                                                 bhvCreate<Recording<Base>>, nullptr, nullptr,
                                                 0x100);
using RecordingGun = Recording<ZVBhv_WeaponGunMG>;
using RecordingFist = Recording<ZVBhv_WeaponFist>;

// Hands out a recording weapon for each gun row and the taser, and keeps the rows asked for.
class GunSpawns : public cZVBUPENDINGSPAWNS {
public:
    std::function<sQENOBJECT*()> make;
    std::vector<int> rows;
    // Guns keep their row as it is, while the taser's is stored as -1 - row. Row 0 of the taser
    // thus becomes -1 and cannot be mistaken for gun row 0, and one list is enough to check the
    // order of both kinds.
    ZVBhv_WeaponGunMG* WeaponGun(int row, sQENOBJECT*) override {
        rows.push_back(row);
        return Made<RecordingGun>();
    }
    ZVBhv_WeaponFist* WeaponFist(int row, sQENOBJECT*) override {
        rows.push_back(-1 - row);
        return Made<RecordingFist>();
    }
    struct Missile {
        sQENOBJECT* shooter;
        int type;
        MTH_VECTOR3 at, dir;
        float speed;
        sQENOBJECT* target;
    };
    void ProjectileMissile(sQENOBJECT* shooter, int type, const MTH_VECTOR3& at,
                           const MTH_VECTOR3& dir, float speed, sQENOBJECT* target) override {
        missiles.push_back({shooter, type, at, dir, speed, target});
    }
    std::vector<Missile> missiles;

private:
    // Attaches the class of T to a new object and reads the instance back from its behaviour. The
    // cast is valid because that class's create function builds exactly a T; the attach must have
    // succeeded, as nothing is checked here.
    template <class T> T* Made() {
        sQENOBJECT* o = make();
        qenBH_Attach(o, &T::UCID);
        return static_cast<T*>(o->pBehaviour->pInstance.get());
    }
};

// Adds weapon objects to the meshes. They are wanted from the spawner while the gear is created,
// but the base SetUp has already created it without one, so the gear is destroyed and built again
// after the spawner is installed.
class PlayerGearMeshTest : public PlayerGearWeaponTest {
protected:
    void SetUp() override {
        PlayerGearWeaponTest::SetUp();
        spawns_.make = [this] { return Object(4); };
        previous_ = zvbuPendingSpawnsInstall(&spawns_);
        g_->Destroy();
        g_->Create(p_);
    }
    void TearDown() override {
        // The earlier spawner is put back before the base fixture takes the player apart, so
        // nothing is asked of this one during the teardown.
        zvbuPendingSpawnsInstall(previous_);
        PlayerGearWeaponTest::TearDown();
    }
    // A mesh whose weapon has been destroyed has none to return, and the cast of a null pointer
    // stays null. Tests may compare the result with nullptr, but must not call through it in that
    // case.
    RecordingGun* Gun(int type) {
        return static_cast<RecordingGun*>(g_->GetDynObjectWeapon(type)->GetWeapon());
    }
    RecordingFist* Taser() {
        return static_cast<RecordingFist*>(g_->GetDynObjectWeapon(5)->GetWeapon());
    }
    static bool Drawn(ZVBhv_Weapon* gun) { return (gun->GetObject()->Flags & 0x1) != 0; }

    GunSpawns spawns_;
    cZVBUPENDINGSPAWNS* previous_ = nullptr;
};

// Checks which rows are asked for, then computes the expected place of the gun by hand and
// compares it with what the update wrote.
TEST_F(PlayerGearMeshTest, GunsAreSpawnedByRowFollowTheirNodesAndGrowUnderTheCheat) {
    EXPECT_EQ(spawns_.rows, (std::vector<int>{27, 28, 29, 30, -1}));
    for (int type : {10, 6, 7, 9}) {
        EXPECT_EQ(Gun(type)->ViewFlags, ZVBHV_WEAPON_VIEW_HEADRELATIVE) << type;
    }
    EXPECT_EQ(Taser()->ViewFlags, 0u);

    g_->ShowWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN, 1);
    g_->DynObjUpdate(kTick);
    PlayerDynamicObject_Weapon* mesh = g_->GetDynObjectWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN);
    sMTHMATRIX43 node, want;
    const sMTHMATRIX43 local = qenOB_DELMORMESH_GetElementMatrix(
        p_->GetObject(), int(p_->Settings.Word(PLRSET_NODEIDS + 11)));
    // First the node's matrix is carried into the world by the player's own transform, then the
    // mesh's offset is applied in front of it. The order of the factors matters, as the offset is
    // given relative to the node.
    mthMat43_MulMatF(&node, &local, &p_->GetObject()->pVTable->GetXFormPtr(p_->GetObject())->Ref);
    mthMat43_MulMatF(&want, &mesh->Offset, &node);
    sQENOBJECT* o = Gun(10)->GetObject();
    // A reference, so that the comparison after the second update below reads the new values
    // without fetching the transform again.
    const sMTHMATRIX43& got = o->pVTable->GetXFormPtr(o)->Ref;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(got.m[i][j], want.m[i][j], 1e-4f) << i << j;
        }
    }
    ZVBhv_GameManager::Cheats = 0x4000;
    g_->DynObjUpdate(kTick);
    for (int j = 0; j < 3; ++j) {
        // The cheat stretches the axes by 1.7 but leaves the position row alone, so the gun grows
        // around its attachment point and does not drift away from the hand or the holster.
        EXPECT_NEAR(got.m[0][j], 1.7f * want.m[0][j], 1e-4f);
        EXPECT_NEAR(got.m[3][j], want.m[3][j], 1e-4f);
    }
    // A hidden mesh is not moved.
    g_->ShowWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN2, 0);
    sQENOBJECT* hidden = Gun(6)->GetObject();
    const sMTHMATRIX43 before = hidden->pVTable->GetXFormPtr(hidden)->Ref;
    // The player is moved by 10 along x between the copy and the update. A hidden gun that was
    // still following its node would move with it and fail the comparison.
    p_->GetObject()->pVTable->GetXFormPtr(p_->GetObject())->Ref.m[3][0] += 10.0f;
    g_->DynObjUpdate(kTick);
    EXPECT_EQ(hidden->pVTable->GetXFormPtr(hidden)->Ref.m[3][0], before.m[3][0]);
}

// Draws four ways with one gun in the hand, one holstered and a throwable held. Being seen
// through, or not being in the visible pass, hides the holstered gun and the throwable but leaves
// the hand's gun drawn with its hidden view flag set. Blocking takes the draw flag from both guns
// and leaves the throwable.
TEST_F(PlayerGearMeshTest, BlockedOrSeenThroughTheHolsteredGunsHideAndTheOneInHandStays) {
    for (int type : {10, 7}) {
        g_->ShowWeapon(type, 1);
    }
    WeaponInHand(p_, ZVBHV_PLR_GEAR_WEAPON_GUN);
    sQENOBJECT* held = Object(5);
    g_->HeldThrowable = held;
    struct Case {
        const char* what;
        int visible, refracted;
        bool blocked;
        bool inHand, holstered, hidden, throwable;
    } cases[] = {
        {"drawn", 1, 0, false, true, true, false, true},
        {"seen through", 1, 1, false, true, false, true, false},
        {"first pass", 0, 0, false, true, false, true, false},
        {"blocked", 1, 0, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_->Flags = c.blocked ? (g_->Flags | ZVBHV_PLR_GEAR_WEAPONSBLOCKED)
                              : (g_->Flags & ~uint32_t(ZVBHV_PLR_GEAR_WEAPONSBLOCKED));
        for (int type : {10, 7}) {
            // The draw flag is raised before each case, so a cleared flag afterwards is the work
            // of this draw and not left over from the one before.
            Gun(type)->GetObject()->Flags |= 0x1;
        }
        // Flipped, so that the draw starts from the opposite of what the previous case left and
        // has to write the flag itself.
        held->Flags ^= 0x1;
        g_->DynObjDraw(c.visible, c.refracted, 0);
        EXPECT_EQ(Drawn(Gun(10)), c.inHand);
        EXPECT_EQ(Drawn(Gun(7)), c.holstered);
        if (!c.blocked) {
            EXPECT_EQ((Gun(10)->ViewFlags & ZVBHV_WEAPON_VIEW_HIDDEN) != 0, c.hidden);
        }
        EXPECT_EQ((held->Flags & 0x1) != 0, c.throwable);
    }
    g_->HeldThrowable = nullptr;
    g_->Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONSBLOCKED);
}

TEST_F(PlayerGearMeshTest, TheGunReloadsOnceAndAChargingTaserIsStoppedWhenPutAway) {
    Want(ZVBHV_PLR_GEAR_WEAPON_GUN, 5);
    ASSERT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_AIM));
    g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Loaded = 0;
    Tick();
    Tick();
    ASSERT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_RELOAD);
    ASSERT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_AIM));
    // The reload lasts many ticks and the step runs in each of them; the count shows that the gun
    // object was told once.
    EXPECT_EQ(Gun(10)->fakeReloads, 1);

    g_->WeaponInstantUnequip();
    g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_TASER;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    // The firing state is written by hand with the first sub-state, the one in which the charge
    // begins. A single stop after two put-aways also shows that the first one, made with the gun
    // in hand, did not touch the taser.
    g_->WeaponSubState = 0; // charging
    g_->WeaponInstantUnequip();
    EXPECT_EQ(Taser()->stops, 1);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_NONE);
}

TEST_F(PlayerGearMeshTest, DestroyingTheMeshesDestroysTheGunsAndAGunDestroyedElsewhereIsForgotten) {
    sQENOBJECT* taser = Taser()->GetObject();
    // Destroys the weapon behind the mesh's back. The mesh must then report none, and showing,
    // updating and drawing it below must cope with the missing object.
    qenOB_Destroy(taser);
    EXPECT_EQ(g_->GetDynObjectWeapon(5)->GetWeapon(), nullptr);
    g_->ShowWeapon(5, 1);
    g_->DynObjUpdate(kTick);
    g_->DynObjDraw(1, 0, 0);
    // Taken before the meshes are destroyed, because afterwards the mesh no longer leads to the
    // gun. The pointer is needed to see that the gun itself was marked as destroyed or about to
    // be.
    RecordingGun* gun = Gun(10);
    g_->DynObjDestroy();
    EXPECT_EQ(g_->GetDynObjectWeapon(10)->GetWeapon(), nullptr);
    EXPECT_NE(gun->GetFlags() & (ZVBHV_FLAG_DESTROYED | ZVBHV_FLAG_DESTROYPENDING), 0u);
    g_->Create(p_); // as the fixture's end expects
}

// --- Firing ---------------------------------------------------------------------------------

// Keeps what it is sent: the release record, the action and the shots.
class ItemRecorder : public ZVBhv_Basic {
public:
    explicit ItemRecorder(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ItemRecorder)); }
    // Must match the layout of the record that is sent, the hand's matrix followed by the target,
    // since OnCustomEvent copies it as raw bytes.
    struct Release {
        sMTHMATRIX43 hand;
        MTH_VECTOR3 target;
    };
    // The first argument is the message and the second the address of the release record in word
    // form. The record is copied at once, so the checks made after the throw do not depend on how
    // long the sender keeps it.
    int OnCustomEvent(int hi, int lo) override {
        his.push_back(uint32_t(hi));
        Release r;
        std::memcpy(&r, hostPtr<void>(uint32_t(lo)), sizeof r);
        releases.push_back(r);
        return 1;
    }
    int OnAction() override {
        ++actions;
        return 1;
    }
    int OnShoot(ZVBHV_SHOOT* shoot) override {
        shots.push_back(*shoot);
        return 1;
    }
    std::vector<uint32_t> his;
    std::vector<Release> releases;
    int actions = 0;
    std::vector<ZVBHV_SHOOT> shots;
};

void* CreateItemRecorder(sQENOBJECT* object) {
    return bhvCreate<ItemRecorder>(object);
}

// Only the address of the parent's record is taken here, not its contents, so it does not matter
// whether that record has been initialised yet when this one is built at program start.
sQENZVCLASS ItemRecorderClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = &CreateItemRecorder;
    std::memset(c.ClassId, 0x64, sizeof c.ClassId);
    c.pName = "TestItemRecorder";
    c.TypeMask = 0xffffffff;
    return c;
}
sQENZVCLASS ItemRecorder::UCID = ItemRecorderClass();

// Wrapped in do and while so that it acts as one statement after an if or else. The first argument
// is evaluated three times and should have no side effects.
#define EXPECT_V3(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-3f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-3f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-3f);                                                             \
    } while (0)

// The aiming ray the tests give: along -y from (0, 10, 5), meeting something at (0, -10, 5).
void GiveAim() {
    // The ray is a static member of the gear, so the fixtures that call this clear it again in
    // TearDown. The fields agree with each other: start (0, 10, 5) plus 1.0 times direction (0,
    // -20, 0) is the hit point (0, -10, 5).
    sQENHITRAY& ray = ZVBhv_PlayerGear::WeaponHit;
    ray = {};
    ray.Start = {0, 10, 5};
    ray.Direction = {0, -20, 0};
    ray.HitPoint = {0, -10, 5};
    ray.BestParam = 1.0f;
}

// Puts a gun straight into the firing state with a fixed aiming ray, so that one call of Update60
// is one shot. Without camera data the gear does not replace the ray.
class GunFireTest : public PlayerGearMeshTest {
protected:
    void SetUp() override {
        PlayerGearMeshTest::SetUp();
        // No camera: the aiming ray stays the test's.
        p_->Camera.CameraData = nullptr;
        GiveAim();
    }
    void TearDown() override {
        ZVBhv_PlayerGear::WeaponHit = {};
        PlayerGearMeshTest::TearDown();
    }
    // The gun of the type in the Fire state with a loaded clip.
    RecordingGun* Firing(int type, int ammo = 24) {
        g_->WeaponInstantUnequip();
        g_->DeleteWeapon(type);
        Want(type, ammo);
        g_->HasWeapon(type)->Reload();
        g_->CurrentWeaponType = type;
        g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
        g_->WeaponSubState = -1;
        RecordingGun* gun = Gun(type);
        gun->log.clear();
        return gun;
    }
    static float Distance(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                         (a.z - b.z) * (a.z - b.z));
    }
};

// For each gun one update must give the shot, an update of the weapon with the aim points, the
// stop, one round less and the return to AIM, in that order.
TEST_F(GunFireTest, AShotAimsFromThePulledBackPointAtTheHitThenUsesOneRound) {
    struct Case {
        int type;
        // How far the point the shot comes from is pulled back from the hit toward the ray's
        // start. The hit lies at y = -10, so 0.1 gives -9.90 and the 1.0 of type 6 gives -9.00.
        float back;
    } cases[] = {{10, 0.1f}, {6, 1.0f}, {7, 0.1f}, {9, 0.1f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        RecordingGun* gun = Firing(c.type);
        g_->Flags |= ZVBHV_PLR_GEAR_ALONGSHOOT | ZVBHV_PLR_GEAR_FIREATONCE;
        // The ray and the muzzle off the axes, so that every coordinate of the muzzle's
        // distance counts.
        ZVBhv_PlayerGear::WeaponHit.Start.x = ZVBhv_PlayerGear::WeaponHit.HitPoint.x = 2.0f;
        sQENOBJECT* o = gun->GetObject();
        o->pVTable->GetXFormPtr(o)->Ref.m[3][0] = 1.5f;
        const MTH_VECTOR3 m = Position(o);
        // The shot keeps the aiming camera over the shoulder.
        p_->Camera.SideOffsetDist = 0.5f;
        g_->Update60();
        EXPECT_FLOAT_EQ(p_->Camera.SideOffsetDist, 2.2f);
        // The value handed to Fire is this distance times 0.004; a muzzle 20 units from the hit
        // would give 0.08.
        const float dist = Distance(m, {2, -10, 5});
        const std::vector<std::string> want = {
            RecordingGun::Format("Fire 1 %.4f", double(dist * 0.004f)),
            RecordingGun::Format("OnUpdate 0 4040 (2.00 -10.00 5.00) (2.00 %.2f 5.00)",
                                 double(-10.0f + c.back)),
            "StopFire"};
        EXPECT_EQ(gun->log, want);
        EXPECT_EQ(g_->HasWeapon(c.type)->Ammo, 23);
        EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
        EXPECT_EQ(g_->WeaponSubState, -1);
        EXPECT_EQ(g_->Flags & (ZVBHV_PLR_GEAR_ALONGSHOOT | ZVBHV_PLR_GEAR_FIREATONCE), 0u);
    }
}

// A shot pushes two entries: the fire animation 318 and on top of it a new aim pose 315. Both have
// to start where the running pose stood, or the arm would jump.
TEST_F(GunFireTest, TheFireAndAimAnimationsRestartAtTheFractionTheAimHadReached) {
    Firing(ZVBHV_PLR_GEAR_WEAPON_GUN);
    sZVBHVPLRANMANIM_DATA* aim =
        p_->Anim.PushAnimStack(315, 0.4f, 0x12000, -1.0f, 0, 1, -1, -1, 0, nullptr);
    ASSERT_NE(aim, nullptr);
    // 0.3 of the length is neither the start nor the middle, so an entry that began at a default
    // position would be noticed.
    aim->Time = 0.3f * aim->Duration;
    g_->Update60();
    const sZVBHVPLRANMANIM_DATA* newest = Overlay();
    ASSERT_NE(newest, nullptr);
    const sZVBHVPLRANMANIM_DATA* fire = newest->pOlder;
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(newest->Id(), 315);
    EXPECT_EQ(fire->Id(), 318);
    EXPECT_NEAR(newest->Time / newest->Duration, 0.3f, 1e-5f);
    EXPECT_NEAR(fire->Time / fire->Duration, 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(newest->BlendIn, 0.2f);
    EXPECT_FLOAT_EQ(fire->BlendIn, 0.0f);
}

// Each cheat bit belongs to one weapon type: 0x100 blasts and 0x400 fires a missile for type 9,
// 0x200 and 0x800 do the same for type 6. A bit meant for the other type has no effect, so 0x900
// with type 9 gives only the blast, and type 10 ignores all four.
TEST_F(GunFireTest, TheCheatsBlastAtTheAimPointOrFireAMissileInsteadByType) {
    struct Case {
        uint32_t cheats;
        int type;
        bool blast, missile;
    } cases[] = {
        {0x100, 9, true, false},  {0x200, 6, true, false},  {0x400, 9, false, true},
        {0x800, 6, false, true},  {0x100, 6, false, false}, {0x200, 9, false, false},
        {0x400, 6, false, false}, {0x800, 9, false, false}, {0xF00, 10, false, false},
        {0x900, 9, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cheats << " " << std::dec << c.type);
        RecordingGun* gun = Firing(c.type);
        // The muzzle off the axes, so that each coordinate of the missile's heading counts.
        sQENOBJECT* g = gun->GetObject();
        g->pVTable->GetXFormPtr(g)->Ref.m[3][0] = 1.5f;
        g->pVTable->GetXFormPtr(g)->Ref.m[3][1] = 2.5f;
        const float back = c.type == 6 ? 1.0f : 0.1f;
        // Stands exactly at the pulled-back aim point, the centre of the blast, and so must
        // receive the full damage of 1.0.
        sQENOBJECT* near = Object(6, {0, -10 + back, 5});
        auto* witness = Attach<ItemRecorder>(near, ItemRecorder::UCID);
        // Beyond the blast's full-damage reach (40) but within its range (70): hurt, less.
        sQENOBJECT* far = Object(6, {55, -10 + back, 5});
        auto* farWitness = Attach<ItemRecorder>(far, ItemRecorder::UCID);
        // The bounds are written by hand because the blast has to find this object by its place,
        // 55 units from the centre along x.
        Bound(far).WCenter = {55, -10 + back, 5};
        Bound(far).WMin = {54, -11 + back, 4};
        Bound(far).WMax = {56, -9 + back, 6};
        Bound(far).WRadius = 1.0f;
        spawns_.missiles.clear();
        ZVBhv_GameManager::Cheats = c.cheats;
        g_->Update60();
        ZVBhv_GameManager::Cheats = 0;
        ASSERT_EQ(witness->shots.size(), c.blast ? 1u : 0u);
        ASSERT_EQ(farWitness->shots.size(), c.blast ? 1u : 0u);
        if (c.blast) {
            EXPECT_FLOAT_EQ(witness->shots[0].Damage, 1.0f);
            EXPECT_EQ(witness->shots[0].pShooter.get(), p_->GetObject());
            EXPECT_GT(farWitness->shots[0].Damage, 0.0f);
            EXPECT_LT(farWitness->shots[0].Damage, 1.0f);
        }
        qenOB_Destroy(far);
        ASSERT_EQ(spawns_.missiles.size(), c.missile ? 1u : 0u);
        // A missile replaces the gun's own shot, while a blast comes in addition to it.
        const bool shot = !gun->log.empty() && gun->log[0].rfind("Fire 1", 0) == 0;
        EXPECT_EQ(shot, !c.missile);
        if (c.missile) {
            const auto& k = spawns_.missiles[0];
            const MTH_VECTOR3 m = Position(gun->GetObject());
            EXPECT_EQ(k.shooter, gun->GetObject());
            EXPECT_EQ(k.type, 0);
            EXPECT_V3(k.at, m.x, m.y, m.z);
            const float l = Distance(m, {0, -10, 5});
            // The heading is the vector from the muzzle to the hit point divided by its length, so
            // the missile is given a unit direction and a separate speed of 4.
            EXPECT_V3(k.dir, (0 - m.x) / l, (-10 - m.y) / l, (5 - m.z) / l);
            EXPECT_FLOAT_EQ(k.speed, 4.0f);
            EXPECT_EQ(k.target, p_->GetObject());
        }
        // A round is used either way.
        EXPECT_EQ(g_->HasWeapon(c.type)->Ammo, 23);
        qenOB_Destroy(near);
    }
}

// Runs the empty gun alone and then with two grenades in the bag. The dry shot is the same in
// both; the difference lies in whether another weapon is selected for drawing.
TEST_F(GunFireTest, AnEmptyGunDryFiresAndIsPutAwayWhenNothingElseCanBeDrawn) {
    for (bool other : {false, true}) {
        SCOPED_TRACE(other);
        if (other) {
            g_->AddWeapon(ZVBHV_PLR_GEAR_WEAPON_FRAG);
            g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_FRAG)->Ammo = 2;
        }
        RecordingGun* gun = Firing(ZVBHV_PLR_GEAR_WEAPON_GUN, 0);
        g_->Flags |= ZVBHV_PLR_GEAR_GUNEMPTY;
        g_->Flags &= ~uint32_t(ZVBHV_PLR_GEAR_AUTODRAW);
        g_->Update60();
        ASSERT_EQ(gun->log.size(), 3u);
        // Mode 5 with no delay marks the dry shot, where a real one uses mode 1 and a delay from
        // the distance. The update and the stop still follow, so the log has three entries as
        // usual.
        EXPECT_EQ(gun->log[0], "Fire 5 0.0000");
        EXPECT_EQ(gun->log[2], "StopFire");
        EXPECT_EQ(g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Ammo, 0);
        EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
        // Either way the empty gun goes back: for the next best weapon, or for good.
        EXPECT_EQ(g_->Flags & kWanted, 0u);
        // With the grenades at hand the automatic draw is requested and the HUD points at their
        // slot. Without them there is nothing to move to and the request stays off.
        EXPECT_EQ((g_->Flags & ZVBHV_PLR_GEAR_AUTODRAW) != 0, other);
        if (other) {
            short slot;
            g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_FRAG, &slot);
            EXPECT_EQ(g_->HUDWeapon, slot);
        }
    }
}

// The shot must use its round and end even when the weapon object is gone, both for a plain shot
// and under the missile cheat, where there is no muzzle to launch from.
TEST_F(GunFireTest, WithoutAGunObjectTheShotStillUsesItsRoundAndEnds) {
    Firing(ZVBHV_PLR_GEAR_WEAPON_GUN);
    qenOB_Destroy(Gun(10)->GetObject());
    ASSERT_EQ(g_->GetDynObjectWeapon(10)->GetWeapon(), nullptr);
    for (uint32_t cheats : {0u, 0x800u}) {
        // The firing state is set up while the gun still exists, because Firing clears its log,
        // and the object is destroyed only after that. The Create at the end of the pass supplies
        // a new gun for the next one.
        Firing(ZVBHV_PLR_GEAR_WEAPON_GUN2);
        qenOB_Destroy(Gun(6)->GetObject());
        ZVBhv_GameManager::Cheats = cheats;
        g_->Update60();
        ZVBhv_GameManager::Cheats = 0;
        EXPECT_EQ(g_->HasWeapon(6)->Ammo, 23);
        EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
        EXPECT_TRUE(spawns_.missiles.empty());
        g_->Create(p_);
    }
    g_->Flags |= ZVBHV_PLR_GEAR_GUNEMPTY;
    g_->CurrentWeaponType = 10;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    g_->Update60();
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
}

TEST_F(GunFireTest, AnUnknownTypeIsTracedAndGoesBackToTheAim) {
    TraceRecorder traces;
    // The two values just outside the valid types 0 to 10. Each must leave one trace and return to
    // AIM, so the machine cannot get stuck in FIRE on a type it does not know.
    for (int type : {-1, 11}) {
        g_->CurrentWeaponType = type;
        g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
        g_->Update60();
        EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM) << type;
    }
    EXPECT_EQ(traces.count("TODO"), 2);
}

// The taser in a small world: targets are boxes of a tenth of a unit the engine's query finds.
class TaserFireTest : public GunFireTest {
protected:
    // Set in the constructor so that the count is in place before any SetUp runs. The largest test
    // keeps fourteen target boxes alive at once.
    TaserFireTest() { xgoneCount_ = 20; }
    // The world is one zone of 200 units in each direction with a floor face at z = -50, far below
    // the targets. It has to stand before the player's objects are registered in it.
    void BeforePlayer() override {
        WorldBuilder w;
        const float zmn[3] = {-200, -200, -200}, zmx[3] = {200, 200, 200};
        w.Zone(zmn, zmx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        const float fmn[3] = {-100, -100, -50}, fmx[3] = {100, 100, -50};
        w.AxisFace(2, -50, -1, fmn, fmx);
        w.Install(&pool_);
        qenISP_StartLevel();
    }
    void SetUp() override {
        GunFireTest::SetUp();
        // Remembered as the origin of the targets: Victim places its boxes by their distance from
        // this point along x.
        m_ = Position(Taser()->GetObject());
        g_->WeaponInstantUnequip();
        Want(ZVBHV_PLR_GEAR_WEAPON_TASER, 5);
        g_->HasWeapon(5)->Reload();
        Taser()->log.clear();
    }
    void TearDown() override {
        qenISP_BVT_EndGame();
        GunFireTest::TearDown();
    }
    // Builds a box of half size 0.05 around the point dx away from the taser. The outline gives x
    // and y, while the height and the translation give z, from 0.05 below the point to 0.05 above.
    // Transform and world bounds are brought up to date before the object is registered, as the
    // query finds it by them.
    ItemRecorder* Victim(float dx, bool noCollide = false) {
        const MTH_VECTOR3 c{m_.x + dx, m_.y, m_.z};
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 22, 0);
        // An expectation and not an assertion, because gtest's assertions return without a value
        // and cannot be used in a function that returns one.
        EXPECT_NE(o, nullptr);
        const MTH_VECTOR3 outline[4] = {{c.x - 0.05f, c.y - 0.05f, 0},
                                        {c.x + 0.05f, c.y - 0.05f, 0},
                                        {c.x + 0.05f, c.y + 0.05f, 0},
                                        {c.x - 0.05f, c.y + 0.05f, 0}};
        qenOB_XGONE_SetVectors(o, outline, 4);
        sQENOBJ_XGONE* r = qenOB_XGONE_Record(o);
        r->Height = 0.1f;
        const MTH_VECTOR3 base{0, 0, c.z - 0.05f};
        mthX_SetTranslation(&r->XForm, &base, 1);
        o->pVTable->UpdateXForm(o);
        o->pVTable->UpdateOWBound(o);
        if (noCollide) {
            o->Flags |= 0x2;
        }
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return Attach<ItemRecorder>(o, ItemRecorder::UCID);
    }
    // From the press to the step that pushes the strike, the charge reached given.
    void ChargeAndRelease(float charge) {
        g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_TASER;
        g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
        g_->WeaponSubState = 0;
        g_->Flags &= ~uint32_t(ZVBHV_PLR_GEAR_TASERSTRUCK);
        p_->CondShootPressed.Set(ZVBHV_CONDITION_FALSE);
        g_->Update60(); // charge
        if (Taser()) {
            Taser()->ChargeLevel = charge;
        }
        g_->Update60(); // released
        g_->Update60(); // the strike pushed
    }
    // Discharges since SetUp, which gives the taser 5 rounds. It is a running total, so tests with
    // several cases compare it before and after.
    int Uses() const { return 5 - g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_TASER)->Ammo; }
    MTH_VECTOR3 m_{};
};

// Follows the sub-states 0 to 3 one update at a time. The animation is not advanced here, so each
// change comes from the button and the order of the steps alone.
TEST_F(TaserFireTest, ItChargesWhileHeldThenReleasesWithTheChargeCueAndPushesTheStrike) {
    g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_TASER;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    g_->WeaponSubState = 0;
    p_->CondShootPressed.Set(ZVBHV_CONDITION_TRUE);
    g_->Update60();
    EXPECT_EQ(Taser()->log, std::vector<std::string>{"Charge 0"});
    EXPECT_EQ(Cues(PLR_SND_TASER_CHARGE), 1);
    EXPECT_EQ(g_->WeaponSubState, 1);
    ASSERT_NE(Overlay(), nullptr);
    EXPECT_EQ(Overlay()->Id(), 353);
    EXPECT_FLOAT_EQ(Overlay()->BlendIn, 0.4f);
    // While the button stays down further updates keep the sub-state at 1 and wait for the
    // release.
    for (int i = 0; i < 5; ++i) {
        g_->Update60();
    }
    EXPECT_EQ(g_->WeaponSubState, 1);
    // At 0.9 the release plays the strong cue; the test of the player's death has 0.5, which plays
    // the weak one.
    Taser()->ChargeLevel = 0.9f;
    p_->CondShootPressed.Set(ZVBHV_CONDITION_FALSE);
    g_->Update60();
    EXPECT_EQ(g_->WeaponSubState, 2);
    EXPECT_EQ(Cues(PLR_SND_TASER_STRONG), 1);
    g_->Update60();
    EXPECT_EQ(g_->WeaponSubState, 3);
    EXPECT_EQ(Overlay()->Id(), 354);
    EXPECT_FLOAT_EQ(Overlay()->BlendIn, 0.03f);
    EXPECT_FLOAT_EQ(Overlay()->Duration, 0.4f);
    // Pushing the strike costs nothing yet. The round is used when the strike discharges.
    EXPECT_EQ(Uses(), 0);
}

TEST_F(TaserFireTest, TheReachGrowsWithTheChargeFromHalfAUnitToSixAndAHalf) {
    struct Case {
        // The reach is 0.5 + 6 * charge: 0.5, 3.5 and 6.5 for the charges 0, 0.5 and 1. The boxes
        // sit 0.15 inside or outside that limit and are 0.05 wide to each side, so at charge 0 the
        // box at 0.35 ends at 0.40 and is hit, while the one at 0.65 begins at 0.60 and is not.
        float charge, dx;
        bool struck;
    } cases[] = {{0.0f, 0.35f, true},  {0.0f, 0.65f, false}, {1.0f, 6.35f, true},
                 {1.0f, 6.65f, false}, {0.5f, 3.35f, true},  {0.5f, 3.65f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.charge << " " << c.dx);
        ItemRecorder* v = Victim(c.dx);
        const int before = Uses();
        ChargeAndRelease(c.charge);
        g_->Update60();
        EXPECT_EQ(v->shots.size(), c.struck ? 1u : 0u);
        EXPECT_EQ(Uses() - before, c.struck ? 1 : 0);
        // A hit does not end the firing state; the strike animation goes on.
        EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_FIRE);
        qenOB_Destroy(v->GetObject());
    }
}

TEST_F(TaserFireTest, AStrikeShootsAtMostTwelveOnceAndSkipsWhatDoesNotCollide) {
    std::vector<ItemRecorder*> near;
    // Fourteen boxes from -0.30 to 0.22 along x, two more than a strike may hit. The charge of
    // 0.25 below reaches 2.0 units, so the limit and not the distance decides.
    for (int i = 0; i < 14; ++i) {
        near.push_back(Victim(-0.3f + 0.04f * float(i)));
    }
    ChargeAndRelease(0.25f);
    Taser()->log.clear();
    g_->Update60();
    // A second update of the same strike must not shoot again, neither the boxes already hit nor
    // the two that were left out.
    g_->Update60();
    size_t shot = 0;
    for (ItemRecorder* v : near) {
        shot += v->shots.size();
        EXPECT_LE(v->shots.size(), 1u);
    }
    EXPECT_EQ(shot, 12u);
    // One round for the whole strike, however many targets it hit.
    EXPECT_EQ(Uses(), 1);
    ASSERT_EQ(Taser()->log.size(), 3u);
    EXPECT_EQ(Taser()->log[0], "Fire 0 0.0000");
    EXPECT_EQ(Taser()->log[2], "StopFire");

    // The shot, field by field.
    const ZVBHV_SHOOT* s = nullptr;
    const ItemRecorder* hit = nullptr;
    for (ItemRecorder* v : near) {
        if (!v->shots.empty()) {
            s = &v->shots[0];
            hit = v;
            break;
        }
    }
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ShootType, 15u);
    EXPECT_FLOAT_EQ(s->Damage, 0.25f);
    EXPECT_V3(s->Impact, m_.x, m_.y, m_.z);
    EXPECT_V3(s->Direction, 1, 0, 0);
    EXPECT_V3(s->Normal, 1, 0, 0);
    EXPECT_EQ(s->pShooter.get(), p_->GetObject());
    EXPECT_EQ(s->Cell, -1);
    EXPECT_EQ(s->pTarget.get(), hit->GetObject());
    for (ItemRecorder* v : near) {
        qenOB_Destroy(v->GetObject());
    }

    // Only objects that do not collide in reach: no strike until the strike's end, and then
    // no shot for them.
    ItemRecorder* ghost = Victim(0.2f, true);
    // The box at 0.2 is within the reach of 0.5 that charge 0 gives, but it is marked as not
    // colliding. The strike therefore treats the place as empty and discharges without a target
    // later on.
    ChargeAndRelease(0.0f);
    g_->Update60();
    EXPECT_EQ(Uses(), 1);
    while (g_->WeaponState == ZVBHV_PLR_GEAR_WS_FIRE) {
        Tick();
    }
    EXPECT_EQ(Uses(), 2);
    EXPECT_TRUE(ghost->shots.empty());
}

// With no target the taser still discharges, once, when the strike has passed 8 % of its length;
// for the length of 0.4 that is at 0.032. Until then no round may be used.
TEST_F(TaserFireTest, NothingInReachStillDischargesOnceWhenTheStrikePassesEightPercent) {
    ChargeAndRelease(0.0f);
    Taser()->log.clear();
    int steps = 0;
    // The step count bounds the loop, so a strike that does not end fails the checks below and
    // does not hang the test.
    while (g_->WeaponState == ZVBHV_PLR_GEAR_WS_FIRE && steps < 60) {
        const float progress = Overlay()->Time / Overlay()->Duration;
        Tick();
        ++steps;
        if (g_->WeaponState == ZVBHV_PLR_GEAR_WS_FIRE) {
            EXPECT_EQ(Uses(), 0) << progress;
        } else {
            // The step that ends the strike found it past 8 %.
            EXPECT_GT(Overlay()->Time / Overlay()->Duration, 0.08f);
        }
    }
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
    EXPECT_EQ(g_->WeaponSubState, -1);
    EXPECT_EQ(Uses(), 1);
    EXPECT_EQ(Taser()->log.size(), 3u);
}

// Deactivation must give off a charge that has been started but not yet struck, which is the case
// in sub-states 1 to 3. Nothing is used when the strike has already hit, when charging has not
// begun, or when the state is not FIRE.
TEST_F(TaserFireTest, DeathDischargesAChargingTaserOnceBeforeTheGearStops) {
    struct Case {
        int state, sub;
        bool struck;
        int uses;
    } cases[] = {
        {ZVBHV_PLR_GEAR_WS_FIRE, 1, false, 1}, {ZVBHV_PLR_GEAR_WS_FIRE, 2, false, 1},
        {ZVBHV_PLR_GEAR_WS_FIRE, 3, false, 1}, {ZVBHV_PLR_GEAR_WS_FIRE, 3, true, 0},
        {ZVBHV_PLR_GEAR_WS_FIRE, 0, false, 0}, {ZVBHV_PLR_GEAR_WS_AIM, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.sub << " " << c.struck);
        // The deactivated flag is cleared as well, because the case before has left it set and the
        // gear would count as stopped already.
        g_->Flags =
            (g_->Flags & ~uint32_t(ZVBHV_PLR_GEAR_DEACTIVATED | ZVBHV_PLR_GEAR_TASERSTRUCK)) |
            (c.struck ? ZVBHV_PLR_GEAR_TASERSTRUCK : 0u);
        g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_TASER;
        g_->WeaponState = c.state;
        g_->WeaponSubState = c.sub;
        Taser()->ChargeLevel = 0.5f;
        Taser()->log.clear();
        const int before = Uses();
        const int cues = Cues(PLR_SND_TASER_WEAK);
        g_->Deactivate();
        g_->Deactivate(); // the second finds it discharged
        EXPECT_NE(g_->Flags & ZVBHV_PLR_GEAR_DEACTIVATED, 0u);
        EXPECT_EQ(Uses() - before, c.uses);
        EXPECT_EQ(Cues(PLR_SND_TASER_WEAK) - cues, c.uses);
        // A discharge leaves the usual three entries in the weapon's log: shot, update and stop.
        EXPECT_EQ(Taser()->log.size(), c.uses ? 3u : 0u);
    }
}

// The target is well within reach, but the strike is made from the taser object and that is gone.
// The cycle must still run to its end and use one round, and so must a deactivation in the middle
// of a charge.
TEST_F(TaserFireTest, WithoutATaserObjectAFullCycleStrikesNobodyAndDischargesOnce) {
    ItemRecorder* v = Victim(0.2f);
    qenOB_Destroy(Taser()->GetObject());
    ASSERT_EQ(Taser(), nullptr);
    ChargeAndRelease(0.0f);
    int steps = 0;
    while (g_->WeaponState == ZVBHV_PLR_GEAR_WS_FIRE && steps++ < 60) {
        Tick();
    }
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
    EXPECT_EQ(Uses(), 1);
    EXPECT_TRUE(v->shots.empty());
    g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_TASER;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    g_->WeaponSubState = 1;
    g_->Deactivate();
    EXPECT_EQ(Uses(), 2);
    g_->Create(p_);
}

// Throws: the item made in the hand records what it is sent, and the curves it is handed.
class ThrowFireTest : public PlayerGearWeaponTest {
protected:
    class Spawns : public cZVBUPENDINGSPAWNS {
    public:
        std::function<sQENOBJECT*()> make;
        // Calls the function the fixture installed, so each request gets a new item, unlike the
        // spawner above that returns the same object again and again.
        sQENOBJECT* Throwable(const char*, sQENOBJECT*, const MTH_VECTOR3*, const MTH_VECTOR3*, int,
                              int, int) override {
            return make();
        }
        // The curve and the ray are kept as copies, since the throw resets the HUD's curve
        // afterwards and a reference would show the reset values.
        void GrenadeCurve(sQENOBJECT* o, const sMTHBEZIER3& c, const sQENHITRAY& aim) override {
            grenades.push_back({o, c, aim});
        }
        void MineCurve(sQENOBJECT* o, const sMTHBEZIER3& c, float param) override {
            mines.push_back({o, c, param});
        }
        struct Grenade {
            sQENOBJECT* item;
            sMTHBEZIER3 curve;
            sQENHITRAY aim;
        };
        struct Mine {
            sQENOBJECT* item;
            sMTHBEZIER3 curve;
            float param;
        };
        std::vector<Grenade> grenades;
        std::vector<Mine> mines;
    };
    void SetUp() override {
        PlayerGearWeaponTest::SetUp();
        spawns_.make = [this] {
            sQENOBJECT* o = Object(7);
            // The two flags are cleared when the item is made, so that finding them set after the
            // throw proves that the release set them.
            o->Flags &= ~uint32_t(0x1 | 0x200000);
            items_.push_back(Attach<ItemRecorder>(o, ItemRecorder::UCID));
            return o;
        };
        previous_ = zvbuPendingSpawnsInstall(&spawns_);
        p_->Camera.CameraData = nullptr;
        GiveAim();
        // The curve the HUD showed.
        sZVBHVHUDTHROWCURVE& arc = ZVBhv_GameManager::HUD.ThrowingCurve;
        arc.Curve.P0 = {1, 2, 3};
        arc.Curve.P3 = {4, 5, 6};
        // These values differ from the weapon's own ray on purpose: a test can tell whether a
        // throw used the HUD's hit (4, 5, 6) or the aiming hit (0, -10, 5).
        arc.Hit.BestParam = 0.75f;
        arc.Hit.HitPoint = {4, 5, 6};
    }
    void TearDown() override {
        zvbuPendingSpawnsInstall(previous_);
        ZVBhv_PlayerGear::WeaponHit = {};
        ZVBhv_GameManager::HUD.ThrowingCurve = {};
        g_->HeldThrowable = nullptr;
        g_->RemoteMine = nullptr;
        PlayerGearWeaponTest::TearDown();
    }
    // The item of the type in the hand, as the take leaves it.
    ItemRecorder* InHand(int type, int ammo = 3) {
        g_->WeaponInstantUnequip();
        g_->DeleteWeapon(type);
        Want(type, ammo);
        g_->HasWeapon(type)->Reload();
        g_->CurrentWeaponType = type;
        sQENOBJECT* item = spawns_.make();
        g_->HeldThrowable = item;
        p_->ThrowFields[0] = 1;
        p_->ThrowFields[1] = hostAddr(item);
        return items_.back();
    }
    Spawns spawns_;
    std::vector<ItemRecorder*> items_;
    cZVBUPENDINGSPAWNS* previous_ = nullptr;
};

// Throws one item of each kind and checks what it is handed. Types 0, 1 and 4 get the grenade
// curve with the HUD's hit, types 2 and 3 the mine curve with the hit's parameter, and type 8 gets
// no curve at all.
TEST_F(ThrowFireTest, TheItemLeavesWithItsReleaseRecordAndTheCurveOfItsKind) {
    struct Case {
        int type;
        bool grenade, mine;
    } cases[] = {{0, true, false}, {1, true, false}, {4, true, false},
                 {2, false, true}, {3, false, true}, {8, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ItemRecorder* item = InHand(c.type);
        spawns_.grenades.clear();
        spawns_.mines.clear();
        // The hand placed apart from the origin, so that a release without it shows.
        p_->NodeMatrix[4] = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {2, 3, 4}}};
        sMTHMATRIX43 hand;
        p_->GetNodeMatrix(4, &hand);
        // A value of 1 marks the curve as usable before the throw. The copies handed out must
        // still have it, while the HUD's own is set to -1 afterwards.
        ZVBhv_GameManager::HUD.ThrowingCurve.Curve.Extra = 1.0f;
        g_->FireThrowObject();
        ASSERT_EQ(item->his, std::vector<uint32_t>{0x10002u});
        const ItemRecorder::Release& r = item->releases[0];
        EXPECT_EQ(std::memcmp(&r.hand, &hand, sizeof hand), 0);
        EXPECT_EQ(r.hand.m[3][0], 2.0f);
        if (c.type == 8) {
            // Type 8 is given a direction where the others get a point. From the hand at (2, 3, 4)
            // to the hit at (0, -10, 5) it is (-2, -13, 1), divided by its length of about 13.19.
            const MTH_VECTOR3 d{0 - hand.m[3][0], -10 - hand.m[3][1], 5 - hand.m[3][2]};
            const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            EXPECT_V3(r.target, d.x / l, d.y / l, d.z / l);
        } else {
            EXPECT_V3(r.target, 0, -10, 5);
        }
        ASSERT_EQ(spawns_.grenades.size(), c.grenade ? 1u : 0u);
        ASSERT_EQ(spawns_.mines.size(), c.mine ? 1u : 0u);
        if (c.grenade) {
            EXPECT_EQ(spawns_.grenades[0].item, item->GetObject());
            EXPECT_V3(spawns_.grenades[0].curve.P3, 4, 5, 6);
            EXPECT_EQ(spawns_.grenades[0].curve.Extra, 1.0f);
            EXPECT_V3(spawns_.grenades[0].aim.HitPoint, 4, 5, 6);
        }
        if (c.mine) {
            EXPECT_V3(spawns_.mines[0].curve.P0, 1, 2, 3);
            EXPECT_EQ(spawns_.mines[0].curve.Extra, 1.0f);
            EXPECT_EQ(spawns_.mines[0].param, 0.75f);
        }
        EXPECT_EQ(item->GetObject()->Flags & 0x200001u, 0x200001u);
        EXPECT_EQ(g_->HeldThrowable.get(), nullptr);
        EXPECT_EQ(p_->ThrowFields[0], 0u);
        EXPECT_EQ(p_->ThrowFields[1], 0u);
        EXPECT_EQ(ZVBhv_GameManager::HUD.ThrowingCurve.Curve.Extra, -1.0f);
        EXPECT_EQ(g_->HasWeapon(c.type)->Ammo, 2);
        // Only the item of type 2 is remembered for setting off later.
        EXPECT_EQ(g_->RemoteMine.get(), c.type == 2 ? item->GetObject() : nullptr);
        g_->RemoteMine = nullptr;
    }
}

// The throw animation runs without an item in the hand. No curve may be handed out and no round
// used, but the HUD's curve is still switched off and the machine goes on to fetch the next item.
TEST_F(ThrowFireTest, WithNothingInTheHandNothingIsReleasedOrUsedAndTheThrowGoesOn) {
    InHand(ZVBHV_PLR_GEAR_WEAPON_FRAG);
    items_.back()->his.clear();
    g_->HeldThrowable = nullptr;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    ZVBhv_GameManager::HUD.ThrowingCurve.Curve.Extra = 1.0f;
    int steps = 0;
    while (g_->WeaponState == ZVBHV_PLR_GEAR_WS_FIRE && steps++ < 120) {
        Tick();
    }
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_RELOAD);
    EXPECT_EQ(g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_FRAG)->Ammo, 3);
    EXPECT_TRUE(spawns_.grenades.empty());
    EXPECT_EQ(ZVBhv_GameManager::HUD.ThrowingCurve.Curve.Extra, -1.0f);
}

// Uses the last grenade while two guns with rounds are carried. The machine must release the item
// at the animation's event, wait in AIM for the automatic draw, and then take the gun of the
// highest type.
TEST_F(ThrowFireTest, TheLastGrenadeLeavesAtItsEventAndTheHighestGunIsDrawnAfter) {
    g_->AddWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN3);
    g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN3)->Ammo = 10;
    g_->AddWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN);
    g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Ammo = 10;
    ItemRecorder* item = InHand(ZVBHV_PLR_GEAR_WEAPON_FRAG, 1);
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    Tick();
    ASSERT_NE(Overlay(), nullptr);
    EXPECT_EQ(Overlay()->Id(), 229);
    // There are two throw sounds and either may be chosen, so the sum of both counts has to be
    // one.
    EXPECT_EQ(Cues(PLR_SND_THROW) + Cues(PLR_SND_THROW + 1), 1);
    bool releasedMidway = false;
    int steps = 0;
    while (g_->WeaponState == ZVBHV_PLR_GEAR_WS_FIRE && steps++ < 120) {
        // Read before the tick, so that the one tick in which the record arrives can be picked out
        // and the animation's position checked at that moment.
        const bool before = item->his.empty();
        Tick();
        if (before && !item->his.empty()) {
            releasedMidway =
                g_->WeaponState == ZVBHV_PLR_GEAR_WS_FIRE && Overlay()->Time < Overlay()->Duration;
        }
    }
    EXPECT_TRUE(releasedMidway);
    EXPECT_EQ(item->his.size(), 1u);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
    EXPECT_NE(g_->Flags & ZVBHV_PLR_GEAR_AUTODRAW, 0u);
    // The standing state asks for the draw every tick.
    for (int i = 0; i < 600 && !(g_->CurrentWeaponType == ZVBHV_PLR_GEAR_WEAPON_GUN &&
                                 g_->WeaponState == ZVBHV_PLR_GEAR_WS_AIM);
         ++i) {
        g_->CheckEquipUnequipWeapon(1);
        Tick();
    }
    EXPECT_EQ(g_->CurrentWeaponType, ZVBHV_PLR_GEAR_WEAPON_GUN);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
}

// Calls the decision after a throw directly, with a remote mine as the weapon. Items left lead to
// RELOAD, another usable weapon to AIM until it is drawn, and nothing left to NONE. An armed mine
// puts the weapon away even with items and a gun at hand, but along a wall the machine stays in
// AIM and asks to leave the wall first.
TEST_F(ThrowFireTest, AfterAThrowTheHandReloadsMovesOnOrPutsTheWeaponAway) {
    struct Case {
        const char* name;
        int ammo;
        bool armed, gun, along;
        int state, type;
    } cases[] = {
        {"items left", 2, false, false, false, ZVBHV_PLR_GEAR_WS_RELOAD, 2},
        {"none left, a gun", 0, false, true, false, ZVBHV_PLR_GEAR_WS_AIM, 2},
        {"none left, nothing", 0, false, false, false, ZVBHV_PLR_GEAR_WS_NONE, -1},
        {"a mine armed", 2, true, true, false, ZVBHV_PLR_GEAR_WS_NONE, -1},
        {"along a wall", 0, true, false, true, ZVBHV_PLR_GEAR_WS_AIM, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_->AddWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN);
        g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Ammo = c.gun ? 10 : 0;
        ItemRecorder* item = InHand(ZVBHV_PLR_GEAR_WEAPON_REMOTEMINE, c.ammo);
        g_->RemoteMine = c.armed ? item->GetObject() : nullptr;
        // The empty flag is raised and the twist flag cleared beforehand, so that both the
        // clearing and the setting done by the call can be seen.
        g_->Flags = (g_->Flags & ~uint32_t(ZVBHV_PLR_GEAR_AIMALONG | ZVBHV_PLR_GEAR_AIMTWIST)) |
                    ZVBHV_PLR_GEAR_GUNEMPTY | (c.along ? ZVBHV_PLR_GEAR_AIMALONG : 0u);
        g_->SetStateAfterFireThrowObject();
        EXPECT_EQ(g_->WeaponState, c.state);
        EXPECT_EQ(g_->CurrentWeaponType, c.type);
        EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_GUNEMPTY, 0u);
        if (c.state == ZVBHV_PLR_GEAR_WS_NONE) {
            EXPECT_EQ(g_->Flags & kWanted, 0u);
            EXPECT_NE(g_->Flags & ZVBHV_PLR_GEAR_AIMTWIST, 0u);
        }
        if (c.along) {
            EXPECT_NE(g_->Flags & ZVBHV_PLR_GEAR_LEAVEALONG, 0u);
        }
        g_->Flags &= ~uint32_t(ZVBHV_PLR_GEAR_AIMALONG | ZVBHV_PLR_GEAR_LEAVEALONG);
        g_->RemoteMine = nullptr;
    }
}

TEST_F(ThrowFireTest, AnArmedRemoteMineIsSetOffOnceAndAnEmptyMineWeaponGivesWay) {
    g_->AddWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN);
    g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN)->Ammo = 10;
    ItemRecorder* mine = InHand(ZVBHV_PLR_GEAR_WEAPON_REMOTEMINE, 0);
    g_->HeldThrowable = nullptr;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
    g_->RemoteMine = mine->GetObject();
    short slot;
    g_->HasWeapon(ZVBHV_PLR_GEAR_WEAPON_GUN, &slot);
    // Sends the mine its action, forgets it and answers 1. As the mine weapon has no rounds left,
    // the HUD moves on to the slot of the gun. The second call finds nothing armed and answers 0.
    EXPECT_EQ(g_->ManageRemote(), 1);
    EXPECT_EQ(mine->actions, 1);
    EXPECT_EQ(g_->HUDWeapon, slot);
    EXPECT_EQ(g_->ManageRemote(), 0);
    EXPECT_EQ(mine->actions, 1);

    // A mine destroyed meanwhile is not sent anything.
    g_->RemoteMine = mine->GetObject();
    qenOB_Destroy(mine->GetObject());
    EXPECT_EQ(g_->ManageRemote(), 0);
}

} // namespace

// The ids of the player's animation bank, by weapon type 0..10, for every step that pushes one.
// The weapon machine's steps as plain functions: the sanitizer build miscompiles calls through
// pointers to the gear's member functions.
using GearStep = void (*)(ZVBhv_PlayerGear&);
// Tests also compare these functions by address to learn which step a case runs, so each step
// needs a function of its own.
void StepEquip(ZVBhv_PlayerGear& g) {
    g.Update60WeaponEquip();
}
void StepAim(ZVBhv_PlayerGear& g) {
    g.Update60WeaponAim();
}
void StepAimAlong(ZVBhv_PlayerGear& g) {
    g.Update60WeaponAimAlong();
}
void StepReload(ZVBhv_PlayerGear& g) {
    g.Update60WeaponReload();
}
void StepUnequip(ZVBhv_PlayerGear& g) {
    g.Update60WeaponUnequip();
}

// Each step's animation id for every weapon type, one fresh player per case so that every push
// lands on empty stacks.
struct WeaponStep {
    // Also becomes part of the generated test's name, so two rows must not share it.
    const char* name;
    GearStep step;
    uint32_t flags;
    // Even states belong to the right side and odd ones to the left: 2 and 3 go to the edge, 4 and
    // 5 lean out, 8 and 9 lean back. Steps away from a wall have 0.
    int alongState;
    bool crouched;
    // The stack whose newest entry is checked. One step may push to the body and to the overlay,
    // so a row looks at one of the two.
    ZVBHV_PLR_ANM_ANIM_STACK_TYPE stack;
    // The expected animation by weapon type 0 to 10; -1 means that this type has no animation for
    // the step and gets no case.
    int ids[ZVBHV_PLR_GEAR_WEAPON_SLOTS];
};
constexpr uint32_t kAlongWall = ZVBHV_PLR_GEAR_AIMALONG;
constexpr auto kOverlayStack = ZVBHV_PLR_ANM_STACK_OVERLAY;
constexpr auto kBodyStack = ZVBHV_PLR_ANM_STACK_BODY;
// For a crouched lean to the left there are two rows with the same state, one per stack: the
// overlay keeps the standing animation (411 for type 0 leaning out) while the body takes the
// crouched one (406).
const WeaponStep kWeaponSteps[] = {
    {"draw",
     StepEquip,
     kWanted,
     0,
     false,
     kOverlayStack,
     {230, 230, 230, 230, 230, 356, 344, 344, 349, 346, 317}},
    {"aim",
     StepAim,
     kWanted,
     0,
     false,
     kOverlayStack,
     {231, 231, 231, 231, 231, 353, 315, 315, 350, 348, 315}},
    {"holster",
     StepUnequip,
     0,
     0,
     false,
     kOverlayStack,
     {232, 232, 232, 232, 232, 355, 345, 345, 351, 347, 316}},
    // The taser has no reload animation: its charge is refilled in the aim step.
    {"reload",
     StepReload,
     kWanted,
     0,
     false,
     kOverlayStack,
     {230, 230, 230, 230, 230, -1, 425, 357, 349, 358, 357}},
    {"draw kAlongWall",
     StepEquip,
     kWanted | kAlongWall,
     0,
     false,
     kOverlayStack,
     {400, 400, 400, 400, 400, 413, 374, 374, 376, 388, 360}},
    {"holster kAlongWall",
     StepUnequip,
     kAlongWall,
     0,
     false,
     kOverlayStack,
     {407, 407, 407, 407, 407, 420, 375, 375, 383, 395, 373}},
    {"edge right",
     StepAimAlong,
     kWanted | kAlongWall,
     2,
     false,
     kOverlayStack,
     {408, 408, 408, 408, 408, 421, 361, 361, 384, 396, 361}},
    {"edge left",
     StepAimAlong,
     kWanted | kAlongWall,
     3,
     false,
     kOverlayStack,
     {409, 409, 409, 409, 409, 422, 362, 362, 385, 397, 362}},
    {"out right",
     StepAimAlong,
     kWanted | kAlongWall,
     4,
     false,
     kBodyStack,
     {410, 410, 410, 410, 410, 423, 363, 363, 386, 398, 363}},
    {"out left, kOverlayStack",
     StepAimAlong,
     kWanted | kAlongWall,
     5,
     true,
     kOverlayStack,
     {411, 411, 411, 411, 411, 424, 364, 364, 387, 399, 364}},
    {"out crouched right",
     StepAimAlong,
     kWanted | kAlongWall,
     4,
     true,
     kBodyStack,
     {405, 405, 405, 405, 405, 418, 369, 369, 381, 393, 369}},
    {"out crouched left",
     StepAimAlong,
     kWanted | kAlongWall,
     5,
     true,
     kBodyStack,
     {406, 406, 406, 406, 406, 419, 370, 370, 382, 394, 370}},
    {"back right",
     StepAimAlong,
     kWanted | kAlongWall,
     8,
     false,
     kBodyStack,
     {401, 401, 401, 401, 401, 414, 367, 367, 377, 389, 367}},
    {"back left, kOverlayStack",
     StepAimAlong,
     kWanted | kAlongWall,
     9,
     true,
     kOverlayStack,
     {402, 402, 402, 402, 402, 415, 368, 368, 378, 390, 368}},
    {"back crouched right",
     StepAimAlong,
     kWanted | kAlongWall,
     8,
     true,
     kBodyStack,
     {403, 403, 403, 403, 403, 416, 371, 371, 379, 391, 371}},
    {"back crouched left",
     StepAimAlong,
     kWanted | kAlongWall,
     9,
     true,
     kBodyStack,
     {404, 404, 404, 404, 404, 417, 372, 372, 380, 392, 372}},
};

struct WeaponStepCase {
    const WeaponStep* step;
    int type;
};

// Makes one case of each step and type: 16 rows of 11 types, less the taser's missing reload, are
// 175. The cases point into the table above, which exists for the whole run.
std::vector<WeaponStepCase> WeaponStepCases() {
    std::vector<WeaponStepCase> cases;
    for (const WeaponStep& s : kWeaponSteps) {
        for (int t = 0; t < ZVBHV_PLR_GEAR_WEAPON_SLOTS; ++t) {
            if (s.ids[t] >= 0) {
                cases.push_back({&s, t});
            }
        }
    }
    return cases;
}

class PlayerGearAnimIdTest : public PlayerGearWeaponTest,
                             public ::testing::WithParamInterface<WeaponStepCase> {};

// The machine's fields are written directly and the step is run once, so the newest entry on the
// chosen stack is what this step pushed.
TEST_P(PlayerGearAnimIdTest, EveryStepPushesItsWeaponTypesAnimation) {
    const WeaponStep& s = *GetParam().step;
    const int t = GetParam().type;
    SCOPED_TRACE(std::string(s.name) + ", type " + std::to_string(t));
    p_->StateAlongS.PostureFlags = s.crouched ? ZVBHV_PLR_ALONG_CROUCHED : 0;
    g_->Flags = s.flags | ZVBHV_PLR_GEAR_AIMTWIST;
    g_->WeaponMode = 0;
    g_->CurrentWeaponType = t;
    g_->AimAlongState = s.alongState;
    g_->ScopeState = -1;
    // Neither of the two values a draw may write, so the check further down cannot pass on a value
    // that was there before.
    p_->Anim.AimWeightTarget = -1.0f;
    s.step(*g_);
    const sZVBHVPLRANMANIM_DATA* e = p_->Anim.Stack(s.stack).pNewest;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Id(), s.ids[t]);
    if (s.step == StepEquip) {
        // The upper body turns toward the aim while drawing, never along a wall.
        EXPECT_EQ(p_->Anim.AimWeightTarget, (s.flags & kAlongWall) ? 0.0f : 1.0f);
    }
    g_->Flags = 0;
    g_->CurrentWeaponType = -1;
    p_->StateAlongS.PostureFlags = 0;
}

// gtest accepts only letters, digits and underscores in these names, so any other character is
// replaced: "out left, kOverlayStack" for type 5 becomes "out_left__kOverlayStack_type5".
std::string WeaponStepCaseName(const ::testing::TestParamInfo<WeaponStepCase>& info) {
    std::string name = info.param.step->name;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name + "_type" + std::to_string(info.param.type);
}

INSTANTIATE_TEST_SUITE_P(Steps, PlayerGearAnimIdTest, ::testing::ValuesIn(WeaponStepCases()),
                         WeaponStepCaseName);

TEST_F(PlayerGearWeaponTest, AWeaponTypeOutsideTheTablesIsRefusedByEveryStep) {
    // One below the tables, one past their end, and one far outside. Each step must return before
    // it uses the type as an index: no push on either stack and no change of state.
    for (int t : {-1, ZVBHV_PLR_GEAR_WEAPON_SLOTS, 1000}) {
        for (GearStep step : {StepEquip, StepAim, StepAimAlong, StepReload, StepUnequip}) {
            SCOPED_TRACE(t);
            // The step along the wall gets the wall flag as well, so that it is the type which
            // stops it and not the missing flag.
            g_->Flags = kWanted | (step == StepAimAlong ? uint32_t(ZVBHV_PLR_GEAR_AIMALONG) : 0u);
            g_->CurrentWeaponType = t;
            g_->AimAlongState = 2;
            g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
            step(*g_);
            EXPECT_EQ(Overlay(), nullptr);
            EXPECT_EQ(p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).pNewest, nullptr);
            EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM);
        }
    }
    g_->Flags = 0;
    g_->CurrentWeaponType = -1;
}

// Two rules for the wall, tested by calling the steps directly: which states keep the body turned
// during a reload, and when a weapon is put away once its request is gone.
TEST_F(PlayerGearWeaponTest, AlongAWallOnlyTheLeanedOutStatesHoldTheLeanWhileReloadingOrTheScope) {
    const uint32_t along = ZVBHV_PLR_GEAR_AIMALONG;
    // Reloading keeps the camera leaned out only from the aiming states out of the wall's edge.
    for (auto [state, leans] : {std::pair{2, false}, {0, false}, {6, true}, {7, true}}) {
        SCOPED_TRACE(state);
        g_->Flags = kWanted | along;
        g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_GUN;
        g_->AimAlongState = state;
        p_->Camera.Flags2 = 0;
        g_->Update60WeaponReload();
        // The step is run twice because the first run enters the reload and pushes its animation;
        // the check is made after one that finds it already running.
        g_->Update60WeaponReload();
        EXPECT_EQ((p_->Camera.Flags2 & ZVBHV_PLR_CAM2_BODYTURN) != 0, leans);
    }
    // Let go along the wall, a weapon is put away unless it is the rifle with its scope on.
    for (auto [type, scope, away] : {std::tuple{ZVBHV_PLR_GEAR_WEAPON_RIFLE, -1, true},
                                     {ZVBHV_PLR_GEAR_WEAPON_RIFLE, 2, false},
                                     {ZVBHV_PLR_GEAR_WEAPON_GUN, 2, true}}) {
        SCOPED_TRACE(type);
        g_->Flags = along;
        g_->CurrentWeaponType = type;
        // The gun is tried with the same scope value of 2 that keeps the rifle out, which shows
        // that the exception depends on the type and not on the value alone.
        g_->ScopeState = scope;
        g_->AimAlongState = 0;
        g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
        g_->Update60WeaponAimAlong();
        EXPECT_EQ(g_->WeaponState == ZVBHV_PLR_GEAR_WS_UNEQUIP, away);
    }
    g_->Flags = 0;
    g_->ScopeState = -1;
    g_->CurrentWeaponType = -1;
}

TEST_F(PlayerGearWeaponTest, TheShurikenTakenIntoTheHandIsOfTheFirstKindAtTheHandsNode) {
    sQENOBJECT* star = Object(3);
    ThrowableSpawns spawns(star);
    // The hand and its neighbour apart, so that the node the star is made at shows.
    p_->NodeMatrix[4] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}};
    p_->NodeMatrix[5] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 8, 9}}};
    cZVBUPENDINGSPAWNS* previous = zvbuPendingSpawnsInstall(&spawns);
    Want(ZVBHV_PLR_GEAR_WEAPON_SHURIKEN);
    EXPECT_TRUE(TickUntil(ZVBHV_PLR_GEAR_WS_AIM));
    zvbuPendingSpawnsInstall(previous);
    ASSERT_EQ(spawns.calls.size(), 1u);
    const std::string& call = spawns.calls[0];
    // The recorded call reads "spawner:flag,placed,type", so the text before the colon is the
    // spawner and the text after the last comma is the type, here 0.
    EXPECT_EQ(call.substr(0, call.find(':')), "zvbuSpawnShuriken");
    EXPECT_EQ(call.substr(call.rfind(',') + 1), "0");
    EXPECT_EQ(spawns.places[0].x, 1.0f);
    EXPECT_EQ(spawns.places[0].y, 2.0f);
    EXPECT_EQ(spawns.places[0].z, 3.0f);
    g_->HeldThrowable = nullptr;
}

// Covers a throwable and a gun, as their aim poses are different animations. The first step pushes
// the pose; the blend values are then overwritten and the second step has to place the pose by
// them.
TEST_F(PlayerGearWeaponTest, TheAimPoseIsTakenFromTheCurrentAimBlend) {
    for (int t : {ZVBHV_PLR_GEAR_WEAPON_JAMMER, ZVBHV_PLR_GEAR_WEAPON_GUN}) {
        SCOPED_TRACE(t);
        g_->Flags = kWanted;
        g_->WeaponMode = 0;
        g_->CurrentWeaponType = t;
        g_->Update60WeaponAim();
        g_->AimBlend[0] = 0.25f;
        g_->AimBlend[1] = 0.75f;
        g_->Update60WeaponAim();
        // The blend follows the pitch's target (level: one half) a step at a time; the pose is
        // the followed value, not the target.
        ASSERT_NE(Overlay(), nullptr);
        // Traced from 0.25 and 0.75: the second entry is the target and is recomputed to 0.5 for a
        // level aim, while the first moves from 0.25 part of the way toward it. The pose's time is
        // its length times that first value.
        EXPECT_FLOAT_EQ(g_->AimBlend[1], 0.5f);
        EXPECT_GT(g_->AimBlend[0], 0.25f);
        EXPECT_LT(g_->AimBlend[0], 0.5f);
        EXPECT_FLOAT_EQ(Overlay()->Time, Overlay()->Duration * g_->AimBlend[0]);
    }
    g_->Flags = 0;
    g_->CurrentWeaponType = -1;
}

TEST_F(PlayerGearWeaponTest, AHeldMeshsBoundsAreCentredWhereItIsPlaced) {
    PlayerDynamicObject held;
    const sMTHMATRIX43 offset{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}};
    held.Create(p_, nullptr, 11, offset);
    ASSERT_NE(held.Mesh, nullptr);
    held.Activate();
    held.Update(kTick, kTick, 1);
    auto* d = static_cast<struct QEN_OBJECT_DELMORMESH*>(held.Mesh->pTypeData.get());
    const float* at = d->XForm.Ref.m[3];
    const float r = d->Bound.WRadius;
    // Apart on every axis, so that a centre taken from the wrong column shows.
    ASSERT_NE(at[0], at[1]);
    ASSERT_NE(at[1], at[2]);
    EXPECT_EQ(d->Bound.WCenter.x, at[0]);
    EXPECT_EQ(d->Bound.WCenter.y, at[1]);
    EXPECT_EQ(d->Bound.WCenter.z, at[2]);
    // The box reaches one radius from the centre; one lower and one upper side on different axes
    // are checked.
    EXPECT_EQ(d->Bound.WMin.x, at[0] - r);
    EXPECT_EQ(d->Bound.WMax.z, at[2] + r);
    held.Destroy();
}

// A level script reaches both through the level engine's symbols: the float and the name arrive.
TEST_F(PlayerGearWeaponTest, ALevelScriptSetsTheSwingTimeScaleAndPicksThePlayersModel) {
    ScriptAssembler a;
    const uint32_t name = a.dataBytes("NO SUCH SKIN", 13);
    float two = 2.0f;
    uint32_t twoWord;
    // The script pushes plain 32-bit words, so the float's bits are copied into an integer and
    // must arrive as 2.0 again on the other side.
    std::memcpy(&twoWord, &two, sizeof twoWord);
    a.label("coef").pushi(0).op(vsm::SETRET).sym(186).pushi(int32_t(twoWord));
    a.xcall(1, 1, 1).op16(vsm::RELEASE, 8).op(vsm::RET);
    a.label("skin").pushi(0).op(vsm::SETRET).sym(202).pushData(name);
    a.xcall(1, 1, 0).op16(vsm::RELEASE, 8).op(vsm::RET);
    // Released before the new one is built; a plain assignment would construct the new rig while
    // the old one still existed. The qualified name is needed because this fixture's own rig_, the
    // figure's, hides the one of the base class.
    PlayerTest::rig_.reset();
    PlayerTest::rig_ = std::make_unique<ScriptRig>(a.build());
    qenVSSvc_SetLevel({PlayerTest::rig_->engine, PlayerTest::rig_->thread, nullptr, nullptr,
                       nullptr, nullptr, nullptr});
    bhvInitializeSymbols();
    auto* data = static_cast<struct QEN_OBJECT_DELMORMESH*>(p_->GetObject()->pTypeData.get());
    // Set to a value that names no model, so that the 0 found after the second call must have come
    // from the script.
    data->ActiveModel = -1;

    const uint32_t* answer = vseThreadCall(a.codeOffset("coef"), "", 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*answer, 1u);
    RecordingMesh mesh;
    g_->DynObjList[0] = &mesh;
    g_->DynObjCount = 1;
    g_->DynObjUpdate(kTick);
    // The count is dropped before the assertions, as a failing one returns at once and would leave
    // the gear with a pointer to a mesh on this stack.
    g_->DynObjCount = 0;
    PlayerDynamicObject_Common::TElapseCoef = 1.0f;
    ASSERT_EQ(mesh.calls.size(), 1u);
    EXPECT_EQ(mesh.calls[0].count, 2u);

    answer = vseThreadCall(a.codeOffset("skin"), "", 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(*answer, 1u);
    EXPECT_EQ(data->ActiveModel, 0);
}
