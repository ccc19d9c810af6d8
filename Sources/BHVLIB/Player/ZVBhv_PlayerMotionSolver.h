#pragma once
// Moves the player's collision box through the world once a tick (slide, push out, step back,
// or refuse), keeps the player on its floor, carries it on moving objects, and prepares every
// collision query of the player's code with the player's filters.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
class ZVBhv_PlayerVolume;
struct sQENOBJECT;

// options.
enum : uint16_t {
    ZVBHV_PLR_SOLVE_SLIDE = 0x1, // slide and push out
    ZVBHV_PLR_SOLVE_STEPBACK = 0x2,
    ZVBHV_PLR_SOLVE_MARKSTUCK = 0x4,
    ZVBHV_PLR_SOLVE_STUCK = 0x80,
};

// groundFlags.
enum : uint32_t {
    ZVBHV_PLR_GROUND_ON = 0x1,
    ZVBHV_PLR_GROUND_LINKED = 0x2,
    ZVBHV_PLR_GROUND_TRACKING = 0x4,
    ZVBHV_PLR_GROUND_WALLHUG = 0x8,
};

// flags: bits 0..15 are the last solve's result, the others persist.
enum : uint32_t {
    ZVBHV_PLR_SOLVER_SLID = 0x1,
    ZVBHV_PLR_SOLVER_STEPPEDBACK = 0x2,
    ZVBHV_PLR_SOLVER_FLOOR = 0x8,
    ZVBHV_PLR_SOLVER_CEILING = 0x10,
    ZVBHV_PLR_SOLVER_WALL = 0x20,
    ZVBHV_PLR_SOLVER_METSELF = 0x40,
    ZVBHV_PLR_SOLVER_RESULT = 0xFFFF,
    ZVBHV_PLR_SOLVER_ENABLED = 0x10000,
    ZVBHV_PLR_SOLVER_NOHIDE = 0x20000,
    ZVBHV_PLR_SOLVER_NOCUPBOARD = 0x40000,
};

// Filter flags of a query.
enum : uint16_t {
    ZVBHV_PLR_FILTER_FLAG1ONLY = 0x1,
    ZVBHV_PLR_FILTER_TRANSLATORS = 0x2,
    ZVBHV_PLR_FILTER_NPCS = 0x4,
    ZVBHV_PLR_FILTER_WATER = 0x8,
    ZVBHV_PLR_FILTER_SPRITESTAIRS = 0x10,
    ZVBHV_PLR_FILTER_TARGETTABLE = 0x20,
    ZVBHV_PLR_FILTER_AUTOCLIMB = 0x40,
    ZVBHV_PLR_FILTER_PLAYERIGNORED = 0x200,
};

// Contact kinds.
enum : uint32_t {
    ZVBHV_PLR_CONTACT_WALL = 0,
    ZVBHV_PLR_CONTACT_FLOOR = 1,
    ZVBHV_PLR_CONTACT_CEILING = 2,
};

// One obstacle of a refused move: the engine's impact whole, and what the solver reads of it,
// taken from the box's centre: the unit direction to the point and the kind it gives.
struct sZVBHVPLRCONTACT {
    sQENHITVOLIMPACT impact;
    uint32_t kind;
    MTH_VECTOR3 direction;
};

// What the last solve found above the player.
struct sZVBHVPLRCEILING {
    ConsolePtr<sQENOBJECT> object;
    ConsolePtr<uint32_t> surfaceFlags; // the Surfaces entry, null when none applies
    MTH_VECTOR3 normal;
    MTH_VECTOR3 point;
};
static_assert(sizeof(sZVBHVPLRCEILING) == 32);

constexpr int ZVBHV_PLR_MAX_CONTACTS = 512;
constexpr int ZVBHV_PLR_EXCLUDES = 5;

// Orders contacts walls first (by increasing |direction.z|): each item takes the first later
// item strictly lower than it, so items of equal height may change places.
void zvbhvPlrOrderContacts(sZVBHVPLRCONTACT* items[], int count);

class ZVBhv_PlayerMotionSolver {
public:
    ZVBhv_PlayerMotionSolver();

    void Create(ZVBhv_Player* player, ZVBhv_PlayerVolume* volume);
    // One solve of a tick of dt seconds.
    void SolveMove(float dt);
    // 1 when the volume's box meets nothing that stops the player; else 0 with the contacts
    // kept and the position put back.
    int CheckCollisions();
    // Slides the position along a horizontal unit normal; 1 on success.
    int TrySolveSlide(const MTH_VECTOR3* normal, int scaled);
    void SolveMovingObjects();
    void SolveMovingLinks();
    void LinkToObject(sQENOBJECT* object);

    // Prepare a query with the player's collision filters; the caller runs it before the next
    // one is prepared.
    void InitHitRay(sQENHITRAY* ray, MTH_VECTOR3* from, MTH_VECTOR3* to, uint32_t mask,
                    uint16_t filterFlags);
    void InitHitRayCamera(sQENHITRAY* ray, MTH_VECTOR3* from, MTH_VECTOR3* to, uint32_t mask,
                          uint16_t filterFlags);
    void InitHitVol(sQENHITVOL* vol, MTH_VECTOR3* centre, MTH_VECTOR3* halfSize, uint32_t mask,
                    uint16_t filterFlags);
    void InitHitVolCamera(sQENHITVOL* vol, MTH_VECTOR3* centre, MTH_VECTOR3* halfSize,
                          uint32_t mask, uint16_t filterFlags);

    // Where a box (corners relative to the position) fits near a position on roughly flat
    // ground, pushed out of what it meets by step at a time; out is always written, and the
    // answer is 1 when the place found lies within maxDistance horizontally.
    int FindBoundingSpace(const MTH_VECTOR3& position, MTH_VECTOR3* out, const MTH_VECTOR3& boxMin,
                          const MTH_VECTOR3& boxMax, float step, float maxDistance, uint32_t mask);
    // The same by scanning the box in cells; 0 when its test budget runs out.
    int FindBoundingSpaceEx(const MTH_VECTOR3& position, MTH_VECTOR3* out,
                            const MTH_VECTOR3& boxMin, const MTH_VECTOR3& boxMax, uint32_t mask);

    static int CollideExcludeCB_HR(sQENOBJECT* object, sQENHITRAY* ray);
    static int CollideExcludeCB_HV(sQENOBJECT* object, sQENHITVOL* vol);
    static int CollideCameraExcludeCB_HR(sQENOBJECT* object, sQENHITRAY* ray);
    static int CollideCameraExcludeCB_HV(sQENOBJECT* object, sQENHITVOL* vol);

    MTH_VECTOR3 move{};
    MTH_VECTOR3 direction{};
    float length = 0.0f;
    uint16_t options = 0;
    // The objects kept from tick to tick: the level may destroy them and reuse their records.
    sQENKEPTOBJECT groundObject;
    uint16_t filterFlags = 0;
    sQENKEPTOBJECT excludeList[ZVBHV_PLR_EXCLUDES];
    ConsolePtr<sQENOBJECT> playerObject;
    ConsolePtr<ZVBhv_Player> player;
    ConsolePtr<ZVBhv_PlayerVolume> volume;
    sZVBHVPLRCONTACT contacts[ZVBHV_PLR_MAX_CONTACTS];
    int32_t contactCount = 0;
    sQENKEPTOBJECT linkedObject;
    MTH_VECTOR3 floorPoint{};
    uint32_t groundFlags = 0;
    sMTHMATRIX43 linkMatrix{};
    uint32_t floorMapSlot = 0;
    sZVBHVPLRCEILING ceiling{};
    MTH_VECTOR3 slideNormal{};
    sQENKEPTOBJECT pushPullObject;
    uint32_t flags = 0;

private:
    // A box test of the current type at p; stores it into the volume when free (1).
    int TestBoxAt(const MTH_VECTOR3& p);
    int PhasePushOut();
    int PhaseStepBack();
    void Floor(sQENOBJECT** floorObject, uint32_t* floorSurface);
    void SurfaceEffects(float dt, uint32_t floorSurface);
    void Ceiling(const MTH_VECTOR3& centre);
};
