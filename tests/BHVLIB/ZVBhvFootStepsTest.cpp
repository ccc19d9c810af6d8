// Snow footprints: their corners, their pool of 128, their fading and their pictures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_FootSteps.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/TraceRecorder.h"

using GM = ZVBhv_GameManager;

namespace {

// The low byte of the word SetUp puts into FX[10]; the draw test finds this 30 again in the
// PushAlphaFace call, right after the 4.
constexpr int kSlot = 30;

struct Stimulus {
    sQENOBJECT* owner;
    int type;
    MTH_VECTOR3 at;
    float life;
    std::vector<int> levels;
    int group;
    unsigned flags;
};

// Takes the place of the installed spawn sink for its own lifetime and keeps what arrives. The
// destructor puts the displaced sink back, so nested instances have to end in reverse order, as
// scoped locals do.
class Stimuli : public cZVBUPENDINGSPAWNS {
public:
    Stimuli() : previous_(zvbuPendingSpawnsInstall(this)) {}
    ~Stimuli() override { zvbuPendingSpawnsInstall(previous_); }
    void Entity(sQENOBJECT* owner, int type, const MTH_VECTOR3& at, float life,
                const uint8_t (&levels)[4], uint8_t group, unsigned flags) override {
        seen.push_back(
            {owner, type, at, life, {levels[0], levels[1], levels[2], levels[3]}, group, flags});
    }
    std::vector<Stimulus> seen;

private:
    cZVBUPENDINGSPAWNS* previous_;
};

class FootStepsTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        GM::FX[10] = 0x1200u | kSlot;
    }
    void TearDown() override {
        // steps_ is a member and outlives TearDown, so its prints are given up here, while the
        // base fixture is still up.
        steps_.Destroy();
        GM::FX[10] = 0xFFFFFFFFu;
        BhvTest::TearDown();
    }
    // A print on flat ground facing +y, 1.25 units: corners land on exact binary fractions.
    void Add(MTH_VECTOR3 at, uint32_t flags = 0, MTH_VECTOR3 direction = {0, 1, 0},
             MTH_VECTOR3 normal = {0, 0, 1}) {
        // At size 1.25 the half width is 0.25 * 1.25 = 0.3125 and the reach behind the point 0.8 *
        // 1.25 = 1. A print at x = 0 thus has its first corner at x = -0.3125, which several tests
        // look for.
        steps_.Add(nullptr, &at, &normal, &direction, 1.25f, flags);
    }
    int Count() const {
        int n = 0;
        for (sGMFOOTSTEPDATA* s = steps_.pHead; s; s = s->pNext.get()) {
            ++n;
        }
        return n;
    }

    FakeGfxContext gfx_;
    ZVBhv_FootSteps steps_;
};

// Compares without a tolerance; a NaN corner fails too, since it equals nothing.
bool Same(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Neither the length nor the upward part of the direction may move a corner: {0, 5, 3} counts as
// plain +y. From y = 20 the near edge lies at 20 - 1 = 19 and the far one at 19 + 1.25 = 20.25.
TEST_F(FootStepsTest, CornersReachBehindThePointAlongTheDirection) {
    struct Case {
        const char* name;
        MTH_VECTOR3 direction, normal;
        MTH_VECTOR3 corners[4];
    } cases[] = {
        // 1.0 s long and 0.5 s wide, 0.8 s behind the point, sunk 0.1 along the normal.
        {"flat, facing +y",
         {0, 5, 3},
         {0, 0, 1},
         {{9.6875f, 19, 4.9f},
          {10.3125f, 19, 4.9f},
          {10.3125f, 20.25f, 4.9f},
          {9.6875f, 20.25f, 4.9f}}},
        {"flat, facing -x",
         {-2, 0, 0},
         {0, 0, 1},
         {{11, 19.6875f, 4.9f},
          {11, 20.3125f, 4.9f},
          {9.75f, 20.3125f, 4.9f},
          {9.75f, 19.6875f, 4.9f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps_.Destroy();
        Add({10, 20, 5}, 0, c.direction, c.normal);
        ASSERT_EQ(Count(), 1);
        for (int k = 0; k < 4; ++k) {
            const MTH_VECTOR3& got = steps_.pHead->Corners[k];
            EXPECT_TRUE(Same(got, c.corners[k]))
                << k << ": " << got.x << " " << got.y << " " << got.z;
        }
        EXPECT_EQ(steps_.pHead->Life, 10.0f);
    }
}

// A direction with no horizontal part, or one along the normal, has no basis: its corners would
// be NaN. Such a print is not added, and never costs an older one its place.
TEST_F(FootStepsTest, ADirectionWithoutABasisAddsNothing) {
    const struct {
        MTH_VECTOR3 direction, normal;
    } cases[] = {{{0, 0, 1}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 0}}};
    Stimuli stimuli;
    // The list is filled to its limit first: a bad print that took a record would push out the one
    // at x = 0, and the head's first corner would change.
    for (int i = 0; i < FOOTSTEPS_MAX; ++i) {
        Add({float(i), 0, 0});
    }
    TraceRecorder trace;
    for (const auto& c : cases) {
        // The stimulus flag is set so that a refusal coming after the stimulus would show in seen.
        Add({0, 0, 0}, FOOTSTEPS_STIMULUS, c.direction, c.normal);
    }
    EXPECT_EQ(Count(), FOOTSTEPS_MAX);
    EXPECT_EQ(steps_.pHead->Corners[0].x, -0.3125f);
    EXPECT_TRUE(stimuli.seen.empty());
    EXPECT_EQ(trace.count("gives no footprint"), 3);
}

TEST_F(FootStepsTest, The129thReplacesTheOneClosestToItsEnd) {
    // The update after each print spreads the lives: by the end the first has lost 128 * 0.01 =
    // 1.28 s and the last 0.01 s.
    for (int i = 0; i < FOOTSTEPS_MAX; ++i) {
        Add({float(i), 0, 0});
        steps_.Update(0.01f);
    }
    EXPECT_EQ(Count(), FOOTSTEPS_MAX);
    sGMFOOTSTEPDATA* first = steps_.pHead;
    sGMFOOTSTEPDATA* second = first->pNext.get();
    EXPECT_EQ(steps_.GetOldest(), first);
    Add({500, 0, 0});
    EXPECT_EQ(Count(), FOOTSTEPS_MAX);
    // The record is reused in place: the same address leaves the head and returns at the tail with
    // a full life.
    EXPECT_EQ(steps_.pHead, second);
    EXPECT_EQ(steps_.pTail, first);
    EXPECT_EQ(first->Life, 10.0f);
    EXPECT_EQ(first->pNext.get(), nullptr);
    EXPECT_EQ(first->Corners[0].x, 500 - 0.3125f);
    EXPECT_EQ(steps_.GetOldest(), second);
    // The least life wins wherever it is in the list.
    steps_.pTail->Life = 0.001f;
    EXPECT_EQ(steps_.GetOldest(), steps_.pTail);
}

// The first print has 10 - 5 - 4.99 = 0.01 s left when both are counted, and the next 0.02 s ends
// it. The second still has 4.99 s then.
TEST_F(FootStepsTest, PrintsFadeOutAndGoAfterTenSeconds) {
    Add({0, 0, 0});
    steps_.Update(5.0f);
    Add({1, 0, 0});
    steps_.Update(4.99f);
    EXPECT_EQ(Count(), 2);
    steps_.Update(0.02f);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(steps_.pHead, steps_.pTail);
    steps_.Update(5.0f);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(steps_.pTail, nullptr);
    // Their records are back in the pool: 128 new ones fit without giving one up.
    for (int i = 0; i < FOOTSTEPS_MAX; ++i) {
        Add({float(i), 0, 0});
    }
    EXPECT_EQ(steps_.pHead->Corners[0].x, -0.3125f);
    steps_.Destroy();
    EXPECT_EQ(steps_.pPool, nullptr);
    EXPECT_EQ(Count(), 0);
}

TEST_F(FootStepsTest, DrawShadesEachCornerAndPicksOneOfFourPictures) {
    Add({10, 20, 5});
    gfx_.clear();
    steps_.Draw();
    ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
    const std::vector<sGFXVECTORex>& v = gfx_.alphaFaces[0];
    ASSERT_EQ(v.size(), 4u);
    // 175 + the remainder by 80 of 50 x: x for corners 0 and 3, y for 1 and 2.
    const int greys[4] = {179, 245, 227, 179};
    // Corner 0: 50 * 9.6875 is cut to 484, remainder 4, grey 179. Corner 1: 50 * 19 = 950,
    // remainder 70, grey 245. Corner 2: 50 * 20.25 is cut to 1012, remainder 52, grey 227.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].R, greys[k]) << k;
        EXPECT_EQ(v[k].G, greys[k]) << k;
        EXPECT_EQ(v[k].B, greys[k]) << k;
        // 155 + the remainder by 100 of 50 x of corner 3, at full life.
        EXPECT_EQ(v[k].A, 239) << k;
        EXPECT_EQ(v[k].x, steps_.pHead->Corners[k].x);
        EXPECT_EQ(v[k].z, 4.9f);
    }
    const std::string face = gfx_.callsTo("PushAlphaFace").at(0);
    EXPECT_NE(face.find(", 4, 30, 49, 0)"), std::string::npos) << face;

    // Half-way the alpha has fallen by (0.1 L - 1) / (3 L + 1) + 1.
    steps_.Update(5.0f);
    gfx_.alphaFaces.clear();
    steps_.Draw();
    // With L = 5 the factor is (0.5 - 1) / 16 + 1 = 0.96875, and 239 * 0.96875 = 231.5 is cut to
    // 231.
    EXPECT_EQ(gfx_.alphaFaces.at(0)[0].A, 231);
    EXPECT_EQ(gfx_.alphaFaces.at(0)[0].R, 179);

    // The picture from the first corner's x + y, on either side of the origin.
    const struct {
        MTH_VECTOR3 at;
        int region;
    } picks[] = {{{10, 20, 5}, 49},   {{11, 20, 5}, 50},   {{12, 20, 5}, 51},
                 {{13, 20, 5}, 52},   {{-10, -20, 5}, 50}, {{-11, -20, 5}, 49},
                 {{-12, -20, 5}, 52}, {{-13, -20, 5}, 51}};
    // The pictures fit 49 plus the low two bits of the sum cut towards zero: {10, 20} gives 9.6875
    // + 19, cut to 28, so 49; {-10, -20} gives -10.3125 - 21, cut to -31, whose low bits are 1, so
    // 50.
    for (const auto& p : picks) {
        SCOPED_TRACE(p.region);
        steps_.Destroy();
        Add(p.at);
        gfx_.clear();
        steps_.Draw();
        const std::string call = gfx_.callsTo("PushAlphaFace").at(0);
        const std::string want = ", 4, 30, " + std::to_string(p.region) + ", 0)";
        EXPECT_NE(call.find(want), std::string::npos) << call;
    }
}

TEST_F(FootStepsTest, APrintTheGuardsCanPerceiveLeavesAStimulus) {
    Stimuli stimuli;
    sQENOBJECT* walker = Object(1);
    MTH_VECTOR3 at{1, 2, 3}, normal{0, 0, 1}, direction{1, 0, 0};
    GM::AddSnowFootStep(walker, &at, &normal, &direction, 1.0f, 0);
    EXPECT_TRUE(stimuli.seen.empty());
    GM::AddSnowFootStep(walker, &at, &normal, &direction, 1.0f, FOOTSTEPS_STIMULUS);
    ASSERT_EQ(stimuli.seen.size(), 1u);
    const Stimulus& s = stimuli.seen[0];
    EXPECT_EQ(s.owner, walker);
    EXPECT_EQ(s.type, 1);
    EXPECT_TRUE(Same(s.at, {1, 2, 3.7f}));
    EXPECT_EQ(s.life, 5.0f);
    EXPECT_EQ(s.levels, (std::vector<int>{255, 0, 0, 0}));
    EXPECT_EQ(s.group, 1);
    EXPECT_EQ(s.flags, 3u);
    EXPECT_NE(GM::FootSteps.pHead, nullptr);
    // These prints went into the manager's static FootSteps, which the fixture's TearDown does not
    // touch.
    GM::FootSteps.Destroy();
}

} // namespace
