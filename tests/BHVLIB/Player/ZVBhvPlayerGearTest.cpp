// The player's gear: the sorted slots and their records, the HUD selections, the weapon and
// device button logic with the packs, the mode requests, the per-tick dispatch, the pick-ups
// told when an item runs out, the power-up table and the gear's script natives.

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNativesPlayer.h"
#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gdb/Gdb.h"
#include "PlayerFixture.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

namespace {

// One record for each sound type. The records' addresses serve as identities: SetUp stores them in
// the player's settings and Cues compares the played pointer with them, so their contents do not
// matter here.
sGDBSND gSounds[PLR_SND_COUNT];

// A pick-up that keeps the ids it is told, in order, in one log shared by all.
class RecordingPickUp : public ZVBhv_PowerUp {
public:
    // The log is borrowed, not owned, so it has to outlive the pick-up. The tests declare the
    // vector before the pick-ups for that reason.
    RecordingPickUp(std::vector<std::string>* log, char name) : log_(log), name_(name) {}
    // Records the call as name plus id, so pick-up a told 15 leaves "a15". Because several
    // pick-ups write to one log, the entries show the order across pick-ups as well as within one.
    int Respawn(int id) override {
        log_->push_back(std::string(1, name_) + std::to_string(id));
        return 1;
    }

private:
    std::vector<std::string>* log_;
    char name_;
};

constexpr uint32_t kWanted = ZVBHV_PLR_GEAR_WEAPONREQUEST;
constexpr uint32_t kDevice = ZVBHV_PLR_GEAR_DEVICEREQUEST;

// Fixture with a loaded player, uniform gear rows and recorded sound, trace and call output. The
// gear tables, cheats and pick-up count are static state shared by the whole process, so whatever
// a test changes in them is put back in TearDown.
class PlayerGearTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Both tables are saved before anything below writes to them. Moving the row loop above
        // these copies would make TearDown restore the test values.
        std::memcpy(savedRows_, ZVBhv_GameManager::GearSettings, sizeof savedRows_);
        std::memcpy(savedDifficulty_, ZVBhv_GameManager::DifficultySetting,
                    sizeof savedDifficulty_);
        // Every row: maximum 60, clip 12, pick-up amount 24.
        for (ZVBHV_GM_GEARSETTINGS& row : ZVBhv_GameManager::GearSettings) {
            // Clears the whole row first, so words the tests do not set are zero and cannot leak
            // in from an earlier level.
            row = {};
            row.Words[0] = 60;
            row.Words[1] = 12;
            row.Words[2] = 24;
        }
        ZVBhv_GameManager::Cheats = 0;
        // The pick-up list holds plain pointers. With a count of zero, an item running out during
        // a test that installs no pick-ups calls nobody.
        ZVBhv_PowerUp::nPowerUp = 0;
        Load(script_);
        // The player is fetched only after the script has been loaded, and the gear pointer and
        // sound settings below depend on it.
        p_ = Player();
        g_ = &p_->Gear;
        for (int t = 0; t < PLR_SND_COUNT; ++t) {
            // Gives each sound setting its own address, which lets Cues tell one cue from another.
            p_->Settings.SetWord(PLRSET_SOUNDS + t, hostAddr(&gSounds[t]));
        }
        Untouch();
        // Cleared last, so that calls made while the player was loading are not counted by a test.
        rec_.log.clear();
    }
    void TearDown() override {
        std::memcpy(ZVBhv_GameManager::GearSettings, savedRows_, sizeof savedRows_);
        std::memcpy(ZVBhv_GameManager::DifficultySetting, savedDifficulty_,
                    sizeof savedDifficulty_);
        ZVBhv_GameManager::Cheats = 0;
        ZVBhv_PowerUp::nPowerUp = 0;
        bhvGlobalFlags &= ~uint32_t(BHV_GFLAG_TESTINGMODE);
        // The base teardown comes last, after the static tables have been restored, mirroring
        // SetUp where the base runs first.
        PlayerTest::TearDown();
    }

    // The four button conditions, answered for this tick.
    void Touch(bool shoot, bool equip, bool device) {
        // Writes an explicit true or false into a condition, so the button logic reads the test's
        // answer. The logic may consume a touch, which is why tests running several checks set the
        // conditions again before each one.
        auto set = [](ZVBhv_Condition& c, bool on) {
            c.Set(on ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
        };
        set(p_->CondShootTouched, shoot);
        set(p_->CondEquipWeaponTouched, equip);
        set(p_->CondActionDeviceTouched, device);
    }
    void Untouch() { Touch(false, false, false); }

    // Reads just the carried slots, in slot order. Comparing the result with a list therefore
    // checks count, sorting and absence of gaps in one step.
    std::vector<int> WeaponTypes() const {
        std::vector<int> out;
        for (int i = 0; i < g_->WeaponCount; ++i) {
            out.push_back(g_->Weapons[i].Type);
        }
        return out;
    }
    std::vector<int> DeviceTypes() const {
        std::vector<int> out;
        for (int i = 0; i < g_->DeviceCount; ++i) {
            out.push_back(g_->Devices[i].Type);
        }
        return out;
    }
    // Counts plays since the start of the test, not since the last call. A test with many rows has
    // to take the difference, as the device button test does for the health cue.
    int Cues(int type) const {
        return int(
            std::count_if(aud_.cakePlays.begin(), aud_.cakePlays.end(),
                          [&](const AUD_CAKE_SOUND& b) { return b.sound == &gSounds[type]; }));
    }
    // Matches the whole logged text, so a call logged with extra text would not be counted.
    int Calls(const std::string& call) const {
        return int(std::count(rec_.log.begin(), rec_.log.end(), call));
    }

    PlayerScript script_;
    RecordingAudContext aud_;
    // Both pointers are borrowed from the loaded player. The gear is a member of the player, so
    // neither may be used after the base teardown.
    ZVBhv_Player* p_ = nullptr;
    ZVBhv_PlayerGear* g_ = nullptr;
    ZVBHV_GM_GEARSETTINGS savedRows_[ZVBHV_GM_GEAR_COUNT];
    float savedDifficulty_[ZVBHV_GM_DIFFICULTY_SETTINGS];
};

// --- Slots and records ---------------------------------------------------------------------

TEST_F(PlayerGearTest, SlotsStaySortedAndSelectionsFollowTheirWeapon) {
    ASSERT_EQ(g_->AddWeapon(10), 1);
    // Points all three selections at type 10 while it is alone in slot 0. Adding type 0 pushes it
    // to slot 1 and type 6 to slot 2, and the selections must move along to keep naming the same
    // weapon.
    g_->SetCurrentWeapon(0);
    g_->WeaponSlot = 0;
    g_->PendingWeaponSlot = 0;
    EXPECT_EQ(g_->AddWeapon(0), 1);
    EXPECT_EQ(g_->AddWeapon(6), 1);
    EXPECT_EQ(g_->AddWeapon(6), 0); // carried already
    EXPECT_EQ(WeaponTypes(), (std::vector<int>{0, 6, 10}));
    EXPECT_EQ(g_->GetCurrentWeaponHUD(), 2);
    EXPECT_EQ(g_->WeaponSlot, 2);
    EXPECT_EQ(g_->PendingWeaponSlot, 2);
    EXPECT_EQ(g_->Weapons[2].Type, 10);
    short slot = 0;
    // The returned record is the slot itself, not a copy, and the slot number comes back through
    // the pointer. A missing weapon gives null and writes -1, so a stale slot number cannot
    // survive the call.
    EXPECT_EQ(g_->HasWeapon(6, &slot), &g_->Weapons[1]);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(g_->HasWeapon(9, &slot), nullptr);
    EXPECT_EQ(slot, -1);

    // Devices sort the same way; removal closes the gap.
    for (int t : {6, 1, 4, 5}) {
        // Added out of order on purpose: 6, 1, 4, 5 must end up as 1, 4, 5, 6.
        EXPECT_EQ(g_->AddDevice(t), 1);
    }
    EXPECT_EQ(g_->AddDevice(4), 0);
    EXPECT_EQ(DeviceTypes(), (std::vector<int>{1, 4, 5, 6}));
    EXPECT_EQ(g_->DeleteDevice(4), 1);
    EXPECT_EQ(g_->DeleteDevice(4), 0);
    EXPECT_EQ(DeviceTypes(), (std::vector<int>{1, 5, 6}));
    // With no weapon drawn the removal happens at once and answers 1. While one is out the same
    // call answers 0 and waits, as the holster test below shows.
    EXPECT_EQ(g_->DeleteWeapon(0), 1);
    EXPECT_EQ(WeaponTypes(), (std::vector<int>{6, 10}));
}

TEST_F(PlayerGearTest, RecordsTakeTheirRowsAndCountAsTheTableSays) {
    // Rows by gear id: the gun of type 10 reads row 1, the rifle row 4, the health pack row 17.
    ZVBhv_GameManager::GearSettings[1].Words[0] = 40;
    ZVBhv_GameManager::GearSettings[1].Words[1] = 8;
    ZVBhv_GameManager::GearSettings[4].Words[0] = 7;
    ZVBhv_GameManager::GearSettings[17].Words[0] = 5;
    // Type 9 is added after type 10 and sorts before it, so the gun moves from slot 0 to slot 1.
    g_->AddWeapon(10);
    g_->AddWeapon(9);
    g_->AddDevice(5);
    // Taken after all the additions. The reference names a slot, and a later insertion in front of
    // it would leave it pointing at a different weapon.
    ZVBhv_PlayerGear_Weapon& gun = *g_->HasWeapon(10);
    EXPECT_EQ(gun.MaxAmmo, 40);
    EXPECT_EQ(gun.ClipSize, 8);
    EXPECT_EQ(gun.Ammo, 0);
    EXPECT_EQ(gun.Loaded, 0);
    EXPECT_EQ(gun.Reload(), 0); // empty
    // Row 4 had just its first word changed, so the rifle's maximum of 7 shows that it reads that
    // row and not the gun's 40.
    EXPECT_EQ(g_->HasWeapon(9)->MaxAmmo, 7);
    ZVBhv_PlayerGear_Device& pack = *g_->HasDevice(5);
    EXPECT_EQ(pack.MaxRefills, 5);

    // Clip 8 with 5 rounds: 5 loaded; a shot leaves 4 and 4.
    gun.AddAmmo(5);
    // Ammo is the total including what is loaded, so adding 5 rounds leaves Loaded at zero and a
    // reload is due.
    EXPECT_EQ(gun.IsReloadNeeded(), 1);
    EXPECT_EQ(gun.Reload(), 1);
    EXPECT_EQ(gun.Loaded, 5);
    // Fire answers 0 while rounds remain and 1 when the weapon has run out. It takes the shot from
    // both numbers: 5 and 5 become 4 and 4.
    EXPECT_EQ(gun.Fire(1), 0);
    EXPECT_EQ(gun.Ammo, 4);
    EXPECT_EQ(gun.Loaded, 4);
    // 4 plus 100 would be 104, but the row's maximum holds it at 40. The reload then fills the
    // clip to 8 and leaves the total unchanged.
    gun.AddAmmo(100);
    EXPECT_EQ(gun.Ammo, 40);
    gun.Reload();
    EXPECT_EQ(gun.Loaded, 8);

    // Refills: at least one, up to the maximum.
    pack.Refills = 2;
    // Zero and negative amounts count as one: 2 becomes 3, then 4. Adding 10 would give 14 and
    // stops at the row's maximum of 5.
    pack.AddRefill(0);
    EXPECT_EQ(pack.Refills, 3);
    pack.AddRefill(-4);
    EXPECT_EQ(pack.Refills, 4);
    pack.AddRefill(10);
    EXPECT_EQ(pack.Refills, 5);

    // The queries through the gear.
    EXPECT_EQ(g_->GetAmmoCount(10), 40);
    // A weapon that is not carried counts as having no ammunition and as empty, so callers need
    // not ask HasWeapon first.
    EXPECT_EQ(g_->GetAmmoCount(6), 0);
    EXPECT_EQ(g_->IsWeaponEmpty(6), 1);
    EXPECT_EQ(g_->IsWeaponEmpty(10), 0);
    EXPECT_EQ(g_->GetRefillCount(5), 5);
    // Removes all five refills but leaves the pack in its slot. The device is then empty, not
    // gone.
    EXPECT_EQ(g_->DeleteRefill(5), 1);
    EXPECT_EQ(g_->IsDeviceEmpty(5), 1);
    EXPECT_EQ(g_->DeleteAmmo(10), 1);
    // Checks three fields through one sum: DeleteAmmo clears the clip size along with the total
    // and the loaded rounds.
    EXPECT_EQ(gun.Ammo + gun.Loaded + gun.ClipSize, 0);
    EXPECT_EQ(g_->DeleteAmmo(6), 0);
    // Ammunition and refills do not bring the item with them. Adding to something not carried
    // answers 0.
    EXPECT_EQ(g_->AddAmmo(6, 5), 0);
    EXPECT_EQ(g_->AddRefill(3, 5), 0);
}

TEST_F(PlayerGearTest, UnlimitedAmmunitionSparesOnlyTheGunsTotals) {
    // Switched on before the weapons are added, because the checks below expect the total of 99
    // right after AddWeapon, without any AddAmmo.
    ZVBhv_GameManager::Cheats = ZVBHV_GM_CHEAT_UNLIMITEDAMMO;
    for (int t : {6, 7, 9, 10, 4, 5}) {
        g_->AddWeapon(t);
    }
    for (int t : {6, 7, 9, 10}) {
        SCOPED_TRACE(t);
        ZVBhv_PlayerGear_Weapon& w = *g_->HasWeapon(t);
        // 99 lies above the row's maximum of 60, so the cheat's total is not held to the table.
        // Reloading still fills the ordinary clip of 12, and a shot lowers it to 11 while the
        // total stays.
        EXPECT_EQ(w.Ammo, 99);
        w.Reload();
        EXPECT_EQ(w.Loaded, 12);
        w.Fire(1);
        EXPECT_EQ(w.Ammo, 99);
        EXPECT_EQ(w.Loaded, 11);
    }
    for (int t : {4, 5}) {
        SCOPED_TRACE(t);
        ZVBhv_PlayerGear_Weapon& w = *g_->HasWeapon(t);
        // Types 4 and 5 count normally in spite of the cheat: they start at 0, gain 3 and are left
        // with 2 after one shot.
        EXPECT_EQ(w.Ammo, 0);
        w.AddAmmo(3);
        w.Fire(1);
        EXPECT_EQ(w.Ammo, 2);
    }
}

TEST_F(PlayerGearTest, AnItemRunningOutCallsEveryPickUpBackWithItsIds) {
    std::vector<std::string> log;
    RecordingPickUp a(&log, 'a'), b(&log, 'b');
    ZVBhv_PowerUp::PowerUpList[0] = &a;
    ZVBhv_PowerUp::PowerUpList[1] = &b;
    // The count decides how many list entries are called, so it is set after the entries
    // themselves are in place.
    ZVBhv_PowerUp::nPowerUp = 2;

    g_->AddWeapon(4);
    ZVBhv_PlayerGear_Weapon& frag = *g_->HasWeapon(4);
    // Two rounds separate the cases. The first shot leaves one and tells nobody; the second
    // empties the weapon, answers 1 and sends the ids.
    frag.AddAmmo(2);
    EXPECT_EQ(frag.Fire(1), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(frag.Fire(1), 1);
    // Type 4 sends 15, 25 and 35. The first pick-up receives all three ids before the second
    // receives any.
    EXPECT_EQ(log, (std::vector<std::string>{"a15", "a25", "a35", "b15", "b25", "b35"}));

    // Each weapon and device type sends its own three ids.
    const int weaponIds[11] = {16, 17, 18, 19, 15, 13, 11, 55, 14, 12, 10};
    const int second[11] = {26, 27, 28, 29, 25, 23, 21, 56, 24, 22, 20};
    const int third[11] = {36, 37, 38, 39, 35, 33, 31, 57, 34, 32, 30};
    ZVBhv_PowerUp::nPowerUp = 1;
    for (int t = 0; t < 11; ++t) {
        SCOPED_TRACE(t);
        log.clear();
        // A record made on its own, outside the gear and without ammunition. Firing it already
        // counts as running out, so no AddAmmo is needed to get the calls.
        ZVBhv_PlayerGear_Weapon w;
        w.Create(t);
        w.Fire(1);
        EXPECT_EQ(log, (std::vector<std::string>{"a" + std::to_string(weaponIds[t]),
                                                 "a" + std::to_string(second[t]),
                                                 "a" + std::to_string(third[t])}));
    }
    const int deviceIds[7][3] = {{40, 45, 50}, {41, 46, 51}, {42, 47, 52}, {43, 48, 53},
                                 {44, 49, 54}, {58, 59, 60}, {61, 62, 63}};
    for (int t = 0; t < 7; ++t) {
        SCOPED_TRACE(t);
        log.clear();
        ZVBhv_PlayerGear_Device d;
        d.Create(t);
        d.Refills = 1;
        // Types 0, 1 and 3 run on the battery. Use leaves their refill count alone and answers 0,
        // whereas the other types drop from 1 to 0, answer 1 and call the pick-up three times.
        const bool battery = t == 0 || t == 1 || t == 3;
        EXPECT_EQ(d.IsEmpty(), 0);
        EXPECT_EQ(d.Use(1), battery ? 0 : 1);
        // A battery device's record never changes.
        EXPECT_EQ(d.Refills, battery ? 1 : 0);
        EXPECT_EQ(log.size(), battery ? 0u : 3u);
        if (!battery) {
            // The log's size was checked above, so the first and last entries show which row of
            // ids was sent.
            EXPECT_EQ(log.front(), "a" + std::to_string(deviceIds[t][0]));
            EXPECT_EQ(log.back(), "a" + std::to_string(deviceIds[t][2]));
        }
    }
    // The list still points at the local pick-ups. The count goes to zero here because TearDown
    // runs after they have gone out of scope.
    ZVBhv_PowerUp::nPowerUp = 0;
}

// --- Outside counts and types ----------------------------------------------------------------

TEST_F(PlayerGearTest, BadTypesAndHugeCountsChangeNothingUnsafe) {
    TraceRecorder traces;
    g_->AddWeapon(10);
    g_->AddDevice(5);
    // 11 is the first value past the weapon types 0 to 10. The others cover a negative type, one
    // far outside and the smallest int.
    for (int t : {11, -1, 200, INT_MIN}) {
        EXPECT_EQ(g_->AddWeapon(t), 0);
        // For 11 the device call receives 7, the first value past the device types 0 to 6. The
        // other bad values are passed on unchanged.
        EXPECT_EQ(g_->AddDevice(t + (t == 11 ? -4 : 0)), 0);
    }
    EXPECT_EQ(WeaponTypes(), (std::vector<int>{10}));
    EXPECT_EQ(DeviceTypes(), (std::vector<int>{5}));
    EXPECT_TRUE(traces.contains("Wrong Weapon Type!!"));
    EXPECT_TRUE(traces.contains("Wrong Device Type!!"));

    EXPECT_EQ(g_->AddAmmo(10, INT_MAX), 1);
    // The second call starts from 60. A plain sum of 60 and INT_MAX does not fit in an int, so the
    // limit has to be applied without forming that sum.
    EXPECT_EQ(g_->AddAmmo(10, INT_MAX), 1);
    EXPECT_EQ(g_->GetAmmoCount(10), 60);
    ZVBhv_PlayerGear_Device& pack = *g_->HasDevice(5);
    pack.AddRefill(INT_MAX);
    // The same limit for refills: already at the row's maximum of 60, the pack must stay there.
    pack.AddRefill(INT_MAX);
    EXPECT_EQ(pack.Refills, 60);

    // A level without gear rows leaves weapons empty.
    std::memset(ZVBhv_GameManager::GearSettings, 0xCD, sizeof ZVBhv_GameManager::GearSettings);
    // Added after the table was overwritten, because a record takes its limits from the row when
    // the weapon is added. With those values even INT_MAX rounds leave it empty.
    g_->AddWeapon(6);
    g_->AddAmmo(6, INT_MAX);
    EXPECT_EQ(g_->IsWeaponEmpty(6), 1);
}

TEST_F(PlayerGearTest, RemovingTheWeaponInHandWaitsForTheHolster) {
    for (int t : {0, 1, 2, 3, 4, 6}) {
        g_->AddWeapon(t);
    }
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    // Both bits are set so the check below can show that a waiting removal cancels the weapon
    // request and a holster already under way.
    g_->Flags |= kWanted | ZVBHV_PLR_GEAR_HOLSTERING;
    // 0 here means queued, not refused. The weapon stays in its slot while the state moves to
    // Unequip.
    EXPECT_EQ(g_->DeleteWeapon(6), 0);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_UNEQUIP);
    EXPECT_EQ(g_->Flags & (kWanted | ZVBHV_PLR_GEAR_HOLSTERING), 0u);
    EXPECT_EQ(g_->DeleteWeapon(6), 0); // queued once
    EXPECT_EQ(g_->DeferredCount, 1u);
    EXPECT_EQ(g_->DeleteWeapon(7), 0); // not carried: nothing queued
    // These weapons are not the one in hand, yet they are queued too, since the weapon state is
    // not None. With type 6 that makes four entries, which fills the queue.
    for (int t : {0, 1, 2}) {
        g_->DeleteWeapon(t);
    }
    EXPECT_EQ(g_->DeferredCount, 4u);
    TraceRecorder traces;
    // Set back to Aim so that a fifth removal wrongly starting the holster would be visible.
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    EXPECT_EQ(g_->DeleteWeapon(3), 0);
    EXPECT_EQ(g_->DeferredCount, 4u);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_AIM); // the fifth changed nothing
    // The full queue is reported with a single trace line, and type 3 is not remembered for later.
    EXPECT_EQ(traces.lines().size(), 1u);

    // Pending removals block the weapon button.
    g_->Flags |= kWanted;
    // With act set, the check also clears the weapon request, so no new draw starts while removals
    // wait.
    EXPECT_EQ(g_->CheckEquipUnequipWeapon(1), 0);
    EXPECT_EQ(g_->Flags & kWanted, 0u);

    // The queue is kept while the weapon is still being put away. After the state reaches None,
    // the next tick removes 6, 0, 1 and 2 together and leaves 3 and 4.
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_UNEQUIP;
    g_->Update60();
    EXPECT_EQ(WeaponTypes(), (std::vector<int>{0, 1, 2, 3, 4, 6}));
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
    g_->Update60();
    EXPECT_EQ(WeaponTypes(), (std::vector<int>{3, 4}));
    EXPECT_EQ(g_->DeferredCount, 0u);
}

// --- Selections and queries ------------------------------------------------------------------

TEST_F(PlayerGearTest, HudSelectionsWrapOnceAndCueOnChange) {
    // With nothing carried there is no slot to wrap to: the selection stays 0 and no cue is
    // played, although one was asked for.
    g_->SetCurrentWeaponHUD(-1, 1);
    EXPECT_EQ(g_->GetCurrentWeaponHUD(), 0);
    EXPECT_EQ(Cues(PLR_SND_NEXT_WEAPON), 0);
    for (int t : {0, 6, 10}) {
        g_->AddWeapon(t);
    }
    // A non-zero timer shows that choosing a slot restarts the HUD timeout.
    g_->WeaponHUDTimer = 2.0f;
    // With three weapons, -1 wraps to slot 2. The selection changed from 0, so the cue plays.
    g_->SetCurrentWeaponHUD(-1, 1);
    EXPECT_EQ(g_->GetCurrentWeaponHUD(), 2);
    EXPECT_EQ(g_->WeaponHUDTimer, 0.0f);
    EXPECT_EQ(Cues(PLR_SND_NEXT_WEAPON), 1);
    // 5 minus the three carried gives slot 2 again. The cue depends on the resulting slot, not on
    // the number passed in.
    g_->SetCurrentWeaponHUD(5, 1); // unchanged: no cue
    EXPECT_EQ(g_->GetCurrentWeaponHUD(), 2);
    EXPECT_EQ(Cues(PLR_SND_NEXT_WEAPON), 1);
    // 3 wraps to slot 0, a real change, but the second argument of 0 keeps it silent.
    g_->SetCurrentWeaponHUD(3, 0);
    EXPECT_EQ(g_->GetCurrentWeaponHUD(), 0);
    EXPECT_EQ(Cues(PLR_SND_NEXT_WEAPON), 1);

    for (int t : {0, 5}) {
        g_->AddDevice(t);
    }
    g_->SetCurrentDeviceHUD(-1, 1);
    EXPECT_EQ(g_->HUDDevice, 1);
    EXPECT_EQ(Cues(PLR_SND_NEXT_DEVICE), 1);
    g_->SetCurrentDeviceHUD(2, 1);
    EXPECT_EQ(g_->HUDDevice, 0);
    EXPECT_EQ(Cues(PLR_SND_NEXT_DEVICE), 2);
    // Written straight into the field, past the setter. The getter brings it into range, 3 minus
    // two devices giving 1, and stores the corrected value back.
    g_->HUDDevice = 3;
    EXPECT_EQ(g_->GetCurrentDeviceHUD(), 1);
    EXPECT_EQ(g_->HUDDevice, 1);
    g_->HUDDevice = -1;
    EXPECT_EQ(g_->GetCurrentDeviceHUD(), 1);
}

TEST_F(PlayerGearTest, QueriesAnswerFromTheMachinesAndTheTables) {
    // Inputs are the two states and the two remembered types; the second line holds the expected
    // answers, with -1 for none.
    struct Case {
        int weaponState, weapon, deviceState, device;
        int current, active, activeDevice, view;
    };
    g_->Flags |= kWanted;
    // A weapon counts as active in states 2 and 3, a device in state 2. The view follows the
    // weapon type whenever the weapon state is not 0: type 9 gives 4 in both states 3 and 4. A
    // device in use with no weapon out gives view 0.
    const Case cases[] = {
        {0, 10, 0, 0, 10, -1, -1, 0}, {1, 10, 0, 0, 10, -1, -1, 1}, {2, 10, 0, 0, 10, 10, -1, 1},
        {3, 9, 0, 0, 9, 9, -1, 4},    {4, 9, 0, 0, 9, -1, -1, 4},   {2, 4, 1, 0, 4, 4, -1, 12},
        {2, 6, 2, 1, 6, 6, 1, 13},    {0, -1, 2, 3, -1, -1, 3, 0},  {5, 7, 3, 2, 7, -1, -1, 3},
        {2, 0, 0, 1, 0, 0, -1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.weaponState << " " << c.weapon << " " << c.deviceState
                                        << " " << c.device);
        g_->WeaponState = c.weaponState;
        g_->CurrentWeaponType = c.weapon;
        g_->DeviceState = c.deviceState;
        g_->CurrentDeviceType = c.device;
        EXPECT_EQ(g_->GetCurrentWeapon(), c.current);
        EXPECT_EQ(g_->GetActiveWeapon(), c.active);
        EXPECT_EQ(g_->GetActiveDevice(), c.activeDevice);
        // The free functions must agree with the gear's own methods for each row.
        EXPECT_EQ(plrGearActiveDeviceType(p_), c.activeDevice);
        EXPECT_EQ(g_->GetCurrentDeviceView(), c.view);
        EXPECT_EQ(plrGearCurrentDeviceView(p_), c.view);
    }
    // The remembered type alone is not enough: without the weapon request the current weapon is
    // -1, even though the last row left the state at 2. The device query follows its own request
    // bit in the same way.
    g_->Flags &= ~kWanted;
    EXPECT_EQ(g_->GetCurrentWeapon(), -1);
    g_->CurrentDeviceType = 4;
    EXPECT_EQ(g_->GetCurrentDevice(), -1);
    g_->Flags |= kDevice;
    EXPECT_EQ(g_->GetCurrentDevice(), 4);

    // The gear ids: weapons 1..11 are types 10, 6, 7, 9, 5, 8, 4, 0, 1, 2, 3; devices 12..18.
    const int weaponOf[12] = {-1, 10, 6, 7, 9, 5, 8, 4, 0, 1, 2, 3};
    for (int id = 1; id <= 11; ++id) {
        SCOPED_TRACE(id);
        g_->WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
        g_->DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
        g_->CurrentWeaponType = weaponOf[id];
        EXPECT_EQ(g_->IsGearActive(id), 0);
        // Id 0 asks whether no weapon is out, so its answer is the opposite of that for the weapon
        // under test once the state becomes Equip.
        EXPECT_EQ(g_->IsGearActive(0), 1);
        g_->WeaponState = ZVBHV_PLR_GEAR_WS_EQUIP;
        EXPECT_EQ(g_->IsGearActive(id), 1);
        EXPECT_EQ(bhvnPlayerIsGearActive(id), 1);
        // The neighbouring id must stay inactive, which catches a mapping shifted by one. Id 11
        // wraps to 1 to stay among the weapons.
        EXPECT_EQ(g_->IsGearActive(id == 11 ? 1 : id + 1), 0);
        EXPECT_EQ(g_->IsGearActive(0), 0);
    }
    // Puts the weapon away, so the answers in the device loop come from the device state alone.
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
    for (int id = 12; id <= 18; ++id) {
        SCOPED_TRACE(id);
        g_->CurrentDeviceType = id - 12;
        g_->DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
        EXPECT_EQ(g_->IsGearActive(id), 0);
        // A device still being put away counts as active; only None was expected to answer 0
        // above.
        g_->DeviceState = ZVBHV_PLR_GEAR_DS_UNEQUIP;
        EXPECT_EQ(g_->IsGearActive(id), 1);
        EXPECT_EQ(g_->IsGearActive(id == 18 ? 12 : id + 1), 0);
    }
    TraceRecorder traces;
    EXPECT_EQ(g_->IsGearActive(19), 0);
    EXPECT_EQ(g_->IsGearActive(-1), 0);
    EXPECT_EQ(traces.count("Unkown Gear!!"), 2);

    // The HUD regions and refill kinds of the slots.
    for (int t = 0; t <= 10; ++t) {
        // With all eleven types carried and sorted, slot number and type are equal, so the region
        // table below can be read by either.
        g_->AddWeapon(t);
    }
    const int regions[11] = {7, 8, 9, 10, 6, 4, 1, 2, 5, 3, 0};
    for (int s = 0; s < 11; ++s) {
        EXPECT_EQ(g_->GetWeaponRegion(s), regions[s]) << s;
    }
    for (int t = 0; t <= 6; ++t) {
        g_->AddDevice(t);
    }
    for (int s = 0; s < 7; ++s) {
        EXPECT_EQ(g_->GetDeviceRegion(s), 11 + s);
        EXPECT_EQ(g_->ShowDeviceRefill(s), (s == 0 || s == 1 || s == 3) ? 0 : 1) << s;
    }
    // AddWeapon and AddDevice refuse such types, so they are written into the records directly to
    // reach the unknown-type branches.
    g_->Weapons[3].Type = 11;
    g_->Devices[2].Type = 7;
    traces.clear();
    EXPECT_EQ(g_->GetWeaponRegion(3), 0);
    EXPECT_EQ(g_->GetDeviceRegion(2), 0);
    EXPECT_EQ(g_->ShowDeviceRefill(2), 0);
    // An unknown device type still answers that it can be used, while its region and refill
    // display fall back to 0.
    EXPECT_EQ(g_->DeviceCanBeUsed(2), 1);
    EXPECT_EQ(traces.count("Unkown Weapon Type!!"), 1);
    EXPECT_EQ(traces.count("Unkown Device Type!!"), 2);
}

TEST_F(PlayerGearTest, DevicesCanBeUsedOnBatteryOrRefills) {
    // Sorted, these become slots 0 to 3: three battery devices followed by the health pack, the
    // order of the want column.
    for (int t : {0, 1, 3, 5}) {
        g_->AddDevice(t);
    }
    struct Case {
        float battery;
        int refills;
        int want[4];
    };
    // The limit itself is enough: 0.01 lets the battery devices run and 0.0099 does not. Refills
    // do not help them, and the pack works at any charge as long as it has a refill.
    const Case cases[] = {
        {1.0f, 1, {1, 1, 1, 1}},
        {0.01f, 0, {1, 1, 1, 0}},
        {0.0099f, 2, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.battery);
        p_->Life.battery = c.battery;
        g_->HasDevice(5)->Refills = c.refills;
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(g_->DeviceCanBeUsed(s), c.want[s]) << s;
            // The slot number and the record pointer are two overloads of one question and must
            // give the same answer.
            EXPECT_EQ(g_->DeviceCanBeUsed(&g_->Devices[s]), c.want[s]) << s;
        }
    }
}

// --- Requests --------------------------------------------------------------------------------

TEST_F(PlayerGearTest, ModeRequestsCountOnceAndSaveTheWantedBits) {
    g_->WeaponMode = ZVBHV_PLR_GEAR_MODE_RELEASE;
    // The counters start at zero, so the releases that follow have no request to match and must
    // change nothing.
    g_->WeaponModeRequests = g_->DeviceModeRequests = 0;
    g_->Flags = kWanted | kDevice;
    // A release without a request is ignored.
    g_->SetCurrentMode(-1);
    g_->SetCurrentModeDevice(-1);
    EXPECT_EQ(g_->Flags, kWanted | kDevice);
    EXPECT_EQ(g_->WeaponModeRequests, 0);

    // The first request raises the counter to 1 and takes the wanted bit from the saved one.
    // Nothing was saved yet, so the weapon request is lost here.
    g_->SetCurrentMode(0);
    EXPECT_EQ(g_->WeaponMode, 0);
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_MODECHANGED, ZVBHV_PLR_GEAR_MODECHANGED);
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_AIMTWIST, ZVBHV_PLR_GEAR_AIMTWIST);
    EXPECT_EQ(g_->Flags & kWanted, 0u); // restored from the empty saved copy
    g_->Flags = kWanted | kDevice;
    g_->SetCurrentMode(0); // a second request is ignored
    EXPECT_EQ(g_->Flags, kWanted | kDevice);
    EXPECT_EQ(g_->WeaponModeRequests, 1);

    // Releasing the single request brings the counter back to zero and moves the wanted bit into
    // the saved one, ready for the next request.
    g_->SetCurrentMode(-1);
    EXPECT_EQ(g_->Flags & (kWanted | ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED),
              ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED);
    EXPECT_EQ(g_->WeaponMode, -1);
    // Clearing the two marks first makes it visible that the extra release below does not set them
    // again.
    g_->Flags &= ~uint32_t(ZVBHV_PLR_GEAR_MODECHANGED | ZVBHV_PLR_GEAR_AIMTWIST);
    g_->SetCurrentMode(-1);
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_AIMTWIST, 0u);
    // This time the saved bit is set, so the request brings the weapon back.
    g_->SetCurrentMode(0);
    EXPECT_EQ(g_->Flags & kWanted, kWanted);

    // An armed remote mine drops the saved draw.
    g_->SetCurrentMode(-1);
    // A local object is enough, since the gear field just has to be non-null. The pointer is reset
    // before the object goes out of scope.
    sQENOBJECT mine{};
    mine.UID = 7;
    g_->RemoteMine = &mine;
    g_->SetCurrentMode(0);
    EXPECT_EQ(g_->Flags & (kWanted | ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED), 0u);
    g_->RemoteMine = nullptr;

    // The device's own counter, its 0x800 <-> 0x1000, and no weapon bits.
    g_->Flags = kDevice;
    // Stands for one held request, so that the release below is accepted and not ignored as
    // unmatched.
    g_->DeviceModeRequests = 1;
    g_->SetCurrentModeDevice(-1);
    EXPECT_EQ(g_->Flags, ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED);
    EXPECT_EQ(g_->DeviceMode, -1);
    // The request sets the wanted bit and leaves the saved bit standing, so both are expected.
    g_->SetCurrentModeDevice(0);
    EXPECT_EQ(g_->Flags, kDevice | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED);

    // Locked while a body is searched.
    g_->Flags = ZVBHV_PLR_GEAR_WEAPONMODESLOCKED | ZVBHV_PLR_GEAR_DEVICEMODESLOCKED | kWanted;
    // The weapon counter is 1 from the request made with the mine, so this release would be
    // accepted if the lock were not set. The unchanged counter and flag show that the lock stopped
    // it.
    g_->SetCurrentMode(-1);
    g_->SetCurrentModeDevice(-1);
    EXPECT_EQ(g_->Flags & kWanted, kWanted);
    EXPECT_EQ(g_->WeaponModeRequests, 1);
}

// The weapon button: flags, conditions, states and selections in; answer, flags and slots out.
TEST_F(PlayerGearTest, WeaponButtonFollowsItsSteps) {
    // One row is a complete starting situation and its result. act tells whether the check may act
    // or just report; in the report rows the flags and slots come out as they went in.
    struct Case {
        const char* why;
        int act;
        uint32_t flags;
        bool shoot, equip;
        int weaponState, deviceState, device;
        int hud, inHand, pending;
        int weapons; // carried: 1 the empty grenade (type 4) in slot 0 and the gun in slot 1
        int answer;
        uint32_t flagsOut;
        int inHandOut, pendingOut;
        // Tells whether the check consumed the shoot touch. Reporting can consume it as well, as
        // the "shoot, report" row expects, while a blocked check leaves it for others.
        bool shootLeft; // the shoot touch still true afterwards
    };
    const uint32_t F8 = ZVBHV_PLR_GEAR_FIREATONCE;
    const uint32_t refused = ZVBHV_PLR_GEAR_WEAPONREFUSED, blocked = ZVBHV_PLR_GEAR_WEAPONSBLOCKED;
    const uint32_t keep = ZVBHV_PLR_GEAR_KEEPREQUEST, recheck = ZVBHV_PLR_GEAR_RECHECKWEAPON;
    const uint32_t autoDraw = ZVBHV_PLR_GEAR_AUTODRAW, shootDraws = ZVBHV_PLR_GEAR_SHOOTDRAWS;
    // In "shoot draws and fires" slot 1 is selected and nothing is out: the check sets the weapon
    // request and fire-at-once, moves both slots to 1 and uses up the touch. In "equip, scanner
    // out" it first clears both requests and sets the slot in hand to -1 with 1 pending, so the
    // draw is left for a later check.
    const Case cases[] = {
        {"refused", 1, refused | kWanted, true, true, 0, 0, 0, 1, 0, 0, 1, 0, refused | kWanted, 0,
         0, true},
        {"blocked", 1, blocked | kWanted, true, false, 0, 0, 0, 1, 0, 0, 1, 0, blocked, 0, 0, true},
        {"blocked, report", 0, blocked | kWanted, true, false, 0, 0, 0, 1, 0, 0, 1, 0,
         blocked | kWanted, 0, 0, true},
        {"nothing carried", 1, kWanted, false, true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"nothing carried, keep", 1, kWanted | keep, false, true, 0, 0, 0, 0, 0, 0, 0, 0,
         kWanted | keep, 0, 0, false},
        {"shoot draws and fires", 1, 0, true, false, 0, 0, 0, 1, 0, 0, 1, 1, kWanted | F8, 1, 1,
         false},
        {"shoot, report", 0, 0, true, false, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, false},
        {"another state's shoot", 1, shootDraws, false, false, 0, 0, 0, 1, 0, 0, 1, 1,
         shootDraws | kWanted | F8, 1, 1, false},
        {"shoot, empty grenade", 1, kWanted, true, false, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, true},
        {"shoot, empty grenade, keep", 1, kWanted | keep, true, false, 0, 0, 0, 0, 1, 1, 1, 0,
         kWanted | keep, 1, 1, true},
        {"shoot, scanner out", 1, 0, true, false, 0, 2, 1, 1, 0, 0, 1, 1, 0, 0, 0, false},
        {"shoot, spy camera out", 1, 0, true, false, 0, 1, 2, 1, 0, 0, 1, 1, 0, 0, 0, false},
        {"shoot, vision out", 1, 0, true, false, 0, 2, 0, 1, 0, 0, 1, 1, kWanted | F8, 1, 1, false},
        {"nothing new", 1, kWanted, false, false, 2, 0, 0, 1, 1, 1, 1, 1, kWanted, 1, 1, false},
        {"shoot while aiming is not new", 1, kWanted, true, false, 2, 0, 0, 1, 1, 1, 1, 1, kWanted,
         1, 1, true},
        {"automatic draw", 1, autoDraw, false, false, 0, 0, 0, 1, 0, 0, 1, 1, kWanted, 1, 1, false},
        {"re-check", 1, recheck, false, false, 0, 0, 0, 1, 0, 0, 1, 1, recheck | kWanted, 1, 1,
         false},
        {"keep forces the check", 1, keep, false, false, 0, 0, 0, 1, 0, 0, 1, 1, keep | kWanted, 1,
         1, false},
        {"slots differ", 1, 0, false, false, 0, 0, 0, 1, 0, 1, 1, 1, kWanted, 1, 1, false},
        {"equip an empty grenade", 1, kWanted, false, true, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, false},
        {"equip, scanner out", 1, kWanted | kDevice, false, true, 0, 2, 1, 1, 0, 0, 1, 1, 0, -1, 1,
         false},
        {"equip, scanner out, report", 0, kWanted | kDevice, false, true, 0, 2, 1, 1, 0, 0, 1, 1,
         kWanted | kDevice, 0, 0, false},
        {"equip draws", 1, autoDraw, false, true, 0, 0, 0, 1, 0, 0, 1, 1, kWanted, 1, 1, false},
        {"equip, report", 0, 0, false, true, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, false},
        {"equip holsters", 1, kWanted, false, true, 2, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1, false},
        {"shoot, empty grenade aimed", 1, kWanted, true, true, 3, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts each row from an empty gear, so weapons and slots from the previous row do not
        // carry over.
        g_->Create(p_);
        if (c.weapons) {
            g_->AddWeapon(4);
            g_->AddWeapon(10);
            // Five rounds for the gun alone, so slot 0 is the weapon that cannot be used.
            g_->AddAmmo(10, 5);
        }
        g_->Flags = c.flags;
        g_->WeaponState = c.weaponState;
        g_->DeviceState = c.deviceState;
        g_->CurrentDeviceType = c.device;
        g_->HUDWeapon = int16_t(c.hud);
        // The slots are written after the ammunition is added. AddAmmo moves the selections when
        // the weapon in hand is empty, as the grenade in slot 0 is, and would overwrite the row's
        // values.
        g_->WeaponSlot = int16_t(c.inHand);
        g_->PendingWeaponSlot = int16_t(c.pending);
        Touch(c.shoot, c.equip, false);
        EXPECT_EQ(g_->CheckEquipUnequipWeapon(c.act), c.answer);
        EXPECT_EQ(g_->Flags, c.flagsOut);
        EXPECT_EQ(g_->WeaponSlot, c.inHandOut);
        EXPECT_EQ(g_->PendingWeaponSlot, c.pendingOut);
        EXPECT_EQ(p_->CondShootTouched.Get() == ZVBHV_CONDITION_TRUE, c.shootLeft);
    }
}

// The device button, with the packs.
TEST_F(PlayerGearTest, DeviceButtonFollowsItsSteps) {
    // Slots: 0 vision, 1 scanner, 2 spy camera, 3 health pack, 4 battery pack.
    struct Case {
        const char* why;
        int act;
        uint32_t flags;
        bool touch;
        int weaponState, deviceState, device;
        int hud, inUse, pending;
        float life, battery;
        int answer;
        uint32_t flagsOut;
        int inUseOut, pendingOut, hudOut;
        int refillsUsed; // of the pack selected
    };
    const uint32_t blocked = ZVBHV_PLR_GEAR_DEVICESBLOCKED, keep = ZVBHV_PLR_GEAR_KEEPFLATDEVICE;
    const uint32_t recheck = ZVBHV_PLR_GEAR_RECHECKDEVICE;
    // "Scanner with a weapon out" clears both requests and sets the slot in use to -1 with 1
    // pending, so the weapon goes away first. A pack is used up on the spot and does not set the
    // device request; if a device is out, the HUD selection returns to its slot.
    const Case cases[] = {
        {"blocked", 1, blocked | kDevice, true, 0, 0, 0, 0, 0, 0, 50, 0.5f, 0, blocked, 0, 0, 0, 0},
        {"blocked, report", 0, blocked | kDevice, true, 0, 0, 0, 0, 0, 0, 50, 0.5f, 0,
         blocked | kDevice, 0, 0, 0, 0},
        {"nothing new", 1, kDevice, false, 0, 2, 0, 0, 0, 0, 50, 0.5f, 1, kDevice, 0, 0, 0, 0},
        {"equip vision", 1, 0, true, 0, 0, 0, 0, 1, 1, 50, 0.5f, 1, kDevice, 0, 0, 0, 0},
        {"equip vision, report", 0, 0, true, 0, 0, 0, 0, 1, 1, 50, 0.5f, 1, 0, 1, 1, 0, 0},
        {"flat battery", 1, kDevice, true, 0, 0, 0, 0, 1, 1, 50, 0.005f, 0, kDevice, 1, 1, 0, 0},
        {"flat battery in use", 1, kDevice, true, 0, 2, 0, 0, 0, 0, 50, 0.005f, 0, 0, 0, 0, 0, 0},
        {"flat battery in use, keep", 1, kDevice | keep, false, 0, 2, 0, 0, 0, 0, 50, 0.005f, 0,
         kDevice | keep, 0, 0, 0, 0},
        {"put away for another", 1, kDevice, true, 0, 2, 0, 1, 0, 0, 50, 0.5f, 1, 0, 0, 1, 1, 0},
        {"scanner with a weapon out", 1, kDevice | kWanted, true, 2, 0, 0, 1, 0, 0, 50, 0.5f, 1, 0,
         -1, 1, 1, 0},
        {"scanner with a weapon out, report", 0, kWanted, true, 2, 0, 0, 1, 0, 0, 50, 0.5f, 1,
         kWanted, 0, 0, 1, 0},
        {"spy camera without a weapon", 1, recheck, false, 0, 0, 0, 2, 0, 0, 50, 0.5f, 1,
         recheck | kDevice, 2, 2, 2, 0},
        {"health pack", 1, 0, true, 0, 0, 0, 3, 0, 0, 50, 0.5f, 1, 0, 0, 0, 3, 1},
        {"health pack at full life", 1, 0, true, 0, 0, 0, 3, 0, 0, 100, 0.5f, 0, 0, 0, 0, 3, 0},
        {"health pack, report", 0, 0, true, 0, 0, 0, 3, 0, 0, 99.5f, 0.5f, 1, 0, 0, 0, 3, 0},
        {"health pack at full life, report", 0, 0, true, 0, 0, 0, 3, 0, 0, 100, 0.5f, 0, 0, 0, 0, 3,
         0},
        {"health pack while a device is out", 1, kDevice, true, 0, 2, 0, 3, 1, 1, 50, 0.5f, 1,
         kDevice, 1, 1, 1, 1},
        {"battery pack", 1, 0, true, 0, 0, 0, 4, 0, 0, 50, 0.5f, 1, 0, 0, 0, 4, 1},
        {"battery pack when full", 1, 0, true, 0, 0, 0, 4, 0, 0, 50, 1.0f, 0, 0, 0, 0, 4, 0},
        {"battery pack when full, report", 0, 0, true, 0, 0, 0, 4, 0, 0, 50, 1.0f, 0, 0, 0, 0, 4,
         0},
    };
    // Entry 5 is the battery pack's share and entry 6 the health pack's. With the maxima below, a
    // battery of 0.5 becomes 0.75 and a life of 50 becomes 50 + 0.2 * 100 = 70.
    ZVBhv_GameManager::DifficultySetting[5] = 0.25f;
    ZVBhv_GameManager::DifficultySetting[6] = 0.2f;
    p_->Life.lifeMax = 100.0f;
    p_->Life.batteryMax = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g_->Create(p_);
        for (int t : {0, 1, 2, 5, 6}) {
            g_->AddDevice(t);
        }
        // The spy camera needs a refill to be usable. Both packs get three, so the number used can
        // be read as 3 minus what is left.
        g_->AddRefill(2, 1);
        g_->AddRefill(5, 3);
        g_->AddRefill(6, 3);
        g_->Flags = c.flags;
        g_->WeaponState = c.weaponState;
        g_->DeviceState = c.deviceState;
        g_->CurrentDeviceType = c.device;
        g_->HUDDevice = int16_t(c.hud);
        g_->DeviceSlot = int16_t(c.inUse);
        g_->PendingDeviceSlot = int16_t(c.pending);
        p_->Life.life = c.life;
        p_->Life.battery = c.battery;
        Touch(false, false, c.touch);
        // Plays add up over all rows, so the count before the check is kept and subtracted
        // afterwards.
        const int health = Cues(PLR_SND_HEALTH);
        EXPECT_EQ(g_->CheckEquipUnequipDevice(c.act), c.answer);
        EXPECT_EQ(g_->Flags, c.flagsOut);
        EXPECT_EQ(g_->DeviceSlot, c.inUseOut);
        EXPECT_EQ(g_->PendingDeviceSlot, c.pendingOut);
        EXPECT_EQ(g_->HUDDevice, c.hudOut);
        // Consumed unless the devices are blocked.
        EXPECT_EQ(p_->CondActionDeviceTouched.Get() == ZVBHV_CONDITION_TRUE,
                  c.touch && (c.flags & blocked));
        // For rows that select neither pack this reads the health pack, which must still hold all
        // three refills.
        const int used = 3 - g_->GetRefillCount(c.hud == 4 ? 6 : 5);
        EXPECT_EQ(used, c.refillsUsed);
        EXPECT_EQ(Cues(PLR_SND_HEALTH) - health, c.hud == 3 ? c.refillsUsed : 0);
        if (c.refillsUsed) {
            EXPECT_EQ(c.hud == 3 ? p_->Life.life : p_->Life.battery, c.hud == 3 ? 70.0f : 0.75f);
        }
    }
}

TEST_F(PlayerGearTest, AnEmptyDeviceIsPutAwayOrRefused) {
    // Type 4 works on refills and is added without any, so it is empty from the start.
    g_->AddDevice(4);
    g_->Flags = kDevice;
    g_->DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
    Touch(false, false, true);
    EXPECT_EQ(g_->CheckEquipUnequipDevice(1), 0);
    EXPECT_EQ(g_->Flags, kDevice);
    g_->DeviceState = ZVBHV_PLR_GEAR_DS_USE;
    // Touched again because the first check consumed the press. Now the device is in use, and its
    // request is dropped instead of being left alone.
    Touch(false, false, true);
    EXPECT_EQ(g_->CheckEquipUnequipDevice(1), 0);
    EXPECT_EQ(g_->Flags, 0u);
}

TEST_F(PlayerGearTest, TheTextsCasesOverSeveralTicks) {
    // An empty gun can be drawn; an empty grenade cannot.
    g_->AddWeapon(10);
    // The gun has no rounds at this point, yet the equip button is accepted and sets the weapon
    // request.
    Touch(false, true, false);
    EXPECT_EQ(g_->CheckEquipUnequipWeapon(1), 1);
    EXPECT_EQ(g_->Flags & kWanted, kWanted);

    // The scanner with a gun out: holstered first, equipped on a later tick unpressed.
    g_->AddDevice(1);
    p_->Life.battery = 1.0f;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    // All three device slots name the scanner in slot 0, so what follows comes from the press and
    // not from a difference in slots.
    g_->DeviceSlot = g_->PendingDeviceSlot = g_->HUDDevice = 0;
    Touch(false, false, true);
    EXPECT_EQ(g_->CheckEquipUnequipDevice(1), 1);
    EXPECT_EQ(g_->Flags & (kWanted | kDevice), 0u);
    // No button is pressed from here on. The pending scanner alone must carry the request over,
    // and it waits for as long as the weapon state is not None.
    Untouch();
    EXPECT_EQ(g_->CheckEquipUnequipDevice(1), 1);
    EXPECT_EQ(g_->Flags & kDevice, 0u); // the gun is still out
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
    Untouch();
    EXPECT_EQ(g_->CheckEquipUnequipDevice(1), 1);
    EXPECT_EQ(g_->Flags & kDevice, kDevice);
    // The slot in use matches the pending one again, so the next check finds nothing left to do.
    EXPECT_EQ(g_->DeviceSlot, 0);
    Untouch();
    EXPECT_EQ(g_->CheckEquipUnequipDevice(1), 1); // nothing new

    // The pack tells the pick-ups when it runs out.
    std::vector<std::string> log;
    RecordingPickUp a(&log, 'a');
    ZVBhv_PowerUp::PowerUpList[0] = &a;
    ZVBhv_PowerUp::nPowerUp = 1;
    g_->AddDevice(5);
    g_->AddRefill(5, 1);
    g_->Flags = 0;
    // The scanner has type 1 and the pack type 5, so the pack sits in slot 1.
    g_->HUDDevice = 1;
    p_->Life.life = 40.0f;
    p_->Life.lifeMax = 100.0f;
    ZVBhv_GameManager::DifficultySetting[6] = 0.1f;
    Touch(false, false, true);
    EXPECT_EQ(g_->CheckEquipUnequipDevice(1), 1);
    // The single refill is used, which empties the pack and sends the three ids of device type 5.
    EXPECT_EQ(log, (std::vector<std::string>{"a58", "a59", "a60"}));
    EXPECT_EQ(g_->IsDeviceEmpty(5), 1);
    ZVBhv_PowerUp::nPowerUp = 0;
}

TEST_F(PlayerGearTest, NextBestWeaponPicksTheHighestLoadedType) {
    // With nothing carried there is no candidate, and the answer is 0.
    EXPECT_EQ(g_->GetNextBestWeapon(-1, 1), 0);
    for (int t : {0, 5, 6, 10}) {
        g_->AddWeapon(t);
    }
    // Types 0, 5, 6 and 10 occupy slots 0 to 3, but just 0 and 6 have rounds. The search must pass
    // over 10 and choose 6 in slot 2.
    g_->AddAmmo(0, 2);
    g_->AddAmmo(6, 2);
    g_->Flags |= ZVBHV_PLR_GEAR_AUTODRAW;
    EXPECT_EQ(g_->GetNextBestWeapon(6, 1), 0); // carried and loaded
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_AUTODRAW, ZVBHV_PLR_GEAR_AUTODRAW);
    g_->Flags = 0;
    // The weapon asked about is carried but empty, so a replacement is looked for; with type 6
    // above, no search was needed and the flags stayed as they were.
    EXPECT_EQ(g_->GetNextBestWeapon(10, 1), 1);
    EXPECT_EQ(g_->HUDWeapon, 2);
    // The automatic draw goes straight through the weapon button.
    EXPECT_EQ(g_->Flags & (kWanted | ZVBHV_PLR_GEAR_AUTODRAW), kWanted);
    EXPECT_EQ(g_->WeaponSlot, 2);

    g_->Create(p_);
    g_->AddWeapon(0);
    g_->AddWeapon(10);
    g_->AddAmmo(0, 1);
    // The shoot button is held while the weapon changes. If the touch survived, the replacement
    // would be drawn and fired at once.
    Touch(true, false, false);
    EXPECT_EQ(g_->GetNextBestWeapon(-1, 0), 1);
    EXPECT_EQ(g_->HUDWeapon, 0);
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_FIREATONCE, 0u); // the shoot touch was dropped
    // The negative amount takes away the last round. Without a loaded weapon the answer is 0, and
    // the automatic draw is cancelled so that it does not stay set.
    g_->AddAmmo(0, -5);
    g_->Flags |= ZVBHV_PLR_GEAR_AUTODRAW;
    EXPECT_EQ(g_->GetNextBestWeapon(-1, 1), 0);
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_AUTODRAW, 0u);
}

TEST_F(PlayerGearTest, RefillingTheEmptyWeaponInHandSelectsTheRefilledOne) {
    for (int t : {6, 10}) {
        g_->AddWeapon(t);
    }
    // Slot 0, the empty type 6, is in hand, pending and selected. Rounds for type 10 must move all
    // three to slot 1.
    g_->WeaponSlot = g_->PendingWeaponSlot = g_->HUDWeapon = 0;
    EXPECT_EQ(g_->AddAmmo(10, 3), 1);
    EXPECT_EQ(g_->WeaponSlot, 1);
    EXPECT_EQ(g_->PendingWeaponSlot, 1);
    EXPECT_EQ(g_->HUDWeapon, 1);
    // A loaded weapon in hand, or one drawn, keeps its slot.
    g_->AddAmmo(6, 3);
    EXPECT_EQ(g_->WeaponSlot, 1);
    // Back to an empty weapon in slot 0, this time drawn. The rounds given to type 10 must not
    // switch weapons in the player's hands.
    g_->WeaponSlot = 0;
    g_->DeleteAmmo(6);
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    g_->AddAmmo(10, 1);
    EXPECT_EQ(g_->WeaponSlot, 0);
}

// --- The tick --------------------------------------------------------------------------------

TEST_F(PlayerGearTest, TheTickDispatchesTimesOutTheHudAndLeans) {
    TraceRecorder traces;
    // The spy camera stays out while wanted and its battery lasts; its Use step reads it.
    g_->DeviceState = ZVBHV_PLR_GEAR_DS_USE;
    g_->CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_SPYCAM;
    g_->Flags |= ZVBHV_PLR_GEAR_DEVICEREQUEST;
    // Gives the spy camera a life above zero, so its Use step keeps it out for the whole loop.
    rec_.Answer("SpyCam.GetLife", 1.0f);
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    // Slots and HUD selections all differ, so the values after the timeout show which field each
    // was restored from.
    g_->DeviceSlot = 1;
    g_->HUDDevice = 2;
    g_->WeaponSlot = 3;
    g_->HUDWeapon = 4;
    // The Fire step goes back to the aim: each tick fires again.
    for (int i = 0; i < 180; ++i) {
        g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
        g_->Update60();
    }
    EXPECT_EQ(g_->HUDDevice, 2);
    EXPECT_EQ(g_->HUDWeapon, 4);
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_FIRE;
    // The selections survive 180 ticks. The 181st puts them back to the slots in use and starts
    // the timer from zero.
    g_->Update60();
    EXPECT_EQ(g_->HUDDevice, 1);
    EXPECT_EQ(g_->HUDWeapon, 3);
    EXPECT_EQ(g_->DeviceHUDTimer, 0.0f);
    // One reading per tick, 180 in the loop and one after it, so the device step runs exactly once
    // in each Update60.
    EXPECT_EQ(Calls("SpyCam.GetLife"), 181);
    // No weapon in hand: each Fire step says so and goes back to the aim.
    EXPECT_EQ(traces.count("TODO"), 181);

    // Held at zero outside Use and Aim/Fire/Reload.
    g_->Update60();
    g_->DeviceState = ZVBHV_PLR_GEAR_DS_EQUIP;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_UNEQUIP;
    g_->Update60();
    EXPECT_EQ(g_->DeviceHUDTimer, 0.0f);
    EXPECT_EQ(g_->WeaponHUDTimer, 0.0f);

    // With camouflage unwanted: Equip goes on to Use, Use to Unequip and Unequip to None.
    g_->CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE;
    // The weapon column is just a label for failures, since the log is expected to stay empty. In
    // the fourth row a weapon and a device step run in the same tick.
    const struct {
        int weaponState, deviceState;
        uint32_t flags;
        const char* weapon;
        int deviceAfter;
    } steps[] = {
        {0, 0, 0, "Gear.Update60WeaponNone", 0},
        {1, 1, 0, "Gear.Update60WeaponEquip", 2},
        {2, 3, 0, "Gear.Update60WeaponAim", 0},
        {2, 2, ZVBHV_PLR_GEAR_AIMALONG, "Gear.Update60WeaponAimAlong", 3},
        {4, 0, 0, "Gear.Update60WeaponUnequip", 0},
        {5, 0, 0, "Gear.Update60WeaponReload", 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.weapon);
        g_->WeaponState = s.weaponState;
        g_->DeviceState = s.deviceState;
        g_->Flags = s.flags;
        rec_.log.clear();
        g_->Update60();
        EXPECT_TRUE(rec_.log.empty());
        EXPECT_EQ(g_->DeviceState, s.deviceAfter);
    }
    // One past the last state of each machine: weapon states run from 0 to 5 and device states
    // from 0 to 3. Both must be reported without any recorded call.
    g_->WeaponState = 6;
    g_->DeviceState = 4;
    rec_.log.clear();
    g_->Update60();
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_TRUE(traces.contains("Unkown Gear StateDevice!!"));
    EXPECT_TRUE(traces.contains("Unkown Gear StateWeapon!!"));

    // The lean request while aiming along a wall with vision or the scanner in use.
    const struct {
        int along, device, deviceState;
        bool lean;
        float side;
    } leans[] = {
        {2, 0, 2, true, 1.0f}, {3, 1, 2, true, -1.0f}, {2, 2, 2, false, 0},
        {1, 0, 2, false, 0},   {4, 0, 2, false, 0},    {3, 0, 1, false, 0},
    };
    for (const auto& l : leans) {
        SCOPED_TRACE(testing::Message() << l.along << " " << l.device << " " << l.deviceState);
        g_->WeaponState = 0;
        g_->DeviceState = l.deviceState;
        g_->CurrentDeviceType = l.device;
        g_->AimAlongState = l.along;
        g_->Flags = ZVBHV_PLR_GEAR_AIMALONG;
        // The camera fields are cleared for each row, because a lean left by the row before would
        // pass for a new one.
        p_->Camera.Flags2 = 0;
        p_->Camera.ScopeSide = 0.0f;
        g_->Update60();
        EXPECT_EQ((p_->Camera.Flags2 & ZVBHV_PLR_CAM2_SCOPESHIFT) != 0, l.lean);
        EXPECT_EQ(p_->Camera.ScopeSide, l.side);
    }
    // Same along state, device and use as the first row, but without the aim-along flag. The state
    // alone must not cause a lean.
    g_->Flags = 0;
    g_->AimAlongState = 2;
    g_->CurrentDeviceType = 0;
    g_->DeviceState = 2;
    p_->Camera.Flags2 = 0;
    g_->Update60();
    EXPECT_EQ(p_->Camera.Flags2 & ZVBHV_PLR_CAM2_SCOPESHIFT, 0u);
}

TEST_F(PlayerGearTest, AfterDeactivateNothingRuns) {
    g_->DeviceState = ZVBHV_PLR_GEAR_DS_USE;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    // Non-zero timers reveal both a tick that counts and one that resets: either would change 1.0.
    g_->DeviceHUDTimer = 1.0f;
    g_->WeaponHUDTimer = 1.0f;
    g_->Deactivate();
    rec_.log.clear();
    g_->Update60();
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(g_->DeviceHUDTimer, 1.0f);
    EXPECT_EQ(g_->WeaponHUDTimer, 1.0f);
}

TEST_F(PlayerGearTest, CreateKeepsItsFourBitsAndStartsEmpty) {
    g_->AddWeapon(10);
    g_->AddDevice(5);
    // Sets all bits, so the flags left after Create show exactly which ones are carried over.
    g_->Flags = 0xffffffffu;
    g_->WeaponState = 2;
    g_->DeferredCount = 3;
    g_->HUDWeapon = 4;
    // A held mode request that has to be released while the gear is made again. Its effect shows
    // in the mode of -1, the counter of 0 and the two extra marks.
    g_->WeaponModeRequests = 1;
    g_->WeaponMode = 0;
    // Destroy cuts the link to the player, and Create below sets it again together with the
    // scanner.
    g_->Destroy();
    EXPECT_EQ(g_->Owner, nullptr);
    g_->Create(p_);
    // The four kept bits, and the release of the held weapon mode marks the change.
    EXPECT_EQ(g_->Flags, 0x1u | 0x10u | 0x20u | 0x20000u | ZVBHV_PLR_GEAR_MODECHANGED |
                             ZVBHV_PLR_GEAR_AIMTWIST);
    EXPECT_EQ(g_->WeaponCount + g_->DeviceCount + g_->DeferredCount, 0u);
    EXPECT_EQ(g_->WeaponState, 0);
    EXPECT_EQ(g_->HUDWeapon, 0);
    EXPECT_EQ(g_->WeaponMode, -1); // released by the held request
    EXPECT_EQ(g_->WeaponModeRequests, 0);
    EXPECT_EQ(g_->CurrentWeaponType, -1);
    EXPECT_EQ(g_->AimAlongState, -1);
    EXPECT_EQ(g_->Owner, p_);
    EXPECT_EQ(g_->Scanner.get(), &Device_RetinalScanner);
    EXPECT_EQ(g_->DynObjCount, 5u); // the held meshes made again
}

// Night vision taken up with the scoped rifle drawn puts the scope away; a rifle only
// remembered as the last type, or a button only looked at, leaves it.
TEST_F(PlayerGearTest, NightVisionPutsTheDrawnRiflesScopeAway) {
    struct Case {
        const char* why;
        int act;
        uint32_t flags;
        bool putAway;
    } cases[] = {
        {"drawn", 1, kWanted, true},
        {"not drawn", 1, 0, false},
        {"only looked at", 0, kWanted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g_->Create(p_);
        g_->AddDevice(ZVBHV_PLR_GEAR_DEVICE_VISION);
        g_->HUDDevice = 0;
        g_->Flags = c.flags;
        // The remembered type is the rifle in all three rows; what differs is whether it is wanted
        // and whether the check may act.
        g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_RIFLE;
        // An open scope shows in three places: this state, the HUD target flag and the condition
        // flag. They must be cleared together or left together.
        g_->ScopeState = 1;
        ZVBhv_GameManager::HUD.Target.Flags |= HUDTARGET_SNIPER;
        ZVBhv_Condition::sFlags |= ZVBHV_COND_DEVICE_SNIPER;
        Touch(false, false, true);
        g_->CheckEquipUnequipDevice(c.act);
        EXPECT_EQ(g_->ScopeState, c.putAway ? -1 : 1);
        EXPECT_EQ((ZVBhv_GameManager::HUD.Target.Flags & HUDTARGET_SNIPER) == 0, c.putAway);
        EXPECT_EQ((ZVBhv_Condition::sFlags & ZVBHV_COND_DEVICE_SNIPER) == 0, c.putAway);
    }
    // The HUD and the condition flags are static, and the rows that leave the scope open would
    // pass them on to later tests.
    ZVBhv_GameManager::HUD.Target.Flags &= ~uint32_t(HUDTARGET_SNIPER);
    ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_SNIPER);
}

TEST_F(PlayerGearTest, TheGoodStatesForTheViewAreTheWalkingAndStandingOnes) {
    p_->pCurrentState = &p_->StateMoveCL;
    p_->CondCurrentState.Reset();
    EXPECT_EQ(g_->IsPlayerInGoodVCState(), 1);
    // The answer follows the player's state pointer, so changing it between calls is enough to
    // change the result.
    p_->pCurrentState = &p_->StateStayC;
    EXPECT_EQ(g_->IsPlayerInGoodVCState(), 1);
    p_->pCurrentState = &p_->StateFallF;
    EXPECT_EQ(g_->IsPlayerInGoodVCState(), 0);
}

// --- Natives and the power-up table ----------------------------------------------------------

TEST_F(PlayerGearTest, ScriptNativesBlockResetAndAnswer) {
    // Both a drawn weapon and active camouflage are set up, because blocking has to undo what is
    // already out as well as prevent new use.
    g_->DeviceState = ZVBHV_PLR_GEAR_DS_USE;
    g_->CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE;
    p_->ControlFlags |= PLR_CONTROL_CAMOUFLAGE;
    g_->WeaponState = ZVBHV_PLR_GEAR_WS_AIM;
    g_->CurrentWeaponType = ZVBHV_PLR_GEAR_WEAPON_GUN;
    EXPECT_EQ(bhvnGMDisableWeapons(1), 1);
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_WEAPONSBLOCKED, ZVBHV_PLR_GEAR_WEAPONSBLOCKED);
    EXPECT_EQ(bhvnGMDisableDevices(1), 1);
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_DEVICESBLOCKED, ZVBHV_PLR_GEAR_DEVICESBLOCKED);
    EXPECT_EQ(g_->WeaponState, ZVBHV_PLR_GEAR_WS_NONE); // put away at once
    EXPECT_EQ(g_->DeviceState, ZVBHV_PLR_GEAR_DS_NONE); // the camouflage too
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_CAMOUFLAGE, 0u);
    // Unblocking clears the bits. The checks below do not expect the weapon or the device to come
    // back.
    bhvnGMDisableWeapons(0);
    bhvnGMDisableDevices(0);
    EXPECT_EQ(g_->Flags & (ZVBHV_PLR_GEAR_WEAPONSBLOCKED | ZVBHV_PLR_GEAR_DEVICESBLOCKED), 0u);
    EXPECT_EQ(bhvnPlayerDisableHair(1), 1);

    g_->AddWeapon(10);
    g_->AddDevice(5);
    EXPECT_EQ(bhvnGMResetGear(), 1);
    EXPECT_EQ(g_->WeaponCount + g_->DeviceCount, 0u);
    // Walks the whole arrays, not just the carried slots, since no old type or amount may remain
    // in an unused record.
    for (const ZVBhv_PlayerGear_Weapon& w : g_->Weapons) {
        EXPECT_EQ(w.Type, -1);
        EXPECT_EQ(w.Ammo, 0);
    }
    for (const ZVBhv_PlayerGear_Device& d : g_->Devices) {
        EXPECT_EQ(d.Type, -1);
        EXPECT_EQ(d.Refills, 0);
    }
    EXPECT_EQ(g_->DynObjCount, 5u); // destroyed and made again
    EXPECT_EQ(bhvnPlayerIsGearActive(0), 1);

    ZVBhv_Player* saved = ZVBhv_Player::pZVPlayers[0];
    // Without a player the natives must answer 0 instead of reaching for the gear. The checks here
    // do not abort the test, so the pointer is put back before TearDown needs the player.
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    EXPECT_EQ(bhvnPlayerIsGearActive(0), 0);
    EXPECT_EQ(bhvnGMResetGear(), 0);
    EXPECT_EQ(bhvnGMDisableWeapons(1), 0);
    EXPECT_EQ(bhvnGMDisableDevices(1), 0);
    EXPECT_EQ(bhvnPlayerDisableHair(1), 0);
    EXPECT_EQ(ZVBhv_PowerUp::UpdatePowerUp(10, 0), 0);
    ZVBhv_Player::pZVPlayers[0] = saved;
}

TEST_F(PlayerGearTest, PowerUpTypesGiveCountAndRemoveThroughTheGear) {
    // The third word of each row is the default amount; give each row its own.
    for (int id = 0; id < ZVBHV_GM_GEAR_COUNT; ++id) {
        // Raises the maximum from 60 to 1000, as amounts of 100 and more would otherwise be cut
        // and could not identify their row.
        ZVBhv_GameManager::GearSettings[id].Words[0] = 1000;
        ZVBhv_GameManager::GearSettings[id].Words[2] = uint32_t(100 + id);
    }
    // -1 in weapon or device marks the kind a row does not reach. count is what is passed in,
    // amount what the item holds afterwards.
    struct Case {
        int type, count;
        int answer;
        int weapon, device; // what it reaches
        int amount;         // what it holds afterwards
    };
    // An amount of 100 plus a row number names the row used: type 30 gives 101, so weapon 10 reads
    // row 1. Type 10 gives the weapon empty, 20 adds the passed count and 30 the row's default.
    // Type 62 with a count of 0 still gives one refill.
    const Case cases[] = {
        {10, 5, 1, 10, -1, 0},  {19, 5, 1, 3, -1, 0},    {12, 5, 1, 9, -1, 0},
        {20, 5, 1, 10, -1, 5},  {23, 5, 1, 5, -1, 5},    {24, 5, 1, 8, -1, 5},
        {29, 5, 1, 3, -1, 5},   {30, 5, 1, 10, -1, 101}, {33, 5, 1, 5, -1, 105},
        {34, 5, 1, 8, -1, 106}, {39, 5, 1, 3, -1, 111},  {2, 5, 1, 9, -1, 104},
        {3, 5, 1, 6, -1, 102},  {4, 5, 1, 8, -1, 106},   {5, 5, 1, 10, -1, 101},
        {6, 5, 1, 8, -1, 5},    {55, 5, 1, 7, -1, 0},    {56, 5, 1, 7, -1, 5},
        {57, 5, 1, 7, -1, 103}, {40, 5, 1, -1, 0, 0},    {44, 5, 1, -1, 4, 0},
        {45, 5, 1, -1, 0, 5},   {49, 5, 1, -1, 4, 5},    {50, 5, 1, -1, 0, 112},
        {54, 5, 1, -1, 4, 116}, {58, 5, 1, -1, 5, 0},    {59, 5, 1, -1, 5, 5},
        {60, 5, 1, -1, 5, 117}, {61, 5, 1, -1, 6, 0},    {62, 0, 1, -1, 6, 1},
        {63, 5, 1, -1, 6, 118},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        g_->Create(p_);
        // These types hold ammunition alone and answer 0 until the weapon is carried. The others
        // bring their item with them, such as type 24, which gives weapon 8 together with 5
        // rounds.
        const bool ammoOnly = (c.type >= 20 && c.type <= 23) || (c.type >= 30 && c.type <= 33) ||
                              c.type == 56 || c.type == 57 || c.type == 2 || c.type == 3 ||
                              c.type == 5;
        if (ammoOnly) {
            // Without the weapon there is nothing to fill.
            EXPECT_EQ(ZVBhv_PowerUp::UpdatePowerUp(c.type, c.count), 0);
            g_->AddWeapon(c.weapon);
        }
        bhvGlobalFlags &= ~uint32_t(BHV_GFLAG_TESTINGMODE);
        EXPECT_EQ(ZVBhv_PowerUp::UpdatePowerUp(c.type, c.count), c.answer);
        if (c.weapon >= 0) {
            // Compares the complete list, so a second weapon added by mistake would fail as well.
            EXPECT_EQ(WeaponTypes(), std::vector<int>{c.weapon});
            EXPECT_EQ(g_->GetAmmoCount(c.weapon), c.amount);
        } else {
            EXPECT_EQ(DeviceTypes(), std::vector<int>{c.device});
            EXPECT_EQ(g_->GetRefillCount(c.device), c.amount);
        }
    }

    // Reading and removing: the item types read and remove the item, the others the count.
    g_->Create(p_);
    // A count of 0 is passed, yet the weapon holds 106: this type takes the amount from its row
    // and ignores the count.
    ZVBhv_PowerUp::UpdatePowerUp(34, 0); // weapon 8 with 106
    ZVBhv_PowerUp::UpdatePowerUp(59, 4);
    ZVBhv_PowerUp::UpdatePowerUp(62, 2);
    EXPECT_EQ(ZVBhv_PowerUp::GetCount(14), 106);
    // Types 8 and 58 both read device 5, and type 9 reads device 6. Type 45 belongs to a device
    // not carried here and gives 0.
    EXPECT_EQ(ZVBhv_PowerUp::GetCount(8), 4);
    EXPECT_EQ(ZVBhv_PowerUp::GetCount(58), 4);
    EXPECT_EQ(ZVBhv_PowerUp::GetCount(9), 2);
    EXPECT_EQ(ZVBhv_PowerUp::GetCount(45), 0);
    // Type 24 removes the rounds and leaves weapon 8 in its slot; type 14 below removes the weapon
    // itself.
    EXPECT_EQ(ZVBhv_PowerUp::DeletePowerUp(24), 1);
    EXPECT_EQ(g_->GetAmmoCount(8), 0);
    EXPECT_EQ(WeaponTypes(), std::vector<int>{8});
    EXPECT_EQ(ZVBhv_PowerUp::DeletePowerUp(14), 1);
    EXPECT_TRUE(WeaponTypes().empty());
    // Removes the refills of device 5, which stays carried: it is still listed after type 9 has
    // taken device 6 away.
    EXPECT_EQ(ZVBhv_PowerUp::DeletePowerUp(60), 1);
    EXPECT_EQ(ZVBhv_PowerUp::GetCount(58), 0);
    EXPECT_EQ(ZVBhv_PowerUp::DeletePowerUp(9), 1);
    EXPECT_EQ(DeviceTypes(), std::vector<int>{5});
    EXPECT_EQ(ZVBhv_PowerUp::DeletePowerUp(8), 1);
    EXPECT_TRUE(DeviceTypes().empty());

    TraceRecorder traces;
    // Some of these are valid elsewhere: 8 and 9 can be read and removed above but not given. The
    // trace count of 7 shows one message for each type.
    for (int t : {0, 1, 7, 8, 9, 64, -1}) {
        EXPECT_EQ(ZVBhv_PowerUp::UpdatePowerUp(t, 1), 0) << t;
    }
    EXPECT_EQ(traces.count("\"Unkown Powerup Type!! (maybe a weapon instead of a bullet type)\""),
              7);
    // 20, 34, 56 and 59 can be given but not read, so each call has its own set of valid types.
    for (int t : {0, 7, 20, 34, 56, 59, 64}) {
        EXPECT_EQ(ZVBhv_PowerUp::GetCount(t), 0) << t;
    }
    EXPECT_EQ(traces.count("\"Unknown Device or Weapon Type!!\""), 7);
    for (int t : {0, 1, 2, 6, 7, 64}) {
        EXPECT_EQ(ZVBhv_PowerUp::DeletePowerUp(t), 0) << t;
    }
    EXPECT_EQ(traces.count("\"Unknown PowerUp Type!!\""), 6);
    // None of the refused calls may have added anything on the way.
    EXPECT_TRUE(DeviceTypes().empty());
    EXPECT_TRUE(WeaponTypes().empty());
}

} // namespace
