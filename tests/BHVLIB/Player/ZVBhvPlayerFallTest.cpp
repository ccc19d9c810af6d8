// The player's falls, landings, rolls, brake, stop at a wall and turn round.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "CORE/Qen/Qen_GC.h"
#include "support/TraceRecorder.h"

namespace {

// Platforms over the floor, their tops 40, 100 and 160 high and 20 wide, along y = 0; a wall
// of the static world at y = -30 (solid toward -y) for x in -100..-60.
constexpr float kPlatformTops[3] = {40, 100, 160};
// Each centre pairs with the top of the same index. With the half width of 10 the platforms cover
// x -90..-70, -30..-10 and 30..50, so the strips between them are open floor.
constexpr float kPlatformX[3] = {-80, -20, 40};
constexpr float kPlatformHalf = 10.0f;
constexpr float kWallAt = -30.0f;
// The middle of the wall's x range, and also the first platform's centre. That platform ends at y
// = -10, so a player near the wall at y = -30 is not standing under it.
constexpr float kWallX = -80.0f;
// The settings the shared table gives the falls.
constexpr float kGravity = 0.08f;
// Multiplies gravity while PLR_CONTROL_DODGE is set: 0.08 * 0.5 = 0.04 added to the falling speed
// in a tick.
constexpr float kDodgeFactor = 0.5f;

// Tick and AirTick call the current state's Update60 directly, so a test can set ground and wall
// flags by hand and see one step in isolation. Tests that need the solver, or an animation to run
// to its end, go through Frame and FramesIn instead.
class PlayerFallTest : public PlayerStatesTest {
protected:
    void BuildWorld(WorldBuilder& w) override {
        const float floorMin[3] = {-100, -100, 0}, floorMax[3] = {100, 100, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        for (int i = 0; i < 3; ++i) {
            // Minimum and maximum share one z, so a platform is a single horizontal face without
            // sides. A player placed just past its edge meets nothing on the way down.
            const float mn[3] = {kPlatformX[i] - kPlatformHalf, -kPlatformHalf, kPlatformTops[i]};
            const float mx[3] = {kPlatformX[i] + kPlatformHalf, kPlatformHalf, kPlatformTops[i]};
            w.AxisFace(2, kPlatformTops[i], -1, mn, mx);
        }
        const float wallMin[3] = {-100, kWallAt, 0}, wallMax[3] = {-60, kWallAt, 40};
        w.AxisFace(1, kWallAt, -1, wallMin, wallMax);
    }
    // The standing player, with a whole life of 100; the rolls' speeds, which their events
    // would write: the dodge rolls up to 0.8 a tick, the roll out of a run up to 0.7.
    void MakeUp() {
        MakeIn();
        // With a life of 100, the damage of a landing can be read as a percentage.
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        // Both blocks get the speeds, because a state gives the backed-up block back when it is
        // left. Values written to the live block alone would be lost at the first change of state.
        for (ZVBHV_PLR_SETTINGS* s : {&p_->Settings, &p_->SettingsBackup}) {
            for (int w : {1124, 1126}) {
                s->SetFloat(w, 0.4f);
                s->SetFloat(w + 1, 0.8f);
            }
            s->SetFloat(1138, 0.5f);
            s->SetFloat(1139, 0.7f);
        }
    }
    // All three positions move together, so the jump is not taken for motion between the previous
    // position and this one.
    void Place(const MTH_VECTOR3& at) { p_->Position = p_->PrevPosition = p_->VisualPosition = at; }
    // Off the ground for the rest of the frame.
    void Air() {
        // The bit has to be cleared before Refresh, since the states' ground test sees the change
        // only after it.
        p_->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON);
        Refresh();
    }
    // One tick of the current state on this frame's pad.
    int Tick() {
        Refresh();
        // Answers ZVBHV_PLR_STATE_SWITCHED when the state handed over to another during the tick,
        // and 0 when it carried on.
        return p_->GetCurrentState()->Update60();
    }
    // Clears the ground again on every call, then runs the state without going through Tick,
    // because Air has already refreshed.
    int AirTick() {
        Air();
        return p_->GetCurrentState()->Update60();
    }
    // The height from which a fall is measured. FallHeight holds the z where the fall began, not a
    // distance, so the height fallen is FallHeight less this value: with node 1 at 10, a start of
    // 80 is a fall of 70.
    float Node1() {
        MTH_VECTOR3 n{};
        p_->GetNodePosition(1, &n, 0, 0);
        return n.z;
    }
    // A fall of h so far: the start h above node 1.
    void Fallen(float h) { p_->FallHeight = Node1() + h; }
    float Word(int w) const { return p_->Settings.Float(w); }
    // Frames until the player leaves the state (at most n); answers the frames run.
    int FramesIn(ZVBhv_PlayerState* s, int n = 600) {
        // The limit turns a state that never ends into a failed expectation rather than an endless
        // loop. At 60 ticks a second the default of 600 is ten seconds.
        int f = 0;
        while (p_->GetCurrentState() == s && f < n) {
            Frame();
            ++f;
        }
        return f;
    }
    // Horizontal speed only; the falling speed in z is left out.
    float Speed2D() const { return std::hypot(p_->Velocity.x, p_->Velocity.y); }
    // A solid box object mn..mx of a surface index.
    sQENOBJECT* Box(int16_t tag, MTH_VECTOR3 mn, MTH_VECTOR3 mx, uint8_t surface) {
        const MTH_VECTOR3 c{(mn.x + mx.x) / 2, (mn.y + mx.y) / 2, (mn.z + mx.z) / 2};
        sQENOBJECT* o = Object(tag, c);
        // A copy of the shared table, so that replacing the ray function changes the boxes and not
        // the fixture's other objects.
        boxTable_ = table;
        // The lambda captures nothing, which lets it convert to a plain function pointer. It finds
        // the box through the object it is handed.
        boxTable_.FillHitRay = [](sQENOBJECT* ob, sQENHITRAY* ray) {
            sMTHXFORM unit;
            // The bounds are already in world coordinates, so the ray is tested against them under
            // the unit transform, with no rotation or offset added.
            mthX_BuildUnit(&unit);
            qenGC_FillHitRayFromOBOX(ob, ray, &unit, &Bound(ob).WMin, &Bound(ob).WMax);
        };
        o->pVTable = &boxTable_;
        sQENBOUNDVOL& b = Bound(o);
        b.WMin = mn;
        b.WMax = mx;
        b.WCenter = c;
        // Half the diagonal, so the sphere encloses the box. A box of 20 by 10 by 30 has half
        // sizes 10, 5 and 15, giving a radius of about 18.7.
        b.WRadius = std::hypot(mx.x - c.x, mx.y - c.y, mx.z - c.z);
        o->LevelFileWord = surface;
        // Bounds, surface and the collide setting are all in place before the object is registered
        // with the group tree.
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }

    // A member rather than a local of Box, because each box object keeps a pointer to it after Box
    // returns.
    sQENVTABLE boxTable_{};
};

// --- Falls ----------------------------------------------------------------------------------

struct FallCase {
    int id;
    // The settings word that holds the greatest falling speed of this state. It is a speed without
    // sign, so 0.2 stops the velocity at -0.2.
    int limitWord;
    int entryAnim;
    float blendIn;
    // The animations expected once the fall reaches 70 and 150.
    int mediumAnim, highAnim;
};
// The last two falls share limit word 1421, and only the first has a high animation of its own;
// the others end in 60. State 52 is the straight fall.
const FallCase kFalls[] = {
    {47, 1417, 50, 0.4f, 51, 52},  {52, 1429, 58, 0.9f, 59, 60},  {51, 1425, 78, 0.0f, 79, 60},
    {50, 1421, 74, 0.05f, 75, 60}, {49, 1421, 68, 0.05f, 69, 60},
};

TEST_F(PlayerFallTest, EachFallEntersWithItsAnimationAndFallsNoFasterThanItsOwnLimit) {
    MakeUp();
    for (const FallCase& c : kFalls) {
        SCOPED_TRACE(c.id);
        ZVBhv_PlayerState* s = p_->GetState(c.id);
        p_->SetState(&p_->StateStay, 1);
        // An upward speed, so that the check for zero below proves that entering the fall clears
        // it.
        p_->Velocity = {0, 0, 3.0f};
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
        // Comes after Stick because its Refresh makes the new stick position count in
        // CheckConditions, where 0 means the state may be entered.
        Air();
        ASSERT_EQ(s->CheckConditions(), 0);
        p_->SetState(s, 0);
        EXPECT_EQ(Head(), c.entryAnim);
        EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, c.blendIn);
        EXPECT_EQ(p_->Velocity.z, 0.0f);
        EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
        // Each limit apart from the others: only the member's own holds it.
        p_->Settings.SetFloat(c.limitWord, 0.2f);
        // Without the dodge bit the first tick takes the whole 0.08.
        p_->ControlFlags &= ~uint32_t(PLR_CONTROL_DODGE);
        AirTick();
        EXPECT_FLOAT_EQ(p_->Velocity.z, -kGravity);
        p_->ControlFlags |= PLR_CONTROL_DODGE;
        AirTick();
        EXPECT_FLOAT_EQ(p_->Velocity.z, -kGravity - kGravity * kDodgeFactor);
        // The speed stands at -0.12 and the dodge bit is still set, so it goes to -0.16, then
        // -0.20, and is held there. The remaining ticks would pass the limit if it were not
        // applied.
        for (int i = 0; i < 5; ++i) {
            AirTick();
            EXPECT_GE(p_->Velocity.z, -0.2f);
        }
        EXPECT_FLOAT_EQ(p_->Velocity.z, -0.2f);
        // Each tick in the air tightens the look-at point's falling divisor by 0.2, to 1.
        p_->Settings.SetFloat(1241, 1.5f);
        // From 1.5 the steps give 1.3 and 1.1; the next would be 0.9 and is held at 1. The second
        // 1.0 shows that it stays there.
        for (float want : {1.3f, 1.1f, 1.0f, 1.0f}) {
            AirTick();
            EXPECT_FLOAT_EQ(p_->Settings.Float(1241), want);
        }
        p_->ControlFlags &= ~uint32_t(PLR_CONTROL_DODGE);
        // Leaving the fall is what enables the target again, so the state has to change before the
        // flag is checked.
        p_->SetState(&p_->StateStay, 0);
        EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerFallTest, TheForwardAndStraightFallsHoldTheCameraAlignmentInTheAir) {
    MakeUp();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    for (ZVBhv_PlayerState* fall : {static_cast<ZVBhv_PlayerState*>(&p_->StateFallF),
                                    static_cast<ZVBhv_PlayerState*>(&p_->StateFallS)}) {
        p_->SetState(&p_->StateLadder, 0); // loads and sets nothing
        // Written to both blocks after the ladder state is in, so the value survives whichever
        // block the change of state copies from.
        p_->Settings.SetFloat(1364, 2.0f);
        p_->SettingsBackup.SetFloat(1364, 2.0f);
        Air();
        p_->SetState(fall, 0);
        EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_ALIGNLOCK, 0u);
        p_->SetState(&p_->StateLadder, 0);
        EXPECT_EQ(p_->Camera.Flags & ZVBHV_PLR_CAM_ALIGNLOCK, 0u); // word 1472 is 0
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerFallTest, TheForwardFallNeedsTheStickAndEveryFallNeedsToBeOffTheGround) {
    MakeUp();
    Refresh();
    // On the ground the answer is 1, a refusal, although nothing else stands in the way.
    EXPECT_EQ(p_->StateFallS.CheckConditions(), 1);
    Air();
    EXPECT_EQ(p_->StateFallS.CheckConditions(), 0);
    EXPECT_EQ(p_->StateFallF.CheckConditions(), 1);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    // The stick alone changes nothing until the next refresh, and the ground bit must be off when
    // that happens.
    Air();
    EXPECT_EQ(p_->StateFallF.CheckConditions(), 0);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerFallTest, TheFallOffALadderKeepsAddingItsVelocityAndTheRopesBrakesByHalves) {
    MakeUp();
    // The fall looks at the state it came from: the ladder selects the long blend of 0.9 and a
    // velocity that is kept, the rope the blend of 0.4 and a velocity that is halved.
    p_->SetState(&p_->StateLadder, 0);
    p_->Velocity = {1.0f, 2.0f, 3.0f};
    Air();
    p_->SetState(&p_->StateFallS, 0);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.9f);
    float z = 0.0f;
    for (int i = 0; i < 4; ++i) {
        AirTick();
        // Each tick takes 0.08 for gravity and adds 0.6, a net rise of 0.52: 0.52, 1.04, 1.56,
        // 2.08. The horizontal part stays as it was at entry. The comparison allows a small error
        // because the sums are rounded at each step.
        z = z - kGravity + 0.6f;
        EXPECT_FLOAT_EQ(p_->Velocity.x, 1.0f);
        EXPECT_FLOAT_EQ(p_->Velocity.y, 2.0f);
        EXPECT_NEAR(p_->Velocity.z, z, 1e-5f);
    }

    p_->SetState(&p_->StateRopeAlongG, 0);
    // The horizontal velocity is halved in each tick: x goes 4, 2, 1 and y starts -2, -1.
    p_->Velocity = {4.0f, -2.0f, 0.0f};
    p_->SetState(&p_->StateFallS, 0);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.4f);
    AirTick();
    EXPECT_FLOAT_EQ(p_->Velocity.x, 2.0f);
    EXPECT_FLOAT_EQ(p_->Velocity.y, -1.0f);
    AirTick();
    EXPECT_FLOAT_EQ(p_->Velocity.x, 1.0f);

    // From anywhere else the fall has no horizontal motion of its own.
    p_->SetState(&p_->StateStay, 0);
    // The same velocity as on the rope, so only the previous state can account for the different
    // result.
    p_->Velocity = {4.0f, -2.0f, 0.0f};
    p_->SetState(&p_->StateFallS, 0);
    AirTick();
    EXPECT_EQ(Speed2D(), 0.0f);
}

TEST_F(PlayerFallTest, AForwardFallBlockedInFrontStopsForTheRestOfTheFall) {
    MakeUp();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Air();
    p_->SetState(&p_->StateFallF, 0);
    // Starts the push at full strength; from zero it would grow by an eighth a tick and the speed
    // would still be small.
    p_->VelUnit = 1.0f;
    AirTick();
    EXPECT_GT(Speed2D(), 0.5f);
    // Set by hand in place of the solver's finding. The ticks here bypass the solver, so the bit
    // stays until the test clears it.
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_WALL;
    AirTick();
    EXPECT_EQ(Speed2D(), 0.0f);
    p_->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_WALL);
    const MTH_VECTOR3 at = p_->Position;
    // The wall bit is gone and the stick is still forward, yet nothing moves: the state remembers
    // the block until it is entered again.
    AirTick();
    EXPECT_EQ(Speed2D(), 0.0f);
    EXPECT_EQ(p_->Position.x, at.x);
    EXPECT_EQ(p_->Position.y, at.y);
    // The sideways falls too.
    for (ZVBhv_PlayerState* s : {static_cast<ZVBhv_PlayerState*>(&p_->StateFallL),
                                 static_cast<ZVBhv_PlayerState*>(&p_->StateFallR)}) {
        p_->SetState(s, 0);
        AirTick();
        // Entering another fall starts unblocked, at the sideways speed of 0.5.
        EXPECT_FLOAT_EQ(Speed2D(), 0.5f);
        p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_WALL;
        AirTick();
        p_->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_WALL);
        AirTick();
        EXPECT_EQ(Speed2D(), 0.0f);
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerFallTest, TheForwardPushDecaysByTheSmoothingWordOnceReleased) {
    MakeUp();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Air();
    p_->SetState(&p_->StateFallF, 0);
    p_->VelUnit = 0.0f;
    AirTick();
    // Pushed: an eighth of the way to the stick, at the base and the extra speed.
    EXPECT_FLOAT_EQ(p_->VelUnit, 1.0f / 8.0f);
    // 0.8 is the base speed of 0.3 plus the extra 0.5 that counts while the stick is held, so the
    // first tick moves at 0.125 * 0.8 = 0.1.
    EXPECT_FLOAT_EQ(Speed2D(), (1.0f / 8.0f) * 0.8f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    float s = p_->VelUnit;
    // Released, the push loses an eighth of itself a tick, 0.125 to 0.109 to 0.096 to 0.084, and
    // only the base speed of 0.3 multiplies it.
    for (int i = 0; i < 3; ++i) {
        AirTick();
        s -= s / 8.0f;
        EXPECT_FLOAT_EQ(p_->VelUnit, s);
        EXPECT_FLOAT_EQ(Speed2D(), s * 0.3f);
    }
    // A divisor that cannot divide is refused like the other smoothing words.
    p_->Settings.SetFloat(1418, 0.0f);
    AirTick();
    // Dividing by the zero word would give an infinity or a NaN; the push is expected to drop
    // straight to 0 instead.
    EXPECT_TRUE(std::isfinite(p_->VelUnit));
    EXPECT_FLOAT_EQ(p_->VelUnit, 0.0f);
}

TEST_F(PlayerFallTest, TheFallAnimationChangesOnceAtEachHeightClass) {
    MakeUp();
    for (const FallCase& c : kFalls) {
        SCOPED_TRACE(c.id);
        ZVBhv_PlayerState* s = p_->GetState(c.id);
        p_->SetState(&p_->StateStay, 1);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
        Air();
        p_->SetState(s, 0);
        p_->Settings.SetFloat(c.limitWord, 0.0f); // no drop between the ticks
        // With the limit at 0 the velocity is held at 0, so node 1 stays put and the height set
        // here is the one the tick sees. 69.99 lies just under the first threshold; 70 and 150
        // themselves already belong to the higher class.
        Fallen(69.99f);
        AirTick();
        EXPECT_EQ(Head(), c.entryAnim);
        Fallen(70.0f);
        AirTick();
        EXPECT_EQ(Head(), c.mediumAnim);
        // The entry's address is kept, not its animation number, because pushing the same
        // animation again would show the same number in a new entry.
        const sZVBHVPLRANMANIM_DATA* medium = HeadEntry();
        AirTick();
        EXPECT_EQ(HeadEntry(), medium); // asked once
        Fallen(150.0f);
        AirTick();
        EXPECT_EQ(Head(), c.highAnim);
    }
    // A fall straight down lets the animation it found play out.
    p_->SetState(&p_->StateStay, 1);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Air();
    p_->SetState(&p_->StateFallS, 0);
    // Pushed after the fall has entered, so the newest animation is no longer the fall's own. At
    // 100 the medium class is reached, but 107 must stay.
    p_->Anim.PushAnimStack(107, 0.0f, 0, -1, 0, 1, -1, -1, 0, nullptr);
    Fallen(100.0f);
    AirTick();
    EXPECT_EQ(Head(), 107);
}

TEST_F(PlayerFallTest, OnTheGroundEachFallLandsInItsOwnDirection) {
    MakeUp();
    struct Case {
        ZVBhv_PlayerState *fall, *pushed, *released;
    };
    ZVBhv_Player* p = p_;
    // Only the forward fall chooses by the stick, landing forward when it is held and straight
    // when it is released. The others name the same landing twice.
    for (const Case& c : {Case{&p->StateFallF, &p->StateReceptionF, &p->StateReceptionS},
                          Case{&p->StateFallS, &p->StateReceptionS, &p->StateReceptionS},
                          Case{&p->StateFallB, &p->StateReceptionB, &p->StateReceptionB},
                          Case{&p->StateFallL, &p->StateReceptionL, &p->StateReceptionL},
                          Case{&p->StateFallR, &p->StateReceptionR, &p->StateReceptionR}}) {
        for (bool pushed : {true, false}) {
            p_->SetState(&p_->StateStay, 1);
            Stick(ZVBHV_INPUT_AXE_MOVE, 0, pushed ? 1.0f : 0.0f);
            Air();
            p_->SetState(c.fall, 0);
            // The ground comes back by hand, and the step that follows is Tick, since AirTick
            // would clear the bit again.
            p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
            EXPECT_EQ(Tick(), ZVBHV_PLR_STATE_SWITCHED);
            EXPECT_EQ(p_->GetCurrentState(), pushed ? c.pushed : c.released);
            EXPECT_EQ(p_->GetPreviousState(), c.fall);
        }
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

// --- Landings -------------------------------------------------------------------------------

// A drop off each platform, through the solver: the fall starts at the platform's height and the
// landing takes the damage of its class.
TEST_F(PlayerFallTest, DropsOffThePlatformsLandByTheirHeight) {
    struct Case {
        int platform;
        int landingAnim; // -1: none, the life used up
        float life;
    };
    // Below 70 there is no damage. Between 70 and 150 it grows evenly from 0 to 100, so the
    // platform of 100 costs (100 - 70) / 80 * 100 = 37.5 and leaves 62.5. The platform of 160 is
    // past 150 and takes everything.
    for (const Case& c : {Case{0, 61, 100.0f}, Case{1, 62, 62.5f}, Case{2, -1, 0.0f}}) {
        SCOPED_TRACE(c.platform);
        MakeUp();
        Place({kPlatformX[c.platform], 0, kPlatformTops[c.platform]});
        // Lets the solver find the platform under the player before the step off it.
        Frame(2);
        ASSERT_EQ(p_->GetCurrentState(), &p_->StateStay);
        Place({kPlatformX[c.platform], -kPlatformHalf - 5.0f, kPlatformTops[c.platform]});
        // The solver finds no ground after the frame's tick; the next tick falls.
        Frame(2);
        ASSERT_EQ(CurrentId(), 52);
        EXPECT_NEAR(p_->FallHeight, kPlatformTops[c.platform], 0.01f);
        std::vector<int> heads;
        // The heads are collected frame by frame so that the fatal drop can be shown to play
        // neither landing animation, not even for one frame. The size limit ends the loop if the
        // player never lands.
        while (p_->GetCurrentState() == &p_->StateFallS && heads.size() < 600) {
            Frame();
            heads.push_back(Head());
        }
        EXPECT_NEAR(p_->Position.z, 0.0f, 0.01f);
        EXPECT_FLOAT_EQ(p_->Life.Get(), c.life);
        if (c.landingAnim < 0) {
            EXPECT_EQ(CurrentId(), 24);
            EXPECT_EQ(Head(), 127);
            EXPECT_EQ(std::count(heads.begin(), heads.end(), 61) +
                          std::count(heads.begin(), heads.end(), 62),
                      0);
        } else {
            EXPECT_EQ(p_->GetCurrentState(), &p_->StateReceptionS);
            EXPECT_EQ(Head(), c.landingAnim);
        }
        // The fixture is rebuilt by hand for the next platform. In this order the calls stay
        // paired, because the framework's own TearDown closes the last SetUp.
        TearDown();
        SetUp();
    }
}

TEST_F(PlayerFallTest, TheLandingClassAndDamageFollowTheHeightFallen) {
    MakeUp();
    struct Case {
        float height;
        int cls;
        float life;
        int anim;
        bool hitSound;
    };
    TraceRecorder traces;
    // The damage is (height - 70) * 1.25: 80 costs 12.5, 90 costs 25, and 149.9 costs 99.875 and
    // leaves 0.125. The hit sound is absent at 12.5 and present at 25. On the last sliver of life
    // the animation changes to 63 while the class stays 1.
    for (const Case& c : {Case{40.0f, 0, 100.0f, 61, false}, Case{69.99f, 0, 100.0f, 61, false},
                          Case{70.0f, 1, 100.0f, 62, false}, Case{80.0f, 1, 87.5f, 62, false},
                          Case{90.0f, 1, 75.0f, 62, true}, Case{100.0f, 1, 62.5f, 62, true},
                          Case{149.9f, 1, 0.125f, 63, true}}) {
        SCOPED_TRACE(c.height);
        p_->Life.life = 100.0f;
        p_->SetState(&p_->StateStay, 1);
        // Measured after the return to standing, because the height is taken from where node 1 is
        // now.
        Fallen(c.height);
        // Emptied so that anything in the queue afterwards comes from this landing.
        p_->Sound.nQueued = 0;
        p_->SetState(&p_->StateReceptionS, 0);
        EXPECT_EQ(p_->Sound.nQueued > 0, c.hitSound);
        EXPECT_EQ(p_->StateReceptionS.Class, c.cls);
        EXPECT_NEAR(p_->Life.Get(), c.life, 1e-3f);
        EXPECT_EQ(Head(), c.anim);
    }
    EXPECT_FALSE(traces.contains("Impossible Fall!!"));
    // 150 and more take the whole life and hand over to the death by falling at once.
    for (float h : {150.0f, 160.0f}) {
        SCOPED_TRACE(h);
        p_->Life.life = 100.0f;
        p_->SetState(&p_->StateStay, 1);
        // Puts a fall animation on top, so that finding 127 there shows that the death replaced
        // it.
        p_->Anim.PushAnimStack(58, 0.0f, 0, -1, 0, 1, -1, -1, 0, nullptr);
        Fallen(h);
        p_->SetState(&p_->StateReceptionS, 0);
        EXPECT_EQ(p_->Life.Get(), 0.0f);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateDieFall);
        EXPECT_EQ(Head(), 127);
    }
}

// Only the forward landing keeps the fall's velocity (it walks on); every other stops dead.
TEST_F(PlayerFallTest, OnlyTheForwardLandingKeepsTheVelocity) {
    MakeUp();
    ZVBhv_Player* p = p_;
    for (ZVBhv_PlayerState* landing : {static_cast<ZVBhv_PlayerState*>(&p->StateReceptionF),
                                       static_cast<ZVBhv_PlayerState*>(&p->StateReceptionS),
                                       static_cast<ZVBhv_PlayerState*>(&p->StateReceptionB),
                                       static_cast<ZVBhv_PlayerState*>(&p->StateReceptionL),
                                       static_cast<ZVBhv_PlayerState*>(&p->StateReceptionR)}) {
        p_->SetState(&p_->StateStay, 1);
        // A low fall, so neither damage nor a change of state takes part in what happens to the
        // velocity.
        Fallen(10.0f);
        p_->Velocity = {1, 2, 3};
        p_->SetState(landing, 0);
        const bool keeps = landing == &p->StateReceptionF;
        EXPECT_EQ(p_->Velocity.y, keeps ? 2.0f : 0.0f);
        EXPECT_EQ(p_->Velocity.z, keeps ? 3.0f : 0.0f);
    }
}

TEST_F(PlayerFallTest, TheLowLandingBlendsOnlyOutOfAnAnimationStillPlaying) {
    MakeUp();
    for (bool playing : {true, false}) {
        p_->SetState(&p_->StateStay, 1);
        p_->Anim.PushAnimStack(58, 0.0f, 0, -1, 0, 1, -1, -1, 0, nullptr);
        if (!playing) {
            // A loop count of 1 marks the animation as played through; the landing then starts
            // without a blend, as there is no motion left to blend from.
            p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest->LoopCount = 1;
        }
        Fallen(10.0f);
        p_->SetState(&p_->StateReceptionB, 0);
        EXPECT_EQ(Head(), 80);
        EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, playing ? 0.4f : 0.0f);
    }
}

TEST_F(PlayerFallTest, ALandingThatUsesUpTheLifeLeavesBeforeTheDeathEnters) {
    MakeUp();
    p_->SetState(&idle_, 0); // loads nothing
    // Taken while no state has loaded settings of its own. If the landing did not restore its
    // block before the death backed it up, the bytes would differ.
    const ZVBHV_PLR_SETTINGS before = p_->Settings;
    p_->Life.life = 30.0f;
    Fallen(100.0f);
    // One call runs through two states: the damage of 37.5 exceeds the life of 30, so the
    // landing's own entry hands over to the death, and the life stops at 0 rather than going below
    // it.
    p_->SetState(&p_->StateReceptionL, 0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateDieFall);
    EXPECT_EQ(p_->GetPreviousState(), &p_->StateReceptionL);
    // The death backed up the block the landing gave back.
    EXPECT_EQ(std::memcmp(&before, &p_->SettingsBackup, sizeof before), 0);
    EXPECT_EQ(p_->Life.Get(), 0.0f);
}

TEST_F(PlayerFallTest, AFullDamageLandingSurvivedTracesAndStandsWhenTheAnimationEnds) {
    MakeUp();
    TraceRecorder traces;
    // More life than the full damage of 100, which is how a fall past 150 can be survived with 150
    // left. The damage is not scaled to the greater maximum.
    p_->Life.lifeMax = p_->Life.life = 250.0f;
    p_->Anim.PushAnimStack(60, 0.0f, 0, -1, 0, 1, -1, -1, 0, nullptr);
    Fallen(160.0f);
    p_->SetState(&p_->StateReceptionS, 0);
    EXPECT_EQ(traces.count("\"Impossible Fall!!\""), 1);
    EXPECT_EQ(p_->Life.Get(), 150.0f);
    EXPECT_EQ(p_->StateReceptionS.Class, 2);
    // This class pushes no landing animation, so the high fall's 60 is still the newest, and the
    // state lasts until it ends.
    EXPECT_EQ(Head(), 60);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    // The stick held forward does not cut the landing short.
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateReceptionS);
    EXPECT_LT(FramesIn(&p_->StateReceptionS), 120);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerFallTest, AMediumForwardLandingOnLowLifeStopsAndStands) {
    MakeUp();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    p_->Life.life = 40.0f;
    Fallen(100.0f); // 37.5 of it: 2.5 left
    // Some push is left over from the fall, so the zero after the tick shows that the landing
    // stopped it.
    p_->VelUnit = 0.8f;
    p_->SetState(&p_->StateReceptionF, 0);
    EXPECT_EQ(Head(), 55);
    // The height is only medium, but the forward landing answers class 2 when so little life is
    // left. The straight landing in the test above it keeps class 1 even with 0.125 left.
    EXPECT_EQ(p_->StateReceptionF.Class, 2);
    const MTH_VECTOR3 at = p_->Position;
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(p_->VelUnit, 0.0f);
    EXPECT_EQ(p_->Position.y, at.y);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateReceptionF);
    EXPECT_LT(FramesIn(&p_->StateReceptionF), 120);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_EQ(p_->GetPreviousState(), &p_->StateReceptionF);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

TEST_F(PlayerFallTest, AForwardLandingWalksOnWhileHeldAndEndsAtOnceWhenReleased) {
    MakeUp();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Refresh();
    Fallen(20.0f);
    p_->SetState(&p_->StateReceptionF, 0);
    EXPECT_EQ(Head(), 53);
    const float y = p_->Position.y;
    // At full push the first tick already moves the player, so the change in y does not depend on
    // the push building up.
    p_->VelUnit = 1.0f;
    EXPECT_EQ(Tick(), 0);
    EXPECT_NE(p_->Position.y, y); // it walks on through the landing
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateReceptionF);
    const int held = FramesIn(&p_->StateReceptionF);
    EXPECT_GT(held, 50); // the second-long landing played out
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateMoveF);
    EXPECT_NE(p_->Position.y, y); // it walked on through the landing

    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Refresh();
    p_->SetState(&p_->StateReceptionF, 0);
    // Released, the landing does not wait for its animation: the very first tick hands over to
    // standing.
    EXPECT_EQ(Tick(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
}

TEST_F(PlayerFallTest, WalkingOffRightAfterLandingFallsAgain) {
    MakeUp();
    ZVBhv_Player* p = p_;
    struct Case {
        ZVBhv_PlayerState* landing;
        float stick;
        ZVBhv_PlayerState* fall;
    };
    // The four landings that stand still fall straight down. The forward one asks the stick, as
    // its fall did.
    for (const Case& c : {Case{&p->StateReceptionS, 0, &p->StateFallS},
                          Case{&p->StateReceptionB, 0, &p->StateFallS},
                          Case{&p->StateReceptionL, 0, &p->StateFallS},
                          Case{&p->StateReceptionR, 0, &p->StateFallS},
                          Case{&p->StateReceptionF, 1, &p->StateFallF},
                          Case{&p->StateReceptionF, 0, &p->StateFallS}}) {
        p_->SetState(&p_->StateStay, 1);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, c.stick);
        Refresh();
        Fallen(10.0f);
        p_->SetState(c.landing, 0);
        // The ground is gone in the landing's first tick, which must switch at once rather than
        // finish its animation.
        EXPECT_EQ(AirTick(), ZVBHV_PLR_STATE_SWITCHED);
        EXPECT_EQ(p_->GetCurrentState(), c.fall);
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

// --- Rolls ----------------------------------------------------------------------------------

TEST_F(PlayerFallTest, ARollOutOfTheRunStartsWithoutBlendingAndAnyOtherBlends) {
    MakeUp();
    // A refusal here does not keep the rolls from being entered below, because SetState does not
    // ask CheckConditions.
    EXPECT_EQ(p_->StateRollF.CheckConditions(), 1);
    EXPECT_EQ(p_->StateRollB.CheckConditions(), 1);
    EXPECT_EQ(p_->StateMoveTurn.CheckConditions(), 1);
    struct Case {
        ZVBhv_PlayerState *from, *roll;
        float blend;
    };
    ZVBhv_Player* p = p_;
    for (const Case& c :
         {Case{&p->StateMoveRollF, &p->StateRollF, 0.0f}, Case{&p->StateStay, &p->StateRollF, 0.4f},
          Case{&p->StateMoveRollF, &p->StateRollB, 0.4f}}) {
        p_->SetState(c.from, 1);
        // Zeroed so that the 1 found afterwards must come from the roll's entry.
        p_->VelUnit = 0.0f;
        p_->SetState(c.roll, 0);
        EXPECT_EQ(Head(), 41);
        EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, c.blend);
        EXPECT_EQ(p_->VelUnit, 1.0f);
        EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_CROUCH);
        EXPECT_NE(p_->InputFlags & PLR_INPUT_CROUCHED, 0u);
    }
    p_->SetState(&p_->StateStay, 0);
    // Leaving the roll also has to take back the crouched and roll flags, or the standing player
    // would keep them.
    EXPECT_EQ(p_->InputFlags & PLR_INPUT_CROUCHED, 0u);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_ROLL, 0u);
}

TEST_F(PlayerFallTest, ARollMovesAtItsTopSpeedUntilSomethingInFrontStopsItForGood) {
    MakeUp();
    for (ZVBhv_PlayerState* roll : {static_cast<ZVBhv_PlayerState*>(&p_->StateRollF),
                                    static_cast<ZVBhv_PlayerState*>(&p_->StateRollB)}) {
        p_->SetState(&p_->StateStay, 1);
        p_->SetState(roll, 0);
        p_->HideCountdown = 0.0f;
        MTH_VECTOR3 at = p_->Position;
        Tick();
        // The push goes from 1 to 1 - 1/4 = 0.75, yet the speed below is the full 0.8: the roll
        // does not slow down with the stick.
        EXPECT_FLOAT_EQ(p_->VelUnit, 0.75f); // a quarter of the way to the still stick
        EXPECT_FLOAT_EQ(Speed2D(), 0.8f);
        EXPECT_FLOAT_EQ(HeadEntry()->Speed, 1.0f);
        EXPECT_EQ(p_->HideCountdown, 1.0f);
        // Along the facing, or against it for the backward roll.
        MTH_VECTOR3 ahead{};
        // The standing state only lends its helper here, which turns the facing angle into a
        // direction in the plane.
        p_->StateStay.GetXYNormalVelocity(&ahead, p_->GetXYAngle());
        // The distance moved, projected on the facing: positive for the forward roll and negative
        // for the backward one.
        const float along = (p_->Position.x - at.x) * ahead.x + (p_->Position.y - at.y) * ahead.y;
        EXPECT_NEAR(along, roll == &p_->StateRollF ? 0.8f : -0.8f, 1e-4f);

        p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_WALL;
        at = p_->Position;
        Tick();
        // The animation keeps its normal speed while the movement is blocked, so the roll still
        // plays to its end.
        EXPECT_EQ(HeadEntry()->Speed, 1.0f);
        p_->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_WALL);
        // Two more ticks with the wall bit cleared leave the player where the blocked tick found
        // it, so the block lasts for the whole roll.
        Tick();
        Tick();
        EXPECT_EQ(p_->Position.x, at.x);
        EXPECT_EQ(p_->Position.y, at.y);
    }
}

TEST_F(PlayerFallTest, ARollEndsCrouchedWhileCrouchIsHeldAndStandsUpOtherwise) {
    MakeUp();
    struct Case {
        ZVBhv_PlayerState* roll;
        bool crouch;
        int end;
    };
    ZVBhv_Player* p = p_;
    for (const Case& c : {Case{&p->StateRollF, true, 19}, Case{&p->StateRollF, false, 14},
                          Case{&p->StateRollB, true, 19}, Case{&p->StateRollB, false, 14},
                          Case{&p->StateMoveRollF, true, 19}}) {
        SCOPED_TRACE(testing::Message() << CurrentId() << " " << c.crouch);
        p_->SetState(&p_->StateStay, 1);
        // Clear of the platforms and the wall in x. A roll of about 60 ticks at 0.8 covers some
        // 48, which stays on the floor from here.
        Place({80, 0, 0});
        // The bit is written both ways, since a case would otherwise inherit it from the one
        // before.
        p_->InputFlags = c.crouch ? (p_->InputFlags | PLR_INPUT_CROUCHTOGGLE)
                                  : (p_->InputFlags & ~uint32_t(PLR_INPUT_CROUCHTOGGLE));
        p_->SetState(c.roll, 0);
        const int frames = FramesIn(c.roll);
        EXPECT_GT(frames, 50); // the second-long roll played out
        EXPECT_LT(frames, 120);
        // 19 is the crouched end and 14 the standing one, which is expected to begin with the
        // animation of getting up.
        EXPECT_EQ(CurrentId(), c.end);
        EXPECT_EQ(p_->GetPreviousState(), c.roll);
        if (c.end == 14) {
            EXPECT_EQ(Head(), 9); // standing up
        }
    }
    p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
}

TEST_F(PlayerFallTest, RunningAndCrouchingRollsForwardAndEndsCrouched) {
    MakeUp();
    EXPECT_EQ(p_->StateMoveRollF.CheckConditions(), 1);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    // This roll needs the stick and the crouch toggle together; with neither, the check above
    // refused it.
    p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
    Refresh();
    EXPECT_EQ(p_->StateMoveRollF.CheckConditions(), 0);
    // Set beforehand so that its absence afterwards shows that entering the roll clears it.
    p_->Gear.Flags |= 0x40;
    p_->SetState(&p_->StateMoveRollF, 0);
    EXPECT_EQ(Head(), 1);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.4f);
    EXPECT_EQ(p_->Gear.Flags & 0x40, 0u);
    const float y = p_->Position.y;
    Tick();
    // The roll out of a run uses word 1139, 0.7, rather than the 0.8 of the dodge rolls.
    EXPECT_FLOAT_EQ(Speed2D(), 0.7f);
    EXPECT_NE(p_->Position.y, y);
    // Let go of the stick during the roll: it ends crouched and still.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    FramesIn(&p_->StateMoveRollF);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStayC);
    EXPECT_EQ(p_->CondOnGround.Get(), ZVBHV_CONDITION_TRUE);
    p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
}

// --- Brake, stop at a wall and turn round ----------------------------------------------------

TEST_F(PlayerFallTest, TheBrakeMayHugAWallOnlyAfterAQuarterSecond) {
    MakeUp();
    p_->SetState(&p_->StateStopF, 0);
    EXPECT_EQ(Head(), 30);
    EXPECT_EQ(p_->StateStopF.CheckConditions(), 0);
    EXPECT_EQ(p_->StateStopWallF.CheckConditions(), 0);
    // With forward held, the wall hug's test leaves its side flags set even where there is no
    // wall to hug.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    // -1 serves as a mark that the wall hug's test would overwrite. If it is still there after the
    // tick, the state did not try the wall.
    auto wallTried = [&] {
        p_->StateAlongS.SideFlags = -1;
        Tick();
        return p_->StateAlongS.SideFlags != -1;
    };
    int first = -1;
    for (int i = 1; i <= 20 && first < 0; ++i) {
        if (wallTried()) {
            first = i;
        }
    }
    // 0.25 s is 15 ticks at 60 a second, and the try comes in the one after. If none came within
    // the 20 ticks, first would still be -1.
    EXPECT_EQ(first, 16); // 0.25 s and a tick

    // The wall stop waits for as long as its animation lasts.
    p_->SetState(&p_->StateStopWallF, 0);
    EXPECT_FLOAT_EQ(p_->StateStopWallF.Timer, 1.0f);
    first = -1;
    for (int i = 1; i <= 70 && first < 0; ++i) {
        if (wallTried()) {
            first = i;
        }
    }
    // The same count for a timer of 1 s: 60 ticks, and the try in the 61st.
    EXPECT_EQ(first, 61);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
}

// The wall stop's ray meets what stands 8 ahead: the static world's wall and objects of three
// surface indices, the player turned a little away from head-on.
TEST_F(PlayerFallTest, TheWallStopTurnsTheBackToWallsAndObjectsWithoutASurfaceKind) {
    MakeUp();
    // The three boxes have their near face at y = -30, level with the world's wall, so the
    // distance is the same in each case and only the surface index differs.
    Box(20, {-30, -40, 0}, {-10, kWallAt, 30}, 1); // "BackWall"
    Box(21, {10, -40, 0}, {30, kWallAt, 30}, 0);   // standard
    Box(22, {50, -40, 0}, {70, kWallAt, 30}, 200); // past the table
    struct Case {
        float x;
        bool turns;
    };
    constexpr float kSlant = 0.3f;
    // Surface index 0 is the one object that leaves the player as it was; 1 and 200 turn it like
    // the world's wall. At x = 90 there is nothing ahead, and the player does not turn either.
    for (const Case& c :
         {Case{kWallX, true}, Case{-20, true}, Case{20, false}, Case{60, true}, Case{90, false}}) {
        SCOPED_TRACE(c.x);
        p_->SetState(&p_->StateStay, 1);
        // The wall is 5 away. Along the slanted facing that is 5 / cos 0.3, about 5.2, well within
        // the ray's 8.
        Place({c.x, kWallAt + 5.0f, 0});
        // SetXYAngle takes an angle relative to the camera, so the camera's own is subtracted to
        // end up with 0.3 in the world. The assertion below confirms it.
        p_->SetXYAngle(kSlant - p_->Camera.XYAngle);
        ASSERT_NEAR(ZVBhv_Player::WrapAngle(p_->GetXYAngle()), kSlant, 1e-5f);
        p_->SetState(&p_->StateStopWallF, 0);
        EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
        // Enough ticks for the turn to finish, and fewer than the 60 of the state's timer.
        for (int i = 0; i < 40; ++i) {
            Tick();
        }
        // Its back to the wall: facing away from it, along +y, or still as it was.
        EXPECT_NEAR(ZVBhv_Player::WrapAngle(p_->GetXYAngle()), c.turns ? PLR_PI : kSlant, 1e-4f);
        p_->SetState(&p_->StateStay, 0);
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    }
}

TEST_F(PlayerFallTest, TheTurnRoundTakesHalfTheCircleTimeToASideDrawnAtRandom) {
    MakeUp();
    struct Case {
        bool right;
        int anim;
    };
    for (const Case& c : {Case{true, 211}, Case{false, 210}}) {
        SCOPED_TRACE(c.anim);
        p_->SetState(&p_->StateStay, 1);
        p_->SetXYAngle(0.5f);
        const float start = p_->GetXYAngle();
        // Steers the random number that the turn will draw on entry: above 600 for the right side,
        // below 400 for the left. It has to come directly before SetState, so that no other draw
        // uses the number up.
        NextDraws([&](int n) { return c.right ? n > 600 : n < 400; });
        p_->SetState(&p_->StateMoveTurn, 0);
        EXPECT_EQ(Head(), c.anim);
        EXPECT_FLOAT_EQ(HeadEntry()->Duration, 0.5f);
        EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
        // Half a second is 30 ticks. After 29 the turn must still be visibly short of the half
        // circle, and the 30th must complete it.
        for (int i = 0; i < 29; ++i) {
            Tick();
        }
        EXPECT_GT(ZVBhv_Player_Util_GetAngleDiff(p_->GetXYAngle(), start + PLR_PI), 0.05f);
        Tick();
        // Both sides end at the same angle, half a circle from the start, so it is the animation
        // number that tells them apart.
        EXPECT_NEAR(ZVBhv_Player_Util_GetAngleDiff(p_->GetXYAngle(), start + PLR_PI), 0.0f, 1e-4f);
        EXPECT_EQ(p_->GetCurrentState(), &p_->StateMoveTurn);
        p_->SetState(&p_->StateStay, 0);
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    }
}

} // namespace
