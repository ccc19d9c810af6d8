#pragma once
// The player's weapons and devices: two sorted slot arrays, the HUD selections, the requests
// that states, pick-ups and scripts make, and the per-tick dispatch of the weapon and device
// machines.

#include <cstdint>

#include "BHVLIB/Player/PlayerDynamicObject.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
class ZVBhv_PlayerAnim;
class PlayerDevice_RetinalScanner;
struct sQENOBJECT;

constexpr int ZVBHV_PLR_GEAR_WEAPON_SLOTS = 11;
constexpr int ZVBHV_PLR_GEAR_DEVICE_SLOTS = 7;
// How many weapon removals can wait for the weapon in hand to be put away.
constexpr int ZVBHV_PLR_GEAR_DEFERRED_MAX = 4;
// The held meshes the gear can list, and the weapon meshes among them.
constexpr int ZVBHV_PLR_GEAR_DYNOBJ_MAX = 9;
constexpr int ZVBHV_PLR_GEAR_DYNOBJ_WEAPONS = 5;

enum ZVBHV_PLR_GEAR_WEAPON_TYPE : int {
    ZVBHV_PLR_GEAR_WEAPON_JAMMER = 0,
    ZVBHV_PLR_GEAR_WEAPON_SMOKE = 1,
    ZVBHV_PLR_GEAR_WEAPON_REMOTEMINE = 2,
    ZVBHV_PLR_GEAR_WEAPON_PROXMINE = 3,
    ZVBHV_PLR_GEAR_WEAPON_FRAG = 4,
    ZVBHV_PLR_GEAR_WEAPON_TASER = 5,
    ZVBHV_PLR_GEAR_WEAPON_GUN2 = 6,
    ZVBHV_PLR_GEAR_WEAPON_GUN3 = 7,
    ZVBHV_PLR_GEAR_WEAPON_SHURIKEN = 8,
    ZVBHV_PLR_GEAR_WEAPON_RIFLE = 9,
    ZVBHV_PLR_GEAR_WEAPON_GUN = 10,
};

enum ZVBHV_PLR_GEAR_DEVICE_TYPE : int {
    ZVBHV_PLR_GEAR_DEVICE_VISION = 0,
    ZVBHV_PLR_GEAR_DEVICE_SCANNER = 1,
    ZVBHV_PLR_GEAR_DEVICE_SPYCAM = 2,
    ZVBHV_PLR_GEAR_DEVICE_CAMOUFLAGE = 3,
    ZVBHV_PLR_GEAR_DEVICE_DODGE = 4,
    ZVBHV_PLR_GEAR_DEVICE_HEALTH = 5,
    ZVBHV_PLR_GEAR_DEVICE_BATTERY = 6,
};

// The public name of an item: 0 nothing, 1..11 the weapons, 12..18 the devices.
enum ZVBHV_GEAR_TYPE : int {
    ZVBHV_GEAR_NONE = 0,
    ZVBHV_GEAR_FIRSTWEAPON = 1,
    ZVBHV_GEAR_FIRSTDEVICE = 12,
    ZVBHV_GEAR_COUNT = 19,
};

// The animation mode a state asks of the gear: 0 its own, -1 released.
enum ZVBHV_PLR_GEAR_ANM_MODE : int {
    ZVBHV_PLR_GEAR_MODE_RELEASE = -1,
    ZVBHV_PLR_GEAR_MODE_DEFAULT = 0,
};

enum ZVBHV_PLR_GEAR_WEAPON_STATE : int {
    ZVBHV_PLR_GEAR_WS_NONE = 0,
    ZVBHV_PLR_GEAR_WS_EQUIP = 1,
    ZVBHV_PLR_GEAR_WS_AIM = 2,
    ZVBHV_PLR_GEAR_WS_FIRE = 3,
    ZVBHV_PLR_GEAR_WS_UNEQUIP = 4,
    ZVBHV_PLR_GEAR_WS_RELOAD = 5,
};

enum ZVBHV_PLR_GEAR_DEVICE_STATE : int {
    ZVBHV_PLR_GEAR_DS_NONE = 0,
    ZVBHV_PLR_GEAR_DS_EQUIP = 1,
    ZVBHV_PLR_GEAR_DS_USE = 2,
    ZVBHV_PLR_GEAR_DS_UNEQUIP = 3,
};

// Bits of the gear's flag word.
enum : uint32_t {
    ZVBHV_PLR_GEAR_NOAUTOAIM = 0x1,
    ZVBHV_PLR_GEAR_VIEWHELD = 0x4,
    ZVBHV_PLR_GEAR_FIREATONCE = 0x8,
    ZVBHV_PLR_GEAR_TASERSTRUCK = 0x10,
    ZVBHV_PLR_GEAR_GUNEMPTY = 0x20,
    ZVBHV_PLR_GEAR_AIMTWIST = 0x40,
    ZVBHV_PLR_GEAR_AIMALONG = 0x80,
    ZVBHV_PLR_GEAR_ALONGSHOOT = 0x100,
    ZVBHV_PLR_GEAR_WEAPONREQUEST = 0x200,
    ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED = 0x400,
    ZVBHV_PLR_GEAR_DEVICEREQUEST = 0x800,
    ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED = 0x1000,
    ZVBHV_PLR_GEAR_MODECHANGED = 0x2000,
    ZVBHV_PLR_GEAR_HOLSTERING = 0x4000,
    ZVBHV_PLR_GEAR_DEACTIVATED = 0x8000,
    ZVBHV_PLR_GEAR_LEAVEALONG = 0x10000,
    ZVBHV_PLR_GEAR_HOLSTERAFTERALONG = 0x20000,
    ZVBHV_PLR_GEAR_AUTODRAW = 0x40000,
    ZVBHV_PLR_GEAR_CLOSEUP = 0x80000,
    ZVBHV_PLR_GEAR_WEAPONSBLOCKED = 0x100000,
    ZVBHV_PLR_GEAR_WEAPONREFUSED = 0x200000,
    ZVBHV_PLR_GEAR_DEVICESBLOCKED = 0x400000,
    ZVBHV_PLR_GEAR_WEAPONMODESLOCKED = 0x800000,
    ZVBHV_PLR_GEAR_DEVICEMODESLOCKED = 0x1000000,
    ZVBHV_PLR_GEAR_KEEPFLATDEVICE = 0x2000000,
    ZVBHV_PLR_GEAR_KEEPREQUEST = 0x4000000,
    ZVBHV_PLR_GEAR_SEARCHLOCKS = ZVBHV_PLR_GEAR_WEAPONREFUSED | ZVBHV_PLR_GEAR_WEAPONMODESLOCKED |
                                 ZVBHV_PLR_GEAR_DEVICEMODESLOCKED,
    ZVBHV_PLR_GEAR_RECHECKWEAPON = 0x08000000,
    ZVBHV_PLR_GEAR_RECHECKDEVICE = 0x10000000,
    ZVBHV_PLR_GEAR_SHOOTDRAWS = 0x20000000,
    // The equip, device and shoot requests deferred to the next tick.
    ZVBHV_PLR_GEAR_DEFERRED =
        ZVBHV_PLR_GEAR_RECHECKWEAPON | ZVBHV_PLR_GEAR_RECHECKDEVICE | ZVBHV_PLR_GEAR_SHOOTDRAWS,
    ZVBHV_PLR_GEAR_LYING = 0x40000000,
};

// Bit of an element's flags: its empty slot has been reported as a power-up need.
constexpr uint32_t ZVBHV_PLR_GEAR_NEEDREPORTED = 0x1;

// The fixed attributes of the weapon types and devices; -1 or 0 outside their ranges.
int plrGearWeaponGearId(int type);
int plrGearWeaponRegion(int type);
int plrGearIsThrowable(int type);
int plrGearIsGun(int type);
int plrGearIsBatteryDevice(int type);
// The weapon type of a gear id 1..11, -1 for another id.
int plrGearWeaponOfGearId(int gearId);

class ZVBhv_PlayerGear_Element {
public:
    int Create();
    uint32_t Flags = 0;
};

class ZVBhv_PlayerGear_Weapon : public ZVBhv_PlayerGear_Element {
public:
    int Create(int type);
    int AddAmmo(int count);
    int Reload();
    int IsReloadNeeded() const { return Loaded < 1 ? 1 : 0; }
    int IsEmpty() const { return Ammo < 1 ? 1 : 0; }
    // Spends count rounds; 1 when the record is now empty (the pick-ups were told).
    int Fire(int count);

    int32_t Type = 0;
    int32_t MaxAmmo = 0;
    int32_t Ammo = 0;
    int32_t Loaded = 0;
    int32_t ClipSize = 0;
};

class ZVBhv_PlayerGear_Device : public ZVBhv_PlayerGear_Element {
public:
    int Create(int type);
    int AddRefill(int count);
    int IsEmpty();
    // Spends n refills; 1 when the record is now empty (the pick-ups were told).
    int Use(int n);

    int32_t Type = 0;
    int32_t MaxRefills = 0;
    int32_t Refills = 0;
};

class ZVBhv_PlayerGear {
public:
    ZVBhv_PlayerGear() = default;
    ZVBhv_PlayerGear(const ZVBhv_PlayerGear&) = delete;
    ZVBhv_PlayerGear& operator=(const ZVBhv_PlayerGear&) = delete;
    ~ZVBhv_PlayerGear();
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update60();
    void DynObjUpdate(float dt);

    // Items; a type is a weapon or device type.
    ZVBhv_PlayerGear_Weapon* HasWeapon(int type, short* slot = nullptr);
    // The carried device of a type, or null; its slot (-1 when absent) through slot.
    ZVBhv_PlayerGear_Device* HasDevice(int type, short* slot = nullptr);
    int AddWeapon(int type, ZVBhv_PlayerGear_Weapon* unused = nullptr);
    int AddDevice(int type, ZVBhv_PlayerGear_Device* unused = nullptr);
    int DeleteWeapon(int type);
    int DeleteDevice(int type);
    int AddAmmo(int type, int count);
    int DeleteAmmo(int type);
    int GetAmmoCount(int type);
    int IsWeaponEmpty(int type);
    int AddRefill(int type, int count);
    int DeleteRefill(int type);
    int GetRefillCount(int type);
    int IsDeviceEmpty(int type);
    void ShowWeapon(int type, int show);

    // Selections and queries.
    void SetCurrentWeaponHUD(int index, int sound);
    void SetCurrentDeviceHUD(int index, int sound);
    int GetCurrentWeaponHUD() const { return HUDWeapon; }
    int GetCurrentDeviceHUD();
    int SetCurrentWeapon(int index);
    int SetCurrentDevice(int index);
    int GetCurrentWeapon() const;
    int GetCurrentDevice() const;
    // The type of the device in use and of the weapon in hand; -1 when none.
    int GetActiveDevice();
    int GetActiveWeapon();
    int IsGearActive(int gearId);
    int GetWeaponRegion(int slot);
    int GetDeviceRegion(int slot);
    int ShowDeviceRefill(int slot);
    int DeviceCanBeUsed(int slot);
    int DeviceCanBeUsed(ZVBhv_PlayerGear_Device* device);
    int GetCurrentDeviceView();
    int IsPlayerInGoodVCState();
    void ManageVCWord(int) {}

    // Requests.
    void SetCurrentMode(int mode, int unused = 0);
    void SetCurrentModeDevice(int mode);
    // The equip, shoot and device buttons of this tick; with act 0 they only report.
    int CheckEquipUnequipWeapon(int act);
    int CheckEquipUnequipDevice(int act);
    // Picks the best non-empty weapon unless type is carried and not empty, and draws it.
    int GetNextBestWeapon(int type, int autoDraw);
    void BlockAllWeapons(int on);
    void BlockAllDevices(int on);
    void DisableHair(int) {}

    // The machines' steps and what the other halves of the gear provide.
    void Update60DeviceNone();
    void Update60DeviceEquip();
    void Update60DeviceUse();
    void Update60DeviceUnequip();
    void DeviceInstantUnequip();
    // A screen flash, with the flash cue of that argument when sound is set.
    void SetFlash(int sound, int arg);
    void Update60WeaponNone();
    void Update60WeaponEquip();
    void Update60WeaponAim();
    void Update60WeaponAimAlong();
    void Update60WeaponFire();
    void Update60WeaponUnequip();
    void Update60WeaponReload();
    void WeaponInstantUnequip();
    // Detonates the armed remote mine; 1 when there was one.
    int ManageRemote();
    void Deactivate();
    void SetThrowingCurve(int on);
    // Lets the item in the hand go along the aiming ray; the state after it.
    void FireThrowObject();
    void SetStateAfterFireThrowObject();
    void DynObjInit();
    void DynObjDestroy();
    void DynObjSetAlpha(float alpha);

    // The weapon machine's parts.
    void Update60WeaponAimSniper();
    void InitCameraSettings();
    void SetCameraSettings();
    void RestoreCameraSettings();
    // Moves the held mesh of the type into the hand (1) or back to its holster (0), with its cue.
    void AlternateWeapon(int type, int inHand);
    int IsAlternate(int type);
    PlayerDynamicObject_Weapon* GetDynObjectWeapon(int type);
    void WeaponDrop();
    void WeaponUnequip();
    void SetAimAngle();
    // Refreshes WeaponHit, locked onto an auto-aim target when one is found; copied to out.
    void FillWeaponHitFromAutoAim(sQENHITRAY* out);
    // The best auto-aim target near the line of sight into AAHit; 1 when there is one.
    int AutoAim();
    static void AutomAimCB(sQENBOUNDVOL* bound, sQENOBJECT* object, uint32_t gear);
    void FPSStuff(int on);
    void UpdateFPS(int on);

    // The held meshes' draw: pass 0 before the player's figure, pass 1 after it, seen through
    // the screen-copy pass or not, with or without their shadows.
    void DynObjDraw(int pass, int screenCopy, int noShadow);
    // Casts the aiming ray from the camera along its line of sight into WeaponHit.
    void FillWeaponHit();
    static sQENHITRAY WeaponHit;
    static sQENHITRAY AAHit;

    float SavedCamera[4] = {};
    ConsolePtr<sQENOBJECT> Object;
    ConsolePtr<ZVBhv_Player> Owner;
    ConsolePtr<ZVBhv_PlayerAnim> Anim;
    int32_t WeaponState = ZVBHV_PLR_GEAR_WS_NONE;
    int32_t DeviceState = ZVBHV_PLR_GEAR_DS_NONE;
    float FireDelay = 0.0f;
    float AimBlend[2] = {};
    ZVBhv_PlayerGear_Weapon Weapons[ZVBHV_PLR_GEAR_WEAPON_SLOTS];
    ZVBhv_PlayerGear_Device Devices[ZVBHV_PLR_GEAR_DEVICE_SLOTS];
    float WeaponHUDTimer = 0.0f;
    float DeviceHUDTimer = 0.0f;
    int16_t WeaponSlot = 0;
    int16_t DeviceSlot = 0;
    int16_t PendingDeviceSlot = 0;
    int16_t PendingWeaponSlot = 0;
    int16_t HUDWeapon = 0;
    int16_t HUDDevice = 0;
    uint16_t WeaponCount = 0;
    uint16_t DeviceCount = 0;
    int32_t CurrentWeaponType = -1;
    int32_t CurrentDeviceType = -1;
    int32_t WeaponMode = ZVBHV_PLR_GEAR_MODE_RELEASE;
    int32_t LatchedWeaponMode = -1;
    int32_t WeaponModeRequests = 0;
    int32_t DeviceModeRequests = 0;
    int32_t DeviceMode = ZVBHV_PLR_GEAR_MODE_RELEASE;
    int32_t LatchedDeviceMode = -1;
    int32_t ScopeState = -1;
    float FPZoomTarget = 0.0f;
    float FPZoom = 0.0f;
    uint32_t FPZoomSound = 0;
    int32_t WeaponSubState = -1;
    ConsolePtr<PlayerDevice_RetinalScanner> Scanner;
    // Kept by its id: something else may destroy the camera while it is out.
    sQENKEPTOBJECT SpyCamera;
    // The grenade, mine or shuriken in the hand before the throw (null: none); the player's
    // own queries pass through it.
    ConsolePtr<sQENOBJECT> HeldThrowable;
    // The thrown remote mine waiting for its detonation; kept by its id, since it may be
    // destroyed (shot, or gone with its level) before the player sets it off.
    sQENKEPTOBJECT RemoteMine;
    int32_t AimAlongState = -1;
    float DodgeTime = 1.0f;
    int32_t DeferredTypes[ZVBHV_PLR_GEAR_DEFERRED_MAX] = {};
    uint32_t DeferredCount = 0;
    uint32_t Flags = 0;
    // Latches of the machine's steps: the scope's fresh view press, the reload's gun sound,
    // the throwable taken into the hand, the holstered mesh.
    int32_t ViewLatch = 0;
    int32_t ReloadSoundLatch = 0;
    int32_t GrabLatch = 0;
    int32_t DropLatch = 0;
    // Whether the current throw let its grenade or mine go, and its star.
    int32_t ThrowFired = 0;
    int32_t ShurikenFired = 0;

    PlayerDynamicObject DynObjMeshes[2];
    PlayerDynamicObject_Swing DynObjSwings[2];
    // By member: the weapon types 10, 7, 6, 9 and 5.
    PlayerDynamicObject_Weapon DynObjWeapons[ZVBHV_PLR_GEAR_DYNOBJ_WEAPONS];
    PlayerDynamicObject_Common* DynObjList[ZVBHV_PLR_GEAR_DYNOBJ_MAX] = {};
    uint32_t DynObjCount = 0;

private:
    ZVBhv_PlayerGear_Weapon* WeaponAt(int slot);
    ZVBhv_PlayerGear_Device* DeviceAt(int slot);
    int FirstPersonDeviceOut() const;
};
