#pragma once
// The weapon models characters hold (guns, the taser) and the swinging bodies hung from a
// model's nodes. Only what their owners use so far is declared here; the bodies are minimal
// (ZVBhv_WeaponPending.cpp) until the classes themselves are built.

#include <cstdint>

#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/BLib/MthTypes.h"

// Bits of a weapon's view flags.
enum : uint32_t {
    ZVBHV_WEAPON_VIEW_HIDDEN = 0x1,
    ZVBHV_WEAPON_VIEW_HEADRELATIVE = 0x2, // its sounds follow the listener
};

// Bits of a weapon's flag word that its holder sets through the aim points; the next Fire
// clears them.
enum : uint32_t {
    ZVBHV_WEAPON_AIMTARGET = 0x40, // shots aim at the target position
    ZVBHV_WEAPON_AIMFROM = 0x4000, // ... from the origin override instead of the muzzle
};

class ZVBhv_Weapon : public ZVBhv_Linker {
public:
    explicit ZVBhv_Weapon(sQENOBJECT* object);
    ~ZVBhv_Weapon() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_Weapon)); }

    // The gun's own reload animation and sound, without touching its rounds.
    virtual void FakeReload();
    virtual void Fire(unsigned mode, float unused);
    virtual void StopFire();
    virtual int Reload();
    virtual void Charge(unsigned bits);
    // The world position of the model's node with that name hash; 0 when there is none.
    int GetNodePosition(int id, MTH_VECTOR3* out);
    void UpdateTargetPos(MTH_VECTOR3& target);
    void UpdateFromTargetPos(MTH_VECTOR3& origin, MTH_VECTOR3& target);
    // Pushes an animation on the weapon model's own animation system.
    void PlayAnim(unsigned anim, float blendIn, float start, unsigned mode);

    uint32_t ViewFlags = 0;
    uint32_t WeaponFlags = 0;
    MTH_VECTOR3 TargetPos{};
    MTH_VECTOR3 OriginOverride{};
    // How far a charging weapon has charged, 0..1.
    float ChargeLevel = 0.0f;
};

class ZVBhv_WeaponGun : public ZVBhv_Weapon {
public:
    using ZVBhv_Weapon::ZVBhv_Weapon;
};

class ZVBhv_WeaponGunMG : public ZVBhv_WeaponGun {
public:
    using ZVBhv_WeaponGun::ZVBhv_WeaponGun;
};

class ZVBhv_WeaponFist : public ZVBhv_Weapon {
public:
    using ZVBhv_Weapon::ZVBhv_Weapon;
};

// A body that swings between two points it is held by.
class ZVBhv_DynamicObject : public ZVBhv_Basic {
public:
    using ZVBhv_Basic::ZVBhv_Basic;
    void SetPositions(const MTH_VECTOR3& first, const MTH_VECTOR3& second);
};
