#pragma once
// The player's weapons and devices. Only what the player's core calls so far is declared here.

#include <cstdint>

#include "CORE/Qen/Qen_GC.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
struct sQENOBJECT;

constexpr int ZVBHV_PLR_GEAR_WEAPON_SLOTS = 11;
constexpr int ZVBHV_PLR_GEAR_DEVICE_SLOTS = 7;

// Bits of the gear's flag word: the weapon and device requests and their saved copies, and the
// locks a body search holds.
enum : uint32_t {
    ZVBHV_PLR_GEAR_WEAPONREQUEST = 0x200,
    ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED = 0x400,
    ZVBHV_PLR_GEAR_DEVICEREQUEST = 0x800,
    ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED = 0x1000,
    ZVBHV_PLR_GEAR_WEAPONREFUSED = 0x200000,
    ZVBHV_PLR_GEAR_WEAPONMODESLOCKED = 0x800000,
    ZVBHV_PLR_GEAR_DEVICEMODESLOCKED = 0x1000000,
    ZVBHV_PLR_GEAR_SEARCHLOCKS = ZVBHV_PLR_GEAR_WEAPONREFUSED | ZVBHV_PLR_GEAR_WEAPONMODESLOCKED |
                                 ZVBHV_PLR_GEAR_DEVICEMODESLOCKED,
    // The equip, device and shoot requests deferred to the next tick.
    ZVBHV_PLR_GEAR_DEFERRED = 0x08000000 | 0x10000000 | 0x20000000,
    ZVBHV_PLR_GEAR_LYING = 0x40000000,
};

// The animation mode a state asks of the gear: 0 its own, -1 released.
enum ZVBHV_PLR_GEAR_ANM_MODE : int {
    ZVBHV_PLR_GEAR_MODE_RELEASE = -1,
    ZVBHV_PLR_GEAR_MODE_DEFAULT = 0,
};

// Bit of an element's flags: its empty slot has been reported as a power-up need.
constexpr uint32_t ZVBHV_PLR_GEAR_NEEDREPORTED = 0x1;

class ZVBhv_PlayerGear_Element {
public:
    uint32_t Flags = 0;
};

class ZVBhv_PlayerGear_Weapon : public ZVBhv_PlayerGear_Element {
public:
    int32_t Type = 0;
    int32_t MaxAmmo = 0;
    int32_t Ammo = 0;
    int32_t Loaded = 0;
    int32_t ClipSize = 0;
};

class ZVBhv_PlayerGear_Device : public ZVBhv_PlayerGear_Element {
public:
    int32_t Type = 0;
    int32_t MaxRefills = 0;
    int32_t Refills = 0;
    int IsEmpty();
    // Spends n refills.
    void Use(int n);
};

class ZVBhv_PlayerGear {
public:
    void Create(ZVBhv_Player* player);
    void Destroy();
    void Update60();
    void DynObjUpdate(float dt);
    // Picks and equips the best weapon of a type (-1: any) in a direction.
    int GetNextBestWeapon(int type, int direction);
    // The equip, shoot and device buttons of this tick.
    void CheckEquipUnequipWeapon(int allowed);
    void CheckEquipUnequipDevice(int allowed);
    void SetCurrentMode(ZVBHV_PLR_GEAR_ANM_MODE mode);
    void SetCurrentModeDevice(ZVBHV_PLR_GEAR_ANM_MODE mode);
    // The held meshes' draw: pass 0 before the player's figure, pass 1 after it, seen through
    // the screen-copy pass or not, with or without their shadows.
    void DynObjDraw(int pass, int screenCopy, int noShadow);
    // The carried device of a type, or null; its slot (-1 when absent) through slot.
    ZVBhv_PlayerGear_Device* HasDevice(int type, short* slot = nullptr);
    // The type of the device in use and of the weapon in hand; -1 when none.
    int GetActiveDevice();
    int GetActiveWeapon();
    // Casts the aiming ray from the camera along its line of sight into WeaponHit.
    void FillWeaponHit();
    static sQENHITRAY WeaponHit;

    ZVBhv_PlayerGear_Weapon Weapons[ZVBHV_PLR_GEAR_WEAPON_SLOTS];
    ZVBhv_PlayerGear_Device Devices[ZVBHV_PLR_GEAR_DEVICE_SLOTS];
    uint16_t WeaponCount = 0;
    uint16_t DeviceCount = 0;
    uint32_t Flags = 0;
    int32_t WeaponState = 0; // 0: no weapon in hand
    // The grenade, mine or shuriken in the hand before the throw (null: none); the player's
    // own queries pass through it.
    ConsolePtr<sQENOBJECT> HeldThrowable;
};
