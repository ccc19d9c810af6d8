// The plasma attack: its entry, the rise under the headroom, the growing and charging balls held
// at the hands, the blast, and what a forced exit during the charge must give back.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "BHVLIB/ZVBehaviour.h"
#include "support/ParticleProbe.h"
#include "support/RandomState.h"

namespace {

// One logged command. The commands carry different payloads in the same argument, so word holds
// the raw 32 bits and at is filled just for the two place commands, staying zero for the rest.
struct BallEvent {
    int ball;
    uint32_t command;
    uint32_t word; // colour, radius bits, or the place's last z
    MTH_VECTOR3 at;
};
// Shared by both balls, so it keeps the order in which commands went out across them. It outlives
// a fixture, and SetUp empties it.
std::vector<BallEvent> gBallEvents;

// A held plasma ball: logs the commands it is sent and its end.
class BallRecorder : public ZVBhv_Basic {
public:
    explicit BallRecorder(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(BallRecorder)); }
    int OnCustomEvent(int hi, int lo) override {
        BallEvent e{index, uint32_t(hi), uint32_t(lo), {}};
        // For these two commands lo is a packed pointer to a place, which hostPtr turns back into
        // an address. For the others lo is the value itself and must not be followed.
        if (e.command == 0x10000 || e.command == 0x10001) {
            // This layout has to match what the sender passes: the matrix with the vector straight
            // after it, copied as one block.
            struct {
                sMTHMATRIX43 m;
                MTH_VECTOR3 v;
            } place;
            std::memcpy(&place, hostPtr<void>(uint32_t(lo)), sizeof place);
            e.at = {place.m.m[3][0], place.m.m[3][1], place.m.m[3][2]};
            // The bits of z are kept, not a rounded number, so a test can compare them exactly
            // with Bits(-1.0f) or Bits(-100.0f).
            std::memcpy(&e.word, &place.v.z, sizeof e.word);
        }
        gBallEvents.push_back(e);
        return 1;
    }
    // Set by PlasmaCannon after the object has started. A command arriving before that would be
    // logged under ball 0.
    int index = 0;
};

void* CreateBallRecorder(sQENOBJECT* object) {
    return bhvCreate<BallRecorder>(object);
}
// Builds the descriptor by value for the static UCID below. Only the address of the parent's UCID
// is taken, so it does not matter which of the two statics is initialised first.
sQENZVCLASS BallRecorderClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = &CreateBallRecorder;
    std::memset(c.ClassId, 0x71, sizeof c.ClassId);
    c.pName = "TestBallRecorder";
    c.TypeMask = 0xffffffff;
    return c;
}
sQENZVCLASS BallRecorder::UCID = BallRecorderClass();

// Hit by the blast.
class TargetRecorder : public ZVBhv_Basic {
public:
    explicit TargetRecorder(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(TargetRecorder)); }
    int OnShoot(ZVBHV_SHOOT* shoot) override {
        // The hit is logged, not applied, with one entry per call, so a test can tell a single hit
        // from a repeated one.
        damage.push_back(shoot->Damage);
        return 1;
    }
    std::vector<float> damage;
};
void* CreateTargetRecorder(sQENOBJECT* object) {
    return bhvCreate<TargetRecorder>(object);
}
sQENZVCLASS TargetRecorderClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = &CreateTargetRecorder;
    // The fill byte differs from the 0x71 of BallRecorder, which keeps the two class ids distinct.
    std::memset(c.ClassId, 0x72, sizeof c.ClassId);
    c.pName = "TestTargetRecorder";
    c.TypeMask = 0xffffffff;
    return c;
}
sQENZVCLASS TargetRecorder::UCID = TargetRecorderClass();

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
float Float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Ceilings 30 and 20.5 above the floor away from the start; none over the start.
constexpr MTH_VECTOR3 kUnder30{-85, 0, 0}, kUnder20{-50, 0, 0};

// The fixture is itself the spawn interface: once installed, the state's requests for plasma balls
// arrive at the overrides below, which hand out recorders and note the arguments.
class FusionTest : public PlayerStatesTest, public cZVBUPENDINGSPAWNS {
protected:
    void BuildWorld(WorldBuilder& w) override {
        PlayerStatesTest::BuildWorld(w);
        // The first ceiling spans x -100 to -70 and the second -60 to -40, so kUnder30 at x -85
        // and kUnder20 at x -50 each stand under just one of them.
        const float aMin[3] = {-100, -100, 30}, aMax[3] = {-70, 100, 30};
        w.AxisFace(2, 30, +1, aMin, aMax);
        const float bMin[3] = {-60, -100, 20.5f}, bMax[3] = {-40, 100, 20.5f};
        w.AxisFace(2, 20.5f, +1, bMin, bMax);
    }
    void SetUp() override {
        PlayerStatesTest::SetUp();
        // The earlier interface is kept so that TearDown can put it back. The installed pointer
        // refers to this fixture and must not outlast it.
        previous_ = zvbuPendingSpawnsInstall(this);
        gBallEvents.clear();
    }
    void TearDown() override {
        Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
        zvbuPendingSpawnsInstall(previous_);
        // These flags and the time coefficient are static and would carry over into the next test,
        // or into the next pass of a test that calls TearDown itself.
        ZVBhv_Player::bFusion = 0;
        ZVBhv_GameManager::Cheats = 0;
        ZVBhv_GameManager::Flags = 0;
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->ObjectFlags = 0;
        ZVBehaviour::SetTElapseCoef(1.0f);
        PlayerStatesTest::TearDown();
    }

    ZVBhv_ProjectilePlasmaCannon* PlasmaCannon(const MTH_VECTOR3& at, float radius, unsigned colour,
                                               float kill, float range) override {
        // A row is radius, colour match, kill, range. The colour becomes 1 or 0, as a 32-bit
        // colour does not fit a float exactly.
        spawns.push_back({radius, float(colour == 0xFFFF0000u), kill, range});
        spawnedAt.push_back(at);
        sQENOBJECT* o = Object(26, at);
        BallRecorder* b = Attach<BallRecorder>(o, BallRecorder::UCID);
        Start(o);
        // Taken before the push, so the first ball made gets 0 and the index always matches its
        // place in balls.
        b->index = int(balls.size());
        balls.push_back(b);
        // The pointer serves as a handle: it really addresses a BallRecorder, so members specific
        // to the projectile type must not be reached through it. The other overrides cast it back.
        return reinterpret_cast<ZVBhv_ProjectilePlasmaCannon*>(b);
    }
    sQENOBJECT* PlasmaCannonObject(ZVBhv_ProjectilePlasmaCannon* ball) override {
        return reinterpret_cast<BallRecorder*>(ball)->GetObject();
    }
    void PlasmaCannonArm(ZVBhv_ProjectilePlasmaCannon*, sQENOBJECT* shooter, float damage,
                         unsigned flags) override {
        arms.push_back({shooter == p_->GetObject() ? 1.0f : 0.0f, damage, float(flags)});
    }

    ZVBhv_PlayerState_Fusion& f() { return p_->StateFusion; }
    // The world bounds are written by hand as a one-unit cube around the point, before the object
    // starts.
    TargetRecorder* Target(const MTH_VECTOR3& at) {
        sQENOBJECT* o = Object(25, at);
        sQENBOUNDVOL& b = Bound(o);
        b.WCenter = at;
        b.WMin = {at.x - 0.5f, at.y - 0.5f, at.z - 0.5f};
        b.WMax = {at.x + 0.5f, at.y + 0.5f, at.z + 0.5f};
        b.WRadius = 0.5f;
        TargetRecorder* t = Attach<TargetRecorder>(o, TargetRecorder::UCID);
        Start(o);
        return t;
    }
    // Standing at a point with the attack allowed, then entered.
    void Enter(const MTH_VECTOR3& at = kOpen) {
        MakeIn();
        // The position has to be set before SetState, because the state takes its starting height
        // and its headroom on entry.
        p_->Position = at;
        ZVBhv_Player::bFusion = 1;
        ZVBhv_GameManager::Cheats = 0x8000;
        p_->SetState(&f(), 0);
        // A failed ASSERT returns from Enter alone; the calling test still runs on.
        ASSERT_EQ(CurrentId(), 59);
    }
    // The last event of a kind sent to a ball.
    const BallEvent* Last(int ball, uint32_t command) const {
        // Searches from the newest event back. The answer is null when the ball never got that
        // command, and it points into the log, so a later push can invalidate it.
        for (auto it = gBallEvents.rbegin(); it != gBallEvents.rend(); ++it) {
            if (it->ball == ball && it->command == command) {
                return &*it;
            }
        }
        return nullptr;
    }
    // Ticks until the sub-state (or state) leaves what it is; answers the ticks run.
    int RunWhile(const std::function<bool()>& on) {
        int n = 0;
        // The condition is tested before each tick, so the count includes the tick that ends it.
        // The limit of 1000 keeps a state that never moves on from hanging the run.
        while (on() && n < 1000) {
            f().Update60();
            ++n;
        }
        return n;
    }

    cZVBUPENDINGSPAWNS* previous_ = nullptr;
    std::vector<BallRecorder*> balls;
    std::vector<std::vector<float>> spawns, arms;
    std::vector<MTH_VECTOR3> spawnedAt;
};

TEST_F(FusionTest, EntryNeedsTheFeatureTheCheatAndAnActionTouchWithNoSwitchOffered) {
    MakeIn();
    struct Case {
        const char* name;
        // Cheats of 0x7FFF has every lower bit set but not 0x8000, which shows that this one bit
        // is what counts.
        uint32_t fusion, cheats, switchFlag;
        bool touch;
        int expected;
    };
    for (const Case& c :
         {Case{"all", 1, 0x8000, 0, true, 0}, Case{"no feature", 0, 0x8000, 0, true, 1},
          Case{"no cheat", 1, 0x7FFF, 0, true, 1}, Case{"no touch", 1, 0x8000, 0, false, 1},
          Case{"a switch offered", 1, 0x8000, BHL_ACTION_SWITCH, true, 1},
          Case{"only the lock bit", 1, 0x8000, BHL_ACTION_LOCKED, true, 0}}) {
        SCOPED_TRACE(c.name);
        ZVBhv_Player::bFusion = c.fusion;
        ZVBhv_GameManager::Cheats = c.cheats;
        ZVBhv_GameManager::HUD.GetTargetInfoPtr()->ObjectFlags = c.switchFlag;
        // Releasing and refreshing first makes each touch a new press instead of one held over
        // from the previous case.
        Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
        Refresh();
        Hold(ZVBHV_INPUT_BUTTON_ACTION, c.touch);
        Refresh();
        // CheckConditions answers 0 when the attack may start and 1 when it is refused.
        EXPECT_EQ(f().CheckConditions(), c.expected);
    }
}

TEST_F(FusionTest, TheRiseIsTheHeadroomUnderTheCeilingLessTwentyAndAtLeastHalfAUnit) {
    // Under 30 the rise is 9.5, half a unit less than 30 - 20. The same sum under 20.5 gives 0,
    // which the minimum lifts to 0.5. With no ceiling the rise is 20.
    for (auto [at, rise] : {std::pair{kUnder30, 9.5f}, {kUnder20, 0.5f}, {kOpen, 20.0f}}) {
        SCOPED_TRACE(rise);
        Enter(at);
        EXPECT_NEAR(ZVBhv_PlayerState_Fusion::HeightMax, rise, 1e-3f);
        EXPECT_FLOAT_EQ(ZVBhv_PlayerState_Fusion::HeightInit, at.z);
        EXPECT_EQ(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED, 0u);
        EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
        // Each place gets a fresh world and player. The SetUp after the last place leaves a live
        // fixture for the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(FusionTest, GrowChargeAndLandTakeTheirTicksWithTheHeightOnTheCurve) {
    Enter();
    // The first tick only sets the attack up: it makes and arms both balls, starts the slow motion
    // and moves State to 1. Growth is counted from the next tick.
    ASSERT_EQ(f().Update60(), 0);
    ASSERT_EQ(ZVBhv_PlayerState_Fusion::State, 1);
    EXPECT_EQ(Head(), 59);
    EXPECT_FLOAT_EQ(ZVBehaviour::GetTElapseCoef(), 0.1f);
    EXPECT_NE(ZVBhv_GameManager::Flags & 0x8u, 0u);
    ASSERT_EQ(balls.size(), 2u);
    EXPECT_EQ(spawns[0], (std::vector<float>{0.0f, 1.0f, 100.0f, 200.0f}));
    EXPECT_EQ(arms[0], (std::vector<float>{1.0f, 20.0f, 2.0f}));
    const float duration = HeadEntry()->Duration;
    ASSERT_GT(duration, 0.0f);

    float highest = 0.0f;
    auto sub = [&](int s) {
        // s is copied because the returned lambda outlives the call that made it, while highest
        // stays shared. RunWhile evaluates the condition once more after its last tick, so the
        // final height is sampled too.
        return [&, s] {
            highest = std::max(highest, p_->Position.z);
            return ZVBhv_PlayerState_Fusion::SubState == s && ZVBhv_PlayerState_Fusion::State == 1;
        };
    };
    // Half-way through the growth the body is a quarter through the animation.
    for (int i = 0; i < 24; ++i) {
        f().Update60();
    }
    // 24 ticks are 24 / 60 * 1.25 = 0.5 of the growth, and the growth covers the first half of the
    // animation, hence 0.25.
    EXPECT_NEAR(HeadEntry()->Time, duration * 0.25f, 1e-3f);
    // The height follows a half sine over the whole animation: sin(45 degrees) * 20 is about
    // 14.14.
    EXPECT_NEAR(p_->Position.z, std::sin(0.25f * 3.14159265f) * 20.0f, 1e-2f);
    EXPECT_EQ(Last(0, 0x820000)->word, 0xFFFF00D0u);
    EXPECT_NEAR(Float(Last(1, 0x820001)->word), 24.0f / 60.0f * 1.25f * 6.0f, 1e-4f);
    // Growth fills at 1.25 a second, so it takes 60 / 1.25 = 48 ticks. The tolerance of one allows
    // for rounding in the summed time steps.
    EXPECT_NEAR(24 + RunWhile(sub(0)), 48, 1);
    // Charging: held at the middle of the animation, at the top of the rise.
    f().Update60();
    EXPECT_FLOAT_EQ(HeadEntry()->Time, duration * 0.5f);
    EXPECT_NEAR(p_->Position.z, 20.0f, 1e-3f);
    // One charging tick gives c of about 0.0556. The colour then loses int(14.17) = 14 from its
    // second-highest byte, giving 0xFFF100D0, and the radius is 0.0556 * 40 + 6, about 8.22.
    const float c = 1.0f / 60.0f * 3.3333333f;
    EXPECT_EQ(Last(1, 0x820000)->word, 0xFFFF00D0u - uint32_t(int(c * 255.0f)) * 65536u);
    EXPECT_NEAR(Float(Last(0, 0x820001)->word), c * 40.0f + 6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(ZVBehaviour::GetTElapseCoef(), 0.1f);
    EXPECT_NEAR(1 + RunWhile(sub(1)), 19, 1);
    // Leaving the charge restores normal speed, clears the flag and gives up the balls before the
    // landing begins.
    EXPECT_FLOAT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    EXPECT_EQ(ZVBhv_GameManager::Flags & 0x8u, 0u);
    EXPECT_EQ(ZVBhv_PlayerState_Fusion::pPlasma[0], nullptr);
    for (BallRecorder* b : balls) {
        EXPECT_NE(b->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
    }
    EXPECT_NEAR(RunWhile(sub(2)), 30, 1);
    EXPECT_EQ(ZVBhv_PlayerState_Fusion::State, 2);
    EXPECT_NEAR(p_->Position.z, 0.0f, 1e-3f);
    EXPECT_NEAR(highest, 20.0f, 1e-3f);
    // State 2 lasts one more tick, which hands the player over to another state.
    f().Update60();
    EXPECT_EQ(CurrentId(), 14);
}

TEST_F(FusionTest, TheBallsFollowTheHandsEveryFrameWithTheLastColourAndRadius) {
    Enter();
    f().Update60();
    for (int i = 0; i < 3; ++i) {
        f().Update60();
    }
    const size_t sent = gBallEvents.size();
    // A frame between ticks moves both balls with what the last tick gave.
    f().PlasmaUpdate();
    // Three commands for each of the two balls: place, colour and radius.
    ASSERT_EQ(gBallEvents.size(), sent + 6);
    sMTHMATRIX43 hand;
    // Node 3 is the hand that carries ball 1.
    p_->GetNodeMatrix(3, &hand);
    const BallEvent* move = Last(1, 0x10001);
    EXPECT_FLOAT_EQ(move->at.x, hand.m[3][0]);
    EXPECT_FLOAT_EQ(move->at.z, hand.m[3][2]);
    EXPECT_EQ(move->word, Bits(-1.0f));
    EXPECT_EQ(Last(0, 0x820000)->word, 0xFFFF00D0u);
    EXPECT_NEAR(Float(Last(0, 0x820001)->word), 3.0f / 60.0f * 1.25f * 6.0f, 1e-4f);
    EXPECT_EQ(gBallEvents.front().command, 0x10000u);
    // The place command that first sets a ball carries -100 as its last z, while the later moves
    // carry -1.
    EXPECT_EQ(gBallEvents.front().word, Bits(-100.0f));
    // Each ball is made where its hand held it.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const BallEvent* hold = Last(k, 0x10000);
        ASSERT_NE(hold, nullptr);
        EXPECT_FLOAT_EQ(spawnedAt[k].x, hold->at.x);
        EXPECT_FLOAT_EQ(spawnedAt[k].y, hold->at.y);
        EXPECT_FLOAT_EQ(spawnedAt[k].z, hold->at.z);
    }
}

TEST_F(FusionTest, TheDustsColoursStayInTheirRangesWhateverTheDraws) {
    Enter();
    ParticleProbe probe;
    f().Update60();
    const RandomState saved = RandomState::Now();
    struct Channel {
        const char* name;
        bool start;
        int shift, low, high;
    };
    const Channel channels[] = {
        {"start red", true, 24, 108, 148}, {"start green", true, 16, 80, 120},
        {"start blue", true, 8, 40, 80},   {"start alpha", true, 0, 255, 255},
        {"end red", false, 24, 98, 118},   {"end green", false, 16, 70, 90},
        {"end blue", false, 8, 30, 50},    {"end alpha", false, 0, 0, 0}};
    // Every value of the random table at every draw of a tick's dust.
    for (unsigned k = 0; k < 1024; ++k) {
        // Emptying the particle system lets the count of two below cover this tick's dust alone.
        ParticleSystem.OnStartGame();
        for (unsigned& seed : __mthrndseed) {
            seed = k;
        }
        __mthrndseedidx = 0;
        // Sub-state and timer are wound back so that every pass is a first growing tick; otherwise
        // the growth would finish after about 48 of the 1024 passes.
        ZVBhv_PlayerState_Fusion::SubState = ZVBhv_PlayerState_Fusion::kGrowing;
        ZVBhv_PlayerState_Fusion::Timer = 0.0f;
        f().Update60();
        const std::vector<ParticleCopy> dust = ParticleProbe::Static();
        ASSERT_EQ(dust.size(), 2u);
        for (const ParticleCopy& d : dust) {
            for (const Channel& c : channels) {
                const int v = int(((c.start ? d->ColourA : d->ColourB) >> c.shift) & 0xFFu);
                ASSERT_GE(v, c.low) << c.name << " at draw " << k;
                ASSERT_LE(v, c.high) << c.name << " at draw " << k;
            }
        }
    }
    saved.Restore();
}

TEST_F(FusionTest, TheBlastHitsAroundItsPointAndSparesThePlayer) {
    Enter();
    p_->GetObject()->Flags |= BHV_OBFLAG_DRAWN;
    MTH_VECTOR3 dir;
    p_->Get2DDir(&dir);
    // The blast's centre lies 3 units ahead of the player at height 13. A target 150 away takes
    // 100 damage and one 320 away takes none.
    const MTH_VECTOR3 point{3 * dir.x, 3 * dir.y, 13};
    TargetRecorder* inKill = Target({point.x + 150, point.y, 13});
    TargetRecorder* outside = Target({point.x, point.y + 320, 13});
    // The blast has gone off by the time sub-state 2 begins, so the damage can be read at once.
    RunWhile([] { return ZVBhv_PlayerState_Fusion::SubState != 2; });
    ASSERT_EQ(inKill->damage.size(), 1u);
    EXPECT_FLOAT_EQ(inKill->damage[0], 100.0f);
    EXPECT_TRUE(outside->damage.empty());
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SHOTPENDING, 0u);
    EXPECT_EQ(p_->GetObject()->Flags & BHV_OBFLAG_NOCOLLIDE, 0u);
}

TEST_F(FusionTest, AForcedExitDuringTheChargeEndsTheSlowMotionAndDestroysTheBalls) {
    Enter();
    f().Update60();
    // Something holds the second ball: its end waits.
    auto* holder = Target({50, 50, 0});
    // A lock held by another behaviour turns destruction into a pending one, so this ball must end
    // up with DESTROYPENDING and without DESTROYED.
    balls[1]->BhvLock(holder);
    RunWhile([] { return ZVBhv_PlayerState_Fusion::SubState == 0; });
    ASSERT_EQ(ZVBhv_PlayerState_Fusion::SubState, 1);
    p_->SetState(&p_->StateStay, 0);
    EXPECT_FLOAT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    EXPECT_EQ(ZVBhv_GameManager::Flags & 0x8u, 0u);
    EXPECT_NE(balls[0]->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
    EXPECT_EQ(balls[1]->GetFlags() & ZVBHV_FLAG_DESTROYED, 0u);
    EXPECT_NE(balls[1]->GetFlags() & ZVBHV_FLAG_DESTROYPENDING, 0u);
    // The state lets go of its pointer even though the locked ball still exists.
    EXPECT_EQ(ZVBhv_PlayerState_Fusion::pPlasma[1], nullptr);
    // Entry switched the motion solver off, so an exit by any route has to switch it on again.
    EXPECT_NE(p_->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED, 0u);
}

} // namespace
