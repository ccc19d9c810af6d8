// What the rest of the game calls on the player: the life and battery with their gauges, the
// alert relay, script sequences, shots, permissions, static cameras, collision exclusion and
// the script natives that reach them.

// The animation headers name the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/BhvNativesPlayer.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/Vse.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/GameManagerFakes.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/TraceRecorder.h"

namespace {

// A behaviour carrying the class identifier of a class not built yet, in the groups given.
template <eBHVCLASS Id> class IdBhv : public ZVBhv_Basic {
public:
    // The constructor just hands the object to the basic behaviour; what sets one instantiation
    // apart is its class identifier and the group mask below.
    explicit IdBhv(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    // Being a static of a template, there is one class record for each Id, so Searchable, DeadBody
    // and Guard report different classes although they share all their code.
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(IdBhv)); }
    // Any shared bit is enough: with groups 8, a query for 8 or for 12 answers 1 and a query for 4
    // answers 0.
    int IsInGroup(unsigned group) override { return (groups & group) ? 1 : 0; }
    // Zero puts a new instance in no group at all; a test that needs a member sets the bits after
    // attaching it.
    unsigned groups = 0;
};
template <eBHVCLASS Id>
sQENZVCLASS IdBhv<Id>::UCID = bhvMakeClass(Id, &ZVBhv_Basic::UCID, bhvCreate<IdBhv<Id>>,
                                           SetupLoadZVBhv_Basic, nullptr, 0x100);

using Searchable = IdBhv<BHVCLASS_Searchable>;
using DeadBody = IdBhv<BHVCLASS_DeadNpcNg>;
using Guard = IdBhv<BHVCLASS_Door>; // any other class, in the guards' group
using CutsceneCam = IdBhv<BHVCLASS_SimpleCutsceneCam>;

// The words of an instruction are raw 32-bit values. Copying the bytes reinterprets them without
// breaking the aliasing rules, so 0x3F000000 reads back as 0.5, whereas a plain conversion would
// give a huge number.
float AsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Starts each test from a player with 100 of 100 life at difficulty 1 with vibration on. The game
// manager's data is static and outlives a test, so the fixture sets its shared part before each
// one and puts it back afterwards.
class PlayerExternalTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // A level start: each native traces once again (no script engine yet, none added).
        bhvInitializeSymbols();
        // The script has to be loaded before the player is fetched, and p_ has to be valid before
        // the lines below write through it.
        Load(script_);
        p_ = Player();
        // A maximum of 100 lets the tests read a life value as a percentage. Maximum and current
        // value are written directly, past the clamping in Set.
        p_->Life.lifeMax = p_->Life.life = 100.0f;
        // Life.Create reads this setting again, so it has to agree with the maximum written above.
        p_->GetSettings().SetFloat(PLRSET_LIFE, 100.0f);
        ZVBhv_GameManager::PlayerData.Difficulty = 1;
        ZVBhv_GameManager::PlayerData.Flags |= ZVBHV_GM_PLAYER_VIBRATION;
        ZVBhv_GameManager::ScreenShaker.OnStartGame();
        // Cleared last, so that nothing the set-up itself logged is counted by a test.
        rec_.log.clear();
    }
    void TearDown() override {
        // The links point at objects of the finished test, so they are dropped before the base
        // fixture tears down.
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        ZVBhv_GameManager::PlayerData.Difficulty = 0;
        ZVBhv_GameManager::PlayerData.Flags &= ~ZVBHV_GM_PLAYER_VIBRATION;
        ZVBhv_GameManager::ScreenShaker.OnStartGame();
        PlayerTest::TearDown();
    }
    int Count(const std::string& entry) const {
        return int(std::count(rec_.log.begin(), rec_.log.end(), entry));
    }
    // Reads the instruction types from the bottom of the stack up, which is the order they were
    // pushed in. It stops at Count because the entries above it may still hold words of an earlier
    // sequence.
    std::vector<uint32_t> Types() const {
        std::vector<uint32_t> out;
        for (int i = 0; i < p_->StateCustom.Count; ++i) {
            out.push_back(p_->StateCustom.Stack[i].Type);
        }
        return out;
    }
    // The shaker is static, so the levels of an earlier step stay visible until OnStartGame is
    // called again. The shots below put strong hits on motor 0 and weak ones on motor 1.
    const ZVBhv_Shaker::sMOTOR& Motor(int m) const {
        return ZVBhv_GameManager::ScreenShaker.Motors[m];
    }

    // The player carries health packs with this many refills (none: no pack).
    void Pack(int refills) {
        // Removing the device first means the count does not depend on what the player carried
        // before. The device is added even for 0 refills, which gives a carried but empty pack,
        // and it must exist before HasDevice is dereferenced.
        p_->Gear.DeleteDevice(5);
        p_->Gear.AddDevice(5);
        p_->Gear.HasDevice(5)->Refills = refills;
    }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
};

// --- Life, battery and the alert relay ----------------------------------------------------------

TEST_F(PlayerExternalTest, ALethalSetUsesOneCarriedPackUnlessTheRulesForbidIt) {
    // The pack gives back this fraction of the maximum life: 0.25 of 100 is the 25 expected in the
    // first row.
    ZVBhv_GameManager::DifficultySetting[6] = 0.25f;
    struct Case {
        uint32_t difficulty;
        int noPack;
        uint32_t shot;
        int refills;
        int result;
        float life;
    };
    // The first row meets every condition for a rescue and each later row breaks one of them, so a
    // failing row points at the rule that was lost. A result of 1 means the player died.
    const Case cases[] = {
        {1, 0, 3, 2, 0, 25.0f},                        // the pack saves
        {2, 0, 3, 2, 1, 0.0f},                         // hard profile
        {1, 1, 3, 2, 1, 0.0f},                         // refused by the caller
        {1, 0, 5, 2, 1, 0.0f},                         // deadly shots
        {1, 0, 17, 2, 1, 0.0f}, {1, 0, 3, 0, 1, 0.0f}, // an empty pack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.difficulty << " " << c.noPack << " " << c.shot);
        ZVBhv_GameManager::PlayerData.Difficulty = c.difficulty;
        // Whether the pack may help depends on the last shot's type, so the record is written
        // before Life.Set is called.
        p_->LastShot.ShootType = c.shot;
        p_->Life.life = 50.0f;
        Pack(c.refills);
        // The value lies below zero on purpose: a death has to leave exactly 0, not -5.
        EXPECT_EQ(p_->Life.Set(-5.0f, c.noPack), c.result);
        EXPECT_FLOAT_EQ(p_->Life.life, c.life);
        // One refill is spent when the player is saved, so 2 becomes 1, and none when he dies, so
        // 2 stays 2 and 0 stays 0.
        EXPECT_EQ(p_->Gear.GetRefillCount(5), c.refills - (c.result ? 0 : 1));
    }
    // With nothing carried the player dies; a pack whose fraction adds nothing is spent once.
    p_->Gear.DeleteDevice(5);
    ZVBhv_GameManager::PlayerData.Difficulty = 1;
    p_->LastShot.ShootType = 3;
    EXPECT_EQ(p_->Life.Set(0.0f, 0), 1);
    Pack(3);
    ZVBhv_GameManager::DifficultySetting[6] = 0.0f;
    // With a fraction of 0 the answer is still 0, as for any rescue, and the count drops from 3 to
    // 2 rather than running out in repeated attempts.
    EXPECT_EQ(p_->Life.Set(0.0f, 0), 0);
    EXPECT_EQ(p_->Gear.GetRefillCount(5), 2);
}

TEST_F(PlayerExternalTest, LifeClampsRumblesOnLossAndGradesTheGauge) {
    EXPECT_EQ(p_->Life.Add(-20.0f), 0);
    EXPECT_FLOAT_EQ(p_->Life.life, 80.0f);
    for (int m : {0, 1}) {
        // A loss of 20 out of 100 rumbles both motors at 0.2 for a tenth of a second.
        EXPECT_FLOAT_EQ(Motor(m).Level, 0.2f);
        EXPECT_FLOAT_EQ(Motor(m).TimeLeft, 0.1f);
    }
    HudSeen();
    // The gauge receives a share and not the points: 80 of 100 becomes 0.8000.
    EXPECT_EQ(rec_.log.back(), "HUDEx.Life.Set(0.8000)");
    p_->Life.Set(150.0f, 0);
    EXPECT_FLOAT_EQ(p_->Life.life, 100.0f);
    struct Case {
        float life;
        int bad, veryBad, dead;
    };
    // The pairs 67 and 66, and 34 and 33, stand on either side of the two grades. Half a point is
    // very bad but alive; death needs 0.
    for (const Case c : {Case{67, 0, 0, 0}, Case{66, 1, 0, 0}, Case{34, 1, 0, 0}, Case{33, 1, 1, 0},
                         Case{0.5f, 1, 1, 0}, Case{0, 1, 1, 1}}) {
        // Written directly rather than through Set, so that no clamp, pack or rumble gets between
        // the value and its grade.
        p_->Life.life = c.life;
        EXPECT_EQ(p_->Life.IsBad(), c.bad) << c.life;
        EXPECT_EQ(p_->Life.IsVeryBad(), c.veryBad) << c.life;
        EXPECT_EQ(p_->Life.IsDead(), c.dead) << c.life;
        EXPECT_EQ(p_->IsDead(), c.dead) << c.life;
    }
    // A maximum of 0 (or garbage) shows an empty gauge instead of dividing by it.
    for (float max : {0.0f, -1.0f, NAN}) {
        p_->Life.lifeMax = max;
        rec_.log.clear();
        // The life of 10 is an ordinary value, so the zero on the gauge can come from nothing but
        // the maximum.
        p_->Life.Set(10.0f, 0);
        HudSeen();
        ASSERT_FALSE(rec_.log.empty()) << max;
        EXPECT_EQ(rec_.log.front(), "HUDEx.Life.Set(0.0000)") << max;
    }
}

TEST_F(PlayerExternalTest, TheBatteryClampsRechargesAndGodModeAndTheCheatRefill) {
    // BatterySet answers 1 when the battery ends up empty and 0 otherwise. The value is held
    // between 0 and 1, so 1.5 is stored as 1 and -0.1 as 0.
    EXPECT_EQ(p_->Life.BatterySet(1.5f), 0);
    EXPECT_EQ(p_->Life.battery, 1.0f);
    EXPECT_EQ(p_->Life.BatterySet(-0.1f), 1);
    EXPECT_EQ(p_->Life.battery, 0.0f);
    // Setting an already empty battery to 0 reports empty again; the answer describes the state,
    // not a change.
    EXPECT_EQ(p_->Life.BatterySet(0.0f), 1);
    ZVBHV_PLR_SETTINGS& s = p_->GetSettings();
    // The setting is the time in seconds for a full charge: a thirtieth of a second out of 10 adds
    // (1/30)/10, which is 1/300.
    s.SetFloat(PLRSET_BATTERY_RECHARGE, 10.0f);
    p_->Life.Update(1.0f / 30.0f, 2);
    EXPECT_NEAR(p_->Life.battery, 1.0f / 300.0f, 1e-7f);
    // A recharge time that cannot divide recharges nothing.
    for (float t : {0.0f, -2.0f, INFINITY, NAN}) {
        s.SetFloat(PLRSET_BATTERY_RECHARGE, t);
        // Half full leaves room for a change in either direction, so a wrong step up or down would
        // show.
        p_->Life.battery = 0.5f;
        p_->Life.Update(1.0f / 30.0f, 2);
        EXPECT_EQ(p_->Life.battery, 0.5f) << t;
    }
    p_->Life.life = 10.0f;
    p_->ControlFlags |= PLR_CONTROL_GODMODE;
    // The elapsed time is 0, so ordinary recharging adds nothing and the full battery and life
    // come from god mode alone.
    p_->Life.Update(0.0f, 0);
    EXPECT_EQ(p_->Life.battery, 1.0f);
    EXPECT_EQ(p_->Life.life, 100.0f);
    p_->ControlFlags &= ~PLR_CONTROL_GODMODE;
    // The same step with the flag cleared leaves 10 points, which shows that the refill ends with
    // god mode.
    p_->Life.life = 10.0f;
    p_->Life.Update(0.0f, 0);
    EXPECT_EQ(p_->Life.life, 10.0f);
    // This cheat bit refills the life without the god mode flag. The word is static, so it is
    // cleared again right after the check.
    ZVBhv_GameManager::Cheats = 0x40;
    p_->Life.Update(0.0f, 0);
    EXPECT_EQ(p_->Life.life, 100.0f);
    ZVBhv_GameManager::Cheats = 0;

    // The player's entry points: nothing to add at the maximum.
    EXPECT_EQ(p_->AddBattery(0.5f), 0);
    p_->BatterySubPower(0.75f);
    EXPECT_FLOAT_EQ(p_->BatteryGetPower(), 0.25f);
    EXPECT_EQ(p_->AddBattery(0.5f), 1);
    EXPECT_FLOAT_EQ(p_->BatteryGetPower(), 0.75f);
    // 0.75 and 1 would make 1.75; the clamp keeps the battery at 1.
    p_->BatteryAddPower(1.0f);
    EXPECT_EQ(p_->BatteryGetPower(), 1.0f);
    EXPECT_EQ(p_->AddLife(0.5f), 0);
    p_->Life.life = 40.0f;
    // AddLife takes a fraction of the maximum, not points: 0.5 of 100 adds 50 to the 40 left,
    // which makes 90.
    EXPECT_EQ(p_->AddLife(0.5f), 1);
    EXPECT_FLOAT_EQ(p_->GetLife(), 90.0f);
}

TEST_F(PlayerExternalTest, CreateFillsFromTheSettingsAndTheAlertFollowsTheSecurityLevel) {
    // A flag left set beforehand proves that Create clears the word instead of leaving it as it
    // was.
    p_->Life.flags = ZVBHV_PLR_LIFE_NEEDREPORTED;
    // 60 differs from the 100 of the fixture, so the values checked below must have been read from
    // the setting by Create.
    p_->GetSettings().SetFloat(PLRSET_LIFE, 60.0f);
    p_->Life.Create(p_);
    HudSeen();
    EXPECT_EQ(p_->Life.lifeMax, 60.0f);
    EXPECT_EQ(p_->Life.life, 60.0f);
    EXPECT_EQ(p_->Life.batteryMax, 1.0f);
    EXPECT_EQ(p_->Life.flags, 0u);
    EXPECT_EQ(p_->Life.player.get(), p_);

    GameManagerRecorder gm;
    for (int level : {1, 0, 2}) {
        ZVBhv_SecurityManager::m_GlobalAlertLevelEx = level;
        // Emptied for each level, so the comparison demands exactly one gauge entry per update and
        // nothing else beside it.
        rec_.log.clear();
        p_->Alert.Update(0.1f, 1);
        HudSeen();
        EXPECT_EQ(rec_.log, std::vector<std::string>{"HUDEx.Alert.Set:" + std::to_string(level)});
    }
    // The level is static and would otherwise be seen by the tests that follow.
    ZVBhv_SecurityManager::m_GlobalAlertLevelEx = 0;
}

// A maximum life that is not a number would keep every life off the clamps: the player could
// not die. It is refused for a full life of 100, damage's own scale.
TEST_F(PlayerExternalTest, ANonFiniteLifeMaximumIsRefusedAndThePlayerCanDie) {
    TraceRecorder trace;
    // A comparison with NaN is false, so a clamp written as a comparison would let any life
    // through.
    p_->GetSettings().SetFloat(PLRSET_LIFE, std::nanf(""));
    p_->Life.Create(p_);
    EXPECT_EQ(trace.count("maximum life nan refused"), 1);
    EXPECT_EQ(p_->Life.lifeMax, 100.0f);
    EXPECT_EQ(p_->Life.life, 100.0f);
    // The hard profile refuses the health pack, so no rescue can hide whether the life really
    // reaches zero.
    ZVBhv_GameManager::PlayerData.Difficulty = 2;
    // 100 less 100 is exactly 0, and the answer 1 reports the death.
    EXPECT_EQ(p_->Life.Add(-100.0f), 1);
    EXPECT_TRUE(p_->Life.IsDead());
}

// --- Custom sequences ---------------------------------------------------------------------------

TEST_F(PlayerExternalTest, EachPusherWritesItsInstructionAndWords) {
    p_->SetCustomState(1, 0x3); // keeps focus and camera: nothing pushed
    ASSERT_EQ(p_->StateCustom.Count, 0);
    p_->CustomPlayAnim(42, 0.5f, 2.0f, 1);
    MTH_VECTOR3 at{1, 2, 3};
    p_->CustomSetPosition(at);
    // The third component is dropped before the length is taken: (3, -4) has length 5, which gives
    // 0.6 and -0.8 with 0 for z.
    MTH_VECTOR3 dir{3, -4, 7};
    EXPECT_EQ(p_->CustomSetDirection(dir), 1);
    EXPECT_FLOAT_EQ(dir.x, 0.6f); // the caller's vector is changed
    EXPECT_FLOAT_EQ(dir.y, -0.8f);
    EXPECT_EQ(dir.z, 0.0f);
    p_->CustomSetVolume(ZVBHV_PLR_VOLUME_CROUCH);
    p_->CustomSetVisibility(1);
    using Helper = IdBhv<BHVCLASS_Helper>;
    // The object only stands in by its class identifier and is not a real ZVBhv_Helper. The cast
    // is good enough here because the checks compare the address, so nothing should call a
    // helper's method through this pointer.
    auto* helper = reinterpret_cast<ZVBhv_Helper*>(
        static_cast<ZVBehaviour*>(Attach<Helper>(Object(41), Helper::UCID)));
    p_->CustomSetCloseUp(13, helper);
    p_->CustomSetEntity(0);
    // A reference to the stack itself, so it shows the new entries after each InitStack further
    // down without being taken again.
    const auto& st = p_->StateCustom.Stack;
    // The numbers follow the calls above: 0 animation, 1 position, 2 direction, 3 volume, 4
    // visibility, 7 close-up and 8 entity.
    EXPECT_EQ(Types(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 7, 8}));
    EXPECT_EQ(st[0].Args[0], 42u);
    EXPECT_EQ(AsFloat(st[0].Args[1]), 0.5f);
    EXPECT_EQ(AsFloat(st[0].Args[2]), 2.0f);
    EXPECT_EQ(st[0].Args[3], 1u);
    // Each coordinate takes a word of its own in the order x, y, z, so the third word is the 3 of
    // the position.
    EXPECT_EQ(AsFloat(st[1].Args[2]), 3.0f);
    EXPECT_FLOAT_EQ(AsFloat(st[2].Args[0]), 0.6f);
    EXPECT_FLOAT_EQ(AsFloat(st[2].Args[1]), -0.8f);
    EXPECT_EQ(st[3].Args[0], 1u);
    EXPECT_EQ(st[5].Args[0], 13u);
    // Pointers travel in the 32-bit words as the value hostAddr gives, so an expected pointer has
    // to go through the same function.
    EXPECT_EQ(st[5].Args[1], hostAddr(helper));
    EXPECT_EQ(st[6].Args[0], 0u);

    p_->StateCustom.InitStack();
    p_->CustomPlayCutScene(7, nullptr, nullptr, 1);
    // One cutscene call takes three entries: the cutscene itself, then a position at the origin
    // and a direction along +y. A caller has to count on three free places in the stack.
    EXPECT_EQ(Types(), (std::vector<uint32_t>{9, 1, 2}));
    EXPECT_EQ(st[0].Args[0], 7u);
    EXPECT_EQ(st[0].Args[3], 1u);
    EXPECT_EQ(AsFloat(st[1].Args[0]), 0.0f);
    EXPECT_EQ(AsFloat(st[2].Args[1]), 1.0f);

    // A state id becomes the state itself.
    p_->StateCustom.InitStack();
    EXPECT_EQ(p_->CustomSetState(53), 1);
    EXPECT_EQ(st[0].Type, 5u);
    EXPECT_EQ(st[0].Args[0], hostAddr(p_->GetState(53)));
}

TEST_F(PlayerExternalTest, ScriptValuesThatCannotBePushedAreRefused) {
    p_->SetCustomState(1, 0x3);
    TraceRecorder trace;
    for (int id : {60, -2, 96, 1000}) {
        // Each refused id answers 0 and writes one trace line, which makes four lines for the four
        // ids.
        EXPECT_EQ(p_->CustomSetState(id), 0) << id;
    }
    EXPECT_EQ(trace.count("refused"), 4);
    for (MTH_VECTOR3 d :
         {MTH_VECTOR3{0, 0, 1}, MTH_VECTOR3{0.00005f, 0, 0}, MTH_VECTOR3{NAN, 0, 0}}) {
        // The copy is compared byte by byte because NaN does not equal itself. A refused direction
        // must leave the caller's vector untouched, unlike an accepted one, which is normalised in
        // place.
        const MTH_VECTOR3 before = d;
        // The three vectors have no usable horizontal direction: one is vertical, one is too short
        // to normalise and one is not a number.
        EXPECT_EQ(p_->CustomSetDirection(d), 0);
        EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
    }
    EXPECT_EQ(p_->StateCustom.Count, 0);
    // Eleven pushes: the eleventh is refused, not written past the stack.
    trace.clear();
    for (int i = 0; i < 11; ++i) {
        // The argument is the loop counter, so each entry tells which push wrote it.
        p_->CustomSetVisibility(i);
    }
    EXPECT_EQ(p_->StateCustom.Count, ZVBHV_PLR_ST_CUSTOM_STACK);
    // The last place still holds 9 from the tenth push; a 10 here would mean that the refused push
    // had overwritten it.
    EXPECT_EQ(p_->StateCustom.Stack[9].Args[0], 9u);
    EXPECT_EQ(trace.count("refused"), 1);
}

TEST_F(PlayerExternalTest, SequencesNestAndTheirEndsFollowTheFlags) {
    // Begin without flags: focus and camera are taken.
    p_->Camera.Flags |= ZVBHV_PLR_CAM_ACTIVE;
    qenGL_SetInputFocus(p_->GetObject());
    // What was pushed outside a sequence is dropped when one begins.
    p_->CustomSetEntity(1);
    p_->SetCustomState(1, 0);
    EXPECT_EQ(qenGL_GetInputFocus(), nullptr);
    EXPECT_FALSE(p_->Camera.Flags & ZVBHV_PLR_CAM_ACTIVE);
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_CUSTOMREQUEST);
    EXPECT_EQ(p_->StateCustom.Count, 0);
    // This entry is a marker: the nested begin must neither drop it nor add to it.
    p_->CustomSetEntity(1);
    p_->SetCustomState(1, 0);
    EXPECT_EQ(p_->StateCustom.Count, 1); // nested: nothing again
    p_->StateCustom.InitStack();
    // Two begins raised the count to 2, so this end brings it to 1 and pushes nothing. The closing
    // instructions wait for the end that brings it to 0.
    p_->SetCustomState(0, 0);
    EXPECT_EQ(p_->StateCustom.Count, 0); // still open
    // A forced answer that the reset on taking the focus back forgets.
    p_->CondGodModeTouched.Set(ZVBHV_CONDITION_TRUE);
    p_->SetCustomState(0, 0);
    // Closing the outermost sequence shows the player again, restores the camera and finishes with
    // type 6.
    EXPECT_EQ(Types(), (std::vector<uint32_t>{4, 10, 6}));
    EXPECT_EQ(p_->StateCustom.Stack[0].Args[0], 1u);
    EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject());
    EXPECT_EQ(p_->CondGodModeTouched.IsTrue(), 0);
    EXPECT_EQ(p_->CustomCount, 0);

    // An end without a begin is traced and changes nothing: the next begin still opens.
    TraceRecorder trace;
    // The count must not go below zero: at -1 the next begin would only bring it back to 0 and
    // open nothing.
    p_->SetCustomState(0, 0);
    EXPECT_EQ(trace.count("without a begin"), 1);
    EXPECT_EQ(p_->CustomCount, 0);
    rec_.log.clear();
    // The bits 0x1 and 0x2 keep focus and camera, as in the pusher test, where 0x3 pushed nothing.
    // The remaining 0x4 hides the figure, which is the visibility entry with argument 0.
    p_->SetCustomState(1, 0x7);
    EXPECT_EQ(qenGL_GetInputFocus(), p_->GetObject()); // kept
    EXPECT_EQ(Types(), (std::vector<uint32_t>{4}));
    EXPECT_EQ(p_->StateCustom.Stack[0].Args[0], 0u);

    struct End {
        unsigned flags;
        std::vector<uint32_t> types;
        uint32_t state; // the set-state's target id, -1: none
    };
    // An end with 0x8 leads to state 1 and one with 0x10 to state 2; when both are set, 0x8 wins.
    // These three put the set-state after type 6 and push no camera restore, while 0x1 gives the
    // ordinary ending.
    for (const End& e : {End{0x8, {4, 6, 5}, 1}, End{0x10, {4, 6, 5}, 2}, End{0x18, {4, 6, 5}, 1},
                         End{0x1, {4, 10, 6}, uint32_t(-1)}}) {
        p_->StateCustom.InitStack();
        // The count is forced to 1 so that each row closes the outermost sequence without needing
        // a begin, whose own pushes would get in the way.
        p_->CustomCount = 1;
        // The restore instruction is pushed only while the camera is inactive, so the last row
        // would lose its type 10 without this.
        p_->Camera.Flags &= ~ZVBHV_PLR_CAM_ACTIVE;
        p_->SetCustomState(0, e.flags);
        EXPECT_EQ(Types(), e.types) << e.flags;
        if (e.state != uint32_t(-1)) {
            EXPECT_EQ(p_->StateCustom.Stack[2].Args[0], hostAddr(p_->GetState(int(e.state))));
        }
    }
    // The restore-camera instruction only while the camera is not active.
    p_->StateCustom.InitStack();
    p_->Camera.Flags |= ZVBHV_PLR_CAM_ACTIVE;
    p_->CustomSetCamera(1);
    EXPECT_EQ(p_->StateCustom.Count, 0);

    // The engine's deactivation opens a sequence unless the custom state runs.
    p_->CustomCount = 0;
    // The deactivation raises the count to 1 and the activation lowers it to 0, so the engine's
    // calls have to come in pairs like a script's begin and end.
    EXPECT_EQ(p_->OnDeactivate(), 1);
    EXPECT_EQ(p_->CustomCount, 1);
    EXPECT_EQ(p_->OnActivate(), 1);
    EXPECT_EQ(p_->CustomCount, 0);
    // While the custom state is the current one, a deactivation leaves the count alone; otherwise
    // it would nest itself inside the sequence that is already playing.
    p_->pCurrentState = &p_->StateCustom;
    p_->OnDeactivate();
    EXPECT_EQ(p_->CustomCount, 0);
}

// --- Shots --------------------------------------------------------------------------------------

TEST_F(PlayerExternalTest, ShotsAreScaledKeptAndRumbled) {
    // The difficulty halves ordinary damage, so a shot of 0.2 is stored as 0.1.
    ZVBhv_GameManager::DifficultySetting[12] = 0.5f;
    struct Case {
        uint32_t type;
        float damage;
        uint32_t cheats;
        bool god;
        bool kept;
        float stored;
        // -1 means that neither motor may move.
        int motor;
        float level, time;
    };
    // The first three rows are dropped: by type, by a cheat bit and by god mode. Of the others,
    // 0.2 becomes 0.1 and rumbles motor 1 at one and a half times that, 0.15, and the cheat 0x2
    // halves it again to 0.05. 0.8 becomes 0.4 on motor 0. Damage of 1.5 is stored unscaled, and
    // types 5, 17 and 18 are stored as 1 whatever they carried.
    const Case cases[] = {
        {12, 0.5f, 0, false, false, 0, -1, 0, 0},
        {6, 0.5f, 0x4, false, false, 0, -1, 0, 0},
        {3, 0.5f, 0, true, false, 0, -1, 0, 0},
        {6, 0.2f, 0, false, true, 0.1f, 1, 0.15f, 0.15f},
        {3, 0.2f, 0x2, false, true, 0.05f, 1, 0.075f, 0.15f},
        {3, 0.8f, 0, false, true, 0.4f, 0, 0.4f, 0.3f},
        {3, 1.5f, 0, false, true, 1.5f, 0, 1.5f, 0.3f},
        {5, 0.2f, 0, false, true, 1.0f, 0, 1.0f, 0.3f},
        {17, 0.0f, 0, false, true, 1.0f, 0, 1.0f, 0.3f},
        {18, 0.0f, 0, false, true, 1.0f, 0, 1.0f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.damage);
        // The motors are reset for each row because a stronger rumble left from the row before
        // would be read as this row's result.
        ZVBhv_GameManager::ScreenShaker.OnStartGame();
        ZVBhv_GameManager::Cheats = c.cheats;
        p_->ControlFlags = c.god ? uint32_t(PLR_CONTROL_GODMODE) : 0u;
        p_->StatusFlags = 0;
        // An empty record lets a dropped shot be recognised: type, damage and impact must all
        // still be zero afterwards.
        p_->LastShot = {};
        ZVBHV_SHOOT s{};
        s.ShootType = c.type;
        s.Damage = c.damage;
        s.Impact = {1, 2, 3};
        // The answer is 1 for dropped shots too, so a caller cannot learn from it whether the
        // player was hit.
        EXPECT_EQ(p_->OnShoot(&s), 1);
        EXPECT_EQ((p_->ControlFlags & PLR_CONTROL_HIT) != 0, c.kept);
        EXPECT_EQ((p_->StatusFlags & PLR_STATUS_SHOTPENDING) != 0, c.kept);
        EXPECT_EQ(p_->LastShot.ShootType, c.kept ? c.type : 0u);
        EXPECT_FLOAT_EQ(p_->LastShot.Damage, c.stored);
        EXPECT_EQ(p_->LastShot.Impact.z, c.kept ? 3.0f : 0.0f);
        for (int m : {0, 1}) {
            EXPECT_FLOAT_EQ(Motor(m).Level, m == c.motor ? c.level : 0.0f) << m;
            EXPECT_FLOAT_EQ(Motor(m).TimeLeft, m == c.motor ? c.time : 0.0f) << m;
        }
    }
    ZVBhv_GameManager::Cheats = 0;
    // In the hit reaction the record changes but no new hit is pending; a dead player keeps
    // its last record.
    ZVBHV_SHOOT s{};
    s.ShootType = 3;
    s.Damage = 0.4f;
    // Both hit reactions, standing and crouched, have to follow the rule, since a pending shot in
    // either would start the reaction over.
    for (ZVBhv_PlayerState* st : {static_cast<ZVBhv_PlayerState*>(&p_->StateShot),
                                  static_cast<ZVBhv_PlayerState*>(&p_->StateShotC)}) {
        p_->pCurrentState = st;
        p_->StatusFlags = 0;
        p_->OnShoot(&s);
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SHOTPENDING, 0u);
        // The new shot is recorded all the same: 0.4 scaled by 0.5 gives 0.2.
        EXPECT_FLOAT_EQ(p_->LastShot.Damage, 0.2f);
    }
    p_->Life.life = 0.0f;
    p_->ControlFlags = 0;
    // The type differs from the recorded 3, so the check below can tell the old record from a new
    // one. The hit flag is set even for a dead player.
    s.ShootType = 9;
    p_->OnShoot(&s);
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_HIT);
    EXPECT_EQ(p_->LastShot.ShootType, 3u);

    // A kill refuses the pack and marks the shot deadly.
    p_->Life.life = 50.0f;
    // Difficulty 1, a last shot of type 3 and a filled pack are the very conditions under which
    // the first test saves the player, so the kill has to override them.
    Pack(2);
    p_->Kill();
    EXPECT_EQ(p_->Life.life, 0.0f);
    EXPECT_EQ(p_->LastShot.ShootType, 5u);
    EXPECT_TRUE(p_->InputFlags & PLR_INPUT_KILLED);
    EXPECT_EQ(p_->Gear.GetRefillCount(5), 2);
    p_->GetSettings().SetFloat(PLRSET_NOHIDE_TIME, 4.5f);
    p_->SetDetected();
    // Being detected starts the timer at the value of the setting, here 4.5.
    EXPECT_EQ(p_->NoHideTimer, 4.5f);
}

// --- Permissions, cones, static cameras, exclusion ----------------------------------------------

TEST_F(PlayerExternalTest, ActionsNeedTheRightPosture) {
    auto* container = Attach<Searchable>(Object(10), Searchable::UCID);
    auto* body = Attach<DeadBody>(Object(11), DeadBody::UCID);
    auto* guard = Attach<Guard>(Object(12), Guard::UCID);
    // Guard and other are of the same class; the group bit is the one thing that makes the first
    // count as a guard.
    guard->groups = 8;
    auto* other = Attach<Guard>(Object(13), Guard::UCID);
    ZVBhv_Helper* h = nullptr;
    // linked is the object the action is aimed at and owner the one it belongs to; both reach the
    // player through the pending links.
    struct Case {
        ZVBhv_PlayerState* state;
        int type;
        sQENOBJECT* linked;
        sQENOBJECT* owner;
        int can;
    };
    sQENOBJECT* c = container->GetObject();
    // Types 4 and 23 need a standing state, while 24 and 9 are allowed crouched. Type 10 depends
    // on the owner: with none, or one outside the guards' group, it works standing, but a dead
    // body or a guard as owner demands a crouched state. A body that is itself the linked object,
    // with no owner, is allowed standing.
    const Case cases[] = {
        {&p_->StateStayC, 4, nullptr, nullptr, 0},
        {&p_->StateStay, 4, nullptr, nullptr, 1},
        {&p_->StateMoveR, 23, nullptr, nullptr, 1},
        {&p_->StateMoveCF, 23, nullptr, nullptr, 0},
        {&p_->StateStopF, 4, nullptr, nullptr, 1},
        {&p_->StateMoveB, 4, nullptr, nullptr, 1},
        {&p_->StateMoveF, 23, nullptr, nullptr, 1},
        {&p_->StateMoveL, 4, nullptr, nullptr, 1},
        {&p_->StateStayC, 24, nullptr, nullptr, 1},
        {&p_->StateStayC, 9, nullptr, nullptr, 1},
        {&p_->StateStay, 10, c, nullptr, 1},
        {&p_->StateStay, 10, c, body->GetObject(), 0},
        {&p_->StateStay, 10, c, guard->GetObject(), 0},
        {&p_->StateMoveCL, 10, c, body->GetObject(), 1},
        {&p_->StateMoveCB, 10, c, guard->GetObject(), 1},
        {&p_->StateMoveCR, 10, c, body->GetObject(), 1},
        {&p_->StateStayC, 10, c, body->GetObject(), 1},
        {&p_->StateMoveCF, 10, c, guard->GetObject(), 1},
        {&p_->StateStay, 10, c, other->GetObject(), 1},
        {&p_->StateStay, 10, body->GetObject(), nullptr, 1},
    };
    for (const Case& k : cases) {
        p_->pCurrentState = k.state;
        // Both links are replaced in each round, so a row with null pointers cannot inherit the
        // objects of the row before.
        plrPendingSetLinks(k.linked, k.owner, nullptr);
        EXPECT_EQ(p_->CanDo(h, k.type), k.can) << k.type << " " << (&k - cases);
    }
}

TEST_F(PlayerExternalTest, ConesAreHorizontalAndExcludeTheirEdge) {
    p_->Position = {10, 10, 0};
    // The vector is neither flat nor of unit length, which the cone must cope with: the 5 on z is
    // ignored and +y remains as the direction.
    const MTH_VECTOR3 ahead{0, 2, 5};
    const float half = 3.14159265f / 2;
    struct Case {
        MTH_VECTOR3 p;
        float half;
        MTH_VECTOR3 dir;
        int in;
    };
    // With a half angle of a quarter turn, a point slightly ahead is inside and one exactly to the
    // side is outside. A point straight above is at the player's own place on the ground, so it is
    // inside even a narrow cone. A vertical direction has no horizontal part and contains nothing.
    // The point at (11, 11) lies 45 degrees off, about 0.785, so 0.7 misses it and 0.8 takes it.
    const Case cases[] = {
        {{10.1f, 10.01f, 50}, half, ahead, 1}, {{10, 9, 0}, half, ahead, 0},
        {{11, 10, 0}, half, ahead, 0},         {{9, 10, 0}, half, ahead, 0},
        {{10, 10, 80}, 0.1f, ahead, 1},        {{10, 20, 0}, half, {0, 0, 1}, 0},
        {{11, 11, 0}, 0.7f, ahead, 0},         {{11, 11, 0}, 0.8f, ahead, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p_->PositionIsInCone(c.p, c.half, c.dir), c.in) << (&c - cases);
    }
    // A point a ten-thousandth away still counts as the player's own place, behind it or not.
    p_->Position = {0, 0, 0};
    EXPECT_EQ(p_->PositionIsInCone({0.0001f, 0, 0}, 0.1f, {-1, 0, 0}), 1);
    // The cone opens towards -x and the point lies on +x, so it is out as soon as the distance no
    // longer counts as zero.
    EXPECT_EQ(p_->PositionIsInCone({0.0002f, 0, 0}, 0.1f, {-1, 0, 0}), 0);
}

TEST_F(PlayerExternalTest, StaticCameraRequestsFollowStatesAndTheRopeFlags) {
    sQENOBJECT* cam = Object(20);
    // Sets the current state, the camera state and the pending request together. The camera object
    // and the flags 0x99 are leftovers on purpose, so that a release has something to replace.
    auto reset = [&](ZVBhv_PlayerState* s, ZVBHV_PLR_CAM_STATE camState, uint32_t count,
                     int32_t reqState) {
        p_->pCurrentState = s;
        p_->Camera.State = camState;
        p_->StaticCamRequests = count;
        p_->StaticCamState = reqState;
        p_->StaticCam = {cam, 0x99};
    };
    // Release: back to the third-person camera from a static one, unless one is pending.
    reset(&p_->StateStay, ZVBHV_PLR_CAM_STATIC, 0, 0);
    p_->SetStaticCamera(nullptr, 0, 0x5);
    EXPECT_EQ(p_->StaticCamRequests, 1u);
    EXPECT_EQ(p_->StaticCamState, ZVBHV_PLR_CAM_THIRD);
    EXPECT_EQ(p_->StaticCam.Object.get(), nullptr);
    // The release clears the object but still takes over the flags of the call in place of the old
    // 0x99.
    EXPECT_EQ(p_->StaticCam.Flags, 0x5u);
    reset(&p_->StateStay, ZVBHV_PLR_CAM_STATIC2, 1, ZVBHV_PLR_CAM_STATIC);
    p_->SetStaticCamera(nullptr, 0, 0);
    // A request was already pending, so the release neither adds a second one nor changes the
    // state that was asked for.
    EXPECT_EQ(p_->StaticCamRequests, 1u);
    EXPECT_EQ(p_->StaticCamState, ZVBHV_PLR_CAM_STATIC);
    reset(&p_->StateStay, ZVBHV_PLR_CAM_THIRD, 0, 0);
    p_->SetStaticCamera(nullptr, 0, 0);
    // With the third-person camera already in use there is nothing to go back to, so no request is
    // made.
    EXPECT_EQ(p_->StaticCamRequests, 0u);
    // A mask naming a state that is not current releases too.
    reset(&p_->StateStay, ZVBHV_PLR_CAM_STATIC, 0, 0);
    // A camera is passed, but the mask 0x4 stands for the ladder state while the player is
    // standing, so the call acts like one without a camera.
    p_->SetStaticCamera(cam, 0x4, 0);
    EXPECT_EQ(p_->StaticCamState, ZVBHV_PLR_CAM_THIRD);

    struct Case {
        ZVBhv_PlayerState* state;
        unsigned mask, flags;
        uint32_t ropeFlags;
        bool taken;
        int32_t camState;
    };
    // A mask of 0 accepts the standing state. Otherwise 0x4 fits the ladder, 0x8 the pipe and 0x10
    // the rope. The flag bits 0x4 and 0x10 choose the second static camera, and 0x1 does not. On
    // the rope the request is taken with rope flag 0x2 and refused with 0x1, and the ceiling rope
    // state refuses it in both rows.
    const Case cases[] = {
        {&p_->StateStay, 0, 0, 0, true, ZVBHV_PLR_CAM_STATIC},
        {&p_->StateStay, 0, 0x4, 0, true, ZVBHV_PLR_CAM_STATIC2},
        {&p_->StateLadder, 0x4, 0x10, 0, true, ZVBHV_PLR_CAM_STATIC2},
        {&p_->StatePipe, 0x8, 0x1, 0, true, ZVBHV_PLR_CAM_STATIC},
        {&p_->StateRopeAlongG, 0x10, 0, 0x1, false, 0},
        {&p_->StateRopeAlongG, 0x10, 0, 0x2, true, ZVBHV_PLR_CAM_STATIC},
        {&p_->StateRopeCeiling, 0x10, 0, 0x2, false, 0},
        {&p_->StateRopeCeiling, 0, 0, 0x1, false, 0},
    };
    for (const Case& c : cases) {
        reset(c.state, ZVBHV_PLR_CAM_THIRD, 0, 0);
        // Emptied after the reset, so that a refused request has to leave a null object behind
        // rather than the leftover camera.
        p_->StaticCam = {nullptr, 0};
        p_->StateRopeAlongG.Flags = c.ropeFlags;
        p_->SetStaticCamera(cam, c.mask, c.flags);
        EXPECT_EQ(p_->StaticCamRequests, c.taken ? 1u : 0u) << (&c - cases);
        EXPECT_EQ(p_->StaticCam.Object.get(), c.taken ? cam : nullptr) << (&c - cases);
        EXPECT_EQ(p_->StaticCamState, c.camState) << (&c - cases);
    }
}

TEST_F(PlayerExternalTest, ExclusionTakesFiveObjectsOnce) {
    auto& list = p_->MotionSolver.excludeList;
    // The slots are emptied first, because the checks rely on the first object landing in slot 0.
    for (auto& slot : list) {
        slot = nullptr;
    }
    std::vector<sQENOBJECT*> objects;
    for (int i = 0; i < 6; ++i) {
        objects.push_back(Object(int16_t(30 + i)));
    }
    p_->ExcludeCollide(objects[0]);
    p_->ExcludeCollide(objects[0]);
    // The second call with the same object must not take another slot; repeated calls would
    // otherwise use up all five.
    EXPECT_EQ(list[1].get(), nullptr);
    for (int i = 1; i < 5; ++i) {
        p_->ExcludeCollide(objects[i]);
    }
    TraceRecorder trace;
    // The sixth object finds no slot. It is traced and dropped, and the loop at the end shows that
    // the first five keep their places.
    p_->ExcludeCollide(objects[5]);
    EXPECT_EQ(trace.count("\"Not Enough exclude objects!!\""), 1);
    // The solver's word after the list holds the player's own object: a full list must not
    // take it for an object already excluded.
    ASSERT_EQ(p_->MotionSolver.playerObject.get(), p_->GetObject());
    p_->ExcludeCollide(p_->GetObject());
    EXPECT_EQ(trace.count("\"Not Enough exclude objects!!\""), 2);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list[i].get(), objects[i]);
    }
}

TEST_F(PlayerExternalTest, SmallOperationsSetTheirFlags) {
    p_->SetContextualAction(0x6, 1);
    // The second argument sets or clears the bits of the mask and leaves the others alone: 0x6
    // without 0x2 is 0x4.
    p_->SetContextualAction(0x2, 0);
    EXPECT_EQ(p_->ContextAction, 0x4u);
    p_->StatusFlags = PLR_STATUS_MOVING;
    EXPECT_EQ(p_->CanPlayHint(), 1);
    // Any see-through alpha has to raise the flag, and a return to full opacity has to clear it
    // again.
    p_->SetAlpha(0.5f);
    EXPECT_TRUE(p_->StatusFlags & PLR_STATUS_SEETHROUGH);
    p_->SetAlpha(1.0f);
    EXPECT_FALSE(p_->StatusFlags & PLR_STATUS_SEETHROUGH);
    // A plain object is passed off as a hiding place. That works because the checks compare the
    // stored address and use nothing behind it.
    auto* place = reinterpret_cast<ZVBhv_HiddingPlace*>(Object(40));
    p_->SetHiddingPlace(place);
    EXPECT_EQ(p_->StateHide.pHiddingPlace.get(), place);
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_REQ_HIDE);
    // A static call without a player argument, and yet the change has to show on p_, the
    // registered player.
    ZVBhv_Player::StopPushPull();
    EXPECT_EQ(p_->StatePushPull.Flags, ZVBHV_PLR_PUSHPULL_STOP);
}

// --- The natives --------------------------------------------------------------------------------

TEST_F(PlayerExternalTest, NativesReachTheirOperations) {
    MTH_VECTOR3 pos{5, 6, 7}, dir{0, 2, 0};
    EXPECT_EQ(bhvnPlayerReset(&pos, &dir), 1);
    EXPECT_EQ(p_->ResetPosition.z, 7.0f);
    EXPECT_EQ(p_->ResetDirection.y, 2.0f);
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_SCRIPTRESET);
    // The argument and the flag run in opposite senses: 0 for the entities sets the flag that
    // switches perception off.
    bhvnPlayerSetEntities(0);
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_NOPERCEPTION);
    bhvnPlayerSetEntities(1);
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_NOPERCEPTION);
    // The value is not a plain truth value: 2 leaves fatalities off and 3 turns them on.
    bhvnPlayerEnableFatalities(2);
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_FATALITIES);
    bhvnPlayerEnableFatalities(3);
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_FATALITIES);
    EXPECT_EQ(bhvnPlayerSetCastRTShadow(p_->GetObject(), 0), 1);
    EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_SCRIPTNOSHADOW);
    bhvnPlayerSetCastRTShadow(p_->GetObject(), 1);
    EXPECT_FALSE(p_->ControlFlags & PLR_CONTROL_SCRIPTNOSHADOW);
    // An object that is not the player's is refused with 0.
    EXPECT_EQ(bhvnPlayerSetCastRTShadow(Object(50), 1), 0);
    p_->Life.life = 40.0f;
    EXPECT_EQ(bhvnPowerUpAddLife(0.25f), 1);
    // The native takes a fraction like AddLife does: 40 and a quarter of 100 make 65.
    EXPECT_EQ(bhvnPlayerGetLife(), 65.0f);
    p_->Life.battery = 0.0f;
    EXPECT_EQ(bhvnPowerUpAddBattery(0.5f), 1);
    EXPECT_EQ(p_->Life.battery, 0.5f);
    sQENOBJECT* excluded = Object(51);
    bhvnPlayerExcludeCollide(excluded);
    EXPECT_EQ(p_->MotionSolver.excludeList[0].get(), excluded);
    bhvnPlayerStopPushPull();
    EXPECT_EQ(p_->StatePushPull.Flags, ZVBHV_PLR_PUSHPULL_STOP);
    EXPECT_EQ(bhvnPlayerIsHiddenInShadow(), 0);
    p_->ControlFlags |= PLR_CONTROL_INSHADOW;
    EXPECT_EQ(bhvnPlayerIsHiddenInShadow(), 1);
    // The direction may be null here, while the reset native refuses a null vector.
    bhvnPlayerTeleport(&pos, nullptr);
    EXPECT_EQ(p_->Position.x, 5.0f);

    // A sequence from a script: invisible, a position, a bad and a good direction, the end.
    qenGL_SetInputFocus(p_->GetObject());
    bhvnPlayerSetCustomState(1, 1);
    bhvnPlayerSetCustomPosition(&pos);
    MTH_VECTOR3 up{0, 0, 1};
    // A vertical direction is refused and pushes nothing, so the list of types below holds a
    // single 2.
    EXPECT_EQ(bhvnPlayerSetCustomDirection(&up), 0);
    EXPECT_EQ(bhvnPlayerSetCustomDirection(&dir), 1);
    bhvnPlayerSetCustomVisibility(1);
    {
        TraceRecorder trace;
        EXPECT_EQ(bhvnPlayerSetCustomDirection(nullptr), 0);
        EXPECT_EQ(bhvnPlayerReset(nullptr, &dir), 0);
        EXPECT_TRUE(trace.contains("null vector"));
        // Two refused calls leave exactly two lines, so each null vector is traced once and
        // nothing else is said.
        EXPECT_EQ(trace.lines().size(), 2u);
    }
    bhvnPlayerSetCustomState(0, 0);
    // The first 4 hides the player at the begin, then come the position, the good direction and
    // the script's own visibility. The last three, 4, 10 and 6, are pushed by the end of the
    // sequence.
    EXPECT_EQ(Types(), (std::vector<uint32_t>{4, 1, 2, 4, 4, 10, 6}));
    bhvnPlayerKill();
    EXPECT_EQ(p_->GetLife(), 0.0f);
    EXPECT_EQ(p_->LastShot.ShootType, 5u);
}

TEST_F(PlayerExternalTest, NativeIndicesMustNameDataOfTheirKind) {
    // The camera is a proper one, so a refusal can come only from the index.
    auto* cam = Attach<CutsceneCam>(Object(60), CutsceneCam::UCID);
    TraceRecorder trace;
    // Nothing loaded at these indices: refused, nothing pushed or collected.
    for (int index : {-1, 0, 5, 100000}) {
        EXPECT_EQ(bhvnPlayerCustomPlayCutScene(index, 3, cam->GetObject()), 0);
        EXPECT_EQ(bhvnPlayerAddCollectedMesh(index), 0);
        EXPECT_EQ(bhvnPlayerIsCollectedMesh(index), 0);
        EXPECT_EQ(bhvnPlayerDeleteCollected(index), 0);
    }
    EXPECT_EQ(p_->StateCustom.Count, 0);
    EXPECT_EQ(p_->GetCollectedNum(), 0);
    EXPECT_TRUE(trace.contains("another kind"));
}

// A level script calls each native with its arguments pushed in the order the scripts write
// them; two different values in each call show that no two arguments trade places.
TEST_F(PlayerExternalTest, LevelScriptsCallTheNativesWithTheirArgumentsInOrder) {
    GdbBuilder db;
    // Two kinds of data are loaded, the animation package in slot 0 and the scene in slot 1, so
    // each native below finds its own kind at its index.
    db.index({{"walk", GDB_TYPE_MBA}, {"hero", GDB_TYPE_MBR}});
    db.load("walk", gdbAnimationEntry(1)).load("hero", gdbSceneEntry());
    TestDatabase database(db, &pool_);
    ASSERT_TRUE(database.opened());
    ASSERT_EQ(qenSD_LoadData("walk", GDB_TYPE_MBA, 0), 0);
    ASSERT_EQ(qenSD_LoadData("hero", GDB_TYPE_MBR, 1), 1);
    void* const package = qenSD_GetMBAAt(0);
    void* const scene = qenSD_GetDelMorMeshAt(1);
    auto* cam = Attach<CutsceneCam>(Object(60), CutsceneCam::UCID);
    sQENOBJECT* excluded = Object(51);

    // One argument as the script pushes it: an integer or the bits of a float as a plain word, or
    // a reference to bytes in the script's data.
    struct Arg {
        enum { Int, Float, Data } kind;
        uint32_t word;
    };
    auto i = [](uint32_t v) { return Arg{Arg::Int, v}; };
    auto f = [](float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return Arg{Arg::Float, w};
    };
    ScriptAssembler a;
    const float here[3] = {5, 6, 7}, ahead[3] = {0, 2, 0};
    // The vectors have to be laid into the script's data before the program is built, since the
    // calls push a reference to them and not their values.
    const Arg position{Arg::Data, a.dataBytes(here, sizeof here)};
    const Arg direction{Arg::Data, a.dataBytes(ahead, sizeof ahead)};
    // One instruction as a flat list, its type followed by its four words, so that a whole entry
    // is compared at once.
    auto words = [&](int n) {
        const sZVBHVPLRCUSTOMINST& in = p_->StateCustom.Stack[n];
        return std::vector<uint32_t>{in.Type, in.Args[0], in.Args[1], in.Args[2], in.Args[3]};
    };
    struct Case {
        int native;
        std::vector<Arg> args;
        uint32_t kind; // 1 int, 2 float
        uint32_t answer;
        std::function<void()> check;
    };
    // The rows run in this order on one player and build on each other. 174 raises the life from
    // 40 to 65, which 206 then reads. 193 opens the sequence, 194 fills entry 0, 197 takes entries
    // 1 to 3 and 198 starts at 4. 199 has to find the mesh before 201 removes it, and the kill
    // comes last.
    const Case cases[] = {
        {173,
         {position, direction},
         1,
         1,
         [&] {
             EXPECT_EQ(p_->ResetPosition.x, 5.0f);
             EXPECT_EQ(p_->ResetDirection.y, 2.0f);
         }},
        {190, {position, direction}, 1, 1, [&] { EXPECT_EQ(p_->Position.z, 7.0f); }},
        {174, {f(0.25f)}, 1, 1, [&] { EXPECT_EQ(p_->GetLife(), 65.0f); }},
        {175, {f(0.5f)}, 1, 1, [&] { EXPECT_EQ(p_->Life.battery, 0.5f); }},
        {206, {}, 2, f(65.0f).word, [] {}},
        {185, {i(0)}, 1, 1, [&] { EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_NOPERCEPTION); }},
        {189, {i(3)}, 1, 1, [&] { EXPECT_TRUE(p_->ControlFlags & PLR_CONTROL_FATALITIES); }},
        {191,
         {i(hostAddr(excluded))},
         1,
         1,
         [&] { EXPECT_EQ(p_->MotionSolver.excludeList[0].get(), excluded); }},
        {188, {}, 1, 0, [] {}},
        // A begin that keeps the figure shown (an end would be refused: no sequence is open).
        {193,
         {i(1), i(0)},
         1,
         1,
         [&] {
             EXPECT_EQ(p_->CustomCount, 1);
             EXPECT_EQ(p_->StateCustom.Count, 0);
         }},
        {194,
         {position},
         1,
         1,
         [&] {
             EXPECT_EQ(words(0), (std::vector<uint32_t>{1, f(5).word, f(6).word, f(7).word, 0}));
         }},
        {197,
         {i(0), i(9), i(hostAddr(cam->GetObject()))},
         1,
         1,
         [&] {
             // The script passes the camera's object, but the instruction holds the address of the
             // behaviour attached to it. The last word is 1 for native 197 and 0 for 198, which is
             // how the two differ.
             EXPECT_EQ(words(1),
                       (std::vector<uint32_t>{9, 9, hostAddr(package), hostAddr(cam), 1}));
         }},
        {198,
         {i(0), i(4), i(hostAddr(cam->GetObject()))},
         1,
         1,
         [&] {
             EXPECT_EQ(words(4),
                       (std::vector<uint32_t>{9, 4, hostAddr(package), hostAddr(cam), 0}));
         }},
        {199, {i(1)}, 1, 1, [&] { EXPECT_EQ(p_->GetCollectedNum(), 1); }},
        {201, {i(1)}, 1, 1, [&] { EXPECT_EQ(p_->GetCollectedNum(), 0); }},
        {172, {}, 1, 1, [&] { EXPECT_EQ(p_->GetLife(), 0.0f); }},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        uint32_t mask = 0;
        // Each call becomes a small routine under its own label. The return value is set to 0
        // first, so a native's answer of 1 cannot be mistaken for what was there before.
        a.label("call" + std::to_string(k)).pushi(0).op(vsm::SETRET).sym(uint16_t(c.native));
        for (size_t n = 0; n < c.args.size(); ++n) {
            const Arg& arg = c.args[n];
            if (arg.kind == Arg::Data) {
                a.pushData(arg.word);
            } else {
                a.pushi(int32_t(arg.word));
            }
            // The mask has one bit for each argument, counted from the first, and the bit is set
            // for a float. A single float gives 1, and two data references give 0.
            mask |= arg.kind == Arg::Float ? 1u << n : 0u;
        }
        // The release frees four bytes for each argument and one further word, so a call with two
        // arguments releases 12.
        a.xcall(uint32_t(c.args.size()), c.kind, mask)
            .op16(vsm::RELEASE, uint16_t(4 * (c.args.size() + 1)))
            .op(vsm::RET);
    }
    // The natives take the level engine's first symbols, as they do in a level without
    // engine natives of its own.
    rig_.reset();
    rig_ = std::make_unique<ScriptRig>(a.build());
    qenVSSvc_SetLevel({rig_->engine, rig_->thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    // The symbols are registered after the level's engine is set, because they are added to that
    // engine and the script finds the natives by their number in it.
    bhvInitializeSymbols();
    ASSERT_EQ(rig_->engine->count, 250u);
    // The scene's model is in the inventory: 199 finds it, 201 takes it out.
    sQENOBJECT* collected = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 1);
    ASSERT_NE(collected, nullptr);
    qenOB_DELMORMESH_SetData(collected, static_cast<_GDB_DELMOR_SCENE*>(scene));
    ASSERT_EQ(p_->AddCollected(collected), 1);
    // These start values make the answers in the table come out: 40 and 25 give 65, and the empty
    // battery rises to 0.5.
    p_->Life.life = 40.0f;
    p_->Life.battery = 0.0f;
    qenGL_SetInputFocus(p_->GetObject());
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].native);
        // The answer comes back as a raw word, so the life of native 206 is compared by the bits
        // of 65.0 and not as a number.
        const uint32_t* answer = vseThreadCall(a.codeOffset("call" + std::to_string(k)), "", 0);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(*answer, cases[k].answer);
        cases[k].check();
    }
    // The two slots are emptied while the database they were loaded from still exists.
    qenSD_SetEntrieAt(0, nullptr);
    qenSD_SetEntrieAt(1, nullptr);
}

TEST_F(PlayerExternalTest, WithoutAPlayerNativesAnswerZeroAndTraceOnce) {
    // Only the registration is removed. The player object lives on, so p_ can still be read at the
    // end to show that nothing reached it.
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    MTH_VECTOR3 v{0, 1, 0};
    TraceRecorder trace;
    EXPECT_EQ(bhvnPlayerKill(), 0);
    EXPECT_EQ(bhvnPlayerKill(), 0);
    EXPECT_EQ(bhvnPlayerReset(&v, &v), 0);
    EXPECT_EQ(bhvnPowerUpAddLife(1.0f), 0);
    EXPECT_EQ(bhvnPlayerSetCustomDirection(&v), 0);
    EXPECT_EQ(bhvnPlayerIsCollectedMesh(0), 0);
    EXPECT_EQ(bhvnPlayerGetLife(), 0.0f);
    // Seven calls give six lines, one for each different native, because the second kill stays
    // silent.
    EXPECT_EQ(trace.count("no player"), 6);
    EXPECT_EQ(trace.count("\"Bhl::Player:Kill\""), 1);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_SCRIPTRESET, 0u);
}

} // namespace

namespace {

// --- Skeleton queries, the air vent and the map sign --------------------------------------------

TEST_F(PlayerExternalTest, NodeQueriesGoThroughTheWorldMatrix) {
    // The matrix multiplies row vectors: the first three rows say where the axes go and the last
    // one holds the translation.
    sMTHMATRIX43& world = p_->VtGetXFormPtr()->Ref;
    world = {};
    // A quarter turn about z (x -> y) and a move to (100, 0, 0).
    world.m[0][1] = 1.0f;
    world.m[1][0] = -1.0f;
    world.m[2][2] = 1.0f;
    world.m[3][0] = 100.0f;
    for (int n = 0; n < PLR_NODE_COUNT; ++n) {
        // The nodes get plain unit matrices, so whatever turn or shift comes out is due to the
        // world matrix or to the waist offset set below.
        p_->NodeMatrix[n] = {};
        p_->NodeMatrix[n].m[0][0] = p_->NodeMatrix[n].m[1][1] = p_->NodeMatrix[n].m[2][2] = 1.0f;
    }
    p_->NodeMatrix[2].m[3][0] = 2.0f; // the waist, 2 ahead on x
    sMTHMATRIX43 m;
    p_->GetNodeMatrix(2, &m);
    EXPECT_FLOAT_EQ(m.m[3][0], 100.0f);
    // The waist's 2 on x turns onto y, and the move then adds 100 on x, which gives (100, 2, 0).
    EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
    // The offset (x, y, z) is read as (y, z, x): (1, 5, 3) from the waist, whose y turns to -x.
    MTH_VECTOR3 w{3.0f, 1.0f, 5.0f};
    p_->GetWaistPos(&w);
    // The waist and the offset make (3, 5, 3) in the player's space. The turn gives (-5, 3, 3),
    // and the move by 100 gives (95, 3, 3).
    EXPECT_FLOAT_EQ(w.x, 95.0f);
    EXPECT_FLOAT_EQ(w.y, 3.0f);
    EXPECT_FLOAT_EQ(w.z, 3.0f);
    MTH_VECTOR3 at;
    p_->VtGetPosition(&at);
    MTH_VECTOR3 rel;
    // With these last two arguments the answer is relative to the player's own position, so the
    // 100 of the move drops out and (0, 2) remains.
    p_->GetNodePosition(2, &rel, 0, 1);
    EXPECT_FLOAT_EQ(rel.y, 2.0f);
    EXPECT_FLOAT_EQ(rel.x, 0.0f);
    EXPECT_EQ(p_->GetEventState(7), 0); // no scripted animation plays
}

TEST_F(PlayerExternalTest, TheViewIsTheSequencesAnimatedCameraElseTheEnginesCamera) {
    // A turn by zero, so both tracks keep their orientation and the positions alone decide the
    // view.
    const sMTHQUAT still = anmbuild::turn({0, 0, 1}, 0.0f);
    anmbuild::Clip clip;
    clip.id = 1;
    clip.frames = 2;
    // The camera is one track and the point it looks at another, found by their element names. In
    // the clip's space they stand at (5, 10, 15) and (0, 10, 0).
    clip.tracks = {
        {qenOB_DELMORMESH_NameToElementID("CutsceneCam01"), {}, {still, still}, {{5, 10, 15}}},
        {qenOB_DELMORMESH_NameToElementID("CutsceneCam01.Target"), {0, 10, 0}, {still, still}}};
    LoadedAnimPackage package(anmbuild::clipPackage({clip}), &pool_);
    ASSERT_NE(package.get(), nullptr);
    DELMORANM_CONTEXT context{};
    context.pAnim = package.get()->AnimSet.pAnims.get();
    DELMORANM_SOURCE source{};
    source.pContext = &context;
    DELMORANM_SYSTEM system{};
    system.pCurrent = &source;
    // The custom stack reaches the clip through the system, its current source and that source's
    // context, so all three have to be filled in before the view is asked for.
    p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_CUSTOM).Reset(&system);
    // Moving the player by 100 on x shifts both points of the animated camera: 5 becomes 105 and 0
    // becomes 100.
    p_->VtGetXFormPtr()->Ref.m[3][0] = 100.0f;

    sQENOBJECT* camera = Object(70, {0, 0, 0}, QEN_OBJECT_CAMERA);
    auto* view = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData.get());
    view->From = {1, 2, 3};
    view->At = {4, 5, 6};
    view->Roll = 0.7f;
    sQENOBJECT* before = qenGL_SetCurrentCamera(camera);

    struct Case {
        ZVBhv_PlayerState* state;
        MTH_VECTOR3 from, at;
        float roll;
    };
    // The animated camera is placed by the player's object; it looks straight up: no roll.
    const Case cases[] = {
        {&p_->StateCustom, {105, 10, 15}, {100, 10, 0}, 0.0f},
        {&p_->StateStay, {1, 2, 3}, {4, 5, 6}, 0.7f},
    };
    for (const Case& k : cases) {
        p_->pCurrentState = k.state;
        MTH_VECTOR3 f{}, a{};
        // No camera here has this roll, so reading it afterwards would mean that the value was not
        // written.
        float roll = 99.0f;
        p_->GetCameraFromAtRoll(&f, &a, &roll);
        EXPECT_NEAR(f.x, k.from.x, 1e-3f) << (&k - cases);
        EXPECT_NEAR(f.y, k.from.y, 1e-3f) << (&k - cases);
        EXPECT_NEAR(f.z, k.from.z, 1e-3f) << (&k - cases);
        EXPECT_NEAR(a.x, k.at.x, 1e-3f) << (&k - cases);
        EXPECT_NEAR(a.y, k.at.y, 1e-3f) << (&k - cases);
        EXPECT_NEAR(a.z, k.at.z, 1e-3f) << (&k - cases);
        EXPECT_FLOAT_EQ(roll, k.roll) << (&k - cases);
    }
    // Without an engine camera there is nothing to read.
    qenGL_SetCurrentCamera(nullptr);
    MTH_VECTOR3 f{7, 7, 7}, a{8, 8, 8};
    float roll = 99.0f;
    p_->GetCameraFromAtRoll(&f, &a, &roll);
    EXPECT_EQ(f.x, 7.0f);
    EXPECT_EQ(a.z, 8.0f);
    EXPECT_EQ(roll, 99.0f);
    qenGL_SetCurrentCamera(before);
    // The system, source and context are locals of this test, so the stack must let go of them
    // before they disappear.
    p_->Anim.Stack(ZVBHV_PLR_ANM_STACK_CUSTOM).Reset(nullptr);
}

TEST_F(PlayerExternalTest, AMessageDarkensTheScreenBetweenTheFirstWindowAndTheOthers) {
    FakeGfxContext gfx;
    const uint32_t plain = ZVBhv_GameManager::FX[3];
    // The low byte of the entry is the texture number in the expected drawing call: 0x1207 gives
    // 7.
    ZVBhv_GameManager::FX[3] = 0x1207;
    // Each window's after-draw notes how many drawing calls came before it.
    struct Seen {
        const FakeGfxContext* gfx;
        std::vector<size_t> windows;
    } seen{&gfx, {}};
    // The recorder is replaced by one that can see the drawing context, which is what allows the
    // windows and the drawing calls to be put in order. The former one is kept to be installed
    // again.
    const PLR_PENDING_RECORDER recorder = plrPendingInstall(
        [](void* user, const char* call, int) {
            auto* s = static_cast<Seen*>(user);
            if (std::string(call) == "ShowObject.OnAfterDraw") {
                s->windows.push_back(s->gfx->calls().size());
            }
            return 0.0f;
        },
        &seen);
    // The shading takes four calls: the colour, the immediate mode switched on, one rectangle over
    // the full 640 by 480, and the mode switched off again.
    const std::vector<std::string> shade = {
        fakeCall("Set2DColor", 0xE0u), fakeCall("SetImmediateSprite", 1),
        fakeCall("Draw2DTextRectReg", 7, 0, 0, 0, 640, 480, static_cast<signed char>(0), 0.0f),
        fakeCall("SetImmediateSprite", 0)};
    // The window counts 0, 4 and 4 mean that the first window is handled before the shade and the
    // two others after its four calls. In the other two modes nothing is drawn, so all the counts
    // are 0.
    struct Case {
        int mode;
        std::vector<std::string> calls;
        std::vector<size_t> windows;
    } cases[] = {
        {SCREENFILTER_MODE_LETTERBOXHUD, shade, {0, 4, 4}},
        {SCREENFILTER_MODE_LETTERBOX, {}, {0, 0, 0}},
        {SCREENFILTER_MODE_NORMAL, {}, {0, 0, 0}},
    };
    for (const Case& k : cases) {
        ZVBhv_GameManager::ScreenFilter.Mode = int8_t(k.mode);
        gfx.clear();
        seen.windows.clear();
        EXPECT_EQ(p_->OnAfterDraw(), 1);
        EXPECT_EQ(gfx.calls(), k.calls) << k.mode;
        EXPECT_EQ(seen.windows, k.windows) << k.mode;
    }
    ZVBhv_GameManager::ScreenFilter.Mode = SCREENFILTER_MODE_NORMAL;
    ZVBhv_GameManager::FX[3] = plain;
    // The observer held a pointer to a local of this test, so the fixture's recorder takes its
    // place again.
    plrPendingInstall(recorder, &rec_);
}

TEST_F(PlayerExternalTest, AirVentsAskTheCeilingThenTheHandForTheLowType) {
    sQENOBJECT* vent = Object(70, {0, 0, 20}); // the hand must be below 32
    plrPendingSetLinks(nullptr, nullptr, vent);
    // The height is measured from the player's position: 20 and 10 put the limit at 30, so a
    // ceiling at 30 counts as a vent and one at 30.5 does not.
    p_->GetSettings().SetFloat(PLRSET_AIRVENT_HEIGHT, 10.0f);
    p_->Position = {0, 0, 20};
    p_->VtGetXFormPtr()->Ref.m[3][2] = 20.0f;
    for (int n = 0; n < PLR_NODE_COUNT; ++n) {
        p_->NodeMatrix[n] = {};
    }
    struct Case {
        float ceiling;
        int type;
        float hand;
        int in;
    };
    // The third and fourth rows have a ceiling that is too high, and type 3 then lets the hand
    // decide: 31.9 is inside and 32 is already out.
    for (const Case c : {Case{30, 0, 0, 1}, Case{30.5f, 0, 0, 0}, Case{30.5f, 3, 31.9f, 1},
                         Case{30.5f, 3, 32.0f, 0}}) {
        p_->MotionSolver.ceiling.point.z = c.ceiling;
        rec_.Answer("AirVent.GetType", float(c.type));
        // The node matrix is in the player's space and the object adds 20 on z, so a hand at 31.9
        // in the world is stored as 11.9.
        p_->NodeMatrix[4].m[3][2] = c.hand - 20.0f;
        EXPECT_EQ(p_->IsInAirvent(nullptr), c.in) << c.ceiling << " " << c.hand;
    }
}

TEST_F(PlayerExternalTest, TheMapSignNeedsItsColourEntry) {
    // Rows of six words; the player's sign takes the first colour of row 12.
    uint32_t colours[13 * 6] = {};
    // Row 12 begins at word 12 times 6, which is 72.
    colours[72] = 0x102030AB;
    ZVBhv_GameManager::DrawMapColor = colours;
    // The size counts rows, so 12 ends at row 11 and the sign's row lies just outside; nothing may
    // be drawn then. With 13 the row exists.
    ZVBhv_GameManager::DrawMapSize = 12;
    p_->Position = {4, 5, 6};
    p_->VtGetXFormPtr()->Ref.m[1][0] = 0.5f;
    ZVLevelMap map;
    // With a scale of one and no shift, the player's 4 and 5 arrive unchanged as the place of the
    // sign.
    map.Matrix.m[0][0] = map.Matrix.m[1][1] = 1.0f;
    map.Alpha = 255;
    FakeGfxContext gfx;
    p_->DrawInMap(&map, 0, 0);
    EXPECT_TRUE(gfx.calls().empty());
    ZVBhv_GameManager::DrawMapSize = 13;
    p_->DrawInMap(&map, 0, 0);
    EXPECT_EQ(gfx.callsTo("Set2DColor"),
              std::vector<std::string>{fakeCall("Set2DColor", 0x102030ABu)});
    const auto icons = gfx.callsTo("Draw2DTextRectReg");
    ASSERT_EQ(icons.size(), 1u);
    const std::string at =
        fakeCall("Draw2DTextRectReg", int(ZVBhv_GameManager::GetFXWord(10) & 0xFF), 45, 4, 5);
    // The expected text is built from the first arguments alone, so its closing character is left
    // out and the rest is compared as a prefix; the real call goes on with further arguments.
    EXPECT_EQ(icons[0].compare(0, at.size() - 1, at, 0, at.size() - 1), 0) << icons[0];
    // The table is a local array, so the static pointer to it is cleared before the test returns.
    ZVBhv_GameManager::DrawMapColor = nullptr;
    ZVBhv_GameManager::DrawMapSize = 0;
}

} // namespace
