// The grappling rope thrown to the top of a wall: the rope's reach and the carry, the spiral
// trail, the sub-states from the throw to the ledge or the drop, the grip's hand-over-hand cycle,
// the push towards the wall, the rappel's speed table, and the requests it refuses.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_PlayerState_RopeAlongG.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/Qen/Qen_GL.h"
#include "support/ParticleProbe.h"
#include "support/RandomState.h"
#include "support/RopeBodyFake.h"
#include "support/TraceRecorder.h"

namespace {

using Sub = ZVBHV_PLR_ROPEALONG_STATE;

// A wall 120 high over x -40..40 with its face at y = 30 towards the player, who stands 30 in
// front of it; the anchor on its top edge, the action pointing into the wall. A second wall 200
// high over x 60..140. A floor 300 by 300 lies under both.
constexpr float kFaceY = 30.0f, kWallTop = 120.0f, kHighTop = 200.0f;
// The anchors lie on the front top edges. The second one is 80 higher than the first, with its own
// wall under it.
constexpr MTH_VECTOR3 kAnchor{0, kFaceY, kWallTop}, kHighAnchor{100, kFaceY, kHighTop};
constexpr MTH_VECTOR3 kInto{0, 1, 0};
// The figure's hands, from its feet, facing the wall.
constexpr MTH_VECTOR3 kHand4{2, 1, 16}, kHand3{-2, 1, 15};
constexpr int kSegments = 12;
// The shared settings: the standing box 18 high, the rope ending 2 over the floor, the climb
// ending 20 under the anchor.
constexpr float kStand = 18.0f, kClearance = 2.0f, kTopHeight = 20.0f;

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
// Divides by the length, so a zero vector would give NaN. The callers pass vectors with a length.
MTH_VECTOR3 Norm(MTH_VECTOR3 a) {
    return Scale(a, 1.0f / Len(a));
}
// The order of the arguments matters: swapping them flips the sign of the result.
MTH_VECTOR3 Cross(MTH_VECTOR3 a, MTH_VECTOR3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(MTH_VECTOR3 a, MTH_VECTOR3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A global because the rope's object keeps a pointer to it after Ready() returns. Ready() copies
// the object's own table into it and replaces just SetPosition, so the other calls keep working.
sQENVTABLE gRopeTable;
MTH_VECTOR3 gRopeMovedTo;
// Keeps the last place alone. The object itself isn't moved, so a test has to ask gRopeMovedTo
// where the rope was hung.
void LogRopeMove(sQENOBJECT*, MTH_VECTOR3* at) {
    gRopeMovedTo = *at;
}

// Evaluates both arguments once. The preprocessor doesn't treat braces as a group, so a braced
// vector with commas has to be wrapped in parentheses at the call, as in MTH_VECTOR3({0, 0, 0}).
// An eps of 0 demands equal values.
#define EXPECT_NEAR3(v, w, eps)                                                                    \
    do {                                                                                           \
        const MTH_VECTOR3 a_ = (v), b_ = (w);                                                      \
        EXPECT_NEAR(a_.x, b_.x, eps);                                                              \
        EXPECT_NEAR(a_.y, b_.y, eps);                                                              \
        EXPECT_NEAR(a_.z, b_.z, eps);                                                              \
    } while (0)

// A test calls Ready() for the world, the rope and the request, then either Enter() to start from
// the throw or OnTheWall() to jump to a later sub-state. Tick() and RunWhile() drive the state
// from there. Ready() may be called again in the same test, which is how the tables of cases get a
// fresh start.
class RopeAlongTest : public PlayerStatesTest {
protected:
    void BuildWorld(WorldBuilder& w) override {
        const float floorMin[3] = {-150, -150, 0}, floorMax[3] = {150, 150, 0};
        w.AxisFace(2, 0, -1, floorMin, floorMax);
        Block(w, -40, 40, kFaceY, 70, kWallTop);
        Block(w, 60, 140, kFaceY, 70, kHighTop);
    }
    // A block on the floor: its flat top, its face towards -y and its ends.
    static void Block(WorldBuilder& w, float x0, float x1, float y0, float y1, float top) {
        const float topMin[3] = {x0, y0, top}, topMax[3] = {x1, y1, top};
        w.AxisFace(2, top, -1, topMin, topMax);
        const float fMin[3] = {x0, y0, 0}, fMax[3] = {x1, y0, top};
        w.AxisFace(1, y0, +1, fMin, fMax);
        // The x entries are left at 0 since the place of each end is passed on its own as x0 or
        // x1. That lets both ends share one pair of bounds.
        const float eMin[3] = {0, y0, 0}, eMax[3] = {0, y1, top};
        w.AxisFace(0, x0, +1, eMin, eMax);
        w.AxisFace(0, x1, -1, eMin, eMax);
    }
    void SetUp() override {
        PlayerStatesTest::SetUp();
        // Seeded() overwrites the seeds of the global random generator, so its state is kept here
        // and put back in TearDown().
        saved_ = RandomState::Now();
        std::vector<anmbuild::Clip> clips = anmbuild::playerClips();
        anmbuild::Clip base{};
        for (const anmbuild::Clip& c : clips) {
            if (c.id == 1) {
                base = c; // one second
            }
        }
        // The rope's animations are copies of clip 1 under their own ids. Each lasts one second,
        // which is 60 ticks, and the arrival test counts on that.
        for (uint32_t id : {99u, 100u, 101u, 102u, 103u, 106u, 107u, 108u}) {
            anmbuild::Clip c = base;
            c.id = id;
            clips.push_back(c);
        }
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage(clips), &pool_);
        ASSERT_NE(package_->get(), nullptr);
    }
    void TearDown() override {
        sBHLACTIONINFO* r = ZVBhv_GameManager::HUD.GetTargetInfoPtr();
        // The targeting record belongs to the global HUD, so an anchor left in it would still be
        // there for the next test.
        r->ActionRay.HitPoint = r->ActionRay.HitNormal = {0, 0, 0};
        // The lent body was made from the player, so it goes back before the base class tears the
        // player's world down.
        rope_.reset();
        probe_.reset();
        saved_.Restore();
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
        PlayerStatesTest::TearDown();
    }
    ZVBhv_PlayerState_RopeAlongG& rs() { return p_->StateRopeAlongG; }

    // The player standing at `at` facing the wall, a body of `segments` (-1: none), the
    // targeting's record naming the anchor and the request raised.
    void Ready(MTH_VECTOR3 at = {0, 0, 0}, int segments = kSegments,
               uint32_t request = PLR_STATUS_CAN_ROPEALONG, MTH_VECTOR3 anchor = kAnchor) {
        // The player and the particle probe are made on the first call. Later calls in the same
        // test reuse them and reset what a case may have changed.
        if (!p_) {
            MakeIn();
            probe_.emplace();
        }
        // A state that loads no settings: what the test writes stays written.
        p_->SetState(&p_->StateFusion, 0);
        // Gives back the body of the case before, ahead of lending a new one. With segments at -1
        // none follows, which is the case without a rope; 0 still lends a body, but an empty one.
        rope_.reset();
        ParticleSystem.OnStartGame();
        p_->SetFreeMode(1);
        p_->SetXYAngle(PLR_PI);
        Place(at);
        p_->MotionSolver.flags &=
            ~uint32_t(ZVBHV_PLR_SOLVER_WALL | ZVBHV_PLR_SOLVER_FLOOR | ZVBHV_PLR_SOLVER_CEILING);
        p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
        p_->Life.life = p_->Life.lifeMax;
        // Reset after the life is written, so that the condition is worked out again from the new
        // value. The death test does the same after setting the life to 0.
        p_->CondIsDead.Reset();
        // Nodes 4 and 3 stand for the hands. Their matrices hold just an offset from the feet, and
        // Hand() below adds the player's position to get the world point.
        for (auto [n, v] : {std::pair{4, kHand4}, {3, kHand3}}) {
            p_->NodeMatrix[n] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {v.x, v.y, v.z}}};
        }
        if (segments >= 0) {
            sQENOBJECT* o = Object(90, anchor);
            gRopeTable = *o->pVTable;
            gRopeTable.SetPosition = LogRopeMove;
            o->pVTable = &gRopeTable;
            rope_.emplace(p_, o, segments);
        }
        // The setting always says twelve, whatever the lent body holds, so a body of two or three
        // parts is judged by its own count.
        p_->Settings.SetWord(PLRSET_ROPE_SEGMENTS, kSegments);
        Record(anchor, kInto);
        // Both requests are cleared first. A corner request left over from an earlier case would
        // otherwise be raised along with the plain one.
        p_->StatusFlags &= ~uint32_t(PLR_STATUS_CAN_ROPEALONG | PLR_STATUS_CAN_ROPEALONG2);
        p_->StatusFlags |= request;
        p_->CondRopeAlongPossible.Reset();
    }
    // Unturned, facing +y: the object's second axis points into the wall.
    void Place(MTH_VECTOR3 at) {
        // The previous and the drawn position move too, so that the jump isn't taken for a
        // movement of the player.
        p_->Position = p_->PrevPosition = p_->VisualPosition = at;
        sQENOBJECT* o = p_->GetObject();
        o->pVTable->GetXFormPtr(o)->Ref = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}};
    }
    void Air() { p_->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON); }
    // The action's direction travels in the hit normal of the targeting ray. Here it points into
    // the wall, not out of it.
    static void Record(MTH_VECTOR3 anchor, MTH_VECTOR3 dir) {
        sBHLACTIONINFO* r = ZVBhv_GameManager::HUD.GetTargetInfoPtr();
        r->ActionRay.HitPoint = anchor;
        r->ActionRay.HitNormal = dir;
    }
    // Foretells the next n draws: it sets fixed seeds, draws them, then puts the generator back to
    // where it was right after seeding. The code under test then draws the same numbers, provided
    // nothing else draws in between.
    static std::vector<float> Seeded(size_t n) {
        for (unsigned i = 0; i < 4; ++i) {
            __mthrndseed[i] = 100 + 211 * i;
        }
        __mthrndseedidx = 0;
        const RandomState at = RandomState::Now();
        std::vector<float> r;
        for (size_t i = 0; i < n; ++i) {
            r.push_back(mthRand());
        }
        at.Restore();
        return r;
    }
    // The test script counts its calls into word 1501, the second grip's time: put it back.
    void Enter() {
        p_->SetState(&rs(), 0);
        // Written after the switch, because entering the state runs the script, which changes this
        // word.
        p_->Settings.SetFloat(1501, 0.25f);
    }
    // One tick of the state; the figure is drawn where the player is.
    int Tick() {
        // The order matters. The state updates first and the drawn figure is moved afterwards, so
        // during an update the hands are still where the last tick drew them. The animation
        // advances last, which means a clip that ends now is noticed by the state on the next
        // tick.
        Refresh();
        const int r = p_->GetCurrentState()->Update60();
        sQENOBJECT* o = p_->GetObject();
        sMTHMATRIX43& m = o->pVTable->GetXFormPtr(o)->Ref;
        m.m[3][0] = p_->Position.x;
        m.m[3][1] = p_->Position.y;
        m.m[3][2] = p_->Position.z;
        p_->Anim.Update(kTick);
        return r;
    }
    // Counts the tick that leaves the sub-state as well, so a phase of 30.5 ticks gives 31. It
    // also stops when the player leaves the rope state, and answers -1 if nothing changed within
    // the limit.
    int RunWhile(Sub sub, int most = 400) {
        for (int i = 1; i <= most; ++i) {
            Tick();
            if (p_->GetCurrentState() != &rs() || rs().SubState != sub) {
                return i;
            }
        }
        return -1;
    }
    // Adds without rotating, which holds as long as the figure is unturned, as Place() leaves it.
    MTH_VECTOR3 Hand(MTH_VECTOR3 local) const { return Add(p_->Position, local); }
    sZVBHVDYNAMICPART& Seg(int i) { return rope_->body->Part(i); }
    // On the wall `below` under the anchor, hanging, the rope shaped once, `anim` heading the
    // stack (finished when `ended`).
    void OnTheWall(float below, Sub sub = ZVBHV_PLR_ROPEALONG_HANG, uint32_t anim = 101,
                   bool ended = false) {
        // The real entry runs first to load the settings and the action. What follows overwrites
        // its results, so it can't come earlier.
        Enter();
        Air();
        // Three units in front of the face, y = 27, as at the end of the carry. With below at 60
        // the feet are at z = 60.
        const MTH_VECTOR3 at{kAnchor.x, kAnchor.y - 3, kAnchor.z - below};
        Place(at);
        // Entering took the input away. Without giving it back, the stick in the tests would have
        // no effect.
        p_->CustomSetFocus(1);
        p_->RopeState = PLR_ROPE_ALONG;
        rs().GripMode = ZVBHV_PLR_ROPEALONG_GRIP_FIRST;
        rs().MaxRopeLengthCopy = 93.0f;
        // Works out the grip and rope lengths that the sub-states read. It runs before the
        // sub-state is set, so a test starts with a rope already shaped.
        rs().RopeUpdate();
        rs().SubState = sub;
        Heading(anim, ended);
    }
    void Heading(uint32_t anim, bool ended) {
        // A clip that should stay unfinished is pushed as a loop, so it can't run out during a
        // test.
        p_->Anim.PushAnimStack(anim, 0.0f, ZVBHV_ANM_PUSH_LOOP * !ended, -1, 0, 1, -1, -1, 0,
                               nullptr);
        if (ended) {
            sZVBHVPLRANMANIM_DATA* e = p_->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest;
            // Sets the clip to its last moment and lets one update notice the end, instead of
            // ticking through the whole second.
            e->Time = e->Duration;
            p_->Anim.Update(kTick);
        }
    }

    // Held as an optional so that a test can take the body away in the middle of a throw.
    std::optional<LentRopeBody> rope_;

private:
    std::optional<ParticleProbe> probe_;
    RandomState saved_{};
};

// --- Entry ----------------------------------------------------------------------------------

TEST_F(RopeAlongTest, TheRequestNeedsABodyOfThreeSegmentsAndMarksTheCorner) {
    struct Case {
        const char* name;
        int segments; // -1: no body
        uint32_t request;
        int answer;
        uint32_t flags;
    };
    // Three segments is the smallest body accepted, two is the largest refused. The corner request
    // is taken as well and sets flag 1, and without a request even a full rope is refused.
    for (const Case& c :
         {Case{"no body", -1, PLR_STATUS_CAN_ROPEALONG, 1, 0},
          Case{"none", 0, PLR_STATUS_CAN_ROPEALONG, 1, 0},
          Case{"two", 2, PLR_STATUS_CAN_ROPEALONG, 1, 0},
          Case{"three", 3, PLR_STATUS_CAN_ROPEALONG, 0, 0},
          Case{"corner", 12, PLR_STATUS_CAN_ROPEALONG2, 0, 1}, Case{"no request", 12, 0, 1, 0}}) {
        SCOPED_TRACE(c.name);
        Ready({0, 0, 0}, c.segments, c.request);
        EXPECT_EQ(rs().CheckConditions(), c.answer);
        // Standing takes it only when it accepts.
        p_->SetState(&p_->StateStay, 0);
        Refresh();
        p_->StateStay.Update60();
        // Compares both ways: an accepted request must switch, and a refused one must leave the
        // player standing.
        EXPECT_EQ(p_->GetCurrentState() == &rs(), c.answer == 0);
        if (c.answer == 0) {
            EXPECT_EQ(rs().Flags, c.flags);
        }
    }
}

TEST_F(RopeAlongTest, EntrySetsTheThrowUpAndLeavingGivesEverythingBack) {
    Ready();
    const ZVBHV_PLR_SETTINGS before = p_->Settings;
    // Drawn directly before Enter() so that the entry's own draws are these five.
    const std::vector<float> r = Seeded(5);
    rec_.log.clear();
    Enter();
    ZVBhv_Player* p = p_;
    // The throw is heard: the grapple's sound is asked for.
    EXPECT_EQ(std::count(rec_.log.begin(), rec_.log.end(), "GrapplePoint.pActivateSound"), 1);
    EXPECT_NEAR3(rs().Action.Anchor, kAnchor, 0);
    EXPECT_NEAR3(rs().Action.Direction, kInto, 0);
    const MTH_VECTOR3 h = Hand(kHand4);
    // From the anchor (0, 30, 120) to the hand at (2, 1, 16) this is (2, -29, -104), about 107.99
    // long and 29.07 across. The throw then lasts 0.4 * 107.99 * 0.025 = 1.08 seconds.
    const MTH_VECTOR3 d = Sub3(h, kAnchor);
    const float dist = Len(d), hd = std::hypot(d.x, d.y);
    EXPECT_NEAR(rs().ThrowDuration, 0.4f * dist * 0.025f, 1e-4f);
    EXPECT_FLOAT_EQ(rs().StraightDuration, 0.25f);
    // The curve's height scales with the horizontal distance: 0.2 * 29.07 = 5.8 with a draw of 0,
    // and more with a higher one. The two side offsets below take 0.5 from their draw first, so
    // they can fall to either side.
    EXPECT_NEAR(rs().CurveHeight, 0.2f * hd * (1 + r[0]), 1e-4f);
    EXPECT_NEAR(rs().FirstOffset[1], (r[2] - 0.5f) * 0.5f * hd, 1e-4f);
    EXPECT_NEAR(rs().SecondOffset[1], (r[4] - 0.5f) * 0.75f * hd, 1e-4f);
    // The whole rope starts rolled up in the hand: all the parts at one point, with no length.
    for (int i = 0; i < kSegments; ++i) {
        EXPECT_NEAR3(Seg(i).Position, h, 1e-5f);
        EXPECT_EQ(Seg(i).Length, 0.0f);
    }
    EXPECT_NEAR3(rs().PreviousTip, h, 1e-5f);
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_THROW);
    EXPECT_EQ(p->RopeState, PLR_ROPE_ALONG);
    EXPECT_EQ(p->Camera.GetState(), ZVBHV_PLR_CAM_ROPE);
    EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
    EXPECT_NE(p->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_NE(p->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    EXPECT_EQ(p->Settings.Float(1498), 18.0f);
    EXPECT_EQ(p->Volume.type, ZVBHV_PLR_VOLUME_STAND);
    EXPECT_EQ(rs().Flags, 0u);

    // Left during the throw: the settings, the ground, the rope and the input come back, and
    // the rope is hung half a unit out from the anchor.
    p->SetState(&p->StateFusion, 0);
    // The entry loads this range of words and leaving must restore it. The script's call counter
    // is left out because the script itself changes it on the way.
    for (int w = 1488; w <= 1505; ++w) {
        if (w != PlayerScript::kCountWord) {
            EXPECT_EQ(p->Settings.Word(w), before.Word(w)) << w;
        }
    }
    EXPECT_EQ(p->RopeState, PLR_ROPE_RELEASED);
    EXPECT_NE(p->StatusFlags & PLR_STATUS_FLOORSNAP, 0u);
    EXPECT_EQ(p->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_EQ(p->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    EXPECT_EQ(qenGL_GetInputFocus(), p->GetObject());
    // Half a unit back along the action: (0, 29.5, 120).
    EXPECT_NEAR3(gRopeMovedTo, Sub3(kAnchor, Scale(kInto, 0.5f)), 1e-5f);

    // Left while hanging, the input stays with whoever took it meanwhile.
    OnTheWall(60);
    p->CustomSetFocus(0);
    p->SetState(&p->StateFusion, 0);
    EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
}

// --- The rope's reach and the carry ---------------------------------------------------------

TEST_F(RopeAlongTest, TheReachEndsOverTheFloorCappedAndTheCarryRunsToTheWall) {
    struct Case {
        const char* name;
        MTH_VECTOR3 anchor, start;
        float longest, reach, drop;
    };
    // The floor lies 120 under the ray's start: 120 - 2 - 18 - 7 = 93.
    for (const Case& c : {
             // The drop is the smaller of the reach and the height from the start to the anchor
             // less the 18 of the standing box. Row by row: 93 against 102, 60 against 102, 93
             // against 52, and 150 against 102. The last row stands beyond the floor, so nothing
             // but the longest rope limits its reach.
             Case{"under the cap", kAnchor, {0, 0, 0}, 150, 93, 93},
             Case{"capped", kAnchor, {0, 0, 0}, 60, 60, 60},
             Case{"a short drop", kAnchor, {0, 0, 50}, 150, 93, 120 - 50 - kStand},
             Case{"nothing below", {500, kFaceY, kWallTop}, {500, 0, 0}, 150, 150, 102},
         }) {
        SCOPED_TRACE(c.name);
        Ready(c.start, kSegments, PLR_STATUS_CAN_ROPEALONG, c.anchor);
        p_->Settings.SetFloat(1487, c.longest);
        Enter();
        EXPECT_NEAR(rs().MaxRopeLength, c.reach, 1e-3f);
        EXPECT_EQ(rs().MaxRopeLengthCopy, rs().MaxRopeLength);
        const MTH_VECTOR3 wall{c.anchor.x, c.anchor.y - 3, c.anchor.z - c.drop};
        EXPECT_NEAR3(rs().WallPoint, wall, 1e-3f);
        EXPECT_NEAR3(rs().StartPosition, c.start, 0);
        EXPECT_EQ(rs().TravelTime, 0.0f);
        // The carry moves at 150 units a second. In the first case the way from (0, 0, 0) to (0,
        // 27, 27) is 38.2 long and takes about 0.25 seconds.
        EXPECT_NEAR(rs().TravelDuration, Len(Sub3(wall, c.start)) / 150.0f, 1e-5f);
    }
}

TEST_F(RopeAlongTest, ThrowStraighteningAndCarryEndInTheirTicksAndTheRopeHangsFromTheHands) {
    Ready();
    const float dist = Len(Sub3(Hand(kHand4), kAnchor));
    // The throw takes 30.5 ticks, the straightening 10.5, the carry a second.
    p_->Settings.SetFloat(1489, (30.5f / 60.0f) / (dist * 0.025f));
    // Both durations end halfway between two ticks, so rounding can't shift the tick on which a
    // phase ends: 30.5 gives 31 and 10.5 gives 11.
    p_->Settings.SetFloat(1490, 10.5f / 60.0f);
    // What an earlier throw left behind does not shorten this one.
    rs().SubStateTime = 10.0f;
    Enter();
    // One second makes TravelTime equal to the share of the way covered, which the checks below
    // use directly. It has to come after Enter(), which works out its own duration.
    rs().TravelDuration = 1.0f;
    const MTH_VECTOR3 start = rs().StartPosition, wall = rs().WallPoint;
    EXPECT_EQ(RunWhile(ZVBHV_PLR_ROPEALONG_THROW), 31);
    EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_FORCEAUTOPITCH, 0u);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_ROPE);
    EXPECT_EQ(RunWhile(ZVBHV_PLR_ROPEALONG_STRAIGHTEN), 11);

    // The straightening's end, and the first carry tick with it.
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_CARRY);
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_ROPE);
    EXPECT_EQ(p_->Volume.eyeHeight, 4.0f);
    EXPECT_EQ(Head(), 99);
    EXPECT_EQ(HeadEntry()->BlendIn, 0.0f);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FLOORSNAP, 0u);
    // The frozen bit is gone and the visible one is set: from the carry on the rope is simulated
    // and no longer placed by the throw's curve.
    EXPECT_EQ(rope_->body->SegFlags & (ZVBHV_DYNSEG_FROZEN | ZVBHV_DYNSEG_VISIBLE),
              ZVBHV_DYNSEG_VISIBLE);
    EXPECT_EQ(rs().GripMode, ZVBHV_PLR_ROPEALONG_GRIP_BOTH4);
    // Facing the wall already (+y is facing pi).
    EXPECT_NEAR(p_->XYAngle, PLR_PI, 1e-5f);
    // Laid from the hands as they were drawn, at the start.
    const MTH_VECTOR3 h3 = Add(start, kHand3);
    // The loop starts at 2 because parts 0 and 1 belong to the hands. Part 2 hangs 0.5 below the
    // lower hand, part 3 a full unit, and so on.
    for (int i = 2; i < kSegments; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR3(Seg(i).Position, Sub3(h3, {0, 0, 0.5f * float(i - 1)}), 1e-5f);
        EXPECT_EQ(Seg(i).Flags & (ZVBHV_DYNPART_DRAWN | ZVBHV_DYNPART_SIMULATED),
                  ZVBHV_DYNPART_DRAWN | ZVBHV_DYNPART_SIMULATED);
        EXPECT_EQ(Seg(i).Length, 0.5f);
        EXPECT_EQ(Seg(i).Mass, 1.0f);
    }
    // The two parts in the hands are drawn but not simulated, otherwise gravity would pull them
    // out of the grip.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Seg(i).Flags & (ZVBHV_DYNPART_DRAWN | ZVBHV_DYNPART_SIMULATED),
                  ZVBHV_DYNPART_DRAWN);
    }

    // The carry: a quarter and half of the way, the rope's ends on the hands as the figure
    // was drawn before the tick; then the wall.
    int ticks = 1;
    for (int at : {15, 30}) {
        MTH_VECTOR3 drawn{};
        for (; ticks < at; ++ticks) {
            // Remembers the place before the tick. The state reads the hands from the figure as
            // last drawn, so the rope's ends trail the player by one tick.
            drawn = p_->Position;
            Tick();
        }
        SCOPED_TRACE(at);
        const float f = rs().TravelTime;
        EXPECT_NEAR(f, float(at) / 60.0f, 1e-4f);
        EXPECT_NEAR3(p_->Position, Add(start, Scale(Sub3(wall, start), f)), 1e-3f);
        // The previous position is carried along, so the carry isn't seen as a speed of the
        // player.
        EXPECT_NEAR3(p_->PrevPosition, p_->Position, 0);
        EXPECT_NEAR3(Seg(0).Position, Add(drawn, kHand4), 1e-3f);
        EXPECT_NEAR3(Seg(1).Position, Add(drawn, kHand3), 1e-3f);
    }
    const int more = RunWhile(ZVBHV_PLR_ROPEALONG_CARRY);
    // Summing sixty float steps may land just under or over a full second, so one tick either way
    // is accepted. The 0.7 allowed at the wall is likewise about one tick's way: 38.2 / 60 = 0.64.
    EXPECT_NEAR(ticks + more, 61, 1);
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_ARRIVE);
    EXPECT_NEAR3(p_->Position, wall, 0.7f);
}

TEST_F(RopeAlongTest, AWallToTheSideTurnsTheFacingOverTheCarry) {
    Ready();
    Record(kAnchor, {1, 0, 0});
    Enter();
    rs().TravelDuration = 2.0f;
    // Skips the throw: with 10 seconds already on the clock, the next tick ends the straightening
    // and starts the carry, which is where the turn is set up.
    rs().SubState = ZVBHV_PLR_ROPEALONG_STRAIGHTEN;
    rs().SubStateTime = 10.0f;
    const float before = p_->XYAngle;
    Tick();
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_TURNING, 0u);
    EXPECT_NEAR(p_->TurnTarget, 0.5f * PLR_PI, 1e-5f);
    // The turn takes the same share of the carry as its angle has of a full circle. From pi to
    // half pi is a quarter, so it lasts 0.5 of the 2 seconds.
    EXPECT_NEAR(p_->TurnDuration,
                2.0f * ZVBhv_Player_Util_GetAngleDiff(before, 0.5f * PLR_PI) / PLR_TWOPI, 1e-5f);
    // An action straight up names no facing: the facing is kept.
    Ready();
    Record(kAnchor, {0, 0, 1});
    Enter();
    rs().SubState = ZVBHV_PLR_ROPEALONG_STRAIGHTEN;
    rs().SubStateTime = 10.0f;
    Tick();
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_TURNING, 0u);
    EXPECT_NEAR(p_->XYAngle, PLR_PI, 1e-6f);
}

// --- The spiral trail -----------------------------------------------------------------------

TEST_F(RopeAlongTest, TheTrailSpiralsAroundTheTipsPath) {
    Ready();
    Enter();
    const float t = 0.6f;
    rs().SetRopeThrowCurve(t, 1, 1, 1, 1, 1, 1);
    // The first call is made just to learn where the tip lies at t. A second call with the same
    // arguments lands on the same point, so moving PreviousTip back by a chosen path fixes the
    // path exactly.
    const MTH_VECTOR3 tip = rs().PreviousTip;
    ParticleSystem.OnStartGame();
    // A path of 0.75 up and across: seven particles.
    const MTH_VECTOR3 path{0.3f, 0.6f, 0.33541f};
    rs().PreviousTip = Sub3(tip, path);
    const MTH_VECTOR3 from = rs().PreviousTip;
    // The angle is static and goes on from trail to trail, so it is read before the call that
    // advances it.
    const float angle = ZVBhv_PlayerState_RopeAlongG::TrailAngle;
    // Two draws for the spiral, two for the particle, two the smoke takes for itself.
    const std::vector<float> r = Seeded(7 * 6);
    rs().SetRopeThrowCurve(t, 1, 1, 1, 1, 1, 1);

    const MTH_VECTOR3 u = Norm(path);
    // A horizontal direction at right angles to the path. For a path straight up both of its
    // components are 0 and it has no length to normalise, which is the reason for the vertical
    // case at the end.
    const MTH_VECTOR3 side = Norm({-u.y, u.x, 0});
    const MTH_VECTOR3 w = Norm(Cross(u, side));
    std::vector<ParticleCopy> smoke = ParticleProbe::All();
    ASSERT_EQ(smoke.size(), 7u);
    // The probe lists the newest particle first. Reversed, index k matches the order of the draws
    // and of the places along the path.
    std::reverse(smoke.begin(), smoke.end());
    for (size_t k = 0; k < smoke.size(); ++k) {
        SCOPED_TRACE(k);
        const sZVBHVPARTSYSPARTICLE& s = smoke[k].rec;
        const float* dr = &r[6 * k];
        // The angle advances by a 60th before each particle is made, so the first one already uses
        // angle + 1/60.
        const float a = angle + float(k + 1) / 60.0f;
        // The speed shrinks as the throw goes on: at t = 0.6 the factor is 0.7, so a draw of 0
        // gives 4.2 where the throw's start would give 6.
        const MTH_VECTOR3 v{std::sin(a) * (3 * dr[0] + 6) * (1 - 0.5f * t),
                            std::cos(a) * (3 * dr[1] + 6) * (1 - 0.5f * t), 0};
        EXPECT_NEAR3(s.Velocity, MTH_VECTOR3({Dot(v, side), Dot(v, w), Dot(v, u)}), 1e-4f);
        // The particles lie 0.1 apart beginning at the old tip, so the 0.75 long path holds seven,
        // the last at 0.6.
        EXPECT_NEAR3(s.Position, Add(from, Scale(u, 0.1f * float(k))), 1e-4f);
        EXPECT_FLOAT_EQ(s.Lifetime, 0.8f + 0.2f * dr[2]);
        EXPECT_FLOAT_EQ(s.EndSize, 1.5f + 0.4f * dr[3]);
        EXPECT_EQ(s.StartSize, 0.0f);
        EXPECT_EQ(s.ColourA, 0x0000FF20u);
        EXPECT_EQ(s.ColourB, 0xFF00FF00u);
        EXPECT_EQ(s.Smoke.Region, 11);
    }
    // A tip that stands still, or climbs straight up, trails one still particle, never NaN.
    for (MTH_VECTOR3 still : {MTH_VECTOR3{0, 0, 0}, MTH_VECTOR3{0, 0, 0.05f}}) {
        ParticleSystem.OnStartGame();
        rs().PreviousTip = Sub3(tip, still);
        rs().SetRopeThrowCurve(t, 1, 1, 1, 1, 1, 1);
        smoke = ParticleProbe::All();
        ASSERT_EQ(smoke.size(), 1u);
        EXPECT_NEAR3(smoke[0].rec.Velocity, MTH_VECTOR3({0, 0, 0}), 0);
    }
}

// --- Arriving, hanging and climbing ---------------------------------------------------------

TEST_F(RopeAlongTest, ArrivalShapesTheRopeTwiceThenHandsTheInputBack) {
    Ready();
    Enter();
    Air();
    Place({0, 27, 40});
    // Shorter than the 64.06 from the upper hand to the anchor, so this word can't decide the
    // rope's length here: 64.06 + 18 = 82.06 is the larger value and wins.
    rs().MaxRopeLengthCopy = 60.0f;
    rs().SubState = ZVBHV_PLR_ROPEALONG_ARRIVE;
    Tick();
    EXPECT_EQ(Head(), 100);
    const MTH_VECTOR3 h4 = Hand(kHand4), h3 = Hand(kHand3);
    const float grip = Len(Sub3(h4, kAnchor));
    // The first shaping: the rope reaches 60 under the anchor, more than 18 under the hands.
    EXPECT_NEAR(rs().GripLength, grip, 1e-4f);
    EXPECT_NEAR(rs().RopeLength, std::max(grip + 18.0f, 60.0f), 1e-4f);
    EXPECT_NEAR(Seg(0).Length, grip, 1e-4f);
    EXPECT_EQ(Seg(2).Mass, 1.0f);
    // It hangs the rest straight down from the lower hand, 18 under the hands in all.
    const float hung = (18.0f - Len(Sub3(h3, h4))) / float(kSegments - 1);
    for (int i = 2; i < kSegments; ++i) {
        EXPECT_NEAR3(Seg(i).Position, Sub3(h3, {0, 0, hung * float(i - 1)}), 1e-4f);
    }
    // ... then grip mode 5: the rest shares what hangs below the lower hand.
    EXPECT_EQ(rs().GripMode, ZVBHV_PLR_ROPEALONG_GRIP_BOTH4);
    // In the second shaping the ten free parts share what is left: (82.06 - 64.06 - 4.12) / 10,
    // about 1.39 each.
    const float piece = (rs().RopeLength - grip - Len(Sub3(h3, h4))) / float(kSegments - 2);
    for (int i = 2; i < kSegments; ++i) {
        EXPECT_NEAR(Seg(i).Length, piece, 1e-4f) << i;
        EXPECT_NE(Seg(i).Flags & ZVBHV_DYNPART_SIMULATED, 0u) << i;
    }
    EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
    // The arrival lasts as long as its one second clip. The input stays taken until then and is
    // handed back with the change to hanging.
    EXPECT_NEAR(RunWhile(ZVBHV_PLR_ROPEALONG_ARRIVE), 60, 1);
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_HANG);
    EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject());
}

TEST_F(RopeAlongTest, TheClimbRisesAWordATickAndReleasingStopsAtOnce) {
    Ready();
    OnTheWall(60);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    // The first tick just changes the sub-state; the head is still the hanging clip. The second
    // one pushes the climbing clip and makes the first step up, which is why z is read between the
    // two.
    Tick();
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_CLIMB);
    EXPECT_EQ(Head(), 101);
    const float z = p_->Position.z;
    Tick();
    EXPECT_EQ(Head(), 102);
    EXPECT_EQ(HeadEntry()->BlendIn, 0.4f);
    EXPECT_NE(HeadEntry()->IdFlags & ZVBHV_ANM_LOOP, 0u);
    EXPECT_EQ(HeadEntry()->SpeedMin, 0.5f);
    EXPECT_EQ(HeadEntry()->SpeedMax, 0.5f);
    EXPECT_EQ(rs().GripMode, ZVBHV_PLR_ROPEALONG_GRIP_HAND4);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(p_->Position.z, z + 0.5f * float(i), 1e-4f);
        Tick();
    }
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
    // Taken before the tick that notices the release. That tick must not move the player any more,
    // even though Velocity.z still reads 0.5 afterwards, so the velocity alone doesn't tell
    // whether the player climbs.
    const MTH_VECTOR3 at = p_->Position;
    Tick();
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_HANG);
    EXPECT_EQ(p_->Velocity.z, 0.5f);
    for (int i = 0; i < 3; ++i) {
        Tick();
    }
    EXPECT_NEAR3(p_->Position, at, 0);
}

TEST_F(RopeAlongTest, TheClimbsTopIsTheLedgeOrForTheCornerSeventeenUnder) {
    struct Case {
        const char* name;
        bool corner;
        Sub from;
        float below;
        Sub to;
    };
    // The plain climb ends at 20 under the anchor, the bound included; at 20.1 it goes on. At a
    // corner there are two bounds: a climb under way runs on to 17, but a new one starts only from
    // further down than 20. The gap keeps a player who holds the stick at the top from switching
    // between hanging and climbing.
    for (const Case& c : {
             Case{"top reached", false, ZVBHV_PLR_ROPEALONG_CLIMB, kTopHeight, Sub(9)},
             Case{"not yet", false, ZVBHV_PLR_ROPEALONG_CLIMB, kTopHeight + 0.1f, Sub(5)},
             Case{"corner, 17 under", true, ZVBHV_PLR_ROPEALONG_CLIMB, 17.0f, Sub(4)},
             Case{"corner, within the top", true, ZVBHV_PLR_ROPEALONG_CLIMB, 18.0f, Sub(5)},
             Case{"corner, held within the top", true, ZVBHV_PLR_ROPEALONG_HANG, 18.0f, Sub(4)},
             Case{"corner, held below the top", true, ZVBHV_PLR_ROPEALONG_HANG, 25.0f, Sub(5)},
             Case{"held below the top", false, ZVBHV_PLR_ROPEALONG_HANG, 18.0f, Sub(5)},
         }) {
        SCOPED_TRACE(c.name);
        Ready({0, 0, 0}, kSegments,
              c.corner ? PLR_STATUS_CAN_ROPEALONG2 : PLR_STATUS_CAN_ROPEALONG);
        OnTheWall(c.below, c.from);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
        Tick();
        EXPECT_EQ(rs().SubState, c.to);
    }
    // The corner's climb holds at 17 under the anchor for good.
    Ready({0, 0, 0}, kSegments, PLR_STATUS_CAN_ROPEALONG2);
    OnTheWall(30);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    // At half a unit a tick, 200 ticks would cover 100 units, far more than the 13 from 30 up to
    // 17. The lower limit of 16.5 allows for the one step that crosses the bound.
    for (int i = 0; i < 200; ++i) {
        Tick();
    }
    EXPECT_EQ(p_->GetCurrentState(), &rs());
    EXPECT_GT(kAnchor.z - p_->Position.z, 16.5f);
    EXPECT_LE(kAnchor.z - p_->Position.z, 17.0f);
}

TEST_F(RopeAlongTest, PullingUpEndsOnTheLedgeOrTracesAndTriesAgain) {
    Ready();
    // The heading is clip 100 so that the first tick has something to replace with the pull-up's
    // own clip 106.
    OnTheWall(kTopHeight, ZVBHV_PLR_ROPEALONG_PULLUP, 100);
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(Head(), 106);
    // Finished while standing on something: the ledge refuses.
    Heading(106, true);
    p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
    TraceRecorder trace;
    // Two ticks show that the failed end can repeat: it traces once per try and sets the same
    // height again, 17.45 under the anchor, without creeping upwards.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Tick(), 0);
        EXPECT_NEAR(p_->Position.z, kAnchor.z - 17.45f, 1e-4f);
    }
    EXPECT_EQ(trace.count("\"End of Move Rope Along is corrupted!!\""), 2);
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_PULLUP);
    // In the air the ledge takes the hands at once.
    Air();
    EXPECT_EQ(Tick(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateClimb);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_RELEASED);
}

// --- Rappelling and letting go --------------------------------------------------------------

TEST_F(RopeAlongTest, TheRappelsSpeedFollowsTheStickThroughTheTable) {
    struct Case {
        float stick;
        int count;
        int anim; // -1: none pushed, traced
        float vz;
    };
    // The first three rows pick a slow or a fast entry by how far the stick is pulled. In the
    // other three the count leaves no range at all, since one bound alone encloses nothing and 0
    // or less means no bounds.
    for (const Case& c :
         {Case{0.3f, 3, 103, -0.4f}, Case{0.8f, 3, 108, -1.2f}, Case{1.0f, 3, 108, -1.2f},
          Case{0.3f, 1, -1, 0}, Case{0.3f, 0, -1, 0}, Case{0.3f, -5, -1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.stick << " count " << c.count);
        Ready();
        OnTheWall(60, ZVBHV_PLR_ROPEALONG_RAPPEL);
        p_->Settings.SetFloat(1505, 1.0f);
        // The settings hold raw words, so -5 is stored by its bits and has to be read back as a
        // signed number.
        p_->Settings.SetWord(1290, uint32_t(c.count));
        // Clears a leftover speed, so that the rows without a range show the player really staying
        // in place.
        p_->Velocity = {0, 0, 0};
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, -c.stick);
        const float z = p_->Position.z;
        TraceRecorder trace;
        for (int i = 0; i < 3; ++i) {
            Tick();
        }
        EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_RAPPEL);
        // Without a range no clip is pushed, and the 101 that OnTheWall() put there is still the
        // head.
        EXPECT_EQ(Head(), c.anim < 0 ? 101 : c.anim);
        EXPECT_EQ(trace.count("\"Unkown Range!!\""), c.anim < 0 ? 3 : 0);
        EXPECT_NEAR(p_->Position.z, z + 3 * c.vz, 1e-4f);
    }
    // Back released: hanging again.
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 0.0f);
    Tick();
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_HANG);
}

TEST_F(RopeAlongTest, TheSpeedTableReadsNoMoreThanItsFiveBounds) {
    Ready();
    Enter();
    ZVBHV_PLR_SETTINGS& s = p_->Settings;
    // The bounds become 0, 0.1, 0.2, 0.3 and 0.4 in words 1285 to 1289, directly before the count
    // in 1290.
    for (int i = 0; i < 5; ++i) {
        s.SetFloat(1285 + i, 0.1f * float(i));
    }
    // With a count of 9 the next words (the count, the standing box, its height of 18) would
    // answer for values up to 18.
    s.SetWord(1290, 9);
    // A range lies between two neighbouring bounds, so five bounds make four ranges: 0.35 is in
    // range 3, from 0.3 to 0.4, and 0.5 is past the last one. With a count of 3 the table ends at
    // 0.2, which is why 0.25 has no range below.
    EXPECT_EQ(rs().GetRange(0.0f), 0);
    EXPECT_EQ(rs().GetRange(0.35f), 3);
    EXPECT_EQ(rs().GetRange(0.5f), -1);
    EXPECT_EQ(rs().GetRange(10.0f), -1);
    s.SetWord(1290, 3);
    EXPECT_EQ(rs().GetRange(0.15f), 1);
    EXPECT_EQ(rs().GetRange(0.25f), -1);
}

TEST_F(RopeAlongTest, NearTheRopesEndThePlayerLetsGoAndFallsAwayFromTheWall) {
    Ready();
    OnTheWall(60, ZVBHV_PLR_ROPEALONG_RAPPEL);
    p_->Settings.SetFloat(1505, 1.0f);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, -0.3f);
    // 7.3 of rope under the hands holds on; 0.4 lower, 6.9 lets go.
    rs().RopeLength = Len(Sub3(Hand(kHand4), kAnchor)) + 7.3f;
    Tick();
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_RAPPEL);
    // The last step down brings the rest under 7 and lets go in the same tick. The grip goes back
    // to both hands, and the clip for letting go follows one tick later.
    Tick();
    EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_LETGO);
    EXPECT_EQ(rs().GripMode, ZVBHV_PLR_ROPEALONG_GRIP_BOTH4);
    Tick();
    EXPECT_EQ(Head(), 107);
    // Finished on the floor: the fall refuses, traces and waits, stepping away from the wall.
    Heading(107, true);
    p_->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
    TraceRecorder trace;
    EXPECT_EQ(Tick(), 0);
    EXPECT_EQ(trace.count("\"End of Move Rope Along is corrupted!!\""), 1);
    EXPECT_NEAR3(p_->Velocity, kInto, 1e-6f);
    // The step follows the figure's own second axis, however it is turned.
    sQENOBJECT* o = p_->GetObject();
    sMTHMATRIX43& m = o->pVTable->GetXFormPtr(o)->Ref;
    // The new matrix is built in full before it is assigned, so the position read from m here is
    // still the old one and the figure turns on the spot.
    m = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {m.m[3][0], m.m[3][1], m.m[3][2]}}};
    Tick();
    EXPECT_NEAR3(p_->Velocity, MTH_VECTOR3({-1, 0, 0}), 1e-6f);
    Air();
    // In the air the fall accepts, and the tick reports the switch so that the caller knows the
    // rope state is no longer current.
    EXPECT_EQ(Tick(), ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateFallS);
}

TEST_F(RopeAlongTest, DeathOnTheWallLetsGoAndUnknownSubStatesAreTraced) {
    // Goes through all the numbers from 0 to 11, past the known sub-states, so that 7, 8 and 11
    // reach the branch that traces them.
    for (int sub = 0; sub <= 11; ++sub) {
        SCOPED_TRACE(sub);
        Ready();
        OnTheWall(60, Sub(sub), 99);
        Air();
        p_->Life.life = 0.0f;
        p_->CondIsDead.Reset();
        TraceRecorder trace;
        Tick();
        // Death is acted on in sub-states 4 to 6. From 3 up the others must keep their number; 0
        // to 2 are left unchecked apart from the trace.
        const bool onTheWall = sub >= 4 && sub <= 6;
        const bool known = sub <= 6 || sub == 9 || sub == 10;
        if (onTheWall) {
            EXPECT_EQ(rs().SubState, ZVBHV_PLR_ROPEALONG_LETGO);
            EXPECT_EQ(Head(), 107);
        } else if (sub >= 3) {
            EXPECT_EQ(rs().SubState, sub);
        }
        EXPECT_EQ(trace.count("\"Unkown State!!\""), known ? 0 : 1);
    }
}

// --- The push to the wall and the grip ------------------------------------------------------

TEST_F(RopeAlongTest, ThePushToTheWallIsUndoneWhereTheRopeBoxMeetsIt) {
    struct Case {
        float y;
        bool pushed;
    };
    // The rope box is 3 each way: 26.9 + 0.25 + 3 reaches into the face at 30.
    for (const Case& c : {Case{20.0f, true}, Case{26.5f, true}, Case{26.9f, false}}) {
        SCOPED_TRACE(c.y);
        Ready();
        Enter();
        // Set by hand because Enter() leaves the standing box, and the carry that would change it
        // hasn't run.
        p_->Volume.Set(ZVBHV_PLR_VOLUME_ROPE);
        Place({0, c.y, 40});
        p_->Velocity = {0, 0, 0.5f};
        rs().UpdatePosition();
        // The step upwards is kept in all three cases: only the push is undone, so touching the
        // wall doesn't stop a climb.
        EXPECT_NEAR3(p_->Position, MTH_VECTOR3({0, c.y + (c.pushed ? 0.25f : 0.0f), 40.5f}), 1e-5f);
    }
}

TEST_F(RopeAlongTest, TheGripCyclesTheHandsOnlyWhileClimbing) {
    Ready();
    OnTheWall(60);
    const MTH_VECTOR3 h4 = Hand(kHand4), h3 = Hand(kHand3);
    const float l = rs().RopeLength, between = Len(Sub3(h3, h4));
    struct Case {
        ZVBHV_PLR_ROPEALONG_GRIP mode, next;
        MTH_VECTOR3 upper;
        bool both;
    };
    // One full cycle: both hands, the upper one alone, both with the other hand on top, that one
    // alone, and back. The upper hand holds part 0. The lower one holds part 1 while both grip;
    // otherwise part 1 is simulated with the rest.
    for (const Case& c :
         {Case{ZVBHV_PLR_ROPEALONG_GRIP_BOTH4, ZVBHV_PLR_ROPEALONG_GRIP_HAND4, h4, true},
          Case{ZVBHV_PLR_ROPEALONG_GRIP_HAND4, ZVBHV_PLR_ROPEALONG_GRIP_BOTH3, h4, false},
          Case{ZVBHV_PLR_ROPEALONG_GRIP_BOTH3, ZVBHV_PLR_ROPEALONG_GRIP_HAND3, h3, true},
          Case{ZVBHV_PLR_ROPEALONG_GRIP_HAND3, ZVBHV_PLR_ROPEALONG_GRIP_BOTH4, h3, false}}) {
        SCOPED_TRACE(c.mode);
        // One value on each side of the 0.25 seconds a grip lasts, so every mode is seen both
        // staying and changing.
        for (float timer : {0.2f, 0.3f}) {
            rs().GripMode = c.mode;
            rs().GripTimer = timer;
            rs().RopeUpdate();
            const float grip = Len(Sub3(c.upper, kAnchor));
            EXPECT_NEAR(rs().GripLength, grip, 1e-4f);
            EXPECT_NEAR3(Seg(0).Position, c.upper, 1e-5f);
            EXPECT_EQ(Seg(0).Flags & ZVBHV_DYNPART_SIMULATED, 0u);
            EXPECT_EQ(Seg(1).Flags & ZVBHV_DYNPART_SIMULATED, c.both ? 0u : 1u);
            if (c.both) {
                // The hands are told apart by their x, 2 against -2, to find the one that isn't on
                // top.
                EXPECT_NEAR3(Seg(1).Position, c.upper.x == h4.x ? h3 : h4, 1e-5f);
            }
            // With the rope at 93 and hand 4 on top, 44.09 from the anchor, both hands leave (93 -
            // 44.09 - 4.12) / 10 = 4.48 for each free part, and one hand leaves 48.91 / 11 = 4.45.
            const float piece = c.both ? (l - grip - between) / float(kSegments - 2)
                                       : (l - grip) / float(kSegments - 1);
            for (int i = c.both ? 2 : 1; i < kSegments; ++i) {
                EXPECT_NEAR(Seg(i).Length, piece, 1e-4f) << i;
            }
            // The lengths checked above belong to the old mode: the call shapes the rope first and
            // changes the grip afterwards, so a new grip shows from the next call.
            EXPECT_EQ(rs().GripMode, timer > 0.25f ? c.next : c.mode);
            // A change sets the timer back before the tick is added, so it reads one tick and not
            // 0.
            EXPECT_NEAR(rs().GripTimer, timer > 0.25f ? kTick : timer + kTick, 1e-6f);
        }
    }
    // Hanging holds the grip; climbing changes hands every quarter of a second.
    rs().GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
    // Forty ticks are two thirds of a second, well past one grip's time.
    for (int i = 0; i < 40; ++i) {
        Tick();
    }
    EXPECT_EQ(rs().GripMode, ZVBHV_PLR_ROPEALONG_GRIP_BOTH4);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
    std::vector<int> modes;
    for (int i = 0; i < 60; ++i) {
        Tick();
        // Notes a mode only when it differs from the last, so the 60 ticks shrink to the order of
        // the changes.
        if (modes.empty() || modes.back() != rs().GripMode) {
            modes.push_back(rs().GripMode);
        }
    }
    EXPECT_EQ(modes, (std::vector<int>{5, 6, 7, 8, 5}));
}

// --- Counts and words the script gets wrong --------------------------------------------------

TEST_F(RopeAlongTest, SegmentCountsTheBodyCannotHoldTouchOnlyTheBodysAndDivideByNothing) {
    // 40 is more than the twelve parts of the body, while 2, 1 and 0 would make one of the
    // divisors "count - 2" or "count - 1" zero.
    for (int n : {40, 2, 1, 0, -1}) {
        SCOPED_TRACE(n);
        Ready();
        TraceRecorder trace;
        Enter();
        p_->Settings.SetWord(PLRSET_ROPE_SEGMENTS, uint32_t(n));
        for (int i = 0; i < 200 && p_->GetCurrentState() == &rs(); ++i) {
            Tick();
        }
        // Enters the state again, and that loads the script's words anew, so the bad count has to
        // be written a second time.
        OnTheWall(60, ZVBHV_PLR_ROPEALONG_RAPPEL);
        p_->Settings.SetWord(PLRSET_ROPE_SEGMENTS, uint32_t(n));
        Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
        rs().SubState = ZVBHV_PLR_ROPEALONG_CLIMB;
        for (int i = 0; i < 60; ++i) {
            Tick();
        }
        // The guard behind the body's parts would be overwritten if a loop ran to 40 and not to
        // the body's own twelve.
        EXPECT_TRUE(rope_->body->GuardIntact());
        for (int i = 0; i < kSegments; ++i) {
            EXPECT_TRUE(std::isfinite(Seg(i).Length)) << i;
            EXPECT_TRUE(std::isfinite(Seg(i).Position.z)) << i;
        }
        // The parts past the count are neither drawn nor moved by the rope.
        for (int i = std::max(n, 0); i < kSegments; ++i) {
            EXPECT_EQ(Seg(i).Flags, 0u) << i;
        }
        // Two parts are still one in each hand.
        if (n == 2) {
            rs().GripMode = ZVBHV_PLR_ROPEALONG_GRIP_BOTH4;
            rs().RopeUpdate();
            EXPECT_NEAR3(Seg(1).Position, Hand(kHand3), 1e-5f);
        }
        // Told once, although the count is met on hundreds of ticks. Counts of 0 to 2 fit the body
        // and are not reported.
        EXPECT_EQ(trace.count("names " + std::to_string(n) + " rope segments"),
                  n == 40 || n < 0 ? 1 : 0);
    }
}

TEST_F(RopeAlongTest, ScriptWordsThatAreNoNumberAreToldOnceAndMoveNothingOffTheMap) {
    const float bad[] = {std::nanf(""), INFINITY};
    for (int word : {1111, 1113, 1292, 1485, 1487, 1489, 1490, 1500, 1504}) {
        for (float value : bad) {
            SCOPED_TRACE(testing::Message() << word << " " << value);
            Ready();
            // Written before the entry, so that the durations, the reach and the carry are worked
            // out from the bad value, and not just the later ticks.
            p_->Settings.SetFloat(word, value);
            TraceRecorder trace;
            Enter();
            Air();
            Stick(ZVBHV_INPUT_AXE_MOVE, 0.0f, 1.0f);
            // Stops early when the player leaves the state, since some words may end the move
            // before the 300 ticks are over.
            for (int i = 0; i < 300 && p_->GetCurrentState() == &rs(); ++i) {
                Tick();
            }
            // Covers the player's place, a part in the hand, a free part and the stored lengths,
            // so a bad number that spreads from one to another is caught on the way.
            for (float v : {p_->Position.x, p_->Position.y, p_->Position.z, Seg(0).Position.z,
                            Seg(5).Length, rs().RopeLength, rs().TravelDuration}) {
                EXPECT_TRUE(std::isfinite(v));
            }
            EXPECT_EQ(trace.count("holds no number"), 1);
        }
    }
}

TEST_F(RopeAlongTest, ABodyThatGoesIsLetGoOf) {
    Ready();
    Enter();
    Tick();
    // Taken away in the middle of the throw. The ticks that follow must get along without a body,
    // and the state must not go on holding the one that went.
    rope_.reset();
    for (int i = 0; i < 200; ++i) {
        Tick();
    }
    EXPECT_EQ(rs().Body(), nullptr);
    EXPECT_EQ(rs().SegmentCount(), 0);
}

} // namespace
