// The takedown from behind: who may be taken down, the frozen world, the combo's verdict, and
// the takedown itself with its sound, camera, slow motion, skin switch and endings.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/ZVBhv_PlayerTarget.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_SD.h"
#include "support/GameManagerFakes.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/RecordingAudContext.h"
#include "support/TargetFakes.h"
#include "support/TraceRecorder.h"

namespace {

// First of fifteen consecutive clip ids, 500 to 514, kept in one run so that a playing clip's id
// minus 500 gives its kind.
constexpr uint32_t kTakedownAnim = 500; // kind k plays 500 + k
// The settings word for a deliberately silent takedown. It passes without a trace, while 0 or an
// address the level does not hold is traced as naming no sound.
constexpr uint32_t kNoSound = 0xFFFFFFFFu;
constexpr MTH_VECTOR3 kGuardAt{0, 6, 0};

// The kept classes, in the order the freeze names them.
constexpr eBHVCLASS kKept[20] = {
    BHVCLASS_GameManager,
    BHVCLASS_Player,
    BHVCLASS_Remanence,
    BHVCLASS_TorcheFX,
    BHVCLASS_Weapon,
    BHVCLASS_WeaponGun,
    BHVCLASS_WeaponGunMG,
    BHVCLASS_DynamicObject,
    BHVCLASS_Projectile,
    BHVCLASS_ProjectileBasic,
    BHVCLASS_ProjectileBullet,
    BHVCLASS_ProjectileMissile,
    BHVCLASS_ProjectileMissileHeat,
    BHVCLASS_ProjectileMissileNormal,
    BHVCLASS_Shuriken,
    BHVCLASS_GlowFX,
    BHVCLASS_FlareFX,
    BHVCLASS_WeatherBox,
    BHVCLASS_WeatherFX,
    BHVCLASS_BreakableWindow,
};

// The takedown events of a camera variant's offset: slow to 0.05 at frame 2, back to 1.0 at 6,
// the skin switched at 8 and back at 12, and at 14 the 0.05 event again with the 2.0 one. A clip
// holds eight events at most: kind k's carries those of variant k mod 3.
std::vector<std::pair<float, uint32_t>> TakedownEvents(uint32_t o) {
    // With variant 1's offset of 2000 the first event is 2103 and both skin switches are 2308. The
    // last two events share frame 14, so which of them wins depends on the order in which the
    // takedown tests them, not on time.
    return {{2.0f, o + 103},  {4.0f, o + 3},    {6.0f, o + 105}, {8.0f, o + 308},
            {12.0f, o + 308}, {14.0f, o + 103}, {14.0f, o + 104}};
}

// Fixture with a player whose settings table names a purpose-built clip package and no sounds.
// Tests enter either through the combo, which needs Offer() and a scripted HUD answer, or straight
// through Takedown(). After that Tick() or RunOut() drives the state, and the guard's log, the
// recorder and the public fields are compared.
class TakedownTest : public PlayerStatesTest {
protected:
    // The order matters: the clip package has to exist before the animation is rebuilt on it, and
    // the settings words are written only once MakeIn() has made the player.
    void SetUp() override {
        PlayerStatesTest::SetUp();
        // The list head is shared by all tests, so it is emptied here and again in TearDown(), or
        // a guard of an earlier test would still be reachable through it.
        ZVBhv_SecurityComponent::pFirstComponent = nullptr;
        std::vector<anmbuild::Clip> clips;
        anmbuild::Clip base{};
        for (const anmbuild::Clip& c : anmbuild::playerClips()) {
            if (c.id == 1) {
                base = c;
            }
        }
        // Two seconds at ten frames a second.
        base.frames = 21;
        // Each track has to match the new frame count. A short one is padded with its last
        // rotation, an empty one with the identity, and a longer one is cut to 21.
        for (auto& t : base.tracks) {
            t.rotations.resize(base.frames,
                               t.rotations.empty() ? sMTHQUAT{0, 0, 0, 1} : t.rotations.back());
        }
        // Kinds 0, 3, 6, 9 and 12 carry offset 0, the next ones up 2000 and 3000. A test about
        // slow motion or the skin therefore has to pair the kind with a matching draw: kind 5 with
        // draw 2, since 5 mod 3 is 2.
        for (uint32_t k = 0; k < 15; ++k) {
            base.id = kTakedownAnim + k;
            base.events = TakedownEvents(k % 3 == 0 ? 0u : k % 3 == 1 ? 2000u : 3000u);
            clips.push_back(base);
        }
        takedowns_ = std::make_unique<LoadedAnimPackage>(anmbuild::clipPackage(clips), &pool_);
        ASSERT_NE(takedowns_->get(), nullptr);
        MakeIn();
        // The animation is built again so that it draws on the takedown package beside the usual
        // one.
        p_->Anim.Destroy();
        p_->Anim.Create(p_, package_->get(), takedowns_->get());
        for (int k = 0; k < 15; ++k) {
            const int entry = PLRSET_TAKEDOWNS + k * PLRSET_TAKEDOWN_SIZE;
            SetWord(entry + PLRSET_TAKEDOWN_ANIM, kTakedownAnim + uint32_t(k));
            // One sound word per camera variant. All start silent, so a takedown enters in phase 1
            // unless a test sets a sound.
            for (int v = 0; v < 3; ++v) {
                SetWord(entry + PLRSET_TAKEDOWN_SOUNDS + v, kNoSound);
            }
        }
        p_->SetXYAngle(0.0f);
        p_->UpdateGeometry();
        ZVBehaviour::SetTElapseCoef(1.0f);
    }
    void TearDown() override {
        // The player is still null when SetUp() stopped at its assertion. Leaving the current
        // state comes first, while the guard and the frozen objects still exist, because the way
        // out releases them.
        if (p_) {
            p_->SetState(&p_->StateStay, 0);
        }
        ZVBehaviour::SetTElapseCoef(1.0f);
        ZVBhv_GameManager::GlobalPauseCount = 0;
        ZVBhv_SecurityComponent::pFirstComponent = nullptr;
        PlayerStatesTest::TearDown();
        // Released last, as the player's animation was created on this package and is gone only
        // after the base fixture's teardown.
        takedowns_.reset();
    }
    // A word of the level script's table, as the state now running found it too.
    void SetWord(int word, uint32_t value) {
        p_->Settings.SetWord(word, value);
        p_->SettingsBackup.SetWord(word, value);
    }
    // The point `dist` away along the player's world facing turned by `deg` counterclockwise.
    MTH_VECTOR3 Ahead(float dist, float deg) const {
        // Angle 0 faces -y, since the facing is (sin a, -cos a). From there Ahead(4, 90) gives a
        // of pi/2 and a point 4 units along +x, which is the player's left.
        const float a = p_->GetXYAngle() + deg * PLR_PI / 180.0f;
        return {p_->Position.x + dist * std::sin(a), p_->Position.y - dist * std::cos(a), 0.0f};
    }
    FakeGuard* Guard(const MTH_VECTOR3& at = kGuardAt, int16_t tag = 2) {
        FakeGuard* g = Attach<FakeGuard>(Object(tag, at), FakeGuard::UCID);
        // The qualified call runs the component's own start directly, whatever the fake may
        // override. The default tag 2 is one the pause walks, so a test that wants the guard
        // outside it passes another tag.
        g->ZVBhv_SecurityComponent::OnStartGame();
        return g;
    }
    // The HUD offers the helper's takedown and the targeting asks for it.
    void Offer(ZVBehaviour* helper, int32_t type = BHL_ACTION_TYPE_TAKEDOWN, uint32_t flags = 0) {
        sBHLACTIONINFO& r = ZVBhv_GameManager::HUD.Target.Current;
        r.ActionType = type;
        r.ObjectFlags = flags;
        r.pHelper = helper;
        p_->StatusFlags |= PLR_STATUS_CAN_FATALITY;
        // The condition keeps its last answer, so it has to be reset after its inputs change, or
        // the next check would repeat the old one.
        p_->CondFatalityPossible.Reset();
    }
    ZVBhv_PlayerState_FatalityCombos& combos() { return p_->StateFatalityCombos; }
    ZVBhv_PlayerState_Fatality& takedown() { return p_->StateFatality; }
    // Enters the takedown of a kind straight away, as a script would after the combo.
    void Takedown(int kind, FakeGuard* g, MTH_VECTOR3 direction = {0, 1, 0}) {
        // Kind, direction and guard are set before the switch because the entry already uses them
        // to settle the place, the camera variant and the sound. The combo is skipped, and with it
        // the freezing of the world.
        takedown().Kind = kind;
        takedown().Direction = direction;
        takedown().HoldGuard(g);
        p_->SetState(&takedown(), 0);
    }
    // The state updates before the animation advances, so a clip the state starts gets its first
    // step within the same tick.
    int Tick() {
        Refresh();
        const int r = p_->GetCurrentState()->Update60();
        p_->Anim.Update(kTick);
        return r;
    }
    // Ticks until the takedown ends (at most n); the ticks it took, or -1.
    int RunOut(int n = 400, const std::function<void()>& each = {}) {
        for (int i = 1; i <= n; ++i) {
            Tick();
            if (each) {
                each();
            }
            if (p_->GetCurrentState() != &takedown()) {
                return i;
            }
        }
        // Negative, so callers that expect a count above 0 fail when the takedown never ends.
        return -1;
    }

    std::unique_ptr<LoadedAnimPackage> takedowns_;
    // Logs the calls made to the game manager's parts. Its answers, keyed by call name, decide
    // what the HUD combo returns and so drive the verdict.
    GameManagerRecorder gm_;
};

// --- Entry ----------------------------------------------------------------------------------

TEST_F(TakedownTest, OnlyAnUnawareGuardOfferedByTheHUDMayBeTakenDown) {
    // A class whose parent is the guard's own, to show that the helper check accepts descendants
    // and not just the exact class.
    sQENZVCLASS derived = fakeClassOf<FakeGuard>(BHVCLASS_NpcNgPlayAnim);
    derived.pParent = &FakeGuard::UCID;
    FakeProp* prop = Attach<FakeProp>(Object(2), FakeProp::UCID);
    // The questions in the order they are put to the guard. The first refusal ends the
    // questioning, so the length of the log shows how far a check came.
    const std::vector<std::string> all = {"FatalityAble", "IsOnStairs", "UtNpcNgIsDead"};
    struct Case {
        const char* name;
        std::function<void(FakeGuard*)> set;
        int want;
        std::vector<std::string> asked;
    };
    // A wanted 0 allows the takedown and 1 refuses it. The first five cases fail on the request or
    // the HUD record and never reach the guard. The alerted guard has answered all three questions
    // before its detection level refuses.
    const std::vector<Case> cases = {
        {"no request",
         [&](FakeGuard*) { p_->StatusFlags &= ~uint32_t(PLR_STATUS_CAN_FATALITY); },
         1,
         {}},
        {"locked",
         [&](FakeGuard* g) { Offer(g, BHL_ACTION_TYPE_TAKEDOWN, BHL_ACTION_LOCKED); },
         1,
         {}},
        {"no target", [&](FakeGuard*) { Offer(nullptr); }, 1, {}},
        {"helper of another class", [&](FakeGuard*) { Offer(prop); }, 1, {}},
        {"record of another action",
         [&](FakeGuard* g) { Offer(g, BHL_ACTION_TYPE_SEARCH); },
         1,
         {}},
        {"refuses", [](FakeGuard* g) { g->fatalityAble = 0; }, 1, {"FatalityAble"}},
        {"on stairs", [](FakeGuard* g) { g->onStairs = 1; }, 1, {"FatalityAble", "IsOnStairs"}},
        {"dead", [](FakeGuard* g) { g->dead = 1; }, 1, all},
        {"alerted", [](FakeGuard* g) { g->DetectionLevel = 1; }, 1, all},
        {"unaware", [](FakeGuard*) {}, 0, all},
        {"of a derived class", [&](FakeGuard* g) { g->cls = &derived; }, 0, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh guard per case starts with an empty log, so only this check's questions are
        // compared.
        FakeGuard* g = Guard();
        Offer(g);
        c.set(g);
        // Some cases change the flags or the guard without going through Offer(), so the kept
        // answer has to be dropped once more.
        p_->CondFatalityPossible.Reset();
        EXPECT_EQ(combos().CheckConditions(), c.want);
        EXPECT_EQ(g->log, c.asked);
    }
}

// --- The frozen world -----------------------------------------------------------------------

TEST_F(TakedownTest, TheComboFreezesAllButTheKeptClassesAndTheGuardAndAnAbandonReleasesIt) {
    std::vector<sQENZVCLASS> classes;
    for (eBHVCLASS k : kKept) {
        classes.push_back(fakeClassOf<FakeProp>(k));
    }
    sQENZVCLASS derived = fakeClassOf<FakeProp>(BHVCLASS_Helper);
    // Points into the vector, which is not grown after this, so the address stays good.
    derived.pParent = &classes[5]; // from the gun
    std::vector<FakeProp*> kept;
    for (size_t i = 0; i < classes.size(); ++i) {
        // Tags alternate between 1 and 2, so both tags are covered by the kept classes.
        FakeProp* b = Attach<FakeProp>(Object(int16_t(1 + i % 2)), FakeProp::UCID);
        b->cls = &classes[i];
        kept.push_back(b);
    }
    FakeProp* fromGun = Attach<FakeProp>(Object(2), FakeProp::UCID);
    fromGun->cls = &derived;
    FakeProp* plain = Attach<FakeProp>(Object(1), FakeProp::UCID);
    // A guard outside the tags the pause walks: its count must not go below 0.
    FakeGuard* g = Guard(kGuardAt, 0);
    Offer(g);
    // Both values are moved off their defaults so that the abandon can be seen putting them back
    // to 1.0 and 0.
    ZVBehaviour::SetTElapseCoef(0.5f);
    p_->Camera.Roll = 0.3f;

    const auto counts = [&](uint32_t keptWant, uint32_t frozenWant) {
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i]->GetFreezeCount(), keptWant) << "kept class " << i;
        }
        // Descending from a kept class does not help: the freeze compares the exact class, unlike
        // the guard check, which follows parents.
        EXPECT_EQ(fromGun->GetFreezeCount(), frozenWant);
        EXPECT_EQ(plain->GetFreezeCount(), frozenWant);
        EXPECT_EQ(g->GetFreezeCount(), 0u);
        EXPECT_EQ(p_->GetFreezeCount(), 0u);
    };
    ASSERT_EQ(combos().CheckConditions(), 0);
    p_->SetState(&combos(), 0);
    counts(0, 1);
    // The combo hands its guard to the takedown state on entry, before any verdict, so either
    // state can let it go.
    EXPECT_EQ(takedown().pGuard, g);
    EXPECT_EQ(gm_.Only({"HUDCombos"}), std::vector<std::string>{"HUDCombos.Init"});
    EXPECT_EQ(g->log.back(), "FatalityStart");
    EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_FATALITYCOMBOS);
    EXPECT_EQ(ZVBhv_GameManager::ScreenFilter.GetMode(), 6);

    // A script's switch abandons the combo.
    p_->SetState(&p_->StateStay, 0);
    counts(0, 0);
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 0u);
    // An attack with no record tells the guard that the takedown it was prepared for will not
    // come.
    EXPECT_EQ(g->log.back(), "FatalityAttack:null");
    EXPECT_EQ(gm_.Only({"HUDCombos"}),
              (std::vector<std::string>{"HUDCombos.Init", "HUDCombos.Reset"}));
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    EXPECT_EQ(p_->Camera.Roll, 0.0f);
    EXPECT_EQ(takedown().pGuard, nullptr);
    EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);

    // Handed over, the world stays frozen until the takedown ends.
    gm_.log.clear();
    Offer(g);
    p_->SetState(&combos(), 0);
    // The HUD answer 3 is success, which picks FatalityA. State 11, checked below, is the
    // takedown.
    gm_.answers["HUDCombos.Update"] = 3;
    p_->Target.FatalityA = 7;
    combos().Update(kTick);
    ASSERT_EQ(CurrentId(), 11);
    counts(0, 1);
    // No Reset this time: the HUD is reset when the combo is abandoned, not when it hands over.
    EXPECT_EQ(gm_.Only({"HUDCombos"}),
              (std::vector<std::string>{"HUDCombos.Init", "HUDCombos.Update"}));
    // The single entry is the one left from the abandon above, so the handover sent the guard no
    // null attack.
    EXPECT_EQ(std::count(g->log.begin(), g->log.end(), "FatalityAttack:null"), 1);
    // Leaving the takedown does the release the combo skipped, bringing the counts and the global
    // pause back to 0.
    p_->SetState(&p_->StateStay, 0);
    counts(0, 0);
    EXPECT_EQ(ZVBhv_GameManager::GlobalPauseCount, 0u);
}

// --- The verdict ----------------------------------------------------------------------------

TEST_F(TakedownTest, TheVerdictChoosesTheKindThePlaceAndTheFacing) {
    // Three clearly separate places, so the player's position afterwards tells which one the
    // verdict used.
    const MTH_VECTOR3 start{1, 2, 0}, a{5, 6, 0}, b{-5, -6, 0};
    struct Case {
        int result, success, failure;
        int want; // -1: the combo goes on
        MTH_VECTOR3 where;
    };
    // Result 3 takes the success kind and place, 1 the failure ones, and 0 leaves the combo
    // running. Kinds 11 and 12 leave the player at the start, as those takedowns find their own
    // place later. So 3 with kind 7 moves to (5, 6), while 3 with kind 11 stays at (1, 2).
    for (const Case& c :
         {Case{3, 7, 13, 7, a}, Case{3, 11, 13, 11, start}, Case{1, 7, 12, 12, start},
          Case{1, 7, 13, 13, b}, Case{1, 7, 14, 14, b}, Case{0, 7, 13, -1, start}}) {
        SCOPED_TRACE(testing::Message() << c.result << " " << c.success << " " << c.failure);
        FakeGuard* g = Guard();
        Offer(g);
        // Leaves the state of the previous case first, so that its way out cannot disturb the
        // position set next.
        p_->SetState(&p_->StateStay, 0);
        p_->Teleport(&start, nullptr);
        p_->SetState(&combos(), 0);
        ZVBhv_PlayerTarget& t = p_->Target;
        t.FatalityA = c.success;
        t.FatalityB = c.failure;
        t.FatalityPosA = a;
        t.FatalityPosB = b;
        t.FatalityAxis = {-1, 0, 0};
        gm_.answers["HUDCombos.Update"] = c.result;
        combos().Update(kTick);
        EXPECT_EQ(p_->Position.x, c.where.x);
        EXPECT_EQ(p_->Position.y, c.where.y);
        if (c.want < 0) {
            EXPECT_EQ(CurrentId(), 13);
            // Tells the two ways out apart: it turns 1 when the verdict hands over and stays 0
            // otherwise, so a later switch counts as an abandon.
            EXPECT_EQ(combos().bNormalShut, 0);
            continue;
        }
        EXPECT_EQ(CurrentId(), 11);
        EXPECT_EQ(takedown().Kind, c.want);
        EXPECT_EQ(combos().bNormalShut, 1);
        EXPECT_EQ(takedown().Direction.x, -1.0f);
        // Facing -x at once: the angle of (-1, 0) is 3/2 pi.
        EXPECT_NEAR(p_->GetXYAngle(), 1.5f * PLR_PI, 1e-5f);
        // The facing is set outright, so no turn is left running that would swing the player round
        // during the takedown.
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_TURNING, 0u);
    }
}

TEST_F(TakedownTest, TheEntryTurnsTowardsTheGuardTwoSecondsAFullTurn) {
    struct Case {
        const char* name;
        float dist, deg; // where the guard stands
        float turn;      // degrees; 0: none
    };
    // Left is positive and right negative. At two seconds a full turn, 90 degrees take 0.5 seconds
    // and 60 take a third of one. A guard on the same spot gives no direction, so no turn begins.
    for (const Case& c : {Case{"on the spot", 0, 0, 0}, Case{"to the left", 4, 90, 90},
                          Case{"to the right", 4, -60, -60}, Case{"ahead", 4, 0, 0}}) {
        SCOPED_TRACE(c.name);
        p_->SetState(&p_->StateStay, 0);
        p_->Teleport(&kOpen, nullptr);
        p_->SetXYAngle(0.0f);
        p_->UpdateGeometry();
        const float from = p_->XYAngle;
        Offer(Guard(Ahead(c.dist, c.deg)));
        p_->SetState(&combos(), 0);
        EXPECT_NEAR(p_->TurnTarget, from + c.turn * PLR_PI / 180.0f, 1e-5f);
        EXPECT_NEAR(p_->TurnDuration, 2.0f * std::fabs(c.turn) / 360.0f, 1e-5f);
    }
}

// --- The takedown ---------------------------------------------------------------------------

TEST_F(TakedownTest, ThePlaceAndTheCameraVariantFollowTheKind) {
    struct Case {
        const char* name;
        int kind, gun, draw; // draw: the random draw's n mod 3 (-1: not drawn)
        int variant;
        char place; // 'g' the guard's, 's' the safe floor, 'p' the player's
    };
    // Kind 12 uses the guard's spot and picks the variant by the gun, 1 with and 2 without. Kind
    // 11 is fixed to variant 0 on safe floor. The others stay where the player is and draw their
    // variant.
    for (const Case& c :
         {Case{"cramped armed", 12, 1, -1, 1, 'g'}, Case{"cramped unarmed", 12, 0, -1, 2, 'g'},
          Case{"no room", 11, 0, -1, 0, 's'}, Case{"combo 0", 5, 0, 0, 0, 'p'},
          Case{"combo 1", 5, 0, 1, 1, 'p'}, Case{"combo 2", 5, 0, 2, 2, 'p'},
          Case{"armed", 13, 1, 1, 1, 'p'}}) {
        SCOPED_TRACE(c.name);
        FakeGuard* g = Guard();
        g->hasGun = c.gun;
        if (c.draw >= 0) {
            const int want = c.draw;
            // Steers the random draw so that its remainder by 3 is the wanted variant.
            NextDraws([want](int n) { return n % 3 == want; });
        }
        MTH_VECTOR3 safe{}, safeDir{};
        // The expected place comes from the same search, with the guard's position and
        // Takedown()'s default direction, and is worked out before the takedown can move anything.
        p_->GetOnFloorSafePosDirDeadNpc(&safe, &safeDir, kGuardAt, {0, 1, 0});
        const MTH_VECTOR3 from = p_->Position;
        Takedown(c.kind, g);
        EXPECT_EQ(takedown().CameraVariant, c.variant);
        const MTH_VECTOR3 want = c.place == 'g' ? kGuardAt : c.place == 's' ? safe : from;
        EXPECT_EQ(takedown().Place.x, want.x);
        EXPECT_EQ(takedown().Place.y, want.y);
        if (c.place == 's') {
            EXPECT_EQ(takedown().Direction.x, safeDir.x);
            EXPECT_EQ(takedown().Direction.y, safeDir.y);
        }
        EXPECT_EQ(takedown().Phase, 1);
        EXPECT_NE(p_->Camera.Flags & ZVBHV_PLR_CAM_TAKEDOWN, 0u);
        // Player input and the automatic angle update are both off while the takedown has the
        // camera.
        EXPECT_EQ(p_->Camera.Flags & (ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE), 0u);
        p_->SetState(&p_->StateStay, 0);
        EXPECT_EQ(p_->Camera.Flags & ZVBHV_PLR_CAM_TAKEDOWN, 0u);
        EXPECT_EQ(takedown().pGuard, nullptr);
        // Puts the player back so that the next case starts from the same place.
        p_->Teleport(&from, nullptr);
    }
}

TEST_F(TakedownTest, TheSoundIsOnlyOneTheLevelHoldsAndTheTakedownWaitsForIt) {
    RecordingAudContext aud;
    GdbBuilder db;
    db.index({{"TD", GDB_TYPE_SND}});
    db.load("TD", gdbSoundEntry(8));
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());
    ASSERT_EQ(qenSD_LoadData("TD", GDB_TYPE_SND, 0), 0);
    // The table holds sounds as 32-bit words, so the loaded sound is named by its address in that
    // form.
    const uint32_t held = hostAddr(qenSD_GetSndAt(0));
    struct Case {
        const char* name;
        uint32_t word;
        int phase, traces;
    };
    // Kind 11 plays variant 0: word 110 + 103.
    const int word = PLRSET_TAKEDOWNS + 11 * PLRSET_TAKEDOWN_SIZE + PLRSET_TAKEDOWN_SOUNDS;
    // Only the held sound plays and keeps the takedown in phase 0. The other three go straight to
    // phase 1, and just the two that are neither held nor the silent word leave a trace.
    for (const Case& c : {Case{"held", held, 0, 0}, Case{"none", kNoSound, 1, 0},
                          Case{"unset", 0, 1, 1}, Case{"no sound of the level", held + 64, 1, 1}}) {
        SCOPED_TRACE(c.name);
        SetWord(word, c.word);
        TraceRecorder trace;
        Takedown(11, Guard());
        EXPECT_EQ(takedown().Phase, c.phase);
        EXPECT_EQ(trace.count("names no sound"), c.traces);
        if (c.phase == 0) {
            EXPECT_EQ(aud.basicPlays.size(), 1u);
            // With status 3 the takedown keeps waiting, however many ticks pass. Status 1 lets it
            // go on at the next one.
            aud.status[takedown().SoundHandle] = 3;
            for (int i = 0; i < 3; ++i) {
                Tick();
                EXPECT_EQ(takedown().Phase, 0);
            }
            aud.status[takedown().SoundHandle] = 1;
            Tick();
            EXPECT_EQ(takedown().Phase, 1);
        }
        p_->SetState(&p_->StateStay, 0);
    }
    // Empties the slot by hand, so that the sound table does not keep an entry of a database that
    // closes with this test.
    qenSD_SetEntrieAt(0, nullptr);
}

TEST_F(TakedownTest, TheAnimationStartsWithTheAttackRecordAndTheCamera) {
    FakeGuard* g = Guard();
    // The guard answers that it did not take the attack, which is what brings the trace checked
    // below.
    g->attackAnswer = 0;
    NextDraws([](int n) { return n % 3 == 2; });
    TraceRecorder trace;
    // The direction has length 1 (0.36 + 0.64), so the record can be compared with it exactly.
    Takedown(4, g, {0.6f, 0.8f, 0});
    const MTH_VECTOR3 place = takedown().Place;
    Tick();
    EXPECT_EQ(takedown().Phase, 2);
    ASSERT_EQ(g->attacks.size(), 1u);
    const NPCNG_FATALITY_ATTACK& a = g->attacks[0];
    EXPECT_EQ(a.Kind, 4);
    // Stays 0 although variant 2 was drawn. The drawn variant goes to the camera, as its
    // FatalityData shows.
    EXPECT_EQ(a.Variant, 0);
    EXPECT_EQ(a.Position.x, place.x);
    EXPECT_EQ(a.Direction.x, 0.6f);
    EXPECT_EQ(a.Direction.y, 0.8f);
    // Without the guard's side the player's still plays.
    EXPECT_EQ(trace.count("\"Add the parades!!\""), 1);
    EXPECT_EQ(Head(), int(kTakedownAnim + 4));
    EXPECT_EQ(p_->Camera.GetState(), ZVBHV_PLR_CAM_FATALITY);
    EXPECT_EQ(p_->Camera.FatalityData, 2);
}

TEST_F(TakedownTest, ACrampedTakedownPutsThePlayerOnTheGuardsSpotAndNoRoomHidesTheGuard) {
    FakeGuard* g = Guard();
    const MTH_VECTOR3 from = p_->Position;
    Takedown(12, g);
    Tick();
    EXPECT_EQ(p_->Position.y, kGuardAt.y);
    EXPECT_NE(takedown().Flags & ZVBHV_PLR_FATALITY_PLACED, 0u);
    // The old position is saved before the player is moved, as the way out starts from it.
    EXPECT_EQ(takedown().SavPlayerPos.y, from.y);
    // The player faces back the way it came; the guard is told the way towards it.
    EXPECT_NEAR(g->attacks.at(0).Direction.y, 1.0f, 1e-6f);
    EXPECT_NEAR(takedown().Direction.y, -1.0f, 1e-6f);
    EXPECT_NEAR(p_->XYAngle, 0.0f, 1e-5f);
    p_->SetState(&p_->StateStay, 0);

    FakeGuard* h = Guard();
    Takedown(11, h);
    Tick();
    // The guard is hidden before it receives its attack. Leaving shows it again and then restores
    // the skin, in that order.
    EXPECT_EQ(h->log, (std::vector<std::string>{"SetNoDraw:1", "FatalityAttack:11"}));
    p_->SetState(&p_->StateStay, 0);
    EXPECT_EQ(h->log.back(), "SetSkin:0");
    EXPECT_EQ(h->log[h->log.size() - 2], "SetNoDraw:0");
}

TEST_F(TakedownTest, SlowMotionDropsAtOnceEasesBackAndTheSkinSwitchesTwice) {
    FakeGuard* g = Guard();
    // The variant doubles as the kind, so each clip's events carry the offset the takedown listens
    // for.
    for (int variant : {0, 1, 2}) {
        SCOPED_TRACE(variant);
        NextDraws([variant](int n) { return n % 3 == variant; });
        g->log.clear();
        Takedown(variant, g);
        ASSERT_EQ(takedown().CameraVariant, variant);
        std::vector<float> coef;
        std::vector<float> target;
        // Both values are sampled once a tick, the coefficient actually in force beside the target
        // it is heading for.
        RunOut(400, [&] {
            coef.push_back(ZVBehaviour::GetTElapseCoef());
            target.push_back(takedown().BulletTimeTarget);
        });
        ASSERT_GT(coef.size(), 90u);
        // Slowed in one tick, from 1.0 straight to 0.05.
        size_t slow = 0;
        while (slow < coef.size() && coef[slow] == 1.0f) {
            ++slow;
        }
        ASSERT_LT(slow, coef.size());
        EXPECT_EQ(coef[slow], 0.05f);
        // Back to 1.0 by a fifth of the gap a tick: within 0.01 after 21 ticks, not 20.
        size_t up = slow;
        while (up < coef.size() && coef[up] == 0.05f) {
            ++up;
        }
        ASSERT_LT(up + 21, coef.size());
        for (size_t i = up; i < up + 21; ++i) {
            const float before = coef[i - 1];
            EXPECT_NEAR(coef[i], before + (1.0f - before) * 0.2f, 1e-6f) << i;
        }
        // The gap after n ticks is 0.95 times 0.8 to the n: about 0.01095 after 20, which is index
        // up + 19, and 0.00876 after 21.
        EXPECT_GT(1.0f - coef[up + 19], 0.01f);
        EXPECT_LE(1.0f - coef[up + 20], 0.01f);
        // The two events of frame 14: 2.0, tested after 0.05, wins; the rise eases in too.
        const auto two = std::find(target.begin(), target.end(), 2.0f);
        ASSERT_NE(two, target.end());
        const size_t at = size_t(two - target.begin());
        // The coefficient is back near 1.0 by frame 14, so the first step towards 2.0 lands near
        // 1.2 instead of jumping there.
        EXPECT_NEAR(coef[at], coef[at - 1] + (2.0f - coef[at - 1]) * 0.2f, 1e-6f);
        EXPECT_EQ(std::count(g->log.begin(), g->log.end(), "SetSkin:1"), 1);
        // Twice switched, then once more by the end.
        EXPECT_EQ(std::count(g->log.begin(), g->log.end(), "SetSkin:0"), 2);
        EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    }
}

TEST_F(TakedownTest, TheFlashGoesWithTheAlternativeSkin) {
    FakeGuard* g = Guard();
    NextDraws([](int n) { return n % 3 == 2; });
    Takedown(5, g);
    // Cleared after the entry, so a colour found later was set while the takedown ran.
    ZVBhv_GameManager::ScreenFilter.FadeColour = 0;
    for (int i = 0; i < 400 && std::find(g->log.begin(), g->log.end(), "SetSkin:1") == g->log.end();
         ++i) {
        Tick();
    }
    EXPECT_NE(ZVBhv_GameManager::ScreenFilter.FadeColour, 0u);
    EXPECT_FLOAT_EQ(ZVBhv_GameManager::ScreenFilter.FadeDuration, 0.15f);
}

TEST_F(TakedownTest, EachKindEndsStandingOrOnTheFloor) {
    struct Case {
        const char* name;
        int kind, gun;
        int state;
        float life;
    };
    // State 14 is standing and 15 is on the floor. The ending on the floor costs 10 life, here 80
    // down to 70. A gun alone is not enough: kind 5 with an armed guard still ends standing and
    // unhurt.
    for (const Case& c : {Case{"armed", 13, 1, 15, -10}, Case{"cramped armed", 12, 1, 15, -10},
                          Case{"cramped unarmed", 12, 0, 14, 0}, Case{"combo", 5, 1, 14, 0}}) {
        SCOPED_TRACE(c.name);
        p_->SetState(&p_->StateStay, 0);
        const MTH_VECTOR3 from{2, -3, 0};
        p_->Teleport(&from, nullptr);
        p_->SetXYAngle(0.3f);
        p_->UpdateGeometry();
        p_->Life.lifeMax = 100.0f;
        p_->Life.life = 80.0f;
        FakeGuard* g = Guard();
        g->hasGun = c.gun;
        p_->VisualAngle = p_->VisualAngleTarget = 0.4f;
        p_->ShowObject[0].State = ZVBHV_PLR_SHOWOBJECT_OPENED;
        Takedown(c.kind, g);
        // The takedown's animation owns the figure: no lean, and the close-up window shut at
        // the end.
        EXPECT_EQ(p_->VisualAngle, 0.0f);
        EXPECT_EQ(p_->VisualAngleTarget, 0.0f);
        MTH_VECTOR3 floorAt{}, floorDir{};
        sMTHMATRIX43 head{}, body{};
        const int n = RunOut(400, [&] {
            // The last tick may already belong to the next state, so the pose is kept only while
            // the takedown runs. Afterwards the matrices hold its final pose, from which the way
            // out is checked.
            if (p_->GetCurrentState() == &takedown()) {
                p_->GetNodeMatrix(5, &head);
                p_->GetNodeMatrix(2, &body);
            }
        });
        ASSERT_GT(n, 0);
        EXPECT_EQ(CurrentId(), c.state);
        EXPECT_EQ(p_->ShowObject[0].State, ZVBHV_PLR_SHOWOBJECT_CLOSED);
        EXPECT_FLOAT_EQ(p_->Life.life, 80.0f + c.life);
        if (c.kind == 12 && c.gun) {
            // Back along the way it came, on the floor found from the saved position.
            p_->GetOnFloorSafePosDir(&floorAt, &floorDir, takedown().SavPlayerPos,
                                     takedown().SavPlayerDir);
            EXPECT_EQ(p_->Position.x, floorAt.x);
            EXPECT_EQ(p_->Position.y, floorAt.y);
        } else if (c.kind == 12) {
            // Exactly where it stood, facing the guard, and not moved again on the way out.
            EXPECT_EQ(p_->Position.x, from.x);
            EXPECT_EQ(p_->Position.y, from.y);
            const float dx = kGuardAt.x - from.x, dy = kGuardAt.y - from.y;
            const float l = std::hypot(dx, dy);
            // The facing is (sin a, -cos a), so cos a is -dy / l. With dx = -2 the sine is
            // negative, which selects the 2 pi minus acos half: dy = 9 gives about 3.36.
            EXPECT_NEAR(p_->GetXYAngle(), 2.0f * PLR_PI - std::acos(-dy / l), 1e-4f);
        } else if (c.kind == 5) {
            // The way out stands it under its head, a unit lower when no floor is that near.
            EXPECT_NEAR(p_->Position.x, head.m[3][0], 1e-4f);
            EXPECT_NEAR(p_->Position.y, head.m[3][1], 1e-4f);
            EXPECT_NEAR(p_->Position.z, head.m[3][2] - 1.0f, 1e-4f);
            EXPECT_EQ(p_->CondMovePressed.Get(), ZVBHV_CONDITION_FALSE);
            // Facing against the body's second axis, flattened.
            const float fx = -body.m[1][0], fy = -body.m[1][1];
            const float l = std::hypot(fx, fy);
            // Guards the divisions below: a nearly vertical axis would flatten to almost nothing
            // and give no usable facing.
            ASSERT_GT(l, 0.1f);
            // Comparing sine and cosine avoids a false mismatch between angles that differ by a
            // full turn.
            EXPECT_NEAR(std::sin(p_->GetXYAngle()), fx / l, 1e-4f);
            EXPECT_NEAR(-std::cos(p_->GetXYAngle()), fy / l, 1e-4f);
        }
    }
}

TEST_F(TakedownTest, TheWayOutStandsOnAFloorLessThanAUnitUnderTheFoot) {
    // The first run finds how high the foot ends above the start; the second starts low enough
    // that the floor lies half a unit under it.
    float footAbove = 0.0f;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        p_->SetState(&p_->StateStay, 0);
        // If the first run measured 1.4, for example, the second starts at -0.9 and ends with the
        // node at 0.5, within reach of the floor at height 0.
        const MTH_VECTOR3 from{2, -3, run == 0 ? 0.0f : 0.5f - footAbove};
        p_->Teleport(&from, nullptr);
        p_->UpdateGeometry();
        Takedown(5, Guard());
        sMTHMATRIX43 foot{};
        ASSERT_GT(RunOut(400,
                         [&] {
                             if (p_->GetCurrentState() == &takedown()) {
                                 p_->GetNodeMatrix(5, &foot);
                             }
                         }),
                  0);
        if (run == 0) {
            footAbove = foot.m[3][2] - from.z;
            // Also keeps the second run honest: the lower start is needed because from height 0
            // the floor is out of reach.
            ASSERT_GT(footAbove, 1.0f); // no floor within reach on the first run
        } else {
            EXPECT_NEAR(p_->Position.z, 0.0f, 1e-4f);
        }
    }
}

TEST_F(TakedownTest, AnUnknownCameraVariantTracesAndHasNoOffset) {
    struct Case {
        int variant, offset, traces;
    };
    // The offsets are 0, 2000 and 3000, not multiples of the variant. A variant outside 0 to 2
    // gives -1 and exactly one trace.
    for (const Case& c :
         {Case{0, 0, 0}, Case{1, 2000, 0}, Case{2, 3000, 0}, Case{3, -1, 1}, Case{-1, -1, 1}}) {
        SCOPED_TRACE(c.variant);
        TraceRecorder trace;
        takedown().CameraVariant = c.variant;
        EXPECT_EQ(takedown().GetCamIDOffset(), c.offset);
        EXPECT_EQ(trace.count("\"Unknown Camera ID!!\""), c.traces);
    }
}

TEST_F(TakedownTest, WithoutAGuardOrWhenItsObjectGoesThePlayerPlaysItsSideAlone) {
    // Covers each way of choosing the place. Without a guard kind 12 counts as unarmed, so all
    // three end standing.
    for (int kind : {11, 12, 5}) {
        SCOPED_TRACE(kind);
        Takedown(kind, nullptr);
        EXPECT_GT(RunOut(), 0);
        EXPECT_EQ(CurrentId(), 14);
    }
    FakeGuard* g = Guard();
    Offer(g);
    // Passing through a state that loads no settings keeps the count still, so the one load
    // counted next is the combo's.
    p_->SetState(&idle_, 0); // loads nothing
    const uint32_t loads = SetCount();
    p_->SetState(&combos(), 0);
    EXPECT_EQ(SetCount(), loads + 1); // the combo's own settings
    EXPECT_EQ(combos().pGuard, g);
    // Another object going leaves the guard held.
    qenOB_Destroy(Object(9));
    // Destroying only queues the object. The flush carries it out, and only then can the held
    // guard be dropped.
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(combos().pGuard, g);
    EXPECT_EQ(takedown().pGuard, g);
    qenOB_Destroy(g->GetObject());
    qenOB_FlushDestroyQueue();
    // Both states hold the guard by now, so both have to let go, or the later takedown would reach
    // into a destroyed object.
    EXPECT_EQ(combos().pGuard, nullptr);
    EXPECT_EQ(takedown().pGuard, nullptr);
    // The failure verdict still works with the guard gone: kind 13 is entered and ends on the
    // floor.
    gm_.answers["HUDCombos.Update"] = 1;
    p_->Target.FatalityB = 13;
    combos().Update(kTick);
    ASSERT_EQ(CurrentId(), 11);
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(CurrentId(), 15);
}

TEST_F(TakedownTest, AnUnknownKindPlaysNothingAndStands) {
    TraceRecorder trace;
    // The table has entries for kinds 0 to 14, so -1 must be caught before it is used as an index.
    // The state still ends by itself instead of waiting for a clip that never starts.
    Takedown(-1, Guard());
    EXPECT_EQ(trace.count("unknown, none is played"), 1);
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(CurrentId(), 14);
}

} // namespace
