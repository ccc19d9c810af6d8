// The scripted melee chain: blows chained by fresh presses, the recovery, the turn towards the
// nearest guard ahead and the states that cut it short.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <cmath>
#include <functional>
#include <vector>

#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/Qen/Qen_GL.h"
#include "support/TargetFakes.h"

namespace {

using Step = ZVBHV_PLR_STATE_PUNCHKICK_STATE;

class PunchKickTest : public PlayerStatesTest {
protected:
    void SetUp() override {
        PlayerStatesTest::SetUp();
        ZVBhv_SecurityComponent::pFirstComponent = nullptr;
        // The blows: one-shot clips as long as the falls' (about a second).
        std::vector<anmbuild::Clip> clips = anmbuild::playerClips();
        anmbuild::Clip blow{};
        for (const anmbuild::Clip& c : clips) {
            if (c.id == 1) {
                blow = c;
            }
        }
        for (uint32_t id : {294u, 295u, 296u}) {
            blow.id = id;
            clips.push_back(blow);
        }
        package_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage(clips), &pool_);
        ASSERT_NE(package_->get(), nullptr);
    }
    void TearDown() override {
        ZVBhv_SecurityComponent::pFirstComponent = nullptr;
        Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
        PlayerStatesTest::TearDown();
    }
    ZVBhv_PlayerState_PunchKick& pk() { return p_->StatePunchKick; }
    // Enters the chain from standing; the player is made once per test.
    void Begin() {
        if (!p_) {
            MakeIn();
        }
        p_->SetState(&p_->StateStay, 0);
        p_->SetState(&p_->StatePunchKick, 0);
    }
    // One tick on this frame's pad, `before` run after the pad's reading.
    int Tick(const std::function<void()>& before = {}) {
        Refresh();
        if (before) {
            before();
        }
        const int r = p_->GetCurrentState()->Update60();
        p_->Anim.Update(kTick);
        return r;
    }
    // Runs the blow now playing with the button held on the ticks `held` answers; the tick
    // count at which the step left `during` (or -1).
    int RunBlow(Step during, const std::function<bool(int)>& held) {
        for (int i = 1; i <= 600; ++i) {
            Hold(ZVBHV_INPUT_BUTTON_ACTION, held(i));
            Tick();
            if (pk().Step != during) {
                Hold(ZVBHV_INPUT_BUTTON_ACTION, false);
                return i;
            }
        }
        return -1;
    }
    // A guard standing at `at`, enlisted as its start does.
    FakeGuard* Guard(const MTH_VECTOR3& at, int16_t tag) {
        sQENOBJECT* o = Object(tag, at);
        o->Flags |= BHV_OBFLAG_DRAWN;
        FakeGuard* g = Attach<FakeGuard>(o, FakeGuard::UCID);
        g->ZVBhv_SecurityComponent::OnStartGame();
        return g;
    }
    // The point `dist` away along the player's facing turned by `deg` counterclockwise.
    MTH_VECTOR3 Ahead(float dist, float deg) const {
        const float a = p_->GetXYAngle() + deg * PLR_PI / 180.0f;
        return {p_->Position.x + dist * std::sin(a), p_->Position.y - dist * std::cos(a),
                p_->Position.z};
    }
};

TEST_F(PunchKickTest, TheChainIsEnteredByScriptOnlyAndHoldsTheTargetingWhileItRuns) {
    Begin();
    EXPECT_EQ(pk().CheckConditions(), 1);
    EXPECT_EQ(CurrentId(), 53);
    EXPECT_EQ(pk().Step, ZVBHV_PLR_PUNCHKICK_START1);
    EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
    Tick();
    EXPECT_EQ(Head(), 295);
    EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.4f);
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject());
    // A view turned aside (as an aim leaves it) is taken straight behind for the chain, also
    // when the align lock stays on.
    p_->Settings.SetFloat(PLRSET_ALIGN_SPEED, 2.0f);
    p_->SettingsBackup.SetFloat(PLRSET_ALIGN_SPEED, 2.0f);
    p_->Camera.AlignOffset = 0.5f;
    p_->VelUnit = 1.0f;
    p_->SetState(&p_->StatePunchKick, 0);
    EXPECT_EQ(p_->Camera.AlignOffset, 0.0f);
    EXPECT_EQ(p_->VelUnit, 0.0f); // the blows are thrown standing
}

TEST_F(PunchKickTest, OnlyAPressAfterAReleaseDuringTheBlowChainsTheNextOne) {
    struct Case {
        const char* name;
        std::function<bool(int)> held;
        Step after;
    };
    const std::vector<Case> cases = {
        {"no press", [](int) { return false; }, ZVBHV_PLR_PUNCHKICK_STARTRECOVER},
        {"held from before the blow", [](int) { return true; }, ZVBHV_PLR_PUNCHKICK_STARTRECOVER},
        {"held, released, pressed", [](int i) { return i < 3 || i > 5; },
         ZVBHV_PLR_PUNCHKICK_START2},
        {"pressed four times", [](int i) { return i % 4 == 2; }, ZVBHV_PLR_PUNCHKICK_START2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        Hold(ZVBHV_INPUT_BUTTON_ACTION, c.held(0));
        Tick();
        ASSERT_GT(RunBlow(ZVBHV_PLR_PUNCHKICK_PUNCH1, c.held), 1);
        EXPECT_EQ(pk().Step, c.after);
        EXPECT_EQ(pk().Presses, 0);
        if (c.after == ZVBHV_PLR_PUNCHKICK_START2) {
            // However many presses, one blow follows, and with none during it the chain ends.
            Tick();
            EXPECT_EQ(Head(), 296);
            EXPECT_FLOAT_EQ(HeadEntry()->BlendIn, 0.0f);
            RunBlow(ZVBHV_PLR_PUNCHKICK_PUNCH2, [](int) { return false; });
            EXPECT_EQ(pk().Step, ZVBHV_PLR_PUNCHKICK_STARTRECOVER);
        }
    }
}

TEST_F(PunchKickTest, TheRecoveryLastsTwentyTicksThenStands) {
    Begin();
    Tick();
    RunBlow(ZVBHV_PLR_PUNCHKICK_PUNCH1, [](int) { return false; });
    Tick();
    EXPECT_EQ(Head(), 3);
    EXPECT_NE(HeadEntry()->IdFlags & ZVBHV_ANM_LOOP, 0u);
    EXPECT_EQ(pk().Step, ZVBHV_PLR_PUNCHKICK_RECOVER);
    int ticks = 0;
    while (p_->GetCurrentState() == &pk() && ticks < 100) {
        EXPECT_EQ(Tick(), 0);
        ++ticks;
    }
    // 0.32 s at a sixtieth a tick.
    EXPECT_EQ(ticks, 20);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
}

TEST_F(PunchKickTest, ThreeChainedBlowsEndStandingAfterTheKick) {
    Begin();
    Tick();
    const auto press = [](int i) { return i == 3; };
    RunBlow(ZVBHV_PLR_PUNCHKICK_PUNCH1, press);
    Tick();
    RunBlow(ZVBHV_PLR_PUNCHKICK_PUNCH2, press);
    ASSERT_EQ(pk().Step, ZVBHV_PLR_PUNCHKICK_STARTKICK);
    Tick();
    EXPECT_EQ(Head(), 294);
    int r = 0;
    for (int i = 0; i < 600 && p_->GetCurrentState() == &pk(); ++i) {
        r = Tick();
    }
    EXPECT_EQ(r, ZVBHV_PLR_STATE_SWITCHED);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
}

TEST_F(PunchKickTest, ThePlayerTurnsOnlyTowardsTheNearestGuardCloseAndAhead) {
    struct Case {
        const char* name;
        float dist, deg;
        float turn; // degrees; 0: no turn
    };
    for (const Case c :
         {Case{"left", 20, 30, 30}, Case{"right", 29.9f, -40, -40}, Case{"too far", 30.5f, 30, 0},
          Case{"behind", 10, 180, 0}, Case{"beyond 45 degrees", 10, 50, 0}}) {
        SCOPED_TRACE(c.name);
        Begin();
        ZVBhv_SecurityComponent::pFirstComponent = nullptr;
        Guard(Ahead(c.dist, c.deg), 40);
        // A farther guard well in the cone is not the nearest.
        Guard(Ahead(c.dist + 1.0f, 10), 41);
        p_->SetXYAngle(0.0f);
        p_->StatusFlags &= ~uint32_t(PLR_STATUS_TURNING);
        const float from = p_->XYAngle;
        pk().AimNearestNPC();
        if (c.turn == 0.0f) {
            EXPECT_EQ(p_->StatusFlags & PLR_STATUS_TURNING, 0u);
            EXPECT_FLOAT_EQ(p_->TurnTarget, from);
        } else {
            EXPECT_NEAR(p_->TurnTarget, from + c.turn * PLR_PI / 180.0f, 1e-4f);
            EXPECT_NEAR(p_->TurnDuration, 1.2f * std::fabs(c.turn) / 360.0f, 1e-3f);
        }
    }
}

TEST_F(PunchKickTest, OnlyEnabledGuardsAreAimedAt) {
    Begin();
    FakeGuard* camera = Guard(Ahead(5, 30), 40);
    camera->scType = 3;
    FakeGuard* hidden = Guard(Ahead(6, 30), 41);
    hidden->GetObject()->Flags &= ~BHV_OBFLAG_DRAWN;
    p_->StatusFlags &= ~uint32_t(PLR_STATUS_TURNING);
    pk().AimNearestNPC();
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_TURNING, 0u);
}

TEST_F(PunchKickTest, AHitAFallOrADeathCutsTheChainAtAnyStep) {
    struct Case {
        const char* name;
        std::function<void()> entice;
    };
    const auto air = [this](bool forward) {
        p_->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON);
        p_->CondMoveForwardPressed.Set(forward ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
    };
    const std::vector<Case> cases = {
        {"reset", [this] { Entice(8, true); }}, {"death", [this] { Entice(24, true); }},
        {"hit", [this] { Entice(28, true); }},  {"fall forward", [&] { air(true); }},
        {"fall", [&] { air(false); }},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        for (int step = 0; step <= 7; ++step) {
            SCOPED_TRACE(testing::Message() << c.name << " at step " << step);
            Begin();
            ZVBhv_Player* p = p_;
            ZVBhv_PlayerState* const want[] = {&p->StateReset, &p->StateDieShot, &p->StateShot,
                                               &p->StateFallF, &p->StateFallS};
            // A blow still playing, and a recovery far from its end.
            p->Anim.PushAnimStack(295, 0.0f, 0, -1, 0, 1, -1, -1, 0, nullptr);
            pk().Step = Step(step);
            pk().RecoveryTimer = 10.0f;
            EXPECT_EQ(Tick(c.entice), ZVBHV_PLR_STATE_SWITCHED);
            EXPECT_EQ(p->GetCurrentState(), want[k]) << CurrentId();
            Entice(8, false);
            Entice(24, false);
            Entice(28, false);
            p->MotionSolver.groundFlags |= ZVBHV_PLR_GROUND_ON;
        }
    }
}

} // namespace
