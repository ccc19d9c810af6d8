#pragma once
// Game utilities shared by the behaviour classes: the spawners that create objects with their
// behaviours while the game runs, the standard projectiles, the area blast, the standard way to
// destroy an object and the game pause.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;
struct sQENHITRAY;
struct _GDB_DELMOR_SCENE;
struct GFX_LIGHT_CACHE;
struct NPCNG_DEADNPCNG_ANIM_CONFIG;
class ZVBehaviour;
class ZVBhv_Linker;
class ZVBhv_SimplePickObject;
class ZVBhv_SecurityComponent;
class ZVBhv_PowerUp;
class ZVBhv_SwapObject;
class ZVBhv_Helper;
class ZVBhv_ClueFX;
class ZVBhv_Entity;
class ZVBhv_BloodEntity;
class ZVBhv_Searchable;
class ZVBhv_DeadNpcNg;
class ZVBhv_WeaponFist;
class ZVBhv_WeaponGunMG;
class ZVBhv_ProjectileBasic;
class ZVBhv_ProjectileBullet;
class ZVBhv_ProjectileLaser;
class ZVBhv_ProjectileMissile;
class ZVBhv_ProjectileMissileHeat;
class ZVBhv_ProjectilePlasmaCannon;
class ZVBhv_DynamicBody;
class ZVBhv_DynamicBodySegment;
class ZVBhv_DynamicObject;

// Kinds the classes' own modules enumerate; every one is a 32-bit word.
enum ZVBHV_GM_OBJECT : int;
enum ZVBHV_POWERUP_TYPE : int;
enum ZVBHV_HELPER_TYPE : int;
enum ZVBHV_ENTITY_TYPE : int;
enum ZVBHV_DETECTOR_TYPE : int;
enum tSearchable_Type : int;
enum NPCNG_PHYSICAL_STATE : int;
enum ZVBHV_WEAPON_FIST_TYPE : int;
enum ZVBHV_WEAPON_TYPE : int;
enum ZVBHV_PROJECTILEBULLET_TYPE : int;
enum ZVBHV_PROJECTILELASER_TYPE : int;
enum ZVBHV_PROJECTILEMISSILE_TYPE : int;
enum ZVBHV_SHURIKEN_TYPE : int;
enum ZVBHV_PROXMINE_TYPE : int;
// The standard projectiles of the devices and drones, 0 to 4.
enum ZVBHV_STANDARD_PROJECTILE : int;
constexpr int ZVBHV_STD_PROJECTILE_COUNT = 5;

// ---------------------------------------------------------------------------------------------
// Spawners. Each creates its object in the tag of its kind, attaches the class and starts the
// behaviour at once while the game runs; each answers null when nothing could be made.

// Pick-ups and swap objects are not linked to their owners: their parent reference stays 0.
ZVBhv_SimplePickObject* zvbuSpawnSimplePickObject(int modelIndex, MTH_VECTOR3& position,
                                                  sQENOBJECT* owner);
ZVBhv_SecurityComponent* zvbuSpawnSecurityComponent(MTH_VECTOR3* position);
ZVBhv_PowerUp* zvbuSpawnPowerUp(ZVBHV_GM_OBJECT model, sMTHXFORM* xform, sQENOBJECT* owner,
                                ZVBHV_POWERUP_TYPE type, float amount, unsigned flags);
ZVBhv_SwapObject* zvbuSpawnSwapObject(_GDB_DELMOR_SCENE* scene, sMTHXFORM* xform, sQENOBJECT* owner,
                                      float first, float second);
// Without a position the helper takes the owner's whole transform; flags are not used.
ZVBhv_Helper* zvbuSpawnHelper(sQENOBJECT* owner, ZVBHV_HELPER_TYPE type, float radius,
                              MTH_VECTOR3* position, MTH_VECTOR3* direction, float verticalRadius,
                              float length, unsigned flags);
ZVBhv_ClueFX* zvbuSpawnClueFX(sQENOBJECT* owner, MTH_VECTOR3* position, float first, float second,
                              float third, unsigned setting, float fourth, unsigned flags);
ZVBhv_Entity* zvbuSpawnEntity(sQENOBJECT* owner, ZVBHV_ENTITY_TYPE type, MTH_VECTOR3* position,
                              float lifeTime, uint8_t visibility, uint8_t sound, uint8_t heat,
                              uint8_t velocity, uint8_t group, unsigned flags);
// At most 20 stains live: one of them is given up first. The last object is not used.
ZVBhv_BloodEntity* zvbuSpawnBloodEntity(sQENOBJECT* owner, MTH_VECTOR3* position, uint32_t colour,
                                        float targetRadius, float maxRadius, MTH_VECTOR3* normal,
                                        sQENOBJECT* unused);
// Answers the detector's object.
sQENOBJECT* zvbuSpawnDetector(ZVBHV_DETECTOR_TYPE type, sQENOBJECT* owner, MTH_VECTOR3* position,
                              MTH_VECTOR3* direction, float range, float soundRange,
                              uint8_t visibility, uint8_t sound, uint8_t heat, uint8_t velocity,
                              uint8_t group, int threeD, float angle, float upperLimit,
                              float lowerLimit, float minRange);
ZVBhv_Searchable* zvbuSpawnSearchable(tSearchable_Type type, sQENOBJECT* owner, int count,
                                      float height, float radiusFactor, float verticalFactor,
                                      MTH_VECTOR3* position, unsigned flags, float extra);
ZVBhv_Searchable* zvbuSpawnLoadedSearchable(sQENOBJECT* owner, sMTHXFORM& xform);
// At most 8 bodies live: one of them is given up first.
ZVBhv_DeadNpcNg*
zvbuSpawnDeadNpcNg(sQENOBJECT* npc, _GDB_DELMOR_SCENE* scene0, _GDB_DELMOR_SCENE* scene1,
                   _GDB_DELMOR_SCENE* scene2, int model0, int model1, int model2, int lod,
                   ZVBhv_Searchable* searchable, unsigned searchableKind, float bodyValue,
                   sMTHXFORM* xform, GFX_LIGHT_CACHE* lightCache, int animPackage, int animId,
                   NPCNG_DEADNPCNG_ANIM_CONFIG* animConfig, _GDB_DELMOR_SCENE* extraScene,
                   int extra0, int extra1, unsigned bodyFlags, NPCNG_PHYSICAL_STATE endState,
                   ZVBehaviour* character, int kind);
// A model following its parent (or a node of it, -1 for none), aimed along the direction;
// a life time above 0 destroys it after that many seconds.
ZVBhv_Linker* zvbuSpawnLinkedObject(const MTH_VECTOR3& position, const MTH_VECTOR3& direction,
                                    _GDB_DELMOR_SCENE* scene, sQENOBJECT* parent, int node,
                                    float lifeTime);
ZVBhv_WeaponFist* zvbuSpawnWeaponFist(ZVBHV_WEAPON_FIST_TYPE type, sQENOBJECT* owner);
ZVBhv_WeaponGunMG* zvbuSpawnWeaponGun(ZVBHV_WEAPON_TYPE type, sQENOBJECT* owner);
ZVBhv_ProjectileBullet* zvbuSpawnProjectileBullet(sQENOBJECT* shooter,
                                                  ZVBHV_PROJECTILEBULLET_TYPE type, float power,
                                                  MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                                  float speed, float drop, float delay);
ZVBhv_ProjectileLaser* zvbuSpawnProjectileLaser(sQENOBJECT* shooter,
                                                ZVBHV_PROJECTILELASER_TYPE type, float power,
                                                MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                                float size, int colour, float lifeTime);
ZVBhv_ProjectileMissile* zvbuSpawnProjectileMissile(sQENOBJECT* shooter,
                                                    ZVBHV_PROJECTILEMISSILE_TYPE type,
                                                    MTH_VECTOR3* position, MTH_VECTOR3* direction,
                                                    float speed, sQENOBJECT* target);
ZVBhv_ProjectileMissileHeat*
zvbuSpawnProjectileMissileHeat(sQENOBJECT* shooter, MTH_VECTOR3* position, MTH_VECTOR3* direction,
                               MTH_VECTOR3* secondDirection, float first, float second, float third,
                               float fourth, float fifth);
ZVBhv_ProjectilePlasmaCannon* zvbuSpawnProjectilePlasmaCannon(MTH_VECTOR3& position, float first,
                                                              unsigned setting, float second,
                                                              float third);
// Answers the star's object.
sQENOBJECT* zvbuSpawnShuriken(ZVBHV_SHURIKEN_TYPE type, MTH_VECTOR3* position, sQENOBJECT* thrower,
                              int flags);
ZVBhv_DynamicBody* zvbuSpawnDynamicBody(MTH_VECTOR3* position);
ZVBhv_DynamicBodySegment* zvbuSpawnDynamicBodySegment(MTH_VECTOR3* position, unsigned index,
                                                      float length, unsigned flags,
                                                      MTH_VECTOR3* vector, sQENOBJECT* owner);
ZVBhv_DynamicObject* zvbuSpawnDynamicObject(_GDB_DELMOR_SCENE* scene, const MTH_VECTOR3& first,
                                            const MTH_VECTOR3& second, float a, float b, float c);
// Answers the camera's object.
sQENOBJECT* zvbuSpawnSpyCam(MTH_VECTOR3* position, const MTH_VECTOR3& direction);
// Mines and grenades answer their objects; a non-zero placed argument spawns them without a
// throw.
sQENOBJECT* zvbuSpawnProxMine(sQENOBJECT* owner, MTH_VECTOR3* position, MTH_VECTOR3* target,
                              int flag, int placed, ZVBHV_PROXMINE_TYPE type);
sQENOBJECT* zvbuSpawnRemoteMine(sQENOBJECT* owner, MTH_VECTOR3* position, MTH_VECTOR3* target,
                                int flag);
sQENOBJECT* zvbuSpawnGrenadeFrag(sQENOBJECT* thrower, MTH_VECTOR3& position, MTH_VECTOR3* target,
                                 int placed);
sQENOBJECT* zvbuSpawnGrenadeJamm(sQENOBJECT* thrower, MTH_VECTOR3& position, MTH_VECTOR3* target,
                                 int placed);
sQENOBJECT* zvbuSpawnGrenadeSmoke(sQENOBJECT* thrower, MTH_VECTOR3& position, MTH_VECTOR3* target,
                                  int placed);
// A held grenade takes the curve the player saw and its aim ray, a held mine the curve and the
// aim's hit value, before it is let go: it flies along what was shown.
void zvbuGrenadeTakeCurve(sQENOBJECT* grenade, const sMTHBEZIER3& curve, const sQENHITRAY& aim);
void zvbuMineTakeCurve(sQENOBJECT* mine, const sMTHBEZIER3& curve, float aimParam);
// Kinds the game no longer has: nothing is made.
sQENOBJECT* zvbuSpawnGrenadeFlash(sQENOBJECT* thrower, MTH_VECTOR3& position, MTH_VECTOR3* target,
                                  int placed);
sQENOBJECT* zvbuSpawnGrenadeBuzz(sQENOBJECT* thrower, MTH_VECTOR3& position, MTH_VECTOR3* target,
                                 int placed);

// A standard projectile by its kind's preset; null for a kind outside 0 to 4.
ZVBhv_ProjectileBasic* zvbuSpawnProjectile(sQENOBJECT* shooter, ZVBHV_STANDARD_PROJECTILE kind,
                                           const MTH_VECTOR3& position,
                                           const MTH_VECTOR3& direction);
// Damage of each standard projectile kind; scripts tune it.
extern float ZVBhv_std_Projectile_Power[ZVBHV_STD_PROJECTILE_COUNT];
// A kind outside 0 to 4 is refused with a trace.
void zvbuSetStdProjectilePower(int kind, float power);

// A camera object without a behaviour, looking from the position at the origin.
sQENOBJECT* zvbuSpawnCamera(MTH_VECTOR3* position);

// Makes master the object the behaviour of object hands its shots and actions to.
void SetObjMaster(sQENOBJECT* object, sQENOBJECT* master);

// The standard way to destroy an object: through its behaviour's destruction request (which
// waits while the behaviour is locked), or at once for an object without a behaviour.
void zvbuDestroyObject(sQENOBJECT* object);

// Freezes (non-zero) or thaws every behaviour outside tag 0 and the engine's timers. Pauses
// nest: each pause wants its own resume.
void zvbuSetPause(int pause);

// Area damage: every behaviour in range gets a shot falling from the full damage inside the
// kill range to nothing at the range; the player, guards and drones only when the blast sees
// them. The last argument is not used.
void zvbuShootInRange(sQENOBJECT* shooter, const MTH_VECTOR3& centre, float damage, float range,
                      float killRange, const sQENOBJECT* unused);

// ---------------------------------------------------------------------------------------------
// Texts, effect sounds, animated nodes and in-game movies.

struct sGDBMLT;
struct sGDBSND;
struct DELMORANM_SYSTEM;
enum ZVBHV_GM_FXSOUND : int;

// Text id of the level's main table, or "???" when there is none. The Japanese edition takes
// its texts from the Japanese handler (16-bit codes behind the char pointer).
char* zvbuMLTGetText(unsigned id);
char* zvbuMLTGetText(unsigned id, sGDBMLT* table);

// Plays a positioned sound once; a flag of 0 keeps it from destroying itself when it ends.
// Answers its handle, 0 when it did not play.
uint32_t zvbuPlayGMSound(sGDBSND* sound, MTH_VECTOR3& position, int flag, float firstDistance,
                         float volume, float pitch, float secondDistance, int play,
                         int32_t priority);
// The same with an entry of the game manager's sound table; an index past it plays nothing.
uint32_t zvbuPlayGMSound(ZVBHV_GM_FXSOUND index, MTH_VECTOR3& position, int flag,
                         float firstDistance, float volume, float pitch, float secondDistance,
                         int play, int32_t priority);

// Model-space matrix of a node at the animation's current time. Answers 1 when the node jumps
// between the two frames around that time (a cut: the earlier frame is taken as it is), else
// 0. A node the animation lacks answers the identity and 0.
int zvbuAnimGetNodeMatrix(DELMORANM_SYSTEM* anim, unsigned nodeHash, sMTHMATRIX43* out);
// The cut-scene camera the animation carries as two nodes, in world space through the
// object's transform; answers what the target node's lookup answers.
int zvbuAnimGetCameraFromAtRoll(sQENOBJECT* object, DELMORANM_SYSTEM* anim, MTH_VECTOR3* from,
                                MTH_VECTOR3* at, float* roll);
// Forgets which missing nodes have been reported (each level start).
void zvbuAnimNodeTraceReset();

// Plays "<level folder>\<name>" full screen while the game waits, the sounds paused and the
// music stopped, optionally fading the screen out before and in after. Without a callback the
// skip button (pressed afresh) ends it. Answers 0 when the path does not fit, else the last
// consumed button touch.
int zvbuPlayMovie(const char* name, int fade, int (*callback)(), int keepSoundsPaused);
// The default callback: 0 (stop) once the skip button, let go since the start, is held again.
int pInputCB();
