// The grappling rope thrown to an anchor overhead: the throw along its random curve with the
// smoke trail, the straightening, the pull, the grip on the hands, the swing, climbing, sliding,
// letting go, and the requests it refuses.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "BHVLIB/Player/ZVBhv_PlayerState_RopeCeiling.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/Qen/Qen_GL.h"
#include "support/ParticleProbe.h"
#include "support/RandomState.h"
#include "support/RopeBodyFake.h"
#include "support/TraceRecorder.h"

namespace {

using Sub = ZVBHV_PLR_ROPECEILING_STATE;

// A room 150 high over a floor of 200 by 200; the anchor hangs 10 below the ceiling.
constexpr float kCeiling = 150.0f;
constexpr MTH_VECTOR3 kAnchor{0, 0, 140};
// Where the figure's nodes are, from its feet, unturned.
constexpr MTH_VECTOR3 kHand4{2, 0, 16}, kHand3{-2, 0, 15}, kNode2{0, 0, 13}, kNode1{0, 0, 10};
// Segment 0 is the one nearest the thrown tip and segment 11 the one at the hand while the rope is
// thrown. The same number serves as the default body size and as the segment count in the
// settings, so a test that wants them to differ must change one of them.
constexpr int kSegments = 12;
// Grip animations: each names the events that are on throughout.
constexpr uint32_t kGripNone = 901, kGrip200 = 902, kGrip201 = 903, kGripBoth = 904, kGrip1 = 905,
                   kGrip1Both = 906;

MTH_VECTOR3 Add(MTH_VECTOR3 a, MTH_VECTOR3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
MTH_VECTOR3 Sub3(MTH_VECTOR3 a, MTH_VECTOR3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
MTH_VECTOR3 Scale(MTH_VECTOR3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
float Len(MTH_VECTOR3 a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

// The cubic curve written out, apart from the library's evaluation.
MTH_VECTOR3 Bezier(const MTH_VECTOR3 (&p)[4], float t) {
    // The four weights sum to 1, so t = 0 gives p[0] and t = 1 gives p[3] exactly. The expected
    // values of the throw rest on both ends.
    const float u = 1.0f - t;
    return Add(Add(Scale(p[0], u * u * u), Scale(p[1], 3 * u * u * t)),
               Add(Scale(p[2], 3 * u * t * t), Scale(p[3], t * t * t)));
}

// The rope body's object: where it was last moved to.
sQENVTABLE gRopeTable;
// Written by LogRopeMove, which has no access to the fixture and so needs file scope.
MTH_VECTOR3 gRopeMovedTo;
// Ready sets this back to 0, so a test counts the moves made since its own set-up.
int gRopeMoves = 0;
// Takes the place of the object's SetPosition entry. It records the call and does not move the
// object, so the object's own transform tells a test nothing about the rope.
void LogRopeMove(sQENOBJECT*, MTH_VECTOR3* at) {
    gRopeMovedTo = *at;
    ++gRopeMoves;
}

// Both arguments are copied first, so each is evaluated once even when it is a call. An eps of 0
// asks for exact equality. A braced vector must be wrapped as MTH_VECTOR3({x, y, z}), because the
// preprocessor would split bare braces at their commas.
#define EXPECT_NEAR3(v, w, eps)                                                                    \
    do {                                                                                           \
        const MTH_VECTOR3 a_ = (v), b_ = (w);                                                      \
        EXPECT_NEAR(a_.x, b_.x, eps);                                                              \
        EXPECT_NEAR(a_.y, b_.y, eps);                                                              \
        EXPECT_NEAR(a_.z, b_.z, eps);                                                              \
    } while (0)

// Sets up a player, a lent rope body and the targeting record, and then drives the rope state by
// hand. A test calls Ready first, since the other helpers use the player it makes; then Enter for
// the whole course from the throw on, or IntoTheHang to skip to the swing. Tick runs single steps,
// and Hanging chooses which animation and node list the next step finds.
class RopeCeilingTest : public PlayerStatesTest {
protected:
    // There are two faces and no walls. Outside 100 units from the middle nothing lies below a
    // point, which the test with the anchor at x = 500 relies on to get a rope with no floor under
    // it.
    void BuildWorld(WorldBuilder& w) override {
        const float floorMin[3] = {-100, -100, 0}, floorMax[3] = {100, 100, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        const float ceilMin[3] = {-100, -100, kCeiling}, ceilMax[3] = {100, 100, kCeiling};
        w.AxisFace(2, kCeiling, +1, ceilMin, ceilMax);
    }
    void SetUp() override {
        PlayerStatesTest::SetUp();
        // Seeded writes the global random seeds, so the state they had is kept here and put back
        // in TearDown. Without that, one test's seeds would carry over into the next.
        saved_ = RandomState::Now();
        std::vector<anmbuild::Clip> clips = anmbuild::playerClips();
        anmbuild::Clip base{};
        // The clip is copied, not referred to, because the vector grows below and a reference into
        // it could dangle after push_back.
        for (const anmbuild::Clip& c : clips) {
            if (c.id == 1) {
                base = c; // 9 frames at 8 a second: one second
            }
        }
        // Each added clip shares the frames and rate of clip 1 and differs in id and events, so
        // each lasts one second. The tests that count ticks or compare half-way times depend on
        // that.
        const auto add = [&](uint32_t id, std::vector<std::pair<float, uint32_t>> events) {
            anmbuild::Clip c = base;
            c.id = id;
            c.events = std::move(events);
            clips.push_back(c);
        };
        // The clip the player shows on entry, during the throw.
        add(99, {});
        // 161 and 162 are the two ways of hanging still: 161 carries event 1 and 162 none. The
        // tests tell from them whether the next climb or slide starts at its beginning or half way
        // through.
        add(161, {{0, 1}});
        add(162, {});
        // The climb and the slow slide: hand 4 grips over frames 0 to 3, hand 3 from frame 4.
        for (uint32_t id : {163u, 164u}) {
            // The second 200 ends at frame 4 what the first began at frame 0, and 201 begins there
            // with no end. At 8 frames a second that is half a second in, the middle of the clip,
            // which is why starting half way through means starting with hand 3.
            add(id, {{0, 200}, {4, 200}, {4, 201}});
        }
        // 165 plays during a fast slide and 166 when that slide ends, so the one-second length of
        // 166 sets how long the landing lasts.
        add(165, {});
        add(166, {});
        add(kGripNone, {});
        add(kGrip200, {{0, 200}});
        add(kGrip201, {{0, 201}});
        add(kGripBoth, {{0, 200}, {0, 201}});
        add(kGrip1, {{0, 1}});
        add(kGrip1Both, {{0, 1}, {0, 200}, {0, 201}});
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage(clips), &pool_);
        ASSERT_NE(package_->get(), nullptr);
    }
    // What outlives a test is put back here: the targeting record, the random seeds and the stick.
    // The rope body was built with the player and goes before the base class takes the player
    // down.
    void TearDown() override {
        sBHLACTIONINFO* r = ZVBhv_GameManager::HUD.GetTargetInfoPtr();
        // The record belongs to the static HUD and would otherwise still name this test's anchor
        // in the next one.
        r->ActionRay.HitPoint = r->ActionRay.HitNormal = {0, 0, 0};
        rope_.reset();
        probe_.reset();
        saved_.Restore();
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
        PlayerStatesTest::TearDown();
    }
    // The state is a member of the player, so the same object serves each entry and its fields
    // keep their values until something writes them. Call this only after Ready has made the
    // player.
    ZVBhv_PlayerState_RopeCeiling& rc() { return p_->StateRopeCeiling; }

    // The player standing unturned at `at` with its nodes in place, a body of `segments` and the
    // targeting's record naming the anchor; the rope request raised.
    void Ready(MTH_VECTOR3 at = {0, 0, 0}, int segments = kSegments) {
        // A test may call Ready once per case. The player and the probe are made the first time
        // and reused, and the lines below bring the rest back to a known start.
        if (!p_) {
            MakeIn();
            probe_.emplace();
        }
        // A state that loads no settings: what the test writes stays written.
        p_->SetState(&idle_, 0);
        // The body of the case before goes first. With segments below 0 none is made in its place,
        // and the player is left without a rope.
        rope_.reset();
        // Starts the particle system afresh, so the smoke a test counts was spawned after this
        // point.
        ParticleSystem.OnStartGame();
        Place(at);
        // Only the state's own ticks run: no move has met anything, and off the floor the
        // player is in the air.
        p_->MotionSolver.flags &=
            ~uint32_t(ZVBHV_PLR_SOLVER_WALL | ZVBHV_PLR_SOLVER_FLOOR | ZVBHV_PLR_SOLVER_CEILING);
        if (at.z > 0.0f) {
            p_->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON);
        } else {
            p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
        }
        // Tests that kill the player come back through here. The condition is reset after the life
        // is written, so the next question is answered from the new value.
        p_->Life.life = p_->Life.lifeMax;
        p_->CondIsDead.Reset();
        for (auto [n, v] : {std::pair{4, kHand4}, {3, kHand3}, {2, kNode2}, {1, kNode1}}) {
            // The rotation is unit and the last row is the offset. Since these are measured from
            // the feet, a node's place in the world is the player's position plus this row, which
            // is how Hand works it out.
            p_->NodeMatrix[n] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {v.x, v.y, v.z}}};
        }
        if (segments >= 0) {
            sQENOBJECT* o = Object(90, kAnchor);
            // The whole table is copied and one entry replaced in the copy, so the object's other
            // calls go where they went before and objects sharing the first table are not touched.
            gRopeTable = *o->pVTable;
            gRopeTable.SetPosition = LogRopeMove;
            o->pVTable = &gRopeTable;
            gRopeMoves = 0;
            // Built after the table is swapped, so a move made through the body from here on
            // reaches LogRopeMove.
            rope_.emplace(p_, o, segments);
        }
        // The settings name 12 segments whatever the size of the body, so in the cases with four
        // or five the two disagree.
        p_->Settings.SetWord(PLRSET_ROPE_SEGMENTS, kSegments);
        // The recorded direction is +y on purpose. The entry is expected to replace it, and from x
        // = 40 the right answer is -x, so a copied direction would show.
        Record(kAnchor, {0, 1, 0});
        // Raises the request. The condition is reset after the flag changes, as with the life
        // above, and a test that takes the flag away has to do the same.
        p_->StatusFlags |= PLR_STATUS_CAN_ROPE;
        p_->CondRopePossible.Reset();
    }
    void Place(MTH_VECTOR3 at) {
        // All three positions are made equal so that nothing reads a jump from the last case as
        // movement.
        p_->Position = p_->PrevPosition = p_->VisualPosition = at;
        sQENOBJECT* o = p_->GetObject();
        // The object's transform is written in place, with a unit rotation, and has to agree with
        // the player's position set above.
        o->pVTable->GetXFormPtr(o)->Ref = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}};
    }
    static void Record(MTH_VECTOR3 anchor, MTH_VECTOR3 dir) {
        sBHLACTIONINFO* r = ZVBhv_GameManager::HUD.GetTargetInfoPtr();
        r->ActionRay.HitPoint = anchor;
        r->ActionRay.HitNormal = dir;
    }
    // Distinct draws from here on; answers the next n of them without taking them.
    static std::vector<float> Seeded(size_t n) {
        for (unsigned i = 0; i < 4; ++i) {
            // Gives the seeds 100, 311, 522 and 733, so the same draws come in each run.
            __mthrndseed[i] = 100 + 211 * i;
        }
        __mthrndseedidx = 0;
        // The state is noted before the draws and put back after them. The code under test then
        // takes the very numbers returned here, in the same order. Anything that draws between
        // Seeded and the tested call would shift them.
        const RandomState at = RandomState::Now();
        std::vector<float> r;
        for (size_t i = 0; i < n; ++i) {
            r.push_back(mthRand());
        }
        at.Restore();
        return r;
    }
    void Enter() { p_->SetState(&rc(), 0); }
    // One sixtieth of a second of the state without the player's own move. The animation advances
    // after the state, so the state sees the time and events left by the tick before. The answer
    // is that of the state that was current when the tick began, even if it switched away.
    int Tick() {
        Refresh();
        const int r = p_->GetCurrentState()->Update60();
        p_->Anim.Update(kTick);
        return r;
    }
    // Adds without turning, so it holds while the player's transform is unturned, as Place leaves
    // it.
    MTH_VECTOR3 Hand(MTH_VECTOR3 local) const { return Add(p_->Position, local); }
    // Needs a lent body: rope_ must not be empty.
    sZVBHVDYNAMICPART& Seg(int i) { return rope_->body->Part(i); }
    // Hanging from the anchor with a grip animation at mid-play and a node list.
    void Hanging(uint32_t anim, std::initializer_list<int> nodes) {
        p_->Anim.PushAnimStack(anim, 0.0f, ZVBHV_ANM_PUSH_LOOP, -1, 0, 1, -1, -1, 0, nullptr);
        sZVBHVPLRANMANIM_DATA* e = p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest;
        // Half way through is the default for a test. One that needs another moment overwrites
        // Time after this call.
        e->Time = e->Duration * 0.5f;
        // Replaces the list of nodes that hold the rope. The first one named is the one the player
        // hangs by.
        p_->RopeNodeCount = int(nodes.size());
        int i = 0;
        for (int n : nodes) {
            p_->RopeNodes[i++] = n;
        }
    }
    // Runs ticks until the sub-state leaves `sub`; the tick it did (or -1).
    int RunWhile(Sub sub, int most = 400) {
        // Counting starts at 1, so the result is the number of ticks used, including the one that
        // made the change. The bound of 400 is over six seconds and keeps a sub-state that never
        // ends from hanging the test.
        for (int i = 1; i <= most; ++i) {
            Tick();
            if (rc().SubState != sub) {
                return i;
            }
        }
        return -1;
    }
    // Straight into the hang, as the pull ends.
    void IntoTheHang() {
        Enter();
        // Entry took the input focus away and turned free mode on. The end of the pull gives both
        // back, and as the pull is skipped here it has to be done by hand.
        p_->CustomSetFocus(1);
        p_->SetFreeMode(0);
        rc().SubState = ZVBHV_PLR_ROPECEILING_HANG;
        // The hang has the full length to slide along, 134 for the standard anchor over the floor,
        // while the grip starts 60 down it.
        rc().HangRopeLength = rc().MaxRopeLength;
        rc().RopeLength = 60.0f;
        // Sway, swing and grip blend start from plain values, so a test can compute the next step.
        // A grip blend of 1 means the smoothed grip has already caught up.
        rc().SwayBlend = 0.0f;
        rc().SwingAmplitude = 0.0f;
        rc().GripBlend = 1.0f;
        p_->RopeState = PLR_ROPE_HANGING;
        // The grip is placed where the rope length of 60 says it is. The two must agree for a
        // still rope.
        Seg(0).Position = Sub3(kAnchor, {0, 0, 60});
    }

    std::optional<LentRopeBody> rope_;

private:
    // Empty until the first Ready, because the probe is made after the player is.
    std::optional<ParticleProbe> probe_;
    RandomState saved_{};
};

// --- Entry ----------------------------------------------------------------------------------

TEST_F(RopeCeilingTest, TheRequestNeedsABodyLongEnoughToHangFrom) {
    struct Case {
        const char* name;
        int segments; // -1: no body
        bool request;
        int answer;
    };
    // An answer of 0 accepts and 1 refuses. Four and five segments stand on either side of the
    // limit, and the last case shows that a long enough body does not help without the request.
    for (const Case& c : {Case{"no body", -1, true, 1}, Case{"four segments", 4, true, 1},
                          Case{"five segments", 5, true, 0}, Case{"no request", 12, false, 1}}) {
        SCOPED_TRACE(c.name);
        Ready({0, 0, 0}, c.segments);
        // Ready has just raised the request, so this case lowers it again and has the condition
        // look afresh.
        if (!c.request) {
            p_->StatusFlags &= ~uint32_t(PLR_STATUS_CAN_ROPE);
            p_->CondRopePossible.Reset();
        }
        EXPECT_EQ(rc().CheckConditions(), c.answer);
        // Standing takes it only when it accepts.
        p_->SetState(&p_->StateStay, 0);
        Refresh();
        p_->StateStay.Update60();
        // Comparing the two truths checks both directions: an accepted request must lead into the
        // rope state, and a refused one must not.
        EXPECT_EQ(p_->GetCurrentState() == &rc(), c.answer == 0);
    }
}

TEST_F(RopeCeilingTest, EntryCopiesTheRecordAndSetsTheThrowUp) {
    Ready({40, 0, 0});
    // The entry takes five draws in a fixed order: the height of the curve, two for the first
    // offset and two for the second. They have to be read before Enter, which uses them up.
    const std::vector<float> r = Seeded(5);
    Enter();
    ZVBhv_Player* p = p_;
    // The record's anchor; the direction made the level way from the player to it.
    EXPECT_NEAR3(rc().Action.Anchor, kAnchor, 0);
    EXPECT_NEAR3(rc().Action.Direction, MTH_VECTOR3({-1, 0, 0}), 1e-6f);
    // The shared record is overwritten after the entry. The anchor must stay, which shows that the
    // state holds its own copy and later targeting cannot move a rope already thrown.
    Record({5, 5, 5}, {0, 0, 1});
    EXPECT_NEAR3(rc().Action.Anchor, kAnchor, 0);
    // The floor is 140 under the anchor: 134 of rope, the pull ending 134 - 60 + 15 under it.
    EXPECT_NEAR(rc().MaxRopeLength, 134.0f, 1e-3f);
    EXPECT_NEAR3(rc().HangPoint, MTH_VECTOR3({0, 0, 140 - 89}), 1e-3f);
    EXPECT_NEAR3(rc().StartPosition, MTH_VECTOR3({40, 0, 0}), 0);

    const MTH_VECTOR3 h = Hand(kHand4);
    const MTH_VECTOR3 d = Sub3(h, kAnchor);
    const float dist = Len(d), hd = std::hypot(d.x, d.y);
    // The hand is at (42, 0, 16), so the rope spans (42, 0, -124), about 130.9. That gives a throw
    // of about 1.31 s and, further down, a pull of about 0.73 s.
    EXPECT_NEAR(rc().ThrowDuration, 0.4f * dist * 0.025f, 1e-4f);
    EXPECT_FLOAT_EQ(rc().StraightDuration, 0.25f);
    EXPECT_NEAR(rc().PullDuration, dist / 180.0f, 1e-5f);
    // The height depends on the level distance alone: 0.2 x 42 = 8.4, scaled up by the draw. An
    // anchor straight above the hand would get no height.
    EXPECT_NEAR(rc().CurveHeight, 0.2f * hd * (1 + r[0]), 1e-4f);
    const float q = 0.5f * hd;
    // q is 21 here. A draw of 0.5 gives no offset, and lower and higher draws push the curve to
    // either side, by half as much again at the second point as at the first.
    EXPECT_NEAR(rc().FirstOffset[0], (r[1] - 0.5f) * q, 1e-4f);
    EXPECT_NEAR(rc().FirstOffset[1], (r[2] - 0.5f) * q, 1e-4f);
    EXPECT_NEAR(rc().SecondOffset[0], (r[3] - 0.5f) * q * 1.5f, 1e-4f);
    EXPECT_NEAR(rc().SecondOffset[1], (r[4] - 0.5f) * q * 1.5f, 1e-4f);
    for (int i = 0; i < kSegments; ++i) {
        // The rope starts folded up at the hand with no length.
        EXPECT_NEAR3(Seg(i).Position, h, 1e-5f);
        EXPECT_EQ(Seg(i).Length, 0.0f);
    }
    // The trail is spawned along the way from the last tip to the new one, so the last tip has to
    // start at the hand or the first tick would draw smoke from somewhere else.
    EXPECT_NEAR3(rc().PreviousTip, h, 1e-5f);

    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_THROW);
    EXPECT_EQ(p->RopeState, PLR_ROPE_ALONG);
    EXPECT_NEAR3(p->Velocity, MTH_VECTOR3({0, 0, 0}), 0);
    EXPECT_EQ(p->Camera.GetState(), ZVBHV_PLR_CAM_ROPE);
    EXPECT_FLOAT_EQ(p->Camera.RopeBlendRate, 0.05f);
    EXPECT_NEAR3(p->Camera.RopeAt, kAnchor, 0);
    EXPECT_EQ(p->VisualAngle, 0.0f);
    EXPECT_EQ(p->VisualAngleTarget, 0.0f);
    EXPECT_EQ(Head(), 99);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.4f);
    // No object has the input while the rope is thrown; the hang gives it back to the player.
    EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
    EXPECT_EQ(p->Volume.type, ZVBHV_PLR_VOLUME_STAND);
    EXPECT_EQ(p->StatusFlags & PLR_STATUS_FLOORSNAP, 0u);
    EXPECT_NE(p->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_NE(p->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
}

TEST_F(RopeCeilingTest, AnAnchorStraightOverheadTakesTheFacingAndOneOverNoFloorHangsAtTheFeet) {
    // The player is right under the anchor, so the level way to it has no length and cannot give a
    // direction.
    Ready({0, 0, 0});
    const float facing = p_->GetXYAngle();
    Enter();
    // Facing is measured so that an angle f looks along (sin f, -cos f). At 3/2 pi that is (-1,
    // 0), which agrees with the turn expected in the straightening test.
    EXPECT_NEAR3(rc().Action.Direction, MTH_VECTOR3({std::sin(facing), -std::cos(facing), 0}),
                 1e-6f);
    // With the hang depth word 50 over the rope's reach, the hang ends 134 - 50 + 15 under.
    p_->SetState(&p_->StateStay, 0);
    Enter();
    // Written after the entry and followed by a direct call, so the sizes are worked out again
    // from the new word. 134 - 50 + 15 is 99, which puts the hang point at a height of 41 where
    // the default 60 gave 51.
    p_->Settings.SetFloat(1506, 50.0f);
    rc().SetRopeMinMaxSize();
    EXPECT_NEAR(rc().HangPoint.z, kAnchor.z - (134.0f - 50.0f + 15.0f), 1e-3f);

    // Nothing below: the unbounded parameter stands as the distance.
    p_->SetState(&p_->StateStay, 0);
    // At x = 500 the anchor is far outside the floor, which ends at 100.
    Record({500, 0, 140}, {0, 1, 0});
    Enter();
    // Taking 6 from a number this large changes nothing in a float; it is written out to show the
    // same sum as over a floor.
    EXPECT_FLOAT_EQ(rc().MaxRopeLength, 3.4e37f - 6.0f);
    // The feet are at 0. Were the hang point computed from the length here, the pull would aim at
    // an unusable depth, so the player's own height is taken.
    EXPECT_NEAR(rc().HangPoint.z, 0.0f, 1e-3f);
}

// --- The throw ------------------------------------------------------------------------------

TEST_F(RopeCeilingTest, TheThrowLaysTheSegmentsOnTheCurveAndTrailsSmokeEveryTenthOfAUnit) {
    Ready({40, 0, 0});
    Enter();
    const MTH_VECTOR3 h = Hand(kHand4), a = kAnchor, d = Sub3(a, h);
    const float ch = rc().CurveHeight, ax = rc().FirstOffset[0], ay = rc().FirstOffset[1],
                bx = rc().SecondOffset[0], by = rc().SecondOffset[1];
    // The second control point lies 0.66 of the way along, moved sideways by its offset. In the
    // curve its height is then brought half of what is left towards the anchor, so the rope comes
    // in flatter at the end.
    const MTH_VECTOR3 p2 = Add(Add(h, Scale(d, 0.66f)), {bx, by, 0});
    const MTH_VECTOR3 curve[4] = {
        h, Add(Add(h, Scale(d, 0.4f)), {ax, ay, ch}), {p2.x, p2.y, p2.z + (a.z - p2.z) * 0.5f}, a};
    const float t = 0.6f;
    const MTH_VECTOR3 tip = Bezier(curve, t);
    // Sets the camera's point and keeps a copy in one go, since the call moves the point and the
    // check needs both.
    const MTH_VECTOR3 before = p_->Camera.RopeAt = {0, 0, 100};
    // The tip's path since the last step is 0.95: nine particles, a tenth of a unit apart.
    rc().PreviousTip = Sub3(tip, {0.95f, 0, 0});
    // Copied before the call, which overwrites PreviousTip with the new tip.
    const MTH_VECTOR3 from = rc().PreviousTip;
    // Each particle takes seven draws. The first three give the velocity, the fourth the lifetime
    // and the fifth the end size; the other two are counted so that the next particle's draws line
    // up.
    const std::vector<float> r = Seeded(9 * 7);
    rc().SetRopeThrowCurve(t, ch, ax, ay, bx, by, 0.5f);

    for (int i = 0; i < kSegments; ++i) {
        SCOPED_TRACE(i);
        // Segment i lies at t x (11 - i) / 12. With t = 0.6 segment 0 is at 0.55 and segment 11 at
        // 0, the hand. The tip at 0.6 itself belongs to no segment; the rope's object is moved
        // there.
        EXPECT_NEAR3(Seg(i).Position, Bezier(curve, t * float(kSegments - 1 - i) / kSegments),
                     1e-3f);
        EXPECT_NE(Seg(i).Flags & ZVBHV_DYNPART_DRAWN, 0u);
    }
    EXPECT_EQ(rope_->body->SegFlags & 0x6u, 0x6u);
    EXPECT_EQ(gRopeMoves, 1);
    EXPECT_NEAR3(gRopeMovedTo, tip, 1e-3f);
    // The camera's point goes the fraction t of the way to the tip, here 0.6, and so reaches the
    // tip when the throw is complete.
    EXPECT_NEAR3(p_->Camera.RopeAt, Add(before, Scale(Sub3(tip, before), t)), 1e-3f);
    EXPECT_NEAR3(rc().PreviousTip, tip, 1e-3f);

    std::vector<ParticleCopy> smoke = ParticleProbe::All();
    ASSERT_EQ(smoke.size(), 9u);
    // The probe lists the newest particle first. Turning the list round puts it in the order of
    // spawning, which is the order of the draws.
    std::reverse(smoke.begin(), smoke.end());
    for (size_t k = 0; k < smoke.size(); ++k) {
        SCOPED_TRACE(k);
        const sZVBHVPARTSYSPARTICLE& s = smoke[k].rec;
        const float* dr = &r[7 * k];
        // The first particle is at the old tip itself and the ninth 0.8 further on. The last 0.15
        // of the path gets none.
        EXPECT_NEAR3(s.Position, Add(from, {0.1f * float(k), 0, 0}), 1e-4f);
        // The last argument of the call, 0.5, takes off speed as the throw goes on: (1 - 0.5 x
        // 0.6) x 8 = 5.6 times the draws.
        EXPECT_NEAR3(s.Velocity, Scale({dr[0], dr[1], dr[2]}, (1 - 0.5f * t) * 8), 1e-5f);
        EXPECT_FLOAT_EQ(s.Lifetime, 0.8f + 0.2f * dr[3]);
        EXPECT_EQ(s.StartSize, 0.0f);
        EXPECT_FLOAT_EQ(s.EndSize, 2.3f + 0.6f * dr[4]);
        EXPECT_EQ(s.SizeFct, ZVBHV_PARTSYS_SIZE_LINEAR);
        EXPECT_EQ(s.ColourA, 0x0000FF40u);
        EXPECT_EQ(s.ColourB, 0xFF00FF00u);
        EXPECT_NEAR3(s.Acceleration, MTH_VECTOR3({0, 0, 0}), 0);
        EXPECT_EQ(s.GrowTime, 0.0f);
        EXPECT_EQ(s.Smoke.Angle, 0.0f);
        EXPECT_EQ(s.Smoke.Spin, 0.0f);
        EXPECT_EQ(s.Flags & 0x200u, 0x200u);
        EXPECT_EQ(s.Smoke.Map, ZVBhv_GameManager::GetFXByte(0));
        EXPECT_EQ(s.Smoke.Region, 11);
    }
}

TEST_F(RopeCeilingTest, TheTrailSpawnsOneParticleForAStillTipAndNeverMoreThanThePoolHolds) {
    struct Case {
        const char* name;
        MTH_VECTOR3 previous; // relative to the tip, or absolute when not finite or far
        bool relative;
        size_t particles;
    };
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // A path shorter than one spacing still gives one particle, and a distance that is not a
    // number counts as no path. An infinite or huge distance would ask for an endless number, so
    // the count stops at the size of the pool.
    for (const Case& c :
         {Case{"still", {0, 0, 0}, true, 1}, Case{"a twentieth", {0.05f, 0, 0}, true, 1},
          Case{"not a number", {nan, 0, 0}, false, 1},
          Case{"infinitely far", {inf, 0, 0}, false, size_t(ZVBHV_PARTSYS_PARTICLES)},
          Case{"very far", {1e30f, 0, 0}, false, size_t(ZVBHV_PARTSYS_PARTICLES)}}) {
        SCOPED_TRACE(c.name);
        Ready({40, 0, 0});
        Enter();
        // Emptied again after the entry, so the count below comes from the one call being tested.
        ParticleSystem.OnStartGame();
        // At t = 0 the new tip is at the hand, so an offset from the hand is the length of the
        // path.
        rc().PreviousTip = c.relative ? Add(Hand(kHand4), c.previous) : c.previous;
        // At t = 0 the curve is at its first point whatever its shape, so the ones passed for
        // height and offsets have no effect.
        rc().SetRopeThrowCurve(0.0f, 1, 1, 1, 1, 1, 1);
        EXPECT_EQ(ParticleProbe::All().size(), c.particles);
        EXPECT_TRUE(rope_->body->GuardIntact());
    }
}

TEST_F(RopeCeilingTest, StraighteningFlattensTheCurveOntoTheLineAndItsEndHandsTheRopeToTheHand) {
    Ready({40, 0, 0});
    Enter();
    std::vector<MTH_VECTOR3> thrown;
    // Thrown to the end with the values the entry drew. The straightening starts from those same
    // stored values, so any others here would make its first step look like a jump.
    rc().SetRopeThrowCurve(1.0f, rc().CurveHeight, rc().FirstOffset[0], rc().FirstOffset[1],
                           rc().SecondOffset[0], rc().SecondOffset[1], 1.0f);
    for (int i = 0; i < kSegments; ++i) {
        thrown.push_back(Seg(i).Position);
    }
    // At 0 the straightening must leave the thrown shape as it is, so there is no visible step
    // between the two sub-states.
    rc().SetRopeStraight(0.0f);
    for (int i = 0; i < kSegments; ++i) {
        EXPECT_NEAR3(Seg(i).Position, thrown[size_t(i)], 1e-4f);
    }
    const MTH_VECTOR3 h = Hand(kHand4), line = Sub3(kAnchor, h);
    rc().SetRopeStraight(1.0f);
    for (int i = 0; i < kSegments; ++i) {
        SCOPED_TRACE(i);
        const MTH_VECTOR3 v = Sub3(Seg(i).Position, h);
        // The cross product divided by the length of the line is the segment's distance from that
        // line. Where along the line it lies is left open.
        const MTH_VECTOR3 c{v.y * line.z - v.z * line.y, v.z * line.x - v.x * line.z,
                            v.x * line.y - v.y * line.x};
        EXPECT_LT(Len(c) / Len(line), 1e-3f);
    }

    // The end: one tick past its time.
    const float turnBefore = p_->XYAngle;
    rc().SubStateTime = rc().StraightDuration + 0.01f;
    EXPECT_EQ(rc().ManageStateThrowStraight(), 0);
    EXPECT_EQ(rc().SubStateTime, 0.0f);
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_ROPE);
    // Segment 0 changes its role here. It was the one nearest the anchor during the throw and is
    // now at the hand, a single straight piece as long as the whole line.
    EXPECT_NEAR3(Seg(0).Position, h, 1e-5f);
    EXPECT_NEAR(Seg(0).Length, Len(line), 1e-4f);
    EXPECT_NEAR(rc().HangRopeLength, Len(line), 1e-4f);
    EXPECT_EQ(Seg(0).Flags & ZVBHV_DYNPART_SIMULATED, 0u);
    for (int i = 1; i < kSegments; ++i) {
        // The other segments are neither simulated nor drawn from now on, or the old curve would
        // show beside the straight rope.
        EXPECT_EQ(Seg(i).Flags & (ZVBHV_DYNPART_SIMULATED | ZVBHV_DYNPART_DRAWN), 0u) << i;
    }
    EXPECT_NE(rope_->body->SegFlags & ZVBHV_DYNSEG_FROZEN, 0u);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FLOORSNAP, 0u);
    // Towards the anchor's side (-x): facing 3/2 pi, in free mode; a second a full turn.
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_TURNING, 0u);
    EXPECT_NEAR(p_->TurnTarget, 1.5f * PLR_PI, 1e-5f);
    EXPECT_NEAR(p_->TurnDuration,
                1.0f * ZVBhv_Player_Util_GetAngleDiff(turnBefore, 1.5f * PLR_PI) / PLR_TWOPI,
                1e-5f);
}

// --- The pull -------------------------------------------------------------------------------

TEST_F(RopeCeilingTest, ThePullEasesUpTheLineAndHangsTheHandOnTheRope) {
    Ready({40, 0, 0});
    Enter();
    // Round numbers replace what the entry worked out, so the way is (-40, 0, 60) and the expected
    // points can be followed by hand.
    rc().StartPosition = {40, 0, 0};
    rc().HangPoint = {0, 0, 60};
    const MTH_VECTOR3 way = Sub3(rc().HangPoint, rc().StartPosition);
    struct Case {
        float s, part;
        int answer;
    };
    // The parts fit 1 - (1 - s)^2: quick at first and slowing towards the hang point, so half the
    // time covers three quarters of the way. Past 1 the place stays at the end. The answer is 1
    // while the pull goes on and 0 once it is over.
    for (const Case& c : {Case{0, 0, 1}, Case{0.5f, 0.75f, 1}, Case{1, 1, 0}, Case{3, 1, 0}}) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(rc().SetRopeDragLine(c.s), c.answer);
        const MTH_VECTOR3 at = Add(rc().StartPosition, Scale(way, c.part));
        EXPECT_NEAR3(p_->Position, at, 1e-4f);
        // The grip is 18.5 above the feet. At s = 0.5 the player is at (10, 0, 45) and the grip at
        // (10, 0, 63.5), about 77.1 from the anchor, so the hanging length is about 97.1.
        EXPECT_NEAR3(Seg(0).Position, Add(at, {0, 0, 18.5f}), 1e-4f);
        const float l = Len(Sub3(Seg(0).Position, kAnchor));
        EXPECT_NEAR(rc().RopeLength, l, 1e-4f);
        EXPECT_NEAR(Seg(0).Length, l, 1e-4f);
        EXPECT_NEAR(rc().HangRopeLength, l + 20, 1e-4f);
        EXPECT_NEAR(p_->RopeLength, l + 20, 1e-4f);
        // The list is hand 4 and then node 1, and it is set in each step of the pull, not just at
        // its end.
        EXPECT_EQ(p_->RopeNodeCount, 2);
        EXPECT_EQ(p_->RopeNodes[0], 4);
        EXPECT_EQ(p_->RopeNodes[1], 1);
    }
    // A pull tick hangs the player by hand 4 from the rope's first point.
    rc().PullDuration = 1.0f;
    // Half of a one-second pull, so this tick is well away from the end and the answer stays 1.
    rc().SubStateTime = 0.5f;
    EXPECT_EQ(rc().ManageStateDrag(0), 1);
    EXPECT_NEAR3(Add(p_->Position, kHand4), Seg(0).Position, 1e-4f);
}

// --- The grip -------------------------------------------------------------------------------

TEST_F(RopeCeilingTest, TheGripFollowsTheHandEventsAndCatchesUpWhenItStays) {
    struct Case {
        const char* name;
        uint32_t anim;
        float hand3z; // the figure's hand 3 height
        int first;    // the list before
        std::vector<int> list;
        int from; // the node whose position the grip leaves, -1: no change
        int to;
    };
    // With both hands on, the higher one leads, and hand 4 wins when they are level. With event 1,
    // node 1 leads, and the grip shifts from node 2's place although node 4 led the list before.
    // When the leading node does not change, there is no shift.
    const std::vector<Case> cases = {
        {"both, level hands", kGripBoth, 16, 3, {4, 3, 1}, 3, 4},
        {"both, hand 3 higher", kGripBoth, 17, 4, {3, 4, 1}, 4, 3},
        {"both, hand 4 already first", kGripBoth, 15, 4, {4, 3, 1}, -1, -1},
        {"both, from no hand", kGripBoth, 15, 2, {4, 3, 1}, 2, 4},
        {"200 only", kGrip200, 15, 3, {4, 1}, 3, 4},
        {"200 only, from no hand", kGrip200, 15, 2, {4, 1}, 2, 4},
        {"201 only", kGrip201, 15, 4, {3, 1}, 4, 3},
        {"201 only, from no hand", kGrip201, 15, 2, {3, 1}, 2, 3},
        {"none", kGripNone, 15, 4, {2}, 4, 2},
        {"none, already", kGripNone, 15, 2, {2}, -1, -1},
        {"1 only", kGrip1, 15, 4, {1}, 2, 1},
        {"1 only, already", kGrip1, 15, 1, {1}, -1, -1},
        {"1 and both", kGrip1Both, 15, 4, {1, 4, 3}, 2, 1},
    };
    Ready({0, 0, 0});
    IntoTheHang();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hand 3's height is the one thing about the figure that changes between cases, and it
        // decides which hand leads.
        p_->NodeMatrix[3].m[3][2] = c.hand3z;
        Hanging(c.anim, {c.first, 1});
        const MTH_VECTOR3 g{3, 4, 80};
        Seg(0).Position = g;
        // The smoothed point is 5 away from the grip on the level and at the same height, so any
        // catching up shows in x and y.
        rc().SmoothedGrip = {0, 0, 80};
        rc().GripBlend = 0.5f;
        // Deliberately not the grip's distance from the anchor, which is about 60.2. A case that
        // keeps its node must leave 55 alone, and one that changes node must measure anew.
        rc().RopeLength = 55.0f;
        // Differs from the length the entry found, which shows that the hang takes its length from
        // this field in each tick.
        rc().MaxRopeLength = 120.0f;
        EXPECT_EQ(rc().ManageStateHang(), 1);
        EXPECT_EQ(std::vector<int>(p_->RopeNodes, p_->RopeNodes + p_->RopeNodeCount), c.list);
        // The figure stands at the origin: its nodes are where the test put them.
        const auto at = [&](int n) {
            return n == 4   ? kHand4
                   : n == 3 ? MTH_VECTOR3{kHand3.x, kHand3.y, c.hand3z}
                   : n == 2 ? kNode2
                            : kNode1;
        };
        MTH_VECTOR3 grip = g;
        if (c.from >= 0) {
            // The grip moves by the gap between the two nodes, so the figure stays where it was.
            // For 200 only, from hand 3 to hand 4, the gap is (4, 0, 1) and the grip goes from (3,
            // 4, 80) to (7, 4, 81). Without the shift the body would jump by that gap.
            grip = Add(g, Sub3(at(c.to), at(c.from)));
            // The blend starts over at a change, with the smoothed point set right on the new
            // grip.
            EXPECT_EQ(rc().GripBlend, 0.0f);
            EXPECT_NEAR3(rc().SmoothedGrip, grip, 1e-4f);
            EXPECT_NEAR(rc().RopeLength, Len(Sub3(grip, kAnchor)), 1e-4f);
        } else {
            // Unchanged: the smoothed point catches up by the grown blend.
            EXPECT_FLOAT_EQ(rc().GripBlend, 0.55f);
            // The smoothed point started at (0, 0, 80) and goes 0.55 of the way to (3, 4, 80),
            // which is (1.65, 2.2, 80).
            grip = Scale(g, 0.55f);
            grip.z = 80;
            EXPECT_NEAR3(rc().SmoothedGrip, grip, 1e-4f);
            EXPECT_EQ(rc().RopeLength, 55.0f);
        }
        // The rope's first segment ends the tick at the smoothed point, not at the raw one.
        EXPECT_NEAR3(Seg(0).Position, grip, 1e-4f);
        EXPECT_EQ(Seg(0).Length, rc().RopeLength);
        EXPECT_EQ(rc().HangRopeLength, 120.0f);
        EXPECT_EQ(p_->RopeLength, 120.0f);
        // The player hangs from the grip by the list's first node.
        EXPECT_NEAR3(Add(p_->Position, at(p_->RopeNodes[0])), grip, 1e-4f);
    }
}

TEST_F(RopeCeilingTest, AGripThatHasCaughtUpStaysOnTheRope) {
    Ready({0, 0, 0});
    IntoTheHang();
    Hanging(kGrip200, {4, 1});
    Seg(0).Position = {3, 4, 80};
    // Far from the grip on purpose: if the smoothing still had a say, the segment would be pulled
    // visibly towards it.
    rc().SmoothedGrip = {0, 0, 0};
    // One tick adds 0.05, which would make 1.02; the blend is held at 1. From there on the
    // smoothed point is neither used nor written.
    rc().GripBlend = 0.97f;
    rc().ManageStateHang();
    EXPECT_EQ(rc().GripBlend, 1.0f);
    EXPECT_NEAR3(Seg(0).Position, MTH_VECTOR3({3, 4, 80}), 0);
    EXPECT_NEAR3(rc().SmoothedGrip, MTH_VECTOR3({0, 0, 0}), 0);
}

// --- The machine ----------------------------------------------------------------------------

TEST_F(RopeCeilingTest, ThrowStraighteningAndPullEachEndInTheTickTheirTimeIsUp) {
    Ready({40, 0, 0});
    const MTH_VECTOR3 h = Hand(kHand4);
    const float dist = Len(Sub3(h, kAnchor));
    // The throw takes 30.5 ticks, the straightening 10.5, the pull dist / 180 s.
    p_->Settings.SetFloat(1489, (30.5f / 60.0f) / (dist * 0.025f));
    p_->Settings.SetFloat(1490, 10.5f / 60.0f);
    Enter();
    ASSERT_NEAR(rc().ThrowDuration, 30.5f / 60.0f, 1e-5f);
    // About 43.6 ticks for this distance, so the pull ends in the 44th.
    const int pullTicks = int(std::ceil(dist / 180.0f * 60.0f));

    // The half ticks chosen above keep each end clear of a tick boundary, so rounding cannot move
    // it: 30.5 ends in tick 31 and 10.5 in tick 11.
    EXPECT_EQ(RunWhile(ZVBHV_PLR_ROPECEILING_THROW), 31);
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_STRAIGHTEN);
    EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_FORCEAUTOPITCH, 0u);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_ALONG);
    EXPECT_EQ(RunWhile(ZVBHV_PLR_ROPECEILING_STRAIGHTEN), 11);
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_PULL);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_HANGING);
    // The player still has no input during the pull.
    EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
    EXPECT_EQ(RunWhile(ZVBHV_PLR_ROPECEILING_PULL), pullTicks);
    // The hang began in that tick.
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_HANG);
    EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject());
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_NEAR(rc().SwingPhase, PLR_PI + 0.05f, 1e-5f);
    EXPECT_EQ(rc().HangRopeLength, rc().MaxRopeLength);
    EXPECT_EQ(Head(), 161);
    EXPECT_NE(p_->ControlFlags & PLR_CONTROL_NOSHADOW, 0u);
}

TEST_F(RopeCeilingTest, ClimbingStopsAtSixAndResumesOnlyPastSixPointTwo) {
    Ready({0, 0, 0});
    IntoTheHang();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    struct Case {
        Sub from;
        float length;
        Sub to;
    };
    // Starting to climb takes more than 6.2 and climbing ends at 6.0. The gap keeps a player at
    // the top with forward held from switching between hang and climb on alternate ticks. At 6.1
    // each sub-state simply goes on.
    for (const Case& c : {Case{ZVBHV_PLR_ROPECEILING_HANG, 6.2f, ZVBHV_PLR_ROPECEILING_HANG},
                          Case{ZVBHV_PLR_ROPECEILING_HANG, 6.25f, ZVBHV_PLR_ROPECEILING_CLIMB},
                          Case{ZVBHV_PLR_ROPECEILING_CLIMB, 6.0f, ZVBHV_PLR_ROPECEILING_HANG},
                          Case{ZVBHV_PLR_ROPECEILING_CLIMB, 6.1f, ZVBHV_PLR_ROPECEILING_CLIMB}}) {
        SCOPED_TRACE(c.length);
        rc().SubState = c.from;
        rc().RopeLength = c.length;
        Hanging(162, {4, 1});
        // A place the swing would not produce, so a tick that ran the swing as well would be
        // noticed.
        const MTH_VECTOR3 seg = Seg(0).Position = {1, 1, 1};
        Tick();
        EXPECT_EQ(rc().SubState, c.to);
        if (c.from == ZVBHV_PLR_ROPECEILING_CLIMB && c.to == ZVBHV_PLR_ROPECEILING_HANG) {
            EXPECT_NEAR3(Seg(0).Position, seg, 0); // nothing else that tick
        }
        if (c.to == ZVBHV_PLR_ROPECEILING_CLIMB && c.from == ZVBHV_PLR_ROPECEILING_CLIMB) {
            // From the other hand on top the climb starts half way through.
            EXPECT_EQ(Head(), 163);
        }
    }
    // From the plain hang the climb starts at its beginning.
    rc().SubState = ZVBHV_PLR_ROPECEILING_CLIMB;
    // Well below the top, so the length has no say and the animation alone is tested.
    rc().RopeLength = 30.0f;
    Hanging(161, {4, 1});
    Tick();
    EXPECT_EQ(Head(), 163);
    // The animation has already advanced by a tick when this is read, so the check is for the
    // first half and not for zero.
    EXPECT_LT(HeadEntry()->Time, HeadEntry()->Duration * 0.5f);
    // Forward released: back to the hang.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
    rc().RopeLength = 30.0f;
    Tick();
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_HANG);
}

TEST_F(RopeCeilingTest, StillOnTheRopeTheHandOnTopHolds) {
    Ready({0, 0, 60});
    IntoTheHang();
    struct Case {
        uint32_t head;
        float progress;
        int pushed; // -1: nothing pushed
    };
    // Coming out of a climb or slide, the moment it was left decides which still pose follows: the
    // early and late moments listed give 161 and the middle ones 162. A still pose that is already
    // playing is kept, and anything else goes to 161.
    for (const Case& c : {Case{99, 0.5f, 161}, Case{161, 0.5f, -1}, Case{162, 0.5f, -1},
                          Case{163, 0.5f, 162}, Case{164, 0.25f, 162}, Case{163, 0.8f, 161},
                          Case{164, 0.1f, 161}, Case{165, 0.5f, 161}}) {
        SCOPED_TRACE(testing::Message() << c.head << " at " << c.progress);
        rc().SubState = ZVBHV_PLR_ROPECEILING_HANG;
        Hanging(c.head, {4, 1});
        sZVBHVPLRANMANIM_DATA* e = p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest;
        // Overwrites the half-way time that Hanging set.
        e->Time = e->Duration * c.progress;
        Refresh();
        // The state is run without advancing the animation, so a pushed entry is seen exactly as
        // it was pushed. The equal-time check at the end depends on this.
        rc().Update60();
        const sZVBHVPLRANMANIM_DATA* now = HeadEntry();
        if (c.pushed < 0) {
            // The same entry as before, not just the same id: pushing the pose again each tick
            // would keep restarting its blend.
            EXPECT_EQ(now, e);
        } else {
            EXPECT_NE(now, e);
            EXPECT_EQ(Head(), c.pushed);
            EXPECT_FLOAT_EQ(now->BlendIn, 0.4f);
            EXPECT_NE(now->IdFlags & ZVBHV_ANM_LOOP, 0u);
        }
    }
    // Climbing on from the other hand on top starts half way through the climb.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    rc().SubState = ZVBHV_PLR_ROPECEILING_CLIMB;
    rc().RopeLength = 30.0f;
    Hanging(162, {4, 1});
    Refresh();
    rc().Update60();
    EXPECT_EQ(Head(), 163);
    EXPECT_FLOAT_EQ(HeadEntry()->Time, HeadEntry()->Duration * 0.5f);
}

TEST_F(RopeCeilingTest, AFastSlideRunsPointEightATickAndEndsWithOneLanding) {
    Ready({0, 0, 0});
    IntoTheHang();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, -1.0f);
    Tick(); // into the slide
    ASSERT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_SLIDE);
    // That change shifts the rope length by the gap between nodes, so measuring starts after it.
    Tick(); // the first slide tick moves the grip onto node 2
    for (int i = 0; i < 4; ++i) {
        const float before = rc().RopeLength;
        Tick();
        // Compared tick by tick, so a step that is too long once and too short the next time would
        // not cancel out.
        EXPECT_NEAR(rc().RopeLength - before, 0.8f, 1e-4f);
        EXPECT_EQ(Head(), 165);
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
    Tick();
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_SLIDEEND);
    EXPECT_EQ(Head(), 166);
    int ticks = 0;
    // The count is bounded so that a landing that never ends fails the check below instead of
    // running forever.
    while (rc().SubState == ZVBHV_PLR_ROPECEILING_SLIDEEND && ticks < 200) {
        EXPECT_EQ(Head(), 166);
        Tick();
        ++ticks;
    }
    // One second of the landing, then the hang.
    EXPECT_NEAR(ticks, 60, 2);
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_HANG);
}

TEST_F(RopeCeilingTest, ASlowSlidePlaysTheSlideAndLeavesTheLengthToTheHands) {
    Ready({0, 0, 0});
    IntoTheHang();
    // Stick back by 0.3 gives the slow slide, hand under hand; fully back gives the fast one.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, -0.3f);
    Tick();
    ASSERT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_SLIDE);
    Hanging(162, {4, 1});
    const float before = rc().RopeLength;
    p_->VelUnit = 0.0f;
    Tick();
    EXPECT_EQ(Head(), 164);
    // Starts at half because 162 was showing. The tick has then advanced it, so the time may be a
    // little past half.
    EXPECT_GE(HeadEntry()->Time, HeadEntry()->Duration * 0.5f);
    EXPECT_NE(rc().RopeLength, before + 0.8f);
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_SLIDE);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
    Tick();
    // A slow slide goes straight back to the hang, without the landing that ends a fast one.
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_HANG);
    // From the plain hang the slide starts at its beginning.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, -0.3f);
    Tick();
    ASSERT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_SLIDE);
    Hanging(161, {4, 1});
    p_->VelUnit = 0.0f;
    Tick();
    EXPECT_EQ(Head(), 164);
    EXPECT_LT(HeadEntry()->Time, HeadEntry()->Duration * 0.5f);
}

TEST_F(RopeCeilingTest, NearTheRopesEndThePlayerLetsGoAndFallsOnTheNextTick) {
    Ready({0, 0, 60});
    IntoTheHang();
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, -1.0f);
    // A fast slide tick adds 0.8: 23.7 left holds on, 23.2 lets go.
    rc().SubState = ZVBHV_PLR_ROPECEILING_SLIDE;
    // What is left is the hanging length less the rope length: 100 - 75.5 = 24.5 before the step,
    // and 23.7 after it.
    rc().HangRopeLength = 100.0f;
    rc().RopeLength = 75.5f;
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_SLIDE);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_HANGING);
    rc().HangRopeLength = 100.0f;
    // Leaves 24.0 before the step and 23.2 after it, so the limit lies between the two results.
    // The tick that lets go still answers 0; the switch comes with the next one.
    rc().RopeLength = 76.0f;
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(rc().SubState, ZVBHV_PLR_ROPECEILING_LETGO);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_RELEASED);
    // Given a speed so that the check below can see it being cleared before the fall begins.
    p_->Velocity = {1, 2, 3};
    EXPECT_EQ(Tick(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateFallS);
    EXPECT_NEAR3(p_->Velocity, MTH_VECTOR3({0, 0, 0}), 0);
}

TEST_F(RopeCeilingTest, WhenTheFallRefusesTheLetGoTracesEachTickAndHoldsStill) {
    Ready({0, 0, 0});
    IntoTheHang();
    rc().SubState = ZVBHV_PLR_ROPECEILING_LETGO;
    p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON; // on the floor: no fall
    TraceRecorder trace;
    for (int i = 0; i < 3; ++i) {
        // Set again each time, since the tick before has cleared it.
        p_->Velocity = {1, 2, 3};
        EXPECT_EQ(Tick(), 0);
        EXPECT_NEAR3(p_->Velocity, MTH_VECTOR3({0, 0, 0}), 0);
    }
    // The trace comes with each tick spent waiting, unlike the messages about bad settings, which
    // come once.
    EXPECT_EQ(trace.count("\"End of Move Rope Ceiling is corrupted!!\""), 3);
    EXPECT_EQ(p_->GetCurrentState(), &rc());
    EXPECT_EQ(p_->RopeState, PLR_ROPE_RELEASED);
}

TEST_F(RopeCeilingTest, DeathWaitsForTheHangThenDropsTheRopeInThatTick) {
    for (Sub sub :
         {ZVBHV_PLR_ROPECEILING_THROW, ZVBHV_PLR_ROPECEILING_STRAIGHTEN, ZVBHV_PLR_ROPECEILING_PULL,
          ZVBHV_PLR_ROPECEILING_HANG, ZVBHV_PLR_ROPECEILING_CLIMB, ZVBHV_PLR_ROPECEILING_SLIDE,
          ZVBHV_PLR_ROPECEILING_SLIDEEND}) {
        SCOPED_TRACE(sub);
        Ready({0, 0, 60});
        IntoTheHang();
        rc().SubState = sub;
        // A time of 0 keeps the throw, the straightening and the pull from ending in this tick, so
        // a change of sub-state could come from the death alone.
        rc().SubStateTime = 0.0f;
        // The life is written first and the condition reset after it, or an earlier answer could
        // still stand.
        p_->Life.life = 0.0f;
        p_->CondIsDead.Reset();
        // Relies on the order of the enumeration: the sub-states from the hang on come after the
        // throw, the straightening and the pull.
        const bool hanging = sub >= ZVBHV_PLR_ROPECEILING_HANG;
        EXPECT_EQ(Tick(), hanging ? ZVBHV_PLR_STATE_SWITCHED : 0);
        EXPECT_EQ(p_->GetCurrentState() == &p_->StateFallS, hanging);
        if (!hanging) {
            EXPECT_EQ(rc().SubState, sub);
        }
    }
}

// --- The swing ------------------------------------------------------------------------------

TEST_F(RopeCeilingTest, TheSwingSettlesWithinItsBoundsAndABumpTurnsItBack) {
    Ready({0, 0, 60});
    IntoTheHang();
    ZVBHV_PLR_SETTINGS& s = p_->Settings;
    // Written after the state has been entered, and plain enough for the expected values to be
    // computed by hand.
    s.SetFloat(1508, 0.1f);
    s.SetFloat(1510, 0.2f);
    s.SetFloat(1512, 0.6f);
    s.SetFloat(1513, 0.4f);
    s.SetFloat(1514, 0.25f);
    struct Case {
        float amplitude, blend, expected;
    };
    // Settling: a quarter of the gap to 0.4 a tick, kept in [0.2 x blend, 0.6].
    for (const Case& c : {Case{0.0f, 0.0f, 0.1f}, Case{0.8f, 0.0f, 0.6f}, Case{0.0f, 1.0f, 0.2f},
                          Case{0.3f, 0.5f, 0.325f}}) {
        SCOPED_TRACE(c.amplitude);
        rc().SwingAmplitude = c.amplitude;
        rc().SwayBlend = c.blend;
        // The second argument forces the swing towards 0.4 although there is no input.
        rc().UpdateSwing60(0, 1);
        EXPECT_NEAR(rc().SwingAmplitude, c.expected, 1e-6f);
        EXPECT_EQ(rc().SwingTarget, 0.4f);
    }
    // Unforced, input 0 heads for the floor.
    rc().SwayBlend = 0.5f;
    rc().SwingAmplitude = 0.5f;
    rc().UpdateSwing60(0, 0);
    EXPECT_NEAR(rc().SwingTarget, 0.2f * 0.5f, 1e-6f);

    // The grip point, written out.
    rc().SwingPhase = 1.0f;
    // The amplitude set below already equals its target, so the update leaves it alone and the
    // point depends on the phases, the yaw and the blend.
    rc().SwayPhase = 0.5f;
    rc().SwayBlend = 0.5f;
    rc().SwingAmplitude = 0.4f;
    rc().HangYaw = 0.7f;
    p_->RopeSwing = 0.0f;
    rc().RopeLength = 50.0f;
    p_->MotionSolver.flags &=
        ~uint32_t(ZVBHV_PLR_SOLVER_WALL | ZVBHV_PLR_SOLVER_FLOOR | ZVBHV_PLR_SOLVER_CEILING);
    // Read before the update, as the yaw is expected to go a tenth of the way from 0.7 to the
    // angle the player had then.
    const float world = p_->GetXYAngle();
    rc().UpdateSwing60(0, 1);
    const float yaw = ZVBhv_Player_Util_InterpolateAngle(0.7f, world, 0.1f);
    EXPECT_NEAR(rc().HangYaw, yaw, 1e-5f);
    const float sx = -std::cos(1.1f) * rc().SwingAmplitude;
    // Uses the sway blend as it was before this tick, 0.5, although the field has grown to 0.525
    // by the time it is read below. The new blend would move the point by more than the tolerance.
    const float sy = -std::cos(0.5f + 0.011f) * 0.2f * 0.5f;
    EXPECT_NEAR(rc().SwayBlend, 0.5f + 0.5f * 0.05f, 1e-6f);
    // (0, 0, -L) turned about y, then x, then z, as row vectors.
    MTH_VECTOR3 v{0, 0, -50};
    // The turns must be made in this order, as they do not commute. Each keeps the length, so the
    // grip stays 50 from the anchor.
    v = {v.x * std::cos(sy) + v.z * std::sin(sy), v.y, -v.x * std::sin(sy) + v.z * std::cos(sy)};
    v = {v.x, v.y * std::cos(sx) - v.z * std::sin(sx), v.y * std::sin(sx) + v.z * std::cos(sx)};
    v = {v.x * std::cos(yaw) - v.y * std::sin(yaw), v.x * std::sin(yaw) + v.y * std::cos(yaw), v.z};
    EXPECT_NEAR3(Seg(0).Position, Add(kAnchor, v), 1e-3f);

    // A bump reverses the phase at once, and keeps the swing forced while a direction is held.
    rc().SwingPhase = 1.0f;
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_WALL;
    rc().UpdateSwing60(0, 0);
    // The phase p becomes 2 pi - p and then takes its usual step of 0.1. The cosine is the same at
    // both, so the rope does not jump; it just travels the other way.
    EXPECT_NEAR(rc().SwingPhase, PLR_TWOPI - 1.0f + 0.1f, 1e-5f);
    EXPECT_EQ(rc().Bounced, 1);
    EXPECT_EQ(rc().SwingTarget, 0.4f); // forced
    p_->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_WALL);
    Refresh();
    // Kept from before the update, because the update raises the blend and the floor is worked out
    // from the old value.
    const float blend = rc().SwayBlend;
    rc().UpdateSwing60(0, 0);
    EXPECT_EQ(rc().Bounced, 0);
    EXPECT_NEAR(rc().SwingTarget, 0.2f * blend, 1e-6f);
}

// --- Counts and leaving ---------------------------------------------------------------------

TEST_F(RopeCeilingTest, SettingsNamingMoreSegmentsThanTheBodyHoldsTouchOnlyTheBodys) {
    Ready({40, 0, 0});
    TraceRecorder trace;
    Enter();
    // The settings now name 40 while the body has 12. The calls that follow each walk the
    // segments, and going by the settings would write past the end of the body.
    p_->Settings.SetWord(PLRSET_ROPE_SEGMENTS, 40);
    rc().SetRopeThrowCurve(0.5f, 1, 1, 1, 1, 1, 1);
    // Every segment the body has lies on the curve, the hand's end at the hand.
    for (int i = 0; i < kSegments; ++i) {
        EXPECT_NE(Seg(i).Flags & ZVBHV_DYNPART_DRAWN, 0u) << i;
    }
    // The last segment of the body is at the hand, so the curve was divided by the 12 there are.
    // Divided by 40, the rope would stop short of the hand.
    EXPECT_NEAR3(Seg(kSegments - 1).Position, Hand(kHand4), 1e-4f);
    rc().SetRopeStraight(0.5f);
    rc().SubStateTime = 10.0f;
    rc().ManageStateThrowStraight();
    rc().SetRopeDragLine(0.5f);
    IntoTheHang();
    // IntoTheHang enters the state again, so the word is written once more for the hanging ticks.
    p_->Settings.SetWord(PLRSET_ROPE_SEGMENTS, 40);
    for (int i = 0; i < 3; ++i) {
        Tick();
    }
    EXPECT_TRUE(rope_->body->GuardIntact());
    // One message for the whole test, although several calls and ticks met the same mismatch.
    EXPECT_EQ(trace.count("names 40 rope segments"), 1);
}

TEST_F(RopeCeilingTest, LeavingGivesBackTheSettingsTheGroundAndTheCamera) {
    Ready({40, 0, 0});
    // A copy taken before the entry, to hold the words against after leaving.
    const ZVBHV_PLR_SETTINGS before = p_->Settings;
    Enter();
    // Spoils one of the words the state uses, so that giving them back is tested even where the
    // entry loaded nothing different.
    p_->Settings.SetFloat(1510, 99.0f);
    p_->Camera.MoveValue = 3.0f;
    p_->SetState(&p_->StateStay, 0);
    ZVBHV_PLR_SETTINGS after = p_->Settings;
    // Standing loaded its own event since: compare the rope's words.
    for (int w = 1488; w <= 1514; ++w) {
        if (w != PlayerScript::kCountWord) {
            EXPECT_EQ(after.Word(w), before.Word(w)) << w;
        }
    }
    EXPECT_EQ(p_->RopeState, PLR_ROPE_RELEASED);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_FLOORSNAP, 0u);
    EXPECT_EQ(p_->Camera.MoveValue, 0.0f);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    // Left during the throw: the input and the camera-relative steering come back.
    EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject());
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
}

TEST_F(RopeCeilingTest, ScriptWordsThatAreNoNumberAreToldOnceAndMoveNothingOffTheMap) {
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (int word : {1489, 1490, 1497, 1506, 1507, 1508, 1510, 1512, 1513, 1514}) {
        // Ten words with three values each, and a fresh Ready for each pair, so one bad value
        // cannot hide behind another.
        for (float value : bad) {
            SCOPED_TRACE(testing::Message() << word << " " << value);
            Ready({40, 0, 0});
            p_->Settings.SetFloat(word, value);
            TraceRecorder trace;
            Enter();
            // 150 ticks are two and a half seconds, enough for the throw, the straightening and
            // the pull to be over. A duration taken from a bad word must therefore not keep the
            // rope from reaching the hang.
            for (int i = 0; i < 150 && p_->GetCurrentState() == &rc(); ++i) {
                Tick();
            }
            // Fatal, because the checks below read fields that mean nothing once another state has
            // taken over.
            ASSERT_EQ(p_->GetCurrentState(), &rc());
            EXPECT_GE(rc().SubState, ZVBHV_PLR_ROPECEILING_HANG);
            for (float v : {p_->Position.x, p_->Position.y, p_->Position.z, Seg(0).Position.x,
                            Seg(0).Position.y, Seg(0).Position.z, rc().HangYaw, rc().SwingAmplitude,
                            p_->XYAngle}) {
                EXPECT_TRUE(std::isfinite(v));
            }
            // Counted over the entry and all the ticks of this case, so a word that is read each
            // tick must not repeat the message.
            EXPECT_EQ(trace.count("holds no number"), 1);
        }
    }
}

TEST_F(RopeCeilingTest, ABodyThatGoesIsLetGoOf) {
    Ready({40, 0, 0});
    Enter();
    Tick();
    // The player's end of game destroys the body: the state keeps no pointer to it.
    rope_.reset();
    // The ticks go on through the time of the throw, the straightening and the pull with no body
    // to write to. The test is that they run at all, and that the state then reports no body and
    // no segments.
    for (int i = 0; i < 150; ++i) {
        Tick();
    }
    EXPECT_EQ(rc().Body(), nullptr);
    EXPECT_EQ(rc().SegmentCount(), 0);
}

TEST_F(RopeCeilingTest, TheRopesHookIsTheAnchor) {
    Ready({40, 0, 0});
    Enter();
    // Zeroed first, so the anchor can only have come from the call. The player stands at x = 40,
    // which tells the hook apart from a point at the hand.
    MTH_VECTOR3 hook{};
    plrRopeHookPoint(p_, &hook);
    EXPECT_NEAR3(hook, kAnchor, 0);
}

} // namespace
