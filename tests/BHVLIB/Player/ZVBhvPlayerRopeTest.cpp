// The player's side of its rope: the drop, fall, collapse and reeling in after a rope state lets
// go, the hanging rope on the player's body, and the swing's kick on a bump.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "BHVLIB/ZVBhv_DynamicBodySegment.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Qen/Qen.h"
#include "PlayerFixture.h"
#include "support/RopeBodyFake.h"
#include "support/TraceRecorder.h"

namespace {

// Steps the player's rope by hand and compares what is left in the rope body and in the player's
// rope fields. Apart from the spawn test, a test hangs a fake body on the player with Body, writes
// RopeState itself, calls RopeUpdate with a chosen frame time and reads back state, timer, length,
// swing and parts. The fake collects the frame times it is updated with, so the size of that list
// tells whether a phase moved the body. Hanging tests also place skeleton nodes with Node and name
// them with Hang before the update. The fixture owns the body, so the player's pointer has to be
// cleared before the player is torn down.
constexpr float kMass = 0.7f;
const MTH_VECTOR3 kAnchor{4, -2, 50};

// The first argument is evaluated three times, so pass something without side effects. The
// do-while makes the three checks one statement that takes a semicolon.
#define EXPECT_AT(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-4f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-4f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-4f);                                                             \
    } while (0)

class PlayerRopeTest : public PlayerTest {
protected:
    // The solver's result bits are cleared so that no contact is left over: a kick then appears
    // only in a test that sets a contact bit itself. The hook is put straight over the origin,
    // which makes a hand at (0, 0, 30) one with no horizontal distance from it.
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        p_ = Player({0, 0, 0});
        p_->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_RESULT);
        p_->StateRopeCeiling.Action.Anchor = {0, 0, 80};
    }
    // The pointer must go first, since a player that ends queues its rope's object for
    // destruction, while this body belongs to body_.
    void TearDown() override {
        p_->pRope = nullptr; // the test owns the body
        p_->StateRopeCeiling.Action.Anchor = {};
        PlayerTest::TearDown();
    }
    // A body of `count` parts hung from kAnchor, with the settings naming n parts.
    FakeRopeBody* Body(int count, int n) {
        // Assigning body_ frees the body of an earlier call, so a loop over cases gets fresh parts
        // and an empty update list each time, and a pointer kept from the previous case is dead.
        // The number of parts and the number in the settings are separate arguments so that a test
        // can make them disagree; a negative n is stored as a huge unsigned word.
        body_ = FakeRopeBody::Make(Object(3, kAnchor), count);
        p_->pRope = body_.get();
        p_->Settings.SetWord(PLRSET_ROPE_SEGMENTS, uint32_t(n));
        p_->Settings.SetFloat(PLRSET_ROPE_SEGMENT_MASS, kMass);
        return body_.get();
    }
    // Skeleton node n of the player (standing unturned at the origin) at a world point.
    void Node(int n, const MTH_VECTOR3& at) {
        // The first three rows are an unturned basis and the fourth is the translation, so the
        // node's world point is simply row 3.
        p_->NodeMatrix[n] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}};
    }
    // A hanging rope through the given nodes.
    void Hang(std::initializer_list<int> nodes) {
        // Node numbers are written from slot 0 without a bounds check. The callers here name four
        // at most, and an empty list gives a rope that hangs but that no node holds.
        p_->RopeState = PLR_ROPE_HANGING;
        p_->RopeNodeCount = int(nodes.size());
        int i = 0;
        for (int n : nodes) {
            p_->RopeNodes[i++] = n;
        }
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    FakeRopeBody::Owned body_;
};

// The rope's spawner answers a body made by the test and keeps what it was asked.
class RopeSpawns : public cZVBUPENDINGSPAWNS {
public:
    // Stands in for the real spawn: it stores the request, counts it and hands back whatever the
    // test put in answer. The vector is kept as a pointer, not copied, so only the pointer itself
    // can be compared later.
    ZVBhv_DynamicBodySegment* DynamicBodySegment(const MTH_VECTOR3& at, unsigned n, float length,
                                                 unsigned flags, const MTH_VECTOR3* vector,
                                                 sQENOBJECT* owner) override {
        asked = {at, n, length, flags, vector, owner};
        ++calls;
        return answer;
    }
    struct Asked {
        MTH_VECTOR3 at;
        unsigned n;
        float length;
        unsigned flags;
        const MTH_VECTOR3* vector;
        sQENOBJECT* owner;
    } asked{};
    int calls = 0;
    ZVBhv_DynamicBodySegment* answer = nullptr;
};

// The fixture's player is ended first and a second one is made while the recording spawner is
// installed, so the single recorded call comes from a player's own start.
TEST_F(PlayerRopeTest, TheStartSpawnsTheBodyAboveThePlayerAndTheEndDestroysIt) {
    SetRunning(true);
    qenEV_Send(p_->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    RopeSpawns spawns;
    cZVBUPENDINGSPAWNS* previous = zvbuPendingSpawnsInstall(&spawns);
    FakeRopeBody::Owned body = FakeRopeBody::Make(Object(3, kAnchor), 5);
    spawns.answer = body.get();
    ZVBhv_Player* p = Player({7, 8, 9});
    // The old spawner goes back before the first ASSERT. A failing ASSERT leaves the test at once,
    // and the installed pointer would then outlive the local spawns.
    zvbuPendingSpawnsInstall(previous);
    ASSERT_EQ(spawns.calls, 1);
    // The player stands at z = 9 and the body is asked for at z = 39, which is 30 above with x and
    // y unchanged.
    EXPECT_AT(spawns.asked.at, 7, 8, 39);
    EXPECT_EQ(spawns.asked.n, p->Settings.Word(PLRSET_ROPE_SEGMENTS));
    EXPECT_EQ(spawns.asked.length, 2.0f);
    EXPECT_EQ(spawns.asked.flags, 3u);
    EXPECT_EQ(spawns.asked.vector, nullptr);
    EXPECT_EQ(spawns.asked.owner, nullptr);
    EXPECT_EQ(p->pRope.get(), body.get());
    EXPECT_EQ(p->RopeState, PLR_ROPE_IDLE);

    // The object is fetched before the end event because the player drops its pointer there. The
    // destruction is only queued, so the object's flags can still be read afterwards.
    sQENOBJECT* rope = body->GetObject();
    qenEV_Send(p->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(p->pRope.get(), nullptr);
    EXPECT_NE(rope->Flags & QEN_OBFLAG_DESTROYQUEUED, 0u);
    // TearDown works through p_, so it has to name the player made last.
    p_ = p;
}

// --- Letting go: drop, fall, collapse, reel in ------------------------------------------------

TEST_F(PlayerRopeTest, AReleaseDropsFallsTwoSecondsCollapsesAndReelsIn) {
    // Part 0 starts with no length, the others with 0.3, and all have a velocity and no simulated
    // flag. The release then has something to change in each of these fields.
    FakeRopeBody* b = Body(6, 6);
    b->SegFlags = ZVBHV_DYNSEG_FROZEN | ZVBHV_DYNSEG_VISIBLE;
    for (int i = 0; i < 6; ++i) {
        b->Part(i).Length = i == 0 ? 0.0f : 0.3f;
        b->Part(i).Velocity = {1, 2, 3};
        b->Part(i).Flags = ZVBHV_DYNPART_DRAWN;
        b->Part(i).Position = {float(i), 0, 40};
    }
    p_->RopeState = PLR_ROPE_RELEASED;
    // One call does the release and the first update of the body. The timer is set to 2 and this
    // frame's 0.5 is not taken off it.
    p_->RopeUpdate(0.5f);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_FALLING);
    EXPECT_EQ(p_->RopeTimer, 2.0f);
    EXPECT_EQ(b->updates, std::vector<float>{0.5f});
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Part 0's zero length becomes 0.05, while the 0.3 of the others is left as it was.
        EXPECT_EQ(b->Part(i).Length, i == 0 ? 0.05f : 0.3f);
        EXPECT_EQ(b->Part(i).Mass, kMass);
        EXPECT_EQ(b->Part(i).Flags, ZVBHV_DYNPART_DRAWN | ZVBHV_DYNPART_SIMULATED);
        EXPECT_AT(b->Part(i).Velocity, 0, 0, 0);
    }

    // Falling: the timer reaching exactly 0 still falls.
    for (float left : {1.5f, 1.0f, 0.5f, 0.0f}) {
        p_->RopeUpdate(0.5f);
        EXPECT_EQ(p_->RopeTimer, left);
        EXPECT_EQ(p_->RopeState, PLR_ROPE_FALLING);
    }
    // One update from the release and four from the fall. The segment's flags have not been
    // touched up to here.
    EXPECT_EQ(b->updates.size(), 5u);
    EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_FROZEN | ZVBHV_DYNSEG_VISIBLE);

    // Collapse: one straight piece from the anchor to where the end lies.
    b->Part(5).Position = {10, -2, 20};
    // The timer would reach -0.5, which ends the fall; it is stored as 0. The collapse moves part
    // 0 to the last part's position and updates the body in the same call.
    p_->RopeUpdate(0.5f);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_REELING);
    EXPECT_EQ(p_->RopeTimer, 0.0f);
    EXPECT_EQ(b->updates.size(), 6u);
    EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_VISIBLE);
    EXPECT_AT(b->Part(0).Position, 10, -2, 20);
    // From the anchor (4, -2, 50) to the end (10, -2, 20) is 6 across and 30 down, about 30.59.
    const float piece = std::sqrt(6.0f * 6.0f + 30.0f * 30.0f);
    EXPECT_NEAR(b->Part(0).Length, piece, 1e-4f);
    EXPECT_EQ(p_->RopeLength, b->Part(0).Length);
    EXPECT_EQ(b->Part(0).Flags, ZVBHV_DYNPART_DRAWN);
    // The remaining parts lose both the simulated and the drawn flag, so just the one straight
    // piece is left to see.
    for (int i = 1; i < 6; ++i) {
        EXPECT_EQ(b->Part(i).Flags, 0u) << i;
    }

    // Reeling in straight up; half a second or more takes all of the length at once.
    p_->RopeUpdate(0.25f);
    // A frame multiplies the length by 1 - 2 * dt: 0.25 s leaves half, about 15.30, and the end
    // hangs that far below the anchor at z = 34.70. With 0.75 s the factor would be negative, so
    // the length is held at 0.
    EXPECT_NEAR(p_->RopeLength, piece * 0.5f, 1e-4f);
    EXPECT_AT(b->Part(0).Position, kAnchor.x, kAnchor.y, kAnchor.z - piece * 0.5f);
    p_->RopeUpdate(0.75f);
    EXPECT_EQ(p_->RopeLength, 0.0f);
    EXPECT_EQ(b->updates.size(), 8u);
    // The length is tested before anything else is done, so this call only hides the rope and goes
    // idle; the body gets no ninth update.
    p_->RopeUpdate(0.25f);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_IDLE);
    EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_FROZEN);
    EXPECT_EQ(b->updates.size(), 8u);
}

TEST_F(PlayerRopeTest, ATenUnitRopeIsReeledInAfter89FramesAndHiddenOnTheNext) {
    FakeRopeBody* b = Body(3, 3);
    b->SegFlags = ZVBHV_DYNSEG_VISIBLE;
    p_->RopeState = PLR_ROPE_REELING;
    p_->RopeLength = 10.0f;
    const float dt = 1.0f / 60;
    for (int frame = 1; frame <= 89; ++frame) {
        p_->RopeUpdate(dt);
        ASSERT_EQ(p_->RopeState, PLR_ROPE_REELING) << frame;
        EXPECT_EQ(p_->RopeLength <= 0.5f, frame == 89) << frame;
    }
    EXPECT_EQ(b->updates.size(), 89u);
    EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_VISIBLE);
    p_->RopeUpdate(dt);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_IDLE);
    EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_FROZEN);
    EXPECT_EQ(b->updates.size(), 89u);
    // Exactly the reeled-in length counts as reeled in.
    p_->RopeState = PLR_ROPE_REELING;
    p_->RopeLength = 0.5f;
    b->SegFlags = ZVBHV_DYNSEG_VISIBLE;
    p_->RopeUpdate(dt);
    EXPECT_EQ(p_->RopeState, PLR_ROPE_IDLE);
    EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_FROZEN);
    EXPECT_EQ(b->updates.size(), 89u);
}

// --- Hanging ----------------------------------------------------------------------------------

TEST_F(PlayerRopeTest, TheSwingDecaysByTheFrameTimeOnlyWhileANodeHoldsTheRope) {
    // The swing is multiplied by 1 - dt: 0.4 over a quarter second gives 0.3. A frame of 1.5 s
    // stops at 0 instead of swinging the other way. The last case has no node and keeps its 0.4,
    // yet its body is updated like the others.
    FakeRopeBody* b = Body(6, 6);
    struct Case {
        int nodes;
        float dt, swing;
    } cases[] = {{1, 0.25f, 0.3f}, {1, 1.0f, 0.0f}, {1, 1.5f, 0.0f}, {0, 1.5f, 0.4f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        p_->RopeState = PLR_ROPE_HANGING;
        p_->RopeNodeCount = c.nodes;
        p_->RopeNodes[0] = 4;
        p_->RopeSwing = 0.4f;
        p_->RopeUpdate(c.dt);
        EXPECT_FLOAT_EQ(p_->RopeSwing, c.swing);
    }
    EXPECT_EQ(b->updates.size(), 4u);
    // Idle clears it.
    p_->RopeState = PLR_ROPE_IDLE;
    p_->RopeUpdate(0.1f);
    EXPECT_EQ(p_->RopeSwing, 0.0f);
}

// Four nodes: parts 1 to 3 on nodes 1 to 3 and the free end sharing what is left; fewer nodes
// pin the first parts to the previous point.
TEST_F(PlayerRopeTest, TheFirstPartsFollowTheNodesAndTheRestShareTheLength) {
    // The points lie 3, 4 and 3 apart. In the table below, a length of 0 after part 0 means the
    // distance to the previous part, and 0.01 is the length of a part pinned to the previous
    // point.
    const MTH_VECTOR3 at[4] = {{0, 0, 20}, {0, 0, 17}, {0, 4, 17}, {3, 4, 17}};
    for (int n = 0; n < 4; ++n) {
        Node(10 + n, at[n]);
    }
    struct Case {
        int nodes;
        MTH_VECTOR3 part[4];
        float length[4];
    } cases[] = {
        {4, {{1, 1, 30}, at[1], at[2], at[3]}, {2.0f, 0, 0, 0}},
        {3, {{1, 1, 30}, at[0], at[1], at[2]}, {2.0f, 0, 0, 0}},
        {2, {{1, 1, 30}, {1, 1, 30}, at[0], at[1]}, {2.0f, 0.01f, 0, 0}},
        {1, {{1, 1, 30}, {1, 1, 30}, {1, 1, 30}, at[0]}, {2.0f, 0.01f, 0.01f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodes);
        FakeRopeBody* b = Body(8, 8);
        b->SegFlags = ZVBHV_DYNSEG_FROZEN | ZVBHV_DYNSEG_VISIBLE;
        for (int i = 0; i < 8; ++i) {
            // A wrong flag and a wrong mass go into all eight parts, so the held ones must lose
            // the simulation and their mass and the free ones must gain the drawn flag and the
            // settings' mass.
            b->Part(i).Flags = ZVBHV_DYNPART_SIMULATED;
            b->Part(i).Mass = 3.0f;
        }
        b->Part(0).Position = {1, 1, 30};
        b->Part(0).Length = 2.0f;
        p_->RopeLength = 40.0f;
        p_->RopeState = PLR_ROPE_HANGING;
        p_->RopeNodeCount = c.nodes;
        // All four slots are filled whatever the case; RopeNodeCount alone decides how many are
        // used.
        for (int i = 0; i < 4; ++i) {
            p_->RopeNodes[i] = 10 + i;
        }
        p_->RopeUpdate(1.0f / 60);
        float placed = 0.0f;
        MTH_VECTOR3 previous = c.part[0];
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            EXPECT_AT(b->Part(s).Position, c.part[s].x, c.part[s].y, c.part[s].z);
            EXPECT_EQ(b->Part(s).Flags, ZVBHV_DYNPART_DRAWN);
            EXPECT_EQ(b->Part(s).Mass, 0.0f);
            float want = c.length[s];
            if (s > 0 && want == 0.0f) {
                const float dx = c.part[s].x - previous.x, dy = c.part[s].y - previous.y,
                            dz = c.part[s].z - previous.z;
                want = std::sqrt(dx * dx + dy * dy + dz * dz);
                placed += want;
            }
            EXPECT_NEAR(b->Part(s).Length, want, 1e-5f);
            previous = c.part[s];
        }
        // What is left after part 0 and the measured distances goes in equal shares to parts 4 to
        // 7. With four nodes the distances are 13.08, 4 and 3, so each share is (40 - 2 - 20.08) /
        // 4, about 4.48. The 0.01 of a pinned part is not taken off.
        const float free = (40.0f - 2.0f - placed) / 4.0f;
        for (int s = 4; s < 8; ++s) {
            EXPECT_NEAR(b->Part(s).Length, free, 1e-5f) << s;
            EXPECT_EQ(b->Part(s).Flags, ZVBHV_DYNPART_SIMULATED | ZVBHV_DYNPART_DRAWN) << s;
            EXPECT_EQ(b->Part(s).Mass, kMass) << s;
        }
        EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_VISIBLE);
        EXPECT_EQ(b->updates.size(), 1u);
    }
}

// The wall contact, the swing and the odd part values are bait: without a node there must be no
// kick, no decay and no placing.
TEST_F(PlayerRopeTest, HangingWithoutNodesOnlyUpdatesTheBody) {
    FakeRopeBody* b = Body(6, 6);
    b->SegFlags = ZVBHV_DYNSEG_FROZEN;
    b->Part(0).Flags = ZVBHV_DYNPART_SIMULATED;
    b->Part(5).Length = 1.0f;
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_WALL;
    Hang({});
    p_->RopeSwing = 0.1f;
    p_->RopeUpdate(0.5f);
    EXPECT_EQ(b->updates, std::vector<float>{0.5f});
    EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_FROZEN);
    EXPECT_EQ(b->Part(0).Flags, ZVBHV_DYNPART_SIMULATED);
    EXPECT_EQ(b->Part(5).Length, 1.0f);
    EXPECT_EQ(p_->RopeSwing, 0.1f);
}

// A bump turns the hand about the hook: the kick is 8 times that angle, held within 0.01 and
// 0.2, and turns the swing the way the hand went.
TEST_F(PlayerRopeTest, ABumpKicksTheSwingByTheHandsTurnAboutTheHook) {
    struct Case {
        uint32_t contact;
        float turn, swing;
    } cases[] = {
        {ZVBHV_PLR_SOLVER_WALL, 0.001f, 0.01f},   {ZVBHV_PLR_SOLVER_FLOOR, -0.001f, -0.01f},
        {ZVBHV_PLR_SOLVER_CEILING, 0.01f, 0.08f}, {ZVBHV_PLR_SOLVER_WALL, 0.025f, 0.2f},
        {ZVBHV_PLR_SOLVER_WALL, -0.5f, -0.2f},    {ZVBHV_PLR_SOLVER_SLID, 0.5f, 0.0f},
    };
    // The turn is measured about the rope's hook, here away from the origin.
    const MTH_VECTOR3 hook{100, 50, 40};
    p_->StateRopeCeiling.Action.Anchor = hook;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        FakeRopeBody* b = Body(6, 6);
        // Both points are 10 from the hook horizontally, and the hand is turned from part 0 by the
        // case's angle. Their heights differ by 1 to show that only the horizontal directions
        // count.
        const MTH_VECTOR3 o{hook.x + 10, hook.y, 30};
        const MTH_VECTOR3 h{hook.x + 10 * std::cos(c.turn), hook.y + 10 * std::sin(c.turn), 31};
        b->Part(0).Position = o;
        Node(4, h);
        Node(3, {0, 0, 20});
        Hang({4, 3});
        p_->MotionSolver.flags = (p_->MotionSolver.flags & ~uint32_t(0xFFFF)) | c.contact;
        p_->RopeSwing = 0.0f;
        p_->RopeUpdate(1.0f / 60);
        // An angle of 0.01 gives 0.08, 0.001 is raised to 0.01 and 0.5 is cut to 0.2. The
        // tolerance is tighter than one frame's decay, which would take 0.0033 off 0.2, so the
        // kick is not decayed in the frame that makes it. Sliding is not a bump and leaves part 0
        // where it was.
        EXPECT_NEAR(p_->RopeSwing, c.swing, 2e-4f);
        const MTH_VECTOR3 first = c.contact == ZVBHV_PLR_SOLVER_SLID ? o : h;
        EXPECT_AT(b->Part(0).Position, first.x, first.y, first.z);
        // The pinned part after it starts from where part 0 now is.
        EXPECT_AT(b->Part(1).Position, first.x, first.y, first.z);
    }
}

TEST_F(PlayerRopeTest, NoKickWithoutAHorizontalTurnAndNoNaNFromRounding) {
    FakeRopeBody* b = Body(6, 6);
    p_->MotionSolver.flags |= ZVBHV_PLR_SOLVER_WALL;
    // The hand right under the hook: no direction to turn from.
    b->Part(0).Position = {10, 0, 30};
    Node(4, {0, 0, 30});
    Hang({4});
    p_->RopeSwing = 0.1f;
    p_->RopeUpdate(1.0f / 60);
    // Without a kick the ordinary decay still applies, and the contact still moves part 0 to the
    // hand.
    EXPECT_FLOAT_EQ(p_->RopeSwing, 0.1f * (59.0f / 60.0f));
    EXPECT_AT(b->Part(0).Position, 0, 0, 30);

    // The same direction at two distances normalises to a product just above 1.
    p_->StateRopeCeiling.Action.Anchor = {0, 0, 0};
    b->Part(0).Position = {1.11000001f, 2.73000002f, 30};
    Node(4, {2.33099985f, 5.73300028f, 30});
    p_->RopeUpdate(1.0f / 60);
    EXPECT_FALSE(std::isnan(p_->RopeSwing));
    // The angle is 0, so the kick is the smallest one, and it replaces the old swing instead of
    // adding to it. Its sign is left open.
    EXPECT_EQ(std::fabs(p_->RopeSwing), 0.01f);
}

// --- Bodies and counts the settings disagree with ----------------------------------------------

TEST_F(PlayerRopeTest, OnlyThePartsBothTheSettingsAndTheBodyHaveAreTouched) {
    struct Case {
        int count, n;
    } cases[] = {{3, 3}, {3, 9}, {6, 3}, {5, -1}, {0, 6}, {5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " parts, " << c.n << " named");
        FakeRopeBody* b = Body(c.count, c.n);
        // The number of parts that may be touched: the smaller of the two counts and never below
        // 0, so 3 parts with 9 named gives 3 and -1 named gives 0.
        const int used = std::max(0, std::min(c.count, c.n));
        // The refusals already reported are remembered here; clearing them lets each case trace
        // its own.
        p_->RopeRefused = 0;
        TraceRecorder trace;
        // Release, fall and collapse.
        p_->RopeState = PLR_ROPE_RELEASED;
        // The first frame sets the timer to 2, the second leaves 0.5 and the third goes below 0
        // and collapses the rope.
        for (int frame = 0; frame < 3; ++frame) {
            p_->RopeUpdate(1.5f);
        }
        EXPECT_EQ(p_->RopeState, PLR_ROPE_REELING);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(b->Part(i).Mass, i < used ? kMass : 0.0f) << i;
        }
        // Hanging on four nodes leaves a free end only past part 3.
        for (int n = 0; n < 4; ++n) {
            Node(n, {float(n), 0, 10});
        }
        Hang({0, 1, 2, 3});
        p_->RopeLength = 30.0f;
        p_->RopeUpdate(1.0f / 60);
        for (int i = 0; i < c.count; ++i) {
            // With four parts or fewer there is nobody to share the remaining length with, and a
            // division by that zero would show up here as a length that is not finite.
            EXPECT_TRUE(std::isfinite(b->Part(i).Length)) << i;
            EXPECT_EQ(b->Part(i).Mass, i < 4 && i < used ? 0.0f : i < used ? kMass : 0.0f) << i;
        }
        EXPECT_TRUE(b->GuardIntact());
        EXPECT_EQ(b->updates.size(), 4u);
        // Each refusal is traced once a level.
        p_->RopeUpdate(1.0f / 60);
        // Naming fewer parts than the body has is allowed and not traced. Although five updates
        // have run, a refusal shows up once.
        EXPECT_EQ(trace.count("rope parts"), c.n > c.count || c.n < 0 ? 1 : 0);
        // Five used parts leave part 4 free, and no used part at all is not reported as a missing
        // free end.
        EXPECT_EQ(trace.count("no free end"), used >= 1 && used <= 4 ? 1 : 0);
    }
}

TEST_F(PlayerRopeTest, WithoutABodyOrInOtherPhasesNothingHappens) {
    // No body: the spawn failed.
    p_->pRope = nullptr;
    for (ZVBHV_PLR_ROPE_STATE s :
         {PLR_ROPE_RELEASED, PLR_ROPE_FALLING, PLR_ROPE_REELING, PLR_ROPE_HANGING}) {
        p_->RopeState = s;
        p_->RopeSwing = 0.3f;
        p_->RopeNodeCount = 1;
        p_->RopeUpdate(0.1f);
        EXPECT_EQ(p_->RopeState, s);
        EXPECT_EQ(p_->RopeSwing, 0.3f);
    }
    // Going idle clears the swing even when there is no body.
    p_->RopeState = PLR_ROPE_IDLE;
    p_->RopeUpdate(0.1f);
    EXPECT_EQ(p_->RopeSwing, 0.0f);

    // Along the ground, and a word no phase knows: the body is left to others.
    FakeRopeBody* b = Body(4, 4);
    b->SegFlags = ZVBHV_DYNSEG_FROZEN;
    // Neither the state nor the swing may change for these values, and the body must see no update
    // and keep its frozen flag.
    for (int s : {int(PLR_ROPE_ALONG), 6, -1}) {
        p_->RopeState = ZVBHV_PLR_ROPE_STATE(s);
        p_->RopeSwing = 0.3f;
        p_->RopeUpdate(0.1f);
        EXPECT_EQ(p_->RopeState, s);
        EXPECT_EQ(p_->RopeSwing, 0.3f);
    }
    EXPECT_TRUE(b->updates.empty());
    EXPECT_EQ(b->SegFlags, ZVBHV_DYNSEG_FROZEN);
}

} // namespace
