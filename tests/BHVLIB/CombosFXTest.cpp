// The shared combat effect system and the blood jet. The other effects' creators are recording
// stand-ins here that build what their own would (a group effector and a countdown) and add a
// particle where theirs would spawn.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/CombosFXPending.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "HpsFixture.h"
#include "support/TraceRecorder.h"

using namespace Hps;
using FX = CombosFX;

namespace {

uint32_t GroupOf(int type) {
    switch (type) {
        case 1:
            return 0x1F;
        case 2:
            return 0x3E0;
        case 4:
            return 0x7C00;
        case 8:
        case 16:
            return 0x8000;
        case 64:
            return 0x100000; // the node-3 glow
        case 128:
            return 0x40000; // the node-4 glow
        case 256:
            return 0x400000;
        case 512:
            return 0x800000;
        default:
            return 0;
    }
}

class CombosTest : public HpsTest {
protected:
    void SetUp() override {
        HpsTest::SetUp();
        flags_ = bhvGlobalFlags;
        previous_ = combosFxPendingInstall(&CombosTest::Record, this);
    }
    void TearDown() override {
        combosFxPendingInstall(previous_, nullptr);
        bhvGlobalFlags = flags_;
        HpsTest::TearDown();
    }

    static void Record(void* user, const char* call, int type, float value) {
        auto* self = static_cast<CombosTest*>(user);
        const std::string name = call;
        self->calls.push_back(name + "(" + std::to_string(type) + ")");
        System* s = FX::pCombosFXSystem;
        if (!s) {
            return;
        }
        if (name.find("Effectors") != std::string::npos && name != "UpdatePowerFistEffector") {
            if (self->room && CheckFreeEffector(2)) {
                AddEffector<Effector_Notify>(s, GroupOf(type));
                AddEffector<Effector_TimeOut>(s, uint32_t(type), 3.5f);
            }
        } else if ((name == "SpawnOCParticles" || name == "LegTrailUpdate") && self->spawn) {
            s->pPS->AddParticle()->dwMask = name == "LegTrailUpdate" ? 0x8000u : 0x800000u;
        } else if (name.find("Create") == 0 && self->spawn) {
            // A burst, a fist's glow, a fist impact's quads.
            s->pPS->AddParticle()->dwMask = GroupOf(type < 0 ? 256 : type);
        }
        if (name == "CreatePFImpactParticles") {
            self->impactAt = value;
        }
    }

    // The shared system's effectors with a bit of the mask, countdowns included.
    static int Effectors(uint32_t mask, bool countdowns = false) {
        int n = 0;
        for (Effector* e = FX::pCombosFXSystem ? FX::pCombosFXSystem->pES->pFirst.get() : nullptr;
             e; e = e->pNext) {
            n += (e->dwMask & mask) && (countdowns || !e->IsTimeOut()) ? 1 : 0;
        }
        return n;
    }
    static int Countdowns(uint32_t type) {
        int n = 0;
        for (Effector* e = FX::pCombosFXSystem->pES->pFirst.get(); e; e = e->pNext) {
            n += e->IsTimeOut() && (e->dwMask & type) ? 1 : 0;
        }
        return n;
    }
    static Effector_TimeOut* Countdown(uint32_t type) {
        for (Effector* e = FX::pCombosFXSystem ? FX::pCombosFXSystem->pES->pFirst.get() : nullptr;
             e; e = e->pNext) {
            if (e->IsTimeOut() && (e->dwMask & type)) {
                return static_cast<Effector_TimeOut*>(e);
            }
        }
        return nullptr;
    }
    int Calls(const std::string& call) const {
        int n = 0;
        for (const std::string& c : calls) {
            n += c == call ? 1 : 0;
        }
        return n;
    }
    bool Visible() const { return (player_->GetObject()->Flags & 1) != 0; }
    void WithPlayer() {
        Player({0, 0, 0});
        Node(3, {1, 2, 3});
        Node(4, {4, 5, 6});
        player_->GetObject()->Flags |= 1;
    }
    static FX::eCOMBOSFX_TYPE T(int type) { return FX::eCOMBOSFX_TYPE(type); }
    static void On(int type) { FX::SetCombosFX(T(type), static_cast<unsigned char>(1)); }
    static void Off(int type) { FX::SetCombosFX(T(type), static_cast<unsigned char>(0)); }

    std::vector<std::string> calls;
    bool room = true;
    bool spawn = true;
    float impactAt = 0.0f;

private:
    uint32_t flags_ = 0;
    COMBOSFX_PENDING_RECORDER previous_ = nullptr;
};

TEST_F(CombosTest, NoBloodStopsOnlyTheJetBeforeTheSystemIsMade) {
    bhvGlobalFlags |= BHV_GFLAG_NOBLOOD;
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    EXPECT_EQ(FX::pCombosFXSystem, nullptr);
    EXPECT_EQ(Systems(), 0);
    FX::SetCombosFX(FX::eCOMBOSFX_IMPACT1, {0, 0, 10}, FX::V3NULL, 0.0f);
    ASSERT_NE(FX::pCombosFXSystem, nullptr);
    EXPECT_EQ(FX::FXRunningFlags, 1u);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"CreateImpactEffectors(1)", "CreateImpactParticles(1)"}));
    EXPECT_FLOAT_EQ(Countdown(1)->fTimeLeft, 2.6f);
}

TEST_F(CombosTest, TypesOutsideTheTableMakeAnEmptySystemThatDiesAtItsFirstStep) {
    for (int type : {0, 3, 1024}) {
        SCOPED_TRACE(type);
        FX::SetCombosFX(T(type), 1.0f);
        ASSERT_NE(FX::pCombosFXSystem, nullptr);
        EXPECT_EQ(Systems(), 1);
        EXPECT_EQ(FX::FXRunningFlags, 0u);
        Steps(1);
        EXPECT_EQ(FX::pCombosFXSystem, nullptr);
        EXPECT_EQ(Systems(), 0);
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(CombosTest, RequestsBuildOnceAndReArmTheirCountdown) {
    WithPlayer();
    const struct {
        int type;
        float value;
        float armed;
        std::vector<std::string> first;
        std::vector<std::string> again;
    } cases[] = {
        {1,
         9.0f,
         2.6f,
         {"CreateImpactEffectors(1)", "CreateImpactParticles(1)"},
         {"CreateImpactParticles(1)"}},
        {2,
         9.0f,
         2.85f,
         {"CreateImpactEffectors(2)", "CreateImpactParticles(2)"},
         {"CreateImpactParticles(2)"}},
        {4,
         9.0f,
         3.1f,
         {"CreateImpactEffectors(4)", "CreateImpactParticles(4)"},
         {"CreateImpactParticles(4)"}},
        {8, 7.0f, 7.0f, {"CreateLegTrailEffectors(8)"}, {}},
        {16, 7.0f, 7.0f, {"CreateLegTrailEffectors(16)"}, {}},
        {64, 7.0f, 7.0f, {"CreatePowerFistEffectors(64)", "CreatePowerFistParticles(64)"}, {}},
        {128, 7.0f, 7.0f, {"CreatePowerFistEffectors(128)", "CreatePowerFistParticles(128)"}, {}},
        {256,
         7.0f,
         0.5f,
         {"CreatePFImpactEffectors(256)", "CreatePFImpactParticles(-1)"},
         {"CreatePFImpactParticles(-1)"}},
        {512, 7.0f, 7.0f, {"CreateOCEffectors(512)"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ReleaseHps();
        InitializeHps();
        calls.clear();
        FX::SetCombosFX(T(c.type), {1, 1, 1}, {0, 0, 1}, c.value);
        EXPECT_EQ(calls, c.first);
        EXPECT_EQ(FX::FXRunningFlags, uint32_t(c.type));
        ASSERT_NE(Countdown(c.type), nullptr);
        EXPECT_FLOAT_EQ(Countdown(c.type)->fTimeLeft, c.armed);
        Countdown(c.type)->fTimeLeft = 0.25f;
        calls.clear();
        FX::SetCombosFX(T(c.type), {1, 1, 1}, {0, 0, 1}, c.value);
        EXPECT_EQ(calls, c.again);
        EXPECT_EQ(Countdowns(uint32_t(c.type)), 1);
        EXPECT_FLOAT_EQ(Countdown(c.type)->fTimeLeft, c.armed);
    }
}

// Each type's end removes its group's effectors, and only those.
TEST_F(CombosTest, ACountdownsEndRemovesItsTypesGroup) {
    WithPlayer();
    const struct {
        int type;
        uint32_t group;
    } cases[] = {{1, 0x1F},     {2, 0x3E0},     {4, 0x7C00},     {8, 0x8000},     {16, 0x8000},
                 {32, 0x10000}, {64, 0x3C0000}, {128, 0x3C0000}, {256, 0x400000}, {512, 0x800000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ReleaseHps();
        InitializeHps();
        FX::SetCombosFX(T(c.type), {0, 0, 10}, {1, 0, 0}, 1.0f);
        for (uint32_t bit = 1; bit <= 0x800000; bit <<= 1) {
            AddEffector<Effector_Notify>(FX::pCombosFXSystem, bit);
        }
        Countdown(c.type)->fTimeLeft = 0.0f;
        Steps(1);
        uint32_t left = 0;
        for (Effector* e = FX::pCombosFXSystem->pES->pFirst; e; e = e->pNext) {
            left |= e->IsTimeOut() ? 0 : e->dwMask;
        }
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
    EXPECT_EQ(Effectors(0x30000, true), 3);
    EXPECT_EQ(Effectors(32, true), 1);
    Steps(30);
    const int before = FX::pCombosFXSystem->pPS->iCount;
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    EXPECT_EQ(FX::pCombosFXSystem->pPS->iCount, before + 50);
    EXPECT_EQ(Effectors(0x30000, true), 3);
    EXPECT_EQ(Effectors(32, true), 1);
    Steps(58);
    EXPECT_EQ(Effectors(0x30000 | 32, true), 4);
    EXPECT_NE(FX::FXRunningFlags & 32, 0u);
    Steps(3);
    EXPECT_EQ(Effectors(0x30000 | 32, true), 0);
    EXPECT_EQ(FX::FXRunningFlags, 8u);
}

TEST_F(CombosTest, SwitchingALegOffKeepsTheSharedFadeWhileTheOtherRuns) {
    WithPlayer();
    On(8);
    EXPECT_FLOAT_EQ(Countdown(8)->fTimeLeft, 10.0f);
    On(16);
    Steps(1);
    EXPECT_EQ(Calls("LegTrailUpdate(-1)"), 1);
    Off(8);
    EXPECT_FLOAT_EQ(Countdown(8)->fTimeLeft, 0.0f);
    Steps(1);
    EXPECT_EQ(FX::FXRunningFlags, 16u);
    EXPECT_EQ(Countdown(8), nullptr);
    EXPECT_EQ(Effectors(0x8000), 2);
    Off(16);
    Steps(1);
    EXPECT_EQ(FX::FXRunningFlags, 0u);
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
    calls.clear();
    Off(64);
    Steps(1);
    EXPECT_EQ(FX::FXRunningFlags & 0xC0u, 128u);
    EXPECT_EQ(Countdown(64), nullptr);
    EXPECT_EQ(Effectors(0x3C0000), 2);
    EXPECT_NE(FX::FXRunningFlags & 256u, 0u);
    EXPECT_FLOAT_EQ(impactAt, 1.0f); // node 3
    EXPECT_FLOAT_EQ(Countdown(256)->fTimeLeft, 0.5f);
    // The second fist's end removes the fists' group and starts its impact at node 4.
    Off(128);
    Steps(1);
    EXPECT_EQ(Effectors(0x3C0000), 0);
    EXPECT_FLOAT_EQ(impactAt, 4.0f);
}

TEST_F(CombosTest, TheBodyPartTypeHidesTheBodyEveryStepUntilItsCountdownEnds) {
    WithPlayer();
    FX::SetCombosFX(FX::eCOMBOSFX_OC, 5 * kStep + 0.001f);
    for (int i = 1; i <= 5; ++i) {
        player_->GetObject()->Flags |= 1;
        Steps(1);
        EXPECT_FALSE(Visible()) << i;
    }
    EXPECT_EQ(calls.front(), "CreateOCEffectors(512)");
    EXPECT_EQ(Calls("SpawnOCParticles(1)"), 1);
    EXPECT_EQ(Calls("UpdateOC_Color(-1)"), 0);
    Steps(1);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    EXPECT_EQ(Effectors(0x800000), 0);
    // The colour samples are refreshed when the step count reaches a multiple of 16.
    FX::SetCombosFX(FX::eCOMBOSFX_OC, 1.0f);
    Steps(10);
    EXPECT_EQ(Calls("UpdateOC_Color(-1)"), 1);
    EXPECT_EQ(Calls("SpawnOCParticles(0)"), 1);
}

TEST_F(CombosTest, LevelEndLeavesNoRunningBit) {
    WithPlayer();
    On(8);
    On(512);
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    Steps(1);
    EXPECT_FALSE(Visible());
    ReleaseHps();
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    EXPECT_EQ(FX::pCombosFXSystem, nullptr);
    EXPECT_TRUE(Visible());
    InitializeHps();
    calls.clear();
    On(8);
    EXPECT_EQ(calls, std::vector<std::string>{"CreateLegTrailEffectors(8)"});
}

// A creator that found no room leaves no running type behind: it would spawn every step and
// never end, and the body-part type would keep the body hidden.
TEST_F(CombosTest, ATypeWithoutACountdownDoesNotRun) {
    WithPlayer();
    room = false;
    On(8);
    On(512);
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    Steps(3);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Calls("LegTrailUpdate(-1)"), 0);
    EXPECT_EQ(Systems(), 0);
}

TEST_F(CombosTest, TheSystemsKillGivesTheBodyBack) {
    WithPlayer();
    spawn = false;
    On(512);
    Steps(1);
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    EXPECT_TRUE(Visible());
}

TEST_F(CombosTest, WithoutAPlayerThePlayersEffectsSpawnNothing) {
    spawn = false;
    for (int type : {8, 16, 64, 128, 512}) {
        On(type);
    }
    EXPECT_EQ(FX::FXRunningFlags, 8u | 16u | 64u | 128u | 512u);
    Steps(2);
    EXPECT_EQ(Calls("LegTrailUpdate(-1)"), 0);
    EXPECT_EQ(Calls("SpawnOCParticles(1)"), 0);
    // Empty, the system dies; no fist impact is asked for without hands.
    EXPECT_EQ(Systems(), 0);
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    On(64);
    Off(64);
    On(512);
    Off(512);
    Steps(1);
    EXPECT_EQ(Calls("CreatePFImpactEffectors(256)"), 0);
    EXPECT_EQ(FX::FXRunningFlags, 32u);
}

TEST_F(CombosTest, ACountdownOfAnUnknownTypeIsTracedAndRemovesNothing) {
    FX::SetCombosFX(FX::eCOMBOSFX_JETBLOOD, {0, 0, 10}, {1, 0, 0}, 0.0f);
    AddEffector<Effector_TimeOut>(FX::pCombosFXSystem, 0x3u, kStep / 2);
    TraceRecorder trace;
    Steps(1);
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_NE(trace.lines()[0].find("\"RemoveEffectors - Bad type - Default case\""),
              std::string::npos);
    EXPECT_EQ(Effectors(0x30000 | 32, true), 4);
    EXPECT_EQ(Effectors(0x3, true), 0);
}

// ------------------------------------------------------------------------------------------
// The blood jet

class BloodJetTest : public CombosTest {
protected:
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
            if (p->fLife == 0.2f) {
                out.push_back(p);
            }
        }
        return out;
    };
    EXPECT_EQ(trail().size(), 6u);
    EXPECT_NEAR(mist->vVel.z, vz - 0.001f, 1e-7f);
    EXPECT_EQ(mist->dwColor & 0xFF, 255u);
    Steps(1);
    // The fade: 255 (1 - age / life), the age as it was before this step's move.
    const uint32_t alpha = uint32_t(255.0f * (1.0f - kStep / 0.2f));
    EXPECT_EQ(mist->dwColor & 0xFF, alpha);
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
    while (CheckFreeEffector(4)) {
        AddEffector<Effector_Notify>(hog, 1u);
    }
    Jet();
    EXPECT_EQ(FX::FXRunningFlags, 0u);
    Particle* mist = Blood(0x10000).back();
    Steps(2);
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
    EXPECT_EQ(FX::pCombosFXSystem->pPS->iCount, 0);
    EXPECT_EQ(trace.lines().size(), 2u);
}

} // namespace
