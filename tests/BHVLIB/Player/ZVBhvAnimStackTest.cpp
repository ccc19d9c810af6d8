// The animation stack: pushes, blend-outs, recycling, loops, fades, and the blending of its
// entries onto a model's nodes.

#include <gtest/gtest.h>

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <cmath>
#include <functional>
#include <memory>

#include "BHVLIB/Player/ZVBhv_AnimStack.h"
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "Host/Memory/HostMemory.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"

using namespace anmbuild;

namespace {

// These ids name the nodes in the rig and the tracks in every clip, which is how a track finds its
// node. They are ids, not indices: the arm is node 0x20 but sits at index 1 of the transforms.
constexpr uint32_t kRoot = 0x10, kArm = 0x20;
constexpr MTH_VECTOR3 kZ{0, 0, 1};
// An entry keeps its animation id in the same word as its state flags (IdFlags), so the ids here
// are small numbers that leave the flag bits alone.
constexpr uint32_t kPoseA = 1, kPoseB = 2, kShort = 4;

// One pose held for the whole clip: the arm turned about z.
Clip Pose(uint32_t id, float angle, uint32_t frames, float rate) {
    // Frames are fence posts, so a clip lasts (frames - 1) / rate seconds: 11 frames at 10 give 1
    // s, 2 at 20 give 0.05 s. Each track has a single key, so the pose is the same at whatever
    // time it is sampled; a change in the arm therefore comes from the blend weight and not from
    // the entry's time.
    Clip c;
    c.id = id;
    c.frames = frames;
    c.rate = rate;
    c.tracks = {{kRoot, {0, 0, 0}, {{0, 0, 0, 1}}}, {kArm, {0, 0, 2}, {turn(kZ, angle)}}};
    return c;
}

// The rotation the keyframe codec gives for an angle about z.
sMTHQUAT Decoded(float angle) {
    // Running the expected angle through the same packing as the clips puts the codec's rounding
    // on both sides of a comparison, so the tight tolerances below measure only the blending.
    return DecompQuaternion(rotationWord(turn(kZ, angle)));
}

// Members are public: the table of cases drives them.
class AnimStackTest : public ::testing::Test {
public:
    void SetUp() override {
        // The pool comes first because the package and the stack are both handed it.
        memxInitialize(&pool_, hostMainMemory(), 2 * 1024 * 1024, 16);
        rig_.node(kRoot, -1, {0, 0, 0});
        // Its parent is index 0, the root. Being added second makes it transform 1, the one Arm()
        // reads.
        rig_.node(kArm, 0, {0, 0, 2});
        rig_.model(0x90, 0);
        rig_.finish();
        rig_.bindTo(&mesh_);
        // A and B last 1 s; the short one 0.05 s.
        package_ = std::make_unique<LoadedAnimPackage>(
            clipPackage({Pose(kPoseA, 0.4f, 11, 10), Pose(kPoseB, -0.6f, 11, 10),
                         Pose(kShort, 0.2f, 2, 20)}),
            &pool_);
        ASSERT_NE(package_->get(), nullptr);
        stack_.Create(&mesh_, package_->get(), &pool_);
        ASSERT_NE(stack_.pSystem, nullptr);
    }
    void TearDown() override {
        // The stack goes while its package and pool still exist. The package is reset by hand
        // because, as a member, it would otherwise outlive TearDown and be destroyed after its
        // pool had been released.
        stack_.Destroy();
        package_.reset();
        memxRelease(&pool_);
    }
    sZVBHVPLRANMANIM_DATA* Push(uint32_t id, float blendIn, uint32_t flags = 0,
                                float duration = -1.0f, float fade = 0.0f) {
        // The default duration of -1 asks for the clip's own length, unlike 0, which is taken as a
        // real, very short duration. The null package leaves the stack on the one given to Create.
        return stack_.PushAnimStack(id, blendIn, flags, duration, 0, 1, -1, -1, fade, nullptr);
    }
    const sMTHQUAT& Arm() const { return rig_.xforms[1].Rotation; }
    int Count() const {
        int n = 0;
        // Follows only the pNewer links from the oldest end, so a count also shows that this chain
        // is whole after entries are removed or recycled.
        for (const sZVBHVPLRANMANIM_DATA* e = stack_.pOldest; e; e = e->pNewer) {
            ++n;
        }
        return n;
    }

    sMEMX pool_{};
    DelMorRig rig_;
    struct QEN_OBJECT_DELMORMESH mesh_ {};
    std::unique_ptr<LoadedAnimPackage> package_;
    ZVBhv_AnimStack stack_;
};

TEST_F(AnimStackTest, PushesBlendOutsLoopsAndFades) {
    struct Case {
        const char* name;
        std::function<void(AnimStackTest&)> run;
    };
    const Case cases[] = {
        {"a push without blend-in empties the stack and is applied outright",
         [](AnimStackTest& t) {
             t.Push(kPoseA, 0.2f);
             t.Push(kPoseB, 0.2f);
             sZVBHVPLRANMANIM_DATA* e = t.Push(kPoseA, 0.0f);
             EXPECT_EQ(t.Count(), 1);
             EXPECT_EQ(t.stack_.pOldest, e);
             // The second argument chooses the kind of stack: 0 for a body stack, whose oldest
             // entry is applied outright, 1 for an overlay. After only 0.01 s the arm is already
             // fully at pose A, so no blend weight is involved.
             t.stack_.UpdateAnimStack(0.01f, 0, 0);
             EXPECT_LT(apart(t.Arm(), Decoded(0.4f)), 1e-4f);
         }},
        {"an animation no longer than its blend-in plays 0.8 s, blending in over half",
         [](AnimStackTest& t) {
             // The clip's 0.05 s is not longer than the 0.2 s blend-in, so both values are
             // replaced: 0.8 s to play, half of it to blend in.
             sZVBHVPLRANMANIM_DATA* e = t.Push(kShort, 0.2f);
             EXPECT_FLOAT_EQ(e->Duration, 0.8f);
             EXPECT_FLOAT_EQ(e->BlendIn, 0.4f);
             // A given duration just above the blend-in is kept; at 0.08 it is halved.
             e = t.Push(kPoseA, 0.1f, 0, 0.12f);
             EXPECT_FLOAT_EQ(e->Duration, 0.12f);
             EXPECT_FLOAT_EQ(e->BlendIn, 0.1f);
             e = t.Push(kPoseA, 0.1f, 0, 0.08f);
             EXPECT_FLOAT_EQ(e->Duration, 0.08f);
             EXPECT_FLOAT_EQ(e->BlendIn, 0.04f);
         }},
        {"six pushes recycle the first entry",
         [](AnimStackTest& t) {
             sZVBHVPLRANMANIM_DATA* first = t.Push(kPoseA, 0.2f);
             // With the first push this makes five entries, the most the stack holds. The sixth
             // push reuses the oldest one's storage, so a pointer kept from an earlier push can
             // come to describe a different animation.
             for (int i = 0; i < 4; ++i) {
                 t.Push(kPoseB, 0.2f);
             }
             EXPECT_EQ(t.Count(), 5);
             EXPECT_EQ(t.Push(kPoseA, 0.2f), first);
             EXPECT_EQ(t.Count(), 5);
             EXPECT_EQ(t.stack_.pNewest, first);
             EXPECT_NE(t.stack_.pOldest, first);
         }},
        {"push flag 0x4000 with the id on top does nothing, not even to the event states",
         [](AnimStackTest& t) {
             sZVBHVPLRANMANIM_DATA* e = t.Push(kPoseA, 0.2f);
             // A marker: a push that goes through clears the event states, so its survival shows
             // that the refused push returned before touching anything.
             t.stack_.EventStates[7] = 1;
             EXPECT_EQ(t.Push(kPoseA, 0.2f, ZVBHV_ANM_PUSH_ONCE), nullptr);
             EXPECT_EQ(t.stack_.EventStates[7], 1);
             EXPECT_EQ(t.stack_.pNewest, e);
             EXPECT_FALSE(e->IdFlags & ZVBHV_ANM_BLENDOUT);
             EXPECT_NE(t.Push(kPoseB, 0.2f, ZVBHV_ANM_PUSH_ONCE), nullptr);
             EXPECT_EQ(t.stack_.EventStates[7], 0);
         }},
        {"a non-looping entry stops at its end with one pass; a looping one counts passes",
         [](AnimStackTest& t) {
             sZVBHVPLRANMANIM_DATA* e = t.Push(kPoseA, 0.0f);
             t.stack_.UpdateAnimStack(0.6f, 0, 0);
             EXPECT_FALSE(t.stack_.HasEnded());
             // The sum is 1.2 s, but the time is held at the 1 s end on the frame that reaches it,
             // and that frame counts the pass.
             t.stack_.UpdateAnimStack(0.6f, 0, 0);
             EXPECT_FLOAT_EQ(e->Time, 1.0f);
             EXPECT_EQ(e->LoopCount, 1u);
             EXPECT_TRUE(t.stack_.HasEnded());
             // Past its first end its time goes on (a fade counts from there); no more passes.
             t.stack_.UpdateAnimStack(0.6f, 0, 0);
             EXPECT_FLOAT_EQ(e->Time, 1.6f);
             EXPECT_EQ(e->LoopCount, 1u);
             e = t.Push(kPoseB, 0.0f, ZVBHV_ANM_PUSH_LOOP);
             // Four steps on a 1 s loop: 0.6, then 1.2 wraps to 0.2, then 0.8, then 1.4 wraps to
             // 0.4, which makes two passes. The overshoot is carried over, not dropped.
             for (int i = 0; i < 4; ++i) {
                 t.stack_.UpdateAnimStack(0.6f, 0, 0);
             }
             EXPECT_NEAR(e->Time, 0.4f, 1e-5f);
             EXPECT_EQ(e->LoopCount, 2u);
             EXPECT_EQ(t.stack_.PlayingId(), int(kPoseB));
         }},
        {"an older entry whose blend-out ran out stays while the newer one blends in",
         [](AnimStackTest& t) {
             sZVBHVPLRANMANIM_DATA* a = t.Push(kPoseA, 0.0f);
             // The newcomer's blend-in time becomes the older entry's blend-out time, and the
             // older entry is frozen in the pose it had reached.
             sZVBHVPLRANMANIM_DATA* b = t.Push(kPoseB, 0.6f);
             EXPECT_EQ(a->IdFlags & (ZVBHV_ANM_BLENDOUT | ZVBHV_ANM_FROZEN),
                       ZVBHV_ANM_BLENDOUT | ZVBHV_ANM_FROZEN);
             EXPECT_FLOAT_EQ(a->BlendOutLeft, 0.6f);
             a->BlendOutLeft = 0.1f; // runs out first
             t.stack_.UpdateAnimStack(0.2f, 0, 0);
             // The blend-in is tested before the step is added to it, so the entry leaves one
             // update after the blend completes: b has 0.7 of 0.6 s after the third update, and
             // the fourth removes a. Were a to leave when its own time ran out, b would become the
             // oldest, be applied outright and make the pose jump.
             t.stack_.UpdateAnimStack(0.3f, 0, 0);
             EXPECT_EQ(t.stack_.pOldest, a);
             t.stack_.UpdateAnimStack(0.2f, 0, 0); // b: 0.5 of 0.6 at the test
             EXPECT_EQ(t.stack_.pOldest, a);
             t.stack_.UpdateAnimStack(0.01f, 0, 0);
             EXPECT_EQ(t.stack_.pOldest, b);
             EXPECT_EQ(t.Count(), 1);
         }},
        {"an older entry already blending out faster is left to it",
         [](AnimStackTest& t) {
             sZVBHVPLRANMANIM_DATA* a = t.Push(kPoseA, 0.0f, ZVBHV_ANM_PUSH_LOOP);
             t.Push(kPoseB, 0.1f);
             EXPECT_FALSE(a->IdFlags & ZVBHV_ANM_LOOP);
             // The smaller of the two times wins: the first entry keeps its 0.1 s, while the
             // middle one, not yet blending out, takes the new 0.5 s.
             t.Push(kPoseA, 0.5f);
             EXPECT_FLOAT_EQ(a->BlendOutLeft, 0.1f);
             EXPECT_FLOAT_EQ(t.stack_.pNewest->pOlder->BlendOutLeft, 0.5f);
         }},
        {"SetBlendDestroyDuration fades an overlay stack out and then empties it",
         [](AnimStackTest& t) {
             t.Push(kPoseA, 0.1f, ZVBHV_ANM_PUSH_LOOP);
             t.Push(kPoseB, 0.1f, ZVBHV_ANM_PUSH_KEEP | ZVBHV_ANM_PUSH_LOOP);
             t.stack_.UpdateAnimStack(0.2f, 1, 0);
             t.stack_.SetBlendDestroyDuration(0.5f);
             // The fade runs 0.2, 0.4, 0.6 against 0.5 s, so the third update empties the whole
             // stack, looping entries included. Until then HasEnded stays false, and an empty
             // stack counts as ended.
             t.stack_.UpdateAnimStack(0.2f, 1, 0);
             t.stack_.UpdateAnimStack(0.2f, 1, 0);
             EXPECT_EQ(t.Count(), 2);
             EXPECT_FALSE(t.stack_.HasEnded()); // fading
             EXPECT_FLOAT_EQ(t.stack_.pNewest->FadeElapsed, 0.4f);
             t.stack_.UpdateAnimStack(0.2f, 1, 0);
             EXPECT_TRUE(t.stack_.IsEmpty());
             EXPECT_EQ(t.stack_.PlayingId(), -1);
             EXPECT_TRUE(t.stack_.HasEnded());
         }},
        {"push flag 0x8000 leaves the older entries as they are",
         [](AnimStackTest& t) {
             sZVBHVPLRANMANIM_DATA* a = t.Push(kPoseA, 0.0f, ZVBHV_ANM_PUSH_LOOP);
             t.Push(kPoseB, 0.3f, ZVBHV_ANM_PUSH_KEEP);
             // Compared as a whole word, so neither the blend-out nor the frozen bit may have been
             // added, and the loop bit must still be there.
             EXPECT_EQ(a->IdFlags, kPoseA | ZVBHV_ANM_LOOP);
             EXPECT_EQ(t.Count(), 2);
         }},
        {"the oldest entry of a body stack neither fades nor counts its fade",
         [](AnimStackTest& t) {
             sZVBHVPLRANMANIM_DATA* a = t.Push(kPoseA, 0.0f, 0, -1.0f, 0.3f);
             // A fade is now asked for in both ways, by the push and by this call, and the 1 s
             // step is longer than either, yet the entry stays: a body stack needs its oldest
             // entry as the base of the pose.
             t.stack_.SetBlendDestroyDuration(0.3f);
             t.stack_.UpdateAnimStack(1.0f, 0, 0);
             EXPECT_EQ(t.stack_.pOldest, a);
             EXPECT_EQ(a->FadeElapsed, 0.0f);
         }},
        {"a negative blend-in counts as none: a duration of 0 plays 0.8 s",
         [](AnimStackTest& t) {
             // Had -1 been kept as the blend-in, a duration of 0 would count as longer than it and
             // be accepted as it is. Raised to 0, the two are equal and the short-duration rule
             // applies.
             sZVBHVPLRANMANIM_DATA* e = t.Push(kPoseA, -1.0f, 0, 0.0f);
             EXPECT_FLOAT_EQ(e->Duration, 0.8f);
             EXPECT_FLOAT_EQ(e->BlendIn, 0.4f);
             t.stack_.UpdateAnimStack(0.5f, 0, 0);
             EXPECT_FLOAT_EQ(e->Time, 0.5f);
             EXPECT_EQ(e->LoopCount, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty stack on the same system. The rig's pose is not put back,
        // so a case that reads the arm must first set it through an update.
        stack_.Reset(stack_.pSystem);
        c.run(*this);
    }
}

TEST_F(AnimStackTest, APushKeepsItsValuesAndClearsTheEventStates) {
    stack_.EventStates[3423] = 1;
    // Almost every argument has a value of its own, so two of them swapped on the way into the
    // entry would show up below.
    sZVBHVPLRANMANIM_DATA* e =
        stack_.PushAnimStack(kPoseB, 0.25f, ZVBHV_ANM_PUSH_FROZEN | ZVBHV_ANM_PUSH_LOOP, 0.7f, 0.5f,
                             1.5f, 2.0f, 3.0f, 0.2f, package_->get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->IdFlags, kPoseB | ZVBHV_ANM_LOOP | ZVBHV_ANM_FROZEN);
    // The speed starts at 1 even though the range given here is 2 to 3; the push only stores the
    // limits.
    EXPECT_EQ(e->Speed, 1.0f);
    EXPECT_EQ(e->RateMin, 0.5f);
    EXPECT_EQ(e->RateMax, 1.5f);
    EXPECT_EQ(e->SpeedMin, 2.0f);
    EXPECT_EQ(e->SpeedMax, 3.0f);
    EXPECT_EQ(e->FadeTime, 0.2f);
    EXPECT_EQ(e->pPackage, package_->get());
    EXPECT_EQ(stack_.EventStates[3423], 0);
    // Frozen: its time stands; its blend-in goes on. The states may change the speed.
    stack_.UpdateAnimStack(0.1f, 0, 0);
    EXPECT_EQ(e->Time, 0.0f);
    EXPECT_FLOAT_EQ(e->BlendInElapsed, 0.1f);
    e->IdFlags &= ~ZVBHV_ANM_FROZEN;
    // Speed scales the entry's time: a 0.1 s step moves it by 0.2 s.
    e->Speed = 2.0f;
    stack_.UpdateAnimStack(0.1f, 0, 0);
    EXPECT_FLOAT_EQ(e->Time, 0.2f);
    EXPECT_EQ(ZVBhv_AnimStack::GetFlags(e), 1u);
    e->IdFlags &= ~ZVBHV_ANM_LOOP;
    e->BlendIn = 0.0f;
    EXPECT_EQ(ZVBhv_AnimStack::GetFlags(e), 4u | 0x10000u);
}

// A duration that is not a number (a script's, or a turn's time) would never end: it takes
// the short-duration rule, and the entry ends as any other.
TEST_F(AnimStackTest, ANonFiniteDurationTakesTheShortDurationRule) {
    // Any ordered comparison with a NaN is false, so neither a "too short" test nor a "past the
    // end" test written the plain way would catch it. Both blend-ins must lead to the same
    // replacement values.
    for (float blendIn : {0.0f, 0.2f}) {
        SCOPED_TRACE(blendIn);
        stack_.Reset(stack_.pSystem);
        sZVBHVPLRANMANIM_DATA* e = Push(kPoseA, blendIn, 0, std::nanf(""));
        ASSERT_NE(e, nullptr);
        EXPECT_FLOAT_EQ(e->Duration, 0.8f);
        EXPECT_FLOAT_EQ(e->BlendIn, 0.4f);
        // Nine steps make 0.9 s, clear of the 0.8 s end; eight would leave the result to rounding.
        for (int i = 0; i < 9; ++i) {
            stack_.UpdateAnimStack(0.1f, 0, 0);
        }
        EXPECT_TRUE(stack_.HasEnded());
    }
}

// The remembered event states belong to the newest entry: an older entry's wrap keeps them,
// the newest's clears them.
TEST_F(AnimStackTest, OnlyTheNewestEntrysWrapClearsTheEventStates) {
    Push(kPoseA, 0.0f, ZVBHV_ANM_PUSH_LOOP, 0.3f);
    sZVBHVPLRANMANIM_DATA* top =
        Push(kPoseB, 0.1f, ZVBHV_ANM_PUSH_LOOP | ZVBHV_ANM_PUSH_KEEP, 1.0f);
    ASSERT_EQ(Count(), 2);
    // Set after both pushes, since each push clears the states.
    stack_.EventStates[5] = 1;
    stack_.UpdateAnimStack(0.35f, 0, 0);
    EXPECT_EQ(stack_.pOldest->LoopCount, 1u);
    EXPECT_EQ(stack_.EventStates[5], 1);
    // The newest entry goes from 0.35 to 1.05 s and wraps at 1 s. In the update before, only the
    // older one, 0.3 s long, had wrapped.
    stack_.UpdateAnimStack(0.7f, 0, 0);
    EXPECT_EQ(top->LoopCount, 1u);
    EXPECT_EQ(stack_.EventStates[5], 0);
}

// A blended entry that does not loop starts its fade only once past its end: the frame that
// brings it to its end holds it there at full weight; the stack empties when the fade is done.
TEST_F(AnimStackTest, ABlendedEntryFadesOnlyOncePastItsEnd) {
    Push(kPoseA, 0.0f, ZVBHV_ANM_PUSH_LOOP);
    sZVBHVPLRANMANIM_DATA* top = Push(kPoseB, 0.1f, ZVBHV_ANM_PUSH_KEEP, 0.2f, 0.5f);
    stack_.UpdateAnimStack(0.2f, 0, 0);
    // Exact equality holds because the time is set to the duration at the end, not summed up to
    // it.
    EXPECT_EQ(top->Time, top->Duration);
    EXPECT_EQ(top->LoopCount, 1u);
    EXPECT_EQ(top->FadeElapsed, 0.0f);
    stack_.UpdateAnimStack(0.25f, 0, 0);
    EXPECT_FLOAT_EQ(top->FadeElapsed, 0.25f);
    EXPECT_EQ(Count(), 2);
    // The fade reaches 0.55 of 0.5 s, and the looping entry beneath goes too: the end of the
    // newest entry's fade empties the stack, not just that entry.
    stack_.UpdateAnimStack(0.3f, 0, 0);
    EXPECT_EQ(Count(), 0);
}

TEST_F(AnimStackTest, NewerEntriesBlendOnTheOlderWithTheirBlendInWeight) {
    Push(kPoseA, 0.0f);
    stack_.UpdateAnimStack(0.01f, 0, 0);
    ASSERT_LT(apart(Arm(), Decoded(0.4f)), 1e-4f);
    Push(kPoseB, 0.4f);
    const sMTHQUAT a = Decoded(0.4f), b = Decoded(-0.6f);
    // Steps of 0.1 s in a 0.4 s blend-in give these weights. The expected value always starts from
    // pose A, since the older entry is applied again on each update; blending onto the previous
    // frame's result would compound the weights.
    for (float w : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(w);
        stack_.UpdateAnimStack(0.1f, 0, 0);
        sMTHQUAT want;
        mthQ_Slerp(&want, w, 0, &a, &b);
        EXPECT_LT(apart(Arm(), want), 1e-3f);
    }
    // The weight reaches 1 here, but the older entry is still present, since the removal test saw
    // only 0.3 s of the blend-in.
    stack_.UpdateAnimStack(0.1f, 0, 0);
    EXPECT_LT(apart(Arm(), b), 1e-3f);
    // The older entry has left: the newer is applied outright.
    stack_.UpdateAnimStack(0.01f, 0, 0);
    EXPECT_EQ(Count(), 1);
    EXPECT_LT(apart(Arm(), b), 1e-4f);
}

TEST_F(AnimStackTest, AnOverlayStackBlendsEvenItsOldestEntryOverThePoseItFinds) {
    Push(kPoseA, 0.5f);
    // Stands in for the pose another stack has left on the model. The entry has had 0.1 of its 0.5
    // s, so the arm must be a fifth of the way from here to pose A; a body stack would show pose A
    // in full.
    rig_.xforms[1].Rotation = {0, 0, 0, 1};
    stack_.UpdateAnimStack(0.1f, 1, 0);
    sMTHQUAT want;
    const sMTHQUAT rest{0, 0, 0, 1}, a = Decoded(0.4f);
    mthQ_Slerp(&want, 0.2f, 0, &rest, &a);
    EXPECT_LT(apart(Arm(), want), 1e-3f);
}

TEST(AnimStack, WithoutASystemPushesGiveNullAndUpdatesDoNothing) {
    sMEMX tiny{};
    // With a mesh and a package supplied, the 64-byte pool is what makes Create fail: the stack's
    // system does not fit in it, and pSystem stays null.
    memxInitialize(&tiny, hostMainMemory(), 64, 16);
    DelMorRig rig;
    rig.node(kRoot, -1, {0, 0, 0});
    rig.finish();
    struct QEN_OBJECT_DELMORMESH mesh {};
    rig.bindTo(&mesh);
    sGDBMBA package{};
    ZVBhv_AnimStack s;
    s.Create(&mesh, &package, &tiny);
    EXPECT_EQ(s.pSystem, nullptr);
    EXPECT_EQ(s.PushAnimStack(kPoseA, 0.0f, 0, 1.0f, 0, 0, 0, 0, 0, nullptr), nullptr);
    s.UpdateAnimStack(0.1f, 0, 0);
    EXPECT_TRUE(s.IsEmpty());
    s.Destroy();
    // Without a mesh the stack keeps no package either.
    s.Create(nullptr, &package, &tiny);
    EXPECT_EQ(s.pPackage, nullptr);
    memxRelease(&tiny);
}

} // namespace
