/*
 * Keeps the player's weapons and devices in two packed arrays sorted by type, and steps one state
 * machine for each from Update60. A choice starts as a HUD index, which CheckEquipUnequipWeapon or
 * CheckEquipUnequipDevice copies into the slot in use or the pending slot while raising or
 * dropping a request flag. The two sides share Flags and look at each other's state, because some
 * devices and a drawn weapon exclude one another. Slots are array indexes, not types, so adding or
 * removing a record can change what a stored slot refers to. Create has to run before Update60,
 * which works through Owner.
 */
#include "BHVLIB/Player/ZVBhv_PlayerGear.h"

#include <cstring>

#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "CORE/BLib/Hlp.h"

namespace {

// Seconds that one Update60 call adds to the HUD timers, so kHUDTimeout runs out after about 180
// calls.
constexpr float kTick = 1.0f / 60.0f;
constexpr float kHUDTimeout = 3.0f;
constexpr float kFullLife = 100.0f;
constexpr float kFullBattery = 1.0f;
// Lowest charge at which DeviceCanBeUsed accepts a battery device, on the scale where kFullBattery
// is 1.
constexpr float kLowestBattery = 0.01f;
constexpr int kHealthAmountSetting = 6;
constexpr int kBatteryAmountSetting = 5;
// The two device views lie just past the weapon gear ids 1 to 11, because GetCurrentDeviceView
// returns either kind from one number range.
constexpr int kDeviceViewVision = 12;
constexpr int kDeviceViewScanner = 13;

// Columns are the weapon types 0..10.
constexpr int kGearId[ZVBHV_PLR_GEAR_WEAPON_SLOTS] = {8, 9, 10, 11, 7, 5, 2, 3, 6, 4, 1};
// Each region is the gear id of the same column minus one: type 4 has gear id 7 and region 6.
// Weapon regions therefore fill 0 to 10, and device regions start right after them at
// kDeviceRegionBase.
constexpr int kRegion[ZVBHV_PLR_GEAR_WEAPON_SLOTS] = {7, 8, 9, 10, 6, 4, 1, 2, 5, 3, 0};
constexpr int kDeviceRegionBase = 11;

// Flags that Create keeps.
constexpr uint32_t kCreateKeeps = ZVBHV_PLR_GEAR_NOAUTOAIM | ZVBHV_PLR_GEAR_TASERSTRUCK |
                                  ZVBHV_PLR_GEAR_GUNEMPTY | ZVBHV_PLR_GEAR_HOLSTERAFTERALONG;

// Guards every lookup by weapon type, since a type of -1 stands for no weapon in this class and
// would index before the tables.
bool GoodWeapon(int type) {
    return type >= 0 && type < ZVBHV_PLR_GEAR_WEAPON_SLOTS;
}

bool GoodDevice(int type) {
    return type >= 0 && type < ZVBHV_PLR_GEAR_DEVICE_SLOTS;
}

} // namespace

int plrGearWeaponGearId(int type) {
    return GoodWeapon(type) ? kGearId[type] : -1;
}

int plrGearWeaponRegion(int type) {
    return GoodWeapon(type) ? kRegion[type] : -1;
}

int plrGearIsThrowable(int type) {
    // The range check has to stay with the upper bound: on its own, type -1 would also pass the
    // comparison with ZVBHV_PLR_GEAR_WEAPON_FRAG and count as throwable.
    return (GoodWeapon(type) && type <= ZVBHV_PLR_GEAR_WEAPON_FRAG) ||
                   type == ZVBHV_PLR_GEAR_WEAPON_SHURIKEN
               ? 1
               : 0;
}

int plrGearIsGun(int type) {
    return type == ZVBHV_PLR_GEAR_WEAPON_GUN2 || type == ZVBHV_PLR_GEAR_WEAPON_GUN3 ||
                   type == ZVBHV_PLR_GEAR_WEAPON_RIFLE || type == ZVBHV_PLR_GEAR_WEAPON_GUN
               ? 1
               : 0;
}

int plrGearIsBatteryDevice(int type) {
    return type == ZVBHV_PLR_GEAR_DEVICE_VISION || type == ZVBHV_PLR_GEAR_DEVICE_SCANNER ||
                   type == ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE
               ? 1
               : 0;
}

// Inverse of plrGearWeaponGearId by linear search: gear id 7 is found in column 4, gear id 1 in
// column 10. An id that belongs to no weapon, such as a device's, gives -1.
int plrGearWeaponOfGearId(int gearId) {
    for (int t = 0; t < ZVBHV_PLR_GEAR_WEAPON_SLOTS; ++t) {
        if (kGearId[t] == gearId) {
            return t;
        }
    }
    return -1;
}

// --- What the rest of the player reads of the gear -------------------------------------------

int plrGearActiveDeviceType(ZVBhv_Player* player) {
    return player->Gear.GetActiveDevice();
}

int plrGearCurrentDeviceView(ZVBhv_Player* player) {
    return player->Gear.GetCurrentDeviceView();
}

// --- Lifecycle -------------------------------------------------------------------------------

void ZVBhv_PlayerGear::Create(ZVBhv_Player* player) {
    Object = player->GetObject();
    Owner = player;
    Anim = player->CustomGetAnimPtr();
    // The last two flags survive only for the length of Create, so that DynObjInit still sees
    // them; they are dropped right after it.
    Flags &= kCreateKeeps | ZVBHV_PLR_GEAR_KEEPFLATDEVICE | ZVBHV_PLR_GEAR_KEEPREQUEST;
    AimAlongState = -1;
    WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
    DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
    WeaponHUDTimer = DeviceHUDTimer = 0.0f;
    WeaponSlot = DeviceSlot = PendingDeviceSlot = PendingWeaponSlot = HUDWeapon = HUDDevice = 0;
    WeaponCount = DeviceCount = 0;
    DeferredCount = 0;
    // Both calls act as a release on whatever request count was left over. The request flags are
    // already masked off above, so a release that goes through saves no request for a later mode
    // to restore. The counts themselves are zeroed further down.
    SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    SetCurrentMode(ZVBHV_PLR_GEAR_MODE_RELEASE, 0);
    CurrentWeaponType = CurrentDeviceType = -1;
    LatchedWeaponMode = LatchedDeviceMode = -1;
    SpyCamera = nullptr;
    RemoteMine = nullptr;
    HeldThrowable = nullptr;
    WeaponModeRequests = DeviceModeRequests = 0;
    Scanner = &Device_RetinalScanner;
    DynObjInit();
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_KEEPFLATDEVICE | ZVBHV_PLR_GEAR_KEEPREQUEST);
}

// DynObjDestroy runs first, while Object and Owner are still set.
void ZVBhv_PlayerGear::Destroy() {
    DynObjDestroy();
    Object = nullptr;
    Owner = nullptr;
}

// Advances the devices first and the weapons second, once per tick. While the gear is deactivated
// nothing moves, including the HUD timers.
void ZVBhv_PlayerGear::Update60() {
    if (Flags & ZVBHV_PLR_GEAR_DEACTIVATED) {
        return;
    }
    if (DeviceState == ZVBHV_PLR_GEAR_DS_USE) {
        DeviceHUDTimer += kTick;
        // After more than three seconds in use, the HUD selection falls back to the device that is
        // really out. SetCurrentDeviceHUD zeroes the timer, so each browsing step restarts the
        // wait.
        if (DeviceHUDTimer > kHUDTimeout) {
            DeviceHUDTimer = 0.0f;
            HUDDevice = DeviceSlot;
        }
    } else {
        DeviceHUDTimer = 0.0f;
    }
    const int device = GetActiveDevice();
    if ((Flags & ZVBHV_PLR_GEAR_AIMALONG) && (AimAlongState == 2 || AimAlongState == 3) &&
        (device == ZVBHV_PLR_GEAR_DEVICE_VISION || device == ZVBHV_PLR_GEAR_DEVICE_SCANNER)) {
        Owner->Camera.Flags2 |= ZVBHV_PLR_CAM2_SCOPESHIFT;
        // The side follows the aim-along state: 2 gives 1, 3 gives -1.
        Owner->Camera.ScopeSide = AimAlongState == 2 ? 1.0f : -1.0f;
    }
    switch (DeviceState) {
        case ZVBHV_PLR_GEAR_DS_NONE:
            Update60DeviceNone();
            break;
        case ZVBHV_PLR_GEAR_DS_EQUIP:
            Update60DeviceEquip();
            break;
        case ZVBHV_PLR_GEAR_DS_USE:
            Update60DeviceUse();
            break;
        case ZVBHV_PLR_GEAR_DS_UNEQUIP:
            Update60DeviceUnequip();
            break;
        default:
            hlpTRACE(2, __FILE__, __LINE__, "Unkown Gear StateDevice!!");
            break;
    }
    // Same fallback as for devices, but it also runs while reloading. In other states the timer is
    // held at zero, so a selection made with the weapon away stays put.
    if (WeaponState == ZVBHV_PLR_GEAR_WS_AIM || WeaponState == ZVBHV_PLR_GEAR_WS_FIRE ||
        WeaponState == ZVBHV_PLR_GEAR_WS_RELOAD) {
        WeaponHUDTimer += kTick;
        if (WeaponHUDTimer > kHUDTimeout) {
            WeaponHUDTimer = 0.0f;
            HUDWeapon = WeaponSlot;
        }
    } else {
        WeaponHUDTimer = 0.0f;
    }
    // Queued removals wait until the weapon is fully away, because DeleteWeapon only takes a
    // record out in that state. This has to come before the switch below, so that the idle handler
    // does not run with a weapon that should be gone.
    if (DeferredCount && WeaponState == ZVBHV_PLR_GEAR_WS_NONE) {
        // DeleteWeapon removes at once now, so the queue is not appended to while it is read.
        const uint32_t n = DeferredCount < ZVBHV_PLR_GEAR_DEFERRED_MAX
                               ? DeferredCount
                               : uint32_t(ZVBHV_PLR_GEAR_DEFERRED_MAX);
        for (uint32_t i = 0; i < n; ++i) {
            DeleteWeapon(DeferredTypes[i]);
        }
        DeferredCount = 0;
    }
    switch (WeaponState) {
        case ZVBHV_PLR_GEAR_WS_NONE:
            Update60WeaponNone();
            break;
        case ZVBHV_PLR_GEAR_WS_EQUIP:
            Update60WeaponEquip();
            break;
        case ZVBHV_PLR_GEAR_WS_AIM:
            if (Flags & ZVBHV_PLR_GEAR_AIMALONG) {
                Update60WeaponAimAlong();
            } else {
                Update60WeaponAim();
            }
            break;
        case ZVBHV_PLR_GEAR_WS_FIRE:
            Update60WeaponFire();
            break;
        case ZVBHV_PLR_GEAR_WS_UNEQUIP:
            Update60WeaponUnequip();
            break;
        case ZVBHV_PLR_GEAR_WS_RELOAD:
            Update60WeaponReload();
            break;
        default:
            hlpTRACE(2, __FILE__, __LINE__, "Unkown Gear StateWeapon!!");
            break;
    }
}

// --- Items -----------------------------------------------------------------------------------

ZVBhv_PlayerGear_Weapon* ZVBhv_PlayerGear::WeaponAt(int slot) {
    // Checks the array bound, not WeaponCount, so a slot past the held weapons still yields a
    // record. Code that needs a held weapon has to compare with WeaponCount as well, as AddAmmo
    // does.
    return slot >= 0 && slot < ZVBHV_PLR_GEAR_WEAPON_SLOTS ? &Weapons[slot] : nullptr;
}

ZVBhv_PlayerGear_Device* ZVBhv_PlayerGear::DeviceAt(int slot) {
    return slot >= 0 && slot < ZVBHV_PLR_GEAR_DEVICE_SLOTS ? &Devices[slot] : nullptr;
}

// Finds a held weapon by type and, if slot is given, stores its index, or -1 when the type is not
// held. The pointer refers to an array position, so it is good only until an add or a delete
// shifts the records.
ZVBhv_PlayerGear_Weapon* ZVBhv_PlayerGear::HasWeapon(int type, short* slot) {
    const int n =
        WeaponCount < ZVBHV_PLR_GEAR_WEAPON_SLOTS ? WeaponCount : ZVBHV_PLR_GEAR_WEAPON_SLOTS;
    for (int i = 0; i < n; ++i) {
        if (Weapons[i].Type == type) {
            if (slot) {
                *slot = short(i);
            }
            return &Weapons[i];
        }
    }
    if (slot) {
        *slot = -1;
    }
    return nullptr;
}

ZVBhv_PlayerGear_Device* ZVBhv_PlayerGear::HasDevice(int type, short* slot) {
    const int n =
        DeviceCount < ZVBHV_PLR_GEAR_DEVICE_SLOTS ? DeviceCount : ZVBHV_PLR_GEAR_DEVICE_SLOTS;
    for (int i = 0; i < n; ++i) {
        if (Devices[i].Type == type) {
            if (slot) {
                *slot = short(i);
            }
            return &Devices[i];
        }
    }
    if (slot) {
        *slot = -1;
    }
    return nullptr;
}

// Inserts the weapon at its place in type order and then repairs the three stored slots. With
// types 4 and 7 held and 7 in use at slot 1, adding 5 moves 7 to slot 2, and WeaponSlot becomes 2.
// A type already held, or a full array, gives 0 and changes nothing.
int ZVBhv_PlayerGear::AddWeapon(int type, ZVBhv_PlayerGear_Weapon*) {
    // A bad type is refused before a slot moves, so the count stays within the records.
    if (!GoodWeapon(type)) {
        hlpTRACE(2, __FILE__, __LINE__, "Wrong Weapon Type!!");
        return 0;
    }
    if (HasWeapon(type) || WeaponCount >= ZVBHV_PLR_GEAR_WEAPON_SLOTS) {
        return 0;
    }
    const int count = WeaponCount;
    // The types behind the slots are noted before anything shifts, because the indexes lose their
    // meaning afterwards. A slot outside the held range notes -1 and is left as it is.
    auto typeAt = [&](int slot) { return slot >= 0 && slot < count ? Weapons[slot].Type : -1; };
    const int inHand = typeAt(WeaponSlot), pending = typeAt(PendingWeaponSlot),
              hud = typeAt(HUDWeapon);
    int at = 0;
    while (at < count && Weapons[at].Type < type) {
        ++at;
    }
    // Runs from the top down so that no record is overwritten before it has been copied up.
    for (int i = count; i > at; --i) {
        Weapons[i] = Weapons[i - 1];
    }
    ++WeaponCount;
    ShowWeapon(type, 1);
    // Must come before the lookups below. Until Create writes the new type, this position still
    // holds a copy of the record moved up, and HasWeapon would stop at that copy.
    const int created = Weapons[at].Create(type);
    short slot;
    if (inHand >= 0 && HasWeapon(inHand, &slot)) {
        WeaponSlot = slot;
    }
    if (pending >= 0 && HasWeapon(pending, &slot)) {
        PendingWeaponSlot = slot;
    }
    if (hud >= 0 && HasWeapon(hud, &slot)) {
        HUDWeapon = slot;
    }
    return created;
}

// Keeps the devices in ascending type order by the same shifting insertion as AddWeapon. A new
// device starts with no refills, so one that lives on refills is empty until AddRefill is called.
int ZVBhv_PlayerGear::AddDevice(int type, ZVBhv_PlayerGear_Device*) {
    if (!GoodDevice(type)) {
        hlpTRACE(2, __FILE__, __LINE__, "Wrong Device Type!!");
        return 0;
    }
    if (HasDevice(type) || DeviceCount >= ZVBHV_PLR_GEAR_DEVICE_SLOTS) {
        return 0;
    }
    const int count = DeviceCount;
    int at = 0;
    while (at < count && Devices[at].Type < type) {
        ++at;
    }
    for (int i = count; i > at; --i) {
        Devices[i] = Devices[i - 1];
    }
    ++DeviceCount;
    return Devices[at].Create(type);
}

// Returns 1 only when the record is gone on return. A weapon type that is not held gives 0, and so
// does a removal that has to wait until the current weapon is away.
int ZVBhv_PlayerGear::DeleteWeapon(int type) {
    short slot;
    if (!HasWeapon(type, &slot)) {
        return 0;
    }
    if (WeaponState != ZVBHV_PLR_GEAR_WS_NONE) {
        bool queued = false;
        // A type is queued once only, so repeated calls during the same holstering take no further
        // room.
        for (uint32_t i = 0; i < DeferredCount && i < ZVBHV_PLR_GEAR_DEFERRED_MAX; ++i) {
            queued = queued || DeferredTypes[i] == type;
        }
        if (!queued) {
            if (DeferredCount >= ZVBHV_PLR_GEAR_DEFERRED_MAX) {
                hlpERROR("weapon %d not removed: %d removals already wait", type,
                         ZVBHV_PLR_GEAR_DEFERRED_MAX);
                return 0;
            }
            DeferredTypes[DeferredCount++] = type;
        }
        // Sends whatever is out into the unequip state, even if the type to delete is another one,
        // since the array may only shrink when nothing is drawn. Dropping the request keeps the
        // weapon from being wanted again meanwhile.
        WeaponState = ZVBHV_PLR_GEAR_WS_UNEQUIP;
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_HOLSTERING | ZVBHV_PLR_GEAR_WEAPONREQUEST);
        return 0;
    }
    // Closes the gap by moving later records down, which keeps the array packed and in type order.
    for (int i = slot; i + 1 < WeaponCount; ++i) {
        Weapons[i] = Weapons[i + 1];
    }
    --WeaponCount;
    return 1;
}

int ZVBhv_PlayerGear::DeleteDevice(int type) {
    short slot;
    if (!HasDevice(type, &slot)) {
        return 0;
    }
    for (int i = slot; i + 1 < DeviceCount; ++i) {
        Devices[i] = Devices[i + 1];
    }
    --DeviceCount;
    return 1;
}

int ZVBhv_PlayerGear::AddAmmo(int type, int count) {
    short slot;
    ZVBhv_PlayerGear_Weapon* w = HasWeapon(type, &slot);
    if (!w) {
        return 0;
    }
    w->AddAmmo(count);
    ZVBhv_PlayerGear_Weapon* inHand =
        WeaponSlot >= 0 && WeaponSlot < WeaponCount ? WeaponAt(WeaponSlot) : nullptr;
    // With nothing drawn and the selected weapon empty, the selection jumps to the weapon that
    // just got ammo. All three slots move together, so CheckEquipUnequipWeapon does not mistake
    // the jump for a swap under way.
    if (WeaponState == ZVBHV_PLR_GEAR_WS_NONE && inHand && inHand->IsEmpty()) {
        WeaponSlot = PendingWeaponSlot = HUDWeapon = slot;
    }
    return 1;
}

int ZVBhv_PlayerGear::DeleteAmmo(int type) {
    ZVBhv_PlayerGear_Weapon* w = HasWeapon(type);
    if (!w) {
        return 0;
    }
    w->Ammo = w->Loaded = w->ClipSize = 0;
    return 1;
}

int ZVBhv_PlayerGear::GetAmmoCount(int type) {
    ZVBhv_PlayerGear_Weapon* w = HasWeapon(type);
    return w ? w->Ammo : 0;
}

int ZVBhv_PlayerGear::IsWeaponEmpty(int type) {
    ZVBhv_PlayerGear_Weapon* w = HasWeapon(type);
    // A weapon that is not held counts as empty, so callers need no separate test for owning it.
    return w ? w->IsEmpty() : 1;
}

int ZVBhv_PlayerGear::AddRefill(int type, int count) {
    ZVBhv_PlayerGear_Device* d = HasDevice(type);
    return d ? d->AddRefill(count) : 0;
}

int ZVBhv_PlayerGear::DeleteRefill(int type) {
    ZVBhv_PlayerGear_Device* d = HasDevice(type);
    if (!d) {
        return 0;
    }
    d->Refills = 0;
    return 1;
}

int ZVBhv_PlayerGear::GetRefillCount(int type) {
    ZVBhv_PlayerGear_Device* d = HasDevice(type);
    return d ? d->Refills : 0;
}

int ZVBhv_PlayerGear::IsDeviceEmpty(int type) {
    ZVBhv_PlayerGear_Device* d = HasDevice(type);
    return d ? d->IsEmpty() : 1;
}

// --- Selections and queries ------------------------------------------------------------------

namespace {

// Brings an index once into 0..count-1 from either side.
int WrapOnce(int index, int count) {
    // One step past either end wraps: with count 5, index 5 gives 0 and -1 gives 4. An index more
    // than one count away stays out of range, as 11 gives 6.
    if (index >= count) {
        return index - count;
    }
    return index < 0 ? index + count : index;
}

} // namespace

// Moves only the HUD selection; the weapon in use changes later, through CheckEquipUnequipWeapon.
// The timer restarts even if the index ends up the same, while the sound needs a real change, so
// with one weapon held browsing is silent.
void ZVBhv_PlayerGear::SetCurrentWeaponHUD(int index, int sound) {
    if (WeaponCount == 0) {
        HUDWeapon = 0;
        return;
    }
    const int next = WrapOnce(index, WeaponCount);
    WeaponHUDTimer = 0.0f;
    const bool changed = next != HUDWeapon;
    HUDWeapon = int16_t(next);
    if (sound && changed) {
        Owner->Sound.utlPushNextWeapon();
    }
}

void ZVBhv_PlayerGear::SetCurrentDeviceHUD(int index, int sound) {
    if (DeviceCount == 0) {
        HUDDevice = 0;
        return;
    }
    const int next = WrapOnce(index, DeviceCount);
    DeviceHUDTimer = 0.0f;
    const bool changed = next != HUDDevice;
    HUDDevice = int16_t(next);
    if (sound && changed) {
        Owner->Sound.utlPushNextDevice();
    }
}

int ZVBhv_PlayerGear::GetCurrentDeviceHUD() {
    // The device count may have dropped since the index was stored, so it is brought back on
    // reading and the result is kept.
    if (HUDDevice < 0 || HUDDevice >= DeviceCount) {
        HUDDevice = int16_t(WrapOnce(HUDDevice, DeviceCount));
    }
    return HUDDevice;
}

int ZVBhv_PlayerGear::SetCurrentWeapon(int index) {
    // Sets the selection, not WeaponSlot, and does no wrapping. SetCurrentDevice differs: it
    // writes the slot in use directly.
    HUDWeapon = int16_t(index);
    return 1;
}

int ZVBhv_PlayerGear::SetCurrentDevice(int index) {
    DeviceSlot = int16_t(index);
    return 1;
}

int ZVBhv_PlayerGear::GetCurrentWeapon() const {
    // Tells which weapon is requested, whatever its state. GetActiveWeapon answers the other
    // question, whether one is ready, and gives -1 during equip, unequip and reload.
    return (Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST) ? CurrentWeaponType : -1;
}

int ZVBhv_PlayerGear::GetCurrentDevice() const {
    return (Flags & ZVBHV_PLR_GEAR_DEVICEREQUEST) ? CurrentDeviceType : -1;
}

int ZVBhv_PlayerGear::GetActiveWeapon() {
    return WeaponState == ZVBHV_PLR_GEAR_WS_AIM || WeaponState == ZVBHV_PLR_GEAR_WS_FIRE
               ? CurrentWeaponType
               : -1;
}

int ZVBhv_PlayerGear::GetActiveDevice() {
    return DeviceState == ZVBHV_PLR_GEAR_DS_USE ? CurrentDeviceType : -1;
}

// Weapon ids go through the gear table, since their order differs from the types; device ids are a
// plain offset. ZVBHV_GEAR_NONE counts as active when neither a weapon nor a device is out. Here
// any state but idle counts, equip and unequip included.
int ZVBhv_PlayerGear::IsGearActive(int gearId) {
    if (gearId == ZVBHV_GEAR_NONE) {
        return WeaponState == ZVBHV_PLR_GEAR_WS_NONE && DeviceState == ZVBHV_PLR_GEAR_DS_NONE;
    }
    if (gearId >= ZVBHV_GEAR_FIRSTWEAPON && gearId < ZVBHV_GEAR_FIRSTDEVICE) {
        return WeaponState != ZVBHV_PLR_GEAR_WS_NONE &&
               CurrentWeaponType == plrGearWeaponOfGearId(gearId);
    }
    if (gearId >= ZVBHV_GEAR_FIRSTDEVICE && gearId < ZVBHV_GEAR_COUNT) {
        return DeviceState != ZVBHV_PLR_GEAR_DS_NONE &&
               CurrentDeviceType == gearId - ZVBHV_GEAR_FIRSTDEVICE;
    }
    hlpTRACE(2, __FILE__, __LINE__, "Unkown Gear!!");
    return 0;
}

int ZVBhv_PlayerGear::GetWeaponRegion(int slot) {
    ZVBhv_PlayerGear_Weapon* w = WeaponAt(slot);
    const int region = w ? plrGearWeaponRegion(w->Type) : -1;
    if (region < 0) {
        hlpTRACE(2, __FILE__, __LINE__, "Unkown Weapon Type!!");
        return 0;
    }
    return region;
}

int ZVBhv_PlayerGear::GetDeviceRegion(int slot) {
    ZVBhv_PlayerGear_Device* d = DeviceAt(slot);
    if (!d || !GoodDevice(d->Type)) {
        hlpTRACE(2, __FILE__, __LINE__, "Unkown Device Type!!");
        return 0;
    }
    return kDeviceRegionBase + d->Type;
}

int ZVBhv_PlayerGear::ShowDeviceRefill(int slot) {
    ZVBhv_PlayerGear_Device* d = DeviceAt(slot);
    if (!d || !GoodDevice(d->Type)) {
        hlpTRACE(2, __FILE__, __LINE__, "Unkown Device Type!!");
        return 0;
    }
    return plrGearIsBatteryDevice(d->Type) ? 0 : 1;
}

// An empty or unknown slot answers 1. Battery devices depend on the charge they share through
// Owner, the others on their own refills.
int ZVBhv_PlayerGear::DeviceCanBeUsed(int slot) {
    ZVBhv_PlayerGear_Device* d = DeviceAt(slot);
    return d ? DeviceCanBeUsed(d) : 1;
}

int ZVBhv_PlayerGear::DeviceCanBeUsed(ZVBhv_PlayerGear_Device* device) {
    if (!GoodDevice(device->Type)) {
        return 1;
    }
    if (plrGearIsBatteryDevice(device->Type)) {
        return Owner->BatteryGetPower() >= kLowestBattery ? 1 : 0;
    }
    return device->IsEmpty() ? 0 : 1;
}

int ZVBhv_PlayerGear::GetCurrentDeviceView() {
    // A vision or scanner device wins over a drawn weapon. Other devices have no view here and
    // fall through to the weapon, and 0 means no special view.
    if (DeviceState != ZVBHV_PLR_GEAR_DS_NONE) {
        if (CurrentDeviceType == ZVBHV_PLR_GEAR_DEVICE_VISION) {
            return kDeviceViewVision;
        }
        if (CurrentDeviceType == ZVBHV_PLR_GEAR_DEVICE_SCANNER) {
            return kDeviceViewScanner;
        }
    }
    if (WeaponState == ZVBHV_PLR_GEAR_WS_NONE) {
        return 0;
    }
    // A weapon's view is its gear id.
    const int view = plrGearWeaponGearId(CurrentWeaponType);
    return view < 0 ? 0 : view;
}

int ZVBhv_PlayerGear::IsPlayerInGoodVCState() {
    ZVBhv_Player* p = Owner;
    ZVBhv_PlayerState* const good[] = {
        &p->StateAlongS, &p->StateMoveB,  &p->StateMoveCB, &p->StateMoveCF,
        &p->StateMoveCL, &p->StateMoveCR, &p->StateMoveF,  &p->StateMoveL,
        &p->StateMoveR,  &p->StateStay,   &p->StateStayC,
    };
    for (ZVBhv_PlayerState* s : good) {
        if (p->CondCurrentState.IsTrue(s)) {
            return 1;
        }
    }
    return 0;
}

// --- Requests --------------------------------------------------------------------------------

void ZVBhv_PlayerGear::SetCurrentMode(int mode, int) {
    // The second argument is not used. The request count is held between 0 and 1, so only the
    // first request and its release get past the checks below. Two requests followed by one
    // release end in release, and a change straight from one held mode to another is ignored.
    if (Flags & ZVBHV_PLR_GEAR_WEAPONMODESLOCKED) {
        return;
    }
    WeaponModeRequests += mode == ZVBHV_PLR_GEAR_MODE_RELEASE ? -1 : 1;
    if (WeaponModeRequests < 0) {
        WeaponModeRequests = 0;
        return;
    }
    if (WeaponModeRequests > 1) {
        WeaponModeRequests = 1;
        return;
    }
    if (mode != WeaponMode) {
        WeaponMode = mode;
        Flags |= ZVBHV_PLR_GEAR_MODECHANGED;
    }
    if (mode == ZVBHV_PLR_GEAR_MODE_RELEASE) {
        // A release parks the weapon request in the saved flag, and the next mode takes it back.
        // The saved flag is also cleared when there was no request, so an older one cannot return.
        Flags = (Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST)
                    ? Flags | ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED
                    : Flags & ~ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED;
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
    } else {
        // While a remote mine is set, the saved request is dropped first, so the mode begins with
        // no weapon requested.
        if (RemoteMine) {
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED);
        }
        Flags = (Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED)
                    ? Flags | ZVBHV_PLR_GEAR_WEAPONREQUEST
                    : Flags & ~ZVBHV_PLR_GEAR_WEAPONREQUEST;
    }
    Flags |= ZVBHV_PLR_GEAR_AIMTWIST;
}

void ZVBhv_PlayerGear::SetCurrentModeDevice(int mode) {
    if (Flags & ZVBHV_PLR_GEAR_DEVICEMODESLOCKED) {
        return;
    }
    // Follows the same counting and saving rules as SetCurrentMode, with its own counter and
    // flags.
    DeviceModeRequests += mode == ZVBHV_PLR_GEAR_MODE_RELEASE ? -1 : 1;
    if (DeviceModeRequests < 0) {
        DeviceModeRequests = 0;
        return;
    }
    if (DeviceModeRequests > 1) {
        DeviceModeRequests = 1;
        return;
    }
    DeviceMode = mode;
    if (mode == ZVBHV_PLR_GEAR_MODE_RELEASE) {
        Flags = (Flags & ZVBHV_PLR_GEAR_DEVICEREQUEST)
                    ? Flags | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED
                    : Flags & ~ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED;
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEVICEREQUEST);
    } else {
        Flags = (Flags & ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED)
                    ? Flags | ZVBHV_PLR_GEAR_DEVICEREQUEST
                    : Flags & ~ZVBHV_PLR_GEAR_DEVICEREQUEST;
    }
}

// The scanner and the spy camera take the hands: a weapon waits for them to be put away.
int ZVBhv_PlayerGear::FirstPersonDeviceOut() const {
    return DeviceState != ZVBHV_PLR_GEAR_DS_NONE &&
           (CurrentDeviceType == ZVBHV_PLR_GEAR_DEVICE_SCANNER ||
            CurrentDeviceType == ZVBHV_PLR_GEAR_DEVICE_SPYCAM);
}

// Decides whether the weapon is drawn, put away or swapped. With act at 0 it leaves slots and
// request flags alone and only answers whether the action is possible, though it still clears the
// touched conditions it reaches. A result of 1 does not mean that something was drawn.
int ZVBhv_PlayerGear::CheckEquipUnequipWeapon(int act) {
    if (Flags & ZVBHV_PLR_GEAR_WEAPONREFUSED) {
        return 0;
    }
    // Waiting removals block drawing as well. Otherwise a new draw could keep the weapon state
    // from staying idle, and the queue in Update60 would not be worked off.
    if ((Flags & ZVBHV_PLR_GEAR_WEAPONSBLOCKED) || DeferredCount) {
        if (act) {
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
        }
        return 0;
    }
    ZVBhv_Player* p = Owner;
    const bool free = act && !(Flags & ZVBHV_PLR_GEAR_KEEPREQUEST);
    int ok = 1;
    // If ManageRemote answers nonzero for this shoot press, ok keeps the same press from also
    // drawing a weapon below.
    if (free && p->CondShootTouched.IsTrue() && ManageRemote()) {
        ok = 0;
    }
    if (WeaponCount == 0) {
        if (free) {
            ManageRemote();
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
        }
        return 0;
    }
    ZVBhv_PlayerGear_Weapon* selected = WeaponAt(HUDWeapon);
    // Only throwables are refused when empty; an empty gun can still be drawn.
    const bool emptyThrowable =
        selected && plrGearIsThrowable(selected->Type) && selected->IsEmpty();
    // A shoot press with nothing drawn pulls out the selected weapon and asks it to fire at once.
    // The press is cleared whether or not it led to a draw.
    if (WeaponState == ZVBHV_PLR_GEAR_WS_NONE &&
        (p->CondShootTouched.IsTrue() || (Flags & ZVBHV_PLR_GEAR_SHOOTDRAWS))) {
        if (emptyThrowable) {
            if (free) {
                Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
            }
            return 0;
        }
        if (act && ok && !FirstPersonDeviceOut()) {
            WeaponSlot = PendingWeaponSlot = HUDWeapon;
            Flags |= ZVBHV_PLR_GEAR_WEAPONREQUEST | ZVBHV_PLR_GEAR_FIREATONCE;
        }
        p->CondShootTouched.Set(ZVBHV_CONDITION_FALSE);
        return 1;
    }
    // Nothing was asked for, so the call ends here. Unequal slots mean a swap is half done: with
    // slot 1 drawn and 3 selected, a press sets the pending slot to 3 and drops the request. Later
    // calls get past this test because 1 differs from 3, and once the weapon is away they draw
    // slot 3.
    if (!(Flags & ZVBHV_PLR_GEAR_RECHECKWEAPON) && !p->CondEquipWeaponTouched.IsTrue() &&
        !(Flags & ZVBHV_PLR_GEAR_AUTODRAW) && WeaponSlot == PendingWeaponSlot &&
        !(Flags & ZVBHV_PLR_GEAR_KEEPREQUEST)) {
        return 1;
    }
    p->CondEquipWeaponTouched.Set(ZVBHV_CONDITION_FALSE);
    p->CondShootTouched.Set(ZVBHV_CONDITION_FALSE);
    if (emptyThrowable) {
        if (free) {
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
        }
        return 0;
    }
    if (FirstPersonDeviceOut()) {
        if (act) {
            // The -1 makes the slots differ, so later calls pass the check above without a new
            // press and draw the weapon once the device is away. Both requests are dropped to
            // start that.
            WeaponSlot = -1;
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST);
            PendingWeaponSlot = HUDWeapon;
        }
        return 1;
    }
    if (!act) {
        return 1;
    }
    if (WeaponState == ZVBHV_PLR_GEAR_WS_NONE) {
        WeaponSlot = PendingWeaponSlot = HUDWeapon;
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_AUTODRAW);
        Flags |= ZVBHV_PLR_GEAR_WEAPONREQUEST;
        ManageRemote();
        return 1;
    }
    // Putting away and swapping are the same step. If the selection is the weapon already out, the
    // slots stay equal and it simply remains holstered.
    PendingWeaponSlot = HUDWeapon;
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
    return 1;
}

// Counterpart of CheckEquipUnequipWeapon for devices, with the same meaning of act and the same
// swap by unequal slots. Health and battery items are spent on the spot and do not enter the equip
// states.
int ZVBhv_PlayerGear::CheckEquipUnequipDevice(int act) {
    if ((Flags & ZVBHV_PLR_GEAR_DEVICESBLOCKED) || DeviceCount == 0) {
        if (act) {
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEVICEREQUEST);
        }
        return 0;
    }
    ZVBhv_Player* p = Owner;
    if (!(Flags & ZVBHV_PLR_GEAR_RECHECKDEVICE) && !p->CondActionDeviceTouched.IsTrue() &&
        DeviceSlot == PendingDeviceSlot && !(Flags & ZVBHV_PLR_GEAR_KEEPFLATDEVICE)) {
        return 1;
    }
    p->CondActionDeviceTouched.Set(ZVBHV_CONDITION_FALSE);
    ZVBhv_PlayerGear_Device* d = DeviceAt(HUDDevice);
    bool release = d == nullptr;
    // An empty device cannot be taken out. If some device is already out, the press puts that one
    // away instead.
    if (d && d->IsEmpty()) {
        if (DeviceState == ZVBHV_PLR_GEAR_DS_NONE) {
            return 0;
        }
        release = true;
    }
    if (!release && plrGearIsBatteryDevice(d->Type) && !DeviceCanBeUsed(d)) {
        // A flat battery only leads to putting away when the selected device is the one in use;
        // choosing another battery device is just refused.
        if (d->Type != GetActiveDevice()) {
            return 0;
        }
        release = true;
    }
    if (release) {
        if (Flags & ZVBHV_PLR_GEAR_KEEPFLATDEVICE) {
            return 0;
        }
        if (act) {
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEVICEREQUEST);
        }
        return 0;
    }
    switch (d->Type) {
        case ZVBHV_PLR_GEAR_DEVICE_VISION:
            if (act && (Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST) &&
                CurrentWeaponType == ZVBHV_PLR_GEAR_WEAPON_RIFLE) {
                // Vision and the rifle scope do not run together. The scope is recorded in three
                // places, so all three are reset here to keep the aim, the HUD and the conditions
                // in agreement.
                ScopeState = -1;
                ZVBhv_GameManager::HUD.Target.Flags &= ~uint32_t(HUDTARGET_SNIPER);
                ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_SNIPER);
            }
            break;
        case ZVBHV_PLR_GEAR_DEVICE_SCANNER:
        case ZVBHV_PLR_GEAR_DEVICE_SPYCAM:
            // These devices need the weapon away first. Setting DeviceSlot to -1 keeps the slots
            // unequal, so a later call carries on and requests the device when the weapon state is
            // idle.
            if (WeaponState != ZVBHV_PLR_GEAR_WS_NONE) {
                if (act) {
                    DeviceSlot = -1;
                    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST);
                    PendingDeviceSlot = HUDDevice;
                }
                return 1;
            }
            break;
        case ZVBHV_PLR_GEAR_DEVICE_HEALTH:
        case ZVBHV_PLR_GEAR_DEVICE_BATTERY: {
            const bool health = d->Type == ZVBHV_PLR_GEAR_DEVICE_HEALTH;
            // The query refuses when life or battery is already full, as the item would be wasted.
            if (!act) {
                return (health ? p->GetLife() == kFullLife : p->BatteryGetPower() == kFullBattery)
                           ? 0
                           : 1;
            }
            if (DeviceState != ZVBHV_PLR_GEAR_DS_NONE) {
                // The selection returns to the device that is out, since the item itself is never
                // held. The record in d was fetched before this, so the refill still comes off the
                // chosen item.
                HUDDevice = DeviceSlot;
            }
            const float amount =
                ZVBhv_GameManager::DifficultySetting[health ? kHealthAmountSetting
                                                            : kBatteryAmountSetting];
            // The refill is spent only after the amount was accepted; a refusal costs nothing.
            if (!(health ? p->AddLife(amount) : p->AddBattery(amount))) {
                return 0;
            }
            d->Use(1);
            if (health) {
                p->Sound.utlPushHealth();
            }
            return 1;
        }
        default:
            break;
    }
    if (!act) {
        return 1;
    }
    // With a device out, the press drops its request; an equal slot means it stays away, another
    // one is taken out afterwards. With none out, the slots are set together and the request is
    // raised.
    if (DeviceState != ZVBHV_PLR_GEAR_DS_NONE) {
        PendingDeviceSlot = HUDDevice;
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEVICEREQUEST);
    } else {
        Flags |= ZVBHV_PLR_GEAR_DEVICEREQUEST;
        DeviceSlot = PendingDeviceSlot = HUDDevice;
    }
    return 1;
}

// Does nothing while the given weapon is held and has ammo. Otherwise it selects the filled weapon
// with the highest type: with 2, 5 and 8 held and 8 empty, the search from 10 down stops at 5.
// Returns 1 if one was found, even if it was only selected.
int ZVBhv_PlayerGear::GetNextBestWeapon(int type, int autoDraw) {
    ZVBhv_PlayerGear_Weapon* w = HasWeapon(type);
    if (w && !w->IsEmpty()) {
        return 0;
    }
    for (int t = ZVBHV_PLR_GEAR_WEAPON_SLOTS - 1; t >= 0; --t) {
        short slot;
        ZVBhv_PlayerGear_Weapon* best = HasWeapon(t, &slot);
        if (!best || best->IsEmpty()) {
            continue;
        }
        HUDWeapon = slot;
        if (autoDraw) {
            Flags |= ZVBHV_PLR_GEAR_AUTODRAW;
        } else {
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_AUTODRAW);
            // Without automatic drawing the shoot press is cleared first, or the call below would
            // take it as a wish to draw the new weapon and fire.
            Owner->CondShootTouched.Set(ZVBHV_CONDITION_FALSE);
        }
        CheckEquipUnequipWeapon(1);
        return 1;
    }
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_AUTODRAW);
    return 0;
}

void ZVBhv_PlayerGear::BlockAllWeapons(int on) {
    if (on) {
        // The flag is set before the weapon is put away, so a check made in between cannot request
        // it again. Lifting the block does not draw anything by itself.
        Flags |= ZVBHV_PLR_GEAR_WEAPONSBLOCKED;
        WeaponInstantUnequip();
    } else {
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONSBLOCKED);
    }
}

void ZVBhv_PlayerGear::BlockAllDevices(int on) {
    if (on) {
        Flags |= ZVBHV_PLR_GEAR_DEVICESBLOCKED;
        DeviceInstantUnequip();
    } else {
        Flags &= ~uint32_t(ZVBHV_PLR_GEAR_DEVICESBLOCKED);
    }
}

// --- Records ---------------------------------------------------------------------------------

namespace {

// Counts come from pick-up setup data and scripts: the sum saturates instead of wrapping.
int32_t SaturatingAdd(int32_t a, int32_t b) {
    // Fire and Use pass a negated count to subtract, so the lower bound matters as well as the
    // upper one.
    const int64_t sum = int64_t(a) + int64_t(b);
    if (sum > INT32_MAX) {
        return INT32_MAX;
    }
    return sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

// Rows are indexed by weapon type. When that weapon runs empty, all three ids go to the pick-ups
// through TellPickUps.
const int kWeaponIds[ZVBHV_PLR_GEAR_WEAPON_SLOTS][3] = {
    {16, 26, 36}, {17, 27, 37}, {18, 28, 38}, {19, 29, 39}, {15, 25, 35}, {13, 23, 33},
    {11, 21, 31}, {55, 56, 57}, {14, 24, 34}, {12, 22, 32}, {10, 20, 30},
};

const int kDeviceIds[ZVBHV_PLR_GEAR_DEVICE_SLOTS][3] = {
    {40, 45, 50}, {41, 46, 51}, {42, 47, 52}, {43, 48, 53},
    {44, 49, 54}, {58, 59, 60}, {61, 62, 63},
};

// Offers each of the three ids to every listed pick-up and leaves it to Respawn to act on them.
// The count is capped at the list size, and empty entries are skipped.
void TellPickUps(const int (&ids)[3]) {
    const uint32_t n = ZVBhv_PowerUp::nPowerUp < uint32_t(ZVBhv_PowerUp::kListSize)
                           ? ZVBhv_PowerUp::nPowerUp
                           : uint32_t(ZVBhv_PowerUp::kListSize);
    for (uint32_t i = 0; i < n; ++i) {
        ZVBhv_PowerUp* pickUp = ZVBhv_PowerUp::PowerUpList[i];
        for (int id : ids) {
            if (pickUp) {
                pickUp->Respawn(id);
            }
        }
    }
}

bool UnlimitedAmmo(int type) {
    return (ZVBhv_GameManager::Cheats & ZVBHV_GM_CHEAT_UNLIMITEDAMMO) && plrGearIsGun(type);
}

} // namespace

int ZVBhv_PlayerGear_Element::Create() {
    Flags &= ~uint32_t(ZVBHV_PLR_GEAR_NEEDREPORTED);
    return 1;
}

int ZVBhv_PlayerGear_Weapon::Create(int type) {
    ZVBhv_PlayerGear_Element::Create();
    Type = type;
    // Zeroed before the type is checked, so a refused record holds no ammo.
    MaxAmmo = Ammo = Loaded = ClipSize = 0;
    if (!GoodWeapon(type)) {
        hlpTRACE(2, __FILE__, __LINE__, "Wrong Weapon Type!!");
        return 0;
    }
    const ZVBHV_GM_GEARSETTINGS& row = ZVBhv_GameManager::GearSettings[kGearId[type]];
    MaxAmmo = int32_t(row.Words[0]);
    ClipSize = int32_t(row.Words[1]);
    Reload();
    if (UnlimitedAmmo(type)) {
        // Only Ammo is filled, after Reload has run, so the weapon still needs a reload to have
        // rounds loaded. Under the same cheat Fire leaves Ammo alone.
        Ammo = 99;
    }
    return 1;
}

int ZVBhv_PlayerGear_Weapon::AddAmmo(int count) {
    Ammo = SaturatingAdd(Ammo, count);
    if (Ammo > MaxAmmo) {
        Ammo = MaxAmmo;
    }
    return 1;
}

int ZVBhv_PlayerGear_Weapon::Reload() {
    if (IsEmpty()) {
        return 0;
    }
    // Ammo is the total, loaded rounds included, so a reload takes nothing from it. With a clip of
    // 12 and 30 rounds, firing 12 leaves Ammo at 18 and loads 12 again; firing those leaves 6, and
    // the next reload loads 6.
    Loaded = ClipSize < Ammo ? ClipSize : Ammo;
    return 1;
}

// Takes the shot from both the total and the clip, and returns whether the weapon is now empty.
// Under the unlimited ammo cheat a gun's clip still runs down, so it still has to reload.
int ZVBhv_PlayerGear_Weapon::Fire(int count) {
    if (!UnlimitedAmmo(Type)) {
        Ammo = SaturatingAdd(Ammo, -count);
    }
    Loaded = SaturatingAdd(Loaded, -count);
    const int empty = IsEmpty();
    if (empty && GoodWeapon(Type)) {
        TellPickUps(kWeaponIds[Type]);
    }
    return empty;
}

int ZVBhv_PlayerGear_Device::Create(int type) {
    ZVBhv_PlayerGear_Element::Create();
    Type = type;
    Refills = 0;
    if (!GoodDevice(type)) {
        hlpTRACE(2, __FILE__, __LINE__, "Wrong Device Type!!");
        return 0;
    }
    MaxRefills = int32_t(ZVBhv_GameManager::GearSettings[ZVBHV_GEAR_FIRSTDEVICE + type].Words[0]);
    return 1;
}

int ZVBhv_PlayerGear_Device::AddRefill(int count) {
    // A count below 1 is taken as 1, so adding a refill is never a no-op by count. With 2 held and
    // a maximum of 3, adding 5 gives 3.
    Refills = SaturatingAdd(Refills, count < 1 ? 1 : count);
    if (Refills > MaxRefills) {
        Refills = MaxRefills;
    }
    return 1;
}

int ZVBhv_PlayerGear_Device::IsEmpty() {
    // Battery devices are never empty in this sense, since their charge is kept by the player;
    // DeviceCanBeUsed checks it.
    return !plrGearIsBatteryDevice(Type) && Refills < 1 ? 1 : 0;
}

int ZVBhv_PlayerGear_Device::Use(int n) {
    // Battery devices have no refills to count down, so using them changes nothing here and does
    // not alert the pick-ups.
    if (plrGearIsBatteryDevice(Type)) {
        return 0;
    }
    Refills = SaturatingAdd(Refills, -n);
    const int empty = IsEmpty();
    if (empty && GoodDevice(Type)) {
        TellPickUps(kDeviceIds[Type]);
    }
    return empty;
}
