// Spawners whose classes are not built yet: each says so once a level and makes nothing. The
// issue that builds a class replaces its spawner's body here.

#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"

ZVBhv_SimplePickObject* zvbuSpawnSimplePickObject(int, MTH_VECTOR3&, sQENOBJECT*) {
    zvbuPendingSpawn("zvbuSpawnSimplePickObject");
    return nullptr;
}

// No argument is read, so null pointers do no harm here, and the caller always gets null.
ZVBhv_PowerUp* zvbuSpawnPowerUp(ZVBHV_GM_OBJECT, sMTHXFORM*, sQENOBJECT*, ZVBHV_POWERUP_TYPE, float,
                                unsigned) {
    zvbuPendingSpawn("zvbuSpawnPowerUp");
    return nullptr;
}

ZVBhv_SwapObject* zvbuSpawnSwapObject(_GDB_DELMOR_SCENE* scene, sMTHXFORM*, sQENOBJECT*, float,
                                      float) {
    zvbuPendingSpawn("zvbuSpawnSwapObject");
    // Only the scene reaches the hook; the transform, the object and both numbers are dropped.
    return zvbuPendingSpawns().SwapObject(scene);
}

ZVBhv_Helper* zvbuSpawnHelper(sQENOBJECT*, ZVBHV_HELPER_TYPE, float, MTH_VECTOR3*, MTH_VECTOR3*,
                              float, float, unsigned) {
    zvbuPendingSpawn("zvbuSpawnHelper");
    return nullptr;
}

ZVBhv_ClueFX* zvbuSpawnClueFX(sQENOBJECT*, MTH_VECTOR3*, float, float, float, unsigned, float,
                              unsigned) {
    zvbuPendingSpawn("zvbuSpawnClueFX");
    return nullptr;
}

ZVBhv_Searchable* zvbuSpawnSearchable(tSearchable_Type, sQENOBJECT*, int, float, float, float,
                                      MTH_VECTOR3*, unsigned, float) {
    zvbuPendingSpawn("zvbuSpawnSearchable");
    return nullptr;
}

ZVBhv_Searchable* zvbuSpawnLoadedSearchable(sQENOBJECT*, sMTHXFORM&) {
    zvbuPendingSpawn("zvbuSpawnLoadedSearchable");
    return nullptr;
}

// Nothing passed in is used or kept, so the searchable, the light cache and the other objects stay
// just as the caller had them.
ZVBhv_DeadNpcNg* zvbuSpawnDeadNpcNg(sQENOBJECT*, _GDB_DELMOR_SCENE*, _GDB_DELMOR_SCENE*,
                                    _GDB_DELMOR_SCENE*, int, int, int, int, ZVBhv_Searchable*,
                                    unsigned, float, sMTHXFORM*, GFX_LIGHT_CACHE*, int, int,
                                    NPCNG_DEADNPCNG_ANIM_CONFIG*, _GDB_DELMOR_SCENE*, int, int,
                                    unsigned, NPCNG_PHYSICAL_STATE, ZVBehaviour*, int) {
    zvbuPendingSpawn("zvbuSpawnDeadNpcNg");
    return nullptr;
}

ZVBhv_WeaponFist* zvbuSpawnWeaponFist(ZVBHV_WEAPON_FIST_TYPE type, sQENOBJECT* owner) {
    zvbuPendingSpawn("zvbuSpawnWeaponFist");
    // The hook takes the type as a plain int, hence the cast. Its result goes straight back, so
    // the caller may receive a weapon.
    return zvbuPendingSpawns().WeaponFist(int(type), owner);
}

ZVBhv_WeaponGunMG* zvbuSpawnWeaponGun(ZVBHV_WEAPON_TYPE type, sQENOBJECT* owner) {
    zvbuPendingSpawn("zvbuSpawnWeaponGun");
    // Same path as the fist above, through a hook of its own, so the two kinds can be answered
    // separately.
    return zvbuPendingSpawns().WeaponGun(int(type), owner);
}

ZVBhv_ProjectileBullet* zvbuSpawnProjectileBullet(sQENOBJECT* shooter,
                                                  ZVBHV_PROJECTILEBULLET_TYPE type, float power,
                                                  MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                                  float speed, float drop, float delay) {
    // The hook is told of the shot before the report is made. Position and direction are
    // dereferenced, so neither may be null, while the shooter is passed on as a pointer.
    zvbuPendingSpawns().ProjectileBullet(shooter, int(type), power, *position, *direction, speed,
                                         drop, delay);
    zvbuPendingSpawn("zvbuSpawnProjectileBullet");
    // The hook's answer, if it has one, is not passed on: callers get null for every bullet.
    return nullptr;
}

ZVBhv_ProjectileLaser* zvbuSpawnProjectileLaser(sQENOBJECT* shooter,
                                                ZVBHV_PROJECTILELASER_TYPE type, float power,
                                                MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                                float size, int colour, float lifeTime) {
    // As with bullets, position and direction must not be null, and the shot is passed on although
    // the caller gets null back.
    zvbuPendingSpawns().ProjectileLaser(shooter, int(type), power, *position, *direction, size,
                                        colour, lifeTime);
    zvbuPendingSpawn("zvbuSpawnProjectileLaser");
    return nullptr;
}

ZVBhv_ProjectileMissile* zvbuSpawnProjectileMissile(sQENOBJECT* shooter,
                                                    ZVBHV_PROJECTILEMISSILE_TYPE type,
                                                    MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                                    float speed, sQENOBJECT* target) {
    // The target goes through as a pointer, untested, so the hook has to cope with whatever the
    // caller gave, null included. Position and direction must be real.
    zvbuPendingSpawns().ProjectileMissile(shooter, int(type), *position, *direction, speed, target);
    zvbuPendingSpawn("zvbuSpawnProjectileMissile");
    return nullptr;
}

// Unlike the other projectiles, this one has no hook call, so the shot leaves no trace beyond the
// report.
ZVBhv_ProjectileMissileHeat* zvbuSpawnProjectileMissileHeat(sQENOBJECT*, MTH_VECTOR3*, MTH_VECTOR3*,
                                                            MTH_VECTOR3*, float, float, float,
                                                            float, float) {
    zvbuPendingSpawn("zvbuSpawnProjectileMissileHeat");
    return nullptr;
}

ZVBhv_ProjectilePlasmaCannon* zvbuSpawnProjectilePlasmaCannon(MTH_VECTOR3& position, float radius,
                                                              unsigned colour, float killRange,
                                                              float range) {
    zvbuPendingSpawn("zvbuSpawnProjectilePlasmaCannon");
    // The returned ball is the handle that zvbuPlasmaCannonObject and zvbuPlasmaCannonArm take
    // afterwards.
    return zvbuPendingSpawns().PlasmaCannon(position, radius, colour, killRange, range);
}

sQENOBJECT* zvbuPlasmaCannonObject(ZVBhv_ProjectilePlasmaCannon* ball) {
    // A null ball gives a null object without reaching the hook, so the spawner's result can be
    // passed in untested.
    return ball ? zvbuPendingSpawns().PlasmaCannonObject(ball) : nullptr;
}

void zvbuPlasmaCannonArm(ZVBhv_ProjectilePlasmaCannon* ball, sQENOBJECT* shooter, float damage,
                         unsigned flags) {
    // Arming a null ball does nothing, which lets a caller spawn and arm in sequence without a
    // test between.
    if (ball) {
        zvbuPendingSpawns().PlasmaCannonArm(ball, shooter, damage, flags);
    }
}

sQENOBJECT* zvbuSpawnShuriken(ZVBHV_SHURIKEN_TYPE type, MTH_VECTOR3* position, sQENOBJECT* thrower,
                              int flags) {
    zvbuPendingSpawn("zvbuSpawnShuriken");
    // Throwable serves shurikens, mines and grenades alike, so values a kind lacks are filled in:
    // a shuriken has no target, hence null, and no placed state, hence -1.
    return zvbuPendingSpawns().Throwable("zvbuSpawnShuriken", thrower, position, nullptr, flags, -1,
                                         int(type));
}

void zvbuGrenadeTakeCurve(sQENOBJECT* grenade, const sMTHBEZIER3& curve, const sQENHITRAY& aim) {
    // Passes the curve and the aim hit on to the hook for a grenade that has already been thrown.
    // The grenade pointer is not tested here.
    zvbuPendingSpawns().GrenadeCurve(grenade, curve, aim);
}

void zvbuMineTakeCurve(sQENOBJECT* mine, const sMTHBEZIER3& curve, float aimParam) {
    // The mine's counterpart takes a single aim parameter where the grenade takes a whole hit
    // record.
    zvbuPendingSpawns().MineCurve(mine, curve, aimParam);
}

ZVBhv_DynamicBody* zvbuSpawnDynamicBody(MTH_VECTOR3*) {
    zvbuPendingSpawn("zvbuSpawnDynamicBody");
    return nullptr;
}

ZVBhv_DynamicBodySegment* zvbuSpawnDynamicBodySegment(MTH_VECTOR3* position, unsigned count,
                                                      float length, unsigned flags,
                                                      MTH_VECTOR3* vector, sQENOBJECT* owner) {
    zvbuPendingSpawn("zvbuSpawnDynamicBodySegment");
    // A null position becomes the zero vector, because the hook takes a value. The other vector
    // stays a pointer and may arrive there as null.
    return zvbuPendingSpawns().DynamicBodySegment(position ? *position : MTH_VECTOR3{}, count,
                                                  length, flags, vector, owner);
}

ZVBhv_DynamicObject* zvbuSpawnDynamicObject(_GDB_DELMOR_SCENE*, const MTH_VECTOR3&,
                                            const MTH_VECTOR3&, float, float, float) {
    zvbuPendingSpawn("zvbuSpawnDynamicObject");
    return nullptr;
}

sQENOBJECT* zvbuSpawnSpyCam(MTH_VECTOR3* position, const MTH_VECTOR3& direction) {
    zvbuPendingSpawn("zvbuSpawnSpyCam");
    // No null test here, in contrast to the body segment above: the position must point to a real
    // vector.
    return zvbuPendingSpawns().SpyCam(*position, direction);
}

sQENOBJECT* zvbuSpawnProxMine(sQENOBJECT* owner, MTH_VECTOR3* position, MTH_VECTOR3* target,
                              int flag, int placed, ZVBHV_PROXMINE_TYPE type) {
    // A mine goes through two hooks. This one gets the full request first; the object returned to
    // the caller comes from Throwable below.
    zvbuPendingSpawns().ProxMine(owner, position, target, flag, placed, int(type));
    zvbuPendingSpawn("zvbuSpawnProxMine");
    // Flag, placed state and type are all real values here, so none of the -1 fillers of the other
    // throwables appear.
    return zvbuPendingSpawns().Throwable("zvbuSpawnProxMine", owner, position, target, flag, placed,
                                         int(type));
}

sQENOBJECT* zvbuSpawnGrenadeFrag(sQENOBJECT* thrower, MTH_VECTOR3& position, MTH_VECTOR3* target,
                                 int placed) {
    zvbuPendingSpawn("zvbuSpawnGrenadeFrag");
    // Grenades have neither flag nor type, so both are -1. The name string is then all that tells
    // the three grenade kinds apart in the hook, and it has to stay exact.
    return zvbuPendingSpawns().Throwable("zvbuSpawnGrenadeFrag", thrower, &position, target, -1,
                                         placed, -1);
}

sQENOBJECT* zvbuSpawnGrenadeJamm(sQENOBJECT* thrower, MTH_VECTOR3& position, MTH_VECTOR3* target,
                                 int placed) {
    zvbuPendingSpawn("zvbuSpawnGrenadeJamm");
    // Differs from the frag grenade in the name alone; the target may be null, as it is passed on
    // untested.
    return zvbuPendingSpawns().Throwable("zvbuSpawnGrenadeJamm", thrower, &position, target, -1,
                                         placed, -1);
}

sQENOBJECT* zvbuSpawnGrenadeSmoke(sQENOBJECT* thrower, MTH_VECTOR3& position, MTH_VECTOR3* target,
                                  int placed) {
    zvbuPendingSpawn("zvbuSpawnGrenadeSmoke");
    // Same arguments again under the smoke grenade's name, so a change to Throwable's parameters
    // has to be made in all five calls.
    return zvbuPendingSpawns().Throwable("zvbuSpawnGrenadeSmoke", thrower, &position, target, -1,
                                         placed, -1);
}

ZVBhv_FlareFX* zvbuFXSpawnFlare(MTH_VECTOR3*, uint8_t, uint32_t, float, float, int, uint32_t,
                                sQENOBJECT*) {
    zvbuPendingSpawn("zvbuFXSpawnFlare");
    return nullptr;
}

ZVBhv_Remanence* zvbuFXSpawnRemanence(sQENOBJECT*, MTH_VECTOR3*, float, uint32_t, uint32_t, int,
                                      int, int) {
    zvbuPendingSpawn("zvbuFXSpawnRemanence");
    return nullptr;
}

// Like the flare and remanence spawners above, this reports and gives null, so an effect's owner
// must not count on having one to update.
ZVBhv_LensFlare2FX* zvbuFXSpawnLensFlare2(sQENOBJECT*, MTH_VECTOR3*, float, float, uint32_t, bool,
                                          bool) {
    zvbuPendingSpawn("zvbuFXSpawnLensFlare2");
    return nullptr;
}

ZVBhv_GlowFX* zvbuSpawnGlowFX(sQENOBJECT* owner, MTH_VECTOR3& position) {
    zvbuPendingSpawn("zvbuSpawnGlowFX");
    // Alone among the effect spawners here, the glow has a hook, so its caller may get an object
    // back.
    return zvbuPendingSpawns().GlowFX(owner, position);
}
