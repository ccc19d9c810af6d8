// The player's continue point and its part of the saved game: the group record (life, battery,
// gear, objectives) and the level record (continue point, scanned retinas).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"

namespace {

// What a respawn is given in place of a dead or unreadable life.
constexpr float kRespawnLife = 0.05f;
// Highest weapon type accepted from a saved record, inclusive: 10 passes and 11 is dropped.
constexpr int kLastWeaponType = 10;
constexpr int kLastDeviceType = 6;

// Clamps before narrowing, because a bare cast would wrap: 70000 becomes 65535 instead of 4464,
// and -1 becomes 0 instead of 65535.
uint16_t Count16(int32_t n) {
    return uint16_t(std::clamp(n, 0, 0xFFFF));
}

bool Finite(const MTH_VECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Types outside the gear's range come back empty.
bool GoodType(int32_t type, int last) {
    // -1 marks an empty slot, so it counts as good and passes without a trace.
    return type >= -1 && type <= last;
}

// A group record read from the card, made safe for the respawn; each kind of correction is
// traced once.
void SanitiseGroup(ZVBHV_PLR_GROUPRECORD& r) {
    // The finite test is needed beside the comparison, since a NaN compares false with <= 0 and
    // would slip through. A finite life of zero or less is replaced without a trace.
    if (!std::isfinite(r.Life) || r.Life <= 0.0f) {
        if (!std::isfinite(r.Life)) {
            hlpERROR("saved life is not a number, respawning with %g", double(kRespawnLife));
        }
        r.Life = kRespawnLife;
    }
    if (!std::isfinite(r.Battery)) {
        hlpERROR("saved battery is not a number, respawning empty");
        r.Battery = 0.0f;
    }
    // The count says how many objective entries are in use, so it is held to the array size before
    // the record is accepted.
    if (r.ObjectiveCount > ZVBHV_PLR_REC_OBJECTIVES) {
        hlpERROR("saved objective count %u held to %d", unsigned(r.ObjectiveCount),
                 ZVBHV_PLR_REC_OBJECTIVES);
        r.ObjectiveCount = ZVBHV_PLR_REC_OBJECTIVES;
    }
    // Limits the trace to the first bad slot; the later bad ones are still emptied.
    bool traced = false;
    for (int i = 0; i < ZVBHV_PLR_REC_WEAPONS; ++i) {
        if (!GoodType(r.WeaponTypes[i], kLastWeaponType)) {
            if (!traced) {
                hlpERROR("saved weapon type %d in slot %d dropped", r.WeaponTypes[i], i);
                traced = true;
            }
            // Type -1 with no ammo is the same pair SetContinueData writes for a slot that carries
            // nothing.
            r.WeaponTypes[i] = -1;
            r.WeaponAmmo[i] = 0;
        }
    }
    // Rearmed so that a bad device is traced even when a bad weapon already was.
    traced = false;
    for (int i = 0; i < ZVBHV_PLR_REC_DEVICES_USED; ++i) {
        if (!GoodType(r.DeviceTypes[i], kLastDeviceType)) {
            if (!traced) {
                hlpERROR("saved device type %d in slot %d dropped", r.DeviceTypes[i], i);
                traced = true;
            }
            r.DeviceTypes[i] = -1;
            r.DeviceRefills[i] = 0;
        }
    }
    if (!GoodType(r.CurrentWeapon, kLastWeaponType)) {
        hlpERROR("saved current weapon type %d dropped", r.CurrentWeapon);
        r.CurrentWeapon = -1;
    }
    if (!GoodType(r.CurrentDevice, kLastDeviceType)) {
        hlpERROR("saved current device type %d dropped", r.CurrentDevice);
        r.CurrentDevice = -1;
    }
}

} // namespace

// Copies the player's live state into the two records in memory and writes nothing out itself;
// OnSaveGroupState and OnSaveLevelState do that. A null position or direction leaves that part of
// the continue point as it was.
void ZVBhv_Player::SetContinueData(const MTH_VECTOR3* position, const MTH_VECTOR3* direction) {
    ZVBHV_PLR_LEVELRECORD& level = LevelRecord;
    ZVBHV_PLR_GROUPRECORD& group = GroupRecord;
    if (position) {
        level.Position = *position;
    }
    if (direction) {
        level.Direction = *direction;
    }
    // Only what the scanner's ring still holds: older recordings have been overwritten.
    const int slots = int(std::min<uint32_t>(plrScannerRecordCount(), PLR_SCANNER_RING));
    uint32_t ids = 0;
    // Null ring entries are skipped and the ids packed together: with three slots and the middle
    // one null, ids land at 0 and 1 and the count is 2. Ids past the count are leftovers and must
    // not be read.
    for (int i = 0; i < slots && ids < uint32_t(ZVBHV_PLR_REC_RETINAS); ++i) {
        if (const sQENOBJECT* o = plrScannerRecord(i)) {
            level.ScannedIds[ids++] = o->UID;
        }
    }
    level.ScannedCount = ids;

    group.Life = Life.life;
    group.Battery = Life.battery;

    const int objectives = std::clamp(plrObjectiveCount(), 0, ZVBHV_PLR_REC_OBJECTIVES);
    group.ObjectiveCount = uint16_t(objectives);
    for (int i = 0; i < objectives; ++i) {
        group.ObjectiveIds[i] = plrObjectiveTextId(i);
        // Stored inverted: a line whose active flag is set is saved as 0, any other as 1.
        group.ObjectiveDone[i] = (plrObjectiveLineFlags(i) & PLR_OBJECTIVE_ACTIVE) ? 0 : 1;
    }

    const int weapons = std::min<int>(Gear.WeaponCount, ZVBHV_PLR_GEAR_WEAPON_SLOTS);
    // Every record slot is written, carried or not, so a weapon lost since the last continue point
    // does not linger in the record.
    for (int i = 0; i < ZVBHV_PLR_REC_WEAPONS; ++i) {
        const bool carried = i < weapons;
        group.WeaponTypes[i] = carried ? Gear.Weapons[i].Type : -1;
        group.WeaponAmmo[i] = carried ? Count16(Gear.Weapons[i].Ammo) : 0;
    }
    group.CurrentWeapon = Gear.GetCurrentWeapon();
    group.CurrentDevice = plrGearActiveDeviceType(this);
    const int devices = std::min<int>(Gear.DeviceCount, ZVBHV_PLR_GEAR_DEVICE_SLOTS);
    for (int i = 0; i < ZVBHV_PLR_REC_DEVICES_USED; ++i) {
        const bool carried = i < devices;
        group.DeviceTypes[i] = carried ? Gear.Devices[i].Type : -1;
        group.DeviceRefills[i] = carried ? Count16(Gear.Devices[i].Refills) : 0;
    }
}

// Moves the continue point to the checkpoint and requests the saves. The records and the profile
// are updated first, because the save handlers write the records as they stand. A null checkpoint
// changes nothing and still returns 1.
int ZVBhv_Player::OnCheckPointCleared(sQENOBJECT* checkPoint) {
    if (!checkPoint) {
        return 1;
    }
    MTH_VECTOR3 position{};
    checkPoint->pVTable->GetPosition(checkPoint, &position);
    MTH_VECTOR3 direction{};
    if (const sMTHXFORM* xform = checkPoint->pVTable->GetXFormPtr(checkPoint)) {
        direction = {xform->Ref.m[0][0], xform->Ref.m[0][1], xform->Ref.m[0][2]};
    }
    SetContinueData(&position, &direction);
    ZVBHV_GM_PLAYERDATA& profile = ZVBhv_GameManager::PlayerData;
    profile.SavedGroupID = ZVBhv_GameManager::GroupID;
    profile.SavedLevelID = ZVBhv_GameManager::LevelID;
    profile.Flags &= ~uint32_t(ZVBHV_GM_PLAYER_FRESH);
    IoExSavePlayerState();
    IoExSaveGroupState();
    IoExSaveLevelState();
    return 1;
}

// Adds no data of the player's own here; that goes into the group and level records.
int ZVBhv_Player::OnSavePlayerState() {
    ZVBhv_Basic::OnSavePlayerState();
    return 1;
}

int ZVBhv_Player::OnLoadPlayerState() {
    ZVBhv_Basic::OnLoadPlayerState();
    return 1;
}

int ZVBhv_Player::OnSaveGroupState() {
    ZVBhv_Basic::OnSaveGroupState();
    // Written as raw bytes after the base class's part. OnLoadGroupState must keep the same order
    // and size, so a change to the record's layout changes the saved format.
    IoExWrite(&GroupRecord, sizeof GroupRecord);
    return 1;
}

int ZVBhv_Player::OnLoadGroupState() {
    ZVBhv_Basic::OnLoadGroupState();
    ZVBHV_PLR_GROUPRECORD read{};
    // A refused read keeps the record the player already has.
    if (IoExRead(&read, sizeof read) == sizeof read) {
        // Corrected in the local copy, so GroupRecord never holds unchecked values.
        SanitiseGroup(read);
        GroupRecord = read;
    }
    // Entered whether or not the read succeeded; after a refused read the reset goes ahead with
    // the old record.
    SetState(&StateReset, 1);
    return 1;
}

int ZVBhv_Player::OnSaveLevelState() {
    ZVBhv_Basic::OnSaveLevelState();
    IoExWrite(&LevelRecord, sizeof LevelRecord);
    return 1;
}

int ZVBhv_Player::OnLoadLevelState() {
    ZVBhv_Basic::OnLoadLevelState();
    ZVBHV_PLR_LEVELRECORD read{};
    if (IoExRead(&read, sizeof read) == sizeof read) {
        // Bounds the count before the record is taken over, as it tells how many entries of
        // ScannedIds are valid.
        if (read.ScannedCount > uint32_t(ZVBHV_PLR_REC_RETINAS)) {
            hlpERROR("saved retina count %u held to %d", read.ScannedCount, ZVBHV_PLR_REC_RETINAS);
            read.ScannedCount = ZVBHV_PLR_REC_RETINAS;
        }
        // An unreadable point keeps the one the player has.
        if (!Finite(read.Position)) {
            // Position and direction are checked separately, so one bad vector does not discard
            // the other or the scanned ids.
            hlpERROR("saved continue position is not a number, kept");
            read.Position = LevelRecord.Position;
        }
        if (!Finite(read.Direction)) {
            hlpERROR("saved continue direction is not a number, kept");
            read.Direction = LevelRecord.Direction;
        }
        LevelRecord = read;
    }
    SetState(&StateReset, 1);
    return 1;
}

// Carries out a reset requested through the script reset bit, and returns at once when that bit is
// clear.
void ZVBhv_Player::ManageReset() {
    if (!(ControlFlags & PLR_CONTROL_SCRIPTRESET)) {
        return;
    }
    SetState(&StateStay, 0);
    // Held aside and put back by OR after InitData, so a set bit survives whatever InitData does
    // to the flags.
    const uint32_t config = ControlFlags & PLR_CONTROL_CONFIG0;
    InitData();
    ControlFlags |= config;
    Camera.SetBehind();
    plrGearWeaponInstantUnequip(this);
    plrGearDeviceInstantUnequip(this);
    Teleport(&ResetPosition, &ResetDirection);
    ZVBhv_GameManager::HUDEx.Show();
    // Makes the request one-shot: with the bit left set, the next call would reset the player
    // again.
    ControlFlags &= ~uint32_t(PLR_CONTROL_SCRIPTRESET);
}
