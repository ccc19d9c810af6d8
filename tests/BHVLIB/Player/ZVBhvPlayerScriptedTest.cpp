// The player's scripted states: the custom state's instruction stack and its cut-scenes, an
// object's own animation, and the close-up arm animation before a keypad or a card reader.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/Player/PlayerCutscenePending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_SD.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/TargetFakes.h"
#include "support/TraceRecorder.h"

namespace {

// A ledge: a block over x -100..0, y 40..100, 40 high, its face towards -y; a ceiling 14 high
// over x 50..100.
constexpr float kFaceY = 40, kTop = 40;
// The id of the one clip in the separate cut-scene package, which SetUp builds with the same
// number that the cut-scene calls ask for.
constexpr uint32_t kCutscene = 500;
// The one-shot clip the arm animations and the object's own animation copy.
constexpr uint32_t kOneShot = 13;
// SetUp clones the one-shot clip under each of these ids, so the close-up finds something to play
// for every arm that has an animation of its own.
constexpr uint32_t kArmAnims[] = {134, 136, 137, 138, 139};

// Instruction arguments and custom events carry floats as raw 32-bit words. Copying the bytes
// keeps NaN and infinity as they are, which a conversion to an integer would not.
uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// An object that keeps the custom events it is sent.
class EventProp : public FakeProp {
public:
    using FakeProp::FakeProp;
    // The two words are kept as they arrive; the close-up's value is in the second, as the bits of
    // a float.
    int OnCustomEvent(int hi, int lo) override {
        events.push_back({hi, lo});
        return 1;
    }
    std::vector<std::pair<int, int>> events;
};

class PlayerScriptedTest : public PlayerStatesTest {
protected:
    // The last argument pair of a face gives its corners, and they agree on the face's own axis.
    // The ledge is made of two faces only, its top and the side that the player climbs.
    void BuildWorld(WorldBuilder& w) override {
        const float floorMin[3] = {-150, -150, 0}, floorMax[3] = {150, 150, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        const float topMin[3] = {-100, kFaceY, kTop}, topMax[3] = {0, 100, kTop};
        w.AxisFace(2, kTop, -1, topMin, topMax);
        const float fMin[3] = {-100, kFaceY, 0}, fMax[3] = {0, kFaceY, kTop};
        w.AxisFace(1, kFaceY, +1, fMin, fMax);
        // Room to crouch but not to stand.
        const float ceilMin[3] = {50, -100, 14}, ceilMax[3] = {100, 100, 14};
        w.AxisFace(2, 14, +1, ceilMin, ceilMax);
    }
    // The offset (1, 2, 3) differs on each axis, so a card placed without the hand's translation,
    // or with its axes swapped, cannot pass the matrix comparison.
    void AddNodes(DelMorRig& rig) override { rig.node(ZVBHV_PLR_NODE_CARDHAND, 0, {1, 2, 3}); }
    // Builds the two animation packages before MakeIn and touches p_ only after it. The fake
    // classes and the camera come last, as the camera is attached to an object through its class.
    void SetUp() override {
        PlayerStatesTest::SetUp();
        std::vector<anmbuild::Clip> clips = anmbuild::playerClips();
        const auto shot = std::find_if(clips.begin(), clips.end(),
                                       [](const anmbuild::Clip& c) { return c.id == kOneShot; });
        ASSERT_NE(shot, clips.end());
        // Copied out of the vector, because the push_back calls below may move its storage and
        // leave the iterator dangling.
        const anmbuild::Clip oneShot = *shot;
        for (uint32_t id : kArmAnims) {
            clips.push_back(oneShot);
            clips.back().id = id;
        }
        // An object's package may well name its first animation.
        clips.push_back(oneShot);
        clips.back().id = 0;
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage(clips), &pool_);
        ASSERT_NE(package_->get(), nullptr);
        // The cut-scene: a second long, with the camera's two nodes.
        const sMTHQUAT still = anmbuild::turn({0, 0, 1}, 0.0f);
        anmbuild::Clip cut;
        cut.id = kCutscene;
        cut.frames = 9;
        cut.rate = 8.0f;
        // Nine equal keys at 8 a second span eight intervals, which is the one second that the
        // cut-scene tests measure as about 60 frames.
        const std::vector<sMTHQUAT> hold(9, still);
        cut.tracks = {{qenOB_DELMORMESH_NameToElementID("CutsceneCam01"), {0, -20, 10}, hold},
                      {qenOB_DELMORMESH_NameToElementID("CutsceneCam01.Target"), {}, hold}};
        cutscene_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage({cut}), &pool_);
        ASSERT_NE(cutscene_->get(), nullptr);
        MakeIn();
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        helperClass_ = fakeClassOf<FakeProp>(BHVCLASS_Helper);
        camClass_ = fakeClassOf<FakeProp>(BHVCLASS_SimpleCutsceneCam);
        eventClass_ = fakeClassOf<EventProp>(BHVCLASS_Basic);
        camera_ = Attach<FakeProp>(Object(60), camClass_);
        camera_->cls = &camClass_;
    }
    // The HUD's helper, the pending links, the swipe card and the freeze are not members of the
    // fixture, so they would leak into the next test. The cut-scene package is released before the
    // base's TearDown because it was loaded into pool_.
    void TearDown() override {
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = nullptr;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        plrPendingSetSwipeCard(nullptr);
        ZVBhv_GameManager::SetFreeze(0);
        cutscene_.reset();
        PlayerStatesTest::TearDown();
    }
    // All three positions are set together, so the move leaves no difference between the current
    // and the previous point that could be read as motion.
    void Place(const MTH_VECTOR3& at) { p_->Position = p_->PrevPosition = p_->VisualPosition = at; }
    // The world facing, with the object's axes turned to it.
    void Face(float a) {
        // In free mode the player's angle is the world angle; otherwise it is counted from the
        // camera's, which is therefore subtracted first.
        const bool free = p_->StatusFlags & PLR_STATUS_FREEMODE;
        p_->SetXYAngle(free ? a : a - p_->Camera.XYAngle);
        p_->UpdateGeometry();
    }
    ZVBhv_PlayerState_Custom& Custom() { return p_->StateCustom; }
    // In the custom state, its stack empty.
    void EnterCustom() {
        // InitStack comes after the switch because it treats entries differently inside and
        // outside the state. The log is emptied last, so Logged counts only what the test itself
        // causes.
        p_->SetState(&Custom(), 0);
        Custom().InitStack();
        rec_.log.clear();
    }
    // Matches the whole log line, arguments included: "CutsceneCam.AlreadyIn:1" and
    // "CutsceneCam.AlreadyIn:0" are counted apart.
    int Logged(const std::string& call) const {
        return int(std::count(rec_.log.begin(), rec_.log.end(), call));
    }
    ZVBhv_AnimStack& CustomStack() { return p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_CUSTOM); }
    sGDBMBA* Cutscene() { return cutscene_->get(); }

    std::unique_ptr<LoadedAnimPackage> cutscene_;
    sQENZVCLASS helperClass_{}, camClass_{}, eventClass_{};
    FakeProp* camera_ = nullptr;
};

// The coordinates are in brackets because callers pass expressions such as kP.x + 4 * kD.x. The
// point is evaluated three times.
#define EXPECT_AT(v, X, Y, Z)                                                                      \
    do {                                                                                           \
        EXPECT_NEAR((v).x, (X), 1e-3f);                                                            \
        EXPECT_NEAR((v).y, (Y), 1e-3f);                                                            \
        EXPECT_NEAR((v).z, (Z), 1e-3f);                                                            \
    } while (0)

// --- The instruction stack ---------------------------------------------------------------------

TEST_F(PlayerScriptedTest, TheStackRunsOldestFirstAndRefusesAnEleventhEntry) {
    // Two animations are queued and one tick runs both; 9 being on top afterwards shows that the
    // later entry was run last.
    EnterCustom();
    p_->CustomPlayAnim(3, 0.0f, 0.0f, 0);
    p_->CustomPlayAnim(9, 0.0f, 0.0f, 0);
    EXPECT_EQ(Custom().Update60(), 0);
    EXPECT_EQ(Head(), 9);
    EXPECT_EQ(Custom().Count, 0);

    TraceRecorder trace;
    // Ten entries fit. The eleventh is refused and traced, so the last position to take effect is
    // x = 10 and not 11.
    for (int i = 1; i <= 11; ++i) {
        MTH_VECTOR3 at{float(i), 0, 0};
        p_->CustomSetPosition(at);
    }
    EXPECT_EQ(Custom().Count, ZVBHV_PLR_ST_CUSTOM_STACK);
    EXPECT_EQ(trace.count("refused"), 1);
    Custom().Update60();
    EXPECT_AT(p_->Position, 10, 0, 0);
}

TEST_F(PlayerScriptedTest, ASequenceDropsWhatWasPushedOutsideItAndRunsWhatIsPushedInIt) {
    // Here the entry is queued while the player merely stands. InitStack empties the stack and the
    // player is not hidden, so the entry was thrown away unrun.
    p_->SetState(&p_->StateStay, 0);
    p_->CustomSetEntity(0);
    Custom().InitStack();
    EXPECT_EQ(Custom().Count, 0);
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_HIDDEN);

    EnterCustom();
    // The same call inside the custom state also leaves the stack empty, but the player is hidden:
    // InitStack ran the entry before starting afresh.
    p_->CustomSetEntity(0);
    Custom().InitStack();
    EXPECT_EQ(Custom().Count, 0);
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_HIDDEN);
}

// One long run through the instruction kinds, in which later steps lean on earlier ones: the
// position (12, -7, 0) and the crouching volume set near the top are still in force near the end.
TEST_F(PlayerScriptedTest, EachInstructionActsOnThePlayer) {
    EnterCustom();
    TraceRecorder trace;
    // Play an animation, repeating, blended in over the second float.
    p_->CustomPlayAnim(9, 0.7f, 0.25f, 1);
    Custom().Update60();
    ASSERT_EQ(Head(), 9);
    EXPECT_TRUE(HeadEntry()->IdFlags & ZVBHV_ANM_LOOP);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.25f);

    // Position: the previous position too.
    MTH_VECTOR3 at{12, -7, 0};
    p_->CustomSetPosition(at);
    Custom().Update60();
    EXPECT_AT(p_->Position, 12, -7, 0);
    EXPECT_AT(p_->PrevPosition, 12, -7, 0);

    // Direction: the facing turns at once; west is three quarters of a turn.
    for (auto [x, y, facing] :
         {std::tuple{1.0f, 0.0f, PLR_PI / 2}, std::tuple{-3.0f, 0.0f, 3 * PLR_PI / 2},
          std::tuple{0.0f, 2.0f, PLR_PI}}) {
        // Only the heading of the vector counts, not its length or its z of 5. An angle of 0 looks
        // along -y, so +x is a quarter turn, +y half a turn and -x three quarters.
        MTH_VECTOR3 d{x, y, 5};
        p_->CustomSetDirection(d);
        Custom().Update60();
        EXPECT_NEAR(p_->XYAngle, facing, 1e-4f) << x << " " << y;
        EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_TURNING);
    }

    // Volume: kind 1 also forces the crouch; a kind past the table is refused.
    p_->CustomSetVolume(ZVBHV_PLR_VOLUME_TYPE(1));
    Custom().Update60();
    EXPECT_EQ(p_->Volume.type, 1);
    EXPECT_EQ(p_->CondCrouchPressed.Get(), ZVBHV_CONDITION_TRUE);
    // Pushed directly because the kind is one that the enum does not name. The refusal leaves the
    // volume at 1.
    Custom().PushStack(ZVBHV_PLR_ST_CUSTOM_SETVOLUME, 9, 0, 0, 0);
    Custom().Update60();
    EXPECT_EQ(p_->Volume.type, 1);
    EXPECT_TRUE(trace.contains("volume 9 refused"));

    // Visibility: both invisible bits, the flag word's kept through the tick.
    p_->CustomSetVisibility(0);
    Custom().Update60();
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_SEETHROUGH);
    EXPECT_TRUE(Custom().Flags & ZVBHV_PLR_CUSTOM_INVISIBLE);
    // Clearing the status bit by hand and ticking with an empty stack shows that the state sets it
    // again from its own flag word. Making the player visible therefore has to clear both.
    p_->StatusFlags &= ~uint32_t(PLR_STATUS_SEETHROUGH);
    Custom().Update60();
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_SEETHROUGH);
    p_->CustomSetVisibility(1);
    Custom().Update60();
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_SEETHROUGH);
    EXPECT_FALSE(Custom().Flags & ZVBHV_PLR_CUSTOM_INVISIBLE);

    // Camera: behind the player and active again, in free mode and out of it; the figure keeps
    // the way it faces.
    for (bool free : {true, false}) {
        SCOPED_TRACE(free);
        p_->SetFreeMode(free);
        // The figure faces 2.0 in the world either way: with the camera at 0.3 the stored angle is
        // 2.0 in free mode and 1.7 outside it. Once the camera has turned to 2.0, the stored angle
        // has to be adjusted or the figure would turn with it.
        p_->Camera.XYAngle = 0.3f;
        p_->SetXYAngle(free ? 2.0f : 2.0f - 0.3f);
        p_->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ACTIVE);
        p_->CustomSetCamera(1);
        Custom().Update60();
        EXPECT_TRUE(p_->Camera.Flags & ZVBHV_PLR_CAM_ACTIVE);
        EXPECT_NEAR(p_->Camera.XYAngle, 2.0f, 1e-4f);
        EXPECT_NEAR(p_->GetXYAngle(), 2.0f, 1e-4f);
        EXPECT_EQ((p_->StatusFlags & PLR_STATUS_FREEMODE) != 0, free);
    }

    // Close-up: the request and the HUD's helper.
    auto* helper = Attach<FakeProp>(Object(41), helperClass_);
    // The fake is no ZVBhv_Helper. It is first cast to the behaviour base and only then
    // reinterpreted, so the pointer handed over is that of the base.
    p_->CustomSetCloseUp(16, reinterpret_cast<ZVBhv_Helper*>(static_cast<ZVBehaviour*>(helper)));
    Custom().Update60();
    EXPECT_EQ(p_->CloseUpRequest, 16u);
    EXPECT_EQ(ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper.get(), helper);

    // Entity: off hides the player from perception.
    p_->CustomSetEntity(0);
    Custom().Update60();
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_HIDDEN);
    p_->CustomSetEntity(1);
    Custom().Update60();
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_HIDDEN);

    // An unknown type is traced and the entries behind it run.
    Custom().PushStack(42, 0, 0, 0, 0);
    // Queued behind the unknown type. The player being hidden after the tick proves that the bad
    // entry did not stop the stack.
    p_->CustomSetEntity(0);
    Custom().Update60();
    EXPECT_TRUE(trace.contains("Unknown Instruction Type!!"));
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_HIDDEN);

    // Script floats that are not numbers change nothing: the blend-in is none.
    Custom().PushStack(ZVBHV_PLR_ST_CUSTOM_PLAYANIM, 3, 0, Bits(NAN), 0);
    Custom().Update60();
    ASSERT_EQ(Head(), 3);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.0f);
    // A NaN coordinate must leave the whole position alone. The two directions after it, one
    // infinite and one of zero length, have no heading, and each leaves one "facing kept" trace.
    Custom().PushStack(ZVBHV_PLR_ST_CUSTOM_SETPOSITION, Bits(NAN), 0, 0, 0);
    Custom().PushStack(ZVBHV_PLR_ST_CUSTOM_SETDIRECTION, Bits(INFINITY), 0, 0, 0);
    Custom().PushStack(ZVBHV_PLR_ST_CUSTOM_SETDIRECTION, 0, 0, 0, 0);
    // Taken before the tick that runs the three bad entries, so it is the facing they must not
    // change.
    const float facing = p_->XYAngle;
    Custom().Update60();
    EXPECT_AT(p_->Position, 12, -7, 0);
    EXPECT_FLOAT_EQ(p_->XYAngle, facing);
    EXPECT_EQ(trace.count("facing kept"), 2);

    // The end: standing, the stick's moves forced off.
    p_->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    Refresh();
    // The volume was put back to standing just before, since the crouch from the volume step would
    // otherwise still be in force. The forward condition is forced to false so that a held stick
    // does not walk the player off at once.
    p_->CustomSetState(PLR_STATE_END);
    Custom().Update60();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_EQ(p_->CondMoveForwardPressed.Get(), ZVBHV_CONDITION_FALSE);
}

// The counterpart of the ending above: with a crouching volume at kLow the same end state leads to
// the crouched stand.
TEST_F(PlayerScriptedTest, TheEndCrouchesWhereThereIsNoRoomToStand) {
    Place(kLow);
    p_->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    EnterCustom();
    // A state's CheckConditions answers 0 when it may be entered. Asserting it here separates a
    // badly chosen spot from a wrong choice by the end instruction.
    ASSERT_EQ(p_->StateStayC.CheckConditions(), 0);
    p_->CustomSetState(PLR_STATE_END);
    Custom().Update60();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStayC);
}

// --- Set-state and the scripted ledge jump
// --------------------------------------------------------

TEST_F(PlayerScriptedTest, TheScriptedJumpHangsFromTheLedgeOrIsTracedWhereThereIsNone) {
    // At the top of the ledge's face, facing it: 3 back and 17 down is the hang.
    EnterCustom();
    // The player starts 0.1 in front of the face and 0.5 above its top. Facing +y, 3 back takes y
    // from 39.9 to 36.9, which is the kFaceY - 3.1 checked below, and 17 down takes z from 40.5 to
    // 23.5.
    Place({-50, kFaceY - 0.1f, kTop + 0.5f});
    Face(PLR_PI);
    p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
    p_->CustomSetState(PLR_STATE_CLIMB);
    p_->CustomSetEntity(0);
    // A successful climb reports the switch, which ends the tick: the entity entry queued behind
    // it never runs and the stack is left empty.
    EXPECT_EQ(Custom().Update60(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateClimb);
    EXPECT_NEAR(p_->Position.y, kFaceY - 3.1f, 1e-3f);
    // The entry behind the switch is dropped.
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_HIDDEN);
    EXPECT_EQ(Custom().Count, 0);

    // On open floor there is nothing to hang from: traced, still scripted, the camera back.
    EnterCustom();
    Place({20, -50, 0});
    Face(PLR_PI / 2);
    // The forward direction is read before the tick, because the expected point is 3 back along
    // the direction the player had when the jump was run.
    const MTH_VECTOR3 ahead = plrForwardAxis(p_);
    p_->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ACTIVE);
    TraceRecorder trace;
    p_->CustomSetState(PLR_STATE_CLIMB);
    p_->CustomSetEntity(0);
    EXPECT_EQ(Custom().Update60(), 0);
    EXPECT_TRUE(trace.contains("End of jump Climb is corrupted!! Can't go to Climb!!"));
    EXPECT_EQ(p_->GetCurrentState(), &Custom());
    // The step back and down is made before the ledge is looked for and is not undone on failure,
    // so z ends at -17, under the floor.
    EXPECT_AT(p_->Position, 20 - 3 * ahead.x, -50 - 3 * ahead.y, -17.0f);
    EXPECT_FALSE(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_ON);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_FREEMODE);
    EXPECT_TRUE(p_->Camera.Flags & ZVBHV_PLR_CAM_ACTIVE);
    // Without a switch the rest of the stack still runs, so here the entity entry does hide the
    // player.
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_HIDDEN);
}

TEST_F(PlayerScriptedTest, ASetStateSwitchesAndTheEntriesBehindStillRun) {
    // In contrast to the climb, these requests answer 0 and the entry behind them runs. State 14
    // really does change the state to standing, while the close-up id changes nothing; in both
    // cases the camera becomes active again.
    for (int id : {int(PLR_STATE_CLOSEUP), 14}) {
        SCOPED_TRACE(id);
        EnterCustom();
        // The previous pass left the player hidden, so the bit is cleared to make the check at the
        // end of this pass mean something.
        p_->ControlFlags &= ~uint32_t(PLR_CONTROL_HIDDEN);
        p_->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ACTIVE);
        p_->CustomSetState(id);
        p_->CustomSetEntity(0);
        EXPECT_EQ(Custom().Update60(), 0);
        // The close-up starts through its own request only.
        EXPECT_EQ(p_->GetCurrentState(),
                  id == 14 ? static_cast<ZVBhv_PlayerState*>(&p_->StateStay) : &Custom());
        EXPECT_TRUE(p_->Camera.Flags & ZVBHV_PLR_CAM_ACTIVE);
        EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_HIDDEN);
    }
    // An entry naming no state is skipped.
    EnterCustom();
    TraceRecorder trace;
    Custom().PushStack(ZVBHV_PLR_ST_CUSTOM_SETSTATE, 0, 0, 0, 0);
    EXPECT_EQ(Custom().Update60(), 0);
    EXPECT_EQ(p_->GetCurrentState(), &Custom());
    EXPECT_TRUE(trace.contains("without a state"));
}

// --- Cut-scenes --------------------------------------------------------------------------------

TEST_F(PlayerScriptedTest, ACutSceneKeepsTheStackRunningAndEndsThroughItsCamera) {
    auto* cam = reinterpret_cast<ZVBhv_SimpleCutsceneCam*>(static_cast<ZVBehaviour*>(camera_));
    // The mark chooses how the camera hears of the end: 1 calls MarkFinished, 0 calls SendDone,
    // and never both.
    for (int mark : {0, 1}) {
        SCOPED_TRACE(mark);
        EnterCustom();
        Place({30, 30, 0});
        p_->CustomPlayCutScene(int(kCutscene), Cutscene(), cam, mark);
        EXPECT_EQ(Custom().Update60(), 0);
        // The animation system is kept as a plain pointer, to compare with the one in use a frame
        // later.
        DELMORANM_SYSTEM* system = CustomStack().pSystem;
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(CustomStack().PlayingId(), int(kCutscene));
        EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_CUSTOMCAMERA);
        // The position and direction it pushes after itself ran in the same tick.
        EXPECT_AT(p_->Position, 0, 0, 0);

        // While it plays, the stack runs and a reset waits.
        Entice(8, true);
        // With the reset already asking to be taken, the loop shows two things: this entry is run
        // while the cut-scene plays, and the player nevertheless stays in the custom state to the
        // end.
        p_->CustomSetEntity(0);
        int frames = 0;
        // The limit of 200 frames keeps a cut-scene that never ends from hanging the test. The
        // running time is one second, about 60 frames, with 6 allowed either way for starting and
        // finishing.
        while (Custom().CutsceneRunning && frames < 200) {
            Frame();
            ++frames;
            if (frames == 1) {
                EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_HIDDEN);
                // A second cut-scene reuses the system.
                EXPECT_EQ(CustomStack().pSystem.get(), system);
            }
        }
        EXPECT_NEAR(frames, 60, 6);
        EXPECT_EQ(p_->GetCurrentState(), &Custom());
        EXPECT_EQ(Logged("CutsceneCam.MarkFinished"), mark);
        EXPECT_EQ(Logged("CutsceneCam.SendDone"), 1 - mark);
        // With the mark the custom animation system is gone when the scene ends. Without it the
        // system stays, and it is leaving the state that removes it.
        EXPECT_EQ(p_->Anim.HasCustomAnimSystem(), mark ? 0 : 1);
        // Without a cut-scene the reset is taken.
        Frame();
        EXPECT_NE(p_->GetCurrentState(), &Custom());
        Entice(8, false);
        Frame();
    }
}

TEST_F(PlayerScriptedTest, ACutSceneWithoutAPackageIsSkippedAndOneWithoutACameraCallsNone) {
    EnterCustom();
    TraceRecorder trace;
    // Pushed as raw words, with 0 where the package belongs. The entry is traced and skipped: no
    // animation system is made and nothing is marked as running.
    Custom().PushStack(ZVBHV_PLR_ST_CUSTOM_PLAYCUTSCENE, kCutscene, 0, hostAddr(camera_), 0);
    Custom().Update60();
    EXPECT_TRUE(trace.contains("without a package"));
    EXPECT_EQ(p_->Anim.HasCustomAnimSystem(), 0);
    EXPECT_EQ(Custom().CutsceneRunning, 0);

    // A camera destroyed while its cut-scene plays is forgotten, as is one never given.
    auto* cam = reinterpret_cast<ZVBhv_SimpleCutsceneCam*>(static_cast<ZVBehaviour*>(camera_));
    // The pass without a camera has to come first, since the second pass destroys the only camera
    // there is.
    for (bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed);
        EnterCustom();
        p_->CustomPlayCutScene(int(kCutscene), Cutscene(), destroyed ? cam : nullptr, 0);
        Custom().Update60();
        ASSERT_EQ(Custom().CutsceneRunning, 1);
        if (destroyed) {
            // Destroying only queues the object; the flush makes it really go while the cut-scene
            // is still playing. The scene must then run to its end and make neither of the two
            // camera calls.
            qenOB_Destroy(camera_->GetObject());
            qenOB_FlushDestroyQueue();
        }
        for (int f = 0; f < 200 && Custom().CutsceneRunning; ++f) {
            Frame();
        }
        EXPECT_EQ(Custom().CutsceneRunning, 0);
        EXPECT_EQ(Logged("CutsceneCam.SendDone") + Logged("CutsceneCam.MarkFinished"), 0);
    }
}

// Here the objects go between the queuing and the running of the entries, so it is the references
// held by the stack itself that must be dropped.
TEST_F(PlayerScriptedTest, AnEntryNamingAnObjectForgetsItWhenTheObjectGoes) {
    EnterCustom();
    auto* helper = Attach<FakeProp>(Object(41), helperClass_);
    auto* cam = reinterpret_cast<ZVBhv_SimpleCutsceneCam*>(static_cast<ZVBehaviour*>(camera_));
    p_->CustomSetCloseUp(2, reinterpret_cast<ZVBhv_Helper*>(static_cast<ZVBehaviour*>(helper)));
    p_->CustomPlayCutScene(int(kCutscene), Cutscene(), cam, 0);
    qenOB_Destroy(helper->GetObject());
    qenOB_Destroy(camera_->GetObject());
    qenOB_FlushDestroyQueue();
    Custom().Update60();
    // Losing the helper does not cancel the request: the arm id 2 is still set and only the helper
    // is null. The cut-scene likewise plays to its end, without a camera to notify.
    EXPECT_EQ(p_->CloseUpRequest, 2u);
    EXPECT_EQ(ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper.get(), nullptr);
    for (int f = 0; f < 200 && Custom().CutsceneRunning; ++f) {
        Frame();
    }
    EXPECT_EQ(Logged("CutsceneCam.SendDone"), 0);
}

TEST_F(PlayerScriptedTest, LeavingTheCustomStateStopsTheCutSceneAndGivesTheGearBack) {
    // The custom jump bit and an unusual device mode are set while standing, so that entering has
    // a mode to reset and leaving has a bit to clear.
    p_->SetState(&p_->StateStay, 0);
    p_->ControlFlags |= PLR_CONTROL_CUSTOMJUMP;
    p_->Gear.DeviceMode = 5;
    p_->SetState(&Custom(), 0);
    // Entering puts the device mode back to its default, turns on free mode, disables targeting
    // and marks the gear for close-up. The block after the switch back checks that free mode and
    // the disabled target are undone.
    EXPECT_EQ(p_->Gear.DeviceMode, ZVBHV_PLR_GEAR_MODE_DEFAULT);
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_FREEMODE);
    EXPECT_TRUE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED);
    EXPECT_TRUE(p_->Gear.Flags & ZVBHV_PLR_GEAR_CLOSEUP);
    Custom().InitStack();
    auto* cam = reinterpret_cast<ZVBhv_SimpleCutsceneCam*>(static_cast<ZVBehaviour*>(camera_));
    p_->CustomPlayCutScene(int(kCutscene), Cutscene(), cam, 0);
    Custom().Update60();
    ASSERT_EQ(p_->Anim.HasCustomAnimSystem(), 1);
    // A held mesh a sequence moved to another object comes back to the player's.
    PlayerDynamicObject held;
    // The held mesh is pointed at the camera's object, as a sequence might leave it, and put in
    // slot 0 of the gear's list. Leaving the state must point it back to the gear's own object.
    held.Object = camera_->GetObject();
    PlayerDynamicObject_Common* const first = p_->Gear.DynObjList[0];
    const uint32_t count = p_->Gear.DynObjCount;
    p_->Gear.DynObjList[0] = &held;
    // At least 1, so that the slot is visited even when the player carries nothing.
    p_->Gear.DynObjCount = std::max(count, 1u);
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(held.Object, p_->Gear.Object.get());
    // The list holds the address of a local, so the old entry and count must be back before the
    // test returns.
    p_->Gear.DynObjList[0] = first;
    p_->Gear.DynObjCount = count;
    EXPECT_EQ(p_->Anim.HasCustomAnimSystem(), 0);
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_CUSTOMCAMERA);
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_CUSTOMJUMP);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_FREEMODE);
    EXPECT_FALSE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED);
    // Leaving stops the cut-scene before its end, so the camera is not told that it is done.
    EXPECT_EQ(Logged("CutsceneCam.SendDone"), 0);
}

// --- An object's own animation -----------------------------------------------------------------

TEST_F(PlayerScriptedTest, AnObjectsAnimationWaitsForTheHandsPlacesTurnsAndEndsStanding) {
    // The request is read from the HUD's target record. A package index of -1 means that none is
    // named, and the hit point and normal say where to stand and which way to turn.
    sBHLACTIONINFO& record = *ZVBhv_GameManager::HUD.GetTargetInfoPtr();
    record.CustomAnimId = int32_t(kOneShot);
    record.CustomAnimPackage = -1;
    record.ObjectFlags = BHL_ACTION_CUSTOMANIM | BHL_ACTION_PLACE | BHL_ACTION_TURN;
    record.ActionRay.HitPoint = {5, 6, 0};
    record.ActionRay.HitNormal = {-2, 0, 7};
    // The record alone is not enough: the state refuses until the request bit is set. Entering
    // uses up both, putting the id back to -1 and clearing the bit, so the animation cannot start
    // twice from one request.
    ASSERT_NE(p_->StateCustomAnim.CheckConditions(), 0);
    p_->ControlFlags |= PLR_CONTROL_REQ_CUSTOMANIM;
    ASSERT_EQ(p_->StateCustomAnim.CheckConditions(), 0);
    p_->Gear.DeviceState = 1;
    p_->SetState(&p_->StateCustomAnim, 0);
    EXPECT_EQ(record.CustomAnimId, -1);
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_REQ_CUSTOMANIM);
    EXPECT_AT(p_->Position, 5, 6, 0);
    // Two neighbouring smoothing settings are raised to 10 and the motion solver is switched off
    // for the time of the animation. The end of the test checks that the first is back at 1 and
    // the solver on again.
    EXPECT_FLOAT_EQ(p_->Settings.Float(PLRSET_SMOOTHING), 10.0f);
    EXPECT_FLOAT_EQ(p_->Settings.Float(PLRSET_SMOOTHING + 1), 10.0f);
    EXPECT_FALSE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED);

    // The hands are busy with a device for three ticks.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p_->StateCustomAnim.Update60(), 0);
        EXPECT_NE(Head(), int(kOneShot));
    }
    // The animation starts on the first tick that finds no device in the hands.
    p_->Gear.DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
    p_->StateCustomAnim.Update60();
    ASSERT_EQ(Head(), int(kOneShot));
    EXPECT_EQ(HeadEntry()->pPackage.get(), nullptr);
    EXPECT_FLOAT_EQ(HeadEntry()->SpeedMin, -1.0f);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.4f);

    int frames = 0;
    while (p_->GetCurrentState() == &p_->StateCustomAnim && frames < 300) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    // The turn to the west, timed, is done by then.
    EXPECT_NEAR(std::sin(p_->GetXYAngle()), -1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(p_->Settings.Float(PLRSET_SMOOTHING), 1.0f);
    EXPECT_TRUE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED);
    EXPECT_TRUE(p_->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_TRACKING);
}

TEST_F(PlayerScriptedTest,
       AnObjectsAnimationWithoutAnIdEndsAtOnceAndANormalWithoutAHeadingTurnsNot) {
    ZVBhv_PlayerCondition* const moves[] = {
        &p_->CondMovePressed, &p_->CondMoveForwardPressed, &p_->CondMoveBackwardPressed,
        &p_->CondStrafeLeftPressed, &p_->CondStrafeRightPressed};
    struct Case {
        int32_t anim;
        MTH_VECTOR3 normal;
    };
    // One normal points straight up and the other is infinite, so neither gives a heading and the
    // facing of 1.0 must survive. The ids differ as well: -1 means no animation, while 0 is a real
    // one.
    for (const Case& c : {Case{-1, {0, 0, 7}}, Case{0, {INFINITY, 0, 0}}}) {
        SCOPED_TRACE(c.anim);
        p_->SetState(&p_->StateStay, 0);
        Face(1.0f);
        sBHLACTIONINFO& record = *ZVBhv_GameManager::HUD.GetTargetInfoPtr();
        record.CustomAnimId = c.anim;
        record.CustomAnimPackage = -1;
        record.ObjectFlags = BHL_ACTION_CUSTOMANIM | BHL_ACTION_TURN;
        record.ActionRay.HitNormal = c.normal;
        // A walk's speed does not carry through the animation.
        p_->VelUnit = 0.8f;
        p_->SetState(&p_->StateCustomAnim, 0);
        EXPECT_FLOAT_EQ(p_->VelUnit, 0.0f);
        // Set after entering, so that the false values found at the end must come from the state
        // finishing.
        for (ZVBhv_PlayerCondition* move : moves) {
            move->Set(ZVBHV_CONDITION_TRUE);
        }
        TraceRecorder trace;
        p_->StateCustomAnim.Update60();
        p_->StateCustomAnim.Update60();
        // The remainder brings the difference into half a turn either way, so an angle stored a
        // full turn away still counts as the same facing.
        EXPECT_NEAR(std::remainder(p_->GetXYAngle() - 1.0f, 2 * PLR_PI), 0.0f, 1e-4f);
        if (c.anim < 0) {
            EXPECT_TRUE(trace.contains("without an animation id"));
            EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
            EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_FREEMODE);
            for (ZVBhv_PlayerCondition* move : moves) {
                EXPECT_EQ(move->Get(), ZVBHV_CONDITION_FALSE);
            }
        } else {
            // Id 0 plays and the state is kept; a test for zero instead of for a negative id would
            // break this case.
            EXPECT_EQ(Head(), 0);
            EXPECT_EQ(p_->GetCurrentState(), &p_->StateCustomAnim);
        }
    }
}

TEST_F(PlayerScriptedTest, AnObjectsPackagePlaysOnlyWhenItsIndexNamesAnAnimationPackage) {
    GdbBuilder db;
    db.index({{"OWN", GDB_TYPE_MBA}, {"NOISE", GDB_TYPE_SND}});
    db.load("OWN", gdbAnimationEntry(kOneShot)).load("NOISE", gdbSoundEntry(8));
    TestDatabase database(db, &pool_);
    ASSERT_TRUE(database.opened());
    // The load calls answer the index each entry got, animation 0 and sound 1, and the cases below
    // rely on those numbers.
    ASSERT_EQ(qenSD_LoadData("OWN", GDB_TYPE_MBA, 0), 0);
    ASSERT_EQ(qenSD_LoadData("NOISE", GDB_TYPE_SND, 1), 1);
    struct Case {
        int index;
        sGDBMBA* package;
        float speedMin;
    };
    // Index 1 exists but names a sound, and 77 names nothing. Both play the clip without a package
    // of its own and with the lower speed at -1, while the valid package gets 1.
    for (const Case& c : {Case{0, static_cast<sGDBMBA*>(qenSD_GetMBAAt(0)), 1.0f},
                          Case{1, nullptr, -1.0f}, Case{77, nullptr, -1.0f}}) {
        SCOPED_TRACE(c.index);
        p_->SetState(&p_->StateStay, 0);
        sBHLACTIONINFO& record = *ZVBhv_GameManager::HUD.GetTargetInfoPtr();
        record.CustomAnimId = int32_t(kOneShot);
        record.CustomAnimPackage = c.index;
        record.ObjectFlags = BHL_ACTION_CUSTOMANIM;
        p_->SetState(&p_->StateCustomAnim, 0);
        p_->StateCustomAnim.Update60();
        ASSERT_EQ(Head(), int(kOneShot));
        EXPECT_EQ(HeadEntry()->pPackage.get(), c.package);
        EXPECT_FLOAT_EQ(HeadEntry()->SpeedMin, c.speedMin);
        EXPECT_FLOAT_EQ(HeadEntry()->SpeedMax, -1.0f);
    }
    // A reset comes first once it plays.
    Entice(8, true);
    // The animation of the last case is still playing, so this tick shows that a waiting reset
    // takes precedence over it.
    EXPECT_EQ(p_->StateCustomAnim.Update60(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateReset);
    Entice(8, false);
}

// --- The close-up ------------------------------------------------------------------------------

class PlayerCloseUpTest : public PlayerScriptedTest {
protected:
    void SetUp() override {
        PlayerScriptedTest::SetUp();
        for (int i = 0; i < int(ZVBHV_PLR_ARM_VALUES); ++i) {
            // The value for arm n becomes 100 + n, which makes each one recognisable: arm 13 must
            // send 113. The backup gets the same numbers, so it makes no difference which copy a
            // value is taken from.
            p_->Settings.SetFloat(PLRSET_UNSETFLOATS + i, 100.0f + float(i));
            p_->SettingsBackup.SetFloat(PLRSET_UNSETFLOATS + i, 100.0f + float(i));
        }
        // The switch stands at P, its axis D out of its face.
        parent_ = Attach<EventProp>(Object(40, kP), eventClass_);
        parent_->cls = &eventClass_;
        // The second row of the matrix is the axis D and the first is at right angles to it in the
        // floor plane; the last row is the position P.
        sMTHMATRIX43 m{{{kD.y, -kD.x, 0}, {kD.x, kD.y, 0}, {0, 0, 1}, {kP.x, kP.y, kP.z}}};
        mthX_SetRef(parent_->VtGetXFormPtr(), &m, 1);
        helper_ = Attach<FakeProp>(Object(41, kP), helperClass_);
        helper_->cls = &helperClass_;
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = helper_;
        plrPendingSetLinks(parent_->GetObject(), nullptr, nullptr);
        // The HUD is shown and the filter set to normal beforehand, so that the change on entering
        // and the return on leaving can both be seen.
        ZVBhv_GameManager::HUDEx.Show();
        ZVBhv_GameManager::ScreenFilter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
    }
    // Goes through the standing state first, so a call from inside a close-up enters it anew.
    // SetCloseUp only leaves a request; it is ManageCloseUpState that makes the switch.
    void Enter(uint32_t arm) {
        p_->SetState(&p_->StateStay, 0);
        p_->SetCloseUp(arm);
        p_->ManageCloseUpState();
        ASSERT_EQ(p_->GetCurrentState(), &p_->StateCloseUp);
    }
    static constexpr MTH_VECTOR3 kP{20, -30, 5};
    // D has length 1, so multiples of it are distances. P lies 5 above the floor, which keeps the
    // switch's height apart from the height of the player's feet.
    static constexpr MTH_VECTOR3 kD{0.6f, 0.8f, 0};
    EventProp* parent_ = nullptr;
    FakeProp* helper_ = nullptr;
};

TEST_F(PlayerCloseUpTest, TheArmIdChoosesTheAnimationAndTheValueSentToTheSwitch) {
    struct Case {
        uint32_t arm;
        int anim;
        float value;
    };
    TraceRecorder trace;
    // Arm 5 has no animation of its own and falls back to 0 but still sends its value of 105; arm
    // 40 has no value either and sends -1. Neither is traced as missing.
    for (const Case& c :
         {Case{2, 134, 102}, Case{13, 138, 113}, Case{14, 137, 114}, Case{16, 139, 116},
          Case{17, 136, 117}, Case{5, 0, 105}, Case{40, 0, -1}}) {
        SCOPED_TRACE(c.arm);
        parent_->events.clear();
        Enter(c.arm);
        EXPECT_EQ(Head(), c.anim);
        ASSERT_EQ(parent_->events.size(), 1u);
        // One event is sent for each entry, with 0 in the first word and the value's float bits in
        // the second.
        EXPECT_EQ(parent_->events[0].first, 0);
        EXPECT_EQ(uint32_t(parent_->events[0].second), Bits(c.value));
    }
    EXPECT_FALSE(trace.contains("No Custom anim set!!"));
    // Entered without an arm id by a script's switch.
    p_->SetState(&p_->StateStay, 0);
    // A plain state switch brings no arm id with it: this is traced, and animation 0 is used.
    p_->SetState(&p_->StateCloseUp, 0);
    EXPECT_TRUE(trace.contains("No Custom anim set!!"));
    EXPECT_EQ(Head(), 0);
}

TEST_F(PlayerCloseUpTest, ThePlayerFacesTheSwitchOnItsFloorAndStepsBackWhenDone) {
    Enter(ZVBHV_PLR_ARM_KEYPAD);
    // Entering freezes the game, hides the HUD, letterboxes the screen and moves the camera to its
    // close-up state. The first three are checked again after leaving.
    EXPECT_EQ(ZVBhv_GameManager::GetFreeze(), 1);
    EXPECT_EQ(ZVBhv_GameManager::HUDEx.GetShow(), 0);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.Mode, SCREENFILTER_MODE_LETTERBOX);
    EXPECT_EQ(p_->Camera.State, ZVBHV_PLR_CAM_CLOSEUP);
    // P + 4 D on the floor under P + 3 D, facing -D.
    EXPECT_AT(p_->Position, kP.x + 4 * kD.x, kP.y + 4 * kD.y, 0);
    EXPECT_AT(p_->PrevPosition, kP.x + 4 * kD.x, kP.y + 4 * kD.y, 0);
    // An angle looks along (sin, -cos), so facing -D means a sine of -0.6 and a negated cosine of
    // -0.8.
    EXPECT_NEAR(std::sin(p_->XYAngle), -kD.x, 1e-4f);
    EXPECT_NEAR(-std::cos(p_->XYAngle), -kD.y, 1e-4f);
    // The point to step back to is fixed on entering: P + 5 D, or (23, -26) on the floor, one unit
    // behind the (22.4, -26.8) where the player stands while the arm moves.
    EXPECT_AT(p_->StateCloseUp.StandPoint, kP.x + 5 * kD.x, kP.y + 5 * kD.y, 0);

    int frames = 0;
    // The state and the animation are ticked by hand until the clip ends, with a limit so that a
    // stuck phase fails the ASSERT below instead of looping for ever.
    while (p_->StateCloseUp.Phase == 0 && frames < 300) {
        p_->StateCloseUp.Update60();
        p_->Anim.Update(kTick);
        ++frames;
    }
    ASSERT_EQ(p_->StateCloseUp.Phase, 1);
    EXPECT_AT(p_->Position, kP.x + 5 * kD.x, kP.y + 5 * kD.y, 0);
    // The helper is triggered once, when the animation is done, with its own object as the
    // argument.
    ASSERT_EQ(helper_->actions.size(), 1u);
    EXPECT_EQ(helper_->actions[0], helper_->GetObject());
    EXPECT_EQ(Logged("CutsceneCam.AlreadyIn:1"), 1);

    // Phase 1 only waits; it is this call that takes the player back to standing and undoes the
    // freeze, the HUD and the filter.
    p_->ManageCloseUpState();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_EQ(ZVBhv_GameManager::GetFreeze(), 0);
    EXPECT_EQ(ZVBhv_GameManager::HUDEx.GetShow(), 1);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.Mode, SCREENFILTER_MODE_NORMAL);
    EXPECT_EQ(Logged("CutsceneCam.AlreadyIn:0"), 1);
    EXPECT_TRUE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED);
}

TEST_F(PlayerCloseUpTest, IntoTheCustomStateTheGameStaysFrozenAndTheHudHidden) {
    Enter(ZVBHV_PLR_ARM_KEYPAD);
    // Leaving for the custom state is the exception: a scripted sequence that follows takes over
    // the frozen game, the hidden HUD and the letterbox, none of which may flicker back in
    // between.
    p_->SetState(&p_->StateCustom, 0);
    EXPECT_EQ(ZVBhv_GameManager::GetFreeze(), 1);
    EXPECT_EQ(ZVBhv_GameManager::HUDEx.GetShow(), 0);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.Mode, SCREENFILTER_MODE_LETTERBOX);
}

TEST_F(PlayerCloseUpTest, WithoutAHelperOrItsObjectTheArmAnimationPlaysInPlace) {
    // First no helper at all, then a helper that leads to no object. In both cases there is no
    // switch to stand before, so the player must not move and no value is sent.
    for (bool helper : {false, true}) {
        SCOPED_TRACE(helper);
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = helper ? helper_ : nullptr;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        p_->SetState(&p_->StateStay, 0);
        Place({-5, -5, 0});
        Enter(ZVBHV_PLR_ARM_KEYPAD);
        EXPECT_EQ(Head(), 134);
        EXPECT_AT(p_->Position, -5, -5, 0);
        EXPECT_TRUE(parent_->events.empty());
        for (int f = 0; f < 300 && p_->StateCloseUp.Phase == 0; ++f) {
            p_->StateCloseUp.Update60();
            p_->Anim.Update(kTick);
        }
        EXPECT_AT(p_->Position, -5, -5, 0);
        // A helper that exists is still triggered after the animation, even though it has no
        // object to face.
        EXPECT_EQ(helper_->actions.size(), helper ? 1u : 0u);
        helper_->actions.clear();
    }
}

TEST_F(PlayerCloseUpTest, TheSwipeCardIsInTheHandDuringTheCloseUpOnly) {
    auto* card = Attach<ZVBhv_Linker>(Object(70), ZVBhv_Linker::UCID);
    sQENOBJECT* o = card->GetObject();
    // The card's visible bit is cleared first, so finding it set after entering is the close-up's
    // doing.
    o->Flags &= ~uint32_t(0x1);
    plrPendingSetSwipeCard(card);
    Enter(ZVBHV_PLR_ARM_SWIPECARD);
    EXPECT_TRUE(o->Flags & 0x1);
    EXPECT_EQ(card->GetParent(), p_->GetObject());
    EXPECT_EQ(uint32_t(card->GetNode()), ZVBHV_PLR_NODE_CARDHAND);

    // Three quarters of a turn about x carrying (0, 0, 0.07), then about z, then the hand.
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(p_->GetObject()->pTypeData.get());
    sMTHMATRIX43 hand;
    ASSERT_TRUE(mesh->GetNodeWorldMatrix(ZVBHV_PLR_NODE_CARDHAND, &hand));
    // Rows are the axes and the fourth row is the translation, so a point multiplies from the left
    // and the factors are applied in reading order.
    const float a[4][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 0.07f}};
    const float z[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    // The product of the two turns: x goes to (0, -1, 0), y to (0, 0, -1) and z to (1, 0, 0),
    // while the offset (0, 0, 0.07) lies on the second turn's axis and stays as it is.
    float az[4][3] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                az[r][c] += a[r][k] * z[k][c];
            }
        }
    }
    const sMTHMATRIX43& m = card->VtGetXFormPtr()->Ref;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Only the last row gets the hand's position added; the three axes are merely turned
            // by it.
            float want = r == 3 ? hand.m[3][c] : 0.0f;
            for (int k = 0; k < 3; ++k) {
                want += az[r][k] * hand.m[k][c];
            }
            EXPECT_NEAR(m.m[r][c], want, 1e-4f) << r << " " << c;
        }
    }
    // Leaving the close-up hides the card again.
    p_->SetState(&p_->StateStay, 0);
    EXPECT_FALSE(o->Flags & 0x1);
    // Another arm leaves the card alone.
    Enter(ZVBHV_PLR_ARM_KEYPAD);
    EXPECT_FALSE(o->Flags & 0x1);
}

} // namespace

namespace {

// The level script's own calls: the custom natives through their symbols.
class PlayerScriptedNativesTest : public PlayerScriptedTest {
protected:
    // The extra script code is handed over before the base's SetUp, and the native symbols are set
    // up once that has finished. Each label becomes a small function that calls one native with
    // fixed arguments.
    void SetUp() override {
        script_.more = [](ScriptAssembler& a) {
            const float at[3] = {12, -7, 0}, west[3] = {-3, 0, 5};
            const uint32_t atData = a.dataBytes(at, sizeof at);
            const uint32_t westData = a.dataBytes(west, sizeof west);
            const auto native = [&](const char* label, uint16_t n, std::vector<int32_t> ints,
                                    int data = -1) {
                // Pushes the arguments, calls the native and releases 4 bytes for each argument
                // and 4 more: begin has two arguments and releases 12, place has only its data
                // address and releases 8.
                a.label(label).pushi(0).op(vsm::SETRET).sym(n);
                for (int32_t v : ints) {
                    a.pushi(v);
                }
                if (data >= 0) {
                    a.pushData(uint32_t(data));
                }
                const uint32_t argc = uint32_t(ints.size()) + (data >= 0 ? 1 : 0);
                a.xcall(argc, 1).op16(vsm::RELEASE, uint16_t(4 * (argc + 1))).op(vsm::RET);
            };
            native("begin", 193, {1, 1});
            native("place", 194, {}, int(atData));
            native("face", 195, {}, int(westData));
            native("show", 196, {1});
            native("end", 193, {0, 0});
            native("cut", 197, {77, int32_t(kCutscene), 0});
            native("segment", 198, {77, int32_t(kCutscene), 0});
            return std::vector<std::string>{"begin", "place", "face",   "show",
                                            "end",   "cut",   "segment"};
        };
        PlayerScriptedTest::SetUp();
        bhvInitializeSymbols();
    }
    int Call(const char* label) {
        // A thread without an answer gives -100, which no test expects, so it cannot be mistaken
        // for a native that answered 0.
        const uint32_t* answer = vseThreadCall(script_.offsets.at(label), "", 0);
        return answer ? int(*answer) : -100;
    }
};

TEST_F(PlayerScriptedNativesTest, AnEntranceQueuedByTheLevelScriptPlaysInOrder) {
    // The first call puts the player into the custom state, invisible. The later ones are made
    // without a frame in between, so they wait on the stack and are run in the order of the calls.
    ASSERT_EQ(Call("begin"), 1);
    Frame();
    ASSERT_EQ(p_->GetCurrentState(), &Custom());
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_SEETHROUGH);
    EXPECT_EQ(Call("place"), 1);
    EXPECT_EQ(Call("face"), 1);
    EXPECT_EQ(Call("show"), 1);
    // Neither cut-scene names an animation set the level holds, nor a camera: nothing queued.
    EXPECT_EQ(Call("cut"), 0);
    EXPECT_EQ(Call("segment"), 0);
    EXPECT_EQ(Call("end"), 1);
    // Ten frames are more than the queue needs; the limit only stops a sequence whose end is never
    // reached.
    for (int i = 0; i < 10 && p_->GetCurrentState() == &Custom(); ++i) {
        Frame();
    }
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_AT(p_->Position, 12, -7, 0);
    // Facing west, whichever way the camera now counts the angle from.
    EXPECT_NEAR(std::sin(p_->GetXYAngle()), -1.0f, 1e-4f);
    // The show call came before the end in the queue, so the player is standing and visible again
    // once the sequence is over.
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_SEETHROUGH);
}

} // namespace
