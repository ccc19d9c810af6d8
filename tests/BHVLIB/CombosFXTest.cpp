// The shared combat effect system and the blood jet.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "CombosFixture.h"
#include "support/TraceRecorder.h"

using namespace Hps;

namespace {

// The switch is checked before anything is made, so a refused jet leaves no system, while the
// impact that follows builds one with the flag still set. The fixture puts bhvGlobalFlags back
// afterwards.
TEST_F(CombosTest, NoBloodStopsOnlyTheJetBeforeTheSystemIsMade) {
    bhvGlobalFlags |= BHV_GFLAG_NOBLOOD;
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    EXPECT_EQ(FX::pCombosFXSystem, nullptr);
    EXPECT_EQ(Systems(), 0);
    FX::SetCombosFX(FX::eCOMBOSFX_IMPACT1, {0, 0, 10}, FX::V3NULL, 0.0f);
    ASSERT_NE(FX::pCombosFXSystem, nullptr);
    EXPECT_EQ(FX::FXRunningFlags, 1u);
    // Countdowns are left out of this count because their mask is a type bit, not a group bit:
    // type 1's countdown has mask 1, which also lies in 0x1F and would make it 10.
    EXPECT_EQ(Effectors(0x1F), 9);
    EXPECT_EQ(Count(), 22);
    EXPECT_FLOAT_EQ(Countdown(1)->fTimeLeft, 2.6f);
}

TEST_F(CombosTest, TypesOutsideTheTableMakeAnEmptySystemThatDiesAtItsFirstStep) {
    // 3 is the sum of two valid type bits, yet it counts as unknown: a request names exactly one
    // type and is not split into bits.
    for (int type : {0, 3, 1024}) {
        SCOPED_TRACE(type);
        FX::SetCombosFX(T(type), 1.0f);
        ASSERT_NE(FX::pCombosFXSystem, nullptr);
        EXPECT_EQ(Systems(), 1);
        EXPECT_EQ(FX::FXRunningFlags, 0u);
        // With no running bit and no particle nothing holds the system, so one step removes it and
        // clears the shared pointer. The next type in the loop then starts without a system.
        Steps(1);
        EXPECT_EQ(FX::pCombosFXSystem, nullptr);
        EXPECT_EQ(Systems(), 0);
    }
}

TEST_F(CombosTest, RequestsBuildOnceAndReArmTheirCountdown) {
    WithPlayer();
    // The group's effectors besides the countdown, and the particles of a first and a later
    // request.
    const struct {
        int type;
        float value;
        // Types 1, 2, 4 and 256 have a duration of their own and ignore the value passed, as with
        // 2.6 for type 1 although 9.0 is asked. The others take the value itself.
        float armed;
        uint32_t group;
        int effectors;
        // The fists, 64 and 128, spawn their particle only with their effectors, so a repeat adds
        // none and the count stays at 1. The impacts spawn their full number at each request.
        int first, again;
    } cases[] = {
        {1, 9.0f, 2.6f, 0x1F, 9, 22, 22},     {2, 9.0f, 2.85f, 0x3E0, 9, 29, 29},
        {4, 9.0f, 3.1f, 0x7C00, 9, 39, 39},   {8, 7.0f, 7.0f, 0x8000, 1, 0, 0},
        {16, 7.0f, 7.0f, 0x8000, 1, 0, 0},    {64, 7.0f, 7.0f, 0x3C0000, 5, 1, 0},
        {128, 7.0f, 7.0f, 0x3C0000, 5, 1, 0}, {256, 7.0f, 0.5f, 0x400000, 2, 3, 3},
        {512, 7.0f, 7.0f, 0x800000, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Restarting the system for each case clears the running bits and the old effectors; the
        // exact counts below would otherwise include the previous type's.
        ReleaseHps();
        InitializeHps();
        FX::SetCombosFX(T(c.type), {1, 1, 1}, {0, 0, 1}, c.value);
        EXPECT_EQ(Effectors(c.group), c.effectors);
        EXPECT_EQ(Count(), c.first);
        EXPECT_EQ(FX::FXRunningFlags, uint32_t(c.type));
        ASSERT_NE(Countdown(c.type), nullptr);
        EXPECT_FLOAT_EQ(Countdown(c.type)->fTimeLeft, c.armed);
        // Running the countdown down by hand makes the re-arming visible. Left alone, it would
        // still show the armed time even if the second request did nothing.
        Countdown(c.type)->fTimeLeft = 0.25f;
        FX::SetCombosFX(T(c.type), {1, 1, 1}, {0, 0, 1}, c.value);
        // The full mask counts every effector in the system, so a second set or a second countdown
        // would show: type 1 must give 9 + 1 = 10.
        EXPECT_EQ(Effectors(~0u, true), c.effectors + 1);
        EXPECT_EQ(Count(), c.first + c.again);
        EXPECT_EQ(Countdowns(uint32_t(c.type)), 1);
        EXPECT_FLOAT_EQ(Countdown(c.type)->fTimeLeft, c.armed);
    }
}

// Each type's end removes its group's effectors, and only those.
TEST_F(CombosTest, ACountdownsEndRemovesItsTypesGroup) {
    WithPlayer();
    const struct {
        int type;
        // Types 8 and 16 share one group, and so do 64 and 128. Each type runs alone here, so its
        // end has no partner to keep the group for.
        uint32_t group;
    } cases[] = {{1, 0x1F},     {2, 0x3E0},     {4, 0x7C00},     {8, 0x8000},     {16, 0x8000},
                 {32, 0x10000}, {64, 0x3C0000}, {128, 0x3C0000}, {256, 0x400000}, {512, 0x800000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ReleaseHps();
        InitializeHps();
        FX::SetCombosFX(T(c.type), {0, 0, 10}, {1, 0, 0}, 1.0f);
        // One marker per bit, 24 in all, gives every group something to lose, including the groups
        // of types that are not running.
        for (uint32_t bit = 1; bit <= 0x800000; bit <<= 1) {
            AddEffector<Effector_Notify>(FX::pCombosFXSystem, bit);
        }
        Countdown(c.type)->fTimeLeft = 0.0f;
        Steps(1);
        uint32_t left = 0;
        for (Effector* e = FX::pCombosFXSystem->pES->pFirst; e; e = e->pNext) {
            // Countdowns are skipped because their mask is a type bit and could pass for a
            // surviving marker of another group.
            left |= e->IsTimeOut() ? 0 : e->dwMask;
        }
        // For type 1 the bits left are 0xFFFFFF without 0x1F, which is 0xFFFFE0. A bit missing
        // beyond the type's own group would mean that its end reached into another effect.
        EXPECT_EQ(left & 0xFFFFFF, 0xFFFFFFu & ~c.group);
        EXPECT_EQ(FX::FXRunningFlags & uint32_t(c.type), 0u);
        EXPECT_EQ(Countdowns(uint32_t(c.type)), 0);
    }
}

TEST_F(CombosTest, TwoJetsHalfASecondApartShareOneSetOfEffectors) {
    WithPlayer();
    // A leg trail keeps the system alive past the jets' particles.
    FX::SetCombosFX(FX::eCOMBOSFX_LEGTRAIL1, 100.0f);
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    // The jet's three effectors carry the bits of 0x30000 and its countdown carries type bit 32,
    // so the two masks count them apart.
    EXPECT_EQ(Effectors(0x30000, true), 3);
    EXPECT_EQ(Effectors(32, true), 1);
    Steps(30);
    const int before = FX::pCombosFXSystem->pPS->iCount;
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    // The second jet adds its full 50 particles, 6 heads and 44 drops, while the effector counts
    // below stay as they were.
    EXPECT_EQ(FX::pCombosFXSystem->pPS->iCount, before + 50);
    EXPECT_EQ(Effectors(0x30000, true), 3);
    EXPECT_EQ(Effectors(32, true), 1);
    // The second request re-armed the countdown. These steps end 88 after the first jet, when a
    // countdown armed only once would be over; three more pass the second jet's own full second.
    Steps(58);
    EXPECT_EQ(Effectors(0x30000 | 32, true), 4);
    EXPECT_NE(FX::FXRunningFlags & 32, 0u);
    Steps(3);
    EXPECT_EQ(Effectors(0x30000 | 32, true), 0);
    // Only the leg trail's bit is left, so the jet's end has not touched the other running type.
    EXPECT_EQ(FX::FXRunningFlags, 8u);
}

TEST_F(CombosTest, SwitchingALegOffKeepsTheSharedFadeWhileTheOtherRuns) {
    WithPlayer();
    On(8);
    EXPECT_FLOAT_EQ(Countdown(8)->fTimeLeft, 10.0f);
    On(16);
    Steps(1);
    EXPECT_EQ(Count(0x8000), 18);
    Off(8);
    // Switching off only sets the countdown to zero. The removal happens in the next step, on the
    // same path as a countdown that ran out by itself.
    EXPECT_FLOAT_EQ(Countdown(8)->fTimeLeft, 0.0f);
    Steps(1);
    EXPECT_EQ(FX::FXRunningFlags, 16u);
    EXPECT_EQ(Countdown(8), nullptr);
    // The fade effector belongs to both legs, so it survives while type 16 still runs. Removing it
    // with type 8 would leave the other trail without its fade.
    EXPECT_EQ(Effectors(0x8000), 1);
    Off(16);
    Steps(1);
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    // The last leg's end takes the shared effector along with the countdown, so nothing is left
    // under any mask.
    EXPECT_EQ(Effectors(~0u, true), 0);
    // Off for a type not running, or one the switch does not know, does nothing.
    Off(16);
    On(32);
    Off(32);
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    // The switch's durations.
    On(64);
    On(512);
    EXPECT_FLOAT_EQ(Countdown(64)->fTimeLeft, 5.0f);
    EXPECT_FLOAT_EQ(Countdown(512)->fTimeLeft, 3600.0f);
}

TEST_F(CombosTest, AFistEndingWhileTheOtherRunsStartsItsImpactAtItsHand) {
    WithPlayer();
    On(64);
    On(128);
    Off(64);
    Steps(1);
    EXPECT_EQ(FX::FXRunningFlags & 0xC0u, 128u);
    EXPECT_EQ(Countdown(64), nullptr);
    // Still 8 effectors, more than the 5 that one fist alone builds, so the first fist's end does
    // not take the group from the one still running.
    EXPECT_EQ(Effectors(0x3C0000), 8);
    EXPECT_NE(FX::FXRunningFlags & 256u, 0u);
    ASSERT_EQ(Count(0x400000), 3);
    // Node 3, which the fixture puts at (1, 2, 3), is the hand of type 64. The lists run newest
    // first, so index 0 is a particle of the impact just made.
    EXPECT_VEC3(Live(0x400000)[0]->vPos, 1, 2, 3);
    EXPECT_FLOAT_EQ(Countdown(256)->fTimeLeft, 0.5f);
    // The second fist's end removes the fists' group and starts its impact at node 4.
    Off(128);
    Steps(1);
    EXPECT_EQ(Effectors(0x3C0000), 0);
    // The first impact's three particles are still alive after one more step, so the second brings
    // the count to six, and index 0 now belongs to the new one.
    ASSERT_EQ(Count(0x400000), 6);
    EXPECT_VEC3(Live(0x400000)[0]->vPos, 4, 5, 6);
}

TEST_F(CombosTest, TheBodyPartTypeHidesTheBodyEveryStepUntilItsCountdownEnds) {
    WithPlayer();
    // The extra millisecond keeps the countdown just above zero after the fifth step, whatever the
    // rounding, so that the sixth step is the one that ends it.
    FX::SetCombosFX(FX::eCOMBOSFX_OC, 5 * kStep + 0.001f);
    for (int i = 1; i <= 5; ++i) {
        // The visible bit is set again before each step, so the effect has to clear it every time;
        // hiding the body once at the start would fail from the second step on.
        player_->GetObject()->Flags |= 1;
        Steps(1);
        EXPECT_FALSE(Visible()) << i;
    }
    // Each step spawns 110 particles, and none of them dies within the five steps.
    EXPECT_EQ(Count(0x800000), 5 * 110);
    EXPECT_TRUE(gfx_.callsTo("GetCameraFrom").empty());
    Steps(1);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    EXPECT_EQ(Effectors(0x800000), 0);
    // The colour samples are refreshed when the step count reaches a multiple of 16.
    FX::SetCombosFX(FX::eCOMBOSFX_OC, 1.0f);
    // Five steps and one more have passed, so these ten bring the count to 16 and cause the single
    // refresh. The one second asked for keeps the type running until then.
    Steps(10);
    EXPECT_EQ(gfx_.callsTo("GetCameraFrom").size(), 1u);
}

TEST_F(CombosTest, LevelEndLeavesNoRunningBit) {
    WithPlayer();
    On(8);
    On(512);
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    Steps(1);
    // The body has to be hidden at this point, or finding it visible after the release would prove
    // nothing.
    EXPECT_FALSE(Visible());
    ReleaseHps();
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    EXPECT_EQ(FX::pCombosFXSystem, nullptr);
    EXPECT_TRUE(Visible());
    InitializeHps();
    On(8);
    // The first request after the restart builds a complete set again, one fade effector and one
    // countdown; a running bit left over from the old level could make it look like a repeat.
    EXPECT_EQ(Effectors(0x8000), 1);
    EXPECT_EQ(Countdowns(8), 1);
}

// A creator that found no room leaves no running type behind: it would spawn every step and
// never end, and the body-part type would keep the body hidden.
TEST_F(CombosTest, ATypeWithoutACountdownDoesNotRun) {
    WithPlayer();
    // Both types need two blocks, their effector and a countdown, so with one block free neither
    // can be complete.
    LeaveEffectors(1);
    On(8);
    On(512);
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    Steps(3);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(FX::pCombosFXSystem, nullptr);
}

TEST_F(CombosTest, TheSystemsKillGivesTheBodyBack) {
    WithPlayer();
    On(512);
    // With every particle block taken the type spawns nothing, so the step finds the system empty
    // and kills it while the countdown still has most of its 3600 s. The kill itself must clear
    // the bit and show the body.
    FillParticles();
    Steps(1);
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    EXPECT_TRUE(Visible());
}

TEST_F(CombosTest, WithoutAPlayerThePlayersEffectsSpawnNothing) {
    for (int type : {8, 16, 64, 128, 512}) {
        On(type);
    }
    // The types are marked as running even though there is nobody to attach them to; only the
    // spawning depends on the player.
    EXPECT_EQ(FX::FXRunningFlags, 8u | 16u | 64u | 128u | 512u);
    EXPECT_EQ(Count(), 0);
    Steps(2);
    // Empty, the system dies; no fist impact is asked for without hands.
    EXPECT_EQ(Systems(), 0);
    // The jet needs no player, and its particles keep the system alive so that the ends of the
    // fist and the body-part type are really processed.
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    On(64);
    Off(64);
    On(512);
    Off(512);
    Steps(1);
    // The mask joins the impact's group with its countdown's type bit, so neither half of a fist
    // impact may have been made.
    EXPECT_EQ(Effectors(0x400000 | 256, true), 0);
    EXPECT_EQ(FX::FXRunningFlags, 32u);
}

TEST_F(CombosTest, ACountdownOfAnUnknownTypeIsTracedAndRemovesNothing) {
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    // Mask 0x3 is no single type, and half a step of time makes this countdown end in the very
    // next step.
    AddEffector<Effector_TimeOut>(FX::pCombosFXSystem, 0x3u, kStep / 2);
    TraceRecorder trace;
    Steps(1);
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_NE(trace.lines()[0].find("\"RemoveEffectors - Bad type - Default case\""),
              std::string::npos);
    // The jet keeps its three effectors and its countdown; the unknown countdown is itself
    // removed, so it cannot fire and trace again at every step.
    EXPECT_EQ(Effectors(0x30000 | 32, true), 4);
    EXPECT_EQ(Effectors(0x3, true), 0);
}

// ------------------------------------------------------------------------------------------
// The blood jet

class BloodJetTest : public CombosTest {
protected:
    // The default direction has length 2 on purpose: positions and speeds that come out in whole
    // units show that the jet normalises it first.
    void Jet(const MTH_VECTOR3& at = {0, 0, 10}, const MTH_VECTOR3& dir = {2, 0, 0}) {
        FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, at, dir, 0.0f);
    }
    static std::vector<Particle*> Blood(uint32_t mask) {
        return Particles(FX::pCombosFXSystem, mask);
    }
};

TEST_F(BloodJetTest, AJetIsSixHeadsAndFortyFourDropsLitByThePlace) {
    const struct {
        uint32_t light;
        // The expected red fits 16 plus half the mean of the light's three channels. For
        // 0x60C030FF the mean is (96 + 192 + 48) / 3 = 112, half of it is 56, and 56 + 16 = 72,
        // which is 0x48.
        uint32_t colour;
    } cases[] = {
        {0xFFFFFFFFu, 0x8F0000FFu}, {0x000000FFu, 0x100000FFu}, {0x60C030FFu, 0x480000FFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.light);
        ReleaseHps();
        InitializeHps();
        gfx_.positionColor = c.light;
        gfx_.clear();
        Jet();
        // The light is sampled once for the whole jet, three units out along the direction, and
        // not once per particle.
        EXPECT_EQ(gfx_.callsTo("GetPositionColor"),
                  std::vector<std::string>{fakeCall("GetPositionColor", MTH_VECTOR3{3, 0, 10},
                                                    int16_t(0), static_cast<void*>(nullptr))});
        const std::vector<Particle*> heads = Blood(0x10000), drops = Blood(0x20000);
        ASSERT_EQ(heads.size(), 6u);
        ASSERT_EQ(drops.size(), 44u);
        for (Particle* p : Blood(~0u)) {
            EXPECT_EQ(p->dwColor, c.colour);
            EXPECT_GE(p->fSize, 0.2f);
            EXPECT_LE(p->fSize, 0.4f);
            EXPECT_EQ(p->ucMapSlot, kParticleSlot[0]);
            EXPECT_EQ(p->ucRegion, 7);
            EXPECT_EQ(p->wFlags, 0);
        }
        // Newest first: the last head, the loop, the mist one unit out along the direction.
        EXPECT_VEC3(heads.back()->vPos, 1, 0, 10);
        EXPECT_VEC3(heads.back()->vVel, 0.3f, 0, 0);
        EXPECT_FLOAT_EQ(heads.back()->fLife, 0.2f);
        EXPECT_FLOAT_EQ(heads.front()->fLife, 0.5f);
        for (size_t i = 0; i + 1 < heads.size(); ++i) {
            EXPECT_VEC3(heads[i]->vPos, 0, 0, 10);
            EXPECT_LE(heads[i]->fLife, i == 0 ? 0.5f : 0.15f);
        }
        for (Particle* p : drops) {
            EXPECT_LE(p->fLife, 0.3f);
            const float speed =
                std::sqrt(p->vVel.x * p->vVel.x + p->vVel.y * p->vVel.y + p->vVel.z * p->vVel.z);
            // The bounds multiply the ends of two ranges, so a drop's speed lies between 0.16 and
            // 0.48.
            EXPECT_GE(speed, 0.2f * 0.8f);
            EXPECT_LE(speed, 0.4f * 1.2f);
            EXPECT_GT(p->vVel.x, 0.0f);
        }
    }
}

TEST_F(BloodJetTest, HeadsLeaveADropEachStepAsTheyFallAndFade) {
    Jet();
    Particle* mist = Blood(0x10000).back();
    const float vz = mist->vVel.z;
    Steps(1);
    // Every head left one drop of life 0.2 a fifth as fast, in its colour of the moment.
    auto trail = [&] {
        std::vector<Particle*> out;
        for (Particle* p : Blood(0x20000)) {
            // Comparing floats exactly works because a trail drop gets the constant 0.2, whereas
            // the jet's own drops have random lives up to 0.3.
            if (p->fLife == 0.2f) {
                out.push_back(p);
            }
        }
        return out;
    };
    EXPECT_EQ(trail().size(), 6u);
    EXPECT_NEAR(mist->vVel.z, vz - 0.001f, 1e-7f);
    // The first step fades with an age of 0, so the alpha is still full.
    EXPECT_EQ(mist->dwColor & 0xFF, 255u);
    Steps(1);
    // The fade: 255 (1 - age / life), the age as it was before this step's move.
    const uint32_t alpha = uint32_t(255.0f * (1.0f - kStep / 0.2f));
    // With sixty steps a second the age is 0.0167, so 255 × (1 − 0.0833) = 233.75, cut to 233.
    EXPECT_EQ(mist->dwColor & 0xFF, alpha);
    // The mist is the oldest head and is handled last, so its drop is the newest and stands at the
    // front.
    EXPECT_EQ(trail().front()->dwColor, mist->dwColor);
    EXPECT_NEAR(trail().front()->vVel.x, 0.2f * mist->vVel.x, 1e-6f);
    EXPECT_NEAR(mist->vVel.z, vz - 0.002f, 1e-7f);
}

TEST_F(BloodJetTest, ATableValueOfZeroGivesAParticleThatDiesAtTheNextStep) {
    int zero = -1;
    for (int i = 0; i < 1024 && zero < 0; ++i) {
        zero = __mthrndlut[i] == 0.0f ? i : -1;
    }
    ASSERT_GE(zero, 0);
    // The loop's first draw, a head's.
    __mthrndseed[__mthrndseedidx & 3] = unsigned(zero);
    Jet();
    int lifeless = 0;
    for (Particle* p : Blood(0x10000)) {
        lifeless += p->fLife == 0.0f ? 1 : 0;
    }
    EXPECT_EQ(lifeless, 1);
    Steps(1);
    for (Particle* p : Blood(~0u)) {
        EXPECT_NE(p->fLife, 0.0f);
    }
}

TEST_F(BloodJetTest, WithoutRoomForItsEffectorsAJetFliesStraightAndLeavesNoTrail) {
    System* hog = rec_.Make();
    // A jet needs four blocks, three effectors and a countdown, so the loop stops with one too few
    // left.
    while (CheckFreeEffector(4)) {
        AddEffector<Effector_Notify>(hog, 1u);
    }
    Jet();
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    Particle* mist = Blood(0x10000).back();
    Steps(2);
    // The particles are still spawned, but fade, fall and trail are the work of the effectors:
    // after two steps the alpha is full and the velocity unchanged.
    EXPECT_EQ(mist->dwColor & 0xFF, 255u);
    EXPECT_VEC3(mist->vVel, 0.3f, 0, 0);
    for (Particle* p : Blood(0x20000)) {
        EXPECT_NE(p->fLife, 0.2f);
    }
}

TEST_F(BloodJetTest, AJetWithoutADirectionIsRefused) {
    TraceRecorder trace;
    Jet({0, 0, 10}, {0, 0, 0});
    Jet({0, 0, std::numeric_limits<float>::infinity()}, {1, 0, 0});
    // The refusal comes after the system was made, so the pointer is valid here and only the
    // particles are missing. Each refused jet traces one line.
    EXPECT_EQ(FX::pCombosFXSystem->pPS->iCount, 0);
    EXPECT_EQ(trace.lines().size(), 2u);
}

} // namespace
