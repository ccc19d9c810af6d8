// The player's animation: which stack drives which part of the body, the custom stack,
// blinking and the mouth, the aim weight and twist, events, boxes, and models it cannot fully
// drive.

#include <gtest/gtest.h>

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "Host/Memory/HostMemory.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"
#include "support/PlayerRigFigure.h"
#include "support/TraceRecorder.h"

using namespace anmbuild;

namespace {

// Runs a player's animation on a small synthetic figure and compares node rotations, morph
// weights, event states and boxes with values worked out by hand. Each test calls Make, which
// binds the rig and creates the animation; most then push clips and step Update by chosen times.
// Results are read back from the rig's own transforms through Node and Morph. The clips turn
// different nodes by different angles, so the rotation found on a node tells which stack wrote it.
constexpr MTH_VECTOR3 kX{1, 0, 0};
constexpr uint32_t kBody = 100, kOverlay = 200, kCustom = 300, kEvents = 400;
constexpr uint32_t kEvent = 9;
constexpr float kPi = 3.14159265f;

uint32_t Id(int playerNode) {
    return kRigFigureNodeIds[playerNode];
}
const uint32_t kThighL = Id(11), kUpperArmL = Id(7), kUpperArmR = Id(8), kChest = Id(6);

// Every figure node at rest but those turned about x; 11 frames at 10 per second (1 s).
Clip FigurePose(uint32_t id, const std::map<uint32_t, float>& turned, bool spares = false) {
    Clip c;
    c.id = id;
    c.frames = 11;
    c.rate = 10;
    // Nodes missing from the map still get a track with the identity rotation. A full-body clip
    // therefore pulls them to rest, which differs from having no track for them.
    for (const FigureNode& n : playerFigureNodes()) {
        auto it = turned.find(n.id);
        c.tracks.push_back(
            {n.id, n.at, {it == turned.end() ? sMTHQUAT{0, 0, 0, 1} : turn(kX, it->second)}});
    }
    // The spare nodes get a turn of 0.7 that must never show: a spare node away from rest means a
    // stack drove a node past the mask.
    if (spares) {
        for (uint32_t s : kSpareUpperIds) {
            c.tracks.push_back({s, {0, 0, 1}, {turn(kX, 0.7f)}});
        }
    }
    return c;
}

// The expected rotation goes through the same packed word as the clip's keys, so both sides carry
// the same rounding and the tolerances can stay small.
sMTHQUAT Decoded(float angle) {
    return DecompQuaternion(rotationWord(turn(kX, angle)));
}

const sMTHQUAT kRest{0, 0, 0, 1};

// The package has to outlive the animation that plays from it: TearDown destroys the animation
// first, then the package, and only then lets the base fixture go, whose pool the package was
// loaded into.
class PlayerAnimTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Clip overlay;
        overlay.id = kOverlay;
        overlay.frames = 11;
        overlay.rate = 10;
        // The overlay has a track for the right upper arm alone. Once it owns the upper body, the
        // left arm has no source left and falls to rest, which the overlay test relies on.
        overlay.tracks = {{kUpperArmR,
                           playerFigureNodes()[size_t(figureIndex(kUpperArmR))].at,
                           {turn(kX, -0.8f)}}};
        Clip custom = FigurePose(kCustom, {{Id(12), 0.4f}});
        custom.morphModel = kFigureModelId;
        // Percentages: 30, 30 and 40 are read back as weights 0.3, 0.3 and 0.4.
        custom.morphs = {{30, 30, 40}};
        // Event 9 is on from 0.2 s to 0.8 s.
        Clip events = FigurePose(kEvents, {});
        events.events = {{2, kEvent}, {8, kEvent}};
        Clip body = FigurePose(kBody, {{kThighL, 0.3f}, {kUpperArmL, 0.5f}, {kChest, 0.2f}}, true);
        body.box = {-1, -2, 0, 1, 2, 18};
        // Clip 3 is the idle that Create starts by itself, so it has to be in the package. Its
        // thigh angle of -0.1 sets it apart from the body clip's 0.3.
        package_ = std::make_unique<LoadedAnimPackage>(
            clipPackage({FigurePose(3, {{kThighL, -0.1f}}), body, overlay, custom, events}),
            &pool_);
        ASSERT_NE(package_->get(), nullptr);
    }
    void TearDown() override {
        // Null when a test ended before Make.
        if (p_) {
            p_->Anim.Destroy();
        }
        package_.reset();
        PlayerTest::TearDown();
    }
    // The player on the figure (of that many nodes), its animation created.
    void Make(int nodes = kFigureNodes) {
        // The rig must be built and finished before it is bound to the object's data, and bound
        // before the animation is created on that data.
        buildPlayerFigure(rig_, nodes);
        rig_.finish();
        sQENOBJECT* o = Object(1, {0, 0, 0}, QEN_OBJECT_DELMORMESH);
        data_ = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
        rig_.bindTo(data_);
        data_->ActiveModel = 0;
        p_ = Attach<ZVBhv_Player>(o, ZVBhv_Player::UCID);
        p_->Anim.Create(p_, package_->get(), nullptr);
    }
    ZVBhv_PlayerAnim& Anim() { return p_->Anim; }
    const sDELMORNODEXFORM& Node(uint32_t id) {
        // The index is used unchecked, so the id must belong to the figure that Make built.
        return rig_.xforms[size_t(delmorScene_GetNodeFromId(rig_.scene(), id))];
    }
    float Morph(int i) { return Node(kFigureRootId).pMorphWeights[i]; }
    // The flags choose the stack: with 0x10000 the entry lands on the overlay (Stacks[1]), without
    // it on the body (Stacks[0]).
    sZVBHVPLRANMANIM_DATA* Push(uint32_t id, float blendIn, uint32_t flags = 0, float fade = 0.0f) {
        return Anim().PushAnimStack(id, blendIn, flags, -1.0f, 0, 1, -1, -1, fade, nullptr);
    }

    std::unique_ptr<LoadedAnimPackage> package_;
    DelMorRig rig_;
    struct QEN_OBJECT_DELMORMESH* data_ = nullptr;
    ZVBhv_Player* p_ = nullptr;
};

TEST_F(PlayerAnimTest, CreateStartsTheIdleOnTheBodySystemOutsideTheStack) {
    Make();
    ZVBhv_PlayerAnim& a = Anim();
    EXPECT_EQ(a.pData, data_);
    EXPECT_EQ(a.UpdateFlag, 1u);
    ASSERT_NE(a.Stacks[0].pSystem, nullptr);
    ASSERT_NE(a.Stacks[1].pSystem, nullptr);
    EXPECT_EQ(a.Stacks[2].pSystem, nullptr);
    EXPECT_FALSE(a.HasCustomAnimSystem());
    // The idle is the system's current source but no stack entry, so a stack counts as empty while
    // it plays.
    EXPECT_TRUE(a.Stacks[0].IsEmpty());
    const DELMORANM_SOURCE& current = *a.Stacks[0].pSystem->pCurrent;
    EXPECT_EQ(current.pContext->pAnim->Id, 3u);
    EXPECT_EQ(current.Flags, 0x10002u);
    EXPECT_EQ(ZVBhv_PlayerAnim::NodeMask[figureIndex(kThighL)], ZVBHV_PLR_ANM_LOWERBODY);
    EXPECT_EQ(ZVBhv_PlayerAnim::NodeMask[figureIndex(kFigureSpineId)], ZVBHV_PLR_ANM_UPPERBODY);
    EXPECT_EQ(ZVBhv_PlayerAnim::NodeMask[figureIndex(kFigureRootId)], 0);
    // Without the update flag nothing moves, not even the eyes.
    a.UpdateFlag = 0;
    // An update that got through would start the first blink and set a length of at least 0.1.
    a.Update(0.1f);
    EXPECT_EQ(a.BlinkLength, 0.0f);
    // TearDown calls Destroy again after this one, so a second call has to be harmless.
    a.Destroy();
    EXPECT_EQ(a.pData, nullptr);
    EXPECT_EQ(a.Stacks[0].pSystem, nullptr);
    EXPECT_EQ(a.Stacks[1].pSystem, nullptr);
}

TEST_F(PlayerAnimTest, TheOverlayTakesTheUpperBodyOnceBlendedIn) {
    Make();
    ASSERT_EQ(Push(kBody, 0.0f, ZVBHV_ANM_PUSH_LOOP), Anim().Stacks[0].pNewest);
    Anim().Update(0.01f);
    // Empty overlay: the body stack drives every masked node, upper body included.
    for (const FigureNode& n : playerFigureNodes()) {
        SCOPED_TRACE(n.id);
        EXPECT_EQ(bool(Node(n.id).Flags & DELMOR_XFORM_ANIMATED), n.part != kFigureNone);
        EXPECT_TRUE(Node(n.id).Flags & DELMOR_XFORM_RESETTABLE);
    }
    EXPECT_LT(apart(Node(kThighL).Rotation, Decoded(0.3f)), 1e-4f);
    EXPECT_LT(apart(Node(kUpperArmL).Rotation, Decoded(0.5f)), 1e-4f);

    ASSERT_EQ(Push(kOverlay, 0.4f, 0x10000), Anim().Stacks[1].pNewest);
    EXPECT_EQ(Anim().Stacks[0].PlayingId(), int(kBody));
    // Blending in: the body still drives the upper body under it.
    Anim().Update(0.2f);
    EXPECT_LT(apart(Node(kUpperArmL).Rotation, Decoded(0.5f)), 1e-4f);
    sMTHQUAT half;
    const sMTHQUAT armR = Decoded(-0.8f);
    // 0.2 s into a blend of 0.4 s is half way. The start is the rest rotation because the body
    // clip holds the right arm at identity.
    mthQ_Slerp(&half, 0.5f, 0, &kRest, &armR);
    EXPECT_LT(apart(Node(kUpperArmR).Rotation, half), 1e-3f);
    Anim().Update(0.2f);
    // Blended in: the body drives the lower body only.
    Anim().Update(0.01f);
    EXPECT_LT(apart(Node(kUpperArmL).Rotation, kRest), 1e-6f);
    EXPECT_LT(apart(Node(kThighL).Rotation, Decoded(0.3f)), 1e-4f);
    EXPECT_LT(apart(Node(kUpperArmR).Rotation, armR), 1e-4f);
    for (const FigureNode& n : playerFigureNodes()) {
        SCOPED_TRACE(n.id);
        // The flag does not mean "driven by some stack": the thigh still follows the body clip
        // here, yet only upper-body nodes carry it.
        EXPECT_EQ(bool(Node(n.id).Flags & DELMOR_XFORM_ANIMATED), n.part == kFigureUpper);
        EXPECT_FALSE(Node(n.id).Flags & DELMOR_XFORM_RESETTABLE);
    }
    // An overlay that fades lets the body drive the upper body again: its oldest entry or its
    // newest, here one pushed on top with a fade time.
    ASSERT_NE(Push(kOverlay, 0.2f, 0x10000 | ZVBHV_ANM_PUSH_KEEP, 5.0f), nullptr);
    Anim().Update(0.01f);
    EXPECT_LT(apart(Node(kUpperArmL).Rotation, Decoded(0.5f)), 1e-4f);
    // With neither entry fading the overlay owns the upper body again, although the top entry has
    // had only 0.02 s of its 0.2 s blend: the kept entry below is fully in.
    Anim().Stacks[1].pNewest->FadeTime = 0.0f;
    Anim().Update(0.01f);
    EXPECT_LT(apart(Node(kUpperArmL).Rotation, kRest), 1e-6f);
    Anim().Stacks[1].pOldest->FadeTime = 5.0f;
    Anim().Update(0.01f);
    EXPECT_LT(apart(Node(kUpperArmL).Rotation, Decoded(0.5f)), 1e-4f);
}

TEST_F(PlayerAnimTest, ACustomSystemAloneDrivesTheModelWithItsMorphs) {
    Make();
    Push(kBody, 0.0f);
    Anim().Update(0.01f);
    const float bodyTime = Anim().Stacks[0].pNewest->Time;
    // The first update has started a blink, so these timers are running and a later change would
    // show.
    const float blinkLeft = Anim().BlinkLeft, blinkNext = Anim().BlinkNext;
    ZVBhv_AnimStack& custom = Anim().Stacks[ZVBHV_PLR_ANM_STACK_CUSTOM];
    custom.Create(data_, package_->get(), &pool_);
    ASSERT_TRUE(Anim().HasCustomAnimSystem());
    custom.PushAnimStack(kCustom, 0.0f, 0, -1.0f, 0, 1, -1, -1, 0, nullptr);
    // The mouth and the aim target are set to values that would be visible if the custom system
    // did not shut them out.
    p_->SetMouthOpen(0.9f);
    Anim().AimWeightTarget = 1.0f;
    Anim().Update(0.3f);
    EXPECT_FLOAT_EQ(Morph(0), 0.3f);
    EXPECT_FLOAT_EQ(Morph(1), 0.3f);
    EXPECT_FLOAT_EQ(Morph(2), 0.4f);
    EXPECT_EQ(Anim().BlinkLeft, blinkLeft);
    EXPECT_EQ(Anim().BlinkNext, blinkNext);
    EXPECT_EQ(Anim().AimWeight, 0.0f);
    // The body's clock stands still under the custom system, so its clip resumes where it was.
    EXPECT_EQ(Anim().Stacks[0].pNewest->Time, bodyTime);
    EXPECT_LT(apart(Node(Id(12)).Rotation, Decoded(0.4f)), 1e-4f);
    EXPECT_LT(apart(Node(kThighL).Rotation, kRest), 1e-6f);
    custom.Destroy();
    // Back to the body, the mouth follows the player again.
    Anim().Update(0.01f);
    EXPECT_FLOAT_EQ(Morph(2), 0.9f);
}

TEST_F(PlayerAnimTest, TheFirstUpdateStartsABlinkFromTwoRandomDraws) {
    Make();
    unsigned seeds[4];
    // Saves the generator, draws the two numbers the update is about to draw, and puts the state
    // back. Seeds and index must both be restored, or the update would see other numbers.
    std::memcpy(seeds, __mthrndseed, sizeof seeds);
    const unsigned index = __mthrndseedidx;
    const float r1 = mthRand(), r2 = mthRand();
    std::memcpy(__mthrndseed, seeds, sizeof seeds);
    __mthrndseedidx = index;

    Anim().Update(0.02f);
    const float length = 0.1f + 0.1f * r1;
    EXPECT_FLOAT_EQ(Anim().BlinkLength, length);
    EXPECT_FLOAT_EQ(Anim().BlinkLeft, length - 0.02f);
    // The wait until the next blink lies between the blink's own length and 8 s. Unlike BlinkLeft,
    // it is not shortened by this first step.
    EXPECT_FLOAT_EQ(Anim().BlinkNext, length + r2 * (8.0f - length));
    // The lids are set from the time left before the step is taken off, so the first frame shows
    // sin(0) = 0 and each frame lags by one step. With a length of 0.15, the second frame gives
    // sin(0.02 / 0.15 x pi), about 0.41.
    EXPECT_NEAR(Morph(0), 0.0f, 1e-6f);
    Anim().Update(0.02f);
    const float c = std::sin((1.0f - (length - 0.02f) / length) * kPi);
    EXPECT_NEAR(Morph(0), c, 1e-5f);
    EXPECT_NEAR(Morph(1), c, 1e-5f);
}

TEST_F(PlayerAnimTest, TheAimWeightClosesItsGapAtEightOrThreePerSecond) {
    Make();
    struct Case {
        // The step is the gap times rate times dt, with 8 for rising and 3 for falling: 0.4 + 0.6
        // x 0.4 = 0.64, and 0.64 x (1 - 0.3) = 0.448. A share of 1 or more lands on the target:
        // 0.5 s gives 4 and 0.4 s gives 1.2, without overshoot.
        float from, target, dt, want;
    } cases[] = {
        {0.0f, 1.0f, 0.05f, 0.4f},  {0.4f, 1.0f, 0.05f, 0.64f}, {0.64f, 0.0f, 0.1f, 0.448f},
        {0.0f, 1.0f, 0.125f, 1.0f}, {0.3f, 1.0f, 0.5f, 1.0f},   {0.8f, 0.0f, 0.4f, 0.0f},
        {0.5f, 0.5f, 0.1f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Anim().AimWeight = c.from;
        Anim().AimWeightTarget = c.target;
        Anim().Update(c.dt);
        EXPECT_NEAR(Anim().AimWeight, c.want, 1e-5f);
    }
}

TEST_F(PlayerAnimTest, AtFullWeightTheTwistNodeLooksAlongTheFacing) {
    Make();
    Push(kBody, 0.0f, ZVBHV_ANM_PUSH_LOOP);
    struct Case {
        float facing, camera, objectYaw;
        bool free;
    } cases[] = {{0.3f, 0.2f, 0.0f, false}, {0.3f, 0.2f, 0.0f, true}, {4.0f, -1.0f, 0.7f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facing + c.camera + c.objectYaw);
        mthX_BuildUnit(&data_->XForm);
        // The object's own yaw and place must not show in the result: the node's world rotation
        // depends on the facing and the camera alone.
        mthCpuMat43_ComputeRotateZ(&data_->XForm.Ref, c.objectYaw);
        data_->XForm.Ref.m[3][0] = 5.0f;
        p_->XYAngle = c.facing;
        p_->Camera.XYAngle = c.camera;
        p_->StatusFlags = c.free ? PLR_STATUS_FREEMODE : 0u;
        Anim().AimWeightTarget = 1.0f;
        // 0.2 s at 8 per second is a share of 1.6, so one update reaches full weight.
        Anim().Update(0.2f);
        ASSERT_EQ(Anim().AimWeight, 1.0f);
        EXPECT_EQ(data_->MatricesDirty, 1u);
        sMTHMATRIX43 m;
        ASSERT_TRUE(data_->GetNodeWorldMatrix(kFigureSpineId, &m));
        // Outside free mode the facing is relative to the camera, so the camera's yaw is added; in
        // free mode it already stands for the world. The first two cases differ by just this 0.2.
        const float f = c.facing + (c.free ? 0.0f : c.camera) + 0.541052f;
        const MTH_VECTOR3 d{std::sin(f), -std::cos(f), 0};
        const MTH_VECTOR3 v{-d.y, d.x, 0}; // up x d
        // Rows of the node's world matrix: its x axis points up, its y axis against the facing,
        // and its z axis against up x facing.
        const float want[3][3] = {{0, 0, 1}, {-d.x, -d.y, -d.z}, {-v.x, -v.y, -v.z}};
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(m.m[r][k], want[r][k], 1e-3f) << r << "," << k;
            }
        }
    }
    // A weight that has fallen to nothing leaves the stacks' rotation.
    Anim().AimWeight = 0.0f;
    Anim().AimWeightTarget = 0.0f;
    Anim().Update(0.01f);
    EXPECT_LT(apart(Node(kFigureSpineId).Rotation, kRest), 1e-6f);
}

TEST_F(PlayerAnimTest, EventsChangeOnlyInsideTheAnimationAndAgainAfterAPushOrAWrap) {
    Make();
    // 7 is neither on nor off, so it shows whether the call wrote anything.
    uint8_t state = 7;
    EXPECT_EQ(Anim().EventChanged(kEvent, &state, ZVBHV_PLR_ANM_STACK_BODY), 0);
    EXPECT_EQ(state, 7); // empty stack: nothing written
    Push(kEvents, 0.0f, ZVBHV_ANM_PUSH_LOOP);
    // At t = 0 nothing changes, whatever the state remembered.
    Anim().Stacks[0].EventStates[kEvent] = 1;
    EXPECT_EQ(Anim().EventChanged(kEvent, &state, ZVBHV_PLR_ANM_STACK_BODY), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Anim().Stacks[0].EventStates[kEvent], 1);
    Anim().Stacks[0].EventStates[kEvent] = 0;
    Anim().Update(0.1f);
    EXPECT_EQ(Anim().EventChanged(kEvent, nullptr, ZVBHV_PLR_ANM_STACK_BODY), 0);
    Anim().Update(0.2f);
    // EventState only looks. EventChanged compares with the remembered state and stores the new
    // one, so the first call below reports the change and the repeated call does not.
    EXPECT_EQ(Anim().EventState(kEvent, ZVBHV_PLR_ANM_STACK_BODY), 1);
    EXPECT_EQ(Anim().EventChanged(kEvent, &state, ZVBHV_PLR_ANM_STACK_BODY), 1);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Anim().EventChanged(kEvent, &state, ZVBHV_PLR_ANM_STACK_BODY), 0);
    // A wrap of the newest entry forgets the state: still on, reported again.
    Anim().Update(1.0f);
    // 0.3 + 1.0 wraps to 0.3, where the event is on.
    EXPECT_EQ(Anim().Stacks[0].pNewest->LoopCount, 1u);
    EXPECT_EQ(Anim().EventChanged(kEvent, nullptr, ZVBHV_PLR_ANM_STACK_BODY), 1);
    // So does a push.
    Push(kEvents, 0.2f);
    // The new entry starts at 0, so this is 0.3 again and inside the event.
    Anim().Update(0.3f);
    EXPECT_EQ(Anim().EventChanged(kEvent, nullptr, ZVBHV_PLR_ANM_STACK_BODY), 1);
    Anim().Update(0.6f); // 0.9: off
    EXPECT_EQ(Anim().EventChanged(kEvent, &state, ZVBHV_PLR_ANM_STACK_BODY), 1);
    EXPECT_EQ(state, 0);
    // At the end (t = 1) nothing changes, whatever the state.
    Anim().Update(0.5f);
    // The clip does not loop: 0.9 + 0.5 stops at its end of 1. The remembered state is forced to
    // differ from the event's, so only the end rule can give 0.
    Anim().Stacks[0].EventStates[kEvent] = 1;
    EXPECT_EQ(Anim().EventChanged(kEvent, nullptr, ZVBHV_PLR_ANM_STACK_BODY), 0);
    // The overlay stack has its own states.
    EXPECT_EQ(Anim().EventChanged(kEvent, nullptr, ZVBHV_PLR_ANM_STACK_OVERLAY), 0);
}

TEST_F(PlayerAnimTest, BoxesComeFromThePackageAndAMissingOneIsTraced) {
    Make();
    // The nines must be overwritten in both calls, with the clip's box or with zeros for an
    // unknown id.
    MTH_VECTOR3 min{9, 9, 9}, max{9, 9, 9};
    TraceRecorder trace;
    Anim().GetMinMax(int(kBody), &min, &max, package_->get(), ZVBHV_PLR_ANM_STACK_BODY);
    EXPECT_FLOAT_EQ(min.y, -2.0f);
    EXPECT_FLOAT_EQ(max.z, 18.0f);
    EXPECT_TRUE(trace.lines().empty());
    Anim().GetMinMax(999, &min, &max, package_->get(), ZVBHV_PLR_ANM_STACK_CUSTOM);
    EXPECT_EQ(trace.count("\"Missing box data!!\""), 1);
    EXPECT_EQ(trace.count("ERROR from"), 1);
    for (float v : {min.x, min.y, min.z, max.x, max.y, max.z}) {
        EXPECT_EQ(v, 0.0f);
    }
}

TEST_F(PlayerAnimTest, InDodgeModeTheAnimationRunsAtTheDodgeSpeed) {
    Make();
    sZVBHVPLRANMANIM_DATA* e = Push(kBody, 0.0f, ZVBHV_ANM_PUSH_LOOP);
    p_->GetSettings().SetFloat(PLRSET_DODGE_SPEED, 0.5f);
    p_->ControlFlags |= PLR_CONTROL_DODGE;
    Anim().Update(0.2f);
    // 0.2 s at half speed is 0.1. With the mode off the next 0.2 s count in full, giving 0.3.
    EXPECT_FLOAT_EQ(e->Time, 0.1f);
    p_->ControlFlags &= ~PLR_CONTROL_DODGE;
    Anim().Update(0.2f);
    EXPECT_FLOAT_EQ(e->Time, 0.3f);
}

// The dodge speed is a level script word: one that is not a number scales nothing, so the
// animations (and the footsteps and blinks they drive) go on.
TEST_F(PlayerAnimTest, ANonFiniteDodgeSpeedLeavesTheAnimationTime) {
    Make();
    sZVBHVPLRANMANIM_DATA* e = Push(kBody, 0.0f, ZVBHV_ANM_PUSH_LOOP);
    p_->ControlFlags |= PLR_CONTROL_DODGE;
    TraceRecorder trace;
    p_->GetSettings().SetFloat(PLRSET_DODGE_SPEED, std::nanf(""));
    Anim().Update(0.2f);
    EXPECT_FLOAT_EQ(e->Time, 0.2f);
    p_->GetSettings().SetFloat(PLRSET_DODGE_SPEED, 0.5f);
    Anim().Update(0.2f);
    // The valid word takes effect at once: 0.2 + 0.2 x 0.5.
    EXPECT_FLOAT_EQ(e->Time, 0.3f);
    EXPECT_EQ(trace.count("dodge speed nan refused"), 1);
}

TEST_F(PlayerAnimTest, NodesPastTheMaskAreDrivenByNoStack) {
    // Recording starts before Make because the message comes while the animation is created.
    TraceRecorder trace;
    Make(100);
    EXPECT_EQ(trace.count("those past 92 are not animated"), 1);
    Push(kBody, 0.0f);
    Anim().Update(0.1f);
    EXPECT_LT(apart(Node(kThighL).Rotation, Decoded(0.3f)), 1e-4f);
    for (uint32_t id : kSpareUpperIds) {
        SCOPED_TRACE(id);
        // Makes sure that the spare nodes really lie past the mask; otherwise the checks below
        // would prove nothing.
        EXPECT_GE(delmorScene_GetNodeFromId(rig_.scene(), id), ZVBHV_PLR_ANM_MASK_NODES);
        EXPECT_LT(apart(Node(id).Rotation, kRest), 1e-6f);
        EXPECT_FALSE(Node(id).Flags & DELMOR_XFORM_ANIMATED);
    }
}

TEST_F(PlayerAnimTest, WithoutAnimationSystemsTheModelKeepsItsRestPose) {
    // A pool too small for an animation system stands in for the engine's while Make runs, so
    // creation fails for lack of memory. The engine's own pool goes back right after, before
    // anything else allocates.
    sMEMX tiny{};
    memxInitialize(&tiny, hostMainMemory() + 12 * 1024 * 1024, 256, 16);
    sMEMX* engine = qenEN_GetCurrent()->pMemx;
    qenEN_GetCurrent()->pMemx = &tiny;
    TraceRecorder trace;
    Make();
    qenEN_GetCurrent()->pMemx = engine;
    EXPECT_EQ(trace.count("no animation system"), 1);
    EXPECT_EQ(Anim().Stacks[0].pSystem, nullptr);
    // A push without a system returns null for both stacks, so callers must check the entry before
    // using it.
    EXPECT_EQ(Push(kBody, 0.0f), nullptr);
    EXPECT_EQ(Push(kOverlay, 0.2f, 0x10000), nullptr);
    Anim().Update(0.1f);
    EXPECT_LT(apart(Node(kThighL).Rotation, kRest), 1e-6f);
    memxRelease(&tiny);
}

} // namespace
