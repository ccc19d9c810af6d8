// What a power-up type gives, counts and takes away through the level player's gear. The
// pick-ups lying in the level and the scripts' power-up natives both come through here.

#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"

ZVBhv_PowerUp* ZVBhv_PowerUp::PowerUpList[ZVBhv_PowerUp::kListSize];

namespace {

// The ten weapon families of the power-up types, as weapon types.
constexpr int kFamily[10] = {10, 6, 9, 5, 8, 4, 0, 1, 2, 3};
constexpr int kThirdGun = 7;
constexpr int kHealthPack = 5;
constexpr int kBatteryPack = 6;
constexpr int kAmountWord = 2;

ZVBhv_PlayerGear* Gear() {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    return player ? &player->Gear : nullptr;
}

int WeaponAmount(int weapon) {
    return int32_t(ZVBhv_GameManager::GearSettings[plrGearWeaponGearId(weapon)].Words[kAmountWord]);
}

int DeviceAmount(int device) {
    return int32_t(
        ZVBhv_GameManager::GearSettings[ZVBHV_GEAR_FIRSTDEVICE + device].Words[kAmountWord]);
}

// What a type means: a weapon or a device, and whether the row gives the item itself, its
// count (the caller's) or its default amount. -1 for a type of no row.
struct Row {
    int weapon = -1, device = -1;
    bool item = false; // the weapon or device is added first
    int amount = 0;    // 0 none, 1 the caller's count, 2 the default
    bool read = false; // GetCount and a whole-item removal answer it
};

Row RowOf(int type) {
    Row r;
    if (type >= 10 && type <= 19) {
        r.weapon = kFamily[type - 10];
        r.item = r.read = true;
    } else if (type >= 20 && type <= 29) {
        r.weapon = kFamily[type - 20];
        r.item = type >= 24;
        r.amount = 1;
    } else if (type >= 30 && type <= 39) {
        r.weapon = kFamily[type - 30];
        r.item = type >= 34;
        r.amount = 2;
    } else if (type >= 55 && type <= 57) {
        r.weapon = kThirdGun;
        r.item = r.read = type == 55;
        r.amount = type - 55;
    } else if (type >= 40 && type <= 54) {
        r.device = (type - 40) % 5;
        r.item = true;
        r.read = type <= 44;
        r.amount = (type - 40) / 5;
    } else if (type >= 58 && type <= 63) {
        r.device = type <= 60 ? kHealthPack : kBatteryPack;
        r.item = true;
        r.read = type == 58 || type == 61;
        r.amount = (type - 58) % 3;
    }
    return r;
}

} // namespace

int ZVBhv_PowerUp::UpdatePowerUp(int type, int count) {
    // The short types are older names of rows of the table.
    static constexpr int kAlias[5] = {32, 31, 34, 30, 24};
    if (type >= 2 && type <= 6) {
        type = kAlias[type - 2];
    }
    const Row r = RowOf(type);
    if (r.weapon < 0 && r.device < 0) {
        hlpERROR("\"Unkown Powerup Type!! (maybe a weapon instead of a bullet type)\"");
        return 0;
    }
    ZVBhv_PlayerGear* gear = Gear();
    if (!gear) {
        return 0;
    }
    if (r.weapon >= 0) {
        int answer = r.item ? gear->AddWeapon(r.weapon) : 0;
        if (r.amount) {
            answer = gear->AddAmmo(r.weapon, r.amount == 1 ? count : WeaponAmount(r.weapon));
        }
        return answer;
    }
    int answer = gear->AddDevice(r.device);
    if (r.amount) {
        answer = gear->AddRefill(r.device, r.amount == 1 ? count : DeviceAmount(r.device));
    }
    return answer;
}

namespace {

// Types 8 and 9 read and remove the two packs.
int ReadAlias(int type) {
    return type == 8 ? 58 : type == 9 ? 61 : type;
}

} // namespace

int ZVBhv_PowerUp::GetCount(int type) {
    const Row r = RowOf(ReadAlias(type));
    if (!r.read) {
        hlpERROR("\"Unknown Device or Weapon Type!!\"");
        return 0;
    }
    ZVBhv_PlayerGear* gear = Gear();
    if (!gear) {
        return 0;
    }
    return r.weapon >= 0 ? gear->GetAmmoCount(r.weapon) : gear->GetRefillCount(r.device);
}

int ZVBhv_PowerUp::DeletePowerUp(int type) {
    const Row r = RowOf(ReadAlias(type));
    if (r.weapon < 0 && r.device < 0) {
        hlpERROR("\"Unknown PowerUp Type!!\"");
        return 0;
    }
    ZVBhv_PlayerGear* gear = Gear();
    if (!gear) {
        return 0;
    }
    if (r.weapon >= 0) {
        return r.read ? gear->DeleteWeapon(r.weapon) : gear->DeleteAmmo(r.weapon);
    }
    return r.read ? gear->DeleteDevice(r.device) : gear->DeleteRefill(r.device);
}
