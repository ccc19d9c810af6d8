#pragma once
// The spawners' shared steps and computations: the sequence every spawner builds its object
// through, and the placements and model choices of the spawners that need them.

#include <cstdint>

#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"

struct _GDB_DELMOR_SCENE;
class ZVBhv_SwapObject;
class ZVBhv_DynamicBodySegment;
struct QEN_OBJECT_DELMORMESH;
class ZVBhv_Entity;
class ZVBhv_GlowFX;
class ZVBhv_WeaponGunMG;
class ZVBhv_WeaponFist;
class ZVBhv_ProjectilePlasmaCannon;
struct sQENHITRAY;

// Tags spawned objects live in, by kind.
enum : int16_t {
    ZVBU_TAG_PROJECTILE = 1002, // projectiles and thrown stars
    ZVBU_TAG_HELPER = 1004,
    ZVBU_TAG_SEARCHABLE = 1006,
    ZVBU_TAG_DETECTOR = 1009,
    ZVBU_TAG_ENTITY = 1010, // perception entities and blood stains
    ZVBU_TAG_WEAPON = 1011, // weapons and the spy camera
    ZVBU_TAG_OTHER = 1012,
    ZVBU_TAG_DEADBODY = 1013,
    ZVBU_TAG_MINE = 2000,
    ZVBU_TAG_GRENADE = 2001,
};

// Creation priorities: a non-zero one may take the overflow pool when the object pool is full.
enum : uint32_t {
    ZVBU_PRIORITY_NONE = 0,
    ZVBU_PRIORITY_SMALL = 2, // stars, rope bodies and segments, dynamic objects, spy camera,
                             // mines and grenades
    ZVBU_PRIORITY_CAMERA = 4,
    ZVBU_PRIORITY_DEADBODY = 8,
    ZVBU_PRIORITY_SEARCHABLE = 16,
    ZVBU_PRIORITY_HELPER = 32,
    ZVBU_PRIORITY_PICKOBJECT = 64,
};

// Entries of the game manager's object table that spawners take their models from.
enum : int {
    ZVBU_GMOBJECT_SPYCAM = 3,
    ZVBU_GMOBJECT_GRENADEFRAG = 4,
    ZVBU_GMOBJECT_GRENADESMOKE = 7,
    ZVBU_GMOBJECT_GRENADEJAMM = 8,
    ZVBU_GMOBJECT_SHURIKEN = 9,
    ZVBU_GMOBJECT_MISSILE = 12,
    ZVBU_GMOBJECT_PROXMINE = 13,
    ZVBU_GMOBJECT_REMOTEMINE = 14,
    ZVBU_GMOBJECT_DART = 15,
    ZVBU_GMOBJECT_SEARCHABLE = 16,
};

// Caps on live instances.
constexpr int ZVBU_CAP_DEADBODIES = 8;
constexpr int ZVBU_CAP_BLOODSTAINS = 20;

struct sZVBUSPAWNKIND {
    uint32_t Type; // object type
    int16_t Tag;
    uint32_t Priority;
};

// What the spawner does to the spawned state before the start.
enum eZVBUSPAWNSTATE : int {
    ZVBU_SPAWNSTATE_NONE = -1, // not touched
    ZVBU_SPAWNSTATE_LEVEL = 0, // lives in this level only
    ZVBU_SPAWNSTATE_KEPT = 1,  // kept by the level state (pick-ups)
};

// The object of the kind, bound to the scene when it is a model object. Null when the object
// or its type record could not be made.
sQENOBJECT* zvbuSpawnCreate(const sZVBUSPAWNKIND& kind, _GDB_DELMOR_SCENE* scene);
// Attaches the class to a created object. When that fails (a class without code, no memory
// for the instance) the object goes again and the answer is null.
ZVBhv_Basic* zvbuSpawnAttach(sQENOBJECT* object, const sQENZVCLASS& zvClass);

// Creation, placement by place(object) and attachment, in that order.
template <class Place>
ZVBhv_Basic* zvbuSpawnBegin(const sZVBUSPAWNKIND& kind, _GDB_DELMOR_SCENE* scene,
                            const sQENZVCLASS& zvClass, Place&& place) {
    sQENOBJECT* object = zvbuSpawnCreate(kind, scene);
    if (!object) {
        return nullptr;
    }
    place(object);
    return zvbuSpawnAttach(object, zvClass);
}

// The spawned state, the object's bound and cell when asked, then the start: while the game
// runs the behaviour gets its after-load, start and post-start events here.
void zvbuSpawnFinish(ZVBhv_Basic* bhv, eZVBUSPAWNSTATE state, bool boundAndCell);

// The behaviour of an object when it is one of the game's classes, else null.
ZVBhv_Basic* zvbuBehaviourOf(sQENOBJECT* object);

// Takes one freeze count back from every behaviour of the given classes outside tag 0, so
// that they keep running while the world is paused.
enum eBHVCLASS : int;
void zvbuKeepRunning(const eBHVCLASS* classes, int count);

// A reference field of a behaviour holds the object's UID until the start turns it into the
// object's address; no object gives 0.
inline ConsolePtr<sQENOBJECT> zvbuRefOf(const sQENOBJECT* object) {
    return ConsolePtr<sQENOBJECT>::fromWord(object ? object->UID : 0u);
}

// Blood stains: the basis that lays a stain on the surface of that normal (x of a vertical
// normal nudged to 0.001), before its random turn about the normal.
void zvbuBloodStainBasis(const MTH_VECTOR3& normal, sMTHMATRIX43* out);
// The stain's matrix: laid on the normal (without one the matrix keeps its rotation), turned
// about its own normal by a random angle, moved to the position.
void zvbuBloodStainPlace(sMTHMATRIX43* matrix, const MTH_VECTOR3* normal,
                         const MTH_VECTOR3& position);
// The stain's colour (0xRRGGBBAA): red, green and blue halved, alpha (the low byte) kept.
uint32_t zvbuBloodStainColour(uint32_t colour);
// Detectors: rows 0 and 1 are left unnormalised; the translation is the position.
void zvbuDetectorBasis(const MTH_VECTOR3& direction, const MTH_VECTOR3& position,
                       sMTHMATRIX43* out);

// Makes model index the active one of a model object (mask of its bit); a negative index picks
// the only model of a one-model scene, or none (-1, every bit) of any other. Answers the mask.
uint32_t zvbuSelectModel(struct QEN_OBJECT_DELMORMESH* mesh, int index);
// The same by a model's name; -1 (every bit) when the scene has no such model and more than
// one model.
uint32_t zvbuSelectModelByName(struct QEN_OBJECT_DELMORMESH* mesh, const char* name);

// Spawners of classes not built yet: one trace a level, then null.
void zvbuPendingSpawn(const char* spawner);
// Forgets which of them have traced (each level start).
void zvbuPendingSpawnReset();

// What built code hands the spawners of classes not built yet, so tests can see it.
class cZVBUPENDINGSPAWNS {
public:
    virtual ~cZVBUPENDINGSPAWNS() = default;
    virtual void ProjectileBullet(sQENOBJECT*, int /*type*/, float /*power*/, const MTH_VECTOR3&,
                                  const MTH_VECTOR3&, float, float, float) {}
    virtual void ProjectileLaser(sQENOBJECT*, int /*type*/, float /*power*/, const MTH_VECTOR3&,
                                 const MTH_VECTOR3&, float, int /*colour*/, float) {}
    virtual void ProxMine(sQENOBJECT*, const MTH_VECTOR3*, const MTH_VECTOR3*, int /*flag*/,
                          int /*placed*/, int /*type*/) {}
    virtual void Entity(sQENOBJECT*, int /*type*/, const MTH_VECTOR3&, float /*life*/,
                        const uint8_t (&/*levels*/)[4], uint8_t /*group*/, unsigned /*flags*/) {}
    // What the entity spawner answers (null: nothing made).
    virtual ZVBhv_Entity* EntityMade() { return nullptr; }
    // A swap object asked for a model scene, and what the spawner answers (null: nothing).
    virtual ZVBhv_SwapObject* SwapObject(_GDB_DELMOR_SCENE*) { return nullptr; }
    // A rope body asked for, and what the spawner answers (null: nothing).
    virtual ZVBhv_DynamicBodySegment* DynamicBodySegment(const MTH_VECTOR3&, unsigned /*count*/,
                                                         float /*length*/, unsigned /*flags*/,
                                                         const MTH_VECTOR3* /*vector*/,
                                                         sQENOBJECT* /*owner*/) {
        return nullptr;
    }
    // A glow asked for, and what the spawner answers (null: nothing).
    virtual ZVBhv_GlowFX* GlowFX(sQENOBJECT* /*owner*/, const MTH_VECTOR3& /*position*/) {
        return nullptr;
    }
    // The spy camera asked for at a spot, looking along a direction; what the spawner answers.
    virtual sQENOBJECT* SpyCam(const MTH_VECTOR3& /*position*/, const MTH_VECTOR3& /*direction*/) {
        return nullptr;
    }
    // A gun or close-combat weapon asked for by its settings row, and what the spawner answers.
    virtual ZVBhv_WeaponGunMG* WeaponGun(int /*row*/, sQENOBJECT* /*owner*/) { return nullptr; }
    virtual ZVBhv_WeaponFist* WeaponFist(int /*row*/, sQENOBJECT* /*owner*/) { return nullptr; }
    // A grenade, mine or star asked for by the named spawner (arguments it has none of are -1 or
    // null), and the object it answers.
    virtual sQENOBJECT* Throwable(const char* /*spawner*/, sQENOBJECT* /*owner*/,
                                  const MTH_VECTOR3* /*position*/, const MTH_VECTOR3* /*target*/,
                                  int /*flag*/, int /*placed*/, int /*type*/) {
        return nullptr;
    }
    virtual void GrenadeCurve(sQENOBJECT*, const sMTHBEZIER3&, const sQENHITRAY&) {}
    virtual void MineCurve(sQENOBJECT*, const sMTHBEZIER3&, float /*aimParam*/) {}
    virtual void ProjectileMissile(sQENOBJECT* /*shooter*/, int /*type*/, const MTH_VECTOR3&,
                                   const MTH_VECTOR3&, float /*speed*/, sQENOBJECT* /*target*/) {}
    // A plasma ball asked for, and what the spawner answers (null: nothing); the ball's object
    // and what arming it sets.
    virtual ZVBhv_ProjectilePlasmaCannon* PlasmaCannon(const MTH_VECTOR3&, float /*radius*/,
                                                       unsigned /*colour*/, float /*killRange*/,
                                                       float /*range*/) {
        return nullptr;
    }
    virtual sQENOBJECT* PlasmaCannonObject(ZVBhv_ProjectilePlasmaCannon*) { return nullptr; }
    virtual void PlasmaCannonArm(ZVBhv_ProjectilePlasmaCannon*, sQENOBJECT* /*shooter*/,
                                 float /*damage*/, unsigned /*flags*/) {}
};
// The plasma ball's object (null: none) and its arming: shooter, impact damage, flag bits set.
sQENOBJECT* zvbuPlasmaCannonObject(ZVBhv_ProjectilePlasmaCannon* ball);
void zvbuPlasmaCannonArm(ZVBhv_ProjectilePlasmaCannon* ball, sQENOBJECT* shooter, float damage,
                         unsigned flags);
// Installs a table (null restores the silent one); returns the previous one.
cZVBUPENDINGSPAWNS* zvbuPendingSpawnsInstall(cZVBUPENDINGSPAWNS* table);
cZVBUPENDINGSPAWNS& zvbuPendingSpawns();
