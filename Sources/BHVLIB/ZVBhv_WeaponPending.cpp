// Minimal bodies of the weapon classes until they are built: the commands do nothing. Weak, so
// that the classes' own modules take their place.

#include "BHVLIB/ZVBhv_Weapon.h"

#include "BHVLIB/BhvClassIds.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING sQENZVCLASS ZVBhv_Weapon::UCID =
    bhvMakeClass(BHVCLASS_Weapon, &ZVBhv_Linker::UCID, nullptr, nullptr, nullptr,
                 bhvClassInfo[BHVCLASS_Weapon].TypeMask);

DV_PENDING ZVBhv_Weapon::ZVBhv_Weapon(sQENOBJECT* object) : ZVBhv_Linker(object) {}

DV_PENDING ZVBhv_Weapon::~ZVBhv_Weapon() = default;

DV_PENDING void ZVBhv_Weapon::FakeReload() {}

DV_PENDING void ZVBhv_Weapon::Fire(unsigned, float) {}

DV_PENDING void ZVBhv_Weapon::StopFire() {}

DV_PENDING int ZVBhv_Weapon::Reload() {
    return -3;
}

DV_PENDING void ZVBhv_Weapon::Charge(unsigned) {}

// Until the models' nodes are read, every node lies at the weapon object's own position.
DV_PENDING int ZVBhv_Weapon::GetNodePosition(int, MTH_VECTOR3* out) {
    const sMTHMATRIX43& m = GetObject()->pVTable->GetXFormPtr(GetObject())->Ref;
    *out = {m.m[3][0], m.m[3][1], m.m[3][2]};
    return 1;
}

DV_PENDING void ZVBhv_Weapon::UpdateTargetPos(MTH_VECTOR3& target) {
    TargetPos = target;
    WeaponFlags |= ZVBHV_WEAPON_AIMTARGET;
}

DV_PENDING void ZVBhv_Weapon::UpdateFromTargetPos(MTH_VECTOR3& origin, MTH_VECTOR3& target) {
    OriginOverride = origin;
    TargetPos = target;
    WeaponFlags |= ZVBHV_WEAPON_AIMTARGET | ZVBHV_WEAPON_AIMFROM;
}

DV_PENDING void ZVBhv_Weapon::PlayAnim(unsigned, float, float, unsigned) {}

DV_PENDING void ZVBhv_DynamicObject::SetPositions(const MTH_VECTOR3&, const MTH_VECTOR3&) {}
