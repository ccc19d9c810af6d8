// The player's class record and lifetime: the registries of states and conditions, the level
// start and end, the settings block and its script hooks, the level-start reset and the small
// members.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/ScriptVM/Vse.h"
#include "Host/Console/HostConsole.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "PlayerFixture.h"
#include "support/TraceRecorder.h"

namespace {

using P = ZVBhv_Player;

// Checks the class record first, then a player that has been attached but not started, so the
// values seen are those from before any registration.
TEST_F(PlayerTest, ClassRecordSitsAtItsIndexAndALevelObjectGetsThePlayer) {
    ASSERT_EQ(ZVClassIDList[BHVCLASS_Player], &ZVBhv_Player::UCID);
    EXPECT_EQ(ZVBhv_Player::UCID.pParent.get(), &ZVBhv_Basic::UCID);
    EXPECT_EQ(ZVBhv_Player::UCID.TypeMask, 0x100u);
    EXPECT_STREQ(ZVBhv_Player::UCID.pName.get(), "ZVBhv_Player");
    const uint8_t id[16] = {0xf8, 0xa8, 0x19, 0xfa, 0x8e, 0xac, 0xad, 0x4a,
                            0xa1, 0x8b, 0xbc, 0xf8, 0x06, 0xe5, 0x07, 0x55};
    EXPECT_EQ(std::memcmp(ZVBhv_Player::UCID.ClassId, id, 16), 0);

    PlayerScript s;
    Load(s);
    // The third argument false leaves out the level start. That is why there are no states here,
    // while the plain Player() of the next test has 60.
    ZVBhv_Player* p = Player({0, 0, 0}, nullptr, false);
    ASSERT_NE(p, nullptr);
    // The id stays -1 until InitData sets it to 0.
    EXPECT_EQ(p->PlayerID, -1);
    EXPECT_EQ(p->SpeedBand, -1);
    EXPECT_EQ(p->GetStateCount(), 0);
    EXPECT_EQ(p->GetCurrentState(), nullptr);
}

// Ids 0..59 as the script knows them, written from the registration list.
using StateMember = ZVBhv_PlayerState* (*)(P*);
// Each State member has its own type, and a pointer to such a member would not convert to one
// common type. A lambda without captures does: it upcasts the address and decays to the plain
// function pointer StateMember.
#define S(n) [](P* p) -> ZVBhv_PlayerState* { return &p->State##n; }
// The position in the table is the id, so the order matters: Stay is the 15th entry and has id 14,
// Fusion is the last with id 59. With too few entries the array would still compile, but the
// missing ones would be null pointers that the loop then calls.
const StateMember kStateIds[60] = {
    S(Init),       S(Climb),          S(CloseUp),    S(Ladder),         S(Clamber),
    S(LookAt),     S(PlayHint),       S(Pipe),       S(Reset),          S(Custom),
    S(CustomAnim), S(Fatality),       S(Repulse),    S(FatalityCombos), S(Stay),
    S(StayFloor),  S(AlongS),         S(StopF),      S(StopWallF),      S(StayC),
    S(RollF),      S(RollB),          S(RopeAlongG), S(RopeCeiling),    S(DieFall),
    S(DieShot),    S(DieAlongShot),   S(DieShotC),   S(Shot),           S(ShotC),
    S(Search),     S(PlayMessage),    S(MoveClimbF), S(MoveF),          S(MoveRollF),
    S(MoveCF),     S(MoveCB),         S(MoveCR),     S(MoveCL),         S(MoveB),
    S(MoveR),      S(MoveL),          S(ReceptionF), S(ReceptionR),     S(ReceptionL),
    S(ReceptionB), S(ReceptionS),     S(FallF),      S(PushPull),       S(FallR),
    S(FallL),      S(FallB),          S(FallS),      S(PunchKick),      S(MoveTurn),
    S(Interact),   S(FirstPersonGun), S(GrabBody),   S(Hide),           S(Fusion),
};
#undef S
using CondMember = ZVBhv_PlayerCondition* (*)(P*);
#define C(n) [](P* p) -> ZVBhv_PlayerCondition* { return &p->Cond##n; }
// Here the position is the place in the registration order. A condition inserted into the player's
// list moves every later one, so it has to go in at the same place here.
const CondMember kConditionOrder[47] = {
    C(IsCollidingWithDangerousSurface),
    C(PlayHint),
    C(OnGround),
    C(RopePossible),
    C(RopeAlongPossible),
    C(PreviousState),
    C(NextState),
    C(CurrentState),
    C(CeilingEnablesJump),
    C(VolumeEnabled),
    C(ArmTouched),
    C(ShootTouched),
    C(ShootPressed),
    C(EquipWeaponTouched),
    C(ActionDeviceTouched),
    C(MessageTouched),
    C(MessagePressed),
    C(ActionItemTouched),
    C(ActionItemPressed),
    C(CrouchPressed),
    C(ViewPressed),
    C(IsDead),
    C(IsInFirstPerson),
    C(GotoLadderUp),
    C(GotoLookAt),
    C(PushPullPossible),
    C(GotoLadderDown),
    C(GotoPipeUp),
    C(GotoPipeDown),
    C(FatalityPossible),
    C(InventoryPressed),
    C(ResetPressed),
    C(GodModeTouched),
    C(ContinuePressed),
    C(CheckVolume),
    C(CheckVolumeHeight),
    C(MovePressed),
    C(MoveForwardPressed),
    C(MoveBackwardPressed),
    C(MoveLeftPressed),
    C(MoveRightPressed),
    C(StrafeLeftPressed),
    C(StrafeRightPressed),
    C(ClimbMoveForwardPressed),
    C(ClimbMoveBackwardPressed),
    C(ClimbMoveLeftPressed),
    C(ClimbMoveRightPressed),
};
#undef C

TEST_F(PlayerTest, StartRegistersTheStatesByScriptIdAndTheConditionsInTheirOrder) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* p = Player();
    // An ASSERT, because the loop below reads every id up to 59 and would only repeat the same
    // failure for each.
    ASSERT_EQ(p->GetStateCount(), 60);
    for (int id = 0; id < 60; ++id) {
        SCOPED_TRACE(id);
        ZVBhv_PlayerState* st = kStateIds[id](p);
        EXPECT_EQ(p->GetState(id), st);
        // Registration also has to bind each state: it must point back to the player and share the
        // player's object.
        EXPECT_EQ(st->GetPlayer(), p);
        EXPECT_EQ(st->GetObject(), p->GetObject());
    }
    // An id one past the last answers null instead of reading beyond the list.
    EXPECT_EQ(p->GetState(60), nullptr);
    ASSERT_EQ(p->GetConditionCount(), 47);
    for (int i = 0; i < 47; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p->GetCondition(i), kConditionOrder[i](p));
        EXPECT_EQ(p->GetCondition(i)->GetPlayer(), p);
    }
    // A state bound to the player reaches its animation and sounds.
    RecordingState bound(rec_, "Bound");
    bound.SetPlayer(p);
    EXPECT_EQ(bound.Anim(), &p->Anim);
    EXPECT_EQ(bound.Sound(), &p->Sound);
    // Unbinding must take the animation away as well, so that the getter answers null and does not
    // reach through a missing player.
    bound.SetPlayer(nullptr);
    EXPECT_EQ(bound.Anim(), nullptr);

    // The level starts in the Init state, the player's object holds the input focus.
    EXPECT_EQ(p->GetCurrentState(), &p->StateInit);
    // The start itself takes the input focus and enters the player in slot 0; the level end has to
    // give back the slot and the count.
    EXPECT_EQ(qenGL_GetInputFocus(), p->GetObject());
    EXPECT_EQ(ZVBhv_Player::pZVPlayers[0].get(), p);
    EXPECT_EQ(ZVBhv_Player::nPlayers, 1u);

    // A level started again registers afresh.
    Start(p->GetObject());
    // The lists are emptied before they are filled. If the second start merely appended, the
    // counts would be 120 and 94.
    EXPECT_EQ(p->GetStateCount(), 60);
    EXPECT_EQ(p->GetConditionCount(), 47);
}

// Puts the rope spawner's "not built yet" trace in the recorder's log, where it falls among
// the other calls.
class RopeSpawnLog {
public:
    explicit RopeSpawnLog(PlayerRecorder& rec) : rec_(rec) {
        zvbuPendingSpawnReset();
        // The call hands back the old sink and writes its user pointer to previousUser_. The null
        // initializer of that member has run before this body, so it cannot overwrite the value
        // stored here.
        previous_ = hostConsoleSetSink(&Sink, this, &previousUser_);
    }
    // Sink and user pointer go back as a pair. The object must therefore end before the recorder
    // does and before any sink that was set earlier is taken down.
    ~RopeSpawnLog() { hostConsoleSetSink(previous_, previousUser_); }
    // The console holds the address of this object, and a copy's destructor would restore the old
    // sink while the original still expects to be installed.
    RopeSpawnLog(const RopeSpawnLog&) = delete;
    RopeSpawnLog& operator=(const RopeSpawnLog&) = delete;

private:
    // Static, since the console takes a plain function; the object comes back through the user
    // pointer.
    static void Sink(const char* line, void* user) {
        for (const char* spawner : {"zvbuSpawnDynamicBodySegment", "zvbuSpawnEntity"}) {
            // The quotes are part of the search, so a longer function name that merely contains
            // one of these names does not match.
            if (std::string(line).find("\"" + std::string(spawner) + "\"") != std::string::npos) {
                static_cast<RopeSpawnLog*>(user)->rec_.Log(spawner);
            }
        }
    }
    PlayerRecorder& rec_;
    HostConsoleSink previous_;
    void* previousUser_ = nullptr;
};

// Compares whole call logs, so an extra, missing or swapped call fails just as a wrong one does.
// The state checks between the two logs are then taken up again after the level end, which must
// undo the registrations.
TEST_F(PlayerTest, LevelStartAndEndCallTheComponentsInOrder) {
    PlayerScript s;
    // Set before Load, like the other switches of the script in these tests. Values changed
    // through SetData come after it, since they live in the loaded script.
    s.exclude = true;
    Load(s);
    // Has to stand before Player(), because the level start runs inside that call and the
    // spawner's trace would otherwise miss the log.
    RopeSpawnLog rope(rec_);
    ZVBhv_Player* p = Player();
    const std::vector<std::string> start = {
        "Inventory.Create", "HUDEx.Life.Set(1.0000)", "HUDEx.Battery.Set(1.0000)",
        "HUDEx.Life.Open", "HUDEx.Battery.Open", "HUDEx.Alert.Open", "HUDEx.Map.Open",
        "HUDEx.Weapons.Open", "HUDEx.Devices.Open", "ShowObject.Create", "ShowObject.Create",
        "ShowObject.Create", "zvbuSpawnDynamicBodySegment",
        // the continue point at the start
        "Objectives.Count"};
    EXPECT_EQ(rec_.log, start);
    EXPECT_EQ(Device_RetinalScanner.RecordCount(), 0u);
    EXPECT_EQ(p->Gear.DynObjCount, 5u); // the held meshes come first
    // The box stands, and the solver moves it.
    EXPECT_EQ(p->Volume.player.get(), p);
    EXPECT_EQ(p->Volume.type, ZVBHV_PLR_VOLUME_STAND);
    // The height is read from the settings block, so the block has to be filled before the box is
    // set up.
    EXPECT_EQ(p->Volume.height, p->GetSettings().Float(PLRSET_VOLUME_STAND + 1));
    EXPECT_EQ(p->MotionSolver.volume.get(), &p->Volume);
    EXPECT_EQ(p->MotionSolver.playerObject.get(), p->GetObject());
    // The solver needs the box, the object and this flag together.
    EXPECT_NE(p->MotionSolver.flags & ZVBHV_PLR_SOLVER_ENABLED, 0u);
    // An ASSERT, since entry 0 of the list means something only when the list holds one.
    ASSERT_EQ(ZVBhv_GameManager::nAfterDraw, 1u);
    EXPECT_EQ(ZVBhv_GameManager::AfterDraw[0], p->GetObject());
    EXPECT_EQ(Data(s.excludeCalls), 1u);
    // Compared with the mask itself, so both low bits must be set; a plain truth test would pass
    // with one.
    EXPECT_EQ(p->Camera.Flags & 0x3u, 0x3u);
    EXPECT_TRUE(p->GetObject()->pBehaviour->Flags & BHV_SLOT_MANAGEDBOUND);
    EXPECT_EQ(ZVBehaviour::pFirstDrawInMapBhv, p);

    // Drops the start calls so that the log compared below holds the level end alone.
    rec_.log.clear();
    qenEV_Send(p->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    const std::vector<std::string> end = {
        "Inventory.Destroy",   "ShowObject.Destroy",  "ShowObject.Destroy", "ShowObject.Destroy",
        "HUDEx.Life.Close",    "HUDEx.Battery.Close", "HUDEx.Alert.Close",  "HUDEx.Map.Close",
        "HUDEx.Weapons.Close", "HUDEx.Devices.Close"};
    HudSeen(); // no call of the player's follows the closes
    EXPECT_EQ(rec_.log, end);
    // From here on, everything global that named this player must be gone, or the next frame or
    // level would follow a pointer to a player that has ended.
    EXPECT_EQ(ZVBhv_GameManager::nAfterDraw, 0u);
    EXPECT_EQ(ZVBhv_Player::pZVPlayers[0].get(), nullptr);
    EXPECT_EQ(ZVBhv_Player::nPlayers, 0u);
    EXPECT_EQ(ZVBehaviour::pFirstDrawInMapBhv, nullptr);
}

TEST_F(PlayerTest, ASecondPlayerIsRefusedAndDoesNothing) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* first = Player();
    // Created after the first player, so the one trace counted below comes from the second.
    TraceRecorder trace;
    rec_.log.clear();
    ZVBhv_Player* second = Player({5, 0, 0});
    EXPECT_EQ(trace.count("second player"), 1);
    EXPECT_EQ(ZVBhv_Player::pZVPlayers[0].get(), first);
    EXPECT_EQ(ZVBhv_Player::nPlayers, 1u);
    // The behaviour is still attached and the pointer valid; only the start was refused, so
    // nothing was registered.
    EXPECT_EQ(second->GetStateCount(), 0);
    Update(second->GetObject(), 1.0f / 60);
    // The level end of the refused player must neither close the first player's components nor
    // empty slot 0, which it never held.
    qenEV_Send(second->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(ZVBhv_Player::pZVPlayers[0].get(), first);
    // Destroyed without its level end, the first stops being the level's player.
    qenOB_Destroy(first->GetObject());
    EXPECT_EQ(ZVBhv_Player::pZVPlayers[0].get(), nullptr);
    EXPECT_EQ(ZVBhv_Player::nPlayers, 0u);
}

// A refused second player was never bound to the level: a script's activation would give it
// the input focus, a save would take its records and a load make its reset state current.
TEST_F(PlayerTest, ARefusedSecondPlayerAnswersNoEventOfTheLevel) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* first = Player();
    ZVBhv_Player* second = Player({5, 0, 0});
    ASSERT_EQ(ZVBhv_Player::pZVPlayers[0].get(), first);
    // Kept for comparison: the focus belongs to the first player and must be the same after the
    // events below.
    sQENOBJECT* focus = qenGL_GetInputFocus();
    // Both orders are covered, an activation after a deactivation and the reverse, so no leftover
    // of one event can let the next one through.
    for (QEN_EVENT e : {QEN_EVENT_DEACTIVATE, QEN_EVENT_ACTIVATE, QEN_EVENT_DEACTIVATE}) {
        EXPECT_EQ(qenEV_Send(second->GetObject(), e, nullptr, 0, 0), 0);
    }
    EXPECT_EQ(second->CustomCount, 0);
    EXPECT_EQ(second->StatusFlags & PLR_STATUS_CUSTOMREQUEST, 0u);
    EXPECT_EQ(qenGL_GetInputFocus(), focus);

    // Only the playing player's records go into a save.
    first->LevelRecord.Position = {1, 2, 3};
    second->LevelRecord.Position = {7, 8, 9};
    uint8_t* level = ZVBhv_IO::GetLevelStateBuffer();
    constexpr size_t kRecord = sizeof(ZVBHV_PLR_LEVELRECORD);
    // The filler covers two records. If the second player saved too, it would either spoil the
    // first record or overwrite the 0xEE bytes behind it, and one of the two checks below would
    // fail.
    std::memset(level, 0xEE, 2 * kRecord);
    IoExSaveLevelState();
    EXPECT_EQ(std::memcmp(level, &first->LevelRecord, kRecord), 0);
    EXPECT_TRUE(
        std::all_of(level + kRecord, level + 2 * kRecord, [](uint8_t b) { return b == 0xEE; }));
    // A load reaches the playing player only.
    IoExLoadLevelState();
    IoExLoadGroupState();
    // Loading puts the player into the reset state.
    EXPECT_EQ(first->GetCurrentState(), &first->StateReset);
    EXPECT_EQ(second->GetCurrentState(), nullptr);
    // Still the value set above, so the load did not write into the refused player's record.
    EXPECT_EQ(second->LevelRecord.Position.x, 7.0f);
}

// --- Settings block ------------------------------------------------------------------------

TEST_F(PlayerTest, WithoutTheSettingExportThePresetsStayAndTheErrorIsTracedOnce) {
    PlayerScript s;
    // Leaves the script without its setting function, so the start has nobody to ask and only the
    // presets fill the block.
    s.setSetting = false;
    Load(s);
    TraceRecorder trace;
    ZVBhv_Player* p = Player();
    EXPECT_EQ(trace.count("\"You forgot to add Player.vse to the script list!!\""), 1);
    EXPECT_EQ(p->GetSetSettingFunc(), 0u);
    // The script's own call counter confirms that it was not entered.
    EXPECT_EQ(Data(s.count), 0u);

    const ZVBHV_PLR_SETTINGS& b = p->GetSettings();
    // The bits of the float -1.0. The block is compared as raw words because it mixes floats,
    // integers and unset marks.
    const uint32_t minus1f = 0xbf800000u;
    for (int i = 0; i < ZVBHV_PLR_SETTINGS_WORDS; ++i) {
        uint32_t want = ZVBHV_PLR_SETTING_UNSET;
        // Words outside all these ranges, such as 77 or 1104 to 1187, keep the unset mark.
        if (i <= 76 || (i >= 246 && i <= 1103) || i == 1188 || i == 1189 ||
            (i >= 1267 && i <= 1290)) {
            want = 0;
        } else if (i >= 78 && i <= 95) {
            want = minus1f;
        } else if (i >= 96 && i <= 245) {
            // Without animations every takedown box is the default one.
            static const float kBox[6] = {-100, -100, 0, 100, 100, 20};
            // Words 96 to 245 are 15 groups of ten. Word 102 gives w = 6 and so kBox[5] = 20, word
            // 103 gives w = 7 and so all bits set, and word 106 starts the next group with an
            // unset word.
            const int w = (i - 96) % 10;
            want = w == 0 ? ZVBHV_PLR_SETTING_UNSET : w <= 6 ? Bits(kBox[w - 1]) : 0xffffffffu;
        }
        // Stops at the first wrong word, since one shifted range would otherwise report hundreds.
        ASSERT_EQ(b.Word(i), want) << "word " << i;
    }
}

TEST_F(PlayerTest, StartAsksEventsZeroToTwoAndAStateOverlaysTheBaseOnce) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* p = Player();
    // The log holds one 4-byte entry for each call, so offsets 0, 4 and 8 are the three events of
    // the start.
    ASSERT_EQ(Data(s.count), 3u);
    EXPECT_EQ(Data(s.log), 0u);
    EXPECT_EQ(Data(s.log + 4), 1u);
    EXPECT_EQ(Data(s.log + 8), 2u);
    const uint32_t base = p->GetSettings().Word(PlayerScript::kCountWord);
    // The script raises this word by one at each call. Three start events leave it at the unset
    // mark plus 3, which makes it a measure of how many overlays the block carries.
    EXPECT_EQ(base, ZVBHV_PLR_SETTING_UNSET + 3);

    RecordingState st(rec_, "S");
    st.SetPlayer(p);
    st.settingsEvent = ZVBHV_PLR_SETTING_STAY;
    p->SetState(&st, 1);
    // Entering the same state again must not add a second overlay.
    p->SetState(&st, 1);
    // Offset 16 is the fifth entry, so the script has been asked again after the three start
    // events. The word is nevertheless only one above the base, because an overlay is laid on the
    // base block and not on the previous overlay.
    EXPECT_EQ(Data(s.log + 16), uint32_t(ZVBHV_PLR_SETTING_STAY));
    EXPECT_EQ(p->GetSettings().Word(PlayerScript::kCountWord), base + 1);
    p->SetState(&p->StateInit, 0);
    // Going to a state without such an event brings the base values back unchanged.
    EXPECT_EQ(p->GetSettings().Word(PlayerScript::kCountWord), base);
}

TEST_F(PlayerTest, APackageWordIsHandedOnOnlyWhenTheLevelHoldsThatPackage) {
    PlayerScript s;
    Load(s);
    // Set after Load, when the script's data exists, and before Player(), whose start asks for the
    // settings and reads the word.
    SetData(s.package, 0x01234560);
    TraceRecorder trace;
    Player();
    EXPECT_EQ(trace.count("names no animation package"), 1);
}

// --- Event relay ---------------------------------------------------------------------------

TEST_F(PlayerTest, TheScriptSeesEveryEventFirstAndAZeroAnswerConsumesIt) {
    PlayerScript s;
    s.onEvent = true;
    Load(s);
    ZVBhv_Player* p = Player();
    sQENOBJECT* o = p->GetObject();
    rec_.log.clear();
    SetData(s.answer, 0);
    // The answer 0 is handed back to the sender and the player's own update does not run, hence
    // the empty log. The frame time travels as the bits of a float in the high parameter, and the
    // script must see both parameters unchanged.
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, Bits(1.0f / 60), 7), 0);
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(Data(s.lastEvent), uint32_t(QEN_EVENT_UPDATE));
    EXPECT_EQ(Data(s.lastHi), Bits(1.0f / 60));
    EXPECT_EQ(Data(s.lastLo), 7u);

    SetData(s.answer, 5);
    // Any other answer lets the player handle the event and is still what the sender gets: 5 here.
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, Bits(1.0f / 60), 0), 5);
    EXPECT_FALSE(rec_.log.empty());

    // A call that does not run (no script thread) consumes nothing and asks nothing.
    rec_.log.clear();
    TraceRecorder trace;
    // Takes the current script thread away and keeps it, so that calls into the script cannot run.
    sVSETHREAD* thread = vseThreadSwitch(nullptr);
    // The script's answer is still set to 5, so the 1 shows that it was not called and that the
    // event took the player's normal path.
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, Bits(1.0f / 60), 0), 1);
    EXPECT_FALSE(rec_.log.empty());
    EXPECT_EQ(p->ThreadCall(ZVBHV_PLR_SETTING_STAY), 0);
    // Put back before the test ends, so that whatever runs afterwards has its script thread again.
    vseThreadSwitch(thread);
}

// --- Level-start reset ---------------------------------------------------------------------

TEST_F(PlayerTest, InitDataResetsTheFlagsAndTakesTheFacingFromTheMatrix) {
    PlayerScript s;
    Load(s);
    struct Case {
        float m00, m01, m10, m11;
        float facing;
    };
    // a = acos(m00), 2pi - a when m01 < 0, then a + pi wrapped.
    const Case cases[] = {
        {1, 0, 0, 1, 3.14159265f},          // identity
        {0, 1, -1, 0, 3 * 3.14159265f / 2}, // a quarter turn about z
        {0, -1, 1, 0, 3.14159265f / 2},     // a quarter turn the other way
        {-1, 0, 0, -1, 6.28318531f},        // a half turn: exactly 2pi is not wrapped
        {2, 0, 0, 2, 3.14159265f},          // scaled by 2: m00 taken as 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m00);
        sMTHMATRIX43 m{};
        m.m[0][0] = c.m00;
        m.m[0][1] = c.m01;
        m.m[1][0] = c.m10;
        m.m[1][1] = c.m11;
        m.m[2][2] = 1;
        // Not started, so the values checked below come from the direct InitData call and not from
        // a level start.
        ZVBhv_Player* p = Player({1, 2, 3}, &m, false);
        // All bits set beforehand show which ones the reset clears; the second call further down
        // starts from 0 and shows which ones it sets.
        p->ControlFlags = 0xffffffffu;
        p->InputFlags = 0xffffffffu;
        p->Settings.SetFloat(PLRSET_HIDE_DELAY, 4.5f);
        // What the reset clears, left over from a level played before.
        p->CloseUpRequest = p->ContextAction = p->StaticCamRequests = 1;
        p->CustomCount = p->PlayMessageStep = 1;
        p->ThrowFields[0] = p->ThrowFields[1] = 1;
        p->HitDelay = p->TickAccumulator = p->VelUnit = p->Tilt = p->TiltTarget = 1.0f;
        p->VisualAngle = p->VisualAngleTarget = p->YawOffset = p->YawOffsetTarget = 1.0f;
        p->Velocity = {1, 1, 1};
        p->pHint = p;
        std::memset(&p->LastShot, 0xff, sizeof p->LastShot);
        ZVBhv_Condition::sFlags = 0xffffffffu;
        p->InitData();
        // Only the device bits are cleared in these flags, which are static and so shared by all
        // conditions.
        EXPECT_EQ(ZVBhv_Condition::sFlags, ~uint32_t(ZVBHV_COND_DEVICE_BITS));
        const uint32_t words[] = {p->CloseUpRequest,
                                  p->ContextAction,
                                  p->StaticCamRequests,
                                  uint32_t(p->CustomCount),
                                  uint32_t(p->PlayMessageStep),
                                  p->ThrowFields[0],
                                  p->ThrowFields[1]};
        for (uint32_t w : words) {
            EXPECT_EQ(w, 0u);
        }
        const float floats[] = {
            p->HitDelay,        p->TickAccumulator, p->VelUnit,           p->Tilt,
            p->TiltTarget,      p->VisualAngle,     p->VisualAngleTarget, p->YawOffset,
            p->YawOffsetTarget, p->Velocity.x,      p->Velocity.y,        p->Velocity.z};
        for (float f : floats) {
            EXPECT_EQ(f, 0.0f);
        }
        EXPECT_EQ(p->pHint.get(), nullptr);
        const auto* shot = reinterpret_cast<const uint8_t*>(&p->LastShot);
        // Counts the zero bytes and wants as many as the record has, so no byte of the 0xff fill
        // may survive.
        EXPECT_EQ(std::count(shot, shot + sizeof p->LastShot, 0), long(sizeof p->LastShot));
        // Checked on its own so that a NaN from an unlimited acos is named as such.
        EXPECT_TRUE(std::isfinite(p->XYAngle));
        EXPECT_NEAR(p->XYAngle, c.facing, 1e-5);
        EXPECT_EQ(p->StatusFlags, 0x11u);
        EXPECT_EQ(p->ControlFlags, 0x2000600u);
        // Only the low six bits are cleared; the others keep what they had.
        EXPECT_EQ(p->InputFlags, 0xffffffc0u);
        EXPECT_EQ(p->PlayerID, 0);
        // The countdown starts from the hide delay in the settings, so these have to be in place
        // before InitData runs.
        EXPECT_FLOAT_EQ(p->HideCountdown, 4.5f);
        EXPECT_FLOAT_EQ(p->Temperature, 1.0f);
        EXPECT_FLOAT_EQ(p->VisualPosition.y, 2.0f);
        p->ControlFlags = 0;
        p->InitData();
        // From all ones the result was 0x2000600, from zero it is 0x2000400. So 0x2000400 is
        // always set, 0x200 keeps its earlier value and every other bit is cleared.
        EXPECT_EQ(p->ControlFlags, 0x2000400u);
        // Takes this case's player off its object before the next case makes a new one.
        qenBH_Detach(p->GetObject());
    }
}

// --- Small members -------------------------------------------------------------------------

TEST_F(PlayerTest, PowerUpNeedsAreReportedOnceEach) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* p = Player();
    p->Life.lifeMax = 100.0f;
    // Exactly a tenth of the maximum already counts as low.
    p->Life.life = 10.0f;
    p->Gear.WeaponCount = 3;
    p->Gear.Weapons[0] = {};
    p->Gear.Weapons[0].Type = 2;
    // This weapon still has ammunition and must not appear in the answers, while 0 and -1 below
    // both count as empty.
    p->Gear.Weapons[0].Ammo = 5;
    p->Gear.Weapons[1].Type = 7;
    p->Gear.Weapons[1].Ammo = 0;
    p->Gear.Weapons[2].Type = 10;
    p->Gear.Weapons[2].Ammo = -1;
    p->Gear.DeviceCount = 2;
    p->Gear.Devices[0].Type = 5; // not a power-up type: marked, search goes on
    p->Gear.Devices[0].Refills = 0;
    p->Gear.Devices[1].Type = 4;
    p->Gear.Devices[1].Refills = 0;
    // Each call reports one need and marks it: life gives 8, weapon type 7 gives 57, type 10 gives
    // 30, device type 4 gives 54. When nothing is left, -1 ends the round and clears the marks, so
    // the next call starts over with 8.
    const int want[] = {8, 57, 30, 54, -1, 8, 57};
    for (int w : want) {
        EXPECT_EQ(p->GetNeededPowerUp(), w);
    }
    p->Life.life = 10.5f;
    p->Gear.WeaponCount = 0;
    p->Gear.DeviceCount = 0;
    EXPECT_EQ(p->GetNeededPowerUp(), -1);
}

TEST_F(PlayerTest, PowerUpIdsFollowTheWeaponAndDeviceTypes) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* p = Player();
    // Full life, as low life would be reported ahead of the weapons and devices.
    p->Life.lifeMax = p->Life.life = 100.0f;
    const int weapons[11] = {36, 37, 38, 39, 35, 33, 31, 57, 34, 32, 30};
    for (int type = 0; type < 11; ++type) {
        p->Gear.WeaponCount = 1;
        // A cleared slot has no ammunition and no mark, so the weapon is needed at once.
        p->Gear.Weapons[0] = {};
        p->Gear.Weapons[0].Type = type;
        p->Gear.DeviceCount = 0;
        EXPECT_EQ(p->GetNeededPowerUp(), weapons[type]) << "weapon " << type;
        // The second call confirms that the need was marked, and its -1 clears the marks before
        // the next type is tried.
        EXPECT_EQ(p->GetNeededPowerUp(), -1);
    }
    // A slot of no power-up type is passed over.
    p->Gear.WeaponCount = 2;
    p->Gear.Weapons[0] = {};
    p->Gear.Weapons[0].Type = -1;
    p->Gear.Weapons[1] = {};
    p->Gear.Weapons[1].Type = 3;
    EXPECT_EQ(p->GetNeededPowerUp(), 39);
    EXPECT_EQ(p->GetNeededPowerUp(), -1);
    // Device ids run straight on from 50, so type 4 gives 54; the weapon count is 0 to keep
    // weapons out of the search.
    for (int type = 0; type < 5; ++type) {
        p->Gear.WeaponCount = 0;
        p->Gear.DeviceCount = 1;
        p->Gear.Devices[0] = {};
        p->Gear.Devices[0].Type = type;
        EXPECT_EQ(p->GetNeededPowerUp(), 50 + type) << "device " << type;
        EXPECT_EQ(p->GetNeededPowerUp(), -1);
    }
}

TEST_F(PlayerTest, PostStartCapsTheCombosLevelAsUnsigned) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* p = Player();
    // Level 0xffffffff would be -1 in a signed comparison and slip under the cap of 4; as unsigned
    // it is cut to 4. A negative cap such as -2 counts as 0.
    struct Case {
        uint32_t level;
        float cap;
        uint32_t want;
    } cases[] = {{5, 3.0f, 3}, {2, 3.0f, 2}, {3, 3.0f, 3}, {0xffffffffu, 4.0f, 4}, {1, -2.0f, 0}};
    for (const Case& c : cases) {
        p->Target.CombosLevel = c.level;
        ZVBhv_GameManager::DifficultySetting[8] = c.cap;
        // The cap is applied by this event and not by the start, so it can be sent again for each
        // case with a new level and cap.
        qenEV_Send(p->GetObject(), QEN_EVENT_POSTSTARTGAME, nullptr, 0, 0);
        EXPECT_EQ(p->Target.CombosLevel, c.want);
    }
}

TEST_F(PlayerTest, SmallMembers) {
    PlayerScript s;
    Load(s);
    ZVBhv_Player* p = Player();
    sQENOBJECT* o = p->GetObject();
    // Both flags are set to the opposite of what the event must leave, so each check needs a real
    // change.
    o->Flags |= 0x20;
    o->pBehaviour->Flags &= ~BHV_SLOT_MOVEABLE;
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_AFTERLOAD, nullptr, 0, 0), 1);
    EXPECT_EQ(o->Flags & 0x20u, 0u);
    EXPECT_TRUE(o->pBehaviour->Flags & BHV_SLOT_MOVEABLE);

    // One common bit is enough: 0x1803 also holds 0x2, which is not a group of the player, and
    // still matches. A mask of 0 shares no bit and never does.
    for (unsigned g : {0x1u, 0x800u, 0x1000u, 0x1803u}) {
        EXPECT_TRUE(p->IsInGroup(g)) << g;
    }
    for (unsigned g : {0x0u, 0x2u, 0x400u, 0x2000u}) {
        EXPECT_FALSE(p->IsInGroup(g)) << g;
    }
    p->SetReset();
    p->SetContinue();
    // Both requests are checked after both calls, so the second must not wipe out the bit of the
    // first.
    EXPECT_EQ(p->StatusFlags & 0x60000000u, 0x60000000u);
    p->SetPlayerID(1);
    EXPECT_EQ(p->GetPlayerID(), 1);
    p->SetMouthOpen(0.25f);
    EXPECT_FLOAT_EQ(p->GetMouthOpen(), 0.25f);

    // 20 needs three full turns taken off, about 1.15 remaining, so a single subtraction would not
    // do. A negative angle gets a turn added, and one already in range stays as it is.
    const float angles[][2] = {{7.0f, 7.0f - 6.28318531f},
                               {-1.0f, 6.28318531f - 1.0f},
                               {20.0f, 20.0f - 3 * 6.28318531f},
                               {1.0f, 1.0f}};
    for (const auto& a : angles) {
        EXPECT_NEAR(ZVBhv_Player::WrapAngle(a[0]), a[1], 1e-5) << a[0];
    }
}

} // namespace
