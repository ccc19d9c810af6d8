// The player's continue point and its two saved records: what a check point records, the
// bytes the save broadcast writes at their fixed offsets, what a load gives the respawn
// (made safe when the card's bytes are not), and the script's reset.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "PlayerFixture.h"
#include "support/StateRecorder.h"
#include "support/TraceRecorder.h"

namespace {

// Copies through memcpy because a byte offset into a uint8_t buffer gives no promise of alignment
// for T. The caller picks T, and its size decides how many bytes are read, so a wrong type
// silently takes in part of the neighbouring field.
template <class T> T Get(const void* record, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}
template <class T> void Put(void* record, size_t offset, T v) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}

// Offsets of the saved format.
constexpr size_t kLife = 0, kBattery = 4, kWeaponTypes = 8, kDeviceTypes = 52, kAmmo = 96,
                 kRefills = 118, kObjectiveCount = 140, kObjectiveDone = 142, kPadding = 162,
                 kObjectiveIds = 164, kCurrentWeapon = 204, kCurrentDevice = 208, kGroupSize = 212;
// The level record is two vectors of 12 bytes, then 64 ids of 4 bytes: 24 + 64 * 4 = 280, where
// the count sits, and its 4 bytes end the record at 284. Change one offset and those after it must
// move too.
constexpr size_t kPosition = 0, kDirection = 12, kScannedIds = 24, kScannedCount = 280,
                 kLevelSize = 284;

// NaN answers false to every ordered comparison, so a range check written as "too low or too high"
// would let it through. That makes it a value of its own to try beside infinity.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gear() gives the player a known kit and the script known answers. The tests then read the
// results either through the raw byte views, which pin the saved layout, or through the record's
// named fields, which show what a load made of the card's bytes.
class PlayerRecordsTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        p_ = Player();
        // The scanner is a global shared by the tests, so recordings left in it would be counted
        // into the next test's ScannedCount.
        Device_RetinalScanner.ResetRecords();
        rec_.log.clear();
    }
    void TearDown() override {
        Device_RetinalScanner.ResetRecords();
        // The recorder's log is static and outlives the fixture. Left filled, it would break a
        // test that expects it to be empty.
        StateRecorderBhv::log.clear();
        PlayerTest::TearDown();
    }
    // Three weapons, two devices, two objectives (the second done), two of three scanned
    // slots filled; life 42.5 and battery 0.75.
    void Gear() {
        p_->Life.life = 42.5f;
        p_->Life.battery = 0.75f;
        ZVBhv_PlayerGear& g = p_->Gear;
        g.WeaponCount = 3;
        const int types[3] = {2, 5, 7}, ammo[3] = {10, 20, 30};
        for (int i = 0; i < 3; ++i) {
            g.Weapons[i].Type = types[i];
            g.Weapons[i].Ammo = ammo[i];
        }
        g.DeviceCount = 2;
        g.Devices[0].Type = 3;
        g.Devices[0].Refills = 4;
        g.Devices[1].Type = 6;
        g.Devices[1].Refills = 1;
        // The objectives come from the script, not from the gear. Both have bit 0x1 set and the
        // first one also has the active bit. The first is saved as 0 and the second as 1, so it is
        // the missing active bit that makes an objective done.
        rec_.Answer("Objectives.Count", 2.0f);
        rec_.Answer("Objectives.TextId", 0, 256.0f);
        rec_.Answer("Objectives.TextId", 1, 512.0f);
        rec_.Answer("Objectives.Flags", 0, float(PLR_OBJECTIVE_ACTIVE | 0x1));
        rec_.Answer("Objectives.Flags", 1, 1.0f);
        // Type 5 sits in slot 1 of the weapons, and the device type below in slot 1 of the
        // devices. Type and slot differ on purpose: the record must hold 5 and 6, not 1 and 1.
        WeaponInHand(p_, 5);
        // The battery pack's type in use.
        g.DeviceState = ZVBHV_PLR_GEAR_DS_USE;
        g.CurrentDeviceType = 6;
        scannedA_ = Object(1);
        scannedB_ = Object(1);
        // The middle recording's object is destroyed since: its slot answers none.
        sQENOBJECT* gone = Object(1);
        Device_RetinalScanner.AddRecord(scannedA_);
        Device_RetinalScanner.AddRecord(gone);
        Device_RetinalScanner.AddRecord(scannedB_);
        // Destroyed only after all three were recorded, so the hole lies between two live
        // recordings. The save has to close the gap and write scannedA_ and scannedB_ side by side
        // with a count of 2.
        qenOB_Destroy(gone);
    }
    // These views look at the player's live records, not at the buffers of ZVBhv_IO. A struct
    // whose fields shift therefore fails here even before anything is saved.
    const uint8_t* Group() const { return reinterpret_cast<const uint8_t*>(&p_->GroupRecord); }
    const uint8_t* Level() const { return reinterpret_cast<const uint8_t*>(&p_->LevelRecord); }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    sQENOBJECT* scannedA_ = nullptr;
    sQENOBJECT* scannedB_ = nullptr;
};

// Fills the record with a pattern first, so that three outcomes can be told apart at each offset:
// a value written, an empty slot written as such, and bytes left alone.
TEST_F(PlayerRecordsTest, TheContinueDataFillsEveryFieldAtItsOffset) {
    Gear();
    // Slots past the carried counts hold what they held before: none of it is saved.
    p_->Gear.Weapons[3].Type = 9;
    p_->Gear.Weapons[3].Ammo = 44;
    p_->Gear.Devices[2].Type = 4;
    p_->Gear.Devices[2].Refills = 3;
    // What must be overwritten, and the reserved device entries that must not.
    std::memset(&p_->GroupRecord, 0x55, sizeof p_->GroupRecord);
    const MTH_VECTOR3 at{1, 2, 3}, dir{0, 1, 0};
    p_->SetContinueData(&at, &dir);

    const uint8_t* g = Group();
    EXPECT_EQ(Get<float>(g, kLife), 42.5f);
    EXPECT_EQ(Get<float>(g, kBattery), 0.75f);
    // An empty slot is written as type -1 with no ammo. Slot 3 still holds type 9 with 44 rounds
    // in the gear, so reading -1 and 0 there shows that WeaponCount bounds the copy.
    const int32_t weapons[11] = {2, 5, 7, -1, -1, -1, -1, -1, -1, -1, -1};
    const uint16_t ammo[11] = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(Get<int32_t>(g, kWeaponTypes + 4 * i), weapons[i]) << i;
        EXPECT_EQ(Get<uint16_t>(g, kAmmo + 2 * i), ammo[i]) << i;
    }
    const int32_t devices[7] = {3, 6, -1, -1, -1, -1, -1};
    const uint16_t refills[7] = {4, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Get<int32_t>(g, kDeviceTypes + 4 * i), devices[i]) << i;
        EXPECT_EQ(Get<uint16_t>(g, kRefills + 2 * i), refills[i]) << i;
    }
    // The format has room for eleven devices but the game fills seven. Entries 7 to 10 keep the
    // pattern: 0x55 four times over in a type, twice in a refill count.
    for (int i = 7; i < 11; ++i) {
        EXPECT_EQ(Get<uint32_t>(g, kDeviceTypes + 4 * i), 0x55555555u) << i;
        EXPECT_EQ(Get<uint16_t>(g, kRefills + 2 * i), 0x5555u) << i;
    }
    EXPECT_EQ(Get<uint16_t>(g, kObjectiveCount), 2u);
    EXPECT_EQ(Get<uint16_t>(g, kObjectiveDone), 0u);
    EXPECT_EQ(Get<uint16_t>(g, kObjectiveDone + 2), 1u);
    EXPECT_EQ(Get<uint32_t>(g, kObjectiveIds), 256u);
    EXPECT_EQ(Get<uint32_t>(g, kObjectiveIds + 4), 512u);
    EXPECT_EQ(Get<uint16_t>(g, kPadding), 0x5555u);
    EXPECT_EQ(Get<int32_t>(g, kCurrentWeapon), 5);
    EXPECT_EQ(Get<int32_t>(g, kCurrentDevice), 6);

    const uint8_t* l = Level();
    EXPECT_EQ(Get<float>(l, kPosition + 8), 3.0f);
    EXPECT_EQ(Get<float>(l, kDirection + 4), 1.0f);
    // Three recordings were made and one object is gone, so the count is 2 and scannedB_ moves up
    // to the second id, at offset 24 + 4.
    EXPECT_EQ(Get<uint32_t>(l, kScannedCount), 2u);
    EXPECT_EQ(Get<uint32_t>(l, kScannedIds), scannedA_->UID);
    EXPECT_EQ(Get<uint32_t>(l, kScannedIds + 4), scannedB_->UID);

    // A null direction keeps the stored one; without objectives their arrays stay.
    rec_.Answer("Objectives.Count", 0.0f);
    const MTH_VECTOR3 next{7, 8, 9};
    // The ids and done marks of the earlier objectives stay behind a count of 0, so whoever reads
    // the record has to go by the count and not by the arrays.
    p_->SetContinueData(&next, nullptr);
    EXPECT_EQ(Get<float>(l, kPosition), 7.0f);
    EXPECT_EQ(Get<float>(l, kDirection + 4), 1.0f);
    EXPECT_EQ(Get<uint16_t>(g, kObjectiveCount), 0u);
    EXPECT_EQ(Get<uint32_t>(g, kObjectiveIds + 4), 512u);
    EXPECT_EQ(Get<uint16_t>(g, kObjectiveDone + 2), 1u);
}

TEST_F(PlayerRecordsTest, OnlyTheRingsSixtyFourSlotsAreRecorded) {
    sQENOBJECT* scanned = Object(1);
    // The same object is recorded each time, so it doesn't matter which 64 of the 100 recordings
    // the ring kept: slot 63 must name it in any case. The null position and direction that follow
    // don't stop the scans from being recorded.
    for (int i = 0; i < 100; ++i) {
        Device_RetinalScanner.AddRecord(scanned);
    }
    p_->SetContinueData(nullptr, nullptr);
    EXPECT_EQ(p_->LevelRecord.ScannedCount, 64u);
    EXPECT_EQ(p_->LevelRecord.ScannedIds[63], scanned->UID);
}

// Runs the check point twice: without an object it must change nothing, with one it must fill the
// records, update the profile and send the three saves in order.
TEST_F(PlayerRecordsTest, ACheckPointRecordsAndBroadcastsPlayerGroupLevelInOrder) {
    sQENOBJECT* o = Object(1);
    auto* watcher = Attach<StateRecorderBhv>(o, StateRecorderBhv::UCID);
    watcher->name = "w";
    ZVBHV_GM_PLAYERDATA& profile = ZVBhv_GameManager::PlayerData;
    profile.SavedGroupID = profile.SavedLevelID = 0;
    profile.Flags = ZVBHV_GM_PLAYER_FRESH | ZVBHV_GM_PLAYER_VIBRATION;
    ZVBhv_GameManager::GroupID = 3;
    ZVBhv_GameManager::LevelID = 12;

    // A null check point still answers 1, so the return value doesn't tell whether anything was
    // saved. The empty log, the group id of 0 and the fresh flag still set do.
    EXPECT_EQ(p_->OnCheckPointCleared(nullptr), 1);
    EXPECT_TRUE(StateRecorderBhv::log.empty());
    EXPECT_EQ(profile.SavedGroupID, 0);
    EXPECT_EQ(profile.Flags & ZVBHV_GM_PLAYER_FRESH, ZVBHV_GM_PLAYER_FRESH);

    Gear();
    // A quarter turn: the first axis points along +y and the second along -x. The direction
    // recorded further down is (0, 1, 0), which is the first axis; taking the second one would
    // give x = -1.
    sMTHMATRIX43 facing{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};
    sQENOBJECT* cp = Object(1, {5, 6, 7});
    cp->pVTable->GetXFormPtr(cp)->Ref = facing;
    // Assigning the whole matrix above also zeroed its fourth row, the translation, so the place
    // of the check point has to be written again.
    cp->pVTable->GetXFormPtr(cp)->Ref.m[3][0] = 5;
    cp->pVTable->GetXFormPtr(cp)->Ref.m[3][1] = 6;
    cp->pVTable->GetXFormPtr(cp)->Ref.m[3][2] = 7;
    EXPECT_EQ(p_->OnCheckPointCleared(cp), 1);
    EXPECT_EQ(StateRecorderBhv::log,
              (std::vector<std::string>{"w: save player", "w: save group", "w: save level"}));
    EXPECT_EQ(profile.SavedGroupID, 3);
    EXPECT_EQ(profile.SavedLevelID, 12);
    // The check point clears the fresh flag and leaves the other bits, here vibration, as they
    // were.
    EXPECT_EQ(profile.Flags, uint32_t(ZVBHV_GM_PLAYER_VIBRATION));
    EXPECT_EQ(p_->LevelRecord.Position.y, 6.0f);
    EXPECT_EQ(p_->LevelRecord.Direction.x, 0.0f);
    EXPECT_EQ(p_->LevelRecord.Direction.y, 1.0f);
    EXPECT_EQ(p_->LevelRecord.Direction.z, 0.0f);
    // The saved parts hold the player's records as they are.
    EXPECT_EQ(std::memcmp(ZVBhv_IO::GetGroupStateBuffer(), Group(), kGroupSize), 0);
    EXPECT_EQ(std::memcmp(ZVBhv_IO::GetLevelStateBuffer(), Level(), kLevelSize), 0);
}

// Uses the largest values a load accepts: ten objectives, weapon type 10 and 64 scans. The trace
// must stay empty, so a bound that is one too strict shows up here.
TEST_F(PlayerRecordsTest, LoadedRecordsRespawnTheirPlayerEvenDeadOnes) {
    uint8_t* group = ZVBhv_IO::GetGroupStateBuffer();
    std::memset(group, 0, kGroupSize);
    Put<float>(group, kLife, 0.0f);
    Put<float>(group, kBattery, 0.5f);
    for (int i = 0; i < 11; ++i) {
        // Slots 0 and 1 become types 4 and 5, the rest -1. The 17 rounds go to kAmmo + 2, which is
        // the second slot since ammo takes two bytes.
        Put<int32_t>(group, kWeaponTypes + 4 * i, i < 2 ? 4 + i : -1);
    }
    Put<uint16_t>(group, kAmmo + 2, 17);
    Put<uint16_t>(group, kObjectiveCount, 10);
    Put<uint32_t>(group, kObjectiveIds + 36, 99);
    Put<int32_t>(group, kCurrentWeapon, 10);
    Put<int32_t>(group, kCurrentDevice, -1);
    // Starting from another state makes the switch to the reset state visible. The same is done
    // again before the level is loaded.
    p_->SetState(&p_->StateStay, 0);
    TraceRecorder trace;
    IoExLoadGroupState();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateReset);
    // A life of 0 comes back as 0.05, so a player saved dead is alive after the respawn. This
    // counts as an ordinary value and leaves no trace line.
    EXPECT_EQ(p_->GroupRecord.Life, 0.05f);
    EXPECT_EQ(p_->GroupRecord.Battery, 0.5f);
    EXPECT_EQ(p_->GroupRecord.WeaponTypes[1], 5);
    EXPECT_EQ(p_->GroupRecord.WeaponAmmo[1], 17u);
    EXPECT_EQ(p_->GroupRecord.ObjectiveCount, 10u);
    EXPECT_EQ(p_->GroupRecord.ObjectiveIds[9], 99u);
    EXPECT_EQ(p_->GroupRecord.CurrentWeapon, 10);
    EXPECT_TRUE(trace.lines().empty());

    uint8_t* level = ZVBhv_IO::GetLevelStateBuffer();
    std::memset(level, 0, kLevelSize);
    Put<float>(level, kPosition, 4.0f);
    Put<float>(level, kDirection + 8, -1.0f);
    // The last slot: 63 * 4 = 252.
    Put<uint32_t>(level, kScannedIds + 252, 77);
    Put<uint32_t>(level, kScannedCount, 64);
    p_->SetState(&p_->StateStay, 0);
    IoExLoadLevelState();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateReset);
    EXPECT_EQ(p_->LevelRecord.Position.x, 4.0f);
    EXPECT_EQ(p_->LevelRecord.Direction.z, -1.0f);
    EXPECT_EQ(p_->LevelRecord.ScannedIds[63], 77u);
    EXPECT_EQ(p_->LevelRecord.ScannedCount, 64u);
    // The reset state is forced again even while current.
    p_->StateReset.Shut();
    IoExLoadLevelState();
    // The previous state can be the reset state only if it was entered again from itself, which
    // tells a forced switch from one skipped as already current.
    EXPECT_EQ(p_->GetPreviousState(), &p_->StateReset);
}

TEST_F(PlayerRecordsTest, UnsoundCardBytesLoadAsSoundValuesWithTraces) {
    // Sound values to fall back on. The level loaded below has bad numbers in both vectors, and
    // these are what must remain.
    p_->LevelRecord.Position = {1, 2, 3};
    p_->LevelRecord.Direction = {0, 1, 0};
    uint8_t* group = ZVBhv_IO::GetGroupStateBuffer();
    std::memset(group, 0, kGroupSize);
    Put<float>(group, kLife, kNaN);
    Put<float>(group, kBattery, std::numeric_limits<float>::infinity());
    // Tries the weapon range from both sides: 40 and -2 lie outside and become -1, 10 is the
    // highest type and stays. The 9 rounds of the refused type must go with it, or an empty slot
    // would carry ammo.
    Put<int32_t>(group, kWeaponTypes, 40);
    Put<uint16_t>(group, kAmmo, 9);
    Put<int32_t>(group, kWeaponTypes + 4, -2);
    Put<int32_t>(group, kWeaponTypes + 8, 10);
    Put<uint16_t>(group, kAmmo + 4, 5);
    // One past the end, as the seven devices are types 0 to 6. The next slot holds 6, which must
    // be kept.
    Put<int32_t>(group, kDeviceTypes, 7);
    Put<uint16_t>(group, kRefills, 3);
    Put<int32_t>(group, kDeviceTypes + 4, 6);
    Put<uint16_t>(group, kObjectiveCount, 11);
    Put<int32_t>(group, kCurrentWeapon, 11);
    Put<int32_t>(group, kCurrentDevice, -5);
    TraceRecorder trace;
    IoExLoadGroupState();
    const ZVBHV_PLR_GROUPRECORD& g = p_->GroupRecord;
    // NaN ends at the same 0.05 as a dead player's 0, while an infinite battery falls to 0.
    EXPECT_EQ(g.Life, 0.05f);
    EXPECT_EQ(g.Battery, 0.0f);
    EXPECT_EQ(g.WeaponTypes[0], -1);
    EXPECT_EQ(g.WeaponAmmo[0], 0u);
    EXPECT_EQ(g.WeaponTypes[1], -1);
    EXPECT_EQ(g.WeaponTypes[2], 10);
    EXPECT_EQ(g.WeaponAmmo[2], 5u);
    EXPECT_EQ(g.DeviceTypes[0], -1);
    EXPECT_EQ(g.DeviceRefills[0], 0u);
    EXPECT_EQ(g.DeviceTypes[1], 6);
    // A count too high is cut to the ten entries the arrays have, not dropped to 0.
    EXPECT_EQ(g.ObjectiveCount, 10u);
    EXPECT_EQ(g.CurrentWeapon, -1);
    EXPECT_EQ(g.CurrentDevice, -1);
    // Life, battery, the two weapon slots (one line), the device, objectives, current weapon
    // and current device.
    EXPECT_EQ(trace.lines().size(), 7u);

    uint8_t* level = ZVBhv_IO::GetLevelStateBuffer();
    std::memset(level, 0, kLevelSize);
    Put<float>(level, kPosition + 4, kNaN);
    Put<float>(level, kDirection, std::numeric_limits<float>::infinity());
    Put<uint32_t>(level, kScannedCount, 65);
    trace.clear();
    IoExLoadLevelState();
    // Only y was NaN and the saved z was 0, yet z is still 3: one bad component makes the load
    // refuse the whole vector. The direction is treated alike.
    EXPECT_EQ(p_->LevelRecord.Position.z, 3.0f);
    EXPECT_EQ(p_->LevelRecord.Direction.y, 1.0f);
    EXPECT_EQ(p_->LevelRecord.ScannedCount, 64u);
    EXPECT_EQ(trace.lines().size(), 3u);

    // A read refused outside a broadcast keeps the records; the respawn still runs.
    p_->SetState(&p_->StateStay, 0);
    // Called directly instead of through the load broadcast. Weapon type 10 in slot 2 is still
    // there from the load before.
    p_->OnLoadGroupState();
    EXPECT_EQ(p_->GroupRecord.WeaponTypes[2], 10);
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateReset);
}

TEST_F(PlayerRecordsTest, SavedRecordsComeBackAsTheyWentAndTheirPaddingIsZero) {
    Gear();
    const MTH_VECTOR3 at{1, 2, 3}, dir{1, 0, 0};
    p_->SetContinueData(&at, &dir);
    // Copies by value, taken before the save. The live records are wiped further down, so the
    // final comparison can hold only if the load brought the bytes back.
    const ZVBHV_PLR_GROUPRECORD group = p_->GroupRecord;
    const ZVBHV_PLR_LEVELRECORD level = p_->LevelRecord;
    IoExSaveGroupState();
    IoExSaveLevelState();
    EXPECT_EQ(Get<uint16_t>(ZVBhv_IO::GetGroupStateBuffer(), kPadding), 0u);
    // Entry 10 of the device types, 40 / 4, one of the four the game doesn't fill. In the saved
    // buffer it reads 0.
    EXPECT_EQ(Get<uint32_t>(ZVBhv_IO::GetGroupStateBuffer(), kDeviceTypes + 40), 0u);
    p_->GroupRecord = {};
    p_->LevelRecord = {};
    IoExLoadGroupState();
    IoExLoadLevelState();
    EXPECT_EQ(std::memcmp(&p_->GroupRecord, &group, kGroupSize), 0);
    EXPECT_EQ(std::memcmp(&p_->LevelRecord, &level, kLevelSize), 0);
}

TEST_F(PlayerRecordsTest, AScriptResetMovesThePlayerAndPutsTheWeaponAway) {
    p_->SetState(&p_->StateStayC, 0);
    rec_.log.clear();
    // Without the script's request the call must do nothing, and the empty log shows it.
    p_->ManageReset();
    EXPECT_TRUE(rec_.log.empty());

    p_->Gear.WeaponState = 1; // drawn
    p_->Gear.DeviceState = ZVBHV_PLR_GEAR_DS_USE;
    p_->Gear.CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE;
    // The config bit is set along with the request to show that the reset clears its own bit and
    // gives the other back as it found it. The last part of the test runs the reset with that bit
    // clear.
    p_->ControlFlags |= PLR_CONTROL_SCRIPTRESET | PLR_CONTROL_CONFIG0;
    p_->ResetPosition = {5, -2, 0};
    p_->ResetDirection = {0, 1, 0};
    p_->ManageReset();
    EXPECT_EQ(p_->GetCurrentState(), &p_->StateStay);
    EXPECT_EQ(p_->Gear.WeaponState, 0); // put away at once
    EXPECT_EQ(p_->Gear.DeviceState, ZVBHV_PLR_GEAR_DS_NONE);
    HudSeen();
    EXPECT_EQ(rec_.log.back(), "HUDEx.Show");
    EXPECT_EQ(p_->Position.x, 5.0f);
    EXPECT_EQ(p_->Position.y, -2.0f);
    EXPECT_EQ(p_->ControlFlags & (PLR_CONTROL_SCRIPTRESET | PLR_CONTROL_CONFIG0),
              uint32_t(PLR_CONTROL_CONFIG0));
    // Without 0x10 before, none after.
    p_->ControlFlags = PLR_CONTROL_SCRIPTRESET;
    p_->ManageReset();
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_CONFIG0, 0u);
}

} // namespace
